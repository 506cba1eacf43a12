// The DAT file and its conversion to and from DFileVKT.
#include "recording/DFileDAT.h"
#include "recording/VKTDate.h"
#include "DataFileSupport.h"

#include <gtest/gtest.h>
#include <memory>

using namespace testsupport;

namespace {

// Byte offset of the tables: a 25-byte file header and a 202-byte header record come before them.
// The channel entries (29 bytes each) start here, then the column entries (56 bytes each), then
// the record stream.
constexpr size_t kTables = 227;

// Builds a document with rows 30 s apart (3000 hundredths), starting at 10:00:00. Column c of row
// r holds 1000 * (c + 1) + r * 0.25, so column 2 of row 56 is 3014.0 and a mixed-up row or column
// shows in the value. Steps of 0.25 are exact in the file's 4-byte floats at this size, so values
// read back can be compared with plain equality.
std::unique_ptr<DFileVKT> Doc(int records, int columns) {
    std::vector<uint32_t> times;
    std::vector<std::vector<double>> cols(static_cast<size_t>(columns));
    for (int r = 0; r < records; ++r) {
        times.push_back(uint32_t(r) * 3000);
        for (int c = 0; c < columns; ++c) cols[c].push_back(1000.0 * (c + 1) + r * 0.25);
    }
    std::unique_ptr<DFileVKT> f(MakeDoc(times, cols, 131486 + 24000, 10 * 360000));
    CopyText(f->WellName, "WELL 9");
    CopyText(f->Company, "ACME");
    CopyText(f->Location, "SOUTH");
    CopyText(f->ExtraText, "x");
    CopyText(f->SerialNumber, "S77");
    f->SampleRate = 3000;
    f->SampleWindow = 1230;
    for (int c = 0; c < columns; ++c) {
        CopyText(f->Column(c)->Name, "COL" + std::to_string(c));
        CopyText(f->Column(c)->Units, "U" + std::to_string(c));
    }
    if (columns > 1) {
        f->Column(1)->Kind = KindTemperature;
        f->Column(1)->Factor = 0.5;
        f->Column(1)->LabelValue = 250.0;
    }
    f->UpdateMinMax();
    return f;
}

// Goes the long way: the document is converted to the object, the object written, and the raw
// bytes read back from disk. The checks are EXPECT because ASSERT needs a function that returns
// void, so after a failed step the caller still gets whatever the file holds.
std::string WriteDat(const DFileVKT& f, const TempDir& dir, const std::string& name) {
    DFileDAT d;
    EXPECT_TRUE(d.FromVKT(&f));
    EXPECT_TRUE(d.WriteFile(dir.File(name)));
    return ReadBytes(dir.File(name));
}

TEST(DATFile, WritesTheDocumentedLayoutWithARecordAcrossTwoBlocks) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = Doc(60, 3);
    f->ChannelCount = 2;
    const std::string b = WriteDat(*f, dir, "W.DAT");
    // 227 + 58 + 168 = 453 is where the records begin, after two channel entries and three column
    // entries. The channel count was set to 2 so that it differs from the column count and a swap
    // of the two shows.
    const size_t stream = kTables + 2 * 29 + 3 * 56;
    ASSERT_EQ(b.size(), stream + 2 * 1020);  // 60 x 18 bytes fill two blocks
    EXPECT_EQ(b.substr(0, 25), std::string("KOVR v2.0 DATA FILE     \x1a"));
    EXPECT_EQ(b.substr(25, 7), std::string("WELL 9\0", 7));
    EXPECT_EQ(b.substr(25 + 145, 4), std::string("S77\0", 4));
    // Offsets written as 25 + n lie in the header record. Times kept in hundredths are stored as
    // whole seconds (3600000 becomes 36000, the rate 3000 becomes 30), dates as days since 131486,
    // and the sample window divided by 10 (1230 becomes 123). The byte at 181 is the second
    // column's kind plus one.
    struct { size_t off; int64_t value; int width; } fields[] = {
        {25 + 151, 2, 1}, {25 + 152, 3, 1}, {25 + 153, 36000, 4}, {25 + 157, 24000, 2},
        {25 + 159, f->EndTime / 100, 4}, {25 + 163, f->EndDate - 131486, 2},
        {25 + 165, 60, 2}, {25 + 167, 123, 2}, {25 + 169, 30, 4},
        {25 + 181, 2, 1}, {25 + 198, 1, 2}, {25 + 200, 60, 2},
        // column 0's entry: record numbers of its extremes
        {kTables + 58 + 38, 1, 2}, {kTables + 58 + 54, 60, 2},
        // first record: number 1, interval 0
        {stream, 1, 2}, {stream + 2, 0, 4},
        // second record
        {stream + 18, 2, 2}, {stream + 20, 30, 4},
        // the 57th record starts at byte 1008 of the first block
        {stream + 1008, 57, 2}, {stream + 1010, 30, 4},
    };
    for (const auto& c : fields) {
        const int64_t got = c.width == 1 ? uint8_t(b[c.off]) : c.width == 2 ? I16At(b, c.off) : I32At(b, c.off);
        EXPECT_EQ(got, c.value) << "offset " << c.off;
    }
    EXPECT_DOUBLE_EQ(F64At(b, 25 + 182), 0.5);
    EXPECT_DOUBLE_EQ(F64At(b, 25 + 190), 250.0);
    EXPECT_EQ(b.substr(kTables, 5), std::string("COL0\0", 5));         // channel entry
    EXPECT_DOUBLE_EQ(F64At(b, kTables + 13), 1000.0);                 // its minimum
    EXPECT_DOUBLE_EQ(F64At(b, kTables + 21), 1000.0 + 59 * 0.25);     // its maximum
    EXPECT_EQ(b.substr(kTables + 58 + 13, 3), std::string("U0\0", 3)); // column entry units
    EXPECT_FLOAT_EQ(F32At(b, stream + 6), 1000.0f);
    EXPECT_FLOAT_EQ(F32At(b, stream + 14), 3000.0f);
    // 57th record's third value sits in the second block: bytes 1022..1025.
    EXPECT_FLOAT_EQ(F32At(b, stream + 1008 + 14), float(3000.0 + 56 * 0.25));
    // The rest of the last block is zero.
    EXPECT_EQ(b.substr(stream + 60 * 18), std::string(2 * 1020 - 60 * 18, '\0'));

