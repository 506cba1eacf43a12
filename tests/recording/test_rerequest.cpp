// Re-request of the ranges an Intel HEX load left empty: the command list,
// the merge of the replies, and the bound on the number of passes.
#include "recording/HexArray.h"
#include "recording/ReRequest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <map>

namespace {

void MarkWritten(HexArray& img, int from, int to)
{
    for (int p = from; p <= to; ++p)
        img.Written[static_cast<std::size_t>(p)] = 1;
}

// A gauge that answers "UH" commands from its memory, optionally losing
// the reply to some commands.
class FakeLink : public RangeRequestLink {
public:
    std::vector<std::string> sent;
    std::function<std::string(const std::string&)> answer;
    bool found = true;
    int leases = 0, releases = 0;
    bool AcquirePort() override { ++leases; return true; }
    void ReleasePort() override { ++releases; }
    bool FindGauge() override { return found; }
    bool Send(const std::string& c, int ticks) override
    {
        EXPECT_EQ(ticks, 300);
        sent.push_back(c);
        last = answer ? answer(c) : std::string();
        return !last.empty();
    }
    std::string LastReply() override { return last; }
    std::string last;
};

std::string Record(int addr, const std::vector<int>& bytes) { return testsupport::IntelHexRecord(0, addr, bytes); }

}  // namespace

TEST(ReRequest, CommandsCoverExactlyTheHoles)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> written;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one hole", {{0, 0x1F3F}, {0x1F80, 0x3FFF}}, {"UH00:1F40-00:1F7F"}},
        {"two holes around one byte", {{0, 0x0F}, {0x20, 0x20}, {0x22, 0x30}}, {"UH00:0010-00:001F", "UH00:0021-00:0021"}},
        {"no hole", {{0x10, 0x40}}, {}},
        {"hole across a bank", {{0xFFF0, 0xFFF7}, {0x10008, 0x10010}}, {"UH00:FFF8-01:0007"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexArray img(0x20000);
        int lo = 1 << 30, hi = -1;
        for (auto [a, b] : c.written) {
            MarkWritten(img, a, b);
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        img.LowestWritten = lo;
        img.HighestWritten = hi;
        EXPECT_EQ(MissingRangeCommands(img), c.expected);
    }
}

TEST(ReRequest, RepliesAreMergedAndFilesWritten)
{
    QTemporaryDir dir;
    HexArray img(0x100);
    ASSERT_TRUE(img.LoadHexLines({Record(0, std::vector<int>(16, 0x11)), Record(0x20, std::vector<int>(16, 0x33)),
                                  ":00000001FF"},
                                 false, 0))
        << img.LoadError;
    ASSERT_EQ(MissingRangeCommands(img), std::vector<std::string>{"UH00:0010-00:001F"});
    FakeLink link;
    link.answer = [](const std::string& c) {
        EXPECT_EQ(c, "UH00:0010-00:001F");
        return "UH00:0010-00:001F\r\n" + Record(0x10, std::vector<int>(16, 0x22)) + "\r\n:00000001FF\r\n";
    };
    ReRequestResult r = RequestMissingRanges(img, link, dir.path().toStdString());
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.passes, 1);
    EXPECT_EQ(img.Buffer[0x18], 0x22);
    EXPECT_EQ(link.leases, link.releases);
    const std::string cmds = testsupport::ReadFileBytes(dir.filePath("UHCMDS.TXT").toStdString());
    const std::string fr = testsupport::ReadFileBytes(dir.filePath("UHCMDS.FR").toStdString());
    EXPECT_EQ(cmds, "UH00:0010-00:001F\r\n");
    // the end record of the reply is replaced by one at the very end
    EXPECT_EQ(fr.find(":00000001FF"), fr.rfind(":00000001FF"));
    EXPECT_EQ(fr.substr(fr.size() - 13), ":00000001FF\r\n");
}

// A run that finds no hole (a load that starts above position 1) leaves
// no list or replies of an earlier run: the list is empty and the replies
// are the end record alone; nothing is sent.
TEST(ReRequest, ARunWithoutHolesWritesTheEmptyListOverAnEarlierOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("UHCMDS.TXT").toStdString(), "UH00:0010-00:001F\r\n"));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("UHCMDS.FR").toStdString(),
                                            Record(0x10, std::vector<int>(16, 0x22)) + "\r\n:00000001FF\r\n"));
    HexArray img(0x100);
    MarkWritten(img, 0x10, 0x40);
    img.LowestWritten = 0x10;
    img.HighestWritten = 0x40;
    FakeLink link;
    const ReRequestResult r = RequestMissingRanges(img, link, dir.path().toStdString());
    EXPECT_TRUE(r.complete);
    EXPECT_FALSE(r.fileError);
    EXPECT_EQ(r.passes, 0);
    EXPECT_TRUE(link.sent.empty());
    EXPECT_EQ(link.leases, link.releases);
    EXPECT_EQ(testsupport::ReadFileBytes(dir.filePath("UHCMDS.TXT").toStdString()), "");
    EXPECT_EQ(testsupport::ReadFileBytes(dir.filePath("UHCMDS.FR").toStdString()), ":00000001FF\r\n");
}

