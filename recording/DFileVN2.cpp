#include "recording/DFileVN2.h"

#include "recording/VKTDate.h"
#include "recording/ExchangeHead.h"
#include "recording/VKTFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

const char VN2HeaderText[VN2HeaderTextSize + 1] = "QUELD VORN II Ver 3 DATA FILE\x1a";
const char VN2AltHeaderText[VN2HeaderTextSize + 1] = "VORN II EXPERIMENTAL DAT FILE\x1a";

namespace {

constexpr int64_t kDataOffset = VN2HeaderTextSize + VN2InfoSize;  // 225

const vktio::FileKind kVN2 = {"VN2", "Error - not an VN2 file.  Please retry.", VN2HeaderText, VN2AltHeaderText,
                              size_t(VN2HeaderTextSize)};

static_assert(sizeof(DTimeVN2) == VN2TimeEntrySize, "a time entry lies in memory as in the file");

void ReadInfo(vktio::ByteReader& r, DInfoVN2& h) {
    vktio::ReadSharedHead(r, h);
    h.RecordCount = r.I32();
    h.SampleWindow = r.I32();
    h.SampleRate = r.I32();
    h.IntervalWord = r.I16();
    r.Bytes(h.Reserved, sizeof h.Reserved);
    r.Skip(8);  // reference words of the in-memory tables
}

void WriteInfo(vktio::ByteWriter& w, const DInfoVN2& h) {
    vktio::WriteSharedHead(w, h);
    w.I32(h.RecordCount);
    w.I32(h.SampleWindow);
    w.I32(h.SampleRate);
    w.I16(h.IntervalWord);
    w.Bytes(h.Reserved, sizeof h.Reserved);
    w.Zeros(8);
}

// Product of a stored count and a factor, or false when it leaves int32.
bool Scaled(int64_t value, int64_t factor, int32_t& out) {
    const int64_t v = value * factor;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

// ---------------------------------------------------------------------------
// Reading

// Record times are held as hundredths in 32 bits.
bool TimeFits(int32_t seconds) { return seconds >= 0 && int64_t(seconds) * 100 <= int64_t(UINT32_MAX); }
// The largest time that fits, as an unsigned word (a negative time reads
// larger).
constexpr uint32_t kMaxSeconds = UINT32_MAX / 100;

bool BadTime(const vktio::ReadReport& report, size_t index, int32_t seconds) {
    return report.Damaged("record " + std::to_string(index + 1) + " has the time " + std::to_string(seconds) +
                          " s.  Please retry.");
}

// Everything before the time table: the head, its counts checked against
// the size of the input, and the channel and column tables.
bool ParseHead(vktio::Input& in, const vktio::ReadReport& report, DFileVN2base& v) {
    if (!vktio::ReadCheckedHead<VN2InfoSize>(in, report, v.Info, ReadInfo)) return false;
    const int64_t n = v.Info.ChannelCount;
    const int64_t c = v.Info.ColumnCount;
    const int64_t k = v.Info.RecordCount;
    const int64_t needed =
        kDataOffset + VN2ChannelEntrySize * n + VN2ColumnEntrySize * c + k * (VN2TimeEntrySize + 4 * c);
    if (!report.Holds(in, needed, k, c)) return false;

    char tables[MaxColumns * (VN2ChannelEntrySize + VN2ColumnEntrySize)];
    const size_t tableBytes = size_t(VN2ChannelEntrySize * n + VN2ColumnEntrySize * c);
    if (!in.Read(tables, tableBytes)) return report.EndedEarly();
    vktio::ByteReader t(tables, tableBytes);
    v.Channels.assign(size_t(n), DChannelVN2{});
    v.ColumnTable.assign(size_t(c), DColumnVN2{});
    // Kinds are taken as stored, also one the program has no name for (a
    // gauge reports 255 for some columns): such a column shows no kind name
    // and is written back with the same kind.
    for (auto& ch : v.Channels) {
        t.Text(ch.Name);
        ch.Kind = t.U8();
        ch.MinValue = t.F32();
        ch.MaxValue = t.F32();
        ch.Factor = t.F64();
        ch.LabelValue = t.F64();
        ch.RangeMin = t.F32();
        ch.RangeSpan = t.F32();
    }
    for (int64_t col = 0; col < c; ++col) {
        DColumnVN2& e = v.ColumnTable[size_t(col)];
        t.Text(e.Name);
        t.Text(e.Units);
        e.KindPlus1 = t.I16();
        t.Bytes(e.Reserved, sizeof e.Reserved);
    }
    return true;
}

// The rest of the file into the tables of v.
bool ParseTables(vktio::Input& in, const vktio::ReadReport& report, DFileVN2base& v) {
    if (!ParseHead(in, report, v)) return false;
    const size_t k = size_t(v.Info.RecordCount);
    const int c = v.Info.ColumnCount;
    v.TimeTable.resize(k);
    if (!in.ReadWords(reinterpret_cast<int32_t*>(v.TimeTable.data()), 2 * k)) return report.EndedEarly();
    for (size_t i = 0; i < k; ++i)
        if (!TimeFits(v.TimeTable[i].Seconds)) return BadTime(report, i, v.TimeTable[i].Seconds);
    for (int col = 0; col < c; ++col) {
        v.Values[col].resize(k);
        if (!in.ReadWords(v.Values[col].data(), k)) return report.EndedEarly();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Between the tables and a document

// The head fields of the document from the VN2 head, and a record block of
// its size. False when the memory cannot be had.
bool HeadIntoDoc(const DInfoVN2& h, DFileVKT& doc) {
    const int c = std::min<int>(h.ColumnCount, MaxColumns);
    vktio::SharedHeadIntoDoc(h, doc);
    doc.ColumnCount = uint8_t(c);
    doc.StartTime = h.StartTime / 10;
    doc.EndTime = h.EndTime / 10;
    doc.RecordCount = h.RecordCount;
    doc.SampleWindow = h.SampleWindow;
    doc.SampleRate = h.SampleRate / 10;
    // The dates and times of day follow from the start and the times, the
    // record numbers as a rule from their order.
    doc.Records->DeriveDays(MakeDateTime(doc.StartDate, doc.StartTime));
    doc.Records->DeriveNumbers();
    if (!doc.Records->Resize(c, h.RecordCount)) return false;
    doc.Records->Prefault();  // every caller fills every record
    return true;
}

// The column attributes from the channel and column tables.
void AttributesIntoDoc(const DFileVN2base& v, DFileVKT& doc) {
    DRecordVKT& rec = *doc.Records;
    const int c = rec.ColumnCount;
    const int n = std::min<int>(v.Info.ChannelCount, c);
    for (int i = 0; i < n; ++i) {
        const DChannelVN2& ch = v.Channels[i];
        DColVKT& col = *rec.Columns[i];
        col.Min.Value = ch.MinValue;
        col.Max.Value = ch.MaxValue;
        col.Kind = ch.Kind;
        col.Factor = ch.Factor;
        col.LabelValue = ch.LabelValue;
        col.RangeMin = ch.RangeMin;
        col.RangeSpan = ch.RangeSpan;
    }
    for (int i = 0; i < c; ++i) {
        const DColumnVN2& e = v.ColumnTable[i];
        DColVKT& col = *rec.Columns[i];
        CopyText(col.Name, TextOf(e.Name));
        CopyText(col.Units, TextOf(e.Units));
        if (i >= n) col.Kind = e.KindPlus1 - 1;
    }
    if (c > 0) doc.BatteryVoltage = float(rec.Columns[0]->LabelValue);
}

// The rest of the file straight into the document (a new file).
bool ParseDoc(vktio::Input& in, const vktio::ReadReport& report, DFileVKT& doc) {
    DFileVN2base v;
    if (!ParseHead(in, report, v)) return false;
    if (!HeadIntoDoc(v.Info, doc)) return report.NoMemory();
    DRecordVKT& rec = *doc.Records;
    const size_t k = size_t(v.Info.RecordCount);
    vktio::RecordTimeFill fill(doc);
    int64_t bad = -1;
    int32_t badSeconds = 0;
    uint32_t* times = rec.Times.data();
    const bool timesRead = in.Pieces(k, VN2TimeEntrySize, [&](const char* b, size_t first, size_t m) {
        // While the record numbers run 1, 2, 3... and the dates and times of
        // day are derived, a record's time is all there is to store: a piece
        // whose times all fit and whose numbers all count on is checked in
        // one pass and stored in another.
        if (rec.RecordNumbers.Derived() && rec.Dates.Derived() && rec.TimesOfDay.Derived()) {
            const uint32_t next = uint32_t(rec.RecordNumbers.Start() + int64_t(first));
            uint32_t odd = 0;
            for (size_t i = 0; i < m; ++i)
                odd |= uint32_t(vktio::LoadU32(b + 8 * i) > kMaxSeconds) |
                       uint32_t(vktio::LoadU32(b + 8 * i + 4) != next + uint32_t(i));
            if (odd == 0) {
                for (size_t i = 0; i < m; ++i) times[first + i] = vktio::LoadU32(b + 8 * i) * 100u;
                return true;
            }
        }
        // Record by record (a number that does not count on, a time that
        // does not fit).
        for (size_t i = 0; i < m; ++i) {
            const int32_t seconds = int32_t(vktio::LoadU32(b + 8 * i));
            if (!TimeFits(seconds)) {
                bad = int64_t(first + i);
                badSeconds = seconds;
                return false;
            }
            fill.Put(first + i, int32_t(vktio::LoadU32(b + 8 * i + 4)), int64_t(seconds) * 100);
        }
        return true;
    });
    if (bad >= 0) return BadTime(report, size_t(bad), badSeconds);
    if (!timesRead) return report.EndedEarly();
    for (int col = 0; col < rec.ColumnCount; ++col)
        if (!in.ReadF32AsDoubles(rec.Columns[col]->Values.data(), k)) return report.EndedEarly();
    AttributesIntoDoc(v, doc);
    return true;
}

// ---------------------------------------------------------------------------
// Writing

// The head and the channel and column tables for the document. False, with
// the reason shown, when the format cannot hold it.
bool HeadFromDoc(const DFileVKT* src, DFileVN2base& out) {
    if (!src) return false;
    const DRecordVKT& rec = *src->Records;
    const int c = src->ColumnCount;
    // The channel table describes the first n columns; never more than exist.
    const int n = std::min<int>(src->ChannelCount, c);
    const int64_t k = src->RecordCount;
    auto refuse = [](const std::string& why) {
        vktio::ShowError("Error - the data cannot be saved as a VN2 file: " + why + ".");
        return false;
    };
    if (const std::string why = vktio::IncompleteDocument(*src); !why.empty()) return refuse(why);
    if (const std::string why = vktio::HeadDatesProblem(*src); !why.empty()) return refuse(why);

    DInfoVN2 h;
    vktio::SharedHeadFromDoc(*src, h);
    h.ChannelCount = uint8_t(n);
    h.ColumnCount = uint8_t(c);
    if (!Scaled(src->StartTime, 10, h.StartTime) || !Scaled(src->EndTime, 10, h.EndTime))
        return refuse("its start or end time is out of range");
    if (!Scaled(src->SampleRate, 10, h.SampleRate)) return refuse("its sample rate is out of range");
    h.RecordCount = int32_t(k);
    h.SampleWindow = src->SampleWindow;
    h.IntervalWord = 29;
    out.Info = h;
    out.Channels.assign(size_t(n), DChannelVN2{});
    out.ColumnTable.assign(size_t(c), DColumnVN2{});
    for (int i = 0; i < n; ++i) {
        const DColVKT& col = *rec.Columns[i];
        DChannelVN2& ch = out.Channels[i];
        CopyText(ch.Name, TextOf(col.Name));
        ch.Kind = uint8_t(col.Kind & 0xFF);
        ch.MinValue = col.Min.Value;
        ch.MaxValue = col.Max.Value;
        ch.Factor = col.Factor;
        ch.LabelValue = col.LabelValue;
        ch.RangeMin = float(col.RangeMin);
        ch.RangeSpan = float(col.RangeSpan);
    }
    for (int i = 0; i < c; ++i) {
        const DColVKT& col = *rec.Columns[i];
        DColumnVN2& e = out.ColumnTable[i];
        CopyText(e.Name, TextOf(col.Name));
        CopyText(e.Units, TextOf(col.Units));  // the field holds 8 characters
        e.KindPlus1 = int16_t(col.Kind + 1);
    }
    return true;
}

// The header text, the head and the channel and column tables.
void WriteHeadAndTables(vktio::ByteWriter& w, const DFileVN2base& v) {
    w.Bytes(VN2HeaderText, VN2HeaderTextSize);
    WriteInfo(w, v.Info);
    for (size_t i = 0; i < v.Info.ChannelCount; ++i) {
        const DChannelVN2& ch = v.Channels[i];
        vktio::WriteText(w, ch.Name);
        w.U8(ch.Kind);
        w.F32(ch.MinValue);
        w.F32(ch.MaxValue);
        w.F64(ch.Factor);
        w.F64(ch.LabelValue);
        w.F32(ch.RangeMin);
        w.F32(ch.RangeSpan);
    }
    for (size_t i = 0; i < v.Info.ColumnCount; ++i) {
        const DColumnVN2& e = v.ColumnTable[i];
        vktio::WriteText(w, e.Name);
        vktio::WriteText(w, e.Units);
        w.I16(e.KindPlus1);
        w.Bytes(e.Reserved, sizeof e.Reserved);
    }
}

}  // namespace

namespace {

bool ReadVN2(DFileVN2& out, const vktio::Source& from) {
    return vktio::ReadNew<DFileVN2base>(kVN2, from, out, ParseTables, [](DFileVN2& o, DFileVN2base& tmp) {
        tmp.Saved = 1;
        static_cast<DFileVN2base&>(o) = std::move(tmp);
    });
}

bool ReadVN2Doc(DFileVKT& doc, const vktio::Source& from) {
    return vktio::ReadNew<DFileVKT>(kVN2, from, doc, ParseDoc, [](DFileVKT& o, DFileVKT& tmp) { o.Swap(tmp); });
}

}  // namespace

bool DFileVN2::ReadFile(const std::string& fileName) { return ReadVN2(*this, vktio::Source::File(fileName)); }

bool DFileVN2::ReadFromBytes(const char* data, size_t size, const std::string& name) {
    return ReadVN2(*this, vktio::Source::Bytes(data, size, name));
}

bool DFileVN2::ReadInto(DFileVKT& doc, const std::string& fileName) {
    return ReadVN2Doc(doc, vktio::Source::File(fileName));
}

bool DFileVN2::ReadInto(DFileVKT& doc, const char* data, size_t size, const std::string& name) {
    return ReadVN2Doc(doc, vktio::Source::Bytes(data, size, name));
}

bool DFileVN2::WriteFile(const std::string& fileName) {
    if (fileName.empty()) return false;
    const size_t n = Info.ChannelCount;
    const size_t c = Info.ColumnCount;
    const int64_t k = Info.RecordCount;
    bool consistent = c <= size_t(MaxColumns) && n <= c && k >= 0 && Channels.size() >= n &&
                      ColumnTable.size() >= c && TimeTable.size() >= size_t(k);
    for (size_t col = 0; consistent && col < c; ++col) consistent = Values[col].size() >= size_t(k);
    if (!consistent) return vktio::RefuseSave(fileName, "the VN2 data are incomplete");
    const bool ok = vktio::WriteDataFile(fileName, [&](vktio::ByteWriter& w) {
        WriteHeadAndTables(w, *this);
        w.I32Array(reinterpret_cast<const int32_t*>(TimeTable.data()), 2 * size_t(k));
        for (size_t col = 0; col < c; ++col) w.F32Array(Values[col].data(), size_t(k));
    });
    if (ok) Saved = 1;
    return ok;
}

bool DFileVN2::WriteFrom(const DFileVKT& doc, const std::string& fileName) {
    DFileVN2base head;
    if (!HeadFromDoc(&doc, head)) return false;
    if (fileName.empty()) return false;
    const DRecordVKT& rec = *doc.Records;
    const size_t k = size_t(head.Info.RecordCount);
    return vktio::WriteDataFile(fileName, [&](vktio::ByteWriter& w) {
        WriteHeadAndTables(w, head);
        const uint32_t* times = rec.Times.data();
        // Derived record numbers are worked out as they go.
        const int32_t* numbers = rec.RecordNumbers.Derived() ? nullptr : rec.RecordNumbers.StoredArray().data();
        const int64_t from = rec.RecordNumbers.Start();
        w.Rows(k, VN2TimeEntrySize, [times, numbers, from](char* out, size_t first, size_t m) {
            for (size_t i = 0; i < m; ++i) {
                vktio::StoreLE(out + 8 * i, int32_t(times[first + i] / 100));
                vktio::StoreLE(out + 8 * i + 4, numbers ? numbers[first + i] : int32_t(from + int64_t(first + i)));
            }
        });
        for (int col = 0; col < head.Info.ColumnCount; ++col) w.F32FromDoubles(rec.Columns[col]->Values.data(), k);
    });
}

bool DFileVN2::FromVKT(const DFileVKT* src) {
    DFileVN2base out;
    if (!HeadFromDoc(src, out)) return false;
    const DRecordVKT& rec = *src->Records;
    const int64_t k = out.Info.RecordCount;
    try {
        out.TimeTable.resize(size_t(k));
        for (int col = 0; col < out.Info.ColumnCount; ++col) out.Values[col].resize(size_t(k));
    } catch (const std::bad_alloc&) {
        vktio::ShowError("Error - the data cannot be saved as a VN2 file: there is not enough memory.");
        return false;
    }
    for (int64_t r = 0; r < k; ++r) {
        out.TimeTable[r].Seconds = int32_t(rec.Times[r] / 100);
        out.TimeTable[r].RecordNumber = rec.RecordNumbers[r];
    }
    for (int col = 0; col < out.Info.ColumnCount; ++col) {
        const double* values = rec.Columns[col]->Values.data();
        float* outValues = out.Values[col].data();
        for (int64_t r = 0; r < k; ++r) outValues[r] = float(values[r]);
    }
    out.Saved = Saved;
    *static_cast<DFileVN2base*>(this) = std::move(out);
    return true;
}

bool DFileVKT::FromVN2(const DFileVN2* src) {
    if (!src) return false;
    const DInfoVN2& h = src->Info;
    const int c = std::min<int>(h.ColumnCount, MaxColumns);
    const int n = std::min<int>(h.ChannelCount, c);
    const int64_t k = h.RecordCount;
    // A DFileVN2 from ReadFile or FromVKT always passes these checks; one
    // filled by hand that does not is refused rather than read past its end.
    bool consistent = k >= 0 && src->TimeTable.size() >= size_t(k) && src->Channels.size() >= size_t(n) &&
                      src->ColumnTable.size() >= size_t(c);
    for (int col = 0; consistent && col < c; ++col) consistent = src->Values[col].size() >= size_t(k);
    if (!consistent) return false;

    DFileVKT tmp;
    if (!HeadIntoDoc(h, tmp)) return false;
    DRecordVKT& rec = *tmp.Records;
    vktio::RecordTimeFill fill(tmp);
    for (int64_t r = 0; r < k; ++r) fill.Put(size_t(r), src->TimeTable[r].RecordNumber, int64_t(src->TimeTable[r].Seconds) * 100);
    for (int col = 0; col < c; ++col) {
        double* values = rec.Columns[col]->Values.data();
        const float* in = src->Values[col].data();
        for (int64_t r = 0; r < k; ++r) values[r] = in[r];
    }
    AttributesIntoDoc(*src, tmp);
    Swap(tmp);
    return true;
}
