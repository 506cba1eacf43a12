/*
 * Rebuilds a damaged recording byte by byte from four equally sized images that share one address
 * space. Load fills an image through a scratch copy, so a refused file changes nothing, and Save
 * writes only the logical and target images. The whole-image tools build on each other:
 * CopyValidBytes sets target bytes and codes, SynthesizeHeaders then works on positions whose code
 * is still 0, and the hand-entry methods test code and target before they change either.
 * RecalculateDay1 comes last, as it looks for the code and value that ShortManual07 leaves. Labels
 * and the colour methods only read the images.
 */
#include "service/Recovery.h"
#include "platform/FileNames.h"

#include "recording/DataFileIO.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <vector>

namespace service {

namespace {
QString Hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

// The array spans the full 16 MB, but its window ends at 81919, so the byte tools can work beyond
// the part that is shown and saved.
std::unique_ptr<XModemArray> NewImage()
{
    auto x = std::make_unique<XModemArray>(RecoveryDocument::kImageSize);
    x->SetWindowEnd(RecoveryDocument::kWindowEnd);
    return x;
}

// Resolves links and relative parts so that two spellings of one file compare equal. Qt returns an
// empty canonical path for a file that does not exist, which is normal for a new save name, so the
// absolute path stands in for it.
QString Canonical(const QString& file)
{
    const QFileInfo fi(file);
    const QString c = fi.canonicalFilePath();
    return c.isEmpty() ? fi.absoluteFilePath() : c;
}

}  // namespace

QString PlainFileError(const QString& file)
{
    const std::string problem = vktio::PlainFileProblem(platform::FileNameBytes(file));
    if (problem.empty())
        return {};
    // The file is already known to be unusable here; this test only chooses between the two
    // messages.
    if (!QFileInfo::exists(file))
        return QStringLiteral("%1 does not exist.").arg(file);
    return QStringLiteral("%1 cannot be read: %2.").arg(file, QString::fromLocal8Bit(problem.c_str()));
}

bool LoadIntelHex(XModemArray& scratch, const QString& file, QString* error, QString* notice)
{
    // Every address the file names is taken in (the whole image); data
    // beyond the image means records the image cannot hold.
    scratch.ResetWindow();
    {
        // The block closes this handle before LoadHexFile opens the file by name.
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1 cannot be read (%2).").arg(QFileInfo(file).fileName(), f.errorString());
            return false;
        }
        // Not a single line that reads as a record once the capture's other
        // lines are dropped: no Intel HEX at all.
        bool record = false;
        // Reading stops at the first line that keeps 11 characters, the length of the shortest
        // Intel HEX record, such as ":00000001FF". An end record alone can therefore pass, which
        // is why the count of data bytes is tested again after loading.
        while (!record && !f.atEnd()) {
            const QByteArray line = f.readLine(1 << 16);
            const std::string kept = HexArray::FilterCapturedLine(line.toStdString());
            record = kept.size() >= 11;
        }
        if (!record) {
            *error = QStringLiteral("%1 holds no Intel HEX data records.").arg(QFileInfo(file).fileName());
            return false;
        }
    }
    if (!scratch.LoadHexFile(platform::FileNameBytes(file), true, 0)) {
        // A text cut short (a transfer that did not finish) holds its
        // records up to the cut: those are loaded, and the cut is said.
        // (It ends without its end record, or its last line is torn.)
        const bool cut =
            scratch.LoadError.find("no end record") != std::string::npos || scratch.LoadErrorEndsText;
        // Without a notice the caller has no way to learn that data is missing, so a cut text is
        // then refused like any other bad file.
        if (!cut || !notice) {
            *error = QStringLiteral("%1 is not a good Intel HEX file: %2")
                         .arg(QFileInfo(file).fileName(), QString::fromStdString(scratch.LoadError));
            return false;
        }
        // The second pass reads the file again and tolerates bad lines. The flag is cleared before
        // the result is looked at, so that neither outcome leaves the caller's scratch image in
        // the tolerant mode.
        scratch.SkipBadLines = true;
        const bool loaded = scratch.LoadHexFile(platform::FileNameBytes(file), true, 0);
        scratch.SkipBadLines = false;
        if (!loaded) {
            *error = QStringLiteral("%1 is not a good Intel HEX file: %2")
                         .arg(QFileInfo(file).fileName(), QString::fromStdString(scratch.LoadError));
            return false;
        }
        *notice = QStringLiteral("%1 ends before its end record (it was cut short): the records up to the cut are "
                                 "loaded, the rest is missing.")
                      .arg(QFileInfo(file).fileName());
        if (scratch.SkippedLines > 0)
            *notice += QStringLiteral("  %1 damaged line(s) were skipped.").arg(scratch.SkippedLines);
    }
    if (scratch.DataBytesParsed <= 0) {
        *error = QStringLiteral("%1 holds no Intel HEX data records.").arg(QFileInfo(file).fileName());
        return false;
    }
    // Compares the bytes parsed with those that found a place in the image. A byte written twice
    // or addressed past the end makes the two counts differ, and the file is refused rather than
    // loaded in part.
    const HexDataPlace place = PlaceOfHexData(scratch, 0, int64_t(scratch.Size) - 1);
    if (!place.Fits()) {
        *error = QStringLiteral("%1: %2 of its %3 data bytes lie outside the image's %4 bytes "
                                "(segment records out of range, or records written twice).")
                     .arg(QFileInfo(file).fileName())
                     .arg(qint64(place.Parsed - place.Taken))
                     .arg(scratch.DataBytesParsed)
                     .arg(scratch.Size);
        return false;
    }
    return true;
}

