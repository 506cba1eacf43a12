#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "HostStandIns.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Recorder : cmdline::Actions {
    QStringList calls;
    bool downloadFailed = false;
    bool exportOk = true;
    void RestoreDefaults() override { calls << "RD"; }
    void SelectPort(int n) override { calls << QString("CP %1").arg(n); }
    void ResetGauge() override { calls << "RS"; }
    void WriteExtendedStatus(const QString& f) override { calls << "SF " + f; }
    void BatchDownload(const QString& f) override { calls << "DF " + f; }
    bool LastDownloadFailed() const override { return downloadFailed; }
    void ClearAndRestart() override { calls << "CR"; }
    void StartRecording() override { calls << "SR"; }
    bool MakeFolder(const QString& f) override { calls << "OD " + f; return QDir().mkdir(f); }
    void OpenFile(const QString& f) override { calls << "OF " + f; }
    void OpenDump(const QString& f) override { calls << "UD " + f; }
    void ShowSensorGraph() override { calls << "GS"; }
    bool Export(int kind) override { calls << QString("EX %1").arg(kind); return exportOk; }
    QDateTime Now() const override { return QDateTime(QDate(2026, 3, 9), QTime(14, 5, 59)); }
};

cmdline::Result RunWith(Recorder& rec, const QStringList& params)
{
    host::Run().NoAutoStatus = host::Run().NoUSBAutoSelect = host::Run().SaveMadeData = false;
    host::Run().CommandLineCOMType = 0;
    host::Run().OutputFolder.clear();
    host::Run().OutputName.clear();
    return cmdline::Run(QStringList{"/usr/bin/kestrom"} + params, rec);
}

