#include "recording/DFileDAT.h"

#include "recording/VKTDate.h"
#include "recording/ExchangeHead.h"
#include "recording/VKTFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

const char DATHeaderText[DATHeaderTextSize + 1] = "KOVR v2.0 DATA FILE     \x1a";

namespace {

using vktio::Saturate;

constexpr int64_t kTablesOffset = DATHeaderTextSize + DATInfoSize;  // 227

const vktio::FileKind kDAT = {"DAT", "Error - not a DAT file.  Please retry.", DATHeaderText, nullptr,
                              size_t(DATHeaderTextSize)};

static_assert(sizeof(DRecordDAT) == DATBlockSize, "the blocks lie back to back as the record stream");

void ReadInfo(vktio::ByteReader& r, DInfoDAT& h) {
    vktio::ReadSharedHead(r, h);
    h.RecordCount = r.I16();
    h.SampleWindow = r.I16();
    h.SampleRate = r.I32();
    r.Skip(8);  // reference words of the in-memory tables
    h.SecondKindPlus1 = r.U8();
    h.SecondFactor = r.F64();
    h.SecondLabelValue = r.F64();
    h.OneWord = r.I16();
    h.CountWord = r.I16();
}

void WriteInfo(vktio::ByteWriter& w, const DInfoDAT& h) {
    vktio::WriteSharedHead(w, h);
    w.I16(h.RecordCount);
    w.I16(h.SampleWindow);
    w.I32(h.SampleRate);
    w.Zeros(8);
    w.U8(h.SecondKindPlus1);
    w.F64(h.SecondFactor);
    w.F64(h.SecondLabelValue);
    w.I16(h.OneWord);
    w.I16(h.CountWord);
}

// A record's time must stay a time after the start that the record block
// can hold (hundredths in 32 bits).
bool RecordSecondsFit(int64_t seconds) { return seconds >= 0 && seconds * 100 <= int64_t(UINT32_MAX); }
bool RecordLiesOutside(const vktio::ReadReport& report, int64_t index, int64_t seconds) {
    return report.Damaged("record " + std::to_string(index + 1) + " lies " + std::to_string(seconds) +
                          " s from the start.  Please retry.");
}

// What a DAT file whose record stream ends before the records its head
// announces is told, once the records it holds have been read.
struct ShortStream {
    int64_t announced = -1;  // the head's record count; -1 when the stream holds them all
    int64_t held = 0;        // whole records in the stream
    int64_t needed = 0;      // bytes the announced records take
    int64_t streamLength = 0;

