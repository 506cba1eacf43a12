// The memory image: cursor, readers, range operations, texts and the row view.
#include "recording/HexArray.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Goes straight to Buffer, past the bounds check, the Writable test and the marking that WriteByte
// does. The caller has to make sure the bytes fit behind `at`.
void put(HexArray& a, int32_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) a.Buffer[size_t(at++)] = uint8_t(b);
}

TEST(HexArray, NewImageIsZeroedWithWholeWindow) {
    HexArray a(768);
    EXPECT_EQ(a.Size, 768);
    EXPECT_EQ(a.WindowStart, 0);
    EXPECT_EQ(a.WindowEnd, 767);
    EXPECT_EQ(a.AddressMask, 0x7FFFu);
    EXPECT_EQ(a.RecordLength, 32);
    // With nothing stored yet, the lowest mark sits at the top of the image, 768 - 1.
    EXPECT_EQ(a.LowestWritten, 767);
    EXPECT_TRUE(a.Writable);
    EXPECT_FALSE(a.HasData);
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(a.ReadByte(i), 0);
        ASSERT_EQ(a.Written[size_t(i)], 0);
    }
    // A negative size gives an empty image: reads answer -1 and a fill reports false.
    HexArray none(-5);
    EXPECT_EQ(none.Size, 0);
    EXPECT_EQ(none.ReadByte(0), -1);
    EXPECT_FALSE(none.Fill(1));
}

TEST(HexArray, NextByteStaysOnTheLastByteAndFlagsTheEnd) {
    HexArray a(4);
    put(a, 0, {10, 11, 12, 13});
    std::vector<int> got;
    std::vector<bool> ends;
    bool end = false;
    // Six reads of a four-byte image. The fourth read returns 13 and already flags the end,
    // because the cursor has no further byte to move to; the two after it repeat that byte.
    for (int i = 0; i < 6; ++i) {
        got.push_back(a.NextByteChecked(end));
        ends.push_back(end);
    }
    EXPECT_EQ(got, (std::vector<int>{10, 11, 12, 13, 13, 13}));
    EXPECT_EQ(ends, (std::vector<bool>{false, false, false, true, true, true}));
    // The size itself is a legal cursor position, but no byte lies there, so reading answers -1
    // instead of repeating the last byte.
    a.SetCursor(4);
    EXPECT_EQ(a.NextByte(), -1);
    a.SetCursor(5);  // beyond the size: refused
    EXPECT_EQ(a.Cursor, 4);
    a.ResetCursor();
    a.StepBack();
    EXPECT_EQ(a.Cursor, 0);
}

TEST(HexArray, WritesStayInsideAndHonourWritable) {
    HexArray a(8);
    struct Case { int32_t pos; bool writable; bool ok; };
    // Positions 7 and 8 are the two sides of the upper limit. Position 3 lies inside, and no other
    // row writes it, so its byte and its flag still have to be 0 after the refusal.
    for (const Case& c : {Case{0, true, true}, Case{7, true, true}, Case{8, true, false},
                          Case{-1, true, false}, Case{3, false, false}}) {
        a.Writable = c.writable;
        EXPECT_EQ(a.WriteByte(c.pos, 0x5A), c.ok) << c.pos;
        // Written can be indexed only inside the image; -1 turned into size_t would be a huge
        // index.
        if (c.pos >= 0 && c.pos < 8) {
            EXPECT_EQ(a.ReadByte(c.pos), c.ok ? 0x5A : 0) << c.pos;
            EXPECT_EQ(a.Written[size_t(c.pos)], c.ok ? 1 : 0) << c.pos;
        }
    }
    // PushByte ignores Writable and stops at the size.
    a.Writable = false;
    // The pushes fill 6 and 7 and take the cursor to 8. The third finds no room: it is dropped
    // without an error and the cursor stays.
    a.SetCursor(6);
    a.PushByte(1);
    a.PushByte(2);
    a.PushByte(3);
    EXPECT_EQ(a.Cursor, 8);
    EXPECT_EQ(a.ReadByte(6), 1);
    EXPECT_EQ(a.ReadByte(7), 2);
}

