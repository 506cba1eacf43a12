// Offscreen rendering of the graph control into its images.
#include "plotting/Vktgraph.h"
#include "tests/plotting/PlottingTestFonts.h"

#include <QFontDatabase>
#include <QImage>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <vector>

using namespace kplot;
using plottingtest::PinFonts;
using plottingtest::PinnedFont;

namespace {

// The frame colours differ from one another and from the red, blue, yellow and lime used as ink
// below, so a single pixel tells which part of the drawing reached it last.
constexpr TColor kBack = 0xE0E0E0;
constexpr TColor kMajor = 0x604020;
constexpr TColor kMinor = 0xA0C080;
constexpr TColor kPlot = clWhite;

// A graph with pinned fonts and colours that no text or data uses.
std::unique_ptr<TVKTgraph> MakeGraph()
{
    // The colours are set before Refresh because the setters alone leave the images as they were;
    // a caller can read BackingBitmap() right away and find the frame in these colours.
    auto g = std::make_unique<TVKTgraph>();
    PinFonts(*g);
    g->SetAreaBackGroundColor(kBack);
    g->SetMajorGridColor(kMajor);
    g->SetMinorGridColor(kMinor);
    g->SetPlotBackGroundColor(kPlot);
    g->Refresh();
    return g;
}

// Forces the alpha byte to 0xFF, so images with and without an alpha channel compare by colour
// alone. The position must lie inside the image.
std::uint32_t At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// Exact comparison, with no tolerance. The size check comes first because the loops take their
// bounds from the first image and would otherwise read outside a smaller second one.
bool Same(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (At(a, x, y) != At(b, x, y))
                return false;
    return true;
}

// Bounding box of the pixels that differ from `bg` in a square around (cx, cy).
QRect InkBox(const QImage& img, int cx, int cy, int half, TColor bg)
{
    // A default QRect is null, and united() with a null rectangle returns the other one, so the
    // first differing pixel sets the box. Without such a pixel the box stays null, with width and
    // height 0.
    QRect box;
    // The square has 2 * half + 1 pixels a side and is read without bounds checks, so the caller
    // must keep it inside the image; half = 20 reads 41 x 41 pixels.
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x)
            if (At(img, x, y) != PixelOf(bg))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// Checks single pixels at fixed offsets from the plot origin, first with both grids, then without
// them. The offsets hold for the default axes of 3 divisions of 64 pixels and 5 minor steps a
// division.
TEST(PlottingRender, PlotAreaGridAndTicks)
{
    auto g = MakeGraph();
    const QImage img = g->BackingBitmap();
    const int xo = g->Xorigin(), yo = g->Yorigin(), xe = g->Xend(), ye = g->Yend();
    // These are assertions, not expectations, because each offset further down is derived from 3 *
    // 64 = 192 and would mean nothing for another plot size.
    ASSERT_EQ(xe - xo, 192);
    ASSERT_EQ(yo - ye, 192);
    // Inside a cell: plot-area fill.
    EXPECT_EQ(At(img, xo + 6, yo - 6), PixelOf(kPlot));
    // Linear minor lines at 12.8, 25.6, 38.4, 51.2 pixels into a division.
    for (int off : {13, 26, 38, 51, 64 + 13, 128 + 51}) {
        // Seven pixels from an axis lies between the axis at 0 and the first minor line at 13, so
        // a probe there meets lines of one direction only. Offsets 77 and 179 repeat the check in
        // the second and third division.
        EXPECT_EQ(At(img, xo + off, yo - 7), PixelOf(kMinor)) << off;
        EXPECT_EQ(At(img, xo + 7, yo - off), PixelOf(kMinor)) << off;
    }
    // The direct neighbours of the lines at 13, 26 and 38 must be plain fill. This shows that
    // lines are one pixel wide and that 12.8 is rounded to 13, not cut to 12.
    for (int off : {12, 14, 25, 27, 39})
        EXPECT_EQ(At(img, xo + off, yo - 7), PixelOf(kPlot)) << off;
    // Major lines over the minor ones, at every division.
    for (int d = 0; d <= 3; ++d) {
        // Divisions 0 and 3 are the edges of the plot, so this loop covers the axis lines as well
        // as the two inner grid lines.
        EXPECT_EQ(At(img, xo + 64 * d, yo - 7), PixelOf(kMajor)) << d;
        EXPECT_EQ(At(img, xo + 7, yo - 64 * d), PixelOf(kMajor)) << d;
    }
    // Axis lines end where they should: the X axis covers Xend but not
    // Xend + 1; the left axis starts at Yend.
    EXPECT_EQ(At(img, xe, yo), PixelOf(kMajor));
    // Together with the check before it this fixes the end of the line to the pixel: a line one
    // pixel too long or too short fails one of the two.
    EXPECT_EQ(At(img, xe + 1, yo), PixelOf(kBack));
    EXPECT_EQ(At(img, xe, ye), PixelOf(kMajor));
    EXPECT_EQ(At(img, xe + 1, ye), PixelOf(kBack));
    EXPECT_EQ(At(img, xo, ye - 1), PixelOf(kBack));
    // Ticks: five pixels outside the plot, nothing beyond.
    for (int i = 0; i <= 3; ++i) {
        for (int t = 1; t <= 5; ++t) {
            EXPECT_EQ(At(img, xo + 64 * i, yo + t), PixelOf(kMajor)) << i << " " << t;
            EXPECT_EQ(At(img, xo - t, yo - 64 * i), PixelOf(kMajor)) << i << " " << t;
        }
        // Only the tick colour is ruled out here, not the background demanded, so other drawing
        // next to a tick does not fail the test.
        EXPECT_NE(At(img, xo + 64 * i, yo + 6), PixelOf(kMajor));
        EXPECT_NE(At(img, xo - 6, yo - 64 * i), PixelOf(kMajor));
    }
    // Without grids the fill covers Xorigin..Xend and Yend..Yorigin.
    g->SetMajorGrid(false);
    g->SetMinorGrid(false);
    // Changing the grid switches does not touch the bitmap by itself; the frame has to be drawn
    // again before it is read. The image copied earlier keeps its old content.
    g->Refresh();
    const QImage bare = g->BackingBitmap();
    // Both end pixels belong to the fill, so a plot 192 pixels wide fills 193 columns. With the
    // grid on, this pixel had the major line's colour and could not show that.
    EXPECT_EQ(At(bare, xe, yo - 7), PixelOf(kPlot));
    EXPECT_EQ(At(bare, xe + 1, yo - 7), PixelOf(kBack));
    EXPECT_EQ(At(bare, xo + 7, ye), PixelOf(kPlot));
    EXPECT_EQ(At(bare, xo + 7, ye - 1), PixelOf(kBack));
    // Column 64 carried a major line before, so fill colour here proves that the grid really went.
    EXPECT_EQ(At(bare, xo + 64, yo - 7), PixelOf(kPlot));
    // Border: highlight top and left, shadow bottom and right.
    EXPECT_EQ(At(bare, 0, 5), PixelOf(g->HighlightColor()));
    // The probes sit five pixels from the corner, away from the place where two border colours
    // meet.
    EXPECT_EQ(At(bare, 5, 0), PixelOf(g->HighlightColor()));
    EXPECT_EQ(At(bare, g->Width() - 1, 5), PixelOf(g->ShadowColor()));
    EXPECT_EQ(At(bare, 5, g->Height() - 1), PixelOf(g->ShadowColor()));
}

// With a lowest exponent of -2 the three decades start at 0.01, 0.1 and 1, each 64 pixels wide.
// The minor lines stand at 2 to 9 times the start of a decade.
TEST(PlottingRender, LogMinorGrid)
{
    auto g = MakeGraph();
    g->XAxis().SetLog(true);
    g->XAxis().SetMinExponent(-2);
    g->Refresh();
    const QImage img = g->BackingBitmap();
    const int xo = g->Xorigin(), yo = g->Yorigin();
    // 0.01, 0.02 ... 0.09: round(log10(l) * 64) pixels into the decade.
    for (int off : {19, 31, 39, 45, 50, 54, 58, 61})
        EXPECT_EQ(At(img, xo + off, yo - 7), PixelOf(kMinor)) << off;
    // Columns in the gaps between those lines. A linear grid would have put lines at 13, 26, 38
    // and 51 instead, so the uneven spacing is what is being tested.
    for (int off : {10, 25, 35, 42})
        EXPECT_EQ(At(img, xo + off, yo - 7), PixelOf(kPlot)) << off;
    // The pattern repeats in the next decade: 0.2 lies log10(2) * 64 = 19.3, so 19 pixels, past
    // the major line at 64.
    EXPECT_EQ(At(img, xo + 64 + 19, yo - 7), PixelOf(kMinor));
    // Reversed: counted from the far end.
    g->XAxis().SetReverseLog(true);
    g->Refresh();
    const QImage rev = g->BackingBitmap();
    // On the reversed axis the same 19 pixels are measured leftwards from Xend, and the column 10
    // pixels from the end lies before the first minor line.
    EXPECT_EQ(At(rev, g->Xend() - 19, yo - 7), PixelOf(kMinor));
    EXPECT_EQ(At(rev, g->Xend() - 10, yo - 7), PixelOf(kPlot));
}

TEST(PlottingRender, ClipData)
{
    // Each setting gets a graph of its own, so the line drawn unclipped cannot show up in the
    // clipped case or the other way round.
    for (bool clip : {true, false}) {
        auto g = MakeGraph();
        g->SetClipData(clip);
        // A copy taken before drawing. It holds the annotation and border right of the plot, which
        // a clipped line has to leave exactly as they were.
        const QImage before = g->BackingBitmap();
        g->SetPlotColor(clRed);
        g->MoveTo(20, 20);
        g->LineTo(400, 20);  // leaves the plot area to the right
        const int xe = g->Xend(), y = g->Yorigin() - 20;
        // One drawing call has to reach both the stored bitmap and the visible canvas, so each
        // check runs on both images.
        for (const QImage* img : {&g->BackingBitmap(), &g->CanvasImage()}) {
            EXPECT_EQ(At(*img, g->Xorigin() + 30, y), PixelOf(clRed));
            EXPECT_EQ(At(*img, xe, y), PixelOf(clRed));
            if (clip) {
                // Compares the rest of the row up to the image edge. ASSERT ends the test at the
                // first wrong pixel, where EXPECT would report each one of them.
                for (int x = xe + 1; x < img->width(); ++x)
                    ASSERT_EQ(At(*img, x, y), At(before, x, y)) << x;
            } else {
                EXPECT_EQ(At(*img, xe + 5, y), PixelOf(clRed));
            }
        }
    }
}

// In Graph mode the last pixel of a line is drawn, in Windows mode it is left out. One horizontal
// line in pixel units and one vertical line in axis units take the two ways into the line code.
TEST(PlottingRender, EndPixelFollowsLineMode)
{
    for (TLineMode mode : {TLineMode::Graph, TLineMode::Windows}) {
        auto g = MakeGraph();
        g->SetLineMode(mode);
        g->SetPlotColor(clRed);
        g->MoveTo(20, 20);
        g->LineTo(40, 20);
        g->MoveTo(100, 10);
        // At 10 units per 64 pixels, 15.625 units are 100 pixels and 3.125 units are 20 pixels, so
        // the line runs straight up from (100, 10).
        g->LineScaledTo(15.625, 20 * 10.0 / 64);  // to pixel (100, 20)
        const int x = g->Xorigin(), y = g->Yorigin();
        for (const QImage* img : {&g->BackingBitmap(), &g->CanvasImage()}) {
            // The last pixel but one is red in both modes; without this check a line that is
            // missing altogether would pass as Windows mode.
            EXPECT_EQ(At(*img, x + 39, y - 20), PixelOf(clRed));
            EXPECT_EQ(At(*img, x + 100, y - 19), PixelOf(clRed));
            const bool set = mode == TLineMode::Graph;
            // Compares two truth values: the pixel is red exactly when the mode is Graph. One
            // expectation thus serves both passes of the loop.
            EXPECT_EQ(At(*img, x + 40, y - 20) == PixelOf(clRed), set);
            EXPECT_EQ(At(*img, x + 100, y - 20) == PixelOf(clRed), set);
        }
    }
}

// Measures the drawn extent of each style. A size s normally gives 2 * s + 1 pixels, s on either
// side of the centre, so size 5 gives 11; the table also records the shapes that deviate.
TEST(PlottingRender, SymbolSizes)
{
    struct Case {
        TSymbolStyle style;
        int size, w, h;
    } cases[] = {
        {TSymbolStyle::syCircle, 5, 11, 11},
        {TSymbolStyle::sySquare, 5, 11, 11},
        {TSymbolStyle::sySquare, 2, 5, 5},
        {TSymbolStyle::syTriangle, 5, 11, 11},  // a = 7 above, b = 3 below
        {TSymbolStyle::syInvertedTriangle, 6, 13, 13},
        {TSymbolStyle::syDiamond, 4, 9, 9},
        {TSymbolStyle::syPlus, 5, 10, 11},      // horizontal bar stops short
        {TSymbolStyle::syCross, 5, 11, 11},
        {TSymbolStyle::syStar, 3, 7, 7},
    };
    for (const Case& c : cases) {
        auto g = MakeGraph();
        // With the grids on, lines at 77, 90, 102 and 115 would fall into the searched square,
        // which spans 76 to 116 around the centre, and would count as ink.
        g->SetMajorGrid(false);
        g->SetMinorGrid(false);
        g->Refresh();
        // The fill has the colour of the plot background, so InkBox sees just the blue outline,
        // which is enough to give the full extent.
        g->SetSymbolStyle(c.style, c.size, 1, clBlue, kPlot, TBrushStyle::bsSolid);
        g->DrawSymbol(96, 96);
        const int cx = g->Xorigin() + 96, cy = g->Yorigin() - 96;
        const QRect box = InkBox(g->BackingBitmap(), cx, cy, 20, kPlot);
        EXPECT_EQ(box.width(), c.w) << int(c.style) << " size " << c.size;
        EXPECT_EQ(box.height(), c.h) << int(c.style) << " size " << c.size;
        // The left edge is exact for the plus as well: its bar runs from cx - 5 to cx + 4, which
        // makes the 10 columns of the table.
        EXPECT_EQ(box.left(), cx - c.size) << int(c.style);
        EXPECT_EQ(InkBox(g->CanvasImage(), cx, cy, 20, kPlot), box);
        if (c.style == TSymbolStyle::syTriangle) {
            // Seven rows above the centre, three below and the centre row itself make the 11 rows;
            // the height alone would not show that the triangle is off centre.
            EXPECT_EQ(box.top(), cy - 7);
            EXPECT_EQ(box.bottom(), cy + 3);
        }
    }
    {   // Connected symbols: the line first, the symbols over it.
        auto g = MakeGraph();
        g->SetPlotColor(clRed);
        g->SetSymbolStyle(TSymbolStyle::sySquare, 4, 1, clBlue, clYellow, TBrushStyle::bsSolid);
        const double x[] = {5, 15, 25}, y[] = {5, 25, 5};
        // The numbers after the arrays are their last indices, and the 3 is the count of points.
        // The final flag asks for the connecting line.
        g->PolySymbolScaled(x, 2, y, 2, 3, true);
        const int cx = g->RealX2Canvas(15), cy = g->RealY2Canvas(25);
        EXPECT_EQ(At(g->BackingBitmap(), cx, cy), PixelOf(clYellow));
        // Four rows above the centre is the edge of a square of size 4, so the outline colour
        // shows there and the fill colour in the middle.
        EXPECT_EQ(At(g->BackingBitmap(), cx, cy - 4), PixelOf(clBlue));
        // (10, 15) is halfway between (5, 5) and (15, 25), 32 columns from either symbol, so the
        // red line lies open there.
        EXPECT_EQ(At(g->BackingBitmap(), g->RealX2Canvas(10), g->RealY2Canvas(15)), PixelOf(clRed));
    }
    // A symbol at a negative control position reaches only the bitmap.
    auto g = MakeGraph();
    // The symbol's centre lies outside the plot area, so with clipping on nothing of it would be
    // drawn.
    g->SetClipData(false);
    g->SetSymbolStyle(TSymbolStyle::sySquare, 3, 1, clBlue, clBlue, TBrushStyle::bsSolid);
    // MakeSymbol takes positions in the control, not relative to the plot origin. Size 3 around
    // column -1 covers columns -4 to 2, so column 1 is inside the symbol.
    g->MakeSymbol(-1, 20);
    EXPECT_EQ(At(g->BackingBitmap(), 1, 20), PixelOf(clBlue));
    EXPECT_NE(At(g->CanvasImage(), 1, 20), PixelOf(clBlue));
}

TEST(PlottingRender, SymbolsLeaveThePenAtTheirPoint)
{
    // A caption written at the pen position after a row of symbols goes
    // beside the last one, on the screen as on the printer.
    auto g = MakeGraph();
    g->SetSymbolStyle(TSymbolStyle::sySquare, 3, 1, clBlue, clBlue, TBrushStyle::bsSolid);
    // Puts the pen somewhere else first, so a symbol call that left it alone would be noticed.
    g->MoveTo(5, 5);
    g->DrawSymbol(40, 70);
    // The canvas position and the graph position describe the same pen: rows count downwards on
    // the canvas and upwards from the origin in the graph, hence Yorigin - 70 against 70.
    EXPECT_EQ(g->XCanvas(), g->Xorigin() + 40);
    EXPECT_EQ(g->YCanvas(), g->Yorigin() - 70);
    EXPECT_EQ(g->XGraph(), 40);
    EXPECT_EQ(g->YGraph(), 70);
    const double x[] = {5, 15, 25}, y[] = {5, 25, 10};
    // Without the connecting line no line call moves the pen, so the symbols themselves must do
    // it; the last point (25, 10) lies 160 pixels right of and 64 above the origin.
    g->PolySymbolScaled(x, 2, y, 2, 3, false);
    EXPECT_EQ(g->XCanvas(), g->RealX2Canvas(25));
    EXPECT_EQ(g->YCanvas(), g->RealY2Canvas(10));
    EXPECT_EQ(g->YGraph(), g->Yorigin() - g->RealY2Canvas(10));
}

// Follows the two states of the graph. Until data are drawn, a paint redraws the frame; afterwards
// it copies the bitmap to the canvas, until Refresh starts again with an empty frame.
TEST(PlottingRender, PaintKeepsDataRefreshRemovesIt)
{
    auto g = MakeGraph();
    g->Paint();
    const QImage frame = g->BackingBitmap();
    // Nothing drawn yet: a paint draws the frame with the current properties.
    g->SetTitle(QStringLiteral("Another title"));
    g->Paint();
    // The new title must show, and the next check confirms that the canvas received the same
    // picture as the bitmap.
    EXPECT_FALSE(Same(g->BackingBitmap(), frame));
    EXPECT_TRUE(Same(g->CanvasImage(), g->BackingBitmap()));
    // After data a paint only copies the bitmap: data stay, the title waits.
    g->SetPlotColor(clRed);
    g->MoveTo(10, 10);
    // Drawing data is what switches Paint from redrawing to copying, so the title set next must
    // not appear yet.
    g->LineTo(150, 120);
    const QImage withData = g->BackingBitmap();
    g->SetTitle(QStringLiteral("Third title"));
    g->Paint();
    EXPECT_TRUE(Same(g->BackingBitmap(), withData));
    EXPECT_TRUE(Same(g->CanvasImage(), withData));
    // Refresh draws a new empty frame with the new title.
    g->Refresh();
    EXPECT_FALSE(Same(g->BackingBitmap(), withData));
    EXPECT_NE(At(g->BackingBitmap(), g->Xorigin() + 150, g->Yorigin() - 120), PixelOf(clRed));
    EXPECT_TRUE(Same(g->CanvasImage(), g->BackingBitmap()));
    // Drawn on the screen only: lost by a paint unless saved.
    const int px = g->Xorigin() + 5, py = g->Yorigin() - 5;
    g->SetPlotColor(clBlue);
    g->MoveTo(3, 3);
    g->LineTo(3, 4);  // one data line, so paints no longer redraw the frame
    // Writing through Canvas() goes past the bitmap, so the copy made by the next paint overwrites
    // this pixel.
    g->Canvas().SetPixel(px, py, clRed);
    g->Paint();
    EXPECT_NE(At(g->CanvasImage(), px, py), PixelOf(clRed));
    g->Canvas().SetPixel(px, py, clRed);
    // SaveCanvas takes the canvas content into the bitmap, so the following paint copies the red
    // pixel back instead of wiping it out.
    g->SaveCanvas();
    g->Paint();
    EXPECT_EQ(At(g->CanvasImage(), px, py), PixelOf(clRed));
    EXPECT_EQ(At(g->BackingBitmap(), px, py), PixelOf(clRed));
}

TEST(PlottingRender, PrinterOnlyPolylineStillDrawsOnScreen)
{
    auto g = MakeGraph();
    g->SetPlotDestination(TPlotDestination::PrinterOnly);
    g->SetPlotColor(clRed);
    const double x[] = {0, 10, 20}, y[] = {5, 5, 5};
    // The points map to pixels 0, 64 and 128 at height 32. The polyline appears on the screen
    // although the destination names the printer alone, and it leaves the pen at its last point.
    g->PolyLineScaled(x, 2, y, 2, 3);
    EXPECT_EQ(At(g->BackingBitmap(), g->Xorigin() + 30, g->Yorigin() - 32), PixelOf(clRed));
    EXPECT_EQ(At(g->CanvasImage(), g->Xorigin() + 30, g->Yorigin() - 32), PixelOf(clRed));
    EXPECT_EQ(g->XCanvas(), g->Xorigin() + 128);
    // Line operations honour the switch.
    g->MoveTo(0, 100);
    g->LineTo(50, 100);
    // MoveTo and LineTo do follow the destination, so the same graph shows no red at height 100.
    EXPECT_NE(At(g->BackingBitmap(), g->Xorigin() + 30, g->Yorigin() - 100), PixelOf(clRed));
}

// ----- point thinning -----

TEST(PlottingRender, LongPolylineKeepsEveryColumnsExtremes)
{
    // Draws the same 40000 points in long polylines and as single segments and demands identical
    // images, so thinning may drop points but must not change a pixel.
    const int n = 40000;
    std::vector<double> xs(n), ys(n);
    // A fixed seed gives the same data in each run. The unsigned arithmetic wraps at 32 bits by
    // definition, and the upper 24 bits are used as a fraction from 0 up to but not including 1.
    std::uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (int i = 0; i < n; ++i) {
        // Many x values sit exactly on half-pixel column edges.
        const double px = 0.5 * (i * 383 / n) + (i % 3 == 0 ? 0.0 : 0.0001 * (i % 7));
        // Converts the pixel position back to axis units. About 104 successive points share each
        // half-pixel step, so many points fall into one column and there is something to thin.
        xs[i] = px * 10.0 / 64;
        ys[i] = 1 + 28 * rnd();
        // Each 997th point jumps in turn to 0.1 or 29.9, outside the random range of 1 to 29; a
        // thinning that loses one extreme point would shorten a visible spike.
        if (i % 997 == 0)
            ys[i] = (i / 997) % 2 ? 29.9 : 0.1;  // spikes
    }
    auto thinned = MakeGraph();
    auto plain = MakeGraph();
    for (auto* g : {thinned.get(), plain.get()}) {
        g->SetMajorGrid(false);
        g->SetMinorGrid(false);
        g->Refresh();
        g->SetPlotColor(clRed);
    }
    // The owner's way: pieces of 8192 points, each starting at the last.
    for (int start = 0; start < n - 1; start += 8191) {
        // The start advances by 8191 while a piece holds up to 8192 points, so neighbouring pieces
        // share a point and leave no gap. The last piece starts at 32764 and has 7236 points.
        const int count = std::min(8192, n - start);
        thinned->PolyLineScaled(&xs[start], count - 1, &ys[start], count - 1, count);
    }
    // The reference: one call per point, so each segment is drawn by itself.
    plain->MoveScaledTo(xs[0], ys[0]);
    for (int i = 1; i < n; ++i)
        plain->LineScaledTo(xs[i], ys[i]);
    EXPECT_TRUE(Same(thinned->BackingBitmap(), plain->BackingBitmap()));
    EXPECT_TRUE(Same(thinned->CanvasImage(), plain->CanvasImage()));

    // Every column reaches the lowest and highest row of its raw points.
    const TVKTgraph& g = *thinned;
    // Maps a pixel column to its smallest and largest row, computed from all the raw points and
    // not from the thinned ones.
    std::map<int, std::pair<int, int>> columns;
    for (int i = 0; i < n; ++i) {
        // Repeats the conversion in single precision with rounding to even. The points on
        // half-pixel edges depend on this; other arithmetic could put them into the neighbouring
        // column.
        const int cx = RoundEven(float(xs[i] * 64 / 10.0) + float(g.Xorigin()));
        const int cy = RoundEven(float(g.Yorigin()) - float(ys[i] * 64 / 10.0));
        auto [it, fresh] = columns.try_emplace(cx, cy, cy);
        it->second.first = std::min(it->second.first, cy);
        it->second.second = std::max(it->second.second, cy);
    }
    // Makes sure that the loop below has real work; with few columns it would pass while proving
    // little.
    ASSERT_GT(columns.size(), 150u);
    for (const auto& [cx, range] : columns) {
        EXPECT_EQ(At(g.BackingBitmap(), cx, range.first), PixelOf(clRed)) << cx;
        EXPECT_EQ(At(g.BackingBitmap(), cx, range.second), PixelOf(clRed)) << cx;
    }
}

TEST(PlottingRender, ThinningKeepsRunsInOrder)
{
    // Column 0 needs its first, highest, lowest and last point, 5, 9, 1 and 4, in their original
    // order. In column 2 the repeated (2, 7) is dropped.
    const std::vector<TGPoint> in = {{0, 5}, {0, 9}, {0, 1}, {0, 4}, {1, 3}, {2, 7}, {2, 7}, {2, 0}, {3, 2}};
    std::vector<TGPoint> out;
    ThinPolyline(in.data(), int(in.size()), out);
    const std::vector<TGPoint> expected = {{0, 5}, {0, 9}, {0, 1}, {0, 4}, {1, 3}, {2, 7}, {2, 0}, {3, 2}};
    EXPECT_EQ(out, expected);
    std::vector<TGPoint> many;
    for (int i = 0; i < 1000; ++i)
        many.push_back({i / 100, (i * 37) % 101});
    // The vector still holds the previous result. The check of front() shows that the call
    // replaces it, since the old first point was (0, 5) and the new one is (0, 0).
    ThinPolyline(many.data(), int(many.size()), out);
    // The 1000 points fill 10 columns with 100 points each, and at most four points per column
    // survive.
    EXPECT_LE(out.size(), 40u);
    EXPECT_EQ(out.front(), many.front());
    EXPECT_EQ(out.back(), many.back());
}

// ----- zoom box -----

struct ZoomFixture {
    // Starts from the common graph; the constructor then enables zooming and draws a data line, so
    // the band has something to cross and paints copy instead of redrawing.
    std::unique_ptr<TVKTgraph> g = MakeGraph();
    QImage bitmap, canvas;
    ZoomFixture()
    {
        g->ZoomBox().SetEnabled(true);
        g->ZoomBox().SetColor(clLime);
        g->SetPlotColor(clRed);
        g->MoveTo(0, 0);
        g->LineTo(190, 150);
        // Brings the canvas level with the bitmap before both are copied as the reference for
        // Restored().
        g->Paint();
        bitmap = g->BackingBitmap();
        canvas = g->CanvasImage();
    }
    // True when neither image shows any trace of the band. Both are compared because the band is
    // drawn into both.
    bool Restored() const { return Same(g->BackingBitmap(), bitmap) && Same(g->CanvasImage(), canvas); }
    int X(int dx) const { return g->Xorigin() + dx; }
    // Distances count upwards from the origin while rows count downwards, so Y(160) is a smaller
    // row than Y(32).
    int Y(int dy) const { return g->Yorigin() - dy; }
};

TEST(PlottingZoom, DragMovesAndReleaseRestoreTheImages)
{
    ZoomFixture f;
    TVKTgraph& g = *f.g;
    g.MouseDown(TMouseButton::mbLeft, ssLeft, f.X(32), f.Y(160));
    EXPECT_TRUE(g.ZoomBox().Dragging());
    // The band grows, shrinks and crosses its starting point. The last position comes twice,
    // because with an inverting pen a repeated move must not leave the band erased.
    const int moves[][2] = {{50, 120}, {100, 150}, {20, 170}, {160, 32}, {160, 32}};
    for (auto [dx, dy] : moves) {
        g.MouseMove(ssLeft, f.X(dx), f.Y(dy));
        EXPECT_FALSE(Same(g.BackingBitmap(), f.bitmap));
    }
    // The band inverts what it covers: over white it shows its own colour.
    EXPECT_EQ(At(g.CanvasImage(), f.X(32), f.Y(100)), PixelOf(clLime));
    EXPECT_EQ(At(g.BackingBitmap(), f.X(160), f.Y(100)), PixelOf(clLime));
    g.MouseUp(TMouseButton::mbLeft, 0, f.X(160), f.Y(32));
    EXPECT_TRUE(f.Restored());
    const TZoomBox& z = g.ZoomBox();
    ASSERT_TRUE(z.ValidZoom());
    EXPECT_EQ(z.Left(), f.X(32));
    EXPECT_EQ(z.Right(), f.X(160));
    // The top is the smaller row although it carries the larger axis value: 160 pixels are 25
    // units, 32 pixels are 5.
    EXPECT_EQ(z.Top(), f.Y(160));
    EXPECT_EQ(z.Bottom(), f.Y(32));
    EXPECT_FLOAT_EQ(z.XScaledLeft(), 5);
    EXPECT_FLOAT_EQ(z.XScaledRight(), 25);
    EXPECT_FLOAT_EQ(z.YScaledTop(), 25);
    EXPECT_FLOAT_EQ(z.YScaledBottom(), 5);
    // The right axis is not shown here, so its two values stay 0.
    EXPECT_EQ(z.SecondYScaledTop(), 0);
    EXPECT_EQ(z.SecondYScaledBottom(), 0);
    // The data pen is back.
    g.MoveTo(10, 100);
    g.LineTo(30, 100);
    // Red shows that the release gave the pen back; drawing with the band's pen would leave
    // another colour.
    EXPECT_EQ(At(g.BackingBitmap(), f.X(20), f.Y(100)), PixelOf(clRed));
}

TEST(PlottingZoom, ReverseDragGivesTheSameBox)
{
    ZoomFixture a, b;
    a.g->SetRightYAxis(true);
    b.g->SetRightYAxis(true);
    // A scale of 100 on the right axis against 10 on the left keeps the two sets of Y values
    // apart.
    a.g->YAxisR().SetScale(100);
    b.g->YAxisR().SetScale(100);
    a.g->MouseDown(TMouseButton::mbLeft, ssLeft, a.X(10), a.Y(150));
    a.g->MouseMove(ssLeft, a.X(120), a.Y(40));
    a.g->MouseUp(TMouseButton::mbLeft, 0, a.X(120), a.Y(40));
    b.g->MouseDown(TMouseButton::mbLeft, ssLeft, b.X(120), b.Y(40));
    b.g->MouseMove(ssLeft, b.X(10), b.Y(150));
    b.g->MouseUp(TMouseButton::mbLeft, 0, b.X(10), b.Y(150));
    const TZoomBox &za = a.g->ZoomBox(), &zb = b.g->ZoomBox();
    ASSERT_TRUE(za.ValidZoom() && zb.ValidZoom());
    EXPECT_EQ(za.Left(), zb.Left());
    EXPECT_EQ(za.Right(), zb.Right());
    EXPECT_EQ(za.Top(), zb.Top());
    EXPECT_EQ(za.Bottom(), zb.Bottom());
    EXPECT_EQ(za.XScaledLeft(), zb.XScaledLeft());
    EXPECT_EQ(za.YScaledTop(), zb.YScaledTop());
    EXPECT_EQ(za.YScaledBottom(), zb.YScaledBottom());
    // Height 150 at 100 units per 64 pixels gives 234.375 on the right axis, and height 40 gives
    // 62.5.
    EXPECT_FLOAT_EQ(za.SecondYScaledTop(), 150 * 100.0f / 64);
    EXPECT_FLOAT_EQ(za.SecondYScaledBottom(), 40 * 100.0f / 64);
    EXPECT_EQ(za.SecondYScaledTop(), zb.SecondYScaledTop());
    // Showing the right axis after the fixture took its copies does not disturb this check,
    // because with data drawn the frame is not redrawn.
    EXPECT_TRUE(a.Restored());
    EXPECT_TRUE(b.Restored());
}

TEST(PlottingZoom, ClampedClicksFlatDragsAndKeys)
{
    {   // Outside the plot: clamped to the edges.
        ZoomFixture f;
        // The press lies left of and above the plot and the release right of and below it, so each
        // of the four edges is clamped once.
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft, f.X(-40), f.Y(300));
        f.g->MouseMove(ssLeft, f.X(500), f.Y(-50));
        f.g->MouseUp(TMouseButton::mbLeft, 0, f.X(500), f.Y(-50));
        const TZoomBox& z = f.g->ZoomBox();
        EXPECT_TRUE(z.ValidZoom());
        EXPECT_EQ(z.Left(), f.g->Xorigin());
        EXPECT_EQ(z.Right(), f.g->Xend());
        EXPECT_EQ(z.Top(), f.g->Yend());
        EXPECT_EQ(z.Bottom(), f.g->Yorigin());
        EXPECT_FLOAT_EQ(z.XScaledRight(), 30);
        EXPECT_FLOAT_EQ(z.YScaledTop(), 30);
        EXPECT_TRUE(f.Restored());
    }
    {   // A click: no box, all values 0, nothing left on the screen.
        ZoomFixture f;
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft, f.X(50), f.Y(50));
        f.g->MouseUp(TMouseButton::mbLeft, 0, f.X(50), f.Y(50));
        const TZoomBox& z = f.g->ZoomBox();
        EXPECT_FALSE(z.ValidZoom());
        // The bitwise OR is 0 only if all four positions are 0.
        EXPECT_EQ(z.Left() | z.Right() | z.Top() | z.Bottom(), 0);
        EXPECT_EQ(z.XScaledLeft(), 0);
        EXPECT_EQ(z.YScaledBottom(), 0);
        EXPECT_TRUE(f.Restored());
    }
    for (bool horizontal : {true, false}) {  // A flat drag leaves nothing either.
        ZoomFixture f;
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft, f.X(50), f.Y(50));
        // The end shares either the row or the column of the start, so the box has no height or no
        // width and is refused as a zoom.
        const int ex = horizontal ? 120 : 50, ey = horizontal ? 50 : 140;
        f.g->MouseMove(ssLeft, f.X(ex), f.Y(ey));
        f.g->MouseUp(TMouseButton::mbLeft, 0, f.X(ex), f.Y(ey));
        EXPECT_FALSE(f.g->ZoomBox().ValidZoom());
        EXPECT_TRUE(f.Restored()) << horizontal;
    }
    {   // Release elsewhere than the last move: the box still goes.
        ZoomFixture f;
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft, f.X(20), f.Y(20));
        f.g->MouseMove(ssLeft, f.X(90), f.Y(90));
        // The band still stands at the last move, (90, 90), and must be erased there, while the
        // box takes its corner from the release.
        f.g->MouseUp(TMouseButton::mbLeft, 0, f.X(100), f.Y(130));
        EXPECT_TRUE(f.g->ZoomBox().ValidZoom());
        EXPECT_EQ(f.g->ZoomBox().Right(), f.X(100));
        EXPECT_TRUE(f.Restored());
    }
    {   // Keys must match exactly.
        ZoomFixture f;
        f.g->ZoomBox().SetKey(TZKey::Ctrl);
        EXPECT_EQ(f.g->ZoomBox().RequiredShiftState(), ssLeft | ssCtrl);
        // One key too many is refused here and one too few in the next press; the third press
        // matches and starts the drag.
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft | ssCtrl | ssShift, f.X(20), f.Y(20));
        EXPECT_FALSE(f.g->ZoomBox().Dragging());
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft, f.X(20), f.Y(20));
        EXPECT_FALSE(f.g->ZoomBox().Dragging());
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft | ssCtrl, f.X(20), f.Y(20));
        EXPECT_TRUE(f.g->ZoomBox().Dragging());
        // Moves are not checked against the key: this one lacks Ctrl and the band still follows.
        f.g->MouseMove(ssLeft, f.X(60), f.Y(60));
        // Ctrl let go first: the release does not match, the drag stays open.
        f.g->MouseUp(TMouseButton::mbLeft, 0, f.X(60), f.Y(60));
        EXPECT_TRUE(f.g->ZoomBox().Dragging());
        EXPECT_FALSE(f.Restored());
        f.g->MouseMove(ssLeft, f.X(70), f.Y(80));
        // The release is matched without the button's own flag, so Ctrl alone fits here, while a
        // press needs ssLeft and ssCtrl together.
        f.g->MouseUp(TMouseButton::mbLeft, ssCtrl, f.X(70), f.Y(80));
        EXPECT_FALSE(f.g->ZoomBox().Dragging());
        EXPECT_TRUE(f.g->ZoomBox().ValidZoom());
        EXPECT_TRUE(f.Restored());
    }
    {   // Without automatic erasing the band stays until asked.
        ZoomFixture f;
        f.g->ZoomBox().SetAutoErase(false);
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft, f.X(20), f.Y(20));
        f.g->MouseMove(ssLeft, f.X(90), f.Y(90));
        f.g->MouseUp(TMouseButton::mbLeft, 0, f.X(90), f.Y(90));
        EXPECT_TRUE(f.g->ZoomBox().ValidZoom());
        EXPECT_FALSE(f.Restored());
        f.g->EraseZoomBox();
        EXPECT_TRUE(f.Restored());
        // Inverting a second time would bring the band back, so a repeated erase has to do
        // nothing.
        f.g->EraseZoomBox();  // only once
        EXPECT_TRUE(f.Restored());
    }
    {   // Disabled: nothing happens but the owner's event.
        ZoomFixture f;
        int ups = 0;
        // Counts the calls to the owner, which must still arrive once although zooming is off.
        f.g->OnMouseUp = [&](TVKTgraph*, TMouseButton, TShiftState, int, int) { ++ups; };
        f.g->ZoomBox().SetEnabled(false);
        f.g->MouseDown(TMouseButton::mbLeft, ssLeft, f.X(20), f.Y(20));
        f.g->MouseMove(ssLeft, f.X(90), f.Y(90));
        f.g->MouseUp(TMouseButton::mbLeft, 0, f.X(90), f.Y(90));
        EXPECT_EQ(ups, 1);
        EXPECT_FALSE(f.g->ZoomBox().ValidZoom());
        EXPECT_TRUE(f.Restored());
    }
}

