// The firmware image of the flashing window: one 64 KB memory image that
// holds the gauge's code, its factor area and its configuration, with
//   - the two image sizes (32 KB code 0x0000-0x7FFF, 56 KB code
//     0x0000-0xDFFF) and the size test,
//   - the checksum over 0x0000-0x007F and 0x01A9 up to the checksum bytes
//     (the factor area 0x0080-0x01A8 lies outside it),
//   - the configuration byte (0xDDFF), the RTD byte (0xDDFD) and the
//     transducer coefficient block (0xDE00-0xDEFF),
//   - the voltage defaults of the factor area,
//   - checked loads of Intel HEX files (a bad file leaves the image as it
//     was) and the page files QL3DNLD0.HEX onward that the programming
//     chain sends.
//
// Standard library and recording/ only.
#pragma once

#include "recording/XModemArray.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace flash {

constexpr int32_t kImageSize = 0x10000;
constexpr int32_t kFactorFirst = 0x0080;
constexpr int32_t kFactorLast = 0x01A8;
constexpr int32_t kRtdAddress = 0xDDFD;
constexpr int32_t kConfigAddress = 0xDDFF;
constexpr int32_t kCoeffFirst = 0xDE00;
constexpr int32_t kCoeffLast = 0xDEFF;
constexpr int32_t kChecksumLarge = 0xDFFC;   // 56 KB image
constexpr int32_t kChecksumSmall = 0x7EFC;   // 32 KB image
constexpr int32_t kCodeEndLarge = 0xDFFF;
constexpr int32_t kCodeEndSmall = 0x7FFF;

// The state of the flashing window's option controls (board, transducer,
// speed, RS-232 and RTD range groups; the Advanced menu's check items).
// An index of -1 means no selection.
struct FlashOptions {
    bool boardEnabled = true;
    int boardIndex = -1;        // "JA", "JB", "JC", "JE"
    bool xdcrEnabled = true;
    int xdcrIndex = -1;         // "Analog", "Digital", "Bimodal"
    bool speedEnabled = false;
    int speedIndex = -1;        // "Normal", "No-Plug"
    bool rs232Enabled = false;
    int rs232Index = 0;         // "Normal", "Laird"
    bool rtdRangeEnabled = false;
    int rtdRangeIndex = -1;     // low / high jumper range
    bool vmAfterIn = false;     // "Set &VM Mode ON after IN"
    bool scada = false;         // "Enable &SCADA"
    bool rtd = false;           // "Enable &RTD"
    bool rtdHigh = false;       // "Use RTD High Range (200F base)"
};

uint8_t ConfigByte(const FlashOptions& o);
uint8_t RTDByte(const FlashOptions& o);

// The configuration byte in the reply to "UHEE:DDFF-DDFF/0000": the two hex
// digits after "DDFF00". Nothing when the reply holds no such record or
// the digits are no hex digits (the options then stay as they are).
std::optional<uint8_t> ParseConfigReply(const std::string& reply);
// Bits 5, 4, 3 and 2: SCADA, VM after IN, RS-232 type, transducer speed.
void ApplyConfigByte(FlashOptions& o, uint8_t c);
// The RTD byte in the reply to "UFDDFD": one or two hex digits. Nothing for
// "ERROR", an empty reply or anything else.
std::optional<uint8_t> ParseRtdReply(const std::string& reply);
// Applies a read-back RTD byte; false when the two channel fields differ
// (the high-range choice and the range index are then left alone).
bool ApplyRTDByte(FlashOptions& o, uint8_t d);

// The page file name of page k: "QL3DNLD0.HEX" .. "QL3DNLD9.HEX",
// "QL3DNLDA.HEX" .. "QL3DNLDD.HEX".
std::string PageFileName(int k);
char PageDigit(int k);

