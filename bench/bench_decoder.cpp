// Decode of a full 9 MiB memory image of one-byte readings into a document:
// the counting run, the record block sized from it, the filling run. Prints
// the time of the whole decode and the process's peak memory. Goal: under
// 0.1 s and under 300 MiB peak.
#include "recording/DFileVKT.h"
#include "recording/MemoryImageBuilder.h"
#include "recording/XModemArray.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int32_t kImage = 9 * 1024 * 1024;

struct Host : DecoderHost {
    int RevLevel() const override { return 9; }
};

// One start record, then one-byte differences to the end, then erased memory.
std::unique_ptr<XModemArray> makeImage() {
    MemoryImageBuilder b;
    StartRecordFields f;
    f.Year = 2024;
    f.Month = 3;
    f.Day = 1;
    f.IntervalHundredths = 100;
    f.FirstValue = 2500.0;
    b.StartRecord(f);
    auto x = std::make_unique<XModemArray>(kImage);
    b.CopyTo(*x);
    const size_t head = b.Data().size();
    for (size_t i = head; i + 4 < size_t(kImage); ++i) x->Buffer[i] = (i & 1) ? 0x03 : 0x42;
    const uint8_t tail[] = {0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 4; ++i) x->Buffer[size_t(kImage - 4 + i)] = tail[i];
    x->FindFirstData();
    return x;
}

int32_t decode(XModemArray& x, DFileVKT& doc) {
    x.DecodeReadings(nullptr, false);
    doc.RecordCount = x.ReadingCounter;
    doc.ColumnCount = uint8_t(x.ChannelCount);
    doc.Records->Resize(x.ChannelCount, x.ReadingCounter);
    x.DecodeReadings(&doc, true);
    return doc.RecordCount;
}

void BM_DecodeImage(benchmark::State& state) {
    auto x = makeImage();
    Host h;
    x->Decoder = &h;
    int32_t readings = 0;
    for (auto _ : state) {
        auto doc = std::make_unique<DFileVKT>();
        readings = decode(*x, *doc);
        benchmark::DoNotOptimize(doc->Column(0)->Values.data());
    }
    state.counters["readings"] = readings;
    state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}
BENCHMARK(BM_DecodeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // One more decode, timed alone, in a process whose peak so far is the
    // benchmark's own.
    auto x = makeImage();
    Host h;
    x->Decoder = &h;
    auto doc = std::make_unique<DFileVKT>();
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t n = decode(*x, *doc);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("9 MiB image, %d readings: decode %.3f s, peak memory %.1f MiB\n", n, s, double(ru.ru_maxrss) / 1024.0);
    return 0;
}
