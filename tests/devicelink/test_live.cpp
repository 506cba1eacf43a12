// Live data: the handler's rows and points for each line form, and the
// gauge's stream after "RN" (stray '*', NUL, DEL) arriving end to end as
// rows and points until "RF".
#include "test_mainroad_rig.h"

#include "devicelink/LiveData.h"
#include "devicelink/RealTime.h"
#include "platform/DataPacket.h"

#include <cmath>
#include <cstring>

using roadrig::Rig;

namespace {
QString Values(const QString& row) { return row.mid(13); }  // after " hh:mm:ss    "

// Every point's first value is one of the gauge's readings, in order, and
// its second is channel 1 of the same reading as the recording holds it
// (in the channel's units, not the gauge's counts).
void ExpectReadingsInOrder(const std::vector<host::LivePoint>& points, const gaugesim::GaugeDevice& dev)
{
    const auto& v = dev.Values();
    std::size_t k = 0;
    for (const host::LivePoint& p : points) {
        while (k < v.size() && std::abs(v[k].first - p.values[0]) > 0.011)
            ++k;
        ASSERT_LT(k, v.size()) << p.values[0];
        EXPECT_NEAR(p.values[1], v[k].second, 0.006) << "channel 1 of the reading of " << p.values[0];
    }
}
}  // namespace

TEST(LiveData, TextLinesBecomeRowsAndPoints)
{
#define LINE(x) std::string(x, sizeof(x) - 1)
    struct Case {
        std::string line;
        int units;
        QString rowValues;  // empty: no row
        std::vector<float> point;  // empty: no point
    };
    const Case cases[] = {
        {LINE(" 123456 75.2"), 0, "1234.56      75.20        ", {1234.56f, 75.2f, host::LivePoint::NoValue, host::LivePoint::NoValue}},
        {LINE(" 123456 75.2"), 1, "85.12        75.20        ", {85.1186f, 75.2f, host::LivePoint::NoValue, host::LivePoint::NoValue}},
        {LINE(" 1*234\x7f" "56 7\x00" "5.2"), 0, "1234.56      75.20        ", {1234.56f, 75.2f, host::LivePoint::NoValue, host::LivePoint::NoValue}},
        {LINE(" 0 0"), 0, "0.00         0.00         ", {0.0f, 0.0f, host::LivePoint::NoValue, host::LivePoint::NoValue}},  // zero is a reading
        {LINE(" 100 1 2 3 4 5"), 0, "1.00         1.00         2.00         3.00         4.00         ", {1.0f, 1, 2, 3}},
        {LINE(" "), 0, QString(), {}},
        {LINE("ABC"), 0, QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.c_str());
        Rig r;
        settings::Current().PressureUnits = c.units;
        r.main.readingsOpen = true;
        r.m->SetRealTimeGraphActive(true);
        r.m->RealTimeParser->SetMode(1);
        const QByteArray line = QByteArray::fromStdString(c.line);
        r.m->ApdDataPacketPacket(line);
        if (c.rowValues.isEmpty()) {
            EXPECT_TRUE(r.main.rows.isEmpty());
        } else {
            ASSERT_EQ(r.main.rows.size(), 1);
            EXPECT_EQ(Values(r.main.rows[0]), c.rowValues);
        }
        if (c.point.empty() || c.rowValues.isEmpty()) {
            EXPECT_TRUE(r.main.points.empty());
        } else {
            ASSERT_EQ(r.main.points.size(), 1u);
            for (int i = 0; i < 4; ++i) {
                const float want = c.point[static_cast<std::size_t>(i)];
                if (std::isnan(want))  // no value
                    EXPECT_TRUE(std::isnan(r.main.points[0].values[i])) << i;
                else
                    EXPECT_NEAR(r.main.points[0].values[i], want, 0.01) << i;
            }
        }
    }
}

