// Fuzzes the VKT reader, then runs the model operations on what it accepts.
#include "recording/DFileDAT.h"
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
        char tmpl[] = "/tmp/fuzz_vkt_XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        std::atexit([] { unlink(ScratchFile().c_str()); });
        return std::string(tmpl);
    }();
    return name;
}

void WriteScratch(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Silent silent;
    SetDataFilePrompts(&silent);
    WriteScratch(data, size);
    DFileVKT doc;
    if (!doc.ReadFile(ScratchFile())) return 0;
    if (doc.Records->Capacity != doc.RecordCount) std::abort();
    DFileVKT copy(doc);
    copy.UpdateMinMax();
    copy.RebaseTimes();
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
