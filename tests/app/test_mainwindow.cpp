// The main window against the simulated gauge: Show Status, the device
// search with its Cancel, device arrival and removal, the automatic status,
// the close states, Sample Channels, Reading Size, Print Status, the menus'
// enabling, and the port leases after every action.
#include "app/AppCommandLine.h"
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/LiveActions.h"
#include "app/PrintTarget.h"
#include "app/StatusReport.h"
#include "app/Progress.h"
#include "support/ProgressShows.h"
#include "app/Realgraf.h"
#include "app/Sample.h"
#include "app/Status.h"
#include "app/Wkstmain.h"
#include <QPlainTextEdit>
#include "app/Iniedit.h"
#include "devicelink/CommandLine.h"
#include "devicelink/PortChoice.h"
#include "devicelink/Settings.h"
#include "platform/IniFile.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/test_mainroad_rig.h"
#include "tools/gaugesim/StatusLife.h"
#include "support/ModalSteps.h"
#include "support/ModalHand.h"
#include "devicelink/ui/Fullcomm.h"
#include <QTableView>
#include "TestSupport.h"

#include <QAction>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QRadioButton>
#include <QDialogButtonBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QComboBox>
#include <QMap>
#include <QMenuBar>
#include <QPointer>
#include "tests/app/PrintTestSupport.h"
#include <QRegularExpression>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QColorDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

devicelink::UsbPortInfo GaugeUsb()
{
    devicelink::UsbPortInfo p;
    p.comName = "COM5";
    p.systemLocation = "/dev/ttyUSB0";
    p.hasVendorId = p.hasProductId = true;
    p.vendorId = 0x0403;
    p.productId = 0xF6E8;
    p.serialNumber = "QL000123";
    return p;
}

struct MainRig {
    roadrig::Rig rig;
    devicelink::FixedUsbPortEnumerator usb;
    std::unique_ptr<TMainForm> w;
    gaugesim::StatusLife* life = nullptr;

    explicit MainRig(bool gaugeUsb = true)
    {
        qputenv("KESTROM_NO_DEVICE_WATCH", "1");
        life = gaugesim::InstallStatusLife(rig.sim);
        if (gaugeUsb)
            usb.SetPorts({GaugeUsb()});
        rig.m->SetUsbEnumerator(&usb);
        host::Run().NoAutoStatus = false;
        host::Run().NoUSBAutoSelect = false;
        w = std::make_unique<TMainForm>();
        // The window installs its own message boxes; the tests answer.
        host::SetPrompts(&rig.prompts);
        settings::Current().AdvancedMode = false;
        settings::Current().AllowSCADA = 0;
        settings::Current().PressureUnits = 0;
        rig.SelectGaugePort();
        settings::Current().LowMemoryCutoff = 10.0;
        settings::Current().NormalKestromCutoff3V = 3000;
        settings::Current().NormalKestromCutoff = 3000;
    }
    ~MainRig()
    {
        if (FormSample)
            delete FormSample;
        w.reset();
        rig.m->SetUsbEnumerator(nullptr);
    }
    int Leases() const { return rig.m->LeaseObjects() + rig.m->GetOpenCount(); }
    int Count(const char* line) const { return rig.sim.CountCommands(line); }
    bool Idle() const { return !rig.m->DeviceJob.Busy(); }
};

// ---------------------------------------------------------------------------

TEST(TMainForm, CloseStateTransitions)
{
    MainRig r;
    r.w->show();
    // EndOperation: any state but 2 and 3 goes back to 0.
    for (int from : {0, 1}) {
        r.w->CloseState = from;
        r.w->EndOperation();
        EXPECT_EQ(r.w->CloseState, 0) << from;
        EXPECT_TRUE(r.w->isVisible());
    }
    // A close while the search runs is refused and remembered.
    r.w->CloseState = 1;
    EXPECT_FALSE(r.w->close());
    EXPECT_EQ(r.w->CloseState, 2);
    EXPECT_FALSE(r.w->close());
    EXPECT_EQ(r.w->CloseState, 2);
    EXPECT_TRUE(r.w->isVisible());
    // The end of the search carries it out.
    r.w->EndOperation();
    EXPECT_EQ(r.w->CloseState, 3);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !r.w->isVisible(); }));
}

// The step window is not made on the way to the main window's first paint:
// the first steps make it and show it, the next ones show the same one.
TEST(TMainForm, StepWindowIsMadeByTheFirstSteps)
{
    MainRig r;
    EXPECT_EQ(r.w->StepProgress, nullptr);
    EXPECT_EQ(r.w->findChild<TProgressForm*>("StepProgress"), nullptr);
    struct Shows : QObject {
        int count = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && o->objectName() == "StepProgress")
                ++count;
            return false;
        }
    } shows;
    qApp->installEventFilter(&shows);
    r.w->ButtonStatusClick();
    ASSERT_NE(r.w->StepProgress, nullptr);
    const QPointer<TProgressForm> first = r.w->StepProgress;
    EXPECT_FALSE(first->isVisible());
    r.w->ButtonStatusClick();
    qApp->removeEventFilter(&shows);
    EXPECT_EQ(r.w->StepProgress, first.data());
    EXPECT_EQ(r.w->findChildren<TProgressForm*>("StepProgress").size(), 1);
    EXPECT_EQ(shows.count, 2);
    EXPECT_EQ(r.w->StatusPanelValue(0), "Recording");
}

TEST(TMainForm, ShowStatusFillsWindowAndPanel)
{
    MainRig r;
    r.rig.dev->Model().wellName = "NORTH 7";
    r.w->ButtonStatusClick();
    ASSERT_TRUE(StatusForm);
    EXPECT_EQ(r.w->StatusPanelValue(5), "NORTH 7");
    EXPECT_EQ(r.w->StatusPanelValue(0), "Recording");
    EXPECT_EQ(StatusForm->StatusPnl1ValueWellname->text(), "NORTH 7");
    EXPECT_EQ(StatusForm->StatusPnl1ValueStatus->text(), "Recording");
    EXPECT_EQ(StatusForm->StatusPnl1ValueReadings->text(), r.w->StatusPanelValue(2));
    EXPECT_FALSE(StatusForm->isVisible());  // Show Status does not show it
    EXPECT_EQ(r.Count("PD"), 1);
    EXPECT_EQ(r.w->ActivityText(), "Select a Function");
    EXPECT_TRUE(r.w->ButtonStatus->isEnabled());
    EXPECT_EQ(r.Leases(), 0);
    // A click on the panel shows it.
    r.w->PanelStatusClick();
    EXPECT_TRUE(StatusForm->isVisible());
}

// The status bar's link panel tells what the last device action learned:
// the link of a gauge that answered, "UNKNOWN" after one that did not.
TEST(TMainForm, LinkPanelShowsWhatTheLastActionLearned)
{
    for (bool usb : {false, true}) {
        MainRig r(usb);
        r.w->ShowPortStatus();
        if (!usb) {
            EXPECT_EQ(r.w->StatusBarText(1), " UNKNOWN");
        }
        r.w->ButtonStatusClick();
        ASSERT_EQ(r.w->StatusPanelValue(0), "Recording");
        EXPECT_EQ(r.w->StatusBarText(1), usb ? " USB QUELD" : " RS232") << usb;
        if (usb)
            continue;
        // What was learned holds once the idle port has closed and the
        // port menu is built again.
        ASSERT_TRUE(testsupport::WaitFor([&] { return !r.rig.m->GetPortOpen(); }, 10000));
        r.w->BuildPortMenu();
        EXPECT_EQ(r.w->StatusBarText(1), " RS232");
        r.rig.sim.SetSilent(true);
        r.w->ButtonStatusClick();
        EXPECT_EQ(r.w->StatusPanelValue(0), "unknown");
        EXPECT_EQ(r.w->StatusBarText(1), " UNKNOWN");
    }
}

// Options > Parameters shows a port's type as the status bar does: a port
// of no type of its own on which the gauge answered is a serial link.
TEST(TMainForm, ParametersShowTheLinkTypeTheStatusBarShows)
{
    MainRig r(false);
    const int port = r.rig.m->GetSelectedPort();
    ASSERT_EQ(r.rig.m->VKTComPort1->COMType(port), vktUNKNOWN);
    r.w->ButtonStatusClick();
    ASSERT_EQ(r.w->StatusPanelValue(0), "Recording");
    ASSERT_EQ(r.w->StatusBarText(1), " RS232");
    QString shown;
    testsupport::ModalHand hand([&](QWidget* modal) {
        auto* form = qobject_cast<TFullCommForm*>(modal);
        if (!form)
            return false;
        auto* table = form->findChild<QTableView*>();
        if (!table)
            return false;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, 0).data().toString() == COMPortName(port))
                shown = table->model()->index(row, 1).data().toString();
        form->reject();
        return true;
    });
    r.w->OptionsAdvancedItem->trigger();
    EXPECT_TRUE(hand.Done()) << hand.Failure();
    EXPECT_EQ(shown, "RS-232");
    // Nothing was learned into the port's record.
    EXPECT_EQ(r.rig.m->VKTComPort1->COMType(port), vktUNKNOWN);
}

TEST(TMainForm, NoGaugeSendsNoSleepAndTheIdlePortCloses)
{
    MainRig r;
    r.rig.sim.SetSilent(true);
    r.w->ButtonStatusClick();
    EXPECT_EQ(r.Count("PD"), 0);
    EXPECT_EQ(r.Leases(), 0);
    EXPECT_TRUE(r.rig.prompts.Shown("QUELD Not Found!!!"));
    EXPECT_TRUE(r.rig.prompts.Shown("cable"));
    EXPECT_EQ(r.w->StatusPanelValue(0), "unknown");
    EXPECT_TRUE(r.rig.m->GetPortOpen());  // the close timer runs
    EXPECT_TRUE(testsupport::WaitFor([&] { return !r.rig.m->GetPortOpen(); }, 10000));
}

TEST(TMainForm, LostLinkGivesOneMessageAndUnknownStatus)
{
    MainRig r;
    r.w->ButtonStatusClick();  // a known status first
    ASSERT_EQ(r.w->StatusPanelValue(0), "Recording");
    r.rig.prompts.messages.clear();
    r.rig.m->VKTComPort1->SetReportPortLost(true);
    QObject::connect(&r.rig.sim, &gaugesim::GaugeSim::CommandReceived, &r.rig.sim, [&](const QByteArray& l) {
        if (l == "QS")
            QTimer::singleShot(0, &r.rig.sim, [&] { r.rig.sim.Unplug(); });
    });
    r.w->ButtonStatusClick();
    EXPECT_EQ(r.rig.prompts.messages.size(), 1) << r.rig.prompts.messages.join("\n").toStdString();
    EXPECT_EQ(r.rig.prompts.lowMemory, 0);
    EXPECT_TRUE(r.rig.prompts.batteryLimits.isEmpty());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.w->StatusPanelValue(i), "unknown") << i;
    EXPECT_EQ(StatusForm->StatusPnl1ValueStatus->text(), "unknown");
    EXPECT_EQ(r.Leases(), 0);
}

