// The readings decoder: a hand-written image, the worked cases of the
// recording format, and the limits it must keep.
#include "recording/DFileVKT.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"

#include "test_decoder_support.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace {

using decodertest::Decode;
using decodertest::Host;

// One block written byte by byte from the layout of the recording format:
// 15 March 2024 10:30:00, channels 0 and 1, no window, interval 10 s, first
// value 1000.00 psi, three readings, then erased memory.
const std::vector<uint8_t> kGolden = {
    0x5A,                                            // 0: a byte before the first block
    0xFF, 0x24, 0x03, 0x15, 0x10, 0x30, 0x00, 0x00,  // 1..8: start, yy mm dd hh mm ss, 7th byte
    0x1D,                                            // 9: marker
    0x03,                                            // 10: channels: slots 0 and 1
    0x00, 0x00, 0x00, 0x00,                          // 11..14: window 0.0
    0x00, 0x00, 0x10, 0x00,                          // 15..18: interval 00:00:10.00
    0x47, 0xC3, 0x50, 0x00,                          // 19..22: first value 100000.0 hundredths
    0x00, 0x9F, 0x90,                                // 23..25: ch0 +0; ch1 absolute 31*64+16 = 2000
    0x05, 0x03,                                      // 26..27: ch0 +5; ch1 +3
    0xC0, 0x64, 0xC1, 0x06,                          // 28..31: ch0 -100; ch1 -(1*64+6) = -70
    0xFF, 0xFF, 0xFF, 0x00,                          // 32..35: erased memory
};
// The same day count that DMYToDate returns: the carry cases below use 154938 for 16 March 2024
// and 154922 for 29 February, one day after and fifteen days before this one.
constexpr int32_t kGoldenDay = 154937;  // 15 March 2024

// Returns the image by value with no Decoder attached. A test that needs a Host must set the
// pointer itself and keep that Host alive while the image decodes.
XModemArray goldenImage() {
    XModemArray x(64);
    // The 36 golden bytes fill only the front of the 64-byte buffer. The zeros behind them are
    // part of the tests, because the byte-role test expects them to be tagged.
    std::memcpy(x.Buffer.data(), kGolden.data(), kGolden.size());
    x.FindFirstData();
    return x;
}

// Follows both channels through their differences. Channel 0 runs 100000, 100005, 99905
// hundredths. Channel 1 runs 2000, 2003, 1933 raw, and with a span of 100 the first gives (2000 -
// 655) / 1966.08 x 100 = 68.41.
TEST(Decoder, GoldenImageDecodesToItsReadings) {
    XModemArray x(64);
    std::memcpy(x.Buffer.data(), kGolden.data(), kGolden.size());
    x.FindFirstData();
    Host h;
    x.Decoder = &h;
    // The callback sets up the file's columns before the values are stored. Calibration scales by
    // the span, so setting it after the decode would come too late for the expected values.
    auto f = Decode(x, 2, [](DFileVKT& f) { f.Column(1)->RangeSpan = 100.0; });

    EXPECT_EQ(f->RecordCount, 3);
    EXPECT_EQ(f->ChannelCount, 2);
    EXPECT_EQ(f->SampleWindow, 0);
    EXPECT_EQ(f->StartDate, kGoldenDay);
    // Hundredths of a second since midnight: 10.5 h x 3600 x 100 = 3780000. TimesOfDay below
    // counts whole seconds instead, so the same moment appears there as 37800.
    EXPECT_EQ(f->StartTime, 3780000);
    const DRecordVKT& r = *f->Records;
    EXPECT_EQ(r.RecordNumbers, (std::vector<int32_t>{1, 2, 3}));
    // Elapsed time since the first reading, in hundredths: the 10 s interval adds 1000 for each
    // reading.
    EXPECT_EQ(r.Times, (std::vector<uint32_t>{0, 1000, 2000}));
    EXPECT_EQ(r.TimesOfDay, (std::vector<int32_t>{37800, 37810, 37820}));
    EXPECT_EQ(r.Dates, (std::vector<int32_t>{kGoldenDay, kGoldenDay, kGoldenDay}));
    const double ch0[] = {1000.00, 1000.05, 999.05};
    // (raw - 655) / 1966.08 x span on the newer boards
    const double ch1[] = {68.41024, 68.56283, 65.00244};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(f->Column(0)->Values[size_t(i)], ch0[i], 1e-3) << i;
        EXPECT_NEAR(f->Column(1)->Values[size_t(i)], ch1[i], 1e-3) << i;
    }
    EXPECT_NEAR(f->Column(0)->Min.Value, 999.05, 1e-3);
    EXPECT_NEAR(f->Column(0)->Max.Value, 1000.05, 1e-3);
    EXPECT_NEAR(f->Column(1)->Min.Value, 65.00244, 1e-3);
    EXPECT_NEAR(f->Column(1)->Max.Value, 68.56283, 1e-3);
    // The host must be told of as many ends as starts, so that whatever it opens at a start is
    // also closed.
    EXPECT_EQ(h.starts, 2);
    EXPECT_EQ(h.ends, 2);

    // The older boards calibrate as (raw - 800) / 2400 x span.
    XModemArray old = goldenImage();
    Host oldHost;
    oldHost.rev = 5;
    old.Decoder = &oldHost;
    // RangeMin is added after scaling: (2000 - 800) / 2400 x 100 + 10 = 60. The minimum of 10
    // makes a forgotten offset show up, which the first half of the test, with its minimum left
    // alone, could not do.
    auto g = Decode(old, 2, [](DFileVKT& f) { f.Column(1)->RangeSpan = 100.0; f.Column(1)->RangeMin = 10.0; });
    EXPECT_NEAR(g->Column(1)->Values[0], (2000 - 800) / 2400.0 * 100 + 10, 1e-3);
}

