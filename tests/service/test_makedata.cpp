// Make Data from a memory dump: the interval, the head and the columns from
// the dump's variables, the readings the simulated gauge recorded, and the
// command line's road with and without saving.
#include "DumpFixtures.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/test_datamod_rig.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "service/DumpDocument.h"
#include "service/MakeData.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/ServiceLog.h"
#include "tools/gaugesim/UDDump.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstring>

namespace {

using dumpfixtures::kFixtures;
using dumpfixtures::PutFloatBE;


// A gauge whose XRAM holds the variables of the fixture map (revision
// 10.21) with the recording side's calibration.
struct DumpGauge {
    // The members are set up in the order they are declared: the device needs the simulator, and
    // the dump device needs both, so the declarations cannot be reordered.
    gaugesim::GaugeSim sim;
    gaugesim::GaugeDevice* dev = gaugesim::InstallGaugeDevice(sim);
    gaugesim::UDDumpDevice* ud = gaugesim::AttachUDDump(sim, dev, nullptr);
    // Puts in memory by hand what the fixture map's addresses point at. The writes index Xram in
    // place and do not grow it, so it has to reach at least 0x6ACD, the highest address used here.
    DumpGauge()
    {
        std::string& x = ud->Xram;
        x[0x6ACC] = '\x10';
        x[0x6ACD] = '\x21';
        x[0x1200 + 22] = '\x60';  // stack + 22: the status byte
        PutFloatBE(x, 0x1300, 2.5f);  // Window
        // Byte 0 plays no part in the time; the others are BCD hundredths, seconds, minutes and
        // hours: 01:02:30.50.
        const char interval[] = {0, 0x50, 0x30, 0x02, 0x01};
        for (int i = 0; i < 5; ++i)
            x[0x1310 + i] = interval[i];
        x[0x1320] = 1;  // AD_TABLE: channel 1 in slot 1
        const auto& cal = dev->Model().cal;
        for (int slot = 0; slot < 2; ++slot) {
            // Each slot has a block of 30 bytes: slot 0 starts at 0x1400, slot 1 at 0x141E. The
            // last two floats are taken crosswise, entry 5 at +0x10 and entry 4 at +0x14, so a
            // plain loop over the six entries would swap them.
            const uint32_t b = 0x1400 + 30 * slot;
            PutFloatBE(x, b + 0x00, cal[size_t(slot)][0]);
            PutFloatBE(x, b + 0x04, cal[size_t(slot)][1]);
            PutFloatBE(x, b + 0x08, cal[size_t(slot)][2]);
            PutFloatBE(x, b + 0x0C, cal[size_t(slot)][3]);
            PutFloatBE(x, b + 0x10, cal[size_t(slot)][5]);
            PutFloatBE(x, b + 0x14, cal[size_t(slot)][4]);
        }
    }
    // Takes the dump from the device at the moment of the call. A test that wants changed memory
    // in the file changes it first, and writes again after any later change.
    QString Write(const QString& file) const
    {
        testsupport::WriteFileBytes(file.toStdString(), "UD\r\n" + ud->DumpText() + "OK\r\n");
        return file;
    }
};

}  // namespace

TEST(MakeData, IntervalFromBcd)
{
    HexArray h(16);
    const uint8_t b[] = {0x99, 0x50, 0x30, 0x02, 0x01};
    for (int i = 0; i < 5; ++i)
        h.WriteByte(i, b[i]);
    // 3600 + 2 x 60 + 30 = 3750 seconds make 375000 hundredths, and the 50 of byte 1 makes 375050.
    // The 0x99 in byte 0 would spoil the sum if it were read.
    EXPECT_EQ(makedata::IntervalHundredths(h, 0), 375050);
    // A is no decimal digit, so the seconds byte voids the whole interval instead of counting as 3
    // x 10 + 10 = 40.
    h.WriteByte(2, 0x3A);
    EXPECT_EQ(makedata::IntervalHundredths(h, 0), -1);
    EXPECT_EQ(makedata::IntervalHundredths(h, 14), -1);  // beyond the image
}

