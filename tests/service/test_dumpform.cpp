// The "UA/UD Dumper" window: each window shows its own dump and EEPROM
// log, its saves never overwrite the dump it shows, the hex view spans a
// 16 MB image and an edit keeps the byte's role tag; the command line's
// /UD: road through the window.
#include "support/WindowChecks.h"
#include "DumpFixtures.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/test_datamod_rig.h"
#include "recording/DFileVKT.h"
#include "service/DumpForm.h"
#include "app/Dialogs.h"
#include "app/Hexframe.h"
#include "app/Insert.h"
#include "service/DumpDataTable.h"
#include "service/DumpModels.h"
#include "service/LogForm.h"
#include "service/LogModels.h"
#include "service/ServiceOpeners.h"
#include "service/MakeData.h"
#include "service/UDSplit.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/ServiceLog.h"
#include "tools/gaugesim/UDDump.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>

#include <functional>

using gaugesim::LogRecordBuilder;

namespace {

using dumpfixtures::kFixtures;


struct Gauge {
    gaugesim::GaugeSim sim;
    gaugesim::GaugeDevice* dev = gaugesim::InstallGaugeDevice(sim);
    gaugesim::ServiceLogDevice* log = gaugesim::AttachServiceLog(sim);
    gaugesim::UDDumpDevice* ud = gaugesim::AttachUDDump(sim, dev, log);
    Gauge(int records)
    {
        LogRecordBuilder b(0, 0xFF);
        for (int i = 0; i < records; ++i) {
            gaugesim::LogStamp s;
            s.minute = i;
            b.Command(s, "NR", std::to_string(i));
        }
        log->SetLog(b.Image());
        ud->Xram[0x6ACC] = '\x10';
        ud->Xram[0x6ACD] = '\x21';
    }
    QString Write(const QString& file) const
    {
        testsupport::WriteFileBytes(file.toStdString(), "UD\r\n" + ud->DumpText() + "OK\r\n");
        return file;
    }
};

struct Env {
    rig::RecordingPrompts prompts;
    QTemporaryDir dir;
    Env()
    {
        host::Run().ProgramFolder = kFixtures + u'/';
        host::SetPrompts(&prompts);
    }
    ~Env() { host::SetPrompts(nullptr); }
};

}  // namespace

TEST(TDumpForm, TwoWindowsShowTheirOwnEEPROMLog)
{
    Env e;
    Gauge a(3), b(5);
    TDumpForm wa, wb;
    EXPECT_EQ(wa.OpenCommandLog(), nullptr);  // nothing before a .UD load
    ASSERT_TRUE(wa.OpenDumpFile(a.Write(e.dir.filePath("A.UD"))));
    ASSERT_TRUE(wb.OpenDumpFile(b.Write(e.dir.filePath("B.UD"))));
    EXPECT_EQ(wa.windowTitle(), "UA/UD Dump of A.UD");
    TLogForm* la = wa.OpenCommandLog();
    TLogForm* lb = wb.OpenCommandLog();
    ASSERT_TRUE(la && lb);
    EXPECT_EQ(la->TableModel()->rowCount(), 3);
    EXPECT_EQ(lb->TableModel()->rowCount(), 5);
    EXPECT_FALSE(la->Saved());
    e.prompts.messages.clear();
    delete la;
    delete lb;
    // The variables table shows the map's XRAM variables.
    EXPECT_GT(wa.Vars()->rowCount(), 0);
    EXPECT_EQ(wa.Vars()->index(0, 1).data().toString(), "RDNGPAGE");
}

TEST(TDumpForm, SavesNeverOverwriteTheDumpShown)
{
    Env e;
    Gauge g(1);
    TDumpForm w;
    const QString dump = g.Write(e.dir.filePath("G.UD"));
    ASSERT_TRUE(w.OpenDumpFile(dump));
    const std::string before = testsupport::ReadFileBytes(dump.toStdString());
    EXPECT_FALSE(w.SaveDataImage(dump));
    EXPECT_EQ(testsupport::ReadFileBytes(dump.toStdString()), before);
    const QString other = e.dir.filePath("OUT.HEX");
    ASSERT_TRUE(w.SaveDataImage(other));
    EXPECT_FALSE(w.SaveDataImage(other));  // exists: the question's default is No
    EXPECT_TRUE(e.prompts.messages.filter("already exists").size() == 1);
}

