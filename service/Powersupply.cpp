/*
 * Builds the bench supply panel and ties its controls to a BenchSupplyLink, which does the
 * exchanges with the supply. Clicks go out as calls on the link; results come back through its
 * DisplayChanged signal to showDisplay, which copies the link's display state into digits, lamps,
 * switches and labels. The radio buttons pick the supply model, and with it the digit layout and
 * the controls that are enabled. The link must exist before any control is wired to it, and the
 * controls before the first model choice. OpenPowerSupplyForm keeps one panel in the global
 * pointer and shows it again on later calls.
 */
#include "service/Powersupply.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "service/SupplyWidgets.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

// Set by OpenPowerSupplyForm and cleared by the destructor, because the panel deletes itself on
// closing and the pointer would otherwise dangle.
TPowerSupplyForm* PowerSupplyForm = nullptr;

namespace {

const char* const kSection = "PowerSupply";

// 0x00BBGGRR values of the form as colours.
QColor bgr(unsigned v)
{
    // Red is the low byte and blue the high one: 0xFFFF00 gives red 0, green 255, blue 255, which
    // is aqua, and 0xFF0000 is blue.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

}  // namespace

TPowerSupplyForm::TPowerSupplyForm(QWidget* owner, platform::PortMap* map) : TToolWindow(owner)
{
    setWindowTitle(QStringLiteral("Power Supply Operation"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_link = std::make_unique<service::BenchSupplyLink>(&Waits());
    m_link->SetPortMap(map);

    // Port and rate from the settings, written back so they can be edited.
    if (VKTModule) {
        platform::IniFile ini;
        const QString file = VKTModule->SettingsFileName();
        // A load error skips the whole block: the default port and rate stay, and nothing is
        // written to a file that could not be read.
        if (ini.Load(file) != platform::IniFile::LoadResult::Error) {
            m_com = ini.ReadInteger(kSection, QStringLiteral("COM Port"), m_com);
            m_baud = ini.ReadInteger(kSection, QStringLiteral("Baud Rate"), m_baud);
            // Only a missing port key triggers the write. A rate that was already in the file was
            // read into m_baud above, so it is written back unchanged. When saving fails the user
            // gets a warning and the panel still opens with these values.
            if (!ini.ValueExists(kSection, QStringLiteral("COM Port"))) {
                ini.WriteInteger(kSection, QStringLiteral("COM Port"), m_com);
                ini.WriteInteger(kSection, QStringLiteral("Baud Rate"), m_baud);
                if (QString why; !ini.Save(&why))
                    host::prompts().Message(why, QStringLiteral("Settings"), host::Icon::Warning);
            }
        }
    }

    auto* top = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    top->setMenuBar(menus);
    QMenu* file = menus->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Write Port &Logs"), this, [this] { WritePortLogs(); });
    QMenu* options = menus->addMenu(QStringLiteral("&Options"));
    QMenu* colour = options->addMenu(QStringLiteral("LED Color"));
    auto* colours = new QActionGroup(this);
    const char* names[] = {"&Aqua", "&Blue", "&Green", "&Red"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = colour->addAction(QString::fromLatin1(names[i]));
        a->setCheckable(true);
        a->setChecked(i == 0);
        colours->addAction(a);
        // The index is all the handler gets, so the order of the names here must match its two
        // colour tables.
        connect(a, &QAction::triggered, this, [this, i] { OptionsColorMenuItemClick(i); });
    }
    QAction* active = options->addAction(QStringLiteral("&Show Active Only"));
    active->setCheckable(true);
    // Checked before the signal is connected: SetActiveOnly walks m_digits, whose pointers are
    // still null at this point.
    active->setChecked(true);
    connect(active, &QAction::toggled, this, &TPowerSupplyForm::SetActiveOnly);
    QAction* tilted = options->addAction(QStringLiteral("&Tilted"));
    tilted->setCheckable(true);
    connect(tilted, &QAction::toggled, this, &TPowerSupplyForm::SetSlanted);

    auto* grid = new QGridLayout;
    const char* rows[] = {"V Set", "V Out", "V Max", "I Set", "I Out"};
    // The captions are indexed by the same row numbers as m_digits and the link's display values,
    // so the three must keep one order. Column 0 holds the caption, which puts channel c in grid
    // column c + 1.
    for (int r = 0; r < service::SupplyRowCount; ++r) {
        grid->addWidget(new QLabel(QString::fromLatin1(rows[r]), this), r, 0);
        for (int c = 0; c < 3; ++c) {
            auto* d = new TDigitGroup(this);
            d->SetLitColor(bgr(0xFFFF00));
            d->SetUnlitColor(bgr(0x808000));
            m_digits[size_t(r)][size_t(c)] = d;
            grid->addWidget(d, r, c + 1);
        }
    }
    // The three switches share one handler, because the link takes all three output positions in a
    // single call.
    for (int c = 0; c < 3; ++c) {
        m_outputs[size_t(c)] = new TSlideSwitch(QStringLiteral("Output On"), QStringLiteral("Output Off"), this);
        grid->addWidget(m_outputs[size_t(c)], service::SupplyRowCount, c + 1);
        connect(m_outputs[size_t(c)], &TSlideSwitch::Clicked, this, &TPowerSupplyForm::VrSwOutput1Click);
    }
    top->addLayout(grid);

    auto* ledRow = new QHBoxLayout;
    m_cv = new TLed(QStringLiteral("CV"), this);
    m_cc = new TLed(QStringLiteral("CC"), this);
    m_unreg = new TLed(QStringLiteral("Unreg"), this);
    m_ot = new TLed(QStringLiteral("Overtemp"), this);
    m_rx = new TLed(QStringLiteral("RX"), this);
    m_tx = new TLed(QStringLiteral("TX"), this);
    for (TLed* l : {m_cv, m_cc, m_unreg, m_ot, m_rx, m_tx})
        ledRow->addWidget(l);
    top->addLayout(ledRow);

    auto* switches = new QHBoxLayout;
    m_lclRmt = new TSlideSwitch(QStringLiteral("PC Control"), QStringLiteral("Panel Control"), this);
    m_local = new TSlideSwitch(QStringLiteral("Local Enable"), QStringLiteral("Local Disable"), this);
    connect(m_lclRmt, &TSlideSwitch::Clicked, this, &TPowerSupplyForm::VrSwLclRmtClick);
    connect(m_local, &TSlideSwitch::Clicked, this, &TPowerSupplyForm::VrSwLocalClick);
    switches->addWidget(m_lclRmt);
    switches->addWidget(m_local);
    auto* typeBox = new QGroupBox(QStringLiteral("Supply"), this);
    auto* typeLayout = new QVBoxLayout(typeBox);
    m_type1786 = new QRadioButton(QStringLiteral("1786B - Single Supply"), typeBox);
    m_type9130 = new QRadioButton(QStringLiteral("9130 - Triple Supply"), typeBox);
    typeLayout->addWidget(m_type1786);
    typeLayout->addWidget(m_type9130);
    auto* types = new QButtonGroup(this);
    // The button ids are the index that RadioGroupPSTypeClick receives: 0 for the 1786B, 1 for the
    // 9130.
    types->addButton(m_type1786, 0);
    types->addButton(m_type9130, 1);
    m_type9130->setChecked(true);
    // idClicked comes from a user's click and not from setChecked, so the handler can set the
    // buttons itself without being called again.
    connect(types, &QButtonGroup::idClicked, this, &TPowerSupplyForm::RadioGroupPSTypeClick);
    switches->addWidget(typeBox);
    top->addLayout(switches);

    auto* entryRow = new QHBoxLayout;
    m_entry = new QDoubleSpinBox(this);
    // The same 0 to 32 that MilliUnits accepts. With two decimals the smallest step is 0.01, or 10
    // millivolts or milliamperes.
    m_entry->setRange(0, 32);
    m_entry->setDecimals(2);
    entryRow->addWidget(m_entry);
    m_setV = new QPushButton(QStringLiteral("Set Voltage"), this);
    m_setI = new QPushButton(QStringLiteral("Set Current"), this);
    m_setMax = new QPushButton(QStringLiteral("Set Maximum"), this);
    connect(m_setV, &QPushButton::clicked, this, &TPowerSupplyForm::Button3Click);
    connect(m_setI, &QPushButton::clicked, this, &TPowerSupplyForm::Button4Click);
    connect(m_setMax, &QPushButton::clicked, this, &TPowerSupplyForm::Button5Click);
    for (QPushButton* b : {m_setV, m_setI, m_setMax})
        entryRow->addWidget(b);
    top->addLayout(entryRow);

    auto* buttons = new QHBoxLayout;
    auto* status = new QPushButton(QStringLiteral("Update Status"), this);
    auto* continuous = new QPushButton(QStringLiteral("Continuous Status"), this);
    auto* info = new QPushButton(QStringLiteral("Read Info"), this);
    connect(status, &QPushButton::clicked, this, &TPowerSupplyForm::ButtonStatusClick);
    connect(continuous, &QPushButton::clicked, this, &TPowerSupplyForm::ButtonContinuousClick);
    connect(info, &QPushButton::clicked, this, &TPowerSupplyForm::Button6Click);
    buttons->addWidget(status);
    buttons->addWidget(continuous);
    buttons->addWidget(info);
    top->addLayout(buttons);

    auto* labels = new QHBoxLayout;
    m_sn = new QLabel(this);
    m_model = new QLabel(this);
    m_fw = new QLabel(this);
    for (QLabel* l : {m_sn, m_model, m_fw})
        labels->addWidget(l);
    top->addLayout(labels);

    auto* bar = new QStatusBar(this);
    m_outPanel = new QLabel(this);
    m_outPanel->setMinimumWidth(450);
    m_inPanel = new QLabel(this);
    m_inPanel->setMinimumWidth(50);
    bar->addWidget(m_outPanel, 9);
    bar->addWidget(m_inPanel, 1);
    top->addWidget(bar);

    // Connected before the model is set and the port opened, so a change the link signals during
    // those calls is shown. All the controls that showDisplay touches exist by now.
    connect(m_link.get(), &service::BenchSupplyLink::DisplayChanged, this, &TPowerSupplyForm::showDisplay);
    // Called by hand because checking the 9130 button above emits no idClicked; without it the
    // link's model and the digit layout would not be set here.
    RadioGroupPSTypeClick(1);
    if (!m_link->Open(m_com, m_baud)) {
        // The panel stays usable for its options; every exchange fails.
        m_outPanel->setText(m_link->OpenError());
    }
}

// The global is cleared only when it points to this panel, since a panel can also be constructed
// directly, without OpenPowerSupplyForm.
TPowerSupplyForm::~TPowerSupplyForm()
{
    m_link->Shutdown();
    if (PowerSupplyForm == this)
        PowerSupplyForm = nullptr;
}

bool TPowerSupplyForm::PortOpen() const
{
    return m_link->IsOpen();
}

// Stops the link before its port is closed. The destructor calls Shutdown once more afterwards, so
// Shutdown has to stand a second call.
void TPowerSupplyForm::WindowClosing()
{
    m_link->Shutdown();
    m_link->Close();
}

QString TPowerSupplyForm::OutputPanelText() const
{
    return m_outPanel->text();
}

QString TPowerSupplyForm::InputPanelText() const
{
    return m_inPanel->text();
}

// Copies the whole display state each time, whichever part of it changed. The serial, model and
// firmware labels take empty texts too, and so are blanked when the link has none.
void TPowerSupplyForm::showDisplay()
{
    const service::SupplyDisplay& d = m_link->Display();
    for (int r = 0; r < service::SupplyRowCount; ++r)
        for (int c = 0; c < 3; ++c)
            m_digits[size_t(r)][size_t(c)]->SetValue(d.values[size_t(r)][size_t(c)]);
    m_cv->SetLit(d.cv);
    m_cc->SetLit(d.cc);
    m_unreg->SetLit(d.unreg);
    m_rx->SetLit(d.rx);
    m_tx->SetLit(d.tx);
    // Only the 1786B moves the switches to the reported state, and of the output switches only the
    // first. With the 9130 selected they stay as the user left them.
    if (m_link->Model() == service::SupplyModel::PS1786B) {
        m_outputs[0]->SetPosition(d.outputs[0]);
        m_lclRmt->SetPosition(d.pcControl);
        m_local->SetPosition(d.local);
    }
    m_sn->setText(d.serial);
    m_model->setText(d.model);
    m_fw->setText(d.firmware);
    // An empty text leaves the old one standing, so the open error put here by the constructor
    // remains until the link has something to say.
    if (!d.outputPanel.isEmpty())
        m_outPanel->setText(d.outputPanel);
    if (!d.inputPanel.isEmpty())
        m_inPanel->setText(d.inputPanel);
}

// The button is disabled during the refresh so that it cannot start a second one. A direct call
// has no sender, b is then null and just the refresh runs. The button may be destroyed before
// RefreshStatus returns; the QPointer then turns null, and nothing else of the panel is touched
// after the call.
void TPowerSupplyForm::ButtonStatusClick()
{
    auto* b = qobject_cast<QPushButton*>(sender());
    if (b)
        b->setEnabled(false);
    QPointer<QPushButton> guard(b);
    m_link->RefreshStatus();
    if (guard)
        guard->setEnabled(true);
}

// One button both starts and stops the continuous reading, by inverting the state the link
// reports.
void TPowerSupplyForm::ButtonContinuousClick()
{
    m_link->SetContinuous(!m_link->Continuous());
}

void TPowerSupplyForm::VrSwLclRmtClick()
{
    m_link->SetPcControl(m_lclRmt->Position());
}

// Sends all three positions whichever switch was clicked, so the other two are repeated as they
// stand. The busy flag drops calls that arrive while SetOutputs is still running, including direct
// ones that disabled switches would not stop.
void TPowerSupplyForm::VrSwOutput1Click()
{
    if (m_outputsBusy)
        return;
    m_outputsBusy = true;
    for (TSlideSwitch* s : m_outputs)
        s->setEnabled(false);
    // The panel can be deleted while SetOutputs runs. In that case the function must return
    // without touching a member, the busy flag included.
    QPointer<TPowerSupplyForm> self(this);
    m_link->SetOutputs(m_outputs[0]->Position(), m_outputs[1]->Position(), m_outputs[2]->Position());
    if (!self)
        return;
    for (TSlideSwitch* s : m_outputs)
        s->setEnabled(true);
    m_outputsBusy = false;
}

// The one entry field serves volts and amperes alike; the button decides. An entry of 1.50 becomes
// 1500, sent as millivolts for 0 and 2 and as milliamperes for 1. A value MilliUnits refuses sends
// nothing.
void TPowerSupplyForm::setting(int which)
{
    int32_t milli = 0;
    if (!MilliUnits(m_entry->value(), &milli))
        return;
    if (which == 0)
        m_link->SetVoltage(milli);
    else if (which == 1)
        m_link->SetCurrent(milli);
    else
        m_link->SetMaximum(milli);
}

void TPowerSupplyForm::Button3Click()
{
    setting(0);
}

void TPowerSupplyForm::Button4Click()
{
    setting(1);
}

void TPowerSupplyForm::Button5Click()
{
    setting(2);
}

void TPowerSupplyForm::VrSwLocalClick()
{
    m_link->SetLocal(m_local->Position());
}

void TPowerSupplyForm::Button6Click()
{
    m_link->ReadInfo();
}

// Index 0 selects the 1786B and anything else the 9130. The link is told first, then the controls
// are brought in line.
void TPowerSupplyForm::RadioGroupPSTypeClick(int index)
{
    const bool single = index == 0;
    m_link->SetModel(single ? service::SupplyModel::PS1786B : service::SupplyModel::PS9130);
    // Matters for direct calls, such as the constructor's; after a click the button is already
    // checked.
    if (single != m_type1786->isChecked())
        (single ? m_type1786 : m_type9130)->setChecked(true);
    for (auto& row : m_digits)
        for (TDigitGroup* d : row) {
            // The 1786B shows values in the form 12.34, the 9130 in the form 12.345.
            d->SetDigits(single ? 4 : 5);
            d->SetDecimals(single ? 2 : 3);
        }
    // With the single supply, channels 2 and 3 of the voltage rows are lit in the colour the
    // constructor gives unlit segments, so they look switched off.
    const QColor lit = single ? bgr(0x808000) : bgr(0xFFFF00);
    for (TDigitGroup* d : {m_digits[service::RowVSet][1], m_digits[service::RowVSet][2],
                           m_digits[service::RowVOut][1], m_digits[service::RowVOut][2]})
        d->SetLitColor(lit);
    // The settings and the front-panel keys are the single supply's.
    for (QWidget* w : {static_cast<QWidget*>(m_setV), static_cast<QWidget*>(m_setI),
                       static_cast<QWidget*>(m_setMax), static_cast<QWidget*>(m_local)})
        w->setEnabled(single);
}

// Both tables are in menu order and in the 0x00BBGGRR form, each unlit colour being a darker shade
// of its lit one. An index outside 0 to 3 changes nothing.
void TPowerSupplyForm::OptionsColorMenuItemClick(int item)
{
    static const unsigned lit[4] = {0xFFFF00, 0xFF0000, 0x00FF00, 0x0000FF};
    static const unsigned unlit[4] = {0x202000, 0x400000, 0x004000, 0x000040};
    if (item < 0 || item > 3)
        return;
    for (auto& row : m_digits)
        for (TDigitGroup* d : row) {
            d->SetLitColor(bgr(lit[item]));
            d->SetUnlitColor(bgr(unlit[item]));
        }
}

void TPowerSupplyForm::SetActiveOnly(bool on)
{
    for (auto& row : m_digits)
        for (TDigitGroup* d : row)
            d->SetActiveOnly(on);
}

void TPowerSupplyForm::SetSlanted(bool on)
{
    for (auto& row : m_digits)
        for (TDigitGroup* d : row)
            d->SetSlanted(on);
}

// Without the settings module there is no folder to write to: the result is false and error keeps
// its old content, so a caller cannot count on a text.
bool TPowerSupplyForm::WritePortLogs(QString* error)
{
    if (!VKTModule)
        return false;
    return m_link->WriteLogs(VKTModule->GetSettingsFolder(), error);
}

// The owner counts only when a panel is created; an existing one keeps its first owner and is just
// shown and brought to the front.
TPowerSupplyForm* OpenPowerSupplyForm(QWidget* owner)
{
    if (!PowerSupplyForm)
        PowerSupplyForm = new TPowerSupplyForm(owner);
    PowerSupplyForm->show();
    PowerSupplyForm->raise();
    return PowerSupplyForm;
}
