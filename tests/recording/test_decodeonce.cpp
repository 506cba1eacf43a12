// The one-run decode into a new file against the two runs it replaces
// (count with the file, size the block, fill): for every image the file, the
// decoder's verdict and the image itself end up the same, field for field
// and value for value.
#include "recording/DFileVKT.h"
#include "recording/RawImageOpening.h"
#include "recording/VKTDate.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/XModemArray.h"

#include "test_decoder_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>
#include <utility>

namespace {

using decodertest::Host;

struct Outcome {
    bool ok = false;
    std::string error;
    std::unique_ptr<DFileVKT> file;
    std::vector<uint8_t> image;
};

// The counting run into doc, and doc sized for what it counted.
bool countRun(XModemArray& x, DFileVKT& doc) {
    if (!x.DecodeReadings(&doc, false)) return false;
    doc.RecordCount = x.ReadingCounter;
    doc.ColumnCount = doc.ChannelCount;
    return doc.Records->Resize(doc.ColumnCount, doc.RecordCount);
}

Outcome twoRuns(XModemArray& x) {
    Outcome o;
    o.file = std::make_unique<DFileVKT>();
    DFileVKT& doc = *o.file;
    o.ok = x.DecodeReadings(&doc, false);
    if (o.ok) {
        x.ResetCursor();
        doc.ColumnCount = doc.ChannelCount;
        o.ok = doc.Records->Resize(doc.ColumnCount, doc.RecordCount) && x.DecodeReadings(&doc, true);
    }
    o.error = x.DecodeError;
    o.image = x.Buffer;
    return o;
}

Outcome oneRun(XModemArray& x) {
    Outcome o;
    o.file = std::make_unique<DFileVKT>();
    o.ok = x.DecodeIntoNewFile(*o.file);
    o.error = x.DecodeError;
    o.image = x.Buffer;
    return o;
}

void expectSame(const Outcome& a, const Outcome& b, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.ok, b.ok);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.image, b.image);
    const DFileVKT& f = *a.file;
    const DFileVKT& g = *b.file;
    EXPECT_EQ(f.StartDate, g.StartDate);
    EXPECT_EQ(f.StartTime, g.StartTime);
    EXPECT_EQ(f.RecordCount, g.RecordCount);
    EXPECT_EQ(f.ChannelCount, g.ChannelCount);
    EXPECT_EQ(f.ColumnCount, g.ColumnCount);
    EXPECT_EQ(f.SampleWindow, g.SampleWindow);
    const DRecordVKT& r = *f.Records;
    const DRecordVKT& s = *g.Records;
    ASSERT_EQ(r.Capacity, s.Capacity);
    ASSERT_EQ(r.ColumnCount, s.ColumnCount);
    EXPECT_EQ(r.RecordNumbers, s.RecordNumbers);
    EXPECT_EQ(r.Times, s.Times);
    EXPECT_EQ(r.Dates, s.Dates);
    EXPECT_EQ(r.TimesOfDay, s.TimesOfDay);
    for (int c = 0; c < MaxColumns; ++c) {
        ASSERT_EQ(r.Column(c) == nullptr, s.Column(c) == nullptr) << "column " << c;
        if (!r.Column(c)) continue;
        const DColVKT& p = *r.Column(c);
        const DColVKT& q = *s.Column(c);
        ASSERT_EQ(p.Values.size(), q.Values.size()) << "column " << c;
        if (!p.Values.empty()) {
            EXPECT_EQ(0, std::memcmp(p.Values.data(), q.Values.data(), p.Values.size() * sizeof(double)))
                << "column " << c;
        }
        EXPECT_EQ(p.Min.Value, q.Min.Value) << "column " << c;
        EXPECT_EQ(p.Max.Value, q.Max.Value) << "column " << c;
        EXPECT_EQ(p.Kind, q.Kind);
    }
}

// An image of `size` bytes holding `bytes`, decoded for host h.
std::unique_ptr<XModemArray> ImageOf(const std::vector<uint8_t>& bytes, int32_t size, Host& h, int rev,
                                     int32_t reference) {
    auto x = std::make_unique<XModemArray>(size);
    std::memcpy(x->Buffer.data(), bytes.data(), std::min<size_t>(bytes.size(), size_t(size)));
    h.rev = rev;
    h.reference = reference;
    x->Decoder = &h;
    x->FindFirstData();
    return x;
}

// Decodes the same bytes both ways, each in an image of its own.
void compareOn(const std::vector<uint8_t>& bytes, int32_t size, int rev, int32_t reference, const std::string& what) {
    Host h1, h2;
    auto x1 = ImageOf(bytes, size, h1, rev, reference);
    auto x2 = ImageOf(bytes, size, h2, rev, reference);
    const Outcome a = twoRuns(*x1);
    const Outcome b = oneRun(*x2);
    expectSame(a, b, what);
}

StartRecordFields block(int y, int mo, int d, uint8_t channels, float window, int32_t interval, double first) {
    StartRecordFields f;
    f.Year = y;
    f.Month = mo;
    f.Day = d;
    f.Hour = 23;
    f.Minute = 58;
    f.Channels = channels;
    f.Window = window;
    f.IntervalHundredths = interval;
    f.FirstValue = first;
    return f;
}

// Blocks of the given channel sets, `n` readings each (0 = a start record
// with no readings), random values, then erased memory.
std::vector<uint8_t> recording(std::mt19937& rng, const std::vector<uint8_t>& sets, int n, bool windowed) {
    MemoryImageBuilder b;
    int64_t raw[13] = {};
    double ch0 = 1000.0;
    int day = 1;
    for (uint8_t ch : sets) {
        b.StartRecord(block(2024, 2, 27 + day++ % 3, ch, windowed ? 0.5f : 0.0f, 6000, ch0));
        const int count = n < 0 ? 1 + int(rng() % 40) : n;
        for (int i = 0; i < count; ++i) {
            ReadingFields r;
            for (int tries = 0; tries < 50; ++tries) {
                r = ReadingFields();
                r.Channel0 = ch0 + double(int(rng() % 2001) - 1000) / 100.0;
                for (int s = 1; s <= 3; ++s) r.Raw[s] = std::clamp<int64_t>(raw[s] + int64_t(rng() % 201) - 100, -4000, 4000);
                r.Raw[4] = raw[4] + int64_t(rng() % 100);
                for (int s = 5; s <= 12; ++s) r.Raw[s] = raw[s] + int64_t(rng() % 20001) - 10000;
                r.Absolute = rng() % 8 == 0;
                r.ExtraIntervals = windowed ? int(rng() % 3) : 0;
                r.WithVoltages = windowed && rng() % 9 == 0;
                if (b.Reading(r)) break;
            }
            ch0 = r.Channel0;
            std::copy(std::begin(r.Raw), std::end(r.Raw), raw);
        }
        raw[4] = 0;
    }
    b.Erased();
    return b.Data();
}

