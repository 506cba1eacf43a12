/*
 * Computes gas flow record by record from a differential-pressure column, integrates it into a
 * production column, and runs the dialog that collects the inputs. The Calculate button reads the
 * boxes into Flow, packs a FlowColumnJob and hands it to CalculateFlowColumn, which fills the flow
 * column and then runs ProductionStep, the step CalculateProductionColumn runs alone. The document
 * is reached through the FlowHost. The long loops let window events run, so both of these
 * calculations first take the document's busy hold. Flow keeps the static pressure in psi, while
 * its box shows bar or psi by the setting.
 */
#include "recording/ui/Flowcalc.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "platform/ui/FocusKeys.h"
#include "platform/ui/Hints.h"
#include "platform/ui/NumberFields.h"
#include "platform/ui/WindowFit.h"

#include <algorithm>
#include <cmath>

#include "recording/DFileVKT.h"
#include "recording/ui/Flowman.h"

// The window's destructor resets this pointer if it still refers to that window, so it does not
// dangle.
TFlowFormCalc* FlowFormCalc = nullptr;

namespace {
// Percent of done out of total, never dividing by zero.
int PercentOf(long long done, long long total)
{
    // The flow loop passes last - first as the total, which is 0 when a single record is
    // calculated.
    if (total <= 0)
        return 0;
    // Multiplying before dividing keeps the fraction: 51 of 300 gives 5100 / 300 = 17, where
    // dividing first would give 0. The long long type leaves room for the factor of 100.
    return static_cast<int>(std::clamp(done * 100 / total, 0LL, 100LL));
}

// A column's value, or no value when the row lies beyond its array.
double ValueAt(const DColVKT* col, int row)
{
    // A negative row has to be caught before the cast, which would turn -1 into a huge unsigned
    // index. A missing column gives the same no-value mark as a row past the end, so callers need
    // no bounds check of their own.
    if (!col || row < 0 || static_cast<std::size_t>(row) >= col->Values.size())
        return NoFlowValue();
    return col->Values[static_cast<std::size_t>(row)];
}
}  // namespace

// ---------------------------------------------------------------------------
// Calculations

bool AccumulateProductionColumn(FlowHost& host, double divisor)
{
    // Needs a production column that already exists, since none is added here. Refreshing the
    // extremes and marking the document changed are left to the caller.
    DFileVKT* doc = host.Document();
    if (!doc)
        return false;
    // This order must match the one in ProductionStep, which derives the divisor from its own
    // lookup. If the two differed, one column's values would be integrated with the other column's
    // divisor.
    int src = host.FindColumn(KindFlow);
    if (src < 0)
        src = host.FindColumn(KindTurbineFlow);
    const int prod = host.FindColumn(KindProduction);
    DColVKT* source = doc->Column(src);
    DColVKT* production = doc->Column(prod);
    if (!source || !production)
        return false;
    std::size_t n = static_cast<std::size_t>(doc->UsableRecords());
    // The integration gets raw pointers and a single length, so n must not exceed the shortest
    // array. With 1000 usable records but only 990 source values, n is 990.
    n = std::min({n, doc->Records->Times.size(), source->Values.size(), production->Values.size()});
    if (n == 0)
        return true;  // nothing to integrate

    host.ProgressText("Calculating Production...");
    // The progress callback captures nothing, so what it needs travels through this struct. It
    // lives on the stack, which is enough because it is used only during the call below.
    struct Ctx {
        FlowHost* host;
        std::size_t n;
    } ctx{&host, n};
    // The data() pointers stay in use while the callback lets window events run. Resizing one of
    // these vectors in that time would leave a dangling pointer, so the columns must keep their
    // size until the call returns.
    const bool ok = IntegrateProduction(
        doc->Records->Times.data(), source->Values.data(), n, divisor, production->Values.data(),
        [](void* p, std::size_t i) {
            auto* c = static_cast<Ctx*>(p);
            c->host->ProcessMessages();
            c->host->ProgressPercent(PercentOf(static_cast<long long>(i), static_cast<long long>(c->n)));
        },
        &ctx);
    host.ProgressClose();
    return ok;
}