TEST(MakeData, HeadAndColumnsFromTheDumpsVariables)
{
    QTemporaryDir dir;
    DumpGauge g;
    DumpDocument d;
    d.MapFolders = {kFixtures.toStdString()};
    d.FillRevisionList();
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir.filePath("G.UD")).toStdString(), why)) << why;
    ASSERT_EQ(d.RevLevel(), 6);
    std::unique_ptr<DFileVKT> doc = makedata::MakeDataFile(d, why);
    ASSERT_TRUE(doc) << why;
    EXPECT_EQ(doc->SampleRate, 375050);
    EXPECT_EQ(doc->SampleWindow, 2500);
    EXPECT_EQ(doc->StatusByte, 0x60);
    EXPECT_STREQ(doc->SerialNumber, "N/A");
    EXPECT_EQ(doc->MaxIntervalCount, 29);
    EXPECT_EQ(doc->RecordCount, g.dev->ReadingCount());
    ASSERT_EQ(doc->ColumnCount, 2);
    const DColVKT* c0 = doc->Column(0);
    EXPECT_STREQ(c0->Units, "PSIA");
    EXPECT_FLOAT_EQ(c0->Max.Value, 1000000.0f * 0.01f);  // channel 0 scaled by 0.01
    EXPECT_DOUBLE_EQ(c0->RangeSpan, 10000.0);
    const DColVKT* c1 = doc->Column(1);
    EXPECT_EQ(c1->Kind, 1);
    EXPECT_STREQ(c1->Units, "DEG F");
    EXPECT_FLOAT_EQ(c1->Max.Value, 400.0f);  // not scaled
}

TEST(MakeData, TurbineAndKindsToUnits)
{
    QTemporaryDir dir;
    DumpGauge g;
    PutFloatBE(g.ud->Xram, 0x1410, 0.0f);  // plate 0
    DumpDocument d;
    d.MapFolders = {kFixtures.toStdString()};
    d.FillRevisionList();
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir.filePath("T.UD")).toStdString(), why)) << why;
    d.DataImage().RawHeader[8] = 0x11;  // a header of channel 0 and the turbine
    std::unique_ptr<DFileVKT> doc = makedata::MakeDataFile(d, why);
    ASSERT_TRUE(doc) << why;
    ASSERT_EQ(doc->ColumnCount, 2);
    // Columns are counted by position, not by channel number: the turbine comes second as no
    // channel 1 lies between.
    EXPECT_STREQ(doc->Column(1)->Name, "TURBINE");
    EXPECT_EQ(doc->Column(1)->Kind, 3);
    EXPECT_DOUBLE_EQ(doc->Column(1)->Factor, 1.0);
}

TEST(MakeData, CommandLineRoadSavesOnlyWithOM)
{
    QTemporaryDir dir;
    DumpGauge g;
    const QString dump = g.Write(dir.filePath("GAUGE.UD"));
    // The command line's road looks for the variable map in the program folder, so this has to
    // point at the fixtures before the first run.
    host::Run().ProgramFolder = kFixtures + u'/';
    rig::RecordingPrompts prompts;
    host::SetPrompts(&prompts);
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        mainroad::DocumentHolder data;
        data.SetAutoFolder(dir.path());
        host::SetDataWindow(&data);
        ASSERT_TRUE(service::MakeDataFromDump(dump, save)) << prompts.messages.join("\n").toStdString();
        ASSERT_NE(data.DataFile(), nullptr);
        EXPECT_TRUE(data.FileName().startsWith(dir.path() + "/No Wellname")) << data.FileName().toStdString();
        EXPECT_EQ(data.Saves(), save ? 1 : 0);
        // The document gets its file name even when it is not saved, so a name alone does not mean
        // that a file exists.
        EXPECT_EQ(QFileInfo::exists(data.FileName()), save);
        // The readings are those the simulated gauge recorded.
        const DFileVKT& doc = *data.DataFile();
        ASSERT_EQ(doc.UsableRecords(), g.dev->ReadingCount());
        for (int i = 0; i < doc.UsableRecords(); ++i)
            ASSERT_NEAR(doc.Column(0)->Values[size_t(i)], g.dev->Values()[size_t(i)].first, 0.006) << i;
        if (save) {
            // A second run takes the next free name.
            const QString first = data.FileName();
            ASSERT_TRUE(service::MakeDataFromDump(dump, true));
            EXPECT_NE(data.FileName(), first);
            EXPECT_TRUE(QFileInfo::exists(first));
        }
        // The holder lives for one pass of the loop while the host keeps a pointer to it, so the
        // pointer is cleared before the holder goes.
        host::SetDataWindow(nullptr);
    }
    // A failed save is reported and the run fails.
    mainroad::DocumentHolder failing;
    failing.SetAutoFolder(dir.path());
    failing.SetFailSaves(true);
    host::SetDataWindow(&failing);
    EXPECT_FALSE(service::MakeDataFromDump(dump, true));
    EXPECT_FALSE(service::MakeDataFromDump(dir.filePath("missing.UD"), true));
    host::SetDataWindow(nullptr);
    host::SetPrompts(nullptr);
}

