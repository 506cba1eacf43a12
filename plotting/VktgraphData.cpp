// TVKTgraph: data drawing (moves, lines, polylines, symbols) on every active
// destination, the data pen writers, and the zoom box with the mouse.
#include "plotting/Scaling.h"
#include "plotting/Vktgraph.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>

namespace kplot {

namespace {
int Abs(int v) { return v < 0 ? -v : v; }

// Pens whose result does not depend on how often a pixel is drawn; only for
// them may a long polyline be thinned without changing the picture.
bool Idempotent(const TGraphPen& p)
{
    // A broken line style runs its gaps along the path, so dropping points could shift them.
    if (p.Style != TPenStyle::psSolid && p.Style != TPenStyle::psInsideFrame)
        return false;
    // Merge and mask modes give the same pixel on a second pass: OR-ing 0x0F into 0xF0 gives 0xFF,
    // and doing it again still gives 0xFF. Modes outside this list, such as the inverting ones,
    // take the cautious answer.
    switch (p.Mode) {
    case TPenMode::pmBlack:
    case TPenMode::pmWhite:
    case TPenMode::pmCopy:
    case TPenMode::pmNotCopy:
    case TPenMode::pmMerge:
    case TPenMode::pmMask:
    case TPenMode::pmMergeNotPen:
    case TPenMode::pmMaskNotPen:
        return true;
    default:
        return false;
    }
}
}  // namespace

// Selects the plot-area clipping (or none) on the destinations of a data
// operation; the screen canvases go back to no clipping afterwards.
struct TVKTgraph_ClipScope {
    TGraphCanvas& bitmap;
    TGraphCanvas& canvas;
    // Runs on leaving the drawing method, whichever way it ends. The printer and metafile are not
    // touched here and keep the clip they were given.
    ~TVKTgraph_ClipScope()
    {
        bitmap.SetNoClip();
        canvas.SetNoClip();
    }
};

// Canvas y grows downward, so yEnd_ is the top edge and yOrigin_ the bottom. The +1 keeps the last
// column and row inside: a plot from x 50 to 250 is clipped at 50 and 251, which still shows
// column 250.
void TVKTgraph::SelectDataClip(bool metaAlso)
{
    if (clipData_) {
        bitmap_.SetClipRect(xOrigin_, yEnd_, xEnd_ + 1, yOrigin_ + 1);
        canvas_.SetClipRect(xOrigin_, yEnd_, xEnd_ + 1, yOrigin_ + 1);
        // printerPlotClip_ may be unset, in which case the printer's current clip is left alone.
        if (printerEnabled_ && printer_.IsBound() && printerPlotClip_)
            printer_.SetClipRect(printerPlotClip_->left(), printerPlotClip_->top(), printerPlotClip_->right() + 1,
                                 printerPlotClip_->bottom() + 1);
    } else {
        bitmap_.SetNoClip();
        canvas_.SetNoClip();
    }
    // With metaAlso false the metafile keeps whatever clip it has. QRect's right() and bottom()
    // are the last points inside, hence the +1 here as well.
    if (metaAlso && recording_ && metaEnhanced_) {
        const QRect r = clipData_ ? metaPlotClip_ : metaWholeClip_;
        meta_.SetClipRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    }
}

// Turns an axis value into an unrounded canvas x, so each destination can round at its own
// resolution. Linear example: x 15, origin value 10, 5 units per 40-pixel division and xOrigin_ 50
// give 5 * 40 / 5 + 50 = 90.
float TVKTgraph::ScaledX(double x) const
{
    const TAxis& a = xAxis_;
    if (a.LogAxis()) {
        // Written as a negated test so that NaN is caught together with zero and negative values.
        // The result 0 is the canvas edge, not the plot origin.
        if (!(x > 0))
            return 0;
        // One division covers one decade: with minimum exponent 1 and 40-pixel divisions, 1000
        // lies (3 - 1) * 40 = 80 pixels along, counted from xOrigin_, or back from xEnd_ on a
        // reversed scale.
        const float off = float((Log10(x) - a.MinExponent()) * a.DivisionWidth());
        return a.ReverseLogScale() ? float(xEnd_) - off : off + float(xOrigin_);
    }
    return float((x - a.OriginValue()) * a.DivisionWidth() / a.ScalePerDivision()) + float(xOrigin_);
}

float TVKTgraph::ScaledY(double y) const
{
    // The right axis needs both switches; turning useRightYAxis_ off, as the zoom drag does, sends
    // later values to the left axis.
    const TAxis& a = rightYAxis_ && useRightYAxis_ ? yAxisR_ : yAxisL_;
    if (a.LogAxis()) {
        if (!(y > 0))
            return 0;
        const float off = float((Log10(y) - a.MinExponent()) * a.DivisionWidth());
        // A normal scale climbs from yOrigin_ by subtracting, because y grows downward; a reversed
        // one starts at the top, yEnd_, and adds.
        return a.ReverseLogScale() ? off + float(yEnd_) : float(yOrigin_) - off;
    }
    const double o = a.UseAxis2() ? a.OriginValue2() : a.OriginValue();
    const double s = a.UseAxis2() ? a.ScalePerDivision2() : a.ScalePerDivision();
    return float(yOrigin_) - float((y - o) * a.DivisionWidth() / s);
}

// Takes doubles so a caller can pass unrounded positions: at scale 4, 10.3 becomes 41, while
// rounding to 10 first would give 40.
TGPoint TVKTgraph::MetaPoint(double x, double y) const
{
    return TGPoint{RoundEven(x * metaScale_), RoundEven(y * metaScale_)};
}

// Measures the canvas point from the plot origin, scales that distance, and then adds the
// printer's own origin. With factor 6, xOrigin_ 50 and printer origin 400, canvas x 60 becomes 10
// * 6 + 400 = 460, the same result MoveTo gets directly for plot x 10.
TGPoint TVKTgraph::PrinterPoint(double x, double y) const
{
    return TGPoint{RoundEven((x - xOrigin_) * double(printerScaleFactor_)) + printerXorigin_,
                   printerYorigin_ - RoundEven((yOrigin_ - y) * double(printerScaleFactor_))};
}

// LineTo stops just short of its target, so in Graph mode the end point is set as a separate
// pixel.
void TVKTgraph::EndPixel(TGraphCanvas& c, int x, int y, TColor color)
{
    if (lineMode_ == TLineMode::Graph)
        c.SetPixel(x, y, color);
}

// ----- moves and lines -----

void TVKTgraph::ScreenAndMetaTo(bool line)
{
    if (screenEnabled_) {
        if (line) {
            bitmap_.LineTo(xCanvas_, yCanvas_);
            EndPixel(bitmap_, xCanvas_, yCanvas_, penColor_);
            // The bitmap gets the stroke even while the control is hidden; the visible canvas has
            // to wait for Visible().
            if (Visible()) {
                canvas_.LineTo(xCanvas_, yCanvas_);
                EndPixel(canvas_, xCanvas_, yCanvas_, penColor_);
            }
        } else {
            bitmap_.MoveTo(xCanvas_, yCanvas_);
            canvas_.MoveTo(xCanvas_, yCanvas_);
        }
    }
    if (recording_) {
        const TGPoint m = MetaPoint(xCanvas_, yCanvas_);
        if (line) {
            meta_.LineTo(m.X, m.Y);
            EndPixel(meta_, m.X, m.Y, penColor_);
        } else {
            meta_.MoveTo(m.X, m.Y);
        }
    }
}

// Keeps the printer position twice: as device coordinates, which PlotLastPixel reads, and relative
// to the printer origin with y pointing up. Callers check that the printer is enabled and bound.
void TVKTgraph::PrinterTo(TGPoint p, bool line)
{
    printerXcanvas_ = p.X;
    printerYcanvas_ = p.Y;
    printerXGraph_ = p.X - printerXorigin_;
    printerYGraph_ = printerYorigin_ - p.Y;
    if (line) {
        printer_.LineTo(p.X, p.Y);
        EndPixel(printer_, p.X, p.Y, printMonoChrome_ ? clBlack : penColor_);
    } else {
        printer_.MoveTo(p.X, p.Y);
    }
}

// Takes pixels counted from the plot origin with y upward: with the origin at (50, 300), the point
// (10, 20) is canvas (60, 280). Nothing is painted, so no clip is selected and frameOnly_ stays as
// it is.
void TVKTgraph::MoveTo(int x, int y)
{
    xCanvas_ = x + xOrigin_;
    yCanvas_ = yOrigin_ - y;
    xGraph_ = x;
    yGraph_ = y;
    ScreenAndMetaTo(false);
    if (printerEnabled_ && printer_.IsBound())
        PrinterTo(TGPoint{RoundEven(x * double(printerScaleFactor_)) + printerXorigin_,
                          printerYorigin_ - RoundEven(double(printerScaleFactor_) * y)},
                  false);
}

void TVKTgraph::LineTo(int x, int y)
{
    // The clip has to be in place before the first stroke; the scope object below lifts it from
    // the screen canvases on return.
    SelectDataClip(true);
    TVKTgraph_ClipScope scope{bitmap_, canvas_};
    // With wide metafile lines the recorded pen takes the printer's width instead of the screen's.
    if (recording_ && metaWideLines_)
        meta_.Pen.Width = printerPenWidth_;
    xCanvas_ = x + xOrigin_;
    yCanvas_ = yOrigin_ - y;
    xGraph_ = x;
    yGraph_ = y;
    ScreenAndMetaTo(true);
    if (printerEnabled_ && printer_.IsBound())
        PrinterTo(TGPoint{RoundEven(x * double(printerScaleFactor_)) + printerXorigin_,
                          printerYorigin_ - RoundEven(double(printerScaleFactor_) * y)},
                  true);
    // Data has now been drawn, so the picture is more than its frame.
    frameOnly_ = false;
}

// Works like MoveTo but takes axis values. The screen position is rounded, while the printer gets
// the unrounded fx and fy, so its finer grid is not limited to whole screen pixels.
void TVKTgraph::MoveScaledTo(double x, double y)
{
    const float fx = ScaledX(x), fy = ScaledY(y);
    xCanvas_ = RoundEven(fx);
    yCanvas_ = RoundEven(fy);
    xGraph_ = xCanvas_ - xOrigin_;
    yGraph_ = yOrigin_ - yCanvas_;
    ScreenAndMetaTo(false);
    if (printerEnabled_ && printer_.IsBound())
        PrinterTo(PrinterPoint(fx, fy), false);
}

void TVKTgraph::LineScaledTo(double x, double y)
{
    SelectDataClip(true);
    TVKTgraph_ClipScope scope{bitmap_, canvas_};
    if (recording_ && metaWideLines_)
        meta_.Pen.Width = printerPenWidth_;
    // Both coordinates are computed once and shared, so screen and printer start from the same
    // unrounded point.
    const float fx = ScaledX(x), fy = ScaledY(y);
    xCanvas_ = RoundEven(fx);
    yCanvas_ = RoundEven(fy);
    xGraph_ = xCanvas_ - xOrigin_;
    yGraph_ = yOrigin_ - yCanvas_;
    ScreenAndMetaTo(true);
    if (printerEnabled_ && printer_.IsBound())
        PrinterTo(PrinterPoint(fx, fy), true);
    frameOnly_ = false;
}

// ----- polylines -----

namespace {
// Thins long polylines before drawing, provided the pen allows it; short ones go out directly. The
// scratch vector must not be the buffer behind pts, since PolyLineScaled passes work_ as its
// points.
void ScreenPolyline(TGraphCanvas& c, const TGPoint* pts, int count, std::vector<TGPoint>& thin)
{
    if (count > 64 && Idempotent(c.Pen)) {
        ThinPolyline(pts, count, thin);
        c.PolyLine(thin.data(), int(thin.size()));
    } else {
        c.PolyLine(pts, count);
    }
}
}  // namespace

// Expects work_ to hold count points already converted by MetaPoint.
void TVKTgraph::MetaPolyline(int count)
{
    if (metaWideLines_)
        meta_.Pen.Width = printerPenWidth_;
    UpdateMetaPen();
    meta_.PolyLine(work_.data(), count);
}

// Expects work_ to hold count points converted by PrinterPoint. count must be at least 1 because
// the last point is indexed; both callers reject smaller counts.
void TVKTgraph::PrinterPolyline(int count)
{
    // Records the last point as the printer position first, since the end pixel below and a later
    // PlotLastPixel read it from there.
    PrinterTo(work_[size_t(count - 1)], false);
    printer_.PolyLine(work_.data(), count);
    if (lineMode_ == TLineMode::Graph)
        printer_.SetPixel(printerXcanvas_, printerYcanvas_, printMonoChrome_ ? clBlack : penColor_);
}

// Points are canvas coordinates, not offsets from the plot origin as in LineTo. The last one
// becomes the current position. A null array or a count below 1 changes nothing.
void TVKTgraph::PolyLine(const TGPoint* points, int, int count)
{
    if (!points || count < 1)
        return;
    SelectDataClip(false);
    TVKTgraph_ClipScope scope{bitmap_, canvas_};
    const TGPoint last = points[count - 1];
    xCanvas_ = last.X;
    yCanvas_ = last.Y;
    xGraph_ = xCanvas_ - xOrigin_;
    yGraph_ = yOrigin_ - yCanvas_;
    ScreenPolyline(bitmap_, points, count, workThin_);
    if (lineMode_ == TLineMode::Graph) {
        bitmap_.SetPixel(last.X, last.Y, penColor_);
        canvas_.SetPixel(last.X, last.Y, penColor_);
    }
    if (Visible())
        ScreenPolyline(canvas_, points, count, workThin_);
    if (recording_) {
        // work_ is shared scratch: it is filled and drawn for the metafile, then overwritten for
        // the printer, so each fill must be followed by its own drawing call.
        work_.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            work_[size_t(i)] = MetaPoint(points[i].X, points[i].Y);
        MetaPolyline(count);
    }
    if (printerEnabled_ && printer_.IsBound()) {
        work_.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            work_[size_t(i)] = PrinterPoint(points[i].X, points[i].Y);
        PrinterPolyline(count);
    }
    frameOnly_ = false;
}

// Takes separate arrays of axis values, each holding at least count entries. The values are scaled
// once, then rounded separately for metafile, screen and printer.
void TVKTgraph::PolyLineScaled(const double* x, int, const double* y, int, int count)
{
    if (!x || !y || count < 1)
        return;
    SelectDataClip(true);
    TVKTgraph_ClipScope scope{bitmap_, canvas_};
    // The unrounded positions are kept apart from work_, because work_ is overwritten for every
    // destination in turn.
    std::vector<float> fx(static_cast<size_t>(count)), fy(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        fx[size_t(i)] = ScaledX(x[i]);
        fy[size_t(i)] = ScaledY(y[i]);
    }
    if (recording_) {
        work_.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            work_[size_t(i)] = MetaPoint(fx[size_t(i)], fy[size_t(i)]);
        MetaPolyline(count);
    }
    // The metafile points have been drawn by now, so the buffer can take the screen points. It
    // keeps this size for the printer loop further down.
    work_.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        work_[size_t(i)] = TGPoint{RoundEven(fx[size_t(i)]), RoundEven(fy[size_t(i)])};
    const TGPoint last = work_[size_t(count - 1)];
    ScreenPolyline(bitmap_, work_.data(), count, workThin_);
    bitmap_.SetPixel(last.X, last.Y, penColor_);
    if (Visible()) {
        ScreenPolyline(canvas_, work_.data(), count, workThin_);
        if (lineMode_ == TLineMode::Graph)
            canvas_.SetPixel(last.X, last.Y, penColor_);
    }
    xCanvas_ = last.X;
    yCanvas_ = last.Y;
    xGraph_ = xCanvas_ - xOrigin_;
    yGraph_ = yOrigin_ - yCanvas_;
    if (printerEnabled_ && printer_.IsBound()) {
        for (int i = 0; i < count; ++i)
            work_[size_t(i)] = PrinterPoint(fx[size_t(i)], fy[size_t(i)]);
        PrinterPolyline(count);
    }
    frameOnly_ = false;
}

// ----- symbols -----

void TVKTgraph::SetSymbolStyle(TSymbolStyle style, int size, int penWidth, TColor penColor, TColor brushColor,
                               TBrushStyle brushStyle)
{
    symStyle_ = style;
    symSize_ = size;
    symPenWidth_ = penWidth;
    symPenColor_ = penColor;
    symBrushColor_ = brushColor;
    symBrushStyle_ = brushStyle;
}

// Draws one symbol at canvas point (x, y), converted to the units of c. The address of c tells
// which destination it is and so which scale, pen width and stored position apply.
void TVKTgraph::SymbolOut(int x, int y, TGraphCanvas& c)
{
    SelectDataClip(true);
    const TGraphPen savedPen = c.Pen;
    const TGraphBrush savedBrush = c.Brush;
    c.Pen.Style = TPenStyle::psSolid;
    c.Pen.Color = symPenColor_;
    c.Pen.Width = symPenWidth_;
    c.Brush = TGraphBrush{symBrushColor_, symBrushStyle_};
    int px = x, py = y;
    double g = 1;
    if (&c == &printer_) {
        c.Pen.Width = printerPenWidth_;
        if (printMonoChrome_) {
            // black on white paper
            c.Pen.Color = clBlack;
            // A filled symbol turns white inside, so it still covers the line beneath it; a clear
            // brush stays clear.
            if (c.Brush.Style != TBrushStyle::bsClear)
                c.Brush = TGraphBrush{clWhite, TBrushStyle::bsSolid};
        }
        const TGPoint p = PrinterPoint(x, y);
        px = p.X;
        py = p.Y;
        printerXcanvas_ = px;
        printerYcanvas_ = py;
        printerXGraph_ = px - printerXorigin_;
        printerYGraph_ = printerYorigin_ - py;
        g = printerScaleFactor_;
    } else if (&c == &meta_) {
        if (metaWideLines_) {
            c.Pen.Width = printerPenWidth_;
            UpdateMetaPen();
        }
        const TGPoint p = MetaPoint(x, y);
        px = p.X;
        py = p.Y;
        g = metaScale_;
    } else {
        // The symbol's point is the screen pen position.
        xCanvas_ = x;
        yCanvas_ = y;
        xGraph_ = x - xOrigin_;
        yGraph_ = yOrigin_ - y;
    }
    const double S = symSize_;
    // symSize_ is half the symbol's extent, scaled to the destination.
    const int r = RoundEven(S * g);
    const int b = RoundEven(2 * S * g / 3);
    // A triangle is about 2 * S high with its centroid on the data point, one third of the height
    // above the base. For S 5 and g 1, b is 3 and a is 10 - 3 = 7; subtracting keeps the two parts
    // equal to the rounded height.
    const int a = RoundEven(2 * S * g) - b;
    auto plus = [&] {
        c.MoveTo(px, py - r);
        c.LineTo(px, py + r + 1);
        c.MoveTo(px - r, py);
        c.LineTo(px + r, py);
    };
    // The +1 makes up for the end pixel LineTo leaves out: around (10, 10) with r 3, the first
    // stroke runs from (7, 7) towards (14, 14) and last paints (13, 13).
    auto cross = [&] {
        c.MoveTo(px - r, py - r);
        c.LineTo(px + r + 1, py + r + 1);
        c.MoveTo(px - r, py + r);
        c.LineTo(px + r + 1, py - r - 1);
    };
    switch (symStyle_) {
    // The right and bottom bounds are exclusive, so +1 centers the shape: x 10 with r 3 covers
    // columns 7 to 13.
    case TSymbolStyle::syCircle: c.Ellipse(px - r, py - r, px + r + 1, py + r + 1); break;
    case TSymbolStyle::sySquare: c.Rectangle(px - r, py - r, px + r + 1, py + r + 1); break;
    case TSymbolStyle::syTriangle: {
        const TGPoint pts[3] = {{px, py - a}, {px - r, py + b}, {px + r, py + b}};
        c.Polygon(pts, 3);
        break;
    }
    case TSymbolStyle::syInvertedTriangle: {
        const TGPoint pts[3] = {{px, py + a}, {px - r, py - b}, {px + r, py - b}};
        c.Polygon(pts, 3);
        break;
    }
    case TSymbolStyle::syDiamond: {
        const TGPoint pts[4] = {{px, py - r}, {px - r, py}, {px, py + r}, {px + r, py}};
        c.Polygon(pts, 4);
        break;
    }
    case TSymbolStyle::syPlus: plus(); break;
    case TSymbolStyle::syCross: cross(); break;
    case TSymbolStyle::syStar:
        plus();
        cross();
        break;
    }
    // The destination's pen and brush belong to the data lines, so the symbol's settings must not
    // outlast it.
    c.Pen = savedPen;
    c.Brush = savedBrush;
    // Leaves the pen on the data point rather than at the end of the last stroke, so a following
    // line starts from the symbol's center.
    c.MoveTo(px, py);
    if (&c != &printer_ && &c != &meta_)
        c.SetNoClip();
}

// Takes pixels from the plot origin with y upward, whereas MakeSymbol takes canvas coordinates.
void TVKTgraph::DrawSymbol(int x, int y)
{
    const int cx = x + xOrigin_, cy = yOrigin_ - y;
    if (screenEnabled_) {
        SymbolOut(cx, cy, bitmap_);
        if (Visible())
            SymbolOut(cx, cy, canvas_);
    }
    if (recording_)
        SymbolOut(cx, cy, meta_);
    if (printerEnabled_ && printer_.IsBound())
        SymbolOut(cx, cy, printer_);
    frameOnly_ = false;
}

void TVKTgraph::MakeSymbol(int x, int y)
{
    if (screenEnabled_) {
        SymbolOut(x, y, bitmap_);
        if (Visible() && x >= 0 && y >= 0)
            SymbolOut(x, y, canvas_);
    }
    if (recording_)
        SymbolOut(x, y, meta_);
    if (printerEnabled_ && printer_.IsBound())
        SymbolOut(x, y, printer_);
    frameOnly_ = false;
}

// The position becomes whole canvas pixels here, so printer and metafile symbols are scaled from
// the rounded point.
void TVKTgraph::DrawSymbolScaled(double x, double y) { MakeSymbol(RealX2Canvas(x), RealY2Canvas(y)); }

void TVKTgraph::PolySymbol(const TGPoint* points, int high, int count, bool connect)
{
    if (!points || count < 1)
        return;
    // The line goes first so that the symbols lie on top of it.
    if (connect)
        PolyLine(points, high, count);
    for (int i = 0; i < count; ++i)
        MakeSymbol(points[i].X, points[i].Y);
}

void TVKTgraph::PolySymbolScaled(const double* x, int xHigh, const double* y, int yHigh, int count, bool connect)
{
    if (!x || !y || count < 1)
        return;
    if (connect)
        PolyLineScaled(x, xHigh, y, yHigh, count);
    for (int i = 0; i < count; ++i)
        DrawSymbolScaled(x[i], y[i]);
}

// Repeats the pixel at the current position. The printer uses its own stored position, which may
// have been rounded from finer values than xCanvas_ and yCanvas_.
void TVKTgraph::PlotLastPixel()
{
    canvas_.SetPixel(xCanvas_, yCanvas_, penColor_);
    bitmap_.SetPixel(xCanvas_, yCanvas_, penColor_);
    if (recording_) {
        const TGPoint m = MetaPoint(xCanvas_, yCanvas_);
        meta_.SetPixel(m.X, m.Y, penColor_);
    }
    if (printerEnabled_ && printer_.IsBound())
        printer_.SetPixel(printerXcanvas_, printerYcanvas_, printMonoChrome_ ? clBlack : penColor_);
}

void TVKTgraph::UpdateMetaPen()
{
    // The metafile canvas keeps its pen as state; every recorded operation
    // uses it as it stands, so nothing has to be remade here.
}

// ----- pen writers -----

void TVKTgraph::SetPlotColor(TColor v)
{
    if (recording_) {
        meta_.Pen.Color = v;
        UpdateMetaPen();
    }
    penColor_ = v;
    canvas_.Pen.Color = v;
    bitmap_.Pen.Color = v;
    // On a monochrome printer the pen stays black whatever color is chosen; penColor_ still keeps
    // the requested one.
    if (printerEnabled_)
        printer_.Pen.Color = printMonoChrome_ ? clBlack : v;
}

// The printer is left out because its line width is set through SetPrinterPenWidth.
void TVKTgraph::SetPenWidth(int v)
{
    if (recording_) {
        meta_.Pen.Width = v;
        UpdateMetaPen();
    }
    penWidth_ = Abs(v);
    canvas_.Pen.Width = penWidth_;
    bitmap_.Pen.Width = penWidth_;
}

// The mode also decides whether ScreenPolyline may thin: an inverting mode makes it draw every
// point.
void TVKTgraph::SetPenMode(TPenMode v)
{
    if (recording_) {
        meta_.Pen.Mode = v;
        UpdateMetaPen();
    }
    penMode_ = v;
    canvas_.Pen.Mode = v;
    bitmap_.Pen.Mode = v;
    if (printerEnabled_)
        printer_.Pen.Mode = v;
}

// As with the mode, a style other than solid or inside-frame turns off thinning for long screen
// polylines.
void TVKTgraph::SetPenStyle(TPenStyle v)
{
    penStyle_ = v;
    canvas_.Pen.Style = v;
    bitmap_.Pen.Style = v;
    if (recording_) {
        meta_.Pen.Style = v;
        UpdateMetaPen();
    }
    if (printerEnabled_)
        printer_.Pen.Style = v;
}

void TVKTgraph::SetPrinterPenWidth(int v)
{
    if (v == printerPenWidth_)
        return;
    // Besides the printer, this width serves metafile lines while metaWideLines_ is on.
    printerPenWidth_ = v;
    printer_.Pen.Width = v;
}

// ----- zoom box -----

float TVKTgraph::RightAxisValue(int y) const
{
    if (!rightYAxis_)
        return 0;
    const TAxis& R = yAxisR_;
    // The division width comes from the left axis; a zero width counts as 1 to avoid dividing by
    // zero.
    const float dw = float(yAxisL_.DivisionWidth() == 0 ? 1 : yAxisL_.DivisionWidth());
    const float f = R.LogAxis() && R.ReverseLogScale() ? float(y - yEnd_) / dw : float(yOrigin_ - y) / dw;
    if (R.LogAxis())
        return float(Pow10(f) * Pow10(R.MinExponent()));
    return float(f * R.ScalePerDivision() + R.OriginValue());
}

// Uses the pens as they stand, so the caller must have set the inverting band pen on both
// canvases. If all corners coincide, the lines have no length and nothing is drawn.
void TVKTgraph::DrawBand(int x1, int y1, int x2, int y2)
{
    // A closed rectangle: every outline pixel is drawn once, so drawing it
    // twice with the inverting pen removes it.
    for (TGraphCanvas* c : {&canvas_, &bitmap_}) {
        c->SetNoClip();
        c->MoveTo(x1, y1);
        c->LineTo(x2, y1);
        c->LineTo(x2, y2);
        c->LineTo(x1, y2);
        c->LineTo(x1, y1);
    }
}

void TVKTgraph::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TZoomBox& z = zoomBox_;
    const int ox = x, oy = y;
    // The match is exact: an extra key or button held down keeps the zoom from starting.
    if (z.enabled_ && shift == z.required_) {
        // A drag whose release did not match is still open: the pen and the
        // right-axis switch saved at its press stay the ones to give back.
        const bool open = z.dragging_;
        if (!open)
            savedCanvasPen_ = canvas_.Pen;
        // Not-xor undoes itself: screen 0xF0 with pen 0x0F gives 0x00, and a second pass gives
        // 0xF0 again. This pen stays selected until the matching release, and MouseMove relies on
        // that.
        const TGraphPen band{z.color_, 1, TPenStyle::psSolid, TPenMode::pmNotXor};
        canvas_.Pen = band;
        bitmap_.Pen = band;
        if (open && !z.erased_)
            DrawBand(z.anchorX_, z.anchorY_, z.currentX_, z.currentY_);  // removes its band
        // std::clamp requires its lower bound not to exceed the upper one; the inner max and min
        // ensure this even if the plot ends are reversed.
        x = std::clamp(x, xOrigin_, std::max(xOrigin_, xEnd_));
        y = std::clamp(y, std::min(yEnd_, yOrigin_), yOrigin_);
        z.dragging_ = true;
        z.anchorX_ = z.currentX_ = x;
        z.anchorY_ = z.currentY_ = y;
        if (!open)
            z.savedUseRightYAxis_ = useRightYAxis_;
        // Stays off for the whole drag. The right-axis value is worked out separately by
        // RightAxisValue.
        useRightYAxis_ = false;
        double xv = 0, yv = 0;
        int xg = 0, yg = 0;
        GetValues(x, y, xv, yv, xg, yg);
        z.anchorXValue_ = float(xv);
        z.anchorYValue_ = float(yv);
        z.anchorY2Value_ = RightAxisValue(y);
    }
    // Handlers receive the mouse position as it came in, not the one clamped to the plot.
    if (OnMouseDown)
        OnMouseDown(this, button, shift, ox, oy);
}

