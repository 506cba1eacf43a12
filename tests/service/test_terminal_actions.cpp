// The terminal window's device actions through its menu items, against the
// simulated gauge: the terminal is inactive while they speak to the gauge
// (it shows none of their replies) and active again afterwards.
#include "devicelink/test_mainroad_rig.h"

#include "devicelink/Settings.h"
#include "recording/XModemArray.h"
#include "service/TerminalDeviceActions.h"
#include "service/TerminalForm.h"
#include "service/TerminalView.h"
#include "tools/gaugesim/TerminalDevice.h"

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QPushButton>

namespace {

// Drives the terminal window's menu items against a simulated gauge and checks the commands it
// received, the prompts shown and the state left behind. Rig opens the window with a fixed clock
// and a callback that stands in for the restart dialog, and its destructor closes the window and
// checks that leases and the device job were given back. Answers to prompts must be set before an
// item is clicked, because the item runs its dialogs and device traffic within the call. Settings
// and the last download's data are global, so Rig resets them at both ends.
class FakeClock : public service::RestartClock {
public:
    qint64 SteadyMs() const override { return steady; }
    // The time stands still, so a download stamped 30'000 ms earlier stays exactly 30 seconds old
    // however long the simulated traffic takes.
    qint64 steady = 5'000'000;
};

struct Rig {
    roadrig::Rig r;
    gaugesim::TerminalDevice* term = nullptr;
    // The window's actions hold this clock's address, so it must outlive the window; the
    // destructor's wait for the window ensures that.
    FakeClock clock;
    int leasesBefore = 0;
    int dialogs = 0;
    bool terminalFocused = false;  // when the restart dialog came
    // Becomes null when the window is deleted, which is how the tests see that a close has really
    // finished.
    QPointer<TTerminalForm> w;
    Rig()
    {
        term = gaugesim::InstallTerminalDevice(r.sim);
        settings::Current().AdvancedMode = true;
        settings::Current().UseDirectUSB = false;
        VKTModule->LastDownloadTime = 0;
        VKTModule->LastDownloadSerial.clear();
        // Counted before the window opens, so that the destructor can tell whether the window kept
        // a lease.
        leasesBefore = r.m->LeaseObjects();
        w = service::OpenTerminalForm(nullptr, service::DeviceTerminalActions(
                                                   [this](service::TRestartForm& f) {
                                                       ++dialogs;
                                                       terminalFocused = w && w->focusWidget() == w->Terminal();
                                                       // Accepts the dialog only when its OK button is
                                                       // enabled, as a user could. A test can therefore
                                                       // count the dialog and still find that the gauge was
                                                       // not cleared.
                                                       return f.OKButton->isEnabled();
                                                   },
                                                   &clock));
        EXPECT_TRUE(w);
    }
    ~Rig()
    {
        if (w)
            w->close();
        // close() may return while an action is still running and the window is still alive. The
        // lease and job checks below mean something only once the window is gone.
        EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 60000));
        EXPECT_EQ(r.m->LeaseObjects(), leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
        settings::Current().AdvancedMode = false;
        VKTModule->LastDownloadTime = 0;
        VKTModule->LastDownloadSerial.clear();
    }
    QString screen() const { return w->Terminal()->Screen().Text(); }
};

}  // namespace

TEST(TTerminalForm, OrAndRestartItemRunsWithTheTerminalInactive)
{
    Rig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(200));
    ASSERT_TRUE(t.w->FileORItem->isEnabled());
    t.r.prompts.saveAs = t.r.docs + "OR.TXT";
    t.w->FileORItemClick();
    ASSERT_EQ(t.r.prompts.proposals.size(), 1);
    EXPECT_TRUE(t.r.prompts.proposals[0].startsWith("ORFILE"));
    EXPECT_TRUE(t.r.prompts.proposals[0].endsWith("_001.TXT"));
    // A complete listing, 200 lines for 200 readings, is what lets the item clear the gauge.
    EXPECT_EQ(t.r.dev->Clears(), 1);
    QFile f(t.r.docs + "OR.TXT");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().count("\r\n"), 200);
    EXPECT_TRUE(t.w->TerminalActive());
    EXPECT_TRUE(t.w->FileORItem->isEnabled());
    // The replies belong to the action; an OK on the screen would mean that the terminal was still
    // reading the port.
    EXPECT_FALSE(t.screen().contains("OK")) << t.screen().toStdString();

    // 96 % of the readings: kept.
    ASSERT_TRUE(t.r.dev->MakeRecording(100));
    t.r.dev->SetOrLines(96);
    t.r.prompts.saveAs = t.r.docs + "OR2.TXT";
    t.w->FileORItemClick();
    // Still the one clear from the first download: with 96 of 100 readings listed, the gauge keeps
    // its recording although the file was chosen.
    EXPECT_EQ(t.r.dev->Clears(), 1);
    EXPECT_TRUE(t.r.prompts.Shown("The listing holds 96 of 100 readings"));
}

