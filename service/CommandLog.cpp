/*
 * Decodes a gauge's command log, a ring of bytes in which a set top bit marks the stamp bytes and
 * the start of output text. ParseStamp is the centre: it reads the record at one address into
 * public fields, and the walking and text methods rely on those fields. A typical path loads an
 * image with LoadImageLines, installs it with ReplaceImage, finds a start with FindOldest and
 * collects lines with BuildLists. The last parse is cached, so each change of image or rules must
 * discard it. Walks share m_walkStart and m_wrap, and the text methods share m_text.
 */
#include "service/CommandLog.h"

#include "service/FACodes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// Indexed by month, with 0 days for month 0. When zero stamps are allowed, month 0 therefore
// passes only together with day 0.
constexpr int kDaysOfMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Counts years from March, so that a leap day falls at the end of its year. For 1970-01-01: y
    // = 1969, era = 4, yoe = 369, doy = 306, doe = 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Large or non-finite values switch to exponent form so that the text stays short and fits the
// buffer: 12345678 with 2 decimals gives "1.23E+07".
std::string fixed(double v, int decimals)
{
    char buf[64];
    if (!std::isfinite(v) || std::fabs(v) >= 1e7)
        std::snprintf(buf, sizeof buf, "%.*E", decimals, v);
    else
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string hex2(int b)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", unsigned(b & 0xFF));
    return buf;
}

bool eventCodeIn(int c, std::initializer_list<int> list)
{
    for (int x : list)
        if (x == c)
            return true;
    return false;
}

// Counts the event's code byte along with its data: 1 is a bare code, 3 a code with a 16-bit
// value, 4 a code with three bytes, and 6 reaches to offset 11, the last byte OutputText reads for
// code 94. These lengths lead the walk to the next record, so a new code with data must be entered
// here.
int64_t eventInputLength(int code)
{
    if (eventCodeIn(code, {30, 31, 42, 43, 44, 134, 135}) || (code >= 97 && code <= 103))
        return 3;
    if (eventCodeIn(code, {34, 35, 37, 39, 40, 41, 50, 136}))
        return 4;
    if (code == 94)
        return 6;
    return 1;
}

}  // namespace

VKTCommandLog::VKTCommandLog() : VKTCommandLog(LogSize) {}

// Addresses wrap by masking, which needs a power of two: 96 & 95 is 64, not 0, so a size of 96 is
// replaced by LogSize. m_mask is computed from m_size, so m_size must be declared before it in the
// class.
VKTCommandLog::VKTCommandLog(int32_t size)
    : m_size(size >= 64 && size <= LogSize && (size & (size - 1)) == 0 ? size : LogSize), m_mask(m_size - 1),
      m_image(std::make_unique<HexArray>(m_size))
{
    m_image->SetAddressMask(uint32_t(m_mask));
}

// ParseStamp answers from its cache when asked for the same address again, so a changed byte has
// to void it.
void VKTCommandLog::SetByte(int64_t p, uint8_t b)
{
    m_image->Buffer[size_t(p & m_mask)] = b;
    DiscardParse();
}

// Takes the image over only if it has exactly this log's size; a refused image is destroyed with
// the parameter and the old one stays. The lists are not emptied here and describe the old image
// until BuildLists runs again.
bool VKTCommandLog::ReplaceImage(std::unique_ptr<HexArray> image)
{
    if (!image || image->Size != m_size || image->Buffer.size() < size_t(m_size))
        return false;
    m_image = std::move(image);
    DiscardParse();
    return true;
}

void VKTCommandLog::Clear()
{
    auto fresh = std::make_unique<HexArray>(m_size);
    fresh->SetAddressMask(uint32_t(m_mask));
    m_image = std::move(fresh);
    m_records.clear();
    m_temps.clear();
    m_xdTemps.clear();
    m_volts.clear();
    m_both.clear();
    DiscardParse();
}

