// The simulated gauge is one gauge: one handler per command, one state
// every module reads and writes, one clock. Driven through the real
// serial port, as the host drives it.
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "tools/gaugesim/GaugeCoefficients.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeProgram.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/RadioBase.h"
#include "tools/gaugesim/ServiceLog.h"
#include "tools/gaugesim/ServiceTools.h"
#include "tools/gaugesim/StatusLife.h"
#include "tools/gaugesim/TerminalDevice.h"
#include "tools/gaugesim/UDDump.h"
#include "tools/gaugesim/WholeGauge.h"
#include "tools/gaugesim/XFFlash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace {
constexpr quint32 kLimitMs = 20000;  // a safety net, not a timing

class WholeGaugeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dev = gaugesim::InstallWholeGauge(sim);
        ASSERT_TRUE(sim.Duplicates().isEmpty()) << sim.Duplicates().join(' ').toStdString();
        sim.SetAwake(true);
        sim.SetRequireUnlock(false);
        ASSERT_TRUE(sim.Start());
        ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
        port.SetBaud(9600);
    }
    // Sends a command; returns its payload lines and its terminator (the
    // last line), without the echo.
    QList<QByteArray> Ask(const QByteArray& command)
    {
        port.Read();
        port.Write(command + "\n");
        const bool ended = platform::WaitUntil(
            [&] {
                const QByteArray in = port.Peek();
                return in.endsWith("OK\r\n") || in.endsWith("ERROR\r\n");
            },
            kLimitMs);
        EXPECT_TRUE(ended) << command.toStdString();
        QList<QByteArray> lines = port.Read().split('\n');
        QList<QByteArray> out;
        for (QByteArray l : lines) {
            while (l.endsWith('\r'))
                l.chop(1);
            if (!l.isEmpty() && l != command)
                out << l;
        }
        return out;
    }
    QByteArray Value(const QByteArray& command)
    {
        const QList<QByteArray> r = Ask(command);
        return r.size() == 2 && r.last() == "OK" ? r.first() : QByteArray("?");
    }
    QByteArray End(const QByteArray& command)
    {
        const QList<QByteArray> r = Ask(command);
        return r.isEmpty() ? QByteArray() : r.last();
    }
    gaugesim::GaugeSim sim;
    gaugesim::GaugeDevice* dev = nullptr;
    platform::SerialPort port;
};
}  // namespace

// Every module installs its commands once; a second claim of a mnemonic is
// refused and named (the gaugesim program then exits non-zero), while a
// deliberate replacement (a test's fault, a fixed reply) still works.
TEST(GaugeSim, EveryCommandHasOneHandler)
{
    // Each module on its own, and all of them in the program's order, in
    // every order that installs the recording side first.
    using Install = std::function<void(gaugesim::GaugeSim&)>;
    const std::vector<std::pair<const char*, Install>> modules = {
        {"life", [](gaugesim::GaugeSim& s) { gaugesim::InstallStatusLife(s); }},
        {"tools", [](gaugesim::GaugeSim& s) { gaugesim::InstallServiceTools(s); }},
        {"programme", [](gaugesim::GaugeSim& s) { gaugesim::InstallGaugeProgram(s); }},
        {"log", [](gaugesim::GaugeSim& s) { gaugesim::AttachServiceLog(s); }},
        {"dump", [](gaugesim::GaugeSim& s) { gaugesim::AttachUDDump(s, s.findChild<gaugesim::GaugeDevice*>(), nullptr); }},
        {"xf", [](gaugesim::GaugeSim& s) { gaugesim::InstallXFFlash(s); }},
        {"flash", [](gaugesim::GaugeSim& s) { gaugesim::InstallGaugeFlash(s); }},
        {"coefficients", [](gaugesim::GaugeSim& s) { gaugesim::InstallGaugeCoefficients(s); }},
        {"terminal", [](gaugesim::GaugeSim& s) { gaugesim::InstallTerminalDevice(s); }},
    };
    for (const auto& [name, install] : modules) {
        gaugesim::GaugeSim alone;
        install(alone);
        EXPECT_TRUE(alone.Duplicates().isEmpty()) << name << ": " << alone.Duplicates().join(' ').toStdString();
        gaugesim::GaugeSim withDevice;
        gaugesim::InstallGaugeDevice(withDevice);
        install(withDevice);
        EXPECT_TRUE(withDevice.Duplicates().isEmpty()) << name << ": " << withDevice.Duplicates().join(' ').toStdString();
    }
    gaugesim::GaugeSim reversed;
    gaugesim::InstallGaugeDevice(reversed);
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        it->second(reversed);
    EXPECT_TRUE(reversed.Duplicates().isEmpty()) << reversed.Duplicates().join(' ').toStdString();

    gaugesim::GaugeSim sim;
    gaugesim::InstallWholeGauge(sim);
    ASSERT_TRUE(sim.Duplicates().isEmpty()) << sim.Duplicates().join(' ').toStdString();
    for (const char* shared : {"IN", "RS", "SR", "ZC", "CE", "MS", "OC", "SD", "ST", "UH0:8000-0:8000"}) {
        EXPECT_FALSE(sim.RegisterCommand(shared, [](gaugesim::GaugeSim& s, const gaugesim::Command&) { s.Reply("X"); }))
            << shared;
    }
    EXPECT_EQ(sim.Duplicates().size(), 10);
    // The bare gauge's fixed answers give way to the recording side.
    gaugesim::GaugeSim bare;
    EXPECT_TRUE(bare.HasCommand("VR"));
    EXPECT_TRUE(bare.RegisterCommand("VR", [](gaugesim::GaugeSim& s, const gaugesim::Command&) { s.Reply("X"); }));
    EXPECT_FALSE(bare.RegisterCommand("VR", [](gaugesim::GaugeSim& s, const gaugesim::Command&) { s.Reply("Y"); }));
}

