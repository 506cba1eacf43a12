// What the axes write where: numbers with their power-of-ten scaling,
// decade labels, custom labels, origin labels, second scales and titles.
#include "plotting/Vktgraph.h"
#include "tests/plotting/PlottingTestFonts.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace kplot;

namespace {

struct Written {
    int x, y;
    QString text;
    TColor colour;
    int angle;
    TTextAlign align;
};

// A graph whose frame texts are recorded as they are drawn.
struct Recorder {
    std::unique_ptr<TVKTgraph> g = std::make_unique<TVKTgraph>();
    std::vector<Written> texts;
    Recorder()
    {
        plottingtest::PinFonts(*g);
        g->BitmapCanvas().OnText = [this](int x, int y, const QString& t, const TGraphCanvas& c) {
            texts.push_back({x, y, t, c.FontStyle().Color, c.TextAngle, c.TextAlign});
        };
    }
    void Frame()
    {
        texts.clear();
        g->Refresh();
    }
    enum Where { Screen, Printer, Metafile };
    // Draws the graph once, then records only the texts of a drawing on
    // `where`: the screen, a page printed at 300 pixels per inch, or the
    // metafile. Returns the name of the place.
    std::string DrawOn(Where where)
    {
        auto record = [this](int x, int y, const QString& t, const TGraphCanvas& c) {
            texts.push_back({x, y, t, c.FontStyle().Color, c.TextAngle, c.TextAlign});
        };
        QImage page(1400, 1200, QImage::Format_RGB32);
        page.setDotsPerMeterX(RoundEven(300 / 0.0254));
        page.setDotsPerMeterY(RoundEven(300 / 0.0254));
        page.fill(Qt::white);
        QPainter painter;
        g->Refresh();
        texts.clear();
        if (where == Screen) {
            g->Refresh();
        } else if (where == Printer) {
            g->BitmapCanvas().OnText = nullptr;
            g->PrinterCanvas().OnText = record;
            painter.begin(&page);
            g->AttachPrinter(&painter);
            g->SetPlotDestination(TPlotDestination::PrinterOnly);
            g->PrintGrids(0.2, 0.2, 4);
            g->DetachPrinter();
            painter.end();
        } else {
            g->BitmapCanvas().OnText = nullptr;
            g->MetafileCanvas().OnText = record;
            g->OpenMetafile(5);
        }
        return where == Screen ? "screen" : where == Printer ? "printer" : "metafile";
    }
    std::vector<Written> At(int y) const
    {
        std::vector<Written> r;
        for (const Written& w : texts)
            if (w.y == y)
                r.push_back(w);
        return r;
    }
    const Written* Find(const QString& t) const
    {
        for (const Written& w : texts)
            if (w.text == t)
                return &w;
        return nullptr;
    }
};

TEST(PlottingAnnotation, LinearNumbersAndPowerOfTen)
{
    struct Case {
        double origin, step;
        int divisions, fixed, decimals;
        std::vector<const char*> ticks;
        const char* mark;  // exponent written after " *10", or none
    } cases[] = {
        {0, 1000, 10, 3, 0, {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}, "2"},
        {0, 1000, 10, 5, 0, {"0", "1000", "2000", "3000", "4000", "5000", "6000", "7000", "8000", "9000", "10000"},
         nullptr},
        {0, 0.001, 5, 3, 1, {"0.0", "1.0", "2.0", "3.0", "4.0", "5.0"}, "-3"},
        {0, 0.04, 5, 3, 2, {"0.00", "0.04", "0.08", "0.12", "0.16", "0.20"}, nullptr},
        {0, 1.9, 5, 3, 1, {"0.0", "1.9", "3.8", "5.7", "7.6", "9.5"}, nullptr},
        {0, 333, 3, 3, 0, {"0", "333", "666", "999"}, nullptr},
        {0, 250, 4, 3, 0, {"0", "25", "50", "75", "100"}, "1"},
        {-20, 10, 4, 3, 1, {"-20.0", "-10.0", "0.0", "10.0", "20.0"}, nullptr},
    };
    for (const Case& c : cases) {
        Recorder r;
        TVKTgraph& g = *r.g;
        g.SetAxis(g.XAxis(), c.origin, c.step, c.divisions, false);
        g.XAxis().SetNfixed(c.fixed);
        g.XAxis().SetNdecs(c.decimals);
        g.XAxis().SetDivWidth(40);
        r.Frame();
        // Horizontal numbers: baseline Tic + Off + font pixels + 1 below.
        const int fontPx = g.Layout().XFontPx;
        const std::vector<Written> row = r.At(g.Yorigin() + 5 + 5 + fontPx + 1);
        ASSERT_EQ(row.size(), c.ticks.size()) << c.step;
        for (size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(row[i].text, QString::fromLatin1(c.ticks[i])) << c.step << " tick " << i;
            EXPECT_EQ(row[i].x, g.Xorigin() + 40 * int(i));
            EXPECT_EQ(row[i].align, TTextAlign::BaselineCentre);
        }
        // Axis title at the bottom of the band, with the mark when scaled.
        const std::vector<Written> title = r.At(g.Yorigin() + g.Layout().XA);
        ASSERT_FALSE(title.empty());
        if (c.mark) {
            EXPECT_EQ(title[0].text, "X Axis *10");
            const Written* e = r.Find(QString::fromLatin1(c.mark));
            ASSERT_NE(e, nullptr) << c.mark;
            EXPECT_EQ(e->align, TTextAlign::BaselineLeft);
            EXPECT_LT(e->y, title[0].y);  // raised
            EXPECT_GT(e->x, g.Layout().CX);
        } else {
            EXPECT_EQ(title[0].text, "X Axis");
            EXPECT_EQ(title.size(), 1u);
        }
        EXPECT_EQ(title[0].x, g.Layout().CX);
    }
}

TEST(PlottingAnnotation, LogDecadeLabels)
{
    for (bool reversed : {false, true}) {
        Recorder r;
        TVKTgraph& g = *r.g;
        g.XAxis().SetLog(true);
        g.XAxis().SetMinExponent(-1);
        g.XAxis().SetNdivs(3);
        g.XAxis().SetReverseLog(reversed);
        r.Frame();
        std::vector<Written> tens, exps;
        for (const Written& w : r.texts) {
            if (w.y <= g.Yorigin() || w.y >= g.Yorigin() + g.Layout().XA)
                continue;  // not the X annotation
            (w.text == "10" ? tens : exps).push_back(w);
        }
        ASSERT_EQ(tens.size(), 4u);
        ASSERT_EQ(exps.size(), 4u);
        const char* order[2][4] = {{"-1", "0", "1", "2"}, {"2", "1", "0", "-1"}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(tens[i].x, g.Xorigin() + 64 * i);
            EXPECT_EQ(exps[i].text, QString::fromLatin1(order[reversed][i])) << reversed;
            EXPECT_LT(exps[i].y, tens[i].y);  // raised exponent
            EXPECT_GT(exps[i].x, tens[i].x);
        }
        EXPECT_EQ(r.Find(QStringLiteral("X Axis *10")), nullptr);
    }
}

TEST(PlottingAnnotation, CustomLabelsOriginLabelsAndSecondScale)
{
    Recorder r;
    TVKTgraph& g = *r.g;
    // Fewer custom labels than ticks: the last ticks stay empty.
    g.XAxis().SetCustomAnnotation({"start", "mid"});
    g.XAxis().SetUseCustomAnnotation(true);
    g.SetAxis(g.XAxis(), 0, 1000, 3, false);  // would be scaled as numbers
    g.YAxisL().SetOriginLabel(QStringLiteral("CH0 "));
    g.YAxisL().SetNdecs(0);
    g.SetAxis(g.YAxisL(), 0, 10, 3, false);
    r.Frame();
    const std::vector<Written> row = r.At(g.Yorigin() + 5 + 5 + g.Layout().XFontPx + 1);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].text, "start");
    EXPECT_EQ(row[1].text, "mid");
    EXPECT_EQ(r.Find(QStringLiteral("X Axis *10")), nullptr);
    ASSERT_NE(r.Find(QStringLiteral("X Axis")), nullptr);
    const Written* origin = r.Find(QStringLiteral("CH0 0"));
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->angle, 900);  // Y numbers are turned by default
    EXPECT_NE(r.Find(QStringLiteral("30")), nullptr);

    // A second scale: two lines per tick, the second in its own colour, and
    // the two titles a quarter of the axis above and below the middle. The
    // numbers are turned, so the second line stands beside the first (one
    // line height further out), never on it.
    Recorder s;
    TVKTgraph& h = *s.g;
    h.YAxisL().SetAxis2(true);
    h.YAxisL().SetFont2Color(clLime);
    h.YAxisL().SetNdecs(0);
    h.YAxisL().SetOrgVal2(100);
    h.YAxisL().SetScale2(50);
    s.Frame();
    const int half = [&] {
        TGraphCanvas probe;
        probe.SetFont(h.YAxisL().Font(), MulDiv(h.YAxisL().Font().Size, h.ScreenPixelsPerInch(), 72));
        return probe.TextHeight(QStringLiteral("XX")) / 2;
    }();
    const int y1 = h.Yorigin() - 64;
    const Written* first = s.Find(QStringLiteral("10"));
    const Written* second = s.Find(QStringLiteral("150"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->y, y1);
    EXPECT_EQ(second->y, y1);
    EXPECT_EQ(second->x, first->x - 2 * half);
    EXPECT_EQ(second->colour, clLime);
    EXPECT_EQ(first->colour, h.YAxisL().Font().Color);
    const Written* t1 = s.Find(QStringLiteral("Y Axis L"));
    const Written* t2 = s.Find(QStringLiteral("Y Axis2 L"));
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(t1->y, h.Layout().CY - 48);
    EXPECT_EQ(t2->y, h.Layout().CY + 48);
    EXPECT_EQ(t1->angle, 900);
    EXPECT_EQ(t2->colour, clLime);
    EXPECT_NE(s.Find(QStringLiteral("Line 1 0")), nullptr);
    EXPECT_NE(s.Find(QStringLiteral("Line 4100")), nullptr);
}