TEST(XModemArrayOneRun, MatchesTheTwoRuns) {
    std::mt19937 rng(4242);
    struct Case {
        const char* what;
        std::vector<uint8_t> sets;
        int readings;  // per block; -1 random
        bool windowed;
    };
    const Case cases[] = {
        {"one channel", {0x01}, 500, false},
        {"windowed, voltages", {0x01}, 300, true},
        {"all slots", {0xFF}, 50, false},
        {"more channels later", {0x01, 0x03, 0x1F}, -1, false},
        {"more channels earlier (the two runs report it)", {0x1F, 0x03, 0x01}, -1, true},
        {"same width, different slots", {0x03, 0x05, 0x21}, -1, false},
        {"a start record without readings at the end", {0x01, 0x03, 0x0F}, 0, false},
        {"many blocks", {0x01, 0x01, 0x03, 0x41, 0x81, 0x01, 0x03}, -1, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = recording(rng, c.sets, c.readings, c.windowed);
        if (std::string(c.what).find("without readings") != std::string::npos) {
            // Readings in the first blocks only: build them apart.
            std::vector<uint8_t> head = recording(rng, {0x01, 0x03}, 20, false);
            ASSERT_GE(head.size(), 4u);
            head.erase(head.end() - 4, head.end());  // without the erased marker
            std::vector<uint8_t> tail = recording(rng, {0x0F}, 0, false);
            head.insert(head.end(), tail.begin(), tail.end());
            bytes = head;
        }
        for (int rev : {5, 6, 9}) compareOn(bytes, int32_t(bytes.size()) + 40, rev, -1, c.what);
    }
}

// A recording of one to four random blocks (random channel sets, windows,
// intervals; 0 to 29 readings each), then erased memory.
std::vector<uint8_t> randomRecording(std::mt19937& rng) {
    static const uint8_t sets[] = {0x01, 0x03, 0x0F, 0x1F, 0x21, 0x41, 0x81, 0xFF};
    std::vector<uint8_t> chosen(1 + rng() % 4);
    for (auto& c : chosen) c = sets[rng() % 8];
    const int n = int(rng() % 30);
    return recording(rng, chosen, n, rng() % 2 == 0);
}

// Damage as it comes from a bad line or a worn memory.
void damage(std::mt19937& rng, std::vector<uint8_t>& b) {
    switch (rng() % 7) {
    case 0:  // random bytes
        for (int i = 0, n = 1 + int(rng() % 4); i < n; ++i) b[rng() % b.size()] = uint8_t(rng());
        break;
    case 1:  // stray 0xFF bytes
        for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) b[rng() % b.size()] = 0xFF;
        break;
    case 2: {  // junk in front of the first start record
        std::vector<uint8_t> junk(1 + rng() % 10);
        for (auto& c : junk) c = uint8_t(rng());
        junk[0] = 0xFF;
        b.insert(b.begin(), junk.begin(), junk.end());
        break;
    }
    case 3:  // the end cut off
        b.resize(b.size() - std::min<size_t>(b.size() - 1, 1 + rng() % 8));
        break;
    case 4:  // the first start record's year and month read as erased
        b[0] = b[1] = b[2] = 0xFF;
        break;
    case 5: {  // a run of cleared bytes
        const size_t p = rng() % b.size();
        for (size_t i = p, e = std::min(b.size(), p + 1 + rng() % 6); i < e; ++i) b[i] = 0;
        break;
    }
    default:  // undamaged
        break;
    }
}

// The counting run and the filling run each start from a fresh decoder: the
// filling run after a counting run gives what it gives on a fresh image
// (the counting run may only have repaired the image), and it finds the
// readings the counting run counted.
void expectRunsIndependent(const std::vector<uint8_t>& bytes, int rev, int32_t reference, const std::string& what,
                           int32_t* counted = nullptr) {
    auto make = [&](Host& h, const std::vector<uint8_t>& image) {
        return ImageOf(image, int32_t(image.size()) + 40, h, rev, reference);
    };
    Host h1, h2;
    auto x1 = make(h1, bytes);
    Outcome a, b;
    a.file = std::make_unique<DFileVKT>();
    b.file = std::make_unique<DFileVKT>();
    ASSERT_TRUE(countRun(*x1, *a.file)) << what;
    ASSERT_TRUE(countRun(*make(h2, bytes), *b.file)) << what;
    const int32_t readings = x1->ReadingCounter;
    if (counted) *counted = readings;
    // The second image starts fresh from the bytes the counting run left.
    auto x2 = make(h2, std::vector<uint8_t>(x1->Buffer.begin(), x1->Buffer.begin() + int32_t(bytes.size())));
    x1->ResetCursor();
    a.ok = x1->DecodeReadings(a.file.get(), true);
    a.error = x1->DecodeError;
    a.image = x1->Buffer;
    b.ok = x2->DecodeReadings(b.file.get(), true);
    b.error = x2->DecodeError;
    b.image = x2->Buffer;
    expectSame(a, b, what);
    if (a.ok) {
        EXPECT_EQ(a.file->RecordCount, readings) << what;
    }
}

