// Text areas, data limits, firmware version and board revision by memory kind.
#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/MemoryKinds.h"
#include "recording/XModemArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the characters without a terminating zero and without checking the range, so the caller
// must leave room for the text in the buffer.
void putText(XModemArray& x, int32_t at, const char* text) {
    std::memcpy(&x.Buffer[size_t(at)], text, std::strlen(text));
}

TEST(MemoryKinds, DownwardAreaOfTheOlderBoards) {
    XModemArray x(0x20000);
    // The 0xFF within the top 16 bytes sets the bound: the area starts one position below it.
    x.Buffer[0x1FFF8] = 0xFF;
    // Entries of 12 and 9 bytes below the top bound 0x1FFF7.
    int32_t next = MemoryImageBuilder::PutDownwardText(x, 0x1FFF7, '3', "WELL ONE ");
    // An entry takes three bytes more than its text: 9 + 3 = 12 here, then 6 + 3 = 9, which makes
    // 21 together. The returned position is where the next entry goes.
    ASSERT_EQ(next, 0x1FFF7 - 12);
    next = MemoryImageBuilder::PutDownwardText(x, next, '5', "ACME1 ");
    ASSERT_EQ(next, 0x1FFF7 - 21);
    for (int kind : {4, 5}) {
        EXPECT_EQ(x.TextAreaStart(kind), 0x1FFF7);
        // The limit is one above the next free position, so it names the lowest byte the entries
        // occupy.
        EXPECT_EQ(x.FindDataLimit(kind), 0x1FFF7 - 21 + 1);
        EXPECT_EQ(x.TextEntry('3', kind), "WELL ONE");
        EXPECT_EQ(x.TextEntry('5', kind), "ACME1");
        EXPECT_EQ(x.TextEntry('9', kind), "");
        EXPECT_EQ(x.TextTokens(kind), "");
    }
    // No 0xFF in the top 16 bytes: the bound is 0x1FFEF.
    XModemArray y(0x20000);
    EXPECT_EQ(y.TextAreaStart(5), 0x1FFEF);
    EXPECT_EQ(y.FindDataLimit(5), 0x1FFF0);
}

TEST(MemoryKinds, UpwardAreaOfTheStatusImage) {
    XModemArray x(768);
    // The length byte counts itself and the token: 5 covers the length, '3' and "ABC". The walk
    // goes from 512 to 517, and the limit is the entry's last byte, 516.
    const uint8_t entry[] = {0x05, 0x33, 0x41, 0x42, 0x43};
    std::memcpy(&x.Buffer[512], entry, sizeof entry);
    EXPECT_EQ(x.TextAreaStart(StatusImageKind), 512);
    EXPECT_EQ(x.FindDataLimit(StatusImageKind), 516);
    EXPECT_EQ(x.TextTokens(StatusImageKind), "3");
    EXPECT_EQ(x.TextEntry('3', StatusImageKind), "ABC");
}

TEST(MemoryKinds, LaterEntryWithTheSameTokenWins) {
    XModemArray x(0x8000);
    int32_t p = 25600;
    p = MemoryImageBuilder::PutUpwardText(x, p, '3', "FIRST WELL NAME");
    p = MemoryImageBuilder::PutUpwardText(x, p, 'C', "COMPANY\t \r");
    p = MemoryImageBuilder::PutUpwardText(x, p, '3', "LATER");
    ASSERT_GT(p, 0);
    for (int kind : {6, 9, 10, 11, 12}) {
        // Lookup takes the last match, while the token list keeps duplicates in stored order.
        // Trailing blanks, tabs and carriage returns are dropped from the text.
        EXPECT_EQ(x.TextEntry('3', kind), "LATER") << kind;
        EXPECT_EQ(x.TextEntry('C', kind), "COMPANY") << kind;
        EXPECT_EQ(x.TextTokens(kind), "3C3") << kind;
    }
    // A long text is cut to 39 characters.
    XModemArray y(0x8000);
    MemoryImageBuilder::PutUpwardText(y, 25600, '3', std::string(60, 'W'));
    EXPECT_EQ(y.TextEntry('3', 6), std::string(39, 'W'));
}

TEST(MemoryKinds, KindsWithoutAreaLeaveTheLimitsAlone) {
    XModemArray x(0x8000);
    // Marker values show that these kinds return the stored limit and bound unchanged, rather than
    // a default.
    x.ScanLimit = 1234;
    x.TextAreaBound = 99;
    for (int kind : {0, 1, 3, 7, 8, 14, -1}) {
        EXPECT_EQ(x.TextAreaStart(kind), 99) << kind;
        EXPECT_EQ(x.FindDataLimit(kind), 1234) << kind;
        EXPECT_EQ(x.TextEntry('3', kind), "") << kind;
        EXPECT_EQ(x.TextTokens(kind), "") << kind;
    }
}

