/*
 * Works out one orifice gas flow rate from values typed into a modeless dialog. The constructor
 * builds the fields and fills them from a default FlowInput; the calculate button copies them back
 * into Flow, has them validated and evaluated, and shows the rate or the reason there is none.
 * Flow keeps the static pressure in psi throughout, while its field shows bar or psi as the host
 * asks, so the value is converted each time it crosses between the two. Closing deletes the
 * window, and its destructor then clears the global pointer.
 */
#include "recording/ui/Flowman.h"

#include <QFocusEvent>
#include <QFont>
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

#include <cmath>

#include "recording/ui/FlowShared.h"

TFlowFormManual* FlowFormManual = nullptr;

using widgets::EnterMovesFocus;
using widgets::Number;
using widgets::NumberField;
using widgets::SetNumber;
using widgets::ShowHint;

TFlowFormManual::TFlowFormManual(QWidget* owner) : QDialog(owner)
{
    setObjectName("FlowFormManual");
    setWindowTitle("Manual Flow Calculation Data");
    // close() therefore destroys the object, so nothing may use the window after it.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    auto* form = new QFormLayout;
    FlowValueStatic = NumberField(this, "FlowValueStatic", 2, "Static pressure");
    FlowLabelStatic = new QLabel("&Static Pressure (psig)", this);
    FlowLabelStatic->setBuddy(FlowValueStatic);
    form->addRow(FlowLabelStatic, FlowValueStatic);
    FlowValueDiff = NumberField(this, "FlowValueDiff", 2, "Differential pressure");
    auto* l = new QLabel("&Differential Pressure (in H2O)", this);
    l->setBuddy(FlowValueDiff);
    form->addRow(l, FlowValueDiff);
    FlowValueTemperature = NumberField(this, "FlowValueTemperature", 0, "Flowing temperature");
    l = new QLabel("Flowing &Temperature (F)", this);
    l->setBuddy(FlowValueTemperature);
    form->addRow(l, FlowValueTemperature);
    FlowValueGravity = NumberField(this, "FlowValueGravity", 3, "Specific gravity of the gas");
    l = new QLabel("Specific &Gravity of Gas", this);
    l->setBuddy(FlowValueGravity);
    form->addRow(l, FlowValueGravity);
    FlowValueOrifice = NumberField(this, "FlowValueOrifice", 3, "Orifice diameter");
    l = new QLabel("&Orifice Diameter (inch)", this);
    l->setBuddy(FlowValueOrifice);
    form->addRow(l, FlowValueOrifice);
    FlowValuePipe = NumberField(this, "FlowValuePipe", 3, "Internal pipe diameter");
    l = new QLabel("Internal &Pipe Diameter (inch)", this);
    l->setBuddy(FlowValuePipe);
    form->addRow(l, FlowValuePipe);

    FlowRadioGroupTap = new QGroupBox("T&ap", this);
    FlowRadioGroupTap->setObjectName("FlowRadioGroupTap");
    FlowTapFlange = new QRadioButton("F&lange Tap", FlowRadioGroupTap);
    FlowTapPipe = new QRadioButton("P&ipe Tap", FlowRadioGroupTap);
    auto* tapLayout = new QHBoxLayout(FlowRadioGroupTap);
    tapLayout->addWidget(FlowTapFlange);
    tapLayout->addWidget(FlowTapPipe);

    auto* rateTitle = new QLabel("Flow Rate (Mcf/d)", this);
    FlowValueRate = new QLabel("Flow Rate", this);
    FlowValueRate->setObjectName("FlowValueRate");
    QFont bold = FlowValueRate->font();
    bold.setBold(true);
    FlowValueRate->setFont(bold);
    FlowValueRate->setStyleSheet("color: blue;");

    FlowButtonRecalc = new QPushButton("Calculate &Flow", this);
    FlowButtonRecalc->setObjectName("FlowButtonRecalc");
    widgets::SetHint(FlowButtonRecalc, "Calculate Flow|Calculate the Flow based on entered data");
    FlowButtonClose = new QPushButton("Cancel", this);
    FlowButtonClose->setObjectName("FlowButtonClose");
    widgets::SetHint(FlowButtonClose, "Close|Close Manual Flow Calculation Window");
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
    fields->addLayout(form);
    fields->addWidget(FlowRadioGroupTap);
    fields->addWidget(rateTitle);
    fields->addWidget(FlowValueRate);
    auto* top = new QVBoxLayout(this);
    top->addWidget(new windowfit::FitScrollArea(body, this), 1);
    top->addLayout(buttons);
    top->addWidget(StatusBar);

    connect(FlowButtonRecalc, &QPushButton::clicked, this, [this] { FlowButtonRecalcClick(); });
    connect(FlowButtonClose, &QPushButton::clicked, this, [this] { FlowButtonCloseClick(); });
    for (QWidget* w : {static_cast<QWidget*>(FlowValueStatic), static_cast<QWidget*>(FlowValueDiff),
                       static_cast<QWidget*>(FlowValueTemperature),
                       static_cast<QWidget*>(FlowValueGravity),
                       static_cast<QWidget*>(FlowValueOrifice), static_cast<QWidget*>(FlowValuePipe),
                       static_cast<QWidget*>(FlowButtonRecalc),
                       static_cast<QWidget*>(FlowButtonClose)})
        w->installEventFilter(this);

    // Defaults; the differential starts empty.
    Flow = FlowInput{};
    // Only the display is converted: at about 14.5 psi per bar, 145 psi in Flow appears as 10.00
    // in bar mode.
    const bool bar = flowHost().PressureInBar();
    SetNumber(FlowValueStatic, bar ? Flow.StaticPressure / kPsiPerBar : Flow.StaticPressure, 2);
    SetNumber(FlowValueTemperature, Flow.Temperature, 0);
    SetNumber(FlowValueGravity, Flow.Gravity, 3);
    SetNumber(FlowValueOrifice, Flow.Orifice, 3);
    SetNumber(FlowValuePipe, Flow.Pipe, 3);
    FlowTapFlange->setChecked(true);
    FlowValueStatic->setFocus();
    windowfit::FitOnScreen(this);
}

