// Fuzzes the DAT reader and its conversion into a DFileVKT and back.
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/SaveGuard.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class Silent : public DataFilePrompts {
public:
    void Message(const std::string&, const std::string&) override {}
    bool AskYesNo(const std::string&, const std::string&, bool d) override { return d; }
};

const std::string& ScratchFile() {
    static const std::string name = [] {
        char tmpl[] = "/tmp/fuzz_dat_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        std::atexit([] { unlink(ScratchFile().c_str()); });
        return std::string(tmpl);
    }();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Silent silent;
    SetDataFilePrompts(&silent);
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    DFileDAT dat;
    if (!dat.ReadFile(ScratchFile())) return 0;
    DFileVKT doc;
    if (!doc.FromDAT(&dat)) std::abort();  // a file that was read always converts
    if (doc.RecordCount != dat.Info.RecordCount) std::abort();  // and holds all its records
    doc.UpdateMinMax();
    doc.RebaseTimes();
    DFileDAT back;
    back.FromVKT(&doc);
    return 0;
}
