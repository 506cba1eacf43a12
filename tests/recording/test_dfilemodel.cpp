// The data-file object model: defaults, sizing, copies, columns, extremes
// and re-basing of times.
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"
#include "DataFileSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <utility>

using testsupport::MakeDoc;

namespace {

TEST(DFileModel, NewFileHasTheDefaults) {
    DFileVKT f;
    EXPECT_EQ(f.SampleRate, 500);
    EXPECT_FLOAT_EQ(f.BatteryVoltage, -1.0f);
    EXPECT_FLOAT_EQ(f.MemoryFree, -1.0f);
    EXPECT_EQ(f.StatusByte, -1);
    EXPECT_EQ(f.MaxIntervalCount, 29);
    EXPECT_EQ(f.ChannelCount, 1);
    EXPECT_EQ(f.ColumnCount, 1);
    EXPECT_EQ(f.Saved, 1);
    EXPECT_EQ(f.RecordCount, 0);
    EXPECT_STREQ(f.WellName, "");
    EXPECT_EQ(f.ExtraLines, nullptr);
    ASSERT_TRUE(f.Records);
    EXPECT_EQ(f.Records->Capacity, 0);
    EXPECT_EQ(f.Records->ColumnCount, 0);
    for (int i = 0; i < ColumnMapSize; ++i) EXPECT_EQ(f.Records->ColumnMap[i], i);
    EXPECT_TRUE(f.Records->Times.empty());
    // Graph defaults.
    EXPECT_EQ(f.Graph.FirstRecord, 0);
    EXPECT_EQ(f.Graph.XDivisions, 12);
    EXPECT_EQ(f.Graph.MinorXDivisions, 6);
    EXPECT_EQ(f.Graph.YDivisions, 10);
    EXPECT_EQ(f.Graph.MinorYDivisions, 5);
    EXPECT_EQ(f.Graph.LabelColour, 0x800000);
    EXPECT_EQ(f.Graph.GridColour, 0xFF0000);
    EXPECT_EQ(f.Graph.BackgroundColour, 0xFFFFFF);
    EXPECT_EQ(f.Graph.OriginLabels[3], "CH4 ");
    const int32_t idx[4] = {9, 12, 2, 10}, col[4] = {0x0000FF, 0xFF0000, 0x008000, 0x808080};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.Graph.Channel[i].Column, 0);
        EXPECT_EQ(f.Graph.Channel[i].ColourIndex, idx[i]);
        EXPECT_EQ(f.Graph.Channel[i].Colour, col[i]);
        EXPECT_FLOAT_EQ(f.Graph.Channel[i].Scale, 1.0f);
    }
}

TEST(DFileModel, KindNamesAndAddedColumnTexts) {
    struct { int kind; const char* shown; const char* name; const char* units; } cases[] = {
        {0, "Pressure", "", ""}, {3, "Turbine Flow", "", ""}, {4, "Voltage", "VOLTAGE", "VOLTS"},
        {5, "Flow", "FLOW", "Mcf/d"}, {6, "Production", "Cum. Prod.", "MMcf"},
        {7, "Internal", "WHP", "PSIA"}, {9, "PRTD", "", ""}, {13, "PRTD", "", ""},
        {17, "Sys Temp", "", ""}, {18, "", "", ""}, {-1, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_STREQ(ColumnKindName(c.kind), c.shown);
        EXPECT_STREQ(AddedColumnName(c.kind), c.name);
        EXPECT_STREQ(AddedColumnUnits(c.kind), c.units);
    }
}

TEST(DFileModel, TextsAreBoundedAndTerminated) {
    DFileVKT f;
    CopyText(f.SerialNumber, "1234567890");
    EXPECT_STREQ(f.SerialNumber, "12345");
    char raw[4] = {'a', 'b', 'c', 'd'};  // no terminator
    EXPECT_EQ(TextOf(raw), "abcd");
}

TEST(DFileModel, ResizeKeepsThePrefixAndColumnAttributes) {
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 100, 200, 300}, {{1, 2, 3, 4}, {5, 6, 7, 8}}));
    DColVKT* c1 = f->Column(1);
    c1->Kind = 1;
    c1->Factor = 2.5;
    CopyText(c1->Name, "TEMP");
    CopyText(c1->Units, "DEGF");
    c1->Min.Value = -3;
    // Grow: old entries kept, new slots and rows present.
    ASSERT_TRUE(f->Records->Resize(3, 6));
    EXPECT_EQ(f->Records->Capacity, 6);
    EXPECT_EQ(f->Records->ColumnCount, 3);
    EXPECT_EQ(f->Records->Times.size(), 6u);
    EXPECT_EQ(f->Records->Times[3], 300u);
    EXPECT_EQ(f->Column(1)->Values[2], 7.0);
    EXPECT_EQ(f->Column(1)->Kind, 1);
    EXPECT_EQ(f->Column(1)->Factor, 2.5);
    EXPECT_STREQ(f->Column(1)->Name, "TEMP");
    EXPECT_STREQ(f->Column(1)->Units, "DEGF");
    EXPECT_FLOAT_EQ(f->Column(1)->Min.Value, -3);
    ASSERT_NE(f->Column(2), nullptr);
    EXPECT_EQ(f->Column(2)->Values.size(), 6u);
    // Shrink: slot 1 and 2 go, two rows stay.
    ASSERT_TRUE(f->Records->Resize(1, 2));
    EXPECT_EQ(f->Column(1), nullptr);
    EXPECT_FALSE(f->Records->Columns[1]);
    EXPECT_EQ(f->Column(0)->Values, (std::vector<double>{1, 2}));
    EXPECT_EQ(f->Records->RecordNumbers, (std::vector<int32_t>{1, 2}));
    // Impossible sizes change nothing.
    EXPECT_FALSE(f->Records->Resize(16, 2));
    EXPECT_FALSE(f->Records->Resize(1, -1));
    EXPECT_EQ(f->Records->Capacity, 2);
    EXPECT_EQ(f->Records->ColumnCount, 1);
}

