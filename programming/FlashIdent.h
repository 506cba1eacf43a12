// "Read QUELD" of the flashing window without the window: the attached
// gauge's firmware date, board code, serial number and PCB revision,
// transducer kind and serial number, and its configuration and RTD bytes.
// It takes the device job and one port lease and gives both back on every
// way out. A configuration or RTD reply that cannot be read leaves the
// byte unknown (the window then keeps its options and says so).
#pragma once

#include "programming/FlashImage.h"

#include <QString>

#include <optional>

class TVKTModule;

namespace flash {

struct GaugeIdentity {
    bool found = false;       // the gauge answered
    QString refusal;          // why nothing was read (busy, no port)
    QString firmware;         // OS date text
    QString quelText;         // "JC 1234 rev. K PCB"
    int boardIndex = -1;      // 0..3; -1 leave the group alone
    bool clearBoard = false;  // board "JH": no selection
    QString xdType;           // "Analog", "Digital", "Bimodal"
    int xdIndex = 0;
    bool rs232Enabled = false;
    std::optional<uint8_t> config;
    std::optional<uint8_t> rtd;
    QString xdcrSerial;
};

GaugeIdentity ReadGaugeIdentity(TVKTModule& m);
// The board text of a board code (1 "JH " ... 5 "JE ", else "unknown").
QString BoardText(int code, int* index, bool* clear);
// " rev. H PCB" .. " rev. N PCB" for rev levels 6..12, else empty.
QString PcbText(int revLevel);

}  // namespace flash
