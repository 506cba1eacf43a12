/*
 * Holds the in-memory side of a gauge image: bounds-checked byte access, value and BCD decoding,
 * and text for display. Single reads go through ReadByte, which gives -1 outside the image, while
 * multi-byte readers go through byteOr, which substitutes 0xFF, so a value straddling the end
 * still comes out but is padded. Sequential reads and PushByte share Cursor; the window limits
 * RangeSum and FindDataEnd. Stores made through WriteAt keep the buffer's known-zero tail, whereas
 * non-const indexing forgets it and makes later zero scans longer. WriteByte and PushByte also set
 * the Written flags; the fill, invert and gap operations leave them alone.
 */
#include "recording/HexArray.h"

#include "recording/VKTDate.h"
#include "recording/HexArrayDetail.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>

// Has external linkage only because the header declares it extern; a const array at namespace
// scope is otherwise private to its source file. The 17th element is the terminating zero.
const char HexDigits[17] = "0123456789ABCDEF";

using hexarray_detail::appendHex2;
using hexarray_detail::hex4;

// ---------------------------------------------------------------- host

// Standard error through stdio, as std::cerr (synchronised with stdio)
// writes it: the standard streams are then not set up at every start for
// a message that is seldom written.
void HexArrayHost::ShowMessage(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

namespace {
HexArrayHost g_builtinHost;
HexArrayHost* g_defaultHost = &g_builtinHost;
}  // namespace


HexArrayHost* DefaultHexArrayHost() { return g_defaultHost; }
// The host is not owned, so it must outlive its use as the default. Images with a null Host look
// the default up on each call, so a change here reaches images that already exist.
void SetDefaultHexArrayHost(HexArrayHost* host) { g_defaultHost = host ? host : &g_builtinHost; }

HexArrayHost& HexArray::host() const { return Host ? *Host : *DefaultHexArrayHost(); }

// ---------------------------------------------------------------- construction

HexArray::HexArray(int32_t size) {
    if (size < 0) size = 0;
    Size = size;
    // Zeroed room from the system: nothing is touched until written.
    Buffer.assign(size_t(size), 0);
    Written.assign(size_t(size), 0);
    WindowStart = 0;
    WindowEnd = size - 1;
    // Lowest starts at the top and highest at the bottom, so that the first stored position can
    // replace both by a plain minimum and maximum.
    LowestWritten = size - 1;
    HighestWritten = 0;
}

// Clears just the name; the file itself belongs to madeCopy_, whose own destructor runs after this
// body and calls Remove.
HexArray::~HexArray() { TempFileName.clear(); }

// Like the other setters here, ignores a value out of range and keeps the old one without telling
// the caller.
void HexArray::SetRecordLength(int32_t n) {
    if (n >= 1 && n <= 32) RecordLength = n;
}
// Checked against the current end, so order matters when the window moves up: from 0..99 to
// 200..299, set the end to 299 first, or the start of 200 is refused.
void HexArray::SetWindowStart(int32_t a) {
    if (a >= 0 && a <= WindowEnd && a <= Size - 1) WindowStart = a;
}
void HexArray::SetWindowEnd(int32_t a) {
    if (a >= WindowStart && a >= 0 && a <= Size - 1) WindowEnd = a;
}
void HexArray::ResetWindow() {
    WindowStart = 0;
    WindowEnd = Size - 1;
}
void HexArray::SetAddressMask(uint32_t a) {
    if (a <= 0xFFFF) AddressMask = a;
}
void HexArray::SetAddressOffset(int32_t a) {
    if (a >= 0 && a <= 0xFFFF) AddressOffset = a;
}
// Size itself is accepted: it is the append position of a full image, where NextByte returns -1.
void HexArray::SetCursor(int32_t a) {
    if (a >= 0 && a <= Size) Cursor = a;
}
void HexArray::ResetCursor() { Cursor = 0; }
void HexArray::StepBack() {
    if (Cursor > 0) --Cursor;
}

// ---------------------------------------------------------------- byte access

int32_t HexArray::ReadByte(int32_t position) const {
    return inside(position) ? Buffer[size_t(position)] : -1;
}

bool HexArray::WriteByte(int32_t position, uint8_t byte) {
    if (!inside(position) || !Writable) return false;
    *Buffer.WriteAt(size_t(position), 1) = byte;
    *Written.WriteAt(size_t(position), 1) = 1;
    return true;
}

// Does not consult Writable. With the cursor at Size the byte is dropped and the result is still
// true, so a caller that must notice a full image compares Cursor with Size.
bool HexArray::PushByte(uint8_t byte) {
    if (Cursor >= 0 && Cursor < Size) {
        *Buffer.WriteAt(size_t(Cursor), 1) = byte;
        *Written.WriteAt(size_t(Cursor), 1) = 1;
        ++Cursor;
    }
    return true;
}

bool HexArray::Fill(uint8_t byte) {
    if (Size <= 0) return false;
    Buffer.FillRange(0, size_t(Size), byte);
    return true;
}

// Both ends are inclusive. The upper end is clamped to the image, but a negative start is refused,
// unlike in InvertRange, which clamps both.
bool HexArray::FillRange(int32_t from, int32_t to, uint8_t byte) {
    if (Size <= 0 || from < 0 || from > Size) return false;
    int32_t last = std::min(to, Size - 1);
    for (int32_t i = from; i <= last; ++i) Buffer[size_t(i)] = byte;
    return true;
}

bool HexArray::InvertRange(int32_t from, int32_t to) {
    if (Size <= 0) return false;
    int32_t a = std::max(from, 0), b = std::min(to, Size - 1);
    for (int32_t i = a; i <= b; ++i) Buffer[size_t(i)] = uint8_t(~Buffer[size_t(i)]);
    return true;
}

void HexArray::OpenGap(int32_t start, int32_t end, int32_t count) {
    if (start < 0 || end <= start || count <= 0) return;
    if (int64_t(end) + count >= Size) return;
    // Copies from the top down because source and target may overlap. With start 10, end 12 and
    // count 3, byte 12 goes to 15 and 11 to 14; byte 10 stays, and positions not overwritten keep
    // their old contents.
    for (int32_t i = end; i > start; --i) Buffer[size_t(i + count)] = Buffer[size_t(i)];
}

int64_t HexArray::RangeSum(int32_t from, int32_t to, bool all) const {
    // A range that leaves the image sums to 0 as a whole; it is not clipped.
    if (from < 0 || to > Size - 1) return 0;
    int64_t sum = 0;
    for (int32_t i = from; i <= to; ++i)
        if (all || (i >= WindowStart && i <= WindowEnd)) sum += Buffer[size_t(i)];
    return sum;
}

int64_t HexArray::RangeSumAll(int32_t from, int32_t to) const { return RangeSum(from, to, true); }

int32_t HexArray::FindDataEnd(bool setCursor) {
    // Past ZeroFrom every byte is zero: no need to look (or to touch).
    int32_t p = int32_t(std::min<int64_t>(std::min(WindowEnd, Size - 1), int64_t(Buffer.ZeroFrom()) - 1));
    // The const view matters: the non-const data() would forget where the zero tail begins, and
    // the next scan would have to start at the window end again.
    const uint8_t* bytes = std::as_const(Buffer).data();
    while (p >= 0 && bytes[size_t(p)] == 0) --p;
    if (setCursor) Cursor = p >= 0 ? p : 0;
    return p;
}

// ---------------------------------------------------------------- value readers

uint32_t HexArray::ReadUInt16(int32_t p) const {
    // The position is widened before adding, so p near the int32_t maximum cannot overflow. If the
    // last image byte is 0x12, reading there gives 0xFF12.
    return uint32_t(byteOr(p, 0xFF)) | uint32_t(byteOr(int64_t(p) + 1, 0xFF)) << 8;
}
float HexArray::ReadFixed12(int32_t p, float factor) const {
    // The raw value carries 12 fraction bits: 0x1800 is 6144, and 6144 / 4096 gives 1.5 times
    // factor.
    return float(ReadUInt16(p)) * factor / 4096.0f;
}
uint32_t HexArray::ReadAddress24(int32_t p) const {
    return uint32_t(byteOr(p, 0xFF)) | uint32_t(byteOr(int64_t(p) + 1, 0xFF)) << 8 |
           uint32_t(byteOr(int64_t(p) + 2, 0xFF)) << 16;
}
uint32_t HexArray::ReadUInt24(int32_t p) const { return ReadAddress24(p); }
uint32_t HexArray::ReadUInt32(int32_t p) const {
    return ReadAddress24(p) | uint32_t(byteOr(int64_t(p) + 3, 0xFF)) << 24;
}
uint32_t HexArray::ReadUInt32BE(int32_t p) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byteOr(int64_t(p) + i, 0xFF);
    return v;
}
float HexArray::ReadFloatBE(int32_t p) const {
    uint32_t v = ReadUInt32BE(p);
    float f;
    // Copies the bit pattern instead of converting the number: bytes 41 20 00 00 become 10.0. A
    // read wholly outside the image has all bits set, which is a NaN.
    std::memcpy(&f, &v, 4);
    return f;
}
double HexArray::ReadDoubleBE(int32_t p) const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byteOr(int64_t(p) + i, 0xFF);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
std::string HexArray::ReadText(int32_t p, int32_t count) const {
    std::string s;
    for (int32_t i = 0; i < count; ++i) {
        // Bytes outside the image read as 0xFF, not 0, so a count running past the end pads the
        // text with 0xFF characters instead of ending it.
        uint8_t c = byteOr(int64_t(p) + i, 0xFF);
        if (c == 0) break;
        s.push_back(char(c));
    }
    return s;
}

