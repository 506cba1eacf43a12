// The readings decoder: walks a downloaded memory image and turns it into
// the readings of a DFileVKT.
//
// The memory holds blocks: a start record (0xFF, BCD date and time, marker,
// channel byte, window, BCD interval, first channel 0 value), then readings
// stored as differences, with an interval-count trailer after each reading
// when the window is not 0, optional voltage blocks (0xFE + five words), and
// erased memory (0xFF 0xFF 0xFF) at the end.
//
// Every read goes through the image's cursor (HexArray::NextByteChecked),
// which never leaves the image; every write into the document checks the
// record block's capacity and columns first.
#include "recording/XModemArray.h"

#include "recording/DFileVKT.h"
#include "recording/DeltaCoding.h"
#include "recording/MemoryKinds.h"
#include "recording/VKTDate.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#endif

namespace {
DecoderHost g_defaultDecoderHost;
}  // namespace

// The pages of the arrays a growing run writes, brought in by threads of
// their own (one an array) a stretch ahead of the rows stored: the decoder
// then finds its memory there instead of stopping at every new page for the
// system to clear it (on a virtual machine, fresh memory costs more than the
// decoding). Only a hint: it leaves the contents alone, and a row the helper
// has not reached yet faults in as it is written. It stays at most kLead rows
// ahead, so that what it brings in past the last reading is little; a block
// of fewer rows than that comes in by its own faults.
class PagesAhead {
public:
    struct Span {
        char* base;
        size_t stride;  // bytes a row
    };
    PagesAhead(std::vector<Span> spans, int64_t rows) : spans_(std::move(spans)), rows_(rows)
    {
#if defined(__unix__) && defined(MADV_POPULATE_WRITE)
        if (rows_ > kLead)
            for (const Span& s : spans_) threads_.emplace_back([this, s] { Run(s); });
#endif
    }
    ~PagesAhead() { Stop(); }
    // The decoder has stored the rows before `row`.
    void Reached(int64_t row)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reached_ = row;
        }
        wake_.notify_all();
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    static constexpr int64_t kLead = int64_t(1) << 19;
    static constexpr int64_t kStep = int64_t(1) << 17;
    void Run(const Span s)
    {
#if defined(__unix__) && defined(MADV_POPULATE_WRITE)
        int64_t done = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || std::min(reached_ + kLead, rows_) > done; });
            if (stop_) return;
            // From where the decoder is, if it has overtaken.
            const int64_t from = std::max(done, reached_);
            const int64_t to = std::min({from + kStep, reached_ + kLead, rows_});
            lock.unlock();
            constexpr uintptr_t page = 4096;
            const uintptr_t a = (reinterpret_cast<uintptr_t>(s.base) + uintptr_t(from) * s.stride) / page * page;
            const uintptr_t b = (reinterpret_cast<uintptr_t>(s.base) + uintptr_t(to) * s.stride) / page * page;
            if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
            lock.lock();
            done = to;
        }
#endif
    }

    const std::vector<Span> spans_;
    const int64_t rows_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int64_t reached_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

namespace {

// Truncates toward zero; `fallback` for NaN, infinities and values outside
// the 32-bit range.
int64_t truncOr(double v, int64_t fallback) {
    if (!std::isfinite(v)) return fallback;
    if (v <= -2147483649.0 || v >= 2147483648.0) return fallback;
    return int64_t(std::trunc(v));
}

int daysInMonthFor(int year, int month) {
    switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return year % 4 == 0 ? 29 : 28;
    default: return 31;
    }
}

// Carries whole units of `low` (`base` each) into `high`. The usual step
// carries one unit at most: no division then.
[[gnu::always_inline]] inline void carryInto(int64_t& low, int64_t& high, int64_t base) {
    if (low < base) return;
    if (low < 2 * base) {
        high += 1;
        low -= base;
    } else {
        high += low / base;
        low %= base;
    }
}

