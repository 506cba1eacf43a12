// TVKTgraph: construction, properties, drawing model, layout of the frame,
// grids and the axis arithmetic.
#include "plotting/Vktgraph.h"

#include "plotting/Scaling.h"
#include "platform/PrintDevice.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QPaintDevice>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kplot {

namespace {
int Abs(int v) { return v < 0 ? -v : v; }

// Falls back to 96 when there is no primary screen or its density rounds to zero or less, so the
// font arithmetic that multiplies by it never collapses to nothing.
int CurrentScreenPpi()
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const int ppi = RoundEven(s->logicalDotsPerInchX());
        if (ppi > 0)
            return ppi;
    }
    return 96;
}

TFontStyle MakeFont(int size)
{
    TFontStyle f;
    f.Name = QStringLiteral("Arial");
    f.Size = size;
    f.Bold = true;
    f.Color = clBlack;
    return f;
}
}  // namespace

// The axis callbacks are connected before the axis setters run, so a change those setters report
// already reaches Inval, which asks for a repaint only in design mode. The images come last
// because they need the size set by resize.
TVKTgraph::TVKTgraph(QWidget* parent) : QWidget(parent)
{
    screenPpi_ = CurrentScreenPpi();
    // The printer list: the first printer's resolution, 300 without one
    // (or without the print module).
    printerPixelsPerInch_ = 300;
    // An exception from loading or asking the print module must not stop the graph from being
    // built. The printer counts as present only after a positive resolution was read.
    try {
        if (const platform::PrintModule* print = platform::LoadPrintModule(nullptr)) {
            const int r = print->defaultPrinterResolution();
            if (r > 0) {
                printerPixelsPerInch_ = r;
                printerPresent_ = true;
            }
        }
    } catch (...) {
        printerPixelsPerInch_ = 300;
    }
    symStyle_ = TSymbolStyle::syCircle;
    symPenWidth_ = 1;
    symPenColor_ = clBlack;
    symBrushColor_ = clWhite;
    symBrushStyle_ = TBrushStyle::bsSolid;
    symSize_ = 5;
    metaEnhanced_ = true;
    metaWideLines_ = true;
    for (TAxis* a : {&xAxis_, &yAxisL_, &yAxisR_})
        a->OnChange = [this](TAxis* ax) { Inval(ax); };
    xAxis_.SetAnnotationAngle(TAnnotationAngle::Horizontal);
    titleFont_ = MakeFont(10);
    subtitleFont_ = MakeFont(9);
    idFont_ = MakeFont(9);
    resize(300, 300);
    xAxis_.SetAxisLabel(QStringLiteral("X Axis"));
    yAxisL_.SetAxisLabel(QStringLiteral("Y Axis L"));
    yAxisR_.SetAxisLabel(QStringLiteral("Y Axis R"));
    yAxisL_.SetAxisLabel2(QStringLiteral("Y Axis2 L"));
    yAxisR_.SetAxisLabel2(QStringLiteral("Y Axis2 R"));
    yAxisL_.SetOriginLabel(QStringLiteral("Line 1 "));
    yAxisR_.SetOriginLabel(QStringLiteral(" Line 2"));
    yAxisL_.SetOriginLabel2(QStringLiteral("Line 4"));
    yAxisR_.SetOriginLabel2(QStringLiteral(" Line 3"));
    SetPenMode(TPenMode::pmCopy);
    SetPenStyle(TPenStyle::psSolid);
    frameOnly_ = true;
    designing_ = false;

    // paintEvent covers the exposed rectangle from canvasImage_, so Qt need not erase the
    // background first, which would flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // the owner hears every move, with or without a button held
    // Qt holds back the resize event of a widget that has not been shown, so the images are made
    // here; drawing before the first show needs them.
    ResizeImages();
    // update() only queues a paint event, so many drawing calls in a row end in few copies to the
    // screen.
    canvas_.OnDraw = [this] { update(); };
}

// The SVG painter is ended first, while the device it paints on still exists, as Qt demands of an
// active painter. Redraw keeps the same order when it closes a recording.
TVKTgraph::~TVKTgraph()
{
    if (svgPainter_ && svgPainter_->isActive())
        svgPainter_->end();
    meta_.Unbind();
    printer_.Unbind();
}

void TVKTgraph::SetWidth(int w) { resize(w < 0 ? 0 : w, height()); }
void TVKTgraph::SetHeight(int h) { resize(width(), h < 0 ? 0 : h); }

// Unlike isVisible(), this does not ask whether the parents are shown. A graph in a window that is
// not open yet still counts as visible; one hidden by its own explicit call does not.
bool TVKTgraph::Visible() const
{
    return !(testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden));
}

// The two images are treated differently. The canvas image is replaced whenever its size differs
// from the control, which loses what was drawn on it. The bitmap image is only created when
// missing; Clear gives it a new size.
void TVKTgraph::ResizeImages()
{
    // At least one pixel each way, because a QImage with a zero side is null and cannot be painted
    // on.
    const int w = width() > 0 ? width() : 1;
    const int h = height() > 0 ? height() : 1;
    if (canvasImage_.size() != QSize(w, h)) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(RedOf(color_), GreenOf(color_), BlueOf(color_)));
        canvasImage_ = img;
        // Replacing the image changes its pixel buffer, so the canvas is bound again after the
        // assignment.
        canvas_.BindImage(&canvasImage_);
    }
    if (bitmapImage_.isNull()) {
        bitmapImage_ = QImage(w, h, QImage::Format_RGB32);
        bitmapImage_.fill(Qt::white);
    }
    bitmap_.BindImage(&bitmapImage_);
}

// ----- property writers -----

namespace {
// True only when the value really changed, so the setters below ask for no repaint when a property
// is set to what it already holds.
template <class T> bool Store(T& field, const T& v)
{
    if (field == v)
        return false;
    field = v;
    return true;
}
}  // namespace