// ---------------------------------------------------------------- BCD

int32_t HexArray::BcdToInt(int32_t b) {
    if (b < 0 || b > 255) return -1;
    int hi = b >> 4, lo = b & 15;
    // Both nibbles must be decimal: 0x47 gives 47, 0x4A gives -1.
    if (hi > 9 || lo > 9) return -1;
    return hi * 10 + lo;
}
int32_t HexArray::ReadBcd(int32_t p) const {
    int32_t b = ReadByte(p);
    return b < 0 ? -1 : BcdToInt(b);
}
// The flag is already set when the last byte is returned, and that byte is still valid. The cursor
// stays on it, so a loop has to stop on the flag or it reads the same byte again. A -1 alone may
// also mean bad digits.
int32_t HexArray::NextBcd(bool& endFlag) { return BcdToInt(NextByteChecked(endFlag)); }

int32_t HexArray::DayNumber(int32_t year, int32_t month, int32_t day) {
    return DMYToDate(day, month, year);
}

namespace {
// Two digits of a stamp byte, or -1 when the byte gives no digit pair.
int bcdPair(int32_t b) {
    // Refuses bytes with the top bit set even if both nibbles are digits, so results run from 0 to
    // 79; this also catches the -1 of a read outside the image.
    if (b < 0 || b >= 0x80) return -1;
    return HexArray::BcdToInt(b);
}
void appendNibbleChars(std::string& s, int32_t b) {
    uint8_t v = uint8_t(b);
    s.push_back(char('0' + (v >> 4)));
    s.push_back(char('0' + (v & 15)));
}
}  // namespace

