/*
 * Runs the two actions that change what the gauge is doing: programming or starting it, and
 * stopping it. Both switch their controls off, have a live graph give the port back, enter the
 * device job, take the port lease, find the gauge and read its status before they ask or send
 * anything. After a question the state is read again, because the gauge may have changed while the
 * person was thinking. Work that needs the port for itself, such as the status display, report or
 * download, is noted in flags and run after the lease and the job have ended.
 */
#include "app/ProgramActions.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/WaitingReadings.h"
#include "platform/Ticks.h"
#include "recording/BusyState.h"

#include <QObject>
#include <QWidget>

#include <memory>

namespace recordingactions {

// Shown at the end of a text that describes the waiting readings; "them" refers to those.
const char* const kProgramDataLossQuestion =
    "Press 'OK' to erase them and continue programming or 'Cancel' to exit the programming process and keep them.";
const char* const kAlreadyProgrammedQuestion =
    "QUELD is already programmed.  Press 'OK' to start NOW, or 'Cancel' to leave it programmed.";
const char* const kRecordingMessage =
    "QUELD is recording.  Please stop recording and download data before programming.";
const char* const kStopQuestion = "Are you sure you want to stop recording?";
// Asked after the gauge has accepted RS, so the first sentence is true by then.
const char* const kDownloadNowQuestion =
    "QUELD is now STOPPED.  QUELD was Recording.  Do you wish to download now?";

namespace {

const QString kSelect = QStringLiteral("Select a Function");
const QString kChecking = QStringLiteral("Checking Status...");

// The static inside the function is built on first use, so a runner can be installed at any point
// of the program's start. It stays empty until then.
ProgrammeWindowRunner& InstalledRunner()
{
    static ProgrammeWindowRunner runner;
    return runner;
}

void Activity(const QString& t) { host::mainWindow().SetActivityText(t); }

// The hook replaces the wait entirely; without it the platform waits the given ticks.
void Pause(const RecordingHooks& h, int ticks)
{
    if (h.pause)
        h.pause(ticks);
    else
        platform::Pause(ticks);
}

// Calling an empty std::function would throw, so hooks that were not set are passed over.
void Call(const std::function<void(bool)>& f, bool on)
{
    if (f)
        f(on);
}

void Refuse(TVKTModule& m)
{
    host::prompts().Message(QString::fromStdString(m.DeviceJob.BusyText()), "", host::Icon::Information);
}

// The programme window's last "&Display Status when done" (it is not
// opened when a programmed gauge is started at once).
bool& LastDisplayStatus()
{
    // Kept for the run of the program and true at first. The programme window's answer is stored
    // here in advanced mode alone.
    static bool on = true;
    return on;
}
bool DisplayStatusDefault() { return LastDisplayStatus(); }

// "The QUELD's status could not be read (why).  <consequence>"
void StatusUnread(const QString& why, const char* consequence, const char* caption)
{
    // Both texts go into one arg call, which fills them in a single pass: a "%2" inside the reason
    // is not replaced again.
    host::prompts().Message(QString("The QUELD's status could not be read (%1).  %2").arg(why, QString::fromLatin1(consequence)),
                            caption, host::Icon::Error);
}
// For callers that read the status through the module; the reason is then taken from the port.
void StatusUnread(TVKTModule& m, const char* consequence, const char* caption)
{
    StatusUnread(m.VKTComPort1->StatusProblem(), consequence, caption);
}

// A programmed gauge may have started recording while the question was
// open: RS would stop that recording, so the state is read again first.
bool StillOnlyProgrammed(TVKTModule& m, ProgramActionResult& result)
{
    // The status held so far no longer counts, so the next read has to ask the gauge.
    m.SetStatusGood(false);
    const int status = m.QUELDStatus();
    // Must come before the bit test: -1 has all bits set and would pass for a recording. On both
    // failures result is overwritten; on success the caller's value stays.
    if (status < 0) {
        StatusUnread(m, "It was not started: nothing was sent to it.", "Program QUELD");
        result = ProgramActionResult::StatusUnknown;
        return false;
    }
    if (status & 0x20) {
        host::prompts().Message(kRecordingMessage, "", host::Icon::Warning);
        result = ProgramActionResult::Recording;
        return false;
    }
    return true;
}

// A speed of zero or less falls back to 54 ticks, which gives SR 3 * 54 = 162 ticks to be
// answered.
int CommandTicks() { return settings::Current().CommandSpeedTicks > 0 ? settings::Current().CommandSpeedTicks : 54; }

}  // namespace

// An empty runner uninstalls the present one; HasProgrammeWindowRunner then reports false.
void SetProgrammeWindowRunner(ProgrammeWindowRunner runner) { InstalledRunner() = std::move(runner); }
bool HasProgrammeWindowRunner() { return static_cast<bool>(InstalledRunner()); }

// Takes one of three ways by the gauge's state: a recording gauge is refused, an unprogrammed one
// gets the programme window, after consent if readings are waiting, and a programmed one can be
// started at once. Each step sets result before it tries something, so leaving early returns the
// right answer.
ProgramActionResult ButtonProgramClick(TVKTModule& m, const RecordingHooks& h)
{
    Call(h.enableProgramControls, false);
    // A live graph gives the port back first; until it has, this waits.
    if (m.GetRealTimeGraphActive() &&
        !host::mainWindow().StopLiveGraph([&m, h] { ButtonProgramClick(m, h); })) {
        // The lambda runs the whole action again later and switches the controls off itself. It
        // holds a copy of the hooks, but m by reference, so the module must outlive the wait.
        Call(h.enableProgramControls, true);
        return ProgramActionResult::Busy;
    }
    ProgramActionResult result = ProgramActionResult::NotFound;
    // Set while the port is held and acted on after the block.
    bool followUpStatus = false, followUpPrint = false;
    {
        // Declared before the lease, so on each way out the lease is given back first and the job
        // ends after it.
        BusyScope job = BusyScope::TryEnter(m.DeviceJob, "Program QUELD");
        if (!job) {
            Refuse(m);
            Call(h.enableProgramControls, true);
            return ProgramActionResult::Busy;
        }
        PortLease lease(m);
        if (!lease) {
            Call(h.enableProgramControls, true);
            host::mainWindow().EndOperation();
            return ProgramActionResult::NoPort;
        }
        // What the person agrees to erase holds for this action only.
        AgreementScope agreement(m.Readings);
        if (mainroad::FindQUELD(m)) {
            Activity(kChecking);
            // The state as the gauge reports it now, read once; a gauge
            // without a download mark counts its readings.
            const WaitingReadings w = GaugeGate::Read(m);
            // Tested first, since the other flags say nothing about the gauge when the read
            // failed.
            if (!w.known) {
                StatusUnread(w.problem, "It was not programmed: nothing was sent to it.", "Program QUELD");
                result = ProgramActionResult::StatusUnknown;
            } else if (w.recording) {
                host::prompts().Message(kRecordingMessage, "", host::Icon::Warning);
                result = ProgramActionResult::Recording;
            } else if (!w.programmed) {
                // With no readings waiting there is nothing to agree to, and the window opens
                // without a gate pass.
                bool ready = !w.waiting;
                if (!ready) {
                    // Stands when the person cancels and also when the gauge is not found again
                    // after the answer.
                    result = ProgramActionResult::ReadingsKept;
                    if (host::prompts().Ask(WaitingReadingsText(w) + "  " + ErasesAllText(w, "Continuing") + "  " +
                                                kProgramDataLossQuestion,
                                            "",
                                            host::Buttons::OkCancel, host::Answer::Cancel) == host::Answer::Ok &&
                        mainroad::FindQUELD(m)) {
                        // The gauge as it is after the answer: the erase
                        // agreed to is of these readings, of this gauge.
                        GateRequest req{QStringLiteral("Program QUELD"), GateChange::Erase};
                        // The pass is requested for the readings the question described, with the
                        // consent already given and no second question allowed.
                        req.seen = w;
                        req.agreedErase = true;
                        req.mayAsk = false;
                        GatePass pass = GaugeGate::Pass(m, req);
                        if (!pass) {
                            host::prompts().Message(pass.Problem() + "  It was not programmed.", "Program QUELD",
                                                    host::Icon::Warning);
                            // The refusal is reported by the state the gate found, which may
                            // differ from w: a gauge that began recording meanwhile gives
                            // Recording.
                            const WaitingReadings& now = pass.Now();
                            result = !now.known       ? ProgramActionResult::StatusUnknown
                                     : now.recording ? ProgramActionResult::Recording
                                                     : ProgramActionResult::ReadingsKept;
                        } else {
                            // The programme window reads the gauge again
                            // right before its own first change.
                            m.Readings.Agree(pass.Now());
                            m.VKTComPort1->SendQUELD(QByteArray("UH0:8000-0:8000"));
                            m.VKTComPort1->SetStatusGood(false);
                            // The pass ends before the window opens, but the agreement noted in
                            // m.Readings lasts until this block is left.
                            pass.Close();
                            ready = true;
                        }
                    }
                }
                if (ready) {
                    Activity("Programming QUELD...");
                    // The window waits for a person: the gauge sleeps
                    // until its OK searches for it again.
                    host::PersonWaits();
                    // A window given with the hooks goes before the installed one. With neither, a
                    // message is shown and no window opens.
                    ProgrammeWindowResult w;
                    if (h.programmeWindow)
                        w = h.programmeWindow(h.owner);
                    else if (InstalledRunner())
                        w = InstalledRunner()(h.owner);
                    else
                        host::prompts().Message("The recording programme window is not installed.", "",
                                                host::Icon::Error);
                    result = ProgramActionResult::WindowClosed;
                    // Outside advanced mode the box's value is not taken over, so an earlier
                    // choice stays.
                    if (settings::Current().AdvancedMode)
                        LastDisplayStatus() = w.displayStatusWhenDone;
                    if (w.modalResult == kModalYes) {
                        result = ProgramActionResult::Programmed;
                        Pause(h, 18);
                        // Outside advanced mode the status is always shown; in it, the window's
                        // box decides. The printed report needs both advanced mode and its own
                        // box.
                        followUpStatus = !(settings::Current().AdvancedMode && !w.displayStatusWhenDone);
                        followUpPrint = settings::Current().AdvancedMode && w.printStatusWhenDone;
                    }
                }
            } else {
                // Stands when the person cancels or the gauge is not found again;
                // StillOnlyProgrammed overwrites it when it refuses.
                result = ProgramActionResult::LeftProgrammed;
                if (host::prompts().Ask(kAlreadyProgrammedQuestion, "", host::Buttons::OkCancel,
                                        host::Answer::Cancel) == host::Answer::Ok &&
                    mainroad::FindQUELD(m) && StillOnlyProgrammed(m, result)) {
                    Activity("Programming QUELD...");
                    // SR is sent only after RS was accepted and the pause has passed. A refused RS
                    // leaves started false, and the message below then names RS instead of SR.
                    const bool stopped = m.SendQUELD("RS");
                    bool started = false;
                    if (stopped) {
                        Pause(h, 36);
                        started = m.SendQUELD("SR", 3 * CommandTicks());
                    }
                    // Reset after failure as well, because RS may have changed the gauge even if
                    // SR was refused.
                    m.SetStatusGood(false);
                    if (started) {
                        result = ProgramActionResult::StartedNow;
                        Pause(h, 18);
                        // No window was opened on this way, so the last choice made in one is
                        // used.
                        followUpStatus = !(settings::Current().AdvancedMode && !DisplayStatusDefault());
                    } else {
                        result = ProgramActionResult::StartFailed;
                        host::prompts().Message(
                            QString("The QUELD did not accept \"%1\"; it was not started.").arg(stopped ? "SR" : "RS"),
                            "QUELD Not Started", host::Icon::Error);
                    }
                }
            }
        }
        Activity(kSelect);
        lease.Release();
    }
    // Show Status and the report are device actions of their own: they run
    // once this action's lease and job have ended.
    if (followUpStatus && h.showStatus) {
        Activity(kChecking);
        // Runs before the report, so with both flags set the status comes first. The controls stay
        // off until both have returned.
        h.showStatus();
    }
    if (followUpPrint && h.printStatusReport) {
        Activity(kChecking);
        h.printStatusReport();
    }
    Call(h.enableProgramControls, true);
    host::mainWindow().EndOperation();
    return result;
}

// Reads the status twice, before and after the question, and sends RS by the second reading.
// Result and message begin as "not recording", and each branch replaces them where something else
// is true.
StopActionResult ButtonStopClick(TVKTModule& m, const RecordingHooks& h)
{
    Call(h.enableStopControls, false);
    if (m.GetRealTimeGraphActive() &&
        !host::mainWindow().StopLiveGraph([&m, h] { ButtonStopClick(m, h); })) {
        // As in programming, the stop is run again from the start once the graph has let go of the
        // port, and that run handles the controls anew.
        Call(h.enableStopControls, true);
        return StopActionResult::Busy;
    }
    StopActionResult result = StopActionResult::NotFound;
    bool runDownload = false;
    {
        BusyScope job = BusyScope::TryEnter(m.DeviceJob, "Stop Recording");
        if (!job) {
            Refuse(m);
            Call(h.enableStopControls, true);
            return StopActionResult::Busy;
        }
        PortLease lease(m);
        if (!lease) {
            Call(h.enableStopControls, true);
            host::mainWindow().EndOperation();
            return StopActionResult::NoPort;
        }
        if (!mainroad::FindQUELD(m)) {
            lease.Release();
            Call(h.enableStopControls, true);
            host::mainWindow().EndOperation();
            return StopActionResult::NotFound;
        }
        Activity(kChecking);
        m.SetStatusGood(false);
        QString message = "QUELD was not Recording...";
        result = StopActionResult::NotRecording;
        bool show = true;
        const int firstStatus = m.QUELDStatus();
        // The mask keeps 0x20 (recording) and 0x40 (programmed). The value means nothing for a
        // negative status, which is why firstStatus is tested before it.
        const int first = firstStatus & 0x60;
        if (firstStatus < 0) {
            StatusUnread(m, "It was not stopped: nothing was sent to it.", "Stop Recording");
            show = false;
            result = StopActionResult::StatusUnknown;
        } else if (first != 0) {
            if (host::prompts().Ask(kStopQuestion, "", host::Buttons::YesNo, host::Answer::No) != host::Answer::Yes) {
                show = false;
                result = StopActionResult::Declined;
            } else {
                // A gauge that was programmed at the first read may be recording by now: 0x40 then
                // becomes 0x20, and its readings are offered for download.
                m.SetStatusGood(false);
                const int nowStatus = m.QUELDStatus();
                // Both bits: the gauge says it records, so it is stopped
                // as a recording (and its readings offered).
                const int now = nowStatus < 0 ? -1 : (nowStatus & 0x60) == 0x60 ? 0x20 : nowStatus & 0x60;
                // From here now is -1, 0x00, 0x20 or 0x40, so the four branches cover each case: a
                // status of 0x45 gives 0x40, and 0x05 gives 0x00.
                if (now < 0) {
                    StatusUnread(m, "It was not stopped: nothing was sent to it.", "Stop Recording");
                    show = false;
                    result = StopActionResult::StatusUnknown;
                } else if (now == 0x00) {
                    message = "QUELD was not Recording...";
                    result = StopActionResult::NotRecording;
                } else if (now == 0x20) {
                    // Stopped only when the gauge acknowledged it.
                    if (m.SendQUELD("RS")) {
                        result = StopActionResult::StoppedRecording;
                        // Yes leaves the gauge unrested, as the download follows at once. The
                        // question already tells of the stop, so no further message is shown.
                        if (host::prompts().Ask(kDownloadNowQuestion, "", host::Buttons::YesNo, host::Answer::No) ==
                            host::Answer::Yes)
                            runDownload = true;
                        else
                            m.RestGauge();
                        show = false;
                    } else {
                        result = StopActionResult::StopFailed;
                        message = "QUELD did not STOP properly.  QUELD was Recording...";
                    }
                } else if (now == 0x40) {
                    // A gauge that had not begun to record is stopped without the offer to
                    // download.
                    if (m.SendQUELD("RS")) {
                        result = StopActionResult::StoppedProgrammed;
                        message = "QUELD is now STOPPED.  QUELD was Programmed but not Recording...";
                    } else {
                        result = StopActionResult::StopFailed;
                        message = "QUELD did not STOP properly.  QUELD was Programmed but not Recording...";
                    }
                }
            }
        }
        if (show)
            host::prompts().Message(message, "", host::Icon::None);
        // With a download to follow, the verify flags and the status are left as they are for it.
        if (!runDownload) {
            m.ClearVerifyFlags();
            m.SetStatusGood(false);
        }
        Activity(kSelect);
        // Given back here because the download takes the port itself.
        lease.Release();
    }
    // The download is a device action of its own with its own lease; the
    // stop controls stay off until it has ended too.
    if (runDownload && h.download)
        h.download();
    // True when the download goes on after the call has returned. If it was over or never began,
    // the controls come back at once in the other branch.
    if (runDownload && host::Run().DownloadRunning) {
        // Shared with the lambda so that it can cut its own connection: the controls are switched
        // on once and later downloads do not trigger it. The hook is copied, because h may be gone
        // by then.
        auto ended = std::make_shared<QMetaObject::Connection>();
        // With an owner as context, the connection ends with that window, so the hook is not
        // called after the window is destroyed.
        QObject* context = h.owner ? static_cast<QObject*>(h.owner) : static_cast<QObject*>(&m);
        *ended = QObject::connect(&m, &TVKTModule::DownloadEnded, context, [ended, enable = h.enableStopControls] {
            QObject::disconnect(*ended);
            Call(enable, true);
        });
    } else {
        Call(h.enableStopControls, true);
    }
    host::mainWindow().EndOperation();
    return result;
}

}  // namespace recordingactions
