// A data module on a pseudo-terminal with the simulated gauge (and its
// recording side) behind it, and host windows that record what the device
// road shows: shared by the status, download, device-operation and live
// tests.
#pragma once

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileTransfer.h"
#include "platform/PortMap.h"
#include "recording/DFileVKT.h"
#include "support/HostStandIns.h"

#include <QMap>
#include "support/TestSupport.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace roadrig {

// Prompts that also record the save dialog's proposals (answering with
// `saveAs`) and the low-memory and low-battery warnings.
class Prompts : public testsupport::RecordingPrompts {
public:
    // A question whose caption is in `answerFor` takes that answer.
    // `onQuestion` runs while the question is open (the gauge may change
    // meanwhile); every question's default is kept in `askDefaults`.
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        const host::Answer a = testsupport::RecordingPrompts::Ask(text, caption, b, def);
        askDefaults << def;
        if (onQuestion)
            onQuestion(caption, text);
        return answerFor.contains(caption) ? answerFor.value(caption) : a;
    }
    // `onMessage` runs while a message is shown.
    void Message(const QString& text, const QString& caption, host::Icon icon) override
    {
        testsupport::RecordingPrompts::Message(text, caption, icon);
        if (onMessage)
            onMessage(caption, text);
    }
    std::function<void(const QString& caption, const QString& text)> onMessage;
    QMap<QString, host::Answer> answerFor;
    std::function<void(const QString& caption, const QString& text)> onQuestion;
    QList<host::Answer> askDefaults;
    QString SaveFileName(const QString&, const QString&, const QString& proposed, const host::SaveTypes&) override
    {
        proposals << proposed;
        return saveAs;
    }
    void LowMemoryWarning(double, bool* off) override
    {
        ++lowMemory;
        *off = disableWarnings;
    }
    void LowBatteryWarning(double limit, bool* off) override
    {
        batteryLimits << limit;
        *off = disableWarnings;
    }
    QStringList proposals;
    QString saveAs;  // empty: the save dialog is cancelled
    int lowMemory = 0;
    QList<double> batteryLimits;
    bool disableWarnings = false;
};

// A main window that also keeps the status document, the field anomaly
// pages, the status report and the live readings window's rows and points.
class MainWindow : public testsupport::RecordingMainWindow {
public:
    void ShowStatusDocument(const DFileVKT& doc) override
    {
        statusCopy = std::make_unique<DFileVKT>(doc);
    }
    void ShowFieldAnomalies(const QStringList& lines) override { anomalyPages << lines.join('\n'); }
    void PrintStatusReport(const DFileVKT& doc, const QString& incomplete) override
    {
        ++reports;
        reportIncomplete = incomplete;
        reportLines.clear();
        if (doc.ExtraLines)
            for (const auto& l : *doc.ExtraLines)
                reportLines << QString::fromStdString(l);
    }
    // The not-found message with its advice on port, cable and battery.
    void ReportGaugeNotFound(int comNumber) override
    {
        ++notFoundReports;
        testsupport::RecordingMainWindow::ReportGaugeNotFound(comNumber);
    }
    int notFoundReports = 0;
    bool LiveReadingsOpen() const override { return readingsOpen; }
    int LiveReadingsRowLimit() const override { return rowLimit; }
    void AddLiveReadingRow(const QString& row, int maxRows) override
    {
        rows << row;
        while (rows.size() > maxRows)
            rows.removeFirst();
    }
    void AddLiveGraphPoint(const host::LivePoint& p) override { points.push_back(p); }
    int LiveGraphPointCount() const override { return static_cast<int>(points.size()); }
    void LiveGraphRefresh() override { ++refreshes; }
    // While liveGraphStopping, the live graph has not stopped yet: the
    // caller's continuation is kept in whenLiveStopped.
    bool StopLiveGraph(std::function<void()> whenStopped) override
    {
        if (!liveGraphStopping)
            return true;
        whenLiveStopped = std::move(whenStopped);
        return false;
    }
    bool liveGraphStopping = false;
    std::function<void()> whenLiveStopped;

    std::unique_ptr<DFileVKT> statusCopy;
    QStringList anomalyPages;
    int reports = 0;
    QStringList reportLines;
    QString reportIncomplete;  // why its extended status was incomplete
    bool readingsOpen = false;
    int rowLimit = 10;
    QStringList rows;
    std::vector<host::LivePoint> points;
    int refreshes = 0;
};

constexpr int kGaugePort = 5;

struct Rig {
    testsupport::TemporaryDir root;
    gaugesim::GaugeSim sim;
    gaugesim::GaugeDevice* dev = nullptr;
    platform::PortMap map{root.path()};
    Prompts prompts;
    MainWindow main;
    mainroad::DocumentHolder data;
    std::unique_ptr<TVKTModule> m;
    QString docs;
    QByteArray dataHome;  // XDG_DATA_HOME before the rig

    // The program's port is the simulated gauge's, at 9600 baud, with the
    // command speed the tests use (what a main window test starts from).
    void SelectGaugePort()
    {
        settings::Current().CommandSpeedTicks = 54;
        m->SetCommandSpeed(54);
        m->SetSelectedPort(kGaugePort);
        m->SetComNumber(kGaugePort);
        m->VKTComPort1->SetBaud(9600);
        m->VKTComPort1->SetReportPortLost(false);
    }

