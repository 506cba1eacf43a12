// The data window's print: the record list on the shared printer (or a
// PDF file without printers), Print Setup, and whether printers exist.
#include "app/ChildParts.h"

#include "app/PrintList.h"
#include "app/PrintTarget.h"
#include "app/ReadingsModel.h"
#include "devicelink/HostServices.h"
#include "recording/DFileVKT.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

using child_detail::Local8;

QPrinter* TVKTChild::Printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return printer_.get();
}

void TVKTChild::ChildPrintItemClick(QObject*)
{
    if (!DataFile)
        return;
    // The dialog and the print let events through: the document stays.
    BusyScope job = TakeDocument("printing the records");
    if (!job)
        return;
    const int n = DataFile->UsableRecords();
    if (n <= 0) {
        host::prompts().Message("The document holds no records to print.", "Print", host::Icon::Information);
        return;
    }
    QPrinter& p = *Printer();
    p.setFromTo(1, n);
    p.setPrintRange(QPrinter::PageRange);
    bool ok = false;
    const bool printers = PrintersAvailable();
    if (printDialogHook && printers) {
        ok = printDialogHook(p, n);
    } else if (printers) {
        QPrintDialog dlg(&p, this);
        dlg.setMinMax(1, n);
        dlg.setFromTo(1, n);
        dlg.setPrintRange(QAbstractPrintDialog::PageRange);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
        ok = dlg.exec() == QDialog::Accepted;
    } else {
        ok = true;  // no printer: every record, to a PDF file named now
        p.setPrintRange(QPrinter::AllPages);
        p.setOutputFileName(QString());
    }
    if (!ok)
        return;
    bool madePdf = false;
    if (!PreparePrintTarget(p, this, FileName.isEmpty() ? QString("records") : FileName, nullptr, &madePdf))
        return;
    int first = 0, last = n - 1;
    if (p.printRange() == QPrinter::PageRange && p.fromPage() > 0) {
        first = std::clamp(p.fromPage(), 1, n) - 1;
        last = std::clamp(p.toPage() > 0 ? p.toPage() : n, 1, n) - 1;
    }
    QString why;
    if (!PrintRecordList(p, *DataFile, Local8(FileName), viewsettings::PressureInBar(), first, last, &LastPrintedPages,
                         &why))
        host::prompts().Message(why, "Print", host::Icon::Error);
    else
        LastPrintTarget = PrintTargetText(p, "The record list");
    if (!LastPrintTarget.isEmpty() && why.isEmpty() && madePdf)
        host::prompts().Message(LastPrintTarget, "Print", host::Icon::Information);
    EndPrintTarget(p, madePdf);
}

void TVKTChild::FilePrintSetupItemClick(QObject*)
{
    if (!PrintersAvailable())
        return;
    QPageSetupDialog dlg(Printer(), this);
    dlg.exec();
}
