// Basic types of the plotting control: colours as 0x00BBGGRR numbers, the
// enumerations of the graph, its axes and zoom box, the shift state of mouse
// events, font descriptions and the rounding rules every computation uses.
#pragma once

#include <QString>
#include <cmath>
#include <cstdint>

namespace kplot {

// A colour number 0x00BBGGRR: red in the low byte, as stored settings hold it.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// System colours of a current desktop theme, fixed here as plain numbers.
constexpr TColor clBtnFace = 0xF0F0F0;
constexpr TColor clBtnHighlight = 0xFFFFFF;
constexpr TColor clBtnShadow = 0xA0A0A0;

constexpr int RedOf(TColor c) { return int(c & 0xFF); }
constexpr int GreenOf(TColor c) { return int((c >> 8) & 0xFF); }
constexpr int BlueOf(TColor c) { return int((c >> 16) & 0xFF); }
constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
// The 0xAARRGGBB value of an opaque image pixel of that colour.
constexpr std::uint32_t PixelOf(TColor c)
{
    return 0xFF000000u | (std::uint32_t(RedOf(c)) << 16) | (std::uint32_t(GreenOf(c)) << 8) |
           std::uint32_t(BlueOf(c));
}

enum class TSymbolStyle { syCircle, sySquare, syTriangle, syInvertedTriangle, syDiamond, syPlus, syCross, syStar };
enum class TStretchOption { StretchOnly, ShrinkOnly, Yes, No };
enum class TZButton { MouseLeft, MouseRight, MouseMiddle };
enum class TZKey { None, Shift, Ctrl, Alt, ShiftAlt, CtrlAlt, CtrlShift };
enum class TAnnotationAngle { Horizontal, Vertical };
enum class TLineMode { Graph, Windows };
enum class TPlotDestination { ScreenOnly, PrinterOnly, Both };

// Pen raster operations, in the order of the binary raster codes 1 to 16
// (pmBlack is code 1, pmWhite code 16) reordered as the pen modes list them.
enum class TPenMode {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum class TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Shift state of mouse events: modifier keys and held buttons.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1u << 0;
constexpr TShiftState ssAlt = 1u << 1;
constexpr TShiftState ssCtrl = 1u << 2;
constexpr TShiftState ssLeft = 1u << 3;
constexpr TShiftState ssRight = 1u << 4;
constexpr TShiftState ssMiddle = 1u << 5;
constexpr TShiftState ssDouble = 1u << 6;

// A font as the graph describes it: face, size in points, style, colour.
struct TFontStyle {
    QString Name = QStringLiteral("Arial");
    int Size = 9;  // points
    bool Bold = true;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    TColor Color = clBlack;
    bool operator==(const TFontStyle&) const = default;
};

struct TGPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TGPoint&) const = default;
};

// Rounding to the nearest integer with halves to even, as every Round of
// the graph does (1.5 -> 2, 2.5 -> 2, -0.5 -> 0).
inline int RoundEven(double v)
{
    if (!std::isfinite(v))
        return 0;
    double r = std::nearbyint(v);
    if (r > 2147483647.0)
        return 2147483647;
    if (r < -2147483648.0)
        return -2147483647 - 1;
    return int(r);
}
// Truncation towards zero with the same guards.
inline int TruncInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    double t = std::trunc(v);
    if (t > 2147483647.0)
        return 2147483647;
    if (t < -2147483648.0)
        return -2147483647 - 1;
    return int(t);
}
// a * b / c rounded to the nearest, as the integer scaling helper does.
inline int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    long long p = (long long)a * b;
    long long half = (c > 0 ? c : -c) / 2;
    long long q = (p >= 0) == (c > 0) ? (p + (p >= 0 ? half : -half)) / c : (p + (p >= 0 ? half : -half)) / c;
    return int(q);
}

}  // namespace kplot
