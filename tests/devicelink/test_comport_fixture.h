// Shared set-up of the port tests: a simulated gauge on a pseudo-terminal,
// mapped to COM7, and the port component opened on it through the real
// serial path.
#pragma once

#include "devicelink/HostServices.h"
#include "devicelink/Vktcomport.h"
#include "platform/PortMap.h"
#include "platform/Ticks.h"
#include "support/HostStandIns.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

// Records the messages the device link shows; questions take their
// default without being recorded.
class RecordingPrompts : public testsupport::RecordingPrompts {
public:
    host::Answer Ask(const QString&, const QString&, host::Buttons, host::Answer d) override
    {
        return d;
    }
};

class ComPortTest : public ::testing::Test {
protected:
    static constexpr int kCom = 7;
    // Generous limits where the gauge answers (a wait that succeeds ends
    // at once); the shortest the setting allows where a time-out is the
    // point of the test.
    static constexpr int kAnsweredTicks = 720;
    static constexpr int kShortTicks = 9;

    void SetUp() override
    {
        host::SetPrompts(&prompts);
        QString error;
        ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
        map.SetOverride(kCom, sim.SlavePath());
        port = std::make_unique<TVKTComPort>();
        port->SetPortMap(&map);
        port->SetComNumber(kCom);
        port->SetBaud(9600);
        port->SetCommandSpeed(kAnsweredTicks);
        port->SetOpen(true);
        ASSERT_TRUE(port->GetOpen()) << port->LastOpenError().toStdString();
    }
    void TearDown() override
    {
        port.reset();
        host::SetPrompts(nullptr);
    }
    // Wakes the gauge through the real search.
    void Wake()
    {
        ASSERT_TRUE(port->FindQUELD());
        sim.ClearTranscript();
    }
    // Position of the first byte c sent by the host after the command line.
    static qsizetype IndexAfter(const QByteArray& all, const QByteArray& what, char c)
    {
        const qsizetype p = all.indexOf(what);
        return p < 0 ? -1 : all.indexOf(c, p + what.size());
    }

    RecordingPrompts prompts;
    gaugesim::GaugeSim sim;
    platform::PortMap map{QStringLiteral("/nonexistent-root")};
    std::unique_ptr<TVKTComPort> port;
};
