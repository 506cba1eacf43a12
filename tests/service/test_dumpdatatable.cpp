// The dump data table: each role tag's texts, the two value decoders, the
// position views and the bytes read past the image's end.
#include "recording/XModemArray.h"
#include "recording/VKTDate.h"
#include "service/DumpDataTable.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using dumptable::CellText;
using dumptable::PositionView;

// An image whose elements are given by hand: (position, tag) in order.
struct Tagged {
    // Sixty-four bytes, so valid positions are 0 to 63; the fixture checks none of the positions
    // it is given.
    XModemArray image{64};
    // The order of the list is the element order: the third pair becomes element 2 whatever its
    // position. A position given twice would be listed twice, with the later tag kept.
    Tagged(std::initializer_list<std::pair<int, int>> elements)
    {
        // One slot for each byte of the image, so the loop below can fill the list by index.
        image.EntryIndex.assign(size_t(image.Size), 0);
        for (auto [p, tag] : elements) {
            // Tags are signed codes kept in a byte: -5 is stored as 0xFB.
            image.Written[size_t(p)] = uint8_t(int8_t(tag));
            image.EntryIndex[size_t(image.EntryCount++)] = p;
        }
    }
    // Writes consecutive bytes from the given position and leaves tags and element list alone.
    // Bytes not written keep the image's initial value, which some rows below expect to be zero.
    void Bytes(int at, std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            image.Buffer[size_t(at++)] = uint8_t(b);
    }
};

}  // namespace

// Bit 7 of the first byte says another byte follows, bit 6 is the sign and the low six bits lead
// the value, high part first: 0x81 0x02 is 1 x 128 + 2 = 130. With three bytes, 1 x 16384 + 2 x
// 128 + 3 = 16643; bit 7 of the third byte then counts as 0x100000.
TEST(DumpDataModel, ChannelZeroDifference)
{
    struct Case { int b0, b1, b2; int32_t value; };
    const Case cases[] = {
        {0x45, 0x00, 0x00, -5},             // 6 bits, negative
        {0x05, 0xFF, 0xFF, 5},              // bit 7 clear: one byte only
        {0x81, 0x02, 0x00, 130},            // 13 bits
        {0xC1, 0x02, 0x00, -130},
        {0x81, 0x82, 0x03, 16643},          // 20 bits
        {0x81, 0x82, 0x83, 16643 | 0x100000},  // and the 21st
    };
    for (const Case& c : cases)
        EXPECT_EQ(dumptable::Channel0Difference(c.b0, c.b1, c.b2), c.value) << std::hex << c.b0 << " " << c.b1;
}

// Same first byte as the channel 0 difference, but up to five bytes, and the last one is scaled by
// 64 where those between are scaled by 128. So 0x81 0x81 0x05 is (1 x 128 + 1) x 64 + 5 = 8261.
TEST(DumpDataModel, PackedInteger)
{
    struct Case { int b[5]; int32_t value; };
    const Case cases[] = {
        {{0x05, 0xFF, 0xFF, 0xFF, 0xFF}, 5},
        {{0x45, 0, 0, 0, 0}, -5},
        {{0x81, 0x05, 0, 0, 0}, 69},            // 1 x 64 + 5
        {{0xC1, 0x05, 0, 0, 0}, -69},
        {{0x81, 0x81, 0x05, 0, 0}, (1 * 128 + 1) * 64 + 5},
        {{0x81, 0x80, 0x80, 0x01, 0}, 1048577},  // 26 bits
        {{0x81, 0x80, 0x80, 0x80, 0x01}, int32_t(((uint32_t(1) << 21) * 64) + 1)},
        {{0xBF, 0xFF, 0xFF, 0xFF, 0x3F}, -1},   // 33 bits: the top one is lost
    };
    for (const Case& c : cases)
        EXPECT_EQ(dumptable::PackedInt32(c.b), c.value) << std::hex << c.b[0] << " " << c.b[1];
}

