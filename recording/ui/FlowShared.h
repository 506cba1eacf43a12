// What the two flow windows share: the host through which they reach the
// data window and the settings (the data window lives above this library),
// the orifice message and the units factor.
#pragma once

#include <QString>

#include "recording/BusyState.h"
#include "recording/PressureUnits.h"

class DFileVKT;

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

extern const char* const kOrificeMessage;  // "Orifice value is greater ..."
extern const char* const kOrificeCaption;  // "Orifice Diameter Error"
constexpr double kPsiPerBar = pressure::kPsiPerBarRounded;
