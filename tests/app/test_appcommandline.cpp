// The command line's actions over the data module against the simulated
// gauge through the real serial path: a batch download followed by /CR
// clears the gauge only when its readings were saved and read back, and
// every way a download can fail ends with exit status 1 and no file that
// claims to be complete. /RS, /SR and /SF: run under their own lease.
#include "app/AppCommandLine.h"
#include "devicelink/test_mainroad_rig.h"

#include "recording/DFileVN2.h"
#include "tools/gaugesim/GaugeTransfer.h"

#include "DataFileSupport.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>


using roadrig::Rig;

namespace {

QStringList Downloads(const QString& folder)
{
    return QDir(folder).entryList({"*.VN2", "*.DLD"}, QDir::Files, QDir::Name);
}

cmdline::Result RunLine(AppCommandLineActions& actions, const QStringList& params)
{
    return cmdline::Run(QStringList{"/usr/bin/kestrom"} + params, actions);
}

// The batch run's start: the flags the program entry sets.
void StartBatch(Rig& r)
{
    r.m->CommandLineRunning = true;
    r.m->BatchDownload = false;
    VKTModule->DownloadFailed = false;
    r.m->LastDownloadVerified = false;
}

}  // namespace

// (/DF: then /CR) for each way a download fails: the gauge is never
// cleared, the run fails, and nothing on disk passes for the download.
TEST(AppCommandLineActions, FailedDownloadNeverClearsTheGauge)
{
    struct Cause {
        const char* name;
        std::function<void(Rig&)> arrange;
    };
    const Cause causes[] = {
        {"no gauge", [](Rig& r) { r.sim.SetSilent(true); }},
        {"gauge slow to wake", [](Rig& r) { r.sim.IgnoreWakeBytes(100000); }},
        {"decode stops early",
         [](Rig& r) {
             // The memory ends (erased) after 12 readings; the gauge
             // reports 50.
             r.dev->MakeRecording(12);
             r.dev->SetRecording(r.dev->Memory(), 50, r.dev->Values());
         }},
        {"HEX line damaged beyond repair",
         [](Rig& r) {
             settings::Current().TransferOption = 1;
             r.dev->SetTransferFaults({.flipAtBlock = 3});
             r.sim.AddFault("UH", gaugesim::FaultKind::Error, 100);
         }},
        {"memory figures refused",
         [](Rig& r) {
             r.dev->Model().hasStatusBlock = false;
             r.sim.SetAnswer("MR", "600000");
             r.sim.SetAnswer("AM", "524288");
         }},
        {"save fails", [](Rig& r) { r.data.SetFailSaves(true); }},
    };
    for (const Cause& c : causes) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(50));
        r.m->ApdProtocol->SetAsciiEOFTimeout(18);
        c.arrange(r);
        StartBatch(r);
        AppCommandLineActions actions;
        const cmdline::Result res = RunLine(actions, {"/DF:" + r.docs + "WELL", "/CR"});
        EXPECT_EQ(actions.ExitStatus(res), 1) << r.prompts.messages.join("\n").toStdString();
        const QStringList cmds = r.Commands();
        EXPECT_FALSE(cmds.contains("CR")) << cmds.join(' ').toStdString();
        EXPECT_FALSE(cmds.contains("UH0000-0000"));
        EXPECT_EQ(r.dev->Clears(), 0);
        EXPECT_TRUE(Downloads(r.docs).isEmpty()) << Downloads(r.docs).join(' ').toStdString();
        EXPECT_TRUE(VKTModule->DownloadFailed);
        EXPECT_FALSE(r.m->LastDownloadVerified);
        EXPECT_FALSE(r.main.captions.contains("Download Done!"));
        EXPECT_TRUE(r.prompts.Shown("was not cleared"));
        EXPECT_FALSE(host::Run().DownloadRunning);
    }
}

// The same line with a healthy gauge: the download is saved, reads back,
// and only then is the gauge cleared and restarted.
TEST(AppCommandLineActions, ClearFollowsASavedAndReadBackDownload)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(50));
    StartBatch(r);
    AppCommandLineActions actions;
    const cmdline::Result res = RunLine(actions, {"/DF:" + r.docs + "WELL", "/CR"});
    EXPECT_EQ(actions.ExitStatus(res), 0) << r.prompts.messages.join("\n").toStdString();
    const QStringList files = Downloads(r.docs);
    ASSERT_EQ(files.size(), 1);
    DFileVN2 vn2;
    ASSERT_TRUE(vn2.ReadFile((r.docs + files[0]).toStdString()));
    EXPECT_TRUE(r.m->LastDownloadVerified);
    const QStringList cmds = r.Commands();
    const qsizetype cr = cmds.indexOf("CR");
    ASSERT_GT(cr, 0) << cmds.join(' ').toStdString();
    EXPECT_EQ(cmds.mid(cr - 2, 4), (QStringList{"RS", "UH0000-0000", "CR", "SR"}));
    EXPECT_EQ(r.dev->Clears(), 1);
    EXPECT_TRUE(r.main.captions.contains("Download Done!"));
}

