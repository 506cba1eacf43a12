/*
 * Exercises the USB driver check first as plain calls to CheckDrivers and then through the window
 * that shows its result. A fake probe stands in for the machine: kernel release, module lists and
 * loaded modules are files under a temporary root, while devices, open permission and group
 * membership are plain fields a test sets before running the check. The first three tests read the
 * returned report and its text. The last one builds the form around the same fake, changes the
 * fake's files between checks, and follows the setting and the copied message out to disk. That
 * test also swaps process-wide state, so its set-up and restore steps depend on their order.
 */
#include "devicelink/Datamod.h"
#include "devicelink/DriverCheck.h"
#include "devicelink/Settings.h"
#include "devicelink/ui/Driver.h"
#include "support/HostStandIns.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A system described by files under a temporary root.
class FakeProbe : public driver::Probe {
public:
    // Deleted with everything in it when the probe is destroyed, so a test starts from an empty
    // root and a file it does not Put does not exist.
    QTemporaryDir dir;
    QList<driver::SerialDevice> devices;
    QStringList openable;
    bool inGroup = false;
    bool listed = false;

    QString Root() const override { return dir.path(); }
    QList<driver::SerialDevice> Devices() const override { return devices; }
    // Openable paths are matched as whole strings, so an entry must equal the device's path
    // exactly. The reason is filled in on refusal only, and why may be null.
    bool CanOpen(const QString& path, QString* why) const override
    {
        if (openable.contains(path))
            return true;
        if (why)
            *why = "Permission denied";
        return false;
    }
    // Kept apart from ListedInGroup so a test can describe a user who was added to the group but
    // whose running session does not have it yet.
    bool InGroup(const QString&) const override { return inGroup; }
    bool ListedInGroup(const QString&) const override { return listed; }
    QString UserName() const override { return "gauge"; }

    void Put(const QString& rel, const QByteArray& text)
    {
        const QString path = dir.filePath(rel);
        // Opening a file for writing does not create its folders, so nested paths such as
        // lib/modules/... need this first.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A fatal assertion returns from Put alone; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void Kernel(const char* release) { Put("proc/sys/kernel/osrelease", QByteArray(release) + "\n"); }
};

driver::SerialDevice Device(const char* path, uint16_t vid, uint16_t pid)
{
    driver::SerialDevice d;
    d.path = path;
    // Takes the part after the last slash: /dev/ttyUSB0 gives ttyUSB0.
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
    // There is no version file beside this one, which is why the kernel release is expected as the
    // driver version below.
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
    // The rows pair a driver state with an access state. A built-in driver counts as complete even
    // when not loaded, and the last two rows differ in listed alone, which changes the advice from
    // joining the group to logging in again.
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
    // No modules.dep is written here, so the loaded module's own folder is the sole sign of a
    // driver, and the verdict must still be complete.
    p.Put("sys/module/ftdi_sio/version", "1.6.0\n");
    const driver::Report r = driver::CheckDrivers(p);
    EXPECT_EQ(r.driverVersion, "1.6.0");
    EXPECT_TRUE(r.complete);  // no device attached: nothing to open
    EXPECT_TRUE(driver::ReportText(r).contains("No FTDI USB serial device is attached."));
}

// Catches the shell's "open" of a file.
class OpenCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Must stay a slot in a Q_OBJECT class, because QDesktopServices calls the handler by its
    // name, "Open".
    void Open(const QUrl& url) { opened << url; }
};

