// Program and Stop Recording against the simulated gauge: the decision
// tables (state x answers -> commands, messages, defaults), the leases and
// the device-job state afterwards, and the ends to end runs with the
// programme and the download.
#include "program_rig.h"
#include "TestSupport.h"

#include "app/ProgramActions.h"
#include "app/Status.h"
#include "app/Wkstmain.h"
#include "programming/MainMenuOpeners.h"
#include "programming/Program.h"
#include "app/LiveActions.h"

#include <QDir>
#include <QLabel>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QRegularExpression>

using namespace recordingactions;

namespace {

// Answers the questions in turn; the default once none is left.
struct Answers : roadrig::Prompts {
    QList<host::Answer> queue;
    QList<host::Answer> defaults;
    std::function<void()> onAsk;  // runs while a question is open
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        roadrig::Prompts::Ask(text, caption, b, def);
        if (onAsk)
            onAsk();
        defaults << def;
        return queue.isEmpty() ? def : queue.takeFirst();
    }
};

struct ActionRig : programrig::Rig {
    Answers answers;
    int windows = 0, statuses = 0, downloads = 0, prints = 0;
    QList<bool> programControls, stopControls;
    int modal = kModalYes;
    RecordingHooks hooks;
    ActionRig()
    {
        host::SetPrompts(&answers);
        hooks.pause = [](int) {};
        hooks.enableProgramControls = [this](bool on) { programControls << on; };
        hooks.enableStopControls = [this](bool on) { stopControls << on; };
        hooks.showStatus = [this] { ++statuses; };
        hooks.printStatusReport = [this] { ++prints; };
        hooks.download = [this] { ++downloads; };
        hooks.programmeWindow = [this](QWidget*) {
            ++windows;
            ProgrammeWindowResult r;
            r.modalResult = modal;
            return r;
        };
    }
    ~ActionRig() { host::SetPrompts(nullptr); }
    void State(bool recording, bool programmed, bool readings)
    {
        auto& md = dev->Model();
        md.recording = recording;
        md.programmed = programmed;
        md.needsDownload = readings;
        dev->MakeRecording(readings ? 30 : 0);
    }
    // What the actions sent, without searches, unlocks, status queries
    // (the reading count among them) and sleeps (the tables check that the
    // gauge sleeps at the end; the sleep tables that it sleeps before
    // every question).
    QStringList Sent() const
    {
        QStringList out;
        for (const QString& c : Commands())
            if (c != "VR" && !c.startsWith("UI2") && c != "ME" && c != "QS" && c != "SS" && c != "NR" && c != "PD")
                out << c;
        return out;
    }
};

