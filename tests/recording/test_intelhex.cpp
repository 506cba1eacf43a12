// Intel HEX input and output of the memory image, in the gauge's bank
// dialect: record parsing, loads that commit only when the whole text is
// good, the cleaned temporary copy, saves that load back to the same bytes.
#include "recording/HexArray.h"
#include "recording/XModemArray.h"

#include "DataFileSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Answers the image's questions with values the test sets, and keeps what the image asks for or
// says. Image::Host is given the address of one, so it has to outlive the calls made on that
// image.
struct TestHost : HexArrayHost {
    std::string folder;
    bool scadaAllowed = false;
    bool scadaLink = false;
    int requests = 0;
    std::vector<std::string> messages;
    std::string SettingsFolder() const override { return folder; }
    bool AllowSCADA() const override { return scadaAllowed; }
    bool IsScadaLink() const override { return scadaLink; }
    void RequestMissingRanges(HexArray&) override { ++requests; }
    void ShowMessage(const std::string& t) override { messages.push_back(t); }
};

// An Intel HEX record of our dialect, checksum computed.
std::string record(int type, int address, const std::vector<int>& data) {
    return testsupport::IntelHexRecord(type, address, data);
}

std::vector<uint8_t> bytesOf(const HexArray& a) { return std::vector<uint8_t>(a.Buffer.begin(), a.Buffer.begin() + a.Size); }

TEST(IntelHex, FirstRecordAtZeroStoresAndWidensTheMask) {
    HexArray a(64);
    // The bytes before the checksum add up to 0x0E, and 0x100 - 0x0E is F2.
    ASSERT_TRUE(a.ParseHexLine(":0400000001020304F2"));
    EXPECT_EQ(a.HexText(0, 5), "01 02 03 04 00");
    EXPECT_EQ(a.AddressMask, 0xFFFFu);
    EXPECT_TRUE(a.HasData);
    EXPECT_EQ(a.Written[3], 1);
    EXPECT_EQ(a.Written[4], 0);
    EXPECT_EQ(a.DataBytesParsed, 4);
    // Only the first record ever parsed decides the mask.
    HexArray b(64);
    ASSERT_TRUE(b.ParseHexLine(record(0, 0x10, {1})));
    ASSERT_TRUE(b.ParseHexLine(record(0, 0x00, {2})));
    // The first record was at 0x10, so the mask stays at 32 KB although address 0 comes second.
    EXPECT_EQ(b.AddressMask, 0x7FFFu);
    EXPECT_EQ(b.FirstRecordAddress, 0x10);
}

TEST(IntelHex, RejectedLinesChangeNothing) {
    struct Case { const char* line; const char* why; };
    const Case cases[] = {
        {"0400000001020304F2", "no colon"},
        {":04000000010203f4F2", "bad hex digit"},
        {":0400000001020304F3", "bad checksum"},
        {":04000000010203", "truncated line"},
        {":0400000001020304", "truncated line"},
        {":", "truncated line"},
        {":410000000000", "over 64"},
        {":0400000301020304EF", "unknown record type 03"},
        {":00000101FE", "bad end record"},
        {":020001021000EB", "bad extended-address record"},
        {":0300000210000ED", "bad extended-address record"},
    };
    // Some lines carry a correct checksum and are refused for their form alone: the end record for
    // its address 0001, the first bank record for the same reason.
    for (const Case& c : cases) {
        HexArray a(64);
        EXPECT_FALSE(a.ParseHexLine(c.line)) << c.line;
        EXPECT_NE(a.LoadError.find(c.why), std::string::npos) << c.line << " -> " << a.LoadError;
        EXPECT_EQ(bytesOf(a), std::vector<uint8_t>(64, 0)) << c.line;
        // A data record whose head was read still decides the mask (see
        // ADamagedFirstRecordStillDecidesTheMask); nothing else changes.
        const std::string line = c.line;
        // A head is the colon, two digits of count, four of address and two of type, nine
        // characters in all. Only lines that start with a whole head of a four-byte data record
        // count here.
        const bool dataHead = line.size() >= 9 && line.compare(0, 3, ":04") == 0 && line.compare(7, 2, "00") == 0;
        EXPECT_EQ(a.HasData, dataHead) << c.line;
        EXPECT_EQ(a.AddressMask, dataHead ? 0xFFFFu : 0x7FFFu) << c.line;
        EXPECT_EQ(a.DataBytesParsed, 0) << c.line;
        EXPECT_EQ(a.BankBase, 0) << c.line;
    }
}

TEST(IntelHex, BankRecordsSelectBanksByTheMask) {
    struct Case { const char* line; uint32_t mask; int32_t base; };
    // The bank number stands in the first two digits of the data, low digit first: 1000 is bank
    // 0x01 and 0100 is bank 0x10. A bank is mask + 1 bytes long, so bank 1 starts at 0x10000 or at
    // 0x8000, and bank 0x10 at 0x100000. The base is taken even though it lies far outside this
    // 16-byte image.
    for (const Case& c : {Case{":020000021000EC", 0xFFFF, 0x10000}, Case{":020000021000EC", 0x7FFF, 0x8000},
                          Case{":020000020100FB", 0xFFFF, 0x100000}, Case{":020000020000FC", 0xFFFF, 0}}) {
        HexArray a(16);
        a.SetAddressMask(c.mask);
        ASSERT_TRUE(a.ParseHexLine(c.line)) << c.line;
        EXPECT_EQ(a.BankBase, c.base) << c.line << " mask " << c.mask;
        EXPECT_TRUE(a.ExtendedRecordJustBefore);
    }
    // The offset does not turn a bank or end record into a bad one.
    HexArray off(16);
    off.SetAddressOffset(0x8000);
    EXPECT_TRUE(off.ParseHexLine(":020000021000EC"));
    EXPECT_TRUE(off.ParseHexLine(":00000001FF"));
}

