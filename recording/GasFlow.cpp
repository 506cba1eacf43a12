/*
 * Computes gas flow through an orifice meter and adds rates up into produced volume.
 * EvaluateOrificeGasFlow checks its input, takes one factor from each of the two tables and
 * multiplies them with the remaining factors into a daily rate; where no rate can be given it
 * returns NaN with a status that tells why. IntegrateProduction later counts such a NaN as zero
 * flow, with a divisor from one of the two production scales that turns the rate into volume per
 * second. The functions share only constant tables, so calls do not affect each other.
 */
#include "recording/GasFlow.h"

#include <cmath>
#include <limits>

namespace {

// Flow coefficient by beta ratio: beta, flange taps, pipe taps. The table
// is kept in single precision, as the meter tables were published. The
// last two rows are zero: a beta at or beyond the last real row (0.8)
// interpolates towards the first of them, which gives that row's value
// times beta / 0.8.
constexpr int kBetaRows = 30;
// The search stops at this count, so the row above the last real one is index 28, the first zero
// row, and still inside the table.
constexpr int kBetaUsedRows = 28;
// Betas must rise from row to row in the used part, because the search takes the first row above
// the given beta.
const float kBetaTable[kBetaRows][3] = {
    {0.1f, 0.604f, 0.607f},   {0.125f, 0.604f, 0.608f}, {0.15f, 0.604f, 0.611f},
    {0.175f, 0.604f, 0.614f}, {0.2f, 0.604f, 0.618f},   {0.225f, 0.605f, 0.623f},
    {0.25f, 0.605f, 0.628f},  {0.275f, 0.606f, 0.634f}, {0.3f, 0.606f, 0.641f},
    {0.325f, 0.607f, 0.65f},  {0.35f, 0.609f, 0.658f},  {0.375f, 0.61f, 0.668f},
    {0.4f, 0.612f, 0.68f},    {0.425f, 0.614f, 0.692f}, {0.45f, 0.617f, 0.707f},
    {0.475f, 0.62f, 0.724f},  {0.5f, 0.624f, 0.742f},   {0.525f, 0.628f, 0.763f},
    {0.55f, 0.634f, 0.785f},  {0.575f, 0.64f, 0.81f},   {0.6f, 0.647f, 0.837f},
    {0.625f, 0.656f, 0.869f}, {0.65f, 0.666f, 0.904f},  {0.675f, 0.679f, 0.943f},
    {0.7f, 0.693f, 0.988f},   {0.725f, 0.71f, 1.0f},    {0.75f, 0.731f, 1.0f},
    {0.8f, 0.731f, 1.0f},     {0.0f, 0.0f, 0.0f},       {0.0f, 0.0f, 0.0f},
};

// Supercompressibility: 26 pressure rows (0 to 5000 psia by 200), eight
// flowing temperatures (-40 to 240 F by 40).
constexpr int kScRows = 26;
constexpr int kScCols = 8;
// The steps must stay at 40 degrees: the interpolation multiplies by 0.025, which is 1/40.
const double kScTemps[kScCols] = {-40, 0, 40, 80, 120, 160, 200, 240};
const double kScTable[kScRows][kScCols] = {
    {1.0000, 1.0000, 1.0000, 1.0000, 1.0000, 1.0000, 1.0000, 1.0000},
    {1.0329, 1.0245, 1.0184, 1.0141, 1.0108, 1.0000, 1.0000, 1.0000},
    {1.0725, 1.0518, 1.0380, 1.0284, 1.0215, 1.0000, 1.0000, 1.0000},
    {1.1211, 1.0821, 1.0585, 1.0430, 1.0320, 1.0000, 1.0000, 1.0000},
    {1.1826, 1.1158, 1.0798, 1.0575, 1.0423, 1.0000, 1.0000, 1.0000},
    {1.2597, 1.1522, 1.1014, 1.0716, 1.0520, 1.0000, 1.0000, 1.0000},
    {1.3421, 1.1898, 1.1224, 1.0850, 1.0610, 1.0443, 1.0321, 1.0231},
    {1.4007, 1.2246, 1.1421, 1.0971, 1.0691, 1.0497, 1.0356, 1.0253},
    {1.4175, 1.2512, 1.1589, 1.1076, 1.0762, 1.0543, 1.0385, 1.0271},
    {1.4068, 1.2663, 1.1715, 1.1160, 1.0819, 1.0580, 1.0409, 1.0284},
    {1.3827, 1.2704, 1.1793, 1.1221, 1.0861, 1.0607, 1.0424, 1.0291},
    {1.3527, 1.2635, 1.1820, 1.1258, 1.0887, 1.0619, 1.0431, 1.0294},
    {1.3205, 1.2511, 1.1800, 1.1266, 1.0894, 1.0619, 1.0431, 1.0291},
    {1.2906, 1.2352, 1.1742, 1.1248, 1.0885, 1.0610, 1.0422, 1.0282},
    {1.2608, 1.2174, 1.1657, 1.1208, 1.0862, 1.0593, 1.0407, 1.0267},
    {1.2324, 1.1987, 1.1552, 1.1150, 1.0825, 1.0566, 1.0383, 1.0247},
    {1.2054, 1.1797, 1.1433, 1.1077, 1.0778, 1.0530, 1.0353, 1.0220},
    {1.1800, 1.1608, 1.1305, 1.0993, 1.0721, 1.0488, 1.0317, 1.0187},
    {1.1561, 1.1423, 1.1173, 1.0902, 1.0656, 1.0440, 1.0275, 1.0149},
    {1.1337, 1.1244, 1.1039, 1.0805, 1.0586, 1.0387, 1.0229, 1.0107},
    {1.1126, 1.1070, 1.0905, 1.0704, 1.0511, 1.0378, 1.0178, 1.0061},
    {1.0930, 1.0903, 1.0771, 1.0601, 1.0431, 1.0266, 1.0125, 1.0013},
    {1.0744, 1.0742, 1.0639, 1.0496, 1.0349, 1.0201, 1.0068, 0.9963},
    {1.0567, 1.0587, 1.0510, 1.0391, 1.0265, 1.0132, 1.0010, 0.9911},
    {1.0481, 1.0437, 1.0383, 1.0286, 1.0179, 1.0061, 0.9950, 0.9861},
    {1.0231, 1.0291, 1.0259, 1.0182, 1.0092, 0.9989, 0.9890, 0.9811},
};

// The step of 200 is tied to the factor 0.005, 1/200, in the interpolation.
double ScPressure(int row) { return 200.0 * row; }

// Used on the bases of fractional powers, where a negative number would make std::pow return NaN.
// With 0 instead, the term drops out of the sum.
double Pos(double y) { return y >= 0.0 ? y : 0.0; }

}  // namespace

