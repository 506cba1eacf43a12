// The simulated gauge itself, driven through the real serial port.
#include "TestSupport.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/PacedLine.h"

#include <QElapsedTimer>

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <signal.h>

namespace {
constexpr quint32 kLimitMs = 20000;  // a safety net, not a timing

class GaugeSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start());
        ASSERT_TRUE(port.Open(sim.SlavePath())) << port.LastErrorText().toStdString();
        port.SetBaud(9600);
    }
    // Sends bytes and collects the gauge's answer until it ends with tail.
    QByteArray Exchange(const QByteArray& out, const QByteArray& tail)
    {
        port.Read();
        port.Write(out);
        platform::WaitUntil([&] { return port.Peek().endsWith(tail); }, kLimitMs);
        return port.Read();
    }
    // Sends bytes; waits for `expect` bytes of answer, or, when none are
    // expected, until the gauge has taken the bytes and sent what it sends
    // (a short grace for stray bytes: an absence cannot be waited for).
    QByteArray Settle(const QByteArray& out, int expect = 0)
    {
        port.Read();
        const int before = static_cast<int>(sim.Transcript().size());
        port.Write(out);
        platform::WaitUntil([&] { return static_cast<int>(sim.Transcript().size()) > before; }, kLimitMs);
        platform::WaitUntil([&] { return !sim.OutputPending(); }, kLimitMs);
        if (expect > 0)
            platform::WaitUntil([&] { return port.InBuffUsed() >= expect; }, kLimitMs);
        else
            platform::PauseMs(30);
        return port.Read();
    }
    gaugesim::GaugeSim sim;
    platform::SerialPort port;
};

// Starts the gaugesim program and gives the pseudo-terminal it prints on
// its first line; empty when it did not start or print one.
QString StartSimProgram(QProcess& proc, const QString& exe, const QStringList& args)
{
    proc.start(exe, args);
    if (!proc.waitForStarted(kLimitMs) || !platform::WaitUntil([&] { return proc.canReadLine(); }, kLimitMs))
        return {};
    return QString::fromLocal8Bit(proc.readLine()).trimmed();
}

}  // namespace

TEST_F(GaugeSimTest, SleepsUntilWokenAndAnswersWakeBytes)
{
    EXPECT_TRUE(Settle("SN\n").isEmpty());  // asleep: nothing
    EXPECT_TRUE(sim.CommandLines().isEmpty());
    const struct {
        char answer;
        QByteArray expect;
    } cases[] = {{'-', "-"}, {'_', "_"}, {'}', "}"}, {'|', "|"}, {'{', "{"}, {0, ""}};
    for (const auto& c : cases) {
        sim.SetWakeAnswer(c.answer);
        sim.SetReleaseAnswer(c.answer);
        const int n = static_cast<int>(c.expect.size());
        EXPECT_EQ(Settle("\x06", n), c.expect);
        EXPECT_EQ(Settle("\x0E", n), c.expect);
    }
    EXPECT_TRUE(sim.Awake());
    sim.SetWakeNoise("\x55\xAA");
    EXPECT_EQ(Settle("\x06", 2), QByteArray("\x55\xAA"));
    sim.SetSilent(true);
    EXPECT_TRUE(Settle("\x06").isEmpty());
}

TEST_F(GaugeSimTest, EchoPayloadTerminatorAndUnlock)
{
    sim.SetAwake(true);
    sim.SetAnswerLines("LS", {"A", "B"}, gaugesim::Terminator::NominalBlank);
    EXPECT_EQ(Exchange("SN\n", "OK\r\n"), QByteArray("SN\n1234\r\nOK\r\n"));
    EXPECT_EQ(Exchange("LS\n", "ERROR\r\n"), QByteArray("LS\nERROR\r\n"));  // locked
    EXPECT_EQ(Exchange("PW1234\n", "OK\r\n"), QByteArray("PW1234\nOK\r\n"));
    EXPECT_TRUE(sim.Unlocked());
    EXPECT_EQ(Exchange("LS\n", "NOMINAL \r\n"), QByteArray("LS\nA\r\nB\r\nNOMINAL \r\n"));
    EXPECT_FALSE(sim.Unlocked());  // one command only
    EXPECT_EQ(Exchange("PW9999\n", "ERROR\r\n"), QByteArray("PW9999\nERROR\r\n"));
    sim.SetRequireUnlock(false);
    EXPECT_EQ(Exchange("ZZ\n", "ERROR\r\n"), QByteArray("ZZ\nERROR\r\n"));  // unknown
    EXPECT_EQ(sim.CommandLines(),
              (QList<QByteArray>{"SN", "LS", "PW1234", "LS", "PW9999", "ZZ"}));
}