// Builds a separate image from upload or file lines and leaves the current log alone. Returns null
// with the reason in why. Lines are trimmed first, and those that do not begin with ':' are passed
// over, except that a line "ERROR" refuses the whole input.
std::unique_ptr<HexArray> VKTCommandLog::LoadImageLines(const std::vector<std::string>& lines, std::string& why,
                                                        HexArrayHost* host)
{
    std::vector<std::string> records;
    for (const std::string& raw : lines) {
        size_t s = 0, e = raw.size();
        while (s < e && uint8_t(raw[s]) <= 32)
            ++s;
        while (e > s && uint8_t(raw[e - 1]) <= 32)
            --e;
        const std::string l = raw.substr(s, e - s);
        if (l == "ERROR") {
            why = "the gauge answered ERROR";
            return nullptr;
        }
        if (!l.empty() && l[0] == ':')
            records.push_back(l);
    }
    if (records.empty()) {
        why = "it holds no Intel HEX data";
        return nullptr;
    }
    // An upload or a file cut short lacks its end record: what it holds is
    // not the whole log.
    const bool ended = std::any_of(records.begin(), records.end(), [](const std::string& r) {
        // Compared in upper case, so an end record written ":00000001ff" counts as well.
        std::string u = r;
        std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        return u == ":00000001FF";
    });
    if (!ended) {
        why = "it ends without its end record (the log was cut short)";
        return nullptr;
    }
    auto image = std::make_unique<HexArray>(LogSize);
    image->SetAddressMask(0xFFFF);
    image->Host = host;
    const bool loaded = image->LoadHexLines(records, false, 0);
    image->Host = nullptr;  // the host lives no longer than this load
    if (!loaded) {
        why = image->LoadError.empty() ? std::string("its Intel HEX records are bad") : image->LoadError;
        return nullptr;
    }
    // An input with nothing but the end record loads without error, yet has no data to show.
    if (image->DataBytesParsed == 0) {
        why = "it holds no Intel HEX data records";
        return nullptr;
    }
    return image;
}

void VKTCommandLog::SetZeroStamp(bool on)
{
    m_zeroStamp = on;
    DiscardParse();
}

// Day numbers count from 1899-12-30, so 1970-01-01 is 25569 and 2000-01-01 is 36526. The time of
// day is added as a fraction.
int64_t VKTCommandLog::EncodeDate(int year, int month, int day)
{
    return daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30);
}

// Turns a day number into "MM/DD/YYYY HH:MM:SS" and two blanks, which separate it from the text
// BuildLists appends.
std::string VKTCommandLog::StampText(double dt)
{
    if (!std::isfinite(dt))
        dt = 0;
    int64_t days = static_cast<int64_t>(std::floor(dt));
    int64_t secs = static_cast<int64_t>(std::llround((dt - double(days)) * 86400.0));
    // Rounding can reach a full day: 36526.999999 gives 86400 seconds and must read 01/02/2000
    // 00:00:00, not 24:00:00.
    if (secs >= 86400) {
        secs -= 86400;
        ++days;
    }
    // civil from days (since 1970)
    int64_t z = days + daysFromCivil(1899, 12, 30) + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The inverse of daysFromCivil: mp counts months from March, so 10 and 11 are January and
    // February and belong to the next calendar year.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d  ", int(m), int(d), int(y),
                  int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
    return buf;
}

void VKTCommandLog::resetFields()
{
    Year = 2000;
    Month = 1;
    Day = 1;
    Hour = Minute = Second = 0;
    DateTime = 0.0;
    SingleByte = SNCMD = PWCMD = PRDN = WKUP = INPUT = OUTPUT = USB = EMPTY = false;
}

// Counts the bytes up to the next one with its top bit set. The limit ends the count in an image
// that has no such byte.
int64_t VKTCommandLog::countClear(int64_t from) const
{
    int64_t n = 0;
    while (n < m_size && (At(from + n) & 0x80) == 0)
        ++n;
    return n;
}

