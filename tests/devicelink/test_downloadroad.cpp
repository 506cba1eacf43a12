// The main download's road end to end against the simulated gauge through
// the real serial path: recordings whose last bytes look like XMODEM
// padding, an ASCII download repaired by asking again, "DLD only" names,
// the save question before the status replaces the document, column kinds
// the data files have no name for, and images shorter than they say.
#include "test_mainroad_rig.h"
#include "support/GaugeReadings.h"

#include "recording/DFileVN2.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/VKTDate.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>

using roadrig::Rig;
using testsupport::Channel0;
using testsupport::ExpectSameValues;
using testsupport::GaugeValues;

namespace {

// A channel-0 recording whose memory ends in `tail` bytes of 0x1A: each of
// the last readings rises by 0.26, which the gauge stores as the one byte
// 0x1A. No erased mark follows (the gauge is still recording).
void MakeSubTailRecording(gaugesim::GaugeDevice& dev, int tail)
{
    MemoryImageBuilder b;
    StartRecordFields f;
    f.Year = 2024;
    f.Month = 3;
    f.Day = 15;
    f.Hour = 8;
    f.Channels = 0x01;
    f.IntervalHundredths = 6000;
    f.FirstValue = 1000.0;
    ASSERT_TRUE(b.StartRecord(f));
    double v = 1000.0;
    for (int i = 0; i < 40; ++i) {
        v += (i % 2) ? -0.10 : 0.20;
        ReadingFields r;
        r.Channel0 = v;
        ASSERT_TRUE(b.Reading(r));
    }
    for (int i = 0; i < tail; ++i) {
        v += 0.26;
        ReadingFields r;
        r.Channel0 = v;
        ASSERT_TRUE(b.Reading(r));
    }
    std::string memory(6, '\0');
    memory.append(reinterpret_cast<const char*>(b.Data().data()), b.Data().size());
    for (int i = 1; i <= tail; ++i)
        ASSERT_EQ(static_cast<uint8_t>(memory[memory.size() - static_cast<std::size_t>(i)]), 0x1A);
    std::vector<std::pair<double, double>> values;
    for (const ExpectedReading& e : b.Expected())
        values.emplace_back(e.Channel0Hundredths / 100.0, 0.0);
    dev.Model().channelMask = 0x01;
    dev.SetRecording(memory, static_cast<int>(values.size()), values);
}

QStringList Downloads(const QString& folder)
{
    return QDir(folder).entryList({"*.VN2", "*.DLD"}, QDir::Files, QDir::Name);
}

}  // namespace

// Every reading arrives, whatever the last bytes of the memory are: the
// .FX head says how long the image is, padding is only what lies past it.
TEST(ConvertDownload, RecordingsEndingInSubBytesKeepEveryReading)
{
    struct Protocol { const char* name; int transferOption; int type; };
    const Protocol protocols[] = {{"XMODEM", 0, 1}, {"XMODEM-1K", 3, 3}, {"ASCII", 1, 9}};
    for (int tail : {1, 2, 1024}) {
        for (const Protocol& p : protocols) {
            SCOPED_TRACE(std::string(p.name) + " tail " + std::to_string(tail));
            Rig r;
            MakeSubTailRecording(*r.dev, tail);
            settings::Current().TransferOption = p.transferOption;
            r.m->ApdProtocol->SetAsciiEOFTimeout(18);
            r.prompts.saveAs = r.docs + "sub.VN2";
            ASSERT_TRUE(r.Download());
            EXPECT_EQ(r.m->GetProtocolType(), p.type);
            ASSERT_NE(r.data.DataFile(), nullptr) << r.prompts.messages.join("\n").toStdString();
            ExpectSameValues(Channel0(*r.data.DataFile()), GaugeValues(*r.dev));
            EXPECT_TRUE(r.m->LastDownloadVerified) << r.prompts.messages.join("\n").toStdString();
            EXPECT_FALSE(VKTModule->DownloadFailed);
            DFileVN2 vn2;
            DFileVKT back;
            ASSERT_TRUE(vn2.ReadFile((r.docs + "sub.VN2").toStdString()));
            ASSERT_TRUE(back.FromVN2(&vn2));
            ExpectSameValues(Channel0(back), GaugeValues(*r.dev));
        }
    }
}

