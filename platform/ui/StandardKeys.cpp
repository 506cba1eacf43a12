/*
 * Hands out the platform's standard keys by first collecting the keys a window's actions,
 * shortcuts and buttons already answer, then attaching only those left over. Each attached key
 * sits on an action added to the window, so later searches can find it there. Help keys lead to
 * ShowManual, which reads the first manual with text among ManualLocations, cuts it down with
 * ManualUseSection and shows it in a dialog. Nothing is cached between calls: keys and files are
 * looked up afresh each time.
 */
#include "platform/ui/StandardKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace widgets {

namespace {

// The window whose keys an object's commands answer: its nearest window,
// a menu's commands counting to the window whose menu bar holds it.
QWidget* OwningWindow(QObject* o)
{
    for (; o; o = o->parent()) {
        if (!o->isWidgetType())
            continue;
        auto* w = static_cast<QWidget*>(o);
        // A menu is itself a window to Qt, so without this skip the walk would stop at the menu
        // and miss the window that holds it.
        if (qobject_cast<QMenu*>(w))
            continue;
        if (w->isWindow())
            return w;
    }
    return nullptr;
}

// Every key that a command of window already answers.
QList<QKeySequence> TakenKeys(QWidget* window, const QObject* except)
{
    QList<QKeySequence> taken;
    auto takeAction = [&](QAction* a) {
        // An action without a parent counts as the window's own. The owner test is needed because
        // findChildren also descends into child dialogs, whose keys do not clash with this
        // window's.
        if (a != except && OwningWindow(a->parent() ? a->parent() : window) == window)
            taken << a->shortcuts();
    };
    for (QAction* a : window->findChildren<QAction*>())
        takeAction(a);
    // Actions merely added to the window need not be its children, so the search above can miss
    // them. One found twice only repeats its keys in the list, which does no harm.
    for (QAction* a : window->actions())
        takeAction(a);
    for (QShortcut* s : window->findChildren<QShortcut*>())
        if (OwningWindow(s->parent()) == window)
            taken << s->keys();
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b != except && b->window() == window && !b->shortcut().isEmpty())
            taken << b->shortcut();
    return taken;
}

QList<QKeySequence> KeysNotIn(const QList<QKeySequence>& taken, const QList<QKeySequence>& keys)
{
    QList<QKeySequence> free;
    // Keys stay in the platform's order, so the first free one becomes the action's primary
    // shortcut, the one menus display.
    for (const QKeySequence& k : keys)
        if (!k.isEmpty() && !taken.contains(k))
            free << k;
    return free;
}

QList<QKeySequence> FreeKeys(QWidget* window, const QObject* except, const QList<QKeySequence>& keys)
{
    return KeysNotIn(TakenKeys(window, except), keys);
}

constexpr const char* kManualName = "KestromManual";
constexpr const char* kManualTitle = "Kestrom Help";

}  // namespace

QList<QKeySequence> StandardKeys(QKeySequence::StandardKey key)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    // Only Quit has a fallback; for another command without platform keys the list stays empty and
    // no key is given.
    if (keys.isEmpty() && key == QKeySequence::Quit)
        keys << QKeySequence(Qt::CTRL | Qt::Key_Q);
    return keys;
}

namespace {

// The keys answer from anywhere in the window (a command of a pop-up menu
// that is no menu bar's too).
void AttachKeys(QWidget* window, QAction* action, const QList<QKeySequence>& keys)
{
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // A window shortcut works through the widgets its action is added to, so an action that sits
    // only in a pop-up menu needs this to answer while the menu is closed.
    window->addAction(action);
}

// F1's command in window, on those of its keys that are free.
bool GiveHelpKeyOf(QWidget* window, const QList<QKeySequence>& free)
{
    if (free.isEmpty())
        return false;
    auto* a = new QAction(window);
    QObject::connect(a, &QAction::triggered, window, [window] { ShowManual(window); });
    AttachKeys(window, a, free);
    return true;
}

}  // namespace

bool GiveStandardKey(QWidget* window, QAction* action, QKeySequence::StandardKey key)
{
    if (!window || !action || !action->shortcuts().isEmpty())
        return false;
    const QList<QKeySequence> free = FreeKeys(window, action, StandardKeys(key));
    if (free.isEmpty())
        return false;
    AttachKeys(window, action, free);
    return true;
}