double OrificeBetaFactor(double beta, bool pipeTaps)
{
    const int col = pipeTaps ? 2 : 1;
    int i = 0;
    while (i < kBetaUsedRows && beta >= kBetaTable[i][0])
        ++i;
    // Below the first row (or no number) there is nothing to interpolate
    // from: the first row holds.
    if (i == 0)
        return kBetaTable[0][col];
    // Linear between the two rows around beta. For 0.51 with flange taps the rows are 0.5 and
    // 0.525, giving 0.624 + 0.01 x 0.004 / 0.025 = 0.6256.
    const double b0 = kBetaTable[i - 1][0], b1 = kBetaTable[i][0];
    const double y0 = kBetaTable[i - 1][col], y1 = kBetaTable[i][col];
    return y0 + (beta - b0) * (y1 - y0) / (b1 - b0);
}

// Interpolates first by temperature in the two pressure rows around the point, then by pressure
// between the results. For 500 psia and 520 R (60 F) the 400 psia row gives 1.0332 and the 600
// psia row 1.05075, so the factor is about 1.0420. Outside the table it returns -2000 for
// temperature or -1000 for pressure, values no table entry comes near.
double SupercompressibilityFactor(double pressurePsia, double temperatureRankine)
{
    const double t = temperatureRankine - 460.0;
    int j = 0;
    // Finds the first column above t. The lower edge of the table counts as inside and the upper
    // as outside: -40 F is accepted, 240 F is not. The negated test also sends NaN to the end, and
    // so out of the table.
    while (j < kScCols && !(kScTemps[j] > t))
        ++j;
    // Temperature is tested first, so a point outside on both counts is reported by temperature.
    if (j == 0 || j == kScCols)
        return -2000.0;
    int k = 0;
    while (k < kScRows && !(ScPressure(k) > pressurePsia))
        ++k;
    if (k == 0 || k == kScRows)
        return -1000.0;
    const double dt = t - kScTemps[j - 1];
    const double a = kScTable[k - 1][j - 1] + dt * (kScTable[k - 1][j] - kScTable[k - 1][j - 1]) * 0.025;
    const double b = kScTable[k][j - 1] + dt * (kScTable[k][j] - kScTable[k][j - 1]) * 0.025;
    return a + (pressurePsia - ScPressure(k - 1)) * (b - a) * 0.005;
}

