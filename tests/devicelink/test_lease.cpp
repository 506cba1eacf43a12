/*
 * Exercises the counted use of a serial port. AcquirePort adds a use and opens the port for the
 * first one, ReleasePort takes a use away, and when the count reaches zero VKTTimer closes the
 * port after a delay unless a new acquire stops it. PortLease ties one use to the lifetime of an
 * object, so leaving its scope gives the use back. A close also sets PortListStale in the shared
 * run state, which the idle handlers later turn into a rebuilt port menu. Each test builds its own
 * Rig.
 */
#include "test_datamod_rig.h"

#include <QElapsedTimer>
#include <QTimer>

using rig::Rig;

TEST(Lease, OpensOnFirstUseAndClosesAfterTheLastRelease)
{
    Rig r;
    EXPECT_FALSE(r.port().GetOpen());
    ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_TRUE(r.port().GetOpen());
    EXPECT_TRUE(r.m->GetPortOpenFlag());
    ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_EQ(r.m->GetOpenCount(), 2);

    r.m->ReleasePort();
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    // One use is left, so the close timer must not start yet; it belongs to the step from 1 to 0.
    EXPECT_FALSE(r.m->VKTTimer->isActive());
    EXPECT_TRUE(r.port().GetOpen());

    // The port still works between the two releases.
    EXPECT_TRUE(r.m->FindQUELD());
    EXPECT_TRUE(r.m->SendQUELD("NR"));

    // The clock starts before the release that arms the timer. Started afterwards, it could miss
    // part of the 2500 ms and fail the lower bound below.
    QElapsedTimer since;
    since.start();
    r.m->ReleasePort();
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    EXPECT_TRUE(r.m->VKTTimer->isActive());
    EXPECT_EQ(r.m->VKTTimer->interval(), 2500);
    EXPECT_TRUE(r.port().GetOpen()) << "the port waits for the timer";
    ASSERT_TRUE(r.waitClosed());
    EXPECT_GE(since.elapsed(), 2500) << "closed before the close time";
    EXPECT_FALSE(r.m->GetPortOpenFlag());
    EXPECT_TRUE(host::Run().PortListStale);
}

TEST(Lease, AcquireDuringTheCloseTimeKeepsThePortOpen)
{
    Rig r;
    ASSERT_TRUE(r.m->AcquirePort());
    r.m->ReleasePort();
    ASSERT_TRUE(r.m->VKTTimer->isActive());
    int closes = 0;
    QObject::connect(r.m.get(), &TVKTModule::PortClosed, [&] { ++closes; });
    ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_FALSE(r.m->VKTTimer->isActive());
    // Let well over the close time pass on the event loop: still open.
    bool fired = false;
    // 3000 ms is longer than the 2500 ms close time, so a timer that the second acquire had failed
    // to stop would have fired before this wait ends.
    QTimer::singleShot(3000, [&] { fired = true; });
    ASSERT_TRUE(testsupport::WaitFor([&] { return fired; }, 60000));
    EXPECT_TRUE(r.port().GetOpen());
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(host::Run().PortListStale);
    r.m->ReleasePort();
    EXPECT_TRUE(r.waitClosed());
}

TEST(Lease, ReleaseWithoutAcquireAndClosePortNow)
{
    Rig r;
    // A release at zero leaves the count at zero instead of going to -1, so the three acquires
    // below count to exactly 3.
    r.m->ReleasePort();
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    EXPECT_FALSE(r.m->VKTTimer->isActive()) << "nothing to close";

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_EQ(r.m->GetOpenCount(), 3);
    // Closes at once, without the timer, and drops all three uses together. The false result does
    // not mean that the port stayed open.
    EXPECT_FALSE(r.m->ClosePortNow());
    EXPECT_FALSE(r.port().GetOpen());
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    EXPECT_TRUE(host::Run().PortListStale);
}

