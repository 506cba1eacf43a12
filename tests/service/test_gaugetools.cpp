/*
 * Drives the service windows (A/D, command test, clock, radio and their save dialogs) against a
 * simulated gauge or radio base, and compares what a window shows with what the simulator
 * received. A gauge test usually builds a ToolRig, opens a window, calls its click handlers
 * directly and ends in closeAndCheck, which waits until the window has deleted itself and the port
 * lease is returned. RadioToolRig does the same job for the radio window, with the radio base
 * between the port and the gauge. The prompts, the module pointer, the settings and the dialog
 * hooks are global state, so whatever a test installs must be taken out again before the object
 * behind it dies.
 */
#include "app/Dialogs.h"
#include "devicelink/test_datamod_rig.h"
#include "devicelink/Settings.h"
#include "recording/XModemArray.h"
#include "service/Adtest.h"
#include "service/GaugeTools.h"
#include "service/TerminalDeviceActions.h"
#include "service/TerminalForm.h"
#include "tools/gaugesim/RadioBase.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/ServiceTools.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

using gaugesim::FaultKind;
using rig::Rig;

namespace {

// Stands in for the person at the screen. A question is recorded through the base class, and the
// reply is the scripted answer or, when none is set, the default the question itself proposed.
// Leaving the answer unset therefore tests what happens when someone simply accepts the default.
class AnsweringPrompts : public rig::RecordingPrompts {
public:
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        RecordingPrompts::Ask(text, caption, b, def);
        // Kept apart from the message texts so that a test can assert that a destructive question
        // defaults to No or Cancel.
        defaults << def;
        return answer ? *answer : def;
    }
    // Stays in force for all later questions until a test changes it; it is not used up by the
    // first one.
    std::optional<host::Answer> answer;
    QList<host::Answer> defaults;
};

// The usual set-up for a gauge window. The order of the members matters: r is declared first and
// so destroyed last, and the destructor body runs before any member goes, so the global prompts
// point at r.prompts again by the time this rig's own prompts are destroyed.
struct ToolRig {
    Rig r;
    AnsweringPrompts prompts;
    gaugesim::ServiceTools* tools;
    // The number of leases held before any window is opened. A window that closes properly brings
    // the count back to exactly this value.
    int leasesBefore;
    ToolRig()
    {
        tools = gaugesim::InstallServiceTools(r.sim);
        // A gauge that does not record: the tools' writes go without a
        // question.
        r.sim.SetAnswer("UI26", "08");
        r.sim.SetAnswer("SS", "00");
        host::SetPrompts(&prompts);
        leasesBefore = r.m->LeaseObjects();
    }
    ~ToolRig() { host::SetPrompts(&r.prompts); }
    // The pointer is taken by reference because the wait watches it: QPointer turns null only when
    // the window is really deleted, which may be later than close() if the window still has work
    // to finish. Only then are the lease count and the open count of the port meaningful, so the
    // wait has to come first.
    template <class W>
    void closeAndCheck(QPointer<W>& w)
    {
        // A window that has already gone is accepted; the lease checks still run.
        if (w)
            w->close();
        EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 20000));
        EXPECT_EQ(r.m->LeaseObjects(), leasesBefore);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
    }
};

}  // namespace

// ---------------------------------------------------------------- A/D

TEST(TADForm, SixteenDistinctRowsAndTheirStatistics)
{
    // Two passes over sixteen rows. After the first, the figures in a row must agree with each
    // other and with the simulator; the second changes one value and switches one row off, to show
    // how the statistics build up.
    ToolRig t;
    // The channels' present values (rows 1 and 2) apart from the other rows.
    t.r.sim.State().channel[1] = 1.25f;
    t.r.sim.State().channel[2] = 1.5f;
    QPointer<TADForm> w = OpenADForm(nullptr);
    // An enabled button is the sign that the window got its lease; without one there is nothing to
    // measure, so the test stops here.
    ASSERT_TRUE(w->OKButton()->isEnabled());
    w->OKButtonClick();
    EXPECT_EQ(w->Passes(), 1);
    EXPECT_EQ(w->PassPanel(), QStringLiteral("1 measurement"));
    EXPECT_EQ(w->SerialPanel(), QStringLiteral("S/N: 1234"));
    // Rows are numbered from 1 as in the gauge's commands but stored from 0, so row n is at index
    // n - 1.
    for (int n = 1; n <= 16; ++n) {
        const service::ADRow& row = w->Rows()[size_t(n - 1)];
        EXPECT_FLOAT_EQ(row.latest, t.tools->Measured(n)) << n;
        EXPECT_FLOAT_EQ(row.raw, t.tools->Raw(n)) << n;
        EXPECT_FLOAT_EQ(row.zero, t.tools->Zero(n)) << n;
        EXPECT_FLOAT_EQ(row.span, t.tools->Span(n)) << n;
        // One sample is its own minimum, maximum and average, so exact equality is right here even
        // for floats.
        EXPECT_EQ(row.minimum, row.latest);
        EXPECT_EQ(row.maximum, row.latest);
        EXPECT_EQ(row.average, row.latest);
        // Rows 5 and 6 both read the gauge's one battery.
        for (int k = 1; k < n; ++k)
            if (!(k == 5 && n == 6)) {
                EXPECT_NE(w->Rows()[size_t(k - 1)].latest, row.latest) << "rows " << k << " and " << n;
            }
    }
    EXPECT_FLOAT_EQ(w->Rows()[4].latest, t.r.sim.State().model.battery);
    EXPECT_FLOAT_EQ(w->Rows()[5].latest, t.r.sim.State().model.battery);
    // Measured() hands out a reference, so this changes what the gauge answers in the second pass.
    // Row 10 then has two different samples, its first value and 9.0.
    t.tools->Measured(10) = 9.0f;
    // Row 3 switched off in the table: neither queried nor changed.
    w->Model()->setData(w->Model()->index(2, 2), Qt::Unchecked, Qt::CheckStateRole);
    // Counted before the pass, so that an unchanged count afterwards proves that row 3 was not
    // asked at all, rather than asked and ignored.
    const int ms3 = t.tools->MeasureCount(3);
    w->OKButtonClick();
    EXPECT_EQ(w->PassPanel(), QStringLiteral("2 measurements"));
    EXPECT_EQ(t.tools->MeasureCount(3), ms3);
    EXPECT_EQ(w->Rows()[2].count, 1.0f);
    EXPECT_EQ(w->Rows()[9].maximum, 9.0f);
    // The first sample of row 10 was overwritten above, so it is rebuilt from its neighbour, whose
    // simulated value is 0.25 higher. The average expected is that first sample plus 9.0, divided
    // by the two passes.
    EXPECT_FLOAT_EQ(w->Rows()[9].average, (t.tools->Measured(11) - 0.25f + 9.0f) / 2) << "row 10";
    EXPECT_EQ(t.r.sim.CountCommands("OC1Z"), 1) << "zero and span once per window";
    // Channel 1 was set to 1.25 and the table shows three decimals, hence "1.250".
    EXPECT_EQ(w->Model()->data(w->Model()->index(0, 6), Qt::DisplayRole).toString(), QStringLiteral("1.250"));
    w->AdvancedExtendedItemClick(false);
    // The simple view hides the further columns and narrows the window to 630; the extended view
    // brings them back and widens it to 870.
    EXPECT_TRUE(w->Table()->isColumnHidden(7));
    EXPECT_EQ(w->width(), 630);
    w->AdvancedExtendedItemClick(true);
    EXPECT_FALSE(w->Table()->isColumnHidden(9));
    EXPECT_EQ(w->width(), 870);
    t.closeAndCheck(w);
}

