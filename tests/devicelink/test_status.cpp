// The status query against the simulated gauge: the "QS" page road and the
// single-query road give the same head; the page road sends only its few
// commands; the warnings and their "Disable This Message".
#include "test_mainroad_rig.h"

#include "recording/VKTDate.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/gaugesim/ServiceTools.h"

#include <QDate>
#include <QFileInfo>

#include <cmath>

using roadrig::Rig;

namespace {

std::unique_ptr<DFileVKT> Query(Rig& r, bool release = true, bool* ok = nullptr)
{
    std::unique_ptr<DFileVKT> slot;
    EXPECT_TRUE(r.m->AcquirePort());
    const bool res = mainroad::QueryQUELDStatus(*r.m, slot, release);
    if (ok)
        *ok = res;
    else
        EXPECT_TRUE(res) << r.prompts.messages.join("\n").toStdString();
    r.m->ReleasePort();
    return slot;
}

// The status of the one gauge by both roads: its page, then single
// queries (its clock held, so that both read the same second).
struct BothRoads {
    std::unique_ptr<DFileVKT> fromPage, single;
};
BothRoads QueryBothRoads(Rig& r)
{
    BothRoads b;
    r.sim.State().HoldClock(true);
    b.fromPage = Query(r);
    EXPECT_TRUE(b.fromPage && host::Run().LastStatusFromPage);
    r.dev->Model().hasStatusBlock = false;
    b.single = Query(r);
    EXPECT_TRUE(b.single);
    EXPECT_FALSE(host::Run().LastStatusFromPage);
    return b;
}

void ExpectSameHead(const DFileVKT& a, const DFileVKT& b)
{
    EXPECT_STREQ(a.SerialNumber, b.SerialNumber);
    EXPECT_STREQ(a.WellName, b.WellName);
    EXPECT_EQ(a.StatusByte, b.StatusByte);
    EXPECT_NEAR(a.MemoryFree, b.MemoryFree, 0.01);
    EXPECT_NEAR(a.BatteryVoltage, b.BatteryVoltage, 0.001);
    EXPECT_NEAR(a.BackupVoltage, b.BackupVoltage, 0.002);
    EXPECT_NEAR(a.BackupBattery, b.BackupBattery, 0.001);
    EXPECT_EQ(a.OvlValue, b.OvlValue);
    EXPECT_EQ(a.ClockDate, b.ClockDate);
    EXPECT_EQ(a.ClockTime, b.ClockTime);
    EXPECT_EQ(a.StartDate, b.StartDate);
    EXPECT_EQ(a.StartTime, b.StartTime);
    EXPECT_EQ(a.EndDate, b.EndDate);
    EXPECT_EQ(a.EndTime, b.EndTime);
    EXPECT_EQ(a.RecordCount, b.RecordCount);
    EXPECT_EQ(a.SampleWindow, b.SampleWindow);
    EXPECT_EQ(a.SampleRate, b.SampleRate);
    ASSERT_EQ(a.ColumnCount, b.ColumnCount);
    for (int i = 0; i < a.ColumnCount; ++i) {
        SCOPED_TRACE(i);
        const DColVKT* x = a.Column(i);
        const DColVKT* y = b.Column(i);
        ASSERT_TRUE(x && y);
        EXPECT_STREQ(x->Name, y->Name);
        EXPECT_STREQ(x->Units, y->Units);
        EXPECT_EQ(x->Kind, y->Kind);
        EXPECT_NEAR(x->RangeMin, y->RangeMin, 1e-3);
        EXPECT_NEAR(x->RangeSpan, y->RangeSpan, 1e-3);
        EXPECT_NEAR(x->Factor, y->Factor, 1e-4);
        EXPECT_NEAR(x->Min.Value, y->Min.Value, 1e-3);
        EXPECT_NEAR(x->Max.Value, y->Max.Value, 1e-3);
    }
}

}  // namespace

