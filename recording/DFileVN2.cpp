#include "recording/DFileVN2.h"

#include "recording/SaveGuard.h"
#include "recording/VKTDate.h"
#include "recording/VKTFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

const char VN2HeaderText[VN2HeaderTextSize + 1] = "QUELD VORN II Ver 3 DATA FILE\x1a";
const char VN2AltHeaderText[VN2HeaderTextSize + 1] = "VORN II EXPERIMENTAL DAT FILE\x1a";

namespace {

constexpr int kDataOffset = VN2HeaderTextSize + VN2InfoSize;  // 225

// A head date the 16-bit day count can hold. 0 (no date available) is
// stored as it always was, wrapped into 16 bits; any other date outside
// the count's range would come back as a different day, so it is refused.
bool StorableDate(int32_t date) { return date == 0 || FitsExchangeDays(date); }

void ShowError(const std::string& text) { dataFilePrompts().Message(text, "Error"); }

template <size_t N>
void Terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

void ReadInfo(vktio::ByteReader& r, DInfoVN2& h) {
    r.Text(h.WellName);
    r.Text(h.Company);
    r.Text(h.Location);
    r.Text(h.ExtraText);
    r.Text(h.SerialNumber);
    h.ChannelCount = r.U8();
    h.ColumnCount = r.U8();
    h.StartTime = r.I32();
    h.StartDate = r.I16();
    h.EndTime = r.I32();
    h.EndDate = r.I16();
    h.RecordCount = r.I32();
    h.SampleWindow = r.I32();
    h.SampleRate = r.I32();
    h.IntervalWord = r.I16();
    r.Bytes(h.Reserved, sizeof h.Reserved);
    r.Skip(8);  // reference words of the in-memory tables
    Terminate(h.WellName);
    Terminate(h.Company);
    Terminate(h.Location);
    Terminate(h.ExtraText);
    Terminate(h.SerialNumber);
}

void WriteInfo(vktio::ByteWriter& w, const DInfoVN2& h) {
    vktio::WriteText(w, h.WellName);
    vktio::WriteText(w, h.Company);
    vktio::WriteText(w, h.Location);
    vktio::WriteText(w, h.ExtraText);
    vktio::WriteText(w, h.SerialNumber);
    w.U8(h.ChannelCount);
    w.U8(h.ColumnCount);
    w.I32(h.StartTime);
    w.I16(h.StartDate);
    w.I32(h.EndTime);
    w.I16(h.EndDate);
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

}  // namespace

bool DFileVN2::ReadFile(const std::string& fileName) {
    RecordArray<char> bytes;
    std::string why;
    if (!vktio::ReadWholeFile(fileName, bytes, why)) {
        ShowError("Error - cannot open " + fileName + ": " + why + ".  Please retry.");
        return false;
    }
    if (bytes.size() < size_t(VN2HeaderTextSize) ||
        (std::memcmp(bytes.data(), VN2HeaderText, VN2HeaderTextSize) != 0 &&
         std::memcmp(bytes.data(), VN2AltHeaderText, VN2HeaderTextSize) != 0)) {
        ShowError("Error - not an VN2 file.  Please retry.");
        return false;
    }
    const std::string damaged = "Error - the VN2 file " + fileName + " is damaged: ";
    if (bytes.size() < size_t(kDataOffset)) {
        ShowError("Error - the VN2 file " + fileName +
                  " is truncated: it ends inside its header.  Please retry.");
        return false;
    }

    DFileVN2 tmp;
    vktio::ByteReader r(bytes);
    r.Seek(VN2HeaderTextSize);
    ReadInfo(r, tmp.Info);
    const int64_t n = tmp.Info.ChannelCount;
    const int64_t c = tmp.Info.ColumnCount;
    const int64_t k = tmp.Info.RecordCount;
    if (const std::string why = vktio::HeadCountsProblem(n, c, k, MaxColumns); !why.empty()) {
        ShowError(damaged + why);
        return false;
    }
    const int64_t needed = kDataOffset + VN2ChannelEntrySize * n + VN2ColumnEntrySize * c +
                           k * (VN2TimeEntrySize + 4 * c);
    if (int64_t(bytes.size()) < needed) {
        ShowError("Error - the VN2 file " + fileName + " is truncated: it announces " +
                  std::to_string(k) + " records of " + std::to_string(c) + " columns (" +
                  std::to_string(needed) + " bytes) but holds only " +
                  std::to_string(bytes.size()) + " bytes.  Please retry.");
        return false;
    }

    try {
        tmp.Channels.assign(size_t(n), DChannelVN2{});
        tmp.ColumnTable.assign(size_t(c), DColumnVN2{});
        tmp.TimeTable.assign(size_t(k), DTimeVN2{});
        for (int64_t col = 0; col < c; ++col) tmp.Values[col].assign(size_t(k), 0.0f);
    } catch (const std::bad_alloc&) {
        ShowError("Error - there is not enough memory to read " + fileName + ".  Please retry.");
        return false;
    }

    for (auto& ch : tmp.Channels) {
        r.Text(ch.Name);
        Terminate(ch.Name);
        ch.Kind = r.U8();
        ch.MinValue = r.F32();
        ch.MaxValue = r.F32();
        ch.Factor = r.F64();
        ch.LabelValue = r.F64();
        ch.RangeMin = r.F32();
        ch.RangeSpan = r.F32();
        if (!IsKnownColumnKind(ch.Kind)) {
            ShowError(damaged + "channel " + std::to_string(&ch - tmp.Channels.data() + 1) +
                      " has the unknown kind " + std::to_string(ch.Kind) + ".  Please retry.");
            return false;
        }
    }
    for (int64_t col = 0; col < c; ++col) {
        DColumnVN2& e = tmp.ColumnTable[col];
        r.Text(e.Name);
        r.Text(e.Units);
        Terminate(e.Name);
        Terminate(e.Units);
        e.KindPlus1 = r.I16();
        r.Bytes(e.Reserved, sizeof e.Reserved);
        if (col >= n && !IsKnownColumnKind(e.KindPlus1 - 1)) {
            ShowError(damaged + "column " + std::to_string(col + 1) + " has the unknown kind " +
                      std::to_string(e.KindPlus1 - 1) + ".  Please retry.");
            return false;
        }
    }
    {
        // The time table as pairs of words, a piece at a time.
        const size_t chunk = 1 << 14;
        std::vector<int32_t> pairs(2 * std::min<size_t>(size_t(k), chunk));
        for (size_t from = 0; from < size_t(k); from += chunk) {
            const size_t m = std::min(chunk, size_t(k) - from);
            r.I32Array(pairs.data(), 2 * m);
            for (size_t i = 0; i < m; ++i) {
                DTimeVN2& t = tmp.TimeTable[from + i];
                t.Seconds = pairs[2 * i];
                t.RecordNumber = pairs[2 * i + 1];
                // Record times are held as hundredths in 32 bits.
                if (t.Seconds < 0 || int64_t(t.Seconds) * 100 > int64_t(UINT32_MAX)) {
                    ShowError(damaged + "record " + std::to_string(from + i + 1) + " has the time " +
                              std::to_string(t.Seconds) + " s.  Please retry.");
                    return false;
                }
            }
        }
    }
    for (int64_t col = 0; col < c; ++col) r.F32Array(tmp.Values[col].data(), tmp.Values[col].size());
    if (!r.Ok()) {
        ShowError("Error - the VN2 file " + fileName + " is truncated.  Please retry.");
        return false;
    }
    tmp.Saved = 1;
    *static_cast<DFileVN2base*>(this) = std::move(tmp);
    return true;
}

bool DFileVN2::WriteFile(const std::string& fileName) {
    if (fileName.empty()) return false;
    const size_t n = Info.ChannelCount;
    const size_t c = Info.ColumnCount;
    const int64_t k = Info.RecordCount;
    bool consistent = c <= size_t(MaxColumns) && n <= c && k >= 0 && Channels.size() >= n &&
                      ColumnTable.size() >= c && TimeTable.size() >= size_t(k);
    for (size_t col = 0; consistent && col < c; ++col)
        consistent = Values[col].size() >= size_t(k);
    if (!consistent) {
        ShowError("Error - " + fileName + " was not saved: the VN2 data are incomplete.");
        return false;
    }
    // Written in pieces: the file is never whole in memory.
    auto produce = [&](const SavePieces& put) {
        try {
            std::string piece;
            piece.reserve((size_t(1) << 20) + 65536);
            vktio::ByteWriter w(piece, put, size_t(1) << 20);
            w.Bytes(VN2HeaderText, VN2HeaderTextSize);
            WriteInfo(w, Info);
            for (size_t i = 0; i < n; ++i) {
                const DChannelVN2& ch = Channels[i];
                vktio::WriteText(w, ch.Name);
                w.U8(ch.Kind);
                w.F32(ch.MinValue);
                w.F32(ch.MaxValue);
                w.F64(ch.Factor);
                w.F64(ch.LabelValue);
                w.F32(ch.RangeMin);
                w.F32(ch.RangeSpan);
            }
            for (size_t i = 0; i < c; ++i) {
                const DColumnVN2& e = ColumnTable[i];
                vktio::WriteText(w, e.Name);
                vktio::WriteText(w, e.Units);
                w.I16(e.KindPlus1);
                w.Bytes(e.Reserved, sizeof e.Reserved);
            }
            {
                // The time table as pairs of words.
                std::vector<int32_t> pairs;
                const size_t chunk = 1 << 14;
                pairs.resize(2 * std::min<size_t>(size_t(k), chunk));
                for (size_t from = 0; from < size_t(k); from += chunk) {
                    const size_t m = std::min(chunk, size_t(k) - from);
                    for (size_t i = 0; i < m; ++i) {
                        pairs[2 * i] = TimeTable[from + i].Seconds;
                        pairs[2 * i + 1] = TimeTable[from + i].RecordNumber;
                    }
                    w.I32Array(pairs.data(), 2 * m);
                }
            }
            for (size_t col = 0; col < c; ++col) w.F32Array(Values[col].data(), size_t(k));
            return w.Flush();
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    std::string error;
    if (!WriteFileSafely(fileName, produce, &error)) {
        ShowError("Error - " + error);
        return false;
    }
    Saved = 1;
    return true;
}

bool DFileVN2::FromVKT(const DFileVKT* src) {
    if (!src) return false;
    const DRecordVKT& rec = *src->Records;
    const int c = src->ColumnCount;
    // The channel table describes the first n columns; never more than exist.
    const int n = std::min<int>(src->ChannelCount, c);
    const int64_t k = src->RecordCount;
    auto refuse = [](const std::string& why) {
        ShowError("Error - the data cannot be saved as a VN2 file: " + why + ".");
        return false;
    };
    if (c > MaxColumns || c > rec.ColumnCount) return refuse("its columns are incomplete");
    if (k < 0 || k > rec.Capacity || rec.Times.size() < size_t(k) ||
        rec.RecordNumbers.size() < size_t(k))
        return refuse("it holds fewer readings than its head announces");
    for (int col = 0; col < c; ++col)
        if (!rec.Columns[col] || rec.Columns[col]->Values.size() < size_t(k))
            return refuse("column " + std::to_string(col + 1) + " is incomplete");
    if (!StorableDate(src->StartDate))
        return refuse("its start date (" + DateText(src->StartDate) +
                      ") lies outside 13 Apr 1870 to 16 Sep 2049, the dates the format holds");
    if (!StorableDate(src->EndDate))
        return refuse("its end date (" + DateText(src->EndDate) +
                      ") lies outside 13 Apr 1870 to 16 Sep 2049, the dates the format holds");

    DInfoVN2 h;
    CopyText(h.WellName, TextOf(src->WellName));
    CopyText(h.Company, TextOf(src->Company));
    CopyText(h.Location, TextOf(src->Location));
    CopyText(h.ExtraText, TextOf(src->ExtraText));
    CopyText(h.SerialNumber, TextOf(src->SerialNumber));
    h.ChannelCount = uint8_t(n);
    h.ColumnCount = uint8_t(c);
    if (!Scaled(src->StartTime, 10, h.StartTime) || !Scaled(src->EndTime, 10, h.EndTime))
        return refuse("its start or end time is out of range");
    if (!Scaled(src->SampleRate, 10, h.SampleRate))
        return refuse("its sample rate is out of range");
    h.StartDate = ExchangeDaysFromDate(src->StartDate);
    h.EndDate = ExchangeDaysFromDate(src->EndDate);
    h.RecordCount = int32_t(k);
    h.SampleWindow = src->SampleWindow;
    h.IntervalWord = 29;

    DFileVN2base out;
    out.Info = h;
    try {
        out.Channels.assign(size_t(n), DChannelVN2{});
        out.ColumnTable.assign(size_t(c), DColumnVN2{});
        out.TimeTable.resize(size_t(k));
        for (int col = 0; col < c; ++col) out.Values[col].resize(size_t(k));
    } catch (const std::bad_alloc&) {
        return refuse("there is not enough memory");
    }
    for (int64_t r = 0; r < k; ++r) {
        out.TimeTable[r].Seconds = int32_t(rec.Times[r] / 100);
        out.TimeTable[r].RecordNumber = rec.RecordNumbers[r];
    }
    for (int col = 0; col < c; ++col) {
        const auto& values = rec.Columns[col]->Values;
        std::vector<float>& outValues = out.Values[col];
        for (int64_t r = 0; r < k; ++r) outValues[r] = float(values[r]);
    }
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
    bool consistent = k >= 0 && src->TimeTable.size() >= size_t(k) &&
                      src->Channels.size() >= size_t(n) && src->ColumnTable.size() >= size_t(c);
    for (int col = 0; consistent && col < c; ++col)
        consistent = src->Values[col].size() >= size_t(k);
    if (!consistent) return false;

    DFileVKT tmp;
    CopyText(tmp.WellName, TextOf(h.WellName));
    CopyText(tmp.Company, TextOf(h.Company));
    CopyText(tmp.Location, TextOf(h.Location));
    CopyText(tmp.ExtraText, TextOf(h.ExtraText));
    CopyText(tmp.SerialNumber, TextOf(h.SerialNumber));
    tmp.ChannelCount = h.ChannelCount;
    tmp.ColumnCount = uint8_t(c);
    tmp.StartTime = h.StartTime / 10;
    tmp.EndTime = h.EndTime / 10;
    tmp.StartDate = DateFromExchangeDays(h.StartDate);
    tmp.EndDate = DateFromExchangeDays(h.EndDate);
    tmp.RecordCount = int32_t(k);
    tmp.SampleWindow = h.SampleWindow;
    tmp.SampleRate = h.SampleRate / 10;
    if (!tmp.Records->Resize(c, int(k))) return false;
    DRecordVKT& rec = *tmp.Records;

    const VKTDateTime start = MakeDateTime(tmp.StartDate, tmp.StartTime);
    DaySplitter days;
    for (int64_t r = 0; r < k; ++r) {
        const DTimeVN2& t = src->TimeTable[r];
        rec.RecordNumbers[r] = t.RecordNumber;
        const int64_t hundredths = std::clamp<int64_t>(int64_t(t.Seconds) * 100, 0, UINT32_MAX);
        rec.Times[r] = uint32_t(hundredths);
        days.Split(start + hundredths, rec.Dates[r], rec.TimesOfDay[r]);
    }
    for (int col = 0; col < c; ++col) {
        auto& values = rec.Columns[col]->Values;
        const std::vector<float>& in = src->Values[col];
        for (int64_t r = 0; r < k; ++r) values[r] = in[r];
    }
    for (int i = 0; i < n; ++i) {
        const DChannelVN2& ch = src->Channels[i];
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
        const DColumnVN2& e = src->ColumnTable[i];
        DColVKT& col = *rec.Columns[i];
        CopyText(col.Name, TextOf(e.Name));
        CopyText(col.Units, TextOf(e.Units));
        if (i >= n) col.Kind = e.KindPlus1 - 1;
    }
    if (c > 0) tmp.BatteryVoltage = float(rec.Columns[0]->LabelValue);
    Swap(tmp);
    return true;
}
