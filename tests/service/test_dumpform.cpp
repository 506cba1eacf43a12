// The "UA/UD Dumper" window: each window shows its own dump and EEPROM
// log, its saves never overwrite the dump it shows, the hex view spans a
// 16 MB image and an edit keeps the byte's role tag; the command line's
// /UD: road through the window.
#include "devicelink/DownloadAction.h"
#include "devicelink/test_datamod_rig.h"
#include "recording/DFileVKT.h"
#include "service/DumpForm.h"
#include "service/DumpModels.h"
#include "service/LogForm.h"
#include "service/LogModels.h"
#include "service/ServiceOpeners.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/ServiceLog.h"
#include "tools/gaugesim/UDDump.h"

#include <QTableView>
#include <QTemporaryDir>

using gaugesim::LogRecordBuilder;

namespace {

const QString kFixtures = QStringLiteral(KESTROM_SOURCE_DIR "/tests/service/fixtures");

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
        ProgramFolder = kFixtures + u'/';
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
    HexImageModel& hex = *w.Hex();
    EXPECT_EQ(hex.rowCount(), 1048576);
    XModemArray& data = w.Document().DataImage();
    ASSERT_TRUE(hex.setData(hex.index(0, 6), "AB", Qt::EditRole));  // re-tags the image
    EXPECT_EQ(data.ReadByte(5), 0xAB);
    w.DisableUpdateItem->setChecked(true);
    const uint8_t tag = data.Written[5];
    ASSERT_TRUE(hex.setData(hex.index(0, 6), "AC", Qt::EditRole));
    EXPECT_EQ(data.Written[5], tag);
    EXPECT_EQ(hex.index(0, 6).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
    // The clock image: fill clears its 128 bytes.
    w.ShowImage(DumpDocument::RTC);
    EXPECT_EQ(hex.rowCount(), 8);
    w.FillBytes();
    EXPECT_EQ(w.Document().Image(DumpDocument::RTC).ReadByte(127), 0);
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
