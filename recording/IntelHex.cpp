#include "recording/HexArray.h"

#include "recording/DataFileIO.h"
#include "recording/HexArrayDetail.h"
#include "recording/RecordArray.h"
#include "recording/SaveGuard.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using hexarray_detail::appendHex2;
using hexarray_detail::hex4;

namespace {

bool fileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// A whole file in memory. Its size is known up front, so the text is read
// once into memory that nothing clears first.
struct FileText {
    RecordArray<char> bytes;
    size_t size = 0;
    std::string_view view() const { return {bytes.data(), size}; }
};

bool readAll(const std::string& name, FileText& text) {
    std::string why;
    const int fd = vktio::OpenPlainFile(name, why);
    if (fd < 0) return false;
    // To the size the file has now, as LoadHexFile reads it: a file still
    // being written is taken as it was when opened.
    struct stat atOpen {};
    if (fstat(fd, &atOpen) != 0) {
        close(fd);
        return false;
    }
    const size_t size = size_t(atOpen.st_size);
    text.size = 0;
    text.bytes.resize(size);
    while (text.size < size) {
        const ssize_t got = ::read(fd, text.bytes.data() + text.size, size - text.size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return false;
        }
        if (got == 0) break;  // shortened meanwhile: what it held
        text.size += size_t(got);
    }
    close(fd);
    return true;
}

// The lines of a text; a line ends at LF, CR LF or a lone CR.
std::vector<std::string_view> splitLines(std::string_view all) {
    std::vector<std::string_view> lines;
    const char* p = all.data();
    size_t i = 0;
    const size_t n = all.size();
    while (i < n) {
        size_t j = i;
        while (j < n && p[j] != '\n' && p[j] != '\r') ++j;
        lines.emplace_back(p + i, j - i);
        if (j < n && p[j] == '\r' && j + 1 < n && p[j + 1] == '\n') ++j;
        i = j + 1;
    }
    return lines;
}

// Values of the hex digits the records use (0-9, A-F); -1 for any other byte.
struct HexDigitTable {
    int8_t v[256];
    constexpr HexDigitTable() : v{} {
        for (int i = 0; i < 256; ++i) v[i] = -1;
        for (int i = 0; i < 10; ++i) v['0' + i] = int8_t(i);
        for (int i = 0; i < 6; ++i) v['A' + i] = int8_t(10 + i);
    }
};
constexpr HexDigitTable kHexValue;

// The byte of the two digits at p, or -1.
inline int hexPair(const char* p) {
    const int hi = kHexValue.v[uint8_t(p[0])], lo = kHexValue.v[uint8_t(p[1])];
    return (hi | lo) < 0 ? -1 : hi * 16 + lo;
}

#if defined(__SSE2__)
// The sixteen bytes of the 32 digits at p (0-9, A-F) into out, their sum
// added to sum; false, with nothing added, when any of the 32 characters is
// not such a digit.
inline bool hexSixteen(const char* p, uint8_t* out, uint32_t& sum) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    // Signed compares: a byte from 0x80 up is below '0'.
    auto notDigit = [](__m128i c) {
        const __m128i outside09 = _mm_or_si128(_mm_cmplt_epi8(c, _mm_set1_epi8('0')), _mm_cmpgt_epi8(c, _mm_set1_epi8('9')));
        const __m128i outsideAF = _mm_or_si128(_mm_cmplt_epi8(c, _mm_set1_epi8('A')), _mm_cmpgt_epi8(c, _mm_set1_epi8('F')));
        return _mm_and_si128(outside09, outsideAF);
    };
    if (_mm_movemask_epi8(_mm_or_si128(notDigit(a), notDigit(b))) != 0) return false;
    // Each digit's value ('A'..'F' lie above '9': their low four bits plus 9),
    // then each pair of them (first digit in the low byte of a 16-bit lane)
    // as one byte.
    auto bytesOf = [](__m128i c) {
        const __m128i above9 = _mm_cmpgt_epi8(c, _mm_set1_epi8('9'));
        const __m128i v = _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(above9, _mm_set1_epi8(9)));
        return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8)), _mm_set1_epi16(0x00FF));
    };
    const __m128i bytes = _mm_packus_epi16(bytesOf(a), bytesOf(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const __m128i halves = _mm_sad_epu8(bytes, _mm_setzero_si128());
    sum += uint32_t(_mm_cvtsi128_si32(halves)) + uint32_t(_mm_extract_epi16(halves, 4));
    return true;
}
#endif

// The four bytes of the eight digits at p (0-9, A-F) into out; false when
// any of the eight characters is not such a digit.
inline bool hexQuad(const char* p, uint8_t* out) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & high) return false;
        // Below 0x80 a byte plus (0x80 - c) carries into its own top bit
        // exactly when it is at least c, and never into the next byte.
        const uint64_t from0 = w + ones * (0x80 - '0'), past9 = w + ones * (0x80 - '9' - 1);
        const uint64_t fromA = w + ones * (0x80 - 'A'), pastF = w + ones * (0x80 - 'F' - 1);
        if ((((from0 & ~past9) | (fromA & ~pastF)) & high) != high) return false;
        // '0'..'9' are 0x30..0x39, 'A'..'F' 0x41..0x46 (bit 6 set: add 9).
        const uint64_t v = (w & (ones * 0x0F)) + ((w >> 6) & ones) * 9;
        uint64_t u = ((v & 0x00FF00FF00FF00FFull) << 4) | ((v >> 8) & 0x00FF00FF00FF00FFull);
        u = (u | (u >> 8)) & 0x0000FFFF0000FFFFull;
        u = (u | (u >> 16)) & 0xFFFFFFFFull;
        const uint32_t r = uint32_t(u);
        std::memcpy(out, &r, 4);
        return true;
    } else {
        for (int i = 0; i < 4; ++i) {
            const int b = hexPair(p + 2 * i);
            if (b < 0) return false;
            out[i] = uint8_t(b);
        }
        return true;
    }
}

// The two upper-case digits of every byte.
struct HexPairTable {
    char d[512];
    constexpr HexPairTable() : d{} {
        const char* digits = "0123456789ABCDEF";
        for (int i = 0; i < 256; ++i) {
            d[2 * i] = digits[i >> 4];
            d[2 * i + 1] = digits[i & 15];
        }
    }
};
constexpr HexPairTable kHexPair;

inline char* putHex2(char* out, uint8_t b) {
    out[0] = kHexPair.d[2 * b];
    out[1] = kHexPair.d[2 * b + 1];
    return out + 2;
}

// A captured line as the cleaned copy holds it: from its first colon on;
// empty for a line to leave out (the gauge's "UH" echo, end records, lines
// without a colon).
std::string_view filterLine(std::string_view line) {
    if (line.find("UH") != std::string_view::npos) return {};
    if (line.find(":00000001FF") != std::string_view::npos) return {};
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    return line.substr(colon);
}

