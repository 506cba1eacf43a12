// The main download end to end against the simulated gauge through the
// real serial path: each protocol, the saves, Cancel, a line that dies
// mid-transfer, a gauge without readings and memory figures that make no
// sense.
#include "test_mainroad_rig.h"
#include "support/GaugeReadings.h"

#include "recording/DFileVN2.h"
#include "tools/gaugesim/ServiceTools.h"
#include "recording/XModemArray.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using gaugesim::FaultKind;
using roadrig::Rig;
using testsupport::Channel0;
using testsupport::ExpectSameValues;
using testsupport::GaugeValues;

// Each protocol gives the document the gauge's readings describe, saved as
// VN2 and as a read-only .DLD; the gauge ends at rest ("RF", "PD").
TEST(Download, EachProtocolYieldsTheRecordedReadings)
{
    struct Case {
        const char* name;
        int transferOption;
        int expectedType;
        const char* requestStart;
        int major, minor;
        bool large = false;  // a 5 MiB gauge: range requests
    };
    const Case cases[] = {
        {"XMODEM checksum", 0, 1, "FX", 11, 20},
        {"XMODEM-1K", 3, 3, "FX", 11, 20},
        {"XMODEM, older firmware", 3, 1, "FX", 8, 28},
        {"ASCII Intel HEX", 1, 9, "FR", 11, 20},
        {"XMODEM-1K range from 6", 3, 3, "UXBB:00:0006-", 8, 29, true},
        {"XMODEM range from 0", 3, 1, "UXBB:00:0000-", 8, 28, true},
        {"ASCII range", 1, 9, "UHBB:00:0000-", 11, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.dev->Model().major = c.major;
        r.dev->Model().minor = c.minor;
        if (c.large)
            r.UseLargeMemory();
        ASSERT_TRUE(r.dev->MakeRecording(300));
        settings::Current().TransferOption = c.transferOption;
        r.m->ApdProtocol->SetAsciiEOFTimeout(18);
        r.prompts.saveAs = r.docs + "well.VN2";
        ASSERT_TRUE(r.Download());
        EXPECT_EQ(r.m->GetProtocolType(), c.expectedType);
        EXPECT_TRUE(r.dev->LastRequest().startsWith(c.requestStart)) << r.dev->LastRequest().toStdString();
        ASSERT_NE(r.data.DataFile(), nullptr) << r.prompts.messages.join("\n").toStdString();
        const DFileVKT& doc = *r.data.DataFile();
        EXPECT_EQ(doc.RecordCount, 300);
        ExpectSameValues(Channel0(doc), GaugeValues(*r.dev));
        EXPECT_TRUE(r.data.Saved());
        EXPECT_FALSE(r.prompts.Shown("Protocol finished"));
        // The files: VN2, and the read-only backup copies.
        const QString dld = r.docs + "well.DLD";
        ASSERT_TRUE(QFileInfo::exists(r.docs + "well.VN2"));
        ASSERT_TRUE(QFileInfo::exists(dld));
        EXPECT_FALSE(QFile::permissions(dld) & QFileDevice::WriteOwner);
        EXPECT_TRUE(QFileInfo::exists(host::Run().ProgramDataFolder + "well.DLD"));
        DFileVN2 vn2;
        ASSERT_TRUE(vn2.ReadFile((r.docs + "well.VN2").toStdString()));
        DFileVKT back;
        ASSERT_TRUE(back.FromVN2(&vn2));
        ExpectSameValues(Channel0(back), GaugeValues(*r.dev));
        // Back at rest: "RF" and "PD" after the transfer, the gauge asleep.
        const QStringList cmds = r.Commands();
        ASSERT_GE(cmds.size(), 2);
        EXPECT_TRUE(cmds.contains("RF"));
        EXPECT_EQ(cmds.last(), "PD");
        EXPECT_TRUE(testsupport::WaitFor([&] { return !r.sim.Awake(); }, 20000));
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.main.captions.last(), "Select a Function");
        ASSERT_TRUE(r.main.statusCopy);
        EXPECT_EQ(r.main.statusCopy->RecordCount, 300);
    }
}

// A download whose status came by single queries saves the ranges, spans,
// factors and kinds that one by the status page saves, on a gauge with its
// service commands (which answer channel 0's span as well).
TEST(Download, BothStatusRoadsSaveTheSameRanges)
{
    Rig r;
    gaugesim::InstallServiceTools(r.sim)->LinkDevice(r.dev);
    ASSERT_TRUE(r.dev->MakeRecording(100));
    auto saved = [&](const QString& name, bool fromPage) {
        SCOPED_TRACE(name.toStdString());
        r.prompts.saveAs = r.docs + name + ".VN2";
        EXPECT_TRUE(r.Download());
        EXPECT_EQ(host::Run().LastStatusFromPage, fromPage);
        EXPECT_FALSE(r.m->DownloadFailed) << r.prompts.messages.join("\n").toStdString();
        DFileVN2 vn2;
        EXPECT_TRUE(vn2.ReadFile((r.docs + name + ".DLD").toStdString()));
        auto doc = std::make_unique<DFileVKT>();
        EXPECT_TRUE(doc->FromVN2(&vn2));
        return doc;
    };
    const auto page = saved("page", true);
    r.dev->Model().hasStatusBlock = false;
    const auto fields = saved("fields", false);
    ASSERT_EQ(page->ColumnCount, fields->ColumnCount);
    ASSERT_GE(page->ColumnCount, 2);
    EXPECT_EQ(page->Column(0)->RangeSpan, 10000.0);
    for (int i = 0; i < page->ColumnCount; ++i) {
        SCOPED_TRACE(i);
        const DColVKT* a = page->Column(i);
        const DColVKT* b = fields->Column(i);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->RangeMin, b->RangeMin);
        EXPECT_EQ(a->RangeSpan, b->RangeSpan);
        EXPECT_EQ(a->Factor, b->Factor);
        EXPECT_EQ(a->Kind, b->Kind);
    }
}

