#include "app/Wkstmain.h"

#include "app/About.h"
#include "app/BhpDump.h"
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Frmtools.h"
#include "app/Iniedit.h"
#include "app/PortMenu.h"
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
#include "devicelink/UsbIdent.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Driver.h"
#include "devicelink/ui/Fullcomm.h"
#include "platform/IniFile.h"  // the window's own section
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"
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
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

TMainForm* MainForm = nullptr;

namespace {
const char* const kSelect = "Select a Function";
constexpr int kMaxRecentFiles = 6;

QColor ColourOf(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
int32_t BgrOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// The window's prompts: message boxes, plus the low-battery warning window.
class TMainPrompts : public TWidgetPrompts {
public:
    void LowBatteryWarning(double limitVolts, bool* disableAfter) override
    {
        if (host::BatchMode()) {
            host::Prompts::LowBatteryWarning(limitVolts, disableAfter);
            return;
        }
        if (!VoltageForm)
            VoltageForm = new TVoltageForm(MainForm, static_cast<float>(limitVolts));
        VoltageForm->exec();
        if (disableAfter)
            *disableAfter = host::Run().LowBatteryWarningOff;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner)
{
    MainForm = this;
    setObjectName("MainForm");
    setWindowTitle("Kestrom - 2017");
    settings::Current().TreatAsUSB = 0;
    settings::Current().CreateEndHeader = 1;
    settings::Current().AllowSCADA = 0;
    settings::Current().AllowUSBAutoSelect = 1;
    settings::Current().AllowAutoStatus = 0;
    settings::Current().ClearCommandLogWithIN = false;
    host::Run().LowMemoryWarningOff = false;
    host::Run().LowBatteryWarningOff = false;
    host::Run().PortChanged = false;

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    AdvSmoothPanel1 = new QLabel(kSelect, central);
    QFont big(QStringLiteral("Tahoma"));
    big.setPointSize(24);
    AdvSmoothPanel1->setFont(big);
    AdvSmoothPanel1->setAlignment(Qt::AlignCenter);
    AdvSmoothPanel1->setFrameShape(QFrame::StyledPanel);
    AdvSmoothPanel1->setMinimumHeight(AdvSmoothPanel1->fontMetrics().height() * 2);
    layout->addWidget(AdvSmoothPanel1);

    auto* middle = new QHBoxLayout;
    auto* panel = new QFrame(central);
    panel->setObjectName("PanelStatus");
    panel->setFrameShape(QFrame::StyledPanel);
    // A light panel: the red values must stand out from the red window.
    panel->setAutoFillBackground(true);
    {
        QPalette pp = panel->palette();
        pp.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
        pp.setColor(QPalette::WindowText, Qt::black);
        panel->setPalette(pp);
    }
    auto* grid = new QGridLayout(panel);
    const char* captions[6] = {"QUELD Status", "QUELD S/N", "Readings", "Memory Free", "Batteries", "Wellname"};
    for (int i = 0; i < 6; ++i) {
        auto* cap = new QLabel(captions[i], panel);
        StatusPnlValue[i] = new QLabel(QString::fromLatin1(UnknownText), panel);
        QFont f = StatusPnlValue[i]->font();
        f.setBold(true);
        StatusPnlValue[i]->setFont(f);
        StatusPnlValue[i]->setStyleSheet("color: red;");
        StatusPnlValue[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        StatusPnlValue[i]->setMinimumWidth(StatusPnlValue[i]->fontMetrics().horizontalAdvance("WWWWWWWWWWWWWWWWWWWW"));
        grid->addWidget(cap, i, 0);
        grid->addWidget(StatusPnlValue[i], i, 1);
        cap->installEventFilter(this);
        StatusPnlValue[i]->installEventFilter(this);
    }
    panel->installEventFilter(this);
    middle->addWidget(panel, 3);

    auto* buttons = new QGridLayout;
    ButtonStatus = new QPushButton("&1  Show Status", central);
    ButtonStatus->setToolTip("QUELD Status|Show current QUELD status");
    ButtonDownload = new QPushButton("&2  Download", central);
    ButtonDownload->setToolTip("Download to memory|Download all QUELD readings to a file");
    ButtonProgram = new QPushButton("&3  Tools", central);
    ButtonProgram->setToolTip("Program QUELD|Program all parameters for QUELD recording");
    ButtonTools = ButtonProgram;
    ButtonExit = new QPushButton("&4  Exit", central);
    ButtonExit->setToolTip("Exit|Exit Kestrom and return to Windows");
    int bi = 0;
    for (QPushButton* b : {ButtonStatus, ButtonDownload, ButtonProgram, ButtonExit}) {
        b->setMinimumHeight(b->fontMetrics().height() * 3);
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance("&1  Show Status") + 24);
        buttons->addWidget(b, bi / 2, bi % 2);
        ++bi;
    }
    middle->addLayout(buttons, 2);
    layout->addLayout(middle);

    auto* contact = new QLabel(QStringLiteral("QUELD Gauges  -  <a href=\"mailto:support@queld-gauges.example\">"
                                              "support@queld-gauges.example</a>  -  built %1")
                                   .arg(statusreport::BuildDate()),
                               central);
    contact->setObjectName("Form1LabelDate");
    contact->setAlignment(Qt::AlignCenter);
    contact->setOpenExternalLinks(false);
    connect(contact, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    layout->addWidget(contact);
    setCentralWidget(central);
    connect(ButtonStatus, &QPushButton::clicked, this, &TMainForm::ButtonStatusClick);
    connect(ButtonDownload, &QPushButton::clicked, this, &TMainForm::ButtonDownloadClick);
    connect(ButtonProgram, &QPushButton::clicked, this, &TMainForm::ButtonToolsClick);
    connect(ButtonExit, &QPushButton::clicked, this, &TMainForm::ButtonExitClick);

    const int widths[3] = {350, 75, 100};
    for (int i = 0; i < 3; ++i) {
        panels[i] = new QLabel(this);
        panels[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(panels[i], i == 0 ? 3 : 1);
    }
    statusBar()->setSizeGripEnabled(false);
    statusBar()->installEventFilter(this);
    connect(statusBar(), &QStatusBar::messageChanged, panels[0], &QLabel::setText);

    BuildMenus();
    host::SetMainWindow(this);
    static TMainPrompts prompts;
    host::SetPrompts(&prompts);

    if (VKTModule) {
        if (!VKTModule->LoadSettings(true))
            VKTModule->SaveSettings(settings::GroupAll);
        if (!VKTModule->FolderError().isEmpty())
            host::prompts().Message(VKTModule->FolderError(), "Error", host::Icon::Error);
        VKTModule->CheckFileAssociations();
        VKTModule->SetCommandSpeed(settings::Current().CommandSpeedTicks);
        if (VKTModule->GetDefaultBaud() > 0 && VKTModule->GetDefaultBaud() != VKTModule->GetBaud()) {
            VKTModule->ClosePortNow();
            VKTModule->VKTComPort1->SetBaud(VKTModule->GetDefaultBaud());
        }
        VKTModule->DeviceSearch = [] { return mainroad::FindQUELD(*VKTModule); };
    }
    LoadRecentFiles();
    AutoStatusPending = BuildPortMenu(true);
    ComPortMenu->menuAction()->setVisible(true);
    ComPortMenu->setEnabled(true);
    OptionsPortItem->setVisible(false);
    OptionsPortItem->setEnabled(false);
    if (VKTModule)
        VKTModule->EnableAdvancedMenus();
    ButtonStatus->setFocus();
    SetAdvancedMenuVisible(settings::Current().AdvancedMode);
    AdvancedPowerSupplyItem->setVisible(settings::Current().DeveloperMode);
    AdvancedPowerSupplyItem->setEnabled(settings::Current().DeveloperMode && bool(Openers.PowerSupply));
    const QColor colour = settings::Current().AdvancedMode ? ColourOf(settings::Current().MainFormColor) : QColor(Qt::red);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    UpdateMenus();

    // The watcher compares the same cached port list the menu is built
    // from: it is enumerated again only when the tty devices change.
    watcher = new platform::DeviceWatcher(this, [] {
        QStringList paths;
        for (const platform::SerialPortEntry& info : devicelink::SystemSerialPorts())
            paths << info.systemLocation;
        return paths;
    });
    connect(watcher, &platform::DeviceWatcher::PortArrived, this, [this] { OnDeviceChange(true); });
    connect(watcher, &platform::DeviceWatcher::PortRemoved, this, [this] { OnDeviceChange(false); });
    if (qEnvironmentVariableIsEmpty("KESTROM_NO_DEVICE_WATCH"))
        watcher->Start();
    StepProgress = new TProgressForm(this);
    StepProgress->setObjectName("StepProgress");
}

TMainForm::~TMainForm()
{
    host::SetMainWindow(nullptr);
    host::SetPrompts(nullptr);
    if (MainForm == this)
        MainForm = nullptr;
}

// A menu item or button whose window lives in another library: the opener
// the program installed, or nothing in a build without that window.
static void RunOpener(const std::function<void()>& open)
{
    if (open)
        open();
}

void TMainForm::BuildMenus()
{
    auto add = [this](QMenu* m, const char* caption, auto slot, const char* hint = nullptr) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, slot);
        if (hint)
            a->setStatusTip(QString::fromLatin1(hint));
        return a;
    };
    // File
    FileMenu = menuBar()->addMenu("&File");
    FileOpenItem = add(FileMenu, "&Open...", [] { if (VKTChild) VKTChild->FileOpen(nullptr); });
    FileSaveItem = add(FileMenu, "&Save File", [] { if (VKTChild) VKTChild->SaveFile(nullptr); });
    FileSaveAsItem = add(FileMenu, "Save File &As...", [] { if (VKTChild) VKTChild->SaveAs(nullptr); });
    FileMakeTextItem = add(FileMenu, "Make Text File...", [] { if (VKTChild) VKTChild->ExportFile(nullptr, 9); });
    FileDeltaItem = add(FileMenu, "Make &Delta Time File...", [] { if (VKTChild) VKTChild->ExportFile(nullptr, 8); },
                        "Make Delta Time file with .ASC extension");
    FileCSVItem = add(FileMenu, "Make CS&V File...", [] {});
    FileCSVItem->setEnabled(false);
    FilePrintItem = add(FileMenu, "&Print", [this] { FilePrintItemClick(); },
                        "Print designated records to the selected system printer");
    FilePrintSetupItem = add(FileMenu, "Print Set&up", [] { if (VKTChild) VKTChild->FilePrintSetupItemClick(); });
    FilePageSetupItem = add(FileMenu, "Pa&ge Setup", [] {});
    FilePageSetupItem->setVisible(false);
    recentSeparator = FileMenu->addSeparator();
    FileExitItem = add(FileMenu, "E&xit", [this] { ButtonExitClick(); }, "Exit Program to Operating System");

    // Edit
    EditMenu = menuBar()->addMenu("&Edit");
    EditUndoItem = add(EditMenu, "&Undo", [this] {
        if (VKTChild)
            VKTChild->ChildUndoItemClick();
        UpdateMenus();
    }, "Undo the last database edit function");
    const char* edits[7] = {"&Delete Records", "Must Go U&p", "Must Go Dow&n", "Filter &Less Than",
                            "Filter &Greater Than", "&Condense Records", "&Mow the Lawn"};
    const char* hints[7] = {nullptr, "Set a range of records to force an upward trend",
                            "Set a range of records to force a downward trend",
                            "Delete records less than a designated value",
                            "Delete records greater than a designated value",
                            "Condense database to eliminate 'redundant' readings", nullptr};
    for (int i = 0; i < 7; ++i) {
        QAction* a = EditMenu->addAction(QString::fromLatin1(edits[i]));
        a->setData(i);
        if (hints[i])
            a->setStatusTip(QString::fromLatin1(hints[i]));
        connect(a, &QAction::triggered, this, [this, a] { EditItemClick(a); });
        EditItems[i] = a;
    }
    EditJumpItem = add(EditMenu, "&Jump to Record", [] { if (VKTChild) VKTChild->ChildGotoItemClick(); });
    connect(EditMenu, &QMenu::aboutToShow, this, [this] { EditUndoItem->setEnabled(VKTChild && VKTChild->UndoFile); });

    // View
    ViewMenu = menuBar()->addMenu("&View");
    ViewDataItem = add(ViewMenu, "View &Data", [this] { ViewDataItemClick(); },
                       "View the data window and bring it to the front");
    ViewGraphSensorItem = add(ViewMenu, "View &Graph (Sensors)", [] { if (VKTChild) VKTChild->ViewGraphSensorItemClick(); },
                              "Graph the current database to a window");
    ViewGraphFlowItem = add(ViewMenu, "View Graph (F&low)", [] { if (VKTChild) VKTChild->ViewGraphFlowItemClick(); });
    connect(ViewMenu, &QMenu::aboutToShow, this, [this] {
        if (VKTChild)
            ViewGraphFlowItem->setVisible(VKTChild->FindColumn(KindFlow) >= 0 || VKTChild->FindColumn(KindTurbineFlow) >= 0);
    });

    // Tools
    ToolsMenu = menuBar()->addMenu("&Tools");
    ToolsStatusItem = add(ToolsMenu, "Show &Status", [this] { ButtonStatusClick(); });
    ToolsDownloadItem = add(ToolsMenu, "&Download QUELD", [this] { ButtonDownloadClick(); });
    ToolsSampleItem = add(ToolsMenu, "Sample &Channels", [this] { ButtonSampleClick(); });
    ToolsReadingsItem = add(ToolsMenu, "Real-time &Readings", [this] { ButtonReadingsClick(); });
    ToolsGraphicsItem = add(ToolsMenu, "Real-time &Graphics", [this] { ButtonGraphicsClick(); });
    ToolsProgramItem = add(ToolsMenu, "&Program QUELD", [this] { ButtonProgramClick(); });
    ToolsStopItem = add(ToolsMenu, "S&top Recording", [this] { ButtonStopClick(); });
    QMenu* flow = ToolsMenu->addMenu("F&low Tools");
    FlowManualItem = add(flow, "&Manual Calculation", [] { if (VKTChild) VKTChild->FlowManualItemClick(); });
    FlowColumnItem = add(flow, "&Calculate Flow Column", [this] {
        if (VKTChild)
            VKTChild->ChildFlowItemClick();
        UpdateMenus();
    });
    FlowCumulativeItem = add(flow, "Calculate C&um. Prod.", [] { if (VKTChild) VKTChild->ChildCumulativeItemClick(); });

    // COM Port
    ComPortMenu = menuBar()->addMenu("&COM Port");
    comGroup = new QActionGroup(this);
    radioGroup = new QActionGroup(this);
    connect(ComPortMenu, &QMenu::aboutToShow, this, &TMainForm::OptionsPortItemClick);

    // Options
    OptionsMenu = menuBar()->addMenu("&Options");
    OptionsPortItem = add(OptionsMenu, "&COM Port", [this] { OptionsPortItemClick(); });
    OptionsAdvancedItem = add(OptionsMenu, "&Parameters", [this] { OptionsAdvancedItemClick(); });
    OptionsDefaultItem = add(OptionsMenu, "&Reset Defaults", [this] { OptionsDefaultItemClick(); });
    OptionsTerminalItem = add(OptionsMenu, "&Terminal Mode", [this] { OptionsTerminalItemClick(); });
    OptionsDriverItem = add(OptionsMenu, "&USB Driver Check", [this] { OptionsDriverItemClick(); });
    // Linux checks its kernel driver itself; the check window is offered.
    OptionsDriverItem->setVisible(true);

    // Advanced
    AdvancedMenu = menuBar()->addMenu("&Advanced");
    AdvancedFlashItem = add(AdvancedMenu, "&Flash", [this] { AdvancedFlashItemClick(); }, "Program new OS");
    AdvancedValuesItem = add(AdvancedMenu, "&Values", [] {});
    AdvancedValuesItem->setVisible(false);
    AdvancedValuesItem->setEnabled(false);
    AdvancedImportItem = add(AdvancedMenu, "&Import ASCII", [] { if (VKTChild) VKTChild->ImportText(); },
                             "Import an ASCII file as data");
    AdvancedVN2DumpItem = add(AdvancedMenu, "V&N2 Dump", [this] { AdvancedVN2DumpItemClick(); }, "Dump and modify VN2 file");
    AdvancedUDDumpItem = add(AdvancedMenu, "&UD Dump", [this] { AdvancedUDDumpItemClick(); }, "Dump and modify UA file");
    AdvancedXFUploadItem = add(AdvancedMenu, "&XF Upload", [this] { AdvancedXFUploadItemClick(); });
    AdvancedOffsetIntervalItem = add(AdvancedMenu, "&Offset Intervals", [this] { AdvancedOffsetIntervalItemClick(); },
                                     "Delete time in interval column");
    AdvancedEditIniItem = add(AdvancedMenu, "&Edit INI File", [this] { AdvancedEditIniItemClick(); }, "Edit 300VAR.INI file");
    AdvancedDispatchItem = add(AdvancedMenu, "Serial &Dispatch Log", [this] { AdvancedDispatchItemClick(); },
                               "Toggle serial dispatch logging");
    AdvancedDispatchItem->setCheckable(true);
    AdvancedTraceItem = add(AdvancedMenu, "Serial &Trace Log", [this] { AdvancedTraceItemClick(); },
                            "Toggle serial trace logging");
    AdvancedTraceItem->setCheckable(true);
    AdvancedCommandLogItem = add(AdvancedMenu, "&Command Log", [this] { if (Openers.CommandLog) Openers.CommandLog(); },
                                 "Enable Command logging");
    QMenu* diag = AdvancedMenu->addMenu("&Diagnostics");
    DiagCPUItem = add(diag, "CP&U", [] {});
    DiagRTCItem = add(diag, "&RTC", [this] { if (Openers.RTC) Openers.RTC(); });
    DiagADItem = add(diag, "&A/D", [this] { if (Openers.AD) Openers.AD(); });
    DiagCommandsItem = add(diag, "&Commands", [this] { AdvancedCommandsItemClick(); });
    DiagStressItem = add(diag, "COM &Stress Test", [] {});
    AdvancedSizeItem = add(AdvancedMenu, "&Reading Size", [this] { AdvancedSizeItemClick(); });
    AdvancedPrintStatusItem = add(AdvancedMenu, "&Print Status", [this] { AdvancedPrintStatusItemClick(); });
    AdvancedBHPDumpItem = add(AdvancedMenu, "&BHP Dump", [this] { AdvancedBHPDumpItemClick(); });
    EnableUSBErrorReportItem = add(AdvancedMenu, "Enable USB Error Report", [] {});
    EnableUSBErrorReportItem->setCheckable(true);
    AdvancedResetUSBItem = add(AdvancedMenu, "Reset USB Device", [] {});
    AdvancedRecoveryItem = add(AdvancedMenu, "Data File &Recovery", [this] { if (Openers.DataFileRecovery) Openers.DataFileRecovery(); });
    AdvancedCoefficientsItem = add(AdvancedMenu, "Transd&ucer Coefficients",
                                   [this] { if (Openers.TransducerCoefficients) Openers.TransducerCoefficients(); });
    AdvancedOptionsItem = add(AdvancedMenu, "&Options", [this] {
        if (!OptionForm)
            OptionForm = new TOptionForm(this);
        OptionForm->exec();
    });
    AdvancedOptionsItem->setVisible(false);
    AdvancedOptionsItem->setEnabled(false);
    AdvancedFATestItem = add(AdvancedMenu, "FA Test", [this] {
        if (Openers.FATest && AdvancedFATestItem->isEnabled())
            Openers.FATest();
    });
    AdvancedFATestItem->setEnabled(false);
    AdvancedPowerSupplyItem = add(AdvancedMenu, "&Power Supply", [this] { if (Openers.PowerSupply) Openers.PowerSupply(); });
    AdvancedLairdItem = add(AdvancedMenu, "&Laird Transceiver", [this] { if (Openers.LairdTransceiver) Openers.LairdTransceiver(); });
    AdvancedDaylightItem = add(AdvancedMenu, "Da&ylight Savings Offset", [this] { if (Openers.DaylightSavings) Openers.DaylightSavings(); });
    AdvancedDLDOnlyItem = add(AdvancedMenu, "Allow &DLD only", [this] { AdvancedDLDOnlyItemClick(); });
    AdvancedDLDOnlyItem->setCheckable(true);

    QMenu* hiddenDiag = menuBar()->addMenu("&Diagnostics");
    hiddenDiag->addAction("&File Transfer")->setEnabled(false);
    hiddenDiag->menuAction()->setVisible(false);
    hiddenDiag->setEnabled(false);

    HelpMenu = menuBar()->addMenu("&Help");
    HelpAboutItem = add(HelpMenu, "&About", [this] { AboutClick(); }, "Display the 'About' box for the program");
}

// ---------------------------------------------------------------- host

void TMainForm::SetActivityText(const QString& text)
{
    AdvSmoothPanel1->setText(text);
    // The step window names the step that runs.
    if (stepsShown && StepProgress && text != QLatin1String(kSelect))
        StepProgress->SetTitleText(text);
}

QString TMainForm::ActivityText() const { return AdvSmoothPanel1->text(); }

void TMainForm::EndOperation()
{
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
        return;
    }
    CloseState = 0;
}

void TMainForm::DeferClose()
{
    if (closeDeferred || !VKTModule)
        return;
    closeDeferred = true;
    VKTModule->DeviceJob.DeferUntilIdle([p = QPointer<TMainForm>(this)] {
        if (!p)
            return;
        p->closeDeferred = false;
        if (p->CloseState >= 2) {
            p->CloseState = 3;
            QTimer::singleShot(0, p, &QWidget::close);
        }
    });
}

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

void TMainForm::PanelStatusClick()
{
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
    if (!c.isValid())
        return;
    settings::Current().MainFormColor = BgrOf(c);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
    if (VKTModule)
        VKTModule->SaveSettings(settings::GroupMainFormColor);
}

int TMainForm::Printers()
{
    if (PrinterCount < 0) {
        PrinterCount = static_cast<int>(QPrinterInfo::availablePrinterNames().size());
        PrinterAvailable = PrinterCount > 1;
    }
    return PrinterCount;
}

// ---------------------------------------------------------------- ports

bool TMainForm::BuildPortMenu() { return BuildPortMenu(false); }

bool TMainForm::BuildPortMenu(bool autoSelect)
{
    ComPortMenu->clear();
    for (QAction* a : comGroup->actions())
        comGroup->removeAction(a);
    for (QAction* a : radioGroup->actions())
        radioGroup->removeAction(a);
    if (!VKTModule)
        return false;
    TVKTComPort& port = *VKTModule->VKTComPort1;
    const portmenu::Result r = devicelink::RefreshPortList(*VKTModule, autoSelect, host::Run().RadioUnitSelect);
    for (const portmenu::Item& it : r.items) {
        if (it.separator) {
            ComPortMenu->addSeparator();
            continue;
        }
        QAction* a = ComPortMenu->addAction(it.caption);
        a->setCheckable(true);
        a->setChecked(it.checked);
        a->setEnabled(it.enabled);
        a->setData(it.tag);
        (it.group == 5 ? radioGroup : comGroup)->addAction(a);
        const int tag = it.tag;
        connect(a, &QAction::triggered, this, [this, tag] { ComClick(tag); });
        if (it.checked && it.tag > 0) {
            // The checked port talks at its own default rate.
            if (const VKTCOMPortData* d = port.PortData(it.tag)) {
                const int rate = VKTBaudRate(d->DefaultBaudIndex());
                if (rate > 0 && rate != VKTModule->GetDefaultBaud()) {
                    VKTModule->ClosePortNow();
                    VKTModule->SetDefaultBaud(rate);
                }
            }
        }
    }
    if (ComPortMenu->isEmpty())
        ComPortMenu->addAction("(no serial ports)")->setEnabled(false);
    const int selected = VKTModule->GetSelectedPort();
    if (selected > 0)
        VKTModule->SetComNumber(selected);
    port.SetSelected(selected);
    const int defaultBaud = VKTModule->GetDefaultBaud();
    if (defaultBaud > 0 && port.GetBaud() != defaultBaud && !port.GetOpen())
        port.SetBaud(defaultBaud);
    host::Run().RadioUnitSelect = r.radioUnitSelect;
    VKTModule->EnableAdvancedMenus();
    host::Run().PortListStale = false;
    DevicePresent = r.usbFlag;
    return r.usbFlag;
}

void TMainForm::ShowPortStatus()
{
    if (!VKTModule)
        return;
    const int selected = VKTModule->GetSelectedPort();
    bool keep = false;
    const QString text =
        portmenu::PortPanelText(selected, VKTModule->VKTComPort1->GetCurCOMType() == 6, host::Run().RadioUnitSelect, &keep);
    if (!keep)
        panels[2]->setText(text);
    settings::Current().TreatAsUSB = VKTModule->IdentifyUSBPort(selected) ? 1 : 0;
    VKTModule->VKTComPort1->SetSWFlowReceive(VKTModule->IsSCADAPort(selected) || !settings::Current().TreatAsUSB);
    panels[1]->setText(" " + VKTModule->VKTComPort1->CurCOMTypeName());
}

void TMainForm::OptionsPortItemClick()
{
    if (host::Run().PortListStale && !(VKTModule && VKTModule->DeviceJob.Busy()))
        BuildPortMenu(false);
}

void TMainForm::ComClick(int tag)
{
    if (!VKTModule)
        return;
    QAction* item = nullptr;
    for (QAction* a : ComPortMenu->actions())
        if (a->data().toInt() == tag && a->isCheckable())
            item = a;
    // The port stays while anyone uses it: a job, a lease or a transfer.
    if (VKTModule->DeviceJob.Busy() || VKTModule->LeaseObjects() > 0 || VKTModule->GetOpenCount() > 0) {
        host::prompts().Message(VKTModule->DeviceJob.Busy()
                                    ? QString::fromStdString(VKTModule->DeviceJob.BusyText())
                                    : QStringLiteral("The port is in use; close the window that uses it first."),
                                QString(), host::Icon::Information);
        BuildPortMenu(false);
        return;
    }
    const bool radio = tag == -3 || tag == -4;
    const bool already = radio ? host::Run().RadioUnitSelect == (tag == -3 ? 1 : 2) : VKTModule->GetSelectedPort() == tag;
    if (already)
        return;
    if (item)
        item->setChecked(true);
    BusyScope job = BeginDeviceJob("Port change");
    if (!job)
        return;
    settings::Current().UseDirectUSB = tag == -2;
    if (radio) {
        if (VKTModule->GetPortOpen()) {
            VKTModule->SetPortOpen(false);
            platform::Pause(4);
        }
        host::Run().RadioUnitSelect = tag == -3 ? 1 : 2;
    } else {
        VKTModule->SetOpenCount(0);
        devicelink::SelectPort(*VKTModule, tag);
    }
    VKTModule->SaveSettings(settings::GroupPortMenu);
    VKTModule->SaveSettings(settings::GroupOptions);
    host::Run().RadioUnitFound = false;
    platform::ProcessMessages();
    if (!radio)
        host::Run().PortListStale = true;
    platform::ProcessMessages();
    VKTModule->EnableAdvancedMenus();
    ShowPortStatus();
}

void TMainForm::OnDeviceChange(bool arrival)
{
    host::Run().PortChanged = true;
    if (!VKTModule)
        return;
    const bool before = DevicePresent;
    if (!VKTModule->GetPortOpen() && !VKTModule->DeviceJob.Busy())
        BuildPortMenu(arrival);
    if (DevicePresent == before)
        return;
    host::Run().PortListStale = true;
    if (settings::Current().UseDirectUSB)
        ShowPortStatus();
    if (arrival) {
        SetActivityText("QUELD Attached");
        platform::Pause(18);
        if (!(settings::Current().AllowSCADA && VKTModule->VKTComPort1->GetCurCOMType() == vktSCADA) && AutoStatusPending &&
            settings::Current().AllowAutoStatus && !host::Run().NoAutoStatus) {
            if (VKTModule->DeviceJob.Busy())
                VKTModule->DeviceJob.DeferUntilIdle([p = QPointer<TMainForm>(this)] {
                    if (p)
                        QTimer::singleShot(0, p, &TMainForm::ButtonStatusClick);
                });
            else
                ButtonStatusClick();
        }
    } else {
        SetActivityText("QUELD Removed");
        ClearStatusPanel();
        AutoStatusPending = true;
    }
}

// ---------------------------------------------------------------- menus

void TMainForm::UpdateMenus()
{
    const bool loaded = VKTChild && VKTChild->DataFile;
    for (QAction* a : {FileSaveAsItem, FileMakeTextItem, FileDeltaItem, FilePageSetupItem})
        a->setEnabled(loaded);
    EditMenu->setEnabled(loaded);
    EditMenu->menuAction()->setEnabled(loaded);
    ViewMenu->setEnabled(loaded);
    ViewMenu->menuAction()->setEnabled(loaded);
    FilePrintItem->setEnabled(loaded && Printers() > 0);
    if (VKTChild) {
        auto has = [](int kind) { return VKTChild->FindColumn(kind) >= 0; };
        FlowColumnItem->setEnabled(settings::Current().AdvancedMode || (has(KindDPCell) && !has(KindFlow)));
        FlowCumulativeItem->setEnabled((has(KindFlow) || has(KindTurbineFlow)) && !has(KindProduction));
        ViewGraphFlowItem->setVisible(has(KindFlow) || has(KindTurbineFlow) || has(KindProduction));
    } else {
        FlowColumnItem->setEnabled(false);
        FlowCumulativeItem->setEnabled(false);
        ViewGraphFlowItem->setEnabled(false);
    }
    // Items whose windows come from other parts: enabled once their opener
    // is there.
    ToolsProgramItem->setEnabled(bool(Openers.ProgramQUELD));
    ToolsReadingsItem->setEnabled(bool(Openers.RealTimeReadings));
    ToolsGraphicsItem->setEnabled(bool(Openers.RealTimeGraphics));
    OptionsTerminalItem->setEnabled(bool(Openers.TerminalMode));
    AdvancedFlashItem->setEnabled(bool(Openers.Flash));
    AdvancedVN2DumpItem->setEnabled(bool(Openers.VN2Dump));
    AdvancedUDDumpItem->setEnabled(bool(Openers.UDDump));
    AdvancedXFUploadItem->setEnabled(bool(Openers.XFUpload));
    AdvancedCommandLogItem->setEnabled(bool(Openers.CommandLog));
    DiagRTCItem->setEnabled(bool(Openers.RTC));
    DiagADItem->setEnabled(bool(Openers.AD));
    DiagCommandsItem->setEnabled(bool(Openers.Commands));
    AdvancedRecoveryItem->setEnabled(bool(Openers.DataFileRecovery));
    AdvancedCoefficientsItem->setEnabled(bool(Openers.TransducerCoefficients));
    // The item stays disabled: its window's Store writes the gauge's FT/FV
    // registers.
    AdvancedFATestItem->setEnabled(false);
    AdvancedPowerSupplyItem->setEnabled(settings::Current().DeveloperMode && bool(Openers.PowerSupply));
    AdvancedLairdItem->setEnabled(bool(Openers.LairdTransceiver));
    AdvancedDaylightItem->setEnabled(bool(Openers.DaylightSavings));
    AdvancedDLDOnlyItem->setChecked(host::Run().DLDOnly);
    if (fmTools) {
        if (fmTools->agbProgramQUELD)
            fmTools->agbProgramQUELD->setEnabled(bool(Openers.ProgramQUELD));
        if (fmTools->ToolsReadingsButton)
            fmTools->ToolsReadingsButton->setEnabled(bool(Openers.RealTimeReadings));
        if (fmTools->ToolsGraphicsButton)
            fmTools->ToolsGraphicsButton->setEnabled(bool(Openers.RealTimeGraphics));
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

void TMainForm::EnableDownloadButton(bool on)
{
    ButtonDownload->setEnabled(on);
    ToolsDownloadItem->setEnabled(on);
}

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

void TMainForm::EnsureStatusForm()
{
    if (!StatusForm)
        StatusForm = new TStatusForm(this);
}

void TMainForm::ShowStatusDocument(const DFileVKT& doc)
{
    EnsureStatusForm();
    StatusForm->SetStatusFile(doc);
    host::Run().ActiveChannels = VKTModule ? VKTModule->ChannelListText : host::Run().ActiveChannels;
    StatusForm->ShowStatus();
    StatusForm->FillStatusTable();
}

void TMainForm::LoadRecentFiles()
{
    RecentFiles.clear();
    if (VKTModule) {
        const platform::IniFile ini(VKTModule->SettingsFileName());
        for (int i = 1; i <= kMaxRecentFiles; ++i) {
            const QString f = ini.ReadString(QStringLiteral("TMainForm"), QStringLiteral("File%1").arg(i), QString());
            if (f.isEmpty())
                break;
            RecentFiles << f;
        }
    }
    RebuildRecentMenu();
}

void TMainForm::RebuildRecentMenu()
{
    for (QAction* a : recentActions)
        delete a;
    recentActions.clear();
    int n = 0;
    for (const QString& f : RecentFiles) {
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(++n).arg(f), FileMenu);
        FileMenu->insertAction(recentSeparator, a);
        connect(a, &QAction::triggered, this, [f] {
            if (VKTChild)
                VKTChild->OpenNamedFile(nullptr, f);
        });
        recentActions << a;
    }
}

void TMainForm::AddRecentFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    RecentFiles.removeAll(fileName);
    RecentFiles.prepend(fileName);
    while (RecentFiles.size() > kMaxRecentFiles)
        RecentFiles.removeLast();
    RebuildRecentMenu();
    if (!VKTModule)
        return;
    // The list lives in the settings file's own section; the rest of the
    // file is read afresh and kept.
    platform::IniFile ini;
    ini.Load(VKTModule->SettingsFileName());
    for (int i = 1; i <= kMaxRecentFiles; ++i) {
        const QString key = QStringLiteral("File%1").arg(i);
        if (i <= RecentFiles.size())
            ini.WriteString(QStringLiteral("TMainForm"), key, RecentFiles[i - 1]);
        else
            ini.DeleteKey(QStringLiteral("TMainForm"), key);
    }
    ini.Save();
}

void TMainForm::SetDLDOnlyChecked(bool on) { AdvancedDLDOnlyItem->setChecked(on); }

void TMainForm::ShowFieldAnomalies(const QStringList& pageLines)
{
    if (Openers.FieldAnomalies)
        Openers.FieldAnomalies(pageLines);
}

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
    // The transfer's own window takes over from the step window.
    if (stepsShown) {
        StepProgress->Close();
        stepsShown = false;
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
    if (VKTModule)
        VKTModule->VKTComPort1->SetCancelled(false);
    if (host::BatchMode())
        return;
    StepProgress->SetMessage(caption);
    StepProgress->SetTitleText(ActivityText());
    StepProgress->ProgressButtonCancel->disconnect(this);
    StepProgress->ProgressButtonCancel->setVisible(true);
    StepProgress->ProgressButtonCancel->setEnabled(true);
    connect(StepProgress->ProgressButtonCancel, &QPushButton::clicked, this, [this] {
        stepsCancelled = true;
        StepProgress->ProgressButtonCancel->setEnabled(false);
        StepProgress->SetTitleText(QStringLiteral("Cancelling..."));
        if (VKTModule)
            VKTModule->VKTComPort1->SetCancelled(true);
    });
    StepProgress->show();
    stepsShown = true;
}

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
            port.PutStringTickVal(QByteArray(1, '\x1B'));
            port.PutStringTickVal(QByteArray(1, '\x0E'));
            port.PutStringTickVal(QByteArrayLiteral("PD\n"));
            port.Port().FlushIn();
        }
        VKTModule->ClearVerifyFlags();
        VKTModule->SetStatusGood(false);
    }
}

