/*
 * Collects everything the gauge is to be programmed with on a tabbed window and starts the run
 * that sends it. The constructor builds controls and menus, the first show applies the stored
 * defaults, and from then on the handlers keep fields, enabling and summary panels in step. Send
 * passes the form itself to RunProgram, and Setup turns the fields into a ProgramSetup.
 * ProgramBusy holds the window open during that run. The menus edit Defaults, which go back to the
 * ini file when the window closes or is destroyed. Channel numbers in method arguments are
 * 1-based, the control arrays 0-based.
 */
#include "programming/Program.h"

#include "platform/ui/StandardKeys.h"
#include "app/LiveActions.h"
#include "app/Progress.h"
#include "app/Wkstmain.h"
#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/IniFile.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/Hints.h"
#include "platform/ui/NumberFields.h"
#include "programming/Datetimepickerex.h"
#include "programming/ProgramTables.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace programming;

// Set by RunProgramForm and cleared by the destructor, so it is null again once the window is
// gone.
TProgramForm* ProgramForm = nullptr;

namespace {

// A status bar panel at least its given width and never narrower than the
// widest text it has shown, so the window widens to keep a longer text
// (a start time, the clock in a long time format) whole and does not shrink
// back as the clock's digits change.
class StatusPanel : public QLabel {
public:
    StatusPanel(QWidget* parent, int width) : QLabel(parent), least_(width) {}
    QSize minimumSizeHint() const override { return Grown(QLabel::minimumSizeHint()); }
    QSize sizeHint() const override { return Grown(QLabel::sizeHint()); }

private:
    // Raises the remembered width to the hint's own and returns that. A panel made with 148 whose
    // text needs 180 reports 180, and goes on reporting 180 when the text gets shorter.
    QSize Grown(QSize s) const
    {
        least_ = std::max(least_, s.width());
        s.setWidth(least_);
        return s;
    }
    // Mutable because Qt asks for the size through const functions, and each question may raise
    // the width.
    mutable int least_;
};

// Adds a sunken panel to a bar. Panels of 250 or more get the stretch and take up the spare width;
// the narrower ones stay at the width they report.
QLabel* Panel(QStatusBar* bar, int width)
{
    auto* l = new StatusPanel(bar, width);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    bar->addWidget(l, width >= 250 ? 1 : 0);
    return l;
}

// Drops the milliseconds of the computer's time, so the field holds whole seconds as it shows
// them.
QTime Seconds(const QTime& t) { return QTime(t.hour(), t.minute(), t.second()); }
// The gauge takes its start as hours and minutes ("SR" hh:mm mm/dd/yy): the
// start field holds, shows and hands on only what the gauge will get.
QTime Minutes(const QTime& t) { return t.isValid() ? QTime(t.hour(), t.minute()) : t; }

}  // namespace