TEST(PlottingZoom, APressWhileADragIsOpenKeepsThePenAndTheAxis)
{
    // The modifier let go before the button leaves the drag open; the next
    // matching press starts afresh without losing what the first one saved.
    ZoomFixture f;
    TVKTgraph& g = *f.g;
    g.SetRightYAxis(true);
    g.SetUseRightYAxis(true);
    g.ZoomBox().SetKey(TZKey::Ctrl);
    g.MouseDown(TMouseButton::mbLeft, ssLeft | ssCtrl, f.X(20), f.Y(20));
    g.MouseMove(ssLeft, f.X(60), f.Y(60));
    g.MouseUp(TMouseButton::mbLeft, 0, f.X(60), f.Y(60));
    ASSERT_TRUE(g.ZoomBox().Dragging());
    // The second press finds a drag still open. It has to remove the old band and keep the pen and
    // axis choice saved by the first press, not save the band's own state over them.
    g.MouseDown(TMouseButton::mbLeft, ssLeft | ssCtrl, f.X(100), f.Y(100));
    g.MouseMove(ssLeft | ssCtrl, f.X(140), f.Y(130));
    g.MouseUp(TMouseButton::mbLeft, ssCtrl, f.X(140), f.Y(130));
    ASSERT_TRUE(g.ZoomBox().ValidZoom());
    EXPECT_EQ(g.ZoomBox().Left(), f.X(100));
    EXPECT_TRUE(f.Restored());  // the first band went with the second press
    EXPECT_TRUE(g.UseRightYAxis());
    // The data pen is back, not the band's inverting pen.
    g.SetUseRightYAxis(false);
    g.MoveTo(10, 100);
    g.LineTo(30, 100);
    EXPECT_EQ(At(g.BackingBitmap(), f.X(20), f.Y(100)), PixelOf(clRed));
}

