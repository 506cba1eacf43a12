#include "programming/MainMenuOpeners.h"

#include "app/LiveActions.h"
#include "app/ProgramActions.h"
#include "app/StatusFormat.h"
#include "app/Wkstmain.h"
#include "devicelink/Datamod.h"
#include "programming/Flash.h"
#include "programming/Daylight.h"
#include "programming/Program.h"
#include "programming/Upload.h"
#include "programming/Transfer.h"

#include <QAction>
#include <QPointer>

namespace programming {

namespace {

// The main panel's status row after Program or Stop: what the action
// learned of the gauge, or unknown; nothing for an action that did not run.
const char* LearnedStatus(recordingactions::ProgramActionResult r)
{
    using R = recordingactions::ProgramActionResult;
    switch (r) {
    case R::Recording:
    case R::StartedNow: return "Recording";
    case R::LeftProgrammed: return "Programmed";
    case R::NoPort:
    case R::NotFound:
    case R::Programmed:  // programmed to start now or later: read again
    case R::StartFailed:
    case R::StatusUnknown: return UnknownText;
    default: return nullptr;
    }
}

const char* LearnedStatus(recordingactions::StopActionResult r)
{
    using R = recordingactions::StopActionResult;
    switch (r) {
    case R::NotRecording:
    case R::StoppedRecording:
    case R::StoppedProgrammed: return "Not Recording";
    case R::NoPort:
    case R::NotFound:
    case R::StopFailed:
    case R::StatusUnknown: return UnknownText;
    default: return nullptr;
    }
}

void ShowLearnedStatus(const QPointer<TMainForm>& f, const char* status)
{
    if (f && status)
        f->SetStatusPanelValue(0, QString::fromLatin1(status));
}

recordingactions::RecordingHooks RecordingHooksOf(TMainForm* f)
{
    recordingactions::RecordingHooks h;
    h.owner = f;
    h.enableProgramControls = [f](bool on) { f->EnableProgramButtons(on); };
    h.enableStopControls = [f](bool on) { f->EnableStopControls(on); };
    // Show Status, then the status window (shown only when the status
    // was read).
    h.showStatus = [f] {
        f->ButtonStatusClick();
        f->PanelStatusClick();
    };
    h.printStatusReport = [f] { f->AdvancedPrintStatusItemClick(); };
    h.download = [f] { f->ButtonDownloadClick(); };
    return h;
}

liveactions::LiveHooks LiveHooksOf(TMainForm* f)
{
    liveactions::LiveHooks h;
    h.owner = f;
    h.enableReadingsItems = [f](bool on) {
        if (f->ToolsReadingsItem)
            f->ToolsReadingsItem->setEnabled(on);
    };
    h.enableGraphicsItems = [f](bool on) {
        if (f->ToolsGraphicsItem)
            f->ToolsGraphicsItem->setEnabled(on);
    };
    return h;
}

}  // namespace

TUploadForm* OpenUploadWindow(QWidget* owner, HexArray* data, HexArray* xram, HexArray* csiop, HexArray* eeprom,
                              HexArray* rtc, bool modal)
{
    if (!VKTModule)
        return nullptr;
    if (!UploadForm)
        UploadForm = new TUploadForm(owner, *VKTModule, data, xram, csiop, eeprom, rtc);
    if (!modal) {
        UploadForm->show();
        return UploadForm;
    }
    // The window frees itself when closed; the pointer empties with it.
    QPointer<TUploadForm> form(UploadForm);
    form->exec();
    return form;
}

void InstallMainMenuOpeners(TMainForm& form)
{
    InstallProgrammeWindow();
    TMainForm* f = &form;
    TMainFormOpeners& o = form.Openers;
    o.ProgramQUELD = [f] {
        QPointer<TMainForm> alive(f);
        if (!VKTModule)
            return;
        // A programme sent is followed by Show Status: what it reads is
        // newer than what the action learned, so the learned status goes
        // in first and the read one stands.
        recordingactions::RecordingHooks h = RecordingHooksOf(f);
        bool reread = false;
        h.showStatus = [alive, &reread, show = h.showStatus] {
            reread = true;
            ShowLearnedStatus(alive, UnknownText);
            if (show)
                show();
        };
        const auto r = recordingactions::ButtonProgramClick(*VKTModule, h);
        if (!reread)
            ShowLearnedStatus(alive, LearnedStatus(r));
    };
    o.StopRecording = [f] {
        QPointer<TMainForm> alive(f);
        if (VKTModule)
            ShowLearnedStatus(alive, LearnedStatus(recordingactions::ButtonStopClick(*VKTModule, RecordingHooksOf(f))));
    };
    o.RealTimeReadings = [f] {
        if (VKTModule)
            liveactions::ButtonReadingsClick(*VKTModule, LiveHooksOf(f));
    };
    o.RealTimeGraphics = [f] {
        if (VKTModule)
            liveactions::ButtonGraphicsClick(*VKTModule, LiveHooksOf(f));
    };
    o.Flash = [f] { OpenFlashForm(f); };
    o.DumpUpload = [](QWidget* owner, HexArray* data, HexArray* xram, HexArray* csiop, HexArray* eeprom, HexArray* rtc) {
        OpenUploadWindow(owner, data, xram, csiop, eeprom, rtc, true);
    };
    o.TransducerCoefficients = [f] { OpenTransferForm(f); };
    o.DaylightSavings = [f] { OpenDaylightForm(f); };
    form.UpdateMenus();
}

}  // namespace programming
