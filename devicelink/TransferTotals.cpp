#include "devicelink/TransferTotals.h"

#include <QRegularExpression>

#include <algorithm>

namespace transfer {

QString DurationText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString TotalsText(qint64 done, qint64 total, qint64 elapsedMs)
{
    if (total <= 0 || done > total || done < 0)
        return QString::number(std::max<qint64>(done, 0));
    const qint64 percent = done * 100 / total;
    QString text = QStringLiteral("%1 of %2 (%3%)").arg(done).arg(total).arg(percent);
    if (done > 0 && elapsedMs >= 1000) {
        // At the rate so far, rounded up to the next second.
        const double msLeft = double(total - done) * double(elapsedMs) / double(done);
        text += QStringLiteral(", %1 left").arg(DurationText(qint64((msLeft + 999.0) / 1000.0)));
    }
    return text;
}

qint64 HexUploadLength(uint32_t first, uint32_t last)
{
    if (first > last)
        return 0;
    constexpr qint64 kEnd = 13;  // ":00000001FF\r\n"
    qint64 n = kEnd;
    for (uint64_t a = first; a <= last;) {
        const uint64_t end = std::min<uint64_t>(last, a | 0x0F);
        n += 13 + 2 * qint64(end - a + 1);  // ':', count, address, type, data, sum, CR LF
        a = end + 1;
    }
    return n;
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