void TVKTgraph::MouseMove(TShiftState shift, int x, int y)
{
    TZoomBox& z = zoomBox_;
    const int ox = x, oy = y;
    if (z.enabled_ && z.dragging_) {
        frameOnly_ = false;
        x = std::clamp(x, xOrigin_, std::max(xOrigin_, xEnd_));
        y = std::clamp(y, std::min(yEnd_, yOrigin_), yOrigin_);
        // The first call removes the old band and the second draws the new one, so the order of
        // stored and new corners matters. On the first move the old band is a single point, which
        // draws nothing.
        DrawBand(z.anchorX_, z.anchorY_, z.currentX_, z.currentY_);
        DrawBand(z.anchorX_, z.anchorY_, x, y);
        z.currentX_ = x;
        z.currentY_ = y;
        z.erased_ = false;
    }
    if (OnMouseMove)
        OnMouseMove(this, shift, ox, oy);
}

void TVKTgraph::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TZoomBox& z = zoomBox_;
    const int ox = x, oy = y;
    // Qt's buttons() no longer includes the button just released, so it is added back before
    // comparing: if left plus shift is required, the release reports shift alone.
    TShiftState released = button == TMouseButton::mbLeft    ? ssLeft
                           : button == TMouseButton::mbRight ? ssRight
                                                             : ssMiddle;
    if (z.enabled_ && z.dragging_ && (shift | released) == z.required_) {
        z.dragging_ = false;
        x = std::clamp(x, xOrigin_, std::max(xOrigin_, xEnd_));
        y = std::clamp(y, std::min(yEnd_, yOrigin_), yOrigin_);
        // The band follows the release point, so erasing it later takes
        // exactly what is on the screen.
        if (x != z.currentX_ || y != z.currentY_) {
            DrawBand(z.anchorX_, z.anchorY_, z.currentX_, z.currentY_);
            DrawBand(z.anchorX_, z.anchorY_, x, y);
            z.currentX_ = x;
            z.currentY_ = y;
            z.erased_ = false;
        }
        // Switched off again in case it was changed during the drag, then set back to the value
        // saved at the press.
        useRightYAxis_ = false;
        double xv = 0, yv = 0;
        int xg = 0, yg = 0;
        GetValues(x, y, xv, yv, xg, yg);
        useRightYAxis_ = z.savedUseRightYAxis_;
        const int ax = z.anchorX_, ay = z.anchorY_;
        // A usable zoom needs extent in both directions; a plain click or a straight line does not
        // count.
        const bool valid = x != ax && y != ay;
        if (valid) {
            z.validZoom_ = true;
            z.left_ = std::min(x, ax);
            z.right_ = std::max(x, ax);
            // Values follow their pixel edge, not their size. Dragging from x 200 back to 120
            // makes the release value the left one; on a reversed axis it may be the larger of the
            // two.
            z.xScaledLeft_ = x < ax ? float(xv) : z.anchorXValue_;
            z.xScaledRight_ = x < ax ? z.anchorXValue_ : float(xv);
            const float y2 = RightAxisValue(y);
            // A larger y is lower on the canvas, so here the drag went downward and the anchor is
            // the top edge.
            if (y > ay) {
                z.top_ = ay;
                z.bottom_ = y;
                z.yScaledTop_ = z.anchorYValue_;
                z.yScaledBottom_ = float(yv);
                z.secondYScaledTop_ = z.anchorY2Value_;
                z.secondYScaledBottom_ = y2;
            } else {
                z.top_ = y;
                z.bottom_ = ay;
                z.yScaledTop_ = float(yv);
                z.yScaledBottom_ = z.anchorYValue_;
                z.secondYScaledTop_ = y2;
                z.secondYScaledBottom_ = z.anchorY2Value_;
            }
        } else {
            z.validZoom_ = false;
            z.left_ = z.right_ = z.top_ = z.bottom_ = 0;
            z.xScaledLeft_ = z.xScaledRight_ = z.yScaledTop_ = z.yScaledBottom_ = 0;
            z.secondYScaledTop_ = z.secondYScaledBottom_ = 0;
            // A flat band left two inverted pixels; drawing its line once
            // more there and back removes them from both images.
            for (TGraphCanvas* c : {&canvas_, &bitmap_}) {
                // For a band from x 10 to 14, the way out paints 10 to 13 and the way back 14 to
                // 11. Pixels 11 to 13 cancel, leaving 10 and 14 inverted, and the same trip once
                // more restores those two.
                if (y == ay) {
                    c->MoveTo(ax, y);
                    c->LineTo(x, y);
                    c->LineTo(ax, y);
                } else if (x == ax) {
                    c->MoveTo(x, ay);
                    c->LineTo(x, y);
                    c->LineTo(x, ay);
                }
            }
            z.erased_ = true;
        }
        if (valid && z.autoErase_)
            EraseZoomBox();
        // Restored last because removing the band above needs the inverting pen. One saved pen
        // serves both canvases, as the pen setters give both the same values.
        canvas_.Pen = savedCanvasPen_;
        bitmap_.Pen = savedCanvasPen_;
    }
    if (OnMouseUp)
        OnMouseUp(this, button, shift, ox, oy);
}

