// The coefficient block: the 74 decoded rows of a known image, the edits
// the list refuses, the block's checksum and validity, the commands that
// read and write it, and the loads that must leave an image alone.
#include "programming/Coefficients.h"
#include "recording/HexArray.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

using namespace coeff;

namespace {

// Writes the bytes to consecutive addresses from `at`, so a test sets one field and leaves the
// rest of the image as it was.
void Put(HexArray& a, int at, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        a.WriteByte(at++, static_cast<uint8_t>(b));
}

// Rows are looked up by address text because names repeat: "Cal Type" is both row 9 and row 41.
// Gives -1 when no row has that address.
int FieldIndex(const QString& address)
{
    for (size_t i = 0; i < Fields().size(); ++i)
        if (AddressText(Fields()[i]) == address)
            return int(i);
    return -1;
}

// The range takes in the checksum byte at 255 itself, so a block whose checksum is right gives 0
// here.
int ByteSum(const HexArray& a)
{
    return int(a.RangeSumAll(0, 255) % 256);
}

}  // namespace

TEST(CoefficientFields, LayoutHasTheSeventyFourRowsInOrder)
{
    const auto& f = Fields();
    // Stops the test on a wrong count, since the rows below are indexed up to 73.
    ASSERT_EQ(f.size(), 74u);
    struct Row {
        int index;
        const char* address;
        const char* name;
    };
    const Row rows[] = {
        {0, "0x00-0x01", "File Type"},       {4, "0x10-0x13", "Calib. Date"},
        {5, "0x14-0x14", "Min. Press (kpsi)"}, {9, "0x18-0x18", "Cal Type"},
        {13, "0x1C-0x1F", "SF Standard"},    {15, "0x24-0x27", "Alternate Offset"},
        {16, "0x28-0x2B", "Cal1(0,0)"},      {40, "0x88-0x8B", "Cal1(4,4)"},
        {41, "0x8C-0x8C", "Cal Type"},       {45, "0x90-0x93", "SF Standard"},
        {47, "0x98-0x9B", "Alternate Offset"}, {48, "0x9C-0x9F", "Cal2(0,0)"},
        {71, "0xF8-0xFB", "Cal2(4,3)"},      {72, "0xFC-0xFE", "EOF"},
        {73, "0xFF-0xFF", "Checksum"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(AddressText(f[size_t(r.index)]), QString::fromLatin1(r.address)) << r.index;
        EXPECT_EQ(f[size_t(r.index)].name, QString::fromLatin1(r.name)) << r.index;
    }
    // Every byte of the block belongs to exactly one row.
    std::vector<int> owners(256, 0);
    // A gap between rows would leave a count of 0 and an overlap a count of 2, so both kinds of
    // layout mistake show at the exact byte.
    for (const Field& x : f)
        for (int p = x.first; p <= x.last; ++p)
            ++owners[size_t(p)];
    for (int p = 0; p < 256; ++p)
        EXPECT_EQ(owners[size_t(p)], 1) << p;
}

TEST(CoefficientFields, DecodeOfAKnownImage)
{
    // Bytes not put below stay zero, which is what the 0x2C row expects.
    HexArray a(256);
    Put(a, 0x00, {0x0D, 0x01});
    Put(a, 0x04, {0x0D, 0x00, 0x12, 0x34});
    Put(a, 0x14, {0x2A});
    Put(a, 0x1C, {0x3F, 0x80, 0x00, 0x00});  // 1
    Put(a, 0x20, {0xC0, 0x49, 0x0F, 0xDB});  // -pi
    Put(a, 0x24, {0xFF, 0xFF, 0xFF, 0xFE});  // -2
    Put(a, 0x28, {0x12, 0x34, 0x56, 0x78});
    Put(a, 0x90, {0x42, 0xF6, 0xE9, 0x79});  // 123.456
    // Pins the byte order: most significant first this is 256, while the reverse order would read
    // 65536.
    Put(a, 0x98, {0x00, 0x00, 0x01, 0x00});  // 256
    Put(a, 0xFC, {0xFF, 0x00, 0x00, 0xAB});
    struct Case {
        const char* address;
        const char* value;
    };
    // Four bytes are shown in different ways depending on the row: as a float (0x1C), a signed
    // integer (0x24), one run of hex digits (0x28) or hex bytes with spaces (0x04).
    const Case cases[] = {
        {"0x00-0x01", "0D 01"},     {"0x04-0x07", "0D 00 12 34"}, {"0x14-0x14", "2A"},
        {"0x1C-0x1F", "1"},         {"0x20-0x23", "-3.141593"},   {"0x24-0x27", "-2"},
        {"0x28-0x2B", "12345678"},  {"0x2C-0x2F", "00000000"},    {"0x90-0x93", "123.456"},
        {"0x98-0x9B", "256"},       {"0xFC-0xFE", "FF 00 00"},    {"0xFF-0xFF", "AB"},
    };
    for (const Case& c : cases) {
        const int i = FieldIndex(QString::fromLatin1(c.address));
        ASSERT_GE(i, 0) << c.address;
        EXPECT_EQ(ValueText(a, Fields()[size_t(i)]), QString::fromLatin1(c.value)) << c.address;
    }
}

TEST(CoefficientFields, EditsAreCheckedAndRefusalsChangeNothing)
{
    const QLocale before;
    // German writes the decimal comma. With it as the default, "1.5" must still be taken and "1,5"
    // refused, so the edits cannot depend on the user's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char* address;
        const char* text;
        bool taken;
        std::vector<int> bytes;  // when taken
    };
    // The refusals sit close to the limits: 1e39 is beyond a 32-bit float, 2147483648 and
    // -2147483649 are one past a signed 32-bit integer, and the hex rows need exactly their width,
    // so "1FF" is too long for one byte and "DEADBE" too short for four.
    const Case cases[] = {
        {"0x1C-0x1F", "1.5", true, {0x3F, 0xC0, 0x00, 0x00}},
        {"0x1C-0x1F", "-2", true, {0xC0, 0x00, 0x00, 0x00}},
        {"0x1C-0x1F", "nan", false, {}},
        {"0x1C-0x1F", "inf", false, {}},
        {"0x1C-0x1F", "1e39", false, {}},
        {"0x1C-0x1F", "1,5", false, {}},
        {"0x1C-0x1F", "", false, {}},
        {"0x24-0x27", "-1", true, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"0x24-0x27", "2147483647", true, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"0x24-0x27", "2147483648", false, {}},
        {"0x24-0x27", "-2147483649", false, {}},
        {"0x24-0x27", "12.5", false, {}},
        {"0x14-0x14", "7f", true, {0x7F}},
        {"0x14-0x14", "1FF", false, {}},
        {"0x14-0x14", "GG", false, {}},
        {"0x28-0x2B", "DEADBEEF", true, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"0x28-0x2B", "DEADBE", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.text);
        HexArray a(256);
        // No accepted case expects 0x55, so a byte the edit failed to write shows up as well as
        // one it should have left.
        a.Fill(0x55);
        const Field& f = Fields()[size_t(FieldIndex(QString::fromLatin1(c.address)))];
        QString why;
        EXPECT_EQ(SetFieldValue(a, f, QString::fromLatin1(c.text), &why), c.taken);
        if (c.taken) {
            EXPECT_TRUE(why.isEmpty());
            for (size_t i = 0; i < c.bytes.size(); ++i)
                EXPECT_EQ(a.ReadByte(f.first + int(i)), c.bytes[i]);
        } else {
            EXPECT_FALSE(why.isEmpty());
            // Looks at the whole image, not just the field, so a refusal after a partial or
            // misplaced write is caught.
            for (int p = 0; p < 256; ++p)
                ASSERT_EQ(a.ReadByte(p), 0x55) << p;
        }
    }
    QLocale::setDefault(before);
}