// The setters return nothing and keep the old value when they refuse, so each check reads the
// field back.
TEST(HexArray, SettersRejectValuesOutsideTheImage) {
    HexArray a(100);
    a.SetWindowEnd(100);  // one past the last byte
    EXPECT_EQ(a.WindowEnd, 99);
    a.SetWindowEnd(50);
    // Each end of the window is checked against the other one. With the end at 50 a start of 51 is
    // refused, while 50 is taken and leaves a window of one byte.
    a.SetWindowStart(51);  // above the end
    EXPECT_EQ(a.WindowStart, 0);
    a.SetWindowStart(50);
    EXPECT_EQ(a.WindowStart, 50);
    a.SetWindowEnd(49);  // below the start
    EXPECT_EQ(a.WindowEnd, 50);
    a.ResetWindow();
    EXPECT_EQ(a.WindowStart, 0);
    EXPECT_EQ(a.WindowEnd, 99);
    a.SetWindowStart(-1);
    EXPECT_EQ(a.WindowStart, 0);

    // Record lengths run from 1 to 32, so both values here are refused and the initial 32 stays.
    a.SetRecordLength(0);
    a.SetRecordLength(33);
    EXPECT_EQ(a.RecordLength, 32);
    a.SetRecordLength(16);
    EXPECT_EQ(a.RecordLength, 16);
    a.SetAddressMask(0x10000);
    EXPECT_EQ(a.AddressMask, 0x7FFFu);
    a.SetAddressMask(0xFFFF);
    EXPECT_EQ(a.AddressMask, 0xFFFFu);
    // One above 0xFFFF and one below zero: both leave the offset at its initial 0.
    a.SetAddressOffset(0x10000);
    a.SetAddressOffset(-1);
    EXPECT_EQ(a.AddressOffset, 0);
    a.SetAddressOffset(0x8000);
    EXPECT_EQ(a.AddressOffset, 0x8000);
}

TEST(HexArray, RangeOperationsClipToTheImage) {
    HexArray a(16);
    // Each byte holds its own position, so a byte that was changed or moved shows at once.
    for (int i = 0; i < 16; ++i) a.Buffer[size_t(i)] = uint8_t(i);

    // The end is cut from 1000 to 15. A start beyond the image or below zero makes the fill fail
    // instead, as the next calls show.
    EXPECT_TRUE(a.FillRange(14, 1000, 0xEE));
    EXPECT_EQ(a.ReadByte(13), 13);
    EXPECT_EQ(a.ReadByte(14), 0xEE);
    EXPECT_EQ(a.ReadByte(15), 0xEE);
    EXPECT_FALSE(a.FillRange(17, 20, 1));
    EXPECT_FALSE(a.FillRange(-3, 2, 1));
    EXPECT_EQ(a.ReadByte(0), 0);

    // Unlike FillRange, the inversion takes a negative start and cuts it to 0: bytes 0 and 1
    // become 0xFF and 0xFE.
    EXPECT_TRUE(a.InvertRange(-5, 1));
    EXPECT_EQ(a.ReadByte(0), 0xFF);
    EXPECT_EQ(a.ReadByte(1), 0xFE);
    EXPECT_TRUE(a.InvertRange(15, 99));
    // This byte was filled with 0xEE above, and its inverse is 0x11.
    EXPECT_EQ(a.ReadByte(15), 0x11);

    // OpenGap(4, 9, 2): bytes 5..9 move to 7..11; 4, 5 and 6 keep theirs.
    HexArray g(16);
    for (int i = 0; i < 16; ++i) g.Buffer[size_t(i)] = uint8_t(0x10 + i);
    g.OpenGap(4, 9, 2);
    std::vector<int> got;
    for (int i = 0; i < 16; ++i) got.push_back(g.ReadByte(i));
    // The bytes 0x15 to 0x19 land on 7..11, and from 12 on the old contents stand. Source and
    // target share 7..9, so a copy from the low end upwards would overwrite bytes it still has to
    // read.
    EXPECT_EQ(got, (std::vector<int>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x15, 0x16, 0x17, 0x18,
                                     0x19, 0x1C, 0x1D, 0x1E, 0x1F}));
    // A gap that would push bytes out of the image does nothing.
    for (auto args : {std::array<int, 3>{4, 14, 2}, std::array<int, 3>{-2, 5, 1},
                      std::array<int, 3>{4, 9, -3}, std::array<int, 3>{4, 2147483000, 1000}}) {
        // In turn: 14 + 2 is 16, one past the last byte; a negative start; a negative gap; and
        // 2147483000 + 1000, which exceeds the largest int32_t, 2147483647, so the limit check
        // must not depend on that sum in 32 bits.
        std::vector<uint8_t> before = g.Buffer;
        g.OpenGap(args[0], args[1], args[2]);
        EXPECT_EQ(g.Buffer, before) << args[0] << "," << args[1] << "," << args[2];
    }
}