    // Reading has to undo the split: the 57th record's second value takes bytes 1018 to 1021 of
    // the stream and crosses the block end at 1020, so its bytes are joined from two blocks before
    // the third value is reached.
    DFileDAT d;
    ASSERT_TRUE(d.ReadFile(dir.File("W.DAT")));
    DFileVKT g;
    ASSERT_TRUE(g.FromDAT(&d));
    EXPECT_EQ(g.Records->RecordNumbers[56], 57);
    EXPECT_EQ(g.Column(2)->Values[56], 3000.0 + 56 * 0.25);
}

TEST(DATFile, RoundTripKeepsWhatTheFormatHolds) {
    TempDir dir;
    CapturePrompts prompts;
    auto f = Doc(5, 2);
    f->Records->Times = {0, 3050, 6099, 9100, 12000};  // hundredths are dropped
    WriteDat(*f, dir, "R.DAT");
    DFileDAT d;
    ASSERT_TRUE(d.ReadFile(dir.File("R.DAT")));
    DFileVKT g;
    ASSERT_TRUE(g.FromDAT(&d));
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_STREQ(g.WellName, "WELL 9");
    EXPECT_STREQ(g.Company, "ACME");
    EXPECT_STREQ(g.Location, "SOUTH");
    EXPECT_STREQ(g.ExtraText, "x");
    EXPECT_STREQ(g.SerialNumber, "S77");
    EXPECT_EQ(g.StartDate, f->StartDate);
    EXPECT_EQ(g.StartTime, f->StartTime);
    EXPECT_EQ(g.SampleRate, 3000);
    EXPECT_EQ(g.SampleWindow, 1230);
    EXPECT_EQ(g.RecordCount, 5);
    EXPECT_EQ(g.ColumnCount, 2);
    // The stored intervals are 0, 30, 30, 31 and 29 s, and their running sum gives these times.
    EXPECT_EQ(g.Records->Times, (std::vector<uint32_t>{0, 3000, 6000, 9100, 12000}));
    EXPECT_EQ(g.Records->RecordNumbers, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ColumnValues(g, 0), ColumnValues(*f, 0));
    EXPECT_EQ(ColumnValues(g, 1), ColumnValues(*f, 1));
    EXPECT_STREQ(g.Column(1)->Name, "COL1");
    EXPECT_STREQ(g.Column(1)->Units, "U1");
    EXPECT_EQ(g.Column(1)->Kind, KindTemperature);
    EXPECT_DOUBLE_EQ(g.Column(1)->Factor, 0.5);
    EXPECT_DOUBLE_EQ(g.Column(1)->LabelValue, 250.0);
    EXPECT_FLOAT_EQ(g.Column(0)->Max.Value, f->Column(0)->Max.Value);
    EXPECT_EQ(g.Column(0)->Max.RecordNumber, 5);
    EXPECT_EQ(g.Column(0)->Max.Date, f->Column(0)->Max.Date);
    // Written again, the file is the same.
    DFileDAT again;
    ASSERT_TRUE(again.FromVKT(&g));
    ASSERT_TRUE(again.WriteFile(dir.File("R2.DAT")));
    EXPECT_EQ(ReadBytes(dir.File("R2.DAT")), ReadBytes(dir.File("R.DAT")));
}