// Checks which role the decoder gives each byte. A tag stands on the first byte of an element and
// the bytes that continue it stay 0, so the date bytes at 3 to 8 are covered by the tag at 2.
// Two-byte readings are the exception: each byte has its own tag, 17 and 18 for channel 0, 20 and
// 21 for channel 1.
TEST(Decoder, GoldenImageByteRoles) {
    XModemArray x = goldenImage();
    // Both switches must be on before the run, since tags and per-reading details are gathered
    // while decoding. The next test shows that they are off unless asked for.
    x.KeepTags = true;
    x.KeepReadingDetails = true;
    // With no file and a false second argument the run only counts and tags; no values are stored
    // anywhere.
    ASSERT_TRUE(x.DecodeReadings(nullptr, false));
    EXPECT_EQ(x.ReadingCounter, 3);
    const std::map<int, int> tags = {{0, 1},   {1, 8},   {2, 9},   {9, 10},  {10, 11}, {11, 14}, {15, 15},
                                     {19, 16}, {23, 17}, {24, 20}, {25, 21}, {26, 17}, {27, 20}, {28, 17},
                                     {29, 18}, {30, 20}, {31, 21}, {32, 12}, {35, 22}};
    for (int p = 0; p < 36; ++p) {
        auto it = tags.find(p);
        EXPECT_EQ(x.Written[size_t(p)], it == tags.end() ? 0 : it->second) << "position " << p;
    }
    // Tagging stops at 62, two below the buffer size of 64, the same distance from the end as in
    // the trailing-zeros test.
    for (int p = 36; p <= 62; ++p) EXPECT_EQ(x.Written[size_t(p)], 22) << p;  // one run of zeros
    // Only the first EntryCount elements of EntryIndex are compared. The map iterates in ascending
    // position, so the index must be in that order too. The zeros from 36 on have tags but no
    // entries of their own: they belong to the entry at 35.
    std::vector<int32_t> entries(x.EntryIndex.begin(), x.EntryIndex.begin() + x.EntryCount);
    std::vector<int32_t> want;
    for (auto [p, t] : tags) want.push_back(p);
    EXPECT_EQ(entries, want);

    // Reading numbers, dates and times of the reading bytes.
    const int32_t numbers[] = {1, 1, 1, 2, 2, 3, 3, 3, 3};
    // Bytes 23 to 25 make reading 1, 26 and 27 reading 2, and 28 to 31 reading 3. The time follows
    // from the number: reading 3 is at 37800 + 10 x 2 = 37820.
    for (int p = 23; p <= 31; ++p) {
        EXPECT_EQ(x.ReadingNumbers[size_t(p)], numbers[p - 23]) << p;
        EXPECT_EQ(x.ReadingDates[size_t(p)], kGoldenDay) << p;
        EXPECT_EQ(x.ReadingTimes[size_t(p)], 37800 + 10 * (numbers[p - 23] - 1)) << p;
    }
    EXPECT_EQ(x.ReadingNumbers[2], 1);   // the header belongs to the first reading
    EXPECT_EQ(x.ReadingNumbers[0], 0);   // unknown bytes to none
    EXPECT_EQ(x.ReadingNumbers[32], 0);
}

// Per-byte details cost memory for each byte of the image, so a plain decode must leave the detail
// vectors unallocated and the tags at zero.
TEST(Decoder, PlainDecodeKeepsNoPerByteDetails) {
    XModemArray x = goldenImage();
    auto f = Decode(x);
    EXPECT_EQ(f->RecordCount, 3);
    EXPECT_TRUE(x.EntryIndex.empty());
    EXPECT_TRUE(x.ReadingNumbers.empty());
    EXPECT_TRUE(x.ReadingDates.empty());
    EXPECT_TRUE(x.ReadingTimes.empty());
    for (uint8_t w : x.Written) EXPECT_EQ(w, 0);
}

// ---------------------------------------------------------------- builder-made recordings

StartRecordFields block(int y, int mo, int d, int h, int mi, int s, uint8_t channels, float window, int32_t interval,
                        double first) {
    // Fills the header of one block. The interval is in hundredths of a second (1000 is 10 s), the
    // window in seconds, and the first value in the units of channel 0. Bits 0 to 4 of the channel
    // byte switch slots 0 to 4, bit 5 slots 5 and 6, bit 6 slots 7 to 10, bit 7 slots 11 and 12.
    StartRecordFields f;
    f.Year = y;
    f.Month = mo;
    f.Day = d;
    f.Hour = h;
    f.Minute = mi;
    f.Second = s;
    f.Channels = channels;
    f.Window = window;
    f.IntervalHundredths = interval;
    f.FirstValue = first;
    return f;
}

ReadingFields reading(double ch0, int extra = 0) {
    // The extra intervals delay the reading that follows, not this one. The tests give them only
    // in blocks with a window above zero.
    ReadingFields r;
    r.Channel0 = ch0;
    r.ExtraIntervals = extra;
    return r;
}

XModemArray imageOf(const MemoryImageBuilder& b, int32_t slack = 16) {
    // The slack leaves zero bytes behind the recording, so the decoder meets the end of the data
    // before the end of the buffer.
    XModemArray x(int32_t(b.Data().size()) + slack);
    // EXPECT rather than ASSERT: the fatal macros return without a value and would not compile in
    // a function that returns an image.
    EXPECT_TRUE(b.CopyTo(x));
    return x;
}

TEST(Decoder, IntervalCountAdvancesTheNextReading) {
    // A trailer byte 3 with an interval of 1000 hundredths: the next reading
    // comes 40 s later (the interval and three more).
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 6, 1, 12, 0, 0, 0x01, 5.0f, 1000, 100.0)));
    ASSERT_TRUE(b.Reading(reading(100.0, 3)));
    ASSERT_TRUE(b.Reading(reading(100.5)));
    ASSERT_TRUE(b.Reading(reading(100.25)));
    b.Erased();
    XModemArray x = imageOf(b);
    auto f = Decode(x);
    ASSERT_EQ(f->RecordCount, 3);
    // The count of 3 on the first reading moves the second to 1000 x (1 + 3) = 4000. The second
    // has no extra, so the third follows one plain interval later, at 5000.
    EXPECT_EQ(f->Records->Times, (std::vector<uint32_t>{0, 4000, 5000}));
    // The window is kept in tenths of a second: 5.0 s becomes 50.
    EXPECT_EQ(f->SampleWindow, 50);
    EXPECT_NEAR(f->Column(0)->Values[2], 100.25, 1e-4);
}

