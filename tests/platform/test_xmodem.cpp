// The XMODEM receiver logic against the simulated gauge's sender, byte for
// byte in memory with a virtual clock: every block size and check, and the
// line faults the receiver must survive or report.
#include "platform/FileTransfer.h"
#include "tools/gaugesim/GaugeTransfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using platform::XmodemReceiver;
using gaugesim::TransferFaults;
using gaugesim::XmodemSender;

namespace {

std::string Pattern(std::size_t n, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xFF);
    if (!s.empty() && static_cast<unsigned char>(s.back()) == 0x1A)
        s.back() = 0x55;  // a real last byte of 0x1A cannot be told from padding
    return s;
}

struct Outcome {
    int result = 1;
    std::string data;
    bool senderDone = false;
    int resends = 0;
    int rxErrors = 0;
};

// Moves the virtual clock on to the next moment either side waits for (a
// sender that is done or stalled waits for nothing) and lets both see it.
void TickToNextDeadline(XmodemReceiver& rx, XmodemSender& tx, std::int64_t& now)
{
    std::int64_t next = rx.Deadline();
    if (!tx.Finished() && !tx.Stalled())
        next = std::min(next, tx.Deadline());
    now = std::max(now + 1, next);
    rx.Tick(now);
    tx.Tick(now);
}

// Runs both sides to the end. A hang-up stops the sender's bytes for good.
Outcome RunLink(const std::string& payload, bool oneK, bool crc, TransferFaults faults = {},
            XmodemReceiver::Config cfg = {})
{
    cfg.crc = crc;
    XmodemReceiver rx(cfg);
    XmodemSender tx(payload, oneK, faults);
    std::int64_t now = 0;
    tx.Start(now);
    rx.Start(now);
    Outcome o;
    bool lineDead = false;
    for (int step = 0; step < 200000 && !rx.Finished(); ++step) {
        bool moved = false;
        std::string a = rx.TakeOutput();
        if (!a.empty()) {
            tx.Feed(a, now);
            moved = true;
        }
        std::string b = tx.TakeOutput();
        if (tx.WantsHangUp())
            lineDead = true;
        if (!b.empty() && !lineDead) {
            rx.Feed(b, now);
            moved = true;
        }
        if (lineDead && !b.empty() && tx.WantsHangUp()) {
            rx.Feed(b, now);  // the half block that made it out
            b.clear();
        }
        o.data += rx.TakeData();
        if (moved)
            continue;
        TickToNextDeadline(rx, tx, now);
    }
    // Let the sender see the receiver's last answer.
    std::string a = rx.TakeOutput();
    if (!a.empty())
        tx.Feed(a, now);
    o.data += rx.TakeData();
    o.result = rx.Finished() ? rx.Result() : 1;
    o.senderDone = tx.Succeeded();
    o.resends = tx.Resends();
    o.rxErrors = rx.ErrorCount();
    return o;
}

}  // namespace

TEST(XmodemCrc, KnownValues)
{
    const unsigned char s[] = "123456789";
    EXPECT_EQ(platform::xmodem::Crc16(s, 9), 0x31C3);  // CRC-16/XMODEM check value
    EXPECT_EQ(platform::xmodem::Checksum8(s, 9), (0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39) & 0xFF);
}

// Sizes around the block edges, each block form, a clean line.
TEST(XmodemReceiver, CleanTransfersKeepEveryByte)
{
    struct Case { bool oneK; bool crc; };
    const Case modes[] = {{false, false}, {false, true}, {true, true}};
    const std::size_t sizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1100, 1920, 1921, 5000};
    for (const Case& m : modes)
        for (std::size_t n : sizes) {
            SCOPED_TRACE(testing::Message() << "size " << n << " 1k " << m.oneK << " crc " << m.crc);
            const std::string payload = Pattern(n, static_cast<unsigned>(n));
            Outcome o = RunLink(payload, m.oneK, m.crc);
            EXPECT_EQ(o.result, platform::teOk);
            EXPECT_TRUE(o.senderDone);
            EXPECT_EQ(o.data, payload);
            EXPECT_EQ(o.resends, 0);
        }
}

// Faults on the line: the damaged block is asked for again and the file
// still arrives whole.
TEST(XmodemReceiver, RecoversFromDamagedBlocks)
{
    struct Case { const char* name; TransferFaults f; };
    const Case cases[] = {
        {"flipped byte", {.flipAtBlock = 2}},
        {"lost bytes", {.dropAtBlock = 3}},
        {"extra bytes", {.extraAtBlock = 1}},
        {"flip in last block", {.flipAtBlock = 9}},
    };
    for (bool oneK : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " 1k " << oneK);
            const std::string payload = Pattern(oneK ? 6000 : 1100);
            Outcome o = RunLink(payload, oneK, true, c.f);
            EXPECT_EQ(o.result, platform::teOk);
            EXPECT_EQ(o.data, payload);
            EXPECT_GE(o.resends, 1);
        }
}

