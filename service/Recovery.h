// Data-file recovery: four images of the same address space side by side
// (the original recording, a corrupted copy, one classification code per
// byte, and the rebuilt target), the byte tools that copy and classify,
// the codes entered by hand, the texts and colours of a byte, and loading
// and saving with their checks. No widgets: the recovery window shows
// this.
//
// Each image holds 16 MB; the window of every image (what is shown,
// loaded and saved) is addresses 0 to 81919 (0x13FFF), 5120 rows of 16.
// The value 0x1D in a recording is its maximum-interval byte.
#pragma once

#include "recording/XModemArray.h"

#include <QColor>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace service {

// Loads an Intel HEX file (a clean one or a captured text) into a fresh
// scratch image, over its whole size. False, with *error saying why, for a
// file without data records, a bad or missing record, or data the image
// cannot hold (segment records out of range).
// notice given: a text cut off before its end record loads its records up
// to the cut, and *notice says so (without it, such a text is refused).
bool LoadIntelHex(XModemArray& scratch, const QString& file, QString* error, QString* notice = nullptr);

// Why a file cannot be loaded before anything is opened: empty for a plain
// file, else "... does not exist." or what it is instead (a folder, a
// named pipe, a device).
QString PlainFileError(const QString& file);

enum class RecoveryImage { Original = 0, Corrupted = 1, Logical = 2, Target = 3 };

// The texts of the bottom labels for one byte.
struct RecoveryLabels {
    QString address, original, corrupt, logical, target, binary, copied, type, description;
};

class RecoveryDocument {
public:
    static constexpr int32_t kImageSize = 0x1000000;
    static constexpr int32_t kWindowEnd = 81919;
    static constexpr int kRows = (kWindowEnd + 1) / 16;  // 5120

    RecoveryDocument();

    XModemArray& Image(RecoveryImage which) { return *images_[size_t(which)]; }
    const XModemArray& Image(RecoveryImage which) const { return *images_[size_t(which)]; }
    uint8_t Byte(RecoveryImage which, int32_t p) const;

    // ---- files
    // Loads a file into one image. Intel HEX for every image; the original
    // may also be a saved download image (extension .FX in any case). The
    // file is read into a scratch image first: a file without Intel HEX
    // data records, a bad record, data outside the image or its window
    // (segment records out of range) or a download image shorter than its head says leaves
    // the image exactly as it was, and *error says why. Intel HEX data
    // above the window is refused too; a download image is placed whole
    // (bytes above the window stay in the image, not shown).
    // A download image that holds fewer bytes than its head announces, and
    // an Intel HEX text cut off before its end record (a transfer that did
    // not finish), load what they hold when notice is given, which then
    // says so; without it they are refused.
    bool Load(RecoveryImage which, const QString& file, QString* error, QString* notice = nullptr);
    // The file each image was last loaded from (empty: none).
    QString LoadedFile(RecoveryImage which) const { return files_[size_t(which)]; }
    // True when file names the original or corrupted file loaded (a save
    // must never write over them).
    bool IsSourceFile(const QString& file) const;
    // Writes the logical or target image (its window) as Intel HEX; the old
    // file stays intact when the write fails. Refused for the original and
    // corrupted images and over their loaded files.
    bool Save(RecoveryImage which, const QString& file, QString* error);

    // ---- whole-image tools
    // Every position where the original byte is 0 or differs from the
    // corrupted one: the target takes the corrupted byte, the code gets bit 0.
    void CopyValidBytes();
    // Infers maximum-interval bytes between two target 0x1D bytes and marks
    // possible ones (see the window's description).
    void SynthesizeHeaders();
    // "Recalculate Day 1": the short manual intervals of the first day.
    void RecalculateDay1();

    // ---- codes by hand, at position p; false when the test refused
    bool Manual05(int32_t p);
    bool ShortReal06(int32_t p);
    bool ShortManual07(int32_t p);
    bool LongNegative09(int32_t p);   // p and p + 1
    bool LongPositive0A(int32_t p);   // p and p + 1

    // ---- texts and colours
    RecoveryLabels Labels(int32_t p) const;
    static QString Description(int code, int targetByte);
    // The colour of a byte cell of each table (none: the table's own).
    std::optional<QColor> OriginalColour(int32_t p, bool showSourceErrors, bool showEndHeaders) const;
    std::optional<QColor> CorruptedColour(int32_t p, bool showEndHeaders) const;
    // Logical and target tables alike: by the code of the cell.
    std::optional<QColor> LogicalColour(int32_t p) const;

    // The top row (from 1) for a jump to address n: (n + 1) div 16 + 1,
    // within the rows there are.
    static int JumpTopRow(long long n, int rows = kRows);

private:
    bool longInterval(int32_t p, uint8_t first);
    std::array<std::unique_ptr<XModemArray>, 4> images_;
    std::array<QString, 4> files_;
};

}  // namespace service
