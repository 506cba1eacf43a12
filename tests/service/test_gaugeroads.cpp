// Every road that erases, clears, restarts, reprograms or writes a gauge,
// against the simulated gauge through the real serial path, in each state
// where its readings or its recording are at stake: the default answer
// leaves the gauge as it was, byte for byte, with no changing command in
// its record; Yes, where the road asks and the gauge is as the person saw
// it, makes the change.
#include "app/AppCommandLine.h"
#include "app/ProgramActions.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/test_mainroad_rig.h"
#include "programming/CoefficientLink.h"
#include "programming/FlashChain.h"
#include "programming/ProgressSteps.h"
#include "programming/UploadChain.h"
#include "programming/ProgramSequence.h"
#include "programming/flash_test_images.h"
#include "programming/program_rig.h"
#include "recording/HexArray.h"
#include "service/Adtest.h"
#include "service/GaugeTools.h"
#include "service/TerminalDeviceActions.h"
#include "tools/gaugesim/GaugeCoefficients.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeProgram.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/ServiceTools.h"
#include "tools/gaugesim/TerminalDevice.h"

#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

// Answers every question with its default, or agrees (Yes / OK); runs
// `whileOpen` at the first question (the gauge may change meanwhile).
class Person : public roadrig::Prompts {
public:
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        const host::Answer d = roadrig::Prompts::Ask(text, caption, b, def);
        ++questions;
        if (whileOpen && questions == 1)
            whileOpen();
        if (!agree)
            return d;
        return b == host::Buttons::OkCancel ? host::Answer::Ok : host::Answer::Yes;
    }
    bool agree = false;
    int questions = 0;
    std::function<void()> whileOpen;
};

struct Table : programrig::Rig {
    Person person;
    gaugesim::TerminalDevice* term = nullptr;
    gaugesim::ServiceTools* tools = nullptr;
    gaugesim::GaugeFlash* flash = nullptr;
    gaugesim::GaugeCoefficients* coeff = nullptr;
    Table()
    {
        term = gaugesim::InstallTerminalDevice(sim);
        tools = gaugesim::InstallServiceTools(sim);
        tools->LinkDevice(dev);
        flash = gaugesim::InstallGaugeFlash(sim);
        coeff = gaugesim::InstallGaugeCoefficients(sim);
        host::SetPrompts(&person);
        m->LastDownloadTime = 0;
        m->LastDownloadSerial.clear();
        m->LastDownloadSteadyMs = -1;
        m->ApdProtocol->SetAsciiEOFTimeout(18);
    }
    ~Table()
    {
        host::SetPrompts(&prompts);
        m->LastDownloadTime = 0;
        m->LastDownloadSerial.clear();
    }
    // A saved download of the gauge as the download road leaves it: its
    // stamp, and its readings saved and read back.
    void Saved(int readings)
    {
        m->LastDownloadTime = 46000.0;
        m->LastDownloadSerial = "1234";
        m->LastDownloadSteadyMs = TVKTModule::MonotonicMs();
        m->LastDownloadVerified = true;
        m->Readings.Saved("1234", readings);
    }
};

// Everything of the gauge a change could touch.
struct Snapshot {
    std::string memory;
    int readings;
    bool recording, programmed, needsDownload;
    int initialised, logClears, resets, erases, startsNow;
    qsizetype clockWrites, adCommands;
    int eepromClears;
    std::vector<uint8_t> transducer;
    std::vector<uint8_t> code, code32, eeprom, xram, flash32;
    QList<QByteArray> sequence;
    explicit Snapshot(Table& t)
        : memory(t.dev->Memory()),
          readings(t.dev->ReadingCount()),
          recording(t.dev->Model().recording),
          programmed(t.dev->Model().programmed),
          needsDownload(t.dev->Model().needsDownload),
          initialised(t.sim.State().initialised),
          logClears(t.sim.State().logClears),
          resets(t.sim.State().resets),
          erases(t.sim.State().erases),
          startsNow(t.sim.State().startsNow),
          clockWrites(t.tools->ClockWrites().size()),
          adCommands(t.tools->AdCommands().size()),
          eepromClears(t.tools->ClearEepromCount()),
          transducer(t.coeff->Transducer().begin(), t.coeff->Transducer().end()),
          code(t.flash->Code),
          code32(t.flash->Code44),
          eeprom(t.flash->Eeprom),
          xram(t.flash->Xram),
          flash32(t.flash->Flash32),
          sequence(t.sim.State().sequence)
    {
    }
    bool operator==(const Snapshot&) const = default;
};