// The window: the check runs when it is built (hidden) and again on
// Execute; the start-up box is the setting, saved (group 12) when the
// window closes; Print Screen copies the message to VKTMSG.TXT and opens
// it; closing frees the window and empties its pointer.
TEST(DriverForm, ChecksSavesItsSettingAndCopiesTheMessage)
{
    QTemporaryDir home;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Set before the module is constructed, so configuration looked up through this variable lands
    // in the temporary folder and not in the user's own.
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    testsupport::RecordingPrompts prompts;
    host::SetPrompts(&prompts);
    {
        TVKTModule m;
        VKTModule = &m;
        QDir(home.path()).mkpath("settings");
        QDir(home.path()).mkpath("docs");
        ASSERT_TRUE(m.SetSettingsFolder(home.filePath("settings")));
        ASSERT_TRUE(m.SetDocumentsFolder(home.filePath("docs")));
        // Starts as true so that the single click further down turns it off and the saved value
        // must be 0.
        settings::Current().CheckUSBDrivers = true;
        auto probe = std::make_unique<FakeProbe>();
        // The form takes ownership of the probe, so this pointer is good only while the form
        // lives; it is last used before the close.
        FakeProbe* p = probe.get();
        p->Kernel("6.1.0-18-amd64");  // no FTDI driver yet
        DriverForm = new TDriverForm(nullptr, std::move(probe));
        // Becomes null by itself when the form is destroyed, which lets the test observe the
        // deletion after closing.
        QPointer<TDriverForm> w = DriverForm;
        EXPECT_EQ(w->windowTitle(), "USB Driver Check");
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(w->DriverButtonExecute->text(), "E&xecute");
        EXPECT_EQ(w->DriverButtonClose->text(), "&Close");
        EXPECT_EQ(w->DriverCheckBox->text(), "Check for drivers at program start");
        EXPECT_TRUE(w->DriverCheckBox->isChecked());
        EXPECT_EQ(w->DriverLabelInstallation->font().pixelSize(), 16);
        EXPECT_TRUE(w->DriverLabelInstallation->text().startsWith("Driver installation is incomplete"));
        EXPECT_FALSE(w->InstallationComplete);

        // The form's first check found no module. Adding one now means the label can change to
        // complete only if Execute really runs the check again.
        p->Put("lib/modules/6.1.0-18-amd64/modules.dep", "kernel/drivers/usb/serial/ftdi_sio.ko:\n");
        w->show();
        w->DriverButtonExecute->click();
        EXPECT_TRUE(w->DriverLabelInstallation->text().startsWith("Driver installation is complete"));
        EXPECT_TRUE(w->InstallationComplete);
        EXPECT_TRUE(w->DriverButtonExecute->isEnabled());

        OpenCatcher catcher;
        QDesktopServices::setUrlHandler("file", &catcher, "Open");
        QTest::keyRelease(w.data(), Qt::Key_Print);
        // Unregistered before catcher goes out of scope, since the registration is process-wide
        // and holds a bare pointer to it.
        QDesktopServices::unsetUrlHandler("file");
        const QString copy = QDir(m.GetDocumentsFolder()).filePath("VKTMSG.TXT");
        ASSERT_TRUE(QFile::exists(copy));
        EXPECT_EQ(QString::fromLocal8Bit(testsupport::ReadFileBytes(copy.toStdString()).c_str()), w->LastMessage);
        ASSERT_EQ(catcher.opened.size(), 1);
        EXPECT_EQ(catcher.opened[0].toLocalFile(), copy);

        w->DriverCheckBox->click();
        EXPECT_FALSE(settings::Current().CheckUSBDrivers);
        EXPECT_TRUE(w->SettingsChanged);
        w->DriverButtonClose->click();
        // No event loop runs in this test, so a deletion requested with deleteLater would stay
        // queued; this delivers it at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
        EXPECT_EQ(DriverForm, nullptr);
        const std::string ini = testsupport::ReadFileBytes(QDir(m.GetSettingsFolder()).filePath("KESTROM.INI").toStdString());
        EXPECT_NE(ini.find("Check_for_USB_drivers_at_startup=0"), std::string::npos) << ini;
        // Cleared while m still exists, so the global never points to a destroyed module.
        VKTModule = nullptr;
    }
    settings::Current().CheckUSBDrivers = true;
    // prompts is a local, so the global hook has to let go of it before the test returns.
    host::SetPrompts(nullptr);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

}  // namespace

#include "test_drivercheck.moc"