RecoveryDocument::RecoveryDocument()
{
    for (auto& i : images_)
        i = NewImage();
}

// A position outside the image reads as 0, so the label and colour methods can be asked about any
// p, for example -1, without a test of their own.
uint8_t RecoveryDocument::Byte(RecoveryImage which, int32_t p) const
{
    const XModemArray& x = Image(which);
    return p >= 0 && p < x.Size ? x.Buffer[size_t(p)] : 0;
}

bool RecoveryDocument::Load(RecoveryImage which, const QString& file, QString* error, QString* notice)
{
    QString why;
    // The references always point at a real string, the caller's or a local one, so the code below
    // can write messages without null tests.
    QString& err = error ? *error : why;
    err.clear();
    QString noted;
    QString& note = notice ? *notice : noted;
    note.clear();
    err = PlainFileError(file);
    if (!err.isEmpty())
        return false;
    // Everything is read into this scratch image. Until it is moved into images_ near the end,
    // each early return leaves the old image and its file name as they were.
    auto scratch = std::make_unique<XModemArray>(kImageSize);
    const bool fx = which == RecoveryImage::Original && QFileInfo(file).suffix().toUpper() == QLatin1String("FX");
    if (fx) {
        if (!scratch->LoadImageFile(platform::FileNameBytes(file))) {
            err = QString::fromStdString(scratch->LoadError);
            if (err.isEmpty())
                err = QStringLiteral("%1 is not a download image.").arg(file);
            return false;
        }
        // A download that did not finish: the bytes that came are loaded.
        if (!scratch->LoadError.empty() && !notice) {
            // Here LoadImageFile succeeded but left a text in LoadError, meaning a short download.
            // It is refused when the caller gave no notice to carry that text.
            err = QString::fromStdString(scratch->LoadError);
            return false;
        }
        if (!scratch->LoadError.empty())
            note = QString::fromStdString(scratch->LoadError)
                   + QStringLiteral(": the bytes it holds are loaded, the rest is missing.");
    } else {
        QString why2;
        // The test is on the caller's pointer, not on note, which always exists: a null notice
        // tells LoadIntelHex to refuse a cut text.
        if (!LoadIntelHex(*scratch, file, &why2, notice ? &note : nullptr)) {
            err = why2;
            return false;
        }
        // LoadIntelHex accepts data anywhere in the 16 MB. This second count, against the window
        // only, finds bytes that were stored but would be neither shown nor saved.
        const qint64 above = PlaceOfHexData(*scratch, 0, kWindowEnd).StoredOutside;
        if (above > 0) {
            err = QStringLiteral("%1: %2 of its data bytes lie above address 0x013FFF, the end of what this "
                                 "window holds (segment records out of range).")
                      .arg(QFileInfo(file).fileName())
                      .arg(above);
            return false;
        }
    }
    // LoadIntelHex widened the window to the whole image, so it is narrowed again before the
    // scratch image takes its place.
    scratch->SetWindowStart(0);
    scratch->SetWindowEnd(kWindowEnd);
    // The previous array is destroyed here, so a reference or buffer pointer taken from Image()
    // before a Load must not be used after it.
    images_[size_t(which)] = std::move(scratch);
    files_[size_t(which)] = file;
    return true;
}

