// Read and write speed of the three data-file formats beside `cp` and
// `dd conv=fsync` of the same file. VKT and VN2 files hold 1,000,000 records
// of 4 columns; a DAT file holds at most 32,767 records, so its file has
// that many.
//
// First the goal figures: opening a file and saving it again as a whole
// process (kestrom_roundtrip) in turn with cp and with dd of the same file,
// pairs (which runs first changes from pair to pair), median ratio ours /
// peer. The goal: a VKT or VN2 file read and written again in at most the
// time of `dd conv=fsync` of it (1.0 x); the figures against cp and those
// of the DAT file are printed with no goal. The file we save is checked
// byte for byte against the one we read. Every save goes
// through the safe save (temporary file, flush to disk, rename), so it
// syncs where cp does not; dd with conv=fsync syncs too. How much of the
// gap to cp that flush is shows twice: the same round trip saving into
// memory (tmpfs, where the flush costs nothing) against the same cp, and
// the in-process figure of each save's flush. Then the in-process Google
// Benchmark figures of each read and write alone.
#include "recording/DFileDAT.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/SaveGuard.h"

#include "PairTiming.h"
#include "QuickRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The quick run: small files, one round.
const int kRecords = quickrun::Size(1000000, 20000);
const int kDatRecords = quickrun::Size(DATMaxRecords, 1000);
constexpr int kColumns = 4;

class Quiet : public DataFilePrompts {
public:
    void Message(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

std::string& Folder() {
    static std::string folder;
    return folder;
}
std::string PathOf(const char* name) { return Folder() + "/" + name; }

std::unique_ptr<DFileVKT> MakeDoc(int records) {
    auto f = std::make_unique<DFileVKT>();
    f->StartDate = 155000;
    f->StartTime = 8 * 360000;
    f->RecordCount = records;
    f->ColumnCount = kColumns;
    f->ChannelCount = kColumns;
    CopyText(f->WellName, "BENCH WELL");
    f->Records->Resize(kColumns, records);
    for (int r = 0; r < records; ++r) {
        f->Records->RecordNumbers[r] = r + 1;
        f->Records->Times[r] = uint32_t(r) * 500;
        for (int c = 0; c < kColumns; ++c) f->Records->Columns[c]->Values[r] = 1000.0 + c + r * 0.001;
    }
    f->UpdateMinMax();
    f->RebaseTimes();
    return f;
}

DFileVKT& BigDoc() {
    static std::unique_ptr<DFileVKT> doc = MakeDoc(kRecords);
    return *doc;
}
DFileVKT& DatDoc() {
    static std::unique_ptr<DFileVKT> doc = MakeDoc(kDatRecords);
    return *doc;
}

void RunCp(benchmark::State& state, const char* name) {
    const std::string from = PathOf(name), to = PathOf("copy.tmp");
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("cp failed");
    }
    std::remove(to.c_str());
}

// The real output, timing each save's flush to disk.
class TimedFlush : public SaveOutput {
public:
    TimedFlush() { SetSaveOutput(this); }
    ~TimedFlush() override { SetSaveOutput(nullptr); }
    int Sync(int fd) override {
        const double t0 = pairtiming::Now();
        const int rc = SaveOutput::Sync(fd);
        seconds += pairtiming::Now() - t0;
        return rc;
    }
    double seconds = 0;
};

template <typename Save>
void TimedSaves(benchmark::State& state, Save&& save) {
    TimedFlush flush;
    for (auto _ : state)
        if (!save()) state.SkipWithError("write failed");
    state.counters["flush_ms"] = benchmark::Counter(flush.seconds * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_VKT_Write(benchmark::State& state) {
    TimedSaves(state, [] { return BigDoc().WriteFile(PathOf("b.vkt")); });
}
void BM_VKT_Read(benchmark::State& state) {
    for (auto _ : state) {
        DFileVKT f;
        if (!f.ReadFile(PathOf("b.vkt"))) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(f.Records->Times.data());
    }
}
void BM_VKT_Cp(benchmark::State& state) { RunCp(state, "b.vkt"); }

// As the data window saves and opens one: straight between file and
// document, no DFileVN2 in between.
void BM_VN2_Write(benchmark::State& state) {
    TimedSaves(state, [] { return DFileVN2::WriteFrom(BigDoc(), PathOf("b.vn2")); });
}
void BM_VN2_Read(benchmark::State& state) {
    for (auto _ : state) {
        DFileVKT f;
        if (!DFileVN2::ReadInto(f, PathOf("b.vn2"))) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(f.Records->Times.data());
    }
}
void BM_VN2_Cp(benchmark::State& state) { RunCp(state, "b.vn2"); }

// As the data window saves and opens one: straight between file and
// document, no DFileDAT in between.
void BM_DAT_Write(benchmark::State& state) {
    TimedSaves(state, [] { return DFileDAT::WriteFrom(DatDoc(), PathOf("b.dat")); });
}
void BM_DAT_Read(benchmark::State& state) {
    for (auto _ : state) {
        DFileVKT f;
        if (!DFileDAT::ReadInto(f, PathOf("b.dat"))) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(f.Records->Times.data());
    }
}
void BM_DAT_Cp(benchmark::State& state) { RunCp(state, "b.dat"); }

// Registered in this order: each format's write makes the file that its
// read and the cp beside it use.
BENCHMARK(BM_VKT_Write)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);
BENCHMARK(BM_VKT_Read)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);
BENCHMARK(BM_VKT_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);
BENCHMARK(BM_VN2_Write)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);
BENCHMARK(BM_VN2_Read)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);
BENCHMARK(BM_VN2_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);
BENCHMARK(BM_DAT_Write)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);
BENCHMARK(BM_DAT_Read)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);
BENCHMARK(BM_DAT_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::Once);

