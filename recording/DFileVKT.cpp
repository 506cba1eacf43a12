/*
 * Holds one recording in memory and does the work that readers and editors build on: sizing,
 * copying, finding extremes and moving the start. A DFileVKT keeps the facts of the recording and
 * owns one DRecordVKT, to which it passes column and size requests. The head's RecordCount and the
 * block's Capacity are separate numbers that may differ, so loops over records are bounded by the
 * smaller, and UpdateMinMax ends by cutting surplus rows. Derived record numbers, dates and times
 * of day read the block's Times through a pointer, so whatever changes Times changes or must
 * re-derive them too.
 */
#include "recording/DFileVKT.h"

#include "recording/VKTDate.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// One row per column kind: the name shown for it, then the name and units that AddColumn writes
// into a new column.
struct KindEntry {
    const char* shown;
    const char* addedName;
    const char* addedUnits;
};

// Indexed directly by kind, so the rows must stay in the order of ColumnKind. Raising
// ColumnKindCount without adding a row would leave null pointers here, and AddColumn would build a
// string from one.
constexpr KindEntry kKinds[ColumnKindCount] = {
    {"Pressure", "", ""},
    {"Temperature", "", ""},
    {"d/p Cell", "", ""},
    {"Turbine Flow", "", ""},
    {"Voltage", "VOLTAGE", "VOLTS"},
    {"Flow", "FLOW", "Mcf/d"},
    {"Production", "Cum. Prod.", "MMcf"},
    {"Internal", "WHP", "PSIA"},
    {"S6Col", "", ""},
    {"PRTD", "", ""},
    {"PRTD", "", ""},
    {"PRTD", "", ""},
    {"PRTD", "", ""},
    {"PRTD", "", ""},
    {"User Span", "", ""},
    {"User Full", "", ""},
    {"User Custom", "", ""},
    {"Sys Temp", "", ""},
};

// Makes an array of `size` entries that starts with the kept entries of `old`, leaving `old`
// untouched so that Resize can still back out. Memory comes from the shared arena, or from the
// array's own allocation when the arena cannot serve it.
template <typename T>
RecordArray<T> CopyPrefix(const RecordArray<T>& old, size_t keep, size_t size, RecordArena& arena) {
    RecordArray<T> fresh;
    if (!arena.Take(fresh, size)) fresh.resize(size);
    // The old size is part of the minimum because an absent array is empty even when the block's
    // Capacity, and so `keep`, is larger.
    std::copy_n(old.begin(), std::min({keep, old.size(), size}), fresh.begin());
    return fresh;
}

}  // namespace

// Guards the three table lookups below. AddColumn stores whatever kind it is given, so a column
// may carry a number outside the table; its texts are then empty.
bool IsKnownColumnKind(int kind) { return kind >= 0 && kind < ColumnKindCount; }

const char* ColumnKindName(int kind) {
    return IsKnownColumnKind(kind) ? kKinds[kind].shown : "";
}
const char* AddedColumnName(int kind) {
    return IsKnownColumnKind(kind) ? kKinds[kind].addedName : "";
}
const char* AddedColumnUnits(int kind) {
    return IsKnownColumnKind(kind) ? kKinds[kind].addedUnits : "";
}

// ---------------------------------------------------------------------------

DColVKT::DColVKT(int capacity) { Values.assign(capacity > 0 ? size_t(capacity) : 0, 0.0); }

void DColVKT::CopyAttributes(const DColVKTbase& src) {
    Min = src.Min;
    Max = src.Max;
    Kind = src.Kind;
    Factor = src.Factor;
    LabelValue = src.LabelValue;
    RangeMin = src.RangeMin;
    RangeSpan = src.RangeSpan;
    DisplayValue = src.DisplayValue;
    Reserved1 = src.Reserved1;
    std::copy(std::begin(src.Reserved2), std::end(src.Reserved2), std::begin(Reserved2));
    std::copy(std::begin(src.Name), std::end(src.Name), std::begin(Name));
    std::copy(std::begin(src.Units), std::end(src.Units), std::begin(Units));
    // A source text that fills its whole field loses its last character here, so both copies end
    // in a zero.
    Name[sizeof Name - 1] = '\0';
    Units[sizeof Units - 1] = '\0';
}

