/*
 * Cuts a hint at its first "|" and stores the halves as Qt's tool tip and status tip, which the
 * status bar functions then show.
 */
#include "platform/ui/Hints.h"

#include <QAction>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QWidget>

namespace widgets {
namespace {

QString ShortPart(const QString& hint)
{
    // Only the first bar divides: "Or|Either a|b" gives "Or" and "Either a|b".
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.left(bar);
}

QString LongPart(const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

}  // namespace

void SetHint(QWidget* w, const QString& hint)
{
    w->setToolTip(ShortPart(hint));
    w->setStatusTip(LongPart(hint));
}

void SetHint(QAction* a, const QString& hint)
{
    a->setToolTip(ShortPart(hint));
    a->setStatusTip(LongPart(hint));
}

void ShowHint(QStatusBar* bar, QObject* widget)
{
    if (!bar)
        return;
    auto* w = qobject_cast<QWidget*>(widget);
    // An empty message clears the bar, so no earlier hint lingers.
    bar->showMessage(w ? w->statusTip() : QString());
}

bool ForwardStatusTip(QEvent* ev, QStatusBar* bar)
{
    if (ev->type() != QEvent::StatusTip || !bar)
        return false;
    bar->showMessage(static_cast<QStatusTipEvent*>(ev)->tip());
    return true;
}

}  // namespace widgets
