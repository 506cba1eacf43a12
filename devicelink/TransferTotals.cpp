#include "devicelink/TransferTotals.h"

#include "devicelink/TransferMeter.h"

#include <QRegularExpression>

#include <algorithm>

namespace transfer {

QString TotalsText(qint64 done, qint64 total, qint64 elapsedMs)
{
    // The time left at the rate so far, once a second has passed and
    // something came.
    const qint64 msLeft = done > 0 && done <= total && elapsedMs >= 1000 ? (total - done) * elapsedMs / done : -1;
    return devicelink::TransferShare(done, total, msLeft);
}

qint64 HexUploadLength(uint32_t first, uint32_t last)
{
    if (first > last)
        return 0;
    constexpr qint64 kEnd = 13;  // ":00000001FF\r\n"
    // A record for each 16-byte line the range touches, each 13 characters
    // (':', count, address, type, sum, CR LF) and two for each of its
    // bytes: counted at once, as the command log's upload length is
    // worked out while the program starts.
    const qint64 records = qint64(last >> 4) - qint64(first >> 4) + 1;
    const qint64 bytes = qint64(last) - qint64(first) + 1;
    return kEnd + 13 * records + 2 * bytes;
}

qint64 XmodemDownloadLength(uint32_t first, uint32_t last)
{
    if (first > last)
        return 0;
    constexpr qint64 kHead = 6, kBlock = 128;
    const qint64 n = kHead + qint64(last) - qint64(first) + 1;
    return (n + kBlock - 1) / kBlock * kBlock;
}

qint64 HexDownloadLength(uint32_t first, uint32_t last)
{
    if (first > last)
        return 0;
    constexpr qint64 kEnd = 13;      // ":00000001FF\r\n"
    constexpr qint64 kSegment = 17;  // ":02000002SSSSCC\r\n"
    qint64 n = 0;
    for (uint64_t a = first; a <= last;) {
        const uint64_t bankEnd = std::min<uint64_t>(last, a | 0xFFFF);
        if (a != first || (a & 0xFFFF0000u) != 0)
            n += kSegment;
        // The bank's records alone: its length less the end record.
        n += HexUploadLength(uint32_t(a & 0xFFFF), uint32_t(bankEnd & 0xFFFF)) - kEnd;
        a = bankEnd + 1;
    }
    return n + kEnd;
}

qint64 UploadReplyLength(const QString& command)
{
    static const QRegularExpression re(QStringLiteral("^UH[0-9A-F]{2}(?::[0-9A-F]{2})?:([0-9A-F]{4})-([0-9A-F]{4})/([0-9A-F]{4})$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(command.trimmed());
    if (!m.hasMatch())
        return -1;
    const uint32_t a = m.captured(1).toUInt(nullptr, 16), b = m.captured(2).toUInt(nullptr, 16),
                   off = m.captured(3).toUInt(nullptr, 16);
    if (b < a)
        return -1;
    const uint32_t first = (a + off) & 0xFFFFu;
    const uint32_t last = first + (b - a);
    if (last > 0xFFFFu)
        return -1;  // the gauge would wrap the range: no length told
    constexpr qint64 kOk = 4;  // "OK\r\n"
    return command.size() + HexUploadLength(first, last) + kOk;
}

}  // namespace transfer
