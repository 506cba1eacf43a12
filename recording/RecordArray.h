// RecordArray<T>: the per-record arrays of a record block.
//
// A contiguous array of a trivially copyable type with the parts of the
// std::vector interface the program uses. New elements are always zero, as
// with std::vector, but the zeroes of a fresh allocation come from calloc:
// for a large array the allocator hands out pages the system has already
// cleared, so sizing a block for millions of records touches no memory and
// the decoder or file reader that then writes every entry touches it once.
//
// Large arrays are mapped straight from the system, asking for large
// pages where it has them: millions of records then fault in a few hundred
// times instead of tens of thousands (builds with AddressSanitizer keep
// calloc, so the checks cover these arrays too). A reader that is about to
// fill an array says so (prefault), and its pages come in by one call.
//
// The arrays of a record block that is sized at once can share one such
// mapping (RecordArena): each takes a slice of it, so a block of a few
// hundred thousand records comes in as one or two large pages instead of
// hundreds of small ones.
//
// Growing within the capacity clears the new part explicitly, so a
// shortened array grown again reads zeroes, never old values.
//
// Standard library, and mmap on POSIX systems.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__unix__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/mman.h>
#define KESTROM_RECORDARRAY_MAP 1
#endif
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

template <typename T>
class RecordArray;

// Zeroed room that several RecordArrays share. It goes back to the system
// when the last array holding a slice of it lets go.
class RecordArena {
public:
    // Room for `bytes`. Small blocks get none: Take then hands out nothing
    // and each array allocates its own. Builds with the address checks take
    // the room from calloc and keep a guard that may not be touched after
    // each slice.
    explicit RecordArena(std::size_t bytes);
    // Makes `into` a zeroed array of n entries in the next free slice;
    // false, leaving it alone, when the room is used up or there is none.
    template <typename T>
    bool Take(RecordArray<T>& into, std::size_t n);
    // What one slice of n entries of T takes of the room.
    template <typename T>
    static constexpr std::size_t SliceBytes(std::size_t n) {
        return (n * sizeof(T) + kAlign - 1) / kAlign * kAlign + kGuard;
    }

    static constexpr std::size_t kLargePage = std::size_t(2) << 20;
    // Zeroed memory of `bytes` (a whole number of large pages) on a large
    // page boundary, asking for large pages; nullptr when the system has
    // none to give. Freed with munmap(p, bytes).
    static void* MapLargePages(std::size_t bytes);

private:
    static constexpr std::size_t kAlign = 64;
#ifdef __SANITIZE_ADDRESS__
    static constexpr std::size_t kGuard = kAlign;
#else
    static constexpr std::size_t kGuard = 0;
#endif
    // Below this a block's arrays are small enough for the allocator.
    static constexpr std::size_t kArenaFrom = kLargePage / 2;
    std::shared_ptr<char> block_;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

template <typename T>
class RecordArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "RecordArray holds plain values");

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    RecordArray() = default;
    explicit RecordArray(size_type n) { resize(n); }
    RecordArray(size_type n, const T& value) { assign(n, value); }
    RecordArray(std::initializer_list<T> values) { assignRange(values.begin(), values.size()); }
    template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
    RecordArray(It first, It last) {
        const std::vector<T> tmp(first, last);
        assignRange(tmp.data(), tmp.size());
    }
    RecordArray(const RecordArray& other) { assignRange(other.data_, other.size_); }
    RecordArray(RecordArray&& other) noexcept { swap(other); }
    ~RecordArray() { release(); }

    RecordArray& operator=(const RecordArray& other) {
        if (this != &other) assignRange(other.data_, other.size_);
        return *this;
    }
    RecordArray& operator=(RecordArray&& other) noexcept {
        if (this != &other) {
            RecordArray gone(std::move(other));
            swap(gone);
        }
        return *this;
    }
    RecordArray& operator=(std::initializer_list<T> values) {
        assignRange(values.begin(), values.size());
        return *this;
    }

    void swap(RecordArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(mapped_, other.mapped_);
        std::swap(shared_, other.shared_);
    }

    size_type size() const { return size_; }
    size_type capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_type i) { return data_[i]; }
    const T& operator[](size_type i) const { return data_[i]; }
    T& front() { return data_[0]; }
    const T& front() const { return data_[0]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    const_iterator cbegin() const { return data_; }
    const_iterator cend() const { return data_ + size_; }

    // New entries are zero. An array that grows past its capacity at
    // least doubles it.
    void resize(size_type n) {
        if (n > capacity_) {
            RecordArray fresh;
            fresh.allocateZeroed(capacity_ > 0 ? std::max(n, capacity_ * 2) : n);
            if (size_ > 0) std::memcpy(fresh.data_, data_, size_ * sizeof(T));
            swap(fresh);
        } else if (n > size_) {
            std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));  // data_ is set: n > 0
        }
        size_ = n;
    }
    void resize(size_type n, const T& value) {
        const size_type old = size_;
        resize(n);
        if (n > old && !isZero(value)) std::fill(data_ + old, data_ + n, value);
    }
    void assign(size_type n, const T& value) {
        if (n > capacity_) {
            RecordArray fresh;
            fresh.allocateZeroed(n);
            swap(fresh);
            size_ = n;
            if (!isZero(value)) std::fill(data_, data_ + n, value);
            return;
        }
        size_ = n;
        if (n == 0) return;
        if (isZero(value)) std::memset(static_cast<void*>(data_), 0, n * sizeof(T));
        else std::fill(data_, data_ + n, value);
    }
    void clear() { size_ = 0; }
    // The caller is about to write every entry: the array's pages are
    // faulted in by one call instead of one fault each (a page fault costs
    // microseconds, more on a virtual machine). Only a hint, which leaves
    // the contents as they are; where the system cannot do it the pages
    // fault in as they are written.
    void prefault() {
#if defined(KESTROM_RECORDARRAY_MAP) && defined(MADV_POPULATE_WRITE)
        constexpr std::uintptr_t page = 4096;
        const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data_) + page - 1) / page * page;
        const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(data_ + size_)) / page * page;
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    }
    void push_back(const T& value) {
        if (size_ == capacity_) {
            RecordArray fresh;
            fresh.allocateZeroed(std::max<size_type>(16, capacity_ * 2));
            if (size_ > 0) std::memcpy(fresh.data_, data_, size_ * sizeof(T));
            fresh.size_ = size_;
            swap(fresh);
        }
        data_[size_++] = value;
    }

    friend bool operator==(const RecordArray& a, const RecordArray& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const RecordArray& a, const RecordArray& b) { return !(a == b); }
    friend bool operator==(const RecordArray& a, const std::vector<T>& b) {
        return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const std::vector<T>& b, const RecordArray& a) { return a == b; }
    friend bool operator!=(const RecordArray& a, const std::vector<T>& b) { return !(a == b); }
    friend bool operator!=(const std::vector<T>& b, const RecordArray& a) { return !(a == b); }