TEST(TTerminalForm, CommandSequencesAskAndRunWithTheTerminalInactive)
{
    Rig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(20));
    t.w->INCEINItemClick();
    EXPECT_TRUE(t.r.Commands().isEmpty()) << "No is the default";
    t.r.prompts.askAnswer = host::Answer::Yes;
    t.w->UH0000ItemClick();
    t.w->INCEINItemClick();
    // RS and UH0000-0000 come from the first item, the remaining five from IN/CE/IN. The earlier,
    // refused click has added nothing.
    EXPECT_EQ(t.term->Sequence(), (QList<QByteArray>{"RS", "UH0000-0000", "IN", "CE", "SD", "ST", "IN"}));
    EXPECT_TRUE(t.w->TerminalActive());
    EXPECT_TRUE(t.w->INCEINItem->isEnabled());
    EXPECT_FALSE(t.screen().contains("OK")) << t.screen().toStdString();
}

TEST(TTerminalForm, ClearAndRestartRefusesAnotherGauge)
{
    Rig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(20));
    VKTModule->LastDownloadTime = 46000.5;
    VKTModule->LastDownloadSerial = "1234";
    // Uses the rig's clock rather than the real time, since the age of the download is measured
    // against that clock.
    t.r.m->LastDownloadSteadyMs = t.clock.steady - 30'000;
    t.r.m->Readings.Saved("1234", 20);  // its readings saved and read back
    // The gauge is swapped after the saved download was noted for 1234, so the serial numbers no
    // longer agree when the item runs.
    t.term->ChangeGauge("9876");
    // The item focuses the terminal before its dialog.
    for (QPushButton* b : t.w->findChildren<QPushButton*>())
        if (b->isVisible() && b->isEnabled()) {
            // Moves the focus away first; otherwise the terminal could already have it and
            // terminalFocused would prove nothing.
            b->setFocus();
            break;
        }
    ASSERT_NE(t.w->focusWidget(), t.w->Terminal());
    t.w->FileCRItemClick();
    EXPECT_EQ(t.dialogs, 1);
    EXPECT_TRUE(t.terminalFocused);
    EXPECT_TRUE(t.r.prompts.Shown("S/N 9876"));
    EXPECT_EQ(t.r.dev->Clears(), 0);
    EXPECT_FALSE(t.r.Commands().contains("CR"));
    EXPECT_TRUE(t.w->FileCRItem->isEnabled());

    // With the matching gauge back, the same noted download is enough: the refusal has not used it
    // up.
    t.term->ChangeGauge("1234");
    t.w->FileCRItemClick();
    EXPECT_EQ(t.r.dev->Clears(), 1);
    EXPECT_TRUE(t.w->TerminalActive());
}

// Closing the window while an action waits for the gauge: the close waits
// for the action's end, which still writes to the window's status bar.
TEST(TTerminalForm, ClosingDuringADeviceActionWaitsForItsEnd)
{
    struct Case {
        const char* item;
        QByteArray closeAt;  // the command during whose reply the window is closed
    };
    const Case cases[] = {
        {"Download OR File and Restart", "OR"},
        {"Download OR File only", "OR"},
        {"Clear and Restart", "CR"},
        {"Perform IN/CE/IN", "CE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // A new rig for each case, so the destructor's lease and job checks run after every close.
        Rig t;
        ASSERT_TRUE(t.r.dev->MakeRecording(40));
        t.r.dev->Model().needsDownload = false;
        VKTModule->LastDownloadTime = 46000.5;
        VKTModule->LastDownloadSerial = "1234";
        t.r.m->LastDownloadSteadyMs = t.clock.steady - 30'000;
        t.r.m->Readings.Saved("1234", 40);  // its readings saved and read back
        t.r.prompts.askAnswer = host::Answer::Yes;
        t.r.prompts.saveAs = t.r.docs + "OR.TXT";
        QString lastBarText;
        bool closedDuring = false;
        // The window is the connection's context object, so the connection ends with it.
        QObject::connect(&t.r.sim, &gaugesim::GaugeSim::CommandReceived, t.w.data(), [&](const QByteArray& l) {
            // The flag keeps the close to a single one, even if the same command arrives again.
            if (l == c.closeAt && t.w && !closedDuring) {
                closedDuring = true;
                t.w->close();
            }
        });
        QAction* item = QString(c.item) == "Download OR File and Restart" ? t.w->FileORItem
                      : QString(c.item) == "Download OR File only"        ? t.w->FileOnlyItem
                      : QString(c.item) == "Clear and Restart"            ? t.w->FileCRItem
                                                                          : t.w->INCEINItem;
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        // Checked straight after trigger(): the command arrived, and the window was closed, while
        // the item's handler was still running.
        EXPECT_TRUE(closedDuring);
        // The action ran to its end; the window went only then.
        EXPECT_TRUE(testsupport::WaitFor([&] { return t.w.isNull(); }, 60000));
        // "Download OR File only" is left out here because it has no restart step.
        if (QByteArray(c.closeAt) == "CR" || QString(c.item) == "Download OR File and Restart") {
            EXPECT_EQ(t.r.dev->Clears(), 1);
        }
        if (QString(c.item) == "Perform IN/CE/IN") {
            // The close came during CE, yet SD, ST and the second IN still follow: the sequence is
            // not cut off halfway.
            EXPECT_EQ(t.term->Sequence(), (QList<QByteArray>{"IN", "CE", "SD", "ST", "IN"}));
        }
        EXPECT_FALSE(t.r.m->DeviceJob.Busy());
    }
}
