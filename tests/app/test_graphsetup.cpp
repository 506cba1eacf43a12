// Graph set-up of a data file and the axis rules.
#include "app/GraphSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Checks how a data file becomes a graph: which columns fill the four channels, and which start,
// step and end the axes get. ChooseTimeUnit looks a span up in kTimeScaleTable, ChooseValueStep
// derives round numbers from a minimum and a maximum, and both write into a YSCALE. ResetFileGraph
// sets up the channels and both axes for a DFileVKT and leaves them in its Graph, which the later
// tests read back. Their files come from MakeFile, with values and times regular enough to work
// out the expected axes by hand.
TEST(GraphSetup, TimeTableRowsAndTheirSpanLimits)
{
    // Row, step, divisions, unit and span limit as the table lists them.
    struct Row {
        int row;
        float step;
        int divisions, unit;
        int64_t limit;
    } rows[] = {
        {0, 0.5f, 12, 60, 300},          {1, 0.5f, 18, 60, 480},
        {2, 1, 12, 60, 600},             {5, 2, 18, 60, 1920},
        {10, 20, 12, 60, 12000},         {11, 0.5f, 12, 3600, 18000},
        {19, 8, 12, 3600, 288000},       {20, 0.5f, 12, 86400, 432000},
        {24, 2, 12, 86400, 1728000},     {25, 2.5f, 12, 86400, 2160000},
        {26, 2.5f, 18, 86400, 3456000},  {33, 40, 12, 86400, 34560000},
        {34, 40, 18, 86400, 55296000},
    };
    for (const auto& r : rows) {
        const TimeScaleRow& t = kTimeScaleTable[r.row];
        EXPECT_EQ(t.Step, r.step) << r.row;
        EXPECT_EQ(t.Divisions, r.divisions) << r.row;
        EXPECT_EQ(t.Unit, r.unit) << r.row;
        // The limit is step x (divisions - 2) x unit, so two divisions stay spare: row 0 gives 0.5
        // x 10 x 60 = 300 seconds on an axis 360 seconds long.
        EXPECT_EQ(TimeScaleSpanLimit(t), r.limit) << r.row;
    }
    // Limits grow strictly, so each span has one row.
    for (int i = 1; i < kTimeScaleRows; ++i)
        EXPECT_GT(TimeScaleSpanLimit(kTimeScaleTable[i]), TimeScaleSpanLimit(kTimeScaleTable[i - 1]));
}

TEST(GraphSetup, ChooseTimeUnitPicksTheFirstRowAboveTheSpan)
{
    struct Case {
        int64_t span, first;
        // In the row's unit, not in seconds: first = 95 is 1.583 minutes, so the start is 1.5,
        // while 89 is 1.483 and gives 1.0. In the last case first is 72.001 hours and the start
        // 72.
        float start, step, end;
        int divisions;
        const char* name;
    } cases[] = {
        {0, 0, 0, 0.5f, 6, 12, "Minutes"},
        {150, 0, 0, 0.5f, 6, 12, "Minutes"},       // the live graph's start
        {299, 0, 0, 0.5f, 6, 12, "Minutes"},
        {300, 0, 0, 0.5f, 9, 18, "Minutes"},       // the limit must exceed the span
        {479, 0, 0, 0.5f, 9, 18, "Minutes"},
        {480, 0, 0, 1, 12, 12, "Minutes"},
        {12000, 0, 0, 0.5f, 6, 12, "Hours"},
        {287999, 0, 0, 8, 96, 12, "Hours"},
        {288000, 0, 0, 0.5f, 6, 12, "Days"},
        {55295999, 0, 0, 40, 720, 18, "Days"},
        // Beyond the table: its last row.
        {55296000, 0, 0, 40, 720, 18, "Days"},
        {4000000000LL, 0, 0, 40, 720, 18, "Days"},
        // The start is the largest multiple of the step at or below first.
        {100, 95, 1.5f, 0.5f, 6, 12, "Minutes"},
        {100, 90, 1.5f, 0.5f, 6, 12, "Minutes"},
        {100, 89, 1.0f, 0.5f, 6, 12, "Minutes"},
        {100, 29, 0, 0.5f, 6, 12, "Minutes"},
        {40000, 3 * 86400 + 5, 72, 1, 18, 18, "Hours"},
    };
    for (const auto& c : cases) {
        YSCALE s;
        ChooseTimeUnit(s, c.span, c.first);
        SCOPED_TRACE(std::to_string(c.span) + " from " + std::to_string(c.first));
        EXPECT_EQ(s.Start, c.start);
        EXPECT_EQ(s.Step, c.step);
        // The end is step x divisions and leaves the start out: the last case has 1 x 18 = 18
        // although it starts at 72.
        EXPECT_EQ(s.End, c.end);  // computed while start is 0
        EXPECT_EQ(s.Divisions, c.divisions);
        EXPECT_EQ(s.Name, c.name);
    }
}