// A block of this size keeps all its arrays in one shared piece of
// memory: each array is zero, none overlaps another, an array that grows
// moves out with its values, and any array outlives the block it came from.
TEST(DFileModel, ArraysOfALargeBlockAreIndependent) {
    constexpr int kRecords = 100000;
    constexpr int kCols = 3;
    auto block = std::make_unique<DRecordVKT>();
    DRecordVKT& rec = *block;
    ASSERT_TRUE(rec.Resize(kCols, kRecords));
    auto allZero = [](const auto& v) {
        for (const auto& x : v)
            if (x != 0) return false;
        return true;
    };
    EXPECT_TRUE(allZero(rec.RecordNumbers) && allZero(rec.Times) && allZero(rec.Dates) && allZero(rec.TimesOfDay));
    for (int c = 0; c < kCols; ++c) {
        ASSERT_EQ(rec.Columns[c]->Values.size(), size_t(kRecords));
        EXPECT_TRUE(allZero(rec.Columns[c]->Values)) << c;
    }
    // Every entry of every array written with its own pattern, then read.
    for (int i = 0; i < kRecords; ++i) {
        rec.RecordNumbers[i] = i + 1;
        rec.Times[i] = uint32_t(i) * 3;
        rec.Dates[i] = -i;
        rec.TimesOfDay[i] = i % 86400;
        for (int c = 0; c < kCols; ++c) rec.Columns[c]->Values[i] = c * 1e6 + i * 0.5;
    }
    bool intact = true;
    for (int i = 0; i < kRecords; ++i) {
        intact = intact && rec.RecordNumbers[i] == i + 1 && rec.Times[i] == uint32_t(i) * 3 && rec.Dates[i] == -i &&
                 rec.TimesOfDay[i] == i % 86400;
        for (int c = 0; c < kCols; ++c) intact = intact && rec.Columns[c]->Values[i] == c * 1e6 + i * 0.5;
    }
    EXPECT_TRUE(intact);
    // Growing one array takes its values along and leaves its neighbours.
    rec.Times.push_back(7);
    EXPECT_EQ(rec.Times.size(), size_t(kRecords) + 1);
    EXPECT_EQ(rec.Times[kRecords - 1], uint32_t(kRecords - 1) * 3);
    EXPECT_EQ(rec.Times[kRecords], 7u);
    EXPECT_EQ(rec.Dates[kRecords - 1], -(kRecords - 1));
    EXPECT_EQ(rec.TimesOfDay[0], 0);
    // A column kept after the block is resized and gone still reads.
    RecordArray<double> kept = std::move(rec.Columns[1]->Values);
    RecordArray<int32_t> copy = rec.RecordNumbers.StoredArray();
    ASSERT_TRUE(rec.Resize(1, 10));
    block.reset();
    EXPECT_EQ(kept.size(), size_t(kRecords));
    EXPECT_EQ(kept[kRecords - 1], 1e6 + (kRecords - 1) * 0.5);
    EXPECT_EQ(copy[kRecords - 1], kRecords);
    // Sized again from nothing, the new arrays are zero once more.
    DRecordVKT again;
    ASSERT_TRUE(again.Resize(kCols, kRecords));
    EXPECT_TRUE(allZero(again.Columns[kCols - 1]->Values));
}