TEST(TADForm, FailedQueriesAreNoSamples)
{
    ToolRig t;
    // The channels' present values (rows 1 and 2) apart from the other rows.
    t.r.sim.State().channel[1] = 1.25f;
    t.r.sim.State().channel[2] = 1.5f;
    QPointer<TADForm> w = OpenADForm(nullptr);
    // Two faults are needed because a command that gets an error is sent once more. With a single
    // fault the resend would be answered and row 12 would get its sample.
    t.r.sim.AddFault("MS12", FaultKind::Error, 2);  // the command and its resend
    w->OKButtonClick();
    EXPECT_TRUE(w->Rows()[11].failed);
    // A failed query adds nothing to the count, and row 11, asked in the same pass, still has its
    // sample: one failure does not end the pass.
    EXPECT_EQ(w->Rows()[11].count, 0.0f);
    EXPECT_EQ(w->Rows()[10].count, 1.0f);
    EXPECT_EQ(w->Model()->data(w->Model()->index(11, 0), Qt::BackgroundRole).isValid(), true) << "the row is marked";
    w->OKButtonClick();
    // The two faults are used up, so this pass succeeds for row 12. Its count is 1 although two
    // passes have run, and its minimum is the measured value; had the failure been stored as 0,
    // the minimum would have stayed at 0.
    EXPECT_FALSE(w->Rows()[11].failed);
    EXPECT_EQ(w->Rows()[11].count, 1.0f);
    EXPECT_EQ(w->Rows()[11].minimum, t.tools->Measured(12));

    // No gauge: the pass stops, nothing is recorded as 0.
    t.r.sim.SetSilent(true);
    // With no answer at all the pass is given up, unlike the single failed query above: the pass
    // counter stays at 2 and row 1 keeps its two samples.
    w->OKButtonClick();
    EXPECT_EQ(w->Passes(), 2);
    EXPECT_EQ(w->Rows()[0].count, 2.0f);
    t.r.sim.SetSilent(false);
    t.closeAndCheck(w);
}

TEST(TADForm, LoopAndCloseClosesAfterThePass)
{
    ToolRig t;
    // The channels' present values (rows 1 and 2) apart from the other rows.
    t.r.sim.State().channel[1] = 1.25f;
    t.r.sim.State().channel[2] = 1.5f;
    QPointer<TADForm> w = OpenADForm(nullptr);
    int closes = 0;
    // Asks the window to close in the middle of the second pass: one pass is complete and row 7 is
    // being queried. The counter comes last in the condition, so it moves only when the other
    // parts hold, and close() is called the first time only. Using the window as context object
    // ends the connection when the window is deleted.
    QObject::connect(&t.r.sim, &gaugesim::GaugeSim::CommandReceived, w.data(), [&](const QByteArray& line) {
        if (line == "MS7" && w && w->Passes() == 1 && closes++ == 0)
            w->close();
    });
    w->LoopButtonClick();
    EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 60000));
    // A value of 1 shows that the close fell inside a running pass and that row 7 was not queried
    // again while that pass was current.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(t.r.m->LeaseObjects(), t.leasesBefore);
    // A job still marked busy would keep later device operations from starting, so the closing
    // window must have released it.
    EXPECT_FALSE(t.r.m->DeviceJob.Busy());
}

TEST(TADForm, ClearEepromAsksFirst)
{
    ToolRig t;
    // The channels' present values (rows 1 and 2) apart from the other rows.
    t.r.sim.State().channel[1] = 1.25f;
    t.r.sim.State().channel[2] = 1.5f;
    QPointer<TADForm> w = OpenADForm(nullptr);
    // No answer is scripted yet, so the question returns its default, No, and the gauge must not
    // be touched. The same click after the answer is set to Yes clears once and also starts one
    // new log.
    w->AdvancedCEItemClick();
    EXPECT_EQ(t.tools->ClearEepromCount(), 0);
    ASSERT_FALSE(t.prompts.defaults.isEmpty());
    EXPECT_EQ(t.prompts.defaults.last(), host::Answer::No);
    // The question has to tell the person what will be lost and on which gauge, here the one with
    // serial number 1234.
    EXPECT_TRUE(t.prompts.messages.last().contains("command and event log"));
    EXPECT_TRUE(t.prompts.messages.last().contains("1234")) << t.prompts.messages.last().toStdString();
    t.prompts.answer = host::Answer::Yes;
    w->AdvancedCEItemClick();
    EXPECT_EQ(t.tools->ClearEepromCount(), 1);
    EXPECT_EQ(t.tools->NewLogCount(), 1);
    t.closeAndCheck(w);
}

TEST(TADForm, AFailedLeaseLeavesTheButtonsOff)
{
    ToolRig t;
    // Both port numbers are pointed at a port that does not exist, so the lease fails while the
    // window opens. The window still appears, but with its two measuring buttons off.
    t.r.m->SetSelectedPort(rig::kMissingPort);
    t.r.m->SetComNumber(rig::kMissingPort);
    QPointer<TADForm> w = OpenADForm(nullptr);
    EXPECT_FALSE(w->OKButton()->isEnabled());
    EXPECT_FALSE(w->LoopButton()->isEnabled());
    t.closeAndCheck(w);
}

TEST(TMAX1231Form, ApplySendsTheCommandAndClosesCleanlyDuringIt)
{
    ToolRig t;
    // The channels' present values (rows 1 and 2) apart from the other rows.
    t.r.sim.State().channel[1] = 1.25f;
    t.r.sim.State().channel[2] = 1.5f;
    QPointer<TADForm> w = OpenADForm(nullptr);
    QPointer<TMAX1231Form> m = w->AdvancedMAX1231ItemClick();
    // The status line shows the whole command, AD followed by eight bytes in hex. The simulator
    // records the bytes without the leading AD, which is why the next check compares only those.
    EXPECT_EQ(m->StatusText(), QStringLiteral("Command String is: AD0080000000000000"));
    m->ButtonApplyClick();
    EXPECT_EQ(t.tools->AdCommands(), QList<QByteArray>{"0080000000000000"});
    EXPECT_TRUE(m->PaneText().startsWith("SETUP 0080 FLAGS 00")) << m->PaneText().toStdString();
    service::AdcSetup s;
    s.channel = 3;
    s.scan = 2;
    s.temperature = true;
    s.average = 1;
    s.clock = 0;
    s.reference = 2;
    s.nscan = 3;
    s.resetMain = s.resetMainFifoOnly = s.resetEnd = s.resetEndFifoOnly = true;
    // The five timings are the last five bytes of the command in plain hex: 10, 20, 30, 40 and 255
    // become 0A 14 1E 28 FF. 255 is the largest value a byte can hold.
    s.timing = {10, 20, 30, 40, 255};
    m->SetSetup(s);
    EXPECT_EQ(m->StatusText(), QStringLiteral("Command String is: AD3B27E80A141E28FF"));
    m->SetAppendReadings(true);
    // Both windows asked to close while the gauge answers the Apply.
    QObject::connect(&t.r.sim, &gaugesim::GaugeSim::CommandReceived, w.data(), [&](const QByteArray& line) {
        if (line.startsWith("AD3B")) {
            if (m)
                m->close();
            if (w)
                w->close();
        }
    });
    m->ButtonApplyClick();
    EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull() && m.isNull(); }, 20000));
    // One command per Apply: the close neither suppressed the second command nor caused it to be
    // sent again.
    EXPECT_EQ(t.tools->AdCommands().size(), 2);
    EXPECT_EQ(t.r.m->LeaseObjects(), t.leasesBefore);
}

