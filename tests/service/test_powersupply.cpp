/*
 * Drives the bench supply's window and its serial link against a simulated supply, once as a 1786B
 * speaking 26-byte binary frames and once as a 9130 speaking lines of text. SupplyRig joins the
 * two through a port map and checks at its end that the window is gone and its port lease given
 * back. In one direction a test sets the simulator's state, refreshes and reads the digit groups;
 * in the other it works a control and looks at what the simulator received. Faults are queued in
 * the simulator before the exchange they are to spoil, and a late reply is allowed to land before
 * the next one.
 */
#include "devicelink/test_datamod_rig.h"
#include "platform/IniFile.h"
#include "platform/SerialPort.h"
#include "service/Powersupply.h"
#include "service/SupplyWidgets.h"
#include "tools/gaugesim/BenchSupply.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>

using gaugesim::BenchSupplySim;
using service::SupplyModel;

namespace {

// Has to equal the COM port the form takes when the settings name none, or the form would open a
// port that is not mapped.
constexpr int kSupplyPort = 22;

struct SupplyRig {
    // The form uses this rig's port map and the simulator calls back into the form, so the
    // destructor sees the window gone before these members are destroyed.
    rig::Rig r;
    BenchSupplySim supply;
    int leasesBefore = 0;
    QPointer<TPowerSupplyForm> form;

    explicit SupplyRig(bool mapPort = true)
    {
        // Set before the form is built, so that the settings it writes land in the temporary
        // folder.
        r.m->SetSettingsFolder(r.root.path());
        QString error;
        EXPECT_TRUE(supply.Start(&error)) << error.toStdString();
        if (mapPort)
            r.map.SetOverride(kSupplyPort, supply.SlavePath());
        // Counted before the form exists, so the destructor's comparison covers whatever the form
        // takes.
        leasesBefore = r.m->LeaseObjects();
        form = new TPowerSupplyForm(nullptr, &r.map);
        form->show();
        // Lets the simulator know whether the link is waiting for a reply. The check of form
        // matters because the simulator outlives the window.
        supply.SetHostWaiting([this] { return form && form->Link().Waiting(); });
    }
    ~SupplyRig()
    {
        // A test may have closed the window already, and then form is null. Otherwise close() only
        // starts the end, and the wait below runs until the window is deleted.
        if (form)
            form->close();
        testsupport::WaitFor([&] { return form.isNull(); }, 10000);
        EXPECT_EQ(r.m->LeaseObjects(), leasesBefore);
    }
    service::BenchSupplyLink& link() { return form->Link(); }
    // Changes both ends together: the form starts on the 9130, and a form and a simulator on
    // different models would not understand each other.
    void single()
    {
        supply.SetModel(BenchSupplySim::Model::PS1786B);
        form->RadioGroupPSTypeClick(0);
    }
    double shown(int row, int channel) { return form->DigitGroup(row, channel)->Value(); }
    // Lets a late reply land before the next exchange.
    void settle() { ASSERT_TRUE(testsupport::WaitFor([&] { return !supply.ReplyPending(); }, 10000)); }
};

QByteArray frameHex(const QByteArray& f)
{
    return f.toHex(' ').toUpper();
}

}  // namespace

TEST(TPowerSupplyForm, OpensItsOwnPortFromTheSettings)
{
    SupplyRig s;
    EXPECT_TRUE(s.form->PortOpen());
    EXPECT_EQ(s.form->ComNumber(), 22);
    EXPECT_EQ(s.form->BaudRate(), 38400);
    EXPECT_EQ(s.link().Port().Baud(), 38400);
    EXPECT_FALSE(s.r.port().GetOpen()) << "the gauge's port is not touched";
    // The values read back default to 0, so 22 and 38400 show that the form itself wrote the keys.
    platform::IniFile ini(s.r.m->SettingsFileName());
    EXPECT_EQ(ini.ReadInteger("PowerSupply", "COM Port", 0), 22);
    EXPECT_EQ(ini.ReadInteger("PowerSupply", "Baud Rate", 0), 38400);
    // The 9130 is selected at first: five digits, three decimals.
    EXPECT_EQ(s.form->DigitGroup(0, 0)->Digits(), 5);
    EXPECT_EQ(s.form->DigitGroup(0, 0)->Decimals(), 3);
}

