// The memory dump viewer's document: a .UD dump made by the simulated
// gauge loads into its five images, the map of its revision is found from
// the XRAM, the data image is tagged; two documents keep their own
// memories; the attached gauge's rev level is left alone.
#include "devicelink/test_datamod_rig.h"
#include "service/DumpDocument.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/ServiceLog.h"
#include "tools/gaugesim/UDDump.h"

#include <QTemporaryDir>

#include <filesystem>

namespace {

const std::string kFixtures = std::string(KESTROM_SOURCE_DIR) + "/tests/service/fixtures";

struct Gauge {
    gaugesim::GaugeSim sim;
    gaugesim::GaugeDevice* dev = gaugesim::InstallGaugeDevice(sim);
    gaugesim::ServiceLogDevice* log = gaugesim::AttachServiceLog(sim);
    gaugesim::UDDumpDevice* ud = gaugesim::AttachUDDump(sim, dev, log);
    explicit Gauge(uint8_t logByte)
    {
        std::string l(0x10000, char(logByte));
        log->SetLog(l);
        ud->Xram[0x1000] = '\x11';
        ud->Xram[0x6000] = '\x60';
        ud->Xram[0x6ACC] = '\x10';  // revision 10.21, found by step 2
        ud->Xram[0x6ACD] = '\x21';
        ud->Rtc[0x05] = '\x55';
        ud->Csiop[0x10] = '\x0C';
    }
    QString Write(const QTemporaryDir& dir, const QString& name) const
    {
        const QString f = dir.filePath(name);
        testsupport::WriteFileBytes(f.toStdString(), "UD\r\n" + ud->DumpText() + "OK\r\n");
        return f;
    }
};

}  // namespace

TEST(DumpDocument, LoadsEachMemoryOfAUDDump)
{
    QTemporaryDir dir;
    Gauge g(0x5A);
    DumpDocument d;
    d.MapFolders = {kFixtures};
    d.FillRevisionList();
    EXPECT_EQ(d.RevisionEntries, (std::vector<std::string>{"Rev1021", "Rev1023", "auto-detect"}));
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir, "gauge.ud").toStdString(), why)) << why;  // lower case too
    EXPECT_TRUE(d.UDSplitDone());
    EXPECT_TRUE(d.Problems().empty()) << d.Problems().front();
    EXPECT_EQ(d.Image(DumpDocument::XRAM).ReadByte(0x1000), 0x11);  // both XRAM blocks stay
    EXPECT_EQ(d.Image(DumpDocument::XRAM).ReadByte(0x6000), 0x60);
    EXPECT_EQ(d.Image(DumpDocument::RTC).ReadByte(0x05), 0x55);
    EXPECT_EQ(d.Image(DumpDocument::CSIOP).ReadByte(0x10), 0x0C);
    EXPECT_EQ(d.Image(DumpDocument::EEPROM).ReadByte(0xFFFF), 0x5A);
    ASSERT_NE(d.EEPROMLines(), nullptr);
    const std::string& mem = g.dev->Memory();
    for (size_t i = 0; i < mem.size(); ++i)
        ASSERT_EQ(d.DataImage().ReadByte(int32_t(i)), uint8_t(mem[i])) << i;
    EXPECT_EQ(d.Revision().Name, "Rev1021");
    EXPECT_EQ(d.Map().File, kFixtures + "/VAR1000.INI");
    EXPECT_EQ(d.RevLevel(), 6);
    EXPECT_EQ(d.VarAddress("RDNGEND"), 0x1102);
    EXPECT_EQ(d.VarAddress("Removed"), -1);
    EXPECT_EQ(d.ReadingCount(), g.dev->ReadingCount());
}

TEST(DumpDocument, TwoDocumentsKeepTheirOwnMemories)
{
    QTemporaryDir dir;
    Gauge a(0x11), b(0x22);
    DumpDocument da, db;
    std::string why;
    ASSERT_TRUE(da.LoadDumpFile(a.Write(dir, "A.UD").toStdString(), why)) << why;
    ASSERT_TRUE(db.LoadDumpFile(b.Write(dir, "B.UD").toStdString(), why)) << why;
    EXPECT_EQ(da.Image(DumpDocument::EEPROM).ReadByte(100), 0x11);
    EXPECT_EQ(db.Image(DumpDocument::EEPROM).ReadByte(100), 0x22);
    ASSERT_NE(da.EEPROMLines(), nullptr);
    EXPECT_NE(*da.EEPROMLines(), *db.EEPROMLines());
}

