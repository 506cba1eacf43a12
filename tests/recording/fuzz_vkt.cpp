// Fuzzes the VKT reader, then runs the model operations on what it accepts.
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/SaveGuard.h"
#include "tests/support/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

// Bytes the reader accepts become one document, which feeds a copy with recomputed extremes and
// times, a filtered range, and round trips through DFileVN2 and DFileDAT, each converted back only
// if the first conversion succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceDataFilePrompts();
    DFileVKT doc;
    if (!doc.ReadFromBytes(reinterpret_cast<const char*>(data), size)) return 0;
    if (doc.Records->Capacity != doc.RecordCount) std::abort();
    DFileVKT copy(doc);
    copy.UpdateMinMax();
    copy.RebaseTimes();
    // Input bytes 30 and 31 double as filter settings: 47 gives kind 7, and 200 gives 72.0.
    const int kind = size > 30 ? data[30] % 10 : 0;
    DFileVKT* filtered = doc.CopyRange(kind, 2, doc.RecordCount - 1, size > 31 ? data[31] - 128.0 : 0.0);
    delete filtered;
    DFileVN2 vn2;
    if (vn2.FromVKT(&doc)) {
        DFileVKT back;
        back.FromVN2(&vn2);
    }
    DFileDAT dat;
    if (dat.FromVKT(&doc)) {
        DFileVKT back;
        back.FromDAT(&dat);
    }
    return 0;
}
