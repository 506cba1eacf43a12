// The flash programming progress list: the chain's steps with their state
// icons, the memo of commands and replies, the transfer's progress in the
// status bar, and one button that cancels the running chain and, once it
// has ended, closes the list together with the flashing window; a second
// button then opens the terminal in the flashing window's place. It shows a
// ProgressSteps; the window cannot be closed while the chain runs.
#pragma once

#include <QDialog>

#include <functional>

class QListView;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QStatusBar;
class QTimer;

namespace flash {
class ProgressSteps;
}

// What the list needs of the flashing window.
class ProgressListHost {
public:
    virtual ~ProgressListHost() = default;
    virtual bool ChainRunning() const = 0;
    virtual void CancelChain() = 0;
    virtual void CloseFlashWindow() = 0;
};

class TProgressListForm : public QDialog {
    Q_OBJECT
public:
    TProgressListForm(QWidget* owner, flash::ProgressSteps& steps, ProgressListHost& host);
    ~TProgressListForm() override;

    QListView* ProgressList = nullptr;
    QStandardItemModel* Items = nullptr;
    QPlainTextEdit* ProgressListMemo = nullptr;
    QPushButton* ProgressListButton = nullptr;
    QPushButton* ProgressListTerminalButton = nullptr;
    QStatusBar* ProgressStatusBar = nullptr;
    QTimer* ProgressTimer = nullptr;

    // While the chain runs, the first press cancels it (the button reads
    // "&Close" from then on) and a press after it closes the list and the
    // flashing window as soon as the chain has ended; once it has ended,
    // a press closes them.
    void ProgressListButtonClick();
    // The flashing window's chain has ended: a close asked for meanwhile
    // is carried out.
    void ChainEnded();
    // Another road that used the list's gauge has ended (the upload into
    // device memory): the blink stops and the button reads "&Close",
    // unless the flashing window's chain is running.
    void ShowRoadEnded();
    // Closes the flashing window and this list and opens the terminal.
    void ProgressListTerminalButtonClick();
    void Refresh();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void fitItems();

    flash::ProgressSteps& steps_;
    ProgressListHost& host_;
    bool closeWhenEnded_ = false;
};

extern TProgressListForm* ProgressListForm;