TEST(ProgramActions, ProgramDecisionTable)
{
    const auto Ok = host::Answer::Ok, Cancel = host::Answer::Cancel;
    struct Row {
        const char* name;
        bool recording, programmed, readings;
        QList<host::Answer> answers;
        int modal;
        ProgramActionResult result;
        QStringList sent;
        int windows, statuses;
        const char* shown;
        QList<host::Answer> defaults;
        const char* faultOn = nullptr;  // a status query that fails
        gaugesim::FaultKind fault = gaugesim::FaultKind::Error;
    } rows[] = {
        {"recording", true, false, true, {}, kModalYes, ProgramActionResult::Recording, {}, 0, 0,
         "|QUELD is recording.  Please stop recording and download data before programming.", {}},
        {"empty gauge", false, false, false, {}, kModalYes, ProgramActionResult::Programmed, {}, 1, 1, nullptr, {}},
        {"window closed", false, false, false, {}, kModalCancel, ProgramActionResult::WindowClosed, {}, 1, 0,
         nullptr, {}},
        {"readings kept (default)", false, false, true, {}, kModalYes, ProgramActionResult::ReadingsKept, {}, 0, 0,
         "ERASE", {Cancel}},
        {"readings given up", false, false, true, {Ok}, kModalYes, ProgramActionResult::Programmed,
         {"UH0:8000-0:8000"}, 1, 1, "ERASE", {Cancel}},
        {"programmed, left", false, true, false, {}, kModalYes, ProgramActionResult::LeftProgrammed, {}, 0, 0,
         "|QUELD is already programmed.", {Cancel}},
        {"programmed, started", false, true, false, {Ok}, kModalYes, ProgramActionResult::StartedNow, {"RS", "SR"}, 0,
         1, "|QUELD is already programmed.", {Cancel}},
        // A status that was not read is no idle gauge: nothing is sent and
        // the window does not open.
        {"recording, UI26 ERROR", true, false, true, {}, kModalYes, ProgramActionResult::StatusUnknown, {}, 0, 0,
         "Program QUELD|The QUELD's status could not be read (UI26 answered ERROR).", {}, "UI26"},
        {"recording, UI26 silence", true, false, true, {}, kModalYes, ProgramActionResult::StatusUnknown, {}, 0, 0,
         "Program QUELD|The QUELD's status could not be read (UI26 got no answer).", {}, "UI26",
         gaugesim::FaultKind::Silence},
        {"readings, UI25 ERROR", false, false, true, {}, kModalYes, ProgramActionResult::StatusUnknown, {}, 0, 0,
         "Program QUELD|The QUELD's status could not be read (UI25 answered ERROR).", {}, "UI25"},
        {"readings, UI25 silence", false, false, true, {}, kModalYes, ProgramActionResult::StatusUnknown, {}, 0, 0,
         "Program QUELD|The QUELD's status could not be read (UI25 got no answer).", {}, "UI25",
         gaugesim::FaultKind::Silence},
        {"programmed, UI26 ERROR", false, true, false, {Ok}, kModalYes, ProgramActionResult::StatusUnknown, {}, 0, 0,
         "Program QUELD|The QUELD's status could not be read (UI26 answered ERROR).", {}, "UI26"},
        // The status page is not what Program reads: its failure changes
        // nothing.
        {"recording, QS ERROR", true, false, true, {}, kModalYes, ProgramActionResult::Recording, {}, 0, 0,
         "|QUELD is recording.", {}, "QS"},
        {"empty gauge, QS silence", false, false, false, {}, kModalYes, ProgramActionResult::Programmed, {}, 1, 1,
         nullptr, {}, "QS", gaugesim::FaultKind::Silence},
        {"both bits", true, true, true, {}, kModalYes, ProgramActionResult::Recording, {}, 0, 0,
         "|QUELD is recording.", {}},
    };
    for (const Row& r : rows) {
        ActionRig rig;
        rig.State(r.recording, r.programmed, r.readings);
        rig.answers.queue = r.answers;
        rig.modal = r.modal;
        if (r.faultOn)
            rig.sim.AddFault(r.faultOn, r.fault, 2);
        const int leases = rig.m->LeaseObjects(), users = rig.m->GetOpenCount();
        rig.sim.ClearTranscript();
        EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), r.result) << r.name;
        EXPECT_EQ(rig.Sent(), r.sent) << r.name << ": " << rig.Sent().join(' ').toStdString();
        EXPECT_EQ(rig.windows, r.windows) << r.name;
        EXPECT_EQ(rig.statuses, r.statuses) << r.name;
        EXPECT_FALSE(rig.sim.Awake()) << r.name << ": the gauge is left awake";
        EXPECT_EQ(rig.prints, 0) << r.name;
        if (r.shown)
            EXPECT_TRUE(rig.answers.Shown(r.shown)) << r.name << ": " << rig.answers.messages.join('\n').toStdString();
        else
            EXPECT_TRUE(rig.answers.messages.isEmpty()) << r.name;
        EXPECT_EQ(rig.answers.defaults, r.defaults) << r.name;
        EXPECT_EQ(rig.m->LeaseObjects(), leases) << r.name;
        EXPECT_EQ(rig.m->GetOpenCount(), users) << r.name;
        EXPECT_FALSE(rig.m->DeviceJob.Busy()) << r.name;
        EXPECT_EQ(rig.programControls, (QList<bool>{false, true})) << r.name;
        // (Show Status sets its own caption afterwards.)
        EXPECT_EQ(rig.main.captions.last(), r.statuses ? "Checking Status..." : "Select a Function") << r.name;
        EXPECT_EQ(rig.dev->Model().recording, r.recording || r.result == ProgramActionResult::StartedNow) << r.name;
        if (r.result == ProgramActionResult::StatusUnknown) {
            EXPECT_EQ(rig.dev->Model().needsDownload, r.readings) << r.name << ": readings kept";
        }
    }
}

