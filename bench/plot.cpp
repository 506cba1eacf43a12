// kestrom_plot: the graph work as a process of its own, for the benchmark
// that times it against gnuplot drawing the same points: opens a VKT data
// file, draws its first four columns against time into a graph of the
// given size the way the graph window draws a file (polylines of at most
// 8,192 points, each piece starting where the last ended), and writes the
// picture as a PNG file.
//
//   kestrom_plot IN.vkt OUT.png WIDTH HEIGHT XMAX YMAX
// Exit 0 when the file was read, drawn and written.
#include "plotting/PolylineBatch.h"
#include "plotting/Vktgraph.h"
#include "recording/DFileVKT.h"
#include "recording/SaveGuard.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kplot;

namespace {

class Quiet : public DataFilePrompts {
public:
    void Message(const std::string& text, const std::string& caption) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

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
    for (int c = 0; c < std::min(4, int(rec.ColumnCount)); ++c) {
        const DColVKT& col = *rec.Columns[size_t(c)];
        g.SetPlotColor(colours[c]);
        PolylineBatch line(g);
        for (int r = 0; r < records; ++r)
            line.Add(double(rec.Times[size_t(r)]), col.Values[size_t(r)]);
        line.Finish();
    }
    return g.BackingBitmap().save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
