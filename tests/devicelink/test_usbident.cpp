/*
 * Checks how a USB serial port is recognised, from its ids up to the data module's port records. A
 * port's vendor id, product id and serial become a key, the key is classified into a device name
 * and link type, and a COM number is then looked up in a list of such ports. The last test runs
 * the same path through TVKTModule with a fixed port list, where the result also updates the
 * module's device name and, under conditions, the link type of the port record. That test changes
 * the shared settings, so it resets them before and after.
 */
#include "devicelink/UsbIdent.h"

#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"

#include <gtest/gtest.h>

using namespace devicelink;

namespace {

// The system location deliberately differs from the COM name, so a lookup has to go by comName to
// succeed.
UsbPortInfo usb(const char* com, uint16_t vid, uint16_t pid, const char* serial)
{
    UsbPortInfo p;
    p.comName = QString::fromLatin1(com);
    p.systemLocation = QStringLiteral("/dev/ttyUSB-") + p.comName;
    p.hasVendorId = p.hasProductId = true;
    p.vendorId = vid;
    p.productId = pid;
    p.serialNumber = QString::fromLatin1(serial);
    return p;
}

// Sets no USB ids or serial, which is what makes UsbDeviceKey return an empty key for such a port.
UsbPortInfo plain(const char* com)
{
    UsbPortInfo p;
    p.comName = QString::fromLatin1(com);
    p.systemLocation = QStringLiteral("/dev/ttyS0");
    return p;
}

// The product id is hex text, compared with the key's PID part. The radio serials match as
// prefixes: RBASE001A still counts as RBASE001, while the shorter RCLNT00 matches neither remote.
UsbIdentConfig config()
{
    UsbIdentConfig c;
    c.gaugeProductId = QStringLiteral("F6E8");
    c.baseRadioSerial = QStringLiteral("RBASE001");
    c.remote1Serial = QStringLiteral("RCLNT001");
    c.remote2Serial = QStringLiteral("RCLNT002");
    return c;
}

}  // namespace

TEST(UsbIdent, DeviceKeyFollowsTheDriversNaming)
{
    // Ids are written as four upper-case hex digits, so 0xf6e8 becomes F6E8. An empty serial still
    // leaves the closing plus sign.
    EXPECT_EQ(UsbDeviceKey(usb("COM3", 0x0403, 0x6001, "FT12AB")), "VID_0403+PID_6001+FT12AB");
    EXPECT_EQ(UsbDeviceKey(usb("COM3", 0x0403, 0xf6e8, "")), "VID_0403+PID_F6E8+");
    EXPECT_EQ(UsbDeviceKey(plain("COM1")), "");
}

// One case per rule, in the rules' order.
TEST(UsbIdent, EachRuleGivesItsNameAndLinkType)
{
    const struct {
        const char* what;
        UsbPortInfo port;
        bool candidate;
        const char* name;
        int type;
    } cases[] = {
        {"gauge's own product id", usb("COM4", 0x0403, 0xF6E8, "ANY"), true, "QUELD", 2},
        {"gauge's own product id wins over a radio serial", usb("COM4", 0x0403, 0xF6E8, "RBASE001"),
         true, "QUELD", 2},
        {"standard adapter with a VKT serial", usb("COM5", 0x0403, 0x6001, "VKT12345"), true,
         "QUELD", 2},
        {"VKT rule is case-sensitive", usb("COM5", 0x0403, 0x6001, "vkt12345"), true, "QUELD", 3},
        {"radio base serial", usb("COM6", 0x0403, 0x6001, "RBASE001"), true, "BASE RADIO", 6},
        {"radio base serial with a suffix", usb("COM6", 0x0403, 0x6001, "RBASE001A"), true,
         "BASE RADIO", 6},
        {"remote unit 1", usb("COM8", 0x0403, 0x6001, "RCLNT001"), true, "QUELD RADIO 1", 7},
        {"remote unit 2", usb("COM9", 0x0403, 0x6001, "RCLNT002"), true, "QUELD RADIO 2", 8},
        {"a radio serial cut short is any other adapter", usb("COM9", 0x0403, 0x6001, "RCLNT00"),
         true, "QUELD", 3},
        {"any other FTDI adapter", usb("COM7", 0x0403, 0x6001, "FTXYZ123"), true, "QUELD", 3},
        {"another FTDI product", usb("COM7", 0x0403, 0x6015, "VKT00001"), false, "", 0},
        {"another vendor", usb("COM7", 0x067B, 0x6001, "VKT00001"), false, "", 0},
        {"no USB ids", plain("COM1"), false, "", 0},
    };
    for (const auto& c : cases) {
        // Classification sees the key alone, not the port, so the case without USB ids tests an
        // empty key.
        const UsbClassification r = ClassifyUsbDevice(UsbDeviceKey(c.port), config());
        EXPECT_EQ(r.candidate, c.candidate) << c.what;
        EXPECT_EQ(r.deviceName, QString::fromLatin1(c.name)) << c.what;
        EXPECT_EQ(r.linkType, c.type) << c.what;
    }
}

