// Windows that fit the screen: a scroll area that asks for its whole
// content (so the window opens at its natural size where the screen has
// room) but can shrink below it, the step that sizes a window to its
// natural size within the screen's free area and centres it there, and
// the keeper that holds every window of the program within its screen's
// free area whenever it shows or grows (by its contents: a status read, a
// file opened, a table filled): a window larger than the free area is
// shrunk to it, its contents put in a scroll area where its layout cannot
// shrink that far.
// Header only: each widget library includes it.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QFontMetrics>
#include <QHash>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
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

// The width a window needs for its title bar to show its title whole: the
// title in the bold face title bars use, and the bar's buttons (close,
// maximise, minimise, the window menu) with their margins.
inline int TitleWidth(const QWidget* window)
{
    const QString title = window->windowTitle();
    if (title.isEmpty())
        return 0;
    // (Title bars often use a face a little larger than the windows'.)
    QFont f = QApplication::font();
    f.setBold(true);
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 1.15);
    const QFontMetrics fm(f);
    return fm.horizontalAdvance(title) + 4 * (fm.height() + 8) + 16;
}

// The room a window has on its screen: the free area less its frame (the
// frame is known once the window is shown and framed; before that, a title
// bar's worth is kept free, and always with keepTitleBar).
inline QSize RoomFor(const QWidget* window, QRect* area = nullptr, QSize* frameOut = nullptr,
                     bool keepTitleBar = false)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect room = screen->availableGeometry();
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (keepTitleBar || !window->isVisible() || frame.width() <= 0 || frame.height() <= 0)
        frame = frame.expandedTo(QSize(16, 40));
    if (area)
        *area = room;
    if (frameOut)
        *frameOut = frame;
    return room.size() - frame;
}

// Whether a window `width` wide is certainly as wide as TitleWidth says,
// found without the title bar's face: every character of a Latin title is
// narrower than two of the face's ems, and so is its line height. A window
// that wide needs no measure in a face it does not show (a face and size
// of its own to be loaded before its first paint).
inline bool TitleSurelyFits(const QWidget* window, int width)
{
    const QString title = window->windowTitle();
    for (const QChar c : title)
        if (c.unicode() < 0x20 || c.unicode() > 0x24F)
            return false;
    const QFont base = QApplication::font();
    // The face's size in pixels at the larger of the window's resolution
    // and the one fonts are measured at without a window.
    qreal dpi = window->logicalDpiY();
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        dpi = std::max(dpi, primary->logicalDotsPerInchY());
    qreal em = base.pixelSize() > 0 ? qreal(base.pixelSize()) : base.pointSizeF() * dpi / 72.0;
    if (em <= 0)
        return false;
    em *= 1.15;
    const qreal most = title.size() * 2 * em + 4 * (2 * em + 8) + 16;
    return width >= most;
}

// Moves a window whose frame reaches past `area` back inside it (as far as
// it fits; its top left corner first).
inline void MoveIntoArea(QWidget* window, const QRect& area, const QSize& frame)
{
    const QRect outer(window->pos(), window->size() + frame);
    if (area.contains(outer))
        return;
    const int x = std::clamp(outer.x(), area.x(), std::max(area.x(), area.x() + area.width() - outer.width()));
    const int y = std::clamp(outer.y(), area.y(), std::max(area.y(), area.y() + area.height() - outer.height()));
    window->move(x, y);
}

// Sizes window to its size hint (and its title's width) within the free
// area of its screen (leaving room for the window frame) and centres it
// there.
inline void FitOnScreen(QWidget* window)
{
    QRect room;
    QSize frame;
    const QSize most = RoomFor(window, &room, &frame, true);
    if (!most.isValid())
        return;
    QSize want = window->sizeHint().expandedTo(window->minimumSizeHint());
    const int title = TitleSurelyFits(window, want.width()) ? 0 : TitleWidth(window);
    if (window->maximumWidth() >= title)
        want.setWidth(std::max(want.width(), title));
    window->resize(want.boundedTo(most).expandedTo(window->minimumSizeHint().boundedTo(most)));
    const QSize outer = window->size() + frame;
    const int x = room.x() + std::max(0, (room.width() - outer.width()) / 2);
    const int y = room.y() + std::max(0, (room.height() - outer.height()) / 2);
    window->move(x, y);
}