TEST_F(GaugeSimTest, FaultSwitches)
{
    sim.SetAwake(true);
    sim.SetRequireUnlock(false);
    sim.SetAnswer("NR", "5");
    using gaugesim::FaultKind;
    sim.AddFault("NR", FaultKind::Error, 1);
    sim.AddFault("NR", FaultKind::Terminator, 1, gaugesim::Terminator::Marginal);
    sim.AddFault("NR", FaultKind::NoEcho, 1);
    sim.AddFault("NR", FaultKind::Silence, 1);
    EXPECT_EQ(Exchange("NR\n", "\r\n"), QByteArray("NR\nERROR\r\n"));
    EXPECT_EQ(Exchange("NR\n", "MARGINAL\r\n"), QByteArray("NR\nMARGINAL\r\n"));
    EXPECT_EQ(Exchange("NR\n", "OK\r\n"), QByteArray("5\r\nOK\r\n"));
    EXPECT_TRUE(Settle("NR\n").isEmpty());
    EXPECT_EQ(Exchange("NR\n", "OK\r\n"), QByteArray("NR\n5\r\nOK\r\n"));  // faults used up

    // A reply that ends early: its echo and the first half of what the
    // command writes, cut in a line, with no terminator.
    sim.SetAnswerLines("ML", {"ABCDEFGHIJ", "KL"});
    sim.AddFault("ML", FaultKind::EndsEarly, 1);
    EXPECT_EQ(Settle("ML\n", 11), QByteArray("ML\nABCDEFGH"));
    EXPECT_EQ(Exchange("ML\n", "OK\r\n"), QByteArray("ML\nABCDEFGHIJ\r\nKL\r\nOK\r\n"));
}

TEST_F(GaugeSimTest, EscapeDropsSlowOutput)
{
    sim.SetAwake(true);
    sim.SetRequireUnlock(false);
    sim.SetAnswerLines("LS", {"ONE", "TWO", "THREE"});
    // Each write waits this long: the escape, written as soon as the echo
    // is seen, reaches the gauge long before its next write, even when a
    // loaded machine is slow to run the host.
    sim.SetReplyDelay(5000);
    port.Write("LS\n");
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().contains("LS\n"); }, kLimitMs));
    port.Write("\x1B");
    ASSERT_TRUE(platform::WaitUntil([&] { return !sim.OutputPending(); }, kLimitMs));
    platform::PauseMs(100);
    EXPECT_FALSE(port.Peek().contains("OK\r\n")) << port.Peek().constData();
    // Still awake and answering.
    sim.SetReplyDelay(0);
    EXPECT_EQ(Exchange("VN\n", "OK\r\n"), QByteArray("VN\nOK\r\n"));
}

TEST_F(GaugeSimTest, PowerDownNoticeIsASeparateWrite)
{
    sim.SetAwake(true);
    // On a loaded machine the OK and the notice may reach the host in one
    // read: the answer is judged whole, the two writes by the transcript.
    port.Read();
    port.Write("PD\n");
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().endsWith(gaugesim::kPowerDownNotice); }, kLimitMs));
    EXPECT_EQ(port.Read(), QByteArray("PD\nOK\r\n") + gaugesim::kPowerDownNotice);
    ASSERT_TRUE(platform::WaitUntil([&] { return !sim.Awake(); }, kLimitMs));
    EXPECT_EQ(sim.SleepCount(), 1);
    const auto& t = sim.Transcript();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.back().bytes, QByteArray(gaugesim::kPowerDownNotice));
    EXPECT_EQ(t[t.size() - 2].bytes, QByteArray("OK\r\n"));
    EXPECT_GE(t.back().ms, t[t.size() - 2].ms);
}