TEST(HexArray, RangeSumsCountTheWindowAndDoNotOverflow) {
    HexArray a(16);
    a.Fill(0x10);
    a.SetWindowEnd(9);
    a.SetWindowStart(4);
    // The window 4..9 cuts the range to six bytes, 6 * 16 = 96; RangeSumAll ignores the window and
    // gets 16 * 16 = 256.
    EXPECT_EQ(a.RangeSum(0, 15, false), 6 * 0x10);
    EXPECT_EQ(a.RangeSumAll(0, 15), 16 * 0x10);
    // A range that leaves the image at either end sums to 0; it is not clipped as a fill would be.
    EXPECT_EQ(a.RangeSum(-1, 3, true), 0);
    EXPECT_EQ(a.RangeSum(0, 16, true), 0);

    // 9437184 bytes of 255 add up to 2406481920, more than a signed 32-bit sum can hold.
    HexArray big(9 * 1024 * 1024);
    big.Fill(0xFF);
    EXPECT_EQ(big.RangeSumAll(0, big.Size - 1), int64_t(255) * big.Size);
}

TEST(HexArray, FindDataEndLooksAtOrBelowTheWindowEnd) {
    HexArray a(32);
    a.Buffer[5] = 1;
    a.Buffer[20] = 2;
    // The data end is the highest position with a nonzero byte. Passing true also moves the cursor
    // there.
    EXPECT_EQ(a.FindDataEnd(true), 20);
    EXPECT_EQ(a.Cursor, 20);
    // The byte at 20 now lies above the window end, so the search starts lower and finds the one
    // at 5.
    a.SetWindowEnd(10);
    EXPECT_EQ(a.FindDataEnd(false), 5);
    // An image of zeros has no data end: the answer is -1, and the cursor stays although a move
    // was asked for.
    HexArray z(8);
    EXPECT_EQ(z.FindDataEnd(true), -1);
    EXPECT_EQ(z.Cursor, 0);
}

TEST(HexArray, ValueReaders) {
    HexArray a(16);
    put(a, 0, {0x34, 0x12, 0x56, 0x78, 0x41, 0x20, 0x00, 0x00, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18});
    // The plain readers take the low byte first: 34 12 reads as 0x1234, and the third byte goes on
    // top of it. The BE readers take the high byte first.
    EXPECT_EQ(a.ReadUInt16(0), 0x1234u);
    EXPECT_EQ(a.ReadUInt24(0), 0x561234u);
    EXPECT_EQ(a.ReadAddress24(0), 0x561234u);
    EXPECT_EQ(a.ReadUInt32(0), 0x78561234u);
    EXPECT_EQ(a.ReadUInt32BE(0), 0x34125678u);
    // 41 20 00 00 is 10.0 as an IEEE 754 single, and the eight bytes from position 8 are pi as a
    // double.
    EXPECT_FLOAT_EQ(a.ReadFloatBE(4), 10.0f);
    EXPECT_DOUBLE_EQ(a.ReadDoubleBE(8), 3.141592653589793);
    // 0x1234 is 4660, so the value is 4660 * 2 / 4096, about 2.2754.
    EXPECT_FLOAT_EQ(a.ReadFixed12(0, 2.0f), float(0x1234) * 2.0f / 4096.0f);
    // Bytes outside the image read as 0xFF inside the multi-byte readers.
    EXPECT_EQ(a.ReadUInt16(15), 0xFF18u);
    EXPECT_EQ(a.ReadUInt32(14), 0xFFFF182Du);
    // Positions -2 and -1 supply the two leading 0xFF, then 34 12 follow from the image.
    EXPECT_EQ(a.ReadUInt32BE(-2), 0xFFFF3412u);
    // The value readers take a position and leave the cursor alone.
    EXPECT_EQ(a.Cursor, 0);
}

