#include "devicelink/Settings.h"

#include <QDir>
#include <QStandardPaths>

namespace settings {

QString FallbackQueldFolder()
{
    // The user's documents folder (XDG), as the README says; the home
    // folder only when no documents folder is known.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return (docs.isEmpty() ? QDir::homePath() : docs) + QStringLiteral("/QUELD");
}

}  // namespace settings

// ---- "QUELD_II" ----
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

// ---------------------------------------------------------------------------
// The store: TVKTModule's load, save, defaults and folders.

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Vktcomport.h"
#include "platform/IniFile.h"
#include "platform/SerialPort.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

using platform::IniFile;

namespace {

using namespace settings;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string ss(const QString& s)
{
    return s.toStdString();
}

// Whether a key of the given groups is written when group g is saved.
bool inGroup(int g, std::initializer_list<int> groups)
{
    if (g == GroupAll)
        return true;
    for (int x : groups)
        if (x == g)
            return true;
    return false;
}

uint8_t flag(const IniFile& ini, const char* section, const char* key, uint8_t current)
{
    return ini.ReadInteger(section, key, current) != 0 ? 1 : 0;
}

void rebuildDefaultPorts(TVKTComPort* c)
{
    VKTPortList& list = c->GetPortList();
    list.Clear();
    for (int n = 1; n <= 99; ++n) {
        const int i = list.Add(COMPortName(n));
        c->AddPortDataFull(i);
    }
}

}  // namespace

QString TVKTModule::IniKeyName(const QString& key)
{
    QString k = key;
    k.replace(u' ', u'_');
    return k;
}

QString TVKTModule::GetFolderPath(int shellFolder) const
{
    switch (shellFolder) {
    case FolderAppData: {
        const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (!env.isEmpty() && QDir::isAbsolutePath(env))
            return QDir::cleanPath(env);
        const QString home = QDir::homePath();
        return home.isEmpty() || home == QLatin1String("/") ? QString() : home + QStringLiteral("/.config");
    }
    case FolderDocuments: {
        const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return d == QDir::rootPath() ? QString() : d;
    }
    case FolderHome: {
        const QString home = QDir::homePath();
        return home == QDir::rootPath() ? QString() : home;
    }
    default:
        return {};
    }
}

namespace {

// Makes base + each part in turn; the made folder, or empty with the reason.
QString makeFolder(const QString& base, const QStringList& parts, QString* error)
{
    if (base.isEmpty()) {
        *error = QStringLiteral("The user's folder is not known (no home folder).");
        return {};
    }
    QString path = base;
    for (const QString& part : parts) {
        path += u'/' + part;
        QFileInfo info(path);
        if (info.isDir())
            continue;
        if (info.exists()) {
            *error = QStringLiteral("\"%1\" exists but is not a folder.").arg(path);
            return {};
        }
        if (!QDir().mkpath(path)) {
            *error = QStringLiteral("The folder \"%1\" cannot be made (check its permissions).")
                         .arg(path);
            return {};
        }
    }
    return QFileInfo(path).isDir() ? path : QString();
}

}  // namespace

QString TVKTModule::GetSettingsFolder()
{
    if (m_settingsFolder.isEmpty()) {
        QString why;
        m_settingsFolder =
            makeFolder(GetFolderPath(FolderAppData), {QStringLiteral("QUELD"), QStringLiteral("Kestrom")}, &why);
        if (m_settingsFolder.isEmpty() && m_folderError != why) {
            m_folderError = why;
            host::prompts().Message(QStringLiteral("The settings folder cannot be used: ") + why,
                                    QStringLiteral("Settings"), host::Icon::Warning);
        }
    }
    return m_settingsFolder;
}

QString TVKTModule::GetDocumentsFolder()
{
    if (m_documentsFolder.isEmpty()) {
        QString why;
        m_documentsFolder = makeFolder(GetFolderPath(FolderDocuments), {QStringLiteral("QUELD")}, &why);
        if (m_documentsFolder.isEmpty() && m_folderError != why) {
            m_folderError = why;
            host::prompts().Message(QStringLiteral("The documents folder cannot be used: ") + why,
                                    QStringLiteral("Settings"), host::Icon::Warning);
        }
    }
    return m_documentsFolder;
}

bool TVKTModule::SetSettingsFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    m_settingsFolder = QDir::cleanPath(folder);
    return true;
}

