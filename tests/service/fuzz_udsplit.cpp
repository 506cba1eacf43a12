// Fuzzes the UD dump split over any text: every block kept must run from a
// segment record to an end record, carry four-character addresses and go
// to one of the six files, and the walk must end.
#include "service/UDSplit.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {
void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 picks how often the fuzzer's text is salted with the records
    // the walk looks for.
    if (size < 1)
        return 0;
    const uint8_t salt = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (salt & 1)
        text = std::string(udsplit::kSegmentRecord) + "\n" + text;
    if (salt & 2)
        text += std::string("\n") + udsplit::kEndRecord;
    const udsplit::Result r = udsplit::SplitText(text);
    for (const udsplit::Block& b : r.blocks) {
        check(b.lines.size() >= 2);
        check(b.lines.front() == udsplit::kSegmentRecord);
        check(b.lines.back() == udsplit::kEndRecord);
        check(b.first.size() == 4 && b.last.size() == 4);
        bool known = false;
        for (const char* f : udsplit::kFileNames)
            known = known || b.file == f;
        check(known);
    }
    check(r.files.size() <= 6);
    return 0;
}