    void Tell(const vktio::ReadReport& report) const {
        if (announced < 0) return;
        report.Short("it announces " + std::to_string(announced) + " records but holds only " +
                     std::to_string(held) + (held == 1 ? " whole record" : " whole records") + " (" +
                     std::to_string(streamLength) + " of the " + std::to_string(needed) +
                     " bytes of records).  The records it holds were opened.");
    }
};

// The head and the two tables of a DAT file after its header text, into
// `tmp` (a new object); streamLength: the bytes of the record stream. A
// stream that ends before the records the head announces leaves the head's
// record count at the whole records it holds, and `shortStream` says so.
bool ParseDATHead(vktio::Input& in, const vktio::ReadReport& report, DFileDAT& tmp, int64_t& streamLength,
                  ShortStream& shortStream) {
    if (!vktio::ReadCheckedHead<DATInfoSize>(in, report, tmp.Info, ReadInfo)) return false;
    const int64_t n = tmp.Info.ChannelCount;
    const int64_t c = tmp.Info.ColumnCount;
    const int64_t k = tmp.Info.RecordCount;
    const int64_t tableBytes = DATChannelEntrySize * n + DATColumnEntrySize * c;
    const int64_t streamStart = kTablesOffset + tableBytes;
    if (in.Size() < streamStart) return report.Truncated("it ends inside its tables.  Please retry.");
    streamLength = in.Size() - streamStart;
    const int64_t recordSize = 6 + 4 * c;
    const int64_t needed = k * recordSize;
    if (streamLength < needed) {
        shortStream = ShortStream{k, streamLength / recordSize, needed, streamLength};
        tmp.Info.RecordCount = int16_t(shortStream.held);
    }

    char tables[MaxColumns * (DATChannelEntrySize + DATColumnEntrySize)];
    if (!in.Read(tables, size_t(tableBytes))) return report.EndedEarly();
    vktio::ByteReader t(tables, size_t(tableBytes));
    tmp.Channels.assign(size_t(n), DChannelDAT{});
    tmp.ColumnTable.assign(size_t(c), DColumnDAT{});
    for (auto& ch : tmp.Channels) {
        t.Text(ch.Name);
        ch.MinValue = t.F64();
        ch.MaxValue = t.F64();
    }
    for (auto& e : tmp.ColumnTable) {
        t.Text(e.Name);
        t.Text(e.Units);
        e.MinValue = t.F64();
        e.MinTime = t.I32();
        e.MinDate = t.I16();
        e.MinRecord = t.U16();
        e.MaxValue = t.F64();
        e.MaxTime = t.I32();
        e.MaxDate = t.I16();
        e.MaxRecord = t.U16();
    }
    return true;
}

// The rest of a DAT file after its header text, into `tmp` (a new object).
bool ParseDAT(vktio::Input& in, const vktio::ReadReport& report, DFileDAT& tmp) {
    int64_t streamLength = 0;
    ShortStream shortStream;
    if (!ParseDATHead(in, report, tmp, streamLength, shortStream)) return false;
    const int64_t k = tmp.Info.RecordCount;
    // The stream, to the end of the file, straight into the blocks.
    tmp.Blocks.assign(size_t(std::max<int64_t>(1, (streamLength + DATBlockSize - 1) / DATBlockSize)), DRecordDAT{});
    if (!in.Read(reinterpret_cast<char*>(tmp.Blocks.data()), size_t(streamLength))) return report.EndedEarly();
    tmp.StreamLength = streamLength;

    int64_t seconds = 0;
    int16_t number;
    int32_t interval;
    for (int64_t i = 0; i < k; ++i) {
        if (tmp.ReadRecord(number, interval, nullptr) != 0) break;  // checked above
        seconds += interval;
        if (!RecordSecondsFit(seconds)) return RecordLiesOutside(report, i, seconds);
    }
    tmp.Rewind();
    tmp.Saved = 1;
    shortStream.Tell(report);
    return true;
}

}  // namespace

int DFileDAT::RecordSize() const { return 6 + 4 * int(Info.ColumnCount); }

void DFileDAT::Rewind() {
    RecordCounter = 0;
    BytePosition = 0;
}

void DFileDAT::AppendRecord(int16_t recordNumber, int32_t interval, const float* values) {
    char buf[6 + 4 * 255];
    const size_t size = size_t(RecordSize());
    vktio::StoreLE(buf, recordNumber);
    vktio::StoreLE(buf + 2, interval);
    for (size_t i = 0; i < Info.ColumnCount; ++i) vktio::StoreF32(buf + 6 + 4 * i, values ? values[i] : 0.0f);
    // Into the blocks, a piece per block touched.
    for (size_t done = 0; done < size;) {
        const size_t block = size_t(BytePosition / DATBlockSize);
        const size_t at = size_t(BytePosition % DATBlockSize);
        while (Blocks.size() <= block) Blocks.emplace_back();
        const size_t piece = std::min(size - done, size_t(DATBlockSize) - at);
        std::memcpy(&Blocks[block].Data[at], buf + done, piece);
        done += piece;
        BytePosition += int64_t(piece);
    }
    // A block that has just filled up gets its successor at once.
    while (Blocks.size() <= size_t(BytePosition / DATBlockSize)) Blocks.emplace_back();
    StreamLength = std::max(StreamLength, BytePosition);
    ++RecordCounter;
    Saved = 0;
}