bool TMainForm::RunStatusQuery(std::unique_ptr<DFileVKT>& slot, const char* job)
{
    BeginSteps(QString::fromLatin1(job));
    const bool ok = mainroad::QueryQUELDStatus(*VKTModule, slot, true) && slot;
    if (ok)
        host::Run().ActiveChannels = VKTModule->ChannelListText;
    return ok;
}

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
    const bool cancelled = VKTModule->VKTComPort1->Cancelled();
    EndSteps();
    if (ok && !cancelled) {
        // The window may have been closed while the gauge answered.
        if (form) {
            form->TakeStatusFile(std::move(doc));
            form->ShowStatus();
            form->FillStatusTable();
        }
        VKTModule->QUELDSleep();
    } else {
        ShowUnknownStatus();
    }
    lease.Release();
    SetActivityText(kSelect);
}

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
    if (host::Run().DownloadRunning)
        transferJob = std::move(job);  // held until the transfer's finish
    else
        ButtonDownload->setEnabled(true);
}

void TMainForm::ButtonToolsClick()
{
    if (!fmTools)
        fmTools = new TfmTools(this, {[this] { ButtonSampleClick(); }, [this] { ButtonReadingsClick(); },
                                      [this] { ButtonGraphicsClick(); }, [this] { ButtonStopClick(); },
                                      [this] { ButtonProgramClick(); }});
    UpdateMenus();
    fmTools->exec();
}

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
    float nr = 0, mr = 0, am = 524288.0f;
    if (found) {
        nr = VKTModule->GetQUELDFloat("NR", 0);
        mr = VKTModule->GetQUELDFloat("MR", 0);
        am = VKTModule->GetQUELDFloat("AM", 524288.0f);
        VKTModule->UnsuspendQUELD();
    }
    const bool cancelled = VKTModule->VKTComPort1->Cancelled();
    EndSteps();
    lease.Release();
    EndOperation();
    if (!found || cancelled)
        return;
    const double average = nr > 0 ? (double(am) - double(mr)) / double(nr) : 0.0;
    const long long whole = std::isfinite(nr) && nr > 0 && nr < 9.0e18f ? static_cast<long long>(nr) : 0;
    LastMessage = QStringLiteral("Average bytes per reading is ") + QString::number(average, 'f', 2) +
                  QStringLiteral(" based on ") + QString::number(whole) + QStringLiteral(" readings in memory.");
    host::prompts().Message(LastMessage, QString());
}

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
                printStatusFile->ExtraLines = &extra;
                const bool found = mainroad::FindQUELD(*VKTModule);
                if (found && VKTModule->SendQUELD("ES")) {
                    for (const QString& l : VKTModule->GetVKTinS().split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts))
                        extra.push_back(l.toStdString());
                }
                EndSteps();
                PrintStatusReport(*printStatusFile);
                printStatusFile->ExtraLines = nullptr;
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

