// The main window's events: showing, keys, the automatic status, closing and
// shutting down.

#include "app/Wkstmain.h"
#include "app/WkstmainParts.h"

#include "app/About.h"
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Frmtools.h"
#include "app/Iniedit.h"
#include "app/Progress.h"
#include "app/Sample.h"
#include "app/Status.h"
#include "app/Utility.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/PortAccess.h"  // the device watcher, the port log switches
#include "devicelink/PortChoice.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Driver.h"
#include "devicelink/ui/Fullcomm.h"
#include "platform/IniFile.h"  // the window's own section
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"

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

void TMainForm::FormShow()
{
    if (QCoreApplication::closingDown() || shutdownDone)
        return;
    UpdateMenus();
    if (ButtonStatus->isEnabled())
        ButtonStatus->setFocus();
    if (AutoStatusPending && settings::Current().AllowAutoStatus && !host::Run().NoAutoStatus) {
        AutoStatusPending = false;
        if (!(VKTModule && VKTModule->IsSCADAPort(VKTModule->GetSelectedPort())))
            RunAutoStatus();
    }
}

void TMainForm::RunAutoStatus()
{
    if (!VKTModule)
        return;
    QPointer<TMainForm> self(this);
    auto run = [self] {
        if (self)
            QTimer::singleShot(0, self, &TMainForm::ButtonStatusClick);
    };
    // While a job runs the automatic status waits for its end.
    if (VKTModule->DeviceJob.Busy())
        VKTModule->DeviceJob.DeferUntilIdle(run);
    else
        run();
}

void TMainForm::showEvent(QShowEvent* ev)
{
    QMainWindow::showEvent(ev);
    // A data window the command line filled shows now, ahead of this
    // window.
    if (VKTChild)
        VKTChild->ShowWithMainWindow();
    FormShow();
}

void TMainForm::changeEvent(QEvent* ev)
{
    QMainWindow::changeEvent(ev);
    if (ev->type() == QEvent::ActivationChange && isActiveWindow())
        FormShow();
    else if (ev->type() == QEvent::ActivationChange)
        statusBar()->clearMessage();
}

void TMainForm::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_M && (ev->modifiers() & Qt::ControlModifier) && (ev->modifiers() & Qt::AltModifier)) {
        OptionsTerminalItemClick();
        ev->accept();
        return;
    }
    QMainWindow::keyPressEvent(ev);
}

void TMainForm::mouseDoubleClickEvent(QMouseEvent* ev)
{
    QMainWindow::mouseDoubleClickEvent(ev);
    FormDblClick();
}

bool TMainForm::eventFilter(QObject* o, QEvent* ev)
{
    if (o == statusBar() && ev->type() == QEvent::MouseButtonDblClick) {
        FormDblClick();
        return true;
    }
    if (o != statusBar() && ev->type() == QEvent::MouseButtonRelease) {
        PanelStatusClick();
        return true;
    }
    return QMainWindow::eventFilter(o, ev);
}

void TMainForm::closeEvent(QCloseEvent* ev)
{
    if (shutdownDone) {
        ev->accept();
        return;
    }
    switch (CloseState) {
    case 1:
        CloseState = 2;
        ev->ignore();
        return;
    case 2:
        ev->ignore();
        return;
    default:
        break;
    }
    // A running device job keeps the window: the close is carried out by
    // the job's end-of-operation step.
    if (VKTModule && VKTModule->DeviceJob.Busy()) {
        CloseState = 2;
        DeferClose();
        ev->ignore();
        return;
    }
    if (VKTChild && VKTChild->Busy()) {
        host::prompts().Message("Please wait: the data window is still busy.", "Close", host::Icon::Information);
        ev->ignore();
        return;
    }
    // A live graph ends its stream (RF, PD) and gives its lease back before
    // the port closes.
    if (!StopLiveGraph([p = QPointer<TMainForm>(this)] { if (p) p->close(); })) {
        ev->ignore();
        return;
    }
    // Unsaved data first: a close that would lose them is stopped.
    if (VKTChild && !host::BatchMode() && !VKTChild->QuerySave(nullptr)) {
        CloseState = 0;
        ev->ignore();
        return;
    }
    // So is another window's work not saved (an uploaded command log): it
    // is asked as its own Close asks, and a Cancel there keeps the program.
    if (!host::BatchMode()) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != this && w->isVisible() && w->property("unsavedWork").toBool() && !w->close()) {
                CloseState = 0;
                ev->ignore();
                return;
            }
        }
    }
    Shutdown();
    ev->accept();
}

void TMainForm::Shutdown()
{
    shuttingDown = true;
    CloseLiveGraph();
    if (VKTChild)
        VKTChild->close();
    if (FormSample)
        FormSample->close();
    deviceWatchPending_ = false;
    if (watcher)
        watcher->Stop();
    AutoStatusPending = false;
    if (VKTModule) {
        VKTModule->DeleteTempFiles();
        // The settings are saved whole here: a default set still waiting
        // for the first paint is saved with them.
        defaultSettingsPending_ = false;
        WriteAfterFirstPaint();
        VKTModule->SaveSettings(settings::GroupAll);
        if (!host::BatchMode()) {
            TProgressForm* p = EnsureProgressForm(this);
            p->SetMessageNoCancel("Closing Kestrom");
            p->SetTitleText("Closing Kestrom, please wait...");
            p->show();
            QCoreApplication::processEvents();
        }
        VKTModule->SCADAPort = 0;
        if (VKTModule->GetPortOpen()) {
            VKTModule->SetPortOpen(false);
            platform::Pause(16);
        }
        auto& port = VKTModule->VKTComPort1->Port();
        if (!settings::Current().UseDirectUSB) {
            if (port.TraceEnabled())
                port.WriteTrace(QDir(VKTModule->GetSettingsFolder()).filePath("APROVKT.TRC"), true);
            // The dispatch log still on: what it holds goes to its file.
            if (port.LogEnabled() && !DispatchLogName.isEmpty())
                port.WriteLog(DispatchLogName, true);
        }
        VKTModule->SetAutoOpen(false);
        if (ProgressForm)
            ProgressForm->Close();
    }
    shutdownDone = true;
}
