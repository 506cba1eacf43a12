// The live graph fed by live-data lines through the data module's packet
// handler, the way the gauge's stream reaches it.
#include "app/Realgraf.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "plotting/Vktgraph.h"

namespace {

// The device steps of closing, without a gauge; the active flag stays the
// data module's.
struct NoDeviceHost : LiveGraphHost {
    int stops = 0, releases = 0;
    void PacketOff() override {}
    void StopLiveStream() override { ++stops; }
    void ReleasePort() override { ++releases; }
    void EndOperation() override {}
    void ShowClosing() override {}
    void HideClosing() override {}
};

TEST(LiveGraphFeed, PacketLinesBecomePointsAndRescaleTheGraph)
{
    QStandardPaths::setTestModeEnabled(true);
    settings::Current().PressureUnits = 0;
    TVKTModule module(nullptr);
    TVKTModule* saved = VKTModule;
    VKTModule = &module;
    TLiveGraphMainHost feed;
    host::SetMainWindow(&feed);
    NoDeviceHost devices;

    QPointer<TRealGraphForm> w = new TRealGraphForm(nullptr, nullptr);
    RealGraphForm = w;
    w->SetLiveHost(&devices);
    w->LiveChannels.Count = 2;
    w->LiveChannels.Present[0] = w->LiveChannels.Present[1] = true;
    w->LiveChannels.Labels[0] = "WHP";
    w->LiveChannels.Labels[1] = "TEMP";
    w->LiveChannels.Units[0] = "PSIA";
    w->LiveChannels.Units[1] = "DEGF";
    w->resize(900, 600);
    w->StartRealTimeGraph();
    w->PointList = std::make_unique<std::vector<RealGraphList>>();
    module.SetRealTimeGraphActive(true);
    w->StartTime = QDateTime::currentDateTime();

    // Text lines: a blank, then the readings; the first is hundredths of psi.
    struct Line {
        const char* text;
        float pressure, temperature;
    } lines[] = {
        {" 123456 75.2\r", 1234.56f, 75.2f},
        {" 123500 75.3\r", 1235.0f, 75.3f},
        {" 12*3600 75.4\r", 1236.0f, 75.4f},  // '*' is dropped
        {" 3000000 80.0\r", 30000.0f, 80.0f}, // far above the pressure axis
        {"OK\r", 0, 0},                        // no live line: no point
    };
    std::size_t expected = 0;
    for (const auto& l : lines) {
        const int passes = w->DrawingPasses;
        module.ApdDataPacketPacket(QByteArray(l.text));
        if (l.pressure == 0)
            continue;
        ++expected;
        ASSERT_EQ(w->PointList->size(), expected) << l.text;
        EXPECT_FLOAT_EQ(w->PointList->back().Values[0], l.pressure);
        EXPECT_FLOAT_EQ(w->PointList->back().Values[1], l.temperature);
        EXPECT_FALSE(RealGraphList::HasValue(w->PointList->back().Values[2]));
        // Short lists and values beyond the axes rescale the graph.
        if (expected < 3 || l.pressure > 20000) {
            EXPECT_GT(w->DrawingPasses, passes) << l.text;
        }
        EXPECT_GE(w->SeriesState[0].YEnd, w->SeriesState[0].Max);
        EXPECT_LE(w->SeriesState[0].YStart, w->SeriesState[0].Min);
    }
    EXPECT_EQ(w->PointList->size(), 4u);
    EXPECT_EQ(w->SeriesState[0].Max, 30000.0f);
    EXPECT_EQ(w->PanelText(1), "WHP: 30000.00");

    // Closing stops the stream once, marks the graph inactive and gives the
    // port back.
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(RealGraphForm, nullptr);
    EXPECT_FALSE(module.GetRealTimeGraphActive());
    EXPECT_EQ(devices.stops, 1);
    EXPECT_EQ(devices.releases, 1);
    // Lines after the close are dropped.
    module.ApdDataPacketPacket(QByteArray(" 123456 75.2\r"));

    host::SetMainWindow(nullptr);
    VKTModule = saved;
}

}  // namespace
