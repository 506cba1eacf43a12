// What the data-file readers and writers (VKT, VN2, DAT) share: the steps
// every reader takes, the messages they show, and the byte-level input and
// output. Files are read and written field by field, little-endian, never
// as struct images.
//
// A reader is one parse function over an Input, called by ReadDataFile
// (a file, read in order in pieces and never whole in memory) or by
// ReadDataBytes (bytes in memory: tests and fuzzers, no scratch files).
// Before the parse runs, the header text has been checked. The parse
// checks every count against the input's size before it allocates, so a
// damaged head cannot make it ask for more memory than the file could fill,
// and shows its one message through the ReadReport.
//
// A writer is one produce function over a ByteWriter, called by
// WriteDataFile, which writes through the safe save (platform/core/SafeSave.h).
#pragma once

#include "recording/VKTDate.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class DFileVKT;

// ---------------------------------------------------------------------------
// Small helpers of the formats

namespace vktio {

// Shows a data-file error (caption "Error") through the data-file prompts.
void ShowError(const std::string& text);
// Shows a data-file warning (caption "Warning"): the file was read, but not
// all of what it announces.
void ShowWarning(const std::string& text);

inline int32_t Saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A head date the 16-bit day count can hold. 0 (no date available) is
// stored as it always was, wrapped into 16 bits; any other date outside
// the count's range would come back as a different day, so it is refused.
inline bool StorableDate(int32_t date) { return date == 0 || FitsExchangeDays(date); }

// Why a head's channel, column and record counts cannot be right (the
// reason, ending "  Please retry."), or an empty text when they can.
std::string HeadCountsProblem(int64_t channels, int64_t columns, int64_t records, int64_t maxColumns);
// Why a document cannot be written as it stands (its arrays hold less than
// its head announces), or an empty text when it can.
std::string IncompleteDocument(const DFileVKT& doc);

// Little-endian stores and loads of 2-, 4- and 8-byte values.
template <typename T>
inline void StoreLE(char* out, T v) {
    static_assert(std::is_integral_v<T>);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, sizeof v);
    } else {
        for (size_t i = 0; i < sizeof v; ++i) out[i] = char((uint64_t(v) >> (8 * i)) & 0xFF);
    }
}
inline void StoreF32(char* out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    StoreLE(out, u);
}
inline uint32_t LoadU32(const char* in) {
    uint32_t u;
    std::memcpy(&u, in, 4);
    if constexpr (std::endian::native != std::endian::little) u = __builtin_bswap32(u);
    return u;
}
inline float LoadF32(const char* in) {
    const uint32_t u = LoadU32(in);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// m little-endian float32 values at in, each widened into out[0..m-1].
// With stream, the doubles go straight to memory without first taking
// cache lines for them (non-temporal stores): a destination far larger
// than the caches is then filled at the memory's speed, where the plain
// stores read every line in before writing it. The values are the same
// either way (the widening is exact).
inline void WidenF32(const char* in, double* out, size_t m, bool stream) {
    size_t i = 0;
#if defined(__SSE2__)
    if (stream && std::endian::native == std::endian::little) {
        while (i < m && (reinterpret_cast<std::uintptr_t>(out + i) & 15) != 0) {
            out[i] = LoadF32(in + 4 * i);
            ++i;
        }
        for (; i + 4 <= m; i += 4) {
            const __m128 f = _mm_loadu_ps(reinterpret_cast<const float*>(in + 4 * i));
            _mm_stream_pd(out + i, _mm_cvtps_pd(f));
            _mm_stream_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(f, f)));
        }
        _mm_sfence();  // the stores are seen before anything after them
    }
#else
    (void)stream;
#endif
    for (; i < m; ++i) out[i] = LoadF32(in + 4 * i);
}

// ---------------------------------------------------------------------------
// Plain files

// Opens a plain file for reading: a descriptor, or -1 with the reason in
// why ("No such file or directory", "it is a folder, not a plain file",
// "it is a named pipe (FIFO), not a plain file", ...). A named pipe or a
// device is refused without waiting for it.
int OpenPlainFile(const std::string& fileName, std::string& why);
// Why fileName cannot be read as a plain file (the same reasons), or an
// empty text when it can.
std::string PlainFileProblem(const std::string& fileName);

// ---------------------------------------------------------------------------
// Reading

