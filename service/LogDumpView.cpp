#include "service/LogDumpView.h"

#include <QApplication>
#include <QKeyEvent>

namespace {
bool IsEditKey(const QKeyEvent* k)
{
    const int key = k->key();
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab);
}
}  // namespace

LogDumpView::LogDumpView(QWidget* parent) : QTableView(parent)
{
    setTabKeyNavigation(false);
    // The focus may leave from the byte editor as well as from the table.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const bool wasIn = Holds(old);
        const bool isIn = Holds(now);
        if (wasIn && !isIn)
            emit FocusLeft();
        else if (!wasIn && isIn)
            emit FocusEntered();
    });
}

LogDumpView::~LogDumpView() { disconnect(focusWatch_); }

void LogDumpView::MoveToNextByte()
{
    const QModelIndex at = currentIndex();
    if (!at.isValid() || !model())
        return;
    int row = at.row();
    int column = at.column();
    if (column >= 16) {
        if (row + 1 < model()->rowCount()) {
            ++row;
            column = 1;
        }
    } else {
        ++column;
    }
    const QModelIndex next = model()->index(row, column);
    setCurrentIndex(next);
    scrollTo(next);
}

void LogDumpView::EditKey()
{
    const QModelIndex at = currentIndex();
    if (at.isValid() && IsByteColumn(at.column())) {
        edit(at);
    } else {
        if (model() && model()->rowCount() > 0)
            setCurrentIndex(model()->index(0, 1));
        focusNextChild();
    }
    emit EditKeyHandled();
}

bool LogDumpView::event(QEvent* ev)
{
    // Tab normally moves the focus before the key handler sees it.
    if (ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Tab &&
        IsEditKey(static_cast<QKeyEvent*>(ev)) && state() != EditingState) {
        EditKey();
        ev->accept();
        return true;
    }
    return QTableView::event(ev);
}

void LogDumpView::keyPressEvent(QKeyEvent* ev)
{
    if (IsEditKey(ev) && state() != EditingState) {
        EditKey();
        ev->accept();
        return;
    }
    QTableView::keyPressEvent(ev);
}

void LogDumpView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The delegate ends the edit with its data committed: Enter submits,
    // Tab asks for the next item. Both step to the next byte without
    // starting an edit there.
    const bool step = hint == QAbstractItemDelegate::SubmitModelCache || hint == QAbstractItemDelegate::EditNextItem;
    QTableView::closeEditor(editor, step ? QAbstractItemDelegate::NoHint : hint);
    if (step) {
        MoveToNextByte();
        setFocus();
        emit EditKeyHandled();
    }
}
