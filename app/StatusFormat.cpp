/*
 * Turns raw status values into display texts without touching a widget or keeping state, so the
 * same input gives the same text. The single-value helpers signal a missing value in three ways:
 * the word "unknown", an empty string, or an empty optional that tells the caller to leave its
 * field alone. ChannelRows builds on them to describe four channel rows from a document, a string
 * of active channel digits and the pressure units.
 */
#include "app/StatusFormat.h"

#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <cmath>

const char* const UnknownText = "unknown";
// Indexed by a column's kind, so the order matters; the size is repeated as the bound in KindName
// and both must change together.
const char* const ChannelKindNames[18] = {
    "Pressure", "Temperature", "d/p Cell", "Turbine Flow", "Voltage", "Flow", "Production", "Internal", "S6Col",
    "PRTD",     "PRTD",        "PRTD",     "PRTD",         "PRTD",    "User Span", "User Full", "User Custom",
    "Sys Temp"};

namespace statusfmt {

namespace {
constexpr double kBarPerPsi = 0.068946497517926;

QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

QString ColumnName(const DColVKT* c)
{
    return c ? QString::fromLatin1(TextOf(c->Name).c_str()) : QString();
}
}  // namespace

// A kind outside 0 to 17 gives an empty string instead of reading past the table.
QString KindName(int kind)
{
    return kind >= 0 && kind < 18 ? QString::fromLatin1(ChannelKindNames[kind]) : QString();
}

// Only bits 0x20 and 0x40 count: 0x25 masks to 0x20 and reads "Recording". Both bits set gives an
// empty result. Negative values are caught first, since the mask would drop the sign.
std::optional<QString> StatusText(int statusByte)
{
    if (statusByte < 0)
        return QString::fromLatin1(UnknownText);
    switch (statusByte & 0x60) {
    case 0x00: return QStringLiteral("Not Recording");
    case 0x20: return QStringLiteral("Recording");
    case 0x40: return QStringLiteral("Programmed");
    default: return std::nullopt;
    }
}

// Negative times count as 0. Hours are not wrapped at a day: 3725 gives "01:02:05" and 360000
// gives "100:00:00".
QString HmsText(long long seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar('0'))
        .arg(seconds / 60 % 60, 2, 10, QChar('0'))
        .arg(seconds % 60, 2, 10, QChar('0'));
}

// i is in hundredths of a second. From 100 up, the fraction is dropped, so 500 gives "00:00:05"
// and 150 gives "00:00:01". Below that only the listed rates have a text: 25 gives "00:00:00.25",
// while 0 or 30 gives "unknown".
QString SampleRateText(long long i)
{
    if (i > 99)
        return HmsText(i / 100);
    switch (i) {
    case 10: case 20: case 25: case 33: case 50:
        return QStringLiteral("00:00:00.%1").arg(i, 2, 10, QChar('0'));
    default:
        return QString::fromLatin1(UnknownText);
    }
}

QChar RevLetter(int rev)
{
    switch (rev) {
    case 2: case 3: return 'D';
    case 4: case 5: return 'G';
    case 6: return 'H';
    case 7: return 'I';
    case 8: return 'J';
    case 9: return 'K';
    case 10: return 'L';
    case 11: return 'M';
    case 12: return 'N';
    default: return '_';
    }
}

QString CaptionText(int rev)
{
    QString t = QStringLiteral("QUELD Status (rev. _)");
    // Index 19 is the underscore in the template; changing the wording before it means changing
    // the index.
    t[19] = RevLetter(rev);
    return t;
}

// Revisions 2 and 3 show a fixed text, 4 to 12 the voltage: 3300 millivolts gives "3.300 Volts".
// Other revisions, 0 included, give an empty string.
QString PowerDownText(int rev, double millivolts)
{
    if (rev == 2 || rev == 3)
        return QStringLiteral("rev. D");
    if (rev >= 4 && rev <= 12)
        return QString::asprintf("%-5.3f Volts", millivolts * 0.001);
    return {};
}

QString MemoryFreeText(double percent)
{
    if (percent < 0)
        return QString::fromLatin1(UnknownText);
    return Fixed(percent, 2) + u'%';
}

// The input is always psi; units 0 keeps it and 1 converts to bar, so 100 gives "100.00" or
// "6.895". Other units give an empty result.
std::optional<QString> PressureText(double psi, int units)
{
    if (units == 0)
        return Fixed(psi, 2);
    if (units == 1)
        return Fixed(psi * kBarPerPsi, 3);
    return std::nullopt;
}