// /DF: with the destination set to the memory dump: a dump that arrives
// whole is the run's success (its place told, exit 0); one cut short fails
// the run and is kept under its partial name, never as the dump. Neither
// clears the gauge.
TEST(AppCommandLineActions, MemoryDumpIsKeptAndJudgedByItsEnd)
{
    struct Case {
        const char* name;
        bool cut;
    };
    for (const Case c : {Case{"whole", false}, Case{"cut short", true}}) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(50));
        settings::Current().DownloadMode = 2;
        r.m->ApdProtocol->SetAsciiEOFTimeout(18);
        std::string sent;
        if (c.cut) {
            // The dump's lines up to somewhere in its middle: no end record, no OK.
            const std::string whole = gaugesim::HexUpload(r.dev->Memory(), 0, 0x7FF);
            sent = whole.substr(0, whole.find('\n', whole.size() / 2) + 1);
            r.dev->SetDumpSource([sent] { return sent; });
        }
        StartBatch(r);
        AppCommandLineActions actions;
        const cmdline::Result res = RunLine(actions, {"/DF:" + r.docs + "WELL", "/CR"});
        const QString dump = r.m->WorkingFile("QUELDII.UD");
        const QString partial = r.m->WorkingFile("QUELDII-PARTIAL.UD");
        const std::string told = r.prompts.messages.join("\n").toStdString();
        EXPECT_EQ(r.dev->LastRequest().left(2), "UD");
        EXPECT_FALSE(r.Commands().contains("CR")) << r.Commands().join(' ').toStdString();
        EXPECT_EQ(r.dev->Clears(), 0);
        EXPECT_TRUE(r.prompts.Shown("was not cleared")) << told;
        EXPECT_TRUE(Downloads(r.docs).isEmpty());
        EXPECT_FALSE(host::Run().DownloadRunning);
        if (!c.cut) {
            // exit 1 only for the refused /CR: the dump itself is a success.
            EXPECT_FALSE(VKTModule->DownloadFailed) << told;
            EXPECT_TRUE(r.prompts.Shown("memory dump was received whole")) << told;
            EXPECT_TRUE(r.prompts.Shown(QDir::toNativeSeparators(dump))) << told;
            EXPECT_FALSE(r.prompts.Shown("download failed")) << told;
            const QByteArray text = testsupport::ReadFileBytes(dump.toStdString()).c_str();
            EXPECT_TRUE(text.contains(":00000001FF")) << text.right(80).toStdString();
            EXPECT_TRUE(text.trimmed().endsWith("OK"));
            EXPECT_FALSE(QFileInfo::exists(partial));
            EXPECT_TRUE(r.main.captions.contains("Download Done!"));
        } else {
            EXPECT_EQ(actions.ExitStatus(res), 1);
            EXPECT_TRUE(VKTModule->DownloadFailed);
            EXPECT_TRUE(r.prompts.Shown("did not arrive whole")) << told;
            EXPECT_TRUE(r.prompts.Shown(QDir::toNativeSeparators(partial))) << told;
            EXPECT_FALSE(QFileInfo::exists(dump));
            // All that came (behind the echo of the request).
            const std::string kept = testsupport::ReadFileBytes(partial.toStdString());
            EXPECT_TRUE(kept.size() >= sent.size() && kept.compare(kept.size() - sent.size(), sent.size(), sent) == 0)
                << kept.substr(0, 80);
            EXPECT_FALSE(r.main.captions.contains("Download Done!"));
        }
    }
    settings::Current().DownloadMode = 0;
}

