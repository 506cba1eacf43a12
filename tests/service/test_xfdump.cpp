// The XF dump: tagging of a worked example (the stack-byte probe and the
// reading numbers), the data table's texts, the hex colours, the save that
// round-trips byte for byte, and files that change nothing.
#include "service/XFDump.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

using service::XFDumpDocument;
using Col0 = XFDumpDocument::Column0;

namespace {
void Put(XFDumpDocument& d, int32_t at, const std::vector<int>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        d.Image().Buffer[size_t(at) + i] = uint8_t(bytes[i]);
}

struct Row { const char* address; const char* name; const char* value; const char* hex; const char* number; };
}  // namespace

// A worked example of the reading/date element in both its forms. The
// element is the marker 0xFF, an optional stack byte, a 3-byte reading
// number, a 6-byte date and one closing byte. Without the stack byte the
// byte ten places after the marker is the closing byte (here 0x80, bit 7
// set); with it, that byte is the date's last byte (a year, bit 7 clear).
// The byte nine places after the marker is a date byte in both forms (bit
// 7 clear in both), so a probe there would read the plain element below as
// one with a stack byte and take its reading number from the wrong bytes
// (00 05 10, 1,049,856). The probe ten places after the marker tells the
// two forms apart. Every element carries the running count of readings.
TEST(XFDumpDocument, WorkedExampleSettlesTheTagging)
{
    XFDumpDocument d;
    Put(d, 0x10, {0xF1, 0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE});  // counts: 258 and -2
    // plain reading/date element: reading 5
    Put(d, 0x19, {0xFF, 0x05, 0x00, 0x00, 0x10, 0x20, 0x08, 0x15, 0x06, 0x24, 0x80});
    Put(d, 0x24, {0xF3, 0x5A});
    // reading/date element with its stack byte 0xC7: reading 6
    Put(d, 0x26, {0xFF, 0xC7, 0x06, 0x00, 0x00, 0x11, 0x20, 0x08, 0x15, 0x06, 0x24, 0x80});
    Put(d, 0x32, {0xF7});
    d.Retag();

    const Row rows[] = {
        {"00:0010", "count indicator", "byte", "F1", "N/A"},
        {"00:0011", "Temperature Count", "258", "00 00 01 02", "N/A"},
        {"00:0015", "Pressure Count", "-2", "FF FF FF FE", "N/A"},
        {"00:0019", "reading/date indicator", "byte", "FF", "1"},
        {"00:001A", "Reading Number", "5", "05 00 00", "1"},
        {"00:001D", "Reading Date", "Reading Date", "10 20 08 15 06 24", "1"},
        {"00:0024", "I2C Status byte", "byte", "F3 5A", "1"},
        {"00:0026", "stack/rdng/date indicator", "N/A", "FF", "2"},
        {"00:0027", "Stack byte", "byte", "C7", "2"},
        {"00:0028", "Reading Number", "6", "06 00 00", "2"},
        {"00:002B", "Reading Date", "Reading Date", "11 20 08 15 06 24", "2"},
        {"00:0032", "I2C Available error", "byte", "F7", "2"},
    };
    ASSERT_EQ(d.ElementCount(), int(std::size(rows)));
    for (int r = 0; r < d.ElementCount(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(d.Cell(r, 0, Col0::Address), rows[r].address);
        EXPECT_EQ(d.Cell(r, 1, Col0::Address), rows[r].name);
        EXPECT_EQ(d.Cell(r, 3, Col0::Address), rows[r].value);
        EXPECT_EQ(d.Cell(r, 4, Col0::Address), rows[r].hex);
        EXPECT_EQ(d.Cell(r, 0, Col0::ReadingNumber), rows[r].number);
        EXPECT_EQ(d.Cell(r, 0, Col0::DateTime), "N/A");
    }
    EXPECT_EQ(d.Cell(1, 2, Col0::Address), "integer");
    EXPECT_EQ(d.Cell(1, 5, Col0::Address), "Temperature Counts, high to low");
    EXPECT_EQ(d.Cell(7, 2, Col0::Address), "indicator/1 stack/3 rdng/6 date");
    EXPECT_EQ(XFDumpDocument::Heading0(Col0::ReadingNumber), "Rdng. #");
    EXPECT_EQ(XFDumpDocument::Heading0(Col0::DateTime), "Date/Time");
    EXPECT_EQ(XFDumpDocument::Headings().join('|'), "Address|Name|Type|Value|Hex (low to high)|Description");

    // An edit that removes an element changes the rows at once.
    Put(d, 0x32, {0x00});
    d.Retag();
    EXPECT_EQ(d.ElementCount(), int(std::size(rows)) - 1);
}

TEST(XFDumpDocument, TagTexts)
{
    struct Case { int tag; const char* name; const char* type; int bytes; const char* description; };
    const Case cases[] = {
        {0xC0, "Stack byte", "byte", 1, "Stack location when routine called"},
        {0xC5, "stack/rdng/date indicator", "indicator/1 stack/3 rdng/6 date", 1, "Indicator for Stack/Reading/Date"},
        {0xF0, "count indicator", "indicator/2 integers", 1, "I2C Counts 40mS after turn-on"},
        {0xF4, "I2C SDA Lo byte", "indicator", 1, "Indicator I2C SDA low after 10 1mS wait loops"},
        {0xF8, "not imp", "N/A", 0, "Not implemented yet"},
        {0xFE, "count indicator", "indicator/2 integers", 1, "I2C Counts 10mS after turn-on"},
        {0x42, "not imp", "N/A", 0, "Not implemented yet"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XFDumpDocument::TagName(c.tag), c.name) << c.tag;
        EXPECT_EQ(XFDumpDocument::TagType(c.tag), c.type) << c.tag;
        EXPECT_EQ(XFDumpDocument::TagByteCount(c.tag), c.bytes) << c.tag;
        EXPECT_EQ(XFDumpDocument::TagDescription(c.tag), c.description) << c.tag;
    }
    EXPECT_EQ(XFDumpDocument::ByteColour(0x01), QColor(0, 255, 0));
    EXPECT_EQ(XFDumpDocument::ByteColour(0xFF), QColor(0, 255, 0));
    EXPECT_EQ(XFDumpDocument::ByteColour(0x00), QColor(255, 0, 0));
    EXPECT_EQ(XFDumpDocument::ByteColour(0x1E), QColor(255, 0, 0));
    XFDumpDocument empty;
    EXPECT_EQ(empty.ElementCount(), 0);
}

TEST(XFDumpDocument, SaveRoundTripsByteForByte)
{
    QTemporaryDir dir;
    std::mt19937 rng(7);
    struct Case { const char* what; std::vector<std::pair<int32_t, int32_t>> ranges; };
    const Case cases[] = {
        {"all zero", {}},
        {"first bank only", {{0, 0x7FFF}}},
        {"across 32 KB and banks", {{0x7FF0, 0x8010}, {0x1FFF0, 0x20020}, {0x5A000, 0x5A003}}},
        {"to the last byte", {{0, 0x200}, {0xFFF00, 0xFFFFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XFDumpDocument d;
        for (auto [a, b] : c.ranges)
            for (int32_t p = a; p <= b; ++p)
                d.Image().Buffer[size_t(p)] = uint8_t(rng());
        d.Retag();
        const QString f = dir.filePath("XF.HEX");
        QString e;
        ASSERT_TRUE(d.Save(f, &e)) << e.toStdString();
        XFDumpDocument back;
        back.Image().Buffer[5] = 0x99;  // a load clears the image first
        ASSERT_TRUE(back.Load(f, &e) || c.ranges.empty()) << e.toStdString();
        if (c.ranges.empty()) {
            ASSERT_TRUE(back.Load(f, &e)) << e.toStdString();
        }
        EXPECT_TRUE(back.Image().Buffer == d.Image().Buffer);
        EXPECT_EQ(back.ElementCount(), d.ElementCount());
    }
}

TEST(XFDumpDocument, BadFilesChangeNothing)
{
    QTemporaryDir dir;
    XFDumpDocument d;
    const QString good = dir.filePath("XFALLFXD.CAP");
    ASSERT_TRUE(testsupport::WriteFileBytes(good.toStdString(), ":03000000F1010209\r\n:00000001FF\r\n"));
    QString e;
    ASSERT_TRUE(d.Load(good, &e)) << e.toStdString();
    EXPECT_EQ(d.ElementCount(), 3);
    std::string junk;
    for (int i = 0; i < 2048; ++i)
        junk.push_back(char((i * 131 + 7) & 0xFF));
    struct Bad { const char* name; std::string bytes; const char* says; };
    const Bad bads[] = {
        {"JUNK.CAP", junk, "not a good Intel HEX file"},
        {"TEXT.CAP", "UHBB:0:0000-0:FFFF\r\nERROR\r\n", "no Intel HEX data records"},
        {"EMPTY.HEX", "", "no Intel HEX data records"},
        {"CUT.HEX", ":03000000F1010209\r\n", "no end record"},
        // bank 16 (1 MB) lies beyond the image
        {"RANGE.HEX", ":0100000055AA\r\n:020000020100FB\r\n:0100000077 88\r\n", "not a good Intel HEX"},
        {"RANGE2.HEX", ":0100000055AA\r\n:020000020100FB\r\n:010000007788\r\n:00000001FF\r\n", "outside the image"},
        {"BADSUM.HEX", ":03000000F1010208\r\n:00000001FF\r\n", "bad checksum"},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        const QString f = dir.filePath(b.name);
        ASSERT_TRUE(testsupport::WriteFileBytes(f.toStdString(), b.bytes));
        EXPECT_FALSE(d.Load(f, &e));
        EXPECT_TRUE(e.contains(b.says)) << e.toStdString();
        EXPECT_EQ(d.Image().Buffer[0], 0xF1);
        EXPECT_EQ(d.ElementCount(), 3);
        EXPECT_EQ(d.LoadedFile(), good);
    }
}

// A folder or a named pipe given as the dump is said to be one; the pipe is
// never opened, the loaded image stays.
TEST(XFDumpDocument, AFolderOrAPipeIsSaidToBeWhatItIs)
{
    QTemporaryDir dir;
    XFDumpDocument d;
    const QString good = dir.filePath("XFALLFXD.CAP");
    ASSERT_TRUE(testsupport::WriteFileBytes(good.toStdString(), ":03000000F1010209\r\n:00000001FF\r\n"));
    QString e;
    ASSERT_TRUE(d.Load(good, &e)) << e.toStdString();
    const QString folder = dir.filePath("DUMP.CAP");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir.filePath("PIPE.HEX");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case { QString file; const char* says; };
    const Case cases[] = {
        {folder, " cannot be read: it is a folder, not a plain file."},
        {fifo, " cannot be read: it is a named pipe (FIFO), not a plain file."},
        {dir.filePath("NONE.CAP"), " does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_FALSE(d.Load(c.file, &e));
        EXPECT_EQ(e, c.file + QString::fromLatin1(c.says));
        EXPECT_EQ(d.Image().Buffer[0], 0xF1);
        EXPECT_EQ(d.ElementCount(), 3);
        EXPECT_EQ(d.LoadedFile(), good);
    }
}
