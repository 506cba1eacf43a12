// The texts of a status document as the status window and the printed
// status report show them: state, sample rate, pressure window, dates,
// times, channel rows. No windows here.
#pragma once

#include <QChar>
#include <QString>

#include <optional>
#include <vector>

class DFileVKT;

// The channel-kind names, indexed by a column's kind (0 .. 17).
extern const char* const ChannelKindNames[18];
// The text of a value that was not read.
extern const char* const UnknownText;  // "unknown"

namespace statusfmt {

// Kind name, "" outside 0..17.
QString KindName(int kind);
// "Not Recording", "Recording", "Programmed"; nullopt for both bits set
// (the label keeps its text); "unknown" for a status byte that was not
// read (-1).
std::optional<QString> StatusText(int statusByte);
// i > 99: "hh:mm:ss" of i / 100 seconds; 10, 20, 25, 33, 50 their
// fraction ("00:00:00.33"); any other value "unknown".
QString SampleRateText(long long hundredths);
// "hh:mm:ss" of whole seconds (hours may pass 99).
QString HmsText(long long seconds);
// The letter of a rev level ('D' for 2 and 3, 'G' for 4 and 5, 'H' .. 'N'
// for 6 .. 12), '_' for any other level.
QChar RevLetter(int rev);
// "QUELD Status (rev. X)".
QString CaptionText(int rev);
// 2, 3 "rev. D"; 4 .. 12 "%-5.3f Volts" of millivolts * 0.001; else "".
QString PowerDownText(int rev, double millivolts);
// "%.2f%" of the percent, "unknown" for -1 (not read).
QString MemoryFreeText(double percent);
// Pressure in psi with the units setting: 0 "%.2f", 1 bar "%.3f"; nullopt
// for any other setting.
std::optional<QString> PressureText(double psi, int units);
// The pressure window (thousandths of psi) with " PSI" or " Bar".
std::optional<QString> WindowText(int thousandths, int units);
// " nnn. DD, yyyy": "Mar. 5, 2024" (empty for an invalid date).
QString ShortDateText(int date);
// "nnnnnnnnnnn DD, yyyy": "March 5, 2024".
QString LongDateText(int date);
// "hh:mm" of a time in hundredths.
QString ClockHmText(int hundredths);

// What one channel row of the window shows. A text left empty (nullopt)
// keeps the label's text.
struct ChannelRow {
    QString state;                 // "Active" / "Not Active"
    std::optional<QString> type;
    std::optional<QString> label;
    std::optional<QString> min;
    std::optional<QString> max;
    std::optional<QString> rangeMin;
    std::optional<QString> rangeMax;
    bool enabled = true;   // greyed when false (row 0 inactive, rows 1-3 inactive state)
    bool visible = true;   // rows 1-3: the six labels hidden when inactive
};
// The four rows for the document and the active channel digits.
std::vector<ChannelRow> ChannelRows(const DFileVKT& doc, const QString& activeChannels, int pressureUnits);

}  // namespace statusfmt