TEST(Lease, LeaseObjectReleasesExactlyOnce)
{
    Rig r;
    {
        PortLease outer(*r.m);
        ASSERT_TRUE(outer);
        {
            PortLease inner = r.m->Lease();
            ASSERT_TRUE(inner.Held());
            EXPECT_EQ(r.m->GetOpenCount(), 2);
            EXPECT_EQ(r.m->LeaseObjects(), 2);
            inner.Release();
            // The second call must do nothing: another decrement would take the use that outer
            // still holds and bring the count from 1 to 0.
            inner.Release();
            EXPECT_EQ(r.m->GetOpenCount(), 1);
        }
        EXPECT_EQ(r.m->GetOpenCount(), 1) << "a released lease is not released again";
        // Moving hands the lease on; the moved-from object releases nothing.
        PortLease moved(std::move(outer));
        // Both objects are destroyed at the end of this block, but only moved still has a use to
        // give back. The move itself leaves the count at 1.
        EXPECT_FALSE(outer.Held());
        EXPECT_TRUE(moved.Held());
        EXPECT_EQ(r.m->GetOpenCount(), 1);
        // A port change is refused while a lease is held.
        EXPECT_FALSE(r.m->SetComNumber(rig::kSecondPort));
        EXPECT_EQ(r.m->GetComNumber(), rig::kGaugePort);
        EXPECT_TRUE(r.m->SetComNumber(rig::kGaugePort)) << "the same port is no change";
    }
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    EXPECT_EQ(r.m->LeaseObjects(), 0);
    EXPECT_TRUE(r.m->VKTTimer->isActive());
    // The change is accepted although the close timer is still running: what blocks it is a held
    // use, not a pending close.
    EXPECT_TRUE(r.m->SetComNumber(rig::kSecondPort));
    EXPECT_EQ(r.m->GetComNumber(), rig::kSecondPort);
}

TEST(Lease, ScadaLineKeepsOneUser)
{
    Rig r;
    settings::Current().AllowSCADA = 1;
    r.m->SCADAPort = rig::kGaugePort;
    r.setType(rig::kGaugePort, vktSCADA);
    r.port().SetSCADANumber(rig::kGaugePort);
    // Confirms that the settings above really make this the SCADA line; otherwise the checks below
    // would test ordinary counting.
    ASSERT_TRUE(r.m->IsSCADAPort(rig::kGaugePort));
    ASSERT_TRUE(r.m->AcquirePort());
    ASSERT_TRUE(r.m->AcquirePort());
    // Three releases against two acquires would take an ordinary line to 0. Here the count stops
    // at 1, so the close timer is not started and the port stays open.
    r.m->ReleasePort();
    r.m->ReleasePort();
    r.m->ReleasePort();
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    EXPECT_FALSE(r.m->VKTTimer->isActive());
    EXPECT_TRUE(r.port().GetOpen());
    {
        PortLease lease(*r.m);
        ASSERT_TRUE(lease);
        // The lease counts on top of the one permanent use, going from 1 to 2 and back to 1.
        EXPECT_EQ(r.m->GetOpenCount(), 2);
    }
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    EXPECT_TRUE(r.port().GetOpen());
}

TEST(Lease, MissingScadaLineOpensNothingAndSaysNothing)
{
    Rig r;
    settings::Current().AllowSCADA = 1;
    r.m->SCADAPort = rig::kMissingPort;
    r.m->SetSelectedPort(rig::kMissingPort);
    r.m->SetComNumber(rig::kMissingPort);
    r.setType(rig::kMissingPort, vktSCADA);
    EXPECT_FALSE(r.m->AcquirePort());
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    EXPECT_FALSE(r.port().GetOpen());
    // An ordinary missing port gives one message, as the fallback test shows; a missing SCADA line
    // fails silently.
    EXPECT_TRUE(r.prompts.messages.isEmpty()) << r.prompts.messages.join("; ").toStdString();
}

