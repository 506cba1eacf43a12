// The command line's actions over the program's windows and data module.
#pragma once

#include "devicelink/CommandLine.h"

class AppCommandLineActions : public cmdline::Actions {
public:
    void RestoreDefaults() override;
    void SelectPort(int portNumber) override;
    void ResetGauge() override;
    void WriteExtendedStatus(const QString& file) override;
    void BatchDownload(const QString& fileName) override;
    bool WaitForDownload() override;
    bool LastDownloadFailed() const override;
    void ClearAndRestart() override;
    void StartRecording() override;
    bool MakeFolder(const QString& folder) override;
    void OpenFile(const QString& file) override;
    void OpenDump(const QString& file) override;
    void ShowSensorGraph() override;
    bool Export(int kind) override;
};