// A status query that fails after a good one leaves nothing of the earlier
// gauge in the status window: the channel rows and the caption's rev level
// are unknown too, whether the gauge is gone or refused its channel list.
TEST(TMainForm, FailedStatusAfterAGoodOneShowsNoEarlierChannels)
{
    struct Case { const char* name; bool silent; };
    for (const Case c : {Case{"gauge gone", true}, Case{"OA refused", false}}) {
        SCOPED_TRACE(c.name);
        MainRig r;
        r.rig.dev->Model().hasStatusBlock = false;
        r.w->ButtonStatusClick();
        ASSERT_TRUE(StatusForm);
        ASSERT_EQ(StatusForm->StatusPnl3ValueChnl[0]->text(), "Active");
        ASSERT_EQ(StatusForm->StatusPnl3ValueChnl[1]->text(), "Active");
        ASSERT_EQ(StatusForm->windowTitle(), "QUELD Status (rev. K)");
        if (c.silent)
            r.rig.sim.SetSilent(true);
        else
            r.rig.sim.AddFault("OA", gaugesim::FaultKind::Error, 100);
        r.w->ButtonStatusClick();
        for (int row = 0; row < 4; ++row) {
            SCOPED_TRACE(row);
            QLabel* cells[] = {StatusForm->StatusPnl3ValueChnl[row], StatusForm->StatusPnl3ValueType[row],
                               StatusForm->StatusPnl3ValueLabel[row], StatusForm->StatusPnl3ValueMin[row],
                               StatusForm->StatusPnl3ValueMax[row]};
            for (QLabel* l : cells) {
                EXPECT_EQ(l->text(), "unknown");
                EXPECT_FALSE(l->isHidden());
            }
        }
        EXPECT_FALSE(StatusForm->windowTitle().contains("rev. K")) << StatusForm->windowTitle().toStdString();
        EXPECT_EQ(StatusForm->windowTitle(), "QUELD Status (rev. unknown)");
        EXPECT_EQ(StatusForm->StatusPnl1ValueStatus->text(), "unknown");
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(r.w->StatusPanelValue(i), "unknown") << i;
        // Shown, the window has nothing to fill its rows with again.
        r.w->PanelStatusClick();
        EXPECT_EQ(StatusForm->StatusPnl3ValueLabel[0]->text(), "unknown");
        EXPECT_EQ(r.Leases(), 0);
    }
}

TEST(TMainForm, SlowGaugeCancelEndsAtOnce)
{
    // Two moments of a Cancel on a gauge that takes 1.5 s for every write:
    // in the search, in the pause after the first wake try (its 540 ms
    // wait is over, the answer is still to come), and in the status
    // download, just after a command went out (its echo is 1.5 s away).
    // How long the host still waited is counted in ticks of this test's
    // 20 ms poll after the Cancel: they come only while the event loop
    // runs, so a host waiting for the gauge gathers dozens, while a
    // machine that holds the whole process up adds one at most. What the
    // host sent after the Cancel is read from its own side of the line: a
    // command written just before it may reach the gauge just after.
    for (const bool inSearch : {true, false}) {
        SCOPED_TRACE(inSearch ? "in the search" : "in the download");
        MainRig r;
        r.rig.sim.SetReplyDelay(1500);
        platform::SerialPort& line = r.rig.m->VKTComPort1->Port();
        line.SetTraceSize(1 << 20);
        line.SetTraceEnabled(true);
        bool cancelled = false;
        int ticksAfterCancel = 0;
        qsizetype sentAtCancel = 0;
        QElapsedTimer sinceCancel;
        QTimer poll;
        QElapsedTimer started;
        started.start();
        auto firstWakeMs = [&]() -> qint64 {
            for (const gaugesim::GaugeSim::Entry& e : r.rig.sim.Transcript())
                if (e.fromHost && e.bytes.contains('\x06'))
                    return e.ms;
            return -1;
        };
        auto moment = [&] {
            const QString activity = r.w->ActivityText();
            if (inSearch && activity.startsWith("Finding")) {
                const qint64 woke = firstWakeMs();
                if (woke >= 0 && r.rig.sim.ElapsedMs() - woke >= 600)
                    return true;
            }
            // Past the moment (a loaded machine): the download's start.
            return activity.startsWith("Downloading") || started.elapsed() > 6000;
        };
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (cancelled) {
                ++ticksAfterCancel;
                return;
            }
            TProgressForm* p = r.w->StepProgress;
            if (p && p->isVisible() && moment()) {
                cancelled = true;
                sentAtCancel = line.TracedBytes(true).size();
                sinceCancel.start();
                p->ProgressButtonCancel->click();
            }
        });
        poll.start(20);
        r.w->ButtonStatusClick();
        poll.stop();
        ASSERT_TRUE(cancelled);
        EXPECT_LE(ticksAfterCancel, 10) << "the host went on waiting for the gauge after the Cancel ("
                                        << sinceCancel.elapsed() << " ms)";
        // Nothing more of the chain went out; the gauge is only sent to sleep.
        QList<QByteArray> after;
        for (const QByteArray& l : line.TracedBytes(true).mid(sentAtCancel).split('\n')) {
            QByteArray text = l;
            text.removeIf([](char c) { return c < ' '; });  // wake and release bytes
            if (!text.isEmpty())
                after << text;
        }
        EXPECT_TRUE(after.isEmpty() || after == QList<QByteArray>{"PD"}) << after.join(" | ").toStdString();
        EXPECT_EQ(r.Leases(), 0);
        EXPECT_TRUE(r.Idle());
        EXPECT_FALSE(r.w->StepProgress->isVisible());
        EXPECT_FALSE(r.rig.m->VKTComPort1->Cancelled());
        EXPECT_EQ(r.w->StatusPanelValue(0), "unknown");
        // The gauge is sent to sleep; nothing waited for it.
        EXPECT_TRUE(testsupport::WaitFor([&] { return !r.rig.sim.Awake(); }, 30000));
    }
}

TEST(TMainForm, RemovalClearsThePanelAndRearmsTheStatus)
{
    MainRig r;
    ASSERT_TRUE(r.w->DevicePresent);
    r.w->AutoStatusPending = false;
    r.w->ButtonStatusClick();
    ASSERT_EQ(r.w->StatusPanelValue(0), "Recording");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.rig.m->GetPortOpen(); }, 10000));
    r.usb.SetPorts({});
    r.w->OnDeviceChange(false);
    EXPECT_EQ(r.w->ActivityText(), "QUELD Removed");
    EXPECT_EQ(r.w->StatusPanelValue(0), "unknown");
    EXPECT_EQ(r.w->StatusPanelValue(5), "unknown");
    EXPECT_TRUE(r.w->AutoStatusPending);
    EXPECT_FALSE(r.w->DevicePresent);
}

TEST(TMainForm, DoubleArrivalRunsOneStatus)
{
    MainRig r(false);
    ASSERT_FALSE(r.w->DevicePresent);
    settings::Current().AllowAutoStatus = 1;
    r.w->AutoStatusPending = true;
    r.usb.SetPorts({GaugeUsb()});
    r.w->OnDeviceChange(true);
    r.w->OnDeviceChange(true);
    EXPECT_EQ(r.Count("QS"), 1);
    EXPECT_TRUE(r.w->AutoStatusPending);  // an arrival does not consume it
    EXPECT_EQ(r.Leases(), 0);
    settings::Current().AllowAutoStatus = 0;
}

TEST(TMainForm, ActivationRunsAPendingStatusOnce)
{
    MainRig r;
    settings::Current().AllowAutoStatus = 1;
    r.w->AutoStatusPending = true;
    r.w->FormShow();
    EXPECT_FALSE(r.w->AutoStatusPending);
    ASSERT_TRUE(testsupport::WaitFor([&] { return r.Count("QS") == 1 && r.Idle(); }));
    r.w->FormShow();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(r.Idle());
    EXPECT_EQ(r.Count("QS"), 1);
    // Armed again (a removal, a sent programme): the next activation runs it.
    r.w->AutoStatusPending = true;
    r.w->FormShow();
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.Count("QS") == 2 && r.Idle(); }));
    // /NS: never.
    host::Run().NoAutoStatus = true;
    r.w->AutoStatusPending = true;
    r.w->FormShow();
    EXPECT_TRUE(r.w->AutoStatusPending);
    host::Run().NoAutoStatus = false;
    settings::Current().AllowAutoStatus = 0;
}

TEST(TMainForm, CloseDuringTheSearchIsCarriedOutAtItsEnd)
{
    MainRig r;
    r.w->show();
    r.rig.sim.SetSilent(true);  // the search takes its three tries
    bool refused = false;
    QTimer::singleShot(200, r.w.get(), [&] {
        refused = !r.w->close();
        EXPECT_EQ(r.w->CloseState, 2);
    });
    r.w->OptionsSearchItemClick();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(r.rig.prompts.Shown("QUELD Not Found!!!"));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !r.w->isVisible(); }));
    EXPECT_EQ(r.Leases(), 0);
}

// Closing the main window writes the dispatch log to its file, the port's
// closing included; the file is removed afterwards.
void ExpectLogWrittenAtClose(MainRig& r, const QString& log)
{
    r.w->close();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.w->isVisible(); }));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
    const QString text = QString::fromLatin1(f.readAll());
    EXPECT_TRUE(text.contains("Port closed")) << text.toStdString();
    f.close();
    QFile::remove(log);
}

// A dispatch log the stored settings switch on (the last run ended without
// switching it to appending, or it was set so in the INI editor) gets its
// file as one switched on from the menu does: what it holds is written.
TEST(TMainForm, DispatchLogOnFromTheSettingsIsWritten)
{
    MainRig r;
    r.w.reset();
    {
        platform::IniFile ini(r.rig.m->SettingsFileName());
        ini.WriteInteger(settings::kSectionII, "Log File State", 1);
        ASSERT_TRUE(ini.Save());
    }
    r.w = std::make_unique<TMainForm>();
    host::SetPrompts(&r.rig.prompts);
    r.rig.m->SetSelectedPort(roadrig::kGaugePort);
    r.rig.m->SetComNumber(roadrig::kGaugePort);
    ASSERT_TRUE(r.rig.m->VKTComPort1->Port().LogEnabled());
    EXPECT_TRUE(r.w->AdvancedDispatchItem->isChecked());
    const QString log = r.w->DispatchLogName;
    ASSERT_FALSE(log.isEmpty());
    r.w->show();
    r.w->ButtonStatusClick();
    ExpectLogWrittenAtClose(r, log);
}