// The commands that change a gauge (its readings, set-up, programme,
// recording, clock, converter, coefficients or code). A compare ("CM24")
// reads only.
bool Changing(const QString& c)
{
    static const QStringList exact = {"IN", "CE", "CR", "RS", "SR", "ZC", "FC", "FD", "LN", "XXR", "EI", "LF"};
    static const QStringList starts = {"UH0:8000", "UH0000-0000", "WD", "CK", "AD", "SR", "SD", "ST", "EV", "SI",
                                       "DH", "DP24", "XC", "DI"};
    if (exact.contains(c))
        return true;
    for (const QString& s : starts)
        if (c.startsWith(s))
            return true;
    return false;
}

QStringList ChangingCommands(const Table& t)
{
    QStringList out;
    for (const QString& c : t.Commands())
        if (Changing(c))
            out << c;
    return out;
}

// ---- the states

enum class State {
    RecordedSinceSave,  // readings recorded after the last saved download
    SaveCancelled,      // a download whose save was cancelled
    SaveFailed,         // a download whose save failed
    RevDWithReadings,   // a gauge without a download mark, readings held
    StartWhileAsked,    // a programmed start reached while the question is open
    Recording,          // the gauge records
    RecordedWhileAsked, // readings recorded while the road's own question is open
};

const char* Name(State s)
{
    switch (s) {
    case State::RecordedSinceSave: return "recorded since the saved download";
    case State::SaveCancelled: return "save cancelled";
    case State::SaveFailed: return "save failed";
    case State::RevDWithReadings: return "rev D with readings";
    case State::StartWhileAsked: return "start reached while asked";
    case State::Recording: return "recording";
    case State::RecordedWhileAsked: return "recorded while asked";
    }
    return "?";
}

void Stopped(Table& t, int readings, bool marked)
{
    t.dev->Model().recording = false;
    t.dev->Model().programmed = false;
    t.dev->Model().needsDownload = marked;
    ASSERT_TRUE(t.dev->MakeRecording(readings));
}