// A rev D gauge keeps no download mark: Program counts its readings and
// asks before the programme window opens, naming the gauge and the count.
// The default keeps every reading (nothing sent, no window); OK opens the
// window, whose run erases them without asking again.
TEST(ProgramActions, GaugeWithoutDownloadMarkAsksForItsReadings)
{
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "OK" : "default");
        ActionRig rig;
        gaugesim::MakeRevD(rig.dev->Model());
        ASSERT_TRUE(rig.dev->MakeRecording(3000));
        const std::string memory = rig.dev->Memory();
        programming::ProgramOutcome run;
        rig.hooks.programmeWindow = [&](QWidget*) {
            ++rig.windows;
            programming::ModuleProgramLink link(*rig.m);
            run = programming::RunProgram(link, rig.ui);
            ProgrammeWindowResult r;
            r.modalResult = run.result == programming::ProgramResult::Programmed ? kModalYes : kModalNo;
            return r;
        };
        if (agree)
            rig.answers.queue = {host::Answer::Ok};
        rig.sim.ClearTranscript();
        const ProgramActionResult result = ButtonProgramClick(*rig.m, rig.hooks);
        // Said once: the gauge, its count, what erasing them means.
        EXPECT_TRUE(rig.answers.Shown("|The QUELD S/N 1234 holds 3000 readings.  It keeps no download mark, so it "
                                      "cannot tell which of them were downloaded, and no download of it was saved "
                                      "since Kestrom started.  Continuing ERASES all 3000 readings, and they cannot be "
                                      "recovered."))
            << rig.answers.messages.join('\n').toStdString();
        EXPECT_FALSE(rig.answers.Shown("apparently has data")) << rig.answers.messages.join('\n').toStdString();
        EXPECT_EQ(rig.answers.defaults, QList<host::Answer>{host::Answer::Cancel});
        if (qEnvironmentVariableIsSet("SHOW_SENT"))
            std::fprintf(stderr, "%s\n", rig.Commands().join(' ').toLocal8Bit().constData());
        if (!agree) {
            EXPECT_EQ(result, ProgramActionResult::ReadingsKept);
            EXPECT_EQ(rig.windows, 0);
            EXPECT_EQ(rig.Sent(), QStringList{});
            EXPECT_EQ(rig.dev->ReadingCount(), 3000);
            EXPECT_EQ(rig.dev->Memory(), memory);
        } else {
            EXPECT_EQ(result, ProgramActionResult::Programmed) << run.failedStep.toStdString();
            EXPECT_EQ(rig.windows, 1);
            EXPECT_TRUE(rig.ui.messages.isEmpty()) << rig.ui.messages.join('\n').toStdString();
            const QStringList sent = rig.Sent();
            ASSERT_GE(sent.size(), 3);
            EXPECT_EQ(sent.mid(0, 3), (QStringList{"UH0:8000-0:8000", "IN", "ZC"})) << sent.join(' ').toStdString();
            EXPECT_EQ(sent.last(), "SR");
            // Erased: only the new recording's first reading.
            EXPECT_EQ(rig.dev->ReadingCount(), 1);
            EXPECT_TRUE(rig.dev->Model().recording);
        }
        EXPECT_FALSE(rig.m->DeviceJob.Busy());
        EXPECT_EQ(rig.m->LeaseObjects(), 0);
    }
}

// A recording gauge downloaded and saved with 42 readings records 2 more
// and is stopped: Program's question tells the 44 it holds, the 2 recorded
// after the saved download and the file that download is in, and that all
// 44 go. Cancel (its default) leaves the gauge as it was, byte for byte.
TEST(ProgramActions, TheEraseQuestionTellsWhatWasSavedAndWhatCameAfter)
{
    ActionRig rig;
    rig.dev->Model().recording = true;
    ASSERT_TRUE(rig.dev->MakeRecording(42));
    rig.answers.saveAs = rig.docs + "well.VN2";
    ASSERT_TRUE(rig.Download());
    ASSERT_TRUE(rig.m->LastDownloadVerified) << rig.answers.messages.join('\n').toStdString();
    // Two more readings, then the recording is stopped.
    ASSERT_TRUE(rig.dev->MakeRecording(44));
    rig.dev->Model().needsDownload = true;
    rig.dev->Model().recording = false;
    const std::string memory = rig.dev->Memory();
    rig.answers.messages.clear();
    rig.sim.ClearTranscript();
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::ReadingsKept);
    const QString asked = "|The QUELD S/N 1234 holds 44 readings; 2 of them were recorded after its last saved download "
                          "(42 readings, in " + QDir::toNativeSeparators(rig.docs + "well.VN2") + ").  Continuing ERASES "
                          "all 44 readings, and they cannot be recovered.  " + kProgramDataLossQuestion;
    EXPECT_EQ(rig.answers.messages, QStringList{asked}) << rig.answers.messages.join('\n').toStdString();
    EXPECT_EQ(rig.answers.defaults.value(rig.answers.defaults.size() - 1), host::Answer::Cancel);
    EXPECT_EQ(rig.windows, 0);
    EXPECT_EQ(rig.Sent(), QStringList{});
    EXPECT_EQ(rig.dev->ReadingCount(), 44);
    EXPECT_TRUE(rig.dev->Memory() == memory);
}

