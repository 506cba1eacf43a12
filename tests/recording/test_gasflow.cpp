/*
 * Checks orifice gas flow from a meter reading to a rate, and the production totals built from
 * rates. Meter supplies a valid reading that a test then alters; EvaluateOrificeGasFlow settles
 * zero pressure first, then refuses bad input, then reads its tables, and returns a status with
 * the rate. The two table lookups are also tested on their own at their edges. The last tests
 * cover the divisors that turn rates into production and the running integral that takes such a
 * divisor.
 */
#include "recording/GasFlow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

FlowInput Meter(double ps, double hw, double tf, int tap)
{
    FlowInput in;
    in.StaticPressure = ps;
    in.DiffPressure = hw;
    in.Temperature = tf;
    in.Gravity = 0.6;
    in.Orifice = 4.0;
    in.Pipe = 10.0;
    in.Tap = tap;
    return in;
}

TEST(GasFlow, WorkedMeterExamples)
{
    struct Case {
        int tap;
        double expected;
    } cases[] = {{0, 7844.995}, {1, 8669.390}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tap);
        const FlowResult r = EvaluateOrificeGasFlow(Meter(100, 50, 60, c.tap));
        EXPECT_EQ(r.Status, FlowStatus::Ok);
        // The result is a single-precision number: compare to its last digit.
        EXPECT_NEAR(r.Rate, c.expected, 0.0005);
        EXPECT_EQ(OrificeGasFlow(Meter(100, 50, 60, c.tap)), r.Rate);
    }
    // The intermediate factors of the flange case.
    EXPECT_NEAR(SupercompressibilityFactor(115.0, 520.0), 1.00934375, 1e-12);
    // The ratio 0.4 is orifice over pipe, 4.0 / 10.0. The 115 and 520 above are the static
    // pressure plus 15 and the temperature plus 460.
    EXPECT_NEAR(OrificeBetaFactor(0.4, false), 0.612, 1e-6);
}

TEST(GasFlow, NoPressureGivesZeroBeforeAnythingElse)
{
    // A reading at or below zero in either pressure is a real rate of 0 with status Ok, not a
    // missing value.
    struct Case {
        double ps, hw;
    } cases[] = {{0, 50}, {100, 0}, {-5, 50}, {100, -1}, {0, 0}};
    for (const auto& c : cases) {
        FlowInput in = Meter(c.ps, c.hw, 60, 0);
        in.Gravity = 0.0;  // would be refused if it were looked at
        const FlowResult r = EvaluateOrificeGasFlow(in);
        EXPECT_EQ(r.Status, FlowStatus::Ok);
        EXPECT_EQ(r.Rate, 0.0f) << c.ps << " " << c.hw;
    }
}

TEST(GasFlow, SupercompressibilityBoundaries)
{
    // The grid steps by 200 psia and 40 degrees, so 0.005 and 0.025 are one over each step: 200
    // psia at 20 F gives 1.0245 - 20 * 0.0061 * 0.025 = 1.02145. The lower ends, 0 psia and -40 F,
    // are inside the table; the upper ends, 5000 and 240, are outside. The result -2000 marks
    // temperature and -1000 pressure.
    struct Case {
        double psia, fahrenheit, expected;
    } cases[] = {
        // A value on a grid line belongs to the interval that starts there.
        {200.0, 0.0, 1.0245},
        {0.0, -40.0, 1.0},
        {4999.0, 239.0, 0.9811 + (1.0 - 0.0) * 0.0},  // overwritten below
        {200.0, 20.0, 1.0245 + 20 * (1.0184 - 1.0245) * 0.025},
        {300.0, 0.0, 1.0245 + 100 * (1.0518 - 1.0245) * 0.005},
        // Outside the table: temperature first, then pressure.
        {1000.0, 240.0, -2000.0},
        {1000.0, -40.5, -2000.0},
        {-1.0, 240.0, -2000.0},
        {5000.0, 60.0, -1000.0},
        {-0.5, 60.0, -1000.0},
    };
    // 4999 psia, 239 F: rows 4800/5000, columns 200/240.
    const double a = 0.9950 + 39 * (0.9861 - 0.9950) * 0.025;
    const double b = 0.9890 + 39 * (0.9811 - 0.9890) * 0.025;
    // Both rows are interpolated by temperature first, a = 0.9863225 and b = 0.9812975, then
    // 199/200 of the way by pressure gives about 0.9813226. The index ties this to the third case,
    // so no row may be inserted before it.
    cases[2].expected = a + 199 * (b - a) * 0.005;
    for (const auto& c : cases) {
        EXPECT_NEAR(SupercompressibilityFactor(c.psia, c.fahrenheit + 460.0), c.expected, 1e-12)
            << c.psia << " psia " << c.fahrenheit << " F";
    }
}