TEST(DATFile, IntervalsAreDifferencesOfWholeSecondsSoTheyDoNotDrift) {
    // Times 50, 250, 330: whole seconds 0, 2, 3, so intervals 0, 2, 1
    // (dividing each difference by 100 would give 0, 2, 0 and lose a second).
    std::unique_ptr<DFileVKT> f(MakeDoc({50, 250, 330}, {{1, 2, 3}}));
    DFileDAT d;
    ASSERT_TRUE(d.FromVKT(f.get()));
    int16_t n;
    int32_t interval;
    float v;
    std::vector<int32_t> intervals;
    d.Rewind();
    while (d.ReadRecord(n, interval, &v) == 0) intervals.push_back(interval);
    EXPECT_EQ(intervals, (std::vector<int32_t>{0, 2, 1}));

    // Readings every 1.5 s for 1000 records come back within a second each.
    std::vector<uint32_t> times;
    // Cutting each 1.5 s difference to whole seconds on its own would store 1 s per record and be
    // 499.5 s behind at the last one. Taking differences of the whole-second times keeps the error
    // below a second: 150 reads back as 100, 300 as 300.
    for (uint32_t r = 0; r < 1000; ++r) times.push_back(r * 150);
    std::unique_ptr<DFileVKT> g(MakeDoc(times, {std::vector<double>(1000, 1.0)}));
    DFileDAT e;
    ASSERT_TRUE(e.FromVKT(g.get()));
    DFileVKT back;
    ASSERT_TRUE(back.FromDAT(&e));
    for (int r = 0; r < 1000; ++r) {
        ASSERT_LE(back.Records->Times[r], times[r]) << r;
        ASSERT_LT(times[r] - back.Records->Times[r], 100u) << r;
    }
}

// A DAT file built by hand: 1 column, the given intervals, stream cut to
// `streamBytes` (or the whole records when -1).
std::string HandMade(const std::vector<int32_t>& intervals, int16_t count, int64_t streamBytes = -1) {
    // Laid out without DFileDAT, so the reading tests do not lean on the writer. Record i gets the
    // number i + 1 and the value i. What is not set here stays zero, including the start date and
    // time and the tables.
    std::string b("KOVR v2.0 DATA FILE     \x1a");
    std::string info(202, '\0');
    info[151] = 1;  // channels
    info[152] = 1;  // columns
    PutI16(info, 165, count);
    b += info;
    b += std::string(29, '\0') + std::string(56, '\0');
    std::string stream;
    for (size_t i = 0; i < intervals.size(); ++i) {
        std::string rec(10, '\0');
        PutI16(rec, 0, int16_t(i + 1));
        PutU32(rec, 2, uint32_t(intervals[i]));
        float v = float(i);
        uint32_t u;
        // Copies the float's bit pattern; an assignment would convert 1.0 to the integer 1
        // instead.
        std::memcpy(&u, &v, 4);
        PutU32(rec, 6, u);
        stream += rec;
    }
    // This works both ways: a length below that of the records cuts them, a greater one pads with
    // zeros, as for two records (20 bytes) brought to 1020.
    if (streamBytes >= 0) stream.resize(size_t(streamBytes), '\0');
    return b + stream;
}

