// The main window's status panel and job state: the activity line, the
// panel of learned values, the status bar, the status window, the device job.

#include "app/Wkstmain.h"
#include "platform/ui/ElidedLabel.h"
#include "app/WkstmainParts.h"

#include "app/About.h"
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Frmtools.h"
#include "app/Iniedit.h"
#include "app/Progress.h"
#include "app/Sample.h"
#include "app/Status.h"
#include "app/StatusReport.h"
#include "app/Utility.h"
#include "app/Voltage.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "platform/PrintDevice.h"
#include <QStringList>
#include "devicelink/DownloadAction.h"
#include "devicelink/PortAccess.h"  // the device watcher, the port log switches
#include "devicelink/PortChoice.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Driver.h"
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

using wkstmain_detail::kSelect;
using wkstmain_detail::BgrOf;

// Shows the activity text, the panel of learned values and the status bar, and ties device work to
// the closing of the window. Work on the device starts with BeginDeviceJob, whose scope marks the
// shared DeviceJob as busy, and finishes through EndOperation. A close asked for in the meantime
// is carried in CloseState: EndOperation raises 2 to 3 and posts the close, or leaves it to
// DeferClose while a job still runs. The panel's values come from the status window, or in a batch
// run without one straight from the document.
void TMainForm::SetActivityText(const QString& text)
{
    AdvSmoothPanel1->SetFullText(text);
    // The step window names the step that runs.
    if (stepsShown && StepProgress && text != QLatin1String(kSelect))
        StepProgress->SetTitleText(text);
}

QString TMainForm::ActivityText() const { return AdvSmoothPanel1->FullText(); }

void TMainForm::EndOperation()
{
    // State 2 is a close waiting for the operation to end, and 3 means it may now go ahead.
    if (CloseState == 2)
        CloseState = 3;
    // A transfer's job ends with the transfer (its finish runs this step).
    if (transferJob && !host::Run().DownloadRunning)
        transferJob.End();
    if (CloseState == 3) {
        // The close waits until the running job has let go of what it uses.
        if (VKTModule && VKTModule->DeviceJob.Busy())
            DeferClose();
        else
            QTimer::singleShot(0, this, &QWidget::close);
        // CloseState stays at 3 here for the close that is on its way; any other state falls back
        // to 0 below.
        return;
    }
    CloseState = 0;
}

void TMainForm::DeferClose()
{
    // One pending callback is enough, so further requests are ignored until it has run.
    if (closeDeferred || !VKTModule)
        return;
    closeDeferred = true;
    // The job may outlive the window, so the callback holds a guarded pointer and does nothing
    // once the window is gone.
    VKTModule->DeviceJob.DeferUntilIdle([p = QPointer<TMainForm>(this)] {
        if (!p)
            return;
        p->closeDeferred = false;
        // The request is checked again, since it may have been dropped while the job ran: a
        // CloseState of 2 or 3 closes the window, 0 leaves it open.
        if (p->CloseState >= 2) {
            p->CloseState = 3;
            QTimer::singleShot(0, p, &QWidget::close);
        }
    });
}

// The caller must test the returned scope and keep it for as long as it uses the device. It comes
// back empty when another job runs, with a message unless quiet is set, and also when there is no
// VKTModule, then without a message.
BusyScope TMainForm::BeginDeviceJob(const char* name, bool quiet)
{
    if (!VKTModule)
        return {};
    BusyScope job = BusyScope::TryEnter(VKTModule->DeviceJob, name);
    if (!job && !quiet)
        host::prompts().Message(QString::fromStdString(VKTModule->DeviceJob.BusyText()), QString(),
                                host::Icon::Information);
    return job;
}

// Rows run from 0 to 5; any other row is ignored here, and StatusPanelValue reads it as an empty
// string.
void TMainForm::SetStatusPanelValue(int row, const QString& text)
{
    if (row >= 0 && row < 6)
        StatusPnlValue[row]->setText(text);
}

QString TMainForm::StatusPanelValue(int row) const
{
    return row >= 0 && row < 6 ? StatusPnlValue[row]->text() : QString();
}

void TMainForm::ClearStatusPanel()
{
    for (QLabel* l : StatusPnlValue)
        l->setText(QString::fromLatin1(UnknownText));
}