int GiveStandardKeys(QWidget* window, std::initializer_list<StandardKeyOf> commands, bool helpKey)
{
    if (!window)
        return 0;
    // A command left out of the look (GiveStandardKey's exception) is one
    // without keys, which adds none: one look serves every command, and
    // the keys each one gets are taken from then on, as a new look would
    // find them.
    QList<QKeySequence> taken = TakenKeys(window, nullptr);
    int given = 0;
    for (const StandardKeyOf& c : commands) {
        if (!c.action || !c.action->shortcuts().isEmpty())
            continue;
        const QList<QKeySequence> free = KeysNotIn(taken, StandardKeys(c.key));
        if (free.isEmpty())
            continue;
        AttachKeys(window, c.action, free);
        // Only keys that TakenKeys would itself count are added, which keeps this list equal to a
        // new search. If two of the window's commands both ask for Save and its one key is Ctrl+S,
        // the first gets it and the second is passed over and not counted.
        if (OwningWindow(c.action->parent() ? c.action->parent() : window) == window)
            taken << free;
        ++given;
    }
    // F1 comes last, so a command in the list that was given it keeps it.
    if (helpKey && GiveHelpKeyOf(window, KeysNotIn(taken, StandardKeys(QKeySequence::HelpContents))))
        ++given;
    return given;
}

bool GiveStandardKey(QWidget* window, QAbstractButton* button, QKeySequence::StandardKey key)
{
    if (!window || !button)
        return false;
    const QList<QKeySequence> free = FreeKeys(window, button, StandardKeys(key));
    if (free.isEmpty())
        return false;
    // As the button's child, the action and its key go when the button is deleted, and TakenKeys
    // finds it through the button's window.
    auto* a = new QAction(button);
    QObject::connect(a, &QAction::triggered, button, [button, window] {
        if (button->isEnabled() && button->isVisibleTo(window))
            button->click();
    });
    AttachKeys(window, a, free);
    return true;
}

bool GiveHelpKey(QWidget* window)
{
    return window && GiveHelpKeyOf(window, FreeKeys(window, nullptr, StandardKeys(QKeySequence::HelpContents)));
}

QStringList ManualLocations()
{
    QStringList out;
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        out << QDir::cleanPath(d + QStringLiteral("/doc/kestrom/README.md"));
    // For a program in /opt/kestrom/bin this is /opt/kestrom/share/doc/kestrom/README.md. Cleaning
    // the ".." away lets removeDuplicates recognise a data folder listed already, as with /usr/bin
    // and /usr/share.
    out << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/kestrom/README.md"));
    out.removeDuplicates();
    return out;
}

QString ManualUseSection(const QString& markdown)
{
    const QStringList lines = markdown.split(u'\n');
    auto headingLevel = [](const QString& line) {
        int n = 0;
        while (n < line.size() && line[n] == u'#')
            ++n;
        // The marks must be followed by a space: "## Using it" is level 2, while "#tag" and a bare
        // "##" are 0, no heading.
        return n > 0 && n < line.size() && line[n] == u' ' ? n : 0;
    };
    QStringList section;
    int level = 0;
    bool fence = false;
    for (const QString& line : lines) {
        // Fences are followed from the first line, before the section is found too, so that a "#
        // comment" in a code block is not taken for a heading.
        if (line.trimmed().startsWith(QLatin1String("```")))
            fence = !fence;
        const int h = fence ? 0 : headingLevel(line);
        if (level == 0) {
            if (h > 0 && line.mid(h).trimmed().startsWith(QLatin1String("Using it"), Qt::CaseInsensitive)) {
                level = h;
                section << line;
            }
            continue;
        }
        // After "## Using it", a "### Keys" stays in the section, while the next "## " or "# "
        // heading ends it.
        if (h > 0 && h <= level)
            break;
        section << line;
    }
    return section.isEmpty() ? markdown : section.join(u'\n');
}

void ShowManual(QWidget* parent)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(kManualName) && w->isVisible()) {
            w->raise();
            w->activateWindow();
            return;
        }
    QString text;
    for (const QString& path : ManualLocations()) {
        QFile f(path);
        if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
            continue;
        // A manual is a few pages; more than this is not the manual.
        text = QString::fromUtf8(f.read(1 << 20));
        // A blank file does not end the search. If every location fails, the text is still blank
        // after the loop, which the next test catches.
        if (!text.trimmed().isEmpty())
            break;
    }
    if (text.trimmed().isEmpty()) {
        QMessageBox::information(parent, QString::fromLatin1(kManualTitle),
                                 QStringLiteral("No help is installed.\n\nThe manual (doc/kestrom/README.md) was not "
                                                "found; where the package is installed, \"man kestrom\" shows the "
                                                "manual page."));
        return;
    }
    auto* d = new QDialog(parent);
    d->setObjectName(QString::fromLatin1(kManualName));
    d->setWindowTitle(QString::fromLatin1(kManualTitle));
    // Closing deletes the dialog, so the next call builds a new one from the file as it is then.
    d->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(d);
    auto* view = new QTextBrowser(d);
    view->setObjectName(QStringLiteral("ManualText"));
    // Links are shown, never followed: the window opens nothing else.
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setMarkdown(ManualUseSection(text));
    layout->addWidget(view, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, d);
    // The Close button has the reject role, so a click on it arrives as rejected.
    QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::close);
    layout->addWidget(buttons);
    d->resize(720, 560);
    // The dialog is shown, not executed: the call returns at once, and the dialog does not block
    // the other windows.
    d->show();
}

}  // namespace widgets
