/*
 * Builds the COM port menu, keeps the numbering of serial devices in the settings file and
 * explains why a device can't be opened. RefreshPortList is the main path: it updates the port
 * map, has the serial port check its list, hands the entries to portmenu::Build, then writes the
 * resulting selection and USB marks back. Build itself works on its Input and two callbacks,
 * without touching the module. A burst of refreshes can share one look at the system through
 * ScanShare, which lasts until the event loop runs again; AssignPortDevice ends that share first
 * because it changes the map.
 */
#include "devicelink/PortChoice.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/VKTCOMPortData.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/SerialPorts.h"
#include "platform/Ticks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace portmenu {

// Turns the present ports into menu items and decides the selected port, the USB flag and the
// radio unit. The running r.selectedPort, not in.selectedPort, is compared in the loop, so a USB
// port chosen automatically affects the ports after it.
Result Build(const Input& in)
{
    Result r;
    r.selectedPort = in.selectedPort;
    r.radioUnitSelect = in.radioUnitSelect;
    bool radioBase = false;
    for (const PortEntry& p : in.ports) {
        if (!p.present)
            continue;
        Item it;
        it.tag = p.number;
        it.group = 4;
        it.checked = p.number == r.selectedPort;
        // The selected port stays enabled even when it isn't free.
        it.enabled = it.checked || p.free;
        if (p.linkType == 6 && it.checked)
            radioBase = true;
        QString device;
        // The selected port counts as remote by its current link type alone; other ports need the
        // callback. A remote port skips the USB branch, so it is neither identified nor selected
        // automatically.
        const bool scada = in.allowSCADA && ((p.number == r.selectedPort && in.currentLinkType == 4) ||
                                             (in.isSCADAPort && in.isSCADAPort(p.number)));
        if (scada) {
            it.caption = p.name + QStringLiteral(" - REMOTE");
        } else if (in.identifyUSB && in.identifyUSB(p.number, &device)) {
            it.gaugeUSB = true;
            it.caption = p.name + QStringLiteral(" - USB ") + device;
            // With several gauges the last one wins: with port 3 selected and gauges on 5 and 7,
            // the selection goes to 5 and then to 7.
            if (in.autoSelect && !in.noUSBSelect && in.allowUSBAutoSelect) {
                r.selectedPort = p.number;
                it.checked = true;
            }
            if (it.checked && it.enabled)
                r.usbFlag = true;
        } else {
            it.caption = p.name;
        }
        r.items.push_back(it);
    }
    // Automatic selection can move on after earlier items were checked; in the example of 3, 5 and
    // 7 all three would still be checked. This pass leaves the check on 7 alone and enables it.
    if (!in.useDirectUSB) {
        for (Item& it : r.items) {
            it.checked = it.tag == r.selectedPort;
            if (it.checked)
                it.enabled = true;
        }
    }
    // Only one gauge USB item can stay checked: the flag follows the item
    // that is checked at the end.
    if (r.usbFlag) {
        bool any = false;
        for (const Item& it : r.items)
            if (it.checked && it.gaugeUSB && it.enabled)
                any = true;
        r.usbFlag = any;
    }
    if (radioBase) {
        // Without an earlier choice, the first unit with an address is taken; unit 1 wins when
        // both have one.
        if (r.radioUnitSelect == 0)
            r.radioUnitSelect = in.client1Address ? 1 : in.client2Address ? 2 : 0;
        if (r.radioUnitSelect != 0) {
            Item sep;
            sep.separator = true;
            sep.caption = QStringLiteral("-");
            sep.group = 0;
            r.items.push_back(sep);
        }
        const bool present[2] = {in.client1Address != 0, in.client2Address != 0};
        for (int unit = 1; unit <= 2; ++unit) {
            if (!present[unit - 1])
                continue;
            Item u;
            u.caption = QStringLiteral("Radio Unit %1").arg(unit);
            // Negative tags keep the units apart from port numbers; RefreshPortList relies on this
            // when it writes the USB marks back.
            u.tag = -2 - unit;  // -3 and -4
            u.group = 5;
            u.checked = r.radioUnitSelect == unit;
            r.items.push_back(u);
        }
    } else {
        // Without a checked radio base a remembered unit is dropped, so it can't carry over to
        // another port.
        r.radioUnitSelect = 0;
    }
    return r;
}

