// Device operations against the simulated gauge: the OR listing with and
// without the clear, clear and restart, the field-anomaly read, the status
// report, and the turbine unit helpers.
#include "test_mainroad_rig.h"

#include <QFile>

using roadrig::Rig;

TEST(DeviceOps, OrListingClearsOnlyAComplete)
{
    struct Case { int lines; bool complete; bool cleared; };
    // 1000 readings: only a line for every one of them lets the gauge be
    // cleared; 999 keep the gauge and the file, and say both counts.
    const Case cases[] = {{950, false, false}, {999, false, false}, {1000, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(1000));
        r.dev->SetOrLines(c.lines);
        const QString file = r.root.filePath("ORFILE.TXT");
        ASSERT_TRUE(r.m->AcquirePort());
        EXPECT_EQ(r.m->DownloadORFileAndRestart(nullptr, file), c.complete);
        r.m->ReleasePort();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().count("\r\n"), c.lines);
        EXPECT_EQ(r.dev->Clears(), c.cleared ? 1 : 0);
        const QStringList cmds = r.Commands();
        if (c.cleared) {
            const qsizetype rs = cmds.indexOf("RS");
            ASSERT_GE(rs, 0);
            EXPECT_EQ(cmds.mid(rs, 4), (QStringList{"RS", "UH0:8000-0:8000", "CR", "SR"}));
        } else {
            EXPECT_FALSE(cmds.contains("CR"));
            EXPECT_TRUE(r.prompts.Shown("was not cleared"));
            EXPECT_TRUE(r.prompts.Shown(QString("The listing holds %1 of 1000 readings").arg(c.lines)));
        }
        EXPECT_EQ(cmds.last(), "PD");
    }
}

// No count from the gauge: the listing is not asked for and nothing is
// erased; an unwritable file keeps the readings too.
TEST(DeviceOps, OrListingNeverClearsWithoutCountOrFile)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(20));
    ASSERT_TRUE(r.m->AcquirePort());
    // complete, but the file cannot be written: not cleared, and no success
    EXPECT_FALSE(r.m->DownloadORFileAndRestart(nullptr, r.root.filePath("no/such/folder/OR.TXT")));
    EXPECT_EQ(r.dev->Clears(), 0);
    EXPECT_TRUE(r.prompts.Shown("could not be saved"));
    r.sim.SetAnswer("NR", "ERROR");
    r.sim.ClearTranscript();
    EXPECT_FALSE(r.m->DownloadORFileAndRestart(nullptr, r.root.filePath("OR2.TXT")));
    EXPECT_TRUE(r.prompts.Shown("did not report its number of readings"));
    EXPECT_FALSE(QFile::exists(r.root.filePath("OR2.TXT")));
    EXPECT_FALSE(r.Commands().contains("OR"));
    EXPECT_EQ(r.dev->Clears(), 0);
    r.m->ReleasePort();
}

// No gauge answers the search: both listings say so, as every road does,
// and write no file.
TEST(DeviceOps, OrListingWithNoGaugeSaysItWasNotFound)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "and restart" : "only");
        Rig r;
        r.sim.SetSilent(true);
        const QString file = r.root.filePath("ORFILE.TXT");
        ASSERT_TRUE(r.m->AcquirePort());
        EXPECT_FALSE(restart ? r.m->DownloadORFileAndRestart(nullptr, file) : r.m->DownloadORFile(nullptr, file));
        r.m->ReleasePort();
        EXPECT_EQ(r.main.notFoundReports, 1);
        EXPECT_TRUE(r.prompts.Shown("QUELD Not Found!!!")) << r.prompts.messages.join('\n').toStdString();
        EXPECT_EQ(r.m->LastORMessage, "QUELD Not Found!!!");
        EXPECT_FALSE(QFile::exists(file));
    }
}

