// How the main window (and the other windows) open the service windows.
//
// - Advanced > "&Command Log": OpenCommandLog (one window, reused while it
//   is open).
// - The field-anomaly window's "Command &Log": NewCommandLogWithUpload (a
//   new window that uploads at once).
// - host::MainWindow::ShowFieldAnomalies (download road, printed status
//   report): ShowFieldAnomalies creates the window when there is none,
//   loads the page and shows it only when the page holds anomalies.
// - "FA Test": OpenFieldAnomalyTest (test panel shown, "Show All" checked).
// - Advanced > "UD Du&mp": OpenDumpViewer (a new window each time).
// - Advanced > "V&N2 Dump": OpenVN2Dump (one window, reused while open).
// - The command line's /UD: (with /OM: save): OpenDumpFromCommandLine.
#pragma once

#include <QStringList>

class QWidget;
class TFAForm;
class TLogForm;
class TDumpForm;
class QString;

namespace service {

TLogForm* OpenCommandLog(QWidget* parent);
TLogForm* NewCommandLogWithUpload(QWidget* parent);
// The open command log window opened by OpenCommandLog, or nullptr.
TLogForm* CommandLogWindow();

TFAForm* ShowFieldAnomalies(const QStringList& pageLines, QWidget* parent);
TFAForm* OpenFieldAnomalyTest(QWidget* parent);
// The field-anomaly window, or nullptr when it is not open.
TFAForm* FieldAnomalyWindow();

TDumpForm* OpenDumpViewer(QWidget* parent);
// Advanced > "V&N2 Dump" once the file is chosen: the one VN2 dump window
// (made when there is none), the file as a raw image of its size, shown.
// A missing or too large file is told; a window made for it is closed, a
// window that was already open keeps what it shows.
TDumpForm* OpenVN2Dump(const QString& file, QWidget* parent);
// The VN2 dump window, or nullptr when it is not open.
TDumpForm* VN2DumpWindow();
// A new dump window (shown unless in batch mode) with the file, then Make
// Data into the data window: its automatic name and, with save, the save.
// False when the dump could not be opened or the data not made or saved.
bool OpenDumpFromCommandLine(const QString& file, bool save, QWidget* parent = nullptr);

}  // namespace service