// The readings view keeps what fits, and always the newest row.
TEST(LiveData, ReadingsViewKeepsAtLeastOneRow)
{
    for (int fits : {3, 0}) {
        Rig r;
        r.main.readingsOpen = true;
        r.main.rowLimit = fits;
        for (int i = 0; i < 10; ++i)
            r.m->ApdDataPacketPacket(" " + QByteArray::number(100 * i));
        ASSERT_FALSE(r.main.rows.isEmpty());
        EXPECT_EQ(r.main.rows.size(), fits ? 3 : 1);
        EXPECT_TRUE(r.main.rows.last().contains("9.00"));
    }
}

TEST(LiveData, HexPacketsWithTwoRadioUnits)
{
    Rig r;
    r.m->SetRealTimeGraphActive(true);
    RealTime& rt = *r.m->RealTimeParser;
    rt.SetFormat(0xFF);
    rt.SetChannels(0x03);
    host::Run().RadioUnitSelect = 1;
    settings::Current().Client1RadioMAC = 0x111111;
    settings::Current().Client2RadioMAC = 0x222222;
    r.m->RadioUnitIds = {1234, 5678};
    r.m->LiveChannelFlags = {true, true, false, false, false, false, false, false, false, false, false, false, false};
    const gaugesim::GaugeClock t;
    r.m->ApdDataPacketPacket(gaugesim::GaugeDevice::HexPacket(1234, t, 1, {150000.0f, 70.0f}));
    r.m->ApdDataPacketPacket(gaugesim::GaugeDevice::HexPacket(5678, t, 2, {250000.0f, 71.0f}));
    r.m->ApdDataPacketPacket(gaugesim::GaugeDevice::HexPacket(9999, t, 3, {1.0f, 2.0f}));
    r.m->ApdDataPacketPacket("3A" + QByteArray(58, '0'));  // bad checksum: no point
    ASSERT_EQ(r.main.points.size(), 3u);
    EXPECT_NEAR(r.main.points[0].values[0], 1500.0, 1e-3);
    EXPECT_TRUE(std::isnan(r.main.points[0].values[1]));
    EXPECT_NEAR(r.main.points[1].values[1], 2500.0, 1e-3);
    EXPECT_TRUE(std::isnan(r.main.points[1].values[0]));
    for (float v : r.main.points[2].values)
        EXPECT_TRUE(std::isnan(v));
    // Two values per unit: unit 1 fills values 0 and 1, unit 2 values 2 and 3.
    r.m->LiveChannelFlags[2] = true;
    r.main.points.clear();
    r.m->ApdDataPacketPacket(gaugesim::GaugeDevice::HexPacket(1234, t, 4, {150000.0f, 70.0f}));
    r.m->ApdDataPacketPacket(gaugesim::GaugeDevice::HexPacket(5678, t, 5, {250000.0f, 71.0f}));
    ASSERT_EQ(r.main.points.size(), 2u);
    EXPECT_NEAR(r.main.points[0].values[0], 1500.0, 1e-3);
    EXPECT_NEAR(r.main.points[0].values[1], 70.0, 1e-4);
    EXPECT_TRUE(std::isnan(r.main.points[0].values[2]) && std::isnan(r.main.points[0].values[3]));
    EXPECT_TRUE(std::isnan(r.main.points[1].values[0]) && std::isnan(r.main.points[1].values[1]));
    EXPECT_NEAR(r.main.points[1].values[2], 2500.0, 1e-3);
    EXPECT_NEAR(r.main.points[1].values[3], 71.0, 1e-4);
    host::Run().RadioUnitSelect = 0;
    settings::Current().Client1RadioMAC = settings::Current().Client2RadioMAC = 0;
}