// While the programme window was open another gauge, with readings, was
// attached: the window's run reads the gauge again right before the first
// command that changes it and asks for these readings (default Cancel).
TEST(ProgramActions, ReadingsThatCameWhileTheWindowWasOpenAreAskedFor)
{
    ActionRig rig;
    gaugesim::MakeRevD(rig.dev->Model());
    ASSERT_TRUE(rig.dev->MakeRecording(0));
    programming::ProgramOutcome run;
    rig.hooks.programmeWindow = [&](QWidget*) {
        ++rig.windows;
        rig.sim.SetSerialNumber("5678");
        EXPECT_TRUE(rig.dev->MakeRecording(3000));
        programming::ModuleProgramLink link(*rig.m);
        run = programming::RunProgram(link, rig.ui);
        ProgrammeWindowResult r;
        r.modalResult = run.result == programming::ProgramResult::Programmed ? kModalYes : kModalNo;
        return r;
    };
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::WindowClosed);
    EXPECT_EQ(rig.windows, 1);
    EXPECT_TRUE(rig.answers.messages.isEmpty()) << "the empty gauge needed no question";
    ASSERT_EQ(rig.ui.defaults, QList<host::Answer>{host::Answer::Cancel});
    EXPECT_TRUE(rig.ui.messages.value(0).contains("The QUELD S/N 5678 holds 3000 readings.  It keeps no download mark"))
        << rig.ui.messages.join('\n').toStdString();
    EXPECT_EQ(run.result, programming::ProgramResult::Refused);
    EXPECT_EQ(rig.dev->ReadingCount(), 3000);
    EXPECT_EQ(rig.sim.State().initialised, 0);
    EXPECT_FALSE(rig.Sent().contains("IN"));
}

// A programmed gauge whose start comes while "start NOW?" is open records
// by the time the user answers: RS would stop that recording.
TEST(ProgramActions, GaugeThatStartedDuringTheQuestionIsNotStopped)
{
    ActionRig rig;
    rig.State(false, true, false);
    rig.answers.queue = {host::Answer::Ok};
    rig.answers.onAsk = [&] { rig.dev->Model().recording = true; };
    rig.sim.ClearTranscript();
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::Recording);
    EXPECT_EQ(rig.Sent(), QStringList{});
    EXPECT_TRUE(rig.dev->Model().recording);
    EXPECT_TRUE(rig.answers.Shown("|QUELD is recording."));
}

TEST(ProgramActions, ProgramStartThatFailsShowsNoStatus)
{
    ActionRig rig;
    rig.State(false, true, false);
    rig.answers.queue = {host::Answer::Ok};
    rig.sim.AddFault("SR", gaugesim::FaultKind::Error, 2);
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::StartFailed);
    EXPECT_EQ(rig.statuses, 0);
    EXPECT_TRUE(rig.answers.Shown("QUELD Not Started|"));
}

TEST(ProgramActions, AdvancedModeFollowsTheWindowsStatusItems)
{
    ActionRig rig;
    settings::Current().AdvancedMode = true;
    rig.State(false, false, false);
    rig.hooks.programmeWindow = [](QWidget*) {
        ProgrammeWindowResult r;
        r.modalResult = kModalYes;
        r.displayStatusWhenDone = false;
        r.printStatusWhenDone = true;
        return r;
    };
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::Programmed);
    EXPECT_EQ(rig.statuses, 0);
    EXPECT_EQ(rig.prints, 1);
    settings::Current().AdvancedMode = false;
}

