// The drawing layer of the plotting control: a canvas with the state of a
// classic device context (pen with raster mode, brush, font, pen position,
// text alignment and background mode, clip rectangle) drawing through
// QPainter onto an image, a printer or an SVG generator.
//
// Pixel conventions kept here and nowhere else:
//  - lines leave out their end pixel; a polyline leaves out its last one;
//  - rectangles and ellipses cover left..right-1 and top..bottom-1;
//  - text is placed by its baseline, left, centre or right aligned, at 0 or
//    90 degrees (turned text reads upwards);
//  - pen modes are the binary raster operations; pmNotXor drawn twice
//    restores the image exactly (the zoom rubber band relies on it);
//  - no antialiasing of lines and shapes.
#pragma once

#include "plotting/GraphTypes.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QPaintDevice;

namespace kplot {

enum class TTextAlign { BaselineLeft, BaselineCentre, BaselineRight };

struct TGraphPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    TPenMode Mode = TPenMode::pmCopy;
    bool operator==(const TGraphPen&) const = default;
};

struct TGraphBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
    bool operator==(const TGraphBrush&) const = default;
};

class TGraphCanvas {
public:
    TGraphCanvas() = default;
    TGraphCanvas(const TGraphCanvas&) = delete;
    TGraphCanvas& operator=(const TGraphCanvas&) = delete;

    // Draw into an image (a painter is opened per operation) or through a
    // painter the caller keeps open (printer job, SVG generator).
    void BindImage(QImage* image);
    void BindPainter(QPainter* painter);
    void Unbind();
    bool IsBound() const { return image_ || painter_; }
    QImage* Image() const { return image_; }
    QPainter* Painter() const { return painter_; }
    // Size of the drawing surface in its own pixels (0x0 when unbound).
    QSize DeviceSize() const;
    int DeviceDpiX() const;

    TGraphPen Pen;
    TGraphBrush Brush;

    // Called after every drawing operation (the widget schedules a repaint).
    std::function<void()> OnDraw;
    // Called for every text drawn, with its reference point (for tests and
    // for owners that keep a list of what was written where).
    std::function<void(int x, int y, const QString& text, const TGraphCanvas& canvas)> OnText;

    // Font: description plus the pixel height of its em square. Text of a
    // monochrome destination can be drawn without antialiasing.
    void SetFont(const TFontStyle& style, int pixelSize);
    const TFontStyle& FontStyle() const { return fontStyle_; }
    int FontPixelSize() const { return fontPx_; }
    void SetFontColor(TColor c) { fontStyle_.Color = c; }
    void SetTextAntialias(bool on) { textAntialias_ = on; }
    QFont MakeQFont() const;

    TTextAlign TextAlign = TTextAlign::BaselineLeft;
    int TextAngle = 0;          // tenths of a degree: 0 or 900
    bool TransparentText = true;  // false: text cell filled with the brush colour

    // Clip rectangle (left, top, right exclusive, bottom exclusive).
    void SetClipRect(int left, int top, int right, int bottom);
    void SetNoClip();
    std::optional<QRect> ClipRect() const { return clip_; }

    TGPoint PenPos;
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    // Polyline through the points; neither uses nor moves the pen position.
    void PolyLine(const TGPoint* pts, int count);
    void Polygon(const TGPoint* pts, int count);
    void Rectangle(int left, int top, int right, int bottom);
    void Ellipse(int left, int top, int right, int bottom);
    void FillRect(int left, int top, int right, int bottom, TColor c);
    void SetPixel(int x, int y, TColor c);
    void TextOut(int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    // How far the font's letters reach above their baseline.
    int TextAscent() const;
    // Copies an image (or part of it) onto this canvas at (x, y), plain copy.
    void Draw(int x, int y, const QImage& src, const QRect& part = QRect());

private:
    // Thin lines on an image are rasterised here, so that every line
    // leaves out exactly its end pixel whatever its direction.
    bool RasterOwn() const;
    void RasterSegment(int x0, int y0, int x1, int y1);
    void RasterDone();
    int dashPos_ = 0;
    template <class F> void Paint(F&& body, bool usePen, bool useBrush, bool rasterPen = true);
    void ApplyPen(QPainter& p) const;
    void ApplyBrush(QPainter& p) const;
    void ApplyMode(QPainter& p) const;

    QImage* image_ = nullptr;
    QPainter* painter_ = nullptr;
    std::optional<QRect> clip_;
    TFontStyle fontStyle_;
    int fontPx_ = 12;
    bool textAntialias_ = true;
};

// Points of one pixel column run reduced to first, lowest, highest and last
// (in the order they occur), so a long polyline keeps every column's spike.
// Consecutive points with the same x are one run.
void ThinPolyline(const TGPoint* pts, int count, std::vector<TGPoint>& out);

}  // namespace kplot
