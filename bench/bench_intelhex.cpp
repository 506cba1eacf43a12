// Load and save of a 16 MiB memory image as Intel HEX, beside srec_cat
// reading and writing the same image as Intel HEX. Our file is in the
// gauge's bank dialect, which srec_cat reads only below 1 MiB, so srec_cat
// converts the standard 32-bit form of the same bytes: the same 32-byte
// records with CR LF, a type 04 record where ours has its type 02 bank
// record. First the goal figure: load + save as a whole process
// (kestrom_roundtrip hex) in turn with srec_cat, pairs, median ratio
// ours / srec_cat (goal: at most 0.5), with both outputs checked byte for
// byte (ours against srec_cat's, bank records mapped); then the
// in-process figures.
#include "recording/HexArray.h"

#include "PairTiming.h"
#include "QuickRun.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Measures the hex code in two ways over one shared random image and one scratch folder. The pair
// figure runs first, process against process, and compares the files both sides leave behind. The
// registered benchmarks then time save and load inside this process and srec_cat as a child, and a
// reporter keeps their times so that main can print a combined ratio. Files are passed between
// steps by fixed names in the scratch folder, so a step that reads one must come after the step
// that writes it; main removes the folder at the end.
extern char** environ;

namespace {

const int32_t kImage = quickrun::Size(16 * 1024 * 1024, 256 * 1024);  // the quick run: QuickRun.h
const int kRounds = quickrun::Rounds(3);

struct Host : HexArrayHost {
    std::string folder;
    std::string SettingsFolder() const override { return folder; }
};

// The folder is made once, on the first call, and every later path lies in it. Without it no step
// can run, so failure aborts.
Host& host() {
    static Host h = [] {
        Host x;
        char tmpl[] = "/tmp/bench_intelhex_XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        x.folder = tmpl;
        return x;
    }();
    return h;
}
std::string pathOf(const char* name) {
    std::string p = host().folder;
    p += '/';
    p += name;
    return p;
}

// The fixed seed gives the same bytes in each run, so times and files can be compared between
// runs. The array is never deleted and lives until the process ends.
HexArray& image() {
    static HexArray* a = [] {
        auto* x = new HexArray(kImage);
        std::mt19937 rng(1);
        for (auto& b : x->Buffer) b = uint8_t(rng());
        return x;
    }();
    return *a;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller
// comparing two results must also check that they are not empty.
std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The text ends with its own newline in both cases, so the callers print it without adding one.
std::string loadAverage() {
    std::string s = slurp("/proc/loadavg");
    return s.empty() ? std::string("unknown\n") : s;
}

// Our file with each bank record (type 02, nibble-swapped bank) replaced
// by the standard extended linear address record (type 04) of that bank:
// what srec_cat writes for the same image.
std::string asStandard(const std::string& ours) {
    std::string out;
    out.reserve(ours.size());
    size_t i = 0;
    while (i < ours.size()) {
        size_t j = ours.find('\n', i);
        j = j == std::string::npos ? ours.size() : j + 1;
        const std::string_view line(ours.data() + i, j - i);
        // The record is 15 characters before its line end, with the swapped bank at characters 9
        // and 10. Bank 0x12 is stored as 21 and swaps back to 0x12; the new bytes 02, 04 and 12
        // sum to 0x18, so the checksum is 0x100 - 0x18 = E8 and the record reads :020000040012E8.
        // The outer mask turns 0x100 into 00 when the sum is a multiple of 256.
        if (line.size() >= 15 && line.substr(0, 9) == ":02000002") {
            const unsigned swapped = unsigned(std::stoul(std::string(line.substr(9, 2)), nullptr, 16));
            const unsigned bank = ((swapped << 4) | (swapped >> 4)) & 0xFF;
            char rec[32];
            std::snprintf(rec, sizeof rec, ":02000004%04X%02X", bank, (0x100 - ((6 + bank) & 0xFF)) & 0xFF);
            out += rec;
            // Keeps the original line end, which the byte for byte comparison needs.
            out += line.substr(15);
        } else {
            out += line;
        }
        i = j;
    }
    return out;
}

int run(std::vector<std::string> args) {
    // The pointers refer to the strings in args, which must stay unchanged until the spawn. The
    // list ends with a null pointer, and no shell is involved, so paths need no quoting.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and counts as -1, like one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_SaveIntelHex(benchmark::State& state) {
    HexArray& a = image();
    for (auto _ : state)
        if (!a.SaveHexFile(pathOf("ours.hex"), false)) state.SkipWithError("save failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}

void BM_LoadIntelHex(benchmark::State& state) {
    // Writes its own input, untimed, so that this benchmark also works when a filter leaves out
    // the save.
    image().SaveHexFile(pathOf("ours.hex"), false);
    for (auto _ : state) {
        HexArray b(kImage);
        b.Host = &host();
        if (!b.LoadHexFile(pathOf("ours.hex"), false, 0)) state.SkipWithError(b.LoadError.c_str());
        std::remove(b.TempFileName.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}

void BM_SrecCat(benchmark::State& state) {
    {
        FILE* f = std::fopen(pathOf("image.bin").c_str(), "wb");
        std::fwrite(image().Buffer.data(), 1, size_t(kImage), f);
        std::fclose(f);
    }
    // The untimed conversion makes the standard form that the timed rounds read, and also shows
    // whether srec_cat can be run at all.
    if (run({"srec_cat", pathOf("image.bin"), "-binary", "-o", pathOf("std.hex"), "-intel", "-address-length=4", "-line-termination=crlf"}) != 0) {
        state.SkipWithError("srec_cat is not available");
        return;
    }
    for (auto _ : state)
        if (run({"srec_cat", pathOf("std.hex"), "-intel", "-o", pathOf("srec.hex"), "-intel", "-address-length=4", "-line-termination=crlf"}) != 0)
            state.SkipWithError("srec_cat failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}

BENCHMARK(BM_SaveIntelHex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRounds);
BENCHMARK(BM_LoadIntelHex)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRounds);
// Wall time is needed here because the work is done in a child process, whose processor time is
// not counted as this thread's.
BENCHMARK(BM_SrecCat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRounds);

class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        // The accumulated time covers all iterations of a run, so it is divided to give seconds
        // for one. Failed runs are left out, and main then finds no time for them.
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

// Whole process against whole process, in pairs.
void pairFigure(int pairs) {
    if (!image().SaveHexFile(pathOf("ours.hex"), false)) {
        std::printf("our Intel HEX file could not be made\n");
        return;
    }
    {
        FILE* f = std::fopen(pathOf("image.bin").c_str(), "wb");
        if (!f) return;
        std::fwrite(image().Buffer.data(), 1, size_t(kImage), f);
        std::fclose(f);
    }
    if (run({"srec_cat", pathOf("image.bin"), "-binary", "-o", pathOf("std.hex"), "-intel", "-address-length=4", "-line-termination=crlf"}) != 0) {
        std::printf("srec_cat is not available: no pair figure\n");
        return;
    }
    // Each round loads ours.hex and saves out.hex in a new process, so process start is part of
    // the time, as it is for srec_cat.
    auto ours = [] {
        return pairtiming::RunProcess({KESTROM_ROUNDTRIP, "hex", pathOf("ours.hex"), pathOf("out.hex"),
                                       std::to_string(kImage)});
    };
    auto peer = [] {
        return pairtiming::RunProcess(
            {"srec_cat", pathOf("std.hex"), "-intel", "-o", pathOf("srec.hex"), "-intel", "-address-length=4", "-line-termination=crlf"});
    };
    std::printf("load average before: %s", loadAverage().c_str());
    const pairtiming::Result r = pairtiming::RunPairs(pairs, ours, peer);
    std::printf("load average after:  %s", loadAverage().c_str());
    pairtiming::Print("16 MiB Intel HEX load + save", "srec_cat", r, 0.5);
    // The outputs are those left by the last round. The first check shows that load and save lose
    // nothing; the second compares with an independent writer.
    const std::string in = slurp(pathOf("ours.hex")), out = slurp(pathOf("out.hex"));
    const std::string peerOut = slurp(pathOf("srec.hex"));
    std::printf("  our saved file %s the file loaded\n", !out.empty() && out == in ? "is byte for byte" : "DIFFERS from");
    std::printf("  our saved file %s srec_cat's output (bank records mapped to type 04)\n\n",
                !out.empty() && asStandard(out) == peerOut ? "is byte for byte" : "DIFFERS from");
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = 7;
    // The number starts after the 8 characters of the option's name. Text that is not a number
    // reads as 0 and is raised to 1 pair.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--pairs=", 0) == 0) pairs = std::max(1, std::atoi(argv[i] + 8));
    pairFigure(pairs);
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The library adds the iteration count and the time kind to each name, as in
    // BM_SaveIntelHex/iterations:3/real_time. Changing how the benchmarks are registered means
    // changing this suffix too. A name that is not found, through a filter or a failed run, gives
    // 0, and the summary is then left out.
    const std::string runs = "/iterations:" + std::to_string(kRounds) + "/real_time";
    const double save = reporter.seconds["BM_SaveIntelHex" + runs];
    const double load = reporter.seconds["BM_LoadIntelHex" + runs];
    const double srec = reporter.seconds["BM_SrecCat" + runs];
    if (save > 0 && load > 0 && srec > 0)
        std::printf("16 MiB Intel HEX load + save: %.3f s; srec_cat read + write: %.3f s; ratio %.2f\n", load + save,
                    srec, (load + save) / srec);
    std::error_code ec;
    std::filesystem::remove_all(host().folder, ec);
    benchmark::Shutdown();
    return 0;
}