// The order in here matters: the menus must exist before their actions are looked up by name, and
// the status panels before the first summary is built. Code that sets a box or a list does not
// raise clicked or activated, so the matching handlers are called by hand after each such change.
TProgramForm::TProgramForm(QWidget* owner, int revLevel, int boardType, const QString& iniFile)
    : QDialog(owner), iniFile_(iniFile), rev_(revLevel), board_(boardType)
{
    setObjectName("ProgramForm");
    setWindowTitle("QUELD Programming");
    // RunProgramForm switches this off again, because it reads the result after the window has
    // closed.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(451, 441);
    // May be null when there is no module; the window still opens, but ButtonOKClick then returns
    // at once.
    Module = VKTModule;
    auto* root = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    root->setMenuBar(bar);
    Tabs = new QTabWidget(this);
    // Every tab in sight with its whole caption (the advanced tabs too).
    Tabs->setUsesScrollButtons(false);
    Tabs->setElideMode(Qt::ElideNone);
    root->addWidget(Tabs, 1);

    // "QUELD Program"
    auto* t0 = new QWidget;
    auto* f0 = new QFormLayout(t0);
    ProgramValueWellname = new QLineEdit("TEST", t0);
    ProgramValueWellname->setMaxLength(24);
    ProgramValueCH0Label = new QLineEdit("WHP", t0);
    ProgramValueCH0Label->setMaxLength(12);
    ProgramIntervalComboBox = new QComboBox(t0);
    ProgramIntervalComboBox->addItems(IntervalItems());
    // The list runs from long to short intervals here: item 11 is 1 second, item 10 is 2 seconds
    // and item 9 is 3 seconds, which is why the interval menu selects 11 - k.
    ProgramIntervalComboBox->setCurrentIndex(11);
    ProgramValueWindow = widgets::NumberBox(t0, 2);
    ProgramValueWindow->setRange(0, 9999999);
    ProgramValueWindow->setValue(0);
    WindowLabel = new QLabel("Pressure &Window (PSI)", t0);
    WindowLabel->setBuddy(ProgramValueWindow);
    ProgramCheckStart = new QCheckBox("Start &Now", t0);
    f0->addRow("Well Name", ProgramValueWellname);
    f0->addRow("CH0 Name", ProgramValueCH0Label);
    f0->addRow("Sample Interval", ProgramIntervalComboBox);
    f0->addRow(WindowLabel, ProgramValueWindow);
    f0->addRow(ProgramCheckStart);
    Tabs->addTab(t0, "QUELD Program");

    // "Channel 1", "Channel 2"
    for (int c = 0; c < 2; ++c) {
        auto* t = new QWidget;
        auto* g = new QGridLayout(t);
        const QString n = QString::number(c + 1);
        ProgramCHCheckBox[c] = new QCheckBox("Channel " + n + " Active", t);
        ProgramCHComboBox[c] = new QComboBox(t);
        for (const auto& type : TransducerTypes())
            ProgramCHComboBox[c]->addItem(type.text);
        ProgramCHValueName[c] = new QLineEdit("Channel " + n, t);
        ProgramCHValueName[c]->setMaxLength(12);
        ProgramCHValueMin[c] = widgets::NumberBox(t, 5);
        ProgramCHValueMax[c] = widgets::NumberBox(t, 2);
        const char* labels[4] = {"Type", "Name", "Minimum", "Maximum"};
        QWidget* fields[4] = {ProgramCHComboBox[c], ProgramCHValueName[c], ProgramCHValueMin[c], ProgramCHValueMax[c]};
        g->addWidget(ProgramCHCheckBox[c], 0, 0, 1, 2);
        for (int k = 0; k < 4; ++k) {
            ProgramCHLabels[c][k] = new QLabel(labels[k], t);
            g->addWidget(ProgramCHLabels[c][k], k + 1, 0);
            g->addWidget(fields[k], k + 1, 1);
        }
        Tabs->addTab(t, "Channel " + n);
        // The lambda keeps its own copy of c and hands on c + 1, as the channel methods count from
        // 1. The signal is clicked, so ticking the box from code does not run the handler.
        connect(ProgramCHCheckBox[c], &QCheckBox::clicked, this, [this, c] { ChannelBoxClick(c + 1); });
        connect(ProgramCHComboBox[c], qOverload<int>(&QComboBox::activated), this, [this, c] { ChannelTypeChange(c + 1); });
        // Unlike clicked, valueChanged also fires when code sets the value, so the summary is
        // rebuilt when ChannelTypeChange loads new defaults.
        connect(ProgramCHValueMin[c], &QDoubleSpinBox::valueChanged, this, [this] { BuildProgramSummary(); });
        connect(ProgramCHValueMax[c], &QDoubleSpinBox::valueChanged, this, [this] { BuildProgramSummary(); });
    }

    // "Time"
    auto* t2 = new QWidget;
    auto* f2 = new QFormLayout(t2);
    ProgramValueCurrentDate = new TDateTimePickerEx(t2);
    ProgramValueCurrentTime = new QTimeEdit(t2);
    ProgramValueCurrentTime->setDisplayFormat("HH:mm:ss");
    ProgramCheckSystem = new QCheckBox("Use &System Time", t2);
    ProgramValueStartDate = new TDateTimePickerEx(t2);
    ProgramValueStartTime = new QTimeEdit(t2);
    ProgramValueStartTime->setDisplayFormat("HH:mm");
    ProgramCheckStartTime = new QCheckBox("Start &Now", t2);
    f2->addRow("Current Date", ProgramValueCurrentDate);
    f2->addRow("Current Time", ProgramValueCurrentTime);
    f2->addRow(ProgramCheckSystem);
    f2->addRow("Start Date", ProgramValueStartDate);
    f2->addRow("Start Time", ProgramValueStartTime);
    f2->addRow(ProgramCheckStartTime);
    // Time becomes tab 3, after the program tab and the two channel tabs. StartNowClick switches
    // to it by that number, so a tab inserted before it would need a change there too.
    Tabs->addTab(t2, "Time");

    // "Turbine"
    auto* t3 = new QWidget;
    auto* g3 = new QGridLayout(t3);
    ProgramCH4CheckBox = new QCheckBox("Turbine Meter Active", t3);
    RadioButtonGals = new QRadioButton("&Gallons", t3);
    RadioButtonBbls = new QRadioButton("&Barrels", t3);
    // The five radio buttons share one parent and would exclude each other without groups. With
    // two groups, choosing Hour leaves the Gallons or Barrels choice alone.
    auto* volume = new QButtonGroup(t3);
    volume->addButton(RadioButtonGals);
    volume->addButton(RadioButtonBbls);
    RadioButtonMin = new QRadioButton("&Minute", t3);
    RadioButtonHr = new QRadioButton("&Hour", t3);
    RadioButtonDay = new QRadioButton("&Day", t3);
    auto* timeBase = new QButtonGroup(t3);
    for (QRadioButton* b : {RadioButtonMin, RadioButtonHr, RadioButtonDay})
        timeBase->addButton(b);
    // Gallons per hour is the starting unit. Each group needs one checked button, since the choice
    // is read back with isChecked.
    RadioButtonGals->setChecked(true);
    RadioButtonHr->setChecked(true);
    ComboBoxMeterSize = new QComboBox(t3);
    SimpleFieldCalFactor = widgets::NumberBox(t3, 6);
    SimpleFieldCalFactor->setRange(0, 99999999);
    LabelMultiplierFactor = new QLabel(t3);
    g3->addWidget(ProgramCH4CheckBox, 0, 0, 1, 3);
    g3->addWidget(RadioButtonGals, 1, 0);
    g3->addWidget(RadioButtonBbls, 2, 0);
    g3->addWidget(RadioButtonMin, 1, 1);
    g3->addWidget(RadioButtonHr, 2, 1);
    g3->addWidget(RadioButtonDay, 3, 1);
    g3->addWidget(new QLabel("Meter Size", t3), 4, 0);
    g3->addWidget(ComboBoxMeterSize, 4, 1);
    g3->addWidget(new QLabel("Calibration Factor", t3), 5, 0);
    g3->addWidget(SimpleFieldCalFactor, 5, 1);
    g3->addWidget(LabelMultiplierFactor, 6, 0, 1, 3);
    Tabs->addTab(t3, "Turbine");
    for (QRadioButton* b : {RadioButtonGals, RadioButtonBbls, RadioButtonMin, RadioButtonHr, RadioButtonDay})
        connect(b, &QRadioButton::clicked, this, [this] { MeterSizeChange(); });
    connect(ComboBoxMeterSize, qOverload<int>(&QComboBox::activated), this, [this] { MeterSizeChange(); });
    connect(ProgramCH4CheckBox, &QCheckBox::clicked, this, [this] { EnableTurbine(); });

    // "System" (advanced mode)
    auto* t4 = new QWidget;
    auto* f4 = new QFormLayout(t4);
    ProgramCH3ComboBox = new QComboBox(t4);
    ProgramCH3CheckBox = new QCheckBox("System Channel Active", t4);
    ProgramCH5CheckBox = new QCheckBox("Enable Analog Freqs", t4);
    ProgramCH6CheckBox = new QCheckBox("Enable Analog Counts", t4);
    ProgramCH7CheckBox = new QCheckBox("Enable Digital Counts", t4);
    ProgramBiAnalogCheckBox = new QCheckBox("Enable BiAnalog", t4);
    f4->addRow("Source", ProgramCH3ComboBox);
    for (QCheckBox* b : {ProgramCH3CheckBox, ProgramCH5CheckBox, ProgramCH6CheckBox, ProgramCH7CheckBox,
                         ProgramBiAnalogCheckBox})
        f4->addRow(b);
    // The index is kept because the tab is hidden by number further down, outside advanced mode.
    const int systemTab = Tabs->addTab(t4, "System");
    connect(ProgramCH3CheckBox, &QCheckBox::clicked, this, [this] { ChannelBoxClick(3); });
    connect(ProgramCH3ComboBox, qOverload<int>(&QComboBox::activated), this, [this] { BuildProgramSummary(); });

    // Buttons and status bars.
    auto* buttons = new QHBoxLayout;
    ButtonOK = new QPushButton("Send Data to QUELD", this);
    widgets::SetHint(ButtonOK, "Send Data to QUELD|Send programming data to QUELD");
    ProgramButtonCancel = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ProgramButtonCancel);
    root->addLayout(buttons);
    StatusBarActive = new QStatusBar(this);
    StatusBarTime = new QStatusBar(this);
    ProgramStatusBar = new QStatusBar(this);
    for (QStatusBar* b : {StatusBarActive, StatusBarTime, ProgramStatusBar}) {
        b->setSizeGripEnabled(false);
        root->addWidget(b);
    }
    ActivePanels[0] = Panel(StatusBarActive, 148);
    ActivePanels[1] = Panel(StatusBarActive, 148);
    ActivePanels[2] = Panel(StatusBarActive, 100);
    TimePanels[0] = Panel(StatusBarTime, 250);
    TimePanels[1] = Panel(StatusBarTime, 50);
    ProgramPanels[0] = Panel(ProgramStatusBar, 250);
    ProgramPanels[1] = Panel(ProgramStatusBar, 50);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ProgramButtonCancel, &QPushButton::clicked, this, [this] { done(recordingactions::kModalCancel); });

    // Everything below that reads Items by name depends on this call. Looking up a name that was
    // not added would give a null action.
    BuildMenus(bar);
    // With no ini file the built-in defaults stand, and SaveDefaults writes nothing either.
    if (!iniFile_.isEmpty()) {
        // A file that did not load gives the built-in checks.
        platform::IniFile ini;
        if (ini.Load(iniFile_) == platform::IniFile::LoadResult::Ok)
            Defaults.Load(ini);
    }
    SyncMenusToDefaults();

    // Clock and start.
    ProgramCheckSystem->setChecked(true);
    // One reading of the clock serves all four fields, so date and time cannot fall on different
    // sides of midnight.
    const QDateTime now = QDateTime::currentDateTime();
    ProgramValueCurrentDate->setDate(now.date());
    ProgramValueStartDate->setDate(now.date());
    ProgramValueCurrentTime->setTime(Seconds(now.time()));
    ProgramValueStartTime->setTime(Minutes(now.time()));
    ProgramCheckStart->setChecked(true);
    ProgramCheckStartTime->setChecked(true);
    // The gauge clock can be typed in only while the system time is not used; otherwise ClockTick
    // would overwrite the entry at the next second.
    connect(ProgramCheckSystem, &QCheckBox::clicked, this, [this] {
        const bool on = ProgramCheckSystem->isChecked();
        ProgramValueCurrentDate->setEnabled(!on);
        ProgramValueCurrentTime->setEnabled(!on);
    });
    connect(ProgramCheckStart, &QCheckBox::clicked, this, [this] { StartNowClick(true); });
    connect(ProgramCheckStartTime, &QCheckBox::clicked, this, [this] { StartNowClick(false); });
    for (QWidget* w : {static_cast<QWidget*>(ProgramValueStartDate), static_cast<QWidget*>(ProgramValueStartTime)})
        (void)w;
    connect(ProgramValueStartDate, &QDateEdit::dateChanged, this, [this] { BuildProgramSummary(); });
    connect(ProgramValueStartTime, &QTimeEdit::timeChanged, this, [this] { BuildProgramSummary(); });
    // Both boxes were ticked from code, which raises no clicked signal, so the fields they lock
    // are locked here by hand.
    ProgramValueCurrentDate->setEnabled(false);
    ProgramValueCurrentTime->setEnabled(false);
    ProgramValueStartDate->setEnabled(false);
    ProgramValueStartTime->setEnabled(false);

    for (int c = 1; c <= 2; ++c) {
        ProgramCHComboBox[c - 1]->setCurrentIndex(0);
        // Loads the limits and default values of item 0 first; EnableChannel then greys the whole
        // tab, because the box is unticked.
        ChannelTypeChange(c);
        ProgramCHCheckBox[c - 1]->setChecked(false);
        EnableChannel(c);
    }
    // IntervalExit comes first because it may put the list back to 2 seconds, and the summary must
    // show the interval that stands in the end.
    connect(ProgramIntervalComboBox, qOverload<int>(&QComboBox::activated), this, [this] {
        IntervalExit();
        BuildProgramSummary();
    });
    connect(ProgramValueWindow, &QDoubleSpinBox::valueChanged, this, [this] { BuildProgramSummary(); });

    // System channel sources.
    ProgramCH3ComboBox->addItems(SourceNames(rev_, board_));
    ProgramCH3ComboBox->setCurrentIndex(11);
    Items["TemperatureChannelItem"]->setChecked(settings::Current().RecordTemperatureDefault);
    SetChannelBox(3, settings::Current().RecordTemperatureDefault);

    VKTTimer = new QTimer(this);
    // The interval is one second, but the timer is started only in showEvent. The direct call of
    // ClockTick below fills the clock panel before the first timeout.
    VKTTimer->setInterval(1000);
    connect(VKTTimer, &QTimer::timeout, this, [this] { ClockTick(); });
    ClockTick();

    ApplyFormColour();
    Tabs->setTabVisible(systemTab, settings::Current().AdvancedMode);
    for (QCheckBox* b : {ProgramCH5CheckBox, ProgramCH6CheckBox, ProgramCH7CheckBox, ProgramBiAnalogCheckBox}) {
        b->setVisible(settings::Current().AdvancedMode);
        b->setEnabled(settings::Current().AdvancedMode);
    }
    Tabs->setCurrentIndex(0);

    // Each item carries its factor as data, which MeterSizeChange reads back by index, so text and
    // factor stay together whatever the order of the table.
    for (const MeterSize& m : MeterSizes())
        ComboBoxMeterSize->addItem(m.text, m.factor);
    // Selecting from code does not raise activated, so factor, multiplier and enabling are worked
    // out by the calls that follow.
    ComboBoxMeterSize->setCurrentIndex(2);
    MeterSizeChange();
    EnableTurbine();
    BuildProgramSummary();
}

