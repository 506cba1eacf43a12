#include "app/AppCommandLine.h"

#include "app/Child.h"
#include "app/Wkstmain.h"
#include "devicelink/Datamod.h"
#include "devicelink/MainRoad.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSaveFile>

void AppCommandLineActions::RestoreDefaults()
{
    VKTModule->RestoreDefaults();
    VKTModule->SaveSettings(settings::GroupAll);
}

void AppCommandLineActions::SelectPort(int portNumber)
{
    VKTModule->SetSelectedPort(portNumber);
    if (VKTModule->GetPortOpen()) {
        VKTModule->SetPortOpen(false);
        platform::Pause(4);
    }
    VKTModule->SetComNumber(VKTModule->GetSelectedPort());
    host::mainWindow().BuildPortMenu();
    VKTModule->SaveSettings(settings::GroupPortMenu);
}

void AppCommandLineActions::ResetGauge()
{
    if (mainroad::FindQUELD(*VKTModule))
        VKTModule->SendQUELD("RS");
}

void AppCommandLineActions::StartRecording()
{
    if (mainroad::FindQUELD(*VKTModule))
        VKTModule->SendQUELD("SR", 3 * CommandSpeedTicks);
}

void AppCommandLineActions::ClearAndRestart()
{
    // This lease is kept: the port stays open and counted for the
    // switches that follow; the program's end closes it.
    if (!VKTModule->AcquirePort())
        return;
    if (!mainroad::FindQUELD(*VKTModule))
        return;
    VKTModule->SendQUELD("RS");
    platform::Pause(18);
    VKTModule->SendQUELD("UH0000-0000");
    VKTModule->SendQUELD("CR", 3 * CommandSpeedTicks);
    platform::Pause(18);
    VKTModule->SendQUELD("SR", 3 * CommandSpeedTicks);
}

void AppCommandLineActions::WriteExtendedStatus(const QString& file)
{
    std::unique_ptr<DFileVKT> doc;
    mainroad::QueryQUELDStatus(*VKTModule, doc, false);
    mainroad::FindQUELD(*VKTModule);
    VKTModule->SendQUELD("ES");
    const QString reply = VKTModule->GetVKTinS();
    QSaveFile f(file);
    if (f.open(QIODevice::WriteOnly)) {
        for (const QString& line : reply.split(QRegularExpression("\r\n|\n|\r"), Qt::SkipEmptyParts))
            f.write(line.toLatin1() + "\r\n");
        if (!f.commit())
            host::prompts().Message("Cannot write " + file + ": " + f.errorString(), "Error", host::Icon::Error);
    } else {
        host::prompts().Message("Cannot write " + file + ": " + f.errorString(), "Error", host::Icon::Error);
    }
    host::mainWindow().EndOperation();
}

void AppCommandLineActions::BatchDownload(const QString& fileName)
{
    if (VKTChild)
        VKTChild->FileName = fileName;
    VKTModule->BatchDownload = true;
    if (MainForm)
        MainForm->ButtonDownloadClick();
    else
        mainroad::ButtonDownloadClick(*VKTModule);
}

bool AppCommandLineActions::WaitForDownload()
{
    // The transfer runs on the port's events and ends by its own
    // time-outs, a cancel or the gauge's silence.
    while (mainroad::DownloadRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return !DownloadFailed && !VKTModule->BatchDownload;
}

bool AppCommandLineActions::LastDownloadFailed() const { return DownloadFailed; }

bool AppCommandLineActions::MakeFolder(const QString& folder)
{
    if (QDir().mkdir(folder))
        return true;
    host::prompts().Message("Cannot create the folder " + folder + ".", "Error", host::Icon::Error);
    return false;
}

void AppCommandLineActions::OpenFile(const QString& file)
{
    if (!VKTChild)
        return;
    if (!VKTChild->QuerySave(nullptr))
        return;
    VKTChild->OpenNamedFile(nullptr, file);
}

void AppCommandLineActions::OpenDump(const QString& file)
{
    host::prompts().Message("Memory dump files (" + QFileInfo(file).fileName() +
                                ") cannot be opened by this version.",
                            "Error", host::Icon::Error);
}

void AppCommandLineActions::ShowSensorGraph()
{
    if (VKTChild && VKTChild->DataFile)
        VKTChild->ViewGraphSensorItemClick();
}

bool AppCommandLineActions::Export(int kind)
{
    if (!VKTChild || !VKTChild->DataFile)
        return false;
    return VKTChild->ExportFile(nullptr, kind);
}
