// Day numbers and hundredths of a second: the time units of the data files.
//
// - A date is a day number: days since 1 January 1600 (day 0). -1 (BadDate)
//   marks an invalid date; 0 is used where no date is available.
// - A time of day is hundredths of a second since midnight (0 to 8,639,999);
//   record times are hundredths since the file's start.
// - The exchange formats (VN2, DAT) store a date as a signed 16-bit day count
//   equal to the day number less 131,486 (stored 0 is 31 December 1959).
// - A "date-time" here is a whole number of hundredths of a second since
//   midnight at the start of day 0, held in 64 bits, so sums of dates and
//   record times are exact.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t BadDate = -1;
constexpr int32_t HundredthsPerDay = 8640000;
constexpr int32_t SecondsPerDay = 86400;
// Day number of 31 December 1959, day 0 of the 16-bit day count.
constexpr int32_t ExchangeDayBase = 131486;
// Supported range of day numbers: 1 January 1600 to 31 December 3999.
constexpr int32_t FirstValidDate = 0;
constexpr int32_t LastValidDate = 876581;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// Day number of a calendar date, or BadDate when the date is not a real
// day between 1 January 1600 and 31 December 3999.
int32_t DMYToDate(int day, int month, int year);
// Calendar date of a day number; false (and all zero) for an invalid one.
bool DateToDMY(int32_t date, int& day, int& month, int& year);
bool IsValidDate(int32_t date);
// 0 Sunday ... 6 Saturday; -1 for an invalid date.
int DayOfWeek(int32_t date);

// Time of day: hundredths since midnight; -1 when a field is out of range.
int32_t HMSToHundredths(int hour, int minute, int second, int hundredths = 0);
// Splits hundredths of a day (taken modulo one day, never negative).
void HundredthsToHMS(int64_t hundredths, int& hour, int& minute, int& second, int& hundredthsPart);

// Date-time spans and points, in hundredths since day 0 midnight.
using VKTDateTime = int64_t;
// The date-time span of that many hundredths: whole days plus the rest.
VKTDateTime HundredthsToDateTime(int64_t hundredths);
VKTDateTime MakeDateTime(int32_t date, int64_t hundredthsOfDay);
int32_t DateOf(VKTDateTime t);           // the day (floor)
int32_t TimeOfDayOf(VKTDateTime t);      // hundredths since that day's midnight
int32_t SecondsOfDayOf(VKTDateTime t);   // whole seconds since that day's midnight

// Splits a run of date-times into day numbers and whole seconds of the day,
// as DateOf and SecondsOfDayOf do. The day found last is kept, so date-times
// that stay in it (records in time order, mostly) need no division by the
// day length.
class DaySplitter {
public:
    void Split(VKTDateTime t, int32_t& date, int32_t& secondsOfDay) {
        int64_t into = t - dayStart_;
        if (!known_ || into < 0 || into >= HundredthsPerDay) {
            day_ = DateOf(t);
            dayStart_ = int64_t(day_) * HundredthsPerDay;
            known_ = true;
            into = t - dayStart_;
        }
        date = day_;
        secondsOfDay = int32_t(into / 100);
    }

private:
    int64_t dayStart_ = 0;
    int32_t day_ = 0;
    bool known_ = false;
};

// 16-bit exchange day count <-> day number.
int32_t DateFromExchangeDays(int16_t days);
// True when the day number can be held in the 16-bit count
// (day numbers 98,718 to 164,253: 13 April 1870 to 16 September 2049).
bool FitsExchangeDays(int32_t date);
// The stored count; only meaningful when FitsExchangeDays(date).
int16_t ExchangeDaysFromDate(int32_t date);

// "dd Mon yyyy" (for messages), or "invalid date".
std::string DateText(int32_t date);
