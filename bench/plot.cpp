// kestrom_plot: the graph work as a process of its own, for the benchmark
// that times it against gnuplot drawing the same points: opens a VKT data
// file, draws its first four columns against time into a graph of the
// given size the way the graph window draws a file (polylines of at most
// 8,192 points, each piece starting where the last ended), and writes the
// picture as a PNG file.
//
//   kestrom_plot IN.vkt OUT.png WIDTH HEIGHT XMAX YMAX
// Exit 0 when the file was read, drawn and written.
#include "plotting/Vktgraph.h"
#include "recording/DFileVKT.h"
#include "recording/SaveGuard.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kplot;

namespace {

class Quiet : public DataFilePrompts {
public:
    void Message(const std::string& text, const std::string& caption) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

constexpr int kMaxPolyPoints = 8192;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s IN.vkt OUT.png WIDTH HEIGHT XMAX YMAX\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Quiet quiet;
    SetDataFilePrompts(&quiet);
    DFileVKT f;
    if (!f.ReadFile(argv[1]))
        return 1;
    const DRecordVKT& rec = *f.Records;
    TVKTgraph g;
    g.SetAutoSize(false);
    g.resize(std::atoi(argv[3]), std::atoi(argv[4]));
    g.SetAxis(g.XAxis(), 0, std::atof(argv[5]), 10, false);
    g.SetAxis(g.YAxisL(), 0, std::atof(argv[6]), 10, false);
    g.SetMinorGrid(false);
    g.Refresh();
    const TColor colours[4] = {clRed, clBlue, clGreen, clGray};
    const int records = std::min<int>(f.RecordCount, int(rec.Times.size()));
    std::vector<double> xs, ys;
    xs.reserve(kMaxPolyPoints);
    ys.reserve(kMaxPolyPoints);
    for (int c = 0; c < std::min(4, int(rec.ColumnCount)); ++c) {
        const DColVKT& col = *rec.Columns[size_t(c)];
        g.SetPlotColor(colours[c]);
        auto flush = [&](bool keepLast) {
            if (xs.size() >= 2)
                g.PolyLineScaled(xs.data(), int(xs.size()) - 1, ys.data(), int(ys.size()) - 1, int(xs.size()));
            const double x = xs.empty() ? 0 : xs.back(), y = ys.empty() ? 0 : ys.back();
            xs.clear();
            ys.clear();
            if (keepLast) {
                xs.push_back(x);
                ys.push_back(y);
            }
        };
        for (int r = 0; r < records; ++r) {
            const double x = double(rec.Times[size_t(r)]);
            const double y = col.Values[size_t(r)];
            if (r == 0)
                g.MoveScaledTo(x, y);
            xs.push_back(x);
            ys.push_back(y);
            if (int(xs.size()) >= kMaxPolyPoints)
                flush(true);
        }
        flush(false);
    }
    return g.BackingBitmap().save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
