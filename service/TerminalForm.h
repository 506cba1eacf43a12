// "Manual": the terminal window on the gauge's port. The user types
// commands (Enter goes out as CR, then LF) and sees what the gauge sends;
// around the terminal: a capture log, the printed status report with the
// extended status, the gauge's baud rate, the search for the gauge, the
// radio transceiver's items, the memory dumps (UD file, external flash
// banks), and the device actions of service/TerminalActions.h.
//
// - One port lease for the window (taken by its opener), given back when
//   it closes.
// - The terminal reads the port only while it is active and no device job
//   runs; every device action of the window runs as a device job with the
//   terminal inactive, so the replies reach the command that waits for
//   them. When it becomes active again the port component is set idle so
//   that the terminal sees every byte that follows.
// - A sleeping gauge answers nothing, not even the echo: when a line the
//   user sent brings no byte back, the status bar says that the gauge
//   sleeps and how to wake it. The terminal itself shows only what came
//   from the port; nothing is sent to wake the gauge unasked.
// - A transfer is a chain of events: the window's device job is held from
//   its start to its end, so a close asked for meanwhile waits for the end;
//   every handler installed for the chain is given back at every end.
// - Transfers receive into working files in the settings folder. A file
//   the user chose is written only when the transfer succeeded and its
//   content was checked, in one step; a failed transfer leaves it as it was.
#pragma once

#include "service/TerminalActions.h"
#include "service/ToolWindow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class TStatusBarTarget;
class TTerminalView;
class TUDForm;
namespace platform {
class FileTransfer;
}

class TTerminalForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TTerminalForm(QWidget* owner = nullptr, TerminalActions actions = service::DefaultTerminalActions());
    ~TTerminalForm() override;

    // ---- for the device actions
    // Runs action as the device job name with the terminal inactive (its
    // cursor put back afterwards). False, with the user told, when another
    // device job runs.
    // leaveAwake: the action wakes the gauge for what the person types.
    bool RunDeviceAction(const QString& name, const std::function<void()>& action, bool leaveAwake = false);
    TStatusBarTarget* StatusBarTarget() const { return m_barTarget.get(); }
    QStatusBar* StatusBar() const { return m_statusBar; }
    // The window's save dialog: filter 0 UD, 1 capture, 2 text, 3 all; the
    // chosen file, empty when cancelled.
    QString ChooseSaveFile(int filter, const QString& defaultExt, const QString& proposedName);
    const TerminalActions& Actions() const { return m_actions; }

    // ---- the terminal
    TTerminalView* Terminal() const { return m_terminal; }
    bool Attached() const { return m_attached; }
    void SetTerminalActive(bool on);
    bool TerminalActive() const { return m_active; }
    // How long a line sent may go unanswered before the window says that
    // the gauge sleeps (the port component's reply time-out).
    static constexpr int kSilentMs = 2000;
    // The status bar's note that the gauge does not answer.
    static QString AsleepNote();

    // ---- handlers
    void FormActivate();
    // A key typed in the terminal (Enter arrives as CR).
    void FormKeyPress(char key);
    void TerminalButtonCloseClick();
    void TerminalButtonPrintClick();
    void TerminalButtonCaptureClick();
    void PopupItemBaudClick(int index);
    void PopupItemFindClick();
    void PopupItemScrollbackClick();
    void OptionsSearchItemClick();
    void OptionsResetUSBItemClick();
    void AdvancedTestItemClick();
    void Radio1ItemClick();
    void Radio2ItemClick();
    void Suspend1ItemClick();
    void Suspend2ItemClick();
    void SuspendBothItemClick();
    void BroadcastOnItemClick();
    void BroadcastOffItemClick();
    void FileORItemClick();
    void FileOnlyItemClick();
    void FileCRItemClick();
    void INCEINItemClick();
    void UH0000ItemClick();

    // ---- transfers
    void FileUDItemClick();
    void FileXFItemClick();
    void FileUploadItemClick();
    void FileTestItemClick();
    void UDFileReceived(bool success);
    void XFProtocolFinish(platform::FileTransfer& protocol, int errorCode);
    void UploadProtocolFinish(platform::FileTransfer& protocol, int errorCode);
    // True while a transfer chain of this window runs.
    bool TransferRunning() const { return m_chain.device.Held(); }
    // The highest bank and the bank being received of the XF dump.
    int XFBankCount() const { return m_xfBankCount; }
    int XFBank() const { return m_xfBank; }
    // The banks of the last XF dump that failed, and why.
    const QList<int>& XFFailedBanks() const { return m_xfFailed; }
    // Where the XF dump's cleaned file goes (the documents folder unless
    // set) and the file the hidden upload sends.
    QString XFOutputFolder;
    QString UploadSource = QStringLiteral("070502CRNRDTA.HEX");
    // The outcome of the last transfer ("" while none ended).
    QString LastTransferResult() const { return m_lastResult; }

    // ---- menus, buttons (tests and the actions reach them)
    QAction* FileUDItem = nullptr;
    QAction* FileORItem = nullptr;
    QAction* FileOnlyItem = nullptr;
    QAction* FileCRItem = nullptr;
    QAction* FileXFItem = nullptr;
    QAction* FileTestItem = nullptr;
    QAction* FileUploadItem = nullptr;
    QAction* OptionsFindItem = nullptr;
    QAction* OptionsScrollbackItem = nullptr;
    QAction* OptionsSearchItem = nullptr;
    QAction* OptionsResetUSBItem = nullptr;
    QAction* AdvancedTestItem = nullptr;
    QAction* INCEINItem = nullptr;
    QAction* UH0000Item = nullptr;
    QMenu* RadioMenu = nullptr;
    QAction* Radio1Item = nullptr;
    QAction* Radio2Item = nullptr;
    QAction* Suspend1Item = nullptr;
    QAction* Suspend2Item = nullptr;
    QAction* SuspendBothItem = nullptr;
    QAction* BroadcastOnItem = nullptr;
    QAction* BroadcastOffItem = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* PopupScrollbackItem = nullptr;
    QList<QAction*> BaudItems;
    int CheckedBaudItem() const { return m_baudIndex; }
    QPushButton* PrintButton = nullptr;
    QPushButton* CaptureButton = nullptr;
    QPushButton* CloseButton = nullptr;

    // What the window runs of the main window (set by its opener).
    std::function<void()> SearchBaudRates;

protected:
    void WindowClosing() override;
    void changeEvent(QEvent* ev) override;

private:
    void portData();
    void runAction(const TerminalActions::Action& action, QAction* item);
    void refreshBaudChecks();
    bool startXFBank(int bank);
    void finishXF();
    void endChain();
    void giveBackFinishHandler();
    void say(const QString& text, bool box);
    void noAnswer();
    void clearAsleepNote();

    TerminalActions m_actions;
    TTerminalView* m_terminal = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QTimer* m_silence = nullptr;
    std::unique_ptr<TStatusBarTarget> m_barTarget;
    bool m_attached = false;
    bool m_active = false;
    int m_baudIndex = 1;

    // the running chain
    ToolJob m_chain;
    bool m_finishInstalled = false;
    std::function<void(platform::FileTransfer&, int)> m_previousFinish;
    QString m_udTarget;
    QString m_udWork;
    int m_xfBankCount = 0;
    int m_xfBank = 0;
    int m_xfStarted = 0;
    QList<int> m_xfFailed;
    QStringList m_xfReasons;
    QString m_lastResult;
};

extern TTerminalForm* TerminalForm;

namespace service {

// Opens the terminal window (one at a time: an open one is brought to the
// front). It takes the window's port lease first; nullptr, and no window,
// when the lease cannot be taken.
TTerminalForm* OpenTerminalForm(QWidget* owner, TerminalActions actions = DefaultTerminalActions());

}  // namespace service
