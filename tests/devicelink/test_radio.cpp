/*
 * Drives a real TVKTModule through a simulated radio base with two simulated gauges behind it, and
 * checks both ends: what the host's calls return, and which frames, probes and wake bytes the base
 * and the gauges took in. RadioRig wires the parts together, and a test then queues faults on the
 * base, makes a radio call and compares. Radio addresses, the selected unit and the found flag
 * live in process-wide settings and run state, so the rig sets them afresh each time and a test
 * changes them only after building it. Most tests open the port first and release it at the end.
 */
#include "test_datamod_rig.h"

#include "recording/HexArray.h"
#include "tools/gaugesim/RadioBase.h"

using gaugesim::RadioBase;

namespace {

constexpr int kUnit1 = 0x123456;
constexpr int kUnit2 = 0x0A0B0C;

// The host's port is the radio base; gauge 1 and gauge 2 sit behind it.
struct RadioRig {
    // Declaration order is destruction order reversed: the base holds pointers to both gauges and
    // must go before them, and the module uses the map and the prompts and must go before those.
    QTemporaryDir root;
    gaugesim::GaugeSim gauge1;
    gaugesim::GaugeSim gauge2;
    RadioBase base;
    platform::PortMap map{root.path()};
    rig::RecordingPrompts prompts;
    std::unique_ptr<TVKTModule> m;

    // Passing another link type keeps the radio base on the port but tells the host it is
    // something else, which is how a test shows that the radio calls look at the link type first.
    explicit RadioRig(int linkType = vktRADIOBASE)
    {
        QString error;
        EXPECT_TRUE(gauge1.Start(&error)) << error.toStdString();
        EXPECT_TRUE(gauge2.Start(&error)) << error.toStdString();
        EXPECT_TRUE(base.Start(&error)) << error.toStdString();
        gauge1.SetSerialNumber("1111");
        gauge2.SetSerialNumber("2222");
        // Putting a gauge to sleep also sends it RF, so both simulators are given their reply to
        // it beforehand.
        for (auto* g : {&gauge1, &gauge2})
            g->SetAnswer("RF", "");
        EXPECT_TRUE(base.AttachUnit(1, &gauge1, kUnit1, &error)) << error.toStdString();
        EXPECT_TRUE(base.AttachUnit(2, &gauge2, kUnit2, &error)) << error.toStdString();
        // The gauge port leads to the base, not to a gauge, so whatever a gauge receives has
        // passed through the base.
        map.SetOverride(rig::kGaugePort, base.SlavePath());
        host::SetPrompts(&prompts);
        m = std::make_unique<TVKTModule>();
        VKTModule = m.get();
        TVKTComPort& c = *m->VKTComPort1;
        c.SetPortMap(&map);
        c.SetReportPortLost(false);
        c.SetCommandSpeed(54);  // as the plain rig: wake answers may be slow through two lines
        // The list is rebuilt with COM1 to COM9 so that the test does not depend on the machine's
        // ports. The records must be in place before PortData() is asked for the gauge port below.
        VKTPortList& list = c.GetPortList();
        list.Clear();
        for (int n = 1; n <= 9; ++n)
            c.AddPortDataFull(list.Add(COMPortName(n)));
        c.PortData(rig::kGaugePort)->SetCOMType(linkType);
        m->SetSelectedPort(rig::kGaugePort);
        m->SetComNumber(rig::kGaugePort);
        c.SetBaud(9600);
        // These must equal the addresses given to AttachUnit() above, or the host would probe for
        // units the base does not have.
        settings::Current().Client1RadioMAC = kUnit1;
        settings::Current().Client2RadioMAC = kUnit2;
        host::Run().RadioUnitSelect = 0;
        host::Run().RadioUnitFound = false;
        settings::Current().AllowSCADA = 0;
    }
    ~RadioRig()
    {
        // The module goes first, while the global pointer, the prompts and the port map it was
        // given are still valid.
        m.reset();
        VKTModule = nullptr;
        host::SetPrompts(nullptr);
    }
    // ASSERT_TRUE returns from the enclosing function only, so a failed open is reported here but
    // the calling test runs on.
    void open() { ASSERT_TRUE(m->AcquirePort()); }
};

// Takes ints because a value such as 0xCC in a braced list of char would be a narrowing error
// where char is signed.
QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

}  // namespace

