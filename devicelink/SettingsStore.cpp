// The settings store: the data module's load, save, defaults and folders.

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/SerialPort.h"
#include "platform/core/Folders.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

using platform::IniFile;

namespace {

using namespace settings;

// The texts kept as std::string (file names among them) as bytes: UTF-8,
// and any other byte as it is.
QString qs(const std::string& s)
{
    return platform::FileNameOfBytes(s);
}

// The way back from qs: a file name read from the settings and saved again keeps its bytes, even
// those that are not UTF-8.
std::string ss(const QString& s)
{
    return platform::FileNameBytes(s);
}

// Whether a key of the given groups is written when group g is saved.
bool inGroup(Group g, std::initializer_list<Group> groups)
{
    // A full save takes in every key that is guarded by this test. Otherwise g must be listed:
    // with {GroupPortWindow, GroupPortMenu}, GroupPortMenu writes the key and GroupOptions leaves
    // the file's value alone.
    if (g == GroupAll)
        return true;
    for (Group x : groups)
        if (x == g)
            return true;
    return false;
}

// Reduces a stored number to 0 or 1, so a 7 in the file counts as on. When the key is missing, the
// current value takes its place and is reduced in the same way.
uint8_t flag(const IniFile& ini, const char* section, const char* key, uint8_t current)
{
    return ini.ReadInteger(section, key, current) != 0 ? 1 : 0;
}

// Replaces the whole list by COM1 to COM99, each with a new port record. The selected and fallback
// ports are marked in the records, so those marks go with the old list; a caller that wants to
// keep them has to set them again afterwards, as LoadSettings does when "Ports" is missing and
// RestoreDefaults does at its end.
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

// Used for the key names of the "Ports" section: a port listed as "COM 5" is written as "COM_5".
// The name in the list itself is not changed.
QString TVKTModule::IniKeyName(const QString& key)
{
    QString k = key;
    k.replace(u' ', u'_');
    return k;
}

// Gives the base folder only and creates nothing; makeFolder does that. For the documents and the
// home folder a result of "/" counts as not known and comes back empty, so that makeFolder reports
// a missing home folder and does not try to make "/QUELD" at the root of the system. A number that
// is not listed here gives an empty text too.
QString TVKTModule::GetFolderPath(int shellFolder) const
{
    switch (shellFolder) {
    // Every folder with the bytes the environment names it by.
    case FolderAppData:
        return platform::XdgFolderName("XDG_CONFIG_HOME", "/.config");
    case FolderDocuments: {
        const QString d = platform::StandardFolderName(QStandardPaths::DocumentsLocation);
        return d == QDir::rootPath() ? QString() : d;
    }
    case FolderHome: {
        const QString home = platform::HomeFolderName();
        return home == QDir::rootPath() ? QString() : home;
    }
    case FolderLocalData:
        return platform::XdgFolderName("XDG_DATA_HOME", "/.local/share");
    default:
        return {};
    }
}

namespace {

// Makes base + each part in turn, each the user's alone (a folder made here
// holds the settings, or the readings, of this user only); the made folder,
// or empty with the reason.
QString makeFolder(const QString& base, const QStringList& parts, QString* error)
{
    if (base.isEmpty()) {
        *error = QStringLiteral("The user's folder is not known (no home folder).");
        return {};
    }
    QString path = base;
    // A file where the user's folder should be is what is in the way.
    if (platform::NameExists(base) && !platform::IsFolderName(base)) {
        *error = QStringLiteral("\"%1\" exists but is not a folder.").arg(base);
        return {};
    }
    std::string why;
    if (!platform::MakeFolders(platform::FileNameBytes(base), platform::FolderAccess::Private, &why)) {
        *error = QStringLiteral("Cannot create the folder \"%1\": %2.").arg(base, platform::FileNameOfBytes(why));
        return {};
    }
    // One level at a time, so that each folder made on the way is private, not just the last. With
    // the parts QUELD and Kestrom, base/QUELD is made first and base/QUELD/Kestrom inside it. When
    // a later level fails, the levels already made stay on the disk.
    for (const QString& part : parts) {
        path += u'/' + part;
        if (!platform::MakeFolder(platform::FileNameBytes(path), platform::FolderAccess::Private, &why)) {
            *error = QStringLiteral("Cannot create the folder \"%1\": %2.").arg(path, platform::FileNameOfBytes(why));
            return {};
        }
    }
    return platform::IsFolderName(path) ? path : QString();
}

}  // namespace

QString TVKTModule::GetSettingsFolder()
{
    // The folder is worked out and made at the first call and remembered from then on. A failure
    // is not remembered: the member stays empty and the next call tries again, so a folder that
    // becomes usable during the run is picked up. TellSettingsProblem keeps these repeated
    // attempts from showing the same message each time.
    if (m_settingsFolder.isEmpty()) {
        QString why;
        m_settingsFolder =
            makeFolder(GetFolderPath(FolderAppData), {QStringLiteral("QUELD"), QStringLiteral("Kestrom")}, &why);
        if (m_settingsFolder.isEmpty()) {
            // Kept for SaveSettings, which adds this reason to its own error text when there is no
            // folder to save in.
            m_folderError = why;
            TellSettingsProblem(why, QStringLiteral("The settings folder cannot be used: ") + why,
                                QStringLiteral("Settings"), host::Icon::Warning);
        }
    }
    return m_settingsFolder;
}

QString TVKTModule::GetDocumentsFolder()
{
    // Works as GetSettingsFolder does, with one level, QUELD, below the documents folder. Both
    // methods write their reason to the same m_folderError, so it holds the one that failed last.
    if (m_documentsFolder.isEmpty()) {
        QString why;
        m_documentsFolder = makeFolder(GetFolderPath(FolderDocuments), {QStringLiteral("QUELD")}, &why);
        if (m_documentsFolder.isEmpty()) {
            m_folderError = why;
            TellSettingsProblem(why, QStringLiteral("The documents folder cannot be used: ") + why,
                                QStringLiteral("Settings"), host::Icon::Warning);
        }
    }
    return m_documentsFolder;
}

// Takes an existing folder only and makes none; on false the folder in use stays. The new folder
// replaces the remembered one, so the next load or save uses the file there, while the values in
// memory stay as they are until LoadSettings is called.
bool TVKTModule::SetSettingsFolder(const QString& folder)
{
    if (folder.isEmpty() || !platform::IsFolderName(folder))
        return false;
    // cleanPath drops a closing "/", so SettingsFileName can join folder and name with exactly
    // one.
    m_settingsFolder = QDir::cleanPath(folder);
    return true;
}

bool TVKTModule::SetDocumentsFolder(const QString& folder)
{
    if (folder.isEmpty() || !platform::IsFolderName(folder))
        return false;
    m_documentsFolder = QDir::cleanPath(folder);
    return true;
}

// Asking for the name can create the folder and can show a message, through GetSettingsFolder. An
// empty result means there is no usable folder: LoadSettings then acts as on a first run, and
// SaveSettings fails with an error.
QString TVKTModule::SettingsFileName()
{
    const QString folder = GetSettingsFolder();
    if (folder.isEmpty())
        return {};
    return folder + u'/' + QLatin1String(kSettingsFileName);
}

// Returns how many files were really removed; one that cannot be removed is left and not counted.
// Without a settings folder there is nothing to look through and the result is 0.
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
        // The folder listing's pattern is wider than the names wanted: it ignores case and sets no
        // limit on the middle part. VKT1A2B.TMP passes here; VKT.TMP and VKT123456789.TMP do not.
        // isFile follows a link to its target, which is why links are turned away by a test of
        // their own.
        if (!ours.match(f.fileName()).hasMatch() || f.isSymLink() || !f.isFile())
            continue;
        if (f.ownerId() != uint(::getuid()))
            continue;
        if (QFile::remove(f.absoluteFilePath()))
            ++deleted;
    }
    return deleted;
}