// Two readings per case are enough: the first fixes the start, and the second must land on the
// right day and second after the carry.
TEST(Decoder, TimeCarriesIntoDaysMonthsAndYears) {
    struct Case { int y, mo, d, h, mi, s; int32_t interval; int extra; int32_t day2; int32_t tod2; };
    // Intervals are in hundredths: 360000 is one hour, 4320000 twelve hours, 8280000 twenty-three.
    // The last two columns are the day number and the second of the day expected for the second
    // reading. The February pair differs only in the year, so it separates leap from common years.
    const Case cases[] = {
        {2024, 3, 15, 23, 59, 50, 2000, 0, 154938, 10},              // 23:59:50 + 20 s
        {2024, 2, 28, 23, 0, 0, 360000, 0, 154922, 0},               // 28 Feb + 1 h: 29 Feb 2024
        {2023, 2, 28, 23, 0, 0, 360000, 0, DMYToDate(1, 3, 2023), 0},
        {2023, 12, 31, 12, 0, 0, 4320000, 0, DMYToDate(1, 1, 2024), 0},
        // 23 h x 11 intervals: 10 days and 13 hours later
        {2024, 1, 1, 0, 0, 0, 8280000, 10, DMYToDate(1, 1, 2024) + 10, 13 * 3600},
        // 23 h x 201 intervals: 192 days and 15 hours, into July
        {2024, 1, 1, 0, 0, 0, 8280000, 200, DMYToDate(11, 7, 2024), 15 * 3600},
    };
    for (const Case& c : cases) {
        MemoryImageBuilder b;
        ASSERT_TRUE(b.StartRecord(block(c.y, c.mo, c.d, c.h, c.mi, c.s, 0x01, c.extra ? 1.0f : 0.0f, c.interval, 5.0)));
        ASSERT_TRUE(b.Reading(reading(5.0, c.extra)));
        ASSERT_TRUE(b.Reading(reading(5.0)));
        b.Erased();
        XModemArray x = imageOf(b);
        auto f = Decode(x);
        ASSERT_EQ(f->RecordCount, 2);
        EXPECT_EQ(f->Records->Dates[1], c.day2) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(f->Records->TimesOfDay[1], c.tod2) << c.y << "-" << c.mo << "-" << c.d;
        // The product is formed in 64 bits so that the expectation itself cannot overflow,
        // whatever interval and count a new case brings.
        EXPECT_EQ(int64_t(f->Records->Times[1]), int64_t(c.interval) * (1 + c.extra));
    }
}

TEST(Decoder, ThirtyFirstOfAprilIsNoStartRecord) {
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 4, 30, 8, 0, 0, 0x01, 0.0f, 100, 1.0)));
    ASSERT_TRUE(b.Reading(reading(1.0)));
    std::vector<uint8_t> bytes = b.Data();
    XModemArray good(int32_t(bytes.size()) + 8);
    std::memcpy(good.Buffer.data(), bytes.data(), bytes.size());
    // The check starts just after the 0xFF that opens the block. The builder's stream has no byte
    // before the block, so every offset here is one lower than in the golden image: year 1, month
    // 2, day 3, marker 8, interval from 14. The later checks reuse this cursor and rely on
    // IsStartRecord leaving it in place.
    good.Cursor = 1;
    EXPECT_TRUE(good.IsStartRecord());
    // The block was written for 30 April, so this one byte turns a valid date into 31 April, whose
    // digits are fine but whose day does not exist.
    bytes[3] = 0x31;
    std::memcpy(good.Buffer.data(), bytes.data(), bytes.size());
    EXPECT_FALSE(good.IsStartRecord());
    struct Bad { int at; uint8_t byte; };
    // Each entry breaks one field. Some are no decimal digits (0x9A, 0x6A, 0xAB, 0xFA), others are
    // out of range: month 13, day 0, hour 24, minute 61. Byte 8 is the marker, 0x1C in place of
    // 0x1D. Bytes 14, 15 and 17 belong to the interval, which has to pass the same kind of check
    // as the clock.
    for (const Bad& bad : {Bad{1, 0x9A}, Bad{2, 0x13}, Bad{3, 0x00}, Bad{4, 0x24}, Bad{5, 0x61}, Bad{6, 0x6A},
                           Bad{7, 0xAB}, Bad{8, 0x1C}, Bad{14, 0x24}, Bad{15, 0x61}, Bad{17, 0xFA}}) {
        // Starts again from the intact block, so that a rejection can only come from the one byte
        // changed here.
        std::vector<uint8_t> v = b.Data();
        v[size_t(bad.at)] = bad.byte;
        std::memcpy(good.Buffer.data(), v.data(), v.size());
        EXPECT_FALSE(good.IsStartRecord()) << "byte " << bad.at;
    }
    // 29 February only in years divisible by 4; month 0 is read as January.
    for (auto [yy, mm, dd, ok] : {std::tuple{0x24, 0x02, 0x29, true}, std::tuple{0x23, 0x02, 0x29, false},
                                  std::tuple{0x23, 0x00, 0x31, true}, std::tuple{0x23, 0x12, 0x31, true}}) {
        std::vector<uint8_t> v = b.Data();
        v[1] = uint8_t(yy);
        v[2] = uint8_t(mm);
        v[3] = uint8_t(dd);
        std::memcpy(good.Buffer.data(), v.data(), v.size());
        EXPECT_EQ(good.IsStartRecord(), ok) << std::hex << yy << "/" << mm << "/" << dd;
    }
}

