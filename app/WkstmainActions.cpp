// The main window's device actions and the step window that shows them:
// status, download, samples, stop, search, size, transfer progress.

#include "app/Wkstmain.h"
#include "app/WkstmainParts.h"

#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Frmtools.h"
#include "app/Iniedit.h"
#include "app/LiveActions.h"
#include "app/Progress.h"
#include "app/Sample.h"
#include "app/Status.h"
#include "app/StatusReport.h"
#include "app/Utility.h"
#include "app/Voltage.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/PortAccess.h"  // the device watcher, the port log switches
#include "devicelink/PortChoice.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Driver.h"
#include "platform/PrintDevice.h"
#include "recording/DFileVKT.h"
#include "recording/XModemArray.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDate>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cmath>

using wkstmain_detail::kSelect;
using wkstmain_detail::RunOpener;

// Routes a transfer's progress by phase: 0 opens the window with caption, title and Cancel, 2
// closes it, and 1 or another value changes only the title. In batch mode no window is touched;
// the titles of phases 0 and 1 go to stderr and phase 2 prints nothing.
void TMainForm::TransferProgress(int phase, const QString& caption, const QString& title)
{
    if (host::BatchMode()) {
        if (phase == 0 || phase == 1)
            std::fprintf(stderr, "%s\n", title.toLocal8Bit().constData());
        return;
    }
    if (phase == 2) {
        // Phase 2 can come before a window was ever made, so progress may still be null here.
        if (progress)
            progress->Close();
        return;
    }
    // The transfer's own window takes over from the step window.
    if (stepsShown) {
        // stepsShown is cleared with the close, so the EndSteps that follows in the calling action
        // does not close the step window a second time.
        StepProgress->Close();
        stepsShown = false;
    }
    progress = EnsureProgressForm(this);
    if (phase == 0) {
        progress->SetMessage(caption);
        progress->SetTitleText(title);
        // The form is reused between transfers. Without dropping the previous connection, each
        // phase 0 would add another handler and one click would call CancelProtocol several times.
        progress->ProgressButtonCancel->disconnect(this);
        connect(progress->ProgressButtonCancel, &QPushButton::clicked, this, [] {
            if (VKTModule)
                VKTModule->CancelProtocol();
        });
        progress->show();
    } else {
        progress->SetTitleText(title);
    }
}

// Builds the port's name for the message and adds its device path only when the module knows one:
// a name of COM3 with the path /dev/ttyUSB0 reads "COM3 (/dev/ttyUSB0)". Without a module or a
// path, the name stands alone.
void TMainForm::ReportGaugeNotFound(int comNumber)
{
    QString where = COMPortName(comNumber);
    if (VKTModule) {
        const QString path = VKTModule->VKTComPort1->PortPath(comNumber);
        if (!path.isEmpty())
            where += QStringLiteral(" (") + path + u')';
    }
    host::prompts().Message(QStringLiteral("QUELD Not Found!!!\n\nPlease check:\n"
                                           "- that %1 is the port the QUELD is connected to (COM Port menu),\n"
                                           "- that the cable is plugged in at both ends,\n"
                                           "- that the QUELD's battery is connected and charged.")
                                .arg(where),
                            QString(), host::Icon::Warning);
}

// ---------------------------------------------------------------- steps

void TMainForm::BeginSteps(const QString& caption)
{
    stepsCancelled = false;
    // Clears a cancel left from an earlier action before this one starts, in batch mode too, since
    // the callers read this flag to tell a cancel from a failure.
    if (VKTModule)
        VKTModule->VKTComPort1->SetCancelled(false);
    // Returning here leaves stepsShown false, so EndSteps never reaches for a StepProgress that
    // batch mode did not make.
    if (host::BatchMode())
        return;
    // The step window is made for the first steps that show it, not on the
    // way to the main window's first paint.
    if (!StepProgress) {
        StepProgress = new TProgressForm(this);
        StepProgress->setObjectName("StepProgress");
    }
    StepProgress->SetMessage(caption);
    StepProgress->SetTitleText(ActivityText());
    // The window is kept for later actions, so the old handler goes before the new one is
    // connected; otherwise the handlers would pile up. The button is also enabled again, because a
    // cancel in an earlier run disabled it.
    StepProgress->ProgressButtonCancel->disconnect(this);
    StepProgress->ProgressButtonCancel->setVisible(true);
    StepProgress->ProgressButtonCancel->setEnabled(true);
    connect(StepProgress->ProgressButtonCancel, &QPushButton::clicked, this, [this] {
        stepsCancelled = true;
        // One click is enough: the button goes dead and the title says so, while the running step
        // goes on until it notices the port's flag.
        StepProgress->ProgressButtonCancel->setEnabled(false);
        StepProgress->SetTitleText(QStringLiteral("Cancelling..."));
        if (VKTModule)
            VKTModule->VKTComPort1->SetCancelled(true);
    });
    StepProgress->show();
    stepsShown = true;
}