// Without the radio relay, the point takes the live values whose flags
// are on, in order, four at most: channel 0 by the pressure units (as bar
// for any units but psi), channels 1 to 3 times their factors, value 5 a
// quarter, the counters of 11 and 12 scaled to 7,200,000 per 2^32.
TEST(LiveData, HexPacketValuesByTheLiveChannelFlags)
{
    auto asFloat = [](uint32_t w) {
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    };
    const float nv = host::LivePoint::NoValue;
    struct Case {
        const char* name;
        int units;
        std::vector<int> flags;
        std::vector<float> point;
    };
    const Case cases[] = {
        {"psi, first four flags", 0, {0, 1, 5, 6, 11}, {1500.0f, 140.0f, 2.5f, 7.0f}},
        {"other units: as bar", 2, {0}, {float(150000.0 * 0.0006894649751792609), nv, nv, nv}},
        {"counters", 0, {11, 12}, {1757.8125f, float(-7200000.0 / 4294967296.0), nv, nv}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        settings::Current().PressureUnits = c.units;
        r.m->SetRealTimeGraphActive(true);
        RealTime& rt = *r.m->RealTimeParser;
        rt.SetFormat(0xFF);
        rt.SetChannels(0xA3);  // channels 0, 1, 5 (slots 5, 6) and 7 (slots 11, 12)
        rt.Factors[0] = 2.0f;
        r.m->LiveChannelFlags = {};
        for (int g : c.flags)
            r.m->LiveChannelFlags[static_cast<std::size_t>(g)] = true;
        const std::vector<float> words = {150000.0f, 70.0f, 10.0f, 7.0f, asFloat(0x00100000u), asFloat(0xFFFFFFFFu)};
        r.m->ApdDataPacketPacket(gaugesim::GaugeDevice::HexPacket(1234, gaugesim::GaugeClock{}, 1, words));
        ASSERT_EQ(r.main.points.size(), 1u);
        for (int i = 0; i < 4; ++i) {
            const float want = c.point[static_cast<std::size_t>(i)];
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(r.main.points[0].values[i])) << i;
            else
                EXPECT_NEAR(r.main.points[0].values[i], want, 1e-4) << i;
        }
    }
    settings::Current().PressureUnits = 0;
}

// End to end: the gauge streams after "RN"; rows arrive through the port's
// collector; with neither window left the collector switches itself off.
TEST(LiveData, StreamFromTheGaugeArrivesAsRowsAndPoints)
{
    Rig r;
    r.dev->SetLiveIntervalMs(20);
    r.main.readingsOpen = true;
    r.m->SetRealTimeGraphActive(true);
    r.m->RealTimeParser->SetMode(1);
    ASSERT_TRUE(r.m->AcquirePort());
    ASSERT_TRUE(r.m->FindQUELD());
    ASSERT_TRUE(r.m->SendQUELD("RM00"));
    r.m->SetPacketEnabled(true);
    ASSERT_TRUE(r.m->SendQUELD("RN"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return r.main.points.size() >= 8; }, 60000));
    EXPECT_GE(r.main.rows.size(), 1);
    // The values are the gauge's readings (hundredths of psi to psi).
    ExpectReadingsInOrder(r.main.points, *r.dev);
    ASSERT_TRUE(r.m->SendQUELD("RF"));
    EXPECT_FALSE(r.dev->Streaming());

    // Hex packets on the graph road.
    r.main.points.clear();
    r.m->RealTimeParser->SetFormat(0xFF);
    r.m->RealTimeParser->SetChannels(0x0F);
    r.dev->Model().channelMask = 0x0F;  // the packets carry the gauge's active channels
    ASSERT_TRUE(r.m->SendQUELD("RMFF"));
    ASSERT_TRUE(r.m->SendQUELD("RN"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return r.main.points.size() >= 5; }, 60000));
    ExpectReadingsInOrder(r.main.points, *r.dev);
    // Both windows gone: the next line switches the collector off.
    r.main.readingsOpen = false;
    r.m->SetRealTimeGraphActive(false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.m->ApdDataPacket->Enabled(); }, 60000));
    r.m->SendQUELD("RF");
    r.m->ReleasePort();
}
