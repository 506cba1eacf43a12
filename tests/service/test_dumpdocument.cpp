// The memory dump viewer's document: a .UD dump made by the simulated
// gauge loads into its five images, the map of its revision is found from
// the XRAM, the data image is tagged; two documents keep their own
// memories; the attached gauge's rev level is left alone.
#include "TestSupport.h"
#include "devicelink/test_datamod_rig.h"
#include "service/DumpDocument.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/ServiceLog.h"
#include "tools/gaugesim/UDDump.h"
#include "service/UDSplit.h"

#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kFixtures = testsupport::SourceDir() + "/tests/service/fixtures";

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

// A folder or a named pipe under a dump's name is said to be one (and a
// pipe is never waited on); only a missing file "does not exist".
TEST(DumpDocument, NamesThatAreNoFileSayWhatTheyAre)
{
    QTemporaryDir dir;
    const std::string pipe = dir.filePath("pipe.UD").toStdString();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = dir.filePath("folder.UD").toStdString();
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const struct {
        std::string file;
        const char* says;
    } cases[] = {{pipe, "named pipe"}, {folder, "folder"}, {dir.filePath("missing.UD").toStdString(), "does not exist"}};
    for (bool raw : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + (raw ? " raw" : ""));
            DumpDocument d;
            d.RawImageMode = raw;
            std::string why;
            EXPECT_FALSE(raw ? d.LoadRawImage(c.file, why) : d.LoadDumpFile(c.file, why));
            EXPECT_NE(why.find(c.says), std::string::npos) << why;
        }
    }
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

namespace {

// A dump's text with its line ends and the lines between its records
// written as a capture may hold them.
enum class Dress { CrLf, CrCrLf, BlankAndJunk };

std::string Dressed(const std::string& text, Dress how)
{
    std::string out;
    size_t at = 0, n = 0;
    while (at < text.size()) {
        const size_t e = text.find("\r\n", at);
        const std::string line = text.substr(at, e == std::string::npos ? std::string::npos : e - at);
        at = e == std::string::npos ? text.size() : e + 2;
        ++n;
        switch (how) {
        case Dress::CrLf: out += line + "\r\n"; break;
        case Dress::CrCrLf: out += line + "\r\r\n"; break;
        case Dress::BlankAndJunk:
            // Blank lines and lines of other text are no lines of the
            // split's files; text before a record's colon or blanks after
            // it are cut off.
            if (n % 7 == 0)
                out += "\r\n";
            if (n % 11 == 0)
                out += "OK\r\n  \t\r\n";
            out += (n % 5 == 0 ? "> " : "") + line + " \r\n";
            break;
        }
    }
    return out;
}

// The records of a dump's data block loaded one line at a time, a bad line
// passed over: into a fresh data image as the document has it, with the
// lines (of the split's DATA.UD) that were bad and why.
struct LineByLine {
    HexArray image{DumpDocument::DataSize};
    std::vector<std::string> bad;
    explicit LineByLine(const std::vector<std::string>& lines)
    {
        image.BankBase = 0;
        image.AddressMask = 0x7FFF;
        image.ExtendedRecordJustBefore = true;
        for (size_t i = 0; i < lines.size() && !image.EndRecordSeen; ++i)
            if (!image.ParseHexLine(lines[i]))
                bad.push_back("DATA.UD: line " + std::to_string(i + 1) + ": " + image.LoadError);
    }
};

bool SameBytes(const HexArray& a, const HexArray& b)
{
    return a.Size == b.Size &&
           std::memcmp(std::as_const(a.Buffer).data(), std::as_const(b.Buffer).data(), size_t(a.Size)) == 0;
}

}  // namespace

TEST(DumpDocument, ABadLineLosesOnlyItselfAndIsToldByItsLineInTheSplitsFile)
{
    // Data blocks under and over 4096 lines, one line bad in each place,
    // the dump's text dressed in each way: the load keeps what loading
    // the split's DATA.UD one line at a time keeps, and names the bad line
    // by its line in that file.
    QTemporaryDir dir;
    enum Where { First, Middle, Last };
    struct Case { size_t records; Where where; Dress dress; };
    const Case cases[] = {
        {1000, First, Dress::CrLf},   {1000, Middle, Dress::CrCrLf}, {1000, Last, Dress::BlankAndJunk},
        {5000, First, Dress::CrCrLf}, {5000, Middle, Dress::BlankAndJunk}, {5000, Last, Dress::CrLf},
    };
    DumpDocument d;
    d.MapFolders = {kFixtures};
    int run = 0;
    for (const Case& c : cases) {
        Gauge g(0x5A);
        g.dev->MutableMemory().resize(c.records * 16, '\x3C');
        std::string text = "UD\r\n" + g.ud->DumpText() + "OK\r\n";
        const size_t block = text.rfind(udsplit::kSegmentRecord);
        ASSERT_NE(block, std::string::npos);
        // The block's record lines, from its segment record to its end record.
        std::vector<size_t> starts;
        for (size_t at = block; at < text.size(); at = text.find("\r\n", at) + 2)
            if (text[at] == ':')
                starts.push_back(at);
        const size_t records = starts.size() - 1;  // the last is the end record
        ASSERT_GT(records, c.records);
        const size_t line = c.where == First ? 1 : c.where == Middle ? records / 2 : records - 1;
        // A wrong data digit (a bad checksum) or a lower-case one.
        char& digit = text[starts[line] + 10];
        digit = ++run % 2 == 0 ? (digit == '0' ? '1' : '0') : 'c';
        const std::string badRecord = text.substr(starts[line], text.find("\r\n", starts[line]) - starts[line]);
        SCOPED_TRACE(std::to_string(c.records) + " records, bad line " + std::to_string(line) + ", dress " +
                     std::to_string(int(c.dress)));
        const std::string dressed = Dressed(text, c.dress);
        const udsplit::Result split = udsplit::SplitText(dressed);
        ASSERT_NE(split.FileLines("DATA.UD"), nullptr);
        const std::vector<std::string>& lines = *split.FileLines("DATA.UD");
        const LineByLine want(lines);
        ASSERT_EQ(want.bad.size(), 1u);
        const QString file = dir.filePath(QStringLiteral("bad%1.UD").arg(run));
        testsupport::WriteFileBytes(file.toStdString(), dressed);
        std::string why;
        ASSERT_TRUE(d.LoadDumpFile(file.toStdString(), why)) << why;
        EXPECT_EQ(d.Problems(), want.bad);
        // The line named is the bad record in the file the split writes.
        const size_t named = size_t(std::stoul(want.bad[0].substr(std::string("DATA.UD: line ").size())));
        ASSERT_LE(named, lines.size());
        EXPECT_EQ(lines[named - 1], badRecord);
        EXPECT_TRUE(SameBytes(d.DataImage(), want.image));
        EXPECT_EQ(d.Image(DumpDocument::EEPROM).ReadByte(0xFFFF), 0x5A);
    }
}