TEST(IntelHex, OffsetAndMaskPlaceRecords) {
    // With the gauge's 32 KB banks: offset 0x8000 and mask 0x7FFF put the
    // record at 0x8010 of bank 1 at position 0x8010 | 0x8000.
    HexArray a(0x20000);
    // The offset is added first, then the mask is applied: 0x0010 becomes 0x8010, then 0x0010 in
    // bank 0. The later record goes from 0x8020 to 0x0020, and the bank base of 0x8000 brings it
    // to 0x8020.
    a.SetAddressOffset(0x8000);
    ASSERT_TRUE(a.ParseHexLine(record(0, 0x0010, {0xAA})));  // first record: 0x8010, mask stays
    EXPECT_EQ(a.ReadByte(0x0010), 0xAA);
    ASSERT_TRUE(a.ParseHexLine(":020000021000EC"));          // bank 1 = 0x8000 with mask 0x7FFF
    ASSERT_TRUE(a.ParseHexLine(record(0, 0x0020, {0xBB})));
    EXPECT_EQ(a.ReadByte(0x8020), 0xBB);
}

TEST(IntelHex, LoadStopsAtTheEndRecord) {
    HexArray a(64);
    // Nothing behind the end record is looked at, so neither the 9 nor the garbage line has any
    // effect.
    ASSERT_TRUE(a.LoadHexLines({record(0, 0, {1, 2}), ":00000001FF", record(0, 8, {9}), "garbage"}, false, 0));
    EXPECT_EQ(a.ReadByte(1), 2);
    EXPECT_EQ(a.ReadByte(8), 0);
    // The flag is down again once the load has returned, so it cannot be asked afterwards whether
    // an end record came.
    EXPECT_FALSE(a.EndRecordSeen);
    EXPECT_TRUE(a.LoadError.empty());
}

TEST(IntelHex, BadTextLeavesTheImageAsItWasAndSaysWhere) {
    const std::string good1 = record(0, 0, {1, 2, 3, 4});
    const std::string good2 = record(0, 4, {5, 6, 7, 8});
    struct Case { Lines lines; int line; const char* why; };
    // Each text starts with a good record, so the failure comes after bytes were accepted. Line
    // numbers count from 1.
    const Case cases[] = {
        {{good1, "0400040005060708E2"}, 2, "no colon"},
        {{good1, ":04000400050607X8E2", ":00000001FF"}, 2, "bad hex digit 'X'"},
        {{good1, ":0400040005060708E3", ":00000001FF"}, 2, "bad checksum"},
        {{good1, ":040004000506", ":00000001FF"}, 2, "truncated line"},
        {{good1, ":4100040005060708", ":00000001FF"}, 2, "over 64"},
        {{good1, good2, ":0400080301020304EF"}, 3, "unknown record type"},
        {{good1, ":00000101FE", good2}, 2, "bad end record"},
    };
    for (const Case& c : cases) {
        HexArray a(32);
        // The load asks for a fill with 0xFF, which must not happen either when a line is bad.
        a.Fill(0x77);
        // A store sets a flag to 1. The 9 therefore shows whether the flags were touched, even
        // where the result would look like a normal store.
        a.Written[0] = 9;
        const auto before = bytesOf(a);
        EXPECT_FALSE(a.LoadHexLines(c.lines, true, 0xFF));
        EXPECT_EQ(a.LoadErrorLine, c.line) << a.LoadError;
        EXPECT_NE(a.LoadError.find("line " + std::to_string(c.line) + ":"), std::string::npos) << a.LoadError;
        EXPECT_NE(a.LoadError.find(c.why), std::string::npos) << a.LoadError;
        EXPECT_EQ(bytesOf(a), before) << a.LoadError;
        EXPECT_EQ(a.Written[0], 9);
        EXPECT_EQ(a.Written[1], 0);
        EXPECT_FALSE(a.HasData);
        // The good first record at address 0 would widen the mask. A refused load takes that back
        // too, unlike a single refused ParseHexLine.
        EXPECT_EQ(a.AddressMask, 0x7FFFu);
        EXPECT_EQ(a.DataBytesParsed, 0);
    }
}

// Data records of every length the loads take in one piece or digit by
// digit: each of their digits is read right, and a character that is no
// upper-case hex digit anywhere in the data or the checksum is refused,
// storing nothing.
TEST(IntelHex, EveryDigitOfADataRecordIsReadAndChecked) {
    std::mt19937 rng(515);
    // Mostly neighbours of the digit ranges: '/' and ':' enclose 0 to 9, '@' and 'G' enclose A to
    // F. 0xB0 and 0xC1 are '0' and 'A' with the top bit set, which a check that drops or misreads
    // that bit would let through.
    const char bad[] = {'a', 'f', 'G', 'g', '/', ':', '@', '`', ' ', char(0x80), char(0xB0), char(0xC1), char(0xFF)};
    // The lengths lie at and next to 16 and 32, and go up to 64, the most a record may hold.
    for (int count : {1, 3, 4, 15, 16, 17, 20, 31, 32, 33, 48, 63, 64}) {
        SCOPED_TRACE("count " + std::to_string(count));
        std::vector<int> data(static_cast<size_t>(count));
        for (int& d : data) d = int(rng() % 256);
        const std::string line = record(0, 0x10, data);
        HexArray a(128);
        ASSERT_TRUE(a.LoadHexText(line + "\n:00000001FF\n", false, 0)) << a.LoadError;
        for (int i = 0; i < count; ++i) ASSERT_EQ(a.ReadByte(0x10 + i), data[size_t(i)]) << "byte " << i;
        // Position 9 is the first data digit, after the colon and the eight digits of the head.
        // The loop runs on through both checksum digits.
        for (size_t at = 9; at < line.size(); ++at) {
            const char c = bad[rng() % std::size(bad)];
            std::string broken = line;
            broken[at] = c;
            HexArray b(128);
            EXPECT_FALSE(b.LoadHexText(broken + "\n:00000001FF\n", false, 0))
                << "character " << at << " as " << int(uint8_t(c));
            // (A blank at the line's end is cut off: the line is then short.)
            const bool cut = c == ' ' && at + 1 == line.size();
            EXPECT_NE(b.LoadError.find(cut ? "truncated line" : "bad hex digit"), std::string::npos) << b.LoadError;
            EXPECT_EQ(b.ReadByte(0x10), 0);
        }
    }
}

