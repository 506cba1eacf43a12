// Orifice-meter gas flow (AGA Report No. 3, 1985 form) and the cumulative
// production integral over a column of flow rates. Plain functions, no
// state; standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One set of meter readings, in the units the calculation expects.
struct FlowInput {
    double StaticPressure = 600.0;  // psig (callers convert bar first)
    double DiffPressure = 0.0;      // inches of water
    double Temperature = 60.0;      // flowing temperature, degrees F
    double Gravity = 0.6;           // specific gravity (air = 1)
    double Orifice = 4.0;           // orifice diameter, inches
    double Pipe = 10.0;             // internal pipe diameter, inches
    int32_t Tap = 0;                // 0 flange taps, 1 pipe taps
};

// Flow rate in Mcf/d; 0 when the static or the differential pressure is
// not above zero. Inputs that cannot be computed (see ValidateFlowInput)
// and readings outside the supercompressibility table give "no value"
// (a quiet NaN, see IsNoFlowValue), never a made-up negative rate.
float OrificeGasFlow(const FlowInput& in);

enum class FlowStatus {
    Ok,                 // a rate was computed (possibly 0 for no pressure)
    InvalidInput,       // ValidateFlowInput refused the inputs
    PressureOutOfTable, // absolute pressure outside 0..5000 psia
    TemperatureOutOfTable  // flowing temperature outside -40..240 F
};

struct FlowResult {
    float Rate = 0.0f;  // Mcf/d; no value (NaN) unless Status is Ok
    FlowStatus Status = FlowStatus::Ok;
};

// The same calculation, telling why no value came out.
FlowResult EvaluateOrificeGasFlow(const FlowInput& in);

// True for the "no value" mark that OrificeGasFlow returns.
bool IsNoFlowValue(double v);
float NoFlowValue();

// Checks the inputs that the equations need: diameters above 0 and the
// orifice not above the pipe, gravity above 0, temperature above absolute
// zero, all finite. Returns an empty text when they are usable, otherwise
// a message for the user. Pressures are not checked (not above 0 means no
// flow).
std::string ValidateFlowInput(const FlowInput& in);

// Supercompressibility factor by interpolation in the table, for an
// absolute pressure (psia) and an absolute temperature (degrees Rankine).
// Outside the table: -2000.0 for the temperature, -1000.0 for the pressure
// (the temperature is tested first).
double SupercompressibilityFactor(double pressurePsia, double temperatureRankine);

// Flow coefficient by beta ratio, interpolated in the table. A beta below
// the table (0.1) takes the first row's value; from the last row's beta
// (0.8) on, the coefficient is that row's value times beta / 0.8 (the
// table's zero row beyond it takes part in the interpolation).
double OrificeBetaFactor(double beta, bool pipeTaps);

// The message shown once when some records of a column calculation lay
// outside the supercompressibility table.
std::string OutOfTableMessage(std::size_t pressureCount, std::size_t temperatureCount);

// --- cumulative production ------------------------------------------------

// Divisor and production units for a rate column. A flow column (Mcf/d)
// integrates over seconds into MMcf: divisor 86,400,000, units "MMcf".
// A turbine column takes its units text "Volume/Period": the volume part
// becomes the units, the period part the divisor ("Min" 60, "Hr" 3600,
// "Day" 86400, anything else 1); a text without "/" gives "Volume", 1.
struct ProductionScale {
    double Divisor = 1.0;
    std::string Units;
};
ProductionScale FlowProductionScale();
ProductionScale TurbineProductionScale(const std::string& units);

// Trapezoidal integral of rate/divisor over time. times are the records'
// times in hundredths of a second (taken in whole seconds), rates the
// values; out[0] = 0 and out[i] the running sum. A rate that is no value
// counts as no flow. Sums in double precision. Returns false when count is
// 0 or divisor is not above 0. progress (optional) is called every 100
// records with the record index.
bool IntegrateProduction(const uint32_t* times, const double* rates, std::size_t count,
                         double divisor, double* out,
                         void (*progress)(void* ctx, std::size_t i) = nullptr,
                         void* ctx = nullptr);