TEST(UsbIdent, PortIsFoundByItsComNameAndTheLastCandidateNamesTheDevice)
{
    // The order matters: COM7 is the last candidate, so its name and type 3 are what a failed
    // lookup reports. COM2 comes later but has a foreign vendor id and does not replace it.
    const std::vector<UsbPortInfo> ports = {
        plain("COM1"),
        usb("COM5", 0x0403, 0x6001, "VKTA1B2C"),
        usb("COM6", 0x0403, 0x6001, "RBASE001"),
        usb("COM7", 0x0403, 0x6001, "FT000007"),
        usb("COM2", 0x1234, 0x5678, "OTHER"),
    };
    const struct {
        int port;
        bool found;
        const char* name;
        int type;
    } cases[] = {
        {5, true, "QUELD", 2},
        {6, true, "BASE RADIO", 6},
        {7, true, "QUELD", 3},
        // Not listed: false, and the name is that of the last candidate.
        {3, false, "QUELD", 3},
        // A plain port and a foreign USB device are never ours.
        {1, false, "QUELD", 3},
        {2, false, "QUELD", 3},
        {0, false, "QUELD", 3},
        {105, false, "QUELD", 3},
    };
    for (const auto& c : cases) {
        const UsbIdentification r = IdentifyUsbPort(c.port, ports, config());
        EXPECT_EQ(r.found, c.found) << c.port;
        EXPECT_EQ(r.deviceName, QString::fromLatin1(c.name)) << c.port;
        EXPECT_EQ(r.linkType, c.type) << c.port;
    }
    // With no candidate in the list there is no name to fall back on; anyCandidate tells this
    // apart from a port that is merely not listed.
    const UsbIdentification none = IdentifyUsbPort(5, {plain("COM5")}, config());
    EXPECT_FALSE(none.found);
    EXPECT_FALSE(none.anyCandidate);
    EXPECT_TRUE(none.deviceName.isEmpty());
}

// The data module's identification: the kind found becomes the link type
// of a record that has none; a record whose type was set keeps it; the
// SCADA port of a SCADA link is never looked up.
TEST(UsbIdent, ModuleSetsOnlyAnUnknownLinkTypeAndSkipsTheScadaPort)
{
    // Starts from default settings, so values left by another test cannot decide the SCADA cases
    // below.
    settings::Current() = settings::Values{};
    TVKTModule m;
    TVKTComPort& c = *m.VKTComPort1;
    VKTPortList& list = c.GetPortList();
    list.Clear();
    // Gives COM1 to COM9 a record each, as the checks below read the link type back through
    // PortData.
    for (int n = 1; n <= 9; ++n)
        c.AddPortDataFull(list.Add(COMPortName(n)));
    m.UsbIdent = config();
    // COM8 comes last, so the failed lookup of COM3 further down reports QUELD RADIO 1.
    FixedUsbPortEnumerator usbPorts({usb("COM5", 0x0403, 0x6001, "VKT00005"), usb("COM7", 0x0403, 0x6001, "FT000007"),
                                     usb("COM8", 0x0403, 0x6001, "RCLNT001")});
    m.SetUsbEnumerator(&usbPorts);

    EXPECT_TRUE(m.IdentifyUSBPort(5));
    EXPECT_EQ(m.USBDeviceName, "QUELD");
    EXPECT_EQ(c.PortData(5)->COMType(), vktCOMTYPE(UsbLinkGauge));
    EXPECT_TRUE(m.IdentifyUSBPort(7));
    EXPECT_EQ(c.PortData(7)->COMType(), vktCOMTYPE(UsbLinkAdapter));
    // Set by the settings or the person: kept; result and name still change.
    c.PortData(8)->SetCOMType(vktRS232);
    EXPECT_TRUE(m.IdentifyUSBPort(8));
    EXPECT_EQ(m.USBDeviceName, "QUELD RADIO 1");
    EXPECT_EQ(c.PortData(8)->COMType(), vktRS232);
    // Not listed: false, the name is the last candidate's, the record stays.
    EXPECT_FALSE(m.IdentifyUSBPort(3));
    EXPECT_EQ(m.USBDeviceName, "QUELD RADIO 1");
    EXPECT_EQ(c.PortData(3)->COMType(), vktUNKNOWN);

    // The SCADA port on a SCADA link while SCADA use is allowed.
    c.PortData(5)->SetCOMType(vktSCADA);
    // The skip is tested with three things together: the record's type is SCADA, 5 is the current
    // COM number, and AllowSCADA is set.
    c.SetComNumber(5);
    settings::Current().AllowSCADA = 1;
    // Counted just before the call, so the comparison covers that one lookup and not the earlier
    // ones.
    const int looks = usbPorts.calls;
    EXPECT_FALSE(m.IdentifyUSBPort(5));
    EXPECT_EQ(usbPorts.calls, looks) << "the port list was not read";
    EXPECT_EQ(c.PortData(5)->COMType(), vktSCADA);
    // Without Allow SCADA it is looked up like any port.
    settings::Current().AllowSCADA = 0;
    // AllowSCADA is the one thing changed since the refused call, so it alone accounts for the
    // different result.
    EXPECT_TRUE(m.IdentifyUSBPort(5));
    EXPECT_GT(usbPorts.calls, looks);
    // usbPorts was declared after m and is destroyed first; detaching it keeps the module from
    // holding a pointer to a dead object.
    m.SetUsbEnumerator(nullptr);
    settings::Current() = settings::Values{};
}
