/*
 * Holds a 64 KB code image and carries it from a hex file to the page files sent to the gauge. A
 * file is first loaded into a larger scratch array and checked there, so a bad one leaves the
 * image as it was. Option bytes go in only while the stored checksum matches, and each store
 * renews that checksum. LargeImage picks the checksum's address, so it must be right before a
 * checksum is computed or stored. ProgramRefusal is the last check before the pages are cut.
 */
#include "programming/FlashImage.h"
#include "recording/HexDigits.h"

#include <cctype>
#include <cstdio>

namespace flash {

namespace {

struct VoltageWord {
    int32_t address;
    uint16_t value;
};
// These words lie between 0x0080 and 0x01A8, the gap that ComputeChecksumOf leaves out, so writing
// them needs no new checksum.
constexpr VoltageWord kVoltageDefaults[] = {
    {0x00E4, 2130}, {0x00E6, 1966}, {0x00E8, 1106}, {0x00EA, 2212},
    {0x0109, 1802}, {0x010B, 1638}, {0x010D, 1024}, {0x010F, 2048},
    {0x012A, 2348}, {0x012C, 2239}, {0x012E, 1434}, {0x0130, 2867},
};

int HexValue(char c)
{
    return HexDigitValue(c);
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

// Scratch images are larger than the flash image so that data beyond
// 64 KB is seen (and refused) instead of silently dropped.
constexpr int32_t kScratchSize = 0x100000;

}  // namespace

// Bit 0x80 is always set. Board and transducer count for any index above 0, speed and RS-232 only
// for index 1, and a disabled group leaves its bit clear. Speed index 1 with scada gives 0x80 +
// 0x04 + 0x20 = 0xA4.
uint8_t ConfigByte(const FlashOptions& o)
{
    uint8_t c = 0x80;
    if (o.boardEnabled && o.boardIndex > 0)
        c |= 0x01;
    if (o.xdcrEnabled && o.xdcrIndex > 0)
        c |= 0x02;
    if (o.speedEnabled && o.speedIndex == 1)
        c |= 0x04;
    if (o.rs232Enabled && o.rs232Index == 1)
        c |= 0x08;
    if (o.vmAfterIn)
        c |= 0x10;
    if (o.scada)
        c |= 0x20;
    return c;
}

uint8_t RTDByte(const FlashOptions& o)
{
    unsigned v = o.rtd ? 0x80u : 0xFFu;
    // 18 is binary 010 010 and 9 is 001 001: each choice is stored twice, in bits 0-2 and 3-5,
    // which ApplyRTDByte compares. With the RTD on, both choices give 0x80 + 18 + 9 = 0x9B.
    if (o.rtdHigh)
        v += 18;
    if (o.rtdRangeIndex == 1)
        v += 9;
    return static_cast<uint8_t>(v & 0xFF);
}

std::optional<uint8_t> ParseConfigReply(const std::string& reply)
{
    // The value is the two hex digits right after the address and record type, so "DDFF00A4" gives
    // 10 * 16 + 4 = 0xA4. A reply cut off before the second digit gives no value.
    const size_t p = reply.find("DDFF00");
    if (p == std::string::npos || p + 8 > reply.size())
        return std::nullopt;
    const int hi = HexValue(reply[p + 6]);
    const int lo = HexValue(reply[p + 7]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    return static_cast<uint8_t>(hi * 16 + lo);
}

// Takes over four of the bits ConfigByte sets; the board and transducer choices (0x01 and 0x02)
// and the enabled flags stay as they are.
void ApplyConfigByte(FlashOptions& o, uint8_t c)
{
    o.scada = (c & 0x20) != 0;
    o.vmAfterIn = (c & 0x10) != 0;
    o.rs232Index = (c & 0x08) ? 1 : 0;
    o.speedIndex = (c & 0x04) ? 1 : 0;
}

std::optional<uint8_t> ParseRtdReply(const std::string& reply)
{
    const std::string t = Trim(reply);
    // At most two digits are accepted, so the value cannot exceed 255 and the cast below loses
    // nothing.
    if (t.empty() || t.size() > 2)
        return std::nullopt;
    int v = 0;
    for (char ch : t) {
        const int d = HexValue(ch);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + d;
    }
    return static_cast<uint8_t>(v);
}

bool ApplyRTDByte(FlashOptions& o, uint8_t d)
{
    o.rtd = (d & 0xC0) == 0x80;
    o.rtdRangeEnabled = o.rtd;
    const int low = d & 0x07;
    const int high = (d >> 3) & 0x07;
    // The two copies of the choice must agree: 0x9B has 3 in both, 0x9A has 2 and 3 and is
    // rejected. By then rtd and rtdRangeEnabled are already set; the other two fields keep their
    // old values.
    if (low != high)
        return false;
    o.rtdHigh = (d & 0x02) != 0;
    o.rtdRangeIndex = (d & 0x01) ? 1 : 0;
    return true;
}

char PageDigit(int k)
{
    // 55 + 10 is 65, the letter A, so page 13 becomes D.
    return static_cast<char>(k <= 9 ? 48 + k : 55 + k);
}

std::string PageFileName(int k)
{
    std::string n = "QL3DNLD0.HEX";
    n[7] = PageDigit(k);
    return n;
}

// Sums the image without 0x0080-0x01A8 and without the stored checksum itself, so storing the
// result does not change it. Even 65536 bytes of 0xFF add up to 0xFF0000, which fits the three
// stored bytes.
uint32_t ComputeChecksumOf(const HexArray& image, bool large)
{
    const int32_t cs = large ? kChecksumLarge : kChecksumSmall;
    return static_cast<uint32_t>(image.RangeSumAll(0x0000, 0x007F) + image.RangeSumAll(0x01A9, cs - 1));
}

uint32_t StoredChecksumOf(const HexArray& image, bool large)
{
    const int32_t cs = large ? kChecksumLarge : kChecksumSmall;
    return image.ReadAddress24(cs);
}

bool SizeTestLarge(const HexArray& image)
{
    // The AND is 0xFF only when all three bytes are erased, so a single byte with a cleared bit
    // makes the image large: FF FF 6C gives 6C. An empty image counts as small.
    return (image.ReadByte(0xDFFC) & image.ReadByte(0xDFFD) & image.ReadByte(0xDFFE) & 0xFF) != 0xFF;
}

std::string EditorChecksumText(const HexArray& image)
{
    const bool large = SizeTestLarge(image);
    const uint32_t computed = ComputeChecksumOf(image, large);
    const uint32_t stored = StoredChecksumOf(image, large);
    char buf[80];
    // The first figure is the stored checksum, the one after S/B the computed one.
    std::snprintf(buf, sizeof buf, "Flash Checksum is %06X S/B %06X%s", stored & 0xFFFFFF, computed & 0xFFFFFF,
                  stored == computed ? " (OK)" : "");
    return buf;
}

// Moves the caller's own window to the code range of the detected size before saving.
bool SaveCodeHex(HexArray& image, const std::string& fileName)
{
    image.ResetWindow();
    image.SetWindowEnd(SizeTestLarge(image) ? kCodeEndLarge : kCodeEndSmall);
    image.SetWindowStart(0);
    return image.SaveHexFile(fileName, false);
}

FlashImage::FlashImage() : image_(std::make_unique<XModemArray>(kImageSize))
{
    // 0xFF stands for erased flash, which the size test and the voltage defaults rely on to
    // recognise unused bytes.
    image_->Fill(0xFF);
    image_->SetAddressMask(0xFFFF);
    image_->ResetWindow();
}

FlashImage::~FlashImage() = default;

uint32_t FlashImage::StoreChecksum()
{
    const uint32_t sum = ComputeChecksum();
    const int32_t cs = LargeImage ? kChecksumLarge : kChecksumSmall;
    // Low byte first: 0x123456 is stored as 56 34 12.
    image_->WriteByte(cs, static_cast<uint8_t>(sum & 0xFF));
    image_->WriteByte(cs + 1, static_cast<uint8_t>((sum >> 8) & 0xFF));
    image_->WriteByte(cs + 2, static_cast<uint8_t>((sum >> 16) & 0xFF));
    return sum;
}

bool FlashImage::StoreConfigByte(uint8_t c)
{
    // Tested before the write, because renewing the checksum of an image that did not match would
    // hide the mismatch. On false nothing has changed.
    if (!ChecksumValid())
        return false;
    image_->WriteByte(kConfigAddress, c);
    StoreChecksum();
    return true;
}

bool FlashImage::StoreRTDByte(uint8_t d)
{
    if (!ChecksumValid())
        return false;
    image_->WriteByte(kRtdAddress, d);
    StoreChecksum();
    return true;
}

bool FlashImage::ApplyVoltageDefaults()
{
    bool any = false;
    // The write stands left of the || so that every word is tried; the other way round, the loop
    // would write nothing more after the first success.
    for (const VoltageWord& w : kVoltageDefaults)
        any = image_->WriteWordIfErased(w.address, w.value) || any;
    return any;
}

bool FlashImage::CoefficientsValid() const
{
    const XModemArray& im = *image_;
    if (im.ReadByte(0xDE00) != 0x0D || im.ReadByte(0xDE01) != 0x01 || im.ReadByte(0xDE04) != 0x0D
        || im.ReadByte(0xDEFC) != 0xFF || im.ReadByte(0xDEFD) != 0x00 || im.ReadByte(0xDEFE) != 0x00)
        return false;
    const int64_t sum = im.RangeSumAll(0xDE00, 0xDEFE) % 256;
    // The last byte brings the sum up to 256: a remainder of 0x30 needs 0xD0 there.
    return sum + im.ReadByte(0xDEFF) == 256;
}

bool FlashImage::IsCodeImage() const
{
    return image_->ReadByte(0) == 0x02 && image_->OsMajorVersion() > 6;
}

// Returns a checked scratch array, or null with the reason in LoadError. It never writes to the
// image itself.
std::unique_ptr<XModemArray> FlashImage::loadScratch(const std::string& fileName)
{
    LoadError.clear();
    auto scratch = std::make_unique<XModemArray>(kScratchSize);
    scratch->Fill(0xFF);
    scratch->SetAddressMask(0xFFFF);
    scratch->ResetWindow();
    scratch->Host = image_->Host;
    if (!scratch->LoadHexFile(fileName, false, 0xFF)) {
        LoadError = scratch->LoadError.empty() ? "cannot load " + fileName : scratch->LoadError;
        return nullptr;
    }
    // Removed before the checks below, so that their refusals do not leave the temporary file
    // behind.
    if (!scratch->TempFileName.empty())
        std::remove(scratch->TempFileName.c_str());
    // Without this, a file with no data would make LoadCodeFile replace the image with nothing but
    // 0xFF.
    if (scratch->DataBytesParsed <= 0) {
        LoadError = fileName + ": no data records";
        return nullptr;
    }
    const HexDataPlace place = PlaceOfHexData(*scratch, 0, kImageSize - 1);
    if (place.AnyOutside()) {
        LoadError = fileName + ": its data at " + HexAddressSpan(place.LowestOutside, place.HighestOutside)
                    + " lie beyond the 64 KB image";
        return nullptr;
    }
    if (!place.Fits()) {
        LoadError = fileName + ": data beyond the 64 KB image or records overlapping";
        return nullptr;
    }
    return scratch;
}

FlashImage::Load FlashImage::LoadCodeFile(const std::string& fileName)
{
    std::unique_ptr<XModemArray> scratch = loadScratch(fileName);
    if (!scratch)
        return Load::Failed;
    // The whole image becomes the file's bytes over 0xFF, so two files
    // never mix.
    for (int32_t p = 0; p < kImageSize; ++p) {
        image_->Buffer[size_t(p)] = scratch->Buffer[size_t(p)];
        image_->Written[size_t(p)] = scratch->Written[size_t(p)];
    }
    image_->HasData = true;
    image_->ResetWindow();
    // The image has already been replaced here, even when it turns out not to be code; HasData
    // then lets ProgramRefusal say what is wrong with it.
    if (!IsCodeImage()) {
        CodeLoaded = false;
        return Load::NotCode;
    }
    CodeLoaded = true;
    // Both signs are required. An OS 7 image that passes the size test stays small here, and
    // ProgramRefusal then reports the disagreement.
    LargeImage = SizeTest() && OsMajorVersion() > 7;
    return Load::Code;
}

bool FlashImage::LoadRangeFile(const std::string& fileName, int32_t first, int32_t last)
{
    std::unique_ptr<XModemArray> scratch = loadScratch(fileName);
    if (!scratch)
        return false;
    for (int32_t p = first; p <= last && p < kImageSize; ++p)
        if (scratch->Written[size_t(p)])
            image_->WriteByte(p, scratch->Buffer[size_t(p)]);
    return true;
}

bool FlashImage::LoadFactorsFile(const std::string& fileName)
{
    if (!LoadRangeFile(fileName, kFactorFirst, kFactorLast))
        return false;
    LargeImage = SizeTest();
    return true;
}

// An empty text means the image may be programmed. The layout is compared before the checksum
// because it decides where the checksum lies.
std::string FlashImage::ProgramRefusal(bool fastFlash) const
{
    if (image_->HasData && !IsCodeImage()) {
        // A file was loaded but is no operating system: say what is missing.
        if (image_->ReadByte(0) != 0x02)
            return "No code image has been loaded: the file is no operating system image (its first byte is not "
                   "02).  Load the operating system file.";
        return "No code image has been loaded: the file's OS revision (" + std::to_string(image_->OsMajorVersion()) +
               ") is unknown; only revisions above 6 can be programmed.";
    }
    if (!CodeLoaded || !IsCodeImage())
        return "No code image has been loaded.  Load a code file (or read the code from the QUELD) before programming.";
    if (SizeTest() != LargeImage)
        return "The image's size test and its layout disagree (56 KB checksum bytes on a 32 KB image, or the reverse).  "
               "Re-load the correct operating system file.";
    if (!ChecksumValid())
        return "Checksum does not match stored value.  Verify it manually before continuing.";
    if (fastFlash && !LargeImage)
        return "Fast Flash can only be used with a 56 KB image.";
    return {};
}

// Cuts the image into 4 KB pages, 14 for 56 KB and 8 for 32 KB; page 13 covers 0xD000-0xDFFF. The
// folder must end with its separator, since the name is appended directly. A failed write returns
// an empty list, but pages written earlier stay on disk.
std::vector<std::string> FlashImage::WritePageFiles(const std::string& folder, bool fastFlash,
                                                    std::string* error) const
{
    const bool large = SizeTest();
    const int pages = large ? 14 : 8;
    // Works on a copy, so neither the inversion for Fast Flash nor the moving window touches the
    // loaded image.
    XModemArray copy(kImageSize);
    copy.Buffer = image_->Buffer;
    copy.Written = image_->Written;
    copy.SetAddressMask(0xFFFF);
    copy.SetRecordLength(image_->RecordLength);
    if (fastFlash)
        copy.InvertRange(0x0000, 0xDFFF);
    std::vector<std::string> names;
    for (int k = 0; k < pages; ++k) {
        const std::string name = folder + PageFileName(k);
        copy.ResetWindow();
        copy.SetWindowEnd(k * 0x1000 + 0xFFF);
        copy.SetWindowStart(k * 0x1000);
        if (!copy.SaveHexFileMode(name, false, fastFlash ? 1 : 2)) {
            if (error)
                *error = "Could not write " + name;
            return {};
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace flash