TEST(TMAX1231Form, NoGaugeGivesAFailureLine)
{
    ToolRig t;
    // The channels' present values (rows 1 and 2) apart from the other rows.
    t.r.sim.State().channel[1] = 1.25f;
    t.r.sim.State().channel[2] = 1.5f;
    QPointer<TADForm> w = OpenADForm(nullptr);
    QPointer<TMAX1231Form> m = w->AdvancedMAX1231ItemClick();
    // A successful Apply first, so that the pane holds a good reply. Only then can the next one
    // show that a failure replaces the old text instead of leaving it standing as if it were
    // current.
    m->ButtonApplyClick();
    t.r.sim.SetSilent(true);
    m->ButtonApplyClick();
    EXPECT_TRUE(m->PaneText().contains("no QUELD answered")) << m->PaneText().toStdString();
    EXPECT_FALSE(m->PaneText().contains("SETUP")) << "not the stale reply";
    m->FileSaveItemClick();  // the save dialog is cancelled: nothing saved
    EXPECT_TRUE(m->SaveFileName().isEmpty());
    t.r.sim.SetSilent(false);
    t.closeAndCheck(w);
}

// ---------------------------------------------------------------- command test

TEST(TCmdTestForm, RunAsksFirstThenLogsEveryStep)
{
    ToolRig t;
    // The acceptance test's gauge: channel 0's span is 1, and "OC0S" says
    // so as the status page does.
    t.r.sim.State().model.cal[0][3] = 1.0f;
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    ASSERT_TRUE(w);
    // RunTests returns false when the run did not take place, here because the question was
    // answered with its default. The checks below confirm that nothing was erased or logged.
    EXPECT_FALSE(w->RunTests()) << "the default answer is No";
    EXPECT_EQ(t.tools->EraseCount(), 0);
    EXPECT_TRUE(w->LogText().isEmpty());
    EXPECT_TRUE(t.prompts.messages.last().contains("1234")) << t.prompts.messages.last().toStdString();
    // The question names the serial number and the number of readings at stake, so the person can
    // tell what a Yes would cost.
    EXPECT_TRUE(t.prompts.messages.last().contains("42 readings"));
    EXPECT_EQ(t.prompts.defaults.last(), host::Answer::No);

    t.prompts.answer = host::Answer::Yes;
    // True means that the run was carried out, not that it passed: the run with a failed step
    // further down returns true as well. The verdict is in the log and in the progress text.
    ASSERT_TRUE(w->RunTests());
    EXPECT_EQ(t.tools->EraseCount(), 5);
    const QStringList lines = w->LogText().split('\n');
    ASSERT_EQ(lines.size(), 1 + 20 + 2);
    EXPECT_TRUE(lines[0].endsWith("  Test of CR/OC0S Commands"));
    EXPECT_TRUE(lines[1].endsWith("  Output to QUELD:  CR\\n"));
    EXPECT_TRUE(lines[2].endsWith("  Input from QUELD: ERASING FLASH...  PASSED")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith("  Output to QUELD:  OC0S\\n"));
    EXPECT_TRUE(lines[4].endsWith("  Input from QUELD: 1.  PASSED")) << lines[4].toStdString();
    EXPECT_TRUE(lines[21].endsWith("  CR/OC0S Commands: PASSED"));
    EXPECT_TRUE(lines[22].endsWith("  Test of Commands: PASSED"));
    EXPECT_EQ(w->ProgressText(), QStringLiteral("Test of Commands: PASSED"));
    EXPECT_EQ(t.r.sim.CountCommands("IN"), 1);

    // One failed step fails the sequence and the run.
    w->FileNewItemClick();
    // With the mark of unsaved changes cleared, the next New has nothing to ask and empties the
    // pane, whatever became of the first attempt. The second run then starts from an empty log and
    // the counts below cover that run alone.
    w->Memo()->document()->setModified(false);
    w->FileNewItemClick();
    EXPECT_TRUE(w->LogText().isEmpty());
    t.r.sim.AddFault("OC0S", FaultKind::Error, 2);  // the command and its resend
    ASSERT_TRUE(w->RunTests());
    EXPECT_TRUE(w->LogText().contains("  Input from QUELD: ERROR  FAILED"));
    EXPECT_TRUE(w->LogText().contains("  CR/OC0S Commands: FAILED"));
    EXPECT_TRUE(w->LogText().contains("  Test of Commands: FAILED"));
    // Five CR and five OC0S. The failed step does not cut the run short, and its resend gets no
    // output line of its own.
    EXPECT_EQ(w->LogText().count("Output to QUELD"), 10) << "every command is still sent";
    t.closeAndCheck(w);
}

// A gauge that keeps readings not yet downloaded refuses "IN" even after a
// person agreed to lose them: the window says that it refused and why, that
// nothing was erased, and logs the refused command; nothing is tested.
TEST(TCmdTestForm, AGaugeThatRefusesToEraseSaysWhyAndThatNothingWasErased)
{
    ToolRig t;
    // The 42 readings the gauge counts ("NR") were never downloaded.
    t.r.sim.State().readings = [] { return 42; };
    t.r.sim.State().SetNotDownloaded();
    // The refusal depends on this guard. If it did not hold, the gauge would accept "IN" and the
    // test would run the whole sequence instead.
    ASSERT_TRUE(t.r.sim.State().GuardHolds());
    t.prompts.answer = host::Answer::Yes;
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    ASSERT_TRUE(w);
    // The button is looked up by its caption, mnemonic included, because the test needs the real
    // one: it clicks it and later checks that it is enabled again.
    QPushButton* run = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("&Run"))
            run = b;
    ASSERT_TRUE(run);
    w->show();
    // Lets the layout settle, so that the width taken next is the final one and any later change
    // can only come from the refusal text.
    QApplication::processEvents();
    const int width = w->width();
    const int screenWidth = w->screen()->availableGeometry().width();
    ASSERT_LE(width, screenWidth);
    run->click();
    EXPECT_EQ(t.tools->EraseCount(), 0);
    // The refused "IN" ends the run before the first test command is sent.
    EXPECT_EQ(t.r.sim.CountCommands("CR"), 0);
    const QString said = w->ProgressText();
    EXPECT_TRUE(said.startsWith("Initializing QUELD failed")) << said.toStdString();
    for (const char* part : {"refused to erase", "42 readings are not downloaded", "Nothing was erased"})
        EXPECT_TRUE(said.contains(QString::fromLatin1(part))) << part << ": " << said.toStdString();
    // The reason must appear once only, not in the window's own words and again in the quoted
    // answer of the gauge.
    EXPECT_EQ(said.count("not downloaded"), 1) << said.toStdString();
    // The long refusal does not widen the window, nor does a second one.
    for (int k = 0; k < 2; ++k) {
        QApplication::processEvents();
        EXPECT_EQ(w->width(), width) << "after refusal " << k + 1;
        EXPECT_LE(w->frameGeometry().width(), screenWidth);
        if (k == 0)
            run->click();
    }
    EXPECT_TRUE(t.prompts.Shown("refused to erase"));
    // Here the command did reach the gauge and was refused, so it belongs in the log. When the
    // gauge is not found at all, the log stays empty, as AFailedSearchEndsTheOperation checks.
    EXPECT_TRUE(w->LogText().contains("  Output to QUELD:  IN\\n")) << w->LogText().toStdString();
    EXPECT_TRUE(w->LogText().contains("Nothing was erased")) << w->LogText().toStdString();
    EXPECT_TRUE(run->isEnabled());
    t.closeAndCheck(w);
}

