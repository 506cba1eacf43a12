// The recent-files list of a window's File menu: at most six names, the
// newest first, kept in a section of KESTROM.INI ("TMainForm" for the main
// window), shown as numbered items before an anchor item of the menu. A
// click hands the name to the window (the main window opens it in the data
// window with TVKTChild::OpenNamedFile); a name that can no longer be
// opened is dropped from the list.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QMenu;

class TRecentFiles : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxItems = 6;

    explicit TRecentFiles(QObject* parent = nullptr, QString section = "TMainForm");

    // Reads and writes the list in the ini file (its folder must exist).
    // Save returns false with the reason when the file cannot be written.
    void Load(const QString& iniFile);
    bool Save(QString* error = nullptr) const;
    QString IniFileName() const { return iniFile_; }

    // The newest first; a name already in the list moves to the top.
    void Add(const QString& fileName);
    void Remove(const QString& fileName);
    QStringList Items() const { return items_; }

    // Shows the list in menu before anchor (nullptr: at the end) and keeps
    // it shown there after every change.
    void AttachToMenu(QMenu* menu, QAction* anchor);
    const std::vector<QAction*>& Actions() const { return actions_; }

    // Called with the name of a clicked item; returns false when the file
    // could not be opened (the name is then dropped).
    std::function<bool(const QString& fileName)> OpenFile;

private:
    void Rebuild();

    QString section_;
    QString iniFile_;
    QStringList items_;
    QMenu* menu_ = nullptr;
    QAction* anchor_ = nullptr;
    QAction* separator_ = nullptr;
    std::vector<QAction*> actions_;
};
