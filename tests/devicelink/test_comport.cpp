// The command protocol end to end: the port component over a real
// pseudo-terminal against the simulated gauge.
#include "test_comport_fixture.h"

#include "platform/SerialPort.h"

#include <QSignalSpy>
#include <QTimer>

using gaugesim::FaultKind;
using gaugesim::Terminator;

TEST_F(ComPortTest, NrExampleOnTheWire)
{
    sim.SetAnswer("NR", "00123");
    Wake();
    ASSERT_TRUE(port->SendQUELD("NR"));
    EXPECT_EQ(port->GetVKTinS(), QByteArray("00123"));
    // Unlock first, then the three bytes N, R, LF.
    EXPECT_EQ(sim.CommandLines(), (QList<QByteArray>{"SN", "PW1234", "NR"}));
    EXPECT_TRUE(sim.ReceivedBytes().endsWith("PW1234\nNR\n"));
    // The gauge's side: echo, payload line, terminator.
    EXPECT_TRUE(sim.SentBytes().endsWith("NR\n00123\r\nOK\r\n"));
    EXPECT_FALSE(port->GetTimedOut());
    EXPECT_TRUE(port->GetVKTRealRead());
}

TEST_F(ComPortTest, ErrorIsSentExactlyOnceMore)
{
    struct Case {
        int errors;
        bool success;
        QByteArray reply;
    } cases[] = {
        {1, true, "42"},
        {2, false, "ERROR"},
        {5, false, "ERROR"},
    };
    sim.SetAnswer("NR", "42");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        Wake();
        sim.ClearFaults();
        sim.AddFault("NR", FaultKind::Error, c.errors);
        EXPECT_EQ(port->SendQUELD("NR"), c.success);
        EXPECT_EQ(port->GetVKTinS(), c.reply);
        EXPECT_EQ(sim.CountCommands("NR"), 2);
        // The repetition is not unlocked again and no escape follows.
        EXPECT_EQ(sim.CountCommands("SN"), 1);
        EXPECT_EQ(sim.CountReceived(0x1B), 0);
    }
}

TEST_F(ComPortTest, MarginalAndNominalEndTheWaitWithoutSuccess)
{
    const struct {
        Terminator t;
        QByteArray text;
    } cases[] = {
        {Terminator::Marginal, "MARGINAL"},
        {Terminator::MarginalBlank, "MARGINAL"},
        {Terminator::Nominal, "NOMINAL"},
        {Terminator::NominalBlank, "NOMINAL"},
    };
    sim.SetAnswer("CK", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.constData());
        Wake();
        sim.ClearFaults();
        sim.AddFault("CK", FaultKind::Terminator, 1, c.t);
        EXPECT_FALSE(port->SendQUELD("CK"));
        EXPECT_EQ(port->GetVKTinS(), c.text);
        // Not repeated, not a time-out: no escape, no new search.
        EXPECT_EQ(sim.CountCommands("CK"), 1);
        EXPECT_FALSE(port->GetTimedOut());
        EXPECT_EQ(sim.CountReceived(0x1B), 0);
    }
}

TEST_F(ComPortTest, TimeOutSendsEscapeThenSearches)
{
    port->Port().SetLogEnabled(true);
    sim.SetAnswer("NR", "1");
    Wake();
    sim.AddFault("NR", FaultKind::Silence, 1);
    EXPECT_FALSE(port->SendQUELD("NR", kShortTicks));
    const QByteArray sent = sim.ReceivedBytes();
    const qsizetype esc = IndexAfter(sent, "NR\n", 0x1B);
    ASSERT_GE(esc, 0);
    EXPECT_GE(sent.indexOf(char(0x06), esc), esc) << "no search after the escape";
    EXPECT_EQ(sim.CountCommands("NR"), 1);  // a time-out is not repeated
    EXPECT_TRUE(port->GetQUELDFound());
    bool logged = false;
    for (const QString& e : port->Port().LogEntries())
        logged |= e.contains(QStringLiteral("FVKTinS is ()  FVKToutS is (NR\n)"));
    EXPECT_TRUE(logged) << port->Port().LogEntries().join('\n').toStdString();
}

