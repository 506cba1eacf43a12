// The field-anomaly page loader and the field-anomaly window against the
// simulated gauge: Refresh at each page base, a failed request after a good
// one, Store and Recall of the test registers, the clock panel, Show All,
// and the download road that opens the window only for anomalies.
#include "devicelink/FieldAnomalyPage.h"
#include "devicelink/test_mainroad_rig.h"
#include "service/FACodes.h"
#include "service/FAForm.h"
#include "service/FAModel.h"
#include "service/ServiceOpeners.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/gaugesim/ServiceLog.h"

#include <QAction>
#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <functional>

namespace {

// Writes a page as the hex record lines that LoadPage reads: the 256 bytes are put at base in an
// otherwise zero memory, which is then dumped from base to base + 255, both included.
QStringList PageLines(const fapage::Page& page, uint32_t base)
{
    std::string mem(base + 256, '\0');
    for (int i = 0; i < 256; ++i)
        mem[base + size_t(i)] = char(page[size_t(i)]);
    return QString::fromStdString(gaugesim::HexUpload(mem, base, base + 255)).split("\r\n", Qt::SkipEmptyParts);
}

// The model's rows follow the code table, so 0x11 is row 0 and 0xFF is row 106.
int RowOf(int code)
{
    return facodes::IndexOf(code);
}

}  // namespace

// Only the low eight bits of an address choose the entry, so 0x6441, 0x8041 and 0x0041 all hold
// the count of code 0x41. LoadPage returns the number of bytes it stored.
TEST(FieldAnomalyPage, EveryBasePutsCountsAtTheirCodes)
{
    fapage::Page page{};
    page[0x11] = 1;
    page[0x41] = 3;
    page[0xFF] = 4;
    for (uint32_t base : {0x6400u, 0x8000u, 0x0000u}) {
        SCOPED_TRACE(base);
        fapage::Page got{};
        EXPECT_EQ(fapage::LoadPage(PageLines(page, base), got), 256);
        EXPECT_EQ(got, page);
    }
    // A record that runs over the end of the page wraps within it.
    fapage::Page got{};
    // Four bytes from 0x80FE: two fill 0xFE and 0xFF, the other two go on at 0x00 and 0x01. The
    // low byte of the record's sum is 0x8C, and the checksum 0x74 brings it to zero.
    EXPECT_EQ(fapage::LoadPage({":0480FE000102030474"}, got), 4);
    EXPECT_EQ(got[0xFE], 1);
    EXPECT_EQ(got[0xFF], 2);
    EXPECT_EQ(got[0x00], 3);
    EXPECT_EQ(got[0x01], 4);
    // Lines that are no records leave the page as it was.
    fapage::Page none{};
    none[5] = 9;
    // The third line is the record from above with checksum FF instead of 74, so only its sum is
    // wrong. The entry set to 9 shows that rejected lines do not clear the page either.
    EXPECT_EQ(fapage::LoadPage({"UHFF:00:8000-80FF", "ERROR", ":0480FE0001020304FF", ":zz"}, none), 0);
    EXPECT_EQ(none[5], 9);
}

TEST(FieldAnomalyPage, HasAnomalies)
{
    struct Case { std::vector<int> offsets; bool anomalies; };
    // 0x0F, 0x10, 0xEF and 0xF0 pin the edges of the range that counts, 0x10 to 0xEF. Inside it,
    // 0x17, 0x1C, 0x86 and 0x87 are left out, so a page with nothing but these has no anomalies.
    const Case cases[] = {
        {{}, false},
        {{0x17, 0x1C, 0x86, 0x87}, false},
        {{0x00, 0x0F, 0xF0, 0xFF}, false},
        {{0x11}, true},
        {{0x10}, true},
        {{0xEF}, true},
    };
    for (const Case& c : cases) {
        fapage::Page p{};
        for (int o : c.offsets)
            p[size_t(o)] = 1;
        EXPECT_EQ(fapage::HasAnomalies(p), c.anomalies) << c.offsets.size();
    }
}

TEST(TFAForm, StoreValidation)
{
    struct Case { int value; bool time; bool testValue; };
    // A time is two decimal digits, 00 to 60, read as hex: 0x5A fails although it is less than
    // 0x60. A test value has to be in the code table: the gaps 0x20 and 0x60 fail, while 0 and
    // 0xFF pass.
    const Case cases[] = {
        {0x5A, false, true}, {0x61, false, true}, {0xF0, false, false}, {0x60, true, false},
        {0x59, true, true},  {0x00, true, true},  {0x20, true, false},  {0xFF, false, true},
        {0x0A, false, false}, {0x11, true, true}, {0xDC, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service::ValidTestTime(c.value), c.time) << std::hex << c.value;
        EXPECT_EQ(service::ValidTestValue(c.value), c.testValue) << std::hex << c.value;
    }
}

