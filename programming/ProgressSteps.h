// What the flash programming progress list shows, without the window: the
// eleven steps with their state images (1 failed, 2 not done, 3 done), the
// current step (which blinks between 2 and 3), the memo of commands and
// replies, the transfer's status text and the button's caption. The
// programming chain writes into it; the progress list window shows it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

namespace flash {

class ProgressSteps : public QObject {
    Q_OBJECT
public:
    static constexpr int kItems = 11;
    enum Image { Failed = 1, NotDone = 2, Done = 3 };

    explicit ProgressSteps(QObject* parent = nullptr);

    static QString DefaultCaption(int item);
    QString Caption(int item) const;
    void SetCaption(int item, const QString& caption);
    int ItemImage(int item) const;
    void SetItemImage(int item, int image);

    int Current() const { return current_; }
    // Item n becomes current when 0 <= n < kItems; from item 5 on the
    // status text is cleared.
    void SetCurrentStep(int n);

    const QStringList& Memo() const { return memo_; }
    void AddMemo(const QString& line);

    QString StatusText() const { return status_; }
    void SetStatusText(const QString& text);
    // "Bytes Transferred:  n of length", or "Synchronizing Transfer" before
    // the first byte.
    void TransferStatus(qint64 bytes, qint64 length);
    // The same for page `page` (from 0) of `pages`, with what went before
    // it (`before` bytes of the `total` of all pages) and the time since
    // the first page began: "... of length (page 3 of 14); in all 25021 of
    // 134932 (18%), 2:10 left".
    void PageTransferStatus(int page, int pages, qint64 bytes, qint64 length, qint64 before, qint64 total,
                            qint64 elapsedMs);

    bool Blinking() const { return blinking_; }
    void SetBlinking(bool on);
    // One blink: the current item's image 3 becomes 2, anything else 3.
    void BlinkTick();

    // The sequence has ended: the button reads "&Close".
    bool Finished() const { return finished_; }
    void ShowFinished();
    // Nothing is running any more as far as the list goes (a Cancel was
    // pressed, or another road ended): the blink stops for good and the
    // button reads "&Close" from now on, though the sequence may still
    // finish the wait it is in.
    bool Stopped() const { return stopped_; }
    void ShowStopped();
    QString ButtonCaption() const
    {
        return finished_ || stopped_ ? QStringLiteral("&Close") : QStringLiteral("&Cancel");
    }

signals:
    void Changed();
    void MemoAdded(const QString& line);

private:
    std::array<QString, kItems> captions_;
    std::array<int, kItems> images_{};
    int current_ = 0;
    QStringList memo_;
    QString status_;
    bool blinking_ = false;
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace flash