TEST(PlottingAnnotation, YAxisPowerOfTenAndRightDecades)
{
    // Pressures to 10000 on the left axis read 0, 20 ... 100 with the
    // title's mark " *10" and its exponent 2 raised beside it.
    Recorder r;
    TVKTgraph& g = *r.g;
    g.SetAxis(g.YAxisL(), 0, 2000, 5, false);
    g.YAxisL().SetNdecs(0);
    g.SetRightYAxis(true);
    g.YAxisR().SetLog(true);
    g.YAxisR().SetMinExponent(1);
    g.YAxisR().SetNdivs(3);
    g.YAxisR().SetAnnotationAngle(TAnnotationAngle::Horizontal);
    r.Frame();
    const char* ticks[] = {"Line 1 0", "20", "40", "60", "80", "100"};
    for (int i = 0; i <= 5; ++i) {
        const Written* w = r.Find(QString::fromLatin1(ticks[i]));
        ASSERT_NE(w, nullptr) << ticks[i];
        EXPECT_EQ(w->angle, 900);
        EXPECT_LT(w->x, g.Xorigin());
        if (i > 0) {
            EXPECT_EQ(w->y, g.Yorigin() - 64 * i) << ticks[i];
        }
    }
    const Written* title = r.Find(QStringLiteral("Y Axis L *10"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->y, g.Layout().CY);
    EXPECT_EQ(title->angle, 900);
    EXPECT_EQ(r.Find(QStringLiteral("Y Axis L")), nullptr);
    EXPECT_EQ(r.Find(QStringLiteral("Y Axis2 L")), nullptr);
    const Written* mark = nullptr;
    for (const Written& w : r.texts)
        if (w.text == "2" && w.x < g.Xorigin() && w.angle == 900)
            mark = &w;
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->align, TTextAlign::BaselineLeft);
    EXPECT_EQ(mark->x, title->x - g.Layout().YLLabelPx / 2);
    EXPECT_LT(mark->y, title->y);  // above the middle, past the title's end

    // The right log axis: "10" and the exponents 1 to 4, level, right of
    // the plot, each exponent raised after its "10".
    std::vector<const Written*> tens, exps;
    for (const Written& w : r.texts) {
        if (w.x <= g.Xend() || w.angle != 0)
            continue;
        if (w.text == "10")
            tens.push_back(&w);
        else if (w.text.size() == 1 && w.text[0].isDigit())
            exps.push_back(&w);
    }
    ASSERT_EQ(tens.size(), 4u);
    ASSERT_EQ(exps.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(exps[size_t(i)]->text, QString::number(1 + i));
        EXPECT_EQ(tens[size_t(i)]->x, g.Xend() + 5 + 5);
        EXPECT_EQ(tens[size_t(i)]->align, TTextAlign::BaselineLeft);
        EXPECT_GT(exps[size_t(i)]->x, tens[size_t(i)]->x);
        EXPECT_LT(exps[size_t(i)]->y, tens[size_t(i)]->y);
    }
    EXPECT_EQ(r.Find(QStringLiteral("Y Axis R *10")), nullptr);
}

