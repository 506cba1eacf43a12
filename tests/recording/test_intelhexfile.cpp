// Intel HEX files loaded a piece at a time: every line ending, records that
// straddle the pieces the file is read in, lines longer than a piece, and
// bad files that leave an image holding data exactly as it was (bytes, tags
// and load state), with and without the fill. The in-memory line loader is
// the reference for what a good file must give.
#include "recording/HexArray.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

std::string record(int type, int address, const std::vector<uint8_t>& data) {
    return testsupport::IntelHexRecord(type, address, std::vector<int>(data.begin(), data.end()));
}

// The records of `banks` 64 KiB banks of random bytes, each bank after its
// bank record, 32 bytes a record; no end record.
std::vector<std::string> bankedRecords(int banks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (int bank = 0; bank < banks; ++bank) {
        const uint8_t swapped = uint8_t((bank << 4) | (bank >> 4));
        lines.push_back(record(2, 0, {swapped, 0}));
        for (int a = 0; a < 0x10000; a += 32) {
            std::vector<uint8_t> d(32);
            for (auto& b : d) b = uint8_t(rng());
            lines.push_back(record(0, a, d));
        }
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string s;
    for (const auto& l : lines) s += l + end;
    return s;
}

struct Snapshot {
    std::vector<uint8_t> bytes, tags;
    bool hasData;
    uint32_t mask;
    int32_t parsed, bank, lowest, highest, cursor;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snap(const HexArray& a) {
    return Snapshot{std::vector<uint8_t>(a.Buffer.begin(), a.Buffer.begin() + a.Size),
                    std::vector<uint8_t>(a.Written.begin(), a.Written.begin() + a.Size),
                    a.HasData,
                    a.AddressMask,
                    a.DataBytesParsed,
                    a.BankBase,
                    a.LowestWritten,
                    a.HighestWritten,
                    a.Cursor};
}

// An image that already holds data and decoder tags.
void holdData(HexArray& a, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < a.Size; ++i) {
        a.Buffer[size_t(i)] = uint8_t(rng());
        a.Written[size_t(i)] = uint8_t(rng() % 3 == 0 ? 7 : 0);
    }
    a.Cursor = 5;
}

class IntelHexFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string write(const std::string& name, const std::string& text) {
        const std::string f = dir.filePath(QString::fromStdString(name)).toStdString();
        EXPECT_TRUE(testsupport::WriteFileBytes(f, text));
        return f;
    }
};

TEST_F(IntelHexFile, EveryLineEndingGivesWhatTheLinesGive) {
    const std::vector<std::string> lines = bankedRecords(3, 1);
    HexArray want(0x30000);
    std::vector<std::string> all = lines;
    all.push_back(":00000001FF");
    ASSERT_TRUE(want.LoadHexLines(all, true, 0xFF));
    std::string mixed;
    for (size_t i = 0; i < all.size(); ++i) mixed += all[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"crlf.hex", joined(all, "\r\n")},
        {"lf.hex", joined(all, "\n")},
        {"cr.hex", joined(all, "\r")},
        {"mixed.hex", mixed},
        {"noend.hex", joined(lines, "\r\n") + ":00000001FF"},  // no line end after the end record
    };
    for (const Case& c : cases) {
        HexArray a(0x30000);
        ASSERT_TRUE(a.LoadHexFile(write(c.name, c.text), true, 0xFF)) << c.name << ": " << a.LoadError;
        EXPECT_TRUE(snap(a) == snap(want)) << c.name;
        EXPECT_TRUE(a.TempFileName.empty()) << c.name;
        EXPECT_EQ(a.LowestWritten, 0);
        EXPECT_EQ(a.HighestWritten, 0x2FFFF);
        EXPECT_TRUE(a.Contiguous);
    }
}