private:
    friend class RecordArena;
    static bool isZero(const T& value) {
        static const T zero{};
        return std::memcmp(&value, &zero, sizeof(T)) == 0;
    }
    static constexpr size_type kLargePage = RecordArena::kLargePage;
    // Arrays of at least one large page are mapped (a million 4-byte
    // entries, just under 4 MiB, faulted in 4 KiB at a time cost more than
    // all the rest of reading a data file of that size).
    static constexpr size_type kMapFrom = kLargePage;
    static size_type mappedBytes(size_type capacity) {
        return (capacity * sizeof(T) + kLargePage - 1) / kLargePage * kLargePage;
    }
    // Only on an empty, unallocated array.
    void allocateZeroed(size_type n) {
        if (n > (size_type(-1) - 2 * kLargePage) / sizeof(T)) throw std::bad_alloc();
#ifdef KESTROM_RECORDARRAY_MAP
        if (n * sizeof(T) >= kMapFrom) {
            void* base = RecordArena::MapLargePages(mappedBytes(n));
            if (!base) throw std::bad_alloc();
            data_ = static_cast<T*>(base);
            capacity_ = n;
            mapped_ = true;
            return;
        }
#endif
        void* p = std::calloc(n, sizeof(T));
        if (!p) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        capacity_ = n;
        mapped_ = false;
    }
    void release() {
        if (shared_) return;  // the arena's, which goes with its last slice
#ifdef KESTROM_RECORDARRAY_MAP
        if (mapped_) {
            munmap(data_, mappedBytes(capacity_));
            return;
        }
#endif
        std::free(data_);
    }
    void assignRange(const T* src, size_type n) {
        if (n > capacity_) {
            RecordArray fresh;
            fresh.allocateZeroed(n);
            swap(fresh);
        }
        if (n > 0) std::memcpy(static_cast<void*>(data_), src, n * sizeof(T));
        size_ = n;
    }

    T* data_ = nullptr;
    size_type size_ = 0;
    size_type capacity_ = 0;
    bool mapped_ = false;
    std::shared_ptr<char> shared_;  // the arena this array is a slice of
};

inline void* RecordArena::MapLargePages(std::size_t bytes) {
#ifdef KESTROM_RECORDARRAY_MAP
    // Over-map by one large page, then trim to a large-page boundary.
    void* raw = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    char* base = static_cast<char*>(raw);
    const std::size_t lead = (kLargePage - reinterpret_cast<std::uintptr_t>(base) % kLargePage) % kLargePage;
    if (lead > 0) munmap(base, lead);
    if (kLargePage - lead > 0) munmap(base + lead + bytes, kLargePage - lead);
#ifdef MADV_HUGEPAGE
    madvise(base + lead, bytes, MADV_HUGEPAGE);
#endif
    return base + lead;
#else
    (void)bytes;
    return nullptr;
#endif
}

inline RecordArena::RecordArena(std::size_t bytes) {
    if (bytes < kArenaFrom || bytes > std::size_t(-1) - 2 * kLargePage) return;
#ifdef KESTROM_RECORDARRAY_MAP
    const std::size_t mapped = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    char* base = static_cast<char*>(MapLargePages(mapped));
    if (!base) return;
    block_ = std::shared_ptr<char>(base, [mapped](char* p) { munmap(p, mapped); });
    size_ = mapped;
#else
    char* base = static_cast<char*>(std::calloc(bytes, 1));
    if (!base) return;
    block_ = std::shared_ptr<char>(base, [bytes](char* p) {
#ifdef __SANITIZE_ADDRESS__
        ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
        std::free(p);
    });
    size_ = bytes;
#ifdef __SANITIZE_ADDRESS__
    ASAN_POISON_MEMORY_REGION(base, bytes);
#endif
#endif
}

template <typename T>
bool RecordArena::Take(RecordArray<T>& into, std::size_t n) {
    if (!block_ || n == 0 || n > (size_ - used_) / sizeof(T)) return false;
    const std::size_t bytes = SliceBytes<T>(n);
#ifdef __SANITIZE_ADDRESS__
    ASAN_UNPOISON_MEMORY_REGION(block_.get() + used_, n * sizeof(T));
#endif
    RecordArray<T> slice;
    slice.data_ = reinterpret_cast<T*>(block_.get() + used_);
    slice.size_ = n;
    slice.capacity_ = n;
    slice.shared_ = block_;
    used_ = std::min(size_, used_ + bytes);
    into.swap(slice);
    return true;
}
