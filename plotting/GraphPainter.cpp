/*
 * Draws lines, shapes, text and images on either a bound QImage or a bound QPainter. Most calls go
 * through Paint, which sets up clip, mode, pen and brush afresh, runs the drawing body and then
 * reports through OnDraw. Thin lines on 32-bit images take another path: RasterOwn selects it and
 * RasterSegment writes the pixels itself, which gives exact raster modes, dashes and end points.
 * Both paths share the pen, the clip rectangle and the pen position, while the dash position
 * serves the pixel path. A target must be bound before drawing, and binding one kind drops the
 * other.
 */
#include "plotting/GraphPainter.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>
#include <QPolygonF>
#include <algorithm>

namespace kplot {

namespace {

QColor QColorOf(TColor c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

// The defaults describe pmCopy: the shape is drawn plainly in its own colour.
struct ModeInfo {
    bool draw = true;          // pmNop draws nothing
    bool raster = false;       // composition is a raster operation
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    std::optional<TColor> forced;  // pmBlack / pmWhite
};

// Gives Qt's counterpart of each pen mode. Combine does the same arithmetic for our own pixels, so
// a change to one table needs the same change in the other. For example pmNotMerge is ~(pen |
// dst), which equals ~pen & ~dst and so maps to NotSourceAndNotDestination.
ModeInfo InfoOf(TPenMode m)
{
    ModeInfo i;
    auto r = [&](QPainter::CompositionMode cm) {
        i.raster = true;
        i.mode = cm;
    };
    switch (m) {
    case TPenMode::pmBlack: i.forced = clBlack; break;
    case TPenMode::pmWhite: i.forced = clWhite; break;
    case TPenMode::pmNop: i.draw = false; break;
    case TPenMode::pmNot: r(QPainter::RasterOp_NotDestination); break;
    case TPenMode::pmCopy: break;
    case TPenMode::pmNotCopy: r(QPainter::RasterOp_NotSource); break;
    case TPenMode::pmMergePenNot: r(QPainter::RasterOp_SourceOrNotDestination); break;
    case TPenMode::pmMaskPenNot: r(QPainter::RasterOp_SourceAndNotDestination); break;
    case TPenMode::pmMergeNotPen: r(QPainter::RasterOp_NotSourceOrDestination); break;
    case TPenMode::pmMaskNotPen: r(QPainter::RasterOp_NotSourceAndDestination); break;
    case TPenMode::pmMerge: r(QPainter::RasterOp_SourceOrDestination); break;
    case TPenMode::pmNotMerge: r(QPainter::RasterOp_NotSourceAndNotDestination); break;
    case TPenMode::pmMask: r(QPainter::RasterOp_SourceAndDestination); break;
    case TPenMode::pmNotMask: r(QPainter::RasterOp_NotSourceOrNotDestination); break;
    case TPenMode::pmXor: r(QPainter::RasterOp_SourceXorDestination); break;
    case TPenMode::pmNotXor: r(QPainter::RasterOp_NotSourceXorDestination); break;
    }
    return i;
}

Qt::PenStyle QtStyleOf(TPenStyle s)
{
    switch (s) {
    case TPenStyle::psSolid: return Qt::SolidLine;
    case TPenStyle::psDash: return Qt::DashLine;
    case TPenStyle::psDot: return Qt::DotLine;
    case TPenStyle::psDashDot: return Qt::DashDotLine;
    case TPenStyle::psDashDotDot: return Qt::DashDotDotLine;
    case TPenStyle::psClear: return Qt::NoPen;
    // Drawn as an ordinary solid line; the outline is not moved inwards.
    case TPenStyle::psInsideFrame: return Qt::SolidLine;
    }
    return Qt::SolidLine;
}

Qt::BrushStyle QtBrushOf(TBrushStyle s)
{
    switch (s) {
    case TBrushStyle::bsSolid: return Qt::SolidPattern;
    case TBrushStyle::bsClear: return Qt::NoBrush;
    case TBrushStyle::bsHorizontal: return Qt::HorPattern;
    case TBrushStyle::bsVertical: return Qt::VerPattern;
    case TBrushStyle::bsFDiagonal: return Qt::FDiagPattern;
    case TBrushStyle::bsBDiagonal: return Qt::BDiagPattern;
    case TBrushStyle::bsCross: return Qt::CrossPattern;
    case TBrushStyle::bsDiagCross: return Qt::DiagCrossPattern;
    }
    return Qt::SolidPattern;
}

}  // namespace


namespace {
// Cuts the segment a-b to the rectangle; false when nothing is left.
// Used on painters whose device may not clip itself (SVG).
bool ClipSegment(QPointF& a, QPointF& b, const QRectF& r)
{
    // The segment is treated as a + t * (b - a), and t0..t1 is the part still inside. Each pass
    // tests one edge, in the order left, right, top, bottom. For a = (0,5), b = (20,5) and a right
    // edge at 10, p is 20 and q is 10, so t1 drops to 0.5 and b becomes (10,5).
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment is either wholly on the outer side or not limited by
        // the edge, and dividing by p would fail.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the line enters across this edge, so it can only raise t0; a positive
        // one means it leaves and can only lower t1. When the two cross, nothing is inside.
        if (p[i] < 0) {
            if (t > t1)
                return false;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return false;
            if (t < t1)
                t1 = t;
        }
    }
    // Both ends are computed from the original start, which the next line overwrites.
    const QPointF a0 = a;
    a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
    b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
    return true;
}
}  // namespace

// Only the pointer is kept, so the image must stay alive until Unbind or another bind.
void TGraphCanvas::BindImage(QImage* image)
{
    image_ = image;
    painter_ = nullptr;
}

void TGraphCanvas::BindPainter(QPainter* painter)
{
    painter_ = painter;
    image_ = nullptr;
}

void TGraphCanvas::Unbind()
{
    painter_ = nullptr;
    image_ = nullptr;
}

// With nothing bound the result is a default QSize, which Qt treats as invalid (-1 by -1), not as
// 0 by 0.
QSize TGraphCanvas::DeviceSize() const
{
    if (image_)
        return image_->size();
    if (painter_ && painter_->device())
        return QSize(painter_->device()->width(), painter_->device()->height());
    return QSize();
}

// Images are taken as 96 dpi whatever resolution they carry themselves; only a painter's device is
// asked.
int TGraphCanvas::DeviceDpiX() const
{
    if (image_)
        return 96;
    if (painter_ && painter_->device())
        return painter_->device()->logicalDpiX();
    return 96;
}

void TGraphCanvas::SetFont(const TFontStyle& style, int pixelSize)
{
    fontStyle_ = style;
    // Qt accepts only pixel sizes above zero, so smaller requests become 1.
    fontPx_ = pixelSize < 1 ? 1 : pixelSize;
}

// Measuring and drawing both build their font here, so that text is measured with the same
// settings it is drawn with.
QFont TGraphCanvas::MakeQFont() const
{
    QFont f(fontStyle_.Name);
    f.setPixelSize(fontPx_);
    f.setBold(fontStyle_.Bold);
    f.setItalic(fontStyle_.Italic);
    f.setUnderline(fontStyle_.Underline);
    f.setStrikeOut(fontStyle_.StrikeOut);
    // Without kerning, the space between two characters does not depend on which pair they form.
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferFullHinting);
    if (!textAntialias_)
        f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

void TGraphCanvas::SetClipRect(int left, int top, int right, int bottom)
{
    // The right and bottom arguments are exclusive, but this QRect constructor takes the last
    // included corner. SetClipRect(0, 0, 10, 10) therefore covers pixels 0 to 9 both ways.
    clip_ = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TGraphCanvas::SetNoClip() { clip_.reset(); }

void TGraphCanvas::ApplyPen(QPainter& p) const
{
    const ModeInfo mi = InfoOf(Pen.Mode);
    QPen pen(QColorOf(mi.forced ? *mi.forced : Pen.Color));
    pen.setStyle(QtStyleOf(Pen.Style));
    // A negative width counts by its magnitude, and 0 gives a one pixel line.
    const int w = Pen.Width < 0 ? -Pen.Width : Pen.Width;
    if (w <= 1) {
        pen.setWidth(1);
        // A cosmetic pen stays one pixel wide whatever scaling the painter carries.
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);  // leaves out the end pixel
        pen.setJoinStyle(Qt::MiterJoin);
    } else {
        pen.setWidth(w);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    p.setPen(pen);
}

void TGraphCanvas::ApplyBrush(QPainter& p) const
{
    // Fills follow the pen's mode too: pmBlack and pmWhite replace the brush colour as they do the
    // pen's.
    const ModeInfo mi = InfoOf(Pen.Mode);
    QBrush b(QColorOf(mi.forced ? *mi.forced : Brush.Color), QtBrushOf(Brush.Style));
    p.setBrush(b);
}

void TGraphCanvas::ApplyMode(QPainter& p) const
{
    const ModeInfo mi = InfoOf(Pen.Mode);
    // Raster operations exist on images only; other devices draw plainly.
    if (mi.raster && image_)
        p.setCompositionMode(mi.mode);
    else
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Runs body on the bound target. With rasterPen false the pen mode is ignored altogether, so that
// fills, text and images still appear under pmNop. The body may change the painter freely, since
// the state is restored or the painter is discarded afterwards.
template <class F> void TGraphCanvas::Paint(F&& body, bool usePen, bool useBrush, bool rasterPen)
{
    if (!IsBound())
        return;
    if (rasterPen && !InfoOf(Pen.Mode).draw)
        return;
    auto run = [&](QPainter& p) {
        // A bound painter may arrive with any state, so each setting is written in both of its
        // cases, not only when it is wanted.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, textAntialias_);
        if (clip_)
            p.setClipRect(*clip_);
        else
            p.setClipping(false);
        if (rasterPen)
            ApplyMode(p);
        else
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (usePen)
            ApplyPen(p);
        else
            p.setPen(Qt::NoPen);
        if (useBrush)
            ApplyBrush(p);
        else
            p.setBrush(Qt::NoBrush);
        body(p);
    };
    if (painter_) {
        // The painter belongs to the caller; save and restore keep our clip, pen and transforms
        // from leaking into its later drawing.
        painter_->save();
        run(*painter_);
        painter_->restore();
    } else {
        // A null image has no pixels to paint on, so the call ends here without OnDraw.
        if (image_->isNull())
            return;
        QPainter p(image_);
        run(p);
    }
    if (OnDraw)
        OnDraw();
}

// True when we may write the line's pixels directly: a non-null image with four bytes per pixel
// and a pen at most one pixel wide. RasterSegment relies on this and does not test it again.
bool TGraphCanvas::RasterOwn() const
{
    const int w = Pen.Width < 0 ? -Pen.Width : Pen.Width;
    return image_ && !image_->isNull() && w <= 1 &&
           (image_->format() == QImage::Format_RGB32 || image_->format() == QImage::Format_ARGB32);
}

namespace {
// Dash patterns of thin pens, in pixels on and off.
const std::vector<int>& DashOf(TPenStyle s)
{
    // Entries alternate between on and off, starting with on. Each list needs an even length, or
    // the pattern would flip when it repeats.
    static const std::vector<int> none, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
    switch (s) {
    case TPenStyle::psDash: return dash;
    case TPenStyle::psDot: return dot;
    case TPenStyle::psDashDot: return dashDot;
    case TPenStyle::psDashDotDot: return dashDotDot;
    default: return none;
    }
}

// Applies the mode bit by bit to the colour. With pmXor, pen FF0000 over FFFFFF gives 00FFFF, and
// drawing it again brings back FFFFFF.
inline std::uint32_t Combine(TPenMode m, std::uint32_t pen, std::uint32_t dst)
{
    std::uint32_t r = dst;
    switch (m) {
    case TPenMode::pmBlack: r = 0; break;
    case TPenMode::pmWhite: r = 0xFFFFFF; break;
    case TPenMode::pmNop: r = dst; break;
    case TPenMode::pmNot: r = ~dst; break;
    case TPenMode::pmCopy: r = pen; break;
    case TPenMode::pmNotCopy: r = ~pen; break;
    case TPenMode::pmMergePenNot: r = pen | ~dst; break;
    case TPenMode::pmMaskPenNot: r = pen & ~dst; break;
    case TPenMode::pmMergeNotPen: r = ~pen | dst; break;
    case TPenMode::pmMaskNotPen: r = ~pen & dst; break;
    case TPenMode::pmMerge: r = pen | dst; break;
    case TPenMode::pmNotMerge: r = ~(pen | dst); break;
    case TPenMode::pmMask: r = pen & dst; break;
    case TPenMode::pmNotMask: r = ~(pen & dst); break;
    case TPenMode::pmXor: r = pen ^ dst; break;
    case TPenMode::pmNotXor: r = ~(pen ^ dst); break;
    }
    // The inversions also flip the top byte, so it is cut off and set to opaque.
    return (r & 0xFFFFFFu) | 0xFF000000u;
}
}  // namespace

// Writes the pixels from the first point up to, but not including, the last. Joined segments
// therefore touch each corner once, which matters for modes such as pmXor, where a second write
// would undo the first. The dash position carries on from the previous segment; callers reset it
// to start a new pattern and call RasterDone at the end.
void TGraphCanvas::RasterSegment(int x0, int y0, int x1, int y1)
{
    if (Pen.Style == TPenStyle::psClear || Pen.Mode == TPenMode::pmNop)
        return;
    QRect bounds(0, 0, image_->width(), image_->height());
    if (clip_)
        bounds = bounds.intersected(*clip_);
    if (bounds.isEmpty())
        return;
    // QRect's right and bottom are the last pixels inside, hence the inclusive comparisons below.
    const int l = bounds.left(), t = bounds.top(), r = bounds.right(), b = bounds.bottom();
    const std::uint32_t pen = PixelOf(Pen.Color) & 0xFFFFFFu;
    const std::vector<int>& dash = DashOf(Pen.Style);
    int period = 0;
    for (int d : dash)
        period += d;
    const TPenMode mode = Pen.Mode;
    uchar* bits = image_->bits();
    const qsizetype bpl = image_->bytesPerLine();
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int dy = y1 > y0 ? y1 - y0 : y0 - y1;
    // Entirely outside the clip box: only the dash position moves on.
    if ((x0 < l && x1 < l) || (x0 > r && x1 > r) || (y0 < t && y1 < t) || (y0 > b && y1 > b)) {
        // The walk below takes one step along the longer axis each time, so this is the number of
        // steps it would have counted.
        dashPos_ += std::max(dx, dy);
        return;
    }
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    int x = x0, y = y0;
    // Equal end points leave the loop at once and write nothing.
    while (x != x1 || y != y1) {
        bool on = true;
        if (period > 0) {
            // Finds the dash entry holding the current position. With {18, 6} and position 20, 18
            // is taken off, 2 remains and k is 1; odd entries are gaps, so the pixel stays
            // untouched.
            int pos = dashPos_ % period;
            int k = 0;
            while (pos >= dash[size_t(k)]) {
                pos -= dash[size_t(k)];
                ++k;
            }
            on = (k % 2) == 0;
        }
        // Gaps and clipped pixels count as well, so clipping does not shift the pattern.
        ++dashPos_;
        if (on && x >= l && x <= r && y >= t && y <= b) {
            auto* px = reinterpret_cast<std::uint32_t*>(bits + y * bpl) + x;
            *px = Combine(mode, pen, *px);
        }
        // Integer line stepping: err decides whether x, y or both move on. From (0,0) to (3,1) err
        // starts at 2 and the pixels written are (0,0), (1,0) and (2,1). The doubled value is
        // taken before either branch changes err.
        const int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

// Called after the last segment of a figure, so its outline is reported as a whole and not segment
// by segment.
void TGraphCanvas::RasterDone()
{
    if (OnDraw)
        OnDraw();
}

void TGraphCanvas::MoveTo(int x, int y)
{
    PenPos = {x, y};
    // Restarts the dash pattern; successive LineTo calls then continue it round corners.
    dashPos_ = 0;
}

void TGraphCanvas::LineTo(int x, int y)
{
    const TGPoint from = PenPos;
    // The position moves before any drawing, so it is right even when the line is clipped away or
    // nothing is bound.
    PenPos = {x, y};
    if (from.X == x && from.Y == y)
        return;
    if (RasterOwn()) {
        RasterSegment(from.X, from.Y, x, y);
        RasterDone();
        return;
    }
    Paint(
        [&](QPainter& p) {
            QPointF a(from.X, from.Y), b(x, y);
            if (clip_ && !ClipSegment(a, b, QRectF(*clip_)))
                return;
            p.drawLine(a, b);
        },
        true, false);
}

// Draws from the given points alone: PenPos is neither used nor moved. Fewer than two points draw
// nothing.
void TGraphCanvas::PolyLine(const TGPoint* pts, int count)
{
    if (count < 2 || !pts)
        return;
    if (RasterOwn()) {
        dashPos_ = 0;
        for (int i = 1; i < count; ++i)
            RasterSegment(pts[i - 1].X, pts[i - 1].Y, pts[i].X, pts[i].Y);
        RasterDone();
        return;
    }
    Paint(
        [&](QPainter& p) {
            if (!clip_) {
                QPolygon poly(count);
                for (int i = 0; i < count; ++i)
                    poly.setPoint(i, pts[i].X, pts[i].Y);
                p.drawPolyline(poly);
                return;
            }
            // Cut into the runs that lie inside the clip rectangle.
            const QRectF r = QRectF(*clip_);
            // Collects joined points that need no cut between them, so they go out as one polyline
            // with proper joins.
            QPolygonF run;
            for (int i = 1; i < count; ++i) {
                QPointF a(pts[i - 1].X, pts[i - 1].Y), b(pts[i].X, pts[i].Y);
                const QPointF a0 = a;
                if (!ClipSegment(a, b, r)) {
                    if (run.size() > 1)
                        p.drawPolyline(run);
                    run.clear();
                    continue;
                }
                // A start that was moved means the line comes in from outside, so it cannot be
                // joined to the points gathered so far.
                if (run.isEmpty() || a != a0) {
                    if (run.size() > 1)
                        p.drawPolyline(run);
                    run.clear();
                    run << a;
                }
                run << b;
                // A moved end means the line leaves the rectangle here, so the run is finished.
                if (b != QPointF(pts[i].X, pts[i].Y)) {
                    p.drawPolyline(run);
                    run.clear();
                }
            }
            if (run.size() > 1)
                p.drawPolyline(run);
        },
        true, false);
}

void TGraphCanvas::Polygon(const TGPoint* pts, int count)
{
    if (count < 2 || !pts)
        return;
    if (RasterOwn()) {
        // Fill by the platform, outline by our own lines: a closed outline
        // draws every vertex once.
        Paint(
            [&](QPainter& p) {
                QPolygon poly(count);
                for (int i = 0; i < count; ++i)
                    poly.setPoint(i, pts[i].X, pts[i].Y);
                p.drawPolygon(poly);
            },
            false, true);
        dashPos_ = 0;
        for (int i = 0; i < count; ++i) {
            const TGPoint& a = pts[i];
            // The modulo leads the last point back to the first and closes the outline.
            const TGPoint& b = pts[(i + 1) % count];
            RasterSegment(a.X, a.Y, b.X, b.Y);
        }
        RasterDone();
        return;
    }
    Paint(
        [&](QPainter& p) {
            QPolygon poly(count);
            for (int i = 0; i < count; ++i)
                poly.setPoint(i, pts[i].X, pts[i].Y);
            p.drawPolygon(poly);
        },
        true, true);
}

// Corners may come in any order. After sorting, right and bottom are exclusive, and an empty width
// or height draws nothing.
void TGraphCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1)
        return;
    const bool pen = Pen.Style != TPenStyle::psClear;
    if (pen && RasterOwn()) {
        // Interior by the brush, outline by our own closed lines, so that
        // no pixel is drawn twice (raster modes stay exact).
        if (right - left > 2 && bottom - top > 2 && Brush.Style != TBrushStyle::bsClear)
            Paint([&](QPainter& p) { p.drawRect(QRect(left + 1, top + 1, right - left - 2, bottom - top - 2)); },
                  false, true);
        dashPos_ = 0;
        // The last column and row. Rectangle(0, 0, 10, 5) has its outline on columns 0 to 9 and
        // rows 0 to 4, and its interior is 8 by 3 from (1,1).
        const int r = right - 1, b = bottom - 1;
        if (r == left || b == top) {
            // One pixel wide or high: going round would cover the same pixels twice, so a single
            // line is drawn. It runs one pixel further along its length because the end pixel is
            // left out. A single pixel has no length, so the next test draws it separately.
            RasterSegment(left, top, r + (r == left ? 0 : 1), b + (b == top ? 0 : 1));
            if (r == left && b == top)
                RasterSegment(left, top, left + 1, top);
        } else {
            RasterSegment(left, top, r, top);
            RasterSegment(r, top, r, b);
            RasterSegment(r, b, left, b);
            RasterSegment(left, b, left, top);
        }
        RasterDone();
        return;
    }
    Paint(
        [&](QPainter& p) {
            // With a one pixel pen, Qt's drawRect covers one pixel more than the given size, so
            // one is taken off to stay inside right and bottom.
            if (pen)
                p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
            else
                p.fillRect(QRect(left, top, right - left - 1, bottom - top - 1), p.brush());
        },
        pen, true);
}

void TGraphCanvas::Ellipse(int left, int top, int right, int bottom)
{
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1)
        return;
    // The size is reduced by one for the same reason as in Rectangle.
    Paint([&](QPainter& p) { p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1)); }, true, true);
}

