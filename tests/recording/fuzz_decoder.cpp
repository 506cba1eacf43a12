// Fuzzes the readings decoder and the other walkers of a memory image:
// counting run, a file sized from it, the filling run, the one-run decode
// against the two runs, the XF tagging, the text areas, firmware version
// and board revision. Nothing may read or write outside the image, the
// entry index or the file.
//
// Input: byte 0 options (bits 0-2 the rev level from a small table, bit 3
// keep byte tags, bit 4 keep reading details, bit 5 a kind-17 third
// channel, bit 6 no repair of the first block), then the image bytes.
#include "recording/DFileVKT.h"
#include "recording/MemoryKinds.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"
#include "tests/support/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace {

struct Host : DecoderHost {
    int rev = 6;
    int RevLevel() const override { return rev; }
    int32_t ReferenceDate() const override { return 154937; }
};

// The one-run decode into a new file gives what the two runs give (count
// with the file, size its block, fill), each on a fresh image of the bytes.
void checkOneRun(const uint8_t* bytes, size_t n, int rev, bool repair) {
    auto make = [&](Host& h) {
        auto x = std::make_unique<XModemArray>(int32_t(n));
        std::memcpy(x->Buffer.data(), bytes, n);
        h.rev = rev;
        x->Decoder = &h;
        x->RepairFirstBlock = repair;
        x->FindFirstData();
        return x;
    };
    Host h1, h2;
    auto a = make(h1);
    auto b = make(h2);
    DFileVKT f, g;
    bool okA = a->DecodeReadings(&f, false);
    if (okA) {
        a->ResetCursor();
        f.RecordCount = a->ReadingCounter;
        f.ColumnCount = f.ChannelCount;
        okA = f.Records->Resize(f.ColumnCount, f.RecordCount) && a->DecodeReadings(&f, true);
    }
    const bool okB = b->DecodeIntoNewFile(g);
    if (b->DecodeOutOfMemory) return;
    fuzzsupport::Check(okA == okB && a->DecodeError == b->DecodeError && a->Buffer == b->Buffer);
    fuzzsupport::Check(f.StartDate == g.StartDate && f.StartTime == g.StartTime && f.RecordCount == g.RecordCount);
    fuzzsupport::Check(f.ChannelCount == g.ChannelCount && f.ColumnCount == g.ColumnCount &&
                       f.SampleWindow == g.SampleWindow);
    const DRecordVKT& r = *f.Records;
    const DRecordVKT& q = *g.Records;
    fuzzsupport::Check(r.Capacity == q.Capacity && r.ColumnCount == q.ColumnCount);
    fuzzsupport::Check(r.RecordNumbers == q.RecordNumbers && r.Times == q.Times && r.Dates == q.Dates &&
                       r.TimesOfDay == q.TimesOfDay);
    for (int c = 0; c < MaxColumns; ++c) {
        fuzzsupport::Check((r.Column(c) == nullptr) == (q.Column(c) == nullptr));
        if (!r.Column(c)) continue;
        const auto& u = r.Column(c)->Values;
        const auto& v = q.Column(c)->Values;
        fuzzsupport::Check(u.size() == v.size() && (u.empty() || std::memcmp(u.data(), v.data(), u.size() * 8) == 0));
        fuzzsupport::Check(std::memcmp(&r.Column(c)->Min.Value, &q.Column(c)->Min.Value, 4) == 0 &&
                           std::memcmp(&r.Column(c)->Max.Value, &q.Column(c)->Max.Value, 4) == 0);
    }
    // The extremes the one run saw are those UpdateMinMax finds in the
    // rows of the two runs before the times are re-based: value, time of
    // day, date and record, also when the one run leaves the dates and
    // times of day to the times, as a raw-image open does.
    if (!okA || !okB) return;
    f.UpdateMinMax();
    auto sameExtremes = [&](const DFileVKT& one) {
        const DRecordVKT& q = *one.Records;
        fuzzsupport::Check(r.Capacity == q.Capacity && r.ColumnCount == q.ColumnCount);
        for (int c = 0; c < r.ColumnCount; ++c) {
            if (!r.Column(c)) continue;
            for (const auto& [e, x] : {std::pair(r.Column(c)->Min, q.Column(c)->Min),
                                       std::pair(r.Column(c)->Max, q.Column(c)->Max)})
                fuzzsupport::Check(std::memcmp(&e.Value, &x.Value, 4) == 0 && e.TimeOfDay == x.TimeOfDay &&
                                   e.Date == x.Date && e.RecordNumber == x.RecordNumber);
        }
    };
    if (b->PutExtremesSeen(g)) sameExtremes(g);
    Host h3;
    auto c = make(h3);
    DFileVKT d;
    d.Records->DeriveDays(0);
    if (!c->DecodeIntoNewFile(d) || d.RecordCount < 1) return;
    DRecordVKT& dr = *d.Records;
    if (dr.Dates.Derived() && dr.TimesOfDay.Derived()) {
        dr.DeriveDays(MakeDateTime(d.StartDate, d.StartTime));
        // Where the dates are not stored, the one run kept what it saw.
        fuzzsupport::Check(c->PutExtremesSeen(d));
    } else if (!c->PutExtremesSeen(d)) {
        d.UpdateMinMax();
    }
    sameExtremes(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int revs[8] = {0, 4, 5, 6, 9, 12, 13, 5};
    const uint8_t opt = data[0];
    const size_t n = std::min<size_t>(size - 1, 0x40000);

    XModemArray x{int32_t(n)};
    if (n) std::memcpy(x.Buffer.data(), data + 1, n);
    Host h;
    h.rev = revs[opt & 7];
    x.Decoder = &h;
    x.KeepTags = (opt & 8) != 0;
    x.KeepReadingDetails = (opt & 16) != 0;
    x.RepairFirstBlock = (opt & 64) == 0;
    x.FindFirstData();
    if (n) checkOneRun(data + 1, n, h.rev, x.RepairFirstBlock);

    if (!x.DecodeReadings(nullptr, false)) {
        fuzzsupport::Check(n == 0);
        return 0;
    }
    fuzzsupport::Check(x.EntryCount >= 0 && (!x.KeepTags || size_t(x.EntryCount) <= x.EntryIndex.size()));
    fuzzsupport::Check(x.ReadingCounter >= 0);
    const int32_t count = x.ReadingCounter;
    const int columns = std::clamp(x.ChannelCount, 1, 13);

    DFileVKT f;
    if (f.Records->Resize(columns, count)) {
        f.RecordCount = count;
        f.ColumnCount = uint8_t(columns);
        for (int c = 0; c < columns; ++c) {
            f.Column(c)->RangeSpan = c * 7.5;
            f.Column(c)->Factor = 0.5;
        }
        if ((opt & 32) && columns > 3) f.Column(3)->Kind = KindSysTemp;
        x.FindFirstData();
        x.DecodeReadings(&f, true);
        fuzzsupport::Check(f.RecordCount >= 0 && f.RecordCount <= f.Records->Capacity);
        fuzzsupport::Check(f.Records->Capacity <= count);
    }
    x.TagXFImage();
    for (int kind : {4, 5, 6, 13}) {
        x.TextEntry('3', kind);
        x.TextTokens(kind);
    }
    x.OsVersionText();
    x.OsMajorVersion();
    x.PcbRevisionText();
    return 0;
}
