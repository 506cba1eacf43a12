/*
 * Checks how a command line is read, ordered and carried out, without a gauge or a window. Some
 * tests call the list functions directly, which sort switches from file names or judge a whole
 * line; the others send parameters through RunWith into cmdline::Run and compare what a Recorder
 * noted. Settings, batch mode and the installed prompts live in the host namespace and outlast a
 * test, so RunWith clears the settings it lists. Tests that install prompts take them out again
 * before the local object ends.
 */
#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "HostStandIns.h"
#include "TestSupport.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each action adds a short code and its argument to one list, so a single comparison checks which
// actions ran, with what and in which order. The two const questions, LastDownloadFailed and Now,
// leave no entry, so asking them cannot upset an expected list.
struct Recorder : cmdline::Actions {
    QStringList calls;
    // These two set the outcome the run will see; a test changes them before RunWith. The calls
    // are recorded either way, so a failed action still shows in the list.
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
    // Really makes the folder, because a test looks for it on disk. mkdir makes one level and
    // gives false if the folder is already there, so a test has to name a new folder in an
    // existing parent.
    bool MakeFolder(const QString& f) override { calls << "OD " + f; return QDir().mkdir(f); }
    void OpenFile(const QString& f) override { calls << "OF " + f; }
    void OpenDump(const QString& f) override { calls << "UD " + f; }
    void ShowSensorGraph() override { calls << "GS"; }
    bool Export(int kind) override { calls << QString("EX %1").arg(kind); return exportOk; }
    // A fixed clock makes the download names predictable: 9 March 2026, 14:05:59 turns "w" into "w
    // 030926 1405.VN2", month, day, year, then hour and minute. The 59 seconds would show a time
    // that was rounded up to 1406.
    QDateTime Now() const override { return QDateTime(QDate(2026, 3, 9), QTime(14, 5, 59)); }
};

cmdline::Result RunWith(Recorder& rec, const QStringList& params)
{
    // The settings are process-wide, so values left by an earlier run would otherwise pass for
    // results of this one. A setting that is not reset here keeps its value between runs.
    host::Run().NoAutoStatus = host::Run().NoUSBAutoSelect = host::Run().SaveMadeData = false;
    host::Run().CommandLineCOMType = 0;
    host::Run().OutputFolder.clear();
    host::Run().OutputName.clear();
    // The program's own path goes first, as in argv, and the parameters follow it.
    return cmdline::Run(QStringList{"/usr/bin/kestrom"} + params, rec);
}

TEST(CommandLine, SwitchesMatchExactlyOrWithTheirArgument)
{
    struct Case { const char* parameter; const char* sw; };
    // The second column is the switch found, or empty text for none. A switch without an argument
    // must match whole, so "/SRV/data.vn2" is not "/SR"; one with an argument matches by its
    // beginning, so "/CP:" is too short for "/CP:COM". Case counts: "/OF:x.vn2" matches and
    // "/of:x.vn2" does not.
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
    // The full path ends in "/SR" but has no data file ending. It must be dropped like notes.txt,
    // and not be mistaken for the real "/SR" that follows it in the list.
    const QString existing = dir.filePath("SR");  // a file that looks like a switch
    ASSERT_TRUE(testsupport::WriteFileBytes(existing.toStdString(), "x"));
    const QStringList got = cmdline::CollectFileArguments(
        {"kestrom", "/srv/gauges/WELL 1.vn2", "/data/backup.DLD", "dump.ud", "notes.txt", "/SRV/x.Vn2",
         "/of:lower.vn2", existing, "/SR"});
    // Order is kept and the endings match in either case, so x.Vn2 becomes an "/OF:" entry and
    // dump.ud a "/UD:" one. "/of:lower.vn2" is dropped although it ends in .vn2.
    const QStringList want{"kestrom", "/OF:/srv/gauges/WELL 1.vn2", "/OF:/data/backup.DLD", "/UD:dump.ud",
                           "/OF:/SRV/x.Vn2", "/SR"};
    EXPECT_EQ(got, want);
    // With nothing but the program name the result is an empty list, not a list holding that name.
    EXPECT_TRUE(cmdline::CollectFileArguments({"kestrom"}).isEmpty());
}