// In these cases the step is the range over one interval fewer than the divisions, taken up to a
// round number: 2000 to 2300 over 9 intervals is 33.3 and becomes 40. The interval held back
// leaves room for a start below the minimum. The end is the start plus step x divisions, here 2000
// + 10 x 40 = 2400.
TEST(GraphSetup, ChooseValueStepExamples)
{
    struct Case {
        float minimum, maximum;
        int divisions;
        // 1500 with step 40 starts at 37 x 40 = 1480. 120 is itself a multiple of its step 10 and
        // drops to 110, whereas 125 drops to 120.
        float start, step, end;
    } cases[] = {
        {0, 10000, 10, 0, 2000, 20000},
        {0, 1000, 10, 0, 200, 2000},
        {0, 689.46f, 10, 0, 100, 1000},
        {3.1f, 3.6f, 10, 3, 1, 13},
        // A whole-digit minimum is the start unchanged.
        {2000, 2300, 10, 2000, 40, 2400},
        {300, 310, 10, 300, 2, 320},
        {0.02f, 0.5f, 10, 0.02f, 1, 10.02f},
        // Any other minimum: the multiple of the step just below it, one
        // step lower when it is itself a multiple.
        {1500, 1800, 10, 1480, 40, 1880},
        {120, 200, 10, 110, 10, 210},
        {125, 200, 10, 120, 10, 220},
        // Negative minimum: at least one step down.
        {-4.5f, 20, 10, -6, 3, 24},
        {-300, 100, 10, -350, 50, 150},
        // Constant and large minima come out at once.
        {2500000.0f, 2500000.0f, 10, 2499999.0f, 1, 2500009.0f},
        {1.0e9f, 1.0e9f, 10, 1.0e9f, 1, 1.0e9f + 10},
        {123456792.0f, 123456792.0f, 10, 123456791.0f, 1, 123456801.0f},
        // One division cannot divide by zero.
        {0, 50, 1, 0, 50, 50},
    };
    for (const auto& c : cases) {
        YSCALE s;
        s.Divisions = c.divisions;
        ChooseValueStep(s, c.minimum, c.maximum);
        SCOPED_TRACE(std::to_string(c.minimum) + " .. " + std::to_string(c.maximum));
        // Compared with a tolerance of four float steps, because large floats are coarse: near
        // 123456792 neighbours lie 8 apart, so the expected start 123456791 is stored as
        // 123456792.
        EXPECT_FLOAT_EQ(s.Step, c.step);
        EXPECT_FLOAT_EQ(s.Start, c.start);
        EXPECT_FLOAT_EQ(s.End, c.end);
        EXPECT_LE(s.Start, c.minimum);
        EXPECT_GE(s.End, c.maximum);
    }
}

// A file with `columns` columns of kinds and values that rise by record.
std::unique_ptr<DFileVKT> MakeFile(const std::vector<int>& kinds, int records, uint32_t stepHundredths)
{
    auto f = std::make_unique<DFileVKT>();
    f->RecordCount = records;
    f->ColumnCount = static_cast<uint8_t>(kinds.size());
    f->ChannelCount = static_cast<uint8_t>(kinds.size());
    f->StartTime = 10 * 360000;  // 10:00
    f->StartDate = 150000;
    CopyText(f->WellName, "WELL-7");
    // Must come before the loops that index into the arrays. EXPECT and not ASSERT, whose bare
    // return does not compile in a function that returns a value.
    EXPECT_TRUE(f->Records->Resize(static_cast<int>(kinds.size()), records));
    for (int i = 0; i < records; ++i) {
        f->Records->Times[i] = static_cast<uint32_t>(i) * stepHundredths;
        // Times are hundredths of a second, 8640000 to a day. With 864000 between records, index 6
        // lies at 3600000 + 5184000 = 8784000: the next day, 1440 seconds after midnight. The
        // 64-bit product keeps long recordings from wrapping.
        f->Records->Dates[i] = 150000 + static_cast<int>((f->StartTime + i * uint64_t(stepHundredths)) / 8640000);
        f->Records->TimesOfDay[i] = static_cast<int>(((f->StartTime + i * uint64_t(stepHundredths)) % 8640000) / 100);
        f->Records->RecordNumbers[i] = i + 1;
    }
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        DColVKT* col = f->Column(static_cast<int>(c));
        col->Kind = kinds[c];
        CopyText(col->Name, "COL" + std::to_string(c));
        CopyText(col->Units, c == 0 ? "PSIA" : "U" + std::to_string(c));
        for (int i = 0; i < records; ++i)
            col->Values[i] = 1000.0 * (c + 1) + i;
    }
    return f;
}