// Bytes flipped, lost or added on the line are asked for again.
TEST(Download, BadLineStillGivesTheReadings)
{
    for (gaugesim::TransferFaults f : {gaugesim::TransferFaults{.flipAtBlock = 2}, gaugesim::TransferFaults{.dropAtBlock = 1},
                                       gaugesim::TransferFaults{.extraAtBlock = 3}}) {
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(2000));
        r.dev->SetTransferFaults(f);
        r.prompts.saveAs = r.docs + "bad.VN2";
        ASSERT_TRUE(r.Download());
        ASSERT_NE(r.data.DataFile(), nullptr);
        ExpectSameValues(Channel0(*r.data.DataFile()), GaugeValues(*r.dev));
    }
}

namespace {
// A transfer that did not finish leaves no part of it in the settings
// folder, whatever the raw file's name.
::testing::AssertionResult NothingLeftOfTheTransfer(Rig& r)
{
    for (const char* raw : {"QUELDII.FX", "QUELDII.FR"})
        for (const char* end : {"", ".part"}) {
            const QString f = r.m->WorkingFile(raw) + end;
            if (QFileInfo::exists(f))
                return ::testing::AssertionFailure() << f.toStdString() << " was left";
        }
    return ::testing::AssertionSuccess();
}
}  // namespace

// Cancel from the progress window: no half document, the message, the
// gauge back at rest.
TEST(Download, CancelLeavesNoDocument)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(3000));
    r.dev->SetPaceBaud(19200);  // long enough to be cancelled in the middle
    r.prompts.saveAs = r.docs + "never.VN2";
    bool cancelled = false;
    r.main.onProgress = [&](int phase, const QString& title) {
        if (phase == 1 && title.startsWith("Bytes Transferred") && !cancelled) {
            cancelled = true;
            r.m->CancelProtocol();
        }
    };
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(r.data.DataFile(), nullptr);
    EXPECT_TRUE(r.prompts.Shown("Protocol finished: " + platform::FileTransfer::ErrorText(platform::teCancelled)));
    // The person's own cancel is told as information, not as an error.
    qsizetype told = -1;
    for (qsizetype i = 0; i < r.prompts.messages.size() && told < 0; ++i)
        if (r.prompts.messages[i].startsWith("|Protocol finished: " + platform::FileTransfer::ErrorText(platform::teCancelled)))
            told = i;
    ASSERT_GE(told, 0) << r.prompts.messages.join("\n").toStdString();
    // What came before the cancel is kept apart, and said where.
    const QString partial = r.m->WorkingFile("QUELDII-PARTIAL.FX");
    EXPECT_TRUE(QFileInfo::exists(partial));
    EXPECT_TRUE(r.prompts.messages[told].contains(QDir::toNativeSeparators(partial))) << r.prompts.messages[told].toStdString();
    EXPECT_EQ(r.prompts.icons.value(told), host::Icon::Information);
    EXPECT_TRUE(r.main.captions.contains("Download error!!!"));
    EXPECT_FALSE(QFileInfo::exists(r.docs + "never.VN2"));
    EXPECT_TRUE(NothingLeftOfTheTransfer(r));
    EXPECT_TRUE(VKTModule->DownloadFailed);
    EXPECT_EQ(r.Commands().last(), "PD");
    EXPECT_TRUE(testsupport::WaitFor([&] { return !r.sim.Awake(); }, 20000));
    EXPECT_TRUE(r.main.downloadEnabled);
    EXPECT_EQ(r.m->GetOpenCount(), 0);
}

// The line goes dead in mid-transfer: a clear error, no file under the
// raw name and no data file.
TEST(Download, DisconnectGivesClearErrorAndNoDamagedFile)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(2000));
    r.dev->SetTransferFaults({.disconnectAtBlock = 3});
    r.prompts.saveAs = r.docs + "lost.VN2";
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.prompts.Shown("Protocol finished: " + platform::FileTransfer::ErrorText(platform::tePortLost)))
        << r.prompts.messages.join("\n").toStdString();
    EXPECT_EQ(r.data.DataFile(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(r.m->WorkingFile("QUELDII.FX")));
    EXPECT_TRUE(NothingLeftOfTheTransfer(r));
    EXPECT_FALSE(QFileInfo::exists(r.docs + "lost.VN2"));
    EXPECT_TRUE(r.main.downloadEnabled);
}

