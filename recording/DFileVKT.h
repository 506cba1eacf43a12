// The data file in memory: every set of readings the program holds.
//
// A DFileVKT is a head of recording facts (times, counts, battery and memory
// figures, texts), one record block DRecordVKT with one row per reading and
// up to 15 value columns, and the graph settings RepGraph of that file.
//
// Units: times of day in hundredths of a second since midnight; dates as day
// numbers from 1 January 1600 (recording/VKTDate.h); record times (Times) in
// hundredths since StartDate + StartTime; record times of day (TimesOfDay) in
// whole seconds; SampleRate in hundredths; SampleWindow in thousandths of psi.
//
// The classes are plain data classes: every field lives in the class whose
// name ends in "base" (DRecordVKT holds its own), the derived class only adds
// operations. Whoever creates one deletes it. Files are read and written
// field by field (VKTFile.cpp, DFileVN2.cpp, DFileDAT.cpp), never as images
// of these structs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "recording/RecordArray.h"

class DFileVN2;
class DFileDAT;

constexpr int MaxColumns = 15;        // value columns of a record block
constexpr int ColumnMapSize = 19;
constexpr int ColumnKindCount = 18;   // kinds 0 .. 17

// Column kinds.
enum ColumnKind : int32_t {
    KindPressure = 0,
    KindTemperature = 1,
    KindDPCell = 2,
    KindTurbineFlow = 3,
    KindVoltage = 4,
    KindFlow = 5,
    KindProduction = 6,
    KindInternal = 7,
    KindS6Col = 8,
    KindPRTD = 9,        // 9 to 13 are all "PRTD"
    KindUserSpan = 14,
    KindUserFull = 15,
    KindUserCustom = 16,
    KindSysTemp = 17,
};

// The name a kind shows ("Pressure", ...); "" for a kind outside 0..17.
const char* ColumnKindName(int kind);
bool IsKnownColumnKind(int kind);
// Name and units a column of this kind takes when the program adds it
// itself (kind 4 "VOLTAGE"/"VOLTS", 5 "FLOW"/"Mcf/d", 6 "Cum. Prod."/"MMcf",
// 7 "WHP"/"PSIA"); both "" for every other kind.
const char* AddedColumnName(int kind);
const char* AddedColumnUnits(int kind);

// Fixed-size text fields hold zero-terminated strings. CopyText copies at
// most N-1 characters and always terminates; TextOf reads up to the first
// zero or the end of the field, so an unterminated field is still safe.
template <size_t N>
inline void CopyText(char (&dst)[N], const std::string& src) {
    size_t n = src.size() < N - 1 ? src.size() : N - 1;
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    for (size_t i = n; i < N; ++i) dst[i] = '\0';
}
template <size_t N>
inline std::string TextOf(const char (&src)[N]) {
    size_t n = 0;
    while (n < N && src[n] != '\0') ++n;
    return std::string(src, n);
}

// The five texts every data-file head carries (well name, company,
// location, extra text, serial number), from one head or document to
// another.
template <typename From, typename To>
inline void CopyHeadTexts(const From& from, To& to) {
    CopyText(to.WellName, TextOf(from.WellName));
    CopyText(to.Company, TextOf(from.Company));
    CopyText(to.Location, TextOf(from.Location));
    CopyText(to.ExtraText, TextOf(from.ExtraText));
    CopyText(to.SerialNumber, TextOf(from.SerialNumber));
}

// ---------------------------------------------------------------------------
// Columns

// Smallest or largest value of a column and where it was found.
struct DExtremeVKT {
    float Value = 0.0f;
    int32_t TimeOfDay = 0;     // whole seconds since midnight
    int32_t Date = 0;          // day number
    int32_t RecordNumber = 0;  // 1-based record index
};

// The extremes a column holds before any value is seen.
inline constexpr DExtremeVKT kNoMinimum{1.0e10f, 0, 0, 0};
inline constexpr DExtremeVKT kNoMaximum{-1.0e10f, 0, 0, 0};