void TMainForm::PrintStatusReport(const DFileVKT& doc)
{
    const int rev = VKTModule ? VKTModule->GetRevLevel() : 0;
    const auto cells = statusreport::Layout(doc, rev, statusreport::PrintedAtNow(), statusreport::BuildDate());
    LastReportLines = statusreport::TextLines(cells);
    QString pdf = ReportPdfPath;
    if (pdf.isEmpty() && Printers() == 0) {
        // Without a printer the report goes to a PDF file.
        pdf = host::prompts().SaveFileName(QStringLiteral("Print Status to PDF"),
                                           VKTModule ? VKTModule->GetDocumentsFolder() : QDir::homePath(),
                                           QStringLiteral("Kestrom Status.pdf"), host::SaveTypes::Pdf());
        if (pdf.isEmpty())
            return;
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!pdf.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    }
    if (!statusreport::Paint(printer, cells))
        host::prompts().Message(QStringLiteral("The status report could not be printed."), QStringLiteral("Print Status"),
                                host::Icon::Error);
    else if (!pdf.isEmpty() && ReportPdfPath.isEmpty())
        host::prompts().Message(QStringLiteral("The status report was written to %1.").arg(pdf),
                                QStringLiteral("Print Status"), host::Icon::Information);
}

// ---------------------------------------------------------------- other items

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
    if (!(VKTModule && VKTModule->DeviceJob.Busy()))
        BuildPortMenu(false);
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
    if (host::prompts().Ask("Are you sure you want to reset the default values for Kestrom?", QString(),
                            host::Buttons::YesNo, host::Answer::No) == host::Answer::Yes &&
        VKTModule) {
        VKTModule->RestoreDefaults();
        VKTModule->SaveSettings(settings::GroupAll);
    }
}