// Outside design mode the setters just store the value, and the owner calls Redraw when ready.
// Even in design mode update() only copies the image already drawn; a new value reaches the pixels
// with the next Clear.
void TVKTgraph::SetAutoSize(bool v) { if (Store(autoSize_, v) && designing_) update(); }
void TVKTgraph::SetBorder(bool v) { if (Store(border_, v) && designing_) update(); }
void TVKTgraph::SetAreaBackGroundColor(TColor v) { if (Store(color_, v) && designing_) update(); }
void TVKTgraph::SetHighlightColor(TColor v) { if (Store(highlightColor_, v) && designing_) update(); }
void TVKTgraph::SetShadowColor(TColor v) { if (Store(shadowColor_, v) && designing_) update(); }
void TVKTgraph::SetPlotBackGroundColor(TColor v) { if (Store(plotAreaColor_, v) && designing_) update(); }
// A negative margin is stored by its magnitude, so -5 becomes 5. The margins enter the control's
// own size only under autoSize_, which is why the repaint request depends on it.
void TVKTgraph::SetLRmargin(int v) { if (v != lrMargin_) { lrMargin_ = Abs(v); if (designing_ && autoSize_) update(); } }
void TVKTgraph::SetTBmargin(int v) { if (v != tbMargin_) { tbMargin_ = Abs(v); if (designing_ && autoSize_) update(); } }
void TVKTgraph::SetTitle(const QString& v) { if (Store(title_, v) && designing_) update(); }
void TVKTgraph::SetSubtitle(const QString& v) { if (Store(subtitle_, v) && designing_) update(); }
void TVKTgraph::SetIdentification(const QString& v) { if (Store(id_, v) && designing_) update(); }
void TVKTgraph::SetTitleFont(const TFontStyle& v) { if (Store(titleFont_, v) && designing_) update(); }
void TVKTgraph::SetSubtitleFont(const TFontStyle& v) { if (Store(subtitleFont_, v) && designing_) update(); }
void TVKTgraph::SetIdentificationFont(const TFontStyle& v) { if (Store(idFont_, v) && designing_) update(); }
void TVKTgraph::SetTitleOffset(int v) { if (v != titleOffset_) { titleOffset_ = Abs(v); if (designing_) update(); } }
void TVKTgraph::SetSubtitleOffset(int v) { if (v != subtitleOffset_) { subtitleOffset_ = Abs(v); if (designing_) update(); } }
void TVKTgraph::SetIdOffset(int v) { if (v != idOffset_) { idOffset_ = Abs(v); if (designing_) update(); } }
void TVKTgraph::SetRightYAxis(bool v) { if (Store(rightYAxis_, v) && designing_) update(); }
void TVKTgraph::SetMajorGrid(bool v) { if (Store(majorGrid_, v) && designing_) update(); }
void TVKTgraph::SetMajorGridColor(TColor v) { if (Store(majorGridColor_, v) && designing_) update(); }
void TVKTgraph::SetMinorGrid(bool v) { if (Store(minorGrid_, v) && designing_) update(); }
void TVKTgraph::SetMinorGridColor(TColor v) { if (Store(minorGridColor_, v) && designing_) update(); }
void TVKTgraph::SetMinorXGridDivisions(int v) { if (v != minorXGridDivisions_) { minorXGridDivisions_ = Abs(v); if (designing_) update(); } }
void TVKTgraph::SetMinorYGridDivisions(int v) { if (v != minorYGridDivisions_) { minorYGridDivisions_ = Abs(v); if (designing_) update(); } }

// Target of the three axes' OnChange callbacks, with the same design mode rule as the property
// setters.
void TVKTgraph::Inval(void*)
{
    if (designing_)
        update();
}

void TVKTgraph::Change(void*)
{
    if (OnChange)
        OnChange(this);
}

// ----- drawing model -----

void TVKTgraph::Paint()
{
    // Clear can resize the control, and the resize event would call Paint again; the flag stops
    // that recursion.
    if (inPaint_)
        return;
    inPaint_ = true;
    // frameOnly_ means the bitmap holds nothing but the frame, which can be rebuilt from the
    // properties. After SaveCanvas it holds drawn data too, so it must be copied back as it is and
    // not cleared.
    if (frameOnly_)
        Clear();
    ResizeImages();
    canvas_.SetNoClip();
    canvas_.Draw(0, 0, bitmapImage_);
    inPaint_ = false;
}

// Waiting events are handled first, so a queued resize takes effect before the frame is drawn.
// Event handlers of the program can therefore run inside this call.
void TVKTgraph::Refresh()
{
    QCoreApplication::processEvents();
    zoomBox_.erased_ = true;
    Redraw(nullptr);
}

// Starts an empty frame on each active target: the screen, the printer page and the recording.
// Data drawn earlier on the canvas is overwritten, so the caller has to plot it again.
void TVKTgraph::Redraw(QObject*)
{
    Clear();
    // A hidden graph still gets its new frame in the bitmap; only the copy to the canvas is left
    // out. showEvent makes up for it through Paint.
    if (Visible()) {
        ResizeImages();
        canvas_.SetNoClip();
        canvas_.Draw(0, 0, bitmapImage_);
    }
    // Clipping is lifted first, since a clip left from plotting data would cut off the frame. The
    // remembered place and width put the new frame exactly over the last one.
    if ((printerEnabled_ || printerFrameDone_) && printer_.IsBound()) {
        NoPrinterClipping();
        PrintGrids(lastPrintLeft_, lastPrintTop_, lastPrintWidth_);
    }
    if (recording_) {
        // A recording holds the last frame and what follows it.
        if (svgPainter_ && svgPainter_->isActive())
            svgPainter_->end();
        // The parts are released from the user to the used: canvas binding, painter, SVG device,
        // then the buffer. recording_ is cleared before OpenMetafile starts the new recording at
        // the same width.
        meta_.Unbind();
        svgPainter_.reset();
        svg_.reset();
        svgBuffer_.reset();
        recording_ = false;
        OpenMetafile(lastMetaWidth_);
    }
}

// Makes the present picture, data included, the one that Paint restores. This lasts until the next
// ComputeLayout sets frameOnly_ again.
void TVKTgraph::SaveCanvas()
{
    ResizeImages();
    bitmap_.SetNoClip();
    bitmap_.Draw(0, 0, canvasImage_, QRect(0, 0, Width(), Height()));
    frameOnly_ = false;
}

void TVKTgraph::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    // Image and widget share one coordinate system, so the exposed rectangle serves as both source
    // and target.
    p.drawImage(e->rect().topLeft(), canvasImage_, e->rect());
}

// The images follow the new size even during a paint, but drawing is skipped then: the Clear that
// caused the resize is still running and draws the frame itself.
void TVKTgraph::resizeEvent(QResizeEvent*)
{
    ResizeImages();
    if (!inPaint_)
        Paint();
}

void TVKTgraph::showEvent(QShowEvent*)
{
    if (!inPaint_)
        Paint();
}

// ----- layout -----

