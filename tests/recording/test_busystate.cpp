/*
 * Checks that nested scopes keep one shared state busy until the outermost is released, and that
 * deferred actions then run in the order they were given. A scope raises the depth when made and
 * lowers it once, by End or at the end of its block. The inner blocks in the tests therefore fix
 * when a release happens.
 */
#include "recording/BusyState.h"

#include <gtest/gtest.h>

#include <vector>

TEST(BusyState, ScopesNestAndReleaseOnce)
{
    BusyState s;
    EXPECT_FALSE(s.Busy());
    {
        BusyScope a(s, "Plotting");
        EXPECT_TRUE(s.Busy());
        EXPECT_EQ(s.Job(), "Plotting");
        BusyScope b(s, "Inner");
        EXPECT_EQ(s.Depth(), 2);
        EXPECT_EQ(s.Job(), "Plotting");
        b.End();
        b.End();  // a second release does nothing
        EXPECT_EQ(s.Depth(), 1);
        // The move hands over a's hold: the depth stays 1, and the emptied a must not lower it
        // again when the block ends.
        BusyScope moved = std::move(a);
        EXPECT_EQ(s.Depth(), 1);
    }
    EXPECT_FALSE(s.Busy());
    EXPECT_EQ(s.Depth(), 0);
}

TEST(BusyState, TryEnterRefusesWhileBusy)
{
    BusyState s;
    BusyScope a = BusyScope::TryEnter(s, "Download");
    ASSERT_TRUE(a);
    BusyScope b = BusyScope::TryEnter(s, "Status");
    EXPECT_FALSE(b);
    EXPECT_EQ(s.BusyText(), "Please wait: Download is still running.");
}

TEST(BusyState, DeferredActionsRunWhenTheOutermostJobEnds)
{
    BusyState s;
    std::vector<int> ran;
    s.DeferUntilIdle([&] { ran.push_back(0); });  // idle: runs at once
    {
        BusyScope a(s, "Job");
        {
            BusyScope b(s, "Sub");
            s.DeferUntilIdle([&] { ran.push_back(1); });
        }
        EXPECT_EQ(ran.size(), 1u);
        s.DeferUntilIdle([&] { ran.push_back(2); });
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(s.HasDeferred());
}

TEST(BusyState, ADeferredActionThatStartsAJobHoldsBackTheRest)
{
    BusyState s;
    std::vector<int> ran;
    BusyScope later;
    {
        BusyScope a(s, "Job");
        // Next starts while the deferred actions are running, so the second one waits until later
        // ends.
        s.DeferUntilIdle([&] { ran.push_back(1); later = BusyScope(s, "Next"); });
        s.DeferUntilIdle([&] { ran.push_back(2); });
    }
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_TRUE(s.Busy());
    later.End();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}