TEST_F(IntelHexFile, RecordsAcrossPieceBoundariesLoadWhereverTheBoundaryFalls) {
    // Leading empty lines move every record by one byte a time, so the
    // boundaries of the pieces the file is read in fall at every column of
    // a record, between CR and LF among them.
    const std::vector<std::string> lines = bankedRecords(2, 2);
    HexArray want(0x20000);
    std::vector<std::string> all = lines;
    all.push_back(":00000001FF");
    ASSERT_TRUE(want.LoadHexLines(all, false, 0));
    const std::string body = joined(all, "\r\n");
    for (int pad = 0; pad < 77; ++pad) {
        HexArray a(0x20000);
        const std::string f = write("pad.hex", std::string(size_t(pad), '\n') + body);
        ASSERT_TRUE(a.LoadHexFile(f, false, 0)) << "pad " << pad << ": " << a.LoadError;
        ASSERT_TRUE(snap(a) == snap(want)) << "pad " << pad;
    }
    // A bad record deep in the file is reported by its line, wherever the
    // boundary falls.
    std::vector<std::string> bad = all;
    const size_t at = bad.size() - 2;
    bad[at][12] = bad[at][12] == '0' ? '1' : '0';
    for (int pad = 0; pad < 77; pad += 7) {
        HexArray a(0x20000);
        const std::string f = write("badpad.hex", std::string(size_t(pad), '\n') + joined(bad, "\r\n"));
        EXPECT_FALSE(a.LoadHexFile(f, false, 0));
        EXPECT_EQ(a.LoadErrorLine, int32_t(pad + at + 1)) << "pad " << pad;  // the empty lines count
        EXPECT_NE(a.LoadError.find("bad checksum"), std::string::npos) << a.LoadError;
    }
}

TEST_F(IntelHexFile, LinesLongerThanAPiece) {
    const std::string tail(700000, 'x');
    // A record with a long tail keeps its record; a long line of noise
    // makes the file a captured text, which gets its cleaned copy.
    const std::string rec = record(0, 0x10, {1, 2, 3});
    struct Case { const char* name; std::string text; bool copy; };
    const Case cases[] = {
        {"tail.hex", rec + tail + "\r\n:00000001FF\r\n", false},
        {"noise.txt", tail + "\r\n" + rec + "\r\n:00000001FF\r\n", true},
    };
    for (const Case& c : cases) {
        HexArray a(64);
        ASSERT_TRUE(a.LoadHexFile(write(c.name, c.text), false, 0)) << c.name << ": " << a.LoadError;
        EXPECT_EQ(a.HexText(0x10, 3), "01 02 03") << c.name;
        EXPECT_EQ(a.TempFileName.empty(), !c.copy) << c.name;
        if (!a.TempFileName.empty()) std::remove(a.TempFileName.c_str());
    }
}

TEST_F(IntelHexFile, BadFilesLeaveAnImageWithDataAsItWas) {
    std::vector<std::string> lines = bankedRecords(4, 3);
    const std::string body = joined(lines, "\r\n");
    std::string lower = record(0, 0x20, {0xAB, 0xCD});
    for (char& ch : lower) ch = char(std::tolower(uint8_t(ch)));
    // endsText: the text ends with the bad line (what a cut leaves).
    struct Case { const char* name; std::string tail; int line; const char* why; bool endsText; };
    const int last = int(lines.size()) + 1;
    const Case cases[] = {
        {"checksum", ":0400000001020304F3\r\n:00000001FF\r\n", last, "bad checksum", false},
        {"lowercase", lower + "\r\n:00000001FF\r\n", last, "bad hex digit 'a'", false},
        {"noend", "", 0, "truncated file (no end record)", false},
        {"linear", record(4, 0, {0, 1}) + "\r\n:00000001FF\r\n", last, "unknown record type 04", false},
        {"cut", ":1000000001020304", last, "truncated line", true},
        {"cutthenblank", ":1000000001020304\r\n\r\n\n", last, "truncated line", true},
        {"cutinside", ":10000000010203\r\n" + record(0, 0x40, {1, 2}) + "\r\n", last, "truncated line", false},
        {"endfields", ":00000101FE\r\n", last, "bad end record", true},
    };
    // A fresh image (all zero) and one holding data, each with and without
    // the fill.
    for (const bool fresh : {true, false}) {
        for (const bool fill : {false, true}) {
            for (const Case& c : cases) {
                HexArray a(0x40000);
                if (!fresh) holdData(a, 4);
                const Snapshot before = snap(a);
                EXPECT_FALSE(a.LoadHexFile(write(std::string(c.name) + ".hex", body + c.tail), fill, 0xFF))
                    << c.name;
                EXPECT_EQ(a.LoadErrorLine, c.line) << c.name << ": " << a.LoadError;
                EXPECT_EQ(a.LoadErrorEndsText, c.endsText) << c.name;
                EXPECT_NE(a.LoadError.find(c.why), std::string::npos) << c.name << ": " << a.LoadError;
                EXPECT_TRUE(snap(a) == before)
                    << c.name << (fresh ? " fresh" : " with data") << (fill ? " with the fill" : "");
            }
        }
    }
}