int DFileDAT::ReadRecord(int16_t& recordNumber, int32_t& interval, float* values) {
    const int size = RecordSize();
    if (RecordCounter >= Info.RecordCount) return -1;
    // The stream ends with the data: never read into what is not there.
    const int64_t end = std::min<int64_t>(StreamLength, int64_t(Blocks.size()) * DATBlockSize);
    if (BytePosition + size > end) return -1;
    // The blocks lie back to back: the record is one run of the stream.
    const char* at = reinterpret_cast<const char*>(Blocks.data()) + BytePosition;
    vktio::ByteReader r(at, size_t(size));
    recordNumber = r.I16();
    interval = r.I32();
    if (values) r.F32Array(values, Info.ColumnCount);
    BytePosition += size;
    ++RecordCounter;
    return 0;
}

namespace {

bool ReadDAT(DFileDAT& out, const vktio::Source& from) {
    return vktio::ReadNew<DFileDAT>(kDAT, from, out, ParseDAT, [](DFileDAT& o, DFileDAT& tmp) {
        static_cast<DFileDATbase&>(o) = std::move(tmp);
    });
}

}  // namespace

bool DFileDAT::ReadFile(const std::string& fileName) { return ReadDAT(*this, vktio::Source::File(fileName)); }

bool DFileDAT::ReadFromBytes(const char* data, size_t size, const std::string& name) {
    return ReadDAT(*this, vktio::Source::Bytes(data, size, name));
}

namespace {

// Everything of a DAT file before its record stream.
void WriteHeadAndTables(vktio::ByteWriter& w, const DFileDATbase& d) {
    w.Bytes(DATHeaderText, DATHeaderTextSize);
    WriteInfo(w, d.Info);
    for (size_t i = 0; i < d.Info.ChannelCount; ++i) {
        vktio::WriteText(w, d.Channels[i].Name);
        w.F64(d.Channels[i].MinValue);
        w.F64(d.Channels[i].MaxValue);
    }
    for (size_t i = 0; i < d.Info.ColumnCount; ++i) {
        const DColumnDAT& e = d.ColumnTable[i];
        vktio::WriteText(w, e.Name);
        vktio::WriteText(w, e.Units);
        w.F64(e.MinValue);
        w.I32(e.MinTime);
        w.I16(e.MinDate);
        w.U16(e.MinRecord);
        w.F64(e.MaxValue);
        w.I32(e.MaxTime);
        w.I16(e.MaxDate);
        w.U16(e.MaxRecord);
    }
}

// The head and tables of a DAT file for a document (refused, with the
// reason shown, when the format cannot hold it).
bool DATHeadFromDoc(const DFileVKT* src, DFileDATbase& out);

// The blocks a record stream of that many bytes takes: one for each block
// it fills and one more, so a stream that ends on a block's end is followed
// by a whole zero block (AppendRecord links the next block as soon as one
// fills up).
size_t BlocksFor(size_t streamBytes) { return streamBytes / DATBlockSize + 1; }

// Records first .. first+m-1 of a document of c columns as DAT records,
// back to back at out. Intervals are differences of the whole seconds of
// the record times, so the dropped hundredths never add up along the file;
// previous: the whole seconds of the record before `first` (0 before the
// first), updated.
void EncodeRecords(const DRecordVKT& rec, int c, size_t first, size_t m, char* out, int64_t& previous) {
    const size_t recordSize = size_t(6 + 4 * c);
    for (size_t r = first; r < first + m; ++r, out += recordSize) {
        const int64_t seconds = rec.Times[r] / 100;
        vktio::StoreLE(out, int16_t(r + 1));
        vktio::StoreLE(out + 2, Saturate(seconds - previous));
        for (int col = 0; col < c; ++col) vktio::StoreF32(out + 6 + 4 * col, float(rec.Columns[col]->Values[r]));
        previous = seconds;
    }
}

}  // namespace