// Sum of image bytes 0x0000-0x007F and 0x01A9 up to the byte before the
// checksum bytes of the size (whatever the image's window).
uint32_t ComputeChecksumOf(const HexArray& image, bool large);
uint32_t StoredChecksumOf(const HexArray& image, bool large);
// The size test: the three bytes at 0xDFFC-0xDFFE are not all 0xFF.
bool SizeTestLarge(const HexArray& image);

// The hex editor's checksum line, the size decided by the image itself:
// "Flash Checksum is " stored " S/B " computed (six hex digits each) and
// " (OK)" when they agree.
std::string EditorChecksumText(const HexArray& image);
// Writes the code range (0x0000-0x7FFF for a 32 KB image by the size test,
// else 0x0000-0xDFFF) as Intel HEX; the image's window is left there.
bool SaveCodeHex(HexArray& image, const std::string& fileName);

class FlashImage {
public:
    FlashImage();
    ~FlashImage();
    FlashImage(const FlashImage&) = delete;
    FlashImage& operator=(const FlashImage&) = delete;

    XModemArray& Image() { return *image_; }
    const XModemArray& Image() const { return *image_; }

    // 56 KB image layout flag (true when built). A code load sets it to the
    // size test and an OS major version above 7, a factor load to the size
    // test alone.
    bool LargeImage = true;
    // A code image was loaded in this window since it was built: byte 0 is
    // 0x02, the OS major version is above 6 and data records were parsed.
    bool CodeLoaded = false;
    // Why the last load failed (empty after a good one).
    std::string LoadError;

    bool SizeTest() const { return SizeTestLarge(*image_); }
    uint32_t ComputeChecksum() const { return ComputeChecksumOf(*image_, LargeImage); }
    uint32_t StoredChecksum() const { return StoredChecksumOf(*image_, LargeImage); }
    bool ChecksumValid() const { return ComputeChecksum() == StoredChecksum(); }
    // Writes the computed checksum into the checksum bytes; returns it.
    uint32_t StoreChecksum();
    // Writes the byte and stores the checksum, only when the checksum
    // matches; false without writing otherwise.
    bool StoreConfigByte(uint8_t c);
    bool StoreRTDByte(uint8_t d);
    // The twelve voltage words, each only where both its bytes are 0x00 or
    // both 0xFF; true when any was written.
    bool ApplyVoltageDefaults();
    bool CoefficientsValid() const;
    // Byte 0 is 0x02 and the OS major version above 6.
    bool IsCodeImage() const;
    int OsMajorVersion() const { return image_->OsMajorVersion(); }

    enum class Load { Code, NotCode, Failed };
    // Loads a code file: the file is checked first (every line, the end
    // record, nothing outside 64 KB); only a good file changes the image,
    // which is then exactly the file's bytes over 0xFF. A file that is not
    // a code image still loads its bytes but leaves CodeLoaded false.
    Load LoadCodeFile(const std::string& fileName);
    // Loads only the bytes of the file that lie in first..last (factor area,
    // coefficient block); the rest of the image stays. False (image
    // unchanged) for a bad file.
    bool LoadRangeFile(const std::string& fileName, int32_t first, int32_t last);
    bool LoadFactorsFile(const std::string& fileName);

    // Why the chain must not start with this image; empty when it may:
    // no code image loaded here, the stored checksum does not match, or
    // the size test disagrees with LargeImage.
    std::string ProgramRefusal(bool fastFlash) const;

    // Writes the page files into folder (with a trailing separator or
    // empty): 14 for a 56 KB image, 8 otherwise; the image itself is left
    // as it is (FastFlash complements a copy). Returns the file names; empty
    // with *error set when a file could not be written.
    std::vector<std::string> WritePageFiles(const std::string& folder, bool fastFlash,
                                            std::string* error) const;

private:
    // Parses the file into a scratch image; nothing when it is bad.
    std::unique_ptr<XModemArray> loadScratch(const std::string& fileName);
    std::unique_ptr<XModemArray> image_;
};

}  // namespace flash
