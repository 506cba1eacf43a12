// The programme's command transcripts against the simulated gauge, for a
// table of set-ups, under the C and a German locale; the start-time gate;
// the failures that stop a run.
#include "program_rig.h"
#include "TestSupport.h"

#include "programming/ProgramTables.h"

#include <QLocale>
#include <QTimer>

#include <clocale>

using programming::ProgramResult;
using programming::ProgramSetup;

namespace {

// One row of the transcript table. Either function may be null, which RunAll skips, so the rig's
// own set-up or gauge stands. The expected list is the whole transcript: RunAll compares it in
// full and in order, so one extra command fails the row as much as a lost one.
struct Case {
    const char* name;
    std::function<void(ProgramSetup&)> setup;
    std::function<void(programrig::Rig&)> gauge;
    QStringList expected;
};

// The fixed part of every run on firmware 11, rev level 9, up to "AC0".
QStringList Head(const QString& well = "ET3TEST", bool rt3 = true)
{
    // The other rows are cut and patched from this list by the text of its entries, so a changed
    // command must be changed in their replace, insert and removeAll calls too. The rows "text
    // list 10" and "firmware 8, memory not erased at first" spell the list out by hand and need
    // the same edit.
    QStringList h = {"IN", "RS", "UH0:8000-0:8000", "FC", "FD", "ZC", "EVN3300", "EVL3100", "EVC2500", "EVX2500", "IT"};
    if (rt3)
        h << "RT3";
    // The date and time are constants, so these rows hold only while the rig's set-up hands on
    // fixed fields; tests that want the computer's clock turn useSystemTime on themselves.
    h << well << "ET0WHP" << "SI00:00:01" << "SW0" << "SD12/20/26" << "ST09:15:30" << "AC0";
    return h;
}
// The end of a run that starts at once. The firmware 7 and 8 rows expect a bare SR without RM00,
// and a set start time puts its own SR with time and date in place of both.
QStringList Tail() { return {"RM00", "SR"}; }

// Most rows are Head, the commands the changed field adds, then Tail: whatever a channel or option
// sends belongs between AC0 and the start command.
QList<Case> Cases()
{
    QList<Case> c;
    c << Case{"start now", nullptr, nullptr, Head() + Tail()};
    c << Case{"type 15 from 0 to 100000",
              [](ProgramSetup& s) {
                  // typeItem is the position in the type list, not the code sent: item 6 goes out
                  // as EC1I15. This type's range is sent scaled, 0 as 16000 and 100000 as 48000,
                  // whereas the PRTD row below sends its 0 and 400 as they stand.
                  s.channel[0].active = true;
                  s.channel[0].typeItem = 6;
                  s.channel[0].minimum = 0;
                  s.channel[0].maximum = 100000;
              },
              nullptr,
              Head() + QStringList{"ET1Channel 1", "EC1I15", "EC1Z16000", "EC1S48000", "AC1"} + Tail()};
    QStringList bar = Head();
    // The window goes out in psi even when it is set in bar. One bar is 14.504 psi, held in single
    // precision and written with up to 15 significant digits, which gives 14.503999710083.
    bar.replace(bar.indexOf("SW0"), "SW14.503999710083");
    c << Case{"1 bar window", [](ProgramSetup& s) { s.pressureUnits = 1; s.window = 1; }, nullptr, bar + Tail()};
    QStringList psi = Head();
    // The same single precision shows here: 0.1 has no exact float, so the text is
    // 0.100000001490116. A run that kept the value as a double would send SW0.1 and fail this row.
    psi.replace(psi.indexOf("SW0"), "SW0.100000001490116");
    c << Case{"0.1 psi window", [](ProgramSetup& s) { s.window = 0.1; }, nullptr, psi + Tail()};
    c << Case{"start time",
              [](ProgramSetup& s) {
                  // With startNow off the run ends in one SR that carries hours, minutes and the
                  // date; the seconds are not sent, and no RM00 goes before it.
                  s.startNow = false;
                  s.startDate = QDate(2026, 12, 24);
                  s.startTime = QTime(14, 30, 0);
              },
              nullptr, Head() + QStringList{"SR14:30 12/24/26"}};
    c << Case{"text list 10",
              [](ProgramSetup& s) { s.channel[0].active = true; },
              [](programrig::Rig& r) {
                  // The gauge is left with texts 1 and 0 and none under 3. The run removes just
                  // what is there, each right before its replacement: RT0 before ET0WHP and RT1
                  // before ET1Channel 1, while ET3TEST goes out with no RT3 ahead of it.
                  r.dev->Model().wellName.clear();
                  r.dev->Model().texts = {{'1', "OLD1"}, {'0', "OLD0"}};
              },
              QStringList{"IN", "RS", "UH0:8000-0:8000", "FC", "FD", "ZC", "EVN3300", "EVL3100", "EVC2500", "EVX2500",
                          "IT", "ET3TEST", "RT0", "ET0WHP", "SI00:00:01", "SW0", "SD12/20/26", "ST09:15:30", "AC0",
                          "RT1", "ET1Channel 1", "EC1I0", "EC1Z0", "EC1S1000", "AC1"}
                  + Tail()};
    QStringList rev2 = Head();
    // rev2 is also the base of the rev level 3 list, so taking the four cut-offs out here leaves
    // that row free to add its own two.
    for (const char* ev : {"EVN3300", "EVL3100", "EVC2500", "EVX2500"})
        rev2.removeAll(ev);
    // The letter given to SetGauge sets the rev level the row is named for: D is 2, E is 3, F is 4
    // and H is 6.
    c << Case{"rev level 2: no cut-offs", nullptr, [](programrig::Rig& r) { r.SetGauge(11, 'D'); }, rev2 + Tail()};
    QStringList rev3 = rev2;
    // Both inserts go right in front of IT, so the first one made ends up first: EVN3600, EVL3500,
    // IT. The two values differ from the 3300 and 3100 that Head expects on the higher rev levels.
    rev3.insert(rev3.indexOf("IT"), "EVN3600");
    rev3.insert(rev3.indexOf("IT"), "EVL3500");
    c << Case{"rev level 3: two cut-offs", nullptr, [](programrig::Rig& r) { r.SetGauge(11, 'E'); }, rev3 + Tail()};
    c << Case{"rev level 6: four cut-offs", nullptr, [](programrig::Rig& r) { r.SetGauge(11, 'H'); }, Head() + Tail()};
    QStringList v7 = Head();
    // Firmware 7 gets none of these four commands, and its run also ends without RM00; firmware 8
    // keeps all four but ends the same way.
    for (const char* m : {"RS", "UH0:8000-0:8000", "FC", "FD"})
        v7.removeAll(m);
    c << Case{"firmware 7", nullptr, [](programrig::Rig& r) { r.SetGauge(7, 'K'); }, v7 + QStringList{"SR"}};
    c << Case{"firmware 8", nullptr, [](programrig::Rig& r) { r.SetGauge(8, 'K'); }, Head() + QStringList{"SR"}};
    c << Case{"firmware 8, memory not erased at first",
              nullptr,
              [](programrig::Rig& r) {
                  r.SetGauge(8, 'K');
                  // Two refusals use up the first ZC and its repeat, which is what sends the run
                  // into DI2F:7F, IN and FD3. The third ZC then succeeds and the run goes on. With
                  // a single fault the repeat would be answered and the recovery would not be
                  // seen.
                  r.sim.AddFault("ZC", gaugesim::FaultKind::Error, 2);
              },
              QStringList{"IN", "RS", "UH0:8000-0:8000", "FC", "FD", "ZC", "ZC", "DI2F:7F", "IN", "FD3", "ZC",
                          "EVN3300", "EVL3100", "EVC2500", "EVX2500", "IT", "RT3", "ET3TEST", "ET0WHP", "SI00:00:01",
                          "SW0", "SD12/20/26", "ST09:15:30", "AC0", "SR"}};
    c << Case{"PRTD on rev level 9",
              [](ProgramSetup& s) {
                  // List item 3 goes out as code 9, and on this rev level the channel is given its
                  // source with MA1:15 before its text and limits.
                  s.channel[0].active = true;
                  s.channel[0].typeItem = 3;
                  s.channel[0].minimum = 0;
                  s.channel[0].maximum = 400;
              },
              nullptr, Head() + QStringList{"MA1:15", "ET1Channel 1", "EC1I9", "EC1Z0", "EC1S400", "AC1"} + Tail()};
    c << Case{"system source 12",
              [](ProgramSetup& s) { s.systemActive = true; s.sourceItem = 11; },
              nullptr, Head() + QStringList{"MA3:12", "ET6SYSVAL", "EC3I17", "AC3"} + Tail()};
    c << Case{"turbine 3/4 inch, gallons per hour",
              [](ProgramSetup& s) { s.turbineActive = true; },
              nullptr, Head() + QStringList{"ET83/4\"", "EC0I10", "EC0P2950", "AC4"} + Tail()};
    c << Case{"turbine pulses per second",
              [](ProgramSetup& s) {
                  // With the unit buttons off the unit code is 0 whatever units are chosen, and
                  // the factor of 1 makes one pulse count as one.
                  s.turbineActive = true;
                  s.unitButtonsEnabled = false;
                  s.meterText = "Pulses per Second";
                  s.calFactor = 1;
              },
              nullptr, Head() + QStringList{"ET8Pulses per Second", "EC0I0", "EC0P1", "AC4"} + Tail()};
    c << Case{"developer 10X span",
              [](ProgramSetup& s) { s.developer = true; s.tenXSpan = true; },
              nullptr, Head() + QStringList{"EC0S10", "HM"} + Tail()};
    c << Case{"count channels and BiAnalog",
              [](ProgramSetup& s) {
                  // The count channels follow the turbine's AC4: index 0 is sent as AC5 and index
                  // 2 as AC7. Index 1 stays off, so AC6 must be missing.
                  s.countActive[0] = s.countActive[2] = true;
                  s.biAnalog = true;
              },
              nullptr, Head() + QStringList{"AC5", "AC7", "BN"} + Tail()};
    c << Case{"names sent as printable ASCII",
              [](ProgramSetup& s) { s.wellName = QString("WELL\n\x06\x0e\x1b") + QChar(0xE9) + "7"; },
              nullptr, Head("ET3WELL7") + Tail()};
    return c;
}

// Runs every case and checks its transcript.
void RunAll()
{
    for (const Case& c : Cases()) {
        // A new rig for each row: a finished run leaves texts, a programme and a recording in the
        // gauge, and these would change the next transcript.
        programrig::Rig rig;
        // The gauge is changed before the set-up and both before Program, which reads them. The
        // checks are EXPECTs, so one bad row does not hide the rows after it.
        if (c.gauge)
            c.gauge(rig);
        if (c.setup)
            c.setup(rig.ui.setup);
        const auto out = rig.Program();
        EXPECT_EQ(out.result, ProgramResult::Programmed) << c.name << " " << out.failedCommand.toStdString();
        const QStringList got = rig.ProgramCommands();
        EXPECT_EQ(got, c.expected) << c.name << "\n got: " << got.join(" | ").toStdString()
                                   << "\nwant: " << c.expected.join(" | ").toStdString();
    }
}

TEST(ProgramSequence, TranscriptsOfTheSetUps)
{
    RunAll();
}

TEST(ProgramSequence, GermanLocaleSendsTheSameBytes)
{
    // RunAll checks every transcript against the table's bytes.
    const QLocale saved;
    // Qt and the C library each keep a locale of their own, so both are switched: a number written
    // through either one would come out with a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* had = std::setlocale(LC_ALL, nullptr);
    // The text setlocale returns may be overwritten by the next call to it, so the name is copied
    // before the locale is changed.
    const std::string keep = had ? had : "C";
    // Where this locale is not installed the call returns null and changes nothing; the check on
    // the next line concerns Qt's half only.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(QLocale().decimalPoint(), ",");
    RunAll();
    // Both locales belong to the whole process, so they are put back for the tests that run after
    // this one.
    std::setlocale(LC_ALL, keep.c_str());
    QLocale::setDefault(saved);
}

}  // namespace

