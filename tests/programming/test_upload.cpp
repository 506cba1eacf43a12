// The upload of the RTC memory against the simulated gauge: the bytes land
// in XRAM 0x1000-0x107F; nothing is copied or started unless the staged
// code is the code the gauge runs; a 56 KB board is refused; a refused
// page, any step that does not answer OK and a recording gauge stop it
// before anything further goes out; the dialog's choices.
#include "devicelink/test_mainroad_rig.h"
#include "flash_test_images.h"

#include "devicelink/Settings.h"
#include "programming/ProgressSteps.h"
#include "programming/Progresslist.h"
#include "programming/Upload.h"
#include "programming/UploadChain.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeState.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QPushButton>
#include <QRadioButton>

#include <optional>

using flash::UploadChain;

namespace {

struct UploadRig : roadrig::Rig {
    gaugesim::GaugeFlash* gauge = nullptr;
    HexArray rtc{256};
    int leasesBefore = 0;
    std::vector<uint8_t> running;  // the 32 KB code the gauge runs
    // A QUELD JH running valid 32 KB code, staged as a flash leaves it
    // before its copy (inverted in the EEPROM).
    UploadRig()
    {
        gauge = gaugesim::InstallGaugeFlash(sim);
        gauge->SetLayout(gaugesim::CodeLayout::Code32);
        // The gauge here takes bytes as fast as they come: a line without a
        // rate of its own (the paced line has its own tests).
        m->VKTComPort1->Port().SetLineRate(0);
        XModemArray im(0x10000);
        flashtest::FillImage(im, {.large = false, .osMajor = 7});
        running.assign(im.Buffer.begin(), im.Buffer.begin() + 0x8000);
        gauge->SetRunningCode32(running);
        for (size_t i = 0; i < running.size(); ++i)
            gauge->Eeprom[i] = static_cast<uint8_t>(~running[i]);
        dev->Model().recording = false;
        dev->Model().programmed = false;  // at rest: no start pending
        dev->Model().needsDownload = false;
        for (int i = 0; i < 128; ++i)
            rtc.WriteByte(i, static_cast<uint8_t>(0x30 + i));
        rtc.WriteByte(200, 0xAB);  // beyond the 128 bytes: never sent
        rtc.HasData = true;
        leasesBefore = m->LeaseObjects();
    }
    UploadChain::Result Run(UploadChain& c)
    {
        c.BeforeFileTicks = 3;
        if (c.Start(rtc) == UploadChain::Result::Running) {
            EXPECT_TRUE(testsupport::WaitFor([&] { return !c.Running(); }, 120000));
        }
        return c.Outcome();
    }
    int Count(const QString& start) const
    {
        int n = 0;
        for (const QString& c : Commands())
            if (c.startsWith(start))
                ++n;
        return n;
    }
};

}  // namespace