TEST(DumpDataModel, TextsByRoleTag)
{
    // Elements are named below by their place in this list, so element 12 is position 62, two
    // bytes before the image's end.
    Tagged t{{0, 17}, {3, 45}, {8, 24}, {9, 24}, {10, 14}, {14, 22}, {15, 8}, {16, 46}, {17, 30},
             {18, -5}, {19, 21}, {20, 12}, {62, 4}};
    // Position 0 holds the channel 0 reading, 3 the packed integer, 8 and 9 the text bytes, 10 the
    // float (0x40200000, high byte first, is 2.5) and 15 the header byte.
    t.Bytes(0, {0x81, 0x02, 0x00, 0x81, 0x05, 0, 0, 0, 10, 0x41, 0x40, 0x20, 0x00, 0x00, 0, 0xFF, 0xAA});
    t.Bytes(62, {0x12, 0x34});
    struct Row { int element; const char* name; const char* type; const char* value; const char* hex; const char* description; };
    const Row rows[] = {
        {0, "CH0 byte 1", "byte", "130", "81", "1st byte of Channel 0 reading"},
        {1, "INT32 byte1", "integer", "69", "81 05 00 00", "1st byte of INT32"},
        {2, "text byte", "byte", "Line Feed", "0A", "Text bytes from text entries"},
        {3, "text byte", "byte", "'A'", "41", "Text bytes from text entries"},
        {4, "window", "float", "2.5", "40 20 00 00", "Sample window value"},
        {5, "null block", "array", "N/A", "all zeros", "Block of empty memory"},
        {6, "SOH", "byte", "255", "FF", "Start of recording header"},
        {7, "INT32 byte2", "integer", "N/A", "N/A", "2nd byte of INT32"},
        {8, "not imp", "N/A", "N/A", "N/A", "Not implemented yet"},   // an unnamed code
        {9, "not imp", "N/A", "N/A", "N/A", "Not implemented yet"},   // a negative code
        {10, "CHx byte 2", "byte", "", "00", "2nd byte of external channel data "},
        {11, "EOH", "marker", "", "00 00 00", "End of recording header"},
        // Bytes past the image's end read as 0xFF.
        {12, "float", "float", "float", "12 34 FF FF", "4-byte floating point value"},
    };
    // Columns 1 to 5 are name, type, value, hex and description; column 0, the position, has its
    // own test.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.element);
        EXPECT_EQ(CellText(t.image, r.element, 1, PositionView::Address), r.name);
        EXPECT_EQ(CellText(t.image, r.element, 2, PositionView::Address), r.type);
        EXPECT_EQ(CellText(t.image, r.element, 3, PositionView::Address), r.value);
        EXPECT_EQ(CellText(t.image, r.element, 4, PositionView::Address), r.hex);
        EXPECT_EQ(CellText(t.image, r.element, 5, PositionView::Address), r.description);
    }
    // Thirteen elements make 12 the last valid index; an index outside the list on either side
    // gives empty text.
    EXPECT_EQ(CellText(t.image, 13, 1, PositionView::Address), "");  // past the list
    EXPECT_EQ(CellText(t.image, -1, 1, PositionView::Address), "");
}

TEST(DumpDataModel, PositionViews)
{
    Tagged t{{0x10, 8}, {0x20, 13}};
    EXPECT_EQ(CellText(t.image, 1, 0, PositionView::Address), "00:0020");
    // Without reading details (or with reading 0 and no date): N/A.
    EXPECT_EQ(CellText(t.image, 0, 0, PositionView::ReadingNumber), "N/A");
    EXPECT_EQ(CellText(t.image, 0, 0, PositionView::DateTime), "N/A");
    // These three arrays run by image position, not by element, so the entries at 0x20 belong to
    // element 1. Zeros stand for no reading.
    t.image.ReadingNumbers.assign(64, 0);
    t.image.ReadingDates.assign(64, 0);
    t.image.ReadingTimes.assign(64, 0);
    t.image.ReadingNumbers[0x20] = 12;
    // Day first in the call, but the view prints month first and no year: 03/09.
    t.image.ReadingDates[0x20] = DMYToDate(9, 3, 2024);
    // Seconds since midnight: 47107 is shown as 13:05:07.
    t.image.ReadingTimes[0x20] = 13 * 3600 + 5 * 60 + 7;
    EXPECT_EQ(CellText(t.image, 0, 0, PositionView::ReadingNumber), "N/A");
    EXPECT_EQ(CellText(t.image, 1, 0, PositionView::ReadingNumber), "12");
    EXPECT_EQ(CellText(t.image, 0, 0, PositionView::DateTime), "N/A");
    EXPECT_EQ(CellText(t.image, 1, 0, PositionView::DateTime), "03/09 13:05:07");

    DumpDataModel model;
    // The model is given a pointer; the image is declared before the model and so outlives it.
    model.SetImage(&t.image, true);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Address");
    // Changing the view alters both the heading and the cells of column 0, with no need to set the
    // image again.
    model.SetView(PositionView::ReadingNumber);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Rdng. #");
    EXPECT_EQ(model.index(1, 0).data().toString(), "12");
    model.SetView(PositionView::DateTime);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Date/Time");
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "Hex (low to high)");
    // An untagged (raw) image gives no rows.
    model.SetImage(&t.image, false);
    // The image still lists two elements; the flag alone empties the table.
    EXPECT_EQ(model.rowCount(), 0);
}

// Seven significant digits with trailing zeros dropped; 15000 stays plain, while 1.5e10 turns to
// an exponent written with a capital E and no plus sign.
TEST(DumpDataModel, GeneralFloatFormat)
{
    EXPECT_EQ(dumptable::GeneralFloat(2.5), "2.5");
    EXPECT_EQ(dumptable::GeneralFloat(15000.0), "15000");
    EXPECT_EQ(dumptable::GeneralFloat(1.0 / 3.0), "0.3333333");
    EXPECT_EQ(dumptable::GeneralFloat(1.5e10), "1.5E10");
}