// The stamp holds seconds, minutes and hours at p to p+2, then day, month and year at p+4 to p+6;
// p+3 is not read. Day 0x24, month 0x12 and year 0x21 mean 24 December 2021.
int32_t HexArray::ReadBcdDate(int32_t p) const {
    int m = bcdPair(ReadByte(p + 5)), d = bcdPair(ReadByte(p + 4)), y = bcdPair(ReadByte(p + 6));
    if (m < 0 || d < 0 || y < 0) return -1;
    return DayNumber(2000 + y, m, d);
}

int32_t HexArray::ReadBcdTime(int32_t p) const {
    int h = bcdPair(ReadByte(p + 2)), m = bcdPair(ReadByte(p + 1)), s = bcdPair(ReadByte(p));
    if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) return -1;
    return h * 3600 + m * 60 + s;
}

// Formats without validating, so a stamp that ReadBcdDate or ReadBcdTime refuses still gives a
// text. The month comes before the day.
std::string HexArray::BcdStampText(int32_t p) const {
    std::string s;
    appendNibbleChars(s, byteOr(int64_t(p) + 2, 0xFF));
    s += ':';
    appendNibbleChars(s, byteOr(int64_t(p) + 1, 0xFF));
    s += ':';
    appendNibbleChars(s, byteOr(p, 0xFF));
    s += '.';
    appendNibbleChars(s, byteOr(int64_t(p) + 1, 0xFF));
    s += ' ';
    appendNibbleChars(s, byteOr(int64_t(p) + 5, 0xFF));
    s += '/';
    appendNibbleChars(s, byteOr(int64_t(p) + 4, 0xFF));
    s += "/20";
    appendNibbleChars(s, byteOr(int64_t(p) + 6, 0xFF));
    return s;
}

std::string HexArray::BitListText(int32_t p) const {
    int32_t b = ReadByte(p);
    std::string s;
    if (b < 0) return s;
    // Lists the numbers of the set bits, lowest first: 0x85 gives "027". A zero byte and a
    // position outside both give an empty text.
    for (int i = 0; i < 8; ++i)
        if (b & (1 << i)) s.push_back(char('0' + i));
    return s;
}

// ---------------------------------------------------------------- hex texts

