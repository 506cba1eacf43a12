// Axis arithmetic, layout and printed geometry of the graph, without
// showing any window.
#include "plotting/Scaling.h"
#include "plotting/Vktgraph.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace kplot;

namespace {

// NaN compares unequal to everything, itself included, so the tests on it below need std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PlottingScaling, AutoScaleTidyLimits)
{
    // The origin and step expected for limits and a count of divisions. Origin plus divisions
    // times step must reach the far limit: for -7 to 23 in 3, a step of 10 from -10 ends at 20, so
    // it becomes 20 from -20.
    struct Case {
        double min, max;
        int divisions;
        double origin, step;
    } cases[] = {
        {0, 97, 10, 0, 10},      // raw step 9.7 -> 10
        {15, 35, 2, 0, 20},      // step 10 from 10 reaches 30 only: 20 from 0
        {100, 0, 5, 100, -20},   // reversed limits run downwards
        {-7, 23, 3, -20, 20},    // negative start: origin at or below it
        {0, 1, 5, 0, 0.2},       // top exactly at the limit
        {0.5, 4.1, 4, 0, 2},     // 0.9 -> 1 from 0 reaches 4 only; then 2
    };
    for (const Case& c : cases) {
        // The two arguments work in both directions: they go in as the limits and come back as
        // origin and step, so the second one changes its meaning.
        double lo = c.min, hi = c.max;
        ASSERT_TRUE(AutoScaleLimits(lo, hi, c.divisions)) << c.min << ".." << c.max;
        // Steps such as 0.2 have no exact binary form, hence the small tolerance.
        EXPECT_NEAR(lo, c.origin, 1e-9) << c.min << ".." << c.max;
        EXPECT_NEAR(hi, c.step, 1e-9) << c.min << ".." << c.max;
    }
}

TEST(PlottingScaling, AutoScaleLeavesEqualLimitsAndRefusesBadInput)
{
    double lo = 5, hi = 5;
    // Equal limits count as success although no scale can be formed; the values come back as they
    // went in, and SetAxis treats that case itself.
    EXPECT_TRUE(AutoScaleLimits(lo, hi, 4));
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 5);

    // Besides bad counts and non-finite limits there is a pair of finite limits whose difference,
    // 3.4e308, overflows to infinity.
    struct Bad {
        double min, max;
        int divisions;
    } bad[] = {{0, 10, 0}, {0, 10, -3}, {kNaN, 10, 5}, {0, kNaN, 5}, {-kInf, 10, 5}, {0, kInf, 5},
               {-1.7e308, 1.7e308, 1}};
    for (const Bad& b : bad) {
        double l = b.min, h = b.max;
        EXPECT_FALSE(AutoScaleLimits(l, h, b.divisions)) << b.min << " " << b.max << " " << b.divisions;
        // A refused call must leave both arguments untouched. For a NaN input an equality test
        // would fail even then, so it is compared by kind.
        EXPECT_TRUE((std::isnan(b.min) && std::isnan(l)) || l == b.min);
        EXPECT_TRUE((std::isnan(b.max) && std::isnan(h)) || h == b.max);
    }
}