// One damaged line of an ASCII download is skipped, asked for again and
// merged on the SCADA link with SCADA use allowed: the readings are those
// of an undamaged download. On any other link, or with SCADA use off,
// nothing is asked again and the damage fails the download.
TEST(ConvertDownload, ReRequestRepairsADamagedAsciiLineOnlyOnTheScadaLink)
{
    for (const roadrig::ScadaCase& c : roadrig::kScadaCases) {
        for (gaugesim::TransferFaults f : {gaugesim::TransferFaults{.flipAtBlock = 3}, gaugesim::TransferFaults{.dropAtBlock = 5}}) {
            SCOPED_TRACE(std::string(c.name) + (f.flipAtBlock ? ", flipped line" : ", dropped line"));
            Rig r;
            ASSERT_TRUE(r.dev->MakeRecording(300));
            settings::Current().TransferOption = 1;
            roadrig::PutGaugeOnLink(*r.m, c);
            r.m->ApdProtocol->SetAsciiEOFTimeout(18);
            r.dev->SetTransferFaults(f);
            r.prompts.saveAs = r.docs + "repaired.VN2";
            ASSERT_TRUE(r.Download());
            bool asked = false;
            for (const QString& cmd : r.Commands())
                asked = asked || (cmd.startsWith("UH") && cmd.contains('-'));
            EXPECT_EQ(asked, c.asksAgain) << r.Commands().join(' ').toStdString();
            // The SCADA line keeps its rate: no baud change before or after.
            if (c.link == vktSCADA) {
                EXPECT_TRUE(r.Commands().filter(QRegularExpression("^SB")).isEmpty()) << r.Commands().join(' ').toStdString();
            }
            EXPECT_EQ(QFileInfo::exists(r.m->GetSettingsFolder() + "/UHCMDS.TXT"), c.asksAgain);
            // The SCADA line keeps its one lease while SCADA use is allowed.
            EXPECT_EQ(r.m->GetOpenCount(), c.link == vktSCADA && c.allowScada ? 1 : 0);
            if (c.asksAgain) {
                ASSERT_NE(r.data.DataFile(), nullptr) << r.prompts.messages.join("\n").toStdString();
                ExpectSameValues(Channel0(*r.data.DataFile()), GaugeValues(*r.dev));
                EXPECT_TRUE(r.m->LastDownloadVerified);
                EXPECT_TRUE(QFileInfo::exists(r.docs + "repaired.VN2"));
            } else {
                EXPECT_TRUE(VKTModule->DownloadFailed);
                EXPECT_FALSE(r.m->LastDownloadVerified);
                EXPECT_TRUE(r.prompts.Shown("arrived damaged or not at all")) << r.prompts.messages.join("\n").toStdString();
                EXPECT_FALSE(QFileInfo::exists(r.docs + "repaired.VN2"));
                EXPECT_FALSE(r.main.captions.contains("Download Done!"));
            }
        }
    }
}

// A damaged line that cannot be fetched again fails the download: nothing
// is saved, what came is kept as the partial and named; it never takes
// the raw download's name.
TEST(ConvertDownload, DamageBeyondRepairKeepsAndNamesTheRawFile)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(300));
    settings::Current().TransferOption = 1;
    r.m->ApdProtocol->SetAsciiEOFTimeout(18);
    settings::Current().AllowSCADA = 1;
    r.m->SCADAPort = roadrig::kGaugePort;
    r.m->VKTComPort1->PortData(roadrig::kGaugePort)->SetCOMType(vktSCADA);
    r.dev->SetTransferFaults({.flipAtBlock = 3});
    r.sim.AddFault("UH", gaugesim::FaultKind::Error, 100);
    r.prompts.saveAs = r.docs + "never.VN2";
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(VKTModule->DownloadFailed);
    EXPECT_FALSE(r.m->LastDownloadVerified);
    EXPECT_TRUE(r.prompts.Shown("could not be fetched again")) << r.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(r.prompts.Shown(QDir::toNativeSeparators(r.m->WorkingFile("QUELDII-PARTIAL.FR"))));
    EXPECT_TRUE(QFileInfo::exists(r.m->WorkingFile("QUELDII-PARTIAL.FR")));
    EXPECT_FALSE(QFileInfo::exists(r.m->WorkingFile("QUELDII.FR")));
    EXPECT_TRUE(Downloads(r.docs).isEmpty());
    EXPECT_FALSE(r.main.captions.contains("Download Done!"));
    EXPECT_TRUE(r.prompts.proposals.isEmpty()) << "no save dialog for a failed download";
}