namespace {
QString NoRoomMessage(const char* what)
{
    return QString("The data file already holds %1 columns, the most it can hold: there is no room for %2.")
        .arg(MaxColumns)
        .arg(what);
}

// Finds or adds the production column, chooses the scale for the source and integrates. With
// standalone false, the extremes and the changed mark are left to CalculateFlowColumn, which
// handles them once for both columns.
bool ProductionStep(FlowHost& host, bool standalone)
{
    DFileVKT* doc = host.Document();
    if (!doc)
        return false;
    // The integrated column also decides the divisor: the flow column when
    // there is one, else the turbine column.
    int src = host.FindColumn(KindFlow);
    // Remembered separately because src may be overwritten by the turbine column next, and the
    // choice of scale further down still depends on it.
    const bool flowSource = src >= 0;
    if (!flowSource)
        src = host.FindColumn(KindTurbineFlow);
    if (src < 0) {
        host.Message("No flow or turbine column found", "No Flow Column");
        return false;
    }
    // Only a missing production column needs room, so a full document that already has one passes.
    // The test comes before the redraw is suspended, which leaves this return nothing to restore.
    if (host.FindColumn(KindProduction) < 0 && doc->Records->ColumnCount >= MaxColumns) {
        host.Message(NoRoomMessage("the production column"), "Flow Calculation");
        return false;
    }
    host.SetRedraw(false);
    if (host.FindColumn(KindProduction) < 0)
        doc->AddColumn(KindProduction);
    // The index is looked up again because a newly added column had none before.
    DColVKT* production = doc->Column(host.FindColumn(KindProduction));
    if (!production) {
        // Each way out after SetRedraw(false) has to resume the redraw, or the readings table
        // would stay frozen.
        host.SetRedraw(true);
        return false;
    }
    // The flow scale needs no input from the document. The turbine scale depends on the units text
    // of the source column, and its own units are then written to the production column; with a
    // flow source the production units are left as they are.
    ProductionScale scale = FlowProductionScale();
    if (!flowSource) {
        scale = TurbineProductionScale(TextOf(doc->Column(src)->Units));
        CopyText(production->Units, scale.Units);
    }
    const bool ok = AccumulateProductionColumn(host, scale.Divisor);
    if (standalone) {
        host.RecalcData();
        host.MarkChanged();
    }
    host.SetRedraw(true);
    host.ShowData();
    return ok;
}
}  // namespace

namespace {
// Holds the document for a calculation (nested inside the window's own
// hold when the window started it).
BusyScope HoldDocument(FlowHost& host, const char* job)
{
    // The caller must keep the returned scope in a named local for the whole job, because a
    // temporary would be destroyed at the end of its statement. A host without a busy state yields
    // an empty scope.
    BusyState* state = host.DocumentBusy();
    return state ? BusyScope(*state, job) : BusyScope();
}
}  // namespace

// Integrates the existing flow or turbine readings without recalculating them. As the step runs
// standalone, it also refreshes the extremes and marks the document changed.
bool CalculateProductionColumn(FlowHost& host)
{
    BusyScope job = HoldDocument(host, "the production calculation");
    return ProductionStep(host, true);
}

