// The VN2 file and its conversion to and from DFileVKT.
#include "recording/DFileVN2.h"
#include "recording/VKTDate.h"
#include "DataFileSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

using namespace testsupport;

namespace {

// Two channels (pressure, temperature) and a computed flow column.
std::unique_ptr<DFileVKT> Doc() {
    // Record times are in hundredths of a second, so these records lie at 0 s, 5 s and 1000 s. The
    // start is day 131486 + 20000, the day count the file stores as 20000, at 12:00:00.50. The
    // half second shows that the start time keeps a fraction which the record times in the file
    // cannot.
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 500, 100000}, {{1500.25, 1501.5, 1499.75}, {80.5, 81, 82}, {0, 1.5, 3}},
                                        131486 + 20000, 12 * 360000 + 50));
    // Three columns but two channels: the flow column gets a column entry in the file and no
    // channel entry, so its factor, label value and range have no place there.
    f->ChannelCount = 2;
    CopyText(f->WellName, "WELL 7");
    CopyText(f->Company, "ACME");
    CopyText(f->Location, "NORTH");
    CopyText(f->ExtraText, "ext");
    CopyText(f->SerialNumber, "S1234");
    f->SampleRate = 50;
    f->SampleWindow = 1500;
    DColVKT& p = *f->Column(0);
    p.Kind = KindPressure;
    CopyText(p.Name, "PRESSURE");
    CopyText(p.Units, "PSIA");
    p.Factor = 1.25;
    p.LabelValue = 3.6;
    p.RangeMin = 14.5;
    p.RangeSpan = 10000;
    DColVKT& t = *f->Column(1);
    t.Kind = KindTemperature;
    CopyText(t.Name, "TEMP");
    CopyText(t.Units, "DEGF");
    t.LabelValue = 500;
    DColVKT& q = *f->Column(2);
    q.Kind = KindFlow;
    CopyText(q.Name, "FLOW");
    CopyText(q.Units, "Mcf/d");
    // Has to follow the filling of the columns, because the minimum and maximum are taken from the
    // values. The layout test expects 1499.75 and 1501.5 for pressure.
    f->UpdateMinMax();
    return f;
}

