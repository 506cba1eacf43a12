// What one run of the program remembers besides its settings: where the
// program is, whether it is a batch run, the command line's choices, the
// radio unit and port list state, and the download road's flags.
// The data module owns the value (TVKTModule::Run); host::Run() reaches it.
#pragma once

#include "devicelink/Settings.h"

#include <QString>

struct RunState {
    // No person is there: every question takes its default, nothing waits.
    bool BatchMode = false;

    // ---- The program ----
    // The executable's folder (with a trailing "/") and its full file name;
    // a stand-in folder until the data module knows the executable.
    QString ProgramFolder = settings::FallbackQueldFolder() + QStringLiteral("/");
    QString ExePath = ProgramFolder + QStringLiteral("kestrom");
    // The program's folder as the user's own (with a trailing "/"): the
    // executable's folder is a build folder or a system folder, never the
    // user's, so what the program keeps beside itself for the user (the
    // second read-only .DLD copy of every download) goes to QUELD/Kestrom
    // in the user's data folder (XDG_DATA_HOME, ~/.local/share). Made
    // when first written to; empty when the user has no home folder.
    QString ProgramDataFolder;

    // ---- The command line's choices ----
    int CommandLineCOMType = 0;   // /CT: 2 USB, 1 RS232, 4 SCADA; 0 not given
    bool NoAutoStatus = false;    // /NS
    bool NoUSBAutoSelect = false; // /NU
    bool SaveMadeData = false;    // /OM
    QString BatchID;              // /ID:
    QString OutputFolder;         // /OD:
    QString OutputName;           // /ON:
    // The command line's switches are being carried out.
    bool CommandLineSwitchesRunning = false;

    // ---- The port ----
    int RadioUnitSelect = 1;      // selected radio unit: 0 none, 1, 2
    bool RadioUnitFound = false;  // the selected unit confirmed its address
    // The COM Port menu must be rebuilt at the next idle moment.
    bool PortListStale = false;

    // The digits of the gauge's active channels ("01234567" until a status
    // query replaces it with the gauge's reply to "OA"); channel d is
    // active when its digit occurs in the text.
    QString ActiveChannels = QStringLiteral("01234567");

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