void Arrange(Table& t, State s)
{
    switch (s) {
    case State::RecordedSinceSave:
        Stopped(t, 40, false);
        t.Saved(40);
        ASSERT_TRUE(t.dev->MakeRecording(45));
        t.dev->Model().needsDownload = true;
        break;
    case State::SaveCancelled:
    case State::SaveFailed: {
        Stopped(t, 40, true);
        if (s == State::SaveFailed) {
            // The save goes into a "folder" that is a file.
            QFile blocker(t.root.filePath("blocker"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            t.prompts.saveAs = t.root.filePath("blocker/saved.VN2");
            t.person.saveAs = t.prompts.saveAs;
        }
        ASSERT_TRUE(t.Download());
        ASSERT_FALSE(t.m->LastDownloadVerified);
        // The finished transfer cleared the gauge's own mark.
        ASSERT_FALSE(t.dev->Model().needsDownload);
        break;
    }
    case State::RevDWithReadings:
        gaugesim::MakeRevD(t.dev->Model());
        Stopped(t, 40, false);
        t.m->SetRevLevel(0);
        break;
    case State::StartWhileAsked:
        Stopped(t, 40, false);
        t.Saved(40);
        t.dev->Model().programmed = true;
        t.person.whileOpen = [&t] {
            t.dev->Model().programmed = false;
            t.dev->Model().recording = true;
            EXPECT_TRUE(t.dev->MakeRecording(41));
            t.dev->Model().needsDownload = true;
        };
        break;
    case State::RecordedWhileAsked:
        Stopped(t, 40, true);
        t.person.whileOpen = [&t] {
            EXPECT_TRUE(t.dev->MakeRecording(45));
            t.dev->Model().needsDownload = true;
        };
        break;
    case State::Recording:
        Stopped(t, 40, false);
        t.Saved(40);
        t.dev->Model().recording = true;
        break;
    }
    t.m->VKTComPort1->SetStatusGood(false);
}

// ---- the roads

using Road = std::function<void(Table&)>;

const Road kCommandLineClear = [](Table& t) {
    // A batch run: /CR after the download this run made.
    host::SetBatchMode(true);
    AppCommandLineActions a;
    a.ClearAndRestart();
    host::SetBatchMode(false);
    t.m->ReleasePort();
};
const Road kTerminalClear = [](Table& t) {
    service::TerminalDeviceActions a(*t.m);
    a.RestartDialogHook = [](service::TRestartForm& f) { return f.OKButton->isEnabled(); };
    a.ClearAndRestart();
};
const Road kORAndRestart = [](Table& t) {
    service::TerminalDeviceActions a(*t.m);
    a.DownloadOR(true, t.root.filePath("LIST.TXT"));
};
const Road kINCEIN = [](Table& t) {
    service::TerminalDeviceActions a(*t.m);
    a.PerformINCEIN();
};
const Road kRSUH = [](Table& t) {
    service::TerminalDeviceActions a(*t.m);
    a.PerformRSUH0000();
};
const Road kTransducer = [](Table& t) {
    HexArray image(256);
    for (int i = 0; i < 256; ++i)
        image.WriteByte(i, uint8_t(i));
    coeff::CoefficientLink link(*t.m);
    link.Program(image, false, nullptr);
};
const Road kCommandTest = [](Table& t) {
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    w->RunTests();
    delete w.data();
    (void)t;
};
const Road kClearEeprom = [](Table& t) {
    QPointer<TADForm> w = OpenADForm(nullptr);
    w->AdvancedCEItemClick();
    delete w.data();
    (void)t;
};
const Road kMax1231 = [](Table& t) {
    QPointer<TADForm> w = OpenADForm(nullptr);
    QPointer<TMAX1231Form> f = w->AdvancedMAX1231ItemClick();
    f->ButtonApplyClick();
    delete w.data();
    (void)t;
};
const Road kClock = [](Table& t) {
    QPointer<TRTCForm> w = OpenRTCForm(nullptr);
    w->RefreshButtonClick();
    w->Field(1)->setText(w->Field(1)->text() == "59" ? "58" : "59");
    w->TimeUpdateButtonClick();
    delete w.data();
    (void)t;
};
const Road kProgrammeWindow = [](Table& t) {
    t.ui.answer = t.person.agree ? std::optional<host::Answer>(host::Answer::Ok) : std::nullopt;
    t.Program();
    // The window's question names the readings once, in one sentence.
    for (const QString& m : t.ui.messages) {
        if (m.contains("ERASE")) {
            EXPECT_TRUE(m.startsWith("|The QUELD S/N 1234 holds ") && !m.contains("apparently has data")) << m.toStdString();
        }
    }
};
// The programme window asks through its own answers: the gauge may change
// while its first question is open.
struct AskingUi : programrig::Ui {
    std::function<void()> atFirst;
    int asked = 0;
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        if (++asked == 1 && atFirst)
            atFirst();
        return programrig::Ui::Ask(text, caption, b, def);
    }
};
const Road kProgrammeWindowAsked = [](Table& t) {
    AskingUi ui;
    ui.setup = t.ui.setup;
    ui.answer = t.person.agree ? std::optional<host::Answer>(host::Answer::Ok) : std::nullopt;
    ui.atFirst = t.person.whileOpen;
    {
        PortLease lease(*t.m);
        EXPECT_TRUE(lease.Held());
        EXPECT_TRUE(mainroad::FindQUELD(*t.m));
        programming::ModuleProgramLink link(*t.m);
        programming::RunProgram(link, ui);
    }
    t.person.messages << ui.messages;
    for (const host::Answer d : ui.defaults)
        t.person.askDefaults << d;
};
const Road kProgram = [](Table& t) {
    recordingactions::RecordingHooks h;
    h.pause = [](int) {};
    h.programmeWindow = [&t](QWidget*) {
        programming::ModuleProgramLink link(*t.m);
        t.ui.answer = t.person.agree ? std::optional<host::Answer>(host::Answer::Ok) : std::nullopt;
        const programming::ProgramOutcome run = programming::RunProgram(link, t.ui);
        recordingactions::ProgrammeWindowResult r;
        r.modalResult = run.result == programming::ProgramResult::Programmed ? recordingactions::kModalYes
                                                                              : recordingactions::kModalNo;
        return r;
    };
    recordingactions::ButtonProgramClick(*t.m, h);
};

// A flash of a valid 56 KB image. The gauge takes bytes as fast as they
// come and its battery needs no question.
const Road kFlashPrepare = [](Table& t) {
    t.flash->Ms5Value = 3.0;
    t.m->VKTComPort1->Port().SetLineRate(0);
};
// A programmed gauge with saved readings gets no readings question: the
// start comes while the battery question is open.
const Road kFlashLowBattery = [](Table& t) {
    kFlashPrepare(t);
    t.flash->Ms5Value = 2.6;
};
const Road kFlash = [](Table& t) {
    flash::FlashImage image;
    const std::string f = t.root.filePath("code.hex").toStdString();
    flashtest::WriteCodeFile(f, {});
    ASSERT_EQ(image.LoadCodeFile(f), flash::FlashImage::Load::Code);
    flash::ProgressSteps steps;
    flash::FlashChain chain(*t.m, steps);
    chain.Timing.beforePageTicks = 3;
    chain.Timing.beforeCheckTicks = 2;
    if (chain.Start(image, {}) == flash::FlashChain::Result::Running) {
        EXPECT_TRUE(testsupport::WaitFor([&] { return !chain.Running(); }, 400000));
    }
    if (t.person.agree && chain.Outcome() != flash::FlashChain::Result::Succeeded)
        t.person.messages << "flash: " + chain.FailedStep() + " " + chain.RefusalText();
};
// The upload to a QUELD JH running valid 32 KB code, staged as a flash
// leaves it before its copy.
const Road kUploadPrepare = [](Table& t) {
    t.flash->SetLayout(gaugesim::CodeLayout::Code32);
    t.m->VKTComPort1->Port().SetLineRate(0);
    XModemArray im(0x10000);
    flashtest::FillImage(im, {.large = false, .osMajor = 7});
    const std::vector<uint8_t> running(im.Buffer.begin(), im.Buffer.begin() + 0x8000);
    t.flash->SetRunningCode32(running);
    for (size_t i = 0; i < running.size(); ++i)
        t.flash->Eeprom[i] = static_cast<uint8_t>(~running[i]);
};
const Road kUpload = [](Table& t) {
    HexArray rtc(256);
    for (int i = 0; i < 128; ++i)
        rtc.WriteByte(i, static_cast<uint8_t>(0x30 + i));
    rtc.HasData = true;
    flash::UploadChain c(*t.m);
    c.BeforeFileTicks = 3;
    if (c.Start(rtc) == flash::UploadChain::Result::Running) {
        EXPECT_TRUE(testsupport::WaitFor([&] { return !c.Running(); }, 120000));
    }
    if (t.person.agree && c.Outcome() != flash::UploadChain::Result::Succeeded)
        t.person.messages << "upload: " + c.Message();
};

struct Row {
    const char* road;
    Road run;
    State state;
    bool yesChanges;  // Yes (where asked) makes the change
    const char* yesSays;  // what the person was told before that change
    Road prepare = nullptr;  // the gauge the road is for, before the state
};

}  // namespace