TProgramForm::~TProgramForm()
{
    // The destructor is reached however the window ended, so the defaults are saved even without a
    // close event. After a close event this is a second save.
    SaveDefaults();
    // Another window may have taken the global in the meantime; only this window's own entry is
    // cleared.
    if (ProgramForm == this)
        ProgramForm = nullptr;
}

// ---- menus

void TProgramForm::BuildMenus(QMenuBar* bar)
{
    // Adds an action and files it in Items under its name. The other methods find actions by that
    // name, and for most of the checkable ones the same string is the key in Defaults.
    auto item = [this](QMenu* menu, const QString& name, const QString& text, bool checkable) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        a->setCheckable(checkable);
        Items[name] = a;
        return a;
    };
    QMenu* file = bar->addMenu("&File");
    item(file, "FileOpenItem", "&Open Template", false)->setEnabled(false);
    item(file, "FileSaveItem", "&Save Template", false)->setEnabled(false);
    connect(item(file, "FileExitItem", "E&xit", false), &QAction::triggered, this,
            [this] { done(recordingactions::kModalCancel); });
    // Exit closes this window only: the key is the window's Close.
    widgets::GiveStandardKey(this, Items["FileExitItem"], QKeySequence::Close);
    widgets::GiveHelpKey(this);

    QMenu* internal = bar->addMenu("&Internal XDCR");
    const char* intervals[3] = {"&1 Second Interval", "&2 Second Interval", "&3 Second Interval"};
    for (int k = 0; k < 3; ++k) {
        QAction* a = item(internal, QString("SecInterval%1Item").arg(k + 1), intervals[k], true);
        // The choice is stored, shown in the menu and then put into the list. For k = 0 the list
        // goes to item 11, and with an active channel on rev levels 1 to 5 IntervalExit moves it
        // on to item 10.
        connect(a, &QAction::triggered, this, [this, k] {
            Defaults.SetIntervalChoice(k);
            SyncMenusToDefaults();
            ProgramIntervalComboBox->setCurrentIndex(11 - k);
            IntervalExit();
            BuildProgramSummary();
        });
    }
    internal->addSeparator();
    const char* windows[3] = {"0 &PSI Window", "1 P&SI Window", "2 PS&I Window"};
    for (int k = 0; k < 3; ++k) {
        QAction* a = item(internal, QString("Window%1Item").arg(k), windows[k], true);
        connect(a, &QAction::triggered, this, [this, k] {
            Defaults.SetWindowChoice(k);
            SyncMenusToDefaults();
            SetWindowByChoice(k);
        });
    }
    QAction* custom = item(internal, "WindowCustomItem", "Custom &Window", true);
    custom->setVisible(false);
    custom->setEnabled(false);
    QAction* bi = item(internal, "BiAnalogItem", "Bi Analog Enable", true);
    (void)bi;

    QMenu* external = bar->addMenu("&External XDCR");
    const char* typeItems[7] = {"Pressure XDCR", "Temperature XDCR", "d/p Cell", "PRTD", "Voltage", "User .8-3.2V",
                                "User 0-5V"};
    // The index k ties three things together: the menu text, the action's name and the item of the
    // channel's type list. A new type must take the same place in both arrays and in
    // TransducerTypes.
    const char* typeNames[7] = {"PressureItem", "TemperatureItem", "DPItem", "PRTDItem", "VoltageItem",
                                "UserSpanItem", "UserFullItem"};
    for (int c = 1; c <= 2; ++c) {
        QAction* en = item(external, QString("CH%1EnableItem").arg(c), QString("Enable CH&%1").arg(c), true);
        // The signal passes the new tick. It is stored first and then applied through
        // SetChannelBox, which also runs the interval rule.
        connect(en, &QAction::triggered, this, [this, c](bool on) {
            Defaults.Set(QString("CH%1EnableItem").arg(c), on);
            SetChannelBox(c, on);
        });
        for (int k = 0; k < 7; ++k) {
            QAction* a = item(external, QString("CH%1%2").arg(c).arg(typeNames[k]), typeItems[k], true);
            connect(a, &QAction::triggered, this, [this, c, k] {
                Defaults.SetTypeChoice(c, k);
                // Must come before the PRTD tick below, since the sync unticks both PRTD items.
                SyncMenusToDefaults();
                if (k == 3)  // PRTD is checked here but not stored
                    Items[QString("CH%1PRTDItem").arg(c)]->setChecked(true);
                ProgramCHComboBox[c - 1]->setCurrentIndex(k);
                ChannelTypeChange(c);
            });
        }
        external->addSeparator();
    }
    QAction* temp = item(external, "TemperatureChannelItem", "Enable &Temperature channel", true);
    connect(temp, &QAction::triggered, this, [this](bool on) {
        // This choice is kept in the program settings and not in Defaults, so it is saved at once
        // when a module is there to do it.
        settings::Current().RecordTemperatureDefault = on;
        if (VKTModule)
            VKTModule->SaveSettings(settings::GroupRecordTemperature);
        if (on)
            ProgramCH3ComboBox->setCurrentIndex(11);
        SetChannelBox(3, on);
    });
    // The type items are enabled just before the menu opens, from the ticks of the two enable
    // items, so no other code has to keep them up to date. The name array is captured by value
    // because the local one is gone by the time the menu is used.
    connect(external, &QMenu::aboutToShow, this, [this, typeNames] {
        for (int c = 1; c <= 2; ++c)
            for (int k = 0; k < 7; ++k)
                Items[QString("CH%1%2").arg(c).arg(typeNames[k])]->setEnabled(
                    Items[QString("CH%1EnableItem").arg(c)]->isChecked());
    });

    QMenu* time = bar->addMenu("&Time");
    item(time, "TimeSystemItem", "Use &System Time", true)->setEnabled(false);
    item(time, "TimeStartNowItem", "Start &Now", true)->setEnabled(false);

    QMenu* defaults = bar->addMenu("&Defaults");
    // The three reset lambdas are copied into the Reset All handler, which runs them one after the
    // other. Each one resets its part of Defaults, then the menu ticks, then the fields.
    auto resetInternal = [this] {
        Defaults.ResetInternal();
        SyncMenusToDefaults();
        ProgramIntervalComboBox->setCurrentIndex(11);
        IntervalExit();
        ProgramValueWindow->setValue(0);
        BuildProgramSummary();
    };
    auto resetExternal = [this] {
        Defaults.ResetExternal();
        SyncMenusToDefaults();
        for (int c = 1; c <= 2; ++c) {
            // The box goes first, as EnableChannel takes the state of the channel's fields from
            // it.
            ProgramCHCheckBox[c - 1]->setChecked(false);
            EnableChannel(c);
            ProgramCHComboBox[c - 1]->setCurrentIndex(0);
        }
        BuildProgramSummary();
    };
    auto resetTime = [this] {
        Defaults.ResetTime();
        SyncMenusToDefaults();
        ProgramCheckSystem->setChecked(true);
        ProgramCheckStart->setChecked(true);
        ProgramCheckStartTime->setChecked(true);
        // Ticking the boxes from code raises no clicked signal, so the date and time fields are
        // locked here directly.
        ProgramValueCurrentDate->setEnabled(false);
        ProgramValueCurrentTime->setEnabled(false);
        ProgramValueStartDate->setEnabled(false);
        ProgramValueStartTime->setEnabled(false);
        BuildProgramSummary();
    };
    connect(item(defaults, "ResetInternalItem", "Reset &Internal XDCR Defaults", false), &QAction::triggered, this,
            resetInternal);
    connect(item(defaults, "ResetExternalItem", "Reset &External XDCR Defaults", false), &QAction::triggered, this,
            resetExternal);
    connect(item(defaults, "ResetTimeItem", "Reset &Time Defaults", false), &QAction::triggered, this, resetTime);
    connect(item(defaults, "ResetAllItem", "&Reset All Defaults", false), &QAction::triggered, this,
            [resetInternal, resetExternal, resetTime] {
                resetInternal();
                resetExternal();
                resetTime();
            });

    QMenu* advanced = bar->addMenu("&Advanced");
    for (const char* n : {"AdvancedPrintStatusItem", "AdvancedDisplayStatusItem", "AdvancedCH2Item"}) {
        const QString name = n;
        const QString text = name == "AdvancedPrintStatusItem"   ? "&Print Status when done"
                             : name == "AdvancedDisplayStatusItem" ? "&Display Status when done"
                                                                   : "&Allow CH2 without CH1";
        connect(item(advanced, name, text, true), &QAction::triggered, this, [this, name](bool on) {
            // Outside advanced mode the click is not stored, and the sync sets the ticks from the
            // stored values again. Result reads two of these values back for the caller.
            if (settings::Current().AdvancedMode)
                Defaults.Set(name, on);
            SyncMenusToDefaults();
        });
    }
    advanced->menuAction()->setVisible(settings::Current().AdvancedMode);

    // The pop-up (advanced mode only).
    popup_ = new QMenu(this);
    // The loops below read sixteen names for each of the two channels, so the list must hold at
    // least that many.
    const QStringList masks = MaskItemNames(rev_, board_);
    for (int c = 0; c < 2; ++c) {
        QMenu* sub = popup_->addMenu(QString("Mask Channel &%1").arg(c + 1));
        auto* group = new QActionGroup(sub);
        for (int s = 0; s < 16; ++s) {
            QAction* a = sub->addAction(masks[s]);
            a->setCheckable(true);
            // The action carries the source number 1 to 16, which leaves 0 free to mean no mask in
            // the setup.
            a->setData(s + 1);
            group->addAction(a);
            MaskItems[c] << a;
        }
        // A channel starts out masked to itself, item 0 for channel 1 and item 1 for channel 2,
        // and Setup turns that into no mask.
        MaskItems[c][c]->setChecked(true);
    }
    TenXSpanItem = popup_->addAction("Channel &0 10X Span");
    TenXSpanItem->setCheckable(true);
    // Hidden and disabled outside developer mode, yet the action exists, so Setup can read its
    // tick in every mode.
    TenXSpanItem->setVisible(settings::Current().DeveloperMode);
    TenXSpanItem->setEnabled(settings::Current().DeveloperMode);
}