// The dump alone, with nothing after it: the run succeeds.
TEST(AppCommandLineActions, WholeMemoryDumpEndsTheRunWithSuccess)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(20));
    settings::Current().DownloadMode = 1;
    r.m->ApdProtocol->SetAsciiEOFTimeout(18);
    StartBatch(r);
    AppCommandLineActions actions;
    const cmdline::Result res = RunLine(actions, {"/DF:" + r.docs + "WELL"});
    EXPECT_EQ(actions.ExitStatus(res), 0) << r.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(r.prompts.Shown(QDir::toNativeSeparators(r.m->WorkingFile("QUELDII.UA"))));
    EXPECT_FALSE(r.m->BatchDownload);
    settings::Current().DownloadMode = 0;
}

// /CR with no download before it in a batch run: nothing is erased.
TEST(AppCommandLineActions, ClearWithoutDownloadIsRefusedInBatch)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(20));
    StartBatch(r);
    AppCommandLineActions actions;
    const cmdline::Result res = RunLine(actions, {"/CR"});
    EXPECT_EQ(actions.ExitStatus(res), 1);
    EXPECT_FALSE(r.Commands().contains("CR"));
    EXPECT_EQ(r.dev->Clears(), 0);
}

// /RS, /SR and /SF: reach the gauge under their own lease and give it back.
TEST(AppCommandLineActions, GaugeCommandsTakeTheirOwnLease)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(20));
    r.dev->Model().extendedStatus = {"EXTENDED STATUS", "", "BOARD OK"};
    StartBatch(r);
    const int leases = r.m->LeaseObjects();
    const QString file = r.root.filePath("status.txt");
    AppCommandLineActions actions;
    const cmdline::Result res = RunLine(actions, {"/RS", "/SF:" + file, "/SR"});
    EXPECT_EQ(actions.ExitStatus(res), 0) << r.prompts.messages.join("\n").toStdString();
    const QStringList cmds = r.Commands();
    EXPECT_TRUE(cmds.contains("RS")) << cmds.join(' ').toStdString();
    EXPECT_TRUE(cmds.contains("ES"));
    EXPECT_TRUE(cmds.contains("SR"));
    EXPECT_FALSE(r.prompts.Shown("Not Found"));
    EXPECT_EQ(r.m->LeaseObjects(), leases);
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    // The reply's empty lines are kept.
    EXPECT_EQ(testsupport::ReadFileBytes(file.toStdString()), "EXTENDED STATUS\r\n\r\nBOARD OK\r\n");
}

// Without a gauge they fail, and /SF: writes no empty file.
TEST(AppCommandLineActions, GaugeCommandsWithoutGaugeFail)
{
    Rig r;
    r.sim.SetSilent(true);
    StartBatch(r);
    const QString file = r.root.filePath("status.txt");
    AppCommandLineActions actions;
    const cmdline::Result res = RunLine(actions, {"/RS", "/SF:" + file, "/SR"});
    EXPECT_EQ(actions.ExitStatus(res), 1);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(r.m->LeaseObjects(), 0);
}

// /CR stops at the first step the gauge does not confirm: no SR after a
// failed clear, the run fails and says the gauge was not cleared.
TEST(AppCommandLineActions, ClearStopsAtTheFirstFailedStep)
{
    struct Row {
        const char* step;  // the command answered ERROR
        const char* said;
        int clears;
    };
    const Row rows[] = {
        {"RS", "was not cleared", 0},
        {"UH0000-0000", "was not cleared", 0},
        {"CR", "was not cleared", 0},
        {"SR", "cleared but did not restart recording", 1},
    };
    const QStringList chain{"RS", "UH0000-0000", "CR", "SR"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(20));
        // A clear a person agreed to (/NE: not a batch run).
        StartBatch(r);
        r.prompts.answerFor["Clear QUELD"] = host::Answer::Yes;
        // and, asked again right before the stop with the gauge's own count
        // of readings that wait, agreed to erase them.
        r.prompts.answerFor["Clear and Restart"] = host::Answer::Ok;
        AppCommandLineActions actions;
        r.sim.AddFault(row.step, gaugesim::FaultKind::Error, 100);
        const cmdline::Result res = RunLine(actions, {"/CR", "/NE"});
        host::SetBatchMode(false);
        EXPECT_EQ(actions.ExitStatus(res), 1);
        const QStringList cmds = r.Commands();
        const qsizetype at = cmds.indexOf(row.step);
        ASSERT_GE(at, 0) << cmds.join(' ').toStdString() << r.prompts.messages.join("\n").toStdString();
        // Nothing of the chain after the refused step.
        for (qsizetype k = chain.indexOf(row.step) + 1; k < chain.size(); ++k)
            EXPECT_FALSE(cmds.mid(at + 1).contains(chain[k])) << cmds.join(' ').toStdString();
        EXPECT_EQ(r.dev->Clears(), row.clears);
        EXPECT_TRUE(r.prompts.Shown(row.said)) << r.prompts.messages.join("\n").toStdString();
    }
}