// A gauge that reads no readings right now has none at risk: the restart
// asked for goes through the gate and is made (no listing is asked for).
TEST(DeviceOps, OrAndRestartRestartsAGaugeWithNoReadings)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(0));
    r.dev->Model().needsDownload = false;
    const QString file = r.root.filePath("ORFILE.TXT");
    ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_TRUE(r.m->DownloadORFileAndRestart(nullptr, file)) << r.m->LastORMessage.toStdString();
    r.m->ReleasePort();
    const QStringList cmds = r.Commands();
    EXPECT_FALSE(cmds.contains("OR")) << cmds.join(' ').toStdString();
    const qsizetype rs = cmds.indexOf("RS");
    ASSERT_GE(rs, 0) << cmds.join(' ').toStdString();
    EXPECT_EQ(cmds.mid(rs, 4), (QStringList{"RS", "UH0:8000-0:8000", "CR", "SR"}));
    EXPECT_EQ(r.dev->Clears(), 1);
    EXPECT_FALSE(r.prompts.Shown("not cleared")) << r.prompts.messages.join('\n').toStdString();
    EXPECT_EQ(cmds.last(), "PD");
}

TEST(DeviceOps, FieldAnomalyReadByRevLevel)
{
    struct Case { char letter; const char* presence; const char* page; };
    const Case cases[] = {{'H', "UE64FF", "UHFF:00:6400-64FF"}, {'J', "UE80FF", "UHFF:00:8000-80FF"},
                          {'M', "UE00FF", "UHFF:00:0000-00FF"}};
    for (const Case& c : cases) {
        Rig r;
        r.dev->Model().revLetter = c.letter;
        r.dev->Model().anomalyTotal = 3;
        r.dev->Model().anomalyPage[0x40] = 3;
        ASSERT_TRUE(r.m->AcquirePort());
        std::unique_ptr<DFileVKT> slot;
        ASSERT_TRUE(mainroad::QueryQUELDStatus(*r.m, slot, false));  // learns the rev level
        r.sim.ClearTranscript();
        r.m->ReadFieldAnomalyLog();
        EXPECT_EQ(r.Commands(), (QStringList{c.presence, c.page}));
        EXPECT_EQ(r.main.anomalyPages.size(), 1);
        // Counters only at the ignored codes: the window stays hidden.
        r.dev->Model().anomalyPage = {};
        r.dev->Model().anomalyPage[0x17] = 9;
        r.m->ReadFieldAnomalyLog();
        EXPECT_EQ(r.main.anomalyPages.size(), 1);
        r.dev->Model().anomalyTotal = 0;
        r.sim.ClearTranscript();
        r.m->ReadFieldAnomalyLog();
        EXPECT_EQ(r.Commands(), QStringList{c.presence});
        r.m->ReleasePort();
    }
}

TEST(DeviceOps, StatusReportCarriesExtendedStatus)
{
    Rig r;
    ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_TRUE(r.m->PrintStatusReport());
    r.m->ReleasePort();
    EXPECT_EQ(r.main.reports, 1);
    EXPECT_EQ(r.main.reportLines, (QStringList{"EXTENDED STATUS", "BOARD OK"}));
    ASSERT_TRUE(r.m->ReportStatusFile);
    EXPECT_EQ(r.m->ReportStatusFile->ExtraLines, nullptr);

    r.sim.SetSilent(true);  // no gauge: nothing printed
    ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_FALSE(r.m->PrintStatusReport());
    r.m->ReleasePort();
    EXPECT_EQ(r.main.reports, 1);
}

TEST(DeviceOps, FlowUnits)
{
    struct Case { int u; const char* name; double factor; };
    const Case cases[] = {
        {0x14, "Bbls/Day", 86400.0 / 42 * 0.01}, {0x0A, "Gals/Hr", 36.0}, {0x13, "Bbls/?", 0.01 / 42},
        {0x00, "Pls/Sec", 0.01}, {0x19, "?/Min", 0.6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TVKTModule::FlowUnitName(c.u), c.name);
        EXPECT_NEAR(TVKTModule::FlowUnitFactor(c.u), c.factor, 1e-12) << c.u;
    }
}
