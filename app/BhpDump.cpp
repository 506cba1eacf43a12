/*
 * Converts a fixed-layout binary parameter file into labelled text lines. DumpFile reads the
 * bytes, DumpLines checks them and walks the fields at fixed offsets, and the small decoders turn
 * each field into text that does not depend on the machine's byte order or locale. The text is
 * written only after the whole dump has succeeded, so a rejected input leaves an earlier output
 * file untouched.
 */
#include "app/BhpDump.h"
#include "platform/FileNames.h"

#include "recording/SaveGuard.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace bhp {

// The array has no closing zero byte, so it must be compared by its length of 24 and not as a C
// string. The extern declaration in the header is what makes this const array visible to other
// files.
const char kHeader[24] = {'K', 'O', 'V', 'R', ' ', 'v', '3', '.', '0', ' ', 'B', 'H',
                          'P', ' ', 'F', 'I', 'L', 'E', ' ', ' ', ' ', ' ', ' ', 0x1A};

namespace {

// Puts the eight bytes together with the last one highest (little-endian), then copies the bits
// into a double: 00 00 00 00 00 00 F0 3F gives 1.0. The caller must make sure that at + 7 lies
// inside the data.
double Double(const QByteArray& b, int at)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | static_cast<uint8_t>(b[at + i]);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// The cast to int16_t brings back the sign: the bytes FF FF give -1, not 65535.
int Int16(const QByteArray& b, int at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8)));
}

// Up to the zero byte, never beyond the field's 9 bytes.
QString Text9(const QByteArray& b, int at)
{
    // A field that uses all nine bytes has no zero byte, so the count has to end the loop as well.
    int n = 0;
    while (n < 9 && b[at + n] != '\0')
        ++n;
    return QString::fromLatin1(b.constData() + at, n);
}

// The class library's plain floating-point text: general format, up to
// 15 significant digits, fixed notation for decimal exponents -4 to 14
// and otherwise "1.5E20", "1E-5" (capital E, no plus sign, no leading
// zeros in the exponent); "NAN", "INF" and "-INF" for the special values.
// Written the same in every locale.
QString Num(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Catches negative zero too, which to_chars would write as "-0".
    if (v == 0.0)
        return QStringLiteral("0");
    char buf[64];
    // The longest text at 15 digits fits easily into 64 bytes, so the error code is not looked at.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    const std::string s(buf, r.ptr);
    const size_t e = s.find('e');
    if (e == std::string::npos)
        return QString::fromStdString(s);
    // For 1E-5 the text is "1e-05": ex starts as "-05", loses its sign and then its zero, and the
    // parts join again as "1", "E", "-", "5".
    std::string ex = s.substr(e + 1);
    const bool negative = !ex.empty() && ex[0] == '-';
    if (!ex.empty() && (ex[0] == '-' || ex[0] == '+'))
        ex.erase(0, 1);
    // Stops at one digit, so an exponent never becomes empty.
    while (ex.size() > 1 && ex[0] == '0')
        ex.erase(0, 1);
    return QString::fromStdString(s.substr(0, e) + 'E' + (negative ? "-" : "") + ex);
}

}  // namespace

QString OutputName(const QString& path)
{
    const QFileInfo fi(path);
    // Only the last extension goes: "well.1.bhp" becomes "well.1.TXT". A name such as ".bhp" has
    // no base, so its full name is kept and gives ".bhp.TXT".
    const QString base = fi.completeBaseName().isEmpty() ? fi.fileName() : fi.completeBaseName();
    return fi.path() + u'/' + base + QStringLiteral(".TXT");
}

bool DumpLines(const QByteArray& b, const QString& path, QStringList* lines, QString* error)
{
    lines->clear();
    // The length is tested first so that memcmp stays inside the data.
    if (b.size() < 24 || std::memcmp(b.constData(), kHeader, 24) != 0) {
        *error = QStringLiteral("Error - not a BHP file.  Please retry.");
        return false;
    }
    // From here on every fixed offset below is in range. Bytes beyond the 581st are accepted and
    // ignored.
    if (b.size() < kFileSize) {
        *error = QStringLiteral("The BHP file %1 is too short (%2 of %3 bytes); nothing was written.")
                     .arg(path).arg(b.size()).arg(kFileSize);
        return false;
    }
    QStringList& l = *lines;
    l << QStringLiteral("Filename: ") + path;
    static const char* const heads1[] = {"Dry Gas Gravity = ", "Mole % CO2 = ",  "Mole % N2 = ",
                                         "Mole % H2S = ",      "Flowing WHT (F) = ", "BHT (F) = ",
                                         "Tubing length (ft) = ", "Mid-Perf TVD (ft) = ", "Flow Area I.D. (in) = "};
    // Nine doubles fill bytes 24 to 95; the flag byte at 96 follows directly.
    int at = 24;
    for (const char* h : heads1) {
        l << QString::fromLatin1(h) + Num(Double(b, at));
        at += 8;
    }
    l << QStringLiteral("Use Date = ") + (b[96] != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    l << QStringLiteral("Start Date = ") + Text9(b, 97);
    l << QStringLiteral("Start Time = ") + Text9(b, 106);
    l << QStringLiteral("Thermal Decay exponent = ") + Num(Double(b, 115));
    l << QStringLiteral("Flow Column = ") + QString::number(Int16(b, 123));
    static const char* const heads2[] = {"Condensate BBl/MMCF = ", "Condensate API Gravity = ", "H2O BBl/MMCF = ",
                                         "H2O PPM Chlorides = ",   "Gravity H2O = ",            "Effective Gas Gravity = ",
                                         "Flow Rate (MCF/D) = "};
    at = 125;
    for (const char* h : heads2) {
        l << QString::fromLatin1(h) + Num(Double(b, at));
        at += 8;
    }
    static const char* const sets[] = {"Condensate BBl/MMCF[", "Condensate API Gravity[", "H2O BBl/MMCF[",
                                       "H2O PPM Chlorides[",   "Gravity H2O[",            "Effective Gas Gravity["};
    for (int i = 0; i < 8; ++i) {
        // A set takes 50 bytes, a two-byte record number and six doubles. The last one starts at
        // 181 + 350 = 531 and ends at byte 580, the last of the file.
        const int base = 181 + 50 * i;
        l << QStringLiteral("BHP Start Record[") + QString::number(i) + QStringLiteral("]= ") +
                 QString::number(Int16(b, base));
        for (int k = 0; k < 6; ++k)
            l << QString::fromLatin1(sets[k]) + QString::number(i) + QStringLiteral("]= ") + Num(Double(b, base + 2 + 8 * k));
    }
    return true;
}

bool DumpFile(const QString& path, QString* outPath, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Error - not a BHP file.  Please retry.");
        return false;
    }
    // Reads at most 582 bytes, however large the file is.
    const QByteArray bytes = f.read(kFileSize + 1);
    f.close();
    QStringList lines;
    if (!DumpLines(bytes, QFileInfo(path).absoluteFilePath(), &lines, error))
        return false;
    const QString out = OutputName(path);
    // The name is handed out before the write, so the caller has it even when writing fails.
    // outPath may be null, error may not.
    if (outPath)
        *outPath = out;
    const std::string text = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString();
    std::string why;
    if (!WriteFileSafely(platform::FileNameBytes(out), text, &why)) {
        *error = QStringLiteral("Could not write %1: %2").arg(out, QString::fromStdString(why));
        return false;
    }
    return true;
}

}  // namespace bhp