// For port 5 with a radio base and unit 2 the text is " COM5 - 2". From port 100 up, keep is true
// and the returned text is empty, so the caller must test keep before using the text.
QString PortPanelText(int selectedPort, bool radioBase, int radioUnitSelect, bool* keep)
{
    *keep = selectedPort >= 100;
    if (*keep)
        return {};
    if (selectedPort <= 0)
        return QStringLiteral(" (no port)");  // there is no COM0
    QString t = QStringLiteral(" COM%1").arg(selectedPort);
    if (radioBase && radioUnitSelect > 0)
        t += QStringLiteral(" - %1").arg(radioUnitSelect);
    return t;
}

}  // namespace portmenu

namespace devicelink {

namespace {

// The settings file as the port map last read it; the map writes the
// numbers it gives into it.
platform::IniFile& portMapIni()
{
    // Static because PortMap::Global is given its address, which must stay valid between rescans.
    static platform::IniFile ini;
    return ini;
}

// The look at the system that the port-list refreshes share
// (SharePortScansUntilIdle).
struct ScanShare {
    // While false, lookups go to the system and nothing is stored.
    bool active = false;
    // The port map as the last rescan left it, read from the settings
    // file as it stood then (mapFile, mapFileKey).
    bool mapHeld = false;
    // The held map is reused when both the file name and its key still match.
    QString mapFile;
    QByteArray mapFileKey;
    // Names come from the map, so each rescan clears them.
    std::map<int, QString> names;  // the menu's port names, by number
    // Keyed by path and not by number, so the states stay valid when a rescan renumbers the ports.
    std::map<QString, platform::PortStatus> states;  // by device path
};

ScanShare& scanShare()
{
    static ScanShare s;
    return s;
}

// Counts the looks really made, not those answered from the share. Kept outside ScanShare so that
// starting or ending a share doesn't reset it.
PortScanCounts& scanCounts()
{
    static PortScanCounts c;
    return c;
}

// The device's state, as the share holds it when it does.
platform::PortStatus sharedPortState(const QString& path)
{
    // RefreshPortList passes this function to CheckComPorts, possibly twice in one refresh; with a
    // share active, the second check finds the states of the first.
    ScanShare& s = scanShare();
    if (s.active)
        if (const auto known = s.states.find(path); known != s.states.end())
            return known->second;
    ++scanCounts().portStates;
    const platform::PortStatus state = platform::PortState(path);
    if (s.active)
        s.states.emplace(path, state);
    return state;
}

// The menu's name for port n, as the share holds it when it does.
QString sharedMenuName(int n)
{
    ScanShare& s = scanShare();
    // Names are stored only while the map is held; otherwise they could outlast the numbering they
    // were made from.
    if (!s.active || !s.mapHeld)
        return PortMenuName(n);
    auto known = s.names.find(n);
    if (known == s.names.end())
        known = s.names.emplace(n, PortMenuName(n)).first;
    return known->second;
}

}  // namespace

// Starts an empty share, dropping what an earlier one had gathered. The zero timer fires once
// control is back in the event loop, so refreshes made in the same run of code share their
// results. With m as the timer's context, the lambda isn't called after m is destroyed.
void SharePortScansUntilIdle(TVKTModule& m)
{
    if (!QCoreApplication::instance())
        return;  // no event loop would end it
    scanShare() = ScanShare{};
    scanShare().active = true;
    m.ShareUsbScan(true);
    QTimer::singleShot(0, &m, [&m] { EndPortScanShare(m); });
}

// Also correct to call when no share is active, as AssignPortDevice may do.
void EndPortScanShare(TVKTModule& m)
{
    scanShare() = ScanShare{};
    m.ShareUsbScan(false);
}

// Returns a copy, so a caller can compare the counts from before and after a refresh.
PortScanCounts PortScansMade()
{
    return scanCounts();
}

// Brings the global port map up to date with the system and the settings file. Without a module
// there is no settings file to name, so the map is just rescanned and nothing is held or counted.
void RescanPortMap(TVKTModule* m)
{
    platform::IniFile& ini = portMapIni();
    ScanShare& s = scanShare();
    if (!m) {
        s.mapHeld = false;
        s.names.clear();
        platform::PortMap::Global().Rescan();
        return;
    }
    const QString file = m->SettingsFileName();
    // The key comparison notices a settings file that was changed by someone else during the
    // share.
    if (s.active && s.mapHeld && s.mapFile == file && s.mapFileKey == platform::StatKeyOf(file))
        return;
    // Dropped before the work starts, so that a failed save further down leaves no map marked as
    // held.
    s.mapHeld = false;
    s.names.clear();
    // The USB ports are named by the map: a list shared from before is
    // taken again after it.
    if (s.active)
        m->ShareUsbScan(true);
    ++scanCounts().portMaps;
    ini.Load(file);
    platform::PortMap::Global(&ini);
    // Stays true when the map had nothing new to write, so an unchanged file also counts as held.
    bool saved = true;
    if (ini.Modified()) {
        if (QString why; !(saved = ini.Save(&why)))
            host::prompts().Message(QStringLiteral("The port map was not saved. ") + why, QStringLiteral("Settings"),
                                    host::Icon::Warning);
    }
    // A map whose numbers could not be saved is rescanned (and said again)
    // by the next refresh, as without the share.
    if (s.active && saved) {
        s.mapHeld = true;
        s.mapFile = file;
        // Taken after the save, which changes the file; a key from before it would never match at
        // the next refresh.
        s.mapFileKey = platform::StatKeyOf(file);
    }
}

QString NoPortChosenText()
{
    return QStringLiteral("No COM port is chosen (choose one with /CP:COM<n> or from the COM Port menu).");
}

QString PortMenuName(int n)
{
    const QString name = platform::PortMap::Global().MenuText(n);
    return name.isEmpty() ? COMPortName(n) : name;
}

// Lists the stable by-id links first, then the mapped devices, then Bluetooth and ttyAMA ports.
// QDir::System is needed because device nodes aren't regular files.
QStringList SerialDeviceChoices(const QString& devFolder)
{
    QStringList out;
    const QDir byId(devFolder + QStringLiteral("/serial/by-id"));
    // The System filter also lists broken links; exists() follows each link and drops those whose
    // device is gone.
    for (const QString& name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo::exists(byId.filePath(name)))
            out << byId.filePath(name);
    for (const platform::PortMap::Entry& e : platform::PortMap::Global().Entries())
        if (e.exists && !e.path.isEmpty())
            out << e.path;
    const QDir dev(devFolder);
    for (const QString& name : dev.entryList({QStringLiteral("rfcomm*"), QStringLiteral("ttyAMA*")},
                                             QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        out << dev.filePath(name);
    // Compares the path text and keeps the first occurrence, so a by-id link and the ttyUSB path
    // it points to both remain.
    out.removeDuplicates();
    return out;
}

// Returns an empty string when the device can be used, otherwise a sentence for the user. The
// checks go from the path's form to its existence, its kind and last the permissions, so the most
// basic problem is named.
QString SerialDeviceProblem(const QString& path)
{
    if (path.trimmed().isEmpty())
        return QStringLiteral("Give the path of a serial device, e.g. /dev/ttyUSB0.");
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("%1 is not the path of a device: give the whole path, e.g. /dev/ttyUSB0.").arg(path);
    const QByteArray native = platform::EncodeFileName(path);
    struct stat st {};
    // stat follows links, so a by-id link is judged by the device behind it.
    if (::stat(native.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? QStringLiteral("%1 does not exist.  Check that the device is plugged in (or its bridge runs).").arg(path)
                   : QStringLiteral("%1 cannot be looked at: %2.").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("%1 is not a serial device (it is no character device).").arg(path);
    // access() tests with the real user id, which is also the one DeviceAccessFactsOf records.
    if (::access(native.constData(), R_OK | W_OK) == 0)
        return {};
    if (errno != EACCES && errno != EPERM)
        return QStringLiteral("%1 cannot be opened: %2.").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return DeviceAccessAdvice(path, DeviceAccessFactsOf(st));
}

// Collects what DeviceAccessAdvice needs, so that the advice itself can be worked out from plain
// values.
DeviceAccessFacts DeviceAccessFactsOf(const struct ::stat& st)
{
    DeviceAccessFacts f;
    // Drops the file type bits and keeps the permissions: 020660 becomes 0660.
    f.mode = st.st_mode & 07777;
    f.owner = st.st_uid;
    f.group = st.st_gid;
    const passwd* owner = ::getpwuid(st.st_uid);
    // Copied at once, since a later getpwuid may overwrite the record it returned. An id without a
    // name is shown as its number.
    f.ownerName = owner && owner->pw_name ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid);
    const group* g = ::getgrgid(st.st_gid);
    f.groupName = g && g->gr_name ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid);
    f.user = ::getuid();
    // getgroups need not include the process's own group, so it is added here; a duplicate does no
    // harm to the contains() tests.
    f.sessionGroups << ::getgid();
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(count));
        const int got = ::getgroups(count, groups.data());
        for (int i = 0; i < got; ++i)
            f.sessionGroups << groups[static_cast<size_t>(i)];
    }
    const passwd* me = ::getpwuid(f.user);
    if (me && me->pw_name) {
        f.userName = QString::fromLocal8Bit(me->pw_name);
        int n = 64;
        std::vector<gid_t> groups(static_cast<size_t>(n));
        // A negative result means the buffer was too small, and n then holds the size needed: for
        // 80 groups, 64 fails, the vector grows to 80 and the second call fills it. If that fails
        // too, no account groups are recorded.
        if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &n) < 0 && n > 0) {
            groups.resize(static_cast<size_t>(n));
            if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &n) < 0)
                n = 0;
        }
        for (int i = 0; i < n; ++i)
            f.accountGroups << groups[static_cast<size_t>(i)];
    } else {
        // Without an account record the two lists are equal, so the advice to log in again can't
        // be given.
        f.accountGroups = f.sessionGroups;
    }
    return f;
}