// A record of one column takes 10 bytes and a block holds 1020, so 102 records fill one block
// exactly and 103 (1030 bytes) need a second. A stream without bytes still gives one block. Times
// are running sums of the intervals: 30 and 90 s give 3000 and 12000 hundredths, so the first
// record already lies one interval after the start.
TEST(DATFile, BlocksFollowTheFileLength) {
    struct Case {
        const char* what;
        std::vector<int32_t> intervals;
        int16_t count;
        int64_t streamBytes;
        size_t blocks;
        std::vector<uint32_t> times;
    } cases[] = {
        {"short block of 20 bytes", {30, 90}, 2, -1, 1, {3000, 12000}},
        {"ends on a block boundary", std::vector<int32_t>(102, 1), 102, -1, 1, {}},
        {"no record bytes", {}, 0, -1, 1, {}},
        {"records then zero padding", {5, 5}, 2, 1020, 1, {500, 1000}},
        {"just over one block", std::vector<int32_t>(103, 1), 103, -1, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CapturePrompts prompts;
        WriteBytes(dir.File("h.dat"), HandMade(c.intervals, c.count, c.streamBytes));
        DFileDAT d;
        ASSERT_TRUE(d.ReadFile(dir.File("h.dat"))) << prompts.Last();
        EXPECT_EQ(d.Blocks.size(), c.blocks);
        DFileVKT g;
        ASSERT_TRUE(g.FromDAT(&d));
        EXPECT_EQ(g.RecordCount, c.count);
        if (!c.times.empty()) {
            EXPECT_EQ(g.Records->Times, c.times);
        }
        for (int r = 0; r < g.RecordCount; ++r) ASSERT_EQ(g.Column(0)->Values[r], double(r));
    }
}

TEST(DATFile, RecordTimesCrossMidnight) {
    TempDir dir;
    CapturePrompts prompts;
    // The intervals add up from the 23:30:00 set below: 60 s leads to 23:31:00 on the same day,
    // another 3600 s to 00:31:00 on the next, so the date has to carry over.
    std::string b = HandMade({60, 3600}, 2);
    PutU32(b, 25 + 153, 23 * 3600 + 30 * 60);  // start 23:30:00
    PutI16(b, 25 + 157, 100);
    WriteBytes(dir.File("m.dat"), b);
    DFileDAT d;
    ASSERT_TRUE(d.ReadFile(dir.File("m.dat")));
    DFileVKT g;
    ASSERT_TRUE(g.FromDAT(&d));
    EXPECT_EQ(g.StartDate, 131586);
    EXPECT_EQ(g.Records->Dates, (std::vector<int32_t>{131586, 131587}));
    EXPECT_EQ(g.Records->TimesOfDay, (std::vector<int32_t>{23 * 3600 + 31 * 60, 31 * 60}));
}

TEST(DATFile, OnlyASecondColumnTakesTheHeaderColumnFields) {
    TempDir dir;
    CapturePrompts prompts;
    std::string b = HandMade({1}, 1);
    b[25 + 181] = char(0xFF);  // would be an unknown kind
    WriteBytes(dir.File("one.dat"), b);
    DFileDAT d;
    ASSERT_TRUE(d.ReadFile(dir.File("one.dat"))) << prompts.Last();
    DFileVKT g;
    ASSERT_TRUE(g.FromDAT(&d));
    // With a single column the header's kind byte is passed over, which is why 0xFF does no harm.
    // The label value in the header is 0 here too, yet the column gets 1000.0.
    EXPECT_EQ(g.Column(0)->Kind, 0);
    EXPECT_EQ(g.Column(0)->LabelValue, 1000.0);
}

// A second column whose kind byte is 0 (kind -1, a header that never set
// it) or names no kind opens with that kind and is written back the same.
TEST(DATFile, ASecondColumnKindWithoutANameReadsAsStored) {
    TempDir dir;
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 6000}, {{1, 2}, {3, 4}}, 131486 + 100, 0));
    {
        CapturePrompts quiet;
        DFileDAT d;
        ASSERT_TRUE(d.FromVKT(f.get()));
        ASSERT_TRUE(d.WriteFile(dir.File("two.dat")));
    }
    // The byte holds the kind plus one, so 0 reads as -1 and 200 as 199. The 200 also shows that
    // the byte is taken as unsigned: as a signed one it would give -57.
    for (const int stored : {0, 200}) {
        SCOPED_TRACE(stored);
        std::string b = ReadBytes(dir.File("two.dat"));
        b[25 + 181] = char(stored);
        WriteBytes(dir.File("odd.dat"), b);
        CapturePrompts prompts;
        DFileDAT d;
        ASSERT_TRUE(d.ReadFile(dir.File("odd.dat"))) << prompts.Last();
        DFileVKT g;
        ASSERT_TRUE(g.FromDAT(&d));
        EXPECT_EQ(g.Column(1)->Kind, stored - 1);
        EXPECT_EQ(ColumnValues(g, 1), (std::vector<double>{3, 4}));
        DFileVKT straight;
        ASSERT_TRUE(DFileDAT::ReadInto(straight, dir.File("odd.dat"))) << prompts.Last();
        EXPECT_EQ(straight.Column(1)->Kind, stored - 1);
        EXPECT_TRUE(prompts.shown.empty()) << prompts.Last();
        DFileDAT back;
        ASSERT_TRUE(back.FromVKT(&g));
        ASSERT_TRUE(back.WriteFile(dir.File("back.dat")));
        EXPECT_EQ(uint8_t(ReadBytes(dir.File("back.dat"))[25 + 181]), uint8_t(stored));
    }
}