void TProgramForm::SyncMenusToDefaults()
{
    // Names that have no action in the menus are passed over. Otherwise each tick is set from its
    // stored value.
    for (const char* n : ProgramDefaults::Names())
        if (Items.contains(n))
            Items[n]->setChecked(Defaults.Get(n));
    // PRTD is not among the stored choices, so its tick is cleared on every sync; the type handler
    // sets it again after the sync when PRTD was picked.
    for (int c = 1; c <= 2; ++c)
        if (Items.contains(QString("CH%1PRTDItem").arg(c)))
            Items[QString("CH%1PRTDItem").arg(c)]->setChecked(false);
}

void TProgramForm::contextMenuEvent(QContextMenuEvent* ev)
{
    if (settings::Current().AdvancedMode && popup_)
        popup_->popup(ev->globalPos());
}

void TProgramForm::SetWindowByChoice(int k)
{
    static const double psi[3] = {0, 1, 2};
    // The same windows of 0, 1 and 2 PSI in bar. The box rounds to its own decimals, so with three
    // of them 1 PSI appears as 0.069.
    static const double bar[3] = {0, 0.068946497517926, 0.137892995035852};
    // A choice outside 0 to 2 leaves the window as it is; the summary is still rebuilt.
    if (k >= 0 && k < 3)
        ProgramValueWindow->setValue(settings::Current().PressureUnits == 1 ? bar[k] : psi[k]);
    BuildProgramSummary();
}