void TGraphCanvas::FillRect(int left, int top, int right, int bottom, TColor c)
{
    // Corners are not swapped here, so a reversed rectangle is simply skipped.
    if (right <= left || bottom <= top)
        return;
    Paint([&](QPainter& p) { p.fillRect(QRect(left, top, right - left, bottom - top), QColorOf(c)); }, false, false,
          false);
}

void TGraphCanvas::SetPixel(int x, int y, TColor c)
{
    if (image_) {
        // QImage::setPixel needs coordinates inside the image, so others are dropped first.
        if (image_->isNull() || x < 0 || y < 0 || x >= image_->width() || y >= image_->height())
            return;
        if (clip_ && !clip_->contains(x, y))
            return;
        image_->setPixel(x, y, PixelOf(c));
        if (OnDraw)
            OnDraw();
        return;
    }
    if (clip_ && !clip_->contains(x, y))
        return;
    Paint([&](QPainter& p) { p.fillRect(QRect(x, y, 1, 1), QColorOf(c)); }, false, false, false);
}

int TGraphCanvas::TextWidth(const QString& text) const
{
    const QFont f = MakeQFont();
    // Measures for the painter's device, since its resolution can change the font metrics.
    if (painter_ && painter_->device())
        return QFontMetrics(f, painter_->device()).horizontalAdvance(text);
    return QFontMetrics(f).horizontalAdvance(text);
}

