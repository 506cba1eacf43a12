// The data window's print: the record list on the shared printer (or a
// PDF file without printers), Print Setup, and whether printers exist.
#include "app/ChildParts.h"

#include "app/PrintList.h"
#include "app/PrintTarget.h"
#include "app/ReadingsModel.h"
#include "devicelink/HostServices.h"
#include "platform/PrintDevice.h"
#include "recording/DFileVKT.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>

using child_detail::Local8;

platform::Printer* TVKTChild::Printer(QString* why)
{
    if (!printer_)
        printer_ = NewPrinter(true, why);
    return printer_.get();
}

namespace {

// The records to print, numbered from 1: all of them, or "Recs" from .. to.
// The same step whether a printer or a PDF file takes the list. False for
// Cancel.
bool AskRecordRange(QWidget* parent, int n, int* first, int* last)
{
    QDialog step(parent);
    step.setWindowTitle("Print");
    auto* l = new QGridLayout(&step);
    auto* all = new QRadioButton(QStringLiteral("All %1 records").arg(n), &step);
    auto* range = new QRadioButton("Recs", &step);
    auto* from = new QSpinBox(&step);
    auto* to = new QSpinBox(&step);
    from->setObjectName("PrintFromRecord");
    to->setObjectName("PrintToRecord");
    from->setRange(1, n);
    to->setRange(1, n);
    from->setValue(1);
    to->setValue(n);
    all->setChecked(true);
    // Typing a record number chooses the range.
    auto chooseRange = [range] { range->setChecked(true); };
    QObject::connect(from, &QSpinBox::valueChanged, &step, chooseRange);
    QObject::connect(to, &QSpinBox::valueChanged, &step, chooseRange);
    l->addWidget(all, 0, 0, 1, 4);
    l->addWidget(range, 1, 0);
    l->addWidget(from, 1, 1);
    l->addWidget(new QLabel("to", &step), 1, 2);
    l->addWidget(to, 1, 3);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &step);
    l->addWidget(bb, 2, 0, 1, 4);
    QObject::connect(bb, &QDialogButtonBox::accepted, &step, &QDialog::accept);
    QObject::connect(bb, &QDialogButtonBox::rejected, &step, &QDialog::reject);
    if (step.exec() != QDialog::Accepted)
        return false;
    if (range->isChecked()) {
        *first = std::min(from->value(), to->value());
        *last = std::max(from->value(), to->value());
    } else {
        *first = 1;
        *last = n;
    }
    return true;
}

}  // namespace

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
    QString missing;
    platform::Printer* printer = Printer(&missing);
    if (!printer) {
        host::prompts().Message(missing, "Print", host::Icon::Error);
        return;
    }
    // First the records, then where they go: the printer's own dialog
    // (copies, collation), or without a printer a PDF file.
    int from = 1, to = n;
    if (!AskRecordRange(this, n, &from, &to))
        return;
    platform::Printer& p = *printer;
    p.setFromTo(from, to);
    p.setPrintRange(platform::Printer::PageRange);
    bool ok = true;
    if (PrintersAvailable()) {
        if (printDialogHook) {
            ok = printDialogHook(p, n);
        } else {
            ok = ExecPrintDialog(p, this, false) == QDialog::Accepted;
        }
    } else {
        p.setOutputFileName(QString());
    }
    if (!ok)
        return;
    bool madePdf = false;
    if (!PreparePrintTarget(p, this, FileName.isEmpty() ? QString("records") : FileName, nullptr, &madePdf))
        return;
    // The printer's dialog may narrow the range further; one without page
    // fields leaves the records chosen above.
    int first = from - 1, last = to - 1;
    if (p.printRange() == platform::Printer::PageRange && p.fromPage() > 0) {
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
    QString missing;
    if (platform::Printer* printer = Printer(&missing))
        ExecPageSetupDialog(*printer, this);
    else
        host::prompts().Message(missing, "Print Setup", host::Icon::Error);
}
