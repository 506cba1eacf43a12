// Telling a gauge's own USB port, an FTDI USB-to-RS-232 adapter and the USB
// sides of the radio transceivers apart, from the vendor id, product id and
// serial number that the system reports for each serial port.
//
// The port list comes through UsbPortEnumerator, so tests feed their own
// lists; the system one reads sysfs (platform/SerialPorts.h).
#pragma once

#include "platform/SerialPorts.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace devicelink {

// One serial port as the system lists it (the device, for example
// /dev/ttyUSB0, and its USB ids), with its name in the program's own
// terms: "COM" and its number.
struct UsbPortInfo : platform::SerialPortEntry {
    QString comName;
};

class UsbPortEnumerator {
public:
    virtual ~UsbPortEnumerator() = default;
    virtual std::vector<UsbPortInfo> Ports() = 0;
};

// A fixed list (tests, and callers that already hold a list).
class FixedUsbPortEnumerator : public UsbPortEnumerator {
public:
    FixedUsbPortEnumerator() = default;
    explicit FixedUsbPortEnumerator(std::vector<UsbPortInfo> ports) : m_ports(std::move(ports)) {}
    void SetPorts(std::vector<UsbPortInfo> ports) { m_ports = std::move(ports); }
    std::vector<UsbPortInfo> Ports() override { ++calls; return m_ports; }
    int calls = 0;

private:
    std::vector<UsbPortInfo> m_ports;
};

// The system's serial ports (platform::ScanSerialPorts), read again
// only when the set of tty devices changed since the last call (a device
// node added, removed or made anew): one port scan serves every menu
// build, identification and driver check until something is plugged.
QList<platform::SerialPortEntry> SystemSerialPorts();
// How many times SystemSerialPorts really scanned (tests, benchmarks).
int SystemSerialPortScans();

// The system's ports through SystemSerialPorts. comNameOf turns a device path
// into the program's "COM<n>" name (the port map); ports it gives no name
// are left out.
class SystemUsbPortEnumerator : public UsbPortEnumerator {
public:
    using NameOf = std::function<QString(const QString& systemLocation)>;
    explicit SystemUsbPortEnumerator(NameOf comNameOf = {}) : m_nameOf(std::move(comNameOf)) {}
    void SetNameOf(NameOf f) { m_nameOf = std::move(f); }
    std::vector<UsbPortInfo> Ports() override;

private:
    NameOf m_nameOf;
};

// The installation's identification values.
struct UsbIdentConfig {
    uint16_t ftdiVendorId = 0x0403;
    // The gauge's own USB product id under FTDI's vendor id.
    QString gaugeProductId = QStringLiteral("F6E8");
    // Adapter serial numbers (eight characters) of the radio units.
    QString baseRadioSerial = QStringLiteral("QRBASE01");
    QString remote1Serial = QStringLiteral("QRCLNT01");
    QString remote2Serial = QStringLiteral("QRCLNT02");
};

// Link types given by the identification.
enum UsbLinkType : int {
    UsbLinkNone = 0,
    UsbLinkGauge = 2,       // "USB QUELD"
    UsbLinkAdapter = 3,     // "USB->RS232"
    UsbLinkRadioBase = 6,   // "RADIO BASE"
    UsbLinkRadio1 = 7,      // "RADIO CLIENT" unit 1
    UsbLinkRadio2 = 8,      // "RADIO CLIENT" unit 2
};

// The device's key as the FTDI driver names it: "VID_0403+PID_6001+" and
// the serial number (hex digits in upper case).
QString UsbDeviceKey(const UsbPortInfo& port);

struct UsbClassification {
    bool candidate = false;   // one of the rules applied
    QString deviceName;       // "QUELD", "BASE RADIO", "QUELD RADIO 1", "QUELD RADIO 2"
    int linkType = UsbLinkNone;
};
UsbClassification ClassifyUsbDevice(const QString& deviceKey, const UsbIdentConfig& config);

struct UsbIdentification {
    bool found = false;        // a listed device has the port's name
    bool anyCandidate = false; // a candidate device was examined
    QString deviceName;        // name of the last candidate examined
    int linkType = UsbLinkNone;  // kind of the last candidate examined
};
// Walks the ports in order, stops at the candidate whose name is "COM" and
// port; ports numbered 100 or more never match.
UsbIdentification IdentifyUsbPort(int port, const std::vector<UsbPortInfo>& ports,
                                  const UsbIdentConfig& config);

}  // namespace devicelink