// Writes lines (each followed by CR LF) through the safe save, so a failed
// write leaves the old file.
bool writeLinesReplacing(const std::string& target, const std::vector<std::string_view>& lines) {
    return WriteFileSafely(
        target,
        [&](const SavePieces& put) {
            std::string block;
            block.reserve(1 << 16);
            for (const auto& l : lines) {
                block += l;
                block += "\r\n";
                if (block.size() > (1 << 16) - 128) {
                    if (!put(block.data(), block.size())) return false;
                    block.clear();
                }
            }
            return put(block.data(), block.size());
        },
        nullptr, /*keepBackup=*/false);
}

uint8_t swapNibbles(uint8_t b) { return uint8_t((b << 4) | (b >> 4)); }

constexpr std::string_view kEndRecord = ":00000001FF";

// Keeps a skipped line and why it is bad, while there is room for it.
void keepBadLine(std::vector<HexArray::BadLine>& kept, int32_t line, const std::string& why) {
    if (kept.size() < HexArray::kBadLinesKept) kept.push_back(HexArray::BadLine{line, why});
}
}  // namespace

// ---------------------------------------------------------------- Intel HEX input

struct HexArray::ParseState {
    bool EndRecordSeen;
    bool ExtendedRecordJustBefore;
    int32_t LastRecordEnd;
    int32_t BankBase;
    int32_t DataBytesParsed;
    int32_t FirstRecordAddress;
    uint32_t AddressMask;
    bool HasData;
    int32_t LowestWritten;
    int32_t HighestWritten;
    bool Contiguous;
    int64_t LowestDropped;
    int64_t HighestDropped;
};

HexArray::ParseState HexArray::saveState() const {
    return ParseState{EndRecordSeen,   ExtendedRecordJustBefore, LastRecordEnd, BankBase,
                      DataBytesParsed, FirstRecordAddress,       AddressMask,   HasData,
                      LowestWritten,   HighestWritten,           Contiguous,    LowestDropped,
                      HighestDropped};
}

void HexArray::restoreState(const ParseState& st) {
    EndRecordSeen = st.EndRecordSeen;
    ExtendedRecordJustBefore = st.ExtendedRecordJustBefore;
    LastRecordEnd = st.LastRecordEnd;
    BankBase = st.BankBase;
    DataBytesParsed = st.DataBytesParsed;
    FirstRecordAddress = st.FirstRecordAddress;
    AddressMask = st.AddressMask;
    HasData = st.HasData;
    LowestWritten = st.LowestWritten;
    HighestWritten = st.HighestWritten;
    Contiguous = st.Contiguous;
    LowestDropped = st.LowestDropped;
    HighestDropped = st.HighestDropped;
}

int32_t HexArray::NextHexDigit() {
    if (LinePos >= LineText.size()) return -1;
    char c = LineText[LinePos];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return -1;
    ++LinePos;
    return v;
}

int32_t HexArray::NextHexByte() {
    int32_t hi = NextHexDigit();
    if (hi < 0) return -1;
    int32_t lo = NextHexDigit();
    if (lo < 0) return -1;
    return hi * 16 + lo;
}

bool HexArray::parseInto(std::string_view line, ParseState& st, bool store, std::string& why, UndoLog* log) {
    LineText.assign(line);
    LinePos = 0;
    auto byteOrWhy = [&](int32_t& out) {
        size_t at = LinePos;
        out = NextHexByte();
        if (out >= 0) return true;
        // Tell a short line from a wrong character.
        size_t bad = at;
        while (bad < LineText.size() && bad < at + 2) {
            char c = LineText[bad];
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) break;
            ++bad;
        }
        if (bad >= LineText.size() ||
            (LineText[bad] == '\r' || LineText[bad] == '\n')) {
            why = "truncated line";
        } else {
            char c = LineText[bad];
            char buf[64];
            if (c >= 32 && c < 127)
                std::snprintf(buf, sizeof buf, "bad hex digit '%c' at column %zu", c, bad + 1);
            else
                std::snprintf(buf, sizeof buf, "bad hex digit (byte 0x%02X) at column %zu",
                              unsigned(uint8_t(c)), bad + 1);
            why = buf;
        }
        return false;
    };

    if (line.empty() || line[0] != ':') {
        why = "no colon at the start of the record";
        return false;
    }
    LinePos = 1;
    int32_t count, ah, al, type;
    if (!byteOrWhy(count) || !byteOrWhy(ah) || !byteOrWhy(al) || !byteOrWhy(type)) return false;
    uint32_t sum = uint32_t(count + ah + al + type);
    if (count > 64) {
        why = "record count " + std::to_string(count) + " is over 64";
        return false;
    }
    const int32_t rawAddress = ah * 256 + al;
    int32_t address = rawAddress + AddressOffset;

    if (type == 1) {
        int32_t ck;
        if (!byteOrWhy(ck)) return false;
        sum += uint32_t(ck);
        if ((sum & 0xFF) != 0) {
            why = "bad checksum";
            return false;
        }
        if (count != 0 || rawAddress != 0) {
            why = "bad end record (count and address must be 0)";
            return false;
        }
        st.EndRecordSeen = true;
        return true;
    }
    if (type == 2) {
        int32_t d1, d2, ck;
        if (count != 2) {
            why = "bad extended-address record (count must be 2)";
            return false;
        }
        if (!byteOrWhy(d1) || !byteOrWhy(d2) || !byteOrWhy(ck)) return false;
        sum += uint32_t(d1 + d2 + ck);
        if ((sum & 0xFF) != 0) {
            why = "bad checksum";
            return false;
        }
        if (rawAddress != 0) {
            why = "bad extended-address record (address must be 0)";
            return false;
        }
        st.ExtendedRecordJustBefore = true;
        int64_t D = swapNibbles(uint8_t(d1));
        int64_t base = int64_t((int64_t(st.AddressMask) + 1) / 4096) * (D * 4096 + d2);
        st.BankBase = int32_t(std::min<int64_t>(base, INT32_MAX));
        return true;
    }
    if (type != 0) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "unknown record type %02X", unsigned(type));
        why = buf;
        return false;
    }

    // The image's first data record decides the mask by its address, even
    // when its bytes then turn out damaged: the records after it lie where
    // that address says the banks are.
    if (!st.HasData) {
        st.HasData = true;
        st.FirstRecordAddress = address;
        if (address == 0) st.AddressMask = 0xFFFF;
    }

    // Data record: read everything first so a bad line stores nothing.
    uint8_t data[64];
    for (int32_t i = 0; i < count; ++i) {
        int32_t b;
        if (!byteOrWhy(b)) return false;
        data[i] = uint8_t(b);
        sum += uint32_t(b);
    }
    int32_t ck;
    if (!byteOrWhy(ck)) return false;
    sum += uint32_t(ck);
    if ((sum & 0xFF) != 0) {
        why = "bad checksum";
        return false;
    }

    address = int32_t(uint32_t(address) & st.AddressMask);

    const HexArrayHost& h = host();
    if (h.AllowSCADA() && h.IsScadaLink() && !st.ExtendedRecordJustBefore &&
        address < st.LastRecordEnd && int64_t(st.BankBase) + address + 0x8000 < Size)
        st.BankBase += 0x8000;

    st.DataBytesParsed = int32_t(std::min<int64_t>(int64_t(st.DataBytesParsed) + count, INT32_MAX));

    // A bank above the window is discarded (its positions all lie above
    // the window end), never folded onto bank 0.
    const int64_t winEnd = std::min<int64_t>(WindowEnd, int64_t(Size) - 1);
    for (int32_t i = 0; i < count; ++i) {
        int64_t pos = int64_t(uint32_t(st.BankBase) | uint32_t(address + i));
        if (pos < WindowStart || pos > winEnd || !inside(pos)) {
            noteDropped(st, pos);
            continue;
        }
        if (store) {
            if (log) keepForUndo(*log, int32_t(pos), 1);
            *Buffer.WriteAt(size_t(pos), 1) = data[i];
            if (MarkWritten) *Written.WriteAt(size_t(pos), 1) = 1;
        }
        if (pos < st.LowestWritten) st.LowestWritten = int32_t(pos);
        if (pos > int64_t(st.HighestWritten) + 1) st.Contiguous = false;
        if (pos > st.HighestWritten) st.HighestWritten = int32_t(pos);
    }
    st.LastRecordEnd = count > 0 ? address + count - 1 : address;
    st.ExtendedRecordJustBefore = false;
    return true;
}