TEST(MemoryKinds, DamagedAreasEndTheWalksInsideTheImage) {
    // Upward entries that run off the end of a small image.
    XModemArray x(25602);
    x.Buffer[25600] = 0x01;
    x.Buffer[25601] = 0xFF;
    // The length 1 at 25600 leads to 25601, whose length 255 leads to 25856, so the limit is 25855
    // although the image ends at 25601. The limit follows the length bytes and isn't cut to the
    // image size.
    EXPECT_EQ(x.FindDataLimit(6), 25601 + 255 - 1);
    // The first entry's token is the byte at 25601; the second's would be at 25602, outside the
    // image, and adds nothing.
    EXPECT_EQ(x.TextTokens(6), std::string(1, char(0xFF)));
    EXPECT_EQ(x.TextEntry('3', 6), "");
    // An image too small to hold the area at all.
    XModemArray tiny(16);
    EXPECT_EQ(tiny.FindDataLimit(6), 25599);
    EXPECT_EQ(tiny.FindDataLimit(5), 0x1FFF0);
    EXPECT_EQ(tiny.TextEntry('3', 5), "");
    EXPECT_EQ(tiny.TextEntry('3', 13), "");
    // A downward chain of minimal entries down to position 0.
    XModemArray chain(0x20000);
    // Each length of 2 steps down two positions, from 0x1FFEF to 1 and then to -1. One above that
    // gives the limit 0.
    for (int32_t c = 0x1FFEF; c >= 1; c -= 2) {
        chain.Buffer[size_t(c)] = 2;
        chain.Buffer[size_t(c - 1)] = 10;
    }
    EXPECT_EQ(chain.FindDataLimit(5), 0);
    EXPECT_EQ(chain.TextEntry('3', 5), "");
}

TEST(MemoryKinds, FirmwareVersion) {
    struct Case { const char* text; int32_t at; const char* version; int major; };
    // The tag is found at differing positions, and the ".00." between the major and minor numbers
    // becomes a single dot.
    const Case cases[] = {
        {"QUELD III OSV9.00.37 rev", 440, "9.37", 9},
        {" OSV12.00.05", 432, "12.05", 12},
        {" OSV12.00.05", 500, "12.05", 12},
        {" OSV7.01.05", 450, "ERROR", 0},  // not the form: built from position 0
        {"", 0, "ERROR", 0},
    };
    for (const Case& c : cases) {
        XModemArray x(1024);
        putText(x, c.at, c.text);
        EXPECT_EQ(x.OsVersionText(), c.version) << c.text;
        EXPECT_EQ(x.OsMajorVersion(), c.major) << c.text;
    }
    XModemArray fromZero(1024);
    putText(fromZero, 0, "8.00.4");
    EXPECT_EQ(fromZero.OsVersionText(), "8.4");
}

TEST(MemoryKinds, BoardRevision) {
    struct Case { char letter; const char* text; int generation; };
    const Case cases[] = {{'F', " rev. F PCB", 5}, {'G', " rev. G PCB", 5}, {'H', " rev. H PCB", 6},
                          {'K', " rev. K PCB", 9}, {'N', " rev. N PCB", 12}, {'Z', " rev. Z PCB", 3}};
    for (const Case& c : cases) {
        XModemArray x(1024);
        // A preset generation shows the difference between outcomes: 'Z' has a revision text but
        // no generation of its own, so 3 stays.
        x.BoardGeneration = 3;
        // The final B carries its high bit (0x42 + 0x80 = 0xC2). The closing 0 is for strlen in
        // putText and isn't copied.
        const char tail[] = {c.letter, ' ', 'P', 'C', char(0xC2), 0};
        putText(x, 470, tail);
        EXPECT_EQ(x.PcbRevisionText(), c.text);
        EXPECT_EQ(x.BoardGeneration, c.generation);
    }
    XModemArray none(1024);
    none.BoardGeneration = 7;
    putText(none, 470, "H PCB");  // without the marked B
    EXPECT_EQ(none.PcbRevisionText(), " ");
    // Without the marked ending the generation is reset to 0, unlike an unknown letter, which
    // keeps the old value.
    EXPECT_EQ(none.BoardGeneration, 0);
    EXPECT_EQ(BoardGenerationOfLetter('L'), 10);
    EXPECT_EQ(BoardGenerationOfLetter('a'), -1);
}

TEST(MemoryKinds, SafeDateAndTime) {
    EXPECT_EQ(SafeEncodeDate(2024, 12, 31), 155228);
    // An impossible date gives -1, whereas an hour of 24 or a negative minute gives 0.
    EXPECT_EQ(SafeEncodeDate(2024, 2, 30), -1);
    EXPECT_EQ(SafeEncodeDate(2024, 13, 1), -1);
    EXPECT_EQ(SafeEncodeTime(23, 59, 59, 999), 86399999);
    // Ten hours are 36000000 ms and 60 seconds add 60000, the same value as 10:01:00.
    EXPECT_EQ(SafeEncodeTime(10, 0, 60, 0), 36060000);  // a second of 60 carries
    EXPECT_EQ(SafeEncodeTime(24, 0, 0, 0), 0);
    EXPECT_EQ(SafeEncodeTime(1, -1, 0, 0), 0);
}

}  // namespace
