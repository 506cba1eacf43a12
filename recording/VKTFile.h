// Byte-level helpers shared by the data-file readers and writers: files are
// read and written field by field, little-endian, never as struct images.
// The VKT file itself is read and written by DFileVKT::ReadFile/WriteFile
// (declared in recording/DFileVKT.h, defined in VKTFile.cpp).
#pragma once

#include "recording/RecordArray.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

constexpr int VKTHeaderTextSize = 25;
extern const char VKTHeaderText[VKTHeaderTextSize + 1];
constexpr int VKTHeadSize = 225;
constexpr int VKTBlockImageSize = 240;
constexpr int VKTDataOffset = VKTHeaderTextSize + VKTHeadSize + VKTBlockImageSize;  // 490

namespace vktio {

// Appends little-endian fields to a byte string.
class ByteWriter {
public:
    using Pieces = std::function<bool(const char*, std::size_t)>;
    explicit ByteWriter(std::string& out) : out_(out) {}
    // A writer that hands its bytes on to put whenever about `piece` bytes
    // have gathered in out, so that out stays small. Flush() hands on the
    // rest; it is false once put was.
    ByteWriter(std::string& out, const Pieces& put, size_t piece) : out_(out), put_(&put), piece_(piece) {}
    bool Flush() {
        if (!put_) return ok_;
        if (ok_ && !out_.empty()) ok_ = (*put_)(out_.data(), out_.size());
        out_.clear();
        return ok_;
    }
    void U8(uint8_t v) {
        out_.push_back(char(v));
        spill();
    }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void U16(uint16_t v) {
        char b[2] = {char(v & 0xFF), char(v >> 8)};
        out_.append(b, 2);
        spill();
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U32(uint32_t v) {
        char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        out_.append(b, 4);
        spill();
    }
    void U64(uint64_t v) {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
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
    void Bytes(const void* p, size_t n) {
        Raw(static_cast<const char*>(p), n);
    }
    void Zeros(size_t n) {
        out_.append(n, '\0');
        spill();
    }
    size_t Size() const { return out_.size(); }

    // Whole arrays at once, each value little-endian.
    void I32Array(const int32_t* v, size_t n) { Words(v, n); }
    void U32Array(const uint32_t* v, size_t n) { Words(v, n); }
    void F32Array(const float* v, size_t n) { Words(v, n); }
    // Each double as the float it rounds to.
    void F32FromDoubles(const double* v, size_t n) {
        // Through a small buffer: the output is appended once, never first
        // filled with zeros.
        char buf[kChunk];
        while (n > 0) {
            const size_t m = n < kChunk / 4 ? n : kChunk / 4;
            for (size_t i = 0; i < m; ++i) {
                const float f = float(v[i]);
                uint32_t u;
                std::memcpy(&u, &f, 4);
                Put32(buf + 4 * i, u);
            }
            out_.append(buf, 4 * m);
            spill();
            v += m;
            n -= m;
        }
    }

private:
    void spill() {
        if (put_ && out_.size() >= piece_) Flush();
    }
    // Appends n bytes, in pieces when they are handed on.
    void Raw(const char* p, size_t n) {
        while (n > 0) {
            const size_t m = put_ ? std::min(n, std::max<size_t>(kChunk, piece_ > out_.size() ? piece_ - out_.size() : 0))
                                  : n;
            out_.append(p, m);
            spill();
            p += m;
            n -= m;
        }
    }
    static constexpr size_t kChunk = 16384;
    char* Extend(size_t n) {
        const size_t at = out_.size();
        out_.resize(at + n);
        return out_.data() + at;
    }
    static void Put32(char* out, uint32_t u) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, &u, 4);
        } else {
            out[0] = char(u & 0xFF);
            out[1] = char((u >> 8) & 0xFF);
            out[2] = char((u >> 16) & 0xFF);
            out[3] = char(u >> 24);
        }
    }
    template <typename T>
    void Words(const T* v, size_t n) {
        static_assert(sizeof(T) == 4);
        if constexpr (std::endian::native == std::endian::little) {
            Raw(reinterpret_cast<const char*>(v), 4 * n);
        } else {
            char* out = Extend(4 * n);
            for (size_t i = 0; i < n; ++i) {
                uint32_t u;
                std::memcpy(&u, v + i, 4);
                Put32(out + 4 * i, u);
            }
        }
    }

public:

private:
    std::string& out_;
    const Pieces* put_ = nullptr;
    size_t piece_ = 0;
    bool ok_ = true;
};

