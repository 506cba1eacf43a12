// The two flow windows and the column calculations behind them.
#include "recording/ui/Flowcalc.h"
#include "recording/ui/Flowman.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStringList>

#include <cmath>
#include <memory>
#include <vector>

#include "recording/DFileVKT.h"

namespace {

// Stands in for the program's window side: it records each call in lists and counters, so a test
// can check what a calculation told its host. The tests set the inherited `document` and
// `barUnits` on it directly.
struct TestHost : FlowHost {
    QStringList messages, captions;
    int undo = 0, changed = 0, redrawOff = 0, redrawOn = 0;
    void Message(const QString& text, const QString& caption) override
    {
        messages << text;
        captions << caption;
    }
    void SaveUndo() override { ++undo; }
    void MarkChanged() override { ++changed; }
    // The conditional picks which counter to raise, so a test can compare the two and see that a
    // redraw switched off was switched on again, also after a refusal.
    void SetRedraw(bool on) override { ++(on ? redrawOn : redrawOff); }
};

// A document with columns of the given kinds; times `step` seconds apart.
std::unique_ptr<DFileVKT> MakeDoc(const std::vector<int>& kinds, int records, int step = 3600)
{
    auto doc = std::make_unique<DFileVKT>();
    doc->RecordCount = records;
    // The counts are kept in the document as well as in the record store, so both are set here and
    // the tests check both after a calculation. The cast limits `kinds` to 255 entries.
    doc->ColumnCount = static_cast<uint8_t>(kinds.size());
    doc->ChannelCount = static_cast<uint8_t>(kinds.size());
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function has to return a pointer.
    EXPECT_TRUE(doc->Records->Resize(static_cast<int>(kinds.size()), records));
    for (int i = 0; i < records; ++i) {
        // Times are hundredths of a second: with the default step of 3600, record 2 holds 2 * 3600
        // * 100 = 720000. The production figures expected below depend on this scale.
        doc->Records->Times[i] = static_cast<uint32_t>(i) * step * 100;
        doc->Records->RecordNumbers[i] = i + 1;
        doc->Records->Dates[i] = 150000;
        doc->Records->TimesOfDay[i] = 0;
    }
    for (std::size_t c = 0; c < kinds.size(); ++c)
        doc->Column(static_cast<int>(c))->Kind = kinds[c];
    return doc;
}

// Changes the values alone. The column's stored extremes stay as they were, so a test that checks
// them sees what the calculation itself computed.
void Fill(DFileVKT& doc, int column, double value)
{
    for (auto& v : doc.Column(column)->Values)
        v = value;
}

class FlowWindows : public ::testing::Test {
protected:
    // The windows are constructed without a host argument and get theirs from this global setting.
    // gtest builds a new fixture for each test, so TearDown clears the pointer before the host it
    // refers to is destroyed.
    void SetUp() override { SetFlowHost(&host); }
    void TearDown() override { SetFlowHost(nullptr); }
    TestHost host;
};

// Record numbers are 1-based and inclusive. The differential pressure is left unset because the
// calculation takes it from the DP cell column. The constants 100 and 60 are the ones the tests
// pass to Expected, so a change here has to be made there too.
FlowColumnJob Job(int first, int last)
{
    FlowColumnJob job;
    job.Input.StaticPressure = 100;
    job.Input.Temperature = 60;
    job.FirstRecord = first;
    job.LastRecord = last;
    return job;
}

// Runs the formula directly, with the remaining inputs at their FlowInput defaults, so it matches
// a job or window as long as those use the same defaults. The result is a float, and the tests
// compare column values with it exactly: a column holding the unrounded double would fail.
float Expected(double ps, double hw, double tf)
{
    FlowInput in;
    in.StaticPressure = ps;
    in.DiffPressure = hw;
    in.Temperature = tf;
    return OrificeGasFlow(in);
}

TEST_F(FlowWindows, CalculateAddsThenRefillsTheTwoColumns)
{
    auto doc = MakeDoc({KindPressure, KindDPCell}, 10);
    Fill(*doc, 1, 50.0);
    host.document = doc.get();
    // The second pass halves the differential pressure, so values left over from the first pass
    // would be noticed. The column count has to stay at 4, which means the second run reuses the
    // two columns the first one added.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            Fill(*doc, 1, 25.0);
        const FlowColumnResult r = CalculateFlowColumn(host, Job(1, 10));
        ASSERT_TRUE(r.Ok);
        EXPECT_EQ(r.Computed, 10u);
        ASSERT_EQ(doc->Records->ColumnCount, 4) << "pass " << pass;
        EXPECT_EQ(doc->ColumnCount, 4);
        EXPECT_EQ(TextOf(doc->Column(2)->Name), "FLOW");
        EXPECT_EQ(TextOf(doc->Column(3)->Name), "Cum. Prod.");
        const float rate = Expected(100, pass == 0 ? 50 : 25, 60);
        for (double v : doc->Column(2)->Values)
            EXPECT_EQ(v, rate);
        // Ten records an hour apart make nine intervals, so at a constant rate the last record
        // holds 9 * 3600 seconds of flow. The divisor is the 86400 seconds of a day times 1000.
        EXPECT_NEAR(doc->Column(3)->Values[9], 9 * 3600.0 * rate / 86400000.0, 1e-9);
        // Extremes are recomputed.
        EXPECT_EQ(doc->Column(2)->Max.Value, rate);
    }
    // One undo copy for each of the two calculations. The number of change marks per run is left
    // open, so the next check asks only for a minimum.
    EXPECT_EQ(host.undo, 2);
    EXPECT_GE(host.changed, 2);
    EXPECT_EQ(host.redrawOff, host.redrawOn);
    EXPECT_TRUE(host.messages.isEmpty());
}