// The two values of SetAxis mean limits when the last argument is true, and origin and step when
// it is false. The graph is reused, so each block starts from what the one before it left.
TEST(PlottingScaling, SetAxisLinear)
{
    TVKTgraph g;
    // Autoscaled: the origin and step of the tidy limits.
    g.SetAxis(g.XAxis(), 0, 97, 10, true);
    EXPECT_NEAR(g.XAxis().OriginValue(), 0, 1e-9);
    EXPECT_NEAR(g.XAxis().ScalePerDivision(), 10, 1e-9);
    EXPECT_EQ(g.XAxis().NumberOfDivisions(), 10);
    // Given origin and step are taken as they are; 0 divisions keep the count.
    g.SetAxis(g.XAxis(), 12.5, 2.5, 0, false);
    EXPECT_EQ(g.XAxis().OriginValue(), 12.5);
    EXPECT_EQ(g.XAxis().ScalePerDivision(), 2.5);
    // The count of 10 comes from the autoscaled call before.
    EXPECT_EQ(g.XAxis().NumberOfDivisions(), 10);
    // Negative division counts count by their size.
    g.SetAxis(g.XAxis(), 0, 1, -4, false);
    EXPECT_EQ(g.XAxis().NumberOfDivisions(), 4);
    // Equal limits: that value becomes origin and step; 0 keeps the step.
    g.SetAxis(g.YAxisL(), 7, 7, 5, true);
    EXPECT_EQ(g.YAxisL().OriginValue(), 7);
    EXPECT_EQ(g.YAxisL().ScalePerDivision(), 7);
    g.SetAxis(g.YAxisL(), 0, 0, 5, true);
    EXPECT_EQ(g.YAxisL().OriginValue(), 0);
    // The 7 left by the previous call stays, since a step of 0 would give the axis no extent.
    EXPECT_EQ(g.YAxisL().ScalePerDivision(), 7);
    // The second scale is set when the axis draws data on it.
    g.YAxisR().SetUseAxis2(true);
    g.SetAxis(g.YAxisR(), 100, 0, 5, true);
    EXPECT_NEAR(g.YAxisR().OriginValue2(), 100, 1e-9);
    EXPECT_NEAR(g.YAxisR().ScalePerDivision2(), -20, 1e-9);
    // The first scale still has its defaults of 0 and 10, which shows that only the second one was
    // written.
    EXPECT_EQ(g.YAxisR().OriginValue(), 0);
    EXPECT_EQ(g.YAxisR().ScalePerDivision(), 10);
}

TEST(PlottingScaling, SetAxisRefusesNonFiniteValues)
{
    TVKTgraph g;
    // Gives the axis values other than its defaults, so a refused call that resets the axis would
    // be noticed as well as one that stores bad values.
    g.SetAxis(g.XAxis(), 5, 2, 4, false);
    for (auto [v1, v2, autoScale] : {std::tuple{kNaN, 1.0, false}, std::tuple{1.0, kInf, false},
                                     std::tuple{kNaN, 1.0, true}, std::tuple{0.0, kInf, true}}) {
        // The new count of 7 is valid by itself but must be refused together with the bad value:
        // the call changes everything or nothing.
        g.SetAxis(g.XAxis(), v1, v2, 7, autoScale);
        EXPECT_EQ(g.XAxis().OriginValue(), 5);
        EXPECT_EQ(g.XAxis().ScalePerDivision(), 2);
        EXPECT_EQ(g.XAxis().NumberOfDivisions(), 4);
    }
    // A zero division width cannot stall the origin alignment.
    g.XAxis().SetDivWidth(0);
    // The division width is 0 at this point, so the alignment must end without relying on a
    // positive width.
    g.SetAxis(g.XAxis(), 3, 1, 4, false);
    EXPECT_EQ(g.XAxis().OriginValue(), 3);
}

// The arguments are origin, step, first value and division width in pixels. From 100 in steps of
// -20, the value 55 lies 2.25 steps away, so two whole steps give 60. The last case lies a billion
// steps away, which calls for an answer without long stepping.
TEST(PlottingScaling, AlignOriginMovesByWholeSteps)
{
    // First value two and a half steps above the origin: two steps up.
    EXPECT_DOUBLE_EQ(AlignOrigin(0, 10, 25, 64), 20);
    // Within the first division: unchanged, exactly.
    EXPECT_EQ(AlignOrigin(0.1, 0.3, 0.35, 64), 0.1);
    // Downward axis.
    EXPECT_DOUBLE_EQ(AlignOrigin(100, -20, 55, 64), 60);
    // Very far away still ends.
    EXPECT_NEAR(AlignOrigin(0, 1e-3, 1e6, 64), 1e6, 1e-3);
}