TEST(IntelHex, SkippingBadLinesLoadsTheRest) {
    HexArray a(32);
    a.SkipBadLines = true;
    // The bad end record is skipped and does not end the load, so the 2 behind it still arrives.
    // The plain "OK" counts as a skipped line as well.
    ASSERT_TRUE(a.LoadHexLines({record(0, 0, {1}), ":00000101FE", "OK", record(0, 1, {2}), ":00000001FF"}, false, 0));
    EXPECT_EQ(a.SkippedLines, 2);
    EXPECT_EQ(a.HexText(0, 2), "01 02");
    ASSERT_EQ(a.SkippedBadLines.size(), 2u);
    EXPECT_EQ(a.SkippedBadLines[0].Line, 2);
    EXPECT_NE(a.SkippedBadLines[0].Why.find("bad end record"), std::string::npos) << a.SkippedBadLines[0].Why;
    EXPECT_EQ(a.SkippedBadLines[1].Line, 3);
    // A text cleaned to its records (a dump's split) counts the lines that
    // hold one: its blank lines, its other text and the empty line of a
    // doubled CR are no lines.
    HexArray b(32);
    b.SkipBadLines = true;
    const std::string text = "\r\nOK\r\r\n" + record(0, 0, {1}) + "\r\r\n\r\nUH0-1\r\n> :00000101FE\r\n" +
                             record(0, 1, {2}) + "\r\n:0100020003FB\r\n:00000001FF\r\n";
    // Counted by records, the lines are: 1 the byte 1, 2 the bad end record behind its prompt, 3
    // the byte 2, 4 the record with checksum FB where FA would be right, 5 the end. So the skipped
    // ones are 2 and 4.
    ASSERT_TRUE(b.LoadHexText(text, false, 0, HexArray::LineCount::OfRecords));
    EXPECT_EQ(b.HexText(0, 2), "01 02");
    ASSERT_EQ(b.SkippedLines, 2);
    ASSERT_EQ(b.SkippedBadLines.size(), 2u);
    EXPECT_EQ(b.SkippedBadLines[0].Line, 2);
    EXPECT_EQ(b.SkippedBadLines[1].Line, 4);
    EXPECT_EQ(b.SkippedBadLines[1].Why, "bad checksum");
}