// Panel 0 shows the hint of the control the mouse is over.
TEST(TCmdTestForm, ControlHintsShowInTheFirstPanel)
{
    ToolRig t;
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    ASSERT_TRUE(w);
    QList<QWidget*> controls{w->ListView(), w->Memo()};
    for (QPushButton* b : w->findChildren<QPushButton*>())
        controls << b;
    // The list, the log pane and two buttons. A control added to the window changes this number
    // and has to bring hints of its own.
    ASSERT_EQ(controls.size(), 4);
    QStringList seen;
    for (QWidget* c : controls) {
        SCOPED_TRACE(c->metaObject()->className());
        EXPECT_FALSE(c->statusTip().isEmpty());
        EXPECT_FALSE(c->toolTip().isEmpty());
        // What the control sends when the mouse enters it.
        QStatusTipEvent tip(c->statusTip());
        QApplication::sendEvent(c, &tip);
        EXPECT_EQ(w->HintText(), c->statusTip());
        // The hint and the progress text live in different panels; a hint must not overwrite the
        // state of the run.
        EXPECT_NE(w->HintText(), w->ProgressText());
        seen << w->HintText();
    }
    // Dropping duplicates leaves four texts only if the four controls have different hints, so a
    // hint copied from one control to another is caught.
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 4);
    t.closeAndCheck(w);
}

TEST(TCmdTestForm, StopsWhenInitialisingFails)
{
    ToolRig t;
    t.prompts.answer = host::Answer::Yes;
    t.tools->SetInitFails(true);
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    // A failed initialisation makes RunTests return false, unlike a failed test step, because the
    // sequence never began.
    EXPECT_FALSE(w->RunTests());
    EXPECT_EQ(t.tools->EraseCount(), 0);
    EXPECT_TRUE(w->ProgressText().startsWith("Initializing QUELD failed"));
    t.closeAndCheck(w);
}

// A gauge that is not found, before the initialisation or after it, ends
// the operation once: nothing erased, no log line, no verdict, the panel
// no longer searching, Run free again.
TEST(TCmdTestForm, AFailedSearchEndsTheOperation)
{
    // The fault function takes the gauge away at a chosen moment. In the first case it is silent
    // from the start and "IN" is never sent. In the second it answers "IN" and then falls silent,
    // so the search that follows the initialisation is the one that fails.
    const struct {
        const char* what;
        std::function<void(gaugesim::GaugeSim&)> fault;
        int initialisations;
    } cases[] = {
        {"before IN", [](gaugesim::GaugeSim& sim) { sim.SetSilent(true); }, 0},
        {"after IN",
         [](gaugesim::GaugeSim& sim) {
             sim.ReplaceCommand("IN", [](gaugesim::GaugeSim& s, const gaugesim::Command&) {
                 s.Reply(QByteArray());
                 s.SetSilent(true);
             });
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, since a silent gauge or a replaced "IN" would otherwise carry
        // over into the next one.
        ToolRig t;
        t.prompts.answer = host::Answer::Yes;
        QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
        ASSERT_TRUE(w);
        c.fault(t.r.sim);
        // Taken just before the run: the main window's counter may have moved already, and only
        // the difference of one matters. An operation ended twice would show here as a difference
        // of two.
        const int ends = t.r.main.endOps;
        EXPECT_FALSE(w->RunTests());
        EXPECT_EQ(t.r.sim.CountCommands("IN"), c.initialisations);
        EXPECT_EQ(t.r.main.endOps, ends + 1) << "the operation ends once";
        EXPECT_EQ(t.tools->EraseCount(), 0);
        EXPECT_TRUE(w->LogText().isEmpty()) << w->LogText().toStdString();
        EXPECT_FALSE(w->ProgressText().contains("PASSED") || w->ProgressText().contains("FAILED"));
        EXPECT_FALSE(w->ProgressText().contains("Finding")) << w->ProgressText().toStdString();
        QPushButton* run = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("&Run"))
                run = b;
        ASSERT_NE(run, nullptr);
        EXPECT_TRUE(run->isEnabled());
        t.r.sim.SetSilent(false);
        t.closeAndCheck(w);
    }
}

// A save of the test log that fails says so and where; the log stays in
// the pane, "&New" does not empty it, and the window is not named after
// the file it could not write: the next save asks for a name again.
TEST(TCmdTestForm, AFailedSaveSaysSoAndKeepsTheLog)
{
    // Replaces the save dialog: returns the path the test has chosen and counts how often a name
    // was asked for.
    struct SavingPrompts : AnsweringPrompts {
        QString SaveFileName(const QString&, const QString&, const QString&, const host::SaveTypes&) override
        {
            ++dialogs;
            return saveAs;
        }
        QString saveAs;
        int dialogs = 0;
    };
    ToolRig t;
    SavingPrompts prompts;
    host::SetPrompts(&prompts);
    QTemporaryDir dir;
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    ASSERT_TRUE(w);
    const QString title = w->windowTitle();
    w->Memo()->setPlainText("Test of CR/OC0S Commands: PASSED");
    w->Memo()->document()->setModified(true);
    prompts.answer = host::Answer::Yes;
    // A path through a folder that does not exist makes the write fail without relying on file
    // permissions.
    const QString bad = dir.filePath("no such folder/CMDTEST.TXT");
    prompts.saveAs = bad;
    // New on changed text asks whether to save, gets Yes, asks for a name and tries to write. Only
    // a successful write may go on to empty the pane.
    w->FileNewItemClick();
    EXPECT_EQ(prompts.dialogs, 1);
    ASSERT_FALSE(prompts.messages.isEmpty());
    // The recorder joins caption and text with a bar, so this checks the window title of the
    // message as well as its words.
    EXPECT_TRUE(prompts.messages.last().startsWith("Command Tests|The test log could not be saved to " +
                                                   QDir::toNativeSeparators(bad)))
        << prompts.messages.last().toStdString();
    EXPECT_EQ(w->LogText(), QStringLiteral("Test of CR/OC0S Commands: PASSED"));
    // Still marked as changed, so the next New asks again and the text cannot be lost unnoticed.
    EXPECT_TRUE(w->Memo()->document()->isModified());
    EXPECT_EQ(w->windowTitle(), title);
    EXPECT_FALSE(QFileInfo::exists(bad));

    const QString good = dir.filePath("cmdtest.txt");
    prompts.saveAs = good;
    w->FileNewItemClick();
    EXPECT_EQ(prompts.dialogs, 2) << "the name that failed was not kept";
    // The file ends with one newline that the pane's text did not have.
    EXPECT_EQ(testsupport::ReadFileBytes(good.toStdString()), "Test of CR/OC0S Commands: PASSED\n");
    EXPECT_TRUE(w->LogText().isEmpty());
    // The local prompts object is destroyed before the rig, so the global pointer must leave it
    // now, and before the window is closed.
    host::SetPrompts(&t.prompts);
    t.closeAndCheck(w);
}

TEST(TCmdTestForm, ListCaretAndNew)
{
    ToolRig t;
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    QStandardItem* ac = w->List()->item(0, 0);
    EXPECT_EQ(ac->text(), QStringLiteral("AC"));
    const Qt::CheckState before = ac->checkState();
    w->TestListViewMouseDown();
    EXPECT_NE(ac->checkState(), before);
    w->Memo()->setPlainText("one\ntwo\nthree and more text");
    QTextCursor c(w->Memo()->document()->findBlockByNumber(2));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 13);
    w->Memo()->setTextCursor(c);
    EXPECT_EQ(w->CaretText(), QStringLiteral("Line: 3: 14"));
    w->Memo()->document()->setModified(true);
    // Modified: the question's Cancel keeps everything.
    w->FileNewItemClick();
    EXPECT_FALSE(w->LogText().isEmpty());
    ASSERT_FALSE(t.prompts.defaults.isEmpty());
    EXPECT_EQ(t.prompts.defaults.last(), host::Answer::Cancel);
    // The unset answer above fell back to Cancel, which kept the text. No means go on without
    // saving, so the pane is emptied and the window is untitled again.
    t.prompts.answer = host::Answer::No;
    w->FileNewItemClick();
    EXPECT_TRUE(w->LogText().isEmpty());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Untitled"));
    t.closeAndCheck(w);
}

