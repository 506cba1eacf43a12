// Checks of what a window shows a person: that it fits a 1366 x 768 screen
// (at 100 % and 200 %) with every caption whole, and that none of its texts
// is a programmer's name (an object or class name, a design name) or holds a
// control character. Shared by the window-fit and window-text tests.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace windowchecks {

// Set in the child runs of the scale tests: "100", "200", "200small" or
// "fonts200".
inline QString Scale() { return qEnvironmentVariable("KESTROM_FIT_SCALE"); }
// Whether the run's screen has room for every window at its natural size.
inline bool RoomForAll() { return Scale() == "100" || Scale() == "200"; }

inline void CheckTexts(QWidget& window, const QString& what)
{
    for (QHeaderView* h : window.findChildren<QHeaderView*>()) {
        if (!h->isVisibleTo(&window) || h->orientation() != Qt::Horizontal || !h->model())
            continue;
        for (int i = 0; i < h->count(); ++i) {
            if (h->isSectionHidden(i))
                continue;
            const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
            EXPECT_GE(h->sectionSize(i), h->sectionSizeHint(i))
                << what.toStdString() << ": header \"" << text.toStdString() << "\" is clipped";
        }
    }
    auto checkWhole = [&](QWidget* w, const QString& text) {
        if (!w->isVisibleTo(&window) || text.isEmpty())
            return;
        const QSize need = w->minimumSizeHint().isValid() ? w->minimumSizeHint() : w->sizeHint();
        EXPECT_GE(w->width(), need.width()) << what.toStdString() << ": \"" << text.toStdString() << "\" is clipped ("
                                            << w->width() << " of " << need.width() << " px)";
        EXPECT_GE(w->height(), need.height()) << what.toStdString() << ": \"" << text.toStdString() << "\" is cut ("
                                              << w->height() << " of " << need.height() << " px)";
    };
    for (QLabel* l : window.findChildren<QLabel*>())
        if (!l->wordWrap()) {
            // A label keeps the size hint it last worked out, and that
            // includes its minimum size of then (a panel narrowed since
            // would seem clipped): the same indent again drops it.
            l->setIndent(l->indent());
            checkWhole(l, l->text());
        }
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        checkWhole(b, b->text());
    for (QGroupBox* g : window.findChildren<QGroupBox*>())
        checkWhole(g, g->title());
    // No caption lies over another: labels and buttons that share a parent
    // (one left out of the layout sits at the corner, over the first row).
    {
        QList<QWidget*> captions;
        for (QWidget* c : window.findChildren<QWidget*>())
            if ((qobject_cast<QLabel*>(c) || qobject_cast<QAbstractButton*>(c)) && c->isVisibleTo(&window) &&
                !c->objectName().startsWith(QLatin1String("qt_")) && c->parentWidget() &&
                !qobject_cast<QAbstractItemView*>(c->parentWidget()->parentWidget()) && c->width() > 0 &&
                c->height() > 0)
                captions << c;
        auto shown = [](QWidget* c) {
            if (auto* l = qobject_cast<QLabel*>(c))
                return l->text();
            return static_cast<QAbstractButton*>(c)->text();
        };
        for (int i = 0; i < captions.size(); ++i)
            for (int j = i + 1; j < captions.size(); ++j) {
                QWidget* a = captions[i];
                QWidget* b = captions[j];
                if (a->parentWidget() != b->parentWidget() || shown(a).isEmpty() || shown(b).isEmpty())
                    continue;
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << what.toStdString() << ": \"" << shown(a).toStdString() << "\" lies over \""
                    << shown(b).toStdString() << "\"";
            }
    }
    // A tab strip shows every tab at the size it asks for, without
    // scroll arrows or shortened captions.
    for (QTabBar* t : window.findChildren<QTabBar*>()) {
        if (!t->isVisibleTo(&window) || t->count() == 0)
            continue;
        const bool level = t->shape() == QTabBar::RoundedNorth || t->shape() == QTabBar::RoundedSouth ||
                           t->shape() == QTabBar::TriangularNorth || t->shape() == QTabBar::TriangularSouth;
        QStringList tabs;
        for (int i = 0; i < t->count(); ++i)
            tabs << t->tabText(i);
        if (level)
            EXPECT_GE(t->width(), t->sizeHint().width())
                << what.toStdString() << ": the tab strip \"" << tabs.join(" | ").toStdString() << "\" is cut";
        else
            EXPECT_GE(t->height(), t->sizeHint().height())
                << what.toStdString() << ": the tab strip \"" << tabs.join(" | ").toStdString() << "\" is cut";
    }
}

