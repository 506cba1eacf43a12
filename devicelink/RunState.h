// What one run of the program remembers besides its settings: whether it is
// a batch run, the command line's choices, and the download road's flags.
// The data module owns the value (TVKTModule::Run); host::Run() reaches it.
#pragma once

#include <QString>

struct RunState {
    // No person is there: every question takes its default, nothing waits.
    bool BatchMode = false;

    // ---- The command line's choices ----
    int CommandLineCOMType = 0;   // /CT: 2 USB, 1 RS232, 4 SCADA; 0 not given
    bool NoAutoStatus = false;    // /NS
    bool NoUSBAutoSelect = false; // /NU
    bool SaveMadeData = false;    // /OM
    QString BatchID;              // /ID:
    QString OutputFolder;         // /OD:
    QString OutputName;           // /ON:

    // ---- The download road ----
    bool StatusQueryRunning = false;
    bool DownloadRunning = false;
    // "Disable This Message" of the low-memory and low-battery warnings
    // (for the rest of the run).
    bool LowMemoryWarningOff = false;
    bool LowBatteryWarningOff = false;
    // Advanced > DLD only: downloads are saved as .DLD only (today).
    bool DLDOnly = false;
    // The last status came from the gauge's status page.
    bool LastStatusFromPage = false;
    // The port was changed since the last search.
    bool PortChanged = false;
};