// A recording the decoder cannot read to its end is a failed download,
// never a short file saved as if complete.
TEST(ConvertDownload, DecodeThatStopsEarlyFails)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(50));
    // The memory ends (erased) after 12 readings; the gauge reports 50.
    ASSERT_TRUE(r.dev->MakeRecording(12));
    r.dev->SetRecording(r.dev->Memory(), 50, r.dev->Values());
    r.prompts.saveAs = r.docs + "short.VN2";
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(VKTModule->DownloadFailed);
    EXPECT_TRUE(r.prompts.Shown("of the 50 readings the QUELD reports")) << r.prompts.messages.join("\n").toStdString();
    EXPECT_FALSE(r.main.captions.contains("Download Done!"));
    EXPECT_TRUE(Downloads(r.docs).isEmpty());
    ASSERT_NE(r.data.DataFile(), nullptr);
    EXPECT_FALSE(r.data.Saved());
}

// A .FX image shorter than its head says: the download failed, with the
// reason, and nothing is saved.
TEST(ConvertDownload, ShortImageIsAFailedDownload)
{
    Rig r;
    auto doc = std::make_unique<DFileVKT>();
    doc->RecordCount = 10;
    r.data.ReplaceData(doc.release());
    r.m->SetRevLevel(9);
    settings::Current().TransferOption = 3;
    std::string fx("\x06\x00\x00\x40\x00\x00", 6);
    fx += std::string(16, '\x01');
    ASSERT_TRUE(testsupport::WriteFileBytes(r.m->WorkingFile("QUELDII.FX").toStdString(), fx));
    EXPECT_FALSE(r.m->ConvertDownload());
    EXPECT_TRUE(VKTModule->DownloadFailed);
    EXPECT_TRUE(r.prompts.Shown("16 of the 64 bytes")) << r.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(r.prompts.proposals.isEmpty());
}

// Where a download's files land: the data file and its .DLD in the folder
// chosen, the second read-only .DLD copy in the user's data folder
// (QUELD/Kestrom under XDG_DATA_HOME), nothing in the program's folder.
TEST(SaveDownloadAs, TheSecondCopyLandsInTheUsersDataFolder)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(30));
    r.prompts.saveAs = r.docs + "well.VN2";
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.m->LastDownloadVerified) << r.prompts.messages.join("\n").toStdString();
    EXPECT_EQ(Downloads(r.docs), (QStringList{"well.DLD", "well.VN2"}));
    const QString copies = r.root.filePath("data/QUELD/Kestrom");
    ASSERT_EQ(Downloads(copies), QStringList{"well.DLD"});
    EXPECT_EQ(testsupport::ReadFileBytes((copies + "/well.DLD").toStdString()),
              testsupport::ReadFileBytes((r.docs + "well.DLD").toStdString()));
    EXPECT_FALSE(QFile::permissions(copies + "/well.DLD") & QFileDevice::WriteOwner);
    EXPECT_TRUE(QDir(r.root.filePath("prog")).entryList(QDir::Files).isEmpty());
    // A second download under the same name is numbered by the copy too.
    QFile::setPermissions(r.docs + "well.DLD", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::remove(r.docs + "well.DLD");
    QFile::remove(r.docs + "well.VN2");
    ASSERT_TRUE(r.Download());
    EXPECT_EQ(Downloads(r.docs), (QStringList{"well_001.DLD", "well_001.VN2"}));
    EXPECT_EQ(Downloads(copies), (QStringList{"well.DLD", "well_001.DLD"}));
}

