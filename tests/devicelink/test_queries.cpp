// Status, version and typed queries against the simulated gauge.
#include "test_comport_fixture.h"

#include <QDate>
#include <QLocale>
#include <clocale>
#include <cmath>

using gaugesim::FaultKind;

// Sends version, status and typed queries through the port to the simulated gauge and checks both
// the values and the commands that were needed for them. The version comes first: its revision
// decides whether the status is one "SS" or a series of registers, and its firmware number whether
// the transducer is asked about. Results are kept in the port's fields, and the getters ask again
// when those are stale or unknown. Many tests therefore count commands, or inject errors and
// silence to see what a failed read leaves behind.
TEST_F(ComPortTest, VersionRepliesOfEveryBoardAndRevision)
{
    // The revision level counts letters from C, so C is 1, H is 6 and N is 12. The board comes
    // from the two letters after "QUELD". Of the version's three parts the middle one is dropped:
    // "OSV11.01.02" gives major 11, minor 2 and the text "11.02".
    const struct {
        QByteArray reply;
        int rev;
        int board;
        int major;
        int minor;
        QString text;
    } cases[] = {
        {"QUELDJH rev. C OSV9.00.07 01/02/05", 1, 1, 9, 7, "9.07 01/02/05"},
        {"QUELDJA rev. D OSV8.00.12 02/03/06", 2, 2, 8, 12, "8.12 02/03/06"},
        {"QUELDJB rev. E OSV10.00.01 03/04/07", 3, 3, 10, 1, "10.01 03/04/07"},
        {"QUELDJC rev. F OSV11.01.02 04/05/08", 4, 4, 11, 2, "11.02 04/05/08"},
        {"QUELDJE rev. G OSV12.00.03 05/06/09", 5, 5, 12, 3, "12.03 05/06/09"},
        {"QUELDJC rev. H OSV10.00.05 03/14/19", 6, 4, 10, 5, "10.05 03/14/19"},
        {"QUELDJC rev. I OSV10.00.05 03/14/19", 7, 4, 10, 5, "10.05 03/14/19"},
        {"QUELDJC rev. J OSV10.00.05 03/14/19", 8, 4, 10, 5, "10.05 03/14/19"},
        {"QUELDJC rev. K OSV10.00.05 03/14/19", 9, 4, 10, 5, "10.05 03/14/19"},
        {"QUELDJC rev. L OSV10.00.05 03/14/19", 10, 4, 10, 5, "10.05 03/14/19"},
        // Revision M names its own board whatever the letters say.
        {"QUELDJA rev. M OSV14.00.20 06/07/21", 11, 6, 14, 20, "14.20 06/07/21"},
        {"QUELDJE rev. N OSV14.00.21 06/07/22", 12, 5, 14, 21, "14.21 06/07/22"},
        // Unknown board letters and revision letters leave 0.
        {"QUELDXX rev. B OSV10.00.05 03/14/19", 0, 0, 10, 5, "10.05 03/14/19"},
    };
    sim.SetAnswer("UI2E", "0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.constData());
        sim.SetAnswer("VR", c.reply);
        Wake();
        // This does the read; the getters after it should find their values in the fields, which
        // the command count below confirms.
        EXPECT_EQ(port->UpdateRevLevel(), c.rev);
        EXPECT_EQ(port->GetVKTBoardType(), c.board);
        EXPECT_EQ(port->GetMajorVersion(), c.major);
        EXPECT_EQ(port->GetMinorVersion(), c.minor);
        EXPECT_EQ(port->GetVKTOSVerDate(), c.text);
        if (c.rev != 0) {
            // Read once, then answered from the fields; "UI2E" only from
            // firmware 10 on.
            EXPECT_EQ(sim.CountCommands("VR"), 1);
            EXPECT_EQ(sim.CountCommands("UI2E"), c.major > 9 ? 1 : 0);
        } else {
            // Without a revision every getter reads the version again.
            EXPECT_GT(sim.CountCommands("VR"), 1);
        }
    }
}