// A data file holds at most 15 columns. When the flow and production
// columns do not both fit, the calculation says so and changes nothing (no
// undo copy, no half-added column, no change mark); the production step on
// its own likewise when its column does not fit.
TEST_F(FlowWindows, NoRoomForTheNewColumnsChangesNothing)
{
    struct Case {
        const char* what;
        std::vector<int> kinds;
        bool flowStep;  // the flow calculation, else the production step alone
    } cases[] = {
        {"15 columns, flow and production missing", std::vector<int>(15, KindPressure), true},
        {"14 columns, flow and production missing", std::vector<int>(14, KindPressure), true},
        {"15 columns with a flow column, production missing", std::vector<int>(15, KindPressure), true},
        {"production alone, 15 columns", std::vector<int>(15, KindPressure), false},
    };
    // Column 1 becomes the DP cell, so the calculation has its input and the lack of room is what
    // stops it. With 14 columns one more would fit but two would not (14 + 2 = 16), which catches
    // code that adds the first column before checking for the second.
    cases[0].kinds[1] = KindDPCell;
    cases[1].kinds[1] = KindDPCell;
    cases[2].kinds[1] = KindDPCell;
    // With a flow column present just the production column is missing, and even that one does not
    // fit beside 15. The flow values must not be refilled before this is found out.
    cases[2].kinds[5] = KindFlow;
    cases[3].kinds[3] = KindTurbineFlow;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestHost h;
        // Each case gets its own host, so counters and messages start from zero. The fixture's
        // host is put back at the end of the loop body, because `h` is destroyed there.
        SetFlowHost(&h);
        auto doc = MakeDoc(c.kinds, 10);
        Fill(*doc, 1, 50.0);
        h.document = doc.get();
        if (c.flowStep) {
            EXPECT_FALSE(CalculateFlowColumn(h, Job(1, 10)).Ok);
        } else {
            EXPECT_FALSE(CalculateProductionColumn(h));
        }
        EXPECT_EQ(doc->Records->ColumnCount, int(c.kinds.size()));
        EXPECT_EQ(doc->ColumnCount, c.kinds.size());
        EXPECT_EQ(h.undo, 0);
        EXPECT_EQ(h.changed, 0);
        EXPECT_EQ(h.redrawOff, h.redrawOn);
        ASSERT_EQ(h.messages.size(), 1);
        EXPECT_TRUE(h.messages[0].startsWith("The data file already holds 15 columns")) << h.messages[0].toStdString();
        EXPECT_EQ(h.captions[0], "Flow Calculation");
        for (double v : doc->Column(1)->Values)
            EXPECT_EQ(v, 50.0);
        SetFlowHost(&host);
    }
}

