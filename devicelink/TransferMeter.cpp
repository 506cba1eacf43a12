/*
 * Builds the progress line of a transfer. Title passes each byte count to Seed, which fixes the
 * point the rate is measured from, and TransferTitle lays out the text. That point holds until
 * Start clears it, so Start must come before each further transfer.
 */
#include "devicelink/TransferMeter.h"

namespace devicelink {

QString DurationText(qint64 ms)
{
    // Whole seconds, rounded up: the last second left shows as 0:01.
    const qint64 s = (qMax<qint64>(ms, 0) + 999) / 1000;
    const qint64 h = s / 3600, m = s / 60 % 60, sec = s % 60;
    const QLatin1Char zero('0');
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, zero).arg(sec, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, zero);
}

QString SilenceText(qint64 silentMs)
{
    if (silentMs < kQuietStepMs)
        return {};
    // Dividing first drops the part step: 12300 ms gives 2 * 5, so "10 s".
    return QStringLiteral(", no data for %1 s").arg(silentMs / kQuietStepMs * (kQuietStepMs / 1000));
}

QString TransferShare(qint64 bytes, qint64 total, qint64 msLeft)
{
    // A total of 0 ends here too, which keeps the percent below from dividing by zero.
    if (total <= 0 || bytes > total || bytes < 0)
        return QString::number(qMax<qint64>(bytes, 0));
    QString t = QStringLiteral("%1 of %2 (%3%)").arg(bytes).arg(total).arg(bytes * 100 / total);
    if (msLeft >= 0)
        t += QStringLiteral(", %1 left").arg(DurationText(msLeft));
    return t;
}

QString TransferTitle(qint64 bytes, qint64 total, qint64 msLeft)
{
    return QStringLiteral("Bytes Transferred:  ") + TransferShare(bytes, total, msLeft);
}

void TransferMeter::Start(qint64 total)
{
    total_ = total > 0 ? total : 0;
    firstBytes_ = -1;
    firstMs_ = 0;
}

void TransferMeter::Seed(qint64 bytes, qint64 nowMs)
{
    // A count of 0 leaves firstBytes_ at -1, so a later call can still seed.
    if (firstBytes_ < 0 && bytes > 0) {
        firstBytes_ = bytes;
        firstMs_ = nowMs;
    }
}

QString TransferMeter::Title(qint64 bytes, qint64 nowMs)
{
    Seed(bytes, nowMs);
    qint64 left = -1;
    const qint64 spent = nowMs - firstMs_, gained = bytes - firstBytes_;
    // With total 1000, seeded at 100, 400 bytes after 3000 ms leave 600 * 3000 / 300 = 6000 ms.
    if (total_ > 0 && firstBytes_ >= 0 && spent >= kSettleMs && gained > 0 && bytes <= total_)
        left = (total_ - bytes) * spent / gained;
    return TransferTitle(bytes, total_, left);
}

QString TransferMeter::Title(qint64 bytes, qint64 nowMs, qint64 silentMs)
{
    const QString quiet = SilenceText(silentMs);
    if (quiet.isEmpty())
        return Title(bytes, nowMs);
    // This path skips the other Title, so bytes first seen during a silence are seeded here.
    Seed(bytes, nowMs);
    const QString head = bytes > 0 ? TransferTitle(bytes, total_) : QStringLiteral("Synchronizing Transfer");
    return head + quiet;
}

}  // namespace devicelink