TEST(DFileModel, TruncateOnlyShortens) {
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 1, 2}, {{1, 2, 3}}));
    EXPECT_FALSE(f->Records->Truncate(4));
    EXPECT_EQ(f->Records->Capacity, 3);
    EXPECT_TRUE(f->Records->Truncate(1));
    EXPECT_EQ(f->Records->Capacity, 1);
    EXPECT_EQ(f->Column(0)->Values.size(), 1u);
    EXPECT_FALSE(f->Records->Truncate(-1));
}

TEST(DFileModel, CopyCarriesHeadAndReadingsButNotGraphOrExtras) {
    std::unique_ptr<DFileVKT> src(MakeDoc({0, 500, 1000}, {{10, 20, 30}, {1, 2, 3}}));
    CopyText(src->WellName, "WELL 7");
    CopyText(src->Company, "ACME");
    CopyText(src->SerialNumber, "A1234");
    src->BatteryVoltage = 3.6f;
    src->MemoryFree = 42.0f;
    src->StatusByte = 0x20;
    src->BackupBattery = 2.9f;
    src->MaxIntervalCount = 5;
    src->Reserved1 = 7;
    src->Reserved3 = 8;
    src->Saved = 0;
    src->Records->RemovedCount = 4;
    src->Records->ColumnMap[3] = 11;
    src->Column(0)->Caption = "shown";
    std::vector<std::string> lines{"x"};
    src->ExtraLines = &lines;
    src->Graph.FirstRecord = 1;
    src->Graph.Title = "QUELD Graph of WELL 7";

    DFileVKT copy(*src);
    EXPECT_STREQ(copy.WellName, "WELL 7");
    EXPECT_STREQ(copy.Company, "ACME");
    EXPECT_STREQ(copy.SerialNumber, "A1234");
    EXPECT_EQ(copy.RecordCount, 3);
    EXPECT_EQ(copy.StartDate, src->StartDate);
    EXPECT_FLOAT_EQ(copy.BatteryVoltage, 3.6f);
    EXPECT_FLOAT_EQ(copy.MemoryFree, 42.0f);
    EXPECT_EQ(copy.StatusByte, 0x20);
    EXPECT_EQ(copy.Saved, 0);
    EXPECT_EQ(copy.Reserved3, 8);
    // Not carried: these keep their defaults.
    EXPECT_FLOAT_EQ(copy.BackupBattery, 0.0f);
    EXPECT_EQ(copy.MaxIntervalCount, 29);
    EXPECT_EQ(copy.Reserved1, 0);
    EXPECT_EQ(copy.ExtraLines, nullptr);
    EXPECT_EQ(copy.Graph.FirstRecord, 0);
    EXPECT_EQ(copy.Graph.Title, "");
    // The block is an independent copy.
    EXPECT_EQ(copy.Records->RemovedCount, 4);
    EXPECT_EQ(copy.Records->ColumnMap[3], 11);
    EXPECT_EQ(copy.Column(1)->Values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(copy.Column(0)->Caption, "");
    src->Column(0)->Values[0] = 99;
    EXPECT_EQ(copy.Column(0)->Values[0], 10);
    // Assigning a block to itself changes nothing.
    copy.Records->Assign(*copy.Records);
    EXPECT_EQ(copy.Column(1)->Values, (std::vector<double>{1, 2, 3}));
}

TEST(DFileModel, AddColumnTakesTheKindTexts) {
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 1, 2}, {{1, 2, 3}}));
    ASSERT_TRUE(f->AddColumn(KindProduction));
    EXPECT_EQ(f->ColumnCount, 2);
    EXPECT_EQ(f->Records->ColumnCount, 2);
    const DColVKT* c = f->Column(1);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->Name, "Cum. Prod.");
    EXPECT_STREQ(c->Units, "MMcf");
    EXPECT_EQ(c->Kind, 6);
    EXPECT_EQ(c->Values, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(c->LabelValue, 1000.0);
    ASSERT_TRUE(f->AddColumn(KindTurbineFlow));
    EXPECT_STREQ(f->Column(2)->Name, "");
    EXPECT_EQ(f->FindColumn(KindProduction), 1);
    EXPECT_EQ(f->FindColumn(KindFlow), -1);
    // The sixteenth column is refused.
    while (f->Records->ColumnCount < MaxColumns) ASSERT_TRUE(f->AddColumn(KindFlow));
    EXPECT_FALSE(f->AddColumn(KindFlow));
    EXPECT_EQ(f->ColumnCount, MaxColumns);
    EXPECT_EQ(f->FindColumn(KindFlow), MaxColumns - 1);  // the last of that kind
}

