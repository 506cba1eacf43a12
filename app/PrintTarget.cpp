#include "app/PrintTarget.h"

#include "app/Dialogs.h"
#include "app/ReadingsModel.h"
#include "devicelink/HostServices.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>

std::function<QString(const QString& suggested)> PdfFileNameHook;

namespace {
int g_printersOverride = -1;
}  // namespace

bool PrintersAvailable()
{
    if (g_printersOverride >= 0)
        return g_printersOverride != 0;
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void SetPrintersAvailableOverride(int value) { g_printersOverride = value; }

void EndPrintTarget(QPrinter& printer, bool madePdf)
{
    if (!madePdf)
        return;
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::NativeFormat);
}

bool PreparePrintTarget(QPrinter& printer, QWidget* parent, const QString& suggestedName, QString* where,
                        bool* madePdf)
{
    if (madePdf)
        *madePdf = false;
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        if (where)
            *where = printer.outputFileName();
        return true;
    }
    if (PrintersAvailable()) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        if (where)
            *where = printer.printerName();
        return true;
    }
    QString base = QFileInfo(suggestedName).completeBaseName();
    if (base.isEmpty())
        base = "print";
    const QString suggested = QDir(ExistingDialogFolder(suggestedName)).filePath(base + ".pdf");
    QString name;
    if (PdfFileNameHook) {
        name = PdfFileNameHook(suggested);
    } else if (!host::BatchMode()) {
        name = QFileDialog::getSaveFileName(parent, "No printer is installed: print to a PDF file", suggested,
                                            "PDF files (*.pdf)");
    }
    if (name.isEmpty())
        return false;
    if (QFileInfo(name).suffix().isEmpty())
        name += ".pdf";
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(name);
    if (where)
        *where = name;
    if (madePdf)
        *madePdf = true;
    return true;
}

QString PrintTargetText(const QPrinter& printer, const QString& what)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return what + " was written to the PDF file " + QDir::toNativeSeparators(printer.outputFileName()) + ".";
    const QString name = printer.printerName().isEmpty() ? QString("the default printer") : printer.printerName();
    return what + " was sent to the printer " + name + ".";
}
