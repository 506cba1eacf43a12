#include "app/Wkstmain.h"

#include "app/About.h"
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Frmtools.h"
#include "app/Iniedit.h"
#include "app/Progress.h"
#include "app/Status.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "devicelink/MainRoad.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Driver.h"
#include "devicelink/ui/Fullcomm.h"
#include "platform/DeviceWatcher.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

TMainForm* MainForm = nullptr;

namespace {
const char* const kSelect = "Select a Function";

// The port map's numbers live in a section of the settings file of their
// own; the file is read afresh each time, so the map never writes back an
// old copy of the other sections.
void RescanPortMap()
{
    static platform::IniFile ini;
    platform::PortMap& map = platform::PortMap::Global();
    if (!VKTModule) {
        map.Rescan();
        return;
    }
    const QString file = VKTModule->SettingsFileName();
    ini.Load(file);
    map.SetIni(&ini);
    map.Rescan();
    if (ini.Modified())
        ini.Save();
}
}  // namespace

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner)
{
    MainForm = this;
    setWindowTitle("Kestrom32");
    TreatAsUSB = 0;
    CreateEndHeader = 1;
    AllowSCADA = 0;
    AllowUSBAutoSelect = 1;
    AllowAutoStatus = 0;
    ClearCommandLogWithIN = false;
    mainroad::LowMemoryWarningOff = false;

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    activity = new QLabel(kSelect, central);
    QFont big = activity->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    activity->setFont(big);
    activity->setAlignment(Qt::AlignCenter);
    layout->addWidget(activity);
    auto* buttons = new QHBoxLayout;
    ButtonStatus = new QPushButton("&1  Show Status", central);
    ButtonDownload = new QPushButton("&2  Download", central);
    ButtonTools = new QPushButton("&3  Tools", central);
    for (QPushButton* b : {ButtonStatus, ButtonDownload, ButtonTools}) {
        b->setMinimumHeight(48);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    statusPanel = new QLabel(central);
    statusPanel->setFrameShape(QFrame::StyledPanel);
    statusPanel->setMinimumHeight(60);
    statusPanel->setWordWrap(true);
    layout->addWidget(statusPanel);
    setCentralWidget(central);
    connect(ButtonStatus, &QPushButton::clicked, this, &TMainForm::ButtonStatusClick);
    connect(ButtonDownload, &QPushButton::clicked, this, &TMainForm::ButtonDownloadClick);
    connect(ButtonTools, &QPushButton::clicked, this, &TMainForm::ButtonToolsClick);

    for (int i = 0; i < 3; ++i) {
        panels[i] = new QLabel(this);
        statusBar()->addWidget(panels[i], i == 0 ? 3 : 1);
    }
    connect(statusBar(), &QStatusBar::messageChanged, panels[0], &QLabel::setText);

    BuildMenus();
    host::SetMainWindow(this);
    static TWidgetPrompts prompts;
    host::SetPrompts(&prompts);

    if (VKTModule) {
        if (!VKTModule->LoadSettings(true))
            VKTModule->SaveSettings(settings::GroupAll);
        if (!VKTModule->FolderError().isEmpty())
            host::prompts().Message(VKTModule->FolderError(), "Error", host::Icon::Error);
        VKTModule->CheckFileAssociations();
        VKTModule->VKTComPort1->SetCommandSpeed(CommandSpeedTicks);
        if (VKTModule->GetDefaultBaud() > 0)
            VKTModule->VKTComPort1->SetBaud(VKTModule->GetDefaultBaud());
        VKTModule->DeviceSearch = [] { return mainroad::FindQUELD(*VKTModule); };
    }
    BuildPortMenu();
    lastUsbPresent = GaugeUsbPresent();
    PrintersAvailable = !QPrinterInfo::availablePrinterNames().isEmpty();
    SetAdvancedMenuVisible(AdvancedMode);

    watcher = new platform::DeviceWatcher(this);
    connect(watcher, &platform::DeviceWatcher::PortArrived, this, [this] { OnDeviceChange(true); });
    connect(watcher, &platform::DeviceWatcher::PortRemoved, this, [this] { OnDeviceChange(false); });
    watcher->Start();
    resize(640, 360);
}

TMainForm::~TMainForm()
{
    host::SetMainWindow(nullptr);
    host::SetPrompts(nullptr);
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::BuildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open...", this, [] { if (VKTChild) VKTChild->FileOpen(nullptr); });
    file->addAction("&Save", this, [] { if (VKTChild) VKTChild->SaveFile(nullptr); });
    file->addAction("Save &As...", this, [] { if (VKTChild) VKTChild->SaveAs(nullptr); });
    file->addSeparator();
    file->addAction("Export &ASCII...", this, [] { if (VKTChild) VKTChild->FileExportASCIIItemClick(); });
    file->addAction("Make &Text Report...", this, [] { if (VKTChild) VKTChild->MakeTextMenuClick(); });
    file->addAction("&Print...", this, [] { if (VKTChild) VKTChild->ChildPrintItemClick(); });
    file->addSeparator();
    file->addAction("E&xit", this, &QWidget::close);

    QMenu* view = menuBar()->addMenu("&View");
    view->addAction("&Data", this, &TMainForm::ViewDataItemClick);
    view->addAction("&Graph (Sensors)", this, [] { if (VKTChild && VKTChild->DataFile) VKTChild->ViewGraphSensorItemClick(); });

    ComPortMenu = menuBar()->addMenu("&COM Port");
    comGroup = new QActionGroup(this);

    QMenu* options = menuBar()->addMenu("&Options");
    OptionsAdvancedItem = options->addAction("&Parameters", this, &TMainForm::OptionsAdvancedItemClick);
    options->addAction("USB &Driver Check", this, &TMainForm::OptionsDriverItemClick);
    options->addAction("&Reset Defaults", this, &TMainForm::OptionsDefaultItemClick);

    AdvancedMenu = menuBar()->addMenu("&Advanced");
    AdvancedMenu->addAction("&Edit INI File", this, &TMainForm::AdvancedEditIniItemClick);
    AdvancedTraceItem = AdvancedMenu->addAction("&Trace");
    AdvancedTraceItem->setCheckable(true);
    AdvancedDispatchItem = AdvancedMenu->addAction("&Dispatch Log");
    AdvancedDispatchItem->setCheckable(true);
    EnableUSBErrorReportItem = AdvancedMenu->addAction("Enable USB Error Report");
    EnableUSBErrorReportItem->setCheckable(true);

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&About", this, &TMainForm::AboutClick);
}

// ---------------------------------------------------------------- host

void TMainForm::SetActivityText(const QString& text) { activity->setText(text); }

QString TMainForm::ActivityText() const { return activity->text(); }

void TMainForm::EndOperation()
{
    if (CloseState == 2) {
        CloseState = 3;
        QTimer::singleShot(0, this, &QWidget::close);
    } else if (CloseState == 3) {
        QTimer::singleShot(0, this, &QWidget::close);
    } else {
        CloseState = 0;
    }
}

bool TMainForm::GaugeUsbPresent() const
{
    if (!VKTModule)
        return false;
    const VKTPortList& list = VKTModule->VKTComPort1->GetPortList();
    for (int i = 0; i < list.Count(); ++i)
        if (const VKTCOMPortData* d = list.Objects(i); d && d->Present() && d->IsUSB())
            return true;
    return false;
}

bool TMainForm::BuildPortMenu()
{
    ComPortMenu->clear();
    for (QAction* a : comGroup->actions())
        comGroup->removeAction(a);
    if (!VKTModule)
        return false;
    const TVKTModule::UsbScanScope usbScan(VKTModule);
    TVKTComPort& port = *VKTModule->VKTComPort1;
    RescanPortMap();
    port.CheckComPorts(VKTModule->GetSelectedPort());
    VKTPortList& list = port.GetPortList();
    bool usbChecked = false;
    int usbPort = 0;
    for (int i = 0; i < list.Count(); ++i) {
        VKTCOMPortData* d = list.Objects(i);
        if (!d)
            continue;
        const bool usb = VKTModule->IdentifyUSBPort(d->PortNumber());
        d->SetIsUSB(usb);
        if (usb && d->Present() && !usbPort)
            usbPort = d->PortNumber();
    }
    if (usbPort && !NoUSBAutoSelect && AllowUSBAutoSelect && VKTModule->GetSelectedPort() != usbPort &&
        VKTModule->LeaseObjects() == 0) {
        VKTModule->SetSelectedPort(usbPort);
    }
    const int selected = VKTModule->GetSelectedPort();
    for (int i = 0; i < list.Count(); ++i) {
        VKTCOMPortData* d = list.Objects(i);
        if (!d || !d->Present())
            continue;
        QString text = platform::PortMap::Global().MenuText(d->PortNumber());
        if (text.isEmpty())
            text = COMPortName(d->PortNumber());
        if (d->COMType() == vktRADIOCLIENT1 || d->COMType() == vktRADIOCLIENT2)
            text += " - REMOTE";
        else if (d->IsUSB())
            text += " - USB ";
        QAction* a = ComPortMenu->addAction(text);
        a->setCheckable(true);
        a->setChecked(d->PortNumber() == selected);
        a->setEnabled(a->isChecked() || d->Available() || d->Enabled());
        a->setData(d->PortNumber());
        comGroup->addAction(a);
        const int tag = d->PortNumber();
        connect(a, &QAction::triggered, this, [this, tag] { ComClick(tag); });
        if (a->isChecked() && d->IsUSB())
            usbChecked = true;
        if (a->isChecked()) {
            const int rate = VKTBaudRate(d->DefaultBaudIndex());
            if (rate > 0 && rate != VKTModule->GetDefaultBaud()) {
                VKTModule->ClosePortNow();
                VKTModule->SetDefaultBaud(rate);
            }
        }
    }
    if (ComPortMenu->isEmpty())
        ComPortMenu->addAction("(no serial ports)")->setEnabled(false);
    if (selected > 0)
        VKTModule->SetComNumber(selected);
    // The port talks at the selected port's default rate.
    const int defaultBaud = VKTModule->GetDefaultBaud();
    if (defaultBaud > 0 && port.GetBaud() != defaultBaud)
        port.SetBaud(defaultBaud);
    if (port.GetIsLairdBase()) {
        ComPortMenu->addSeparator();
        for (int unit = 1; unit <= 2; ++unit) {
            const int mac = unit == 1 ? Client1RadioMAC : Client2RadioMAC;
            if (!mac)
                continue;
            QAction* a = ComPortMenu->addAction(QString("Radio Unit %1").arg(unit));
            a->setCheckable(true);
            a->setChecked(RadioUnitSelect == unit);
            connect(a, &QAction::triggered, this, [this, unit] { ComClick(unit == 1 ? -3 : -4); });
        }
        if (RadioUnitSelect == 0)
            RadioUnitSelect = Client1RadioMAC ? 1 : Client2RadioMAC ? 2 : 0;
    } else {
        RadioUnitSelect = 0;
    }
    VKTModule->EnableAdvancedMenus();
    PortListStale = false;
    ShowPortStatus();
    return usbChecked;
}

void TMainForm::ShowPortStatus()
{
    if (!VKTModule)
        return;
    const int selected = VKTModule->GetSelectedPort();
    QString portText;
    if (selected > 0 && selected < 100) {
        portText = QString(" COM%1").arg(selected);
        if (VKTModule->VKTComPort1->GetIsLairdBase() && RadioUnitSelect > 0)
            portText += QString(" - %1").arg(RadioUnitSelect);
    }
    panels[2]->setText(portText);
    panels[1]->setText(" " + VKTModule->VKTComPort1->CurCOMTypeName());
    TreatAsUSB = VKTModule->IdentifyUSBPort(selected) ? 1 : 0;
    VKTModule->VKTComPort1->SetSWFlowReceive(VKTModule->IsSCADAPort(selected) || !TreatAsUSB);
}

void TMainForm::UpdateMenus()
{
    const bool doc = VKTChild && VKTChild->DataFile;
    for (QAction* a : menuBar()->actions()) {
        if (a->text() != "&File" || !a->menu())
            continue;
        for (QAction* item : a->menu()->actions()) {
            const QString t = item->text();
            if (t.startsWith("&Save") || t.startsWith("Save") || t.startsWith("Export") || t.startsWith("Make") ||
                t.startsWith("&Print"))
                item->setEnabled(doc);
        }
    }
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

void TMainForm::EnableDownloadButton(bool on) { ButtonDownload->setEnabled(on); }

void TMainForm::CloseMainWindow()
{
    // The batch run ends once the command line has done all its switches.
    if (cmdline::Running())
        return;
    QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::EnableAdvancedMenuItems()
{
    OptionsAdvancedItem->setEnabled(true);
    AdvancedTraceItem->setEnabled(true);
    AdvancedDispatchItem->setEnabled(true);
    EnableUSBErrorReportItem->setEnabled(false);
}

void TMainForm::SetAdvancedMenuVisible(bool on)
{
    AdvancedMenu->menuAction()->setVisible(on);
    AdvancedMenu->setEnabled(on);
}

void TMainForm::ShowStatusDocument(const DFileVKT& doc)
{
    if (!StatusForm)
        StatusForm = new TStatusForm(this);
    StatusForm->SetStatusFile(doc);
    StatusForm->ShowStatus();
    statusPanel->setText(StatusForm->PanelText());
}

void TMainForm::AddRecentFile(const QString& fileName) { (void)fileName; }

void TMainForm::TransferProgress(int phase, const QString& caption, const QString& title)
{
    if (host::BatchMode()) {
        if (phase == 0 || phase == 1)
            std::fprintf(stderr, "%s\n", title.toLocal8Bit().constData());
        return;
    }
    if (phase == 2) {
        if (progress)
            progress->Close();
        return;
    }
    progress = EnsureProgressForm(this);
    if (phase == 0) {
        progress->SetMessage(caption);
        progress->SetTitleText(title);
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

// ---------------------------------------------------------------- actions

void TMainForm::ButtonStatusClick()
{
    if (!VKTModule)
        return;
    ButtonStatus->setEnabled(false);
    CloseLiveGraph();
    {
        PortLease lease(*VKTModule);
        if (lease) {
            std::unique_ptr<DFileVKT> doc;
            if (mainroad::QueryQUELDStatus(*VKTModule, doc, false) && doc) {
                ShowStatusDocument(*doc);
                StatusFile = std::move(doc);
                VKTModule->QUELDSleep();
            }
        }
    }
    SetActivityText(kSelect);
    ButtonStatus->setEnabled(true);
    EndOperation();
}

void TMainForm::ButtonDownloadClick()
{
    if (!VKTModule)
        return;
    ButtonDownload->setEnabled(false);
    mainroad::ButtonDownloadClick(*VKTModule);
    if (!mainroad::DownloadRunning)
        ButtonDownload->setEnabled(true);
}

void TMainForm::ButtonToolsClick()
{
    if (!fmTools)
        fmTools = new TfmTools(this);
    fmTools->exec();
}

namespace {
bool FindRecordingGauge(PortLease& lease, const char* notRecordingText)
{
    if (!lease.Acquire(*VKTModule) || !mainroad::FindQUELD(*VKTModule))
        return false;
    VKTModule->QUELDStatus();
    if (!VKTModule->GetIsRecording()) {
        host::prompts().Message(notRecordingText, "QUELD Not Recording", host::Icon::Information);
        return false;
    }
    return true;
}
}  // namespace

void TMainForm::ButtonSampleClick()
{
    host::prompts().Message("Sample Channels is not available in this version.", "Kestrom",
                            host::Icon::Information);
}

void TMainForm::ButtonReadingsClick()
{
    if (VKTModule && VKTModule->GetRealTimeGraphActive()) {
        host::prompts().Message("Real-time Readings can't be run while Real-time Graph is active.", "Kestrom",
                                host::Icon::Information);
        return;
    }
    host::prompts().Message("Real-time Readings is not available in this version.", "Kestrom",
                            host::Icon::Information);
}

void TMainForm::ButtonGraphicsClick()
{
    if (!VKTModule || VKTModule->GetRealTimeGraphActive())
        return;
    PortLease lease;
    if (!FindRecordingGauge(lease, "QUELD not recording.  Real-time graphing is only possible if the QUELD is "
                                   "programmed and recording.")) {
        SetActivityText(kSelect);
        EndOperation();
        return;
    }
    host::prompts().Message("Real-time Graphics is not available in this version.", "Kestrom",
                            host::Icon::Information);
    SetActivityText(kSelect);
    EndOperation();
}

void TMainForm::ButtonStopClick()
{
    if (!VKTModule)
        return;
    if (host::prompts().Ask("Are you sure you want to stop recording?", "Stop Recording", host::Buttons::YesNo,
                            host::Answer::No) != host::Answer::Yes)
        return;
    if (fmTools && fmTools->agbStopRecording)
        fmTools->agbStopRecording->setEnabled(false);
    {
        PortLease lease(*VKTModule);
        if (lease && mainroad::FindQUELD(*VKTModule)) {
            const bool ok = VKTModule->SendQUELD("RS");
            host::prompts().Message(ok ? "Recording stopped." : "The QUELD did not stop recording.",
                                    "Stop Recording", ok ? host::Icon::Information : host::Icon::Error);
            VKTModule->QUELDSleep();
        }
    }
    if (fmTools && fmTools->agbStopRecording)
        fmTools->agbStopRecording->setEnabled(true);
    SetActivityText(kSelect);
    EndOperation();
}

void TMainForm::ButtonProgramClick()
{
    host::prompts().Message("Programming a recording is not available in this version.", "Kestrom",
                            host::Icon::Information);
}

void TMainForm::AboutClick()
{
    if (!AboutBox)
        AboutBox = new TAboutBox(this);
    AboutBox->exec();
}

void TMainForm::OptionsAdvancedItemClick()
{
    if (!FullCommForm)
        FullCommForm = new TFullCommForm(this);
    FullCommForm->exec();
    BuildPortMenu();
}

void TMainForm::OptionsDriverItemClick()
{
    if (!DriverForm)
        DriverForm = new TDriverForm(this);
    DriverForm->show();
    DriverForm->raise();
}

void TMainForm::OptionsDefaultItemClick()
{
    if (host::prompts().Ask("Are you sure you want to reset the default values for Kestrom?", "Reset Defaults",
                            host::Buttons::YesNo, host::Answer::No) == host::Answer::Yes &&
        VKTModule) {
        VKTModule->RestoreDefaults();
        VKTModule->SaveSettings(settings::GroupAll);
    }
}

void TMainForm::AdvancedEditIniItemClick()
{
    const QString path = QDir(ProgramFolder).filePath("VAR800.INI");
    if (!QFileInfo::exists(path)) {
        QMessageBox::information(this, QString(),
                                 "VAR800.INI does not exist.  Make sure this file is in the same directory as Kestrom.");
        return;
    }
    if (!EditForm)
        EditForm = new TEditForm(this);
    QString err;
    if (!EditForm->LoadFile(path, &err))
        QMessageBox::critical(this, "Error", err);
    EditForm->show();
}

void TMainForm::ViewDataItemClick()
{
    if (VKTChild)
        VKTChild->ShowData();
}

void TMainForm::ComClick(int tag)
{
    if (!VKTModule)
        return;
    if (VKTModule->GetPortOpen()) {
        VKTModule->ClosePortNow();
        platform::Pause(4);
    }
    if (tag == -3 || tag == -4) {
        RadioUnitSelect = tag == -3 ? 1 : 2;
    } else {
        VKTModule->SetOpenCount(0);
        UseDirectUSB = false;
        VKTModule->SetSelectedPort(tag);
    }
    VKTModule->SaveSettings(settings::GroupPortMenu);
    VKTModule->SaveSettings(settings::GroupOptions);
    RadioUnitFound = false;
    VKTModule->SetComNumber(VKTModule->GetSelectedPort());
    if (tag > 0)
        PortListStale = true;
    VKTModule->EnableAdvancedMenus();
    ShowPortStatus();
}

void TMainForm::OnDeviceChange(bool arrival)
{
    mainroad::PortChanged = true;
    if (!VKTModule)
        return;
    if (!VKTModule->GetPortOpen())
        BuildPortMenu();
    else
        PortListStale = true;
    const bool usb = GaugeUsbPresent();
    if (usb == lastUsbPresent)
        return;
    lastUsbPresent = usb;
    if (arrival && usb) {
        SetActivityText("QUELD Attached");
        platform::Pause(18);
        SetActivityText(kSelect);
        if (AutoStatusPending && AllowAutoStatus && !NoAutoStatus &&
            !(AllowSCADA && VKTModule->IsSCADAPort(VKTModule->GetSelectedPort()))) {
            AutoStatusPending = false;
            ButtonStatusClick();
        }
    } else if (!usb) {
        SetActivityText("QUELD Removed");
        statusPanel->clear();
        AutoStatusPending = true;
    }
}

void TMainForm::RunAutoStatus()
{
    if (!VKTModule)
        return;
    if (lastUsbPresent && AllowAutoStatus && !NoAutoStatus &&
        !(AllowSCADA && VKTModule->IsSCADAPort(VKTModule->GetSelectedPort()))) {
        AutoStatusPending = false;
        ButtonStatusClick();
    }
}

void TMainForm::showEvent(QShowEvent* ev)
{
    QMainWindow::showEvent(ev);
    if (!shownOnce) {
        shownOnce = true;
        QTimer::singleShot(0, this, &TMainForm::RunAutoStatus);
    }
}

void TMainForm::closeEvent(QCloseEvent* ev)
{
    if (CloseState == 1) {
        CloseState = 2;
        ev->ignore();
        return;
    }
    if (shutdownDone) {
        ev->accept();
        return;
    }
    // Unsaved data first: a close that would lose them is stopped.
    if (VKTChild && !host::BatchMode() && !VKTChild->QuerySave(nullptr)) {
        ev->ignore();
        return;
    }
    CloseLiveGraph();
    if (VKTChild)
        VKTChild->close();
    if (watcher)
        watcher->Stop();
    if (VKTModule) {
        VKTModule->DeleteTempFiles();
        VKTModule->SaveSettings(settings::GroupAll);
        if (!host::BatchMode()) {
            TProgressForm* p = EnsureProgressForm(this);
            p->SetMessageNoCancel("Closing Kestrom, please wait...");
            p->show();
            QCoreApplication::processEvents();
        }
        // The pause lets an open port settle as it closes; with no port
        // open there is nothing to wait for.
        const bool portWasOpen = VKTModule->GetPortOpenFlag();
        VKTModule->SetPortOpen(false);
        if (portWasOpen)
            platform::Pause(16);
        if (ProgressForm)
            ProgressForm->Close();
    }
    shutdownDone = true;
    ev->accept();
}