// The first data record decides the mask by its address even when its
// bytes arrive damaged: a download whose first line is skipped still lays
// its second 32 KB where it belongs instead of over the first.
TEST(IntelHex, ADamagedFirstRecordStillDecidesTheMask) {
    struct Case { const char* line; bool headRead; };
    // The first three lines hold a complete head and fail later. ":0400" ends before the type, and
    // a count of 0x41 is 65, over the limit, so neither gets to decide the mask.
    for (const Case& c : {Case{":0400000001020304F3", true}, Case{":0400000001020304", true},
                          Case{":04000000010203", true}, Case{":0400", false}, Case{":410000000000", false}}) {
        HexArray a(64);
        EXPECT_FALSE(a.ParseHexLine(c.line)) << c.line;
        EXPECT_EQ(bytesOf(a), std::vector<uint8_t>(64, 0)) << c.line;
        EXPECT_EQ(a.DataBytesParsed, 0) << c.line;
        EXPECT_EQ(a.HasData, c.headRead) << c.line;
        EXPECT_EQ(a.AddressMask, c.headRead ? 0xFFFFu : 0x7FFFu) << c.line;
    }
    std::string damaged = record(0, 0, {1, 2, 3, 4});
    // Puts another digit in the last place of the checksum, so the record is well formed but its
    // sum no longer fits.
    damaged[damaged.size() - 1] = damaged.back() == '0' ? '1' : '0';
    const Lines lines = {damaged, record(0, 0x8000, {0xAA}), ":00000001FF"};
    HexArray skip(0x10000);
    skip.SkipBadLines = true;
    ASSERT_TRUE(skip.LoadHexLines(lines, false, 0));
    EXPECT_EQ(skip.SkippedLines, 1);
    // With the mask left at 0x7FFF the address 0x8000 would fold to 0, and 0xAA would land on the
    // first byte. The two reads below tell these outcomes apart.
    EXPECT_EQ(skip.AddressMask, 0xFFFFu);
    EXPECT_EQ(skip.ReadByte(0x8000), 0xAA);
    EXPECT_EQ(skip.ReadByte(0), 0);
    HexArray text(0x10000);
    text.SkipBadLines = true;
    // The same lines as one text, which has to treat the damaged head as the line list does.
    ASSERT_TRUE(text.LoadHexText(lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n", false, 0));
    EXPECT_EQ(text.ReadByte(0x8000), 0xAA);
    EXPECT_EQ(text.ReadByte(0), 0);
    // The download's own road: the received file, damaged lines skipped.
    QTemporaryDir dir;
    const std::string fr = dir.filePath("QUELDII.FR").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(fr, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n"));
    HexArray file(0x10000);
    file.SkipBadLines = true;
    ASSERT_TRUE(file.LoadHexFile(fr, true, 0));
    EXPECT_EQ(file.ReadByte(0x8000), 0xAA);
    EXPECT_EQ(file.ReadByte(0), 0);
    // Without skipping, the bad line fails the load and the image is as it was.
    HexArray strict(0x10000);
    EXPECT_FALSE(strict.LoadHexLines(lines, false, 0));
    EXPECT_FALSE(strict.HasData);
    // A failed load gives the mask back as well, although the damaged head had decided it.
    EXPECT_EQ(strict.AddressMask, 0x7FFFu);
}

TEST(IntelHex, WindowLimitsStoresButEveryRecordCounts) {
    HexArray a(64);
    a.SetWindowEnd(15);
    a.SetWindowStart(4);
    // The first record covers 0..5, and the window 4..15 lets only the 5 and the 6 through. The
    // second record lies wholly outside.
    ASSERT_TRUE(a.LoadHexLines({record(0, 0, {1, 2, 3, 4, 5, 6}), record(0, 0x20, {7, 8}), ":00000001FF"}, false, 0));
    EXPECT_EQ(a.HexText(2, 4), "00 00 05 06");
    EXPECT_EQ(a.ReadByte(0x20), 0);
    // Six and two bytes were parsed; the count does not depend on what was stored, while the two
    // marks below do.
    EXPECT_EQ(a.DataBytesParsed, 8);
    EXPECT_EQ(a.LowestWritten, 4);
    EXPECT_EQ(a.HighestWritten, 5);
}

TEST(IntelHex, BankAboveTheWindowIsDiscardedNotFoldedOntoBankZero) {
    HexArray a(0x20000);
    a.SetAddressMask(0xFFFF);
    // The bank record selects bank 3, based at 0x30000, and the image ends at 0x1FFFF. The 0x99 is
    // dropped but still counted as parsed.
    ASSERT_TRUE(a.LoadHexLines({record(0, 0x10, {0x11}), ":020000023000CC", record(0, 0x10, {0x99}), ":00000001FF"},
                               false, 0));
    EXPECT_EQ(a.ReadByte(0x10), 0x11);
    EXPECT_EQ(a.DataBytesParsed, 2);
}

TEST(IntelHex, ContiguityAndTheRequestOfMissingRanges) {
    struct Case { Lines lines; bool contiguous; bool allowed; bool link; int requests; };
    // r0 fills 0..3, so r4 continues it exactly, while r8 leaves 4..7 open.
    const std::string r0 = record(0, 0, {1, 2, 3, 4}), r4 = record(0, 4, {5}), r8 = record(0, 8, {6});
    const std::string high = record(0, 2, {7});
    const Case cases[] = {
        {{r0, r4}, true, true, true, 0},
        {{r0, r8}, false, true, true, 1},
        {{r0, r8}, false, false, true, 0},
        {{r0, r8}, false, true, false, 0},
        {{high}, false, true, true, 1},  // a load whose first byte lies above position 1
    };
    for (const Case& c : cases) {
        TestHost h;
        h.scadaAllowed = c.allowed;
        h.scadaLink = c.link;
        HexArray a(16);
        a.Host = &h;
        // These lists have no end record. A load from lines accepts that; a load from a file does
        // not.
        ASSERT_TRUE(a.LoadHexLines(c.lines, false, 0));
        EXPECT_EQ(a.Contiguous, c.contiguous);
        // The request goes out only when there is a gap, SCADA is allowed and the link is a SCADA
        // link; each of the refusing rows takes away one of these.
        EXPECT_EQ(h.requests, c.requests);
    }
}

TEST(IntelHex, ScadaLinkMovesAFallingAddressToTheNext32K) {
    TestHost h;
    h.scadaAllowed = true;
    h.scadaLink = true;
    HexArray a(0x20000);
    a.Host = &h;
    // The second record starts at 0, below the first one's 0x10. On a SCADA link that counts as
    // the start of the next 32 KB, so its byte goes to 0x8000.
    ASSERT_TRUE(a.LoadHexLines({record(0, 0x10, {1, 2}), record(0, 0x00, {3}), ":00000001FF"}, false, 0));
    EXPECT_EQ(a.ReadByte(0x10), 1);
    EXPECT_EQ(a.ReadByte(0x8000), 3);
    // After a bank record the falling address is taken as it is.
    HexArray b(0x20000);
    b.Host = &h;
    // The bank record names bank 0, the one already in use, yet it is enough to keep the address
    // from being moved.
    ASSERT_TRUE(b.LoadHexLines({record(0, 0x10, {1, 2}), ":020000020000FC", record(0, 0x00, {3})}, false, 0));
    EXPECT_EQ(b.ReadByte(0), 3);
}

TEST(IntelHex, FillFirstAndHasData) {
    HexArray a(8);
    // The fill comes before the stores, so the loaded zero at 2 stands among the 0xFF. HasData
    // goes up although the one byte loaded is zero: it tells of a data record, not of a nonzero
    // byte.
    ASSERT_TRUE(a.LoadHexLines({record(0, 2, {0})}, true, 0xFF));
    EXPECT_EQ(a.HexText(0, 4), "FF FF 00 FF");
    EXPECT_TRUE(a.HasData);
}

TEST(IntelHex, SegmentAndDataRecords) {
    EXPECT_EQ(HexArray::SegmentRecord(0), ":020000020000FC");
    EXPECT_EQ(HexArray::SegmentRecord(1), ":020000021000EC");
    // Bank 0x12 is written with its low digit first, as 21 00, the order ParseHexLine reads.
    EXPECT_EQ(HexArray::SegmentRecord(0x12), ":020000022100DB");
    HexArray a(0x10010);
    a.Buffer[0x8005] = 0xAB;
    // DataRecord starts at the cursor and moves it past the bytes written, so the cursor is set
    // again before each call.
    a.SetCursor(0x8005);
    a.SetAddressOffset(0x8000);
    EXPECT_EQ(a.DataRecord(1, true), record(0, 0x8005, {0xAB}));
    a.SetCursor(0x8005);
    EXPECT_EQ(a.DataRecord(1, false), record(0, 0x8005, {0xAB}));
    EXPECT_EQ(a.Cursor, 0x8006);
    // The size is 0x10010, so 32 requested bytes shrink to the last two. The address field holds
    // the low 16 bits, 000E; the bank has to come from a bank record.
    a.SetCursor(0x1000E);  // never past the image: two bytes left
    EXPECT_EQ(a.DataRecord(32, false), record(0, 0x000E, {0, 0}));
}

TEST(IntelHex, SaveOfTwoBanksWritesBankRecordsAndLoadsBack) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("two.hex").toStdString();
    HexArray a(0x20000);
    // Adding i >> 8 makes neighbouring 256-byte blocks differ; i * 7 alone would repeat with each
    // of them.
    for (int i = 0; i < a.Size; ++i) a.Buffer[size_t(i)] = uint8_t(i * 7 + (i >> 8));
    ASSERT_TRUE(a.SaveHexFile(file, false));
    std::vector<std::string> lines;
    {
        std::string all = testsupport::ReadFileBytes(file);
        size_t i = 0;
        while (i < all.size()) {
            size_t j = all.find("\r\n", i);
            lines.push_back(all.substr(i, j - i));
            i = j + 2;
        }
    }
    // Two bank records, 4096 data records of 32 bytes and the end record make 4099 lines.
    ASSERT_EQ(lines.size(), 2u + 0x20000 / 32 + 1);
    EXPECT_EQ(lines.front(), ":020000020000FC");
    EXPECT_EQ(lines[1 + 0x10000 / 32], ":020000021000EC");
    EXPECT_EQ(lines[2 + 0x10000 / 32].substr(0, 9), ":20000000");
    EXPECT_EQ(lines.back(), ":00000001FF");

    TestHost h;
    h.folder = dir.path().toStdString();
    HexArray b(0x20000);
    b.Host = &h;
    // The mask is not set here: the first record lies at address 0 and widens it to the 64 KB the
    // saved banks need.
    ASSERT_TRUE(b.LoadHexFile(file, true, 0));
    EXPECT_EQ(bytesOf(b), bytesOf(a));
}

TEST(IntelHex, SaveNeverRunsPastTheWindowAndSplitsAtBanks) {
    HexArray a(0x30000);
    for (int i = 0; i < a.Size; ++i) a.Buffer[size_t(i)] = uint8_t(i);
    a.SetRecordLength(32);
    // The window holds 33 bytes across the boundary at 0x10000: 16 in front of it and 17 from it
    // on. One record of 32 would cross the bank, so the save cuts it at the boundary and writes
    // records of 0x10 and 0x11 bytes.
    a.SetWindowEnd(0x10010);
    a.SetWindowStart(0xFFF0);
    Lines lines = a.HexLines(false);
    EXPECT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], ":020000020000FC");
    EXPECT_EQ(lines[1].substr(0, 9), ":10FFF000");
    EXPECT_EQ(lines[2], ":020000021000EC");
    EXPECT_EQ(lines[3].substr(0, 9), ":11000000");
    EXPECT_EQ(lines[4], ":00000001FF");
    // A window inside a higher bank says so before its first record.
    a.ResetWindow();
    a.SetWindowEnd(0x20003);
    a.SetWindowStart(0x20000);
    lines = a.HexLines(false);
    // Bank 2, written even though no byte of banks 0 and 1 is in the window.
    EXPECT_EQ(lines[0], ":020000022000DC");
    EXPECT_EQ(lines[1], record(0, 0, {0, 1, 2, 3}));
}