// A Save As that is cancelled still leaves the download's read-only .DLD
// in the user's data folder, with every reading of the gauge's; a second
// one leaves a second copy beside the first. The window keeps them
// unsaved, and for the gauge they are still not saved: it keeps them
// waiting.
TEST(SaveDownloadAs, ACancelledSaveAsStillLeavesTheReadOnlyCopy)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(40));
    r.prompts.saveAs.clear();  // the person cancels the Save As
    const QString copies = r.root.filePath("data/QUELD/Kestrom");
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(r.Download());
        ASSERT_EQ(r.prompts.proposals.size(), n);
        EXPECT_TRUE(Downloads(r.docs).isEmpty()) << Downloads(r.docs).join(' ').toStdString();
        const QStringList kept = Downloads(copies);
        ASSERT_EQ(kept.size(), n) << kept.join(' ').toStdString() << "\n" << r.prompts.messages.join("\n").toStdString();
        // The name proposed, which is free of the earlier copy too.
        const QString copy = copies + "/" + QFileInfo(r.prompts.proposals.last()).completeBaseName() + ".DLD";
        EXPECT_TRUE(kept.contains(QFileInfo(copy).fileName())) << kept.join(' ').toStdString();
        EXPECT_EQ(r.m->LastUnsavedCopy, copy);
        EXPECT_FALSE(QFile::permissions(copy) & QFileDevice::WriteOwner);
        DFileVKT back;
        ASSERT_TRUE(DFileVN2::ReadInto(back, copy.toStdString()));
        EXPECT_EQ(back.RecordCount, 40);
        ExpectSameValues(Channel0(back), GaugeValues(*r.dev));
        // Kept, not saved.
        ASSERT_NE(r.data.DataFile(), nullptr);
        EXPECT_FALSE(r.data.Saved());
        EXPECT_FALSE(r.m->LastDownloadVerified);
        EXPECT_TRUE(r.m->Readings.Unsaved("1234"));
        EXPECT_FALSE(r.prompts.Shown("Download Error|")) << r.prompts.messages.join("\n").toStdString();
        // Told, in one message: the readings are in the window, and the
        // copy where it is.
        ASSERT_FALSE(r.prompts.messages.isEmpty());
        const QString told = r.prompts.messages.last();
        EXPECT_TRUE(told.contains("data window") && told.contains(QDir::toNativeSeparators(copy))) << told.toStdString();
    }
}

// "DLD only": three downloads under one chosen name leave three files, and
// three copies in the program folder.
TEST(SaveDownloadAs, DldOnlyNeverReplacesAnEarlierDownload)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(30));
    host::Run().DLDOnly = true;
    const QDate today = QDate::currentDate();
    VKTModule->DLDOnlyDay = DMYToDate(today.day(), today.month(), today.year());
    r.prompts.saveAs = r.docs + "well.VN2";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r.Download());
        EXPECT_TRUE(r.m->LastDownloadVerified) << r.prompts.messages.join("\n").toStdString();
    }
    EXPECT_EQ(Downloads(r.docs), (QStringList{"well.DLD", "well_001.DLD", "well_002.DLD"}));
    EXPECT_EQ(Downloads(host::Run().ProgramDataFolder), (QStringList{"well.DLD", "well_001.DLD", "well_002.DLD"}));
    host::Run().DLDOnly = false;
}

// "DLD only" switched on an earlier day: the first download today switches
// it off and writes the .VN2 as well as the .DLD.
TEST(SaveDownloadAs, DldOnlyFromAnEarlierDayEnds)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(30));
    host::Run().DLDOnly = true;
    const QDate yesterday = QDate::currentDate().addDays(-1);
    VKTModule->DLDOnlyDay = DMYToDate(yesterday.day(), yesterday.month(), yesterday.year());
    r.prompts.saveAs = r.docs + "later.VN2";
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.m->LastDownloadVerified) << r.prompts.messages.join("\n").toStdString();
    EXPECT_FALSE(host::Run().DLDOnly);
    EXPECT_EQ(VKTModule->DLDOnlyDay, 0);
    EXPECT_EQ(Downloads(r.docs), (QStringList{"later.DLD", "later.VN2"}));
    host::Run().DLDOnly = false;
}