bool DFileDAT::WriteFile(const std::string& fileName) {
    if (fileName.empty()) return false;
    const size_t n = Info.ChannelCount;
    const size_t c = Info.ColumnCount;
    if (c > size_t(MaxColumns) || n > c || Channels.size() < n || ColumnTable.size() < c || Blocks.empty())
        return vktio::RefuseSave(fileName, "the DAT data are incomplete");
    const bool ok = vktio::WriteDataFile(fileName, [&](vktio::ByteWriter& w) {
        WriteHeadAndTables(w, *this);
        w.Bytes(Blocks.data(), Blocks.size() * sizeof(DRecordDAT));
    });
    if (ok) Saved = 1;
    return ok;
}

bool DFileDAT::WriteFrom(const DFileVKT& doc, const std::string& fileName) {
    if (fileName.empty()) return false;
    DFileDATbase head;
    if (!DATHeadFromDoc(&doc, head)) return false;
    const DRecordVKT& rec = *doc.Records;
    const int c = head.Info.ColumnCount;
    const size_t k = size_t(head.Info.RecordCount);
    const size_t recordSize = size_t(6 + 4 * c);
    // The stream as FromVKT lays it into blocks, zeros to the end.
    const size_t stream = k * recordSize;
    const size_t padding = BlocksFor(stream) * DATBlockSize - stream;
    return vktio::WriteDataFile(fileName, [&](vktio::ByteWriter& w) {
        WriteHeadAndTables(w, head);
        int64_t previous = 0;
        w.Rows(k, recordSize,
               [&](char* out, size_t first, size_t m) { EncodeRecords(rec, c, first, m, out, previous); });
        w.Zeros(padding);
    });
}

namespace {

bool DATHeadFromDoc(const DFileVKT* src, DFileDATbase& out) {
    if (!src) return false;
    const DRecordVKT& rec = *src->Records;
    const int c = src->ColumnCount;
    const int n = std::min<int>(src->ChannelCount, c);
    const int64_t k = src->RecordCount;
    auto refuse = [](const std::string& why) {
        vktio::ShowError("Error - the data cannot be saved as a DAT file: " + why + ".");
        return false;
    };
    if (const std::string why = vktio::IncompleteDocument(*src); !why.empty()) return refuse(why);
    if (k > DATMaxRecords)
        return refuse("it holds " + std::to_string(k) + " records and the format holds at most " +
                      std::to_string(DATMaxRecords));
    if (const std::string why = vktio::HeadDatesProblem(*src); !why.empty()) return refuse(why);
    if (src->SampleWindow / 10 < INT16_MIN || src->SampleWindow / 10 > INT16_MAX)
        return refuse("its sample window of " + std::to_string(src->SampleWindow / 1000.0) +
                      " psi is larger than the format holds");

    DInfoDAT& h = out.Info;
    vktio::SharedHeadFromDoc(*src, h);
    h.ChannelCount = uint8_t(n);
    h.ColumnCount = uint8_t(c);
    h.StartTime = src->StartTime / 100;
    h.EndTime = src->EndTime / 100;
    h.RecordCount = int16_t(k);
    h.SampleWindow = int16_t(src->SampleWindow / 10);
    h.SampleRate = src->SampleRate / 100;
    h.OneWord = 1;
    h.CountWord = int16_t(k);

    auto stored = [](int32_t date) -> int16_t {
        // An extreme's date that the count cannot hold (0 before any
        // extremes were computed) is stored as 0.
        return FitsExchangeDays(date) ? ExchangeDaysFromDate(date) : int16_t(0);
    };
    auto recordNo = [](int32_t r) { return uint16_t(std::clamp<int32_t>(r, 0, UINT16_MAX)); };
    try {
        out.Channels.assign(size_t(n), DChannelDAT{});
        out.ColumnTable.assign(size_t(c), DColumnDAT{});
    } catch (const std::bad_alloc&) {
        return refuse("there is not enough memory");
    }
    for (int i = 0; i < c; ++i) {
        const DColVKT& col = *rec.Columns[i];
        DColumnDAT& e = out.ColumnTable[i];
        CopyText(e.Name, TextOf(col.Name));
        CopyText(e.Units, TextOf(col.Units));
        e.MinValue = col.Min.Value;
        e.MinTime = col.Min.TimeOfDay / 100;
        e.MinDate = stored(col.Min.Date);
        e.MinRecord = recordNo(col.Min.RecordNumber);
        e.MaxValue = col.Max.Value;
        e.MaxTime = col.Max.TimeOfDay / 100;
        e.MaxDate = stored(col.Max.Date);
        e.MaxRecord = recordNo(col.Max.RecordNumber);
        if (i == 1) {
            h.SecondKindPlus1 = uint8_t(col.Kind + 1);
            h.SecondFactor = col.Factor;
            h.SecondLabelValue = col.LabelValue;
        }
    }
    for (int i = 0; i < n; ++i) {
        const DColVKT& col = *rec.Columns[i];
        CopyText(out.Channels[i].Name, TextOf(col.Name));
        out.Channels[i].MinValue = col.Min.Value;
        out.Channels[i].MaxValue = col.Max.Value;
    }

    return true;
}

}  // namespace