// A press anywhere on the list, its check box included, toggles the "AC"
// item's check mark once.
TEST(TCmdTestForm, AnyPressOnTheListTogglesTheFirstItemOnce)
{
    ToolRig t;
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    ASSERT_TRUE(w);
    QApplication::processEvents();
    QTableView* view = w->ListView();
    QStandardItem* ac = w->List()->item(0, 0);
    ASSERT_TRUE(ac->data(Qt::CheckStateRole).isValid()) << "shows a check mark";
    const QRect first = view->visualRect(w->List()->index(0, 0));
    const QRect last = view->visualRect(w->List()->index(0, 4));
    struct Case {
        const char* what;
        QPoint at;
    } cases[] = {
        {"the check box", QPoint(first.left() + 10, first.center().y())},
        {"the item's text", first.center() + QPoint(first.width() / 4, 0)},
        {"another column", last.center()},
        {"below the rows", QPoint(first.center().x(), first.bottom() + 30)},
    };
    // The last spot has to lie inside the viewport, or the click would not land on the list and
    // the case would prove nothing.
    ASSERT_LT(first.bottom() + 30, view->viewport()->height());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Qt::CheckState before = ac->checkState();
        // A real click, sent to the viewport, because that is where an item view receives its
        // mouse events. Qt can toggle a checkable item by itself when its box is clicked; if the
        // window toggled it too, the two changes would cancel out and the state would look
        // untouched.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_NE(ac->checkState(), before) << "toggled once";
    }
    t.closeAndCheck(w);
}

// ---------------------------------------------------------------- clock

namespace {
// The clock window over the gauge's clock held at a known moment, its
// registers read.
QPointer<TRTCForm> OpenOnAHeldClock(ToolRig& t)
{
    // The clock is held as well as set. If it ran on, the seconds could change between the read
    // and the comparison, and the tests would fail now and then.
    t.r.sim.State().SetClock({2026, 12, 14, 13, 5, 9});
    t.r.sim.State().HoldClock(true);
    QPointer<TRTCForm> w = OpenRTCForm(nullptr);
    w->RefreshButtonClick();
    return w;
}
}  // namespace

TEST(TRTCForm, ReadsTheClockAndWritesOnlyChangedRegisters)
{
    ToolRig t;
    // The form shows the held clock's registers.
    QPointer<TRTCForm> w = OpenOnAHeldClock(t);
    // Two BCD digits per register, in the order seconds, minutes, hours, weekday, day, month,
    // year. 13:05:09 gives 09, 05, 13, and the weekday 02 is a Monday, counted from Sunday as 1.
    const char* want[7] = {"09", "05", "13", "02", "14", "12", "26"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(w->Field(i)->text(), QString::fromLatin1(want[i])) << i;
    EXPECT_EQ(w->Field(15)->text(), QStringLiteral("1C"));
    EXPECT_EQ(w->Image().ReadByte(15), 0x1C);
    // Only the minutes differ from what was read, so only one register goes out. The write address
    // is 80 hex plus the register number: register 1 is CK81, and register 17, which is 11 hex, is
    // CK91 further down.
    w->Field(1)->setText("59");
    w->TimeUpdateButtonClick();
    EXPECT_EQ(t.tools->ClockWrites(), QList<QByteArray>{"CK81:59"});
    // Register 17 belongs to the control group. The alarm button must leave it alone even though
    // it has been changed, and the control button must then send it.
    w->Field(17)->setText("A5");
    w->AlarmUpdateButtonClick();
    EXPECT_EQ(t.tools->ClockWrites().size(), 1) << "the alarms did not change";
    w->ControlUpdateButtonClick();
    EXPECT_EQ(t.tools->ClockWrites().last(), QByteArray("CK91:A5"));
    EXPECT_EQ(t.tools->Register(17), 0xA5);
    w->RefreshButtonClick();
    EXPECT_EQ(w->Field(1)->text(), QStringLiteral("59"));
    // Clear all writes every time register that is not 0.
    w->TimeClearPopupItemClick();
    // None of the seven registers is 0 at this point, so clearing changes them all and the update
    // has to send all seven, in ascending order.
    const int before = int(t.tools->ClockWrites().size());
    w->TimeUpdateButtonClick();
    EXPECT_EQ(t.tools->ClockWrites().mid(before),
              (QList<QByteArray>{"CK80:00", "CK81:00", "CK82:00", "CK83:00", "CK84:00", "CK85:00", "CK86:00"}));
    // The moment is passed in rather than taken from the computer's clock, so the fields can be
    // compared with the values of the held clock, the weekday included.
    w->TimeSystemPopupItemClick(QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9)));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(w->Field(i)->text(), QString::fromLatin1(want[i])) << i;
    t.closeAndCheck(w);
}

