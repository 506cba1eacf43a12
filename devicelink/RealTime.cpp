/*
 * Turns one hex text packet of the gauge into a date, a time, a count and channel words. SetFormat
 * and SetChannels come first: they set the flags from which PacketLength works out the expected
 * size, and ParsePacket walks the text by those same flags, moving a 1-based position past each
 * field that is present. Size, length byte and checksum are tested before a field is stored, so a
 * packet refused there leaves the earlier readings in place, with TypeByte 0.
 */
#include "devicelink/RealTime.h"

#include "recording/VKTDate.h"

#include <cstring>

namespace {
// Passes HexPair's -1 on. 0x45 gives 45; 0x4A gives -1, as its low half is no decimal digit.
int Bcd(int b)
{
    if (b < 0)
        return -1;
    int hi = (b >> 4) & 0x0F, lo = b & 0x0F;
    if (hi > 9 || lo > 9)
        return -1;
    return hi * 10 + lo;
}
}  // namespace

RealTime::RealTime() = default;

void RealTime::SetMode(int value)
{
    if (value >= 0 && value < 256)
        Mode = value;
}

void RealTime::SetFormat(int formatByte)
{
    const int f = formatByte & 0xFF;
    Format = static_cast<uint8_t>(f);
    if (f >= 192)
        Mode = 2;
    else if (f >= 128)
        Mode = 3;
    else
        Mode = 1;
    HasChecksum = (f >> 5) & 1;
    HasLength = (f >> 4) & 1;
    HasSerial = (f >> 3) & 1;
    HasDate = (f >> 2) & 1;
    HasTime = (f >> 1) & 1;
    HasCount = f & 1;
    // Bit 7 brings the time field with it: 0xC1 is stored as 0xC3, mode 2, with time and count.
    // With channel 0 alone that is 1 + 3 + 3 + 4 = 11 bytes, doubled by PacketLength to 22
    // characters.
    if (f & 0x80) {
        HasTime = 1;
        Format = static_cast<uint8_t>(f | 0x02);
    }
}

bool RealTime::SetChannels(int mask)
{
    // Channel 0 stays on whatever the mask says: 0x20 becomes 0x21, which flags slots 0, 5 and 6.
    ChannelMask = static_cast<uint8_t>((mask & 0xFF) | 1);
    for (int n = 0; n < 8; ++n)
        ChannelFlags[n] = (ChannelMask >> n) & 1;
    std::memset(SlotFlags, 0, sizeof SlotFlags);
    for (int n = 0; n <= 4; ++n)
        SlotFlags[n] = ChannelFlags[n];
    SlotFlags[5] = SlotFlags[6] = ChannelFlags[5];
    for (int s = 7; s <= 10; ++s)
        SlotFlags[s] = ChannelFlags[6];
    SlotFlags[11] = SlotFlags[12] = ChannelFlags[7];
    return true;
}

int RealTime::PacketLength()
{
    int n = 1 + HasChecksum + HasLength + 2 * HasSerial + 3 * (HasDate + HasTime + HasCount);
    for (int c = 0; c <= 4; ++c)
        n += 4 * ChannelFlags[c];
    n += 8 * ChannelFlags[5] + 16 * ChannelFlags[6] + 8 * ChannelFlags[7];
    if (Mode == 2)
        n *= 2;
    ExpectedLength = static_cast<uint8_t>(n);
    return n;
}

int RealTime::HexPair(const QString& text, int position)
{
    if (position < 1 || text.size() < position + 1)
        return -1;
    static const char digits[] = "0123456789ABCDEF";
    auto val = [](QChar c) {
        const char* p = c.unicode() < 128 ? std::strchr(digits, static_cast<char>(c.unicode())) : nullptr;
        // strchr also finds the string's closing zero when asked for a zero character; *p turns
        // that match away.
        return (p && *p) ? static_cast<int>(p - digits) : -1;
    };
    const int hi = val(text.at(position - 1));
    const int lo = val(text.at(position));
    if (hi < 0 || lo < 0)
        return -1;
    return hi * 16 + lo;
}

bool RealTime::ChecksumOk(const QString& text) const
{
    if (!HasChecksum)
        return true;
    const int bytes = static_cast<int>(text.size()) / 2;
    if (bytes < 1)
        return false;
    int sum = 0;
    for (int i = 0; i < bytes - 1; ++i) {
        int b = HexPair(text, 1 + 2 * i);
        if (b < 0)
            return false;
        sum += b;
    }
    const int last = HexPair(text, 1 + 2 * (bytes - 1));
    return last >= 0 && (sum & 0xFF) == last;
}

bool RealTime::ParsePacket(const QString& text)
{
    TypeByte = 0;
    const int expected = PacketLength();
    if (text.size() != expected)
        return false;
    int p = 1;
    if (HasLength) {
        // The length byte counts the characters after its own two, so a packet of 22 characters
        // must start with "14" (20).
        if (HexPair(text, 1) != static_cast<int>(text.size()) - 2)
            return false;
        p = 3;
    }
    if (!ChecksumOk(text))
        return false;
    TypeByte = static_cast<uint8_t>(HexPair(text, p) & 0xFF);
    p += 2;
    if (HasSerial) {
        SerialNumber = Bcd(HexPair(text, p)) * 100 + Bcd(HexPair(text, p + 2));
        p += 4;
    }
    if (HasDate) {
        const int d = Bcd(HexPair(text, p)), m = Bcd(HexPair(text, p + 2)), y = Bcd(HexPair(text, p + 4));
        Date = (d < 0 || m < 0 || y < 0) ? -1 : DMYToDate(d, m, 2000 + y);
        p += 6;
    }
    if (HasTime) {
        // Seconds come first: "563412" is 12:34:56, stored as 45296.
        const int s = Bcd(HexPair(text, p)), mi = Bcd(HexPair(text, p + 2)), h = Bcd(HexPair(text, p + 4));
        Time = h * 3600 + mi * 60 + s;
        p += 6;
    }
    if (HasCount) {
        Count = HexPair(text, p) + 256 * HexPair(text, p + 2) + 65536 * HexPair(text, p + 4);
        p += 6;
    }
    // Most significant byte first; a pair that is no hex enters the sum as
    // -1, as it does in the count (the word keeps the low 32 bits).
    auto word = [&](int at) {
        int64_t w = 0;
        for (int k = 0; k < 4; ++k)
            w = w * 256 + HexPair(text, at + 2 * k);
        return static_cast<uint32_t>(w);
    };
    int slot = 0;
    static const int wordsOf[8] = {1, 1, 1, 1, 1, 2, 4, 2};
    for (int c = 0; c < 8; ++c) {
        for (int k = 0; k < wordsOf[c]; ++k, ++slot) {
            // An absent channel takes no text, but its slots are still counted, so each channel
            // keeps its fixed place in Values.
            if (!ChannelFlags[c])
                continue;
            Values[slot] = word(p);
            p += 8;
        }
    }
    return true;
}

float RealTime::FloatValue(int slot) const
{
    if (slot < 0 || slot > 12)
        return 0.0f;
    float f;
    std::memcpy(&f, &Values[slot], sizeof f);
    return f;
}

int32_t RealTime::IntValue(int slot) const
{
    if (slot < 0 || slot > 12)
        return 0;
    return static_cast<int32_t>(Values[slot]);
}