TEST(IntelHex, SkipModesLeaveOutBlankRecordsAndResetAfterTheSave) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("skip.hex").toStdString();
    HexArray a(128);
    a.FillRange(0, 31, 0x00);
    a.FillRange(32, 63, 0xFF);
    a.FillRange(64, 95, 0x12);
    a.FillRange(96, 127, 0x00);
    struct Case { int mode; int length; size_t records; };
    // The image is four blocks of 32 bytes: 00, FF, 12 and 00. Mode 1 leaves out the two zero
    // blocks and mode 2 the FF block. With records of 16 bytes mode 1 leaves out nothing, and all
    // eight are written.
    for (const Case& c : {Case{0, 32, 4}, Case{1, 32, 2}, Case{2, 32, 3}, Case{1, 16, 8}}) {
        a.SetRecordLength(c.length);
        ASSERT_TRUE(a.SaveHexFileMode(file, false, c.mode));
        // The mode holds for one save and falls back to 0, so a later plain save writes all its
        // records again.
        EXPECT_EQ(a.SkipMode, 0);
        TestHost h;
        h.folder = dir.path().toStdString();
        HexArray b(128);
        b.Host = &h;
        // In mode 1 the first data record written starts at 0x20, not at 0, so the load would not
        // widen the mask by itself.
        b.SetAddressMask(0xFFFF);
        ASSERT_TRUE(b.LoadHexFile(file, false, 0));
        // The number of parsed bytes gives the number of records in the file, as all records of
        // one save have the same length here.
        EXPECT_EQ(b.DataBytesParsed, int32_t(c.records * size_t(c.length))) << c.mode << "/" << c.length;
    }
}

