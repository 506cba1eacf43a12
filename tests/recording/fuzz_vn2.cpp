// Fuzzes the VN2 reader and its conversion into a DFileVKT and back.
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/SaveGuard.h"
#include "tests/support/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceDataFilePrompts();
    const std::string& file = fuzzsupport::WriteScratch(data, size);
    DFileVN2 vn2;
    if (!vn2.ReadFile(file)) return 0;
    DFileVKT doc;
    if (!doc.FromVN2(&vn2)) std::abort();  // a file that was read always converts
    doc.UpdateMinMax();
    doc.RebaseTimes();
    DFileVN2 back;
    back.FromVKT(&doc);
    return 0;
}