// Damaged images on which a filling run once took the block, time and
// interval a counting run had left, so that the two runs disagreed.
TEST(XModemArrayOneRun, DamagedImagesDecodeFromAFreshState) {
    struct Case {
        const char* what;
        int rev;
        int32_t readings;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"first start record erased up to its day: readings without a block, then windowed blocks", 9, 19,
         {0xFF, 0xFF, 0xFF, 0x11, 0x11, 0x57, 0x00, 0x00, 0x1D, 0x81, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x01,
          0x15, 0x00, 0x47, 0xC3, 0x50, 0x00, 0xFF, 0x24, 0x02, 0x03, 0x01, 0x05, 0x00, 0x00, 0x1D, 0x1F,
          0x3F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x39, 0x00, 0x47, 0xCA, 0x0F, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
        {"junk in front of the only start record", 6, 6,
         {0xFF, 0xF5, 0xF8, 0xFE, 0x7F, 0x55, 0xFF, 0x24, 0x02, 0x20, 0x13, 0x48, 0x00, 0x00, 0x1D, 0x0F,
          0x3F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x35, 0x00, 0x47, 0xC3, 0x50, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
        {"damaged marker of the first start record", 6, 28,
         {0xFF, 0x24, 0x02, 0x19, 0x12, 0x50, 0x00, 0x00, 0x36, 0x41, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x01,
          0x19, 0x00, 0x47, 0xC3, 0x50, 0x00, 0xFF, 0x24, 0x02, 0x08, 0x15, 0x03, 0x00, 0x00, 0x1D, 0xB0,
          0x3F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07, 0x00, 0x47, 0xC4, 0xC1, 0x80, 0xFF, 0xFF, 0xFF, 0x00}},
        {"junk in front of two windowed blocks", 9, 7,
         {0xFF, 0x28, 0xD2, 0x8D, 0x38, 0xA0, 0x3B, 0xFF, 0x24, 0x02, 0x20, 0x15, 0x13, 0x00, 0x00, 0x1D,
          0x81, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x47, 0xC3, 0x50, 0x00, 0xFF, 0x24, 0x02,
          0x20, 0x09, 0x28, 0x00, 0x00, 0x1D, 0x01, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x29, 0x00, 0x47,
          0xC4, 0xD2, 0x80, 0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        int32_t counted = -1;
        expectRunsIndependent(c.bytes, c.rev, -1, c.what, &counted);
        EXPECT_EQ(counted, c.readings) << c.what;
        compareOn(c.bytes, int32_t(c.bytes.size()) + 40, c.rev, -1, c.what);
    }
}

// Random recordings, damaged or not, each with and without a reference date
// that can repair its first start record: the runs are independent and the
// one run gives what the two give.
TEST(XModemArrayOneRun, MatchesTheTwoRunsOnDamagedImages) {
    std::mt19937 rng(20241);
    for (int i = 0; i < 1500; ++i) {
        std::vector<uint8_t> bytes = randomRecording(rng);
        damage(rng, bytes);
        const int rev = (int[]){5, 6, 9}[rng() % 3];
        // A reference date whose day matches byte 3, so that an erased-looking
        // first start record is repaired.
        const int32_t reference = rng() % 2 ? -1 : DMYToDate(HexArray::BcdToInt(bytes[3]), 2, 2024);
        const std::string what = "image " + std::to_string(i);
        expectRunsIndependent(bytes, rev, reference, what);
        compareOn(bytes, int32_t(bytes.size()) + 40, rev, reference, what);
        if (HasFailure()) break;
    }
}

// Decodes bytes three ways: keeping byte tags (every reading through the
// general steps), plain (runs of channel-0 readings through the shorter
// loop), and plain with the record numbers, dates and times of day left
// to the times, as a raw-image open leaves them. All three give the same
// file, verdict and decoder state. limited: a file with room for fewer
// readings than the image holds.
void expectPlainRunsMatchATaggingRun(const std::vector<uint8_t>& bytes, int rev, bool limited, const std::string& what) {
    auto run = [&](bool tags, bool derived) {
        Host h;
        const auto image = ImageOf(bytes, int32_t(bytes.size()) + 40, h, rev, -1);
        XModemArray& x = *image;
        EXPECT_TRUE(x.DecodeReadings(nullptr, false));
        Outcome o;
        o.file = std::make_unique<DFileVKT>();
        DFileVKT& doc = *o.file;
        doc.RecordCount = limited ? x.ReadingCounter / 2 : x.ReadingCounter;
        doc.ColumnCount = doc.ChannelCount;
        if (derived) {
            doc.Records->DeriveDays(0);
            doc.Records->DeriveNumbers();
        }
        EXPECT_TRUE(doc.Records->Resize(doc.ColumnCount, doc.RecordCount));
        x.ResetCursor();
        x.KeepTags = tags;
        o.ok = x.DecodeReadings(&doc, true);
        o.error = x.DecodeError;
        o.image = x.Buffer;
        std::vector<int64_t> state = {x.Cursor, x.CurrentByte, x.SecondByte, x.ThirdByte, x.ReadingCounter,
                                      x.RecordNumber, x.ReadingIndex, x.Year, x.Month, x.Day, x.Hour,
                                      x.Minute, x.Second, x.Millis, x.IntervalStep, x.Difference,
                                      x.ReadingMs, x.ElapsedMs, x.RawValues[0], x.EndFlag};
        for (int64_t v : x.Stamp) state.push_back(v);
        for (float v : {x.Values[0], x.Minima[0], x.Maxima[0]}) state.push_back(int64_t(double(v) * 1000));
        return std::make_pair(std::move(o), state);
    };
    const auto tagged = run(true, false);
    const auto plain = run(false, false);
    const auto derived = run(false, true);
    expectSame(tagged.first, plain.first, what);
    EXPECT_EQ(tagged.second, plain.second) << what;
    // With nothing but the times and values to store, the same rows.
    EXPECT_EQ(tagged.second, derived.second) << what << " derived";
    const DRecordVKT& t = *tagged.first.file->Records;
    const DRecordVKT& d = *derived.first.file->Records;
    EXPECT_TRUE(d.RecordNumbers.Derived() && d.Dates.Derived()) << what;
    EXPECT_TRUE(t.RecordNumbers == d.RecordNumbers) << what;
    EXPECT_EQ(t.Times, d.Times) << what;
    ASSERT_EQ(t.ColumnCount, d.ColumnCount) << what;
    for (int c = 0; c < t.ColumnCount; ++c)
        EXPECT_TRUE(t.Column(c)->Values == d.Column(c)->Values) << what << " column " << c;
}

// Channel-0 readings of one to three bytes after the start record f, with
// minExtra to maxExtra further intervals each in a windowed block.
void channel0Readings(std::mt19937& rng, MemoryImageBuilder& b, const StartRecordFields& f, int n, int minExtra,
                      int maxExtra, double& ch0) {
    for (int r = 0; r < n; ++r) {
        ReadingFields rf;
        for (int tries = 0; tries < 20; ++tries) {
            rf = ReadingFields();
            const int width = int(rng() % 3);
            const double span = width == 0 ? 0.3 : width == 1 ? 80.0 : 5000.0;
            rf.Channel0 = ch0 + double(int64_t(rng() % uint32_t(2 * span * 100 + 1)) - int64_t(span * 100)) / 100.0;
            // A windowed block's first reading must begin with a zero
            // byte (anything else reads as an interval count).
            if (r == 0 && f.Window != 0.0f && tries == 0) rf.Channel0 = ch0;
            rf.Raw[1] = int64_t(rng() % 4000);
            rf.ExtraIntervals = f.Window != 0.0f ? minExtra + int(rng() % uint32_t(maxExtra - minExtra + 1)) : 0;
            rf.WithVoltages = f.Window != 0.0f && rng() % 200 == 0;
            if (b.Reading(rf)) break;
        }
        ch0 = rf.Channel0;
    }
}

// A run that keeps byte tags takes every reading through the general
// steps; a plain run takes runs of channel-0 readings through a shorter
// loop. Both give the same file, the same verdict and the same decoder
// state, on recordings with and without interval counts, readings of one
// to three bytes, voltage blocks, day and month ends, and a file that takes
// fewer readings than the image holds, a clock past midnight.
TEST(XModemArrayOneRun, PlainRunMatchesATaggingRun) {
    std::mt19937 rng(977);
    for (int i = 0; i < 300; ++i) {
        MemoryImageBuilder b;
        const int blocks = 1 + int(rng() % 3);
        double ch0 = 1000.0;
        for (int k = 0; k < blocks; ++k) {
            StartRecordFields f = block(2024, 1 + int(rng() % 12), 27 + int(rng() % 2), rng() % 4 ? 0x01 : 0x03,
                                        rng() % 2 ? 0.5f : 0.0f,
                                        rng() % 10 == 0 ? 0 : int32_t(1 + rng() % 360000), ch0);
            f.Hour = int(rng() % 24);
            f.Minute = int(rng() % 60);
            f.Second = int(rng() % 60);
            f.MillisByte = int(rng() % 100);
            b.StartRecord(f);
            channel0Readings(rng, b, f, int(rng() % 3000), 0, 3, ch0);
        }
        b.Erased();
        std::vector<uint8_t> bytes = b.Data();
        if (rng() % 8 == 0) {
            // The gauge's clock at 23:60:60 (a minute and second of 60 carry):
            // with no interval the time stays past midnight.
            bytes[4] = 0x23;
            bytes[5] = 0x60;
            bytes[6] = 0x60;
        }
        const int rev = (int[]){5, 6, 9}[rng() % 3];
        const bool limited = rng() % 4 == 0;
        expectPlainRunsMatchATaggingRun(bytes, rev, limited, "recording " + std::to_string(i));
        if (HasFailure()) break;
    }
}

// The same on the calendar's edges, with the intervals a gauge is mostly
// set to (whole seconds, minutes, hours, up to a day) beside odd ones:
// readings that cross midnight, month and year ends and 29 February, one
// whose clock comes to the 29 February of a year the gauge takes for a
// leap year though it is none (2100), and intervals long enough to step
// over whole months at one reading.
TEST(XModemArrayOneRun, PlainRunMatchesATaggingRunAcrossTheCalendar) {
    std::mt19937 rng(3301);
    struct Start {
        int year, month, day;
    };
    const Start starts[] = {{2024, 2, 28}, {2023, 2, 28}, {2024, 12, 31}, {2089, 12, 31}, {2089, 2, 28},
                            {2024, 4, 30}, {2024, 1, 31}, {2000, 2, 29}, {2088, 12, 30}};
    const int32_t intervals[] = {100, 200, 1000, 6000, 30000, 360000, 8640000 - 1, 8640000 - 100, 150, 1, 0};
    for (int i = 0; i < 240; ++i) {
        MemoryImageBuilder b;
        const int blocks = 1 + int(rng() % 2);
        double ch0 = 500.0;
        for (int k = 0; k < blocks; ++k) {
            const Start& s = starts[rng() % std::size(starts)];
            int32_t interval = intervals[rng() % std::size(intervals)];
            if (rng() % 4 == 0) interval = int32_t(100 * (1 + rng() % 86399));  // any whole second
            StartRecordFields f = block(s.year, s.month, s.day, 0x01, rng() % 2 ? 0.5f : 0.0f, interval, ch0);
            f.Hour = 20 + int(rng() % 4);
            f.Minute = int(rng() % 60);
            f.Second = int(rng() % 60);
            f.MillisByte = rng() % 2 ? 0 : int(rng() % 100);
            b.StartRecord(f);
            // Long intervals with many counts carry over months and years.
            const int maxExtra = rng() % 3 == 0 ? 253 : 3;
            const int n = interval >= 360000 || maxExtra > 3 ? int(rng() % 400) : int(rng() % 4000);
            channel0Readings(rng, b, f, n, 0, maxExtra, ch0);
        }
        b.Erased();
        const int rev = (int[]){5, 6, 9}[rng() % 3];
        expectPlainRunsMatchATaggingRun(b.Data(), rev, rng() % 4 == 0, "recording " + std::to_string(i));
        if (HasFailure()) break;
    }
    // Ten years in 14 readings, then a reading a day over 29 February 2100.
    MemoryImageBuilder b;
    double ch0 = 500.0;
    const StartRecordFields f = block(2089, 12, 31, 0x01, 0.5f, 8640000 - 1, ch0);
    b.StartRecord(f);
    channel0Readings(rng, b, f, 14, 253, 253, ch0);
    channel0Readings(rng, b, f, 400, 0, 0, ch0);
    b.Erased();
    for (int rev : {6, 9}) expectPlainRunsMatchATaggingRun(b.Data(), rev, false, "29 February 2100");
}

// The extremes as the reading-by-reading decode gives them: every reading
// through the general steps (a run that keeps byte tags), the two runs, the
// dates and times of day of the decoder's clock stored in the rows, and
// UpdateMinMax over them before the times are re-based.
bool perReadingExtremes(const std::vector<uint8_t>& bytes, int rev, DFileVKT& doc) {
    Host h;
    auto x = ImageOf(bytes, int32_t(bytes.size()) + 40, h, rev, -1);
    x->KeepTags = true;
    if (!x->DecodeReadings(&doc, false)) return false;
    x->ResetCursor();
    doc.ColumnCount = doc.ChannelCount;
    if (!doc.Records->Resize(doc.ColumnCount, doc.RecordCount) || !x->DecodeReadings(&doc, true)) return false;
    doc.UpdateMinMax();
    return true;
}

// The raw-image open takes the extremes the one run saw as it stored the
// rows, with the rows' dates and times of day left to the times: they are
// what UpdateMinMax finds in the rows of the reading-by-reading decode,
// value, time of day, date and record, for every column, on recordings of
// one and more blocks (blocks of fewer channels leave columns 0.0), damaged
// or not, on values so large that neighbouring hundredths round to the
// same float (the first record of the value then counts, not that of the
// sum), and with starts and intervals of fractions of a second.
TEST(XModemArrayOneRun, ExtremesSeenAreThoseUpdateMinMaxFinds) {
    std::mt19937 rng(8088);
    int seen = 0, tried = 0;
    auto check = [&](const std::vector<uint8_t>& bytes, int rev, const std::string& what) {
        Host h1;
        auto x1 = ImageOf(bytes, int32_t(bytes.size()) + 40, h1, rev, -1);
        DFileVKT a, b;
        a.Records->DeriveDays(0);
        const bool ok = x1->DecodeIntoNewFile(a);
        ASSERT_EQ(ok, perReadingExtremes(bytes, rev, b)) << what;
        if (!ok || a.RecordCount == 0) return;
        const bool derived = a.Records->Dates.Derived();
        if (derived) a.Records->DeriveDays(MakeDateTime(a.StartDate, a.StartTime));
        ++tried;
        if (x1->PutExtremesSeen(a)) ++seen;
        else a.UpdateMinMax();
        // Rows whose dates are not stored leave nothing else to look at.
        EXPECT_TRUE(seen == tried || !derived) << what;
        ASSERT_EQ(a.Records->ColumnCount, b.Records->ColumnCount) << what;
        EXPECT_EQ(a.Records->Capacity, b.Records->Capacity) << what;
        for (int c = 0; c < a.Records->ColumnCount; ++c) {
            const DColVKT* p = a.Column(c);
            const DColVKT* q = b.Column(c);
            ASSERT_EQ(p == nullptr, q == nullptr) << what;
            if (!p) continue;
            for (const auto& [e, f] : {std::pair(p->Min, q->Min), std::pair(p->Max, q->Max)}) {
                EXPECT_EQ(e.Value, f.Value) << what << " column " << c;
                EXPECT_EQ(e.TimeOfDay, f.TimeOfDay) << what << " column " << c;
                EXPECT_EQ(e.Date, f.Date) << what << " column " << c;
                EXPECT_EQ(e.RecordNumber, f.RecordNumber) << what << " column " << c;
            }
        }
    };
    for (int i = 0; i < 400 && !HasFailure(); ++i) {
        std::vector<uint8_t> bytes = randomRecording(rng);
        if (i % 2) damage(rng, bytes);
        check(bytes, (int[]){5, 6, 9}[rng() % 3], "recording " + std::to_string(i));
    }
    for (int i = 0; i < 120 && !HasFailure(); ++i) {
        MemoryImageBuilder b;
        const bool large = i % 2 == 0;
        double ch0 = large ? 300000.0 + double(rng() % 1000) : 50.0;
        const int blocks = 1 + int(rng() % 2);
        for (int k = 0; k < blocks; ++k) {
            StartRecordFields f =
                block(2024, 3, 1 + int(rng() % 27), 0x01, rng() % 2 ? 0.5f : 0.0f, int32_t(100 * (1 + rng() % 60)), ch0);
            if (i % 3 == 1) {
                f.IntervalHundredths = int32_t(1 + rng() % 250);
                f.MillisByte = int(rng() % 100);
                f.Second = int(rng() % 60);
            }
            b.StartRecord(f);
            channel0Readings(rng, b, f, int(rng() % 5000), 0, 3, ch0);
        }
        b.Erased();
        check(b.Data(), 9, std::string(large ? "large" : "small") + " values " + std::to_string(i));
    }
    // The one run keeps what it saw unless it fell back to the two runs.
    EXPECT_GT(seen, tried / 2);
}

// The document of a raw image opened as the data window opens one, and as
// the open was made before: the lines loaded over erased memory (0xFF),
// the first data found, the image compacted and its first data found again
// (at its start), decoded reading by reading (the two runs, every reading
// through the general steps, the dates and times of day stored), then the
// extremes and the times settled (UpdateMinMax, RebaseTimes).
// Empty when it opened, else why the decode failed.
std::string openTheOldWay(const std::string& name, DFileVKT& doc) {
    auto image = std::make_unique<XModemArray>(0x1000000);
    image->SkipBadLines = true;
    if (!image->LoadHexFile(name, true, 0xFF)) return "load: " + image->LoadError;
    image->FindFirstData();
    image->CompactData();
    image->FindFirstData();
    image->KeepTags = true;
    bool decoded = image->DecodeReadings(&doc, false);
    if (decoded) {
        image->ResetCursor();
        doc.ColumnCount = doc.ChannelCount;
        decoded = doc.Records->Resize(doc.ColumnCount, doc.RecordCount) && image->DecodeReadings(&doc, true);
    }
    if (!image->TempFileName.empty()) std::remove(image->TempFileName.c_str());
    if (!decoded) return image->DecodeError.empty() ? "decode" : image->DecodeError;
    if (doc.RecordCount > 0) {
        doc.UpdateMinMax();
        doc.RebaseTimes();
    }
    return {};
}

// Writes bytes as an Intel HEX raw image `name` (16-byte lines).
void writeRawImage(const std::vector<uint8_t>& bytes, const std::string& name) {
    XModemArray x(int32_t(bytes.size()));
    std::memcpy(x.Buffer.data(), bytes.data(), bytes.size());
    x.SetRecordLength(16);
    std::string text;
    for (const std::string& l : x.HexLines(false)) text += l + "\n";
    std::ofstream(name, std::ios::binary) << text;
}

// The minimum's and maximum's date and time of day of a raw image opened
// are those of the decoder's clock at that reading, where the times the
// rows keep (whole seconds since a start in hundredths) say otherwise: a
// start a fraction into its second with an interval of a fraction of one,
// a reading just after midnight, a recording longer than the times can
// count in hundredths (about 497 days). One channel and two, with and
// without interval counts; against the clock the image was written with
// and against the document of the reading-by-reading decode.
TEST(OpenRawImage, ExtremesTakeTheReadingsClock) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrom_openclock_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* what;
        int year, month, day, hour, minute, second, millisByte;
        int32_t interval;  // hundredths
        int readings;
        int lowAt, highAt;  // readings (from 0) of the minimum and the maximum
    };
    const Case cases[] = {
        {"12:00:00.099, every 0.95 s", 2024, 3, 5, 12, 0, 0, 99, 95, 40, 7, 1},
        {"23:59:59.099, every 0.95 s: 49 ms after midnight", 2024, 3, 5, 23, 59, 59, 99, 95, 40, 2, 1},
        {"year end, every 0.37 s", 2024, 12, 31, 23, 59, 58, 50, 37, 60, 7, 8},
        {"every 12 hours for 560 days", 2024, 1, 1, 0, 0, 0, 0, 4320000, 1120, 3, 1090},
        {"every 23:59:59.99 for 530 days, from 0.099 s", 2024, 1, 1, 23, 0, 0, 99, 8639999, 530, 500, 521},
    };
    for (const Case& c : cases) {
        for (const uint8_t channels : {uint8_t(0x01), uint8_t(0x03)}) {
            for (const bool windowed : {false, true}) {
                const std::string what = std::string(c.what) + (channels == 0x03 ? ", two channels" : "") +
                                         (windowed ? ", interval counts" : "");
                MemoryImageBuilder b;
                StartRecordFields f = block(c.year, c.month, c.day, channels, windowed ? 0.5f : 0.0f, c.interval, 100.0);
                f.Hour = c.hour;
                f.Minute = c.minute;
                f.Second = c.second;
                f.MillisByte = c.millisByte;
                ASSERT_TRUE(b.StartRecord(f)) << what;
                for (int i = 0; i < c.readings; ++i) {
                    ReadingFields r;
                    // Rising and falling in turn; the extremes once each.
                    r.Channel0 = i == 0 ? 100.0 : i == c.lowAt ? 10.0 : i == c.highAt ? 190.0 : 100.0 + (i % 2);
                    r.Raw[1] = 50 + i % 7;
                    r.ExtraIntervals = windowed ? i % 3 : 0;
                    ASSERT_TRUE(b.Reading(r)) << what << " reading " << i;
                }
                b.Erased();
                const std::vector<ExpectedReading>& clock = b.Expected();
                ASSERT_EQ(int(clock.size()), c.readings);
                const std::string name = (dir / "clock.FR").string();
                writeRawImage(b.Data(), name);
                DFileVKT a, old;
                ASSERT_EQ(OpenRawImage(name, a, nullptr).Result, RawImageOpen::Opened) << what;
                ASSERT_EQ(openTheOldWay(name, old), "") << what;
                ASSERT_EQ(a.RecordCount, c.readings) << what;
                const DColVKT& p = *a.Column(0);
                EXPECT_EQ(p.Min.Value, 10.0f) << what;
                EXPECT_EQ(p.Min.RecordNumber, c.lowAt + 1) << what;
                EXPECT_EQ(p.Min.Date, clock[size_t(c.lowAt)].Date) << what;
                EXPECT_EQ(p.Min.TimeOfDay, clock[size_t(c.lowAt)].SecondsOfDay) << what;
                EXPECT_EQ(p.Max.Value, 190.0f) << what;
                EXPECT_EQ(p.Max.RecordNumber, c.highAt + 1) << what;
                EXPECT_EQ(p.Max.Date, clock[size_t(c.highAt)].Date) << what;
                EXPECT_EQ(p.Max.TimeOfDay, clock[size_t(c.highAt)].SecondsOfDay) << what;
                ASSERT_EQ(a.Records->ColumnCount, old.Records->ColumnCount) << what;
                for (int k = 0; k < a.Records->ColumnCount; ++k) {
                    const DColVKT& q = *a.Column(k);
                    const DColVKT& o = *old.Column(k);
                    for (const auto& [e, g] : {std::pair(q.Min, o.Min), std::pair(q.Max, o.Max)}) {
                        EXPECT_EQ(e.Value, g.Value) << what << " column " << k;
                        EXPECT_EQ(e.TimeOfDay, g.TimeOfDay) << what << " column " << k;
                        EXPECT_EQ(e.Date, g.Date) << what << " column " << k;
                        EXPECT_EQ(e.RecordNumber, g.RecordNumber) << what << " column " << k;
                    }
                }
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Two opens of the same raw image gave the same document, field for field.
void expectSameDocument(const DFileVKT& a, const DFileVKT& b, const std::string& what) {
    EXPECT_EQ(a.StartDate, b.StartDate) << what;
    EXPECT_EQ(a.StartTime, b.StartTime) << what;
    EXPECT_EQ(a.EndDate, b.EndDate) << what;
    EXPECT_EQ(a.EndTime, b.EndTime) << what;
    EXPECT_EQ(a.RecordCount, b.RecordCount) << what;
    EXPECT_EQ(a.ChannelCount, b.ChannelCount) << what;
    EXPECT_EQ(a.ColumnCount, b.ColumnCount) << what;
    EXPECT_EQ(a.SampleWindow, b.SampleWindow) << what;
    const DRecordVKT& r = *a.Records;
    const DRecordVKT& q = *b.Records;
    ASSERT_EQ(r.Capacity, q.Capacity) << what;
    ASSERT_EQ(r.ColumnCount, q.ColumnCount) << what;
    EXPECT_TRUE(r.RecordNumbers == q.RecordNumbers) << what;
    EXPECT_EQ(r.Times, q.Times) << what;
    EXPECT_TRUE(r.Dates == q.Dates) << what;
    EXPECT_TRUE(r.TimesOfDay == q.TimesOfDay) << what;
    for (int c = 0; c < r.ColumnCount; ++c) {
        ASSERT_EQ(r.Column(c) == nullptr, q.Column(c) == nullptr) << what;
        if (!r.Column(c)) continue;
        const DColVKT& p = *r.Column(c);
        const DColVKT& o = *q.Column(c);
        ASSERT_EQ(p.Values.size(), o.Values.size()) << what;
        if (!p.Values.empty()) {
            EXPECT_EQ(0, std::memcmp(p.Values.data(), o.Values.data(), p.Values.size() * sizeof(double)))
                << what << " column " << c;
        }
        for (const auto& [e, f] : {std::pair(p.Min, o.Min), std::pair(p.Max, o.Max)}) {
            EXPECT_EQ(e.Value, f.Value) << what << " column " << c;
            EXPECT_EQ(e.TimeOfDay, f.TimeOfDay) << what << " column " << c;
            EXPECT_EQ(e.Date, f.Date) << what << " column " << c;
            EXPECT_EQ(e.RecordNumber, f.RecordNumber) << what << " column " << c;
        }
    }
}

// Raw images as files, whole, with lines missing (memory the load leaves
// erased inside the readings), behind stored zeros, and as a captured text
// with damaged and foreign lines: the open gives the document the old open
// gave, field for field.
TEST(OpenRawImage, GivesTheDocumentOfTheFilledLoadCompactedAndDecoded) {
    std::mt19937 rng(6061);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrom_openraw_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int failed = 0;
    for (int i = 0; i < 24 && !HasFailure(); ++i) {
        // Blocks of one channel set, so that the readings decode.
        static const uint8_t sets[] = {0x01, 0x03, 0x0F};
        const uint8_t set = sets[rng() % 3];
        std::vector<uint8_t> bytes = recording(rng, std::vector<uint8_t>(1 + rng() % 3, set), 1 + int(rng() % 300), rng() % 2);
        const int way = i % 4;
        if (way == 2) bytes.insert(bytes.begin(), size_t(1 + rng() % 40), uint8_t(0));
        XModemArray x(int32_t(bytes.size()));
        std::memcpy(x.Buffer.data(), bytes.data(), bytes.size());
        x.SetRecordLength(int32_t(1 + rng() % 32));
        std::vector<std::string> lines = x.HexLines(false);
        std::string text;
        for (size_t k = 0; k < lines.size(); ++k) {
            if (way == 1 && k > 0 && rng() % 5 == 0 && lines[k].rfind(":00000001", 0) != 0) continue;  // a line lost
            if (way == 3) {
                if (rng() % 7 == 0) text += "OK\r\n";
                if (rng() % 9 == 0) text += lines[k].substr(0, lines[k].size() / 2) + "\r\n";  // a damaged line
                text += "> " + lines[k] + "\r\n";
            } else {
                text += lines[k] + "\n";
            }
        }
        const std::string name = (dir / ("image" + std::to_string(i) + ".FR")).string();
        {
            std::ofstream out(name, std::ios::binary);
            out << text;
        }
        const std::string what = "image " + std::to_string(i) + ", way " + std::to_string(way);
        DFileVKT a, b;
        const RawImageOpen opened = OpenRawImage(name, a, nullptr);
        const std::string old = openTheOldWay(name, b);
        if (opened.Result != RawImageOpen::Opened) {
            // A damaged capture may not decode: then neither way does.
            EXPECT_EQ(opened.Result, RawImageOpen::DecodeFailed) << what << ": " << opened.Error;
            EXPECT_EQ(opened.Error, old) << what;
            ++failed;
            continue;
        }
        ASSERT_EQ(old, "") << what;
        expectSameDocument(a, b, what);
    }
    EXPECT_LE(failed, 3);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A download that begins with stored zeros is compacted to its first byte
// that is not zero: its readings are all there, from the first, as in the
// same image stored without the zeros.
TEST(OpenRawImage, StoredZerosBeforeTheReadingsLoseNoReading) {
    std::mt19937 rng(7177);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrom_openzeros_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const std::vector<uint8_t>& bytes, const std::string& stem) {
        XModemArray x(int32_t(bytes.size()));
        std::memcpy(x.Buffer.data(), bytes.data(), bytes.size());
        x.SetRecordLength(16);
        std::string text;
        for (const std::string& l : x.HexLines(false)) text += l + "\n";
        const std::string name = (dir / (stem + ".FR")).string();
        std::ofstream(name, std::ios::binary) << text;
        return name;
    };
    for (const size_t zeros : {size_t(1), size_t(7), size_t(16), size_t(300)}) {
        const std::vector<uint8_t> plain = recording(rng, {0x03}, 50, false);
        std::vector<uint8_t> behind(zeros, 0);
        behind.insert(behind.end(), plain.begin(), plain.end());
        DFileVKT a, b;
        ASSERT_EQ(OpenRawImage(write(plain, "plain"), a, nullptr).Result, RawImageOpen::Opened);
        ASSERT_EQ(OpenRawImage(write(behind, "behind"), b, nullptr).Result, RawImageOpen::Opened) << zeros;
        ASSERT_EQ(a.RecordCount, 50);
        EXPECT_EQ(b.RecordCount, a.RecordCount) << zeros << " zeros";
        EXPECT_EQ(b.StartDate, a.StartDate) << zeros << " zeros";
        EXPECT_EQ(b.StartTime, a.StartTime) << zeros << " zeros";
        ASSERT_EQ(b.Records->ColumnCount, a.Records->ColumnCount) << zeros << " zeros";
        for (int c = 0; c < a.Records->ColumnCount; ++c) {
            const DColVKT* p = a.Records->Column(c);
            const DColVKT* q = b.Records->Column(c);
            ASSERT_EQ(p == nullptr, q == nullptr);
            if (p) {
                EXPECT_TRUE(q->Values == p->Values) << zeros << " zeros, column " << c;
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Recordings far longer than the stretch of memory brought in ahead of the
// rows: one channel (the fast walk) and three (the reading by reading
// walk), each over several stretches. The one run still gives what the two
// runs give.
TEST(XModemArrayOneRun, MatchesTheTwoRunsOnLongRecordings) {
    std::mt19937 rng(9091);
    struct Case {
        const char* what;
        uint8_t set;
        int readings;
    } cases[] = {{"one channel", 0x01, 1300000}, {"three channels", 0x07, 700000}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = recording(rng, {c.set}, c.readings, false);
        compareOn(bytes, int32_t(bytes.size()) + 40, 9, -1, c.what);
        if (HasFailure()) break;
    }
}

// The open on a thread of its own gives what the open gives, also for
// images that do not open, and wakes its waiter once when it ends.
TEST(RawImageOpening, GivesWhatTheOpenGives) {
    std::mt19937 rng(5051);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrom_opening_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& stem, const std::string& text) {
        const std::string name = (dir / (stem + ".FR")).string();
        std::ofstream(name, std::ios::binary) << text;
        return name;
    };
    auto hexOf = [](const std::vector<uint8_t>& bytes) {
        XModemArray x(int32_t(bytes.size()));
        std::memcpy(x.Buffer.data(), bytes.data(), bytes.size());
        std::string text;
        for (const std::string& l : x.HexLines(false)) text += l + "\n";
        return text;
    };
    const std::string whole = hexOf(recording(rng, {0x03, 0x03}, 400, true));
    std::string damaged = whole;
    damaged.insert(damaged.find('\n') + 1, ":10000000DAMAGED\r\n");
    const struct {
        const char* what;
        std::string name;
        RawImageOpen::Outcome result;
    } cases[] = {
        {"an image", write("whole", whole), RawImageOpen::Opened},
        {"a damaged line", write("damaged", damaged), RawImageOpen::Opened},
        {"no Intel HEX", write("garbage", "garbage\r\n"), RawImageOpen::LoadFailed},
        {"erased memory alone", write("erased", hexOf(std::vector<uint8_t>(64, 0xFF))), RawImageOpen::Opened},
        {"no file", (dir / "missing.FR").string(), RawImageOpen::LoadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DFileVKT direct;
        const RawImageOpen expected = OpenRawImage(c.name, direct, nullptr);
        RawImageOpening opening(c.name);
        std::atomic<int> woken{0};
        opening.SetWaker([&woken] { ++woken; });
        opening.Wait();
        EXPECT_TRUE(opening.Done());
        EXPECT_TRUE(opening.FileUnchanged());
        EXPECT_EQ(woken.load(), 1);
        // A waiter that comes after the end is woken at once.
        opening.SetWaker([&woken] { ++woken; });
        EXPECT_EQ(woken.load(), 2);
        const RawImageOpen got = opening.Result();
        EXPECT_EQ(got.Result, c.result) << got.Error;
        EXPECT_EQ(got.Result, expected.Result);
        EXPECT_EQ(got.Error, expected.Error);
        EXPECT_EQ(got.SkippedLines, expected.SkippedLines);
        EXPECT_EQ(got.OutOfMemory, expected.OutOfMemory);
        std::unique_ptr<DFileVKT> doc = opening.TakeDocument();
        EXPECT_EQ(opening.TakeDocument(), nullptr);  // handed over once
        if (expected.Result != RawImageOpen::Opened) {
            EXPECT_EQ(doc, nullptr);
            continue;
        }
        ASSERT_NE(doc, nullptr);
        expectSameDocument(*doc, direct, c.what);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A file of another kind named as a raw image holds no Intel HEX record:
// it is told so, by its first line that is no record and why, as the HEX
// reader finds it, not as an image without readings. A file of records
// without data is still an empty image.
TEST(OpenRawImage, AFileWithoutARecordIsToldItIsNotIntelHex) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrom_openforeign_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string binary;
    for (int i = 0; i < 70000; ++i) binary += char(0x80 + i % 0x80);  // no line end, no colon
    std::mt19937 rng(70);
    std::string random(70 * 1024, '\0');
    for (char& c : random) c = char(rng() & 0xFF);
    struct Case {
        const char* what;
        std::string bytes;
        RawImageOpen::Outcome result;
        std::string error;  // whole, or its start when it ends in "..."
    };
    const Case cases[] = {
        {"binary bytes", binary, RawImageOpen::LoadFailed,
         "it is not Intel HEX: line 1: no colon at the start of the record"},
        {"a letter after blank lines", "\r\n  \r\nDear Sir,\r\n:10000000\r\n", RawImageOpen::LoadFailed,
         "it is not Intel HEX: line 3: no colon at the start of the record"},
        {"a colon inside a line", "Subject: readings\n", RawImageOpen::LoadFailed,
         "it is not Intel HEX: line 1: bad hex digit ' ' at column 2"},
        {"a damaged record", ":10000000ZZ\n", RawImageOpen::LoadFailed,
         "it is not Intel HEX: line 1: bad hex digit 'Z' at column 10"},
        {"random bytes", random, RawImageOpen::LoadFailed, "it is not Intel HEX: line ..."},
        {"an end record alone", ":00000001FF\r\n", RawImageOpen::DecodeFailed, "the image is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = (dir / "foreign.FR").string();
        std::ofstream(name, std::ios::binary) << c.bytes;
        DFileVKT doc;
        const RawImageOpen opened = OpenRawImage(name, doc, nullptr);
        EXPECT_EQ(opened.Result, c.result);
        if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "...") == 0)
            EXPECT_EQ(opened.Error.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << opened.Error;
        else
            EXPECT_EQ(opened.Error, c.error);
        EXPECT_EQ(doc.RecordCount, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Asked by the load once the file is open: changes the file then, once,
// as a download still writing it would.
class ChangesTheFileOnceOpen : public HexArrayHost {
public:
    explicit ChangesTheFileOnceOpen(std::function<void()> change) : change_(std::move(change)) {
        SetDefaultHexArrayHost(this);
    }
    ~ChangesTheFileOnceOpen() override { SetDefaultHexArrayHost(nullptr); }
    bool AllowSCADA() const override {
        if (change_) std::exchange(change_, nullptr)();
        return false;
    }
    bool Changed() const { return !change_; }

private:
    mutable std::function<void()> change_;
};

// A raw image that changes while it is opened (a download appending to
// it, or cutting it) is read to the size it had when opened, never on to
// its moving end: the document is the one the same bytes give in a file
// that stays as it is, and the change is said.
TEST(OpenRawImage, AFileThatChangesWhileItOpensIsReadToItsSizeAtTheOpen) {
    std::mt19937 rng(2828);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kestrom_opengrowing_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A download of which a third has arrived when the open begins.
    const std::vector<uint8_t> all = recording(rng, {0x03, 0x01}, 300, false);
    XModemArray x(int32_t(all.size()));
    std::memcpy(x.Buffer.data(), all.data(), all.size());
    x.SetRecordLength(16);
    const std::vector<std::string> records = x.HexLines(false);
    std::string growing, further;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].rfind(":00000001", 0) != 0) (i < records.size() / 3 ? growing : further) += records[i] + "\r\n";
    const std::string whole = growing + ":00000001FF\r\n";
    ASSERT_FALSE(further.empty());
    struct Case {
        const char* what;
        std::string atOpen;   // what the file holds when opened
        std::string written;  // appended once it is open ...
        size_t cutTo;         // ... or the file cut to this size (when written is empty)
        std::string told;
    };
    const Case cases[] = {
        {"a download still appending", growing, further, 0,
         "it changed while it was read: the " + std::to_string(growing.size()) +
             " bytes it had when opened were read, not what was written to it since"},
        {"appended to after its end record", whole, further + ":00000001FF\r\n", 0,
         "it changed while it was read: the " + std::to_string(whole.size()) +
             " bytes it had when opened were read, not what was written to it since"},
        {"cut in a line", whole, "", whole.size() / 2 + 7,
         "it changed while it was read: only " + std::to_string(whole.size() / 2 + 7) + " of the " +
             std::to_string(whole.size()) + " bytes it had when opened could be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = (dir / "QUELDII.FR").string();
        const std::string same = (dir / "SAME.FR").string();
        std::ofstream(name, std::ios::binary) << c.atOpen;
        // The bytes the open can read, in a file that stays as it is.
        std::ofstream(same, std::ios::binary) << (c.written.empty() ? c.atOpen.substr(0, c.cutTo) : c.atOpen);
        DFileVKT expected;
        const RawImageOpen still = OpenRawImage(same, expected, nullptr);
        ASSERT_EQ(still.Result, RawImageOpen::Opened) << still.Error;
        EXPECT_EQ(still.Changed, "");

        DFileVKT doc;
        RawImageOpen opened;
        {
            ChangesTheFileOnceOpen host([&] {
                if (!c.written.empty())
                    std::ofstream(name, std::ios::binary | std::ios::app) << c.written;
                else
                    std::filesystem::resize_file(name, c.cutTo);
            });
            opened = OpenRawImage(name, doc, nullptr);
            ASSERT_TRUE(host.Changed());
        }
        ASSERT_EQ(opened.Result, RawImageOpen::Opened) << opened.Error;
        EXPECT_EQ(opened.Changed, c.told);
        EXPECT_EQ(opened.SkippedLines, still.SkippedLines);
        expectSameDocument(doc, expected, c.what);
        // Opened again as it is now, it says nothing.
        DFileVKT now;
        EXPECT_EQ(OpenRawImage(name, now, nullptr).Changed, "");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(XModemArrayOneRun, EmptyImageIsAnError) {
    XModemArray x(0);
    DFileVKT f;
    EXPECT_FALSE(x.DecodeIntoNewFile(f));
    EXPECT_FALSE(x.DecodeError.empty());
    EXPECT_FALSE(x.DecodeOutOfMemory);
}

}  // namespace