// Decodes the six stamp bytes at a, then the record's kind and lengths. Each stamp byte has its
// top bit set and keeps its number in the low bits: 98 83 8F 8A 9E 80 (hex) is 2024-03-15 10:30:00
// with no flags. The fields stay those of the last address parsed, so a caller that moves on must
// copy what it needs first.
bool VKTCommandLog::ParseStamp(int32_t a)
{
    a = int32_t(a & m_mask);
    if (a == m_lastIndex)
        return Valid;
    m_lastIndex = a;
    Valid = true;
    uint8_t b[6];
    for (int i = 0; i < 6; ++i) {
        b[i] = At(int64_t(a) + i);
        if ((b[i] & 0x80) == 0)
            Valid = false;
    }
    resetFields();
    if (Valid) {
        const int year = (b[0] & 0x7F) + 2000;
        const int month = b[1] & 0x0F;
        const int day = b[2] & 0x1F;
        const int hour = b[3] & 0x1F;
        const int minute = b[4] & 0x3F;
        const int second = b[5] & 0x3F;
        // The month is checked before it indexes the table, since its four bits can hold up to 15.
        // With years held to 2000-2099, division by 4 is the whole leap year rule.
        if (year > 2099)
            Valid = false;
        else if (month > 12 || (month == 0 && !m_zeroStamp))
            Valid = false;
        else if (day > kDaysOfMonth[month] + ((month == 2 && year % 4 == 0) ? 1 : 0) ||
                 (day == 0 && !m_zeroStamp))
            Valid = false;
        else if (hour > 23 || minute > 59 || second > 59)
            Valid = false;
        if (Valid) {
            Year = uint16_t(year);
            // An allowed zero month or day is taken as 1, so that EncodeDate gets a real date.
            Month = uint16_t(month == 0 ? 1 : month);
            Day = uint16_t(day == 0 ? 1 : day);
            Hour = uint16_t(hour);
            Minute = uint16_t(minute);
            Second = uint16_t(second);
            DateTime = double(EncodeDate(Year, Month, Day)) +
                       double(Hour * 3600 + Minute * 60 + Second) / 86400.0;
        }
    }
    // The bits left over in the stamp bytes are flags. Combinations that cannot occur together
    // reject the address, which helps tell a true stamp from other bytes with the top bit set.
    if (Valid) {
        SingleByte = b[1] & 0x40;
        SNCMD = b[1] & 0x20;
        PWCMD = b[1] & 0x10;
        PRDN = b[2] & 0x40;
        WKUP = b[2] & 0x20;
        INPUT = b[3] & 0x40;
        OUTPUT = b[3] & 0x20;
        USB = b[4] & 0x40;
        EMPTY = b[5] & 0x40;
        if (SingleByte && (WKUP || PRDN || EMPTY))
            Valid = false;
        if (WKUP && (SNCMD || PWCMD))
            Valid = false;
        if (PRDN && EMPTY)
            Valid = false;
        // Text beginning "es" or "qs", in either case, turns an input-and-output record into an
        // input one. This must come before the kinds below are worked out, as they depend on
        // OUTPUT.
        if (Valid && OUTPUT && INPUT) {
            const int c0 = At(int64_t(a) + 6), c1 = At(int64_t(a) + 7);
            if ((c1 == 's' || c1 == 'S') && (c0 == 'e' || c0 == 'E' || c0 == 'q' || c0 == 'Q'))
                OUTPUT = false;
        }
    }
    // A late rejection has already filled in the date and flags; they are cleared so that nobody
    // reads fields of a record that does not count.
    if (!Valid)
        resetFields();

    IsEvent = Valid && INPUT && OUTPUT && EMPTY;
    IsQSData = Valid && INPUT && EMPTY && !OUTPUT;
    IsVoltage = Valid && WKUP && PRDN;
    IsInputText = Valid && INPUT && !EMPTY;
    Code = IsEvent ? At(int64_t(a) + 6) : 0;
    IsOutputText = Valid && ((OUTPUT && !EMPTY) || Code == 161);

    // The order matters, as later cases overwrite earlier ones: a single byte event ends up with 1
    // and 1, whatever its code says.
    InLength = 0;
    OutLength = 0;
    if (IsEvent)
        InLength = eventInputLength(Code);
    if (Valid && SingleByte) {
        InLength = 1;
        OutLength = 1;
    }
    if (IsVoltage) {
        InLength = 0;
        OutLength = 6;
    }
    if (IsQSData) {
        InLength = 1;
        OutLength = At(int64_t(a) + 7);
    }
    if (IsInputText)
        InLength = countClear(int64_t(a) + 6);
    // The first output byte carries the top bit and is counted by the leading 1. With input "AB"
    // at offsets 6 and 7, a marked byte at 8 and clear ones at 9 and 10, the lengths are 2 and 3,
    // and the next stamp is due at 11.
    if (IsOutputText)
        OutLength = 1 + countClear(int64_t(a) + 6 + InLength + 1);
    return Valid;
}

int32_t VKTCommandLog::ScanForward(int32_t a)
{
    // Tries address after address, beginning one past a. Once the scan has gone round to
    // m_walkStart it sets m_wrap and returns -1, even if that last address holds a valid stamp.
    int64_t p = a & m_mask;
    bool valid = false;
    do {
        if (Distance(p) + 1 >= m_size)
            m_wrap = true;
        p = (p + 1) & m_mask;
        valid = ParseStamp(int32_t(p));
    } while (!valid && !m_wrap);
    return (!valid || m_wrap) ? -1 : int32_t(p);
}

