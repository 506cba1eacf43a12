/*
 * Builds the byte stream of a gauge recording together with the readings expected from decoding
 * it. StartRecord writes a header and sets the clock and starting values; Reading codes its
 * channels against the running values, then moves both on. After Erased, a new StartRecord is
 * needed before more readings. CopyTo and FXFile hand out the collected bytes, while the two text
 * writers put their elements straight into an image.
 */
#include "tools/imagebuilder/MemoryImageBuilder.h"

#include "recording/DeltaCoding.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
uint8_t bcd(int v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }

// Bits 0 to 4 switch one slot each, bit 5 two, bit 6 four and bit 7 two: 0x21 sets slots 0, 5 and
// 6, a count of 3.
void slotsOf(uint8_t ch, bool (&slots)[13], int& count) {
    for (int s = 0; s < 13; ++s) slots[s] = false;
    for (int b = 0; b < 5; ++b) slots[b] = (ch >> b) & 1;
    slots[5] = slots[6] = (ch >> 5) & 1;
    slots[7] = slots[8] = slots[9] = slots[10] = (ch >> 6) & 1;
    slots[11] = slots[12] = (ch >> 7) & 1;
    count = 0;
    for (bool s : slots) count += s ? 1 : 0;
}
}  // namespace

bool MemoryImageBuilder::StartRecord(const StartRecordFields& f, int initialGap) {
    // All checks come before the first byte is added, so a refused header leaves the builder as it
    // was. The stored two year digits are unambiguous within this range.
    if (f.Year < 1990 || f.Year > 2089) return false;
    if (DMYToDate(f.Day, f.Month, f.Year) < 0) return false;
    if (f.Hour < 0 || f.Hour > 23 || f.Minute < 0 || f.Minute > 59 || f.Second < 0 || f.Second > 59) return false;
    if (f.MillisByte < 0 || f.MillisByte > 99) return false;
    if ((f.Marker & 0x1F) != 0x1D) return false;
    if (!(f.Channels & 0x01)) return false;
    if (f.IntervalHundredths < 0 || f.IntervalHundredths > 8639999) return false;  // hours are 00..23
    // Counts stop at 253 because 0xFE introduces voltages and 0xFF starts a block.
    if (initialGap < 0 || initialGap > 253 || (initialGap > 0 && f.Window == 0.0f)) return false;
    if (!std::isfinite(f.Window)) return false;
    int64_t first;
    if (!ValueToHundredths(f.FirstValue, first)) return false;
    const float firstF = float(first);
    uint32_t firstBits;
    std::memcpy(&firstBits, &firstF, 4);
    if (firstBits == 0xFFFFFFFFu) return false;

    Bytes.push_back(0xFF);
    Bytes.push_back(bcd(f.Year % 100));
    Bytes.push_back(bcd(f.Month));
    Bytes.push_back(bcd(f.Day));
    Bytes.push_back(bcd(f.Hour));
    Bytes.push_back(bcd(f.Minute));
    Bytes.push_back(bcd(f.Second));
    Bytes.push_back(bcd(f.MillisByte));
    Bytes.push_back(f.Marker);
    Bytes.push_back(f.Channels);
    uint32_t w;
    std::memcpy(&w, &f.Window, 4);
    for (int i = 3; i >= 0; --i) Bytes.push_back(uint8_t(w >> (8 * i)));
    int32_t iv = f.IntervalHundredths;
    // 9015 hundredths split into 0 h, 1 min, 30 s and 15 hundredths, stored as 00 01 30 15.
    int h = iv / 360000, m = iv / 6000 % 60, s = iv / 100 % 60, hh = iv % 100;
    Bytes.push_back(bcd(h));
    Bytes.push_back(bcd(m));
    Bytes.push_back(bcd(s));
    Bytes.push_back(bcd(hh));
    for (int i = 3; i >= 0; --i) Bytes.push_back(uint8_t(firstBits >> (8 * i)));

    InBlock = true;
    FirstOfBlock = true;
    slotsOf(f.Channels, Slots, ChannelCount);
    Window = f.Window;
    Interval = f.IntervalHundredths;
    // Taken from the float, not from first, so deltas start from the value the header holds:
    // 16777217 would be stored as 16777216.
    Ch0 = int64_t(std::trunc(firstF));
    Raw[4] = 0;
    NowMs = int64_t(DMYToDate(f.Day, f.Month, f.Year)) * 86400000 +
            ((int64_t(f.Hour) * 60 + f.Minute) * 60 + f.Second) * 1000 + f.MillisByte;
    if (initialGap > 0) {
        Bytes.push_back(uint8_t(initialGap));
        NowMs += int64_t(initialGap) * Interval * 10;
        FirstOfBlock = false;
    }
    return true;
}

