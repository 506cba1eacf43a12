// The serial layer over QSerialPort, on a pseudo-terminal held by the
// simulated gauge.
#include "platform/SerialPort.h"
#include "support/TestSupport.h"
#include "platform/Ticks.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/Pty.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace {
constexpr quint32 kLimitMs = 20000;  // a safety net, not a timing

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start());
        sim.SetAwake(true);
        sim.SetRequireUnlock(false);
    }
    gaugesim::GaugeSim sim;
};
}  // namespace

TEST_F(SerialTest, OpensAPseudoTerminalAndTalks)
{
    platform::SerialPort port;
    QSignalSpy opened(&port, &platform::SerialPort::Opened);
    port.SetDtr(true);  // fails on a pseudo-terminal: harmless
    port.SetRts(true);
    ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(port.LastErrorText().isEmpty());
    QList<QByteArray> chunks;
    const int tap = port.AddTap([&](const QByteArray& b) { chunks << b; });
    ASSERT_TRUE(port.Write("VN\n"));
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().contains("OK\r\n"); }, kLimitMs));
    EXPECT_EQ(chunks.join(), port.Peek());
    EXPECT_EQ(port.Read(3), QByteArray("VN\n"));
    EXPECT_EQ(port.GetChar(), 'O');
    port.RemoveTap(tap);
    EXPECT_TRUE(port.FlushIn());
    EXPECT_EQ(port.InBuffUsed(), 0);
    QSignalSpy closed(&port, &platform::SerialPort::Closed);
    port.Close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(port.Write("X"));
}

TEST_F(SerialTest, EveryTableRateReachesTheDevice)
{
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
    for (int i = 0; i < platform::kBaudTableSize; ++i) {
        const qint32 rate = platform::BaudFromIndex(i);
        SCOPED_TRACE(rate);
        ASSERT_TRUE(port.SetBaud(rate));
        EXPECT_EQ(port.DeviceBaud(), rate);
        EXPECT_EQ(sim.HostBaud(), rate);
    }
    // A rate set while closed is applied on open.
    port.Close();
    port.SetBaud(28800);
    ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
    EXPECT_EQ(sim.HostBaud(), 28800);
    port.SetReceiveFlowControl(true);
    EXPECT_TRUE(sim.pty().HostIxoff());
    port.SetReceiveFlowControl(false);
    EXPECT_FALSE(sim.pty().HostIxoff());
}

TEST_F(SerialTest, OpenErrorsSayWhatToDo)
{
    platform::SerialPort first;
    first.SetDisplayName("COM3");
    ASSERT_TRUE(first.Open(sim.SlavePath()));
    platform::SerialPort second;
    second.SetDisplayName("COM3");
    EXPECT_FALSE(second.Open(sim.SlavePath()));
    EXPECT_EQ(second.LastOpenStatus(), platform::PortStatus::Busy);
    EXPECT_TRUE(second.LastErrorText().contains("another program")) << second.LastErrorText().toStdString();
    EXPECT_TRUE(second.LastErrorText().contains("COM3"));
    EXPECT_EQ(platform::SerialPort::Probe(sim.SlavePath()), platform::PortStatus::Busy);
    first.Close();
    EXPECT_EQ(platform::SerialPort::Probe(sim.SlavePath()), platform::PortStatus::Free);
    EXPECT_TRUE(second.Open(sim.SlavePath()));

    QTemporaryDir dir;
    platform::SerialPort missing;
    EXPECT_FALSE(missing.Open(dir.filePath("ttyUSB0")));
    EXPECT_EQ(missing.LastOpenStatus(), platform::PortStatus::Missing);
    EXPECT_TRUE(missing.LastErrorText().contains("plugged in"));

    // Permission cannot be taken away from root here; the words can be
    // checked.
    const QString denied = platform::SerialPort::DescribeOpenError(
        platform::PortStatus::Denied, "COM5", "/dev/ttyUSB0");
    EXPECT_TRUE(denied.contains("dialout"));
    EXPECT_TRUE(denied.contains("COM5 (/dev/ttyUSB0)"));
}

TEST_F(SerialTest, LostDeviceClosesThePortAndTellsOnce)
{
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
    QSignalSpy lost(&port, &platform::SerialPort::Lost);
    QSignalSpy closed(&port, &platform::SerialPort::Closed);
    sim.Unplug();
    ASSERT_TRUE(platform::WaitUntil([&] { return !port.IsOpen(); }, kLimitMs));
    platform::PauseMs(100);  // late notifications must not add a second one
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(port.Write("X"));
}