// Carries a reading time's milliseconds on through seconds, minutes,
// hours, days and months. Inlined, so that the decoder's loop keeps the
// fields in registers.
[[gnu::always_inline]] inline void carryClock(int64_t& year, int64_t& month, int64_t& day, int64_t& hour,
                                              int64_t& minute, int64_t& second, int64_t& millis) {
    carryInto(millis, second, 1000);
    carryInto(second, minute, 60);
    carryInto(minute, hour, 60);
    carryInto(hour, day, 24);
    if (day <= 28 || month < 1 || month > 12) return;  // a checked header has a month
    for (int guard = 0; guard < 100000; ++guard) {
        const int len = daysInMonthFor(int(year), int(month));
        if (day <= len) break;
        day -= len;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

constexpr int64_t kDayMs = 86400000;

// Whole seconds in ms, rounded down.
[[gnu::always_inline]] inline int64_t floorSeconds(int64_t ms) {
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// The change a one-byte reading (below 0x80) gives: six bits and a sign.
constexpr auto kOneByteDelta = [] {
    std::array<int8_t, 128> t{};
    for (int b = 0; b < 128; ++b) t[size_t(b)] = int8_t((b & 0x40) ? -(b & 0x3F) : (b & 0x3F));
    return t;
}();

uint8_t toBcd(int v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }

// Progress at most every 50 ms; the clock is looked at every 4096 passes.
struct ProgressPacer {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    uint64_t passes = 0, nextLook = 4096;
    // `n` readings or passes since the last call.
    bool due(uint32_t n = 1) {
        passes += n;
        if (passes < nextLook) return false;
        nextLook = passes + 4096;
        auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(50)) return false;
        last = now;
        return true;
    }
};
}  // namespace


DecoderHost& XModemArray::decoderHost() const { return Decoder ? *Decoder : g_defaultDecoderHost; }

// ---------------------------------------------------------------- BCD tests

bool XModemArray::IsBcdByte(int32_t b) { return BcdToInt(b) >= 0; }

bool XModemArray::IsBcdMonth(int32_t b) {
    if (b == 0) b = 1;
    int v = BcdToInt(b);
    return v >= 1 && v <= 12;
}

bool XModemArray::IsValidDay(int32_t dayByte, int32_t monthByte, int32_t yearByte) {
    int d = BcdToInt(dayByte);
    int m = BcdToInt(monthByte == 0 ? 1 : monthByte);
    int y = BcdToInt(yearByte);
    if (d < 1 || m < 1 || m > 12 || y < 0) return false;
    return d <= daysInMonthFor(y, m);
}

bool XModemArray::IsBcdHour(int32_t b) {
    int v = BcdToInt(b);
    return v >= 0 && v <= 23;
}

bool XModemArray::IsBcdMinute(int32_t b) {
    int v = BcdToInt(b);
    return v >= 0 && v <= 60;
}

// The cursor is on the byte after a 0xFF (position 1 of the record).
bool XModemArray::IsStartRecord() const {
    const int32_t p = Cursor - 1;
    auto at = [&](int i) { return ReadByte(p + i); };
    if (!IsBcdByte(at(1))) return false;
    if (!IsBcdMonth(at(2))) return false;
    if (!IsValidDay(at(3), at(2), at(1))) return false;
    if (!IsBcdHour(at(4))) return false;
    if (!IsBcdMinute(at(5)) || !IsBcdMinute(at(6))) return false;
    if (!IsBcdByte(at(7))) return false;
    if (at(8) < 0 || (at(8) & 0x1F) != 0x1D) return false;
    for (int i = 9; i <= 13; ++i)
        if (at(i) < 0) return false;
    if (!IsBcdHour(at(14))) return false;
    if (!IsBcdMinute(at(15)) || !IsBcdMinute(at(16))) return false;
    if (!IsBcdByte(at(17))) return false;
    return true;
}

// ---------------------------------------------------------------- helpers

void XModemArray::tag(int32_t pos, int code, bool withReadingNumber) {
    if (!KeepTags && !KeepReadingDetails) return;  // a plain decode keeps no per-byte details
    if (!inside(pos)) return;
    if (KeepTags) {
        Written[size_t(pos)] = uint8_t(code);
        addEntry(pos);
    }
    if (withReadingNumber && KeepReadingDetails && size_t(pos) < ReadingNumbers.size())
        ReadingNumbers[size_t(pos)] = ReadingIndex + 1;
}

// The entry index grows with the run: it holds EntryCount positions, at
// most one per byte. Its memory is reserved, not filled, so a run touches
// only the pages it writes, and a repeated run reuses them.
void XModemArray::startEntries() {
    EntryIndex.clear();
    EntryIndex.reserve(size_t(std::max<int32_t>(Size, 0)));
    EntryCount = 0;
}

void XModemArray::addEntry(int32_t pos) {
    if (EntryIndex.size() >= size_t(std::max<int32_t>(Size, 0))) return;
    EntryIndex.push_back(pos);
    EntryCount = int32_t(EntryIndex.size());
}

int32_t XModemArray::next() {
    LastPos = Cursor;
    return NextByteChecked(EndFlag);
}

bool XModemArray::startRecordFollows() const { return IsStartRecord(); }

bool XModemArray::rowFits(const char* what) {
    if (Failed) return false;
    if (!File || !FillRows) return true;
    if (GrowRows && ReadingIndex >= 0 && growRows()) return true;
    DRecordVKT& rec = *File->Records;
    if (ReadingIndex >= rec.Capacity || ReadingIndex < 0 ||
        size_t(ReadingIndex) >= rec.RecordNumbers.size() || size_t(ReadingIndex) >= rec.Times.size() ||
        size_t(ReadingIndex) >= rec.Dates.size() || size_t(ReadingIndex) >= rec.TimesOfDay.size()) {
        DecodeError = std::string("the data file holds only ") + std::to_string(rec.Capacity) +
                      " records; " + what;
        Failed = true;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- steps

void XModemArray::ResetDecoder() {
    if (KeepTags) {
        Written.FillRange(0, Written.size(), 0);
        startEntries();
    }
    if (KeepReadingDetails) {
        ReadingNumbers.assign(size_t(Size), 0);
        ReadingDates.assign(size_t(Size), 0);
        ReadingTimes.assign(size_t(Size), 0);
    }
    EndFlag = false;
    for (auto& c : SlotColumns) c = -1;
    for (auto& f : SlotFlags) f = false;
    CurrentByte = SecondByte = ThirdByte = 0;
    AfterFF[0] = AfterFF[1] = 0;
    IntervalStep = 0;
    Difference = 0;
    ReadingIndex = 0;
    ReadingCounter = 0;
    EntryCount = 0;
    for (int i = 0; i < 13; ++i) {
        Minima[i] = 10000.0f;
        Maxima[i] = -10000.0f;
        Values[i] = 0.0f;
    }
    ExtremesStarted = false;
    CachedYear = CachedMonth = CachedDay = -1;
    CachedDate = -1;
    for (auto& r : RawValues) r = 0;
    // Every run starts from the state of a fresh image: readings met before
    // the first start record must not take the block, time or interval the
    // last run ended with.
    FirstValue = 0;
    ChannelCount = 0;
    Window = 0.0f;
    TrailerFlag = false;
    Year = Month = Hour = Minute = Second = 0;
    Day = 1;
    Millis = 0;
    Interval = 0;
    RecordNumber = 0;
    for (auto& s : Stamp) s = 0;
    StartMs = ReadingMs = ElapsedMs = 0;
    StartDay = -1;
    std::memset(RawHeader, 0, sizeof RawHeader);
    LastPos = 0;
    DecodeError.clear();
    Failed = false;
    RowColumnsReady = false;
    RowColumnCount = 0;
    AnyChannel123 = false;
    WideSlotCount = 0;
}

void XModemArray::PrepareScan() {
    const int32_t whole = std::min<int32_t>(0x1000000, Size);
    if (decoderHost().RevLevel() == 5) {
        FindDataLimit(5);
        ScanLimit = std::clamp(ScanLimit, 0, whole);
        TextAreaBound = std::clamp(TextAreaBound, 0, whole);
    } else {
        ScanLimit = whole;
        TextAreaBound = whole;
    }
    TagLeadingBytes();
}

void XModemArray::TagLeadingBytes() {
    Cursor = std::clamp(FirstDataIndex, 0, Size);
    while (Cursor < Size && Cursor < ScanLimit && std::as_const(Buffer)[size_t(Cursor)] != 0xFF) {
        tag(Cursor, RoleUnknown, false);
        ++Cursor;
    }
    if (Cursor >= Size) Cursor = Size;  // nothing to decode: the first read ends the run
}

void XModemArray::DecodeHeader() {
    const int32_t p0 = Cursor - 1;
    tag(p0, RoleSOH, true);
    tag(p0 + 1, RoleStartTime, true);
    RawHeader[0] = uint8_t(ReadByte(p0 + 1));
    int32_t v[7];
    for (int i = 0; i < 7; ++i) {
        RawHeader[i] = uint8_t(ReadByte(Cursor));
        v[i] = std::max(0, NextBcd(EndFlag));
    }
    Year = v[0] < 90 ? 2000 + v[0] : 1900 + v[0];
    Month = v[1] == 0 ? 1 : v[1];
    Day = v[2];
    Hour = v[3];
    Minute = v[4];
    Second = v[5];
    Millis = v[6];

    tag(Cursor, RoleMaxInterval, true);
    RawHeader[7] = uint8_t(std::max(0, next()));
    tag(Cursor, RoleChannels, true);
    int32_t ch = std::max(0, next());
    RawHeader[8] = uint8_t(ch);
    for (int s = 0; s < 13; ++s) SlotFlags[s] = false;
    for (int b = 0; b < 5; ++b) SlotFlags[b] = (ch >> b) & 1;
    SlotFlags[5] = SlotFlags[6] = (ch >> 5) & 1;
    SlotFlags[7] = SlotFlags[8] = SlotFlags[9] = SlotFlags[10] = (ch >> 6) & 1;
    SlotFlags[11] = SlotFlags[12] = (ch >> 7) & 1;
    ChannelCount = 0;
    for (int s = 0; s < 13; ++s) SlotColumns[s] = SlotFlags[s] ? ChannelCount++ : -1;
    RowColumnsReady = false;
    AnyChannel123 = SlotFlags[1] || SlotFlags[2] || SlotFlags[3];
    WideSlotCount = 0;
    for (int s = 5; s <= 12; ++s)
        if (SlotFlags[s]) WideSlots[WideSlotCount++] = s;

    tag(Cursor, RoleWindow, true);
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        int32_t b = std::max(0, next());
        RawHeader[9 + i] = uint8_t(b);
        w = w << 8 | uint32_t(b);
    }
    std::memcpy(&Window, &w, 4);
    TrailerFlag = Window != 0.0f;

    tag(Cursor, RoleInterval, true);
    int32_t iv[4];
    for (int i = 0; i < 4; ++i) {
        RawHeader[13 + i] = uint8_t(ReadByte(Cursor) < 0 ? 0 : ReadByte(Cursor));
        iv[i] = std::max(0, NextBcd(EndFlag));
    }
    Interval = ((iv[0] * 3600 + iv[1] * 60 + iv[2]) * 100) + iv[3];

    FirstValue = 0;
    if (SlotFlags[0]) {
        tag(Cursor, RoleAbsCH0, true);
        uint32_t f = 0;
        for (int i = 0; i < 4; ++i) {
            int32_t b = std::max(0, next());
            RawHeader[17 + i] = uint8_t(b);
            f = f << 8 | uint32_t(b);
        }
        FirstValue = f;
    }
    if (FirstValue == 0xFFFFFFFFu) FirstValue = 0;
    float fv;
    std::memcpy(&fv, &FirstValue, 4);
    RawValues[0] = truncOr(fv, 0);
    if (SlotFlags[4]) RawValues[4] = 0;
}

int64_t XModemArray::readDelta(int firstTag) {
    // CurrentByte is the first byte, already read at LastPos.
    tag(LastPos, firstTag, true);
    int32_t b1 = CurrentByte;
    int64_t m = b1 & 0x3F;
    if (b1 & 0x80) {
        tag(Cursor, firstTag + 1, true);
        SecondByte = std::max(0, next());
        m = m * 128 + (SecondByte & 0x7F);
        if (SecondByte & 0x80) {
            tag(Cursor, firstTag + 2, true);
            ThirdByte = std::max(0, next());
            m = m * 128 + (ThirdByte & 0x7F);
            if (ThirdByte & 0x80) m |= 0x100000;
        }
    }
    Difference = (b1 & 0x40) ? -m : m;
    return Difference;
}

void XModemArray::DecodeChannel0Delta() {
    if (CurrentByte == 0xFF && startRecordFollows()) {
        StepBack();
        return;
    }
    RawValues[0] += readDelta(RoleCH0Byte1);
}

float XModemArray::calibrate(int k, int channel, int64_t raw) {
    DColVKT* col = File ? File->Column(k) : nullptr;
    const double S = col ? col->RangeSpan : 0.0;
    const double O = col ? col->RangeMin : 0.0;
    const double r = double(raw);
    double v;
    if (decoderHost().RevLevel() < 6) {
        v = (r - 800.0) / 2400.0 * S;
    } else if (channel == 3 && col && col->Kind == KindSysTemp) {
        col->RangeSpan = 921.6;
        col->RangeMin = 32.0;
        v = r * 921.6 / 4096.0;
        return float(v + 32.0);
    } else if (channel == 3) {
        v = r / double(4.096f) * S;
    } else if (S >= 20.0) {
        v = (r - 655.0) / double(1966.08f) * S;
    } else {
        v = r / double(4.096f) * S;
    }
    return float(v + O);
}

void XModemArray::DecodeChannelDeltas() {
    int k = 0;
    for (int ch = 1; ch <= 3; ++ch) {
        if (!SlotFlags[ch]) continue;
        ++k;
        if (EndFlag) return;
        tag(Cursor, RoleCHxByte1, true);
        int32_t b1 = std::max(0, next());
        if (b1 == 0xFF && startRecordFollows()) {
            StepBack();
        } else {
            int64_t mag = b1 & 0x3F;
            bool absolute = false;
            if (b1 & 0x80) {
                tag(Cursor, RoleCHxByte2, true);
                int32_t b2 = std::max(0, next());
                mag = mag * 64 + (b2 & 0x3F);
                absolute = (b2 & 0x80) != 0;
            }
            if (ch == 3 && File) {
                DColVKT* col = File->Column(k);
                if (col && col->Kind == KindSysTemp && (mag & 0x800)) mag -= 0x1000;
            }
            int64_t v = (b1 & 0x40) ? -mag : mag;
            RawValues[k] = absolute ? v : RawValues[k] + v;
        }
        if (File && k < 13) Values[k] = calibrate(k, ch, RawValues[k]);
    }
}

void XModemArray::DecodeTurbineDelta() {
    if (EndFlag) return;
    CurrentByte = std::max(0, next());
    RawValues[4] += readDelta(RoleTurbineByte1);
    if (File && SlotColumns[4] >= 0) {
        DColVKT* col = File->Column(SlotColumns[4]);
        Values[SlotColumns[4]] = float(double(RawValues[4]) * (col ? col->Factor : 0.0));
    }
}

void XModemArray::DecodeSlotValue(int slot) {
    if (slot < 5 || slot > 12 || EndFlag) return;
    tag(Cursor, RoleInt32Byte1, true);
    int32_t b = std::max(0, next());
    const bool negative = (b & 0x40) != 0;
    int64_t mag = b & 0x3F;
    bool absolute = false;
    if (b & 0x80) {
        for (int i = 1; i <= 4; ++i) {
            tag(Cursor, RoleInt32Byte1 + i, true);
            int32_t c = std::max(0, next());
            if ((c & 0x80) && i < 4) {
                mag = mag * 128 + (c & 0x7F);
                continue;
            }
            mag = mag * 64 + (c & 0x3F);
            absolute = (c & 0x40) != 0;
            break;
        }
    }
    int64_t v = negative ? -mag : mag;
    RawValues[slot] = absolute ? v : RawValues[slot] + v;
    if (File && SlotColumns[slot] >= 0)
        Values[SlotColumns[slot]] = float(double(RawValues[slot]) * (slot <= 6 ? 0.01 : 1.0));
}

void XModemArray::StoreReadingTime() {
    const int64_t hour = Hour, minute = Minute, second = Second, millis = Millis;
    Stamp[0] = Year;
    Stamp[1] = Month;
    Stamp[2] = Day;
    Stamp[3] = hour;
    Stamp[4] = minute;
    Stamp[5] = second;
    Stamp[6] = millis;
    Values[0] = float(double(RawValues[0]) * 0.01);
    Millis += int64_t(Interval) * 10;

    if (!File && !KeepReadingDetails) {
        // A counting run: only the count and the time step matter.
        ReadingCounter += 1;
        RecordNumber = ReadingCounter;
        ReadingIndex += 1;
        return;
    }

    if (Year != CachedYear || Month != CachedMonth || Day != CachedDay) {
        CachedYear = Year;
        CachedMonth = Month;
        CachedDay = Day;
        CachedDate = SafeEncodeDate(CachedYear, CachedMonth, CachedDay);
    }
    const int32_t day = CachedDate;
    // Whole seconds and milliseconds of the day; a minute or second of 60
    // carries, so the time can reach just past midnight.
    const bool timeOk = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 60 && second >= 0 && second <= 60 &&
                        millis >= 0 && millis <= 999;
    const int64_t daySeconds = timeOk ? (hour * 60 + minute) * 60 + second : 0;
    const int64_t tod = timeOk ? daySeconds * 1000 + millis : 0;
    if (ReadingIndex == 0) {
        StartDay = day;
        if (File) {
            File->StartDate = day;
            File->StartTime = int32_t(millis / 10 + hour * 360000 + minute * 6000 + second * 100);
        }
        StartMs = int64_t(day < 0 ? 0 : day) * 86400000 + tod;
    }
    // A date that cannot be built stays invalid in the rows; the times are
    // then counted as if it were the start day.
    const int32_t mathDay = day >= 0 ? day : (StartDay >= 0 ? StartDay : 0);
    ReadingMs = int64_t(mathDay) * 86400000 + tod;
    ElapsedMs = ReadingMs - StartMs;
    const int64_t elapsedSeconds = floorSeconds(ElapsedMs);

    ReadingCounter += 1;
    RecordNumber = ReadingCounter;

    if (!ExtremesStarted) {
        for (int i = 0; i < 13; ++i) Minima[i] = Maxima[i] = Values[i];
        ExtremesStarted = true;
    } else {
        const int positions = std::clamp(ChannelCount, 1, 13);
        for (int i = 0; i < positions; ++i) {
            Minima[i] = std::min(Minima[i], Values[i]);
            Maxima[i] = std::max(Maxima[i], Values[i]);
        }
    }

    // The time of day wraps at midnight (ReadingMs is whole days plus tod).
    const int32_t secondsOfDay = int32_t(daySeconds >= 86400 ? daySeconds - 86400 : daySeconds);
    if (File && FillRows && ((ReadingIndex >= 0 && ReadingIndex < RowLimit) || rowFits("more readings follow"))) {
        DRecordVKT& rec = *File->Records;
        const size_t row = size_t(ReadingIndex);
        if (HeadSinceRow) {
            HeadSinceRow = false;
            LastRowsBeforeHeader = !HeaderSeen;
            RowHeadSlots = 0;
            for (int s = 0; s <= 2; ++s)
                if (HeaderSeen && SlotFlags[s]) RowHeadSlots |= uint8_t(1u << s);
            RowHeadChannels = File->ChannelCount;
            RowHeadWindow = File->SampleWindow;
            RowChannelsMax = std::max(RowChannelsMax, ChannelCount);
        }
        rec.Times[row] = uint32_t(int64_t(elapsedSeconds * 100));
        // Derived dates and times of day follow from the times.
        if (!rec.TimesOfDay.Derived()) rec.TimesOfDay[row] = secondsOfDay;
        if (!rec.Dates.Derived()) rec.Dates[row] = day;
        // Derived record numbers count the rows; another number is stored.
        if (!rec.RecordNumbers.Derived() || int64_t(ReadingCounter) != int64_t(row) + 1)
            rec.RecordNumbers[row] = ReadingCounter;
        if (!RowColumnsReady) prepareRowColumns();
        if (row < RowColumnMinSize) {
            for (int i = 0; i < RowColumnCount; ++i) RowColumnData[i][row] = Values[RowColumnPos[i]];
            if (ExtremesKept)
                for (int i = 0; i < RowColumnCount; ++i)
                    keepExtremes(RowColumnPos[i], RowColumnData[i][row], int64_t(row), day, secondsOfDay);
        } else {
            for (int i = 0; i < RowColumnCount; ++i) {
                if (row >= RowColumnSize[i]) {
                    failTooFewColumns(rec.ColumnCount);
                    break;
                }
                RowColumnData[i][row] = Values[RowColumnPos[i]];
            }
            if (ExtremesKept && !Failed)
                for (int i = 0; i < RowColumnCount; ++i)
                    keepExtremes(RowColumnPos[i], RowColumnData[i][row], int64_t(row), day, secondsOfDay);
        }
        // The columns past this block's stay 0.0 in this row.
        if (ExtremesKept && !Failed && RowColumnCount < GapsFrom) keepGaps(RowColumnCount, int64_t(row), day, secondsOfDay);
    }
    if (Failed) {
        ExtremesKept = false;
        return;  // the row was not stored; it does not count
    }

    if (KeepReadingDetails && !ReadingNumbers.empty()) {
        for (int32_t p = std::min(Cursor - 1, Size - 1); p >= 0; --p) {
            if (ReadingNumbers[size_t(p)] != ReadingIndex + 1) break;
            ReadingDates[size_t(p)] = day;
            ReadingTimes[size_t(p)] = secondsOfDay;
        }
    }
    ReadingIndex += 1;
    if (Ahead && (ReadingIndex & 0xFFFF) == 0) rowsReached();
}

// Out of the reading's own function: the message's strings would give
// every reading the stack guard of a function with buffers of its own.
void XModemArray::failTooFewColumns(int columns) {
    DecodeError = "a block records " + std::to_string(ChannelCount) + " channels but the data file has only " +
                  std::to_string(columns) + " columns";
    Failed = true;
}

void XModemArray::rowsReached() {
    if (Ahead) Ahead->Reached(ReadingIndex);
}

void XModemArray::keepExtremes(int column, double v, int64_t row, int32_t date, int32_t timeOfDay) {
    if (column < 0 || column >= 13) {
        ExtremesKept = false;
        return;
    }
    ColumnExtremes& e = Extremes[column];
    if (row <= e.LastRow) {
        ExtremesKept = false;
        return;
    }
    e.LastRow = row;
    if (v < e.Low) {
        e.Low = float(v);
        e.LowAt = row;
        e.LowDate = date;
        e.LowTime = timeOfDay;
    }
    if (v > e.High) {
        e.High = float(v);
        e.HighAt = row;
        e.HighDate = date;
        e.HighTime = timeOfDay;
    }
    ++e.Rows;
}

void XModemArray::keepGaps(int from, int64_t row, int32_t date, int32_t timeOfDay) {
    for (int c = std::max(from, 0); c < GapsFrom && c < 13; ++c) {
        Extremes[c].GapAt = row;
        Extremes[c].GapDate = date;
        Extremes[c].GapTime = timeOfDay;
    }
    GapsFrom = std::max(from, 0);
}

// Readings of a block that records channel 0 alone, in a run that stores
// rows without per-byte details: the steps of the walk (readDelta,
// StoreReadingTime, the interval count, StepTime) with the state in locals.
// Stops before whatever the walk must see itself: a 0xFF or 0xFE byte, the
// last bytes of the image or the scan, the block's last row, the file's
// last record, the first row of a block; and after `budget` readings.
// Returns the readings done; the state is then as at the top of the walk
// after as many passes.
int32_t XModemArray::channel0Readings(int32_t budget) {
    if (!File || !FillRows || KeepTags || KeepReadingDetails || Failed || EndFlag) return 0;
    if (!SlotFlags[0] || ChannelCount != 1 || AnyChannel123 || SlotFlags[4] || WideSlotCount != 0) return 0;
    if (!ExtremesStarted || HeadSinceRow || !RowColumnsReady || RowColumnCount != 1 || RowColumnPos[0] != 0) return 0;
    if (ReadingIndex <= 0 || ReadingIndex != ReadingCounter) return 0;

    // Rows this call may store: the block's, the value column's, and all
    // but the file's last record (the walk ends the run on that one).
    int64_t rowEnd = std::min<int64_t>(RowLimit, int64_t(RowColumnMinSize));
    if (File->RecordCount > ReadingCounter) rowEnd = std::min<int64_t>(rowEnd, File->RecordCount - 1);
    rowEnd = std::min<int64_t>(rowEnd, int64_t(ReadingIndex) + budget);
    // A reading reads at most its two further bytes, the interval count
    // and the first byte of what follows: all inside the image and the scan.
    int64_t posEnd = int64_t(std::min(Size - 1, ScanLimit)) - 6;
    if (ReceivedEnd >= 0) posEnd = std::min<int64_t>(posEnd, int64_t(ReceivedEnd) - 7);

    DRecordVKT& rec = *File->Records;
    uint32_t* const times = rec.Times.data();
    // Derived dates and times of day follow from the times: none stored.
    int32_t* const tods = rec.TimesOfDay.Derived() ? nullptr : rec.TimesOfDay.data();
    int32_t* const dates = rec.Dates.Derived() ? nullptr : rec.Dates.data();
    // Each row's number is row + 1 (ReadingIndex == ReadingCounter): derived
    // numbers need none stored.
    int32_t* const numbers = rec.RecordNumbers.Derived() ? nullptr : rec.RecordNumbers.data();
    double* const values = RowColumnData[0];
    const uint8_t* const buf = std::as_const(Buffer).data();

    int32_t cur = Cursor;
    int32_t b1 = CurrentByte, b2 = SecondByte, b3 = ThirdByte;
    int32_t lastPos = LastPos;
    int64_t raw = RawValues[0], diff = Difference, step = IntervalStep;
    int64_t year = Year, month = Month, day = Day, hour = Hour, minute = Minute, second = Second, millis = Millis;
    int32_t cYear = CachedYear, cMonth = CachedMonth, cDay = CachedDay, cDate = CachedDate;
    float lo = Minima[0], hi = Maxima[0], value = Values[0];
    int64_t readingMs = ReadingMs, elapsedMs = ElapsedMs;
    const int64_t startMs = StartMs, interval10 = int64_t(Interval) * 10;
    const int32_t startDay = StartDay;
    int64_t row = ReadingIndex;
    int64_t stamp[7] = {};
    // The column's extremes as the rows store them, with the clock's date
    // and time of day at each (keepExtremes).
    float xLow = Extremes[0].Low, xHigh = Extremes[0].High;
    int64_t xLowAt = Extremes[0].LowAt, xHighAt = Extremes[0].HighAt;
    int32_t xLowDate = Extremes[0].LowDate, xLowTime = Extremes[0].LowTime;
    int32_t xHighDate = Extremes[0].HighDate, xHighTime = Extremes[0].HighTime;

    // The walk is made in one of four forms, with or without interval
    // counts and with or without any per-record array to store beside the
    // times and values, so that neither is asked again at every reading.
    auto walk = [&](auto withTrailer, auto withArrays) {
        constexpr bool trailer = decltype(withTrailer)::value;
        constexpr bool arrays = decltype(withArrays)::value;
        // The value: readDelta on the byte in hand, from p on (p moves past
        // the further bytes it reads).
        auto readValue = [&](int32_t& p) {
            int64_t m = b1 & 0x3F;
            if (b1 & 0x80) {
                b2 = buf[p++];
                m = m * 128 + (b2 & 0x7F);
                if (b2 & 0x80) {
                    b3 = buf[p++];
                    m = m * 128 + (b3 & 0x7F);
                    if (b3 & 0x80) m |= 0x100000;
                }
            }
            return m;
        };
        // One reading with the clock in its fields, as StoreReadingTime and
        // StepTime take it. False when the trailer ends the walk.
        auto fieldReading = [&]() {
            int32_t p = cur;
            const int64_t m = readValue(p);
            // The trailer decides whether this reading is one: stop before a
            // block start or a voltage block, which the walk reads itself.
            int32_t count = 0;
            if (trailer) {
                count = buf[p];
                if (count == 0xFF || count == 0xFE) return false;
            }
            diff = (b1 & 0x40) ? -m : m;
            raw += diff;

            // StoreReadingTime.
            stamp[0] = year, stamp[1] = month, stamp[2] = day, stamp[3] = hour;
            stamp[4] = minute, stamp[5] = second, stamp[6] = millis;
            value = float(double(raw) * 0.01);
            const int64_t ms = millis;
            millis += interval10;
            if (year != cYear || month != cMonth || day != cDay) {
                cYear = int32_t(year);
                cMonth = int32_t(month);
                cDay = int32_t(day);
                cDate = SafeEncodeDate(cYear, cMonth, cDay);
            }
            const int32_t date = cDate;
            const bool timeOk = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 60 && second >= 0 &&
                                second <= 60 && ms >= 0 && ms <= 999;
            const int64_t daySeconds = timeOk ? (hour * 60 + minute) * 60 + second : 0;
            const int64_t tod = timeOk ? daySeconds * 1000 + ms : 0;
            const int32_t mathDay = date >= 0 ? date : (startDay >= 0 ? startDay : 0);
            readingMs = int64_t(mathDay) * kDayMs + tod;
            elapsedMs = readingMs - startMs;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
            const int32_t secondsOfDay = int32_t(daySeconds >= 86400 ? daySeconds - 86400 : daySeconds);
            if (value < xLow) {
                xLow = value;
                xLowAt = row;
                xLowDate = date;
                xLowTime = secondsOfDay;
            }
            if (value > xHigh) {
                xHigh = value;
                xHighAt = row;
                xHighDate = date;
                xHighTime = secondsOfDay;
            }
            times[row] = uint32_t(int64_t(floorSeconds(elapsedMs) * 100));
            if (arrays) {
                if (tods) tods[row] = secondsOfDay;
                if (dates) dates[row] = date;
                if (numbers) numbers[row] = int32_t(row + 1);
            }
            values[row] = value;
            ++row;

            // The interval count, then StepTime.
            if (trailer) ++p;
            step = int64_t(count) * interval10;
            millis += step;
            carryClock(year, month, day, hour, minute, second, millis);
            // The first byte of what follows.
            lastPos = p;
            b1 = buf[p];
            cur = p + 1;
            return true;
        };
        // The same readings while the clock stays inside one valid day:
        // there the fields are only the milliseconds of the day written
        // out, so the walk follows those alone and writes the fields back
        // after the last reading, carried as StepTime carries them. True
        // when it stopped because the clock reached the next day.
        auto dayReadings = [&]() {
            // The state in plain locals: nothing the loop stores can be one.
            int32_t c1 = b1, c2 = b2, c3 = b3, at = cur, atLast = lastPos;
            int64_t r = row, sum = raw, change = diff, counted = step;
            float v = value;
            // The smallest and largest values of these readings, where each
            // came first and the time of day there.
            float lowV = std::numeric_limits<float>::infinity(), highV = -lowV;
            int64_t lowAt = -1, highAt = -1, lowTod = 0, highTod = 0;
            const int64_t first = row, end = rowEnd, endPos = posEnd, each = interval10;
            const int32_t date = cDate;
            uint32_t* const t = times;
            double* const out = values;
            const uint8_t* const bytes = buf;
            const int64_t dayFrom = int64_t(date) * kDayMs - startMs;  // elapsed ms at the day's midnight
            int64_t tod = ((hour * 60 + minute) * 60 + second) * 1000 + millis;
            bool nextDay = false;
            // With an interval of whole seconds, each step moves the elapsed
            // time by whole seconds: its hundredths then simply add up.
            auto run = [&](auto wholeSeconds) {
                constexpr bool whole = decltype(wholeSeconds)::value;
                const int64_t each100 = each / 10;
                int64_t hundredths = floorSeconds(dayFrom + tod) * 100;
                while (r < end && at <= endPos) {
                    int32_t p = at;
                    int64_t d;
                    if (c1 < 0x80) {
                        d = kOneByteDelta[size_t(c1)];
                    } else {
                        if (c1 == 0xFF) break;
                        int64_t m = c1 & 0x3F;
                        c2 = bytes[p++];
                        m = m * 128 + (c2 & 0x7F);
                        if (c2 & 0x80) {
                            c3 = bytes[p++];
                            m = m * 128 + (c3 & 0x7F);
                            if (c3 & 0x80) m |= 0x100000;
                        }
                        d = (c1 & 0x40) ? -m : m;
                    }
                    // The trailer decides whether this reading is one.
                    int32_t count = 0;
                    if (trailer) {
                        count = bytes[p];
                        if (count == 0xFF || count == 0xFE) break;
                    }
                    change = d;
                    sum += d;
                    v = float(double(sum) * 0.01);
                    // As std::min and std::max keep them: the values are
                    // never NaN, and never a zero of the other sign.
                    if (v < lowV) {
                        lowV = v;
                        lowAt = r;
                        lowTod = tod;
                    }
                    if (v > highV) {
                        highV = v;
                        highAt = r;
                        highTod = tod;
                    }
                    if (!whole) hundredths = floorSeconds(dayFrom + tod) * 100;
                    t[r] = uint32_t(hundredths);
                    if (arrays) {
                        if (tods) tods[r] = int32_t(tod / 1000);
                        if (dates) dates[r] = date;
                        if (numbers) numbers[r] = int32_t(r + 1);
                    }
                    out[r] = v;
                    ++r;
                    if (trailer) ++p;
                    counted = int64_t(count) * each;
                    tod += each + counted;
                    if (whole) hundredths += each100 * (1 + count);
                    atLast = p;
                    c1 = bytes[p];
                    at = p + 1;
                    if (tod >= kDayMs) {
                        nextDay = true;
                        break;
                    }
                }
            };
            if (each % 1000 == 0) run(std::true_type());
            else run(std::false_type());
            b1 = c1, b2 = c2, b3 = c3, cur = at, lastPos = atLast;
            row = r, raw = sum, diff = change, step = counted;
            value = v;
            if (r == first) return false;
            // The extremes of these readings, as std::min and std::max and
            // keepExtremes would have kept them one by one; the clock is that
            // of the reading where each came first.
            lo = lowV < lo ? lowV : lo;
            hi = highV > hi ? highV : hi;
            if (lowV < xLow) {
                xLow = lowV;
                xLowAt = lowAt;
                xLowDate = date;
                xLowTime = int32_t(lowTod / 1000);
            }
            if (highV > xHigh) {
                xHigh = highV;
                xHighAt = highAt;
                xHighDate = date;
                xHighTime = int32_t(highTod / 1000);
            }
            // The clock of the last reading, and on from it.
            const int64_t last = tod - each - counted;
            hour = last / 3600000;
            minute = last / 60000 % 60;
            second = last / 1000 % 60;
            millis = last % 1000;
            stamp[0] = year, stamp[1] = month, stamp[2] = day, stamp[3] = hour;
            stamp[4] = minute, stamp[5] = second, stamp[6] = millis;
            readingMs = int64_t(date) * kDayMs + last;
            elapsedMs = readingMs - startMs;
            millis += each + counted;
            carryClock(year, month, day, hour, minute, second, millis);
            return nextDay;
        };
        // Whether the clock lies inside a valid day that a step of the
        // interval and its counts leaves only through midnight (a carry
        // then may take it anywhere, and the fields take it on).
        auto insideDay = [&]() {
            if (interval10 < 0 || millis < 0 || millis > 999 || second < 0 || second > 59 || minute < 0 ||
                minute > 59 || hour < 0 || hour > 23 || month < 1 || month > 12 || day < 1 ||
                day > daysInMonthFor(int(year), int(month)) || year != int64_t(int32_t(year)))
                return false;
            if (year != cYear || month != cMonth || day != cDay) {
                cYear = int32_t(year);
                cMonth = int32_t(month);
                cDay = int32_t(day);
                cDate = SafeEncodeDate(cYear, cMonth, cDay);
            }
            return cDate >= 0;
        };
        while (row < rowEnd && cur <= posEnd && b1 != 0xFF) {
            if (insideDay()) {
                if (!dayReadings()) return;
            } else if (!fieldReading()) {
                return;
            }
        }
    };
    const bool anyArray = tods || dates || numbers;
    using Yes = std::true_type;
    using No = std::false_type;
    if (TrailerFlag) {
        if (anyArray) walk(Yes(), Yes());
        else walk(Yes(), No());
    } else {
        if (anyArray) walk(No(), Yes());
        else walk(No(), No());
    }

    const int32_t done = int32_t(row - ReadingIndex);
    if (done == 0) return 0;
    Cursor = cur;
    LastPos = lastPos;
    CurrentByte = b1;
    SecondByte = b2;
    ThirdByte = b3;
    RawValues[0] = raw;
    Difference = diff;
    IntervalStep = step;
    Year = int32_t(year), Month = int32_t(month), Day = int32_t(day);
    Hour = int32_t(hour), Minute = int32_t(minute), Second = int32_t(second);
    Millis = millis;
    CachedYear = cYear, CachedMonth = cMonth, CachedDay = cDay, CachedDate = cDate;
    for (int i = 0; i < 7; ++i) Stamp[i] = stamp[i];
    Values[0] = value;
    Minima[0] = lo;
    Maxima[0] = hi;
    Extremes[0].Low = xLow;
    Extremes[0].High = xHigh;
    Extremes[0].LowAt = xLowAt;
    Extremes[0].HighAt = xHighAt;
    Extremes[0].LowDate = xLowDate;
    Extremes[0].LowTime = xLowTime;
    Extremes[0].HighDate = xHighDate;
    Extremes[0].HighTime = xHighTime;
    Extremes[0].Rows += done;
    if (ReadingIndex <= Extremes[0].LastRow) ExtremesKept = false;
    Extremes[0].LastRow = row - 1;
    ReadingMs = readingMs;
    ElapsedMs = elapsedMs;
    ReadingIndex = int32_t(row);
    ReadingCounter = int32_t(row);
    RecordNumber = ReadingCounter;
    return done;
}

// The value arrays the rows of the current block go to, looked up once per
// block. A slot whose column the file lacks gets size 0, so the first row
// stored reports it.
void XModemArray::prepareRowColumns() {
    RowColumnCount = 0;
    for (int s = 0; s < 13; ++s) {
        if (!SlotFlags[s]) continue;
        const int pos = SlotColumns[s];
        DColVKT* col = File ? File->Column(pos) : nullptr;
        RowColumnPos[RowColumnCount] = pos;
        RowColumnData[RowColumnCount] = col ? col->Values.data() : nullptr;
        RowColumnSize[RowColumnCount] = col ? col->Values.size() : 0;
        ++RowColumnCount;
    }
    RowColumnMinSize = RowColumnCount > 0 ? *std::min_element(RowColumnSize, RowColumnSize + RowColumnCount) : 0;
    RowColumnsReady = true;
    // A row writes columns 0 .. RowColumnCount - 1 and leaves the others:
    // the kept extremes count on it.
    for (int i = 0; i < RowColumnCount; ++i)
        if (RowColumnPos[i] != i) ExtremesKept = false;
}

void XModemArray::StepTime(int32_t count) {
    IntervalStep = int64_t(count) * Interval * 10;
    Millis += IntervalStep;
    int64_t year = Year, month = Month, day = Day, hour = Hour, minute = Minute, second = Second;
    carryClock(year, month, day, hour, minute, second, Millis);
    Year = int32_t(year), Month = int32_t(month), Day = int32_t(day);
    Hour = int32_t(hour), Minute = int32_t(minute), Second = int32_t(second);
}

void XModemArray::voltageBlock() {
    tag(LastPos, RoleVoltageHeader, false);
    for (int i = 0; i < 5 && !EndFlag; ++i) {
        tag(Cursor, RoleVoltage1 + i, false);
        next();
        if (EndFlag) break;
        next();
    }
    if (EndFlag) return;
    CurrentByte = next();
}

void XModemArray::FinishFill() {
    if (!File) return;
    if (Ahead) Ahead->Stop();
    File->RecordCount = ReadingIndex;
    File->Records->Truncate(ReadingIndex);
    if (FillRows && ExtremesStarted) {
        // The slots of the block of the last row: a filling run that stops
        // there reads no start record after it.
        int k = 0;
        for (int s = 0; s <= 2; ++s) {
            if (GrowRows ? !(RowHeadSlots >> s & 1) : !SlotFlags[s]) continue;
            if (DColVKT* col = File->Column(k)) {
                col->Min.Value = Minima[k];
                col->Max.Value = Maxima[k];
            }
            ++k;
        }
    }
}

void XModemArray::TagRemainder() {
    if (!KeepTags) return;
    if (Cursor > 0 && ReadByte(Cursor - 1) == 0) StepBack();
    const int32_t last = std::min(ScanLimit - 2, Size - 1);
    int32_t p = std::max(0, Cursor);
    int prev = -1;
    for (; p <= last; ++p) {
        int kind = Buffer[size_t(p)] == 0 ? RoleNullBlock : RoleUnknown;
        if (kind != prev) {
            tag(p, kind, false);
        } else {
            Written[size_t(p)] = uint8_t(kind);
        }
        prev = kind;
    }
    // Text area: its entries hang down from the bound, each count byte on
    // top of its entry; walk the chain once, then tag it from the lowest
    // entry up (the lowest entry above the position, again and again).
    p = std::max(p, ScanLimit);
    const int32_t bound = std::min(TextAreaBound, Size - 1);
    std::vector<int32_t> chain;
    for (int32_t c = bound; c > p;) {
        int32_t n = ReadByte(c);
        if (n <= 0 || c - n + 1 < p) break;
        chain.push_back(c);
        c -= n;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const int32_t best = *it;
        const int32_t n = ReadByte(best);
        for (int32_t q = best - n + 1; q <= best - 2; ++q) tag(q, RoleTextByte, false);
        tag(best - 1, RoleTextToken, false);
        tag(best, RoleTextCount, false);
        p = best + 1;
    }
    const int32_t top = std::min(0x100000, Size);
    for (; p < top; ++p) tag(p, Buffer[size_t(p)] == 0xFF ? RoleTextMarker : RoleTestByte, false);
}

void XModemArray::ResetTags() {
    if (KeepTags) {
        Written.FillRange(0, Written.size(), 0);
        startEntries();
    }
    if (KeepReadingDetails) ReadingNumbers.assign(size_t(Size), 0);
    CurrentByte = 0;
    EndFlag = false;
    ReadingIndex = 0;
    EntryCount = 0;
}

void XModemArray::FindLastData() {
    Cursor = 0;
    // Past ZeroFrom every byte is zero: no need to look (or to touch).
    int32_t p = int32_t(std::min<int64_t>(Size, int64_t(Buffer.ZeroFrom()))) - 1;
    const uint8_t* bytes = std::as_const(Buffer).data();
    while (p >= 0 && bytes[size_t(p)] == 0) --p;
    ScanLimit = p + 1;
    TextAreaBound = p + 1;
}

// ---------------------------------------------------------------- the walk

bool XModemArray::DecodeReadings(DFileVKT* file, bool fill) {
    if (Size <= 0) {
        DecodeError = "the image is empty";
        return false;
    }
    File = file;
    FillRows = fill && file != nullptr;
    DecoderHost& host = decoderHost();

    ResetDecoder();
    RowLimit = 0;
    if (FillRows) {
        // The arrays do not change size during the run: the rows they all
        // hold are counted once.
        const DRecordVKT& rec = *file->Records;
        size_t limit = size_t(std::max(0, rec.Capacity));
        for (size_t n : {rec.RecordNumbers.size(), rec.Times.size(), rec.Dates.size(), rec.TimesOfDay.size()})
            limit = std::min(limit, n);
        RowLimit = int32_t(limit);
    }
    host.ProgressStart(file != nullptr);
    const int32_t total = file ? file->RecordCount : 0;
    ProgressPacer pacer;

    PrepareScan();
    CurrentByte = next();
    // Whether the run may take whole stretches of readings at once
    // (channel0Readings looks at the block further): a run that stores rows
    // without per-byte details. Asked once: a tagging or counting run makes
    // no call per reading to learn it.
    const bool stretches = File && FillRows && !KeepTags && !KeepReadingDetails;

    enum class Step { Top, StartRecord, Reading };
    while (!EndFlag && Cursor <= ScanLimit && !Failed) {
        if (file && pacer.due()) {
            if (total > 0) host.ProgressMeter(int(int64_t(ReadingIndex) * 100 / total));
            else if (GrowRows && ScanLimit > 0) host.ProgressMeter(int(int64_t(Cursor) * 100 / ScanLimit));
        }

        Step step = Step::Reading;
        if (CurrentByte == 0xFF) {
            const int32_t ffPos = LastPos;
            AfterFF[0] = next();
            AfterFF[1] = next();
            if (EndFlag) break;
            if (AfterFF[0] == 0xFF && AfterFF[1] == 0xFF) {
                int32_t ref = -1;
                if (RepairFirstBlock && Writable && Cursor == 3 && ReadByte(8) == 0x1D) {
                    ref = (file && fill && !GrowRows) ? file->StartDate : host.ReferenceDate();
                    int d, m, y;
                    if (!DateToDMY(ref, d, m, y) || ReadBcd(3) != d) ref = -1;
                    if (ref >= 0) {
                        WriteByte(1, toBcd(y % 100));
                        WriteByte(2, toBcd(m));
                        StepBack();
                        StepBack();
                        step = Step::StartRecord;
                    }
                }
                if (ref < 0) {
                    tag(ffPos, RoleEOH, false);
                    CurrentByte = next();
                    if (CurrentByte == 0x00) {
                        EndFlag = true;
                        break;
                    }
                    continue;
                }
            } else {
                StepBack();
                StepBack();
                step = Step::StartRecord;
            }
            LastPos = ffPos;
        }

        if (step == Step::StartRecord) {
            if (IsStartRecord()) {
                DecodeHeader();
                if (file) {
                    file->ChannelCount = uint8_t(std::min(ChannelCount, 255));
                    file->SampleWindow = int32_t(std::clamp<int64_t>(truncOr(Window, 0) * 10, INT32_MIN, INT32_MAX));
                    HeadSinceRow = true;
                    HeaderSeen = true;
                }
                if (EndFlag) break;
                CurrentByte = next();
                if (EndFlag) break;
                if (CurrentByte == 0xFF) continue;
                if (CurrentByte == 0xFE) {
                    voltageBlock();
                    if (EndFlag) break;
                    if (CurrentByte == 0xFF) continue;
                }
                if (TrailerFlag && CurrentByte != 0) {
                    tag(LastPos, RoleIntervalCount, true);
                    StepTime(CurrentByte);
                    CurrentByte = next();
                }
                continue;
            }
            // Not a start record: the 0xFF is the first byte of a reading.
        }

        // A reading.
        if (stretches && step == Step::Reading && CurrentByte >= 0 && CurrentByte != 0xFF) {
            const int32_t done = channel0Readings(1 << 16);
            if (done > 0) {
                rowsReached();
                if (file && pacer.due(uint32_t(done))) {
                    if (total > 0) host.ProgressMeter(int(int64_t(ReadingIndex) * 100 / total));
                    else if (GrowRows && ScanLimit > 0) host.ProgressMeter(int(int64_t(Cursor) * 100 / ScanLimit));
                }
                continue;
            }
        }
        if (SlotFlags[0]) DecodeChannel0Delta();
        if (AnyChannel123) DecodeChannelDeltas();
        if (SlotFlags[4]) DecodeTurbineDelta();
        for (int i = 0; i < WideSlotCount; ++i) DecodeSlotValue(WideSlots[i]);
        if (ReceivedEnd >= 0 && LastPos >= ReceivedEnd) {
            // Its last bytes never came.
            EndFlag = true;
            break;
        }
        StoreReadingTime();
        if (Failed) break;

        if (fill && file && ReadingCounter == file->RecordCount) {
            EndFlag = true;
            break;
        }

        if (!TrailerFlag) {
            CurrentByte = 0;
        } else {
            CurrentByte = next();
            if (EndFlag) break;
            if (CurrentByte == 0xFF) continue;
            if (CurrentByte == 0xFE) {
                voltageBlock();
                if (EndFlag) break;
                if (CurrentByte == 0xFF) continue;
            }
            tag(LastPos, RoleIntervalCount, true);
        }
        StepTime(CurrentByte);
        CurrentByte = next();
    }

    if (file) FinishFill();
    else TagRemainder();
    host.ProgressEnd();
    File = nullptr;
    return !Failed;
}

// ---------------------------------------------------------------- one run


// Doubles the rows of the block; the new rows are zero.
bool XModemArray::growRows() {
    DRecordVKT& rec = *File->Records;
    // The arrays move: nothing is brought in ahead of them any more.
    if (Ahead) Ahead->Stop();
    const int64_t want = std::min<int64_t>(std::max<int64_t>(int64_t(rec.Capacity) * 2, 4096), INT32_MAX);
    if (ReadingIndex >= want || !rec.Resize(rec.ColumnCount, int32_t(want))) {
        DecodeOutOfMemory = ReadingIndex < want;
        return false;
    }
    RowLimit = rec.Capacity;
    RowColumnsReady = false;
    return true;
}

bool XModemArray::classicDecodeInto(DFileVKT& file) {
    ExtremesKept = false;
    if (!DecodeReadings(&file, false)) return false;
    ResetCursor();
    file.RecordCount = ReadingCounter;
    file.ColumnCount = file.ChannelCount;
    if (!file.Records->Resize(file.ColumnCount, ReadingCounter)) {
        DecodeOutOfMemory = true;
        DecodeError = "not enough memory for " + std::to_string(ReadingCounter) + " readings";
        return false;
    }
    return DecodeReadings(&file, true);
}

bool XModemArray::DecodeIntoNewFile(DFileVKT& file) {
    DecodeOutOfMemory = false;
    const DRecordVKT& start = *file.Records;
    // The per-byte details and a block that is not empty take the two runs.
    if (Size <= 0 || KeepTags || KeepReadingDetails || start.ColumnCount != 0 || start.Capacity != 0)
        return classicDecodeInto(file);

    const int32_t startDate = file.StartDate, startTime = file.StartTime;
    const uint8_t channels = file.ChannelCount;
    const int32_t window = file.SampleWindow, records = file.RecordCount;
    // Room for every slot; the rows come in as they are decoded. The
    // zeroed arrays cost nothing until rows are written. The rows are
    // numbered 1, 2, 3... as they come: the numbers are derived.
    file.Records->DeriveNumbers();
    const int64_t guess = std::min<int64_t>(int64_t(Size) + 64, INT32_MAX);
    if (!file.Records->Resize(13, int32_t(guess)) && !file.Records->Resize(13, 0)) {
        DecodeOutOfMemory = true;
        DecodeError = "not enough memory for the readings";
        return false;
    }
    file.RecordCount = 0;
    GrowRows = true;
    std::vector<PagesAhead::Span> spans;
    DRecordVKT& block = *file.Records;
    if (block.Times.size() == size_t(guess)) spans.push_back({reinterpret_cast<char*>(block.Times.data()), sizeof(uint32_t)});
    if (DColVKT* first = block.Column(0); first && first->Values.size() == size_t(guess))
        spans.push_back({reinterpret_cast<char*>(first->Values.data()), sizeof(double)});
    PagesAhead ahead(std::move(spans), guess);
    struct Using {
        XModemArray& image;
        ~Using() { image.Ahead = nullptr; }
    } using_{*this};
    Ahead = &ahead;
    for (ColumnExtremes& e : Extremes) e = ColumnExtremes();
    ExtremesKept = true;
    GapsFrom = 13;
    RowChannelsMax = 0;
    HeadSinceRow = true;
    HeaderSeen = false;
    LastRowsBeforeHeader = false;
    const bool ok = DecodeReadings(&file, true);
    ahead.Stop();
    Ahead = nullptr;
    GrowRows = false;
    const int32_t columns = file.ChannelCount;  // the last start record's, as a counting run leaves it
    if (!ok && !DecodeOutOfMemory) {
        // Only a lack of memory stops a growing run early.
        file.Records = std::make_unique<DRecordVKT>();
        file.StartDate = startDate;
        file.StartTime = startTime;
        file.ChannelCount = channels;
        file.SampleWindow = window;
        file.RecordCount = records;
        return classicDecodeInto(file);
    }
    if (!ok) {
        file.Records = std::make_unique<DRecordVKT>();
        file.RecordCount = records;
        if (DecodeError.empty()) DecodeError = "not enough memory for the readings";
        return false;
    }
    if (RowChannelsMax > columns) {
        // A block holds more channels than the last one: the two runs
        // report it where it happens.
        file.Records = std::make_unique<DRecordVKT>();
        file.StartDate = startDate;
        file.StartTime = startTime;
        file.ChannelCount = channels;
        file.SampleWindow = window;
        file.RecordCount = records;
        return classicDecodeInto(file);
    }
    DRecordVKT& rec = *file.Records;
    for (int c = columns; c < MaxColumns; ++c) rec.Columns[size_t(c)].reset();
    rec.ColumnCount = columns;
    file.ColumnCount = uint8_t(columns);
    if (ReadingIndex > 0 && !LastRowsBeforeHeader) {
        // A filling run stops at its last reading: the start records after
        // it are not read. (When no start record comes before the last
        // readings, the filling run reads none and the file keeps what the
        // counting run found: the last start record's.)
        file.ChannelCount = RowHeadChannels;
        file.SampleWindow = RowHeadWindow;
    }
    return true;
}

bool XModemArray::PutExtremesSeen(DFileVKT& file) const {
    if (!ExtremesKept || !file.Records) return false;
    if (file.RecordCount < 1) return true;  // UpdateMinMax then changes nothing either
    DRecordVKT& rec = *file.Records;
    const int records = std::min(file.RecordCount, rec.Capacity);
    // Every row of a column either stored a value the run saw or left the
    // column 0.0, the first such row being kept.
    for (int c = 0; c < rec.ColumnCount; ++c) {
        if (!rec.Column(c)) continue;
        if (c >= 13 || rec.Column(c)->Values.size() < size_t(records)) return false;
        const ColumnExtremes& e = Extremes[c];
        if (e.Rows != records && (e.Rows > records || e.GapAt < 0 || e.GapAt >= records)) return false;
    }
    // As UpdateMinMax, run before the times are re-based, sets them: the
    // first record of each extreme, with the date and time of day the
    // decoder's clock gave that reading.
    for (int c = 0; c < rec.ColumnCount; ++c) {
        DColVKT* col = rec.Column(c);
        if (!col) continue;
        const ColumnExtremes& e = Extremes[c];
        DExtremeVKT low = e.LowAt >= 0 ? DRecordVKT::ExtremeOf(e.Low, e.LowAt, e.LowTime, e.LowDate) : kNoMinimum;
        DExtremeVKT high = e.HighAt >= 0 ? DRecordVKT::ExtremeOf(e.High, e.HighAt, e.HighTime, e.HighDate) : kNoMaximum;
        if (e.Rows != records) {
            // The rows that left the column hold 0.0; the first of them
            // competes with the values seen.
            const DExtremeVKT zero = DRecordVKT::ExtremeOf(0.0f, e.GapAt, e.GapTime, e.GapDate);
            if (0.0f < low.Value || (0.0f == low.Value && e.GapAt < e.LowAt)) low = zero;
            if (0.0f > high.Value || (0.0f == high.Value && e.GapAt < e.HighAt)) high = zero;
        }
        col->Min = low;
        col->Max = high;
    }
    rec.Truncate(file.RecordCount);
    return true;
}

namespace {
// Hands the whole pages of `bytes` from `from` on, which hold zeros only,
// back to the system without copying what comes before: they read as
// zeros still, and take memory again only if written.
void giveBackZeros(ImageBytes& bytes, size_t from) {
#if defined(__unix__) && defined(MADV_DONTNEED)
    constexpr uintptr_t page = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes.data()) + std::min(from, bytes.size()) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size()) / page * page;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
#else
    (void)bytes;
    (void)from;
#endif
}
}  // namespace