// The height comes from the font alone, so an empty string gives the same result as a full one.
int TGraphCanvas::TextHeight(const QString& text) const
{
    const QFont f = MakeQFont();
    if (painter_ && painter_->device())
        return QFontMetrics(f, painter_->device()).height();
    return QFontMetrics(f).height();
}

int TGraphCanvas::TextAscent() const
{
    const QFont f = MakeQFont();
    if (painter_ && painter_->device())
        return QFontMetrics(f, painter_->device()).ascent();
    return QFontMetrics(f).ascent();
}

// The point lies on the text's baseline, and TextAlign decides whether it is the left end, the
// centre or the right end.
void TGraphCanvas::TextOut(int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    // The listener gets the point as passed in, before alignment and rotation, and is called ahead
    // of the painting.
    if (OnText)
        OnText(x, y, text, *this);
    const QFont f = MakeQFont();
    Paint(
        [&](QPainter& p) {
            p.setFont(f);
            const QFontMetrics fm(f, p.device());
            const int w = fm.horizontalAdvance(text);
            int dx = 0;
            // Half the width is rounded down: a text 7 pixels wide starts 3 left of the point.
            if (TextAlign == TTextAlign::BaselineCentre)
                dx = -(w / 2);
            else if (TextAlign == TTextAlign::BaselineRight)
                dx = -w;
            // The origin moves to the point first, so the rotation turns the text about it, and dx
            // then runs along the baseline. Turned by -90 degrees, the text reads upwards.
            p.translate(x, y);
            if (TextAngle == 900)
                p.rotate(-90);
            // The background starts one ascent above the baseline and spans the full font height.
            // It has to be painted before the text it lies behind.
            if (!TransparentText)
                p.fillRect(QRect(dx, -fm.ascent(), w, fm.height()), QColorOf(Brush.Color));
            // Paint was asked for no pen, so the text colour has to be set here.
            p.setPen(QColorOf(fontStyle_.Color));
            p.drawText(QPoint(dx, 0), text);
        },
        false, false, false);
}