// Closes the step window and, after a cancel, brings the port and the module back to a known
// state. It also clears the port's cancelled flag, so a caller that needs to know about the cancel
// must read Cancelled() before calling this.
void TMainForm::EndSteps()
{
    if (stepsShown) {
        StepProgress->Close();
        stepsShown = false;
    }
    if (!VKTModule)
        return;
    TVKTComPort& port = *VKTModule->VKTComPort1;
    if (port.Cancelled()) {
        port.SetCancelled(false);
        // A known state: what the gauge still sends is dropped, the
        // session is released and the gauge goes to sleep; nothing waits
        // for its answers.
        if (port.GetOpen()) {
            // The bytes go out only on an open port. The input is flushed after the last of them,
            // so that answers to the interrupted query are not left for the next action to read.
            port.PutStringTickVal(QByteArray(1, '\x1B'));
            port.PutStringTickVal(QByteArray(1, '\x0E'));
            port.PutStringTickVal(QByteArrayLiteral("PD\n"));
            port.Port().FlushIn();
        }
        // After a cancel the earlier verification and the good status no longer count, whether or
        // not the port was open.
        VKTModule->ClearVerifyFlags();
        VKTModule->SetStatusGood(false);
    }
}

// Begins the steps but does not end them: the caller reads Cancelled() and then calls EndSteps on
// every path. The result is true only when the query succeeded and slot really holds a document,
// so a caller may use slot after true.
bool TMainForm::RunStatusQuery(std::unique_ptr<DFileVKT>& slot, const char* job)
{
    BeginSteps(QString::fromLatin1(job));
    const bool ok = mainroad::QueryQUELDStatus(*VKTModule, slot, true) && slot;
    // The channel list is taken over only from a good answer; a failed query leaves the previous
    // ActiveChannels as they were.
    if (ok)
        host::Run().ActiveChannels = VKTModule->ChannelListText;
    return ok;
}

// Empties both places that show the gauge's state, the panel and, if it exists, the status window,
// so that values from an earlier query do not pass for current ones.
void TMainForm::ShowUnknownStatus()
{
    ClearStatusPanel();
    if (StatusForm) {
        StatusForm->TakeStatusFile(nullptr);
        StatusForm->ShowUnknown();
    }
}

// ---------------------------------------------------------------- actions

void TMainForm::QueryAndShowStatus(QPointer<TStatusForm> form)
{
    PortLease lease(*VKTModule);
    if (!lease)
        return;
    std::unique_ptr<DFileVKT> doc;
    const bool ok = RunStatusQuery(doc, "Show Status");
    // Read before EndSteps, which resets the flag; read afterwards, a cancelled query would look
    // like one that was not.
    const bool cancelled = VKTModule->VKTComPort1->Cancelled();
    EndSteps();
    if (ok && !cancelled) {
        // The window may have been closed while the gauge answered.
        if (form) {
            form->TakeStatusFile(std::move(doc));
            form->ShowStatus();
            form->FillStatusTable();
        }
        // Only a completed query rests the gauge here; after a cancel, EndSteps has already sent
        // its own closing bytes.
        VKTModule->RestGauge();
    } else {
        ShowUnknownStatus();
    }
    lease.Release();
    SetActivityText(kSelect);
}

// When a live graph still holds the port, StopLiveGraph returns false and this click ends; the
// callback runs it again later. The QPointer keeps that late call from reaching a main window that
// is gone.
void TMainForm::ButtonStatusClick()
{
    if (!VKTModule)
        return;
    // A live graph gives the port back first; until it has, this waits.
    if (!StopLiveGraph([p = QPointer<TMainForm>(this)] { if (p) p->ButtonStatusClick(); }))
        return;
    BusyScope job = BeginDeviceJob("Show Status");
    if (!job)
        return;
    ButtonStatus->setEnabled(false);
    ToolsStatusItem->setEnabled(false);
    EnsureStatusForm();
    QueryAndShowStatus(StatusForm);
    ButtonStatus->setEnabled(true);
    ToolsStatusItem->setEnabled(true);
    EndOperation();
}