inline void CheckFits(QWidget& window, const QString& what)
{
    window.show();
    QApplication::processEvents();
    QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr);
    const QSize room = screen->availableGeometry().size();
    // The screen is 1366 x 768 in the window's own units at 100 % and 200 %.
    if (RoomForAll()) {
        EXPECT_LE(room.width(), 1366);
        EXPECT_LE(room.height(), 768);
    }
    const QRect frame = window.frameGeometry();
    EXPECT_LE(frame.width(), room.width()) << what.toStdString() << " is wider than the screen";
    EXPECT_LE(frame.height(), room.height()) << what.toStdString() << " is taller than the screen";
    EXPECT_TRUE(screen->availableGeometry().contains(frame)) << what.toStdString() << " is off the screen";
    // What does not fit is reachable: a scroll area whose contents are
    // larger than its view shows the bar that scrolls to them.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    for (QScrollArea* a : window.findChildren<QScrollArea*>()) {
        if (!a->isVisibleTo(&window) || !a->widget())
            continue;
        const QSize body = a->widget()->minimumSizeHint().expandedTo(a->widget()->minimumSize());
        const QSize view = a->maximumViewportSize();
        if (body.height() > view.height()) {
            EXPECT_TRUE(a->verticalScrollBar()->isVisibleTo(a))
                << what.toStdString() << ": its contents are taller than its view and do not scroll";
        }
        if (body.width() > view.width()) {
            EXPECT_TRUE(a->horizontalScrollBar()->isVisibleTo(a))
                << what.toStdString() << ": its contents are wider than its view and do not scroll";
        }
    }
    // The title bar shows the title whole: the title in a title bar's bold
    // face beside its icon and three buttons, each about a line and a half
    // wide (where the window may be that wide).
    if (!window.windowTitle().isEmpty()) {
        QFont bold = QApplication::font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        const int need = fm.horizontalAdvance(window.windowTitle()) + 6 * fm.height();
        if (need <= room.width() - 16 && window.maximumWidth() >= need) {
            EXPECT_GE(window.width(), need) << what.toStdString() << ": the title \""
                                            << window.windowTitle().toStdString() << "\" is cut (" << window.width()
                                            << " of " << need << " px)";
        }
    }
    if (RoomForAll()) {
        // Everything in sight, no scrolling.
        for (QScrollArea* a : window.findChildren<QScrollArea*>()) {
            if (!a->isVisibleTo(&window))
                continue;
            EXPECT_FALSE(a->verticalScrollBar()->isVisible()) << what.toStdString() << " scrolls";
            EXPECT_FALSE(a->horizontalScrollBar()->isVisible()) << what.toStdString() << " scrolls";
        }
        // Tables show all their columns: one that must be scrolled sideways
        // to see them is cut (long lists still scroll down).
        for (QAbstractItemView* v : window.findChildren<QAbstractItemView*>()) {
            if (!v->isVisibleTo(&window) || qobject_cast<QHeaderView*>(v))
                continue;
            EXPECT_FALSE(v->horizontalScrollBar()->isVisible())
                << what.toStdString() << ": the table " << v->objectName().toStdString() << " ("
                << v->metaObject()->className() << ") must be scrolled sideways";
        }
    }
    CheckTexts(window, what);
}

// The row of buttons that closes the window (the row that holds its
// Close, Exit, Cancel or OK button) is in view whole, without scrolling:
// when the window's contents must scroll on a small screen, its buttons
// stay where they can be pressed. Returns how many such buttons it saw.
inline int CheckButtonsInView(QWidget& window, const QString& what)
{
    static const QSet<QString> ending{"Close", "Exit", "Cancel", "OK"};
    QList<QWidget*> rows;
    QList<QLayout*> layouts = window.findChildren<QLayout*>();
    if (window.layout())
        layouts << window.layout();
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
        QString t = b->text();
        t.remove(u'&');
        if (!b->isVisibleTo(&window) || !ending.contains(t.trimmed()))
            continue;
        rows << b;
        // Its row: the layout that holds it, and every button in it.
        for (QLayout* l : layouts) {
            if (l->indexOf(b) < 0)
                continue;
            for (int i = 0; i < l->count(); ++i)
                if (QWidget* w = l->itemAt(i)->widget(); w && w != b && qobject_cast<QAbstractButton*>(w))
                    rows << w;
        }
    }
    int seen = 0;
    const QRect screen = window.screen() ? window.screen()->availableGeometry() : QRect();
    for (QWidget* w : rows) {
        if (!w->isVisibleTo(&window))
            continue;
        ++seen;
        const QString name = qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text() : QString();
        // Not clipped by a scroll area's view (or any other parent).
        const QRect seen = w->visibleRegion().boundingRect();
        EXPECT_EQ(seen, w->rect()) << what.toStdString() << ": the button \"" << name.toStdString()
                                   << "\" is not in view (" << seen.width() << " x " << seen.height() << " of "
                                   << w->width() << " x " << w->height() << " px seen)";
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        EXPECT_TRUE(screen.contains(global))
            << what.toStdString() << ": the button \"" << name.toStdString() << "\" is off the screen";
    }
    return seen;
}