// Pins the file byte by byte at fixed offsets instead of reading it back, so an error made alike
// in the writer and the reader still shows. Any change of field width or order has to fail here,
// since existing files depend on both.
TEST(VN2File, WritesTheDocumentedLayout) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = Doc();
    DFileVN2 v;
    ASSERT_TRUE(v.FromVKT(f.get()));
    ASSERT_TRUE(v.WriteFile(dir.File("W.VN2")));
    const std::string b = ReadBytes(dir.File("W.VN2"));
    // The 30-byte header and 195 bytes of info put the first channel entry at 225. Two channel
    // entries of 46 bytes lead to 317, three column entries of 52 to 473, and three time entries
    // of 8 to 497. Nine 4-byte values then end the file at 533.
    const size_t chan = 225, col = chan + 2 * 46, times = col + 3 * 52, vals = times + 3 * 8;
    ASSERT_EQ(b.size(), vals + 3 * 3 * 4);
    EXPECT_EQ(b.substr(0, 30), std::string("QUELD VORN II Ver 3 DATA FILE\x1a"));
    // The expected text includes its terminating zero, so the length is passed explicitly; built
    // from the literal alone, the string would stop before the zero and leave the terminator
    // unchecked.
    EXPECT_EQ(b.substr(30, 7), std::string("WELL 7\0", 7));
    EXPECT_EQ(b.substr(30 + 25, 5), std::string("ACME\0", 5));
    EXPECT_EQ(b.substr(30 + 65, 6), std::string("NORTH\0", 6));
    EXPECT_EQ(b.substr(30 + 105, 4), std::string("ext\0", 4));
    EXPECT_EQ(b.substr(30 + 145, 6), std::string("S1234\0", 6));
    // Offsets, expected numbers and widths of the integer fields. Times of day go from hundredths
    // to thousandths (4320050 becomes 43200500) and the sample rate likewise from 50 to 500, while
    // the sample window stays 1500. Dates are stored as days from 131486 in 16 bits. A channel
    // holds its kind as it is, a column entry holds kind + 1.
    struct { size_t off; int64_t value; int width; } fields[] = {
        {30 + 151, 2, 1}, {30 + 152, 3, 1},
        {30 + 153, (12 * 360000 + 50) * 10, 4}, {30 + 157, 20000, 2},
        {30 + 159, f->EndTime * 10, 4}, {30 + 163, f->EndDate - 131486, 2},
        {30 + 165, 3, 4}, {30 + 169, 1500, 4}, {30 + 173, 500, 4}, {30 + 177, 29, 2},
        {chan + 13, 0, 1}, {chan + 46 + 13, 1, 1},          // channel kinds
        {col + 22, 1, 2}, {col + 52 + 22, 2, 2}, {col + 104 + 22, 6, 2},  // kind + 1
        {times, 0, 4}, {times + 4, 1, 4}, {times + 8, 5, 4}, {times + 12, 2, 4},
        {times + 16, 1000, 4}, {times + 20, 3, 4},
    };
    for (const auto& c : fields) {
        // Single bytes are compared unsigned, since char may be signed and a count or kind above
        // 127 would turn negative. The wider fields are signed, which dates before day 131486
        // need.
        const int64_t got = c.width == 1 ? uint8_t(b[c.off]) : c.width == 2 ? I16At(b, c.off) : I32At(b, c.off);
        EXPECT_EQ(got, c.value) << "offset " << c.off;
    }
    EXPECT_EQ(b.substr(chan, 9), std::string("PRESSURE\0", 9));
    EXPECT_FLOAT_EQ(F32At(b, chan + 14), 1499.75f);   // minimum
    EXPECT_FLOAT_EQ(F32At(b, chan + 18), 1501.5f);    // maximum
    EXPECT_DOUBLE_EQ(F64At(b, chan + 22), 1.25);      // factor
    EXPECT_DOUBLE_EQ(F64At(b, chan + 30), 3.6);       // label value
    EXPECT_FLOAT_EQ(F32At(b, chan + 38), 14.5f);
    EXPECT_FLOAT_EQ(F32At(b, chan + 42), 10000.0f);
    EXPECT_EQ(b.substr(col + 104, 5), std::string("FLOW\0", 5));
    EXPECT_EQ(b.substr(col + 104 + 13, 6), std::string("Mcf/d\0", 6));
    // Name, units and kind fill the first 24 bytes of a column entry (13 + 9 + 2); the other 28
    // must be written as zeros, not as leftover memory.
    EXPECT_EQ(b.substr(col + 24, 28), std::string(28, '\0'));
    // Values are stored column after column, not record by record: with three records of 4 bytes,
    // the second column starts at 12, and the last value of the third lies at 32.
    EXPECT_FLOAT_EQ(F32At(b, vals), 1500.25f);
    EXPECT_FLOAT_EQ(F32At(b, vals + 12), 80.5f);
    EXPECT_FLOAT_EQ(F32At(b, vals + 32), 3.0f);
    EXPECT_EQ(v.Saved, 1);
}

