// Record range copy: the filter kinds, their messages, and what the copy holds.
#include "recording/DFileVKT.h"
#include "DataFileSupport.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

// Column 1 holds ten times the row index, so record 3 carries 20 there and a copied row can be
// traced to its source row whatever the filter did to column 0. The caller owns the document.
std::unique_ptr<DFileVKT> Series(const std::vector<double>& values) {
    std::vector<uint32_t> times;
    std::vector<double> second;
    for (size_t i = 0; i < values.size(); ++i) {
        times.push_back(uint32_t(i) * 1000);
        second.push_back(double(i) * 10);
    }
    std::unique_ptr<DFileVKT> f(MakeDoc(times, {values, second}));
    CopyText(f->WellName, "W");
    f->Graph.FirstRecord = 1;
    f->Graph.Title = "QUELD Graph of W";
    return f;
}

// The range from first to last is one-based and includes both ends. In the table below, the rows
// for kinds 4 to 7 are the ones that give key a value other than 0.
struct FilterCase {
    const char* what;
    std::vector<double> values;
    int kind, first, last;
    double key;
    std::vector<double> kept;     // column 0 of the copy
    std::vector<int32_t> numbers; // record numbers of the copy (empty: not checked)
};

TEST(Filters, KeepTheRecordsEachKindKeeps) {
    const std::vector<double> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Must go up compares with the last value kept: 5 stays, 3 goes, 6 stays, the equal 6 goes, 7
    // stays. Condense with key 0.5 does the same by distance: 1000.3 is 0.3 away and goes, 1000.6
    // is 0.6 away and stays, 1001.0 is then 0.4 away and goes. Mow drops 150 between 100 and 101
    // because the next reading comes back, but keeps it when 151 follows.
    const FilterCase cases[] = {
        {"delete 3 to 5", ten, 1, 3, 5, 0, {1, 2, 6, 7, 8, 9, 10}, {1, 2, 6, 7, 8, 9, 10}},
        {"keep all", ten, 0, 1, 10, 0, ten, {}},
        {"must go up", {5, 3, 6, 6, 7}, 2, 1, 5, 0, {5, 6, 7}, {1, 3, 5}},
        {"must go up drops a first value of 0", {0, 1, 2}, 2, 1, 3, 0, {1, 2}, {}},
        {"must go up drops a negative first value", {-1, 1}, 2, 1, 2, 0, {1}, {}},
        {"must go down", {9, 10, 8, 8, 1}, 3, 1, 5, 0, {9, 8, 1}, {}},
        {"must go down drops 20000", {20000, 5}, 3, 1, 2, 0, {5}, {}},
        {"less than keeps the key", {99, 100, 101}, 4, 1, 3, 100, {100, 101}, {}},
        {"greater than keeps the key", {99, 100, 101}, 5, 1, 3, 100, {99, 100}, {}},
        {"condense", {1000.0, 1000.3, 1000.6, 1001.0}, 6, 1, 4, 0.5, {1000.0, 1000.6}, {1, 3}},
        {"mow a single spike", {100, 150, 101, 102}, 7, 1, 4, 10, {100, 101, 102}, {1, 3, 4}},
        {"mow keeps a step", {100, 150, 151}, 7, 1, 3, 10, {100, 150, 151}, {}},
        {"mow keeps the last record", {100, 101, 150}, 7, 2, 3, 10, {100, 101, 150}, {}},
        {"outside the range untouched", {5, 1, 1, 5}, 1, 2, 3, 0, {5, 5}, {1, 4}},
        // Records outside the range never move the reference.
        {"reference starts in the range", {50, 1, 2, 3}, 2, 2, 4, 0, {50, 1, 2, 3}, {}},
        {"unknown kind keeps none in range", {1, 2, 3}, 9, 2, 2, 0, {1, 3}, {}},
        {"range past the end", {1, 2, 3}, 1, 2, 99, 0, {1}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturePrompts prompts;
        // A yes would make the condense row return null instead of a copy, and the assertion below
        // would end the whole test.
        prompts.fallback = false;  // "No" to the condense question
        auto f = Series(c.values);
        std::unique_ptr<DFileVKT> copy(f->CopyRange(c.kind, c.first, c.last, c.key));
        ASSERT_TRUE(copy);
        EXPECT_EQ(ColumnValues(*copy, 0), c.kept);
        if (!c.numbers.empty()) {
            // Kept records hold on to their source numbers: deleting 3 to 5 of ten leaves 1, 2, 6
            // and so on. The column 1 check below relies on this, as record 6 must carry (6 - 1) *
            // 10 = 50.
            EXPECT_EQ(copy->Records->RecordNumbers, c.numbers);
        }
        EXPECT_EQ(copy->Records->Capacity, int(c.kept.size()));
        EXPECT_EQ(copy->RecordCount, int(c.kept.size()));
        EXPECT_EQ(copy->Records->RemovedCount, int(c.values.size() - c.kept.size()));
        // Every column follows column 0's choice.
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(copy->Column(1)->Values[i], (copy->Records->RecordNumbers[i] - 1) * 10.0);
        // The source is not changed.
        EXPECT_EQ(ColumnValues(*f, 0), c.values);
    }
}

TEST(Filters, DeleteAllRefusesAndTellsTheUser) {
    CapturePrompts prompts;
    auto f = Series({1, 2, 3});
    // Deleting records 1 to 3 of three leaves nothing, and an empty result is refused with a null
    // return and one message.
    EXPECT_EQ(f->CopyRange(1, 1, 3, 0), nullptr);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text,
              "Invalid filter parameters -- all records deleted!!!  Original data restored.");
    EXPECT_EQ(prompts.shown[0].caption, "Filter Error");
    EXPECT_EQ(ColumnValues(*f, 0), (std::vector<double>{1, 2, 3}));
}