// ---------------------------------------------------------------------------

void RecordColumn::Store() {
    if (!derived_) return;
    // Filled aside and moved in last, so an exception during allocation leaves the column derived
    // as before.
    RecordArray<int32_t> a(times_->size());
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = DerivedAt(i);
    stored_ = std::move(a);
    derived_ = false;
}

// For a derived source only the start is taken over. The entries are then worked out from this
// column's own Times, so they match the source only when the two blocks' times match, which Assign
// sees to.
void RecordColumn::CopyFrom(const RecordColumn& src) {
    if (&src == this) return;
    if (src.derived_) {
        Derive(src.start_);
    } else {
        stored_ = src.stored_;
        derived_ = false;
    }
}

DRecordVKT::DRecordVKT() {
    for (int i = 0; i < ColumnMapSize; ++i) ColumnMap[i] = i;
}

DColVKT* DRecordVKT::Column(int i) const {
    // ColumnCount is a public field, so the index is held against the array's fixed size as well.
    // A slot below the count may still be empty and gives nullptr too.
    if (i < 0 || i >= ColumnCount || i >= MaxColumns) return nullptr;
    return Columns[i].get();
}

// Works in two steps: new arrays are built beside the old ones, then moved in. Columns from
// columnCount upwards are dropped with their values.
bool DRecordVKT::Resize(int columnCount, int recordCount) {
    if (columnCount < 0 || columnCount > MaxColumns || recordCount < 0) return false;
    const size_t keep = size_t(std::max(0, std::min(Capacity, recordCount)));
    const size_t size = size_t(recordCount);
    try {
        // Build everything first so that a failed allocation changes nothing.
        // The arrays share one block of memory.
        // Derived record numbers, dates and times of day follow the times:
        // they take none.
        const int storedArrays = int(!RecordNumbers.Derived()) + int(!Dates.Derived()) + int(!TimesOfDay.Derived());
        // The 1 stands for Times, whose 32-bit entries need the same room as the stored
        // whole-number columns. With all three derived and 4 value columns, the block is one
        // int32_t slice and four double slices.
        RecordArena arena(size_t(1 + storedArrays) * RecordArena::SliceBytes<int32_t>(size) +
                          size_t(columnCount) * RecordArena::SliceBytes<double>(size));
        RecordArray<int32_t> numbers, dates, tods;
        if (!RecordNumbers.Derived()) numbers = CopyPrefix(RecordNumbers.StoredArray(), keep, size, arena);
        auto times = CopyPrefix(Times, keep, size, arena);
        if (!Dates.Derived()) dates = CopyPrefix(Dates.StoredArray(), keep, size, arena);
        if (!TimesOfDay.Derived()) tods = CopyPrefix(TimesOfDay.StoredArray(), keep, size, arena);
        std::array<std::unique_ptr<DColVKT>, MaxColumns> cols;
        for (int c = 0; c < columnCount; ++c) {
            auto col = std::make_unique<DColVKT>();
            // Only an existing column passes on attributes. A slot that had none gets a column of
            // kind 0 with empty name and units, which the caller has to fill in.
            if (Columns[c]) {
                col->CopyAttributes(*Columns[c]);
                col->DisplayValue = 0.0;
                col->Values = CopyPrefix(Columns[c]->Values, keep, size, arena);
            } else if (!arena.Take(col->Values, size)) {
                col->Values.assign(size, 0.0);
            }
            cols[c] = std::move(col);
        }
        // Assigning an array makes a RecordColumn stored. Without the test, a derived column would
        // take the empty `numbers` and lose all its entries; the same holds for dates and times of
        // day below.
        if (!RecordNumbers.Derived()) RecordNumbers = std::move(numbers);
        // Derived columns point to the Times object, not to its memory, so they read the new array
        // at once.
        Times = std::move(times);
        if (!Dates.Derived()) Dates = std::move(dates);
        if (!TimesOfDay.Derived()) TimesOfDay = std::move(tods);
        Columns = std::move(cols);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ColumnCount = columnCount;
    Capacity = recordCount;
    return true;
}

void DRecordVKT::Assign(const DRecordVKT& src) {
    if (&src == this) return;
    std::array<std::unique_ptr<DColVKT>, MaxColumns> cols;
    const int count = std::clamp(src.ColumnCount, 0, MaxColumns);
    for (int c = 0; c < count; ++c) {
        // An empty slot in the source stays empty in the copy, while the column count still
        // includes it.
        if (!src.Columns[c]) continue;
        auto col = std::make_unique<DColVKT>();
        col->CopyAttributes(*src.Columns[c]);
        col->Values = src.Columns[c]->Values;
        cols[c] = std::move(col);
    }
    RecordNumbers.CopyFrom(src.RecordNumbers);
    Times = src.Times;
    Dates.CopyFrom(src.Dates);
    TimesOfDay.CopyFrom(src.TimesOfDay);
    Columns = std::move(cols);
    Capacity = src.Capacity;
    ColumnCount = count;
    ColumnMap = src.ColumnMap;
    RemovedCount = src.RemovedCount;
}

// Worth calling only after the arrays have their final size. Derived columns have no array and are
// passed over.
void DRecordVKT::Prefault() {
    RecordNumbers.prefault();
    Times.prefault();
    Dates.prefault();
    TimesOfDay.prefault();
    for (auto& col : Columns)
        if (col) col->Values.prefault();
}

bool DRecordVKT::Truncate(int count) {
    if (count < 0 || count > Capacity) return false;
    // Only shortens: an absent array stays empty, and a derived column ignores the resize because
    // it shrinks along with Times.
    auto cut = [count](auto& v) {
        if (v.size() > size_t(count)) v.resize(size_t(count));
    };
    cut(RecordNumbers);
    cut(Times);
    cut(Dates);
    cut(TimesOfDay);
    for (auto& col : Columns)
        if (col) cut(col->Values);
    Capacity = count;
    return true;
}

// Changes the block only; DFileVKT::AddColumn also brings the head's ColumnCount into line, so
// documents should be extended through that.
bool DRecordVKT::AddColumn(int kind) {
    if (ColumnCount < 0 || ColumnCount >= MaxColumns) return false;
    try {
        auto col = std::make_unique<DColVKT>(Capacity);
        col->Kind = kind;
        CopyText(col->Name, AddedColumnName(kind));
        CopyText(col->Units, AddedColumnUnits(kind));
        Columns[ColumnCount] = std::move(col);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Counted last, so a failed allocation leaves the number of columns as it was.
    ++ColumnCount;
    return true;
}

// ---------------------------------------------------------------------------

RepGraph::RepGraph() { SetDefaults(); }

void RepGraph::SetDefaults() {
    XDivisions = 12;
    MinorXDivisions = 6;
    YDivisions = 10;
    MinorYDivisions = 5;
    LabelColour = 0x800000;
    XAxisColour = 0x800000;
    GridColour = 0xFF0000;
    BackgroundColour = 0xFFFFFF;
    Flags[0] = 1;
    Flags[1] = 0;
    Flags[2] = 0;
    OriginLabels[0] = "CH0 ";
    OriginLabels[1] = "CH1 ";
    OriginLabels[2] = "CH2 ";
    OriginLabels[3] = "CH4 ";
    static constexpr int32_t kIndex[4] = {9, 12, 2, 10};
    // Blue is the high byte and red the low one: 0x0000FF is red, 0xFF0000 blue.
    static constexpr int32_t kColour[4] = {0x0000FF, 0xFF0000, 0x008000, 0x808080};
    for (int i = 0; i < 4; ++i) {
        Channel[i].ColourIndex = kIndex[i];
        Channel[i].Colour = kColour[i];
        Channel[i].Scale = 1.0f;
        // Each channel's Flag is cleared too, while its column, texts and axis range stay.
        Channel[i].Flag = 0;
    }
}

void RepGraph::Assign(const RepGraph& src) {
    if (&src != this) *this = src;
}

// ---------------------------------------------------------------------------

DFileVKTbase::DFileVKTbase() : Records(std::make_unique<DRecordVKT>()) {}
DFileVKTbase::~DFileVKTbase() = default;

DFileVKT::DFileVKT() = default;

// The base starts from its defaults with an empty block of its own, which Assign then fills.
// Fields that AssignHead passes over, such as BackupBattery, OvlValue and MaxIntervalCount,
// therefore hold their defaults in the copy.
DFileVKT::DFileVKT(const DFileVKT& src) {
    AssignHead(src);
    Records->Assign(*src.Records);
    Saved = src.Saved;
    Reserved3 = src.Reserved3;
    Reserved4 = src.Reserved4;
}

// Does not touch Records: after this call the counts describe the source's block, so the caller
// must bring the record block into line.
void DFileVKT::AssignHead(const DFileVKT& src) {
    StartTime = src.StartTime;
    StartDate = src.StartDate;
    EndTime = src.EndTime;
    EndDate = src.EndDate;
    ClockTime = src.ClockTime;
    ClockDate = src.ClockDate;
    RecordCount = src.RecordCount;
    SampleWindow = src.SampleWindow;
    SampleRate = src.SampleRate;
    BatteryVoltage = src.BatteryVoltage;
    MemoryFree = src.MemoryFree;
    StatusByte = src.StatusByte;
    ChannelCount = src.ChannelCount;
    ColumnCount = src.ColumnCount;
    CopyHeadTexts(src, *this);
}

// Lists every field by hand; a field added to DFileVKTbase must be added here, or it stays behind
// with the wrong file.
void DFileVKT::Swap(DFileVKT& o) {
    using std::swap;
    swap(StartTime, o.StartTime);
    swap(StartDate, o.StartDate);
    swap(EndTime, o.EndTime);
    swap(EndDate, o.EndDate);
    swap(ClockTime, o.ClockTime);
    swap(ClockDate, o.ClockDate);
    swap(RecordCount, o.RecordCount);
    swap(SampleWindow, o.SampleWindow);
    swap(SampleRate, o.SampleRate);
    swap(Reserved1, o.Reserved1);
    swap(Reserved2, o.Reserved2);
    swap(BatteryVoltage, o.BatteryVoltage);
    swap(BackupBattery, o.BackupBattery);
    swap(BackupVoltage, o.BackupVoltage);
    swap(MemoryFree, o.MemoryFree);
    swap(OvlValue, o.OvlValue);
    swap(StatusByte, o.StatusByte);
    swap(MaxIntervalCount, o.MaxIntervalCount);
    swap(ChannelCount, o.ChannelCount);
    swap(ColumnCount, o.ColumnCount);
    swap(SerialNumber, o.SerialNumber);
    swap(WellName, o.WellName);
    swap(Company, o.Company);
    swap(Location, o.Location);
    swap(ExtraText, o.ExtraText);
    // Only the owning pointers change places. The blocks stay where they are, so pointers into a
    // block remain valid but now belong to the other file.
    swap(Records, o.Records);
    swap(Saved, o.Saved);
    swap(Reserved3, o.Reserved3);
    swap(Reserved4, o.Reserved4);
    swap(ExtraLines, o.ExtraLines);
    swap(Graph, o.Graph);
}

bool DFileVKT::AddColumn(int kind) {
    if (!Records->AddColumn(kind)) return false;
    ColumnCount = uint8_t(Records->ColumnCount);
    return true;
}

int DFileVKT::UsableRecords() const {
    return std::max(0, std::min(RecordCount, Records->Capacity));
}

DColVKT* DFileVKT::Column(int i) const { return Records->Column(i); }

int DFileVKT::FindColumn(int kind) const {
    // Searching from the end lets the later of two equal kinds win: with kinds 0, 1, 0 a search
    // for 0 gives index 2.
    for (int c = Records->ColumnCount - 1; c >= 0; --c) {
        const DColVKT* col = Records->Column(c);
        if (col && col->Kind == kind) return c;
    }
    return -1;
}

void DFileVKT::UpdateMinMax() { UpdateMinMax(1, RecordCount); }

void DFileVKT::UpdateMinMax(int firstRecord, int lastRecord) {
    DRecordVKT& rec = *Records;
    // Returns before anything is reset or cut, so for a file with no records the old extremes and
    // the block's size remain.
    if (firstRecord > RecordCount) return;
    if (firstRecord < 1) firstRecord = 1;
    // Never read past what the arrays hold.
    lastRecord = std::min({lastRecord, RecordCount, rec.Capacity});
    for (int c = 0; c < rec.ColumnCount; ++c) {
        DColVKT* col = rec.Column(c);
        if (!col) continue;
        // These starting values stay when the range holds no value or none passes the tests below;
        // a NaN fails both comparisons and is never chosen.
        col->Min = kNoMinimum;
        col->Max = kNoMaximum;
        const size_t n = col->Values.size();
        // The first record of each extreme; each value is held against the
        // extreme found so far as it is kept (a float), and where the
        // extreme lies is looked up once at the end.
        float lo = col->Min.Value, hi = col->Max.Value;
        int loAt = -1, hiAt = -1;
        const double* values = col->Values.data();
        // The 1-based inclusive last record serves as the 0-based exclusive end: records 3 to 5
        // are indexes 2, 3 and 4.
        const int end = int(std::min<size_t>(size_t(std::max(lastRecord, 0)), n));
        for (int r = firstRecord - 1; r < end; ++r) {
            const double v = values[r];
            if (v < lo) {
                lo = float(v);
                loAt = r;
            }
            // Not an else branch, since the first value normally sets both extremes. For 14.7,
            // 14.2, 15.1 the minimum ends at index 1 and the maximum at index 2, kept as record
            // numbers 2 and 3.
            if (v > hi) {
                hi = float(v);
                hiAt = r;
            }
        }
        // ExtremeAt reads only, so that derived dates stay derived.
        if (loAt >= 0) col->Min = rec.ExtremeAt(float(values[loAt]), loAt);
        if (hiAt >= 0) col->Max = rec.ExtremeAt(float(values[hiAt]), hiAt);
    }
    // Cuts to RecordCount, not to lastRecord, so a partial range loses no records. A RecordCount
    // above Capacity changes nothing.
    rec.Truncate(RecordCount);
}

void DFileVKT::RebaseTimes() {
    DRecordVKT& rec = *Records;
    const int n = UsableRecords();
    if (n < 1 || rec.Times.size() < size_t(n)) return;
    // Stored dates and times of day are written anew; derived ones follow
    // from the new start.
    const bool haveDates = !rec.Dates.Derived() && rec.Dates.size() >= size_t(n);
    const bool haveTods = !rec.TimesOfDay.Derived() && rec.TimesOfDay.size() >= size_t(n);
    // The start moves to the first record; a record earlier than it (an
    // offset edit, an imported line before the first) moves the start
    // back to itself, so that every record keeps its own time.
    uint32_t first = rec.Times[0];
    // Times are unsigned, so subtracting anything but the smallest would wrap. Times 500, 200, 900
    // give 200 here and become 300, 0, 700.
    for (int r = 1; r < n; ++r) first = std::min(first, rec.Times[size_t(r)]);
    const VKTDateTime base = MakeDateTime(StartDate, StartTime) + HundredthsToDateTime(first);
    StartDate = DateOf(base);
    // The start keeps whole seconds, while `base` keeps the hundredths for the entries worked out
    // below. A start of 10:00:00 with a first time of 250 gives a base of 10:00:02.50 and a
    // StartTime of 3600200.
    StartTime = SecondsOfDayOf(base) * 100;
    VKTDateTime t = base;
    if (first == 0 && !haveDates && !haveTods) {
        // No time moves and nothing is stored per record: only the end.
        t = base + HundredthsToDateTime(rec.Times[size_t(n - 1)]);
    } else {
        for (int r = 0; r < n; ++r) {
            rec.Times[r] -= first;
            // After the loop `t` is the date-time of the last record in order, which becomes the
            // file's end even when an earlier row has a later time.
            t = base + HundredthsToDateTime(rec.Times[r]);
            if (haveDates) rec.Dates[r] = DateOf(t);
            if (haveTods) rec.TimesOfDay[r] = SecondsOfDayOf(t);
        }
    }
    // Times have just been reduced by `first`; with the old start, derived entries would read that
    // much too early.
    if (rec.Dates.Derived()) rec.Dates.Derive(base);
    if (rec.TimesOfDay.Derived()) rec.TimesOfDay.Derive(base);
    EndDate = DateOf(t);
    EndTime = SecondsOfDayOf(t) * 100;
}
