// Reading-delta coding: the byte forms and their round trip.
#include "recording/DeltaCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Element 0 of an encoding holds its byte count and the bytes follow from element 1, so a refused
// difference (count 0) yields an empty vector.
std::vector<int> bytesOf(const std::array<uint8_t, 4>& e) {
    std::vector<int> v;
    for (int i = 1; i <= e[0]; ++i) v.push_back(e[i]);
    return v;
}

TEST(DeltaCoding, WorkedExamples) {
    struct Case { float from, to; std::vector<int> bytes; };
    // The first byte carries 0x80 for "more follows", 0x40 for a negative sign and six value bits.
    // So -0.05 is 0x45, and 0.64 is the first to need a second byte.
    const Case cases[] = {
        {100.00f, 100.05f, {0x05}},
        {100.05f, 100.00f, {0x45}},
        {0.00f, 1.00f, {0x80, 0x64}},
        {0.00f, -100.00f, {0xC0, 0xCE, 0x10}},
        {0.00f, 15000.00f, {0x9B, 0xC6, 0xE0}},
        {0.00f, 0.63f, {0x3F}},
        {0.00f, 0.64f, {0x80, 0x40}},
    };
    for (const Case& c : cases) {
        auto e = EncodeReadingDelta(c.from, c.to);
        EXPECT_EQ(bytesOf(e), c.bytes) << c.from << " -> " << c.to;
        int32_t d;
        size_t used;
        ASSERT_TRUE(DecodeReadingDelta(&e[1], e[0], d, used));
        EXPECT_EQ(used, size_t(e[0]));
    }
}

TEST(DeltaCoding, HundredthsTruncateAfterTheOffset) {
    struct Case { double v; int64_t h; };
    // 1.999 must give 200 while 0.009 gives 0, so neither plain truncation nor rounding to nearest
    // passes this table.
    for (const Case& c : {Case{2.675, 267}, Case{-2.675, -267}, Case{0.0, 0}, Case{0.009, 0}, Case{-0.01, -1},
                          Case{1.999, 200}, Case{21474836.0, 2147483600}})
    {
        int64_t h;
        ASSERT_TRUE(ValueToHundredths(c.v, h)) << c.v;
        EXPECT_EQ(h, c.h) << c.v;
    }
    int64_t h;
    // Thirty million is finite, but its three billion hundredths exceed 32 bits. A refused value
    // must also set the result to 0.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 3.0e7, -3.0e7}) {
        EXPECT_FALSE(ValueToHundredths(bad, h)) << bad;
        EXPECT_EQ(h, 0);
    }
}

TEST(DeltaCoding, TooLargeOrNotANumberGivesNoBytes) {
    struct Case { float from, to; uint8_t sign; };
    // 20971.52 is 0x200000 hundredths, one past the largest codable difference. The count is then
    // 0, yet the next byte still holds the sign.
    for (const Case& c : {Case{0.0f, 20971.52f, 0x00}, Case{20971.52f, 0.0f, 0x40},
                          Case{0.0f, std::nanf(""), 0x00}, Case{0.0f, -INFINITY, 0x40},
                          Case{-1.0e9f, 1.0e9f, 0x00}}) {
        auto e = EncodeReadingDelta(c.from, c.to);
        EXPECT_EQ(e[0], 0) << c.from << " -> " << c.to;
        EXPECT_EQ(e[1], c.sign) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(EncodeDeltaHundredths(0x200000)[0], 0);
    EXPECT_EQ(EncodeDeltaHundredths(-0x200000)[0], 0);
    // The smallest 64-bit integer has no positive counterpart, so taking its magnitude by plain
    // negation would overflow.
    EXPECT_EQ(EncodeDeltaHundredths(std::numeric_limits<int64_t>::min())[0], 0);
}

TEST(DeltaCoding, RoundTripOverTheWholeRange) {
    // Edges of each form, then every difference the coding can hold.
    struct Edge { int32_t d; int length; };
    // Lengths change at 64 and 0x2000. From 0x100000 on the length stays 3, but bit 20 moves into
    // the top bit of the last byte.
    for (const Edge& e : {Edge{0, 1}, Edge{63, 1}, Edge{-63, 1}, Edge{64, 2}, Edge{-64, 2}, Edge{0x1FFF, 2},
                          Edge{-0x1FFF, 2}, Edge{0x2000, 3}, Edge{-0x2000, 3}, Edge{0xFFFFF, 3},
                          Edge{0x100000, 3}, Edge{-0x100000, 3}, Edge{0x1FFFFF, 3}, Edge{-0x1FFFFF, 3}}) {
        auto b = EncodeDeltaHundredths(e.d);
        EXPECT_EQ(b[0], e.length) << e.d;
        EXPECT_EQ(ReadingDeltaLength(b[1], b[2]), e.length) << e.d;
    }
    for (int32_t d = -MaxReadingDelta; d <= MaxReadingDelta; ++d) {
        auto b = EncodeDeltaHundredths(d);
        int32_t back;
        size_t used;
        // One plain test and a break report just the first mismatch instead of flooding the log.
        if (!DecodeReadingDelta(&b[1], b[0], back, used) || back != d || used != b[0]) {
            ADD_FAILURE() << "difference " << d << " comes back as " << back << " in " << used << " bytes";
            break;
        }
    }
}

TEST(DeltaCoding, DecodingStopsWhereTheBytesEnd) {
    const uint8_t three[] = {0x9B, 0xC6, 0xE0};
    int32_t d;
    size_t used;
    EXPECT_FALSE(DecodeReadingDelta(three, 2, d, used));
    EXPECT_FALSE(DecodeReadingDelta(three, 1, d, used));
    EXPECT_FALSE(DecodeReadingDelta(three, 0, d, used));
    EXPECT_FALSE(DecodeReadingDelta(nullptr, 3, d, used));
    ASSERT_TRUE(DecodeReadingDelta(three, 3, d, used));
    // 27 * 16384 + 70 * 128 + 96, plus 0x100000 for the last byte's top bit, makes 1500000.
    EXPECT_EQ(d, 1500000);
}

}  // namespace
