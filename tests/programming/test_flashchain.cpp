// The flash programming chain end to end against the simulated gauge
// through the real serial path: each image size and gauge generation and
// FastFlash, checked on the gauge's memory byte for byte; the guards that
// refuse before anything erasing is sent; failures at a page, of the
// transfer and of the staged checksum; Cancel.
#include "devicelink/test_mainroad_rig.h"
#include "flash_test_images.h"

#include "programming/FlashChain.h"
#include "programming/ProgressSteps.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeProgram.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/ServiceLog.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using flash::FlashChain;
using flash::FlashImage;
using flash::ProgressSteps;

namespace {

struct ChainRig : roadrig::Rig {
    gaugesim::GaugeFlash* gauge = nullptr;
    ProgressSteps steps;
    FlashChain chain{*m, steps};
    FlashImage image;
    int leasesBefore = 0;

    explicit ChainRig(char revLetter = 'K', int major = 11)
    {
        gauge = gaugesim::InstallGaugeFlash(sim);
        sim.SetEcho(qEnvironmentVariableIsSet("FLASH_ECHO"));
        dev->Model().revLetter = revLetter;
        dev->Model().major = major;
        dev->Model().recording = false;
        dev->Model().needsDownload = false;
        gauge->Ms5Value = 3.0;  // x 1.5 = 4.5 V
        // The gauge here takes bytes as fast as they come: a line without a
        // rate of its own (the paced line has its own tests).
        m->VKTComPort1->Port().SetLineRate(0);
        chain.Timing.beforePageTicks = 3;
        chain.Timing.beforeCheckTicks = 2;
        // The person agrees to what the flash clears besides the code.
        prompts.answerFor[QString::fromLatin1(FlashChain::kClearsCaption)] = host::Answer::Ok;
        leasesBefore = m->LeaseObjects();
    }
    // A board of the 32 KB family ("JH"), which 32 KB images are for.
    void Board32() { gauge->SetLayout(gaugesim::CodeLayout::Code32); }
    bool Load(const flashtest::ImageFacts& s)
    {
        const std::string f = root.filePath("code.hex").toStdString();
        flashtest::WriteCodeFile(f, s);
        return image.LoadCodeFile(f) == FlashImage::Load::Code;
    }
    FlashChain::Result Run(const FlashChain::Setup& setup = {})
    {
        const FlashChain::Result r = chain.Start(image, setup);
        if (r == FlashChain::Result::Running) {
            EXPECT_TRUE(testsupport::WaitFor([&] { return !chain.Running(); }, 400000));
        }
        return chain.Outcome();
    }
    int Count(const QString& start) const
    {
        int n = 0;
        for (const QString& c : Commands())
            if (c.startsWith(start))
                ++n;
        return n;
    }
    std::string Memo() const { return steps.Memo().join('\n').toStdString(); }
    // Everything the chain held is given back.
    void ExpectReleased()
    {
        EXPECT_FALSE(m->DeviceJob.Busy());
        EXPECT_EQ(m->LeaseObjects(), leasesBefore);
        EXPECT_FALSE(m->TransferLease.Held());
        EXPECT_FALSE(chain.Running());
    }
};

bool SameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t last, std::string* where)
{
    for (int32_t p = 0; p <= last; ++p)
        if (a[size_t(p)] != b[size_t(p)]) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "first difference at %04X: %02X vs %02X", p, a[size_t(p)], b[size_t(p)]);
            *where = buf;
            return false;
        }
    return true;
}

}  // namespace