// With year and month erased the day byte still says 9. A reference of 9 July 2024 agrees with it
// and supplies the lost bytes; 10 July does not agree and -1 stands for no date, so both leave the
// block as it is.
TEST(Decoder, DamagedFirstStartRecordIsRepairedFromTheReferenceDate) {
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 7, 9, 6, 0, 0, 0x01, 0.0f, 100, 50.0)));
    ASSERT_TRUE(b.Reading(reading(50.0)));
    ASSERT_TRUE(b.Reading(reading(50.5)));
    b.Erased();
    std::vector<uint8_t> bytes = b.Data();
    bytes[1] = 0xFF;  // year and month lost
    bytes[2] = 0xFF;
    struct Case { int32_t reference; bool repair; };
    for (const Case& c : {Case{DMYToDate(9, 7, 2024), true}, Case{DMYToDate(10, 7, 2024), false}, Case{-1, false}}) {
        XModemArray x(int32_t(bytes.size()) + 8);
        std::memcpy(x.Buffer.data(), bytes.data(), bytes.size());
        x.FindFirstData();
        Host h;
        h.reference = c.reference;
        x.Decoder = &h;
        ASSERT_TRUE(x.DecodeReadings(nullptr, false));
        // The repair is written into the image itself, as two-digit decimal bytes: 2024 becomes
        // 0x24 and July 0x07. Reading the buffer after the run therefore shows whether it took
        // place.
        EXPECT_EQ(x.ReadByte(1), c.repair ? 0x24 : 0xFF);
        EXPECT_EQ(x.ReadByte(2), c.repair ? 0x07 : 0xFF);
        if (c.repair) {
            EXPECT_EQ(x.ReadingCounter, 2);
            EXPECT_EQ(x.ChannelCount, 1);
        }
    }
    // With a file being filled, the file's own start date is the reference.
    {
        XModemArray x(int32_t(bytes.size()) + 8);
        std::memcpy(x.Buffer.data(), bytes.data(), bytes.size());
        DFileVKT f;
        ASSERT_TRUE(f.Records->Resize(1, 2));
        f.RecordCount = 2;
        // Another month and year than the recording was built with, but the same day, 9. That
        // proves the date is taken from the file and not from some other source. No host is
        // attached here.
        f.StartDate = DMYToDate(9, 1, 2023);
        ASSERT_TRUE(x.DecodeReadings(&f, true));
        EXPECT_EQ(f.RecordCount, 2);
        EXPECT_EQ(f.StartDate, DMYToDate(9, 1, 2023));
        EXPECT_NEAR(f.Column(0)->Values[1], 50.5, 1e-4);
    }
    // The dump viewer turns the repair off.
    XModemArray x(int32_t(bytes.size()) + 8);
    std::memcpy(x.Buffer.data(), bytes.data(), bytes.size());
    Host h;
    // This reference would allow the repair, as the first case above shows, so the bytes can stay
    // 0xFF only because of the switch.
    h.reference = DMYToDate(9, 7, 2024);
    x.Decoder = &h;
    x.RepairFirstBlock = false;
    ASSERT_TRUE(x.DecodeReadings(nullptr, false));
    EXPECT_EQ(x.ReadByte(1), 0xFF);
}

TEST(Decoder, SlotsElevenAndTwelveTakeColumnsOneAndTwo) {
    MemoryImageBuilder b;
    // 0x81 sets bit 0 for slot 0 and bit 7 for slots 11 and 12. The slots between are off and take
    // no column, which is why the pair lands in columns 1 and 2.
    ASSERT_TRUE(b.StartRecord(block(2024, 1, 2, 3, 4, 5, 0x81, 0.0f, 100, 10.0)));
    ReadingFields r = reading(10.0);
    r.Raw[11] = 123456789;
    r.Raw[12] = -42;
    ASSERT_TRUE(b.Reading(r));
    r.Channel0 = 10.01;
    r.Raw[11] = 123456790;
    // 5000000000 lies above the 32-bit limit of 4294967295, so a decoder that gathers the bytes in
    // 32 bits would lose the top one.
    r.Raw[12] = 5000000000LL;  // needs all five bytes
    ASSERT_TRUE(b.Reading(r));
    b.Erased();
    XModemArray x = imageOf(b);
    auto f = Decode(x);
    ASSERT_EQ(f->RecordCount, 2);
    EXPECT_EQ(f->ChannelCount, 3);
    // Compared as floats because neighbouring floats near 1.2e8 are 8 apart; no closer match is
    // asked for.
    EXPECT_FLOAT_EQ(float(f->Column(1)->Values[0]), 123456789.0f);
    EXPECT_FLOAT_EQ(float(f->Column(2)->Values[0]), -42.0f);
    EXPECT_FLOAT_EQ(float(f->Column(1)->Values[1]), 123456790.0f);
    EXPECT_FLOAT_EQ(float(f->Column(2)->Values[1]), 5.0e9f);
}

// Channels 1 to 3 are calibrated by their channel, whatever column the
// channels in use give them: channel 3 by its own rule (and, as the system
// temperature, on its fixed range) also when channel 2 is off.
TEST(Decoder, ChannelsOneToThreeCalibrateByTheirChannel) {
    // Column and channel part ways once a channel is off. With 0x0B, channels 0, 1 and 3 are in
    // use and channel 3 sits in column 2, yet it must keep its own rule. For the system
    // temperature 2000 gives 2000 x 0.225 + 32 = 482, while 0x900 has the top bit of its twelve
    // set and counts as 2304 - 4096 = -1792, giving -371.2.
    struct Case {
        const char* what;
        uint8_t channels;
        int channel;       // 1 to 3
        int64_t raw;       // absolute raw value of that channel
        double span;       // of its column
        int32_t kind;      // of its column
        int rev;
        double expected;
    } cases[] = {
        {"channel 1, span 20 or more", 0x0F, 1, 2000, 100.0, 0, 6, (2000 - 655) / double(1966.08f) * 100 + 10},
        {"channel 2, span below 20", 0x0F, 2, 2000, 10.0, 0, 6, 2000 / double(4.096f) * 10 + 10},
        {"channel 3", 0x0F, 3, 2000, 100.0, 0, 6, 2000 / double(4.096f) * 100 + 10},
        {"channel 3 without channel 2", 0x0B, 3, 2000, 100.0, 0, 6, 2000 / double(4.096f) * 100 + 10},
        {"system temperature", 0x0F, 3, 2000, 100.0, KindSysTemp, 6, 2000 * 921.6 / 4096 + 32},
        {"system temperature without channel 2", 0x0B, 3, 2000, 100.0, KindSysTemp, 6, 2000 * 921.6 / 4096 + 32},
        {"system temperature below zero", 0x0B, 3, 0x900, 100.0, KindSysTemp, 6, (0x900 - 0x1000) * 921.6 / 4096 + 32},
        {"older boards", 0x0B, 3, 2000, 100.0, 0, 5, (2000 - 800) / 2400.0 * 100 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryImageBuilder b;
        ASSERT_TRUE(b.StartRecord(block(2024, 1, 2, 3, 4, 5, c.channels, 0.0f, 100, 10.0)));
        ReadingFields r = reading(10.0);
        r.Absolute = true;
        // The other channels get a different raw value, and further down a different span, so a
        // value taken from the wrong column cannot match by chance.
        for (int ch = 1; ch <= 3; ++ch) r.Raw[ch] = 1000;
        r.Raw[c.channel] = c.raw;
        ASSERT_TRUE(b.Reading(r));
        b.Erased();
        XModemArray x = imageOf(b);
        Host h;
        h.rev = c.rev;
        x.Decoder = &h;
        // The channel's column: its place among the channels in use.
        int column = 0;
        // Counts the channels in use from 1 up to the wanted one. For channel 3, 0x0F gives column
        // 3 and 0x0B gives column 2.
        for (int ch = 1; ch <= c.channel; ++ch) column += (c.channels >> ch) & 1;
        auto f = Decode(x, 0, [&](DFileVKT& f) {
            for (int k = 1; k < f.ColumnCount; ++k) {
                f.Column(k)->RangeSpan = 50.0;
                f.Column(k)->RangeMin = 10.0;
            }
            // Must come after the loop, which would otherwise put the neutral span of 50 back on
            // the column under test.
            f.Column(column)->RangeSpan = c.span;
            f.Column(column)->Kind = c.kind;
        });
        ASSERT_EQ(f->RecordCount, 1);
        EXPECT_FLOAT_EQ(float(f->Column(column)->Values[0]), float(c.expected));
        if (c.kind == KindSysTemp && c.rev >= 6) {
            // Decoding replaces the range the caller set, here 100 and 10, by the fixed one of
            // 921.6 and 32, so the column afterwards describes the scale its values are in.
            EXPECT_DOUBLE_EQ(f->Column(column)->RangeSpan, 921.6);
            EXPECT_DOUBLE_EQ(f->Column(column)->RangeMin, 32.0);
        }
    }
}

TEST(Decoder, FillingRunStopsAtTheFilesRecordCount) {
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 5, 5, 5, 5, 5, 0x01, 0.0f, 100, 0.0)));
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(b.Reading(reading(i * 0.01)));
    b.Erased();
    XModemArray x = imageOf(b);
    DFileVKT f;
    ASSERT_TRUE(f.Records->Resize(1, 200));
    // The block has room for 200 readings and the image holds 200, so only this count can end the
    // run at 120. The capacity is then trimmed to match.
    f.RecordCount = 120;
    ASSERT_TRUE(x.DecodeReadings(&f, true));
    EXPECT_EQ(f.RecordCount, 120);
    EXPECT_EQ(x.ReadingCounter, 120);
    EXPECT_EQ(f.Records->Capacity, 120);
    // The last reading kept is index 119, written as 119 x 0.01.
    EXPECT_NEAR(f.Column(0)->Values[119], 1.19, 1e-4);
}