TEST_F(GaugeSimTest, BaudChangeAndRateMismatch)
{
    sim.SetAwake(true);
    sim.SetRequireUnlock(false);
    EXPECT_EQ(Exchange("SB3\n", "\r\n"), QByteArray("SB3\nERROR\r\n"));
    EXPECT_EQ(Exchange("SB5\n", "OK\r\n"), QByteArray("SB5\nOK\r\n"));
    ASSERT_TRUE(platform::WaitUntil([&] { return sim.Baud() == 19200; }, kLimitMs));
    // The host is still at 9600: everything is garbled both ways.
    const QByteArray garbled = Settle("\x06");
    EXPECT_TRUE(garbled.isEmpty() || !garbled.contains('-'));
    EXPECT_TRUE(Settle("VN\n").isEmpty());
    port.SetBaud(19200);
    EXPECT_EQ(sim.HostBaud(), 19200);
    EXPECT_EQ(Exchange("\x06", "-"), QByteArray("-"));
}

TEST_F(GaugeSimTest, ExtensionsByCommandAndRawStream)
{
    sim.SetAwake(true);
    QByteArray seenArgs;
    bool seenUnlocked = false;
    sim.RegisterCommand("QS", [&](gaugesim::GaugeSim& s, const gaugesim::Command& cmd) {
        seenArgs = cmd.args;
        seenUnlocked = cmd.unlocked;
        s.ReplyLines({":00000001FF"});
    });
    // "QSX" is longer, so it wins for lines that start with it.
    sim.RegisterCommand("QSX", [](gaugesim::GaugeSim& s, const gaugesim::Command&) { s.Reply("X"); }, false);
    Exchange("PW1234\n", "OK\r\n");
    EXPECT_EQ(Exchange("QS12\n", "OK\r\n"), QByteArray("QS12\n:00000001FF\r\nOK\r\n"));
    EXPECT_EQ(seenArgs, QByteArray("12"));
    EXPECT_TRUE(seenUnlocked);
    EXPECT_EQ(Exchange("QSX\n", "OK\r\n"), QByteArray("QSX\nX\r\nOK\r\n"));

    // A transfer takes over the raw stream until it is done.
    QByteArray taken;
    int id = 0;
    id = sim.AddInputFilter([&](QByteArray& bytes) {
        taken += bytes;
        if (taken.contains('\x04')) {
            sim.Write("\x06");
            sim.RemoveInputFilter(id);
        }
        return true;
    });
    const int out = sim.AddOutputFilter([](QByteArray& b) { b.replace("\x06", "<ACK>"); });
    EXPECT_EQ(Exchange(QByteArray("\x15\x00\x04", 3), "<ACK>"), QByteArray("<ACK>"));
    EXPECT_EQ(taken, QByteArray("\x15\x00\x04", 3));
    sim.RemoveOutputFilter(out);
    EXPECT_EQ(Exchange("VN\n", "OK\r\n"), QByteArray("VN\nOK\r\n"));  // parser again
}

TEST_F(GaugeSimTest, TranscriptHasBothDirectionsInOrder)
{
    Settle("\x06", 1);
    Exchange("SN\n", "OK\r\n");
    const auto& t = sim.Transcript();
    ASSERT_GE(t.size(), 3u);
    EXPECT_TRUE(t.front().fromHost);
    EXPECT_EQ(t.front().bytes, QByteArray("\x06"));
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_GE(t[i].ms, t[i - 1].ms);
    EXPECT_EQ(sim.ReceivedBytes(), QByteArray("\x06SN\n"));
    EXPECT_EQ(sim.SentBytes(), QByteArray("-SN\n1234\r\nOK\r\n"));
    EXPECT_TRUE(sim.TranscriptText().contains("host> SN\\n"));
}

