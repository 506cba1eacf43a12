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
#pragma once

#include <QStringList>

class QWidget;
class TFAForm;
class TLogForm;

namespace service {

TLogForm* OpenCommandLog(QWidget* parent);
TLogForm* NewCommandLogWithUpload(QWidget* parent);
// The open command log window opened by OpenCommandLog, or nullptr.
TLogForm* CommandLogWindow();

TFAForm* ShowFieldAnomalies(const QStringList& pageLines, QWidget* parent);
TFAForm* OpenFieldAnomalyTest(QWidget* parent);
// The field-anomaly window, or nullptr when it is not open.
TFAForm* FieldAnomalyWindow();

}  // namespace service