// A gauge that never answers: at most three passes, each with its lease
// given back, and the hole is still reported.
TEST(ReRequest, PassesAreBounded)
{
    QTemporaryDir dir;
    HexArray img(0x100);
    MarkWritten(img, 0, 0x0F);
    MarkWritten(img, 0x20, 0x2F);
    img.LowestWritten = 0;
    img.HighestWritten = 0x2F;
    FakeLink link;
    ReRequestResult r = RequestMissingRanges(img, link, dir.path().toStdString());
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.passes, 3);
    EXPECT_EQ(link.sent.size(), 3u);
    EXPECT_EQ(link.leases, 3);
    EXPECT_EQ(link.releases, 3);

    FakeLink absent;
    absent.found = false;
    r = RequestMissingRanges(img, absent, dir.path().toStdString());
    EXPECT_TRUE(r.gaugeNotFound);
    EXPECT_TRUE(absent.sent.empty());
    EXPECT_EQ(absent.leases, absent.releases);
}

namespace {

// The SCADA link's host: a falling record address moves on to the next
// 32 KB.
struct ScadaHost : HexArrayHost {
    bool AllowSCADA() const override { return true; }
    bool IsScadaLink() const override { return true; }
};

// A gauge memory of 0x10000 bytes, each byte its position's low byte xor
// its bank, sent as "UH" replies of 16-byte records at 16-bit addresses.
std::string MemoryReply(const std::string& command)
{
    const auto position = [&](std::size_t at) { return std::stoi(command.substr(at, 2), nullptr, 16) * 0x10000
                                                    + std::stoi(command.substr(at + 3, 4), nullptr, 16); };
    const int first = position(2), last = position(10);
    std::string out = command + "\r\n";
    for (int p = first; p <= last; p += 16) {
        std::vector<int> bytes;
        for (int q = p; q <= std::min(last, p + 15); ++q)
            bytes.push_back((q & 0xFF) ^ (q >> 15));
        out += Record(p & 0xFFFF, bytes) + "\r\n";
    }
    return out + ":00000001FF\r\nOK\r\n";
}

}  // namespace

// On the SCADA link every reply lands where it was asked for: its first
// address lies below the end of the load before it, which must not move it
// into the next 32 KB, and the holes of both banks are filled.
TEST(ReRequest, RepliesOnTheScadaLinkLandWhereTheyWereAskedFor)
{
    QTemporaryDir dir;
    ScadaHost host;
    HexArray img(0x10000);
    img.Host = &host;
    std::vector<std::string> lines;
    for (int p = 0; p < 0x10000; p += 16) {
        if ((p >= 0x0100 && p < 0x0140) || (p >= 0x9000 && p < 0x9020))
            continue;  // lost on the way
        std::vector<int> bytes;
        for (int q = p; q < p + 16; ++q)
            bytes.push_back((q & 0xFF) ^ (q >> 15));
        lines.push_back(Record(p & 0x7FFF, bytes));
    }
    lines.push_back(":00000001FF");
    ASSERT_TRUE(img.LoadHexLines(lines, false, 0)) << img.LoadError;
    ASSERT_EQ(MissingRangeCommands(img), (std::vector<std::string>{"UH00:0100-00:013F", "UH00:9000-00:901F"}));
    FakeLink link;
    link.answer = MemoryReply;
    const ReRequestResult r = RequestMissingRanges(img, link, dir.path().toStdString());
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.passes, 1);
    for (int q = 0; q < 0x10000; ++q)
        ASSERT_EQ(img.Buffer[static_cast<std::size_t>(q)], (q & 0xFF) ^ (q >> 15)) << q;
}

// A page read by a command of its own is asked for whole, once a pass
// however many holes it has; a complete page is contiguous again.
TEST(ReRequest, APageIsAskedForWithItsOwnCommandOnce)
{
    QTemporaryDir dir;
    HexArray img(0x300);
    std::vector<std::string> page;
    for (int p = 0; p < 0x300; p += 16)
        page.push_back(Record(p, std::vector<int>(16, p >> 4)));
    std::vector<std::string> damaged = page;
    damaged.erase(damaged.begin() + 20);
    damaged.erase(damaged.begin() + 3);
    damaged.push_back(":00000001FF");
    ASSERT_TRUE(img.LoadHexLines(damaged, false, 0));
    ASSERT_FALSE(img.Contiguous);
    ASSERT_EQ(MissingRangeCommands(img).size(), 2u);
    FakeLink link;
    link.answer = [&page](const std::string& c) {
        std::string out = c + "\r\n";
        for (const std::string& l : page)
            out += l + "\r\n";
        return out + ":00000001FF\r\nOK\r\n";
    };
    const ReRequestResult r = RequestMissingRanges(img, link, dir.path().toStdString(), 3,
                                                   [](const HexArray&, int32_t, int32_t) { return std::string("QS"); });
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(link.sent, std::vector<std::string>{"QS"});
    EXPECT_TRUE(img.Contiguous);
    EXPECT_EQ(img.LowestWritten, 0);
    EXPECT_EQ(img.HighestWritten, 0x2FF);
    EXPECT_EQ(img.Buffer[0x35], 3);
    EXPECT_EQ(img.Buffer[0x14A], 20);
    EXPECT_EQ(testsupport::ReadFileBytes(dir.filePath("UHCMDS.TXT").toStdString()), "QS\r\n");
}