// Unsaved edits in the data window: Cancel at the save question ends the
// download before anything replaces the document (in every download mode).
TEST(ButtonDownloadClick, CancelAtTheSaveQuestionKeepsTheEdits)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(30));
        settings::Current().DownloadMode = mode;
        auto doc = std::make_unique<DFileVKT>();
        doc->RecordCount = 1;
        std::strcpy(doc->WellName, "EDITED WELL");
        DFileVKT* const mine = doc.get();
        r.data.ReplaceData(doc.release());
        r.data.SetSaved(false);
        r.data.SetQuerySaveAnswer(false);
        ASSERT_TRUE(r.Download());
        EXPECT_EQ(r.data.QuerySaves(), 1);
        ASSERT_EQ(r.data.DataFile(), mine);
        EXPECT_STREQ(r.data.DataFile()->WellName, "EDITED WELL");
        EXPECT_FALSE(r.data.Saved());
        EXPECT_EQ(r.dev->TransfersStarted(), 0);
        EXPECT_FALSE(r.Commands().contains("QS"));
        EXPECT_TRUE(VKTModule->DownloadFailed);
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
        settings::Current().DownloadMode = 0;
    }
}

// A live graph that has not stopped yet keeps the port: the download
// waits for it, sends nothing meanwhile, and runs once it has stopped.
TEST(ButtonDownloadClick, WaitsUntilTheLiveGraphHasStopped)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(30));
    r.prompts.saveAs = r.docs + "well.VN2";
    r.m->SetRealTimeGraphActive(true);
    r.main.liveGraphStopping = true;
    r.sim.ClearTranscript();
    mainroad::ButtonDownloadClick(*r.m);
    EXPECT_FALSE(host::Run().DownloadRunning);
    EXPECT_TRUE(r.sim.CommandLines().isEmpty()) << r.Commands().join(' ').toStdString();
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    EXPECT_EQ(r.m->LeaseObjects(), 0);
    EXPECT_TRUE(r.main.downloadEnabled);
    // The graph has stopped: the waiting download runs to its end.
    r.m->SetRealTimeGraphActive(false);
    r.main.liveGraphStopping = false;
    ASSERT_TRUE(r.main.whenLiveStopped);
    r.main.whenLiveStopped();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !host::Run().DownloadRunning; }, 180000));
    EXPECT_EQ(r.dev->TransfersStarted(), 1);
    EXPECT_FALSE(VKTModule->DownloadFailed) << r.prompts.messages.join("\n").toStdString();
    ASSERT_NE(r.data.DataFile(), nullptr);
    EXPECT_EQ(r.data.DataFile()->RecordCount, 30);
    EXPECT_TRUE(QFileInfo::exists(r.docs + "well.VN2"));
    EXPECT_EQ(r.m->GetOpenCount(), 0);
}

// A column kind the gauge reports outside the data files' names (a
// turbine's units byte, -1) still gives a download that reopens.
TEST(ConvertDownload, UnnamedColumnKindsStillReopen)
{
    for (float type : {20.0f, -1.0f}) {
        SCOPED_TRACE(type);
        Rig r;
        r.dev->Model().cal[1][4] = type;
        ASSERT_TRUE(r.dev->MakeRecording(25));
        r.prompts.saveAs = r.docs + "turbine.VN2";
        ASSERT_TRUE(r.Download());
        EXPECT_TRUE(r.m->LastDownloadVerified) << r.prompts.messages.join("\n").toStdString();
        for (const char* ext : {"turbine.VN2", "turbine.DLD"}) {
            DFileVN2 vn2;
            DFileVKT back;
            ASSERT_TRUE(vn2.ReadFile((r.docs + ext).toStdString())) << ext;
            ASSERT_TRUE(back.FromVN2(&vn2));
            EXPECT_EQ(back.RecordCount, 25);
            ASSERT_NE(back.Column(1), nullptr);
            EXPECT_TRUE(IsKnownColumnKind(back.Column(1)->Kind));
        }
    }
}