// The copy and the start take the gauge longer than a command's own wait
// (the copy's OK comes 2 s after it, the start's answer 3 s; the command
// time-out is set to 1 s): each has the longer wait its step needs, so the
// gauge gets no escape or search while it works, and the chain goes on to
// its end with the code copied and started.
TEST(UploadChain, WaitsFollowTheCommandTimeOut)
{
    UploadRig r;
    const int savedTicks = settings::Current().CommandSpeedTicks;
    settings::Current().CommandSpeedTicks = 18;  // 18 x 56 ms
    // Every write of the slow steps' replies (echo, lines, terminator)
    // comes a second after the one before; the rest at once again.
    QObject::connect(&r.sim, &gaugesim::GaugeSim::CommandReceived, &r.sim, [&](const QByteArray& line) {
        const bool slow = line.startsWith("DP24") || line.startsWith("XC806E");
        r.sim.SetReplyDelay(slow ? 1000 : 0);
        if (slow)
            QTimer::singleShot(0, &r.sim, [&] { r.sim.AfterOutput([&] { r.sim.SetReplyDelay(0); }); });
    });
    UploadChain c(*r.m);
    const UploadChain::Result res = r.Run(c);
    settings::Current().CommandSpeedTicks = savedTicks;
    ASSERT_EQ(res, UploadChain::Result::Succeeded) << c.Message().toStdString() << "\n"
                                                   << r.sim.TranscriptText().toStdString();
    EXPECT_TRUE(c.Message().contains("NEW CODE ACTIVE")) << c.Message().toStdString();
    // What the gauge got from the copy on: the copy, the compare, the
    // start and XXR, each once, and no escape or wake byte among them.
    const QByteArray got = r.sim.ReceivedBytes();
    const qsizetype copy = got.indexOf("DP24:0000-7FFF/8000\n");
    ASSERT_GE(copy, 0);
    // (up to the sleep at the chain's end, whose search is no part of it)
    const qsizetype sleep = got.lastIndexOf(char(0x06), got.lastIndexOf("PD\n"));
    const QByteArray after = got.mid(copy, sleep > copy ? sleep - copy : -1);
    EXPECT_EQ(after.count(char(0x1B)), 0) << "an escape went out while the gauge worked";
    EXPECT_EQ(after.count(char(0x06)), 0) << "a search went out while the gauge worked";
    EXPECT_LT(after.indexOf("CM24:0000-7FFF/8000\n"), after.indexOf("XC806E\n"));
    EXPECT_LT(after.indexOf("XC806E\n"), after.indexOf("XXR\n"));
    EXPECT_EQ(r.Count("DP24"), 1);
    EXPECT_EQ(r.Count("XC806E"), 1);
    // The gauge runs the code it ran, and the clock image is in its XRAM.
    EXPECT_FALSE(r.gauge->Dead());
    EXPECT_TRUE(std::equal(r.running.begin(), r.running.end(), r.gauge->Code44.begin()));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(r.gauge->Xram[size_t(0x1000 + i)], uint8_t(0x30 + i)) << i;
    EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
}

TEST(UploadChain, RtcImageLandsInXram)
{
    UploadRig r;
    UploadChain c(*r.m);
    ASSERT_EQ(r.Run(c), UploadChain::Result::Succeeded) << c.Message().toStdString();
    EXPECT_TRUE(c.Message().startsWith("Upload Done (NEW CODE ACTIVE")) << c.Message().toStdString();
    // The gauge runs the code it ran, byte for byte.
    EXPECT_FALSE(r.gauge->Dead());
    EXPECT_TRUE(r.gauge->CodeValid());
    EXPECT_TRUE(std::equal(r.running.begin(), r.running.end(), r.gauge->Code44.begin()));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(r.gauge->Xram[size_t(0x1000 + i)], uint8_t(0x30 + i)) << i;
    EXPECT_EQ(r.gauge->Xram[0x1000 + 200], 0xFF);  // only 0x0000-0x007F went (into an erased window)
    const std::string hex = testsupport::ReadFileBytes(r.m->WorkingFile("RTC.HEX").toStdString());
    EXPECT_NE(hex.find(":00000001FF"), std::string::npos);
    EXPECT_EQ(hex.find(":20008000"), std::string::npos);
    for (const char* cmd : {"RS", "DH88:-/1000", "DP24:0000-7FFF/8000", "XC806E", "XXR"})
        EXPECT_EQ(r.Count(cmd), cmd == std::string("RS") ? r.Count("RS") : 1) << cmd;
    // The compare before the copy and the one after it.
    EXPECT_EQ(r.Count("CM24:0000-7FFF/8000"), 2);
    const QStringList sent = r.Commands();
    EXPECT_LT(sent.indexOf("CM24:0000-7FFF/8000"), sent.indexOf("DP24:0000-7FFF/8000"));
    EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
    EXPECT_FALSE(r.m->DeviceJob.Busy());
    // The module's own handler is back: a download converts.
    ASSERT_TRUE(r.dev->MakeRecording(30));
    r.prompts.saveAs = r.docs + "after.VN2";
    ASSERT_TRUE(r.Download());
    ASSERT_NE(r.data.DataFile(), nullptr);
    EXPECT_EQ(r.data.DataFile()->RecordCount, 30);
}