// Job records are numbered from 1 and both ends are included. A pressure or temperature column of
// -1 means that the constant in job.Input applies. The result counts the records by outcome, and
// Ok tells that the pass ran to its end, not that each record got a value.
FlowColumnResult CalculateFlowColumn(FlowHost& host, const FlowColumnJob& job)
{
    FlowColumnResult res;
    if (!host.Document() || host.FindColumn(KindDPCell) < 0)
        return res;
    BusyScope hold = HoldDocument(host, "the flow column calculation");

    // Both columns must fit before anything changes: a flow column without
    // its production column is no result.
    {
        const DFileVKT* doc = host.Document();
        // Counts the columns still to be added. With one free place and both missing, the sum is
        // MaxColumns + 1 and the job is refused; if production already exists, the sum is
        // MaxColumns and it goes on.
        const int missing = int(host.FindColumn(KindFlow) < 0) + int(host.FindColumn(KindProduction) < 0);
        if (doc->Records->ColumnCount + missing > MaxColumns) {
            host.Message(NoRoomMessage("the flow and production columns"), "Flow Calculation");
            return res;
        }
    }

    host.SetRedraw(false);
    // The undo copy has to be taken before the columns are added, so that it holds the document as
    // it was.
    host.SaveUndo();
    DFileVKT* doc = host.Document();  // the undo copy may have replaced it
    bool added = true;
    if (host.FindColumn(KindFlow) < 0)
        added = doc->AddColumn(KindFlow);
    // Skipped when the flow column could not be added, so that added still reports the first
    // failure.
    if (added && host.FindColumn(KindProduction) < 0)
        added = doc->AddColumn(KindProduction);
    if (!added) {
        host.SetRedraw(true);
        return res;
    }
    host.UpdateView();

    // Column pointers are fetched only now, after the undo copy and the adds, as both can change
    // what the document holds.
    DColVKT* flow = doc->Column(host.FindColumn(KindFlow));
    const DColVKT* dp = doc->Column(host.FindColumn(KindDPCell));
    // The test is >= 0 because column 0 is a real source, offered in the window as "Internal
    // XDCR".
    const DColVKT* pcol = job.PressureColumn >= 0 ? doc->Column(job.PressureColumn) : nullptr;
    const DColVKT* tcol = job.TemperatureColumn >= 0 ? doc->Column(job.TemperatureColumn) : nullptr;

    // The range is kept inside the document.
    const int records = std::min<long long>(doc->UsableRecords(), flow ? flow->Values.size() : 0);
    // For 300 records, a job from 0 to 500 becomes 1 to 300, and i runs from 0 to 299. A missing
    // flow column makes records 0, so the loop does not run and flow is not dereferenced. A start
    // beyond the end also calculates nothing.
    const int first = std::max(1, job.FirstRecord);
    const int last = std::min(records, job.LastRecord);

    host.ProgressText("Calculating Flow...");
    for (int i = first - 1; i <= last - 1; ++i) {
        // The step follows the record index, not the count done. For records 150 to 450, i runs
        // from 149 to 449 and reports come at 200, 300 and 400, as 17, 50 and 83 percent.
        if (i % 100 == 0) {
            host.ProcessMessages();
            host.ProgressPercent(PercentOf(i - (first - 1), last - first));
        }
        // Each record starts from a fresh copy of the job's input, so one record's readings cannot
        // carry over into the next.
        FlowInput in = job.Input;
        in.DiffPressure = ValueAt(dp, i);
        // When a column is chosen, a missing reading stays missing; the constant does not fill in
        // for it.
        if (job.PressureColumn >= 0)
            in.StaticPressure = ValueAt(pcol, i);
        if (job.TemperatureColumn >= 0)
            in.Temperature = ValueAt(tcol, i);
        FlowResult r;
        // Records with a missing reading skip the flow formula and are counted as invalid,
        // together with those the formula itself rejects.
        if (std::isnan(in.DiffPressure) || std::isnan(in.StaticPressure) || std::isnan(in.Temperature)) {
            r.Rate = NoFlowValue();
            r.Status = FlowStatus::InvalidInput;
        } else {
            r = EvaluateOrificeGasFlow(in);
        }
        switch (r.Status) {
        case FlowStatus::Ok: ++res.Computed; break;
        case FlowStatus::PressureOutOfTable: ++res.PressureOutOfTable; break;
        case FlowStatus::TemperatureOutOfTable: ++res.TemperatureOutOfTable; break;
        case FlowStatus::InvalidInput: ++res.Invalid; break;
        }
        // The rate is stored whatever the status, so a value left from an earlier calculation does
        // not survive inside the range. Records outside the range keep theirs.
        flow->Values[static_cast<std::size_t>(i)] = r.Rate;
    }
    host.ProgressClose();

    // Runs after the whole loop because production is integrated over the entire flow column, not
    // just the chosen range.
    ProductionStep(host, false);
    host.RecalcData();
    host.MarkChanged();
    host.SetRedraw(true);

    // The messages wait until the redraw is back on, so the table can repaint behind the boxes.
    // Counting first gives one message for the whole run instead of one per record.
    if (res.PressureOutOfTable || res.TemperatureOutOfTable)
        host.Message(QString::fromStdString(
                         OutOfTableMessage(res.PressureOutOfTable, res.TemperatureOutOfTable)),
                     "Flow Calculation");
    if (res.Invalid)
        host.Message(QString("%1 records have readings that give no flow value (a temperature "
                             "at or below absolute zero, or no reading).")
                         .arg(res.Invalid),
                     "Flow Calculation");
    res.Ok = true;
    return res;
}