TEST_F(FlowWindows, RecordRangeIsKeptAndClamped)
{
    struct Case {
        int first, last;
        int computedFirst, computedLast;  // 1-based, inclusive; 0 = none
    } cases[] = {
        {1, 100, 1, 100},
        {901, 5000, 901, 1000},  // beyond the end
        {-5, 3, 1, 3},
        {500, 400, 0, 0},        // empty range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        auto doc = MakeDoc({KindPressure, KindDPCell}, 1000, 60);
        Fill(*doc, 1, 50.0);
        host.document = doc.get();
        // An empty range is no failure: for 500 to 400 the result is still Ok, both columns are
        // added and no record gets a rate.
        const FlowColumnResult r = CalculateFlowColumn(host, Job(c.first, c.last));
        ASSERT_TRUE(r.Ok);
        const auto& flow = doc->Column(2)->Values;
        const float rate = Expected(100, 50, 60);
        for (int i = 0; i < 1000; ++i) {
            // The row's 0 for computedFirst makes this false for every record. Otherwise it turns
            // the 0-based index into a record number: for 901 to 5000, index 900 is the first one
            // inside and index 999 the last.
            const bool in = c.computedFirst && i + 1 >= c.computedFirst && i + 1 <= c.computedLast;
            ASSERT_EQ(flow[i], in ? rate : 0.0) << "record " << i + 1;
        }
        // Production always covers every record.
        const auto& prod = doc->Column(3)->Values;
        double sum = 0;
        for (int i = 1; i < 1000; ++i) {
            // Trapezoid rule over 60-second intervals. At the edge of the computed range one side
            // is 0, so that interval counts half: with records 1 to 3 computed, the step to record
            // 4 adds 60 * rate / 2. Leaving out records outside the range would give another sum.
            sum += 60.0 * (flow[i] + flow[i - 1]) * 0.5 / 86400000.0;
            ASSERT_NEAR(prod[i], sum, 1e-12) << i;
        }
    }
}

TEST_F(FlowWindows, ReadingsOutsideTheTableHaveNoValueAndOneMessage)
{
    auto doc = MakeDoc({KindPressure, KindDPCell, KindTemperature}, 6, 60);
    Fill(*doc, 1, 50.0);
    // Index 1 is too hot, index 3 too cold and index 2 has too high a pressure, so three of the
    // six records are computed, one is counted by pressure and two by temperature. No record fails
    // on both counts, which keeps the expected numbers unambiguous.
    const double temps[] = {60, 250, 60, -50, 60, 60};
    const double press[] = {100, 100, 5000, 100, 100, 100};
    for (int i = 0; i < 6; ++i) {
        doc->Column(2)->Values[i] = temps[i];
        doc->Column(0)->Values[i] = press[i];
    }
    host.document = doc.get();
    FlowColumnJob job = Job(1, 6);
    // Column indexes are 0-based. Setting them makes the job read these columns in place of the
    // constants 100 and 60 that Job filled in.
    job.PressureColumn = 0;
    job.TemperatureColumn = 2;
    const FlowColumnResult r = CalculateFlowColumn(host, job);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Computed, 3u);
    EXPECT_EQ(r.PressureOutOfTable, 1u);
    EXPECT_EQ(r.TemperatureOutOfTable, 2u);
    const auto& flow = doc->Column(3)->Values;
    for (int i : {1, 2, 3})
        EXPECT_TRUE(IsNoFlowValue(flow[i])) << i;
    for (int i : {0, 4, 5})
        EXPECT_GT(flow[i], 0.0) << i;
    // One message for the whole run, carrying both counts, and not one for each failing record.
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].contains("1 by pressure"));
    EXPECT_TRUE(host.messages[0].contains("2 by temperature"));
    // Production stays finite: a record without value counts as no flow.
    for (double v : doc->Column(4)->Values)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_GE(doc->Column(4)->Values[5], doc->Column(4)->Values[4]);
}