// What a load stored over, so that a load that fails can put the image
// back as it was. Stores over bytes and tags that are all zero, as in a
// fresh image, are kept as runs without their bytes.
struct HexArray::UndoLog {
    struct Run {
        int32_t Position;
        int32_t Count;
        int64_t Kept;  // first of its bytes in KeptBytes and KeptTags; -1 when they were zero
    };
    std::vector<Run> Runs;
    std::vector<uint8_t> KeptBytes, KeptTags;
};

namespace {
bool allZero(const uint8_t* p, int32_t count) {
    uint8_t any = 0;
    for (int32_t i = 0; i < count; ++i) any |= p[i];
    return any == 0;
}
}  // namespace

void HexArray::keepForUndo(UndoLog& log, int32_t pos, int32_t count) const {
    const uint8_t* bytes = Buffer.data() + pos;
    const uint8_t* tags = Written.data() + pos;
    // Where both are known to be zero they need not be read.
    const bool zero = (size_t(pos) >= Buffer.ZeroFrom() && size_t(pos) >= Written.ZeroFrom()) ||
                      (allZero(bytes, count) && allZero(tags, count));
    if (!log.Runs.empty()) {
        UndoLog::Run& last = log.Runs.back();
        if (last.Position + last.Count == pos && (last.Kept < 0) == zero) {
            last.Count += count;
            if (!zero) {
                log.KeptBytes.insert(log.KeptBytes.end(), bytes, bytes + count);
                log.KeptTags.insert(log.KeptTags.end(), tags, tags + count);
            }
            return;
        }
    }
    log.Runs.push_back(UndoLog::Run{pos, count, zero ? -1 : int64_t(log.KeptBytes.size())});
    if (!zero) {
        log.KeptBytes.insert(log.KeptBytes.end(), bytes, bytes + count);
        log.KeptTags.insert(log.KeptTags.end(), tags, tags + count);
    }
}

std::vector<std::pair<int32_t, int32_t>> HexArray::storedRuns(const UndoLog& log) {
    std::vector<std::pair<int32_t, int32_t>> stored;
    stored.reserve(log.Runs.size());
    for (const UndoLog::Run& r : log.Runs) stored.emplace_back(r.Position, r.Position + r.Count);
    std::sort(stored.begin(), stored.end());
    size_t kept = 0;
    for (const auto& run : stored) {
        if (kept > 0 && run.first <= stored[kept - 1].second)
            stored[kept - 1].second = std::max(stored[kept - 1].second, run.second);
        else
            stored[kept++] = run;
    }
    stored.resize(kept);
    return stored;
}

void HexArray::keepStoredRanges(const UndoLog& log) {
    if (MarkWritten)
        StoredRanges.clear();
    else
        StoredRanges = storedRuns(log);
}

void HexArray::fillUnstored(const UndoLog& log, uint8_t fillByte) {
    int32_t from = 0;
    for (const auto& [a, b] : storedRuns(log)) {
        if (a > from) Buffer.FillRange(size_t(from), size_t(a), fillByte);
        from = std::max(from, b);
    }
    // A fill of zeros leaves the part known to be zero untouched.
    if (from < Size) Buffer.FillRange(size_t(from), size_t(Size), fillByte);
}

void HexArray::undo(const UndoLog& log) {
    for (auto r = log.Runs.rbegin(); r != log.Runs.rend(); ++r) {
        const size_t at = size_t(r->Position), count = size_t(r->Count);
        if (r->Kept < 0) {
            Buffer.FillRange(at, at + count, 0);
            Written.FillRange(at, at + count, 0);
        } else {
            std::memcpy(Buffer.WriteAt(at, count), log.KeptBytes.data() + r->Kept, count);
            std::memcpy(Written.WriteAt(at, count), log.KeptTags.data() + r->Kept, count);
        }
    }
}

template <bool Store>
size_t HexArray::parseDataRecord(const char* p, size_t avail, bool exact, bool eof, ParseState& st, bool scada,
                                 UndoLog* log) {
    if (avail < 11 || p[0] != ':') return 0;
    uint8_t head[4];
    if (!hexQuad(p + 1, head)) return 0;
    const int count = head[0], ah = head[1], al = head[2], type = head[3];
    if (type != 0 || count > 64) return 0;
    const size_t length = 11 + 2 * size_t(count);
    if (avail < length) return 0;
    if (exact) {
        if (avail == length) {
            if (!eof) return 0;
        } else if (p[length] == '\r') {
            if (avail == length + 1 && !eof) return 0;
        } else if (p[length] != '\n') {
            return 0;
        }
    }
    uint8_t data[64];
    uint32_t sum = 0;
    int k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= count; k += 16)
        if (!hexSixteen(p + 9 + 2 * k, data + k, sum)) return 0;
