// CodeImageBuilder: a gauge's running code as its code flash holds it.
//
// Builds the 64 KB code image of a simulated gauge's firmware: a jump at
// 0x0000 and the interrupt vectors after it, the factor area 0x0080-0x01A8
// (serial numbers, A/B/C factors, pressure limits, stabilisation values,
// the voltage defaults, minimums and maximums), the version text
// " OSVmm.00.nn date" and the board revision "x PC\xC2" at 0x01B0, code
// bytes of the firmware's own making, and for the 56 KB layout the RTD byte
// (0xDDFD), the configuration byte (0xDDFF) and the transducer coefficient
// block (0xDE00-0xDEFF). The checksum over 0x0000-0x007F and 0x01A9 up to
// the checksum bytes is stored little-endian at 0xDFFC (56 KB) or 0x7EFC
// (32 KB); everything beyond the layout's code range is erased (0xFF).
//
// Standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CodeImageFacts {
    bool large = true;        // 56 KB layout (0x0000-0xDFFF), else 32 KB (0x0000-0x7FFF)
    int major = 11;           // firmware version: " OSV" major ".00." minor
    int minor = 20;
    std::string date = "03/14/19";
    char revLetter = 'K';     // board revision letter
    std::string serial = "1234";        // "QUELD S/N" row
    std::string xdcrSerial = "XD0042";  // transducer serial rows
    uint8_t config = 0xB7;    // 56 KB layout: configuration byte
    uint8_t rtd = 0x80;       // 56 KB layout: RTD byte
    // 56 KB layout: the transducer's coefficient block (erased when none).
    std::optional<std::array<uint8_t, 256>> coefficients;
};

class CodeImageBuilder {
public:
    static constexpr uint32_t ImageSize = 0x10000;

    // The 64 KB image these facts describe.
    static std::vector<uint8_t> Build(const CodeImageFacts& facts);

    // Sum of 0x0000-0x007F and 0x01A9 up to the checksum bytes (24 bits).
    static uint32_t Checksum(const std::vector<uint8_t>& image, bool large);
    static uint32_t StoredChecksum(const std::vector<uint8_t>& image, bool large);
    static uint32_t ChecksumAddress(bool large) { return large ? 0xDFFC : 0x7EFC; }
    // Byte 0 is the jump (0x02) and the stored checksum holds.
    static bool Valid(const std::vector<uint8_t>& image, bool large);

    // The factor area's text form of a row of length L: at most L - 2
    // characters padded with blanks, then 0x00 and 0xFF.
    static void PutFactorText(std::vector<uint8_t>& image, uint32_t at, int length, const std::string& text);
    static void PutFloatBE(std::vector<uint8_t>& image, uint32_t at, float value);
    static void PutWordLE(std::vector<uint8_t>& image, uint32_t at, uint16_t value);
};
