// The printer as the print module (modules/PrintModule.cpp, over Qt's print
// support) gives it: a printer object with the page device a QPainter draws
// on, the calls of QPrinter the program's prints make (named as QPrinter
// names them), the system's printer list, and Qt's print and page setup
// dialogs run on a printer. The record list, the graph, the status report
// and the editor's text print through it.
#pragma once

#include <QtCore/qcontainerfwd.h>

#include <memory>

class QPagedPaintDevice;
class QString;
class QWidget;

namespace platform {

class Printer {
public:
    // The values of QPrinter::OutputFormat and QPrinter::PrintRange.
    enum OutputFormat { NativeFormat, PdfFormat };
    enum PrintRange { AllPages, Selection, PageRange, CurrentPage };

    virtual ~Printer() = default;

    // The page device a QPainter begins on (its pages, page layout and
    // orientation, new pages); owned by this printer.
    virtual QPagedPaintDevice* Device() = 0;

    virtual OutputFormat outputFormat() const = 0;
    virtual void setOutputFormat(OutputFormat format) = 0;
    virtual QString outputFileName() const = 0;
    virtual void setOutputFileName(const QString& name) = 0;
    virtual QString printerName() const = 0;
    // Dots an inch.
    virtual int resolution() const = 0;
    virtual void setDocName(const QString& name) = 0;
    virtual int copyCount() const = 0;
    virtual void setCopyCount(int count) = 0;
    virtual bool collateCopies() const = 0;
    virtual void setCollateCopies(bool collate) = 0;
    virtual PrintRange printRange() const = 0;
    virtual void setPrintRange(PrintRange range) = 0;
    virtual void setFromTo(int from, int to) = 0;
    virtual int fromPage() const = 0;
    virtual int toPage() const = 0;
};

// The print module's interface.
struct PrintModule {
    // A printer on the default printer, at the printer's high resolution or
    // at the screen's.
    std::unique_ptr<Printer> (*newPrinter)(bool highResolution);
    // The names of the system's printers.
    QStringList (*printerNames)();
    // The high resolution of the default printer (the first one without a
    // default); 0 without printers.
    int (*defaultPrinterResolution)();
    // Qt's print dialog on printer, run modal over parent; pageRange offers
    // the page range fields. What exec() returns.
    int (*execPrintDialog)(Printer& printer, QWidget* parent, bool pageRange);
    // Qt's page setup dialog on printer, run modal over parent. What exec()
    // returns.
    int (*execPageSetupDialog)(Printer& printer, QWidget* parent);
};

inline constexpr int kPrintModuleVersion = 1;
inline constexpr char kPrintModuleFile[] = "kestrom-print.so";
inline constexpr char kPrintModuleEntry[] = "kestrom_print_module";

// The print module, loaded on the first call; nullptr with *why when it
// cannot be had.
const PrintModule* LoadPrintModule(QString* why);

}  // namespace platform
