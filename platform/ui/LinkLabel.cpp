#include "platform/ui/LinkLabel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

namespace widgets {

LinkLabel::LinkLabel(const QString& text, const QString& address, QWidget* parent)
    : QLabel(text, parent), address_(address)
{
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setToolTip(address);
    takeLinkColour();
}

void LinkLabel::takeLinkColour()
{
    QPalette p = palette();
    const QColor link = p.color(QPalette::Link);
    if (p.color(QPalette::WindowText) != link) {
        p.setColor(QPalette::WindowText, link);
        setPalette(p);
    }
}

void LinkLabel::changeEvent(QEvent* ev)
{
    QLabel::changeEvent(ev);
    // A new palette from the window or the desktop: its link colour.
    if (ev->type() == QEvent::PaletteChange)
        takeLinkColour();
}

void LinkLabel::mousePressEvent(QMouseEvent* ev)
{
    pressed_ = ev->button() == Qt::LeftButton;
    ev->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* ev)
{
    // A click is a press and a release on the label, as on a button.
    const bool click = pressed_ && ev->button() == Qt::LeftButton && rect().contains(ev->position().toPoint());
    pressed_ = false;
    ev->accept();
    if (click)
        QDesktopServices::openUrl(QUrl(address_));
}

}  // namespace widgets