// Reads little-endian fields from a byte range in memory (a head, a table,
// a record). Reading past the end sets the failed flag and yields zeros;
// callers check Ok() (or check lengths beforehand).
class ByteReader {
public:
    ByteReader(const char* data, size_t size) : p_(reinterpret_cast<const uint8_t*>(data)), n_(size) {}
    explicit ByteReader(const std::string& s) : ByteReader(s.data(), s.size()) {}
    bool Ok() const { return ok_; }
    size_t Pos() const { return pos_; }
    size_t Left() const { return n_ - pos_; }
    void Seek(size_t pos) {
        if (pos > n_) {
            ok_ = false;
            pos_ = n_;
        } else {
            pos_ = pos;
        }
    }
    void Skip(size_t n) { Seek(n <= Left() ? pos_ + n : n_ + 1); }
    uint8_t U8() { return Need(1) ? p_[pos_++] : 0; }
    uint16_t U16() {
        if (!Need(2)) return 0;
        const uint16_t v = uint16_t(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    int16_t I16() { return int16_t(U16()); }
    uint32_t U32() {
        if (!Need(4)) return 0;
        const uint32_t v = LoadU32(reinterpret_cast<const char*>(p_ + pos_));
        pos_ += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    uint64_t U64() {
        const uint64_t lo = U32();
        const uint64_t hi = U32();
        return lo | (hi << 32);
    }
    float F32() {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64() {
        const uint64_t u = U64();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // Copies N bytes into a fixed text field of N bytes. Its last byte
    // always ends the text, so an unterminated text from a foreign file
    // still ends inside its field.
    template <size_t N>
    void Text(char (&dst)[N]) {
        Bytes(dst, N);
        dst[N - 1] = '\0';
    }
    void Bytes(void* dst, size_t n) {
        if (!Need(n)) {
            std::memset(dst, 0, n);
            return;
        }
        std::memcpy(dst, p_ + pos_, n);
        pos_ += n;
    }
    // n little-endian 32-bit words (float32 for F32Array); past the end
    // they fail as a single read does (all zeros, Ok() false).
    void F32Array(float* dst, size_t n) {
        if (!ok_ || n > (n_ - pos_) / 4) {
            ok_ = false;
            std::fill(dst, dst + n, 0.0f);
            return;
        }
        for (size_t i = 0; i < n; ++i) dst[i] = LoadF32(reinterpret_cast<const char*>(p_ + pos_ + 4 * i));
        pos_ += 4 * n;
    }

private:
    bool Need(size_t n) {
        if (!ok_ || n > n_ - pos_) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// The bytes a reader takes, in order: a file read in pieces, or bytes in
// memory. Read and Pieces fail (false, Error() says why) when the input
// ends first or cannot be read.
class Input {
public:
    // Bytes in memory; they must outlive the input.
    Input(const char* data, size_t size) : data_(data), size_(int64_t(size)) {}
    // A plain file; Open says whether it could be opened.
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();
    // False with a plain-language reason (see OpenPlainFile).
    bool Open(const std::string& fileName, std::string& why);

    int64_t Size() const { return size_; }
    int64_t Pos() const { return pos_; }
    const std::string& Error() const { return error_; }

    // Exactly n bytes into dst.
    bool Read(void* dst, size_t n);
    // n little-endian 32-bit words straight into dst.
    template <typename T>
    bool ReadWords(T* dst, size_t n) {
        static_assert(sizeof(T) == 4);
        if (!Read(dst, 4 * n)) return false;
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < n; ++i) {
                uint32_t u;
                std::memcpy(&u, dst + i, 4);
                u = __builtin_bswap32(u);
                std::memcpy(dst + i, &u, 4);
            }
        }
        return true;
    }
    // n little-endian float32 values, each widened into dst. An array of
    // kStreamFrom values or more is written past the caches (WidenF32).
    bool ReadF32AsDoubles(double* dst, size_t n) {
        const bool stream = n >= kStreamFrom;
        return Pieces(n, 4, [dst, stream](const char* b, size_t first, size_t m) {
            WidenF32(b, dst + first, m, stream);
            return true;
        });
    }
    static constexpr size_t kStreamFrom = size_t(1) << 18;  // 2 MiB of doubles
    // count items of itemSize bytes, handed to take(bytes, first, m) in
    // pieces: items first .. first+m-1 start at bytes. From memory the
    // pieces point into it; from a file into one small buffer. take
    // returns false to stop (Pieces is then false, with no Error()).
    template <typename Take>
    bool Pieces(size_t count, size_t itemSize, Take&& take) {
        if (data_) {
            if (int64_t(count) > (size_ - pos_) / int64_t(itemSize)) return Ended();
            const char* at = data_ + pos_;
            pos_ += int64_t(count * itemSize);
            return count == 0 || take(at, size_t(0), count);
        }
        const size_t per = std::max<size_t>(1, kBuffer / itemSize);
        if (!buffer_ || bufferSize_ < std::max(kBuffer, itemSize)) {
            // Room for a piece at any offset within a page.
            const size_t size = std::max(kBuffer, itemSize);
            if (size > size_t(-1) - 2 * kPage) throw std::bad_alloc();
            buffer_.reset(static_cast<char*>(std::aligned_alloc(kPage, (size + 2 * kPage - 1) / kPage * kPage)));
            if (!buffer_) throw std::bad_alloc();
            bufferSize_ = size;
        }
        for (size_t first = 0; first < count;) {
            const size_t m = std::min(per, count - first);
            // Each piece lands at the offset within a page that it has in
            // the file, and so in the system's cache of it. The system's
            // copy into the buffer is then never skewed: on the processors
            // this was measured on (AMD EPYC), a copy whose destination lay
            // 1 to 31 bytes past its source's offset within a 4 KiB page
            // ran at 1.4 to 2.3 GB/s instead of 7.5, and where the heap put
            // the buffer decided that for every piece of an array.
            char* at = buffer_.get() + size_t(pos_ % int64_t(kPage));
            if (!Read(at, m * itemSize)) return false;
            if (!take(static_cast<const char*>(at), first, m)) return false;
            first += m;
        }
        return true;
    }

private:
    // Small enough to come from the heap, where the next reader or writer
    // finds it already in memory; a larger buffer is mapped afresh each
    // time, and its page faults cost more than the reads it saves.
    static constexpr size_t kBuffer = size_t(64) << 10;
    static constexpr size_t kPage = 4096;
    struct FreeBuffer {
        void operator()(char* p) const { std::free(p); }
    };
    bool Ended();
    const char* data_ = nullptr;
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t pos_ = 0;
    std::string error_;
    std::unique_ptr<char, FreeBuffer> buffer_;
    size_t bufferSize_ = 0;  // the largest piece buffer_ holds
};

// How a format is told apart, and how its messages name it.
struct FileKind {
    const char* name;            // "VKT", "VN2", "DAT"
    const char* notThisKind;     // the whole message for a file of another kind
    const char* headerText;      // the header text written (and read)
    const char* otherHeaderText; // another header text also read, or nullptr
    size_t headerSize;
};

// The messages a reader shows. Each shows its one message (caption "Error")
// and returns false, so that a parse can `return report.Damaged(...)`.
class ReadReport {
public:
    ReadReport(const FileKind& kind, const std::string& fileName) : kind_(kind), fileName_(fileName) {}
    // "Error - cannot open NAME: WHY.  Please retry."
    bool CannotOpen(const std::string& why) const;
    // The kind's own message; with `found`, a line more: "NAME: " + found
    // (what the file holds instead) + ".".
    bool NotThisKind(const std::string& found = std::string()) const;
    // "Error - the KIND file NAME is damaged: " + why (why ends "  Please retry.")
    bool Damaged(const std::string& why) const;
    // "Error - the KIND file NAME is truncated: " + why
    bool Truncated(const std::string& why) const;
    // "Error - the KIND file NAME is truncated.  Please retry." (the file
    // changed while it was read)
    bool EndedEarly() const;
    // "Warning - the KIND file NAME is short: " + why, for a file that was
    // read with fewer records than its head announces (caption "Warning").
    void Short(const std::string& why) const;
    bool NoMemory() const;
    // True when the input holds `needed` bytes; otherwise says that it
    // announces `records` records of `columns` columns and is truncated.
    bool Holds(const Input& in, int64_t needed, int64_t records, int64_t columns) const;

private:
    const FileKind& kind_;
    const std::string& fileName_;
};

// A parse: reads the rest of the input after the header text into its
// own result; false once it has shown its message.
using Parse = std::function<bool(Input& in, const ReadReport& report)>;

// Opens the file, checks the header text, runs the parse. False, with the
// one message shown, when the file is refused; running out of memory is
// refused as well.
bool ReadDataFile(const FileKind& kind, const std::string& fileName, const Parse& parse);
// The same over bytes in memory; `name` stands for the file in messages.
bool ReadDataBytes(const FileKind& kind, const char* data, size_t size, const std::string& name, const Parse& parse);

// Where a reader's bytes come from: a file, or bytes in memory.
struct Source {
    const std::string& name;   // the file, or what stands for it in messages
    const char* data = nullptr;  // the bytes, or nullptr for the file `name`
    size_t size = 0;
    static Source File(const std::string& fileName) { return Source{fileName}; }
    static Source Bytes(const char* data, size_t size, const std::string& name) {
        return Source{name, data ? data : "", size};
    }
};
inline bool ReadData(const FileKind& kind, const Source& from, const Parse& parse) {
    return from.data ? ReadDataBytes(kind, from.data, from.size, from.name, parse)
                     : ReadDataFile(kind, from.name, parse);
}
// Reads into a new T by parse(in, report, T&); only a whole read reaches
// out (by keep(out, T&)).
template <typename T, typename Out, typename ParseInto, typename Keep>
bool ReadNew(const FileKind& kind, const Source& from, Out& out, ParseInto&& parseInto, Keep&& keep) {
    T tmp;
    if (!ReadData(kind, from, [&](Input& in, const ReadReport& report) { return parseInto(in, report, tmp); }))
        return false;
    keep(out, tmp);
    return true;
}

// ---------------------------------------------------------------------------
// Writing

// Gathers little-endian fields in a buffer and hands them on in pieces;
// large arrays that are stored as they lie in memory go on without a copy.
class ByteWriter {
public:
    using Pieces = std::function<bool(const char*, std::size_t)>;
    explicit ByteWriter(const Pieces& put);
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;
    // Hands on what is gathered; false once put was.
    bool Flush();
    bool Ok() const { return ok_; }

    void U8(uint8_t v) { *Room(1) = char(v); used_ += 1; }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void U16(uint16_t v) { Field(v); }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U32(uint32_t v) { Field(v); }
    void U64(uint64_t v) { Field(v); }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void F64(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        U64(u);
    }
    void Bytes(const void* p, size_t n);
    void Zeros(size_t n);

    // Whole arrays of 32-bit words, each little-endian.
    void I32Array(const int32_t* v, size_t n) { Words(v, n); }
    void U32Array(const uint32_t* v, size_t n) { Words(v, n); }
    void F32Array(const float* v, size_t n) { Words(v, n); }
    // Each double as the float it rounds to.
    void F32FromDoubles(const double* v, size_t n) {
        Rows(n, 4, [v](char* out, size_t first, size_t m) {
            for (size_t i = 0; i < m; ++i) StoreF32(out + 4 * i, float(v[first + i]));
        });
    }
    // count rows of rowSize bytes, written by fill(out, first, m) straight
    // into the buffer: rows first .. first+m-1 start at out.
    template <typename Fill>
    void Rows(size_t count, size_t rowSize, Fill&& fill) {
        for (size_t first = 0; first < count;) {
            if (cap_ - used_ < rowSize) Flush();
            const size_t m = std::min(count - first, (cap_ - used_) / rowSize);
            fill(buf_.get() + used_, first, m);
            used_ += m * rowSize;
            first += m;
        }
    }

private:
    // A save goes to the disk in pieces of 1 MiB: the kernel takes a new
    // file's page cache in pieces as large as the writes that fill it. In
    // 64 KiB pieces the writes of a 24 MB file took twice as long, and its
    // flush and the freeing of its room (when a later save replaces it as
    // the .BAK) took longer too. The one buffer of a save costs a few page
    // faults.
    static constexpr size_t kBuffer = size_t(1) << 20;
    template <typename T>
    void Field(T v) {
        StoreLE(Room(sizeof v), v);
        used_ += sizeof v;
    }
    // Room for n <= kBuffer bytes at the end of the buffer.
    char* Room(size_t n) {
        if (cap_ - used_ < n) Flush();
        return buf_.get() + used_;
    }
    template <typename T>
    void Words(const T* v, size_t n) {
        static_assert(sizeof(T) == 4);
        if constexpr (std::endian::native == std::endian::little) {
            Bytes(v, 4 * n);
        } else {
            Rows(n, 4, [v](char* out, size_t first, size_t m) {
                for (size_t i = 0; i < m; ++i) {
                    uint32_t u;
                    std::memcpy(&u, v + first + i, 4);
                    StoreLE(out + 4 * i, u);
                }
            });
        }
    }

    const Pieces& put_;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = kBuffer;
    size_t used_ = 0;
    bool ok_ = true;
};

// Writes a fixed text field: all N bytes of it.
template <size_t N>
void WriteText(ByteWriter& w, const char (&field)[N]) {
    w.Bytes(field, N);
}

// Writes fileName through the safe save from what produce writes; on
// failure shows "Error - " and the reason and returns false. An empty name
// is false, with no message.
bool WriteDataFile(const std::string& fileName, const std::function<void(ByteWriter& w)>& produce);
// The message of a document that is not written: "Error - NAME was not
// saved: WHY."; returns false.
bool RefuseSave(const std::string& fileName, const std::string& why);

}  // namespace vktio
