// The event and field-anomaly codes: one code space for the gauge's
// anomaly counters and the events of its command log. A code is also the
// offset of its counter byte in the 256-byte anomaly counter page.
//
// FACodeTable has 108 entries: the 106 codes 0x11..0xDB in ascending order,
// then 0xFF (the total), then one empty entry (code 0, empty texts). The
// event names cover 0x11..0xDB only.
//
// Standard library only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct FAstruct {
    std::string ValueText;    // "0x1A"
    int32_t Code = 0;
    std::string Name;         // the anomaly's symbol
    std::string Description;  // mixed case
};

constexpr int FACodeCount = 108;

// The table, by position 0..107 (built once, never written afterwards).
const std::array<FAstruct, FACodeCount>& FACodeTable();

namespace facodes {

// Position of the entry with this code; -1 when no entry has it (0 finds
// the empty entry at 107).
int IndexOf(int code);
// A code is known when one of the 108 entries has it.
inline bool IsKnownCode(int code) { return IndexOf(code) >= 0; }
// The command log's text of an event of this code; nullptr when the code
// has none (0xFF, and codes outside the table).
const char* EventName(int code);

}  // namespace facodes
