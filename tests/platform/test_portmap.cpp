// COM numbers on Linux: the port map over a device folder of our own.
#include "platform/IniFile.h"
#include "platform/PortMap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {
class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        QDir(root.path()).mkpath("dev/serial/by-id");
    }
    QString dev(const QString& name) const { return root.filePath("dev/" + name); }
    void Node(const QString& name) { QFile(dev(name)).open(QIODevice::WriteOnly); }
    void Usb(const QString& byId, const QString& node)
    {
        Node(node);
        ASSERT_TRUE(QFile::link("../../" + node, dev("serial/by-id/" + byId)));
    }
    void Unplug(const QString& node) { QFile::remove(dev(node)); }

    QTemporaryDir root;
    platform::IniFile ini;
};
}  // namespace

TEST_F(PortMapTest, BuiltInPortsAreTtySPlusOne)
{
    Node("ttyS0");
    Node("ttyS3");
    Node("ttyS31");
    Node("tty0");
    platform::PortMap map(root.path());
    map.SetIni(&ini);
    map.Rescan();
    EXPECT_EQ(map.PathFor(1), dev("ttyS0"));
    EXPECT_EQ(map.PathFor(4), dev("ttyS3"));
    EXPECT_EQ(map.PathFor(32), dev("ttyS31"));
    EXPECT_EQ(map.PathFor(2), QString());
    EXPECT_EQ(map.NumberFor(dev("ttyS3")), 4);
    EXPECT_EQ(map.MenuText(4), QStringLiteral("COM4  (%1)").arg(dev("ttyS3")));
    EXPECT_EQ(map.MenuText(2), QStringLiteral("COM2"));
    EXPECT_FALSE(ini.SectionExists(platform::PortMap::kSection));  // nothing to remember
}