TEST(ProgramActions, RefusedWhileAnotherDeviceJobRuns)
{
    ActionRig rig;
    BusyScope other(rig.m->DeviceJob, "Download");
    rig.sim.ClearTranscript();
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::Busy);
    EXPECT_EQ(ButtonStopClick(*rig.m, rig.hooks), StopActionResult::Busy);
    EXPECT_TRUE(rig.sim.CommandLines().isEmpty());
    EXPECT_EQ(rig.m->LeaseObjects(), 0);
    EXPECT_TRUE(rig.answers.Shown("Download"));
}

// A live graph that has not stopped yet keeps the port: Program and Stop
// wait for it and run once it has.
TEST(ProgramActions, ProgramAndStopWaitForTheLiveGraphToStop)
{
    ActionRig rig;
    rig.State(false, false, false);
    rig.m->SetRealTimeGraphActive(true);
    rig.main.liveGraphStopping = true;
    rig.sim.ClearTranscript();
    EXPECT_EQ(ButtonStopClick(*rig.m, rig.hooks), StopActionResult::Busy);
    EXPECT_EQ(rig.stopControls, (QList<bool>{false, true}));
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::Busy);
    EXPECT_EQ(rig.programControls, (QList<bool>{false, true}));
    EXPECT_TRUE(rig.sim.CommandLines().isEmpty());
    EXPECT_EQ(rig.m->LeaseObjects(), 0);
    EXPECT_FALSE(rig.m->DeviceJob.Busy());
    // The graph has stopped: the waiting Program runs.
    rig.m->SetRealTimeGraphActive(false);
    rig.main.liveGraphStopping = false;
    ASSERT_TRUE(rig.main.whenLiveStopped);
    rig.main.whenLiveStopped();
    EXPECT_FALSE(rig.sim.CommandLines().isEmpty());
    EXPECT_EQ(rig.windows, 1);
    EXPECT_EQ(rig.m->LeaseObjects(), 0);
}