// Each size and generation (and FastFlash) ends with the gauge's code
// space equal to the image byte for byte; a normal Download afterwards
// converts its document as before.
TEST(FlashChain, ProgramsTheImageByteForByte)
{
    struct Case {
        const char* name;
        bool large;
        int os;
        char rev;
        bool fast;
        const char* firstDh;
        const char* lastCopy;
    };
    const Case cases[] = {
        {"56 KB, new generation", true, 11, 'K', false, "DHFF:-/F000", "DPFD:F000-FFFF/D000"},
        {"56 KB, old generation", true, 11, 'H', false, "DHFF:-/1000", "DPFD:1000-1FFF/D000"},
        {"32 KB", false, 7, 'K', false, "DH88:-/1000", "DP82:1000-1FFF/7000"},
        {"56 KB FastFlash", true, 11, 'K', true, "DHAA:-/0000", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig r(c.rev);
        if (!c.large)
            r.Board32();
        ASSERT_TRUE(r.Load({.large = c.large, .osMajor = c.os}));
        EXPECT_EQ(r.image.LargeImage, c.large);
        FlashChain::Setup setup;
        setup.fastFlash = c.fast;
        setup.options.boardIndex = 2;
        setup.options.xdcrIndex = 1;
        // The page buffer's windows hold other bytes before the chain.
        std::fill(r.gauge->Xram.begin() + 0x1000, r.gauge->Xram.begin() + 0x2000, uint8_t(0x5A));
        std::fill(r.gauge->Xram.begin() + 0xF000, r.gauge->Xram.end(), uint8_t(0x5A));
        ASSERT_EQ(r.Run(setup), FlashChain::Result::Succeeded) << r.chain.FailedStep().toStdString() << "\n" << r.Memo();
        r.ExpectReleased();
        const int pages = c.large ? 14 : 8;
        EXPECT_EQ(r.gauge->PagesAccepted(), pages);
        EXPECT_EQ(r.Count("DH"), pages);
        EXPECT_EQ(r.Count(c.firstDh), c.fast ? pages : 1);
        if (c.lastCopy) {
            EXPECT_EQ(r.Count(c.lastCopy), 1);
        }
        if (c.fast) {
            EXPECT_EQ(r.Count("DP"), 0);
            // The staged image's checksum is still checked (inverted back
            // for it and again after it) before the execute.
            EXPECT_EQ(r.Count("BP6"), 1);
            EXPECT_EQ(r.Count("EI"), 2);
            EXPECT_EQ(r.Count("XCE06B"), 1);
        }
        // No record carries the erased stretch: it comes out erased on the
        // gauge only if the page buffer it went through was emptied before
        // its page (the buffer held other bytes before the chain, and the
        // page before it leaves its own).
        const std::vector<uint8_t>& code = c.large ? r.gauge->Code : r.gauge->Code44;
        const auto stretch = code.begin() + 0x4000;
        const auto notErased =
            std::find_if(stretch, stretch + 0x1000, [](uint8_t b) { return b != 0xFF; });
        EXPECT_EQ(notErased, stretch + 0x1000)
            << "the erased stretch holds " << int(*notErased) << " at " << std::hex << (notErased - code.begin());
        EXPECT_TRUE(r.gauge->CodeValid());
        EXPECT_FALSE(r.gauge->Dead());
        EXPECT_FALSE(r.prompts.Shown("Battery Voltage Error"));
        // The image as programmed (voltage defaults, configuration byte and
        // checksum stored by the chain) is what the gauge now runs.
        const std::vector<uint8_t>& img = r.image.Image().Buffer;
        EXPECT_TRUE(r.image.ChecksumValid());
        std::string where;
        if (c.large) {
            EXPECT_EQ(img[0xDDFF], 0x83);
            EXPECT_TRUE(SameBytes(r.gauge->Code, img, 0xDFFF, &where)) << where;
        } else {
            EXPECT_TRUE(SameBytes(r.gauge->Code44, img, 0x7FFF, &where)) << where;
        }
        ASSERT_FALSE(r.gauge->ExecutedImage.empty());
        EXPECT_TRUE(SameBytes(r.gauge->ExecutedImage, img, c.large ? 0xDFFF : 0x7FFF, &where)) << where;
        for (int i = 0; i < ProgressSteps::kItems; ++i)
            EXPECT_EQ(r.steps.ItemImage(i), ProgressSteps::Done) << i;
        EXPECT_TRUE(r.steps.Finished());
        // A normal download after the flash converts its document.
        ASSERT_TRUE(r.dev->MakeRecording(40));
        r.prompts.saveAs = r.docs + "after.VN2";
        ASSERT_TRUE(r.Download());
        ASSERT_NE(r.data.DataFile(), nullptr) << r.prompts.messages.join("\n").toStdString();
        EXPECT_EQ(r.data.DataFile()->RecordCount, 40);
        EXPECT_TRUE(QFileInfo::exists(r.docs + "after.VN2"));
    }
}

// The guards refuse before anything erasing is sent.
TEST(FlashChain, RefusalsSendNothingThatErases)
{
    struct Case {
        const char* name;
        std::function<void(ChainRig&)> prepare;
        const char* shown;  // part of the message or question
    };
    const Case cases[] = {
        {"no image", [](ChainRig&) {}, "No code image"},
        {"not a code file", [](ChainRig& r) { EXPECT_FALSE(r.Load({.firstByte = 0x00})); }, "No code image"},
        {"32 KB with a bad checksum", [](ChainRig& r) { ASSERT_TRUE(r.Load({.large = false, .osMajor = 7, .goodChecksum = false})); },
         "Checksum does not match"},
        {"56 KB with a bad checksum", [](ChainRig& r) { ASSERT_TRUE(r.Load({.goodChecksum = false})); }, "Checksum does not match"},
        {"size test and flag disagree",
         [](ChainRig& r) { ASSERT_TRUE(r.Load({.large = false, .osMajor = 7, .largeChecksumBytes = true})); }, "size test"},
        {"recording gauge",
         [](ChainRig& r) {
             ASSERT_TRUE(r.Load({}));
             r.dev->Model().recording = true;
         },
         "is recording"},
        {"readings not downloaded",
         [](ChainRig& r) {
             ASSERT_TRUE(r.Load({}));
             r.dev->Model().needsDownload = true;
         },
         "were recorded after its last download"},
        {"battery 2.6 V, Cancel",
         [](ChainRig& r) {
             ASSERT_TRUE(r.Load({}));
             r.gauge->Ms5Value = 2.6;
         },
         "Battery Voltage Error"},
        {"even image on an odd gauge", [](ChainRig& r) { ASSERT_TRUE(r.Load({.osMajor = 10})); }, "Version Error"},
        {"FastFlash with a 32 KB image", [](ChainRig& r) { ASSERT_TRUE(r.Load({.large = false, .osMajor = 7})); }, "Fast Flash"},
        {"32 KB image on a 56 KB board (JC rev. K)", [](ChainRig& r) { ASSERT_TRUE(r.Load({.large = false, .osMajor = 7})); },
         "The code file is a 32 KB image, but the QUELD (JC board, rev. level 9) takes 56 KB code."},
        {"56 KB image on a 32 KB board (JH)",
         [](ChainRig& r) {
             r.Board32();
             ASSERT_TRUE(r.Load({}));
         },
         "The code file is a 56 KB image, but the QUELD (JH board, rev. level 9) takes 32 KB code."},
        {"board not identified",
         [](ChainRig& r) {
             r.sim.SetAnswer("VR", "QUELDXY rev. K OSV11.20.05 03/14/19");
             ASSERT_TRUE(r.Load({}));
         },
         "board could not be identified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig r;
        c.prepare(r);
        const std::vector<uint8_t> code = r.gauge->Code, code44 = r.gauge->Code44, eeprom = r.gauge->Eeprom;
        FlashChain::Setup setup;
        setup.fastFlash = std::string(c.name).find("FastFlash") != std::string::npos;
        EXPECT_EQ(r.Run(setup), FlashChain::Result::Refused);
        EXPECT_TRUE(r.gauge->Code == code && r.gauge->Code44 == code44 && r.gauge->Eeprom == eeprom);
        EXPECT_TRUE(r.prompts.Shown(c.shown)) << r.prompts.messages.join("\n").toStdString();
        for (const char* erase : {"IN", "FC", "FD", "CE", "RS", "UH0:", "DH", "LF"})
            EXPECT_EQ(r.Count(erase), 0) << erase;
        r.ExpectReleased();
        EXPECT_FALSE(r.steps.Finished());  // the list was never shown
    }
}

// A status that was not read (ERROR, no answer, no number) is no idle
// gauge: nothing that erases goes out, the code stays, the step is named.
TEST(FlashChain, UnreadStatusSendsNothingThatErases)
{
    using gaugesim::FaultKind;
    struct Case {
        const char* name;
        const char* reg;
        FaultKind fault;  // Garbage: answered "X8" instead
        bool recording, readings;
        const char* shown;
    };
    const Case cases[] = {
        {"recording, UI26 ERROR", "UI26", FaultKind::Error, true, false,
         "The QUELD's status could not be read (UI26 answered ERROR)"},
        {"recording, UI26 silence", "UI26", FaultKind::Silence, true, false,
         "The QUELD's status could not be read (UI26 got no answer)"},
        {"recording, UI26 no number", "UI26", FaultKind::Garbage, true, false,
         "The QUELD's status could not be read (UI26 answered \"X8\", which is no status)"},
        {"readings, UI25 ERROR", "UI25", FaultKind::Error, false, true,
         "The QUELD's status could not be read (UI25 answered ERROR)"},
        {"readings, UI25 silence", "UI25", FaultKind::Silence, false, true,
         "The QUELD's status could not be read (UI25 got no answer)"},
        {"recording, QS ERROR", "QS", FaultKind::Error, true, false, "is recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig r;
        ASSERT_TRUE(r.Load({}));
        r.dev->Model().recording = c.recording;
        r.dev->Model().needsDownload = c.readings;
        r.prompts.askAnswer = host::Answer::Ok;  // a question would be answered "erase them"
        if (c.fault == FaultKind::Garbage)
            r.sim.SetAnswer(c.reg, "X8");
        else
            r.sim.AddFault(c.reg, c.fault, 2);
        const std::vector<uint8_t> code = r.gauge->Code;
        EXPECT_EQ(r.Run(), FlashChain::Result::Refused);
        EXPECT_TRUE(r.prompts.Shown(c.shown)) << r.prompts.messages.join("\n").toStdString();
        for (const char* erase : {"IN", "FC", "FD", "CE", "RS", "UH0:", "DH", "LF", "BP", "EI"})
            EXPECT_EQ(r.Count(erase), 0) << erase;
        EXPECT_TRUE(r.gauge->Code == code);
        EXPECT_EQ(r.dev->Model().recording, c.recording);
        r.ExpectReleased();
    }
}

// The battery question: 2.6 V (x 1.5 = 3.9) asks, 2.7 V (4.05) does not;
// OK at the question goes on.
TEST(FlashChain, BatteryQuestion)
{
    ChainRig r;
    ASSERT_TRUE(r.Load({}));
    r.gauge->Ms5Value = 2.6;
    r.prompts.askAnswer = host::Answer::Ok;
    EXPECT_EQ(r.Run(), FlashChain::Result::Succeeded) << r.Memo();
    EXPECT_TRUE(r.prompts.Shown("Battery Voltage Error"));
    ChainRig q;
    ASSERT_TRUE(q.Load({}));
    q.gauge->Ms5Value = 2.7;
    EXPECT_EQ(q.Run(), FlashChain::Result::Succeeded) << q.Memo();
    EXPECT_FALSE(q.prompts.Shown("Battery Voltage Error"));
}

// Failures after the start: each ends the chain at the step it reached,
// with ESC, without the execute command, everything given back.
TEST(FlashChain, FailuresStopBeforeTheExecute)
{
    struct Case {
        const char* name;
        std::function<void(ChainRig&)> prepare;
        const char* notSent;   // a command that must not have gone out
        const char* step;      // part of the failed step's name
    };
    // The gauge still answers when the chain tells why it stopped: it is
    // asleep by then, as at every wait for a person.
    const Case cases[] = {
        {"DH ERROR on page 3", [](ChainRig& r) { r.gauge->Faults.errorOnPage = 3; }, "DPFD:F000-FFFF/3000", "page 3 not accepted"},
        {"silence after DH of page 1", [](ChainRig& r) { r.gauge->Faults.silentOnPage = 1; }, "DPFD:F000-FFFF/1000", "page 1 not accepted"},
        {"a line lost in page 5", [](ChainRig& r) { r.gauge->Faults.loseLineOnPage = 5; }, "EI", "checksum"},
        {"FastFlash, a line lost in page 5", [](ChainRig& r) { r.gauge->Faults.loseLineOnPage = 5; }, "XCE06B", "checksum"},
        {"compare fails",
         [](ChainRig& r) { r.sim.AddFault("CMDB", gaugesim::FaultKind::Error, 2); }, "XC", "comparing"},
        {"MS 9.9 after the re-initialisation", [](ChainRig& r) { r.gauge->MsValue = 9.9; }, nullptr, "boot code"},
        {"MS 20.1 after the re-initialisation", [](ChainRig& r) { r.gauge->MsValue = 20.1; }, nullptr, "boot code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig r;
        ASSERT_TRUE(r.Load({}));
        c.prepare(r);
        std::vector<bool> awakeAtMessage;
        r.prompts.onMessage = [&](const QString&, const QString&) { awakeAtMessage.push_back(r.sim.Awake()); };
        const std::vector<uint8_t> code = r.gauge->Code;
        FlashChain::Setup setup;
        setup.fastFlash = std::string(c.name).find("FastFlash") == 0;
        EXPECT_EQ(r.Run(setup), FlashChain::Result::Failed) << r.Memo();
        EXPECT_TRUE(r.chain.FailedStep().contains(c.step)) << r.chain.FailedStep().toStdString();
        if (c.notSent) {
            const int allowed = std::string(c.notSent) == "EI" ? 1 : 0;
            EXPECT_EQ(r.Count(c.notSent), allowed) << c.notSent;
            EXPECT_EQ(r.Count("XC"), 0);
            // Nothing reached the code space before its copy.
            if (r.Count("DPDA") == 0) {
                EXPECT_TRUE(r.gauge->Code == code);
            }
            EXPECT_FALSE(r.gauge->Dead());
        }
        if (std::string(c.step) != "boot code") {
            EXPECT_GT(r.sim.CountReceived('\x1b'), 0);
        }
        if (std::string(c.name).find("silence") == std::string::npos) {
            for (bool awake : awakeAtMessage)
                EXPECT_FALSE(awake) << r.prompts.messages.join('\n').toStdString();
        }
        r.ExpectReleased();
        EXPECT_TRUE(r.steps.Finished());
        bool anyFailed = false;
        for (int i = 0; i < ProgressSteps::kItems; ++i)
            anyFailed = anyFailed || r.steps.ItemImage(i) == ProgressSteps::Failed;
        EXPECT_TRUE(anyFailed);
    }
}

// MS at 10 and 20 passes.
TEST(FlashChain, MsLimitsPass)
{
    for (double v : {10.0, 20.0}) {
        ChainRig r;
        r.Board32();
        ASSERT_TRUE(r.Load({.large = false, .osMajor = 7}));
        r.gauge->MsValue = v;
        EXPECT_EQ(r.Run(), FlashChain::Result::Succeeded) << v << r.Memo();
    }
}

// A Cancel during the transfer of a page ends it as a transfer error:
// "Protocol finished: ", ESC, no further page and no execute.
TEST(FlashChain, CancelDuringATransfer)
{
    ChainRig r;
    ASSERT_TRUE(r.Load({}));
    bool cancelled = false;
    QObject::connect(&r.steps, &ProgressSteps::Changed, [&] {
        if (!cancelled && r.chain.Page() == 2 && r.steps.StatusText().startsWith("Bytes Transferred")) {
            cancelled = true;
            r.chain.Cancel();
        }
    });
    bool awakeAtItsEnd = true;
    r.prompts.onMessage = [&](const QString&, const QString& text) {
        if (text.startsWith("Protocol finished: "))
            awakeAtItsEnd = r.sim.Awake();
    };
    EXPECT_EQ(r.Run(), FlashChain::Result::Cancelled) << r.Memo();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(r.prompts.Shown("Protocol finished: "));
    EXPECT_FALSE(awakeAtItsEnd) << "the person reads the end with the gauge asleep";
    // (icons are kept for messages only: the question before the start
    // has none)
    const QString question = QString::fromLatin1(FlashChain::kClearsCaption) + u'|';
    for (int i = 0, message = 0; i < r.prompts.messages.size(); ++i) {
        if (r.prompts.messages[i].startsWith(question))
            continue;
        if (r.prompts.messages[i].contains("Protocol finished: ")) {
            EXPECT_EQ(r.prompts.icons.value(message), host::Icon::Information) << "the person's own cancel is no error";
        }
        ++message;
    }
    EXPECT_EQ(r.Count("DH"), 3);
    EXPECT_EQ(r.Count("DPFD:F000-FFFF/2000"), 0);
    EXPECT_EQ(r.Count("XC"), 0);
    EXPECT_GT(r.sim.CountReceived('\x1b'), 0);
    r.ExpectReleased();
}

// A Cancel during the preparation: no further preparation command, no
// page, item 0 failed.
TEST(FlashChain, CancelDuringPreparation)
{
    ChainRig r;
    ASSERT_TRUE(r.Load({}));
    QObject::connect(&r.steps, &ProgressSteps::MemoAdded, [&](const QString& line) {
        if (line == "OUT>>RS")
            r.chain.Cancel();
    });
    EXPECT_EQ(r.Run(), FlashChain::Result::Cancelled) << r.Memo();
    EXPECT_EQ(r.Count("IN"), 0);
    EXPECT_EQ(r.Count("DH"), 0);
    EXPECT_EQ(r.gauge->PagesReceived(), 0);
    EXPECT_EQ(r.steps.ItemImage(0), ProgressSteps::Failed);
    EXPECT_EQ(r.steps.ButtonCaption(), "&Close");
    r.ExpectReleased();
}

// While the chain runs the device job is taken: every other device action
// (and a port change, which needs no lease held) is refused.
TEST(FlashChain, DeviceJobHeldWhileRunning)
{
    ChainRig r;
    r.Board32();
    ASSERT_TRUE(r.Load({.large = false, .osMajor = 7}));
    bool sawBusy = false, secondRefused = false, portRefused = false;
    QObject::connect(&r.steps, &ProgressSteps::MemoAdded, [&](const QString& line) {
        if (line.startsWith("OUT>>DH88:-/0000") && !sawBusy) {
            sawBusy = r.m->DeviceJob.Busy();
            BusyScope other = BusyScope::TryEnter(r.m->DeviceJob, "Show Status");
            secondRefused = !other;
            portRefused = !r.m->SetComNumber(roadrig::kGaugePort + 1);
            flash::ProgressSteps s2;
            FlashChain again(*r.m, s2);
            EXPECT_EQ(again.Start(r.image, {}), FlashChain::Result::Refused);
        }
    });
    EXPECT_EQ(r.Run(), FlashChain::Result::Succeeded) << r.Memo();
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(secondRefused);
    EXPECT_TRUE(portRefused);
    r.ExpectReleased();
}

// A rev D gauge keeps no download mark: its 3000 readings, never
// downloaded, are named (serial and count) before anything is sent. The
// default keeps every one of them; OK erases them and programs the code.
TEST(FlashChain, GaugeWithoutDownloadMarkAsksForItsReadings)
{
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "OK" : "default");
        ChainRig r('D', 7);
        gaugesim::MakeRevD(r.dev->Model());
        ASSERT_TRUE(r.dev->MakeRecording(3000));
        const std::string memory = r.dev->Memory();
        ASSERT_TRUE(r.Load({}));
        const std::vector<uint8_t> code = r.gauge->Code;
        if (agree)
            r.prompts.answerFor["Readings Not Downloaded"] = host::Answer::Ok;
        r.sim.ClearTranscript();
        const FlashChain::Result result = r.Run();
        if (qEnvironmentVariableIsSet("SHOW_SENT"))
            std::fprintf(stderr, "%s\n", r.Commands().join(' ').toLocal8Bit().constData());
        EXPECT_TRUE(r.prompts.Shown("Readings Not Downloaded|The QUELD S/N 1234 holds 3000 readings.  It keeps no download "
                                    "mark, so it cannot tell which of them were downloaded, and no download of it was "
                                    "saved since Kestrom started.  Programming ERASES all 3000 readings, and they cannot "
                                    "be recovered."))
            << r.prompts.messages.join('\n').toStdString();
        ASSERT_FALSE(r.prompts.askDefaults.isEmpty());
        EXPECT_EQ(r.prompts.askDefaults.first(), host::Answer::Cancel);
        if (!agree) {
            EXPECT_EQ(result, FlashChain::Result::Refused);
            EXPECT_EQ(r.dev->ReadingCount(), 3000);
            EXPECT_EQ(r.dev->Memory(), memory);
            EXPECT_TRUE(r.gauge->Code == code);
            for (const char* change : {"IN", "FC", "FD", "CE", "RS", "UH0:", "DH", "LF"})
                EXPECT_EQ(r.Count(change), 0) << change;
            EXPECT_EQ(r.sim.State().initialised, 0);
        } else {
            EXPECT_EQ(result, FlashChain::Result::Succeeded) << r.chain.FailedStep().toStdString() << "\n" << r.Memo();
            EXPECT_EQ(r.dev->ReadingCount(), 0);
            EXPECT_GT(r.sim.State().initialised, 0);
            EXPECT_TRUE(r.gauge->CodeValid());
        }
        r.ExpectReleased();
    }
}

// A programmed gauge whose start comes while the battery question is open
// records by the time the person answers: the status read right before
// the first command that changes the gauge stops the chain, and the new
// recording goes on with its readings.
TEST(FlashChain, StartReachedWhileAQuestionIsOpenStopsTheChain)
{
    ChainRig r;
    ASSERT_TRUE(r.Load({}));
    gaugesim::GaugeState& st = r.sim.State();
    r.dev->MakeRecording(0);
    st.model.programmed = true;
    st.startSeconds = st.NowSeconds() + 600;
    r.gauge->Ms5Value = 2.6;  // asks the battery question
    r.prompts.askAnswer = host::Answer::Ok;
    bool started = false;
    r.prompts.onQuestion = [&](const QString& caption, const QString&) {
        if (caption == "Battery Voltage Error") {
            r.sim.AdvanceClock(900);
            started = st.model.recording;
        }
    };
    const std::vector<uint8_t> code = r.gauge->Code;
    EXPECT_EQ(r.Run(), FlashChain::Result::Refused);
    EXPECT_TRUE(started);
    EXPECT_TRUE(r.prompts.Shown("The QUELD has started recording.")) << r.prompts.messages.join('\n').toStdString();
    EXPECT_TRUE(st.model.recording);
    EXPECT_EQ(st.resets, 0);
    EXPECT_EQ(st.initialised, 0);
    EXPECT_GT(r.dev->ReadingCount(), 0);
    for (const char* change : {"IN", "FC", "FD", "CE", "RS", "UH0:", "DH", "LF"})
        EXPECT_EQ(r.Count(change), 0) << change;
    EXPECT_TRUE(r.gauge->Code == code);
    r.ExpectReleased();
}

// A version reply that names no board: the question names the risk and
// defaults to No, which sends nothing; Yes programs the image.
TEST(FlashChain, UnidentifiedBoardIsAsked)
{
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "default");
        ChainRig r;
        r.sim.SetAnswer("VR", "QUELDXY rev. K OSV11.20.05 03/14/19");
        ASSERT_TRUE(r.Load({}));
        if (yes)
            r.prompts.answerFor["Flash Programming"] = host::Answer::Yes;
        const std::vector<uint8_t> code = r.gauge->Code;
        const FlashChain::Result result = r.Run();
        EXPECT_TRUE(r.prompts.Shown("Flash Programming|The QUELD's board could not be identified"))
            << r.prompts.messages.join('\n').toStdString();
        EXPECT_TRUE(r.prompts.Shown("may leave the QUELD without working code"));
        ASSERT_FALSE(r.prompts.askDefaults.isEmpty());
        EXPECT_EQ(r.prompts.askDefaults.first(), host::Answer::No);
        if (!yes) {
            EXPECT_EQ(result, FlashChain::Result::Refused);
            EXPECT_TRUE(r.gauge->Code == code);
            for (const char* change : {"IN", "FC", "FD", "CE", "RS", "UH0:", "DH", "LF"})
                EXPECT_EQ(r.Count(change), 0) << change;
        } else {
            EXPECT_EQ(result, FlashChain::Result::Succeeded) << r.chain.FailedStep().toStdString() << "\n" << r.Memo();
            EXPECT_EQ(r.gauge->PagesAccepted(), 14);
            EXPECT_TRUE(r.gauge->CodeValid());
        }
        r.ExpectReleased();
    }
}