// Differences below 64 take one byte, those below 4096 two; larger ones fall back to the absolute
// value, marked by bit 7 of the second byte. A difference of -5 gives 0x45, 100 gives 0x81 0x24,
// and absolute 100 gives 0x81 0xA4. Empty means the absolute value does not fit either.
std::vector<uint8_t> MemoryImageBuilder::ChannelBytes(int64_t difference, int64_t absoluteValue, bool absolute) {
    if (!absolute) {
        const uint8_t sign = difference < 0 ? 0x40 : 0;
        const uint64_t m = difference < 0 ? uint64_t(-difference) : uint64_t(difference);
        if (m < 64) return {uint8_t(sign | m)};
        if (m < 4096) return {uint8_t(0x80 | sign | (m >> 6)), uint8_t(m & 0x3F)};
    }
    const uint8_t sign = absoluteValue < 0 ? 0x40 : 0;
    const uint64_t m = absoluteValue < 0 ? uint64_t(-absoluteValue) : uint64_t(absoluteValue);
    if (m < 4096) return {uint8_t(0x80 | sign | (m >> 6)), uint8_t(0x80 | (m & 0x3F))};
    return {};
}

// Picks the shortest form: k middle bytes of 7 bits between two end bytes of 6 bits, up to 33
// bits. A clear top bit ends the number, and 0x40 in the last byte marks an absolute value. A
// difference of 5000 gives 0x80 0xCE 0x08.
std::vector<uint8_t> MemoryImageBuilder::Int32Bytes(int64_t value, bool absolute) {
    const uint8_t sign = value < 0 ? 0x40 : 0;
    const uint64_t m = value < 0 ? uint64_t(-value) : uint64_t(value);
    if (!absolute && m < 64) return {uint8_t(sign | m)};
    for (int k = 0; k <= 3; ++k) {
        const int bits = 6 + 7 * k + 6;
        if (m >= (uint64_t(1) << bits)) continue;
        std::vector<uint8_t> out;
        out.push_back(uint8_t(0x80 | sign | ((m >> (7 * k + 6)) & 0x3F)));
        for (int j = 1; j <= k; ++j) out.push_back(uint8_t(0x80 | ((m >> (6 + 7 * (k - j))) & 0x7F)));
        out.push_back(uint8_t((absolute ? 0x40 : 0) | (m & 0x3F)));
        return out;
    }
    return {};
}

bool MemoryImageBuilder::Reading(const ReadingFields& r) {
    if (!InBlock) return false;
    const bool windowed = Window != 0.0f;
    if (r.ExtraIntervals < 0 || r.ExtraIntervals > 253 || (r.ExtraIntervals > 0 && !windowed)) return false;
    if (r.WithVoltages && !windowed) return false;

    // Bytes and running values are built in copies and stored only once all channels have passed,
    // so a refused reading changes nothing.
    std::vector<uint8_t> out;
    int64_t target;
    if (!ValueToHundredths(r.Channel0, target)) return false;
    const int64_t d0 = target - Ch0;
    if (d0 > MaxReadingDelta || d0 < -MaxReadingDelta) return false;
    auto e = EncodeDeltaHundredths(d0);
    if (e[0] == 0) return false;
    if (e[1] == 0xFF) return false;                      // would read as a block start
    if (windowed && FirstOfBlock && e[1] != 0) return false;  // would read as an interval count
    out.insert(out.end(), e.begin() + 1, e.begin() + 1 + e[0]);

    int64_t raw[13];
    std::copy(std::begin(Raw), std::end(Raw), raw);
    // Channels 1..3 keep their running values by position (1, 2, 3 over
    // the channels in use), as the decoder does.
    int k = 0;
    for (int ch = 1; ch <= 3; ++ch) {
        if (!Slots[ch]) continue;
        // With channel 1 off and 2 and 3 on, channel 2 runs in raw[1] and channel 3 in raw[2].
        ++k;
        auto b = ChannelBytes(r.Raw[ch] - raw[k], r.Raw[ch], r.Absolute);
        // Negative values of magnitude 4032 to 4095 would begin with 0xFF, which starts a block.
        if (b.empty() || b[0] == 0xFF) return false;
        out.insert(out.end(), b.begin(), b.end());
        raw[k] = r.Raw[ch];
    }
    // Channel 4 shares channel 0's delta coding and stays a difference even when Absolute is set.
    if (Slots[4]) {
        const int64_t d = r.Raw[4] - raw[4];
        if (d > MaxReadingDelta || d < -MaxReadingDelta) return false;
        auto t = EncodeDeltaHundredths(d);
        out.insert(out.end(), t.begin() + 1, t.begin() + 1 + t[0]);
        raw[4] = r.Raw[4];
    }
    for (int s = 5; s <= 12; ++s) {
        if (!Slots[s]) continue;
        auto b = Int32Bytes(r.Absolute ? r.Raw[s] : r.Raw[s] - raw[s], r.Absolute);
        if (b.empty()) return false;
        out.insert(out.end(), b.begin(), b.end());
        raw[s] = r.Raw[s];
    }
    if (windowed) {
        if (r.WithVoltages) {
            out.push_back(0xFE);
            for (uint16_t v : r.Voltages) {
                out.push_back(uint8_t(v & 0xFF));
                out.push_back(uint8_t(v >> 8));
            }
        }
        out.push_back(uint8_t(r.ExtraIntervals));
    }

    Bytes.insert(Bytes.end(), out.begin(), out.end());
    std::copy(std::begin(raw), std::end(raw), Raw);
    Ch0 = target;
    FirstOfBlock = false;

    ExpectedReading x;
    x.RecordNumber = int32_t(Readings.size()) + 1;
    if (FirstMs < 0) {
        FirstMs = NowMs;
        FirstDate = int32_t(NowMs / 86400000);
        FirstTime = int32_t(NowMs % 86400000 / 10);
    }
    x.Date = int32_t(NowMs / 86400000);
    x.SecondsOfDay = int32_t(NowMs % 86400000 / 1000);
    x.ElapsedMs = NowMs - FirstMs;
    x.Channel0Hundredths = target;
    std::copy(std::begin(r.Raw), std::end(r.Raw), x.Raw);
    for (int sl = 0; sl < 13; ++sl)
        if (!Slots[sl]) x.Raw[sl] = 0;
    x.ChannelCount = ChannelCount;
    Readings.push_back(x);
    // An interval of 100 with two extra intervals moves the clock by 3000 ms.
    NowMs += int64_t(Interval) * 10 * (1 + r.ExtraIntervals);
    return true;
}

