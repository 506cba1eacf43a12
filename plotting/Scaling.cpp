/*
 * Turns the data range of an axis into an origin, a step and the texts of its ticks. For a linear
 * axis the limits become origin and step, from these follows a power of ten k, and k then has to
 * go unchanged into both the tick values and their decimals, or the labels would not match the
 * step. Logarithmic axes only need whole decades. Nothing is kept between calls except the
 * constant ln 10, and many results are deliberately narrowed to float before they are compared or
 * truncated.
 */
#include "plotting/Scaling.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace kplot {

double Ln10()
{
    static const double ln10 = std::log(10.0);
    return ln10;
}

double Log10(double x) { return std::log(x) / Ln10(); }

double Pow10(double k) { return std::exp(k * Ln10()); }

namespace {
// Largest whole number not above v (v finite), as the decade rules count it.
int FloorWhole(float v)
{
    float t = std::trunc(v);
    int r = int(t);
    if (v < 0 && v != t)
        r -= 1;
    return r;
}
}  // namespace

bool AutoScaleLimits(double& min, double& max, int divisions)
{
    if (!std::isfinite(min) || !std::isfinite(max) || divisions < 1)
        return false;
    if (min == max)
        return true;
    double lo = min, hi = max;
    const bool swapped = hi < lo;
    if (swapped)
        std::swap(lo, hi);
    const double s = (hi - lo) / divisions;
    if (!std::isfinite(s) || !(s > 0))
        return false;
    const double L = Log10(s);
    // Splits the raw step into m times 10^e. For 3..97 in 10 divisions s is 9.4, so e is 0 and m
    // is 9.4.
    int e = int(std::trunc(L));
    if (L < 0)
        e -= 1;
    const double m = Pow10(L - e);
    static const double factors[5] = {1, 2, 4, 5, 10};
    int fi = 0;
    // The tolerance keeps an m that rounding left a hair above 2 from being pushed on to 4.
    while (fi < 4 && m - factors[fi] > 1e-8)
        ++fi;
    double step = 0, origin = 0, top = 0;
    // The step grows tenfold every four rounds; a few hundred rounds reach
    // any finite range, so the limit only stops arithmetic that went wrong.
    for (int round = 0;; ++round) {
        if (round > 2000)
            return false;
        // Factor 10 is taken as 1 of the next decade. This also catches a step of 1000, whose
        // logarithm comes out just under 3 and gives m near 10.
        if (fi == 4) {
            ++e;
            fi = 0;
        }
        step = Pow10(e) * factors[fi];
        float q = float(lo / step);
        // Makes the later truncation a floor for negative limits, so the origin never lands above
        // lo.
        if (q != std::trunc(q) && lo < 0)
            q = q - 1.0f;
        origin = std::trunc(double(q)) * step;
        top = divisions * step + origin;
        ++fi;
        if (!std::isfinite(top) || !std::isfinite(origin) || !(step > 0))
            return false;
        // Moving the origin down to a multiple of the step can leave the top short of hi. With
        // 3..12.5 in 5 divisions, step 2 only spans 2..12, so the next round takes step 4 and
        // spans 0..20.
        if (top > hi || std::fabs(hi - top) < 1e-8)
            break;
    }
    // Reversed limits start at the top and step downwards over the same span.
    if (swapped) {
        step = -step;
        origin = top;
    }
    min = origin;
    max = step;
    return true;
}

bool LogDecades(double v1, double v2, int& minExponent, int& decades)
{
    if (!std::isfinite(v1) || !std::isfinite(v2) || !(v1 > 0) || !(v2 > 0) || v1 == v2)
        return false;
    const double lo = v1 < v2 ? v1 : v2;
    const double hi = v1 < v2 ? v2 : v1;
    // Narrowing to float turns a logarithm just under 3 back into 3, which the whole-number test
    // below depends on.
    const float L = float(Log10(lo));
    const float H = float(Log10(hi));
    if (!std::isfinite(L) || !std::isfinite(H))
        return false;
    const int eLo = FloorWhole(L);
    const int eHi = FloorWhole(H);
    int d = eHi - eLo + 1;
    // An upper limit exactly on a power of ten closes its decade and opens no new one: 1..1000
    // gives 3, 1..1001 gives 4.
    if (H == std::trunc(H))
        d -= 1;
    if (d < 1)
        d = 1;
    minExponent = eLo;
    decades = d;
    return true;
}

int LabelPowerOfTen(double origin, double scale, int divisions, int numberOfFixed)
{
    const float end = float(divisions) * float(scale) + float(origin);
    const float M = std::fmax(std::fabs(end), std::fabs(float(origin)));
    if (!(M > 0) || !std::isfinite(M))
        return 0;
    const float E = float(Log10(M));
    if (!std::isfinite(E))
        return 0;
    const int tE = int(std::trunc(E));
    int p = tE;
    if (E < 0)
        p -= 1;
    // Large numbers keep numberOfFixed integer digits: an end of 100000 with 3 fixed digits gives
    // k = 3 and the label 100. Small ones are scaled up to a leading integer digit.
    const int k = p > 0 ? p - numberOfFixed + 1 : p;
    // The sign test leaves magnitudes above 0.1 and below 10 unscaled, since tE is 0 there.
    if (k != 0 && ((tE > 0 && k > 0) || (tE < 0 && k < 0)))
        return k;
    return 0;
}

