// The live channel set-up query, the live readings window and the live
// graph started against the simulated gauge (one gauge, or two behind the
// radio base).
#include "devicelink/test_mainroad_rig.h"

#include "app/LiveActions.h"
#include "app/Realgraf.h"
#include "app/Realread.h"
#include "devicelink/LiveData.h"
#include "devicelink/RealTime.h"
#include "plotting/Vktgraph.h"
#include "tools/gaugesim/GaugeProgram.h"
#include "tools/gaugesim/RadioBase.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QApplication>
#include <QLabel>
#include <QStatusTipEvent>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <memory>
#include <string>

using namespace liveactions;

namespace {

// The main window's host as the program has it: rows and points reach the
// live windows.
struct Host : TLiveGraphMainHost {
    QStringList captions;
    int endOps = 0;
    void SetActivityText(const QString& t) override { captions << t; }
    void EndOperation() override { ++endOps; }
};

struct LiveRig : roadrig::Rig {
    gaugesim::GaugeProgram* prog = nullptr;
    Host host;
    LiveRig()
    {
        prog = gaugesim::InstallGaugeProgram(sim);
        host::SetMainWindow(&host);
        dev->Model().recording = true;
        dev->Model().channelMask = 0x03;
        dev->SetLiveIntervalMs(30);
        SharedLiveLayout() = LiveLayout();
    }
    ~LiveRig() { host::SetMainWindow(nullptr); }
    int Query(LiveLayout& l, bool two = false)
    {
        PortLease lease(*m);
        EXPECT_TRUE(lease.Held());
        return QueryQUELDInfo(*m, two, l);
    }
    QStringList Sent() const
    {
        QStringList out;
        for (const QString& c : Commands())
            if (c != "VR" && !c.startsWith("UI2") && c != "ME" && c != "QS" && c != "SS")
                out << c;
        return out;
    }
    // Starts the live graph or the live readings; a readings window that
    // opens is noted and closed at once.
    bool windowRan = false;
    LiveStart StartNoted(bool graph)
    {
        LiveHooks h;
        h.runReadingsWindow = [this](TFormRealReading& w) {
            windowRan = true;
            w.close();
        };
        return graph ? ButtonGraphicsClick(*m, h) : ButtonReadingsClick(*m, h);
    }
};

// A start that ended before its stream: the gauge does not stream, no live
// window opened or stands, and the lease and the job are free.
void ExpectNothingStarted(LiveRig& r)
{
    EXPECT_FALSE(r.dev->Streaming());
    EXPECT_FALSE(r.windowRan);
    EXPECT_EQ(FormRealReading, nullptr);
    EXPECT_EQ(RealGraphForm, nullptr);
    EXPECT_FALSE(r.m->GetRealTimeGraphActive());
    EXPECT_EQ(r.m->LeaseObjects(), 0);
    EXPECT_FALSE(r.m->DeviceJob.Busy());
}

TEST(LiveChannelQuery, ChannelsLabelsUnitsAndScale)
{
    LiveRig r;
    r.dev->Model().cal[1][4] = 1;   // channel 1: temperature
    r.dev->Model().cal[1][3] = 15;  // span below 20
    LiveLayout l;
    EXPECT_GE(r.Query(l), 0);
    EXPECT_EQ(l.ActiveChannels, "01");
    EXPECT_EQ(l.LiveValueCount, 2);
    EXPECT_EQ(l.LiveLabels[0], "WHP");
    EXPECT_EQ(l.LiveUnits[0], "PSIA");
    EXPECT_EQ(l.LiveLabels[1], "CHNL 1");
    EXPECT_EQ(l.LiveUnits[1], "DEG F");
    EXPECT_EQ(l.ScaleFactors[0], 1000.0f);
    EXPECT_TRUE(l.Problems.isEmpty()) << l.Problems.join(' ').toStdString();
    r.dev->Model().cal[1][3] = 20;
    EXPECT_GE(r.Query(l), 0);
    EXPECT_EQ(l.ScaleFactors[0], 1.0f);
}

TEST(LiveChannelQuery, TurbineUnitsAndMultiplier)
{
    struct Row {
        int code;
        float factor;
        const char* unit;
        double multiplier;  // 0: not checked
    } rows[] = {
        {0x09, 2950, "Gals/Min", 60.0 / 2950},
        {0x13, 2950, "Bbls/?", 0},
        {0x02, 55, "Pulse/Hr", 3600.0 / 55},
        {0x0A, 0, "Gals/Hr", 0},  // no factor: no division by zero
    };
    for (const Row& row : rows) {
        LiveRig r;
        r.dev->Model().channelMask = 0x11;
        r.dev->Model().cal[0][4] = static_cast<float>(row.code);
        r.dev->Model().cal[0][5] = row.factor;
        LiveLayout l;
        EXPECT_GE(r.Query(l), 0);
        ASSERT_EQ(l.LiveValueCount, 2);
        EXPECT_EQ(l.LiveLabels[1], "TURBINE");
        EXPECT_EQ(l.LiveUnits[1], row.unit);
        EXPECT_TRUE(std::isfinite(l.TurbineMultiplier));
        if (row.multiplier != 0) {
            EXPECT_NEAR(l.TurbineMultiplier, row.multiplier, 1e-5 * row.multiplier);
        }
        EXPECT_EQ(l.Problems.isEmpty(), row.factor != 0);
    }
}

// A kind, span or factor that is no number ends the query at that reply:
// nothing is guessed for it (no scale factor, no unit), nothing is asked
// after it, and the command and its reply are named.
TEST(LiveChannelQuery, RepliesThatAreNoNumberEndTheQuery)
{
    struct Case {
        const char* command;
        uint8_t mask;
        float kind1;  // channel 1's kind (3: the turbine on channel 1)
    } cases[] = {
        {"OC1I", 0x03, 1}, {"OC1S", 0x03, 1}, {"OC1P", 0x03, 3}, {"OC0P", 0x03, 3},
        {"OC2I", 0x05, 1}, {"OC2S", 0x05, 1}, {"OC3S", 0x09, 1}, {"OC0I", 0x11, 1},
    };
    for (const Case& c : cases) {
        for (const char* bad : {"N/A", "ERROR", "", "abc", "1,5", "0x3"}) {
            SCOPED_TRACE(std::string(c.command) + " \"" + bad + "\"");
            LiveRig r;
            r.dev->Model().channelMask = c.mask;
            r.dev->Model().cal[1][4] = c.kind1;
            r.sim.SetAnswer(c.command, bad);
            LiveLayout l;
            l.ScaleFactors[0] = l.ScaleFactors[1] = l.ScaleFactors[2] = 7.0f;  // what an earlier query left
            r.sim.ClearTranscript();
            EXPECT_EQ(r.Query(l), kUnreadReply);
            EXPECT_EQ(l.Unreadable.first, c.command);
            EXPECT_EQ(l.Unreadable.second, bad);
            const QStringList sent = r.Sent();
            // Nothing after the reply but the sleep at the road's end.
            EXPECT_EQ(sent.value(sent.size() - 2), c.command) << sent.join(' ').toStdString();
            EXPECT_EQ(sent.value(sent.size() - 1), "PD") << sent.join(' ').toStdString();
            if (c.command[3] == 'S') {
                EXPECT_EQ(l.ScaleFactors[c.command[2] - '1'], 7.0f) << "no scale is guessed";
            }
            const QString text = UnreadableReplyText(l, "Not started.");
            EXPECT_TRUE(text.contains(QString("reply to %1 is \"%2\"").arg(c.command, bad))) << text.toStdString();
            EXPECT_EQ(r.host.endOps, 1);
        }
    }
    {
        // No answer at all (a command and its resend unanswered): said as such.
        LiveRig r;
        r.sim.AddFault("OC1S", gaugesim::FaultKind::Silence, 2);
        LiveLayout l;
        EXPECT_EQ(r.Query(l), kUnreadReply);
        EXPECT_EQ(l.Unreadable.first, "OC1S");
        EXPECT_TRUE(l.Unanswered);
        EXPECT_TRUE(UnreadableReplyText(l, "").startsWith("The QUELD did not answer OC1S.")) << UnreadableReplyText(l, "").toStdString();
    }
    EXPECT_EQ(ReplyInt("12%", 0), 12);
    EXPECT_EQ(ReplyNumber("1.25", 0), 1.25);
    EXPECT_EQ(ReplyNumber("1,25", 7), 7);
}

// Gauges that write their kinds and spans as figures with a point ("3.",
// "15.", "12.5000") are read as those numbers: units, scale factors and
// the turbine's units and multiplier as from whole numbers, and no reply
// named as no number.
TEST(LiveChannelQuery, DecimalRepliesAreReadAsNumbers)
{
    struct Row {
        uint8_t mask;
        float kinds[4];  // "OC0I" (the turbine's flow code), "OC1I" .. "OC3I"
        float spans[3];  // "OC1S" .. "OC3S"
        QStringList units;
        float scales[3];
        double multiplier;  // 0: not checked
    } rows[] = {
        {0x0F, {0, 1, 0, 4}, {15, 12.5f, 20}, {"PSIA", "DEG F", "PSIG", "MVOLTS"}, {1000, 1000, 1}, 0},
        {0x0F, {0, 9, 2, 3}, {19.5f, 21, 3}, {"PSIA", "DEG F", "IN H2O", "RATE"}, {1000, 1, 1000}, 0},
        {0x13, {0x09, 3, 0, 0}, {20, 20, 20}, {"PSIA", "RATE", "Gals/Min"}, {1, 1, 1}, 60.0 / 2950},
        {0x11, {0x13, 0, 0, 0}, {20, 20, 20}, {"PSIA", "Bbls/?"}, {1, 1, 1}, 1.0 / 42 / 2950},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.units.join(' ').toStdString());
        LiveRig r;
        gaugesim::GaugeModel& g = r.dev->Model();
        g.decimalReplies = true;
        g.channelMask = row.mask;
        for (int c = 0; c < 4; ++c)
            g.cal[static_cast<std::size_t>(c)][4] = row.kinds[c];
        for (int c = 1; c < 4; ++c)
            g.cal[static_cast<std::size_t>(c)][3] = row.spans[c - 1];
        g.cal[0][5] = 2950;
        LiveLayout l;
        EXPECT_GE(r.Query(l), 0);
        EXPECT_TRUE(l.Problems.isEmpty()) << l.Problems.join(' ').toStdString();
        ASSERT_EQ(l.LiveValueCount, row.units.size());
        for (qsizetype i = 0; i < row.units.size(); ++i)
            EXPECT_EQ(l.LiveUnits[static_cast<std::size_t>(i)], row.units[i]) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(l.ScaleFactors[k], row.scales[k]) << "channel " << k + 1;
        const bool turbine = (row.mask & 0x10) || row.kinds[1] == 3;
        EXPECT_FLOAT_EQ(l.TurbineCalFactor, turbine ? 2950.0f : 0.0f);
        if (row.multiplier != 0) {
            EXPECT_NEAR(l.TurbineMultiplier, row.multiplier, 1e-5 * row.multiplier);
        }
    }
}

