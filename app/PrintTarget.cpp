/*
 * Decides whether a print goes to an installed printer or to a PDF file, and words the message
 * about it. The printer objects and dialogs come from the print module, which each function asks
 * for when it needs it, so a missing module shows up as a null printer, a rejected dialog or no
 * printers. A print runs NewPrinter, PreparePrintTarget, the drawing, PrintTargetText and then
 * EndPrintTarget; the text must come before the end, which clears the file name it reads.
 */
#include "app/PrintTarget.h"

#include "app/Dialogs.h"
#include "app/ReadingsModel.h"
#include "devicelink/HostServices.h"
#include "platform/PrintDevice.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

std::function<QString(const QString& suggested)> PdfFileNameHook;

namespace {
int g_printersOverride = -1;
}  // namespace

bool PrintersAvailable()
{
    // Any value from 0 up answers without loading the print module; a negative one lets the
    // module's printer list decide.
    if (g_printersOverride >= 0)
        return g_printersOverride != 0;
    const platform::PrintModule* print = platform::LoadPrintModule(nullptr);
    return print && !print->printerNames().isEmpty();
}

void SetPrintersAvailableOverride(int value) { g_printersOverride = value; }

std::unique_ptr<platform::Printer> NewPrinter(bool highResolution, QString* why)
{
    QString missing;
    const platform::PrintModule* print = platform::LoadPrintModule(&missing);
    if (!print) {
        if (why)
            *why = QStringLiteral("The printer could not be started: the program's print support could not be "
                                  "loaded: %1.")
                       .arg(missing);
        return nullptr;
    }
    return print->newPrinter(highResolution);
}

// The module is loaded: it made the printer.
int ExecPrintDialog(platform::Printer& printer, QWidget* parent, bool pageRange)
{
    const platform::PrintModule* print = platform::LoadPrintModule(nullptr);
    return print ? print->execPrintDialog(printer, parent, pageRange) : int(QDialog::Rejected);
}

int ExecPageSetupDialog(platform::Printer& printer, QWidget* parent)
{
    const platform::PrintModule* print = platform::LoadPrintModule(nullptr);
    return print ? print->execPageSetupDialog(printer, parent) : int(QDialog::Rejected);
}

void EndPrintTarget(platform::Printer& printer, bool madePdf)
{
    // A PDF target that was set before PreparePrintTarget stays in place, because madePdf is false
    // for it.
    if (!madePdf)
        return;
    printer.setOutputFileName(QString());
    printer.setOutputFormat(platform::Printer::NativeFormat);
}

bool PreparePrintTarget(platform::Printer& printer, QWidget* parent, const QString& suggestedName, QString* where,
                        bool* madePdf)
{
    // Cleared first, so that each way out, including a cancel, leaves a defined value for
    // EndPrintTarget.
    if (madePdf)
        *madePdf = false;
    if (printer.outputFormat() == platform::Printer::PdfFormat && !printer.outputFileName().isEmpty()) {
        if (where)
            *where = printer.outputFileName();
        return true;
    }
    if (PrintersAvailable()) {
        printer.setOutputFormat(platform::Printer::NativeFormat);
        if (where)
            *where = printer.printerName();
        return true;
    }
    // Drops the last suffix alone: "run.2.dat" suggests "run.2.pdf", and an empty name suggests
    // "print.pdf".
    QString base = QFileInfo(suggestedName).completeBaseName();
    if (base.isEmpty())
        base = "print";
    const QString suggested = QDir(ExistingDialogFolder(suggestedName)).filePath(base + ".pdf");
    QString name;
    // The hook goes before the dialog. In batch mode without a hook no dialog opens, the name
    // stays empty and the call returns false like a cancel.
    if (PdfFileNameHook) {
        name = PdfFileNameHook(suggested);
    } else if (!host::BatchMode()) {
        name = QFileDialog::getSaveFileName(parent, "No printer is installed: print to a PDF file", suggested,
                                            "PDF files (*.pdf)");
    }
    if (name.isEmpty())
        return false;
    // A name without a suffix gets one, so "report" becomes "report.pdf"; a different suffix the
    // user typed is kept.
    if (QFileInfo(name).suffix().isEmpty())
        name += ".pdf";
    printer.setOutputFormat(platform::Printer::PdfFormat);
    printer.setOutputFileName(name);
    if (where)
        *where = name;
    if (madePdf)
        *madePdf = true;
    return true;
}

QString PrintTargetText(const platform::Printer& printer, const QString& what)
{
    if (printer.outputFormat() == platform::Printer::PdfFormat)
        return what + " was written to the PDF file " + QDir::toNativeSeparators(printer.outputFileName()) + ".";
    const QString name = printer.printerName().isEmpty() ? QString("the default printer") : printer.printerName();
    return what + " was sent to the printer " + name + ".";
}