// Steps over the record at a by its length, and searches byte by byte where no valid stamp
// follows. m_wrap stays set once the circle is complete, so a new walk must first set m_walkStart
// and clear m_wrap, as FindOldest and BuildLists do.
int32_t VKTCommandLog::NextRecord(int32_t a)
{
    int64_t b;
    if (ParseStamp(a)) {
        const int64_t len = RecordLength();
        if (Distance(a) + len >= m_size)
            m_wrap = true;
        b = (int64_t(a) + len) & m_mask;
        if (!ParseStamp(int32_t(b))) {
            const int32_t s = ScanForward(int32_t(b));
            b = s;
        }
    } else {
        b = ScanForward(a);
    }
    return m_wrap ? -1 : int32_t(b);
}

// The ring may begin anywhere, so the walk goes once round and keeps the smallest stamp. Among
// equal stamps the first one met wins; a log without a valid stamp gives -1.
int32_t VKTCommandLog::FindOldest()
{
    m_walkStart = 0;
    m_wrap = false;
    int32_t p = 0;
    while (p < m_size && !ParseStamp(p))
        ++p;
    if (p >= m_size)
        return -1;
    int32_t best = -1;
    double bestStamp = 0;
    while (p >= 0) {
        ParseStamp(p);
        if (best < 0 || DateTime < bestStamp) {
            best = p;
            bestStamp = DateTime;
        }
        p = NextRecord(p);
    }
    return best;
}

std::string VKTCommandLog::temperatureText(int32_t a, double divisor) const
{
    // A signed 16-bit value, low byte first. With divisor 8, the bytes C8 00 are 200, or 25
    // degrees Celsius, and print as "77.00" in Fahrenheit.
    const int16_t raw = int16_t(uint16_t(At(int64_t(a) + 7) | (At(int64_t(a) + 8) << 8)));
    return fixed(double(float(raw / divisor)) * 1.8 + 32.0, 2);
}

// Walks once round from start and fills the lists. In mode, bit 1 asks for voltages, 2 for
// temperatures and 4 for the second temperature; 2 and 4 together also give the paired list. A
// negative start, as FindOldest returns for an empty log, leaves the lists empty.
void VKTCommandLog::BuildLists(int32_t start, int mode)
{
    m_records.clear();
    m_temps.clear();
    m_xdTemps.clear();
    m_volts.clear();
    m_both.clear();
    if (start < 0)
        return;
    m_walkStart = start & int32_t(m_mask);
    m_wrap = false;
    double lastTempStamp = 0, lastXdStamp = 0, lastBothStamp = 0;
    std::string lastTemp, lastXd;
    int32_t p = m_walkStart;
    // A walk visits at most one record per position.
    for (int guard = 0; p >= 0 && guard < m_size; ++guard) {
        if (!ParseStamp(p)) {
            p = NextRecord(p);
            continue;
        }
        m_records.push_back(p);
        const double s = DateTime;
        const int code = IsEvent ? Code : 0;
        const bool voltage = IsVoltage;
        // Several readings with one stamp give a single line, that of the first. The initial 0
        // cannot match, since valid stamps begin in 2000.
        if ((mode & 2) && code == 134 && s != lastTempStamp) {
            lastTemp = temperatureText(p, 8.0);
            m_temps.push_back(StampText(s) + lastTemp);
            lastTempStamp = s;
        }
        if ((mode & 4) && code == 135 && s != lastXdStamp) {
            lastXd = temperatureText(p, 100.0);
            m_xdTemps.push_back(StampText(s) + lastXd);
            lastXdStamp = s;
        }
        // A pair is listed once both readings of the same second have been seen, in whichever
        // order they were logged.
        if ((mode & 6) == 6 && (code == 134 || code == 135) && s == lastTempStamp && s == lastXdStamp &&
            s != lastBothStamp) {
            m_both.push_back(StampText(s) + lastTemp + "   " + lastXd);
            lastBothStamp = s;
        }
        if ((mode & 1) && voltage) {
            // Copied, because the next text method called overwrites the shared string.
            const std::string t = RecordText(p);
            if (!t.empty())
                m_volts.push_back(StampText(s) + t);
        }
        p = NextRecord(p);
    }
}

std::string VKTCommandLog::byteName(uint8_t v)
{
    if (v == 0)
        return "<NULL>";
    std::string s = "<CTRL-";
    // Control bytes are named by the letter 64 places up: 13 reads "<CTRL-M>". Callers pass values
    // below 32.
    s += char('@' + v);
    s += '>';
    return s;
}

