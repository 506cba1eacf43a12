/*
 * Fills a memory image from a file, patches a few bytes in it and names the roles of its bytes for
 * display. Both loaders read the whole file before they touch the buffer, so a failed load leaves
 * the old bytes in place; then they clear the buffer and copy in what fits. LoadImageFile places
 * the data at the address in its head and marks its end, while LoadRawFile copies from position 0.
 * LoadError is cleared at the start of each load. The patches test all their conditions before the
 * first write, so a refused patch changes nothing.
 */
#include "recording/XModemArray.h"

#include "recording/DataFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <unistd.h>

// ---------------------------------------------------------------- role labels

const char* ByteRoleLabel(int tag) {
    // The numbers are the ByteRole values and must stay in step with that enum. Voltages 1 to 5
    // and the five INT32 bytes have a label each, though the enum names only the first of each
    // run.
    switch (tag) {
    case 1: return "unknown";
    case 8: return "SOH";
    case 9: return "start time";
    case 10: return "max intvl.";
    case 11: return "channels";
    case 12: return "EOH";
    case 13: return "intvl. count";
    case 14: return "window";
    case 15: return "interval";
    case 16: return "abs. CH0";
    case 17: return "CH0 byte 1";
    case 18: return "CH0 byte 2";
    case 19: return "CH0 byte 3";
    case 20: return "CHx byte 1";
    case 21: return "CHx byte 2";
    case 22: return "null block";
    case 23: return "text count";
    case 24: return "text byte";
    case 25: return "text token";
    case 26: return "text marker";
    case 27: return "test byte";
    case 36: return "TRBN byte 1";
    case 37: return "TRBN byte 2";
    case 38: return "TRBN byte 3";
    case 39: return "voltage hdr";
    case 40: return "Voltage1 byte";
    case 41: return "Voltage2 byte";
    case 42: return "Voltage3 byte";
    case 43: return "Voltage4 byte";
    case 44: return "Voltage5 byte";
    case 45: return "INT32 byte1";
    case 46: return "INT32 byte2";
    case 47: return "INT32 byte3";
    case 48: return "INT32 byte4";
    case 49: return "INT32 byte5";
    default: return "";
    }
}

const char* XFRoleLabel(int tag) {
    // 0xC0 to 0xC5 are the RoleXF values of ByteRole; the 0xF0 group has no names there.
    switch (tag) {
    case 0xF0: case 0xF1: case 0xF2: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE:
        return "count indicator";
    case 0xF3: return "I2C Status byte";
    case 0xF4: case 0xF5: case 0xF6: return "I2C SDA Lo byte";
    case 0xF7: return "I2C Available error";
    case 0xFF: return "reading/date indicator";
    case 0xC0: return "Stack byte";
    case 0xC1: return "Reading Number";
    case 0xC2: return "Reading Date";
    case 0xC3: return "Temperature Count";
    case 0xC4: return "Pressure Count";
    case 0xC5: return "stack/rdng/date indicator";
    default: return "";
    }
}

// ---------------------------------------------------------------- construction

XModemArray::XModemArray(int32_t size) : HexArray(size) {
    // The member's own initialiser gives 0, which is also a column index, so the entries are set
    // to -1 here.
    for (auto& c : SlotColumns) c = -1;
}

XModemArray::~XModemArray() = default;

// ---------------------------------------------------------------- images

int32_t XModemArray::FindFirstData() {
    // Past ZeroFrom every byte is zero.
    const uint8_t* bytes = std::as_const(Buffer).data();
    // The search stops at Size or at the start of the zero tail, whichever comes first; a negative
    // Size counts as 0.
    const int32_t zeroFrom = int32_t(std::min<size_t>(size_t(std::max(Size, 0)), Buffer.ZeroFrom()));
    int32_t i = 0;
    while (i < zeroFrom && bytes[size_t(i)] == 0) ++i;
    // An image with no data gives Size, not the start of the zero tail: with Size 1000 and zeros
    // from 300 on, the result is 1000.
    if (i == zeroFrom) i = std::max(Size, 0);
    FirstDataIndex = i;
    return i;
}

namespace {
// The whole of a plain file; false with the reason (a missing file, a
// folder, a named pipe, which is never waited on).
bool readWholeFile(const std::string& name, std::string& out, std::string& why) {
    const int fd = vktio::OpenPlainFile(name, why);
    if (fd < 0) return false;
    out.clear();
    char piece[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, piece, sizeof piece);
        // A signal can interrupt the read before any byte has come; that is no error, and the read
        // is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The reason is taken before close, which may change errno.
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        out.append(piece, size_t(got));
    }
    close(fd);
    return true;
}
}  // namespace