// ---- show, clock, keys

void TProgramForm::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    // Labels, hint and decimals are set at every show, so they follow a change of the pressure
    // unit between two shows.
    const bool barUnits = settings::Current().PressureUnits == 1;
    WindowLabel->setText(barUnits ? "Pressure &Window (Bar)" : "Pressure &Window (PSI)");
    // The decimals must be set before the defaults are applied. With two decimals the 0.0689 bar
    // of the 1 PSI choice would be rounded to 0.07 and stay so.
    ProgramValueWindow->setDecimals(barUnits ? 3 : 2);
    widgets::SetHint(ProgramValueWindow, QString("Window to Program|Enter a Sampling Window to be programmed into QUELD, in ") +
                                             (barUnits ? "Bar" : "PSI"));
    // The defaults go in once; a later show keeps what was entered in the fields.
    if (!FirstShowDone)
        ApplyFirstShow();
    VKTTimer->start();
    BuildProgramSummary();
}

void TProgramForm::ApplyFirstShow()
{
    FirstShowDone = true;
    // The interval is set before the channels, because SetChannelBox applies the interval rule to
    // the item selected at that moment.
    ProgramIntervalComboBox->setCurrentIndex(11 - Defaults.IntervalChoice());
    SetWindowByChoice(Defaults.WindowChoice());
    for (int c = 1; c <= 2; ++c) {
        // The stored defaults of channel 2 count only when channel 1 is enabled in them; otherwise
        // channel 2 stays as the constructor left it, inactive.
        if (c == 2 && !Defaults.Get("CH1EnableItem"))
            break;
        // A negative value means no stored type, and the list then keeps its current item.
        const int type = Defaults.TypeChoice(c);
        if (type >= 0)
            ProgramCHComboBox[c - 1]->setCurrentIndex(type);
        SetChannelBox(c, Defaults.Get(QString("CH%1EnableItem").arg(c)));
        // The box is asked again instead of the stored default, because the interval rule inside
        // SetChannelBox may have unticked it.
        if (ProgramCHCheckBox[c - 1]->isChecked())
            ChannelTypeChange(c);
    }
    // Both Start Now boxes get the same value, as they show one choice on two tabs.
    ProgramCheckStart->setChecked(Defaults.Get("TimeStartNowItem"));
    ProgramCheckStartTime->setChecked(Defaults.Get("TimeStartNowItem"));
    ProgramValueStartDate->setEnabled(!ProgramCheckStart->isChecked());
    ProgramValueStartTime->setEnabled(!ProgramCheckStart->isChecked());
    ProgramCheckSystem->setChecked(Defaults.Get("TimeSystemItem"));
    ProgramValueCurrentDate->setEnabled(!ProgramCheckSystem->isChecked());
    ProgramValueCurrentTime->setEnabled(!ProgramCheckSystem->isChecked());
}