// The first matching case decides. Ownership comes first because the system applies the owner's
// bits to the owner, whatever the group may do. With mode 0660 and group 20, a session lacking 20
// is told to log in again if the account has it, or to join the group if not.
QString DeviceAccessAdvice(const QString& path, const DeviceAccessFacts& f)
{
    const bool ownerMay = (f.mode & S_IRUSR) && (f.mode & S_IWUSR);
    const bool groupMay = (f.mode & S_IRGRP) && (f.mode & S_IWGRP);
    // A device of the root group leads to the administrator advice, not to the suggestion to join
    // that group.
    const bool rootGroup = f.group == 0 || f.groupName == QLatin1String("root");
    const QString askAdministrator = QStringLiteral(
        "Ask an administrator to let your user account read and write it, e.g. by giving it to the group "
        "\"dialout\" with read and write permission for that group (a udev rule for the device) and adding "
        "your account to that group.");
    if (f.owner == f.user)
        return QStringLiteral("You may not open %1: it is yours, but not open to you for reading and writing.  "
                              "Give yourself read and write permission (chmod u+rw %1) and try again.")
            .arg(path);
    if (groupMay && !rootGroup) {
        if (!f.sessionGroups.contains(f.group) && f.accountGroups.contains(f.group))
            return QStringLiteral("You may not open %1 yet: your user account is in its group \"%2\", but this "
                                  "session began before it was added.  Log out and log in again.")
                .arg(path, f.groupName);
        if (!f.sessionGroups.contains(f.group))
            return QStringLiteral("You may not open %1: it belongs to the group \"%2\", and your user account is not in it.  "
                                  "Add it to the group (sudo usermod -aG %2 $USER), then log out and log in again.")
                .arg(path, f.groupName);
        return QStringLiteral("You may not open %1, although its group \"%2\" may read and write it and your user "
                              "account is in that group: the system refuses it to you for another reason.  ")
                   .arg(path, f.groupName) +
               askAdministrator;
    }
    // Mode 0660 with the root group names owner and group, 0600 the owner alone, and 0000 no one
    // but an administrator.
    const QString who = groupMay ? QStringLiteral("only its owner \"%1\" and the group \"%2\" may read and write it")
                                       .arg(f.ownerName, f.groupName)
                        : ownerMay ? QStringLiteral("only its owner \"%1\" may read and write it").arg(f.ownerName)
                                   : QStringLiteral("no one but an administrator may read and write it");
    return QStringLiteral("You may not open %1: %2.  ").arg(path, who) + askAdministrator;
}

