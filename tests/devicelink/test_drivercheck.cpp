#include "devicelink/DriverCheck.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A system described by files under a temporary root.
class FakeProbe : public driver::Probe {
public:
    QTemporaryDir dir;
    QList<driver::SerialDevice> devices;
    QStringList openable;
    bool inGroup = false;
    bool listed = false;

    QString Root() const override { return dir.path(); }
    QList<driver::SerialDevice> Devices() const override { return devices; }
    bool CanOpen(const QString& path, QString* why) const override
    {
        if (openable.contains(path))
            return true;
        if (why)
            *why = "Permission denied";
        return false;
    }
    bool InGroup(const QString&) const override { return inGroup; }
    bool ListedInGroup(const QString&) const override { return listed; }
    QString UserName() const override { return "gauge"; }

    void Put(const QString& rel, const QByteArray& text)
    {
        const QString path = dir.filePath(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void Kernel(const char* release) { Put("proc/sys/kernel/osrelease", QByteArray(release) + "\n"); }
};

driver::SerialDevice Device(const char* path, uint16_t vid, uint16_t pid)
{
    driver::SerialDevice d;
    d.path = path;
    d.portName = QString(path).section('/', -1);
    d.vendorId = vid;
    d.productId = pid;
    d.serialNumber = "FT1234";
    return d;
}

TEST(DriverCheck, LoadedModuleWithUsableDevice)
{
    FakeProbe p;
    p.Kernel("6.1.0-18-amd64");
    p.Put("lib/modules/6.1.0-18-amd64/modules.dep",
          "kernel/drivers/usb/serial/ftdi_sio.ko: kernel/drivers/usb/serial/usbserial.ko\n");
    p.Put("sys/module/ftdi_sio/refcnt", "1\n");
    p.devices = {Device("/dev/ttyUSB0", 0x0403, 0x6001), Device("/dev/ttyACM0", 0x2341, 0x0043)};
    p.openable = {"/dev/ttyUSB0"};
    p.inGroup = true;
    const driver::Report r = driver::CheckDrivers(p);
    EXPECT_TRUE(r.driverPresent);
    EXPECT_TRUE(r.driverLoaded);
    EXPECT_EQ(r.driverVersion, "6.1.0-18-amd64");
    ASSERT_EQ(r.devices.size(), 1);  // only FTDI's vendor id
    EXPECT_TRUE(r.devices[0].accessible);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.result, "Driver installation is complete");
    EXPECT_TRUE(driver::ReportText(r).contains("/dev/ttyUSB0  0403:6001  FT1234  can be opened"));
}

TEST(DriverCheck, VerdictsAndAdvice)
{
    struct Case {
        const char* name;
        bool moduleFile, builtIn, loaded, openable, inGroup, listed;
        bool complete;
        const char* adviceHas;
    };
    const Case cases[] = {
        {"no driver at all", false, false, false, true, true, true, false, "linux-image-5.10.0-x"},
        {"built in, not loaded", false, true, false, true, true, true, true, "loads by itself"},
        {"module, no access", true, false, true, false, false, false, false, "usermod -aG dialout gauge"},
        {"added but not logged in again", true, false, true, false, false, true, false, "log out and in again"},
    };
    for (const Case& c : cases) {
        FakeProbe p;
        p.Kernel("5.10.0-x");
        if (c.moduleFile)
            p.Put("lib/modules/5.10.0-x/modules.dep", "kernel/drivers/usb/serial/ftdi_sio.ko.xz:\n");
        if (c.builtIn)
            p.Put("lib/modules/5.10.0-x/modules.builtin", "kernel/drivers/usb/serial/ftdi_sio.ko\n");
        if (c.loaded)
            p.Put("sys/module/ftdi_sio/version", "");
        p.devices = {Device("/dev/ttyUSB3", 0x0403, 0x6015)};
        if (c.openable)
            p.openable = {"/dev/ttyUSB3"};
        p.inGroup = c.inGroup;
        p.listed = c.listed;
        const driver::Report r = driver::CheckDrivers(p);
        EXPECT_EQ(r.complete, c.complete) << c.name;
        EXPECT_TRUE(r.advice.contains(c.adviceHas)) << c.name << ": " << r.advice.toStdString();
        EXPECT_EQ(r.result, c.complete ? "Driver installation is complete" : "Driver installation is incomplete")
            << c.name;
    }
}

TEST(DriverCheck, ModuleVersionWinsOverKernelRelease)
{
    FakeProbe p;
    p.Kernel("6.1.0-18-amd64");
    p.Put("sys/module/ftdi_sio/version", "1.6.0\n");
    const driver::Report r = driver::CheckDrivers(p);
    EXPECT_EQ(r.driverVersion, "1.6.0");
    EXPECT_TRUE(r.complete);  // no device attached: nothing to open
    EXPECT_TRUE(driver::ReportText(r).contains("No FTDI USB serial device is attached."));
}

}  // namespace