TEST(Radio, CommandModeIsEnteredOnceAndLeft)
{
    RadioRig r;
    r.open();
    ASSERT_TRUE(r.m->EnterRadioCommandMode());
    // RadioMode() is 3 in command mode and 2 in data mode. It becomes 0 when an enter or a leave
    // went unanswered and the state is not known.
    EXPECT_EQ(r.m->RadioMode(), 3);
    EXPECT_TRUE(r.base.CommandMode());
    EXPECT_TRUE(r.m->EnterRadioCommandMode());
    EXPECT_EQ(r.base.CountFrames(RadioBase::kEnter), 1) << "already in command mode: nothing sent";
    ASSERT_TRUE(r.m->ExitRadioCommandMode());
    EXPECT_EQ(r.m->RadioMode(), 2);
    EXPECT_FALSE(r.base.CommandMode());
    EXPECT_TRUE(r.m->ExitRadioCommandMode());
    EXPECT_EQ(r.base.CountFrames(RadioBase::kLeave), 1);
    EXPECT_TRUE(r.gauge1.ReceivedBytes().isEmpty()) << "the radio's own talk never reaches a gauge";
    r.m->ReleasePort();
}

TEST(Radio, NothingIsSentOnALinkThatIsNoRadio)
{
    RadioRig r(vktRS232);
    r.open();
    EXPECT_FALSE(r.m->EnterRadioCommandMode());
    // The failure values differ by call: 0 for pointing, -1 for a search, false for the reads.
    EXPECT_EQ(r.m->SetRadioDestination(kUnit1), 0);
    EXPECT_EQ(r.m->FindRadioUnit(kUnit1), -1);
    EXPECT_FALSE(r.m->ReadRadioEEPROM(true));
    EXPECT_FALSE(r.m->ReadRadioSettings(true));
    EXPECT_TRUE(r.base.Frames().isEmpty());
    r.m->ReleasePort();
}

TEST(Radio, PointingSendsTheAddressHighByteFirstAndNeedsAFullAnswer)
{
    RadioRig r;
    r.open();
    EXPECT_EQ(r.m->SetRadioDestination(kUnit1), kUnit1);
    ASSERT_EQ(r.base.CountFrames(0x10), 1);
    // The log also holds the AT+++ request, whose second byte is 'T', so the test on f[1] picks
    // out the pointing frame alone. Address 0x123456 goes out as 12 34 56.
    for (const QByteArray& f : r.base.Frames()) {
        if (uint8_t(f[1]) == 0x10) {
            EXPECT_EQ(f, bytes({0xCC, 0x10, 0x12, 0x34, 0x56}));
        }
    }
    EXPECT_EQ(r.base.Destination(), kUnit1);
    EXPECT_EQ(r.m->RadioMode(), 2) << "back in data mode";

    const struct {
        RadioBase::Fault fault;
        const char* what;
    } faults[] = {{RadioBase::Fault::WrongFirst, "wrong first byte"},
                  {RadioBase::Fault::Short, "one byte short"}};
    for (const auto& f : faults) {
        // A fault added without a count spoils one exchange. Each pass uses up its own, which is
        // why the call after the loop succeeds again.
        r.base.AddFault(0x10, f.fault);
        EXPECT_EQ(r.m->SetRadioDestination(kUnit2), 0) << f.what;
    }
    EXPECT_EQ(r.m->SetRadioDestination(kUnit2), kUnit2);
    r.m->ReleasePort();
}