TEST(HexArray, ReadTextStopsAtZeroAndReturnsItsOwnString) {
    HexArray a(8);
    put(a, 0, {'W', 'E', 'L', 'L', 0, 'X', 'Y', 'Z'});
    std::string first = a.ReadText(0, 8);
    // The second read comes before the first result is checked, so a buffer shared between the
    // calls would show up as a wrong first text.
    std::string second = a.ReadText(5, 3);
    EXPECT_EQ(first, "WELL");
    EXPECT_EQ(second, "XYZ");
    // No zero stops this one: after Y and Z, positions 8 and 9 lie outside and come back as 0xFF.
    EXPECT_EQ(a.ReadText(6, 4), std::string("YZ\xFF\xFF"));
}

TEST(HexArray, BcdReaders) {
    struct Case { int byte; int value; };
    // Both hex digits must be 0 to 9, so 0x5A fails by its low digit and 0xA0 by its high one. The
    // argument is an int, which lets 256 and -1 be told from real bytes.
    for (const Case& c : {Case{0x59, 59}, Case{0x00, 0}, Case{0x99, 99}, Case{0x5A, -1}, Case{0xA0, -1},
                          Case{256, -1}, Case{-1, -1}})
        EXPECT_EQ(HexArray::BcdToInt(c.byte), c.value) << std::hex << c.byte;

    HexArray a(16);
    // seconds, minutes, hours, fourth byte, day, month, year
    put(a, 0, {0x45, 0x30, 0x23, 0x00, 0x31, 0x12, 0x24});
    EXPECT_EQ(a.ReadBcd(0), 45);
    EXPECT_EQ(a.ReadBcd(16), -1);
    // The date is a day count in which 1 January 1600 is day 0.
    EXPECT_EQ(a.ReadBcdDate(0), 155228);  // 31 December 2024
    // The time is in seconds since midnight, here 84645.
    EXPECT_EQ(a.ReadBcdTime(0), 23 * 3600 + 30 * 60 + 45);
    EXPECT_EQ(a.BcdStampText(0), "23:30:45.30 12/31/2024");

    struct Bad { int at; int byte; bool dateBad; bool timeBad; };
    // Each row spoils one byte of the good stamp: month 13, day 32, day 0, year 80, hour 24,
    // minute 60, and a second that is no BCD. The date reader looks at bytes 4 to 6 and the time
    // reader at 0 to 2, so a bad byte in one half leaves the other readable.
    for (const Bad& b : {Bad{5, 0x13, true, false}, Bad{4, 0x32, true, false}, Bad{4, 0x00, true, false},
                         Bad{6, 0x80, true, false}, Bad{2, 0x24, false, true}, Bad{1, 0x60, false, true},
                         Bad{0, 0x5A, false, true}}) {
        HexArray s(8);
        put(s, 0, {0x45, 0x30, 0x23, 0x00, 0x31, 0x12, 0x24});
        s.Buffer[size_t(b.at)] = uint8_t(b.byte);
        EXPECT_EQ(s.ReadBcdDate(0) == -1, b.dateBad) << b.at << " " << std::hex << b.byte;
        EXPECT_EQ(s.ReadBcdTime(0) == -1, b.timeBad) << b.at << " " << std::hex << b.byte;
    }
    HexArray leap(8);
    put(leap, 0, {0, 0, 0, 0, 0x29, 0x02, 0x24});
    // 306 days before the 155228 of 31 December. The same day and month in 2023 do not exist and
    // give -1.
    EXPECT_EQ(leap.ReadBcdDate(0), 154922);
    leap.Buffer[6] = 0x23;
    EXPECT_EQ(leap.ReadBcdDate(0), -1);
    // A stamp reaching past the image is no date.
    EXPECT_EQ(a.ReadBcdDate(12), -1);
}