// Console output plus the mean real time of each benchmark, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0 && r.run_type == Run::RT_Iteration) {
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
                if (auto f = r.counters.find("flush_ms"); f != r.counters.end())
                    flushMs[r.run_name.function_name] = f->second.value;
            }
    }
    std::map<std::string, double> seconds;  // in the benchmarks' unit, ms
    std::map<std::string, double> flushMs;  // each save's flush, per iteration
};

}  // namespace

namespace {

// A new folder in memory (a tmpfs at /dev/shm), or "" when there is none.
std::string MemoryFolder() {
    struct statfs fs {};
    constexpr long kTmpfs = 0x01021994;  // TMPFS_MAGIC
    if (statfs("/dev/shm", &fs) != 0 || long(fs.f_type) != kTmpfs) return std::string();
    char tmpl[] = "/dev/shm/bench_datafiles_XXXXXX";
    return mkdtemp(tmpl) ? std::string(tmpl) : std::string();
}

// The system's counters of large pages and of memory compaction
// (/proc/vmstat), to tell whether a round trip's fresh memory came as large
// pages and whether the system stopped to compact memory for them. They
// count for the whole machine, other jobs too.
struct PageCounters {
    long long thpFaults = -1, thpFallbacks = -1, compactStalls = -1;
    static PageCounters Now() {
        PageCounters c;
        std::ifstream in("/proc/vmstat");
        std::string name;
        long long value = 0;
        while (in >> name >> value) {
            if (name == "thp_fault_alloc") c.thpFaults = value;
            else if (name == "thp_fault_fallback") c.thpFallbacks = value;
            else if (name == "compact_stall") c.compactStalls = value;
        }
        return c;
    }
    bool Known() const { return thpFaults >= 0 && thpFallbacks >= 0 && compactStalls >= 0; }
};

// Writes out whatever the last run left to be written on the folder's disk
// (untimed).
void SettleDisk() {
    const int fd = open(Folder().c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    syncfs(fd);
    close(fd);
}

// The goal figures, whole process against whole process. False when a
// file could not be made or a saved file differs from the one read.
bool PairFigures(int pairs) {
    // The files, written by the program; the documents are gone again
    // before anything is timed.
    {
        auto big = MakeDoc(kRecords);
        auto dat = MakeDoc(kDatRecords);
        if (!big->WriteFile(PathOf("p.vkt")) || !DFileVN2::WriteFrom(*big, PathOf("p.vn2")) ||
            !DFileDAT::WriteFrom(*dat, PathOf("p.dat"))) {
            std::printf("the files could not be made\n");
            return false;
        }
    }
    bool allSame = true;
    const std::string memory = MemoryFolder();
    std::printf("Open + save as a whole process, %d pairs each, %s; median of ours / peer:\n", pairs,
                pairtiming::OrderText());
    for (const char* fmt : {"vkt", "vn2", "dat"}) {
        const std::string in = PathOf((std::string("p.") + fmt).c_str());
        const std::string ours = PathOf((std::string("ours.") + fmt).c_str());
        const std::string peer = PathOf("peer.out");
        // Every run starts on a settled disk: cp returns with its data still
        // to be written, and that writing would otherwise fall on the run
        // after it, ours.
        auto runOurs = [&] {
            SettleDisk();
            return pairtiming::RunProcess({KESTROM_ROUNDTRIP, fmt, in, ours});
        };
        auto runCp = [&] {
            SettleDisk();
            return pairtiming::RunProcess({"cp", in, peer});
        };
        auto runDd = [&] {
            SettleDisk();
            return pairtiming::RunProcess({"dd", "if=" + in, "of=" + peer, "bs=1M", "conv=fsync", "status=none"});
        };
        const PageCounters before = PageCounters::Now();
        const pairtiming::Result cp = pairtiming::RunPairs(pairs, runOurs, runCp);
        const pairtiming::Result dd = pairtiming::RunPairs(pairs, runOurs, runDd);
        const PageCounters after = PageCounters::Now();
        const bool same = pairtiming::FileBytes(in) == pairtiming::FileBytes(ours);
        allSame = allSame && same;
        std::string up = fmt;
        for (char& ch : up) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        pairtiming::PrintNoGoal((up + " read + write vs cp").c_str(), "cp", cp);
        if (up == "DAT")
            pairtiming::PrintNoGoal((up + " read + write vs dd conv=fsync").c_str(), "dd conv=fsync", dd);
        else
            pairtiming::Print((up + " read + write vs dd conv=fsync").c_str(), "dd conv=fsync", dd, 1.0);
        std::printf("  %s saved file %s the file read\n", up.c_str(), same ? "is byte for byte" : "DIFFERS from");
        if (before.Known() && after.Known())
            std::printf("  %s pairs: %lld large pages faulted in, %lld fell back to small pages, %lld stops to compact "
                        "memory (the whole machine's counters)\n",
                        up.c_str(), after.thpFaults - before.thpFaults, after.thpFallbacks - before.thpFallbacks,
                        after.compactStalls - before.compactStalls);
        if (up != "DAT") {
            // The same file's bytes through the same safe save, with no
            // document: what the save path costs beside dd, and so what of
            // the round trip is the document's own work.
            auto runBytes = [&] {
                SettleDisk();
                return pairtiming::RunProcess({KESTROM_ROUNDTRIP, "bytes", in, ours});
            };
            const pairtiming::Result bytes = pairtiming::RunPairs(pairs, runBytes, runDd);
            if (bytes.ok)
                std::printf("  %s bytes only (safe save, no document) ours %8.1f ms  dd conv=fsync %12.1f ms  "
                            "ours/peer %5.2f  %s\n",
                            up.c_str(), bytes.OursMedian() * 1e3, bytes.PeerMedian() * 1e3, bytes.RatioMedian(),
                            bytes.Load().c_str());
        }
        if (!memory.empty()) {
            // The same save into memory, where its flush costs nothing,
            // against the same cp to disk: what is left without the flush.
            const std::string inMemory = memory + "/ours." + fmt;
            auto runOursInMemory = [&] {
                SettleDisk();
                return pairtiming::RunProcess({KESTROM_ROUNDTRIP, fmt, in, inMemory});
            };
            const pairtiming::Result mem = pairtiming::RunPairs(pairs, runOursInMemory, runCp);
            if (mem.ok)
                std::printf("  %s saved to tmpfs (no flush)          ours %8.1f ms  cp %22.1f ms  ours/peer %5.2f  %s\n",
                            up.c_str(), mem.OursMedian() * 1e3, mem.PeerMedian() * 1e3, mem.RatioMedian(),
                            mem.Load().c_str());
            std::remove(inMemory.c_str());
            std::remove((memory + "/ours.BAK").c_str());
        }
        std::remove(ours.c_str());
        std::remove(PathOf("ours.BAK").c_str());
        std::remove(peer.c_str());
    }
    std::printf("(VKT and VN2: %d records x %d columns, %.1f MB; DAT: %d records%s)\n\n", kRecords, kColumns,
                double(std::filesystem::file_size(PathOf("p.vkt"))) / 1e6, kDatRecords,
                kDatRecords == DATMaxRecords ? ", its limit" : "");
    std::error_code ec;
    if (!memory.empty()) std::filesystem::remove_all(memory, ec);
    return allSame;
}

}  // namespace

int main(int argc, char** argv) {
    Quiet quiet;
    SetDataFilePrompts(&quiet);
    char tmpl[] = "/tmp/bench_datafiles_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    Folder() = tmpl;

    int pairs = 7;
    bool keep = false;  // --keep: leave the files for a look afterwards
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--pairs=", 0) == 0) pairs = std::max(1, std::atoi(argv[i] + 8));
        if (std::string(argv[i]) == "--keep") keep = true;
    }
    const bool filesOk = PairFigures(pairs);

