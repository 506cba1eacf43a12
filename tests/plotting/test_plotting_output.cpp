// Printing (into images and PDF), the SVG metafile, the clipboard and
// bitmap files of the graph control.
#include "plotting/Vktgraph.h"
#include "tests/plotting/PlottingTestFonts.h"
#include "DataFileSupport.h"
#include "TestSupport.h"
#include "platform/ModuleLoader.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <memory>
#include <set>

using namespace kplot;
using plottingtest::PinnedFont;

namespace {

// A colourful graph with both Y axes, second scales and data.
std::unique_ptr<TVKTgraph> MakeGraph()
{
    auto g = std::make_unique<TVKTgraph>();
    const QString fam = PinnedFont();
    // The font comes in by value, so its size and style stay as the graph set them and only the
    // family and colour change. One family for every text keeps the output independent of the
    // machine's default fonts.
    auto pin = [&](TFontStyle f, TColor c) {
        f.Name = fam;
        f.Color = c;
        return f;
    };
    g->SetTitleFont(pin(g->TitleFont(), clNavy));
    g->SetSubtitleFont(pin(g->SubtitleFont(), clGreen));
    g->SetIdentificationFont(pin(g->IdFont(), clPurple));
    for (TAxis* a : {&g->XAxis(), &g->YAxisL(), &g->YAxisR()}) {
        a->SetFont(pin(a->Font(), clRed));
        a->SetFont2(pin(a->Font2(), clLime));
        a->SetLabelFont(pin(a->LabelFont(), clBlue));
        a->SetAxisMatchesFont(true);
    }
    g->SetRightYAxis(true);
    g->YAxisL().SetAxis2(true);
    g->SetAreaBackGroundColor(0x80FFFF);
    g->SetPlotBackGroundColor(0xFFE0E0);
    g->SetMajorGridColor(clTeal);
    g->SetMinorGridColor(clSilver);
    g->Refresh();
    return g;
}

// Draws a long line and then a few symbols in data units. As 31 is prime, (i * 11) % 31 gives each
// value from 1 to 30 once, starting 11, 22, 2, 13, so the line jumps across the whole range
// instead of running flat.
void DrawData(TVKTgraph& g)
{
    g.SetPlotColor(clRed);
    g.MoveScaledTo(0, 0);
    for (int i = 1; i <= 30; ++i)
        g.LineScaledTo(i, (i * 11) % 31);
    const double x[] = {2, 9, 17, 25}, y[] = {25, 3, 18, 7};
    // The two 3s are the last index of the four-element arrays and the 4 is their length; all
    // three change together if a point is added.
    g.SetPlotColor(clFuchsia);
    g.SetSymbolStyle(TSymbolStyle::syDiamond, 4, 1, clOlive, clAqua, TBrushStyle::bsSolid);
    g.PolySymbolScaled(x, 3, y, 3, 4, true);
}

// Builds a white page whose resolution is carried by the image itself, so a painter on it reports
// that many dots per inch. Qt stores whole dots per metre: 300 / 0.0254 is 11811.02, kept as
// 11811, which still reads back as 300.
QImage PageImage(int ppi, int w, int h)
{
    QImage page(w, h, QImage::Format_RGB32);
    page.setDotsPerMeterX(RoundEven(ppi / 0.0254));
    page.setDotsPerMeterY(RoundEven(ppi / 0.0254));
    page.fill(Qt::white);
    return page;
}

// Gathers the distinct colours of an image. The alpha byte is forced on so that the keys compare
// equal to opaque constants such as 0xFFFFFFFF.
std::set<std::uint32_t> Colours(const QImage& img)
{
    std::set<std::uint32_t> s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            s.insert(img.pixel(x, y) | 0xFF000000u);
    return s;
}

// Prints the same graph with the flag on and off. The colour run is the control: it shows that the
// drawing really has many colours, so a black and white page can only come from the flag.
TEST(PlottingOutput, MonochromePrintingIsBlackAndWhite)
{
    for (bool mono : {true, false}) {
        auto g = MakeGraph();
        g->SetPrintMonoChrome(mono);
        QImage page = PageImage(300, 1400, 1200);
        QPainter p(&page);
        g->AttachPrinter(&p);
        ASSERT_EQ(g->PrinterPixelsPerInch(), 300);
        g->SetPlotDestination(TPlotDestination::PrinterOnly);
        g->SetPrinterPenWidth(2);
        g->PrintGrids(0.2, 0.2, 4);
        DrawData(*g);
        g->NoPrinterClipping();
        // The graph lets go of the painter before the painter ends, so it is never left holding
        // one that is no longer active.
        g->DetachPrinter();
        p.end();
        g->SetPlotDestination(TPlotDestination::ScreenOnly);
        const std::set<std::uint32_t> colours = Colours(page);
        if (mono) {
            // The set must match exactly, so a single grey pixel, from a smoothed edge for
            // instance, fails the test.
            EXPECT_EQ(colours, (std::set<std::uint32_t>{0xFF000000u, 0xFFFFFFFFu}));
            // The plot area is not filled.
            EXPECT_EQ(page.pixel(g->PrinterXorigin() + 7, g->PrinterYorigin() - 7) | 0xFF000000u, 0xFFFFFFFFu);
        } else {
            EXPECT_GT(colours.size(), 6u);
            // Rows count downwards, so seven to the right and seven up from the origin is a point
            // inside the plot, clear of the axis lines. It must show the plot background set in
            // MakeGraph.
            EXPECT_EQ(page.pixel(g->PrinterXorigin() + 7, g->PrinterYorigin() - 7) | 0xFF000000u,
                      PixelOf(0xFFE0E0));
        }
    }
}

TEST(PlottingOutput, RefreshReprintsWhilePrinting)
{
    auto g = MakeGraph();
    QImage page = PageImage(150, 900, 700);
    QPainter p(&page);
    g->AttachPrinter(&p);
    g->SetPlotDestination(TPlotDestination::Both);
    g->PrintGrids(0.5, 0.5, 3);
    const int xo = g->PrinterXorigin();
    // Wiping the page first means that whatever colours are found afterwards were printed by
    // Refresh and not by the earlier PrintGrids.
    p.fillRect(page.rect(), Qt::white);
    g->Refresh();
    EXPECT_EQ(g->PrinterXorigin(), xo);
    EXPECT_GT(Colours(page).size(), 3u);
    p.fillRect(page.rect(), Qt::white);
    // The printer stays attached here; only the destination changes. The one colour left on the
    // page is the white of the fill, so Refresh printed nothing.
    g->SetPlotDestination(TPlotDestination::ScreenOnly);
    g->Refresh();
    EXPECT_EQ(Colours(page).size(), 1u);
    g->DetachPrinter();
    p.end();
}

TEST(PlottingOutput, PrinterDataIsClippedToThePlot)
{
    auto g = MakeGraph();
    QImage page = PageImage(192, 1000, 900);
    QPainter p(&page);
    g->AttachPrinter(&p);
    g->SetPlotDestination(TPlotDestination::PrinterOnly);
    g->PrintGrids(0, 0, 0);  // twice the screen pixels at 192 per inch
    EXPECT_FLOAT_EQ(g->PrinterScaleFactor(), 192.0f / g->ScreenPixelsPerInch());
    // A deep copy, taken after the grids are printed, so the later comparison sees only what the
    // data line adds and is not touched by the painter still working on the page.
    const QImage before = page.copy();
    g->SetPlotColor(clBlack);
    g->MoveTo(10, 10);
    // Coordinates count from the plot's origin in screen pixels. At a scale of 2 the line would
    // end 1200 pixels right of the origin, beyond a page 1000 wide, so it must cross the plot's
    // right edge.
    g->LineTo(600, 10);
    const int y = g->PrinterYcanvas();
    // Clipping limits the ink, not the pen: the position still reports the unclipped end point.
    EXPECT_EQ(g->PrinterXcanvas(), g->PrinterXorigin() + RoundEven(600 * g->PrinterScaleFactor()));
    EXPECT_EQ(page.pixel(g->PrinterXorigin() + 40, y) | 0xFF000000u, 0xFF000000u);
    for (int x = g->PrinterXend() + 3; x < page.width(); ++x)
        ASSERT_EQ(page.pixel(x, y), before.pixel(x, y)) << x;
    g->DetachPrinter();
    p.end();
}

// Checks the size written in the SVG against the width asked for. Five inches give 5 * 2540 =
// 12700 units, so the header says 127 mm and the viewBox is 12700 wide.
TEST(PlottingOutput, MetafileIsAnSvgSizedInHundredthsOfAMillimetre)
{
    QTemporaryDir dir;
    for (double width : {5.0, 0.0}) {
        auto g = MakeGraph();
        g->OpenMetafile(width);
        EXPECT_TRUE(g->Recording());
        DrawData(*g);
        const QString path = dir.filePath(QStringLiteral("graph.svg"));
        ASSERT_TRUE(g->WriteMetafile(path, false));
        EXPECT_FALSE(g->Recording());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(f.readAll());
        // A width of 0 means the graph's own width on screen, turned into inches.
        const double inches = width > 0 ? width : g->Width() / double(g->ScreenPixelsPerInch());
        const int w = RoundEven(inches * 2540);
        // The height follows from the printed proportions, so the picture keeps its shape at any
        // width.
        const int h = RoundEven(inches / g->PrintedWidth() * g->PrintedHeight() * 2540);
        const QRegularExpression size(QStringLiteral("width=\"([0-9.]+)mm\" height=\"([0-9.]+)mm\""));
        const auto m = size.match(svg);
        ASSERT_TRUE(m.hasMatch()) << svg.left(400).toStdString();
        EXPECT_NEAR(m.captured(1).toDouble(), w / 100.0, 0.011);
        EXPECT_NEAR(m.captured(2).toDouble(), h / 100.0, 0.011);
        EXPECT_TRUE(svg.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(w).arg(h)));
        EXPECT_TRUE(svg.contains(QStringLiteral("<text")) || svg.contains(QStringLiteral("<path")));
        EXPECT_TRUE(svg.contains(QStringLiteral("<polyline")));
    }
    // A failed write leaves the old file alone.
    auto g = MakeGraph();
    g->OpenMetafile(2);
    // The folder was never created, so the file cannot be opened. Even this failed write ends the
    // recording, which is why the next call has nothing to write.
    EXPECT_FALSE(g->WriteMetafile(dir.filePath(QStringLiteral("missing/x.svg")), false));
    EXPECT_FALSE(g->WriteMetafile(QString(), false));  // nothing recorded any more
}