// Whether an item of a window's layout is one of the rows that stay in
// view below its contents when they scroll: its status bar, its button
// box, a row of its buttons or of its status panels (buttons, labels and
// spaces only).
inline bool IsBottomRow(QLayoutItem* item)
{
    if (QWidget* w = item->widget())
        return w->inherits("QStatusBar") || w->inherits("QDialogButtonBox");
    QLayout* row = item->layout();
    if (!row || row->count() == 0)
        return false;
    bool shown = false;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* it = row->itemAt(i);
        if (it->spacerItem())
            continue;
        QWidget* w = it->widget();
        if (!w || !(w->inherits("QAbstractButton") || w->inherits("QLabel")))
            return false;
        shown = true;
    }
    return shown;
}

// A row of buttons wider than `width` laid out on as many lines as it
// needs, in its order, so that every button stays in view; a row that fits
// is returned as it is.
inline QLayout* WrapRow(QLayout* row, int width)
{
    if (width <= 0 || row->minimumSize().width() <= width)
        return row;
    const int gap = row->spacing() < 0 ? 6 : row->spacing();
    const QMargins m = row->contentsMargins();
    width -= m.left() + m.right();
    QList<QWidget*> widgets;
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget())
            widgets << w;
        delete item;
    }
    delete row;  // its widgets stay with the window
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(m);
    lines->setSpacing(gap);
    QHBoxLayout* line = nullptr;
    int used = 0;
    for (QWidget* w : widgets) {
        const int need = w->isHidden() ? 0 : std::max(w->minimumSizeHint().width(), w->minimumWidth());
        if (!line || (used > 0 && used + gap + need > width)) {
            line = new QHBoxLayout;
            line->setSpacing(gap);
            lines->addLayout(line);
            used = 0;
        } else if (need > 0) {
            used += gap;
        }
        line->addWidget(w);
        used += need;
    }
    return lines;
}

// Puts what the window lays out into a scroll area filling it (a main
// window's central part; the menu bar of a layout stays above, and the
// bottom rows of a column (its buttons, its status bar) stay below, in
// view, on more lines where one is wider than `width`). False when it has
// nothing to put there or did so already.
inline bool ScrollContents(QWidget* window, int width = 0)
{
    if (window->property("windowfit.scrolls").toBool())
        return false;
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        QWidget* central = main->centralWidget();
        if (!central || qobject_cast<QAbstractScrollArea*>(central))
            return false;
        main->takeCentralWidget();
        auto* area = new FitScrollArea(central, main);
        main->setCentralWidget(area);
        central->show();
    } else {
        QLayout* inner = window->layout();
        if (!inner)
            return false;
        QWidget* menu = inner->menuBar();
        inner->setMenuBar(nullptr);
        // The buttons and the status bar at the foot of a column stay out
        // of the scroll area: what scrolls is the contents above them.
        QList<QLayoutItem*> bottom;
        auto* column = qobject_cast<QBoxLayout*>(inner);
        if (column && (column->direction() == QBoxLayout::TopToBottom)) {
            while (column->count() > 1 && IsBottomRow(column->itemAt(column->count() - 1)))
                bottom.prepend(column->takeAt(column->count() - 1));
        }
        const QMargins margins = inner->contentsMargins();
        auto* body = new QWidget;
        body->setLayout(inner);  // takes the layout and its widgets from the window
        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        if (menu)
            outer->setMenuBar(menu);
        auto* area = new FitScrollArea(body, window);
        outer->addWidget(area, 1);
        if (!bottom.isEmpty()) {
            auto* foot = new QVBoxLayout;
            foot->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
            foot->setSpacing(inner->spacing() < 0 ? 0 : inner->spacing());
            for (QLayoutItem* item : bottom) {
                if (QLayout* row = item->layout())
                    foot->addLayout(WrapRow(row, width - margins.left() - margins.right()));
                else if (QWidget* w = item->widget()) {
                    foot->addWidget(w);
                    delete item;
                } else
                    foot->addItem(item);
            }
            outer->addLayout(foot);
        }
        if (window->isVisible())
            area->show();
    }
    window->setProperty("windowfit.scrolls", true);
    return true;
}

