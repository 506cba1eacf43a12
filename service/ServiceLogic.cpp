/*
 * Turns values into the texts and command strings of the service tools, and device bytes back into
 * readable text. It covers running statistics of the A/D channels, the packed ADC command, the
 * lines of the command test log, clock register writes and the fields of the radio's EEPROM image.
 * The functions keep no state between calls: rows, register images and time stamps belong to the
 * caller, and commands are returned as strings for the caller to send.
 */
#include "service/ServiceLogic.h"

#include <QLocale>
#include <QStringList>

namespace service {

std::array<ADRow, kADRows> MakeADRows()
{
    static const char* const names[kADRows] = {
        "Channel 1", "Channel 2", "Channel 3", "Vcapacitor", "Vbackup", "Vbattery", "Vxdcri", "Vcc",
        "Vxdcre", "Vusb", "Vraw", "Temperature", "Isns0 - bat", "Isns1 - usb", "Isns2 - xdcri", "Isns3 - xdcre"};
    std::array<ADRow, kADRows> rows;
    // A name's place in the list is its row index, so reordering the list relabels the rows.
    for (int i = 0; i < kADRows; ++i)
        rows[size_t(i)].name = QString::fromLatin1(names[i]);
    return rows;
}

void AddADSample(ADRow& row, float value)
{
    row.latest = value;
    row.failed = false;
    // The first sample sets both limits, whatever the row held before. Otherwise a starting 0
    // would remain the minimum of samples such as 3.2 and 3.4.
    if (row.count == 0) {
        row.minimum = value;
        row.maximum = value;
    }
    if (value < row.minimum)
        row.minimum = value;
    if (value > row.maximum)
        row.maximum = value;
    // The count goes up before the division, so the divisor is at least 1 for a row that starts at
    // zero.
    row.count += 1;
    row.sum += value;
    row.average = row.sum / row.count;
}

QString ADPassText(int passes)
{
    return passes == 1 ? QStringLiteral("1 measurement") : QStringLiteral("%1 measurements").arg(passes);
}

// Packs the fields from the top bit down, masking each number so that a large value cannot spill
// into its neighbour. Channel 2, scan 1, clock 1, reference 2, average 3, nscan 0 and no
// temperature give 0x256C. An average outside 0 to 3 turns averaging off and clears its two bits
// as well.
uint16_t AdcSetupWord(const AdcSetup& s)
{
    const bool averaging = s.average >= 0 && s.average <= 3;
    unsigned w = 0;
    w |= unsigned(s.channel & 0x0F) << 12;
    w |= unsigned(s.scan & 0x03) << 10;
    w |= (s.temperature ? 1u : 0u) << 9;
    w |= (averaging ? 1u : 0u) << 8;
    w |= unsigned(s.clock & 0x03) << 6;
    w |= unsigned(s.reference & 0x03) << 4;
    w |= (averaging ? unsigned(s.average & 0x03) : 0u) << 2;
    w |= unsigned(s.nscan & 0x03);
    return uint16_t(w);
}

// The two "FIFO only" bits qualify a reset and are dropped without one: resetMainFifoOnly alone
// gives 0x00, with resetMain 0xC0.
uint8_t AdcFlagByte(const AdcSetup& s)
{
    unsigned f = 0;
    if (s.resetMain)
        f |= 0x80;
    if (s.resetMain && s.resetMainFifoOnly)
        f |= 0x40;
    if (s.resetEnd)
        f |= 0x20;
    if (s.resetLoop)
        f |= 0x10;
    if (s.resetEndFifoOnly && (s.resetEnd || s.resetLoop))
        f |= 0x08;
    if (s.noSetup)
        f |= 0x04;
    if (s.fifoRead)
        f |= 0x02;
    if (s.loopAll)
        f |= 0x01;
    return uint8_t(f);
}

namespace {
// The width is a minimum: short values are padded with zeros but longer ones are not cut, so
// callers limit the value first.
QString hex(unsigned v, int digits)
{
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}
}  // namespace

QString BuildAdcCommand(const AdcSetup& s)
{
    QString c = QStringLiteral("AD") + hex(AdcSetupWord(s), 4) + hex(AdcFlagByte(s), 2);
    // Timings are clamped, not masked, so 300 is sent as FF and not as 2C. Each adds exactly two
    // digits after the "AD", the setup word and the flag byte.
    for (int t : s.timing)
        c += hex(unsigned(qBound(0, t, 255)), 2);
    return c;
}

QString CmdTestStamp(const QDateTime& when)
{
    // The date follows the default locale's short format while the time pattern is fixed, so
    // stamps can look different from one system to another.
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(when.time(), QStringLiteral("h:mm:ss.zzz AP"));
}

// Keeps a reply on one line of the log by showing its line ends as visible backslash codes.
QString EscapeLineEnds(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    t.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return t;
}

QString CmdTestHeadLine(const QString& stamp, const QString& sequence)
{
    return stamp + QStringLiteral("  Test of ") + sequence;
}

QString CmdTestCommandLine(const QString& stamp, const QString& command)
{
    // The closing \n is two visible characters standing for the line end, not a real line break.
    return stamp + QStringLiteral("  Output to QUELD:  ") + command + QStringLiteral("\\n");
}

QString CmdTestReplyLine(const QString& stamp, const QString& reply, bool passed)
{
    return stamp + QStringLiteral("  Input from QUELD: ") + EscapeLineEnds(reply) +
           (passed ? QStringLiteral("  PASSED") : QStringLiteral("  FAILED"));
}

QString CmdTestEndLine(const QString& stamp, const QString& sequence, bool passed)
{
    return stamp + QStringLiteral("  ") + sequence + QStringLiteral(": ") +
           (passed ? QStringLiteral("PASSED") : QStringLiteral("FAILED"));
}

QString CmdTestRunEndLine(const QString& stamp, bool passed)
{
    return stamp + QStringLiteral("  Test of Commands: ") + (passed ? QStringLiteral("PASSED") : QStringLiteral("FAILED"));
}

// The first seven entries run in the same order as the bytes RtcSystemTime returns, from seconds
// to year. Captions repeat between clock and alarms; the field names do not.
const RtcRegister kRtcRegisterTable[kRtcRegisters] = {
    {"SecondsField", "SECS"},       {"MinutesField", "MINS"},       {"HoursField", "HRS"},
    {"DayField", "DOW"},            {"DateField", "DATE"},          {"MonthField", "MNTH"},
    {"YearField", "YEAR"},          {"Alarm0SecondsField", "SECS"}, {"Alarm0MinutesField", "MINS"},
    {"Alarm0HoursField", "HRS"},    {"Alarm0DayField", "DOW"},      {"Alarm1SecondsField", "SECS"},
    {"Alarm1MinutesField", "MINS"}, {"Alarm1HoursField", "HRS"},    {"Alarm1DayField", "DOW"},
    {"ControlField", "Control Register"}, {"StatusField", "Status Register"}, {"TrickleField", "Trickle Register"},
};

// Register 0x83 with value 0x05 gives "CK83:05". Both numbers are cut to one byte.
QString MakeRtcWriteCommand(int reg, int value)
{
    return QStringLiteral("CK") + hex(unsigned(reg & 0xFF), 2) + u':' + hex(unsigned(value & 0xFF), 2);
}

QStringList RtcChangedWrites(const std::array<uint8_t, kRtcRegisters>& image,
                             const std::array<uint8_t, kRtcRegisters>& fields, int first, int last)
{
    QStringList out;
    // The range is trimmed to the registers there are, and first above last gives an empty list.
    // Index 2 changing from 0x12 to 0x13 gives "CK82:13". The image is not updated here, so the
    // same call repeated gives the same writes.
    for (int i = qMax(0, first); i <= last && i < kRtcRegisters; ++i)
        if (fields[size_t(i)] != image[size_t(i)])
            out << MakeRtcWriteCommand(0x80 + i, fields[size_t(i)]);
    return out;
}

namespace {
uint8_t bcd(int v)
{
    // Two BCD digits hold 0 to 99 at most, so the value is limited first; 59 becomes 0x59.
    v = qBound(0, v, 99);
    return uint8_t(((v / 10) << 4) | (v % 10));
}
}  // namespace

std::array<uint8_t, 7> RtcSystemTime(const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    // Qt counts Monday as 1 and Sunday as 7; the remainder makes Sunday 1 and Saturday 7. The year
    // is kept as two digits, so 2024 gives 0x24, and years before 2000 give 0.
    return {bcd(t.second()), bcd(t.minute()), bcd(t.hour()), uint8_t(d.dayOfWeek() % 7 + 1),
            bcd(d.day()), bcd(d.month()), bcd(d.year() - 2000)};
}

QString RadioHexPair(uint8_t b)
{
    return hex(b, 2);
}

// The last index is included, and every pair is followed by a space, the final one too. The
// caller's image must reach to last.
QString RadioHexText(const uint8_t* image, int first, int last)
{
    QString t;
    for (int i = first; i <= last; ++i)
        t += RadioHexPair(image[i]) + u' ';
    return t;
}

namespace {

// Characters of the radio's EEPROM as text: a run ends at its first NUL (the
// module pads its strings with them), other control characters show as "?".
QString RadioChars(const uint8_t* image, const int* positions, int count)
{
    QString t;
    for (int i = 0; i < count; ++i) {
        // Bytes are picked through a list of positions because a text need not lie in sequence:
        // the part number starts at 148 and goes on at 144.
        const uint8_t c = image[positions[i]];
        if (c == 0)
            break;
        t += (c < 0x20 || c == 0x7F) ? QChar(u'?') : QChar::fromLatin1(char(c));
    }
    return t;
}

bool IsBcd(uint8_t b, int low, int high)
{
    // The digits are tested before the value, as 0x1A would otherwise count as 20.
    if ((b >> 4) > 9 || (b & 0x0F) > 9)
        return false;
    const int v = (b >> 4) * 10 + (b & 0x0F);
    return v >= low && v <= high;
}

}  // namespace

QString RadioFirmwareText(const uint8_t* image)
{
    const int at[] = {29, 30, 31, 32, 33, 34, 35};
    const QString t = RadioChars(image, at, 7).trimmed();
    return t.isEmpty() ? QStringLiteral("unknown") : t;
}

QString RadioPartNumberText(const uint8_t* image)
{
    // XXXXXX-XXXX-XXX-XX from four runs of the EEPROM.
    const int first[] = {148, 149, 144, 145, 146, 147};
    const int second[] = {150, 151, 152, 153};
    const int third[] = {154, 155, 156};
    const int fourth[] = {157, 158};
    const QStringList parts{RadioChars(image, first, 6), RadioChars(image, second, 4), RadioChars(image, third, 3),
                            RadioChars(image, fourth, 2)};
    // The parts are joined without hyphens for this test; with them the text would never be empty.
    if (parts.join(QString()).trimmed().isEmpty())
        return QStringLiteral("unknown");
    return parts.join(u'-');
}

QString RadioBirthText(const uint8_t* image)
{
    // Month, day and a four-digit year in BCD; an unset date (zeros, or
    // bytes that are no BCD date) is unknown.
    if (!IsBcd(image[224], 1, 12) || !IsBcd(image[225], 1, 31) || !IsBcd(image[226], 0, 99) ||
        !IsBcd(image[227], 0, 99))
        return QStringLiteral("unknown");
    // The hex digits of a BCD byte read as its decimal value, so bytes 03 15 20 08 give
    // "3/15/2008".
    auto noLeadingZero = [](uint8_t b) {
        QString p = RadioHexPair(b);
        return p.startsWith(QLatin1Char('0')) ? p.mid(1) : p;
    };
    return noLeadingZero(image[224]) + u'/' + noLeadingZero(image[225]) + u'/' + RadioHexPair(image[226]) +
           RadioHexPair(image[227]);
}

QString RadioModeText(const uint8_t* image)
{
    return image[65] == 1 ? QStringLiteral("Server") : QStringLiteral("Client");
}

QString RadioBaudText(const uint8_t* image)
{
    static const char* const rates[] = {"1200", "2400", "4800", "9600", "14400", "19200",
                                        "28800", "38400", "57600", "115200", "230400"};
    const uint8_t v = image[66];
    // The limit of 10 is the last index of the rate list and must change with it. Value 4 gives
    // 14400, and 0xFF gives "Unknown (FF)".
    return v <= 10 ? QString::fromLatin1(rates[v]) : QStringLiteral("Unknown (%1)").arg(RadioHexPair(v));
}

QString RadioTemperatureText(int8_t temperature)
{
    const float f = float(temperature * 1.4 + 32);
    return QLocale().toString(double(f), 'f', 2) + QStringLiteral(" Farenheit");
}

}  // namespace service