// ---------------------------------------------------------------------------
// Window

using widgets::Number;
using widgets::NumberField;
using widgets::SetNumber;

// Builds the fields with their default values. The source lists get only "Constant" here;
// FormActivate fills them from the document when the window is shown.
TFlowFormCalc::TFlowFormCalc(QWidget* owner) : QDialog(owner)
{
    setObjectName("FlowFormCalc");
    setWindowTitle("Data Input for Flow Calculation");
    // Qt deletes the window once it closes, so a caller must not use its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);

    auto* meter = new QFormLayout;
    FlowValueGravity = NumberField(this, "FlowValueGravity", 3, "Specific gravity of the gas");
    auto* l = new QLabel("Specific &Gravity of Gas", this);
    l->setBuddy(FlowValueGravity);
    meter->addRow(l, FlowValueGravity);
    FlowValueOrifice = NumberField(this, "FlowValueOrifice", 3, "Orifice diameter");
    l = new QLabel("&Orifice Diameter (inch)", this);
    l->setBuddy(FlowValueOrifice);
    meter->addRow(l, FlowValueOrifice);
    FlowValuePipe = NumberField(this, "FlowValuePipe", 3, "Internal pipe diameter");
    l = new QLabel("Internal &Pipe Diameter (inch)", this);
    l->setBuddy(FlowValuePipe);
    meter->addRow(l, FlowValuePipe);

    FlowRadioGroupTap = new QGroupBox(" T&ap ", this);
    FlowRadioGroupTap->setObjectName("FlowRadioGroupTap");
    FlowTapFlange = new QRadioButton("F&lange Tap", FlowRadioGroupTap);
    FlowTapPipe = new QRadioButton("P&ipe Tap", FlowRadioGroupTap);
    auto* tapLayout = new QHBoxLayout(FlowRadioGroupTap);
    tapLayout->addWidget(FlowTapFlange);
    tapLayout->addWidget(FlowTapPipe);
    FlowTapFlange->setChecked(true);

    auto* tempGroup = new QGroupBox(" Temperature ", this);
    auto* tempForm = new QFormLayout(tempGroup);
    FlowTempComboBox = new QComboBox(tempGroup);
    FlowTempComboBox->setObjectName("FlowTempComboBox");
    widgets::SetHint(FlowTempComboBox, "Temperature Source|Source of the flowing temperature");
    tempForm->addRow(new QLabel("Source", tempGroup), FlowTempComboBox);
    FlowValueTemperature = NumberField(tempGroup, "FlowValueTemperature", 0, "Flowing temperature");
    FlowLabelTemperature = new QLabel("Constant Value (F)", tempGroup);
    FlowLabelTemperature->setObjectName("FlowLabelTemperature");
    tempForm->addRow(FlowLabelTemperature, FlowValueTemperature);

    auto* pressGroup = new QGroupBox(" Pressure ", this);
    auto* pressForm = new QFormLayout(pressGroup);
    FlowPressureComboBox = new QComboBox(pressGroup);
    FlowPressureComboBox->setObjectName("FlowPressureComboBox");
    widgets::SetHint(FlowPressureComboBox, "Pressure Source|Source of the static pressure");
    pressForm->addRow(new QLabel("Source", pressGroup), FlowPressureComboBox);
    FlowValueStatic = NumberField(pressGroup, "FlowValueStatic", 2, "Static pressure");
    FlowLabelStatic = new QLabel("Constant Value (psig)", pressGroup);
    FlowLabelStatic->setObjectName("FlowLabelStatic");
    pressForm->addRow(FlowLabelStatic, FlowValueStatic);

    auto* recGroup = new QGroupBox("Records", this);
    auto* recLayout = new QHBoxLayout(recGroup);
    FlowValueStart = NumberField(recGroup, "FlowValueStart", 0, "First record to calculate");
    FlowValueEnd = NumberField(recGroup, "FlowValueEnd", 0, "Last record to calculate");
    auto* from = new QLabel("F&rom", recGroup);
    from->setBuddy(FlowValueStart);
    auto* to = new QLabel("t&o", recGroup);
    to->setBuddy(FlowValueEnd);
    recLayout->addWidget(from);
    recLayout->addWidget(FlowValueStart);
    recLayout->addWidget(to);
    recLayout->addWidget(FlowValueEnd);

    FlowButtonRecalc = new QPushButton("&Calculate", this);
    FlowButtonRecalc->setObjectName("FlowButtonRecalc");
    widgets::SetHint(FlowButtonRecalc, "Calculate|Calculate the flow column of the chosen records");
    FlowButtonClose = new QPushButton("Cancel", this);
    FlowButtonClose->setObjectName("FlowButtonClose");
    widgets::SetHint(FlowButtonClose, "Cancel|Close without calculating");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FlowButtonRecalc);
    buttons->addWidget(FlowButtonClose);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);

    // The fields scroll when the screen is too small for them (large
    // fonts); the buttons and the hints stay in sight.
    auto* body = new QWidget;
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addLayout(meter);
    fields->addWidget(FlowRadioGroupTap);
    fields->addWidget(tempGroup);
    fields->addWidget(pressGroup);
    fields->addWidget(recGroup);
    auto* top = new QVBoxLayout(this);
    top->addWidget(new windowfit::FitScrollArea(body, this), 1);
    top->addLayout(buttons);
    top->addWidget(StatusBar);

    connect(FlowButtonRecalc, &QPushButton::clicked, this, [this] { FlowButtonRecalcClick(); });
    connect(FlowButtonClose, &QPushButton::clicked, this, [this] { FlowButtonCloseClick(); });
    // The activated signal comes only from a choice by the user, so refilling the lists in code
    // does not trigger these handlers or move the focus. FormActivate therefore sets the enabled
    // states itself.
    connect(FlowTempComboBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { FlowTempComboBoxChange(); });
    connect(FlowPressureComboBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { FlowPressureComboBoxChange(); });
    for (QWidget* w : std::initializer_list<QWidget*>{
             FlowValueGravity, FlowValueOrifice, FlowValuePipe, FlowTempComboBox,
             FlowValueTemperature, FlowPressureComboBox, FlowValueStatic, FlowValueStart,
             FlowValueEnd, FlowButtonRecalc, FlowButtonClose})
        w->installEventFilter(this);

    Flow = FlowInput{};
    const bool bar = flowHost().PressureInBar();
    SetNumber(FlowValueGravity, Flow.Gravity, 3);
    SetNumber(FlowValueOrifice, Flow.Orifice, 3);
    SetNumber(FlowValuePipe, Flow.Pipe, 3);
    SetNumber(FlowValueTemperature, Flow.Temperature, 0);
    // Flow holds psi, so the value is divided for display in bar; ReadInputs multiplies by the
    // same factor on the way back.
    SetNumber(FlowValueStatic, bar ? Flow.StaticPressure / kPsiPerBar : Flow.StaticPressure, 2);
    // The item data holds the column index, and -1 stands for no column.
    FlowTempComboBox->addItem("Constant", -1);
    FlowPressureComboBox->addItem("Constant", -1);
    windowfit::FitOnScreen(this);
}

