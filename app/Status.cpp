/*
 * Shows one status document as labels, a small time grid and four channel rows, and passes six of
 * its values on to a host panel. The document is put in place first; ShowStatus and
 * FillStatusTable then turn it into text with the statusfmt helpers, and showEvent calls both each
 * time the window appears. With no document they change nothing, while ShowUnknown overwrites the
 * values with "unknown". Fresh queries and printing are left to the host, and without one those
 * actions do nothing. Close, Escape and a left click on a panel hide the window rather than
 * destroy it, so it keeps its document.
 */
#include "app/Status.h"

#include "platform/ui/StandardKeys.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "platform/ui/Hints.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

// Not set by the constructor; the destructor clears it only if it still points at the window being
// destroyed.
TStatusForm* StatusForm = nullptr;

// ---------------------------------------------------------------------------

namespace {
// Makes a bold red, right-aligned value label. The palette and font are copies, so they must be
// set back on the label to take effect; the parent owns the label.
QLabel* ValueLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}
}  // namespace

// Builds the whole window with placeholder texts, which stay until a status document or
// ShowUnknown replaces them. Child widgets are owned by their Qt parents, so the destructor
// deletes none of them. host_ is only borrowed and must outlive its use here.
TStatusForm::TStatusForm(QWidget* owner, StatusFormHost* panelHost) : QDialog(owner), host_(panelHost)
{
    setObjectName("StatusForm");
    setWindowTitle("QUELD Status");
    auto* outer = new QVBoxLayout(this);
    StatusLabelTitle = new QLabel("QUELD Extended Status", this);
    QFont tf = StatusLabelTitle->font();
    tf.setPointSize(tf.pointSize() + 4);
    tf.setBold(true);
    StatusLabelTitle->setFont(tf);
    StatusLabelTitle->setAlignment(Qt::AlignCenter);
    outer->addWidget(StatusLabelTitle);

    auto* top = new QHBoxLayout;
    auto* panel1 = new QFrame(this);
    panel1->setFrameShape(QFrame::StyledPanel);
    auto* g1 = new QGridLayout(panel1);
    // slot is the address of the member that receives the new label, so a row of the table below
    // is all a further value needs.
    struct Pair { const char* caption; const char* value; QLabel** slot; };
    const Pair pairs[] = {
        {"Well Name", "unknown", &StatusPnl1ValueWellname},
        {"Sample Rate", "00:00:05.00", &StatusPnl1ValueRate},
        {"Pressure Window", "0.00 PSI", &StatusPnl1ValueWindow},
        {"QUELD Status", "Not Recording", &StatusPnl1ValueStatus},
        {"QUELD S/N", "QUELD", &StatusPnl1ValueSN},
        {"Readings", "0", &StatusPnl1ValueReadings},
        {"Memory Free", "100%", &StatusPnl1ValueMemFree},
        {"Battery Voltage", "4.00 Volts", &StatusPnl1ValueBattery},
        {"Power Down Voltage", "3.30 Volts", &StatusPnl1ValuePowerDown},
    };
    int row = 0;
    for (const Pair& p : pairs) {
        auto* cap = new QLabel(p.caption, panel1);
        *p.slot = ValueLabel(p.value, panel1);
        g1->addWidget(cap, row, 0);
        g1->addWidget(*p.slot, row, 1);
        cap->installEventFilter(this);
        (*p.slot)->installEventFilter(this);
        // Only the power-down caption is kept in a member, because FillStatusTable shows or hides
        // it together with its value.
        if (p.slot == &StatusPnl1ValuePowerDown)
            StatusPnl1LabelPowerDown = cap;
        ++row;
    }
    widgets::SetHint(StatusPnl1ValueStatus, "Status of QUELD recording");
    // The filter goes on the panel and on its labels, so that a left click on either reaches
    // eventFilter and hides the window.
    panel1->installEventFilter(this);
    top->addWidget(panel1);

    auto* panel2 = new QFrame(this);
    panel2->setFrameShape(QFrame::StyledPanel);
    auto* g2 = new QVBoxLayout(panel2);
    // Every cell gets an item here because setRow and ShowUnknown use item() without a null check.
    // Column 0 holds the row names and is not written again.
    GridModel = new QStandardItemModel(3, 3, this);
    const char* heads[3] = {"QUELD Time & Date", "Last Recorded", "Start Time & Date"};
    for (int r = 0; r < 3; ++r) {
        GridModel->setItem(r, 0, new QStandardItem(QString::fromLatin1(heads[r])));
        for (int c = 1; c < 3; ++c)
            GridModel->setItem(r, c, new QStandardItem(QString()));
    }
    ExtStatusGrid2 = new QTableView(panel2);
    ExtStatusGrid2->setModel(GridModel);
    ExtStatusGrid2->horizontalHeader()->hide();
    ExtStatusGrid2->verticalHeader()->hide();
    ExtStatusGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ExtStatusGrid2->setSelectionMode(QAbstractItemView::NoSelection);
    ExtStatusGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ExtStatusGrid2->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ExtStatusGrid2->setColumnWidth(0, 160);
    ExtStatusGrid2->setColumnWidth(1, 80);
    ExtStatusGrid2->setColumnWidth(2, 110);
    ExtStatusGrid2->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    ExtStatusGrid2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ExtStatusGrid2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g2->addWidget(ExtStatusGrid2);
    g2->addStretch();
    panel2->installEventFilter(this);
    top->addWidget(panel2);
    outer->addLayout(top);

    StatusPanel3 = new QFrame(this);
    StatusPanel3->setFrameShape(QFrame::StyledPanel);
    auto* g3 = new QGridLayout(StatusPanel3);
    const char* h1[] = {"Channel", "Xdcr", "Label", "Measured", "", "Range", ""};
    const char* h2[] = {"", "Type", "", "Min", "Max", "Min", "Max"};
    // Grid column 0 is reserved for the channel number, so heading c stands in column c + 1. The
    // last two headings carry the rangeColumn property, by which they are found again further down
    // to be hidden.
    for (int c = 0; c < 7; ++c) {
        auto* a = new QLabel(h1[c], StatusPanel3);
        auto* b = new QLabel(h2[c], StatusPanel3);
        QFont f = a->font();
        f.setBold(true);
        a->setFont(f);
        b->setFont(f);
        g3->addWidget(a, 0, c + 1);
        g3->addWidget(b, 1, c + 1);
        if (c == 5)
            RangeHeading = a;
        if (c >= 5) {
            a->setProperty("rangeColumn", true);
            b->setProperty("rangeColumn", true);
        }
    }
    const char* defaults[4][6] = {{"Pressure", "WHP", "N/A", "N/A", "0.00", ">15000.0"},
                                  {"Pressure", "PSI", "N/A", "N/A", "0.00", "1000.0"},
                                  {"d/p Cell", "BFD", "N/A", "N/A", "0.00", "150.0"},
                                  {"Sys Temp", "SYSVAL", "N/A", "N/A", "0.00", "185.0"}};
    for (int d = 0; d < 4; ++d) {
        g3->addWidget(new QLabel(QString::number(d), StatusPanel3), d + 2, 0);
        // The order of these cells matches the headings, and FillStatusTable and ShowUnknown build
        // the same order. Cell 0 is the state, so the text for cell c comes from defaults[d][c -
        // 1]: for channel 1, cell 2 takes "PSI".
        QLabel** cells[7] = {&StatusPnl3ValueChnl[d], &StatusPnl3ValueType[d], &StatusPnl3ValueLabel[d],
                             &StatusPnl3ValueMin[d],  &StatusPnl3ValueMax[d],  &StatusPnl3ValueRngMin[d],
                             &StatusPnl3ValueRngMax[d]};
        for (int c = 0; c < 7; ++c) {
            *cells[c] = ValueLabel(c == 0 ? QStringLiteral("Not Active") : QString::fromLatin1(defaults[d][c - 1]),
                                   StatusPanel3);
            g3->addWidget(*cells[c], d + 2, c + 1);
            if (d != 3)
                (*cells[c])->installEventFilter(this);
        }
    }
    StatusPanel3->installEventFilter(this);
    outer->addWidget(StatusPanel3);

    auto* buttons = new QHBoxLayout;
    StatusButtonUpdate = new QPushButton("&Update", this);
    widgets::SetHint(StatusButtonUpdate, "Update|Read the status of the QUELD again");
    StatusButtonClose = new QPushButton("&Close", this);
    buttons->addStretch();
    buttons->addWidget(StatusButtonUpdate);
    buttons->addWidget(StatusButtonClose);
    outer->addLayout(buttons);
    StatusStatusBar = new QStatusBar(this);
    StatusStatusBar->setSizeGripEnabled(false);
    StatusStatusBar->installEventFilter(this);
    outer->addWidget(StatusStatusBar);
    connect(StatusButtonUpdate, &QPushButton::clicked, this, &TStatusForm::StatusButtonUpdateClick);
    // Connected to hide, not close, so the window and its document stay available for the next
    // show.
    connect(StatusButtonClose, &QPushButton::clicked, this, &QWidget::hide);

    StatusPopupMenu = new QMenu(this);
    widgets::GiveStandardKey(this, StatusPopupMenu->addAction("&Print Status", this, &TStatusForm::StatusPrintItemClick),
                             QKeySequence::Print);
    widgets::GiveStandardKey(this, StatusButtonClose, QKeySequence::Close);
    widgets::GiveHelpKey(this);
    StatusPopupMenu->addAction("&Close", this, &QWidget::hide);

    // Outside advanced mode the range columns stay out of sight.
    for (QLabel* l : StatusPanel3->findChildren<QLabel*>())
        if (l->property("rangeColumn").toBool())
            l->setVisible(settings::Current().AdvancedMode);
    // The range values have no property as the headings do; they are reached through their arrays.
    for (int d = 0; d < 4; ++d) {
        StatusPnl3ValueRngMin[d]->setVisible(settings::Current().AdvancedMode);
        StatusPnl3ValueRngMax[d]->setVisible(settings::Current().AdvancedMode);
    }
}