TEST(GraphSetup, SensorGraphOfFourChannels)
{
    // Five columns for four channels, so the last is left out. The kinds are mixed because the
    // sensor graph takes the columns in file order, whatever they measure. Records are 6000
    // hundredths, one minute, apart.
    auto f = MakeFile({KindPressure, KindTemperature, KindPressure, KindVoltage, KindPressure}, 100, 6000);
    ResetFileGraph(f.get(), kGraphSensor, false);
    const RepGraph& g = f->Graph;
    EXPECT_EQ(g.GraphKind, kGraphSensor);
    EXPECT_EQ(g.FirstRecord, 1);
    EXPECT_EQ(g.LastRecord, 100);
    EXPECT_EQ(g.Title, "QUELD Graph of WELL-7");
    EXPECT_EQ(g.CaptionPrefix, "Data Graph - ");
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(g.Channel[d].Column, d + 1);
        EXPECT_EQ(TextOf(g.Channel[d].Name), " CH" + std::to_string(d));
        EXPECT_LE(g.Channel[d].AxisStart, 1000.0f * (d + 1));
        EXPECT_GE(g.Channel[d].AxisEnd, 1000.0f * (d + 1) + 99);
        EXPECT_GT(g.Channel[d].AxisStep, 0.0f);
    }
    EXPECT_EQ(TextOf(g.Channel[1].Units), "U1");
    // 99 minutes: the 10-minute row of 12 divisions.
    EXPECT_EQ(g.TimeOffset, 0);
    // 99 intervals of 60 seconds make 5940, just under this row's limit of 10 x 10 x 60 = 6000.
    EXPECT_EQ(g.TimeScale.Name, "Minutes");
    EXPECT_EQ(g.TimeScale.Step, 10.0f);
    EXPECT_EQ(g.XDivisions, 12);
    EXPECT_EQ(g.TimeStepWhole, 10);

    // Rebuilt for the stored kind (as after an edit): the column names stay.
    ResetFileGraph(f.get(), kGraphStored, false);
    EXPECT_EQ(TextOf(f->Graph.Channel[0].Name), "COL0");
    EXPECT_EQ(f->Graph.Title, "QUELD Graph of WELL-7");
}

// Three bounds meet: the file's columns, its ChannelCount and the four channels of a graph. Four
// columns with a count of 2 fill two channels; six with a count of 6 fill four.
TEST(GraphSetup, ChannelCountLimitsTheSensorGraph)
{
    struct Case {
        int columns, channelCount, expectedChannels;
    } cases[] = {{1, 1, 1}, {3, 3, 3}, {4, 2, 2}, {6, 6, 4}};
    for (const auto& c : cases) {
        auto f = MakeFile(std::vector<int>(c.columns, KindPressure), 10, 100);
        f->ChannelCount = static_cast<uint8_t>(c.channelCount);
        ResetFileGraph(f.get(), kGraphSensor, false);
        int used = 0;
        for (const auto& ch : f->Graph.Channel)
            used += ch.Column != 0;
        EXPECT_EQ(used, c.expectedChannels) << c.columns << " columns";
    }
}

