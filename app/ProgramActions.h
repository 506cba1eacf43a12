// The main window's Program and Stop Recording actions: Program checks the
// gauge's state before the recording programme window opens (or starts a
// gauge that is already programmed), Stop Recording stops a recording or a
// pending programme and offers the download.
//
// Both are device actions: they run under the data module's device-job
// state (refused while another job runs), hold one port lease taken once
// and given back once, and end with "Select a Function" and the main
// window's end-of-operation step. What they need of the windows comes in
// RecordingHooks; the questions go through the prompt host (a batch run or
// a closed box takes the default, which never loses readings).
#pragma once

#include <QString>

#include <functional>

class TVKTModule;
class QWidget;

namespace recordingactions {

// What the programme window tells its caller.
struct ProgrammeWindowResult {
    int modalResult = 2;               // 6 Yes (programmed), 7 No, 2 Cancel
    bool displayStatusWhenDone = true;  // its Advanced items (advanced mode)
    bool printStatusWhenDone = false;
};
constexpr int kModalYes = 6;
constexpr int kModalNo = 7;
constexpr int kModalCancel = 2;

// Opens the recording programme window modally (the programming library
// installs it; until then Program says that it is missing).
using ProgrammeWindowRunner = std::function<ProgrammeWindowResult(QWidget* owner)>;
void SetProgrammeWindowRunner(ProgrammeWindowRunner runner);
bool HasProgrammeWindowRunner();

struct RecordingHooks {
    QWidget* owner = nullptr;
    // The Program controls (main window's button, tools window's button,
    // Tools > Program QUELD) and the two Stop controls.
    std::function<void(bool)> enableProgramControls;
    std::function<void(bool)> enableStopControls;
    // Show Status, then the status window (runs after the action's own
    // lease and job have ended).
    std::function<void()> showStatus;
    // The printed status report.
    std::function<void()> printStatusReport;
    // The Download action (started by Stop after its own lease and job
    // have ended).
    std::function<void()> download;
    // Instead of the installed programme window (tests).
    ProgrammeWindowRunner programmeWindow;
    // Pauses of n ticks of 55 ms (default: the platform's pause).
    std::function<void(int)> pause;
};

enum class ProgramActionResult {
    Busy,            // another device job runs: refused
    NoPort,          // the port could not be opened
    NotFound,        // no gauge answered
    Recording,       // the gauge records: nothing sent
    ReadingsKept,    // undownloaded readings and the user kept them
    WindowClosed,    // the programme window closed without programming
    Programmed,      // the programme window programmed the gauge
    LeftProgrammed,  // a programmed gauge left as it was
    StartedNow,      // a programmed gauge started at once
    StartFailed,     // ... but it did not accept RS or SR
    StatusUnknown,   // the status was not read: nothing sent
};

enum class StopActionResult {
    Busy,
    NoPort,
    NotFound,
    NotRecording,   // "QUELD was not Recording..."
    Declined,       // No at "Are you sure ...?"
    StoppedRecording,   // recording gauge stopped (download offered)
    StoppedProgrammed,  // programmed gauge stopped
    StopFailed,     // RS without OK
    StatusUnknown,  // the status was not read: nothing sent
};

// The texts of the questions (wording of the data-loss question shared
// with the programme window; it follows what the gauge holds and that
// continuing erases all of it, WaitingReadingsText and ErasesAllText).
extern const char* const kProgramDataLossQuestion;
extern const char* const kAlreadyProgrammedQuestion;
extern const char* const kRecordingMessage;
extern const char* const kStopQuestion;
extern const char* const kDownloadNowQuestion;

ProgramActionResult ButtonProgramClick(TVKTModule& m, const RecordingHooks& hooks);
StopActionResult ButtonStopClick(TVKTModule& m, const RecordingHooks& hooks);

}  // namespace recordingactions