TEST(DATFile, StartDateOfDay131486IsStoredAsZero) {
    std::unique_ptr<DFileVKT> f(MakeDoc({0}, {{1}}, 131486, 0));
    DFileDAT d;
    ASSERT_TRUE(d.FromVKT(f.get()));
    EXPECT_EQ(d.Info.StartDate, 0);
    EXPECT_EQ(d.Info.SampleRate, 5);
}

// The first four limits come from signed 16-bit fields: a count stops at 32767, the last date is
// 131486 + 32767 = 164253, and a window of 327680 divided by 10 gives 32768, one too many. The
// last case claims 3 records while the rows hold 2, so a conversion that went by the count would
// run past them.
TEST(DATFile, DocumentsTheFormatCannotHoldAreRefused) {
    struct Case {
        const char* what;
        int records;
        void (*spoil)(DFileVKT&);
    } cases[] = {
        {"32,768 records", 32768, [](DFileVKT&) {}},
        {"start after 16 Sep 2049", 2, [](DFileVKT& f) { f.StartDate = 164254; }},
        {"end after 16 Sep 2049", 2, [](DFileVKT& f) { f.EndDate = 164254; }},
        {"sample window over 327.67 psi", 2, [](DFileVKT& f) { f.SampleWindow = 327680; }},
        {"more readings claimed than held", 2, [](DFileVKT& f) { f.RecordCount = 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturePrompts prompts;
        std::vector<uint32_t> times(size_t(c.records), 0);
        std::unique_ptr<DFileVKT> f(MakeDoc(times, {std::vector<double>(size_t(c.records), 1.0)}, 164253));
        // Start and end both sit on the last day that fits, so the change made by spoil, or the
        // record count, is the one reason for the refusal. This has to come before spoil, which
        // may set the end date itself.
        f->EndDate = 164253;
        c.spoil(*f);
        DFileDAT d;
        EXPECT_FALSE(d.FromVKT(f.get()));
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].caption, "Error");
        // Finding the text at position 0 is a test for how the message starts, which leaves the
        // rest of it open.
        EXPECT_EQ(prompts.Last().rfind("Error - the data cannot be saved as a DAT file", 0), 0u);
        EXPECT_EQ(d.Info.RecordCount, 0);
    }
    // 32,767 records still go.
    CapturePrompts prompts;
    std::unique_ptr<DFileVKT> f(MakeDoc(std::vector<uint32_t>(32767, 0), {std::vector<double>(32767, 1.0)}));
    DFileDAT d;
    EXPECT_TRUE(d.FromVKT(f.get()));
    EXPECT_EQ(d.Info.RecordCount, 32767);
    EXPECT_FALSE(d.FromVKT(nullptr));
    DFileVKT g;
    EXPECT_FALSE(g.FromDAT(nullptr));
}