namespace {

using programrig::Rig;

// Start-time gate: a start 5 s after the current fields or earlier sends
// nothing; a start within the hour asks first (No: nothing sent).
TEST(ProgramSequence, StartTimeGate)
{
    // secondsAhead counts from the current fields. An empty answer leaves a question to its
    // default, and shown is looked for inside the joined "title|text" messages, null where no
    // message is expected. The rows at 5 and 6 stand on the two sides of the gate's limit and must
    // show different messages.
    struct Row {
        int secondsAhead;
        std::optional<host::Answer> answer;
        ProgramResult result;
        bool sends;
        const char* shown;
    } rows[] = {
        {5, {}, ProgramResult::StaysOpen, false, "QUELD Not Programmed|Start Time is earlier than Current Time"},
        {-60, {}, ProgramResult::StaysOpen, false, "QUELD Not Programmed|Start Time is earlier"},
        {6, {}, ProgramResult::StaysOpen, false, "Start Time Discrepancy|Start Time is within one hour"},
        {60, host::Answer::Yes, ProgramResult::Programmed, true, "Start Time Discrepancy|"},
        {2 * 3600, {}, ProgramResult::Programmed, true, nullptr},
    };
    for (const Row& r : rows) {
        Rig rig;
        auto& s = rig.ui.setup;
        s.useSystemTime = true;
        s.startNow = false;
        rig.ui.answer = r.answer;
        // The start stays where it was put; the current fields follow the clock.
        const QDateTime t0 = QDateTime::currentDateTime();
        // The milliseconds are dropped so that the gap to the current fields is exactly
        // secondsAhead; with them, 5 and 6 could blur. Rows that send are then moved up to a whole
        // minute: from 10:15:20, 60 s ahead is 10:16:20, and 40 s more give 10:17:00. A start
        // already on the minute moves by 0.
        QDateTime start = QDateTime(t0.date(), QTime(t0.time().hour(), t0.time().minute(), t0.time().second()))
                              .addSecs(r.secondsAhead);
        // The gauge starts at the minute it is given: a start that is sent
        // is a whole minute, so that its minute lies at least that far
        // ahead and the gauge does not start while the test looks.
        if (r.sends)
            start = start.addSecs((60 - start.time().second()) % 60);
        s.startDate = start.date();
        s.startTime = start.time();
        s.currentDate = t0.date();
        s.currentTime = QTime(t0.time().hour(), t0.time().minute(), t0.time().second());
        bool first = true;
        // The hook sees the set-up when the run asks for it. The first reading keeps the fields
        // set above; later ones follow the clock, as the window's fields would.
        rig.ui.onSetup = [&first](ProgramSetup& s) {
            if (first) {  // the gate reads the fields as they were set
                first = false;
                return;
            }
            const QDateTime now = QDateTime::currentDateTime();
            s.currentDate = now.date();
            s.currentTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
        };
        const auto out = rig.Program();
        EXPECT_EQ(out.result, r.result) << r.secondsAhead;
        EXPECT_EQ(out.sentAnything, r.sends) << r.secondsAhead;
        if (!r.sends) {
            EXPECT_TRUE(rig.ProgramCommands().isEmpty()) << rig.ProgramCommands().join(' ').toStdString();
        }
        if (r.shown) {
            EXPECT_TRUE(rig.ui.messages.join('\n').contains(r.shown)) << rig.ui.messages.join('\n').toStdString();
        }
        // Starting within the hour must not be what a careless Return chooses. Rows that ask
        // nothing have an empty list here and pass.
        for (host::Answer d : rig.ui.defaults)
            EXPECT_EQ(d, host::Answer::No);
        if (r.result == ProgramResult::Programmed) {
            // A start that lies ahead leaves the gauge programmed and waiting, not recording;
            // starting now gives the opposite pair of flags.
            EXPECT_TRUE(rig.prog->StartPending);
            EXPECT_TRUE(rig.dev->Model().programmed);
            EXPECT_FALSE(rig.dev->Model().recording);
        }
    }
}

// A command without its OK stops the run at its step; nothing starts.
TEST(ProgramSequence, FailedCommandStopsTheRunAndNamesTheStep)
{
    // The mnemonic is matched as the beginning of a command, so "SI" catches SI00:00:01. The step
    // is the progress text the user saw last, which the message must quote.
    struct Row {
        const char* mnemonic;
        const char* step;
    } rows[] = {
        {"SI", "Sending Interval..."},
        {"SW", "Sending Window..."},
        {"SD", "Setting Date..."},
        {"ST", "Setting Time..."},
        {"AC0", "Activating Channel 0..."},
        {"EC1S", "Sending Channel 1 Maximum..."},
        {"AC1", "Activating Channel 1..."},
        {"SR", "Start Recording Now..."},
    };
    for (const Row& r : rows) {
        Rig rig;
        // Channel 1 has to be on, or EC1S and AC1 would not be sent and their faults would not be
        // met.
        rig.ui.setup.channel[0].active = true;
        rig.sim.AddFault(r.mnemonic, gaugesim::FaultKind::Error, 2);  // refused, and refused again
        const auto out = rig.Program();
        EXPECT_EQ(out.result, ProgramResult::StaysOpen) << r.mnemonic;
        EXPECT_EQ(out.failedStep, r.step) << r.mnemonic;
        EXPECT_TRUE(out.failedCommand.startsWith(r.mnemonic)) << out.failedCommand.toStdString();
        const QString shown = rig.ui.messages.join('\n');
        EXPECT_TRUE(shown.contains("QUELD Not Programmed|Programming stopped at \"" + QString(r.step)))
            << shown.toStdString();
        EXPECT_FALSE(rig.dev->Model().recording) << r.mnemonic;
        EXPECT_FALSE(rig.dev->Model().programmed) << r.mnemonic;
        // In the SR row the refused command is SR itself, so it is rightly in the transcript; in
        // the other rows the run must stop before it.
        if (QString(r.mnemonic) != "SR") {
            EXPECT_EQ(rig.ProgramCommands().count("SR"), 0) << r.mnemonic;
        }
    }
}

// The gauge pulled while its memory is checked: the run ends at once with
// one message, without re-initialising, re-checking or telling the person
// to retry with no gauge there.
TEST(ProgramSequence, LostLinkEndsTheRunWithOneMessage)
{
    Rig rig;
    QObject::connect(&rig.sim, &gaugesim::GaugeSim::CommandReceived, &rig.sim, [&](const QByteArray& l) {
        // The unplugging is queued for the event loop, so the simulator is not pulled apart inside
        // its own signal while it is still handling the command.
        if (l == "ZC")
            QTimer::singleShot(0, &rig.sim, [&] { rig.sim.Unplug(); });
    });
    const auto out = rig.Program();
    EXPECT_EQ(out.result, ProgramResult::StaysOpen);
    EXPECT_EQ(rig.ui.messages.size(), 1) << rig.ui.messages.join('\n').toStdString();
    EXPECT_TRUE(rig.ui.messages.value(0).contains("lost")) << rig.ui.messages.join('\n').toStdString();
    // These texts belong to the path for memory that is not erased. A dead link also leaves ZC
    // without its OK, so the run has to tell the two apart.
    EXPECT_FALSE(rig.ui.messages.join('\n').contains("not erased properly"));
    EXPECT_FALSE(rig.ui.progress.contains("Re-checking memory..."));
    EXPECT_FALSE(rig.ui.progress.contains("Re-initializing - please wait..."));
    EXPECT_FALSE(rig.dev->Model().programmed);
}

// Readings not downloaded, by the gauge's mark or, on a gauge without one
// (rev D), by its count: the question names the gauge and the readings,
// speaks of data loss and defaults to Cancel, which keeps the readings
// and sends nothing that changes the gauge. OK erases them.
TEST(ProgramSequence, UndownloadedReadingsAreKeptUnlessTheUserAgrees)
{
    struct Case {
        const char* name;
        bool revD;
        QStringList agreedStart;  // the first commands after OK
    };
    const Case cases[] = {
        {"marked gauge", false, {"UH0:8000-0:8000", "IN"}},
        {"rev D, no mark", true, {"IN"}},
    };
    for (const Case& c : cases) {
        for (bool agree : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (agree ? ", OK" : ", default"));
            Rig rig;
            // The revision is set before the recording is made. A rev D gauge keeps no mark, so
            // needsDownload stays false there and the question can rest on the count alone.
            if (c.revD)
                gaugesim::MakeRevD(rig.dev->Model());
            rig.dev->MakeRecording(20);
            rig.dev->Model().needsDownload = !c.revD;
            // The copy lets the refusal be checked byte by byte: a count of 20 alone would not
            // show that a reading had been altered.
            const std::string memory = rig.dev->Memory();
            if (agree)
                rig.ui.answer = host::Answer::Ok;
            const auto out = rig.Program();
            // This one must stop the test if it fails, since the lines below index the first
            // default and the first message.
            ASSERT_EQ(rig.ui.defaults.size(), 1);
            EXPECT_EQ(rig.ui.defaults[0], host::Answer::Cancel);
            EXPECT_TRUE(rig.ui.messages[0].startsWith(c.revD ? "|The QUELD S/N 1234 holds 20 readings.  It keeps no download mark"
                                                           : "|The QUELD S/N 1234 holds 20 readings; its download mark says"))
                << rig.ui.messages[0].toStdString();
            EXPECT_TRUE(rig.ui.messages[0].contains("Continuing ERASES all 20 readings, and they cannot be recovered."))
                << rig.ui.messages[0].toStdString();
            if (!agree) {
                EXPECT_EQ(out.result, ProgramResult::Refused);
                EXPECT_EQ(rig.ProgramCommands(), QStringList{});
                EXPECT_EQ(rig.dev->ReadingCount(), 20);
                EXPECT_EQ(rig.dev->Memory(), memory);
                EXPECT_EQ(rig.sim.State().initialised, 0);
            } else {
                EXPECT_EQ(out.result, ProgramResult::Programmed);
                const QStringList cmds = rig.ProgramCommands();
                // The gauge slept while the question waited.
                EXPECT_EQ(cmds.value(0), "PD") << cmds.join(' ').toStdString();
                // The comparison skips the PD. The marked gauge gets its UH0 before the IN, the
                // rev D gauge goes straight to IN.
                EXPECT_EQ(cmds.mid(1, int(c.agreedStart.size())), c.agreedStart) << cmds.join(' ').toStdString();
                // Erased: the gauge holds only the new recording's first
                // reading, taken as it started.
                EXPECT_EQ(rig.dev->ReadingCount(), 1);
                EXPECT_TRUE(rig.dev->Model().recording);
            }
        }
    }
}

