// The USB serial driver check, the Linux way: is the kernel's FTDI serial
// driver (ftdi_sio) there and loaded, which version, which USB serial
// devices with FTDI's vendor id are attached, and may this user open them.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace driver {

inline constexpr uint16_t kFtdiVendorId = 0x0403;

struct SerialDevice {
    QString portName;     // "ttyUSB0"
    QString path;         // "/dev/ttyUSB0"
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    QString serialNumber;
    QString description;
};

// Where the facts come from; tests point it at a folder of their own.
class Probe {
public:
    virtual ~Probe() = default;
    // Root under which /sys, /proc and /lib/modules are looked up.
    virtual QString Root() const { return QString(); }
    virtual QList<SerialDevice> Devices() const;
    // True when this process may open the device for reading and writing;
    // otherwise why not.
    virtual bool CanOpen(const QString& path, QString* why) const;
    // True when the user is a member of the group (now, in this login).
    virtual bool InGroup(const QString& group) const;
    // True when the group is listed for the user in the group database
    // (may be true before a new login makes it effective).
    virtual bool ListedInGroup(const QString& group) const;
    virtual QString UserName() const;
};

struct DeviceLine {
    SerialDevice device;
    bool accessible = false;
    QString problem;      // why it cannot be opened
};

struct Report {
    QString kernelRelease;       // "6.1.0-18-amd64"
    bool driverPresent = false;  // module file or built into the kernel
    bool driverBuiltIn = false;
    bool driverLoaded = false;
    QString driverVersion;       // module version, else the kernel release
    QList<DeviceLine> devices;   // FTDI devices only
    bool inDialout = false;
    bool listedInDialout = false;
    bool complete = false;       // driver there and every device usable
    QString result;              // the one-line verdict
    QString advice;              // what to do, empty when nothing
};

Report CheckDrivers(const Probe& probe);

// The text that the window shows and the Print Screen copy writes.
QString ReportText(const Report& r);

}  // namespace driver
