// What the libFuzzer targets share: a check that stops the run where the
// fuzzer sees it, the input as text, prompts that answer nothing, and one
// scratch file per process for readers that take a file name.
#pragma once

#include "recording/SaveGuard.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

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

// One file in the temporary folder for this process, removed at exit.
inline const std::string& ScratchFile()
{
    struct Scratch {
        std::string name;
        Scratch()
        {
            name = (std::filesystem::temp_directory_path() / "kfuzzXXXXXX").string();
            const int fd = mkstemp(name.data());
            if (fd < 0)
                std::abort();
            close(fd);
        }
        ~Scratch() { unlink(name.c_str()); }
    };
    static const Scratch scratch;
    return scratch.name;
}

// Writes the input to the scratch file and returns its name.
inline const std::string& WriteScratch(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return ScratchFile();
}

}  // namespace fuzzsupport