TEST(DumpDocument, ManyBadLinesAreToldByTheFirstAndACount)
{
    QTemporaryDir dir;
    Gauge g(0);
    g.dev->MutableMemory().resize(0x1000, '\x21');
    std::string text = "UD\r\n" + g.ud->DumpText() + "OK\r\n";
    const size_t block = text.rfind(udsplit::kSegmentRecord);
    // Lines 3, 5, ... 27 of DATA.UD with a bad checksum.
    size_t at = block;
    for (int line = 1; line <= 27; ++line, at = text.find("\r\n", at) + 2)
        if (line >= 3 && line % 2 == 1)
        {
            char& digit = text[text.find("\r\n", at) - 1];
            digit = digit == '0' ? '1' : '0';
        }
    const QString file = dir.filePath(QStringLiteral("many.UD"));
    testsupport::WriteFileBytes(file.toStdString(), text);
    DumpDocument d;
    std::string why;
    ASSERT_TRUE(d.LoadDumpFile(file.toStdString(), why)) << why;
    ASSERT_EQ(d.Problems().size(), HexArray::kBadLinesKept + 1);
    EXPECT_EQ(d.Problems()[0], "DATA.UD: line 3: bad checksum");
    EXPECT_EQ(d.Problems()[HexArray::kBadLinesKept - 1], "DATA.UD: line 21: bad checksum");
    EXPECT_EQ(d.Problems().back(), "DATA.UD: 3 more bad lines were passed over (13 in all)");
    EXPECT_EQ(d.DataImage().ReadByte(0xFFF), 0x21);
}

TEST(DumpDocument, ADumpCutShortWhileItOpensReadsShortAndSaysSo)
{
    // Another thread cuts the file in its data block and writes the rest
    // back, over and over, while the document opens it again and again.
    // Every open returns; one that tells nothing wrong holds the whole
    // dump, any other says what went wrong.
    QTemporaryDir dir;
    Gauge g(0x5A);
    g.dev->MutableMemory().resize(0x60000, '\x77');
    const std::string text = "UD\r\n" + g.ud->DumpText() + "OK\r\n";
    const std::string file = dir.filePath(QStringLiteral("cut.UD")).toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(file, text));
    DumpDocument whole;
    std::string why;
    ASSERT_TRUE(whole.LoadDumpFile(file, why)) << why;
    ASSERT_TRUE(whole.Problems().empty()) << whole.Problems().front();

    const size_t cut = text.size() / 2;
    const std::string tail = text.substr(cut);
    std::atomic<bool> stop{false};
    std::atomic<int> cuts{0};
    std::thread cutter([&] {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        while (!stop) {
            if (::ftruncate(fd, off_t(cut)) != 0 ||
                ::pwrite(fd, tail.data(), tail.size(), off_t(cut)) != ssize_t(tail.size()))
                break;
            ++cuts;
        }
        ::close(fd);
    });
    DumpDocument d;
    constexpr int kOpens = 16;
    int clean = 0, told = 0, refused = 0;
    for (int i = 0; i < kOpens; ++i) {
        SCOPED_TRACE("open " + std::to_string(i));
        why.clear();
        if (!d.LoadDumpFile(file, why)) {
            ++refused;
            EXPECT_FALSE(why.empty());
        } else if (!d.Problems().empty()) {
            ++told;
            // Told as a file that changed, or as one whose data block was
            // cut off.
            const std::string& first = d.Problems().front();
            EXPECT_TRUE(first.find("changed while it was read") != std::string::npos ||
                        first.find("without its end record") != std::string::npos)
                << first;
        } else {
            ++clean;
            EXPECT_TRUE(SameBytes(d.DataImage(), whole.DataImage()));
            EXPECT_TRUE(SameBytes(d.Image(DumpDocument::EEPROM), whole.Image(DumpDocument::EEPROM)));
        }
    }
    const int cutsDuringOpens = cuts;
    stop = true;
    cutter.join();
    std::printf("%d opens while the file was cut %d times: %d whole, %d told, %d refused\n", kOpens, cutsDuringOpens, clean, told,
                refused);
    EXPECT_GT(cutsDuringOpens, 0);
    // The file as it was opens whole again.
    ASSERT_TRUE(d.LoadDumpFile(file, why)) << why;
    EXPECT_TRUE(d.Problems().empty()) << d.Problems().front();
    EXPECT_TRUE(SameBytes(d.DataImage(), whole.DataImage()));
}
