// The print module (kestrom-print.so): the printer, the printer list and the
// print and page setup dialogs over Qt's print support. The program loads it
// on its first print or printer question (platform/ModuleLoader.h), so only
// a program that prints loads Qt's print support library.
#include "platform/ModuleLoader.h"
#include "platform/PrintDevice.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>

namespace {

// QtPrinter converts these enums by plain casts, so the values must be equal on both sides. A
// mismatch stops the build here instead of silently choosing another format or range.
static_assert(int(platform::Printer::NativeFormat) == int(QPrinter::NativeFormat));
static_assert(int(platform::Printer::PdfFormat) == int(QPrinter::PdfFormat));
static_assert(int(platform::Printer::AllPages) == int(QPrinter::AllPages));
static_assert(int(platform::Printer::Selection) == int(QPrinter::Selection));
static_assert(int(platform::Printer::PageRange) == int(QPrinter::PageRange));
static_assert(int(platform::Printer::CurrentPage) == int(QPrinter::CurrentPage));

// Forwards the program's printer interface to a QPrinter it holds by value, so settings live only
// in that QPrinter and a dialog's changes show at once through the getters.
class QtPrinter final : public platform::Printer {
public:
    explicit QtPrinter(QPrinter::PrinterMode mode) : printer_(mode) {}

    // The device belongs to this object: it must not be deleted by the caller or used after the
    // printer is gone.
    QPagedPaintDevice* Device() override { return &printer_; }
    OutputFormat outputFormat() const override { return static_cast<OutputFormat>(printer_.outputFormat()); }
    void setOutputFormat(OutputFormat format) override
    {
        printer_.setOutputFormat(static_cast<QPrinter::OutputFormat>(format));
    }
    QString outputFileName() const override { return printer_.outputFileName(); }
    void setOutputFileName(const QString& name) override { printer_.setOutputFileName(name); }
    QString printerName() const override { return printer_.printerName(); }
    int resolution() const override { return printer_.resolution(); }
    void setDocName(const QString& name) override { printer_.setDocName(name); }
    int copyCount() const override { return printer_.copyCount(); }
    void setCopyCount(int count) override { printer_.setCopyCount(count); }
    bool collateCopies() const override { return printer_.collateCopies(); }
    void setCollateCopies(bool collate) override { printer_.setCollateCopies(collate); }
    PrintRange printRange() const override { return static_cast<PrintRange>(printer_.printRange()); }
    void setPrintRange(PrintRange range) override { printer_.setPrintRange(static_cast<QPrinter::PrintRange>(range)); }
    void setFromTo(int from, int to) override { printer_.setFromTo(from, to); }
    int fromPage() const override { return printer_.fromPage(); }
    int toPage() const override { return printer_.toPage(); }

    QPrinter& Qt() { return printer_; }

private:
    QPrinter printer_;
};

// The resolution mode is fixed when the printer is constructed; the caller owns the result.
std::unique_ptr<platform::Printer> newPrinter(bool highResolution)
{
    return std::make_unique<QtPrinter>(highResolution ? QPrinter::HighResolution : QPrinter::ScreenResolution);
}

QStringList printerNames() { return QPrinterInfo::availablePrinterNames(); }

// Returns the resolution in dots per inch of the default printer, or of the first one available if
// no default is set, and 0 if there is no printer at all.
int defaultPrinterResolution()
{
    const QPrinterInfo def = QPrinterInfo::defaultPrinter();
    if (def.isNull() && QPrinterInfo::availablePrinterNames().isEmpty())
        return 0;
    // A temporary printer in HighResolution mode is needed because the resolution is read from a
    // QPrinter, not from QPrinterInfo.
    const QPrinter probe(def.isNull() ? QPrinterInfo::availablePrinters().value(0) : def, QPrinter::HighResolution);
    return probe.resolution();
}

int execPrintDialog(platform::Printer& printer, QWidget* parent, bool pageRange)
{
    // The downcast is unchecked: the printer must be one that newPrinter made. The dialog writes
    // the accepted choices straight into its QPrinter.
    QPrintDialog dialog(&static_cast<QtPrinter&>(printer).Qt(), parent);
    // Qt offers the page range by default, so it only has to be switched off.
    if (!pageRange)
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return dialog.exec();
}

int execPageSetupDialog(platform::Printer& printer, QWidget* parent)
{
    QPageSetupDialog dialog(&static_cast<QtPrinter&>(printer).Qt(), parent);
    return dialog.exec();
}

// The entries are matched to the fields of PrintModule by position, so their order must follow
// that struct.
constexpr platform::PrintModule kModule{newPrinter, printerNames, defaultPrinterResolution, execPrintDialog,
                                        execPageSetupDialog};
constexpr platform::ModuleEntry kEntry{platform::kPrintModuleVersion, &kModule};

}  // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by name in the loaded library.
// The entry is static data: the caller must not free it, and it lasts only while the library stays
// loaded.
extern "C" Q_DECL_EXPORT const platform::ModuleEntry* kestrom_print_module()
{
    return &kEntry;
}