// Offers the device's present number first, then the unused ones in ascending order. With own
// number 5, numbers 1 and 2 taken and highest 6, the result is 5, 3, 4, 6.
QList<int> PortNumbersFor(const QString& path, int highest)
{
    const platform::PortMap& map = platform::PortMap::Global();
    const int own = path.isEmpty() ? 0 : map.NumberFor(path);
    QList<int> out;
    if (own > 0 && own <= highest)
        out << own;
    for (int n = 1; n <= highest && n <= platform::PortMap::kMaxNumber; ++n)
        if (n != own && !map.Find(n))
            out << n;
    return out;
}

// Gives a device a fixed number and stores it in the settings file. On false, the number was not
// stored.
bool AssignPortDevice(TVKTModule& m, int number, const QString& path, QString* why)
{
    // The map changes: no refresh may take the one it had.
    EndPortScanShare(m);
    const QString file = m.SettingsFileName();
    if (file.isEmpty()) {
        *why = QStringLiteral("there is no settings folder");
        return false;
    }
    // The file as it is now: its other sections are kept as they stand.
    platform::IniFile& ini = portMapIni();
    const platform::IniFile::LoadResult loaded = ini.Load(file, why);
    // A file that couldn't be read properly is not written back, which could lose its other
    // sections.
    if (loaded == platform::IniFile::LoadResult::Error || loaded == platform::IniFile::LoadResult::Damaged) {
        RescanPortMap(&m);
        return false;
    }
    platform::PortMap& map = platform::PortMap::Global(&ini);
    map.SetOverride(number, path);
    if (!ini.Save(why)) {
        // Loads the settings again and hands them to the map, since the override was set in memory
        // before the save failed.
        RescanPortMap(&m);
        return false;
    }
    TVKTComPort& port = *m.VKTComPort1;
    // A number new to the port list needs an entry before it can be enabled.
    if (!port.PortData(number))
        port.AddPortDataFull(port.GetPortList().Add(COMPortName(number)));
    if (VKTCOMPortData* d = port.PortData(number))
        d->SetEnabled(true);
    return true;
}

