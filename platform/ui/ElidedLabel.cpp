#include "platform/ui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

namespace widgets {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), first_(text), full_(text)
{
    wantedWidth_ = QLabel::sizeHint().width();
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void ElidedLabel::SetFullText(const QString& text)
{
    full_ = text;
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    return {wantedWidth_, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* ev)
{
    QLabel::resizeEvent(ev);
    elide();
}

void ElidedLabel::changeEvent(QEvent* ev)
{
    QLabel::changeEvent(ev);
    if (ev->type() == QEvent::FontChange) {
        wantedWidth_ = QFontMetrics(font()).horizontalAdvance(first_) + 2 * (frameWidth() + margin()) + 8;
        elide();
    }
}

void ElidedLabel::elide()
{
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = room > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, room) : full_;
    if (text() != shown)
        setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace widgets