TEST(Lease, FallbackPortTakesOverWhenTheSelectedPortFails)
{
    Rig r;
    r.m->UseAsFallback = true;
    r.m->SetFallbackPort(rig::kGaugePort);
    r.m->SetSelectedPort(rig::kMissingPort);
    r.m->SetComNumber(rig::kMissingPort);
    ASSERT_TRUE(r.m->AcquirePort());
    // The fallback replaces both the current and the selected port number, and the failed first
    // attempt adds no use, so the count is 1 and not 2.
    EXPECT_EQ(r.m->GetComNumber(), rig::kGaugePort);
    EXPECT_EQ(r.m->GetSelectedPort(), rig::kGaugePort);
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    EXPECT_TRUE(r.m->FindQUELD());
    // The failed port was reported once, in words.
    ASSERT_EQ(r.prompts.messages.size(), 1);
    EXPECT_TRUE(r.prompts.messages[0].contains("COM7")) << r.prompts.messages[0].toStdString();
    r.m->ReleasePort();

    // Without the fallback a failing port gives no lease.
    Rig plain;
    plain.m->SetSelectedPort(rig::kMissingPort);
    plain.m->SetComNumber(rig::kMissingPort);
    EXPECT_FALSE(plain.m->AcquirePort());
    EXPECT_EQ(plain.m->GetOpenCount(), 0);
    EXPECT_EQ(plain.m->GetComNumber(), rig::kMissingPort);
    EXPECT_EQ(plain.prompts.messages.size(), 1);
}

TEST(Lease, LeaseCountShowsOnlyOnABarWithAFourthPanel)
{
    Rig r;
    ASSERT_TRUE(r.m->AcquirePort());
    r.m->ReleasePort();
    EXPECT_TRUE(r.main.panelTexts.isEmpty());
    r.main.panels = 4;
    ASSERT_TRUE(r.m->AcquirePort());
    ASSERT_TRUE(r.m->AcquirePort());
    r.m->ReleasePort();
    // Each entry is the panel's zero-based index and the new count: two acquires give 1 and 2, the
    // release gives 1. The earlier acquire and release left no text because the bar had too few
    // panels then.
    EXPECT_EQ(r.main.panelTexts, (QStringList{"3:1", "3:2", "3:1"}));
    r.m->ReleasePort();
}

TEST(Lease, IdleHandlersCloseABatchRunAndRebuildAStaleMenu)
{
    {
        Rig r;
        host::SetBatchMode(true);
        r.m->BatchDownload = true;  // a failed batch download keeps the program open
        r.m->InstallIdleHandlers();
        bool ticked = false;
        // Keeps the event loop running for a while with BatchDownload set, so that the idle
        // handler has its chance to close the program and the zero below means it held back.
        QTimer::singleShot(50, [&] { ticked = true; });
        ASSERT_TRUE(testsupport::WaitFor([&] { return ticked; }));
        EXPECT_EQ(r.main.closes, 0);
        r.m->BatchDownload = false;
        QTimer::singleShot(0, [] {});  // wake the loop
        EXPECT_TRUE(testsupport::WaitFor([&] { return r.main.closes > 0; }));
    }
    {
        Rig r;
        r.m->InstallIdleHandlers();
        // The rebuild clears the flag, so one stale mark leads to one build; the count reaches 2
        // only after the port closes again.
        host::Run().PortListStale = true;
        QTimer::singleShot(0, [] {});
        EXPECT_TRUE(testsupport::WaitFor([&] { return r.main.portMenuBuilds == 1; }));
        EXPECT_FALSE(host::Run().PortListStale);
        EXPECT_EQ(r.main.closes, 0) << "not a batch run";
        // The close timer marks the list stale; the next idle moment rebuilds.
        ASSERT_TRUE(r.m->AcquirePort());
        r.m->ReleasePort();
        EXPECT_TRUE(testsupport::WaitFor([&] { return r.main.portMenuBuilds == 2; }, 30000));
    }
}
