// The progress title of a running memory transfer: the bytes received,
// and where the transfer's size is known beforehand its total, the share
// done and the time left at the rate seen so far.
#pragma once

#include <QString>
#include <QtGlobal>

namespace devicelink {

// "Bytes Transferred:  70103", or with a total "Bytes Transferred:  70103
// of 184333 (38%)" and, when msLeft is not negative, ", 1:58 left". A
// transfer that outgrew its total (a gauge with a larger log) shows the
// bytes alone.
QString TransferTitle(qint64 bytes, qint64 total, qint64 msLeft = -1);
// The same without its "Bytes Transferred:  ": "70103 of 184333 (38%),
// 1:58 left", or the bytes alone.
QString TransferShare(qint64 bytes, qint64 total, qint64 msLeft = -1);
// "1:58", "1:02:05": whole seconds, rounded up.
QString DurationText(qint64 ms);
// What a transfer that has had nothing from the other side for silentMs
// says about it: ", no data for 10 s" in steps of kQuietStepMs (so that a
// long silence gives a few lines, not one a second); empty below a step.
QString SilenceText(qint64 silentMs);
constexpr qint64 kQuietStepMs = 5000;

class TransferMeter {
public:
    // A new transfer; total 0 when its size is not known.
    void Start(qint64 total);
    qint64 Total() const { return total_; }
    // The title for `bytes` received at `nowMs` of a steady clock. The
    // rate is taken from the first bytes seen on (the gauge's search and
    // the synchronising before them do not count), and the time left is
    // shown once it has been measured over a few seconds.
    QString Title(qint64 bytes, qint64 nowMs);
    // The same for a line that has been silent for silentMs: from the
    // first quiet step on, the silence is told instead of the time left
    // (a rate that has stopped tells nothing of the time).
    QString Title(qint64 bytes, qint64 nowMs, qint64 silentMs);

    // How long the rate is measured before the time left is shown.
    static constexpr qint64 kSettleMs = 3000;

private:
    qint64 total_ = 0;
    // The first bytes counted, and when: the rate is reckoned from them.
    void Seed(qint64 bytes, qint64 nowMs);
    qint64 firstBytes_ = -1;
    qint64 firstMs_ = 0;
};

}  // namespace devicelink