TEST(Radio, ARadioThatDoesNotEnterCommandModeFailsEveryExchange)
{
    RadioRig r;
    r.open();
    // The count of 1000 outlasts the retries of both reads, so no later request to enter can slip
    // through and be answered.
    r.base.AddFault(RadioBase::kEnter, RadioBase::Fault::Silent, 1000);
    const auto before = r.base.Frames().size();
    EXPECT_FALSE(r.m->ReadRadioEEPROM(true));
    EXPECT_FALSE(r.m->ReadRadioSettings(true));
    EXPECT_EQ(r.m->RadioMode(), 0);
    // Only the requests to enter went out, none of the frames.
    for (qsizetype i = before; i < r.base.Frames().size(); ++i)
        EXPECT_EQ(r.base.Frames()[i], QByteArray("AT+++\r"));
    EXPECT_EQ(r.base.CountFrames(0xC0), 0);
    EXPECT_EQ(r.base.CountFrames(0x0A), 0);
    r.m->ReleasePort();
}

TEST(Radio, ProbeFindsTheUnitThatAnswers)
{
    RadioRig r;
    r.open();
    // A search returns the address itself when that unit answers, and -1 when none does.
    EXPECT_EQ(r.m->FindRadioUnit(kUnit1), kUnit1);
    EXPECT_EQ(r.m->FindRadioUnit(kUnit2), kUnit2);
    EXPECT_EQ(r.base.ProbeCount(), 2);
    EXPECT_EQ(r.base.ControlValue(), 0) << "probing is switched off again";
    EXPECT_EQ(r.m->FindRadioUnit(0x777777), -1);
    EXPECT_TRUE(r.m->CheckRadioClient(1));
    EXPECT_TRUE(r.m->CheckRadioClient(2));
    r.base.AddFault(RadioBase::kProbe, RadioBase::Fault::Short);
    EXPECT_FALSE(r.m->CheckRadioClient(1)) << "a short answer is no answer";
    settings::Current().Client2RadioMAC = 0;
    // The count is taken just before the call, since the probes made above have already raised it.
    const auto probes = r.base.ProbeCount();
    EXPECT_FALSE(r.m->CheckRadioClient(2));
    EXPECT_EQ(r.base.ProbeCount(), probes) << "no address: nothing probed";
    EXPECT_TRUE(r.gauge1.ReceivedBytes().isEmpty());
    r.m->ReleasePort();
}

TEST(Radio, EepromBlocksAreTakenOnlyWhenWhole)
{
    RadioRig r;
    r.open();
    // Fills the image with a marker, so that a block left alone can be told from one that was
    // stored.
    for (int i = 0; i < 256; ++i)
        r.m->RadioSettingsImage[size_t(i)] = 0x11;
    // The last argument picks the block by its start address. The 256 bytes come in 16 frames of
    // 16, so these two faults spoil 0x30 to 0x3F and 0xF0 to 0xFF, and the other 14 blocks are
    // still taken.
    r.base.AddFault(0xC0, RadioBase::Fault::WrongFirst, 1, 0x30);
    r.base.AddFault(0xC0, RadioBase::Fault::Short, 1, 0xF0);
    EXPECT_FALSE(r.m->ReadRadioEEPROM(true)) << "two blocks did not come whole: the read did not happen";
    EXPECT_EQ(r.base.CountFrames(0xC0), 16);
    for (int i = 0; i < 256; ++i) {
        const bool refused = (i >= 0x30 && i < 0x40) || i >= 0xF0;
        const int want = refused ? 0x11 : r.base.Eeprom(i);
        // The image array and the EEPROM object must agree byte for byte, with the refused blocks
        // left at 0x11 in both.
        EXPECT_EQ(r.m->RadioSettingsImage[size_t(i)], want) << i;
        EXPECT_EQ(r.m->RadioEEPROMImage->ReadByte(i), want) << i;
    }
    // Read again without faults: all of it.
    ASSERT_TRUE(r.m->ReadRadioEEPROM(true));
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(r.m->RadioEEPROMImage->ReadByte(i), r.base.Eeprom(i)) << i;
    r.m->ReleasePort();
}

