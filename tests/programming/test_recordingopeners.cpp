// The main window's Stop Recording as the program wires it: after the
// action the main panel's status row says what the action learned of the
// gauge, or "unknown", never the state of an earlier Show Status.
#include "app/ProgramActions.h"
#include "app/Wkstmain.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Settings.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/test_mainroad_rig.h"
#include "programming/MainMenuOpeners.h"
#include "tools/gaugesim/StatusLife.h"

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
        settings::Current().CommandSpeedTicks = 54;
        rig.m->SetCommandSpeed(54);
        rig.m->SetSelectedPort(roadrig::kGaugePort);
        rig.m->SetComNumber(roadrig::kGaugePort);
        rig.m->VKTComPort1->SetBaud(9600);
        rig.m->VKTComPort1->SetReportPortLost(false);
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
        settings::Current().CommandSpeedTicks = 54;
        rig.m->SetCommandSpeed(54);
        rig.m->SetSelectedPort(roadrig::kGaugePort);
        rig.m->SetComNumber(roadrig::kGaugePort);
        rig.m->VKTComPort1->SetBaud(9600);
        rig.m->VKTComPort1->SetReportPortLost(false);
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