TEST(HexArray, BitAndHexTexts) {
    HexArray a(32);
    put(a, 0, {0x85, 0x00, 0x0A, 0xFF, 0x12});
    // 0x85 has bits 0, 2 and 7 set; their numbers are listed from the lowest up, with nothing
    // between them.
    EXPECT_EQ(a.BitListText(0), "027");
    EXPECT_EQ(a.BitListText(1), "");
    EXPECT_EQ(a.HexText(2, 2), "0A FF");
    EXPECT_EQ(a.HexText(2, 0), "");
    EXPECT_EQ(a.HexDigits(2, 3), "0AFF12");
    // The free functions put a blank after each byte, the last one included, while HexText puts
    // blanks only between bytes.
    EXPECT_EQ(BytesToHex(&a.Buffer[2], 2), "0A FF ");
    EXPECT_EQ(TextToHex("AB"), "41 42 ");
    EXPECT_EQ(ByteToHexPair(0xC3), "C3");

    put(a, 10, {0x01, 0x02, 0x03});
    EXPECT_EQ(a.HexDigitsReversed(10, 2), "0302");  // bytes 12, 11
    put(a, 20, {0x34, 0x12, 0x56});
    // The pointer is stored low byte first, 34 12. The bank form below takes the first byte as the
    // bank and the next two as the pointer.
    EXPECT_EQ(a.PointerText(20), "DP = 1234");
    EXPECT_EQ(a.BankPointerText(20), "B = 34 DP = 5612");
    EXPECT_EQ(a.AddressText(0x12345), "01:2345");
    EXPECT_EQ(a.AddressText(0x1F40), "00:1F40");

    // The index maps entry 3 to position 2, and the text is read from there. An image whose index
    // was never filled gives an empty text.
    a.EntryIndex.assign(32, 0);
    a.EntryIndex[3] = 2;
    EXPECT_EQ(a.IndexedHexText(3, 2), "0A FF");
    HexArray noIndex(8);
    EXPECT_EQ(noIndex.IndexedHexText(0, 2), "");
}

TEST(HexArray, RowView) {
    HexArray a(40);
    for (int i = 0; i < 40; ++i) a.Buffer[size_t(i)] = uint8_t('A' + i % 26);
    a.Buffer[3] = 7;
    a.Buffer[12] = 200;
    // Rows count from 1 and hold 16 bytes, shown as two groups of eight. The bytes 7 and 200 are
    // not printable ASCII and show as dots.
    EXPECT_EQ(a.RowAsciiText(1), "ABC.EFGH IJKL.NOP");
    EXPECT_EQ(a.RowAsciiText(3), "GHIJKLMN         ");  // bytes 32..39, then outside
    EXPECT_EQ(a.RowCellByte(1, 4), 7);
    EXPECT_EQ(a.RowCellAddress(2, 1), 16);
    EXPECT_EQ(a.RowCellAddress(2, 16), 31);
    // A column outside 1..16 falls back to the address of the row's first byte.
    EXPECT_EQ(a.RowCellAddress(2, 0), 16);
    EXPECT_EQ(a.RowCellAddress(2, 17), 16);

    // The pointer leads into the image itself, so a store through it changes the byte without
    // setting its Written flag.
    uint8_t* cell = a.RowCellPtr(2, 1);
    ASSERT_NE(cell, nullptr);
    *cell = 0x55;
    EXPECT_EQ(a.ReadByte(16), 0x55);
    EXPECT_EQ(a.Written[16], 0);
    struct Out { int row, col; };
    // Row 3, column 9 is position 2 * 16 + 8 = 40, the first one outside. Row 1000000000 would
    // start at 15999999984, which does not fit 32 bits and must not wrap round to a position
    // inside.
    for (const Out& o : {Out{3, 9}, Out{0, 1}, Out{1, 0}, Out{1, 17}, Out{-4, 3}, Out{1000000000, 1}}) {
        EXPECT_EQ(a.RowCellPtr(o.row, o.col), nullptr) << o.row << "," << o.col;
        EXPECT_EQ(a.RowCellByte(o.row, o.col), -1) << o.row << "," << o.col;
    }
}