bool TMainForm::CheckVarIniFiles()
{
    // Each map may stand in the program's folder or, where that is not the
    // user's to write (an installed program), in the settings folder.
    const QString program = QDir(host::Run().ProgramFolder).absolutePath();
    const QString settings = VKTModule ? VKTModule->GetSettingsFolder() : QString();
    for (const char* name : {"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"}) {
        const QString file = QString::fromLatin1(name);
        if (!QFileInfo::exists(QDir(program).filePath(file)) &&
            (settings.isEmpty() || !QFileInfo::exists(QDir(settings).filePath(file)))) {
            host::prompts().Message(
                QStringLiteral("VARx00.INI files do not exist.  Make sure that all of these files (VAR400.INI, "
                               "VAR500.INI, VAR577.INI, VAR800.INI, VAR1000.INI and VAR1100.INI) are in %1%2.")
                    .arg(QDir::toNativeSeparators(program),
                         settings.isEmpty() ? QString()
                                            : QStringLiteral(" or in %1").arg(QDir::toNativeSeparators(settings))),
                QString());
            return false;
        }
    }
    return true;
}

void TMainForm::AdvancedVN2DumpItemClick()
{
    if (CheckVarIniFiles() && Openers.VN2Dump)
        Openers.VN2Dump();
}

void TMainForm::AdvancedUDDumpItemClick()
{
    if (CheckVarIniFiles() && Openers.UDDump)
        Openers.UDDump();
}

