/*
 * Loads an Intel HEX image, has it tagged, and presents the tagged elements as rows of table text.
 * Load fills a separate image and swaps it in only on success, and Retag follows whenever image_
 * is replaced. Cell takes a row through EntryIndex to a byte position and its tag, and the static
 * Tag functions turn that tag into name, type, size and description. Save writes the same image
 * back.
 */
#include "service/XFDump.h"
#include "platform/FileNames.h"

#include "service/Recovery.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>

namespace service {

namespace {
// Serves both the first image and Load's scratch image, so a swap never changes size, address mask
// or settings.
std::unique_ptr<XModemArray> NewImage()
{
    auto x = std::make_unique<XModemArray>(XFDumpDocument::kSize);
    x->SetAddressMask(0xFFFF);
    x->KeepTags = true;
    x->KeepReadingDetails = true;
    return x;
}

// The gap between the ranges holds codes with cases of their own, and 0xF8, which has none. The
// Tag functions ask this only in their default branch, so a new case there takes precedence.
bool CountMarker(int tag) { return (tag >= 0xF0 && tag <= 0xF2) || (tag >= 0xF9 && tag <= 0xFE); }
}  // namespace

// The initialiser creates image_ before Retag dereferences it, so a new document is tagged from
// the start.
XFDumpDocument::XFDumpDocument() : image_(NewImage()) { Retag(); }

bool XFDumpDocument::Load(const QString& file, QString* error)
{
    QString why;
    // Lets the code below write to err whether or not the caller passed a pointer.
    QString& err = error ? *error : why;
    err.clear();
    err = PlainFileError(file);
    if (!err.isEmpty())
        return false;
    // A failed read leaves image_ and file_ as they were; they change together once the whole file
    // is in.
    auto scratch = NewImage();
    if (!LoadIntelHex(*scratch, file, &err))
        return false;
    scratch->ResetWindow();
    image_ = std::move(scratch);
    file_ = file;
    Retag();
    return true;
}

// Works on whatever image_ holds, so Load calls it after the swap; earlier it would tag the old
// image.
void XFDumpDocument::Retag()
{
    image_->KeepTags = true;
    image_->KeepReadingDetails = true;
    image_->FindFirstData();
    image_->TagXFImage();
}

// A negative EntryCount counts as no rows.
int XFDumpDocument::ElementCount() const { return std::max(0, image_->EntryCount); }

int32_t XFDumpDocument::ElementPosition(int row) const
{
    // The count and the index are separate fields, so the row is checked against both before it is
    // used.
    if (row < 0 || row >= ElementCount() || size_t(row) >= image_->EntryIndex.size())
        return -1;
    return image_->EntryIndex[size_t(row)];
}

// Written is indexed by byte position, not by row. The -1 for a bad row matches no tag code, so
// the Tag functions answer it with their default texts.
int XFDumpDocument::ElementTag(int row) const
{
    const int32_t p = ElementPosition(row);
    return p < 0 || size_t(p) >= image_->Written.size() ? -1 : image_->Written[size_t(p)];
}

QStringList XFDumpDocument::Headings()
{
    return {QStringLiteral("Address"), QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Value"),
            QStringLiteral("Hex (low to high)"), QStringLiteral("Description")};
}

// Has to stay in step with the branches Cell takes for column 0; in both, other modes mean the
// address.
QString XFDumpDocument::Heading0(Column0 mode)
{
    switch (mode) {
    case Column0::ReadingNumber: return QStringLiteral("Rdng. #");
    case Column0::DateTime: return QStringLiteral("Date/Time");
    default: return QStringLiteral("Address");
    }
}

QString XFDumpDocument::TagName(int tag)
{
    switch (tag) {
    case 0xC0: return QStringLiteral("Stack byte");
    case 0xC1: return QStringLiteral("Reading Number");
    case 0xC2: return QStringLiteral("Reading Date");
    case 0xC3: return QStringLiteral("Temperature Count");
    case 0xC4: return QStringLiteral("Pressure Count");
    case 0xC5: return QStringLiteral("stack/rdng/date indicator");
    case 0xF3: return QStringLiteral("I2C Status byte");
    case 0xF4: case 0xF5: case 0xF6: return QStringLiteral("I2C SDA Lo byte");
    case 0xF7: return QStringLiteral("I2C Available error");
    case 0xFF: return QStringLiteral("reading/date indicator");
    // The nine count markers share one name and type; only TagDescription tells them apart.
    default: return CountMarker(tag) ? QStringLiteral("count indicator") : QStringLiteral("not imp");
    }
}

QString XFDumpDocument::TagType(int tag)
{
    switch (tag) {
    case 0xC0: return QStringLiteral("byte");
    case 0xC1: return QStringLiteral("3 bytes");
    case 0xC2: return QStringLiteral("6 bytes");
    case 0xC3: case 0xC4: return QStringLiteral("integer");
    case 0xC5: return QStringLiteral("indicator/1 stack/3 rdng/6 date");
    case 0xF3: return QStringLiteral("indicator/byte");
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: return QStringLiteral("indicator");
    case 0xFF: return QStringLiteral("indicator/3 rdng/6 date");
    default: return CountMarker(tag) ? QStringLiteral("indicator/2 integers") : QStringLiteral("N/A");
    }
}

QString XFDumpDocument::TagDescription(int tag)
{
    switch (tag) {
    case 0xC0: return QStringLiteral("Stack location when routine called");
    case 0xC1: return QStringLiteral("Reading Number (zero-based)");
    case 0xC2: return QStringLiteral("Reading Date, low to high");
    case 0xC3: return QStringLiteral("Temperature Counts, high to low");
    case 0xC4: return QStringLiteral("Pressure Counts, high to low");
    case 0xC5: return QStringLiteral("Indicator for Stack/Reading/Date");
    case 0xF0: return QStringLiteral("I2C Counts 40mS after turn-on");
    case 0xF1: return QStringLiteral("I2C Counts 30mS after turn-on");
    case 0xF2: return QStringLiteral("I2C Counts 20mS after turn-on");
    case 0xF3: return QStringLiteral("I2C Transducer Status Byte");
    case 0xF4: return QStringLiteral("Indicator I2C SDA low after 10 1mS wait loops");
    case 0xF5: return QStringLiteral("Indicator I2C SDA low prior to 1mS wait");
    case 0xF6: return QStringLiteral("Indicator I2C SDA low at I2CRESET");
    case 0xF7: return QStringLiteral("Indicator for Error in I2CAVAIL routine");
    case 0xF9: return QStringLiteral("I2C Counts - after 250mS delay in force");
    case 0xFA: return QStringLiteral("I2C Counts - after 50mS delay in force");
    case 0xFB: return QStringLiteral("I2C Counts - 1st reading during force");
    case 0xFC: return QStringLiteral("I2C Counts at TKI2C_B after valid status");
    case 0xFD: return QStringLiteral("I2C Counts at power-up after PCON");
    case 0xFE: return QStringLiteral("I2C Counts 10mS after turn-on");
    case 0xFF: return QStringLiteral("Indicator for Stack/Reading/Date");
    // Any other code (0xF8 included) is one the firmware does not write.
    default: return QStringLiteral("Not implemented yet");
    }
}

// The number of bytes Cell shows in the hex column. A count marker gives 1 although its type text
// names two integers as well, while 0xF3 gives 2, for the indicator and its byte. 0 means an
// unknown tag, which Cell shows as "N/A".
int XFDumpDocument::TagByteCount(int tag)
{
    switch (tag) {
    case 0xC0: case 0xC5: return 1;
    case 0xC1: return 3;
    case 0xC2: return 6;
    case 0xC3: case 0xC4: return 4;
    case 0xF3: return 2;
    case 0xF4: case 0xF5: case 0xF6: case 0xF7: case 0xFF: return 1;
    default: return CountMarker(tag) ? 1 : 0;
    }
}

QString XFDumpDocument::Cell(int row, int column, Column0 mode) const
{
    // Settled before the column is looked at, so no branch below indexes a vector with -1.
    const int32_t p = ElementPosition(row);
    if (p < 0)
        return {};
    const int tag = ElementTag(row);
    const XModemArray& x = *image_;
    switch (column) {
    case 0:
        if (mode == Column0::ReadingNumber) {
            // 0 stands for no number, and a position beyond the vector is treated the same way.
            const int32_t n = size_t(p) < x.ReadingNumbers.size() ? x.ReadingNumbers[size_t(p)] : 0;
            return n == 0 ? QStringLiteral("N/A") : QString::number(n);
        }
        if (mode == Column0::DateTime) {
            const int32_t d = size_t(p) < x.ReadingDates.size() ? x.ReadingDates[size_t(p)] : 0;
            if (d <= 0)
                return QStringLiteral("N/A");
            const int32_t t = size_t(p) < x.ReadingTimes.size() ? x.ReadingTimes[size_t(p)] : 0;
            // Day numbers count from 1 January 1600.
            const QDate date = QDate(1600, 1, 1).addDays(d);
            // t counts seconds from midnight: 3661 shows as 01:01:01. The clamp is needed because
            // addSecs wraps past midnight, so 86400 would show as 00:00:00. Day number 31 gives
            // 02/01.
            return date.toString(QStringLiteral("MM/dd ")) +
                   QTime(0, 0).addSecs(std::clamp(t, 0, 86399)).toString(QStringLiteral("hh:mm:ss"));
        }
        return QString::fromStdString(x.AddressText(p));
    case 1: return TagName(tag);
    case 2: return TagType(tag);
    case 3:
        switch (tag) {
        case 0xC1: return QString::number(x.ReadUInt24(p));
        case 0xC2: return QStringLiteral("Reading Date");
        // The cast makes the count signed: 0xFFFFFFFE shows as -2.
        case 0xC3: case 0xC4: return QString::number(qint32(x.ReadUInt32BE(p)));
        case 0xC5: return QStringLiteral("N/A");
        // Of the tags left, 0xC0 and the known ones from 0xF0 up give "byte"; 0xF8 has a byte
        // count of 0 and gives "N/A".
        default: return tag == 0xC0 || tag >= 0xF0 ? (TagByteCount(tag) ? QStringLiteral("byte") : QStringLiteral("N/A"))
                                                   : QStringLiteral("N/A");
        }
    case 4: {
        const int n = TagByteCount(tag);
        return n ? QString::fromStdString(x.HexText(p, n)) : QStringLiteral("N/A");
    }
    case 5: return TagDescription(tag);
    default: return {};
    }
}

// Only the lowest bit counts: 0x03 is green, 0x02 red.
QColor XFDumpDocument::ByteColour(int byte) { return byte & 1 ? QColor(0, 255, 0) : QColor(255, 0, 0); }

bool XFDumpDocument::Save(const QString& file, QString* error)
{
    QString why;
    QString& err = error ? *error : why;
    err.clear();
    // Turned down before the image's window is touched.
    if (file.isEmpty()) {
        err = QStringLiteral("No file name was given.");
        return false;
    }
    // Save works on the document's own image, not on a copy, so the window, record length and
    // cursor set below are changed on the image the table reads.
    XModemArray& x = *image_;
    x.ResetWindow();
    const int32_t end = x.FindDataEnd(false);
    x.SetRecordLength(32);
    bool ok;
    if (end < 0) {
        // Nothing but zeros: one zero byte keeps the file a loadable image.
        x.SetWindowEnd(0);
        ok = x.SaveHexFile(platform::FileNameBytes(file), false);
    } else {
        x.SetWindowEnd(end);
        ok = x.SaveHexFile(platform::FileNameBytes(file), false);
    }
    // Done before ok is looked at, so a failed write leaves window and cursor just as a good one
    // does.
    x.ResetWindow();
    x.SetCursor(0);
    if (!ok)
        err = QStringLiteral("%1 could not be written.").arg(file);
    return ok;
}

}  // namespace service