    Rig()
    {
        QString error;
        EXPECT_TRUE(sim.Start(&error)) << error.toStdString();
        dev = gaugesim::InstallGaugeDevice(sim);
        map.SetOverride(kGaugePort, sim.SlavePath());
        host::SetPrompts(&prompts);
        host::SetMainWindow(&main);
        host::SetDataWindow(&data);
        // The rig's own user data folder: the module maps the program's
        // folder of the user's into it.
        dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", root.filePath("data").toLocal8Bit());
        m = std::make_unique<TVKTModule>();
        VKTModule = m.get();
        m->VKTComPort1->SetPortMap(&map);
        m->VKTComPort1->SetReportPortLost(false);
        // Answered waits end at once; this only bounds a lost reply.
        m->VKTComPort1->SetCommandSpeed(54);
        VKTPortList& list = m->VKTComPort1->GetPortList();
        list.Clear();
        for (int n = 1; n <= 9; ++n)
            m->VKTComPort1->AddPortDataFull(list.Add(COMPortName(n)));
        m->SetSelectedPort(kGaugePort);
        m->SetComNumber(kGaugePort);
        m->VKTComPort1->SetBaud(9600);
        m->SetSettingsFolder(root.path());
        m->InstallPacketHandler();
        QDir(root.path()).mkpath("docs");
        QDir(root.path()).mkpath("prog");
        docs = root.filePath("docs") + u'/';
        settings::Current().SavePath = docs;
        host::Run().ProgramFolder = root.filePath("prog") + u'/';
        settings::Current().TransferOption = 3;
        settings::Current().DownloadMode = 0;
        settings::Current().AdvancedMode = false;
        settings::Current().AllowSCADA = 0;
        settings::Current().PressureUnits = 0;
        settings::Current().LowMemoryCutoff = 10.0;
        settings::Current().NormalKestromCutoff = 3600;
        settings::Current().NormalKestromCutoff3V = 3600;
        settings::Current().CommandSpeedTicks = 54;
        host::Run().RadioUnitSelect = 0;
        host::Run().RadioUnitFound = false;
        host::Run().StatusQueryRunning = false;
        host::Run().DownloadRunning = false;
        host::Run().LowMemoryWarningOff = false;
        host::Run().LowBatteryWarningOff = false;
        host::Run().DLDOnly = false;
        host::Run().PortChanged = false;
        CommandLineRunningReset();
    }
    void CommandLineRunningReset()
    {
        m->CommandLineRunning = false;
        m->BatchDownload = false;
    }
    ~Rig()
    {
        m.reset();
        qputenv("XDG_DATA_HOME", dataHome);
        VKTModule = nullptr;
        host::SetPrompts(nullptr);
        host::SetMainWindow(nullptr);
        host::SetDataWindow(nullptr);
    }
    // The command lines the gauge got, without the unlock and wake traffic.
    QStringList Commands() const
    {
        QStringList out;
        for (const QByteArray& l : sim.CommandLines()) {
            const QString s = QString::fromLatin1(l);
            if (s == "SN" || s.startsWith("PW") || s.startsWith("VF") || s == "VN" || s.isEmpty())
                continue;
            out << s;
        }
        return out;
    }
    // A 5 MiB gauge: its download requests ranges.
    void UseLargeMemory()
    {
        dev->Model().memKind = 3;
        dev->Model().totalMemory = 0x500000;
    }
    // Runs the Download action and waits for its end.
    bool Download()
    {
        mainroad::ButtonDownloadClick(*m);
        return testsupport::WaitFor([&] { return !host::Run().DownloadRunning; }, 180000);
    }
};

// The links what arrived damaged depends on: only the SCADA link with
// SCADA use allowed asks the gauge again.
struct ScadaCase {
    const char* name;
    vktCOMTYPE link;
    int allowScada;
    bool asksAgain;
};
inline constexpr ScadaCase kScadaCases[] = {
    {"SCADA link, SCADA allowed", vktSCADA, 1, true},
    {"SCADA link, SCADA not allowed", vktSCADA, 0, false},
    {"RS-232, SCADA allowed", vktRS232, 1, false},
    {"RS-232, SCADA not allowed", vktRS232, 0, false},
};

// Makes the gauge's port the SCADA port, on the case's link and setting.
inline void PutGaugeOnLink(TVKTModule& m, const ScadaCase& c)
{
    m.SCADAPort = kGaugePort;
    m.VKTComPort1->PortData(kGaugePort)->SetCOMType(c.link);
    settings::Current().AllowSCADA = c.allowScada;
}

// The first line the gauge sends that starts with record is lost on the
// way, with its line end; dropped tells when it was.
inline void LoseFirstLine(gaugesim::GaugeSim& sim, const QByteArray& record, bool& dropped)
{
    sim.AddOutputFilter([&dropped, record](QByteArray& bytes) {
        if (dropped)
            return;
        qsizetype at = bytes.startsWith(record) ? 0 : bytes.indexOf("\n" + record);
        if (at < 0)
            return;
        if (at > 0)
            ++at;
        const qsizetype end = bytes.indexOf("\r\n", at);
        if (end < 0)
            return;
        dropped = true;
        bytes.remove(at, end + 2 - at);
    });
}

}  // namespace roadrig