// A clock write the gauge does not take ends the writes there, and says
// how far they got.
TEST(TRTCForm, AWriteTheGaugeDidNotTakeIsTold)
{
    ToolRig t;
    QPointer<TRTCForm> w = OpenOnAHeldClock(t);
    struct Row {
        const char* refused;
        const char* says;
        QList<QByteArray> written;
    };
    // The writes go out in register order and stop at the first refusal. Refusing CK80 leaves
    // nothing written; refusing CK82 leaves CK80 and CK81 done, which is the "2 of 7" in the
    // message. The two outcomes are worded differently, so a person knows whether the clock is now
    // a mixture.
    const Row rows[] = {
        {"CK80", "Clock|The clock was not written: the QUELD answered ERROR to CK80:00.  Refresh shows the registers "
                 "as the gauge holds them.",
         {}},
        {"CK82", "Clock|The clock was written only in part (2 of 7 registers): the QUELD answered ERROR to CK82:00.  "
                 "Refresh shows the registers as the gauge holds them.",
         {"CK80:00", "CK81:00"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refused);
        t.r.sim.ClearFaults();
        // A high count, so that the fault outlasts any resend and the register stays refused
        // throughout the update.
        t.r.sim.AddFault(row.refused, gaugesim::FaultKind::Error, 100);
        const int before = int(t.tools->ClockWrites().size());
        w->TimeClearPopupItemClick();
        w->TimeUpdateButtonClick();
        EXPECT_EQ(t.tools->ClockWrites().mid(before), row.written);
        EXPECT_TRUE(t.prompts.Shown(QString::fromLatin1(row.says))) << t.prompts.messages.join('\n').toStdString();
        // Clearing left zeros in the fields. Reading the gauge again brings back the registers it
        // really holds, so the next row once more has seven values to change.
        w->RefreshButtonClick();
    }
    t.r.sim.ClearFaults();
    t.closeAndCheck(w);
}

// The control and minutes fields: the short hint is the tool tip, the long
// one shows in the status bar beside its fixed "Time is".
TEST(TRTCForm, HintsShowInTheStatusBar)
{
    ToolRig t;
    auto* w = new TRTCForm(nullptr);
    // The test owns this window and deletes it itself at the end, so the window must not delete
    // itself on closing.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->show();
    QApplication::processEvents();
    struct Case {
        int field;
        const char* tip;
        const char* status;
    } cases[] = {
        {15, "Control Register",
         "Conrol Register - bit 7 is *EOSC, bit 6 is WP, bit 2 is INTCN, bit 1 is AIE1, bit 0 is AIE0"},
        {1, "Time Minutes", "Minutes field of RTC, in BCD format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        QLineEdit* f = w->Field(c.field);
        EXPECT_EQ(f->toolTip(), QString::fromLatin1(c.tip));
        // What the field sends when the mouse enters it.
        QStatusTipEvent tip(f->statusTip());
        QApplication::sendEvent(f, &tip);
        EXPECT_EQ(w->StatusBar()->currentMessage(), QString::fromLatin1(c.status));
    }
    // Checked while a hint is still showing. A status bar hides its ordinary widgets behind a
    // temporary message, so the label has to be one that stays visible beside it.
    bool timeIs = false;
    for (QLabel* l : w->StatusBar()->findChildren<QLabel*>())
        timeIs = timeIs || (l->text() == QStringLiteral("Time is") && l->isVisible());
    EXPECT_TRUE(timeIs);
    delete w;
}

TEST(TRTCForm, AFailedLeaseLeavesOnlyUpdateControl)
{
    ToolRig t;
    t.r.m->SetSelectedPort(rig::kMissingPort);
    t.r.m->SetComNumber(rig::kMissingPort);
    QPointer<TRTCForm> w = OpenRTCForm(nullptr);
    // The buttons that read the clock or write the time and the alarms are off without a lease,
    // while the control button stays on.
    EXPECT_FALSE(w->RefreshButton()->isEnabled());
    EXPECT_FALSE(w->TimeButton()->isEnabled());
    EXPECT_FALSE(w->AlarmButton()->isEnabled());
    EXPECT_TRUE(w->ControlButton()->isEnabled());
    t.closeAndCheck(w);
}

// ---------------------------------------------------------------- radio

namespace {

// Puts the module behind a simulated radio base: the gauge is attached to the base as unit 1, and
// the gauge's port number is mapped to the base's end of the line. What the module sends to that
// port thus reaches the base first, which keeps it or forwards it to the unit.
struct RadioToolRig {
    QTemporaryDir root;
    gaugesim::GaugeSim gauge;
    gaugesim::RadioBase base;
    // Built from root's path, so root has to be declared before it.
    platform::PortMap map{root.path()};
    rig::RecordingPrompts prompts;
    std::unique_ptr<TVKTModule> m;
    RadioToolRig()
    {
        QString error;
        EXPECT_TRUE(gauge.Start(&error)) << error.toStdString();
        EXPECT_TRUE(base.Start(&error)) << error.toStdString();
        EXPECT_TRUE(base.AttachUnit(1, &gauge, 0x123456, &error)) << error.toStdString();
        map.SetOverride(rig::kGaugePort, base.SlavePath());
        host::SetPrompts(&prompts);
        m = std::make_unique<TVKTModule>();
        // The windows find the module through this global, so it must be set before any of them is
        // opened.
        VKTModule = m.get();
        TVKTComPort& c = *m->VKTComPort1;
        c.SetPortMap(&map);
        c.SetReportPortLost(false);
        c.SetCommandSpeed(54);
        VKTPortList& list = c.GetPortList();
        // The list is filled before the port type is set, since PortData looks for an entry in it.
        // The gauge's port has to be one of the nine added here.
        list.Clear();
        for (int n = 1; n <= 9; ++n)
            c.AddPortDataFull(list.Add(COMPortName(n)));
        c.PortData(rig::kGaugePort)->SetCOMType(vktRADIOBASE);
        m->SetSelectedPort(rig::kGaugePort);
        m->SetComNumber(rig::kGaugePort);
        c.SetBaud(9600);
        // Global settings that an earlier test may have changed, so they are all set anew. The
        // first client's address must equal the one the unit was attached with, 0x123456.
        settings::Current().Client1RadioMAC = 0x123456;
        settings::Current().Client2RadioMAC = 0;
        host::Run().RadioUnitSelect = 0;
        host::Run().RadioUnitFound = false;
        settings::Current().AllowSCADA = 0;
    }
    ~RadioToolRig()
    {
        // The module goes first, while the base, the gauge and the port map it uses still exist.
        // The global pointers are cleared after it, before the prompts member is destroyed.
        m.reset();
        VKTModule = nullptr;
        host::SetPrompts(nullptr);
    }
};

// Builds a frame from numbers. The cast is needed because values such as 0xCC do not fit a signed
// char without narrowing.
QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

}  // namespace

TEST(TLairdForm, ReadsEveryFieldAndUpdateWritesTheFixedSettings)
{
    RadioToolRig r;
    const int leases = r.m->LeaseObjects();
    // 128 to 133 receive A0 to A5, six different bytes, so a wrong order or a wrong start address
    // would show in the text.
    for (int i = 128; i <= 133; ++i)
        r.base.SetEeprom(i, uint8_t(0xA0 + i - 128));
    const char fw[] = "v5.4.3b";
    for (int i = 0; i < 7; ++i)
        r.base.SetEeprom(29 + i, uint8_t(fw[i]));
    const char pn[] = "345678901234567";
    // The part number is not shown in the order it is stored. Of 345678901234567 the fifth and
    // sixth characters, 78, come first, then the first four, 3456, and the rest follows as 9012,
    // 345 and 67, which gives 783456-9012-345-67.
    for (int i = 0; i < 15; ++i)
        r.base.SetEeprom(144 + i, uint8_t(pn[i]));
    // Month, day, century and year in BCD; the month 07 is shown without its leading zero.
    r.base.SetEeprom(224, 0x07);
    r.base.SetEeprom(225, 0x15);
    r.base.SetEeprom(226, 0x20);
    r.base.SetEeprom(227, 0x12);
    r.base.SetEeprom(64, 0x1A);
    r.base.SetEeprom(65, 0x01);
    r.base.SetEeprom(66, 0x05);
    r.base.SetEeprom(76, 0x02);
    r.base.SetEeprom(118, 0x33);
    r.base.SetEeprom(195, 0x07);
    // Decimal addresses used as values: 112 to 117 are 70 to 75 in hex, which is what the
    // destination field shows.
    for (int i = 112; i <= 117; ++i)
        r.base.SetEeprom(i, uint8_t(i));
    // The registers get values of their own, 1B against 1A for the channel and 44 against 33 for
    // the system ID, so a field filled from the EEPROM instead of the registers is noticed.
    r.base.SetRegister(0x41, 0x1B);
    for (int i = 0x72; i <= 0x75; ++i)
        r.base.SetRegister(i, uint8_t(i));
    r.base.SetRegister(0x76, 0x44);
    r.base.SetVersionByte(0xF6);  // -10: 18.00 Farenheit
    // Fixes the number format, so that the temperature text has a decimal point on any machine.
    // The system's locale is put back at the end, since the default applies to the whole process.
    QLocale::setDefault(QLocale::c());
    QPointer<TLairdForm> w = OpenLairdForm(nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->FieldText("EditLairdModeData"), QString()) << "no value before a read";
    EXPECT_EQ(w->FieldText("LabelLairdMACData"), QStringLiteral("not read"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Laird Transceiver"));
    w->ButtonReadClick();
    EXPECT_EQ(w->FieldText("LabelLairdMACData"), QStringLiteral("A0 A1 A2 A3 A4 A5 "));
    EXPECT_EQ(w->FieldText("LabelLairdFWData"), QStringLiteral("v5.4.3b"));
    EXPECT_EQ(w->FieldText("LabelLairdPNData"), QStringLiteral("783456-9012-345-67"));
    EXPECT_EQ(w->FieldText("LabelLairdDOBData"), QStringLiteral("7/15/2012"));
    EXPECT_EQ(w->FieldText("EditLairdModeData"), QStringLiteral("Server"));
    EXPECT_EQ(w->FieldText("EditLairdChannelData"), QStringLiteral("1A"));
    EXPECT_EQ(w->FieldText("EditLairdSysIDData"), QStringLiteral("33"));
    EXPECT_EQ(w->FieldText("EditLairdBaudData"), QStringLiteral("19200"));
    EXPECT_EQ(w->FieldText("OvcPFRetries"), QStringLiteral("02"));
    for (const char* name : {"OvcPFRetries", "OvcPFBackoff"}) {
        auto* e = w->findChild<QLineEdit*>(QString::fromLatin1(name));
        ASSERT_TRUE(e) << name;
        // One byte is two hex digits. G is no hex digit, so the validator must reject "G1"
        // outright and not treat it as unfinished input.
        EXPECT_EQ(e->maxLength(), 2) << name;
        QString text = QStringLiteral("G1");
        int pos = 0;
        EXPECT_EQ(e->validator()->validate(text, pos), QValidator::Invalid) << name << ": hex digits only";
    }
    EXPECT_EQ(w->FieldText("OvcPFBackoff"), QStringLiteral("07"));
    EXPECT_EQ(w->FieldText("EditLairdDestinationData"), QStringLiteral("70 71 72 73 74 75 "));
    EXPECT_EQ(w->FieldText("EditLairdChannelRAMData"), QStringLiteral("1B"));
    EXPECT_EQ(w->FieldText("EditLairdDestinationRAMData"), QStringLiteral("72 73 74 75 "));
    EXPECT_EQ(w->FieldText("EditLairdSysIDRAMData"), QStringLiteral("44"));
    EXPECT_EQ(w->FieldText("LabelLairdTemperatureData"), QStringLiteral("18.00 Farenheit"));

    w->SelectCommand(0);
    w->Button4Click();
    EXPECT_EQ(w->ResultText(), QStringLiteral("0A 1F 30"));

    const int framesBefore = int(r.base.Frames().size());
    w->ButtonUpdateClick();
    const QList<QByteArray> frames = r.base.Frames().mid(framesBefore);
    // The update writes one byte 06 to EEPROM address 4C, where the retries are, and one byte 03
    // to C3, where the backoff is. Then comes the reset, and then the command-mode entry of the
    // read that follows. indexOf returns -1 if the first write is missing, and the three frames
    // after it are indexed only once they are known to exist.
    const qsizetype first = frames.indexOf(bytes({0xCC, 0xC1, 0x4C, 0x01, 0x06}));
    ASSERT_GE(first, 0);
    ASSERT_GT(frames.size(), first + 3);
    EXPECT_EQ(frames[first + 1], bytes({0xCC, 0xC1, 0xC3, 0x01, 0x03}));
    EXPECT_EQ(frames[first + 2], bytes({0xCC, 0xFF}));
    EXPECT_EQ(frames[first + 3], QByteArray("AT+++\r")) << "no leave after the reset";
    // ATO is the command that leaves command mode. After a reset the radio is already out of it
    // and would pass the text on to the unit as data, so it must not appear there.
    EXPECT_FALSE(r.base.ForwardedTo(1).contains("ATO")) << "nothing went over the air";
    EXPECT_EQ(r.base.Eeprom(0x4C), 6);
    EXPECT_EQ(r.base.Eeprom(0xC3), 3);
    EXPECT_EQ(w->FieldText("OvcPFRetries"), QStringLiteral("06")) << "the read after the update shows it";
    QLocale::setDefault(QLocale::system());
    w->close();
    EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 20000));
    EXPECT_EQ(r.m->LeaseObjects(), leases);
}

// A read that did not come shows nothing of it: not the bytes of an earlier
// read, nor zeros. The EEPROM and the registers are read apart.
TEST(TLairdForm, FieldsOfAReadThatFailedSayNotRead)
{
    RadioToolRig r;
    for (int i = 128; i <= 133; ++i)
        r.base.SetEeprom(i, uint8_t(0xA0 + i - 128));
    r.base.SetRegister(0x76, 0x44);
    r.base.SetVersionByte(0xF6);
    QLocale::setDefault(QLocale::c());
    QPointer<TLairdForm> w = OpenLairdForm(nullptr);
    ASSERT_TRUE(w);
    w->ButtonReadClick();
    ASSERT_EQ(w->FieldText("LabelLairdMACData"), QStringLiteral("A0 A1 A2 A3 A4 A5 "));
    ASSERT_EQ(w->FieldText("EditLairdSysIDRAMData"), QStringLiteral("44"));
    EXPECT_TRUE(r.prompts.messages.isEmpty()) << r.prompts.messages.join('\n').toStdString();

    struct Case {
        const char* what;
        int exchange;
        int arg;
        bool eepromShown, registersShown;
    };
    // The fault hits one exchange of the read, and the last two columns say which group may still
    // be shown. The mode at address 65 must go blank too although the failing block starts at 80
    // hex, which is 128: the EEPROM fields stand or fall together. The version byte counts with
    // the registers, and without command mode neither group can be read.
    const Case cases[] = {
        {"an EEPROM block", 0xC0, 0x80, false, true},
        {"a parameter register", 0x0A, 0x76, true, false},
        {"the version byte", 0xA4, -1, true, false},
        {"command mode", gaugesim::RadioBase::kEnter, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.base.ClearFaults();
        // The command-mode entry is tried again: every try goes unanswered.
        r.base.AddFault(c.exchange, gaugesim::RadioBase::Fault::Silent, c.exchange == gaugesim::RadioBase::kEnter ? 20 : 1,
                        c.arg);
        r.prompts.messages.clear();
        w->ButtonReadClick();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->FieldText("LabelLairdMACData"),
                  c.eepromShown ? QStringLiteral("A0 A1 A2 A3 A4 A5 ") : QStringLiteral("not read"));
        // Labels say "not read", while edit fields are left empty, so no text that looks like a
        // value stands in them.
        EXPECT_EQ(w->FieldText("EditLairdModeData").isEmpty(), !c.eepromShown);
        EXPECT_EQ(w->FieldText("EditLairdSysIDRAMData"), c.registersShown ? QStringLiteral("44") : QString());
        EXPECT_EQ(w->FieldText("LabelLairdTemperatureData"),
                  c.registersShown ? QStringLiteral("18.00 Farenheit") : QStringLiteral("not read"));
        EXPECT_TRUE(r.prompts.Shown("Laird Transceiver|The radio did not answer every read"))
            << r.prompts.messages.join('\n').toStdString();
        // Read again with the radio answering: every field is back.
        r.base.ClearFaults();
        w->ButtonReadClick();
        EXPECT_EQ(w->FieldText("LabelLairdMACData"), QStringLiteral("A0 A1 A2 A3 A4 A5 "));
        EXPECT_EQ(w->FieldText("EditLairdSysIDRAMData"), QStringLiteral("44"));
    }
    QLocale::setDefault(QLocale::system());
    w->close();
    EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 20000));
}