// Same course as ButtonStatusClick, but for the window that asked. Both the retry after a live
// graph and the last enabling of its Update button check that the window still exists.
void TMainForm::StatusUpdate(TStatusForm* form)
{
    if (!VKTModule || !form)
        return;
    QPointer<TStatusForm> f = form;
    if (!StopLiveGraph([p = QPointer<TMainForm>(this), f] { if (p && f) p->StatusUpdate(f); }))
        return;
    BusyScope job = BeginDeviceJob("Show Status");
    if (!job)
        return;
    ButtonStatus->setEnabled(false);
    form->StatusButtonUpdate->setEnabled(false);
    QueryAndShowStatus(f);
    if (f)
        f->StatusButtonUpdate->setEnabled(true);
    ButtonStatus->setEnabled(true);
    EndOperation();
}

// Starts the download and returns while the transfer may still be running. The job and the
// disabled button then outlive this method; if no transfer is running at the end, both are given
// back here.
void TMainForm::ButtonDownloadClick()
{
    if (!VKTModule)
        return;
    // The transfer holds the device job until its finish handler has run:
    // the download road keeps host::Run().DownloadRunning for that time.
    BusyScope job = BeginDeviceJob("Download");
    if (!job)
        return;
    ButtonDownload->setEnabled(false);
    BeginSteps("Download");
    mainroad::ButtonDownloadClick(*VKTModule);
    EndSteps();
    // Without the move, the local scope would end the job on return and let another device action
    // in during the transfer. If nothing is running, job ends with this method and the button
    // comes back at once.
    if (host::Run().DownloadRunning)
        transferJob = std::move(job);  // held until the transfer's finish
    else
        ButtonDownload->setEnabled(true);
}

// The tools window is made once and kept. Its callbacks are passed by position, in the order
// sample, readings, graphics, stop, program, so a change of order here must match the order
// TfmTools expects.
void TMainForm::ButtonToolsClick()
{
    if (!fmTools)
        fmTools = new TfmTools(this, {[this] { ButtonSampleClick(); }, [this] { ButtonReadingsClick(); },
                                      [this] { ButtonGraphicsClick(); }, [this] { ButtonStopClick(); },
                                      [this] { ButtonProgramClick(); }});
    UpdateMenus();
    fmTools->exec();
}

// Takes the port back from a live graph first, then runs one sample update under the device job.
// The menu item and the tools window's button are both off meanwhile; the tools window may not
// exist, so it is checked each time.
void TMainForm::ButtonSampleClick()
{
    if (!VKTModule)
        return;
    if (!StopLiveGraph([p = QPointer<TMainForm>(this)] { if (p) p->ButtonSampleClick(); }))
        return;
    BusyScope job = BeginDeviceJob("Sample Channels");
    if (!job)
        return;
    if (fmTools && fmTools->agbSampleChannels)
        fmTools->agbSampleChannels->setEnabled(false);
    ToolsSampleItem->setEnabled(false);
    if (!FormSample)
        FormSample = new TFormSample(this);
    QPointer<TFormSample> dlg = FormSample;
    dlg->show();
    dlg->SampleButtonUpdateClick();
    ToolsSampleItem->setEnabled(true);
    if (fmTools && fmTools->agbSampleChannels)
        fmTools->agbSampleChannels->setEnabled(true);
    EndOperation();
}

void TMainForm::ButtonReadingsClick() { RunOpener(Openers.RealTimeReadings); }

void TMainForm::ButtonGraphicsClick() { RunOpener(Openers.RealTimeGraphics); }

void TMainForm::ButtonProgramClick() { RunOpener(Openers.ProgramQUELD); }

// An opener for StopRecording replaces the whole built-in course, its question and its device job
// included. Otherwise any answer but Yes leaves the gauge alone, and the job is taken only after
// the answer.
void TMainForm::ButtonStopClick()
{
    if (Openers.StopRecording) {
        Openers.StopRecording();
        return;
    }
    if (!VKTModule)
        return;
    if (host::prompts().Ask("Are you sure you want to stop recording?", "Stop Recording", host::Buttons::YesNo,
                            host::Answer::No) != host::Answer::Yes)
        return;
    BusyScope job = BeginDeviceJob("Stop Recording");
    if (!job)
        return;
    // From here on there is no early return: a refused lease or a gauge not found skips the inner
    // block, and the controls still come back on.
    EnableStopControls(false);
    {
        PortLease lease(*VKTModule);
        if (lease && mainroad::FindQUELD(*VKTModule)) {
            const bool ok = VKTModule->SendQUELD("RS");
            host::prompts().Message(ok ? "Recording stopped." : "The QUELD did not stop recording.",
                                    "Stop Recording", ok ? host::Icon::Information : host::Icon::Error);
            // The gauge is rested whether or not it took RS, and the lease ends with the block,
            // before the controls return.
            VKTModule->RestGauge();
        }
    }
    EnableStopControls(true);
    SetActivityText(kSelect);
    EndOperation();
}

