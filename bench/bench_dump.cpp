// Opening a 16 MiB UD dump in the memory dump viewer's document (the
// split, the five images, the map and the tagging of the data image),
// timed against cp of the same file, and in the window. Prints the
// process's peak resident memory.
#include "devicelink/HostServices.h"
#include "service/DumpDataTable.h"
#include "service/DumpDocument.h"
#include "service/DumpForm.h"
#include "PairTiming.h"
#include "QuickRun.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double PeakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// One Intel HEX record as the gauge writes it (upper-case digits, CR LF).
void PutRecord(std::string& out, uint16_t address, uint8_t type, const uint8_t* data, size_t n)
{
    static const char* digits = "0123456789ABCDEF";
    auto put = [&](uint8_t b) {
        out += digits[b >> 4];
        out += digits[b & 15];
    };
    uint32_t sum = uint32_t(n) + (address >> 8) + (address & 0xFF) + type;
    out += ':';
    put(uint8_t(n));
    put(uint8_t(address >> 8));
    put(uint8_t(address & 0xFF));
    put(type);
    for (size_t i = 0; i < n; ++i) {
        put(data[i]);
        sum += data[i];
    }
    put(uint8_t(-sum));
    out += "\r\n";
}

// A block of memory from first to last (16 bytes a record), the byte at a
// address given by byteAt; a segment record at each 64 KB bank (the bank's
// number with its nibbles swapped, as the gauge writes it).
void PutBlock(std::ofstream& out, uint32_t first, uint32_t last, uint8_t (*byteAt)(uint32_t))
{
    std::string text = ":020000020000FC\r\n";
    for (uint32_t a = first; a <= last; a += 16) {
        if (a != first && (a & 0xFFFF) == 0) {
            const uint8_t bank = uint8_t(a >> 16);
            const uint8_t seg[2] = {uint8_t((bank << 4) | (bank >> 4)), 0};
            PutRecord(text, 0, 2, seg, 2);
        }
        uint8_t data[16];
        const size_t n = std::min<uint32_t>(16, last - a + 1);
        for (size_t i = 0; i < n; ++i)
            data[i] = byteAt(a + uint32_t(i));
        PutRecord(text, uint16_t(a & 0xFFFF), 0, data, n);
        if (text.size() > (1u << 20)) {
            out << text;
            text.clear();
        }
    }
    out << text << ":00000001FF\r\n";
}

// A dump whose data block fills 16 MiB (a 47 MB file), with its XRAM and
// EEPROM blocks, written a piece at a time.
std::string MakeDump()
{
    // The extension makes it a .UD dump (split into its memories).
    char name[] = "/tmp/bench_dump_XXXXXX.UD";
    const int fd = mkstemps(name, 3);
    if (fd >= 0)
        close(fd);
    std::ofstream out(name, std::ios::binary);
    out << "UD\r\n";
    PutBlock(out, 0x1000, 0x1FFF, [](uint32_t) -> uint8_t { return 0; });
    PutBlock(out, 0, 0xFFFF, [](uint32_t) -> uint8_t { return 0x5A; });
    // The quick run (QuickRun.h): a data block of 1 MiB.
    PutBlock(out, 0, quickrun::Size(0xFFFFFFu, 0xFFFFFu), [](uint32_t a) { return uint8_t((a * 7 + (a >> 16)) & 0xFF); });
    out << "OK\r\n";
    return name;
}

// The one dump the benchmarks share, made when first needed and removed
// at the end.
std::string g_dump;
const std::string& DumpFile()
{
    if (g_dump.empty())
        g_dump = MakeDump();
    return g_dump;
}

off_t FileSize(const std::string& file)
{
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_size : -1;
}

// Opening the 16 MiB dump in the viewer's document against cp of the same
// file, in turn: medians and the median ratio ours / cp (printed, with no
// goal), then the peak resident memory of the opening (goal: under 300 MiB).
// Run it first or alone (--benchmark_filter=AgainstCp): the window
// benchmarks below raise the process's peak.
void BM_OpenDumpAgainstCp(benchmark::State& state)
{
    const std::string& file = DumpFile();
    const std::string copy = file + ".cp";
    const double before = PeakMiB();
    int32_t readings = 0;
    for (auto _ : state) {
        auto ours = [&]() -> double {
            auto d = std::make_unique<DumpDocument>();
            std::string why;
            const double t0 = pairtiming::Now();
            const bool ok = d->LoadDumpFile(file, why);
            const double t = pairtiming::Now() - t0;
            readings = d->ReadingCount();
            return ok ? t : -1.0;
        };
        auto cp = [&]() { return pairtiming::RunProcess({"cp", file, copy}); };
        const pairtiming::Result r = pairtiming::RunPairs(7, ours, cp);
        if (!r.ok)
            state.SkipWithError("the dump did not open, or cp failed");
        std::printf("dump of %.1f MB (16 MiB of data), %d readings tagged\n", double(FileSize(file)) / 1e6, readings);
        pairtiming::PrintNoGoal("open a 16 MiB .UD dump", "cp", r);
        state.counters["ours_ms"] = r.OursMedian() * 1e3;
        state.counters["cp_ms"] = r.PeerMedian() * 1e3;
        state.counters["ours_per_cp"] = r.RatioMedian();
    }
    std::remove(copy.c_str());
    state.counters["peak_MiB"] = PeakMiB();
    std::printf("peak resident memory: %.1f MiB before opening, %.1f MiB after (goal < 300)\n", before, PeakMiB());
}
BENCHMARK(BM_OpenDumpAgainstCp)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenDump16MB(benchmark::State& state)
{
    const std::string& file = DumpFile();
    std::printf("peak resident memory before opening: %.1f MiB\n", PeakMiB());
    for (auto _ : state) {
        DumpDocument d;
        std::string why;
        if (!d.LoadDumpFile(file, why))
            state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(d.ReadingCount());
    }
    state.counters["peak_MiB"] = PeakMiB();
    std::printf("peak resident memory after opening a 16 MB dump: %.1f MiB (goal < 400)\n", PeakMiB());
}
BENCHMARK(BM_OpenDump16MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same through the window: the hex view frame on the whole image and
// the data table of the elements. Run it on its own
// (--benchmark_filter=Window) to see its own peak.
void BM_OpenDump16MBWindow(benchmark::State& state)
{
    const std::string& file = DumpFile();
    std::printf("peak resident memory before opening: %.1f MiB\n", PeakMiB());
    for (auto _ : state) {
        TDumpForm w;
        w.resize(632, 680);
        w.show();
        if (!w.OpenDumpFile(QString::fromStdString(file)))
            state.SkipWithError("the dump did not open");
        QApplication::processEvents();
        benchmark::DoNotOptimize(w.DataTable()->rowCount());
    }
    state.counters["peak_MiB"] = PeakMiB();
    std::printf("peak resident memory after opening a 16 MB dump in the window: %.1f MiB (goal < 400)\n", PeakMiB());
}
BENCHMARK(BM_OpenDump16MBWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    host::SetBatchMode(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_dump.empty())
        std::remove(g_dump.c_str());
    return 0;
}
