// Opening a 16 MB UD dump in the memory dump viewer's document (the split,
// the five images, the map and the tagging of the data image) and in the
// window. Prints the process's peak resident memory (the goal is under
// 400 MiB).
#include "devicelink/HostServices.h"
#include "service/DumpDataTable.h"
#include "service/DumpDocument.h"
#include "service/DumpForm.h"
#include "tools/gaugesim/GaugeTransfer.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double PeakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A dump whose data block fills 16 MB, written a bank at a time.
std::string MakeDump()
{
    char name[] = "/tmp/bench_dump_XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    std::ofstream out(name, std::ios::binary);
    const char* seg = ":020000020000FC\r\n";
    out << "UD\r\n" << seg << gaugesim::HexUpload(std::string(0x8000, '\0'), 0x1000, 0x1FFF);
    out << seg << gaugesim::HexUpload(std::string(0x10000, '\x5A'), 0, 0xFFFF);
    out << seg;
    std::string bank(0x10000, '\0');
    for (uint32_t b = 0; b < 256; ++b) {
        for (size_t i = 0; i < bank.size(); ++i)
            bank[i] = char((i * 7 + b) & 0xFF);
        std::string h = gaugesim::HexUpload(std::string(b * 0x10000u, '\0') + bank, b * 0x10000u, b * 0x10000u + 0xFFFF);
        // One end record at the end of the block only.
        h.resize(h.size() - std::string(":00000001FF\r\n").size());
        out << h;
    }
    out << ":00000001FF\r\nOK\r\n";
    return name;
}

void BM_OpenDump16MB(benchmark::State& state)
{
    static const std::string file = MakeDump();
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
    static const std::string file = MakeDump();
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
    return 0;
}