// Accepted only before the first reading and without an initial gap. FirstOfBlock stays set, so
// Reading still checks the first delta byte.
bool MemoryImageBuilder::VoltageBlock(const std::array<uint16_t, 5>& volts) {
    if (!InBlock || !FirstOfBlock) return false;
    Bytes.push_back(0xFE);
    for (uint16_t v : volts) {
        Bytes.push_back(uint8_t(v & 0xFF));
        Bytes.push_back(uint8_t(v >> 8));
    }
    return true;
}

void MemoryImageBuilder::Erased() {
    Bytes.insert(Bytes.end(), {0xFF, 0xFF, 0xFF, 0x00});
    InBlock = false;
}

// Leaves the running values, clock and expected readings untouched.
void MemoryImageBuilder::Append(const std::vector<uint8_t>& bytes) {
    Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
}

bool MemoryImageBuilder::CopyTo(XModemArray& image, int32_t at) const {
    if (at < 0 || at >= image.Size) return false;
    // Bytes past the end of the image are cut off; the result is still true if at least one was
    // copied.
    size_t n = std::min(Bytes.size(), size_t(image.Size - at));
    if (n) std::memcpy(&image.Buffer[size_t(at)], Bytes.data(), n);
    image.FindFirstData();
    image.Cursor = std::min(image.FirstDataIndex, image.Size);
    return n > 0;
}

std::vector<uint8_t> MemoryImageBuilder::FXFile(uint32_t start) const {
    std::vector<uint8_t> f;
    // The length field has three bytes, hence the cap. A start of 0x012345 is written as 45 23 01.
    const uint32_t n = uint32_t(std::min<size_t>(Bytes.size(), 0xFFFFFF));
    for (int i = 0; i < 3; ++i) f.push_back(uint8_t(start >> (8 * i)));
    for (int i = 0; i < 3; ++i) f.push_back(uint8_t(n >> (8 * i)));
    f.insert(f.end(), Bytes.begin(), Bytes.begin() + n);
    return f;
}

// The count includes itself and the token, which limits the text to 253 characters. "AB" at 100
// writes 4, the token, 'A' and 'B', then returns 104.
int32_t MemoryImageBuilder::PutUpwardText(XModemArray& image, int32_t p, char token, const std::string& text) {
    const int32_t n = int32_t(text.size()) + 2;
    if (n > 255 || p < 0 || int64_t(p) + n > image.Size) return -1;
    image.Buffer[size_t(p)] = uint8_t(n);
    image.Buffer[size_t(p) + 1] = uint8_t(token);
    std::memcpy(&image.Buffer[size_t(p) + 2], text.data(), text.size());
    return p + n;
}

// "AB" at 100 puts 5 at 100, the token at 99, the text at 98 and 97 and the line feed at 96, then
// returns 95.
int32_t MemoryImageBuilder::PutDownwardText(XModemArray& image, int32_t p, char token, const std::string& text) {
    // count on top, token below it, the text reading downward, line feed last.
    const int32_t n = int32_t(text.size()) + 3;
    if (n > 255 || p >= image.Size || p - n + 1 < 0) return -1;
    image.Buffer[size_t(p)] = uint8_t(n);
    image.Buffer[size_t(p - 1)] = uint8_t(token);
    for (size_t i = 0; i < text.size(); ++i) image.Buffer[size_t(p - 2) - i] = uint8_t(text[i]);
    image.Buffer[size_t(p - n + 1)] = 10;
    return p - n;
}