// Shows each problem once in the life of this module. The key is problem, not text, so one cause
// worded differently by a load and by a save is told only the first time. An empty problem means
// nothing went wrong, which lets callers pass a result on without testing it.
void TVKTModule::TellSettingsProblem(const QString& problem, const QString& text, const QString& caption,
                                     host::Icon icon)
{
    if (problem.isEmpty() || m_settingsProblemsTold.contains(problem))
        return;
    // Noted before the message is shown, so the same problem reported while the message is still
    // open finds itself already in the list.
    m_settingsProblemsTold << problem;
    host::prompts().Message(text, caption, icon);
}

namespace {

// A settings file read but for its lines that hold control bytes: the file
// as it was is kept as ".bad" and written again without them, so that only
// those lines are set aside. What to tell, or empty when nothing was left
// out.
QString SetAsideBadLines(IniFile& ini)
{
    bool kept = false;
    const QString text = ini.KeepSkippedAside(&kept);
    QString error;
    // The file is written again only when the copy was kept: without a copy, the rewrite would
    // lose the bad lines for good. In that case the text from KeepSkippedAside is all there is to
    // tell, and the file stays as it was.
    if (text.isEmpty() || !kept || ini.Save(&error))
        return text;
    return text + QStringLiteral("  It could not be written again without those lines: %1").arg(error);
}

}  // namespace

