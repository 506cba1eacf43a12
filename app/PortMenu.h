// The COM Port menu's contents, worked out from the port records without
// any window: one radio item per present port with its caption, check mark
// and enabled state, the gauge-USB recognition with its automatic choice,
// and the radio unit items behind a radio base. The main window turns the
// result into menu items.
#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace portmenu {

struct PortEntry {
    int number = 0;          // the COM number (the item's tag)
    QString name;            // the list text ("COM5 (/dev/ttyUSB0)")
    bool present = false;
    bool free = false;       // could be opened: no other program holds it
    int linkType = 0;        // vktCOMTYPE
};

struct Input {
    std::vector<PortEntry> ports;  // in list order
    int selectedPort = 0;
    bool allowSCADA = false;
    int currentLinkType = 0;       // link type of the selected port
    // True for the SCADA port in use (link type SCADA, SCADA allowed, the
    // SCADA port number).
    std::function<bool(int port)> isSCADAPort;
    // True when the port is a gauge USB port; *deviceName gets its text.
    std::function<bool(int port, QString* deviceName)> identifyUSB;
    // Whether this build may choose a gauge USB port by itself (start-up
    // and a gauge USB arrival; a manual choice stands otherwise).
    bool autoSelect = false;
    bool noUSBSelect = false;      // /NU
    bool allowUSBAutoSelect = true;
    bool useDirectUSB = false;
    int radioUnitSelect = 0;
    int client1Address = 0;
    int client2Address = 0;
};

struct Item {
    QString caption;
    int tag = 0;         // port number; -3 / -4 radio units; 0 separator
    int group = 4;       // radio group: 4 ports, 5 radio units, 0 separator
    bool checked = false;
    bool enabled = true;
    bool separator = false;
    bool gaugeUSB = false;
};

struct Result {
    std::vector<Item> items;
    int selectedPort = 0;      // after an automatic choice
    bool usbFlag = false;      // a gauge USB port ended up checked and enabled
    int radioUnitSelect = 0;
};

Result Build(const Input& in);

// Status-bar panel 2 for the selected port: " COM5", " COM5 - 2" behind a
// radio base with a unit chosen; nullopt-like empty result with keep=true
// for a number of 100 or more (the panel keeps its text).
QString PortPanelText(int selectedPort, bool radioBase, int radioUnitSelect, bool* keep);

}  // namespace portmenu