// The serial dispatch log left on when the program ends: what it holds is
// written to its file at shutdown, the port's closing included.
TEST(TMainForm, DispatchLogStillOnIsWrittenAtShutdown)
{
    MainRig r;
    r.w->show();
    ASSERT_FALSE(r.w->AdvancedDispatchItem->isChecked());
    r.w->AdvancedDispatchItem->trigger();
    ASSERT_TRUE(r.w->AdvancedDispatchItem->isChecked());
    const QString log = r.w->DispatchLogName;
    ASSERT_FALSE(log.isEmpty());
    r.w->ButtonStatusClick();
    EXPECT_FALSE(QFileInfo::exists(log)) << "written only when switched off or at the end";
    ExpectLogWrittenAtClose(r, log);
}

// Switching the serial trace on keeps the trace file it finds as the
// backup, replacing an older backup: after two switch-ons only the trace
// of the first run remains as the backup.
TEST(TMainForm, TraceSwitchedOnTwiceKeepsOnlyThePreviousTrace)
{
    MainRig r;
    r.w->show();
    const QDir dir(r.rig.m->GetSettingsFolder());
    const QString trace = dir.filePath("APROVKT.TRC"), backup = dir.filePath("APROVKT.BAK");
    auto write = [](const QString& name, const QByteArray& text) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    auto read = [](const QString& name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    write(backup, "OLDEST\n");
    write(trace, "BEFORE THIS RUN\n");
    r.w->AdvancedTraceItem->trigger();
    ASSERT_TRUE(r.w->AdvancedTraceItem->isChecked());
    EXPECT_EQ(read(backup), "BEFORE THIS RUN\n");
    EXPECT_FALSE(QFileInfo::exists(trace));
    r.w->ButtonStatusClick();
    r.w->AdvancedTraceItem->trigger();  // off: the trace is written out
    ASSERT_FALSE(r.w->AdvancedTraceItem->isChecked());
    ASSERT_TRUE(QFileInfo::exists(trace));
    const QByteArray first = read(trace);
    r.w->AdvancedTraceItem->trigger();  // on again
    ASSERT_TRUE(r.w->AdvancedTraceItem->isChecked());
    EXPECT_EQ(read(backup), first);
    EXPECT_FALSE(read(backup).contains("BEFORE THIS RUN"));
    EXPECT_FALSE(QFileInfo::exists(trace));
    r.w->AdvancedTraceItem->trigger();
    QFile::remove(trace);
    QFile::remove(backup);
}

TEST(TMainForm, DeviceActionsRefuseEachOther)
{
    MainRig r;
    r.rig.sim.SetReplyDelay(200);
    bool tried = false;
    QTimer::singleShot(300, r.w.get(), [&] {
        tried = true;
        r.w->ButtonSampleClick();  // refused with a message
        r.w->ComClick(3);          // refused too
    });
    r.w->ButtonStatusClick();
    EXPECT_TRUE(tried);
    EXPECT_TRUE(r.rig.prompts.Shown("Show Status"));
    EXPECT_EQ(r.rig.m->GetSelectedPort(), roadrig::kGaugePort);
    EXPECT_EQ(r.Count("OA"), 0);
    EXPECT_EQ(r.Leases(), 0);
}

// The status bar: a menu hint shows in the hint panel and leaves the link
// and port panels in view; widening the window widens the hint panel only,
// the other two keep their widths and their place at the right end; without
// a port the port panel names none.
// The function buttons' hints: the short part is the tool tip, the long
// part goes to the status bar's hint panel when the button is hovered.
TEST(TMainForm, FunctionButtonHintsSplitIntoTipAndStatus)
{
    MainRig r;
    r.w->show();
    struct Case {
        QPushButton* button;
        const char* tip;
        const char* status;
    } cases[] = {
        {r.w->ButtonStatus, "QUELD Status", "Show current QUELD status"},
        {r.w->ButtonDownload, "Download to memory", "Download all QUELD readings to a file"},
        {r.w->ButtonProgram, "Program QUELD", "Program all parameters for QUELD recording"},
        {r.w->ButtonExit, "Exit", "Exit Kestrom and return to the desktop"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->toolTip(), c.tip);
        EXPECT_EQ(c.button->statusTip(), c.status);
        QStatusTipEvent hover(c.button->statusTip());
        QCoreApplication::sendEvent(c.button, &hover);
        EXPECT_EQ(r.w->StatusBarText(0), c.status);
    }
}

// Ctrl+Alt+M reaches the window from the control that has the focus and
// runs Terminal Mode; Ctrl+M or Alt+M alone do not. A double click on the
// status bar offers the colour only in advanced mode.
TEST(TMainForm, TerminalKeyAndColourDoubleClick)
{
    MainRig r;
    r.w->show();
    int terminals = 0;
    r.w->Openers.TerminalMode = [&] { ++terminals; };
    r.w->UpdateMenus();
    r.w->ButtonStatus->setFocus();
    QTest::keyClick(r.w->ButtonStatus, Qt::Key_M, Qt::ControlModifier);
    QTest::keyClick(r.w->ButtonStatus, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(terminals, 0);
    QTest::keyClick(r.w->ButtonStatus, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(terminals, 1);

    const int oldColour = settings::Current().MainFormColor;
    QStringList seen;
    {
        testsupport::ModalSteps person({[&](QWidget* m) {
            seen << m->metaObject()->className();
            if (auto* d = qobject_cast<QColorDialog*>(m)) {
                d->setCurrentColor(QColor(0x12, 0x34, 0x56));
                d->accept();
                return true;
            }
            return false;
        }});
        // Outside advanced mode nothing opens.
        QTest::mouseDClick(r.w->statusBar(), Qt::LeftButton);
        EXPECT_TRUE(seen.isEmpty());
        settings::Current().AdvancedMode = true;
        QTest::mouseDClick(r.w->statusBar(), Qt::LeftButton);
        settings::Current().AdvancedMode = false;
    }
    EXPECT_EQ(seen, QStringList{"QColorDialog"});
    EXPECT_EQ(settings::Current().MainFormColor, 0x563412);  // stored blue-green-red
    EXPECT_EQ(r.w->palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
    settings::Current().MainFormColor = oldColour;
}

TEST(TMainForm, StatusBarPanelsHoldThroughHintsAndWidening)
{
    MainRig r;
    r.w->show();
    // Windows are kept within the screen: start at the narrowest, so that
    // the screen leaves room to widen.
    const int narrow = r.w->minimumSizeHint().width();
    const int wide = r.w->screen()->availableGeometry().width() - 40;
    ASSERT_GE(wide - narrow, 100);
    r.w->resize(narrow, r.w->height());
    r.w->ShowPortStatus();
    QStatusBar* bar = r.w->statusBar();
    auto* hint = bar->findChild<QLabel*>("StatusBarHint");
    auto* link = bar->findChild<QLabel*>("StatusBarLink");
    auto* port = bar->findChild<QLabel*>("StatusBarPort");
    ASSERT_TRUE(hint && link && port);
    auto settle = [] {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    settle();
    const QString linkText = link->text(), portText = port->text();
    EXPECT_EQ(portText, QString(" COM%1").arg(roadrig::kGaugePort));
    EXPECT_FALSE(linkText.trimmed().isEmpty());
    struct Place {
        int linkWidth, portWidth, linkFromRight, portFromRight;
        bool operator==(const Place&) const = default;
    };
    auto place = [&] {
        return Place{link->width(), port->width(), bar->width() - link->x(), bar->width() - port->x()};
    };
    const Place before = place();
    const int hintWidth = hint->width();

    // The hint of Advanced > Import ASCII, as its menu shows it on hover.
    ASSERT_TRUE(r.w->AdvancedImportItem->showStatusText(r.w->menuBar()));
    settle();
    EXPECT_EQ(r.w->StatusBarText(0), "Import an ASCII file as data");
    EXPECT_EQ(hint->text(), "Import an ASCII file as data");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(link->isVisible());
    EXPECT_TRUE(port->isVisible());
    EXPECT_EQ(link->text(), linkText);
    EXPECT_EQ(port->text(), portText);
    EXPECT_TRUE(place() == before);

    // Wider: only the hint panel grows.
    const int widen = wide - r.w->width();
    r.w->resize(wide, r.w->height());
    settle();
    EXPECT_GE(hint->width(), hintWidth + widen - 20);
    EXPECT_TRUE(place() == before) << link->width() << " " << port->width() << " " << bar->width() - link->x()
                                   << " " << bar->width() - port->x();
    bar->clearMessage();
    settle();
    EXPECT_TRUE(r.w->StatusBarText(0).isEmpty());
    EXPECT_TRUE(link->isVisible());
    EXPECT_TRUE(port->isVisible());

    // No port chosen: there is no COM0.
    r.rig.m->SetSelectedPort(0);
    r.w->ShowPortStatus();
    EXPECT_EQ(port->text(), " (no port)");
}

TEST(TMainForm, SampleChannelsAsksOnlyActiveChannels)
{
    MainRig r;
    r.rig.sim.SetAnswer("OA", "02");
    r.life->Channel[0] = 123456.0;
    r.life->Channel[2] = 3.5;
    r.w->ButtonSampleClick();
    ASSERT_TRUE(FormSample);
    EXPECT_EQ(r.Count("MS1"), 0);
    EXPECT_EQ(r.Count("MS0"), 1);
    EXPECT_EQ(r.Count("MS2"), 1);
    EXPECT_EQ(FormSample->SampleValueCH0->text(), "123456.00");
    EXPECT_EQ(FormSample->SampleValueCH1->text(), "Not Active");
    EXPECT_FALSE(FormSample->SampleValueCH1->isEnabled());
    EXPECT_EQ(FormSample->SampleValueCH2->text(), "3.50");
    EXPECT_TRUE(FormSample->HoldsLease());
    EXPECT_EQ(r.rig.m->LeaseObjects(), 1);
    // A second click reuses the dialog and its lease.
    r.w->ButtonSampleClick();
    EXPECT_EQ(r.rig.m->LeaseObjects(), 1);
    EXPECT_EQ(r.Count("MS2"), 2);
    FormSample->SampleButtonCloseClick();
    EXPECT_TRUE(testsupport::WaitFor([] { return FormSample == nullptr; }));
    EXPECT_EQ(r.Leases(), 0);
}

// Advanced > Import ASCII as a person uses it: the file picked in the open
// dialog, the header dialog's OK pressed; the data window then holds the
// file's rows, unsaved.
TEST(TMainForm, ImportAsciiFromTheMenuFillsTheDataWindow)
{
    MainRig r;
    TVKTChild child;
    ASSERT_EQ(VKTChild, &child);
    settings::Current().AdvancedMode = true;
    r.w->UpdateMenus();
    ASSERT_TRUE(r.w->AdvancedImportItem->isEnabled());
    const QString file = r.rig.root.filePath("DELTA.ASC");
    ASSERT_TRUE(testsupport::WriteFileBytes(file.toStdString(),
                                            "0.0000 1000.25 75.50\r\n0.5000 1001.50 75.25\r\n1.0000 1002.75 75.00\r\n"));
    {
        testsupport::ModalSteps person({testsupport::ChooseFile(file),
                                        [](QWidget* m) {
                                            auto* f = qobject_cast<TASCIIForm*>(m);
                                            if (!f)
                                                return false;
                                            f->ASCIIValueWellname->setText("MENU WELL");
                                            f->ASCIIButtonOK->click();
                                            return true;
                                        }});
        r.w->AdvancedImportItem->trigger();
        EXPECT_TRUE(person.Done()) << person.Seen().join(", ").toStdString();
    }
    ASSERT_NE(child.DataFile, nullptr);
    EXPECT_EQ(child.DataFile->RecordCount, 3);
    EXPECT_EQ(child.DataFile->ColumnCount, 2);
    EXPECT_DOUBLE_EQ(child.DataFile->Column(0)->Values[2], 1002.75);
    EXPECT_DOUBLE_EQ(child.DataFile->Column(1)->Values[0], 75.50);
    EXPECT_EQ(QString::fromLatin1(child.DataFile->WellName), "MENU WELL");
    EXPECT_FALSE(child.Saved);
    settings::Current().AdvancedMode = false;
}

// Close, Esc and the title bar's close each close the dialog, free it and
// give its port lease back.
TEST(TMainForm, SampleChannelsClosesByEveryWayOut)
{
    const struct {
        const char* way;
        std::function<void(TFormSample&)> close;
    } ways[] = {
        {"Close", [](TFormSample& d) { d.SampleButtonClose->click(); }},
        {"Esc", [](TFormSample& d) {
             QWidget* target = d.focusWidget() ? d.focusWidget() : &d;
             QTest::keyClick(target, Qt::Key_Escape);
         }},
        {"title bar", [](TFormSample& d) {
             ASSERT_TRUE(d.windowHandle());
             d.windowHandle()->close();
         }},
    };
    for (const auto& w : ways) {
        MainRig r;
        r.w->ButtonSampleClick();
        QPointer<TFormSample> dlg = FormSample;
        ASSERT_TRUE(dlg) << w.way;
        ASSERT_TRUE(dlg->isVisible()) << w.way;
        EXPECT_EQ(r.rig.m->LeaseObjects(), 1) << w.way;
        w.close(*dlg);
        EXPECT_TRUE(testsupport::WaitFor([&] { return dlg.isNull(); })) << w.way << ": the dialog stayed";
        EXPECT_EQ(FormSample, nullptr) << w.way;
        EXPECT_EQ(r.rig.m->LeaseObjects(), 0) << w.way;
        EXPECT_EQ(r.rig.m->GetOpenCount(), 0) << w.way;
        EXPECT_TRUE(testsupport::WaitFor([&] { return !r.rig.m->GetPortOpen(); })) << w.way << ": the port stayed open";
        EXPECT_TRUE(r.Idle()) << w.way;
        // The next Sample Channels builds a fresh dialog with its own lease.
        r.w->ButtonSampleClick();
        ASSERT_TRUE(FormSample) << w.way;
        EXPECT_NE(FormSample, dlg.data()) << w.way;
        EXPECT_EQ(r.rig.m->LeaseObjects(), 1) << w.way;
        FormSample->SampleButtonClose->click();
        EXPECT_TRUE(testsupport::WaitFor([] { return FormSample == nullptr; })) << w.way;
        EXPECT_EQ(r.rig.m->LeaseObjects(), 0) << w.way;
    }
}

TEST(TMainForm, SampleChannelsWithoutGaugeClosesTheDialog)
{
    MainRig r;
    r.rig.sim.SetSilent(true);
    r.w->ButtonSampleClick();
    EXPECT_TRUE(testsupport::WaitFor([] { return FormSample == nullptr; }));
    EXPECT_EQ(r.Leases(), 0);
}

TEST(TMainForm, ReadingSize)
{
    MainRig r;
    r.rig.sim.SetAnswer("NR", "1000");
    r.rig.sim.SetAnswer("MR", "0");
    r.rig.sim.SetAnswer("AM", "524288");
    r.w->AdvancedSizeItemClick();
    EXPECT_EQ(r.w->LastMessage, "Average bytes per reading is 524.29 based on 1000 readings in memory.");
    EXPECT_TRUE(r.rig.prompts.Shown("524.29"));
    EXPECT_EQ(r.Leases(), 0);
    // Without a gauge: the search's message, and no made-up figure.
    r.w->LastMessage.clear();
    r.rig.prompts.messages.clear();
    r.rig.sim.SetSilent(true);
    r.w->AdvancedSizeItemClick();
    EXPECT_TRUE(r.w->LastMessage.isEmpty());
    EXPECT_FALSE(r.rig.prompts.Shown("Average bytes"));
    EXPECT_EQ(r.Leases(), 0);
}

// A figure the gauge did not give makes no reading size ("based on 0
// readings" would tell a full gauge as empty); the queries stop there.
TEST(TMainForm, AReadingSizeFigureNotGivenIsTold)
{
    const struct {
        const char* command;
        gaugesim::FaultKind fault;
        const char* told;
        int amAsked;
    } cases[] = {
        {"NR", gaugesim::FaultKind::Error, "The reading size is not known: the QUELD answered ERROR to NR.", 0},
        {"MR", gaugesim::FaultKind::Silence, "The reading size is not known: the QUELD did not answer MR.", 0},
        {"AM", gaugesim::FaultKind::Error, "The reading size is not known: the QUELD answered ERROR to AM.", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        MainRig r;
        r.rig.sim.SetAnswer("NR", "1000");
        r.rig.sim.SetAnswer("MR", "0");
        r.rig.sim.SetAnswer("AM", "524288");
        r.rig.sim.AddFault(c.command, c.fault, 2);  // an ERROR is asked once more
        r.w->AdvancedSizeItemClick();
        EXPECT_TRUE(r.rig.prompts.Shown(c.told)) << r.rig.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(r.rig.prompts.Shown("Average bytes"));
        EXPECT_TRUE(r.w->LastMessage.isEmpty());
        EXPECT_EQ(r.Count("AM"), c.amAsked);
        EXPECT_EQ(r.Leases(), 0);
    }
}

TEST(TMainForm, PrintStatusToPdfHoldsTheExtendedStatus)
{
    MainRig r;
    r.w->ReportPdfPath = r.rig.root.filePath("status.pdf");
    r.w->AdvancedPrintStatusItemClick();
    EXPECT_EQ(r.Count("ES"), 1);
    EXPECT_TRUE(r.w->LastReportLines.join("\n").contains("EXTENDED STATUS"));
    EXPECT_TRUE(r.w->LastReportLines.join("\n").contains("BOARD OK"));
    EXPECT_GT(QFileInfo(r.w->ReportPdfPath).size(), 500);
    EXPECT_TRUE(r.w->AdvancedPrintStatusItem->isEnabled());
    EXPECT_EQ(r.Count("PD"), 1);  // the gauge sleeps at the report's end
    EXPECT_FALSE(r.rig.sim.Awake());
    EXPECT_EQ(r.Leases(), 0);
}

// An extended status that does not come whole is printed as far as it
// came, and the report and its end say that it is incomplete; a refused
// one prints no "ERROR" as a line. A line longer than the page goes on
// below it.
TEST(TMainForm, PrintStatusTellsAnIncompleteExtendedStatus)
{
    MainRig r;
    const QString longLine = QString("CHANNEL TABLE ") + QString(20, 'A') + " " + QString(150, 'B') + " END";
    r.rig.dev->Model().extendedStatus = {"EXTENDED STATUS", "BOARD OK", "SENSOR OK", "CLOCK OK", "MEMORY OK",
                                        longLine.toLatin1(), "LAST LINE OF THE EXTENDED STATUS"};
    struct Case {
        const char* name;
        std::optional<gaugesim::FaultKind> fault;
        QStringList printed, notPrinted;
        const char* told;  // "" when the report came whole
    };
    const Case cases[] = {
        {"whole", std::nullopt, {"EXTENDED STATUS", "MEMORY OK", "LAST LINE OF THE EXTENDED STATUS"}, {"incomplete"}, ""},
        {"ends early", gaugesim::FaultKind::EndsEarly, {"EXTENDED STATUS", "BOARD OK", "SENSOR OK"},
         {"LAST LINE OF THE EXTENDED STATUS"}, "the QUELD's reply to ES stopped before its end"},
        {"refused", gaugesim::FaultKind::Error, {}, {"EXTENDED STATUS"}, "the QUELD answered ERROR to ES"},
    };
    const auto pdf = printtest::NewPdfPrinter();
    ASSERT_NE(pdf, nullptr);
    const int chars = statusreport::LineChars(*pdf);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.rig.sim.ClearFaults();
        if (c.fault)
            r.rig.sim.AddFault("ES", *c.fault, 2);
        r.rig.prompts.messages.clear();
        r.w->ReportPdfPath = r.rig.root.filePath(QString("status %1.pdf").arg(c.name));
        r.w->AdvancedPrintStatusItemClick();
        EXPECT_GT(QFileInfo(r.w->ReportPdfPath).size(), 500);
        const QString report = r.w->LastReportLines.join("\n");
        for (const QString& line : r.w->LastReportLines)
            EXPECT_LE(line.size(), chars) << line.toStdString();
        for (const QString& p : c.printed)
            EXPECT_TRUE(r.w->LastReportLines.contains(QString(10, ' ') + p)) << p.toStdString() << "\n" << report.toStdString();
        for (const QString& p : c.notPrinted)
            EXPECT_FALSE(report.contains(p)) << p.toStdString() << "\n" << report.toStdString();
        EXPECT_FALSE(r.w->LastReportLines.contains(QString(10, ' ') + "ERROR")) << report.toStdString();
        if (*c.told) {
            const QString note = QString("The extended status is incomplete: %1.").arg(c.told);
            EXPECT_TRUE(report.contains(note)) << report.toStdString();
            EXPECT_TRUE(r.rig.prompts.Shown(QString("Print Status|The status report was written to %1, but its extended "
                                                    "status is incomplete: %2.")
                                                .arg(r.w->ReportPdfPath, c.told)))
                << r.rig.prompts.messages.join("\n").toStdString();
        } else {
            EXPECT_TRUE(r.rig.prompts.messages.isEmpty()) << r.rig.prompts.messages.join("\n").toStdString();
            // The long line goes on below, whole, broken at its blanks.
            const qsizetype at = r.w->LastReportLines.indexOf(QString(10, ' ') + "CHANNEL TABLE " + QString(20, 'A'));
            ASSERT_GT(at, 0) << report.toStdString();
            ASSERT_LT(at + 3, r.w->LastReportLines.size());
            EXPECT_TRUE(r.w->LastReportLines[at + 1].trimmed().startsWith("BBB"));
            EXPECT_TRUE(r.w->LastReportLines[at + 2].trimmed().endsWith("B END"));
            EXPECT_EQ(r.w->LastReportLines[at + 1].count('B') + r.w->LastReportLines[at + 2].count('B'), 150);
            EXPECT_EQ(r.w->LastReportLines[at + 3].trimmed(), "LAST LINE OF THE EXTENDED STATUS");
        }
        EXPECT_TRUE(r.w->AdvancedPrintStatusItem->isEnabled());
        EXPECT_EQ(r.Leases(), 0);
    }
}

// The turbine line of the printed status prints the calibration factor the
// program keeps (the live channel set-up's, or the programme window's),
// whatever factor the gauge's page gave the status document.
TEST(TMainForm, PrintStatusPrintsTheKeptTurbineFactor)
{
    MainRig r;
    r.w->ReportPdfPath = r.rig.root.filePath("status.pdf");
    r.rig.dev->Model().channelMask = 0x03;
    r.rig.dev->Model().cal[1][4] = 3;    // channel 1: turbine flow
    r.rig.dev->Model().cal[0][5] = 900;  // the page's factor: a 1" meter
    const float kept = liveactions::SharedLiveLayout().TurbineCalFactor;
    liveactions::SharedLiveLayout().TurbineCalFactor = 2950;
    r.w->AdvancedPrintStatusItemClick();
    liveactions::SharedLiveLayout().TurbineCalFactor = kept;
    const QString report = r.w->LastReportLines.join("\n");
    EXPECT_TRUE(report.contains(QRegularExpression("Turbine Info +: +3/4\" Meter +2950 Cal Factor")))
        << report.toStdString();
    EXPECT_EQ(r.Leases(), 0);
}

TEST(TMainForm, LeasesBalanceAfterEveryAction)
{
    MainRig r;
    r.w->ReportPdfPath = r.rig.root.filePath("s.pdf");
    const struct { const char* name; std::function<void(MainRig&)> run; } actions[] = {
        {"Show Status", [](MainRig& m) { m.w->ButtonStatusClick(); }},
        {"Status Update", [](MainRig& m) { m.w->StatusUpdate(StatusForm); }},
        {"Options search", [](MainRig& m) { m.w->OptionsSearchItemClick(); }},
        {"Reading Size", [](MainRig& m) { m.w->AdvancedSizeItemClick(); }},
        {"Print Status", [](MainRig& m) { m.w->AdvancedPrintStatusItemClick(); }},
        {"Sample and close", [](MainRig& m) {
             m.w->ButtonSampleClick();
             if (FormSample)
                 FormSample->SampleButtonCloseClick();
             testsupport::WaitFor([] { return FormSample == nullptr; });
         }},
        {"Stop Recording, answered No", [](MainRig& m) { m.w->ButtonStopClick(); }},
        {"Port choice", [](MainRig& m) { m.w->ComClick(roadrig::kGaugePort); }},
        {"Silent gauge status", [](MainRig& m) {
             m.rig.sim.SetSilent(true);
             m.w->ButtonStatusClick();
             m.rig.sim.SetSilent(false);
         }},
    };
    for (const auto& a : actions) {
        a.run(r);
        EXPECT_EQ(r.rig.m->LeaseObjects(), 0) << a.name;
        EXPECT_EQ(r.rig.m->GetOpenCount(), 0) << a.name;
        EXPECT_TRUE(r.Idle()) << a.name;
        EXPECT_EQ(r.w->CloseState, 0) << a.name;
    }
}

// ---------------------------------------------------------------------------

std::unique_ptr<DFileVKT> DocWithKinds(std::initializer_list<int> kinds)
{
    auto d = std::make_unique<DFileVKT>();
    d->Records->Resize(static_cast<int>(kinds.size()), 3);
    d->ColumnCount = static_cast<uint8_t>(kinds.size());
    d->RecordCount = 3;
    int i = 0;
    for (int k : kinds)
        d->Column(i++)->Kind = k;
    return d;
}

// Until the program's data window is built (on first use), the menus are
// those of an empty data window, and the first use builds it once.
TEST(TMainForm, ADataWindowStillToBeBuiltActsAsAnEmptyOne)
{
    MainRig r;
    ASSERT_FALSE(VKTChild);
    // Advanced: Calculate Flow Column is enabled with an empty window, not
    // without one.
    settings::Current().AdvancedMode = true;
    auto states = [&] {
        r.w->UpdateMenus();
        return std::vector<bool>{r.w->FlowColumnItem->isEnabled(),   r.w->FlowCumulativeItem->isEnabled(),
                                 r.w->ViewGraphFlowItem->isVisible(), r.w->ViewGraphFlowItem->isEnabled(),
                                 r.w->FileSaveAsItem->isEnabled(),    r.w->EditMenu->isEnabled(),
                                 r.w->ViewMenu->isEnabled()};
    };
    const std::vector<bool> none = states();
    std::vector<bool> empty;
    {
        TVKTChild child;
        ASSERT_EQ(VKTChild, &child);
        empty = states();
    }
    ASSERT_FALSE(VKTChild);
    ASSERT_NE(none, empty);
    int built = 0;
    std::unique_ptr<TVKTChild> made;
    SetDataChildBuilder([&] {
        ++built;
        made = std::make_unique<TVKTChild>();
    });
    EXPECT_EQ(states(), empty);
    EXPECT_EQ(built, 0);
    r.w->ViewDataItemClick();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(VKTChild, made.get());
    r.w->ViewDataItemClick();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(states(), empty);
    SetDataChildBuilder({});
    made.reset();
    settings::Current().AdvancedMode = false;
}

// The key a menu caption underlines ("Serial &Dispatch Log": D), upper
// case; none for a caption without one.
QChar AcceleratorOf(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] == u'&') {
            ++i;
            continue;
        }
        return caption[i + 1].toUpper();
    }
    return {};
}

// Items of one menu (the menu bar is one too) that share an accelerator,
// then the same for each submenu: "Advanced: D = Serial &Dispatch Log, &Diagnostics".
QStringList AcceleratorClashes(const QString& where, const QList<QAction*>& actions)
{
    QStringList out;
    QMap<QChar, QStringList> byKey;
    for (QAction* a : actions) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        if (const QChar k = AcceleratorOf(a->text()); !k.isNull())
            byKey[k] << a->text();
        if (QMenu* sub = a->menu())
            out << AcceleratorClashes(where + " > " + QString(a->text()).remove(u'&'), sub->actions());
    }
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (it.value().size() > 1)
            out << where + ": " + it.key() + " = " + it.value().join(", ");
    return out;
}

// Every menu of the main window, the menu bar and each menu and submenu
// with all its items (advanced and developer mode, a port chosen),
// underlines a key of its own in each item.
TEST(TMainForm, EveryMenuGivesEachItemItsOwnAccelerator)
{
    MainRig r;
    settings::Current().AdvancedMode = true;
    r.w->SetAdvancedMenuVisible(true);
    r.w->AdvancedPowerSupplyItem->setVisible(true);  // as developer mode shows it
    r.w->BuildPortMenu();
    ASSERT_TRUE(r.w->AdvancedMenu->menuAction()->isVisible());
    EXPECT_EQ(AcceleratorClashes("menu bar", r.w->menuBar()->actions()).join('\n').toStdString(), "");
}

// A serial device the port list does not show (here the simulated
// gauge's pseudo-terminal) is chosen from the COM Port menu: its item
// takes the device's path, refuses what is no serial device, gives it a
// COM number in the settings' port map and selects it, and Show Status
// then reaches the gauge without a restart.
TEST(TMainForm, ADeviceChosenFromTheComPortMenuIsReachedAtOnce)
{
    MainRig r(false);
    // The program's own port map, read from the rig's settings file.
    r.rig.m->VKTComPort1->SetPortMap(nullptr);
    devicelink::SelectPort(*r.rig.m, 0);
    r.w->show();
    r.w->BuildPortMenu();
    QAction* item = nullptr;
    for (QAction* a : r.w->ComPortMenu->actions())
        if (a->text() == "Choose &Device...")
            item = a;
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled());

    const QString pty = r.rig.sim.SlavePath();
    const QString plain = r.rig.root.filePath("plain.txt");
    ASSERT_TRUE(testsupport::WriteBytes(plain, "no device"));
    int number = 0;
    QStringList offered;
    auto typeAndOk = [&](const QString& path, bool keepNumber) {
        return [&, path, keepNumber](QWidget* modal) {
            auto* box = modal->findChild<QComboBox*>("DeviceBox");
            auto* numbers = modal->findChild<QComboBox*>("NumberBox");
            auto* buttons = modal->findChild<QDialogButtonBox*>();
            if (!box || !numbers || !buttons)
                return false;
            for (int i = 0; i < box->count(); ++i)
                offered << box->itemText(i);
            box->setEditText(path);
            if (keepNumber)
                number = numbers->currentData().toInt();
            buttons->button(QDialogButtonBox::Ok)->click();
            return true;
        };
    };
    {
        testsupport::ModalSteps person({typeAndOk(plain, false), typeAndOk(pty, true)});
        item->trigger();
        EXPECT_TRUE(person.Done());
    }
    ASSERT_GT(number, 0);
    EXPECT_TRUE(r.rig.prompts.messages.join('\n').contains(plain + " is not a serial device"))
        << r.rig.prompts.messages.join('\n').toStdString();
    // Kept in the settings, and chosen.
    platform::IniFile ini;
    ASSERT_EQ(ini.Load(r.rig.m->SettingsFileName()), platform::IniFile::LoadResult::Ok);
    EXPECT_EQ(ini.ReadString("PortMap", QString("COM%1").arg(number)), pty);
    EXPECT_EQ(r.rig.m->GetSelectedPort(), number);
    QStringList checked;
    for (QAction* a : r.w->ComPortMenu->actions())
        if (a->isChecked())
            checked << a->text();
    EXPECT_EQ(checked, QStringList{QString("COM%1  (%2)").arg(number).arg(pty)});

    r.w->ButtonStatus->click();
    EXPECT_EQ(r.w->StatusPanelValue(0), "Recording");
    EXPECT_GE(r.Count("PD"), 1);
    EXPECT_EQ(r.Leases(), 0);
}