void TMainForm::AdvancedXFUploadItemClick()
{
    if (CheckVarIniFiles() && Openers.XFUpload)
        Openers.XFUpload();
}

void TMainForm::AdvancedFlashItemClick()
{
    if (!Openers.Flash)
        return;
    if (VKTModule && VKTModule->VKTComPort1->GetCurCOMType() != 2 &&
        host::prompts().Ask("OS programming requires USB Virtual COM port connection.  Change COM type connection, "
                            "or press 'OK' to continue, 'Cancel' to quit.",
                            "COM Type Error", host::Buttons::OkCancel, host::Answer::Cancel) != host::Answer::Ok)
        return;
    Openers.Flash();
}

void TMainForm::AdvancedEditIniItemClick()
{
    if (!QFileInfo::exists(QDir(host::Run().ProgramFolder).filePath("VAR800.INI"))) {
        host::prompts().Message("VAR800.INI does not exist.  Make sure this file is in the same directory as Kestrom.",
                                QString());
        return;
    }
    if (!EditForm)
        EditForm = new TEditForm(this);
    // The editor opens "VAR400.INI" until another file is opened in it.
    const QString path = QDir(host::Run().ProgramFolder).filePath("VAR400.INI");
    QString err;
    if (!EditForm->LoadFile(path, &err))
        host::prompts().Message(err, "Error", host::Icon::Error);
    EditForm->show();
}