// The gauge is read again right before the first command that changes it:
// one that records now, or whose status cannot be read, is left alone.
TEST(ProgramSequence, GaugeReadAgainBeforeTheFirstChange)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> prepare;
        const char* shown;
    };
    const Case cases[] = {
        {"recording", [](Rig& r) { r.dev->Model().recording = true; }, "The QUELD is recording now."},
        {"status not read", [](Rig& r) { r.sim.AddFault("UI26", gaugesim::FaultKind::Error, 2); },
         "The QUELD's status could not be read (UI26 answered ERROR)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dev->MakeRecording(20);
        // With the readings marked as downloaded and every question answered OK, the data loss
        // question cannot be what stops the run; only the state made by prepare can.
        rig.dev->Model().needsDownload = false;
        rig.ui.answer = host::Answer::Ok;
        // This comes after MakeRecording so that its changes to the gauge are the last ones made.
        c.prepare(rig);
        const auto out = rig.Program();
        EXPECT_EQ(out.result, ProgramResult::StaysOpen);
        EXPECT_FALSE(out.sentAnything);
        EXPECT_TRUE(rig.ui.messages.join('\n').contains(c.shown)) << rig.ui.messages.join('\n').toStdString();
        EXPECT_EQ(rig.ProgramCommands(), QStringList{});
        EXPECT_EQ(rig.dev->ReadingCount(), 20);
        EXPECT_EQ(rig.sim.State().initialised, 0);
    }
}