TEST(CommandLine, SwitchesMatchExactlyOrWithTheirArgument)
{
    struct Case { const char* parameter; const char* sw; };
    const Case cases[] = {
        {"/SR", "/SR"}, {"/SRV/data.vn2", ""}, {"/GS", "/GS"}, {"/GSx", ""},
        {"/DF:/home/q/well", "/DF:"}, {"/DF", ""}, {"/CP:COM7", "/CP:COM"}, {"/CP:", ""},
        {"/of:x.vn2", ""}, {"/OF:x.vn2", "/OF:"}, {"/NE", "/NE"}, {"/ne", ""}, {"/CT:usb", "/CT:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmdline::SwitchOf(c.parameter), QString(c.sw)) << c.parameter;
}

TEST(CommandLine, BareFilesAndLinuxPaths)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("SR");  // a file that looks like a switch
    ASSERT_TRUE(testsupport::WriteFileBytes(existing.toStdString(), "x"));
    const QStringList got = cmdline::CollectFileArguments(
        {"kestrom", "/srv/gauges/WELL 1.vn2", "/data/backup.DLD", "dump.ud", "notes.txt", "/SRV/x.Vn2",
         "/of:lower.vn2", existing, "/SR"});
    const QStringList want{"kestrom", "/OF:/srv/gauges/WELL 1.vn2", "/OF:/data/backup.DLD", "/UD:dump.ud",
                           "/OF:/SRV/x.Vn2", "/SR"};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(cmdline::CollectFileArguments({"kestrom"}).isEmpty());
}

TEST(CommandLine, FixedOrderFirstOfEachSwitch)
{
    QStringList list{"p", "/NE", "/OA", "/OF:b.vn2", "/XX", "/OF:a.vn2", "/RD", "/CT:usb"};
    cmdline::OrderCommandLine(list);
    EXPECT_EQ(list, (QStringList{"p", "/RD", "/CT:usb", "/OF:b.vn2", "/OA", "/NE", "/XX", "/OF:a.vn2"}));
}

TEST(CommandLine, RunsInOrderAndDecidesBatchMode)
{
    struct Case {
        QStringList params;
        QStringList calls;
        bool batchMode;
    };
    const Case cases[] = {
        {{"/OA", "/OF:w.vn2"}, {"OF w.vn2", "EX 8"}, false},
        {{"/GS"}, {}, false},  // no file opened: no graph, but stays open
        {{"/OF:w.vn2", "/GS"}, {"OF w.vn2", "GS"}, false},
        {{"/OT", "/OC", "/OA"}, {"EX 8", "EX 16", "EX 9"}, true},
        {{"/OF:a.vn2", "/NE", "/OF:b.vn2"}, {"OF a.vn2", "OF b.vn2"}, false},
        {{"/SN:123", "/PM:x", "/CF:y", "/zz", "/rd"}, {}, true},
        {{"/CP:COM12", "/RS", "/SR"}, {"CP 12", "RS", "SR"}, true},
        {{"/CP:COMx"}, {"CP 0"}, true},
        {{"/DF:/tmp/q/well"}, {"DF /tmp/q/well 030926 1405.VN2"}, true},
    };
    for (const Case& c : cases) {
        Recorder rec;
        const cmdline::Result r = RunWith(rec, c.params);
        EXPECT_EQ(rec.calls, c.calls) << c.params.join(' ').toStdString();
        EXPECT_EQ(host::BatchMode(), c.batchMode) << c.params.join(' ').toStdString();
    }
}

TEST(CommandLine, FlagsAndValues)
{
    Recorder rec;
    QTemporaryDir dir;
    const QString out = dir.filePath("exports");
    const cmdline::Result r = RunWith(rec, {"/NS", "/NU", "/OM", "/CT:scada", "/ON:report", "/OD:" + out, "/ID:B7"});
    EXPECT_TRUE(host::Run().NoAutoStatus);
    EXPECT_TRUE(host::Run().NoUSBAutoSelect);
    EXPECT_TRUE(host::Run().SaveMadeData);
    EXPECT_EQ(host::Run().CommandLineCOMType, 4);
    EXPECT_EQ(host::Run().OutputName, "report");
    EXPECT_EQ(host::Run().OutputFolder, out);
    EXPECT_EQ(host::Run().BatchID, "B7");
    EXPECT_TRUE(QDir(out).exists());
    EXPECT_FALSE(r.failed);
    Recorder again;
    RunWith(again, {"/CT:Modem"});
    EXPECT_EQ(host::Run().CommandLineCOMType, 0);
}

TEST(CommandLine, ClearAndRestartOnlyAfterGoodDownload)
{
    Recorder ok;
    RunWith(ok, {"/CR", "/DF:w"});
    EXPECT_EQ(ok.calls.last(), "CR");
    Recorder failed;
    failed.downloadFailed = true;
    const cmdline::Result r = RunWith(failed, {"/DF:w", "/CR", "/SR"});
    EXPECT_EQ(failed.calls, (QStringList{"DF w 030926 1405.VN2", "SR"}));
    EXPECT_TRUE(r.batchDownload);
}

// Counts the questions and answers them with `answer` whatever their
// default; the questions are not recorded as messages.
struct AnsweringPrompts : testsupport::RecordingPrompts {
    host::Answer Ask(const QString&, const QString&, host::Buttons, host::Answer) override
    {
        ++asked;
        return answer;
    }
    int asked = 0;
    host::Answer answer = host::Answer::No;
};

// /CR with no download of this run before it: never in a batch run; in a
// run that keeps the program open only when a person says Yes.
TEST(CommandLine, ClearWithoutDownloadNeedsAPerson)
{
    AnsweringPrompts prompts;
    host::SetPrompts(&prompts);
    Recorder batch;
    cmdline::Result r = RunWith(batch, {"/CR"});
    EXPECT_EQ(prompts.asked, 0);
    EXPECT_FALSE(batch.calls.contains("CR"));
    EXPECT_TRUE(r.failed);
    Recorder no;
    r = RunWith(no, {"/CR", "/NE"});
    EXPECT_EQ(prompts.asked, 1);
    EXPECT_FALSE(no.calls.contains("CR"));
    EXPECT_TRUE(r.failed);
    prompts.answer = host::Answer::Yes;
    Recorder yes;
    r = RunWith(yes, {"/CR", "/NE"});
    EXPECT_TRUE(yes.calls.contains("CR"));
    EXPECT_FALSE(r.failed);
    host::SetPrompts(nullptr);
    host::SetBatchMode(false);
}

// A switch the program does not know fails the run and is named; paths
// are not switches.
TEST(CommandLine, UnknownSwitchesFailTheRun)
{
    AnsweringPrompts prompts;
    host::SetPrompts(&prompts);
    Recorder rec;
    const cmdline::Result r = RunWith(rec, {"/NS", "/XX", "/of:w.vn2", "/srv/data", "/QQ:1"});
    EXPECT_EQ(r.unknown, (QStringList{"/XX", "/of:w.vn2", "/QQ:1"}));
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(host::Run().NoAutoStatus);
    EXPECT_TRUE(prompts.messages.join('\n').contains("Unknown command line switch /XX"));
    host::SetPrompts(nullptr);
    host::SetBatchMode(false);
}

TEST(CommandLine, FailedExportIsReported)
{
    Recorder rec;
    rec.exportOk = false;
    EXPECT_TRUE(RunWith(rec, {"/OF:w.vn2", "/OT"}).failed);
}

TEST(CommandLine, NoParametersRunNothing)
{
    Recorder rec;
    const cmdline::Result r = cmdline::Run({"/usr/bin/kestrom"}, rec);
    EXPECT_TRUE(r.executed.isEmpty());
    EXPECT_FALSE(host::BatchMode());
    EXPECT_TRUE(rec.calls.isEmpty());
}

}  // namespace

