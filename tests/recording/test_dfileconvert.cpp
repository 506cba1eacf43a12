// Conversions between the three formats, each keeping what it can hold.
#include "recording/DFileDAT.h"
#include "recording/DFileVN2.h"
#include "DataFileSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

// A decoded-looking document: two channels and a computed flow column,
// record numbers with a gap (records 3 and 4 were deleted).
std::unique_ptr<DFileVKT> Source() {
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 6000, 12000, 8640000},
                                        {{2000.5, 2001.0, 1999.5, 2002.0}, {90.0, 90.5, 91.0, 91.5}, {1.0, 2.0, 3.0, 4.0}},
                                        150100, (22 * 3600) * 100));
    f->ChannelCount = 2;
    f->Records->RecordNumbers = {1, 2, 5, 6};
    CopyText(f->WellName, "CONVERT WELL");
    CopyText(f->Company, "CO");
    CopyText(f->Location, "LOC");
    CopyText(f->ExtraText, "EXTRA");
    CopyText(f->SerialNumber, "9876");
    f->SampleRate = 6000;
    f->SampleWindow = 5000;
    const struct { int kind; const char* name; const char* units; double factor, label; } cols[] = {
        {KindPressure, "PRESSURE", "PSIA", 1.5, 3.65}, {KindTemperature, "TEMP", "DEGF", 2.5, 777}, {KindFlow, "FLOW", "Mcf/d", 0, 1000}};
    for (int c = 0; c < 3; ++c) {
        DColVKT& col = *f->Column(c);
        col.Kind = cols[c].kind;
        CopyText(col.Name, cols[c].name);
        CopyText(col.Units, cols[c].units);
        col.Factor = cols[c].factor;
        col.LabelValue = cols[c].label;
    }
    f->UpdateMinMax();
    return f;
}

void ExpectSameReadings(const DFileVKT& a, const DFileVKT& b, bool sameNumbers) {
    EXPECT_STREQ(a.WellName, b.WellName);
    EXPECT_STREQ(a.Company, b.Company);
    EXPECT_STREQ(a.Location, b.Location);
    EXPECT_STREQ(a.ExtraText, b.ExtraText);
    EXPECT_STREQ(a.SerialNumber, b.SerialNumber);
    EXPECT_EQ(a.RecordCount, b.RecordCount);
    EXPECT_EQ(a.ColumnCount, b.ColumnCount);
    EXPECT_EQ(a.ChannelCount, b.ChannelCount);
    EXPECT_EQ(a.StartDate, b.StartDate);
    EXPECT_EQ(a.StartTime, b.StartTime);
    EXPECT_EQ(a.EndDate, b.EndDate);
    EXPECT_EQ(a.SampleRate, b.SampleRate);
    EXPECT_EQ(a.SampleWindow, b.SampleWindow);
    EXPECT_EQ(a.Records->Times, b.Records->Times);
    EXPECT_EQ(a.Records->Dates, b.Records->Dates);
    EXPECT_EQ(a.Records->TimesOfDay, b.Records->TimesOfDay);
    if (sameNumbers) {
        EXPECT_EQ(a.Records->RecordNumbers, b.Records->RecordNumbers);
    }
    for (int c = 0; c < a.ColumnCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(ColumnValues(a, c), ColumnValues(b, c));
        EXPECT_STREQ(a.Column(c)->Name, b.Column(c)->Name);
        EXPECT_STREQ(a.Column(c)->Units, b.Column(c)->Units);
    }
}

TEST(Conversions, VN2ToVKTToDATAndBack) {
    TempDir dir;
    CapturePrompts prompts;
    auto src = Source();

    // VN2 holds everything of this document.
    DFileVN2 vn2;
    ASSERT_TRUE(vn2.FromVKT(src.get()));
    ASSERT_TRUE(vn2.WriteFile(dir.File("A.VN2")));
    DFileVN2 vn2In;
    ASSERT_TRUE(vn2In.ReadFile(dir.File("A.VN2")));
    DFileVKT fromVn2;
    ASSERT_TRUE(fromVn2.FromVN2(&vn2In));
    ExpectSameReadings(*src, fromVn2, true);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(fromVn2.Column(c)->Kind, src->Column(c)->Kind);
        EXPECT_DOUBLE_EQ(fromVn2.Column(c)->LabelValue, src->Column(c)->LabelValue);
    }
    EXPECT_FLOAT_EQ(fromVn2.BatteryVoltage, 3.65f);

    // The VKT file holds the readings and the head, not column attributes.
    ASSERT_TRUE(fromVn2.WriteFile(dir.File("A.VKT")));
    DFileVKT vkt;
    ASSERT_TRUE(vkt.ReadFile(dir.File("A.VKT")));
    EXPECT_EQ(vkt.Records->Times, src->Records->Times);
    EXPECT_EQ(vkt.Records->RecordNumbers, src->Records->RecordNumbers);
    EXPECT_EQ(vkt.Records->Dates, src->Records->Dates);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ColumnValues(vkt, c), ColumnValues(*src, c));
    EXPECT_FLOAT_EQ(vkt.BatteryVoltage, 3.65f);

    // DAT from the VN2-converted document: readings, texts and names kept;
    // record numbers become 1..k; of the column attributes only the second
    // column's kind, factor and label value.
    DFileDAT dat;
    ASSERT_TRUE(dat.FromVKT(&fromVn2));
    ASSERT_TRUE(dat.WriteFile(dir.File("A.DAT")));
    DFileDAT datIn;
    ASSERT_TRUE(datIn.ReadFile(dir.File("A.DAT")));
    DFileVKT fromDat;
    ASSERT_TRUE(fromDat.FromDAT(&datIn));
    ExpectSameReadings(*src, fromDat, false);
    EXPECT_EQ(fromDat.Records->RecordNumbers, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(fromDat.Column(1)->Kind, KindTemperature);
    EXPECT_DOUBLE_EQ(fromDat.Column(1)->Factor, 2.5);
    EXPECT_DOUBLE_EQ(fromDat.Column(1)->LabelValue, 777);
    EXPECT_EQ(fromDat.Column(2)->Kind, 0);

    // And back to VN2: the same readings once more.
    DFileVN2 back;
    ASSERT_TRUE(back.FromVKT(&fromDat));
    ASSERT_TRUE(back.WriteFile(dir.File("B.VN2")));
    DFileVN2 backIn;
    ASSERT_TRUE(backIn.ReadFile(dir.File("B.VN2")));
    DFileVKT final;
    ASSERT_TRUE(final.FromVN2(&backIn));
    ExpectSameReadings(fromDat, final, true);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST(Conversions, ExtremesSurviveVN2AndDAT) {
    CapturePrompts prompts;
    auto src = Source();
    DFileVN2 vn2;
    ASSERT_TRUE(vn2.FromVKT(src.get()));
    DFileVKT a;
    ASSERT_TRUE(a.FromVN2(&vn2));
    EXPECT_FLOAT_EQ(a.Column(0)->Min.Value, 1999.5f);
    EXPECT_FLOAT_EQ(a.Column(0)->Max.Value, 2002.0f);
    DFileDAT dat;
    ASSERT_TRUE(dat.FromVKT(src.get()));
    DFileVKT b;
    ASSERT_TRUE(b.FromDAT(&dat));
    EXPECT_FLOAT_EQ(b.Column(1)->Min.Value, 90.0f);
    EXPECT_EQ(b.Column(1)->Min.RecordNumber, 1);
    EXPECT_EQ(b.Column(1)->Max.RecordNumber, 4);
    EXPECT_EQ(b.Column(1)->Max.Date, src->Column(1)->Max.Date);
}

}  // namespace

