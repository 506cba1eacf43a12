// Record range copy and the filters of the edit commands. The filters never
// change a document: they build a new DFileVKT with the records they keep.
#include "recording/DFileVKT.h"
#include "recording/SaveGuard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace {

// Callers pass these values as a plain int filterKind. The two Filter kinds name what goes:
// FilterLessThan drops values below the key and keeps those equal to it.
enum FilterKind {
    KeepAll = 0,
    DeleteRecords = 1,
    MustGoUp = 2,
    MustGoDown = 3,
    FilterLessThan = 4,
    FilterGreaterThan = 5,
    Condense = 6,
    MowTheLawn = 7,
    OffsetIntervals = 8,
};

// The reference before a record in the range has been kept. MustGoDown starts high so that a first
// value below 20000 passes; Condense keeps its first value if it differs from 20000 by more than
// the key.
double StartRef(int kind) { return kind == MustGoDown || kind == Condense ? 20000.0 : 0.0; }

// Decides record by record which records of a block stay.
class Sieve {
public:
    // Borrows column 0 of src for the tests, so src must outlive the sieve and stay unchanged
    // meanwhile.
    Sieve(const DRecordVKT& src, int kind, int first, int last, double key)
        : kind_(kind), first_(first), last_(last), key_(key), ref_(StartRef(kind)) {
        const DColVKT* col = src.Column(0);
        if (col) test_ = &col->Values;
    }

    // Has state: ref_ moves to each record kept inside the range, so records must be asked for in
    // rising order, once each. MustGoDown on 500, 480, 490, 470 drops 490, because it is compared
    // with 480, and keeps 470.
    bool Keeps(int i, int count) {
        if (i < first_ || i > last_) return true;  // outside the range: kept, ref unchanged
        const double v = Value(i);
        bool keep = false;
        switch (kind_) {
            case KeepAll: keep = true; break;
            case DeleteRecords: keep = false; break;
            case MustGoUp: keep = v > ref_; break;
            case MustGoDown: keep = v < ref_; break;
            case FilterLessThan: keep = v >= key_; break;
            case FilterGreaterThan: keep = v <= key_; break;
            case Condense: keep = std::fabs(v - ref_) > key_; break;
            // Drops a jump only when the next record is back near the reference. With key 5 and
            // reference 100, a value of 150 followed by 101 is dropped; followed by 151 it stays
            // and becomes the new reference.
            case MowTheLawn:
                if (std::fabs(v - ref_) < key_)
                    keep = true;
                else if (i + 1 < count)
                    keep = std::fabs(Value(i + 1) - ref_) > key_;
                else
                    keep = true;  // nothing after the last record to call it a spike
                break;
            case OffsetIntervals: keep = true; break;
            default: keep = false; break;
        }
        if (keep) ref_ = v;
        return keep;
    }

private:
    double Value(int i) const {
        return test_ && size_t(i) < test_->size() ? (*test_)[size_t(i)] : 0.0;
    }
    int kind_;
    int first_;
    int last_;
    double key_;
    double ref_;
    const RecordArray<double>* test_ = nullptr;
};

// Adds the key and truncates toward zero: 100 with key 2.7 gives 102, with key -250.5 it gives 0.
// The limits come before the cast, because converting an out-of-range double to uint32_t is
// undefined.
uint32_t OffsetTime(uint32_t time, double key) {
    if (!std::isfinite(key)) return time;
    const double t = std::trunc(double(time) + key);
    if (t <= 0.0) return 0;  // a time never goes below the start
    if (t >= double(UINT32_MAX)) return UINT32_MAX;
    return uint32_t(t);
}

// Reads past the end of a short array as zero, so arrays shorter than Capacity can still be
// copied.
template <typename V, typename T = typename V::value_type>
T At(const V& v, int i) {
    return size_t(i) < v.size() ? v[size_t(i)] : T{};
}

}  // namespace

