// Graph set-up of a data file: which columns become the up to four graph
// channels, their names, units and colours, the titles, the time axis and
// a value axis per channel, kept in the file's RepGraph. Also the axis
// rules that the live graph uses: the time-unit table and the value step.
#pragma once

#include "recording/PressureUnits.h"
#include <cstdint>

#include "recording/DFileVKT.h"

// One row of the time-axis table.
struct TimeScaleRow {
    float Step;       // units per division
    int32_t Divisions;
    int32_t Unit;     // seconds per unit: 60, 3600 or 86400
};

constexpr int kTimeScaleRows = 35;
extern const TimeScaleRow kTimeScaleTable[kTimeScaleRows];

// The span in whole seconds that a row can take: (divisions - 2) x step x
// unit, truncated.
int64_t TimeScaleSpanLimit(const TimeScaleRow& row);

// "Minutes", "Hours", "Days" (empty for another unit).
const char* TimeUnitName(int32_t unitSeconds);

// Fills the scale from the first row whose span limit exceeds span (whole
// seconds); a span beyond the table takes its last row. The axis starts at
// the largest multiple of the step at or below first (whole seconds).
void ChooseTimeUnit(YSCALE& scale, int64_t span, int64_t first);

// Fills start, end and step of the scale for its Divisions (set by the
// caller beforehand) so that minimum..maximum fits.
void ChooseValueStep(YSCALE& scale, float minimum, float maximum);

// 0-based index of the file's last column of that kind; -1 when none or no
// file.
int FindFileColumn(const DFileVKT* file, int kind);

// Graph kinds.
constexpr int kGraphStored = 0;
constexpr int kGraphSensor = 1;
constexpr int kGraphFlow = 2;

// psi to bar for the first column's range.
constexpr double kPsiToBar = pressure::kBarPerPsi;

// Rebuilds the settings from the data (FirstRecord := 0, then
// SetupFileGraph). Kind 1 sensor graph, 2 flow graph, 0 the stored kind.
// pressureInBar defaults to the pressure-units setting.
void ResetFileGraph(DFileVKT* file, int kind);
void ResetFileGraph(DFileVKT* file, int kind, bool pressureInBar);
// The set-up itself; builds the channels only when FirstRecord is 0.
void SetupFileGraph(DFileVKT* file, int kind);
void SetupFileGraph(DFileVKT* file, int kind, bool pressureInBar);
