/*
 * Turns a data file's columns and times into the numbers a graph is drawn with, all kept in the
 * file's own RepGraph. A reset sets FirstRecord to 0 and calls the set-up, which then rebuilds the
 * record range, channels and titles; with any other FirstRecord it keeps them and works out only
 * the axes. Times go through the time-scale table, while each channel's raw minimum and maximum go
 * through the value-step rule. The order matters: the raw ranges must be in the channels before
 * the axis loop replaces them with rounded ones.
 */
#include "app/GraphSetup.h"

#include <algorithm>
#include <cmath>

#include "devicelink/Settings.h"

// The rows stand in rising order of span limit, from 300 seconds up to 55296000, because
// ChooseTimeUnit stops at the first row that is large enough. A new row has to go where its limit
// fits, and kTimeScaleRows has to grow with it.
const TimeScaleRow kTimeScaleTable[kTimeScaleRows] = {
    {0.5f, 12, 60},    {0.5f, 18, 60},    {1, 12, 60},       {1, 18, 60},
    {2, 12, 60},       {2, 18, 60},       {5, 12, 60},       {5, 18, 60},
    {10, 12, 60},      {10, 18, 60},      {20, 12, 60},      {0.5f, 12, 3600},
    {0.5f, 18, 3600},  {1, 12, 3600},     {1, 18, 3600},     {2, 12, 3600},
    {2, 18, 3600},     {4, 12, 3600},     {4, 18, 3600},     {8, 12, 3600},
    {0.5f, 12, 86400}, {0.5f, 18, 86400}, {1, 12, 86400},    {1, 18, 86400},
    {2, 12, 86400},    {2.5f, 12, 86400}, {2.5f, 18, 86400}, {5, 12, 86400},
    {5, 18, 86400},    {10, 12, 86400},   {10, 18, 86400},   {20, 12, 86400},
    {20, 18, 86400},   {40, 12, 86400},   {40, 18, 86400},
};

int64_t TimeScaleSpanLimit(const TimeScaleRow& row)
{
    // Two divisions are held back because rounding the axis start down can use up almost one of
    // them. The first row gives (12 - 2) x 0.5 x 60 = 300 seconds.
    return static_cast<int64_t>(static_cast<double>(row.Divisions - 2) * row.Step * row.Unit);
}

const char* TimeUnitName(int32_t unitSeconds)
{
    switch (unitSeconds) {
    case 60: return "Minutes";
    case 3600: return "Hours";
    case 86400: return "Days";
    default: return "";
    }
}

void ChooseTimeUnit(YSCALE& scale, int64_t span, int64_t first)
{
    int row = kTimeScaleRows - 1;  // longer spans than the table: its last row
    for (int i = 0; i < kTimeScaleRows; ++i) {
        // The comparison is strict: a span of exactly 300 passes over the first row and takes the
        // second, whose limit is 480.
        if (TimeScaleSpanLimit(kTimeScaleTable[i]) > span) {
            row = i;
            break;
        }
    }
    const TimeScaleRow& r = kTimeScaleTable[row];
    scale.Start = 0.0f;
    scale.Step = r.Step;
    scale.Divisions = r.Divisions;
    scale.Unit = r.Unit;
    scale.End = static_cast<float>(r.Divisions * static_cast<double>(r.Step));
    scale.Name = TimeUnitName(r.Unit);
    // The largest multiple of the step at or below the first time.
    const double firstUnits = static_cast<double>(first) / r.Unit;
    // A first time below one step leaves Start at 0. Otherwise 5400 seconds on an hour scale with
    // step 0.5 is 1.5 units, so k is 3 and Start is 1.5.
    if (firstUnits >= r.Step) {
        double k = std::floor(firstUnits / r.Step);
        // The two loops correct a quotient that rounded across a whole number, so that k steps are
        // at or below the first time and k + 1 steps are above it.
        while (k > 0 && k * r.Step > firstUnits)
            k -= 1;
        while ((k + 1) * r.Step <= firstUnits)
            k += 1;
        scale.Start = static_cast<float>(k * r.Step);
    }
}

namespace {
// 10 to the fractional part of log10 x (x > 0): the mantissa 1 <= m < 10.
double Mantissa(double x)
{
    // Taking the floor, not truncating, keeps the result right below 1: for 0.02 the logarithm is
    // about -1.7, its floor is -2, and the remaining 0.3 gives 2.
    const double l = std::log10(x);
    return std::pow(10.0, l - std::floor(l));
}
}  // namespace