    // Build the documents before any timing starts.
    BigDoc();
    DatDoc();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nIn process, each step alone against cp forked from this process (1.0 = as fast as cp):\n");
    for (const char* fmt : {"VKT", "VN2", "DAT"}) {
        const std::string base = std::string("BM_") + fmt;
        auto cp = reporter.seconds.find(base + "_Cp");
        if (cp == reporter.seconds.end() || cp->second <= 0) continue;
        for (const char* op : {"Write", "Read"}) {
            const std::string name = base + "_" + op;
            auto it = reporter.seconds.find(name);
            if (it == reporter.seconds.end()) continue;
            std::printf("  %s %-5s / cp = %6.2f", fmt, op, it->second / cp->second);
            if (auto f = reporter.flushMs.find(name); f != reporter.flushMs.end())
                std::printf("  (%.1f ms, of which the flush to disk %.1f ms = %.2f x cp)", it->second, f->second,
                            f->second / cp->second);
            std::printf("\n");
        }
    }
    std::printf("(VKT and VN2: %d records x %d columns; DAT: %d records%s)\n", kRecords, kColumns, kDatRecords,
                kDatRecords == DATMaxRecords ? ", its limit" : "");
    std::error_code ec;
    if (keep) std::printf("The files are in %s\n", Folder().c_str());
    else std::filesystem::remove_all(Folder(), ec);
    return filesOk ? 0 : 1;
}
