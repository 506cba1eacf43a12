// What a long transfer tells of a known total: the counts, the percent and
// the time left at the rate so far; and the length of the Intel HEX text a
// gauge sends for a range, which is that total for a read of an image.
#include "devicelink/TransferTotals.h"
#include "tools/gaugesim/GaugeTransfer.h"

#include <gtest/gtest.h>

TEST(TransferTotals, CountsPercentAndTimeLeft)
{
    struct Case {
        qint64 done, total, elapsedMs;
        const char* text;
    };
    const Case cases[] = {
        // Nothing measured yet: no time left is guessed.
        {0, 161293, 0, "0 of 161293 (0%)"},
        {573, 9638, 600, "573 of 9638 (5%)"},
        // A third in one minute: two minutes to go.
        {1000, 3000, 60000, "1000 of 3000 (33%), 2:00 left"},
        // Rounded up to the whole second, never "0:00" before the end.
        {70103, 161293, 73000, "70103 of 161293 (43%), 1:35 left"},
        {9999, 10000, 10000, "9999 of 10000 (99%), 0:01 left"},
        {10000, 10000, 10000, "10000 of 10000 (100%), 0:00 left"},
        // Hours.
        {1, 4000, 1000, "1 of 4000 (0%), 1:06:39 left"},
        // A count beyond the total (the total was wrong) or no total: the count alone.
        {10001, 10000, 10000, "10001"},
        {70103, -1, 73000, "70103"},
        {70103, 0, 73000, "70103"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transfer::TotalsText(c.done, c.total, c.elapsedMs).toStdString(), c.text)
            << c.done << " of " << c.total << " after " << c.elapsedMs << " ms";
}

// The length is the simulated gauge's text for the same range, byte for
// byte; an upload command's range is taken where its bytes land.
TEST(TransferTotals, HexUploadLengthIsTheGaugesText)
{
    const std::string memory(0x10000, '\x5A');
    struct Range {
        uint32_t first, last;
    };
    for (const Range& r : {Range{0x0000, 0xDFFF}, Range{0x0000, 0x7FFF}, Range{0x0080, 0x01A8}, Range{0xDE00, 0xDEFF},
                           Range{0x0000, 0xFFFF}, Range{0x0005, 0x0005}, Range{0x0007, 0x0018}, Range{0x000F, 0x0010},
                           Range{0x0011, 0x001F}, Range{0x0010, 0x0010}, Range{0xFFF0, 0xFFFF}, Range{0x1234, 0x5678}})
        EXPECT_EQ(transfer::HexUploadLength(r.first, r.last), qint64(gaugesim::HexUpload(memory, r.first, r.last).size()))
            << std::hex << r.first << "-" << r.last;
    EXPECT_EQ(transfer::HexUploadLength(0x0000, 0xDFFF), 161293);

    // The reply: the echo, the text, "OK" CR LF.
    struct Command {
        const char* line;
        qint64 length;
    };
    const Command commands[] = {
        {"UHEE:0000-DFFF/0000\n", 20 + transfer::HexUploadLength(0x0000, 0xDFFF) + 4},
        {"UH44:0000-7FFF/0000\n", 20 + transfer::HexUploadLength(0x0000, 0x7FFF) + 4},
        {"UH44:0080-01A8/0000\n", 20 + transfer::HexUploadLength(0x0080, 0x01A8) + 4},
        {"UHFF:00:8100-81FF/5D00\n", 23 + transfer::HexUploadLength(0xDE00, 0xDEFF) + 4},
        {"UHFF:00:6000-60FF/7E00\n", 23 + transfer::HexUploadLength(0xDE00, 0xDEFF) + 4},
        // Not an upload of a range: no length.
        {"EU\n", -1},
        {"UHEE:DFFF-0000/0000", -1},
        {"UHEE:0000-DFFF", -1},
    };
    for (const Command& c : commands)
        EXPECT_EQ(transfer::UploadReplyLength(QString::fromLatin1(c.line)), c.length) << c.line;
}

// The length of a memory download as the gauge sends it: Intel HEX across
// banks (the segment records included) and XMODEM in whole blocks.
TEST(TransferTotals, DownloadLengthsAreTheGaugesTransfer)
{
    const std::string memory(0x30000, '\x3C');
    struct Range {
        uint32_t first, last;
    };
    for (const Range& r : {Range{0x0000, 0x0000}, Range{0x0000, 0x1234}, Range{0x0000, 0xFFFF}, Range{0x0000, 0x10000},
                           Range{0x0000, 0x2ABCD}, Range{0x0006, 0x1FFFF}, Range{0x10005, 0x2000F}})
        EXPECT_EQ(transfer::HexDownloadLength(r.first, r.last), qint64(gaugesim::HexUpload(memory, r.first, r.last).size()))
            << std::hex << r.first << "-" << r.last;
    EXPECT_EQ(transfer::HexDownloadLength(5, 4), 0);

    struct Xm {
        uint32_t first, last;
        qint64 length;
    };
    for (const Xm& x : {Xm{0, 121, 128}, Xm{0, 122, 256}, Xm{6, 127, 128}, Xm{6, 128, 256}, Xm{0, 0x7FFF, 0x8080}, Xm{7, 6, 0}})
        EXPECT_EQ(transfer::XmodemDownloadLength(x.first, x.last), x.length) << x.first << "-" << x.last;
}
