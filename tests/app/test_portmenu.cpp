// The COM Port menu's contents over sets of ports.
#include "app/PortMenu.h"
#include "devicelink/ComPortRecords.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// By default a port is present, free and of link type 1, so a test names only what differs.
portmenu::PortEntry Port(int n, bool present = true, bool free = true, int link = 1)
{
    return {n, QString("COM%1").arg(n), present, free, link};
}

// Captions with marks: "*" checked, "-" disabled.
QStringList Shown(const portmenu::Result& r)
{
    // A separator becomes "|", and an item both checked and disabled would end in "*-". Comparing
    // the whole list pins the order of the items as well as their marks.
    QStringList out;
    for (const auto& it : r.items)
        out << (it.separator ? QString("|") : it.caption + (it.checked ? "*" : "") + (it.enabled ? "" : "-"));
    return out;
}

// One port of each kind: COM1 is ordinary, COM2 is absent, COM3 is present but busy, and COM5 is
// the one identified as USB.
portmenu::Input Base()
{
    portmenu::Input in;
    in.ports = {Port(1), Port(2, false), Port(3, true, false), Port(5)};
    in.selectedPort = 1;
    // The name is written only when the answer is true.
    in.identifyUSB = [](int n, QString* name) {
        if (n != 5)
            return false;
        *name = "QUELD";
        return true;
    };
    in.isSCADAPort = [](int) { return false; };
    return in;
}

TEST(PortMenu, CaptionsAndAutoSelect)
{
    portmenu::Input in = Base();
    in.autoSelect = true;
    portmenu::Result r = portmenu::Build(in);
    // COM2 is left out because it is absent, while the busy COM3 is listed but disabled. The
    // choice moves from COM1 to the USB port.
    EXPECT_EQ(Shown(r), (QStringList{"COM1", "COM3-", "COM5 - USB QUELD*"}));
    EXPECT_EQ(r.selectedPort, 5);
    EXPECT_TRUE(r.usbFlag);

    // /NU: listed as USB, not chosen.
    in.noUSBSelect = true;
    r = portmenu::Build(in);
    EXPECT_EQ(Shown(r), (QStringList{"COM1*", "COM3-", "COM5 - USB QUELD"}));
    EXPECT_EQ(r.selectedPort, 1);
    EXPECT_FALSE(r.usbFlag);

    // A rebuild after a manual choice keeps that choice.
    in.noUSBSelect = false;
    // COM5 is still identified as USB here, so it is autoSelect being off that leaves COM1 chosen.
    in.autoSelect = false;
    r = portmenu::Build(in);
    EXPECT_EQ(r.selectedPort, 1);
    EXPECT_FALSE(r.usbFlag);
}

TEST(PortMenu, SelectedBusyPortStaysEnabled)
{
    portmenu::Input in = Base();
    in.selectedPort = 3;
    const portmenu::Result r = portmenu::Build(in);
    // COM3 is as busy as in the test above, but being the selected port it carries no "-".
    EXPECT_EQ(Shown(r), (QStringList{"COM1", "COM3*", "COM5 - USB QUELD"}));
}

TEST(PortMenu, ScadaRemote)
{
    portmenu::Input in = Base();
    in.allowSCADA = true;
    in.selectedPort = 1;
    // COM1 has link type 1 and isSCADAPort denies it, so its REMOTE caption comes from this
    // current link type applying to the selected port. COM10 is named by isSCADAPort.
    in.currentLinkType = 4;
    in.isSCADAPort = [](int n) { return n == 10; };
    in.ports.push_back(Port(10, true, true, 4));
    in.autoSelect = true;
    const portmenu::Result r = portmenu::Build(in);
    EXPECT_EQ(Shown(r), (QStringList{"COM1 - REMOTE", "COM3-", "COM5 - USB QUELD*", "COM10 - REMOTE"}));
    // Without SCADA the same ports carry their plain names.
    in.allowSCADA = false;
    EXPECT_EQ(Shown(portmenu::Build(in)).first(), "COM1");
}

