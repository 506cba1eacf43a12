/*
 * Formats numbers, dates and times for the text output without using the locale. The Append
 * functions add to the end of the caller's string, so a line is built by calling them from left to
 * right. Their widths are minimums: longer text is written whole and pushes the rest of the line
 * along. FixedString instead returns a string of its own and rounds on decimal digits, so its last
 * digit can differ from AppendFixed for the same value.
 */
#include "recording/ReportFormat.h"

#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace reportfmt {

void AppendFixed(std::string& out, double v, int width, int decimals, char dp)
{
    // Room for the 309 integer digits of the largest double, with sign, point and moderate
    // decimals. If the conversion still fails, only padding is written.
    char buf[400];
    if (!std::isfinite(v)) {
        const char* t = std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
        AppendLeft(out, std::string(std::max<int>(0, width - (int)std::strlen(t)), ' ') + t, 0);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    const int len = r.ec == std::errc() ? int(r.ptr - buf) : 0;
    if (dp != '.')
        std::replace(buf, buf + len, '.', dp);
    if (len < width)
        out.append(size_t(width - len), ' ');
    out.append(buf, size_t(len));
}

void AppendInt(std::string& out, long long v, int width, bool zeroPad)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    const int len = int(r.ptr - buf);
    if (len < width) {
        // The minus sign goes before the zeros: -5 at width 4 becomes -005.
        if (zeroPad && v < 0) {
            out.push_back('-');
            out.append(size_t(width - len), '0');
            out.append(buf + 1, size_t(len - 1));
            return;
        }
        out.append(size_t(width - len), zeroPad ? '0' : ' ');
    }
    out.append(buf, size_t(len));
}

void AppendLeft(std::string& out, const std::string& s, int width)
{
    out += s;
    if ((int)s.size() < width)
        out.append(size_t(width - (int)s.size()), ' ');
}

void AppendDate(std::string& out, int32_t date)
{
    int d = 0, m = 0, y = 0;
    if (!DateToDMY(date, d, m, y)) {
        // Ten blanks, the width of MM/DD/YYYY, keep the following columns in place when the date
        // does not convert.
        out.append(10, ' ');
        return;
    }
    AppendInt(out, m, 2, true);
    out.push_back('/');
    AppendInt(out, d, 2, true);
    out.push_back('/');
    AppendInt(out, y, 4, true);
}

void AppendHMS(std::string& out, long long seconds)
{
    // Wraps to a time of day: 90061 gives 01:01:01, and -1 gives 23:59:59.
    seconds %= 86400;
    if (seconds < 0)
        seconds += 86400;
    AppendInt(out, seconds / 3600, 2, true);
    out.push_back(':');
    AppendInt(out, seconds / 60 % 60, 2, true);
    out.push_back(':');
    AppendInt(out, seconds % 60, 2, true);
}

// Limits the value to seven significant digits before rounding to the decimals: 1234567.89 with
// two decimals gives 1234568.00.
std::string FixedString(double v, int decimals)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
    std::string sci(buf, r.ptr);
    const auto epos = sci.find('e');
    const int exp10 = std::atoi(sci.c_str() + epos + 1);
    std::string s;
    // The exponent is read after the rounding to seven digits, so 9999999.6 already takes this
    // form, as 1.000000E+007. The exponent has at least three digits.
    if (v != 0.0 && exp10 >= 7) {
        // More integer digits than the precision: exponent form.
        std::string mant = sci.substr(0, epos);
        s = mant + "E" + (exp10 < 0 ? "-" : "+");
        std::string e = std::to_string(std::abs(exp10));
        while (e.size() < 3)
            e.insert(e.begin(), '0');
        s += e;
    } else {
        // Round the seven significant digits to the decimals, halves away
        // from zero, on the decimal digits themselves.
        const bool neg = sci[0] == '-';
        std::string digits;
        for (size_t i = neg ? 1 : 0; i < epos; ++i)
            if (std::isdigit((unsigned char)sci[i]))
                digits.push_back(sci[i]);
        // value = 0.digits x 10^(exp10 + 1)
        int intDigits = exp10 + 1;
        // Number of leading digits that survive. For 0.125 with two decimals intDigits is 0 and
        // keep is 2; the next digit is 5, so 12 becomes 13 and the result is 0.13.
        const int keep = intDigits + decimals;
        if (keep < 0) {
            digits = "0";
            intDigits = 1;
        } else if (keep < int(digits.size())) {
            const bool up = digits[size_t(keep)] >= '5';
            digits.resize(size_t(keep));
            if (up) {
                int i = keep - 1;
                for (; i >= 0; --i) {
                    if (digits[size_t(i)] == '9') {
                        digits[size_t(i)] = '0';
                    } else {
                        ++digits[size_t(i)];
                        break;
                    }
                }
                // The carry ran off the front: 9.999 with two decimals turns 999 into 1000, and
                // the extra integer digit makes it 10.00. With keep at 0 this also makes 0.1 from
                // 0.06 at one decimal.
                if (i < 0) {
                    digits.insert(digits.begin(), '1');
                    ++intDigits;
                }
            }
        }
        // Lay the digits out around the point.
        std::string whole, frac;
        for (int i = 0; i < intDigits; ++i)
            whole.push_back(i < int(digits.size()) ? digits[size_t(i)] : '0');
        for (int i = 0; i < decimals; ++i) {
            // Negative positions are the zeros between the point and the first digit, as in
            // 0.00123.
            const int at = intDigits + i;
            frac.push_back(at >= 0 && at < int(digits.size()) ? digits[size_t(at)] : '0');
        }
        if (whole.empty())
            whole = "0";
        // The sign is dropped when only zeros remain, so -0.001 with two decimals gives 0.00.
        s = (neg && (whole.find_first_not_of('0') != std::string::npos ||
                     frac.find_first_not_of('0') != std::string::npos) ? "-" : "") +
            whole + (decimals > 0 ? "." + frac : std::string());
        if (v == 0.0)
            s = decimals > 0 ? "0." + std::string(size_t(decimals), '0') : "0";
    }
    return s;
}

// The smaller of the head's count and the block's, so that a caller looping below it stays within
// both; 0 without a record block.
int HeaderChannels(const DFileVKT& doc)
{
    return std::min<int>(doc.ChannelCount, doc.Records ? doc.Records->ColumnCount : 0);
}

}  // namespace reportfmt