class DColVKTbase {
public:
    RecordArray<double> Values;  // one per record (Capacity entries)
    DExtremeVKT Min;
    DExtremeVKT Max;
    int32_t Kind = 0;
    double Factor = 0.0;         // calibration factor
    double LabelValue = 1000.0;  // number read with the channel's second label
    double RangeMin = 0.0;       // transducer range: RangeMin .. RangeMin+RangeSpan
    double RangeSpan = 0.0;
    double DisplayValue = 0.0;   // scratch value of the readings table
    int32_t Reserved1 = 0;
    int32_t Reserved2[4] = {0, 0, 0, 0};
    char Name[13] = {};
    char Units[11] = {};
    std::string Caption;         // display text of the readings table; not copied
};

class DColVKT : public DColVKTbase {
public:
    DColVKT() = default;
    // A column with `capacity` values, all 0.0.
    explicit DColVKT(int capacity);
    // Copies every field except Values and Caption.
    void CopyAttributes(const DColVKTbase& src);
};

// ---------------------------------------------------------------------------
// Record block

// A per-record column of whole numbers: the record numbers, the dates (day
// numbers) or the times of day (whole seconds since midnight) of a record
// block's records. Either stored, an array that its writers fill, or
// derived, which costs no memory: record numbers count up from a first
// number, dates and times of day are worked out from each record's time and
// the date-time of time 0 (a reader of a file whose numbers run 1, 2, 3...
// and whose dates follow from the times, or a decode, leaves them derived).
// A derived column has an entry for every time. Reading an entry through a
// const column works it out; whatever may write (the non-const accessors)
// first stores every entry as it reads, so a writer always finds an array
// and changes only what it writes.
class RecordColumn {
public:
    using value_type = int32_t;
    enum Part { DatePart, SecondsPart, NumberPart };
    RecordColumn(const RecordArray<uint32_t>& times, Part part) : times_(&times), part_(part) {}
    RecordColumn(const RecordColumn&) = delete;
    RecordColumn& operator=(const RecordColumn&) = delete;

    bool Derived() const { return derived_; }
    // Derived from now on; a stored array goes. `start` is the first record
    // number (NumberPart), or the date-time of time 0 (hundredths since day
    // 0 midnight, a VKTDateTime).
    void Derive(int64_t start) {
        stored_ = RecordArray<int32_t>();
        derived_ = true;
        start_ = start;
    }
    // Stored again, every entry as it reads now.
    void Store();
    // Made as `src` is: derived from the same start, or a copy of its array.
    void CopyFrom(const RecordColumn& src);
    // A stored array in place of whatever the column was.
    RecordColumn& operator=(RecordArray<int32_t>&& a) {
        stored_ = std::move(a);
        derived_ = false;
        return *this;
    }
    // The stored array (empty while derived).
    const RecordArray<int32_t>& StoredArray() const { return stored_; }
    // What a derived column derives from (see Derive).
    int64_t Start() const { return start_; }

    // A derived column has an entry for every time.
    std::size_t size() const { return derived_ ? times_->size() : stored_.size(); }
    bool empty() const { return size() == 0; }
    int32_t operator[](std::size_t i) const { return derived_ ? DerivedAt(i) : stored_[i]; }
    int32_t& operator[](std::size_t i) {
        Store();
        return stored_[i];
    }
    int32_t back() const { return (*this)[size() - 1]; }
    int32_t& back() {
        Store();
        return stored_.back();
    }
    int32_t* data() {
        Store();
        return stored_.data();
    }
    // A derived column follows the times: it has nothing to resize.
    void resize(std::size_t n) {
        if (!derived_) stored_.resize(n);
    }
    void prefault() {
        if (!derived_) stored_.prefault();
    }
    // Entry i as the column derives it.
    int32_t DerivedAt(std::size_t i) const {
        return part_ == NumberPart ? int32_t(start_ + int64_t(i)) : Of(start_ + int64_t((*times_)[i]));
    }
    // The date or time-of-day entry of date-time t (hundredths since day 0
    // midnight), as DateOf and SecondsOfDayOf give it.
    int32_t Of(int64_t t) const {
        constexpr int64_t day = 8640000;
        const int64_t d = t >= 0 ? t / day : -((-t + day - 1) / day);
        return part_ == DatePart ? int32_t(d) : int32_t((t - d * day) / 100);
    }

