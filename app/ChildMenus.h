// The rules that enable and show the data window's menu items, from the
// document's column kinds and the window's state (no window needed).
#pragma once

struct ChildMenuState {
    bool document = false;
    bool undo = false;
    bool printers = false;
    bool advanced = false;
    bool dpCell = false;      // kind 2
    bool turbine = false;     // kind 3
    bool flow = false;        // kind 5
    bool production = false;  // kind 6
};
struct ChildMenuRules {
    bool print = false;             // File > Print; popup Print Records (a PDF file without printers)
    bool undo = false;              // Edit > Undo and the popup's Undo
    bool viewFlowGraph = false;     // View > View Graph (Flow); popup item visible
    bool flowColumn = false;        // Flow > Calculate Flow Column
    bool cumProd = false;           // both Calculate Cum. Prod. items
    bool popupFlowColumn = false;   // popup Calculate Flow Column
    bool advancedItems = false;     // popup Toggle and display modes, Advanced menu
    bool printSetup = false;        // File > Print Setup (printers only)
};
ChildMenuRules ComputeChildMenuRules(const ChildMenuState& s);