TEST(GasFlow, OutOfTableReadingsHaveNoValue)
{
    // The table is read at static pressure plus 15, so 4985 lands on 5000, just outside, while
    // 4984.9 gives 4999.9 and passes.
    struct Case {
        double ps, tf;
        FlowStatus status;
    } cases[] = {
        {100, 240, FlowStatus::TemperatureOutOfTable},
        {100, -41, FlowStatus::TemperatureOutOfTable},
        {4985, 60, FlowStatus::PressureOutOfTable},
        {4984.9, 60, FlowStatus::Ok},
        {100, 239.9, FlowStatus::Ok},
        {100, -40, FlowStatus::Ok},
    };
    for (const auto& c : cases) {
        const FlowResult r = EvaluateOrificeGasFlow(Meter(c.ps, 50, c.tf, 0));
        EXPECT_EQ(r.Status, c.status) << c.ps << " " << c.tf;
        if (c.status == FlowStatus::Ok) {
            EXPECT_GT(r.Rate, 0.0f);
        } else {
            EXPECT_TRUE(IsNoFlowValue(r.Rate));
            // This call returns no status, so the marker in the rate is the only sign its caller
            // gets.
            EXPECT_TRUE(IsNoFlowValue(OrificeGasFlow(Meter(c.ps, 50, c.tf, 0))));
        }
    }
    EXPECT_EQ(OutOfTableMessage(0, 0), "");
    EXPECT_NE(OutOfTableMessage(3, 0).find("3 by pressure"), std::string::npos);
    EXPECT_NE(OutOfTableMessage(0, 2).find("2 by temperature"), std::string::npos);
}

