/*
 * Tests the A/D side of a connected gauge from two tool windows: one queries the enabled channels
 * and keeps running statistics in a table, the other assembles a MAX1231 command from its controls
 * and sends it. Work on the gauge starts with BeginJob and then FindQUELD; the EEPROM clear and
 * the MAX1231 command must also get through GaugeGate before they are sent. A window can be
 * deleted while it waits, so the longer handlers hold a QPointer to themselves and test it before
 * touching members again. The table model edits the rows' enable flags, and the passes fill in the
 * readings.
 */
#include "service/Adtest.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "platform/SaveFile.h"
#include "platform/Ticks.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

TADForm* ADForm = nullptr;
TMAX1231Form* MAX1231Form = nullptr;

namespace {

// Other code relies on this order: column 2 is the check box, 3 to 9 follow the value array in
// data(), and 7 to 9 are the extended columns that can be hidden.
const char* const kColumns[10] = {"Channel", "Measurement", "Enable", "Minimum", "Average",
                                  "Maximum", "Latest", "Raw", "SW Zero", "SW Span"};

}  // namespace

QVariant ADTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= service::kADRows)
        return {};
    const service::ADRow& r = m_rows[size_t(index.row())];
    if (index.column() == 2)
        return role == Qt::CheckStateRole ? QVariant(r.enabled ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::BackgroundRole && r.failed)
        return QColor(255, 200, 200);
    if (role == Qt::ToolTipRole && r.failed)
        return QStringLiteral("The last query of this row got no number");
    if (role != Qt::DisplayRole)
        return {};
    // Listed in column order from column 3: column 6 reads values[3], the latest reading, and
    // column 9 reads values[6], the span.
    const float values[] = {r.minimum, r.average, r.maximum, r.latest, r.raw, r.zero, r.span};
    switch (index.column()) {
    case 0: return index.row() + 1;
    case 1: return r.name;
    default: return QString::number(double(values[index.column() - 3]), 'f', 3);
    }
}

// Only the Enable column can be edited; pass() skips a row whose box is cleared.
bool ADTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.column() != 2 || role != Qt::CheckStateRole)
        return false;
    m_rows[size_t(index.row())].enabled = value.toInt() == Qt::Checked;
    emit dataChanged(index, index);
    return true;
}

QVariant ADTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 10)
        return QString::fromLatin1(kColumns[section]);
    return {};
}

Qt::ItemFlags ADTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 2)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// pass() writes to the rows without going through setData, so the view has to be told that the
// whole table may have changed.
void ADTableModel::Redraw()
{
    emit dataChanged(index(0, 0), index(service::kADRows - 1, 9));
}

namespace {

// The table is never narrower than its shown columns: none is cut or needs
// sideways scrolling.
void FitColumns(QTableView* t)
{
    // The constructor's widths add up to 64 + 150 + 50 + 7 * 80 = 824, or 584 with the three
    // extended columns hidden. Room for the vertical scroll bar and both frame edges comes on top.
    int w = 0;
    for (int c = 0; c < t->model()->columnCount(); ++c)
        if (!t->isColumnHidden(c))
            w += t->columnWidth(c);
    t->setMinimumWidth(w + t->verticalScrollBar()->sizeHint().width() + 2 * t->frameWidth() + 2);
}

}  // namespace