TEST_F(WholeGaugeTest, ReplacementsOnPurposeStillWork)
{
    sim.SetAnswer("IN", "FAULT");
    EXPECT_EQ(Value("IN"), "FAULT");
    sim.ReplaceCommand("RS", [](gaugesim::GaugeSim& s, const gaugesim::Command&) { s.ReplyError(); });
    EXPECT_EQ(End("RS"), "ERROR");
    EXPECT_TRUE(sim.Duplicates().isEmpty());
}

// The day that failed on the glued-together gauge: a recording stopped and
// not downloaded, the upload probe given, then initialise and erase.
TEST_F(WholeGaugeTest, ProbeInitialiseAndEraseSeeOneState)
{
    gaugesim::GaugeState& st = sim.State();
    ASSERT_GT(dev->ReadingCount(), 0);
    EXPECT_EQ(End("RS"), "OK");
    EXPECT_TRUE(st.model.needsDownload);
    EXPECT_EQ(Value("UI25"), "04");
    // Not downloaded: initialise and erase are refused.
    EXPECT_EQ(End("IN"), "ERROR");
    EXPECT_EQ(End("ZC"), "ERROR");
    // The upload probe gives the readings up, for every module.
    const QList<QByteArray> probe = Ask("UH0:8000-0:8000");
    ASSERT_EQ(probe.size(), 2);
    EXPECT_TRUE(probe.first().startsWith(":01800000"));
    EXPECT_EQ(End("IN"), "OK");
    EXPECT_EQ(End("ZC"), "OK");
    EXPECT_EQ(dev->ReadingCount(), 0);
    EXPECT_EQ(Value("UI25"), "00");
    EXPECT_EQ(Value("NR"), "0");
    // The programme's and the terminal's views agree with the state.
    EXPECT_TRUE(sim.findChild<gaugesim::GaugeProgram*>()->Probed());
    EXPECT_TRUE(sim.findChild<gaugesim::TerminalDevice*>()->Probed());
    EXPECT_EQ(sim.findChild<gaugesim::TerminalDevice*>()->Sequence(),
              (QList<QByteArray>{"RS", "UH0:8000-0:8000", "IN"}));
    EXPECT_EQ(sim.findChild<gaugesim::ServiceTools*>()->InitCount(), 2);
}