TEST(TMainForm, MenuEnabling)
{
    MainRig r;
    TVKTChild child;
    VKTChild = &child;
    struct Case {
        bool loaded;
        int printers;
        std::initializer_list<int> kinds;
        bool advanced;
        bool print, flow, cum, flowGraph;
    };
    const Case cases[] = {
        {false, 1, {}, false, false, false, false, false},
        // Without a printer the record list goes to a PDF file.
        {true, 0, {0}, false, true, false, false, false},
        {true, 1, {0}, false, true, false, false, false},
        {true, 1, {0}, true, true, true, false, false},
        {true, 1, {0, 2}, false, true, true, false, false},
        {true, 1, {0, 2, 5}, false, true, false, true, true},
        {true, 1, {0, 2, 5}, true, true, true, true, true},
        {true, 2, {0, 2, 5, 6}, false, true, false, false, true},
        {true, 1, {0, 3}, false, true, false, true, true},
        {true, 1, {0, 3, 6}, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        delete child.DataFile;
        child.DataFile = c.loaded ? DocWithKinds(c.kinds).release() : nullptr;
        r.w->PrinterCount = c.printers;
        settings::Current().AdvancedMode = c.advanced;
        r.w->UpdateMenus();
        const std::string at = std::to_string(&c - cases);
        EXPECT_EQ(r.w->FileSaveAsItem->isEnabled(), c.loaded) << at;
        EXPECT_EQ(r.w->FileMakeTextItem->isEnabled(), c.loaded) << at;
        EXPECT_EQ(r.w->FileDeltaItem->isEnabled(), c.loaded) << at;
        EXPECT_EQ(r.w->EditMenu->isEnabled(), c.loaded) << at;
        EXPECT_EQ(r.w->ViewMenu->isEnabled(), c.loaded) << at;
        EXPECT_EQ(r.w->FilePrintItem->isEnabled(), c.print) << at;
        EXPECT_TRUE(r.w->FileOpenItem->isEnabled());
        EXPECT_TRUE(r.w->FileSaveItem->isEnabled());
        EXPECT_TRUE(r.w->FilePrintSetupItem->isEnabled());
        EXPECT_FALSE(r.w->FileCSVItem->isEnabled());
        EXPECT_EQ(r.w->FlowColumnItem->isEnabled(), c.flow) << at;
        EXPECT_EQ(r.w->FlowCumulativeItem->isEnabled(), c.cum) << at;
        EXPECT_EQ(r.w->ViewGraphFlowItem->isVisible(), c.flowGraph) << at;
    }
    // Without a data window the flow items are off.
    VKTChild = nullptr;
    r.w->UpdateMenus();
    EXPECT_FALSE(r.w->FlowColumnItem->isEnabled());
    EXPECT_FALSE(r.w->FlowCumulativeItem->isEnabled());
    delete child.DataFile;
    child.DataFile = nullptr;
    settings::Current().AdvancedMode = false;
}

// Print in the main window and in the data window follow one rule: a
// document, to a printer or without one to a PDF file. A document coming
// in asks the print system nothing. The main window's Print is the data
// window's: the records are chosen first, then the list is written.
TEST(TMainForm, PrintFollowsTheDataWindowsPrint)
{
    MainRig r;
    QTemporaryDir dir;
    TVKTChild child;
    VKTChild = &child;
    r.w->PrinterCount = -1;
    for (const int printers : {0, 1}) {
        SetPrintersAvailableOverride(printers);
        for (const bool loaded : {false, true}) {
            const std::string at = std::to_string(printers) + (loaded ? " loaded" : " empty");
            child.InstallDocument(loaded ? DocWithKinds({0}).release() : nullptr, true);
            r.w->UpdateMenus();
            EXPECT_EQ(r.w->FilePrintItem->isEnabled(), loaded) << at;
            emit r.w->FileMenu->aboutToShow();
            emit child.FileMenu->aboutToShow();
            EXPECT_EQ(r.w->FilePrintItem->isEnabled(), loaded) << at;
            EXPECT_EQ(child.ChildPrintItem->isEnabled(), r.w->FilePrintItem->isEnabled()) << at;
            EXPECT_EQ(child.FilePrintSetupItem->isEnabled(), printers == 1) << at;
        }
    }
    EXPECT_EQ(r.w->PrinterCount, -1);

    SetPrintersAvailableOverride(0);
    const QString pdf = dir.filePath("main.pdf");
    PdfFileNameHook = [&](const QString&) { return pdf; };
    QString offered;
    {
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* from = m->findChild<QSpinBox*>("PrintFromRecord");
            auto* to = m->findChild<QSpinBox*>("PrintToRecord");
            auto* buttons = m->findChild<QDialogButtonBox*>();
            if (!from || !to || !buttons)
                return false;
            for (QRadioButton* b : m->findChildren<QRadioButton*>())
                if (b->text().startsWith("All"))
                    offered = b->text();
            from->setValue(2);
            to->setValue(3);
            buttons->button(QDialogButtonBox::Ok)->click();
            return true;
        }});
        r.w->FilePrintItem->trigger();
        EXPECT_TRUE(person.Done()) << person.Seen().join(", ").toStdString();
    }
    EXPECT_EQ(offered.toStdString(), "All " + std::to_string(child.DataFile->UsableRecords()) + " records");
    ASSERT_EQ(child.LastPrintedPages.size(), 1u);
    EXPECT_EQ(child.LastPrintedPages[0].firstRecord, 1);
    EXPECT_EQ(child.LastPrintedPages[0].lastRecord, 2);
    EXPECT_TRUE(QFileInfo::exists(pdf));
    PdfFileNameHook = nullptr;
    SetPrintersAvailableOverride(-1);
    child.InstallDocument(nullptr, true);
    VKTChild = nullptr;
}