TEST(DATFile, RefusedFilesLeaveTheObjectUntouched) {
    TempDir dir;
    std::string good;
    {
        CapturePrompts quiet;
        good = WriteDat(*Doc(4, 2), dir, "g.dat");
    }
    auto with = [&](auto edit) { std::string b = good; edit(b); return b; };
    struct Case {
        const char* what;
        std::string bytes;
        const char* start;
    };
    // The first two cases fail on the 25 header bytes and get the message for a foreign file; the
    // others pass that check and fail on what follows. The cuts fall at byte 120, inside the
    // header record, and 40 bytes into the 58 bytes of channel entries. With two columns a channel
    // count of 3 is too high. The last case gives the first record an interval of -10 s, which
    // puts it before the start.
    const Case cases[] = {
        {"other header", with([](std::string& b) { b[3] = 'X'; }), "Error - not a DAT file.  Please retry."},
        {"VKT header", std::string("KOVR32 v1.0 DATA FILE   \x1a") + std::string(500, '\0'), "Error - not a DAT file.  Please retry."},
        {"cut in the header record", good.substr(0, 120), "Error - the DAT file"},
        {"cut in the tables", good.substr(0, kTables + 40), "Error - the DAT file"},
        {"negative record count", with([](std::string& b) { PutI16(b, 25 + 165, -3); }), "Error - the DAT file"},
        {"sixteen columns", with([](std::string& b) { b[25 + 152] = 16; }), "Error - the DAT file"},
        {"more channels than columns", with([](std::string& b) { b[25 + 151] = 3; }), "Error - the DAT file"},
        {"a time before the start", with([](std::string& b) { PutU32(b, kTables + 29 * 2 + 56 * 2 + 2, uint32_t(-10)); }),
         "Error - the DAT file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturePrompts prompts;
        WriteBytes(dir.File("bad.dat"), c.bytes);
        DFileDAT d;
        // A mark that differs from the good file's 4 records: if it is still 9 after the read, the
        // object was not filled in part before the refusal.
        d.Info.RecordCount = 9;
        EXPECT_FALSE(d.ReadFile(dir.File("bad.dat")));
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].caption, "Error");
        EXPECT_EQ(prompts.Last().rfind(c.start, 0), 0u) << prompts.Last();
        EXPECT_EQ(d.Info.RecordCount, 9);
        EXPECT_EQ(d.Blocks.size(), 1u);
        // The same bytes in memory are refused with the same message.
        EXPECT_FALSE(d.ReadFromBytes(c.bytes.data(), c.bytes.size(), dir.File("bad.dat")));
        ASSERT_EQ(prompts.shown.size(), 2u);
        EXPECT_EQ(prompts.shown[1].text, prompts.shown[0].text);
        EXPECT_EQ(d.Info.RecordCount, 9);
        // Straight into a document: the same message, the document as it was.
        std::unique_ptr<DFileVKT> doc = Doc(3, 2);
        // The document already holds data, so a read that changed it before finding the fault
        // would show in the comparison with a freshly built one.
        EXPECT_FALSE(DFileDAT::ReadInto(*doc, dir.File("bad.dat")));
        ASSERT_EQ(prompts.shown.size(), 3u);
        EXPECT_EQ(prompts.shown[2].text, prompts.shown[0].text);
        ExpectSameDocument(*doc, *Doc(3, 2));
    }
}