// With the system time, SD and ST carry the computer's clock as they are
// sent: the gauge's clock is within a second of the computer's.
TEST(ProgramSequence, StartNowSetsTheGaugeClockAndRecords)
{
    Rig rig;
    rig.ui.setup.useSystemTime = true;
    rig.ui.setup.currentDate = QDate(2001, 1, 1);  // stale fields are not what is sent
    // The two times enclose the run, so the gauge's clock can be checked against a span and not
    // against a single moment that a slow run would miss.
    const QDateTime setFrom = QDateTime::currentDateTime();
    const auto out = rig.Program();
    const QDateTime setTo = QDateTime::currentDateTime();
    EXPECT_EQ(out.result, ProgramResult::Programmed);
    EXPECT_TRUE(rig.dev->Model().recording);
    EXPECT_FALSE(rig.dev->Model().programmed);
    EXPECT_EQ(testsupport::ClockWasSetBetween([&] { return rig.prog->Clock(); }, setFrom, setTo), "");
    EXPECT_EQ(rig.prog->Cutoffs.value("EVN"), 3300);
    EXPECT_EQ(rig.prog->Text('3'), "TEST");
    EXPECT_EQ(rig.prog->Text('0'), "WHP");
    // Bit 0 alone is set: channel 0 is recorded and no other channel was turned on.
    EXPECT_EQ(rig.prog->Active, 0x01);
    // The status the data module reads afterwards.
    rig.m->SetStatusGood(false);
    EXPECT_TRUE(rig.m->GetIsRecording());
}

