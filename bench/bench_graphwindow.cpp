// Graphing a 4-channel, 1,000,000-record document in the graph window
// (offscreen): the time of one data-file graph pass and the peak memory of
// the process. Run by hand: ./bench.sh or build/.../bench_graphwindow.
#include <benchmark/benchmark.h>

#include <QApplication>
#include "platform/PrintDevice.h"
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <memory>

#include "app/GraphSetup.h"
#include "app/Realgraf.h"
#include "recording/DFileVKT.h"
#include "QuickRun.h"

namespace {

// Builds a synthetic recording in memory, lends it to a graph form through a small owner object,
// and times the form's own entry points. The screen benchmark times the set-up and drawing call;
// the print benchmark makes that call once untimed, then times the print button's handler with
// output sent to a PDF file. The document is filled before either timed loop starts. Memory is
// read as the process's high-water mark, so when both benchmarks run, the later figure includes
// whatever the earlier one reached.
const int kRecords = quickrun::Size(1000000, 10000);  // the quick run: QuickRun.h
constexpr int kChannels = 4;

struct BenchOwner : GraphOwner {
    DFileVKT* file = nullptr;
    DFileVKT* GraphFile() override { return file; }
    QString GraphFileName() const override { return "bench.VKT"; }
    bool GraphFileChanged() const override { return false; }
};

std::unique_ptr<DFileVKT> MakeDocument()
{
    auto f = std::make_unique<DFileVKT>();
    f->RecordCount = kRecords;
    f->ColumnCount = kChannels;
    f->ChannelCount = kChannels;
    f->StartTime = 8 * 360000;
    f->Records->Resize(kChannels, kRecords);
    for (int i = 0; i < kRecords; ++i) {
        // Times count hundredths of a second from the first record, while the day and time of day
        // start at 08:00. Record 11520 is 57600 s in, so 28800 + 57600 = 86400 moves it to day
        // 150001 at time 0.
        f->Records->Times[i] = static_cast<uint32_t>(i) * 500u;  // 5 s apart
        f->Records->Dates[i] = 150000 + (8 * 3600 + i * 5) / 86400;
        f->Records->TimesOfDay[i] = (8 * 3600 + i * 5) % 86400;
        f->Records->RecordNumbers[i] = i + 1;
    }
    for (int c = 0; c < kChannels; ++c) {
        DColVKT* col = f->Column(c);
        col->Kind = c == 0 ? KindPressure : KindTemperature;
        CopyText(col->Name, "C" + std::to_string(c));
        for (int i = 0; i < kRecords; ++i)
            col->Values[i] = 1000.0 * (c + 1) + 300.0 * std::sin(i * 1e-4 + c) + (i % 13) * 0.1;
    }
    return f;
}

long PeakKilobytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;  // kilobytes on Linux
}

void BM_FileGraphScreen(benchmark::State& state)
{
    auto doc = MakeDocument();
    BenchOwner owner;
    owner.file = doc.get();
    auto w = std::make_unique<TRealGraphForm>(nullptr, &owner);
    // The unique_ptr owns the form, so closing it must not delete it as well. It is declared after
    // the document and the owner and so is destroyed before them, while its pointers still hold.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1280, 900);
    const long before = PeakKilobytes();
    for (auto _ : state) {
        w->ViewGraphSensor();  // set-up of the graph settings and one drawing pass
        benchmark::DoNotOptimize(w->PointsPlotted);
    }
    state.counters["points"] = static_cast<double>(kChannels) * kRecords;
    state.counters["peak_MB"] = PeakKilobytes() / 1024.0;
    // Zero here means that graphing stayed within the peak already reached, not that it used no
    // memory.
    state.counters["peak_growth_MB"] = (PeakKilobytes() - before) / 1024.0;
    state.SetItemsProcessed(state.iterations() * kChannels * static_cast<int64_t>(kRecords));
}
BENCHMARK(BM_FileGraphScreen)->Unit(benchmark::kMillisecond)->Iterations(quickrun::Rounds(3));

void BM_FileGraphPrintPdf(benchmark::State& state)
{
    auto doc = MakeDocument();
    BenchOwner owner;
    owner.file = doc.get();
    auto w = std::make_unique<TRealGraphForm>(nullptr, &owner);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->resize(1280, 900);
    w->ViewGraphSensor();
    QTemporaryDir dir;
    w->Printer()->setOutputFormat(platform::Printer::PdfFormat);
    w->Printer()->setOutputFileName(dir.filePath("bench.pdf"));
    for (auto _ : state)
        w->GraphPrintButtonClick();
    state.counters["peak_MB"] = PeakKilobytes() / 1024.0;
    state.SetItemsProcessed(state.iterations() * kChannels * static_cast<int64_t>(kRecords));
}
BENCHMARK(BM_FileGraphPrintPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name when QApplication is constructed, so it is set first; a value
    // from the caller's environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