bool IsDownloadImageName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string ext = fileName.substr(dot + 1);
    return ext.size() == 2 && (ext[0] == 'F' || ext[0] == 'f') && (ext[1] == 'X' || ext[1] == 'x');
}

namespace {
// The readings of a loaded image, decoded in one run into the new file
// from the image's cursor on.
bool decodeOpened(XModemArray& image, DFileVKT& file, RawImageOpen& r) {
    // The one run leaves the dates and times of day to the times: they take
    // no memory. (A decode that falls back to the two runs stores them.)
    file.Records->DeriveDays(0);
    if (!image.DecodeIntoNewFile(file)) {
        r.Result = RawImageOpen::DecodeFailed;
        r.Error = image.DecodeError;
        r.OutOfMemory = image.DecodeOutOfMemory;
        return false;
    }
    for (int s = 1; s <= 4; ++s)
        if (image.SlotFlags[s] && image.SlotColumns[s] >= 0 && image.SlotColumns[s] < 32)
            (s == 4 ? r.FactorColumns : r.RangeColumns) |= 1u << image.SlotColumns[s];
    if (file.RecordCount > 0) {
        DRecordVKT& rec = *file.Records;
        if (rec.Dates.Derived() && rec.TimesOfDay.Derived())
            rec.DeriveDays(MakeDateTime(file.StartDate, file.StartTime));
        // The extremes the decode saw as it stored the rows, at the times
        // its clock gave the readings (the derived days only follow the
        // whole-second times); UpdateMinMax reads the values again where a
        // decode by the two runs stored the days.
        if (!image.PutExtremesSeen(file)) file.UpdateMinMax();
        file.RebaseTimes();
    }
    r.Result = RawImageOpen::Opened;
    return true;
}

// A download image: its head places the bytes; one that holds fewer than
// its head announces (a transfer that did not finish) is read as far as
// it goes, and said to be short.
RawImageOpen openDownloadImage(const std::string& fileName, DFileVKT& file, DecoderHost* decoder) {
    RawImageOpen r;
    // The head's offset (at most 32 KB) and what the file holds, with room
    // after them: the readings of a short image end in erased memory there,
    // as a text's bytes that no line stored do.
    constexpr int32_t kLargest = 0x1000000, kRoom = 0x8000 + 0x10000;
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(fileName, ec);
    const int32_t size = ec || bytes > std::uintmax_t(kLargest - kRoom) ? kLargest : int32_t(bytes) + kRoom;
    auto image = std::make_unique<XModemArray>(size);
    if (decoder) image->Decoder = decoder;
    if (!image->LoadImageFile(fileName)) {
        r.Error = image->LoadError;
        return r;
    }
    r.Short = image->LoadError;
    if (r.Short.compare(0, fileName.size() + 2, fileName + ": ") == 0) r.Short.erase(0, fileName.size() + 2);
    image->LoadError.clear();
    if (!r.Short.empty() && !ec && bytes >= 6) {
        const std::string head = [&] {
            std::ifstream in(fileName, std::ios::binary);
            std::string h(6, '\0');
            in.read(h.data(), 6);
            return in.gcount() == 6 ? h : std::string();
        }();
        if (!head.empty()) {
            const size_t start = (uint8_t(head[0]) | uint8_t(head[1]) << 8 | uint8_t(head[2]) << 16) & 0x7FFF;
            const size_t end = std::min(start + size_t(bytes - 6), size_t(image->Size));
            image->Buffer.FillRange(end, size_t(image->Size), 0xFF);
            image->ReceivedEnd = int32_t(end);
        }
    }
    decodeOpened(*image, file, r);
    return r;
}
}  // namespace

