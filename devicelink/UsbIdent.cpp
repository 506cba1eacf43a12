#include "devicelink/UsbIdent.h"

#include "platform/FileNames.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace devicelink {

namespace {

// What tells that the serial devices may have changed: the change times
// of /dev, where every port's node is made or removed (a device plugged in
// again gets a new node, which changes them too). One stat: it runs before
// every use of the cached list.
QByteArray TtyDeviceKey() { return platform::StatKeyOf(QStringLiteral("/dev")); }

// The last scan of the system's serial ports, kept while the tty devices
// stay the same (a fact of the system, not of the program).
struct SerialPortScan {
    QByteArray key;
    QList<platform::SerialPortEntry> ports;
    bool done = false;
    int scans = 0;
};

SerialPortScan& LastScan()
{
    static SerialPortScan scan;
    return scan;
}

}  // namespace

QList<platform::SerialPortEntry> SystemSerialPorts()
{
    SerialPortScan& s = LastScan();
    const QByteArray key = TtyDeviceKey();
    if (!s.done || key != s.key) {
        s.ports = platform::ScanSerialPorts();
        s.key = key;
        s.done = true;
        ++s.scans;
    }
    return s.ports;
}

int SystemSerialPortScans() { return LastScan().scans; }

std::vector<UsbPortInfo> SystemUsbPortEnumerator::Ports()
{
    std::vector<UsbPortInfo> out;
    const auto infos = SystemSerialPorts();
    for (const platform::SerialPortEntry& i : infos) {
        UsbPortInfo p;
        static_cast<platform::SerialPortEntry&>(p) = i;
        p.comName = m_nameOf ? m_nameOf(p.systemLocation) : QString();
        if (p.comName.isEmpty())
            continue;
        out.push_back(std::move(p));
    }
    return out;
}

QString UsbDeviceKey(const UsbPortInfo& port)
{
    if (!port.hasVendorId || !port.hasProductId)
        return {};
    auto hex4 = [](uint16_t v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); };
    return QStringLiteral("VID_") + hex4(port.vendorId) + QStringLiteral("+PID_") +
           hex4(port.productId) + QLatin1Char('+') + port.serialNumber;
}

UsbClassification ClassifyUsbDevice(const QString& key, const UsbIdentConfig& config)
{
    UsbClassification c;
    const QString vendor = QStringLiteral("VID_%1+PID_")
                               .arg(config.ftdiVendorId, 4, 16, QLatin1Char('0'))
                               .toUpper();
    if (!config.gaugeProductId.isEmpty() && key.contains(vendor + config.gaugeProductId)) {
        c = {true, QStringLiteral("QUELD"), UsbLinkGauge};
        return c;
    }
    const QString adapter = vendor + QStringLiteral("6001");
    const qsizetype at = key.indexOf(adapter);
    if (at < 0)
        return c;
    // The serial number starts right after the "+" that follows the
    // adapter's ids.
    const QString serial = key.mid(at + adapter.size() + 1);
    auto first8 = [&](const QString& s) { return s.size() == 8 && serial.left(8) == s; };
    if (serial.left(3) == QLatin1String("VKT"))
        c = {true, QStringLiteral("QUELD"), UsbLinkGauge};
    else if (first8(config.baseRadioSerial))
        c = {true, QStringLiteral("BASE RADIO"), UsbLinkRadioBase};
    else if (first8(config.remote1Serial))
        c = {true, QStringLiteral("QUELD RADIO 1"), UsbLinkRadio1};
    else if (first8(config.remote2Serial))
        c = {true, QStringLiteral("QUELD RADIO 2"), UsbLinkRadio2};
    else
        c = {true, QStringLiteral("QUELD"), UsbLinkAdapter};
    return c;
}

namespace {

// The number after "COM" (at most three digits); -1 when there is none.
int comNumber(const QString& name)
{
    if (!name.startsWith(QLatin1String("COM")))
        return -1;
    const QString digits = name.mid(3, 3);
    bool ok = false;
    const int n = digits.toInt(&ok);
    if (!ok || digits.isEmpty() || !digits.front().isDigit())
        return -1;
    return n;
}

}  // namespace

UsbIdentification IdentifyUsbPort(int port, const std::vector<UsbPortInfo>& ports,
                                  const UsbIdentConfig& config)
{
    UsbIdentification r;
    QString lastName;
    const QString want = port > 0 && port < 100 ? QStringLiteral("COM%1").arg(port) : QString();
    for (const UsbPortInfo& p : ports) {
        const UsbClassification c = ClassifyUsbDevice(UsbDeviceKey(p), config);
        if (!c.candidate)
            continue;
        r.anyCandidate = true;
        r.deviceName = c.deviceName;
        r.linkType = c.linkType;
        if (p.comName.isEmpty())
            continue;
        lastName = p.comName;
        if (!want.isEmpty() && lastName == want)
            break;
    }
    r.found = !want.isEmpty() && comNumber(lastName) == port;
    return r;
}

}  // namespace devicelink
