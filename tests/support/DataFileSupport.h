// Helpers for the data-file tests: a prompt answerer that records what was
// shown, a temporary folder, documents built from value tables, and
// little-endian peeks into written files.
#pragma once

#include "recording/DFileVKT.h"
#include "recording/SaveGuard.h"
#include "SaveSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Gives data-file tests scripted answers to prompts, byte-level access to written files, and
// documents to save and compare. Each message or question is recorded as one of these entries, in
// the order shown. The peek functions read numbers from a file's bytes without going through the
// program's own reader, and the put functions patch bytes in place. Documents come from value
// tables; the comparison then checks two of them field by field, for example before and after a
// round trip.
struct Shown {
    std::string text;
    std::string caption;
    bool question = false;
};

// Installs itself as the data-file prompts for its lifetime; answers
// questions from a queue (then with `fallback`).
class CapturePrompts : public DataFilePrompts {
public:
    // The destructor sets the prompts to null and does not restore an earlier object, so keep just
    // one of these alive at a time.
    CapturePrompts() { SetDataFilePrompts(this); }
    ~CapturePrompts() override { SetDataFilePrompts(nullptr); }
    void Message(const std::string& text, const std::string& caption) override {
        shown.push_back({text, caption, false});
    }
    bool AskYesNo(const std::string& text, const std::string& caption, bool) override {
        // The question is recorded before an answer is picked, so it shows up even when the queue
        // is empty.
        shown.push_back({text, caption, true});
        // With answers {true} and fallback false, the first question gets yes and each later one
        // gets no.
        if (answers.empty()) return fallback;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
    // Empty when nothing was shown, so a test can call it without checking first.
    std::string Last() const { return shown.empty() ? std::string() : shown.back().text; }
    std::vector<Shown> shown;
    std::deque<bool> answers;
    bool fallback = false;
};

inline std::string ReadBytes(const std::string& path) { return ReadFileBytes(path); }
inline void WriteBytes(const std::string& path, const std::string& bytes) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on without the
    // file.
    ASSERT_TRUE(WriteFileBytes(path, bytes)) << path;
}

