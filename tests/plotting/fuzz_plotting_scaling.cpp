// Axis arithmetic on arbitrary numbers: it must end, stay finite and never
// run into undefined behaviour (limits, steps, decades, number texts).
#include "plotting/Scaling.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Two doubles and two bytes are needed, 18 bytes when a double takes 8; anything beyond them
    // is ignored.
    if (size < 2 * sizeof(double) + 2)
        return 0;
    double a, b;
    // Copied bytewise because data may be misaligned for a double; NaN and infinity can result.
    std::memcpy(&a, data, sizeof a);
    std::memcpy(&b, data + sizeof a, sizeof b);
    // Read as signed, so byte 0xFF gives -1: zero and negative counts are tried too.
    const int divisions = int(std::int8_t(data[2 * sizeof(double)]));
    const int decimals = data[2 * sizeof(double) + 1] % 24;

    double lo = a, hi = b;
    if (kplot::AutoScaleLimits(lo, hi, divisions)) {
        // Infinite or NaN limits are excused when an input was already so, or both were equal.
        if (std::isfinite(a) && std::isfinite(b) && a != b && (!std::isfinite(lo) || !std::isfinite(hi)))
            __builtin_trap();
    }
    int minExp = 0, decades = 0;
    if (kplot::LogDecades(a, b, minExp, decades) && decades < 1)
        __builtin_trap();
    const int k = kplot::LabelPowerOfTen(a, b, divisions, decimals);
    (void)kplot::AxisNumberText(kplot::TickValue(a, b, divisions, k), decimals);
    (void)kplot::AxisNumberText(a, decimals);
    (void)kplot::AlignOrigin(a, b, lo, divisions);
    return 0;
}
