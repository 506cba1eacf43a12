/*
 * Exercises the data module as the rest of the program calls it: its static helpers, the selected
 * and fallback port, exchanges with the gauge, USB identification and file associations. Most
 * tests build a Rig, which puts a TVKTModule on port 5 with a simulated gauge behind a
 * pseudo-terminal; the two on helpers and baud rates need no open port. Windows, enumerators and
 * port maps are lent to the module or host by pointer, and settings are global, so tests put back
 * what they replaced before their locals go out of scope.
 */
#include "test_datamod_rig.h"

#include "devicelink/FileAssoc.h"
#include "devicelink/UsbIdent.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using rig::Rig;

namespace {

// Keeps the kinds of graph asked for in order, so a test can tell a refused request from one that
// reached the window.
class GraphWindow : public host::DataWindow {
public:
    void ShowGraph(int kind) override { shown << kind; }
    QList<int> shown;
};

// Counts the two calls that enabling the advanced menus should make; everything else is still
// handled by the rig's recording window.
class MenuWindow : public rig::RecordingMainWindow {
public:
    void EnableAdvancedMenuItems() override { ++enabled; }
    void ShowPortStatus() override { ++statusShown; }
    int enabled = 0;
    int statusShown = 0;
};

// Builds an enumerator entry whose vendor and product ids are the same for all callers, so the
// tests' devices differ in port number and serial number alone. The flags are set with the ids
// because the record states separately whether they are present.
devicelink::UsbPortInfo ftdi(int com, const char* serial)
{
    devicelink::UsbPortInfo p;
    p.comName = COMPortName(com);
    p.hasVendorId = p.hasProductId = true;
    p.vendorId = 0x0403;
    p.productId = 0x6001;
    p.serialNumber = QString::fromLatin1(serial);
    return p;
}

}  // namespace

TEST(Datamod, StaticHelpers)
{
    // Bits 0 to 4 count one channel each, while 0x20 adds 2, 0x40 adds 4 and 0x80 adds 2. So 0x1F
    // gives 5 and 0xFF gives 5 + 2 + 4 + 2 = 13.
    const struct {
        int mask, count;
    } channels[] = {{0xFF, 13}, {0x0F, 4}, {0x20, 2}, {0x40, 4}, {0x80, 2}, {0x1F, 5}, {0, 0}};
    for (const auto& c : channels)
        EXPECT_EQ(TVKTModule::ChannelCount(c.mask), c.count) << c.mask;
    // Positions count from 1: in "1A7F", position 3 reads "7F", which is 127. The result is -1 for
    // position 0, for a pair cut off by the end of the text (position 4), and for lower-case or
    // non-hex digits.
    const struct {
        const char* text;
        int pos, value;
    } pairs[] = {{"1A7F", 3, 127}, {"1A7F", 1, 26}, {"1A7F", 4, -1}, {"1a7f", 1, -1},
                 {"", 1, -1},      {"G0", 1, -1},   {"00", 0, -1},   {"FF", 1, 255}};
    for (const auto& p : pairs)
        EXPECT_EQ(TVKTModule::HexPairToByte(p.text, p.pos), p.value) << p.text << p.pos;
}