// The integer value of a reply: a number truncated toward zero, the
// default for text that is no number or lies outside int.
TEST(LiveChannelQuery, IntegerValueOfAReply)
{
    const struct {
        const char* reply;
        int value;
        bool ok;
    } cases[] = {
        {"15", 15, true},     {"15.", 15, true},   {"12.5000", 12, true}, {" 3. ", 3, true},
        {"-2.7", -2, true},   {"+4", 4, true},     {"20%", 20, true},     {"19.9999", 19, true},
        {"1e3", 1000, true},  {"3e12", -1, false}, {"nan", -1, false},    {"inf", -1, false},
        {"1,5", -1, false},   {"0x3", -1, false},  {"", -1, false},       {"ERROR", -1, false},
        {"15 .", -1, false},  {"1.5.", -1, false},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(ReplyInt(c.reply, -1, &ok), c.value) << c.reply;
        EXPECT_EQ(ok, c.ok) << c.reply;
    }
}

TEST(LiveChannelQuery, TwoGaugesAndTheThirdChannel)
{
    {
        LiveRig r;
        LiveLayout l;
        EXPECT_GE(r.Query(l, true), 0);
        EXPECT_EQ(l.LiveValueCount, 4);
        EXPECT_EQ(l.LiveLabels[2], l.LiveLabels[0]);
        EXPECT_EQ(l.LiveLabels[3], l.LiveLabels[1]);
        EXPECT_EQ(l.LiveSlotFlags[2], 1);
        EXPECT_EQ(l.LiveSlotFlags[3], 1);
    }
    {
        LiveRig r;
        r.dev->Model().channelMask = 0x09;
        LiveLayout l;
        EXPECT_GE(r.Query(l), 0);
        EXPECT_EQ(l.LiveLabels[1], "CHNL 3");
    }
}

