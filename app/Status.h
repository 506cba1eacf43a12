// The status window: the head and channel table of the last status query,
// and the text of the main window's status panel.
#pragma once

#include <QWidget>
#include <memory>

class DFileVKT;
class QPlainTextEdit;

class TStatusForm : public QWidget {
    Q_OBJECT
public:
    explicit TStatusForm(QWidget* owner = nullptr);
    ~TStatusForm() override;

    // Takes a copy of the document (the window owns its own status file).
    void SetStatusFile(const DFileVKT& doc);
    DFileVKT* StatusFile() const { return statusFile.get(); }
    void ShowStatus();
    void FillStatusTable();
    // "Recording", serial number, readings, memory free, battery, well.
    QString PanelText() const;
    QString TableText() const;

private:
    std::unique_ptr<DFileVKT> statusFile;
    QPlainTextEdit* table = nullptr;
};

extern TStatusForm* StatusForm;