void TMainForm::AdvancedDispatchItemClick()
{
    if (settings::Current().UseDirectUSB || !VKTModule)
        return;
    auto& port = VKTModule->VKTComPort1->Port();
    QString& logName = DispatchLogName;
    if (AdvancedDispatchItem->isChecked() == false && port.LogEnabled()) {
        // Unchecked by this click: write the log out and stop.
        if (!logName.isEmpty())
            port.WriteLog(logName, true);
        port.SetLogEnabled(false);
        return;
    }
    QTemporaryFile tmp(QDir(VKTModule->GetDocumentsFolder()).filePath("ADRXXXXXX"));
    QString name;
    if (tmp.open()) {
        name = tmp.fileName();
        tmp.close();
        tmp.remove();
        name = QFileInfo(name).path() + u'/' + QFileInfo(name).completeBaseName() + QStringLiteral(".LOG");
    }
    if (!name.isEmpty())
        logName = name.left(255);
    else
        host::prompts().Message("Could not create logging file!!!", QString());
    AdvancedDispatchItem->setChecked(true);
    port.SetLogEnabled(true);
}

void TMainForm::AdvancedTraceItemClick()
{
    if (settings::Current().UseDirectUSB || !VKTModule)
        return;
    auto& port = VKTModule->VKTComPort1->Port();
    const QString trace = QDir(VKTModule->GetSettingsFolder()).filePath("APROVKT.TRC");
    if (!AdvancedTraceItem->isChecked() && port.TraceEnabled()) {
        port.WriteTrace(trace, true);
        port.SetTraceEnabled(false);
        return;
    }
    const QString backup = QDir(VKTModule->GetSettingsFolder()).filePath("APROVKT.BAK");
    QFile::remove(backup);
    QFile::rename(trace, backup);
    AdvancedTraceItem->setChecked(true);
    port.ClearTrace();
    port.SetTraceEnabled(true);
}