void ChooseValueStep(YSCALE& scale, float minimumF, float maximumF)
{
    // A minimum that is not finite counts as 0 and such a maximum as the minimum, which makes the
    // range zero and the step 1.
    double minimum = std::isfinite(minimumF) ? minimumF : 0.0;
    double maximum = std::isfinite(maximumF) ? maximumF : minimum;
    const int n = scale.Divisions > 0 ? scale.Divisions : 1;

    double start = 0.0;
    if (minimum != 0.0) {
        const double m = Mantissa(std::fabs(minimum));
        // The tolerance absorbs the rounding of float input and of the logarithm. A minimum of
        // 1234 has mantissa 1.234 and fails, so the search starts from 0.
        if (std::fabs(m - std::round(m)) <= 0.001)
            start = minimum;  // a whole-digit value such as 300, 0.02, 7000
    }

    double step = 1.0;
    // The range is spread over one division fewer than the axis has, as the start may lie up to a
    // step below the minimum. The max keeps the divisor at 1 for a single division.
    const double d = (maximum - minimum) / std::max(1, n - 1);
    if (d >= 1.0) {
        const double m = Mantissa(d);
        // A mantissa above 5 goes up to 10: d = 620 gives step 1000, while d = 230 gives 300.
        // Rounding up only means that n - 1 steps still cover the range. Below d = 1 the step
        // stays 1.
        double g = 10.0;
        if (m <= 1.0) g = 1.0;
        else if (m <= 2.0) g = 2.0;
        else if (m <= 3.0) g = 3.0;
        else if (m <= 4.0) g = 4.0;
        else if (m <= 5.0) g = 5.0;
        step = g * std::pow(10.0, std::floor(std::log10(d)));
    }

    // The first step, found without stepping up to it one at a time.
    if (minimum >= 0.0) {
        // While start + step is below the minimum, start moves up a step.
        if (start + step < minimum) {
            // For 1234 to 5000 with 10 divisions, the step is 500 and k = ceil(2.468) - 1 = 2, so
            // the axis runs from 1000 to 6000. The loops below correct k for rounding.
            double k = std::ceil((minimum - start) / step) - 1.0;
            if (k < 0) k = 0;
            while (k > 0 && start + k * step >= minimum)
                k -= 1;
            while (start + (k + 1) * step < minimum)
                k += 1;
            start += k * step;
        }
    } else {
        // At least one step down, until the start is at or below it.
        double k = std::max(1.0, std::ceil((start - minimum) / step));
        while (k > 1 && start - (k - 1) * step <= minimum)
            k -= 1;
        while (start - k * step > minimum)
            k += 1;
        start -= k * step;
    }

    scale.Start = static_cast<float>(start);
    scale.Step = static_cast<float>(step);
    scale.End = static_cast<float>(start + step * n);
}

int FindFileColumn(const DFileVKT* file, int kind)
{
    return file ? file->FindColumn(kind) : -1;
}

void ResetFileGraph(DFileVKT* file, int kind)
{
    ResetFileGraph(file, kind, settings::Current().PressureUnits == 1);
}

void ResetFileGraph(DFileVKT* file, int kind, bool pressureInBar)
{
    if (!file)
        return;
    // Zero is the mark that makes SetupFileGraph rebuild the channels; it sets the field to 1 when
    // it does so.
    file->Graph.FirstRecord = 0;
    SetupFileGraph(file, kind, pressureInBar);
}

void SetupFileGraph(DFileVKT* file, int kind) { SetupFileGraph(file, kind, settings::Current().PressureUnits == 1); }

namespace {
void TakeColumn(RepGraphChannel& ch, const DColVKT& col, int index)
{
    // Stored from 1 so that 0 can mean an unused channel; column index 0 becomes 1.
    ch.Column = index + 1;
    CopyText(ch.Name, TextOf(col.Name));
    CopyText(ch.Units, TextOf(col.Units));
    // These are raw data limits for now. The loop at the end of SetupFileGraph reads them and
    // writes the rounded axis over them.
    ch.AxisStart = col.Min.Value;
    ch.AxisEnd = col.Max.Value;
}
}  // namespace

