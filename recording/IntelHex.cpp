#include "recording/HexArray.h"

#include "recording/HexArrayDetail.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <random>

using hexarray_detail::appendHex2;
using hexarray_detail::hex4;

namespace {

bool fileExists(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// Reads a whole file into text.
bool readAll(const std::string& name, std::string& all) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    all.clear();
    if (size > 0) {
        all.resize(size_t(size));
        in.read(all.data(), std::streamsize(size));
        all.resize(size_t(in.gcount()));
    }
    if (in.bad()) return false;
    // A file that grew since: the rest as it comes.
    in.clear();
    char buf[1 << 16];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) all.append(buf, size_t(in.gcount()));
    return !in.bad();
}

// The lines of a text; a line ends at LF, CR LF or a lone CR.
std::vector<std::string_view> splitLines(const std::string& all) {
    std::vector<std::string_view> lines;
    lines.reserve(all.size() / 64 + 1);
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

// Reads a whole text file as lines; a line ends at LF, CR LF or a lone CR.
bool readLines(const std::string& name, std::vector<std::string>& lines) {
    std::string all;
    if (!readAll(name, all)) return false;
    lines.clear();
    for (std::string_view l : splitLines(all)) lines.emplace_back(l);
    return true;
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

// Writes lines (each followed by CR LF) to a fresh file next to the target
// and renames it over the target, so a failed write leaves the old file.
bool writeLinesReplacing(const std::string& target, const std::vector<std::string>& lines) {
    std::string tmp = target + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        std::string block;
        block.reserve(1 << 16);
        for (const auto& l : lines) {
            block += l;
            block += "\r\n";
            if (block.size() > (1 << 16) - 128) {
                out.write(block.data(), std::streamsize(block.size()));
                block.clear();
            }
        }
        out.write(block.data(), std::streamsize(block.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

uint8_t swapNibbles(uint8_t b) { return uint8_t((b << 4) | (b >> 4)); }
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
};

struct HexArray::PendingStore {
    int32_t Position;   // first position of a run of consecutive positions
    uint32_t PoolOffset;
    int32_t Count;
};

HexArray::ParseState HexArray::saveState() const {
    return ParseState{EndRecordSeen,   ExtendedRecordJustBefore, LastRecordEnd, BankBase,
                      DataBytesParsed, FirstRecordAddress,       AddressMask,   HasData,
                      LowestWritten,   HighestWritten,           Contiguous};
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

bool HexArray::parseInto(const std::string& line, ParseState& st, std::vector<PendingStore>* pending,
                         std::vector<uint8_t>* pool, std::string& why) {
    LineText = line;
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

    // Data record: read everything first so a bad line changes nothing.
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

    if (!st.HasData) {
        st.HasData = true;
        st.FirstRecordAddress = address;
        if (address == 0) st.AddressMask = 0xFFFF;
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
        if (pos < WindowStart || pos > winEnd || !inside(pos)) continue;
        if (pending) {
            if (!pending->empty() && pending->back().Position + pending->back().Count == pos)
                ++pending->back().Count;
            else
                pending->push_back(PendingStore{int32_t(pos), uint32_t(pool->size()), 1});
            pool->push_back(data[i]);
        }
        if (pos < st.LowestWritten) st.LowestWritten = int32_t(pos);
        if (pos > int64_t(st.HighestWritten) + 1) st.Contiguous = false;
        if (pos > st.HighestWritten) st.HighestWritten = int32_t(pos);
    }
    st.LastRecordEnd = count > 0 ? address + count - 1 : address;
    st.ExtendedRecordJustBefore = false;
    return true;
}

bool HexArray::parseDataRecord(std::string_view line, ParseState& st, std::vector<PendingStore>& pending,
                               std::vector<uint8_t>& pool, bool scada) {
    if (line.size() < 11 || line[0] != ':') return false;
    const char* p = line.data();
    const int count = hexPair(p + 1), ah = hexPair(p + 3), al = hexPair(p + 5), type = hexPair(p + 7);
    if ((count | ah | al | type) < 0 || type != 0 || count > 64) return false;
    if (line.size() < size_t(11 + 2 * count)) return false;
    uint8_t data[64];
    uint32_t sum = uint32_t(count + ah + al);
    for (int i = 0; i < count; ++i) {
        const int b = hexPair(p + 9 + 2 * i);
        if (b < 0) return false;
        data[i] = uint8_t(b);
        sum += uint32_t(b);
    }
    const int ck = hexPair(p + 9 + 2 * count);
    if (ck < 0 || ((sum + uint32_t(ck)) & 0xFF) != 0) return false;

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
        if (!pending.empty() && pending.back().Position + pending.back().Count == first)
            pending.back().Count += count;
        else
            pending.push_back(PendingStore{int32_t(first), uint32_t(pool.size()), count});
        pool.insert(pool.end(), data, data + count);
        if (first < st.LowestWritten) st.LowestWritten = int32_t(first);
        if (first > int64_t(st.HighestWritten) + 1) st.Contiguous = false;
        if (last > st.HighestWritten) st.HighestWritten = int32_t(last);
    } else {
        for (int32_t i = 0; i < count; ++i) {
            int64_t pos = int64_t(uint32_t(st.BankBase) | uint32_t(address + i));
            if (pos < WindowStart || pos > winEnd || !inside(pos)) continue;
            if (!pending.empty() && pending.back().Position + pending.back().Count == pos)
                ++pending.back().Count;
            else
                pending.push_back(PendingStore{int32_t(pos), uint32_t(pool.size()), 1});
            pool.push_back(data[i]);
            if (pos < st.LowestWritten) st.LowestWritten = int32_t(pos);
            if (pos > int64_t(st.HighestWritten) + 1) st.Contiguous = false;
            if (pos > st.HighestWritten) st.HighestWritten = int32_t(pos);
        }
    }
    st.LastRecordEnd = count > 0 ? address + count - 1 : address;
    st.ExtendedRecordJustBefore = false;
    return true;
}

void HexArray::store(const PendingStore& ps, const std::vector<uint8_t>& pool, ParseState&) {
    std::memcpy(&Buffer[size_t(ps.Position)], &pool[ps.PoolOffset], size_t(ps.Count));
    std::memset(&Written[size_t(ps.Position)], 1, size_t(ps.Count));
}

bool HexArray::ParseHexLine(const std::string& line) {
    ParseState st = saveState();
    std::vector<PendingStore> pending;
    std::vector<uint8_t> pool;
    std::string why;
    if (!parseInto(line, st, &pending, &pool, why)) {
        LoadError = why;
        LoadErrorLine = 0;
        return false;
    }
    for (const auto& ps : pending) store(ps, pool, st);
    restoreState(st);
    LoadError.clear();
    return true;
}

bool HexArray::LoadHexLines(const std::vector<std::string>& lines, bool fillFirst, uint8_t fillByte) {
    std::vector<std::string_view> views(lines.begin(), lines.end());
    return loadLines(views, fillFirst, fillByte);
}

bool HexArray::loadLines(const std::vector<std::string_view>& lines, bool fillFirst, uint8_t fillByte) {
    LoadError.clear();
    LoadErrorLine = 0;
    SkippedLines = 0;
    if (Size <= 0) {
        LoadError = "the image has no memory";
        return false;
    }
    ParseState st = saveState();
    st.LowestWritten = Size - 1;
    st.HighestWritten = 0;
    st.Contiguous = true;
    std::vector<PendingStore> pending;
    std::vector<uint8_t> pool;
    pool.reserve(std::min<size_t>(size_t(Size), lines.size() * 32));
    std::string why;
    const HexArrayHost& h = host();
    const bool scada = h.AllowSCADA() && h.IsScadaLink();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (parseDataRecord(line, st, pending, pool, scada)) continue;
        bool blank = line.find_first_not_of(" \t\r\n") == std::string_view::npos;
        if (blank) continue;
        ParseState before = st;
        size_t pendingBefore = pending.size(), poolBefore = pool.size();
        int32_t tailCount = pending.empty() ? 0 : pending.back().Count;
        if (!parseInto(std::string(line), st, &pending, &pool, why)) {
            st = before;
            pending.resize(pendingBefore);
            if (!pending.empty()) pending.back().Count = tailCount;
            pool.resize(poolBefore);
            if (SkipBadLines) {
                ++SkippedLines;
                continue;
            }
            LoadErrorLine = int32_t(i + 1);
            LoadError = "line " + std::to_string(i + 1) + ": " + why;
            return false;
        }
        if (st.EndRecordSeen) break;
    }
    if (RequireEndRecord && !st.EndRecordSeen) {
        LoadError = "truncated file (no end record)";
        return false;
    }

    // Commit.
    if (fillFirst) Fill(fillByte);
    Cursor = 0;
    for (const auto& ps : pending) store(ps, pool, st);
    restoreState(st);
    EndRecordSeen = false;
    if (!HasData)
        HasData = std::any_of(Buffer.begin(), Buffer.begin() + Size, [](uint8_t b) { return b != 0; });
    if (!Contiguous) {
        HexArrayHost& h = host();
        if (h.AllowSCADA() && h.IsScadaLink()) h.RequestMissingRanges(*this);
    }
    return true;
}

bool HexArray::LoadHexFile(const std::string& fileName, bool fillFirst, uint8_t fillByte) {
    LoadError.clear();
    LoadErrorLine = 0;
    if (!fileExists(fileName)) {
        LoadError = "file " + fileName + " does not exist";
        return false;
    }
    const bool direct = !TempFileName.empty() && fileName == TempFileName;
    std::string all;
    if (!readAll(fileName, all)) {
        LoadError = "cannot read " + fileName;
        return false;
    }
    const std::vector<std::string_view> source = splitLines(all);
    if (direct) {
        bool ok = loadLines(source, fillFirst, fillByte);
        if (!ok && !LoadError.empty()) LoadError = fileName + ": " + LoadError;
        return ok;
    }

    // A new source: the lines of its cleaned form, as the cleaned copy
    // would hold them, with the end record last.
    SourceFile = fileName;
    if (!TempFileName.empty() && DeleteOldTempCopy && fileExists(TempFileName)) std::remove(TempFileName.c_str());
    TempFileName.clear();
    CleanedHadEndRecord = false;
    bool captured = false;  // lines other than records and the end record
    std::vector<std::string_view> lines;
    lines.reserve(source.size() + 1);
    for (std::string_view l : source) {
        if (l.find(":00000001FF") != std::string_view::npos && l.find("UH") == std::string_view::npos)
            CleanedHadEndRecord = true;
        const std::string_view f = filterLine(l);
        if (!f.empty()) lines.push_back(f);
        if (!l.empty() && f.size() != l.size() && l != ":00000001FF") captured = true;
    }
    static const char kEndRecord[] = ":00000001FF";
    lines.emplace_back(kEndRecord);

    // Only a captured text is kept as a cleaned copy, for loads of the copy
    // itself later on.
    if (captured) {
        SetSourceFile(fileName);
        if (TempFileName.empty()) {
            if (LoadError.empty()) LoadError = "could not make a cleaned copy of " + fileName;
            return false;
        }
    }
    // A source that had no end record was cut short, which the load reports
    // after checking its lines.
    if (!CleanedHadEndRecord && !SkipBadLines) {
        lines.pop_back();
        RequireEndRecord = true;
    }
    bool ok = loadLines(lines, fillFirst, fillByte);
    RequireEndRecord = false;
    if (!ok && !LoadError.empty()) LoadError = fileName + ": " + LoadError;
    return ok;
}

void HexArray::SetSourceFile(const std::string& fileName) {
    if (!fileExists(fileName) || fileName == TempFileName) return;
    if (fileName != SourceFile) SourceFile = fileName;
    // The previous copy is of no further use (a copy of the same source
    // would be made afresh below), so it goes whenever allowed.
    if (!TempFileName.empty() && DeleteOldTempCopy && fileExists(TempFileName))
        std::remove(TempFileName.c_str());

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
    if (!CleanCapturedHex(fileName, TempFileName)) {
        LoadError = "could not make a cleaned copy of " + fileName;
        std::remove(TempFileName.c_str());
        TempFileName.clear();
    }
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
    std::vector<std::string> lines;
    if (!readLines(source, lines)) return false;
    CleanedHadEndRecord = false;
    std::vector<std::string> out;
    out.reserve(lines.size() + 1);
    for (const auto& l : lines) {
        if (l.find(":00000001FF") != std::string::npos && l.find("UH") == std::string::npos)
            CleanedHadEndRecord = true;
        std::string f = FilterCapturedLine(l);
        if (!f.empty()) out.push_back(std::move(f));
    }
    out.emplace_back(":00000001FF");
    return writeLinesReplacing(target, out);
}

void HexArray::CompactData() {
    if (Size <= 0) return;
    int32_t i = 0;
    while (i < Size && Buffer[size_t(i)] == 0) ++i;
    int32_t n = std::min(DataBytesParsed, Size - i);
    if (n < 0) n = 0;
    if (i > 0 && n > 0) std::memmove(&Buffer[0], &Buffer[size_t(i)], size_t(n));
    std::fill(Buffer.begin() + n, Buffer.end(), 0);
    Size = std::max(0, std::min(DataBytesParsed, Size));
    Cursor = 0;
    if (WindowEnd > Size - 1) WindowEnd = Size - 1;
    if (WindowStart > std::max(0, WindowEnd)) WindowStart = std::max(0, WindowEnd);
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
    // output a piece at a time; into a fresh file renamed over the old one
    // only when it is complete.
    const std::string tmp = fileName + ".part";
    bool ok;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        ok = bool(out);
        if (ok) {
            constexpr size_t kPiece = 1 << 20;
            std::vector<char> piece(kPiece + 256);
            char* const begin = piece.data();
            char* o = begin;
            auto flushIfFull = [&] {
                if (size_t(o - begin) > kPiece) {
                    out.write(begin, std::streamsize(o - begin));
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
                    }
                    pos += len;
                }
            }
            static const char kEnd[] = ":00000001FF\r\n";
            o = std::copy(kEnd, kEnd + sizeof kEnd - 1, o);
            out.write(begin, std::streamsize(o - begin));
            out.flush();
            ok = bool(out);
        }
    }
    SkipMode = 0;
    Cursor = std::min(std::max(WindowEnd + 1, 0), Size);
    if (!ok) {
        std::remove(tmp.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, fileName, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool HexArray::SaveHexFileMode(const std::string& fileName, bool withOffset, int32_t skipMode) {
    SkipMode = skipMode;
    return SaveHexFile(fileName, withOffset);
}
