// Port choice for the COM Port menu and the command line: the port map's
// rescan, the menu's port names and the choice of the selected port. The
// selected port is the data module's (GetSelectedPort), stored once.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/stat.h>
#include <vector>

class TVKTModule;

// The COM Port menu's contents, worked out from the port records without
// any window: one radio item per present port with its caption, check mark
// and enabled state, the gauge-USB recognition with its automatic choice,
// and the radio unit items behind a radio base. The main window turns the
// result into menu items.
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
// radio base with a unit chosen, " (no port)" when none is selected (0);
// nullopt-like empty result with keep=true for a number of 100 or more (the
// panel keeps its text).
QString PortPanelText(int selectedPort, bool radioBase, int radioUnitSelect, bool* keep);

}  // namespace portmenu


namespace devicelink {

// Rescans the devices behind the COM numbers. The numbers live in a section
// of the settings file of their own; the file is read afresh each time, so
// the map never writes back an old copy of the other sections (m may be
// nullptr: then nothing is read or written). While the port scans are
// shared (SharePortScansUntilIdle) the map stands as the last rescan left
// it until the settings file changes.
void RescanPortMap(TVKTModule* m);

// The COM Port menu's text for port n: the port map's, else "COMn".
QString PortMenuName(int n);

// The serial devices a person may point a COM number at, each once: the
// stable names under devFolder/serial/by-id, then the devices the port map
// knows, then the Bluetooth (rfcomm*) and board (ttyAMA*) serial devices.
QStringList SerialDeviceChoices(const QString& devFolder = QStringLiteral("/dev"));

// Why path cannot be a gauge's port, empty when it can: it is no absolute
// path, it is not there, it is no character device, or this user may not
// open it (then with what to do, DeviceAccessAdvice).
QString SerialDeviceProblem(const QString& path);

// What the system says about a device this user may not open, and about
// the user.
struct DeviceAccessFacts {
    unsigned mode = 0;  // the permission bits (st_mode & 07777)
    unsigned owner = 0;  // uid
    unsigned group = 0;  // gid
    QString ownerName;  // the owner's and the group's names (numbers when
    QString groupName;  // the system has none)
    QString userName;
    unsigned user = 0;                // this process's uid
    QList<unsigned> sessionGroups;    // the groups this process has
    QList<unsigned> accountGroups;    // the groups the account is in now
};
// The facts of a device's stat, and of this process and its account.
DeviceAccessFacts DeviceAccessFactsOf(const struct ::stat& st);

// What to tell a user the system refused the device at path to: to join
// the device's group only when that group may read and write it and the
// account is not in it (never the group "root"); to log in again when the
// account is in it but this session is not; otherwise who may open it and
// what to ask an administrator for.
QString DeviceAccessAdvice(const QString& path, const DeviceAccessFacts& facts);

// The COM numbers a device may be given: the number path has already,
// first, then those from 1 to highest that the port map gives no device.
QList<int> PortNumbersFor(const QString& path, int highest);

// Points COM number at path in the port map's section of the settings
// file, saves the file, and makes the number's port record one that is
// tested and listed. False, with the reason in *why, when the settings
// could not be read or saved (nothing is changed then).
bool AssignPortDevice(TVKTModule& m, int number, const QString& path, QString* why);

// What every device action says when no COM port is chosen (a first
// start), with the ways to choose one.
QString NoPortChosenText();

// Makes port the selected port: an open port is closed first, then the
// port component takes the number.
void SelectPort(TVKTModule& m, int port);

// The port-list refreshes of one start share one look at the system: from
// this call until the event loop first runs, the port map's rescan, the
// USB port list, the ports' states and the menu's port names are taken by
// the first refresh and given to every later one (a start builds its menu,
// then the command line's /CP selects a port and builds it again, with
// nothing plugged in between). What each refresh works out of them (the
// checks, the automatic choice, the radio units) is worked out again. The
// port map is rescanned all the same when the settings file changed since,
// or when its rescan could not save what it learned.
void SharePortScansUntilIdle(TVKTModule& m);
// Ends the share at once: the next refresh looks at the system afresh (a
// device was plugged in or pulled, a port was pointed at another device).
void EndPortScanShare(TVKTModule& m);
// How often the refreshes really looked at the system: the port map's
// rescans and the ports' state lookups (tests, benchmarks).
struct PortScanCounts {
    int portMaps = 0;
    int portStates = 0;
};
PortScanCounts PortScansMade();

// The port-list refresh behind the COM Port menu: rescans the port map,
// checks the ports, works out the menu's contents and takes over an
// automatic choice as the selected port (a manual choice stands: autoSelect
// only at start-up and on a gauge arrival). Marks the gauge USB ports.
portmenu::Result RefreshPortList(TVKTModule& m, bool autoSelect, int radioUnitSelect);

}  // namespace devicelink