int TVKTgraph::FontPixels(const TFontStyle& f, double sizeFactor, bool printing) const
{
    // The factor is applied in points and rounded before the change to pixels. Size 9 with factor
    // 1.2 becomes 11; size 10 at 96 pixels per inch becomes 10 * 96 / 72, that is 13 pixels. The
    // result is at least 1.
    const int size = RoundEven(f.Size * sizeFactor);
    const int ppi = printing ? printerPixelsPerInch_ : screenPpi_;
    int px = MulDiv(size, ppi, 72);
    return px < 1 ? 1 : px;
}

// Works on a copy of the style, so forcing black for monochrome printing leaves the property's own
// colour alone.
void TVKTgraph::SetCanvasFont(TGraphCanvas& c, const TFontStyle& f, double sizeFactor, bool printing)
{
    TFontStyle style = f;
    if (printing && printMonoChrome_)
        style.Color = clBlack;
    c.SetFont(style, FontPixels(style, sizeFactor, printing));
}

namespace {
// Text of tick i of a linear scale for the layout and the drawing.
QString NumberTextAt(const TAxis& a, bool second, int i, int k)
{
    // Origin and step must come from the same scale. k is the power of ten the caller took out for
    // the whole axis, so the texts of one axis agree.
    const double o = second ? a.OriginValue2() : a.OriginValue();
    const double s = second ? a.ScalePerDivision2() : a.ScalePerDivision();
    return AxisNumberText(TickValue(o, s, i, k), TickDecimals(s, k, a.NumberOfDecimals()));
}
int LayoutPower(const TAxis& a)
{
    // A negative power is raised by the number of decimals for measuring: -3 with two decimals
    // becomes -1. MarkPower and the per-number loop in AnnotationWidthY use the power unchanged.
    const int k = LabelPowerOfTen(a.OriginValue(), a.ScalePerDivision(), a.NumberOfDivisions(), a.NumberOfFixed());
    return k < 0 ? k + a.NumberOfDecimals() : k;
}
}  // namespace

// Zero means that no power of ten has to be shown. Logarithmic and custom annotation never has
// one.
int TVKTgraph::MarkPower(const TAxis& a, bool second)
{
    if (a.LogAxis() || a.UseCustomAnnotation())
        return 0;
    return second ? LabelPowerOfTen(a.OriginValue2(), a.ScalePerDivision2(), a.NumberOfDivisions(), a.NumberOfFixed())
                  : LabelPowerOfTen(a.OriginValue(), a.ScalePerDivision(), a.NumberOfDivisions(), a.NumberOfFixed());
}

// A nonzero power needs the title line even when the label is empty, so it counts as a title and
// gets room in the layout. The second scale counts only while Axis2 is on.
bool TVKTgraph::HasTitle(const TAxis& a, bool second)
{
    if (second)
        return a.Axis2() && (!a.AxisLabel2().isEmpty() || MarkPower(a, true) != 0);
    return !a.AxisLabel().isEmpty() || MarkPower(a, false) != 0;
}

// Room needed below the plot in screen pixels, measured on canvas_, whose font is changed on the
// way. Uses the sizes in lay_, so ComputeFontPixels must have run.
int TVKTgraph::AnnotationDepthX()
{
    const TAxis& a = xAxis_;
    const int tic = a.TicLength(), off = a.NumberOffset(), n = a.NumberOfDivisions();
    const bool vertical = a.AnnotationAngle() == TAnnotationAngle::Vertical;
    SetCanvasFont(canvas_, a.Font(), 1, false);
    int xa = 0;
    // Turned texts reach down by their width, so the widest one decides. n divisions have n + 1
    // ticks, hence i <= n; a shorter list simply ends early.
    if (a.UseCustomAnnotation() && vertical) {
        const QStringList& l = a.CustomAnnotation();
        for (int i = 0; i <= n && i < l.size(); ++i)
            xa = std::max(xa, canvas_.TextWidth(l[i]) + tic + off);
    } else if (!vertical) {
        // Horizontal texts, custom ones included, take one line however long they are.
        xa = off + lay_.XFontPx + tic;
    } else if (a.LogAxis()) {
        // The exponents run in steps of one, so the longest text stands at one of the ends: from
        // -10 over 12 decades the candidates are "-10" and "2".
        xa = off + canvas_.TextWidth(QStringLiteral("10")) +
             std::max(canvas_.TextWidth(QString::number(a.MinExponent())),
                      canvas_.TextWidth(QString::number(a.MinExponent() + n)));
    } else {
        const int k = LayoutPower(a);
        xa = off + std::max(canvas_.TextWidth(NumberTextAt(a, false, 0, k)),
                            canvas_.TextWidth(NumberTextAt(a, false, n, k))) + tic;
    }
    if (HasTitle(a, false))
        xa += a.AxisLabelOffset() + lay_.XLabelPx;
    return xa;
}

// Leaves the label font selected in canvas_, so a caller that goes on measuring numbers has to set
// their font again.
int TVKTgraph::TitleRoomY(const TAxis& a, int labelPx)
{
    // The offset and the title's whole line (a font's line is often
    // taller than its size in pixels).
    SetCanvasFont(canvas_, a.LabelFont(), 1, false);
    return a.AxisLabelOffset() + std::max(labelPx, canvas_.TextHeight(QStringLiteral("XX")));
}