void TMainForm::EnableReadingsItems(bool enable, bool release)
{
    if (release && VKTModule)
        VKTModule->ReleasePort();
    if (fmTools && fmTools->ToolsReadingsButton)
        fmTools->ToolsReadingsButton->setEnabled(enable);
    ToolsReadingsItem->setEnabled(enable && bool(Openers.RealTimeReadings));
    // Enabling also ends the operation, so this call can close the window if a close was waiting.
    // The port has been released by then if release was asked for.
    if (enable)
        EndOperation();
}

void TMainForm::EnableProgramButtons(bool enable)
{
    ButtonProgram->setEnabled(enable);
    if (fmTools && fmTools->agbProgramQUELD)
        fmTools->agbProgramQUELD->setEnabled(enable && bool(Openers.ProgramQUELD));
    ToolsProgramItem->setEnabled(enable && bool(Openers.ProgramQUELD));
}

void TMainForm::EnableStopControls(bool enable)
{
    // Remembered so that UpdateMenus can apply the same state later.
    stopControlsOn = enable;
    ToolsStopItem->setEnabled(enable);
    if (fmTools && fmTools->agbStopRecording)
        fmTools->agbStopRecording->setEnabled(enable);
}

void TMainForm::PanelStatusClick()
{
    // While the last row is unknown there is no status to look at, and the click does nothing.
    if (StatusForm && StatusPnlValue[5]->text() != QLatin1String(UnknownText)) {
        StatusForm->show();
        StatusForm->raise();
    }
}

void TMainForm::FormDblClick()
{
    if (!settings::Current().AdvancedMode)
        return;
    const QColor c = QColorDialog::getColor(palette().color(QPalette::Window), this);
    // A cancelled dialog returns an invalid colour; the old one then stays.
    if (!c.isValid())
        return;
    // The stored number has red in its lowest byte: red 255, green 128, blue 0 gives 255 + 128 *
    // 256 = 33023.
    settings::Current().MainFormColor = BgrOf(c);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
    if (VKTModule)
        VKTModule->SaveSettings(settings::GroupMainFormColor);
}

int TMainForm::Printers()
{
    // A negative count means the printers were not counted yet. The result is kept, even when it
    // is 0, so a printer added later is not noticed.
    if (PrinterCount < 0) {
        const platform::PrintModule* print = platform::LoadPrintModule(nullptr);
        PrinterCount = print ? static_cast<int>(print->printerNames().size()) : 0;
        PrinterAvailable = PrinterCount > 1;
    }
    return PrinterCount;
}

void TMainForm::SetStatusPanelText(int panel, const QString& text)
{
    if (panel >= 0 && panel < 3)
        panels[panel]->setText(text);
}

QString TMainForm::StatusBarText(int panel) const
{
    return panel >= 0 && panel < 3 ? panels[panel]->text() : QString();
}

void TMainForm::EnsureStatusForm()
{
    if (!StatusForm)
        StatusForm = new TStatusForm(this, this);
}

void TMainForm::ShowGaugeNotConnected()
{
    // The status window had the gauge's status: nothing of it holds now.
    if (StatusForm) {
        StatusForm->TakeStatusFile(nullptr);
        StatusForm->ShowUnknown();
    }
    // The order matters: clearing sets every row to the unknown text, so "Not Connected" has to be
    // written afterwards.
    ClearStatusPanel();
    SetStatusPanelValue(0, QStringLiteral("Not Connected"));
}

void TMainForm::ShowStatusDocument(const DFileVKT& doc)
{
    host::Run().ActiveChannels = VKTModule ? VKTModule->ChannelListText : host::Run().ActiveChannels;
    // A batch run ends without a person to open the status window: it is
    // not built for it, and the panel gets the values it would have given.
    if (!StatusForm && host::BatchMode()) {
        const auto values = TStatusForm::PanelValues(doc);
        // A row for which the document gives no value keeps the text it had.
        for (std::size_t row = 0; row < values.size(); ++row)
            if (values[row])
                SetStatusPanelValue(static_cast<int>(row), *values[row]);
        return;
    }
    // The download's status: the window is hidden and given its own copy.
    EnsureStatusForm();
    StatusForm->hide();
    StatusForm->SetStatusFile(doc);
    StatusForm->ShowStatus();
    StatusForm->FillStatusTable();
}