TEST(Datamod, BaudAndPortAccessors)
{
    TVKTModule m;
    VKTPortList& list = m.VKTComPort1->GetPortList();
    // Ports 1 to 4 need a record before they can be selected, because the selection, fallback flag
    // and both baud indexes are kept there.
    for (int n = 1; n <= 4; ++n)
        m.VKTComPort1->AddPortDataFull(list.Add(COMPortName(n)));
    EXPECT_EQ(m.GetSelectedPort(), 0);
    EXPECT_EQ(m.GetBaud(), 0) << "no selected port";
    EXPECT_EQ(m.GetDefaultBaud(), 0);
    EXPECT_EQ(m.GetFallbackPort(), 0);

    // A fresh record starts at 115200 for downloads and 9600 as the default rate. Both are stored
    // as table indexes, from 0 for 300 to 9 for 115200.
    m.SetSelectedPort(3);
    EXPECT_TRUE(m.VKTComPort1->PortData(3)->Selected());
    EXPECT_EQ(m.GetBaud(), 115200);
    EXPECT_EQ(m.GetDefaultBaud(), 9600);
    m.SetBaud(14400);
    EXPECT_EQ(m.VKTComPort1->PortData(3)->BaudIndex(), 9) << "not in the table: nothing changes";
    m.SetBaud(57600);
    EXPECT_EQ(m.VKTComPort1->PortData(3)->BaudIndex(), 8);
    EXPECT_EQ(m.GetBaud(), 57600);
    m.SetDefaultBaud(19200);
    EXPECT_EQ(m.VKTComPort1->PortData(3)->DefaultBaudIndex(), 5);
    EXPECT_EQ(m.VKTComPort1->GetBaud(), 19200) << "the port takes the command rate";
    EXPECT_EQ(m.BaudIndex(300), 0);
    EXPECT_EQ(m.BaudIndex(115200), 9);
    EXPECT_EQ(m.BaudIndex(14400), -1);

    // The cached number does not touch the records, even when they disagree.
    m.VKTComPort1->PortData(1)->SetSelected(true);
    // Port 3 is already the cached selection, so this call returns without clearing the extra mark
    // on port 1. Selecting port 2 is a real change and clears the marks on both 1 and 3.
    m.SetSelectedPort(3);
    EXPECT_TRUE(m.VKTComPort1->PortData(1)->Selected());
    m.SetSelectedPort(2);
    EXPECT_FALSE(m.VKTComPort1->PortData(1)->Selected());
    EXPECT_FALSE(m.VKTComPort1->PortData(3)->Selected());
    EXPECT_TRUE(m.VKTComPort1->PortData(2)->Selected());

    // The fallback port has a flag of its own, so setting it on 4 leaves the selected port 2
    // without it.
    m.SetFallbackPort(4);
    EXPECT_EQ(m.GetFallbackPort(), 4);
    EXPECT_TRUE(m.VKTComPort1->PortData(4)->Fallback());
    EXPECT_FALSE(m.VKTComPort1->PortData(2)->Fallback());
}

TEST(Datamod, FacadeTalksToTheGauge)
{
    Rig r;
    r.sim.SetSerialNumber("4321");
    r.sim.RegisterCommand("ZZ", [](gaugesim::GaugeSim& sim, const gaugesim::Command&) {
        sim.Write("..noise..Ready-Now");
    }, false);
    // Declared after the rig, so it is destroyed first, while the module it refers to still
    // exists.
    PortLease lease(*r.m);
    ASSERT_TRUE(lease);
    EXPECT_TRUE(r.m->FindQUELD());
    EXPECT_EQ(r.m->SendQUELDOK("NR"), "42");
    EXPECT_EQ(r.m->GetVKTinS(), "42");
    EXPECT_EQ(r.m->GetVKTSerialNumber(), "4321");
    EXPECT_TRUE(r.m->SendQUELD("NR", 9));
    EXPECT_TRUE(r.m->GetPortOpen());

    // Several texts waited for at once, found whatever the case.
    r.m->FlushBuf(true);
    r.m->PutStringTickVal(QStringLiteral("ZZ\n"));
    // The result is the position in the list, counted from 1, and 0 means time-out. "READY-now"
    // and "Now" are both completed by the last byte of the answer, and the earlier entry is
    // reported.
    EXPECT_EQ(r.m->WaitForMultiString("nothing^READY-now^Now", 200, true, true, u'^'), 2);
    r.m->PutStringTickVal(QStringLiteral("ZZ\n"));
    EXPECT_EQ(r.m->WaitForMultiString("absent", 4, true, false, u'^'), 0);
    // Without yield nothing else runs (the simulated gauge included), so
    // its answer is on the line before the wait starts.
    r.m->FlushBuf(true);
    // Earlier answers already contained "Now"; with them still in the transcript, the wait below
    // could end before the new answer was sent.
    r.sim.ClearTranscript();
    r.port().SetWaitState(vktWaitIdle);  // the bytes stay in the port's queue
    r.m->PutStringTickVal(QStringLiteral("ZZ\n"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return r.sim.SentBytes().contains("Now"); }));
    EXPECT_EQ(r.m->WaitForMultiString("Ready", 200, false, false, u'^'), 1) << "without yield too";
}

TEST(Datamod, ComNumberChangeReopensAnOpenPort)
{
    Rig r;
    gaugesim::GaugeSim other;
    ASSERT_TRUE(other.Start());
    r.map.SetOverride(rig::kSecondPort, other.SlavePath());
    r.m->SetPortOpen(true);
    ASSERT_TRUE(r.port().GetOpen());
    EXPECT_TRUE(r.m->SetComNumber(rig::kSecondPort));
    EXPECT_TRUE(r.port().GetOpen());
    // An open port alone would not prove the change, since it was open before; the path shows that
    // it now sits on the second gauge's terminal.
    EXPECT_EQ(r.port().Port().Path(), other.SlavePath());
    r.m->SetPortOpen(false);
    EXPECT_FALSE(r.m->GetPortOpenFlag());
}