TEST(IntelHex, FailedSaveKeepsTheOldFile) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("keep.hex").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "old\r\n"));
    HexArray a(0x30000);  // several pieces of output
    for (size_t i = 0; i < a.Buffer.size(); ++i) a.Buffer[i] = uint8_t(i * 7);
    // A disk that fills up half way, and one that cannot flush.
    for (const auto& [room, failSync] : {std::pair{long(100000), false}, std::pair{long(1) << 30, true}}) {
        // Lives for one round of the loop, so the last save of the test writes normally again.
        testsupport::FailingOutput failing(room, failSync);
        EXPECT_FALSE(a.SaveHexFile(file, false)) << room << " " << failSync;
        EXPECT_EQ(testsupport::ReadFileBytes(file), "old\r\n");
    }
    // Nothing of the attempts is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                            std::filesystem::directory_iterator()),
              1);
    // A missing folder is not created; the save just reports false.
    EXPECT_FALSE(a.SaveHexFile(dir.filePath("missing/x.hex").toStdString(), false));
    // A save that works replaces the old file.
    ASSERT_TRUE(a.SaveHexFile(file, false));
    // The end record with its CR LF is 13 characters long and must be the last thing in the file.
    EXPECT_EQ(testsupport::ReadFileBytes(file).rfind(":00000001FF\r\n"), testsupport::ReadFileBytes(file).size() - 13);
}

TEST(IntelHex, RoundTripOfRandomImagesAcrossBankBoundaries) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("rt.hex").toStdString();
    std::mt19937 rng(12345);
    for (int round = 0; round < 24; ++round) {
        // One to four full banks and up to 255 bytes more, so the last bank is often a short one.
        const int32_t size = 0x10000 * (1 + int32_t(rng() % 4)) + int32_t(rng() % 0x100);
        HexArray a(size);
        for (auto& b : a.Buffer) b = uint8_t(rng());
        int32_t s = int32_t(rng() % uint32_t(size)), e = int32_t(rng() % uint32_t(size));
        if (s > e) std::swap(s, e);
        if (round % 3 == 0) {  // straddle a bank boundary closely
            // The boundary may be any bank start up to the size. The start is at most one below
            // it, and the end is cut to the last byte, so the start never exceeds the end.
            int32_t bank = 0x10000 * int32_t(1 + rng() % uint32_t(size / 0x10000));
            s = std::max(0, bank - 1 - int32_t(rng() % 40));
            e = std::min(size - 1, bank + int32_t(rng() % 40));
        }
        a.SetWindowEnd(e);
        a.SetWindowStart(s);
        a.SetRecordLength(1 + int32_t(rng() % 32));
        ASSERT_TRUE(a.SaveHexFile(file, false));

        TestHost h;
        h.folder = dir.path().toStdString();
        HexArray b(size);
        b.Host = &h;
        // The window can begin anywhere, so the first record is seldom at address 0. With the
        // initial 32 KB mask the upper half of each bank would fold onto the lower one.
        b.SetAddressMask(0xFFFF);
        ASSERT_TRUE(b.LoadHexFile(file, false, 0)) << b.LoadError;
        for (int32_t i = 0; i < size; ++i) {
            // The second image was new and the load did not fill it, so outside the saved window
            // it has to be zero.
            const int want = (i >= s && i <= e) ? a.Buffer[size_t(i)] : 0;
            ASSERT_EQ(b.ReadByte(i), want) << "round " << round << " pos " << i << " window " << s << ".." << e;
        }
        // Each byte of the window was written, zeros too, so the marks match its two ends exactly.
        EXPECT_EQ(b.LowestWritten, s);
        EXPECT_EQ(b.HighestWritten, e);
    }
}

TEST(IntelHex, CapturedTextIsCleanedIntoATemporaryCopy) {
    QTemporaryDir dir;
    TestHost h;
    h.folder = dir.path().toStdString();
    const std::string capture = dir.filePath("capture.txt").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(
        capture, "UH00:0000-00:0003\r\nnoise before:0400000001020304F2\r\nOK\r\n:00000001FF\r\n"));

    // Text in front of the colon is cut off. A line starting with UH is dropped despite its colon,
    // and so are a line without one and an end record behind other text.
    EXPECT_EQ(HexArray::FilterCapturedLine("abc:0011"), ":0011");
    EXPECT_EQ(HexArray::FilterCapturedLine("UH00:0000"), "");
    EXPECT_EQ(HexArray::FilterCapturedLine("OK"), "");
    EXPECT_EQ(HexArray::FilterCapturedLine("x:00000001FF"), "");

    HexArray a(16);
    a.Host = &h;
    const std::string cleaned = dir.filePath("cleaned.hex").toStdString();
    ASSERT_TRUE(a.CleanCapturedHex(capture, cleaned));
    // The cleaned copy holds the records alone, each ended by CR LF, and closes with one end
    // record.
    EXPECT_EQ(testsupport::ReadFileBytes(cleaned), ":0400000001020304F2\r\n:00000001FF\r\n");

    ASSERT_TRUE(a.LoadHexFile(capture, false, 0)) << a.LoadError;
    EXPECT_EQ(a.HexText(0, 4), "01 02 03 04");
    // The image remembers the captured file as its source, not the copy it really read.
    EXPECT_EQ(a.SourceFile, capture);
    const std::string firstCopy = a.TempFileName;
    EXPECT_EQ(std::filesystem::path(firstCopy).parent_path(), std::filesystem::path(h.folder));
    EXPECT_EQ(std::filesystem::path(firstCopy).filename().string().substr(0, 3), "VKT");
    EXPECT_EQ(std::filesystem::path(firstCopy).extension(), ".TMP");

    // Loading the copy itself reads it directly; a new source replaces the
    // old copy.
    ASSERT_TRUE(a.LoadHexFile(firstCopy, false, 0));
    EXPECT_EQ(a.TempFileName, firstCopy);
    const std::string other = dir.filePath("other.txt").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(other, ":0100000055AA\n:00000001FF\n"));
    // This text is plain Intel HEX and needs no cleaning, yet loading it still removes the copy
    // that belonged to the earlier source.
    ASSERT_TRUE(a.LoadHexFile(other, false, 0));
    EXPECT_NE(a.TempFileName, firstCopy);
    EXPECT_FALSE(std::filesystem::exists(firstCopy));
    EXPECT_EQ(a.ReadByte(0), 0x55);
    EXPECT_TRUE(h.messages.empty());
}