TADForm::TADForm(QWidget* owner) : TToolWindow(owner), m_rows(service::MakeADRows())
{
    setWindowTitle(QStringLiteral("A/D Tests"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* top = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    top->setMenuBar(menus);
    menus->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Save"));
    QMenu* adv = menus->addMenu(QStringLiteral("&Advanced"));
    adv->addAction(QStringLiteral("Clear &EEPROM"), this, &TADForm::AdvancedCEItemClick);
    QAction* ext = adv->addAction(QStringLiteral("&Show Extended"));
    ext->setCheckable(true);
    ext->setChecked(true);
    // Connected after setChecked, so building the menu does not call the handler while the table
    // it works on does not exist.
    connect(ext, &QAction::toggled, this, &TADForm::AdvancedExtendedItemClick);
    adv->addAction(QStringLiteral("MAX1231 Tests"), this, [this] { AdvancedMAX1231ItemClick(); });

    m_model = new ADTableModel(m_rows, this);
    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    // Narrow enough that every column shows in the window's 870 (630 without
    // the extended columns) pixels; the channel numbers need little room.
    const int widths[10] = {64, 150, 50, 80, 80, 80, 80, 80, 80, 80};
    for (int c = 0; c < 10; ++c)
        m_table->setColumnWidth(c, widths[c]);
    FitColumns(m_table);
    top->addWidget(m_table);
    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_loop = new QPushButton(QStringLiteral("&Loop"), this);
    connect(m_ok, &QPushButton::clicked, this, &TADForm::OKButtonClick);
    connect(m_close, &QPushButton::clicked, this, &TADForm::CloseButtonClick);
    connect(m_loop, &QPushButton::clicked, this, &TADForm::LoopButtonClick);
    for (QPushButton* b : {m_ok, m_close, m_loop})
        buttons->addWidget(b);
    top->addLayout(buttons);
    auto* bar = new QStatusBar(this);
    m_hint = new QLabel(this);
    m_serial = new QLabel(this);
    m_count = new QLabel(this);
    bar->addWidget(m_hint, 6);
    bar->addWidget(m_serial, 2);
    bar->addWidget(m_count, 1);
    top->addWidget(bar);
    resize(870, 520);

    const bool leased = TakeLease();
    m_ok->setEnabled(leased);
    m_loop->setEnabled(leased);
}

// The MAX1231 window is deleted first, while this window's members still exist, instead of being
// left to the base class that destroys the remaining children. Its own destructor clears
// MAX1231Form.
TADForm::~TADForm()
{
    if (MAX1231Form && MAX1231Form->parent() == this)
        delete MAX1231Form;
    if (ADForm == this)
        ADForm = nullptr;
}

void TADForm::WindowClosing()
{
    m_looping = false;
    host::mainWindow().EndOperation();
}

QString TADForm::SerialPanel() const
{
    return m_serial->text();
}

QString TADForm::PassPanel() const
{
    return m_count->text();
}

// Runs one pass: finds the gauge, fetches serial number, zeros and spans if still needed, then
// measures each enabled row. False means that no gauge was found or that the window was deleted
// meanwhile, so a caller must test its own QPointer before using members. Rows that gave no number
// do not make the pass fail.
bool TADForm::pass()
{
    TVKTModule& m = *VKTModule;
    QPointer<TADForm> self(this);
    if (!mainroad::FindQUELD(m))
        return false;  // the search told the user; nothing is recorded
    if (!self)
        return false;
    // Asked only while the panel is empty; a query that fails is tried again on the next pass. The
    // panel shows the first five characters of the reply.
    if (m_serial->text().isEmpty() && m.SendQUELD(QStringLiteral("SN")))
        m_serial->setText(QStringLiteral("S/N: ") + m.GetVKTinS().left(5));
    // NaN as the fallback tells a missing reply apart from a true reading of 0.
    const float none = std::nanf("");
    // Zero and span are read only in the first pass that finds a gauge, which keeps later passes
    // shorter.
    if (!m_zeroSpanRead) {
        for (int n = 1; n <= service::kADRows; ++n) {
            service::ADRow& r = m_rows[size_t(n - 1)];
            if (!r.enabled)
                continue;
            // Gauge channels count from 1 and rows from 0: channel 3 asks OC3Z and OC3S and fills
            // m_rows[2]. A missing number becomes 0 here.
            const float z = m.GetQUELDFloat(QStringLiteral("OC%1Z").arg(n), none);
            const float s = m.GetQUELDFloat(QStringLiteral("OC%1S").arg(n), none);
            r.zero = std::isnan(z) ? 0 : z;
            r.span = std::isnan(s) ? 0 : s;
        }
        m_zeroSpanRead = true;
    }
    for (int n = 1; n <= service::kADRows; ++n) {
        service::ADRow& r = m_rows[size_t(n - 1)];
        if (!r.enabled)
            continue;
        const float v = m.GetQUELDFloat(QStringLiteral("MS%1").arg(n), none);
        const float raw = m.GetQUELDFloat(QStringLiteral("TC%1").arg(n), none);
        // A missing reading marks the row and stays out of its minimum, average and maximum, which
        // NaN would spoil.
        if (std::isnan(v)) {
            r.failed = true;  // not a sample
        } else {
            service::AddADSample(r, v);
        }
        if (!std::isnan(raw))
            r.raw = raw;
    }
    ++m_passes;
    m_count->setText(service::ADPassText(m_passes));
    m_model->Redraw();
    return true;
}

void TADForm::OKButtonClick()
{
    ToolJob job = BeginJob(QStringLiteral("A/D Test"));
    if (!job)
        return;
    pass();
}

// The same button starts and stops. A click during a loop arrives as a nested call from the event
// processing inside it, clears m_looping and returns; the outer call then leaves its loop and
// restores the caption.
void TADForm::LoopButtonClick()
{
    if (m_looping) {
        m_looping = false;  // the loop ends after the running pass
        return;
    }
    ToolJob job = BeginJob(QStringLiteral("A/D Loop"));
    if (!job)
        return;
    QPointer<TADForm> self(this);
    m_looping = true;
    m_loop->setText(QStringLiteral("&Stop"));
    // self comes first because m_looping and ClosePending() belong to a window that may already be
    // gone.
    while (self && m_looping && !ClosePending()) {
        if (!pass())
            break;
        platform::ProcessMessages();
    }
    // pass() also returns false for a deleted window, so the break above can lead here without
    // one.
    if (!self)
        return;
    m_looping = false;
    m_loop->setText(QStringLiteral("&Loop"));
}

void TADForm::CloseButtonClick()
{
    host::mainWindow().EndOperation();
    close();
}

// Erases the gauge's log in fixed steps: read its state, have the person confirm with the serial
// number in view, pass the gate, then send CE. Each step before the last can end the method with
// no clear sent.
void TADForm::AdvancedCEItemClick()
{
    ToolJob job = BeginJob(QStringLiteral("Clear EEPROM"));
    if (!job)
        return;
    TVKTModule& m = *VKTModule;
    if (!mainroad::FindQUELD(m))
        return;
    QPointer<TADForm> self(this);
    // Read before the question so that it can name the serial number, and kept so that the gate
    // gets the same reading in req.seen.
    const WaitingReadings held = GaugeGate::Read(m);
    if (!self)
        return;
    if (!held.known) {
        host::prompts().Message(QStringLiteral("The QUELD's status could not be read (%1).  Nothing was sent to it.").arg(held.problem),
                                QStringLiteral("Clear EEPROM"), host::Icon::Warning);
        host::mainWindow().EndOperation();
        return;
    }
    if (!service::ConfirmDestructive(
            QStringLiteral("Clear EEPROM erases the command and event log of QUELD %1; it cannot be read "
                           "afterwards. Upload the log first (Diagnostics, Command Log) if you need it.\n\n"
                           "Clear the EEPROM now?")
                .arg(held.serial),
            QStringLiteral("Clear EEPROM")))
        return;
    if (!self)
        return;
    // Right before the clear: the gauge the person named, as it was.
    GateRequest req{QStringLiteral("Clear EEPROM"), GateChange::Write};
    req.seen = held;
    req.what = QStringLiteral("Clear EEPROM");
    const GatePass pass = GaugeGate::Pass(m, req);
    if (!self)
        return;
    if (!pass) {
        if (!pass.Declined())
            host::prompts().Message(pass.Problem(), QStringLiteral("Clear EEPROM"), host::Icon::Warning);
        host::mainWindow().EndOperation();
        return;
    }
    // The log is listed again only over a clear the gauge confirmed.
    if (m.SendQUELD(QStringLiteral("CE")))
        m.SendQUELD(QStringLiteral("LN"));
    else
        host::prompts().Message(QStringLiteral("The QUELD did not confirm the clear (CE)."), QStringLiteral("Clear EEPROM"),
                                host::Icon::Warning);
    host::mainWindow().EndOperation();
}

void TADForm::AdvancedExtendedItemClick(bool checked)
{
    for (int c = 7; c < 10; ++c)
        m_table->setColumnHidden(c, !checked);
    FitColumns(m_table);
    // Applies the table's new minimum width first; otherwise the old one could still keep the
    // window wider than the 630 asked for below.
    if (layout())
        layout()->activate();
    resize(checked ? 870 : 630, height());
}

// Shows the MAX1231 window that is already open or builds one. Closing it deletes it and clears
// the pointer, so the next call starts with a fresh one.
TMAX1231Form* TADForm::AdvancedMAX1231ItemClick()
{
    if (!MAX1231Form)
        MAX1231Form = new TMAX1231Form(this);
    MAX1231Form->show();
    return MAX1231Form;
}

// Makes a new window at each call, and ADForm follows the latest. An older one that closes later
// leaves the pointer alone, as its destructor compares first.
TADForm* OpenADForm(QWidget* owner)
{
    auto* w = new TADForm(owner);
    ADForm = w;
    w->show();
    return w;
}

// ---- MAX1231

namespace {

// Each button's id is its position in the list, so checkedId() gives the number that goes into
// AdcSetup: "Average 16 readings" is id 2. The button group belongs to the box and goes with it.
QGroupBox* radioGroup(QWidget* parent, const QString& caption, const QStringList& items, int selected,
                      QButtonGroup** group)
{
    auto* box = new QGroupBox(caption, parent);
    auto* l = new QVBoxLayout(box);
    auto* g = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box);
        g->addButton(b, i);
        l->addWidget(b);
        b->setChecked(i == selected);
    }
    *group = g;
    return box;
}

}  // namespace

