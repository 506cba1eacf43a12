// Tick labels of linear axes: as many decimals as the step needs beside the
// power-of-ten rule, and a second scale's label line that never overprints
// the first.
#include "plotting/Scaling.h"
#include "plotting/Vktgraph.h"
#include "tests/plotting/PlottingTestFonts.h"

#include <QImage>
#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kplot;
using plottingtest::PinFonts;

namespace {

TEST(TAxisTickLabels, AdjacentLabelsDifferAndKeepThePowerOfTen)
{
    QLocale::setDefault(QLocale::c());
    struct Case {
        double origin, step;
        int divisions, fixed, decimals;
        int power;  // the power-of-ten label rule, unchanged
        const char* first;
        const char* second;
    } cases[] = {
        {1000, 1, 10, 3, 0, 1, "100.0", "100.1"},  // 1000..1010 psi under " *10"
        {1000, 1, 10, 3, 1, 1, "100.0", "100.1"},
        {0, 0.25, 8, 3, 1, 0, "0.00", "0.25"},
        {0, 1000, 10, 3, 1, 2, "0.0", "10.0"},   // the step needs no more than the set decimals
        {5000, 2.5, 4, 3, 0, 1, "500.00", "500.25"},
        {10, 1, 10, 3, 1, 0, "10.0", "11.0"},
        {0, 0.001, 10, 3, 1, -3, "0.0", "1.0"},
    };
    for (const Case& c : cases) {
        const int k = LabelPowerOfTen(c.origin, c.step, c.divisions, c.fixed);
        EXPECT_EQ(k, c.power) << c.origin << " " << c.step;
        const QStringList labels = AxisTickTexts(c.origin, c.step, c.divisions, k, c.decimals);
        ASSERT_EQ(labels.size(), c.divisions + 1);
        EXPECT_EQ(labels[0], c.first) << c.origin << " " << c.step;
        EXPECT_EQ(labels[1], c.second) << c.origin << " " << c.step;
        for (int i = 1; i < labels.size(); ++i)
            EXPECT_NE(labels[i - 1], labels[i]) << c.origin << " " << c.step << " at " << i;
    }
}

constexpr TColor kBack = 0xE0E0E0;
constexpr TColor kFirst = 0x0000C0;   // first scale's numbers
constexpr TColor kSecond = 0x00A000;  // second scale's numbers

std::uint32_t At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// The rows in [top, bottom] of the strip left of x that hold a pixel of colour.
QRect Ink(const QImage& img, int x0, int x1, int top, int bottom, TColor colour)
{
    QRect box;
    for (int y = std::max(0, top); y <= std::min(img.height() - 1, bottom); ++y)
        for (int x = std::max(0, x0); x <= std::min(img.width() - 1, x1); ++x)
            if (At(img, x, y) == PixelOf(colour))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// The chosen Y axis coloured by scale and at one font size, on the side asked.
void SetUpYAxis(TVKTgraph& g, TAxis& a, TAnnotationAngle angle, bool right, int fontSize)
{
    a.SetAnnotationAngle(angle);
    if (right) {
        g.SetRightYAxis(true);
        g.SetUseRightYAxis(true);
    }
    TFontStyle f = a.Font();
    f.Size = fontSize;
    f.Color = kFirst;
    a.SetFont(f);
    TFontStyle f2 = a.Font2();
    f2.Size = fontSize;
    f2.Color = kSecond;
    a.SetFont2(f2);
}

// The box each number's text covers (the texts in the colours of the two
// scales), as the graph's next frame writes them.
struct Box {
    QRect rect;
    TColor colour;
    QString text;
};
std::vector<Box> NumberBoxes(TVKTgraph& g)
{
    std::vector<Box> boxes;
    g.BitmapCanvas().OnText = [&](int x, int y, const QString& t, const TGraphCanvas& c) {
        const TColor colour = c.FontStyle().Color;
        if (colour != kFirst && colour != kSecond)
            return;
        const int w = c.TextWidth(t), up = c.TextAscent(), down = c.TextHeight(t) - up;
        int from = x;  // along the writing, from the reference point
        if (c.TextAlign == TTextAlign::BaselineCentre)
            from -= w / 2;
        else if (c.TextAlign == TTextAlign::BaselineRight)
            from -= w;
        QRect r = QRect(from, y - up, w, up + down);
        if (c.TextAngle == 900)  // reading upwards: the writing runs up from y, the ascent to the left
            r = QRect(x - up, y - (from - x) - w, up + down, w);
        boxes.push_back({r, colour, t});
    };
    g.Refresh();
    g.BitmapCanvas().OnText = nullptr;
    return boxes;
}

// Lines of a font's height touch at their edges (the line's leading, no
// ink): more than that is overprint.
void ExpectApart(const std::vector<Box>& boxes, const std::string& what)
{
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const QRect both = boxes[i].rect & boxes[j].rect;
            EXPECT_FALSE(both.width() > 1 && both.height() > 1)
                << what << ": \"" << boxes[i].text.toStdString() << "\" and \"" << boxes[j].text.toStdString()
                << "\" overprint";
        }
}

TEST(TVKTgraphSecondScale, LabelLinesDoNotOverprint)
{
    for (TAnnotationAngle angle : {TAnnotationAngle::Vertical, TAnnotationAngle::Horizontal})
    for (bool right : {false, true}) {
        for (int fontSize : {8, 10, 14}) {
            auto g = std::make_unique<TVKTgraph>();
            PinFonts(*g);
            g->SetAreaBackGroundColor(kBack);
            g->resize(640, 480);
            TAxis& a = right ? g->YAxisR() : g->YAxisL();
            SetUpYAxis(*g, a, angle, right, fontSize);
            a.SetAxis2(true);
            a.SetAxisLabel2(QString());  // the number lines alone: no second title among them
            a.SetNdivs(4);
            a.SetUseAxis2(false);
            g->SetAxis(a, 1000, 250, 4, false);
            a.SetUseAxis2(true);
            g->SetAxis(a, 20, 40, 4, false);
            a.SetUseAxis2(false);
            const std::vector<Box> boxes = NumberBoxes(*g);
            const std::string what = std::string(angle == TAnnotationAngle::Vertical ? "turned " : "level ") +
                                     (right ? "right" : "left") + " size " + std::to_string(fontSize);
            ASSERT_EQ(boxes.size(), 10u) << what << ": every tick's two numbers";
            ExpectApart(boxes, what);
        }
    }
}

constexpr TColor kTitle = 0xC00000;

// A Y axis as the file graph and the live graph set theirs up: the origin's
// number carries the channel's name ("CH0 100.0"), ten divisions.
std::unique_ptr<TVKTgraph> AxisGraph(TAnnotationAngle angle, bool right, bool second, int fontSize, QSize size,
                                     bool fixedSize)
{
    auto g = std::make_unique<TVKTgraph>();
    PinFonts(*g);
    g->SetAreaBackGroundColor(kBack);
    g->resize(size);
    TAxis& a = right ? g->YAxisR() : g->YAxisL();
    if (fixedSize) {
        // As the graph window sizes its graph: the divisions share the
        // height less the room around the plot.
        g->SetAutoSize(false);
        for (TAxis* y : {&g->YAxisL(), &g->YAxisR()}) {
            y->SetNdivs(10);
            y->SetDivWidth(std::max(1, (size.height() - 150) / 10));
        }
    }
    SetUpYAxis(*g, a, angle, right, fontSize);
    TFontStyle lf = a.LabelFont();
    lf.Size = fontSize;
    lf.Color = kTitle;
    a.SetLabelFont(lf);
    a.SetAxisLabel("PSIA");
    a.SetOriginLabel("CH0 ");
    a.SetOriginLabel2("CH3 ");
    a.SetNdivs(10);
    a.SetNdecs(0);
    a.SetAxis2(second);
    a.SetUseAxis2(false);
    g->SetAxis(a, 1000, 1, 10, false);  // 100.0 .. 101.0 under " *10"
    if (second) {
        a.SetUseAxis2(true);
        g->SetAxis(a, 20, 40, 10, false);
        a.SetUseAxis2(false);
    }
    g->Refresh();
    return g;
}

// The clear pixels between two boxes of ink that lie side by side (or one
// above the other); negative when they meet.
int ClearBetween(const QRect& a, const QRect& b)
{
    const int across = std::max(b.left() - a.right(), a.left() - b.right()) - 1;
    const int along = std::max(b.top() - a.bottom(), a.top() - b.bottom()) - 1;
    return std::max(across, along);
}

// The gap a title keeps from the numbers: half its font's size, at least
// four pixels (a word's space is a quarter to a third).
int MinTitleGap(int fontSize) { return std::max(4, fontSize / 2); }

// The turned axis title and the tick numbers beside it share the band left
// (or right) of the plot: the title never covers a number, the origin's
// number with its label ("CH0 100.0") and the second scale's included, and
// on a short graph no number meets another: one that would stands further
// out, so that every tick keeps its number where the control has room.
TEST(TVKTgraphAxisTitle, NeverOverlapsATickLabel)
{
    for (TAnnotationAngle angle : {TAnnotationAngle::Horizontal, TAnnotationAngle::Vertical})
    for (bool right : {false, true})
    for (bool second : {false, true})
    for (int fontSize : {8, 10, 14}) {
    // The second scale's title stands in the title's column, in the second
    // scale's colour: the numbers are the ink beside that column.
    auto besideTitle = [right](const QImage& img, int& x0, int& x1) {
        const QRect title = Ink(img, x0, x1, 0, img.height() - 1, kTitle);
        if (title.isEmpty())
            return;
        if (right)
            x1 = std::min(x1, title.left() - 3);
        else
            x0 = std::max(x0, title.right() + 3);
    };
    // The graph at its own size, then short graphs sized as a window sizes them.
    const std::pair<QSize, bool> sizes[] = {{QSize(640, 480), false}, {QSize(360, 240), false},
                                            {QSize(640, 480), true},  {QSize(640, 300), true},
                                            {QSize(640, 240), true}};
    for (const auto& [size, fixedSize] : sizes) {
        auto g = AxisGraph(angle, right, second, fontSize, size, fixedSize);
        const QImage img = g->BackingBitmap();
        const int bandX0 = right ? g->Xend() + 1 : 0;
        const int bandX1 = right ? img.width() - 1 : g->Xorigin() - 1;
        int x0 = bandX0, x1 = bandX1;
        besideTitle(img, x0, x1);
        const QRect title = Ink(img, bandX0, bandX1, 0, img.height() - 1, kTitle);
        const QRect numbers = Ink(img, bandX0, bandX1, 0, img.height() - 1, kFirst);
        const QRect numbers2 = Ink(img, x0, x1, 0, img.height() - 1, kSecond);
        // The second scale's title, in the title's column.
        const QRect title2 = Ink(img, right ? x1 + 1 : bandX0, right ? bandX1 : x0 - 1, 0, img.height() - 1, kSecond);
        ASSERT_FALSE(title.isEmpty());
        ASSERT_FALSE(numbers.isEmpty());
        auto text = [](const QRect& r) {
            return std::to_string(r.left()) + "-" + std::to_string(r.right()) + " x " + std::to_string(r.top()) +
                   "-" + std::to_string(r.bottom());
        };
        const std::string what = std::string(angle == TAnnotationAngle::Vertical ? "turned " : "level ") +
                                 (right ? "right" : "left") + (second ? " two scales" : "") + " size " +
                                 std::to_string(fontSize) + " in " + std::to_string(size.width()) + "x" +
                                 std::to_string(size.height()) + (fixedSize ? " fixed" : "");
        EXPECT_FALSE(title.intersects(numbers)) << what << ": title " << text(title) << ", numbers " << text(numbers);
        // Apart by more than a word's space, so the title and the origin's
        // number ("CH0 100.0") do not read as one.
        const int least = MinTitleGap(fontSize);
        EXPECT_GE(ClearBetween(title, numbers), least)
            << what << ": title " << text(title) << ", numbers " << text(numbers);
        if (second) {
            ASSERT_FALSE(title2.isEmpty()) << what << ": the second scale has its title";
            EXPECT_FALSE(title2.intersects(title)) << what;
            EXPECT_GE(ClearBetween(title2, title), least) << what << ": the two titles apart";
            EXPECT_FALSE(title2.intersects(numbers)) << what;
            EXPECT_GE(ClearBetween(title2, numbers), least) << what;
            EXPECT_GE(ClearBetween(title2, numbers2), least) << what;
            EXPECT_FALSE(title.intersects(numbers2)) << what << ": title " << text(title) << ", second numbers "
                                                     << text(numbers2);
            EXPECT_GE(ClearBetween(title, numbers2), least)
                << what << ": title " << text(title) << ", second numbers " << text(numbers2);
        }
        // Numbers apart, and every tick with its numbers where the graph
        // holds them beside it.
        if (!fixedSize)
            continue;
        const std::vector<Box> boxes = NumberBoxes(*g);
        ExpectApart(boxes, what);
        if (angle == TAnnotationAngle::Vertical && size.height() >= 300 && (fontSize <= 10 || size.height() >= 480)) {
            EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const Box& b) { return b.colour == kFirst; }), 11)
                << what << ": a number at every tick";
        }
    }
    }
}

}  // namespace