TEST(PlottingScaling, LogAxisDecades)
{
    // Limits are widened to whole decades: 0.05 to 20 starts at 10^-2 and ends at 10^2, which
    // makes 4. Their order does not matter.
    struct Case {
        double v1, v2;
        int minExp, decades;
    } cases[] = {
        {0.0001, 0.01, -4, 2},
        {1, 500, 0, 3},
        {1, 1000, 0, 3},
        {1000, 1, 0, 3},
        {0.05, 20, -2, 4},
    };
    for (const Case& c : cases) {
        TVKTgraph g;
        g.XAxis().SetLog(true);
        // The 9 divisions asked for are ignored here, because on an autoscaled log axis the
        // decades decide the count.
        g.SetAxis(g.XAxis(), c.v1, c.v2, 9, true);
        EXPECT_EQ(g.XAxis().MinExponent(), c.minExp) << c.v1 << ".." << c.v2;
        EXPECT_EQ(g.XAxis().NumberOfDivisions(), c.decades) << c.v1 << ".." << c.v2;
    }
    // Limits at or below 0, or equal: nothing changes.
    for (auto [v1, v2] : {std::pair{0.0, 10.0}, std::pair{-1.0, 10.0}, std::pair{5.0, 5.0}, std::pair{kNaN, 1.0}}) {
        TVKTgraph g;
        g.XAxis().SetLog(true);
        // An exponent other than the expected results, so an unwanted change would show. The count
        // of 3 checked below is the default.
        g.XAxis().SetMinExponent(2);
        g.SetAxis(g.XAxis(), v1, v2, 9, true);
        EXPECT_EQ(g.XAxis().MinExponent(), 2);
        EXPECT_EQ(g.XAxis().NumberOfDivisions(), 3);
    }
    // Without auto size the axis keeps its length: 3 x 64 over 2 decades.
    TVKTgraph g;
    g.SetAutoSize(false);
    g.XAxis().SetLog(true);
    g.SetAxis(g.XAxis(), 0.0001, 0.01, 0, true);
    // Two decades share the former 192 pixels, so each gets 96.
    EXPECT_EQ(g.XAxis().DivisionWidth(), 96);
    // Without auto: the first decade's exponent and the count.
    g.SetAxis(g.XAxis(), -3.7, 0, 5, false);
    // The fraction is cut towards zero: -3.7 gives -3, where rounding down would give -4. The
    // second value, 0, plays no part.
    EXPECT_EQ(g.XAxis().MinExponent(), -3);
    EXPECT_EQ(g.XAxis().NumberOfDivisions(), 5);
}

TEST(PlottingScaling, LabelPowerOfTen)
{
    struct Case {
        double origin, scale;
        // The allowed digits and the expected exponent k. For 0 to 10000 with three digits,
        // dividing by 10^2 leaves 100 as the largest label; for 0 to 0.005, k = -3 makes it 5.
        int divisions, fixed, k;
    } cases[] = {
        {0, 1000, 10, 3, 2},    // 0..10000 keeps three digits: *10^2
        {0, 1000, 10, 5, 0},    // five digits fit
        {0, 0.001, 5, 3, -3},   // 0..0.005
        {0, 0.04, 5, 3, 0},     // largest 0.2
        {0, 1.9, 5, 3, 0},      // 9.5
        {0, 333, 3, 3, 0},      // 999
        {0, 250, 4, 3, 1},      // 1000 (exact only in single precision)
        {-5000, 1000, 5, 3, 1}, // magnitude 5000 at the origin
        {0, 0, 5, 3, 0},        // all zero
    };
    // The largest magnitude of the axis decides, wherever it occurs: -5000 with five steps of 1000
    // ends at 0, so the origin sets the power.
    for (const Case& c : cases)
        EXPECT_EQ(LabelPowerOfTen(c.origin, c.scale, c.divisions, c.fixed), c.k)
            << c.origin << " " << c.scale << " " << c.divisions;
}