    // Entries in order, each as it reads (never a reference into the column).
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = int32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const int32_t*;
        using reference = int32_t;
        const_iterator() = default;
        const_iterator(const RecordColumn* c, std::size_t i) : c_(c), i_(i) {}
        int32_t operator*() const { return (*c_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++i_;
            return was;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
        friend bool operator!=(const const_iterator& a, const const_iterator& b) { return a.i_ != b.i_; }

    private:
        const RecordColumn* c_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    template <typename Other>
    static bool SameEntries(const RecordColumn& a, const Other& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    friend bool operator==(const RecordColumn& a, const RecordColumn& b) { return SameEntries(a, b); }
    friend bool operator!=(const RecordColumn& a, const RecordColumn& b) { return !(a == b); }
    friend bool operator==(const RecordColumn& a, const std::vector<int32_t>& b) { return SameEntries(a, b); }
    friend bool operator==(const std::vector<int32_t>& b, const RecordColumn& a) { return SameEntries(a, b); }
    friend bool operator!=(const RecordColumn& a, const std::vector<int32_t>& b) { return !(a == b); }
    friend bool operator!=(const std::vector<int32_t>& b, const RecordColumn& a) { return !(a == b); }

private:
    const RecordArray<uint32_t>* times_;
    Part part_;
    bool derived_ = false;
    int64_t start_ = 0;
    RecordArray<int32_t> stored_;
};

class DRecordVKT {
public:
    int32_t ColumnCount = 0;   // columns in use (0..15); set by Resize
    int32_t Capacity = 0;      // records the arrays hold; set by Resize
    int32_t RemovedCount = 0;  // records removed by the last filter copy
    std::array<int32_t, ColumnMapSize> ColumnMap{};  // 0..18; carried by copies
    // Per-record arrays; each is empty (absent) or holds Capacity entries.
    RecordArray<uint32_t> Times;       // hundredths since the file's start
    RecordColumn RecordNumbers{Times, RecordColumn::NumberPart};  // 1-based as a rule
    RecordColumn Dates{Times, RecordColumn::DatePart};            // day numbers
    RecordColumn TimesOfDay{Times, RecordColumn::SecondsPart};    // whole seconds since midnight
    // Column slots; slots 0 .. ColumnCount-1 are in use.
    std::array<std::unique_ptr<DColVKT>, MaxColumns> Columns;

    DRecordVKT();
    DRecordVKT(const DRecordVKT&) = delete;
    DRecordVKT& operator=(const DRecordVKT&) = delete;

    // Makes the block hold columnCount columns and recordCount records,
    // keeping the first min(Capacity, recordCount) entries of every array and
    // column and each kept column's attributes. False, with nothing changed,
    // for a column count outside 0..15, a negative record count, or when the
    // memory cannot be had.
    bool Resize(int columnCount, int recordCount);
    // Dates and times of day derived from the times from now on, time 0
    // being `start` (a VKTDateTime); see RecordColumn.
    void DeriveDays(int64_t start) {
        Dates.Derive(start);
        TimesOfDay.Derive(start);
    }
    // Record numbers 1, 2, 3... derived from now on; see RecordColumn.
    void DeriveNumbers() { RecordNumbers.Derive(1); }
    // The extreme value v of record index r (from 0), as the extremes are
    // kept: the value, the record's time of day and date (0 where the
    // arrays do not reach), its number.
    DExtremeVKT ExtremeAt(float v, int64_t r) const {
        const int32_t tod = size_t(r) < TimesOfDay.size() ? TimesOfDay[size_t(r)] : 0;
        const int32_t date = size_t(r) < Dates.size() ? Dates[size_t(r)] : 0;
        return ExtremeOf(v, r, tod, date);
    }
    // The extreme value v of record index r whose time of day and date are
    // known otherwise (the decoder's clock at that reading).
    static DExtremeVKT ExtremeOf(float v, int64_t r, int32_t timeOfDay, int32_t date) {
        return DExtremeVKT{v, timeOfDay, date, int32_t(r + 1)};
    }
    // Makes this block an exact copy of src (columns without Caption).
    // Assigning a block to itself does nothing.
    void Assign(const DRecordVKT& src);
    // When count is 0..Capacity: Capacity := count (arrays shortened in
    // place) and true; otherwise false and nothing changes.
    bool Truncate(int count);
    // A reader is about to fill every record of every array (see
    // RecordArray::prefault).
    void Prefault();
    // Appends a column of that kind in slot ColumnCount with Capacity values
    // 0.0 and the kind's added-column texts. False when all 15 slots are in
    // use or memory cannot be had.
    bool AddColumn(int kind);
    // Fills this (empty) block with the records of src that the filter kind
    // keeps (see DFileVKT::CopyRange). False when no copy is to be made.
    bool FilterRecords(const DRecordVKT& src, int filterKind, int firstRecord, int lastRecord,
                       double keyValue);

    // Column i, or nullptr when i is not a column in use.
    DColVKT* Column(int i) const;
};

// ---------------------------------------------------------------------------
// Graph settings

// One axis scale.
struct YSCALE {
    float Start = 0.0f;     // axis start, in axis units
    float End = 0.0f;       // axis end
    float Step = 0.0f;      // units per division
    int32_t Divisions = 0;  // number of divisions
    int32_t Unit = 0;       // length of one time unit in seconds (time axes)
    std::string Name;       // unit name ("Minutes", "Hours", "Days")
};

// One plotted channel of the graph settings.
struct RepGraphChannel {
    int32_t Column = 0;      // 1-based column shown; 0 = entry not in use
    char Name[13] = {};
    char Units[11] = {};
    float AxisStart = 0.0f;
    float AxisEnd = 0.0f;
    float AxisStep = 0.0f;
    float Scale = 1.0f;
    int32_t Flag = 0;
    int32_t ColourIndex = 0;
    int32_t Colour = 0;      // Windows colour value 0x00BBGGRR
};

class RepGraph {
public:
    int32_t FirstRecord = 0;     // first record to graph (1-based); 0 = not built
    int32_t FirstDate = 0;
    int32_t FirstTimeOfDay = 0;
    int32_t FirstTime = 0;       // hundredths; then the time-axis start
    int32_t LastRecord = 0;
    int32_t LastDate = 0;
    int32_t LastTimeOfDay = 0;
    int32_t LastTime = 0;        // hundredths; then the time-axis end
    int32_t Spare[3] = {0, 0, 0};
    int32_t TimeStepWhole = 0;   // whole time-axis step
    YSCALE TimeScale;            // the time axis
    YSCALE ValueScale;           // working record of the value-axis scaling
    int32_t TimeOffset = 0;      // added to every plotted time
    RepGraphChannel Channel[4];
    int32_t Flag = 0;
    int32_t Spare2[2] = {0, 0};
    int32_t XDivisions = 12;
    int32_t MinorXDivisions = 6;
    int32_t YDivisions = 10;
    int32_t MinorYDivisions = 5;
    int32_t LabelColour = 0x800000;
    int32_t XAxisColour = 0x800000;
    int32_t GridColour = 0xFF0000;
    int32_t BackgroundColour = 0xFFFFFF;
    int32_t GraphKind = 0;       // 1 sensor graph, 2 flow graph, 0 not set
    uint8_t Flags[3] = {1, 0, 0};
    std::string Title;           // "QUELD Graph of " / "QUELD Flow Graph of " + well
    std::string CaptionPrefix;   // "Data Graph - " / "Flow Graph - "
    std::string OriginLabels[4];

    RepGraph();
    // The graph defaults: divisions, colours, the three flags, the origin
    // labels "CH0 ", "CH1 ", "CH2 ", "CH4 " and each channel's colour index,
    // colour and scale 1.0. Record range, channel columns, GraphKind and the
    // titles are left as they are.
    void SetDefaults();
    // Copies every field and text.
    void Assign(const RepGraph& src);
};

// ---------------------------------------------------------------------------
// The data file

class DFileVKTbase {
public:
    // The head (225 bytes in the VKT file, in this order).
    int32_t StartTime = 0;       // hundredths since midnight
    int32_t StartDate = 0;       // day number
    int32_t EndTime = 0;
    int32_t EndDate = 0;
    int32_t ClockTime = 0;       // the gauge's clock, read by the status query
    int32_t ClockDate = 0;
    int32_t RecordCount = 0;
    int32_t SampleWindow = 0;    // thousandths of psi; 0 = every interval
    int32_t SampleRate = 500;    // hundredths of a second
    int32_t Reserved1 = 0;       // not carried by copies
    int32_t Reserved2 = 0;
    float BatteryVoltage = -1.0f;
    float BackupBattery = 0.0f;  // set only by the status query
    float BackupVoltage = 0.0f;  // set only by the status query
    float MemoryFree = -1.0f;    // percent
    float OvlValue = 0.0f;       // set only by the status query
    int32_t StatusByte = -1;     // bit 0x20 recording, 0x40 programmed
    int32_t MaxIntervalCount = 29;
    uint8_t ChannelCount = 1;
    uint8_t ColumnCount = 1;     // equals Records->ColumnCount
    char SerialNumber[6] = {};
    char WellName[25] = {};
    char Company[40] = {};
    char Location[40] = {};
    char ExtraText[40] = {};
    // Beyond the head.
    std::unique_ptr<DRecordVKT> Records;  // owned; never null
    int32_t Saved = 1;           // 1 while there are no unsaved changes
    int32_t Reserved3 = 0;       // copied by the copy constructor
    int32_t Reserved4 = 0;
    // Extra status lines for the printed status report; not owned, never copied.
    std::vector<std::string>* ExtraLines = nullptr;
    RepGraph Graph;

    DFileVKTbase();
    ~DFileVKTbase();
    DFileVKTbase(const DFileVKTbase&) = delete;
    DFileVKTbase& operator=(const DFileVKTbase&) = delete;
};

class DFileVKT : public DFileVKTbase {
public:
    DFileVKT();
    // The undo copy: head fields (AssignHead), a copy of the record block,
    // Saved and the two reserved words; ExtraLines empty; graph settings
    // the defaults, so the copy's graph is set up afresh.
    DFileVKT(const DFileVKT& src);
    DFileVKT& operator=(const DFileVKT&) = delete;

    // Copies StartTime .. ClockDate, RecordCount, SampleWindow, SampleRate,
    // BatteryVoltage, MemoryFree, StatusByte, ChannelCount, ColumnCount and
    // the five texts.
    void AssignHead(const DFileVKT& src);
    // Exchanges the whole contents of two files.
    void Swap(DFileVKT& other);

    // Appends a column of that kind (see DRecordVKT::AddColumn); the head's
    // ColumnCount follows.
    bool AddColumn(int kind);
    // Min and Max of every column over records 1..RecordCount (or
    // first..last), then the block is truncated to RecordCount.
    void UpdateMinMax();
    void UpdateMinMax(int firstRecord, int lastRecord);
    // Moves the file's start to its first record: the first record's time
    // becomes 0, StartDate/StartTime (whole seconds) its date-time, every
    // record's date and time of day and EndDate/EndTime are recomputed.
    // When a record lies before the first one the start moves to the
    // earliest record instead: no record loses its own time.
    // A file without records is left unchanged.
    void RebaseTimes();

    // Records in use: min(RecordCount, Capacity), never negative.
    int UsableRecords() const;
    // Column i, or nullptr.
    DColVKT* Column(int i) const;
    // Index of the last column of that kind, or -1.
    int FindColumn(int kind) const;

    // VKT file (recording/VKTFile.cpp). WriteFile writes through the safe
    // save of platform/core/SafeSave.h (temporary file, then .BAK and rename);
    // on success Saved := 1, on failure the error is shown and Saved is left
    // as it was. ReadFile shows its error and leaves the file unchanged when
    // it refuses; it is called on a new, empty file.
    bool WriteFile(const std::string& fileName);
    bool ReadFile(const std::string& fileName);
    // ReadFile over the bytes of a VKT file in memory; `name` stands for
    // the file in messages.
    bool ReadFromBytes(const char* data, size_t size, const std::string& name = "(in memory)");

    // Conversions from the exchange formats (DFileVN2.cpp, DFileDAT.cpp);
    // called on a new, empty file. False when there is no source.
    bool FromVN2(const DFileVN2* src);
    bool FromDAT(DFileDAT* src);

    // Record range copy (recording/RecordFilters.cpp). Filter kinds: 0 keep
    // all, 1 Delete Records, 2 Must Go Up, 3 Must Go Down, 4 Filter Less
    // Than, 5 Filter Greater Than, 6 Condense Records, 7 Mow the Lawn,
    // 8 Offset Intervals (keyValue in hundredths added to every time in the
    // range). Records are numbered from 1. Returns a new file that the caller
    // owns, or nullptr when no copy is made (all records would go, or the
    // Condense count question was answered Yes). The copy's RecordCount
    // equals its block's Capacity.
    DFileVKT* CopyRange(int filterKind, int firstRecord, int lastRecord, double keyValue) const;
};
