// The port-level search: wake bytes, tries and the search after a
// time-out.
#include "test_comport_fixture.h"

#include "platform/SerialPort.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTimer>

// What each wake byte's wait collected, in order, from the port's
// dispatch log (one entry per wake byte: the bytes that came within it).
static QList<QByteArray> WakeWaits(platform::SerialPort& p)
{
    QList<QByteArray> out;
    for (const QString& e : p.LogEntries()) {
        const qsizetype space = e.indexOf(u' ', e.indexOf(QRegularExpression(QStringLiteral("\\S"))));
        out << (space < 0 ? QByteArray() : e.mid(space + 1).toLatin1());
    }
    return out;
}

// A gauge that sleeps through some wake bytes is found at the first one
// it answers, within six; one that answers none gets six and is not
// found. Judged by what the gauge received and answered and what each of
// the host's waits took in, never by how fast the machine is: the bytes
// the gauge sleeps through wait the shortest the setting allows (nothing
// can come for them), and once the host has had its last unanswered wait
// the waits are long, so an answer is taken however slowly it comes.
// A gauge whose first answers come after the short wait is asked again,
// and found at the first answer that came within one.
TEST_F(ComPortTest, SearchTriesUpToSixWakeBytes)
{
    const struct {
        int ignored;  // wake bytes the gauge sleeps through
        int late;     // then answers that come after a short wait
        bool found;
    } cases[] = {
        {0, 0, true}, {1, 0, true}, {2, 0, true}, {5, 0, true}, {6, 0, false}, {0, 1, true}, {2, 2, true},
    };
    port->Port().SetLogEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ignored << " ignored, " << c.late << " late");
        sim.SetAwake(false);
        sim.ClearTranscript();
        sim.IgnoreWakeBytes(c.ignored);
        port->Port().ClearLog();
        const int shortWaits = c.ignored + c.late;
        // Late answers: well after the short wait the host gives them.
        sim.SetReplyDelay(c.late > 0 ? 1000 : 0);
        port->SetCommandSpeed(shortWaits > 0 ? kShortTicks : kAnsweredTicks);
        // Runs on every pass of the event loop, so between one wake
        // byte's wait and the next one's start (the search empties the
        // port, processing events, in between).
        QTimer hand;
        hand.setInterval(0);
        QObject::connect(&hand, &QTimer::timeout, [&] {
            const qsizetype waits = port->Port().LogEntries().size();
            if (waits >= shortWaits)
                port->SetCommandSpeed(kAnsweredTicks);
            int answers = 0;
            for (const auto& e : sim.Transcript())
                answers += e.fromHost ? 0 : 1;
            if (answers >= c.late)
                sim.SetReplyDelay(0);
        });
        hand.start();
        const bool found = port->FindQUELD();
        hand.stop();
        const QList<QByteArray> waits = WakeWaits(port->Port());
        // Every byte sent has reached the gauge, every answer of the gauge
        // has gone out.
        ASSERT_TRUE(testsupport::WaitFor([&] {
            return sim.CountReceived(0x06) >= waits.size() && !sim.OutputPending();
        })) << sim.TranscriptText().toStdString();
        const int sent = sim.CountReceived(0x06);
        EXPECT_EQ(sent, waits.size()) << "one wait per wake byte";
        EXPECT_LE(sent, 6);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(port->GetQUELDFound(), found);
        // The first wait that took in an answer is the last: the search
        // stops at the answer, and only there.
        qsizetype answered = -1;
        for (qsizetype i = 0; i < waits.size() && answered < 0; ++i)
            if (QByteArray(gaugesim::kWakeChars).contains(waits[i].isEmpty() ? '\0' : waits[i].at(0)))
                answered = i;
        EXPECT_EQ(answered >= 0, found);
        if (found) {
            EXPECT_EQ(answered, waits.size() - 1) << "wake bytes went out after the answer had been taken";
            // Not before the gauge woke, and at the latest at the first
            // answer that had a long wait.
            EXPECT_GE(answered, c.ignored);
            EXPECT_LE(answered, shortWaits);
            if (c.late == 0) {
                EXPECT_EQ(sent, c.ignored + 1);
            }
        } else {
            EXPECT_EQ(sent, 6);
        }
        // The gauge answered every byte after those it slept through.
        int answers = 0;
        for (const auto& e : sim.Transcript())
            answers += e.fromHost ? 0 : static_cast<int>(e.bytes.count('-'));
        EXPECT_EQ(answers, std::max(0, sent - c.ignored)) << sim.TranscriptText().toStdString();
        EXPECT_EQ(sim.Awake(), sent > c.ignored);
        sim.IgnoreWakeBytes(0);
        sim.SetReplyDelay(0);
    }
    port->Port().SetLogEnabled(false);
}

TEST_F(ComPortTest, TryBaudSetsTheRateFirst)
{
    sim.SetBaud(19200);
    EXPECT_GT(port->TryBaud(19200), 0);
    EXPECT_EQ(port->GetBaud(), 19200);
    EXPECT_EQ(sim.HostBaud(), 19200);
    EXPECT_EQ(sim.CountReceived(0x06), 1);
}

TEST_F(ComPortTest, ReleaseByteIsAnsweredLikeTheWakeByte)
{
    sim.SetReleaseAnswer('|');
    EXPECT_EQ(port->UnsuspendQUELD(), 4);
    EXPECT_EQ(sim.CountReceived(0x0E), 1);
}

TEST_F(ComPortTest, EscapeSearchKeepsTheExchangeTexts)
{
    Wake();
    port->SetVKTinS("reply");
    port->SetVKToutS("CMD\n");
    EXPECT_TRUE(port->SendESC());
    EXPECT_EQ(port->GetVKTinS(), QByteArray("reply"));
    EXPECT_EQ(port->GetVKToutS(), QByteArray("CMD\n"));
    const QByteArray sent = sim.ReceivedBytes();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.at(0), char(0x1B));
    EXPECT_EQ(sent.count(char(0x06)), 1);
}