// Counts the kept records first, then allocates to that size and copies. The members are replaced
// only after the prompts and allocations, so a false return leaves this block as it was.
bool DRecordVKT::FilterRecords(const DRecordVKT& src, int filterKind, int firstRecord,
                               int lastRecord, double keyValue) {
    if (&src == this) return false;
    const int count = std::max(0, src.Capacity);
    // Record numbers arrive 1-based and inclusive; the sieve works with 0-based indexes.
    const int first = firstRecord - 1;
    const int last = lastRecord - 1;

    int kept = 0;
    {
        Sieve sieve(src, filterKind, first, last, keyValue);
        for (int i = 0; i < count; ++i)
            if (sieve.Keeps(i, count)) ++kept;
    }
    // Also reached when the source has no records at all.
    if (kept == 0) {
        dataFilePrompts().Message(
            "Invalid filter parameters -- all records deleted!!!  Original data restored.",
            "Filter Error");
        return false;
    }
    // Answering yes abandons this result, and the caller gets false just as for a failure.
    if (filterKind == Condense &&
        dataFilePrompts().AskYesNo("Was " + std::to_string(count) + " records, now " +
                                       std::to_string(kept) +
                                       " records.  Do you wish to recondense?",
                                   "Filter Count", false))
        return false;

    const int columns = std::clamp(src.ColumnCount, 0, MaxColumns);
    std::array<std::unique_ptr<DColVKT>, MaxColumns> cols;
    RecordArray<int32_t> numbers, dates, tods;
    RecordArray<uint32_t> times;
    try {
        numbers.resize(size_t(kept));
        times.resize(size_t(kept));
        dates.resize(size_t(kept));
        tods.resize(size_t(kept));
        for (int c = 0; c < columns; ++c) {
            if (!src.Columns[c]) continue;
            cols[c] = std::make_unique<DColVKT>();
            cols[c]->CopyAttributes(*src.Columns[c]);
            cols[c]->Values.resize(size_t(kept));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    // A new sieve is needed because the counting pass has moved the first one's reference.
    // Starting afresh repeats the same decisions, so exactly the counted entries are filled.
    Sieve sieve(src, filterKind, first, last, keyValue);
    int out = 0;
    for (int i = 0; i < count && out < kept; ++i) {
        if (!sieve.Keeps(i, count)) continue;
        const bool shifted = filterKind == OffsetIntervals && i >= first && i <= last;
        // Kept records carry their original numbers; they are not renumbered after gaps.
        numbers[out] = At(src.RecordNumbers, i);
        times[out] = shifted ? OffsetTime(At(src.Times, i), keyValue) : At(src.Times, i);
        dates[out] = At(src.Dates, i);
        tods[out] = At(src.TimesOfDay, i);
        for (int c = 0; c < columns; ++c)
            if (cols[c]) cols[c]->Values[out] = At(src.Columns[c]->Values, i);
        ++out;
    }

    RecordNumbers = std::move(numbers);
    Times = std::move(times);
    Dates = std::move(dates);
    TimesOfDay = std::move(tods);
    Columns = std::move(cols);
    RemovedCount = count - kept;
    Capacity = kept;
    ColumnCount = columns;
    ColumnMap = src.ColumnMap;
    return true;
}

// The caller owns the returned document. A nullptr can mean a refused filter, a Condense result
// the user wants to redo, or lack of memory.
DFileVKT* DFileVKT::CopyRange(int filterKind, int firstRecord, int lastRecord,
                              double keyValue) const {
    std::unique_ptr<DFileVKT> copy;
    try {
        copy = std::make_unique<DFileVKT>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    copy->AssignHead(*this);
    copy->Graph.Assign(Graph);
    if (!copy->Records->FilterRecords(*Records, filterKind, firstRecord, lastRecord, keyValue))
        return nullptr;
    // The copy's head counts what its block holds.
    copy->RecordCount = copy->Records->Capacity;
    copy->ColumnCount = uint8_t(copy->Records->ColumnCount);
    return copy.release();
}