// A gauge that stops, or a line that goes dead, ends in a time-out with the
// data so far handed over (never reported as success).
TEST(XmodemReceiver, StallAndHangUpEndInTimeout)
{
    XmodemReceiver::Config cfg;
    cfg.blockWaitMs = 300;
    cfg.charWaitMs = 100;
    cfg.maxBlockErrors = 4;
    for (TransferFaults f : {TransferFaults{.stallAtBlock = 3}, TransferFaults{.disconnectAtBlock = 3}}) {
        const std::string payload = Pattern(1000);
        Outcome o = RunLink(payload, false, true, f, cfg);
        EXPECT_TRUE(o.result == platform::teTimeout || o.result == platform::teTooManyErrors) << o.result;
        EXPECT_EQ(o.data, payload.substr(0, 256));
    }
}

TEST(XmodemReceiver, HandshakeGivesUpAfterRetries)
{
    XmodemReceiver::Config cfg;
    cfg.handshakeRetry = 3;
    cfg.handshakeWaitMs = 100;
    XmodemReceiver rx(cfg);
    rx.Start(0);
    EXPECT_EQ(rx.TakeOutput(), "C");
    rx.Tick(99);
    EXPECT_EQ(rx.TakeOutput(), "");
    rx.Tick(100);
    rx.Tick(200);
    EXPECT_EQ(rx.TakeOutput(), "CC");
    rx.Tick(300);
    EXPECT_TRUE(rx.Finished());
    EXPECT_EQ(rx.Result(), platform::teTimeout);
}

namespace {
std::string Block(unsigned char seq, const std::string& body, bool crc)
{
    std::string f;
    f.push_back(body.size() == 1024 ? 0x02 : 0x01);
    f.push_back(static_cast<char>(seq));
    f.push_back(static_cast<char>(0xFF - seq));
    f += body;
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    if (crc) {
        auto c = platform::xmodem::Crc16(b, body.size());
        f.push_back(static_cast<char>(c >> 8));
        f.push_back(static_cast<char>(c & 0xFF));
    } else {
        f.push_back(static_cast<char>(platform::xmodem::Checksum8(b, body.size())));
    }
    return f;
}
}  // namespace