TEST(LiveReadings, RowsAppearAndCloseStopsTheStream)
{
    for (int major : {8, 11}) {
        LiveRig r;
        r.dev->Model().major = major;
        LiveHooks h;
        int seen = 0;
        h.runReadingsWindow = [&](TFormRealReading& w) {
            QTimer poll;
            int polls = 0;
            QObject::connect(&poll, &QTimer::timeout, &w, [&] {
                seen = std::max(seen, static_cast<int>(w.Rows().size()));
                if (seen >= 3 || ++polls > 2000)  // 20 s at most
                    w.close();
            });
            poll.start(10);
            EXPECT_TRUE(w.RealReadingHeader->text().startsWith("  Time        PSIA"));
            w.exec();
        };
        r.sim.ClearTranscript();
        EXPECT_EQ(ButtonReadingsClick(*r.m, h), LiveStart::Started);
        EXPECT_GE(seen, 3) << major;
        const QStringList sent = r.Sent();
        EXPECT_EQ(sent.contains("RM00"), major > 8) << sent.join(' ').toStdString();
        const qsizetype rn = sent.indexOf("RN");
        ASSERT_GE(rn, 0);
        EXPECT_EQ(sent.value(rn + 1), "PD") << sent.join(' ').toStdString();
        EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"RF", "PD"})) << sent.join(' ').toStdString();
        EXPECT_TRUE(testsupport::WaitFor([&] { return FormRealReading == nullptr; }, 5000));
        EXPECT_EQ(r.m->LeaseObjects(), 0);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
        EXPECT_FALSE(r.dev->Streaming());
    }
}