void SetupFileGraph(DFileVKT* file, int kind, bool pressureInBar)
{
    if (!file)
        return;
    RepGraph& g = file->Graph;
    // An explicit kind is also stored, so a later call with kGraphStored repeats it.
    const bool explicitKind = kind != kGraphStored;
    if (explicitKind)
        g.GraphKind = kind;
    else
        kind = g.GraphKind;

    // Must come before TakeColumn, which copies each column's Min and Max.
    file->UpdateMinMax();
    const DRecordVKT& rec = *file->Records;
    const int records = file->UsableRecords();

    if (g.FirstRecord == 0) {
        g.FirstRecord = 1;
        g.LastRecord = records;
        // Yields 0 for an index outside the vector, so a time vector shorter than the record count
        // is not read past its end.
        auto at = [](const auto& v, int i) { return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0; };
        if (records > 0) {
            g.FirstDate = at(rec.Dates, 0);
            g.FirstTimeOfDay = at(rec.TimesOfDay, 0);
            g.FirstTime = static_cast<int32_t>(at(rec.Times, 0));
            g.LastDate = at(rec.Dates, records - 1);
            g.LastTimeOfDay = at(rec.TimesOfDay, records - 1);
            g.LastTime = static_cast<int32_t>(at(rec.Times, records - 1));
        } else {
            // A file without records gets an empty graph of the shortest scale.
            g.FirstDate = g.FirstTimeOfDay = g.FirstTime = 0;
            g.LastDate = g.LastTimeOfDay = g.LastTime = 0;
        }
        g.SetDefaults();
        for (auto& ch : g.Channel)
            ch.Column = 0;
        const int columns = rec.ColumnCount;
        if (kind == kGraphSensor) {
            for (int d = 0; d < 4; ++d) {
                // A channel passed over here keeps Column 0 and gets no axis below.
                if (d >= file->ChannelCount || d >= columns || records == 0)
                    continue;
                if (const DColVKT* col = file->Column(d))
                    TakeColumn(g.Channel[d], *col, d);
                if (explicitKind)
                    CopyText(g.Channel[d].Name, " CH" + std::to_string(d));
            }
            g.Title = "QUELD Graph of ";
            g.CaptionPrefix = "Data Graph - ";
        } else if (kind == kGraphFlow) {
            int flow = FindFileColumn(file, KindFlow);
            // The turbine column is used only when the file has no plain flow column.
            if (flow < 0)
                flow = FindFileColumn(file, KindTurbineFlow);
            const int prod = FindFileColumn(file, KindProduction);
            if (records > 0) {
                if (const DColVKT* col = file->Column(flow))
                    TakeColumn(g.Channel[0], *col, flow);
                if (const DColVKT* col = file->Column(prod))
                    TakeColumn(g.Channel[1], *col, prod);
            }
            g.Title = "QUELD Flow Graph of ";
            g.CaptionPrefix = "Flow Graph - ";
            g.OriginLabels[0] = "FLOW ";
            g.OriginLabels[1] = "CUM ";
        }
        // The well name goes once onto the title that was just built.
        g.Title += TextOf(file->WellName);
    }

    // Widened before subtracting, so the difference of two 32-bit times cannot overflow.
    const int64_t span = static_cast<int64_t>(g.LastTime) - g.FirstTime;
    // Times are in hundredths of a second here, as the division by 100 below shows, so the limit
    // is 12 hours. Beyond it the offset also counts towards the span: 5000000 with an offset of
    // 2880000 makes 78800 seconds and takes the row of 18 divisions of 2 hours.
    g.TimeOffset = span > 4320000 ? file->StartTime : 0;
    ChooseTimeUnit(g.TimeScale, (g.TimeOffset + span) / 100, g.FirstTime / 100);
    // From here FirstTime and LastTime hold axis units, no longer hundredths. The casts drop
    // fractions, so a step of 2.5 becomes 2 in TimeStepWhole and 0.5 becomes 0; TimeScale keeps
    // the exact values.
    g.FirstTime = static_cast<int32_t>(g.TimeScale.Start);
    g.LastTime = static_cast<int32_t>(g.TimeScale.End);
    g.TimeStepWhole = static_cast<int32_t>(g.TimeScale.Step);
    g.XDivisions = g.TimeScale.Divisions;

    for (auto& ch : g.Channel) {
        if (ch.Column == 0)
            continue;
        float lo = ch.AxisStart, hi = ch.AxisEnd;
        // Column 1 is the file's first column, the only one converted. This happens before
        // rounding, so that the steps come out round in bar.
        if (pressureInBar && ch.Column == 1) {
            lo = static_cast<float>(lo * kPsiToBar);
            hi = static_cast<float>(hi * kPsiToBar);
        }
        // ValueScale is working space shared by the channels and ends up holding the last one's
        // axis. Its Divisions must be set before the call, which reads them.
        g.ValueScale.Divisions = g.YDivisions;
        ChooseValueStep(g.ValueScale, lo, hi);
        ch.AxisStart = g.ValueScale.Start;
        ch.AxisEnd = g.ValueScale.End;
        ch.AxisStep = g.ValueScale.Step;
    }
}