TEST(Decoder, TrailingZerosAreOneNullBlock) {
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 5, 5, 5, 5, 5, 0x01, 0.0f, 100, 0.0)));
    ASSERT_TRUE(b.Reading(reading(0.5)));
    ASSERT_TRUE(b.Reading(reading(0.6)));
    b.Erased();  // ends with the 0x00 that stops the readings
    XModemArray x = imageOf(b, 3);
    x.KeepTags = true;
    ASSERT_TRUE(x.DecodeReadings(nullptr, false));
    EXPECT_EQ(x.ReadingCounter, 2);
    // The recording ends in FF FF FF 00, so n - 4 is the first erased byte and n - 1 the stop
    // byte. With a slack of 3 the buffer is n + 3 bytes long, and n + 1 is two below its end.
    const int32_t n = int32_t(b.Data().size());
    // 00 00 00 from the stop byte on, up to two below the scan limit.
    for (int32_t p = n - 1; p <= n + 1; ++p) EXPECT_EQ(x.Written[size_t(p)], 22) << p;
    EXPECT_EQ(x.Written[size_t(n - 4)], 12);
    int runs = 0;
    // Three bytes carry tag 22, but the index may list the run only once, at its first byte.
    for (int32_t e = 0; e < x.EntryCount; ++e)
        if (x.Written[size_t(x.EntryIndex[size_t(e)])] == 22) ++runs;
    EXPECT_EQ(runs, 1);
}

// One voltage block stands alone before the first reading and one goes with a reading. Neither may
// count as a reading or take up time, so the times stay 0 and 100, and the extra interval of the
// second reading puts the third at 300.
TEST(Decoder, VoltageBlocksAreSkipped) {
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 5, 5, 5, 5, 5, 0x01, 2.0f, 100, 7.0)));
    ASSERT_TRUE(b.VoltageBlock({0xFFFF, 0xFEFE, 3, 4, 5}));
    ReadingFields r = reading(7.0);
    r.WithVoltages = true;
    // All bits set: 0xFF also opens a start record and marks erased memory, so a decoder that
    // looked inside the voltages instead of stepping over them could end or restart the readings
    // here.
    r.Voltages = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    ASSERT_TRUE(b.Reading(r));
    ASSERT_TRUE(b.Reading(reading(7.5, 1)));
    ASSERT_TRUE(b.Reading(reading(8.0)));
    b.Erased();
    XModemArray x = imageOf(b);
    x.KeepTags = true;
    auto f = Decode(x);
    ASSERT_EQ(f->RecordCount, 3);
    EXPECT_NEAR(f->Column(0)->Values[2], 8.0, 1e-4);
    EXPECT_EQ(f->Records->Times, (std::vector<uint32_t>{0, 100, 300}));
    int voltageHeaders = 0;
    for (int32_t e = 0; e < x.EntryCount; ++e)
        if (x.Written[size_t(x.EntryIndex[size_t(e)])] == 39) ++voltageHeaders;
    EXPECT_EQ(voltageHeaders, 2);
}

TEST(Decoder, MinimumAndMaximumStartFromTheFirstReading) {
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 5, 5, 5, 5, 5, 0x01, 0.0f, 100, 12000.0)));
    // All values are far above zero and the first is neither the smallest nor the largest. A
    // minimum that began at 0 would never rise to 11000.25.
    for (double v : {12000.0, 12500.5, 11000.25, 15000.0}) ASSERT_TRUE(b.Reading(reading(v)));
    b.Erased();
    XModemArray x = imageOf(b);
    auto f = Decode(x);
    EXPECT_NEAR(f->Column(0)->Min.Value, 11000.25, 1e-2);
    EXPECT_NEAR(f->Column(0)->Max.Value, 15000.0, 1e-2);
}

