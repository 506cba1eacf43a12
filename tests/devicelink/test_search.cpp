// The port-level search: wake bytes, tries and the search after a
// time-out.
#include "test_comport_fixture.h"

TEST_F(ComPortTest, SearchTriesUpToSixWakeBytes)
{
    const struct {
        int ignored;    // wake bytes the gauge sleeps through
        bool found;
        int wakeBytes;  // sent in all
    } cases[] = {
        {0, true, 1}, {1, true, 2}, {2, true, 3}, {5, true, 6}, {6, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ignored);
        sim.SetAwake(false);
        sim.ClearTranscript();
        sim.IgnoreWakeBytes(c.ignored);
        // Unanswered wake bytes wait out their limit: keep it short there.
        port->SetCommandSpeed(c.ignored > 0 ? kShortTicks : kAnsweredTicks);
        EXPECT_EQ(port->FindQUELD(), c.found);
        EXPECT_EQ(port->GetQUELDFound(), c.found);
        EXPECT_EQ(sim.CountReceived(0x06), c.wakeBytes);
        EXPECT_EQ(sim.Awake(), c.found);
        sim.IgnoreWakeBytes(0);
    }
}

TEST_F(ComPortTest, TryBaudSetsTheRateFirst)
{
    sim.SetBaud(19200);
    EXPECT_GT(port->TryBaud(19200), 0);
    EXPECT_EQ(port->GetBaud(), 19200);
    EXPECT_EQ(sim.HostBaud(), 19200);
    EXPECT_EQ(sim.CountReceived(0x06), 1);
}

TEST_F(ComPortTest, ReleaseByteIsAnsweredLikeTheWakeByte)
{
    sim.SetReleaseAnswer('|');
    EXPECT_EQ(port->UnsuspendQUELD(), 4);
    EXPECT_EQ(sim.CountReceived(0x0E), 1);
}

TEST_F(ComPortTest, EscapeSearchKeepsTheExchangeTexts)
{
    Wake();
    port->SetVKTinS("reply");
    port->SetVKToutS("CMD\n");
    EXPECT_TRUE(port->SendESC());
    EXPECT_EQ(port->GetVKTinS(), QByteArray("reply"));
    EXPECT_EQ(port->GetVKToutS(), QByteArray("CMD\n"));
    const QByteArray sent = sim.ReceivedBytes();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.at(0), char(0x1B));
    EXPECT_EQ(sent.count(char(0x06)), 1);
}