// Removes the band a finished zoom left on screen by drawing it once more. It selects the band pen
// itself, so it also works long after the drag. A second call draws nothing, because erased_ is
// then set.
void TVKTgraph::EraseZoomBox()
{
    TZoomBox& z = zoomBox_;
    if (!z.erased_ && z.enabled_) {
        const TGraphPen saved = canvas_.Pen;
        const TGraphPen band{z.color_, 1, TPenStyle::psSolid, TPenMode::pmNotXor};
        canvas_.Pen = band;
        bitmap_.Pen = band;
        DrawBand(z.left_, z.top_, z.right_, z.bottom_);
        canvas_.Pen = saved;
        bitmap_.Pen = saved;
    }
    z.erased_ = true;
}

// ----- Qt mouse events -----

namespace {
TShiftState KeysOf(Qt::KeyboardModifiers m)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    return s;
}
TShiftState ButtonsOf(Qt::MouseButtons b)
{
    TShiftState s = 0;
    if (b & Qt::LeftButton)
        s |= ssLeft;
    if (b & Qt::RightButton)
        s |= ssRight;
    if (b & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}
// Returns false for other buttons and leaves out unset, so callers must return before reading it.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out)
{
    switch (b) {
    case Qt::LeftButton: out = TMouseButton::mbLeft; return true;
    case Qt::RightButton: out = TMouseButton::mbRight; return true;
    case Qt::MiddleButton: out = TMouseButton::mbMiddle; return true;
    default: return false;
    }
}
}  // namespace

