// Fuzzes the VN2 reader both ways: into a DFileVN2 and on into a
// DFileVKT, and straight into a DFileVKT. The two must agree on what they
// refuse and on every field of what they read.
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/SaveGuard.h"
#include "tests/support/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The same bytes reach a DFileVKT by two routes: read as a DFileVN2 and then converted, or read
// directly by ReadInto. The two verdicts are compared first, then SameDocument compares the
// resulting documents, and only then is the converted one altered and turned back into a DFileVN2.
// Column values and the battery voltage are compared by their bytes, so a NaN matches an identical
// NaN, while 0.0 and -0.0 differ.
bool SameDocument(const DFileVKT& a, const DFileVKT& b) {
    const DRecordVKT& x = *a.Records;
    const DRecordVKT& y = *b.Records;
    bool same = a.StartTime == b.StartTime && a.StartDate == b.StartDate && a.EndTime == b.EndTime &&
                a.EndDate == b.EndDate && a.RecordCount == b.RecordCount && a.SampleWindow == b.SampleWindow &&
                a.SampleRate == b.SampleRate && a.ChannelCount == b.ChannelCount && a.ColumnCount == b.ColumnCount &&
                std::memcmp(&a.BatteryVoltage, &b.BatteryVoltage, sizeof a.BatteryVoltage) == 0 &&
                TextOf(a.WellName) == TextOf(b.WellName) && TextOf(a.SerialNumber) == TextOf(b.SerialNumber) &&
                x.ColumnCount == y.ColumnCount && x.Capacity == y.Capacity && x.RecordNumbers == y.RecordNumbers &&
                x.Times == y.Times && x.Dates == y.Dates && x.TimesOfDay == y.TimesOfDay;
    // Runs only when the header fields matched, equal column counts among them, so c is a valid
    // column index for both.
    for (int c = 0; same && c < x.ColumnCount; ++c) {
        const DColVKT& p = *x.Columns[c];
        const DColVKT& q = *y.Columns[c];
        // Sizes are compared first because memcmp takes its length from p alone: 3 values mean 24
        // bytes read from each side. Empty columns skip it, as data() may then be null.
        same = p.Values.size() == q.Values.size() &&
               (p.Values.size() == 0 ||
                std::memcmp(p.Values.data(), q.Values.data(), p.Values.size() * sizeof(double)) == 0) &&
               p.Kind == q.Kind && TextOf(p.Name) == TextOf(q.Name) && TextOf(p.Units) == TextOf(q.Units) &&
               std::memcmp(&p.Min, &q.Min, sizeof p.Min) == 0 && std::memcmp(&p.Max, &q.Max, sizeof p.Max) == 0 &&
               std::memcmp(&p.Factor, &q.Factor, sizeof p.Factor) == 0 &&
               std::memcmp(&p.LabelValue, &q.LabelValue, sizeof p.LabelValue) == 0 &&
               std::memcmp(&p.RangeMin, &q.RangeMin, sizeof p.RangeMin) == 0 &&
               std::memcmp(&p.RangeSpan, &q.RangeSpan, sizeof p.RangeSpan) == 0;
    }
    return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceDataFilePrompts();
    const char* bytes = reinterpret_cast<const char*>(data);
    DFileVN2 vn2;
    const bool read = vn2.ReadFromBytes(bytes, size);
    DFileVKT direct;
    fuzzsupport::Check(DFileVN2::ReadInto(direct, bytes, size) == read);
    if (!read) return 0;
    DFileVKT doc;
    if (!doc.FromVN2(&vn2)) std::abort();  // a file that was read always converts
    // Must come before UpdateMinMax and RebaseTimes, which run on doc alone.
    fuzzsupport::Check(SameDocument(doc, direct));
    doc.UpdateMinMax();
    doc.RebaseTimes();
    DFileVN2 back;
    back.FromVKT(&doc);
    return 0;
}
