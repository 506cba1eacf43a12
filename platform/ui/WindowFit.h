// Windows that fit the screen: a scroll area that asks for its whole
// content (so the window opens at its natural size where the screen has
// room) but can shrink below it, and the step that sizes a window to its
// natural size within the screen's free area and centres it there.
// Header only: each widget library includes it.
#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace windowfit {

class FitScrollArea : public QScrollArea {
public:
    explicit FitScrollArea(QWidget* body, QWidget* parent = nullptr) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(body);
    }
    // The whole body, not QScrollArea's cap of a few dozen lines.
    QSize sizeHint() const override
    {
        const QWidget* body = widget();
        if (!body)
            return QScrollArea::sizeHint();
        const int f = 2 * frameWidth();
        return body->sizeHint().expandedTo(body->minimumSizeHint()) + QSize(f, f);
    }
    QSize minimumSizeHint() const override
    {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return QSize(8 * bar, 6 * bar);
    }
};

// Sizes window to its size hint within the free area of its screen
// (leaving room for the window frame) and centres it there.
inline void FitOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // The frame is known once the window is shown; before that, a title
    // bar's worth is kept free.
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    frame = frame.expandedTo(QSize(16, 40));
    const QSize most = room.size() - frame;
    const QSize want = window->sizeHint().expandedTo(window->minimumSizeHint());
    window->resize(want.boundedTo(most).expandedTo(window->minimumSizeHint().boundedTo(most)));
    const QSize outer = window->size() + frame;
    const int x = room.x() + std::max(0, (room.width() - outer.width()) / 2);
    const int y = room.y() + std::max(0, (room.height() - outer.height()) / 2);
    window->move(x, y);
}

}  // namespace windowfit