TEST(TPowerSupplyForm, APortThatCannotOpenLeavesAUsablePanel)
{
    SupplyRig s(false);
    // The rig has already built the form with no mapping for the port; the path given now does not
    // exist either, so a later try to open it fails too.
    s.r.map.SetOverride(kSupplyPort, s.r.root.filePath("no-such-device"));
    EXPECT_FALSE(s.form->PortOpen());
    EXPECT_FALSE(s.link().RefreshStatus());
    s.form->Button6Click();
    EXPECT_EQ(s.supply.Requests(), 0);
}

TEST(TPowerSupplyForm, Single1786BStatusAndSettings)
{
    SupplyRig s;
    s.single();
    EXPECT_EQ(s.form->DigitGroup(0, 0)->Digits(), 4);
    EXPECT_EQ(s.form->DigitGroup(0, 0)->Decimals(), 2);
    s.supply.SetSettings(12500, 2000, 30000);
    s.supply.SetOutputOn(true);
    // 12.5 V over 10 ohms draw 1.25 A, below the limit of 2 A, so the supply holds the voltage and
    // the CV lamp is lit.
    s.supply.SetLoadOhms(10.0);
    s.form->ButtonStatusClick();
    EXPECT_NEAR(s.shown(service::RowVSet, 0), 12.5, 1e-6);
    EXPECT_NEAR(s.shown(service::RowVOut, 0), 12.5, 1e-6);
    EXPECT_NEAR(s.shown(service::RowIOut, 0), 1.25, 1e-6);
    EXPECT_NEAR(s.shown(service::RowISet, 0), 2.0, 1e-6);
    EXPECT_NEAR(s.shown(service::RowVMax, 0), 30.0, 1e-6);
    EXPECT_TRUE(s.form->LedCV()->Lit());
    EXPECT_FALSE(s.form->LedCC()->Lit());
    EXPECT_EQ(s.form->SwitchOutput(0)->Position(), 1);
    EXPECT_TRUE(s.form->OutputPanelText().startsWith("Output: AA 00 26 "));
    // The last byte is the low byte of the sum of the others: AA + 26 = D0, the rest being zero.
    EXPECT_TRUE(s.form->OutputPanelText().endsWith("D0 "));
    EXPECT_TRUE(s.form->InputPanelText().startsWith("Input: AA 00 26 "));

    // A heavier load: constant current.
    s.supply.SetLoadOhms(2.0);
    // 12.5 V over 2 ohms would draw 6.25 A; the limit holds it at 2 A, and the output falls to 2 x
    // 2 = 4 V.
    s.form->ButtonStatusClick();
    EXPECT_TRUE(s.form->LedCC()->Lit());
    EXPECT_FALSE(s.form->LedCV()->Lit());
    EXPECT_NEAR(s.shown(service::RowIOut, 0), 2.0, 1e-6);
    EXPECT_NEAR(s.shown(service::RowVOut, 0), 4.0, 1e-6);

    s.form->EntryField()->setValue(12.34);
    s.form->Button3Click();
    EXPECT_EQ(s.supply.VoltageSettingMv(), 12340);
    // A status request follows each setting, so the setting's own frame is the last but one.
    const QByteArray sent = s.supply.Received().at(s.supply.Received().size() - 2);
    // 12.34 V are 12340 mV, 0x3034, sent low byte first as 34 30 00 00. Seven bytes, 18 zeros and
    // the checksum make 26; AA + 23 + 34 + 30 = 131, of which 31 is kept.
    EXPECT_EQ(frameHex(sent), QByteArray("AA 00 23 34 30 00 00") + QByteArray(" 00").repeated(18) + " 31");
    EXPECT_NEAR(s.shown(service::RowVSet, 0), 12.34, 1e-6) << "the refresh after the setting";
    // 0.29 has no exact binary form; the setting still has to come out as 290 mA, not 289.
    s.form->EntryField()->setValue(0.29);
    s.form->Button4Click();
    EXPECT_EQ(s.supply.CurrentSettingMa(), 290);
    s.form->EntryField()->setValue(20.0);
    s.form->Button5Click();
    EXPECT_EQ(s.supply.MaxVoltageMv(), 20000);

    // Only the first output switch means anything to the single supply.
    const int outputs = s.supply.CountCommand(0x21);
    // The second switch does send an output command, but the frame carries the state of the first,
    // so the output stays on.
    s.form->SwitchOutput(1)->Toggle();
    ASSERT_EQ(s.supply.CountCommand(0x21), outputs + 1);
    EXPECT_EQ(uint8_t(s.supply.Received().at(s.supply.Received().size() - 2)[3]), 1)
        << "byte 3 is the first switch (still on)";
    s.form->SwitchOutput(0)->Toggle();
    EXPECT_FALSE(s.supply.OutputOn());
    EXPECT_EQ(s.form->SwitchOutput(0)->Position(), 0);

    s.form->SwitchLclRmt()->Toggle();
    EXPECT_TRUE(s.supply.PcControl());
    s.form->ButtonStatusClick();
    EXPECT_EQ(s.form->SwitchLclRmt()->Position(), 1);
    // Put at 1 first so that the toggle surely ends at 0, which locks the supply's keys.
    s.form->SwitchLocal()->SetPosition(1);
    s.form->SwitchLocal()->Toggle();
    EXPECT_FALSE(s.supply.KeysEnabled());

    s.supply.SetInfo("1786B", 0x01, 0x23, "0123456789");
    s.form->Button6Click();
    EXPECT_EQ(s.form->LabelModel()->text(), QStringLiteral("1786B"));
    EXPECT_EQ(s.form->LabelFW()->text(), QStringLiteral("01 23 "));
    EXPECT_EQ(s.form->LabelSN()->text(), QStringLiteral("0123456789"));
    EXPECT_EQ(s.supply.Overlaps(), 0);
}

