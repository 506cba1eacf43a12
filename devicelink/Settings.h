// The program's settings as they live in memory while it runs. The windows
// read and write these directly and then save the group that holds the
// changed key (TVKTModule::SaveSettings). The values given here are the
// initial ones, so a freshly written KESTROM.INI holds them.
//
// The file, its sections and key names:
//   "QUELD_II", "QUELD_III", "Ports" and "Laird" are this store's; the
//   sections "TMainForm", "TProgramForm" and "TFlashForm" belong to those
//   windows and are never touched here.
#pragma once

#include "recording/XModemArray.h"  // SourceType, DestinationType, OSFlashFilename,
                                     // LastDownloadTime, LastDownloadSerial live there

#include <QString>

#include <cstdint>

namespace settings {

// Section names.
inline constexpr const char* kSectionII = "QUELD_II";
inline constexpr const char* kSectionIII = "QUELD_III";
inline constexpr const char* kSectionPorts = "Ports";
inline constexpr const char* kSectionLaird = "Laird";
inline constexpr const char* kSettingsFileName = "KESTROM.INI";
inline constexpr const char* kModuleFileName = "KSSTMOD.INI";

// Save groups.
enum Group : int {
    GroupAll = 0,
    GroupPortWindow = 1,
    GroupOptions = 2,
    GroupSavePath = 3,
    GroupGraphStatusColor = 4,
    GroupStatusColor = 5,
    GroupMainFormColor = 6,
    GroupMainFormPanelColor = 7,
    GroupLockedColor = 8,
    GroupTableColor = 9,
    GroupPortMenu = 10,
    GroupUsbDrivers = 12,
    GroupProgramFormColor = 13,
    GroupAssociations = 14,
    GroupRecordTemperature = 16,
};

// The folder that stands in for "C:\QUELD": the home folder + "/QUELD".
QString FallbackQueldFolder();

}  // namespace settings

// ---- "QUELD_II" ----
// SourceType ("XMODEMCRC", "XMODEM" or "INTEL HEX") and DestinationType
// ("VN2", "UA" or "UD"; "UX" reads as "UA") are std::string globals of
// recording/XModemArray.h.
extern int PressureUnits;             // 0 psi, 1 bar
extern int NormalBatteryCutoff;       // mV
extern int LowBatteryCutoff;          // mV
extern int NormalKestromCutoff;       // mV
extern int LowKestromCutoff;          // mV
extern QString SavePath;              // start folder of saves (with a trailing "/")
extern int32_t GraphStatusColor;      // colour numbers: red in the lowest byte
extern int32_t StatusColor;
extern int32_t MainFormColor;
extern int32_t ProgramFormColor;
extern int32_t MainFormPanelColor;
extern int32_t LockedColor;
extern int32_t TableColor;
extern bool AdvancedMode;
extern int JAMemorySize;
// The check mark of the main window's "Enable USB Error Report" item.
extern bool EnableUSBErrorReport;

// ---- "QUELD_III" ----
extern bool DLDFileAssociation;
extern bool UDFileAssociation;
extern bool VN2FileAssociation;
extern bool OSXFileAssociation;
extern bool RecordTemperatureDefault;
// Held here for the main window, which reads and writes them.
extern uint8_t TreatAsUSB;
extern uint8_t CreateEndHeader;
extern uint8_t AllowSCADA;
extern uint8_t AllowUSBAutoSelect;
extern uint8_t AllowAutoStatus;
// OSFlashFilename: std::string global of recording/XModemArray.h.
extern int NormalBatteryCutoff3V;
extern int LowBatteryCutoff3V;
extern int NormalKestromCutoff3V;
extern int LowKestromCutoff3V;
extern int CommandSpeedTicks;
extern bool UseDirectUSB;
extern double LowMemoryCutoff;        // percent
extern bool ClearCommandLogWithIN;
extern bool CheckUSBDrivers;
extern bool DeveloperMode;            // read only, never written

// ---- "Laird" ----
extern int ServerRadioMAC;            // 24-bit radio addresses (0 = not set)
extern int Client1RadioMAC;
extern int Client2RadioMAC;
extern int RadioChannel;
extern int RadioSystemID;

// ---- Derived on load (not stored) ----
extern int TransferOption;            // 3 XMODEMCRC, 0 XMODEM, 1 INTEL HEX
extern int DownloadMode;              // 0 VN2, 1 UA, 2 UD

// ---- Not stored, read like settings ----
extern bool DownloadFailed;
// LastDownloadTime (days from 30 December 1899, 0 when none) and
// LastDownloadSerial: globals of recording/XModemArray.h.
