// Flashing and the upload on a real line: the simulated gauge takes the
// host's bytes and sends its transfers at 9600 baud, so a page of the
// image is through only seconds after the host has handed it to the
// kernel. The chain's answer wait after each page starts when the line has
// drained; every page is accepted and the gauge ends up running the image
// byte for byte. (These run at the line's rate: a 56 KB image takes minutes.)
#include "devicelink/test_mainroad_rig.h"
#include "flash_test_images.h"

#include "programming/FlashChain.h"
#include "programming/ProgressSteps.h"
#include "programming/UploadChain.h"
#include "tools/gaugesim/GaugeFlash.h"

using flash::FlashChain;
using flash::FlashImage;
using flash::ProgressSteps;
using flash::UploadChain;

namespace {

constexpr int kBaud = 9600;

struct LineRig : roadrig::Rig {
    gaugesim::GaugeFlash* gauge = nullptr;
    ProgressSteps steps;
    FlashChain chain{*m, steps};
    FlashImage image;

    explicit LineRig(gaugesim::CodeLayout layout)
    {
        gauge = gaugesim::InstallGaugeFlash(sim);
        gauge->SetLayout(layout);
        sim.SetEcho(qEnvironmentVariableIsSet("FLASH_ECHO"));
        sim.SetReceiveBaud(kBaud);
        dev->SetPaceBaud(kBaud);
        dev->Model().recording = false;
        dev->Model().needsDownload = false;
        gauge->Ms5Value = 3.0;
        // The pause before each page is the gauge's own need, not the
        // line's; the answer wait after it stays as it is.
        chain.Timing.beforePageTicks = 3;
        chain.Timing.beforeCheckTicks = 2;
        // The person agrees to what the flash clears besides the code.
        prompts.answerFor[QString::fromLatin1(FlashChain::kClearsCaption)] = host::Answer::Ok;
    }
    bool Load(const flashtest::ImageFacts& s)
    {
        const std::string f = root.filePath("code.hex").toStdString();
        flashtest::WriteCodeFile(f, s);
        return image.LoadCodeFile(f) == FlashImage::Load::Code;
    }
    std::string Memo() const { return steps.Memo().join('\n').toStdString(); }
};

// The first place where a and b differ in [0, last], or "".
std::string Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t last)
{
    for (int32_t p = 0; p <= last; ++p)
        if (a[size_t(p)] != b[size_t(p)]) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "first difference at %04X: %02X vs %02X", p, a[size_t(p)], b[size_t(p)]);
            return buf;
        }
    return {};
}

// Flashes the image on a 9600 baud line and checks the gauge's code space.
void FlashOnAPacedLine(gaugesim::CodeLayout layout, bool large, int os)
{
    LineRig r(layout);
    ASSERT_TRUE(r.Load({.large = large, .osMajor = os}));
    const int leasesBefore = r.m->LeaseObjects();
    FlashChain::Setup setup;
    setup.options.boardIndex = 2;
    setup.options.xdcrIndex = 1;
    ASSERT_EQ(r.chain.Start(r.image, setup), FlashChain::Result::Running) << r.chain.RefusalText().toStdString();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.chain.Running(); }, 1800000));
    ASSERT_EQ(r.chain.Outcome(), FlashChain::Result::Succeeded) << r.chain.FailedStep().toStdString() << "\n" << r.Memo();
    EXPECT_EQ(r.gauge->PagesAccepted(), large ? 14 : 8);
    const std::vector<uint8_t>& img = r.image.Image().Buffer;
    EXPECT_EQ(Difference(large ? r.gauge->Code : r.gauge->Code44, img, large ? 0xDFFF : 0x7FFF), "");
    EXPECT_TRUE(r.gauge->CodeValid());
    EXPECT_FALSE(r.gauge->Dead());
    EXPECT_EQ(r.m->LeaseObjects(), leasesBefore);
}

}  // namespace

// The full 56 KB image onto a new-generation gauge (JC rev. K).
TEST(FlashChain, Flashes56KBOnAPacedLine)
{
    FlashOnAPacedLine(gaugesim::CodeLayout::Code56, true, 11);
}

// The full 32 KB image onto a JH.
TEST(FlashChain, Flashes32KBOnAPacedLine)
{
    FlashOnAPacedLine(gaugesim::CodeLayout::Code32, false, 7);
}

// The clock image on a 9600 baud line onto a JH whose staged code is the
// code it runs.
TEST(UploadChain, UploadsOnAPacedLine)
{
    LineRig r(gaugesim::CodeLayout::Code32);
    r.dev->Model().programmed = false;  // at rest: no start that RS would cancel
    XModemArray im(0x10000);
    flashtest::FillImage(im, {.large = false, .osMajor = 7});
    const std::vector<uint8_t> running(im.Buffer.begin(), im.Buffer.begin() + 0x8000);
    r.gauge->SetRunningCode32(running);
    for (size_t i = 0; i < running.size(); ++i)
        r.gauge->Eeprom[i] = static_cast<uint8_t>(~running[i]);
    HexArray rtc(256);
    for (int i = 0; i < 128; ++i)
        rtc.WriteByte(i, static_cast<uint8_t>(0x30 + i));
    rtc.HasData = true;
    UploadChain c(*r.m);
    c.BeforeFileTicks = 3;
    ASSERT_EQ(c.Start(rtc), UploadChain::Result::Running) << c.Message().toStdString();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !c.Running(); }, 300000));
    EXPECT_EQ(c.Outcome(), UploadChain::Result::Succeeded) << c.Message().toStdString();
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(r.gauge->Xram[size_t(0x1000 + i)], uint8_t(0x30 + i)) << i;
    EXPECT_EQ(Difference(r.gauge->Code44, running, 0x7FFF), "");
    EXPECT_FALSE(r.gauge->Dead());
}
