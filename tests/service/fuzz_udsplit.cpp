// Fuzzes the UD dump split over any text: every block kept must run from a
// segment record to an end record, carry four-character addresses and go
// to one of the six files, and the walk must end.
#include "service/UDSplit.h"
#include "tests/support/FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 picks how often the fuzzer's text is salted with the records
    // the walk looks for.
    if (size < 1)
        return 0;
    const uint8_t salt = data[0];
    std::string text = fuzzsupport::Text(data, size, 1);
    if (salt & 1)
        text = std::string(udsplit::kSegmentRecord) + "\n" + text;
    if (salt & 2)
        text += std::string("\n") + udsplit::kEndRecord;
    const udsplit::Result r = udsplit::SplitText(text);
    for (const udsplit::Block& b : r.blocks) {
        fuzzsupport::Check(b.lines.size() >= 2);
        fuzzsupport::Check(b.lines.front() == udsplit::kSegmentRecord);
        fuzzsupport::Check(b.lines.back() == udsplit::kEndRecord);
        fuzzsupport::Check(b.first.size() == 4 && b.last.size() == 4);
        bool known = false;
        for (const char* f : udsplit::kFileNames)
            known = known || b.file == f;
        fuzzsupport::Check(known);
    }
    fuzzsupport::Check(r.files.size() <= 6);
    return 0;
}