// Holds window within its screen's free area: larger, it is shrunk to it
// (its contents scroll where its layout cannot shrink that far); partly
// off the screen, it is moved onto it. A window that fits stays as it is;
// one just shown that is too narrow for its title is widened to it where
// it may be.
inline void KeepOnScreen(QWidget* window, bool shown = false)
{
    QRect area;
    QSize frame;
    const QSize most = RoomFor(window, &area, &frame);
    if (most.isEmpty())
        return;
    auto tooBig = [&](QSize s) { return s.width() > most.width() || s.height() > most.height(); };
    if (shown && !TitleSurelyFits(window, window->width())) {
        const int title = std::min(TitleWidth(window), most.width());
        if (window->width() < title && window->maximumWidth() >= title)
            window->resize(title, window->height());
    }
    const QSize need = window->minimumSize().expandedTo(window->minimumSizeHint());
    if (tooBig(need) && ScrollContents(window, most.width())) {
        // The window's lower bound was its old layout's (or one its code
        // set): the scroll area's from now on (a bound of 0 is no bound of
        // the code's; the layout sets its own).
        window->setMinimumSize(0, 0);
        if (QLayout* l = window->layout())
            l->activate();
    }
    if (tooBig(window->size()))
        window->resize(window->size().boundedTo(most));
    MoveIntoArea(window, area, frame);
}

// Holds one of Qt's own dialogs within its screen's free area: larger,
// it is made as large as the free area (its lists and fields take the
// room that is left; its layout is its own); partly off the screen, it
// is moved onto it.
inline void KeepWithinScreen(QWidget* window)
{
    QRect area;
    QSize frame;
    const QSize most = RoomFor(window, &area, &frame);
    if (most.isEmpty())
        return;
    if (window->width() > most.width() || window->height() > most.height()) {
        window->setMinimumSize(window->minimumSize().boundedTo(most));
        window->resize(window->size().boundedTo(most));
    }
    MoveIntoArea(window, area, frame);
}

// Qt's own dialogs (messages, files, fonts, printing) size themselves.
inline bool SizesItself(const QWidget* w)
{
    static const char* const own[] = {"QMessageBox",   "QFileDialog",     "QColorDialog",     "QFontDialog",
                                      "QInputDialog",  "QProgressDialog", "QErrorMessage",    "QWizard",
                                      "QAbstractPrintDialog", "QPageSetupDialog", "QPrintPreviewDialog"};
    for (const char* name : own)
        if (w->inherits(name))
            return true;
    return false;
}

// Watches every window of the application: each time one is shown or
// resized, KeepOnScreen (on Qt's own dialogs KeepWithinScreen) runs on it
// once the events of the moment are through (its layout has then taken
// its new contents in).
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("windowfit.keeper")); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if ((t != QEvent::Show && t != QEvent::Resize) || !o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow() || !w->isVisible())
            return false;
        const Qt::WindowType kind = w->windowType();
        if (kind != Qt::Window && kind != Qt::Dialog && kind != Qt::Tool)
            return false;
        const bool queued = pending_.contains(w);
        pending_[w] = pending_.value(w) || t == QEvent::Show;
        if (queued)
            return false;
        QPointer<QWidget> guard(w);
        QMetaObject::invokeMethod(
            this,
            [this, w, guard] {
                const bool shown = pending_.take(w);
                if (!guard || !guard->isVisible())
                    return;
                if (guard->inherits("QMessageBox"))
                    return;  // sized to its text, which it wraps to the screen itself
                if (SizesItself(guard))
                    KeepWithinScreen(guard);
                else
                    KeepOnScreen(guard, shown);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QHash<QWidget*, bool> pending_;  // windows to look at, and whether one was just shown
};

// Installs the keeper on the application, once.
inline void KeepWindowsOnScreen()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QObject*>(QStringLiteral("windowfit.keeper"), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ScreenKeeper(app));
}

}  // namespace windowfit