TEST(PlottingZoom, OwnerHearsMovesWithoutAButton)
{
    auto g = MakeGraph();
    g->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g.get()));
    int moves = 0;
    // A starting value that no handler call in this test should produce, so a handler that does
    // not run is noticed.
    TShiftState seen = 1234;
    g->OnMouseMove = [&](TVKTgraph*, TShiftState s, int, int) {
        ++moves;
        seen = s;
    };
    const QPoint p(g->Xorigin() + 30, g->Yorigin() - 30);
    QMouseEvent move(QEvent::MouseMove, QPointF(p), g->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton,
                     Qt::ShiftModifier);
    // sendEvent delivers the event before it returns, so the counter can be checked at once
    // without running the event loop.
    QApplication::sendEvent(g.get(), &move);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(seen, ssShift);
    EXPECT_FALSE(g->ZoomBox().Dragging());
}

TEST(PlottingZoom, OwnerSeesTheBoxInItsMouseUp)
{
    ZoomFixture f;
    bool sawValid = false;
    // Reads the zoom box inside the handler: the box must be complete before the owner is called,
    // since that is where an owner would use it.
    f.g->OnMouseUp = [&](TVKTgraph* s, TMouseButton, TShiftState, int, int) { sawValid = s->ZoomBox().ValidZoom(); };
    f.g->MouseDown(TMouseButton::mbLeft, ssLeft, f.X(20), f.Y(20));
    f.g->MouseMove(ssLeft, f.X(90), f.Y(90));
    f.g->MouseUp(TMouseButton::mbLeft, 0, f.X(90), f.Y(90));
    EXPECT_TRUE(sawValid);
}

