// kestrom_roundtrip: one piece of the program's file work as a process of
// its own, for the benchmarks that time it against a peer program (cp, dd,
// srec_cat). It links only the recording library, as the work needs.
//
//   kestrom_roundtrip vkt|vn2|dat IN OUT   open IN as a document, save it as OUT
//   kestrom_roundtrip hex IN OUT SIZE      load the Intel HEX file IN into an
//                                          image of SIZE bytes, save it as OUT
// Exit 0 when both steps worked.
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/HexArray.h"
#include "recording/SaveGuard.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class Quiet : public DataFilePrompts {
public:
    void Message(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

struct Host : HexArrayHost {
    std::string folder;
    std::string SettingsFolder() const override { return folder; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s vkt|vn2|dat IN OUT | hex IN OUT SIZE\n", argv[0]);
        return 2;
    }
    Quiet quiet;
    SetDataFilePrompts(&quiet);
    const std::string kind = argv[1], in = argv[2], out = argv[3];
    if (kind == "vkt") {
        DFileVKT f;
        return f.ReadFile(in) && f.WriteFile(out) ? 0 : 1;
    }
    if (kind == "vn2") {
        // As the data window opens and saves one.
        DFileVKT f;
        return DFileVN2::ReadInto(f, in) && DFileVN2::WriteFrom(f, out) ? 0 : 1;
    }
    if (kind == "dat") {
        // As the data window opens and saves one.
        DFileVKT f;
        return DFileDAT::ReadInto(f, in) && DFileDAT::WriteFrom(f, out) ? 0 : 1;
    }
    if (kind == "hex" && argc >= 5) {
        Host host;
        host.folder = std::filesystem::path(out).parent_path().string();
        HexArray a(int32_t(std::atol(argv[4])));
        a.Host = &host;
        if (!a.LoadHexFile(in, false, 0)) {
            std::fprintf(stderr, "%s\n", a.LoadError.c_str());
            return 1;
        }
        if (!a.TempFileName.empty()) std::remove(a.TempFileName.c_str());
        return a.SaveHexFile(out, false) ? 0 : 1;
    }
    std::fprintf(stderr, "unknown work %s\n", kind.c_str());
    return 2;
}
