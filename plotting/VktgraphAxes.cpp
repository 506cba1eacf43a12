// TVKTgraph: drawing of the three axes with their ticks, numbers, decade
// labels, custom labels, second scales and titles.
#include "plotting/Scaling.h"
#include "plotting/Vktgraph.h"

#include <algorithm>

namespace kplot {

namespace {
QString NumberAt(const TAxis& a, bool second, int i, int k)
{
    const double o = second ? a.OriginValue2() : a.OriginValue();
    const double s = second ? a.ScalePerDivision2() : a.ScalePerDivision();
    return AxisNumberText(TickValue(o, s, i, k), TickDecimals(s, k, a.NumberOfDecimals()));
}
// A title with the mark of its scale's power of ten; without a title the
// mark stands alone.
QString Marked(const QString& title, int power)
{
    if (power == 0)
        return title;
    return title.isEmpty() ? QStringLiteral("*10") : title + QStringLiteral(" *10");
}
}  // namespace

int TVKTgraph::TxtWidth(const QString& text)
{
    if (printingGridsNow_)
        return printer_.TextWidth(text);
    if (frameCanvas_ == &meta_)
        return RoundEven(canvas_.TextWidth(text) * metaScale_);
    return canvas_.TextWidth(text);
}

int TVKTgraph::TxtHeight(const QString& text)
{
    if (printingGridsNow_)
        return printer_.TextHeight(text);
    if (frameCanvas_ == &meta_)
        return RoundEven(canvas_.TextHeight(text) * metaScale_);
    return canvas_.TextHeight(text);
}

void TVKTgraph::DrawXAxis(TGraphCanvas& c, int x0, int y0, bool printing)
{
    const TAxis& a = xAxis_;
    const double s = printing ? printerScaleFactor_ : (frameCanvas_ == &meta_ ? metaScale_ : 1.0);
    const bool mono = printing && printMonoChrome_;
    if (mono)
        c.SetFontColor(clBlack);
    c.TransparentText = true;
    const bool vertical = a.AnnotationAngle() == TAnnotationAngle::Vertical;
    const bool custom = a.UseCustomAnnotation();
    const int tic = a.TicLength(), off = a.NumberOffset(), dw = a.DivisionWidth(), n = a.NumberOfDivisions();
    const int fpx = lay_.XFontPx;
    c.Pen.Color = mono ? clBlack : (a.AxisMatchesFont() ? a.Font().Color : majorGridColor_);
    c.Pen.Style = TPenStyle::psSolid;
    c.Pen.Mode = TPenMode::pmCopy;
    if (printing)
        c.Pen.Width = printerMajorGridWidth_;
    const int k = MarkPower(a, false);
    c.TextAlign = TTextAlign::BaselineCentre;
    for (int i = 0; i <= n; ++i) {
        const int xi = x0 + RoundEven(i * dw * s);
        int y;
        if (vertical) {
            y = y0 + RoundEven((tic + off) * s);
            c.TextAlign = TTextAlign::BaselineRight;
            c.TextAngle = 900;
        } else {
            y = y0 + RoundEven((tic + off + fpx + 1) * s);
            c.TextAlign = TTextAlign::BaselineCentre;
            c.TextAngle = 0;
        }
        c.MoveTo(xi, y0 + RoundEven(tic * s));
        c.LineTo(xi, y0);
        int x = xi + (vertical ? RoundEven((fpx / 2) * s) : 0);
        const QString label = custom && i < a.CustomAnnotation().size() ? a.CustomAnnotation()[i] : QString();
        if (a.LogAxis()) {
            const int e = a.ReverseLogScale() ? a.MinExponent() + n - i : a.MinExponent() + i;
            const QString et = QString::number(e);
            const int yStep1 = y;
            if (vertical) {
                x -= RoundEven(s);
                y += TxtWidth(et) - RoundEven(tic * s);
            } else {
                y = y0 + RoundEven((MulDiv(fpx, 3, 2) + off + 1) * s);
            }
            if (custom) {
                y = yStep1;
                c.TextOut(x, y, label);
            } else {
                c.TextOut(x, y, QStringLiteral("10"));
            }
            int ye;
            if (vertical) {
                x -= RoundEven((fpx / 2) * s);
                ye = y0 + RoundEven(off * s) + TxtWidth(et);
            } else {
                x += TxtWidth(QStringLiteral("10")) / 2;
                ye = y - RoundEven((fpx / 2) * s);
            }
            c.TextAlign = TTextAlign::BaselineLeft;
            if (!custom)
                c.TextOut(x, ye, et);
        } else {
            c.TextOut(x, y, custom ? label : NumberAt(a, false, i, k));
        }
        c.TextAlign = TTextAlign::BaselineCentre;
    }
    c.TextAngle = 0;
    if (!a.AxisLabel().isEmpty() || k != 0) {
        c.TextAlign = TTextAlign::BaselineCentre;
        TFontStyle lf = a.LabelFont();
        if (mono) {
            lf.Color = clBlack;
            c.Pen.Color = clBlack;
        }
        SetCanvasFont(canvas_, lf, 1, false);
        SetCanvasFont(c, lf, printing ? double(printerFontScale_) : s, printing);
        const int y = y0 + RoundEven(lay_.XA * s);
        if (k == 0) {
            c.TextOut(lay_.CX, y, a.AxisLabel());
        } else {
            const QString t = Marked(a.AxisLabel(), k);
            c.TextOut(lay_.CX, y, t);
            c.TextAlign = TTextAlign::BaselineLeft;
            c.TextOut(TxtWidth(t) / 2 + lay_.CX + RoundEven(s), y - RoundEven((lay_.XLabelPx / 2) * s),
                      QString::number(k));
            c.TextAlign = TTextAlign::BaselineCentre;
        }
    }
}

std::vector<TVKTgraph::TNumberPlace> TVKTgraph::YNumberPlaces(const TGraphCanvas& c, const TAxis& a, bool right,
                                                               int y0, double s)
{
    const bool vertical = a.AnnotationAngle() == TAnnotationAngle::Vertical;
    const bool custom = a.UseCustomAnnotation();
    const int tic = a.TicLength(), off = a.NumberOffset(), dw = a.DivisionWidth(), n = a.NumberOfDivisions();
    const int fpx = right ? lay_.YRFontPx : lay_.YLFontPx;
    const int k = MarkPower(a, false);
    const int k2 = MarkPower(a, true);
    // Where the X annotation begins below the origin.
    const int nx = xAxis_.LogAxis() && xAxis_.AnnotationAngle() == TAnnotationAngle::Vertical
                       ? xAxis_.NumberOffset()
                       : xAxis_.NumberOffset() + xAxis_.TicLength();
    const int B = y0 + RoundEven((nx - 1) * s);
    const int lineStep = TxtHeight(QStringLiteral("XX"));
    const int h = lineStep / 2;
    // How far out the numbers stand from the axis.
    const int numbersX = right ? (vertical ? RoundEven((tic + off + fpx + 1) * s) : RoundEven((tic + off) * s))
                               : -RoundEven((tic + off) * s);

    // Whether the X axis's number at this corner (its first tick below the
    // left axis, its last below the right one) stands clear, across, of the
    // turned numbers beside this axis. Then the origin's number may stand
    // centred on its tick, reaching below the origin; otherwise it is kept
    // above the X numbers.
    auto cornerClear = [&]() {
        const TAxis& xa = xAxis_;
        if (xa.LogAxis())
            return false;
        const int corner = right ? xa.NumberOfDivisions() : 0;
        QString text;
        if (xa.UseCustomAnnotation())
            text = corner < xa.CustomAnnotation().size() ? xa.CustomAnnotation()[corner] : QString();
        else
            text = NumberAt(xa, false, corner, MarkPower(xa, false));
        int from = 0, to = 0;
        if (!text.isEmpty()) {
            const int half = xa.AnnotationAngle() == TAnnotationAngle::Vertical ? lay_.XFontPx : TxtWidth(text) / 2 + 1;
            from = -half;
            to = half;
        }
        // A turned number's letters reach its ascent out from the baseline
        // (to the left) and its descent the other way.
        const int ascent = c.TextAscent();
        const int descent = std::max(0, c.TextHeight(QStringLiteral("XX")) - ascent);
        const int clear = std::max(1, RoundEven(s));
        if (right)
            return to + clear <= numbersX - ascent;
        return numbersX + descent + clear <= from;
    };

    std::vector<TNumberPlace> places;
    places.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        TNumberPlace p;
        int y = y0 - RoundEven(i * dw * s);
        QString t1 = NumberAt(a, false, i, k);
        QString t2 = NumberAt(a, true, i, k2);
        if (i == 0) {
            t1 = a.OriginLabel() + t1;
            t2 = a.OriginLabel2() + t2;
        }
        if (i != 0 || custom) {
            if (!vertical)
                y += RoundEven((fpx / 2) * s);
        } else if (!vertical) {
            y = y0 + RoundEven((fpx / 2) * s);
            if (B < y)
                y = y + B - y0 - RoundEven((fpx / 2 - 1) * s);
        } else {
            y = y0;
            if (B < y0 + TxtWidth(t1) / 2 && !cornerClear())
                y = B - TxtWidth(t1) / 2;
        }
        if (custom) {
            t1 = i < a.CustomAnnotation().size() ? a.CustomAnnotation()[i] : QString();
            t2 = i < a.CustomAnnotation2().size() ? a.CustomAnnotation2()[i] : QString();
        }
        // The stretch of the axis the number covers: turned numbers run
        // along it, level ones stand one line (or two) high.
        if (vertical) {
            const int length = std::max(TxtWidth(t1), a.Axis2() ? TxtWidth(t2) : 0);
            p.from = y - length / 2;
            p.to = y + (length + 1) / 2;
        } else if (a.Axis2()) {
            p.from = y - h - lineStep;
            p.to = y + h;
        } else {
            p.from = y - lineStep;
            p.to = y;
        }
        p.y = y;
        p.t1 = t1;
        p.t2 = t2;
        p.shown = !custom || i < a.CustomAnnotation().size();
        places.push_back(p);
    }
    return places;
}