// Room needed beside the plot for one Y axis. It also writes the permitted number of lines into
// lay_ for that side, which WidthBesidePlot has to undo. Without anyLines, lay_.PlotW must already
// be set, because the free room is worked out from it.
int TVKTgraph::AnnotationWidthY(const TAxis& a, int fontPx, int labelPx, bool right, bool anyLines)
{
    const int tic = a.TicLength(), off = a.NumberOffset(), n = a.NumberOfDivisions();
    const bool vertical = a.AnnotationAngle() == TAnnotationAngle::Vertical;
    SetCanvasFont(canvas_, a.Font(), 1, false);
    int w = tic + off;
    if (a.UseCustomAnnotation() && vertical) {
        w += a.Font().Size;
    } else if (a.UseCustomAnnotation()) {
        const QStringList& l = a.CustomAnnotation();
        for (int i = 0; i <= n && i < l.size(); ++i)
            w = std::max(w, canvas_.TextWidth(l[i]) + tic + off);
    } else if (vertical) {
        // A turned number's whole line (often taller than the font's size
        // in pixels).
        w += std::max(fontPx, canvas_.TextHeight(QStringLiteral("XX")));
        // Half a font height more for the exponent of a logarithmic number.
        if (a.LogAxis())
            w += fontPx / 2;
        else if (a.Axis2()) {
            // The second scale's line beside the first, one text line
            // further out, with room for its descenders.
            const int line = canvas_.TextHeight(QStringLiteral("XX"));
            // With a text line of 16 pixels and a font of 10 this adds 16 + 4 + 1 = 21, more than
            // the 11 from the font size.
            w += std::max(fontPx + 1, line + line / 4 + 1);
        }
    } else if (a.LogAxis()) {
        w += canvas_.TextWidth(QStringLiteral("10")) +
             std::max(canvas_.TextWidth(QString::number(a.MinExponent())),
                      canvas_.TextWidth(QString::number(a.MinExponent() + n)));
        if (!right)
            w -= tic;
    } else {
        const int k = LayoutPower(a);
        int widest = std::max(canvas_.TextWidth(NumberTextAt(a, false, 0, k)),
                              canvas_.TextWidth(NumberTextAt(a, false, n, k)));
        // Every number as it is drawn: the origin's with its label in front
        // ("CH0 100.0") and the second scale's line, so the title beside
        // them never covers one.
        const int k1 = LabelPowerOfTen(a.OriginValue(), a.ScalePerDivision(), n, a.NumberOfFixed());
        const int k2 = LabelPowerOfTen(a.OriginValue2(), a.ScalePerDivision2(), n, a.NumberOfFixed());
        for (int i = 0; i <= n; ++i) {
            const QString t1 = NumberTextAt(a, false, i, k1);
            widest = std::max(widest, canvas_.TextWidth(i == 0 ? a.OriginLabel() + t1 : t1));
            if (a.Axis2()) {
                const QString t2 = NumberTextAt(a, true, i, k2);  // drawn in the same font
                widest = std::max(widest, canvas_.TextWidth(i == 0 ? a.OriginLabel2() + t2 : t2));
            }
        }
        w += widest;
    }
    const int title = HasTitle(a, false) || HasTitle(a, true) ? TitleRoomY(a, labelPx) : 0;
    // Numbers that would meet stand on further lines out from the plot, as
    // many as the control holds beside the plot (any number when the
    // control takes the size the graph needs, or the plot is fitted to the
    // control).
    int& allowed = right ? lay_.YRNumberLines : lay_.YLNumberLines;
    // Logarithmic axes keep this single line; the search for meeting numbers below is for the
    // other axes.
    allowed = 1;
    if (!a.LogAxis()) {
        // TitleRoomY may have left the label font selected, and the places must be measured in the
        // number font.
        SetCanvasFont(canvas_, a.Font(), 1, false);
        const std::vector<TNumberPlace> places = YNumberPlaces(canvas_, a, right, 0, 1.0);
        const int pitch = std::max(1, NumberLinePitch(a, places));
        // Half of what the plot leaves free, since the plot is centred. With a control of 600, a
        // plot of 400 and a margin of 10 the room is 90; if numbers take 40, the title 20 and the
        // pitch is 15, then 1 + 30 / 15 = 3 lines are allowed. Too little room still gives one
        // line.
        const int room = (Width() - lay_.PlotW) / 2 - lrMargin_;
        allowed = anyLines || autoSize_ || stretchAxes_ != TStretchOption::No
                      ? static_cast<int>(places.size())
                      : std::max(1, 1 + (room - w - title) / pitch);
        const std::vector<int> lines =
            NumberLines(places, std::max(1, canvas_.TextHeight(QStringLiteral("XX")) / 4), allowed);
        // Lines count from 0 next to the plot, so three lines add two pitches. The check for empty
        // is needed because max_element then returns end(), which must not be dereferenced.
        const int outer = lines.empty() ? 0 : std::max(0, *std::max_element(lines.begin(), lines.end()));
        w += outer * pitch;
    }
    return w + title;
}

// These are layout heights and not the drawn sizes: at 96 pixels per inch a size of 10 gives 10
// here but 13 in FontPixels. That is why the Y axis measurements also compare with the canvas's
// text height.
void TVKTgraph::ComputeFontPixels()
{
    TLayout& L = lay_;
    auto px = [&](const TFontStyle& f) { return MulDiv(f.Size, screenPpi_, 96); };
    L.TitlePx = px(titleFont_);
    L.SubtitlePx = px(subtitleFont_);
    L.IdPx = px(idFont_);
    L.XFontPx = px(xAxis_.Font());
    L.YLFontPx = px(yAxisL_.Font());
    L.YRFontPx = px(yAxisR_.Font());
    L.XLabelPx = px(xAxis_.LabelFont());
    L.YLLabelPx = px(yAxisL_.LabelFont());
    L.YRLabelPx = px(yAxisR_.LabelFont());
}

// A title reserves the lines of subtitle and identification too, even when those are empty.
// DrawTitles then moves the title down into the unused lines, so the band is an upper bound.
int TVKTgraph::TitleBand() const
{
    const TLayout& L = lay_;
    if (!title_.isEmpty())
        return L.TitlePx + L.SubtitlePx + L.IdPx + titleOffset_ + subtitleOffset_ + idOffset_;
    if (!subtitle_.isEmpty())
        return L.SubtitlePx + L.IdPx + subtitleOffset_ + idOffset_;
    if (!id_.isEmpty())
        return L.IdPx + idOffset_;
    return 0;
}

// What the control's height must hold besides the plot. The larger need counts twice because the
// plot is centred; ComputeLayout builds NH by the same rule.
int TVKTgraph::HeightBesidePlot()
{
    ComputeFontPixels();
    return 2 * std::max(AnnotationDepthX(), TitleBand()) + 2 * tbMargin_;
}

int TVKTgraph::WidthBesidePlot()
{
    ComputeFontPixels();
    // The lines the last frame allowed stay its own.
    const int left = lay_.YLNumberLines, right = lay_.YRNumberLines;
    // Measured as if any number of lines were allowed, so the answer does not depend on the
    // control's present width.
    int band = AnnotationWidthY(yAxisL_, lay_.YLFontPx, lay_.YLLabelPx, false, true);
    if (rightYAxis_)
        band = std::max(band, AnnotationWidthY(yAxisR_, lay_.YRFontPx, lay_.YRLabelPx, true, true));
    lay_.YLNumberLines = left;
    lay_.YRNumberLines = right;
    return 2 * band + 2 * lrMargin_;
}