TEST(TDumpForm, HexViewSpansTheDataImageAndEditsKeepTags)
{
    Env e;
    Gauge g(1);
    TDumpForm w;
    ASSERT_TRUE(w.OpenDumpFile(g.Write(e.dir.filePath("G.UD"))));
    QAbstractItemModel& hex = *w.VKTHexFrame->HFTable->model();
    EXPECT_EQ(hex.rowCount(), 1048576);
    XModemArray& data = w.Document().DataImage();
    ASSERT_TRUE(hex.setData(hex.index(0, 6), "AB", Qt::EditRole));  // re-tags the image
    EXPECT_EQ(data.ReadByte(5), 0xAB);
    w.DisableUpdateItem->setChecked(true);
    const uint8_t tag = data.Written[5];
    ASSERT_TRUE(hex.setData(hex.index(0, 6), "AC", Qt::EditRole));
    EXPECT_EQ(data.Written[5], tag);
    EXPECT_EQ(hex.index(0, 6).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
    data.WriteByte(7, 0xFF);
    EXPECT_EQ(hex.index(0, 8).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_FALSE(hex.index(0, 0).data(Qt::BackgroundRole).isValid());  // the address column
    // The clock image: fill clears its 128 bytes.
    w.ShowImage(DumpDocument::RTC);
    EXPECT_TRUE(w.VKTHexFrame->PopupItemRTCDump->isChecked());
    EXPECT_FALSE(w.JumpStartItem->isEnabled());
    EXPECT_EQ(hex.rowCount(), 8);
    w.Document().Image(DumpDocument::RTC).WriteByte(127, 0x55);
    w.VKTHexFrame->PopupItemFill->trigger();
    EXPECT_EQ(w.Document().Image(DumpDocument::RTC).ReadByte(127), 0);
}

TEST(TDumpForm, DataTableListsTheDecodersElements)
{
    Env e;
    Gauge g(1);
    TDumpForm w;
    DumpDataModel& table = *w.DataTable();
    EXPECT_EQ(table.rowCount(), 0);
    ASSERT_TRUE(w.OpenDumpFile(g.Write(e.dir.filePath("G.UD"))));
    const XModemArray& data = w.Document().DataImage();
    ASSERT_GT(data.EntryCount, 0);
    EXPECT_EQ(table.rowCount(), data.EntryCount);
    EXPECT_EQ(table.index(0, 0).data().toString(), QString::fromStdString(data.AddressText(data.EntryIndex[0])));
    EXPECT_EQ(table.index(0, 1).data().toString(), "SOH");
    EXPECT_TRUE(data.ReadingNumbers.empty());  // no per-byte details while addresses show
    // Reading numbers: the details are made; some element belongs to reading 1.
    w.PopupDataItems[1]->trigger();
    EXPECT_EQ(table.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Rdng. #");
    bool reading1 = false, none = false;
    for (int r = 0; r < table.rowCount(); ++r) {
        const QString t = table.index(r, 0).data().toString();
        reading1 = reading1 || t == "1";
        none = none || t == "N/A";
    }
    EXPECT_TRUE(reading1);
    EXPECT_TRUE(none);  // the header bytes belong to no reading
    w.PopupDataItems[2]->trigger();
    EXPECT_EQ(table.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Date/Time");
    w.PopupDataItems[0]->trigger();
    EXPECT_TRUE(data.ReadingNumbers.empty());  // given back
    // Widths follow from one table to the other.
    w.OvcTableData->setColumnWidth(3, 123);
    EXPECT_EQ(w.OvcTableVars->columnWidth(3), 123);
}

TEST(TDumpForm, VariablesPopupAndWindowMenuAreTwins)
{
    Env e;
    Gauge g(1);
    TDumpForm w;
    ASSERT_TRUE(w.OpenDumpFile(g.Write(e.dir.filePath("G.UD"))));
    const int xramRows = w.Vars()->rowCount();
    w.PopupVarsItems[3]->trigger();  // RTC
    EXPECT_TRUE(w.WindowVarsItems[1]->isChecked());
    EXPECT_EQ(w.Vars()->rowCount(), 1);  // the map's one RTC variable
    w.WindowVarsItems[2]->trigger();  // CSIOP
    EXPECT_TRUE(w.PopupVarsItems[0]->isChecked());
    EXPECT_EQ(w.Vars()->index(0, 1).data().toString(), "PortA");
    w.PopupVarsItems[2]->trigger();  // EEPROM: no list of its own, the list stays
    EXPECT_TRUE(w.WindowVarsItems[3]->isChecked());
    EXPECT_EQ(w.Vars()->index(0, 1).data().toString(), "PortA");
    w.PopupVarsItems[1]->trigger();
    EXPECT_EQ(w.Vars()->rowCount(), xramRows);
}

TEST(TDumpForm, UploadMenuHandsTheImagesOn)
{
    Env e;
    Gauge g(1);
    TDumpForm w;
    std::vector<HexArray*> got;
    w.UploadOpener = [&](QWidget* owner, HexArray* a, HexArray* b, HexArray* c, HexArray* d, HexArray* f) {
        EXPECT_EQ(owner, &w);
        got = {a, b, c, d, f};
    };
    EXPECT_FALSE(w.UploadMenu->isEnabled());
    EXPECT_FALSE(w.UploadItem->isEnabled());
    ASSERT_TRUE(w.OpenDumpFile(g.Write(e.dir.filePath("G.UD"))));
    EXPECT_TRUE(w.UploadMenu->isEnabled());
    EXPECT_TRUE(w.UploadTypeItems[0]->isChecked());
    EXPECT_FALSE(w.UploadItem->isEnabled());
    w.UploadMemoryItems[2]->trigger();  // RTC
    EXPECT_TRUE(w.UploadItem->isEnabled());
    w.UploadMemoryItems[2]->trigger();
    EXPECT_FALSE(w.UploadItem->isEnabled());
    w.UploadMemoryItems[0]->trigger();
    w.UploadItem->trigger();
    DumpDocument& d = w.Document();
    const std::vector<HexArray*> want = {&d.Image(DumpDocument::Data), &d.Image(DumpDocument::XRAM),
                                         &d.Image(DumpDocument::CSIOP), &d.Image(DumpDocument::EEPROM),
                                         &d.Image(DumpDocument::RTC)};
    EXPECT_EQ(got, want);
    // Without an upload window in the program it says so.
    w.UploadOpener = nullptr;
    e.prompts.messages.clear();
    w.UploadItem->trigger();
    EXPECT_EQ(e.prompts.messages.filter("without the upload window").size(), 1);
}

TEST(TDumpForm, JumpsInTheHexView)
{
    Env e;
    Gauge g(1);
    TDumpForm w;
    w.resize(632, 680);
    ASSERT_TRUE(w.OpenDumpFile(g.Write(e.dir.filePath("G.UD"))));
    XModemArray& data = w.Document().DataImage();
    const int32_t last = data.FindDataEnd(false);
    ASSERT_GT(last, 0);
    w.JumpToLastNonZero();
    EXPECT_EQ(w.VKTHexFrame->ActiveAddress(), last);
    // From there the next 32 zeros start right after the data.
    w.JumpToZeroRegion();
    EXPECT_EQ(w.VKTHexFrame->ActiveAddress(), last + 1);
    // No start record after the data: the jump rests at the window end.
    w.JumpToStartHeader();
    EXPECT_EQ(data.Cursor, data.WindowEnd);
    // From the top the jump finds the first start record's 0xFF.
    w.VKTHexFrame->SetActiveCell(1, 0);
    w.JumpToStartHeader();
    const int32_t ff = data.Cursor;
    ASSERT_LT(ff, last);
    EXPECT_EQ(data.ReadByte(ff), 0xFF);
    EXPECT_EQ(w.VKTHexFrame->ActiveRow(), (ff + 1) / 16 + 1);
    EXPECT_EQ(w.VKTHexFrame->ActiveColumn(), (ff + 1) % 16);
}

TEST(TDumpForm, InsertBytesMovesTheDataAndRetags)
{
    Env e;
    Gauge g(1);
    TDumpForm w;
    ASSERT_TRUE(w.OpenDumpFile(g.Write(e.dir.filePath("G.UD"))));
    XModemArray& data = w.Document().DataImage();
    const int32_t firstBefore = data.EntryIndex[0];
    const int b0 = data.ReadByte(firstBefore);
    w.VKTHexFrame->insertDialogHook = [&](TInsertForm& dlg) {
        dlg.SetStart(0);
        dlg.SetEnd(0x1000);
        dlg.SetCount(16);
        return int(QDialog::Accepted);
    };
    w.VKTHexFrame->PopupItemInsert->trigger();
    EXPECT_EQ(data.ReadByte(firstBefore + 16), b0);
    EXPECT_EQ(data.EntryIndex[0], firstBefore + 16);  // the elements follow
    // A request past the image changes nothing.
    const std::string before(data.Buffer.begin(), data.Buffer.begin() + 0x2000);
    w.VKTHexFrame->insertDialogHook = [&](TInsertForm& dlg) {
        dlg.SetStart(0);
        dlg.SetEnd(0xFFFFF0);
        dlg.SetCount(0x100);
        return int(QDialog::Accepted);
    };
    w.VKTHexFrame->PopupItemInsert->trigger();
    EXPECT_EQ(std::string(data.Buffer.begin(), data.Buffer.begin() + 0x2000), before);
}

// The upload window works on the dump's images: while it is open no load
// (raw image, .UD, .HEX, nor a VN2 dump into this window) replaces them.
TEST(TDumpForm, NoLoadReplacesTheImagesUnderTheUploadWindow)
{
    Env e;
    Gauge g(1);
    const QString raw = e.dir.filePath("RAW.VN2");
    testsupport::WriteFileBytes(raw.toStdString(), std::string(0x100, '\x33'));
    const QString ud = g.Write(e.dir.filePath("G.UD"));
    TDumpForm* w = service::OpenVN2Dump(raw, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->OpenDumpFile(ud));
    const QString hex = e.dir.filePath("D.HEX");
    ASSERT_TRUE(w->SaveDataImage(hex));
    w->UploadMemoryItems[0]->trigger();
    int opened = 0;
    w->UploadOpener = [&](QWidget*, HexArray* data, HexArray* xram, HexArray*, HexArray* eeprom, HexArray*) {
        ++opened;
        const int32_t size = data->Size;
        const uint8_t first = data->ReadByte(0);
        e.prompts.messages.clear();
        EXPECT_FALSE(w->LoadRawImage(raw));
        EXPECT_FALSE(w->OpenDumpFile(ud));
        EXPECT_FALSE(w->OpenDumpFile(hex));
        EXPECT_EQ(service::OpenVN2Dump(raw, nullptr), nullptr);
        EXPECT_EQ(e.prompts.messages.filter("upload window is open").size(), 4) << e.prompts.messages.join("\n").toStdString();
        // What the upload window holds is still the dump's, unchanged.
        EXPECT_EQ(data, &w->Document().Image(DumpDocument::Data));
        EXPECT_EQ(xram, &w->Document().Image(DumpDocument::XRAM));
        EXPECT_EQ(eeprom, &w->Document().Image(DumpDocument::EEPROM));
        EXPECT_EQ(data->Size, size);
        EXPECT_EQ(data->ReadByte(0), first);
        EXPECT_FALSE(w->Document().RawImageMode);
    };
    w->UploadItem->trigger();
    EXPECT_EQ(opened, 1);
    // Once it is closed, loads work again.
    EXPECT_TRUE(w->LoadRawImage(raw));
    EXPECT_EQ(w->Document().DataImage().Size, 0x100);
    delete w;
}

TEST(TDumpForm, VN2DumpOpensARawImageOfTheFilesSize)
{
    Env e;
    const QString file = e.dir.filePath("RAW.VN2");
    testsupport::WriteFileBytes(file.toStdString(), std::string(1000, '\x11'));
    TDumpForm* w = service::OpenVN2Dump(file, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(service::VN2DumpWindow(), w);
    EXPECT_EQ(w->Document().DataImage().Size, 1000);
    EXPECT_EQ(w->Document().DataImage().ReadByte(999), 0x11);
    EXPECT_EQ(w->DataTable()->rowCount(), 0);  // a raw image is not tagged
    EXPECT_EQ(w->VKTHexFrame->HFTable->model()->rowCount(), 63);
    // The window is reused; a missing or oversized file leaves it as it was.
    e.prompts.messages.clear();
    EXPECT_EQ(service::OpenVN2Dump(e.dir.filePath("missing.VN2"), nullptr), nullptr);
    const QString big = e.dir.filePath("BIG.VN2");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(0x1000001));
    }
    EXPECT_EQ(service::OpenVN2Dump(big, nullptr), nullptr);
    EXPECT_EQ(e.prompts.messages.size(), 2);
    EXPECT_TRUE(e.prompts.messages.filter("larger than 16 MB").size() == 1) << e.prompts.messages.join("\n").toStdString();
    EXPECT_EQ(service::VN2DumpWindow(), w);
    EXPECT_EQ(w->Document().DataImage().Size, 1000);
    const QString other = e.dir.filePath("OTHER.VN2");
    testsupport::WriteFileBytes(other.toStdString(), std::string(40, '\x22'));
    EXPECT_EQ(service::OpenVN2Dump(other, nullptr), w);
    EXPECT_EQ(w->Document().DataImage().Size, 40);
    delete w;
    EXPECT_EQ(service::VN2DumpWindow(), nullptr);
    // A fresh window for a missing file is closed again.
    EXPECT_EQ(service::OpenVN2Dump(e.dir.filePath("missing.VN2"), nullptr), nullptr);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(service::VN2DumpWindow(), nullptr);
}

TEST(TDumpForm, TheLastMapFileItemStaysChecked)
{
    Env e;
    TDumpForm w;
    // VAR800, VAR1000 and VAR1100 are checked at start; the fixture folder
    // has VAR1000 only, whose two revisions head the list.
    ASSERT_EQ(w.OvcComboBox->count(), 3);
    EXPECT_EQ(w.OvcComboBox->itemText(2), "auto-detect");
    w.VarFileItems[3]->trigger();
    w.VarFileItems[5]->trigger();
    w.VarFileItems[4]->trigger();  // the last one: stays
    EXPECT_TRUE(w.VarFileItems[4]->isChecked());
    EXPECT_FALSE(w.VarFileItems[3]->isChecked());
    EXPECT_EQ(w.OvcComboBox->count(), 3);
    w.VarFileItems[0]->trigger();
    w.VarFileItems[4]->trigger();  // now VAR400 (missing here) alone
    EXPECT_EQ(w.OvcComboBox->count(), 1);
}

TEST(TDumpForm, HintsGoToTheStatusBar)
{
    Env e;
    TDumpForm w;
    w.VKTHexFrame->PopupItemXRAMDump->showStatusText(w.VKTHexFrame->HFTable);
    EXPECT_EQ(w.StatusBar->currentMessage(), "Displays the XRAM memory containing the QUELD system variables");
}

TEST(TDumpForm, CommandLineRoadThroughTheWindow)
{
    Env e;
    Gauge g(1);
    const QString dump = g.Write(e.dir.filePath("GAUGE.UD"));
    mainroad::DocumentHolder data;
    data.SetAutoFolder(e.dir.path());
    host::SetDataWindow(&data);
    host::SetBatchMode(true);
    EXPECT_TRUE(service::OpenDumpFromCommandLine(dump, true));
    host::SetBatchMode(false);
    EXPECT_EQ(data.Saves(), 1);
    ASSERT_NE(data.DataFile(), nullptr);
    EXPECT_EQ(data.DataFile()->UsableRecords(), g.dev->ReadingCount());
    EXPECT_TRUE(QFileInfo::exists(data.FileName()));
    host::SetDataWindow(nullptr);
}

// Loading a .UD dump saves each memory's block as its own file in the
// settings folder, never writable by others; one that cannot be saved is
// told, and the unattended road fails.
TEST(TDumpForm, LoadingADumpSavesEachMemoryInTheSettingsFolder)
{
    Env e;
    rig::Rig r;
    host::SetPrompts(&e.prompts);
    Gauge g(3);
    const QString settings = VKTModule->GetSettingsFolder();
    ASSERT_FALSE(settings.isEmpty());
    for (const char* f : udsplit::kFileNames)
        QFile::remove(QDir(settings).filePath(f));
    const QString dump = g.Write(e.dir.filePath("A.UD"));
    const udsplit::Result expected = udsplit::SplitText(testsupport::ReadFileBytes(dump.toStdString()));
    ASSERT_FALSE(expected.files.empty());
    {
        TDumpForm w;
        ASSERT_TRUE(w.OpenDumpFile(dump));
    }
    for (const char* f : udsplit::kFileNames) {
        SCOPED_TRACE(f);
        const QString path = QDir(settings).filePath(f);
        const std::vector<std::string>* lines = expected.FileLines(f);
        ASSERT_EQ(QFileInfo::exists(path), lines != nullptr);
        if (!lines)
            continue;
        std::string text;
        for (const std::string& l : *lines)
            text += l + "\r\n";
        EXPECT_EQ(testsupport::ReadFileBytes(path.toStdString()), text);
        EXPECT_FALSE(QFileInfo(path).permissions() & QFileDevice::WriteOther);
    }
    // XRAM.UD cannot be written (a folder stands in its place).
    QFile::remove(QDir(settings).filePath("XRAM.UD"));
    ASSERT_TRUE(QDir(settings).mkdir("XRAM.UD"));
    e.prompts.messages.clear();
    {
        TDumpForm w;
        EXPECT_TRUE(w.OpenDumpFile(dump));
        EXPECT_TRUE(e.prompts.Shown("could not be saved as their own files")) << e.prompts.messages.join("\n").toStdString();
    }
    mainroad::DocumentHolder data;
    data.SetAutoFolder(e.dir.path());
    host::SetDataWindow(&data);
    host::SetBatchMode(true);
    EXPECT_FALSE(service::OpenDumpFromCommandLine(dump, true));
    host::SetBatchMode(false);
    EXPECT_EQ(data.Saves(), 0);
    host::SetDataWindow(nullptr);
    ASSERT_TRUE(QDir(settings).rmdir("XRAM.UD"));
    for (const char* f : udsplit::kFileNames)
        QFile::remove(QDir(settings).filePath(f));
}

// The command line's dump names the data window only once Make Data has
// made its document: a dump that does not load leaves the window's
// document and name (one opened from a .DLD is never saved over the dump),
// and one that does gives it its automatic name, never the dump's.
TEST(TDumpForm, TheDataWindowIsNamedOnlyByTheDataMade)
{
    Env e;
    Gauge g(1);
    const QString good = g.Write(e.dir.filePath("GOOD.UD"));
    const QString bad = e.dir.filePath("BAD.UD");
    ASSERT_TRUE(testsupport::WriteBytes(bad, "no memory blocks here\r\n"));
    const QString shown = e.dir.filePath("WELL.DLD");
    const struct { const char* road; std::function<bool(const QString&)> run; } roads[] = {
        {"through the window", [](const QString& f) { return service::OpenDumpFromCommandLine(f, false); }},
        {"without a window", [](const QString& f) { return service::MakeDataFromDump(f, false); }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        mainroad::DocumentHolder data;
        data.SetAutoFolder(e.dir.path());
        data.SetFileName(shown);
        host::SetDataWindow(&data);
        host::SetBatchMode(true);
        EXPECT_FALSE(r.run(bad));
        EXPECT_EQ(data.FileName(), shown);
        EXPECT_TRUE(r.run(good));
        host::SetBatchMode(false);
        EXPECT_NE(data.FileName(), shown);
        EXPECT_NE(QFileInfo(data.FileName()).suffix().toUpper(), "UD") << data.FileName().toStdString();
        EXPECT_EQ(data.Saves(), 0);
        host::SetDataWindow(nullptr);
    }
}

TEST(TDumpForm, TheCommandLogIsOpenedOnlyFromAWrittenFile)
{
    Env e;
    Gauge g(3);
    TDumpForm w;
    ASSERT_TRUE(w.OpenDumpFile(g.Write(e.dir.filePath("A.UD"))));
    // EEPROM.UD cannot be written (a folder stands in its place).
    ASSERT_TRUE(QDir(w.LogFolder()).mkdir("EEPROM.UD"));
    e.prompts.messages.clear();
    EXPECT_EQ(w.OpenCommandLog(), nullptr);
    EXPECT_TRUE(e.prompts.Shown("could not be written")) << e.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(w.OpenCommandLogItem->isEnabled());
    ASSERT_TRUE(QDir(w.LogFolder()).rmdir("EEPROM.UD"));
    TLogForm* log = w.OpenCommandLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->TableModel()->rowCount(), 3);
    delete log;
}

// A dump window makes its own temporary folder only when it hands a file
// on, and takes it away when it goes: a window that is never closed, or a
// run that opens none, leaves no empty folder behind.
TEST(TDumpForm, ItsTemporaryFolderIsMadeWhenUsedAndGoesWithIt)
{
    Env e;
    Gauge g(3);
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const testsupport::ScopedVariable tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    const auto made = [&] { return QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    QString folder;
    QStringList before, opened, after;
    {
        TDumpForm w;
        const bool loaded = w.OpenDumpFile(g.Write(e.dir.filePath("A.UD")));
        before = made();
        TLogForm* log = loaded ? w.OpenCommandLog() : nullptr;
        opened = made();
        folder = w.LogFolder();
        delete log;
    }
    after = made();
    EXPECT_TRUE(before.isEmpty()) << before.join(' ').toStdString();
    EXPECT_EQ(opened.size(), 1) << opened.join(' ').toStdString();
    EXPECT_TRUE(folder.startsWith(tmp.path())) << folder.toStdString();
    EXPECT_TRUE(after.isEmpty()) << after.join(' ').toStdString();
}

namespace {
// Prompts that answer the save dialog with a name and keep what it offered.
struct SavePrompts : rig::RecordingPrompts {
    QString SaveFileName(const QString&, const QString&, const QString& proposed, const host::SaveTypes& t) override
    {
        proposals << proposed;
        types.push_back(t);
        return answer;
    }
    QStringList proposals;
    std::vector<host::SaveTypes> types;
    QString answer;
};
}  // namespace

TEST(TDumpForm, SavesOfferIntelHexFiles)
{
    // The dump's and the log's Save write Intel HEX text: the dialog offers
    // HEX (chosen), UA, VN2 and all files, and a name without a suffix
    // gets .HEX, never .VN2.
    QTemporaryDir dir;
    SavePrompts p;
    host::Run().ProgramFolder = kFixtures + u'/';
    host::SetPrompts(&p);
    TDumpForm w;
    testsupport::WriteFileBytes(dir.filePath("small.vn2").toStdString(), std::string(0x100, '\x01'));
    w.SetRawImageMode(true);
    ASSERT_TRUE(w.LoadRawImage(dir.filePath("small.vn2")));  // a small image to save
    p.answer = dir.filePath("IMAGE.HEX");
    w.DumpButtonSaveClick();
    TLogForm log;
    p.answer = dir.filePath("LOG.HEX");
    log.SaveItemClick();
    host::SetPrompts(nullptr);
    ASSERT_EQ(p.types.size(), 2u);
    for (const host::SaveTypes& t : p.types) {
        EXPECT_EQ(t.Suffix, "HEX");
        ASSERT_EQ(t.Filters.size(), 4);
        EXPECT_TRUE(t.Filters.value(t.Selected).contains("*.HEX"));
        EXPECT_TRUE(t.Filters[0].contains("*.UA"));
        EXPECT_TRUE(t.Filters[2].contains("*.VN2"));
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("IMAGE.HEX")));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("LOG.HEX")));
}

// The save dialog asks before it names a file that exists; the window
// asks no second time and writes it.
TEST(TDumpForm, SaveOverAFileAsksOnlyInTheSaveDialog)
{
    QTemporaryDir dir;
    TWidgetPrompts prompts;
    const bool batch = host::BatchMode();
    host::SetBatchMode(false);
    host::Run().ProgramFolder = kFixtures + u'/';
    host::SetPrompts(&prompts);
    {
        TDumpForm w;
        testsupport::WriteFileBytes(dir.filePath("small.vn2").toStdString(), std::string(0x100, '\x01'));
        w.SetRawImageMode(true);
        ASSERT_TRUE(w.LoadRawImage(dir.filePath("small.vn2")));
        const QString existing = dir.filePath("OLD.HEX");
        ASSERT_TRUE(testsupport::WriteFileBytes(existing.toStdString(), "old"));
        bool dialogConfirms = false;
        TWidgetPrompts::FileDialogHook = [&](QFileDialog& d) {
            dialogConfirms = !d.testOption(QFileDialog::DontConfirmOverwrite);
            return existing;
        };
        QStringList boxes;
        TWidgetPrompts::DialogHook = [&](QDialog& d) {
            boxes << d.windowTitle();
            return int(QMessageBox::No);
        };
        w.DumpButtonSaveClick();
        EXPECT_TRUE(dialogConfirms);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u',').toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(existing.toStdString()).substr(0, 1), ":");
    }
    TWidgetPrompts::FileDialogHook = nullptr;
    TWidgetPrompts::DialogHook = nullptr;
    host::SetPrompts(nullptr);
    host::SetBatchMode(batch);
}