TEST(HexArray, RowAddressTexts) {
    HexArray mb(0x100000);
    // Row 2049 starts at 2048 * 16 = 0x8000. The banked form counts 32 KB banks and shows each
    // from 0x8000 up, hence 1:8000.
    EXPECT_EQ(mb.RowAddressText(2049, false), "008000");
    EXPECT_EQ(mb.RowAddressText(2049, true), "1:8000");
    EXPECT_EQ(mb.RowAddressText(0x1A3F0 / 16 + 1, false), "01A3F0");
    EXPECT_EQ(mb.RowAddressText(3 * 0x800 + 1, true), "3:8000");
    HexArray small(768);
    // A small image shows four digits behind a blank, and the banked form adds 0x8000 without
    // naming a bank.
    EXPECT_EQ(small.RowAddressText(1, false), " 0000");
    EXPECT_EQ(small.RowAddressText(2, true), " 8010");
}

}  // namespace

namespace {

// The Intel HEX record of `bytes` at `address`.
std::string dataRecord(uint16_t address, const std::vector<uint8_t>& bytes) {
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", unsigned(bytes.size()), unsigned(address));
    std::string s = head;
    // The sum takes in the count, both address bytes and the data; type 00 adds nothing. The
    // checksum brings the total to a multiple of 256, and the cast turns 0x100 into 0 when the sum
    // already is one.
    unsigned sum = unsigned(bytes.size()) + (address >> 8) + (address & 0xFF);
    for (uint8_t b : bytes) {
        s += ByteToHexPair(b);
        sum += b;
    }
    return s + ByteToHexPair(uint8_t(0x100 - (sum & 0xFF))) + "\n";
}

// Pages of [p, p + n) the system holds in memory.
size_t residentBytes(const uint8_t* p, size_t n) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // mincore wants an address on a page boundary, so the range is widened to whole pages at both
    // ends.
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n + page - 1) / page * page;
    std::vector<unsigned char> in((to - from) / page);
    // On failure the whole range counts as resident, so a test that asks for a small figure fails
    // instead of passing unmeasured.
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return n;
    size_t count = 0;
    // Only the lowest bit of each entry tells whether the page is resident.
    for (unsigned char c : in) count += c & 1;
    return count * page;
}

}  // namespace

