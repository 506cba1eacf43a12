#include "service/TerminalActions.h"

#include "devicelink/Datamod.h"
#include "service/TerminalDeviceActions.h"
#include "service/TerminalForm.h"
#include "service/TerminalView.h"

#include <QPointer>

namespace service {

namespace {
// The actions of one click, bound to the window: its status bar, its save
// dialog, the restart dialog's owner, and the terminal inactive (its cursor
// put back) while the gauge is spoken to.
struct Answers {
    std::function<bool(TRestartForm&)> restartDialog;
    const RestartClock* clock = nullptr;
};

// The window's status bar for as long as the window lives.
class WindowBar : public TStatusBarTarget {
public:
    explicit WindowBar(TTerminalForm& form) : window_(&form) {}
    bool SimplePanel() const override { return true; }
    void SetSimpleText(const QString& text) override
    {
        if (window_ && window_->StatusBarTarget())
            window_->StatusBarTarget()->SetSimpleText(text);
    }
    void SetPanelText(int, const QString& text) override { SetSimpleText(text); }

private:
    QPointer<TTerminalForm> window_;
};

template <class Run>
TerminalActions::Action Bound(const Answers& answers, const char* name, Run run)
{
    return [answers, name, run](TTerminalForm& form) {
        if (!VKTModule)
            return;
        QPointer<TTerminalForm> window(&form);
        // The window's own busy state for the whole action (dialogs and
        // device waits alike): a close asked for meanwhile is carried out
        // when the action has ended, never under it.
        BusyScope windowJob = form.WindowJob(QString::fromLatin1(name));
        WindowBar bar(form);
        TerminalDeviceActions a(*VKTModule, &bar);
        int row = 0, column = 0;
        a.BeforeDevice = [window, &row, &column] {
            if (!window)
                return;
            row = window->Terminal()->CursorRow();
            column = window->Terminal()->CursorColumn();
            window->SetTerminalActive(false);
        };
        a.AfterDevice = [window, &row, &column] {
            if (!window)
                return;
            window->SetTerminalActive(true);
            window->Terminal()->SetCursor(row, column);
        };
        a.DialogOwner = window.data();
        a.RestartDialogHook = answers.restartDialog;
        a.Clock = answers.clock;
        a.ChooseFile = [window](const QString& proposed) {
            return window ? window->ChooseSaveFile(2, QStringLiteral(".TXT"), proposed) : QString();
        };
        run(a);
    };
}
}  // namespace

TerminalActions DefaultTerminalActions() { return DeviceTerminalActions(); }

TerminalActions DeviceTerminalActions(std::function<bool(TRestartForm&)> restartDialog, const RestartClock* clock)
{
    const Answers answers{std::move(restartDialog), clock};
    TerminalActions t;
    t.DownloadORFileAndRestart = Bound(answers, "Download OR File and Restart", [](TerminalDeviceActions& a) { a.DownloadORItem(true); });
    t.DownloadORFileOnly = Bound(answers, "Download OR File only", [](TerminalDeviceActions& a) { a.DownloadORItem(false); });
    t.ClearAndRestart = Bound(answers, "Clear and Restart", [](TerminalDeviceActions& a) { a.ClearAndRestart(); });
    t.PerformINCEIN = Bound(answers, "Perform IN/CE/IN", [](TerminalDeviceActions& a) { a.PerformINCEIN(); });
    t.PerformRSUH0000 = Bound(answers, "Perform RS/UH0000", [](TerminalDeviceActions& a) { a.PerformRSUH0000(); });
    return t;
}

}  // namespace service