// Compares resolved paths, so a source file is recognised through a link or a relative name too.
// Images without a loaded file are passed over.
bool RecoveryDocument::IsSourceFile(const QString& file) const
{
    const QString c = Canonical(file);
    for (RecoveryImage w : {RecoveryImage::Original, RecoveryImage::Corrupted}) {
        const QString& loaded = files_[size_t(w)];
        if (!loaded.isEmpty() && Canonical(loaded) == c)
            return true;
    }
    return false;
}

bool RecoveryDocument::Save(RecoveryImage which, const QString& file, QString* error)
{
    QString why;
    QString& err = error ? *error : why;
    err.clear();
    if (which != RecoveryImage::Logical && which != RecoveryImage::Target) {
        err = QStringLiteral("Only the logical and target images are saved.");
        return false;
    }
    if (file.isEmpty()) {
        err = QStringLiteral("No file name was given.");
        return false;
    }
    if (IsSourceFile(file)) {
        err = QStringLiteral("%1 is the original or corrupted file loaded in this window; it is never written over.")
                  .arg(file);
        return false;
    }
    XModemArray& x = Image(which);
    // Image() lets callers move the window, so it is set again to make the file cover addresses 0
    // to 81919.
    x.SetWindowStart(0);
    x.SetWindowEnd(kWindowEnd);
    if (!x.SaveHexFile(platform::FileNameBytes(file), false)) {
        err = QStringLiteral("%1 could not be written.").arg(file);
        return false;
    }
    return true;
}

void RecoveryDocument::CopyValidBytes()
{
    const uint8_t* o = Image(RecoveryImage::Original).Buffer.data();
    const uint8_t* c = Image(RecoveryImage::Corrupted).Buffer.data();
    uint8_t* l = Image(RecoveryImage::Logical).Buffer.data();
    uint8_t* t = Image(RecoveryImage::Target).Buffer.data();
    for (int32_t p = 0; p < kImageSize; ++p) {
        // An original 0x00 with a corrupted 0x35 gives target 0x35 and sets bit 0 of the code; two
        // equal non-zero bytes are left alone. A second run changes nothing more.
        if (o[p] == 0 || o[p] != c[p]) {
            t[p] = c[p];
            l[p] |= 0x01;
        }
    }
}

void RecoveryDocument::SynthesizeHeaders()
{
    const uint8_t* o = Image(RecoveryImage::Original).Buffer.data();
    uint8_t* l = Image(RecoveryImage::Logical).Buffer.data();
    uint8_t* t = Image(RecoveryImage::Target).Buffer.data();
    // The bound keeps i + 4 at or below 0xFFFFFF, the last byte of the image.
    for (int32_t i = 0; i <= 0xFFFFFB; ++i) {
        // The mask 0xE2 is the complement of 0x1D, so the test asks whether the original has a bit
        // that 0x1D lacks: 0x35 & 0xE2 is 0x20 and passes, while 0x1D gives 0.
        if (l[i + 2] == 0 && (o[i + 2] & 0xE2) != 0 && t[i] == 0x1D && t[i + 4] == 0x1D) {
            t[i + 2] = 0x1D;
            l[i + 2] = 0x02;
        }
        // The byte at i had its chance to be inferred two steps earlier, as i + 2. Only if its
        // code is still 0 is it marked as possible, so an inferred 0x02 is never turned into 0x03
        // here.
        if (l[i] == 0 && (o[i] & 0xE2) != 0)
            l[i] = 0x03;
    }
}