// Record numbers that run 1, 2, 3... are worked out, not stored, when a
// file is read; any other run of numbers is stored from wherever it stops
// counting (the first record, inside a read piece, at a piece's edge, the
// last record). Either way the document holds the file's numbers, and
// saving it writes the file's bytes again. (A DAT file numbers its records
// 1, 2, 3... whatever the document's numbers are.)
TEST(Conversions, RecordNumbersAreStoredOnlyWhereTheyDoNotCount) {
    // Over many read pieces in each format (VKT record numbers are read
    // 16,384 to a piece, VN2 times 8,192), with odd numbers on either side
    // of piece edges; a DAT file holds at most 32,767 records.
    constexpr int kRecords = 70000;
    constexpr int kDATRecords = 20000;
    TempDir dir;
    CapturePrompts prompts;
    const struct {
        const char* name;
        bool carriesNumbers;
        bool (*write)(DFileVKT&, const std::string&);
        bool (*read)(DFileVKT&, const std::string&);
    } formats[] = {
        {"f.vkt", true, [](DFileVKT& d, const std::string& n) { return d.WriteFile(n); },
         [](DFileVKT& d, const std::string& n) { return d.ReadFile(n); }},
        {"f.vn2", true, [](DFileVKT& d, const std::string& n) { return DFileVN2::WriteFrom(d, n); },
         [](DFileVKT& d, const std::string& n) { return DFileVN2::ReadInto(d, n); }},
        {"f.dat", false, [](DFileVKT& d, const std::string& n) { return DFileDAT::WriteFrom(d, n); },
         [](DFileVKT& d, const std::string& n) { return DFileDAT::ReadInto(d, n); }},
    };
    for (const auto& fmt : formats) {
        const int records = fmt.carriesNumbers ? kRecords : kDATRecords;
        for (int odd : {-1, 0, 5000, 8191, 8192, 16383, 16384, kDATRecords - 1, 32767, 32768, 65535, 65536,
                        kRecords - 1}) {
            if (odd >= records) continue;
            SCOPED_TRACE(std::string(fmt.name) + " odd record " + std::to_string(odd));
            std::unique_ptr<DFileVKT> f(LongDoc(records, 1));
            std::vector<int32_t> numbers(static_cast<size_t>(records));
            for (int r = 0; r < records; ++r) f->Records->RecordNumbers[size_t(r)] = numbers[size_t(r)] = r + 1;
            if (odd >= 0) f->Records->RecordNumbers[size_t(odd)] = 30000 - odd;
            if (odd >= 0 && fmt.carriesNumbers) numbers[size_t(odd)] = 30000 - odd;
            const bool counting = odd < 0 || !fmt.carriesNumbers;
            const std::string file = dir.File(fmt.name), again = dir.File(std::string("again.") + fmt.name);
            ASSERT_TRUE(fmt.write(*f, file));
            DFileVKT doc;
            ASSERT_TRUE(fmt.read(doc, file));
            const DRecordVKT& rec = *doc.Records;
            EXPECT_EQ(rec.RecordNumbers.Derived(), counting);
            EXPECT_EQ(rec.RecordNumbers.StoredArray().size(), counting ? 0u : size_t(records));
            EXPECT_TRUE(rec.RecordNumbers == numbers);
            ASSERT_TRUE(fmt.write(doc, again));
            EXPECT_TRUE(ReadBytes(again) == ReadBytes(file));
        }
    }
    EXPECT_TRUE(prompts.shown.empty());
}
