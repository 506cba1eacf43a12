#include "devicelink/Settings.h"

#include <QDir>

namespace settings {

QString FallbackQueldFolder()
{
    return QDir::homePath() + QStringLiteral("/QUELD");
}

}  // namespace settings

// ---- "QUELD_II" ----
QString SourceType = QStringLiteral("XMODEMCRC");
QString DestinationType = QStringLiteral("VN2");
int PressureUnits = 0;
int NormalBatteryCutoff = 3600;
int LowBatteryCutoff = 3500;
int NormalKestromCutoff = 3600;
int LowKestromCutoff = 3500;
QString SavePath = settings::FallbackQueldFolder() + QStringLiteral("/");
int32_t GraphStatusColor = 65535;
int32_t StatusColor = 12632256;
int32_t MainFormColor = 255;
int32_t ProgramFormColor = 255;
int32_t MainFormPanelColor = 16777215;
int32_t LockedColor = 65280;
int32_t TableColor = 16776960;
bool AdvancedMode = false;
int JAMemorySize = 3;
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
QString OSFlashFilename;
int NormalBatteryCutoff3V = 3300;
int LowBatteryCutoff3V = 3100;
int NormalKestromCutoff3V = 3600;
int LowKestromCutoff3V = 3500;
int CommandSpeedTicks = 54;
bool UseDirectUSB = false;
double LowMemoryCutoff = 10;
bool ClearCommandLogWithIN = false;
bool CheckUSBDrivers = false;
bool DeveloperMode = false;

// ---- "Laird" ----
// The installation's own radio units.
int ServerRadioMAC = 0x0A1F30;
int Client1RadioMAC = 0x0A1F31;
int Client2RadioMAC = 0x0A1F32;
int RadioChannel = 5;
int RadioSystemID = 1;

// ---- Derived ----
int TransferOption = 3;
int DownloadMode = 0;

// ---- Not stored ----
bool DownloadFailed = false;
QDateTime LastDownloadTime;
QString LastDownloadSerial;