std::string VKTCommandLog::VoltageText(const uint8_t c[6]) const
{
    double v[3];
    // Each reading is two printable characters, low six bits first, each offset by 32. A blank and
    // '@' give 0 + 32 * 64 = 2048, half of full scale, so at board level 11 the result is 1.875.
    for (int i = 0; i < 3; ++i)
        v[i] = double((int(c[2 * i]) - 32) + (int(c[2 * i + 1]) - 32) * 64) / 4096.0;
    double vb, vx, vc;
    if (m_boardLevel >= 11) {
        vb = v[0] * 3.75;
        vx = v[1] * 3.75;
        vc = v[2] * 3.75;
    } else {
        vx = v[1] * 10.0;
        vc = v[2] * 5.0;
        vb = v[0] * (m_boardLevel >= 9 ? 5.0 : 7.5);
    }
    return "Vb=" + fixed(vb, 3) + " Vx=" + fixed(vx, 3) + " Vc=" + fixed(vc, 3);
}

// Describes the input side of a record. The reference is to m_text, which the next call of
// RecordText, OutputText or OptionsText overwrites. An event code without a name gives an empty
// string.
const std::string& VKTCommandLog::RecordText(int32_t a)
{
    m_text.clear();
    ParseStamp(a);
    if (IsEvent) {
        if (const char* n = facodes::EventName(Code))
            m_text = n;
        return m_text;
    }
    if (IsQSData) {
        if (At(int64_t(a) + 7) == 0x7F)
            m_text = "QS DATA";
        return m_text;
    }
    std::vector<uint8_t> bytes;
    for (int64_t i = 0; i < 81; ++i) {
        const uint8_t b = At(int64_t(a) + 6 + i);
        if (b & 0x80)
            break;
        bytes.push_back(b);
    }
    // The second clear byte of a single byte record is its output, which OutputText shows.
    if (SingleByte && bytes.size() == 2)
        bytes.resize(1);
    const bool collected = !bytes.empty();
    while (!bytes.empty() && bytes.back() == 0)
        bytes.pop_back();
    // A single byte below 32 is named once the trailing zeros are gone; a
    // lone 0x00 (nothing left) reads "<NULL>".
    if (SingleByte && collected && (bytes.empty() || (bytes.size() == 1 && bytes[0] < 32))) {
        m_text = byteName(bytes.empty() ? 0 : bytes[0]);
        return m_text;
    }
    if (bytes.size() > 32) {
        m_text = "INBUF OVERFLOW";
        return m_text;
    }
    if (bytes.empty())
        return m_text;
    // Control characters are not printed raw: five bytes of 13 read "ARRAY OF 5 <CTRL-M> BYTES",
    // while a mixture of control and other bytes leaves the text empty.
    int below = 0;
    bool allSame = true;
    for (uint8_t b : bytes) {
        if (b < 32)
            ++below;
        if (b != bytes[0])
            allSame = false;
    }
    if (below == 0) {
        if (IsVoltage && bytes.size() == 6)
            m_text = VoltageText(bytes.data());
        else
            m_text.assign(bytes.begin(), bytes.end());
    } else if (below == int(bytes.size()) && allSame) {
        m_text = "ARRAY OF " + std::to_string(bytes.size()) + " " + byteName(bytes[0]) + " BYTES";
    }
    return m_text;
}

