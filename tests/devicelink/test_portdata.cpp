// COM port records, link types, the port list and the name helpers.
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "support/TestSupport.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>



// Checks the COM port record that is packed into 32 bits, the helpers that turn port names and
// numbers into each other and build free file names, and the port list reached through a
// TVKTComPort. The list tests keep the order a caller needs: a name is added, its record is
// attached with AddPortDataFull, and then offset, type and selection can be asked for. The port
// check runs on a temporary port map with one simulated gauge behind two of the numbers, and ends
// with what the SCADA number does to an open port.
TEST(PortData, PackAndUnpack)
{
    // The number fills bits 0-7, the type bits 8-15, the default baud index bits 16-19 and the
    // baud index bits 20-23; enabled, selected and fallback are bits 24, 25 and 26. In the second
    // row the indexes 4 and 9 make the third byte 0x94 and enabled alone makes the top byte 0x01.
    const struct {
        int number, type, defaultBaud, baud;
        bool enabled, selected, fallback;
        quint32 packed;
    } cases[] = {
        {3, 6, 7, 7, true, true, false, 0x03770603u},
        {1, 0, 4, 9, true, false, false, 0x01940001u},   // the default record
        {99, 13, 0, 0, false, false, true, 0x04000D63u},
        {255, 255, 15, 15, true, true, true, 0x07FFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        VKTCOMPortData d(c.number);
        d.SetCOMType(c.type);
        d.SetDefaultBaudIndex(c.defaultBaud);
        d.SetBaudIndex(c.baud);
        d.SetEnabled(c.enabled);
        d.SetSelected(c.selected);
        d.SetFallback(c.fallback);
        d.SetPresent(true);  // not stored
        d.SetIsUSB(true);
        EXPECT_EQ(d.Pack(), c.packed);
        // A fresh record is filled, so what its getters return must have come out of the 32 bits
        // and not from the setters above.
        VKTCOMPortData back;
        back.Unpack(c.packed);
        EXPECT_EQ(back.Pack(), c.packed);
        EXPECT_EQ(back.PortNumber(), c.number);
        EXPECT_EQ(back.COMType(), c.type);
        EXPECT_EQ(back.Enabled(), c.enabled);
        EXPECT_EQ(back.Selected(), c.selected);
        EXPECT_EQ(back.Fallback(), c.fallback);
        EXPECT_FALSE(back.Present());
    }
    // Packing keeps only the low bits of number, type and indexes.
    VKTCOMPortData wide(0x1FF);
    // 0x13 is cut to 3 and the number 0x1FF to 0xFF, so neither spills into the field next to it.
    wide.SetDefaultBaudIndex(0x13);
    wide.SetEnabled(false);
    wide.SetBaudIndex(0);
    EXPECT_EQ(wide.Pack(), 0x000300FFu);
}

TEST(PortData, Names)
{
    // CheckComNumber finds "COM" inside a longer name, so "XCOM7" gives 7; COMPortNumber further
    // down wants it at the start and gives 0 for "XCOM5". For both, 0 means that there is no
    // number.
    EXPECT_EQ(TVKTComPort::CheckComNumber("COM12"), 12);
    EXPECT_EQ(TVKTComPort::CheckComNumber("XCOM7"), 7);
    EXPECT_EQ(TVKTComPort::CheckComNumber("COMX"), 0);
    EXPECT_EQ(TVKTComPort::CheckComNumber("PORT1"), 0);
    // Names exist for 1 to 200; outside that range the result is an empty string.
    EXPECT_EQ(COMPortName(200), QStringLiteral("COM200"));
    EXPECT_EQ(COMPortName(201), QString());
    EXPECT_EQ(COMPortName(0), QString());
    EXPECT_EQ(COMPortNumber("COM5"), 5);
    EXPECT_EQ(COMPortNumber("XCOM5"), 0);
    EXPECT_EQ(COMPortNumber("COMab"), 0);
    const struct {
        int type;
        const char* name;
    } types[] = {{1, "RS232"},       {2, "USB QUELD"},    {3, "USB->RS232"}, {4, "SCADA"},
                 {5, "LANTRONIX"},   {6, "RADIO BASE"},   {7, "RADIO CLIENT"}, {8, "RADIO CLIENT"},
                 {9, "LAIRD UNKNOWN"}, {10, "USB DIRECT"}, {11, "RADIO BASE"}, {12, "RADIO CLIENT"},
                 {13, "RADIO CLIENT"}, {14, "UNKNOWN"},    {0, "UNKNOWN"}};
    for (const auto& t : types)
        EXPECT_EQ(TVKTComPort::COMTypeName(t.type), QString::fromLatin1(t.name)) << t.type;
}

TEST(PortData, NumberedAndSafeFileNames)
{
    // The number is padded to three digits but may grow beyond them, and the extension comes back
    // in upper case. A dot in a folder name, as in "/a.b/data", does not start an extension.
    EXPECT_EQ(NumberedFileName("data.vn2", 1), QStringLiteral("data_001.VN2"));
    EXPECT_EQ(NumberedFileName("data", 12), QStringLiteral("data_012"));
    EXPECT_EQ(NumberedFileName("/a.b/data", 1234), QStringLiteral("/a.b/data_1234"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath("well.vn2");
    EXPECT_EQ(MakeSafeFileName(base, 0), dir.filePath("well_001.VN2"));
    // The temporary QFile closes at the end of the statement and leaves an empty file behind,
    // which is enough to make the name taken.
    QFile(dir.filePath("well_001.VN2")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("well_002.VN2")).open(QIODevice::WriteOnly);
    // The search starts at the given number and steps over names in use: 001 and 002 exist, so 003
    // is returned. A start of 1000 yields an empty name, which a caller has to test for.
    EXPECT_EQ(MakeSafeFileName(base, 1), dir.filePath("well_003.VN2"));
    EXPECT_EQ(MakeSafeFileName(base, 1000), QString());
    // Forbidden characters go in the name, the folder stays.
    EXPECT_EQ(MakeSafeFileName(dir.filePath("a:b*c?.vn2"), 5), dir.filePath("a-b-c-_005.VN2"));
}

TEST(PortData, ListOffsetsAndSelection)
{
    TVKTComPort port;
    VKTPortList& list = port.GetPortList();
    // Added out of order on purpose, so that the sort below has work to do and the offsets 0, 1
    // and 2 belong to COM1, COM3 and COM12.
    for (int n : {12, 3, 1}) {
        const int i = list.Add(COMPortName(n));
        ASSERT_TRUE(port.AddPortDataFull(i));
    }
    EXPECT_FALSE(port.AddPortDataFull(3));
    list.SortByPortNumber();
    EXPECT_EQ(list.Strings(0), QStringLiteral("COM1"));
    EXPECT_EQ(list.Strings(2), QStringLiteral("COM12"));
    EXPECT_EQ(port.PortOffset(1), 0);
    EXPECT_EQ(port.PortOffset(3), 1);
    EXPECT_EQ(port.PortOffset(12), 2);  // above the list's count, still found
    EXPECT_EQ(port.PortOffset(0), -1);
    EXPECT_EQ(port.PortOffset(4), -1);
    // After the sort index 1 is COM3, so its type is then asked for by port number 3.
    list.Objects(1)->SetCOMType(vktRADIOBASE2);
    EXPECT_EQ(port.COMType(3), vktRADIOBASE2);
    EXPECT_EQ(port.COMType(50), vktUNKNOWN);
    port.SetComNumber(3);
    EXPECT_TRUE(port.GetIsLairdBase());
    EXPECT_FALSE(port.GetIsLairdRemote());
    EXPECT_EQ(port.CurCOMTypeName(), QStringLiteral("RADIO BASE"));

    list.Objects(0)->SetPresent(true);
    list.Objects(1)->SetPresent(false);
    // COM1 is selected first so that the refused choice of COM3 below can be seen to clear an
    // earlier selection too.
    EXPECT_EQ(port.SetSelected(1), 3);
    EXPECT_TRUE(list.Objects(0)->Selected());
    port.SetSelected(3);  // not present: nothing selected
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_FALSE(list.Objects(i)->Selected());

    // A limit of 100 is not taken over and reads back as 40, while 99 is kept as given.
    port.SetVKTmaxCOMport(100);
    EXPECT_EQ(port.GetVKTmaxCOMport(), 40);
    port.SetVKTmaxCOMport(99);
    EXPECT_EQ(port.GetVKTmaxCOMport(), 99);
}

TEST(PortData, CheckComPortsTestsEnabledPorts)
{
    gaugesim::GaugeSim sim;
    ASSERT_TRUE(sim.Start());
    QTemporaryDir root;
    platform::PortMap map(root.path());
    map.SetOverride(2, sim.SlavePath());          // a free port
    map.SetOverride(4, root.filePath("missing"));  // no device
    map.SetOverride(6, sim.SlavePath());           // disabled by the user
    TVKTComPort port;
    port.SetPortMap(&map);
    port.SetVKTmaxCOMport(10);
    VKTPortList& list = port.GetPortList();
    for (int n = 1; n <= 10; ++n)
        port.AddPortDataFull(list.Add(COMPortName(n)));
    // Port 6 leads to the same working terminal as port 2, so its absence in the table can come
    // only from being disabled.
    port.PortData(6)->SetEnabled(false);
    // Port 9 has no device in the map; it counts as present and available because it is the SCADA
    // number.
    port.SetSCADANumber(9);

    // The ports' states come from the system: no device is opened for them
    // (an open raises a real port's modem lines).
    testsupport::OpensIn opens(QFileInfo(sim.SlavePath()).path());
    port.CheckComPorts(2);
    EXPECT_EQ(opens.Count(), 0);
    const struct {
        int n;
        bool present, available;
    } expect[] = {{1, false, false}, {2, true, true}, {4, false, false},
                  {6, false, false}, {9, true, true}};
    for (const auto& e : expect) {
        SCOPED_TRACE(e.n);
        EXPECT_EQ(port.PortData(e.n)->Present(), e.present);
        EXPECT_EQ(port.PortData(e.n)->Available(), e.available);
    }
    EXPECT_TRUE(port.PortData(2)->Selected());
    EXPECT_TRUE(port.DoesPortExist(9));  // the SCADA line, never opened
    EXPECT_FALSE(port.DoesPortExist(4));
    EXPECT_TRUE(port.DoesPortExist(2));
    // Counted here for the last time, because the SetOpen that follows is a real open of the same
    // terminal.
    EXPECT_EQ(opens.Count(), 0);

    // Our own open port is there but not free.
    port.SetComNumber(2);
    port.SetOpen(true);
    ASSERT_TRUE(port.GetOpen()) << port.LastOpenError().toStdString();
    port.CheckComPorts(2);
    EXPECT_TRUE(port.PortData(2)->Present());
    EXPECT_FALSE(port.PortData(2)->Available());
    EXPECT_TRUE(port.DoesPortExist(2));

    // Making the open port the SCADA line closes it and drops the lease.
    port.SetOpenCount(2);
    port.SetSCADANumber(2);
    EXPECT_FALSE(port.GetOpen());
    EXPECT_EQ(port.GetOpenCount(), 0);
}
