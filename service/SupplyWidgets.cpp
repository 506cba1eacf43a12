/*
 * Keeps each widget's look in plain members that the setters change and paintEvent draws. In the
 * digit group, paintEvent draws the string that Text() builds, so rounding, clipping and the
 * blanking of zeros are settled in one place. The slide switch alone reacts to the mouse: a left
 * press goes through Toggle, which moves the knob and then emits Clicked, while SetPosition moves
 * it silently.
 */
#include "service/SupplyWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

TDigitGroup::TDigitGroup(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(60, 28);
}

void TDigitGroup::SetValue(double v)
{
    // NaN and infinity become 0: Text() converts the scaled value to an integer, which has no
    // defined result for them, and NaN would never compare equal in the check below.
    if (!std::isfinite(v))
        v = 0;
    if (v == m_value)
        return;
    m_value = v;
    update();
}

void TDigitGroup::SetDigits(int digits)
{
    m_digits = qBound(1, digits, 9);
    // sizeHint() depends on the digit count, so the layout has to be told; the other setters
    // change only the picture.
    updateGeometry();
    update();
}

void TDigitGroup::SetDecimals(int decimals)
{
    m_decimals = qBound(0, decimals, 8);
    update();
}

void TDigitGroup::SetLitColor(const QColor& c)
{
    m_lit = c;
    update();
}

void TDigitGroup::SetUnlitColor(const QColor& c)
{
    m_unlit = c;
    update();
}

void TDigitGroup::SetActiveOnly(bool on)
{
    m_activeOnly = on;
    update();
}

void TDigitGroup::SetSlanted(bool on)
{
    m_slanted = on;
    update();
}

QString TDigitGroup::Text() const
{
    // Digits without the point; the value is cut to what the digits hold.
    const double scale = std::pow(10.0, m_decimals);
    const double limit = std::pow(10.0, m_digits) - 1;
    // Counts in units of the last decimal, without the sign. With 4 digits and 2 decimals, 1.5
    // becomes 150, is padded to "0150", blanked to " 150" and ends as " 1.50"; 123.45 becomes
    // 12345, is cut to the limit 9999 and shows as "99.99".
    double n = std::round(std::fabs(m_value) * scale);
    if (n > limit)
        n = limit;
    QString d = QString::number(qint64(n)).rightJustified(m_digits, QLatin1Char('0'));
    // No leading zeros before the digit in front of the point.
    const int firstKept = m_digits - m_decimals - 1;
    for (int i = 0; i < firstKept && d[i] == QLatin1Char('0'); ++i)
        d[i] = QLatin1Char(' ');
    if (m_decimals > 0)
        d.insert(m_digits - m_decimals, QLatin1Char('.'));
    // The sign goes on last, because the position of the point above counts digits only.
    if (m_value < 0)
        d.prepend(QLatin1Char('-'));
    return d;
}

QSize TDigitGroup::sizeHint() const
{
    return {m_digits * 18 + 8, 32};
}

void TDigitGroup::paintEvent(QPaintEvent*)
{
    // Segment bits a..g of the digits 0-9.
    static const int seg[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    // The shear moves the top edge right by 0.15 of the height and leaves the bottom edge where it
    // is.
    if (m_slanted)
        p.setTransform(QTransform(1, 0, -0.15, 1, height() * 0.15, 0));
    const QString t = Text();
    const double w = double(width() - 8) / m_digits;
    const double h = height() - 8;
    const double th = std::max(2.0, w / 7);
    int slot = 0;
    for (int i = 0; i < t.size() && slot < m_digits; ++i) {
        const QChar c = t[i];
        // The point takes no slot of its own: it sits at the right end of the digit before it, so
        // the digits keep their places whatever the decimals.
        if (c == QLatin1Char('.')) {
            p.setBrush(m_lit);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(4 + slot * w - th / 2, 4 + h - th / 2), th / 2, th / 2);
            continue;
        }
        // The sign is part of Text() but is neither painted nor given a slot.
        if (c == QLatin1Char('-'))
            continue;
        // A blank has no lit segment but still uses up its slot, which keeps the digits after it
        // aligned to the right.
        const int bits = c.isDigit() ? seg[c.digitValue()] : 0;
        const double x = 4 + slot * w + th;
        const double sw = w - 3 * th;
        const QRectF segs[7] = {
            {x, 4, sw, th},                        // a
            {x + sw - th, 4, th, h / 2},           // b
            {x + sw - th, 4 + h / 2, th, h / 2},   // c
            {x, 4 + h - th, sw, th},               // d
            {x, 4 + h / 2, th, h / 2},             // e
            {x, 4, th, h / 2},                     // f
            {x, 4 + h / 2 - th / 2, sw, th},       // g
        };
        for (int s = 0; s < 7; ++s) {
            const bool on = bits & (1 << s);
            if (!on && m_activeOnly)
                continue;
            p.fillRect(segs[s], on ? m_lit : m_unlit);
        }
        ++slot;
    }
}

TLed::TLed(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption)
{
    setMinimumSize(50, 22);
}

void TLed::SetLit(bool on)
{
    if (on == m_lit)
        return;
    m_lit = on;
    update();
}

QSize TLed::sizeHint() const
{
    return {70, 24};
}

void TLed::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect box(0, 2, 28, height() - 4);
    p.fillRect(box, m_lit ? QColor(0, 255, 0) : QColor(0, 128, 0));
    p.setPen(Qt::black);
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawText(QRect(box.right() + 4, 0, width() - box.right() - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
               m_caption);
}

TSlideSwitch::TSlideSwitch(const QString& upper, const QString& lower, QWidget* parent)
    : QWidget(parent), m_upper(upper), m_lower(lower)
{
    setMinimumSize(110, 44);
    setCursor(Qt::PointingHandCursor);
}

void TSlideSwitch::SetPosition(int position)
{
    // Any nonzero argument counts as 1, so the comparison below and the painting deal with 0 and 1
    // only.
    position = position ? 1 : 0;
    if (position == m_position)
        return;
    m_position = position;
    update();
}

void TSlideSwitch::Toggle()
{
    // The position changes before the signal, so a slot that reads Position() gets the new one.
    SetPosition(m_position ? 0 : 1);
    emit Clicked();
}

QSize TSlideSwitch::sizeHint() const
{
    return {130, 44};
}

void TSlideSwitch::mousePressEvent(QMouseEvent* ev)
{
    if (ev->button() == Qt::LeftButton && isEnabled())
        Toggle();
}

void TSlideSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect track(2, 2, 16, height() - 4);
    p.fillRect(track, isEnabled() ? QColor(60, 60, 60) : QColor(140, 140, 140));
    const int knobH = track.height() / 2;
    const QRect knob(track.left(), m_position ? track.top() : track.top() + knobH, track.width(), knobH);
    p.fillRect(knob, QColor(220, 220, 220));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(24, 0, width() - 24, height() / 2), Qt::AlignVCenter | Qt::AlignLeft, m_upper);
    p.drawText(QRect(24, height() / 2, width() - 24, height() / 2), Qt::AlignVCenter | Qt::AlignLeft, m_lower);
}
