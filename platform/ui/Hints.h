// Hints of controls and menu items, written "Short|Long": the short part
// is the tool tip, the long part the status tip. A hint without "|" is
// both. Dialogs are no main windows, so their status tips are shown in
// their own status bar.
#pragma once

#include <QString>

class QAction;
class QEvent;
class QObject;
class QStatusBar;
class QWidget;

namespace widgets {

void SetHint(QWidget* w, const QString& hint);
void SetHint(QAction* a, const QString& hint);

// The status tip of widget (nothing when it is no widget) in bar.
void ShowHint(QStatusBar* bar, QObject* widget);

// A status-tip event shown in bar; true when ev was one (and bar exists).
bool ForwardStatusTip(QEvent* ev, QStatusBar* bar);

}  // namespace widgets
