/*
 * Checks how a tool window shares the device with other work, and the confirmation and serial
 * number helpers. Rig supplies r.m, whose lease count, open count and DeviceJob are the shared
 * state. A window takes its lease first and then starts a job, and the ToolJob object keeps
 * DeviceJob busy while it lives. Closing gives the lease back, at once when idle or else after the
 * job.
 */
#include "devicelink/test_datamod_rig.h"
#include "service/ToolWindow.h"

#include <QApplication>

using rig::Rig;

namespace {

class AnsweringPrompts : public rig::RecordingPrompts {
public:
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        RecordingPrompts::Ask(text, caption, b, def);
        defaults.push_back(def);
        // With answer unset the caller's own default comes back, so the first ConfirmDestructive
        // call below shows that its default refuses.
        return answer ? *answer : def;
    }
    std::optional<host::Answer> answer;
    std::vector<host::Answer> defaults;
};

}  // namespace

TEST(TToolWindow, TakesOneLeaseAndGivesItBackOnceOnClose)
{
    Rig r;
    const int before = r.m->LeaseObjects();
    {
        TToolWindow w;
        w.show();
        ASSERT_TRUE(w.TakeLease());
        ASSERT_TRUE(w.TakeLease());  // a second call takes nothing more
        EXPECT_EQ(r.m->LeaseObjects(), before + 1);
        EXPECT_EQ(r.m->GetOpenCount(), 1);
        w.close();
        EXPECT_EQ(r.m->LeaseObjects(), before);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
        // The close has already returned the lease, so this release must leave the count at 0 and
        // not take it to -1.
        w.ReleaseLease();  // nothing left to give back
        EXPECT_EQ(r.m->GetOpenCount(), 0);
    }
    EXPECT_EQ(r.m->LeaseObjects(), before);
}

TEST(TToolWindow, ACloseDuringAWaitHappensWhenTheWaitEnds)
{
    Rig r;
    TToolWindow w;
    w.show();
    ASSERT_TRUE(w.TakeLease());
    {
        ToolJob job = w.BeginJob("A/D Test");
        ASSERT_TRUE(job);
        EXPECT_TRUE(r.m->DeviceJob.Busy());
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible()) << "closed under a running wait";
        EXPECT_TRUE(w.ClosePending());
        EXPECT_TRUE(w.HoldsLease());
    }
    EXPECT_FALSE(r.m->DeviceJob.Busy());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.HoldsLease());
}

TEST(TToolWindow, ADeviceJobIsRefusedWhileAnotherRuns)
{
    Rig r;
    TToolWindow w;
    BusyScope other(r.m->DeviceJob, "Download");
    ToolJob job = w.BeginJob("Clock");
    EXPECT_FALSE(job);
    EXPECT_FALSE(w.Busy());
    ASSERT_FALSE(r.prompts.messages.isEmpty());
    EXPECT_TRUE(r.prompts.messages.last().contains("Download is still running"));
}

TEST(ToolWindowHelpers, ConfirmDestructiveDefaultsToNo)
{
    AnsweringPrompts p;
    host::SetPrompts(&p);
    EXPECT_FALSE(service::ConfirmDestructive("The recording stops.", "Confirm"));
    ASSERT_EQ(p.defaults.size(), 1u);
    EXPECT_EQ(p.defaults[0], host::Answer::No);
    p.answer = host::Answer::Yes;
    EXPECT_TRUE(service::ConfirmDestructive("The recording stops.", "Confirm"));
    p.answer = host::Answer::Cancel;
    EXPECT_FALSE(service::ConfirmDestructive("The recording stops.", "Confirm"));
    host::SetPrompts(nullptr);
}

TEST(ToolWindowHelpers, CheckGaugeSerialComparesWithTheAttachedGauge)
{
    Rig r;
    ASSERT_TRUE(r.m->AcquirePort());
    QString actual;
    const QString serial = QString::fromLatin1(r.sim.SerialNumber());
    EXPECT_TRUE(service::CheckGaugeSerial(*r.m, serial, &actual));
    EXPECT_EQ(actual, serial);
    // The extra digit leaves the right serial as a prefix, so a comparison of the beginning alone
    // would fail here.
    EXPECT_FALSE(service::CheckGaugeSerial(*r.m, serial + "9", &actual));
    r.m->ReleasePort();
}