RawImageOpen OpenRawImage(const std::string& fileName, DFileVKT& file, DecoderHost* decoder) {
    if (IsDownloadImageName(fileName)) return openDownloadImage(fileName, file, decoder);
    RawImageOpen r;
    auto image = std::make_unique<XModemArray>(0x1000000);
    if (decoder) image->Decoder = decoder;
    image->SkipBadLines = true;
    // The compaction alone asks which bytes were stored: the load keeps
    // their ranges, not a flag for every byte.
    image->MarkWritten = false;
    // The bytes no line stored read 0xFF, as erased memory does; only those
    // among the readings kept are written so.
    const bool loaded = image->LoadHexFile(fileName, false, 0);
    r.SkippedLines = image->SkippedLines;
    r.Changed = image->LoadChanged;
    if (!loaded) {
        r.Error = image->LoadError;
        return r;
    }
    // A file of which no line was a data record is no raw image at all
    // (a file of another kind given the extension): said by its first line
    // that is no record, not as an image without readings.
    if (image->DataBytesParsed == 0 && image->FirstStrayLine.Line > 0) {
        r.Error = "it is not Intel HEX: line " + std::to_string(image->FirstStrayLine.Line) + ": " +
                  image->FirstStrayLine.Why;
        return r;
    }
    // Compacting moves the first byte that is not zero to the image's start,
    // so the readings are decoded from there. (An image of zeros alone keeps
    // its first data at the end: it has no readings.)
    const int32_t loadedSize = image->Size;
    const int32_t firstData = image->CompactFilledLoad(0xFF);
    image->FirstDataIndex = firstData < loadedSize ? 0 : image->Size;
    // The decode reads the bytes alone: the room past the readings goes
    // back before the readings take their memory.
    ImageBytes().swap(image->Written);
    giveBackZeros(image->Buffer, size_t(std::max(0, image->Size)));
    // A text cut off before its end record (a transfer that did not finish)
    // holds the readings up to the cut.
    if (!image->SourceHadEndRecord()) {
        r.Short = "the file ends before its end record: it was cut short";
        // What came ends with the image: a reading that goes on past it
        // lost its last bytes. A few erased bytes after it let the decode
        // see that one does.
        const int32_t got = image->Size;
        const int32_t room = int32_t(std::min<size_t>(8, image->Buffer.size() - size_t(std::max(0, got))));
        if (got >= 0 && room > 0) {
            image->Buffer.FillRange(size_t(got), size_t(got + room), 0xFF);
            image->Size = got + room;
        }
        image->ReceivedEnd = got;
    }
    decodeOpened(*image, file, r);
    return r;
}

