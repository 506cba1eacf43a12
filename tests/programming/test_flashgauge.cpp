// The simulated gauge's flash side refuses what a real board would: the
// other layout's memory commands are answered ERROR, and an execute of
// code whose checksum does not hold leaves the gauge dead until restarted.
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "programming/flash_test_images.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeSim.h"

#include <gtest/gtest.h>

namespace {

constexpr quint32 kLimitMs = 20000;  // a safety net, not a timing

struct FlashSimRig {
    gaugesim::GaugeSim sim;
    platform::SerialPort port;
    gaugesim::GaugeFlash* gauge = nullptr;
    FlashSimRig()
    {
        EXPECT_TRUE(sim.Start());
        EXPECT_TRUE(port.Open(sim.SlavePath()));
        port.SetBaud(9600);
        gauge = gaugesim::InstallGaugeFlash(sim);
        sim.SetAwake(true);
        sim.SetRequireUnlock(false);
    }
    // The reply to a command line up to its terminator ("" when the gauge
    // sent nothing after the echo once everything it had went out).
    QByteArray Ask(const QByteArray& line)
    {
        port.Read();
        const int before = static_cast<int>(sim.CommandLines().size());
        port.Write(line + "\n");
        const QByteArray echo = line + "\n";
        platform::WaitUntil([&] { return static_cast<int>(sim.CommandLines().size()) > before || sim.Transcript().empty(); },
                            kLimitMs);
        platform::WaitUntil(
            [&] {
                const QByteArray in = port.Peek();
                return !sim.OutputPending() && (in.endsWith("OK\r\n") || in.endsWith("ERROR\r\n") || in.endsWith("NOMINAL\r\n")
                                                || (in == echo && gauge->Dead()));
            },
            kLimitMs);
        QByteArray in = port.Read();
        if (in.startsWith(echo))
            in.remove(0, echo.size());
        return in;
    }
};

std::vector<uint8_t> Image32()
{
    XModemArray im(0x10000);
    flashtest::FillImage(im, {.large = false, .osMajor = 7});
    return std::vector<uint8_t>(im.Buffer.begin(), im.Buffer.begin() + 0x8000);
}

}  // namespace

TEST(GaugeFlash, TheOtherLayoutsCommandsAreAnsweredError)
{
    struct Case {
        gaugesim::CodeLayout layout;
        const char* line;
    };
    const Case cases[] = {
        {gaugesim::CodeLayout::Code56, "DH88:-/1000"},         {gaugesim::CodeLayout::Code56, "DP82:1000-1FFF/0000"},
        {gaugesim::CodeLayout::Code56, "DP24:0000-7FFF/8000"}, {gaugesim::CodeLayout::Code56, "CM24:0000-7FFF/8000"},
        {gaugesim::CodeLayout::Code56, "XC806E"},              {gaugesim::CodeLayout::Code56, "UH44:0000-000F/0000"},
        {gaugesim::CodeLayout::Code32, "DHFF:-/F000"},         {gaugesim::CodeLayout::Code32, "DHAA:-/0000"},
        {gaugesim::CodeLayout::Code32, "FLFF:1000-1FFF/FF"},   {gaugesim::CodeLayout::Code32, "DPFD:1000-1FFF/0000"},
        {gaugesim::CodeLayout::Code32, "DPDA:0000-DFFF/0000"}, {gaugesim::CodeLayout::Code32, "CMDB:0000-DFFF/0000"},
        {gaugesim::CodeLayout::Code32, "XCE06B"},              {gaugesim::CodeLayout::Code32, "UHEE:0000-000F/0000"},
    };
    FlashSimRig r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        r.gauge->SetLayout(c.layout);
        const std::vector<uint8_t> code = r.gauge->Code, code44 = r.gauge->Code44, eeprom = r.gauge->Eeprom;
        EXPECT_EQ(r.Ask(c.line), QByteArray("ERROR\r\n"));
        EXPECT_TRUE(r.gauge->Code == code && r.gauge->Code44 == code44 && r.gauge->Eeprom == eeprom);
        EXPECT_FALSE(r.gauge->Executed());
    }
    // The board named by "VR" follows the layout; the version has the form
    // of a gauge's reply (major, ".00.", the two minor digits, the date).
    r.gauge->SetLayout(gaugesim::CodeLayout::Code32);
    EXPECT_TRUE(r.Ask("VR").startsWith("QUELDJH rev. K OSV7.00.20 "));
    r.gauge->SetLayout(gaugesim::CodeLayout::Code56);
    EXPECT_TRUE(r.Ask("VR").startsWith("QUELDJC rev. K OSV11.00.20 "));
}

// A JH whose staging was erased: the copy and compare pass (they compare
// the copy with its source), the execute runs 0x00 code and the gauge is
// dead, wake byte included, until restarted. With the running code staged
// the same chain ends with the code it ran.
TEST(GaugeFlash, ExecutingInvalidCodeLeavesTheGaugeDead)
{
    const std::vector<uint8_t> image = Image32();
    for (bool staged : {false, true}) {
        SCOPED_TRACE(staged ? "staging holds the running code" : "staging erased");
        FlashSimRig r;
        r.gauge->SetLayout(gaugesim::CodeLayout::Code32);
        r.gauge->SetRunningCode32(image);
        for (size_t i = 0; i < image.size(); ++i)
            r.gauge->Eeprom[i] = staged ? static_cast<uint8_t>(~image[i]) : 0xFF;
        EXPECT_EQ(r.Ask("DP24:0000-7FFF/8000"), QByteArray("OK\r\n"));
        EXPECT_EQ(r.Ask("CM24:0000-7FFF/8000"), QByteArray("OK\r\n"));
        const QByteArray started = r.Ask("XC806E");
        EXPECT_TRUE(r.gauge->Executed());
        if (staged) {
            EXPECT_EQ(started, QByteArray("NEW CODE ACTIVE\r\nNOMINAL\r\n"));
            EXPECT_FALSE(r.gauge->Dead());
            EXPECT_TRUE(r.gauge->CodeValid());
            EXPECT_TRUE(std::equal(image.begin(), image.end(), r.gauge->Code44.begin()));
            continue;
        }
        EXPECT_EQ(started, QByteArray());
        EXPECT_TRUE(r.gauge->Dead());
        EXPECT_FALSE(r.gauge->CodeValid());
        EXPECT_EQ(r.gauge->Code44[0], 0x00);
        // Nothing answers, not even the wake byte.
        r.port.Read();
        r.port.Write("\x06SN\n");
        ASSERT_TRUE(platform::WaitUntil([&] { return r.sim.ReceivedBytes().endsWith("SN\n"); }, kLimitMs));
        platform::PauseMs(50);  // an absence cannot be waited for
        EXPECT_TRUE(r.port.Read().isEmpty());
        r.gauge->Restart();
        EXPECT_EQ(r.Ask("SN"), QByteArray("1234\r\nOK\r\n"));
    }
}