TEST(Status, PageRoadFillsTheHeadWithFewCommands)
{
    Rig r;
    r.dev->Model().texts = {{'0', "BHP"}, {'4', "12.5"}};
    ASSERT_TRUE(r.dev->MakeRecording(123));
    r.sim.ClearTranscript();
    auto doc = Query(r);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(host::Run().LastStatusFromPage);
    EXPECT_STREQ(doc->SerialNumber, "1234");
    EXPECT_STREQ(doc->WellName, "TEST WELL 7");
    EXPECT_EQ(doc->RecordCount, 123);
    EXPECT_EQ(doc->StatusByte, 0x63);  // recording, programmed, channel bits 0 to 2
    EXPECT_EQ(doc->StartDate, DMYToDate(15, 3, 2024));
    EXPECT_EQ(doc->StartTime, 8 * 3600 * 100);
    EXPECT_EQ(doc->SampleRate, 6000);
    EXPECT_NEAR(doc->BatteryVoltage, 3.65, 1e-3);
    EXPECT_NEAR(doc->BackupVoltage, 3.10, 2e-3);
    EXPECT_EQ(r.m->GetRevLevel(), 9);
    EXPECT_EQ(r.m->GetMajorVersion(), 11);
    EXPECT_EQ(r.m->GetMinorVersion(), 20);
    ASSERT_EQ(doc->ColumnCount, 2);
    EXPECT_STREQ(doc->Column(0)->Name, "BHP");
    EXPECT_STREQ(doc->Column(0)->Units, "PSIA");
    EXPECT_STREQ(doc->Column(1)->Name, "CHNL 1");
    EXPECT_STREQ(doc->Column(1)->Units, "DEG F");
    EXPECT_DOUBLE_EQ(doc->Column(1)->LabelValue, 12.5);
    EXPECT_EQ(r.m->ChannelListText, "01");
    // Only these status commands: the page, the battery and Vcc.
    QStringList status;
    for (const QString& c : r.Commands())
        if (c != "PD")
            status << c;
    EXPECT_EQ(status, (QStringList{"QS", "MS5", "MS8"}));
    EXPECT_EQ(r.main.captions.last(), "Select a Function");
}

// A gauge without "QS": the same head from single queries, nothing of the
// earlier gauge's page used.
TEST(Status, SingleQueryRoadGivesTheSameHead)
{
    Rig r;
    r.dev->Model().texts = {{'0', "BHP"}, {'1', "TEMP"}, {'4', "3"}};
    ASSERT_TRUE(r.dev->MakeRecording(77));
    const BothRoads b = QueryBothRoads(r);
    ASSERT_TRUE(b.fromPage && b.single);
    EXPECT_FALSE(r.m->StatusImageValid);
    ExpectSameHead(*b.fromPage, *b.single);
    EXPECT_TRUE(r.Commands().contains("OA"));
}

// A gauge with its service commands as well (the whole gauge): the single
// queries read what its page holds, when it has no page and when its page
// came damaged; channel 0's span above all, which the service side also
// answers.
TEST(Status, BothRoadsAgreeOnAGaugeWithItsServiceCommands)
{
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged page" : "no page");
        Rig r;
        gaugesim::InstallServiceTools(r.sim)->LinkDevice(r.dev);
        r.dev->Model().channelMask = 0x0F;
        r.dev->Model().cal[2] = {0.0f, 0.0f, 0.5f, 12.5f, 2.0f, 1.0f};
        r.dev->Model().cal[3] = {0.0f, 0.0f, -1.25f, 300.0f, 0.0f, 2.0f};
        ASSERT_TRUE(r.dev->MakeRecording(50));
        r.sim.State().HoldClock(true);
        const auto fromPage = Query(r);
        ASSERT_TRUE(fromPage && host::Run().LastStatusFromPage);
        if (damaged) {
            r.sim.ReplaceCommand("QS", [&](gaugesim::GaugeSim& sim, const gaugesim::Command&) {
                std::string hex = gaugesim::HexUpload(r.dev->StatusPage(), 0, 767);
                hex[20] = hex[20] == '0' ? '1' : '0';  // a data digit: the line's sum no longer holds
                sim.Write(QByteArray::fromStdString(hex));
                sim.Write("OK\r\n");
            });
        } else {
            r.dev->Model().hasStatusBlock = false;
        }
        const auto single = Query(r);
        ASSERT_TRUE(single);
        EXPECT_FALSE(host::Run().LastStatusFromPage);
        ExpectSameHead(*fromPage, *single);
        ASSERT_GE(single->ColumnCount, 1);
        EXPECT_EQ(single->Column(0)->RangeSpan, 10000.0);
    }
}

