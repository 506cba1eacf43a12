// Fuzzes the Intel HEX line parser, the list loader and the file loader
// (through its cleaned temporary copy). What loads must save and load back
// to the same bytes, and a failed load must leave the image untouched.
//
// Input: byte 0 options (bit 0 fill first, bit 1 skip bad lines, bit 2 mask
// 0xFFFF, bit 3 load through a file, bits 4-5 the skip mode of the save),
// byte 1 the save record length, then the text.
#include "recording/HexArray.h"
#include "tests/support/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The loader's working folder: a fresh one in the temporary folder,
// removed with what it holds when the run ends.
struct QuietHost : HexArrayHost {
    std::string folder;
    QuietHost() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_intelhex_XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        folder = tmpl;
    }
    ~QuietHost() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string SettingsFolder() const override { return folder; }
    void ShowMessage(const std::string&) override {}
};

QuietHost& host() {
    static QuietHost h;
    return h;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find('\n', i);
        if (j == std::string::npos) j = text.size();
        lines.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t opt = data[0];
    const int recordLength = 1 + data[1] % 32;
    const std::string text = fuzzsupport::Text(data, size, 2);
    constexpr int32_t kSize = 0x18000;

    HexArray a(kSize);
    a.Host = &host();
    a.SkipBadLines = (opt & 2) != 0;
    if (opt & 4) a.SetAddressMask(0xFFFF);
    a.Fill(0x5A);
    const std::vector<uint8_t> before = a.Buffer;

    bool ok;
    if (opt & 8) {
        const std::string file = host().folder + "/input.hex";
        FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        ok = a.LoadHexFile(file, opt & 1, 0xA5);
        if (!a.TempFileName.empty()) std::remove(a.TempFileName.c_str());
    } else {
        ok = a.LoadHexLines(splitLines(text), opt & 1, 0xA5);
    }
    // A single line through the public parser as well.
    {
        HexArray one(64);
        one.ParseHexLine(text.substr(0, text.find('\n')));
        fuzzsupport::Check(one.Size == 64);
    }
    if (!ok) {
        fuzzsupport::Check(a.Buffer == before);
        fuzzsupport::Check(!a.LoadError.empty());
        return 0;
    }
    fuzzsupport::Check(a.LowestWritten >= 0 && a.HighestWritten < kSize);

    // Save what was loaded and load it back.
    const int32_t lo = a.LowestWritten, hi = a.HighestWritten;
    if (lo > hi) return 0;  // nothing stored
    a.SetWindowEnd(hi);
    a.SetWindowStart(lo);
    a.SetRecordLength(recordLength);
    a.SkipMode = (opt >> 4) & 3;
    const int skip = a.SkipMode;
    const std::vector<std::string> lines = a.HexLines(false);
    HexArray b(kSize);
    b.Host = &host();
    b.SetAddressMask(0xFFFF);
    if (skip == 2) b.Fill(0xFF);
    fuzzsupport::Check(b.LoadHexLines(lines, false, 0));
    // Skipped records are all 0x00 or all 0xFF, which b holds already.
    fuzzsupport::Check(std::equal(a.Buffer.begin() + lo, a.Buffer.begin() + hi + 1, b.Buffer.begin() + lo));
    return 0;
}