// The order matters: font pixels first, then the plot size, then the bands that are measured with
// both, and last the control or the axes are fitted to the total.
void TVKTgraph::ComputeLayout()
{
    TLayout& L = lay_;
    ComputeFontPixels();
    frameOnly_ = true;
    // The plot's size follows from the axes: 10 divisions of 50 pixels make 500. Its height comes
    // from the left Y axis alone.
    L.PlotW = xAxis_.NumberOfDivisions() * xAxis_.DivisionWidth();
    L.PlotH = yAxisL_.NumberOfDivisions() * yAxisL_.DivisionWidth();

    L.T = TitleBand();

    L.XA = AnnotationDepthX();
    L.YLW = AnnotationWidthY(yAxisL_, L.YLFontPx, L.YLLabelPx, false);
    if (rightYAxis_)
        L.YRW = AnnotationWidthY(yAxisR_, L.YRFontPx, L.YRLabelPx, true);
    L.S = std::max(L.YLW, L.YRW);
    // A centred plot needs equal bands above and below: a depth of 40 under it and titles of 25
    // over it reserve 40 on both sides.
    L.V = std::max(L.XA, L.T);
    if (autoSize_) {
        auto over = [&](const QString& t, const TFontStyle& f) {
            canvas_.SetFont(f, FontPixels(f, 1, false));
            // Overhang on each side of a text centred over the plot: 460 pixels over a plot of 400
            // give 30. A text that fits gives zero or less and loses in the maximum below.
            return (canvas_.TextWidth(t) - L.PlotW) / 2;
        };
        L.S = std::max({L.S, over(title_, titleFont_), over(subtitle_, subtitleFont_), over(id_, idFont_),
                        over(xAxis_.AxisLabel(), xAxis_.Font())});
    }
    L.NW = L.PlotW + 2 * L.S + 2 * lrMargin_;
    L.NH = L.PlotH + 2 * L.V + 2 * tbMargin_;
    if (autoSize_) {
        // The size is touched only when it differs. On a shown widget resize() calls resizeEvent
        // at once, which is why Clear holds inPaint_ set around the layout.
        if (Width() != L.NW || Height() != L.NH)
            resize(L.NW < 1 ? 1 : L.NW, L.NH < 1 ? 1 : L.NH);
    } else if (stretchAxes_ != TStretchOption::No) {
        AdjustAxes();
    }
    const int ppi = CurrentScreenPpi();
    // Size in inches at the screen's density: 480 pixels at 96 per inch make 5.
    printedHeight_ = float(Height()) / float(ppi);
    printedWidth_ = float(Width()) / float(ppi);
}

void TVKTgraph::AdjustAxes()
{
    auto adjust = [&](TAxis& a, int need, int have) {
        const int n = a.NumberOfDivisions();
        if (n == 0)
            return;
        const int cur = a.DivisionWidth();
        // Spreads the difference over the divisions: 10 divisions of 50 that need 620 where 520
        // are there shrink to 50 - 100 / 10 = 40. The division drops the remainder, so up to n - 1
        // pixels of misfit stay.
        const int w = cur - (need - have) / n;
        // A width that would vanish is refused, and the axis keeps the one it had.
        if (w <= 0)
            return;
        if (w > cur && stretchAxes_ == TStretchOption::ShrinkOnly)
            return;
        if (w < cur && stretchAxes_ == TStretchOption::StretchOnly)
            return;
        a.SetDivWidth(w);
    };
    adjust(xAxis_, lay_.NW, Width());
    adjust(yAxisL_, lay_.NH, Height());
    if (!designing_) {
        // Clear centres the plot by these two values, so they must follow the new division widths.
        lay_.PlotW = xAxis_.NumberOfDivisions() * xAxis_.DivisionWidth();
        lay_.PlotH = yAxisL_.NumberOfDivisions() * yAxisL_.DivisionWidth();
    }
}

