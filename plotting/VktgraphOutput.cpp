// TVKTgraph: output switches, the printed frame, the vector metafile (SVG)
// with its clipboard copy, and bitmap files.
#include "plotting/Scaling.h"
#include "plotting/Vktgraph.h"

#include "platform/SaveFile.h"
#include "platform/ModuleLoader.h"
#include "platform/SvgDevice.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPaintDevice>
#include <QPainter>

namespace kplot {

namespace {
int Abs(int v) { return v < 0 ? -v : v; }
}

// Sets both output flags from one destination. Repeating the current destination changes nothing.
// ScreenOnly also drops printerFrameDone_, as SetPrintFlag does when it turns printing off;
// PrintGrids raises it again.
void TVKTgraph::SetPlotDestination(TPlotDestination v)
{
    if (v == plotDestination_)
        return;
    plotDestination_ = v;
    switch (v) {
    case TPlotDestination::ScreenOnly:
        screenEnabled_ = true;
        printerEnabled_ = false;
        printerFrameDone_ = false;
        break;
    case TPlotDestination::PrinterOnly:
        screenEnabled_ = false;
        printerEnabled_ = true;
        break;
    case TPlotDestination::Both:
        screenEnabled_ = true;
        printerEnabled_ = true;
        break;
    }
}

void TVKTgraph::SetPrintFlag(bool v)
{
    if (v == printerEnabled_)
        return;
    printerEnabled_ = v;
    if (!v)
        printerFrameDone_ = false;
}

// Binds the painter with clipping off and forgets the plot rectangle of an earlier page. A null
// painter or one without a device leaves the stored resolution and printerPresent_ as they were.
void TVKTgraph::AttachPrinter(QPainter* painter)
{
    printer_.BindPainter(painter);
    printer_.SetNoClip();
    printerPlotClip_.reset();
    if (painter && painter->device()) {
        const int ppi = painter->device()->logicalDpiX();
        // A device that reports no resolution leaves the earlier value in place, so PrintGrids
        // never divides up a page with zero pixels per inch from here.
        if (ppi > 0)
            printerPixelsPerInch_ = ppi;
        printerPresent_ = true;
    }
}

void TVKTgraph::DetachPrinter()
{
    printer_.Unbind();
    printerPlotClip_.reset();
}

// Draws the frame, titles, axes and grids on the bound printer canvas. The arguments are inches; a
// width of zero or less prints at the stored size. The scale, origin and end members set here stay
// valid after the call, and lay_.CX and lay_.CY are overwritten with page positions.
void TVKTgraph::PrintGrids(double left, double top, double width)
{
    if (!printer_.IsBound())
        return;
    TGraphCanvas& c = printer_;
    printingGridsNow_ = true;
    printerFrameDone_ = true;
    lastPrintLeft_ = left;
    lastPrintTop_ = top;
    lastPrintWidth_ = width;
    // The bound canvas's own resolution wins; the value kept by AttachPrinter serves only when the
    // canvas reports none.
    const int ppi = c.DeviceDpiX() > 0 ? c.DeviceDpiX() : printerPixelsPerInch_;
    printerPixelsPerInch_ = ppi;
    printerScaleFactor_ = float(ppi) / float(screenPpi_);
    // An unset size is taken from the screen once and then kept: 960 pixels at 96 per inch become
    // 10 inches.
    if (printedWidth_ <= 0)
        printedWidth_ = float(Width()) / float(screenPpi_);
    if (printedHeight_ <= 0)
        printedHeight_ = float(Height()) / float(screenPpi_);
    // The height follows the width, so the proportions hold. With a 10 by 6 inch size, width 5,
    // 600 printer and 96 screen pixels per inch, the font scale is 0.5, the scale factor 6.25 *
    // 0.5 = 3.125 and the frame 3000 by 1800 pixels.
    if (width > 0) {
        printerFontScale_ = float(width / printedWidth_);
        printerScaleFactor_ = float(printerScaleFactor_ * width / printedWidth_);
        printedW_ = RoundEven(ppi * double(printedWidth_) * width / printedWidth_);
        printedH_ = RoundEven(ppi * double(printedHeight_) * width / printedWidth_);
    } else {
        printerFontScale_ = 1;
        printedW_ = RoundEven(ppi * double(printedWidth_) * screenPpi_ / 96.0);
        printedH_ = RoundEven(ppi * double(printedHeight_) * screenPpi_ / 96.0);
    }
    printerLeft_ = RoundEven(ppi * left);
    printerTop_ = RoundEven(ppi * top);
    // The plot is centred in the frame. A 3000 pixel frame starting at 600 has its centre at 2100;
    // a PlotW of 800 at scale 3.125 is 2500 wide and runs from 850 to 3350.
    lay_.CX = printedW_ / 2 + printerLeft_;
    lay_.CY = printedH_ / 2 + printerTop_;
    const int pw = RoundEven(lay_.PlotW * double(printerScaleFactor_));
    const int ph = RoundEven(lay_.PlotH * double(printerScaleFactor_));
    printerXorigin_ = lay_.CX - pw / 2;
    // Device y grows downwards, so the origin is the bottom edge of the plot and printerYend_, the
    // smaller number, is its top.
    printerYorigin_ = ph / 2 + lay_.CY;
    printerXend_ = printerXorigin_ + pw;
    printerYend_ = printerYorigin_ - ph;

    const bool mono = printMonoChrome_;
    c.SetTextAntialias(!mono);
    c.SetNoClip();
    c.TransparentText = false;
    if (mono) {
        c.Brush = TGraphBrush{clWhite, TBrushStyle::bsSolid};
        c.Pen = TGraphPen{clBlack, printerMinorGridWidth_, TPenStyle::psSolid, TPenMode::pmCopy};
    } else {
        c.Brush = TGraphBrush{color_, TBrushStyle::bsSolid};
        c.Pen = TGraphPen{color_, c.Pen.Width, TPenStyle::psSolid, TPenMode::pmCopy};
    }
    const int PL = printerLeft_, PT = printerTop_, PW = printedW_, PH = printedH_;
    if (border_) {
        // The path runs up the left side and along the top in one colour, then down the right and
        // back along the bottom in the other. The pen changes in mid-path, so the order of the
        // LineTo calls decides which edge gets which colour.
        c.Pen.Color = mono ? clBlack : highlightColor_;
        c.MoveTo(PL, PT + PH);
        c.LineTo(PL, PT);
        c.LineTo(PL + PW - 1, PT);
        c.Pen.Color = mono ? clBlack : shadowColor_;
        c.LineTo(PL + PW - 1, PT + PH - 1);
        c.LineTo(PL, PT + PH - 1);
        if (!mono) {
            c.Pen.Color = color_;
            c.Brush = TGraphBrush{color_, TBrushStyle::bsSolid};
            // The fill begins one pixel inside the frame to keep the edge lines just drawn.
            c.Rectangle(PL + 1, PT + 1, PL + PW - 2, PT + PH - 2);
        }
    }
    SetCanvasFont(c, xAxis_.Font(), printerFontScale_, true);
    c.TransparentText = true;
    DrawXAxis(c, printerXorigin_, printerYorigin_, true);
    DrawTitles(c, printerYend_, lay_.CX, 1.0, true);
    SetCanvasFont(c, yAxisL_.Font(), printerFontScale_, true);
    DrawYAxisL(c, printerXorigin_, printerYorigin_, true);
    if (rightYAxis_) {
        SetCanvasFont(c, yAxisR_.Font(), printerFontScale_, true);
        DrawYAxisR(c, printerXend_, printerYorigin_, true);
    }
    DrawPrinterGrids(printerScaleFactor_);
    // Only the size of a line width counts here: a stored -3 draws as 3.
    DrawAxisLines(c, printerXorigin_, printerYorigin_, printerXend_, printerYend_, Abs(printerMajorGridWidth_), true);
    c.Pen = TGraphPen{mono ? clBlack : penColor_, Abs(printerPenWidth_), penStyle_, penMode_};
    // From here on drawing is clipped to the whole frame, while the smaller plot rectangle is only
    // stored. QRect built from two points takes the top left corner first, hence printerYend_
    // before printerYorigin_.
    c.SetClipRect(PL, PT, PL + PW + 1, PT + PH + 1);
    printerPlotClip_ = QRect(QPoint(printerXorigin_, printerYend_), QPoint(printerXend_, printerYorigin_));
    printingGridsNow_ = false;
}

// Widens the clip from the frame to the full page; printerPlotClip_ is kept.
void TVKTgraph::NoPrinterClipping()
{
    if (!printer_.IsBound())
        return;
    const QSize page = printer_.DeviceSize();
    printer_.SetClipRect(0, 0, page.width(), page.height());
}

// Starts a recording; WriteMetafile ends it. The width is in inches, and zero or less means the
// stored size. A recording still open is ended without being written.
void TVKTgraph::OpenMetafile(double width)
{
    if (recording_) {
        if (svgPainter_ && svgPainter_->isActive())
            svgPainter_->end();
        meta_.Unbind();
    }
    lastMetaWidth_ = width;
    if (printedWidth_ <= 0)
        printedWidth_ = float(Width()) / float(screenPpi_);
    if (printedHeight_ <= 0)
        printedHeight_ = float(Height()) / float(screenPpi_);
    double F = 1;
    if (width > 0)
        F = width / printedWidth_;
    else
        width = printedWidth_;
    // With a 10 by 6 inch size and width 5, F is 0.5, metaW_ 12700, metaH_ 7620 and, at 96 pixels
    // per inch, metaScale_ about 13.2 units per screen pixel.
    metaF_ = F;
    metaH_ = RoundEven(F * printedHeight_ * 2540);
    metaW_ = RoundEven(width * 2540);
    metaScale_ = F * 2540 / screenPpi_;

    // The SVG drawing is the SVG module's, loaded on the first metafile.
    // Without it the recording draws nowhere and its writing fails, saying
    // why.
    metaError_.clear();
    if (const platform::SvgModule* svg = platform::LoadSvgModule(&metaError_)) {
        svgBuffer_ = std::make_unique<QBuffer>();
        svgBuffer_->open(QIODevice::WriteOnly);
        // One unit is 0.01 mm: the drawing is as large as the frame it holds.
        const QSize size(std::max(1, metaW_), std::max(1, metaH_));
        svg_ = svg->newGenerator(svgBuffer_.get(), size, QRect(QPoint(0, 0), size), 2540, title_);
        svgPainter_ = std::make_unique<QPainter>(svg_.get());
        meta_.BindPainter(svgPainter_.get());
    }
    meta_.SetNoClip();
    meta_.Pen = TGraphPen{penColor_, penWidth_, penStyle_, penMode_};
    recording_ = true;
    // Both flags are up before Clear runs, so it already finds the recording state.
    metaFramePending_ = true;
    Clear();
}

// Ends the recording and delivers it to a file, the clipboard or both. The recording is over even
// when this returns false, so a second call needs a new OpenMetafile.
bool TVKTgraph::WriteMetafile(const QString& fileName, bool toClipboard)
{
    if (!recording_)
        return false;
    // The painter has to end before the buffer is read, since the drawing is complete only then.
    if (svgPainter_ && svgPainter_->isActive())
        svgPainter_->end();
    meta_.Unbind();
    const bool drawn = svg_ != nullptr;
    const QByteArray svg = svgBuffer_ ? svgBuffer_->data() : QByteArray();
    lastSvg_ = svg;
    // The painter goes before the device it paints on, and the device before the buffer it writes
    // to. The bytes were taken out above.
    svgPainter_.reset();
    svg_.reset();
    svgBuffer_.reset();
    recording_ = false;
    metaFramePending_ = false;
    if (!drawn) {
        const QString what = fileName.isEmpty() ? QStringLiteral("the picture") : fileName;
        lastSaveError_ = QStringLiteral("Could not write %1: the program's SVG support could not be loaded: %2.")
                             .arg(what, metaError_);
        return false;
    }
    bool ok = true;
    // An empty name means no file and leaves ok true. A failed save does not stop the clipboard
    // copy, and the clipboard does not affect the result.
    if (!fileName.isEmpty()) {
        ok = platform::SaveFileSafely(fileName, svg, &lastSaveError_);
    }
    if (toClipboard) {
        auto* md = new QMimeData;
        md->setData(QStringLiteral("image/svg+xml"), svg);
        const platform::SvgModule* module = platform::LoadSvgModule(nullptr);
        // The bitmap has the drawing's size on the screen: 12700 units / 2540 * 96 = 480 pixels.
        // At least one pixel keeps the image from being null.
        const int w = std::max(1, RoundEven(metaW_ / 2540.0 * screenPpi_));
        const int h = std::max(1, RoundEven(metaH_ / 2540.0 * screenPpi_));
        QImage img(w, h, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it needs a background before the drawing goes on
        // top.
        img.fill(Qt::white);
        {
            // The inner block ends the painter before the image is handed over.
            QPainter p(&img);
            module->render(svg, &p);
        }
        md->setImageData(img);
        // The clipboard takes ownership of the data; without a clipboard it is deleted here.
        if (QClipboard* cb = QGuiApplication::clipboard())
            cb->setMimeData(md);
        else
            delete md;
    }
    return ok;
}

bool TVKTgraph::SaveToFile(const QString& fileName)
{
    ResizeImages();
    // A clip left from earlier drawing would cut the copy of the canvas.
    bitmap_.SetNoClip();
    bitmap_.Draw(0, 0, canvasImage_, QRect(0, 0, Width(), Height()));
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    // The picture is encoded in memory first, so a failed encoding returns before the target file
    // is touched.
    if (!bitmapImage_.save(&bytes, "BMP")) {
        lastSaveError_ = QStringLiteral("Could not write %1: the picture could not be made.").arg(fileName);
        return false;
    }
    return platform::SaveFileSafely(fileName, bytes.data(), &lastSaveError_);
}

}  // namespace kplot
