#include "tools/imagebuilder/CodeImageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFactorFirst = 0x0080;
constexpr uint32_t kFactorLast = 0x01A8;
constexpr uint32_t kVersionText = 0x01B0;
constexpr uint32_t kVersionEnd = 0x01FF;

// The voltage rows: defaults, minimums, maximums (converter counts).
struct Word {
    uint32_t at;
    uint16_t value;
};
constexpr Word kVoltageRows[] = {
    {0x00E4, 2130}, {0x00E6, 1966}, {0x00E8, 1106}, {0x00EA, 2212},
    {0x0109, 1802}, {0x010B, 1638}, {0x010D, 1024}, {0x010F, 2048},
    {0x012A, 2348}, {0x012C, 2239}, {0x012E, 1434}, {0x0130, 2867},
};

// The calibration factors A0..A3, B0..B3, C0..C3 (big-endian floats).
constexpr uint32_t kFactorA[4] = {0xDC, 0xD8, 0xD4, 0xD0};
constexpr uint32_t kFactorB[4] = {0x101, 0xFD, 0xF9, 0xF5};
constexpr uint32_t kFactorC[4] = {0x122, 0x11E, 0x11A, 0x116};

// The firmware's code: a long jump over the vectors, one jump per
// interrupt vector (every 8 bytes from 0x03), then routines whose bytes
// come from a fixed generator (the same image every time).
void PutCode(std::vector<uint8_t>& im, uint32_t codeEnd)
{
    const uint32_t main = 0x0200;
    im[0] = 0x02;
    im[1] = uint8_t(main >> 8);
    im[2] = uint8_t(main & 0xFF);
    for (uint32_t v = 0x03; v + 2 < kFactorFirst; v += 8) {
        const uint32_t target = main + 0x40 + v * 4;
        im[v] = 0x02;
        im[v + 1] = uint8_t(target >> 8);
        im[v + 2] = uint8_t(target & 0xFF);
        for (uint32_t p = v + 3; p < v + 8 && p < kFactorFirst; ++p)
            im[p] = 0x00;  // NOP
    }
    for (uint32_t p = kFactorLast + 1; p < kVersionText; ++p)
        im[p] = 0x00;
    uint32_t x = 0x2545F491u;
    for (uint32_t p = main; p <= codeEnd; ++p) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // A return now and then closes a routine; no erased byte inside.
        uint8_t b = uint8_t(x >> 11);
        if ((p & 0x3F) == 0x3F)
            b = 0x22;  // RET
        im[p] = b == 0xFF ? 0x00 : b;
    }
}

}  // namespace

void CodeImageBuilder::PutFactorText(std::vector<uint8_t>& image, uint32_t at, int length, const std::string& text)
{
    std::string t = text;
    t.resize(size_t(std::max(0, length - 1)), ' ');
    t.resize(size_t(std::max(0, length - 2)));
    for (size_t i = 0; i < t.size(); ++i)
        image[at + i] = uint8_t(t[i]);
    image[at + uint32_t(length) - 2] = 0x00;
    image[at + uint32_t(length) - 1] = 0xFF;
}

void CodeImageBuilder::PutFloatBE(std::vector<uint8_t>& image, uint32_t at, float value)
{
    uint32_t w;
    std::memcpy(&w, &value, 4);
    for (int i = 0; i < 4; ++i)
        image[at + uint32_t(i)] = uint8_t(w >> (24 - 8 * i));
}

void CodeImageBuilder::PutWordLE(std::vector<uint8_t>& image, uint32_t at, uint16_t value)
{
    image[at] = uint8_t(value & 0xFF);
    image[at + 1] = uint8_t(value >> 8);
}

uint32_t CodeImageBuilder::Checksum(const std::vector<uint8_t>& image, bool large)
{
    uint32_t sum = 0;
    for (uint32_t p = 0; p <= 0x7F; ++p)
        sum += image[p];
    for (uint32_t p = 0x1A9; p < ChecksumAddress(large); ++p)
        sum += image[p];
    return sum & 0xFFFFFF;
}

uint32_t CodeImageBuilder::StoredChecksum(const std::vector<uint8_t>& image, bool large)
{
    const uint32_t cs = ChecksumAddress(large);
    return image[cs] | uint32_t(image[cs + 1]) << 8 | uint32_t(image[cs + 2]) << 16;
}

bool CodeImageBuilder::Valid(const std::vector<uint8_t>& image, bool large)
{
    return image.size() >= ImageSize && image[0] == 0x02 && Checksum(image, large) == StoredChecksum(image, large);
}

std::vector<uint8_t> CodeImageBuilder::Build(const CodeImageFacts& s)
{
    std::vector<uint8_t> im(ImageSize, 0xFF);
    // The firmware fills most of its layout; the rest stays erased.
    PutCode(im, s.large ? 0xC7FF : 0x6FFF);

    // ---- the factor area
    PutFactorText(im, 0x80, 10, s.serial);
    PutFactorText(im, 0x8A, 23, s.xdcrSerial);
    PutFactorText(im, 0xA1, 23, s.xdcrSerial + "-1");
    PutFactorText(im, 0xB8, 23, s.xdcrSerial + "-2");
    static const float a[4] = {1.00042f, -2.5e-5f, 3.1e-9f, 0.0f};
    static const float b[4] = {0.99871f, 1.2e-4f, -6.0e-8f, 0.0f};
    static const float c[4] = {-14.6959f, 0.0125f, 2.0e-6f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        PutFloatBE(im, kFactorA[i], a[i]);
        PutFloatBE(im, kFactorB[i], b[i]);
        PutFloatBE(im, kFactorC[i], c[i]);
    }
    PutFloatBE(im, 0xF0, 0.0f);       // Pmin
    PutFloatBE(im, 0x111, 10000.0f);  // Pmax
    im[0xEC] = 25;                    // Ixdcr stabilisation
    im[0xED] = 10;                    // Exdcr stabilisation
    for (const Word& w : kVoltageRows)
        PutWordLE(im, w.at, w.value);

    // ---- the version and the board revision the firmware was built for
    char text[kVersionEnd - kVersionText + 2] = {};
    std::snprintf(text, sizeof text, " OSV%d.00.%02d %s QUELD rev. %c PC%c", s.major % 100, s.minor % 100, s.date.c_str(),
                  s.revLetter, char(0xC2));
    for (uint32_t p = kVersionText; p <= kVersionEnd; ++p)
        im[p] = uint8_t(text[p - kVersionText]);

    // ---- the board's settings and the transducer's coefficients
    if (s.large) {
        im[0xDDFD] = s.rtd;
        im[0xDDFF] = s.config;
        if (s.coefficients)
            std::copy(s.coefficients->begin(), s.coefficients->end(), im.begin() + 0xDE00);
    }
    const uint32_t sum = Checksum(im, s.large);
    const uint32_t cs = ChecksumAddress(s.large);
    im[cs] = uint8_t(sum & 0xFF);
    im[cs + 1] = uint8_t((sum >> 8) & 0xFF);
    im[cs + 2] = uint8_t((sum >> 16) & 0xFF);
    return im;
}
