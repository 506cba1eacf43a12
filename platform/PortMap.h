// COM numbers on Linux.
//
// "COMn" stays the identity of a port everywhere (menus, settings, the
// command line); the port map gives each number a device path:
// - /dev/ttyS<k> is COM<k+1> (only serial ports that have a UART);
// - a USB serial device (ttyUSB*, ttyACM*) gets the lowest free number
//   from 5 up and keeps it: it is remembered by its stable name under
//   /dev/serial/by-id in the ini section "PortMap" ("COM5=usb-FTDI_...");
// - any number can be pointed at any path by the same section
//   ("COM7=/dev/pts/3", a pseudo-terminal or a socat bridge to a network
//   serial server); such an entry wins over the default.
// A remembered device that is not plugged in keeps its number (nobody else
// gets it) and maps to its by-id path, so opening it says it is missing.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace platform {

class IniFile;

class PortMap {
public:
    enum class Source { Serial, Usb, Override };
    struct Entry {
        int number = 0;
        QString path;     // the device path
        QString byId;     // stable USB name, empty for others
        Source source = Source::Serial;
        bool exists = false;  // the device node is there now
    };

    static constexpr const char* kSection = "PortMap";
    static constexpr int kFirstUsbNumber = 5;
    static constexpr int kMaxNumber = 99;

    // root: the file-system root under which "dev" is looked for (tests
    // point it at a folder of their own).
    explicit PortMap(const QString& root = QStringLiteral("/"));

    // Where the remembered numbers live; nullptr: only in memory. The map
    // does not own the ini file; it writes to it but never saves it.
    void SetIni(IniFile* ini);
    IniFile* Ini() const { return m_ini; }

    // Decides whether /dev/ttyS<k> is a real port (default: the driver
    // reports a UART type; under a test root: the node exists).
    void SetUartCheck(std::function<bool(const QString& path)> check) { m_uartCheck = std::move(check); }

    // Reads the ini section and the device folders again, gives new USB
    // devices their numbers and remembers them. The folders' listing is
    // kept while neither folder changed (their inode, size and change
    // times are the same, and were already in the past when they were
    // listed); a start that builds its port menu twice lists /dev once.
    void Rescan();
    // How many times the device folders were really listed.
    int Listings() const { return m_listings; }
    // The clock that tells whether a folder's times are in the past
    // (seconds since the epoch; default: the system's).
    void SetClock(std::function<qint64()> nowSeconds) { m_clock = std::move(nowSeconds); }

    // The path of COMn; empty when nothing is known for n.
    QString PathFor(int number) const;
    // The COM number of a device path (or of its by-id link); 0 if none.
    int NumberFor(const QString& path) const;
    const Entry* Find(int number) const;
    QList<Entry> Entries() const;  // by number
    // "COM5  (/dev/ttyUSB0)", or "COM5" alone when no path is known.
    QString MenuText(int number) const;

    // Points COMn at a path (absolute) or a by-id name; written to the ini.
    void SetOverride(int number, const QString& pathOrById);
    void ClearOverride(int number);

    // The map the port component uses unless told otherwise, scanned on
    // first use.
    static PortMap& Global();
    // The same map read against ini (see SetIni) and scanned now; a first
    // use through here is its only scan.
    static PortMap& Global(IniFile* ini);

private:
    QString devPath(const QString& sub) const;
    bool isUart(const QString& path) const;

    QString m_root;
    IniFile* m_ini = nullptr;
    std::map<int, QString> m_memory;  // the section when there is no ini
    std::function<bool(const QString&)> m_uartCheck;
    std::map<int, Entry> m_entries;
    bool m_scanned = false;

    // The device folders as last listed.
    struct ByIdLink {
        QString name;
        QString target;  // the canonical path; empty for a dangling link
    };
    struct Listing {
        QByteArray key;  // empty: not to be trusted again
        QStringList devNames;
        std::map<QString, bool> uart;  // the built-in ports' check
        QList<ByIdLink> byId;
        std::map<QString, QString> canonical;  // USB nodes of /dev
    };
    const Listing& listing();
    Listing m_listing;
    int m_listings = 0;
    std::function<qint64()> m_clock;
};

}  // namespace platform