// The rev letter selects the address the page is asked from: H 0x6400, K 0x8000, M 0x0000. The
// counts must land at the same codes each time.
TEST(TFAForm, RefreshAtEachRevLevel)
{
    for (char letter : {'H', 'K', 'M'}) {
        SCOPED_TRACE(letter);
        roadrig::Rig r;
        r.dev->Model().revLetter = letter;
        r.dev->Model().anomalyPage = {};
        r.dev->Model().anomalyPage[0x11] = 1;
        r.dev->Model().anomalyPage[0x41] = 3;
        r.dev->Model().anomalyPage[0xFF] = 4;
        TFAForm w;
        w.show();
        w.RefreshItemClick();
        EXPECT_TRUE(w.PageValid());
        EXPECT_EQ(w.FAPage[0x41], 3);
        EXPECT_EQ(w.FAPage[0x11], 1);
        EXPECT_EQ(w.FAPage[0xFF], 4);
        EXPECT_TRUE(w.HasAnomalies());
        EXPECT_EQ(w.Model()->index(RowOf(0x41), 1).data().toInt(), 3);
        EXPECT_EQ(w.Model()->index(RowOf(0x41), 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
        EXPECT_EQ(w.Model()->index(RowOf(0x12), 1).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
        const char* request = letter == 'H' ? "UHFF:00:6400-64FF" : letter == 'K' ? "UHFF:00:8000-80FF" : "UHFF:00:0000-00FF";
        EXPECT_TRUE(r.Commands().contains(request));
        EXPECT_EQ(r.m->LeaseObjects(), 0);
        EXPECT_GE(r.main.endOps, 1);
    }
}

TEST(TFAForm, AFailedRequestAfterAGoodOneShowsNoStaleCounts)
{
    roadrig::Rig r;
    r.dev->Model().anomalyPage[0x41] = 3;
    TFAForm w;
    w.show();
    w.RefreshItemClick();
    ASSERT_EQ(w.FAPage[0x41], 3);
    r.sim.AddFault("UH", gaugesim::FaultKind::Error, 2);
    // A failed read has to reset the page, the table cell and the anomaly answer together. A 3
    // left over from the first read would pass for the gauge's present count.
    w.RefreshItemClick();
    EXPECT_FALSE(w.PageValid());
    EXPECT_EQ(w.FAPage[0x41], 0);
    EXPECT_FALSE(w.HasAnomalies());
    EXPECT_EQ(w.Model()->index(RowOf(0x41), 1).data().toString(), "");
    EXPECT_TRUE(w.PageStatus->text().contains("could not be read"));
    // An OK reply that holds no page is no page either.
    r.sim.SetAnswer("UH", "NOTHING HERE");
    w.RefreshItemClick();
    EXPECT_FALSE(w.PageValid());
}

TEST(TFAForm, NoGaugeEndsTheActionCleanly)
{
    roadrig::Rig r;
    // With no answer at all the window must stay usable: Refresh is enabled again, and the lease
    // and the device job are given back.
    r.sim.SetSilent(true);
    TFAForm w;
    w.RefreshItemClick();
    EXPECT_TRUE(r.prompts.Shown("QUELD Not Found"));
    EXPECT_TRUE(w.RefreshItem->isEnabled());
    EXPECT_EQ(r.m->LeaseObjects(), 0);
    EXPECT_FALSE(r.m->DeviceJob.Busy());
}

TEST(TFAForm, StoreAndRecallTheTestRegisters)
{
    roadrig::Rig r;
    gaugesim::ServiceLogDevice* svc = gaugesim::AttachServiceLog(r.sim);
    TFAForm w;
    w.ShowTestPanel(true);
    w.show();
    EXPECT_EQ(w.ClockPanel1->text(), "QUELD Date/Time:   unknown");
    struct Case { const char* time; const char* value; bool sent; };
    // Both fields are checked before anything is sent. 30 with 20 shows it: the time is good, but
    // 0x20 is a gap in the code table, so not even FT30 goes out.
    const Case cases[] = {{"5A", "11", false}, {"61", "11", false}, {"F0", "11", false}, {"30", "20", false},
                          {"60", "FF", true},  {"59", "00", true},  {"", "11", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.time) + "/" + c.value);
        // Known start values let an unchanged 0x11 prove that nothing was written, and the emptied
        // transcript leaves only this click's commands to compare.
        svc->SetTestRegisters(0x11, 0x22);
        r.sim.ClearTranscript();
        w.TimeEdit->setText(c.time);
        w.ValueEdit->setText(c.value);
        w.Button1Click();
        if (c.sent) {
            // The writes, then the gauge sleeps again.
            EXPECT_EQ(r.Commands(), (QStringList{QString("FT") + c.time, QString("FV") + c.value, "PD"}));
            EXPECT_EQ(svc->TestTime(), QString(c.time).toInt(nullptr, 16));
            EXPECT_EQ(svc->TestValue(), QString(c.value).toInt(nullptr, 16));
        } else {
            EXPECT_TRUE(r.Commands().isEmpty());
            EXPECT_EQ(svc->TestTime(), 0x11);
        }
    }
    svc->SetTestRegisters(0x45, 0x6B);
    w.Button2Click();
    EXPECT_EQ(w.TimeLabel->text(), "Current time is 0x45");
    EXPECT_EQ(w.ValueLabel->text(), "Current value is 0x6B");
    EXPECT_NE(w.RecallQUELDTime, 0.0);
    EXPECT_NE(w.RecallComputerTime, 0.0);
    w.Timer1Timer();
    EXPECT_TRUE(w.ClockPanel1->text().startsWith("QUELD Date/Time:   "));
    EXPECT_NE(w.ClockPanel1->text(), "QUELD Date/Time:   unknown");
    EXPECT_TRUE(w.ClockPanel0->text().startsWith("Computer Date/Time:   "));
    EXPECT_EQ(r.m->LeaseObjects(), 0);
}

// A register the gauge did not give is unknown, never "0x" and whatever
// came; a store the gauge did not take says which part, and a value is not
// sent after a time that was refused.
TEST(TFAForm, RegistersTheGaugeDidNotTakeOrGiveAreTold)
{
    roadrig::Rig r;
    gaugesim::ServiceLogDevice* svc = gaugesim::AttachServiceLog(r.sim);
    TFAForm w;
    w.ShowTestPanel(true);
    w.show();
    svc->SetTestRegisters(0x11, 0x22);

    // The fault meets both the write FT30 and the plain FT that Recall sends, so it serves the
    // Store and the Recall below.
    r.sim.AddFault("FT", gaugesim::FaultKind::Error, 100);
    r.sim.ClearTranscript();
    w.TimeEdit->setText("30");
    w.ValueEdit->setText("00");
    w.Button1Click();
    EXPECT_FALSE(r.Commands().contains("FV00")) << r.Commands().join(' ').toStdString();
    EXPECT_EQ(svc->TestValue(), 0x22);
    EXPECT_TRUE(r.prompts.Shown("Field Anomaly|The test registers were not stored: the QUELD answered ERROR to FT30."))
        << r.prompts.messages.join('\n').toStdString();
    // Unlike Store, Recall goes on after a refused time: the value is still read and shown.
    w.Button2Click();
    EXPECT_EQ(w.TimeLabel->text(), "Current time is unknown (the QUELD answered ERROR to FT)");
    EXPECT_EQ(w.ValueLabel->text(), "Current value is 0x22");

    r.sim.ClearFaults();
    r.sim.AddFault("FV", gaugesim::FaultKind::Silence, 100);
    // The edits still hold 30 and 00. The gauge takes the time and only FV stays unanswered, so
    // the registers are half changed and the message has to say which half.
    w.Button1Click();
    EXPECT_EQ(svc->TestTime(), 0x30);
    EXPECT_TRUE(r.prompts.Shown("Field Anomaly|The test time was stored, the test value was not: the QUELD did not "
                                "answer FV00."))
        << r.prompts.messages.join('\n').toStdString();
    w.Button2Click();
    EXPECT_EQ(w.TimeLabel->text(), "Current time is 0x30");
    EXPECT_EQ(w.ValueLabel->text(), "Current value is unknown (the QUELD did not answer FV)");
    EXPECT_EQ(r.m->LeaseObjects(), 0);
    EXPECT_FALSE(r.m->DeviceJob.Busy());
}

// The gauge's clock is known only when its date and its time both came: a
// time refused or no time leaves the clock unknown, never midnight of the
// date, also after an earlier Recall had read it; no time is asked for
// after a date that did not come.
TEST(TFAForm, AClockTimeNotReadIsUnknown)
{
    roadrig::Rig r;
    gaugesim::AttachServiceLog(r.sim);
    TFAForm w;
    w.ShowTestPanel(true);
    w.show();
    struct Case { const char* name; std::function<void()> fault; bool timeAsked; };
    // The faults are lambdas because each must start after the good Recall of its own round.
    // 25:61:00 is an answer, but no time of day.
    const Case cases[] = {
        {"TM refused", [&] { r.sim.AddFault("TM", gaugesim::FaultKind::Error, 100); }, true},
        {"TM no time", [&] { r.sim.SetAnswer("TM", "25:61:00"); }, true},
        {"DT refused", [&] { r.sim.AddFault("DT", gaugesim::FaultKind::Error, 100); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the round before. The bad time was set as an answer and not as a fault, so TM
        // needs a good answer again as well.
        r.sim.ClearFaults();
        r.sim.SetAnswer("TM", "10:30:00");
        w.Button2Click();
        ASSERT_NE(w.RecallQUELDTime, 0.0);
        ASSERT_NE(w.ClockPanel1->text(), "QUELD Date/Time:   unknown");
        c.fault();
        // The good Recall asked for TM too, so its commands must go before TM is looked for.
        r.sim.ClearTranscript();
        w.Button2Click();
        EXPECT_EQ(w.RecallQUELDTime, 0.0);
        // A timer tick after the failed Recall must not bring back the earlier clock.
        w.Timer1Timer();
        EXPECT_EQ(w.ClockPanel1->text(), "QUELD Date/Time:   unknown");
        EXPECT_EQ(r.Commands().contains("TM"), c.timeAsked) << r.Commands().join(' ').toStdString();
        EXPECT_EQ(r.m->LeaseObjects(), 0);
    }
}

TEST(TFAForm, ShowAllHidesOnlyZeroRowsWhenItRuns)
{
    fapage::Page page{};
    page[0x41] = 3;
    TFAForm w;
    w.LoadPageLines(PageLines(page, 0x8000));
    w.show();  // Show All unchecked: zero rows hidden
    EXPECT_TRUE(w.OvcTable1->isRowHidden(RowOf(0x11)));
    EXPECT_FALSE(w.OvcTable1->isRowHidden(RowOf(0x41)));
    // A new page changes counts, not which rows are hidden.
    page[0x11] = 2;
    w.LoadPageLines(PageLines(page, 0x8000));
    EXPECT_TRUE(w.OvcTable1->isRowHidden(RowOf(0x11)));
    // Triggering the unchecked item checks it and sets the row hiding anew, so 0x12 appears
    // without a count, and 0x11 with its 2.
    w.ShowAllItem->trigger();
    EXPECT_FALSE(w.OvcTable1->isRowHidden(RowOf(0x12)));
    EXPECT_FALSE(w.OvcTable1->isRowHidden(RowOf(0x11)));
}

namespace {
// The main window's part of the road: the opener of the window.
class OpeningMainWindow : public roadrig::MainWindow {
public:
    // Keeps what the rig's window does with the lines, then opens the real window, so that a
    // download runs through to the TFAForm.
    void ShowFieldAnomalies(const QStringList& lines) override
    {
        roadrig::MainWindow::ShowFieldAnomalies(lines);
        service::ShowFieldAnomalies(lines, nullptr);
    }
};
}  // namespace

TEST(TFAForm, TheDownloadRoadOpensItOnlyForAnomalies)
{
    struct Case { int offset; bool shown; };
    // Both rounds report a total of 5, so the page decides: 0x17 is a code that HasAnomalies
    // leaves out, 0x41 is not.
    for (const Case c : {Case{0x17, false}, Case{0x41, true}}) {
        SCOPED_TRACE(c.offset);
        roadrig::Rig r;
        OpeningMainWindow main;
        host::SetMainWindow(&main);
        settings::Current().AdvancedMode = true;
        r.dev->Model().anomalyTotal = 5;
        r.dev->Model().anomalyPage = {};
        r.dev->Model().anomalyPage[size_t(c.offset)] = 5;
        r.prompts.saveAs = r.docs + "WELL.VN2";
        ASSERT_TRUE(r.Download());
        TFAForm* w = service::FieldAnomalyWindow();
        EXPECT_EQ(w != nullptr && w->isVisible(), c.shown);
        if (w) {
            EXPECT_EQ(w->FAPage[size_t(c.offset)], 5);
            w->close();
            // The window is gone only some time after close(), so the test waits for the pointer
            // to clear. From here on w must not be used.
            ASSERT_TRUE(testsupport::WaitFor([] { return service::FieldAnomalyWindow() == nullptr; }));
        }
        // Both settings are program-wide. The main window has to be put back before the round
        // ends, because main is destroyed then, ahead of r.
        settings::Current().AdvancedMode = false;
        host::SetMainWindow(&r.main);
    }
}
