// The device actions of the "Manual" terminal window that live outside the
// window: the OR file downloads, Clear and Restart, and the two command
// sequences. Each is called with the window; an empty action leaves its
// menu item disabled.
//
// An action runs its device work through TTerminalForm::RunDeviceAction
// (the device job, with the terminal inactive so that it never takes the
// replies), writes its progress into TTerminalForm::StatusBarTarget(), and
// asks for files with TTerminalForm::ChooseSaveFile.
#pragma once

#include <functional>

class TTerminalForm;

struct TerminalActions {
    using Action = std::function<void(TTerminalForm&)>;
    Action DownloadORFileAndRestart;  // File > "Download &OR File and Restart" (advanced mode)
    Action DownloadORFileOnly;        // File > "Download O&R File only" (advanced mode)
    Action ClearAndRestart;           // File > "&Clear and Restart"
    Action PerformINCEIN;             // Commands > "Perform &IN/CE/IN"
    Action PerformRSUH0000;           // Commands > "Perform &RS/UH0000"
};

namespace service {

// The actions every terminal window gets (service/TerminalActions.cpp).
TerminalActions DefaultTerminalActions();

}  // namespace service