TEST(DFileModel, UpdateMinMaxFindsFirstExtremes) {
    struct Case {
        std::vector<double> values;
        float min;
        int minRec;
        float max;
        int maxRec;
    } cases[] = {
        {{5, 5, 5}, 5, 1, 5, 1},            // all equal: record 1 for both
        {{3, 1, 4, 1, 5, 9, 2}, 1, 2, 9, 6},  // first of two equal minima kept
        {{-2.5, 7, 7}, -2.5f, 1, 7, 2},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> times;
        for (size_t i = 0; i < c.values.size(); ++i) times.push_back(uint32_t(i * 6000));
        std::unique_ptr<DFileVKT> f(MakeDoc(times, {c.values}));
        f->UpdateMinMax();
        const DColVKT* col = f->Column(0);
        EXPECT_FLOAT_EQ(col->Min.Value, c.min);
        EXPECT_EQ(col->Min.RecordNumber, c.minRec);
        EXPECT_EQ(col->Min.TimeOfDay, f->Records->TimesOfDay[c.minRec - 1]);
        EXPECT_EQ(col->Min.Date, f->Records->Dates[c.minRec - 1]);
        EXPECT_FLOAT_EQ(col->Max.Value, c.max);
        EXPECT_EQ(col->Max.RecordNumber, c.maxRec);
    }
}

TEST(DFileModel, UpdateMinMaxTruncatesToTheRecordCountAndNeverReadsPastTheArrays) {
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 1, 2, 3, 4}, {{9, 1, 2, 3, 0}}));
    f->RecordCount = 3;
    f->UpdateMinMax();
    EXPECT_EQ(f->Records->Capacity, 3);
    EXPECT_FLOAT_EQ(f->Column(0)->Min.Value, 1);  // record 5 (0) was outside
    // A head that claims more records than the block holds.
    f->RecordCount = 50;
    f->UpdateMinMax();
    EXPECT_EQ(f->Records->Capacity, 3);
    EXPECT_FLOAT_EQ(f->Column(0)->Max.Value, 9);
    // A range form.
    f->RecordCount = 3;
    f->UpdateMinMax(2, 3);
    EXPECT_FLOAT_EQ(f->Column(0)->Max.Value, 2);
    EXPECT_EQ(f->Column(0)->Max.RecordNumber, 3);
}