TEST(Radio, SettingsRegistersAndVersionAreRead)
{
    RadioRig r;
    r.open();
    const int regs[] = {0x3D, 0x41, 0x58, 0x5A, 0x63, 0x72, 0x73, 0x74, 0x75, 0x76};
    // Each register holds its own number plus one, for example 0x3E in 0x3D, so a value stored
    // under the wrong register shows up.
    for (int reg : regs)
        r.base.SetRegister(reg, uint8_t(reg + 1));
    r.base.SetVersionByte(0x37);
    // Registers sit behind the 256 EEPROM bytes in the same image, so register 0x58 is at index
    // 344. The marker 0xEE must survive the short answer, while the registers after it are still
    // read.
    r.m->RadioSettingsImage[256 + 0x58] = 0xEE;
    r.base.AddFault(0x0A, RadioBase::Fault::Short, 1, 0x58);
    EXPECT_FALSE(r.m->ReadRadioSettings(true)) << "a register did not answer";
    for (int reg : regs) {
        const int want = reg == 0x58 ? 0xEE : reg + 1;
        EXPECT_EQ(r.m->RadioSettingsImage[size_t(256 + reg)], want) << reg;
    }
    EXPECT_EQ(r.m->RadioVersionByte, 0x37);
    EXPECT_EQ(r.m->RadioMode(), 2);
    // Every register answering: the read happened.
    EXPECT_TRUE(r.m->ReadRadioSettings(true));
    EXPECT_EQ(r.m->RadioSettingsImage[size_t(256 + 0x58)], 0x58 + 1);
    r.m->ReleasePort();
}

TEST(Radio, SingleValueExchanges)
{
    RadioRig r;
    r.open();
    r.base.SetOwnAddress(0x445566);
    r.base.SetStatusByte(0x42);
    r.base.SetVersionByte(0x19);
    EXPECT_EQ(r.m->GetRadioAddress(), 0x445566);
    EXPECT_EQ(r.m->GetRadioStatus(), 0x42);
    // Status and RSSI are both answered from the one status byte set above.
    EXPECT_EQ(r.m->GetRadioRSSI(), 0x42);
    EXPECT_EQ(r.m->GetRadioVersion(), 0x19);
    EXPECT_EQ(r.m->SetRadioControl(6), 6);
    EXPECT_EQ(r.m->SetRadioControl(0), 0);

    EXPECT_TRUE(r.m->SetRadioBroadcast(true));
    EXPECT_TRUE(r.base.BroadcastFirst() && r.base.BroadcastSecond());
    // Broadcast is two settings in two frames, 0x15 and 0x08, and the call succeeds only when both
    // are answered correctly.
    EXPECT_TRUE(r.base.Frames().contains(bytes({0xCC, 0x15, 0x11})));
    EXPECT_TRUE(r.base.Frames().contains(bytes({0xCC, 0x08, 0x01})));
    r.base.AddFault(0x08, RadioBase::Fault::WrongFirst);
    EXPECT_FALSE(r.m->SetRadioBroadcast(false)) << "both answers must be right";
    EXPECT_TRUE(r.m->SetRadioBroadcast(false));
    EXPECT_FALSE(r.base.BroadcastFirst() || r.base.BroadcastSecond());

    r.base.AddFault(0x22, RadioBase::Fault::Silent);
    // A silent radio reads as status 0, not as -1.
    EXPECT_EQ(r.m->GetRadioStatus(), 0);

    EXPECT_TRUE(r.m->ResetRadio());
    EXPECT_EQ(r.base.ResetCount(), 1);
    EXPECT_FALSE(r.base.CommandMode());
    // The reset left command mode by itself: the leave went unanswered.
    EXPECT_EQ(r.m->RadioMode(), 0);
    EXPECT_EQ(r.m->GetRadioVersion(), 0x19) << "and the radio still works";
    r.m->ReleasePort();
}

