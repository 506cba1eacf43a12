#include "platform/ui/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>

namespace widgets {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), first_(text), full_(text)
{
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

int ElidedLabel::wantedWidth() const
{
    // Measured when first asked, in the font the label has then: a label
    // that is given its font after it is made measures its text once.
    if (wantedWidth_ < 0)
        wantedWidth_ = QFontMetrics(font()).horizontalAdvance(first_) + 2 * (frameWidth() + margin()) + 8;
    return wantedWidth_;
}

void ElidedLabel::SetFullText(const QString& text)
{
    full_ = text;
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    return {wantedWidth(), QLabel::sizeHint().height()};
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
        wantedWidth_ = -1;
        // A label not yet laid out is cut when its size comes (its resize
        // event is still to come, before it is shown).
        if (!testAttribute(Qt::WA_PendingResizeEvent))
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