TEST(GaugeSimProgram, PrintsItsPortAndAnswers)
{
    const QString exe = testsupport::BinaryFile("gaugesim");
    if (!QFileInfo::exists(exe))
        GTEST_SKIP() << "gaugesim program not built";
    QProcess proc;
    const QString path = StartSimProgram(proc, exe, {"--quiet", "--wake", "{", "--serial", "4321"});
    ASSERT_FALSE(path.isEmpty()) << "the gaugesim program did not start or name its port";
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(path)) << port.LastErrorText().toStdString();
    port.Write("\x06");
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().contains('{'); }, kLimitMs));
    port.Read();
    port.Write("SN\n");
    EXPECT_TRUE(platform::WaitUntil([&] { return port.Peek().endsWith("OK\r\n"); }, kLimitMs));
    EXPECT_EQ(port.Read(), QByteArray("SN\n4321\r\nOK\r\n"));
    port.Close();
    proc.terminate();
    EXPECT_TRUE(proc.waitForFinished(kLimitMs));
}

// The program's --pace paces both ways: an asleep gauge ignores what it
// gets, so its answer to a wake byte behind 477 other bytes comes no sooner
// than the 478 bytes take to cross a 9600 baud line (lower bound only).
TEST(GaugeSimProgram, PaceAlsoPacesWhatItReceives)
{
    const QString exe = testsupport::BinaryFile("gaugesim");
    if (!QFileInfo::exists(exe))
        GTEST_SKIP() << "gaugesim program not built";
    QProcess proc;
    const QString path = StartSimProgram(proc, exe, {"--quiet", "--wake", "{", "--pace", "9600"});
    ASSERT_FALSE(path.isEmpty()) << "the gaugesim program did not start or name its port";
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(path)) << port.LastErrorText().toStdString();
    port.SetBaud(9600);
    QElapsedTimer clock;
    clock.start();
    port.Write(QByteArray(477, 'Z') + "\x06");
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().contains('{'); }, kLimitMs));
    EXPECT_GE(clock.nsecsElapsed(), 478LL * 10 * 1000000000LL / 9600) << "the wake byte crossed the line at once";
    port.Close();
    proc.terminate();
    EXPECT_TRUE(proc.waitForFinished(kLimitMs));
}

// A paced transfer is never faster than its line: every XMODEM block
// arrives no sooner after the receiver's go-ahead (the "C", then each ACK)
// than its bytes take at 10 bits a byte. 1029 bytes at 115200 baud take
// 89.32 ms, not a rounded 89. Only a lower bound is checked: a loaded
// machine delivers later, never sooner.
TEST_F(GaugeSimTest, PacedLineIsNeverFasterThanItsRate)
{
    constexpr int kBaud = 115200;
    gaugesim::GaugeDevice* dev = gaugesim::InstallGaugeDevice(sim);
    dev->SetMemory(std::string(4 * 1024, '\x5A'));
    dev->SetPaceBaud(kBaud);
    sim.SetAwake(true);
    port.Write("FX\n");
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().contains("FX\n"); }, kLimitMs));
    port.Read();
    QElapsedTimer clock;
    clock.start();
    port.Write("C");
    qint64 goAheadNs = clock.nsecsElapsed();
    int blocks = 0;
    for (;;) {
        ASSERT_TRUE(platform::WaitUntil([&] { return port.InBuffUsed() > 0; }, kLimitMs));
        const char lead = port.Peek().at(0);
        if (lead == '\x04') {  // EOT
            port.Read();
            port.Write("\x06");
            break;
        }
        ASSERT_TRUE(lead == '\x02' || lead == '\x01') << int(lead);
        const int size = lead == '\x02' ? 1029 : 133;
        ASSERT_TRUE(platform::WaitUntil([&] { return port.InBuffUsed() >= size; }, kLimitMs));
        const qint64 arrivedNs = clock.nsecsElapsed();
        const qint64 lineNs = qint64(size) * 10 * 1000000000LL / kBaud;
        EXPECT_GE(arrivedNs - goAheadNs, lineNs) << "block " << blocks;
        ASSERT_EQ(port.Read(size).size(), size);
        port.Write("\x06");
        goAheadNs = clock.nsecsElapsed();
        ++blocks;
    }
    EXPECT_GE(blocks, 4);
    EXPECT_TRUE(platform::WaitUntil([&] { return !dev->TransferRunning(); }, kLimitMs));
}