TStatusForm::~TStatusForm()
{
    if (StatusForm == this)
        StatusForm = nullptr;
}

// Stores the document without refreshing the labels; a visible window needs ShowStatus and
// FillStatusTable afterwards. The previous document is freed, so pointers from StatusFile() become
// stale.
void TStatusForm::SetStatusFile(const DFileVKT& doc) { statusFile = std::make_unique<DFileVKT>(doc); }

// Ownership moves here and the old document is freed. As with SetStatusFile, the labels do not
// change until they are filled again; with nullptr the fill methods return early and the old texts
// stay.
void TStatusForm::TakeStatusFile(std::unique_ptr<DFileVKT> doc) { statusFile = std::move(doc); }

// A row or column outside the grid has no item and gives an empty string.
QString TStatusForm::GridText(int row, int column) const
{
    QStandardItem* it = GridModel->item(row, column);
    return it ? it->text() : QString();
}

// The index is the panel row: ShowStatus pairs it with its own labels and passes it to the host,
// so the order must change in all these places together. Only the recording state can come back
// empty, when StatusText knows no text for the byte.
std::array<std::optional<QString>, 6> TStatusForm::PanelValues(const DFileVKT& d)
{
    std::array<std::optional<QString>, 6> v;
    v[0] = statusfmt::StatusText(d.StatusByte);
    v[1] = QString::fromLatin1(TextOf(d.SerialNumber).c_str());
    v[2] = QString::number(d.RecordCount);
    v[3] = statusfmt::MemoryFreeText(d.MemoryFree);
    // A negative voltage means that none was read. Otherwise the module words the text if there is
    // one, and the plain form is used without it: 3.6 gives "3.60 Volts".
    if (d.BatteryVoltage < 0)
        v[4] = QString::fromLatin1(UnknownText);
    else if (VKTModule)
        v[4] = VKTModule->VoltageText(d.BatteryVoltage);
    else
        v[4] = QString::number(d.BatteryVoltage, 'f', 2) + QStringLiteral(" Volts");
    v[5] = QString::fromLatin1(TextOf(d.WellName).c_str());
    return v;
}