TFlowFormCalc::~TFlowFormCalc()
{
    // The test keeps a pointer that already refers to another window from being cleared.
    if (FlowFormCalc == this)
        FlowFormCalc = nullptr;
}

void TFlowFormCalc::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    // Each show reloads the sources and sets the record range back to the whole document.
    FormActivate();
}

namespace {
// Refills a source list, keeping the previous choice when it is still a
// valid index, else "Constant".
void FillSources(QComboBox* box, const std::vector<std::pair<QString, int>>& items)
{
    // Has to be read before clear(), which resets the current index to -1.
    const int previous = box->currentIndex();
    box->clear();
    for (const auto& it : items)
        box->addItem(it.first, it.second);
    // What is kept is the position in the list, not the text or the column. A position past the
    // new end falls back to entry 0, "Constant".
    box->setCurrentIndex(previous >= 0 && previous < box->count() ? previous : 0);
    box->setMaxVisibleItems(std::max(1, box->count()));
}
}  // namespace

void TFlowFormCalc::FormActivate()
{
    FlowHost& host = flowHost();
    const DFileVKT* doc = host.Document();
    // The default range is record 1 to the record count. Without a document the end is 0, which
    // gives an empty range.
    SetNumber(FlowValueStart, 1, 0);
    SetNumber(FlowValueEnd, doc ? doc->RecordCount : 0, 0);

    auto kindOf = [doc](int c) {
        const DColVKT* col = doc ? doc->Column(c) : nullptr;
        return col ? col->Kind : -1;
    };
    const int columns = doc ? doc->Records->ColumnCount : 0;
    std::vector<std::pair<QString, int>> temps{{"Constant", -1}};
    // The channel number is also the column index. With three columns of kinds pressure,
    // temperature and pressure, this list gets Channel 1. The pressure list below gets Channel 2,
    // and its test of column 3 stops at columns > c.
    for (int c = 1; c <= 2; ++c)
        if (columns > c && kindOf(c) == KindTemperature)
            temps.push_back({QString("Channel %1").arg(c), c});
    FillSources(FlowTempComboBox, temps);

    std::vector<std::pair<QString, int>> pressures{{"Constant", -1}, {"Internal XDCR", 0}};
    for (int c = 1; c <= 3; ++c)
        if (columns > c && kindOf(c) == KindPressure)
            pressures.push_back({QString("Channel %1").arg(c), c});
    FillSources(FlowPressureComboBox, pressures);

    // Read after the refill, which may have changed the selection back to "Constant".
    const bool tempConst = SourceColumn(FlowTempComboBox) < 0;
    FlowLabelTemperature->setEnabled(tempConst);
    FlowValueTemperature->setEnabled(tempConst);
    const bool pressConst = SourceColumn(FlowPressureComboBox) < 0;
    FlowLabelStatic->setEnabled(pressConst);
    FlowValueStatic->setEnabled(pressConst);

    FlowValueGravity->setFocus();
    const bool bar = host.PressureInBar();
    FlowLabelStatic->setText(bar ? "Constant Value (bar)" : "Constant Value (psig)");
    // Shown again from Flow because the units setting may have changed since the window was built;
    // the label changes with it.
    SetNumber(FlowValueStatic, bar ? Flow.StaticPressure / kPsiPerBar : Flow.StaticPressure, 2);
}

