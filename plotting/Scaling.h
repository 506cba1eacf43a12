// The arithmetic of the axes, free of any window: tidy limits, decades of a
// logarithmic axis, the power-of-ten scaling of axis numbers and their text.
// Where the graph computes in single precision these do too.
#pragma once

#include <QString>
#include <QStringList>

namespace kplot {

// ln 10 and the graph's own log10 / power of ten built on it.
double Ln10();
double Log10(double x);      // ln x / ln 10
double Pow10(double k);      // exp(k * ln 10)

// Replaces data limits by a tidy origin (in min) and step (in max), steps of
// 1, 2, 4, 5 and 10 times a power of ten. Equal limits are left alone.
// Returns false and changes nothing for non-finite limits or divisions < 1.
bool AutoScaleLimits(double& min, double& max, int divisions);

// Decades covering lo..hi on a log axis: first exponent and decade count.
// False (nothing to set) when a limit is not above 0, not finite, or both
// are equal.
bool LogDecades(double v1, double v2, int& minExponent, int& decades);

// Power of ten k that divides the numbers of a linear axis (0: none).
int LabelPowerOfTen(double origin, double scale, int divisions, int numberOfFixed);

// Text of an axis number: fixed point with the given decimals, at most nine
// significant digits, the locale's decimal separator.
QString AxisNumberText(double value, int decimals);

// Decimals a label needs to show a step exactly (0 to 9): 0.25 needs 2,
// 2.5 needs 1, 100 needs none.
int StepDecimals(double step);

// Decimals of the labels of a linear scale: the axis's own, or more when
// its step (divided by 10^k, the power-of-ten rule) needs them, so that
// adjacent labels always differ.
int TickDecimals(double scale, int k, int numberOfDecimals);

// The labels of ticks 0 to divisions of a linear scale under the
// power-of-ten rule k, with TickDecimals decimals.
QStringList AxisTickTexts(double origin, double scale, int divisions, int k, int numberOfDecimals);

// Value of tick i of a linear scale (single precision), divided by 10^k.
double TickValue(double origin, double scale, int i, int k);

// Origin of a linear axis moved up by whole steps while `first` lies a full
// division or more above it (single precision comparison).
double AlignOrigin(double origin, double step, double first, int divisionWidth);

}  // namespace kplot