// A file whose records end before its head's count opens with the whole
// records it holds, on every way in, and says that it is short; nothing
// past its end is read as a record.
TEST(DATFile, AStreamShorterThanItsCountOpensTheRecordsItHolds) {
    TempDir dir;
    std::string good;
    {
        CapturePrompts quiet;
        good = WriteDat(*Doc(100, 2), dir, "g.dat");  // 14-byte records, two blocks
    }
    // The records start at 227 + 58 + 112 = 397. Each takes 2 + 4 + 2 * 4 = 14 bytes, so 100 of
    // them need 1400 bytes, and zeros fill the two blocks up to 2040.
    const size_t stream = kTables + 2 * 29 + 2 * 56;
    ASSERT_EQ(good.size(), stream + 2 * 1020);
    struct Case {
        const char* what;
        std::string bytes;
        int held;
        const char* told;  // what the warning says after the name
    };
    // The number held is the bytes left divided by 14, rounded down: 1125 gives 80 with 5 bytes
    // over, 518 gives exactly 37, and 13 gives none. The message measures against the 1400 bytes
    // of the records and not the padded 2040, and uses the singular for one record.
    const Case cases[] = {
        {"cut in a record of the second block", good.substr(0, stream + 14 * 80 + 5), 80,
         "it announces 100 records but holds only 80 whole records (1125 of the 1400 bytes of records)."},
        {"cut on a record's end", good.substr(0, stream + 14 * 37), 37,
         "it announces 100 records but holds only 37 whole records (518 of the 1400 bytes of records)."},
        {"cut in the first record", good.substr(0, stream + 13), 0,
         "it announces 100 records but holds only 0 whole records (13 of the 1400 bytes of records)."},
        {"no record bytes", good.substr(0, stream), 0,
         "it announces 100 records but holds only 0 whole records (0 of the 1400 bytes of records)."},
        {"one whole record", good.substr(0, stream + 14), 1,
         "it announces 100 records but holds only 1 whole record (14 of the 1400 bytes of records)."},
    };
    const std::unique_ptr<DFileVKT> all = Doc(100, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.File("short.dat");
        WriteBytes(file, c.bytes);
        const std::string warning = "Warning - the DAT file " + file + " is short: " + c.told +
                                    "  The records it holds were opened.";
        CapturePrompts prompts;
        DFileDAT d;
        ASSERT_TRUE(d.ReadFile(file)) << prompts.Last();
        EXPECT_EQ(d.Info.RecordCount, c.held);
        DFileVKT viaObject;
        ASSERT_TRUE(viaObject.FromDAT(&d));
        DFileDAT fromBytes;
        ASSERT_TRUE(fromBytes.ReadFromBytes(c.bytes.data(), c.bytes.size(), file));
        DFileVKT viaBytes;
        ASSERT_TRUE(viaBytes.FromDAT(&fromBytes));
        DFileVKT straight;
        ASSERT_TRUE(DFileDAT::ReadInto(straight, file));
        // One warning for each read: ReadFile, ReadFromBytes and ReadInto. The two FromDAT calls
        // add none, since the object's count was already lowered to the records held.
        ASSERT_EQ(prompts.shown.size(), 3u);
        for (const Shown& s : prompts.shown) {
            EXPECT_EQ(s.caption, "Warning");
            EXPECT_EQ(s.text, warning);
        }
        for (const DFileVKT* g : {&viaObject, &viaBytes}) ExpectSameDocument(*g, straight);
        // The records held are the first records of the whole file.
        ASSERT_EQ(straight.RecordCount, c.held);
        EXPECT_STREQ(straight.WellName, "WELL 9");
        for (int r = 0; r < c.held; ++r) {
            ASSERT_EQ(straight.Records->RecordNumbers[r], r + 1) << r;
            ASSERT_EQ(straight.Records->Times[r], all->Records->Times[r]) << r;
            for (int col = 0; col < 2; ++col)
                ASSERT_EQ(straight.Column(col)->Values[r], all->Column(col)->Values[r]) << r;
        }
    }
    // A whole file says nothing.
    CapturePrompts prompts;
    DFileVKT whole;
    ASSERT_TRUE(DFileDAT::ReadInto(whole, dir.File("g.dat")));
    EXPECT_EQ(whole.RecordCount, 100);
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Last();
}

