/*
 * Connects the main window's menu callbacks to the functions that open the service windows, and
 * the command line's dump action to the dump viewer. The callbacks keep a plain pointer to the
 * form, so it has to exist whenever one of them runs. Nothing is opened during installation;
 * UpdateMenus comes last so that it sees the openers already set.
 */
#include "service/MainMenuOpeners.h"

#include "app/AppCommandLine.h"
#include "app/Wkstmain.h"
#include "service/Adtest.h"
#include "service/GaugeTools.h"
#include "service/Powersupply.h"
#include "service/RecoverForm.h"
#include "service/ServiceOpeners.h"
#include "service/XFDumpForm.h"
#include "service/TerminalForm.h"
#include "devicelink/Settings.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"

#include <QFileDialog>

namespace service {

void InstallMainMenuOpeners(TMainForm& form)
{
    TMainForm* f = &form;
    TMainFormOpeners& o = form.Openers;
    o.CommandLog = [f] { OpenCommandLog(f); };
    o.FATest = [f] { OpenFieldAnomalyTest(f); };
    o.UDDump = [f] { OpenDumpViewer(f); };
    o.VN2Dump = [f] {
        const QString filter = QStringLiteral(
            "UA, UD, and Hex Files (*.UA *.UD *.HEX);;Text Files (*.TXT *.ASC);;VN2 Files (*.VN2);;All Files (*)");
        QString file;
        // A file chooser set on the form takes the place of the dialog. In batch mode without one,
        // file stays empty and nothing opens. The 3 picks the third filter, VN2, as the dialog's
        // preselection does.
        if (f->OpenFileName) {
            file = f->OpenFileName(QStringLiteral("Open"), filter, 3);
        } else if (!host::BatchMode()) {
            QString selected = QStringLiteral("VN2 Files (*.VN2)");
            file = QFileDialog::getOpenFileName(f, QStringLiteral("Open"),
                                                VKTModule ? VKTModule->GetDocumentsFolder() : QString(), filter,
                                                &selected);
        }
        if (!file.isEmpty())
            OpenVN2Dump(file, f);
    };
    o.AD = [f] { OpenADForm(f); };
    o.Commands = [f] { OpenCmdTestForm(f); };
    o.RTC = [f] { OpenRTCForm(f); };
    o.LairdTransceiver = [f] { OpenLairdForm(f); };
    o.PowerSupply = [f] { OpenPowerSupplyForm(f); };
    o.DataFileRecovery = [f] { OpenRecoverForm(f); };
    o.XFUpload = [f] { OpenXFDumpForm(f); };
    auto terminal = [f] {
        // The search hook is set only when a terminal window came back.
        if (TTerminalForm* t = OpenTerminalForm(f))
            t->SearchBaudRates = [f] { f->OptionsSearchItemClick(); };
    };
    // The menu item attaches the terminal to the port again after a direct
    // USB link; the flashing progress list's button leaves that as it is.
    o.TerminalMode = [terminal] {
        settings::Current().UseDirectUSB = false;
        terminal();
    };
    o.TerminalFromFlash = terminal;
    o.FieldAnomalies = [f](const QStringList& page) { ShowFieldAnomalies(page, f); };
    form.UpdateMenus();
}

void InstallCommandLineOpeners(AppCommandLineActions& actions, TMainForm* form)
{
    // The form pointer is passed on unchecked, so a null one reaches OpenDumpFromCommandLine as it
    // is.
    actions.DumpOpener = [form](const QString& file, bool save) {
        return OpenDumpFromCommandLine(file, save, form);
    };
}

}  // namespace service