TEST(PlottingAnnotation, TitlesSitAboveThePlot)
{
    struct Case {
        const char *title, *subtitle, *id;
    } cases[] = {{"T", "S", "I"}, {"T", "", ""}, {"", "", "I"}, {"T", "", "I"}};
    for (const Case& c : cases) {
        Recorder r;
        TVKTgraph& g = *r.g;
        g.SetTitle(c.title);
        g.SetSubtitle(c.subtitle);
        g.SetIdentification(c.id);
        r.Frame();
        const auto& L = g.Layout();
        const int ye = g.Yend();
        if (*c.id) {
            const Written* w = r.Find(QStringLiteral("I"));
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->y, ye - 5);
            EXPECT_EQ(w->x, L.CX);
            EXPECT_EQ(w->align, TTextAlign::BaselineCentre);
        }
        if (*c.title) {
            const Written* w = r.Find(QStringLiteral("T"));
            ASSERT_NE(w, nullptr);
            int y = ye - (L.SubtitlePx + 5 + 5 + L.IdPx + 5);
            if (!*c.id)
                y += L.IdPx + 5;
            if (!*c.subtitle)
                y += L.SubtitlePx + 5;
            EXPECT_EQ(w->y, y) << c.title << c.subtitle << c.id;
        }
        if (*c.subtitle) {
            const Written* w = r.Find(QStringLiteral("S"));
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->y, ye - (L.IdPx + 5 + 5));
        }
    }
}