// Draws the whole frame, either for the screen into bitmap_ or, when a recording waits for its
// first frame, scaled into meta_. Only the screen frame computes the layout; the recording reuses
// the last one, so it shows the same arrangement and never resizes the control.
void TVKTgraph::Clear()
{
    // Called from Paint with the flag already set and from Redraw without it, so the old state is
    // put back at the end.
    const bool wasInPaint = inPaint_;
    inPaint_ = true;  // a resize made by the layout must not paint again
    const bool metaFrame = metaFramePending_ && meta_.IsBound();
    TGraphCanvas& fc = metaFrame ? meta_ : bitmap_;
    // DrawGrids takes its target, and from it the scale, from this pointer.
    frameCanvas_ = &fc;
    const double m = metaFrame ? metaScale_ : 1.0;
    if (!metaFrame)
        ComputeLayout();
    TLayout& L = lay_;

    // Geometry: the plot area is centred in the control.
    if (!metaFrame) {
        L.CX = Width() / 2;
        L.CY = Height() / 2;
        // Pixel rows count downwards, so yOrigin_ is the larger one. In a control of 500 by 300 a
        // plot of 400 by 200 runs from x 50 to 450 and from y 250 up to 50.
        xOrigin_ = L.CX - L.PlotW / 2;
        yOrigin_ = L.CY + L.PlotH / 2;
        xEnd_ = xOrigin_ + L.PlotW;
        yEnd_ = yOrigin_ - L.PlotH;
        // The screen corners are kept apart because a recording's frame overwrites the working
        // ones and has to restore them.
        screenXorigin_ = xOrigin_;
        screenYorigin_ = yOrigin_;
        screenXend_ = xEnd_;
        screenYend_ = yEnd_;
        // A new bitmap of the control's size.
        bitmapImage_ = QImage(std::max(1, Width()), std::max(1, Height()), QImage::Format_RGB32);
        bitmapImage_.fill(Qt::white);
        bitmap_.BindImage(&bitmapImage_);
        ResizeImages();
    } else {
        L.CX = RoundEven(Width() * m) / 2;
        L.CY = RoundEven(Height() * m) / 2;
        xOrigin_ = L.CX - RoundEven(L.PlotW * m) / 2;
        yOrigin_ = RoundEven(L.PlotH * m) / 2 + L.CY;
        xEnd_ = RoundEven(L.PlotW * m) + xOrigin_;
        yEnd_ = yOrigin_ - RoundEven(L.PlotH * m);
        // Clip rectangles of the recording, in its own units (0.01 mm):
        // the whole area and the plot area of the screen frame.
        const double u = metaScale_;
        // QRect built from two points includes the second one, hence the -1 on the far corner.
        metaWholeClip_ = QRect(QPoint(0, 0), QPoint(RoundEven((Width() - 1) * u) - 1, RoundEven((Height() - 1) * u) - 1));
        metaPlotClip_ = QRect(QPoint(RoundEven(screenXorigin_ * u), RoundEven(screenYend_ * u)),
                              QPoint(RoundEven((screenXend_ + 1) * u) - 1, RoundEven((screenYorigin_ + 1) * u) - 1));
    }
    fc.SetNoClip();
    canvas_.SetNoClip();

    // Background and border.
    fc.Pen = TGraphPen{color_, 1, TPenStyle::psSolid, TPenMode::pmCopy};
    fc.Brush = TGraphBrush{color_, TBrushStyle::bsSolid};
    fc.Rectangle(0, 0, RoundEven(Width() * m), RoundEven(Height() * m));
    if (border_) {
        // Light on the left and top edges, shadow on the right and bottom.
        fc.Pen.Color = highlightColor_;
        fc.MoveTo(0, RoundEven(Height() * m));
        fc.LineTo(0, 0);
        fc.LineTo(RoundEven((Width() - 1) * m), 0);
        fc.Pen.Color = shadowColor_;
        fc.LineTo(RoundEven((Width() - 1) * m), RoundEven((Height() - 1) * m));
        fc.LineTo(0, RoundEven((Height() - 1) * m));
        fc.Pen.Color = color_;
    }

    // X axis.
    fc.Brush = TGraphBrush{color_, TBrushStyle::bsSolid};
    // Each axis font is set twice: on canvas_ at screen size, and on the target at the frame's
    // scale.
    SetCanvasFont(canvas_, xAxis_.Font(), 1, false);
    SetCanvasFont(fc, xAxis_.Font(), m, false);
    DrawXAxis(fc, xOrigin_, yOrigin_, false);

    DrawTitles(fc, yEnd_, L.CX, m, false);

    SetCanvasFont(canvas_, yAxisL_.Font(), 1, false);
    SetCanvasFont(fc, yAxisL_.Font(), m, false);
    DrawYAxisL(fc, xOrigin_, yOrigin_, false);
    if (rightYAxis_) {
        SetCanvasFont(canvas_, yAxisR_.Font(), 1, false);
        SetCanvasFont(fc, yAxisR_.Font(), m, false);
        DrawYAxisR(fc, xEnd_, yOrigin_, false);
    }
    // DrawGrids fills the plot area before it draws, so the axis lines must come after it or the
    // fill would cover them. They take the pen width the grids left behind.
    DrawGrids();
    DrawAxisLines(fc, xOrigin_, yOrigin_, xEnd_, yEnd_, fc.Pen.Width, false);

    // Data pens.
    ApplyDataPens();
    if (!metaFrame)
        canvas_.MoveTo(xOrigin_, yOrigin_);

    if (metaFrame) {
        UpdateMetaPen();
        metaFramePending_ = false;
        // Data is placed through these corners, and RealX2Canvas and RealY2Canvas answer in screen
        // pixels, so the scaled values must not outlive the recording's frame.
        xOrigin_ = screenXorigin_;
        yOrigin_ = screenYorigin_;
        xEnd_ = screenXend_;
        yEnd_ = screenYend_;
        L.CX = Width() / 2;
        L.CY = Height() / 2;
    }
    frameCanvas_ = &bitmap_;
    inPaint_ = wasInPaint;
}

// Drawing the frame changed the bitmap's pen, so the data pen is set again on both screen targets.
void TVKTgraph::ApplyDataPens()
{
    const TGraphPen pen{penColor_, penWidth_, penStyle_, penMode_};
    canvas_.Pen = pen;
    bitmap_.Pen = pen;
}

void TVKTgraph::DrawTitles(TGraphCanvas& c, int yEnd, int cx, double m, bool printing)
{
    const TLayout& L = lay_;
    // Texts and distances scale separately: on the printer the font size has a factor of its own,
    // while otherwise both use the frame's scale.
    const double fs = printing ? printerFontScale_ : m;  // font size factor
    const double g = printing ? printerScaleFactor_ : m;  // offsets factor
    c.TextAlign = TTextAlign::BaselineCentre;
    c.TextAngle = 0;
    c.TransparentText = true;
    if (!id_.isEmpty()) {
        SetCanvasFont(c, idFont_, fs, printing);
        c.TextOut(cx, yEnd - RoundEven(idOffset_ * g), id_);
    }
    if (!subtitle_.isEmpty()) {
        // Baselines stack upwards from the plot's top edge. With an identification height of 9 and
        // both offsets 5 the subtitle stands 19 above the edge; without an identification 14 are
        // given back and it stands 5 above.
        int y = yEnd - RoundEven((L.IdPx + idOffset_ + subtitleOffset_) * g);
        if (id_.isEmpty())
            y += RoundEven((L.IdPx + idOffset_) * g);
        SetCanvasFont(c, subtitleFont_, fs, printing);
        c.TextOut(cx, y, subtitle_);
    }
    if (!title_.isEmpty()) {
        // The title first assumes both lines below it, then drops by the room of each one that is
        // empty.
        int y = yEnd - RoundEven((L.SubtitlePx + subtitleOffset_ + idOffset_ + L.IdPx + titleOffset_) * g);
        if (id_.isEmpty())
            y += RoundEven((L.IdPx + idOffset_) * g);
        if (subtitle_.isEmpty())
            y += RoundEven((L.SubtitlePx + subtitleOffset_) * g);
        SetCanvasFont(c, titleFont_, fs, printing);
        c.TextOut(cx, y, title_);
    }
}

void TVKTgraph::DrawAxisLines(TGraphCanvas& c, int xo, int yo, int xe, int ye, int width, bool printing)
{
    // Monochrome printing overrides all colours. Otherwise an axis takes its font's colour or that
    // of the major grid.
    auto colourOf = [&](const TAxis& a) {
        if (printing && printMonoChrome_)
            return clBlack;
        return a.AxisMatchesFont() ? a.Font().Color : majorGridColor_;
    };
    c.Pen.Width = width;
    c.Pen.Style = TPenStyle::psSolid;
    c.Pen.Mode = TPenMode::pmCopy;
    c.Pen.Color = colourOf(yAxisL_);
    c.MoveTo(xo, ye);
    c.LineTo(xo, yo);
    c.Pen.Color = colourOf(xAxis_);
    c.LineTo(xe + (printing ? 0 : 1), yo);
    if (rightYAxis_) {
        c.Pen.Color = colourOf(yAxisR_);
        if (printing)
            c.LineTo(xe, ye - 1);
        else {
            // On the screen the X axis ended one pixel past xe, so the pen is moved back to keep
            // the right axis upright. In print it already stands at xe.
            c.MoveTo(xe, yo);
            c.LineTo(xe, ye - 1);
        }
    }
}

