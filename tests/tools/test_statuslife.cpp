// The simulated gauge's status byte over its recording life, as the data
// module's status query reads it.
#include "devicelink/test_mainroad_rig.h"
#include "tools/gaugesim/StatusLife.h"

#include <gtest/gtest.h>

namespace {

struct LifeRig {
    roadrig::Rig rig;
    gaugesim::StatusLife* life = gaugesim::InstallStatusLife(rig.sim);
    int Status()
    {
        PortLease lease(*rig.m);
        std::unique_ptr<DFileVKT> doc;
        EXPECT_TRUE(mainroad::QueryQUELDStatus(*rig.m, doc, true));
        return doc ? doc->StatusByte & 0x60 : -1;
    }
    bool Send(const QString& c)
    {
        PortLease lease(*rig.m);
        return mainroad::FindQUELD(*rig.m) && rig.m->SendQUELD(c);
    }
};

TEST(StatusLife, FollowsTheGaugesLife)
{
    LifeRig r;
    gaugesim::GaugeModel& m = r.rig.dev->Model();
    ASSERT_EQ(r.Status(), 0x20);  // the model starts recording

    // Stopping a recording leaves its readings to download.
    ASSERT_TRUE(r.Send("RS"));
    EXPECT_EQ(r.Status(), 0x00);
    EXPECT_TRUE(m.needsDownload);
    EXPECT_TRUE(r.rig.m->VKTComPort1->GetNeedsDownload());

    // Recording again after a download, nothing recorded since: stopping
    // leaves nothing waiting.
    ASSERT_TRUE(r.Send("SR"));
    EXPECT_EQ(r.Status(), 0x20);
    m.needsDownload = false;
    ASSERT_TRUE(r.Send("RS"));
    EXPECT_EQ(r.Status(), 0x00);
    EXPECT_FALSE(m.needsDownload);
    EXPECT_FALSE(r.rig.m->VKTComPort1->GetNeedsDownload());

    // A start time ahead: programmed until the clock gets there.
    ASSERT_TRUE(r.Send("SR10:45 03/15/24"));  // the model's clock reads 10:30 that day
    EXPECT_EQ(r.Status(), 0x40);
    EXPECT_EQ(m.start.hour, 10);
    EXPECT_EQ(m.start.minute, 45);
    r.life->AdvanceClock(20 * 60);
    EXPECT_EQ(r.Status(), 0x20);

    // Stopping a programme that never recorded.
    ASSERT_TRUE(r.Send("RS"));
    m.needsDownload = false;
    ASSERT_TRUE(r.Send("SR11:59 12/24/26"));
    ASSERT_TRUE(r.Send("RS"));
    EXPECT_EQ(r.Status(), 0x00);
    EXPECT_FALSE(m.needsDownload);

    // Start now.
    ASSERT_TRUE(r.Send("SR"));
    EXPECT_EQ(r.Status(), 0x20);
    EXPECT_EQ(r.rig.m->LeaseObjects(), 0);
}

TEST(StatusLife, ChannelsAnswerTheirOwnValues)
{
    LifeRig r;
    PortLease lease(*r.rig.m);
    ASSERT_TRUE(mainroad::FindQUELD(*r.rig.m));
    const float a = r.rig.m->GetQUELDFloat("MS0", -1);
    const float b = r.rig.m->GetQUELDFloat("MS1", -1);
    const float c = r.rig.m->GetQUELDFloat("MS2", -1);
    EXPECT_FLOAT_EQ(a, 123456.0f);
    EXPECT_FLOAT_EQ(b, 78.25f);
    EXPECT_FLOAT_EQ(c, 3.5f);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_GT(r.rig.m->GetQUELDFloat("MS5", -1), 3.0f);  // the battery as before
}

}  // namespace