TEST(TDumpForm, LoadingADumpAfterARawImageUsesTheWholeDataImage)
{
    Env e;
    Gauge g(1);
    g.dev->MutableMemory().resize(0x2000, '\x44');
    testsupport::WriteFileBytes(e.dir.filePath("small.vn2").toStdString(), std::string(0x100, '\x01'));
    TDumpForm w;
    w.SetRawImageMode(true);
    ASSERT_TRUE(w.LoadRawImage(e.dir.filePath("small.vn2")));
    ASSERT_EQ(w.Document().DataImage().Size, 0x100);
    ASSERT_TRUE(w.OpenDumpFile(g.Write(e.dir.filePath("G.UD"))));
    EXPECT_EQ(w.Document().DataImage().Size, DumpDocument::DataSize);
    EXPECT_EQ(w.Document().DataImage().ReadByte(0x1FFF), 0x44);
    EXPECT_EQ(w.VKTHexFrame->Image, &w.Document().DataImage());
}

// The window opens in the middle of the screen, Enter moves to the next
// control as Tab does, and the data table heads its columns.
TEST(TDumpForm, CentredEnterMovesOnAndTheDataTableHasItsHeadings)
{
    Env e;
    TDumpForm w;
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    QApplication::processEvents();
    windowchecks::ExpectCentredAndEnterMovesOn(w, w.OvcTableVars);
    QTableView* data = w.OvcTableData;
    EXPECT_TRUE(data->horizontalHeader()->isVisible());
    const char* headings[] = {"Address", "Name", "Type", "Value", "Hex (low to high)", "Description"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(data->model()->headerData(c, Qt::Horizontal).toString(), headings[c]) << c;
}
