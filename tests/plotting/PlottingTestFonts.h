// Fonts of the plotting tests: DejaVu Sans loaded from its files, so pixel
// and text-width results do not depend on what a machine has installed.
#pragma once

#include "plotting/Vktgraph.h"

#include <QFontDatabase>
#include <QString>

namespace plottingtest {

inline QString PinnedFont()
{
    static const QString family = [] {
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

inline void PinFonts(kplot::TVKTgraph& g)
{
    const QString fam = PinnedFont();
    auto pin = [&](kplot::TFontStyle f) {
        f.Name = fam;
        return f;
    };
    g.SetTitleFont(pin(g.TitleFont()));
    g.SetSubtitleFont(pin(g.SubtitleFont()));
    g.SetIdentificationFont(pin(g.IdFont()));
    for (kplot::TAxis* a : {&g.XAxis(), &g.YAxisL(), &g.YAxisR()}) {
        a->SetFont(pin(a->Font()));
        a->SetFont2(pin(a->Font2()));
        a->SetLabelFont(pin(a->LabelFont()));
    }
}

}  // namespace plottingtest