TEST_F(ComPortTest, OkWithoutEchoSucceedsOnlyAfterTheTimeOut)
{
    sim.SetAnswer("NR", "77");
    Wake();
    sim.AddFault("NR", FaultKind::NoEcho, 1);
    EXPECT_TRUE(port->SendQUELD("NR", kShortTicks));
    EXPECT_EQ(port->GetVKTinS(), QByteArray("77"));
    EXPECT_GE(IndexAfter(sim.ReceivedBytes(), "NR\n", 0x1B), 0);
}

TEST_F(ComPortTest, PayloadLinesThatLookLikeTerminatorsDoNotEndTheReply)
{
    // Slow replies put every line in a read of its own, so a reply that
    // ended early would lose the lines after it.
    sim.SetReplyDelay(15);
    const struct {
        QList<QByteArray> lines;
        QByteArray reply;
    } cases[] = {
        {{"TANK OK", "LEVEL 3"}, "TANK OK\r\nLEVEL 3"},
        {{"NO ERROR", "LEVEL 4"}, "NO ERROR\r\nLEVEL 4"},
        {{"SEMINOMINAL ", "X"}, "SEMINOMINAL \r\nX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.constData());
        sim.SetAnswerLines("LS", c.lines);
        Wake();
        EXPECT_TRUE(port->SendQUELD("LS"));
        EXPECT_EQ(port->GetVKTinS(), c.reply);
        EXPECT_EQ(sim.CountCommands("LS"), 1);
    }
}

TEST_F(ComPortTest, WakeAnswers)
{
    const struct {
        QByteArray answer;
        int index;
        int wakeBytesPerTry;
    } cases[] = {
        {"-", 1, 1}, {"_", 2, 1}, {"}", 3, 1}, {"|", 4, 1}, {"{", 5, 1},
        {"-{", 5, 1},      // the highest index present
        {"#*+", 0, 2},     // bytes without an answer: no answer, tried again
    };
    // Bytes that are no answer do not end the wait: each try waits out its
    // limit, which must still be long enough for them to come on a loaded
    // machine, or the try reads as a silent gauge.
    constexpr int kNoiseTicks = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.constData());
        sim.SetWakeNoise(c.answer);
        port->SetCommandSpeed(c.index == 0 ? kNoiseTicks : kAnsweredTicks);
        EXPECT_EQ(port->SuspendQUELD(), c.index);
        sim.ClearTranscript();
        EXPECT_EQ(port->TryBaud(9600), c.index);
        // A try that waited out its limit may return before its wake byte
        // has crossed the simulated line.
        platform::WaitUntil([&] { return sim.CountReceived(0x06) >= c.wakeBytesPerTry; }, 10000);
        EXPECT_EQ(sim.CountReceived(0x06), c.wakeBytesPerTry);
    }
    port->SetCommandSpeed(kAnsweredTicks);
}

TEST_F(ComPortTest, SilentGaugeGetsSixWakeBytes)
{
    port->SetCommandSpeed(kShortTicks);
    sim.SetSilent(true);
    EXPECT_FALSE(port->FindQUELD());
    EXPECT_FALSE(port->GetQUELDFound());
    platform::WaitUntil([&] { return sim.CountReceived(0x06) >= 6; }, 10000);
    EXPECT_EQ(sim.CountReceived(0x06), 6);
    EXPECT_EQ(port->SuspendQUELD(), -1);
}

TEST_F(ComPortTest, EveryCommandIsUnlockedAfresh)
{
    sim.SetAnswer("AA", "1");
    sim.SetAnswer("BB", "2");
    Wake();
    ASSERT_TRUE(port->SendQUELD("AA"));
    ASSERT_TRUE(port->SendQUELD("BB"));
    EXPECT_EQ(sim.CommandLines(),
              (QList<QByteArray>{"SN", "PW1234", "AA", "SN", "PW1234", "BB"}));
    EXPECT_EQ(port->GetVKTSerialNumber(), QByteArray("1234"));
    EXPECT_FALSE(port->GetVKTPasswordSet());  // used up by the command
}