// With the port's own report of a lost port on (as in the program), the
// person gets one message about the loss, not the transfer's as well.
TEST(Download, DisconnectIsToldOnce)
{
    Rig r;
    r.m->VKTComPort1->SetReportPortLost(true);
    ASSERT_TRUE(r.dev->MakeRecording(2000));
    r.dev->SetTransferFaults({.disconnectAtBlock = 3});
    r.prompts.saveAs = r.docs + "lost.VN2";
    ASSERT_TRUE(r.Download());
    auto aboutTheLoss = [&] {
        int n = 0;
        for (const QString& m : r.prompts.messages)
            if (m.contains("lost", Qt::CaseInsensitive))
                ++n;
        return n;
    };
    // The port's own report is queued: wait for it, then for anything after.
    EXPECT_TRUE(testsupport::WaitFor([&] { return aboutTheLoss() >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(aboutTheLoss(), 1) << r.prompts.messages.join("\n").toStdString();
    EXPECT_EQ(r.data.DataFile(), nullptr);
    EXPECT_TRUE(r.main.captions.contains("Download error!!!"));
    r.m->VKTComPort1->SetReportPortLost(false);
}

// A gauge without a status page that does not give its count of readings
// is not told as empty; nothing is fetched.
TEST(Download, AReadingsCountNotGivenIsNotNoReadings)
{
    for (const FaultKind fault : {FaultKind::Error, FaultKind::Silence}) {
        SCOPED_TRACE(int(fault));
        Rig r;
        r.dev->Model().hasStatusBlock = false;
        ASSERT_TRUE(r.dev->MakeRecording(40));
        // The status query asks first and takes the count; the download
        // asks again, and that is refused (an ERROR is asked once more).
        int asked = 0;
        r.sim.ReplaceCommand("NR", [&asked, fault](gaugesim::GaugeSim& sim, const gaugesim::Command&) {
            if (++asked == 1)
                sim.Reply("40");
            else if (fault == FaultKind::Error)
                sim.ReplyError();
        });
        ASSERT_TRUE(r.Download());
        EXPECT_TRUE(r.prompts.Shown(fault == FaultKind::Error
                                        ? "Download Error|The number of readings was not read: the QUELD answered ERROR to NR.  Download aborted."
                                        : "Download Error|The number of readings was not read: the QUELD did not answer NR.  Download aborted."))
            << r.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(r.prompts.Shown("contains no readings"));
        EXPECT_EQ(r.dev->TransfersStarted(), 0);
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
    }
}

// A gauge that refuses its channel list is not downloaded into the
// columns of the gauge queried before it: the download stops at the
// status, says why, and no transfer starts.
TEST(Download, ARefusedChannelListIsNotAnEarlierGauges)
{
    Rig r;
    r.dev->Model().hasStatusBlock = false;
    ASSERT_TRUE(r.dev->MakeRecording(40));
    r.m->ChannelListText = "0145";  // the gauge before this one
    r.sim.AddFault("OA", FaultKind::Error, 100);
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.prompts.Shown("Status Error|The QUELD answered ERROR to OA, so the channels it records are not known."))
        << r.prompts.messages.join("\n").toStdString();
    EXPECT_EQ(r.dev->TransfersStarted(), 0);
    EXPECT_TRUE(r.m->ChannelListText.isEmpty());
    EXPECT_TRUE(r.main.downloadEnabled);
    EXPECT_EQ(r.m->GetOpenCount(), 0);
}

TEST(Download, NoReadingsIsRefused)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(0));
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.prompts.Shown("Download Error|QUELD contains no readings.  Download aborted."));
    EXPECT_EQ(r.dev->TransfersStarted(), 0);
    EXPECT_TRUE(r.main.downloadEnabled);
    EXPECT_EQ(r.m->GetOpenCount(), 0);
}

// A save that fails keeps the raw download and says so.
TEST(Download, FailedSaveIsReported)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(50));
    r.data.SetFailSaves(true);
    r.prompts.saveAs = r.docs + "nosave.VN2";
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.m->LastSaveFailed);
    EXPECT_TRUE(r.prompts.Shown("could not be saved"));
    EXPECT_TRUE(QFileInfo::exists(r.m->WorkingFile("QUELDII.FX")));
    EXPECT_FALSE(r.data.Saved());
    EXPECT_EQ(VKTModule->LastDownloadTime, 0.0);
}