#endif
    const int wide = k;
    for (; k + 4 <= count; k += 4)
        if (!hexQuad(p + 9 + 2 * k, data + k)) return 0;
    for (; k < count; ++k) {
        const int b = hexPair(p + 9 + 2 * k);
        if (b < 0) return 0;
        data[k] = uint8_t(b);
    }
    const int ck = hexPair(p + 9 + 2 * count);
    if (ck < 0) return 0;
    sum += uint32_t(count + ah + al + ck);
    for (int i = wide; i < count; ++i) sum += data[i];
    if ((sum & 0xFF) != 0) return 0;

    // From here on as parseInto stores a data record.
    int32_t address = ah * 256 + al + AddressOffset;
    if (!st.HasData) {
        st.HasData = true;
        st.FirstRecordAddress = address;
        if (address == 0) st.AddressMask = 0xFFFF;
    }
    address = int32_t(uint32_t(address) & st.AddressMask);
    if (scada && !st.ExtendedRecordJustBefore && address < st.LastRecordEnd &&
        int64_t(st.BankBase) + address + 0x8000 < Size)
        st.BankBase += 0x8000;
    st.DataBytesParsed = int32_t(std::min<int64_t>(int64_t(st.DataBytesParsed) + count, INT32_MAX));

    const int64_t winEnd = std::min<int64_t>(WindowEnd, int64_t(Size) - 1);
    const uint32_t bank = uint32_t(st.BankBase);
    const uint32_t lastOffset = uint32_t(address) + uint32_t(count > 0 ? count - 1 : 0);
    // Where the bank's bits and the offsets' bits do not meet, bank | offset
    // is bank + offset: the record's bytes lie in one run.
    const bool runs = lastOffset < 0x80000000u && (bank & (std::bit_ceil(lastOffset + 1) - 1)) == 0;
    const int64_t first = int64_t(bank) + uint32_t(address);
    const int64_t last = first + count - 1;
    if (count > 0 && runs && first >= WindowStart && first >= 0 && last <= winEnd && last < Size) {
        if constexpr (Store) {
            if (log) keepForUndo(*log, int32_t(first), count);
            std::memcpy(Buffer.WriteAt(size_t(first), size_t(count)), data, size_t(count));
            if (MarkWritten) std::memset(Written.WriteAt(size_t(first), size_t(count)), 1, size_t(count));
        }
        if (first < st.LowestWritten) st.LowestWritten = int32_t(first);
        if (first > int64_t(st.HighestWritten) + 1) st.Contiguous = false;
        if (last > st.HighestWritten) st.HighestWritten = int32_t(last);
    } else {
        for (int32_t i = 0; i < count; ++i) {
            int64_t pos = int64_t(uint32_t(st.BankBase) | uint32_t(address + i));
            if (pos < WindowStart || pos > winEnd || !inside(pos)) {
                noteDropped(st, pos);
                continue;
            }
            if constexpr (Store) {
                if (log) keepForUndo(*log, int32_t(pos), 1);
                *Buffer.WriteAt(size_t(pos), 1) = data[i];
                if (MarkWritten) *Written.WriteAt(size_t(pos), 1) = 1;
            }
            if (pos < st.LowestWritten) st.LowestWritten = int32_t(pos);
            if (pos > int64_t(st.HighestWritten) + 1) st.Contiguous = false;
            if (pos > st.HighestWritten) st.HighestWritten = int32_t(pos);
        }
    }
    st.LastRecordEnd = count > 0 ? address + count - 1 : address;
    st.ExtendedRecordJustBefore = false;
    return length;
}

template <bool Store>
bool HexArray::takeLine(std::string_view line, ParseState& st, bool scada, std::string& why, UndoLog* log) {
    if (parseDataRecord<Store>(line.data(), line.size(), false, true, st, scada, log)) return true;
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
    const ParseState before = st;
    if (parseInto(line, st, Store, why, log)) return true;
    // A bad line changes nothing but what its first-record rule decided.
    keepFirstRecordRule(before, st);
    return false;
}

// What a walk over a file's lines found so far.
struct HexArray::TextScan {
    int32_t Lines = 0;          // lines taken (of the cleaned form, when cleaned)
    bool Parsing = true;        // false after the end record or the first bad line
    int32_t ErrorLine = 0;      // the first bad line (of the file), 0 when none
    int32_t ErrorTaken = 0;     // how many lines were taken up to it
    std::string Why;            // why it is bad
    int32_t Skipped = 0;        // bad lines passed over (SkipBadLines)
    std::vector<BadLine> Bad;   // the first of them
    int32_t FileLines = 0;      // lines of the file, as it counts them
    BadLine Stray;              // its first line that is no record
    void NoRecord(const std::string& why) {
        if (Stray.Line == 0) Stray = BadLine{FileLines, why};
    }
    bool Captured = false;      // lines other than records and the end record
    bool HadEndRecord = false;  // the source ended properly
};

size_t HexArray::walkText(std::string_view text, bool eof, bool cleaned, ParseState& st, bool scada,
                          TextScan& scan, UndoLog& log) {
    const char* const p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    std::string why;
    while (i < n) {
        // A whole line that is one good data record: taken as it stands
        // (the cleaned copy holds such a line unchanged).
        if (scan.Parsing) {
            if (const size_t length = parseDataRecord<true>(p + i, n - i, true, eof, st, scada, &log)) {
                ++scan.Lines;
                ++scan.FileLines;
                i += length;
                if (i < n) i += (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ? 2 : 1;
                continue;
            }
        }
        size_t j = i;
        while (j < n && p[j] != '\n' && p[j] != '\r') ++j;
        // A line ends at LF, CR LF or a lone CR: wait for the rest of a
        // line, and for what follows a CR.
        if (!eof && (j == n || (j == n - 1 && p[j] == '\r'))) return i;
        std::string_view line(p + i, j - i);
        i = (j < n && p[j] == '\r' && j + 1 < n && p[j + 1] == '\n') ? j + 2 : j + 1;
        ++scan.FileLines;
        const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
        if (cleaned) {
            if (line.find(kEndRecord) != std::string_view::npos && line.find("UH") == std::string_view::npos)
                scan.HadEndRecord = true;
            const std::string_view f = filterLine(line);
            if (!line.empty() && f.size() != line.size() && line != kEndRecord) scan.Captured = true;
            if (f.empty()) {
                if (!blank && line.find(kEndRecord) == std::string_view::npos)
                    scan.NoRecord(line.find(':') == std::string_view::npos ? "no colon at the start of the record"
                                                                            : "a command echo, not a record");
                continue;
            }
            line = f;
        }
        ++scan.Lines;
        if (!scan.Parsing) continue;
        if (takeLine<true>(line, st, scada, why, &log)) {
            if (st.EndRecordSeen) {
                scan.Parsing = false;
                if (!cleaned) return n;
            }
            continue;
        }
        scan.NoRecord(why);
        if (SkipBadLines) {
            ++scan.Skipped;
            keepBadLine(scan.Bad, scan.FileLines, why);
            continue;
        }
        scan.ErrorLine = scan.FileLines;
        scan.ErrorTaken = scan.Lines;
        scan.Why = why;
        scan.Parsing = false;
        if (!cleaned) return n;
    }
    return n;
}

HexArray::ParseState HexArray::loadStart() const {
    ParseState st = saveState();
    st.LowestWritten = Size - 1;
    st.HighestWritten = 0;
    st.Contiguous = true;
    st.LowestDropped = -1;
    st.HighestDropped = -1;
    return st;
}

void HexArray::noteDropped(ParseState& st, int64_t pos) {
    if (st.LowestDropped < 0 || pos < st.LowestDropped) st.LowestDropped = pos;
    if (pos > st.HighestDropped) st.HighestDropped = pos;
}

void HexArray::finishLoad(const ParseState& final) {
    Cursor = 0;
    restoreState(final);
    EndRecordSeen = false;
    if (!HasData) {
        const uint8_t* bytes = std::as_const(Buffer).data();
        HasData = std::any_of(bytes, bytes + std::min<size_t>(size_t(Size), Buffer.ZeroFrom()),
                              [](uint8_t b) { return b != 0; });
    }
    if (!Contiguous) {
        HexArrayHost& h = host();
        if (h.AllowSCADA() && h.IsScadaLink()) h.RequestMissingRanges(*this);
    }
}

void HexArray::keepFirstRecordRule(const ParseState& before, ParseState& st) {
    const bool decided = st.HasData && !before.HasData;
    const int32_t first = st.FirstRecordAddress;
    const uint32_t mask = st.AddressMask;
    st = before;
    if (decided) {
        st.HasData = true;
        st.FirstRecordAddress = first;
        st.AddressMask = mask;
    }
}

bool HexArray::ParseHexLine(const std::string& line) {
    ParseState st = saveState();
    std::string why;
    if (!parseInto(line, st, true, why)) {
        keepFirstRecordRule(saveState(), st);
        restoreState(st);
        LoadError = why;
        LoadErrorLine = 0;
        LoadErrorEndsText = false;
        return false;
    }
    restoreState(st);
    LoadError.clear();
    return true;
}

bool HexArray::beginHexLoad(bool& scada) {
    LoadError.clear();
    LoadErrorLine = 0;
    LoadErrorEndsText = false;
    SkippedLines = 0;
    SkippedBadLines.clear();
    if (Size <= 0) {
        LoadError = "the image has no memory";
        return false;
    }
    const HexArrayHost& h = host();
    scada = h.AllowSCADA() && h.IsScadaLink();
    return true;
}

bool HexArray::LoadHexLines(const std::vector<std::string>& lines, bool fillFirst, uint8_t fillByte) {
    bool scada = false;
    if (!beginHexLoad(scada)) return false;
    // Every line is checked first, storing nothing, so that a bad line
    // leaves the image as it was; then the same parse stores.
    ParseState st = loadStart();
    std::string why;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!takeLine<false>(lines[i], st, scada, why, nullptr)) {
            if (SkipBadLines) {
                ++SkippedLines;
                keepBadLine(SkippedBadLines, int32_t(i + 1), why);
                continue;
            }
            LoadErrorLine = int32_t(i + 1);
            LoadError = "line " + std::to_string(i + 1) + ": " + why;
            return false;
        }
        if (st.EndRecordSeen) break;
    }
    if (fillFirst) Fill(fillByte);
    ParseState again = loadStart();
    // Without written flags the stores are logged for their ranges.
    UndoLog log;
    for (const std::string& line : lines) {
        takeLine<true>(line, again, scada, why, MarkWritten ? nullptr : &log);
        if (again.EndRecordSeen) break;
    }
    keepStoredRanges(log);
    finishLoad(st);
    return true;
}

