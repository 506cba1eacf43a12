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

template <class Run>
TerminalActions::Action Bound(const Answers& answers, Run run)
{
    return [answers, run](TTerminalForm& form) {
        if (!VKTModule)
            return;
        TerminalDeviceActions a(*VKTModule, form.StatusBarTarget());
        QPointer<TTerminalForm> window(&form);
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
        a.DialogOwner = &form;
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
    t.DownloadORFileAndRestart = Bound(answers, [](TerminalDeviceActions& a) { a.DownloadORItem(true); });
    t.DownloadORFileOnly = Bound(answers, [](TerminalDeviceActions& a) { a.DownloadORItem(false); });
    t.ClearAndRestart = Bound(answers, [](TerminalDeviceActions& a) { a.ClearAndRestart(); });
    t.PerformINCEIN = Bound(answers, [](TerminalDeviceActions& a) { a.PerformINCEIN(); });
    t.PerformRSUH0000 = Bound(answers, [](TerminalDeviceActions& a) { a.PerformRSUH0000(); });
    return t;
}

}  // namespace service