TEST(GasFlow, BetaTableLookUp)
{
    // Between rows the value is interpolated: 0.1125 lies midway and gives 0.6075. Past 0.8 it
    // grows in proportion to beta, so 0.95 gives 0.731 * 0.95 / 0.8, about 0.868.
    struct Case {
        double beta;
        bool pipe;
        double expected;
    } cases[] = {
        {0.75, false, 0.731}, {0.77, false, 0.731}, {0.7999, false, 0.731},
        {0.75, true, 1.0},    {0.79, true, 1.0},
        // From the last row on, the line through the zero row beyond it:
        // the last row's value times beta / 0.8.
        {0.8, false, 0.731},  {0.95, false, 0.731f * 0.95 / 0.8f}, {1.0, true, 1.0 / 0.8f},
        {0.9, false, 0.731f * 0.9 / 0.8f}, {0.85, true, 0.85 / 0.8f},
        // Below the table the first row holds.
        {0.1, false, 0.604},  {0.05, true, 0.607},  {0.0, false, 0.604},
        // Half way between two rows.
        {0.1125, true, (0.607 + 0.608) / 2},
        {0.5125, false, (0.624 + 0.628) / 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(OrificeBetaFactor(c.beta, c.pipe), c.expected, 1e-6)
            << c.beta << (c.pipe ? " pipe" : " flange");
    // Not-a-number fails every ordered comparison, so it belongs to no interval, yet it must still
    // get the first flange row's value.
    EXPECT_NEAR(OrificeBetaFactor(std::nan(""), false), 0.604, 1e-6);
}

TEST(GasFlow, InputValidation)
{
    // Each change starts from a fresh valid reading. An orifice as wide as the pipe is allowed, a
    // wider one is not. At -460 F the absolute temperature is 0, which is reported as invalid
    // input and not as out of table.
    struct Case {
        void (*change)(FlowInput&);
        bool ok;
    } cases[] = {
        {[](FlowInput&) {}, true},
        {[](FlowInput& i) { i.Orifice = 0; }, false},
        {[](FlowInput& i) { i.Pipe = -1; }, false},
        {[](FlowInput& i) { i.Orifice = 12; }, false},
        {[](FlowInput& i) { i.Orifice = 10; }, true},
        {[](FlowInput& i) { i.Gravity = 0; }, false},
        {[](FlowInput& i) { i.Temperature = -460; }, false},
        {[](FlowInput& i) { i.Temperature = NAN; }, false},
        {[](FlowInput& i) { i.Tap = 2; }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        FlowInput in = Meter(100, 50, 60, 0);
        c.change(in);
        EXPECT_EQ(ValidateFlowInput(in).empty(), c.ok) << "case " << n;
        const FlowResult r = EvaluateOrificeGasFlow(in);
        if (c.ok) {
            EXPECT_EQ(r.Status, FlowStatus::Ok) << "case " << n;
            EXPECT_TRUE(std::isfinite(r.Rate));
        } else {
            EXPECT_EQ(r.Status, FlowStatus::InvalidInput) << "case " << n;
            EXPECT_TRUE(IsNoFlowValue(r.Rate));
        }
        ++n;
    }
}

TEST(GasFlow, ProductionScales)
{
    // The text after the slash selects the seconds in the period, and the text before it names the
    // total. Matching is case-sensitive, so Bbls/day gets a divisor of 1.
    struct Case {
        const char* units;
        double divisor;
        const char* prodUnits;
    } cases[] = {
        {"Bbls/Day", 86400, "Bbls"}, {"Mcf/Hr", 3600, "Mcf"}, {"gal/Min", 60, "gal"},
        {"m3/s", 1, "m3"},           {"Volume", 1, "Volume"}, {"", 1, "Volume"},
        {"Bbls/day", 1, "Bbls"},     {"/Day", 86400, ""},
    };
    for (const auto& c : cases) {
        const ProductionScale s = TurbineProductionScale(c.units);
        EXPECT_EQ(s.Divisor, c.divisor) << c.units;
        EXPECT_EQ(s.Units, c.prodUnits) << c.units;
    }
    // This is 86,400 seconds in a day times 1000 Mcf in an MMcf.
    EXPECT_EQ(FlowProductionScale().Divisor, 86400000.0);
    EXPECT_EQ(FlowProductionScale().Units, "MMcf");
}

TEST(GasFlow, ProductionIntegral)
{
    // A constant 1000 Mcf/d over records one hour apart: 1000 x 3600 /
    // 86,400,000 MMcf per record.
    const std::size_t n = 25;
    std::vector<uint32_t> times(n);
    // Filling out with -1 exposes any entry the call leaves unwritten, even the first, whose total
    // is 0. After 24 hours the total is 24 * 1000 * 3600 / 86,400,000 = 1 MMcf.
    std::vector<double> rates(n, 1000.0), out(n, -1.0);
    for (std::size_t i = 0; i < n; ++i)
        times[i] = static_cast<uint32_t>(i * 360000);
    ASSERT_TRUE(IntegrateProduction(times.data(), rates.data(), n, 86400000.0, out.data()));
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(out[i], i * 1000.0 * 3600 / 86400000.0, 1e-12) << i;

    // Trapezoids; hundredths are dropped to whole seconds; a record with no
    // value counts as no flow.
    const uint32_t t2[] = {150, 1099, 2000, 3000};
    const double r2[] = {10, 30, NoFlowValue(), 20};
    double o2[4];
    // Each time is cut to whole seconds before subtracting: 150 becomes 1 and 1099 becomes 10, so
    // the first step lasts 9 s, not 9.49 s.
    ASSERT_TRUE(IntegrateProduction(t2, r2, 4, 1.0, o2));
    EXPECT_DOUBLE_EQ(o2[0], 0.0);
    EXPECT_DOUBLE_EQ(o2[1], 9 * 20.0);            // 1 s .. 10 s
    EXPECT_DOUBLE_EQ(o2[2], 180.0 + 10 * 15.0);   // 10 s .. 20 s, 30 -> 0
    EXPECT_DOUBLE_EQ(o2[3], 330.0 + 10 * 10.0);   // 20 s .. 30 s, 0 -> 20

    // Double precision: a million small steps stay exact to many digits.
    const std::size_t m = 1000000;
    std::vector<uint32_t> tm(m);
    std::vector<double> rm(m, 1.0), om(m);
    for (std::size_t i = 0; i < m; ++i)
        tm[i] = static_cast<uint32_t>(i * 100);
    ASSERT_TRUE(IntegrateProduction(tm.data(), rm.data(), m, 86400000.0, om.data()));
    // Single precision would be off in the fourth digit here.
    EXPECT_NEAR(om[m - 1], (m - 1) / 86400000.0, 1e-12);

    // Refusals.
    EXPECT_FALSE(IntegrateProduction(times.data(), rates.data(), 0, 1.0, out.data()));
    // A divisor of 0 has to be refused because the totals are divided by it.
    EXPECT_FALSE(IntegrateProduction(times.data(), rates.data(), n, 0.0, out.data()));
}

}  // namespace
