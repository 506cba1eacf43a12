// Decode of a full 9 MiB memory image of one-byte readings into a new
// document in one run (XModemArray::DecodeIntoNewFile, with which the
// program opens a raw image), and for comparison the two runs (count, size,
// fill) it replaced. Prints the time of the whole decode and the process's
// peak memory, with the load average beside them. Goal: a median of at most
// 0.06 s at any load below 4, and under 300 MiB peak.
#include "recording/DFileVKT.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/XModemArray.h"

#include "PairTiming.h"
#include "QuickRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

const int32_t kImage = quickrun::Size(9 * 1024 * 1024, 512 * 1024);  // the quick run: QuickRun.h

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

// As the data window decodes a raw image (XModemArray::OpenRawImage): the
// dates and times of day are left to the times, and the one run leaves the
// record numbers to the records' order.
int32_t decode(XModemArray& x, DFileVKT& doc) {
    doc.Records->DeriveDays(0);
    x.DecodeIntoNewFile(doc);
    return doc.RecordCount;
}

int32_t decodeTwoRuns(XModemArray& x, DFileVKT& doc) {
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
BENCHMARK(BM_DecodeImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(quickrun::Rounds(5));

void BM_DecodeImageTwoRuns(benchmark::State& state) {
    auto x = makeImage();
    Host h;
    x->Decoder = &h;
    for (auto _ : state) {
        auto doc = std::make_unique<DFileVKT>();
        decodeTwoRuns(*x, *doc);
        benchmark::DoNotOptimize(doc->Column(0)->Values.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kImage);
}
BENCHMARK(BM_DecodeImageTwoRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(quickrun::Rounds(5));

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The goal figure: decodes timed alone, one run and the two runs in
    // turn, medians of seven each; the peak so far is the process's own
    // (run with --benchmark_filter=none for the peak of the decodes alone).
    auto x = makeImage();
    Host h;
    x->Decoder = &h;
    std::vector<double> once, twice, onceCpu;
    int32_t n = 0;
    const double loadFrom = pairtiming::LoadNow();
    auto threadCpu = [] {
        rusage r{};
        getrusage(RUSAGE_THREAD, &r);
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
    };
    for (int i = 0; i < quickrun::Rounds(7); ++i) {
        for (int way = 0; way < 2; ++way) {
            auto doc = std::make_unique<DFileVKT>();
            const double c0 = threadCpu();
            const auto t0 = std::chrono::steady_clock::now();
            n = way == 0 ? decode(*x, *doc) : decodeTwoRuns(*x, *doc);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            (way == 0 ? once : twice).push_back(s);
            if (way == 0) onceCpu.push_back(threadCpu() - c0);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("9 MiB image, %d readings: decode %.3f s median (goal <= 0.06 s: %s), %.3f s best, %.3f s of the "
                "decoding thread's CPU; the two runs %.3f s median; peak memory %.1f MiB (goal < 300 MiB)  %s\n",
                n, median(once), median(once) <= 0.06 ? "met" : "missed", *std::min_element(once.begin(), once.end()),
                median(onceCpu), median(twice), double(ru.ru_maxrss) / 1024.0,
                pairtiming::LoadText(loadFrom, pairtiming::LoadNow()).c_str());
    return 0;
}
