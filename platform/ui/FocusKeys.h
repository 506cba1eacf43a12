// Enter in a form moves to the next control, as Tab does, instead of
// closing the dialog through its default button.
#pragma once

class QKeyEvent;
class QWidget;

namespace widgets {

// Call from the form's keyPressEvent. Takes Return and Enter (true) and
// gives the focus to the next enabled, shown control of the same window
// that takes Tab; other keys are left to the form (false). Enter reaches
// the form only from controls that do not use it themselves: a push
// button with auto-default (the dialogs' default) clicks instead.
bool EnterMovesFocus(QWidget* form, QKeyEvent* ev);

}  // namespace widgets