TEST(GaugeGate, EveryRoadInEveryStateThatApplies)
{
    using S = State;
    const Row rows[] = {
        // /CR in a batch run: only over exactly what this run saved.
        {"/CR", kCommandLineClear, S::RecordedSinceSave, false, nullptr},
        {"/CR", kCommandLineClear, S::SaveCancelled, false, nullptr},
        {"/CR", kCommandLineClear, S::SaveFailed, false, nullptr},
        {"/CR", kCommandLineClear, S::RevDWithReadings, false, nullptr},
        // Clear and Restart: only over the saved download's readings.
        {"Clear and Restart", kTerminalClear, S::RecordedSinceSave, false, nullptr},
        {"Clear and Restart", kTerminalClear, S::SaveCancelled, false, nullptr},
        {"Clear and Restart", kTerminalClear, S::SaveFailed, false, nullptr},
        {"Clear and Restart", kTerminalClear, S::RevDWithReadings, false, nullptr},
        // Perform IN/CE/IN: asks for the readings; Yes erases them.
        {"IN/CE/IN", kINCEIN, S::RecordedSinceSave, true, nullptr},
        {"IN/CE/IN", kINCEIN, S::SaveCancelled, true, nullptr},
        {"IN/CE/IN", kINCEIN, S::SaveFailed, true, nullptr},
        {"IN/CE/IN", kINCEIN, S::RevDWithReadings, true, nullptr},
        // (the start came at the general question: the road reads
        // afterwards and names the recording's readings in its own)
        {"IN/CE/IN", kINCEIN, S::StartWhileAsked, true, "holds 41 readings"},
        // Perform RS/UH0000: says that the gauge records.
        {"RS/UH0000", kRSUH, S::Recording, true, "S/N 1234 is recording"},
        {"RS/UH0000", kRSUH, S::StartWhileAsked, true, "S/N 1234 is recording"},
        // Program Transducer.
        {"Transducer", kTransducer, S::StartWhileAsked, false, nullptr},
        {"Transducer", kTransducer, S::Recording, false, nullptr},
        // The command test.
        {"Command test", kCommandTest, S::RecordedSinceSave, true, nullptr},
        {"Command test", kCommandTest, S::SaveCancelled, true, nullptr},
        {"Command test", kCommandTest, S::RevDWithReadings, true, nullptr},
        {"Command test", kCommandTest, S::StartWhileAsked, false, nullptr},
        {"Command test", kCommandTest, S::Recording, true, "It is recording"},
        // Clear EEPROM.
        {"Clear EEPROM", kClearEeprom, S::StartWhileAsked, false, nullptr},
        {"Clear EEPROM", kClearEeprom, S::Recording, true, "S/N 1234 is recording"},
        // Register writes under a recording.
        {"Clock", kClock, S::Recording, true, "S/N 1234 is recording"},
        {"MAX1231 Apply", kMax1231, S::Recording, true, "S/N 1234 is recording"},
        // Program and the programme window.
        {"Program", kProgram, S::SaveCancelled, true, nullptr},
        {"Program", kProgram, S::SaveFailed, true, nullptr},
        {"Program", kProgram, S::RevDWithReadings, true, nullptr},
        {"Programme window", kProgrammeWindow, S::RecordedSinceSave, true, nullptr},
        {"Programme window", kProgrammeWindow, S::SaveCancelled, true, nullptr},
        {"Programme window", kProgrammeWindow, S::RevDWithReadings, true, nullptr},
        // (readings that came while it asked stop it: OK was for fewer)
        {"Programme window", kProgrammeWindowAsked, S::RecordedWhileAsked, false, nullptr},
        // Flash programming: asks for the readings; OK erases them.
        {"Flash", kFlash, S::RecordedSinceSave, true, "holds 45 readings", kFlashPrepare},
        {"Flash", kFlash, S::SaveCancelled, true, "holds 40 readings", kFlashPrepare},
        {"Flash", kFlash, S::SaveFailed, true, "holds 40 readings", kFlashPrepare},
        {"Flash", kFlash, S::RevDWithReadings, true, "holds 40 readings", kFlashPrepare},
        {"Flash", kFlash, S::StartWhileAsked, false, nullptr, kFlashLowBattery},
        {"Flash", kFlash, S::Recording, false, nullptr, kFlashPrepare},
        // The upload to the gauge's memory (a rev D gauge's board takes
        // other memory commands: refused before anything is sent).
        {"Upload", kUpload, S::RecordedSinceSave, true, "holds 45 readings", kUploadPrepare},
        {"Upload", kUpload, S::SaveCancelled, true, "holds 40 readings", kUploadPrepare},
        {"Upload", kUpload, S::SaveFailed, true, "holds 40 readings", kUploadPrepare},
        {"Upload", kUpload, S::StartWhileAsked, false, nullptr, kUploadPrepare},
        {"Upload", kUpload, S::Recording, false, nullptr, kUploadPrepare},
    };
    for (const Row& row : rows) {
        for (const bool agree : {false, true}) {
            SCOPED_TRACE(std::string(row.road) + ", " + Name(row.state) + (agree ? ", Yes" : ", default"));
            Table t;
            if (row.prepare)
                row.prepare(t);
            Arrange(t, row.state);
            if (HasFatalFailure())
                return;
            t.person.agree = agree;
            t.sim.ClearTranscript();
            const Snapshot before(t);
            // A start reached while the question is open changes the gauge
            // itself: the road must leave it as the start left it.
            std::optional<Snapshot> started;
            if (t.person.whileOpen) {
                const std::function<void()> start = t.person.whileOpen;
                t.person.whileOpen = [start, &started, &t] {
                    start();
                    started.emplace(t);
                };
            }
            row.run(t);
            if (row.state == S::StartWhileAsked || row.state == S::RecordedWhileAsked) {
                EXPECT_TRUE(started.has_value()) << "the road asked nothing, so the start never came";
            }
            const Snapshot& reference = started ? *started : before;
            const QStringList changing = ChangingCommands(t);
            if (!agree || !row.yesChanges) {
                EXPECT_TRUE(changing.isEmpty()) << changing.join(' ').toStdString() << "\n"
                                                << t.person.messages.join('\n').toStdString();
                EXPECT_TRUE(Snapshot(t) == reference) << t.Commands().join(' ').toStdString();
                EXPECT_EQ(t.m->VKTComPort1->RefusedErases(), 0) << "no road reached the port without its pass";
            } else {
                // Let through (a gauge may still refuse a command itself).
                EXPECT_FALSE(changing.isEmpty()) << t.person.messages.join('\n').toStdString();
                if (row.yesSays) {
                    EXPECT_TRUE(t.person.Shown(row.yesSays)) << t.person.messages.join('\n').toStdString();
                }
            }
            // Every question a person gets defaults to No or Cancel.
            for (const host::Answer d : t.person.askDefaults)
                EXPECT_TRUE(d == host::Answer::No || d == host::Answer::Cancel);
            EXPECT_FALSE(t.m->VKTComPort1->GateOpen());
            EXPECT_FALSE(t.m->DeviceJob.Busy());
        }
    }
}