// However the bytes of an image were written before, a load that fills
// with zeros leaves zeros wherever it stored nothing, and the scans find
// what a plain look at every byte finds.
TEST(ImageBytes, BytesWrittenAnyWayAreFilledAgainByALoad) {
    constexpr int32_t kSize = 1 << 20;
    const std::string text = dataRecord(0x0010, {1, 2, 3, 0, 5}) + ":00000001FF\n";
    struct Case {
        const char* name;
        std::function<void(HexArray&)> dirty;
    };
    const std::vector<Case> cases = {
        {"nothing", [](HexArray&) {}},
        {"operator[]", [](HexArray& a) { a.Buffer[size_t(kSize - 7)] = 9; }},
        {"data()", [](HexArray& a) { a.Buffer.data()[kSize / 2] = 9; }},
        {"range for", [](HexArray& a) { for (auto& b : a.Buffer) b = 0x5A; }},
        {"back()", [](HexArray& a) { a.Buffer.back() = 9; }},
        {"WriteByte", [](HexArray& a) { a.WriteByte(kSize - 1, 9); }},
        {"PushByte", [](HexArray& a) { a.SetCursor(kSize - 2); a.PushByte(9); }},
        {"Fill", [](HexArray& a) { a.Fill(0xFF); }},
        {"FillRange", [](HexArray& a) { a.FillRange(kSize - 100, kSize, 7); }},
        {"a load filling with FF", [](HexArray& a) { a.LoadHexText(":0100000001FE\n:00000001FF\n", true, 0xFF); }},
        {"a load at a high address", [](HexArray& a) {
             a.SetAddressMask(0xFFFF);
             // The bank record selects bank 0xF, based at 0xF0000 with the 64 KB mask set just
             // before, so the two bytes land at 0xFFF00, near the end of the 1 MiB image.
             a.LoadHexText(":02000002F000\n" + dataRecord(0xFF00, {7, 7}) + ":00000001FF\n", false, 0);
         }},
        {"copied in", [](HexArray& a) {
             HexArray other(kSize);
             other.Buffer[size_t(kSize - 3)] = 9;
             a.Buffer = other.Buffer;
         }},
        {"swapped in", [](HexArray& a) {
             HexArray other(kSize);
             other.WriteByte(kSize - 3, 9);
             a.Buffer.swap(other.Buffer);
         }},
        {"shrunk and grown", [](HexArray& a) {
             a.WriteByte(kSize - 3, 9);
             a.Buffer.resize(kSize / 2);
             // The cut drops the 9 stored near the end, and growing again leaves the whole upper
             // half at 4.
             a.Buffer.resize(kSize, 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexArray a(kSize);
        c.dirty(a);
        // Some cases have run a load of their own. The mask, bank base and data flag are put back
        // so that the load under test starts alike in each case.
        a.AddressMask = 0x7FFF;
        a.BankBase = 0;
        a.HasData = false;
        ASSERT_TRUE(a.LoadHexText(text, true, 0)) << a.LoadError;
        std::vector<uint8_t> want(size_t(kSize), 0);
        for (int i = 0; i < 5; ++i) want[size_t(0x10 + i)] = uint8_t(i == 3 ? 0 : i + 1);
        const std::vector<uint8_t> got = a.Buffer;
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // The last stored byte, the 5, sits at 0x10 + 4.
        EXPECT_EQ(a.FindDataEnd(false), 0x14);
        // Bytes written behind the image's back after the load are seen.
        a.Buffer[size_t(kSize - 5)] = 3;
        EXPECT_EQ(a.FindDataEnd(false), kSize - 5);
        // The first nonzero byte moves from 0x10 to 0, and the place where the late 3 stood must
        // read zero afterwards.
        a.CompactData();
        EXPECT_EQ(a.ReadByte(0), 1);
        EXPECT_EQ(a.Buffer[size_t(kSize - 5)], 0);
    }
}

// A load into a fresh 16 MiB image, filled with zeros where it stored
// nothing, and the scans and compaction after it take memory only for the
// pages the load stored into.
TEST(ImageBytes, ALoadIntoALargeImageTouchesOnlyThePagesItStores) {
    constexpr int32_t kSize = 0x1000000;
    HexArray a(kSize);
    std::string text;
    std::vector<uint8_t> row(32);
    for (int r = 0; r < 64; ++r) {
        // The values run from 1 to 95 and are never zero, so the data end is the last stored
        // position, 0x17FF.
        for (int i = 0; i < 32; ++i) row[size_t(i)] = uint8_t(r + i + 1);
        text += dataRecord(uint16_t(0x1000 + 32 * r), row);
    }
    text += ":00000001FF\n";
    ASSERT_TRUE(a.LoadHexText(text, true, 0)) << a.LoadError;
    EXPECT_EQ(a.FindDataEnd(false), 0x1000 + 64 * 32 - 1);
    a.CompactData();
    EXPECT_EQ(a.ReadByte(0), 1);
    // The records store 2048 bytes. 4 MiB is a loose bound for them, yet far below the 16 MiB that
    // touching each page would cost.
    constexpr size_t kMost = size_t(4) << 20;
    EXPECT_LT(residentBytes(a.Buffer.data(), a.Buffer.size()), kMost);
    EXPECT_LT(residentBytes(a.Written.data(), a.Written.size()), kMost);
}

// The built-in host's message goes to standard error whole, bytes after a
// zero included, each message on a line of its own.
TEST(HexArray, TheBuiltInHostWritesItsMessagesToStandardError) {
    HexArrayHost host;
    testing::internal::CaptureStderr();
    host.ShowMessage("The image is too large.");
    host.ShowMessage(std::string("a\0b", 3));
    const std::string said = testing::internal::GetCapturedStderr();
    // The length is given because the text holds a zero, at which a plain C string would end: 24
    // characters for the first line and 4 for the second.
    EXPECT_EQ(said, std::string("The image is too large.\na\0b\n", 28));
}