TEST(IntelHex, FilesThatCannotBeLoadedChangeNothing) {
    QTemporaryDir dir;
    TestHost h;
    h.folder = dir.path().toStdString();
    struct Case { const char* name; const char* text; const char* why; };
    const Case cases[] = {
        {"truncated.hex", ":0400000001020304F2\r\n:0400040005060708DE\r\n", "truncated file"},
        {"cut.hex", ":0400000001020304F2\r\n:04000400050607", "truncated line"},
        {"checksum.hex", ":0400000001020304F3\r\n:00000001FF\r\n", "bad checksum"},
        {"type.hex", ":0400000501020304F0\r\n:00000001FF\r\n", "unknown record type 05"},
        // No line of it is a record: a binary code image, a text of another kind.
        {"binary.osh", "\x02\x10\x01\xff\x7f\n\x01\x02", "not an Intel HEX file"},
        {"words.osh", "QUELD code image\r\nrevision 11\r\n", "not an Intel HEX file"},
    };
    // The first file has two good records and fails only because no end record follows. In the
    // third bad one the checksum does not fit the type 05 line either, but the message names the
    // type, which is looked at first.
    for (const Case& c : cases) {
        const std::string f = dir.filePath(c.name).toStdString();
        ASSERT_TRUE(testsupport::WriteFileBytes(f, c.text));
        HexArray a(16);
        a.Host = &h;
        // The load asks for a fill with zero, so a 0x33 that survives shows that the fill was not
        // started.
        a.Fill(0x33);
        EXPECT_FALSE(a.LoadHexFile(f, true, 0));
        EXPECT_NE(a.LoadError.find(c.why), std::string::npos) << a.LoadError;
        EXPECT_EQ(a.ReadByte(0), 0x33) << c.name;
        EXPECT_FALSE(a.HasData);
    }
    HexArray a(16);
    a.Host = &h;
    EXPECT_FALSE(a.LoadHexFile(dir.filePath("absent.hex").toStdString(), false, 0));
    EXPECT_NE(a.LoadError.find("does not exist"), std::string::npos);

    // No folder for the temporary copy: a captured text, which needs its
    // cleaned copy, gives the message and loads nothing.
    h.folder = dir.filePath("no/such/folder").toStdString();
    const std::string f = dir.filePath("capture.txt").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(f, "UH00:0000-00:0000\r\n:0100000055AA\n:00000001FF\n"));
    // The captured text has a UH line, so it cannot be read directly. The failure goes to the host
    // as a message, and the image stays at zero.
    EXPECT_FALSE(a.LoadHexFile(f, false, 0));
    EXPECT_EQ(h.messages, std::vector<std::string>{"Could not create temp file!!!"});
    EXPECT_EQ(a.ReadByte(0), 0);

    // A plain Intel HEX file is read as it is: no copy, no message.
    h.messages.clear();
    const std::string plain = dir.filePath("good.hex").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(plain, ":0100000055AA\n:00000001FF\n"));
    EXPECT_TRUE(a.LoadHexFile(plain, false, 0)) << a.LoadError;
    EXPECT_TRUE(h.messages.empty());
    EXPECT_TRUE(a.TempFileName.empty());
    EXPECT_EQ(a.ReadByte(0), 0x55);
}

TEST(IntelHex, CompactDataMovesTheLoadedBytesToTheStart) {
    HexArray a(64);
    ASSERT_TRUE(a.LoadHexLines({record(0, 0x10, {0, 5, 6, 7})}, false, 0));
    // The record begins with a stored zero at 0x10, so the first nonzero byte is at 0x11 and moves
    // to 0. The new size is still the four bytes loaded, and the last of them reads 00.
    a.CompactData();
    EXPECT_EQ(a.Size, 4);
    EXPECT_EQ(a.HexText(0, 4), "05 06 07 00");
    EXPECT_EQ(a.Cursor, 0);
    EXPECT_LE(a.WindowEnd, a.Size - 1);
}

struct CompactCase {
    const char* what;
    int32_t size;
    Lines lines;
};