void TMainForm::AdvancedDLDOnlyItemClick()
{
    host::Run().DLDOnly = AdvancedDLDOnlyItem->isChecked();
    const QDate today = QDate::currentDate();
    VKTModule->DLDOnlyDay = host::Run().DLDOnly ? DMYToDate(today.day(), today.month(), today.year()) : 0;
}

void TMainForm::AdvancedBHPDumpItemClick()
{
    AdvancedBHPDumpItem->setEnabled(false);
    const QString path = AskOpenFile(QStringLiteral("Open"),
                                     QStringLiteral("UA, UD, and Hex Files (*.UA *.UD *.HEX);;Text Files (*.TXT *.ASC);;"
                                                    "VN2 Files (*.VN2);;All Files (*);;BHP Files (*.BHP)"),
                                     5);
    if (!path.isEmpty()) {
        QString error;
        if (!bhp::DumpFile(path, nullptr, &error))
            host::prompts().Message(error, "Error", host::Icon::Error);
    }
    AdvancedBHPDumpItem->setEnabled(true);
}

void TMainForm::AdvancedOffsetIntervalItemClick()
{
    if (!VKTChild || !VKTChild->DataFile) {
        host::prompts().Message("No data loaded.  Load a data file to continue.", "Data Error", host::Icon::Error);
        return;
    }
    if (!UtilityForm)
        UtilityForm = new TUtilityForm(this, VKTChild);
    UtilityForm->ShowForItem(nullptr);
    UpdateMenus();
}

