// The main window's device search as every device action runs it.
#include "test_mainroad_rig.h"

using roadrig::Rig;

TEST(MainRoadSearch, FoundAndNotFound)
{
    struct Case { bool silent; bool found; int messages; };
    for (const Case& c : {Case{false, true, 0}, Case{true, false, 1}}) {
        Rig r;
        r.sim.SetSilent(c.silent);
        ASSERT_TRUE(r.m->AcquirePort());
        const int leases = r.m->GetOpenCount();
        EXPECT_EQ(mainroad::FindQUELD(*r.m), c.found);
        EXPECT_EQ(r.m->GetOpenCount(), leases);
        EXPECT_EQ(r.prompts.messages.size(), c.messages);
        if (!c.found) {
            EXPECT_EQ(r.prompts.messages[0], "|QUELD Not Found!!!");
            EXPECT_TRUE(r.main.captions.contains("QUELD Not Found!!!"));
            EXPECT_GE(r.main.endOps, 1);
        }
        EXPECT_EQ(r.main.captions.first(), "Finding QUELD...");
        EXPECT_EQ(r.main.captions.last(), "Select a Function");
        r.m->ReleasePort();
    }
}

// A device arrival while the port stayed open: the next search reopens it.
TEST(MainRoadSearch, ChangedDeviceListReopensThePort)
{
    Rig r;
    int closes = 0;
    QObject::connect(r.m.get(), &TVKTModule::PortClosed, [&] { ++closes; });
    ASSERT_TRUE(r.m->AcquirePort());
    host::Run().PortChanged = true;
    EXPECT_TRUE(mainroad::FindQUELD(*r.m));
    EXPECT_FALSE(host::Run().PortChanged);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(r.main.portMenuBuilds, 1);
    EXPECT_TRUE(r.m->GetPortOpen());
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    r.m->ReleasePort();
}

// The changed port cannot be opened again (the device went away): the
// search fails and is not run; the port's open error is the one message
// (no "not found" after it); the caller's release afterwards leaves no
// lease behind.
TEST(MainRoadSearch, ChangedPortThatCannotReopenFailsTheSearch)
{
    Rig r;
    ASSERT_TRUE(r.m->AcquirePort());
    r.map.SetOverride(roadrig::kGaugePort, r.root.filePath("gone"));
    host::Run().PortChanged = true;
    r.sim.ClearTranscript();
    EXPECT_FALSE(mainroad::FindQUELD(*r.m));
    EXPECT_FALSE(host::Run().PortChanged);
    EXPECT_EQ(r.main.portMenuBuilds, 1);
    EXPECT_FALSE(r.m->GetPortOpen());
    ASSERT_EQ(r.prompts.messages.size(), 1) << r.prompts.messages.join('\n').toStdString();
    EXPECT_TRUE(r.prompts.Shown("Cannot open COM5"));
    EXPECT_FALSE(r.prompts.Shown("QUELD Not Found!!!"));
    EXPECT_GE(r.main.endOps, 1);
    EXPECT_EQ(r.main.captions.last(), "Select a Function");
    EXPECT_TRUE(r.sim.Transcript().empty());
    r.m->ReleasePort();
    EXPECT_EQ(r.m->GetOpenCount(), 0);
}

// The reopen after a device arrival keeps every lease counted: a holder
// (a Sample Channels dialog) keeps its port when the searcher lets go.
TEST(MainRoadSearch, LeasesSurviveTheReopenOfAChangedDeviceList)
{
    Rig r;
    int closes = 0;
    QObject::connect(r.m.get(), &TVKTModule::PortClosed, [&] { ++closes; });
    PortLease holder(*r.m);
    ASSERT_TRUE(holder);
    PortLease searcher(*r.m);
    ASSERT_TRUE(searcher);
    ASSERT_EQ(r.m->GetOpenCount(), 2);
    host::Run().PortChanged = true;
    EXPECT_TRUE(mainroad::FindQUELD(*r.m));
    EXPECT_EQ(closes, 1);  // reopened
    EXPECT_EQ(r.m->GetOpenCount(), 2);
    searcher.Release();
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    EXPECT_FALSE(r.m->VKTTimer->isActive());  // no close is pending
    EXPECT_TRUE(r.m->GetPortOpen());
    EXPECT_TRUE(r.m->SendQUELD("SN"));
    holder.Release();
    EXPECT_EQ(r.m->GetOpenCount(), 0);
}

// A holder whose port a failed reopen closed (the device was gone for the
// search after a device-list change) renews its lease once the device is
// back: the port opens and is counted once, for the holder. On an open port
// a renewal changes nothing; while the device is still gone it fails and
// holds nothing, and the next renewal takes the lease.
TEST(MainRoadSearch, ALeaseWhosePortWasClosedUnderItIsRenewed)
{
    Rig r;
    PortLease holder(*r.m);
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder.Renew(*r.m));
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    EXPECT_EQ(r.m->LeaseObjects(), 1);

    r.map.SetOverride(roadrig::kGaugePort, r.root.filePath("gone"));
    host::Run().PortChanged = true;
    {
        PortLease searcher(*r.m);
        EXPECT_FALSE(mainroad::FindQUELD(*r.m));
    }
    ASSERT_FALSE(r.m->GetPortOpen());
    ASSERT_TRUE(holder.Held());

    EXPECT_FALSE(holder.Renew(*r.m));
    EXPECT_FALSE(holder.Held());
    EXPECT_EQ(r.m->LeaseObjects(), 0);

    r.map.SetOverride(roadrig::kGaugePort, r.sim.SlavePath());
    EXPECT_TRUE(holder.Renew(*r.m));
    EXPECT_TRUE(r.m->GetPortOpen());
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    EXPECT_EQ(r.m->LeaseObjects(), 1);
    EXPECT_TRUE(r.m->SendQUELD("SN"));
    holder.Release();
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    EXPECT_EQ(r.m->LeaseObjects(), 0);
}