// Loads whose compaction with a fill the tests below compare with a
// filled load compacted.
// Two loads that end as one image: its size, cursor, window, data flag
// and every byte.
void ExpectSameImage(const XModemArray& a, const XModemArray& b) {
    EXPECT_EQ(a.Size, b.Size);
    EXPECT_EQ(a.Cursor, b.Cursor);
    EXPECT_EQ(a.WindowStart, b.WindowStart);
    EXPECT_EQ(a.WindowEnd, b.WindowEnd);
    EXPECT_EQ(a.HasData, b.HasData);
    // Compares the whole buffers, so bytes left over beyond the new size count as well.
    EXPECT_TRUE(a.Buffer == b.Buffer);
}

std::vector<CompactCase> CompactCases() {
    std::vector<int> run60(60), zeros32(32, 0);
    // The values start at 1 and none of the 60 is zero; the first zero would come at i = 83, where
    // 83 * 37 + 1 is 3072, or 12 * 256. Zeros in the images below therefore come from the zero
    // records or from gaps.
    for (int i = 0; i < 60; ++i) run60[size_t(i)] = (i * 37 + 1) & 0xFF;
    return {
        {"contiguous from 0", 64, {record(0, 0, {0xFF, 1, 2, 3}), record(0, 4, {4, 5, 6, 7})}},
        {"nothing stored in front", 64, {record(0, 0x10, {0xFF, 1, 2})}},
        {"stored zeros in front", 64, {record(0, 0, {0, 0, 0, 5, 6})}},
        {"stored zeros, then a gap", 64, {record(0, 0, {0, 0}), record(0, 8, {7, 0, 9})}},
        {"gaps between the records", 256, {record(0, 0, {1, 2}), record(0, 9, {3}), record(0, 40, {4, 5, 6})}},
        {"zeros stored over the whole image", 32, {record(0, 0, zeros32)}},
        {"no data records", 64, {}},
        {"a record stored twice", 64, {record(0, 4, {1, 2, 3}), record(0, 4, {4, 5, 6})}},
        {"fewer bytes parsed than the span", 256, {record(0, 0, {1, 2, 3}), record(0, 200, {4, 5})}},
        {"long runs with gaps", 512, {record(0, 0, run60), record(0, 60, run60), record(0, 121, run60), record(0, 240, run60)}},
        {"zeros in front of long runs with gaps", 512,
         {record(0, 0, zeros32), record(0, 32, run60), record(0, 100, run60), record(0, 300, zeros32)}},
        {"stored bytes up to the end", 40, {record(0, 0, {0}), record(0, 8, zeros32)}},
        {"records out of order, overlapping", 128,
         {record(0, 50, run60), record(0, 20, {0, 0, 3}), record(0, 30, zeros32), record(0, 0, {0})}},
    };
}

// The raw-image open loads without a fill and writes the fill only into
// the bytes it keeps: the image, its first data and its state end up as a
// filled load, FindFirstData and CompactData leave them.
TEST(IntelHex, ACompactedFilledLoadIsTheFilledLoadCompacted) {
    for (const CompactCase& c : CompactCases()) {
        // A fill of 0x00 cannot be told from stored zeros, while 0xFF and 0x5A turn each gap into
        // nonzero bytes. The shortcut has to agree with the long way in both situations.
        for (int fill : {0xFF, 0x00, 0x5A}) {
            SCOPED_TRACE(std::string(c.what) + ", fill " + std::to_string(fill));
            Lines lines = c.lines;
            lines.push_back(":00000001FF");
            XModemArray filled(c.size), plain(c.size);
            ASSERT_TRUE(filled.LoadHexLines(lines, true, uint8_t(fill)));
            // Asked before the compaction, which moves the data and with it the answer.
            // CompactFilledLoad returns this same earlier position.
            const int32_t first = filled.FindFirstData();
            filled.CompactData();
            // Loaded without a fill. The fill byte is handed over only with the compaction, which
            // has to know which bytes the load did not store.
            ASSERT_TRUE(plain.LoadHexLines(lines, false, 0));
            EXPECT_EQ(plain.CompactFilledLoad(uint8_t(fill)), first);
            ExpectSameImage(plain, filled);
        }
    }
}

// A file load that keeps the ranges it stored instead of a flag for every
// byte compacts to what the filled load compacted holds, and its flags
// take no memory.
TEST(IntelHex, ALoadByRangesCompactsAsTheFilledLoad) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string name = dir.filePath("image.hex").toStdString();
    for (const CompactCase& c : CompactCases()) {
        std::string text;
        for (const std::string& line : c.lines)
            text += line + "\r\n";
        // A file load refuses a text without an end record, even the case that has no data records
        // at all.
        text += ":00000001FF\r\n";
        ASSERT_TRUE(testsupport::WriteFileBytes(name, text));
        for (int fill : {0xFF, 0x00, 0x5A}) {
            SCOPED_TRACE(std::string(c.what) + ", fill " + std::to_string(fill));
            XModemArray filled(c.size), ranged(c.size);
            ASSERT_TRUE(filled.LoadHexFile(name, true, uint8_t(fill))) << filled.LoadError;
            const int32_t first = filled.FindFirstData();
            filled.CompactData();
            // Has to be set before the load, since the load decides by it whether to mark single
            // bytes.
            ranged.MarkWritten = false;
            ASSERT_TRUE(ranged.LoadHexFile(name, false, 0)) << ranged.LoadError;
            EXPECT_EQ(ranged.Written.ZeroFrom(), 0u);
            // With no flags marked, the compaction must tell stored bytes from gaps by the ranges
            // the load kept, also where records overlap or come out of order.
            EXPECT_EQ(ranged.CompactFilledLoad(uint8_t(fill)), first);
            ExpectSameImage(ranged, filled);
        }
    }
}

}  // namespace