TEST(StopActions, StopDecisionTable)
{
    const auto Yes = host::Answer::Yes, No = host::Answer::No;
    struct Row {
        const char* name;
        bool recording, programmed;
        QList<host::Answer> answers;
        bool rsFault;
        StopActionResult result;
        QStringList sent;
        const char* shown;
        QList<host::Answer> defaults;
        int downloads;
        const char* faultOn = nullptr;  // a status query that fails
        gaugesim::FaultKind fault = gaugesim::FaultKind::Error;
    } rows[] = {
        {"idle", false, false, {}, false, StopActionResult::NotRecording, {}, "|QUELD was not Recording...", {}, 0},
        {"declined (default)", true, false, {}, false, StopActionResult::Declined, {}, nullptr, {No}, 0},
        {"recording, no download", true, false, {Yes}, false, StopActionResult::StoppedRecording, {"RS"},
         "|QUELD is now STOPPED.  QUELD was Recording.  Do you wish to download now?", {No, No}, 0},
        {"recording, download", true, false, {Yes, Yes}, false, StopActionResult::StoppedRecording, {"RS"},
         "Do you wish to download now?", {No, No}, 1},
        {"recording, RS refused", true, false, {Yes}, true, StopActionResult::StopFailed, {"RS", "RS"},
         "|QUELD did not STOP properly.  QUELD was Recording...", {No}, 0},
        {"programmed", false, true, {Yes}, false, StopActionResult::StoppedProgrammed, {"RS"},
         "|QUELD is now STOPPED.  QUELD was Programmed but not Recording...", {No}, 0},
        {"programmed, RS refused", false, true, {Yes}, true, StopActionResult::StopFailed, {"RS", "RS"},
         "|QUELD did not STOP properly.  QUELD was Programmed but not Recording...", {No}, 0},
        // A status that was not read stops nothing and says so; it is never
        // "not recording".
        {"recording, UI26 ERROR", true, false, {Yes}, false, StopActionResult::StatusUnknown, {},
         "Stop Recording|The QUELD's status could not be read (UI26 answered ERROR).  It was not stopped", {}, 0,
         "UI26"},
        {"recording, UI26 silence", true, false, {Yes}, false, StopActionResult::StatusUnknown, {},
         "Stop Recording|The QUELD's status could not be read (UI26 got no answer).", {}, 0, "UI26",
         gaugesim::FaultKind::Silence},
        {"recording, UI25 ERROR", true, false, {Yes}, false, StopActionResult::StatusUnknown, {},
         "Stop Recording|The QUELD's status could not be read (UI25 answered ERROR).", {}, 0, "UI25"},
        {"recording, UI25 silence", true, false, {Yes}, false, StopActionResult::StatusUnknown, {},
         "Stop Recording|The QUELD's status could not be read (UI25 got no answer).", {}, 0, "UI25",
         gaugesim::FaultKind::Silence},
        {"recording, QS ERROR", true, false, {Yes}, false, StopActionResult::StoppedRecording, {"RS"},
         "Do you wish to download now?", {No, No}, 0, "QS"},
        {"recording, QS silence", true, false, {Yes}, false, StopActionResult::StoppedRecording, {"RS"},
         "Do you wish to download now?", {No, No}, 0, "QS", gaugesim::FaultKind::Silence},
        // Both bits: stopped as the recording it reports, readings offered.
        {"both bits, confirmed", true, true, {Yes}, false, StopActionResult::StoppedRecording, {"RS"},
         "|QUELD is now STOPPED.  QUELD was Recording.  Do you wish to download now?", {No, No}, 0},
    };
    for (const Row& r : rows) {
        ActionRig rig;
        rig.State(r.recording, r.programmed, false);
        rig.answers.queue = r.answers;
        if (r.rsFault)
            rig.sim.AddFault("RS", gaugesim::FaultKind::Error, 2);
        if (r.faultOn)
            rig.sim.AddFault(r.faultOn, r.fault, 2);
        const int leases = rig.m->LeaseObjects(), users = rig.m->GetOpenCount();
        rig.sim.ClearTranscript();
        EXPECT_EQ(ButtonStopClick(*rig.m, rig.hooks), r.result) << r.name;
        EXPECT_EQ(rig.Sent(), r.sent) << r.name << ": " << rig.Sent().join(' ').toStdString();
        if (r.shown) {
            EXPECT_TRUE(rig.answers.Shown(r.shown)) << r.name << ": " << rig.answers.messages.join('\n').toStdString();
        }
        EXPECT_EQ(rig.answers.defaults, r.defaults) << r.name;
        EXPECT_EQ(rig.downloads, r.downloads) << r.name;
        // Asleep at the end (a download wakes it again with its search).
        EXPECT_FALSE(rig.sim.Awake()) << r.name;
        EXPECT_EQ(rig.m->LeaseObjects(), leases) << r.name;
        EXPECT_EQ(rig.m->GetOpenCount(), users) << r.name;
        EXPECT_FALSE(rig.m->DeviceJob.Busy()) << r.name;
        EXPECT_EQ(rig.stopControls, (QList<bool>{false, true})) << r.name;
        const bool stopped = r.result == StopActionResult::StoppedRecording || r.result == StopActionResult::StoppedProgrammed;
        EXPECT_EQ(rig.prog->Stops > 0 && stopped, stopped) << r.name;
        if (stopped) {
            EXPECT_FALSE(rig.dev->Model().recording);
            EXPECT_FALSE(rig.dev->Model().programmed);
        }
        if (r.result == StopActionResult::StatusUnknown) {
            EXPECT_TRUE(rig.dev->Model().recording) << r.name << ": still recording";
            EXPECT_FALSE(rig.answers.Shown("was not Recording")) << r.name;
        }
    }
}

