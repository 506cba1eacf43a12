// The recovery tools walk all 16 MB of four images; the XF save writes and
// the XF load reads a full 1 MB image.
#include "service/Recovery.h"
#include "service/XFDump.h"
#include "QuickRun.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <random>

namespace {

void BM_CopyValidBytes(benchmark::State& state)
{
    // Filled once, before the timed loop, so the cost of making random bytes stays out of the
    // figure.
    service::RecoveryDocument d;
    std::mt19937 rng(1);
    // The window end is itself a valid offset, hence <= here.
    for (int32_t p = 0; p <= service::RecoveryDocument::kWindowEnd; ++p) {
        d.Image(service::RecoveryImage::Original).Buffer[size_t(p)] = uint8_t(rng());
        // A fresh random number for this image, so the two hold unrelated bytes; the mask clears
        // bit 3, turning 0xFF into 0xF7.
        d.Image(service::RecoveryImage::Corrupted).Buffer[size_t(p)] = uint8_t(rng() & 0xF7);
    }
    for (auto _ : state)
        d.CopyValidBytes();
    state.SetBytesProcessed(int64_t(state.iterations()) * service::RecoveryDocument::kImageSize);
}
BENCHMARK(BM_CopyValidBytes)->Unit(benchmark::kMillisecond)->Apply(quickrun::Once);

void BM_SynthesizeHeaders(benchmark::State& state)
{
    // Runs on the document as constructed: no image is filled in first.
    service::RecoveryDocument d;
    for (auto _ : state)
        d.SynthesizeHeaders();
    state.SetBytesProcessed(int64_t(state.iterations()) * service::RecoveryDocument::kImageSize);
}
BENCHMARK(BM_SynthesizeHeaders)->Unit(benchmark::kMillisecond)->Apply(quickrun::Once);

void BM_XFSaveAndLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    service::XFDumpDocument d;
    std::mt19937 rng(2);
    for (auto& b : d.Image().Buffer)
        b = uint8_t(rng());
    const QString f = dir.filePath("XF.HEX");
    // A second document takes the load, so the source of each save stays as it was filled.
    service::XFDumpDocument back;
    for (auto _ : state) {
        QString e;
        d.Save(f, &e);
        back.Load(f, &e);
    }
    // One iteration is a save and a load, yet the image size counts once: the rate is for the
    // pair.
    state.SetBytesProcessed(int64_t(state.iterations()) * service::XFDumpDocument::kSize);
}
BENCHMARK(BM_XFSaveAndLoad)->Unit(benchmark::kMillisecond)->Apply(quickrun::Once);

}  // namespace

BENCHMARK_MAIN();
