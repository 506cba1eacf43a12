/*
 * Builds the gauge queries for the anomaly counter page and decodes the reply. The rev level picks
 * the base address in both queries, ReplyLines cuts the reply into lines, and LoadPage checks each
 * record before its bytes go into the page that HasAnomalies scans.
 */
#include "devicelink/FieldAnomalyPage.h"
#include "recording/HexDigits.h"

#include <QRegularExpression>

namespace fapage {

QString PresenceQuery(int rev)
{
    return rev <= 6 ? QStringLiteral("UE64FF") : rev <= 10 ? QStringLiteral("UE80FF") : QStringLiteral("UE00FF");
}

QString PageRequest(int rev)
{
    return rev <= 6 ? QStringLiteral("UHFF:00:6400-64FF")
         : rev <= 10 ? QStringLiteral("UHFF:00:8000-80FF") : QStringLiteral("UHFF:00:0000-00FF");
}

QStringList ReplyLines(const QString& reply)
{
    static const QRegularExpression re(QStringLiteral("[\r\n]+"));
    return reply.split(re, Qt::SkipEmptyParts);
}

namespace {

int hexNibble(char c)
{
    return HexDigitValue(c);
}

// The record's bytes (count, address, type, data, checksum) when the line
// is a well-formed record.
bool recordBytes(const QByteArray& line, QByteArray& out)
{
    // The shortest record has 11 characters: the colon and five bytes as ten digits.
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0)
        return false;
    out.clear();
    unsigned sum = 0;
    for (qsizetype i = 1; i + 1 < line.size(); i += 2) {
        const int hi = hexNibble(line[i]);
        const int lo = hexNibble(line[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        const int b = hi * 16 + lo;
        out.append(static_cast<char>(b));
        sum += unsigned(b);
    }
    const int count = static_cast<uint8_t>(out[0]);
    // The sum includes the checksum byte, so a good record adds up to 0 modulo 256: ":00000001FF"
    // gives 0x01 + 0xFF = 0x100. The size test also keeps LoadPage's reads of rec[4 + i] within
    // the record.
    return out.size() == count + 5 && (sum & 0xFF) == 0;
}

}  // namespace

int LoadPage(const QStringList& lines, Page& page)
{
    int stored = 0;
    QByteArray rec;
    for (const QString& l : lines) {
        if (!recordBytes(l.trimmed().toLatin1(), rec))
            continue;
        const int count = static_cast<uint8_t>(rec[0]);
        const int address = (static_cast<uint8_t>(rec[1]) << 8) | static_cast<uint8_t>(rec[2]);
        const int type = static_cast<uint8_t>(rec[3]);
        if (type == 1)
            break;
        if (type != 0)
            continue;
        // Only the low address byte counts: 0x64F0 and 0x80F0 both start at page[0xF0].
        for (int i = 0; i < count; ++i)
            page[size_t((address + i) & 0xFF)] = static_cast<uint8_t>(rec[4 + i]);
        stored += count;
    }
    return stored;
}

bool HasAnomalies(const Page& page)
{
    for (int p = 0x10; p <= 0xEF; ++p) {
        if (p == 0x17 || p == 0x1C || p == 0x86 || p == 0x87)
            continue;
        if (page[size_t(p)])
            return true;
    }
    return false;
}

}  // namespace fapage