// ----- grids -----

namespace {
// The minor grid's positions along an axis, as offsets from its origin, at
// scale a (screen pixels per division pixel).
template <class Put> void MinorGridOffsets(const TAxis& ax, int minorDivs, double a, Put&& put)
{
    const int dw = ax.DivisionWidth();
    if (ax.LogAxis()) {
        // Starts one decade low because the loop multiplies by ten before each use.
        double d = Pow10(ax.MinExponent()) / 10.0;
        for (int g = 0; g < ax.NumberOfDivisions(); ++g) {
            d *= 10.0;
            for (int l = 1; l <= 9; ++l) {
                const float v = float(l * d);
                // Offsets of 1 to 9 within each decade, whatever minorDivs says. With 100 pixels
                // per decade, 2 lands at 30 and 5 at 70; 1 falls on the decade line.
                put(RoundEven((Log10(v) - ax.MinExponent()) * a * dw));
            }
        }
    } else if (minorDivs > 0) {
        for (int g = 0; g < ax.NumberOfDivisions(); ++g)
            for (int l = 1; l <= minorDivs; ++l) {
                const float part = float(l) * float(a) * float(dw);
                // With a width of 50, five parts and scale 1, part 2 of the second division lies
                // at 50 + 100 / 5 = 70. The last part falls on the next major line.
                put(RoundEven(g * a * dw + double(part / float(minorDivs))));
            }
    }
}
}  // namespace

void TVKTgraph::DrawGrids()
{
    const bool metaFrame = frameCanvas_ == &meta_;
    TGraphCanvas& c = *frameCanvas_;
    const double a = metaFrame ? metaScale_ : 1.0;
    const TAxis& X = xAxis_;
    const TAxis& Y = yAxisL_;
    c.Pen = TGraphPen{plotAreaColor_, 1, TPenStyle::psSolid, TPenMode::pmCopy};
    c.Brush = TGraphBrush{plotAreaColor_, TBrushStyle::bsSolid};
    // This fill wipes the plot area, so it has to come before all grid lines.
    c.Rectangle(xOrigin_, yEnd_, xOrigin_ + RoundEven(X.NumberOfDivisions() * X.DivisionWidth() * a) + 1,
                yEnd_ + RoundEven(Y.NumberOfDivisions() * Y.DivisionWidth() * a) + 1);
    if (minorGrid_) {
        c.Pen.Width = metaFrame && metaWideLines_ ? printerMinorGridWidth_ : 1;
        c.Pen.Color = minorGridColor_;
        const auto minorOffsets = [a](const TAxis& ax, int minorDivs, auto&& put) {
            MinorGridOffsets(ax, minorDivs, a, put);
        };
        minorOffsets(X, minorXGridDivisions_, [&](int off) {
            // A reversed logarithmic axis counts its offsets from the far end.
            const int x = X.LogAxis() && X.ReverseLogScale() ? xEnd_ - off : off + xOrigin_;
            c.MoveTo(x, yOrigin_);
            c.LineTo(x, yEnd_ - 1);
        });
        c.MoveTo(xOrigin_, yEnd_);
        c.LineTo(xEnd_, yEnd_);
        minorOffsets(Y, minorYGridDivisions_, [&](int off) {
            const int y = Y.LogAxis() && Y.ReverseLogScale() ? off + yEnd_ : yOrigin_ - off;
            c.MoveTo(xOrigin_, y);
            c.LineTo(xEnd_, y);
        });
    }
    // Drawn after the minor grid, so the major line wins where both share a position.
    if (majorGrid_) {
        if (metaFrame && metaWideLines_)
            c.Pen.Width = printerMajorGridWidth_;
        c.Pen.Color = majorGridColor_;
        for (int d = 0; d <= X.NumberOfDivisions(); ++d) {
            // Each position is rounded from the full distance, so rounding errors do not add up
            // along the axis.
            const int x = RoundEven(d * a * X.DivisionWidth()) + xOrigin_;
            c.MoveTo(x, yOrigin_);
            c.LineTo(x, yEnd_);
        }
        for (int d = 0; d <= Y.NumberOfDivisions(); ++d) {
            const int y = yOrigin_ - RoundEven(d * a * Y.DivisionWidth());
            c.MoveTo(xOrigin_, y);
            c.LineTo(xEnd_ + 1, y);
        }
    }
}

// Printer counterpart of DrawGrids. It works between the printer corner fields, which must be set
// for the page beforehand.
void TVKTgraph::DrawPrinterGrids(float scale)
{
    TGraphCanvas& c = printer_;
    const TAxis& X = xAxis_;
    const TAxis& Y = yAxisL_;
    const bool mono = printMonoChrome_;
    // In monochrome no background is filled and the paper shows through.
    if (!mono) {
        c.Pen = TGraphPen{plotAreaColor_, 1, TPenStyle::psSolid, TPenMode::pmCopy};
        c.Brush = TGraphBrush{plotAreaColor_, TBrushStyle::bsSolid};
        c.Rectangle(printerXorigin_, printerYend_,
                    printerXorigin_ + TruncInt(X.NumberOfDivisions() * X.DivisionWidth() * double(scale)),
                    printerYend_ + TruncInt(double(scale) * Y.NumberOfDivisions() * Y.DivisionWidth()));
    } else {
        c.Pen = TGraphPen{clBlack, 1, TPenStyle::psSolid, TPenMode::pmCopy};
        c.Brush = TGraphBrush{clWhite, TBrushStyle::bsSolid};
    }
    if (minorGrid_) {
        c.Pen.Width = Abs(printerMinorGridWidth_);
        c.Pen.Color = mono ? clBlack : minorGridColor_;
        const auto minorOffsets = [scale](const TAxis& ax, int minorDivs, auto&& put) {
            MinorGridOffsets(ax, minorDivs, double(scale), put);
        };
        minorOffsets(X, minorXGridDivisions_, [&](int off) {
            const int x = X.LogAxis() && X.ReverseLogScale() ? printerXend_ - off : off + printerXorigin_;
            c.MoveTo(x, printerYorigin_);
            c.LineTo(x, printerYend_ - 1);
        });
        c.MoveTo(printerXorigin_, printerYend_);
        c.LineTo(printerXend_, printerYend_);
        minorOffsets(Y, minorYGridDivisions_, [&](int off) {
            const int y = Y.LogAxis() && Y.ReverseLogScale() ? off + printerYend_ : printerYorigin_ - off;
            c.MoveTo(printerXorigin_, y);
            c.LineTo(printerXend_, y);
        });
    }
    if (majorGrid_) {
        c.Pen.Color = mono ? clBlack : majorGridColor_;
        c.Pen.Width = Abs(printerMajorGridWidth_);
        for (int d = 1; d <= X.NumberOfDivisions(); ++d) {
            const int x = RoundEven(double(scale) * (d * X.DivisionWidth())) + printerXorigin_;
            c.MoveTo(x, printerYorigin_);
            c.LineTo(x, printerYend_);
        }
        for (int d = 1; d <= Y.NumberOfDivisions(); ++d) {
            const int y = printerYorigin_ - RoundEven(double(scale) * (d * Y.DivisionWidth()));
            c.MoveTo(printerXorigin_, y);
            c.LineTo(printerXend_ + 1, y);
        }
    }
}