TEST(PlottingZoom, ThroughTheWidgetsMouseEvents)
{
    auto g = MakeGraph();
    g->ZoomBox().SetEnabled(true);
    g->ZoomBox().SetKey(TZKey::Ctrl);
    g->ZoomBox().SetColor(clLime);
    g->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g.get()));
    g->SetPlotColor(clRed);
    g->MoveTo(0, 0);
    // With data drawn, later paints copy the bitmap and do not redraw the frame, so the image
    // taken next remains a usable reference.
    g->LineTo(150, 100);
    const QImage before = g->CanvasImage();
    int ups = 0;
    g->OnMouseUp = [&](TVKTgraph*, TMouseButton b, TShiftState s, int, int) {
        ++ups;
        EXPECT_EQ(b, TMouseButton::mbLeft);
        // The released button is not part of the reported state, which leaves the modifier alone.
        EXPECT_EQ(s, ssCtrl);
    };
    const QPoint a(g->Xorigin() + 20, g->Yorigin() - 150), b(g->Xorigin() + 120, g->Yorigin() - 30);
    QTest::mousePress(g.get(), Qt::LeftButton, Qt::ControlModifier, a);
    EXPECT_TRUE(g->ZoomBox().Dragging());
    // A move event names no button as its cause; the held left button is passed in the separate
    // set of buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(b), g->mapToGlobal(QPointF(b)), Qt::NoButton, Qt::LeftButton,
                     Qt::ControlModifier);
    QApplication::sendEvent(g.get(), &move);
    EXPECT_FALSE(Same(g->CanvasImage(), before));
    QTest::mouseRelease(g.get(), Qt::LeftButton, Qt::ControlModifier, b);
    EXPECT_EQ(ups, 1);
    ASSERT_TRUE(g->ZoomBox().ValidZoom());
    EXPECT_FLOAT_EQ(g->ZoomBox().XScaledLeft(), 20 * 10.0f / 64);
    EXPECT_FLOAT_EQ(g->ZoomBox().YScaledBottom(), 30 * 10.0f / 64);
    EXPECT_TRUE(Same(g->CanvasImage(), before));
    // What the widget shows is its canvas.
    const QImage shown = g->grab().toImage();
    // Equal sizes are required first. A display scaled by a device pixel ratio other than 1 would
    // give a larger grab and stop the test here.
    ASSERT_EQ(shown.size(), before.size());
    EXPECT_TRUE(Same(shown.convertToFormat(QImage::Format_RGB32), before));
}

}  // namespace