TEST(Filters, CondenseAsksWhetherToTryAgain) {
    CapturePrompts prompts;
    auto f = Series({1000.0, 1000.3, 1000.6, 1001.0});
    // Key 0.5 keeps 2 of the 4 records, and the question reports both counts before any copy is
    // handed over. A null return therefore has two meanings: a refused filter, or a user who wants
    // to recondense.
    prompts.answers = {true};  // Yes: recondense, no copy
    EXPECT_EQ(f->CopyRange(6, 1, 4, 0.5), nullptr);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "Was 4 records, now 2 records.  Do you wish to recondense?");
    EXPECT_EQ(prompts.shown[0].caption, "Filter Count");
    EXPECT_TRUE(prompts.shown[0].question);
    prompts.answers = {false};
    std::unique_ptr<DFileVKT> copy(f->CopyRange(6, 1, 4, 0.5));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->RecordCount, 2);
    // Other kinds ask nothing.
    prompts.shown.clear();
    // All values lie above the key of 0, so kind 4 removes nothing and the refusal message cannot
    // appear either.
    std::unique_ptr<DFileVKT> other(f->CopyRange(4, 1, 4, 0));
    EXPECT_TRUE(prompts.shown.empty());
}

TEST(Filters, OffsetIntervalsShiftsTimesInTheRangeAndNeverBelowZero) {
    // The sum is cut to a whole number, not the key: 1000 - 250.7 = 749.3 becomes 749, whereas
    // cutting the key first would give 750. A key that is not a number leaves the times alone.
    struct Case {
        double key;
        int first, last;
        std::vector<uint32_t> times;
    } cases[] = {
        {250.7, 2, 3, {0, 1250, 2250, 3000}},  // the fraction is dropped
        {-250.7, 2, 3, {0, 749, 1749, 3000}},  // trunc(1000 - 250.7) = 749
        {-5000, 1, 4, {0, 0, 0, 0}},            // never before the start
        {0, 1, 4, {0, 1000, 2000, 3000}},
        {NAN, 1, 4, {0, 1000, 2000, 3000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        CapturePrompts prompts;
        auto f = Series({1, 2, 3, 4});
        std::unique_ptr<DFileVKT> copy(f->CopyRange(8, c.first, c.last, c.key));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->Records->Times, c.times);
        EXPECT_EQ(copy->RecordCount, 4);
        // The source (the undo copy) keeps the old times.
        EXPECT_EQ(f->Records->Times, (std::vector<uint32_t>{0, 1000, 2000, 3000}));
    }
}

TEST(Filters, CopyCarriesHeadGraphAndColumnAttributes) {
    CapturePrompts prompts;
    auto f = Series({1, 2, 3, 4});
    f->Column(1)->Kind = KindTemperature;
    CopyText(f->Column(1)->Name, "TEMP");
    f->Column(1)->Factor = 3.5;
    f->Column(1)->Caption = "not copied";
    f->Records->ColumnMap[2] = 9;
    f->BackupBattery = 2.5f;
    // Deleting record 2 of 4 leaves source rows 0, 2 and 3, so row 1 of the copy must match row 2
    // of the source in the checks below.
    std::unique_ptr<DFileVKT> copy(f->CopyRange(1, 2, 2, 0));
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->WellName, "W");
    EXPECT_EQ(copy->StartDate, f->StartDate);
    EXPECT_EQ(copy->ColumnCount, 2);
    EXPECT_EQ(copy->Graph.FirstRecord, 1);
    EXPECT_EQ(copy->Graph.Title, "QUELD Graph of W");
    EXPECT_EQ(copy->Column(1)->Kind, KindTemperature);
    EXPECT_STREQ(copy->Column(1)->Name, "TEMP");
    EXPECT_EQ(copy->Column(1)->Factor, 3.5);
    EXPECT_EQ(copy->Column(1)->Caption, "");
    EXPECT_EQ(copy->Records->ColumnMap[2], 9);
    EXPECT_FLOAT_EQ(copy->BackupBattery, 0.0f);  // not a head field that copies carry
    EXPECT_EQ(copy->Records->Dates, (std::vector<int32_t>{f->Records->Dates[0], f->Records->Dates[2], f->Records->Dates[3]}));
    EXPECT_EQ(copy->Records->TimesOfDay[1], f->Records->TimesOfDay[2]);
    // The copy's extremes and times can be rebuilt as the data window does.
    copy->UpdateMinMax();
    copy->RebaseTimes();
    EXPECT_FLOAT_EQ(copy->Column(0)->Min.Value, 1.0f);
    EXPECT_EQ(copy->Records->Capacity, 3);
}

TEST(Filters, AFileWithoutColumnsOrRecordsIsHandled) {
    CapturePrompts prompts;
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 1}, {}));
    f->ColumnCount = 0;
    // With no column to read, neighbouring records never differ by more than the key of 1.0, so
    // the mow filter keeps both.
    std::unique_ptr<DFileVKT> copy(f->CopyRange(7, 1, 2, 1.0));  // tests 0.0 throughout
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->RecordCount, 2);
    std::unique_ptr<DFileVKT> empty(MakeDoc({}, {{}}));
    // Keep all over no records still ends with none, which is refused just like deleting every
    // record.
    EXPECT_EQ(empty->CopyRange(0, 1, 1, 0), nullptr);  // nothing stays: refused
    EXPECT_EQ(prompts.shown.size(), 1u);
}

}  // namespace