std::vector<int> TVKTgraph::NumberLines(const std::vector<TNumberPlace>& places, int gap, int maxLines)
{
    auto meet = [&](const TNumberPlace& p, const TNumberPlace& q) {
        return p.shown && q.shown && !(q.to + gap <= p.from || p.to + gap <= q.from);
    };
    // From the origin up, each number takes the innermost line on which it
    // meets none of the numbers already there. Only on a graph too small
    // for that many lines beside it is a number left out (-1; its tick
    // stays).
    std::vector<int> line(places.size(), -1);
    for (std::size_t i = 0; i < places.size(); ++i) {
        for (int m = 0; m < std::max(1, maxLines); ++m) {
            bool clear = true;
            for (std::size_t j = 0; j < i && clear; ++j)
                clear = line[j] != m || !meet(places[i], places[j]);
            if (clear) {
                line[i] = m;
                break;
            }
        }
    }
    return line;
}

int TVKTgraph::NumberLinePitch(const TAxis& a, const std::vector<TNumberPlace>& places)
{
    const int lineStep = TxtHeight(QStringLiteral("XX"));
    if (a.AnnotationAngle() == TAnnotationAngle::Vertical)
        return a.Axis2() ? 2 * lineStep : lineStep;
    int widest = 0;
    for (const TNumberPlace& p : places)
        if (p.shown)
            widest = std::max({widest, TxtWidth(p.t1), a.Axis2() ? TxtWidth(p.t2) : 0});
    return widest + std::max(1, lineStep / 2);
}

