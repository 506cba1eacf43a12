// The transducer's 256-byte coefficient block: its field layout (74 rows),
// the decode of an image into those rows, the edits the coefficient
// window allows on them, the block's validity and checksum, the gauge
// commands that read and write it, and the models the window shows.
//
// No widgets here; the window (programming/Transfer.h) is a thin layer.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class HexArray;
class HexArrayHost;

namespace coeff {

constexpr int kBlockSize = 256;

enum class FieldKind {
    HexBytes,   // two hex digits a byte, blank between
    HexDigits,  // two hex digits a byte, no separator
    FloatBE,    // big-endian single precision, 7 significant digits
    Int32BE,    // big-endian signed 32-bit, decimal
};

struct Field {
    int first = 0;
    int last = 0;
    QString name;
    FieldKind kind = FieldKind::HexBytes;
};

// The 74 rows in list order.
const std::vector<Field>& Fields();

// "0x1C-0x1F"; "0x14-0x14" for one byte.
QString AddressText(const Field& f);
// The Value column of a field of the image.
QString ValueText(const HexArray& image, const Field& f);

// Writes a typed value into a field of the image (floats and integers in
// the "." form whatever the locale; hex fields as their digits). Refused,
// with the reason in *why and the image unchanged, when the text does not
// parse, a float is not finite or does not fit single precision, or an
// integer lies outside the signed 32-bit range.
bool SetFieldValue(HexArray& image, const Field& f, const QString& text, QString* why = nullptr);

// The fixed bytes (0x00 = 0x0D, 0x01 = 0x01, 0x04 = 0x0D, 0xFC = 0xFF,
// 0xFD = 0x00, 0xFE = 0x00) and the checksum rule: the 8-bit sum of bytes
// 0-254 plus byte 255 is exactly 256. What is wrong goes to *why.
bool BlockValid(const HexArray& image, QString* why = nullptr);
// Byte 255 = two's complement of the 8-bit sum of bytes 0-254.
void UpdateChecksum(HexArray& image);
// The byte tools of the window.
void FillWithFirst(HexArray& image);
void Zero(HexArray& image);
// Each byte a truncated uniform [0, 1) times 256.
void Randomize(HexArray& image);
// Copies the 256 bytes from `at` on in `from` to the start of `to`.
void CopyBlock(const HexArray& from, HexArray& to, int32_t at = 0);
// True when both images hold the same byte at the position.
bool SameByte(const HexArray& a, const HexArray& b, int position);
// First position where the two images differ, -1 when none.
int FirstDifference(const HexArray& a, const HexArray& b);
// The background of a byte cell: green where it equals the other image's
// byte, red where not.
QColor DifferenceColour(const HexArray& image, const HexArray& other, int position);

// The read of the transducer block through memory space 0xFF by rev level.
QString TransducerReadCommand(int revLevel);
// The read of the code flash's copy.
QString FlashReadCommand();
// "WD001C:3F": the write of one byte.
QString WriteCommand(int offset, uint8_t byte);
// The whole programming: "WC1F", the 256 writes, "WC3F".
QStringList ProgramCommands(const HexArray& image);

// Loads reply or file lines into the image only when they are good Intel
// HEX and cover all 256 bytes; otherwise the image is unchanged and *why
// says what was wrong.
// `host` is the scratch image's host (null: the default one), through which
// a reply with holes may be asked for again.
bool LoadBlockLines(HexArray& image, const QStringList& lines, QString* why = nullptr, HexArrayHost* host = nullptr);

// The list "Address", "Name", "Value" over one image (switchable).
// Float and integer values are editable through SetFieldValue.
class CoefficientListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CoefficientListModel(QObject* parent = nullptr);
    void SetImage(HexArray* image);
    HexArray* Image() const { return image_; }
    // Decodes the image into the Value column (placeholders before).
    void Decode();
    bool Decoded() const { return decoded_; }
    // Why the last edit was refused (empty when it was taken).
    QString LastRefusal() const { return refusal_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void ImageEdited();
    void EditRefused(const QString& why);

private:
    HexArray* image_ = nullptr;
    bool decoded_ = false;
    QStringList values_;
    QString refusal_;
};

}  // namespace coeff