// NaN is not equal even to itself, so a rate must be tested with IsNoFlowValue, never with ==.
float NoFlowValue() { return std::numeric_limits<float>::quiet_NaN(); }

bool IsNoFlowValue(double v) { return std::isnan(v); }

// Returns the first problem found, or an empty text when the input can be used. The checks keep
// the formula's divisions and square roots defined: diameters and gravity above 0, and a
// temperature that stays positive in Rankine. An orifice as wide as the pipe is accepted.
std::string ValidateFlowInput(const FlowInput& in)
{
    auto finite = [](double v) { return std::isfinite(v); };
    if (!finite(in.StaticPressure) || !finite(in.DiffPressure) || !finite(in.Temperature) ||
        !finite(in.Gravity) || !finite(in.Orifice) || !finite(in.Pipe))
        return "Every value must be a number.";
    if (!(in.Orifice > 0.0))
        return "Orifice diameter must be greater than 0.";
    if (!(in.Pipe > 0.0))
        return "Pipe diameter must be greater than 0.";
    if (in.Orifice > in.Pipe)
        return "Orifice value is greater than Pipe value.  Change Orifice and/or Pipe values.";
    if (!(in.Gravity > 0.0))
        return "Specific gravity must be greater than 0.";
    if (!(in.Temperature > -460.0))
        return "Flowing temperature must be above absolute zero (-460 F).";
    if (in.Tap != 0 && in.Tap != 1)
        return "Tap must be flange (0) or pipe (1).";
    return {};
}

FlowResult EvaluateOrificeGasFlow(const FlowInput& in)
{
    FlowResult r;
    // Comes before the validation, so without pressure the rate is 0 whatever the other fields
    // hold. Past this point both pressures are positive, which keeps the root that Fr divides by
    // above 0.
    if (!(in.StaticPressure > 0.0) || !(in.DiffPressure > 0.0)) {
        r.Rate = 0.0f;
        return r;
    }
    if (!ValidateFlowInput(in).empty()) {
        r.Rate = NoFlowValue();
        r.Status = FlowStatus::InvalidInput;
        return r;
    }
    const double hw = in.DiffPressure;
    const double d = in.Orifice;
    const double D = in.Pipe;
    const double G = in.Gravity;
    const bool pipe = in.Tap == 1;

    const double Tf = in.Temperature + 460.0;
    // The table and the flow root need absolute pressure, so 15 is added. A static pressure of
    // 4985 therefore already reaches 5000 psia and falls outside the table.
    const double Pf = in.StaticPressure + 15.0;
    const double Tb = 520.0, Pb = 14.65;
    const double Fa = 1.0 + 0.0000185 * (Tf - 528.0);
    const double beta = d / D;
    const double Fg = std::sqrt(1.0 / G);
    const double Ftf = std::sqrt(520.0 / Tf);
    // With Tb at 520 this factor is exactly 1; the base pressure makes the next one about 1.0055.
    const double Ftb = std::sqrt(Tb / 520.0);
    const double Fpb = 14.73 / Pb;
    const double Fpv = SupercompressibilityFactor(Pf, Tf);
    // The exact comparison works because the lookup returns this very constant. It must come
    // before the product below, which would otherwise turn the marker into a negative rate.
    if (Fpv == -2000.0) {
        r.Rate = NoFlowValue();
        r.Status = FlowStatus::TemperatureOutOfTable;
        return r;
    }
    if (Fpv == -1000.0) {
        r.Rate = NoFlowValue();
        r.Status = FlowStatus::PressureOutOfTable;
        return r;
    }
    // B, Ke and K each depend on the tap type, so all three must follow the same choice.
    const double B = pipe ? 875.0 / D + 75.0 : 530.0 / std::sqrt(D);
    const double b2 = beta * beta, b3 = b2 * beta;
    const double E = d * (830.0 - 5000.0 * beta + 9000.0 * b2 - 4200.0 * b3 + B);
    double Ke;
    if (pipe) {
        Ke = 0.5925 + 0.0182 / D + (0.44 - 0.06 / D) * b2 + (0.935 + 0.225 / D) * std::pow(beta, 5) +
             1.35 * std::pow(beta, 14) + (1.43 / std::sqrt(D)) * std::pow(Pos(0.25 - beta), 2.5);
    } else {
        Ke = 0.5993 + 0.007 / D + (0.364 + 0.076 / std::sqrt(D)) * std::pow(beta, 4) +
             0.4 * std::pow(1.6 - 1.0 / D, 5) * std::pow(Pos((0.07 + 0.5 / D) - beta), 2.5) -
             (0.009 + 0.034 / D) * std::pow(Pos(0.5 - beta), 1.5) +
             (65.0 / (D * D) + 3.0) * std::pow(Pos(beta - 0.7), 2.5);
    }
    const double Ko = Ke / (1.0 + 0.000001 * 15.0 * E / d);
    const double Fb = 338.17 * d * d * Ko;
    const double K = OrificeBetaFactor(beta, in.Tap != 0);
    const double root = std::sqrt(hw * Pf);
    const double Fr = 1.0 + E / (12835.0 * d * K * root);
    // The hourly product is made daily by 24 and then put in thousands by 0.001. The result is
    // rounded to single precision after each step, so merging the factors can change the last
    // digits.
    float q = static_cast<float>(Fb * Fr * Fpb * Ftb * Ftf * Fpv * Fg * Fa * root);
    q = static_cast<float>(static_cast<double>(q) * 24.0);
    q = static_cast<float>(static_cast<double>(q) * 0.001);
    r.Rate = q;
    return r;
}