// Whether a shown text is a name from the code rather than words: the name
// of an object or class of the window, a design name with its prefix
// ("TTransferForm", "LabelLairdMACData", "OvcPFRetries") or any run of
// letters with a lower-case letter followed by a capital and no blank
// ("DaylightForm").
inline bool IsIdentifier(const QString& shown, const QSet<QString>& names)
{
    QString t = shown;
    t.remove(u'&');
    t = t.trimmed();
    while (t.endsWith(u':'))
        t.chop(1);
    if (t.isEmpty())
        return false;
    static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    if (!word.match(t).hasMatch())
        return false;
    static const QRegularExpression prefix(
        QStringLiteral("^((T|Q|Label|Edit|Button|Radio|Check|Group|Panel|Memo|Combo)[A-Z][a-z]|Ovc[A-Z])"));
    // A lower-case letter or digit before a capital ("DaylightForm",
    // "OvcPFRetries"), or a run of capitals before a capitalised word
    // ("RTCForm"; "XModem" is a word).
    static const QRegularExpression camel(QStringLiteral("[a-z0-9][A-Z]|[A-Z]{3}[a-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    // A plain word ("Address") may well be an object's name too.
    if (names.contains(t) && (digit.match(t).hasMatch() || camel.match(t).hasMatch()))
        return true;
    return prefix.match(t).hasMatch() || (t.size() >= 6 && camel.match(t).hasMatch()) || t.contains(u'_');
}

inline bool HasControlCharacter(const QString& t)
{
    for (QChar c : t)
        if (c.unicode() < 0x20 ? (c != u'\n' && c != u'\t') : (c.unicode() == 0x7F))
            return true;
    return false;
}

// Every text of the window a person sees: its title, labels, buttons, group
// boxes, tabs, column headers and the contents of its one-line fields.
inline QList<QPair<QString, QString>> ShownTexts(QWidget& window)
{
    QList<QPair<QString, QString>> out;
    out << qMakePair(QStringLiteral("title"), window.windowTitle());
    auto plain = [](const QString& t) {
        if (!Qt::mightBeRichText(t))
            return t;
        QTextDocument d;
        d.setHtml(t);
        return d.toPlainText();
    };
    for (QLabel* l : window.findChildren<QLabel*>())
        if (l->isVisibleTo(&window))
            out << qMakePair(QStringLiteral("label"), plain(l->text()));
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&window))
            out << qMakePair(QStringLiteral("button"), b->text());
    for (QGroupBox* g : window.findChildren<QGroupBox*>())
        if (g->isVisibleTo(&window))
            out << qMakePair(QStringLiteral("group"), g->title());
    for (QTabBar* t : window.findChildren<QTabBar*>())
        if (t->isVisibleTo(&window))
            for (int i = 0; i < t->count(); ++i)
                out << qMakePair(QStringLiteral("tab"), t->tabText(i));
    for (QLineEdit* e : window.findChildren<QLineEdit*>())
        if (e->isVisibleTo(&window))
            out << qMakePair(QStringLiteral("field"), e->text()) << qMakePair(QStringLiteral("field"), e->placeholderText());
    for (QHeaderView* h : window.findChildren<QHeaderView*>()) {
        if (!h->isVisibleTo(&window) || h->orientation() != Qt::Horizontal || !h->model())
            continue;
        for (int i = 0; i < h->count(); ++i)
            if (!h->isSectionHidden(i))
                out << qMakePair(QStringLiteral("column"), h->model()->headerData(i, Qt::Horizontal).toString());
    }
    return out;
}

inline void CheckNoNames(QWidget& window, const QString& what)
{
    QSet<QString> names;
    names << QString::fromLatin1(window.metaObject()->className()) << window.objectName();
    for (QObject* o : window.findChildren<QObject*>()) {
        if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_")))
            names << o->objectName();
        names << QString::fromLatin1(o->metaObject()->className());
    }
    names.remove(QString());
    for (const auto& [kind, text] : ShownTexts(window)) {
        EXPECT_FALSE(IsIdentifier(text, names))
            << what.toStdString() << ": " << kind.toStdString() << " \"" << text.toStdString() << "\" is a name";
        EXPECT_FALSE(HasControlCharacter(text))
            << what.toStdString() << ": " << kind.toStdString() << " \"" << text.toStdString().c_str()
            << "\" holds a control character";
    }
}

// A shown window is centred on its screen, and Enter in from goes on to
// the next control.
inline void ExpectCentredAndEnterMovesOn(QWidget& w, QWidget* from)
{
    const QPoint mid = w.screen()->availableGeometry().center();
    EXPECT_LE((w.geometry().center() - mid).manhattanLength(), 4) << "centred on the screen";
    from->setFocus();
    QApplication::processEvents();
    QWidget* before = w.focusWidget();
    ASSERT_TRUE(before);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_NE(w.focusWidget(), before) << "Enter went on to the next control";
}

}  // namespace windowchecks
