// The main window's Stop Recording as the program wires it: after the
// action the main panel's status row says what the action learned of the
// gauge, or "unknown", never the state of an earlier Show Status; its
// controls are off from its start to the end of the download it starts.
#include "app/Frmtools.h"
#include "app/ProgramActions.h"
#include "app/Wkstmain.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Settings.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/test_mainroad_rig.h"
#include "programming/MainMenuOpeners.h"
#include "tools/gaugesim/StatusLife.h"
#include "support/ModalHand.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

namespace {

// Yes to stopping, No to the download offered after it.
class StopPrompts : public roadrig::Prompts {
public:
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        roadrig::Prompts::Ask(text, caption, b, def);
        return text == QLatin1String(recordingactions::kStopQuestion) ? host::Answer::Yes : host::Answer::No;
    }
};

}  // namespace

TEST(RecordingOpeners, StopLeavesThePanelWithWhatItLearned)
{
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    gaugesim::InstallStatusLife(rig.sim);
    devicelink::FixedUsbPortEnumerator usb;
    devicelink::UsbPortInfo p;
    p.comName = "COM5";
    p.systemLocation = "/dev/ttyUSB0";
    p.hasVendorId = p.hasProductId = true;
    p.vendorId = 0x0403;
    p.productId = 0xF6E8;
    p.serialNumber = "QL000123";
    usb.SetPorts({p});
    rig.m->SetUsbEnumerator(&usb);
    host::Run().NoAutoStatus = true;
    host::Run().NoUSBAutoSelect = false;
    StopPrompts prompts;
    {
        auto w = std::make_unique<TMainForm>();
        host::SetPrompts(&prompts);
        rig.SelectGaugePort();
        settings::Current().LowMemoryCutoff = 10.0;
        settings::Current().NormalKestromCutoff3V = 3000;
        settings::Current().NormalKestromCutoff = 3000;
        programming::InstallMainMenuOpeners(*w);
        w->ButtonStatusClick();
        ASSERT_EQ(w->StatusPanelValue(0), "Recording");
        w->ButtonStopClick();
        EXPECT_TRUE(prompts.Shown(recordingactions::kDownloadNowQuestion)) << prompts.messages.join('\n').toStdString();
        EXPECT_EQ(w->StatusPanelValue(0), "Not Recording") << "the gauge acknowledged the stop";
        // The gauge pulled: the next Stop learns nothing, and says so.
        w->ButtonStatusClick();
        ASSERT_EQ(w->StatusPanelValue(0), "Not Recording");
        w->SetStatusPanelValue(0, "Recording");  // an old, stale status
        rig.sim.SetSilent(true);
        w->ButtonStopClick();
        EXPECT_EQ(w->StatusPanelValue(0), "unknown");
        rig.sim.SetSilent(false);
        host::SetPrompts(&rig.prompts);
    }
    rig.m->SetUsbEnumerator(nullptr);
}

namespace {

// Yes to stopping, OK to erasing, No to everything else.
class ProgramPrompts : public roadrig::Prompts {
public:
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        roadrig::Prompts::Ask(text, caption, b, def);
        if (text == QLatin1String(recordingactions::kStopQuestion))
            return host::Answer::Yes;
        if (text.endsWith(QLatin1String(recordingactions::kProgramDataLossQuestion)))
            return host::Answer::Ok;
        return host::Answer::No;
    }
};

}  // namespace

TEST(RecordingOpeners, ProgramLeavesThePanelWithTheStatusReadAfterIt)
{
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    gaugesim::InstallStatusLife(rig.sim);
    host::Run().NoAutoStatus = true;
    ProgramPrompts prompts;
    int windows = 0;
    {
        auto w = std::make_unique<TMainForm>();
        host::SetPrompts(&prompts);
        rig.SelectGaugePort();
        settings::Current().LowMemoryCutoff = 10.0;
        settings::Current().NormalKestromCutoff3V = 3000;
        settings::Current().NormalKestromCutoff = 3000;
        programming::InstallMainMenuOpeners(*w);
        // The programme window, sent: the gauge is left as it is, so the
        // status read after it is the gauge's own.
        recordingactions::SetProgrammeWindowRunner([&](QWidget*) {
            ++windows;
            recordingactions::ProgrammeWindowResult r;
            r.modalResult = recordingactions::kModalYes;
            return r;
        });
        w->ButtonStatusClick();
        ASSERT_EQ(w->StatusPanelValue(0), "Recording");
        w->ButtonStopClick();
        ASSERT_EQ(w->StatusPanelValue(0), "Not Recording");
        w->SetStatusPanelValue(0, "Recording");  // stale
        w->ButtonProgramClick();
        EXPECT_EQ(windows, 1) << prompts.messages.join('\n').toStdString();
        EXPECT_EQ(w->StatusPanelValue(0), "Not Recording") << "the status read after the programme stands";
        recordingactions::SetProgrammeWindowRunner(nullptr);
        host::SetPrompts(&rig.prompts);
    }
}

