#include "app/AppCommandLine.h"

#include "app/Child.h"
#include "app/Wkstmain.h"
#include "devicelink/Datamod.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/PortChoice.h"
#include "platform/FileNames.h"
#include "platform/SaveFile.h"
#include "platform/core/Folders.h"
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"
#include "recording/RawImageOpening.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>

void AppCommandLineActions::RestoreDefaults()
{
    VKTModule->RestoreDefaults();
    // The store has said why; a script learns it from the exit status.
    if (!VKTModule->SaveSettings(settings::GroupAll))
        failed_ = true;
}

void AppCommandLineActions::SelectPort(int portNumber)
{
    // The port the command line names is the run's port: the USB
    // auto-select of the menu build must not replace it.
    host::Run().NoUSBAutoSelect = true;
    // Already the selected port, with the menu built for it: selecting it
    // again would scan the ports for the same menu and save what the
    // settings already hold (the shutdown saves them all the same).
    if (host::mainWindow().PortMenuStandsFor(portNumber))
        return;
    devicelink::SelectPort(*VKTModule, portNumber);
    host::mainWindow().BuildPortMenu();
    // A first start writes all of its settings once the window has
    // painted, this port with them: not twice, and not before the paint.
    if (host::mainWindow().SettingsWritePending())
        settingsSavedLater_ = true;
    else if (!VKTModule->SaveSettings(settings::GroupPortMenu))
        failed_ = true;
}

int AppCommandLineActions::HighestPort() const
{
    return VKTModule && VKTModule->VKTComPort1 ? VKTModule->VKTComPort1->GetVKTmaxCOMport() : cmdline::Actions::HighestPort();
}

namespace {

// Says that a switch's port could not be taken, and what was not done; the
// lease has said that no port is chosen.
void TellNoPort(const QString& notDone)
{
    if (VKTModule->NoPortChosen()) {
        host::prompts().Message(notDone, QString(), host::Icon::Error);
        return;
    }
    host::prompts().Message(QStringLiteral("The COM port could not be opened.  ") + notDone, QString(), host::Icon::Error);
}

}  // namespace

bool AppCommandLineActions::SendToGauge(const char* job, const QString& command, int ticks)
{
    BusyScope busy = BusyScope::TryEnter(VKTModule->DeviceJob, job);
    if (!busy) {
        host::prompts().Message(QString::fromStdString(VKTModule->DeviceJob.BusyText()), QString());
        failed_ = true;
        return false;
    }
    PortLease lease(*VKTModule);
    if (!lease) {
        failed_ = true;
        TellNoPort(QStringLiteral("%1 was not sent to the QUELD.").arg(command));
        return false;
    }
    bool ok = mainroad::FindQUELD(*VKTModule);
    if (ok)
        ok = ticks > 0 ? VKTModule->SendQUELD(command, ticks) : VKTModule->SendQUELD(command);
    if (!ok) {
        failed_ = true;
        host::prompts().Message(QStringLiteral("The QUELD did not take the command %1.").arg(command), QString());
    }
    lease.Release();
    return ok;
}

void AppCommandLineActions::ResetGauge() { SendToGauge("Reset", QStringLiteral("RS"), 0); }

void AppCommandLineActions::StartRecording() { SendToGauge("Start Recording", QStringLiteral("SR"), 3 * settings::Current().CommandSpeedTicks); }