// One clock: SD/ST set it, DT/TM, the page and the clock registers read
// it; a programmed start begins when the clock gets there and the
// recording then grows one reading per interval, on a curve.
TEST_F(WholeGaugeTest, OneClockRunsTheRecording)
{
    gaugesim::GaugeState& st = sim.State();
    EXPECT_EQ(End("SD12/16/26"), "OK");
    EXPECT_EQ(End("ST09:15:00"), "OK");
    EXPECT_EQ(Value("DT"), "12/16/2026");
    EXPECT_TRUE(Value("TM").startsWith("09:15:0")) << "the clock runs from its setting";
    const gaugesim::GaugeClock now = st.Now();
    EXPECT_EQ(now.year, 2026);
    EXPECT_EQ(now.month, 12);
    EXPECT_EQ(now.day, 16);
    // The clock chip's registers read the same clock (BCD: year, month, day).
    const QList<QByteArray> uc = Ask("UC");
    ASSERT_EQ(uc.size(), 3);
    EXPECT_EQ(uc.first().mid(9 + 8, 6), "161226") << uc.first().toStdString();
    EXPECT_EQ(uc.first().mid(9 + 4, 2), "09");

    // Erase, then a start two minutes ahead at a 10 s interval.
    Ask("UH0:8000-0:8000");
    EXPECT_EQ(End("IN"), "OK");
    EXPECT_EQ(End("ZC"), "OK");
    EXPECT_EQ(End("SI00:00:10"), "OK");
    EXPECT_EQ(End("AC0"), "OK");
    EXPECT_EQ(End("AC1"), "OK");
    EXPECT_EQ(End("SR09:17 12/16/26"), "OK");
    EXPECT_EQ(Value("SS"), "40") << "programmed";
    EXPECT_EQ(Value("NR"), "0");
    sim.AdvanceClock(60);
    EXPECT_EQ(Value("SS"), "40") << "not there yet";
    sim.AdvanceClock(70);  // 09:17:10 or a little later
    EXPECT_EQ(Value("SS"), "20") << "recording";
    const int first = Value("NR").toInt();
    EXPECT_GE(first, 1);
    sim.AdvanceClock(30);
    EXPECT_EQ(Value("NR").toInt(), first + 3) << "one reading per interval";
    EXPECT_EQ(st.model.start.hour, 9);
    EXPECT_EQ(st.model.start.minute, 17);
    // The readings follow a curve, not a constant.
    std::set<double> pressures;
    for (const auto& v : dev->Values())
        pressures.insert(v.first);
    EXPECT_GE(pressures.size(), 3u);
    // Stopped: the readings wait for a download.
    EXPECT_EQ(End("RS"), "OK");
    EXPECT_EQ(Value("UI25"), "04");
    const int kept = dev->ReadingCount();
    sim.AdvanceClock(600);
    EXPECT_EQ(Value("NR").toInt(), kept) << "a stopped gauge records nothing";
}

// One battery: the status page's supply word, "MS5", the A/D row and the
// programme's view read the same value.
TEST_F(WholeGaugeTest, OneBatteryEverywhere)
{
    sim.State().model.battery = 3.61f;
    EXPECT_EQ(Value("MS5"), "3.610");
    EXPECT_FLOAT_EQ(sim.findChild<gaugesim::ServiceTools*>()->Measured(5), 3.61f);
}

namespace {
// The data bytes of hex record lines (":LLAAAATT<data>CC").
QByteArray HexData(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& l : lines) {
        if (!l.startsWith(':') || l.size() < 11)
            continue;
        const int n = l.mid(1, 2).toInt(nullptr, 16);
        if (l.mid(7, 2) != "00")
            continue;
        out += QByteArray::fromHex(l.mid(9, 2 * n));
    }
    return out;
}
}  // namespace

// What a real gauge holds: a command log of what it was sent, a calibrated
// transducer block, radio module fields in plain text.
TEST_F(WholeGaugeTest, HoldsWhatARealGaugeHolds)
{
    // The log: its start-up version record, then the commands received.
    EXPECT_EQ(Value("SN"), "1234");
    const QByteArray log = HexData(Ask("EU"));
    ASSERT_FALSE(log.isEmpty());
    EXPECT_NE(log.count('\0'), log.size()) << "the log is more than zeros";
    const qsizetype vr = log.indexOf("VR");
    EXPECT_GE(vr, 0) << "the start-up version record";
    EXPECT_GT(log.indexOf("SN", vr), vr) << "the command it was sent";

    // The transducer block: not erased, and its bytes add up (mod 256) to 0.
    const QByteArray block = HexData(Ask("UHFF:8100-81FF/0000"));
    ASSERT_EQ(block.size(), 256);
    EXPECT_NE(block.count('\xFF'), block.size()) << "an erased block";
    unsigned sum = 0;
    for (char b : block)
        sum += uint8_t(b);
    EXPECT_EQ(sum % 256, 0u) << "the block's checksum holds";

    // The radio module: firmware, part number and date of birth as written.
    gaugesim::RadioBase base;
    QByteArray firmware, part;
    for (int i = 29; i <= 35; ++i)
        firmware += char(base.Eeprom(i));
    for (int i = 144; i <= 158; ++i)
        part += char(base.Eeprom(i));
    EXPECT_EQ(firmware.toStdString(), "v6.3.0A");
    EXPECT_FALSE(part.contains('\0')) << part.toHex().toStdString();
    EXPECT_EQ(base.Eeprom(224), 0x07) << "born in July";
    EXPECT_EQ(base.Eeprom(225), 0x15);
}