// An unplugged terminal's number stays taken while its simulated gauge
// lives: the next terminal made gets another, and a port that opens the
// old name again finds no device, as after a real unplug. Before, the
// kernel handed the number on at once, so a reopen of the name could open
// a terminal made since, by this test or by another test program, and
// hold it busy for its owner.
TEST_F(SerialTest, AnUnpluggedTerminalsNumberIsNotHandedOn)
{
    const QString name = sim.SlavePath();
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(name)) << port.LastErrorText().toStdString();
    sim.Unplug();
    ASSERT_TRUE(platform::WaitUntil([&] { return !port.IsOpen(); }, kLimitMs));
    gaugesim::Pty next;
    ASSERT_TRUE(next.Open());
    EXPECT_NE(next.SlavePath(), name) << name.toStdString();
    platform::SerialPort again;
    EXPECT_FALSE(again.Open(name)) << "opened " << name.toStdString();
    EXPECT_TRUE(again.LastErrorText().contains("does not exist")) << again.LastErrorText().toStdString();
}

// A lost port is told in words a person acts on, whatever the system
// called the failure; the system's words go to the log.
TEST_F(SerialTest, LostDeviceIsToldInWordsAPersonActsOn)
{
    platform::SerialPort port;
    port.SetDisplayName("COM30");
    port.SetLogEnabled(true);
    ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
    QSignalSpy lost(&port, &platform::SerialPort::Lost);
    sim.Unplug();
    ASSERT_TRUE(lost.wait(int(kLimitMs)) || lost.count() > 0);
    const QString said = lost.at(0).at(0).toString();
    EXPECT_TRUE(said.startsWith("The connection on COM30 (" + sim.SlavePath() + ") was lost: the device went away"))
        << said.toStdString();
    for (const char* words : {"Check the cable and the adapter", "reconnect the device"})
        EXPECT_TRUE(said.contains(words)) << words << ": " << said.toStdString();
    for (const char* system : {"Unknown error", "Invalid argument", "Input/output error", "No such"})
        EXPECT_FALSE(said.contains(system)) << system << ": " << said.toStdString();
    EXPECT_FALSE(said.contains("error", Qt::CaseInsensitive)) << said.toStdString();
    const QStringList log = port.LogEntries();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& e) { return e.contains("Port lost: " + sim.SlavePath() + ": "); }))
        << log.join("\n").toStdString();
}

TEST_F(SerialTest, TraceAndLog)
{
    platform::SerialPort port;
    port.SetTraceEnabled(true);
    port.SetLogEnabled(true);
    ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
    port.Write("VN\n");
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().contains("OK\r\n"); }, kLimitMs));
    port.AddLogEntry("hello");
    const QString trace = port.TraceText();
    EXPECT_TRUE(trace.contains("Tx 56 4E 0A")) << trace.toStdString();
    EXPECT_TRUE(trace.contains("Rx"));
    EXPECT_EQ(port.TracedBytes(true), QByteArray("VN\n"));
    EXPECT_TRUE(port.TracedBytes(false).endsWith("OK\r\n"));
    EXPECT_TRUE(port.LogEntries().last().endsWith("hello"));
    QTemporaryDir dir;
    EXPECT_TRUE(port.WriteTrace(dir.filePath("APROVKT.TRC"), false));
    EXPECT_FALSE(port.WriteLog(dir.filePath("no/such/folder/x.log"), false));
    port.SetTraceSize(4);
    EXPECT_EQ(port.TraceText().count('\n'), 1);
}

// The kernel gives a freed terminal number to the next terminal made. A lock
// file another program still holds for the old one would make our port look
// busy; the simulated gauge passes such a name over.
TEST(SimulatedLine, ANameAPortLockStillClaimsIsPassedOver)
{
    QTemporaryDir locks;
    ASSERT_TRUE(locks.isValid());
    const testsupport::ScopedVariable tmpdir("TMPDIR", QFile::encodeName(locks.path()));
    QStringList claimed;
    {
        gaugesim::Pty first;
        ASSERT_TRUE(first.Open());
        claimed << first.SlavePath();
        QFile lock(locks.path() + "/LCK.." + QString(first.SlavePath()).replace('/', '_'));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    gaugesim::Pty next;
    QString error;
    ASSERT_TRUE(next.Open(&error)) << error.toStdString();
    EXPECT_FALSE(claimed.contains(next.SlavePath())) << next.SlavePath().toStdString();
    platform::SerialPort port;
    EXPECT_TRUE(port.Open(next.SlavePath())) << port.LastErrorText().toStdString();
}