TEST_F(FlowWindows, ProductionDivisorAndUnits)
{
    // perRecord is the rate times 3600 seconds, divided by the seconds in the rate's time unit:
    // 240 Bbls/Day gives 240 * 3600 / 86400 = 10 barrels an hour, 2 gal/Min gives 120 gallons.
    // "Counts" names no time unit, so the rate is taken per second (3 * 3600 = 10800) and the
    // units become "Volume".
    struct Case {
        std::vector<int> kinds;
        const char* turbineUnits;
        double rate;
        double perRecord;       // production added per record (1 h apart)
        const char* prodUnits;
    } cases[] = {
        {{KindPressure, KindFlow}, nullptr, 1000, 1000.0 * 3600 / 86400000.0, "MMcf"},
        {{KindPressure, KindTurbineFlow}, "Bbls/Day", 240, 240.0 * 3600 / 86400, "Bbls"},
        {{KindPressure, KindTurbineFlow}, "gal/Min", 2, 2.0 * 3600 / 60, "gal"},
        {{KindPressure, KindTurbineFlow}, "m3/Hr", 5, 5.0, "m3"},
        {{KindPressure, KindTurbineFlow}, "Counts", 3, 3.0 * 3600, "Volume"},
        // Both kinds: the flow column is integrated and decides the divisor.
        {{KindTurbineFlow, KindFlow}, "Bbls/Day", 1000, 1000.0 * 3600 / 86400000.0, "MMcf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turbineUnits ? c.turbineUnits : "flow");
        auto doc = MakeDoc(c.kinds, 5);
        for (std::size_t k = 0; k < c.kinds.size(); ++k) {
            if (c.kinds[k] == KindTurbineFlow) {
                CopyText(doc->Column(static_cast<int>(k))->Units, c.turbineUnits);
                // In the row with both kinds the turbine column comes first and gets 777, a value
                // that differs from the flow column's 1000. Integrating the wrong column would
                // therefore show in the result.
                Fill(*doc, static_cast<int>(k), c.kinds.size() == 2 && k == 0 ? 777.0 : c.rate);
            }
            if (c.kinds[k] == KindFlow)
                Fill(*doc, static_cast<int>(k), c.rate);
        }
        // Resets the counters and the document while keeping the object's address, so the pointer
        // given to SetFlowHost stays valid.
        host = TestHost{};
        host.document = doc.get();
        TFlowFormCalc* form = new TFlowFormCalc;
        ASSERT_TRUE(form->CalculateProduction());
        delete form;
        const int prod = doc->FindColumn(KindProduction);
        ASSERT_EQ(prod, static_cast<int>(c.kinds.size()));
        EXPECT_EQ(TextOf(doc->Column(prod)->Units), c.prodUnits);
        // Rates are constant, so record i holds i full intervals and the first record holds 0. The
        // tolerance grows with the value, because the rows run from fractions of a unit to tens of
        // thousands.
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(doc->Column(prod)->Values[i], i * c.perRecord, 1e-9 * (1 + i * c.perRecord));
        EXPECT_EQ(host.changed, 1);  // an added column is an unsaved change
        EXPECT_EQ(doc->Column(prod)->Max.Value, static_cast<float>(4 * c.perRecord));
    }
}

TEST_F(FlowWindows, ProductionWithoutARateColumnChangesNothing)
{
    auto doc = MakeDoc({KindPressure, KindDPCell}, 5);
    host.document = doc.get();
    EXPECT_FALSE(CalculateProductionColumn(host));
    EXPECT_EQ(doc->Records->ColumnCount, 2);
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0], "No flow or turbine column found");
    EXPECT_EQ(host.captions[0], "No Flow Column");
    // The accumulation step called on its own must refuse as well. The message checks come before
    // it, so this call is tested by its return value alone.
    EXPECT_FALSE(AccumulateProductionColumn(host, 1.0));
}