void TProgramForm::ClockTick()
{
    const QDateTime now = QDateTime::currentDateTime();
    TimePanels[0]->setText("Computer Date/Time:   " + QLocale().toString(now.date(), QLocale::ShortFormat) + "  " +
                           QLocale().toString(now.time(), QLocale::LongFormat));
    // The current date and time follow the computer only while system time is chosen; a clock
    // entered by hand stays as it is.
    if (ProgramCheckSystem->isChecked()) {
        ProgramValueCurrentDate->setDate(now.date());
        ProgramValueCurrentTime->setTime(Seconds(now.time()));
    }
    // The start is copied from the gauge clock fields, not from the computer, so it also fits a
    // clock set by hand. This has to follow the update above: 14:05:37 there gives a start of
    // 14:05.
    if (ProgramCheckStart->isChecked()) {
        ProgramValueStartDate->setDate(ProgramValueCurrentDate->date());
        ProgramValueStartTime->setTime(Minutes(ProgramValueCurrentTime->time()));
    }
}

bool TProgramForm::event(QEvent* ev)
{
    // The hints of the controls go to the progress panel.
    if (ev->type() == QEvent::StatusTip) {
        ProgramPanels[0]->setText(static_cast<QStatusTipEvent*>(ev)->tip());
        // Reporting the tip as handled keeps it from going on to the parent window.
        return true;
    }
    return QDialog::event(ev);
}

void TProgramForm::keyPressEvent(QKeyEvent* ev)
{
    // Enter has to be taken here before QDialog gets it, since QDialog would press its default
    // button and might send the data in the middle of an entry.
    if (widgets::EnterMovesFocus(this, ev))
        return;
    QDialog::keyPressEvent(ev);
}

// Cancel, Exit and Escape all come through here, so this single test holds the window during a
// run. ButtonOKClick must therefore clear ProgramBusy before it calls done itself.
void TProgramForm::done(int r)
{
    if (ProgramBusy)
        return;  // the gauge is being programmed: the window stays until the run ends
    QDialog::done(r);
}

void TProgramForm::closeEvent(QCloseEvent* ev)
{
    if (ProgramBusy) {
        ev->ignore();  // the run finishes first
        return;
    }
    SaveDefaults();
    QDialog::closeEvent(ev);
}

void TProgramForm::SaveDefaults()
{
    // A window opened without a module has no ini file, and its choices last only as long as the
    // window.
    if (iniFile_.isEmpty())
        return;
    platform::IniFile ini;
    // The file is read again before the save, so the defaults are put into its present contents.
    if (!LoadForUpdate(ini, iniFile_))
        return;  // never write over a file that could not be read
    Defaults.Save(ini);
    if (QString why; !ini.Save(&why))
        host::prompts().Message(QStringLiteral("The defaults were not saved. ") + why, QStringLiteral("Settings"),
                                host::Icon::Warning);
}

// ---- enabling rules

void TProgramForm::StartNowClick(bool fromFirstTab)
{
    // The box that was clicked decides, and the other one is set to match. They must stay equal:
    // Setup reads the box on the first tab, while the summary reads the one on the Time tab.
    const bool on = fromFirstTab ? ProgramCheckStart->isChecked() : ProgramCheckStartTime->isChecked();
    ProgramCheckStart->setChecked(on);
    ProgramCheckStartTime->setChecked(on);
    ProgramValueStartDate->setEnabled(!on);
    ProgramValueStartTime->setEnabled(!on);
    // Unticking on the first tab means a start time is wanted, so the window goes to the Time tab,
    // where it can be entered.
    if (fromFirstTab && !on)
        Tabs->setCurrentIndex(3);
    BuildProgramSummary();
}

void TProgramForm::EnableChannel(int c)
{
    // Takes channel 1 or 2 and makes its fields and labels follow the tick. Other numbers would
    // reach outside the arrays.
    const bool on = ProgramCHCheckBox[c - 1]->isChecked();
    ProgramCHComboBox[c - 1]->setEnabled(on);
    ProgramCHValueName[c - 1]->setEnabled(on);
    ProgramCHValueMin[c - 1]->setEnabled(on);
    ProgramCHValueMax[c - 1]->setEnabled(on);
    for (QLabel* l : ProgramCHLabels[c - 1])
        l->setEnabled(on);
}

void TProgramForm::EnableTurbine()
{
    const bool on = ProgramCH4CheckBox->isChecked();
    // Pulses per second has no volume or time unit, so the unit buttons are greyed for it even
    // with the turbine active. Setup reads this enabling back as unitButtonsEnabled, so it affects
    // more than the look.
    const bool pps = ComboBoxMeterSize->currentIndex() == kPulsesPerSecondItem;
    for (QRadioButton* b : {RadioButtonGals, RadioButtonBbls, RadioButtonMin, RadioButtonHr, RadioButtonDay})
        b->setEnabled(on && !pps);
    ComboBoxMeterSize->setEnabled(on);
    SimpleFieldCalFactor->setEnabled(on);
    LabelMultiplierFactor->setEnabled(on);
}

void TProgramForm::IntervalRule(int c)
{
    // Rev levels 1 to 5: no external transducer below 2 s.
    if (rev_ < 1 || rev_ > 5 || ProgramIntervalComboBox->currentIndex() < 11)
        return;
    const int ch = c == 3 ? 1 : c;
    if (guard_[ch - 1])
        return;
    guard_[ch - 1] = true;
    ProgramCHCheckBox[ch - 1]->setChecked(false);
    EnableChannel(ch);
    guard_[ch - 1] = false;
    host::prompts().Message("Programmed Interval must be 2 seconds or more for external transducers", "");
}