bool XModemArray::LoadImageFile(const std::string& fileName) {
    LoadError.clear();
    std::string bytes, why;
    if (!readWholeFile(fileName, bytes, why)) {
        LoadError = "cannot read " + fileName + ": " + why;
        return false;
    }
    if (bytes.size() < 6) {
        LoadError = fileName + ": not a download image (head shorter than 6 bytes)";
        return false;
    }
    if (Size <= 0) {
        LoadError = "the image has no memory";
        return false;
    }
    auto u = [&](size_t i) { return uint32_t(uint8_t(bytes[i])); };
    // The head is low byte first, and only 15 bits of the start address are kept: 34 92 00 reads
    // as 0x9234 and becomes 0x1234. The length keeps all 24 bits.
    uint32_t start = (u(0) | u(1) << 8 | u(2) << 16) & 0x7FFF;
    uint32_t length = u(3) | u(4) << 8 | u(5) << 16;
    size_t have = bytes.size() - 6;
    // A file shorter than announced still loads and the method returns true, so LoadError can be
    // set after a success. Callers that care about a cut-off image must look at it as well.
    if (have < length)
        LoadError = fileName + ": the image holds " + std::to_string(have) + " of the " +
                    std::to_string(length) + " bytes its head announces";
    Buffer.FillRange(0, Buffer.size(), 0);
    FirstDataIndex = int32_t(start);
    // A start at or past Size leaves no room; the test also keeps the unsigned subtraction from
    // wrapping.
    size_t room = start < uint32_t(Size) ? size_t(Size) - start : 0;
    size_t n = std::min<size_t>({size_t(length), have, room});
    if (n) std::memcpy(Buffer.WriteAt(start, n), bytes.data() + 6, n);
    // Three 0xFF bytes follow the data, the same marker AppendEndMarker writes. With start 0x100
    // and 0x20 bytes copied they go to 0x120 to 0x122; those past the end of memory are dropped.
    for (size_t k = 0; k < 3; ++k) {
        size_t p = size_t(start) + n + k;
        if (p < size_t(Size)) *Buffer.WriteAt(p, 1) = 0xFF;
    }
    // The data may itself begin with zeros, so the first data byte is searched for and can lie
    // after the start address.
    FindFirstData();
    Cursor = std::min(FirstDataIndex, Size);
    return true;
}

// Takes the file as bare memory without a head. What goes beyond Size is left out without a
// message, and an empty file gives an all-zero image. FirstDataIndex is not updated here.
bool XModemArray::LoadRawFile(const std::string& fileName) {
    LoadError.clear();
    std::string bytes, why;
    if (!readWholeFile(fileName, bytes, why)) {
        LoadError = "cannot read " + fileName + ": " + why;
        return false;
    }
    if (Size <= 0) {
        // An image without memory first gets 1 MB, every per-byte array
        // with it.
        Size = 0x100000;
        Buffer.assign(size_t(Size), 0);
        Written.assign(size_t(Size), 0);
        // The optional per-byte arrays are sized only if already in use; an empty one stays empty
        // and takes no memory.
        if (!EntryIndex.empty()) EntryIndex.assign(size_t(Size), 0);
        if (!ReadingNumbers.empty()) ReadingNumbers.assign(size_t(Size), 0);
        if (!ReadingDates.empty()) ReadingDates.assign(size_t(Size), 0);
        if (!ReadingTimes.empty()) ReadingTimes.assign(size_t(Size), 0);
        WindowStart = 0;
        // The window's end is inclusive, hence the last position and not Size.
        WindowEnd = Size - 1;
    }
    Buffer.FillRange(0, Buffer.size(), 0);
    Cursor = 0;
    size_t n = std::min(bytes.size(), size_t(Size));
    if (n) std::memcpy(Buffer.WriteAt(0, n), bytes.data(), n);
    return true;
}

// Writes the word low byte first, so 0x1234 is stored as 34 12. Both bytes must be 0x00 or both
// 0xFF; a mixed pair such as 00 FF counts as used and is refused.
bool XModemArray::WriteWordIfErased(int32_t position, uint16_t word) {
    int32_t a = ReadByte(position), b = ReadByte(position + 1);
    if (a < 0 || b < 0) return false;
    if (!((a == 0 && b == 0) || (a == 0xFF && b == 0xFF))) return false;
    if (!Writable) return false;
    WriteByte(position, uint8_t(word & 0xFF));
    WriteByte(position + 1, uint8_t(word >> 8));
    return true;
}

bool XModemArray::AppendEndMarker(int32_t position) {
    // The marker may only go after the end of the data, and at least three bytes must precede it
    // because the loop below reads them.
    if (FindDataEnd(false) >= position || position < 3) return false;
    if (position + 2 >= Size) return false;
    // One 0xFF among the three bytes before is enough to refuse, so the new marker never joins an
    // earlier run of 0xFF.
    for (int i = 1; i <= 3; ++i)
        if (ReadByte(position - i) == 0xFF) return false;
    if (!Writable) return false;
    WriteByte(position, 0xFF);
    WriteByte(position + 1, 0xFF);
    WriteByte(position + 2, 0xFF);
    return true;
}

// Reads the 16 bits as two's complement and divides before converting, so the quotient must be in
// Celsius when Fahrenheit is asked for. 0xFF38 is -200; with divisor 10 that is -20.0, or -4.0 in
// Fahrenheit.
float XModemArray::DecodeSigned16(int32_t position, bool toFahrenheit, float divisor) const {
    int16_t v = int16_t(uint16_t(ReadUInt16(position)));
    float r = float(v) / divisor;
    if (toFahrenheit) r = r * 1.8f + 32.0f;
    return r;
}

// The same 16 bits without a sign or scaling: 0xFF38 gives 65336.0. A float holds every 16-bit
// value exactly.
float XModemArray::DecodeUnsigned16(int32_t position) const { return float(ReadUInt16(position)); }