TEST(Status, WellNameMissingAndRefusedQuery)
{
    Rig r;
    r.dev->Model().wellName.clear();
    r.dev->Model().hasStatusBlock = false;
    auto doc = Query(r);
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->WellName, "No Wellname");
    EXPECT_FALSE(r.Commands().contains("OT3"));
    // A second query while one runs is refused and touches nothing.
    host::Run().StatusQueryRunning = true;
    std::unique_ptr<DFileVKT> slot;
    EXPECT_FALSE(mainroad::QueryQUELDStatus(*r.m, slot, true));
    EXPECT_FALSE(slot);
    host::Run().StatusQueryRunning = false;
}

// The battery limit itself warns; "Disable This Message" holds for the run.
TEST(Status, LowBatteryWarningAndItsSwitch)
{
    Rig r;
    r.dev->Model().battery = 3.6f;  // rev level 9: limit 3600 mV
    r.prompts.disableWarnings = true;
    Query(r);
    ASSERT_EQ(r.prompts.batteryLimits.size(), 1);
    EXPECT_NEAR(r.prompts.batteryLimits[0], 3.6, 1e-9);
    EXPECT_TRUE(host::Run().LowBatteryWarningOff);
    Query(r);
    EXPECT_EQ(r.prompts.batteryLimits.size(), 1);
}

// Vcc too high on older firmware: Cancel ends the query, the next runs.
TEST(Status, VccCancelThenNormalQuery)
{
    Rig r;
    r.dev->Model().major = 10;
    r.dev->Model().minor = 5;
    r.dev->Model().vcc = 3.6f;
    r.prompts.askAnswer = host::Answer::Cancel;
    bool ok = true;
    Query(r, true, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(r.prompts.Shown("Vcc Error|Vcc is too high!!!"));
    EXPECT_FALSE(host::Run().StatusQueryRunning);
    r.dev->Model().vcc = 3.3f;
    auto doc = Query(r);
    EXPECT_TRUE(doc);
}

// The page's 32-bit reading count is taken whole, but never beyond what the
// memory could hold.
TEST(Status, ReadingCountIsBounded)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(10));
    // Patch the count in the page the gauge sends.
    r.sim.ReplaceCommand("QS", [&](gaugesim::GaugeSim& sim, const gaugesim::Command&) {
        std::string page = r.dev->StatusPage();
        page[18] = '\x00'; page[19] = '\x00'; page[20] = '\x01'; page[21] = '\x00';  // 65536
        std::string hex = gaugesim::HexUpload(page, 0, 767);
        sim.Write(QByteArray::fromStdString(hex));
        sim.Write("OK\r\n");
    });
    auto doc = Query(r);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->RecordCount, 65536);
    r.sim.ReplaceCommand("QS", [&](gaugesim::GaugeSim& sim, const gaugesim::Command&) {
        std::string page = r.dev->StatusPage();
        page[18] = '\xFF'; page[19] = '\xFF'; page[20] = '\xFF'; page[21] = '\x7F';
        sim.Write(QByteArray::fromStdString(gaugesim::HexUpload(page, 0, 767)));
        sim.Write("OK\r\n");
    });
    doc = Query(r);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->RecordCount, 0x80000);  // the gauge's total memory
}

// A "QS" page that lost a line on the way: on the SCADA link with SCADA use
// allowed the page is asked for again and read whole; on any other link,
// or with SCADA use off, nothing is asked again and the single queries
// give the head.
TEST(Status, PageWithAHoleIsAskedAgainOnlyOnTheScadaLink)
{
    for (const roadrig::ScadaCase& c : roadrig::kScadaCases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(40));
        r.sim.State().HoldClock(true);
        auto whole = Query(r);
        ASSERT_TRUE(whole && host::Run().LastStatusFromPage);

        roadrig::PutGaugeOnLink(*r.m, c);
        // The next page loses its fourth record (bytes 0x30 to 0x3F).
        int pages = 0;
        gaugesim::GaugeDevice* dev = r.dev;
        r.sim.ReplaceCommand("QS", [dev, &pages](gaugesim::GaugeSim& sim, const gaugesim::Command&) {
            QList<QByteArray> lines = QByteArray::fromStdString(gaugesim::HexUpload(dev->StatusPage(), 0, 767)).split('\n');
            if (pages++ == 0)
                lines.removeAt(3);
            sim.Write(lines.join('\n'));
            sim.Write(gaugesim::TerminatorText(gaugesim::Terminator::OK));
        });
        r.sim.ClearTranscript();
        auto doc = Query(r);
        ASSERT_TRUE(doc);
        const QString asked = r.m->GetSettingsFolder() + "/UHCMDS.TXT";
        EXPECT_EQ(pages, c.asksAgain ? 2 : 1) << r.Commands().join(' ').toStdString();
        EXPECT_EQ(host::Run().LastStatusFromPage, c.asksAgain);
        EXPECT_EQ(QFileInfo::exists(asked), c.asksAgain);
        if (c.asksAgain) {
            EXPECT_EQ(testsupport::ReadFileBytes(asked.toStdString()), "QS\r\n");
        } else {
            EXPECT_TRUE(r.Commands().contains("OA")) << "the single queries give the head";
        }
        ExpectSameHead(*whole, *doc);
        // The SCADA line keeps its one lease while SCADA use is allowed.
        EXPECT_EQ(r.m->GetOpenCount(), c.link == vktSCADA && c.allowScada ? 1 : 0);
    }
}