// Until the first reading comes the window says that it waits for it and
// by when it is due: one interval of the gauge ("OI") after the start.
TEST(LiveReadings, TheWindowSaysItWaitsForTheFirstReadingAndWhenItIsDue)
{
    LiveRig r;
    r.dev->Model().intervalSeconds = 60;
    LiveHooks h;
    QString waiting;
    bool shownBeforeRows = false, hiddenWithRows = false;
    QDateTime before;
    h.runReadingsWindow = [&](TFormRealReading& w) {
        waiting = w.RealReadingWaiting->text();
        shownBeforeRows = w.Rows().isEmpty() && w.RealReadingWaiting->isVisibleTo(&w);
        QTimer poll;
        int polls = 0;
        QObject::connect(&poll, &QTimer::timeout, &w, [&] {
            if (!w.Rows().isEmpty() || ++polls > 2000) {
                hiddenWithRows = !w.Rows().isEmpty() && !w.RealReadingWaiting->isVisibleTo(&w);
                w.close();
            }
        });
        poll.start(10);
        w.exec();
    };
    before = QDateTime::currentDateTime();
    EXPECT_EQ(ButtonReadingsClick(*r.m, h), LiveStart::Started);
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_TRUE(shownBeforeRows) << waiting.toStdString();
    EXPECT_TRUE(hiddenWithRows);
    EXPECT_TRUE(waiting.startsWith("Waiting for the first reading, due by ")) << waiting.toStdString();
    EXPECT_TRUE(waiting.contains("every 1 min")) << waiting.toStdString();
    // The time alone, or with its date where it falls on the next day.
    QDateTime dueAt(before.date(), QTime::fromString(waiting.mid(38, 8), "HH:mm:ss"));
    if (!dueAt.isValid())
        dueAt = QDateTime::fromString(waiting.mid(38, 19), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(dueAt.isValid()) << waiting.toStdString();
    EXPECT_GE(dueAt.addSecs(1), before.addSecs(60)) << waiting.toStdString();
    EXPECT_LE(dueAt, after.addSecs(60)) << waiting.toStdString();
    EXPECT_TRUE(testsupport::WaitFor([&] { return FormRealReading == nullptr; }, 5000));

    // A gauge that does not say its interval: the reading comes at its
    // next one, no time is made up.
    EXPECT_EQ(LiveWaitingText(0, QDateTime::currentDateTime()),
              "Waiting for the first reading: it comes when the QUELD takes its next one.");
    const QDateTime t(QDate(2026, 1, 2), QTime(23, 59, 30));
    EXPECT_EQ(LiveWaitingText(45, t), "Waiting for the first reading, due by 2026-01-03 00:00:15 (the QUELD reads every 45 s).");
    EXPECT_TRUE(LiveWaitingText(7200, t.addSecs(-7200 * 6)).endsWith("(the QUELD reads every 2 h)."));
}

// The live graph says the same in its status bar until its first point,
// and keeps saying it when the pointer has passed over the graph (whose
// hint shows in the status bar while the pointer is on it).
TEST(LiveGraph, TheStatusBarSaysItWaitsForTheFirstReading)
{
    LiveRig r;
    r.dev->Model().intervalSeconds = 120;
    r.dev->SetLiveIntervalMs(60 * 60 * 1000);  // no reading comes in this test
    LiveHooks h;
    EXPECT_EQ(ButtonGraphicsClick(*r.m, h), LiveStart::Started);
    ASSERT_TRUE(RealGraphForm);
    // What the status bar says of the wait: its label, or a message.
    auto waiting = [] {
        const QLabel* l = RealGraphForm->GraphWaiting;
        return l && l->isVisible() ? l->text() : RealGraphForm->GraphStatusBar->currentMessage();
    };
    const QString message = waiting();
    EXPECT_TRUE(message.startsWith("Waiting for the first reading, due by ")) << message.toStdString();
    EXPECT_TRUE(message.contains("every 2 min")) << message.toStdString();
    // The pointer onto the graph and off it again, as Qt tells the window.
    QStatusTipEvent onto(RealGraphForm->VKTgraph->statusTip());
    QApplication::sendEvent(RealGraphForm->VKTgraph, &onto);
    QStatusTipEvent off{QString()};
    QApplication::sendEvent(RealGraphForm->VKTgraph, &off);
    EXPECT_EQ(waiting().toStdString(), message.toStdString());
    RealGraphList p;
    p.Time = QDateTime::currentDateTime();
    p.Values[0] = 1.0f;
    RealGraphForm->AppendPoint(p);
    EXPECT_TRUE(waiting().isEmpty());
    RealGraphForm->close();
    EXPECT_TRUE(testsupport::WaitFor([&] { return !r.m->GetRealTimeGraphActive(); }, 5000));
}

// Sixty readings, a reading an hour's worth at one a minute: the newest
// row always lies inside the view, at the window's own size and font, in a
// taller window and with the font twice as large (as a 200 % display
// scale gives it); the view keeps as many rows as it shows whole.
TEST(LiveReadings, TheNewestRowIsAlwaysInView)
{
    struct Case {
        const char* what;
        double fontScale;
        int height;  // 0: the window's own size
    } cases[] = {{"100 %", 1.0, 0}, {"200 %", 2.0, 0}, {"100 % tall", 1.0, 900}, {"200 % tall", 2.0, 900}};
    for (const Case& c : cases) {
        LiveRig r;
        r.m->SetVKTRealRead(true);
        auto* w = new TFormRealReading;
        FormRealReading = w;
        w->SetHeadings({"PSIA", "DEG F"});
        if (c.fontScale != 1.0) {
            QFont f = w->RealReadingMemo->font();
            f.setPointSizeF(f.pointSizeF() * c.fontScale);
            w->RealReadingMemo->setFont(f);
        }
        w->show();
        if (c.height)
            w->resize(w->width(), c.height);
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(r.host.LiveReadingsOpen());
        QPlainTextEdit* memo = w->RealReadingMemo;
        for (int i = 1; i <= 60; ++i) {
            r.m->ApdDataPacketPacket(" " + QByteArray::number(500000 + i) + " 150.25");
            QTextCursor last(memo->document()->lastBlock());
            const QRect at = memo->cursorRect(last);
            ASSERT_TRUE(w->Rows().last().contains(QString::number(5000 + i / 100.0, 'f', 2))) << c.what << " row " << i;
            EXPECT_GE(at.top(), 0) << c.what << " row " << i;
            EXPECT_LE(at.bottom(), memo->viewport()->height()) << c.what << " row " << i;
        }
        // The rows the view shows whole, all of them kept, the newest last.
        const int fits = w->RowLimit();
        EXPECT_EQ(w->Rows().size(), fits) << c.what;
        const QFontMetricsF fm(memo->font());
        EXPECT_LE(fits * fm.height(), memo->viewport()->height()) << c.what;
        if (c.height == 0 && c.fontScale == 1.0) {
            EXPECT_GE(fits, 16) << c.what;  // sixteen minutes at one a minute in the window as it opens
        }
        const QTextCursor first(memo->document()->firstBlock());
        EXPECT_GE(memo->cursorRect(first).top(), 0) << c.what << ": the oldest row kept is in view too";
        QPointer<TFormRealReading> gone = w;
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull());
        EXPECT_EQ(FormRealReading, nullptr);
    }
}