TEST(Decoder, FileWithoutRoomIsAnErrorNotAnOverrun) {
    // A later block records more channels than the first.
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 5, 5, 5, 0, 0, 0x01, 0.0f, 100, 1.0)));
    ASSERT_TRUE(b.Reading(reading(1.0)));
    // 0xE3 switches on slots 0, 1, 5 to 12, ten columns in all, against the one column the file
    // below was given.
    ASSERT_TRUE(b.StartRecord(block(2024, 5, 5, 6, 0, 0, 0xE3, 0.0f, 100, 2.0)));
    ReadingFields r = reading(2.0);
    r.Raw[1] = 100;
    r.Raw[12] = 7;
    ASSERT_TRUE(b.Reading(r));
    b.Erased();
    XModemArray x = imageOf(b);
    DFileVKT f;
    ASSERT_TRUE(f.Records->Resize(1, 2));
    f.RecordCount = 2;
    EXPECT_FALSE(x.DecodeReadings(&f, true));
    EXPECT_NE(x.DecodeError.find("columns"), std::string::npos) << x.DecodeError;
    // The count set to 2 beforehand is lowered to the readings really stored, so a caller that
    // goes on after the error does not read empty rows.
    EXPECT_EQ(f.RecordCount, 1);  // the reading that fitted stays
    EXPECT_NEAR(f.Column(0)->Values[0], 1.0, 1e-4);

    // More readings than the record block holds.
    XModemArray y = imageOf(b);
    DFileVKT g;
    // Twelve columns are enough for the ten in use, which leaves the single row as the only
    // shortage. RecordCount asks for 5 on purpose: the capacity has to be respected even when the
    // count promises more.
    ASSERT_TRUE(g.Records->Resize(12, 1));
    g.RecordCount = 5;
    EXPECT_FALSE(y.DecodeReadings(&g, true));
    EXPECT_NE(y.DecodeError.find("holds only 1"), std::string::npos) << y.DecodeError;
    EXPECT_EQ(g.RecordCount, 1);
}

TEST(Decoder, WindowAndFirstValueThatAreNoNumbers) {
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 5, 5, 5, 0, 0, 0x01, 0.0f, 100, 1.0)));
    ASSERT_TRUE(b.Reading(reading(1.0)));
    b.Erased();
    struct Case { std::array<uint8_t, 4> window, first; };
    // Big-endian single-precision patterns. The first case is NaN twice, the second plus and minus
    // infinity. The third is finite but too large: a window of 4294967040 and a first value of 2
    // to the 63rd, one more than a signed 64-bit integer holds. Converting any of these to an
    // integer unchecked is undefined, so the window must become 0 and the value stay finite.
    for (const Case& c : {Case{{0x7F, 0xC0, 0, 0}, {0x7F, 0xC0, 0, 0}}, Case{{0x7F, 0x80, 0, 0}, {0xFF, 0x80, 0, 0}},
                          Case{{0x4F, 0x7F, 0xFF, 0xFF}, {0x5F, 0, 0, 0}}}) {
        std::vector<uint8_t> v = b.Data();
        std::copy(c.window.begin(), c.window.end(), v.begin() + 10);
        std::copy(c.first.begin(), c.first.end(), v.begin() + 18);
        XModemArray x(int32_t(v.size()) + 8);
        std::memcpy(x.Buffer.data(), v.data(), v.size());
        DFileVKT f;
        ASSERT_TRUE(f.Records->Resize(1, 4));
        f.RecordCount = 4;
        ASSERT_TRUE(x.DecodeReadings(&f, true));
        EXPECT_EQ(f.SampleWindow, 0);
        EXPECT_TRUE(std::isfinite(f.Column(0)->Values[0]));
    }
}