// Goes the whole way from document to DFileVN2, file, second DFileVN2 and new document. Separate
// objects at each stage make sure that what arrives has really passed through the file.
TEST(VN2File, RoundTripThroughFileAndConversion) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = Doc();
    DFileVN2 out;
    ASSERT_TRUE(out.FromVKT(f.get()));
    ASSERT_TRUE(out.WriteFile(dir.File("W.VN2")));
    DFileVN2 in;
    ASSERT_TRUE(in.ReadFile(dir.File("W.VN2")));
    DFileVKT g;
    ASSERT_TRUE(g.FromVN2(&in));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_STREQ(g.WellName, "WELL 7");
    EXPECT_STREQ(g.Company, "ACME");
    EXPECT_STREQ(g.Location, "NORTH");
    EXPECT_STREQ(g.ExtraText, "ext");
    EXPECT_STREQ(g.SerialNumber, "S1234");
    EXPECT_EQ(g.ChannelCount, 2);
    EXPECT_EQ(g.ColumnCount, 3);
    EXPECT_EQ(g.StartDate, f->StartDate);
    // The start time of 12:00:00.50 returns complete because the info stores thousandths; the loss
    // of fractions concerns the record times.
    EXPECT_EQ(g.StartTime, f->StartTime);
    EXPECT_EQ(g.EndDate, f->EndDate);
    EXPECT_EQ(g.EndTime, f->EndTime);
    EXPECT_EQ(g.SampleRate, 50);
    EXPECT_EQ(g.SampleWindow, 1500);
    EXPECT_EQ(g.RecordCount, 3);
    // Times hold whole seconds.
    EXPECT_EQ(g.Records->Times, (std::vector<uint32_t>{0, 500, 100000}));
    EXPECT_EQ(g.Records->RecordNumbers, (std::vector<int32_t>{1, 2, 3}));
    // The file has no date or time of day per record, just seconds and a record number. Both are
    // worked out again from the start date, the start time and the record's seconds, and have to
    // match the original document.
    EXPECT_EQ(g.Records->Dates, f->Records->Dates);
    EXPECT_EQ(g.Records->TimesOfDay, f->Records->TimesOfDay);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // Exact comparison is possible because the values are stored as 32-bit floats without
        // scaling; the factor of 1.25 is carried along and not applied to them.
        EXPECT_EQ(ColumnValues(g, c), ColumnValues(*f, c));
        EXPECT_EQ(g.Column(c)->Kind, f->Column(c)->Kind);
        EXPECT_STREQ(g.Column(c)->Name, f->Column(c)->Name);
        EXPECT_STREQ(g.Column(c)->Units, f->Column(c)->Units);
    }
    // These four come from the channel entry. A column without a channel, such as FLOW, could not
    // bring them back, so they are checked on column 0.
    EXPECT_DOUBLE_EQ(g.Column(0)->Factor, 1.25);
    EXPECT_DOUBLE_EQ(g.Column(0)->LabelValue, 3.6);
    EXPECT_DOUBLE_EQ(g.Column(0)->RangeMin, 14.5);
    EXPECT_DOUBLE_EQ(g.Column(0)->RangeSpan, 10000);
    EXPECT_FLOAT_EQ(g.Column(0)->Min.Value, 1499.75f);
    EXPECT_FLOAT_EQ(g.Column(1)->Max.Value, 82.0f);
    // The battery voltage is the first channel's label value.
    EXPECT_FLOAT_EQ(g.BatteryVoltage, 3.6f);
}

TEST(VN2File, ExperimentalHeaderReadsAndIsWrittenBackNormal) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = Doc();
    DFileVN2 out;
    ASSERT_TRUE(out.FromVKT(f.get()));
    ASSERT_TRUE(out.WriteFile(dir.File("a.vn2")));
    std::string b = ReadBytes(dir.File("a.vn2"));
    // Both headers are 30 bytes long including the closing 0x1A, so exchanging them leaves every
    // later offset in place.
    b.replace(0, 30, std::string("VORN II EXPERIMENTAL DAT FILE\x1a"));
    WriteBytes(dir.File("b.dld"), b);
    DFileVN2 in;
    ASSERT_TRUE(in.ReadFile(dir.File("b.dld")));
    ASSERT_TRUE(in.WriteFile(dir.File("c.vn2")));
    // Equality with the first file shows two things at once: the header was replaced by the normal
    // one, and everything after it survived reading and writing unchanged.
    EXPECT_EQ(ReadBytes(dir.File("c.vn2")), ReadBytes(dir.File("a.vn2")));
}