TEST(TLairdForm, NotShownWhenTheLeaseFails)
{
    // Unlike the A/D and clock windows, this one is not opened at all without a lease: the caller
    // gets a null pointer, the global pointer stays null and no lease is left behind.
    RadioToolRig r;
    r.m->SetSelectedPort(rig::kMissingPort);
    r.m->SetComNumber(rig::kMissingPort);
    const int leases = r.m->LeaseObjects();
    EXPECT_EQ(OpenLairdForm(nullptr), nullptr);
    EXPECT_EQ(LairdForm, nullptr);
    EXPECT_EQ(r.m->LeaseObjects(), leases);
}

// ---------------------------------------------------------------- saves

namespace {
// Notes what a save dialog would have offered and then cancels it by returning an empty name, so
// one loop can go through all the saves without touching the disk.
class SaveTypesPrompts : public AnsweringPrompts {
public:
    QString SaveFileName(const QString& title, const QString&, const QString& proposed,
                         const host::SaveTypes& types) override
    {
        offered << types;
        proposals << proposed;
        titles << title;
        return {};  // cancelled: nothing is written
    }
    QList<host::SaveTypes> offered;
    QStringList proposals;
    QStringList titles;
};
}  // namespace

// Each save offers the types of what it writes, never the data files', and
// the terminal's one dialog names what is being saved.
TEST(SaveTypes, EachSaveOffersItsOwnSuffix)
{
    Rig r;
    SaveTypesPrompts prompts;
    prompts.answer = host::Answer::Yes;
    host::SetPrompts(&prompts);
    QPointer<TCmdTestForm> cmd = OpenCmdTestForm(nullptr);
    auto* max = new TMAX1231Form(nullptr);
    auto* term = new TTerminalForm(nullptr);
    service::TerminalDeviceActions actions(*r.m);
    struct Case {
        const char* what;
        std::function<void()> save;
        // The suffix is given without its dot. An empty one means that the name is kept as typed
        // and that only the filter for all files is offered.
        QString suffix, firstFilter;
        int filters;
        QString title = {};  // empty: not judged here
    } cases[] = {
        // The converter's and the command test's panes: any name, as given.
        {"MAX1231 tests", [&] { max->FileSaveAsItemClick(); }, "", "All Files (*)", 1},
        {"command test",
         [&] {
             // New asks about saving only when the text counts as changed, so the mark is set by
             // hand; the scripted Yes then leads to the save dialog.
             cmd->Memo()->setPlainText("AC");
             cmd->Memo()->document()->setModified(true);
             cmd->FileNewItemClick();
         },
         "", "All Files (*)", 1},
        {"OR file", [&] { actions.DownloadORItem(false); }, "TXT", "Text Files (*.TXT *.txt)", 2},
        {"terminal UD dump", [&] { term->ChooseSaveFile(0, ".UD", "QUELD.UD"); }, "UD", "QUELD UD Files (*.UD *.ud)", 2,
         "Save UD file as..."},
        {"terminal capture", [&] { term->ChooseSaveFile(1, ".CAP", "QUELDII.CAP"); }, "CAP",
         "QUELD Capture Files (*.CAP *.cap)", 2, "Save capture file as..."},
        {"terminal OR file", [&] { term->ChooseSaveFile(2, ".TXT", "OR.TXT"); }, "TXT", "Text Files (*.TXT *.txt)", 2,
         "Save OR file as..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.offered.clear();
        prompts.proposals.clear();
        prompts.titles.clear();
        c.save();
        // Exactly one dialog per save; the lists were cleared just before, so nothing from the
        // previous case is counted.
        ASSERT_EQ(prompts.offered.size(), 1);
        if (!c.title.isEmpty()) {
            EXPECT_EQ(prompts.titles.first().toStdString(), c.title.toStdString());
        }
        const host::SaveTypes& t = prompts.offered.first();
        EXPECT_EQ(t.Suffix, c.suffix);
        EXPECT_EQ(t.Filters.size(), c.filters);
        if (t.Filters.size() != c.filters)
            continue;  // the windows are still closed below
        EXPECT_EQ(t.Filters.value(t.Selected), c.firstFilter);
        EXPECT_EQ(t.Filters.last(), QStringLiteral("All Files (*)"));
        // The proposed name carries the suffix offered.
        if (!prompts.proposals.first().isEmpty() && !c.suffix.isEmpty()) {
            EXPECT_TRUE(prompts.proposals.first().endsWith(u'.' + c.suffix, Qt::CaseInsensitive))
                << prompts.proposals.first().toStdString();
        }
    }
    delete term;
    delete max;
    // The cancelled save left the text marked as changed. Clearing the mark keeps the window from
    // having anything to ask while it is deleted, and the prompts are replaced only after that.
    if (cmd)
        cmd->Memo()->document()->setModified(false);
    delete cmd;
    host::SetPrompts(&r.prompts);
}

// The converter's Save As and the command test's save run the real save
// dialog: no filter of their own, and a name typed without an extension is
// saved as typed.
TEST(SaveTypes, TestPanesAreSavedUnderTheNameAsTyped)
{
    Rig r;
    TWidgetPrompts widgets;
    host::SetPrompts(&widgets);
    // Batch mode is a global switch, so its value is remembered and put back at the end.
    const bool batch = host::BatchMode();
    host::SetBatchMode(false);
    QTemporaryDir dir;
    QStringList filters;
    QString suffix;
    QString typed;
    // Takes the place of a person in the real file dialog: notes its filters and default suffix,
    // enters the name and returns what the dialog makes of it. Qt adds a default suffix to a name
    // without an extension at that point, so an unwanted one would show in the saved file. The
    // hook refers to local variables and has to be removed before they go.
    TWidgetPrompts::FileDialogHook = [&](QFileDialog& d) {
        filters = d.nameFilters();
        suffix = d.defaultSuffix();
        d.selectFile(typed);
        return d.selectedFiles().value(0);
    };
    auto* max = new TMAX1231Form(nullptr);
    QPointer<TCmdTestForm> cmd = OpenCmdTestForm(nullptr);
    ASSERT_TRUE(cmd);
    struct Case {
        const char* what;
        QString name;
        std::function<void()> save;
    } cases[] = {
        {"MAX1231 tests", dir.filePath("ADC RUN"), [&] { max->FileSaveAsItemClick(); }},
        {"command test", dir.filePath("CMDLOG"),
         [&] {
             cmd->Memo()->setPlainText("PASSED");
             cmd->Memo()->document()->setModified(true);
             cmd->FileNewItemClick();  // Yes: saved first
         }},
    };
    // The command test's question "Do you wish to save your changes?": Yes.
    TWidgetPrompts::DialogHook = [](QDialog&) { return int(QMessageBox::Yes); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        typed = c.name;
        filters.clear();
        // A value that cannot come from the dialog, so the check for an empty suffix passes only
        // if the hook really ran for this save.
        suffix = QStringLiteral("unset");
        c.save();
        EXPECT_EQ(filters, QStringList{QStringLiteral("All Files (*)")});
        EXPECT_TRUE(suffix.isEmpty()) << suffix.toStdString();
        EXPECT_TRUE(QFileInfo(c.name).isFile()) << "saved as typed";
        // The filter matches any file whose name contains the typed one, so a second copy with an
        // extension would raise the count to 2.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QFileInfo(c.name).fileName()).size(), 1);
        EXPECT_FALSE(QFileInfo::exists(c.name + ".TXT"));
    }
    // After a successful save the window remembers the name, unchanged.
    EXPECT_EQ(max->SaveFileName(), dir.filePath("ADC RUN"));
    TWidgetPrompts::FileDialogHook = nullptr;
    TWidgetPrompts::DialogHook = nullptr;
    host::SetBatchMode(batch);
    delete max;
    if (cmd)
        cmd->Memo()->document()->setModified(false);
    delete cmd;
    host::SetPrompts(&r.prompts);
}