// A gauge on a paced line takes the host's bytes as they cross it: a
// command behind a long line reaches the parser no sooner than all the
// bytes before it and its own would take at 10 bits a byte, the bytes
// arrive whole and in order, and the answer comes after that. Only lower
// bounds are checked: a loaded machine delivers later, never sooner.
TEST_F(GaugeSimTest, PacedReceiveHandsOnBytesAsTheyCrossTheLine)
{
    constexpr int kBaud = 9600;
    sim.SetReceiveBaud(kBaud);
    sim.SetAwake(true);
    QByteArray fromHost;
    QObject::connect(&sim, &gaugesim::GaugeSim::BytesFromHost, &sim,
                     [&](const QByteArray& b) { fromHost += b; });
    qint64 snSeenNs = -1;
    QElapsedTimer clock;
    QObject::connect(&sim, &gaugesim::GaugeSim::CommandReceived, &sim, [&](const QByteArray& line) {
        if (line == "SN")
            snSeenNs = clock.nsecsElapsed();
    });
    // 477 bytes of a line nobody knows, then "SN": 480 bytes, 0.5 s.
    const QByteArray out = QByteArray(476, 'Z') + "\nSN\n";
    port.Read();
    clock.start();
    port.Write(out);
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().endsWith("1234\r\nOK\r\n"); }, kLimitMs))
        << port.Peek().toStdString();
    const qint64 answeredNs = clock.nsecsElapsed();
    const qint64 lineNs = qint64(out.size()) * 10 * 1000000000LL / kBaud;
    EXPECT_GE(snSeenNs, lineNs);
    EXPECT_GE(answeredNs, lineNs);
    EXPECT_EQ(fromHost, out);
    EXPECT_EQ(sim.ReceivedBytes(), out);
    EXPECT_EQ(sim.ReceivePending(), 0);
    // Off again: bytes go straight on.
    sim.SetReceiveBaud(0);
    EXPECT_EQ(Exchange("SN\n", "OK\r\n"), QByteArray("SN\n1234\r\nOK\r\n"));
}

// A paced gauge's long write crosses the line as a line carries it: in
// pieces of about 10 ms of line each, in order, never held back whole
// until its last byte has crossed. An ESC in the middle drops the rest, and
// what was dropped takes no line time: the next answer comes at once
// (the rest of this write would take over a minute).
TEST_F(GaugeSimTest, PacedWriteCrossesPieceByPieceAndAnEscFreesTheLine)
{
    constexpr int kBaud = 9600;
    sim.SetOutputPace(kBaud);
    sim.SetAwake(true);
    QByteArray text;
    for (int i = 0; text.size() < 64 * 1024; ++i)
        text += "LINE " + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(sim.RegisterCommand("BIG", [&](gaugesim::GaugeSim& s, const gaugesim::Command&) {
        s.Write(text);
        s.Write("OK\r\n");
    }, false));
    port.Read();
    sim.ClearTranscript();
    port.Write("BIG\n");
    // The first lines arrive while the write is still on its way.
    ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().contains("LINE 20\r\n"); }, kLimitMs))
        << "nothing of the write arrived: " << port.Peek().left(40).toStdString();
    EXPECT_TRUE(sim.OutputPending());
    // Every piece the gauge put on the line is at most 10 ms of it.
    QByteArray sent;
    for (const auto& e : sim.Transcript()) {
        if (e.fromHost)
            continue;
        EXPECT_LE(e.bytes.size(), kBaud / 1000);
        sent += e.bytes;
    }
    EXPECT_TRUE(("BIG\n" + text).startsWith(sent));
    port.Write("\x1b");
    ASSERT_TRUE(platform::WaitUntil([&] { return !sim.OutputPending(); }, kLimitMs));
    // What arrived is the write's start, in order.
    const QByteArray before = port.Read();
    EXPECT_TRUE(("BIG\n" + text).startsWith(before)) << before.right(40).toStdString();
    EXPECT_LT(before.size(), text.size());
    // The next command is answered at once.
    ASSERT_TRUE(platform::WaitUntil([&] {
        port.Read();
        port.Write("SN\n");
        return platform::WaitUntil([&] { return port.Peek().endsWith("1234\r\nOK\r\n"); }, 2000);
    }, kLimitMs)) << port.Peek().right(60).toStdString();
    EXPECT_FALSE(port.Peek().contains("LINE"));
}