TEST(TMainForm, OtherPartsItemsWaitForTheirOpeners)
{
    MainRig r;
    r.w->UpdateMenus();
    for (QAction* a : {r.w->ToolsProgramItem, r.w->ToolsReadingsItem, r.w->ToolsGraphicsItem, r.w->AdvancedFlashItem,
                       r.w->AdvancedCommandLogItem, r.w->DiagRTCItem, r.w->OptionsTerminalItem, r.w->AdvancedLairdItem})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    int rtc = 0;
    r.w->Openers.RTC = [&] { ++rtc; };
    r.w->UpdateMenus();
    EXPECT_TRUE(r.w->DiagRTCItem->isEnabled());
    r.w->DiagRTCItem->trigger();
    r.w->DiagRTCItem->trigger();
    EXPECT_EQ(rtc, 2);
    // The dump items check the variable maps first.
    int dumps = 0;
    r.w->Openers.UDDump = [&] { ++dumps; };
    r.w->UpdateMenus();
    r.w->AdvancedUDDumpItemClick();
    EXPECT_EQ(dumps, 0);
    EXPECT_TRUE(r.rig.prompts.Shown("VARx00.INI files do not exist."));
    for (const char* n : {"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"})
        testsupport::WriteFileBytes((host::Run().ProgramFolder + n).toStdString(), "[x]\n");
    r.w->AdvancedUDDumpItemClick();
    EXPECT_EQ(dumps, 1);
}