bool TVKTModule::SetDocumentsFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    m_documentsFolder = QDir::cleanPath(folder);
    return true;
}

QString TVKTModule::SettingsFileName()
{
    const QString folder = GetSettingsFolder();
    if (folder.isEmpty())
        return {};
    return folder + u'/' + QLatin1String(kSettingsFileName);
}

int TVKTModule::DeleteTempFiles()
{
    const QString folder = GetSettingsFolder();
    if (folder.isEmpty())
        return 0;
    // Only the temporary copies this program makes ("VKT" + up to eight
    // letters or digits + ".TMP"), plain files of this user.
    static const QRegularExpression ours(QStringLiteral("^VKT[0-9A-Za-z]{1,8}\\.TMP$"));
    int deleted = 0;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("VKT*.TMP")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : files) {
        if (!ours.match(f.fileName()).hasMatch() || f.isSymLink() || !f.isFile())
            continue;
        if (f.ownerId() != uint(::getuid()))
            continue;
        if (QFile::remove(f.absoluteFilePath()))
            ++deleted;
    }
    return deleted;
}

bool TVKTModule::LoadSettings(bool repair)
{
    TVKTComPort* c = VKTComPort1;
    m_settingsError.clear();
    const QString file = SettingsFileName();
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        // First run: the port list gets its 99 entries now, so the COM Port
        // menu has ports and the file written next a complete "Ports".
        if (c->GetPortList().Count() == 0)
            rebuildDefaultPorts(c);
        return false;
    }
    IniFile ini;
    QString error;
    const IniFile::LoadResult loaded = ini.Load(file, &error);
    QString keptAs;
    if (loaded == IniFile::LoadResult::Damaged && IniFile::SetAside(file, &keptAs)) {
        // No settings file at all: its content is kept aside and the
        // settings start afresh, as on a first run.
        host::prompts().Message(QStringLiteral("%1.  It was kept as %2; the settings start from their defaults.")
                                    .arg(error, keptAs),
                                QStringLiteral("Settings"), host::Icon::Warning);
        if (c->GetPortList().Count() == 0)
            rebuildDefaultPorts(c);
        return false;
    }
    if (loaded != IniFile::LoadResult::Ok) {
        // The file is there but cannot be read: keep the values in memory
        // and never write over it.
        m_settingsError = error;
        host::prompts().Message(error, QStringLiteral("Settings"), host::Icon::Warning);
        return true;
    }
    SettingsIncomplete = false;
    int comPort = GetSelectedPort();
    int fallbackPort = GetFallbackPort();

    if (ini.SectionExists(kSectionII)) {
        const char* S = kSectionII;
        SourceType = ss(ini.ReadString(S, "Source Type", qs(SourceType)));
        if (SourceType == "XMODEMCRC")
            TransferOption = 3;
        else if (SourceType == "XMODEM")
            TransferOption = 0;
        else if (SourceType == "INTEL HEX")
            TransferOption = 1;
        DestinationType = ss(ini.ReadString(S, "Destination", qs(DestinationType)));
        if (DestinationType == "VN2")
            DownloadMode = 0;
        else if (DestinationType == "UA")
            DownloadMode = 1;
        else if (DestinationType == "UD")
            DownloadMode = 2;
        else if (DestinationType == "UX") {
            DownloadMode = 1;
            SettingsIncomplete = true;
        }
        SavePath = ini.ReadString(S, "SavePath", SavePath);
        GraphStatusColor = ini.ReadInteger(S, "Graph Status Color", GraphStatusColor);
        StatusColor = ini.ReadInteger(S, "Status Color", StatusColor);
        MainFormColor = ini.ReadInteger(S, "Main Form Color", MainFormColor);
        ProgramFormColor = ini.ReadInteger(S, "Program Form Color", ProgramFormColor);
        MainFormPanelColor = ini.ReadInteger(S, "Main Form Panel Color", MainFormPanelColor);
        LockedColor = ini.ReadInteger(S, "Locked Color", LockedColor);
        TableColor = ini.ReadInteger(S, "Table Color", TableColor);
        comPort = ini.ReadInteger(S, "COM port", comPort);
        // Read but not applied: each port's rates come from its "Ports" entry.
        (void)ini.ReadInteger(S, "Baud Rate", GetBaud());
        (void)ini.ReadInteger(S, "Default Baud Rate", GetDefaultBaud());
        if (ini.ValueExists(S, "Advanced"))
            AdvancedMode = ini.ReadInteger(S, "Advanced", 0) != 0;
        PressureUnits = ini.ReadInteger(S, "Pressure Units", PressureUnits);
        NormalBatteryCutoff = ini.ReadInteger(S, "Normal Battery Cutoff", NormalBatteryCutoff);
        LowBatteryCutoff = ini.ReadInteger(S, "Low Battery Cutoff", LowBatteryCutoff);
        NormalKestromCutoff = ini.ReadInteger(S, "Normal Kestrom Cutoff", NormalKestromCutoff);
        LowKestromCutoff = ini.ReadInteger(S, "Low Kestrom Cutoff", LowKestromCutoff);
        if (UseDirectUSB) {
            if (ini.ValueExists(S, "Enable USB Error Report"))
                EnableUSBErrorReport = ini.ReadBool(S, "Enable USB Error Report", EnableUSBErrorReport);
            else
                SettingsIncomplete = true;
        } else {
            c->SetVKTLogState(ini.ReadInteger(S, "Log File State", c->GetVKTLogState()));
            c->SetVKTLogSize(quint32(ini.ReadInteger(S, "Log File Size", int(c->GetVKTLogSize()))));
            c->SetVKTTraceState(ini.ReadInteger(S, "Trace File State", c->GetVKTTraceState()));
            c->SetVKTTraceSize(quint32(ini.ReadInteger(S, "Trace File Size", int(c->GetVKTTraceSize()))));
        }
    } else {
        SettingsIncomplete = true;
    }

    if (ini.SectionExists(kSectionIII)) {
        const char* S = kSectionIII;
        DLDFileAssociation = ini.ReadBool(S, "DLD File Association", DLDFileAssociation);
        UDFileAssociation = ini.ReadBool(S, "UD File Association", UDFileAssociation);
        VN2FileAssociation = ini.ReadBool(S, "VN2 File Association", VN2FileAssociation);
        OSXFileAssociation = ini.ReadBool(S, "OSX File Association", OSXFileAssociation);
        RecordTemperatureDefault = ini.ReadBool(S, "Record Temperature Default", RecordTemperatureDefault);
        CreateEndHeader = flag(ini, S, "Create End Header", CreateEndHeader);
        TreatAsUSB = flag(ini, S, "Treat As USB", TreatAsUSB);
        AllowSCADA = flag(ini, S, "Allow SCADA", AllowSCADA);
        AllowUSBAutoSelect = flag(ini, S, "Allow USB Auto-Select", AllowUSBAutoSelect);
        AllowAutoStatus = flag(ini, S, "Allow Auto Status", AllowAutoStatus);
        UseAsFallback = ini.ReadInteger(S, "Use As Fallback", UseAsFallback) != 0;
        UseDirectUSB = ini.ReadInteger(S, "Use Direct USB", UseDirectUSB) != 0;
        int maxCom = ini.ReadInteger(S, "Maximum COM port", c->GetVKTmaxCOMport());
        if (maxCom == 0)
            maxCom = 40;
        c->SetVKTmaxCOMport(maxCom);
        if (ini.ValueExists(S, "Developer"))
            DeveloperMode = ini.ReadInteger(S, "Developer", 0) != 0;
        fallbackPort = ini.ReadInteger(S, "Fallback COM port", fallbackPort);
        NormalBatteryCutoff3V = ini.ReadInteger(S, "Normal Battery Cutoff 3V", NormalBatteryCutoff3V);
        LowBatteryCutoff3V = ini.ReadInteger(S, "Low Battery Cutoff 3V", LowBatteryCutoff3V);
        NormalKestromCutoff3V = ini.ReadInteger(S, "Normal Kestrom Cutoff 3V", NormalKestromCutoff3V);
        LowKestromCutoff3V = ini.ReadInteger(S, "Low Kestrom Cutoff 3V", LowKestromCutoff3V);
        CommandSpeedTicks = ini.ReadInteger(S, "QUELD Command Speed Ticks", CommandSpeedTicks);
        JAMemorySize = ini.ReadInteger(S, "JA Memory Size", JAMemorySize);
        SCADAPort = ini.ReadInteger(S, "SCADA port", SCADAPort);
        if (AllowSCADA)
            c->SetSCADANumber(SCADAPort);
        LowMemoryCutoff = ini.ReadFloat(S, "Low Memory Cutoff", LowMemoryCutoff);
        ClearCommandLogWithIN = ini.ReadBool(S, "Clear Command Log with IN", ClearCommandLogWithIN);
        CheckUSBDrivers = ini.ReadBool(S, "Check for USB drivers at startup", CheckUSBDrivers);
        OSFlashFilename = ss(ini.ReadString(S, "OS Flash Filename", qs(OSFlashFilename)));
    } else {
        SettingsIncomplete = true;
    }

    if (ini.SectionExists(kSectionPorts)) {
        VKTPortList& list = c->GetPortList();
        list.Clear();
        for (const QString& key : ini.Keys(kSectionPorts)) {
            const int i = list.Add(key);
            c->AddPortDataFull(i);
            VKTCOMPortData* d = list.Objects(i);
            const int packed = ini.ReadInteger(kSectionPorts, key, int(d->Pack()));
            d->Unpack(quint32(packed));
        }
        // The records were replaced: look the ports up afresh.
        m_selectedPortCache = m_fallbackPortCache = -1;
    } else {
        SettingsIncomplete = true;
        rebuildDefaultPorts(c);
        m_selectedPortCache = m_fallbackPortCache = -1;
        SetSelectedPort(comPort);
        SetFallbackPort(fallbackPort);
    }

    if (ini.SectionExists(kSectionLaird)) {
        const char* S = kSectionLaird;
        ServerRadioMAC = ini.ReadInteger(S, "Server Radio MAC", ServerRadioMAC);
        Client1RadioMAC = ini.ReadInteger(S, "Client1 Radio MAC", Client1RadioMAC);
        Client2RadioMAC = ini.ReadInteger(S, "Client2 Radio MAC", Client2RadioMAC);
        RadioChannel = ini.ReadInteger(S, "Channel", RadioChannel);
        RadioSystemID = ini.ReadInteger(S, "System ID", RadioSystemID);
    } else {
        SettingsIncomplete = true;
    }

    const bool direct = c->GetCurCOMType() == vktUSBDIRECT;
    if (direct != UseDirectUSB) {
        UseDirectUSB = direct;
        SettingsIncomplete = true;
    }
    if (!UseDirectUSB) {
        platform::SerialPort& p = c->Port();
        p.SetLogSize(int(c->GetVKTLogSize()));
        p.SetLogEnabled(c->GetVKTLogState() == 1);
        p.SetTraceSize(int(c->GetVKTTraceSize()));
        p.SetTraceEnabled(c->GetVKTTraceState() == 1);
    }
    if (SettingsIncomplete && repair) {
        if (SaveSettings(GroupAll))
            SettingsIncomplete = false;
    }
    return true;
}