void RecoveryDocument::RecalculateDay1()
{
    const uint8_t* l = Image(RecoveryImage::Logical).Buffer.data();
    uint8_t* t = Image(RecoveryImage::Target).Buffer.data();
    // Code 0x07 with target 0x0F is exactly what ShortManual07 writes. Addresses 0x11DE5 to
    // 0x12C63 get 0x0A and the following ones up to 0x13DDC get 0x08. The code stays 0x07, and
    // since the target is no longer 0x0F, a second run skips these bytes.
    for (int32_t p = 0x11DE5; p < 0x12C64; ++p)
        if (l[p] == 0x07 && t[p] == 0x0F)
            t[p] = 0x0A;
    for (int32_t p = 0x12C64; p < 0x13DDD; ++p)
        if (l[p] == 0x07 && t[p] == 0x0F)
            t[p] = 0x08;
}

namespace {
bool Inside(int32_t p) { return p >= 0 && p < RecoveryDocument::kImageSize; }
}  // namespace

// Confirms a position that SynthesizeHeaders marked as possible. The target must still be 0, so a
// byte already rebuilt is not overwritten.
bool RecoveryDocument::Manual05(int32_t p)
{
    if (!Inside(p))
        return false;
    uint8_t& l = Image(RecoveryImage::Logical).Buffer[size_t(p)];
    uint8_t& t = Image(RecoveryImage::Target).Buffer[size_t(p)];
    if (l != 0x03 || t != 0)
        return false;
    l = 0x05;
    t = 0x1D;
    return true;
}

// Changes only the code: the target already holds the copied, non-zero byte that is being
// confirmed as real.
bool RecoveryDocument::ShortReal06(int32_t p)
{
    if (!Inside(p))
        return false;
    uint8_t& l = Image(RecoveryImage::Logical).Buffer[size_t(p)];
    const uint8_t t = Image(RecoveryImage::Target).Buffer[size_t(p)];
    if (l != 0x01 || t == 0)
        return false;
    l = 0x06;
    return true;
}

bool RecoveryDocument::ShortManual07(int32_t p)
{
    if (!Inside(p))
        return false;
    uint8_t& l = Image(RecoveryImage::Logical).Buffer[size_t(p)];
    uint8_t& t = Image(RecoveryImage::Target).Buffer[size_t(p)];
    // Codes 0x00 to 0x03 are accepted as long as the target is 0; codes from 0x04 up are kept.
    if (l > 0x03 || t != 0)
        return false;
    l = 0x07;
    t = 0x0F;
    return true;
}

// Writes first at p and 0x77 at p + 1, testing each of the two separately. If p is free but p + 1
// has code 0x01, only p changes, and the result is still true. A position outside the image is
// skipped.
bool RecoveryDocument::longInterval(int32_t p, uint8_t first)
{
    const uint8_t code = first == 0xC1 ? 0x09 : 0x0A;
    bool any = false;
    for (int k = 0; k < 2; ++k) {
        const int32_t q = p + k;
        if (!Inside(q))
            continue;
        uint8_t& l = Image(RecoveryImage::Logical).Buffer[size_t(q)];
        uint8_t& t = Image(RecoveryImage::Target).Buffer[size_t(q)];
        if ((l == 0x00 || l == 0x03) && t == 0) {
            l = code;
            t = k == 0 ? first : 0x77;
            any = true;
        }
    }
    return any;
}

bool RecoveryDocument::LongNegative09(int32_t p) { return longInterval(p, 0xC1); }
bool RecoveryDocument::LongPositive0A(int32_t p) { return longInterval(p, 0x81); }

QString RecoveryDocument::Description(int code, int targetByte)
{
    switch (code) {
    case 0x00: return QStringLiteral("Unknown data");
    case 0x01:
        return targetByte == 0x1D ? QStringLiteral("Copied maximum interval") : QStringLiteral("Copied valid interval/data");
    case 0x02: return QStringLiteral("Inferred maximum interval");
    case 0x03: return QStringLiteral("Possible maximum interval");
    case 0x04: return QStringLiteral("Header byte");
    case 0x05: return QStringLiteral("Manually entered maximum interval");
    case 0x06: return QStringLiteral("Real short interval");
    case 0x07: return QStringLiteral("Manually false short interval");
    case 0x08: return QStringLiteral("Manually entered data");
    case 0x09: return QStringLiteral("Manually false long negative");
    case 0x0A: return QStringLiteral("Manually false long positive");
    default: return QStringLiteral("Unknown code 0x") + Hex2(code);
    }
}

