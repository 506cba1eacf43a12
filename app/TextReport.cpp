/*
 * Gives report values their display text and passes what the report writers produce to a device or
 * a file. The writers know only a sink; DeviceSink makes one from any QIODevice. ExportToFile
 * points it at a memory buffer and calls SaveFileSafely only after the writer has succeeded, so a
 * failed writer leaves the target file untouched.
 */
#include "app/TextReport.h"
#include "platform/FileNames.h"

#include "platform/SaveFile.h"
#include "recording/VKTDate.h"

#include <QBuffer>
#include <QFileInfo>
#include <QIODevice>

#include <cmath>

namespace reportfmt {

QString FixedText(double v, int decimals, QChar dp)
{
    // Infinities and NaN take Qt's own text and skip both the rounding and the change of decimal
    // point.
    if (!std::isfinite(v))
        return QString::number(v);
    QString q = QString::fromLatin1(FixedString(v, decimals).c_str());
    if (dp != '.')
        q.replace('.', dp);
    return q;
}

QString DateTextMDY(int32_t date)
{
    int d = 0, m = 0, y = 0;
    // A date that does not convert gives an empty text, not zeros.
    if (!DateToDMY(date, d, m, y))
        return {};
    return QString("%1/%2/%3").arg(m).arg(d).arg(y, 4, 10, QChar('0'));
}

QString DateTextPadded(int32_t date)
{
    int d = 0, m = 0, y = 0;
    if (!DateToDMY(date, d, m, y))
        return {};
    return QString("%1/%2/%3").arg(m, 2).arg(d, 2).arg(y, 4, 10, QChar('0'));
}

QString HMSText(long long seconds)
{
    std::string s;
    AppendHMS(s, seconds);
    return QString::fromLatin1(s.c_str());
}

std::string UpperBaseName(const std::string& path)
{
    // Upper-cased as a QString, so that letters outside ASCII change too, then turned back into
    // file name bytes.
    const QString name = QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName().toUpper();
    return platform::FileNameBytes(name);
}

}  // namespace reportfmt

void AppendReportHeader(std::string& out, const DFileVKT& doc, const ExportOptions& opt)
{
    AppendReportHeader(out, doc, opt, reportfmt::UpperBaseName(opt.fileName));
}

ExportSink DeviceSink(QIODevice& dev)
{
    // The sink holds the device by reference, so the device must outlive it. An error return of -1
    // differs from the size and counts as a failed write.
    return [&dev](const std::string& text) { return dev.write(text.data(), qint64(text.size())) == qint64(text.size()); };
}

bool WriteTextReport(QIODevice& dev, const DFileVKT& doc, const ExportOptions& opt,
                     const ExportProgress& progress, QString* error)
{
    const bool ok = WriteReportText(doc, opt, reportfmt::UpperBaseName(opt.fileName), DeviceSink(dev), progress);
    if (!ok && error)
        *error = dev.errorString();
    return ok;
}

bool ExportToFile(int kind, const QString& fileName, const DFileVKT& doc, const ExportOptions& opt,
                  const ExportProgress& progress, QString* error)
{
    // Built in memory, then written as saves are: a temporary file in the
    // same folder, every write checked and flushed, renamed into place only
    // when complete. A full disk leaves no partial file.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString why;
    bool ok = false;
    if (kind == ExportTextReport) {
        // Works on a copy, so the header names the file being written and the caller's options
        // stay unchanged.
        ExportOptions o = opt;
        o.fileName = platform::FileNameBytes(fileName);
        ok = WriteTextReport(buffer, doc, o, progress, &why);
    } else {
        ok = WriteDeltaTimeText(doc, opt, DeviceSink(buffer));
        if (!ok)
            why = buffer.errorString();
    }
    buffer.close();
    if (!ok) {
        if (error)
            *error = QString("Cannot write %1: %2").arg(fileName, why);
        return false;
    }
    // The name's own bytes: one that is not valid UTF-8 names that file.
    return platform::SaveFileSafely(fileName, buffer.data(), error);
}