TEST(TPowerSupplyForm, BadRepliesLeaveTheDisplaysAlone)
{
    SupplyRig s;
    s.single();
    s.supply.SetSettings(5000, 1000, 30000);
    s.supply.SetOutputOn(true);
    s.supply.SetLoadOhms(10.0);
    ASSERT_TRUE(s.link().RefreshStatus());
    ASSERT_NEAR(s.shown(service::RowVSet, 0), 5.0, 1e-6);
    struct Case {
        BenchSupplySim::Fault fault;
        bool shown;
    } cases[] = {
        {BenchSupplySim::Fault::Silence, false},     {BenchSupplySim::Fault::DelayOver, false},
        {BenchSupplySim::Fault::BadChecksum, false}, {BenchSupplySim::Fault::AllZero, false},
        {BenchSupplySim::Fault::Short, false},       {BenchSupplySim::Fault::DelayUnder, true},
        {BenchSupplySim::Fault::LeadingJunk, true},  {BenchSupplySim::Fault::Split, true},
        {BenchSupplySim::Fault::LateEarlier, true},
    };
    // Raised by 100 mV for each case, so an accepted reply can be told from a display left alone:
    // the bad checksum comes with 5300 mV set while 5.0 stays shown, and the sixth case shows 5.6.
    int32_t mv = 5000;
    for (const Case& c : cases) {
        mv += 100;
        s.supply.SetSettings(mv, 1000, 30000);
        const double before = s.shown(service::RowVSet, 0);
        s.supply.AddFault(c.fault);
        EXPECT_EQ(s.link().RefreshStatus(), c.shown) << int(c.fault);
        EXPECT_NEAR(s.shown(service::RowVSet, 0), c.shown ? mv / 1000.0 : before, 1e-6) << int(c.fault);
        // The late earlier reply looks like a status of 12.345 V: never shown.
        EXPECT_NE(s.shown(service::RowVOut, 0), 12.345) << int(c.fault);
        // Without this the reply held back by DelayOver could arrive during the next case and be
        // taken for its answer.
        s.settle();
    }
}

TEST(TPowerSupplyForm, AReplyInTimeCountsWhenTheHostWasHeldUp)
{
    // The supply answers well inside the wait, and then the machine holds
    // the host up past the wait's limit before it has read the answer.
    for (const bool single : {true, false}) {
        SupplyRig s;
        if (single) {
            s.single();
            s.supply.SetSettings(7300, 1000, 30000);
            s.supply.SetOutputOn(true);
        } else {
            s.supply.Set9130Row("APP:VOLT?", 7.3f, 2.0f, 0.0f);
        }
        const double before = s.shown(service::RowVSet, 0);
        // The display must not show 7.3 yet, or the check after the refresh would prove nothing.
        ASSERT_NE(before, 7.3);
        s.supply.AddFault(BenchSupplySim::Fault::HeldUp);
        EXPECT_TRUE(s.link().RefreshStatus()) << single;
        EXPECT_NEAR(s.shown(service::RowVSet, 0), 7.3, 1e-6) << single;
        s.settle();
        EXPECT_EQ(s.supply.Overlaps(), 0) << single;
    }
}