// A program without its SVG module (a copy of this test program, away from
// the build, with no modules beside it) writes no metafile, neither to a
// file nor to the clipboard; the writing says why and the old file stays.
TEST(PlottingOutput, MetafileWithoutTheSvgModuleFailsSayingWhy)
{
    // The test runs in two processes. The normal run skips this block and starts a copy of the
    // program with this test's name; the copy enters the block and does the checking.
    if (testsupport::InACopyWithoutModules()) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("graph.svg"));
        ASSERT_TRUE(testsupport::WriteBytes(path, "old\n"));
        const QString why = QStringLiteral("the program's SVG support could not be loaded: the module folder %1 "
                                           "cannot be opened: No such file or directory.")
                                .arg(platform::ModuleFolder());
        // The empty target stands for the clipboard: it sets the second argument of WriteMetafile
        // and makes the message say "the picture" in place of a path.
        for (const QString& target : {path, QString()}) {
            auto g = MakeGraph();
            g->OpenMetafile(2);
            EXPECT_TRUE(g->Recording());
            DrawData(*g);
            EXPECT_FALSE(g->WriteMetafile(target, target.isEmpty()));
            EXPECT_FALSE(g->Recording());
            EXPECT_EQ(g->LastSaveError().toStdString(),
                      QStringLiteral("Could not write %1: %2").arg(target.isEmpty() ? "the picture" : target, why).toStdString());
        }
        EXPECT_EQ(testsupport::ReadBytes(path), QByteArray("old\n"));
        // Without this return the copy would go on to start a further copy of itself.
        return;
    }
    // The string must match the suite and test name above, or the copy would not run this test.
    testsupport::RunInACopyWithoutModules("PlottingOutput.MetafileWithoutTheSvgModuleFailsSayingWhy");
}