TEST(DumpDocument, OpeningADumpLeavesTheGaugesRevLevel)
{
    rig::Rig r;
    r.m->SetRevLevel(9);
    QTemporaryDir dir;
    Gauge g(0);
    g.ud->Xram[0x6ACC] = '\x00';
    g.ud->Xram[0x6ACD] = '\x11';  // revision 11.08: level 11 in the dump
    g.ud->Xram[0x6ACE] = '\x08';
    DumpDocument d;
    d.MapFolders = {dir.path().toStdString()};
    testsupport::WriteFileBytes(dir.filePath("VAR1100.INI").toStdString(), "[Classes]\nRev1108=C\n[C]\nstack=0x10\n");
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir, "G.UD").toStdString(), why)) << why;
    EXPECT_EQ(d.Revision().Name, "Rev1108");
    EXPECT_EQ(d.RevLevel(), 11);
    EXPECT_EQ(r.m->GetRevLevel(), 9);
}

TEST(DumpDocument, OtherFilesAndRefusals)
{
    QTemporaryDir dir;
    DumpDocument d;
    d.Image(DumpDocument::RTC).WriteByte(3, 7);
    // A .HEX file loads into the data image only.
    testsupport::WriteFileBytes(dir.filePath("x.hex").toStdString(), ":0400100041424344E2\r\n:00000001FF\r\n");
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(dir.filePath("x.hex").toStdString(), why)) << why;
    EXPECT_EQ(d.DataImage().ReadByte(0x10), 0x41);
    EXPECT_EQ(d.Image(DumpDocument::RTC).ReadByte(3), 7);
    EXPECT_FALSE(d.UDSplitDone());
    // A raw image above 16 MB is refused.
    d.RawImageMode = true;
    const std::string big = dir.filePath("big.vn2").toStdString();
    testsupport::WriteFileBytes(big, "x");
    std::filesystem::resize_file(big, uint64_t(DumpDocument::DataSize) + 1);
    EXPECT_FALSE(d.LoadDumpFile(big, why));
    EXPECT_NE(why.find("16 MB"), std::string::npos);
    // A .UD file without blocks is refused and changes nothing.
    d.RawImageMode = false;
    testsupport::WriteFileBytes(dir.filePath("e.UD").toStdString(), "nothing here\r\n");
    EXPECT_FALSE(d.LoadDumpFile(dir.filePath("e.UD").toStdString(), why));
    EXPECT_EQ(d.DataImage().ReadByte(0x10), 0x41);
    EXPECT_FALSE(d.LoadDumpFile(dir.filePath("missing.UD").toStdString(), why));
}

TEST(DumpDocument, FillAndJumps)
{
    XModemArray rtc(128);
    rtc.Fill(9);
    DumpDocument::FillBytes(rtc);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(rtc.ReadByte(i), 0);
    XModemArray img(256);
    img.Fill(1);
    EXPECT_EQ(DumpDocument::JumpToZeroRegion(img, 0), 255);  // no run of 32 zeros
    img.FillRange(100, 140, 0);
    EXPECT_EQ(DumpDocument::JumpToZeroRegion(img, 0), 100);
    EXPECT_EQ(DumpDocument::JumpToZeroRegion(img, 120), 255);  // only 21 left
    EXPECT_EQ(DumpDocument::JumpToStartHeader(img, 0), 255);
}

TEST(DumpDocument, DecodesOnlyTheDataTheDumpCarried)
{
    // The gauge still recording: its data block ends at the last recorded
    // byte, without the end marker. The zero fill of the 16 MB image after
    // it holds no readings.
    QTemporaryDir dir;
    Gauge g(0);
    ASSERT_GT(g.dev->ReadingCount(), 0);
    std::string& mem = g.dev->MutableMemory();
    ASSERT_EQ(mem.substr(mem.size() - 4), std::string("\xFF\xFF\xFF\x00", 4));
    mem.resize(mem.size() - 4);
    DumpDocument d;
    d.MapFolders = {kFixtures};
    d.FillRevisionList();
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir, "G.UD").toStdString(), why)) << why;
    EXPECT_TRUE(d.Problems().empty());
    EXPECT_EQ(d.DataEnd(), int32_t(mem.size()));
    EXPECT_EQ(d.ReadingCount(), g.dev->ReadingCount());
    ASSERT_EQ(d.Notes().size(), 1u);
    EXPECT_NE(d.Notes()[0].find("no end marker"), std::string::npos) << d.Notes()[0];

    // With its end marker the dump says nothing of the kind.
    Gauge whole(0);
    ASSERT_TRUE(d.LoadDumpFile(whole.Write(dir, "W.UD").toStdString(), why)) << why;
    EXPECT_EQ(d.ReadingCount(), whole.dev->ReadingCount());
    EXPECT_TRUE(d.Notes().empty()) << d.Notes()[0];
}