// Feeds hand-made info to FromVN2 so that the conversion can be tested with numbers that FromVKT
// would not produce, such as a rate of 1009 thousandths.
TEST(VN2File, StoredDatesTimesAndRatesConvert) {
    struct Case {
        int16_t storedDate;
        int32_t storedStart;  // thousandths
        int32_t storedRate;   // thousandths
        int32_t seconds;      // of the only record
        int32_t date, startTime, rate, recordDate, recordTod;
    } cases[] = {
        {0, 0, 500, 0, 131486, 0, 50, 131486, 0},
        {-1, 0, 500, 0, 131485, 0, 50, 131485, 0},
        // 23:00 plus 25 hours: two midnights later, at 00:00.
        {100, 23 * 3600 * 1000, 30000, 25 * 3600, 131586, 23 * 360000, 3000, 131588, 0},
        // Thousandths below a hundredth are dropped.
        {5, 1234567, 1009, 10, 131491, 123456, 100, 131491, 1244},
    };
    // In the last case 1234567 thousandths become 123456 hundredths and the rate of 1009 becomes
    // 100. The record, 10 s later, lies at 124456 hundredths, and its time of day is kept in whole
    // seconds: 1244.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedDate);
        DFileVN2 v;
        v.Info.ChannelCount = 1;
        v.Info.ColumnCount = 1;
        v.Info.RecordCount = 1;
        v.Info.StartDate = c.storedDate;
        v.Info.StartTime = c.storedStart;
        v.Info.SampleRate = c.storedRate;
        // No reader has checked this object, so the test itself has to keep the tables in step
        // with the counts: one channel, one column, one time entry and one value in the first
        // column.
        v.Channels.assign(1, DChannelVN2{});
        v.ColumnTable.assign(1, DColumnVN2{});
        v.TimeTable.assign(1, DTimeVN2{c.seconds, 1});
        v.Values[0].assign(1, 5.0f);
        DFileVKT g;
        ASSERT_TRUE(g.FromVN2(&v));
        EXPECT_EQ(g.StartDate, c.date);
        EXPECT_EQ(g.StartTime, c.startTime);
        EXPECT_EQ(g.SampleRate, c.rate);
        EXPECT_EQ(g.Records->Dates[0], c.recordDate);
        EXPECT_EQ(g.Records->TimesOfDay[0], c.recordTod);
    }
    // And back: SampleRate 50 is written as 500.
    std::unique_ptr<DFileVKT> f(MakeDoc({0}, {{1}}, 131486, 0));
    f->SampleRate = 50;
    DFileVN2 v;
    ASSERT_TRUE(v.FromVKT(f.get()));
    EXPECT_EQ(v.Info.SampleRate, 500);
    EXPECT_EQ(v.Info.StartDate, 0);
    EXPECT_EQ(v.Info.IntervalWord, 29);
    // A head without an end date (0) is still saved, its date wrapped as ever.
    f->EndDate = 0;
    DFileVN2 w;
    ASSERT_TRUE(w.FromVKT(f.get()));
    // 0 - 131486 is -131486, and its low 16 bits read as a signed number are -131486 + 2 * 65536 =
    // -414. An end date of 0 is let through, whereas one that is set but too late, such as 164254,
    // is refused.
    EXPECT_EQ(w.Info.EndDate, -414);
}

TEST(VN2File, LongUnitsAreCutToEightCharacters) {
    std::unique_ptr<DFileVKT> f(MakeDoc({0}, {{1}}));
    CopyText(f->Column(0)->Units, "ABCDEFGHIJ");
    DFileVN2 v;
    ASSERT_TRUE(v.FromVKT(f.get()));
    // The units field has 9 bytes (offsets 13 to 21 of the column entry), one of them for the
    // terminating zero, so the ninth and tenth letters are dropped without refusing the document.
    EXPECT_STREQ(v.ColumnTable[0].Units, "ABCDEFGH");
}

// The reader refuses a file with more channels than columns, so the writer has to lower the count:
// 4 channels with one column are saved as 1, and the channel table is sized to match.
TEST(VN2File, MoreChannelsThanColumnsDescribeOnlyTheColumns) {
    std::unique_ptr<DFileVKT> f(MakeDoc({0}, {{1}}));
    f->ChannelCount = 4;
    DFileVN2 v;
    ASSERT_TRUE(v.FromVKT(f.get()));
    EXPECT_EQ(v.Info.ChannelCount, 1);
    EXPECT_EQ(v.Channels.size(), 1u);
}

