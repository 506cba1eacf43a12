/*
 * Walks Qt's focus chain from the form's focused widget to the next one that Tab could enter.
 */
#include "platform/ui/FocusKeys.h"

#include <QKeyEvent>
#include <QWidget>

namespace widgets {

bool EnterMovesFocus(QWidget* form, QKeyEvent* ev)
{
    if (ev->key() != Qt::Key_Return && ev->key() != Qt::Key_Enter)
        return false;
    ev->accept();
    QWidget* w = form->focusWidget();
    QWidget* next = w ? w->nextInFocusChain() : nullptr;
    // The chain is a ring, so returning to w ends the search; Enter counts as taken even then.
    while (next && next != w) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(form) &&
            next->window() == form->window()) {
            next->setFocus(Qt::TabFocusReason);
            break;
        }
        next = next->nextInFocusChain();
    }
    return true;
}

}  // namespace widgets
