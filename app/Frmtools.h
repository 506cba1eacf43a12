// The modal launcher of five of the main window's device actions; it
// closes itself after the chosen action has run.
#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

class TfmTools : public QDialog {
    Q_OBJECT
public:
    // The actions behind the buttons (the main window's); an empty one does
    // nothing but close the window.
    struct Actions {
        std::function<void()> SampleChannels;
        std::function<void()> Readings;
        std::function<void()> Graphics;
        std::function<void()> StopRecording;
        std::function<void()> ProgramQUELD;
    };

    explicit TfmTools(QWidget* owner = nullptr, Actions actions = {});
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
    void RunAndClose(const std::function<void()>& action);

    Actions actions_;
};

extern TfmTools* fmTools;