// Hand-made exchanges for the rules a friendly sender never exercises.
TEST(XmodemReceiver, ProtocolRules)
{
    const std::string body(128, 'a');
    std::string padded = std::string(100, 'b') + std::string(28, '\x1A');
    struct Case {
        const char* name;
        std::string line;        // everything the sender sends
        int result;              // expected end (1 = still running)
        std::string data;        // stored data
        std::string answers;     // the receiver's bytes after its first 'C'
    };
    const Case cases[] = {
        {"repeated block is acknowledged once more, stored once",
         Block(1, body, true) + Block(1, body, true) + "\x04\x04", platform::teOk, body, "\x06\x06\x15\x06"},
        {"block out of order ends the transfer",
         Block(2, body, true), platform::teSequence, "", std::string(8, '\x18')},
        {"two CAN bytes cancel", "\x18\x18", platform::teRemoteCancel, "", ""},
        {"a single CAN is noise", std::string("\x18") + Block(1, body, true) + "\x04\x04", platform::teOk, body,
         "\x06\x15\x06"},
        {"padding of the last block is dropped", Block(1, body, true) + Block(2, padded, true) + "\x04\x04",
         platform::teOk, body + std::string(100, 'b'), "\x06\x06\x15\x06"},
        {"an EOT in mid-file was noise when a block follows",
         Block(1, body, true) + "\x04" + Block(2, body, true) + "\x04\x04", platform::teOk, body + body,
         "\x06\x15\x06\x15\x06"},
        {"bad complement is asked again", [&] { std::string b = Block(1, body, true); b[2] = 0; return b; }(),
         1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmodemReceiver rx(XmodemReceiver::Config{});
        rx.Start(0);
        ASSERT_EQ(rx.TakeOutput(), "C");
        rx.Feed(c.line, 10);
        std::string data = rx.TakeData();
        std::string answers = rx.TakeOutput();
        EXPECT_EQ(rx.Finished() ? rx.Result() : 1, c.result);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(answers, c.answers);
    }
}

// A sender that never repeats its EOT after our NAK still ends the file.
TEST(XmodemReceiver, SingleEotEndsAfterItsWait)
{
    XmodemReceiver rx(XmodemReceiver::Config{});
    rx.Start(0);
    rx.TakeOutput();
    std::string body(128, 'z');
    rx.Feed(Block(1, body, true) + "\x04", 5);
    EXPECT_FALSE(rx.Finished());
    rx.Tick(5 + XmodemReceiver::Config{}.eotWaitMs);
    EXPECT_TRUE(rx.Finished());
    EXPECT_EQ(rx.Result(), platform::teOk);
    EXPECT_EQ(rx.TakeData(), body);
}

TEST(XmodemReceiver, CancelSendsCanAndReportsIt)
{
    XmodemReceiver rx(XmodemReceiver::Config{});
    rx.Start(0);
    rx.TakeOutput();
    rx.Feed(Block(1, std::string(128, 'q'), true), 1);
    rx.TakeOutput();
    rx.Cancel();
    EXPECT_EQ(rx.Result(), platform::teCancelled);
    std::string out = rx.TakeOutput();
    EXPECT_GE(std::count(out.begin(), out.end(), '\x18'), 2);
    EXPECT_EQ(rx.TakeData(), std::string(128, 'q'));  // what came is not lost
}

namespace {

// Runs a transfer whose sender goes silent at a block, on the virtual
// clock; when the receiver ends, how long after the last byte it came.
struct SilentEnd {
    int result = 1;
    std::int64_t afterLastByte = -1;
    bool onSilence = false;
    std::string data;
};
SilentEnd RunUntilSilentEnd(XmodemReceiver::Config cfg, int stallAtBlock)
{
    XmodemReceiver rx(cfg);
    XmodemSender tx(Pattern(4000), false, TransferFaults{.stallAtBlock = stallAtBlock});
    std::int64_t now = 0, lastByte = 0;
    tx.Start(now);
    rx.Start(now);
    SilentEnd e;
    for (int step = 0; step < 100000 && !rx.Finished(); ++step) {
        if (std::string a = rx.TakeOutput(); !a.empty())
            tx.Feed(a, now);
        if (std::string b = tx.TakeOutput(); !b.empty()) {
            rx.Feed(b, now);
            lastByte = now;
            e.data += rx.TakeData();
            continue;
        }
        TickToNextDeadline(rx, tx, now);
    }
    e.data += rx.TakeData();
    e.result = rx.Finished() ? rx.Result() : 1;
    e.afterLastByte = now - lastByte;
    e.onSilence = rx.GaveUpOnSilence();
    EXPECT_EQ(rx.LastByteMs(), lastByte);
    return e;
}

}  // namespace

// A sender that stops in mid-transfer is given up at the silence limit,
// counted from its last byte, when that comes before the retries run out;
// the retries still end it when they run out first (or with no limit).
TEST(XmodemReceiver, SilentSenderIsGivenUpAtTheSilenceLimit)
{
    struct Case {
        const char* name;
        int limitMs;
        std::int64_t endsAfter;
        bool onSilence;
    };
    // The receive's own rules: 20 waits of 5 s for a block (100 s).
    const Case cases[] = {
        {"default limit", XmodemReceiver::Config{}.silenceLimitMs, 60000, true},
        {"a shorter limit", 12000, 12000, true},
        {"a limit between two retries", 7500, 7500, true},
        {"retries run out first", 150000, 100000, false},
        {"no limit", 0, 100000, false},
    };
    EXPECT_EQ(XmodemReceiver::Config{}.silenceLimitMs, 60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmodemReceiver::Config cfg;
        cfg.silenceLimitMs = c.limitMs;
        const SilentEnd e = RunUntilSilentEnd(cfg, 3);
        EXPECT_EQ(e.result, platform::teTimeout);
        EXPECT_EQ(e.afterLastByte, c.endsAfter);
        EXPECT_EQ(e.onSilence, c.onSilence);
        EXPECT_EQ(e.data, Pattern(4000).substr(0, 256));  // the two blocks that came
    }
}

// A slow line that still delivers is never cut by the silence limit: bytes
// that come slower than the limit allows for the whole block, but each
// within it, and a block that starts late each time.
TEST(XmodemReceiver, SlowButLiveLineIsNotCut)
{
    XmodemReceiver::Config cfg;
    cfg.silenceLimitMs = 2000;  // far below a block's time at this pace
    cfg.charWaitMs = 1000;
    cfg.blockWaitMs = 5000;
    XmodemReceiver rx(cfg);
    const std::string payload = Pattern(128 * 3);
    XmodemSender tx(payload, false);
    std::int64_t now = 0;
    tx.Start(now);
    rx.Start(now);
    std::string data;
    for (int step = 0; step < 1000000 && !rx.Finished(); ++step) {
        if (std::string a = rx.TakeOutput(); !a.empty())
            tx.Feed(a, now);
        std::string b = tx.TakeOutput();
        // Each byte 900 ms after the one before (a block takes two minutes).
        for (char ch : b) {
            now += 900;
            rx.Tick(now);
            ASSERT_FALSE(rx.Finished()) << "cut at " << now;
            rx.Feed(std::string(1, ch), now);
        }
        data += rx.TakeData();
        if (!b.empty())
            continue;
        now = std::max(now + 1, std::min(rx.Deadline(), tx.Deadline()));
        rx.Tick(now);
        tx.Tick(now);
    }
    data += rx.TakeData();
    EXPECT_EQ(rx.Result(), platform::teOk);
    EXPECT_EQ(data, payload);
    EXPECT_FALSE(rx.GaveUpOnSilence());
}