// Searches for the gauge and reports the outcome itself. A cancelled search shows no message box,
// since the person already knows why it ended.
void TMainForm::OptionsSearchItemClick()
{
    if (!VKTModule)
        return;
    BusyScope job = BeginDeviceJob("Finding QUELD");
    if (!job)
        return;
    PortLease lease(*VKTModule);
    if (!lease)
        return;
    SetActivityText("Finding QUELD...");
    // Set only after the job and the lease are held, so a refused start returns without marking a
    // search as running.
    CloseState = 1;
    BeginSteps("Finding QUELD");
    const bool found = VKTModule->FindQUELD();
    const bool cancelled = VKTModule->VKTComPort1->Cancelled();
    EndSteps();
    const QString result = found ? QStringLiteral("QUELD Found!!!") : QStringLiteral("QUELD Not Found!!!");
    lease.Release();
    SetActivityText(result);
    if (!cancelled)
        host::prompts().Message(result, QString());
    SetActivityText(kSelect);
    EndOperation();
}

void TMainForm::OptionsTerminalItemClick() { RunOpener(Openers.TerminalMode); }

void TMainForm::AdvancedCommandsItemClick() { RunOpener(Openers.Commands); }

// Asks the gauge for NR, MR and AM and reports the average (AM - MR) / NR. A missing gauge, a
// cancel or an unanswered query gives no figure at all.
void TMainForm::AdvancedSizeItemClick()
{
    if (!VKTModule)
        return;
    BusyScope job = BeginDeviceJob("Reading Size");
    if (!job)
        return;
    PortLease lease(*VKTModule);
    if (!lease)
        return;
    // A gauge that is not there has no reading size: the search has said
    // so, and no figure is made up from the queries' defaults.
    BeginSteps("Reading Size");
    const bool found = mainroad::FindQUELD(*VKTModule);
    // Nor from a figure the gauge did not give: "0 readings in memory"
    // read off an unanswered NR would tell a full gauge as empty. The
    // queries stop at the first one not taken.
    float nr = 0, mr = 0, am = 0;
    QString notTaken;
    if (found) {
        nr = mainroad::AskFigure(*VKTModule, QStringLiteral("NR"), &notTaken);
        if (notTaken.isEmpty())
            mr = mainroad::AskFigure(*VKTModule, QStringLiteral("MR"), &notTaken);
        if (notTaken.isEmpty())
            am = mainroad::AskFigure(*VKTModule, QStringLiteral("AM"), &notTaken);
        // Runs even when a query was not taken, so a gauge that was found is not left suspended.
        VKTModule->UnsuspendQUELD();
    }
    const bool cancelled = VKTModule->VKTComPort1->Cancelled();
    EndSteps();
    // The port is released before any message box opens; the device job lasts until the method
    // returns.
    lease.Release();
    EndOperation();
    if (!found || cancelled)
        return;
    if (!notTaken.isEmpty()) {
        host::prompts().Message(QStringLiteral("The reading size is not known: %1.").arg(notTaken), QString(),
                                host::Icon::Error);
        return;
    }
    // With AM 5000, MR 1000 and NR 2000 this is 4000 / 2000, shown as 2.00. An NR of zero or below
    // gives 0.00 instead of a division by zero.
    const double average = nr > 0 ? (double(am) - double(mr)) / double(nr) : 0.0;
    // Converting a float that is not finite or does not fit into long long is undefined, so such
    // values count as 0. The limit of 9.0e18 lies just below the largest long long, about 9.22e18.
    const long long whole = std::isfinite(nr) && nr > 0 && nr < 9.0e18f ? static_cast<long long>(nr) : 0;
    LastMessage = QStringLiteral("Average bytes per reading is ") + QString::number(average, 'f', 2) +
                  QStringLiteral(" based on ") + QString::number(whole) + QStringLiteral(" readings in memory.");
    host::prompts().Message(LastMessage, QString());
}

