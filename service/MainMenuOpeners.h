// Fills the main window's openers with the service windows, so their menu
// items come alive; the program calls it once after the main window exists.
#pragma once

class TMainForm;
class AppCommandLineActions;

namespace service {

void InstallMainMenuOpeners(TMainForm& form);
// /UD: of the command line opens the dump viewer and makes the data.
void InstallCommandLineOpeners(AppCommandLineActions& actions, TMainForm* form);

}  // namespace service