TEST(MakeData, RefusedWithoutTheMapOrItsVariables)
{
    // Every field would read 0xFF: a sample rate of 0 and factors and
    // readings that are no numbers. Nothing is made, and the reason told.
    QTemporaryDir dir;
    DumpGauge g;
    const std::string dump = g.Write(dir.filePath("G.UD")).toStdString();
    const std::string map = testsupport::ReadFileBytes((kFixtures + "/VAR1000.INI").toStdString());
    // Gives the map with one key's line cut out. The newline in front of the key keeps it from
    // matching the tail of a longer key. The erase starts after that newline and takes the line's
    // own with it: for "Window=5" it removes 8 + 1 = 9 characters. The key has to stand on a line
    // after the first.
    auto without = [&](const std::string& key) {
        std::string m = map;
        const size_t at = m.find("\n" + key + "=");
        m.erase(at + 1, m.find('\n', at + 1) - at);
        return m;
    };
    struct Case {
        const char* what;
        std::string map;  // "" for none
        const char* reason;
    } cases[] = {
        {"no map", "", "no variable map"},
        {"no Window", without("Window"), "lacks Window"},
        {"no Interval", without("Interval"), "lacks Interval"},
        {"no Chan0max", without("Chan0max"), "lacks Chan0max"},
        {"no Ch0Plate", without("Ch0Plate"), "lacks Ch0Plate"},
        {"no AD_TABLE with channel 1 active", without("AD_TABLE"), "lacks AD_TABLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir maps;
        if (!c.map.empty())
            testsupport::WriteFileBytes(maps.filePath("VAR1000.INI").toStdString(), c.map);
        DumpDocument d;
        d.MapFolders = {maps.path().toStdString()};
        d.FillRevisionList();
        std::string why;
        // Loading succeeds without a map too; the refusal comes only when data are to be made.
        ASSERT_TRUE(d.LoadDumpFile(dump, why)) << why;
        EXPECT_FALSE(makedata::MakeDataFile(d, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // Cleared so that the second check sees the reason told by MakeData, not the one left by
        // MakeDataFile.
        why.clear();
        EXPECT_FALSE(makedata::MakeData(d, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // An interval that is no BCD time.
    g.ud->Xram[0x1312] = '\x3A';
    DumpDocument d;
    d.MapFolders = {kFixtures.toStdString()};
    d.FillRevisionList();
    std::string why;
    // The byte changed is the seconds of the interval at 0x1310. It is seen only through a new
    // dump file; G.UD, written before the change, stays good for the run below.
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir.filePath("B.UD")).toStdString(), why)) << why;
    EXPECT_FALSE(makedata::MakeDataFile(d, why));
    EXPECT_NE(why.find("BCD"), std::string::npos) << why;

    // The command line's road: refused, told, the data window untouched.
    host::Run().ProgramFolder = dir.path() + u'/';
    rig::RecordingPrompts prompts;
    host::SetPrompts(&prompts);
    mainroad::DocumentHolder data;
    data.SetAutoFolder(dir.path());
    host::SetDataWindow(&data);
    // This dump is the good one, but the program folder is now the temporary folder, which holds
    // dumps and no map; that alone makes the run fail.
    EXPECT_FALSE(service::MakeDataFromDump(QString::fromStdString(dump), true));
    EXPECT_EQ(data.DataFile(), nullptr);
    EXPECT_EQ(data.Saves(), 0);
    EXPECT_TRUE(prompts.messages.join("\n").contains("no variable map")) << prompts.messages.join("\n").toStdString();
    host::SetDataWindow(nullptr);
    host::SetPrompts(nullptr);
}

TEST(MakeData, ADumpWithoutEndMarkerMakesOnlyItsReadings)
{
    QTemporaryDir dir;
    DumpGauge g;
    // A reference to the device's own memory, so the cut shows in the dump written below. The
    // device still knows its true count of readings, which the result is held against.
    std::string& mem = g.dev->MutableMemory();
    mem.resize(mem.size() - 4);  // no FF FF FF 00: the gauge was still recording
    DumpDocument d;
    d.MapFolders = {kFixtures.toStdString()};
    d.FillRevisionList();
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir.filePath("G.UD")).toStdString(), why)) << why;
    std::unique_ptr<DFileVKT> doc = makedata::MakeData(d, why);
    ASSERT_TRUE(doc) << why;
    ASSERT_EQ(doc->RecordCount, g.dev->ReadingCount());
    ASSERT_EQ(doc->UsableRecords(), g.dev->ReadingCount());
    for (int i = 0; i < doc->UsableRecords(); ++i)
        ASSERT_NEAR(doc->Column(0)->Values[size_t(i)], g.dev->Values()[size_t(i)].first, 0.006) << i;
}