// Every column of values has a heading: the value's unit, its name where
// the gauge gives no unit, and "Channel n" over values a row brings beyond
// the channels the gauge named.
TEST(TFormRealReading, EveryValueColumnHasAHeading)
{
    {
        TFormRealReading w;
        w.SetHeadings({"PSIA"});
        w.AddRow(" 06:00:00    1234.56      79.10        ", 10);
        EXPECT_EQ(w.Headings(), (QStringList{"PSIA", "Channel 1"}));
        const QString head = w.RealReadingHeader->text();
        EXPECT_EQ(head.indexOf("PSIA"), 14);
        EXPECT_EQ(head.indexOf("Channel 1"), 14 + 13) << head.toStdString();
    }
    // Channel 1 of a kind without a unit: headed by its name.
    LiveRig r;
    r.dev->Model().cal[1][4] = 7.0f;
    LiveHooks h;
    QString header;
    h.runReadingsWindow = [&](TFormRealReading& w) {
        header = w.RealReadingHeader->text();
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        w.exec();
    };
    EXPECT_EQ(ButtonReadingsClick(*r.m, h), LiveStart::Started);
    EXPECT_EQ(header.simplified(), "Time PSIA CHNL 1") << header.toStdString();
    EXPECT_TRUE(testsupport::WaitFor([&] { return FormRealReading == nullptr; }, 5000));
}