bool DFileDAT::FromVKT(const DFileVKT* src) {
    DFileDATbase out;
    if (!DATHeadFromDoc(src, out)) return false;
    const DRecordVKT& rec = *src->Records;
    const int c = out.Info.ColumnCount;
    const int64_t k = out.Info.RecordCount;
    DFileDAT tmp;
    static_cast<DFileDATbase&>(tmp) = std::move(out);
    // The records back to back in the blocks, as AppendRecord lays them.
    const size_t stream = size_t(k) * size_t(tmp.RecordSize());
    tmp.Blocks.assign(BlocksFor(stream), DRecordDAT{});
    int64_t previous = 0;
    EncodeRecords(rec, c, 0, size_t(k), reinterpret_cast<char*>(tmp.Blocks.data()), previous);
    tmp.StreamLength = int64_t(stream);
    if (k > 0) tmp.Saved = 0;
    tmp.Rewind();
    *static_cast<DFileDATbase*>(this) = std::move(static_cast<DFileDATbase&>(tmp));
    return true;
}

namespace {

// The head fields and column attributes of a document from a DAT head and
// tables, and a record block of the head's size. False when the tables
// are short or the memory cannot be had.
bool DATHeadIntoDoc(const DFileDATbase& src, DFileVKT& tmp) {
    const DInfoDAT& h = src.Info;
    const int c = std::min<int>(h.ColumnCount, MaxColumns);
    const int k = std::max<int>(0, h.RecordCount);
    if (src.ColumnTable.size() < size_t(c)) return false;
    vktio::SharedHeadIntoDoc(h, tmp);
    tmp.ColumnCount = uint8_t(c);
    tmp.StartTime = Saturate(int64_t(h.StartTime) * 100);
    tmp.EndTime = Saturate(int64_t(h.EndTime) * 100);
    tmp.RecordCount = k;
    tmp.SampleWindow = int32_t(h.SampleWindow) * 10;
    tmp.SampleRate = Saturate(int64_t(h.SampleRate) * 100);
    // The dates and times of day follow from the start and the times, the
    // record numbers as a rule from their order.
    tmp.Records->DeriveDays(MakeDateTime(tmp.StartDate, tmp.StartTime));
    tmp.Records->DeriveNumbers();
    if (!tmp.Records->Resize(c, k)) return false;
    DRecordVKT& rec = *tmp.Records;
    rec.Prefault();  // every caller fills every record

    for (int i = 0; i < c; ++i) {
        const DColumnDAT& e = src.ColumnTable[i];
        DColVKT& col = *rec.Columns[i];
        CopyText(col.Name, TextOf(e.Name));
        CopyText(col.Units, TextOf(e.Units));
        col.Min = DExtremeVKT{float(e.MinValue), Saturate(int64_t(e.MinTime) * 100),
                              DateFromExchangeDays(e.MinDate), e.MinRecord};
        col.Max = DExtremeVKT{float(e.MaxValue), Saturate(int64_t(e.MaxTime) * 100),
                              DateFromExchangeDays(e.MaxDate), e.MaxRecord};
        // The kind is taken as stored, also one the program has no name for
        // (a header byte of 0 gives -1): it is written back the same.
        if (i == 1) {  // the header's second-column fields, only when there is one
            col.Kind = int(h.SecondKindPlus1) - 1;
            col.Factor = h.SecondFactor;
            col.LabelValue = h.SecondLabelValue;
        }
    }
    return true;
}

// Record numbers, times, dates and times of day of the records, in order,
// from the records' intervals.
class DATRecordFill {
public:
    explicit DATRecordFill(DFileVKT& doc) : fill_(doc) {}
    void Put(size_t r, int16_t number, int32_t interval) {
        time_ = std::clamp<int64_t>(time_ + int64_t(interval) * 100, 0, UINT32_MAX);
        fill_.Put(r, number, time_);
    }

private:
    vktio::RecordTimeFill fill_;
    int64_t time_ = 0;
};

// The rest of a DAT file straight into the document (a new one).
bool ParseDATDoc(vktio::Input& in, const vktio::ReadReport& report, DFileVKT& doc) {
    DFileDAT head;
    int64_t streamLength = 0;
    ShortStream shortStream;
    if (!ParseDATHead(in, report, head, streamLength, shortStream)) return false;
    if (!DATHeadIntoDoc(head, doc)) return report.NoMemory();
    DRecordVKT& rec = *doc.Records;
    const int c = rec.ColumnCount;
    const size_t k = size_t(doc.RecordCount);
    const size_t recordSize = size_t(head.RecordSize());
    DATRecordFill fill(doc);
    int64_t seconds = 0;
    int64_t bad = -1;
    const bool read = in.Pieces(k, recordSize, [&](const char* b, size_t first, size_t m) {
        for (size_t i = 0; i < m; ++i, b += recordSize) {
            const size_t r = first + i;
            const int32_t interval = int32_t(vktio::LoadU32(b + 2));
            seconds += interval;
            if (!RecordSecondsFit(seconds)) {
                bad = int64_t(r);
                return false;
            }
            fill.Put(r, int16_t(uint16_t(uint8_t(b[0]) | uint8_t(b[1]) << 8)), interval);
            for (int col = 0; col < c; ++col) rec.Columns[col]->Values[r] = vktio::LoadF32(b + 6 + 4 * col);
        }
        return true;
    });
    if (bad >= 0) return RecordLiesOutside(report, bad, seconds);
    if (!read) return report.EndedEarly();
    shortStream.Tell(report);
    return true;
}

}  // namespace

