// The text report (.TXT) and the delta-time exports written to devices and
// files, and the text forms of the report formatting that the data window's
// bars, table and print-out show. The text itself is made by the writers in
// recording/ReportWriters.h. No windows here: the data window calls these.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "recording/ReportWriters.h"

class QIODevice;

namespace reportfmt {

// FixedString with the given decimal point.
QString FixedText(double v, int decimals, QChar dp = '.');
// "M/D/yyyy" without padding, as the header bars show dates.
QString DateTextMDY(int32_t date);
QString DateTextPadded(int32_t date);  // "MM/DD/yyyy", month and day blank-padded
QString HMSText(long long seconds);    // "hh:mm:ss"
// The file name part of a path, in upper case.
std::string UpperBaseName(const std::string& path);

}  // namespace reportfmt

// The 11 header lines (each ended by CR LF) appended to out; line 7 shows
// the name part of opt.fileName in upper case.
void AppendReportHeader(std::string& out, const DFileVKT& doc, const ExportOptions& opt);

// A sink that writes each piece to the device; false when a write fell short.
ExportSink DeviceSink(QIODevice& dev);

// Writes the whole report to out. The progress callback is called about
// every 1 % of the records (never dividing by zero). False with the reason
// in *error when the device refused a write.
bool WriteTextReport(QIODevice& out, const DFileVKT& doc, const ExportOptions& opt,
                     const ExportProgress& progress = {}, QString* error = nullptr);

// Export kinds: the file-type codes of the data window.
enum ExportKind { ExportDeltaTime = 8, ExportTextReport = 9, ExportCSV = 16 };

// Writes an export of that kind to fileName so that a failure leaves an
// existing file as it was (the new file replaces it only when complete).
// False with a plain-language reason in *error.
bool ExportToFile(int kind, const QString& fileName, const DFileVKT& doc, const ExportOptions& opt,
                  const ExportProgress& progress = {}, QString* error = nullptr);
