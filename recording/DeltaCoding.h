// Reading-delta coding: the gauge stores channel 0 (and the turbine count)
// as the signed difference from the previous reading, in hundredths, in one,
// two or three bytes.
//
//   magnitude m          bytes  byte 1              byte 2             byte 3
//   below 64             1      0 s m5..m0
//   64 .. 0x1FFF         2      1 s m12..m7         0 m6..m0
//   0x2000 .. 0xFFFFF    3      1 s m19..m14        1 m13..m7          0 m6..m0
//   0x100000 .. 0x1FFFFF 3      1 s m19..m14        1 m13..m7          1 m6..m0 (m20)
//
// s is 1 for a negative difference. In the three-byte form the top bit of
// byte 3 is bit 20 of the magnitude, not a continuation flag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int32_t MaxReadingDelta = 0x1FFFFF;  // largest magnitude the coding holds

// A value as whole hundredths: (v + 0.001) x 100 for v > 0, (v - 0.001) x 100
// otherwise, truncated toward zero. False (and 0) for NaN, infinities and
// values whose hundredths do not fit 32 bits.
bool ValueToHundredths(double v, int64_t& hundredths);

// Byte form of the difference next - previous: element 0 is the number of
// data bytes (1 to 3; 0 when the magnitude is 0x200000 or more, or a value
// is not a finite number in range), elements 1 to 3 the data bytes (unused
// ones 0; with count 0 element 1 holds only the sign bit).
std::array<uint8_t, 4> EncodeReadingDelta(float previous, float next);
// The same for a difference already in hundredths.
std::array<uint8_t, 4> EncodeDeltaHundredths(int64_t difference);

// Number of bytes a difference takes given its first two bytes (b2 is only
// looked at when b1 says a second byte follows).
int ReadingDeltaLength(uint8_t b1, uint8_t b2);

// Decodes one difference from bytes[0 .. available-1]. Returns false when
// the bytes end inside it; otherwise the difference and the bytes it used.
bool DecodeReadingDelta(const uint8_t* bytes, size_t available, int32_t& difference, size_t& used);