TEST(Decoder, RandomRecordingsDecodeToWhatWasWritten) {
    // A fixed seed, so a failing round comes back on the next run with the number shown in its
    // message.
    std::mt19937 rng(2024);
    const uint8_t channelSets[] = {0x01, 0x03, 0x0F, 0x11, 0x21, 0x41, 0x81, 0xFF, 0x1F, 0x05};
    const int32_t intervals[] = {100, 250, 1000, 6000, 90000, 360000};
    for (int round = 0; round < 12; ++round) {
        MemoryImageBuilder b;
        // The running clock in milliseconds: day number x 86400000 plus whole seconds, since a
        // start record has no finer time in its clock fields. Days stop at 28 so that they exist
        // in every month.
        int64_t at = int64_t(DMYToDate(1 + int(rng() % 28), 1 + int(rng() % 12), 1995 + int(rng() % 40))) * 86400000 +
                     int64_t(rng() % 86400) * 1000;
        double ch0 = double(int(rng() % 2000000) - 1000000) / 100.0;
        int64_t raw[13] = {};
        int maxColumns = 1;
        // Blocks of one recording may use different channel sets, so the set is kept per reading.
        // The comparison at the end needs it to know which slot each column holds.
        std::vector<uint8_t> readingSlots;  // channel set of each reading
        const int blocks = 1 + int(rng() % 4);
        for (int bl = 0; bl < blocks; ++bl) {
            const uint8_t ch = channelSets[rng() % std::size(channelSets)];
            const bool windowed = rng() % 2;
            const int32_t interval = intervals[rng() % std::size(intervals)];
            int d, m, y;
            ASSERT_TRUE(DateToDMY(int32_t(at / 86400000), d, m, y));
            const int64_t tod = at % 86400000;
            StartRecordFields f = block(y, m, d, int(tod / 3600000), int(tod / 60000 % 60), int(tod / 1000 % 60), ch,
                                        windowed ? 0.5f : 0.0f, interval, ch0);
            f.MillisByte = int(rng() % 100);
            ASSERT_TRUE(b.StartRecord(f));
            int cols = 0;
            for (int s = 0; s < 13; ++s) {
                // Turns the channel byte into slots: bits 0 to 4 stand for one slot each, bit 5
                // for two, bit 6 for four and bit 7 for two. 0xFF therefore gives 13 columns and
                // 0x11 gives 2.
                bool on = s < 5 ? (ch >> s) & 1 : s < 7 ? (ch >> 5) & 1 : s < 11 ? (ch >> 6) & 1 : (ch >> 7) & 1;
                cols += on;
            }
            maxColumns = std::max(maxColumns, cols);
            // Slot 4 starts from zero in each block and only grows from there, by at most 999 per
            // reading.
            raw[4] = 0;
            const int n = 1 + int(rng() % 60);
            int64_t blockMs = 0;
            for (int i = 0; i < n; ++i) {
                ReadingFields r;
                // The builder refuses a reading it cannot write, and the loop then draws a new
                // one. The running values ch0 and raw move on only after a reading was accepted,
                // so a refused draw leaves no trace in the next differences.
                for (int tries = 0;; ++tries) {
                    ASSERT_LT(tries, 100);
                    const int form = int(rng() % 3);
                    // The spans are the largest values of 6, 13 and 20 bits, so small, middle and
                    // large steps of channel 0 come up equally often. For 63 the draw is 0 to 126
                    // less 63, that is -63 to +63.
                    const int64_t span = form == 0 ? 63 : form == 1 ? 0x1FFF : 0xFFFFF;
                    const int64_t delta = (i == 0) ? 0 : int64_t(rng() % uint32_t(2 * span + 1)) - span;
                    r = ReadingFields();
                    int64_t h = std::llround(ch0 * 100) + delta;
                    // A step that would leave the range of +/-100000.00 is taken in the other
                    // direction instead. The largest step is 1048575 hundredths, so the mirrored
                    // one stays inside.
                    if (h > 10000000 || h < -10000000) h = std::llround(ch0 * 100) - delta;
                    r.Channel0 = double(h) / 100.0;
                    for (int s = 1; s <= 3; ++s) r.Raw[s] = raw[s] + int64_t(rng() % 401) - 200;
                    for (int s = 1; s <= 3; ++s) r.Raw[s] = std::clamp<int64_t>(r.Raw[s], -4000, 4000);
                    r.Raw[4] = raw[4] + int64_t(rng() % 1000);
                    for (int s = 5; s <= 12; ++s) r.Raw[s] = raw[s] + int64_t(rng() % 2000001) - 1000000;
                    r.Absolute = rng() % 8 == 0;
                    r.ExtraIntervals = windowed ? int(rng() % 4) : 0;
                    r.WithVoltages = windowed && rng() % 10 == 0;
                    if (b.Reading(r)) break;
                }
                ch0 = r.Channel0;
                std::copy(std::begin(r.Raw), std::end(r.Raw), raw);
                readingSlots.push_back(ch);
                // Hundredths x 10 are milliseconds: an interval of 250 with three extras lasts
                // 2500 x 4 = 10000 ms.
                blockMs += int64_t(interval) * 10 * (1 + r.ExtraIntervals);
            }
            // The next block starts 1 to 5000 s after the last interval has run out, so the blocks
            // never overlap and the times keep rising.
            at += blockMs + 1000 * int64_t(1 + rng() % 5000);
        }
        b.Erased();
        XModemArray x = imageOf(b, int32_t(rng() % 64) + 4);
        Host host;
        x.Decoder = &host;
        // The file gets the columns of the widest block; a narrower count would end in the error
        // for missing columns.
        auto file = Decode(x, maxColumns);
        const auto& want = b.Expected();
        ASSERT_EQ(file->RecordCount, int32_t(want.size())) << "round " << round;
        EXPECT_EQ(file->StartDate, b.StartDate());
        EXPECT_EQ(file->StartTime, b.StartTimeHundredths());
        const DRecordVKT& rec = *file->Records;
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + " reading " + std::to_string(i));
            const ExpectedReading& e = want[i];
            ASSERT_EQ(rec.RecordNumbers[i], e.RecordNumber);
            ASSERT_EQ(rec.Dates[i], e.Date);
            ASSERT_EQ(rec.TimesOfDay[i], e.SecondsOfDay);
            // The division comes first on purpose: elapsed times are cut to whole seconds and then
            // given in hundredths. A reading 2500 ms after the start is expected at 200, not 250.
            ASSERT_EQ(int64_t(rec.Times[i]), e.ElapsedMs / 1000 * 100);
            ASSERT_FLOAT_EQ(float(rec.Columns[0]->Values[i]), float(double(e.Channel0Hundredths) * 0.01));
            int pos = 1;
            const uint8_t ch = readingSlots[i];
            for (int s = 1; s < 13; ++s) {
                bool on = s < 5 ? (ch >> s) & 1 : s < 7 ? (ch >> 5) & 1 : s < 11 ? (ch >> 6) & 1 : (ch >> 7) & 1;
                if (!on) continue;
                const double v = rec.Columns[size_t(pos)]->Values[i];
                // Slots 5 and 6 are kept in hundredths. Slots 1 to 3 come out as their raw values
                // because no span was set on their columns in this test.
                const double w = s <= 3 ? double(e.Raw[s]) : s <= 6 && s >= 5 ? double(e.Raw[s]) * 0.01 : double(e.Raw[s]);
                // The allowance grows with the value, one part in a million, since the largest raw
                // values have more digits than a float keeps; near zero it stays at 0.001.
                ASSERT_NEAR(v, w, std::max(1e-3, std::fabs(w) * 1e-6)) << "slot " << s;
                // Moves on only for slots in use, so pos is the column of the slot within this
                // reading's own block.
                ++pos;
            }
        }
    }
}

TEST(Decoder, CorruptImagesStayInsideTheirBounds) {
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        const int32_t size = 1 + int32_t(rng() % 600);
        XModemArray x(size);
        // At least a quarter of the bytes are 0xFF, which opens blocks and marks erased memory, so
        // the noise reaches the decoder's branches far more often than even randomness would.
        for (auto& byte : x.Buffer) byte = uint8_t(rng() % 4 == 0 ? 0xFF : rng());
        if (round % 3 == 0 && size > 30) {  // a plausible start record at a random place
            MemoryImageBuilder b;
            b.StartRecord(block(2024, 2, 29, 23, 59, 59, uint8_t(rng()), float(rng() % 3), int32_t(rng() % 9000000),
                                double(rng() % 1000)));
            const auto& d = b.Data();
            std::copy(d.begin(), d.begin() + std::min<size_t>(d.size(), size_t(size)), x.Buffer.begin());
        }
        x.FindFirstData();
        x.KeepTags = round % 2 == 0;
        x.KeepReadingDetails = round % 4 == 0;
        Host h;
        h.rev = round % 5 == 0 ? 5 : 6;
        x.Decoder = &h;
        ASSERT_TRUE(x.DecodeReadings(nullptr, false));
        DFileVKT f;
        // Sized from the counting run just before: 13 columns are the most a channel byte can
        // switch on, and ReadingCounter gives the rows.
        ASSERT_TRUE(f.Records->Resize(13, x.ReadingCounter));
        f.RecordCount = x.ReadingCounter;
        f.Column(3)->Kind = KindSysTemp;
        // The result is left open, because noise may rightly end in an error. What counts is that
        // the rows stay within the capacity and that nothing is written outside.
        x.DecodeReadings(&f, true);
        EXPECT_LE(f.RecordCount, f.Records->Capacity);
        EXPECT_TRUE(x.TagXFImage());
    }
}

