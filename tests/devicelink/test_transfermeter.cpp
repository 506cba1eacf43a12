// The progress title of a memory transfer: the total, the share done and
// the time left where the size is known; the bytes alone where it is not.
#include "devicelink/TransferMeter.h"

#include <gtest/gtest.h>

using devicelink::TransferMeter;
using devicelink::TransferTitle;

TEST(TransferTitle, ShowsWhatIsKnown)
{
    const struct {
        qint64 bytes, total, msLeft;
        const char* title;
    } cases[] = {
        {70103, 0, -1, "Bytes Transferred:  70103"},
        {70103, 0, 5000, "Bytes Transferred:  70103"},
        {70103, 184333, -1, "Bytes Transferred:  70103 of 184333 (38%)"},
        {70103, 184333, 118000, "Bytes Transferred:  70103 of 184333 (38%), 1:58 left"},
        // The share is never rounded up to done, nor the last second down
        // to nothing.
        {184332, 184333, 1, "Bytes Transferred:  184332 of 184333 (99%), 0:01 left"},
        {184333, 184333, 0, "Bytes Transferred:  184333 of 184333 (100%), 0:00 left"},
        {1, 184333, 3723000, "Bytes Transferred:  1 of 184333 (0%), 1:02:03 left"},
        // More than was expected: the total was wrong, the bytes are not.
        {184334, 184333, 0, "Bytes Transferred:  184334"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferTitle(c.bytes, c.total, c.msLeft).toStdString(), c.title) << c.bytes << " " << c.msLeft;
}

// The rate is measured from the first bytes on (the search before them
// does not count) and shown once it has settled; a transfer without a
// total, or one that starts again, starts its measure anew.
TEST(TransferMeter, TimeLeftFollowsTheRateSinceTheFirstBytes)
{
    TransferMeter m;
    m.Start(10000);
    EXPECT_EQ(m.Title(1000, 50000).toStdString(), "Bytes Transferred:  1000 of 10000 (10%)");
    EXPECT_EQ(m.Title(1500, 50000 + TransferMeter::kSettleMs - 1).toStdString(),
              "Bytes Transferred:  1500 of 10000 (15%)");
    // 3000 bytes in 3 s since the first: 6000 left take 6 s.
    EXPECT_EQ(m.Title(4000, 53000).toStdString(), "Bytes Transferred:  4000 of 10000 (40%), 0:06 left");
    // A stall stretches the time left.
    EXPECT_EQ(m.Title(4000, 56000).toStdString(), "Bytes Transferred:  4000 of 10000 (40%), 0:12 left");

    m.Start(0);
    EXPECT_EQ(m.Title(500, 0).toStdString(), "Bytes Transferred:  500");
    EXPECT_EQ(m.Title(900, 10000).toStdString(), "Bytes Transferred:  900");

    m.Start(2000);
    EXPECT_EQ(m.Title(100, 90000).toStdString(), "Bytes Transferred:  100 of 2000 (5%)");
    EXPECT_EQ(m.Title(1100, 94000).toStdString(), "Bytes Transferred:  1100 of 2000 (55%), 0:04 left");
}

// A line that has gone quiet: the silence is told in whole steps instead
// of the time left (a stopped rate says nothing of it), and the title goes
// back to the time left once bytes come again.
TEST(TransferMeter, SilenceIsToldInSteps)
{
    using devicelink::kQuietStepMs;
    using devicelink::SilenceText;
    EXPECT_EQ(SilenceText(0).toStdString(), "");
    EXPECT_EQ(SilenceText(kQuietStepMs - 1).toStdString(), "");
    EXPECT_EQ(SilenceText(kQuietStepMs).toStdString(), ", no data for 5 s");
    EXPECT_EQ(SilenceText(2 * kQuietStepMs - 1).toStdString(), ", no data for 5 s");
    EXPECT_EQ(SilenceText(12 * kQuietStepMs).toStdString(), ", no data for 60 s");

    TransferMeter m;
    m.Start(10000);
    EXPECT_EQ(m.Title(1000, 50000, 0).toStdString(), "Bytes Transferred:  1000 of 10000 (10%)");
    EXPECT_EQ(m.Title(4000, 53000, 10).toStdString(), "Bytes Transferred:  4000 of 10000 (40%), 0:06 left");
    EXPECT_EQ(m.Title(4000, 57000, 4000).toStdString(), "Bytes Transferred:  4000 of 10000 (40%), 0:14 left");
    EXPECT_EQ(m.Title(4000, 58000, 5000).toStdString(), "Bytes Transferred:  4000 of 10000 (40%), no data for 5 s");
    EXPECT_EQ(m.Title(4000, 64000, 11000).toStdString(), "Bytes Transferred:  4000 of 10000 (40%), no data for 10 s");
    // Nothing at all yet: still synchronising, and for how long.
    m.Start(10000);
    EXPECT_EQ(m.Title(0, 1000, 15000).toStdString(), "Synchronizing Transfer, no data for 15 s");
    m.Start(0);
    EXPECT_EQ(m.Title(700, 1000, 20000).toStdString(), "Bytes Transferred:  700, no data for 20 s");
}
