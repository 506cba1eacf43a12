// The system's serial ports, read straight from sysfs.
//
// Every entry of /sys/class/tty that has a device behind it and a node in
// /dev is a port, except the 8250 UARTs the kernel registers for hardware
// that is not there (the ones a TIOCGSERIAL query calls unknown). For a
// port on a USB device the vendor and product ids, the serial number and
// the strings come from that device's sysfs files. A scan is a few dozen
// small reads, about a millisecond; asking udev for the same list took
// over 20 ms, at every start of the program.
#pragma once

#include <QList>
#include <QString>

namespace platform {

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

}  // namespace platform