// Clears the global only if it points here, so destroying one window cannot drop the pointer to
// another.
TFlowFormManual::~TFlowFormManual()
{
    if (FlowFormManual == this)
        FlowFormManual = nullptr;
}

void TFlowFormManual::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    FormActivate();
}

// Rewrites the static field from Flow at each show, as the host's unit may have changed meanwhile.
// Flow is only updated by a calculation, so a pressure typed but not yet calculated is replaced by
// the stored one.
void TFlowFormManual::FormActivate()
{
    const bool bar = flowHost().PressureInBar();
    FlowLabelStatic->setText(bar ? "Constant Value (bar)" : "Constant Value (psig)");
    SetNumber(FlowValueStatic, bar ? Flow.StaticPressure / kPsiPerBar : Flow.StaticPressure, 2);
}

// An orifice equal to the pipe passes. With orifice 2.5 and pipe 2 the user is told, the orifice
// field becomes 2 and the result is false.
bool TFlowFormManual::FlowValuePipeExit()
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

// Checks in two stages: orifice against pipe on the raw fields, then ValidateFlowInput on the
// filled Flow. Flow is overwritten before that second check, so after a refusal there it holds the
// refused values.
bool TFlowFormManual::FlowButtonRecalcClick()
{
    FlowButtonRecalc->setEnabled(false);
    // The destructor turns the button back on at every return below, including the refusals.
    struct Enable {
        QPushButton* b;
        ~Enable() { b->setEnabled(true); }
    } enableAgain{FlowButtonRecalc};

    // Repeated here because leaving the pipe field does not catch an orifice edited afterwards.
    // This check leaves both fields as typed.
    if (Number(FlowValueOrifice) > Number(FlowValuePipe)) {
        flowHost().Message(kOrificeMessage, kOrificeCaption);
        return false;
    }
    const bool bar = flowHost().PressureInBar();
    // The way back from the display: 10 typed in bar mode is stored as about 145 psi.
    Flow.StaticPressure = Number(FlowValueStatic) * (bar ? kPsiPerBar : 1.0);
    Flow.DiffPressure = Number(FlowValueDiff);
    Flow.Temperature = Number(FlowValueTemperature);
    Flow.Gravity = Number(FlowValueGravity);
    Flow.Orifice = Number(FlowValueOrifice);
    Flow.Pipe = Number(FlowValuePipe);
    Flow.Tap = FlowTapPipe->isChecked() ? 1 : 0;

    const std::string problem = ValidateFlowInput(Flow);
    if (!problem.empty()) {
        flowHost().Message(QString::fromStdString(problem), "Flow Input Error");
        return false;
    }
    const FlowResult r = EvaluateOrificeGasFlow(Flow);
    // Stored before the status is looked at, so the rate counts only if the method returned true.
    LastRate = r.Rate;
    if (r.Status != FlowStatus::Ok) {
        // Takes the place of an earlier rate, which would otherwise seem to belong to the new
        // input.
        FlowValueRate->setText("No value");
        flowHost().Message(
            QString::fromStdString(OutOfTableMessage(
                r.Status == FlowStatus::PressureOutOfTable ? 1 : 0,
                r.Status == FlowStatus::TemperatureOutOfTable ? 1 : 0)),
            "Flow Calculation");
        return false;
    }
    // The C locale gives a decimal point whatever the system's language: 1234.5 is shown as
    // 1234.50.
    FlowValueRate->setText(QLocale::c().toString(static_cast<double>(r.Rate), 'f', 2));
    return true;
}

void TFlowFormManual::FlowButtonCloseClick() { close(); }

void TFlowFormManual::keyPressEvent(QKeyEvent* ev)
{
    if (ev->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // A key used up here must not reach QDialog, whose own Enter handling presses the default
    // button.
    if (EnterMovesFocus(this, ev))
        return;
    QDialog::keyPressEvent(ev);
}

bool TFlowFormManual::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::FocusIn)
        ShowHint(StatusBar, obj);
    if (ev->type() == QEvent::FocusOut && obj == FlowValuePipe) {
        auto* fe = static_cast<QFocusEvent*>(ev);
        // Opening a popup or switching windows also takes the focus away, but the user has not
        // finished with the field then, so the orifice is left alone.
        if (fe->reason() != Qt::ActiveWindowFocusReason && fe->reason() != Qt::PopupFocusReason)
            FlowValuePipeExit();
    }
    return QDialog::eventFilter(obj, ev);
}