float OrificeGasFlow(const FlowInput& in) { return EvaluateOrificeGasFlow(in).Rate; }

std::string OutOfTableMessage(std::size_t pressureCount, std::size_t temperatureCount)
{
    std::string s;
    if (pressureCount == 0 && temperatureCount == 0)
        return s;
    s = "Some records lie outside the supercompressibility table (0 to 5000 psia, -40 to 240 F):";
    if (pressureCount)
        s += "\n" + std::to_string(pressureCount) + " by pressure";
    if (temperatureCount)
        s += "\n" + std::to_string(temperatureCount) + " by temperature";
    s += "\nTheir flow has no value and counts as no flow in the production.";
    return s;
}

// 86400 seconds a day times 1000, since the rate is in thousands of cubic feet a day: a rate of
// 1000 held for 86400 seconds gives 1 MMcf.
ProductionScale FlowProductionScale() { return {86400000.0, "MMcf"}; }

// Splits units such as "BBL/Day" into the volume unit "BBL" and a divisor of 86400. The time part
// must match exactly, capitals included; anything else gets 1, which treats the rate as per
// second.
ProductionScale TurbineProductionScale(const std::string& units)
{
    const auto slash = units.find('/');
    if (slash == std::string::npos)
        return {1.0, "Volume"};
    ProductionScale s;
    s.Units = units.substr(0, slash);
    const std::string per = units.substr(slash + 1);
    if (per == "Min")
        s.Divisor = 60.0;
    else if (per == "Hr")
        s.Divisor = 3600.0;
    else if (per == "Day")
        s.Divisor = 86400.0;
    else
        s.Divisor = 1.0;
    return s;
}

// Running total by the trapezoid rule: out[i] is the volume from the first record to record i, so
// out needs room for count values. With a divisor of 60, rates of 10 and 20 at times 0 and 6000
// (60 seconds) give 15. On false nothing has been written.
bool IntegrateProduction(const uint32_t* times, const double* rates, std::size_t count,
                         double divisor, double* out, void (*progress)(void*, std::size_t),
                         void* ctx)
{
    if (count == 0 || !(divisor > 0.0) || !times || !rates || !out)
        return false;
    auto rateOf = [&](std::size_t i) {
        const double v = rates[i];
        return std::isfinite(v) ? v / divisor : 0.0;
    };
    out[0] = 0.0;
    double prevTime = static_cast<double>(times[0] / 100u);
    double prevRate = rateOf(0);
    double sum = 0.0;
    for (std::size_t i = 1; i < count; ++i) {
        if (progress && i % 100 == 0)
            progress(ctx, i);
        const double rate = rateOf(i);
        // Times are in hundredths and are cut to whole seconds by the integer division. As
        // doubles, their difference cannot wrap around as unsigned values would.
        const double t = static_cast<double>(times[i] / 100u);
        sum += (t - prevTime) * (rate + prevRate) * 0.5;
        out[i] = sum;
        prevTime = t;
        prevRate = rate;
    }
    return true;
}