TEST(TPowerSupplyForm, ContinuousPollingNeverNests)
{
    SupplyRig s;
    s.single();
    s.supply.SetReplyDelay(400);  // slower than the poll
    // Clicks while a poll waits: the refresh is skipped, the setting waits
    // its turn.
    QTimer clicker;
    // About three clicks fall within one reply delay of 400 ms, so some are bound to meet a wait
    // in progress.
    clicker.setInterval(130);
    int clicks = 0;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        ++clicks;
        // Odd clicks ask for a refresh; even ones set PC control, off at click 2, on at click 4,
        // and so on.
        if (clicks % 2)
            s.form->ButtonStatusClick();
        else
            s.link().SetPcControl(clicks % 4 == 0);
    });
    s.form->ButtonContinuousClick();
    clicker.start();
    EXPECT_TRUE(testsupport::WaitFor([&] { return s.supply.Requests() >= 8; }, 30000));
    clicker.stop();
    s.form->ButtonContinuousClick();
    EXPECT_FALSE(s.link().Continuous());
    s.settle();
    EXPECT_EQ(s.supply.Overlaps(), 0);
    // Shows that clicks really met a running exchange; without a skipped refresh the count of
    // overlaps would say little.
    EXPECT_GT(s.link().SkippedRefreshes(), 0);
    EXPECT_GT(s.supply.CountCommand(0x20), 0);
}

TEST(TPowerSupplyForm, Triple9130RowsAndOutputs)
{
    SupplyRig s;
    s.supply.SetModel(BenchSupplySim::Model::PS9130);
    s.supply.Set9130Row("APP:VOLT?", 1.5f, 2.0f, 0.0f);
    s.supply.Set9130Row("MEAS:CURR:ALL?", 0.125f, 0.25f, 0.5f);
    ASSERT_TRUE(s.link().RefreshStatus());
    EXPECT_FLOAT_EQ(float(s.shown(service::RowVSet, 0)), 1.5f);
    EXPECT_FLOAT_EQ(float(s.shown(service::RowVSet, 1)), 2.0f);
    EXPECT_FLOAT_EQ(float(s.shown(service::RowVSet, 2)), 0.0f);
    EXPECT_FLOAT_EQ(float(s.shown(service::RowIOut, 2)), 0.5f);
    // One refresh is these five queries in this order. A queued fault therefore hits the answer to
    // APP:VOLT?, the first of them.
    const QList<QByteArray> want = {"APP:VOLT?", "MEAS:VOLT:ALL?", "APP:PROT?", "APP:CURR?", "MEAS:CURR:ALL?"};
    EXPECT_EQ(s.supply.Received().mid(0, 5), want);

    EXPECT_EQ(s.supply.Overlaps(), 0) << "A";
    // Fewer numbers and a bare LF: only what came is shown.
    s.supply.Set9130Row("APP:VOLT?", 3.0f, 4.0f, 5.0f);
    s.supply.AddFault(BenchSupplySim::Fault::FewerNumbers);
    s.link().RefreshStatus();
    // Two of the three numbers arrive: the first two channels change, and the third keeps the 0.0
    // of the refresh before.
    EXPECT_FLOAT_EQ(float(s.shown(service::RowVSet, 0)), 3.0f);
    EXPECT_FLOAT_EQ(float(s.shown(service::RowVSet, 1)), 4.0f);
    EXPECT_FLOAT_EQ(float(s.shown(service::RowVSet, 2)), 0.0f);
    s.supply.Set9130Row("APP:VOLT?", 6.0f, 7.0f, 8.0f);
    s.supply.AddFault(BenchSupplySim::Fault::BareLF);
    s.link().RefreshStatus();
    // The bare line feed brings no number, so the row keeps 3.0 and does not go to 6.0.
    EXPECT_FLOAT_EQ(float(s.shown(service::RowVSet, 0)), 3.0f);
    EXPECT_EQ(s.form->InputPanelText(), QStringLiteral("Input: 0.125, 0.250, 0.500\n")) << "the last query's line";

    EXPECT_EQ(s.supply.Overlaps(), 0) << "B";
    // A late line is flushed before the next query: at most one row is off.
    s.supply.Set9130Row("APP:CURR?", 0.75f, 0.5f, 0.25f);
    s.supply.AddFault(BenchSupplySim::Fault::DelayOver);
    s.link().RefreshStatus();
    // The late answer belongs to the first query; the rows checked here are asked for from the
    // third query on and have to be right.
    EXPECT_FLOAT_EQ(float(s.shown(service::RowVMax, 2)), 6.0f);
    EXPECT_FLOAT_EQ(float(s.shown(service::RowISet, 0)), 0.75f);
    EXPECT_FLOAT_EQ(float(s.shown(service::RowIOut, 1)), 0.25f);
    s.settle();
    EXPECT_EQ(s.supply.Overlaps(), 0) << "C";

    for (int i = 0; i < 3; ++i)
        s.form->SwitchOutput(i)->SetPosition(0);
    s.form->SwitchOutput(1)->Toggle();
    s.form->SwitchOutput(1)->SetPosition(0);
    // A toggle sends the positions of all three switches in one line. With the first at 1 and the
    // second at 0, toggling the third from 0 gives "1, 0, 1"; with the first back at 0, the next
    // toggle gives "0, 0, 0".
    s.form->SwitchOutput(0)->SetPosition(1);
    s.form->SwitchOutput(2)->Toggle();
    EXPECT_TRUE(s.supply.Received().contains("APP:OUT 1, 0, 1"));
    s.form->SwitchOutput(0)->SetPosition(0);
    s.form->SwitchOutput(2)->Toggle();
    EXPECT_TRUE(s.supply.Received().contains("APP:OUT 0, 0, 0"));
    EXPECT_EQ(s.supply.Outputs9130(), (std::array<int, 3>{0, 0, 0}));
    s.form->SwitchLclRmt()->SetPosition(0);
    s.form->SwitchLclRmt()->Toggle();
    EXPECT_TRUE(testsupport::WaitFor([&] { return s.supply.Received().contains("SYST:REM"); }));
    s.form->Button6Click();
    EXPECT_TRUE(s.form->InputPanelText().contains("9130"));
    EXPECT_EQ(s.supply.Overlaps(), 0);

    // Model switch and back.
    s.form->RadioGroupPSTypeClick(0);
    EXPECT_EQ(s.form->DigitGroup(2, 1)->Digits(), 4);
    s.form->RadioGroupPSTypeClick(1);
    EXPECT_EQ(s.form->DigitGroup(2, 1)->Digits(), 5);
    EXPECT_EQ(s.form->DigitGroup(2, 1)->Decimals(), 3);
}