// Queries a fresh status, adds the extended lines and prints the report. If only the extended part
// fails, the report is still printed, with the reason passed along as incomplete.
void TMainForm::AdvancedPrintStatusItemClick()
{
    if (!VKTModule)
        return;
    BusyScope job = BeginDeviceJob("Print Status");
    if (!job)
        return;
    AdvancedPrintStatusItem->setEnabled(false);
    {
        PortLease lease(*VKTModule);
        if (lease) {
            // A failed query leaves nothing to print: no earlier gauge's
            // report, no ES, no anomaly read.
            const bool ok = RunStatusQuery(printStatusFile, "Print Status");
            const bool cancelled = VKTModule->VKTComPort1->Cancelled();
            if (!ok)
                printStatusFile.reset();
            if (ok && printStatusFile && !cancelled) {
                std::vector<std::string> extra;
                // The document outlives this block but extra does not, so the pointer is set back
                // to null once the report is done.
                printStatusFile->ExtraLines = &extra;
                const bool found = mainroad::FindQUELD(*VKTModule);
                const QString incomplete = found ? mainroad::ReadExtendedStatus(*VKTModule, extra)
                                                 : QStringLiteral("the QUELD was not found again to ask for it");
                EndSteps();
                PrintStatusReport(*printStatusFile, incomplete);
                printStatusFile->ExtraLines = nullptr;
                // The anomaly log is read only in advanced mode, and only when the second search
                // found the gauge.
                if (found && settings::Current().AdvancedMode)
                    VKTModule->ReadFieldAnomalyLog();
            } else {
                EndSteps();
            }
            lease.Release();
            EndOperation();
        }
    }
    AdvancedPrintStatusItem->setEnabled(true);
    SetActivityText(kSelect);
}

void TMainForm::PrintStatusReport(const DFileVKT& doc) { PrintStatusReport(doc, QString()); }

// Lays the report out, picks a printer or a PDF file, wraps the lines to its width and paints
// them. An empty incomplete means there is nothing missing to tell.
void TMainForm::PrintStatusReport(const DFileVKT& doc, const QString& incomplete)
{
    const int rev = VKTModule ? VKTModule->GetRevLevel() : 0;
    const auto laid = statusreport::Layout(doc, rev, liveactions::SharedLiveLayout().TurbineCalFactor,
                                           statusreport::PrintedAtNow(), statusreport::BuildDate(), incomplete);
    // Kept before a printer is sought, so the text is there even when printing fails; the wrapped
    // lines replace it further down.
    LastReportLines = statusreport::TextLines(laid);
    QString missing;
    const std::unique_ptr<platform::Printer> made = NewPrinter(true, &missing);
    if (!made) {
        host::prompts().Message(missing, QStringLiteral("Print Status"), host::Icon::Error);
        return;
    }
    QString pdf = ReportPdfPath;
    // A set ReportPdfPath decides first, which spares the slow question to the print system.
    // Closing the file dialog without a name ends the printing without a message.
    if (pdf.isEmpty() && Printers() == 0) {
        // Without a printer the report goes to a PDF file.
        pdf = host::prompts().SaveFileName(QStringLiteral("Print Status to PDF"),
                                           VKTModule ? VKTModule->GetDocumentsFolder() : QDir::homePath(),
                                           QStringLiteral("Kestrom Status.pdf"), host::SaveTypes::Pdf());
        if (pdf.isEmpty())
            return;
    }
    platform::Printer& printer = *made;
    if (!pdf.isEmpty()) {
        printer.setOutputFormat(platform::Printer::PdfFormat);
        printer.setOutputFileName(pdf);
    }
    // Lines longer than the page go on below, not past its edge.
    const auto cells = statusreport::Wrap(laid, statusreport::LineChars(printer));
    LastReportLines = statusreport::TextLines(cells);
    if (!statusreport::Paint(printer, cells)) {
        host::prompts().Message(QStringLiteral("The status report could not be printed."), QStringLiteral("Print Status"),
                                host::Icon::Error);
        return;
    }
    const QString where = pdf.isEmpty() ? QStringLiteral("printed") : QStringLiteral("written to %1").arg(pdf);
    // An incomplete report is told wherever it went. A complete one is told only when the person
    // has just chosen the PDF file; one sent to a printer or to ReportPdfPath ends without a
    // message.
    if (!incomplete.isEmpty())
        host::prompts().Message(QStringLiteral("The status report was %1, but its extended status is incomplete: %2.")
                                    .arg(where, incomplete),
                                QStringLiteral("Print Status"), host::Icon::Warning);
    else if (!pdf.isEmpty() && ReportPdfPath.isEmpty())
        host::prompts().Message(QStringLiteral("The status report was %1.").arg(where), QStringLiteral("Print Status"),
                                host::Icon::Information);
}