// Channels "0145": the pressure and channel 1 columns, the turbine and two
// frequency columns for digit 5, each kind into its column, on both roads.
TEST(Status, ChannelDigitsGiveTheirColumnsOnBothRoads)
{
    for (const bool page : {true, false}) {
        SCOPED_TRACE(page ? "status page" : "single queries");
        Rig r;
        r.dev->Model().hasStatusBlock = page;
        r.dev->Model().channelMask = 0x33;  // digits 0, 1, 4, 5
        r.dev->Model().cal[0][4] = 0x14;     // turbine units byte: Bbls/Day
        r.dev->Model().cal[0][5] = 10;       // pulses per unit
        auto doc = Query(r);
        ASSERT_TRUE(doc);
        EXPECT_EQ(r.m->ChannelListText, "0145");
        ASSERT_EQ(doc->ColumnCount, 5);
        EXPECT_EQ(doc->ChannelCount, 5);
        struct Col { const char* name; const char* units; };
        const Col cols[] = {{"WHP", "PSIA"}, {"CHNL 1", "DEG F"}, {"TURBINE", "Bbls/Day"},
                            {"P FREQ.", "HERTZ"}, {"T FREQ.", "HERTZ"}};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(doc->Column(i));
            EXPECT_STREQ(doc->Column(i)->Name, cols[i].name);
            EXPECT_STREQ(doc->Column(i)->Units, cols[i].units);
        }
        EXPECT_EQ(doc->Column(2)->Kind, 3);
        EXPECT_NEAR(doc->Column(2)->Factor, 86400.0 / 42 * 0.01 / 10, 1e-9);
        for (const char* c : {"Downloading CH0 Info...", "Downloading CH1 Info...", "Downloading CH4 Info...",
                              "Downloading CH5 Info...", "Downloading CH6 Info..."})
            EXPECT_TRUE(r.main.captions.contains(c)) << c;
        EXPECT_FALSE(r.main.captions.contains("Downloading CH2 Info..."));
    }
}