// The last recorded address from the gauge's memory figures; figures that
// cannot be right, and figures the gauge did not give, end the download.
TEST(Download, RecordedEndAddress)
{
    struct Case {
        const char* remaining;
        const char* total;
        QString expected;
        const char* told;
        std::optional<FaultKind> fault = std::nullopt;
        const char* faulted = "";
    };
    const Case cases[] = {
        {"523264", "524288", "00:03FF", nullptr},  // 1024 less than the total: 1023
        {"523263", "524288", "00:0401", nullptr},  // 1025 less: 1024 becomes 1025
        {"100", "9437184", "8F:FF9B", nullptr},
        {"600000", "524288", QString(), "cannot be right"},  // more left than there is
        // Neither an unknown remainder nor an unknown size is guessed: as 0
        // left, or the smallest memory, a 9 MiB gauge would be fetched in
        // part.
        {"100", "9437184", QString(), "the QUELD answered ERROR to MR.  Download aborted.", FaultKind::Error, "MR"},
        {"100", "9437184", QString(), "the QUELD did not answer AM.  Download aborted.", FaultKind::Silence, "AM"},
        {"100", "9437184", QString(), "the QUELD answered ERROR to AM.  Download aborted.", FaultKind::Error, "AM"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.dev->Model().hasStatusBlock = false;
        r.sim.SetAnswer("MR", c.remaining);
        r.sim.SetAnswer("AM", c.total);
        if (c.fault)
            r.sim.AddFault(c.faulted, *c.fault, 2);  // an ERROR is asked once more
        ASSERT_TRUE(r.m->AcquirePort());
        EXPECT_EQ(r.m->GetRecordedEndAddress(), c.expected) << c.remaining << " " << c.faulted;
        if (c.told)
            EXPECT_TRUE(r.prompts.Shown(c.told)) << r.prompts.messages.join("\n").toStdString();
        else
            EXPECT_TRUE(r.prompts.messages.isEmpty()) << r.prompts.messages.join("\n").toStdString();
        r.m->ReleasePort();
    }
}

// Batch: the command line's name, numbered when taken, read-only.
TEST(Download, BatchSaveIsUniqueAndReadOnly)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(40));
    testsupport::WriteFileBytes((r.docs + "batch.DLD").toStdString(), "old");
    r.m->CommandLineRunning = true;
    r.m->BatchDownload = true;
    r.data.SetFileName(r.docs + "batch.VN2");
    ASSERT_TRUE(r.Download());
    const QString saved = r.docs + "batch_001.DLD";
    ASSERT_TRUE(QFileInfo::exists(saved)) << r.prompts.messages.join("\n").toStdString();
    EXPECT_FALSE(QFile::permissions(saved) & QFileDevice::WriteOwner);
    EXPECT_EQ(testsupport::ReadFileBytes((r.docs + "batch.DLD").toStdString()), "old");
    EXPECT_FALSE(r.m->CommandLineRunning);
    EXPECT_FALSE(r.m->BatchDownload);
    EXPECT_FALSE(r.m->LastSaveFailed);
    EXPECT_TRUE(r.prompts.proposals.isEmpty()) << "no save dialog in batch mode";
    EXPECT_GT(VKTModule->LastDownloadTime, 0.0);
    EXPECT_EQ(VKTModule->LastDownloadSerial, "1234");
}

// Batch: a name where nothing can be written (under a plain file) fails
// the download, and its folder does not become the save folder.
TEST(Download, BatchSaveThatFailsLeavesTheSaveFolder)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(40));
    ASSERT_TRUE(testsupport::WriteFileBytes((r.docs + "NOTAFOLDER").toStdString(), "x"));
    const QString savePath = settings::Current().SavePath;
    r.m->CommandLineRunning = true;
    r.m->BatchDownload = true;
    r.data.SetFileName(r.docs + "NOTAFOLDER/batch.VN2");
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.m->LastSaveFailed);
    EXPECT_TRUE(r.prompts.Shown("could not be saved")) << r.prompts.messages.join("\n").toStdString();
    EXPECT_EQ(settings::Current().SavePath, savePath);
}

// On an RS-232 link the gauge goes to the download rate and back to 9600;
// a rev-level-2 gauge is never asked for more than 19200.
TEST(Download, Rs232RateAndBack)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(100));
    r.m->VKTComPort1->PortData(roadrig::kGaugePort)->SetCOMType(vktRS232);
    r.prompts.saveAs = r.docs + "rs232.VN2";
    ASSERT_TRUE(r.Download());
    ASSERT_NE(r.data.DataFile(), nullptr) << r.prompts.messages.join("\n").toStdString();
    const QStringList cmds = r.Commands();
    const qsizetype up = cmds.indexOf(QString("SB%1").arg(r.m->GetBaud() == 115200 ? '9' : '4'));
    EXPECT_GE(up, 0) << cmds.join(' ').toStdString();
    EXPECT_GT(cmds.lastIndexOf("SB4"), up);
    EXPECT_EQ(r.sim.Baud(), 9600);

    ASSERT_TRUE(r.m->AcquirePort());
    r.m->SetRevLevel(2);
    r.sim.ClearTranscript();
    r.m->SetDownloadBaud(115200);
    EXPECT_TRUE(r.Commands().contains("SB5"));
    r.m->ReleasePort();
}

// A transfer's end puts the gauge to sleep with "PD"; the gauge goes to
// sleep only after its power-down notice, which a slow gauge sends a while
// after the OK. The completion (which may start the next exchange at once:
// the flashing window programs right after its coefficient read) runs when
// the gauge is asleep, and the next wake finds it answering.
TEST(Download, TheCompletionRunsOnceTheGaugeIsAsleep)
{
    for (const int gapMs : {0, 400}) {
        SCOPED_TRACE(gapMs);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(50));
        r.sim.SetPowerDownNotice(true, gapMs);
        r.m->ApdProtocol->SetAsciiEOFTimeout(18);
        r.m->SetProtocolType(platform::FileTransfer::Ascii);
        bool completed = false, success = false, awake = true;
        int sleeps = 0;
        r.m->DownloadCompletion = [&](bool ok, PortLease lease) {
            lease.Release();
            completed = true;
            success = ok;
            awake = r.sim.Awake();
            sleeps = r.sim.SleepCount();
        };
        ASSERT_TRUE(r.m->StartDownload("FR\n", r.m->WorkingFile("RAW.HEX")));
        ASSERT_TRUE(testsupport::WaitFor([&] { return completed; }, 60000));
        EXPECT_TRUE(success);
        EXPECT_FALSE(awake);
        EXPECT_EQ(sleeps, 1);
        // Nothing was sent after "PD" before the completion.
        const QStringList cmds = r.Commands();
        ASSERT_FALSE(cmds.isEmpty());
        EXPECT_EQ(cmds.last(), "PD");
        PortLease lease(*r.m);
        ASSERT_TRUE(lease);
        EXPECT_TRUE(r.m->FindQUELD());
        EXPECT_GE(r.m->QUELDStatus(), 0);
        EXPECT_EQ(r.sim.SleepCount(), 1);
        lease.Release();
    }
}