TEST(TMainForm, VariableMapsMayStandInTheSettingsFolder)
{
    // An installed program's folder is not the user's to write: the maps
    // are found in the settings folder too, and the message names that
    // folder, the one a user can write.
    MainRig r;
    int dumps = 0;
    r.w->Openers.VN2Dump = [&] { ++dumps; };
    r.w->UpdateMenus();
    const QString settingsFolder = r.rig.m->GetSettingsFolder();
    ASSERT_FALSE(settingsFolder.isEmpty());
    for (const char* n : {"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"}) {
        QFile::remove(settingsFolder + u'/' + n);
        QFile::remove(host::Run().ProgramFolder + n);
    }
    r.w->AdvancedVN2DumpItemClick();
    EXPECT_EQ(dumps, 0);
    EXPECT_TRUE(r.rig.prompts.Shown("VARx00.INI files do not exist.  Make sure that all of these files (VAR400.INI, "
                                    "VAR500.INI, VAR577.INI, VAR800.INI, VAR1000.INI and VAR1100.INI) are in " +
                                    QDir::toNativeSeparators(settingsFolder) + "."))
        << r.rig.prompts.messages.join('\n').toStdString();
    // Split between the two folders is fine too.
    int k = 0;
    for (const char* n : {"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"}) {
        const QString folder = k++ == 0 ? host::Run().ProgramFolder : settingsFolder + u'/';
        testsupport::WriteFileBytes((folder + n).toStdString(), "[x]\n");
    }
    r.w->AdvancedVN2DumpItemClick();
    EXPECT_EQ(dumps, 1);
}

// Edit INI File: the maps are looked up as the dump items look them up,
// the settings folder first; the message names that folder. A click with
// the editor open asks before it loads over edits not saved (Cancel keeps
// them), and the file loaded is the one last opened in the editor.
TEST(TMainForm, EditIniFileFindsTheMapsAsTheDumpsDoAndKeepsEdits)
{
    MainRig r;
    settings::Current().AdvancedMode = true;
    r.w->UpdateMenus();
    const QString settingsFolder = r.rig.m->GetSettingsFolder();
    const QString program = host::Run().ProgramFolder;
    for (const char* n : {"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"}) {
        QFile::remove(settingsFolder + u'/' + n);
        QFile::remove(program + n);
    }
    r.w->AdvancedEditIniItem->trigger();
    EXPECT_TRUE(r.rig.prompts.Shown("VAR800.INI does not exist.  Make sure this file is in " +
                                    QDir::toNativeSeparators(settingsFolder) + "."))
        << r.rig.prompts.messages.join('\n').toStdString();
    EXPECT_EQ(EditForm, nullptr);
    ASSERT_TRUE(testsupport::WriteFileBytes((settingsFolder + "/VAR800.INI").toStdString(), "[eight]\r\n"));
    ASSERT_TRUE(testsupport::WriteFileBytes((settingsFolder + "/VAR400.INI").toStdString(), "[settings]\r\n"));
    ASSERT_TRUE(testsupport::WriteFileBytes((program + "VAR400.INI").toStdString(), "[program]\r\n"));
    r.w->AdvancedEditIniItem->trigger();
    ASSERT_NE(EditForm, nullptr);
    QPointer<TEditForm> editor = EditForm;
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->Editor()->toPlainText(), "[settings]\n");
    // Edits not saved: asked first; the default (Cancel) keeps them.
    editor->Editor()->setFocus();
    QTest::keyClicks(editor->Editor(), "x=1");
    ASSERT_TRUE(editor->Modified());
    r.rig.prompts.messages.clear();
    r.w->AdvancedEditIniItem->trigger();
    EXPECT_TRUE(r.rig.prompts.Shown("has changes that were not saved")) << r.rig.prompts.messages.join('\n').toStdString();
    EXPECT_TRUE(editor->Editor()->toPlainText().contains("x=1"));
    EXPECT_TRUE(editor->Modified());
    r.rig.prompts.askAnswer = host::Answer::Ok;
    r.w->AdvancedEditIniItem->trigger();
    EXPECT_EQ(editor->Editor()->toPlainText(), "[settings]\n");
    r.rig.prompts.askAnswer.reset();
    // A file opened in the editor is the one the item loads from then on.
    const QString other = settingsFolder + "/VAR800.INI";
    QAction* open = nullptr;
    for (QAction* a : editor->findChildren<QAction*>())
        if (a->text() == "&Open...")
            open = a;
    ASSERT_NE(open, nullptr);
    {
        testsupport::ModalSteps person({testsupport::ChooseFile(other)});
        open->trigger();
        EXPECT_TRUE(person.Done());
    }
    ASSERT_EQ(editor->CurrentFileName(), other);
    editor->Editor()->setPlainText("scratch");
    editor->Editor()->document()->setModified(false);
    r.w->AdvancedEditIniItem->trigger();
    EXPECT_EQ(editor->Editor()->toPlainText(), "[eight]\n");
    EXPECT_EQ(editor->CurrentFileName(), other);
    delete editor.data();
    QFile::remove(settingsFolder + "/VAR800.INI");
    QFile::remove(settingsFolder + "/VAR400.INI");
    QFile::remove(program + "VAR400.INI");
    settings::Current().AdvancedMode = false;
}