TEST(PlottingScaling, TickTexts)
{
    // 0..10000 with three fixed digits and no decimals reads 0, 10 ... 100.
    int k = LabelPowerOfTen(0, 1000, 10, 3);
    // With k = 2 the tick i has the value i * 1000 / 100, which is the i * 10 expected as text.
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(AxisNumberText(TickValue(0, 1000, i, k), 0), QString::number(i * 10));
    // 0..0.005 with one decimal reads 0.0, 1.0 ... 5.0.
    k = LabelPowerOfTen(0, 0.001, 5, 3);
    // The fixed decimals are kept even for whole values, so the labels of one axis all show the
    // same number of places.
    const char* small[] = {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0"};
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(AxisNumberText(TickValue(0, 0.001, i, k), 1), QString::fromLatin1(small[i]));

    // Halves go away from zero here, 2.5 to 3 and -2.5 to -3, unlike in RoundEven. A negative
    // value that rounds to zero loses its sign.
    struct Case {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {2.5, 0, "3"},  {0.15, 1, "0.2"},   {-2.5, 0, "-3"},       {-0.04, 1, "0.0"},
        {0.06, 1, "0.1"}, {99.96, 1, "100.0"}, {123456.789, 2, "123456.79"},
        {1234567.891, 3, "1234567.890"},  // nine significant digits at most
        {0, 2, "0.00"}, {1e-7, 3, "0.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AxisNumberText(c.v, c.decimals), QString::fromLatin1(c.text)) << c.v;
}

TEST(PlottingScaling, RoundingIsHalfToEven)
{
    // A half goes to the even neighbour, so 0.5 and -0.5 both give 0 while 1.5 and 2.5 both give
    // 2. NaN has no integer value and is mapped to 0.
    const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {kNaN, 0}};
    for (auto [v, r] : cases)
        EXPECT_EQ(RoundEven(v), r) << v;
}

TEST(PlottingScaling, PixelConversions)
{
    TVKTgraph g;
    g.SetAutoSize(false);
    // Clear works out the layout, so the origin has to be read after it.
    g.Clear();
    const int xo = g.Xorigin(), yo = g.Yorigin();
    // Default axes: 0..30 in 3 divisions of 64 pixels.
    EXPECT_EQ(g.RealX2Canvas(10), xo + 64);
    EXPECT_EQ(g.RealX2Canvas(5), xo + 32);
    EXPECT_EQ(g.RealY2Canvas(15), yo - 96);
    // Half-pixel positions round to even: 0.078125 of a step is 0.5 pixel.
    EXPECT_EQ(g.RealX2Canvas(10.0 * 0.5 / 64), xo + 0);
    // Exactly 1.5 pixels, which goes to the even 2; the half pixel before it went down to 0.
    EXPECT_EQ(g.RealX2Canvas(10.0 * 1.5 / 64), xo + 2);
    // A log axis: values not above 0 give 0; decades are division widths.
    g.XAxis().SetLog(true);
    g.XAxis().SetMinExponent(-1);
    EXPECT_EQ(g.RealX2Canvas(0), 0);
    EXPECT_EQ(g.RealX2Canvas(-3), 0);
    // The axis starts at 10^-1, so the value 1 lies one decade, 64 pixels, from the origin.
    EXPECT_EQ(g.RealX2Canvas(1), xo + 64);
    g.XAxis().SetReverseLog(true);
    EXPECT_EQ(g.RealX2Canvas(1), g.Xend() - 64);
    // Back to linear, since the checks of GetValues further down expect 10 units per division.
    g.XAxis().SetLog(false);
    // The right axis is used only when it is shown.
    g.YAxisR().SetScale(1);
    g.SetUseRightYAxis(true);
    // The right axis is chosen but hidden, so the left scale still applies: 15 at 10 per division
    // is 96 pixels. Once it is shown, 1 unit is a whole division.
    EXPECT_EQ(g.RealY2Canvas(15), yo - 96);
    g.SetRightYAxis(true);
    EXPECT_EQ(g.RealY2Canvas(1), yo - 64);

    // Starting values of -1 make it visible that the call outside the plot really writes zeros.
    double xv = -1, yv = -1;
    int xg = 0, yg = 0;
    g.SetUseRightYAxis(false);
    g.GetValues(xo + 64, yo - 32, xv, yv, xg, yg);
    EXPECT_FLOAT_EQ(float(xv), 10);
    EXPECT_FLOAT_EQ(float(yv), 5);
    EXPECT_EQ(xg, 64);
    EXPECT_EQ(yg, 32);
    // Left of and below the plot there are no axis values, so both read 0, but the pixel distances
    // are still given and turn negative.
    g.GetValues(xo - 5, yo + 3, xv, yv, xg, yg);
    EXPECT_EQ(xv, 0);
    EXPECT_EQ(yv, 0);
    EXPECT_EQ(xg, -5);
    EXPECT_EQ(yg, -3);
}

// Checks what the setters make of odd input: signs are dropped, a count of 0 becomes 1 and a scale
// of 0 is ignored.
TEST(PlottingScaling, WritersStoreAsDocumented)
{
    TVKTgraph g;
    g.SetTitleOffset(-7);
    EXPECT_EQ(g.TitleOffset(), 7);
    g.SetLRmargin(-4);
    EXPECT_EQ(g.LRmargin(), 4);
    // The general and the X setting of the minor grid share one value here: writing either one
    // changes what the other reads.
    g.SetMinorGridDivisions(8);
    EXPECT_EQ(g.MinorXGridDivisions(), 8);
    g.SetMinorXGridDivisions(3);
    EXPECT_EQ(g.MinorGridDivisions(), 3);
    g.SetPenWidth(-3);
    EXPECT_EQ(g.PenWidth(), 3);
    TAxis& a = g.XAxis();
    a.SetNdivs(0);
    EXPECT_EQ(a.NumberOfDivisions(), 1);
    a.SetNdivs(-6);
    EXPECT_EQ(a.NumberOfDivisions(), 6);
    a.SetScale(4);
    a.SetScale(0);
    EXPECT_EQ(a.ScalePerDivision(), 4);
    a.SetDivWidth(-50);
    EXPECT_EQ(a.DivisionWidth(), 50);
    // Constructed texts, spaces included.
    EXPECT_EQ(g.Title(), "Graph Title");
    EXPECT_EQ(g.YAxisL().OriginLabel(), "Line 1 ");
    EXPECT_EQ(g.YAxisR().OriginLabel2(), " Line 3");
    EXPECT_EQ(g.XAxis().OriginLabel(), "1st line");
    EXPECT_EQ(g.XAxis().AnnotationAngle(), TAnnotationAngle::Horizontal);
    EXPECT_EQ(g.YAxisL().AnnotationAngle(), TAnnotationAngle::Vertical);
    // With a printer installed the resolution depends on the machine, so the default of 300 is
    // checked only where there is none.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        EXPECT_EQ(g.PrinterPixelsPerInch(), 300);
    }
    // Destinations.
    g.SetPlotDestination(TPlotDestination::PrinterOnly);
    EXPECT_FALSE(g.ScreenEnabled());
    EXPECT_TRUE(g.PrinterEnabled());
    g.SetPlotDestination(TPlotDestination::Both);
    EXPECT_TRUE(g.ScreenEnabled());
    EXPECT_TRUE(g.PrinterEnabled());
    g.SetPlotDestination(TPlotDestination::ScreenOnly);
    EXPECT_TRUE(g.ScreenEnabled());
    EXPECT_FALSE(g.PrinterEnabled());
}

// ----- layout -----

TEST(PlottingLayout, TitleBand)
{
    struct Case {
        const char *title, *subtitle, *id;
        // Expected height of the band above the plot. A title alone reserves the room of all three
        // lines, 28 pixels of text and three gaps of 5; a subtitle alone reserves two lines and
        // two gaps, 28 in total.
        int band;  // fonts 10, 9, 9 pixels at 96 per inch, offsets 5
    } cases[] = {
        {"T", "S", "I", 10 + 9 + 9 + 15}, {"T", "", "", 10 + 9 + 9 + 15}, {"", "S", "", 9 + 9 + 10},
        {"", "S", "I", 9 + 9 + 10},        {"", "", "I", 9 + 5},          {"", "", "", 0},
    };
    for (const Case& c : cases) {
        TVKTgraph g;
        // The pixel heights in the table hold for 96 pixels per inch only, so on another screen
        // the test is skipped instead of failing.
        if (g.ScreenPixelsPerInch() != 96) {
            GTEST_SKIP() << "screen is not 96 pixels per inch";
        }
        g.SetTitle(c.title);
        g.SetSubtitle(c.subtitle);
        g.SetIdentification(c.id);
        g.Clear();
        EXPECT_EQ(g.Layout().T, c.band) << c.title << "/" << c.subtitle << "/" << c.id;
    }
}

TEST(PlottingLayout, XAnnotationDepth)
{
    // The depth below the plot that the X numbers, decade labels or custom
    // labels take, each written level or turned, then the title's room.
    enum Kind { Level, LevelNoTitle, TurnedLinear, TurnedSmall, TurnedLog, TurnedCustom, TurnedEmptyCustom };
    // Each kind gets a new graph, so angle, log and custom settings do not carry over from one
    // case to the next.
    for (Kind kind : {Level, LevelNoTitle, TurnedLinear, TurnedSmall, TurnedLog, TurnedCustom, TurnedEmptyCustom}) {
        TVKTgraph g;
        TAxis& a = g.XAxis();
        TGraphCanvas probe;
        // The probe measures with the axis font at its real pixel size, from points at 72 per
        // inch, so its widths match the drawn text.
        probe.SetFont(a.Font(), MulDiv(a.Font().Size, g.ScreenPixelsPerInch(), 72));
        auto w = [&](const char* t) { return probe.TextWidth(QString::fromLatin1(t)); };
        // The layout counts text heights with 96 in place of 72, so this differs from the probe's
        // font size, and the expected depths need this figure.
        const int fontPx = MulDiv(a.Font().Size, g.ScreenPixelsPerInch(), 96);
        const int labelPx = MulDiv(a.LabelFont().Size, g.ScreenPixelsPerInch(), 96);
        int depth = 0;
        if (kind != Level && kind != LevelNoTitle)
            a.SetAnnotationAngle(TAnnotationAngle::Vertical);
        switch (kind) {
        case Level:
        case LevelNoTitle:
            // A level number takes its height with 5 pixels above and below it; its width matters
            // only when it is turned.
            depth = 5 + fontPx + 5;
            break;
        case TurnedLinear:  // 0.0 .. 30.0
            depth = 5 + std::max(w("0.0"), w("30.0")) + 5;
            break;
        case TurnedSmall:  // 0 .. 0.005 drawn as 0.0 .. 5.0, estimated with k + decimals
            g.SetAxis(a, 0, 0.001, 5, false);
            depth = 5 + std::max(w("0.0"), w("0.5")) + 5;
            break;
        case TurnedLog:
            a.SetLog(true);
            a.SetMinExponent(-2);
            // Base and exponent stand one after the other along the turned text, so their widths
            // add up. The three decades from -2 end at exponent 1, and the wider end exponent
            // counts.
            depth = 5 + w("10") + std::max(w("-2"), w("1"));
            break;
        case TurnedCustom:  // labels past the last tick add nothing
            // Three divisions have four ticks, so the fifth text has no tick, although it is the
            // longest.
            a.SetCustomAnnotation({"a", "much longer", "b", "c", "far the longest label of all"});
            a.SetUseCustomAnnotation(true);
            depth = w("much longer") + 5 + 5;
            break;
        case TurnedEmptyCustom:
            a.SetUseCustomAnnotation(true);
            // With no labels at all even the gaps fall away, and just the title's room remains.
            depth = 0;
            break;
        }
        if (kind == LevelNoTitle)
            a.SetAxisLabel(QString());
        else
            depth += 10 + labelPx;
        g.Clear();
        EXPECT_EQ(g.Layout().XA, depth) << kind;
    }
}

TEST(PlottingLayout, AutoSizeFitsAWideTitle)
{
    TVKTgraph g;
    // Eighty wide letters are meant to exceed the default plot width of 192 pixels, so the title
    // and not the axes decides the width of the control.
    g.SetTitle(QString(80, QLatin1Char('W')));
    g.Clear();
    const auto& L = g.Layout();
    EXPECT_EQ(g.Width(), L.PlotW + 2 * L.S + 2 * g.LRmargin());
    EXPECT_EQ(g.Height(), L.PlotH + 2 * L.V + 2 * g.TBmargin());
    TGraphCanvas probe;
    probe.SetFont(g.TitleFont(), MulDiv(g.TitleFont().Size, g.ScreenPixelsPerInch(), 72));
    const int tw = probe.TextWidth(g.Title());
    // The formula for the side band below holds only if the title overhangs the plot, so a narrow
    // font has to stop the test here.
    ASSERT_GT(tw, L.PlotW);
    // The overhang is shared equally between the two sides, which keeps the title centred over the
    // plot.
    EXPECT_EQ(L.S, (tw - L.PlotW) / 2);
    // Plot area centred in the control.
    EXPECT_EQ(g.Xorigin(), g.Width() / 2 - L.PlotW / 2);
    EXPECT_EQ(g.Xend() - g.Xorigin(), L.PlotW);
    EXPECT_EQ(g.Yorigin() - g.Yend(), L.PlotH);
}

TEST(PlottingLayout, StretchAxes)
{
    struct Case {
        TStretchOption option;
        // The offset is split over three divisions: 90 pixels of extra width make each one 30
        // wider, 94 instead of 64, and 90 missing pixels make it 34.
        int width;      // control width relative to the needed width
        bool changes;   // X division width adjusted
    } cases[] = {
        {TStretchOption::ShrinkOnly, +90, false}, {TStretchOption::ShrinkOnly, -90, true},
        {TStretchOption::StretchOnly, +90, true}, {TStretchOption::StretchOnly, -90, false},
        {TStretchOption::Yes, +90, true},         {TStretchOption::Yes, -90, true},
        {TStretchOption::No, -90, false},
    };
    for (const Case& c : cases) {
        TVKTgraph g;
        g.SetAutoSize(false);
        g.resize(2000, 2000);  // room for all the graph needs beside its plot
        g.Clear();
        // The needed size can be read only after Clear has laid the graph out, here still without
        // any stretching.
        const int need = g.Layout().NW;
        // The height is set to exactly what is needed, so the Y axis has no reason to change and
        // the width acts alone.
        g.resize(need + c.width, g.Layout().NH);
        g.SetStretchAxes(c.option);
        g.Clear();
        const int expected = c.changes ? 64 - (-c.width) / 3 : 64;
        EXPECT_EQ(g.XAxis().DivisionWidth(), expected) << int(c.option) << " " << c.width;
        EXPECT_EQ(g.YAxisL().DivisionWidth(), 64);
    }
    // Too small to keep any width: refused.
    TVKTgraph g;
    g.SetAutoSize(false);
    g.SetStretchAxes(TStretchOption::Yes);
    g.resize(20, 20);
    g.Clear();
    // A control of 20 x 20 pixels cannot hold even the annotation, so the old widths must stay and
    // not shrink to zero or below.
    EXPECT_EQ(g.XAxis().DivisionWidth(), 64);
    EXPECT_EQ(g.YAxisL().DivisionWidth(), 64);
}

TEST(PlottingLayout, RightAxisBandOutlivesTheAxis)
{
    TVKTgraph g;
    g.SetRightYAxis(true);
    g.YAxisR().SetAnnotationAngle(TAnnotationAngle::Horizontal);
    // The long first label makes the right band wider than the left one, so the band kept later
    // can be told from a default width.
    g.YAxisR().SetCustomAnnotation({"a very long right label", "b", "c", "d"});
    g.YAxisR().SetUseCustomAnnotation(true);
    g.Clear();
    const int wide = g.Layout().YRW;
    const int side = g.Layout().S;
    EXPECT_GT(wide, g.Layout().YLW);
    g.SetRightYAxis(false);
    g.Clear();
    // The width of the right band outlives the axis, and so does the side margin; hiding the axis
    // does not make the control narrower.
    EXPECT_EQ(g.Layout().YRW, wide);
    EXPECT_EQ(g.Layout().S, side);
}

// ----- printed geometry -----

struct PdfJob {
    // Members are destroyed in reverse order: the painter before the printer it draws on, and the
    // directory with the output file last. Keep this order.
    QTemporaryDir dir;
    QPrinter printer{QPrinter::HighResolution};
    QPainter painter;
    explicit PdfJob(int ppi)
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        // Format, file name and resolution must be set before begin(), since the printer cannot
        // change them once a job is active.
        printer.setOutputFileName(dir.filePath("out.pdf"));
        printer.setResolution(ppi);
        printer.setFullPage(false);
        painter.begin(&printer);
    }
};