// The protocol, the raw file and the request by the download mode, the
// link and the board; a memory dump starts even without readings, asks no
// save question and converts nothing; no link but RS-232 gets an "SB".
TEST(Download, TargetAndProtocolByModeLinkAndBoard)
{
    struct Case {
        const char* name;
        int mode;
        bool revD = false;
        bool scada = false;
        bool large = false;
        int readings = 40;
        const char* file = "QUELDII.FR";
        const char* request = "FR";
    };
    const Case cases[] = {
        {"memory dump UA, no readings", 1, false, false, false, 0, "QUELDII.UA", "UA"},
        {"memory dump UD, no readings", 2, false, false, false, 0, "QUELDII.UD", "UD"},
        {"rev level 2", 0, true},
        {"SCADA port", 0, false, true},
        {"SCADA port, 5 MiB", 0, false, true, true, 40, "QUELDII.FR", "UHBB:00:0000-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.revD)
            gaugesim::MakeRevD(r.dev->Model());
        if (c.large)
            r.UseLargeMemory();
        ASSERT_TRUE(r.dev->MakeRecording(c.readings));
        settings::Current().TransferOption = 3;
        settings::Current().DownloadMode = c.mode;
        if (c.scada)
            roadrig::PutGaugeOnLink(*r.m, roadrig::kScadaCases[0]);
        else
            r.m->VKTComPort1->PortData(roadrig::kGaugePort)->SetCOMType(vktUSBQUELD);
        r.m->ApdProtocol->SetAsciiEOFTimeout(18);
        r.prompts.saveAs = r.docs + "target.VN2";
        ASSERT_TRUE(r.Download());
        EXPECT_EQ(r.dev->TransfersStarted(), 1);
        EXPECT_EQ(r.m->GetProtocolType(), platform::FileTransfer::Ascii);
        EXPECT_TRUE(r.dev->LastRequest().startsWith(c.request)) << r.dev->LastRequest().toStdString();
        EXPECT_TRUE(QFileInfo::exists(r.m->WorkingFile(c.file)));
        EXPECT_FALSE(r.prompts.Shown("contains no readings"));
        EXPECT_EQ(r.data.QuerySaves(), 0);
        EXPECT_TRUE(r.Commands().filter(QRegularExpression("^SB")).isEmpty()) << r.Commands().join(' ').toStdString();
        EXPECT_TRUE(r.Commands().contains("RF"));
        EXPECT_EQ(r.Commands().last(), "PD");
        EXPECT_TRUE(r.main.captions.contains("Download Done!"));
        EXPECT_TRUE(r.main.downloadEnabled);
        if (c.mode == 0) {
            ASSERT_NE(r.data.DataFile(), nullptr) << r.prompts.messages.join("\n").toStdString();
            EXPECT_EQ(r.data.DataFile()->RecordCount, c.readings);
            EXPECT_TRUE(QFileInfo::exists(r.docs + "target.VN2"));
        } else {
            // Nothing converted, nothing saved, no download counted.
            EXPECT_TRUE(r.prompts.proposals.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(r.docs + "target.VN2"));
            EXPECT_EQ(VKTModule->LastDownloadTime, 0.0);
        }
    }
}

// A status query that fails leaves the Download button enabled, and the
// next download runs at once.
TEST(Download, FailedStatusQueryLetsTheNextDownloadStart)
{
    Rig r;
    r.dev->Model().major = 10;
    r.dev->Model().minor = 5;
    r.dev->Model().vcc = 3.6f;
    ASSERT_TRUE(r.dev->MakeRecording(60));
    r.prompts.askAnswer = host::Answer::Cancel;  // at "Vcc Error"
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.prompts.Shown("Vcc Error|"));
    EXPECT_EQ(r.dev->TransfersStarted(), 0);
    EXPECT_TRUE(r.main.downloadEnabled);
    EXPECT_FALSE(host::Run().DownloadRunning);
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    r.dev->Model().vcc = 3.3f;
    r.prompts.saveAs = r.docs + "next.VN2";
    ASSERT_TRUE(r.Download());
    EXPECT_EQ(r.dev->TransfersStarted(), 1);
    ASSERT_NE(r.data.DataFile(), nullptr);
    EXPECT_EQ(r.data.DataFile()->RecordCount, 60);
}

