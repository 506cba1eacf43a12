// The parser of the gauge's live-reading packets. The format byte of the
// "RM" command says which fields a packet carries, the channel mask which
// channels; a hex packet is upper-case hexadecimal text, two characters a
// byte: [length] type [serial] [date] [time] [count] channel words
// [checksum].
#pragma once

#include <QString>

#include <cstdint>

class RealTime {
public:
    RealTime();

    // Fields, in their stored order.
    int32_t Mode = 0;           // 0 off, 1 text lines, 2 hex packets, 3 format 0x80..0xBF
    uint8_t Format = 0;         // last format byte (bit 1 added when bit 7 is set)
    uint8_t HasChecksum = 0, HasLength = 0, HasSerial = 0, HasDate = 0, HasTime = 0, HasCount = 0;
    uint8_t ChannelFlags[8] = {};
    uint8_t ChannelMask = 1;
    uint8_t SlotFlags[13] = {};
    uint8_t ExpectedLength = 0;
    uint8_t TypeByte = 0;
    int32_t Date = 0;           // day number of the packet's date (-1 when invalid)
    int32_t Time = 0;           // seconds since midnight
    int32_t Count = 0;          // 24-bit reading count
    uint32_t Values[13] = {};   // value words of slots 0..12
    float Factors[3] = {1.0f, 1.0f, 1.0f};  // channels 1..3
    int32_t SerialNumber = 0;

    void SetMode(int value);
    void SetFormat(int formatByte);
    bool SetChannels(int mask);
    int PacketLength();
    bool ChecksumOk(const QString& text) const;
    bool ParsePacket(const QString& text);

    // Slot values as the live windows use them.
    float FloatValue(int slot) const;   // slots 0..6 as IEEE singles
    int32_t IntValue(int slot) const;   // slots 7..12 as signed integers

    // Value of the hex pair at 1-based position (upper case digits only);
    // -1 when the text ends before it or a character is no hex digit.
    static int HexPair(const QString& text, int position);
};