// The program leaves the folder it was started in for the documents folder
// unless the command line names a file relative to it.
TEST(CommandLine, RelativeNamesKeepTheStartFolder)
{
    struct Case {
        QStringList args;
        bool relative;
    };
    const Case cases[] = {
        {{}, false},
        {{"/CP:COM30", "/NE"}, false},
        {{"/NS", "/DF:/home/u/Documents/QUELD/WELL", "/OD:/home/u/Documents/QUELD", "/ON:WELL", "/OT"}, false},
        {{"/OF:/data/WELL.VN2", "/GS"}, false},
        {{"/OF:WELL.VN2", "/GS"}, true},
        {{"/OF:../WELL.VN2"}, true},
        {{"WELL.VN2"}, true},
        {{"/data/WELL.VN2"}, false},
        {{"/DF:WELL"}, true},
        {{"/SF:status.txt"}, true},
        {{"/UD:dump.UD"}, true},
        {{"/OD:out", "/ON:/x/r.TXT"}, true},
        {{"/OF:/data/W.VN2", "/ON:WELL.TXT", "/OT"}, true},
        {{"/OF:/data/W.VN2", "/OD:/data", "/ON:WELL.TXT", "/OT"}, false},
        {{"/OF:/data/W.VN2", "/ON:/data/WELL.TXT", "/OT"}, false},
    };
    for (const Case& c : cases) {
        QStringList ordered = cmdline::CollectFileArguments(QStringList{"kestrom"} + c.args);
        cmdline::OrderCommandLine(ordered);
        EXPECT_EQ(cmdline::NamesRelativePath(ordered), c.relative) << c.args.join(' ').toStdString();
    }
}

// A bare name of every kind the data window opens becomes "/OF:" and keeps
// the program open; any other bare name is said not to be opened, and the
// run fails instead of doing nothing and passing.
TEST(CommandLine, EveryBareNameIsOpenedOrSaidNotToBe)
{
    struct Case {
        const char* name;
        bool opened;
    } cases[] = {
        {"/data/W.VN2", true}, {"/data/W.dld", true}, {"/data/W.DAT", true}, {"/data/W.vkt", true},
        {"/data/W.FR", true},  {"/data/W.TXT", false}, {"notes", false},    {"W.OSA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweringPrompts prompts;
        host::SetPrompts(&prompts);
        Recorder rec;
        const cmdline::Result r = RunWith(rec, {c.name});
        host::SetPrompts(nullptr);
        if (c.opened) {
            EXPECT_EQ(rec.calls, QStringList{"OF " + QString(c.name)});
            EXPECT_FALSE(r.failed);
            EXPECT_FALSE(host::BatchMode());
            EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();
        } else {
            EXPECT_TRUE(rec.calls.isEmpty());
            EXPECT_TRUE(r.failed);
            EXPECT_TRUE(host::BatchMode());
            EXPECT_TRUE(prompts.messages.join('\n').contains(QString(c.name) + " was not opened"))
                << prompts.messages.join('\n').toStdString();
        }
    }
    host::SetBatchMode(false);
}