// In advanced mode the download looks for field anomalies: byte 511 of the
// page, else the presence query of the rev level; when there are any, the
// page is read and shown when its counters hold anomalies.
TEST(Download, FieldAnomaliesInAdvancedMode)
{
    struct Case { const char* name; bool advanced; bool page; int total; bool presence; bool read; };
    const Case cases[] = {
        {"page says anomalies", true, true, 3, false, true},
        {"presence query says anomalies", true, false, 3, true, true},
        {"page says none", true, true, 0, false, false},
        {"not in advanced mode", false, true, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        settings::Current().AdvancedMode = c.advanced;
        r.dev->Model().hasStatusBlock = c.page;
        r.dev->Model().anomalyTotal = static_cast<uint8_t>(c.total);
        r.dev->Model().anomalyPage[0x40] = static_cast<uint8_t>(c.total);
        ASSERT_TRUE(r.dev->MakeRecording(30));
        r.prompts.saveAs = r.docs + "fa.VN2";
        ASSERT_TRUE(r.Download());
        const QStringList cmds = r.Commands();
        EXPECT_EQ(cmds.contains("UE80FF"), c.presence) << cmds.join(' ').toStdString();
        EXPECT_EQ(cmds.contains("UHFF:00:8000-80FF"), c.read) << cmds.join(' ').toStdString();
        EXPECT_EQ(r.main.anomalyPages.size(), c.read ? 1 : 0);
        ASSERT_NE(r.data.DataFile(), nullptr);
        EXPECT_EQ(r.data.DataFile()->RecordCount, 30);
    }
    settings::Current().AdvancedMode = false;
}

namespace {
// The progress titles the transfer showed (phase 1), in order.
QStringList TransferTitles(const Rig& r)
{
    QStringList out;
    for (const QString& p : r.main.progress)
        if (p.startsWith("1|"))
            out << p.section(u'|', 2);
    return out;
}
}  // namespace

// The gauge goes silent in the middle of the transfer: the receive gives
// up at its silence limit, counted from the last byte, saying meanwhile
// for how long nothing has come; no title is shown twice in a row; the
// failure names the silence; and nothing is sent to the gauge after it
// but the escape and the search (no baud reset, "RF" or "PD").
TEST(Download, SilentGaugeMidTransferIsGivenUpAndTold)
{
    for (int transferOption : {3, 0}) {
        SCOPED_TRACE(transferOption);
        Rig r;
        settings::Current().TransferOption = transferOption;
        ASSERT_TRUE(r.dev->MakeRecording(3000));
        r.prompts.saveAs = r.docs + "never.VN2";
        // Two quiet steps of the progress, then the end.
        constexpr int kLimitMs = 2 * int(devicelink::kQuietStepMs) + 2000;
        r.m->ApdProtocol->SetSilenceLimit(kLimitMs);
        r.m->ApdProtocol->SetStatusInterval(0);
        qint64 sent = 0;
        bool silent = false;
        r.sim.AddOutputFilter([&](QByteArray& bytes) {
            if (r.dev->TransfersStarted() > 0 && !silent) {
                sent += bytes.size();
                silent = sent > 3000;
            }
            if (silent)
                bytes.clear();
        });
        ASSERT_TRUE(r.Download());
        ASSERT_TRUE(silent);
        const QString told = "Protocol finished: " + platform::FileTransfer::ErrorText(platform::teTimeout)
                             + QStringLiteral(" (no data came from the QUELD for %1 s)").arg(kLimitMs / 1000);
        EXPECT_TRUE(r.prompts.Shown(told)) << r.prompts.messages.join("\n").toStdString();
        EXPECT_EQ(r.data.DataFile(), nullptr);
        EXPECT_TRUE(VKTModule->DownloadFailed);
        const QStringList titles = TransferTitles(r);
        // The silence was told, step by step, and never a title twice in a row.
        EXPECT_EQ(titles.filter(", no data for 5 s").size(), 1) << titles.join("\n").toStdString();
        EXPECT_LE(titles.filter(", no data for 10 s").size(), 1) << titles.join("\n").toStdString();
        EXPECT_LE(titles.filter("no data for").size(), 2) << titles.join("\n").toStdString();
        for (qsizetype i = 1; i < titles.size(); ++i)
            EXPECT_NE(titles[i], titles[i - 1]) << i;
        // The chain stopped at the transfer: its request is the last line
        // the gauge got.
        ASSERT_FALSE(r.sim.CommandLines().isEmpty());
        EXPECT_EQ(r.sim.CommandLines().last(), r.dev->LastRequest()) << r.sim.CommandLines().join(' ').toStdString();
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
    }
}

// The main download tells its total from the status read before it: each
// title is "N of M (P%)" with the M of the bytes that then came, on every
// road, and the percent grows to the end.
TEST(Download, ProgressTellsTheTotalOfTheStatusRead)
{
    struct Case {
        const char* name;
        int transferOption;
        bool large;
        const char* raw;
        int minor = 29;
        const char* request = "";
    };
    const Case cases[] = {
        {"XMODEM-1K, whole memory", 3, false, "QUELDII.FX", 29, "FX"},
        {"XMODEM, range from 0", 0, true, "QUELDII.FX", 28, "UXBB:00:0000-"},
        {"XMODEM-1K, range from 6", 3, true, "QUELDII.FX", 29, "UXBB:00:0006-"},
        {"Intel HEX, whole memory", 1, false, "QUELDII.FR", 29, "FR"},
        {"Intel HEX, range", 1, true, "QUELDII.FR", 29, "UHBB:00:0000-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.large)
            r.UseLargeMemory();
        r.dev->Model().major = 8;
        r.dev->Model().minor = c.minor;
        ASSERT_TRUE(r.dev->MakeRecording(6000));
        // Paced, so that the progress is told on the way; the text comes
        // in pieces of 4 KiB, each well within the end-of-text silence.
        r.dev->SetPaceBaud(38400);
        settings::Current().TransferOption = c.transferOption;
        r.m->ApdProtocol->SetAsciiEOFTimeout(48);
        r.m->ApdProtocol->SetStatusInterval(0);
        r.prompts.saveAs = r.docs + "well.VN2";
        ASSERT_TRUE(r.Download());
        ASSERT_NE(r.data.DataFile(), nullptr) << r.prompts.messages.join("\n").toStdString();
        EXPECT_TRUE(r.data.Saved()) << r.prompts.messages.join("\n").toStdString();
        EXPECT_TRUE(r.dev->LastRequest().startsWith(c.request)) << r.dev->LastRequest().toStdString();
        const qint64 size = QFileInfo(r.m->WorkingFile(c.raw)).size();
        ASSERT_GT(size, 0);
        static const QRegularExpression form(QStringLiteral("^Bytes Transferred:  (\\d+) of (\\d+) \\((\\d+)%\\)(, \\d+:\\d\\d left)?$"));
        int shown = 0, lastPercent = -1;
        for (const QString& t : TransferTitles(r)) {
            if (!t.startsWith("Bytes Transferred"))
                continue;
            const QRegularExpressionMatch m = form.match(t);
            ASSERT_TRUE(m.hasMatch()) << t.toStdString();
            EXPECT_EQ(m.captured(2).toLongLong(), size) << t.toStdString();
            EXPECT_GE(m.captured(3).toInt(), lastPercent);
            lastPercent = m.captured(3).toInt();
            ++shown;
        }
        EXPECT_GT(shown, 0);
    }
}

// A gauge that dies in the middle of a download: the last complete raw
// download stays byte for byte, what came is kept under a name of its own
// (named in the message), and opening that gives the readings of the bytes
// that came and says it is short.
TEST(Download, AKilledTransferKeepsTheLastRawFileAndWhatCame)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(2000));
    r.prompts.saveAs = r.docs + "first.VN2";
    ASSERT_TRUE(r.Download());
    const QString raw = r.m->WorkingFile("QUELDII.FX");
    const QByteArray before = testsupport::ReadBytes(raw);
    ASSERT_GT(before.size(), 2000) << r.prompts.messages.join("\n").toStdString();

    r.prompts.messages.clear();
    r.dev->SetTransferFaults({.disconnectAtBlock = 3});
    r.prompts.saveAs = r.docs + "second.VN2";
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.prompts.Shown("Protocol finished: " + platform::FileTransfer::ErrorText(platform::tePortLost)))
        << r.prompts.messages.join("\n").toStdString();
    EXPECT_EQ(testsupport::ReadBytes(raw), before) << "the last complete raw download is as it was";
    EXPECT_FALSE(QFileInfo::exists(raw + ".part"));
    const QString partial = r.m->WorkingFile("QUELDII-PARTIAL.FX");
    const QByteArray came = testsupport::ReadBytes(partial);
    // The whole blocks before the one the line died in: the same recording's
    // first bytes.
    ASSERT_GT(came.size(), 6);
    EXPECT_LT(came.size(), before.size());
    EXPECT_EQ(came, before.left(came.size()));
    EXPECT_TRUE(r.prompts.Shown(QDir::toNativeSeparators(partial))) << r.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(r.m->LastDownloadError.contains(QDir::toNativeSeparators(partial))) << r.m->LastDownloadError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(r.docs + "second.VN2"));

    DFileVKT doc;
    const RawImageOpen opened = OpenRawImage(partial.toStdString(), doc, nullptr);
    ASSERT_EQ(opened.Result, RawImageOpen::Opened) << opened.Error;
    EXPECT_FALSE(opened.Short.empty()) << "the open says the image is short";
    const std::vector<double> got = Channel0(doc);
    const std::vector<double> all = GaugeValues(*r.dev);
    ASSERT_GT(got.size(), 0u);
    ASSERT_LT(got.size(), all.size());
    ExpectSameValues(got, std::vector<double>(all.begin(), all.begin() + std::ptrdiff_t(got.size())));
    // The complete file still opens whole.
    DFileVKT whole;
    ASSERT_EQ(OpenRawImage(raw.toStdString(), whole, nullptr).Result, RawImageOpen::Opened);
    EXPECT_TRUE(OpenRawImage(raw.toStdString(), whole, nullptr).Short.empty());
}