TShiftState TVKTgraph::ShiftOf(const QMouseEvent* e) const
{
    return KeysOf(e->modifiers()) | ButtonsOf(e->buttons());
}

void TVKTgraph::mousePressEvent(QMouseEvent* e)
{
    TMouseButton b;
    if (!ButtonOf(e->button(), b))
        return;
    // Qt reports a fractional position within the widget; it is rounded to whole pixels here.
    const QPoint p = e->position().toPoint();
    MouseDown(b, ShiftOf(e), p.x(), p.y());
}

void TVKTgraph::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    MouseMove(ShiftOf(e), p.x(), p.y());
}

void TVKTgraph::mouseReleaseEvent(QMouseEvent* e)
{
    TMouseButton b;
    if (!ButtonOf(e->button(), b))
        return;
    const QPoint p = e->position().toPoint();
    MouseUp(b, ShiftOf(e), p.x(), p.y());
    // Comes after MouseUp, so a click handler already sees the finished zoom state. A left drag
    // released inside the widget counts as a click too.
    if (b == TMouseButton::mbLeft && rect().contains(p) && OnClick)
        OnClick(this);
}

void TVKTgraph::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (OnDblClick)
        OnDblClick(this);
    // QWidget's default handler forwards to mousePressEvent, so the second press of a double click
    // still reaches MouseDown, after OnDblClick.
    QWidget::mouseDoubleClickEvent(e);
}

}  // namespace kplot