// The paced line's arithmetic: chunks sent back to back are due when all
// the bytes of their stretch have crossed, reckoned from the stretch's
// start (nothing rounded chunk by chunk); a chunk sent after the line went
// idle starts a new stretch.
TEST(PacedLine, KeepsTheExactLineTimeOfEveryStretch)
{
    constexpr int64_t kSecond = 1000000000LL;
    struct Case {
        const char* what;
        int baud;
        int64_t chunk;
        int count;
    };
    const Case cases[] = {
        {"XMODEM-1K blocks at 115200", 115200, 1029, 50},
        {"XMODEM blocks at 9600", 9600, 133, 40},
        {"4 KiB text chunks at 999268", 999268, 4096, 100},
        {"single bytes at 19200", 19200, 1, 1000},
    };
    for (const Case& c : cases) {
        gaugesim::PacedLine line(c.baud);
        const int64_t start = 5 * kSecond;
        int64_t due = 0;
        for (int k = 1; k <= c.count; ++k) {
            due = line.Send(start, c.chunk);  // all queued at once: one stretch
            const int64_t exact = (k * c.chunk * 10 * kSecond + c.baud - 1) / c.baud;
            ASSERT_EQ(due - start, exact) << c.what << ", chunk " << k;
        }
        EXPECT_EQ(line.FreeNs(), due) << c.what;
        // Idle for a second: the next chunk takes its own time from then.
        const int64_t later = due + kSecond;
        EXPECT_EQ(line.Send(later, c.chunk) - later, (c.chunk * 10 * kSecond + c.baud - 1) / c.baud) << c.what;
        // Sent while the line is still busy: it queues behind the stretch.
        const int64_t busyAt = line.FreeNs() - 1;
        EXPECT_EQ(line.Send(busyAt, c.chunk), later + (2 * c.chunk * 10 * kSecond + c.baud - 1) / c.baud) << c.what;
        line.Reset();
        EXPECT_EQ(line.FreeNs(), 0) << c.what;
    }
    // 1029 bytes at 115200 baud: 89.32 ms, not 89.
    gaugesim::PacedLine line(115200);
    EXPECT_EQ(line.Send(0, 1029), 89322917);
    // No rate: nothing is held back.
    gaugesim::PacedLine off;
    EXPECT_EQ(off.Send(123, 4096), 123);
}

// SIGTERM and SIGINT end the program cleanly at any moment, also while a
// transfer runs (the device and its input filter go before the gauge).
TEST(GaugeSimProgram, EndsCleanlyOnASignalMidTransfer)
{
    const QString exe = testsupport::BinaryFile("gaugesim");
    if (!QFileInfo::exists(exe))
        GTEST_SKIP() << "gaugesim program not built";
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        QProcess proc;
        const QString path = StartSimProgram(proc, exe, {"--quiet", "--awake"});
        ASSERT_FALSE(path.isEmpty()) << "the gaugesim program did not start or name its port";
        platform::SerialPort port;
        ASSERT_TRUE(port.Open(path)) << port.LastErrorText().toStdString();
        port.SetBaud(9600);
        port.Write("FX\n");
        ASSERT_TRUE(platform::WaitUntil([&] { return port.Peek().contains("FX\n"); }, kLimitMs));
        port.Read();
        port.Write("C");  // the receiver's start: the first block comes
        ASSERT_TRUE(platform::WaitUntil([&] { return port.InBuffUsed() >= 64; }, kLimitMs));
        ::kill(proc.processId(), sig);
        ASSERT_TRUE(proc.waitForFinished(kLimitMs));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0);
        const QByteArray err = proc.readAllStandardError();
        EXPECT_FALSE(err.contains("free")) << err.toStdString();
        EXPECT_FALSE(err.contains("ERROR")) << err.toStdString();
        port.Close();
    }
}