void AppCommandLineActions::ClearAndRestart()
{
    BusyScope busy = BusyScope::TryEnter(VKTModule->DeviceJob, "Clear and Restart");
    if (!busy) {
        host::prompts().Message(QString::fromStdString(VKTModule->DeviceJob.BusyText()), QString());
        failed_ = true;
        return;
    }
    // This lease is kept: the port stays open and counted for the
    // switches that follow; the program's end closes it.
    if (!VKTModule->AcquirePort()) {
        failed_ = true;
        TellNoPort(QStringLiteral("The QUELD was not cleared."));
        return;
    }
    if (!mainroad::FindQUELD(*VKTModule)) {
        failed_ = true;
        return;
    }
    // Read again right before the first change: the gauge must hold the
    // readings this run saved and no more (a recording goes on until RS),
    // or, with no download in this run, what a person agrees to now.
    GateRequest req{QStringLiteral("Clear and Restart"), GateChange::Erase};
    req.asSaved = VKTModule->LastDownloadVerified;
    req.mayAsk = !host::BatchMode();
    const GatePass pass = GaugeGate::Pass(*VKTModule, req);
    if (!pass) {
        failed_ = true;
        host::prompts().Message(pass.Declined() ? QStringLiteral("The QUELD was not cleared.") : pass.Problem(),
                                QStringLiteral("Clear and Restart"), host::Icon::Warning);
        return;
    }
    // Every step needs the one before: no restart over memory that was not
    // cleared. The run learns of the first step the gauge did not confirm.
    const int ticks = 3 * settings::Current().CommandSpeedTicks;
    QString failed;
    auto step = [&failed](const QString& command, int timeout, const QString& whenFailed) {
        if (!failed.isEmpty())
            return;
        if (!(timeout > 0 ? VKTModule->SendQUELD(command, timeout) : VKTModule->SendQUELD(command)))
            failed = whenFailed;
    };
    const QString notCleared = QStringLiteral("  The QUELD was not cleared.");
    step(QStringLiteral("RS"), 0, QStringLiteral("The QUELD did not stop recording (RS).") + notCleared);
    if (failed.isEmpty())
        platform::Pause(18);
    step(QStringLiteral("UH0000-0000"), 0, QStringLiteral("The QUELD did not accept UH0000-0000.") + notCleared);
    step(QStringLiteral("CR"), ticks, QStringLiteral("The QUELD did not confirm the clear (CR).") + notCleared);
    if (failed.isEmpty())
        platform::Pause(18);
    step(QStringLiteral("SR"), ticks, QStringLiteral("The QUELD was cleared but did not restart recording (SR)."));
    if (!failed.isEmpty()) {
        failed_ = true;
        host::prompts().Message(failed, QStringLiteral("Clear and Restart"), host::Icon::Warning);
    }
}

void AppCommandLineActions::WriteExtendedStatus(const QString& file)
{
    PortLease lease(*VKTModule);
    if (!lease) {
        failed_ = true;
        TellNoPort(QStringLiteral("The extended status was not read; %1 was not written.").arg(QDir::toNativeSeparators(file)));
        return;
    }
    std::unique_ptr<DFileVKT> doc;
    bool ok = mainroad::QueryQUELDStatus(*VKTModule, doc, false);
    ok = ok && mainroad::FindQUELD(*VKTModule);
    ok = ok && VKTModule->SendQUELD("ES");
    if (!ok) {
        // Nothing is written: an empty file would pass for the status of a
        // gauge that said nothing.
        failed_ = true;
        host::prompts().Message(QStringLiteral("The extended status was not read; %1 was not written.")
                                    .arg(QDir::toNativeSeparators(file)),
                                QString());
        lease.Release();
        host::mainWindow().EndOperation();
        return;
    }
    const QString reply = VKTModule->GetVKTinS();
    QStringList lines = reply.split(QRegularExpression("\r\n|\n|\r"));
    // The reply's own empty lines stay; only the break after the last line
    // makes no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + "\r\n";
    QString why;
    if (!platform::SaveFileSafely(file, bytes, &why)) {
        failed_ = true;
        host::prompts().Message(why, "Error", host::Icon::Error);
    }
    lease.Release();
    host::mainWindow().EndOperation();
}

void AppCommandLineActions::BatchDownload(const QString& fileName)
{
    if (VKTChild)
        VKTChild->FileName = fileName;
    else
        host::dataWindow().SetFileName(fileName);
    VKTModule->BatchDownload = true;
    if (MainForm)
        MainForm->ButtonDownloadClick();
    else
        mainroad::ButtonDownloadClick(*VKTModule);
}

bool AppCommandLineActions::WaitForDownload()
{
    // The transfer runs on the port's events and ends by its own
    // time-outs, a cancel or the gauge's silence. The wait sleeps in the
    // event loop until the download says it ended; the slow check is only
    // a safety net for an end that came without the signal.
    if (host::Run().DownloadRunning) {
        QEventLoop loop;
        const QMetaObject::Connection ended =
            QObject::connect(VKTModule, &TVKTModule::DownloadEnded, &loop, &QEventLoop::quit);
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&loop] {
            if (!host::Run().DownloadRunning)
                loop.quit();
        });
        check.start(1000);
        if (host::Run().DownloadRunning)
            loop.exec();
        QObject::disconnect(ended);
    }
    return DownloadKept();
}

