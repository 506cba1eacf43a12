#include "programming/MainMenuOpeners.h"

#include "app/LiveActions.h"
#include "app/ProgramActions.h"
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

recordingactions::RecordingHooks RecordingHooksOf(TMainForm* f)
{
    recordingactions::RecordingHooks h;
    h.owner = f;
    h.enableProgramControls = [f](bool on) { f->EnableProgramButtons(on); };
    h.enableStopControls = [f](bool on) {
        if (f->ToolsStopItem)
            f->ToolsStopItem->setEnabled(on);
    };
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
        if (VKTModule)
            recordingactions::ButtonProgramClick(*VKTModule, RecordingHooksOf(f));
    };
    o.StopRecording = [f] {
        if (VKTModule)
            recordingactions::ButtonStopClick(*VKTModule, RecordingHooksOf(f));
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