namespace {

// Yes to stopping and to the download; the save dialog saves as `saveAs`
// after `whileSaving` has run (the download is still running then).
class StopAndDownloadPrompts : public roadrig::Prompts {
public:
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        roadrig::Prompts::Ask(text, caption, b, def);
        if (whileAsked)
            whileAsked(text);
        return text == QLatin1String(recordingactions::kStopQuestion) ||
                       text == QLatin1String(recordingactions::kDownloadNowQuestion)
                   ? host::Answer::Yes
                   : def;
    }
    QString SaveFileName(const QString& c, const QString& f, const QString& proposed, const host::SaveTypes& t) override
    {
        if (whileSaving)
            whileSaving();
        return roadrig::Prompts::SaveFileName(c, f, proposed, t);
    }
    std::function<void(const QString&)> whileAsked;
    std::function<void()> whileSaving;
};

// Opens the tools window as a person does and notes whether its Stop
// Recording button is enabled; then presses `press` (Close unless told).
bool ToolsWindowStopEnabled(TMainForm& w, QPushButton* TfmTools::*press = &TfmTools::agbClose)
{
    bool enabled = false, seen = false;
    // A tools window closed before is gone first (it frees itself).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testsupport::ModalHand hand([&](QWidget* modal) {
        auto* tools = qobject_cast<TfmTools*>(modal);
        if (!tools || seen)
            return false;
        seen = true;
        enabled = tools->agbStopRecording->isEnabled();
        (tools->*press)->click();
        return true;
    });
    w.ButtonToolsClick();
    EXPECT_TRUE(seen) << "the tools window did not open";
    EXPECT_FALSE(hand.GaveUp()) << hand.Failure();
    return enabled;
}

}  // namespace

// Stop Recording pressed in the tools window, the download taken: both
// stop controls are off at every question, in the save dialog of the
// download (a tools window opened then shows its button off too), and on
// again once the download has ended.
TEST(RecordingOpeners, StopControlsStayOffUntilTheDownloadItStartedHasEnded)
{
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    ASSERT_TRUE(rig.dev->MakeRecording(200));
    rig.dev->Model().recording = true;
    host::Run().NoAutoStatus = true;
    StopAndDownloadPrompts prompts;
    prompts.saveAs = rig.docs + "stopped.VN2";
    {
        auto w = std::make_unique<TMainForm>();
        host::SetPrompts(&prompts);
        rig.SelectGaugePort();
        programming::InstallMainMenuOpeners(*w);
        w->show();
        ASSERT_TRUE(w->ToolsStopItem->isEnabled());

        // What the two controls were at each moment: the menu item, and the
        // tools window's button (the window open then, or one opened then).
        QStringList moments;
        auto note = [&](const QString& when, bool menu, bool button) {
            moments << QString("%1: menu %2, button %3").arg(when, menu ? "on" : "off", button ? "on" : "off");
        };
        prompts.whileAsked = [&](const QString& text) {
            note(text.left(24), w->ToolsStopItem->isEnabled(), fmTools && fmTools->agbStopRecording->isEnabled());
        };
        bool savedWhileRunning = false;
        prompts.whileSaving = [&] {
            savedWhileRunning = host::Run().DownloadRunning;
            const bool menu = w->ToolsStopItem->isEnabled();
            note("save dialog", menu, ToolsWindowStopEnabled(*w));
        };
        EXPECT_TRUE(ToolsWindowStopEnabled(*w, &TfmTools::agbStopRecording)) << "before Stop";
        ASSERT_TRUE(testsupport::WaitFor([&] { return !host::Run().DownloadRunning; }, 180000));
        EXPECT_TRUE(savedWhileRunning);
        EXPECT_EQ(moments, (QStringList{"Are you sure you want to: menu off, button off",
                                        "QUELD is now STOPPED.  Q: menu off, button off",
                                        "save dialog: menu off, button off"}))
            << moments.join('\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(rig.docs + "stopped.VN2")) << prompts.messages.join('\n').toStdString();
        EXPECT_FALSE(rig.dev->Model().recording);

        // The download's end gives them back.
        EXPECT_TRUE(w->ToolsStopItem->isEnabled());
        EXPECT_TRUE(ToolsWindowStopEnabled(*w));
        host::SetPrompts(&rig.prompts);
    }
}
