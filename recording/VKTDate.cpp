/*
 * Converts between calendar dates, day numbers, hundredths of a second and the 16-bit exchange day
 * count. The calendar arithmetic runs on an inner count from 1 March of year 0, and kDay0 shifts
 * it so that 1 January 1600 becomes day 0. Date-times are split with FloorDiv, which keeps the
 * time of day within one day even before day 0. The arithmetic itself checks nothing: DMYToDate
 * and DateToDMY test the range before they use it.
 */
#include "recording/VKTDate.h"

#include <cstdio>

namespace {

constexpr int kFirstYear = 1600;
constexpr int kLastYear = 3999;

// Days from 1 March of year 0 (proleptic Gregorian) to the given date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February belong to the year before, so a leap day is the last day of its counted
    // year. 1 January 1600 is counted in year 1599.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // With n months since March, (153 * n + 2) / 5 is the number of days before that month: 0 for
    // March, 31 for April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe);
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

const int64_t kDay0 = DaysFromCivil(kFirstYear, 1, 1);

// Rounds down where C++ rounds toward zero: -1 over 8,640,000 gives -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int32_t DMYToDate(int day, int month, int year) {
    if (year < kFirstYear || year > kLastYear) return BadDate;
    // A month outside 1 to 12 has 0 days, so this also refuses bad months before they reach the
    // table-free arithmetic.
    if (day < 1 || day > DaysInMonth(year, month)) return BadDate;
    return int32_t(DaysFromCivil(year, unsigned(month), unsigned(day)) - kDay0);
}

bool IsValidDate(int32_t date) { return date >= FirstValidDate && date <= LastValidDate; }

bool DateToDMY(int32_t date, int& day, int& month, int& year) {
    day = month = year = 0;
    if (!IsValidDate(date)) return false;
    CivilFromDays(kDay0 + date, year, month, day);
    return true;
}

int DayOfWeek(int32_t date) {
    if (!IsValidDate(date)) return -1;
    // Day 0, 1 January 1600, was a Saturday.
    return int((int64_t(date) + 6) % 7);
}

int32_t HMSToHundredths(int hour, int minute, int second, int hundredths) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        hundredths < 0 || hundredths > 99)
        return -1;
    return ((hour * 60 + minute) * 60 + second) * 100 + hundredths;
}

void HundredthsToHMS(int64_t hundredths, int& hour, int& minute, int& second, int& part) {
    // The floor makes the rest non-negative: -1 becomes 8,639,999, which is 23:59:59.99.
    int64_t h = hundredths - FloorDiv(hundredths, HundredthsPerDay) * HundredthsPerDay;
    part = int(h % 100);
    h /= 100;
    second = int(h % 60);
    h /= 60;
    minute = int(h % 60);
    hour = int(h / 60);
}

VKTDateTime HundredthsToDateTime(int64_t hundredths) {
    // Whole days plus the rest of a day: in hundredths this is the same count.
    const int64_t days = FloorDiv(hundredths, HundredthsPerDay);
    return days * HundredthsPerDay + (hundredths - days * HundredthsPerDay);
}

VKTDateTime MakeDateTime(int32_t date, int64_t hundredthsOfDay) {
    return int64_t(date) * HundredthsPerDay + hundredthsOfDay;
}

int32_t DateOf(VKTDateTime t) { return int32_t(FloorDiv(t, HundredthsPerDay)); }

int32_t TimeOfDayOf(VKTDateTime t) {
    return int32_t(t - FloorDiv(t, HundredthsPerDay) * HundredthsPerDay);
}

int32_t SecondsOfDayOf(VKTDateTime t) { return TimeOfDayOf(t) / 100; }

int32_t DateFromExchangeDays(int16_t days) { return int32_t(days) + ExchangeDayBase; }

bool FitsExchangeDays(int32_t date) {
    const int64_t d = int64_t(date) - ExchangeDayBase;
    return d >= -32768 && d <= 32767;
}

// Keeps the low 16 bits, so day 131,485 is stored as -1. Outside the range the count wraps:
// 164,254 comes out as -32,768.
int16_t ExchangeDaysFromDate(int32_t date) {
    return int16_t(uint16_t(uint32_t(int64_t(date) - ExchangeDayBase) & 0xFFFF));
}

std::string DateText(int32_t date) {
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int d, m, y;
    if (!DateToDMY(date, d, m, y)) return "invalid date";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d %s %d", d, kMonths[m - 1], y);
    return buf;
}