void TVKTgraph::DrawYAxisL(TGraphCanvas& c, int x0, int y0, bool printing)
{
    DrawYAxis(c, x0, y0, printing, false);
}

void TVKTgraph::DrawYAxisR(TGraphCanvas& c, int x0, int y0, bool printing)
{
    DrawYAxis(c, x0, y0, printing, true);
}

void TVKTgraph::DrawYAxis(TGraphCanvas& c, int x0, int y0, bool printing, bool right)
{
    const TAxis& a = right ? yAxisR_ : yAxisL_;
    const double s = printing ? printerScaleFactor_ : (frameCanvas_ == &meta_ ? metaScale_ : 1.0);
    const bool mono = printing && printMonoChrome_;
    if (mono)
        c.SetFontColor(clBlack);
    const bool vertical = a.AnnotationAngle() == TAnnotationAngle::Vertical;
    const bool custom = a.UseCustomAnnotation();
    const int tic = a.TicLength(), off = a.NumberOffset(), dw = a.DivisionWidth(), n = a.NumberOfDivisions();
    const int fpx = right ? lay_.YRFontPx : lay_.YLFontPx;
    const int lpx = right ? lay_.YRLabelPx : lay_.YLLabelPx;
    const int band = right ? lay_.YRW : lay_.YLW;
    const int sign = right ? 1 : -1;
    c.Pen.Color = mono ? clBlack : (a.AxisMatchesFont() ? a.Font().Color : majorGridColor_);
    c.Pen.Style = TPenStyle::psSolid;
    c.Pen.Mode = TPenMode::pmCopy;
    if (printing)
        c.Pen.Width = printerMajorGridWidth_;
    const TColor fontColour = mono ? clBlack : a.Font().Color;
    const TColor font2Colour = mono ? clBlack : a.Font2().Color;

    // Where the X annotation begins below the origin.
    const int nx = xAxis_.LogAxis() && xAxis_.AnnotationAngle() == TAnnotationAngle::Vertical
                       ? xAxis_.NumberOffset()
                       : xAxis_.NumberOffset() + xAxis_.TicLength();
    const int B = y0 + RoundEven((nx - 1) * s);
    const int h = TxtHeight(QStringLiteral("XX")) / 2;
    const int k = MarkPower(a, false);
    const int k2 = MarkPower(a, true);

    int rightX = 0;  // label x of the right axis, fixed before the ticks
    if (right) {
        if (vertical)
            rightX = a.LogAxis() && !custom ? x0 + RoundEven((MulDiv(fpx, 3, 2) + off + 1) * s)
                                            : x0 + RoundEven((tic + off + fpx + 1) * s);
        else
            rightX = x0 + RoundEven((tic + off) * s);
    }
    const TTextAlign sideAlign = right ? TTextAlign::BaselineLeft : TTextAlign::BaselineRight;
    c.TransparentText = true;

    // A second scale's number goes on a line of its own: below the first
    // for level numbers, beside it (away from the plot) for turned ones,
    // whose lines run along the axis.
    const int lineStep = TxtHeight(QStringLiteral("XX"));
    auto twoLines = [&](int x, int y, const QString& t1, const QString& t2) {
        if (a.Axis2() && vertical) {
            c.TextOut(x, y, t1);
            c.SetFontColor(font2Colour);
            c.TextOut(right ? x + lineStep : x - lineStep, y, t2);
            c.SetFontColor(fontColour);
        } else if (a.Axis2()) {
            c.TextOut(x, y - h, t1);
            c.SetFontColor(font2Colour);
            c.TextOut(x, y + h, t2);
            c.SetFontColor(fontColour);
        } else {
            c.TextOut(x, y, t1);
        }
    };

    // The numbers of a linear axis: where each stands along the axis, and
    // on which line, so that none meets another.
    std::vector<TNumberPlace> places;
    std::vector<int> lines;
    int pitch = 0;
    if (!a.LogAxis()) {
        places = YNumberPlaces(c, a, right, y0, s);
        lines = NumberLines(places, std::max(1, lineStep / 4), right ? lay_.YRNumberLines : lay_.YLNumberLines);
        pitch = NumberLinePitch(a, places);
    }
    for (int i = 0; i <= n; ++i) {
        const int yi = y0 - RoundEven(i * dw * s);
        int x = right ? rightX : x0 - RoundEven((tic + off) * s);
        int y = yi;
        c.TextAlign = vertical ? TTextAlign::BaselineCentre : sideAlign;
        c.TextAngle = vertical ? 900 : 0;
        c.MoveTo(x0 + sign * RoundEven(tic * s), y);
        c.LineTo(x0, y);
        const QString label = custom && i < a.CustomAnnotation().size() ? a.CustomAnnotation()[i] : QString();
        if (a.LogAxis()) {
            const int e = a.ReverseLogScale() ? a.MinExponent() + n - i : a.MinExponent() + i;
            const QString et = QString::number(e);
            const QString ten = QStringLiteral("10");
            int xe = x;
            if (i != 0 || custom) {
                if (!vertical) {
                    if (right) {
                        x = x0 + RoundEven((tic + off) * s);
                    } else {
                        x = x0 - RoundEven(off * s) - TxtWidth(et);
                    }
                    y += RoundEven((fpx / 2 - 1) * s);
                    if (custom) {
                        if (!right)
                            x = x0 - RoundEven((tic + off) * s);
                        c.TextOut(x, y, label);
                    } else {
                        c.TextOut(x, y, ten);
                        xe = right ? x + TxtWidth(ten) : x;
                        y -= RoundEven((fpx / 2) * s);
                    }
                } else {
                    x = right ? x0 + RoundEven((tic + off + fpx + 1) * s) : x0 - RoundEven((off + tic) * s);
                    c.TextOut(x, y, custom ? label : ten);
                    xe = x - RoundEven((fpx / 2) * s);
                    y -= TxtWidth(ten) / 2;
                }
            } else {
                if (!vertical) {
                    x = right ? x0 + RoundEven((tic + off) * s) : x0 - RoundEven(off * s) - TxtWidth(et);
                    y = y0 + RoundEven((fpx / 2 - 1) * s);
                    if (B < y)
                        y = y + B - y0 - RoundEven((fpx / 2 - 1) * s);
                    c.TextOut(x, y, ten);
                    xe = right ? x + TxtWidth(ten) : x;
                    y -= RoundEven((fpx / 2) * s);
                } else {
                    x = right ? x0 + RoundEven((MulDiv(fpx, 3, 2) + off + 1) * s) : x0 - RoundEven((off + tic) * s);
                    y = y0;
                    if (B < y0 + TxtWidth(ten) / 2)
                        y = B - TxtWidth(ten) / 2;
                    c.TextOut(x, y, ten);
                    xe = x - RoundEven((fpx / 2) * s);
                    y -= TxtWidth(ten) / 2;
                }
            }
            if (!custom) {
                c.TextAlign = TTextAlign::BaselineLeft;
                c.TextOut(xe, y, et);
            }
        }
        c.TextAlign = TTextAlign::BaselineCentre;
    }
    const int numbersX = right ? rightX : x0 - RoundEven((tic + off) * s);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const TNumberPlace& p = places[i];
        if (!p.shown || lines[i] < 0)
            continue;
        c.TextAlign = vertical ? TTextAlign::BaselineCentre : sideAlign;
        c.TextAngle = vertical ? 900 : 0;
        const int out = lines[i] * pitch;
        twoLines(right ? numbersX + out : numbersX - out, p.y, p.t1, p.t2);
    }
    c.TextAlign = TTextAlign::BaselineCentre;
    c.TextAngle = 0;

    // Titles, always turned.
    auto titleFont = [&](TColor colour) {
        TFontStyle lf = a.LabelFont();
        lf.Color = mono ? clBlack : colour;
        SetCanvasFont(canvas_, lf, 1, false);
        SetCanvasFont(c, lf, printing ? double(printerFontScale_) : s, printing);
    };
    // The turned title keeps the offset clear beside the numbers: its
    // letters reach out from the baseline towards the plot's right, so on
    // the left the baseline stands the font's descent further out, on the
    // right its ascent.
    const bool title1 = !a.AxisLabel().isEmpty() || k != 0;
    const bool title2 = a.Axis2() && (!a.AxisLabel2().isEmpty() || k2 != 0);
    int x = right ? x0 + RoundEven(band * s) : x0 - RoundEven((band - lpx) * s);
    if (title1 || title2) {
        const int numbers = band - TitleRoomY(a, lpx) + a.AxisLabelOffset();
        titleFont(a.LabelFont().Color);
        const int ascent = c.TextAscent();
        const int descent = std::max(0, c.TextHeight(QStringLiteral("XX")) - ascent);
        x = right ? x0 + RoundEven(numbers * s) + ascent : x0 - RoundEven(numbers * s) - descent;
    }
    const int quarter = RoundEven(n * dw * s / 4);
    const int cy = lay_.CY;
    // A scale whose numbers are divided by a power of ten says so in its
    // own title; with a second scale the two titles stand a quarter of the
    // axis above and below the middle, each with its own mark.
    auto title = [&](const QString& text, int power, int yc) {
        c.TextAngle = 900;
        c.TextAlign = TTextAlign::BaselineCentre;
        if (power == 0) {
            c.TextOut(x, yc, text);
        } else {
            const QString t = Marked(text, power);
            c.TextOut(x, yc, t);
            c.TextAlign = TTextAlign::BaselineLeft;
            c.TextOut(x - RoundEven((lpx / 2) * s), yc - TxtWidth(t) / 2 - RoundEven(s), QString::number(power));
            c.TextAlign = TTextAlign::BaselineCentre;
        }
        c.TextAngle = 0;
    };
    // On a short axis the two titles would meet: each then moves out from
    // the middle just far enough to keep half a line clear of the other
    // (the second one with its mark, which stands above it).
    titleFont(a.LabelFont().Color);
    const int titleGap = std::max(1, TxtHeight(QStringLiteral("XX")) / 2);
    const bool both = title1 && title2;
    int above = a.Axis2() ? quarter : 0, below = quarter;
    if (both) {
        above = std::max(quarter, TxtWidth(Marked(a.AxisLabel(), k)) / 2 + titleGap);
        const int mark2 = k2 == 0 ? 0 : RoundEven(s) + TxtWidth(QString::number(k2));
        below = std::max(quarter, (TxtWidth(Marked(a.AxisLabel2(), k2)) + 1) / 2 + mark2 + titleGap);
    }
    if (title1)
        title(a.AxisLabel(), k, cy - above);
    if (title2) {
        titleFont(a.Font2().Color);
        title(a.AxisLabel2(), k2, cy + below);
    }
}

}  // namespace kplot