TEST(TMainForm, PortPanelAndRadioUnitChoice)
{
    MainRig r;
    EXPECT_EQ(r.w->StatusBarText(2), " COM5");
    r.rig.m->SetSelectedPort(120);
    r.w->ShowPortStatus();
    EXPECT_EQ(r.w->StatusBarText(2), " COM5");  // a number of 100 or more keeps the text
    r.rig.m->SetSelectedPort(roadrig::kGaugePort);
    // The checked item again: nothing happens.
    r.w->ComClick(roadrig::kGaugePort);
    EXPECT_FALSE(host::Run().PortListStale);
    // Radio Unit 2: the unit changes, the port stays, the list is not stale.
    host::Run().RadioUnitSelect = 1;
    host::Run().PortListStale = false;
    r.w->ComClick(-4);
    EXPECT_EQ(host::Run().RadioUnitSelect, 2);
    EXPECT_EQ(r.rig.m->GetSelectedPort(), roadrig::kGaugePort);
    EXPECT_FALSE(host::Run().PortListStale);
    host::Run().RadioUnitSelect = 0;
}

// A /CP naming the port the menu was built for keeps the menu as it is (no
// port scan, no save); anything that could make a rebuild come out
// otherwise builds it again.
TEST(TMainForm, CommandLinePortRebuildsTheMenuOnlyWhenItCouldChange)
{
    MainRig r;
    AppCommandLineActions actions;
    struct Case {
        const char* what;
        std::function<void()> before;
        int port;
        bool kept;
    };
    const Case cases[] = {
        {"the port of the menu", [] {}, roadrig::kGaugePort, true},
        {"another port", [] {}, roadrig::kGaugePort + 1, false},
        {"the menu stale", [] { host::Run().PortListStale = true; }, roadrig::kGaugePort, false},
        {"selected since the build", [&] { r.rig.m->SetSelectedPort(roadrig::kGaugePort + 2); },
         roadrig::kGaugePort, false},
        {"direct USB", [] { settings::Current().UseDirectUSB = true; }, roadrig::kGaugePort, false},
    };
    for (const Case& c : cases) {
        devicelink::SelectPort(*r.rig.m, roadrig::kGaugePort);
        r.w->BuildPortMenu();
        ASSERT_FALSE(r.w->ComPortMenu->actions().isEmpty());
        const QPointer<QAction> first = r.w->ComPortMenu->actions().first();
        host::Run().NoUSBAutoSelect = false;
        c.before();
        actions.SelectPort(c.port);
        settings::Current().UseDirectUSB = false;
        EXPECT_EQ(!first.isNull(), c.kept) << c.what;
        EXPECT_TRUE(host::Run().NoUSBAutoSelect) << c.what;
        EXPECT_EQ(r.rig.m->GetSelectedPort(), c.port) << c.what;
        EXPECT_EQ(r.rig.m->VKTComPort1->ComNumber(), c.port) << c.what;
        EXPECT_FALSE(host::Run().PortListStale) << c.what;
    }
}

TEST(TMainForm, RecentFilesKeepSixBeforeExit)
{
    MainRig r;
    for (int i = 1; i <= 7; ++i)
        r.w->AddRecentFile(QString("/data/w%1.vn2").arg(i));
    r.w->AddRecentFile("/data/w5.vn2");  // moves to the top
    EXPECT_EQ(r.w->RecentFiles, (QStringList{"/data/w5.vn2", "/data/w7.vn2", "/data/w6.vn2", "/data/w4.vn2",
                                             "/data/w3.vn2", "/data/w2.vn2"}));
    const QList<QAction*> items = r.w->FileMenu->actions();
    const qsizetype exit = items.indexOf(r.w->FileExitItem);
    ASSERT_GE(exit, 7);
    EXPECT_EQ(items[exit - 2]->text(), "&6 /data/w2.vn2");
    EXPECT_EQ(items[exit - 7]->text(), "&1 /data/w5.vn2");
    r.w->RecentFiles.clear();
    r.w->LoadRecentFiles();
    EXPECT_EQ(r.w->RecentFiles.size(), 6);
    EXPECT_EQ(r.w->RecentFiles.first(), "/data/w5.vn2");
}

}  // namespace

// ---------------------------------------------------------------------------
// Device items tell the truth

// Print Status without the gauge: one "not found", nothing printed (no
// earlier gauge's report), no ES and no anomaly read.
TEST(TMainForm, PrintStatusWithTheGaugeAbsentPrintsNothing)
{
    MainRig r;
    settings::Current().AdvancedMode = true;
    r.w->ReportPdfPath = r.rig.root.filePath("first.pdf");
    r.w->AdvancedPrintStatusItemClick();
    ASSERT_GT(QFileInfo(r.w->ReportPdfPath).size(), 500);
    r.w->ReportPdfPath = r.rig.root.filePath("second.pdf");
    r.rig.prompts.messages.clear();
    r.rig.sim.ClearTranscript();
    r.rig.sim.SetSilent(true);
    r.w->AdvancedPrintStatusItemClick();
    EXPECT_FALSE(QFileInfo::exists(r.w->ReportPdfPath));
    EXPECT_EQ(r.rig.prompts.messages.filter("QUELD Not Found!!!").size(), 1) << r.rig.prompts.messages.join('\n').toStdString();
    EXPECT_EQ(r.Count("ES"), 0);
    EXPECT_EQ(r.rig.Commands().filter(QRegularExpression("^UE")).size(), 0);
    EXPECT_TRUE(r.w->AdvancedPrintStatusItem->isEnabled());
    EXPECT_EQ(r.Leases(), 0);
    settings::Current().AdvancedMode = false;
}

// Sample Channels: a query that got no answer, or ERROR, is "no reply",
// never 0.00 or "Not Active".
TEST(TMainForm, SampleChannelsShowsNoReplyForFailedQueries)
{
    MainRig r;
    r.rig.sim.SetAnswer("OA", "012");
    r.life->Channel[1] = 7.0;
    r.rig.sim.AddFault("MS", gaugesim::FaultKind::Error, 2);  // MS0 and its resend
    r.w->ButtonSampleClick();
    ASSERT_TRUE(FormSample);
    EXPECT_EQ(FormSample->SampleValueCH0->text(), "no reply");
    EXPECT_EQ(FormSample->SampleValueCH1->text(), "7.00");
    // OA answered ERROR: nothing is known of any channel.
    r.rig.sim.AddFault("OA", gaugesim::FaultKind::Error, 2);
    r.rig.sim.ClearTranscript();
    r.w->ButtonSampleClick();
    ASSERT_TRUE(FormSample);
    for (QLabel* l : {FormSample->SampleValueCH0, FormSample->SampleValueCH1, FormSample->SampleValueCH2})
        EXPECT_EQ(l->text(), "no reply");
    EXPECT_EQ(r.rig.Commands().filter(QRegularExpression("^MS")).size(), 0);
    FormSample->SampleButtonCloseClick();
    EXPECT_TRUE(testsupport::WaitFor([] { return FormSample == nullptr; }));
    EXPECT_EQ(r.Leases(), 0);
}

TEST(TMainForm, FATestStaysDisabled)
{
    MainRig r;
    int opened = 0;
    r.w->Openers.FATest = [&] { ++opened; };
    settings::Current().AdvancedMode = true;
    r.w->UpdateMenus();
    EXPECT_FALSE(r.w->AdvancedFATestItem->isEnabled());
    r.w->AdvancedFATestItem->trigger();
    EXPECT_EQ(opened, 0);
    settings::Current().AdvancedMode = false;
}

namespace {
// The live graph's device side, noting what the gauge had been asked when
// the stream was ended.
struct NotingLiveHost : LiveGraphHost {
    MainRig* r = nullptr;
    bool active = true;
    QStringList calls;
    bool RealTimeGraphActive() const override { return active; }
    void SetRealTimeGraphActive(bool on) override { active = on; }
    void PacketOff() override {}
    void StopLiveStream() override { calls << QString("stop QS=%1").arg(r->Count("QS")); }
    void ReleasePort() override { calls << QString("release QS=%1").arg(r->Count("QS")); }
    void EndOperation() override {}
    void ShowClosing() override {}
    void HideClosing() override {}
};
}  // namespace

// A live graph in the middle of a drawing pass (more than one message
// pump's worth of points).
QPointer<TRealGraphForm> DrawingLiveGraph(NotingLiveHost& live)
{
    QPointer<TRealGraphForm> g = new TRealGraphForm(nullptr, nullptr);
    RealGraphForm = g;
    g->SetLiveHost(&live);
    g->LiveChannels.Count = 1;
    g->LiveChannels.Present[0] = true;
    g->StartRealTimeGraph();
    g->StartTime = QDateTime::currentDateTime();
    g->PointList = std::make_unique<std::vector<RealGraphList>>();
    for (int i = 0; i < 4000; ++i) {
        RealGraphList p;
        p.Time = g->StartTime.addSecs(i);
        p.Values[0] = float(i % 300);
        g->PointList->push_back(p);
    }
    return g;
}

