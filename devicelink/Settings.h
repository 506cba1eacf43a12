// The program's settings as one value. The data module owns the value
// (TVKTModule::Settings); windows read and change it through
// settings::Current() and then save the group that holds the changed key
// (TVKTModule::SaveSettings). The member initialisers are the initial
// values, so a freshly written KESTROM.INI holds them.
//
// The file, its sections and key names:
//   "QUELD_II", "QUELD_III", "Ports" and "Laird" are the settings store's
//   (devicelink/SettingsStore.cpp); the sections "TMainForm",
//   "TProgramForm" and "TFlashForm" belong to those windows and are never
//   touched there.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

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

// The folder that stands in for "C:\QUELD": the documents folder + "/QUELD".
QString FallbackQueldFolder();

// Transfer options derived from the source type.
inline constexpr int kTransferXModem = 0;
inline constexpr int kTransferIntelHex = 1;
inline constexpr int kTransferXModemCrc = 3;

struct Values {
    // ---- "QUELD_II" ----
    std::string SourceType = "XMODEMCRC";   // "XMODEMCRC", "XMODEM" or "INTEL HEX"
    std::string DestinationType = "VN2";    // "VN2", "UA" or "UD" ("UX" reads as "UA")
    int PressureUnits = 0;                  // 0 psi, 1 bar
    int NormalBatteryCutoff = 3600;         // mV
    int LowBatteryCutoff = 3500;            // mV
    int NormalKestromCutoff = 3600;         // mV
    int LowKestromCutoff = 3500;            // mV
    QString SavePath = FallbackQueldFolder() + QStringLiteral("/");  // start folder of saves
    int32_t GraphStatusColor = 65535;       // colour numbers: red in the lowest byte
    int32_t StatusColor = 12632256;
    int32_t MainFormColor = 255;
    int32_t ProgramFormColor = 255;
    int32_t MainFormPanelColor = 16777215;
    int32_t LockedColor = 65280;
    int32_t TableColor = 16776960;
    bool AdvancedMode = false;
    int JAMemorySize = 3;
    // The check mark of the main window's "Enable USB Error Report" item.
    bool EnableUSBErrorReport = false;

    // ---- "QUELD_III" ----
    bool DLDFileAssociation = true;
    bool UDFileAssociation = true;
    bool VN2FileAssociation = true;
    bool OSXFileAssociation = true;
    bool RecordTemperatureDefault = false;
    uint8_t TreatAsUSB = 0;
    uint8_t CreateEndHeader = 1;
    uint8_t AllowSCADA = 0;
    uint8_t AllowUSBAutoSelect = 1;
    uint8_t AllowAutoStatus = 0;
    std::string OSFlashFilename;
    int NormalBatteryCutoff3V = 3300;
    int LowBatteryCutoff3V = 3100;
    int NormalKestromCutoff3V = 3600;
    int LowKestromCutoff3V = 3500;
    int CommandSpeedTicks = 54;
    bool UseDirectUSB = false;
    double LowMemoryCutoff = 10;            // percent
    bool ClearCommandLogWithIN = false;
    bool CheckUSBDrivers = false;
    bool DeveloperMode = false;             // read only, never written

    // ---- "Laird": the installation's own radio units ----
    int ServerRadioMAC = 0x0A1F30;          // 24-bit radio addresses (0 = not set)
    int Client1RadioMAC = 0x0A1F31;
    int Client2RadioMAC = 0x0A1F32;
    int RadioChannel = 5;
    int RadioSystemID = 1;

    // ---- Derived on load (not stored) ----
    int TransferOption = kTransferXModemCrc;  // 3 XMODEMCRC, 0 XMODEM, 1 INTEL HEX
    int DownloadMode = 0;                     // 0 VN2, 1 UA, 2 UD

    // The values "Restore Defaults" gives: the initial ones except where the
    // restored installation differs from a first start.
    static Values Restored()
    {
        Values v;
        v.ClearCommandLogWithIN = true;
        v.CheckUSBDrivers = true;
        return v;
    }
};

// The settings in use: the data module's (TVKTModule::Settings). Before a
// data module exists, a value of initial settings stands in.
Values& Current();

}  // namespace settings