// /SF: on a disk that fills up (a write that fails as a full disk fails)
// and onto names that are not plain files: the old file is kept byte for
// byte, the run says why and fails. A link to a plain file is written
// through and stays a link.
TEST(AppCommandLineActions, ExtendedStatusNeverHarmsTheOldFile)
{
    struct Case {
        const char* what;
        const char* make;  // how status.txt is made: "full", "link", "fifo", "zero" (a link to a pipe)
        int status;
        const char* says;
    } cases[] = {
        {"a full disk", "full", 1, "No space left on device"},
        {"a named pipe", "fifo", 1, "exists and is not a plain file"},
        {"a link to a named pipe (as to a device)", "zero", 1, "exists and is not a plain file"},
        {"a link to a plain file", "link", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(20));
        r.dev->Model().extendedStatus = {"EXTENDED STATUS", "BOARD OK"};
        StartBatch(r);
        const std::string file = r.root.filePath("status.txt").toStdString();
        const std::string real = r.root.filePath("kept.txt").toStdString();
        const std::string make = c.make;
        if (make == "full") {
            ASSERT_TRUE(testsupport::WriteFileBytes(file, "the old status\r\n"));
        } else if (make == "fifo") {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        } else if (make == "zero") {
            ASSERT_EQ(mkfifo(real.c_str(), 0600), 0);
            ASSERT_EQ(symlink("kept.txt", file.c_str()), 0);
        } else {
            ASSERT_TRUE(testsupport::WriteFileBytes(real, "the old status\r\n"));
            ASSERT_EQ(chmod(real.c_str(), 0604), 0);
            ASSERT_EQ(symlink("kept.txt", file.c_str()), 0);
        }
        struct stat before {};
        ASSERT_EQ(lstat(file.c_str(), &before), 0);
        AppCommandLineActions actions;
        cmdline::Result res;
        {
            std::optional<testsupport::FailingOutput> full;
            if (make == "full")
                full.emplace(0);
            res = RunLine(actions, {"/SF:" + QString::fromStdString(file)});
        }
        const QString said = r.prompts.messages.join("\n");
        EXPECT_EQ(actions.ExitStatus(res), c.status) << said.toStdString();
        EXPECT_TRUE(r.Commands().contains("ES"));
        struct stat after {};
        ASSERT_EQ(lstat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (c.says) {
            EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        }
        if (make == "full") {
            EXPECT_EQ(testsupport::ReadFileBytes(file), "the old status\r\n");
        }
        if (make == "link") {
            EXPECT_EQ(testsupport::ReadFileBytes(real), "EXTENDED STATUS\r\nBOARD OK\r\n");
            struct stat target {};
            ASSERT_EQ(stat(real.c_str(), &target), 0);
            EXPECT_EQ(target.st_mode & 07777, 0604u);
        }
        // Nothing is left beside it.
        EXPECT_EQ(QDir(r.root.path()).entryList({".status*"}, QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(r.m->LeaseObjects(), 0);
    }
}

// A batch run with no port chosen (the settings of a first start) sends
// nothing and says why, for every switch that needs the gauge.
TEST(AppCommandLineActions, NoPortChosenIsSaidForEverySwitch)
{
    struct Case {
        QStringList params;
        const char* says;
    } cases[] = {
        {{"/RS"}, "No COM port is chosen"},
        {{"/SR"}, "No COM port is chosen"},
        {{"/SF:status.txt"}, "No COM port is chosen"},
        {{"/DF:WELL"}, "no COM port is chosen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.join(' ').toStdString());
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(20));
        r.m->SetSelectedPort(0);
        r.m->SetComNumber(0);
        StartBatch(r);
        QStringList params = c.params;
        if (params[0].startsWith("/SF:") || params[0].startsWith("/DF:"))
            params[0] = params[0].left(4) + r.docs + params[0].mid(4);
        AppCommandLineActions actions;
        const cmdline::Result res = RunLine(actions, params);
        const QString said = r.prompts.messages.join("\n");
        EXPECT_EQ(actions.ExitStatus(res), 1);
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(r.Commands().isEmpty()) << r.Commands().join(' ').toStdString();
        EXPECT_TRUE(QDir(r.docs).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(r.m->LeaseObjects(), 0);
    }
}