// The sensor graph runs first so that the channels are already taken: with four columns it fills
// all four, and the flow graph has to set the last two back to 0.
TEST(GraphSetup, FlowGraphAfterSensorGraph)
{
    struct Case {
        // A KindFlow column wins over a KindTurbineFlow one that stands before it: the third case
        // picks column 3, not 2. Without a KindFlow column the turbine column serves.
        std::vector<int> kinds;
        int flowColumn, prodColumn;  // 1-based, 0 none
    } cases[] = {
        {{KindPressure, KindDPCell, KindFlow, KindProduction}, 3, 4},
        {{KindPressure, KindTurbineFlow, KindProduction}, 2, 3},
        {{KindPressure, KindTurbineFlow, KindFlow}, 3, 0},
        {{KindPressure, KindTemperature}, 0, 0},
    };
    for (const auto& c : cases) {
        auto f = MakeFile(c.kinds, 20, 100);
        ResetFileGraph(f.get(), kGraphSensor, false);
        ResetFileGraph(f.get(), kGraphFlow, false);
        const RepGraph& g = f->Graph;
        EXPECT_EQ(g.Channel[0].Column, c.flowColumn);
        EXPECT_EQ(g.Channel[1].Column, c.prodColumn);
        EXPECT_EQ(g.Channel[2].Column, 0);
        EXPECT_EQ(g.Channel[3].Column, 0);
        EXPECT_EQ(g.Title, "QUELD Flow Graph of WELL-7");
        EXPECT_EQ(g.CaptionPrefix, "Flow Graph - ");
        EXPECT_EQ(g.OriginLabels[0], "FLOW ");
        EXPECT_EQ(g.OriginLabels[1], "CUM ");
        EXPECT_EQ(g.GraphKind, kGraphFlow);
    }
}

// Past 12 hours, 4320000 hundredths, TimeOffset becomes the start time of day, 10:00, instead of
// 0. 99 x 43637 = 4320063 is just beyond that.
TEST(GraphSetup, LongRecordingsCountFromMidnight)
{
    struct Case {
        uint32_t step;  // hundredths between records (100 records)
        int32_t offset;
        const char* unit;
    } cases[] = {
        {43636, 0, "Hours"},           // 99 x 43636 = 4,319,964: under 12 hours
        {43637, 10 * 360000, "Hours"}, // just over
        {864000, 10 * 360000, "Days"}, // 9.9 days
    };
    for (const auto& c : cases) {
        auto f = MakeFile({KindPressure}, 100, c.step);
        ResetFileGraph(f.get(), kGraphSensor, false);
        EXPECT_EQ(f->Graph.TimeOffset, c.offset) << c.step;
        EXPECT_EQ(f->Graph.TimeScale.Name, c.unit) << c.step;
        // The axis holds the offset data.
        const double endSeconds = f->Graph.TimeScale.Unit * double(f->Graph.TimeScale.End);
        // Both sides are in seconds. The row must suit offset plus span: the second case reaches
        // 36000 + 43200 seconds, 22 hours, not 12.
        EXPECT_GE(endSeconds, (c.offset + 99.0 * c.step) / 100) << c.step;
    }
}

TEST(GraphSetup, BarConvertsOnlyTheFirstColumnsRange)
{
    // Both columns are pressures with equal values, so a difference between their axes can come
    // only from the conversion to bar that the last argument asks for.
    auto f = MakeFile({KindPressure, KindPressure}, 10, 100);
    for (int i = 0; i < 10; ++i) {
        f->Column(0)->Values[i] = i * 1000.0;  // 0 .. 9000 psi
        f->Column(1)->Values[i] = i * 1000.0;
    }
    ResetFileGraph(f.get(), kGraphSensor, true);
    // 0 .. 620.5 bar: step 100 (69 per interval rounds up to 10 x 10).
    EXPECT_FLOAT_EQ(f->Graph.Channel[0].AxisStep, 100);
    EXPECT_FLOAT_EQ(f->Graph.Channel[0].AxisEnd, 1000);
    // Left in psi, 9000 over 9 intervals is exactly 1000, which is already round and stays the
    // step.
    EXPECT_FLOAT_EQ(f->Graph.Channel[1].AxisStep, 1000);
    EXPECT_FLOAT_EQ(f->Graph.Channel[1].AxisEnd, 10000);
}

// Without records there is no range to scale: the channel stays unassigned, yet the time axis
// still gets its 12 divisions. The call with a null file has no result to compare; returning from
// it is the test.
TEST(GraphSetup, FilesWithoutRecordsOrColumnsAreSafe)
{
    auto f = MakeFile({KindPressure}, 0, 100);
    ResetFileGraph(f.get(), kGraphSensor, false);
    EXPECT_EQ(f->Graph.Channel[0].Column, 0);
    EXPECT_EQ(f->Graph.XDivisions, 12);
    ResetFileGraph(nullptr, kGraphSensor, false);
    EXPECT_EQ(FindFileColumn(nullptr, KindFlow), -1);
    auto g = MakeFile({KindPressure, KindFlow, KindFlow}, 3, 100);
    EXPECT_EQ(FindFileColumn(g.get(), KindFlow), 2);
    EXPECT_EQ(FindFileColumn(g.get(), KindProduction), -1);
}

}  // namespace
