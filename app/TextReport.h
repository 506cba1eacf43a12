// The text report (.TXT) of a data file: 11 header lines and one line per
// record in fixed-width columns, each line ended by CR LF. Also the number,
// date and time formatting that the data window's exports, print-out and
// table share. No windows here: the data window calls these.
#pragma once

#include "recording/PressureUnits.h"
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class DFileVKT;
class QIODevice;

// Pressure in psi is shown in bar with this factor; the sample window
// (thousandths of a psi) with this factor / 1000.
constexpr double PsiToBar = pressure::kBarPerPsi;
constexpr double SampleWindowToBar = pressure::kSampleWindowToBar;

struct ExportOptions {
    bool bar = false;          // pressure units setting: bar instead of psi
    char decimalPoint = '.';   // the user's decimal separator
    std::string fileName;      // the export's own file name (line 7 of the report)
};

// Progress of a long export: done out of total records.
using ExportProgress = std::function<void(long long done, long long total)>;

namespace reportfmt {

// printf-like pieces, independent of the C locale; the decimal point is
// the one given.
void AppendFixed(std::string& out, double v, int width, int decimals, char dp = '.');
void AppendInt(std::string& out, long long v, int width, bool zeroPad = false);
void AppendLeft(std::string& out, const std::string& s, int width);  // "%-Ns"
// "mm/dd/yyyy", zero-padded; blanks for an invalid day number.
void AppendDate(std::string& out, int32_t date);
// "hh:mm:ss" of whole seconds (taken within one day).
void AppendHMS(std::string& out, long long seconds);
// The class library's fixed-point conversion with precision 7: the value is
// first rounded to 7 significant digits, then written with `decimals`
// decimals; values with more than 7 integer digits are written in
// exponent form ("1.234568E+007").
QString FixedText(double v, int decimals, QChar dp = '.');
// "M/D/yyyy" without padding, as the header bars show dates.
QString DateTextMDY(int32_t date);
QString DateTextPadded(int32_t date);  // "MM/DD/yyyy", month and day blank-padded
QString HMSText(long long seconds);    // "hh:mm:ss"
// The file name part of a path, in upper case.
std::string UpperBaseName(const std::string& path);
// The first columns the header describes: min(ChannelCount, ColumnCount).
int HeaderChannels(const DFileVKT& doc);

}  // namespace reportfmt

// The 11 header lines (each ended by CR LF) appended to out.
void AppendReportHeader(std::string& out, const DFileVKT& doc, const ExportOptions& opt);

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