bool DFileDAT::ReadInto(DFileVKT& doc, const std::string& fileName) {
    return vktio::ReadNew<DFileVKT>(kDAT, vktio::Source::File(fileName), doc, ParseDATDoc,
                                    [](DFileVKT& o, DFileVKT& tmp) { o.Swap(tmp); });
}

bool DFileVKT::FromDAT(DFileDAT* src) {
    if (!src) return false;
    DFileVKT tmp;
    if (!DATHeadIntoDoc(*src, tmp)) return false;
    DRecordVKT& rec = *tmp.Records;
    const int c = rec.ColumnCount;
    const int k = tmp.RecordCount;

    src->Rewind();
    DATRecordFill fill(tmp);
    float values[MaxColumns * 17];
    int read = 0;
    for (; read < k; ++read) {
        int16_t number;
        int32_t interval;
        if (src->ReadRecord(number, interval, values) != 0) break;
        fill.Put(size_t(read), number, interval);
        for (int col = 0; col < c; ++col) rec.Columns[col]->Values[read] = values[col];
    }
    if (read < k) {
        // A stream that ends early (only possible for a DFileDAT filled by
        // hand): keep what was read, and no undefined records.
        tmp.RecordCount = read;
        rec.Truncate(read);
    }
    Swap(tmp);
    return true;
}