TEST_F(FlowWindows, SourceListsFollowTheColumnKinds)
{
    // A list position is not a column number. In the first row, pressure entry 2 is "Channel 1",
    // which is column 1, because "Constant" and "Internal XDCR" (column 0) come before it. A
    // temperatureColumn of -1 means that the typed constant is used.
    struct Case {
        std::vector<int> kinds;
        QStringList pressure, temperature;
        int pressurePick, temperaturePick;  // indexes chosen
        int pressureColumn, temperatureColumn;
    } cases[] = {
        {{KindPressure, KindPressure, KindTemperature, KindDPCell},
         {"Constant", "Internal XDCR", "Channel 1"}, {"Constant", "Channel 2"}, 2, 1, 1, 2},
        {{KindPressure, KindDPCell, KindPressure, KindPressure},
         {"Constant", "Internal XDCR", "Channel 2", "Channel 3"}, {"Constant"}, 3, 0, 3, -1},
        {{KindPressure, KindTemperature, KindDPCell},
         {"Constant", "Internal XDCR"}, {"Constant", "Channel 1"}, 1, 1, 0, 1},
    };
    for (const auto& c : cases) {
        auto doc = MakeDoc(c.kinds, 20);
        const int dp = doc->FindColumn(KindDPCell);
        Fill(*doc, dp, 40.0);
        // Each column gets its own value, 200 + 10 * k, so the computed rate shows which column
        // was read. In the first row that is a pressure of 210 and a temperature of 220.
        for (std::size_t k = 0; k < c.kinds.size(); ++k)
            if (static_cast<int>(k) != dp)
                Fill(*doc, static_cast<int>(k), 200.0 + 10 * k);  // psig or F by column
        host.document = doc.get();
        auto* form = new TFlowFormCalc;
        form->FormActivate();
        QStringList p, t;
        for (int i = 0; i < form->FlowPressureComboBox->count(); ++i)
            p << form->FlowPressureComboBox->itemText(i);
        for (int i = 0; i < form->FlowTempComboBox->count(); ++i)
            t << form->FlowTempComboBox->itemText(i);
        EXPECT_EQ(p, c.pressure);
        EXPECT_EQ(t, c.temperature);
        EXPECT_EQ(form->FlowValueEnd->text(), "20");
        form->FlowPressureComboBox->setCurrentIndex(c.pressurePick);
        // The change handler is called by hand after the index is set, so the test does not depend
        // on the signal connection. It is what disables the constant's field when a column is
        // chosen.
        form->FlowPressureComboBoxChange();
        form->FlowTempComboBox->setCurrentIndex(c.temperaturePick);
        form->FlowTempComboBoxChange();
        EXPECT_FALSE(form->FlowValueStatic->isEnabled());
        EXPECT_EQ(form->FlowValueTemperature->isEnabled(), c.temperatureColumn < 0);
        ASSERT_TRUE(form->FlowButtonRecalcClick());
        delete form;
        const double ps = 200.0 + 10 * c.pressureColumn;
        const double tf = c.temperatureColumn < 0 ? 60.0 : 200.0 + 10 * c.temperatureColumn;
        const int flow = doc->FindColumn(KindFlow);
        EXPECT_EQ(doc->Column(flow)->Values[7], Expected(ps, 40, tf));
    }
}

TEST_F(FlowWindows, BarSettingConvertsTheTypedPressure)
{
    // Must be set before FormActivate, which fills in the label and converts the default pressure:
    // 600 / 14.504 is shown as 41.37.
    host.barUnits = true;
    auto doc = MakeDoc({KindPressure, KindDPCell}, 3);
    Fill(*doc, 1, 50.0);
    host.document = doc.get();
    auto* form = new TFlowFormCalc;
    form->FormActivate();
    EXPECT_EQ(form->FlowLabelStatic->text(), "Constant Value (bar)");
    EXPECT_EQ(form->FlowValueStatic->text(), QString::number(600 / 14.504, 'f', 2));
    form->FlowValueStatic->setText("10");
    ASSERT_TRUE(form->FlowButtonRecalcClick());
    // The window shows bar but calculates in psi: the typed 10 becomes 10 * 14.504 = 145.04. No
    // temperature is typed, so the window's own start value has to be the 60 passed to Expected
    // below.
    EXPECT_DOUBLE_EQ(form->Flow.StaticPressure, 145.04);
    delete form;
    EXPECT_EQ(doc->Column(2)->Values[0], Expected(145.04, 50, 60));

    auto* manual = new TFlowFormManual;
    manual->FormActivate();
    EXPECT_EQ(manual->FlowLabelStatic->text(), "Constant Value (bar)");
    manual->FlowValueStatic->setText("10");
    manual->FlowValueDiff->setText("50");
    ASSERT_TRUE(manual->FlowButtonRecalcClick());
    EXPECT_EQ(manual->FlowValueRate->text(),
              QString::number(static_cast<double>(Expected(145.04, 50, 60)), 'f', 2));
    delete manual;
}

