// The demo gauge that the gaugesim program starts tells one story: its
// version reply, its status page, its code flash, its memory, its command
// log (decoded as the command log window decodes it) and its field-anomaly
// page agree with each other. Asked over the real serial port.
#include "devicelink/VktReply.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "programming/FlashImage.h"
#include "recording/XModemArray.h"
#include "service/CommandLog.h"
#include "devicelink/FieldAnomalyPage.h"
#include "tools/gaugesim/DemoGauge.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/WholeGauge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace {

constexpr quint32 kLimitMs = 20000;  // a safety net, not a timing
const QDateTime kNow(QDate(2026, 12, 16), QTime(10, 20, 30));

struct DemoRig {
    gaugesim::GaugeSim sim;
    gaugesim::GaugeDevice* dev = nullptr;
    platform::SerialPort port;
    DemoRig()
    {
        dev = gaugesim::InstallWholeGauge(sim);
        gaugesim::MakeDemoGauge(sim, kNow);
        sim.State().HoldClock(true);  // the story as it stands at kNow
        sim.SetAwake(true);
        sim.SetRequireUnlock(false);
        EXPECT_TRUE(sim.Start());
        EXPECT_TRUE(port.Open(sim.SlavePath()));
        port.SetBaud(9600);
    }
    // The gauge's command log as EU uploads it; why says what failed.
    bool UploadLog(VKTCommandLog& log, std::string& why)
    {
        std::vector<std::string> lines;
        for (const QByteArray& l : Ask("EU"))
            lines.push_back(l.toStdString());
        return log.ReplaceImage(VKTCommandLog::LoadImageLines(lines, why));
    }
    // Payload lines and the terminator, without the echo.
    QList<QByteArray> Ask(const QByteArray& command)
    {
        port.Read();
        port.Write(command + "\n");
        EXPECT_TRUE(platform::WaitUntil(
            [&] {
                const QByteArray in = port.Peek();
                return in.endsWith("OK\r\n") || in.endsWith("ERROR\r\n");
            },
            kLimitMs))
            << command.toStdString();
        QList<QByteArray> out;
        for (QByteArray l : port.Read().split('\n')) {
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
    // The data of an Intel HEX reply at its addresses (plus offset).
    XModemArray Image(const QByteArray& command, int32_t size, int32_t offset = 0)
    {
        XModemArray im(size);
        im.Fill(0x00);
        im.SetAddressOffset(offset);
        std::vector<std::string> lines;
        for (const QByteArray& l : Ask(command))
            lines.push_back(l.toStdString());
        EXPECT_TRUE(im.LoadHexLines(lines, false, 0)) << command.toStdString();
        return im;
    }
};

std::string Stamp(const XModemArray& p, int at)
{
    char t[32];
    std::snprintf(t, sizeof t, "%02X:%02X:%02X %02X/%02X/%02X", p.ReadByte(at + 2), p.ReadByte(at + 1), p.ReadByte(at),
                  p.ReadByte(at + 5), p.ReadByte(at + 4), p.ReadByte(at + 6));
    return t;
}

}  // namespace

// One version: the reply to "VR" as the port reads it, the status page's
// version bytes, the firmware text of the code flash (as the flashing
// window reads it) and the log's version records.
TEST(DemoGauge, OneVersionEverywhere)
{
    DemoRig r;
    const QByteArray vr = r.Value("VR");
    const vktreply::Version v = vktreply::ParseVersion(vr);
    EXPECT_EQ(v.major, 11);
    EXPECT_EQ(v.minor, 20);
    EXPECT_EQ(v.revLevel, 9);
    EXPECT_EQ(v.boardType, 4);  // JC
    EXPECT_EQ(v.osVerDate.toStdString(), "11.20 03/14/19");

    const XModemArray page = r.Image("QS", 768);
    EXPECT_EQ(page.ReadByte(8), 0x11);
    EXPECT_EQ(page.ReadByte(9), 0x20);
    EXPECT_EQ(page.ReadByte(209), 'K');

    // The code flash holds a valid 56 KB image of that firmware for this
    // board, read back as the flashing window reads it.
    XModemArray code = r.Image("UHEE:0000-DFFF/0000", 0x10000);
    for (int32_t p = 0xE000; p < 0x10000; ++p)
        code.WriteByte(p, 0xFF);
    EXPECT_EQ(code.ReadByte(0), 0x02);
    EXPECT_EQ(code.OsVersionText(), "11.20");
    EXPECT_EQ(code.PcbRevisionText(), " rev. K PCB");
    EXPECT_TRUE(flash::SizeTestLarge(code));
    EXPECT_EQ(flash::ComputeChecksumOf(code, true), flash::StoredChecksumOf(code, true));
    EXPECT_EQ(code.ReadText(0x80, 4), r.sim.SerialNumber().toStdString());
    EXPECT_EQ(code.ReadByte(0xDDFF), r.sim.findChild<gaugesim::GaugeFlash*>()->Code[0xDDFF]);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(code.ReadByte(0xDE00 + i), r.sim.findChild<gaugesim::GaugeFlash*>()->XdcrBlock[size_t(i)]) << i;

    VKTCommandLog log;
    std::string why;
    ASSERT_TRUE(r.UploadLog(log, why)) << why;
    EXPECT_EQ(log.FindRevMarker(), 9);
    log.BuildLists(log.FindOldest(), 7);
    int versions = 0;
    for (int32_t a : log.Records())
        if (log.RecordText(a) == "VR") {
            ++versions;
            EXPECT_EQ(log.OutputText(a), vr.toStdString() + " OK");
        }
    EXPECT_GE(versions, 3);
}

// Status, memory and command log agree: the readings the page counts are
// the memory's, the first and last reading and the measured range are the
// recording's, the log's last programme started this recording, its
// hourly temperatures are the recording's, its newest supplies are the
// battery and Vcc the gauge answers, and the anomaly page counts exactly
// the events the log holds.
TEST(DemoGauge, StatusMemoryAndLogAgree)
{
    DemoRig r;
    const gaugesim::GaugeDevice& dev = *r.dev;
    ASSERT_EQ(dev.ReadingCount(), 40);
    const XModemArray page = r.Image("QS", 768);
    EXPECT_EQ(page.ReadUInt32(18), 40u);
    EXPECT_EQ(r.Value("NR"), "40");
    EXPECT_EQ(Stamp(page, 53), "10:20:30 12/16/26") << "the gauge's clock";
    EXPECT_EQ(Stamp(page, 46), "09:41:00 12/16/26") << "the first reading";
    EXPECT_EQ(Stamp(page, 60), "10:20:00 12/16/26") << "the last reading";
    EXPECT_EQ(r.Value("LT"), "10:20:00");
    EXPECT_EQ(r.Value("TS"), "09:41:00");
    EXPECT_EQ(page.ReadByte(10) & 0x60, 0x20) << "recording";
    EXPECT_EQ(page.ReadByte(12) & 0x04, 0x04) << "its readings wait for a download";
    double lo = 1e30, hi = -1e30;
    for (const auto& v : dev.Values())
        lo = std::min(lo, v.second), hi = std::max(hi, v.second);
    EXPECT_FLOAT_EQ(page.ReadFloatBE(81 + 24), float(lo));
    EXPECT_FLOAT_EQ(page.ReadFloatBE(81 + 28), float(hi));

    VKTCommandLog log;
    std::string why;
    ASSERT_TRUE(r.UploadLog(log, why)) << why;
    log.SetBoardLevel(log.FindRevMarker());
    const int32_t oldest = log.FindOldest();
    ASSERT_GE(oldest, 0);
    log.BuildLists(oldest, 7);

    // The last programme started this recording; nothing is newer than
    // the gauge's clock.
    std::string lastStart;
    double lastStartAt = 0, newest = 0;
    std::map<int, int> events;
    for (int32_t a : log.Records()) {
        const double at = log.StampAt(a);
        newest = std::max(newest, at);
        const std::string in = log.RecordText(a);
        if (in.rfind("SR", 0) == 0)
            lastStart = in, lastStartAt = at;
        if (const int code = log.EventCode(a))
            ++events[code];
    }
    EXPECT_EQ(lastStart, "SR09:41 12/16/26");
    const double firstReading = double(VKTCommandLog::EncodeDate(2026, 12, 16)) + (9 * 3600 + 41 * 60) / 86400.0;
    EXPECT_LT(lastStartAt, firstReading);
    EXPECT_LE(newest, double(VKTCommandLog::EncodeDate(2026, 12, 16)) + (10 * 3600 + 20 * 60 + 30) / 86400.0 + 1e-9);

    // Hourly temperatures: the previous job's and this recording's 10:00,
    // which is its reading 19; the transducer's in hundredths of a degree.
    ASSERT_FALSE(log.XdcrTemperatures().empty());
    EXPECT_EQ(log.Temperatures().size(), log.XdcrTemperatures().size());
    EXPECT_EQ(log.BothTemperatures().size(), log.XdcrTemperatures().size());
    const std::string lastTemp = log.XdcrTemperatures().back();
    ASSERT_EQ(lastTemp.rfind("12/16/2026 10:00:00  ", 0), 0u) << lastTemp;
    EXPECT_NEAR(std::stod(lastTemp.substr(21)), dev.Values()[19].second, 0.02) << lastTemp;

    // Supplies: the newest voltage record is the battery and Vcc the gauge
    // answers now.
    ASSERT_FALSE(log.Voltages().empty());
    const std::string volts = log.Voltages().back();
    const std::string battery = r.Value("MS5").toStdString();
    const std::string vcc = r.Value("MS8").toStdString();
    EXPECT_NE(volts.find("Vb=" + battery + " "), std::string::npos) << volts << " / " << battery;
    EXPECT_NE(volts.find("Vc=" + vcc), std::string::npos) << volts << " / " << vcc;
    EXPECT_GE(log.Voltages().size(), 5u) << "the supplies of every wake and every midnight of the job";

    // The anomaly page, as the field-anomaly window and the download road
    // read it on this rev level, counts the log's events; its total is the
    // page's and "UE"'s.
    QStringList faLines;
    for (const QByteArray& l : r.Ask(fapage::PageRequest(9).toLatin1()))
        faLines << QString::fromLatin1(l);
    fapage::Page fa{};
    ASSERT_EQ(fapage::LoadPage(faLines, fa), 256);
    int anomalies = 0;
    for (int code = 0x10; code <= 0xEF; ++code) {
        EXPECT_EQ(fa[size_t(code)], events[code]) << std::hex << code;
        if (code != 0x86 && code != 0x87)
            anomalies += events[code];
    }
    EXPECT_EQ(events[0x86], int(log.Temperatures().size()));
    EXPECT_GT(anomalies, 0) << "a gauge in service has counted a few";
    EXPECT_TRUE(fapage::HasAnomalies(fa)) << "the field-anomaly window shows them";
    EXPECT_EQ(r.Value(fapage::PresenceQuery(9).toLatin1()).toInt(nullptr, 16), anomalies);
    EXPECT_EQ(fa[0xFF], anomalies);
    EXPECT_EQ(page.ReadByte(511), anomalies);
    EXPECT_EQ(r.Value("UE").toInt(nullptr, 16), anomalies);
}

// The log goes on: a wake after sleep logs the supplies, the commands
// follow, and the hours the recording passes log their temperatures, each
// counted on the anomaly page.
TEST(DemoGauge, TheLogGoesOn)
{
    DemoRig r;
    gaugesim::GaugeModel& m = r.sim.State().model;
    const int hours = m.anomalyPage[0x86];
    r.sim.SetAwake(false);
    r.port.Write(QByteArray(1, gaugesim::kWakeByte));
    ASSERT_TRUE(platform::WaitUntil([&] { return r.sim.Awake(); }, kLimitMs));
    r.sim.AdvanceClock(3600);  // 11:20:30: the 11:00 reading came
    EXPECT_EQ(r.Value("NR"), "100");
    VKTCommandLog log;
    std::string why;
    ASSERT_TRUE(r.UploadLog(log, why)) << why;
    log.SetBoardLevel(log.FindRevMarker());
    log.BuildLists(log.FindOldest(), 7);
    EXPECT_EQ(m.anomalyPage[0x86], hours + 1);
    ASSERT_FALSE(log.XdcrTemperatures().empty());
    EXPECT_EQ(log.XdcrTemperatures().back().rfind("12/16/2026 11:00:00  ", 0), 0u) << log.XdcrTemperatures().back();
    EXPECT_EQ(log.Voltages().back().rfind("12/16/2026 10:20:30  ", 0), 0u) << log.Voltages().back();
    bool nrLogged = false;
    for (int32_t a : log.Records())
        nrLogged = nrLogged || log.RecordText(a) == "NR";
    EXPECT_TRUE(nrLogged);
}

// Every single-field answer is the field the status page holds for it,
// read back as the same number: the calibration of channels 0-3 (kind,
// span, zero, factor), the measured minimum and maximum, the reading count
// and the channels. For the demo gauge as it is, and for a few states the
// gauge can be set to: a span of 1 on channel 0, fractions that four
// decimals would not carry, and firmware that writes whole figures with a
// point.
TEST(DemoGauge, SingleFieldAnswersAreThePagesFields)
{
    const struct {
        const char* name;
        std::function<void(gaugesim::GaugeModel&)> set;
    } states[] = {
        {"the demo gauge", [](gaugesim::GaugeModel&) {}},
        {"span 1 on channel 0", [](gaugesim::GaugeModel& m) { m.cal[0][3] = 1.0f; }},
        {"fractions",
         [](gaugesim::GaugeModel& m) {
             m.channelMask = 0x1F;
             m.cal[0] = {0.0f, 0.0f, -0.00012345f, 10000.5f, 9.0f, 2950.125f};
             m.cal[2] = {1.5f, 2.25f, 0.333333f, 12.5f, 2.0f, 0.0001f};
             m.cal[3] = {-7.0f, 7.0f, 1e-7f, 19.99f, 4.0f, 123456.7f};
         }},
        {"whole figures with a point",
         [](gaugesim::GaugeModel& m) {
             m.decimalReplies = true;
             m.channelMask = 0x0F;
             m.cal[2][3] = 15.0f;
             m.cal[3][4] = 3.0f;
         }},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        DemoRig r;
        s.set(r.dev->Model());
        const XModemArray page = r.Image("QS", 768);
        auto number = [&](const QByteArray& command) {
            const QByteArray reply = r.Value(command);
            double v = 0;
            EXPECT_TRUE(vktreply::ParseFloat(reply, &v)) << command.toStdString() << " " << reply.toStdString();
            return static_cast<float>(v);
        };
        for (int k = 0; k < 4; ++k) {
            const QByteArray ch = QByteArray::number(k);
            const int at = 81 + 24 * k;
            EXPECT_EQ(number("MN" + ch), page.ReadFloatBE(at)) << k;
            EXPECT_EQ(number("MX" + ch), page.ReadFloatBE(at + 4)) << k;
            EXPECT_EQ(number("OC" + ch + "Z"), page.ReadFloatBE(at + 8)) << k;
            EXPECT_EQ(number("OC" + ch + "S"), page.ReadFloatBE(at + 12)) << k;
            EXPECT_EQ(number("OC" + ch + "I"), page.ReadFloatBE(at + 16)) << k;
            EXPECT_EQ(number("OC" + ch + "P"), page.ReadFloatBE(at + 20)) << k;
        }
        EXPECT_EQ(r.Value("NR").toUInt(), page.ReadUInt32(18));
        QByteArray digits;
        for (int n = 0; n < 8; ++n)
            if (page.ReadByte(11) & (1 << n))
                digits += char('0' + n);
        EXPECT_EQ(r.Value("OA"), digits);
    }
}
