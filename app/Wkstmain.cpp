/*
 * Builds the main window: the title panel, the status values, four large buttons, the status bar
 * and the menus, with the settings, the port menu and the device watcher behind them. The
 * constructor's order matters: the settings are loaded after their starting values are set and
 * after the prompts and menus exist, and the port menu is built after that. Depending on the
 * command, a menu entry calls the data window through DataChild(), a method of this window or a
 * function held in Openers. The first settings write, the file associations and the device watch
 * are put off until the window has painted, each behind a pending flag.
 */
#include "app/Wkstmain.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/StandardKeys.h"
#include "app/WkstmainParts.h"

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
#include "platform/ui/Hints.h"
#include "platform/ui/WindowFit.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDate>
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
#include <QVBoxLayout>

#include <functional>
#include <utility>

TMainForm* MainForm = nullptr;

using wkstmain_detail::ColourOf;
using wkstmain_detail::kSelect;

namespace {
// Runs a job at the first idle moment after the window's first paint.
class AfterFirstPaint : public QObject {
public:
    // The object makes itself a child of the watched widget, so it needs no owner elsewhere and
    // goes with the widget if no paint ever comes.
    AfterFirstPaint(QWidget* w, std::function<void()> job) : QObject(w), w_(w), job_(std::move(job))
    {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The filter runs before the widget handles its paint event, so the job is not run here:
        // the zero timer hands it to the event loop, after the painting. Taking the filter off at
        // once keeps a second paint from queueing the job again.
        if (o == w_ && e->type() == QEvent::Paint) {
            w_->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                job_();
                deleteLater();
            });
        }
        // No event is consumed; returning true for the paint event would keep the widget from
        // being painted.
        return false;
    }

private:
    QWidget* w_;
    std::function<void()> job_;
};