TEST(VN2File, DocumentsTheFormatCannotHoldAreRefused) {
    struct Case {
        const char* what;
        // Changes one property of an otherwise plain document. The lambdas capture nothing, so
        // they convert to this plain function pointer.
        void (*spoil)(DFileVKT&);
    } cases[] = {
        {"start after 16 Sep 2049", [](DFileVKT& f) { f.StartDate = 164254; }},
        {"end after 16 Sep 2049", [](DFileVKT& f) { f.EndDate = 164254; }},
        {"start before 13 Apr 1870", [](DFileVKT& f) { f.StartDate = 98717; }},
        {"more readings claimed than held", [](DFileVKT& f) { f.RecordCount = 9; }},
        {"more columns claimed than held", [](DFileVKT& f) { f.ColumnCount = 3; }},
        {"sample rate beyond 32 bits", [](DFileVKT& f) { f.SampleRate = 300000000; }},
    };
    // The date limits come from the signed 16-bit field: 131486 + 32767 = 164253 is the last day
    // that fits and 131486 - 32768 = 98718 the first. A sample rate of 300000000 becomes
    // 3000000000 thousandths, above the 2147483647 a signed 32-bit field holds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturePrompts prompts;
        std::unique_ptr<DFileVKT> f(MakeDoc({0, 100}, {{1, 2}}, 164253));
        c.spoil(*f);
        DFileVN2 v;
        EXPECT_FALSE(v.FromVKT(f.get()));
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].caption, "Error");
        // rfind with position 0 returning 0 means that the message starts with this text; what
        // follows it depends on the reason for the refusal.
        EXPECT_EQ(prompts.Last().rfind("Error - the data cannot be saved as a VN2 file", 0), 0u);
        // A refused conversion leaves the target as it was, here newly made with no records,
        // instead of half filled.
        EXPECT_EQ(v.Info.RecordCount, 0);
    }
    DFileVN2 v;
    EXPECT_FALSE(v.FromVKT(nullptr));
    DFileVKT g;
    EXPECT_FALSE(g.FromVN2(nullptr));
}

// The document as a VN2 file, as the program writes it.
void WriteAsVN2(DFileVKT* doc, const std::string& path) {
    CapturePrompts quiet;
    DFileVN2 v;
    ASSERT_TRUE(v.FromVKT(doc));
    ASSERT_TRUE(v.WriteFile(path));
}

TEST(VN2File, RefusedFilesLeaveTheObjectUntouched) {
    TempDir dir;
    auto f = Doc();
    WriteAsVN2(f.get(), dir.File("good.vn2"));
    // An ASSERT inside WriteAsVN2 leaves just that function, so the caller has to ask for a fatal
    // failure itself; otherwise it would go on to edit a file that was not written.
    if (testing::Test::HasFatalFailure())
        return;
    const std::string good = ReadBytes(dir.File("good.vn2"));
    const size_t chan = 225, col = chan + 2 * 46, times = col + 3 * 52;
    struct Case {
        const char* what;
        std::string bytes;
        const char* start;
    };
    // Edits a copy, so each case differs from the good file in the one place it names and the
    // refusal can be put down to that.
    auto with = [&](auto edit) { std::string b = good; edit(b); return b; };
    const Case cases[] = {
        {"other header", with([](std::string& b) { b[5] = 'X'; }), "Error - not an VN2 file.  Please retry."},
        {"too short for a header", good.substr(0, 10), "Error - not an VN2 file.  Please retry."},
        {"cut in the info", good.substr(0, 100), "Error - the VN2 file"},
        {"cut in the values", good.substr(0, good.size() - 2), "Error - the VN2 file"},
        {"sixteen columns", with([](std::string& b) { b[30 + 152] = 16; }), "Error - the VN2 file"},
        {"more channels than columns", with([](std::string& b) { b[30 + 151] = 4; }), "Error - the VN2 file"},
        {"negative record count", with([](std::string& b) { PutU32(b, 30 + 165, uint32_t(-1)); }), "Error - the VN2 file"},
        {"huge record count", with([](std::string& b) { PutU32(b, 30 + 165, 0x10000000); }), "Error - the VN2 file"},
        {"negative record time", with([](std::string& b) { PutU32(b, times + 8, uint32_t(-5)); }), "Error - the VN2 file"},
    };
    // The record count 0x10000000 would need 268435456 * (8 + 3 * 4) bytes, over 5 GB, while 60
    // bytes follow the column table. The count therefore has to be held against the file's size
    // before memory is reserved for it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturePrompts prompts;
        WriteBytes(dir.File("bad.vn2"), c.bytes);
        DFileVN2 v;
        // A marker value that no case would load. If it is still 5 after the refusal, the reader
        // checked the file before changing its own info.
        v.Info.RecordCount = 5;
        EXPECT_FALSE(v.ReadFile(dir.File("bad.vn2")));
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].caption, "Error");
        EXPECT_EQ(prompts.Last().rfind(c.start, 0), 0u) << prompts.Last();
        EXPECT_EQ(v.Info.RecordCount, 5);
        EXPECT_TRUE(v.TimeTable.empty());
        // From memory, and straight into a document: the same refusal.
        EXPECT_FALSE(v.ReadFromBytes(c.bytes.data(), c.bytes.size(), dir.File("bad.vn2")));
        // The document gets a marker too, its well name, because ReadInto could otherwise spoil a
        // document that is open when a bad file is chosen.
        DFileVKT doc;
        CopyText(doc.WellName, "OPEN DOC");
        EXPECT_FALSE(DFileVN2::ReadInto(doc, dir.File("bad.vn2")));
        EXPECT_FALSE(DFileVN2::ReadInto(doc, c.bytes.data(), c.bytes.size(), dir.File("bad.vn2")));
        // Each of the four ways to read shows exactly one prompt. The texts can be compared as a
        // whole because the reads from memory are given the same file name to report.
        ASSERT_EQ(prompts.shown.size(), 4u);
        for (size_t i = 1; i < 4; ++i) EXPECT_EQ(prompts.shown[i].text, prompts.shown[0].text) << i;
        EXPECT_EQ(v.Info.RecordCount, 5);
        EXPECT_STREQ(doc.WellName, "OPEN DOC");
        EXPECT_EQ(doc.Records->Capacity, 0);
    }
}