bool HexArray::LoadHexText(std::string_view text, bool fillFirst, uint8_t fillByte, HexArray::LineCount count) {
    bool scada = false;
    if (!beginHexLoad(scada)) return false;
    ParseState st = loadStart();
    UndoLog log;
    std::string why;
    const char* const p = text.data();
    const size_t n = text.size();
    int32_t lineNo = 0;
    for (size_t i = 0; i < n && !st.EndRecordSeen;) {
        const char* nl = static_cast<const char*>(std::memchr(p + i, '\n', n - i));
        size_t j = nl ? size_t(nl - p) : n;
        // A lone CR ends a line too.
        if (const void* cr = std::memchr(p + i, '\r', j - i); cr && static_cast<const char*>(cr) + 1 < p + j)
            j = size_t(static_cast<const char*>(cr) - p);
        std::string_view line(p + i, j - i);
        i = j < n && p[j] == '\r' && j + 1 < n && p[j + 1] == '\n' ? j + 2 : j + 1;
        // A bad line is named where it stands in the text (or among the
        // records, for a text cleaned to them).
        const size_t colon = line.find(':');
        if (count == LineCount::OfText) ++lineNo;
        if (colon == std::string_view::npos) continue;
        if (count == LineCount::OfRecords) ++lineNo;
        line.remove_prefix(colon);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
        if (takeLine<true>(line, st, scada, why, &log)) continue;
        if (SkipBadLines) {
            ++SkippedLines;
            keepBadLine(SkippedBadLines, lineNo, why);
            continue;
        }
        undo(log);
        LoadErrorLine = lineNo;
        LoadError = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    }
    if (fillFirst) fillUnstored(log, fillByte);
    keepStoredRanges(log);
    finishLoad(st);
    return true;
}

