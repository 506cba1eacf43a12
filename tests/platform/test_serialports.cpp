#include "platform/SerialPorts.h"

#include "platform/SerialPort.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A small sysfs and /dev laid out as the kernel does: an FTDI adapter on
// USB, a CDC-ACM gauge, a virtual console, a tty whose node is missing, a
// built-in UART and an 8250 slot with no UART behind it (its type 0).
class FakeSystem {
public:
    FakeSystem()
    {
        sys = dir.path() + "/sys";
        dev = dir.path() + "/dev";
        QDir().mkpath(sys + "/class/tty");
        QDir().mkpath(dev);
        const QString usb1 = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
        UsbDevice(usb1, "0403", "6001", "VKT12345", "FTDI", "FT232R USB UART");
        Tty("ttyUSB0", usb1 + "/1-2:1.0/ttyUSB0", "ftdi_sio");
        const QString usb2 = "/devices/pci0000:00/0000:00:14.0/usb1/1-3";
        UsbDevice(usb2, "1fc9", "00a3", "G00017", "QUELD", "Gauge");
        Tty("ttyACM0", usb2 + "/1-3:1.0", "cdc_acm");
        Virtual("tty1");
        Tty("ttyUSB7", usb1 + "/1-2:1.1/ttyUSB7", "ftdi_sio", /*node=*/false);
        Tty("ttyS3", "/devices/platform/serial8250/serial8250:0/serial8250:0.3", "port");
        File(sys + "/class/tty/ttyS3/type", "0");
        Tty("ttyS0", "/devices/pnp0/00:00/00:00:0/00:00:0.0", "serial");
        File(sys + "/class/tty/ttyS0/type", "4");  // a 16550A
    }

    QTemporaryDir dir;
    QString sys, dev;

    void File(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text + "\n");
    }
    void UsbDevice(const QString& at, const QByteArray& vid, const QByteArray& pid, const QByteArray& serial,
                   const QByteArray& maker, const QByteArray& product)
    {
        File(sys + at + "/idVendor", vid);
        File(sys + at + "/idProduct", pid);
        File(sys + at + "/serial", serial);
        File(sys + at + "/manufacturer", maker);
        File(sys + at + "/product", product);
    }
    void Tty(const QString& name, const QString& device, const QString& driver, bool node = true)
    {
        const QString ttyDir = sys + device + "/tty/" + name;
        QDir().mkpath(ttyDir);
        QDir().mkpath(sys + "/bus/drivers/" + driver);
        QFile::link(sys + "/bus/drivers/" + driver, sys + device + "/driver");
        QFile::link(sys + device, ttyDir + "/device");
        QFile::link(ttyDir, sys + "/class/tty/" + name);
        if (node)
            File(dev + "/" + name, "");
    }

private:
    void Virtual(const QString& name)
    {
        const QString ttyDir = sys + "/devices/virtual/tty/" + name;
        QDir().mkpath(ttyDir);
        QFile::link(ttyDir, sys + "/class/tty/" + name);
        File(dev + "/" + name, "");
    }
};

TEST(SerialPorts, ListsRealPortsWithTheirUsbDevice)
{
    FakeSystem fake;
    const QList<platform::SerialPortEntry> ports = platform::ScanSerialPorts(fake.sys, fake.dev);
    ASSERT_EQ(ports.size(), 3);  // no console, no missing node, no empty 8250 slot
    EXPECT_EQ(ports[1].portName, "ttyS0");
    EXPECT_EQ(ports[1].systemLocation, fake.dev + "/ttyS0");
    EXPECT_FALSE(ports[1].hasVendorId);
    const platform::SerialPortEntry& acm = ports[0];
    EXPECT_EQ(acm.portName, "ttyACM0");
    EXPECT_EQ(acm.systemLocation, fake.dev + "/ttyACM0");
    EXPECT_TRUE(acm.hasVendorId && acm.hasProductId);
    EXPECT_EQ(acm.vendorId, 0x1fc9);
    EXPECT_EQ(acm.productId, 0x00a3);
    EXPECT_EQ(acm.serialNumber, "G00017");
    const platform::SerialPortEntry& ftdi = ports[2];
    EXPECT_EQ(ftdi.portName, "ttyUSB0");
    EXPECT_EQ(ftdi.vendorId, 0x0403);
    EXPECT_EQ(ftdi.productId, 0x6001);
    EXPECT_EQ(ftdi.serialNumber, "VKT12345");
    EXPECT_EQ(ftdi.manufacturer, "FTDI");
    EXPECT_EQ(ftdi.description, "FT232R USB UART");
}