TEST(DFileModel, RebaseTimesMovesTheStartToTheFirstRecord) {
    struct Case {
        int32_t startDate, startTime;  // head start
        uint32_t first;                // first record's time
        int32_t newDate, newTime;      // expected head start
    } cases[] = {
        // 1.5 days after 06:00: 18:00 the next day.
        {150000, 6 * 360000, 12960000, 150001, 18 * 360000},
        // 1.5 days after 20:00: 08:00 two days later.
        {150000, 20 * 360000, 12960000, 150002, 8 * 360000},
        // Hundredths are dropped from the new start.
        {150000, 0, 12345, 150000, 12300},
        // Already based.
        {150000, 100, 0, 150000, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::unique_ptr<DFileVKT> f(MakeDoc({c.first, c.first + 9000000, c.first + 9000050},
                                            {{1, 2, 3}}, c.startDate, c.startTime));
        f->RebaseTimes();
        EXPECT_EQ(f->StartDate, c.newDate);
        EXPECT_EQ(f->StartTime, c.newTime);
        EXPECT_EQ(f->StartTime % 100, 0);
        EXPECT_EQ(f->Records->Times[0], 0u);
        EXPECT_EQ(f->Records->Times[1], 9000000u);
        EXPECT_EQ(f->Records->Times[2], 9000050u);
        // Each record's date and time of day follow from the old start.
        for (int r = 0; r < 3; ++r) {
            const uint32_t old = c.first + (r == 0 ? 0 : r == 1 ? 9000000 : 9000050);
            const VKTDateTime t = MakeDateTime(c.startDate, c.startTime) + old;
            EXPECT_EQ(f->Records->Dates[r], DateOf(t));
            EXPECT_EQ(f->Records->TimesOfDay[r], SecondsOfDayOf(t));
        }
        EXPECT_EQ(f->EndDate, f->Records->Dates[2]);
        EXPECT_EQ(f->EndTime, f->Records->TimesOfDay[2] * 100);
    }
}

TEST(DFileModel, RebaseTimesOnAnEmptyFileChangesNothing) {
    std::unique_ptr<DFileVKT> f(MakeDoc({}, {{}}, 150000, 1234));
    f->RebaseTimes();
    EXPECT_EQ(f->StartDate, 150000);
    EXPECT_EQ(f->StartTime, 1234);
}

TEST(DFileModel, RebaseTimesKeepsEveryRecordItsOwnTime) {
    // After an offset edit (or in an imported file) a later record may lie
    // before the first one: the start moves back to it, and every record
    // keeps its date and time of day.
    struct Case {
        std::vector<uint32_t> times;
        std::vector<uint32_t> rebased;
        uint32_t earliest;
    } cases[] = {
        {{500, 100, 900}, {400, 0, 800}, 100},
        {{8640000 + 500, 700, 8640000 + 900}, {8640000 - 200, 0, 8640000 + 200}, 700},
        {{300, 300, 200}, {100, 100, 0}, 200},
    };
    const int32_t day = 150000, start = 23 * 360000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.times[0]);
        std::unique_ptr<DFileVKT> f(MakeDoc(c.times, {{1, 2, 3}}, day, start));
        f->RebaseTimes();
        EXPECT_EQ(f->Records->Times, c.rebased);
        const VKTDateTime begin = MakeDateTime(day, start) + c.earliest;
        EXPECT_EQ(f->StartDate, DateOf(begin));
        EXPECT_EQ(f->StartTime, SecondsOfDayOf(begin) * 100);
        for (size_t r = 0; r < c.times.size(); ++r) {
            const VKTDateTime own = MakeDateTime(day, start) + c.times[r];
            EXPECT_EQ(f->Records->Dates[r], DateOf(own)) << r;
            EXPECT_EQ(f->Records->TimesOfDay[r], SecondsOfDayOf(own)) << r;
        }
    }
}

// A block whose dates and times of day are derived from the times reads
// as the same block with them stored, through every change a document
// goes through; a write stores the column and changes only what it writes.
TEST(DFileModel, DerivedDatesReadAsStoredOnesThroughEveryChange) {
    // From 23:00, across midnight, a day later, and back before the first.
    const std::vector<uint32_t> times = {3000, 359999, 360000, 360050, 8640000 + 12345, 100};
    const std::vector<std::vector<double>> values = {{5, 1, 9, 9, 1, 4}};
    const int32_t day = 155000, start = 23 * 360000;
    std::unique_ptr<DFileVKT> stored(MakeDoc(times, values, day, start));
    std::unique_ptr<DFileVKT> derived(MakeDoc(times, values, day, start));
    derived->Records->DeriveDays(MakeDateTime(day, start));
    auto same = [](const DFileVKT& a, const DFileVKT& b, int n) {
        const DRecordVKT& x = *a.Records;
        const DRecordVKT& y = *b.Records;
        ASSERT_GE(y.Dates.size(), size_t(n));
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(x.Dates[size_t(i)], y.Dates[size_t(i)]);
            EXPECT_EQ(x.TimesOfDay[size_t(i)], y.TimesOfDay[size_t(i)]);
        }
    };
    ASSERT_TRUE(derived->Records->Dates.Derived());
    EXPECT_EQ(derived->Records->Dates.size(), times.size());
    same(*stored, *derived, 6);
    EXPECT_TRUE(stored->Records->Dates == derived->Records->Dates);
    EXPECT_TRUE(stored->Records->TimesOfDay == derived->Records->TimesOfDay);

    // Extremes take their dates from the records.
    stored->UpdateMinMax();
    derived->UpdateMinMax();
    for (const auto& [a, b] : {std::pair{stored->Column(0)->Min, derived->Column(0)->Min},
                               std::pair{stored->Column(0)->Max, derived->Column(0)->Max}}) {
        EXPECT_EQ(a.Date, b.Date);
        EXPECT_EQ(a.TimeOfDay, b.TimeOfDay);
        EXPECT_EQ(a.RecordNumber, b.RecordNumber);
    }
    EXPECT_TRUE(derived->Records->Dates.Derived());

    // A copy, a filter copy that moves times, and a rebase.
    DRecordVKT copy;
    copy.Assign(*derived->Records);
    EXPECT_TRUE(copy.Dates.Derived());
    EXPECT_TRUE(copy.Dates == stored->Records->Dates);
    std::unique_ptr<DFileVKT> a(stored->CopyRange(8, 2, 4, 3600.0));
    std::unique_ptr<DFileVKT> b(derived->CopyRange(8, 2, 4, 3600.0));
    ASSERT_TRUE(a && b);
    same(*a, *b, 6);
    stored->RebaseTimes();
    derived->RebaseTimes();
    EXPECT_EQ(stored->StartDate, derived->StartDate);
    EXPECT_EQ(stored->EndTime, derived->EndTime);
    same(*stored, *derived, 6);
    EXPECT_TRUE(derived->Records->TimesOfDay.Derived());

    // Growing keeps what there was; a write stores the column.
    ASSERT_TRUE(stored->Records->Resize(1, 8));
    ASSERT_TRUE(derived->Records->Resize(1, 8));
    same(*stored, *derived, 6);
    derived->Records->Dates[1] = 7;
    EXPECT_FALSE(derived->Records->Dates.Derived());
    EXPECT_TRUE(derived->Records->TimesOfDay.Derived());
    EXPECT_EQ(derived->Records->Dates.size(), 8u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::as_const(*derived->Records).Dates[size_t(i)], i == 1 ? 7 : stored->Records->Dates[size_t(i)]);
}