// Output the gauge sent just before the serial number's echo (a row of a
// live stream that is still on, a late wake answer), or right behind its
// "OK" and read with it (the stream's next row), is no part of the serial
// number: the unlock holds and the command goes out.
TEST_F(ComPortTest, StreamOutputAroundTheSerialNumberIsNotItsAnswer)
{
    sim.SetAnswer("RF", "");
    const struct {
        QByteArray stray;
        bool behind;
    } cases[] = {
        {"10:15:02    1074.61    79.10\r\n", false},
        {"-", false},
        // The line carries the "OK" and the row's first bytes in one piece.
        {"\n 10*0000 261.01\r", true},
        {"10:15:02    1074.61    79.10\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stray.constData());
        SCOPED_TRACE(c.behind ? "behind the OK" : "before the echo");
        Wake();
        bool inSerial = false;
        const auto hook = QObject::connect(&sim, &gaugesim::GaugeSim::CommandReceived, &sim, [&](const QByteArray& line) {
            inSerial = line == "SN";
            if (inSerial && !c.behind)
                sim.Write(c.stray);  // goes out ahead of the echo
        });
        const int filter = sim.AddOutputFilter([&](QByteArray& out) {
            if (c.behind && inSerial && out == "OK\r\n") {
                out += c.stray;
                inSerial = false;
            }
        });
        EXPECT_TRUE(port->SendQUELD("RF"));
        QObject::disconnect(hook);
        sim.RemoveOutputFilter(filter);
        EXPECT_EQ(sim.CommandLines(), (QList<QByteArray>{"SN", "PW1234", "RF"}));
        EXPECT_EQ(port->GetVKTSerialNumber(), QByteArray("1234"));
    }
}

// A Cancel taken in any turn of the events while a command or the search
// is on its way stops it there: nothing more goes out after it. The Cancel
// is set from a posted event that re-posts itself, once for each turn, so
// the sweep comes to rest in each place the exchange lets events through.
TEST_F(ComPortTest, ACancelInAnyTurnOfTheEventsSendsNothingAfterIt)
{
    sim.SetAnswer("RF", "");
    platform::SerialPort& line = port->Port();
    line.SetTraceSize(1 << 20);
    line.SetTraceEnabled(true);
    const struct {
        const char* road;
        std::function<bool()> run;
    } roads[] = {
        {"a command", [&] { return port->SendQUELD("RF"); }},
        {"the search", [&] { return port->FindQUELD(); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        int cancels = 0;
        for (int turn = 1;; ++turn) {
            SCOPED_TRACE(turn);
            Wake();
            qsizetype sentAtCancel = -1;
            int turns = 0;
            bool over = false;
            std::function<void()> step;
            step = [&] {
                if (over)
                    return;
                if (++turns < turn) {
                    QMetaObject::invokeMethod(&sim, step, Qt::QueuedConnection);
                    return;
                }
                sentAtCancel = line.TracedBytes(true).size();
                port->SetCancelled(true);
            };
            QMetaObject::invokeMethod(&sim, step, Qt::QueuedConnection);
            const bool ok = road.run();
            over = true;
            QCoreApplication::sendPostedEvents();
            port->SetCancelled(false);
            if (sentAtCancel < 0) {
                EXPECT_TRUE(ok);
                break;  // the exchange ended before this turn
            }
            // A Cancel after the reply was in may still see the exchange
            // succeed; what counts is that nothing went out after it.
            ++cancels;
            EXPECT_EQ(line.TracedBytes(true).mid(sentAtCancel), QByteArray());
        }
        EXPECT_GT(cancels, 3);
    }
}

TEST_F(ComPortTest, SerialNumbersAndFailedUnlock)
{
    const struct {
        QByteArray serial;
        bool valid;
    } cases[] = {
        {"1234", true}, {"98765", true}, {"0042A", true},
        {"123", false}, {"123456", false}, {"12A4", false},
    };
    sim.SetAnswer("AA", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial.constData());
        EXPECT_EQ(TVKTComPort::CheckSN(c.serial), c.valid);
        sim.SetSerialNumber(c.serial);
        Wake();
        EXPECT_EQ(port->SendQUELD("AA"), c.valid);
        if (c.valid) {
            EXPECT_EQ(sim.CommandLines(), (QList<QByteArray>{"SN", "PW" + c.serial, "AA"}));
        } else {
            // "PW" alone fails; the unlock is tried once more; the command
            // never goes out.
            EXPECT_EQ(sim.CommandLines(), (QList<QByteArray>{"SN", "PW", "SN", "PW"}));
            EXPECT_TRUE(port->GetVKTSerialNumber().isEmpty());
        }
    }
}

TEST_F(ComPortTest, VerificationOffKeepsTheUnlock)
{
    sim.SetAnswer("AA", "1");
    Wake();
    ASSERT_TRUE(port->DisableVerify());
    EXPECT_TRUE(sim.VerifyOff());
    ASSERT_TRUE(port->SendRawQUELD("AA"));  // no unlock needed now
    EXPECT_TRUE(port->GetVKTVerifyDisabled());
    ASSERT_TRUE(port->EnableVerify());
    EXPECT_FALSE(sim.VerifyOff());
    EXPECT_EQ(sim.CommandLines(), (QList<QByteArray>{"SN", "VF1234", "AA", "VN"}));
}

TEST_F(ComPortTest, BaudChangeReachesThePseudoTerminal)
{
    const struct {
        char digit;
        int rate;
    } cases[] = {{'5', 19200}, {'6', 28800}, {'9', 115200}, {'4', 9600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Wake();
        ASSERT_TRUE(port->VKTsetQUELDbaud(c.digit));
        EXPECT_EQ(port->GetBaud(), c.rate);
        EXPECT_EQ(port->Port().DeviceBaud(), c.rate);
        EXPECT_EQ(sim.HostBaud(), c.rate);
        EXPECT_EQ(sim.Baud(), c.rate);
        EXPECT_TRUE(sim.CommandLines().contains(QByteArray("SB") + c.digit));
        EXPECT_EQ(sim.CommandLines().last(), QByteArray("PW1234"));  // unlocked again
    }
}

TEST_F(ComPortTest, BaudChangeRefusedOrInvalid)
{
    Wake();
    EXPECT_FALSE(port->VKTsetQUELDbaud('3'));
    EXPECT_TRUE(sim.ReceivedBytes().isEmpty()) << "nothing may be sent for an unknown digit";

    sim.AddFault("SB", FaultKind::Error, 1);
    EXPECT_TRUE(port->VKTsetQUELDbaud('7'));  // the unlock at the old rate decides
    EXPECT_EQ(port->GetBaud(), 9600);
    EXPECT_EQ(sim.HostBaud(), 9600);
    EXPECT_EQ(sim.CountCommands("SB7"), 1);
}

TEST_F(ComPortTest, RateMismatchGarblesTheLink)
{
    port->SetCommandSpeed(kShortTicks);
    sim.SetBaud(19200);
    EXPECT_FALSE(port->FindQUELD());
    EXPECT_FALSE(sim.Awake());
    port->SetCommandSpeed(kAnsweredTicks);
    port->SetBaud(19200);
    EXPECT_TRUE(port->FindQUELD());
}

TEST_F(ComPortTest, Sleep)
{
    const struct {
        const char* name;
        bool notice;
        int gapMs;
        bool acknowledged;
        bool result;
    } cases[] = {
        {"acknowledged with notice", true, 20, true, true},
        {"notice in the same read as the OK", true, -1, true, true},
        {"no notice", false, 20, true, false},
        {"not acknowledged", true, 20, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearFaults();
        sim.SetPowerDownNotice(c.notice, c.gapMs);
        if (!c.acknowledged)
            sim.AddFault("PD", FaultKind::Silence, 1);
        const int sleeps = sim.SleepCount();
        EXPECT_EQ(port->QUELDSleep(), c.result);
        EXPECT_EQ(sim.CountCommands("PD"), 1);
        if (c.result) {
            EXPECT_EQ(port->GetWaitState(), vktWaitPoweredDown);
            EXPECT_TRUE(platform::WaitUntil([&] { return sim.SleepCount() > sleeps; }, 20000));
        }
        sim.ClearTranscript();
    }
}

TEST_F(ComPortTest, ClosedPortFailsEverything)
{
    port->SetOpen(false);
    port->SetVKTinS("x");
    port->SetVKToutS("y");
    EXPECT_FALSE(port->FlushBuf(true));
    EXPECT_TRUE(port->GetVKTinS().isEmpty());
    EXPECT_TRUE(port->GetVKToutS().isEmpty());
    EXPECT_FALSE(port->SendQUELD("NR"));
    EXPECT_EQ(port->SendByte(0x06), -1);
    EXPECT_FALSE(port->FindQUELD());
    EXPECT_FALSE(port->SendESC());
    EXPECT_TRUE(sim.ReceivedBytes().isEmpty());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ComPortTest, RawExchangeCountsBytes)
{
    // A raw exchange sends any bytes unchanged and waits for a count.
    sim.AddInputFilter([this](QByteArray& bytes) {
        if (!bytes.startsWith('\xCC'))
            return false;
        sim.Write(QByteArray("\x01\x00\x02", 3));
        return true;
    });
    port->SetVKToutS(QByteArray("\xCC\x00\x10", 3));
    EXPECT_EQ(port->OutRawStr(3), 3);
    EXPECT_EQ(port->GetVKTinS(), QByteArray("\x01\x00\x02", 3));
    EXPECT_TRUE(sim.ReceivedBytes().contains(QByteArray("\xCC\x00\x10", 3)));
    port->SetVKToutS(QByteArray("\xCC\x01", 2));
    EXPECT_EQ(port->OutRawStr(0), 0);
    EXPECT_TRUE(port->GetVKTinS().isEmpty());
}

TEST_F(ComPortTest, CommandSpeedLimits)
{
    const struct {
        int set;
        int expect;
    } cases[] = {{54, 54}, {5, 54}, {9, 9}, {720, 720}, {721, 720}, {0, 720}};
    for (const auto& c : cases) {
        port->SetCommandSpeed(c.set);
        EXPECT_EQ(port->GetCommandSpeed(), c.expect) << c.set;
    }
}

TEST_F(ComPortTest, UnplugMidCommandClosesThePortAndTellsOnce)
{
    sim.SetAnswer("NR", "1");
    Wake();
    QSignalSpy lost(port.get(), &TVKTComPort::PortLost);
    QSignalSpy closed(port.get(), &TVKTComPort::PortClosed);
    sim.AddFault("NR", FaultKind::Silence, 1);
    QObject::connect(&sim, &gaugesim::GaugeSim::CommandReceived, &sim, [this](const QByteArray& line) {
        if (line == "NR")
            QTimer::singleShot(0, &sim, [this] { sim.Unplug(); });
    });
    EXPECT_FALSE(port->SendQUELD("NR"));
    EXPECT_FALSE(port->GetOpen());
    // Let any late error notifications arrive: still one message.
    platform::PauseMs(100);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    ASSERT_EQ(prompts.messages.size(), 1) << prompts.messages.join('\n').toStdString();
    EXPECT_TRUE(prompts.messages.first().contains(QStringLiteral("COM7")));
    EXPECT_FALSE(port->GetPortOpenFlag());
}
