/*
 * Keeps a list of recent files, newest first, in an INI section and shows it as numbered menu
 * entries. Load, Add, Remove and AttachToMenu each end in Rebuild, which makes the entries anew
 * once a menu is attached. Changes reach the file only through Save, which needs the name given to
 * Load.
 */
#include "app/RecentFiles.h"

#include "platform/IniFile.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

TRecentFiles::TRecentFiles(QObject* parent, QString section) : QObject(parent), section_(std::move(section)) {}

void TRecentFiles::Load(const QString& iniFile)
{
    iniFile_ = iniFile;
    items_.clear();
    platform::IniFile ini(iniFile);
    const int count = std::clamp(ini.ReadInteger(section_, "MRU Count", 0), 0, kMaxItems);
    for (int i = 1; i <= count; ++i) {
        const QString name = ini.ReadString(section_, QString("MRU Item%1").arg(i), QString()).trimmed();
        if (!name.isEmpty() && !items_.contains(name))
            items_ << name;
    }
    Rebuild();
}

bool TRecentFiles::Save(QString* error) const
{
    // Without a file from Load there is nothing to write, which counts as success.
    if (iniFile_.isEmpty())
        return true;
    platform::IniFile ini(iniFile_);
    ini.WriteInteger(section_, "MRU Count", int(items_.size()));
    ini.WriteInteger(section_, "MRU MaxItems", kMaxItems);
    // Unused places are written empty, so a shortened list leaves no old names behind.
    for (int i = 1; i <= kMaxItems; ++i)
        ini.WriteString(section_, QString("MRU Item%1").arg(i), i <= items_.size() ? items_[i - 1] : QString());
    return ini.Save(error);
}

void TRecentFiles::Add(const QString& fileName)
{
    if (fileName.trimmed().isEmpty())
        return;
    const QString name = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
    // Removing the name first moves a known file to the top instead of listing it twice.
    items_.removeAll(name);
    items_.prepend(name);
    while (items_.size() > kMaxItems)
        items_.removeLast();
    Rebuild();
}

void TRecentFiles::Remove(const QString& fileName)
{
    items_.removeAll(fileName);
    Rebuild();
}

void TRecentFiles::AttachToMenu(QMenu* menu, QAction* anchor)
{
    menu_ = menu;
    anchor_ = anchor;
    Rebuild();
}

void TRecentFiles::Rebuild()
{
    if (!menu_)
        return;
    for (QAction* a : actions_) {
        menu_->removeAction(a);
        // Rebuild can run from this action's own triggered signal, so deletion must wait.
        a->deleteLater();
    }
    actions_.clear();
    if (separator_) {
        menu_->removeAction(separator_);
        separator_->deleteLater();
        separator_ = nullptr;
    }
    for (int i = 0; i < items_.size(); ++i) {
        const QString name = items_[i];
        QString shown = QDir::toNativeSeparators(name);
        // A single & would mark a shortcut letter and vanish from the name.
        shown.replace('&', "&&");
        auto* a = new QAction(QString("&%1 %2").arg(i + 1).arg(shown), menu_);
        a->setStatusTip(name);
        connect(a, &QAction::triggered, this, [this, name] {
            // A failed open drops the entry; without an OpenFile handler the name just moves up.
            if (OpenFile && !OpenFile(name))
                Remove(name);
            else
                Add(name);
        });
        menu_->insertAction(anchor_, a);
        actions_.push_back(a);
    }
    if (!items_.isEmpty()) {
        separator_ = new QAction(menu_);
        separator_->setSeparator(true);
        menu_->insertAction(anchor_, separator_);
    }
}
