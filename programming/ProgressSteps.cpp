/*
 * Keeps the state of the flash programming list and announces changes by signal, so that a view
 * can redraw itself from the getters. Changed carries no detail, while a new memo line travels
 * with its own signal. Finished and stopped are one-way: nothing here sets them back, so another
 * run needs a new object.
 */
#include "programming/ProgressSteps.h"

#include "devicelink/TransferTotals.h"

namespace flash {

namespace {
// The position is the item number, and SetCurrentStep depends on it: item 5 is the checksum step.
const char* const kCaptions[ProgressSteps::kItems] = {
    "  Finding QUELD",
    "  Clearing EEPROM",
    "  Clearing Flash",
    "  Downloading Code 0000-0FFF to XRAM at 1000-1FFF",
    "  Copying XRAM 1000-1FFF to EEPROM at 0000-0FFF",
    "  Verifying EEPROM Checksum",
    "  Inverting EEPROM 0000-7FFF",
    "  Copying EEPROM 0000-7FFF to Flash 8000-FFFF",
    "  Comparing EEPROM 0000-7FFF to Flash 8000-FFFF",
    "  Erase/Duplicate Flash Code to Boot Code",
    "  Verify Checksum in new Boot Code",
};
}  // namespace

ProgressSteps::ProgressSteps(QObject* parent) : QObject(parent)
{
    for (int i = 0; i < kItems; ++i) {
        captions_[size_t(i)] = QString::fromLatin1(kCaptions[i]);
        images_[size_t(i)] = NotDone;
    }
}

QString ProgressSteps::DefaultCaption(int item)
{
    return item >= 0 && item < kItems ? QString::fromLatin1(kCaptions[item]) : QString();
}

QString ProgressSteps::Caption(int item) const
{
    return item >= 0 && item < kItems ? captions_[size_t(item)] : QString();
}

void ProgressSteps::SetCaption(int item, const QString& caption)
{
    if (item < 0 || item >= kItems)
        return;
    captions_[size_t(item)] = caption;
    emit Changed();
}

int ProgressSteps::ItemImage(int item) const
{
    // 0 is none of the Image values, so a caller can tell a bad index from a real state.
    return item >= 0 && item < kItems ? images_[size_t(item)] : 0;
}

void ProgressSteps::SetItemImage(int item, int image)
{
    if (item < 0 || item >= kItems)
        return;
    images_[size_t(item)] = image;
    emit Changed();
}

void ProgressSteps::SetCurrentStep(int n)
{
    // A bad n leaves the current item alone, but the status check and the signal still follow. The
    // step left behind keeps the image the last blink gave it until SetItemImage settles it.
    if (n >= 0 && n < kItems)
        current_ = n;
    if (current_ >= 5)
        status_.clear();
    emit Changed();
}

void ProgressSteps::AddMemo(const QString& line)
{
    memo_ << line;
    emit MemoAdded(line);
}

void ProgressSteps::SetStatusText(const QString& text)
{
    status_ = text;
    emit Changed();
}

void ProgressSteps::TransferStatus(qint64 bytes, qint64 length)
{
    SetStatusText(bytes != 0 ? QStringLiteral("Bytes Transferred:  %1 of %2").arg(bytes).arg(length)
                             : QStringLiteral("Synchronizing Transfer"));
}

void ProgressSteps::PageTransferStatus(int page, int pages, qint64 bytes, qint64 length, qint64 before, qint64 total,
                                       qint64 elapsedMs)
{
    // page counts from 0 and is shown from 1: page 2 of 14 reads "page 3 of 14".
    if (bytes == 0) {
        SetStatusText(QStringLiteral("Synchronizing Transfer (page %1 of %2)").arg(page + 1).arg(pages));
        return;
    }
    SetStatusText(QStringLiteral("Bytes Transferred:  %1 of %2 (page %3 of %4); in all %5")
                      .arg(bytes)
                      .arg(length)
                      .arg(page + 1)
                      .arg(pages)
                      .arg(transfer::TotalsText(before + bytes, total, elapsedMs)));
}

void ProgressSteps::SetBlinking(bool on)
{
    // A stopped list refuses to blink again, even if the chain still asks for it.
    blinking_ = on && !stopped_;
    emit Changed();
}

void ProgressSteps::BlinkTick()
{
    if (!blinking_)
        return;
    int& img = images_[size_t(current_)];
    // A failed image also turns into done here, so blinking has to be off before the current item
    // is marked failed.
    img = img == Done ? NotDone : Done;
    emit Changed();
}

void ProgressSteps::ShowFinished()
{
    // Leaves the blink as it is; SetBlinking(false) or ShowStopped ends it.
    finished_ = true;
    emit Changed();
}

void ProgressSteps::ShowStopped()
{
    stopped_ = true;
    blinking_ = false;
    emit Changed();
}

}  // namespace flash