// A kind the program has no name for (a gauge reports 255 for some
// columns; a column entry may hold 0 for kind + 1) is no damage: the file
// opens with the kinds as stored, and saving it again writes them back.
TEST(VN2File, KindsWithoutANameReadAsStoredAndAreWrittenBack) {
    TempDir dir;
    auto f = Doc();
    WriteAsVN2(f.get(), dir.File("good.vn2"));
    if (testing::Test::HasFatalFailure())
        return;
    const size_t chan = 225, col = chan + 2 * 46;
    struct Case {
        const char* what;
        size_t at;       // offset of the kind in the file
        int width;       // 1: channel kind byte, 2: column kind + 1
        int stored;      // what the file holds there
        int column;      // the column it describes
        int32_t kind;    // the kind the column gets
    } cases[] = {
        {"channel kind 255", chan + 46 + 13, 1, 255, 1, 255},
        {"channel kind 18", chan + 13, 1, 18, 0, 18},
        {"column kind + 1 of 0", col + 104 + 22, 2, 0, 2, -1},
        {"column kind + 1 of 300", col + 104 + 22, 2, 300, 2, 299},
    };
    // Where a column has a channel, the channel's kind decides: with channel kind 255 the column
    // entry still says temperature, yet the column gets 255. The third column has no channel, so
    // there the column entry counts, less one: 0 gives -1 and 300 gives 299.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = ReadBytes(dir.File("good.vn2"));
        if (c.width == 1)
            b[c.at] = char(c.stored);
        else
            PutI16(b, c.at, int16_t(c.stored));
        WriteBytes(dir.File("odd.vn2"), b);
        CapturePrompts prompts;
        DFileVN2 v;
        ASSERT_TRUE(v.ReadFile(dir.File("odd.vn2"))) << prompts.Last();
        DFileVKT g;
        ASSERT_TRUE(g.FromVN2(&v));
        EXPECT_EQ(g.Column(c.column)->Kind, c.kind);
        // A kind without a name yields an empty string and not a null pointer; EXPECT_STREQ tells
        // the two apart.
        EXPECT_STREQ(ColumnKindName(g.Column(c.column)->Kind), "");
        DFileVKT straight;
        ASSERT_TRUE(DFileVN2::ReadInto(straight, dir.File("odd.vn2"))) << prompts.Last();
        EXPECT_EQ(straight.Column(c.column)->Kind, c.kind);
        EXPECT_TRUE(prompts.shown.empty()) << prompts.Last();
        // Saved again, the file holds the same kind.
        DFileVN2 back;
        ASSERT_TRUE(back.FromVKT(&g));
        ASSERT_TRUE(back.WriteFile(dir.File("back.vn2")));
        const std::string again = ReadBytes(dir.File("back.vn2"));
        // The rest of the file is not compared with the edited one. The document keeps one kind
        // per column, so a channel entry and a column entry that disagreed before the read need
        // not do so after saving.
        ASSERT_EQ(again.size(), b.size());
        if (c.width == 1)
            EXPECT_EQ(uint8_t(again[c.at]), uint8_t(c.stored));
        else
            EXPECT_EQ(I16At(again, c.at), int16_t(c.stored));
        ASSERT_TRUE(DFileVN2::WriteFrom(straight, dir.File("from.vn2")));
        EXPECT_EQ(ReadBytes(dir.File("from.vn2")), again);
    }
}