// End to end: the programme window's runner programs a gauge, Program
// shows the status; Stop stops it and its download converts the readings.
TEST(RecordingLifeCycle, ProgramStopAndDownload)
{
    ActionRig rig;
    rig.State(false, false, false);
    rig.ui.setup.useSystemTime = true;
    rig.hooks.programmeWindow = [&](QWidget*) {
        programming::ModuleProgramLink link(*rig.m);
        const auto out = programming::RunProgram(link, rig.ui);
        ProgrammeWindowResult r;
        r.modalResult = out.result == programming::ProgramResult::Programmed ? kModalYes : kModalNo;
        return r;
    };
    const QDateTime setFrom = QDateTime::currentDateTime();
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::Programmed);
    const QDateTime setTo = QDateTime::currentDateTime();
    rig.m->SetStatusGood(false);
    {
        PortLease lease(*rig.m);
        ASSERT_TRUE(mainroad::FindQUELD(*rig.m));
        EXPECT_EQ(rig.m->QUELDStatus() & 0x60, 0x20);
    }
    EXPECT_EQ(testsupport::ClockWasSetBetween([&] { return rig.prog->Clock(); }, setFrom, setTo), "");

    // The gauge records for a while.
    rig.dev->MakeRecording(25);
    rig.answers.queue = {host::Answer::Yes, host::Answer::Yes};
    rig.answers.saveAs = rig.docs + "well.VN2";
    rig.hooks.download = [&] { EXPECT_TRUE(rig.Download()); };
    EXPECT_EQ(ButtonStopClick(*rig.m, rig.hooks), StopActionResult::StoppedRecording);
    ASSERT_NE(rig.data.DataFile(), nullptr);
    EXPECT_EQ(rig.data.DataFile()->RecordCount, 25);
    EXPECT_TRUE(testsupport::WaitFor([&] { return rig.m->LeaseObjects() == 0; }, 30000));
    EXPECT_FALSE(rig.m->DeviceJob.Busy());
}

// A delayed start leaves the gauge programmed; Stop then stops the
// programme without a download question.
TEST(RecordingLifeCycle, DelayedStartIsProgrammed)
{
    ActionRig rig;
    rig.State(false, false, false);
    rig.ui.setup.useSystemTime = true;
    rig.ui.setup.startNow = false;
    const QDateTime start = QDateTime::currentDateTime().addDays(2);
    rig.ui.setup.startDate = start.date();
    rig.ui.setup.startTime = start.time();
    rig.ui.onSetup = [](programming::ProgramSetup& s) {
        s.currentDate = QDate::currentDate();
        s.currentTime = QTime::currentTime();
    };
    rig.hooks.programmeWindow = [&](QWidget*) {
        programming::ModuleProgramLink link(*rig.m);
        ProgrammeWindowResult r;
        r.modalResult = programming::RunProgram(link, rig.ui).result == programming::ProgramResult::Programmed
                            ? kModalYes : kModalNo;
        return r;
    };
    EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::Programmed);
    EXPECT_TRUE(rig.dev->Model().programmed);
    EXPECT_FALSE(rig.dev->Model().recording);
    EXPECT_EQ(rig.prog->StartAt.toString("hh:mm MM/dd/yy"), start.toString("hh:mm MM/dd/yy"));
    rig.answers.queue = {host::Answer::Yes};
    EXPECT_EQ(ButtonStopClick(*rig.m, rig.hooks), StopActionResult::StoppedProgrammed);
    EXPECT_FALSE(rig.dev->Model().programmed);
}

// The main window with the program's own openers on the rig's gauge.
struct MainWindowRig : ActionRig {
    std::unique_ptr<TMainForm> w;
    MainWindowRig()
    {
        qputenv("KESTROM_NO_DEVICE_WATCH", "1");
        host::Run().NoAutoStatus = true;
        w = std::make_unique<TMainForm>();
        host::SetPrompts(&answers);
        m->SetSelectedPort(roadrig::kGaugePort);
        m->SetComNumber(roadrig::kGaugePort);
        programming::InstallMainMenuOpeners(*w);
    }
    ~MainWindowRig()
    {
        recordingactions::SetProgrammeWindowRunner(nullptr);
        w.reset();
        host::SetPrompts(&answers);
    }
    QString Shown() const { return StatusForm ? StatusForm->StatusPnl1ValueStatus->text() : QString(); }
};

// A new programme and a programmed gauge started at once both end with
// the status window on screen, showing the gauge as it is now.
TEST(ProgramActions, ProgrammingEndsWithTheStatusWindow)
{
    MainWindowRig rig;
    rig.State(false, false, false);
    rig.ui.setup.useSystemTime = true;
    recordingactions::SetProgrammeWindowRunner([&](QWidget*) {
        programming::ModuleProgramLink link(*rig.m);
        ProgrammeWindowResult r;
        r.modalResult = programming::RunProgram(link, rig.ui).result == programming::ProgramResult::Programmed
                            ? kModalYes : kModalNo;
        return r;
    });
    rig.w->Openers.ProgramQUELD();
    EXPECT_TRUE(rig.dev->Model().recording);
    ASSERT_NE(StatusForm, nullptr);
    EXPECT_TRUE(StatusForm->isVisible());
    EXPECT_EQ(rig.Shown(), "Recording");
    StatusForm->hide();

    // Stopped, it stays programmed: "start NOW".
    rig.State(false, true, false);
    rig.answers.queue = {host::Answer::Ok};
    rig.w->Openers.ProgramQUELD();
    EXPECT_TRUE(rig.dev->Model().recording);
    EXPECT_TRUE(StatusForm->isVisible());
    EXPECT_EQ(rig.Shown(), "Recording");
    EXPECT_EQ(rig.m->LeaseObjects(), 0);
    EXPECT_FALSE(rig.m->DeviceJob.Busy());
}

