// Fuzzes the DAT reader and its conversion into a DFileVKT and back.
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/SaveGuard.h"
#include "tests/support/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceDataFilePrompts();
    DFileDAT dat;
    if (!dat.ReadFromBytes(reinterpret_cast<const char*>(data), size)) return 0;
    DFileVKT doc;
    if (!doc.FromDAT(&dat)) std::abort();  // a file that was read always converts
    if (doc.RecordCount != dat.Info.RecordCount) std::abort();  // and holds all its records
    doc.UpdateMinMax();
    doc.RebaseTimes();
    DFileDAT back;
    back.FromVKT(&doc);
    return 0;
}
