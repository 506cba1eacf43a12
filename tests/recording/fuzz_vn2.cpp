// Fuzzes the VN2 reader and its conversion into a DFileVKT and back.
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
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
        char tmpl[] = "/tmp/fuzz_vn2_XXXXXX";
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
    DFileVN2 vn2;
    if (!vn2.ReadFile(ScratchFile())) return 0;
    DFileVKT doc;
    if (!doc.FromVN2(&vn2)) std::abort();  // a file that was read always converts
    doc.UpdateMinMax();
    doc.RebaseTimes();
    DFileVN2 back;
    back.FromVKT(&doc);
    return 0;
}