TEST(VersionParser, ShortAndMalformedRepliesStayInside)
{
    // These go straight to the parser, without a port. A field that is cut off or unreadable stays
    // 0 while the others are still taken: "QUELDJC rev. H OSV" gives revision 6 and board 4 but no
    // version. The last row passes its length explicitly, since a QByteArray made from the bare
    // literal would end at the first NUL.
    const struct {
        QByteArray reply;
        int rev;
        int board;
        int major;
        int minor;
    } cases[] = {
        {"", 0, 0, 0, 0},
        {"QUELD", 0, 0, 0, 0},
        {"QUELDJC", 0, 0, 0, 0},         // board letters at the very end
        {"QUELDJC r", 0, 4, 0, 0},
        {"rev. ", 0, 0, 0, 0},           // no letter after "rev. "
        {"rev. M", 11, 6, 0, 0},
        {" OSV1", 0, 0, 0, 0},           // too short for a version
        {"x OSV10.00.0", 0, 0, 10, 0},   // the second minor digit is missing
        {"x OSV10.00.05", 0, 0, 10, 5},
        {"x OSVAB.CD.EF 1/2/3", 0, 0, 0, 0},
        {"QUELDJC rev. H OSV", 6, 4, 0, 0},
        {QByteArray("QUELD\0\0 rev. \0 OSV\0\0\0\0\0\0\0\0", 27), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Shown as hex, because a reply with NUL bytes would be cut short in the trace.
        SCOPED_TRACE(c.reply.toHex().constData());
        const vktreply::Version v = vktreply::ParseVersion(c.reply);
        EXPECT_EQ(v.revLevel, c.rev);
        EXPECT_EQ(v.boardType, c.board);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        // 14 characters is the length of a full entry such as "14.20 06/07/21".
        EXPECT_LE(v.osVerDate.size(), 14);
    }
}

TEST_F(ComPortTest, FailedVersionQueryLeavesZeros)
{
    Wake();
    // The count of 100 outlasts the retry and the getters, which with revision 0 each read the
    // version again; with a smaller count one of them could get a good reply.
    sim.AddFault("VR", FaultKind::Error, 100);
    EXPECT_EQ(port->UpdateRevLevel(), 0);
    EXPECT_EQ(port->GetVKTBoardType(), 0);
    EXPECT_EQ(port->GetMajorVersion(), 0);
    EXPECT_TRUE(port->GetVKTOSVerDate().isEmpty());
    // With no version read the major number is 0, below the 10 from which "UI2E" is asked.
    EXPECT_EQ(sim.CountCommands("UI2E"), 0);
}

// A version read that fails says nothing of the transducer: the flags of
// the gauge read before do not stay.
TEST_F(ComPortTest, FailedVersionQueryClearsTheTransducerFlags)
{
    // Both flags are set by a good read first; otherwise their being false at the end would prove
    // nothing.
    sim.SetAnswer("UI2E", "6");
    Wake();
    ASSERT_GT(port->UpdateRevLevel(), 0);
    ASSERT_TRUE(port->GetIsDigitalXDCR());
    ASSERT_TRUE(port->GetIsBisexualXDCR());
    sim.AddFault("VR", FaultKind::Error, 100);
    EXPECT_EQ(port->UpdateRevLevel(), 0);
    EXPECT_FALSE(port->GetIsDigitalXDCR());
    EXPECT_FALSE(port->GetIsBisexualXDCR());
}

TEST_F(ComPortTest, TransducerFlagsFromUI2E)
{
    // Bit 2 of the reply means digital and bit 1 bisexual: "6" sets both, while "9" has neither
    // bit and sets none.
    const struct {
        QByteArray reply;
        bool digital;
        bool bisexual;
    } cases[] = {{"6", true, true}, {"4", true, false}, {"2", false, true}, {"9", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.constData());
        sim.SetAnswer("UI2E", c.reply);
        Wake();
        port->UpdateRevLevel();
        EXPECT_EQ(port->GetIsDigitalXDCR(), c.digital);
        EXPECT_EQ(port->GetIsBisexualXDCR(), c.bisexual);
    }
}

TEST_F(ComPortTest, StatusByRevision)
{
    // From revision H on, the status is put together from registers: the low three bits come from
    // UI22 and the bits above them from UI26. With "2F" and "0B" that is 0x28 | 0x03 = 0x2B, while
    // the channel keeps the whole 0x0B. "ME" codes the memory: 1 is 1 MiB, 3 is 5 MiB, and an
    // unknown code falls back to the 512 KiB that revision D gets without asking.
    const struct {
        const char* name;
        QByteArray vr;
        QByteArray ss, ui26, ui22, ui25, me;
        int status;
        int channel;
        bool needsDownload;
        quint32 memory;
        QList<QByteArray> sent;  // status commands, in order
    } cases[] = {
        {"rev D: SS", "QUELDJA rev. D OSV9.00.07 01/02/05", "60", "", "", "", "",
         0x60, 0, false, 524288u, {"SS"}},
        {"rev H: registers", "QUELDJC rev. H OSV10.00.05 03/14/19", "", "2F", "0B", "04", "1",
         0x20 | 0x08 | 0x03, 0x0B, true, 1048576u, {"UI26", "UI22", "UI25", "ME"}},
        {"rev H, 5 MB", "QUELDJC rev. H OSV12.00.05 03/14/19", "", "40", "00", "00", "3",
         0x40, 0x00, false, 5242880u, {"UI26", "UI22", "UI25", "ME"}},
        {"rev H, unknown size", "QUELDJC rev. H OSV12.00.05 03/14/19", "", "40", "00", "00", "7",
         0x40, 0x00, false, 524288u, {"UI26", "UI22", "UI25", "ME"}},
    };
    sim.SetAnswer("UI2E", "0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.SetAnswer("VR", c.vr);
        for (const auto& [m, v] : {std::pair{"SS", c.ss}, {"UI26", c.ui26}, {"UI22", c.ui22},
                                   {"UI25", c.ui25}, {"ME", c.me}})
            if (!v.isEmpty())
                sim.SetAnswer(m, v);
        Wake();
        // Forgets the revision of the row before, so that the new "VR" reply is read and picks the
        // status commands.
        port->SetRevLevel(0);
        EXPECT_EQ(port->QUELDStatus(), c.status);
        EXPECT_EQ(port->GetStatusByte(), c.status);  // answered from the fields
        EXPECT_TRUE(port->GetStatusGood());
        EXPECT_EQ(port->GetIsRecording(), (c.status & 0x20) != 0);
        EXPECT_EQ(port->GetIsProgrammed(), (c.status & 0x40) != 0);
        EXPECT_EQ(port->GetMemorySize(), c.memory);
        if (!c.ss.isEmpty()) {
            EXPECT_EQ(sim.CountCommands("UI26"), 0);
        } else {
            EXPECT_EQ(port->GetChannel(), c.channel);
            EXPECT_EQ(port->GetNeedsDownload(), c.needsDownload);
        }
        // Leaves out the version, "UI2E" and other traffic. As the getters ran before this, an
        // exact match also shows that they sent no status command of their own.
        QList<QByteArray> status;
        for (const QByteArray& l : sim.CommandLines())
            if (l == "SS" || (l.startsWith("UI2") && l != "UI2E") || l == "ME")
                status << l;
        EXPECT_EQ(status, c.sent);
    }
}

TEST_F(ComPortTest, StatusGetterQueriesAgainAfterAnotherCommand)
{
    sim.SetAnswer("AA", "1");
    Wake();
    port->QUELDStatus();
    // Counted relative to this point, since what matters is whether a getter adds a query.
    const int first = sim.CountCommands("UI26");
    port->GetStatusByte();
    EXPECT_EQ(sim.CountCommands("UI26"), first);
    ASSERT_TRUE(port->SendQUELD("AA"));  // the unlock marks the status stale
    EXPECT_FALSE(port->GetStatusGood());
    port->GetStatusByte();
    EXPECT_EQ(sim.CountCommands("UI26"), first + 1);
}

// A register that was not read leaves the whole status unknown: -1, not
// recording, not programmed, readings assumed waiting, the register and
// what came back named; the registers after it are not asked.
TEST_F(ComPortTest, StatusRegisterNotReadLeavesTheStatusUnknown)
{
    // "ERROR" is asked once more, so the register appears twice in the sent list; silence and an
    // unreadable answer are not repeated. The list stops at the failing register: with "UI22"
    // failing, neither "UI25" nor "ME" follows.
    const struct {
        const char* name;
        int rev;
        const char* reg;
        FaultKind fault;   // Garbage: the answer below instead
        QByteArray answer;
        const char* problem;
        QList<QByteArray> sent;
    } cases[] = {
        {"UI26 ERROR", 6, "UI26", FaultKind::Error, "", "UI26 answered ERROR", {"UI26", "UI26"}},
        {"UI26 silence", 6, "UI26", FaultKind::Silence, "", "UI26 got no answer", {"UI26"}},
        {"UI26 no number", 6, "UI26", FaultKind::Garbage, "X8", "UI26 answered \"X8\", which is no status", {"UI26"}},
        {"UI22 ERROR", 6, "UI22", FaultKind::Error, "", "UI22 answered ERROR", {"UI26", "UI22", "UI22"}},
        {"UI25 ERROR", 6, "UI25", FaultKind::Error, "", "UI25 answered ERROR", {"UI26", "UI22", "UI25", "UI25"}},
        {"UI25 silence", 6, "UI25", FaultKind::Silence, "", "UI25 got no answer", {"UI26", "UI22", "UI25"}},
        {"SS ERROR", 2, "SS", FaultKind::Error, "", "SS answered ERROR", {"SS", "SS"}},
        {"SS empty", 2, "SS", FaultKind::Garbage, "", "SS answered \"\", which is no status", {"SS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ClearFaults();
        sim.SetAnswer("SS", "20");
        sim.SetAnswer("UI26", "28");
        sim.SetAnswer("UI22", "07");
        sim.SetAnswer("UI25", "04");
        // An unreadable answer is set as the reply itself. The other failures are injected twice,
        // to cover the first try and the retry after an "ERROR".
        if (c.fault == FaultKind::Garbage)
            sim.SetAnswer(c.reg, c.answer);
        else
            sim.AddFault(c.reg, c.fault, 2);
        // Silence is waited out in full, so the short wait keeps those rows quick; answered
        // commands end with their reply.
        port->SetCommandSpeed(c.fault == FaultKind::Silence ? kShortTicks : kAnsweredTicks);
        Wake();
        // Revision 2 takes the "SS" road and revision 6 the register road.
        port->SetRevLevel(c.rev);
        port->SetMajorVersion(10);
        port->SetNeedsDownload(false);
        port->SetIsRecording(true);
        EXPECT_EQ(port->QUELDStatus(), -1);
        EXPECT_FALSE(port->GetStatusGood());
        EXPECT_EQ(port->StatusProblem(), QString::fromLatin1(c.problem));
        QList<QByteArray> status;
        for (const QByteArray& l : sim.CommandLines())
            if (l == "SS" || (l.startsWith("UI2") && l != "UI2E") || l == "ME")
                status << l;
        EXPECT_EQ(status, c.sent);
        sim.ClearTranscript();
        // A silent row uses up just one of its two faults; the one left over would spoil the
        // second read below.
        sim.ClearFaults();
        // Clearing faults does not take back a set answer, so the unreadable rows would fail again
        // here. For the others "SS" gives 0x20, and the registers give 0x28 | 0x07 = 0x2F.
        if (c.fault != FaultKind::Garbage) {
            EXPECT_EQ(port->QUELDStatus(), c.rev < 3 ? 0x20 : 0x2F) << "read again once the gauge answers";
            EXPECT_TRUE(port->GetStatusGood());
            EXPECT_TRUE(port->StatusProblem().isEmpty());
        }
        port->SetCommandSpeed(kAnsweredTicks);
    }
    // The unknown status's flags as callers see them.
    sim.AddFault("UI26", FaultKind::Error, 2);
    Wake();
    port->SetRevLevel(6);
    // Set to false first, so that the true below must come from the failed read.
    port->SetNeedsDownload(false);
    EXPECT_EQ(port->QUELDStatus(), -1);
    // With the status unknown the getters ask the gauge again; these further errors keep them from
    // reading a good status in between.
    sim.AddFault("UI26", FaultKind::Error, 20);
    EXPECT_FALSE(port->GetIsRecording());
    EXPECT_FALSE(port->GetIsProgrammed());
    EXPECT_TRUE(port->GetNeedsDownload());
    EXPECT_EQ(port->GetStatusByte(), -1);
}

TEST_F(ComPortTest, StatusOfALostLinkIsUnknown)
{
    Wake();
    port->SetRevLevel(6);
    port->SetCommandSpeed(kShortTicks);
    sim.Unplug();
    EXPECT_EQ(port->QUELDStatus(), -1);
    // Only the register's name is compared, as the rest of the text depends on how the lost link
    // shows itself.
    EXPECT_TRUE(port->StatusProblem().startsWith("UI26 ")) << port->StatusProblem().toStdString();
    EXPECT_FALSE(port->GetStatusGood());
}

TEST_F(ComPortTest, TypedQueries)
{
    // Text after a number is ignored, so "12.5%RH" reads as 12.5. "1,5" is not read as 1 but
    // refused as a whole, and the caller's default comes back, as it does for an empty reply.
    const struct {
        QByteArray reply;
        float def;
        float value;
    } floats[] = {
        {"12.5%RH", -1.f, 12.5f},
        {"3.75", -1.f, 3.75f},
        {"-0.25", 9.f, -0.25f},
        {"1,5", 9.f, 9.f},     // a comma is no decimal point here
        {"abc", 7.f, 7.f},
        {"", 7.f, 7.f},
    };
    for (const auto& c : floats) {
        SCOPED_TRACE(c.reply.constData());
        sim.SetAnswer("FQ", c.reply);
        Wake();
        EXPECT_FLOAT_EQ(port->GetQUELDFloat("FQ", c.def), c.value);
    }
    sim.SetAnswer("PQ", "14.504");
    // One bar is about 14.504 psi: the gauge's figure is taken as psi and converted to the unit
    // asked for.
    EXPECT_NEAR(port->GetQUELDPressure("PQ", 0.f, vktBAR), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(port->GetQUELDPressure("PQ", 0.f, vktPSI), 14.504f);

    // Seconds since midnight, with the fraction cut off and not rounded: 12:34:56.78 is 43200 +
    // 2040 + 56 = 45296. A reply that is no time of day gives -1.
    const struct {
        QByteArray reply;
        qint32 time;
    } times[] = {{"12:34:56.78", 45296}, {"00:00:00", 0}, {"23:59:59", 86399},
                 {"25:00:00", -1}, {"noon", -1}};
    for (const auto& c : times) {
        SCOPED_TRACE(c.reply.constData());
        sim.SetAnswer("TQ", c.reply);
        EXPECT_EQ(port->GetQUELDTime("TQ"), c.time);
    }
    // Days since 1 January 1600, which itself is day 0. Two-digit years fall in two centuries, 19
    // in 2019 and 95 in 1995. An impossible date such as 02/30 or another notation gives -1.
    const struct {
        QByteArray reply;
        qint32 day;
    } dates[] = {
        {"12/31/1959", 131486},
        {"01/01/1600", 0},
        {"03/14/19", static_cast<qint32>(QDate(1600, 1, 1).daysTo(QDate(2019, 3, 14)))},
        {"03/14/95", static_cast<qint32>(QDate(1600, 1, 1).daysTo(QDate(1995, 3, 14)))},
        {"02/30/2020", -1},
        {"2020-01-01", -1},
    };
    for (const auto& c : dates) {
        SCOPED_TRACE(c.reply.constData());
        sim.SetAnswer("DQ", c.reply);
        EXPECT_EQ(port->GetQUELDDate("DQ"), c.day);
    }
}

TEST_F(ComPortTest, FailedTypedQueriesGiveDefaults)
{
    Wake();
    sim.SetAnswer("FQ", "1.0");
    // Two errors cover the query and its retry; after a single one the retry would read 1.0 and
    // the default would not be seen.
    sim.AddFault("FQ", FaultKind::Error, 2);
    EXPECT_FLOAT_EQ(port->GetQUELDFloat("FQ", 4.5f), 4.5f);
    sim.SetAnswer("TQ", "12:00:00");
    sim.AddFault("TQ", FaultKind::Error, 2);
    // A query that fails gives 0, unlike an answer that cannot be read, which gives -1.
    EXPECT_EQ(port->GetQUELDTime("TQ"), 0);
    sim.SetAnswer("DQ", "01/01/2000");
    // One silence is enough, because a query without an answer is not sent again.
    sim.AddFault("DQ", FaultKind::Silence, 1);
    port->SetCommandSpeed(kShortTicks);  // this one times out
    EXPECT_EQ(port->GetQUELDDate("DQ"), 0);
}

TEST_F(ComPortTest, NumbersReadTheSameUnderADecimalCommaLocale)
{
    const QLocale before = QLocale();
    // Copied into a string, because later setlocale calls may overwrite the text the pointer
    // refers to.
    const std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The C library too, where the system has such a locale.
    const bool cComma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // The gauge writes a decimal point whatever the user's locale; read by German rules, where the
    // point groups thousands, this would not be 3.75.
    sim.SetAnswer("FQ", "3.75");
    Wake();
    EXPECT_FLOAT_EQ(port->GetQUELDFloat("FQ", 0.f), 3.75f);
    // Nothing process-wide was switched and left behind.
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    // Skipped where the system has no such locale: setlocale then returned null and changed
    // nothing.
    if (cComma) {
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // Both settings hold for the whole process and would reach the tests that run after this one.
    // The checks above are EXPECTs, which do not leave the function, so a failure there still gets
    // to these lines.
    std::setlocale(LC_NUMERIC, cBefore.c_str());
    QLocale::setDefault(before);
}