// Closes an open port before the number changes, and leaves it closed: opening the new one is up
// to the caller.
void SelectPort(TVKTModule& m, int port)
{
    m.SetSelectedPort(port);
    if (m.GetPortOpen()) {
        m.SetPortOpen(false);
        platform::Pause(4);
    }
    m.SetComNumber(port);
}

// Refreshes the list and returns the menu for it. Automatic selection may change the module's
// selected port here, but unlike SelectPort this neither closes the port nor sets its number.
portmenu::Result RefreshPortList(TVKTModule& m, bool autoSelect, int radioUnitSelect)
{
    TVKTComPort& port = *m.VKTComPort1;
    // The USB devices are named by the port map: it is brought up to date
    // first, so a device just plugged in (or remembered under its own
    // number) is listed under the number the menu shows for it.
    RescanPortMap(&m);
    // A named object, so the scope lasts until the function returns and covers the USB queries
    // made from Build.
    const TVKTModule::UsbScanScope usbScan(&m);
    port.CheckComPorts(m.GetSelectedPort(), sharedPortState);
    VKTPortList& list = port.GetPortList();

    portmenu::Input in;
    in.selectedPort = m.GetSelectedPort();
    in.allowSCADA = settings::Current().AllowSCADA != 0;
    in.currentLinkType = port.GetCurCOMType();
    in.isSCADAPort = [&m](int n) { return m.IsSCADAPort(n); };
    in.identifyUSB = [&m](int n, QString* name) {
        // Cleared first so that a port without a device name doesn't show the previous port's.
        m.USBDeviceName.clear();
        const bool usb = m.IdentifyUSBPort(n);
        *name = m.USBDeviceName;
        return usb;
    };
    // The selection isn't moved while a lease on the device is held.
    in.autoSelect = autoSelect && m.LeaseObjects() == 0;
    in.noUSBSelect = host::Run().NoUSBAutoSelect;
    in.allowUSBAutoSelect = settings::Current().AllowUSBAutoSelect != 0;
    in.useDirectUSB = settings::Current().UseDirectUSB;
    in.radioUnitSelect = radioUnitSelect;
    in.client1Address = settings::Current().Client1RadioMAC;
    in.client2Address = settings::Current().Client2RadioMAC;
    for (int i = 0; i < list.Count(); ++i) {
        const VKTCOMPortData* d = list.Objects(i);
        if (!d)
            continue;
        portmenu::PortEntry e;
        e.number = d->PortNumber();
        e.name = sharedMenuName(d->PortNumber());
        e.present = d->Present();
        e.free = d->Available();
        e.linkType = d->COMType();
        in.ports.push_back(e);
    }
    portmenu::Result r = portmenu::Build(in);
    if (r.selectedPort != m.GetSelectedPort()) {
        m.SetSelectedPort(r.selectedPort);
        // The list was checked against the old selection, so it is checked again for the new one.
        port.CheckComPorts(r.selectedPort, sharedPortState);
    }
    for (const portmenu::Item& it : r.items)
        if (VKTCOMPortData* d = port.PortData(it.tag); d && it.tag > 0)
            d->SetIsUSB(it.gaugeUSB);
    return r;
}

}  // namespace devicelink