// The window comes in thousandths of a psi: 1500 gives "1.50 PSI" or "0.103 Bar".
std::optional<QString> WindowText(int thousandths, int units)
{
    const double w = thousandths * 0.001;
    if (units == 0)
        return Fixed(w, 2) + QStringLiteral(" PSI");
    if (units == 1)
        return Fixed(w * kBarPerPsi, 3) + QStringLiteral(" Bar");
    return std::nullopt;
}

namespace {
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
}

// The month check also protects the table index. Day 5 of month 3 in 2024 reads "Mar. 5, 2024"; a
// date that cannot be split gives an empty string.
QString ShortDateText(int date)
{
    int d = 0, mo = 0, y = 0;
    if (date <= 0 || !DateToDMY(date, d, mo, y) || mo < 1 || mo > 12)
        return {};
    return QStringLiteral("%1. %2, %3").arg(QString::fromLatin1(kMonths[mo - 1]).left(3)).arg(d).arg(y, 4, 10, QChar('0'));
}

QString LongDateText(int date)
{
    int d = 0, mo = 0, y = 0;
    if (date <= 0 || !DateToDMY(date, d, mo, y) || mo < 1 || mo > 12)
        return {};
    return QStringLiteral("%1 %2, %3").arg(QString::fromLatin1(kMonths[mo - 1])).arg(d).arg(y, 4, 10, QChar('0'));
}

// Hundredths of a second since midnight, with the seconds cut off, not rounded: 4530000 is 45300
// seconds and gives "12:35".
QString ClockHmText(int hundredths)
{
    const long long s = hundredths < 0 ? 0 : hundredths / 100;
    return QStringLiteral("%1:%2").arg(s / 3600, 2, 10, QChar('0')).arg(s / 60 % 60, 2, 10, QChar('0'));
}

std::vector<ChannelRow> ChannelRows(const DFileVKT& doc, const QString& active, int units)
{
    std::vector<ChannelRow> rows(4);
    // c counts the document's columns, which exist only for active channels, so it moves on only
    // after an active one. With active "02", channel 0 reads column 0 and channel 2 reads column
    // 1.
    int c = 0;
    const DColVKT* first = doc.Column(0);
    for (int d = 0; d < 4; ++d) {
        ChannelRow& r = rows[static_cast<std::size_t>(d)];
        const bool on = active.contains(QChar(char('0' + d)));
        if (d == 0) {
            if (on) {
                const DColVKT* col = doc.Column(c);
                r.state = QStringLiteral("Active");
                r.label = ColumnName(col);
                if (col) {
                    const double mn = col->Min.Value, mx = col->Max.Value;
                    // 10000 as minimum and -10000 as maximum mean no reading. They are compared
                    // before conversion, as a value in bar would no longer match.
                    r.min = mn == 10000.0 ? std::optional<QString>(QStringLiteral("N/A")) : PressureText(mn, units);
                    r.max = mx == -10000.0 ? std::optional<QString>(QStringLiteral("N/A")) : PressureText(mx, units);
                }
                ++c;
            } else {
                r.state = QStringLiteral("Not Active");
                r.label = r.min = r.max = QStringLiteral("N/A");
                r.enabled = false;
            }
            continue;
        }
        if (!on) {
            r.state = QStringLiteral("Not Active");
            r.enabled = false;
            r.visible = false;
            continue;
        }
        const DColVKT* col = doc.Column(c);
        r.state = QStringLiteral("Active");
        if (col) {
            r.type = KindName(col->Kind);
            r.label = ColumnName(col);
            const double mn = col->Min.Value, mx = col->Max.Value;
            // The external channels mark a missing reading with plus or minus 1000000, and their
            // figures are not converted to the pressure units.
            r.min = mn == 1000000.0 ? QStringLiteral("N/A") : Fixed(mn, 2);
            r.max = mx == -1000000.0 ? QStringLiteral("N/A") : Fixed(mx, 2);
            // A turbine has no range to show, so a factor and the word "(Factor)" take the two
            // range cells.
            if (col->Kind == KindTurbineFlow) {
                r.rangeMin = Fixed(first ? first->Factor : 0.0, 5);
                r.rangeMax = QStringLiteral("(Factor)");
            } else {
                r.rangeMin = Fixed(col->RangeMin, 2);
                // The document stores the low end and the span, so the upper end is their sum: 10
                // and 140 give "150.00".
                r.rangeMax = Fixed(col->RangeMin + col->RangeSpan, 2);
            }
        }
        ++c;
    }
    return rows;
}

}  // namespace statusfmt
