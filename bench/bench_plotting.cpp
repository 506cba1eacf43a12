// Graph speed: four curves of 250,000 points each into a 1600 x 1000
// picture, beside gnuplot's png terminal drawing the same points at the
// same size. Both do the whole work as a process of their own: read the
// file (ours a VKT data file, gnuplot the same points as raw doubles, so
// neither parses text), draw, write the PNG. They run in turn (ours,
// gnuplot, ...), and the median ratio ours / gnuplot is printed; both
// pictures are checked to be PNG files of that size.
//
// Then the drawing alone, in this process, the way the graph window draws
// (pieces of at most 8192 points), as a Google Benchmark figure.
#include "plotting/Vktgraph.h"
#include "recording/DFileVKT.h"
#include "recording/SaveGuard.h"

#include "PairTiming.h"
#include "QuickRun.h"

#include <QApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kplot;

namespace {

const int kPoints = quickrun::Size(250000, 5000);  // the quick run: QuickRun.h
constexpr int kCurves = 4;
constexpr int kWidth = 1600, kHeight = 1000;
constexpr int kStep = 500;  // hundredths of a second between records
constexpr double kYMax = 1500;

class Quiet : public DataFilePrompts {
public:
    void Message(const std::string& text, const std::string& caption) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

double XMax() { return double(kPoints - 1) * kStep; }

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
            x[i] = double(i) * kStep;
            for (int c = 0; c < kCurves; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const double noise = ((seed >> 8) / double(1u << 24) - 0.5) * 40;
                // Values a float keeps exactly enough for both pictures.
                y[c][i] = double(float(300 + 250 * c + 150 * std::sin(i * (c + 1) * 8e-5) + noise));
            }
        }
    }
};

const Data& TheData()
{
    static const Data d;
    return d;
}

// The same points as our data file and as gnuplot's raw doubles.
bool WriteFiles(const std::string& vkt, const std::string& raw)
{
    const Data& d = TheData();
    DFileVKT f;
    f.StartDate = 155000;
    f.StartTime = 8 * 360000;
    f.RecordCount = kPoints;
    f.ColumnCount = kCurves;
    f.ChannelCount = kCurves;
    CopyText(f.WellName, "BENCH WELL");
    if (!f.Records->Resize(kCurves, kPoints))
        return false;
    for (int r = 0; r < kPoints; ++r) {
        f.Records->RecordNumbers[r] = r + 1;
        f.Records->Times[r] = uint32_t(r) * kStep;
        for (int c = 0; c < kCurves; ++c)
            f.Records->Columns[c]->Values[r] = d.y[c][r];
    }
    f.UpdateMinMax();
    f.RebaseTimes();
    if (!f.WriteFile(vkt))
        return false;
    std::vector<double> rows;
    rows.reserve(size_t(kPoints) * (kCurves + 1));
    for (int i = 0; i < kPoints; ++i) {
        rows.push_back(d.x[i]);
        for (int c = 0; c < kCurves; ++c)
            rows.push_back(d.y[c][i]);
    }
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rows.data()), std::streamsize(rows.size() * sizeof(double)));
    return bool(out);
}

bool WriteScript(const std::string& script, const std::string& raw, const std::string& png)
{
    std::FILE* s = std::fopen(script.c_str(), "w");
    if (!s)
        return false;
    std::fprintf(s,
                 "set terminal png size %d,%d\n"
                 "set output '%s'\n"
                 "set xrange [0:%.0f]\nset yrange [0:%.0f]\nset grid\nunset key\n"
                 "f = '%s'\n"
                 "plot f binary format='%%5double' using 1:2 with lines lc rgb 'red', "
                 "f binary format='%%5double' using 1:3 with lines lc rgb 'blue', "
                 "f binary format='%%5double' using 1:4 with lines lc rgb 'dark-green', "
                 "f binary format='%%5double' using 1:5 with lines lc rgb 'gray'\n",
                 kWidth, kHeight, png.c_str(), XMax(), kYMax, raw.c_str());
    return std::fclose(s) == 0;
}

// A PNG file of the benchmark's size (the header's width and height).
bool IsPngOfSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h))
        return false;
    auto be32 = [&](int at) { return int(h[at]) << 24 | int(h[at + 1]) << 16 | int(h[at + 2]) << 8 | int(h[at + 3]); };
    return h[1] == 'P' && h[2] == 'N' && h[3] == 'G' && be32(16) == kWidth && be32(20) == kHeight;
}

void BM_KestromDrawFourCurves(benchmark::State& state)
{
    const Data& d = TheData();
    auto g = std::make_unique<TVKTgraph>();
    g->SetAutoSize(false);
    g->resize(kWidth, kHeight);
    g->SetAxis(g->XAxis(), 0, XMax(), 10, false);
    g->SetAxis(g->YAxisL(), 0, kYMax, 10, false);
    g->SetMinorGrid(false);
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
BENCHMARK(BM_KestromDrawFourCurves)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(quickrun::MinTime<10>);

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Quiet quiet;
    SetDataFilePrompts(&quiet);
    benchmark::Initialize(&argc, argv);

    char pattern[] = "/tmp/kestrom-plot-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string vkt = dir + "/points.vkt", raw = dir + "/points.bin", script = dir + "/plot.gp";
    const std::string oursPng = dir + "/ours.png", peerPng = dir + "/gnuplot.png";
    int rc = 0;
    if (QStandardPaths::findExecutable(QStringLiteral("gnuplot")).isEmpty()) {
        std::printf("gnuplot is not installed: no comparison\n");
    } else if (!WriteFiles(vkt, raw) || !WriteScript(script, raw, peerPng)) {
        std::printf("could not write the data files\n");
        rc = 1;
    } else {
        const std::string w = std::to_string(kWidth), h = std::to_string(kHeight);
        const std::string xmax = std::to_string(XMax()), ymax = std::to_string(kYMax);
        auto ours = [&] { return pairtiming::RunProcess({KESTROM_PLOT, vkt, oursPng, w, h, xmax, ymax}); };
        auto peer = [&] { return pairtiming::RunProcess({"gnuplot", script}); };
        const pairtiming::Result r = pairtiming::RunPairs(5, ours, peer);
        const bool pictures = IsPngOfSize(oursPng) && IsPngOfSize(peerPng);
        std::printf("%d curves x %d points, %dx%d PNG; %d pairs, %s\n", kCurves, kPoints, kWidth, kHeight,
                    quickrun::Rounds(5), pairtiming::OrderText());
        pairtiming::Print("read + draw + write PNG", "gnuplot png", r, 0.5);
        if (!pictures) {
            std::printf("a picture is missing or not %dx%d\n", kWidth, kHeight);
            rc = 1;
        }
        if (!r.ok)
            rc = 1;
    }
    std::filesystem::remove_all(dir);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return rc;
}