int TFlowFormCalc::SourceColumn(const QComboBox* box) const
{
    // An empty list has no current data and counts as "Constant".
    const QVariant v = box->currentData();
    return v.isValid() ? v.toInt() : -1;
}

void TFlowFormCalc::FlowTempComboBoxChange()
{
    const bool constant = SourceColumn(FlowTempComboBox) < 0;
    // The box must be enabled before setFocus below, since a disabled widget does not take the
    // focus.
    FlowLabelTemperature->setEnabled(constant);
    FlowValueTemperature->setEnabled(constant);
    if (constant)
        FlowValueTemperature->setFocus();
    else
        FlowPressureComboBox->setFocus();
}

void TFlowFormCalc::FlowPressureComboBoxChange()
{
    const bool constant = SourceColumn(FlowPressureComboBox) < 0;
    FlowLabelStatic->setEnabled(constant);
    FlowValueStatic->setEnabled(constant);
    if (constant)
        FlowValueStatic->setFocus();
    else
        (FlowTapPipe->isChecked() ? FlowTapPipe : FlowTapFlange)->setFocus();
}

// Keeps the orifice no larger than the pipe. An orifice of 4 with a pipe of 3.5 brings the
// message, is set to 3.5 and returns false; equal values pass. False thus means that the box was
// corrected.
bool TFlowFormCalc::FlowValuePipeExit()
{
    const double orifice = Number(FlowValueOrifice);
    const double pipe = Number(FlowValuePipe);
    if (orifice > pipe) {
        flowHost().Message(kOrificeMessage, kOrificeCaption);
        SetNumber(FlowValueOrifice, pipe, 3);
        return false;
    }
    return true;
}

