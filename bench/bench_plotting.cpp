// Drawing speed of the graph control: four curves of 1,000,000 points each
// into a 1600 x 1000 graph, drawn the way the graph window draws them
// (pieces of at most 8192 points), beside gnuplot's pngcairo terminal
// drawing the same data at the same size. Prints the time ratio at the end.
#include "plotting/Vktgraph.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kplot;

namespace {

constexpr int kPoints = 1000000;
constexpr int kCurves = 4;
constexpr int kWidth = 1600, kHeight = 1000;

struct Data {
    std::vector<double> x;
    std::vector<double> y[kCurves];
    Data()
    {
        x.resize(kPoints);
        std::uint32_t seed = 7;
        for (int c = 0; c < kCurves; ++c)
            y[c].resize(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            x[i] = i * 0.01;  // hundredths of a second
            for (int c = 0; c < kCurves; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = ((seed >> 8) / double(1u << 24) - 0.5) * 40;
                y[c][i] = 500 + 200 * c + 150 * std::sin(i * (c + 1) * 2e-5) + noise;
            }
        }
    }
};

const Data& TheData()
{
    static const Data d;
    return d;
}

std::unique_ptr<TVKTgraph> MakeGraph()
{
    auto g = std::make_unique<TVKTgraph>();
    g->SetAutoSize(false);
    g->resize(kWidth, kHeight);
    g->SetAxis(g->XAxis(), 0, 1000, 10, false);
    g->XAxis().SetDivWidth(140);
    g->SetAxis(g->YAxisL(), 0, 150, 10, false);
    g->YAxisL().SetDivWidth(85);
    g->SetMinorGrid(false);
    return g;
}

void BM_KestromFourCurves(benchmark::State& state)
{
    const Data& d = TheData();
    auto g = MakeGraph();
    const TColor colours[kCurves] = {clRed, clBlue, clGreen, clGray};
    for (auto _ : state) {
        g->Refresh();
        for (int c = 0; c < kCurves; ++c) {
            g->SetPlotColor(colours[c]);
            g->MoveScaledTo(d.x[0], d.y[c][0]);
            for (int start = 0; start < kPoints - 1; start += 8191) {
                const int count = std::min(8192, kPoints - start);
                g->PolyLineScaled(&d.x[start], count - 1, &d.y[c][start], count - 1, count);
            }
        }
        benchmark::DoNotOptimize(g->BackingBitmap().constBits());
    }
    state.SetItemsProcessed(state.iterations() * kPoints * kCurves);
}
BENCHMARK(BM_KestromFourCurves)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same picture through gnuplot: the data as raw doubles (no text to
// parse), five columns (x and four curves), one PNG of the same size.
struct Gnuplot {
    QTemporaryDir dir;
    std::string dataPath, scriptPath, pngPath;
    std::string terminal;
    bool ok = false;
    Gnuplot()
    {
        if (!dir.isValid() || QStandardPaths::findExecutable(QStringLiteral("gnuplot")).isEmpty())
            return;
        dataPath = dir.filePath(QStringLiteral("data.bin")).toStdString();
        scriptPath = dir.filePath(QStringLiteral("plot.gp")).toStdString();
        pngPath = dir.filePath(QStringLiteral("plot.png")).toStdString();
        const Data& d = TheData();
        std::vector<double> rows;
        rows.reserve(size_t(kPoints) * 5);
        for (int i = 0; i < kPoints; ++i) {
            rows.push_back(d.x[i]);
            for (int c = 0; c < kCurves; ++c)
                rows.push_back(d.y[c][i]);
        }
        QFile f(QString::fromStdString(dataPath));
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(reinterpret_cast<const char*>(rows.data()), qint64(rows.size() * sizeof(double)));
        f.close();
        // pngcairo when this gnuplot has it, else the plain png terminal.
        const int cairo = std::system("gnuplot -e \"set terminal pngcairo\" >/dev/null 2>&1");
        terminal = cairo == 0 ? "pngcairo" : "png";
        std::FILE* s = std::fopen(scriptPath.c_str(), "w");
        if (!s)
            return;
        std::fprintf(s,
                     "set terminal %s size %d,%d\n"
                     "set output '%s'\n"
                     "set xrange [0:10000]\nset yrange [0:1500]\nset grid\nunset key\n"
                     "f = '%s'\n"
                     "plot f binary format='%%5double' using 1:2 with lines lc rgb 'red', "
                     "f binary format='%%5double' using 1:3 with lines lc rgb 'blue', "
                     "f binary format='%%5double' using 1:4 with lines lc rgb 'dark-green', "
                     "f binary format='%%5double' using 1:5 with lines lc rgb 'gray'\n",
                     terminal.c_str(), kWidth, kHeight, pngPath.c_str(), dataPath.c_str());
        std::fclose(s);
        ok = true;
    }
};

Gnuplot& TheGnuplot()
{
    static Gnuplot g;
    return g;
}

void BM_GnuplotFourCurves(benchmark::State& state)
{
    Gnuplot& gp = TheGnuplot();
    if (!gp.ok) {
        state.SkipWithError("gnuplot not available");
        return;
    }
    const std::string cmd = "gnuplot '" + gp.scriptPath + "' >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("gnuplot failed");
            return;
        }
    }
    state.SetLabel(gp.terminal);
    state.SetItemsProcessed(state.iterations() * kPoints * kCurves);
}
BENCHMARK(BM_GnuplotFourCurves)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Console output plus the mean real time of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1000.0;  // reported in ms
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto k = reporter.seconds.find("BM_KestromFourCurves/min_time:2.000/real_time");
    const auto g = reporter.seconds.find("BM_GnuplotFourCurves/min_time:2.000/real_time");
    if (k != reporter.seconds.end() && g != reporter.seconds.end() && k->second > 0) {
        std::printf("\nFour curves x %d points, %dx%d: Kestrom %.1f ms, gnuplot (%s) %.1f ms, "
                    "gnuplot / Kestrom = %.2f\n",
                    kPoints, kWidth, kHeight, k->second * 1000, TheGnuplot().terminal.c_str(), g->second * 1000,
                    g->second / k->second);
    } else {
        for (const auto& [name, s] : reporter.seconds)
            std::printf("%s: %.1f ms\n", name.c_str(), s * 1000);
    }
    benchmark::Shutdown();
    return 0;
}