// /CR over exactly the readings this run saved clears the gauge and ends
// what was known of them (a rev D gauge's new recording of as many
// readings does not count as saved); over more it leaves the gauge, says
// why on standard error's channel and fails the run.
TEST(GaugeGate, CommandLineClearOnlyOverTheSavedReadings)
{
    for (const int held : {40, 41}) {
        SCOPED_TRACE(held);
        Table t;
        Stopped(t, 40, false);
        t.Saved(40);
        ASSERT_TRUE(t.dev->MakeRecording(held));
        host::SetBatchMode(true);
        AppCommandLineActions a;
        a.ClearAndRestart();
        host::SetBatchMode(false);
        t.m->ReleasePort();
        EXPECT_EQ(a.Failed(), held != 40);
        EXPECT_EQ(t.sim.State().erases, held == 40 ? 1 : 0);
        EXPECT_EQ(t.m->Readings.Covers("1234", 40), held != 40);
        if (held != 40) {
            EXPECT_TRUE(t.person.Shown("now holds 41 readings; 40 were saved")) << t.person.messages.join('\n').toStdString();
        }
    }
}

// OR and Restart clears only what its listing holds: readings recorded
// between the listing and the clear keep the gauge as it is.
TEST(GaugeGate, ORAndRestartOnlyOverTheListedReadings)
{
    for (const bool grows : {false, true}) {
        SCOPED_TRACE(grows ? "recorded after the listing" : "as listed");
        Table t;
        Stopped(t, 40, true);
        bool listed = false, grown = false;
        t.sim.AddInputFilter([&](QByteArray& bytes) {
            if (bytes.contains("OR"))
                listed = true;
            else if (grows && listed && !grown && bytes.contains("NR")) {
                grown = true;
                EXPECT_TRUE(t.dev->MakeRecording(70));
            }
            return false;
        });
        service::TerminalDeviceActions a(*t.m);
        t.sim.ClearTranscript();
        const bool cleared = a.DownloadOR(true, t.root.filePath("LIST.TXT"));
        EXPECT_EQ(cleared, !grows) << a.LastMessage.toStdString();
        EXPECT_EQ(grown, grows);
        EXPECT_EQ(t.sim.State().erases, grows ? 0 : 1);
        EXPECT_EQ(t.Commands().contains("RS"), !grows) << t.Commands().join(' ').toStdString();
        if (grows) {
            EXPECT_EQ(t.dev->ReadingCount(), 70);
            EXPECT_TRUE(a.LastMessage.contains("now holds 70 readings; 40 were saved")) << a.LastMessage.toStdString();
        }
        EXPECT_FALSE(t.m->VKTComPort1->GateOpen());
    }
}

