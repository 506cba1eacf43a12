// The XF memory dump: a 1 MB image of the gauge's external flash, the
// elements its tagging finds (stack bytes, reading numbers and dates,
// temperature and pressure counts, transducer indicators) as table rows,
// the texts and colours the viewer shows, and loading and saving. No
// widgets: the XF dump window shows this.
#pragma once

#include "recording/XModemArray.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>

namespace service {

class XFDumpDocument {
public:
    static constexpr int32_t kSize = 0x100000;
    static constexpr int kHexRows = kSize / 16;  // 65536

    // What column 0 of the data table shows.
    enum class Column0 { Address, ReadingNumber, DateTime };

    XFDumpDocument();

    XModemArray& Image() { return *image_; }
    const XModemArray& Image() const { return *image_; }

    // Loads an Intel HEX image (a clean one or a captured text) with the
    // image cleared to 0 first, then tags it. A file without data records,
    // a bad or missing record, or data beyond the 1 MB image leaves the
    // image as it was; *error says why.
    bool Load(const QString& file, QString* error);
    QString LoadedFile() const { return file_; }
    // Finds the first data byte and tags the image again (after an edit).
    void Retag();

    // ---- the data table
    int ElementCount() const;
    int32_t ElementPosition(int row) const;  // row from 0; -1 outside
    int ElementTag(int row) const;
    static QStringList Headings();              // "Address", "Name", ...
    static QString Heading0(Column0 mode);     // "Address", "Rdng. #", "Date/Time"
    QString Cell(int row, int column, Column0 mode) const;
    // The texts of a tag: name, type, value kind, byte count, description.
    static QString TagName(int tag);
    static QString TagType(int tag);
    static QString TagDescription(int tag);
    static int TagByteCount(int tag);  // 0: "N/A"

    // ---- the hex table: odd bytes lime, even bytes red
    static QColor ByteColour(int byte);

    // Writes the whole image up to its last non-zero byte as Intel HEX
    // (32-byte records at their own addresses, a segment record at every
    // 64 KB bank), so a reload gives the same bytes. The old file stays
    // intact when the write fails.
    bool Save(const QString& file, QString* error);

private:
    std::unique_ptr<XModemArray> image_;
    QString file_;
};

}  // namespace service
