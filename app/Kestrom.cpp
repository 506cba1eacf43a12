// Program entry: one instance at a time, the long-lived objects in their
// order, the command line once, the message loop, and the shutdown.
#include "app/AppCommandLine.h"
#include "app/Child.h"
#include "app/Qsdataform.h"
#include "app/Status.h"
#include "app/Wkstmain.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Driver.h"
#include "platform/CrashReport.h"
#include "platform/InstanceLock.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// The dispatch log: switched to appending after the run unless Use Direct
// USB is on (1 = on, 2 = append).
void AppendDispatchLog()
{
    if (UseDirectUSB || !VKTModule || !VKTModule->VKTComPort1)
        return;
    if (VKTModule->VKTComPort1->GetVKTLogState() == 1)
        VKTModule->VKTComPort1->SetVKTLogState(2);
}

bool HaveDisplay()
{
    const QString p = QGuiApplication::platformName();
    return p != "offscreen" && p != "minimal";
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::InstanceLock lock("Kestrom32");
    if (!lock.Acquire()) {
        const QString text = lock.AlreadyRunning() ? QString("Kestrom32 Already Running!") : lock.Error();
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        if (HaveDisplay())
            QMessageBox::information(nullptr, "Kestrom32", text);
        return lock.AlreadyRunning() ? 0 : 1;
    }
    QApplication::setApplicationName("Kestrom32");
    QApplication::setApplicationDisplayName("Kestrom32");
    QApplication::setApplicationVersion(QStringLiteral(KESTROM_VERSION));
    QApplication::setOrganizationName("QUELD");

    int status = 0;
    try {
        VKTModule = new TVKTModule(&app);
        platform::InstallCrashReport(VKTModule->GetSettingsFolder(), "Kestrom32");
        MainForm = new TMainForm;
        if (!VKTChild)
            VKTChild = new TVKTChild;
        DriverForm = new TDriverForm(MainForm);
        DecodeForm = new TDecodeForm(MainForm);
        if (!StatusForm)
            StatusForm = new TStatusForm(MainForm);
        QSForm = new TQSForm(MainForm);

        VKTModule->InstallIdleHandlers();
        AppCommandLineActions actions;
        if (VKTModule->CommandLinePending) {
            VKTModule->CommandLineRunning = true;
            VKTModule->CommandLinePending = false;
            {
                QStringList ordered = cmdline::CollectFileArguments(QApplication::arguments());
                cmdline::OrderCommandLine(ordered);
                VKTModule->BatchMode = !ordered.isEmpty() && cmdline::IsBatchRun(ordered);
            }
            const cmdline::Result r = cmdline::Run(QApplication::arguments(), actions);
            VKTModule->BatchMode = r.batchMode;
            host::SetBatchMode(r.batchMode);
            VKTModule->CommandLineRunning = VKTModule->BatchDownload;
            if (r.failed) {
                BatchExitStatus = 1;
                // Nobody is there to retry a failed batch download: the
                // run ends, and its exit status says it failed.
                if (r.batchMode)
                    VKTModule->BatchDownload = false;
            }
        }
        MainForm->show();
        // A batch run whose work is done ends at the first idle moment.
        if (VKTModule->BatchMode && !VKTModule->BatchDownload)
            QTimer::singleShot(0, MainForm, [] { MainForm->CloseMainWindow(); });
        app.exec();
        AppendDispatchLog();
        // A batch run that failed says so to whoever started it.
        if (VKTModule->BatchMode) {
            if (BatchExitStatus != 0 || DownloadFailed || VKTModule->BatchDownload)
                status = 1;
        }
    } catch (const std::exception& e) {
        AppendDispatchLog();
        platform::AppendCrashReport(QString("Exception: ") + e.what());
        std::fprintf(stderr, "Error: %s\n", e.what());
        if (HaveDisplay())
            QMessageBox::critical(nullptr, "Error", QString::fromLocal8Bit(e.what()));
        status = 1;
    }
    delete MainForm;
    lock.Release();
    return status;
}