TEST(ProgramTables, TypesLimitsAndDefaults)
{
    using programming::TypeOfItem;
    using programming::UpperLimit;
    // Each row pairs a list position with the code sent, which part ways from item 3 on: 3 is code
    // 9, 5 is 14 and 6 is 15, though item 4 is 4. The upper limit depends on the channel for item
    // 2 only: practically none on channel 1, 1000 on channel 2.
    struct Row {
        int item, code;
        double lower, upper1, upper2, min, max;
    } rows[] = {
        {0, 0, -100, 10500, 10500, 0, 1000},  {1, 1, -100, 400, 400, 50, 250},
        {2, 2, -100, 3.4e38, 1000, 0, 150},   {3, 9, -50, 800, 800, 0, 400},
        {4, 4, -100, 6400, 6400, 800, 3200},  {5, 14, -3.4e38, 3.4e38, 3.4e38, 0, 100000},
        {6, 15, -3.4e38, 3.4e38, 3.4e38, 0, 100000},
    };
    for (const Row& r : rows) {
        const auto& t = TypeOfItem(r.item);
        EXPECT_EQ(t.code, r.code);
        EXPECT_EQ(t.lower, r.lower);
        EXPECT_EQ(UpperLimit(r.item, 1), r.upper1);
        EXPECT_EQ(UpperLimit(r.item, 2), r.upper2);
        EXPECT_EQ(t.defMin, r.min);
        EXPECT_EQ(t.defMax, r.max);
    }
}