// The window's prompts: message boxes, plus the low-battery warning window.
class TMainPrompts : public TWidgetPrompts {
public:
    void LowBatteryWarning(double limitVolts, bool* disableAfter) override
    {
        // In batch mode no window may open and wait for a user; the base class takes the warning
        // instead.
        if (host::BatchMode()) {
            host::Prompts::LowBatteryWarning(limitVolts, disableAfter);
            return;
        }
        if (!VoltageForm)
            VoltageForm = new TVoltageForm(MainForm, static_cast<float>(limitVolts));
        // The form is deleted when exec() ends, and its destructor sets VoltageForm back to null,
        // so the next warning builds a new one. That is also why the answer is taken from
        // host::Run() and not from the check box.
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
    // Set before anything else, so code reached from this constructor can already find the window;
    // TMainPrompts uses it as the owner of the warning form.
    MainForm = this;
    // Every window of the program stays within the screen's free area.
    windowfit::KeepWindowsOnScreen();
    setObjectName("MainForm");
    setWindowTitle("Kestrom - 2017");
    // These starting values are set ahead of LoadSettings further down; placed after it they would
    // overwrite what it had read.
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
    AdvSmoothPanel1 = new widgets::ElidedLabel(kSelect, central);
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
        // The captions are children of the panel and take their black text from this palette.
        // Without the fill switched on above, the panel would leave its background unpainted and
        // the window's colour would show through.
        QPalette pp = panel->palette();
        pp.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
        pp.setColor(QPalette::WindowText, Qt::black);
        panel->setPalette(pp);
    }
    auto* grid = new QGridLayout(panel);
    const char* captions[6] = {"QUELD Status", "QUELD S/N", "Readings", "Memory Free", "Batteries", "Wellname"};
    // The six values share one font: its width is measured once.
    int valueWidth = -1;
    for (int i = 0; i < 6; ++i) {
        auto* cap = new QLabel(captions[i], panel);
        StatusPnlValue[i] = new QLabel(QString::fromLatin1(UnknownText), panel);
        QFont f = StatusPnlValue[i]->font();
        f.setBold(true);
        StatusPnlValue[i]->setFont(f);
        // Red text through the label's palette: as a "color: red" style
        // sheet paints it, without a style sheet for each label.
        {
            QPalette vp = StatusPnlValue[i]->palette();
            vp.setColor(QPalette::WindowText, QColor(Qt::red));
            StatusPnlValue[i]->setPalette(vp);
        }
        StatusPnlValue[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Measured with the bold font already set. At i = 0 the width is still -1, so it is
        // measured; from i = 1 on, a font equal to the first one uses that result again.
        if (valueWidth < 0 || StatusPnlValue[i]->font() != StatusPnlValue[0]->font())
            valueWidth = StatusPnlValue[i]->fontMetrics().horizontalAdvance("WWWWWWWWWWWWWWWWWWWW");
        StatusPnlValue[i]->setMinimumWidth(valueWidth);
        grid->addWidget(cap, i, 0);
        grid->addWidget(StatusPnlValue[i], i, 1);
        cap->installEventFilter(this);
        StatusPnlValue[i]->installEventFilter(this);
    }
    panel->installEventFilter(this);
    // The stretch factors, 3 here and 2 for the buttons, share the width: of 500 pixels about 300
    // and 200, as far as the minimum widths allow.
    middle->addWidget(panel, 3);

    auto* buttons = new QGridLayout;
    ButtonStatus = new QPushButton("&1  Show Status", central);
    widgets::SetHint(ButtonStatus, "QUELD Status|Show current QUELD status");
    ButtonDownload = new QPushButton("&2  Download", central);
    widgets::SetHint(ButtonDownload, "Download to memory|Download all QUELD readings to a file");
    ButtonProgram = new QPushButton("&3  Tools", central);
    widgets::SetHint(ButtonProgram, "Program QUELD|Program all parameters for QUELD recording");
    // Two names for one button: a change made through either pointer shows in both. Its click runs
    // ButtonToolsClick.
    ButtonTools = ButtonProgram;
    ButtonExit = new QPushButton("&4  Exit", central);
    widgets::SetHint(ButtonExit, "Exit|Exit Kestrom and return to the desktop");
    int bi = 0;
    // The four buttons share one font: its sizes are measured once.
    int buttonHeight = -1, buttonWidth = -1;
    for (QPushButton* b : {ButtonStatus, ButtonDownload, ButtonProgram, ButtonExit}) {
        if (buttonHeight < 0 || b->font() != ButtonStatus->font()) {
            buttonHeight = b->fontMetrics().height();
            buttonWidth = b->fontMetrics().horizontalAdvance("&1  Show Status");
        }
        b->setMinimumHeight(buttonHeight * 3);
        b->setMinimumWidth(buttonWidth + 24);
        // Fills the grid row by row: bi from 0 to 3 gives (0,0), (0,1), (1,0) and (1,1), so Tools
        // and Exit form the lower row.
        buttons->addWidget(b, bi / 2, bi % 2);
        ++bi;
    }
    middle->addLayout(buttons, 2);
    layout->addLayout(middle);

    // The contact line: the maker, the support address (a link that opens
    // a mail to it) and the build date.
    auto* contact = new QHBoxLayout;
    contact->setSpacing(0);
    contact->addStretch(1);
    contact->addWidget(new QLabel(QStringLiteral("QUELD Gauges  -  "), central));
    // KESTROM_SUPPORT_EMAIL has to be a string literal: the second argument joins it to "mailto:"
    // at compile time.
    auto* mail = new widgets::LinkLabel(QStringLiteral(KESTROM_SUPPORT_EMAIL),
                                        QStringLiteral("mailto:" KESTROM_SUPPORT_EMAIL), central);
    mail->setObjectName("MainFormLabelEmail");
    contact->addWidget(mail);
    auto* built = new QLabel(QStringLiteral("  -  built %1").arg(statusreport::BuildDate()), central);
    built->setObjectName("Form1LabelDate");
    contact->addWidget(built);
    contact->addStretch(1);
    layout->addLayout(contact);
    setCentralWidget(central);
    connect(ButtonStatus, &QPushButton::clicked, this, &TMainForm::ButtonStatusClick);
    connect(ButtonDownload, &QPushButton::clicked, this, &TMainForm::ButtonDownloadClick);
    connect(ButtonProgram, &QPushButton::clicked, this, &TMainForm::ButtonToolsClick);
    connect(ButtonExit, &QPushButton::clicked, this, &TMainForm::ButtonExitClick);

    // Hints, link type, port. The hint panel takes the room the window
    // has; the other two keep their widths at the right end, so they stay
    // put when the window widens. All three are permanent items of the bar:
    // a hint (the bar's temporary message) is written into the hint panel
    // and hides neither of the others.
    const int widths[3] = {350, 75, 100};
    const char* names[3] = {"StatusBarHint", "StatusBarLink", "StatusBarPort"};
    for (int i = 0; i < 3; ++i) {
        panels[i] = new QLabel(this);
        panels[i]->setObjectName(names[i]);
        panels[i]->setMinimumWidth(widths[i]);
        if (i > 0)
            panels[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        statusBar()->addPermanentWidget(panels[i], i == 0 ? 1 : 0);
    }
    statusBar()->setSizeGripEnabled(false);
    statusBar()->installEventFilter(this);
    // The signal also comes with an empty text when a message ends, which clears the panel again.
    connect(statusBar(), &QStatusBar::messageChanged, panels[0], &QLabel::setText);

    // The code below uses ComPortMenu, OptionsPortItem and AdvancedPowerSupplyItem directly, so
    // the menus have to exist by now.
    BuildMenus();
    host::SetMainWindow(this);
    // Static, because SetPrompts is given a bare pointer: the object must outlast its use, and the
    // destructor takes the pointer back. It is installed before the settings load, which may have
    // a problem to tell.
    static TMainPrompts prompts;
    host::SetPrompts(&prompts);

    if (VKTModule) {
        // The default set of a first start and the file associations are
        // written once the window has painted: nothing on the way to it
        // waits for the disk. The settings file is read once on the way:
        // the settings, the recent files, the port map and the command
        // line's port share that read.
        platform::IniFile::ShareLoadsUntilIdle(VKTModule->SettingsFileName());
        // The port menu is built here and again for the command line's
        // port: both builds take the ports as one look at the system found
        // them (a device plugged in meanwhile is told by the watcher, once
        // the event loop runs).
        devicelink::SharePortScansUntilIdle(*VKTModule);
        // A false result marks the settings as still to be written; WriteAfterFirstPaint saves
        // them.
        defaultSettingsPending_ = !VKTModule->LoadSettings(true);
        associationsPending_ = true;
        new AfterFirstPaint(this, [this] { WriteAfterFirstPaint(); });
        if (!VKTModule->FolderError().isEmpty())
            VKTModule->TellSettingsProblem(VKTModule->FolderError(), VKTModule->FolderError(), "Error", host::Icon::Error);
        VKTModule->SetCommandSpeed(settings::Current().CommandSpeedTicks);
        // A default rate of 0 or less, or one equal to the present rate, changes nothing.
        // Otherwise the port is closed before its rate is set.
        if (VKTModule->GetDefaultBaud() > 0 && VKTModule->GetDefaultBaud() != VKTModule->GetBaud()) {
            VKTModule->ClosePortNow();
            VKTModule->VKTComPort1->SetBaud(VKTModule->GetDefaultBaud());
        }
        // The lambda reads the global VKTModule when it is called, not now, so the module must
        // still exist whenever a search runs.
        VKTModule->DeviceSearch = [] { return mainroad::FindQUELD(*VKTModule); };
    }
    LoadRecentFiles();
    AutoStatusPending = BuildPortMenu(true);
    ComPortMenu->menuAction()->setVisible(true);
    ComPortMenu->setEnabled(true);
    // Opening the COM Port menu already runs OptionsPortItemClick, the same handler this Options
    // entry has, so the entry is not needed beside it.
    OptionsPortItem->setVisible(false);
    OptionsPortItem->setEnabled(false);
    if (VKTModule)
        VKTModule->EnableAdvancedMenus();
    // A dispatch log the stored settings left on gets its file as one
    // switched on from the menu does; without one nothing would be written.
    if (VKTModule && VKTModule->VKTComPort1 && !settings::Current().UseDirectUSB &&
        VKTModule->VKTComPort1->Port().LogEnabled() &&
        DispatchLogName.isEmpty())
        StartDispatchLog();
    ButtonStatus->setFocus();
    SetAdvancedMenuVisible(settings::Current().AdvancedMode);
    AdvancedPowerSupplyItem->setVisible(settings::Current().DeveloperMode);
    // Greyed even in developer mode when no opener is set, as the command would then do nothing.
    AdvancedPowerSupplyItem->setEnabled(settings::Current().DeveloperMode && bool(Openers.PowerSupply));
    // The stored colour counts only in advanced mode; the window is red otherwise. The status
    // panel has a palette of its own, set above, and so keeps its light background.
    const QColor colour = settings::Current().AdvancedMode ? ColourOf(settings::Current().MainFormColor) : QColor(Qt::red);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    UpdateMenus();

    // The watcher compares the same cached port list the menu is built
    // from: it is enumerated again only when the tty devices change. Its
    // list is taken here, with the menu's; its watch on /dev begins after
    // the first paint, and a port that came or went before then is told
    // by its first poll.
    watcher = new platform::DeviceWatcher(this, [] {
        QStringList paths;
        for (const platform::SerialPortEntry& info : devicelink::SystemSerialPorts())
            paths << info.systemLocation;
        return paths;
    });
    connect(watcher, &platform::DeviceWatcher::PortArrived, this, [this] { OnDeviceChange(true); });
    connect(watcher, &platform::DeviceWatcher::PortRemoved, this, [this] { OnDeviceChange(false); });
    // Any non-empty value of this variable leaves the watcher built but not started here.
    if (qEnvironmentVariableIsEmpty("KESTROM_NO_DEVICE_WATCH")) {
        deviceWatchPending_ = true;
        new AfterFirstPaint(this, [this] { StartDeviceWatch(); });
        // A window that is not painted soon (shown minimised, never
        // exposed) is watched for all that.
        QTimer::singleShot(1000, this, [this] { StartDeviceWatch(); });
    }
}

void TMainForm::StartDeviceWatch()
{
    // The exchange clears the flag and returns its old value, so the first of the two callers
    // wins: a paint after 200 ms finds true and starts the watch, and the timer at 1000 ms finds
    // false and does nothing. The flag is cleared during shutdown too, without a start.
    if (std::exchange(deviceWatchPending_, false) && watcher && !shuttingDown)
        watcher->Start();
}

// Each flag is cleared before its work begins, so a second call, or one made while the first is
// still busy, does not repeat it. Without a module both flags stay as they are.
void TMainForm::WriteAfterFirstPaint()
{
    if (!VKTModule)
        return;
    if (std::exchange(defaultSettingsPending_, false))
        VKTModule->SaveSettings(settings::GroupAll);
    if (std::exchange(associationsPending_, false))
        VKTModule->CheckFileAssociations();
}

TMainForm::~TMainForm()
{
    // Withdraws the pointers the constructor handed out before the window's parts are destroyed.
    // MainForm is cleared only if it still names this window, in case another has been built
    // since.
    host::SetMainWindow(nullptr);
    host::SetPrompts(nullptr);
    if (MainForm == this)
        MainForm = nullptr;
}

// Creates the menus and their actions and connects them; what depends on the settings or on the
// data is shown or enabled later, in the constructor or when a menu opens. It may run only once
// for a window, since a second call would add the menus to the bar again.
void TMainForm::BuildMenus()
{
    // The slot can be any callable without arguments, as Qt drops the signal's checked flag.
    // Giving this as the context ends the connection with the window. A hint becomes the status
    // tip, which reaches the hint panel through the status bar.
    auto add = [this](QMenu* m, const char* caption, auto slot, const char* hint = nullptr) {
        QAction* a = m->addAction(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, slot);
        if (hint)
            a->setStatusTip(QString::fromLatin1(hint));
        return a;
    };
    // File
    FileMenu = menuBar()->addMenu("&File");
    // DataChild() is asked at each click, not when the menu is built, so the command acts on the
    // data window of that moment; a null result makes it do nothing.
    FileOpenItem = add(FileMenu, "&Open...", [] { if (TVKTChild* c = DataChild()) c->FileOpen(nullptr); });
    FileSaveItem = add(FileMenu, "&Save File", [] { if (TVKTChild* c = DataChild()) c->SaveFile(nullptr); });
    FileSaveAsItem = add(FileMenu, "Save File &As...", [] { if (TVKTChild* c = DataChild()) c->SaveAs(nullptr); });
    FileMakeTextItem = add(FileMenu, "Make Text File...", [] { if (TVKTChild* c = DataChild()) c->ExportFile(nullptr, 9); });
    FileDeltaItem = add(FileMenu, "Make &Delta Time File...", [] { if (TVKTChild* c = DataChild()) c->ExportFile(nullptr, 8); },
                        "Make Delta Time file with .ASC extension");
    FileCSVItem = add(FileMenu, "Make CS&V File...", [] {});
    FileCSVItem->setEnabled(false);
    FilePrintItem = add(FileMenu, "&Print", [this] { FilePrintItemClick(); },
                        "Print designated records to the selected system printer");
    // The print entry's state can go stale between openings, so it is worked out each time the
    // menu is about to show.
    connect(FileMenu, &QMenu::aboutToShow, this, [this] { UpdatePrintItem(true); });
    FilePrintSetupItem = add(FileMenu, "Print Set&up", [] { if (TVKTChild* c = DataChild()) c->FilePrintSetupItemClick(); });
    FilePageSetupItem = add(FileMenu, "Pa&ge Setup", [] {});
    FilePageSetupItem->setVisible(false);
    recentSeparator = FileMenu->addSeparator();
    FileExitItem = add(FileMenu, "E&xit", [this] { ButtonExitClick(); }, "Exit Program to Operating System");

    // Edit
    EditMenu = menuBar()->addMenu("&Edit");
    EditUndoItem = add(EditMenu, "&Undo", [this] {
        if (TVKTChild* c = DataChild())
            c->ChildUndoItemClick();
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
        // The index is the tag TUtilityForm::Prepare reads from an action, so this order must
        // match that form's choices: Filter Less Than is 3 in both and gets operation code 4
        // there.
        a->setData(i);
        if (hints[i])
            a->setStatusTip(QString::fromLatin1(hints[i]));
        // The action is captured by value, so each entry hands its own pointer to EditItemClick
        // although all seven share one handler.
        connect(a, &QAction::triggered, this, [this, a] { EditItemClick(a); });
        EditItems[i] = a;
    }
    EditJumpItem = add(EditMenu, "&Jump to Record", [] { if (TVKTChild* c = DataChild()) c->ChildGotoItemClick(); });
    // Tested through VKTChild as the menu opens: Undo is greyed when there is no data window or
    // when that window holds no UndoFile.
    connect(EditMenu, &QMenu::aboutToShow, this, [this] { EditUndoItem->setEnabled(VKTChild && VKTChild->UndoFile); });

    // View
    ViewMenu = menuBar()->addMenu("&View");
    ViewDataItem = add(ViewMenu, "View &Data", [this] { ViewDataItemClick(); },
                       "View the data window and bring it to the front");
    ViewGraphSensorItem = add(ViewMenu, "View &Graph (Sensors)", [] { if (TVKTChild* c = DataChild()) c->ViewGraphSensorItemClick(); },
                              "Graph the current database to a window");
    ViewGraphFlowItem = add(ViewMenu, "View Graph (F&low)", [] { if (TVKTChild* c = DataChild()) c->ViewGraphFlowItemClick(); });
    // A column number of 0 or more means the column was found, so the flow graph is offered when
    // either kind of flow column exists. With no data window the entry keeps its last visibility.
    connect(ViewMenu, &QMenu::aboutToShow, this, [this] {
        if (HaveDataChild())
            ViewGraphFlowItem->setVisible(VKTChild &&
                                          (VKTChild->FindColumn(KindFlow) >= 0 || VKTChild->FindColumn(KindTurbineFlow) >= 0));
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
    FlowManualItem = add(flow, "&Manual Calculation", [] { if (TVKTChild* c = DataChild()) c->FlowManualItemClick(); });
    FlowColumnItem = add(flow, "&Calculate Flow Column", [this] {
        if (TVKTChild* c = DataChild())
            c->ChildFlowItemClick();
        UpdateMenus();
    });
    FlowCumulativeItem = add(flow, "Calculate C&um. Prod.", [] { if (TVKTChild* c = DataChild()) c->ChildCumulativeItemClick(); });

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
    AdvancedImportItem = add(AdvancedMenu, "&Import ASCII", [] { if (TVKTChild* c = DataChild()) c->ImportText(); },
                             "Import an ASCII file as data");
    AdvancedVN2DumpItem = add(AdvancedMenu, "V&N2 Dump", [this] { AdvancedVN2DumpItemClick(); }, "Dump and modify VN2 file");
    AdvancedUDDumpItem = add(AdvancedMenu, "UD Du&mp", [this] { AdvancedUDDumpItemClick(); }, "Dump and modify UA file");
    AdvancedXFUploadItem = add(AdvancedMenu, "&XF Upload", [this] { AdvancedXFUploadItemClick(); });
    AdvancedOffsetIntervalItem = add(AdvancedMenu, "&Offset Intervals", [this] { AdvancedOffsetIntervalItemClick(); },
                                     "Delete time in interval column");
    AdvancedEditIniItem = add(AdvancedMenu, "&Edit INI File", [this] { AdvancedEditIniItemClick(); }, "Edit 300VAR.INI file");
    AdvancedDispatchItem = add(AdvancedMenu, "Serial &Dispatch Log", [this] { AdvancedDispatchItemClick(); },
                               "Toggle serial dispatch logging");
    // A checkable action flips its mark before triggered is sent, so the handler finds the new
    // state in isChecked().
    AdvancedDispatchItem->setCheckable(true);
    AdvancedTraceItem = add(AdvancedMenu, "Serial &Trace Log", [this] { AdvancedTraceItemClick(); },
                            "Toggle serial trace logging");
    AdvancedTraceItem->setCheckable(true);
    // The opener is tested at the click, so it can be filled in after the menu is built; while it
    // is empty the entry does nothing. The other entries that use Openers follow the same rule.
    AdvancedCommandLogItem = add(AdvancedMenu, "&Command Log", [this] { if (Openers.CommandLog) Openers.CommandLog(); },
                                 "Enable Command logging");
    QMenu* diag = AdvancedMenu->addMenu("Dia&gnostics");
    DiagCPUItem = add(diag, "CP&U", [] {});
    DiagRTCItem = add(diag, "&RTC", [this] { if (Openers.RTC) Openers.RTC(); });
    DiagADItem = add(diag, "&A/D", [this] { if (Openers.AD) Openers.AD(); });
    DiagCommandsItem = add(diag, "&Commands", [this] { AdvancedCommandsItemClick(); });
    DiagStressItem = add(diag, "COM &Stress Test", [] {});
    AdvancedSizeItem = add(AdvancedMenu, "Reading &Size", [this] { AdvancedSizeItemClick(); });
    AdvancedPrintStatusItem = add(AdvancedMenu, "&Print Status", [this] { AdvancedPrintStatusItemClick(); });
    AdvancedBHPDumpItem = add(AdvancedMenu, "&BHP Dump", [this] { AdvancedBHPDumpItemClick(); });
    EnableUSBErrorReportItem = add(AdvancedMenu, "Enable USB Error Report", [] {});
    EnableUSBErrorReportItem->setCheckable(true);
    AdvancedResetUSBItem = add(AdvancedMenu, "Reset USB Device", [] {});
    AdvancedRecoveryItem = add(AdvancedMenu, "Data File &Recovery", [this] { if (Openers.DataFileRecovery) Openers.DataFileRecovery(); });
    AdvancedCoefficientsItem = add(AdvancedMenu, "Transd&ucer Coefficients",
                                   [this] { if (Openers.TransducerCoefficients) Openers.TransducerCoefficients(); });
    // The form is built at the first use and kept in OptionForm; later clicks show that one again
    // as long as the pointer is set.
    AdvancedOptionsItem = add(AdvancedMenu, "&Options", [this] {
        if (!OptionForm)
            OptionForm = new TOptionForm(this);
        OptionForm->exec();
    });
    AdvancedOptionsItem->setVisible(false);
    AdvancedOptionsItem->setEnabled(false);
    // The lambda reads AdvancedFATestItem at the click, after add has returned and the member has
    // been assigned. The entry starts greyed, and must be enabled and have an opener before it
    // runs anything.
    AdvancedFATestItem = add(AdvancedMenu, "FA Test", [this] {
        if (Openers.FATest && AdvancedFATestItem->isEnabled())
            Openers.FATest();
    });
    AdvancedFATestItem->setEnabled(false);
    AdvancedPowerSupplyItem = add(AdvancedMenu, "Po&wer Supply", [this] { if (Openers.PowerSupply) Openers.PowerSupply(); });
    AdvancedLairdItem = add(AdvancedMenu, "&Laird Transceiver", [this] { if (Openers.LairdTransceiver) Openers.LairdTransceiver(); });
    AdvancedDaylightItem = add(AdvancedMenu, "Da&ylight Savings Offset", [this] { if (Openers.DaylightSavings) Openers.DaylightSavings(); });
    AdvancedDLDOnlyItem = add(AdvancedMenu, "&Allow DLD only", [this] { AdvancedDLDOnlyItemClick(); });
    AdvancedDLDOnlyItem->setCheckable(true);

    // A separate menu from the Diagnostics submenu under Advanced; it is both hidden and disabled,
    // and its one command is disabled too.
    QMenu* hiddenDiag = menuBar()->addMenu("&Diagnostics");
    hiddenDiag->addAction("&File Transfer")->setEnabled(false);
    hiddenDiag->menuAction()->setVisible(false);
    hiddenDiag->setEnabled(false);

    HelpMenu = menuBar()->addMenu("&Help");
    HelpAboutItem = add(HelpMenu, "&About", [this] { AboutClick(); }, "Display the 'About' box for the program");

    // The platform's keys where no command of the window has them: given
    // once every command is there.
    widgets::GiveStandardKeys(this,
                              {{FileOpenItem, QKeySequence::Open},
                               {FileSaveItem, QKeySequence::Save},
                               {FilePrintItem, QKeySequence::Print},
                               {FileExitItem, QKeySequence::Quit}},
                              true);
}
