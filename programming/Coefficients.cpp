/*
 * Describes the 256-byte coefficient block and does the work on its bytes: showing and editing
 * fields, checking, filling, comparing, building gauge commands and loading a HEX reply. One field
 * table, built on first use, serves the text conversions and the list model alike. An edit runs
 * from setData through SetFieldValue into the image, after which Decode reads every row again.
 * Edits and fills leave the checksum byte to a separate UpdateChecksum call. A reply is loaded
 * into a scratch image and copied over only when complete.
 */
#include "programming/Coefficients.h"

#include "recording/HexArray.h"

#include <QLocale>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace coeff {

namespace {

// First and last are both inclusive, and the rows cover 0x00 to 0xFF without gap or overlap. Keep
// that when changing a row, since the list shows only bytes that some field covers.
std::vector<Field> MakeFields()
{
    std::vector<Field> f;
    auto add = [&](int first, int last, const char* name, FieldKind k) {
        f.push_back(Field{first, last, QString::fromLatin1(name), k});
    };
    using K = FieldKind;
    add(0x00, 0x01, "File Type", K::HexBytes);
    add(0x02, 0x03, "Version", K::HexBytes);
    add(0x04, 0x07, "Serial Number", K::HexBytes);
    add(0x08, 0x0F, "Part Number", K::HexBytes);
    add(0x10, 0x13, "Calib. Date", K::HexBytes);
    add(0x14, 0x14, "Min. Press (kpsi)", K::HexBytes);
    add(0x15, 0x15, "Max. Press (kpsi)", K::HexBytes);
    add(0x16, 0x16, "Min. Temp (x5C)", K::HexBytes);
    add(0x17, 0x17, "Max. Temp (x5C)", K::HexBytes);
    // The same 16-byte header stands before each coefficient group, at 0x18 and at 0x8C.
    auto section = [&](int base) {
        add(base + 0, base + 0, "Cal Type", K::HexBytes);
        add(base + 1, base + 1, "Prescale Type", K::HexBytes);
        add(base + 2, base + 2, "Fit Order (P)", K::HexBytes);
        add(base + 3, base + 3, "Fit Order (T)", K::HexBytes);
        add(base + 4, base + 7, "SF Standard", K::FloatBE);
        add(base + 8, base + 11, "SF Alternate", K::FloatBE);
        add(base + 12, base + 15, "Alternate Offset", K::Int32BE);
    };
    section(0x18);
    // 25 rows of Cal1(i,j), i and j 0 to 4.
    for (int k = 0; k < 25; ++k) {
        // Four bytes each, five to a row: k = 7 gives 0x44 to 0x47 and the name Cal1(1,2). The
        // last one ends at 0x8B, just before the next header.
        const int p = 0x28 + 4 * k;
        f.push_back(Field{p, p + 3, QStringLiteral("Cal1(%1,%2)").arg(k / 5).arg(k % 5), K::HexDigits});
    }
    section(0x8C);
    // 24 rows of Cal2(i,j).
    for (int k = 0; k < 24; ++k) {
        // One fewer than in the first group: the last, Cal2(4,3), lies at 0xF8 to 0xFB, directly
        // before the EOF bytes.
        const int p = 0x9C + 4 * k;
        f.push_back(Field{p, p + 3, QStringLiteral("Cal2(%1,%2)").arg(k / 5).arg(k % 5), K::HexDigits});
    }
    add(0xFC, 0xFE, "EOF", K::HexBytes);
    add(0xFF, 0xFF, "Checksum", K::HexBytes);
    return f;
}

// Numbers in the "." form whatever the user's locale, without group
// separators.
QLocale NumberLocale()
{
    // With this option a text such as "1,000" is refused instead of being read as a thousand.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c;
}

QString Hex2(int v)
{
    // Only the low byte is shown, always with two digits: 13 gives "0D".
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Spaces are optional, so "0D 01" and "0D01" both give two bytes, but the digit count must match
// exactly. On failure out may hold part of the bytes and must not be used.
bool ParseHexBytes(const QString& text, int count, std::vector<uint8_t>& out)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    if (t.size() != 2 * count)
        return false;
    out.clear();
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        const uint v = t.mid(2 * i, 2).toUInt(&ok, 16);
        if (!ok)
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

}  // namespace

const std::vector<Field>& Fields()
{
    // Built once and never changed, so references to its fields stay good for the whole run.
    static const std::vector<Field> f = MakeFields();
    return f;
}

QString AddressText(const Field& f)
{
    return QStringLiteral("0x") + Hex2(f.first) + QStringLiteral("-0x") + Hex2(f.last);
}

QString ValueText(const HexArray& image, const Field& f)
{
    const int n = f.last - f.first + 1;
    switch (f.kind) {
    case FieldKind::HexBytes:
        return QString::fromStdString(image.HexText(f.first, n));
    case FieldKind::HexDigits:
        return QString::fromStdString(image.HexDigits(f.first, n));
    case FieldKind::FloatBE:
        // Seven significant digits, so the single-precision value nearest to 0.1 is shown as 0.1.
        return QString::number(double(image.ReadFloatBE(f.first)), 'g', 7);
    case FieldKind::Int32BE:
        // The cast brings back the sign: the bytes FF FF FF FE show as -2.
        return QString::number(static_cast<int32_t>(image.ReadUInt32BE(f.first)));
    }
    return {};
}

// Parses the whole text and checks the image size before the first write, so a refusal leaves the
// image as it was. The reason names the field; why may be null and is cleared on success.
bool SetFieldValue(HexArray& image, const Field& f, const QString& text, QString* why)
{
    auto refuse = [&](const QString& r) {
        if (why)
            *why = f.name + QStringLiteral(": ") + r;
        return false;
    };
    const QString t = text.trimmed();
    const int n = f.last - f.first + 1;
    std::vector<uint8_t> bytes;
    switch (f.kind) {
    case FieldKind::HexBytes:
    case FieldKind::HexDigits:
        if (!ParseHexBytes(t, n, bytes))
            return refuse(QStringLiteral("\"%1\" is not %2 hex bytes.").arg(t).arg(n));
        break;
    case FieldKind::FloatBE: {
        bool ok = false;
        const double v = NumberLocale().toDouble(t, &ok);
        if (!ok)
            return refuse(QStringLiteral("\"%1\" is not a number.").arg(t));
        // The parser can accept texts such as "inf" or "nan", which have no place in a field. The
        // limit is tested on the double, before the narrowing.
        if (!std::isfinite(v) || std::fabs(v) > double(FLT_MAX))
            return refuse(QStringLiteral("%1 does not fit a single-precision value.").arg(t));
        const float fv = static_cast<float>(v);
        uint32_t bits = 0;
        std::memcpy(&bits, &fv, 4);
        // Highest byte first, whatever the machine's own order: 1.0 becomes 3F 80 00 00.
        bytes = {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
        break;
    }
    case FieldKind::Int32BE: {
        bool ok = false;
        const qlonglong v = NumberLocale().toLongLong(t, &ok);
        if (!ok)
            return refuse(QStringLiteral("\"%1\" is not a whole number.").arg(t));
        // Tested in 64 bits, because after the narrowing cast an excess could no longer be seen.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return refuse(QStringLiteral("%1 lies outside the signed 32-bit range.").arg(t));
        const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
        bytes = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
        break;
    }
    }
    // The last position is inclusive: a field ending at 0xFF needs 256 bytes.
    if (image.Size < f.last + 1)
        return refuse(QStringLiteral("the image is too small."));
    for (int i = 0; i < n; ++i)
        image.WriteByte(f.first + i, bytes[size_t(i)]);
    if (why)
        why->clear();
    return true;
}

// Collects every mismatch into one text instead of stopping at the first; only an image that is
// too short returns at once, as its bytes cannot all be read.
bool BlockValid(const HexArray& image, QString* why)
{
    QStringList wrong;
    if (image.Size < kBlockSize) {
        if (why)
            *why = QStringLiteral("The image holds fewer than 256 bytes.");
        return false;
    }
    struct Fixed {
        int at;
        int value;
    };
    for (const Fixed& x : {Fixed{0x00, 0x0D}, Fixed{0x01, 0x01}, Fixed{0x04, 0x0D}, Fixed{0xFC, 0xFF},
                           Fixed{0xFD, 0x00}, Fixed{0xFE, 0x00}})
        if (image.ReadByte(x.at) != x.value)
            wrong << QStringLiteral("byte 0x%1 is %2, not %3").arg(Hex2(x.at), Hex2(image.ReadByte(x.at)), Hex2(x.value));
    const int64_t sum = image.RangeSumAll(0, 254) % 256;
    if (sum + image.ReadByte(255) != 256)
        wrong << QStringLiteral("the checksum byte 0x%1 does not match the sum 0x%2").arg(Hex2(image.ReadByte(255)), Hex2(int(sum)));
    if (why)
        *why = wrong.join(QStringLiteral("; "));
    return wrong.isEmpty();
}

void UpdateChecksum(HexArray& image)
{
    const int64_t sum = image.RangeSumAll(0, 254);
    // Makes the low byte of the whole sum zero: a sum of 0x1234 has the low byte 0x34 and gets the
    // checksum 0xCC. The outer mask turns 256 into 0 when the low byte is already zero.
    image.WriteByte(255, static_cast<uint8_t>((256 - (sum & 0xFF)) & 0xFF));
}

void FillWithFirst(HexArray& image)
{
    const int32_t b = image.ReadByte(0);
    // A negative value from ReadByte stands for no byte, and then nothing is written.
    for (int i = 1; i < kBlockSize && b >= 0; ++i)
        image.WriteByte(i, static_cast<uint8_t>(b));
}

void Zero(HexArray& image)
{
    for (int i = 0; i < kBlockSize; ++i)
        image.WriteByte(i, 0);
}

void Randomize(HexArray& image)
{
    // Seeded once and shared by later calls, so each call continues the sequence.
    static std::mt19937 gen{std::random_device{}()};
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (int i = 0; i < kBlockSize; ++i) {
        // The product lies below 256, giving 0 to 255; the limit catches a draw rounded up to 1.0.
        const int v = std::min(255, static_cast<int>(uni(gen) * 256.0));
        image.WriteByte(i, static_cast<uint8_t>(v));
    }
}

// Copies 256 bytes starting at position at of the source to position 0 of the target. Where the
// source has no byte, the target keeps its own. HasData is not set here; LoadBlockLines does that
// itself.
void CopyBlock(const HexArray& from, HexArray& to, int32_t at)
{
    for (int i = 0; i < kBlockSize; ++i) {
        const int32_t b = from.ReadByte(at + i);
        if (b >= 0)
            to.WriteByte(i, static_cast<uint8_t>(b));
    }
}

bool SameByte(const HexArray& a, const HexArray& b, int position)
{
    return a.ReadByte(position) == b.ReadByte(position);
}

// Returns the lowest differing position within the block, or -1 when all 256 bytes agree.
int FirstDifference(const HexArray& a, const HexArray& b)
{
    for (int i = 0; i < kBlockSize; ++i)
        if (!SameByte(a, b, i))
            return i;
    return -1;
}

QColor DifferenceColour(const HexArray& image, const HexArray& other, int position)
{
    return SameByte(image, other, position) ? QColor(0x00, 0xFF, 0x00) : QColor(0xFF, 0x00, 0x00);
}

// The limits are inclusive: levels 7 to 10 get the second command and 11 upwards the third. In
// each one the start address and the number after the slash add up to 0x10000, for example 0x8100
// + 0x7F00, which is 0 within 16 bits.
QString TransducerReadCommand(int revLevel)
{
    if (revLevel <= 6)
        return QStringLiteral("UHFF:6000-60FF/A000");
    if (revLevel <= 10)
        return QStringLiteral("UHFF:8100-81FF/7F00");
    return QStringLiteral("UHFF:0100-01FF/FF00");
}

QString FlashReadCommand()
{
    return QStringLiteral("UHEE:DE00-DEFF/2200");
}

QString WriteCommand(int offset, uint8_t byte)
{
    // Four digits of offset and two of data: offset 0x64 with byte 0x5A gives "WD0064:5A".
    return QStringLiteral("WD%1:%2").arg(offset & 0xFFFF, 4, 16, QLatin1Char('0')).arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

QStringList ProgramCommands(const HexArray& image)
{
    // The order is fixed: CoefficientLink::Program takes the offset of a failed write from its
    // place in this list, so another command in front would shift the reported offsets.
    QStringList out{QStringLiteral("WC1F")};
    for (int i = 0; i < kBlockSize; ++i)
        out << WriteCommand(i, static_cast<uint8_t>(image.ReadByte(i) & 0xFF));
    out << QStringLiteral("WC3F");
    return out;
}

// Takes the lines of an Intel HEX reply and replaces the block only if all 256 bytes arrived. A
// host, when given, is in place before loading starts; null is allowed.
bool LoadBlockLines(HexArray& image, const QStringList& lines, QString* why, HexArrayHost* host)
{
    HexArray scratch(kBlockSize);
    scratch.Host = host;
    scratch.SetAddressMask(0xFFFF);
    std::vector<std::string> v;
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (!t.isEmpty())
            v.push_back(t.toStdString());
    }
    if (!scratch.LoadHexLines(v, true, 0x00)) {
        if (why)
            *why = QString::fromStdString(scratch.LoadError.empty() ? std::string("the lines are not Intel HEX") : scratch.LoadError);
        return false;
    }
    int written = 0;
    // Counts the bytes that were written, not their values, so a zero that arrived is told apart
    // from a byte that is missing.
    for (int i = 0; i < kBlockSize; ++i)
        written += scratch.Written[size_t(i)] ? 1 : 0;
    if (written != kBlockSize) {
        if (why)
            *why = QStringLiteral("the reply held %1 of the 256 bytes").arg(written);
        return false;
    }
    CopyBlock(scratch, image);
    image.HasData = true;
    return true;
}

// ---- the list model

CoefficientListModel::CoefficientListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Every row needs an entry from the start because data reads values_ by row; the word stands
    // there until the first Decode.
    for (size_t i = 0; i < Fields().size(); ++i)
        values_ << QStringLiteral("Value");
}

// Keeps only the pointer, so the image must outlive its use here. The rows show their old text
// until Decode is called; with null, Decode does nothing and setData refuses.
void CoefficientListModel::SetImage(HexArray* image)
{
    image_ = image;
}

void CoefficientListModel::Decode()
{
    if (!image_)
        return;
    for (size_t i = 0; i < Fields().size(); ++i)
        values_[int(i)] = ValueText(*image_, Fields()[i]);
    // Marks the values as real, which lets flags make them editable. Only column 2 is reported as
    // changed, since addresses and names are fixed.
    decoded_ = true;
    emit dataChanged(index(0, 2), index(rowCount() - 1, 2));
}

int CoefficientListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so any valid parent gets 0.
    return parent.isValid() ? 0 : int(Fields().size());
}

int CoefficientListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant CoefficientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Editing gets the same text as display, so an editor opens with the value shown.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const Field& f = Fields()[size_t(index.row())];
    switch (index.column()) {
    case 0:
        return AddressText(f);
    case 1:
        return f.name;
    default:
        return values_[index.row()];
    }
}

bool CoefficientListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // These cases return false silently, whereas a value that does not fit is also kept in
    // refusal_ and announced by EditRefused.
    if (role != Qt::EditRole || !image_ || index.column() != 2 || index.row() >= rowCount())
        return false;
    QString why;
    if (!SetFieldValue(*image_, Fields()[size_t(index.row())], value.toString(), &why)) {
        refusal_ = why;
        emit EditRefused(why);
        return false;
    }
    refusal_.clear();
    // Read back from the image, so the row shows the stored form: "1e0" in a float field becomes
    // "1". It comes before ImageEdited, so receivers find the new values in place.
    Decode();
    emit ImageEdited();
    return true;
}

QVariant CoefficientListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[] = {"Address", "Name", "Value"};
    return section >= 0 && section < 3 ? QString::fromLatin1(names[section]) : QVariant();
}

Qt::ItemFlags CoefficientListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags fl = QAbstractTableModel::flags(index);
    // Until the first Decode the cells hold placeholder text, which must not be offered for
    // editing.
    if (index.isValid() && index.column() == 2 && decoded_)
        fl |= Qt::ItemIsEditable;
    return fl;
}

}  // namespace coeff
