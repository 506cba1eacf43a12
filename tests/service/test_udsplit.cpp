// The UD dump split: the six-block dump, text around the blocks, repeated
// ranges, the EEPROM and CSIOP ranges, an empty block, and the walk's
// reports of a damaged dump.
#include "service/UDSplit.h"
#include "support/TestSupport.h"
#include "tools/gaugesim/GaugeTransfer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One block as the gauge sends it: segment record, data records, end record.
std::string Block(uint32_t first, uint32_t last)
{
    // Memory starts at address 0, so first and last serve directly as indexes; Block(0x1000,
    // 0x1FFF) makes 0x2000 bytes and dumps the upper half.
    std::string mem(last + 1, '\x5A');
    return std::string(udsplit::kSegmentRecord) + "\r\n" + gaugesim::HexUpload(mem, first, last);
}

// Keeps dump order and duplicates, so two CSIOP blocks give CSIOP.UD twice.
std::vector<std::string> Names(const udsplit::Result& r)
{
    std::vector<std::string> v;
    for (const auto& b : r.blocks)
        v.push_back(b.file);
    return v;
}

}  // namespace

TEST(UDSplit, RecognisesEachMemory)
{
    struct Case { const char* what; std::string text; std::vector<std::string> files; };
    // The clock block and the last two blocks all start at 0000, so the end address has to decide:
    // 007F gives RTC, FFFF gives EEPROM and 2FFFF gives DATA.
    const std::string six = Block(0x1000, 0x1FFF) + Block(0x6000, 0x7FEF) + Block(0x0000, 0x007F) +
                            Block(0xF000, 0xF0EF) + Block(0x0000, 0xFFFF) + Block(0x0000, 0x2FFFF);
    // Ranges in the case names end at the start of the last 16-byte record: Block(0, 0x7FEF) ends
    // with the record at 7FE0. Where a range counts only once, its repeat falls to DATA.UD, as the
    // second clock block does; the CSIOP ranges marked always keep their name.
    const Case cases[] = {
        {"the six-block dump", six, {"XRAM.UD", "XRAMB.UD", "RTC.UD", "CSIOP.UD", "EEPROM.UD", "DATA.UD"}},
        {"text before the first segment record", "UD\r\n\r\nsome echo\r\n" + Block(0x1000, 0x1FEF), {"XRAM.UD"}},
        {"colon-prefixed lines", "> " + Block(0x0000, 0x006F), {"RTC.UD"}},
        {"two clock blocks", Block(0, 0x7F) + Block(0, 0x7F), {"RTC.UD", "DATA.UD"}},
        {"0000-7FE0 is the EEPROM", Block(0, 0x7FEF), {"EEPROM.UD"}},
        {"CSIOP F000-F0E0 always", Block(0xF000, 0xF0EF) + Block(0xF000, 0xF0EF), {"CSIOP.UD", "CSIOP.UD"}},
        {"CSIOP 7F00-7FF0 always", Block(0x7F00, 0x7FFF) + Block(0x7F00, 0x7FFF), {"CSIOP.UD", "CSIOP.UD"}},
        {"CSIOP FF00-FFE0 once", Block(0xFF00, 0xFFEF) + Block(0xFF00, 0xFFEF), {"CSIOP.UD", "DATA.UD"}},
        {"XRAMB 6000-81E0", Block(0x6000, 0x81EF), {"XRAMB.UD"}},
        {"an empty block", std::string(udsplit::kSegmentRecord) + "\r\n" + udsplit::kEndRecord + "\r\n", {"DATA.UD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const udsplit::Result r = udsplit::SplitText(c.text);
        EXPECT_TRUE(r.Complete()) << (r.problems.empty() ? "" : r.problems[0]);
        EXPECT_EQ(Names(r), c.files);
    }
    const udsplit::Result r = udsplit::SplitText(six);
    ASSERT_EQ(r.blocks.size(), 6u);
    EXPECT_EQ(r.blocks[0].first, "1000");
    // This is the address of the last record, not of the last byte: bytes 1FF0 to 1FFF make up
    // that record.
    EXPECT_EQ(r.blocks[0].last, "1FF0");
    EXPECT_EQ(r.blocks[5].lines.front(), udsplit::kSegmentRecord);
    EXPECT_EQ(r.blocks[5].lines.back(), udsplit::kEndRecord);
    EXPECT_EQ(r.files.size(), 6u);
}

TEST(UDSplit, DamagedDumpsAreReported)
{
    struct Case { const char* what; std::string text; size_t blocks; const char* problem; };
    const std::string good = Block(0, 0x7F);
    std::string noEnd = Block(0x1000, 0x1FFF);
    // Cuts off the end record and its two line-end characters, so the text stops after a whole
    // data record.
    noEnd.resize(noEnd.size() - std::string(udsplit::kEndRecord).size() - 2);
    const Case cases[] = {
        {"a tail after the last end record", good + ":10000000AABB\r\n", 1, "after the last end record"},
        {"a block without its end record", good + noEnd, 1, "without its end record"},
        {"a segment record on the last line", good + udsplit::kSegmentRecord + "\r\n", 1, "last line"},
        {"a short line", std::string(udsplit::kSegmentRecord) + "\r\n:10\r\n" + udsplit::kEndRecord + "\r\n" + good, 1,
         "too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const udsplit::Result r = udsplit::SplitText(c.text);
        EXPECT_FALSE(r.Complete());
        EXPECT_EQ(r.blocks.size(), c.blocks);
        ASSERT_FALSE(r.problems.empty());
        // Only the first problem is matched, so the walk must report this damage before anything
        // that follows from it.
        EXPECT_NE(r.problems[0].find(c.problem), std::string::npos) << r.problems[0];
        EXPECT_EQ(r.files.count("XRAM.UD"), 0u);  // the unterminated block is not kept
    }
}

TEST(UDSplit, WritesIntoItsOwnFolder)
{
    QTemporaryDir a, b;
    std::string why;
    // Split ra holds no EEPROM.UD, so this file can only vanish if WriteFiles removes earlier
    // results.
    testsupport::WriteFileBytes(a.filePath("EEPROM.UD").toStdString(), "stale");
    const udsplit::Result ra = udsplit::SplitText(Block(0x1000, 0x1FFF));
    const udsplit::Result rb = udsplit::SplitText(Block(0, 0xFFFF));
    ASSERT_TRUE(udsplit::WriteFiles(ra, a.path().toStdString(), why)) << why;
    ASSERT_TRUE(udsplit::WriteFiles(rb, b.path().toStdString(), why)) << why;
    EXPECT_FALSE(QFile::exists(a.filePath("EEPROM.UD")));  // the old split's files are gone
    EXPECT_TRUE(QFile::exists(a.filePath("XRAM.UD")));
    EXPECT_TRUE(QFile::exists(b.filePath("EEPROM.UD")));
    EXPECT_FALSE(QFile::exists(b.filePath("XRAM.UD")));
    const std::string x = testsupport::ReadFileBytes(a.filePath("XRAM.UD").toStdString());
    // The 17 characters are the 15 of the segment record plus CR and LF, so the written file must
    // use the dump's line ends.
    EXPECT_EQ(x.substr(0, 17), std::string(udsplit::kSegmentRecord) + "\r\n");
    // No folder of this name was made, and WriteFiles has to fail rather than create it.
    EXPECT_FALSE(udsplit::WriteFiles(ra, a.filePath("missing").toStdString(), why));
}

TEST(UDSplit, CleanHexLine)
{
    // Both the text before the colon and the trailing CR go; a line without a colon becomes an
    // empty string.
    EXPECT_EQ(udsplit::CleanHexLine("junk:00000001FF\r"), ":00000001FF");
    EXPECT_EQ(udsplit::CleanHexLine("no colon"), "");
}