// A [PortMap] device whose path is not UTF-8 (a Latin-1 link in a Latin-1
// folder to the gauge's pseudo-terminal) opens by the path's own bytes,
// and the gauge answers on it.
TEST(Datamod, PortMapDeviceWithANameNotUtf8Opens)
{
    Rig r;
    // The byte E9 starts a three-byte sequence in UTF-8, so followed by "v" here, or by the end of
    // the name in the link, it is invalid. The escape ends at "v" because that is not a hex digit.
    const std::string folder = platform::FileNameBytes(r.root.path()) + "/d\xe9v";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string link = folder + "/tty\xe9";
    // The temporary folder cannot take away a name that is not UTF-8.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> cleanUp(&link, [](const std::string* l) {
        ::unlink(l->c_str());
        ::rmdir(l->substr(0, l->rfind('/')).c_str());
    });
    // The clean-up is armed before the link exists, so a failed assertion further down still
    // removes it. It unlinks first because rmdir refuses a folder that is not empty.
    ASSERT_EQ(::symlink(platform::FileNameBytes(r.sim.SlavePath()).c_str(), link.c_str()), 0);
    const QString ini = r.root.filePath("KESTROM.INI");
    // Written as raw bytes, so that the E9 in the path reaches the map without a text conversion.
    ASSERT_TRUE(testsupport::WriteFileBytes(
        platform::FileNameBytes(ini), "[PortMap]\r\nCOM" + std::to_string(rig::kSecondPort) + "=" + link + "\r\n"));
    platform::IniFile file(ini);
    platform::PortMap map(r.root.path());
    map.SetIni(&file);
    map.Rescan();
    ASSERT_NE(map.Find(rig::kSecondPort), nullptr);
    EXPECT_EQ(platform::FileNameBytes(map.PathFor(rig::kSecondPort)), link);
    EXPECT_TRUE(map.Find(rig::kSecondPort)->exists);
    r.port().SetPortMap(&map);
    r.m->SetSelectedPort(rig::kSecondPort);
    ASSERT_TRUE(r.m->SetComNumber(rig::kSecondPort));
    PortLease lease(*r.m);
    ASSERT_TRUE(lease) << r.port().Port().LastErrorText().toStdString();
    EXPECT_EQ(platform::FileNameBytes(r.port().Port().Path()), link);
    EXPECT_TRUE(r.m->FindQUELD());
    EXPECT_EQ(r.m->SendQUELDOK("NR"), "42");
    lease.Release();
    r.m->SetPortOpen(false);
    // The local map is destroyed before the rig, so the port is pointed back at the rig's map once
    // it is closed.
    r.port().SetPortMap(&r.map);
}

TEST(Datamod, ViewDataGraphIsRefusedWhileTheLiveGraphRuns)
{
    Rig r;
    GraphWindow data;
    host::SetDataWindow(&data);
    r.m->SetRealTimeGraphActive(true);
    r.m->ViewDataGraph(1);
    EXPECT_TRUE(data.shown.isEmpty());
    // Messages are recorded as title, bar, text; this one has an empty title.
    EXPECT_EQ(r.prompts.messages, QStringList{"|Can't view data graph while Real-time Graph is active."});
    r.m->SetRealTimeGraphActive(false);
    r.m->ViewDataGraph(2);
    // A list of just 2 also shows that the refused request was not kept and shown later.
    EXPECT_EQ(data.shown, QList<int>{2});
    host::SetDataWindow(nullptr);
}

TEST(Datamod, EnableAdvancedMenusSelectsThePortAgain)
{
    Rig r;
    MenuWindow menu;
    host::SetMainWindow(&menu);
    r.m->SetSelectedPort(rig::kSecondPort);
    r.m->EnableAdvancedMenus();
    EXPECT_EQ(menu.enabled, 1);
    EXPECT_EQ(menu.statusShown, 1);
    // The rig had set the port to 5, so 6 here shows that the selection has reached the port
    // component.
    EXPECT_EQ(r.m->GetComNumber(), rig::kSecondPort);
    // The rig's destructor destroys the module while a main window is still set, so that pointer
    // must not be left on this test's local window.
    host::SetMainWindow(&r.main);
}