TEST(Decoder, OlderBoardsStopBelowTheirTextsAndTagThem) {
    XModemArray x(0x20000);
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2024, 5, 5, 5, 0, 0, 0x01, 0.0f, 100, 1.0)));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(b.Reading(reading(1.0 + i)));
    b.Erased();
    ASSERT_TRUE(b.CopyTo(x));
    x.Buffer[0x1FFF8] = 0xFF;
    // The texts grow downward from the top of the image. Each call returns the first free position
    // below its text, which is where the next one begins.
    const int32_t second = MemoryImageBuilder::PutDownwardText(x, 0x1FFF7, '3', "WELL ONE ");
    const int32_t below = MemoryImageBuilder::PutDownwardText(x, second, '5', "ACME1 ");
    x.KeepTags = true;
    Host h;
    h.rev = 5;
    x.Decoder = &h;
    ASSERT_TRUE(x.DecodeReadings(nullptr, false));
    EXPECT_EQ(x.ReadingCounter, 10);
    // The scan must end at the lowest byte of the last text, or the characters would be read as
    // readings.
    EXPECT_EQ(x.ScanLimit, below + 1);
    struct Tag { int32_t at; int tag; };
    // Each text has the same pattern downward: its kind character is tagged 23, the byte below it
    // 25, and the characters 24. The byte above the texts gets 26 and the rest up to the top 27,
    // while the empty space between data and texts is one of the runs of zeros.
    for (const Tag& t : {Tag{0x1FFF7, 23}, Tag{0x1FFF6, 25}, Tag{0x1FFF5, 24}, Tag{second + 1, 24}, Tag{second, 23},
                         Tag{second - 1, 25}, Tag{below + 1, 24}, Tag{0x1FFF8, 26}, Tag{0x1FFF9, 27},
                         Tag{0x1FFFF, 27}, Tag{int32_t(b.Data().size()) + 5, 22}})
        EXPECT_EQ(x.Written[size_t(t.at)], t.tag) << std::hex << t.at;
}

TEST(Decoder, DownloadImageFileDecodes) {
    // The .FX file of a download: the builder's stream at 0x8010 (the start
    // address keeps its low 15 bits), the end mark after the data.
    MemoryImageBuilder b;
    ASSERT_TRUE(b.StartRecord(block(2025, 1, 31, 23, 59, 0, 0x11, 0.0f, 3000, 321.0)));
    for (int i = 0; i < 50; ++i) {
        ReadingFields r = reading(321.0 + i * 1.5);
        r.Raw[4] = i * 10;
        ASSERT_TRUE(b.Reading(r));
    }
    const std::vector<uint8_t> fx = b.FXFile(0x8010);
    QTemporaryDir dir;
    const std::string name = dir.filePath("QUELDII.FX").toStdString();
    ASSERT_TRUE(testsupport::WriteFileBytes(name, std::string(fx.begin(), fx.end())));
    XModemArray x(0x10000);
    ASSERT_TRUE(x.LoadImageFile(name));
    // 0x8010 without its top bit is 0x10.
    EXPECT_EQ(x.FirstDataIndex, 0x10);
    // 0x11 uses slots 0 and 4, so slot 4 is column 1. Its raw value is multiplied by the factor:
    // 490 x 0.25 = 122.5.
    auto f = Decode(x, 0, [](DFileVKT& f) { f.Column(1)->Factor = 0.25; });
    ASSERT_EQ(f->RecordCount, 50);
    EXPECT_EQ(f->ChannelCount, 2);
    EXPECT_NEAR(f->Column(0)->Values[49], 321.0 + 49 * 1.5, 1e-3);
    EXPECT_NEAR(f->Column(1)->Values[49], 490 * 0.25, 1e-6);
    EXPECT_EQ(f->Records->Dates[49], DMYToDate(1, 2, 2025));
    // The last reading comes 49 x 30 = 1470 s after 23:59:00, which passes midnight and the end of
    // January: 86340 + 1470 - 86400 = 1410, or 00:23:30 on 1 February.
    EXPECT_EQ(f->Records->TimesOfDay[49], (23 * 3600 + 59 * 60 + 49 * 30) - 86400);
}

TEST(Decoder, XFLayoutTags) {
    const std::vector<uint8_t> bytes = {
        0xF1, 1, 2, 3, 4, 5, 6, 7, 8,  // 0: count indicator: temperature count at 1, pressure at 5
        0xF3, 0x55,                    // 9: I2C status byte and its value
        0xF4,                          // 11: I2C SDA low
        0xFF, 0x10,                    // 12: marker, stack byte (byte 22 has bit 7 clear)
        0x00, 0x01, 0x01,              // 14: reading number
        1, 2, 3, 4, 5, 0x00,           // 17: date
        0x33,                          // 23: skipped
        0xFF,                          // 24: marker without stack byte (byte 34 has bit 7 set)
        0x00, 0x00, 0x02,              // 25: reading number
        1, 2, 3, 4, 5, 6,              // 28: date
        0x80,                          // 34: skipped
        0x42,                          // 35: no element
        0xF7,                          // 36: I2C available error
    };
    XModemArray x(64);
    std::memcpy(x.Buffer.data(), bytes.data(), bytes.size());
    x.KeepTags = true;
    ASSERT_TRUE(x.TagXFImage());
    // Again only first bytes carry tags. Whether a stack byte follows the 0xFF is decided by bit 7
    // ten bytes further on: byte 22 for the marker at 12, byte 34 for the one at 24. The marker
    // gets 0xC5 with a stack byte and 0xFF without. The unknown 0x42 at 35 is passed over, and the
    // element after it is still found.
    const std::map<int, int> tags = {{0, 0xF1},  {1, 0xC3},  {5, 0xC4},  {9, 0xF3},  {11, 0xF4}, {12, 0xC5},
                                     {13, 0xC0}, {14, 0xC1}, {17, 0xC2}, {24, 0xFF}, {25, 0xC1}, {28, 0xC2},
                                     {36, 0xF7}};
    for (int p = 0; p < 64; ++p) {
        auto it = tags.find(p);
        EXPECT_EQ(x.Written[size_t(p)], it == tags.end() ? 0 : it->second) << "position " << p;
    }
    // An image without bytes is refused by both scans rather than reported as one with no
    // readings.
    XModemArray empty(0);
    EXPECT_FALSE(empty.TagXFImage());
    EXPECT_FALSE(empty.DecodeReadings(nullptr, false));
}

}  // namespace
