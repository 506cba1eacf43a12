// What the libFuzzer targets share: a check that stops the run where the
// fuzzer sees it, the input as text, and prompts that answer nothing. The
// readers are fuzzed through their from-bytes entry points, never through
// scratch files.
#pragma once

#include "recording/SaveGuard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

inline void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Bytes [from, size) of the input as an exact-size string (empty when
// from is past the end).
inline std::string Text(const uint8_t* data, size_t size, size_t from = 0)
{
    if (from >= size)
        return {};
    return std::string(reinterpret_cast<const char*>(data + from), size - from);
}

// Data-file prompts that show nothing and take every question's default.
class SilentPrompts : public DataFilePrompts {
public:
    void Message(const std::string&, const std::string&) override {}
    bool AskYesNo(const std::string&, const std::string&, bool d) override { return d; }
};

// Installs the silent prompts (once per process).
inline void SilenceDataFilePrompts()
{
    static SilentPrompts silent;
    SetDataFilePrompts(&silent);
}

}  // namespace fuzzsupport