// Under umask 000 nothing a download creates is writable by others: the
// raw file, what a cancelled receive kept, the data files and the copies.
TEST(Download, NothingItCreatesIsWritableByOthersUnderUmask000)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(3000));
    const mode_t mask = umask(0);
    r.prompts.saveAs = r.docs + "open.VN2";
    const bool first = r.Download();
    r.dev->SetPaceBaud(19200);
    bool cancelled = false;
    r.main.onProgress = [&](int phase, const QString& title) {
        if (phase == 1 && title.startsWith("Bytes Transferred") && !cancelled) {
            cancelled = true;
            r.m->CancelProtocol();
        }
    };
    const bool second = r.Download();
    umask(mask);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(cancelled);
    QStringList files;
    // The download's own files: the raw ones in the settings folder, the
    // data files and their copies.
    for (const QString& folder : {r.root.path(), r.docs, host::Run().ProgramDataFolder}) {
        const QDir d(folder);
        for (const QString& f : d.entryList(QDir::Files | QDir::Hidden))
            if (folder != r.root.path() || f.startsWith("QUELDII"))
                files << d.filePath(f);
    }
    EXPECT_TRUE(files.contains(r.m->WorkingFile("QUELDII.FX"))) << files.join(' ').toStdString();
    EXPECT_TRUE(files.contains(r.m->WorkingFile("QUELDII-PARTIAL.FX"))) << files.join(' ').toStdString();
    for (const QString& f : files) {
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(f).constData(), &st), 0) << f.toStdString();
        EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << f.toStdString() << " is writable by others";
    }
}