// Every record time is checked, wherever it lies in the read pieces and
// whether the record numbers before it count 1, 2, 3... or not: one the
// document cannot hold (negative, or more hundredths than 32 bits hold) is
// refused with its record named; the largest that fits is read as it is.
TEST(VN2File, EveryRecordTimeIsCheckedInEveryPiece) {
    constexpr int kRecords = 70000;  // times are read 8,192 to a piece
    TempDir dir;
    std::unique_ptr<DFileVKT> f(LongDoc(kRecords, 1));
    // Numbers counting up from 1 are the case the reader can derive instead of storing, which the
    // check of Derived() below relies on.
    for (int r = 0; r < kRecords; ++r) f->Records->RecordNumbers[size_t(r)] = r + 1;
    std::string good;
    {
        CapturePrompts quiet;
        ASSERT_TRUE(DFileVN2::WriteFrom(*f, dir.File("good.vn2")));
        good = ReadBytes(dir.File("good.vn2"));
    }
    // Counted back from the end, so the test needs no knowledge of the tables in front: each
    // record takes 8 bytes in the time table and 4 in the single column, 840000 bytes together.
    const size_t times = good.size() - size_t(kRecords) * (8 + 4);  // one column
    // 42949672 * 100 = 4294967200 is within the 4294967295 an unsigned 32-bit number holds; one
    // second more gives 4294967300 and would wrap to 4.
    constexpr uint32_t kLargest = 42949672;  // x 100 still fits in 32 bits
    // The positions are the first record, one inside the first piece, both sides of the boundary
    // at 4 * 8192 = 32768, the start of the ninth piece at 65536, and the last record in the
    // final, partly filled piece.
    for (int at : {0, 5000, 32767, 32768, 65536, kRecords - 1}) {
        for (bool counting : {true, false}) {
            std::string base = good;
            // An odd record number just before (or at) the time, so that the
            // numbers are stored from there.
            if (!counting) PutU32(base, times + 8 * size_t(std::max(0, at - 1)) + 4, 900000);
            // A time of -5 reaches the file as its 32-bit pattern and has to be reported as -5
            // again, not as a number above four thousand million.
            for (uint32_t seconds : {uint32_t(-5), kLargest + 1, kLargest}) {
                SCOPED_TRACE("record " + std::to_string(at + 1) + (counting ? " counting" : " odd number") +
                             ", time " + std::to_string(int32_t(seconds)));
                std::string bytes = base;
                PutU32(bytes, times + 8 * size_t(at), seconds);
                const std::string name = dir.File("t.vn2");
                WriteBytes(name, bytes);
                CapturePrompts prompts;
                DFileVKT doc;
                const bool read = DFileVN2::ReadInto(doc, name);
                if (seconds != kLargest) {
                    EXPECT_FALSE(read);
                    ASSERT_EQ(prompts.shown.size(), 1u);
                    // The message counts records from 1, while the index counts from 0: index
                    // 32768 is reported as record 32769.
                    EXPECT_NE(prompts.Last().find("is damaged: record " + std::to_string(at + 1) + " has the time " +
                                                  std::to_string(int32_t(seconds)) + " s."),
                              std::string::npos)
                        << prompts.Last();
                    EXPECT_EQ(doc.Records->Capacity, 0);
                    continue;
                }
                ASSERT_TRUE(read);
                EXPECT_TRUE(prompts.shown.empty());
                EXPECT_EQ(doc.Records->Times[size_t(at)], kLargest * 100u);
                // A second record far from the edited one, the last or, when that is the edited
                // one, the first, shows that the rest of the table was read normally.
                const size_t other = at == kRecords - 1 ? 0 : size_t(kRecords - 1);
                EXPECT_EQ(doc.Records->Times[other], f->Records->Times[other] / 100 * 100);  // whole seconds
                EXPECT_EQ(doc.Records->RecordNumbers.Derived(), counting);
                ASSERT_TRUE(DFileVN2::WriteFrom(doc, dir.File("again.vn2")));
                // Writing back has to restore the odd record number 900000 and the largest time as
                // well. EXPECT_TRUE keeps two contents of more than 840000 bytes out of a failure
                // message.
                EXPECT_TRUE(ReadBytes(dir.File("again.vn2")) == bytes);
            }
        }
    }
}