TEST(ProgramTables, MultipliersAndUnitCodes)
{
    using programming::FlowMultiplier;
    using programming::FlowUnitCode;
    // The factor is pulses per gallon, so one pulse per second is 3600 / 2950 = 1.2203 gallons per
    // hour.
    EXPECT_EQ(QString::number(FlowMultiplier(2950, false, 1, false), 'g', 5), "1.2203");
    // Per day in barrels of 42 gallons: 86400 / 2950 / 42 = 0.69734.
    EXPECT_EQ(QString::number(FlowMultiplier(2950, true, 2, false), 'g', 5), "0.69734");
    EXPECT_EQ(FlowMultiplier(1, false, 1, true), 1.0);
    EXPECT_EQ(FlowMultiplier(0, false, 1, false), 0.0);  // never a division by zero
    EXPECT_EQ(FlowUnitCode(true, true, false, false, true, false), 10);
    // The same units as the line above, but with the first argument false: the code falls to 0, as
    // the pulses per second row expects.
    EXPECT_EQ(FlowUnitCode(false, true, false, false, true, false), 0);
    EXPECT_EQ(FlowUnitCode(true, false, true, false, false, true), 20);
}

TEST(ProgramTables, SourceNamesByRevLevelAndBoard)
{
    using programming::SourceNames;
    // The index counts from 0, so entry 11 is the source sent as 12. Its name depends on both
    // arguments: on rev level 6 it is Vswitched for board 2 and Temperature for board 4.
    EXPECT_EQ(SourceNames(6, 2)[11], "Vswitched");
    EXPECT_EQ(SourceNames(6, 4)[11], "Temperature");
    EXPECT_EQ(SourceNames(6, 4)[15], "TP2-unused");
    EXPECT_EQ(SourceNames(3, 1)[2], "Vraw");
    EXPECT_EQ(SourceNames(9, 1)[4], "Vprimary");
    EXPECT_EQ(SourceNames(11, 1)[10], "Vrtdsply");
    EXPECT_EQ(SourceNames(7, 1)[11], "Vswitched/Temp");
    EXPECT_EQ(programming::MaskItemNames(3, 1)[12], "Isns - bat");
    EXPECT_EQ(programming::MaskItemNames(9, 1)[2], "Vext");
    EXPECT_EQ(programming::MaskItemNames(9, 1)[3], "Vcapacitor");
}