// Two pressures on one graph: the left axis's first scale and the right
// axis's second scale (a bottom-hole pressure of 4600 to 5400 beside a
// temperature) are divided by their own powers of ten, and each says so
// in its own title, on the screen, on the printed page and in the
// metafile alike; a scale shown as it stands has its plain title.
TEST(PlottingAnnotation, EveryScaleTitleCarriesItsOwnPowerOfTen)
{
    for (Recorder::Where where : {Recorder::Screen, Recorder::Printer, Recorder::Metafile}) {
        Recorder r;
        TVKTgraph& g = *r.g;
        g.SetRightYAxis(true);
        for (TAxis* a : {&g.YAxisL(), &g.YAxisR()}) {
            a->SetAxis2(true);
            a->SetNdecs(0);
            a->SetFont2Color(clLime);
        }
        g.SetAxis(g.YAxisL(), 0, 2000, 5, false);  // WHP to 10000: *10^2
        g.YAxisL().SetOrgVal2(0);                    // a temperature to 100: as it stands
        g.YAxisL().SetScale2(20);
        g.YAxisL().SetAxisLabel(QStringLiteral("PSIA"));
        g.YAxisL().SetAxisLabel2(QStringLiteral("DEG F"));
        g.SetAxis(g.YAxisR(), 100, 20, 5, false);  // a temperature to 200: as it stands
        g.YAxisR().SetOrgVal2(4600);                 // BHP 4600 to 5600: *10^1
        g.YAxisR().SetScale2(200);
        g.YAxisR().SetAxisLabel(QStringLiteral("DEG F"));
        g.YAxisR().SetAxisLabel2(QStringLiteral("PSIA"));
        g.SetPrintMonoChrome(false);

        const std::string what = r.DrawOn(where);
        ASSERT_FALSE(r.texts.empty()) << what;
        // The two sides of the page: left and right of the middle of all
        // that was written.
        int lo = r.texts.front().x, hi = lo;
        for (const Written& w : r.texts) {
            lo = std::min(lo, w.x);
            hi = std::max(hi, w.x);
        }
        const int mid = (lo + hi) / 2;
        auto onRight = [mid](const Written& w) { return w.x > mid; };
        auto titleOf = [&](bool right, const QString& text) -> const Written* {
            for (const Written& w : r.texts)
                if (w.text == text && w.angle == 900 && w.align == TTextAlign::BaselineCentre && onRight(w) == right)
                    return &w;
            return nullptr;
        };
        // The mark's raised exponent: turned, left-aligned, in the title's
        // colour, past the title's end; the nearest such text to the title.
        auto exponentOf = [&](const Written& title) -> QString {
            const Written* best = nullptr;
            for (const Written& w : r.texts)
                if (w.align == TTextAlign::BaselineLeft && w.angle == 900 && w.colour == title.colour &&
                    w.y < title.y && onRight(w) == onRight(title) &&
                    (!best || std::abs(w.x - title.x) + std::abs(w.y - title.y) <
                                  std::abs(best->x - title.x) + std::abs(best->y - title.y)))
                    best = &w;
            return best ? best->text : QString();
        };
        const Written* l1 = titleOf(false, QStringLiteral("PSIA *10"));
        const Written* l2 = titleOf(false, QStringLiteral("DEG F"));
        const Written* r1 = titleOf(true, QStringLiteral("DEG F"));
        const Written* r2 = titleOf(true, QStringLiteral("PSIA *10"));
        ASSERT_NE(l1, nullptr) << what;
        ASSERT_NE(l2, nullptr) << what << ": the left second scale has its title";
        ASSERT_NE(r1, nullptr) << what;
        ASSERT_NE(r2, nullptr) << what << ": the right second scale's title says its power";
        EXPECT_EQ(exponentOf(*l1), "2") << what;
        EXPECT_EQ(exponentOf(*r2), "1") << what;
        EXPECT_EQ(r2->colour, clLime) << what;
        EXPECT_LT(l1->y, l2->y) << what;  // first above the middle, second below
        EXPECT_LT(r1->y, r2->y) << what;
        EXPECT_EQ(titleOf(false, QStringLiteral("DEG F *10")), nullptr) << what;
        EXPECT_EQ(titleOf(true, QStringLiteral("DEG F *10")), nullptr) << what;
        // The numbers the marks stand for: 4600 reads 460 and 5600 reads 560.
        bool bottom = false, top = false;
        for (const Written& w : r.texts) {
            if (!onRight(w) || w.colour != clLime || w.angle != 900)
                continue;
            bottom = bottom || w.text.endsWith(QStringLiteral("460"));
            top = top || w.text == QStringLiteral("560");
        }
        EXPECT_TRUE(bottom) << what;
        EXPECT_TRUE(top) << what;
    }
}

}  // namespace