TEST(VN2File, StraightIntoAndOutOfTheDocumentAsThroughADFileVN2) {
    // ReadInto and WriteFrom skip the DFileVN2 in between: the documents
    // and the files must be the same as the two steps give.
    struct Case {
        const char* what;
        std::unique_ptr<DFileVKT> doc;
    };
    // The empty document has two columns and no records, so its tables of times and values have
    // length zero; the long one makes both directions cross piece boundaries.
    Case cases[] = {
        {"three records, a computed column", Doc()},
        {"no records", std::unique_ptr<DFileVKT>(MakeDoc({}, {{}, {}}))},
        {"70,000 records over many pieces", std::unique_ptr<DFileVKT>(LongDoc(70000, 3))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CapturePrompts prompts;
        DFileVN2 two;
        ASSERT_TRUE(two.FromVKT(c.doc.get()));
        ASSERT_TRUE(two.WriteFile(dir.File("two.vn2")));
        ASSERT_TRUE(DFileVN2::WriteFrom(*c.doc, dir.File("one.vn2")));
        const std::string bytes = ReadBytes(dir.File("two.vn2"));
        EXPECT_TRUE(ReadBytes(dir.File("one.vn2")) == bytes);

        DFileVN2 in;
        ASSERT_TRUE(in.ReadFile(dir.File("two.vn2")));
        DFileVKT stepwise;
        ASSERT_TRUE(stepwise.FromVN2(&in));
        DFileVKT straight;
        ASSERT_TRUE(DFileVN2::ReadInto(straight, dir.File("two.vn2")));
        ExpectSameDocument(stepwise, straight);
        DFileVKT fromBytes;
        ASSERT_TRUE(DFileVN2::ReadInto(fromBytes, bytes.data(), bytes.size()));
        ExpectSameDocument(stepwise, fromBytes);
        DFileVN2 inBytes;
        ASSERT_TRUE(inBytes.ReadFromBytes(bytes.data(), bytes.size()));
        // Has to stop the test on a mismatch: std::equal below is given no end for the second
        // table and would read past it if that one were shorter.
        ASSERT_EQ(inBytes.TimeTable.size(), in.TimeTable.size());
        EXPECT_TRUE(std::equal(in.TimeTable.begin(), in.TimeTable.end(), inBytes.TimeTable.begin(),
                               [](const DTimeVN2& x, const DTimeVN2& y) {
                                   return x.Seconds == y.Seconds && x.RecordNumber == y.RecordNumber;
                               }));
        EXPECT_TRUE(prompts.shown.empty());
    }
    // A document the format cannot hold is refused before anything is written.
    TempDir dir;
    CapturePrompts prompts;
    auto f = Doc();
    f->StartDate = 164254;
    EXPECT_FALSE(DFileVN2::WriteFrom(*f, dir.File("no.vn2")));
    // The check comes before the file is opened, so a refusal leaves no empty or partial file
    // behind.
    EXPECT_FALSE(FileExists(dir.File("no.vn2")));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.Last().rfind("Error - the data cannot be saved as a VN2 file", 0), 0u);
}

}  // namespace