// Sets a channel box from code as if it had been clicked; c is 1 or 2 for the external channels
// and 3 for the system channel.
void TProgramForm::SetChannelBox(int c, bool on)
{
    QCheckBox* box = c == 3 ? ProgramCH3CheckBox : ProgramCHCheckBox[c - 1];
    if (box->isChecked() == on) {
        // Unchanged: no click (its interval rule and message), the
        // controls as the box says.
        EnableChannel(c <= 2 ? c : 1);
        BuildProgramSummary();
        return;
    }
    // setChecked raises no clicked signal, so the click handler is called directly to apply the
    // interval rule, the enabling and the summary.
    box->setChecked(on);
    ChannelBoxClick(c);
}

void TProgramForm::ChannelBoxClick(int c)
{
    // The rule runs before the enabling because it may untick the box that the user has just
    // ticked.
    IntervalRule(c);
    if (c <= 2)
        EnableChannel(c);
    else
        EnableChannel(1);
    BuildProgramSummary();
}

// The counterpart of IntervalRule for a change of the interval: here the channels stay and the
// interval gives way.
void TProgramForm::IntervalExit()
{
    if (rev_ < 1 || rev_ > 5 || ProgramIntervalComboBox->currentIndex() < 11)
        return;
    if (ProgramCHCheckBox[0]->isChecked() || ProgramCHCheckBox[1]->isChecked()) {
        host::prompts().Message("Programmed Interval must be 2 seconds or more for external transducers", "");
        // Item 10 is 2 seconds, the shortest interval allowed together with an external channel on
        // these rev levels.
        ProgramIntervalComboBox->setCurrentIndex(10);
    }
}

// ---- channel and turbine settings

void TProgramForm::ChannelTypeChange(int c)
{
    QDoubleSpinBox* mn = ProgramCHValueMin[c - 1];
    QDoubleSpinBox* mx = ProgramCHValueMax[c - 1];
    const int item = ProgramCHComboBox[c - 1]->currentIndex();
    const TransducerType& t = TypeOfItem(item);
    // The range must be set before the values, since a spin box cuts a value to its present range
    // and the old type's limits could spoil the new defaults. The upper limit depends on the
    // channel as well as on the type.
    for (QDoubleSpinBox* f : {mn, mx})
        f->setRange(t.lower, UpperLimit(item, c));
    mn->setValue(t.defMin);
    mx->setValue(t.defMax);
    // The type can change while the channel is unticked, so the maximum is enabled by the box and
    // not simply switched on.
    mx->setEnabled(ProgramCHCheckBox[c - 1]->isChecked());
    mx->setVisible(true);
    ProgramCHLabels[c - 1][3]->setVisible(true);
    ProgramCHLabels[c - 1][2]->setText("Minimum");
    ProgramCHLabels[c - 1][1]->setText("Name");
    BuildProgramSummary();
}

void TProgramForm::MeterSizeChange()
{
    // An empty selection, index -1, is treated as the first meter size.
    const int item = std::max(0, ComboBoxMeterSize->currentIndex());
    const double f = ComboBoxMeterSize->itemData(item).toDouble();
    TurbineCalFactor = static_cast<float>(f);
    SimpleFieldCalFactor->setValue(f);
    const bool pps = item == kPulsesPerSecondItem;
    // The time base is 0 for minute, 1 for hour and 2 for day; hour is also the answer when
    // neither of the others is checked. TurbineProgrammed stores the same codes.
    const int base = RadioButtonMin->isChecked() ? 0 : RadioButtonDay->isChecked() ? 2 : 1;
    TurbineMultiplier = static_cast<float>(FlowMultiplier(f, RadioButtonBbls->isChecked(), base, pps));
    // The meter size decides whether the unit buttons make sense, so the enabling is worked out
    // again.
    EnableTurbine();
    LabelMultiplierFactor->setText(settings::Current().AdvancedMode ? "Multiplier factor is set to: " +
                                                      QString::number(TurbineMultiplier, 'g', 5)
                                                : QString());
}

void TProgramForm::TurbineProgrammed(const programming::ProgramSetup& s)
{
    // The turbine the gauge was given is the one the program keeps: the
    // printed status report gives its meter and factor.
    liveactions::LiveLayout& kept = liveactions::SharedLiveLayout();
    // With barrels per day chosen, the kept layout gets 1 for the volume unit and 2 for the time
    // base.
    kept.FlowUnitsBarrels = s.barrels ? 1 : 0;
    kept.FlowTimeBase = s.minute ? 0 : s.day ? 2 : 1;
    kept.TurbineCalFactor = static_cast<float>(s.calFactor);
}

void TProgramForm::BuildProgramSummary()
{
    // The fields are made before the panels, and their signals lead here; without panels there is
    // nothing to write to yet.
    if (!ActivePanels[0])
        return;
    const bool barUnits = settings::Current().PressureUnits == 1;
    const int interval = ProgramIntervalComboBox->currentIndex();
    ActivePanels[0]->setText("CH0: " + (interval >= 0 ? ProgramIntervalComboBox->currentText() : QString()) + ", " +
                             GeneralFloatText(static_cast<float>(ProgramValueWindow->value())) +
                             (barUnits ? " Bar" : " PSI"));
    for (int c = 0; c < 2; ++c) {
        const QString p = QString("CH%1: ").arg(c + 1);
        // A channel counts as active only when its box is both ticked and enabled, the same two
        // states that Setup hands on separately.
        const bool on = ProgramCHCheckBox[c]->isChecked() && ProgramCHCheckBox[c]->isEnabled();
        ActivePanels[c + 1]->setText(on ? p + TypeOfItem(ProgramCHComboBox[c]->currentIndex()).summary
                                        : p + "Inactive");
    }
    const bool sys = ProgramCH3CheckBox->isChecked() && ProgramCH3CheckBox->isEnabled();
    ProgramPanels[1]->setText("CH3 (System): " + (sys ? ProgramCH3ComboBox->currentText() : QString("Inactive")));
    TimePanels[1]->setText(ProgramCheckStartTime->isChecked()
                               ? QString("Start Now")
                               : "Start: " + GaugeDate(ProgramValueStartDate->date()) + " " +
                                     GaugeHourMinute(ProgramValueStartTime->time()));
}

// ---- the run