// Describes the output side of a record: decoded values for events, otherwise the text sent back.
// It shares m_text with RecordText.
const std::string& VKTCommandLog::OutputText(int32_t a)
{
    m_text.clear();
    ParseStamp(a);
    const int64_t base = a & m_mask;
    auto byteAt = [&](int off) { return int(At(base + off)); };
    if (SingleByte) {
        if (byteAt(6) < 32 && byteAt(7) >= 32 && byteAt(7) <= 127)
            m_text = std::string(1, char(byteAt(7)));
        return m_text;
    }
    if (IsEvent) {
        const int c = Code;
        // Multi-byte values are stored low byte first and printed high byte first: for code 42,
        // bytes 34 12 at offsets 7 and 8 read "DP = 1234".
        if (eventCodeIn(c, {34, 35, 39, 40, 41, 136}))
            m_text = "B = " + hex2(byteAt(7)) + " DP = " + hex2(byteAt(9)) + hex2(byteAt(8));
        else if (eventCodeIn(c, {42, 43, 44}))
            m_text = "DP = " + hex2(byteAt(8)) + hex2(byteAt(7));
        else if (c == 94)
            m_text = hex2(byteAt(11)) + hex2(byteAt(10)) + hex2(byteAt(9)) + hex2(byteAt(8));
        else if (c >= 97 && c <= 103)
            m_text = fixed(double(byteAt(7) | (byteAt(8) << 8)), 2) + " counts";
        else if (c == 134)
            m_text = temperatureText(int32_t(base), 8.0) + " F";
        else if (c == 135)
            m_text = temperatureText(int32_t(base), 100.0) + " F";
    } else if (IsQSData) {
        m_text = "QS DATA OUT";
        return m_text;
    } else {
        // Skips the input, which ends at the first byte with its top bit set. That byte is also
        // the first output character, so its top bit is masked off below.
        int64_t off = 6;
        for (int n = 0; n < 81; ++n, ++off) {
            const uint8_t b = At(base + off);
            if (b & 0x80)
                break;
            if (b == 0)
                return m_text;  // empty
        }
        std::string text(1, char(At(base + off) & 0x7F));
        ++off;
        std::string piece;
        int64_t read = 0;
        bool ended = false;
        while (read < m_size) {
            const uint8_t b = At(base + off);
            if (b & 0x80) {
                ended = true;
                break;
            }
            if (b == 0) {
                m_text = piece;  // only the piece before the zero byte, not trimmed
                return m_text;
            }
            piece += char(b);
            ++off;
            ++read;
            if (piece.size() == 80) {
                text += piece;
                piece.clear();
            }
        }
        text += piece;
        // A closing 1 or 2 is a result code and is spelled out. This happens only when the text
        // ran up to a marked byte. The line end added here is trimmed off again below, so an
        // output of just 1 reads "OK".
        if (ended && !text.empty()) {
            const char last = text.back();
            if (last == 1) {
                text.pop_back();
                text += " OK\r\n";
            } else if (last == 2) {
                text.pop_back();
                text += " ERROR\r\n";
            }
        }
        m_text = text;
    }
    // Trim blanks and control characters at both ends.
    size_t s = 0, e = m_text.size();
    while (s < e && uint8_t(m_text[s]) <= 32)
        ++s;
    while (e > s && uint8_t(m_text[e - 1]) <= 32)
        --e;
    m_text = m_text.substr(s, e - s);
    return m_text;
}

// Lists the flags as short tags, each followed by a blank; an address without a valid stamp gives
// an empty string.
const std::string& VKTCommandLog::OptionsText(int32_t a)
{
    m_text.clear();
    if (!ParseStamp(a))
        return m_text;
    if (SingleByte) m_text += "BYTE ";
    if (SNCMD) m_text += "SN ";
    if (PWCMD) m_text += "PW ";
    if (PRDN && !WKUP) m_text += "PD ";
    if (WKUP && !PRDN) m_text += "WU ";
    if (IsVoltage) m_text += "VOLT ";
    if (USB) m_text += "USB ";
    // EMPTY changes what INPUT and OUTPUT mean: both set is "FA" with it and "IO" without it.
    if (EMPTY) {
        if (!INPUT && !OUTPUT) m_text += "EMPTY_INBUF ";
        else if (OUTPUT && !INPUT) m_text += "UNUSED ";
        else if (INPUT && !OUTPUT) m_text += "DATA ";
        else m_text += "FA ";
    } else {
        if (OUTPUT && !INPUT) m_text += "OUT ";
        else if (INPUT && !OUTPUT) m_text += "IN ";
        else if (INPUT && OUTPUT) m_text += "IO ";
    }
    return m_text;
}

int VKTCommandLog::RevLetterToLevel(char c)
{
    // 'C' is level 1 and 'N' is level 12. 'K' gives 9 and 'M' gives 11, the levels at which
    // VoltageText changes its scales.
    return (c >= 'C' && c <= 'N') ? c - 'C' + 1 : 0;
}

// Searches the whole image, and the last marker decides, even if its letter is outside the range
// and gives 0. The marker starts at p - 1, so its letter is at p + 5; the loop limit keeps both
// inside the image without wrapping.
int VKTCommandLog::FindRevMarker() const
{
    static const char marker[] = " rev. ";
    int level = 0;
    for (int32_t p = 1; p <= m_size - 7; ++p) {
        bool match = true;
        for (int i = 0; i < 6 && match; ++i)
            match = At(int64_t(p) - 1 + i) == uint8_t(marker[i]);
        if (match)
            level = RevLetterToLevel(char(At(int64_t(p) + 5)));
    }
    return level;
}