// Fills Settings, the port component and the port records from the file. False means a start from
// defaults: there was no file, or a damaged one was moved out of the way. True means that a file
// is there, even one that could not be read; m_settingsError is then not empty. With repair set, a
// file that lacks sections or disagrees with the current port is written again in full. Keys that
// are missing leave the values in memory as they are.
bool TVKTModule::LoadSettings(bool repair)
{
    TVKTComPort* c = VKTComPort1;
    m_settingsError.clear();
    const QString file = SettingsFileName();
    // A link that leads nowhere is no first run: the loader tells it.
    if (file.isEmpty() || !platform::NameExists(file)) {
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
        TellSettingsProblem(error, QStringLiteral("%1.  It was kept as %2; the settings start from their defaults.")
                                       .arg(error, keptAs),
                            QStringLiteral("Settings"), host::Icon::Warning);
        if (c->GetPortList().Count() == 0)
            rebuildDefaultPorts(c);
        return false;
    }
    // A damaged file that could not be set aside ends here as well, since the test above needs
    // both. It is then treated like an unreadable one and stays in its place.
    if (loaded != IniFile::LoadResult::Ok) {
        // The file is there but cannot be read: keep the values in memory
        // and never write over it.
        m_settingsError = error;
        TellSettingsProblem(error, error, QStringLiteral("Settings"), host::Icon::Warning);
        return true;
    }
    if (const QString told = SetAsideBadLines(ini); !told.isEmpty())
        TellSettingsProblem(told, told, QStringLiteral("Settings"), host::Icon::Warning);
    SettingsIncomplete = false;
    // These two matter only when the file has no "Ports" section. With that section the records
    // name the selected and the fallback port, and the numbers read from "COM port" and "Fallback
    // COM port" are not applied.
    int comPort = GetSelectedPort();
    int fallbackPort = GetFallbackPort();

    if (ini.SectionExists(kSectionII)) {
        const char* S = kSectionII;
        Settings.SourceType = ss(ini.ReadString(S, "Source Type", qs(Settings.SourceType)));
        // The number is derived from the text and not stored, so the two must change together:
        // "XMODEM" gives 0, "INTEL HEX" 1 and "XMODEMCRC" 3. A text that is none of these leaves
        // TransferOption as it was.
        if (Settings.SourceType == "XMODEMCRC")
            Settings.TransferOption = 3;
        else if (Settings.SourceType == "XMODEM")
            Settings.TransferOption = 0;
        else if (Settings.SourceType == "INTEL HEX")
            Settings.TransferOption = 1;
        Settings.DestinationType = ss(ini.ReadString(S, "Destination", qs(Settings.DestinationType)));
        if (Settings.DestinationType == "VN2")
            Settings.DownloadMode = 0;
        else if (Settings.DestinationType == "UA")
            Settings.DownloadMode = 1;
        else if (Settings.DestinationType == "UD")
            Settings.DownloadMode = 2;
        else if (Settings.DestinationType == "UX") {
            // "UX" downloads in the same mode as "UA". Marking the settings incomplete makes a
            // load with repair write the file again.
            Settings.DownloadMode = 1;
            SettingsIncomplete = true;
        }
        Settings.SavePath = ini.ReadString(S, "SavePath", Settings.SavePath);
        Settings.GraphStatusColor = ini.ReadInteger(S, "Graph Status Color", Settings.GraphStatusColor);
        Settings.StatusColor = ini.ReadInteger(S, "Status Color", Settings.StatusColor);
        Settings.MainFormColor = ini.ReadInteger(S, "Main Form Color", Settings.MainFormColor);
        Settings.ProgramFormColor = ini.ReadInteger(S, "Program Form Color", Settings.ProgramFormColor);
        Settings.MainFormPanelColor = ini.ReadInteger(S, "Main Form Panel Color", Settings.MainFormPanelColor);
        Settings.LockedColor = ini.ReadInteger(S, "Locked Color", Settings.LockedColor);
        Settings.TableColor = ini.ReadInteger(S, "Table Color", Settings.TableColor);
        comPort = ini.ReadInteger(S, "COM port", comPort);
        // Read but not applied: each port's rates come from its "Ports" entry.
        (void)ini.ReadInteger(S, "Baud Rate", GetBaud());
        (void)ini.ReadInteger(S, "Default Baud Rate", GetDefaultBaud());
        if (ini.ValueExists(S, "Advanced"))
            Settings.AdvancedMode = ini.ReadInteger(S, "Advanced", 0) != 0;
        Settings.PressureUnits = ini.ReadInteger(S, "Pressure Units", Settings.PressureUnits);
        Settings.NormalBatteryCutoff = ini.ReadInteger(S, "Normal Battery Cutoff", Settings.NormalBatteryCutoff);
        Settings.LowBatteryCutoff = ini.ReadInteger(S, "Low Battery Cutoff", Settings.LowBatteryCutoff);
        Settings.NormalKestromCutoff = ini.ReadInteger(S, "Normal Kestrom Cutoff", Settings.NormalKestromCutoff);
        Settings.LowKestromCutoff = ini.ReadInteger(S, "Low Kestrom Cutoff", Settings.LowKestromCutoff);
        // UseDirectUSB still has its value from before this load here, because "Use Direct USB" is
        // read further down in the "QUELD_III" section. On a first load that is the initial false,
        // so the log and trace keys are the ones read.
        if (Settings.UseDirectUSB) {
            if (ini.ValueExists(S, "Enable USB Error Report"))
                Settings.EnableUSBErrorReport = ini.ReadBool(S, "Enable USB Error Report", Settings.EnableUSBErrorReport);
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
        Settings.DLDFileAssociation = ini.ReadBool(S, "DLD File Association", Settings.DLDFileAssociation);
        Settings.UDFileAssociation = ini.ReadBool(S, "UD File Association", Settings.UDFileAssociation);
        Settings.VN2FileAssociation = ini.ReadBool(S, "VN2 File Association", Settings.VN2FileAssociation);
        Settings.OSXFileAssociation = ini.ReadBool(S, "OSX File Association", Settings.OSXFileAssociation);
        Settings.RecordTemperatureDefault = ini.ReadBool(S, "Record Temperature Default", Settings.RecordTemperatureDefault);
        Settings.CreateEndHeader = flag(ini, S, "Create End Header", Settings.CreateEndHeader);
        Settings.TreatAsUSB = flag(ini, S, "Treat As USB", Settings.TreatAsUSB);
        Settings.AllowSCADA = flag(ini, S, "Allow SCADA", Settings.AllowSCADA);
        Settings.AllowUSBAutoSelect = flag(ini, S, "Allow USB Auto-Select", Settings.AllowUSBAutoSelect);
        Settings.AllowAutoStatus = flag(ini, S, "Allow Auto Status", Settings.AllowAutoStatus);
        UseAsFallback = ini.ReadInteger(S, "Use As Fallback", UseAsFallback) != 0;
        Settings.UseDirectUSB = ini.ReadInteger(S, "Use Direct USB", Settings.UseDirectUSB) != 0;
        int maxCom = ini.ReadInteger(S, "Maximum COM port", c->GetVKTmaxCOMport());
        // 0 stands for no limit chosen and becomes 40. SaveSettings writes 40 for a 0 too, so both
        // directions agree.
        if (maxCom == 0)
            maxCom = 40;
        c->SetVKTmaxCOMport(maxCom);
        if (ini.ValueExists(S, "Developer"))
            Settings.DeveloperMode = ini.ReadInteger(S, "Developer", 0) != 0;
        fallbackPort = ini.ReadInteger(S, "Fallback COM port", fallbackPort);
        Settings.NormalBatteryCutoff3V = ini.ReadInteger(S, "Normal Battery Cutoff 3V", Settings.NormalBatteryCutoff3V);
        Settings.LowBatteryCutoff3V = ini.ReadInteger(S, "Low Battery Cutoff 3V", Settings.LowBatteryCutoff3V);
        Settings.NormalKestromCutoff3V = ini.ReadInteger(S, "Normal Kestrom Cutoff 3V", Settings.NormalKestromCutoff3V);
        Settings.LowKestromCutoff3V = ini.ReadInteger(S, "Low Kestrom Cutoff 3V", Settings.LowKestromCutoff3V);
        Settings.CommandSpeedTicks = ini.ReadInteger(S, "QUELD Command Speed Ticks", Settings.CommandSpeedTicks);
        Settings.JAMemorySize = ini.ReadInteger(S, "JA Memory Size", Settings.JAMemorySize);
        SCADAPort = ini.ReadInteger(S, "SCADA port", SCADAPort);
        // Relies on AllowSCADA having been read earlier in this section. The number is handed to
        // the port component only when SCADA is allowed.
        if (Settings.AllowSCADA)
            c->SetSCADANumber(SCADAPort);
        Settings.LowMemoryCutoff = ini.ReadFloat(S, "Low Memory Cutoff", Settings.LowMemoryCutoff);
        Settings.ClearCommandLogWithIN = ini.ReadBool(S, "Clear Command Log with IN", Settings.ClearCommandLogWithIN);
        Settings.CheckUSBDrivers = ini.ReadBool(S, "Check for USB drivers at startup", Settings.CheckUSBDrivers);
        Settings.OSFlashFilename = ss(ini.ReadString(S, "OS Flash Filename", qs(Settings.OSFlashFilename)));
    } else {
        SettingsIncomplete = true;
    }

    if (ini.SectionExists(kSectionPorts)) {
        VKTPortList& list = c->GetPortList();
        list.Clear();
        // Each key with its value read in one pass (as ReadInteger reads it).
        for (const IniFile::KeyValue& kv : ini.KeyValues(kSectionPorts)) {
            const int i = list.Add(kv.key);
            c->AddPortDataFull(i);
            VKTCOMPortData* d = list.Objects(i);
            // The new record's own packed word is the starting value, so a key without a readable
            // number keeps the defaults of a new record. The list has as many ports as the section
            // has keys, in the order of the file, and not necessarily 99.
            int packed = int(d->Pack());
            if (int v = 0; kv.found && IniFile::ParseInteger(kv.value, &v))
                packed = v;
            d->Unpack(quint32(packed));
        }
        // The records were replaced: they name the selected port, and the
        // fallback port is looked up afresh.
        m_selectedPort = c->Records().FirstSelected();
        m_fallbackPortCache = -1;
    } else {
        SettingsIncomplete = true;
        rebuildDefaultPorts(c);
        // The rebuilt records carry no choice yet, so the numbers read from the two sections above
        // are marked in them. The cached fallback port belongs to the old records and is dropped
        // before the new one is set.
        markSelectedPort(comPort);
        m_fallbackPortCache = -1;
        SetFallbackPort(fallbackPort);
    }

    if (ini.SectionExists(kSectionLaird)) {
        const char* S = kSectionLaird;
        Settings.ServerRadioMAC = ini.ReadInteger(S, "Server Radio MAC", Settings.ServerRadioMAC);
        Settings.Client1RadioMAC = ini.ReadInteger(S, "Client1 Radio MAC", Settings.Client1RadioMAC);
        Settings.Client2RadioMAC = ini.ReadInteger(S, "Client2 Radio MAC", Settings.Client2RadioMAC);
        Settings.RadioChannel = ini.ReadInteger(S, "Channel", Settings.RadioChannel);
        Settings.RadioSystemID = ini.ReadInteger(S, "System ID", Settings.RadioSystemID);
    } else {
        SettingsIncomplete = true;
    }

    // The current port's link type has the last word over the file. If the file says 1 but the
    // port is not a direct USB one, UseDirectUSB becomes false, and a load with repair writes 0
    // back. This has to come after "Ports", which brings in the records with the selected port.
    const bool direct = c->GetCurCOMType() == vktUSBDIRECT;
    if (direct != Settings.UseDirectUSB) {
        Settings.UseDirectUSB = direct;
        SettingsIncomplete = true;
    }
    // The log and trace values read above are held by the port component; here they reach the
    // serial port itself. Only a state of exactly 1 switches the log or the trace on, and the size
    // is set before that.
    if (!Settings.UseDirectUSB) {
        platform::SerialPort& p = c->Port();
        p.SetLogSize(int(c->GetVKTLogSize()));
        p.SetLogEnabled(c->GetVKTLogState() == 1);
        p.SetTraceSize(int(c->GetVKTTraceSize()));
        p.SetTraceEnabled(c->GetVKTTraceState() == 1);
    }
    // The flag is cleared only when the save succeeded. Without repair, or after a failed save, it
    // stays set and still tells that the file is not complete.
    if (SettingsIncomplete && repair) {
        if (SaveSettings(GroupAll))
            SettingsIncomplete = false;
    }
    return true;
}

// Writes the keys of group g from memory into a fresh copy of the file, and the "Ports" section
// with every group. On false, m_settingsError has the reason and the values in memory are kept. A
// save is not without effects on the running program: it sorts the live port list, and with
// GroupPortWindow or GroupAll it also sets the port component's SCADA number.
bool TVKTModule::SaveSettings(settings::Group g)
{
    TVKTComPort* c = VKTComPort1;
    m_settingsError.clear();
    const QString file = SettingsFileName();
    if (file.isEmpty()) {
        m_settingsError = QStringLiteral("The settings cannot be saved: there is no settings folder.");
        if (!m_folderError.isEmpty())
            m_settingsError += u' ' + m_folderError;
        // The folder's reason serves as the key, the same one GetSettingsFolder used a moment ago,
        // so the person does not get two messages for one cause.
        TellSettingsProblem(m_folderError.isEmpty() ? m_settingsError : m_folderError, m_settingsError,
                            QStringLiteral("Settings"), host::Icon::Warning);
        return false;
    }
    // The other sections of the file (the windows' own) are kept: read it
    // fresh, change only this store's keys.
    IniFile ini;
    QString error;
    // A read error ends the save. Going on from a copy without the file's content would drop the
    // windows' own sections when it is written.
    const IniFile::LoadResult loaded = ini.Load(file, &error);
    // A file that turned into no settings file since it was loaded is kept
    // aside too before the new one is written.
    if (loaded == IniFile::LoadResult::Error ||
        (loaded == IniFile::LoadResult::Damaged && !IniFile::SetAside(file))) {
        m_settingsError = error;
        TellSettingsProblem(error, error, QStringLiteral("Settings"), host::Icon::Warning);
        return false;
    }
    // Lines that turned bad since the file was loaded are kept aside too.
    {
        bool kept = false;
        const QString told = ini.KeepSkippedAside(&kept);
        // Nothing is written unless the bad lines were kept, because the file on the disk is then
        // the only place that still has them.
        if (!kept) {
            m_settingsError = QStringLiteral("The settings were not saved: ") + told;
            TellSettingsProblem(told, m_settingsError, QStringLiteral("Settings"), host::Icon::Warning);
            return false;
        }
        // told is empty when no line was left out, and TellSettingsProblem then shows nothing.
        TellSettingsProblem(told, told, QStringLiteral("Settings"), host::Icon::Warning);
    }
    // Taken before the first key is written, for the comparison at the end that decides whether
    // the file has to be written.
    const QByteArray before = ini.ToBytes();
    const bool existed = platform::NameExists(file);
    {
        const char* S = kSectionII;
        if (inGroup(g, {GroupOptions})) {
            ini.WriteString(S, "Source Type", qs(Settings.SourceType));
            ini.WriteString(S, "Destination", qs(Settings.DestinationType));
            ini.WriteInteger(S, "Pressure Units", Settings.PressureUnits);
            ini.WriteInteger(S, "Normal Battery Cutoff", Settings.NormalBatteryCutoff);
            ini.WriteInteger(S, "Low Battery Cutoff", Settings.LowBatteryCutoff);
            ini.WriteInteger(S, "Normal Kestrom Cutoff", Settings.NormalKestromCutoff);
            ini.WriteInteger(S, "Low Kestrom Cutoff", Settings.LowKestromCutoff);
        }
        if (inGroup(g, {GroupSavePath}))
            ini.WriteString(S, "SavePath", Settings.SavePath);
        if (inGroup(g, {GroupGraphStatusColor}))
            ini.WriteInteger(S, "Graph Status Color", Settings.GraphStatusColor);
        if (inGroup(g, {GroupStatusColor}))
            ini.WriteInteger(S, "Status Color", Settings.StatusColor);
        if (inGroup(g, {GroupMainFormColor}))
            ini.WriteInteger(S, "Main Form Color", Settings.MainFormColor);
        if (inGroup(g, {GroupProgramFormColor}))
            ini.WriteInteger(S, "Program Form Color", Settings.ProgramFormColor);
        if (inGroup(g, {GroupMainFormPanelColor}))
            ini.WriteInteger(S, "Main Form Panel Color", Settings.MainFormPanelColor);
        if (inGroup(g, {GroupLockedColor}))
            ini.WriteInteger(S, "Locked Color", Settings.LockedColor);
        if (inGroup(g, {GroupTableColor}))
            ini.WriteInteger(S, "Table Color", Settings.TableColor);
        if (inGroup(g, {GroupPortWindow, GroupPortMenu}))
            ini.WriteInteger(S, "COM port", GetSelectedPort());
        if (inGroup(g, {GroupOptions})) {
            ini.WriteInteger(S, "Baud Rate", GetBaud());
            ini.WriteInteger(S, "Default Baud Rate", GetDefaultBaud());
        }
        // "Advanced" and the log and trace keys belong to no smaller group, so a change to them
        // reaches the file only with a full save. The log and trace keys are left out under direct
        // USB, where LoadSettings does not read them either.
        if (g == GroupAll) {
            ini.WriteInteger(S, "Advanced", Settings.AdvancedMode ? 1 : 0);
            if (!Settings.UseDirectUSB) {
                ini.WriteInteger(S, "JA Memory Size", Settings.JAMemorySize);
                ini.WriteInteger(S, "Log File State", c->GetVKTLogState());
                ini.WriteInteger(S, "Log File Size", int(c->GetVKTLogSize()));
                ini.WriteInteger(S, "Trace File State", c->GetVKTTraceState());
                ini.WriteInteger(S, "Trace File Size", int(c->GetVKTTraceSize()));
            }
        }
        // Written under direct USB only. LoadSettings counts the settings as incomplete when this
        // key is missing in that mode.
        if (Settings.UseDirectUSB && inGroup(g, {GroupPortWindow}))
            ini.WriteBool(S, "Enable USB Error Report", Settings.EnableUSBErrorReport);
    }
    {
        const char* S = kSectionIII;
        if (inGroup(g, {GroupOptions, GroupAssociations})) {
            ini.WriteBool(S, "DLD File Association", Settings.DLDFileAssociation);
            ini.WriteBool(S, "UD File Association", Settings.UDFileAssociation);
            ini.WriteBool(S, "VN2 File Association", Settings.VN2FileAssociation);
            ini.WriteBool(S, "OSX File Association", Settings.OSXFileAssociation);
        }
        if (inGroup(g, {GroupRecordTemperature}))
            ini.WriteBool(S, "Record Temperature Default", Settings.RecordTemperatureDefault);
        if (inGroup(g, {GroupPortWindow})) {
            ini.WriteInteger(S, "Create End Header", Settings.CreateEndHeader ? 1 : 0);
            ini.WriteInteger(S, "Treat As USB", Settings.TreatAsUSB ? 1 : 0);
            ini.WriteInteger(S, "Allow SCADA", Settings.AllowSCADA ? 1 : 0);
            ini.WriteInteger(S, "Allow USB Auto-Select", Settings.AllowUSBAutoSelect ? 1 : 0);
            ini.WriteInteger(S, "Allow Auto Status", Settings.AllowAutoStatus ? 1 : 0);
            ini.WriteInteger(S, "Use As Fallback", UseAsFallback ? 1 : 0);
            ini.WriteString(S, "OS Flash Filename", qs(Settings.OSFlashFilename));
            const int maxCom = c->GetVKTmaxCOMport();
            ini.WriteInteger(S, "Maximum COM port", maxCom == 0 ? 40 : maxCom);
            ini.WriteInteger(S, "Fallback COM port", GetFallbackPort());
            ini.WriteInteger(S, "SCADA port", SCADAPort);
            // Saving also puts the SCADA choice into use: the port component gets the number, or 0
            // when SCADA is not allowed.
            c->SetSCADANumber(Settings.AllowSCADA ? SCADAPort : 0);
        }
        if (inGroup(g, {GroupOptions, GroupPortMenu})) {
            ini.WriteInteger(S, "Normal Battery Cutoff 3V", Settings.NormalBatteryCutoff3V);
            ini.WriteInteger(S, "Low Battery Cutoff 3V", Settings.LowBatteryCutoff3V);
            ini.WriteInteger(S, "Normal Kestrom Cutoff 3V", Settings.NormalKestromCutoff3V);
            ini.WriteInteger(S, "Low Kestrom Cutoff 3V", Settings.LowKestromCutoff3V);
            ini.WriteInteger(S, "QUELD Command Speed Ticks", Settings.CommandSpeedTicks);
            ini.WriteInteger(S, "Use Direct USB", Settings.UseDirectUSB ? 1 : 0);
        }
        if (g == GroupAll) {
            ini.WriteFloat(S, "Low Memory Cutoff", Settings.LowMemoryCutoff);
            ini.WriteInteger(S, "Clear Command Log with IN", Settings.ClearCommandLogWithIN ? 1 : 0);
        }
        if (inGroup(g, {GroupUsbDrivers}))
            ini.WriteInteger(S, "Check for USB drivers at startup", Settings.CheckUSBDrivers ? 1 : 0);
    }
    // "Ports" is rewritten by every save, in ascending port order.
    VKTPortList& list = c->GetPortList();
    // Sorts the list the program is using, not a copy, so an index into the port list taken before
    // a save may mean another port after it.
    list.SortByPortNumber();
    std::vector<std::pair<QString, QString>> ports;
    // The packed word is written as a signed number, so one with its top bit set appears negative
    // in the file: 0x80000001 is written as -2147483647. LoadSettings casts the number back to
    // unsigned and gets the same bits.
    for (int i = 0; i < list.Count(); ++i)
        if (const VKTCOMPortData* d = list.Objects(i))
            ports.emplace_back(IniKeyName(list.Strings(i)), QString::number(int(d->Pack())));
    ini.ReplaceKeys(kSectionPorts, ports);
    if (inGroup(g, {GroupOptions})) {
        const char* S = kSectionLaird;
        ini.WriteInteger(S, "Server Radio MAC", Settings.ServerRadioMAC);
        ini.WriteInteger(S, "Client1 Radio MAC", Settings.Client1RadioMAC);
        ini.WriteInteger(S, "Client2 Radio MAC", Settings.Client2RadioMAC);
        ini.WriteInteger(S, "Channel", Settings.RadioChannel);
        ini.WriteInteger(S, "System ID", Settings.RadioSystemID);
    }
    // All three conditions are needed. A file that does not exist yet must be written even if no
    // key differs, and lines that were skipped are still on the disk though they are missing from
    // before, so they call for a write of their own.
    if (existed && ini.SkippedLines().empty() && ini.ToBytes() == before)
        return true;  // nothing changed: the file stays as it is
    if (!ini.Save(&error)) {
        m_settingsError = error;
        TellSettingsProblem(error, QStringLiteral("The settings were not saved. ") + error,
                            QStringLiteral("Settings"), host::Icon::Warning);
        return false;
    }
    return true;
}

// Changes the values in memory only; the file keeps the old ones until SaveSettings is called. The
// port list is rebuilt as well, so what was set for a single port is lost.
void TVKTModule::RestoreDefaults()
{
    TVKTComPort* c = VKTComPort1;
    // A fresh value with the restore's own differences; what restoring
    // leaves alone is carried over.
    settings::Values restored = settings::Values::Restored();
    // old refers to Settings itself and is no copy. Everything to be carried over must therefore
    // be taken before Settings is assigned below; after that, old shows the restored values. A new
    // setting that a restore should leave alone needs a line here.
    const settings::Values& old = Settings;
    restored.JAMemorySize = old.JAMemorySize;
    restored.AllowAutoStatus = old.AllowAutoStatus;
    restored.OSFlashFilename = old.OSFlashFilename;
    restored.UseDirectUSB = old.UseDirectUSB;
    restored.DeveloperMode = old.DeveloperMode;
    restored.ServerRadioMAC = old.ServerRadioMAC;
    restored.Client1RadioMAC = old.Client1RadioMAC;
    restored.Client2RadioMAC = old.Client2RadioMAC;
    restored.RadioChannel = old.RadioChannel;
    restored.RadioSystemID = old.RadioSystemID;
    Settings = restored;

    SetSelectedPort(0);
    // These values live in the module and the port component, not in Settings, so the assignment
    // above does not reach them and each is set by hand.
    SCADAPort = 10;
    SetDefaultBaud(9600);
    SetBaud(115200);
    c->SetVKTLogState(0);
    c->SetVKTLogSize(1600000);
    c->SetVKTTraceState(0);
    c->SetVKTTraceSize(10000);
    UseAsFallback = false;
    c->SetVKTmaxCOMport(40);
    SetFallbackPort(1);
    rebuildDefaultPorts(c);
    // The new records carry the restored choices (no selected port,
    // fallback port 1).
    markSelectedPort(0);
    // The cached number was found in the records that were just replaced. It is dropped first, and
    // fallback port 1 is then set a second time, now in the new records.
    m_fallbackPortCache = -1;
    SetFallbackPort(1);
}
