// Firmware images for the flashing tests: code files with an OS version
// text, random code bytes (with an erased stretch), the stored checksum.
#pragma once

#include "programming/FlashImage.h"
#include "recording/XModemArray.h"

#include <cstdio>
#include <random>
#include <string>

namespace flashtest {

struct ImageFacts {
    bool large = true;        // 56 KB (checksum at 0xDFFC) or 32 KB (0x7EFC)
    int osMajor = 11;
    bool goodChecksum = true;
    unsigned seed = 7;
    uint8_t firstByte = 0x02;
    bool largeChecksumBytes = false;  // 56 KB checksum bytes on a 32 KB image
};

inline void FillImage(XModemArray& im, const ImageFacts& s)
{
    im.Fill(0xFF);
    im.SetAddressMask(0xFFFF);
    std::mt19937 rng(s.seed);
    const int32_t end = s.large ? 0xDFFB : 0x7EFB;
    for (int32_t p = 1; p <= end; ++p)
        im.WriteByte(p, static_cast<uint8_t>(rng()));
    for (int32_t p = 0x4000; p <= 0x4FFF; ++p)
        im.WriteByte(p, 0xFF);  // an erased stretch: no records for it
    if (!s.large)
        for (int32_t p = 0x7F00; p <= 0xFFFF; ++p)
            im.WriteByte(p, 0xFF);
    im.WriteByte(0, s.firstByte);
    char os[32];
    std::snprintf(os, sizeof os, " OSV%d.00.20 ", s.osMajor);
    for (int i = 0; os[i]; ++i)
        im.WriteByte(0x1B0 + i, static_cast<uint8_t>(os[i]));
    // Erased voltage words, so that the defaults go in.
    for (int32_t a : {0xE4, 0xE6, 0x109})
        im.WriteByte(a, 0xFF), im.WriteByte(a + 1, 0xFF);
    const uint32_t sum = flash::ComputeChecksumOf(im, s.large) + (s.goodChecksum ? 0 : 1);
    const int32_t cs = s.large ? flash::kChecksumLarge : flash::kChecksumSmall;
    im.WriteByte(cs, uint8_t(sum & 0xFF));
    im.WriteByte(cs + 1, uint8_t((sum >> 8) & 0xFF));
    im.WriteByte(cs + 2, uint8_t((sum >> 16) & 0xFF));
    if (s.largeChecksumBytes) {
        im.WriteByte(0xDFFC, 0x12), im.WriteByte(0xDFFD, 0x34), im.WriteByte(0xDFFE, 0x00);
    }
}

// Writes the image as an Intel HEX file; returns its name.
inline std::string WriteCodeFile(const std::string& path, const ImageFacts& s)
{
    XModemArray im(0x10000);
    FillImage(im, s);
    im.ResetWindow();
    im.SetWindowEnd(s.large || s.largeChecksumBytes ? 0xDFFF : 0x7FFF);
    im.SaveHexFileMode(path, false, 2);
    return path;
}

}  // namespace flashtest
