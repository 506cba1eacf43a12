// MemoryImageBuilder: writes gauge memory the way the gauge records it.
//
// Builds the byte stream of a recording (start records, delta-coded
// readings, interval-count trailers, voltage blocks, erased memory) from
// plain values, and keeps the readings it wrote with their times, so tests
// and the simulated gauge can make images whose decoding is known. Also
// writes text-area entries and .FX download files.
//
// The builder refuses (returns false, writes nothing) what the recording
// format cannot hold unambiguously: a difference too large for its form, a
// reading whose first byte would read as a block start (0xFF), the first
// reading of a windowed block that does not repeat the start value (its
// first byte would read as an interval count), blocks without channel 0.
//
// Standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class XModemArray;

struct StartRecordFields {
    int Year = 2024;       // 1990 .. 2089
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MillisByte = 0;    // the stamp's seventh BCD byte, 0 .. 99
    uint8_t Marker = 0x1D; // low five bits must be 0x1D
    uint8_t Channels = 0x01;  // bit n: slot n (0..4); bit 5 slots 5,6; bit 6 slots 7..10; bit 7 slots 11,12
    float Window = 0.0f;   // 0: no trailer after the readings
    int32_t IntervalHundredths = 100;  // up to 23:59:59.99
    double FirstValue = 0.0;  // channel 0 start value (engineering units)
};

struct ReadingFields {
    double Channel0 = 0.0;   // engineering units; stored as hundredths
    // Running raw value per slot: slots 1..3 (12-bit channel values), 4 (the
    // turbine count), 5..12 (32-bit values; slots 5 and 6 in hundredths).
    int64_t Raw[13] = {};
    bool Absolute = false;   // write slots 1..3 and 5..12 as absolute values
    int ExtraIntervals = 0;  // trailer: further intervals before the next reading (0 .. 253)
    bool WithVoltages = false;
    std::array<uint16_t, 5> Voltages{};  // voltage block before the trailer (windowed blocks)
};

// What the builder expects the decoder to give for one reading.
struct ExpectedReading {
    int32_t RecordNumber = 0;
    int32_t Date = -1;          // day number
    int32_t SecondsOfDay = 0;   // whole seconds since midnight
    int64_t ElapsedMs = 0;      // since the first reading
    int64_t Channel0Hundredths = 0;
    int64_t Raw[13] = {};       // raw value per slot (0 for slots not in use)
    int32_t ChannelCount = 0;
};

class MemoryImageBuilder {
public:
    MemoryImageBuilder() = default;

    // A start record. With a window and initialGap > 0, an interval count
    // follows it at once.
    bool StartRecord(const StartRecordFields& f, int initialGap = 0);
    bool Reading(const ReadingFields& r);
    // A voltage block right after a start record.
    bool VoltageBlock(const std::array<uint16_t, 5>& volts);
    // Erased memory: 0xFF 0xFF 0xFF and the 0x00 that ends the stream.
    void Erased();
    void Append(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& Data() const { return Bytes; }
    const std::vector<ExpectedReading>& Expected() const { return Readings; }
    // Start of the first reading as a day number and hundredths of the day.
    int32_t StartDate() const { return FirstDate; }
    int32_t StartTimeHundredths() const { return FirstTime; }

    // Copies the stream into the image from position `at` (as far as the
    // image reaches), sets its first-data index and cursor. False when
    // nothing fits.
    bool CopyTo(XModemArray& image, int32_t at = 0) const;
    // A .FX download file: start address and length (24-bit little-endian
    // each), then the bytes.
    std::vector<uint8_t> FXFile(uint32_t start) const;

    // Text-area entries. Upward (kinds 6, 9..13): count, token, text at p;
    // returns the position after the entry. Downward (kinds 4, 5): the entry
    // hangs from its count byte at p (line feed at the bottom); returns the
    // position of the next entry's count byte. -1 when it does not fit.
    static int32_t PutUpwardText(XModemArray& image, int32_t p, char token, const std::string& text);
    static int32_t PutDownwardText(XModemArray& image, int32_t p, char token, const std::string& text);

    // Byte forms, public for tests. Empty when the value does not fit.
    static std::vector<uint8_t> ChannelBytes(int64_t difference, int64_t absoluteValue, bool absolute);
    static std::vector<uint8_t> Int32Bytes(int64_t value, bool absolute);

private:
    std::vector<uint8_t> Bytes;
    std::vector<ExpectedReading> Readings;
    bool InBlock = false;
    bool FirstOfBlock = false;
    bool Slots[13] = {};
    int ChannelCount = 0;
    float Window = 0.0f;
    int32_t Interval = 0;
    int64_t Ch0 = 0;          // running hundredths as the decoder keeps them
    int64_t Raw[13] = {};     // running values as the decoder keeps them
    int64_t NowMs = 0;        // time of the next reading, ms since day 0
    int64_t FirstMs = -1;
    int32_t FirstDate = -1;
    int32_t FirstTime = 0;
};