namespace {

// The tiny disk a test runs on under RunUnderTinyTmpfs, mounted in the
// folder it was given; empty outside such a run.
QString MountTinyTmpfs()
{
    const char* folder = std::getenv("KESTROM_TINY_TMPFS");
    if (!folder)
        return {};
    if (mount("tmpfs", folder, "tmpfs", 0, "size=64k") != 0)
        std::_Exit(77);
    return QString::fromLocal8Bit(folder);
}

// Fills the disk of `dir` but for `leave` bytes.
bool FillDisk(const QString& dir, off_t leave)
{
    const int fd = open(QDir(dir).filePath("filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0)
        return false;
    const std::string block(512, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const bool ok = ftruncate(fd, std::max<off_t>(0, lseek(fd, 0, SEEK_CUR) - leave)) == 0;
    close(fd);
    return ok;
}

// Runs the child test `filter` on a tiny disk of its own.
void RunOnTinyDisk(const char* filter)
{
    const testsupport::TinyTmpfsRun run = testsupport::RunUnderTinyTmpfs(filter);
    if (!run.skip.empty())
        GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.exitStatus, 0) << "the full-disk case failed; run it by hand to see why";
}

}  // namespace

// A receive into a full disk says that it could not write, and why; it is
// not followed by the not-found message of a gauge that went (the gauge is
// told the transfer ends, and is still there).
TEST(DownloadFullDisk, Child)
{
    const QString dir = MountTinyTmpfs();
    if (dir.isEmpty())
        GTEST_SKIP() << "run by Download.AFullDiskIsToldAsAFullDisk";
    {
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(20000));
        r.m->SetSettingsFolder(dir);
        // The disk is filled but for a few blocks.
        ASSERT_TRUE(FillDisk(dir, 8192));
        r.prompts.saveAs = r.docs + "full.VN2";
        ASSERT_TRUE(r.Download());
        EXPECT_TRUE(r.prompts.Shown("Protocol finished: " + platform::FileTransfer::ErrorText(platform::teFileWrite)))
            << r.prompts.messages.join("\n").toStdString();
        EXPECT_TRUE(r.prompts.Shown("No space left on device")) << r.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(r.prompts.Shown("Not Found")) << r.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(QFileInfo::exists(r.m->WorkingFile("QUELDII.FX")));
        EXPECT_EQ(r.data.DataFile(), nullptr);
        EXPECT_EQ(r.Commands().last(), "PD") << r.Commands().join(' ').toStdString();
        // The gauge answers at once afterwards.
        PortLease lease(*r.m);
        ASSERT_TRUE(lease);
        EXPECT_TRUE(r.m->FindQUELD());
        lease.Release();
    }
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(Download, AFullDiskIsToldAsAFullDisk)
{
    RunOnTinyDisk("DownloadFullDisk.Child");
}

// A Save As into a full documents disk: the .VN2 and the .DLD fail, each
// told with its own reason, and the second read-only copy in the user's
// data folder (another disk) is written all the same, from the readings in
// memory, read back, and named in the message.
TEST(SaveDownloadAsFullDisk, Child)
{
    const QString dir = MountTinyTmpfs();
    if (dir.isEmpty())
        GTEST_SKIP() << "run by SaveDownloadAs.AFullDocumentsDiskStillLeavesTheSecondCopy";
    {
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(300));
        ASSERT_TRUE(FillDisk(dir, 0));
        r.prompts.saveAs = dir + "/full.VN2";
        ASSERT_TRUE(r.Download());
        const std::string told = r.prompts.messages.join("\n").toStdString();
        const QString copy = host::Run().ProgramDataFolder + "full.DLD";
        ASSERT_FALSE(r.prompts.messages.isEmpty());
        const QString last = r.prompts.messages.last();
        for (const QString& f : {dir + "/full.VN2", dir + "/full.DLD"}) {
            SCOPED_TRACE(f.toStdString());
            EXPECT_FALSE(QFileInfo::exists(f));
            // The file, then its own reason.
            const qsizetype at = last.indexOf(QDir::toNativeSeparators(f) + " (");
            ASSERT_GE(at, 0) << told;
            EXPECT_TRUE(last.mid(at, last.indexOf(')', at) - at).contains("No space left on device")) << told;
        }
        EXPECT_FALSE(last.contains(QDir::toNativeSeparators(copy) + " (")) << told;
        EXPECT_TRUE(last.contains("read-only copy of them was written to " + QDir::toNativeSeparators(copy))) << told;
        DFileVKT back;
        ASSERT_TRUE(DFileVN2::ReadInto(back, copy.toStdString())) << told;
        EXPECT_EQ(back.RecordCount, 300);
        EXPECT_FALSE(QFile::permissions(copy) & QFileDevice::WriteOwner);
        EXPECT_TRUE(VKTModule->DownloadFailed);
        EXPECT_FALSE(r.m->LastDownloadVerified);
        EXPECT_FALSE(r.data.Saved());
    }
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(SaveDownloadAs, AFullDocumentsDiskStillLeavesTheSecondCopy)
{
    RunOnTinyDisk("SaveDownloadAsFullDisk.Child");
}