TEST(ProgramTables, GaugeTextsIgnoreTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(programming::GeneralFloatText(static_cast<float>(0.1)), "0.100000001490116");
    EXPECT_EQ(programming::GeneralFloatText(1.5), "1.5");
    // This literal is closer to 48000 than to the next double, so it is 48000 exactly; the text
    // must carry no decimal point and no zeros after one.
    EXPECT_EQ(programming::GeneralFloatText(48000.000000000001), "48000");
    EXPECT_EQ(programming::StartCommand(QDate(2026, 12, 24), QTime(14, 30)), "SR14:30 12/24/26");
    EXPECT_EQ(programming::GaugeDate(QDate(2027, 1, 5)), "01/05/27");
    // A list with nothing selected counts as the 1 s interval, which is why item -1 is refused in
    // the old gauge test below.
    EXPECT_EQ(programming::IntervalText(-1), "00:00:01");
    EXPECT_EQ(programming::IntervalText(12), "00:00:00.50");
    QLocale::setDefault(QLocale::c());
}

}  // namespace

// Rev 1 to 5: whatever set the interval, a run with an external
// transducer under 2 s sends nothing and says why.
TEST(ProgramSequence, ShortIntervalWithExternalTransducerOnOldGaugeSendsNothing)
{
    // Item 10 is 2 s, the shortest interval that passes; 11 and -1 are both 1 s. The rows with
    // channel2 show that the rule covers either external channel.
    const struct {
        int item;
        bool channel2;
        bool programmed;
    } cases[] = {{11, false, false}, {-1, false, false}, {15, true, false}, {10, false, true}, {10, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        programrig::Rig rig;
        rig.SetGauge(11, 'F');  // rev level 4
        // The interval is put straight into the set-up, past the window's own check, so it is the
        // run's check that is tested here.
        rig.ui.setup.intervalItem = c.item;
        rig.ui.setup.channel[c.channel2 ? 1 : 0].active = true;
        const auto out = rig.Program();
        EXPECT_EQ(out.result == ProgramResult::Programmed, c.programmed);
        const QStringList sent = rig.ProgramCommands();
        if (c.programmed) {
            EXPECT_TRUE(sent.contains("SI00:00:02"));
            EXPECT_TRUE(sent.contains(c.channel2 ? "AC2" : "AC1"));
        } else {
            EXPECT_FALSE(sent.contains("IN")) << sent.join(' ').toStdString();
            EXPECT_FALSE(sent.contains("CE"));
            // contains compares whole entries, whereas filter looks inside them, so this rules out
            // an SI with any interval at all.
            EXPECT_TRUE(sent.filter("SI").isEmpty());
            EXPECT_TRUE(rig.ui.messages.contains(QString("QUELD Not Programmed|") + programming::kIntervalMessage))
                << rig.ui.messages.join('\n').toStdString();
        }
    }
}