// Show Status while the live graph draws: it waits until the graph has
// ended its stream and given its lease back, then runs.
TEST(TMainForm, ShowStatusWaitsUntilTheLiveGraphHasStopped)
{
    MainRig r;
    NotingLiveHost live;
    live.r = &r;
    QPointer<TRealGraphForm> g = DrawingLiveGraph(live);
    r.rig.m->SetRealTimeGraphActive(true);
    bool clicked = false;
    QTimer::singleShot(0, r.w.get(), [&] {
        clicked = true;
        r.w->ButtonStatusClick();
    });
    g->RealGraphRefresh();
    r.rig.m->SetRealTimeGraphActive(false);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(live.calls, (QStringList{"stop QS=0", "release QS=0"}));
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.Count("QS") == 1 && r.Idle(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(g.isNull());
    EXPECT_EQ(r.Leases(), 0);
}

// Closing the main window while the live graph draws: the window stays
// until the graph has ended its stream (the port is still open for it).
TEST(TMainForm, CloseWaitsUntilTheLiveGraphHasStopped)
{
    MainRig r;
    r.w->show();
    NotingLiveHost live;
    live.r = &r;
    QPointer<TRealGraphForm> g = DrawingLiveGraph(live);
    bool refused = false;
    QTimer::singleShot(0, r.w.get(), [&] {
        refused = !r.w->close();
        EXPECT_TRUE(live.calls.isEmpty());
    });
    g->RealGraphRefresh();
    EXPECT_TRUE(refused);
    EXPECT_EQ(live.calls, (QStringList{"stop QS=0", "release QS=0"}));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !r.w->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(g.isNull());
}

// The desktop's keys in the main window: Ctrl+O runs File > Open (the data
// window's open question), Ctrl+Q runs Exit, and the window's title is the
// one it has, the program's name in it once.
TEST(TMainForm, StandardKeysRunTheFileCommands)
{
    MainRig r;
    auto child = std::make_unique<TVKTChild>();
    QStringList asked;
    child->fileDialogHook = [&](const QString& title, const QString&, const QString&, bool, int*) {
        asked << title;
        return QString();
    };
    r.w->show();
    r.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(r.w.get()));
    EXPECT_EQ(r.w->windowTitle(), "Kestrom - 2017");
    QTest::keyClick(r.w.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(asked, QStringList{"Open QUELD File..."});
    EXPECT_EQ(r.w->FilePrintItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(r.w->FileSaveItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QTest::keyClick(r.w.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !r.w->isVisible(); })) << "Ctrl+Q left the main window open";
}

// Closing the main window shows the closing message under its caption;
// the message is no placeholder.
TEST(TMainForm, ClosingShowsItsMessageUnderItsCaption)
{
    MainRig r;
    r.w->show();
    testsupport::ProgressShows progress(r.w.get());
    EXPECT_TRUE(ProgressForm->TitleText().isEmpty()) << "nothing stands in for the message";
    r.w->close();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.w->isVisible(); }));
    EXPECT_EQ(progress.shows, QStringList{"Closing Kestrom|Closing Kestrom, please wait..."});
    ASSERT_TRUE(ProgressForm);
    EXPECT_FALSE(ProgressForm->isVisible());
}

namespace {

// What a start leaves the person to see of its ports: the COM Port menu's
// items (caption, check mark, enabled state, port), the selected port and
// the port component's, the port panel, the automatic status decision and
// the rates.
struct PortsSeen {
    QStringList menu;
    int selected = 0;
    int comNumber = 0;
    QString panel;
    bool autoStatusPending = false;
    bool devicePresent = false;
    int defaultBaud = 0;
    int baud = 0;
    int radioUnit = 0;
    bool operator==(const PortsSeen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PortsSeen& s)
{
    return os << s.menu.join(" | ").toStdString() << "; selected " << s.selected << ", com " << s.comNumber
              << ", panel '" << s.panel.toStdString() << "', auto status " << s.autoStatusPending << ", device "
              << s.devicePresent << ", default baud " << s.defaultBaud << ", baud " << s.baud << ", radio unit "
              << s.radioUnit;
}

// A pseudo-terminal of its own: a second serial device beside the gauge's.
struct SecondTty {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QString path = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0
                       ? QString::fromLocal8Bit(::ptsname(master))
                       : QString();
    SecondTty() = default;
    SecondTty(const SecondTty&) = delete;
    SecondTty& operator=(const SecondTty&) = delete;
    ~SecondTty()
    {
        if (master >= 0)
            ::close(master);
    }
};

PortsSeen SeenOf(TMainForm& w, TVKTModule& m)
{
    PortsSeen s;
    for (const QAction* a : w.ComPortMenu->actions())
        s.menu << (a->isSeparator() ? QString("-")
                                    : QString("%1 [%2]%3%4")
                                          .arg(a->text(), a->data().toString(), a->isChecked() ? "*" : "",
                                               a->isEnabled() ? "" : " (off)"));
    s.selected = m.GetSelectedPort();
    s.comNumber = m.VKTComPort1->ComNumber();
    s.panel = w.StatusBarText(2);
    s.autoStatusPending = w.AutoStatusPending;
    s.devicePresent = w.DevicePresent;
    s.defaultBaud = m.GetDefaultBaud();
    s.baud = m.VKTComPort1->GetBaud();
    s.radioUnit = host::Run().RadioUnitSelect;
    return s;
}

}  // namespace

// A start whose command line selects a port (kestrom /CP:COMn) looks at
// the system once: the menu built by the window and the one built for the
// command line's port take the same port map rescan, USB port list and
// port states. What the person sees is what the start shows when every
// build looks at the system afresh (the share ended at once), and the
// shared look does not outlive the start: a device plugged in afterwards
// is listed.
TEST(TMainForm, ACommandLinePortTakesTheStartsOnePortScan)
{
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    // The cases change the settings (and /RD restores the defaults): the
    // tests after this one get them back as they were.
    const settings::Values kept = settings::Current();
    constexpr int kGauge = roadrig::kGaugePort;  // COM5, the simulated gauge
    constexpr int kOther = 7;                    // another serial device; COM8 has none
    struct Case {
        const char* what;
        int saved;          // the selected port the settings hold
        bool gaugeUsb;      // the gauge's USB port is listed (USB auto-select)
        bool radioBase;     // the gauge's port is a radio base with a unit
        bool directUsb;
        QStringList arguments;  // the program's name first
        int rescans;        // the port map's rescans (and USB listings) in a start that shares
    };
    const Case cases[] = {
        {"the saved port named", kGauge, false, false, false, {"kestrom", "/CP:COM5"}, 1},
        {"another port saved", kOther, false, false, false, {"kestrom", "/CP:COM5"}, 1},
        {"no port saved", 0, false, false, false, {"kestrom", "/CP:COM7"}, 1},
        {"a missing port named", kGauge, false, false, false, {"kestrom", "/CP:COM8"}, 1},
        {"USB auto-select, another port named", kOther, true, false, false, {"kestrom", "/CP:COM7"}, 1},
        {"USB auto-select, its port named", kOther, true, false, false, {"kestrom", "/CP:COM5"}, 1},
        {"a radio base saved", kOther, false, true, false, {"kestrom", "/CP:COM5"}, 1},
        {"direct USB", kOther, true, false, true, {"kestrom", "/CP:COM5"}, 1},
        // The restored defaults are saved before the port is taken: the
        // port map is read again from the file written, and the USB ports
        // it names are listed again.
        {"defaults restored first", kOther, true, false, false, {"kestrom", "/RD", "/CP:COM5"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortsSeen seen[2];
        for (const bool share : {true, false}) {
            roadrig::Rig rig;
            const SecondTty other;
            ASSERT_FALSE(other.path.isEmpty());
            rig.map.SetOverride(kOther, other.path);
            devicelink::FixedUsbPortEnumerator usb;
            if (c.gaugeUsb)
                usb.SetPorts({GaugeUsb()});
            rig.m->SetUsbEnumerator(&usb);
            host::Run().NoAutoStatus = true;
            host::Run().NoUSBAutoSelect = false;
            settings::Current().AllowUSBAutoSelect = 1;
            settings::Current().UseDirectUSB = c.directUsb;
            settings::Current().Client1RadioMAC = c.radioBase ? 0x1234 : 0;
            rig.m->VKTComPort1->PortData(kGauge)->SetCOMType(c.radioBase ? vktRADIOBASE : vktUNKNOWN);
            rig.m->SetSelectedPort(c.saved);
            rig.m->SetDefaultBaud(19200);
            ASSERT_TRUE(rig.m->SaveSettings(settings::GroupAll));
            const devicelink::PortScanCounts before = devicelink::PortScansMade();
            auto w = std::make_unique<TMainForm>();
            host::SetPrompts(&rig.prompts);
            if (!share)
                devicelink::EndPortScanShare(*rig.m);
            AppCommandLineActions actions;
            const cmdline::Result r = cmdline::Run(c.arguments, actions);
            EXPECT_EQ(actions.ExitStatus(r), 0);
            const devicelink::PortScanCounts after = devicelink::PortScansMade();
            seen[share ? 0 : 1] = SeenOf(*w, *rig.m);
            if (share) {
                EXPECT_EQ(usb.calls, c.rescans) << "the USB ports are listed once";
                EXPECT_EQ(after.portMaps - before.portMaps, c.rescans);
                // Each device's state is looked up once: as often as one
                // build that looks afresh looks them up.
                const int startStates = after.portStates - before.portStates;
                const int listedAtStart = usb.calls;
                QApplication::processEvents();  // the start is over
                const int rebuildFrom = devicelink::PortScansMade().portStates;
                w->BuildPortMenu();
                EXPECT_EQ(startStates, devicelink::PortScansMade().portStates - rebuildFrom);
                EXPECT_GT(usb.calls, listedAtStart) << "after the start the ports are looked at afresh";
                // Menu and selection as a full rebuild leaves them.
                w->ShowPortStatus();
                EXPECT_EQ(SeenOf(*w, *rig.m), seen[0]) << "rebuilt";
                // A device plugged in after the start is listed.
                usb.SetPorts({GaugeUsb()});
                const int listed = usb.calls;
                w->OnDeviceChange(true);
                EXPECT_GT(usb.calls, listed);
                EXPECT_TRUE(SeenOf(*w, *rig.m).menu.join('|').contains("USB QUELD")) << SeenOf(*w, *rig.m);
            }
            w.reset();
            rig.m->SetUsbEnumerator(nullptr);
        }
        EXPECT_EQ(seen[0], seen[1]);
    }
    settings::Current() = kept;
    host::Run().NoUSBAutoSelect = false;
    host::Run().NoAutoStatus = false;
}