bool TVKTModule::SaveSettings(int g)
{
    TVKTComPort* c = VKTComPort1;
    m_settingsError.clear();
    const QString file = SettingsFileName();
    if (file.isEmpty()) {
        m_settingsError = QStringLiteral("The settings cannot be saved: there is no settings folder.");
        if (!m_folderError.isEmpty())
            m_settingsError += u' ' + m_folderError;
        host::prompts().Message(m_settingsError, QStringLiteral("Settings"), host::Icon::Warning);
        return false;
    }
    // The other sections of the file (the windows' own) are kept: read it
    // fresh, change only this store's keys.
    IniFile ini;
    QString error;
    const IniFile::LoadResult loaded = ini.Load(file, &error);
    // A file that turned into no settings file since it was loaded is kept
    // aside too before the new one is written.
    if (loaded == IniFile::LoadResult::Error ||
        (loaded == IniFile::LoadResult::Damaged && !IniFile::SetAside(file))) {
        m_settingsError = error;
        host::prompts().Message(error, QStringLiteral("Settings"), host::Icon::Warning);
        return false;
    }
    const QByteArray before = ini.ToBytes();
    const bool existed = QFileInfo::exists(file);
    {
        const char* S = kSectionII;
        if (inGroup(g, {2})) {
            ini.WriteString(S, "Source Type", qs(SourceType));
            ini.WriteString(S, "Destination", qs(DestinationType));
            ini.WriteInteger(S, "Pressure Units", PressureUnits);
            ini.WriteInteger(S, "Normal Battery Cutoff", NormalBatteryCutoff);
            ini.WriteInteger(S, "Low Battery Cutoff", LowBatteryCutoff);
            ini.WriteInteger(S, "Normal Kestrom Cutoff", NormalKestromCutoff);
            ini.WriteInteger(S, "Low Kestrom Cutoff", LowKestromCutoff);
        }
        if (inGroup(g, {3}))
            ini.WriteString(S, "SavePath", SavePath);
        if (inGroup(g, {4}))
            ini.WriteInteger(S, "Graph Status Color", GraphStatusColor);
        if (inGroup(g, {5}))
            ini.WriteInteger(S, "Status Color", StatusColor);
        if (inGroup(g, {6}))
            ini.WriteInteger(S, "Main Form Color", MainFormColor);
        if (inGroup(g, {13}))
            ini.WriteInteger(S, "Program Form Color", ProgramFormColor);
        if (inGroup(g, {7}))
            ini.WriteInteger(S, "Main Form Panel Color", MainFormPanelColor);
        if (inGroup(g, {8}))
            ini.WriteInteger(S, "Locked Color", LockedColor);
        if (inGroup(g, {9}))
            ini.WriteInteger(S, "Table Color", TableColor);
        if (inGroup(g, {1, 10}))
            ini.WriteInteger(S, "COM port", GetSelectedPort());
        if (inGroup(g, {2})) {
            ini.WriteInteger(S, "Baud Rate", GetBaud());
            ini.WriteInteger(S, "Default Baud Rate", GetDefaultBaud());
        }
        if (g == GroupAll) {
            ini.WriteInteger(S, "Advanced", AdvancedMode ? 1 : 0);
            if (!UseDirectUSB) {
                ini.WriteInteger(S, "JA Memory Size", JAMemorySize);
                ini.WriteInteger(S, "Log File State", c->GetVKTLogState());
                ini.WriteInteger(S, "Log File Size", int(c->GetVKTLogSize()));
                ini.WriteInteger(S, "Trace File State", c->GetVKTTraceState());
                ini.WriteInteger(S, "Trace File Size", int(c->GetVKTTraceSize()));
            }
        }
        if (UseDirectUSB && inGroup(g, {1}))
            ini.WriteBool(S, "Enable USB Error Report", EnableUSBErrorReport);
    }
    {
        const char* S = kSectionIII;
        if (inGroup(g, {2, 14})) {
            ini.WriteBool(S, "DLD File Association", DLDFileAssociation);
            ini.WriteBool(S, "UD File Association", UDFileAssociation);
            ini.WriteBool(S, "VN2 File Association", VN2FileAssociation);
            ini.WriteBool(S, "OSX File Association", OSXFileAssociation);
        }
        if (inGroup(g, {16}))
            ini.WriteBool(S, "Record Temperature Default", RecordTemperatureDefault);
        if (inGroup(g, {1})) {
            ini.WriteInteger(S, "Create End Header", CreateEndHeader ? 1 : 0);
            ini.WriteInteger(S, "Treat As USB", TreatAsUSB ? 1 : 0);
            ini.WriteInteger(S, "Allow SCADA", AllowSCADA ? 1 : 0);
            ini.WriteInteger(S, "Allow USB Auto-Select", AllowUSBAutoSelect ? 1 : 0);
            ini.WriteInteger(S, "Allow Auto Status", AllowAutoStatus ? 1 : 0);
            ini.WriteInteger(S, "Use As Fallback", UseAsFallback ? 1 : 0);
            ini.WriteString(S, "OS Flash Filename", qs(OSFlashFilename));
            const int maxCom = c->GetVKTmaxCOMport();
            ini.WriteInteger(S, "Maximum COM port", maxCom == 0 ? 40 : maxCom);
            ini.WriteInteger(S, "Fallback COM port", GetFallbackPort());
            ini.WriteInteger(S, "SCADA port", SCADAPort);
            c->SetSCADANumber(AllowSCADA ? SCADAPort : 0);
        }
        if (inGroup(g, {2, 10})) {
            ini.WriteInteger(S, "Normal Battery Cutoff 3V", NormalBatteryCutoff3V);
            ini.WriteInteger(S, "Low Battery Cutoff 3V", LowBatteryCutoff3V);
            ini.WriteInteger(S, "Normal Kestrom Cutoff 3V", NormalKestromCutoff3V);
            ini.WriteInteger(S, "Low Kestrom Cutoff 3V", LowKestromCutoff3V);
            ini.WriteInteger(S, "QUELD Command Speed Ticks", CommandSpeedTicks);
            ini.WriteInteger(S, "Use Direct USB", UseDirectUSB ? 1 : 0);
        }
        if (g == GroupAll) {
            ini.WriteFloat(S, "Low Memory Cutoff", LowMemoryCutoff);
            ini.WriteInteger(S, "Clear Command Log with IN", ClearCommandLogWithIN ? 1 : 0);
        }
        if (inGroup(g, {12}))
            ini.WriteInteger(S, "Check for USB drivers at startup", CheckUSBDrivers ? 1 : 0);
    }
    // "Ports" is rewritten by every save, in ascending port order.
    for (const QString& key : ini.Keys(kSectionPorts))
        ini.DeleteKey(kSectionPorts, key);
    VKTPortList& list = c->GetPortList();
    list.SortByPortNumber();
    for (int i = 0; i < list.Count(); ++i)
        if (const VKTCOMPortData* d = list.Objects(i))
            ini.WriteInteger(kSectionPorts, IniKeyName(list.Strings(i)), int(d->Pack()));
    if (inGroup(g, {2})) {
        const char* S = kSectionLaird;
        ini.WriteInteger(S, "Server Radio MAC", ServerRadioMAC);
        ini.WriteInteger(S, "Client1 Radio MAC", Client1RadioMAC);
        ini.WriteInteger(S, "Client2 Radio MAC", Client2RadioMAC);
        ini.WriteInteger(S, "Channel", RadioChannel);
        ini.WriteInteger(S, "System ID", RadioSystemID);
    }
    if (existed && ini.ToBytes() == before)
        return true;  // nothing changed: the file stays as it is
    if (!ini.Save(&error)) {
        m_settingsError = error;
        host::prompts().Message(QStringLiteral("The settings were not saved. ") + error,
                                QStringLiteral("Settings"), host::Icon::Warning);
        return false;
    }
    return true;
}

