// Fills the main window's openers with the programming windows and the
// recording and live actions; the program calls it once at start-up.
#pragma once

class TMainForm;

namespace programming {

void InstallMainMenuOpeners(TMainForm& form);

}  // namespace programming
