/*
 * Turns float readings into one- to three-byte differences in hundredths and the bytes back into
 * differences. Both readings are cut to whole hundredths before they are subtracted, so the bytes
 * carry the difference of the cut values. The encoder reports failure through a zero count, the
 * decoder through its return value, and no state is kept between calls.
 */
#include "recording/DeltaCoding.h"

#include <cmath>

bool ValueToHundredths(double v, int64_t& hundredths) {
    hundredths = 0;
    if (!std::isfinite(v)) return false;
    // The nudge of a tenth of a hundredth keeps a value stored just under its decimal from losing
    // a step: 12.34 becomes 1234.1 and so 1234.
    double h = v > 0 ? (v + 0.001) * 100.0 : (v - 0.001) * 100.0;
    if (!(h > -2147483648.0 && h < 2147483648.0)) return false;
    hundredths = int64_t(std::trunc(h));
    return true;
}

std::array<uint8_t, 4> EncodeDeltaHundredths(int64_t d) {
    std::array<uint8_t, 4> out{0, 0, 0, 0};
    const uint8_t sign = d < 0 ? 0x40 : 0x00;
    // Adding 1 before negating keeps the smallest int64_t from overflowing.
    const uint64_t m = d < 0 ? uint64_t(-(d + 1)) + 1 : uint64_t(d);
    if (m < 64) {
        out[0] = 1;
        out[1] = uint8_t(sign | m);
    } else if (m <= 0x1FFF) {
        out[0] = 2;
        // For d = -200, m is 200 and the bytes are 0xC1 and 0x48, which decode as 1 x 128 + 72,
        // negated.
        out[1] = uint8_t(0x80 | sign | ((m >> 7) & 0x3F));
        out[2] = uint8_t(m & 0x7F);
    } else if (m <= uint64_t(MaxReadingDelta)) {
        out[0] = 3;
        out[1] = uint8_t(0x80 | sign | ((m >> 14) & 0x3F));
        out[2] = uint8_t(0x80 | ((m >> 7) & 0x7F));
        out[3] = uint8_t((m & 0x7F) | ((m & 0x100000) ? 0x80 : 0x00));
    } else {
        out[1] = sign;
    }
    return out;
}

std::array<uint8_t, 4> EncodeReadingDelta(float previous, float next) {
    int64_t a, b;
    if (!ValueToHundredths(previous, a) || !ValueToHundredths(next, b)) {
        std::array<uint8_t, 4> out{0, 0, 0, 0};
        // Keep the sign of the change where it is known.
        if (std::isfinite(previous) || std::isfinite(next)) {
            double diff = double(next) - double(previous);
            if (diff < 0) out[1] = 0x40;
        }
        return out;
    }
    return EncodeDeltaHundredths(b - a);
}

int ReadingDeltaLength(uint8_t b1, uint8_t b2) {
    if (!(b1 & 0x80)) return 1;
    if (!(b2 & 0x80)) return 2;
    return 3;
}

bool DecodeReadingDelta(const uint8_t* bytes, size_t available, int32_t& difference, size_t& used) {
    difference = 0;
    used = 0;
    if (!bytes || available == 0) return false;
    uint8_t b1 = bytes[0];
    int32_t m = b1 & 0x3F;
    used = 1;
    if (b1 & 0x80) {
        if (available < 2) return false;
        uint8_t b2 = bytes[1];
        m = m * 128 + (b2 & 0x7F);
        used = 2;
        if (b2 & 0x80) {
            if (available < 3) return false;
            uint8_t b3 = bytes[2];
            m = m * 128 + (b3 & 0x7F);
            if (b3 & 0x80) m |= 0x100000;
            used = 3;
        }
    }
    difference = (b1 & 0x40) ? -m : m;
    return true;
}
