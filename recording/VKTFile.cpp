// The VKT file: the program's own image of a DFileVKT.
//
//   0    25      header text "KOVR32 v1.0 DATA FILE   " and 0x1A
//   25   225     head (the 25 head fields, back to back)
//   250  240     record-block image (counts, column map; reference words zero)
//   490  4k      record numbers, int32
//        4k      times, uint32 (hundredths since the start)
//        4k x c  each column's values as float32, column 0 first
// k = the head's RecordCount, c = the head's ColumnCount. Dates and times of
// day are not stored: the reader derives them from the start and the times.
#include "recording/VKTFile.h"

#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <algorithm>
#include <cstring>

const char VKTHeaderText[VKTHeaderTextSize + 1] = "KOVR32 v1.0 DATA FILE   \x1a";

namespace {

const vktio::FileKind kVKT = {"VKT", "Error - not a VKT file.  Please retry.", VKTHeaderText, nullptr,
                              size_t(VKTHeaderTextSize)};

void ReadHead(vktio::ByteReader& r, DFileVKT& f) {
    f.StartTime = r.I32();
    f.StartDate = r.I32();
    f.EndTime = r.I32();
    f.EndDate = r.I32();
    f.ClockTime = r.I32();
    f.ClockDate = r.I32();
    f.RecordCount = r.I32();
    f.SampleWindow = r.I32();
    f.SampleRate = r.I32();
    f.Reserved1 = r.I32();
    f.Reserved2 = r.I32();
    f.BatteryVoltage = r.F32();
    f.BackupBattery = r.F32();
    f.BackupVoltage = r.F32();
    f.MemoryFree = r.F32();
    f.OvlValue = r.F32();
    f.StatusByte = r.I32();
    f.MaxIntervalCount = r.I32();
    f.ChannelCount = r.U8();
    f.ColumnCount = r.U8();
    r.Text(f.SerialNumber);
    r.Text(f.WellName);
    r.Text(f.Company);
    r.Text(f.Location);
    r.Text(f.ExtraText);
}

void WriteHead(vktio::ByteWriter& w, const DFileVKT& f) {
    w.I32(f.StartTime);
    w.I32(f.StartDate);
    w.I32(f.EndTime);
    w.I32(f.EndDate);
    w.I32(f.ClockTime);
    w.I32(f.ClockDate);
    w.I32(f.RecordCount);
    w.I32(f.SampleWindow);
    w.I32(f.SampleRate);
    w.I32(f.Reserved1);
    w.I32(f.Reserved2);
    w.F32(f.BatteryVoltage);
    w.F32(f.BackupBattery);
    w.F32(f.BackupVoltage);
    w.F32(f.MemoryFree);
    w.F32(f.OvlValue);
    w.I32(f.StatusByte);
    w.I32(f.MaxIntervalCount);
    w.U8(f.ChannelCount);
    w.U8(f.ColumnCount);
    vktio::WriteText(w, f.SerialNumber);
    vktio::WriteText(w, f.WellName);
    vktio::WriteText(w, f.Company);
    vktio::WriteText(w, f.Location);
    vktio::WriteText(w, f.ExtraText);
}

// The file's k record numbers into a block whose numbers are derived: they
// stay derived while they run 1, 2, 3..., and are stored from the first
// one that does not.
bool ReadRecordNumbers(vktio::Input& in, RecordColumn& numbers, size_t k) {
    return in.Pieces(k, 4, [&numbers](const char* b, size_t first, size_t m) {
        size_t i = 0;
        if (numbers.Derived()) {
            // One pass over the piece tells whether it counts on; only one
            // that does not is searched for where it stops.
            const uint32_t next = uint32_t(numbers.Start() + int64_t(first));
            uint32_t odd = 0;
            for (size_t j = 0; j < m; ++j) odd |= vktio::LoadU32(b + 4 * j) ^ (next + uint32_t(j));
            if (odd == 0) return true;
            while (vktio::LoadU32(b + 4 * i) == next + uint32_t(i)) ++i;
        }
        int32_t* out = numbers.data() + first;  // stores a derived column first
        for (; i < m; ++i) out[i] = int32_t(vktio::LoadU32(b + 4 * i));
        return true;
    });
}

// The record numbers of a block as the file holds them.
void WriteRecordNumbers(vktio::ByteWriter& w, const RecordColumn& numbers, size_t k) {
    if (!numbers.Derived()) {
        w.I32Array(numbers.StoredArray().data(), k);
        return;
    }
    const int64_t from = numbers.Start();
    w.Rows(k, 4, [from](char* out, size_t first, size_t m) {
        for (size_t i = 0; i < m; ++i) vktio::StoreLE(out + 4 * i, int32_t(from + int64_t(first + i)));
    });
}

// The rest of a VKT file after its header text, into `out` (a new file).
bool ParseVKT(vktio::Input& in, const vktio::ReadReport& report, DFileVKT& out) {
    if (in.Size() < VKTDataOffset) return report.Truncated("it ends inside its head.  Please retry.");
    char head[VKTDataOffset - VKTHeaderTextSize];
    if (!in.Read(head, sizeof head)) return report.CannotOpen(in.Error());
    vktio::ByteReader r(head, sizeof head);
    ReadHead(r, out);
    const int64_t k = out.RecordCount;
    const int64_t c = out.ColumnCount;
    if (c > MaxColumns)
        return report.Damaged("it claims " + std::to_string(c) + " columns, more than the " +
                              std::to_string(MaxColumns) + " a data file can hold.  Please retry.");
    if (k < 0) return report.Damaged("its record count is " + std::to_string(k) + ".  Please retry.");
    if (!report.Holds(in, VKTDataOffset + k * (8 + 4 * c), k, c)) return false;
    // Dates and times of day follow from the start and each record's time,
    // the record numbers as a rule from their order.
    out.Records->DeriveDays(MakeDateTime(out.StartDate, out.StartTime));
    out.Records->DeriveNumbers();
    if (!out.Records->Resize(int(c), int(k))) return report.NoMemory();
    DRecordVKT& rec = *out.Records;
    rec.Prefault();

    // Record-block image: only RemovedCount and the column map are taken.
    r.I32();  // column count: the head's counts rule
    r.I32();  // capacity
    rec.RemovedCount = r.I32();
    r.Skip(4 * ColumnMapSize);
    for (int i = 0; i < ColumnMapSize; ++i) rec.ColumnMap[i] = r.I32();

    // The arrays in file order, straight into the record block.
    bool ok = r.Ok() && ReadRecordNumbers(in, rec.RecordNumbers, size_t(k)) && in.ReadWords(rec.Times.data(), size_t(k));
    for (int64_t col = 0; ok && col < c; ++col) ok = in.ReadF32AsDoubles(rec.Columns[col]->Values.data(), size_t(k));
    if (!ok) return report.EndedEarly();  // the file changed while it was read
    return true;
}

bool ReadVKT(DFileVKT& doc, const vktio::Source& from) {
    // Everything goes into a new file first; this one changes only once the
    // whole file has been read.
    return vktio::ReadNew<DFileVKT>(kVKT, from, doc, ParseVKT, [](DFileVKT& o, DFileVKT& tmp) { o.Swap(tmp); });
}

}  // namespace