TEST(Radio, LeasePointsAtTheSelectedUnit)
{
    RadioRig r;
    // Set before the port is opened, because taking the first lease is what points the radio at
    // the selected unit.
    host::Run().RadioUnitSelect = 2;
    r.open();
    EXPECT_TRUE(host::Run().RadioUnitFound);
    EXPECT_EQ(r.base.Destination(), kUnit2);
    EXPECT_TRUE(r.m->FindQUELD());
    EXPECT_GT(r.gauge2.CountReceived(0x06), 0);
    EXPECT_EQ(r.gauge1.CountReceived(0x06), 0) << "the other unit is not addressed";
    // A nested lease does not point again.
    const auto frames = r.base.CountFrames(0x10);
    ASSERT_TRUE(r.m->AcquirePort());
    EXPECT_EQ(r.base.CountFrames(0x10), frames);
    // Two releases for two leases: the one from open() and the nested one.
    r.m->ReleasePort();
    r.m->ReleasePort();

    // An unset address is never pointed at.
    RadioRig other;
    // These lines must follow the building of the second rig, whose constructor sets the selection
    // back to 0 and both addresses to their usual values.
    host::Run().RadioUnitSelect = 1;
    settings::Current().Client1RadioMAC = 0;
    other.open();
    EXPECT_FALSE(host::Run().RadioUnitFound);
    EXPECT_EQ(other.base.CountFrames(0x10), 0);
    other.m->ReleasePort();
}

TEST(Radio, SleepPutsBothGaugesToSleep)
{
    RadioRig r;
    host::Run().RadioUnitSelect = 1;
    {
        // The inner block ends the lease's life, so the open count can be seen falling from 1 to 0
        // without a call to ReleasePort().
        PortLease lease;
        EXPECT_EQ(r.m->SleepRadioUnits(true, true, lease), 2);
        ASSERT_TRUE(lease.Held()) << "the caller gives the lease back";
        EXPECT_EQ(r.m->GetOpenCount(), 1);
    }
    EXPECT_EQ(r.m->GetOpenCount(), 0);
    EXPECT_EQ(r.gauge1.SleepCount(), 1);
    EXPECT_EQ(r.gauge2.SleepCount(), 1);
    // The wake bytes went out while both broadcast settings were on: every
    // unit got all three.
    EXPECT_GE(r.gauge1.CountReceived(0x06), 3);
    EXPECT_GE(r.gauge2.CountReceived(0x06), 3);
    EXPECT_FALSE(r.base.BroadcastFirst() || r.base.BroadcastSecond());
    EXPECT_EQ(r.gauge1.CountCommands("PD"), 1);
    EXPECT_EQ(r.gauge2.CountCommands("PD"), 1);
    EXPECT_EQ(r.gauge2.CountCommands("RF"), 1);
    EXPECT_FALSE(host::Run().RadioUnitFound) << "the next lease points at the selected unit again";

    // Only the second unit.
    RadioRig second;
    // Declared after the rig, so it is destroyed first and gives the port back while the module
    // still exists.
    PortLease lease;
    EXPECT_EQ(second.m->SleepRadioUnits(false, true, lease), 1);
    EXPECT_EQ(second.gauge1.SleepCount(), 0);
    EXPECT_EQ(second.gauge2.SleepCount(), 1);
}

TEST(Radio, SleepOnAPlainLinkSleepsTheGaugeOnThePort)
{
    rig::Rig r;
    r.sim.SetAnswer("RF", "");
    // Without a lease argument the port stays open for the caller, hence the open count of 1 and
    // the explicit release.
    EXPECT_EQ(r.m->SleepRadioUnits(true, true), 1) << "the second flag needs a radio base";
    EXPECT_EQ(r.sim.SleepCount(), 1);
    EXPECT_EQ(r.m->GetOpenCount(), 1);
    r.m->ReleasePort();
}

TEST(Radio, UnitCount)
{
    rig::Rig r;
    // The count is 2 only when a unit is selected and both addresses are set. With nothing
    // selected, or with either address 0, it is 1.
    const struct {
        int select, mac1, mac2, count;
    } cases[] = {{0, 1, 2, 1}, {1, 1, 2, 2}, {2, 1, 2, 2}, {1, 1, 0, 1}, {1, 0, 2, 1}};
    for (const auto& c : cases) {
        host::Run().RadioUnitSelect = c.select;
        settings::Current().Client1RadioMAC = c.mac1;
        settings::Current().Client2RadioMAC = c.mac2;
        EXPECT_EQ(r.m->RadioUnitCount(), c.count) << c.select << c.mac1 << c.mac2;
    }
}