// Derived record numbers read as the stored numbers 1, 2, 3... through
// a copy, a filter copy, a truncation and growth (new records number on);
// a write stores the numbers and changes only the one written.
TEST(DFileModel, DerivedRecordNumbersReadAsStoredOnes) {
    const std::vector<uint32_t> times = {0, 100, 200, 300, 400};
    const std::vector<std::vector<double>> values = {{5, 1, 9, 2, 4}};
    std::unique_ptr<DFileVKT> f(MakeDoc(times, values));
    DRecordVKT& rec = *f->Records;
    rec.DeriveNumbers();
    ASSERT_TRUE(rec.RecordNumbers.Derived());
    EXPECT_EQ(rec.RecordNumbers, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::as_const(rec).RecordNumbers.back(), 5);

    DRecordVKT copy;
    copy.Assign(rec);
    EXPECT_TRUE(copy.RecordNumbers.Derived());
    EXPECT_EQ(copy.RecordNumbers, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // Delete Records 2..3: the copy keeps the numbers the records had.
    std::unique_ptr<DFileVKT> cut(f->CopyRange(1, 2, 3, 0.0));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Records->RecordNumbers, (std::vector<int32_t>{1, 4, 5}));

    ASSERT_TRUE(rec.Truncate(4));
    EXPECT_EQ(rec.RecordNumbers, (std::vector<int32_t>{1, 2, 3, 4}));
    ASSERT_TRUE(rec.Resize(1, 6));
    EXPECT_TRUE(rec.RecordNumbers.Derived());
    EXPECT_EQ(rec.RecordNumbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

    rec.RecordNumbers[2] = 40;
    EXPECT_FALSE(rec.RecordNumbers.Derived());
    EXPECT_TRUE(std::as_const(rec).RecordNumbers == (std::vector<int32_t>{1, 2, 40, 4, 5, 6}));
    EXPECT_TRUE(copy.RecordNumbers.Derived());
}

TEST(DFileModel, RepGraphAssignCopiesEverything) {
    RepGraph a;
    a.FirstRecord = 3;
    a.Title = "T";
    a.OriginLabels[0] = "FLOW ";
    a.Channel[2].Column = 2;
    CopyText(a.Channel[2].Name, "P");
    a.TimeScale.Name = "Hours";
    RepGraph b;
    b.Assign(a);
    EXPECT_EQ(b.FirstRecord, 3);
    EXPECT_EQ(b.Title, "T");
    EXPECT_EQ(b.OriginLabels[0], "FLOW ");
    EXPECT_EQ(b.Channel[2].Column, 2);
    EXPECT_STREQ(b.Channel[2].Name, "P");
    EXPECT_EQ(b.TimeScale.Name, "Hours");
    // SetDefaults leaves the record range and channels alone.
    b.XDivisions = 3;
    b.SetDefaults();
    EXPECT_EQ(b.XDivisions, 12);
    EXPECT_EQ(b.FirstRecord, 3);
    EXPECT_EQ(b.Channel[2].Column, 2);
}

}  // namespace