TEST_F(FlowWindows, ManualWindowChecksAndCalculates)
{
    struct Case {
        const char *orifice, *pipe, *gravity, *temp, *diff;
        bool ok;
        QString rate;      // shown result, empty = not checked
        // In the rows for a too large orifice and a zero gravity the check fails before any
        // calculation, so the "Flow Rate" placeholder stays. The temperature of 300 gets as far as
        // the calculation and shows "No value". An empty differential pressure counts as 0 and
        // succeeds with 0.00.
        QString message;   // first words of the message, empty = none
    } cases[] = {
        {"4", "10", "0.6", "60", "50", true, "", ""},
        {"12", "10", "0.6", "60", "50", false, "Flow Rate", "Orifice value is greater"},
        {"4", "10", "0", "60", "50", false, "Flow Rate", "Specific gravity"},
        {"4", "10", "0.6", "300", "50", false, "No value", "Some records lie outside"},
        {"4", "10", "0.6", "60", "", true, "0.00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.orifice) + " " + c.gravity + " " + c.temp);
        host.messages.clear();
        auto* m = new TFlowFormManual;
        m->FormActivate();
        EXPECT_EQ(m->FlowValueRate->text(), "Flow Rate");
        EXPECT_EQ(m->FlowValueDiff->text(), "");
        m->FlowValueStatic->setText("100");
        m->FlowValueOrifice->setText(c.orifice);
        m->FlowValuePipe->setText(c.pipe);
        m->FlowValueGravity->setText(c.gravity);
        m->FlowValueTemperature->setText(c.temp);
        m->FlowValueDiff->setText(c.diff);
        EXPECT_EQ(m->FlowButtonRecalcClick(), c.ok);
        // The button has to be usable again after each outcome, the failing ones included, or the
        // user could not correct an entry and retry.
        EXPECT_TRUE(m->FlowButtonRecalc->isEnabled());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(host.messages.isEmpty());
        } else {
            ASSERT_EQ(host.messages.size(), 1);
            EXPECT_TRUE(host.messages[0].startsWith(c.message)) << host.messages[0].toStdString();
        }
        // A row without a rate text is compared with Expected(100, 50, 60). This also ties the
        // typed 4, 10 and 0.6 to the FlowInput defaults, which have to give the same rate.
        if (!c.rate.isEmpty())
            EXPECT_EQ(m->FlowValueRate->text(), c.rate);
        else
            EXPECT_EQ(m->FlowValueRate->text(),
                      QString::number(static_cast<double>(Expected(100, 50, 60)), 'f', 2));
        delete m;
    }
    // Deleting the windows must leave no dangling pointer in the global.
    EXPECT_EQ(FlowFormManual, nullptr);
}

TEST_F(FlowWindows, LeavingThePipeFieldLowersALargerOrifice)
{
    auto* calc = new TFlowFormCalc;
    auto* manual = new TFlowFormManual;
    // Gives the two unrelated window classes one shape, so the same steps run on both.
    struct Fields {
        QLineEdit *orifice, *pipe;
        std::function<bool()> exit;
    } forms[] = {
        {calc->FlowValueOrifice, calc->FlowValuePipe, [calc] { return calc->FlowValuePipeExit(); }},
        {manual->FlowValueOrifice, manual->FlowValuePipe,
         [manual] { return manual->FlowValuePipeExit(); }},
    };
    for (auto& f : forms) {
        host.messages.clear();
        f.orifice->setText("12");
        f.pipe->setText("10");
        // The first exit reports the error and lowers the orifice to the pipe's 10, so the second
        // finds equal diameters and passes. Equal values must therefore be allowed. Captions are
        // not cleared between the windows, which is why the last one is read.
        EXPECT_FALSE(f.exit());
        EXPECT_EQ(f.orifice->text(), "10.000");
        ASSERT_EQ(host.messages.size(), 1);
        EXPECT_EQ(host.captions.last(), "Orifice Diameter Error");
        EXPECT_TRUE(f.exit());
    }
    delete calc;
    delete manual;
}

