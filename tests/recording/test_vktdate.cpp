/*
 * Pins down the conversions between calendar dates, day numbers and date-times. Day 0 is 1 January
 * 1600, and BadDate is the answer for a date that does not exist or lies outside the years 1600 to
 * 3999. A table of known dates fixes the numbers, and a walk through the whole range shows that
 * both directions agree. The exchange count is the day number less 131486, held in 16 bits, while
 * a date-time counts hundredths of a second, 8640000 to a day.
 */
#include "recording/VKTDate.h"

#include <gtest/gtest.h>

namespace {

struct DayCase {
    int day, month, year;
    int32_t number;  // BadDate for an invalid date
};

TEST(VKTDate, DayNumbersOfKnownDates) {
    const DayCase cases[] = {
        {1, 1, 1600, 0},
        {2, 1, 1600, 1},
        {31, 12, 1959, 131486},   // day 0 of the 16-bit exchange count
        {1, 1, 1960, 131487},
        {13, 4, 1870, 98718},     // first day the exchange count holds
        {16, 9, 2049, 164253},    // last day the exchange count holds
        {29, 2, 2000, 146156},
        {1, 3, 1900, 109632},
        {15, 12, 2026, 155942},
        {31, 12, 3999, 876581},
        {29, 2, 1900, BadDate},   // 1900 is no leap year
        {31, 4, 2020, BadDate},
        {0, 1, 2020, BadDate},
        {1, 13, 2020, BadDate},
        {31, 12, 1599, BadDate},
        {1, 1, 4000, BadDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month) + "." + std::to_string(c.year));
        EXPECT_EQ(DMYToDate(c.day, c.month, c.year), c.number);
        if (c.number != BadDate) {
            int d, m, y;
            // Has to be an ASSERT: after a failed conversion d, m and y could be compared without
            // ever having been set.
            ASSERT_TRUE(DateToDMY(c.number, d, m, y));
            EXPECT_EQ(d, c.day);
            EXPECT_EQ(m, c.month);
            EXPECT_EQ(y, c.year);
        }
    }
}

TEST(VKTDate, EveryDayRoundTripsAndFollowsItsPredecessor) {
    int pd = 0, pm = 0, py = 0;
    for (int32_t n = 0; n <= LastValidDate; n += 1) {
        int d, m, y;
        ASSERT_TRUE(DateToDMY(n, d, m, y)) << n;
        ASSERT_EQ(DMYToDate(d, m, y), n);
        if (n > 0) {
            const bool nextDay = d == pd + 1 && m == pm && y == py;
            // Accepts day 1 after whatever day the old month ended on, so month lengths are not
            // tested here; a wrong length would shift the numbers in the known dates.
            const bool nextMonth = d == 1 && ((m == pm + 1 && y == py) || (m == 1 && pm == 12 && y == py + 1));
            ASSERT_TRUE(nextDay || nextMonth) << n;
        }
        pd = d, pm = m, py = y;
    }
    int d, m, y;
    EXPECT_FALSE(DateToDMY(-1, d, m, y));
    EXPECT_FALSE(DateToDMY(LastValidDate + 1, d, m, y));
}

TEST(VKTDate, WeekDays) {
    // The week counts from Sunday as 0, which makes Saturday 6.
    EXPECT_EQ(DayOfWeek(0), 6);                          // Saturday 1 Jan 1600
    EXPECT_EQ(DayOfWeek(DMYToDate(15, 12, 2026)), 2);    // a Tuesday
    EXPECT_EQ(DayOfWeek(BadDate), -1);
}

TEST(VKTDate, ExchangeDayCount) {
    struct { int32_t date; bool fits; int16_t stored; } cases[] = {
        {131486, true, 0}, {131485, true, -1}, {131487, true, 1},
        {164253, true, 32767}, {98718, true, -32768},
        {164254, false, 0}, {98717, false, 0}, {0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(FitsExchangeDays(c.date), c.fits);
        // Dates outside the 16-bit range are only asked whether they fit and are never converted.
        if (c.fits) {
            EXPECT_EQ(ExchangeDaysFromDate(c.date), c.stored);
            EXPECT_EQ(DateFromExchangeDays(c.stored), c.date);
        }
    }
    EXPECT_EQ(DateFromExchangeDays(0), 131486);
    EXPECT_EQ(DateFromExchangeDays(-1), 131485);
}

TEST(VKTDate, DateTimesAndTimesOfDay) {
    EXPECT_EQ(HundredthsToDateTime(8640000 + 150), VKTDateTime(8640150));
    // 1000 * 8640000 + 8639999 + 1 is exactly 1001 * 8640000, hence day 1001 at time 0.
    const VKTDateTime t = MakeDateTime(1000, 8639999) + 1;  // one hundredth past midnight
    EXPECT_EQ(DateOf(t), 1001);
    EXPECT_EQ(TimeOfDayOf(t), 0);
    const VKTDateTime before = MakeDateTime(1000, -1);       // just before midnight
    EXPECT_EQ(DateOf(before), 999);
    EXPECT_EQ(TimeOfDayOf(before), 8639999);
    EXPECT_EQ(SecondsOfDayOf(before), 86399);

    EXPECT_EQ(HMSToHundredths(23, 59, 59, 99), 8639999);
    EXPECT_EQ(HMSToHundredths(24, 0, 0), -1);
    int h, m, s, p;
    // The whole day is dropped, and 3723 s = 3600 + 2 * 60 + 3 gives 1:02:03 with 45 hundredths
    // left.
    HundredthsToHMS(8640000 + 3723 * 100 + 45, h, m, s, p);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(p, 45);
}

TEST(VKTDate, DateText) {
    EXPECT_EQ(DateText(164253), "16 Sep 2049");
    EXPECT_EQ(DateText(-5), "invalid date");
}

}  // namespace