TEST_F(PortMapTest, UsbDevicesGetTheLowestFreeNumberFromFiveAndKeepIt)
{
    Node("ttyS0");
    Node("ttyS4");  // COM5 is taken by a real port
    Usb("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB0");
    Usb("usb-QUELD_Gauge_77-if00", "ttyACM0");
    platform::PortMap map(root.path());
    map.SetIni(&ini);
    map.Rescan();
    // By-id names in name order: FTDI first.
    EXPECT_EQ(map.PathFor(6), dev("ttyUSB0"));
    EXPECT_EQ(map.PathFor(7), dev("ttyACM0"));
    EXPECT_EQ(ini.ReadString("PortMap", "COM6"), QStringLiteral("usb-FTDI_FT232R_A1-if00-port0"));
    EXPECT_EQ(ini.ReadString("PortMap", "COM7"), QStringLiteral("usb-QUELD_Gauge_77-if00"));

    // Re-plugged on other nodes, in the other order: same numbers.
    Unplug("ttyUSB0");
    Unplug("ttyACM0");
    QFile::remove(dev("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
    QFile::remove(dev("serial/by-id/usb-QUELD_Gauge_77-if00"));
    Usb("usb-QUELD_Gauge_77-if00", "ttyACM3");
    Usb("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB2");
    platform::IniFile reloaded;
    reloaded.LoadFromBytes(ini.ToBytes());
    platform::PortMap again(root.path());
    again.SetIni(&reloaded);
    again.Rescan();
    EXPECT_EQ(again.PathFor(6), dev("ttyUSB2"));
    EXPECT_EQ(again.PathFor(7), dev("ttyACM3"));
    // A device without a stable name gets a number, not remembered.
    Node("ttyUSB9");
    again.Rescan();
    EXPECT_EQ(again.PathFor(8), dev("ttyUSB9"));
    EXPECT_FALSE(reloaded.ValueExists("PortMap", "COM8"));
}

TEST_F(PortMapTest, MissingRememberedDeviceKeepsItsNumber)
{
    ini.WriteString("PortMap", "COM5", "usb-FTDI_gone-if00-port0");
    Usb("usb-FTDI_new-if00-port0", "ttyUSB0");
    platform::PortMap map(root.path());
    map.SetIni(&ini);
    map.Rescan();
    const platform::PortMap::Entry* gone = map.Find(5);
    ASSERT_NE(gone, nullptr);
    EXPECT_FALSE(gone->exists);
    EXPECT_EQ(gone->path, dev("serial/by-id/usb-FTDI_gone-if00-port0"));
    EXPECT_EQ(map.PathFor(6), dev("ttyUSB0"));  // the newcomer does not take 5
}

TEST_F(PortMapTest, OverridesPointAnyNumberAnywhere)
{
    Node("ttyS0");
    Usb("usb-FTDI_A-if00-port0", "ttyUSB0");
    platform::PortMap map(root.path());
    map.SetIni(&ini);
    map.SetOverride(1, "/dev/pts/42");  // a pseudo-terminal instead of ttyS0
    map.SetOverride(12, root.filePath("socat-link"));
    EXPECT_EQ(map.PathFor(1), QStringLiteral("/dev/pts/42"));
    EXPECT_EQ(map.Find(1)->source, platform::PortMap::Source::Override);
    EXPECT_EQ(map.PathFor(12), root.filePath("socat-link"));
    EXPECT_EQ(map.PathFor(5), dev("ttyUSB0"));
    EXPECT_EQ(ini.ReadString("PortMap", "COM1"), QStringLiteral("/dev/pts/42"));
    map.ClearOverride(1);
    EXPECT_EQ(map.PathFor(1), dev("ttyS0"));
    // Without an ini file the map remembers in memory.
    platform::PortMap memory(root.path());
    memory.SetOverride(3, "/dev/pts/7");
    EXPECT_EQ(memory.PathFor(3), QStringLiteral("/dev/pts/7"));
}

// The device folder is read as a listing of files and device nodes: folders
// and links to folders are no ports; links to nodes and dangling links are
// looked at as nodes; names in another case are no ttyS ports.
TEST_F(PortMapTest, FoldersAreNoPortsAndLinksAreLookedThrough)
{
    Node("ttyS0");
    ASSERT_TRUE(QDir(root.path()).mkpath("dev/ttyS1"));
    Node("ttyS2");
    ASSERT_TRUE(QFile::link("ttyS2", dev("ttyS3")));
    Node("ttyUSB3");
    ASSERT_TRUE(QFile::link("ttyUSB3", dev("ttyUSB1")));
    ASSERT_TRUE(QDir(root.path()).mkpath("dev/sub"));
    ASSERT_TRUE(QFile::link("sub", dev("ttyACM0")));
    ASSERT_TRUE(QFile::link("gone", dev("ttyACM2")));
    Node("TTYS5");
    Node("ttys6");
    Node("ttyUSB10");
    platform::PortMap map(root.path());
    map.SetIni(&ini);
    map.Rescan();
    QStringList got;
    for (const platform::PortMap::Entry& e : map.Entries())
        got << QStringLiteral("COM%1 %2").arg(e.number).arg(QString(e.path).replace(root.path(), "~"));
    // ttyUSB1 comes first (name order) and stands for its target.
    EXPECT_EQ(got.join(" | ").toStdString(),
              "COM1 ~/dev/ttyS0 | COM3 ~/dev/ttyS2 | COM4 ~/dev/ttyS3 | COM5  | COM6 ~/dev/ttyUSB3 | COM7 ~/dev/ttyUSB10");
}

namespace {
// The folder's modification time set to `secondsAgo` before now.
void SetFolderTime(const QString& folder, qint64 secondsAgo)
{
    timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= secondsAgo;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
}
}  // namespace

// The device folders are listed again only when they changed: a second
// rescan of folders that stayed as they were reads the same listing; a
// node made or removed, or a folder changed moments before the listing,
// is listed afresh.
TEST_F(PortMapTest, FoldersThatStayedTheSameAreListedOnce)
{
    Node("ttyS0");
    Usb("usb-FTDI_A-if00-port0", "ttyUSB0");
    SetFolderTime(dev(""), 100);
    platform::PortMap map(root.path());
    map.SetIni(&ini);
    qint64 shift = 60;  // the folders' changes lie a minute back
    map.SetClock([&] { return qint64(std::time(nullptr)) + shift; });
    map.Rescan();
    map.Rescan();
    EXPECT_EQ(map.Listings(), 1);
    EXPECT_EQ(map.PathFor(1), dev("ttyS0"));
    EXPECT_EQ(map.PathFor(5), dev("ttyUSB0"));

    Node("ttyS1");
    SetFolderTime(dev(""), 50);
    map.Rescan();
    EXPECT_EQ(map.Listings(), 2);
    EXPECT_EQ(map.PathFor(2), dev("ttyS1"));

    Unplug("ttyUSB0");
    QFile::remove(dev("serial/by-id/usb-FTDI_A-if00-port0"));
    map.Rescan();
    EXPECT_EQ(map.Listings(), 3);
    EXPECT_FALSE(map.Find(5)->exists);

    // Changed within the last moments (the clock put back before the
    // changes): not trusted, listed every time.
    shift = -100;
    map.Rescan();
    map.Rescan();
    EXPECT_EQ(map.Listings(), 5);
}