RecoveryLabels RecoveryDocument::Labels(int32_t p) const
{
    RecoveryLabels r;
    const int a = Byte(RecoveryImage::Original, p);
    const int b = Byte(RecoveryImage::Corrupted, p);
    const int l = Byte(RecoveryImage::Logical, p);
    const int t = Byte(RecoveryImage::Target, p);
    const int pos = std::max(0, p);
    // The address is put together from two parts: 0x12C64 gives "01" and "2C64", shown as
    // 0x012C64. A negative p shows address 0.
    r.address = QStringLiteral("0x") + Hex2(pos / 0x10000) +
                QStringLiteral("%1").arg(pos % 0x10000, 4, 16, QLatin1Char('0')).toUpper();
    r.original = QStringLiteral("0x") + Hex2(a);
    r.corrupt = QStringLiteral("0x") + Hex2(b);
    r.logical = QStringLiteral("0x") + Hex2(l);
    r.target = QStringLiteral("0x") + Hex2(t);
    int copied = 0, type = 0;
    // Works out afresh what the whole-image tools would make of this pair, without looking at the
    // stored code. For 0x35 in both images, copied is 0x00 and type is 0x03, as 0x35 has a bit
    // outside 0x1D.
    if (a == 0 || a != b) {
        copied = b;
        type = 0x01;
    } else {
        type = (a & 0xE2) ? 0x03 : 0x00;
    }
    r.copied = QStringLiteral("0x") + Hex2(copied);
    r.type = QStringLiteral("0x") + Hex2(type);
    for (int bit = 7; bit >= 0; --bit)
        r.binary += (t >> bit) & 1 ? QLatin1Char('1') : QLatin1Char('0');
    r.description = Description(l, t);
    return r;
}

std::optional<QColor> RecoveryDocument::OriginalColour(int32_t p, bool showSourceErrors, bool showEndHeaders) const
{
    if (!showSourceErrors && !showEndHeaders)
        return std::nullopt;
    const int a = Byte(RecoveryImage::Original, p);
    const int b = Byte(RecoveryImage::Corrupted, p);
    std::optional<QColor> c;
    if (showSourceErrors)
        c = (a & ~b) != 0 ? QColor(Qt::red) : QColor(0, 255, 0);
    // Tested last, so an 0xFF stays red even where the source comparison chose green.
    if (showEndHeaders && a == 0xFF)
        c = QColor(Qt::red);
    return c;
}

std::optional<QColor> RecoveryDocument::CorruptedColour(int32_t p, bool showEndHeaders) const
{
    if (showEndHeaders && Byte(RecoveryImage::Corrupted, p) == 0xFF)
        return QColor(Qt::red);
    return std::nullopt;
}

std::optional<QColor> RecoveryDocument::LogicalColour(int32_t p) const
{
    const QColor red(255, 0, 0), aqua(0, 255, 255), yellow(255, 255, 0), teal(0, 128, 128), lime(0, 255, 0),
        fuchsia(255, 0, 255);
    switch (Byte(RecoveryImage::Logical, p)) {
    case 0x00: return red;
    // The corrupted byte decides here, whereas Description looks at the target; CopyValidBytes
    // makes the two equal.
    case 0x01: return Byte(RecoveryImage::Corrupted, p) == 0x1D ? aqua : yellow;
    case 0x02: return aqua;
    case 0x03: return teal;
    case 0x05: return aqua;
    case 0x06: return fuchsia;
    case 0x07: return aqua;
    default: return lime;  // 0x04, 0x08 to 0x0A and the codes above
    }
}

int RecoveryDocument::JumpTopRow(long long n, int rows)
{
    if (n < 0)
        n = 0;
    // Address 20 gives 21 / 16 + 1 = row 2, and address 100000 gives 6251, which is held to 5120
    // by default. The inner max keeps the clamp's bounds in order when rows is 0 or less.
    const long long row = (n + 1) / 16 + 1;
    return int(std::clamp<long long>(row, 1, std::max(1, rows)));
}

}  // namespace service
