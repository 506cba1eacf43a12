// The flow window: adds a flow column and a cumulative-production column to
// the open data file, one orifice flow rate per record, and the production
// step on its own. Also the small host interface through which both flow
// windows reach the data window (which lives above this library).
#pragma once

#include "recording/PressureUnits.h"
#include <QDialog>
#include <QString>

#include <string>

#include "recording/BusyState.h"
#include "recording/GasFlow.h"

class DFileVKT;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

// What the flow windows need of the data window and the settings. The data
// window installs an implementation (SetFlowHost); the default one works on
// the document handed to it (SetDocument), shows messages as message boxes
// and keeps no undo.
class FlowHost {
public:
    virtual ~FlowHost() = default;
    // The pressure-units setting: true for bar, false for psi.
    virtual bool PressureInBar() const { return barUnits; }
    // The open document, or nullptr.
    virtual DFileVKT* Document() { return document; }
    // Last column of the kind in the document, -1 when none.
    virtual int FindColumn(int kind);
    virtual void SaveUndo() {}
    virtual void UpdateView() {}
    // Extremes (and re-based times) after the values changed.
    virtual void RecalcData();
    virtual void ShowData() {}
    // Marks the document changed since its last save.
    virtual void MarkChanged() {}
    // Suspends (false) and resumes (true) the redraw of the readings table.
    virtual void SetRedraw(bool on) { (void)on; }
    virtual void ProgressText(const QString& text) { (void)text; }
    virtual void ProgressPercent(int percent) { (void)percent; }
    virtual void ProgressClose() {}
    // Lets pending window messages run during a long loop.
    virtual void ProcessMessages();
    // A message box with an OK button.
    virtual void Message(const QString& text, const QString& caption);
    // The document's busy state, held by the calculations while they let
    // events through (nullptr: the host keeps none).
    virtual BusyState* DocumentBusy() { return nullptr; }

    // State of the default host.
    bool barUnits = false;
    DFileVKT* document = nullptr;
};

// Never null: the default host stands in until one is installed.
FlowHost& flowHost();
void SetFlowHost(FlowHost* host);  // nullptr restores the default

// Shared by both flow windows.
extern const char* const kOrificeMessage;  // "Orifice value is greater ..."
extern const char* const kOrificeCaption;  // "Orifice Diameter Error"
constexpr double kPsiPerBar = pressure::kPsiPerBarRounded;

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
// when the document has no d/p Cell column or a column cannot be added.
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