bool HexArray::LoadHexFile(const std::string& fileName, bool fillFirst, uint8_t fillByte) {
    LoadChanged.clear();
    LoadError.clear();
    LoadErrorLine = 0;
    LoadErrorEndsText = false;
    SkippedBadLines.clear();
    FirstStrayLine = BadLine{};
    // A folder or a named pipe is said to be one (and a pipe is never
    // waited on); only a missing file "does not exist".
    std::string why;
    const int fd = fileName.empty() ? -1 : vktio::OpenPlainFile(fileName, why);
    if (fd < 0) {
        std::error_code ec;
        const bool missing = fileName.empty() || (!std::filesystem::exists(fileName, ec) && !ec);
        LoadError = missing ? "file " + fileName + " does not exist" : "file " + fileName + " cannot be read: " + why;
        return false;
    }
    // The cleaned copy itself is taken as it stands; any other file as the
    // cleaned copy would hold it, with the end record last.
    const bool direct = !TempFileName.empty() && fileName == TempFileName;
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        LoadError = "cannot read " + fileName;
        return false;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    // The file is read to the size it has now: one that is still being
    // written (a download appending to it) is read as it was when opened,
    // and what changed meanwhile is said, never read on into.
    struct stat atOpen {};
    if (fstat(fd, &atOpen) != 0) {
        std::fclose(f);
        LoadError = "cannot read " + fileName;
        return false;
    }
    const int64_t sizeAtOpen = int64_t(atOpen.st_size);
    int64_t left = sizeAtOpen;

    // One pass over the file a piece at a time, storing straight into the
    // image; what the stores replace is kept, so that a file that turns out
    // bad leaves the image as it was. A fill asked for goes, at the end,
    // where the load stored nothing.
    const HexArrayHost& h = host();
    const bool scada = h.AllowSCADA() && h.IsScadaLink();
    ParseState st = loadStart();
    TextScan scan;
    UndoLog log;
    std::vector<char> piece(size_t(1) << 18);
    size_t have = 0;
    bool readOk = true;
    bool toTheEnd = false;
    for (;;) {
        if (have == piece.size()) piece.resize(piece.size() * 2);  // a line longer than the piece
        const size_t want = size_t(std::min<int64_t>(int64_t(piece.size() - have), left));
        const size_t got = want > 0 ? std::fread(piece.data() + have, 1, want, f) : 0;
        have += got;
        left -= int64_t(got);
        const bool eof = left == 0 || got < want;
        if (got < want && std::ferror(f)) {
            readOk = false;
            break;
        }
        const size_t used = walkText(std::string_view(piece.data(), have), eof, !direct, st, scada, scan, log);
        if (eof) toTheEnd = true;
        if (eof || (direct && !scan.Parsing)) break;
        std::memmove(piece.data(), piece.data() + used, have - used);
        have -= used;
    }
    // A file still as it was has the size and the time of its last change
    // it had when it was opened, and nothing after those bytes.
    LoadChanged.clear();
    if (readOk && toTheEnd) {
        struct stat now {};
        char more = 0;
        if (left > 0)
            LoadChanged = "it changed while it was read: only " + std::to_string(sizeAtOpen - left) + " of the " +
                          std::to_string(sizeAtOpen) + " bytes it had when opened could be read";
        else if (fstat(fd, &now) != 0 || now.st_size != atOpen.st_size || now.st_mtim.tv_sec != atOpen.st_mtim.tv_sec ||
                 now.st_mtim.tv_nsec != atOpen.st_mtim.tv_nsec || std::fread(&more, 1, 1, f) == 1)
            LoadChanged = "it changed while it was read: the " + std::to_string(sizeAtOpen) +
                          " bytes it had when opened were read, not what was written to it since";
    }
    std::fclose(f);
    FirstStrayLine = scan.Stray;
    auto fail = [&](const std::string& why, int32_t line) {
        undo(log);
        LoadErrorLine = line;
        LoadError = fileName + ": " + (line > 0 ? "line " + std::to_string(line) + ": " + why : why);
        return false;
    };
    if (!readOk) {
        undo(log);
        LoadError = "cannot read " + fileName;
        return false;
    }

    if (direct) {
        SkippedLines = scan.Skipped;
        SkippedBadLines = scan.Bad;
        if (Size <= 0) return fail("the image has no memory", 0);
        if (scan.ErrorLine > 0) return fail(scan.Why, scan.ErrorLine);
    } else {
        // A new source.
        SourceFile = fileName;
        dropTempCopy();
        CleanedHadEndRecord = scan.HadEndRecord;
        // Only a captured text is kept as a cleaned copy, for loads of the
        // copy itself later on.
        if (scan.Captured) {
            SetSourceFile(fileName);
            if (TempFileName.empty()) {
                undo(log);
                if (LoadError.empty()) LoadError = "could not make a cleaned copy of " + fileName;
                return false;
            }
        }
        SkippedLines = scan.Skipped;
        SkippedBadLines = scan.Bad;
        if (Size <= 0) return fail("the image has no memory", 0);
        if (scan.ErrorLine > 0) {
            // The walk went on to the end of the text, counting its lines
            // (an end record it met could only come after the bad line).
            LoadErrorEndsText = scan.ErrorTaken == scan.Lines && !scan.HadEndRecord;
            return fail(scan.Why, scan.ErrorLine);
        }
        if (!st.EndRecordSeen) {
            // A text none of whose lines is a record is no Intel HEX at all
            // (a binary image, a report); one that had records but no end
            // record was cut short.
            if (!scan.HadEndRecord && !SkipBadLines)
                return fail(scan.Lines == 0 ? "not an Intel HEX file (no line of it is an Intel HEX record)"
                                            : "truncated file (no end record)",
                            0);
            std::string why;
            takeLine<false>(kEndRecord, st, scada, why, nullptr);
        }
    }

    if (fillFirst && Size > 0) fillUnstored(log, fillByte);
    keepStoredRanges(log);
    finishLoad(st);
    return true;
}