TEST(PlottingPrint, FrameGeometry)
{
    struct Case {
        double left, top, width;
        int ppi;
    } cases[] = {{0, 0, 10, 600}, {0.5, 0.25, 4, 300}, {0, 0, 0, 600}, {1, 1, 0, 300}};
    for (const Case& c : cases) {
        TVKTgraph g;
        // A fixed control of 400 x 300 pixels makes the printed sizes computable; with auto size
        // on, the graph would choose its own size.
        g.SetAutoSize(false);
        g.resize(400, 300);
        g.Clear();
        const int sppi = g.ScreenPixelsPerInch();
        PdfJob job(c.ppi);
        ASSERT_TRUE(job.painter.isActive());
        // The painter must be active and attached before PrintGrids, which works out the printed
        // geometry read below.
        g.AttachPrinter(&job.painter);
        g.PrintGrids(c.left, c.top, c.width);
        EXPECT_EQ(g.PrinterPixelsPerInch(), c.ppi);
        EXPECT_EQ(g.PrinterLeft(), RoundEven(c.ppi * c.left));
        EXPECT_EQ(g.PrinterTop(), RoundEven(c.ppi * c.top));
        int pw, ph;
        float factor;
        // A positive width in inches sets the size and the height follows the control's
        // proportions: 10 inches at 600 per inch give 6000 x 4500. A width of 0 prints at the
        // natural size, 2500 x 1875.
        if (c.width > 0) {
            pw = RoundEven(c.ppi * c.width);
            ph = RoundEven(c.ppi * c.width * 300.0 / 400.0);
            // The screen resolution cancels out: 600 * 10 / 400 gives a factor of 15.
            factor = float(c.ppi) / sppi * float(c.width) / (400.0f / sppi);
        } else {
            pw = RoundEven(c.ppi * 400.0 / 96);
            ph = RoundEven(c.ppi * 300.0 / 96);
            factor = float(c.ppi) / sppi;
        }
        EXPECT_EQ(g.PrintedFrameWidth(), pw) << c.width;
        EXPECT_EQ(g.PrintedFrameHeight(), ph) << c.width;
        EXPECT_NEAR(g.PrinterScaleFactor(), factor, 1e-4);
        const int plotW = RoundEven(192 * g.PrinterScaleFactor());
        const int plotH = RoundEven(192 * g.PrinterScaleFactor());
        // The plot is centred in the frame. In the first case 192 * 15 = 2880, so the origin lies
        // at 3000 - 1440 = 1560.
        EXPECT_EQ(g.PrinterXorigin(), pw / 2 + g.PrinterLeft() - plotW / 2);
        EXPECT_EQ(g.PrinterXend(), g.PrinterXorigin() + plotW);
        // Printed rows also count downwards, so the origin is the lower edge: 1440 + 2250 = 3690
        // in the first case, and the upper end lies 2880 above it.
        EXPECT_EQ(g.PrinterYorigin(), plotH / 2 + ph / 2 + g.PrinterTop());
        EXPECT_EQ(g.PrinterYend(), g.PrinterYorigin() - plotH);
        // A data point maps through the printed origin.
        g.SetPlotDestination(TPlotDestination::PrinterOnly);
        g.MoveTo(64, 32);
        // Screen distances are scaled first and then added to the printed origin: 64 * 15 = 960
        // gives 2520, and 32 * 15 = 480 gives the row 3210.
        EXPECT_EQ(g.PrinterXcanvas(), g.PrinterXorigin() + RoundEven(64 * g.PrinterScaleFactor()));
        EXPECT_EQ(g.PrinterYcanvas(), g.PrinterYorigin() - RoundEven(32 * g.PrinterScaleFactor()));
        g.NoPrinterClipping();
        // Detaches while the painter is still active, so the graph does not hold on to a painter
        // that has ended.
        g.DetachPrinter();
        job.painter.end();
    }
}

