// BHP parameter files (the older in-house program's bottom-hole pressure
// parameters: gas properties, well geometry, eight parameter sets by
// start record), read only: their contents as labelled text lines.
#pragma once

#include <QString>
#include <QStringList>

namespace bhp {

constexpr int kFileSize = 581;
// "KOVR v3.0 BHP FILE", five blanks, 0x1A.
extern const char kHeader[24];

// The dump lines of a BHP file's bytes ("Filename: " + path first).
// False with *error set when the bytes are no complete BHP file (wrong
// header or shorter than 581 bytes); lines stay empty then.
bool DumpLines(const QByteArray& bytes, const QString& path, QStringList* lines, QString* error);

// Reads the file and writes the lines beside it (same name, .TXT, CR LF),
// replacing an existing file. False with *error when nothing was written.
bool DumpFile(const QString& path, QString* outPath, QString* error);

// The output name: the extension replaced by ".TXT".
QString OutputName(const QString& path);

}  // namespace bhp
