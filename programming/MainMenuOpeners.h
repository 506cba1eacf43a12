// Fills the main window's openers with the programming windows and the
// recording and live actions; the program calls it once at start-up.
#pragma once

class HexArray;
class QWidget;
class TMainForm;
class TUploadForm;

namespace programming {

void InstallMainMenuOpeners(TMainForm& form);

// The memory dump viewer's Upload: the upload window (one at a time) with
// the viewer's images (data, XRAM, CSIOP, EEPROM, clock), shown modally
// (the viewer waits) or, with modal off, shown and returned.
TUploadForm* OpenUploadWindow(QWidget* owner, HexArray* data, HexArray* xram, HexArray* csiop, HexArray* eeprom,
                              HexArray* rtc, bool modal = true);

}  // namespace programming