TEST_F(IntelHexFile, AGoodFileOverDataStoresItsRecordsAndFillsTheRest) {
    // Records in three of four 64 KiB banks, with gaps (the first record,
    // at 0, widens the mask to 64 KiB banks).
    std::vector<std::string> lines;
    lines.push_back(":020000020000FC");
    lines.push_back(record(0, 0x0000, {0x11}));
    lines.push_back(":020000021000EC");
    lines.push_back(record(0, 0x0100, {0x21, 0x22}));
    lines.push_back(":020000023000CC");
    lines.push_back(record(0, 0xFFFF, {0x31}));
    lines.push_back(":00000001FF");
    for (const bool fill : {false, true}) {
        HexArray want(0x40000), a(0x40000);
        holdData(want, 5);
        holdData(a, 5);
        ASSERT_TRUE(want.LoadHexLines(lines, fill, 0xEE));
        ASSERT_TRUE(a.LoadHexFile(write("sparse.hex", joined(lines, "\n")), fill, 0xEE)) << a.LoadError;
        EXPECT_TRUE(snap(a) == snap(want)) << (fill ? "with the fill" : "without");
        EXPECT_EQ(a.ReadByte(0x10101), 0x22);
        EXPECT_EQ(a.ReadByte(0x3FFFF), 0x31);
        if (fill) {
            EXPECT_EQ(a.ReadByte(0x20000), 0xEE);
        }
        EXPECT_FALSE(a.Contiguous);
    }
}

}  // namespace

// A bad line is named by the line it is in the text: a capture's echoed
// request, its blank lines and a lone CR's line all count, on every road a
// text is loaded by (a file, a text in memory, a load that skips bad lines).
TEST_F(IntelHexFile, ABadLineIsNamedWhereItStandsInTheText) {
    const std::string good = record(0, 0, {1, 2}), more = record(0, 2, {3});
    // Line 8 is the bad one (a wrong checksum).
    std::string bad = record(0, 4, {9});
    bad.back() = bad.back() == '0' ? '1' : '0';
    struct Case { const char* name; std::string text; };
    const Case cases[] = {
        {"capture.txt", "UH000000,0000FF\r\n\r\n" + good + "\r\n\r\n\r\n" + more + "\r\n\r\n" + bad + "\r\n" + more +
                            "\r\n:00000001FF\r\n"},
        {"crs.hex", "\n" + good + "\r\r\n\n\n" + more + "\r\r" + bad + "\n:00000001FF\n"},
        {"noise.hex", "OK\r\n" + good + "\r\n> \r\n\r\n" + more + "\r\nUH0-1\r\n\r\n" + bad + "\r\n:00000001FF\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexArray file(64);
        EXPECT_FALSE(file.LoadHexFile(write(c.name, c.text), false, 0));
        EXPECT_EQ(file.LoadErrorLine, 8) << file.LoadError;
        EXPECT_NE(file.LoadError.find(": line 8: bad checksum"), std::string::npos) << file.LoadError;
        if (!file.TempFileName.empty()) std::remove(file.TempFileName.c_str());
        HexArray text(64);
        EXPECT_FALSE(text.LoadHexText(c.text, false, 0));
        EXPECT_EQ(text.LoadErrorLine, 8) << text.LoadError;
        EXPECT_EQ(text.LoadError, "line 8: bad checksum");
        for (const bool fromFile : {true, false}) {
            HexArray skip(64);
            skip.SkipBadLines = true;
            ASSERT_TRUE(fromFile ? skip.LoadHexFile(write(c.name, c.text), false, 0) : skip.LoadHexText(c.text, false, 0))
                << skip.LoadError;
            ASSERT_EQ(skip.SkippedBadLines.size(), 1u);
            EXPECT_EQ(skip.SkippedBadLines[0].Line, 8) << (fromFile ? "file" : "text");
            if (!skip.TempFileName.empty()) std::remove(skip.TempFileName.c_str());
        }
    }
}
