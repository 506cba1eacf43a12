// The command line's actions over the data module against the simulated
// gauge through the real serial path: a batch download followed by /CR
// clears the gauge only when its readings were saved and read back, and
// every way a download can fail ends with exit status 1 and no file that
// claims to be complete. /RS, /SR and /SF: run under their own lease.
#include "app/AppCommandLine.h"
#include "devicelink/test_mainroad_rig.h"

#include "recording/DFileVN2.h"

#include <QFile>
#include <QFileInfo>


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