// The columns are headed as the data window heads its own: the value's
// name (the gauge's label, or its default) over its unit, each over the
// column of its values.
TEST(LiveReadings, ColumnsCarryTheChannelNamesOverTheUnits)
{
    struct Row {
        QList<QPair<char, QByteArray>> texts;
        uint8_t mask;
        QStringList names, units;
    } rows[] = {
        {{{'0', "BHP"}, {'1', "BHT"}}, 0x03, {"BHP", "BHT"}, {"PSIA", "DEG F"}},
        {{}, 0x03, {"WHP", "CHNL 1"}, {"PSIA", "DEG F"}},
        {{{'0', "ANNULUS PRESSURE"}}, 0x21, {"ANNULUS PRES", "P FREQ", "T FREQ"}, {"PSIA", "HERTZ", "HERTZ"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.names.join(' ').toStdString());
        LiveRig r;
        r.dev->Model().texts = row.texts;
        r.dev->Model().channelMask = row.mask;
        r.dev->Model().cal[1][4] = 1;
        LiveHooks h;
        QString names, units;
        int shown = 0;
        h.runReadingsWindow = [&](TFormRealReading& w) {
            // The window as it shows, closed by its own button once readings come.
            QTimer poll;
            int polls = 0;
            QObject::connect(&poll, &QTimer::timeout, &w, [&] {
                if (!w.isVisible() || (w.Rows().isEmpty() && ++polls < 2000))  // 20 s at most
                    return;
                names = w.RealReadingNames->text();
                units = w.RealReadingHeader->text();
                shown = static_cast<int>(w.Rows().size());
                poll.stop();
                w.RealReadingClose->click();
            });
            poll.start(10);
            w.exec();
        };
        ASSERT_EQ(ButtonReadingsClick(*r.m, h), LiveStart::Started);
        EXPECT_GE(shown, 1);
        EXPECT_TRUE(units.startsWith("  Time        ")) << units.toStdString();
        for (qsizetype i = 0; i < row.names.size(); ++i) {
            const qsizetype at = 14 + 13 * i;  // where the rows write value i
            EXPECT_EQ(names.mid(at, 13).trimmed(), row.names[i]) << i << " \"" << names.toStdString() << "\"";
            EXPECT_EQ(units.mid(at, 13).trimmed(), row.units[i]) << i << " \"" << units.toStdString() << "\"";
        }
        EXPECT_TRUE(names.left(14).trimmed().isEmpty()) << names.toStdString();
        EXPECT_TRUE(testsupport::WaitFor([&] { return FormRealReading == nullptr; }, 5000));
        EXPECT_EQ(r.m->LeaseObjects(), 0);
        EXPECT_FALSE(r.dev->Streaming());
    }
}

TEST(LiveReadings, RefusedWhenNotRecordingOrTheQueryFails)
{
    {
        LiveRig r;
        r.dev->Model().recording = false;
        EXPECT_EQ(ButtonReadingsClick(*r.m, LiveHooks{}), LiveStart::NotRecording);
        EXPECT_TRUE(r.prompts.Shown("QUELD Not Recording|QUELD not recording."));
        EXPECT_EQ(r.m->LeaseObjects(), 0);
    }
    {
        LiveRig r;
        // The gauge goes away after its status.
        QObject::connect(&r.sim, &gaugesim::GaugeSim::CommandReceived, &r.sim, [&](const QByteArray& line) {
            if (line == "UI25")
                gaugesim::GaugeSim::staticMetaObject.invokeMethod(&r.sim, [&] { r.sim.SetSilent(true); }, Qt::QueuedConnection);
        });
        EXPECT_EQ(ButtonReadingsClick(*r.m, LiveHooks{}), LiveStart::QueryFailed);
        EXPECT_TRUE(r.prompts.Shown("channel query"));
        EXPECT_EQ(r.m->LeaseObjects(), 0);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
}

// Live readings and the live graph of a gauge whose set-up reply is no
// number ("N/A" for a span) end with an error that names the command and
// the reply: the gauge gets nothing further, no "RN" above all, and no
// window opens.
TEST(LiveReadings, ASetUpReplyThatIsNoNumberStartsNothing)
{
    for (bool graph : {false, true}) {
        SCOPED_TRACE(graph ? "graph" : "readings");
        LiveRig r;
        r.sim.SetAnswer("OC1S", "N/A");
        r.sim.ClearTranscript();
        EXPECT_EQ(r.StartNoted(graph), LiveStart::QueryFailed);
        const QString said = r.prompts.messages.join("\n");
        EXPECT_TRUE(r.prompts.Shown("Getting QUELD Info|The QUELD's reply to OC1S is \"N/A\", which is no number."))
            << said.toStdString();
        EXPECT_FALSE(said.contains("defaults")) << said.toStdString();
        const QStringList sent = r.Sent();
        const qsizetype at = sent.lastIndexOf("OC1S");
        ASSERT_GE(at, 0) << sent.join(' ').toStdString();
        EXPECT_EQ(sent.mid(at + 1), QStringList{"PD"}) << "nothing after the reply but the sleep: " << sent.join(' ').toStdString();
        EXPECT_FALSE(sent.contains("RN"));
        ExpectNothingStarted(r);
    }
}

// A status that was not read is no gauge that does not record: the
// starts say so, and start nothing.
TEST(LiveReadings, UnreadStatusIsNamedAndStartsNothing)
{
    for (bool graph : {false, true}) {
        SCOPED_TRACE(graph ? "graph" : "readings");
        LiveRig r;
        r.sim.AddFault("UI26", gaugesim::FaultKind::Error, 2);
        r.sim.ClearTranscript();
        EXPECT_EQ(graph ? ButtonGraphicsClick(*r.m, LiveHooks{}) : ButtonReadingsClick(*r.m, LiveHooks{}),
                  LiveStart::StatusUnknown);
        EXPECT_TRUE(r.prompts.Shown("QUELD Status|The QUELD's status could not be read (UI26 answered ERROR)."));
        EXPECT_FALSE(r.prompts.Shown("not recording"));
        EXPECT_FALSE(r.Sent().join(' ').contains("RM")) << r.Sent().join(' ').toStdString();
        EXPECT_EQ(RealGraphForm, nullptr);
        EXPECT_EQ(r.m->LeaseObjects(), 0);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
}

// A command that switches the stream on and is not taken (answered
// ERROR, not answered at all, or taken with its reply lost) ends the start:
// no window, and a stream the gauge may have begun is ended ("RF", as a
// window's close ends it). A command before "RN" that fails starts none.
TEST(LiveReadings, AStreamCommandNotTakenStartsNothing)
{
    enum class Fault { Error, Silence, ReplyLost };
    struct Row {
        bool graph;
        int major;
        const char* command;
        Fault fault;
        const char* says;
    };
    const Row rows[] = {
        {false, 11, "RM00", Fault::Error, "The QUELD answered ERROR to RM00.  Real-time readings were not started."},
        {false, 11, "RN", Fault::Error, "The QUELD answered ERROR to RN.  Real-time readings were not started."},
        {false, 8, "RN", Fault::Silence, "The QUELD did not answer RN.  Real-time readings were not started."},
        {false, 11, "RN", Fault::ReplyLost, "The QUELD did not answer RN.  Real-time readings were not started."},
        {false, 11, "PD", Fault::Error, "The QUELD answered ERROR to PD.  Real-time readings were not started."},
        {true, 11, "RMFF", Fault::Error, "The QUELD answered ERROR to RMFF.  Real-time graphing was not started."},
        {true, 11, "RN", Fault::ReplyLost, "The QUELD did not answer RN.  Real-time graphing was not started."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.graph ? "graph, " : "readings, ") + row.command + " major " +
                     std::to_string(row.major) + " fault " + std::to_string(int(row.fault)));
        LiveRig r;
        r.dev->Model().major = row.major;
        if (row.fault == Fault::ReplyLost) {
            // The gauge takes the command and starts its stream; its "OK"
            // never arrives.
            auto armed = std::make_shared<bool>(false);
            QObject::connect(&r.sim, &gaugesim::GaugeSim::CommandReceived, &r.sim,
                             [armed, c = QByteArray(row.command)](const QByteArray& l) { *armed = l == c; });
            r.sim.AddOutputFilter([armed](QByteArray& b) {
                if (*armed && b.contains("OK\r\n")) {
                    b.replace("OK\r\n", "");
                    *armed = false;
                }
            });
        } else {
            r.sim.AddFault(row.command,
                           row.fault == Fault::Error ? gaugesim::FaultKind::Error : gaugesim::FaultKind::Silence, 100);
        }
        r.sim.ClearTranscript();
        EXPECT_EQ(r.StartNoted(row.graph), LiveStart::StreamNotStarted);
        const QString said = r.prompts.messages.join("\n");
        EXPECT_TRUE(r.prompts.Shown(QStringLiteral("Setting QUELD|") + QString::fromLatin1(row.says))) << said.toStdString();
        const QStringList sent = r.Sent();
        const qsizetype at = sent.indexOf(QString::fromLatin1(row.command));
        ASSERT_GE(at, 0) << sent.join(' ').toStdString();
        const bool mayStream = QByteArray(row.command) == "RN" || QByteArray(row.command) == "PD";
        EXPECT_EQ(sent.mid(at + 1).contains("RF"), mayStream) << sent.join(' ').toStdString();
        if (!mayStream) {
            EXPECT_FALSE(sent.contains("RN")) << sent.join(' ').toStdString();
        }
        ExpectNothingStarted(r);
    }
}

TEST(LiveGraphStart, HexPacketsBecomePoints)
{
    LiveRig r;
    r.dev->Model().major = 11;
    r.sim.ClearTranscript();
    EXPECT_EQ(ButtonGraphicsClick(*r.m, LiveHooks{}), LiveStart::Started);
    ASSERT_NE(RealGraphForm, nullptr);
    EXPECT_TRUE(r.m->GetRealTimeGraphActive());
    EXPECT_EQ(r.m->LeaseObjects(), 1) << "the graph keeps its lease";
    EXPECT_FALSE(r.m->DeviceJob.Busy());
    EXPECT_EQ(r.m->RealTimeParser->Mode, 2);
    const QStringList sent = r.Sent();
    EXPECT_TRUE(sent.contains("RMFF")) << sent.join(' ').toStdString();
    // "PD" goes out raw, straight after "RN".
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"RN", "PD"})) << sent.join(' ').toStdString();
    EXPECT_TRUE(r.sim.ReceivedBytes().endsWith("RN\nPD\n"));
    EXPECT_EQ(RealGraphForm->WellName, "TEST WELL 7");
    ASSERT_TRUE(testsupport::WaitFor([] { return RealGraphForm->PointList && RealGraphForm->PointList->size() >= 3; }, 20000));
    const RealGraphList& p = RealGraphForm->PointList->back();
    EXPECT_GE(p.Values[0], 1000.0f);  // hundredths of psi from the packet
    EXPECT_TRUE(RealGraphList::HasValue(p.Values[1]));
    // Starting again while it runs does nothing.
    const int lines = static_cast<int>(r.sim.CommandLines().size());
    EXPECT_EQ(ButtonGraphicsClick(*r.m, LiveHooks{}), LiveStart::GraphRuns);
    EXPECT_EQ(r.sim.CommandLines().size(), lines);
    // Closing stops the stream and gives the lease back.
    r.sim.ClearTranscript();
    RealGraphForm->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(RealGraphForm, nullptr);
    EXPECT_FALSE(r.m->GetRealTimeGraphActive());
    EXPECT_EQ(r.m->LeaseObjects(), 0);
    EXPECT_EQ(r.Sent(), (QStringList{"RF", "PD"}));
}