TEST(PlottingPrint, TenInchesAt600)
{
    TVKTgraph g;
    g.Clear();
    PdfJob job(600);
    g.AttachPrinter(&job.painter);
    g.SetPlotDestination(TPlotDestination::PrinterOnly);
    g.SetMinorGrid(false);
    g.SetPrinterPenWidth(2);
    g.PrintGrids(0, 0, 10);
    EXPECT_EQ(g.PrintedFrameWidth(), 6000);
    // The control sizes itself in this test, so the expected height is taken from its actual
    // proportions.
    EXPECT_EQ(g.PrintedFrameHeight(), RoundEven(6000.0 * g.Height() / g.Width()));
    g.MoveScaledTo(0, 0);
    for (int i = 1; i <= 30; ++i)
        g.LineScaledTo(i, (i * 7) % 30);
    g.NoPrinterClipping();
    g.DetachPrinter();
    // Ending the painter finishes the document; the file is complete and can be read only after
    // this.
    job.painter.end();
    g.SetMinorGrid(true);
    g.SetPlotDestination(TPlotDestination::ScreenOnly);
    QFile f(job.dir.filePath("out.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A PDF file starts with these five characters. The size check after it rules out a file that
    // holds little more than a header.
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_GT(f.size(), 1000);
}

}  // namespace