// A gauge that is programmed but has not started: the start comes from its
// alarm stamp; below rev level 6 the stamp's year is not used, the
// computer's current year is.
TEST(Status, ProgrammedGaugeTakesItsStartFromTheAlarm)
{
    struct Case { const char* name; char letter; bool page; bool thisYear; };
    const Case cases[] = {
        {"rev K, status page", 'K', true, false},
        {"rev K, single queries", 'K', false, false},
        {"rev G, status page", 'G', true, true},
        {"rev G, single queries", 'G', false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        gaugesim::GaugeModel& g = r.dev->Model();
        g.revLetter = c.letter;
        g.hasStatusBlock = c.page;
        g.recording = false;
        g.programmed = true;
        g.alarm = {2021, 5, 20, 14, 30, 0};
        // No recording start yet: a stamp of zeros, and "DS" / "TS" of zeros.
        gaugesim::GaugeDevice* dev = r.dev;
        if (c.page)
            r.sim.ReplaceCommand("QS", [dev](gaugesim::GaugeSim& sim, const gaugesim::Command&) {
                std::string p = dev->StatusPage();
                for (int i = 46; i < 53; ++i)
                    p[static_cast<std::size_t>(i)] = '\0';
                sim.Write(QByteArray::fromStdString(gaugesim::HexUpload(p, 0, 767)));
                sim.Write("OK\r\n");
            });
        r.sim.SetAnswer("DS", "00/00/0000");
        r.sim.SetAnswer("TS", "00:00:00");
        auto doc = Query(r);
        ASSERT_TRUE(doc);
        EXPECT_EQ(host::Run().LastStatusFromPage, c.page);
        EXPECT_EQ(doc->StatusByte & 0x60, 0x40);
        EXPECT_EQ(doc->StartTime, (14 * 3600 + 30 * 60) * 100);
        EXPECT_EQ(doc->StartDate, DMYToDate(20, 5, c.thisYear ? QDate::currentDate().year() : 2021));
    }
}

// Below rev level 9 the battery reads 1.5 times "MS5" (2.4 gives 3.6, the
// limit itself, which warns); the backup voltage is a second "MS5".
TEST(Status, OlderBoardScalesTheBattery)
{
    Rig r;
    r.dev->Model().revLetter = 'J';  // rev level 8
    r.dev->Model().battery = 3.6f;  // the old board's divider: "MS5" reads 2.4
    r.sim.ClearTranscript();
    auto doc = Query(r);
    ASSERT_TRUE(doc);
    EXPECT_EQ(r.m->GetRevLevel(), 8);
    EXPECT_NEAR(doc->BatteryVoltage, 3.6, 1e-5);
    EXPECT_NEAR(doc->BackupVoltage, 2.4, 1e-5);
    ASSERT_EQ(r.prompts.batteryLimits.size(), 1);
    EXPECT_NEAR(r.prompts.batteryLimits[0], 3.6, 1e-9);
    QStringList status;
    for (const QString& c : r.Commands())
        if (c != "PD")
            status << c;
    EXPECT_EQ(status, (QStringList{"QS", "MS5", "MS8", "MS5"}));
    ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_EQ(r.m->GetQUELDFloat("MS5", 0), 2.4f);
    r.m->ReleasePort();
}

// The newer boards (rev level 11 and up) scale the page's backup voltage
// word by 7.5 (their converter's factor), not 5: the page road gives the
// same backup voltage as "MS14" on the single-query road; on every board
// the two roads give the same head.
TEST(Status, NewerBoardsBackupVoltageIsTheSameOnBothRoads)
{
    for (const char letter : {'G', 'J', 'K', 'M'}) {
        SCOPED_TRACE(letter);
        Rig r;
        r.dev->Model().revLetter = letter;
        r.dev->Model().backupVoltage = 3.10f;
        ASSERT_TRUE(r.dev->MakeRecording(20));
        const BothRoads b = QueryBothRoads(r);
        ASSERT_TRUE(b.fromPage && b.single);
        if (letter >= 'K') {  // older boards read it with "MS5"
            EXPECT_NEAR(b.fromPage->BackupVoltage, 3.10, 2e-3);
        }
        ExpectSameHead(*b.fromPage, *b.single);
    }
}

// On the single-query road a reading count or channel list that never
// came is unknown: the query fails (no status of 0 readings or no
// channels). A refused one is unknown too and fails the query, saying so:
// an earlier gauge's channels are not taken for this gauge's.
TEST(Status, UnansweredCountOrChannelsFailTheQuery)
{
    for (const char* silent : {"NR", "OA"}) {
        SCOPED_TRACE(silent);
        Rig r;
        r.dev->Model().hasStatusBlock = false;
        ASSERT_TRUE(r.dev->MakeRecording(25));
        r.m->ChannelListText = "01";
        r.sim.ReplaceCommand(silent, [](gaugesim::GaugeSim&, const gaugesim::Command&) {});
        bool ok = true;
        auto doc = Query(r, true, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(doc);
        EXPECT_FALSE(host::Run().StatusQueryRunning);
        EXPECT_EQ(r.main.captions.last(), "Select a Function");
        r.sim.ReplaceCommand(silent, [](gaugesim::GaugeSim& sim, const gaugesim::Command&) { sim.ReplyError(); });
        doc = Query(r, true, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(doc);
        if (std::string(silent) == "NR") {
            EXPECT_TRUE(r.prompts.Shown("Status Error|The QUELD answered ERROR to NR, so the number of readings it holds is not known."))
                << r.prompts.messages.join("\n").toStdString();
            EXPECT_FALSE(r.Commands().contains("OW")) << "nothing is asked after the refused count";
        } else {
            EXPECT_TRUE(r.prompts.Shown("Status Error|The QUELD answered ERROR to OA, so the channels it records are not known."))
                << r.prompts.messages.join("\n").toStdString();
        }
    }
}

// A gauge swapped for one whose firmware refuses "OA": its status is not
// built on the first gauge's channel list (its columns, names and
// calibration); the query fails, says so and asks no channel figures.
TEST(Status, RefusedChannelListAfterAnotherGaugeIsUnknown)
{
    Rig r;
    r.dev->Model().hasStatusBlock = false;
    r.dev->Model().channelMask = 0x33;  // digits 0, 1, 4, 5
    r.dev->Model().texts = {{'0', "BHP"}, {'1', "TEMP"}};
    ASSERT_TRUE(r.dev->MakeRecording(25));
    auto first = Query(r);
    ASSERT_TRUE(first);
    ASSERT_EQ(r.m->ChannelListText, "0145");
    ASSERT_EQ(first->ColumnCount, 5);

    r.dev->Model().channelMask = 0x01;
    r.dev->Model().texts.clear();
    r.sim.AddFault("OA", gaugesim::FaultKind::Error, 100);
    r.sim.ClearTranscript();
    r.prompts.messages.clear();
    bool ok = true;
    auto second = Query(r, true, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(second);
    EXPECT_TRUE(r.m->ChannelListText.isEmpty()) << r.m->ChannelListText.toStdString();
    EXPECT_EQ(r.prompts.messages.size(), 1) << r.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(r.prompts.Shown("Status Error|The QUELD answered ERROR to OA, so the channels it records are not known.  "
                                "Its status was not read."));
    const QStringList sent = r.Commands();
    EXPECT_TRUE(sent.contains("OA"));
    for (const char* c : {"MN0", "MX0", "OC0Z", "OC1I", "OT0", "OC0P"})
        EXPECT_FALSE(sent.contains(c)) << c << ": " << sent.join(' ').toStdString();
    EXPECT_FALSE(host::Run().StatusQueryRunning);
    EXPECT_EQ(r.main.captions.last(), "Select a Function");
}

// A gauge that goes silent in the middle of the status read: the query
// ends at the first reply that did not come (and the search after it),
// says so, and sends nothing more; the next query on a gauge that answers
// again runs as before. On both roads, at a command of each part.
TEST(Status, GaugeGoneSilentEndsTheQueryAtTheFirstMissingReply)
{
    struct Case {
        const char* name;
        bool page;
        const char* silentAt;  // the first command that gets no reply
    };
    const Case cases[] = {
        {"page road, battery", true, "MS5"},
        {"page road, Vcc", true, "MS8"},
        {"single queries, well name", false, "OT3"},
        {"single queries, end date", false, "LD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.dev->Model().hasStatusBlock = c.page;
        ASSERT_TRUE(r.dev->MakeRecording(25));
        // From that command on the gauge hears but says nothing at all.
        bool silent = false;
        const QByteArray at = c.silentAt;
        const QMetaObject::Connection watch = QObject::connect(&r.sim, &gaugesim::GaugeSim::CommandReceived, [&](const QByteArray& line) {
            if (line == at)
                silent = true;
        });
        r.sim.AddOutputFilter([&](QByteArray& bytes) {
            if (silent)
                bytes.clear();
        });
        bool ok = true;
        auto doc = Query(r, true, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(doc);
        ASSERT_TRUE(silent);
        // Nothing was sent after the command that got no reply: no unlock,
        // no further query (the search after it is wake bytes alone).
        ASSERT_FALSE(r.sim.CommandLines().isEmpty());
        EXPECT_EQ(r.sim.CommandLines().last(), at) << r.sim.CommandLines().join(' ').toStdString();
        EXPECT_TRUE(r.prompts.Shown(QStringLiteral("The QUELD stopped answering while its status was read (no reply to \"%1\")")
                                        .arg(QString::fromLatin1(at))))
            << r.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(host::Run().StatusQueryRunning);
        EXPECT_EQ(r.main.captions.last(), "Select a Function");
        // The gauge answers again: the next query (a job of its own) reads it.
        silent = false;
        r.sim.ClearTranscript();
        QObject::disconnect(watch);
        doc = Query(r);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->RecordCount, 25);
    }
}