// The console layer's ttys (the current terminal, the console, the pty
// multiplexer and the virtual consoles) are never serial ports: they are
// told by their names, whatever their entries look like. Names that only
// start like them are looked at as any other.
TEST(SerialPorts, ConsoleTtysAreToldByTheirNames)
{
    FakeSystem fake;
    const QString platformDevice = "/devices/platform/serial8250/serial8250:0/serial8250:0.";
    int slot = 4;
    // Laid out as a port with a device: only the name can keep them out.
    for (const char* console : {"tty", "console", "ptmx", "tty0", "tty7", "tty63"})
        fake.Tty(console, platformDevice + QString::number(slot++), "serial8250");
    for (const char* port : {"ttyS1", "tty7a", "ttyAMA0", "tty100"}) {
        fake.Tty(port, platformDevice + QString::number(slot++), "serial8250");
        fake.File(fake.sys + "/class/tty/" + port + "/type", "4");
    }
    QStringList names;
    for (const platform::SerialPortEntry& p : platform::ScanSerialPorts(fake.sys, fake.dev))
        names << p.portName;
    EXPECT_EQ(names, QStringList({"tty100", "tty7a", "ttyACM0", "ttyAMA0", "ttyS0", "ttyS1", "ttyUSB0"}));
}

// A port is learnt from sysfs: opening a serial device raises its modem
// lines, so no node is opened to list the ports or to tell a UART.
TEST(SerialPorts, ListingOpensNoDevice)
{
    FakeSystem fake;
    testsupport::OpensIn opens(fake.dev);
    EXPECT_EQ(platform::ScanSerialPorts(fake.sys, fake.dev).size(), 3);
    EXPECT_TRUE(platform::UartPresent("ttyS0", fake.sys));
    EXPECT_FALSE(platform::UartPresent("ttyS3", fake.sys));
    EXPECT_EQ(opens.Names(), QStringList());
}

// The state of a port without opening it: a pseudo-terminal (a tty of the
// kernel's pty driver) is free; a missing node, a plain file and a folder
// are no port.
TEST(SerialPorts, PortStateWithoutOpening)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    testsupport::OpensIn opens(QFileInfo(slave).path());
    testsupport::OpensIn opensHere(dir.path());
    EXPECT_EQ(platform::PortState(slave), platform::PortStatus::Free);
    EXPECT_EQ(platform::PortState(dir.filePath("missing")), platform::PortStatus::Missing);
    EXPECT_EQ(platform::PortState(plain), platform::PortStatus::Unsupported);
    EXPECT_EQ(platform::PortState(dir.path()), platform::PortStatus::Failed);
    EXPECT_EQ(opens.Names(), QStringList());
    EXPECT_EQ(opensHere.Names(), QStringList());

    ::close(master);
}

TEST(SerialPorts, NoSysfsMeansNoPorts)
{
    QTemporaryDir empty;
    EXPECT_TRUE(platform::ScanSerialPorts(empty.path() + "/sys", empty.path() + "/dev").isEmpty());
}

// On the machine itself the list is the one Qt's udev scan gives (of the
// ports that have a node to open: udev also names devices of a host whose
// /sys a container shares).
TEST(SerialPorts, SameDevicesAsTheSystemScan)
{
    QStringList ours, qt;
    for (const platform::SerialPortEntry& p : platform::ScanSerialPorts())
        ours << p.systemLocation;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts())
        if (QFileInfo::exists(p.systemLocation()))
            qt << p.systemLocation();
    ours.sort();
    qt.sort();
    EXPECT_EQ(ours, qt);
}

}  // namespace