ProgramSetup TProgramForm::Setup()
{
    // Starts from the values held in the settings; the lines below replace those that this window
    // has fields for.
    ProgramSetup s = SetupFromSettings();
    s.startNow = ProgramCheckStart->isChecked();
    s.startDate = ProgramValueStartDate->date();
    // Cut to whole minutes once more, so the setup holds no seconds even if the field does.
    s.startTime = Minutes(ProgramValueStartTime->time());
    s.useSystemTime = ProgramCheckSystem->isChecked();
    s.currentDate = ProgramValueCurrentDate->date();
    s.currentTime = ProgramValueCurrentTime->time();
    s.wellName = ProgramValueWellname->text();
    s.ch0Name = ProgramValueCH0Label->text();
    s.intervalItem = ProgramIntervalComboBox->currentIndex();
    s.window = ProgramValueWindow->value();
    for (int c = 0; c < 2; ++c) {
        ChannelSetup& ch = s.channel[c];
        ch.active = ProgramCHCheckBox[c]->isChecked();
        ch.enabled = ProgramCHCheckBox[c]->isEnabled();
        ch.typeItem = ProgramCHComboBox[c]->currentIndex();
        ch.name = ProgramCHValueName[c]->text();
        ch.minimum = ProgramCHValueMin[c]->value();
        ch.maximum = ProgramCHValueMax[c]->value();
        ch.maskSource = 0;
        // The items form an exclusive group, so at most one is checked; with none checked the
        // source stays 0.
        for (QAction* a : MaskItems[c])
            if (a->isChecked())
                ch.maskSource = a->data().toInt();
        // A channel masked to itself means no mask. Channel 1 left at its first item gives 1,
        // which becomes 0, while source 5 stays 5.
        if (ch.maskSource == c + 1)
            ch.maskSource = 0;
    }
    s.systemActive = ProgramCH3CheckBox->isChecked();
    s.systemEnabled = ProgramCH3CheckBox->isEnabled();
    s.sourceItem = ProgramCH3ComboBox->currentIndex();
    s.turbineActive = ProgramCH4CheckBox->isChecked();
    s.turbineEnabled = ProgramCH4CheckBox->isEnabled();
    // One button speaks for all five, as EnableTurbine switches them together.
    s.unitButtonsEnabled = RadioButtonGals->isEnabled();
    s.gallons = RadioButtonGals->isChecked();
    s.barrels = RadioButtonBbls->isChecked();
    s.minute = RadioButtonMin->isChecked();
    s.hour = RadioButtonHr->isChecked();
    s.day = RadioButtonDay->isChecked();
    s.meterText = ComboBoxMeterSize->currentText();
    s.calFactor = SimpleFieldCalFactor->value();
    s.countActive[0] = ProgramCH5CheckBox->isChecked();
    s.countActive[1] = ProgramCH6CheckBox->isChecked();
    s.countActive[2] = ProgramCH7CheckBox->isChecked();
    s.countEnabled = settings::Current().AdvancedMode;
    s.biAnalog = ProgramBiAnalogCheckBox->isChecked();
    // The box can be read as ticked outside advanced mode too, so the mode is tested as well.
    s.biAnalogEnabled = ProgramBiAnalogCheckBox->isEnabled() && settings::Current().AdvancedMode;
    s.tenXSpan = TenXSpanItem && TenXSpanItem->isChecked();
    return s;
}

void TProgramForm::SetProgressText(const QString& text)
{
    ProgramPanels[0]->setText(text);
    // The progress window need not exist; the panel at the foot of this window shows the text
    // either way.
    if (ProgressForm)
        ProgressForm->SetTitleText(text);
}

void TProgramForm::ShowProgress(const QString& caption)
{
    TProgressForm* p = EnsureProgressForm(this);
    p->ShowTitle(caption);
}

void TProgramForm::HideProgress()
{
    if (ProgressForm)
        ProgressForm->hide();
}

void TProgramForm::CloseProgress()
{
    if (ProgressForm)
        ProgressForm->Close();
}

void TProgramForm::ButtonOKClick()
{
    // A second press during a run, or a press without a module, has no effect.
    if (ProgramBusy || !Module)
        return;
    ProgramBusy = true;
    // Nothing closes the window while commands go out: a window gone over
    // a run that goes on would say nothing was sent.
    QAction* exitItem = Items.value("FileExitItem");
    ButtonOK->setEnabled(false);
    ProgramButtonCancel->setEnabled(false);
    if (exitItem)
        exitItem->setEnabled(false);
    EnsureProgressForm(this);
    ModuleProgramLink link(*Module);
    // The form is passed along with the link and must outlive the run, which the busy flag ensures
    // by holding off every close. The outcome is kept in LastOutcome.
    LastOutcome = RunProgram(link, *this);
    // Has to be cleared before done is called below, since done returns without closing while it
    // is set.
    ProgramBusy = false;
    ButtonOK->setEnabled(true);
    ProgramButtonCancel->setEnabled(true);
    if (exitItem)
        exitItem->setEnabled(true);
    // A completed run closes the window with Yes and leaves a status request for the main window;
    // a refused one closes it with No. Any other outcome keeps the window open with its entries,
    // so the user can send again.
    if (LastOutcome.result == ProgramResult::Programmed) {
        if (MainForm)
            MainForm->AutoStatusPending = true;
        done(recordingactions::kModalYes);
    } else if (LastOutcome.result == ProgramResult::Refused) {
        done(recordingactions::kModalNo);
    }
}

recordingactions::ProgrammeWindowResult TProgramForm::Result() const
{
    recordingactions::ProgrammeWindowResult r;
    // The modal result comes from the dialog, the two follow-up choices from the stored defaults.
    // The caller must ask before the window is deleted.
    r.modalResult = result();
    r.displayStatusWhenDone = Defaults.Get("AdvancedDisplayStatusItem");
    r.printStatusWhenDone = Defaults.Get("AdvancedPrintStatusItem");
    return r;
}

recordingactions::ProgrammeWindowResult RunProgramForm(QWidget* owner)
{
    // Without a module the rev level and board type are 0 and the ini path is empty: the interval
    // rule is then off and no defaults are read or written.
    const int rev = VKTModule ? VKTModule->GetRevLevel() : 0;
    const int board = VKTModule ? VKTModule->VKTComPort1->GetVKTBoardType() : 0;
    const QString ini = VKTModule ? VKTModule->GetSettingsFolder() + "/KESTROM.INI" : QString();
    auto* w = new TProgramForm(owner, rev, board, ini);
    ProgramForm = w;
    // The window must survive its own closing, because Result is read after exec returns. In
    // exchange it has to be deleted here.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->exec();
    // The result is copied out first; the delete that follows runs the destructor, which saves the
    // defaults and clears ProgramForm.
    const recordingactions::ProgrammeWindowResult r = w->Result();
    delete w;
    return r;
}

// Registers RunProgramForm as the function that opens this window. InstallMainMenuOpeners calls it
// before it fills the openers, so the runner is in place when the menu can be used.
void InstallProgrammeWindow() { recordingactions::SetProgrammeWindowRunner(&RunProgramForm); }
