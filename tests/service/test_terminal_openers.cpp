// How the main window opens the terminal: Options > Terminal Mode (always
// on the gauge port) and the flashing progress list's opener (which leaves
// a direct USB link without a port), and the list's button that opens it.
#include "app/Wkstmain.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Settings.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/test_mainroad_rig.h"
#include "programming/ProgressSteps.h"
#include "programming/Progresslist.h"
#include "service/MainMenuOpeners.h"
#include "service/TerminalForm.h"
#include "tools/gaugesim/XFFlash.h"

#include <QAction>
#include <QPointer>
#include <QPushButton>

namespace {

// The main window on the simulated gauge's port, with no automatic status
// query and no device watch.
struct MainWindowOnTheGauge {
    bool noWatch = qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    devicelink::FixedUsbPortEnumerator usb;
    std::unique_ptr<TMainForm> w;
    MainWindowOnTheGauge()
    {
        rig.m->SetUsbEnumerator(&usb);
        host::Run().NoAutoStatus = true;
        w = std::make_unique<TMainForm>();
        host::SetPrompts(&rig.prompts);
        rig.m->SetSelectedPort(roadrig::kGaugePort);
        rig.m->SetComNumber(roadrig::kGaugePort);
    }
    ~MainWindowOnTheGauge()
    {
        w.reset();
        rig.m->SetUsbEnumerator(nullptr);
    }
};

}  // namespace

TEST(TerminalOpeners, MenuItemAndFlashListOpenOneTerminal)
{
    MainWindowOnTheGauge r;
    roadrig::Rig& rig = r.rig;
    auto& w = r.w;
    {
        const int leases = rig.m->LeaseObjects();
        EXPECT_FALSE(w->OptionsTerminalItem->isEnabled());
        service::InstallMainMenuOpeners(*w);
        EXPECT_TRUE(w->OptionsTerminalItem->isEnabled());

        settings::Current().UseDirectUSB = true;
        w->OptionsTerminalItemClick();
        QPointer<TTerminalForm> t = TerminalForm;
        ASSERT_TRUE(t);
        EXPECT_FALSE(settings::Current().UseDirectUSB) << "the menu item attaches the terminal to the port again";
        EXPECT_TRUE(t->Attached());
        EXPECT_TRUE(t->HoldsLease());
        EXPECT_TRUE(bool(t->SearchBaudRates));
        w->OptionsTerminalItemClick();
        EXPECT_EQ(TerminalForm, t.data()) << "one terminal at a time";
        EXPECT_EQ(rig.m->LeaseObjects(), leases + 1);
        t->close();
        ASSERT_TRUE(testsupport::WaitFor([&] { return t.isNull(); }));
        EXPECT_EQ(rig.m->LeaseObjects(), leases);

        settings::Current().UseDirectUSB = true;
        ASSERT_TRUE(bool(w->Openers.TerminalFromFlash));
        w->Openers.TerminalFromFlash();
        t = TerminalForm;
        ASSERT_TRUE(t);
        EXPECT_FALSE(t->Attached()) << "a direct USB link leaves the terminal without a port";
        t->close();
        ASSERT_TRUE(testsupport::WaitFor([&] { return t.isNull(); }));
        settings::Current().UseDirectUSB = false;
    }
}

namespace {

// The flashing window as the progress list sees it, after its chain ended.
struct EndedFlash : ProgressListHost {
    bool ChainRunning() const override { return false; }
    void CancelChain() override { ++cancels; }
    void CloseFlashWindow() override { ++closes; }
    int cancels = 0;
    int closes = 0;
};

}  // namespace

// Once the flashing chain has ended, the list's "Terminal Mode" closes the
// flashing window and the list and opens the terminal in their place.
TEST(TerminalOpeners, FlashListTerminalModeClosesTheFlashWindowAndTheList)
{
    MainWindowOnTheGauge r;
    auto& w = r.w;
    {
        service::InstallMainMenuOpeners(*w);
        flash::ProgressSteps steps;
        EndedFlash flashWindow;
        QPointer<TProgressListForm> list = new TProgressListForm(w.get(), steps, flashWindow);
        list->show();
        EXPECT_FALSE(list->ProgressListTerminalButton->isVisible());
        steps.ShowFinished();
        ASSERT_TRUE(list->ProgressListTerminalButton->isVisible());
        ASSERT_TRUE(list->ProgressListTerminalButton->isEnabled());
        EXPECT_EQ(TerminalForm, nullptr);
        list->ProgressListTerminalButton->click();
        EXPECT_EQ(flashWindow.closes, 1);
        EXPECT_EQ(flashWindow.cancels, 0);
        QPointer<TTerminalForm> t = TerminalForm;
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->isVisible());
        EXPECT_TRUE(testsupport::WaitFor([&] { return list.isNull(); })) << "the list closed";
        t->close();
        ASSERT_TRUE(testsupport::WaitFor([&] { return t.isNull(); }));
    }
}

// Two UD downloads in one session from the terminal the main window opens:
// each run sends its whole road, "LE" answered before "ZN", and saves.
TEST(TerminalOpeners, TwoUDDownloadsInOneSessionEachSendTheirRoad)
{
    MainWindowOnTheGauge r;
    gaugesim::XFFlashDevice* xf = gaugesim::AttachXFFlash(r.rig.sim);
    service::InstallMainMenuOpeners(*r.w);
    settings::Current().UseDirectUSB = false;
    r.w->show();
    r.w->OptionsTerminalItemClick();
    QPointer<TTerminalForm> t = TerminalForm;
    ASSERT_TRUE(t);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        r.rig.sim.ClearTranscript();
        r.rig.prompts.saveAs = r.rig.docs + QStringLiteral("RUN%1.UD").arg(run);
        t->FileUDItem->trigger();
        ASSERT_TRUE(testsupport::WaitFor([&] { return !t->TransferRunning(); }, 180000));
        const QStringList sent = r.rig.Commands();
        EXPECT_EQ(xf->LECount(), run) << sent.join(" | ").toStdString();
        const int le = int(sent.indexOf("LE"));
        EXPECT_GE(le, 0) << sent.join(" | ").toStdString();
        EXPECT_GT(sent.indexOf("ZN"), le) << sent.join(" | ").toStdString();
        EXPECT_TRUE(t->LastTransferResult().startsWith("UD file saved as")) << t->LastTransferResult().toStdString();
    }
    t->close();
    ASSERT_TRUE(testsupport::WaitFor([&] { return t.isNull(); }));
}