// Starts at the highest byte and shifts down to the lowest: 78 56 34 12 gives 0x12345678. The cast
// to uint8_t stops a byte of 0x80 or more from being sign-extended over the others, and at()
// throws if the text is too short.
inline uint32_t U32At(const std::string& b, size_t off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b.at(off + i));
    return v;
}
inline int32_t I32At(const std::string& b, size_t off) { return int32_t(U32At(b, off)); }
inline int16_t I16At(const std::string& b, size_t off) {
    // Joined as unsigned first, then reinterpreted: FF FF becomes 0xFFFF and so -1.
    return int16_t(uint16_t(uint8_t(b.at(off)) | (uint8_t(b.at(off + 1)) << 8)));
}
inline float F32At(const std::string& b, size_t off) {
    uint32_t u = U32At(b, off);
    float f;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    std::memcpy(&f, &u, 4);
    return f;
}
inline double F64At(const std::string& b, size_t off) {
    // The low word comes first. The high word must be widened before the shift, since shifting a
    // 32-bit value by 32 is undefined.
    uint64_t u = uint64_t(U32At(b, off)) | (uint64_t(U32At(b, off + 4)) << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
// Overwrites four bytes that must already exist; the text never grows, and at() throws past its
// end.
inline void PutU32(std::string& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(off + i) = char((v >> (8 * i)) & 0xFF);
}
inline void PutI16(std::string& b, size_t off, int16_t v) {
    b.at(off) = char(uint16_t(v) & 0xFF);
    // The unsigned cast keeps the shift free of sign bits: -2 is 0xFFFE and is stored as FE FF.
    b.at(off + 1) = char(uint16_t(v) >> 8);
}

// A document with one row per entry of `times` and one column per entry of
// `columns` (each as long as `times`); record numbers 1.., dates and times of
// day derived from the start, head counts set.
inline DFileVKT* MakeDoc(const std::vector<uint32_t>& times,
                         const std::vector<std::vector<double>>& columns, int32_t startDate = 154000,
                         int32_t startTime = 3600 * 100) {
    // The caller owns the returned document and has to delete it.
    auto* f = new DFileVKT;
    f->StartDate = startDate;
    f->StartTime = startTime;
    f->RecordCount = int32_t(times.size());
    // Held in a uint8_t, so a table may have at most 255 columns.
    f->ColumnCount = uint8_t(columns.size());
    f->ChannelCount = uint8_t(columns.size());
    // Must come before the loop, which writes the arrays by index.
    f->Records->Resize(int(columns.size()), int(times.size()));
    for (size_t r = 0; r < times.size(); ++r) {
        f->Records->RecordNumbers[r] = int32_t(r + 1);
        f->Records->Times[r] = times[r];
        // Times count hundredths of a second, 8640000 to a day. The sum is 64 bits wide because a
        // large uint32_t offset would not fit an int32_t. With the default start of 360000
        // (01:00), an offset of 8640000 gives 9000000: the next date, and 3600 as the time of day.
        const int64_t t = int64_t(startTime) + times[r];
        f->Records->Dates[r] = int32_t(startDate + t / 8640000);
        f->Records->TimesOfDay[r] = int32_t((t % 8640000) / 100);
        for (size_t c = 0; c < columns.size(); ++c) f->Records->Columns[c]->Values[r] = columns[c][r];
    }
    if (!times.empty()) {
        const int64_t t = int64_t(startTime) + times.back();
        f->EndDate = int32_t(startDate + t / 8640000);
        // The end time stays in hundredths, like the start time, whereas the rows' times of day
        // are in whole seconds.
        f->EndTime = int32_t(t % 8640000);
    }
    return f;
}

inline std::vector<double> ColumnValues(const DFileVKT& f, int c) {
    const DColVKT* col = f.Column(c);
    if (!col) return {};
    // Copies just the usable records, as the column's storage may be longer; a column that doesn't
    // exist gives an empty list.
    return std::vector<double>(col->Values.begin(), col->Values.begin() + f.UsableRecords());
}

// A long document: `records` rows 7.5 s apart (so that the file's arrays
// run over many read and write pieces and the times cross midnights),
// values that differ in every row, extremes computed.
inline DFileVKT* LongDoc(int records, int columns) {
    std::vector<uint32_t> times(static_cast<size_t>(records));
    std::vector<std::vector<double>> cols(static_cast<size_t>(columns), std::vector<double>(static_cast<size_t>(records)));
    for (int r = 0; r < records; ++r) {
        times[r] = uint32_t(r) * 750;
        // The seven-step ripple keeps a column from simply rising: in column 0, row 6 is 1001.506
        // and row 7 falls back to 1000.007.
        for (int c = 0; c < columns; ++c) cols[c][r] = 1000.0 * (c + 1) + r * 0.001 + (r % 7) * 0.25;
    }
    // Starting at 23:00 leaves 360000 hundredths to midnight, so row 480 (480 * 750) is the first
    // of the next date.
    DFileVKT* f = MakeDoc(times, cols, 155000, 23 * 360000);
    // Row 999 is number 1000 and row 1000 is number 1002, so a reader that merely counts rows is
    // caught.
    for (int r = 0; r < records; ++r) f->Records->RecordNumbers[r] = r + 1 + r / 1000;  // with gaps
    for (int c = 0; c < columns; ++c) {
        f->Column(c)->Kind = c;
        CopyText(f->Column(c)->Name, "COL" + std::to_string(c));
        CopyText(f->Column(c)->Units, "U" + std::to_string(c));
    }
    // Comes last, once values and record numbers are final, since each extreme carries a record
    // number as well.
    f->UpdateMinMax();
    return f;
}

// Every field a data file carries, the same in both documents.
inline void ExpectSameDocument(const DFileVKT& a, const DFileVKT& b) {
    EXPECT_EQ(a.StartTime, b.StartTime);
    EXPECT_EQ(a.StartDate, b.StartDate);
    EXPECT_EQ(a.EndTime, b.EndTime);
    EXPECT_EQ(a.EndDate, b.EndDate);
    EXPECT_EQ(a.RecordCount, b.RecordCount);
    EXPECT_EQ(a.SampleWindow, b.SampleWindow);
    EXPECT_EQ(a.SampleRate, b.SampleRate);
    EXPECT_EQ(a.ChannelCount, b.ChannelCount);
    EXPECT_EQ(a.ColumnCount, b.ColumnCount);
    EXPECT_EQ(a.BatteryVoltage, b.BatteryVoltage);
    EXPECT_EQ(TextOf(a.WellName), TextOf(b.WellName));
    EXPECT_EQ(TextOf(a.Company), TextOf(b.Company));
    EXPECT_EQ(TextOf(a.Location), TextOf(b.Location));
    EXPECT_EQ(TextOf(a.ExtraText), TextOf(b.ExtraText));
    EXPECT_EQ(TextOf(a.SerialNumber), TextOf(b.SerialNumber));
    const DRecordVKT& x = *a.Records;
    const DRecordVKT& y = *b.Records;
    EXPECT_EQ(x.Capacity, y.Capacity);
    // Fatal, because the loop below indexes both documents with the first one's column count.
    ASSERT_EQ(x.ColumnCount, y.ColumnCount);
    // Compared as a plain truth value, so a mismatch doesn't print the long arrays.
    EXPECT_TRUE(x.RecordNumbers == y.RecordNumbers);
    EXPECT_TRUE(x.Times == y.Times);
    EXPECT_TRUE(x.Dates == y.Dates);
    EXPECT_TRUE(x.TimesOfDay == y.TimesOfDay);
    for (int c = 0; c < x.ColumnCount; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const DColVKT& p = *x.Columns[c];
        const DColVKT& q = *y.Columns[c];
        // Exact equality with no tolerance: the values must survive to the last bit, and a NaN
        // would count as different.
        EXPECT_TRUE(p.Values == q.Values);
        EXPECT_EQ(p.Kind, q.Kind);
        EXPECT_EQ(TextOf(p.Name), TextOf(q.Name));
        EXPECT_EQ(TextOf(p.Units), TextOf(q.Units));
        // Pairs minimum with minimum, then maximum with maximum, through pointers so that nothing
        // is copied.
        for (const auto& [e, f] : {std::pair{&p.Min, &q.Min}, std::pair{&p.Max, &q.Max}}) {
            EXPECT_EQ(e->Value, f->Value);
            EXPECT_EQ(e->TimeOfDay, f->TimeOfDay);
            EXPECT_EQ(e->Date, f->Date);
            EXPECT_EQ(e->RecordNumber, f->RecordNumber);
        }
        EXPECT_EQ(p.Factor, q.Factor);
        EXPECT_EQ(p.LabelValue, q.LabelValue);
        EXPECT_EQ(p.RangeMin, q.RangeMin);
        EXPECT_EQ(p.RangeSpan, q.RangeSpan);
    }
}

}  // namespace testsupport