TEST(PlottingOutput, MetafileToTheClipboard)
{
    QClipboard* cb = QGuiApplication::clipboard();
    ASSERT_NE(cb, nullptr);
    // Emptied first, so a picture left by an earlier test cannot satisfy the checks.
    cb->clear();
    auto g = MakeGraph();
    g->OpenMetafile(3);
    DrawData(*g);
    g->Refresh();  // a recording holds the last frame and what follows it
    DrawData(*g);
    ASSERT_TRUE(g->WriteMetafile(QString(), true));
    const QMimeData* md = cb->mimeData();
    ASSERT_NE(md, nullptr);
    EXPECT_TRUE(md->hasFormat(QStringLiteral("image/svg+xml")));
    EXPECT_TRUE(md->data(QStringLiteral("image/svg+xml")).contains("<svg"));
    ASSERT_TRUE(md->hasImage());
    const QImage img = qvariant_cast<QImage>(md->imageData());
    // The clipboard also carries a pixel image at screen resolution: three inches at 96 pixels per
    // inch would be 288 wide.
    EXPECT_EQ(img.width(), 3 * g->ScreenPixelsPerInch());
}

TEST(PlottingOutput, SaveToFileWritesWhatTheScreenShows)
{
    QTemporaryDir dir;
    auto g = MakeGraph();
    DrawData(*g);
    // No redraw would bring this pixel back, so finding it in the file shows that the existing
    // screen image was saved.
    g->Canvas().SetPixel(3, 3, clRed);  // drawn on the screen only
    const QString path = dir.filePath(QStringLiteral("graph.bmp"));
    ASSERT_TRUE(g->SaveToFile(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(2), QByteArray("BM"));
    const QImage back(path);
    // Sizes are settled first because the loop reads both images with the same coordinates.
    ASSERT_EQ(back.size(), g->CanvasImage().size());
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            ASSERT_EQ(back.pixel(x, y) | 0xFF000000u, g->CanvasImage().pixel(x, y) | 0xFF000000u) << x << "," << y;
    EXPECT_EQ(back.pixel(3, 3) | 0xFF000000u, PixelOf(clRed));
    EXPECT_FALSE(g->SaveToFile(dir.filePath(QStringLiteral("no/such/dir.bmp"))));
}

// The picture and the metafile on a full disk (a write that fails as a
// full disk fails): the old file stays, and the graph says why.
TEST(PlottingOutput, AFullDiskKeepsTheOldPicture)
{
    QTemporaryDir dir;
    for (const char* name : {"graph.bmp", "graph.svg"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(testsupport::WriteFileBytes(path.toStdString(), "the old picture"));
        auto g = MakeGraph();
        DrawData(*g);
        const bool bmp = path.endsWith(".bmp");
        if (!bmp)
            g->OpenMetafile(2);
        bool ok = true;
        {
            // The block keeps the failing output alive for the one save alone, so reading the file
            // back and cleaning up happen outside it.
            testsupport::FailingOutput full(0);
            ok = bmp ? g->SaveToFile(path) : g->WriteMetafile(path, false);
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(g->LastSaveError().contains("No space left on device")) << g->LastSaveError().toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(path.toStdString()), "the old picture");
        // Hidden files are counted too, so a temporary file left behind by the failed save would
        // show up here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        // Removed so that the next round again starts with a single file in the folder and the
        // count of 1 holds.
        std::remove(path.toLocal8Bit().constData());
    }
}

}  // namespace
namespace {

// Points of the polylines the SVG draws in one stroke colour.
std::vector<QPointF> StrokePoints(const QString& svg, const QString& colour)
{
    std::vector<QPointF> pts;
    // Each piece after the first begins with the attributes of one group, so the text up to its
    // first '>' is the group's own tag. The stroke is looked for only there, not in the elements
    // inside.
    const QStringList groups = svg.split(QStringLiteral("<g "));
    const QRegularExpression pointsRe(QStringLiteral("points=\"([^\"]*)\""));
    for (const QString& grp : groups) {
        const int close = grp.indexOf(QLatin1Char('>'));
        if (close < 0 || !grp.left(close).contains(QStringLiteral("stroke=\"%1\"").arg(colour)))
            continue;
        // Stops at the group's end, so shapes that follow it are not counted. If there is no end
        // tag, indexOf gives -1 and left(-1) keeps the whole piece.
        const QString body = grp.left(grp.indexOf(QStringLiteral("</g>")));
        auto it = pointsRe.globalMatch(body);
        while (it.hasNext()) {
            // The attribute holds "x,y" pairs parted by blanks: "3,4 5,6" gives the points (3,4)
            // and (5,6).
            for (const QString& pair : it.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QStringList xy = pair.split(QLatin1Char(','));
                if (xy.size() == 2)
                    pts.emplace_back(xy[0].toDouble(), xy[1].toDouble());
            }
        }
    }
    return pts;
}

TEST(PlottingOutput, MetafileClipsData)
{
    QTemporaryDir dir;
    for (bool clip : {true, false}) {
        auto g = MakeGraph();
        g->SetClipData(clip);
        g->OpenMetafile(4);
        // MakeGraph sets maroon nowhere, so strokes of this colour are taken to be the test's own
        // data.
        g->SetPlotColor(clMaroon);
        g->MoveScaledTo(5, 5);
        g->LineScaledTo(60, 60);   // leaves at the top right corner
        const double xs[] = {10, 45, 20}, ys[] = {10, 15, -30};
        g->PolyLineScaled(xs, 2, ys, 2, 3);
        const QString path = dir.filePath(QStringLiteral("c.svg"));
        ASSERT_TRUE(g->WriteMetafile(path, false));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::vector<QPointF> pts = StrokePoints(QString::fromUtf8(f.readAll()), QStringLiteral("#800000"));
        ASSERT_FALSE(pts.empty());
        // SVG units per screen pixel. With a printed width of 8 inches at 96 pixels per inch, 4 /
        // 8 * 2540 / 96 is about 13.2.
        const double u = 4.0 / g->PrintedWidth() * 2540 / g->ScreenPixelsPerInch();
        // Yend is the top edge and Yorigin the bottom. The far edges include the whole last pixel,
        // and one unit on every side allows for rounding.
        const QRectF plot(QPointF(g->Xorigin() * u - 1, g->Yend() * u - 1),
                          QPointF((g->Xend() + 1) * u + 1, (g->Yorigin() + 1) * u + 1));
        bool outside = false;
        for (const QPointF& p : pts)
            outside = outside || !plot.contains(p);
        // The unclipped run must leave the plot; otherwise the clipped run would pass with data
        // that never reached the edge.
        EXPECT_EQ(outside, !clip);
    }
}

TEST(PlottingOutput, RecordingHoldsTheLastFrameAndWhatFollows)
{
    QTemporaryDir dir;
    auto g = MakeGraph();
    g->OpenMetafile(0);
    g->SetPlotColor(clMaroon);
    g->MoveScaledTo(1, 1);
    g->LineScaledTo(20, 20);
    // Refresh begins a new frame, which drops the maroon line recorded so far but keeps the
    // recording open.
    g->Refresh();
    EXPECT_TRUE(g->Recording());
    g->SetPlotColor(clNavy);
    g->MoveScaledTo(1, 20);
    g->LineScaledTo(20, 1);
    const QString path = dir.filePath(QStringLiteral("r.svg"));
    ASSERT_TRUE(g->WriteMetafile(path, false));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(StrokePoints(svg, QStringLiteral("#800000")).empty());
    // Navy is also the title's font colour, but StrokePoints reads only point lists, so text
    // cannot satisfy this check.
    EXPECT_FALSE(StrokePoints(svg, QStringLiteral("#000080")).empty());
    // Only one frame: one title.
    EXPECT_EQ(svg.count(QStringLiteral(">Graph Title</text>")), 1);
}

}  // namespace