namespace {

// What the gauge holds besides its code: its recording programme and
// pending start, as one comparable text.
QString Programme(ChainRig& r, const gaugesim::GaugeProgram& prog)
{
    gaugesim::GaugeState& st = r.sim.State();
    return QStringList{QString::number(st.model.programmed), QString::number(st.model.recording),
                       QString::number(st.startSeconds), QString::number(gaugesim::SecondsOf(st.model.start)),
                       QString::number(prog.StartPending), prog.StartAt.toString(Qt::ISODate),
                       QString::fromLatin1(prog.Interval), QString::number(prog.Active),
                       QString::number(st.resets), QString::number(st.initialised), QString::number(st.logClears)}
        .join(u'|');
}

}  // namespace

// Before anything is sent the person is told, once, what the flash clears
// besides the code: the gauge's command and event log (a history of four
// days here; whether it was uploaded and saved in this run) and its
// pending start with the gauge's own time of it. The default, Cancel,
// leaves code flash, EEPROM, log and programme byte for byte; OK flashes
// and clears them.
TEST(FlashChain, AsksBeforeClearingTheLogAndThePendingStart)
{
    struct Case {
        const char* name;
        bool agree;
        bool logSaved;   // the log was uploaded and saved in this run
        bool programmed;
        const char* says;
        const char* saysNot;
    };
    const Case cases[] = {
        {"default, log not saved, programmed", false, false, true,
         ", which was not uploaded and saved in this run: it cannot be read afterwards.  It also ends the QUELD's "
         "programmed start at 06:00:00 12/18/2026",
         "was uploaded and saved"},
        {"OK, log not saved, programmed", true, false, true, "programmed start at 06:00:00 12/18/2026", nullptr},
        {"default, log saved, not programmed", false, true, false, "(it was uploaded and saved in this run).",
         "programmed start"},
        {"OK, log saved, not programmed", true, true, false, "(it was uploaded and saved in this run).", "programmed start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainRig r;
        gaugesim::GaugeProgram* prog = gaugesim::InstallGaugeProgram(r.sim);
        ASSERT_NE(prog, nullptr);
        gaugesim::ServiceLogDevice* service = gaugesim::AttachServiceLog(r.sim);
        gaugesim::GaugeState& st = r.sim.State();
        r.dev->MakeRecording(0);
        st.model.programmed = false;
        st.startSeconds = -1;
        st.SetClock(gaugesim::ClockOf(QDateTime(QDate(2026, 12, 16), QTime(10, 20, 30))));
        st.HoldClock(true);
        // 156 records over four days.
        gaugesim::LogRecordBuilder history;
        for (int i = 0; i < 156; ++i)
            history.Command({.year = 2026, .month = 12, .day = 12 + i / 39, .hour = 8 + (i % 39) / 4, .minute = (i * 7) % 60},
                            i % 2 ? "SN" : "VR", i % 2 ? "1234" : "QUELDJC rev. K OSV11.00.20");
        service->SetLog(history.Image());
        if (c.programmed) {
            PortLease lease(*r.m);
            ASSERT_TRUE(lease);
            ASSERT_TRUE(mainroad::FindQUELD(*r.m));
            ASSERT_TRUE(r.m->SendQUELD(QStringLiteral("SR06:00 12/18/26")));
            ASSERT_TRUE(st.model.programmed);
        }
        if (c.logSaved)
            r.m->Readings.LogSaved(QStringLiteral("1234"));
        if (!c.agree)
            r.prompts.answerFor.remove(QString::fromLatin1(FlashChain::kClearsCaption));
        ASSERT_TRUE(r.Load({}));
        const std::vector<uint8_t> code = r.gauge->Code, code44 = r.gauge->Code44, eeprom = r.gauge->Eeprom;
        const std::string log = service->Log();
        const QString programme = Programme(r, *prog);
        r.sim.ClearTranscript();

        const FlashChain::Result result = r.Run();

        const QString caption = QString::fromLatin1(FlashChain::kClearsCaption) + u'|';
        const QStringList asked = r.prompts.messages.filter(QRegularExpression(u'^' + QRegularExpression::escape(caption)));
        ASSERT_EQ(asked.size(), 1) << r.prompts.messages.join('\n').toStdString();
        EXPECT_TRUE(asked[0].contains("Programming the QUELD S/N 1234 clears its EEPROM, and with it the QUELD's command "
                                      "and event log"))
            << asked[0].toStdString();
        EXPECT_TRUE(asked[0].contains(c.says)) << asked[0].toStdString();
        if (c.saysNot) {
            EXPECT_FALSE(asked[0].contains(c.saysNot)) << asked[0].toStdString();
        }
        // It is the last question before the gate, and keeps everything
        // unless the person says otherwise.
        ASSERT_FALSE(r.prompts.askDefaults.isEmpty());
        EXPECT_EQ(r.prompts.askDefaults.last(), host::Answer::Cancel);
        if (!c.agree) {
            EXPECT_EQ(result, FlashChain::Result::Refused);
            EXPECT_TRUE(r.gauge->Code == code && r.gauge->Code44 == code44);
            EXPECT_TRUE(r.gauge->Eeprom == eeprom);
            EXPECT_TRUE(service->Log() == log) << "the command and event log changed";
            EXPECT_EQ(Programme(r, *prog), programme);
            for (const char* change : {"IN", "FC", "FD", "CE", "RS", "UH0:", "DH", "LF", "EI"})
                EXPECT_EQ(r.Count(change), 0) << change;
            EXPECT_EQ(r.m->Readings.LogSavedInThisRun(QStringLiteral("1234")), c.logSaved);
        } else {
            EXPECT_EQ(result, FlashChain::Result::Succeeded) << r.chain.FailedStep().toStdString() << "\n" << r.Memo();
            EXPECT_TRUE(r.gauge->CodeValid());
            EXPECT_EQ(r.gauge->PagesAccepted(), 14);
            EXPECT_FALSE(service->Log() == log);
            EXPECT_FALSE(st.model.programmed);
            EXPECT_FALSE(prog->StartPending);
            // The log saved before is no longer the gauge's log.
            EXPECT_FALSE(r.m->Readings.LogSavedInThisRun(QStringLiteral("1234")));
        }
        r.ExpectReleased();
    }
}

// While a page goes, the list tells which of the pages it is and what of
// the whole image has gone: the total is the page files' bytes, and the
// count and the percent only grow, page after page.
TEST(FlashChain, TransferTellsThePageOfThePagesAndTheWholeImage)
{
    ChainRig r;
    ASSERT_TRUE(r.Load({}));
    QStringList texts;
    QObject::connect(&r.steps, &ProgressSteps::Changed, [&] {
        if (texts.isEmpty() || texts.last() != r.steps.StatusText())
            texts << r.steps.StatusText();
    });
    ASSERT_EQ(r.Run(), FlashChain::Result::Succeeded) << r.Memo();
    qint64 total = 0;
    for (int k = 0; k < 14; ++k)
        total += QFileInfo(r.root.filePath(QString::fromStdString(flash::PageFileName(k)))).size();
    ASSERT_GT(total, 0);
    static const QRegularExpression re(QStringLiteral(
        "^Bytes Transferred:  (\\d+) of (\\d+) \\(page (\\d+) of 14\\); in all (\\d+) of (\\d+) \\((\\d+)%\\)(, \\d+:\\d\\d left)?$"));
    qint64 lastAll = 0, lastPercent = 0;
    int lastPage = 0, told = 0;
    for (const QString& t : texts) {
        if (!t.startsWith("Bytes Transferred"))
            continue;
        const QRegularExpressionMatch m = re.match(t);
        ASSERT_TRUE(m.hasMatch()) << t.toStdString();
        ++told;
        const int page = m.captured(3).toInt();
        EXPECT_GE(page, lastPage) << t.toStdString();
        EXPECT_EQ(m.captured(5).toLongLong(), total) << t.toStdString();
        EXPECT_LE(m.captured(1).toLongLong(), m.captured(2).toLongLong()) << t.toStdString();
        EXPECT_GE(m.captured(4).toLongLong(), lastAll) << t.toStdString();
        EXPECT_GE(m.captured(6).toLongLong(), lastPercent) << t.toStdString();
        lastPage = page, lastAll = m.captured(4).toLongLong(), lastPercent = m.captured(6).toLongLong();
    }
    EXPECT_GT(told, 0);
    EXPECT_EQ(lastPage, 14);
    EXPECT_GT(lastAll, total * 13 / 14);
    // The end is told in the list.
    EXPECT_EQ(r.steps.StatusText(), FlashChain::EndText(FlashChain::Result::Succeeded, QString()));
}
