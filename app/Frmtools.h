// The modal launcher of five of the main window's device actions; it
// closes itself after the chosen action has run.
#pragma once

#include <QDialog>

class QPushButton;

class TfmTools : public QDialog {
    Q_OBJECT
public:
    explicit TfmTools(QWidget* owner = nullptr);
    ~TfmTools() override;

    QPushButton* agbSampleChannels = nullptr;
    QPushButton* ToolsReadingsButton = nullptr;
    QPushButton* ToolsGraphicsButton = nullptr;
    QPushButton* agbStopRecording = nullptr;
    QPushButton* agbProgramQUELD = nullptr;
    QPushButton* agbClose = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;

private:
    void RunAndClose(void (*action)());
};

extern TfmTools* fmTools;