TEST(LiveGraphStart, NotRecordingGaugeStartsNothing)
{
    LiveRig r;
    r.dev->Model().recording = false;
    EXPECT_EQ(ButtonGraphicsClick(*r.m, LiveHooks{}), LiveStart::NotRecording);
    EXPECT_EQ(RealGraphForm, nullptr);
    EXPECT_EQ(r.m->LeaseObjects(), 0);
    EXPECT_FALSE(r.m->GetRealTimeGraphActive());
}

}  // namespace

namespace {

constexpr int kUnit1 = 0x123456;
constexpr int kUnit2 = 0x0A0B0C;

// Two recording gauges behind the radio base.
struct TwoGaugeRig {
    QTemporaryDir root;
    gaugesim::GaugeSim gauge[2];
    gaugesim::GaugeDevice* dev[2] = {};
    gaugesim::RadioBase base;
    platform::PortMap map{root.path()};
    roadrig::Prompts prompts;
    Host host;
    std::unique_ptr<TVKTModule> m;
    TwoGaugeRig()
    {
        QString error;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(gauge[i].Start(&error)) << error.toStdString();
            gauge[i].SetSerialNumber(i == 0 ? "1111" : "2222");
            dev[i] = gaugesim::InstallGaugeDevice(gauge[i]);
            gaugesim::InstallGaugeProgram(gauge[i]);
            dev[i]->Model().recording = true;
            dev[i]->Model().channelMask = 0x03;
            dev[i]->SetLiveIntervalMs(40);
        }
        EXPECT_TRUE(base.Start(&error)) << error.toStdString();
        EXPECT_TRUE(base.AttachUnit(1, &gauge[0], kUnit1, &error)) << error.toStdString();
        EXPECT_TRUE(base.AttachUnit(2, &gauge[1], kUnit2, &error)) << error.toStdString();
        map.SetOverride(roadrig::kGaugePort, base.SlavePath());
        host::SetPrompts(&prompts);
        host::SetMainWindow(&host);
        m = std::make_unique<TVKTModule>();
        VKTModule = m.get();
        TVKTComPort& c = *m->VKTComPort1;
        c.SetPortMap(&map);
        c.SetReportPortLost(false);
        c.SetCommandSpeed(54);
        VKTPortList& list = c.GetPortList();
        list.Clear();
        for (int n = 1; n <= 9; ++n)
            c.AddPortDataFull(list.Add(COMPortName(n)));
        c.PortData(roadrig::kGaugePort)->SetCOMType(vktRADIOBASE);
        m->SetSelectedPort(roadrig::kGaugePort);
        m->SetComNumber(roadrig::kGaugePort);
        c.SetBaud(9600);
        m->SetSettingsFolder(root.path());
        m->InstallPacketHandler();
        settings::Current().Client1RadioMAC = kUnit1;
        settings::Current().Client2RadioMAC = kUnit2;
        host::Run().RadioUnitSelect = 1;
        host::Run().RadioUnitFound = false;
        settings::Current().AllowSCADA = 0;
        settings::Current().PressureUnits = 0;
        settings::Current().CommandSpeedTicks = 54;
        SharedLiveLayout() = LiveLayout();
    }
    ~TwoGaugeRig()
    {
        m.reset();
        VKTModule = nullptr;
        host::SetPrompts(nullptr);
        host::SetMainWindow(nullptr);
        host::Run().RadioUnitSelect = 0;
        settings::Current().Client1RadioMAC = settings::Current().Client2RadioMAC = 0;
    }
};