TEST(TPowerSupplyForm, ColoursAndOptions)
{
    SupplyRig s;
    s.form->OptionsColorMenuItemClick(3);  // Red
    EXPECT_EQ(s.form->DigitGroup(4, 2)->LitColor(), QColor(255, 0, 0));
    EXPECT_EQ(s.form->DigitGroup(4, 2)->UnlitColor(), QColor(0x40, 0, 0));
    s.form->SetActiveOnly(false);
    EXPECT_FALSE(s.form->DigitGroup(0, 0)->ActiveOnly());
    s.form->RadioGroupPSTypeClick(0);
    EXPECT_EQ(s.form->DigitGroup(0, 1)->LitColor(), QColor(0, 0x80, 0x80)) << "teal: dark on the single supply";
    // The single supply's format has four digits with two decimals, so 1.50 is filled up with a
    // blank in front.
    EXPECT_EQ(s.form->DigitGroup(1, 0)->Text(), QStringLiteral(" 1.50"));
}

TEST(TPowerSupplyForm, ClosingDuringAWaitIsDeferred)
{
    SupplyRig s;
    s.single();
    s.supply.SetReplyDelay(600);
    // Starts as true so that the test also fails if the timer never fires during the wait. The
    // close comes at 100 ms, well inside the 600 ms the reply takes.
    bool closedDuringWait = true;
    QTimer::singleShot(100, s.form.data(), [&] {
        s.form->close();
        closedDuringWait = !s.form->isVisible();
    });
    s.link().RefreshStatus();
    EXPECT_FALSE(closedDuringWait);
    EXPECT_TRUE(testsupport::WaitFor([&] { return s.form.isNull(); }, 10000)) << "closed when the wait ended";
}

TEST(TPowerSupplyForm, PortLogsAreWrittenOnRequest)
{
    SupplyRig s;
    s.single();
    s.link().RefreshStatus();
    QString error;
    ASSERT_TRUE(s.form->WritePortLogs(&error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(s.r.root.filePath("APRO.TRC")));
    EXPECT_TRUE(QFile::exists(s.r.root.filePath("APRO.LOG")));
}