bool DFileVKT::ReadFile(const std::string& fileName) { return ReadVKT(*this, vktio::Source::File(fileName)); }

bool DFileVKT::ReadFromBytes(const char* data, size_t size, const std::string& name) {
    return ReadVKT(*this, vktio::Source::Bytes(data, size, name));
}

bool DFileVKT::WriteFile(const std::string& fileName) {
    if (fileName.empty()) return false;
    if (const std::string why = vktio::IncompleteDocument(*this); !why.empty())
        return vktio::RefuseSave(fileName, why);
    const DRecordVKT& rec = *Records;
    const int64_t k = RecordCount;
    const int c = ColumnCount;

    // Straight from the record block: the file is never whole in memory.
    const bool ok = vktio::WriteDataFile(fileName, [&](vktio::ByteWriter& w) {
        w.Bytes(VKTHeaderText, VKTHeaderTextSize);
        WriteHead(w, *this);
        w.I32(rec.ColumnCount);
        w.I32(rec.Capacity);
        w.I32(rec.RemovedCount);
        w.Zeros(4 * ColumnMapSize);
        for (int i = 0; i < ColumnMapSize; ++i) w.I32(rec.ColumnMap[i]);
        w.Zeros(4 * ColumnMapSize);
        WriteRecordNumbers(w, rec.RecordNumbers, size_t(k));
        w.U32Array(rec.Times.data(), size_t(k));
        for (int col = 0; col < c; ++col) w.F32FromDoubles(rec.Columns[col]->Values.data(), size_t(k));
    });
    if (ok) Saved = 1;
    return ok;
}
