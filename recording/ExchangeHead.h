// What the heads of the two exchange formats, VN2 and DAT, share: the five
// texts, the channel and column counts, and the start and end as a time and
// a 16-bit day count, in this order and layout. Each format's own reader
// and writer (DFileVN2.cpp, DFileDAT.cpp) adds the fields that follow.
#pragma once

#include "recording/DFileVKT.h"
#include "recording/DataFileIO.h"
#include "recording/VKTDate.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace vktio {

template <typename Info>
void ReadSharedHead(ByteReader& r, Info& h) {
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
}

// The head record of an exchange file (Size bytes after the header text,
// parsed by readInfo), its counts checked.
template <size_t Size, typename Info, typename ReadInfo>
bool ReadCheckedHead(Input& in, const ReadReport& report, Info& h, ReadInfo&& readInfo) {
    if (in.Size() < in.Pos() + int64_t(Size)) return report.Truncated("it ends inside its header.  Please retry.");
    char info[Size];
    if (!in.Read(info, Size)) return report.CannotOpen(in.Error());
    ByteReader r(info, Size);
    readInfo(r, h);
    if (const std::string why = HeadCountsProblem(h.ChannelCount, h.ColumnCount, h.RecordCount, MaxColumns);
        !why.empty())
        return report.Damaged(why);
    return true;
}

template <typename Info>
void WriteSharedHead(ByteWriter& w, const Info& h) {
    WriteText(w, h.WellName);
    WriteText(w, h.Company);
    WriteText(w, h.Location);
    WriteText(w, h.ExtraText);
    WriteText(w, h.SerialNumber);
    w.U8(h.ChannelCount);
    w.U8(h.ColumnCount);
    w.I32(h.StartTime);
    w.I16(h.StartDate);
    w.I32(h.EndTime);
    w.I16(h.EndDate);
}

// Why the document's start or end date cannot be stored in the day count,
// or an empty text when both can.
inline std::string HeadDatesProblem(const DFileVKT& doc) {
    if (!StorableDate(doc.StartDate))
        return "its start date (" + DateText(doc.StartDate) +
               ") lies outside 13 Apr 1870 to 16 Sep 2049, the dates the format holds";
    if (!StorableDate(doc.EndDate))
        return "its end date (" + DateText(doc.EndDate) +
               ") lies outside 13 Apr 1870 to 16 Sep 2049, the dates the format holds";
    return std::string();
}

// The texts and the day counts from the document (the dates checked with
// HeadDatesProblem); the counts and times are each format's own.
template <typename Info>
void SharedHeadFromDoc(const DFileVKT& doc, Info& h) {
    CopyHeadTexts(doc, h);
    h.StartDate = ExchangeDaysFromDate(doc.StartDate);
    h.EndDate = ExchangeDaysFromDate(doc.EndDate);
}

// The texts, the channel count and the dates into the document.
template <typename Info>
void SharedHeadIntoDoc(const Info& h, DFileVKT& doc) {
    CopyHeadTexts(h, doc);
    doc.ChannelCount = h.ChannelCount;
    doc.StartDate = DateFromExchangeDays(h.StartDate);
    doc.EndDate = DateFromExchangeDays(h.EndDate);
}

// Record numbers, times, dates and times of day of a document's records,
// in order, each from its time after the start (hundredths, kept to what
// the record block holds). Dates and times of day that the block derives
// are derived from that start; stored ones are written.
class RecordTimeFill {
public:
    explicit RecordTimeFill(DFileVKT& doc)
        : rec_(*doc.Records), start_(MakeDateTime(doc.StartDate, doc.StartTime)),
          derived_(rec_.Dates.Derived() && rec_.TimesOfDay.Derived()) {
        if (derived_) rec_.DeriveDays(start_);
    }
    void Put(size_t r, int32_t number, int64_t hundredths) {
        const int64_t t = std::clamp<int64_t>(hundredths, 0, UINT32_MAX);
        // Derived record numbers stay so while they run 1, 2, 3...
        if (!rec_.RecordNumbers.Derived() || std::as_const(rec_.RecordNumbers)[r] != number)
            rec_.RecordNumbers[r] = number;
        rec_.Times[r] = uint32_t(t);
        if (!derived_) days_.Split(start_ + t, rec_.Dates[r], rec_.TimesOfDay[r]);
    }

private:
    DRecordVKT& rec_;
    const VKTDateTime start_;
    const bool derived_;
    DaySplitter days_;
};

}  // namespace vktio
