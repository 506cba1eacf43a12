// Pixel conventions of the drawing layer, on plain images.
#include "plotting/GraphPainter.h"
#include "tests/plotting/PlottingTestFonts.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace kplot;

namespace {

QImage Blank(int w = 40, int h = 40)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// Anything but pure white counts as ink, so these tests must draw in other colours on a white
// image.
bool Ink(const QImage& img, int x, int y) { return (img.pixel(x, y) | 0xFF000000u) != 0xFFFFFFFFu; }

int InkCount(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += Ink(img, x, y);
    return n;
}

TEST(PlottingPainter, LinesLeaveOutTheirEndPixelInEveryDirection)
{
    // Both ways along each axis, the four diagonals, and two slopes that are neither.
    const int dirs[][2] = {{10, 0}, {-10, 0}, {0, 10}, {0, -10}, {7, 7}, {-7, 7}, {7, -7}, {-7, -7}, {9, 4}, {-3, -8}};
    for (auto [dx, dy] : dirs) {
        QImage img = Blank();
        TGraphCanvas c;
        c.BindImage(&img);
        c.Pen.Color = clBlack;
        c.MoveTo(20, 20);
        c.LineTo(20 + dx, 20 + dy);
        EXPECT_TRUE(Ink(img, 20, 20)) << dx << "," << dy;
        EXPECT_FALSE(Ink(img, 20 + dx, 20 + dy)) << dx << "," << dy;
        // One pixel for each step along the longer side, with the start counted and the end not:
        // (9, 4) gives 9 pixels and (-3, -8) gives 8.
        EXPECT_EQ(InkCount(img), std::max(std::abs(dx), std::abs(dy))) << dx << "," << dy;
        // The pen still arrives at the unpainted end, so a following LineTo starts there and
        // paints it, and a joint is not drawn twice.
        EXPECT_EQ(c.PenPos, (TGPoint{20 + dx, 20 + dy}));
    }
}

TEST(PlottingPainter, ClosedOutlinesDrawEveryPixelOnce)
{
    // A rectangle covers left..right-1 and top..bottom-1.
    QImage img = Blank();
    TGraphCanvas c;
    c.BindImage(&img);
    c.Pen.Color = clBlack;
    c.Brush.Color = clRed;
    c.Rectangle(5, 6, 15, 12);
    EXPECT_TRUE(Ink(img, 5, 6));
    EXPECT_TRUE(Ink(img, 14, 11));
    EXPECT_FALSE(Ink(img, 15, 11));
    EXPECT_FALSE(Ink(img, 14, 12));
    EXPECT_EQ(img.pixel(14, 11) | 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(img.pixel(8, 8) | 0xFF000000u, PixelOf(clRed));
    // Inverting twice restores the image exactly, shapes and lines alike.
    const QImage before = img.copy();
    // This mode undoes itself: applying not (image xor pen) twice with the same pen gives back the
    // first value, provided both passes touch the same pixels.
    c.Pen = TGraphPen{clLime, 1, TPenStyle::psSolid, TPenMode::pmNotXor};
    c.Brush.Style = TBrushStyle::bsClear;
    for (int pass = 0; pass < 2; ++pass) {
        c.Rectangle(2, 3, 30, 25);
        const TGPoint tri[3] = {{20, 2}, {35, 30}, {4, 33}};
        c.Polygon(tri, 3);
        c.MoveTo(1, 38);
        c.LineTo(38, 1);
        // The repeated point makes a segment of no length, which has to cancel out like the
        // others.
        const TGPoint pl[4] = {{3, 3}, {30, 9}, {30, 9}, {12, 36}};
        c.PolyLine(pl, 4);
        if (pass == 0) {
            // Shows that the first pass drew something; without it, drawing nothing at all would
            // pass the final comparison.
            EXPECT_NE(img, before);
        }
    }
    EXPECT_EQ(img, before);
}

TEST(PlottingPainter, ClipRectangleAndPixelModes)
{
    QImage img = Blank();
    TGraphCanvas c;
    c.BindImage(&img);
    // The right and bottom edges are outside: columns 10 to 19 can be painted and 20 cannot.
    // SetPixel obeys the same limits.
    c.SetClipRect(10, 10, 20, 20);
    c.Pen.Color = clBlue;
    c.MoveTo(0, 15);
    c.LineTo(39, 15);
    EXPECT_FALSE(Ink(img, 9, 15));
    EXPECT_TRUE(Ink(img, 10, 15));
    EXPECT_TRUE(Ink(img, 19, 15));
    EXPECT_FALSE(Ink(img, 20, 15));
    c.SetPixel(25, 25, clRed);
    EXPECT_FALSE(Ink(img, 25, 25));
    c.SetNoClip();
    c.SetPixel(25, 25, clRed);
    EXPECT_EQ(img.pixel(25, 25) | 0xFF000000u, PixelOf(clRed));
    // Each row gives the colour on the image, the pen and the expected mix. pmNot ignores the pen,
    // so 0x123456 becomes 0xEDCBA9; pmMask keeps the common bits, so 0x0F0F0F with 0xFF00FF gives
    // 0x0F000F.
    struct Case {
        TPenMode mode;
        TColor dst, pen, result;
    } cases[] = {
        {TPenMode::pmCopy, 0x123456, 0xABCDEF, 0xABCDEF}, {TPenMode::pmXor, 0x123456, 0xFF00FF, 0x123456 ^ 0xFF00FF},
        {TPenMode::pmNot, 0x123456, 0, 0xEDCBA9},          {TPenMode::pmNop, 0x123456, 0xFFFFFF, 0x123456},
        {TPenMode::pmMask, 0x0F0F0F, 0xFF00FF, 0x0F000F},  {TPenMode::pmBlack, 0x123456, 0xFFFFFF, 0},
        {TPenMode::pmNotXor, 0xFFFFFF, clLime, clLime},
    };
    for (const Case& k : cases) {
        img.fill(QColor(RedOf(k.dst), GreenOf(k.dst), BlueOf(k.dst)));
        c.Pen = TGraphPen{k.pen, 1, TPenStyle::psSolid, k.mode};
        c.MoveTo(2, 2);
        // Paints columns 2 to 5, so the pixel read at 3 is well inside the line.
        c.LineTo(6, 2);
        EXPECT_EQ(img.pixel(3, 2) | 0xFF000000u, PixelOf(k.result)) << int(k.mode);
    }
}

TEST(PlottingPainter, TextIsPlacedByItsBaseline)
{
    QImage img = Blank(120, 120);
    TGraphCanvas c;
    c.BindImage(&img);
    TFontStyle f;
    f.Name = plottingtest::PinnedFont();
    c.SetFont(f, 14);
    const int w = c.TextWidth(QStringLiteral("HHH"));
    for (TTextAlign a : {TTextAlign::BaselineLeft, TTextAlign::BaselineCentre, TTextAlign::BaselineRight}) {
        img.fill(Qt::white);
        c.TextAlign = a;
        c.TextAngle = 0;
        c.TextOut(60, 60, QStringLiteral("HHH"));
        // Starting values outside the image, so the first inked pixel replaces them; text that
        // drew nothing would leave maxY at -1 and fail.
        int minX = 999, maxX = -1, maxY = -1;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                if (Ink(img, x, y)) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    maxY = std::max(maxY, y);
                }
        EXPECT_EQ(maxY, 59) << int(a);  // H sits on the baseline
        // The expected left edge for each alignment. With w = 31 it is 60, 45 or 29, as the half
        // is rounded down. The tolerance of 3 below leaves room for the blank space beside the
        // letter.
        const int left = a == TTextAlign::BaselineLeft ? 60 : a == TTextAlign::BaselineCentre ? 60 - w / 2 : 60 - w;
        EXPECT_NEAR(minX, left, 3) << int(a);
        EXPECT_LE(maxX, left + w);
    }
    // Turned text reads upwards: it lies left of the baseline, above the point.
    img.fill(Qt::white);
    c.TextAlign = TTextAlign::BaselineLeft;
    c.TextAngle = 900;
    c.TextOut(60, 100, QStringLiteral("HHH"));
    int minY = 999, maxX = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (Ink(img, x, y)) {
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
            }
    // The baseline is now the column x = 60, and the ink stops just left of it, as level text
    // stops at row 59. The width runs upwards instead: w = 31 puts the top near row 69.
    EXPECT_EQ(maxX, 59);
    EXPECT_NEAR(minY, 100 - w, 3);
}

}  // namespace