TEST(DumpDocument, EachFileLoadStartsFromAFreshIntelHexState)
{
    // A dump whose data ran into bank 1, then a .HEX file of bank 0: its
    // records land at their own addresses, not 64 KB up.
    QTemporaryDir dir;
    Gauge g(0);
    std::string& mem = g.dev->MutableMemory();
    mem.resize(0x18000, '\x33');
    DumpDocument d;
    d.MapFolders = {kFixtures};
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir, "G.UD").toStdString(), why)) << why;
    ASSERT_EQ(d.DataImage().ReadByte(0x17FFF), 0x33);
    testsupport::WriteFileBytes(dir.filePath("x.hex").toStdString(), ":0400100041424344E2\r\n:00000001FF\r\n");
    ASSERT_TRUE(d.LoadDumpFile(dir.filePath("x.hex").toStdString(), why)) << why;
    EXPECT_EQ(d.DataImage().ReadByte(0x10), 0x41);
    EXPECT_EQ(d.DataImage().ReadByte(0x13), 0x44);
    EXPECT_EQ(d.DataImage().ReadByte(0x10010), 0x00);
    EXPECT_EQ(d.DataImage().ReadByte(0x17FFF), 0x00);  // filled before the load
    // And the dump again after the .HEX file: the same images as the first time.
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir, "G.UD").toStdString(), why)) << why;
    EXPECT_EQ(d.DataImage().ReadByte(0x17FFF), 0x33);
    EXPECT_EQ(d.DataImage().ReadByte(0x10), uint8_t(mem[0x10]));
    // A bad .HEX file changes nothing.
    testsupport::WriteFileBytes(dir.filePath("bad.hex").toStdString(), ":0400100041424344E2\r\n:04\r\n");
    EXPECT_FALSE(d.LoadDumpFile(dir.filePath("bad.hex").toStdString(), why));
    EXPECT_EQ(d.DataImage().ReadByte(0x17FFF), 0x33);
}

TEST(DumpDocument, ADumpAfterASmallRawImageGetsTheWholeDataImage)
{
    QTemporaryDir dir;
    Gauge g(0);
    std::string& mem = g.dev->MutableMemory();
    mem.resize(0x1000, '\x44');
    DumpDocument d;
    d.MapFolders = {kFixtures};
    testsupport::WriteFileBytes(dir.filePath("small.vn2").toStdString(), std::string(0x100, '\x01'));
    std::string why;
    ASSERT_TRUE(d.LoadRawImage(dir.filePath("small.vn2").toStdString(), why)) << why;
    ASSERT_EQ(d.DataImage().Size, 0x100);
    d.RawImageMode = false;
    ASSERT_TRUE(d.LoadDumpFile(g.Write(dir, "G.UD").toStdString(), why)) << why;
    EXPECT_EQ(d.DataImage().Size, DumpDocument::DataSize);
    EXPECT_EQ(d.DataImage().ReadByte(0xFFF), 0x44);
    // An Intel HEX file too.
    ASSERT_TRUE(d.LoadRawImage(dir.filePath("small.vn2").toStdString(), why)) << why;
    d.RawImageMode = false;
    testsupport::WriteFileBytes(dir.filePath("x.hex").toStdString(),
                                ":020000022000DC\r\n:0400100041424344E2\r\n:00000001FF\r\n");
    ASSERT_TRUE(d.LoadDumpFile(dir.filePath("x.hex").toStdString(), why)) << why;
    EXPECT_EQ(d.DataImage().Size, DumpDocument::DataSize);
    EXPECT_EQ(d.DataImage().ReadByte(0x10010), 0x41);  // bank 2 of 32 KB
}