TEST(CoefficientListModel, ShowsPlaceholdersUntilDecodedAndRefusesBadEdits)
{
    HexArray a(256);
    Put(a, 0x1C, {0x3F, 0x80, 0x00, 0x00});
    CoefficientListModel m;
    m.SetImage(&a);
    EXPECT_EQ(m.rowCount(), 74);
    EXPECT_EQ(m.columnCount(), 3);
    EXPECT_EQ(m.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Value");
    // Before Decode() the value cell holds the word "Value", although the image is already set.
    EXPECT_EQ(m.data(m.index(13, 2), Qt::DisplayRole).toString(), "Value");
    m.Decode();
    EXPECT_EQ(m.data(m.index(13, 0), Qt::DisplayRole).toString(), "0x1C-0x1F");
    EXPECT_EQ(m.data(m.index(13, 2), Qt::DisplayRole).toString(), "1");
    EXPECT_FALSE(m.setData(m.index(13, 2), QStringLiteral("inf"), Qt::EditRole));
    EXPECT_FALSE(m.LastRefusal().isEmpty());
    EXPECT_EQ(a.ReadByte(0x1C), 0x3F);
    EXPECT_TRUE(m.setData(m.index(13, 2), QStringLiteral("0.5"), Qt::EditRole));
    EXPECT_EQ(m.data(m.index(13, 2), Qt::DisplayRole).toString(), "0.5");
    EXPECT_EQ(a.ReadByte(0x1C), 0x3F);
    // 1 is 3F 80 00 00 and 0.5 is 3F 00 00 00. The first byte is the same for both, so only this
    // one proves that the edit reached the image.
    EXPECT_EQ(a.ReadByte(0x1D), 0x00);
}

TEST(CoefficientBlock, UpdateChecksumAndValidity)
{
    HexArray zero(256);
    UpdateChecksum(zero);
    EXPECT_EQ(zero.ReadByte(255), 0x00);
    EXPECT_EQ(ByteSum(zero), 0);
    // A sum of 0 is not enough: the fixed bytes are missing from an all-zero block.
    EXPECT_FALSE(BlockValid(zero));

    for (int seed = 0; seed < 5; ++seed) {
        HexArray r(256);
        Randomize(r);
        UpdateChecksum(r);
        EXPECT_EQ(ByteSum(r), 0);
    }

    // Fixed bytes right, the other bytes making the 255-byte sum 0x37.
    HexArray v(256);
    Put(v, 0x00, {0x0D, 0x01});
    Put(v, 0x04, {0x0D});
    Put(v, 0xFC, {0xFF, 0x00, 0x00});
    const int fixed = (0x0D + 0x01 + 0x0D + 0xFF) % 256;
    // The fixed bytes add up to 0x11A, which leaves 0x1A, so this byte becomes 0x1D. Adding 256
    // keeps the difference from going negative.
    v.WriteByte(0x10, static_cast<uint8_t>((0x37 - fixed + 256) % 256));
    ASSERT_EQ(v.RangeSumAll(0, 254) % 256, 0x37);
    // One too low: 0x37 + 0xC8 is 0xFF, while 0x37 + 0xC9 is 0x100, which leaves 0.
    v.WriteByte(255, 0xC8);
    QString why;
    EXPECT_FALSE(BlockValid(v, &why));
    EXPECT_TRUE(why.contains("checksum"));
    v.WriteByte(255, 0xC9);
    EXPECT_TRUE(BlockValid(v, &why)) << why.toStdString();
    UpdateChecksum(v);
    EXPECT_EQ(v.ReadByte(255), 0xC9);
    v.WriteByte(0x04, 0x0E);
    // With the checksum right again, only the changed byte at 0x04 can be the reason for the
    // refusal.
    UpdateChecksum(v);
    EXPECT_FALSE(BlockValid(v, &why));
    EXPECT_TRUE(why.contains("0x04"));
}

TEST(CoefficientBlock, ByteTools)
{
    HexArray a(256);
    Put(a, 0, {0x5A, 1, 2, 3});
    FillWithFirst(a);
    for (int p = 0; p < 256; ++p)
        ASSERT_EQ(a.ReadByte(p), 0x5A);
    Zero(a);
    for (int p = 0; p < 256; ++p)
        ASSERT_EQ(a.ReadByte(p), 0);
    // `a` is all zero by now, so position 7 is the only difference.
    HexArray b(256);
    b.WriteByte(7, 9);
    EXPECT_EQ(FirstDifference(a, b), 7);
    EXPECT_EQ(DifferenceColour(a, b, 7), QColor(0xFF, 0, 0));
    EXPECT_EQ(DifferenceColour(a, b, 6), QColor(0, 0xFF, 0));
    CopyBlock(b, a);
    // -1 stands for equal blocks, as 0 is a real position.
    EXPECT_EQ(FirstDifference(a, b), -1);
}

TEST(CoefficientCommands, ReadByRevLevelAndProgramSequence)
{
    // Levels 7 and 10 share one command; 6 and 11 are the neighbours on either side, where it
    // changes.
    EXPECT_EQ(TransducerReadCommand(6), "UHFF:6000-60FF/A000");
    EXPECT_EQ(TransducerReadCommand(7), "UHFF:8100-81FF/7F00");
    EXPECT_EQ(TransducerReadCommand(10), "UHFF:8100-81FF/7F00");
    EXPECT_EQ(TransducerReadCommand(11), "UHFF:0100-01FF/FF00");
    EXPECT_EQ(FlashReadCommand(), "UHEE:DE00-DEFF/2200");
    HexArray a(256);
    a.WriteByte(0x1C, 0x3F);
    a.WriteByte(0xFF, 0xA5);
    const QStringList c = ProgramCommands(a);
    // One command for each of the 256 bytes, plus an opening and a closing one. Byte p is
    // therefore at index p + 1.
    ASSERT_EQ(c.size(), 258);
    EXPECT_EQ(c.first(), "WC1F");
    EXPECT_EQ(c.last(), "WC3F");
    EXPECT_EQ(c[1], "WD0000:00");
    EXPECT_EQ(c[1 + 0x1C], "WD001C:3F");
    EXPECT_EQ(c[256], "WD00FF:A5");
}

TEST(CoefficientBlock, LoadsThatFailLeaveTheImageAlone)
{
    HexArray a(256);
    // The records below carry zeros, so any byte stored before a refusal would differ from 0x77.
    a.Fill(0x77);
    QString why;
    // A reply with only the first 16 bytes.
    EXPECT_FALSE(LoadBlockLines(a, {":1000000000000000000000000000000000000000F0", ":00000001FF"}, &why));
    // This reply is well formed and has its end record; only the byte count refuses it.
    EXPECT_TRUE(why.contains("16 of the 256")) << why.toStdString();
    // A damaged record.
    EXPECT_FALSE(LoadBlockLines(a, {":10000000000000000000000000000000000000000F", ":00000001FF"}, &why));
    EXPECT_FALSE(LoadBlockLines(a, {"ERROR"}, &why));
    for (int p = 0; p < 256; ++p)
        ASSERT_EQ(a.ReadByte(p), 0x77) << p;
}