std::string HexArray::HexText(int32_t p, int32_t count) const {
    std::string s;
    for (int32_t i = 0; i < count; ++i) {
        if (i) s.push_back(' ');
        appendHex2(s, byteOr(int64_t(p) + i, 0xFF));
    }
    return s;
}
std::string HexArray::IndexedHexText(int32_t entry, int32_t count) const {
    if (entry < 0 || entry >= Size || size_t(entry) >= EntryIndex.size()) return {};
    return HexText(EntryIndex[size_t(entry)], count);
}
std::string HexArray::HexDigits(int32_t p, int32_t count) const {
    std::string s;
    for (int32_t i = 0; i < count; ++i) appendHex2(s, byteOr(int64_t(p) + i, 0xFF));
    return s;
}
std::string HexArray::HexDigitsReversed(int32_t p, int32_t count) const {
    std::string s;
    // Runs from p + count down to p + 1, so the byte at p is not included.
    for (int32_t i = count; i >= 1; --i) appendHex2(s, byteOr(int64_t(p) + i, 0xFF));
    return s;
}
// The low byte is stored first: bytes 34 12 give "DP = 1234".
std::string HexArray::PointerText(int32_t p) const {
    std::string s = "DP = ";
    appendHex2(s, byteOr(int64_t(p) + 1, 0xFF));
    appendHex2(s, byteOr(p, 0xFF));
    return s;
}
std::string HexArray::BankPointerText(int32_t p) const {
    std::string s = "B = ";
    appendHex2(s, byteOr(p, 0xFF));
    s += " DP = ";
    appendHex2(s, byteOr(int64_t(p) + 2, 0xFF));
    appendHex2(s, byteOr(int64_t(p) + 1, 0xFF));
    return s;
}
std::string HexArray::AddressText(int32_t a) const {
    std::string s;
    appendHex2(s, uint8_t(uint32_t(a) / 65536));
    s += ':';
    s += hex4(uint32_t(a) % 65536);
    return s;
}

std::string ByteToHexPair(uint8_t b) {
    std::string s;
    appendHex2(s, b);
    return s;
}
// Each pair is followed by a space, the last one too, unlike HexText, which only separates.
std::string BytesToHex(const uint8_t* data, size_t length) {
    std::string s;
    if (!data) return s;
    for (size_t i = 0; i < length; ++i) {
        appendHex2(s, data[i]);
        s.push_back(' ');
    }
    return s;
}
std::string TextToHex(const std::string& text) {
    return BytesToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// ---------------------------------------------------------------- row view

uint8_t* HexArray::RowCellPtr(int32_t row, int32_t column) {
    if (row < 1 || column < 1 || column > 16) return nullptr;
    int64_t p = int64_t(row - 1) * 16 + column - 1;
    // Non-const indexing gives up the known-zero tail, as the caller may write through the
    // pointer. Such writes bypass Writable and the Written flags. Row 2, column 3 is position 18.
    return inside(p) ? &Buffer[size_t(p)] : nullptr;
}
int32_t HexArray::RowCellByte(int32_t row, int32_t column) const {
    if (row < 1 || column < 1 || column > 16) return -1;
    int64_t p = int64_t(row - 1) * 16 + column - 1;
    return inside(p) ? Buffer[size_t(p)] : -1;
}
// Not checked against the image size; a column outside 1..16 gives the address of the row's first
// byte.
int32_t HexArray::RowCellAddress(int32_t row, int32_t column) const {
    int32_t base = (row - 1) * 16;
    if (column >= 1 && column <= 16) return base + column - 1;
    return base;
}
std::string HexArray::RowAsciiText(int32_t row) const {
    std::string s;
    int64_t base = int64_t(row - 1) * 16;
    for (int i = 0; i < 16; ++i) {
        if (i == 8) s.push_back(' ');
        int64_t p = base + i;
        // Cells outside become blanks, so the text keeps its width of 17 characters even for a
        // partly filled last row.
        if (row < 1 || !inside(p)) {
            s.push_back(' ');
            continue;
        }
        uint8_t c = Buffer[size_t(p)];
        s.push_back(c < 32 || c > 126 ? '.' : char(c));
    }
    return s;
}
std::string HexArray::RowAddressText(int32_t row, bool banks32k) const {
    uint32_t a = uint32_t(row - 1) * 16;
    std::string s;
    if (Size > 0xFFFF) {
        if (!banks32k) {
            appendHex2(s, uint8_t(a / 0x10000));
            s += hex4(a % 0x10000);
        } else {
            // The leading :: selects the digit table; the plain name would find the member
            // function. Address 0x12340 lies in 32K bank 2 at offset 0x2340 and shows as "2:A340".
            s.push_back(::HexDigits[(a / 0x8000) & 15]);
            s += ':';
            s += hex4(0x8000 + a % 0x8000);
        }
    } else {
        uint32_t B = banks32k ? 0x8000 : 0x10000;
        s += ' ';
        // With 32K banks, offsets show in the upper half, so 0x0010 becomes 8010; otherwise B
        // drops out in the final modulo and the address shows unchanged.
        s += hex4((B + a % B) % 0x10000);
    }
    return s;
}
