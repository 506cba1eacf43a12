// The system's serial ports, read straight from sysfs.
//
// Every entry of /sys/class/tty that has a device behind it and a node in
// /dev is a port, except the 8250 UARTs the kernel registers for hardware
// that is not there (the ones whose "type" attribute says unknown). For a
// port on a USB device the vendor and product ids, the serial number and
// the strings come from that device's sysfs files. A scan is a few dozen
// small reads, about a millisecond; asking udev for the same list took
// over 20 ms, at every start of the program.
//
// Nothing here opens a device: opening a serial port raises its modem
// lines (a gauge on the line sees its DTR and RTS come up), and a port is
// opened only to be used.
#pragma once

#include <QList>
#include <QString>

namespace platform {

enum class PortStatus;  // platform/SerialPort.h

struct SerialPortEntry {
    QString portName;        // "ttyUSB0"
    QString systemLocation;  // "/dev/ttyUSB0"
    QString description;     // the USB device's product string, if any
    QString manufacturer;
    QString serialNumber;
    bool hasVendorId = false;
    bool hasProductId = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
};

// The ports, sorted by name. The roots are for tests, which lay out a
// small tree of their own.
QList<SerialPortEntry> ScanSerialPorts(const QString& sysRoot = QStringLiteral("/sys"),
                                       const QString& devRoot = QStringLiteral("/dev"));

// Whether the tty `name` ("ttyS0") has a UART behind it, as its sysfs
// "type" attribute says (0: a slot the kernel keeps for hardware that is
// not there). A tty without the attribute counts as one when sysfs gives
// it a device.
bool UartPresent(const QString& name, const QString& sysRoot = QStringLiteral("/sys"));

// What a serial device is now, found without opening it: Missing (no such
// node), Denied (we may not read and write it), Unsupported (no tty:
// not a character device, or one the kernel's tty drivers do not own),
// Failed (a folder, or the node cannot be looked at) or Free. Whether
// another program holds it is not told (only an open can tell, and the
// kernel's list of locks takes tens of milliseconds to read): an open of
// a port held elsewhere says so when it is used.
PortStatus PortState(const QString& path);

}  // namespace platform