// A flashing's step list still on the screen (its chain not running) stops
// its blink and reads "&Close" once the upload has ended.
TEST(UploadChain, ItsEndStopsTheStepListsBlink)
{
    UploadRig r;
    struct Idle : ProgressListHost {
        bool ChainRunning() const override { return false; }
        void CancelChain() override {}
        void CloseFlashWindow() override {}
    } host;
    flash::ProgressSteps steps;
    steps.SetBlinking(true);
    auto* list = new TProgressListForm(nullptr, steps, host);
    ProgressListForm = list;
    ASSERT_TRUE(list->ProgressTimer->isActive());
    ASSERT_EQ(list->ProgressListButton->text(), "&Cancel");
    UploadChain c(*r.m);
    EXPECT_EQ(r.Run(c), UploadChain::Result::Succeeded) << c.Message().toStdString();
    EXPECT_FALSE(list->ProgressTimer->isActive());
    EXPECT_FALSE(steps.Blinking());
    EXPECT_EQ(list->ProgressListButton->text(), "&Close");
    delete list;
    EXPECT_EQ(ProgressListForm, nullptr);
}

TEST(UploadChain, FailuresStopTheChain)
{
    struct Case {
        const char* name;
        std::function<void(UploadRig&)> prepare;
        std::vector<const char*> notSent;
    };
    const Case cases[] = {
        // Only the compare of the staged code, which changes nothing, goes
        // before the clock image.
        {"DH ERROR", [](UploadRig& r) { r.gauge->Faults.errorOnPage = 0; }, {"DP", "XC"}},
        {"CM mismatch", [](UploadRig& r) { r.sim.AddFault("CM24", gaugesim::FaultKind::Error, 2); }, {"XC"}},
        {"recording gauge", [](UploadRig& r) { r.dev->Model().recording = true; }, {"RS", "DH", "DP", "CM", "XC"}},
        {"readings not downloaded", [](UploadRig& r) { r.dev->Model().needsDownload = true; }, {"RS", "DH", "DP", "XC"}},
        {"no loaded data", [](UploadRig& r) { r.rtc.HasData = false; }, {"RS", "DH"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UploadRig r;
        k.prepare(r);
        UploadChain c(*r.m);
        const UploadChain::Result res = r.Run(c);
        EXPECT_NE(res, UploadChain::Result::Succeeded);
        EXPECT_FALSE(c.Message().isEmpty() && res == UploadChain::Result::Failed);
        for (const char* cmd : k.notSent)
            EXPECT_EQ(r.Count(cmd), 0) << cmd;
        EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
}

// Nothing is copied or started that was not verified: with the staging
// erased (as a flash's re-initialisation leaves it) the upload is refused
// before anything goes out and the code space keeps its code byte for byte; a
// 56 KB board is refused before anything is sent; every later step that
// does not answer OK stops the chain and is named.
TEST(UploadChain, NothingRunsThatWasNotVerified)
{
    struct Case {
        const char* name;
        std::function<void(UploadRig&)> prepare;
        UploadChain::Result result;
        const char* says;
        std::vector<const char*> notSent;
    };
    const Case cases[] = {
        {"JH, staging erased",
         [](UploadRig& r) { std::fill(r.gauge->Eeprom.begin(), r.gauge->Eeprom.end(), uint8_t(0xFF)); },
         UploadChain::Result::Refused, "staged code is not the code it runs", {"RS", "DH", "DP", "XC", "XXR"}},
        {"JH, staging holds other code",
         [](UploadRig& r) { r.gauge->Eeprom[0x2345] ^= 0x10; },
         UploadChain::Result::Refused, "staged code is not the code it runs", {"RS", "DH", "DP", "XC", "XXR"}},
        {"56 KB board (JC)",
         [](UploadRig& r) { r.gauge->SetLayout(gaugesim::CodeLayout::Code56); },
         UploadChain::Result::Refused, "QUELD JH (32 KB code)", {"RS", "DH", "DP", "CM", "XC"}},
        {"DP24 answers ERROR",
         [](UploadRig& r) { r.sim.AddFault("DP24", gaugesim::FaultKind::Error, 5); },
         UploadChain::Result::Failed, "at the copy (DP24)", {"XC", "XXR"}},
        {"the compare after the copy answers ERROR",
         [](UploadRig& r) {
             QObject::connect(&r.sim, &gaugesim::GaugeSim::CommandReceived, &r.sim, [&r](const QByteArray& line) {
                 if (line.startsWith("DP24"))
                     r.sim.AddFault("CM24", gaugesim::FaultKind::Error, 5);
             });
         },
         UploadChain::Result::Failed, "at the compare (CM24)", {"XC", "XXR"}},
        {"the compare is not answered",
         [](UploadRig& r) { r.sim.AddFault("CM24", gaugesim::FaultKind::Silence, 5); },
         UploadChain::Result::Refused, "answered nothing", {"RS", "DH", "DP", "XC"}},
        {"XC806E answers ERROR", [](UploadRig& r) { r.sim.AddFault("XC806E", gaugesim::FaultKind::Error, 5); },
         UploadChain::Result::Failed, "at the start (XC806E)", {"XXR"}},
        {"XXR answers ERROR", [](UploadRig& r) { r.sim.AddFault("XXR", gaugesim::FaultKind::Error, 5); },
         UploadChain::Result::Failed, "at XXR", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UploadRig r;
        r.sim.SetEcho(qEnvironmentVariableIsSet("FLASH_ECHO"));
        k.prepare(r);
        const std::vector<uint8_t> code44 = r.gauge->Code44, code = r.gauge->Code, flash32 = r.gauge->Flash32;
        UploadChain c(*r.m);
        EXPECT_EQ(r.Run(c), k.result) << c.Message().toStdString();
        EXPECT_TRUE(c.Message().contains(k.says)) << c.Message().toStdString() << "\n" << r.Commands().join(' ').toStdString();
        EXPECT_FALSE(c.Message().contains("Upload Done"));
        EXPECT_TRUE(r.prompts.Shown(k.says));
        for (const char* cmd : k.notSent)
            EXPECT_EQ(r.Count(cmd), 0) << cmd;
        EXPECT_FALSE(r.gauge->Dead());
        EXPECT_TRUE(r.gauge->Code == code);
        if (r.Count("DP24") == 0) {
            EXPECT_TRUE(r.gauge->Code44 == code44);
            EXPECT_TRUE(r.gauge->Flash32 == flash32);
        }
        if (r.Count("DH") > 0) {
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ(r.gauge->Xram[size_t(0x1000 + i)], uint8_t(0x30 + i)) << i;
        }
        EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
}

// A status that was not read is no idle gauge: the upload sends nothing
// that changes it (no RS, no DH, no copy or execute) and says why.
TEST(UploadChain, UnreadStatusSendsNothing)
{
    struct Case {
        const char* name;
        const char* reg;
        gaugesim::FaultKind fault;
        bool recording, readings;
        const char* says;
    };
    using gaugesim::FaultKind;
    const Case cases[] = {
        {"recording, UI26 ERROR", "UI26", FaultKind::Error, true, false,
         "The QUELD's status could not be read (UI26 answered ERROR)"},
        {"recording, UI26 silence", "UI26", FaultKind::Silence, true, false,
         "The QUELD's status could not be read (UI26 got no answer)"},
        {"readings, UI25 ERROR", "UI25", FaultKind::Error, false, true,
         "The QUELD's status could not be read (UI25 answered ERROR)"},
        {"readings, UI25 silence", "UI25", FaultKind::Silence, false, true,
         "The QUELD's status could not be read (UI25 got no answer)"},
        // The status page is not what the upload reads: the recording is
        // still seen.
        {"recording, QS ERROR", "QS", FaultKind::Error, true, false, "The QUELD is recording"},
        {"recording, QS silence", "QS", FaultKind::Silence, true, false, "The QUELD is recording"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UploadRig r;
        r.dev->Model().recording = k.recording;
        r.dev->Model().needsDownload = k.readings;
        r.prompts.askAnswer = host::Answer::Yes;  // a question would be answered "upload anyway"
        r.sim.AddFault(k.reg, k.fault, 2);
        const std::vector<uint8_t> xram(r.gauge->Xram.begin(), r.gauge->Xram.end());
        UploadChain c(*r.m);
        EXPECT_EQ(r.Run(c), UploadChain::Result::Refused);
        EXPECT_TRUE(c.Message().contains(k.says)) << c.Message().toStdString();
        EXPECT_TRUE(r.prompts.Shown(k.says));
        for (const char* cmd : {"RS", "DH", "DP", "CM", "XC"})
            EXPECT_EQ(r.Count(cmd), 0) << cmd;
        EXPECT_EQ(r.dev->Model().recording, k.recording);
        EXPECT_TRUE(std::equal(xram.begin(), xram.end(), r.gauge->Xram.begin()));
        EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
}

TEST(TUploadForm, ChoicesAndCloseDuringTheTransfer)
{
    UploadRig r;
    auto* form = new TUploadForm(nullptr, *r.m, nullptr, nullptr, nullptr, nullptr, &r.rtc);
    QPointer<TUploadForm> guard(form);
    EXPECT_FALSE(form->OKButton->isEnabled());
    form->CheckBoxXRAM->setChecked(true);
    EXPECT_TRUE(form->OKButton->isEnabled());
    form->OKButtonClick();  // XRAM alone: says so, sends nothing
    EXPECT_TRUE(r.prompts.Shown("Only"));
    EXPECT_EQ(r.Count("DH"), 0);
    form->CheckBoxXRAM->setChecked(false);
    form->CheckBoxRTC->setChecked(true);
    form->RadioCompare->setChecked(true);
    form->OKButtonClick();
    EXPECT_EQ(r.Count("DH"), 0);
    // Upload Only: close the dialog while the file goes out.
    form->RadioUploadOnly->setChecked(true);
    form->Chain().BeforeFileTicks = 3;
    bool closed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!closed && guard && guard->Chain().Running()) {
            closed = true;
            guard->close();
        }
    });
    poll.start(1);
    form->OKButtonClick();
    EXPECT_TRUE(closed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    delete guard.data();
    poll.stop();
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == r.leasesBefore; }, 30000));
    EXPECT_FALSE(r.m->DeviceJob.Busy());
}

namespace {

// Prompts that let a test act while a question is open (the gauge's clock
// moves on while the person reads it).
struct OpenQuestionPrompts : roadrig::Prompts {
    std::function<void(const QString& caption)> onAsk;
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        if (onAsk)
            onAsk(caption);
        return roadrig::Prompts::Ask(text, caption, b, def);
    }
};

// A programmed gauge whose start lies an hour ahead.
void ProgramStart(UploadRig& r)
{
    gaugesim::GaugeState& st = r.sim.State();
    st.model.programmed = true;
    st.model.recording = false;
    st.startSeconds = st.NowSeconds() + 3600;
}

// Every command the gauge got only reads it (search, status, the compare
// of the staged code): nothing that changes it.
bool OnlyReads(const QStringList& sent, QString* other)
{
    for (const QString& c : sent) {
        // Reads, and the sleep that ends every road (it changes nothing).
        const bool read = c == "VR" || c == "SS" || c == "QS" || c == "ME" || c == "NR" || c.startsWith("UI2")
                          || c == "CM24:0000-7FFF/8000" || c == "PD";
        if (!read) {
            *other = c;
            return false;
        }
    }
    return true;
}

}  // namespace

// A refused upload has sent nothing that changes the gauge: a staged code
// that is not the running code, a programmed start or waiting readings
// the person keeps (the questions' default) leave the programme pending,
// XRAM and the code byte for byte as they were. After Yes to the
// programme's question RS cancels it and the upload goes through.
TEST(UploadChain, RefusedUploadChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void(UploadRig&)> prepare;
        std::optional<host::Answer> answer;  // none: every question takes its default
        UploadChain::Result result;
        const char* says;  // shown (a message or the question)
    };
    const Case cases[] = {
        {"staging erased, programmed",
         [](UploadRig& r) {
             ProgramStart(r);
             std::fill(r.gauge->Eeprom.begin(), r.gauge->Eeprom.end(), uint8_t(0xFF));
         },
         host::Answer::Yes, UploadChain::Result::Refused, "staged code is not the code it runs (CM24:0000-7FFF/8000 answered ERROR)"},
        {"staged compare not answered, programmed",
         [](UploadRig& r) {
             ProgramStart(r);
             r.sim.AddFault("CM24", gaugesim::FaultKind::Silence, 5);
             settings::Current().CommandSpeedTicks = 5;  // bounds the lost reply only
         },
         host::Answer::Yes, UploadChain::Result::Refused, "answered nothing"},
        {"programmed, the question's default", [](UploadRig& r) { ProgramStart(r); }, std::nullopt,
         UploadChain::Result::Refused, "QUELD Programmed|The QUELD is programmed"},
        {"programmed and readings waiting, the default",
         [](UploadRig& r) {
             ProgramStart(r);
             r.dev->Model().needsDownload = true;
         },
         std::nullopt, UploadChain::Result::Refused, "Readings Not Downloaded|"},
        {"programmed, Yes", [](UploadRig& r) { ProgramStart(r); }, host::Answer::Yes, UploadChain::Result::Succeeded,
         "QUELD Programmed|The QUELD is programmed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UploadRig r;
        k.prepare(r);
        r.prompts.askAnswer = k.answer;
        const std::vector<uint8_t> xram(r.gauge->Xram.begin(), r.gauge->Xram.end());
        const std::vector<uint8_t> code44 = r.gauge->Code44, flash32 = r.gauge->Flash32, eeprom = r.gauge->Eeprom;
        UploadChain c(*r.m);
        EXPECT_EQ(r.Run(c), k.result) << c.Message().toStdString();
        EXPECT_TRUE(r.prompts.Shown(k.says)) << r.prompts.messages.join("\n").toStdString();
        const QStringList sent = r.Commands();
        if (k.result == UploadChain::Result::Refused) {
            QString other;
            EXPECT_TRUE(OnlyReads(sent, &other)) << other.toStdString() << " in " << sent.join(' ').toStdString();
            EXPECT_TRUE(r.sim.State().model.programmed);
            EXPECT_GE(r.sim.State().startSeconds, 0);
            EXPECT_EQ(r.sim.State().resets, 0);
            EXPECT_TRUE(std::equal(xram.begin(), xram.end(), r.gauge->Xram.begin()));
            EXPECT_TRUE(r.gauge->Eeprom == eeprom);
            EXPECT_FALSE(r.gauge->Executed());
        } else {
            // The programme was cancelled only after the staged code was
            // found equal, and only then did the clock image go out.
            EXPECT_FALSE(r.sim.State().model.programmed);
            EXPECT_EQ(r.sim.State().startSeconds, -1);
            EXPECT_EQ(r.Count("RS"), 1);
            EXPECT_LT(sent.indexOf("CM24:0000-7FFF/8000"), sent.indexOf("RS"));
            EXPECT_LT(sent.indexOf("RS"), sent.indexOf("DH88:-/1000"));
            for (int i = 0; i < 128; ++i)
                ASSERT_EQ(r.gauge->Xram[size_t(0x1000 + i)], uint8_t(0x30 + i)) << i;
        }
        EXPECT_TRUE(r.gauge->Code44 == code44);
        EXPECT_TRUE(r.gauge->Flash32 == flash32);
        EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
}

// The status is read again after the questions, right before RS: a start
// the gauge reaches while a question is open stops the upload before
// anything changes it, and its recording goes on.
TEST(UploadChain, StartReachedDuringAQuestionStopsTheUpload)
{
    struct Case {
        const char* name;
        bool readings;    // readings wait (their question is asked)
        bool programmed;  // the programme's question is asked
        const char* during;  // the question open when the start is reached
    };
    const Case cases[] = {
        {"during the readings' question", true, true, "Readings Not Downloaded"},
        {"during the programme's question", false, true, "QUELD Programmed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UploadRig r;
        OpenQuestionPrompts prompts;
        host::SetPrompts(&prompts);
        prompts.askAnswer = host::Answer::Yes;
        ProgramStart(r);
        r.dev->Model().needsDownload = k.readings;
        prompts.onAsk = [&](const QString& caption) {
            if (caption == k.during)
                r.sim.AdvanceClock(3700);  // the start is reached before the answer
        };
        UploadChain c(*r.m);
        EXPECT_EQ(r.Run(c), UploadChain::Result::Refused) << c.Message().toStdString();
        EXPECT_TRUE(prompts.Shown(k.during));
        EXPECT_TRUE(prompts.Shown("The QUELD has started recording.  Nothing was sent to it.  Nothing was uploaded."))
            << prompts.messages.join("\n").toStdString();
        QString other;
        EXPECT_TRUE(OnlyReads(r.Commands(), &other)) << other.toStdString();
        EXPECT_TRUE(r.sim.State().model.recording);
        EXPECT_EQ(r.sim.State().resets, 0);
        EXPECT_FALSE(r.gauge->Executed());
        EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
        host::SetPrompts(&r.prompts);
    }
}

// Closing the window while a step is on the line: the window stays and the
// device job and the lease stay held until the chain has ended; the step
// finishes and nothing of the chain after it is sent. Then the window
// goes.
TEST(TUploadForm, CloseDuringAStepSendsNothingAfterIt)
{
    struct Case {
        const char* step;
        int occurrence;  // which line starting so (the compare runs twice)
        const char* after;  // the message names the step
        std::vector<const char*> notSent;
        int compares;  // "CM24" lines in all
        bool executed;
    };
    const Case cases[] = {
        {"DP24", 1, "after the copy (DP24)", {"XC806E", "XXR"}, 1, false},
        {"CM24", 2, "after the compare (CM24)", {"XC806E", "XXR"}, 2, false},
        {"XC806E", 1, "after the start (XC806E)", {"XXR"}, 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.step);
        UploadRig r;
        auto* form = new TUploadForm(nullptr, *r.m, nullptr, nullptr, nullptr, nullptr, &r.rtc);
        QPointer<TUploadForm> guard(form);
        form->Chain().BeforeFileTicks = 3;
        form->show();
        form->CheckBoxRTC->setChecked(true);
        int seen = 0;
        bool closedWhileHeld = false, stayedOpen = false;
        QObject::connect(&r.sim, &gaugesim::GaugeSim::CommandReceived, &r.sim, [&](const QByteArray& line) {
            if (!line.startsWith(k.step) || ++seen != k.occurrence || !guard)
                return;
            guard->CancelButton->click();
            stayedOpen = guard && guard->isVisible();
            closedWhileHeld = r.m->DeviceJob.Busy() && r.m->LeaseObjects() > r.leasesBefore;
        });
        form->OKButton->click();
        EXPECT_TRUE(testsupport::WaitFor([&] { return !guard || !guard->Chain().Running(); }, 120000))
            << r.Commands().join(' ').toStdString();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(seen, k.occurrence);
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(closedWhileHeld);
        EXPECT_TRUE(guard.isNull()) << "the window closes once the chain has ended";
        delete guard.data();
        EXPECT_TRUE(r.prompts.Shown(QString("The upload was stopped (its window was closed) ") + k.after))
            << r.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(r.prompts.Shown("Upload Done"));
        const QStringList sent = r.Commands();
        for (const char* cmd : k.notSent)
            EXPECT_EQ(r.Count(cmd), 0) << cmd << " in " << sent.join(' ').toStdString();
        EXPECT_EQ(r.Count("CM24"), k.compares);
        EXPECT_EQ(r.Count("DP24"), 1);
        // The gauge: the clock image in XRAM, its code the code it ran.
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(r.gauge->Xram[size_t(0x1000 + i)], uint8_t(0x30 + i)) << i;
        EXPECT_TRUE(std::equal(r.running.begin(), r.running.end(), r.gauge->Code44.begin()));
        EXPECT_EQ(r.gauge->Executed(), k.executed);
        EXPECT_FALSE(r.gauge->Dead());
        EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
}

// A gauge without a download mark (below rev level 3) tells nothing of
// whether its readings were downloaded: all it holds wait unless this
// program saved them from that gauge. The question names the serial and
// the count; its default keeps every reading and sends nothing that
// changes the gauge; after Yes the upload goes through.
TEST(UploadChain, GaugeWithoutDownloadMarkCountsItsReadingsAsWaiting)
{
    struct Case {
        const char* name;
        int readings;
        bool savedHere;  // this program saved and read back these readings
        std::optional<host::Answer> answer;
        UploadChain::Result result;
        bool asked;
    };
    const Case cases[] = {
        {"readings, the default", 300, false, std::nullopt, UploadChain::Result::Refused, true},
        {"readings, Yes", 300, false, host::Answer::Yes, UploadChain::Result::Succeeded, true},
        {"readings saved here", 300, true, std::nullopt, UploadChain::Result::Succeeded, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        UploadRig r;
        gaugesim::MakeRevD(r.dev->Model());
        r.gauge->SetLayout(gaugesim::CodeLayout::Code32);  // on a JH board
        if (k.readings > 0) {
            ASSERT_TRUE(r.dev->MakeRecording(k.readings));
        }
        r.dev->Model().recording = false;
        r.dev->Model().programmed = false;
        r.dev->Model().needsDownload = false;
        if (k.savedHere)
            r.m->Readings.Saved(QString::fromLatin1(r.sim.SerialNumber()), k.readings);
        r.prompts.askAnswer = k.answer;
        const std::string memory = r.dev->Memory();
        UploadChain c(*r.m);
        EXPECT_EQ(r.Run(c), k.result) << c.Message().toStdString() << "\n" << r.Commands().join(' ').toStdString();
        EXPECT_EQ(r.prompts.Shown("Readings Not Downloaded|The QUELD S/N 1234 holds 300 readings.  It keeps no download "
                                  "mark, so it cannot tell which of them were downloaded, and no download of it was saved "
                                  "since Kestrom started.  Upload anyway?"),
                  k.asked)
            << r.prompts.messages.join("\n").toStdString();
        EXPECT_EQ(r.sim.CountCommands("SS") > 0, true);
        EXPECT_EQ(r.dev->ReadingCount(), k.readings);
        EXPECT_TRUE(r.dev->Memory() == memory);
        if (k.result == UploadChain::Result::Refused) {
            QString other;
            EXPECT_TRUE(OnlyReads(r.Commands(), &other)) << other.toStdString();
            EXPECT_EQ(r.sim.State().resets, 0);
        } else {
            EXPECT_EQ(r.Count("RS"), 1);
            EXPECT_EQ(r.Count("XXR"), 1);
        }
        EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
}