int StepDecimals(double step)
{
    step = std::fabs(step);
    if (!std::isfinite(step) || step == 0)
        return 0;
    // The scale is kept in single precision: compare with its precision.
    for (int d = 0; d <= 9; ++d) {
        const double v = step * Pow10(d);
        if (std::fabs(v - std::round(v)) <= 1e-4 * std::max(1.0, v))
            return d;
    }
    return 9;
}

int TickDecimals(double scale, int k, int numberOfDecimals)
{
    // The step is judged as it will be printed: 2500 with k = 3 becomes 2.5 and needs one decimal.
    const double step = k == 0 ? scale : scale / Pow10(k);
    return std::max(std::max(0, numberOfDecimals), StepDecimals(float(step)));
}

QStringList AxisTickTexts(double origin, double scale, int divisions, int k, int numberOfDecimals)
{
    QStringList out;
    const int d = TickDecimals(scale, k, numberOfDecimals);
    for (int i = 0; i <= divisions; ++i)
        out << AxisNumberText(TickValue(origin, scale, i, k), d);
    return out;
}

double TickValue(double origin, double scale, int i, int k)
{
    // Multiplying by i instead of adding up steps keeps rounding errors from accumulating along
    // the axis.
    const float v = float(i) * float(scale) + float(origin);
    if (k == 0)
        return double(v);
    return double(v) / Pow10(k);
}

QString AxisNumberText(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (decimals < 0)
        decimals = 0;
    if (decimals > 18)
        decimals = 18;
    const QString sep = QLocale().decimalPoint();
    // Nine significant digits, rounded as decimal digits (halves away from
    // zero), then rounded again to the wanted decimals.
    char buf[64];
    // Rounding works on this decimal text, not on the binary value, so 1.005 with two decimals
    // gives 1.01.
    std::snprintf(buf, sizeof buf, "%.8e", value);
    const bool negative = buf[0] == '-';
    const char* p = negative ? buf + 1 : buf;
    std::string digits;
    while (*p && *p != 'e') {
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p);
        ++p;
    }
    int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    if (digits.find_first_not_of('0') == std::string::npos)
        exp10 = 0;
    if (exp10 + 1 > 9) {
        // More integer digits than the precision: exponent form.
        std::snprintf(buf, sizeof buf, "%.8E", value);
        QString s = QString::fromLatin1(buf);
        s.replace(QLatin1Char('.'), sep);
        return s;
    }
    // Zero is a valid count: 0.6 without decimals keeps no digit, yet its first digit still rounds
    // it up to 1.
    int keep = exp10 + 1 + decimals;  // digits kept from the first one
    std::string kept;
    if (keep >= 0) {
        kept = digits.substr(0, size_t(std::min<int>(keep, 9)));
        bool roundUp = keep < 9 && digits[size_t(keep)] >= '5';
        while (int(kept.size()) < keep)
            kept.push_back('0');
        if (roundUp) {
            int i = int(kept.size()) - 1;
            while (i >= 0 && kept[size_t(i)] == '9') {
                kept[size_t(i)] = '0';
                --i;
            }
            if (i >= 0)
                kept[size_t(i)] += 1;
            else {
                // The carry ran through every digit, so the number gains a place: 9.96 with one
                // decimal goes from 99 to 100 and prints as 10.0.
                kept.insert(kept.begin(), '1');
                ++exp10;
            }
        }
    } else {
        kept.clear();
    }
    // kept holds the digits from 10^exp10 down to 10^-decimals.
    int intDigits = exp10 + 1;
    std::string intPart, fracPart;
    if (intDigits > 0) {
        intPart = kept.substr(0, size_t(std::min<int>(intDigits, int(kept.size()))));
        while (int(intPart.size()) < intDigits)
            intPart.push_back('0');
        if (int(kept.size()) > intDigits)
            fracPart = kept.substr(size_t(intDigits));
    } else {
        intPart = "0";
        fracPart = std::string(size_t(-intDigits), '0') + kept;
    }
    // Cuts the surplus zeros of a value too small to keep a digit, such as 0.0004 with two
    // decimals.
    if (int(fracPart.size()) > decimals)
        fracPart.resize(size_t(decimals));
    while (int(fracPart.size()) < decimals)
        fracPart.push_back('0');
    bool allZero = intPart.find_first_not_of('0') == std::string::npos &&
                   fracPart.find_first_not_of('0') == std::string::npos;
    QString s;
    // A value rounded away to zero loses its sign, so -0.004 with two decimals reads 0.00.
    if (negative && !allZero)
        s += QLatin1Char('-');
    s += QString::fromLatin1(intPart.c_str());
    if (decimals > 0) {
        s += sep;
        s += QString::fromLatin1(fracPart.c_str());
    }
    return s;
}

double AlignOrigin(double origin, double step, double first, int divisionWidth)
{
    if (step == 0 || divisionWidth <= 0 || !std::isfinite(origin) || !std::isfinite(step) ||
        !std::isfinite(first))
        return origin;
    const float fs = float(step);
    auto within = [&](double o) {
        // Distance from o to first in units of divisionWidth, positive in the direction of the
        // step, so falling axes work too. A negative distance passes and leaves the origin alone.
        const float q = (float(first) - float(o)) / fs * float(divisionWidth);
        return std::isfinite(q) && std::trunc(q) < float(divisionWidth);
    };
    // With origin 0, step 10 and first 35 this stops at 30.
    for (int n = 0; n < 100000; ++n) {
        const double o = origin + n * step;
        if (within(o))
            return o;
    }
    // Far away: jump by whole steps directly.
    const double n = std::floor((first - origin) / step);
    return std::isfinite(n) ? origin + n * step : origin;
}

}  // namespace kplot