void TStatusForm::ShowStatus()
{
    if (!statusFile)
        return;
    const auto values = PanelValues(*statusFile);
    // Same order as PanelValues: label 0 is the recording state, label 5 the well name.
    QLabel* const own[6] = {StatusPnl1ValueStatus,  StatusPnl1ValueSN,      StatusPnl1ValueReadings,
                            StatusPnl1ValueMemFree, StatusPnl1ValueBattery, StatusPnl1ValueWellname};
    for (int row = 0; row < 6; ++row) {
        // An empty value leaves both this window's label and the host's row at their last text.
        if (!values[static_cast<std::size_t>(row)])
            continue;
        const QString& text = *values[static_cast<std::size_t>(row)];
        own[row]->setText(text);
        if (host_)
            host_->SetStatusPanelValue(row, text);
    }
    // Without a module the level is 0, for which the caption shows an underscore in place of a
    // letter.
    const int rev = VKTModule ? VKTModule->GetRevLevel() : 0;
    setWindowTitle(statusfmt::CaptionText(rev));
}

// Fills what ShowStatus leaves out, from the same document, and applies the current advanced mode
// and pressure units, so a change of settings shows at the next fill. Some helper results may be
// empty, and their labels are then left as they are.
void TStatusForm::FillStatusTable()
{
    if (!statusFile)
        return;
    const DFileVKT& d = *statusFile;
    StatusPnl1LabelPowerDown->setVisible(settings::Current().AdvancedMode);
    StatusPnl1ValuePowerDown->setVisible(settings::Current().AdvancedMode);
    StatusPnl1ValueWellname->setText(QString::fromLatin1(TextOf(d.WellName).c_str()));
    StatusPnl1ValueRate->setText(statusfmt::SampleRateText(static_cast<uint32_t>(d.SampleRate)));
    if (const auto w = statusfmt::WindowText(d.SampleWindow, settings::Current().PressureUnits))
        StatusPnl1ValueWindow->setText(*w);

    // Writes the time and date cells of one grid row. An invalid row gets "N/A" in both, so that
    // an earlier time does not linger.
    auto setRow = [this](int row, bool valid, int date, int time) {
        const QString t = valid ? statusfmt::ClockHmText(time) : QStringLiteral("N/A");
        const QString dt = valid ? statusfmt::ShortDateText(date) : QStringLiteral("N/A");
        GridModel->item(row, 1)->setText(t);
        GridModel->item(row, 1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        GridModel->item(row, 2)->setText(dt);
    };
    // The gauge's clock is shown without a check, while the other two rows treat a date of 0 as
    // not set. The row numbers follow the headings given in the constructor.
    setRow(0, true, d.ClockDate, d.ClockTime);
    setRow(1, d.EndDate != 0, d.EndDate, d.EndTime);
    setRow(2, d.StartDate != 0, d.StartDate, d.StartTime);
    // The grid shows its texts whole at any scale.
    ExtStatusGrid2->resizeColumnsToContents();
    ExtStatusGrid2->resizeRowsToContents();
    // Computed after the resizing above, since the header lengths are the sums of the new column
    // widths and row heights; a hidden header still reports them. The frame counts twice, once for
    // each side.
    ExtStatusGrid2->setMinimumWidth(ExtStatusGrid2->horizontalHeader()->length() + 2 * ExtStatusGrid2->frameWidth() + 4);
    ExtStatusGrid2->setMinimumHeight(ExtStatusGrid2->verticalHeader()->length() + 2 * ExtStatusGrid2->frameWidth() + 4);

    // The active channels come from the shared run state, not from the document, so the two must
    // belong to the same status query for the rows to match their columns.
    const auto rows = statusfmt::ChannelRows(d, host::Run().ActiveChannels, settings::Current().PressureUnits);
    for (int r = 0; r < 4; ++r) {
        const statusfmt::ChannelRow& v = rows[static_cast<std::size_t>(r)];
        QLabel* cells[7] = {StatusPnl3ValueChnl[r],  StatusPnl3ValueType[r], StatusPnl3ValueLabel[r],
                            StatusPnl3ValueMin[r],   StatusPnl3ValueMax[r],  StatusPnl3ValueRngMin[r],
                            StatusPnl3ValueRngMax[r]};
        // texts[c] belongs to cells[c + 1], because cell 0 takes the state, which is a plain
        // string. An empty text leaves its cell alone: an active channel 0 has no type, so that
        // cell keeps what it showed.
        const std::optional<QString>* texts[6] = {&v.type, &v.label, &v.min, &v.max, &v.rangeMin, &v.rangeMax};
        cells[0]->setText(v.state);
        for (int c = 0; c < 6; ++c)
            if (texts[c]->has_value())
                cells[c + 1]->setText(**texts[c]);
        for (QLabel* l : cells)
            l->setEnabled(v.enabled);
        // Row 0 keeps its cells even when channel 0 is inactive. In rows 1 to 3 an inactive
        // channel leaves only its state in sight, and the range cells also need advanced mode.
        if (r > 0) {
            for (int c = 1; c < 7; ++c) {
                const bool range = c >= 5;
                cells[c]->setVisible(v.visible && (!range || settings::Current().AdvancedMode));
            }
        }
    }
    // The revision decides whether the power-down row shows a voltage, a fixed text or nothing.
    const int rev = VKTModule ? VKTModule->GetRevLevel() : 0;
    StatusPnl1ValuePowerDown->setText(statusfmt::PowerDownText(rev, d.OvlValue));
}

// Also undoes the hiding and greying that FillStatusTable may have applied to the channel rows.
// statusFile is not touched, so if a document is still held, the next show event writes its values
// over these.
void TStatusForm::ShowUnknown()
{
    const QString u = QString::fromLatin1(UnknownText);
    for (QLabel* l : {StatusPnl1ValueWellname, StatusPnl1ValueRate, StatusPnl1ValueWindow, StatusPnl1ValueStatus,
                      StatusPnl1ValueSN, StatusPnl1ValueReadings, StatusPnl1ValueMemFree, StatusPnl1ValueBattery,
                      StatusPnl1ValuePowerDown})
        l->setText(u);
    // Starts at column 1 to keep the row names in column 0.
    for (int r = 0; r < 3; ++r)
        for (int c = 1; c < 3; ++c)
            GridModel->item(r, c)->setText(u);
    // Nor is anything known of the channels or the board: no row keeps an
    // earlier gauge's state, names or figures.
    for (int r = 0; r < 4; ++r) {
        QLabel* cells[7] = {StatusPnl3ValueChnl[r],  StatusPnl3ValueType[r], StatusPnl3ValueLabel[r],
                            StatusPnl3ValueMin[r],   StatusPnl3ValueMax[r],  StatusPnl3ValueRngMin[r],
                            StatusPnl3ValueRngMax[r]};
        for (int c = 0; c < 7; ++c) {
            cells[c]->setText(u);
            cells[c]->setEnabled(true);
            // Cells 0 to 4 are shown in every row; the two range cells still follow advanced mode.
            cells[c]->setVisible(c < 5 || settings::Current().AdvancedMode);
        }
    }
    setWindowTitle(QStringLiteral("QUELD Status (rev. unknown)"));
    if (host_)
        host_->ClearStatusPanel();
}

// Hands this window to the host, which does the query; nothing is refreshed here.
void TStatusForm::StatusButtonUpdateClick()
{
    if (host_)
        host_->StatusUpdate(this);
}

// Prints the stored document, not the labels, so it needs both a host and a document.
void TStatusForm::StatusPrintItemClick()
{
    if (host_ && statusFile)
        host_->PrintStatusReport(*statusFile);
}

// Refills on every show, so a document replaced while the window was hidden appears without a
// further call.
void TStatusForm::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    ShowStatus();
    FillStatusTable();
}

// Escape hides directly instead of going through QDialog's reject().
void TStatusForm::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_Escape) {
        hide();
        ev->accept();
        return;
    }
    QDialog::keyPressEvent(ev);
}

// popup() returns at once; a chosen action runs later through its own connection.
void TStatusForm::contextMenuEvent(QContextMenuEvent* ev)
{
    StatusPopupMenu->popup(ev->globalPos());
}

// Status tips are offered to the window's own status bar first; QDialog sees the event only if the
// helper did not handle it.
bool TStatusForm::event(QEvent* ev) { return widgets::ForwardStatusTip(ev, StatusStatusBar) || QDialog::event(ev); }

// Runs for the widgets on which the constructor installed the filter. A left button release hides
// the window and is swallowed; other buttons pass on, so a right click can still open the context
// menu.
bool TStatusForm::eventFilter(QObject* o, QEvent* ev)
{
    if (ev->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(ev);
        if (me->button() == Qt::LeftButton) {
            StatusPanel1Click();
            return true;
        }
    }
    return QDialog::eventFilter(o, ev);
}
