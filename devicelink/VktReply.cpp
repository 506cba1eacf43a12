/*
 * Turns the gauge's reply bytes into numbers, versions, times and dates without touching a port or
 * keeping state. The simple parsers trim the reply, read it from the left and refuse it if
 * anything is left over, while ParseVersion picks its fields out of a longer text and leaves zeros
 * for what it does not find. Failure is told by a false return with the output value untouched, or
 * by -1 for times and dates, whose valid results are never negative.
 */
#include "devicelink/VktReply.h"

#include "recording/HexDigits.h"

#include <QDate>

#include <charconv>
#include <cmath>

namespace vktreply {

namespace {

bool isBlankOrControl(char c)
{
    // Compared as unsigned: where char is signed, bytes from 0x80 up would be negative and be
    // trimmed as if they were control characters.
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

QByteArray Trimmed(const QByteArray& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlankOrControl(s.at(b)))
        ++b;
    while (e > b && isBlankOrControl(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

int CheckNib(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

int HexByte(const QByteArray& reply)
{
    const char hi = reply.size() > 0 ? reply.at(0) : '0';
    const char lo = reply.size() > 1 ? reply.at(1) : '0';
    return CheckNib(hi) * 16 + CheckNib(lo);
}

bool ParseHexByte(const QByteArray& reply, int* value)
{
    const QByteArray t = Trimmed(reply);
    if (t.size() < 2)
        return false;
    const int hi = HexDigitValue(t.at(0)), lo = HexDigitValue(t.at(1));
    if (hi < 0 || lo < 0)
        return false;
    *value = hi * 16 + lo;
    return true;
}

bool CheckSN(const QByteArray& text)
{
    if (text.size() != 4 && text.size() != 5)
        return false;
    // The length test above makes these four reads valid. A fifth character may be anything; it is
    // not looked at.
    for (int i = 0; i < 4; ++i)
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    return true;
}

Version ParseVersion(const QByteArray& reply)
{
    Version v;
    const qsizetype n = reply.size();
    // Positions below count from 1, as the reply's fields are described;
    // at() answers 0 outside the reply.
    auto at = [&](qsizetype k) -> char { return (k >= 1 && k <= n) ? reply.at(k - 1) : '\0'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

    // Adding 1 gives a position counted from 1 and turns "not found" into 0, which the tests on p,
    // q and r below rely on.
    const qsizetype p = reply.indexOf("QUELD") + 1;
    if (p > 0 && p + 7 < n) {
        const QByteArray board = reply.mid(p - 1 + 5, 2);
        if (board == "JE") v.boardType = 5;
        else if (board == "JC") v.boardType = 4;
        else if (board == "JB") v.boardType = 3;
        else if (board == "JA") v.boardType = 2;
        else if (board == "JH") v.boardType = 1;
    }
    const qsizetype q = reply.indexOf("rev. ") + 1;
    if (q > 0 && q + 5 <= n) {
        // The five characters of "rev. " start at q, so the letter is at q + 5. C gives level 1, D
        // 2, and so on to N with 12.
        const char letter = at(q + 5);
        if (letter >= 'C' && letter <= 'N')
            v.revLevel = letter - 'C' + 1;
        // This comes after the board letters have been read, so revision M overrides the type they
        // gave.
        if (letter == 'M')
            v.boardType = 6;
    }
    const qsizetype r = reply.indexOf(" OSV") + 1;
    QString text;
    qsizetype k = r > 0 ? r : 1;
    // Reads one or two major digits, then two minor digits. " OSV10.abc05 03/14/19" gives major
    // 10, minor 5 and the text "10.05 03/14/19".
    if (r > 0 && r + 10 <= n) {
        k = r + 4;
        if (isDigit(at(k))) {
            text += QLatin1Char(at(k));
            v.major = at(k) - '0';
            ++k;
        }
        if (at(k) != '.') {
            v.major *= 10;
            if (isDigit(at(k))) {
                text += QLatin1Char(at(k));
                v.major += at(k) - '0';
                ++k;
            }
        }
        // With k on the dot, 4 steps over the dot and the three characters after it, to the first
        // minor digit.
        k += 4;
        text += QLatin1Char('.');
        if (isDigit(at(k))) {
            text += QLatin1Char(at(k));
            v.minor = at(k) - '0';
        }
        v.minor *= 10;
        ++k;
        if (isDigit(at(k))) {
            text += QLatin1Char(at(k));
            v.minor += at(k) - '0';
        }
    }
    // Moves on to the blank before the date; the nine characters taken below are that blank and
    // eight of date, such as " 03/14/19".
    while (k < n && at(k) != ' ')
        ++k;
    if (k >= 1 && k <= n)
        text += QString::fromLatin1(reply.mid(k - 1, 9));
    v.osVerDate = text;
    return v;
}

bool ParseFloat(const QByteArray& reply, double* value)
{
    QByteArray text = reply;
    const qsizetype pct = text.indexOf('%');
    if (pct >= 0)
        text.truncate(pct);
    text = Trimmed(text);
    // from_chars accepts a leading minus but no plus, so the plus is taken off first.
    if (text.startsWith('+'))
        text.remove(0, 1);
    if (text.isEmpty())
        return false;
    double v = 0;
    const char* begin = text.constData();
    const char* end = begin + text.size();
    // from_chars reads "." whatever the user's locale and changes nothing
    // process-wide.
    const auto res = std::from_chars(begin, end, v, std::chars_format::general);
    // The whole text must be used up, so "1.2x" fails. The finite test is needed because
    // from_chars also reads "inf" and "nan".
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

namespace {
// Reads 1 or 2 digits; false when none.
bool twoDigits(const QByteArray& s, qsizetype& i, int* out)
{
    int v = 0;
    int count = 0;
    while (i < s.size() && count < 2 && s.at(i) >= '0' && s.at(i) <= '9') {
        v = v * 10 + (s.at(i) - '0');
        ++i;
        ++count;
    }
    *out = v;
    return count > 0;
}
bool expect(const QByteArray& s, qsizetype& i, char c)
{
    // On a mismatch i stays where it is, and the caller gives up.
    if (i < s.size() && s.at(i) == c) {
        ++i;
        return true;
    }
    return false;
}
}  // namespace

qint32 ParseTime(const QByteArray& reply)
{
    QByteArray text = reply;
    const qsizetype dot = text.indexOf('.');
    // Takes out the dot and two digits. A third digit would stay behind and make the final length
    // test fail. "12:34:56.78" becomes 12:34:56, or 45296 seconds.
    if (dot >= 0)
        text.remove(dot, 3);  // the hundredths
    text = Trimmed(text);
    qsizetype i = 0;
    int h = 0, m = 0, s = 0;
    if (!twoDigits(text, i, &h) || !expect(text, i, ':') || !twoDigits(text, i, &m) ||
        !expect(text, i, ':') || !twoDigits(text, i, &s) || i != text.size())
        return -1;
    if (h > 23 || m > 59 || s > 59)
        return -1;
    return h * 3600 + m * 60 + s;
}

qint32 ParseDate(const QByteArray& reply)
{
    const QByteArray text = Trimmed(reply);
    qsizetype i = 0;
    int mo = 0, d = 0;
    if (!twoDigits(text, i, &mo) || !expect(text, i, '/') || !twoDigits(text, i, &d) ||
        !expect(text, i, '/'))
        return -1;
    const qsizetype yearStart = i;
    int y = 0;
    while (i < text.size() && text.at(i) >= '0' && text.at(i) <= '9' && i - yearStart < 4) {
        y = y * 10 + (text.at(i) - '0');
        ++i;
    }
    const qsizetype digits = i - yearStart;
    // Years have two or four digits; "3/14/019" is refused here.
    if (i != text.size() || (digits != 2 && digits != 4))
        return -1;
    if (digits == 2)
        y += y < 90 ? 2000 : 1900;  // two-digit years from 1990 on
    const QDate date(y, mo, d);
    // QDate refuses days such as 02/30. The year limit keeps the day number at 0 or above, so -1
    // can only mean failure.
    if (!date.isValid() || y < 1600)
        return -1;
    return static_cast<qint32>(QDate(1600, 1, 1).daysTo(date));
}

}  // namespace vktreply