// Flow is overwritten before the check, so it holds the entered values even when they are refused
// and false is returned.
bool TFlowFormCalc::ReadInputs()
{
    const bool bar = flowHost().PressureInBar();
    Flow.Gravity = Number(FlowValueGravity);
    Flow.Orifice = Number(FlowValueOrifice);
    Flow.Pipe = Number(FlowValuePipe);
    // Brings the entry to psi, the unit Flow keeps.
    Flow.StaticPressure = Number(FlowValueStatic) * (bar ? kPsiPerBar : 1.0);
    Flow.Temperature = Number(FlowValueTemperature);
    Flow.Tap = FlowTapPipe->isChecked() ? 1 : 0;
    // The differential comes from the column; any positive number passes
    // the check of the constants.
    FlowInput check = Flow;
    check.DiffPressure = 1.0;
    const std::string problem = ValidateFlowInput(check);
    if (!problem.empty()) {
        flowHost().Message(QString::fromStdString(problem), "Flow Input Error");
        return false;
    }
    return true;
}

// Returns false both when the inputs are refused, which leaves the window open for correction, and
// when the calculation does not finish, which closes it.
bool TFlowFormCalc::FlowButtonRecalcClick()
{
    // Repeated here because the check on leaving a box watches only the pipe box, so an orifice
    // edited last would otherwise go unnoticed.
    FlowValuePipeExit();  // the orifice is lowered to the pipe when larger
    if (!ReadInputs())
        return false;
    FlowColumnJob job;
    job.Input = Flow;
    job.PressureColumn = SourceColumn(FlowPressureComboBox);
    job.TemperatureColumn = SourceColumn(FlowTempComboBox);
    // The range is passed on as entered; CalculateFlowColumn limits it to the records that exist.
    job.FirstRecord = static_cast<int>(std::lround(Number(FlowValueStart)));
    job.LastRecord = static_cast<int>(std::lround(Number(FlowValueEnd)));
    LastResult = CalculateFlowColumn(flowHost(), job);
    // Closes the window whatever the outcome. LastResult can still be read below because Qt defers
    // the deletion to the event loop.
    accept();
    return LastResult.Ok;
}

void TFlowFormCalc::FlowButtonCloseClick() { reject(); }

bool TFlowFormCalc::CalculateProduction() { return CalculateProductionColumn(flowHost()); }

// For a caller that brings its own divisor. Unlike CalculateProduction, it neither adds the column
// nor updates the extremes.
bool TFlowFormCalc::AccumulateProduction(double divisor)
{
    return AccumulateProductionColumn(flowHost(), divisor);
}

void TFlowFormCalc::keyPressEvent(QKeyEvent* ev)
{
    // Enter is offered to the focus handling first; if QDialog saw it first, it could press the
    // default button. Other keys, such as Escape, keep their usual effect.
    if (widgets::EnterMovesFocus(this, ev))
        return;
    QDialog::keyPressEvent(ev);
}

// Watches the fields without consuming their events: hints follow the focus, and leaving the pipe
// box starts the orifice check.
bool TFlowFormCalc::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::FocusIn)
        widgets::ShowHint(StatusBar, obj);
    if (ev->type() == QEvent::FocusOut && obj == FlowValuePipe) {
        auto* fe = static_cast<QFocusEvent*>(ev);
        // Switching to another window or opening a popup also takes the focus away, but the user
        // has not finished with the box then, so no message should appear.
        if (fe->reason() != Qt::ActiveWindowFocusReason && fe->reason() != Qt::PopupFocusReason)
            FlowValuePipeExit();
    }
    return QDialog::eventFilter(obj, ev);
}