// Reads little-endian fields from a byte range. Reading past the end sets
// the failed flag and yields zeros; callers check Ok() (or check lengths
// beforehand).
class ByteReader {
public:
    ByteReader(const char* data, size_t size) : p_(reinterpret_cast<const uint8_t*>(data)), n_(size) {}
    explicit ByteReader(const std::string& s) : ByteReader(s.data(), s.size()) {}
    explicit ByteReader(const RecordArray<char>& s) : ByteReader(s.data(), s.size()) {}
    bool Ok() const { return ok_; }
    size_t Pos() const { return pos_; }
    size_t Left() const { return n_ - pos_; }
    void Seek(size_t pos) {
        if (pos > n_) { ok_ = false; pos_ = n_; } else pos_ = pos;
    }
    void Skip(size_t n) { Seek(n <= Left() ? pos_ + n : n_ + 1); }
    uint8_t U8() { return Need(1) ? p_[pos_++] : 0; }
    uint16_t U16() {
        if (!Need(2)) return 0;
        uint16_t v = uint16_t(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    int16_t I16() { return int16_t(U16()); }
    uint32_t U32() {
        if (!Need(4)) return 0;
        uint32_t v = uint32_t(p_[pos_]) | (uint32_t(p_[pos_ + 1]) << 8) |
                     (uint32_t(p_[pos_ + 2]) << 16) | (uint32_t(p_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    uint64_t U64() {
        uint64_t lo = U32();
        uint64_t hi = U32();
        return lo | (hi << 32);
    }
    float F32() {
        uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double F64() {
        uint64_t u = U64();
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }
    // Copies n bytes into a fixed field of n bytes.
    template <size_t N>
    void Text(char (&dst)[N]) {
        if (!Need(N)) { std::memset(dst, 0, N); return; }
        std::memcpy(dst, p_ + pos_, N);
        pos_ += N;
    }
    void Bytes(void* dst, size_t n) {
        if (!Need(n)) { std::memset(dst, 0, n); return; }
        std::memcpy(dst, p_ + pos_, n);
        pos_ += n;
    }

    // Whole arrays of little-endian 32-bit words at once; past the end they
    // fail as a single read does (all zeros, Ok() false).
    void I32Array(int32_t* dst, size_t n) { Words(dst, n); }
    void U32Array(uint32_t* dst, size_t n) { Words(dst, n); }
    void F32Array(float* dst, size_t n) { Words(dst, n); }
    void F32ToDoubles(double* dst, size_t n) {
        if (!NeedWords(n)) {
            for (size_t i = 0; i < n; ++i) dst[i] = 0.0;
            return;
        }
        const uint8_t* in = p_ + pos_;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t u = Get32(in + 4 * i);
            float f;
            std::memcpy(&f, &u, 4);
            dst[i] = f;
        }
        pos_ += 4 * n;
    }

private:
    static uint32_t Get32(const uint8_t* in) {
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t u;
            std::memcpy(&u, in, 4);
            return u;
        } else {
            return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) | (uint32_t(in[3]) << 24);
        }
    }
    bool NeedWords(size_t n) {
        if (!ok_ || n > (n_ - pos_) / 4) { ok_ = false; return false; }
        return true;
    }
    template <typename T>
    void Words(T* dst, size_t n) {
        static_assert(sizeof(T) == 4);
        if (!NeedWords(n)) {
            if (n) std::memset(static_cast<void*>(dst), 0, 4 * n);
            return;
        }
        if constexpr (std::endian::native == std::endian::little) {
            if (n) std::memcpy(static_cast<void*>(dst), p_ + pos_, 4 * n);
        } else {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t u = Get32(p_ + pos_ + 4 * i);
                std::memcpy(static_cast<void*>(dst + i), &u, 4);
            }
        }
        pos_ += 4 * n;
    }

    bool Need(size_t n) {
        if (!ok_ || n > n_ - pos_) { ok_ = false; return false; }
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Why a head's channel, column and record counts cannot be right (the
// reason, ending "  Please retry."), or an empty text when they can.
std::string HeadCountsProblem(int64_t channels, int64_t columns, int64_t records, int64_t maxColumns);

// Reads a whole file. False with a plain-language reason in error.
bool ReadWholeFile(const std::string& fileName, std::string& bytes, std::string& error);
// The same into an array that is not cleared first (large files read
// straight into fresh pages).
bool ReadWholeFile(const std::string& fileName, RecordArray<char>& bytes, std::string& error);

// Writes a fixed text field: the string's bytes up to N-1, zero-filled.
template <size_t N>
void WriteText(ByteWriter& w, const char (&field)[N]) {
    char buf[N];
    std::memcpy(buf, field, N);
    w.Bytes(buf, N);
}

}  // namespace vktio