// The turbine the programme window gave the gauge is the one the program
// keeps: the printed status report's turbine line gives its meter and
// factor, and the flow units and time base are kept with it. A programme
// that does not reach the turbine keeps the earlier one.
TEST(ProgramActions, ProgrammedTurbineIsWhatTheStatusReportPrints)
{
    MainWindowRig rig;
    rig.State(false, false, false);
    liveactions::LiveLayout& kept = liveactions::SharedLiveLayout();
    const liveactions::LiveLayout before = kept;
    kept.TurbineCalFactor = 2950;
    kept.FlowUnitsBarrels = 0;
    kept.FlowTimeBase = 1;
    bool reachTurbine = true;
    recordingactions::SetProgrammeWindowRunner([&](QWidget*) {
        TProgramForm form(nullptr, rig.m->GetRevLevel(), 4, QString());
        form.Module = rig.m.get();
        form.ProgramCH4CheckBox->setChecked(true);
        form.ComboBoxMeterSize->setCurrentIndex(4);  // 1 inch, factor 900
        form.RadioButtonBbls->setChecked(true);
        form.RadioButtonDay->setChecked(true);
        form.MeterSizeChange();
        if (!reachTurbine)
            rig.sim.AddFault("AC0", gaugesim::FaultKind::Error, 2);
        form.ButtonOKClick();
        rig.sim.ClearFaults();
        return form.Result();
    });
    for (const bool reach : {false, true}) {
        SCOPED_TRACE(reach ? "turbine programmed" : "programme stopped before the turbine");
        reachTurbine = reach;
        rig.w->Openers.ProgramQUELD();
        if (StatusForm)
            StatusForm->hide();
        EXPECT_EQ(rig.Sent().contains("EC0P900"), reach) << rig.Sent().join(' ').toStdString();
        EXPECT_EQ(kept.TurbineCalFactor, reach ? 900.0f : 2950.0f);
        EXPECT_EQ(kept.FlowUnitsBarrels, reach ? 1 : 0);
        EXPECT_EQ(kept.FlowTimeBase, reach ? 2 : 1);

        // The report of a gauge whose channel 1 is a turbine.
        rig.dev->Model().channelMask = 0x03;
        rig.dev->Model().cal[1][4] = 3;
        rig.w->ReportPdfPath = rig.root.filePath(reach ? "after.pdf" : "before.pdf");
        rig.w->AdvancedPrintStatusItemClick();
        const QString report = rig.w->LastReportLines.join("\n");
        const char* line = reach ? "Turbine Info +: +1\" Meter +900 Cal Factor" : "Turbine Info +: +3/4\" Meter +2950 Cal Factor";
        EXPECT_TRUE(report.contains(QRegularExpression(line))) << report.toStdString();
        rig.State(false, false, false);
        rig.sim.ClearTranscript();
    }
    kept = before;
    EXPECT_EQ(rig.m->LeaseObjects(), 0);
}

// Show Status on a gauge without the status page whose register answers
// ERROR: the state is "unknown", never "Not Recording".
TEST(TStatusForm, UnreadStatusShowsUnknown)
{
    MainWindowRig rig;
    rig.State(true, false, true);
    rig.dev->Model().hasStatusBlock = false;
    rig.sim.AddFault("UI26", gaugesim::FaultKind::Error, 2);
    rig.w->ButtonStatusClick();
    ASSERT_NE(StatusForm, nullptr);
    EXPECT_EQ(rig.Shown(), "unknown");
    EXPECT_EQ(rig.w->StatusPnlValue[0]->text(), "unknown");
    EXPECT_TRUE(rig.dev->Model().recording);
}

}  // namespace