void TGraphCanvas::Draw(int x, int y, const QImage& src, const QRect& part)
{
    Paint(
        [&](QPainter& p) {
            // Source mode replaces the target pixels, alpha included, instead of blending over
            // them.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            if (part.isNull())
                p.drawImage(x, y, src);
            else
                p.drawImage(QPoint(x, y), src, part);
        },
        false, false, false);
}

// Shortens a polyline by reducing each run of neighbouring points with equal X to at most four,
// which keeps the vertical extent and the links to the next runs. Y values 5, 9, 6, 2, 7 at one X
// become 5, 9, 2, 7. Only consecutive points are merged, so X need not be sorted.
void ThinPolyline(const TGPoint* pts, int count, std::vector<TGPoint>& out)
{
    out.clear();
    if (count <= 0 || !pts)
        return;
    // The first allocation is capped, as long inputs often shrink a lot; the vector still grows if
    // more is kept.
    out.reserve(size_t(std::min(count, 4096)));
    int i = 0;
    while (i < count) {
        int j = i;
        int lo = i, hi = i;
        while (j + 1 < count && pts[j + 1].X == pts[i].X) {
            ++j;
            // Strict comparisons keep the first of several equal extremes.
            if (pts[j].Y < pts[lo].Y)
                lo = j;
            if (pts[j].Y > pts[hi].Y)
                hi = j;
        }
        // first, then the extremes in the order they came, then last
        int idx[4] = {i, std::min(lo, hi), std::max(lo, hi), j};
        // The four indices never decrease, so comparing with the previous one is enough to drop
        // repeats. A run of one point is written once.
        int last = -1;
        for (int k : idx) {
            if (k != last) {
                out.push_back(pts[k]);
                last = k;
            }
        }
        i = j + 1;
    }
}

}  // namespace kplot