TEST_F(FlowWindows, FlowWindowWithAnInvalidConstantCalculatesNothing)
{
    auto doc = MakeDoc({KindPressure, KindDPCell}, 3);
    host.document = doc.get();
    auto* form = new TFlowFormCalc;
    form->FormActivate();
    // The constants have to be checked before the document is touched: a refusal leaves both
    // columns as they were, takes no undo copy and gives one message.
    form->FlowValueGravity->setText("0");
    EXPECT_FALSE(form->FlowButtonRecalcClick());
    EXPECT_EQ(doc->Records->ColumnCount, 2);
    EXPECT_EQ(host.undo, 0);
    ASSERT_EQ(host.messages.size(), 1);
    delete form;
}

// Every control the user moves to carries a short hint as its tool tip and
// a long one that the window's status bar shows when the control gets the
// focus.
TEST_F(FlowWindows, ControlsShowTheirHintsInTheStatusBar)
{
    auto doc = MakeDoc({KindPressure, KindDPCell}, 5);
    host.document = doc.get();
    auto* calc = new TFlowFormCalc;
    auto* manual = new TFlowFormManual;
    EXPECT_EQ(manual->FlowButtonRecalc->toolTip(), "Calculate Flow");
    EXPECT_EQ(manual->FlowButtonRecalc->statusTip(), "Calculate the Flow based on entered data");
    EXPECT_EQ(manual->FlowButtonClose->toolTip(), "Close");
    EXPECT_EQ(manual->FlowButtonClose->statusTip(), "Close Manual Flow Calculation Window");
    struct Window {
        QStatusBar* bar;
        std::vector<QWidget*> controls;
        std::vector<QWidget*> withToolTips;
    } windows[] = {
        {calc->StatusBar,
         {calc->FlowValueGravity, calc->FlowValueOrifice, calc->FlowValuePipe, calc->FlowTempComboBox,
          calc->FlowValueTemperature, calc->FlowPressureComboBox, calc->FlowValueStatic, calc->FlowValueStart,
          calc->FlowValueEnd, calc->FlowButtonRecalc, calc->FlowButtonClose},
         {calc->FlowTempComboBox, calc->FlowPressureComboBox, calc->FlowButtonRecalc, calc->FlowButtonClose}},
        {manual->StatusBar,
         {manual->FlowValueStatic, manual->FlowValueDiff, manual->FlowValueTemperature, manual->FlowValueGravity,
          manual->FlowValueOrifice, manual->FlowValuePipe, manual->FlowButtonRecalc, manual->FlowButtonClose},
         {manual->FlowButtonRecalc, manual->FlowButtonClose}},
    };
    for (const auto& w : windows) {
        for (QWidget* c : w.controls) {
            SCOPED_TRACE(c->objectName().toStdString());
            EXPECT_FALSE(c->statusTip().isEmpty());
            // Clears the previous control's hint first, otherwise a control that shows nothing
            // could pass on a leftover message.
            w.bar->clearMessage();
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            // sendEvent delivers the event at once and does not take ownership, so it may live on
            // the stack. Sending it directly also means that the window need not be visible or
            // active.
            QCoreApplication::sendEvent(c, &in);
            EXPECT_EQ(w.bar->currentMessage(), c->statusTip());
        }
        for (QWidget* c : w.withToolTips) {
            SCOPED_TRACE(c->objectName().toStdString());
            EXPECT_FALSE(c->toolTip().isEmpty());
            EXPECT_NE(c->toolTip(), c->statusTip());
        }
    }
    delete calc;
    delete manual;
}

}  // namespace