TEST(LiveGraphStart, TwoRadioGaugesGiveFourValuesAndNeitherSleeps)
{
    TwoGaugeRig r;
    EXPECT_EQ(ButtonGraphicsClick(*r.m, LiveHooks{}), LiveStart::Started);
    ASSERT_NE(RealGraphForm, nullptr);
    EXPECT_EQ(RealGraphForm->LiveChannels.Count, 4);
    EXPECT_EQ(r.m->LiveUnitSerials[0], 1111u);
    EXPECT_EQ(r.m->LiveUnitSerials[1], 2222u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(r.gauge[i].CountCommands("RMFF"), 1) << i;
        EXPECT_GE(r.gauge[i].CountCommands("RN"), 1) << i;
        EXPECT_EQ(r.gauge[i].CountCommands("PD"), 0) << i;
    }
    // The simulated base passes on only the unit it points at unless both
    // broadcast settings are on; a real base hears every unit's stream.
    // A reading already on its way from the simulated base can land in
    // front of the command's answer; the setting is asked again then.
    r.m->SetPacketEnabled(false);
    bool broadcast = false;
    for (int attempt = 0; attempt < 3 && !broadcast; ++attempt)
        broadcast = r.m->SetRadioBroadcast(true);
    ASSERT_TRUE(broadcast);
    r.m->SetPacketEnabled(true);
    // Points from both gauges: values 0/1 from the first, 2/3 from the second.
    bool first = false, second = false;
    ASSERT_TRUE(testsupport::WaitFor([&] {
        if (!RealGraphForm->PointList)
            return false;
        for (const RealGraphList& p : *RealGraphForm->PointList) {
            first = first || (RealGraphList::HasValue(p.Values[0]) && p.Values[0] > 0);
            second = second || (RealGraphList::HasValue(p.Values[2]) && p.Values[2] > 0);
        }
        return first && second;
    }, 30000)) << first << second;
    RealGraphForm->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(RealGraphForm, nullptr);
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == 0; }, 5000));
}

}  // namespace
