// Offscreen rendering of the graph control into its images.
#include "plotting/Vktgraph.h"

#include <QFontDatabase>
#include <QImage>
#include <gtest/gtest.h>

using namespace kplot;

namespace {

// All text of the rendering tests uses DejaVu Sans loaded from its file,
// so pixel results do not depend on the fonts a machine happens to have.
QString PinnedFont()
{
    static QString family = [] {
        QString fam;
        for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(f));
            if (id >= 0 && fam.isEmpty())
                fam = QFontDatabase::applicationFontFamilies(id).value(0);
        }
        return fam;
    }();
    return family;
}

void PinFonts(TVKTgraph& g)
{
    const QString fam = PinnedFont();
    auto pin = [&](TFontSpec f) {
        f.Name = fam;
        return f;
    };
    g.SetTitleFont(pin(g.TitleFont()));
    g.SetSubtitleFont(pin(g.SubtitleFont()));
    g.SetIdentificationFont(pin(g.IdFont()));
    for (TAxis* a : {&g.XAxis(), &g.YAxisL(), &g.YAxisR()}) {
        a->SetFont(pin(a->Font()));
        a->SetFont2(pin(a->Font2()));
        a->SetLabelFont(pin(a->LabelFont()));
    }
}

TEST(PlottingRender, Smoke)
{
    ASSERT_FALSE(PinnedFont().isEmpty());
    TVKTgraph g;
    PinFonts(g);
    g.SetRightYAxis(true);
    g.YAxisL().SetAxis2(true);
    g.SetAxis(g.YAxisL(), 0, 10000, 5, false);
    g.Refresh();
    g.SetPlotColor(clRed);
    g.MoveScaledTo(0, 0);
    g.LineScaledTo(20, 30000);
    g.SetSymbolStyle(TSymbolStyle::syTriangle, 5, 1, clBlue, clYellow, TBrushStyle::bsSolid);
    g.DrawSymbolScaled(10, 20000);
    g.Paint();
    g.CanvasImage().save("/tmp/etest/frame.png");
}

}  // namespace
