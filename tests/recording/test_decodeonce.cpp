// The one-run decode into a new file against the two runs it replaces
// (count with the file, size the block, fill): for every image the file, the
// decoder's verdict and the image itself end up the same, field for field
// and value for value.
#include "recording/DFileVKT.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/XModemArray.h"

#include "test_decoder_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using decodertest::Host;

struct Outcome {
    bool ok = false;
    std::string error;
    std::unique_ptr<DFileVKT> file;
    std::vector<uint8_t> image;
};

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

// Decodes the same bytes both ways, each in an image of its own.
void compareOn(const std::vector<uint8_t>& bytes, int32_t size, int rev, int32_t reference, const std::string& what) {
    auto make = [&](Host& h) {
        auto x = std::make_unique<XModemArray>(size);
        std::memcpy(x->Buffer.data(), bytes.data(), std::min<size_t>(bytes.size(), size_t(size)));
        h.rev = rev;
        h.reference = reference;
        x->Decoder = &h;
        x->FindFirstData();
        return x;
    };
    Host h1, h2;
    auto x1 = make(h1);
    auto x2 = make(h2);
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

TEST(XModemArrayOneRun, EmptyImageIsAnError) {
    XModemArray x(0);
    DFileVKT f;
    EXPECT_FALSE(x.DecodeIntoNewFile(f));
    EXPECT_FALSE(x.DecodeError.empty());
    EXPECT_FALSE(x.DecodeOutOfMemory);
}

}  // namespace