TMAX1231Form::TMAX1231Form(TADForm* owner) : TToolWindow(owner), m_owner(owner)
{
    setWindowTitle(QStringLiteral("MAX1231 Tests"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* top = new QVBoxLayout(this);
    auto* menus = new QMenuBar(this);
    top->setMenuBar(menus);
    QMenu* file = menus->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Save"), this, &TMAX1231Form::FileSaveItemClick);
    file->addAction(QStringLiteral("Save &As"), this, &TMAX1231Form::FileSaveAsItemClick);
    m_append = menus->addMenu(QStringLiteral("&Options"))->addAction(QStringLiteral("&Append Readings"));
    m_append->setCheckable(true);

    QStringList channels;
    const char* chn[] = {"CHNL1", "CHNL2", "CHNL3", "Vcc", "Vxdcri", "Vxdcre", "Vcap", "Vbat", "Isns0/unused",
                         "Vraw", "CellX3", "Vusb", "Isns1/unused", "Isns2/unused", "Isns3/unused", "*CNVST"};
    for (int i = 0; i < 16; ++i)
        channels << QStringLiteral("Channel %1 (%2)").arg(i).arg(QString::fromLatin1(chn[i]));
    auto* grid = new QGridLayout;
    // The indices of m_groups are fixed here: 0 channel, 1 clock, 2 reference, 3 scan, 4 NSCAN, 5
    // averaging. Setup() and SetSetup() use the same numbers.
    grid->addWidget(radioGroup(this, QStringLiteral("Channel 'N'"), channels, 0, &m_groups[0]), 0, 0, 3, 1);
    grid->addWidget(radioGroup(this, QStringLiteral("Clock Mode"),
                               {"Internal clock, internal timing, *CNVST", "Internal clock, *CNVST timing",
                                "Internal clock, internal timing, no *CNVST", "External clock, SCLK timing, no *CNVST"},
                               2, &m_groups[1]), 0, 1);
    grid->addWidget(radioGroup(this, QStringLiteral("Reference"),
                               {"Internal reference, shut down", "External reference, no delay",
                                "Internal reference, no delay", "External differential (unused)"},
                               0, &m_groups[2]), 1, 1);
    grid->addWidget(radioGroup(this, QStringLiteral("Scan Type"),
                               {"Scan channels 0 -> N", "Scan channels N -> Max", "Scan channel N repeatedly using NSCAN",
                                "Scan channel N once only"},
                               0, &m_groups[3]), 2, 1);
    grid->addWidget(radioGroup(this, QStringLiteral("NSCAN"), {"NSCAN = 4", "NSCAN = 8", "NSCAN = 12", "NSCAN = 16"}, 0,
                               &m_groups[4]), 0, 2);
    grid->addWidget(radioGroup(this, QStringLiteral("Averaging"),
                               {"Average 4 readings", "Average 8 readings", "Average 16 readings",
                                "Average 32 readings", "No averaging"},
                               4, &m_groups[5]), 1, 2);
    auto* flags = new QGroupBox(QStringLiteral("Flags"), this);
    auto* fl = new QVBoxLayout(flags);
    m_temperature = new QCheckBox(QStringLiteral("Enable Temperature"), flags);
    fl->addWidget(m_temperature);
    // The order must match the flag arrays in Setup() and SetSetup(). It is what separates the two
    // "Clear FIFO only" boxes: index 1 sets resetMainFifoOnly and index 4 resetEndFifoOnly.
    const char* flagNames[8] = {"Send Reset at start", "Clear FIFO only", "Send Reset at end", "Send Reset at loop",
                                "Clear FIFO only", "Bypass Setup Bytes", "Read FIFO in loops", "Loop from beginning"};
    for (int i = 0; i < 8; ++i) {
        m_flags[size_t(i)] = new QCheckBox(QString::fromLatin1(flagNames[i]), flags);
        fl->addWidget(m_flags[size_t(i)]);
        connect(m_flags[size_t(i)], &QCheckBox::toggled, this, [this] { BuildAdcCommand(); });
    }
    connect(m_temperature, &QCheckBox::toggled, this, [this] { BuildAdcCommand(); });
    grid->addWidget(flags, 2, 2);
    auto* timing = new QGroupBox(QStringLiteral("Timing"), this);
    auto* tl = new QGridLayout(timing);
    const char* timingNames[5] = {"1st *CNVST Delay", "*CNVST Delay", "Delay between pulses", "Loop Count", "Loop Delay"};
    for (int i = 0; i < 5; ++i) {
        tl->addWidget(new QLabel(QString::fromLatin1(timingNames[i]), timing), i, 0);
        m_timing[size_t(i)] = new QSpinBox(timing);
        m_timing[size_t(i)]->setRange(0, 255);
        tl->addWidget(m_timing[size_t(i)], i, 1);
        connect(m_timing[size_t(i)], &QSpinBox::editingFinished, this, [this] { BuildAdcCommand(); });
        connect(m_timing[size_t(i)], qOverload<int>(&QSpinBox::valueChanged), this, [this] { BuildAdcCommand(); });
    }
    grid->addWidget(timing, 0, 3, 3, 1);
    // idClicked reports only clicks, not setChecked(), which is why SetSetup() rebuilds the
    // command itself.
    for (QButtonGroup* g : m_groups)
        connect(g, &QButtonGroup::idClicked, this, [this] { BuildAdcCommand(); });
    top->addLayout(grid);
    m_pane = new QPlainTextEdit(this);
    m_pane->setReadOnly(true);
    top->addWidget(m_pane);
    auto* buttons = new QHBoxLayout;
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    connect(m_apply, &QPushButton::clicked, this, &TMAX1231Form::ButtonApplyClick);
    connect(closeButton, &QPushButton::clicked, this, [this] {
        host::mainWindow().EndOperation();
        close();
    });
    buttons->addWidget(m_apply);
    buttons->addWidget(closeButton);
    top->addLayout(buttons);
    auto* bar = new QStatusBar(this);
    m_status = new QLabel(this);
    bar->addWidget(m_status, 1);
    top->addWidget(bar);
    // Last, because it reads all the setup controls and writes to m_status; it shows the command
    // for the default choices.
    BuildAdcCommand();
}

TMAX1231Form::~TMAX1231Form()
{
    if (MAX1231Form == this)
        MAX1231Form = nullptr;
}

service::AdcSetup TMAX1231Form::Setup() const
{
    service::AdcSetup s;
    s.channel = m_groups[0]->checkedId();
    s.clock = m_groups[1]->checkedId();
    s.reference = m_groups[2]->checkedId();
    s.scan = m_groups[3]->checkedId();
    s.nscan = m_groups[4]->checkedId();
    s.average = m_groups[5]->checkedId();
    s.temperature = m_temperature->isChecked();
    bool* flags[8] = {&s.resetMain, &s.resetMainFifoOnly, &s.resetEnd, &s.resetLoop,
                      &s.resetEndFifoOnly, &s.noSetup, &s.fifoRead, &s.loopAll};
    for (int i = 0; i < 8; ++i)
        *flags[i] = m_flags[size_t(i)]->isChecked();
    for (int i = 0; i < 5; ++i)
        s.timing[size_t(i)] = m_timing[size_t(i)]->value();
    return s;
}

// The reverse of Setup(). An id without a button leaves that group as it was, and the spin boxes
// limit timing values to 0 to 255, so 300 becomes 255.
void TMAX1231Form::SetSetup(const service::AdcSetup& s)
{
    const int ids[6] = {s.channel, s.clock, s.reference, s.scan, s.nscan, s.average};
    for (int i = 0; i < 6; ++i)
        if (QAbstractButton* b = m_groups[size_t(i)]->button(ids[i]))
            b->setChecked(true);
    m_temperature->setChecked(s.temperature);
    const bool flags[8] = {s.resetMain, s.resetMainFifoOnly, s.resetEnd, s.resetLoop,
                           s.resetEndFifoOnly, s.noSetup, s.fifoRead, s.loopAll};
    for (int i = 0; i < 8; ++i)
        m_flags[size_t(i)]->setChecked(flags[i]);
    for (int i = 0; i < 5; ++i)
        m_timing[size_t(i)]->setValue(s.timing[size_t(i)]);
    BuildAdcCommand();
}

// Turns the present controls into the command text through the service function of the same name.
// The status line is updated on the way, so it shows the same string that ButtonApplyClick sends.
QString TMAX1231Form::BuildAdcCommand()
{
    const QString c = service::BuildAdcCommand(Setup());
    m_status->setText(QStringLiteral("Command String is: ") + c);
    return c;
}

void TMAX1231Form::SetAppendReadings(bool on)
{
    m_append->setChecked(on);
}

QString TMAX1231Form::PaneText() const
{
    return m_pane->toPlainText();
}

QString TMAX1231Form::StatusText() const
{
    return m_status->text();
}

// Sends the command at most once and, if the window is still there, adds one outcome to the pane:
// no gauge, refused by the gate, failed with the reply if there is one, or the gauge's answer.
void TMAX1231Form::ButtonApplyClick()
{
    // The A/D window that owns this one counts the Apply as its own wait,
    // so neither window goes away under it.
    TToolWindow* holder = m_owner ? static_cast<TToolWindow*>(m_owner.data()) : this;
    ToolJob job = holder->BeginJob(QStringLiteral("MAX1231 Apply"));
    if (!job)
        return;
    BusyScope own = WindowJob(QStringLiteral("MAX1231 Apply"));
    QPointer<TMAX1231Form> self(this);
    m_apply->setEnabled(false);
    // Kept in a local, so the text reported is the text sent even if a control changes while the
    // gauge is awaited.
    const QString command = BuildAdcCommand();
    QString line;
    TVKTModule& m = *VKTModule;
    if (!mainroad::FindQUELD(m)) {
        line = command + QStringLiteral(": not sent, no QUELD answered");
    } else {
        // Sent regardless to a gauge that does not record; under a
        // recording only when a person agrees.
        GateRequest req{QStringLiteral("MAX1231 Apply"), GateChange::Write};
        req.what = QStringLiteral("Applying %1").arg(command);
        const GatePass pass = GaugeGate::Pass(m, req);
        if (!pass) {
            // A declined pass ends in ", the QUELD is recording", any other refusal in the gate's
            // problem in brackets.
            line = command + QStringLiteral(": not sent") +
                   (pass.Declined() ? QStringLiteral(", the QUELD is recording") : QStringLiteral(" (") + pass.Problem() + u')');
        } else if (!m.SendQUELD(command)) {
            const QString reply = m.GetVKTinS();
            line = command + QStringLiteral(": failed") + (reply.isEmpty() ? QString() : QStringLiteral(" (") + reply + u')');
        } else {
            line = m.GetVKTinS();
        }
    }
    if (!self)
        return;
    if (!m_append->isChecked())
        m_pane->clear();
    m_pane->appendPlainText(line);
    m_pane->verticalScrollBar()->setValue(m_pane->verticalScrollBar()->maximum());
    // The button was disabled from before the search, so a second click could not start another
    // Apply inside the first.
    m_apply->setEnabled(true);
}

// Writes the pane in the system's 8-bit encoding with a final line feed; characters that encoding
// lacks do not survive.
bool TMAX1231Form::savePane(const QString& fileName, QString* error)
{
    return platform::SaveFileSafely(fileName, m_pane->toPlainText().toLocal8Bit() + "\n", error);
}

void TMAX1231Form::FileSaveItemClick()
{
    if (m_fileName.isEmpty()) {
        FileSaveAsItemClick();
        return;
    }
    QString why;
    if (!savePane(m_fileName, &why))
        host::prompts().Message(why, QStringLiteral("Save"), host::Icon::Error);
}

void TMAX1231Form::FileSaveAsItemClick()
{
    const QString name = host::prompts().SaveFileName(QStringLiteral("Save As"), QString(), m_fileName,
                                                      host::SaveTypes::AnyName());
    if (name.isEmpty())
        return;
    QString why;
    if (!savePane(name, &why)) {
        host::prompts().Message(why, QStringLiteral("Save"), host::Icon::Error);
        return;
    }
    // Remembered only after a successful write, so a failed Save As leaves Save pointing at the
    // earlier file.
    m_fileName = name;
}
