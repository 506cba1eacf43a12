#include "service/MainMenuOpeners.h"

#include "app/AppCommandLine.h"
#include "app/Wkstmain.h"
#include "service/ServiceOpeners.h"

namespace service {

void InstallMainMenuOpeners(TMainForm& form)
{
    TMainForm* f = &form;
    TMainFormOpeners& o = form.Openers;
    o.CommandLog = [f] { OpenCommandLog(f); };
    o.FATest = [f] { OpenFieldAnomalyTest(f); };
    o.UDDump = [f] { OpenDumpViewer(f); };
    o.FieldAnomalies = [f](const QStringList& page) { ShowFieldAnomalies(page, f); };
    form.UpdateMenus();
}

void InstallCommandLineOpeners(AppCommandLineActions& actions, TMainForm* form)
{
    actions.DumpOpener = [form](const QString& file, bool save) {
        return OpenDumpFromCommandLine(file, save, form);
    };
}

}  // namespace service
