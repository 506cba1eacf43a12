// The number, date and time formatting that the text report, the delta-time
// file, the print-out and the readings table share: printf-like pieces
// independent of the C locale, with the decimal point given.
#pragma once

#include <cstdint>
#include <string>

#include "recording/PressureUnits.h"

class DFileVKT;

// Pressure in psi is shown in bar with this factor; the sample window
// (thousandths of a psi) with this factor / 1000.
constexpr double PsiToBar = pressure::kBarPerPsi;
constexpr double SampleWindowToBar = pressure::kSampleWindowToBar;

namespace reportfmt {

void AppendFixed(std::string& out, double v, int width, int decimals, char dp = '.');
void AppendInt(std::string& out, long long v, int width, bool zeroPad = false);
void AppendLeft(std::string& out, const std::string& s, int width);  // "%-Ns"
// "mm/dd/yyyy", zero-padded; blanks for an invalid day number.
void AppendDate(std::string& out, int32_t date);
// "hh:mm:ss" of whole seconds (taken within one day).
void AppendHMS(std::string& out, long long seconds);
// The class library's fixed-point conversion with precision 7: the value is
// first rounded to 7 significant digits, then written with `decimals`
// decimals ("." as the point); values with more than 7 integer digits are
// written in exponent form ("1.234568E+007"); "nan", "inf", "-inf".
std::string FixedString(double v, int decimals);
// The first columns the header describes: min(ChannelCount, ColumnCount).
int HeaderChannels(const DFileVKT& doc);

}  // namespace reportfmt