void TVKTModule::RestoreDefaults()
{
    TVKTComPort* c = VKTComPort1;
    DLDFileAssociation = UDFileAssociation = VN2FileAssociation = OSXFileAssociation = true;
    RecordTemperatureDefault = false;
    SourceType = "XMODEMCRC";
    TransferOption = 3;
    DestinationType = "VN2";
    DownloadMode = 0;
    SavePath = settings::FallbackQueldFolder() + u'/';
    GraphStatusColor = 65535;
    StatusColor = 12632256;
    MainFormColor = 255;
    ProgramFormColor = 255;
    MainFormPanelColor = 16777215;
    LockedColor = 65280;
    TableColor = 16776960;
    SetSelectedPort(0);
    SCADAPort = 10;
    SetDefaultBaud(9600);
    SetBaud(115200);
    AdvancedMode = false;
    PressureUnits = 0;
    NormalBatteryCutoff = 3600;
    LowBatteryCutoff = 3500;
    NormalKestromCutoff = 3600;
    LowKestromCutoff = 3500;
    EnableUSBErrorReport = false;
    c->SetVKTLogState(0);
    c->SetVKTLogSize(1600000);
    c->SetVKTTraceState(0);
    c->SetVKTTraceSize(10000);
    TreatAsUSB = 0;
    AllowSCADA = 0;
    CreateEndHeader = 1;
    UseAsFallback = false;
    AllowUSBAutoSelect = 1;
    c->SetVKTmaxCOMport(40);
    SetFallbackPort(1);
    NormalBatteryCutoff3V = 3300;
    LowBatteryCutoff3V = 3100;
    NormalKestromCutoff3V = 3600;
    LowKestromCutoff3V = 3500;
    CommandSpeedTicks = 54;
    LowMemoryCutoff = 10;
    ClearCommandLogWithIN = true;
    CheckUSBDrivers = true;
    rebuildDefaultPorts(c);
    // The new records carry the restored choices (no selected port,
    // fallback port 1) like the caches do.
    m_selectedPortCache = m_fallbackPortCache = -1;
    SetSelectedPort(0);
    SetFallbackPort(1);
}
