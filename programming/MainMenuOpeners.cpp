#include "programming/MainMenuOpeners.h"

#include "app/LiveActions.h"
#include "app/ProgramActions.h"
#include "app/Wkstmain.h"
#include "devicelink/Datamod.h"
#include "programming/Flash.h"
#include "programming/Daylight.h"
#include "programming/Program.h"
#include "programming/Transfer.h"

#include <QAction>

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
    h.showStatus = [f] { f->ButtonStatusClick(); };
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
    o.TransducerCoefficients = [f] { OpenTransferForm(f); };
    o.DaylightSavings = [f] { OpenDaylightForm(f); };
    form.UpdateMenus();
}

}  // namespace programming