// ---------------------------------------------------------------- XF layout

bool XModemArray::TagXFImage() {
    if (Size <= 0) return false;
    ResetTags();
    FindLastData();
    const bool keepNumbers = KeepReadingDetails;
    // Every element carries the number of the reading it belongs to: the
    // count of reading/date elements so far (0 before the first one).
    int32_t reading = 0;
    auto xtag = [&](int32_t pos, int code) {
        if (!inside(pos)) return;
        if (KeepTags) {
            Written[size_t(pos)] = uint8_t(code);
            addEntry(pos);
        }
        if (keepNumbers && size_t(pos) < ReadingNumbers.size()) ReadingNumbers[size_t(pos)] = reading;
    };
    auto skip = [&](int32_t n) {
        int64_t c = int64_t(Cursor) + n;
        Cursor = int32_t(std::min<int64_t>(c, Size));
    };
    CurrentByte = next();
    while (!EndFlag && Cursor <= ScanLimit) {
        const int32_t m = LastPos;
        const int32_t b = CurrentByte;
        if ((b >= 0xF0 && b <= 0xF2) || (b >= 0xF9 && b <= 0xFE)) {
            xtag(m, b);
            xtag(m + 1, RoleXFTemperatureCount);
            xtag(m + 5, RoleXFPressureCount);
            skip(8);
        } else if (b == 0xF3) {
            xtag(m, b);
            skip(1);
        } else if (b >= 0xF4 && b <= 0xF7) {
            xtag(m, b);
        } else if (b == 0xFF) {
            ++reading;
            int32_t num = m + 1;
            int32_t probe = ReadByte(m + 10);
            if (probe >= 0 && !(probe & 0x80)) {
                xtag(m, RoleXFStackReadingDate);
                xtag(m + 1, RoleXFStack);
                num = m + 2;
            } else {
                xtag(m, 0xFF);
            }
            xtag(num, RoleXFReadingNumber);
            xtag(num + 3, RoleXFReadingDate);
            skip(num + 10 - Cursor);
        }
        if (Cursor >= Size) break;
        CurrentByte = next();
    }
    return true;
}