TEST(CommandLine, FixedOrderFirstOfEachSwitch)
{
    // The first of each known switch moves to its fixed place; what remains, here the unknown
    // "/XX" and the second "/OF:", follows in the order typed. b.vn2 therefore stays ahead of
    // a.vn2: typing order decides between the two, not the alphabet.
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
    // The first row ties "/OA" to export 8, so the 8 leading the fourth row, where "/OA" is typed
    // last, shows the fixed order at work. In the fifth row the second "/OF:" still runs, although
    // ordering puts it behind "/NE". The row with "/zz" and "/rd" makes no calls, since unknown
    // switches stop the run.
    const Case cases[] = {
        {{"/OA", "/OF:w.vn2"}, {"OF w.vn2", "EX 8"}, false},
        {{"/GS"}, {}, false},  // no file opened: no graph, but stays open
        {{"/OF:w.vn2", "/GS"}, {"OF w.vn2", "GS"}, false},
        {{"/OT", "/OC", "/OA"}, {"EX 8", "EX 16", "EX 9"}, true},
        {{"/OF:a.vn2", "/NE", "/OF:b.vn2"}, {"OF a.vn2", "OF b.vn2"}, false},
        {{"/SN:123", "/PM:x", "/CF:y", "/zz", "/rd"}, {}, true},
        {{"/CP:COM12", "/RS", "/SR"}, {"CP 12", "RS", "SR"}, true},
        {{"/DF:/tmp/q/well"}, {"DF /tmp/q/well 030926 1405.VN2"}, true},
    };
    for (const Case& c : cases) {
        // A new recorder for each row, as calls would otherwise pile up from row to row.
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
    // RunWith has just set the three flags to false and the type to 0, so the values checked below
    // can only come from these switches.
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
    // The 4 from the run above cannot carry over, because RunWith puts the type back to 0 first;
    // "/CT:Modem" must leave it there.
    RunWith(again, {"/CT:Modem"});
    EXPECT_EQ(host::Run().CommandLineCOMType, 0);
}

TEST(CommandLine, ClearAndRestartOnlyAfterGoodDownload)
{
    Recorder ok;
    // "/CR" is typed first but must come last, since clearing the gauge before the download would
    // lose the data.
    RunWith(ok, {"/CR", "/DF:w"});
    EXPECT_EQ(ok.calls.last(), "CR");
    Recorder failed;
    failed.downloadFailed = true;
    // A failed download holds back "/CR" alone: "/SR" still runs, and batchDownload still tells
    // that a download was asked for.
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
    // One prompts object serves all three runs and its count adds up: 0 after the batch run, then
    // 1 after the run with "/NE".
    AnsweringPrompts prompts;
    host::SetPrompts(&prompts);
    Recorder batch;
    // Nothing here keeps the program open, so this is a batch run and the question must not even
    // be put. Adding "/NE" below is what brings it up.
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
    // The host holds a pointer to the local object, so it has to be cleared before the test
    // returns. Batch mode is put back for the tests that follow.
    host::SetPrompts(nullptr);
    host::SetBatchMode(false);
}

// A switch the program does not know (a Unix option too) stops the run
// before any switch runs, is named, and fails it; paths are not switches.
TEST(CommandLine, UnknownSwitchesStopTheRun)
{
    AnsweringPrompts prompts;
    host::SetPrompts(&prompts);
    Recorder rec;
    const cmdline::Result r = RunWith(rec, {"/NS", "/XX", "/of:w.vn2", "/srv/data", "/QQ:1", "--bogus", "/RD"});
    EXPECT_EQ(r.unknown, (QStringList{"/XX", "/of:w.vn2", "/QQ:1", "--bogus"}));
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(r.executed.isEmpty());
    EXPECT_TRUE(rec.calls.isEmpty());
    // "/NS" is valid and comes first, yet its flag must still be false: the whole line is checked
    // before any of it takes effect.
    EXPECT_FALSE(host::Run().NoAutoStatus);
    const QString said = prompts.messages.join('\n');
    EXPECT_TRUE(said.contains("Unknown command line switches /XX, /of:w.vn2, /QQ:1, --bogus: the command line was not run"))
        << said.toStdString();
    EXPECT_FALSE(said.contains("ignored"));
    EXPECT_EQ(cmdline::UnknownSwitches(QStringList{"kestrom", "/NS", "-x", "/DF:base"}), QStringList{"-x"});
    host::SetPrompts(nullptr);
    host::SetBatchMode(false);
}

// /CP:COM takes the port numbers there are; one beyond the highest, or a
// text after COM that is no number, is named, chooses nothing and stops
// what would have gone to it.
TEST(CommandLine, PortArgumentsThatNameNoPortAreRefused)
{
    // An empty number is accepted and selects port 0, while 41 is the first number refused. For
    // the refused rows the list is empty, so the valid "/DF:base" beside the port must not run
    // either.
    const struct { const char* sw; QStringList calls; bool failed; } cases[] = {
        {"/CP:COM40", {"CP 40", "DF base 030926 1405.VN2"}, false},
        {"/CP:COM", {"CP 0", "DF base 030926 1405.VN2"}, false},
        {"/CP:COM41", {}, true},
        {"/CP:COM256", {}, true},
        {"/CP:COM999", {}, true},
        {"/CP:COMO7", {}, true},
        {"/CP:COMX", {}, true},
        {"/CP:COM7X", {}, true},
        {"/CP:COM 7", {}, true},
        {"/CP:COM-1", {}, true},
        {"/CP:COM+7", {}, true},
        {"/CP:COM\u0663", {}, true},  // a digit, but not one of 0 to 9
    };
    for (const auto& c : cases) {
        // New prompts for each row, so that a message from an earlier row cannot satisfy the
        // check.
        AnsweringPrompts prompts;
        host::SetPrompts(&prompts);
        Recorder rec;
        const cmdline::Result r = RunWith(rec, {c.sw, "/DF:base"});
        EXPECT_EQ(rec.calls, c.calls) << c.sw;
        EXPECT_EQ(r.failed, c.failed) << c.sw;
        if (c.failed) {
            // "/CP:COM" is seven characters long, so "/CP:COM41" leaves "41".
            const QString n = QString(c.sw).mid(7);
            // Compares with '0' to '9' directly because QChar::isDigit would also take the Arabic
            // digit of the last row. That row expects the "is no COM port" wording, as "O7" does,
            // while "41" expects the one that gives the range.
            const bool number =
                !n.isEmpty() && std::all_of(n.begin(), n.end(), [](QChar ch) { return ch >= u'0' && ch <= u'9'; });
            const QString told = number ? QStringLiteral("there is no COM%1; the COM ports are COM1 to COM40").arg(n)
                                        : QStringLiteral("\"COM%1\" is no COM port").arg(n);
            EXPECT_TRUE(prompts.messages.join('\n').contains(told)) << prompts.messages.join('\n').toStdString();
        }
        host::SetPrompts(nullptr);
        host::SetBatchMode(false);
    }
}

TEST(CommandLine, FailedExportIsReported)
{
    Recorder rec;
    rec.exportOk = false;
    // The file opens normally, so the failure can come from the export alone.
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
    // "/ON:" is judged together with "/OD:": WELL.TXT counts as relative on its own, but not
    // beside "/OD:/data", which gives it a fixed folder. An absolute "/ON:" does not make up for a
    // relative "/OD:out".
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
        // Bare names have to become switches first: "WELL.VN2" is judged as "/OF:WELL.VN2". For
        // the row without arguments this gives an empty list, which the two calls after it must
        // accept.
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
        // Taken out before the checks; the object itself lives on to the end of the loop body, so
        // its messages can still be read.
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
    // The last row leaves batch mode on, which would carry over into later tests.
    host::SetBatchMode(false);
}

// --help, -h and --version are answered whatever else the command line
// holds; a file or switch that merely contains them is no such question.
TEST(CommandLine, HelpAndVersionAreAnswered)
{
    // Usage wins over version even when "--version" comes first. "/ON:--help" asks nothing,
    // because there the text is the argument of a switch.
    struct Case {
        QStringList args;
        cmdline::InfoAsked asked;
    } cases[] = {
        {{"--help"}, cmdline::InfoAsked::Usage},
        {{"-h"}, cmdline::InfoAsked::Usage},
        {{"--version"}, cmdline::InfoAsked::Version},
        {{"/NS", "--version", "--help"}, cmdline::InfoAsked::Usage},
        {{"/NS", "W.VN2"}, cmdline::InfoAsked::None},
        {{"/ON:--help"}, cmdline::InfoAsked::None},
        {{}, cmdline::InfoAsked::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmdline::InfoAskedFor(QStringList{"kestrom"} + c.args), c.asked) << c.args.join(' ').toStdString();
    // The usage lists every switch once, in the order they run.
    QStringList listed;
    for (const QString& line : cmdline::UsageText().split(u'\n')) {
        const QString word = line.trimmed().section(u' ', 0, 0);
        // Switch lines are known by two blanks and a slash; other lines of the text are passed
        // over. "/CP:COMn" is written with a placeholder, so a real port number is put in before
        // SwitchOf reads it.
        if (line.startsWith("  /"))
            listed << cmdline::SwitchOf(word == "/CP:COMn" ? QStringLiteral("/CP:COM1") : word);
    }
    // Comparing whole lists finds a switch that is missing, listed twice or out of place.
    EXPECT_EQ(listed, cmdline::Switches()) << cmdline::UsageText().toStdString();
}

// A code image (.OSA, .OSH) is never opened: a command line of nothing but
// code images is told where they go; the run's own message says it too.
TEST(CommandLine, CodeImagesAreToldWhereTheyGo)
{
    // One other argument, be it a data file or just "/NE", makes the answer empty, and so does an
    // image given through "/OF:". The endings count in either case.
    struct Case {
        QStringList args;
        QStringList images;
    } cases[] = {
        {{"/home/q/QUELD_JA.OSA"}, {"/home/q/QUELD_JA.OSA"}},
        {{"a.osh", "b.osa"}, {"a.osh", "b.osa"}},
        {{"a.osh", "W.VN2"}, {}},
        {{"/NE", "a.osh"}, {}},
        {{"/OF:a.osh"}, {}},
        {{"W.VN2"}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmdline::CodeImagesOnly(QStringList{"kestrom"} + c.args), c.images) << c.args.join(' ').toStdString();
    AnsweringPrompts prompts;
    host::SetPrompts(&prompts);
    Recorder rec;
    // The board in the expected message, JH, matches the end of the file's base name, QUELD_JH.
    const cmdline::Result r = RunWith(rec, {"/home/q/QUELD_JH.osh"});
    host::SetPrompts(nullptr);
    host::SetBatchMode(false);
    EXPECT_TRUE(r.failed);
    const QString said = prompts.messages.join('\n');
    EXPECT_TRUE(said.contains("QUELD_JH.osh was not opened")) << said.toStdString();
    EXPECT_TRUE(said.contains("JH board")) << said.toStdString();
    EXPECT_TRUE(said.contains("Flash Programming")) << said.toStdString();
}

// What a second start hands to the program that runs: its data files and
// dumps (absolute, bytes kept) and /GS, and only when the command line
// holds nothing else but the start's own /NS, /NU and /NE.
TEST(CommandLine, OnlyFileNamesAreHandedOver)
{
    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The temporary folder may be reached through a symbolic link, in which case the current
    // folder can come back under its resolved name. Expected paths use the resolved form.
    const QString here = QDir(dir.path()).canonicalPath();
    // A single argument outside the permitted ones refuses the whole line, even beside a good file
    // name. "/GS" and "/NE" hand over nothing by themselves; a file or dump has to be there.
    // "sub/../W.DAT" must come out as W.DAT in the start folder, though no folder sub exists.
    struct Case {
        const char* what;
        QStringList args;
        bool handed;
        QStringList files;
        QStringList dumps;
        bool graph;
    } cases[] = {
        {"a bare name", {"/data/W.VN2"}, true, {"/data/W.VN2"}, {}, false},
        {"the Graph entry", {"/GS", "/data/W.dld"}, true, {"/data/W.dld"}, {}, true},
        {"a relative name", {"sub/../W.DAT"}, true, {here + "/W.DAT"}, {}, false},
        {"/OF: and a dump", {"/NS", "/OF:/data/A.VKT", "/data/D.UD", "/NE"}, true, {"/data/A.VKT"}, {"/data/D.UD"}, false},
        {"nothing to hand", {"/NS", "/NE"}, false, {}, {}, false},
        {"/GS alone", {"/GS"}, false, {}, {}, false},
        {"no arguments", {}, false, {}, {}, false},
        {"a switch to the gauge", {"/RS", "/data/W.VN2"}, false, {}, {}, false},
        {"a port", {"/CP:COM5", "/data/W.VN2"}, false, {}, {}, false},
        {"an export", {"/data/W.VN2", "/OT"}, false, {}, {}, false},
        {"a name not opened", {"/data/W.VN2", "notes.txt"}, false, {}, {}, false},
        {"a switch in the wrong case", {"/data/W.VN2", "/ne"}, false, {}, {}, false},
        {"an unknown switch", {"/XX:W.VN2"}, false, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::HandOver h;
        EXPECT_EQ(cmdline::HandOverOf(QStringList{"kestrom"} + c.args, &h), c.handed);
        if (!c.handed)
            continue;
        QStringList files;
        // Brings both spellings of the folder to the resolved one, so either passes; names outside
        // the folder stay as they are.
        for (const QString& f : h.files)
            files << (f.startsWith(dir.path()) ? here + f.mid(dir.path().size()) : f);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(h.dumps, c.dumps);
        EXPECT_EQ(h.graph, c.graph);
    }
    // Leaves the folder before the QTemporaryDir removes it, and gives later tests their old
    // working folder back.
    QDir::setCurrent(cwd);
}