namespace {

// A scale divided by a power of ten says so also when it has no title (a
// file that stores no units): the mark stands alone where the title would,
// on every axis, on the screen, on the printed page and in the metafile.
TEST(PlottingAnnotation, ADividedScaleWithoutATitleStillSaysItsPowerOfTen)
{
    for (Recorder::Where where : {Recorder::Screen, Recorder::Printer, Recorder::Metafile}) {
        Recorder r;
        TVKTgraph& g = *r.g;
        g.SetRightYAxis(true);
        g.SetAxis(g.XAxis(), 0, 1000, 10, false);  // to 10000: *10^2
        g.XAxis().SetNdecs(0);
        g.XAxis().SetDivWidth(40);
        g.SetAxis(g.YAxisL(), 4600, 80, 10, false);  // BHP 4600 to 5400: *10^1
        g.YAxisL().SetNdecs(0);
        g.SetAxis(g.YAxisR(), 0, 10, 10, false);  // to 100: as it stands
        g.YAxisR().SetNdecs(0);
        g.YAxisR().SetAxis2(true);
        g.YAxisR().SetFont2Color(clLime);
        g.YAxisR().SetOrgVal2(4600);  // 4600 to 5600: *10^1
        g.YAxisR().SetScale2(100);
        for (TAxis* a : {&g.XAxis(), &g.YAxisL(), &g.YAxisR()}) {
            a->SetAxisLabel(QString());
            a->SetAxisLabel2(QString());
        }

        const std::string what = r.DrawOn(where);
        ASSERT_FALSE(r.texts.empty()) << what;

        // The numbers of each axis, told apart by where they stand.
        int lo = r.texts.front().x, hi = lo, bottom = r.texts.front().y;
        for (const Written& w : r.texts) {
            lo = std::min(lo, w.x);
            hi = std::max(hi, w.x);
            bottom = std::max(bottom, w.y);
        }
        const int mid = (lo + hi) / 2;
        auto hasNumber = [&](const QString& t, int angle) {
            return std::any_of(r.texts.begin(), r.texts.end(),
                               [&](const Written& w) { return w.text.endsWith(t) && w.angle == angle; });
        };
        EXPECT_TRUE(hasNumber(QStringLiteral("460"), 900) && hasNumber(QStringLiteral("540"), 900)) << what;
        EXPECT_TRUE(hasNumber(QStringLiteral("100"), 0)) << what;

        std::vector<const Written*> marks;
        for (const Written& w : r.texts)
            if (w.text == QStringLiteral("*10"))
                marks.push_back(&w);
        auto markOf = [&](int angle, int side) -> const Written* {
            for (const Written* m : marks)
                if (m->angle == angle && (side == 0 || (side < 0) == (m->x < mid)))
                    return m;
            return nullptr;
        };
        // The raised exponent nearest to a mark, past its end.
        auto exponentOf = [&](const Written& mark) -> QString {
            const Written* best = nullptr;
            for (const Written& w : r.texts) {
                const bool past = mark.angle == 900 ? w.y < mark.y : w.x > mark.x;
                if (w.align == TTextAlign::BaselineLeft && w.angle == mark.angle && past &&
                    w.colour == mark.colour &&
                    (!best || std::abs(w.x - mark.x) + std::abs(w.y - mark.y) <
                                  std::abs(best->x - mark.x) + std::abs(best->y - mark.y)))
                    best = &w;
            }
            return best ? best->text : QString();
        };
        ASSERT_EQ(marks.size(), 3u) << what << ": the time axis, the left axis and the right second scale";
        const Written* x = markOf(0, 0);
        const Written* left = markOf(900, -1);
        const Written* right = markOf(900, 1);
        ASSERT_NE(x, nullptr) << what;
        ASSERT_NE(left, nullptr) << what;
        ASSERT_NE(right, nullptr) << what;
        EXPECT_EQ(exponentOf(*x), "2") << what;
        EXPECT_EQ(exponentOf(*left), "1") << what;
        EXPECT_EQ(exponentOf(*right), "1") << what;
        EXPECT_EQ(right->colour, clLime) << what;
        // Each stands clear of its numbers, outside them.
        for (const Written& w : r.texts) {
            if (&w == x || &w == left || &w == right || w.align == TTextAlign::BaselineLeft)
                continue;
            if (w.angle == 0 && w.text != QStringLiteral("*10"))
                EXPECT_LT(w.y, x->y) << what << ": " << w.text.toStdString();
            if (w.angle == 900 && w.x < mid)
                EXPECT_GT(w.x, left->x) << what << ": " << w.text.toStdString();
            if (w.angle == 900 && w.x > mid)
                EXPECT_LT(w.x, right->x) << what << ": " << w.text.toStdString();
        }
        EXPECT_EQ(x->y, bottom) << what;
    }
}

}  // namespace
