// A data module on a pseudo-terminal with the simulated gauge behind it,
// shared by the data module's tests.
#pragma once

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Vktcomport.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "support/HostStandIns.h"
#include "support/TestSupport.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace rig {

// Prompts and a main window that record instead of showing.
using RecordingPrompts = testsupport::RecordingPrompts;
using RecordingMainWindow = testsupport::RecordingMainWindow;

// Port numbers used by the rigs.
constexpr int kGaugePort = 5;
constexpr int kSecondPort = 6;
constexpr int kMissingPort = 7;

struct Rig {
    QTemporaryDir root;
    gaugesim::GaugeSim sim;
    platform::PortMap map{root.path()};
    RecordingPrompts prompts;
    RecordingMainWindow main;
    std::unique_ptr<TVKTModule> m;

    Rig()
    {
        QString error;
        EXPECT_TRUE(sim.Start(&error)) << error.toStdString();
        sim.SetAnswer("NR", "42");
        map.SetOverride(kGaugePort, sim.SlavePath());
        map.SetOverride(kMissingPort, root.filePath("no-such-device"));
        host::SetPrompts(&prompts);
        host::SetMainWindow(&main);
        m = std::make_unique<TVKTModule>();
        VKTModule = m.get();
        m->VKTComPort1->SetPortMap(&map);
        m->VKTComPort1->SetReportPortLost(false);
        m->VKTComPort1->SetCommandSpeed(54);  // answered exchanges never wait for it; a slow machine must not miss a wake answer
        VKTPortList& list = m->VKTComPort1->GetPortList();
        list.Clear();
        for (int n = 1; n <= 9; ++n)
            m->VKTComPort1->AddPortDataFull(list.Add(COMPortName(n)));
        m->SetSelectedPort(kGaugePort);
        m->SetComNumber(kGaugePort);
        m->VKTComPort1->SetBaud(9600);
        // Settings that other tests of the same program may have changed.
        settings::Current().AllowSCADA = 0;
        host::Run().RadioUnitSelect = 0;
        host::Run().RadioUnitFound = false;
        host::Run().PortListStale = false;
    }
    ~Rig()
    {
        m.reset();
        VKTModule = nullptr;
        host::SetPrompts(nullptr);
        host::SetMainWindow(nullptr);
    }
    TVKTComPort& port() { return *m->VKTComPort1; }
    void setType(int portNumber, int type) { port().PortData(portNumber)->SetCOMType(type); }
    // Waits for the close timer (a generous safety net, not a timing).
    bool waitClosed() { return testsupport::WaitFor([&] { return !port().GetOpen(); }, 30000); }
};

}  // namespace rig
