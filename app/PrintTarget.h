// Where a print goes: the chosen printer, or, on a machine without any
// printer, a PDF file the user names (Qt's PDF output). Used by the record
// list, the graph and the status report, which then say where it went.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace platform {
class Printer;
}

// A printer on the default printer (high resolution, or the screen's) from
// the print module; nullptr when the module cannot be had, with *why the
// sentence for the user ("The printer could not be started: ...").
std::unique_ptr<platform::Printer> NewPrinter(bool highResolution, QString* why);
// Qt's print dialog (pageRange: with its page range fields) and page setup
// dialog on a printer NewPrinter made, run modal over parent; what their
// exec() returns.
int ExecPrintDialog(platform::Printer& printer, QWidget* parent, bool pageRange = true);
int ExecPageSetupDialog(platform::Printer& printer, QWidget* parent);

// Prepares printer for a print. A printer already pointed at a PDF file
// (set up before, or by a test) keeps it. Otherwise with a printer
// installed nothing changes; without one the user is asked for a PDF file
// name in the data folder (suggestedName proposed) and the printer writes
// it. False when the user cancelled. *where names the printer or the file.
// *madePdf tells that this call pointed the printer at the PDF file: the
// caller hands it to EndPrintTarget after the print, so that the next print
// asks again instead of overwriting that file.
bool PreparePrintTarget(platform::Printer& printer, QWidget* parent, const QString& suggestedName, QString* where,
                        bool* madePdf = nullptr);
void EndPrintTarget(platform::Printer& printer, bool madePdf);

// The text that says where a print went ("... printed on X." or "...
// written to the PDF file Y.").
QString PrintTargetText(const platform::Printer& printer, const QString& what);

// Whether printing is possible: at least one printer (tests may override).
// None when the print module cannot be had.
bool PrintersAvailable();
void SetPrintersAvailableOverride(int value);  // -1 none, 0 no, 1 yes

// Tests: answers the PDF file question instead of a dialog ("" cancels).
extern std::function<QString(const QString& suggested)> PdfFileNameHook;