TEST(Datamod, IdentifyUsbPortSetsUnknownLinkTypesOnly)
{
    Rig r;
    devicelink::FixedUsbPortEnumerator ports({ftdi(3, "VKT00042"), ftdi(4, "FT123456")});
    r.m->SetUsbEnumerator(&ports);
    // Port 4 gets a type beforehand, while port 3 stays unknown and can take the one found from
    // its serial number.
    r.setType(4, vktRS232);
    EXPECT_TRUE(r.m->IdentifyUSBPort(3));
    EXPECT_EQ(r.m->USBDeviceName, "QUELD");
    EXPECT_EQ(r.port().COMType(3), vktUSBQUELD);
    EXPECT_TRUE(r.m->IdentifyUSBPort(4));
    EXPECT_EQ(r.port().COMType(4), vktRS232) << "a link type already set is kept";
    EXPECT_FALSE(r.m->IdentifyUSBPort(8));
    EXPECT_EQ(r.port().COMType(8), vktUNKNOWN);
    EXPECT_EQ(r.m->USBDeviceName, "QUELD") << "the last candidate's name stays";

    // The SCADA line is never a USB port and the list is not even read.
    settings::Current().AllowSCADA = 1;
    r.setType(rig::kGaugePort, vktSCADA);
    // Comparing with the count taken here shows that the refusal came before any enumeration, not
    // from a list without port 5.
    const int calls = ports.calls;
    EXPECT_FALSE(r.m->IdentifyUSBPort(rig::kGaugePort));
    EXPECT_EQ(ports.calls, calls);
    settings::Current().AllowSCADA = 0;
    r.m->SetUsbEnumerator(nullptr);
}

// A menu build identifies every port over one list: inside a scan scope
// the ports are enumerated once, however many ports are looked at.
TEST(Datamod, UsbScanScopeEnumeratesOnce)
{
    Rig r;
    devicelink::FixedUsbPortEnumerator ports({ftdi(3, "VKT00042"), ftdi(4, "FT123456")});
    r.m->SetUsbEnumerator(&ports);
    {
        const TVKTModule::UsbScanScope scan(r.m.get());
        // An inner scope shares the outer one's list; a second enumeration would make the count
        // below 2.
        const TVKTModule::UsbScanScope nested(r.m.get());
        for (int port = 1; port <= 30; ++port)
            EXPECT_EQ(r.m->IdentifyUSBPort(port), port == 3 || port == 4) << port;
        EXPECT_EQ(ports.calls, 1);
    }
    // Outside a scope each identification sees the ports as they are now.
    ports.SetPorts({ftdi(5, "VKT00043")});
    EXPECT_TRUE(r.m->IdentifyUSBPort(5));
    EXPECT_FALSE(r.m->IdentifyUSBPort(3));
    // One enumeration inside the scopes plus one for each of the two calls after them.
    EXPECT_EQ(ports.calls, 3);
    r.m->SetUsbEnumerator(nullptr);
}

TEST(Datamod, FileAssociationsFollowTheSettings)
{
    Rig r;
    QTemporaryDir data;
    // A temporary data home and a runner that just reports success keep the test from changing the
    // user's own associations or starting programs.
    r.m->SetAssociationsDataHome(data.path());
    r.m->Associations().SetRunner([](const QString&, const QStringList&) { return true; });
    settings::Current().VN2FileAssociation = settings::Current().DLDFileAssociation = settings::Current().UDFileAssociation = settings::Current().OSXFileAssociation = true;
    r.m->CheckFileAssociations();
    // Four settings cover five extensions, because .osa and .osh share the OSX one.
    for (const char* ext : {".vn2", ".dld", ".ud", ".osa", ".osh"})
        EXPECT_TRUE(r.m->FileAssociation(ext, false)) << ext;
    EXPECT_TRUE(r.m->Associations().ExpectedContent(data.filePath("applications/kestrom-vn2file-open.desktop"))
                    .contains(host::Run().ExePath.toUtf8()));
    settings::Current().UDFileAssociation = false;
    // The same check also withdraws: with its setting off, .ud loses its association and its MIME
    // package file, while .vn2 stays registered.
    r.m->CheckFileAssociations();
    EXPECT_FALSE(r.m->FileAssociation(".ud", false));
    EXPECT_FALSE(QFileInfo::exists(data.filePath("mime/packages/kestrom-udfile.xml")));
    EXPECT_TRUE(r.m->FileAssociation(".vn2", false));
    settings::Current().UDFileAssociation = true;
}
