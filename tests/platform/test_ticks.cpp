// Waits and pauses keep the event queue flowing.
#include "platform/Ticks.h"

#include <QTimer>
#include <gtest/gtest.h>

TEST(Ticks, ClockIsMonotonicAndNonZero)
{
    const quint32 a = platform::GetTickCount();
    const quint32 b = platform::GetTickCount();
    EXPECT_NE(a, 0u);
    EXPECT_GE(b - a, 0u);
    EXPECT_TRUE(platform::TicksElapsed(a, 0));
}

TEST(Ticks, PauseRunsEventsAndLastsAtLeastItsTicks)
{
    const struct {
        int ticks;
    } cases[] = {{0}, {1}, {2}};
    for (const auto& c : cases) {
        int fired = 0;
        QTimer::singleShot(0, [&] { ++fired; });
        const quint32 start = platform::GetTickCount();
        platform::Pause(c.ticks);
        // A tick counts as 55 ms here, so 2 ticks must last at least 110 ms; the unsigned
        // subtraction stays right even if the counter wraps between the readings.
        EXPECT_GE(platform::GetTickCount() - start, static_cast<quint32>(c.ticks * 55));
        // For 0 ticks the test accepts a pause that returns before the timer fires; the count must
        // then reach 1 through ProcessMessages below.
        if (c.ticks > 0) {
            EXPECT_EQ(fired, 1);
        }
        platform::ProcessMessages();
        EXPECT_EQ(fired, 1);
    }
}

TEST(Ticks, WaitUntilEndsOnTheEventOrTheLimit)
{
    bool done = false;
    QTimer::singleShot(1, [&] { done = true; });
    // Only the timer sets the flag, so a true result shows that the wait itself runs events; 60000
    // is just a ceiling.
    EXPECT_TRUE(platform::WaitUntil([&] { return done; }, 60000));

    const quint32 start = platform::GetTickCount();
    EXPECT_FALSE(platform::WaitUntil([] { return false; }, 30));
    EXPECT_GE(platform::GetTickCount() - start, 30u);
    // The limit counts from the given stamp.
    EXPECT_FALSE(platform::WaitUntil([] { return false; }, 10, platform::GetTickCount() - 50));
}
