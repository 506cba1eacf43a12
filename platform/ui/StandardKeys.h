// The desktop's own keys for a window's file and window commands (Open,
// Save, Print, Close, Quit: Ctrl+O, Ctrl+S, Ctrl+P, Ctrl+W, Ctrl+Q on a
// Linux desktop) and F1 for the manual.
//
// A key goes to a command only where the window has no other use for it:
// a command that has a key of its own keeps it, and a key that another
// command of the same window already answers is left alone (two commands
// on one key would make the key do nothing at all).
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QAbstractButton;
class QAction;
class QWidget;

namespace widgets {

// The platform's keys for a standard command. Where the platform names
// none for Quit (a Windows-style key scheme), Ctrl+Q, as Linux desktops
// have it.
QList<QKeySequence> StandardKeys(QKeySequence::StandardKey key);

// Gives the menu command action of window the standard key. False when
// the action keeps a key of its own or every one of the keys is taken in
// the window.
bool GiveStandardKey(QWidget* window, QAction* action, QKeySequence::StandardKey key);

// A menu command and the standard key it is to have.
struct StandardKeyOf {
    QAction* action;
    QKeySequence::StandardKey key;
};

// Gives each command its standard key, in the order given, and then F1
// for the manual when helpKey: the keys are the ones GiveStandardKey for
// each command in turn and then GiveHelpKey would give, but the window's
// commands are looked through once for all of them (a window with many
// commands makes its menus in less time). The number of keys given.
int GiveStandardKeys(QWidget* window, std::initializer_list<StandardKeyOf> commands, bool helpKey);

// The same for a button of window (its Close, Exit, Save): the key clicks
// it while it is shown and enabled.
bool GiveStandardKey(QWidget* window, QAbstractButton* button, QKeySequence::StandardKey key);

// F1 in window shows the manual (ShowManual), unless the window uses F1.
bool GiveHelpKey(QWidget* window);

// Where the manual (the program's README, installed with the package) is
// looked for: doc/kestrom/README.md under the user's and the system's data
// folders (XDG_DATA_HOME, XDG_DATA_DIRS), then beside the program's own
// folder (../share/doc/kestrom).
QStringList ManualLocations();

// The part of the manual on using the program: from the heading "Using
// it" to the next heading of its level; the whole text when it has no
// such heading.
QString ManualUseSection(const QString& markdown);

// Shows the manual's use section in a window of its own (one at a time,
// raised when it is open already) over parent; where no manual is
// installed, says so in a message box. Runs no other program.
void ShowManual(QWidget* parent);

}  // namespace widgets