TEST(PortMenu, RadioUnits)
{
    // An address of 0 means there is no such unit. With no choice made, the unit that has an
    // address is taken, so the last row goes from 0 to 2; with both present, the choice of 2 is
    // kept.
    const struct { int c1, c2, select; QStringList shown; int after; } cases[] = {
        {0, 0, 0, {"COM1*"}, 0},
        {0x123456, 0, 0, {"COM1*", "|", "Radio Unit 1*"}, 1},
        {0x123456, 0x654321, 2, {"COM1*", "|", "Radio Unit 1", "Radio Unit 2*"}, 2},
        {0, 0x654321, 0, {"COM1*", "|", "Radio Unit 2*"}, 2},
    };
    for (const auto& c : cases) {
        // These inputs leave identifyUSB and isSCADAPort unset, so Build has to work without them.
        portmenu::Input in;
        in.ports = {Port(1, true, true, 6)};
        in.selectedPort = 1;
        in.client1Address = c.c1;
        in.client2Address = c.c2;
        in.radioUnitSelect = c.select;
        const portmenu::Result r = portmenu::Build(in);
        EXPECT_EQ(Shown(r), c.shown) << c.c1 << " " << c.c2;
        EXPECT_EQ(r.radioUnitSelect, c.after);
    }
    // Not a radio base: no radio items, the unit choice is dropped.
    portmenu::Input in;
    // The port has the default link type 1 instead of 6, so the address 5 set below brings no
    // radio item.
    in.ports = {Port(1)};
    in.selectedPort = 1;
    in.client1Address = 5;
    in.radioUnitSelect = 1;
    const portmenu::Result r = portmenu::Build(in);
    EXPECT_EQ(Shown(r), QStringList{"COM1*"});
    EXPECT_EQ(r.radioUnitSelect, 0);
}

TEST(PortMenu, PanelText)
{
    bool keep = false;
    // The third argument shows only when the second is true: the 1 is absent here, the 2 appears
    // in the next text.
    EXPECT_EQ(portmenu::PortPanelText(5, false, 1, &keep), " COM5");
    EXPECT_FALSE(keep);
    EXPECT_EQ(portmenu::PortPanelText(5, true, 2, &keep), " COM5 - 2");
    portmenu::PortPanelText(100, false, 0, &keep);
    EXPECT_TRUE(keep);
    // Without a port there is no number to show.
    EXPECT_EQ(portmenu::PortPanelText(0, false, 0, &keep), " (no port)");
    // keep was true after COM100, so this shows that the call also sets it back to false.
    EXPECT_FALSE(keep);
}

// The link type shown: the identified type, else what the gauge's answer
// on the port tells, else not known.
TEST(PortMenu, ShownLinkType)
{
    // An identified type wins over the path: type 6 on ttyUSB1 is still a radio base. With type 0
    // and an answer, ttyUSB and ttyACM paths give USB->RS232, and the others, even an empty one,
    // give RS232.
    struct Case {
        int type;
        bool answered;
        const char* path;
        const char* text;
    } cases[] = {
        {2, false, "/dev/ttyUSB0", " USB QUELD"},
        {6, true, "/dev/ttyUSB1", " RADIO BASE"},
        {0, false, "/dev/ttyS0", " UNKNOWN"},
        {0, true, "/dev/ttyS0", " RS232"},
        {0, true, "/dev/pts/4", " RS232"},
        {0, true, "/dev/ttyUSB2", " USB->RS232"},
        {0, true, "/dev/ttyACM0", " USB->RS232"},
        {0, true, "", " RS232"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(" " + ComPortRecords::COMTypeName(ComPortRecords::ShownType(c.type, c.answered, c.path)), c.text)
            << c.type << " " << c.path;
}

}  // namespace