// Clear EEPROM lists the log again (LN) only over a clear the gauge
// confirmed: a CE answered ERROR (the retry too) or not at all sends
// nothing after it and says so; a CE whose retry is answered OK lists.
TEST(GaugeGate, ClearEepromListsOnlyAfterAConfirmedClear)
{
    struct Case {
        const char* name;
        gaugesim::FaultKind kind;
        int count;
        bool confirmed;
    };
    const Case cases[] = {
        {"CE answered ERROR twice", gaugesim::FaultKind::Error, 2, false},
        {"CE not answered", gaugesim::FaultKind::Silence, 2, false},
        {"CE answered ERROR, its retry OK", gaugesim::FaultKind::Error, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        Stopped(t, 40, false);
        t.Saved(40);
        t.m->VKTComPort1->SetStatusGood(false);
        t.person.agree = true;
        t.sim.AddFault("CE", c.kind, c.count);
        t.sim.ClearTranscript();
        kClearEeprom(t);
        const QStringList sent = t.Commands();
        const qsizetype ce = sent.lastIndexOf("CE");
        ASSERT_GE(ce, 0) << sent.join(' ').toStdString();
        EXPECT_EQ(sent.mid(ce + 1).contains("LN"), c.confirmed) << sent.join(' ').toStdString();
        if (!c.confirmed) {
            // Nothing after it but the sleep before the message.
            EXPECT_EQ(sent.mid(ce + 1), QStringList{"PD"}) << sent.join(' ').toStdString();
            EXPECT_TRUE(t.person.Shown("The QUELD did not confirm the clear (CE).")) << t.person.messages.join('\n').toStdString();
        }
        EXPECT_FALSE(t.m->VKTComPort1->GateOpen());
        EXPECT_FALSE(t.m->DeviceJob.Busy());
    }
}