// Stopping a recording marks only the readings recorded since the last
// download: a gauge that was downloaded and recorded nothing since keeps
// its mark clear; one reading more sets it.
TEST_F(WholeGaugeTest, StopMarksOnlyReadingsSinceTheLastDownload)
{
    gaugesim::GaugeState& st = sim.State();
    st.model.recording = true;
    st.model.needsDownload = false;  // downloaded, nothing came since
    EXPECT_EQ(Value("UI25"), "00");
    EXPECT_EQ(End("RS"), "OK");
    EXPECT_EQ(Value("UI25"), "00") << "nothing recorded since the download";
    EXPECT_EQ(End("IN"), "OK") << "nothing waits: the initialisation may go ahead";

    // Recording again on the clock: the readings it takes are waiting
    // after the stop.
    st.model.recording = true;
    st.model.needsDownload = false;
    st.growing = true;
    const int before = dev->ReadingCount();
    sim.AdvanceClock(60);
    EXPECT_EQ(End("RS"), "OK");
    EXPECT_GT(dev->ReadingCount(), before);
    EXPECT_EQ(Value("UI25"), "04");
}

// The status page and the single queries follow the memory: the last
// reading, the reading count and the measured range are the recording's,
// before and after an erase and a new programme.
TEST_F(WholeGaugeTest, StatusFollowsTheMemory)
{
    gaugesim::GaugeState& st = sim.State();
    st.HoldClock(true);
    auto page = [&] {
        QByteArray bytes;
        for (const QByteArray& l : Ask("QS"))
            if (l.startsWith(':'))
                bytes += QByteArray::fromHex(l.mid(9, 2 * l.mid(1, 2).toInt(nullptr, 16)));
        return bytes;
    };
    auto stamp = [](const QByteArray& p, int at) {
        // ss mm hh - dd MM yy as BCD, shown as "hh:mm:ss MM/dd/yy".
        auto b = [&](int i) { return QByteArray::number(uint8_t(p[at + i]), 16).rightJustified(2, '0'); };
        return b(2) + ":" + b(1) + ":" + b(0) + " " + b(5) + "/" + b(4) + "/" + b(6);
    };
    auto floatAt = [](const QByteArray& p, int at) {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | uint8_t(p[at + i]);
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    };
    // The laid-down recording: 40 readings a minute from 08:00.
    const int n = dev->ReadingCount();
    ASSERT_EQ(n, 40);
    QByteArray p = page();
    ASSERT_EQ(p.size(), 768);
    EXPECT_EQ(stamp(p, 46), "08:00:00 03/15/24");
    EXPECT_EQ(stamp(p, 60), "08:39:00 03/15/24") << "the last of the 40 readings";
    EXPECT_EQ(Value("LT"), "08:39:00");
    EXPECT_EQ(Value("LD"), "03/15/2024");
    EXPECT_EQ(Value("NR"), "40");
    double lo0 = 1e30, hi0 = -1e30, lo1 = 1e30, hi1 = -1e30;
    for (const auto& v : dev->Values()) {
        lo0 = std::min(lo0, v.first), hi0 = std::max(hi0, v.first);
        lo1 = std::min(lo1, v.second), hi1 = std::max(hi1, v.second);
    }
    EXPECT_FLOAT_EQ(floatAt(p, 81), float(lo0 * 100.0));
    EXPECT_FLOAT_EQ(floatAt(p, 85), float(hi0 * 100.0));
    EXPECT_FLOAT_EQ(floatAt(p, 105), float(lo1));
    EXPECT_FLOAT_EQ(floatAt(p, 109), float(hi1));
    EXPECT_NEAR(Value("MN1").toDouble(), lo1, 1e-3);

    // Erased and programmed anew: no readings, no last reading, no range.
    EXPECT_EQ(End("RS"), "OK");
    Ask("UH0:8000-0:8000");
    EXPECT_EQ(End("IN"), "OK");
    EXPECT_EQ(End("ZC"), "OK");
    EXPECT_EQ(End("SI00:00:10"), "OK");
    EXPECT_EQ(End("SR10:45 03/15/24"), "OK");
    p = page();
    EXPECT_EQ(Value("NR"), "0");
    EXPECT_EQ(stamp(p, 60), "00:00:00 00/00/00") << "no reading, no last reading";
    EXPECT_EQ(Value("LT"), "00:00:00");
    EXPECT_EQ(stamp(p, 46), "10:45:00 03/15/24") << "the programmed start";
    EXPECT_EQ(floatAt(p, 81), 0.0f);
    EXPECT_EQ(floatAt(p, 109), 0.0f);

    // The start comes; the last reading and the range follow the readings.
    sim.AdvanceClock(15 * 60 + 25);  // 10:45:25: readings at :00, :10, :20
    p = page();
    EXPECT_EQ(Value("NR"), "3");
    EXPECT_EQ(stamp(p, 60), "10:45:20 03/15/24");
    EXPECT_EQ(Value("LT"), "10:45:20");
    EXPECT_GT(floatAt(p, 85), 0.0f);
    EXPECT_FLOAT_EQ(floatAt(p, 85), float(std::round(std::max({dev->Values()[0].first, dev->Values()[1].first,
                                                                 dev->Values()[2].first}) * 100.0)));
}