// Reading straight into a document and writing straight from one give what
// the way through a DFileDAT gives: the document field for field, the file
// byte for byte. The cases run over no record, a last record that ends on
// a block's end (22-byte records: 510 of them fill 11 blocks), many blocks,
// and the format's limit.
TEST(DATFile, StraightPathsMatchTheWayThroughTheObject) {
    TempDir dir;
    CapturePrompts prompts;
    const struct {
        int records, columns;
    } cases[] = {{0, 1}, {1, 2}, {509, 4}, {510, 4}, {1000, 1}, {DATMaxRecords, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.columns) + " columns");
        // Both branches need the same type, and LongDoc gives a raw pointer, so release() gives up
        // Doc's ownership to match. Either way f then owns the document.
        std::unique_ptr<DFileVKT> f(c.records > 100 ? LongDoc(c.records, c.columns) : Doc(c.records, c.columns).release());
        const std::string viaObject = WriteDat(*f, dir, "object.dat");
        ASSERT_TRUE(DFileDAT::WriteFrom(*f, dir.File("straight.dat")));
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files, which are over
        // half a megabyte each in the longest case.
        EXPECT_TRUE(ReadBytes(dir.File("straight.dat")) == viaObject);

        DFileDAT d;
        DFileVKT a, b;
        ASSERT_TRUE(d.ReadFile(dir.File("object.dat")));
        ASSERT_TRUE(a.FromDAT(&d));
        ASSERT_TRUE(DFileDAT::ReadInto(b, dir.File("object.dat")));
        ExpectSameDocument(a, b);
    }
    EXPECT_TRUE(prompts.shown.empty()) << prompts.Last();

    // A document the format cannot hold is refused the same way, and no
    // file is made.
    std::unique_ptr<DFileVKT> big(LongDoc(DATMaxRecords + 1, 1));
    DFileDAT d;
    EXPECT_FALSE(d.FromVKT(big.get()));
    EXPECT_FALSE(DFileDAT::WriteFrom(*big, dir.File("big.dat")));
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[1].text, prompts.shown[0].text);
    EXPECT_FALSE(FileExists(dir.File("big.dat")));
}

TEST(DATFile, AFullFileRoundTripsFromTheFileAndFromMemory) {
    // The format's limit of records, over many blocks and read pieces.
    TempDir dir;
    CapturePrompts prompts;
    // Three columns make 18-byte records, so 32767 of them take 589806 bytes and spread over 579
    // blocks. As 1020 is no multiple of 18, two of three full blocks end inside a record, and the
    // joining of split records is tried hundreds of times.
    std::unique_ptr<DFileVKT> f(LongDoc(DATMaxRecords, 3));
    const std::string bytes = WriteDat(*f, dir, "full.dat");
    DFileDAT fromFile, fromBytes;
    ASSERT_TRUE(fromFile.ReadFile(dir.File("full.dat")));
    ASSERT_TRUE(fromBytes.ReadFromBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(fromFile.Blocks.size(), fromBytes.Blocks.size());
    EXPECT_EQ(fromFile.StreamLength, fromBytes.StreamLength);
    DFileVKT a, b;
    ASSERT_TRUE(a.FromDAT(&fromFile));
    ASSERT_TRUE(b.FromDAT(&fromBytes));
    ExpectSameDocument(a, b);
    EXPECT_EQ(a.RecordCount, DATMaxRecords);
    // The file keeps no date per record. Dates are rebuilt from the start and the summed
    // intervals, so this also checks that sum over the whole length.
    EXPECT_TRUE(a.Records->Dates == f->Records->Dates);
    const std::string again = WriteDat(a, dir, "again.dat");
    EXPECT_TRUE(again == bytes);
    EXPECT_TRUE(prompts.shown.empty());
}

// Two limits end the reading: the count in the header and the data appended. The count is first 3
// with two records behind it, then 1 with the same two, so that each limit is met on its own.
TEST(DATFile, StreamRefusesReadsPastTheCountOrTheData) {
    DFileDAT d;
    d.Info.ColumnCount = 1;
    d.Info.RecordCount = 3;
    const float v = 1.5f;
    d.AppendRecord(1, 10, &v);
    d.AppendRecord(2, 20, &v);
    EXPECT_EQ(d.Saved, 0);
    d.Rewind();
    int16_t n;
    int32_t interval;
    float out;
    EXPECT_EQ(d.ReadRecord(n, interval, &out), 0);
    EXPECT_EQ(d.ReadRecord(n, interval, &out), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(interval, 20);
    // Two records of 10 bytes are filled and the block has room for more, so the space behind them
    // must not pass for a third record.
    EXPECT_EQ(d.ReadRecord(n, interval, &out), -1);  // only two records hold data
    d.Info.RecordCount = 1;
    // Reading has to start over here; going on from after the second record, the refusal below
    // would say nothing about the count.
    d.Rewind();
    EXPECT_EQ(d.ReadRecord(n, interval, &out), 0);
    EXPECT_EQ(d.ReadRecord(n, interval, &out), -1);  // the count is reached
}

}  // namespace