// ----- axes and scaling -----

bool TVKTgraph::AutoScale(double& min, double& max, int divisions)
{
    return AutoScaleLimits(min, max, divisions);
}

void TVKTgraph::SetAxis(TAxis& axis, double value1, double value2, int divisions, bool autoScale)
{
    int n = Abs(divisions);
    // Zero divisions means keep the present number; a negative count is used by its magnitude.
    if (n == 0)
        n = axis.NumberOfDivisions();
    if (axis.LogAxis()) {
        if (autoScale) {
            int eLo = 0, d = 0;
            if (!LogDecades(value1, value2, eLo, d))
                return;
            // Keeps the axis's length: 4 divisions of 100 become 5 of 80. This must happen before
            // SetNdivs, since it needs the old count. With autoSize_ the control grows or shrinks
            // instead.
            if (!autoSize_)
                axis.SetDivWidth(axis.NumberOfDivisions() * axis.DivisionWidth() / d);
            axis.SetNdivs(d);
            axis.SetMinExponent(eLo);
        } else {
            if (!std::isfinite(value1))
                return;
            // Without automatic scaling value1 is the exponent itself, not a data value, and
            // value2 is ignored.
            axis.SetMinExponent(TruncInt(value1));
            axis.SetNdivs(n);
        }
        return;
    }
    if (!std::isfinite(value1) || !std::isfinite(value2))
        return;
    const double first = value1;
    // Without automatic scaling value2 is the scale per division. With it the two values are the
    // data's limits, and AutoScale turns them into origin and step; if it fails, the axis stays
    // unchanged.
    double origin = value1, step = value2;
    if (autoScale && !AutoScale(origin, step, n))
        return;
    if (step != 0)
        origin = AlignOrigin(origin, step, first, axis.DivisionWidth());
    if (axis.UseAxis2()) {
        axis.SetOrgVal2(origin);
        axis.SetScale2(step);
    } else {
        axis.SetOrgVal(origin);
        axis.SetScale(step);
    }
    axis.SetNdivs(n);
}

int TVKTgraph::RealX2Canvas(double x) const
{
    const TAxis& a = xAxis_;
    if (a.LogAxis()) {
        // Written as a negation so that NaN is caught along with zero and negatives. The 0
        // returned is an ordinary pixel column, not a marked error.
        if (!(x > 0))
            return 0;
        const int off = RoundEven((Log10(x) - a.MinExponent()) * a.DivisionWidth());
        return a.ReverseLogScale() ? xEnd_ - off : off + xOrigin_;
    }
    // With origin 10, scale 10 and 50 pixels per division, 30 lies 100 pixels right of the origin.
    // Values beyond the axis are not clamped.
    return RoundEven((x - a.OriginValue()) * a.DivisionWidth() / a.ScalePerDivision()) + xOrigin_;
}

int TVKTgraph::RealY2Canvas(double y) const
{
    // The right axis is used only when it is both shown and selected; GetValues chooses the same
    // way.
    const TAxis& a = rightYAxis_ && useRightYAxis_ ? yAxisR_ : yAxisL_;
    if (a.LogAxis()) {
        if (!(y > 0))
            return 0;
        const int off = RoundEven((Log10(y) - a.MinExponent()) * a.DivisionWidth());
        return a.ReverseLogScale() ? off + yEnd_ : yOrigin_ - off;
    }
    return yOrigin_ - RoundEven((y - a.OriginValue()) * a.DivisionWidth() / a.ScalePerDivision());
}

void TVKTgraph::GetValues(int x, int y, double& xValue, double& yValue, int& xGraph, int& yGraph) const
{
    // The distances from the origin are given even outside the plot area, where both values are
    // reported as 0. A caller that must tell this from a real 0 can ask CursorInPlotArea.
    xGraph = x - xOrigin_;
    yGraph = yOrigin_ - y;
    if (!CursorInPlotArea(x, y)) {
        xValue = 0;
        yValue = 0;
        return;
    }
    const TAxis& X = xAxis_;
    const float xdw = float(X.DivisionWidth() == 0 ? 1 : X.DivisionWidth());
    float d = X.LogAxis() && X.ReverseLogScale() ? float(xEnd_ - x) / xdw : float(x - xOrigin_) / xdw;
    // The reverse of RealX2Canvas: 1.5 divisions at scale 10 and origin 10 give 25. On a
    // logarithmic axis the divisions are decades above the lowest exponent.
    xValue = X.LogAxis() ? Pow10(d) * Pow10(X.MinExponent()) : d * X.ScalePerDivision() + X.OriginValue();
    const TAxis& Y = rightYAxis_ && useRightYAxis_ ? yAxisR_ : yAxisL_;
    const float ydw = float(yAxisL_.DivisionWidth() == 0 ? 1 : yAxisL_.DivisionWidth());
    float e = Y.LogAxis() && Y.ReverseLogScale() ? float(y - yEnd_) / ydw : float(yOrigin_ - y) / ydw;
    yValue = Y.LogAxis() ? Pow10(e) * Pow10(Y.MinExponent()) : e * Y.ScalePerDivision() + Y.OriginValue();
}

bool TVKTgraph::CursorInPlotArea(int x, int y) const
{
    // The edges belong to the plot area, and yEnd_ is the smaller y.
    return xOrigin_ <= x && x <= xEnd_ && yEnd_ <= y && y <= yOrigin_;
}

}  // namespace kplot
