// The command line's actions over the program's windows and data module.
#pragma once

#include "devicelink/CommandLine.h"

#include <functional>
#include <memory>

class RawImageOpening;

// The raw image (.FR) a command line (in its order, cmdline::OrderCommandLine)
// opens with /OF:, started opening on a thread of its own so that it is
// read while the program starts (TVKTChild::SetEarlyOpening); nullptr when
// the command line opens none.
std::unique_ptr<RawImageOpening> StartOpeningRawImage(const QStringList& ordered);

// Says in a window what the code images are and that they are flashed from
// the flashing window (the desktop started the program for one); returns
// when the person has closed it.
void TellCodeImages(const QStringList& names);

class AppCommandLineActions : public cmdline::Actions {
public:
    void RestoreDefaults() override;
    void SelectPort(int portNumber) override;
    int HighestPort() const override;
    void ResetGauge() override;
    void WriteExtendedStatus(const QString& file) override;
    void BatchDownload(const QString& fileName) override;
    bool WaitForDownload() override;
    bool LastDownloadFailed() const override;
    QString LastDumpFile() const override;
    QString LastDownloadError() const override;
    void ClearAndRestart() override;
    void StartRecording() override;
    bool MakeFolder(const QString& folder) override;
    void OpenFile(const QString& file) override;
    void OpenDump(const QString& file) override;
    void ShowSensorGraph() override;
    bool Export(int kind) override;

    // The exit status of the run after the command line: 1 when a switch,
    // the file to open, an export or the download failed. A run that keeps
    // the program open (a file opened, /GS, /NE) ends with it when the
    // person closes the program.
    int ExitStatus(const cmdline::Result& r) const;
    // Whether the settings a switch changed (/CP:COM on a first start, whose
    // settings are written once its window has painted) were not saved in
    // the end: asked after the program's last save.
    bool SettingsSaveFailed() const;
    // Whether an action of the run failed.
    bool Failed() const { return failed_; }
    // Opens a memory dump and makes its data (saved when the bool is set);
    // false when either failed. The program installs the dump viewer's.
    std::function<bool(const QString& file, bool save)> DumpOpener;

private:
    // Finds the gauge under the run's own lease and sends one command.
    bool SendToGauge(const char* job, const QString& command, int ticks);
    // The download of /DF: ended with its data kept: saved and read back,
    // or a memory dump that arrived whole.
    bool DownloadKept() const;
    bool failed_ = false;
    bool settingsSavedLater_ = false;
};