bool AppCommandLineActions::DownloadKept() const
{
    // Saved and read back, or a memory dump that arrived whole.
    return !VKTModule->DownloadFailed && !VKTModule->BatchDownload
           && (VKTModule->LastDownloadVerified || !VKTModule->LastDumpFile.isEmpty());
}

bool AppCommandLineActions::LastDownloadFailed() const
{
    return VKTModule->DownloadFailed || (!VKTModule->LastDownloadVerified && VKTModule->LastDumpFile.isEmpty());
}

QString AppCommandLineActions::LastDumpFile() const { return VKTModule->DownloadFailed ? QString() : VKTModule->LastDumpFile; }

QString AppCommandLineActions::LastDownloadError() const { return VKTModule->LastDownloadError; }

bool AppCommandLineActions::SettingsSaveFailed() const
{
    return settingsSavedLater_ && VKTModule && !VKTModule->LastSettingsError().isEmpty();
}

int AppCommandLineActions::ExitStatus(const cmdline::Result& r) const
{
    if (r.failed || failed_ || ::BatchExitStatus != 0)
        return 1;
    if (r.batchDownload && !DownloadKept())
        return 1;
    return 0;
}

bool AppCommandLineActions::MakeFolder(const QString& folder)
{
    std::string why;
    if (platform::MakeFolder(platform::FileNameBytes(folder), platform::FolderAccess::Shared, &why))
        return true;
    host::prompts().Message("Cannot create the folder " + folder + ": " + platform::FileNameOfBytes(why) + ".", "Error",
                            host::Icon::Error);
    return false;
}

void AppCommandLineActions::OpenFile(const QString& file)
{
    if (!DataChild())
        return;
    if (!VKTChild->QuerySave(nullptr))
        return;
    // The data window has said why; the run's exit status says it too.
    if (!VKTChild->OpenNamedFile(nullptr, file) || !VKTChild->DataFile)
        failed_ = true;
}

void AppCommandLineActions::OpenDump(const QString& file)
{
    if (DumpOpener) {
        if (!DumpOpener(file, host::Run().SaveMadeData))
            failed_ = true;
        return;
    }
    // Only a program without the service windows gets here.
    failed_ = true;
    host::prompts().Message("Memory dump files (" + QFileInfo(file).fileName() +
                                ") need the dump viewer, which this program was built without.",
                            "Error", host::Icon::Error);
}

void AppCommandLineActions::ShowSensorGraph()
{
    if (VKTChild && VKTChild->DataFile)
        VKTChild->ViewGraphSensorItemClick();
}

bool AppCommandLineActions::Export(int kind)
{
    if (!VKTChild || !VKTChild->DataFile) {
        const char* sw = kind == 8 ? "/OA" : kind == 16 ? "/OC" : "/OT";
        host::prompts().Message(QStringLiteral("%1: no data file is open, nothing was exported.").arg(QLatin1String(sw)), QString());
        return false;
    }
    return VKTChild->ExportFile(nullptr, kind);
}

std::unique_ptr<RawImageOpening> StartOpeningRawImage(const QStringList& ordered)
{
    for (int i = 1; i < ordered.size(); ++i) {
        if (cmdline::SwitchOf(ordered[i]) != "/OF:")
            continue;
        // The first /OF: is the file the command line opens.
        const QString name = ordered[i].mid(4);
        if (childnames::UpperExtension(name) != ".FR")
            return nullptr;
        return std::make_unique<RawImageOpening>(TVKTChild::OpeningName(name));
    }
    return nullptr;
}

void TellCodeImages(const QStringList& names)
{
    QStringList texts;
    for (const QString& n : names)
        texts << cmdline::CodeImageText(QDir::toNativeSeparators(n));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Kestrom32"), texts.join(QStringLiteral("\n\n")), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("CodeImageBox"));
    box.exec();
}