void HexArray::SetSourceFile(const std::string& fileName) {
    if (!fileExists(fileName) || fileName == TempFileName) return;
    if (fileName != SourceFile) SourceFile = fileName;
    // The previous copy is of no further use (a copy of the same source
    // would be made afresh below), so it goes whenever allowed.
    dropTempCopy();

    std::string folder = host().SettingsFolder();
    if (folder.empty()) {
        std::error_code ec;
        folder = std::filesystem::temp_directory_path(ec).string();
        if (ec || folder.empty()) folder = "/tmp";
    }
    // A fresh name "VKT" + six hex digits + ".TMP", created exclusively.
    std::string made;
    {
        static std::mt19937_64 rng{std::random_device{}()};
        for (int attempt = 0; attempt < 64 && made.empty(); ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "VKT%06X.TMP", unsigned(rng() & 0xFFFFFF));
            const std::string candidate = (std::filesystem::path(folder) / name).string();
            if (FILE* f = std::fopen(candidate.c_str(), "wbx")) {
                std::fclose(f);
                made = candidate;
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    if (made.empty()) {
        TempFileName.clear();
        LoadError = "could not create a temporary file in " + folder;
        host().ShowMessage("Could not create temp file!!!");
        return;
    }
    TempFileName = made;
    madeCopy_.Take(made);
    if (!CleanCapturedHex(fileName, TempFileName)) {
        LoadError = "could not make a cleaned copy of " + fileName;
        madeCopy_.Remove();
        TempFileName.clear();
    }
}

void HexArray::MadeFile::Remove() {
    if (!path_.empty()) std::remove(path_.c_str());
    path_.clear();
}

void HexArray::dropTempCopy() {
    if (!TempFileName.empty() && TempFileName == madeCopy_.Path()) {
        if (DeleteOldTempCopy)
            madeCopy_.Remove();
        else
            madeCopy_.Release();
    } else if (!TempFileName.empty() && DeleteOldTempCopy && fileExists(TempFileName)) {
        std::remove(TempFileName.c_str());
    }
    TempFileName.clear();
}

void HexArray::SetTempFileName(const std::string& name) { TempFileName = name; }

std::string HexArray::FilterCapturedLine(const std::string& line) {
    if (line.find("UH") != std::string::npos) return {};
    if (line.find(":00000001FF") != std::string::npos) return {};
    size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    return line.substr(colon);
}

bool HexArray::CleanCapturedHex(const std::string& source, const std::string& target) {
    if (source.empty() || target.empty() || !fileExists(source)) return false;
    FileText text;
    if (!readAll(source, text)) return false;
    CleanedHadEndRecord = false;
    std::vector<std::string_view> out;
    for (std::string_view l : splitLines(text.view())) {
        if (l.find(kEndRecord) != std::string_view::npos && l.find("UH") == std::string_view::npos)
            CleanedHadEndRecord = true;
        const std::string_view f = filterLine(l);
        if (!f.empty()) out.push_back(f);
    }
    out.push_back(kEndRecord);
    return writeLinesReplacing(target, out);
}

void HexArray::CompactData() {
    if (Size <= 0) return;
    // The first byte that is not zero; past ZeroFrom there is none.
    const uint8_t* bytes = std::as_const(Buffer).data();
    const int32_t zeroFrom = int32_t(std::min<size_t>(size_t(Size), Buffer.ZeroFrom()));
    int32_t i = 0;
    while (i < zeroFrom && bytes[size_t(i)] == 0) ++i;
    if (i == zeroFrom) i = Size;
    int32_t n = std::min(DataBytesParsed, Size - i);
    if (n < 0) n = 0;
    if (i > 0 && n > 0) std::memmove(Buffer.WriteAt(0, size_t(n)), bytes + i, size_t(n));
    Buffer.FillRange(size_t(n), Buffer.size(), 0);
    Size = std::max(0, std::min(DataBytesParsed, Size));
    Cursor = 0;
    if (WindowEnd > Size - 1) WindowEnd = Size - 1;
    if (WindowStart > std::max(0, WindowEnd)) WindowStart = std::max(0, WindowEnd);
}

int32_t HexArray::CompactFilledLoad(uint8_t fillByte) {
    if (!MarkWritten) return compactFilledRanges(fillByte);
    if (Size <= 0) return 0;
    const int32_t oldSize = Size;
    const uint8_t* bytes = std::as_const(Buffer).data();
    const uint8_t* stored = std::as_const(Written).data();
    // Past this nothing was stored: the filled image holds fillByte there.
    const int32_t storedEnd = int32_t(std::min<size_t>(size_t(oldSize), Written.ZeroFrom()));
    auto filled = [&](int32_t j) { return stored[size_t(j)] ? bytes[size_t(j)] : fillByte; };
    int32_t i = 0;
    while (i < storedEnd && filled(i) == 0) ++i;
    if (i == storedEnd && (fillByte == 0 || storedEnd == oldSize)) i = oldSize;
    if (!HasData) HasData = i < oldSize;
    const int32_t n = std::max(0, std::min(DataBytesParsed, oldSize - i));
    if (n > 0) {
        uint8_t* out = Buffer.WriteAt(0, size_t(n));
        const int32_t within = std::clamp(storedEnd - i, 0, n);  // kept bytes that may be stored
        if (i == 0) {
            // Only the bytes the load left alone change: whole words of
            // written flags are passed over.
            constexpr uint64_t allStored = 0x0101010101010101ull;
            int32_t k = 0;
            while (k < within) {
                if (k + 8 <= within) {
                    uint64_t w;
                    std::memcpy(&w, stored + k, 8);
                    if (w == allStored) {
                        k += 8;
                        continue;
                    }
                }
                if (!stored[size_t(k)]) out[k] = fillByte;
                ++k;
            }
        } else {
            // Positions i + k are read before anything is written there.
            for (int32_t k = 0; k < within; ++k) out[k] = filled(i + k);
        }
        if (within < n) std::memset(out + within, fillByte, size_t(n - within));
    }
    Buffer.FillRange(size_t(n), Buffer.size(), 0);
    Size = std::max(0, std::min(DataBytesParsed, oldSize));
    Cursor = 0;
    if (WindowEnd > Size - 1) WindowEnd = Size - 1;
    if (WindowStart > std::max(0, WindowEnd)) WindowStart = std::max(0, WindowEnd);
    return i;
}

int32_t HexArray::compactFilledRanges(uint8_t fillByte) {
    if (Size <= 0) return 0;
    const int32_t oldSize = Size;
    // The ranges within the image.
    std::vector<std::pair<int32_t, int32_t>> stored;
    stored.reserve(StoredRanges.size());
    for (const auto& [a, b] : StoredRanges) {
        const int32_t from = std::max(a, 0), to = std::min(b, oldSize);
        if (from < to) stored.emplace_back(from, to);
    }
    const uint8_t* bytes = std::as_const(Buffer).data();
    // The first byte of the filled image that is not zero: in a gap the
    // fill, in a range the byte stored. Past the last range the filled
    // image holds the fill.
    int32_t i = -1;
    int32_t at = 0;
    for (const auto& [a, b] : stored) {
        if (a > at && fillByte != 0) {
            i = at;
            break;
        }
        int32_t k = a;
        while (k < b && bytes[size_t(k)] == 0) ++k;
        if (k < b) {
            i = k;
            break;
        }
        at = b;
    }
    if (i < 0) i = fillByte != 0 && at < oldSize ? at : oldSize;
    if (!HasData) HasData = i < oldSize;
    const int32_t n = std::max(0, std::min(DataBytesParsed, oldSize - i));
    if (n > 0) {
        // The kept bytes i .. i + n - 1 go to 0 .. n - 1, a piece at a time
        // from the lowest: every piece is read before anything is written
        // where it lies.
        uint8_t* out = Buffer.WriteAt(0, size_t(n));
        const int32_t end = i + n;
        int32_t next = i;  // the first kept position not yet in place
        for (const auto& [a, b] : stored) {
            if (b <= next) continue;
            if (a >= end) break;
            const int32_t from = std::max(a, next), to = std::min(b, end);
            if (from > next) std::memset(out + (next - i), fillByte, size_t(from - next));
            if (i > 0) std::memmove(out + (from - i), out + from, size_t(to - from));
            next = to;
        }
        if (next < end) std::memset(out + (next - i), fillByte, size_t(end - next));
    }
    Buffer.FillRange(size_t(n), Buffer.size(), 0);
    Size = std::max(0, std::min(DataBytesParsed, oldSize));
    Cursor = 0;
    if (WindowEnd > Size - 1) WindowEnd = Size - 1;
    if (WindowStart > std::max(0, WindowEnd)) WindowStart = std::max(0, WindowEnd);
    return i;
}

// ---------------------------------------------------------------- Intel HEX output

std::string HexArray::SegmentRecord(uint8_t bank) {
    uint8_t x = swapNibbles(bank);
    std::string s = ":02000002";
    appendHex2(s, x);
    s += "00";
    appendHex2(s, uint8_t((0x100 - ((4 + x) % 256)) % 256));
    return s;
}

std::string HexArray::DataRecord(int32_t count, bool withOffset) {
    if (count < 0) count = 0;
    if (count > 255) count = 255;
    if (Cursor < 0 || Cursor >= Size) count = 0;
    else count = std::min(count, Size - Cursor);
    uint32_t addr = withOffset ? (uint32_t(Cursor) % 0x8000 + uint32_t(AddressOffset)) % 0x10000
                               : uint32_t(Cursor) % 0x10000;
    std::string s = ":";
    appendHex2(s, uint8_t(count));
    s += hex4(addr);
    s += "00";
    uint32_t sum = uint32_t(count) + (addr >> 8) + (addr & 0xFF);
    bool endFlag = false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t b = NextByteChecked(endFlag);
        if (b < 0) b = 0xFF;
        appendHex2(s, uint8_t(b));
        sum += uint32_t(b);
    }
    // At the last byte the cursor rests on it; step past for the caller.
    if (count > 0 && endFlag && Cursor == Size - 1) Cursor = Size;
    appendHex2(s, uint8_t((0x100 - (sum % 256)) % 256));
    return s;
}

std::vector<std::string> HexArray::HexLines(bool withOffset) const {
    std::vector<std::string> out;
    const int32_t start = std::max(0, WindowStart);
    const int32_t end = std::min(WindowEnd, Size - 1);
    if (Size > 0 && start <= end) {
        out.reserve(size_t(end - start) / size_t(RecordLength) + 4);
        const bool banks = (uint32_t(start) >> 16 & 0xFF) != (uint32_t(end) >> 16 & 0xFF) ||
                           (uint32_t(start) >> 16) != 0;
        const uint32_t split = withOffset ? 0x8000 : 0x10000;
        int32_t lastBank = -1;
        std::string rec;
        for (int32_t pos = start; pos <= end;) {
            int32_t len = std::min<int32_t>(RecordLength, end - pos + 1);
            len = std::min<int32_t>(len, int32_t(split - uint32_t(pos) % split));
            bool skip = false;
            if (len == 32 && (SkipMode == 1 || SkipMode == 2)) {
                uint8_t want = SkipMode == 1 ? 0x00 : 0xFF;
                skip = std::all_of(Buffer.begin() + pos, Buffer.begin() + pos + len,
                                   [want](uint8_t b) { return b == want; });
            }
            if (!skip) {
                int32_t bank = int32_t(uint32_t(pos) / 0x10000 % 256);
                if (banks && bank != lastBank) {
                    out.push_back(SegmentRecord(uint8_t(bank)));
                    lastBank = bank;
                }
                uint32_t addr = withOffset ? (uint32_t(pos) % 0x8000 + uint32_t(AddressOffset)) % 0x10000
                                           : uint32_t(pos) % 0x10000;
                rec.assign(1, ':');
                appendHex2(rec, uint8_t(len));
                appendHex2(rec, uint8_t(addr >> 8));
                appendHex2(rec, uint8_t(addr));
                rec.append(2, '0');
                uint32_t sum = uint32_t(len) + (addr >> 8) + (addr & 0xFF);
                for (int32_t i = 0; i < len; ++i) {
                    uint8_t b = Buffer[size_t(pos + i)];
                    appendHex2(rec, b);
                    sum += b;
                }
                appendHex2(rec, uint8_t((0x100 - (sum % 256)) % 256));
                out.push_back(rec);
            }
            pos += len;
        }
    }
    out.emplace_back(":00000001FF");
    return out;
}

bool HexArray::SaveHexFile(const std::string& fileName, bool withOffset) {
    // The lines HexLines gives, each with CR LF, made straight into the
    // output a piece at a time, through the safe save: a fresh file, flushed
    // to disk and renamed over the old one only when it is complete (a
    // memory image is readings that cannot be measured again).
    const bool ok = WriteFileSafely(
        fileName,
        [&](const SavePieces& put) {
            constexpr size_t kPiece = 1 << 20;
            std::vector<char> piece(kPiece + 256);
            char* const begin = piece.data();
            char* o = begin;
            bool written = true;
            auto flushIfFull = [&] {
                if (size_t(o - begin) > kPiece) {
                    written = written && put(begin, size_t(o - begin));
                    o = begin;
                }
            };
            const int32_t start = std::max(0, WindowStart);
            const int32_t end = std::min(WindowEnd, Size - 1);
            if (Size > 0 && start <= end) {
                const bool banks = (uint32_t(start) >> 16 & 0xFF) != (uint32_t(end) >> 16 & 0xFF) ||
                                   (uint32_t(start) >> 16) != 0;
                const uint32_t split = withOffset ? 0x8000 : 0x10000;
                int32_t lastBank = -1;
                for (int32_t pos = start; pos <= end;) {
                    int32_t len = std::min<int32_t>(RecordLength, end - pos + 1);
                    len = std::min<int32_t>(len, int32_t(split - uint32_t(pos) % split));
                    const uint8_t* bytes = Buffer.data() + pos;
                    bool skip = false;
                    if (len == 32 && (SkipMode == 1 || SkipMode == 2)) {
                        const uint8_t want = SkipMode == 1 ? 0x00 : 0xFF;
                        skip = std::all_of(bytes, bytes + len, [want](uint8_t b) { return b == want; });
                    }
                    if (!skip) {
                        const int32_t bank = int32_t(uint32_t(pos) / 0x10000 % 256);
                        if (banks && bank != lastBank) {
                            const std::string seg = SegmentRecord(uint8_t(bank));
                            o = std::copy(seg.begin(), seg.end(), o);
                            *o++ = '\r';
                            *o++ = '\n';
                            lastBank = bank;
                        }
                        const uint32_t addr = withOffset ? (uint32_t(pos) % 0x8000 + uint32_t(AddressOffset)) % 0x10000
                                                         : uint32_t(pos) % 0x10000;
                        *o++ = ':';
                        o = putHex2(o, uint8_t(len));
                        o = putHex2(o, uint8_t(addr >> 8));
                        o = putHex2(o, uint8_t(addr));
                        *o++ = '0';
                        *o++ = '0';
                        uint32_t sum = uint32_t(len) + (addr >> 8) + (addr & 0xFF);
                        for (int32_t i = 0; i < len; ++i) {
                            o = putHex2(o, bytes[i]);
                            sum += bytes[i];
                        }
                        o = putHex2(o, uint8_t((0x100 - (sum % 256)) % 256));
                        *o++ = '\r';
                        *o++ = '\n';
                        flushIfFull();
                        if (!written) return false;
                    }
                    pos += len;
                }
            }
            static const char kEnd[] = ":00000001FF\r\n";
            o = std::copy(kEnd, kEnd + sizeof kEnd - 1, o);
            return written && put(begin, size_t(o - begin));
        },
        nullptr, /*keepBackup=*/false);
    SkipMode = 0;
    Cursor = std::min(std::max(WindowEnd + 1, 0), Size);
    return ok;
}

bool HexArray::SaveHexFileMode(const std::string& fileName, bool withOffset, int32_t skipMode) {
    SkipMode = skipMode;
    return SaveHexFile(fileName, withOffset);
}

// ---------------------------------------------------------------- where a load's data lie

HexDataPlace PlaceOfHexData(const HexArray& loaded, int64_t first, int64_t last) {
    HexDataPlace p;
    p.Parsed = loaded.DataBytesParsed;
    auto widen = [](int64_t& lo, int64_t& hi, int64_t a, int64_t b) {
        if (a < 0) return;
        if (lo < 0 || a < lo) lo = a;
        if (b > hi) hi = b;
    };
    const int64_t lo = std::max<int64_t>(0, loaded.LowestWritten);
    const int64_t hi = std::min<int64_t>(int64_t(loaded.HighestWritten), int64_t(loaded.Written.size()) - 1);
    const uint8_t* w = loaded.Written.data();
    for (int64_t a = lo; a <= hi; ++a) {
        if (!w[size_t(a)]) continue;
        ++p.Stored;
        widen(p.Lowest, p.Highest, a, a);
        if (a >= first && a <= last) {
            ++p.Taken;
        } else {
            ++p.StoredOutside;
            widen(p.LowestOutside, p.HighestOutside, a, a);
        }
    }
    p.Dropped = std::max<int64_t>(0, p.Parsed - p.Stored);
    widen(p.Lowest, p.Highest, loaded.LowestDropped, loaded.HighestDropped);
    widen(p.LowestOutside, p.HighestOutside, loaded.LowestDropped, loaded.HighestDropped);
    return p;
}

std::string HexAddressSpan(int64_t lowest, int64_t highest, int minDigits) {
    char a[40];
    std::snprintf(a, sizeof a, "0x%0*llX", minDigits, static_cast<unsigned long long>(std::max<int64_t>(0, lowest)));
    if (highest <= lowest) return a;
    char b[24];
    std::snprintf(b, sizeof b, "-0x%0*llX", minDigits, static_cast<unsigned long long>(highest));
    return std::string(a) + b;
}
