/*
 * Fixed tables and stateless helpers turn list selections and set-up values into the names,
 * numbers and texts a recording programme uses. The tables are built once on first use and shared
 * read-only, and a list position is the key into them, so the order of their rows matters. The
 * mask captions are derived from the source names, and the start command is put together from the
 * date and hour-minute texts. Unusable input such as an invalid date or an item out of range
 * yields a fixed fallback instead of an error.
 */
#include "programming/ProgramTables.h"

#include <algorithm>
#include <cmath>

namespace programming {

namespace {
// Just below the largest single-precision value, so a limit of this size is in effect no limit and
// still fits a float.
constexpr double kBig = 3.4e38;
}

const std::array<TransducerType, kTypeCount>& TransducerTypes()
{
    // A row's position is the list item, not the code sent: PRTD is item 3 but carries code 9.
    // Only the d/p cell has different upper limits on the two channels.
    static const std::array<TransducerType, kTypeCount> t = {{
        {"Pressure", 0, "Pressure", -100, 10500, 10500, 0, 1000},
        {"Temperature", 1, "Temperature", -100, 400, 400, 50, 250},
        {"d/p Cell", 2, "DP Cell", -100, kBig, 1000, 0, 150},
        {"PRTD", 9, "PRTD", -50, 800, 800, 0, 400},
        {"Voltage", 4, "Voltage", -100, 6400, 6400, 800, 3200},
        {"User .8-3.2V", 14, "User .8-3.2V", -kBig, kBig, kBig, 0, 100000},
        {"User 0-5V", 15, "User 0-5V", -kBig, kBig, kBig, 0, 100000},
    }};
    return t;
}

const TransducerType& TypeOfItem(int item)
{
    // Item -1 gives the pressure row and item 9 the last row, so the reference is valid for any
    // int.
    return TransducerTypes()[static_cast<std::size_t>(std::clamp(item, 0, kTypeCount - 1))];
}

double UpperLimit(int item, int channel)
{
    const TransducerType& t = TypeOfItem(item);
    return channel == 2 ? t.upperCh2 : t.upper;
}

QStringList SourceNames(int rev, int board)
{
    // Index = source number - 1. A rev level without a branch below, such as 7 or 8, keeps these
    // names.
    QStringList n = {"Channel 1", "Channel 2", "Channel 3", "Vcapacitor", "Vbackup", "Vbattery",
                     "Vxdcri", "Vcc", "Vxdcre", "Vusb", "Vraw", "Vswitched/Temp",
                     "Isns-bat", "Isns-usb", "Isns-xdcri", "Isns-xdcre"};
    // Each branch overwrites only the names that differ. Board 2 of rev 6 must be tested before
    // rev 6 in general, or it would take the wrong names.
    if (rev >= 1 && rev <= 5) {
        n[2] = "Vraw";
        n[11] = "Vswitched";
    } else if (rev == 6 && board == 2) {
        n[11] = "Vswitched";
    } else if (rev == 6) {
        n[11] = "Temperature";
        n[12] = "TP7-unused";
        n[13] = "TP6-unused";
        n[14] = "TP5-unused";
        n[15] = "TP2-unused";
    } else if (rev == 9 || rev == 10) {
        n[2] = "Vext";
        n[4] = "Vprimary";
        n[11] = "Temperature";
        n[12] = "Vswitched";
        n[13] = "Vsecondary";
        n[14] = "Vrtd1";
        n[15] = "Vrtd2";
    } else if (rev == 11 || rev == 12) {
        n[2] = "Vext";
        n[4] = "Vbat3";
        n[5] = "Vext3";
        n[10] = "Vrtdsply";
        n[11] = "Temperature";
        n[12] = "Vext6";
        n[13] = "Vbat6";
        n[14] = "Vrtd1";
        n[15] = "Vrtd2";
    }
    return n;
}

QStringList MaskItemNames(int rev, int board)
{
    QStringList m = {"Channel 1", "Channel 2", "Channel 3", "Vcapacitor", "Vbackup", "Vbattery",
                     "Vxdcri", "Vcc", "Vxdcre", "Vusb", "Vraw", "Vswitched",
                     "Isns - bat", "Isns - usb", "Isns - xdcri", "Isns - xdcre"};
    const QStringList list = SourceNames(rev, board);
    // The renamed sources (the starred ones) take the list's name.
    auto take = [&](std::initializer_list<int> sources) {
        // Sources count from 1, the lists from 0: source 12 copies entry 11.
        for (int s : sources)
            m[s - 1] = list[s - 1];
    };
    // These numbers are one higher than the indexes SourceNames sets for the same rev level, so a
    // rename there needs its source number added here. A source not listed keeps the built-in
    // caption with its own spelling.
    if (rev == 6 && board != 2)
        take({12, 13, 14, 15, 16});
    else if (rev == 9 || rev == 10)
        take({3, 5, 12, 13, 14, 15, 16});
    else if (rev == 11 || rev == 12)
        take({3, 5, 6, 11, 12, 13, 14, 15, 16});
    return m;
}

const std::array<MeterSize, kMeterCount>& MeterSizes()
{
    static const std::array<MeterSize, kMeterCount> s = {{
        {"3/8\"", 22000}, {"1/2\"", 14500}, {"3/4\"", 2950}, {"7/8\"", 2350},
        {"1\"", 900}, {"1 1/2\"", 325}, {"2\"", 55}, {"3\"", 57},
        {"4\"", 30}, {"6\"", 7}, {"8\"", 3}, {"Pulses per Second", 1},
    }};
    return s;
}

double FlowMultiplier(double factor, bool barrels, int timeBase, bool pulsesPerSecond)
{
    // Tested before the range check, so a pulse factor passes through unchanged, even 0.
    if (pulsesPerSecond)
        return factor;
    // Written as a negation so that NaN is caught together with zero and negative factors.
    if (!(factor > 0) || !std::isfinite(factor))
        return 0.0;
    // Any time base other than 0 or 2 counts as hours. With 2950, gallons and hours, g is 2950 /
    // 3600 = 0.8194 and the result 1.2203; for barrels g is 34.4167 and the result 0.02906.
    const double seconds = timeBase == 0 ? 60.0 : timeBase == 2 ? 86400.0 : 3600.0;
    double g = factor / seconds;
    if (barrels)
        g *= 42.0;
    return 1.0 / g;
}

int FlowUnitCode(bool enabled, bool gallons, bool barrels, bool minute, bool hour, bool day)
{
    if (!enabled)
        return 0;
    // Each button has its own bit, so the sum keeps them apart: gallons per hour is 8 + 2 = 10,
    // barrels per day 16 + 4 = 20.
    return (gallons ? 8 : 0) + (barrels ? 16 : 0) + (minute ? 1 : 0) + (hour ? 2 : 0) + (day ? 4 : 0);
}

const QStringList& IntervalItems()
{
    static const QStringList items = {"60 secs", "30 secs", "20 secs", "15 secs", "12 secs", "10 secs",
                                      "6 secs", "5 secs", "4 secs", "3 secs", "2 secs", "1 sec",
                                      "1/2 sec", "1/3 sec", "1/4 sec", "1/5 sec"};
    return items;
}

QString IntervalText(int item)
{
    // Runs parallel to IntervalItems: item 13 reads "1/3 sec" there and "00:00:00.33" here. A
    // change in one list needs the same change in the other.
    static const char* const texts[kIntervalCount] = {
        "00:01:00", "00:00:30", "00:00:20", "00:00:15", "00:00:12", "00:00:10",
        "00:00:06", "00:00:05", "00:00:04", "00:00:03", "00:00:02", "00:00:01",
        "00:00:00.50", "00:00:00.33", "00:00:00.25", "00:00:00.20"};
    if (item < 0 || item >= kIntervalCount)
        return "00:00:01";
    return texts[item];
}

QString GeneralFloatText(double v)
{
    if (!std::isfinite(v))
        return "0";
    // QString::number never follows the locale.
    QString s = QString::number(v, 'g', 15);
    // A negative zero can come out with its sign, which would make two texts for the same number.
    if (s == "-0")
        s = "0";
    return s;
}

namespace {
// Pads but never cuts: 7 becomes "07", while 2025 would stay four digits, hence the % 100 on the
// year in GaugeDate.
QString Two(int v) { return QString::number(v).rightJustified(2, '0'); }
}

QString GaugeDate(const QDate& d)
{
    if (!d.isValid())
        return "01/01/00";
    return Two(d.month()) + '/' + Two(d.day()) + '/' + Two(d.year() % 100);
}

QString GaugeTime(const QTime& t)
{
    if (!t.isValid())
        return "00:00:00";
    return Two(t.hour()) + ':' + Two(t.minute()) + ':' + Two(t.second());
}

QString GaugeHourMinute(const QTime& t)
{
    if (!t.isValid())
        return "00:00";
    return Two(t.hour()) + ':' + Two(t.minute());
}

QString StartCommand(const QDate& d, const QTime& t)
{
    // The seconds are dropped: 7 March 2025, 09:05:40 gives "SR09:05 03/07/25".
    return "SR" + GaugeHourMinute(t) + ' ' + GaugeDate(d);
}

QString GaugeText(const QString& text, int maxLength)
{
    QString out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7E)
            out += c;
        // Counts the kept characters only, so dropped ones use up no room: "Wéll 1" with a limit
        // of 4 gives "Wll ".
        if (out.size() >= maxLength)
            break;
    }
    return out;
}

}  // namespace programming
