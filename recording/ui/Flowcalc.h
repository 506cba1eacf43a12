// The flow window: adds a flow column and a cumulative-production column to
// the open data file, one orifice flow rate per record, and the production
// step on its own.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

#include "recording/GasFlow.h"
#include "recording/ui/FlowShared.h"

class DFileVKT;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

// ---------------------------------------------------------------------------
// The calculations of the flow window, without the window.

// Which column supplies the static pressure and the temperature: -1 the
// constant, otherwise a column index of the document.
struct FlowColumnJob {
    FlowInput Input;         // constants and meter; pressure in psig
    int PressureColumn = -1;
    int TemperatureColumn = -1;
    int FirstRecord = 1;     // 1-based, inclusive; clamped to the document
    int LastRecord = 0;
};

struct FlowColumnResult {
    bool Ok = false;
    std::size_t Computed = 0;          // records whose flow was computed
    std::size_t PressureOutOfTable = 0;
    std::size_t TemperatureOutOfTable = 0;
    std::size_t Invalid = 0;
};

// Adds the FLOW and Cum. Prod. columns when missing, fills the flow of the
// job's records (others keep their values) and then the production. False
// when the document has no d/p Cell column or a column cannot be added; when
// the two columns do not fit in the 15 a file holds, the user is told and
// the document is not changed.
FlowColumnResult CalculateFlowColumn(FlowHost& host, const FlowColumnJob& job);
// The production step on its own (also "Calculate Cum. Prod.").
bool CalculateProductionColumn(FlowHost& host);
// The integration into the last production column with this divisor.
bool AccumulateProductionColumn(FlowHost& host, double divisor);

// ---------------------------------------------------------------------------

class TFlowFormCalc : public QDialog {
    Q_OBJECT
public:
    explicit TFlowFormCalc(QWidget* owner = nullptr);
    ~TFlowFormCalc() override;

    // The production column of the data window's document.
    bool CalculateProduction();
    bool AccumulateProduction(double divisor);

    // Handlers (public so that the data window and tests can drive them).
    void FormActivate();
    void FlowTempComboBoxChange();
    void FlowPressureComboBoxChange();
    // Leaving the pipe field: false when the orifice had to be lowered.
    bool FlowValuePipeExit();
    // "&Calculate": runs the calculation and closes with OK. Returns the
    // outcome (false when nothing was calculated).
    bool FlowButtonRecalcClick();
    void FlowButtonCloseClick();

    FlowInput Flow;
    FlowColumnResult LastResult;

    QLineEdit* FlowValueGravity = nullptr;
    QLineEdit* FlowValueOrifice = nullptr;
    QLineEdit* FlowValuePipe = nullptr;
    QGroupBox* FlowRadioGroupTap = nullptr;
    QRadioButton* FlowTapFlange = nullptr;
    QRadioButton* FlowTapPipe = nullptr;
    QComboBox* FlowTempComboBox = nullptr;
    QLineEdit* FlowValueTemperature = nullptr;
    QLabel* FlowLabelTemperature = nullptr;
    QComboBox* FlowPressureComboBox = nullptr;
    QLineEdit* FlowValueStatic = nullptr;
    QLabel* FlowLabelStatic = nullptr;
    QLineEdit* FlowValueStart = nullptr;
    QLineEdit* FlowValueEnd = nullptr;
    QPushButton* FlowButtonRecalc = nullptr;
    QPushButton* FlowButtonClose = nullptr;
    QStatusBar* StatusBar = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    bool ReadInputs();
    int SourceColumn(const QComboBox* box) const;
};

// Empty until first use; the destructor empties it.
extern TFlowFormCalc* FlowFormCalc;