void TMainForm::EditItemClick(QAction* item)
{
    if (!VKTChild || !VKTChild->DataFile)
        return;
    if (!UtilityForm)
        UtilityForm = new TUtilityForm(this, VKTChild);
    UtilityForm->ShowForItem(item);
    UpdateMenus();
}

void TMainForm::ViewDataItemClick()
{
    if (VKTChild)
        VKTChild->ShowData();
}

void TMainForm::FilePrintItemClick()
{
    if (!VKTChild)
        return;
    // Our own first step offers the choice of records; the print dialog
    // then picks the printer.
    auto saved = VKTChild->printDialogHook;
    VKTChild->printDialogHook = [this, saved](QPrinter& p, int n) {
        QDialog step(this);
        step.setWindowTitle("Print");
        auto* l = new QGridLayout(&step);
        auto* all = new QRadioButton(QStringLiteral("All %1 records").arg(n), &step);
        auto* range = new QRadioButton("Recs", &step);
        auto* from = new QSpinBox(&step);
        auto* to = new QSpinBox(&step);
        from->setRange(1, n);
        to->setRange(1, n);
        from->setValue(1);
        to->setValue(n);
        all->setChecked(true);
        l->addWidget(all, 0, 0, 1, 4);
        l->addWidget(range, 1, 0);
        l->addWidget(from, 1, 1);
        l->addWidget(new QLabel("to", &step), 1, 2);
        l->addWidget(to, 1, 3);
        auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &step);
        l->addWidget(bb, 2, 0, 1, 4);
        connect(bb, &QDialogButtonBox::accepted, &step, &QDialog::accept);
        connect(bb, &QDialogButtonBox::rejected, &step, &QDialog::reject);
        if (step.exec() != QDialog::Accepted)
            return false;
        if (range->isChecked())
            p.setFromTo(std::min(from->value(), to->value()), std::max(from->value(), to->value()));
        else
            p.setFromTo(1, n);
        p.setPrintRange(QPrinter::PageRange);
        if (saved)
            return saved(p, n);
        QPrintDialog dlg(&p, this);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
        return dlg.exec() == QDialog::Accepted;
    };
    VKTChild->ChildPrintItemClick();
    if (VKTChild)
        VKTChild->printDialogHook = saved;
}

QString TMainForm::AskOpenFile(const QString& caption, const QString& filter, int filterIndex)
{
    if (OpenFileName)
        return OpenFileName(caption, filter, filterIndex);
    if (host::BatchMode())
        return {};
    const QStringList filters = filter.split(QStringLiteral(";;"));
    QString selected = filterIndex >= 1 && filterIndex <= filters.size() ? filters[filterIndex - 1] : QString();
    const QString folder = VKTModule ? VKTModule->GetDocumentsFolder() : QDir::homePath();
    return QFileDialog::getOpenFileName(this, caption, folder, filter, &selected);
}

// ---------------------------------------------------------------- events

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
    Shutdown();
    ev->accept();
}

void TMainForm::Shutdown()
{
    CloseLiveGraph();
    if (VKTChild)
        VKTChild->close();
    if (FormSample)
        FormSample->close();
    if (watcher)
        watcher->Stop();
    AutoStatusPending = false;
    if (VKTModule) {
        VKTModule->DeleteTempFiles();
        VKTModule->SaveSettings(settings::GroupAll);
        if (!host::BatchMode()) {
            TProgressForm* p = EnsureProgressForm(this);
            p->setWindowTitle("Closing Kestrom");
            p->SetMessageNoCancel("Closing Kestrom, please wait...");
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
