// The status window's texts and its channel rows.
#include "app/Status.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <gtest/gtest.h>

namespace {

TEST(StatusFormat, SampleRate)
{
    // Rates are in hundredths of a second: 6000 is one minute and 360000 one hour. From 100 up the
    // odd hundredths are dropped, so 150 gives one second. Below 100 the rates 10, 33 and 50 have
    // a text here, while 0, 15 and 99 are unknown.
    const struct { long long i; const char* text; } cases[] = {
        {100, "00:00:01"}, {99, "unknown"}, {0, "unknown"}, {15, "unknown"}, {33, "00:00:00.33"},
        {10, "00:00:00.10"}, {50, "00:00:00.50"}, {6000, "00:01:00"}, {360000, "01:00:00"}, {150, "00:00:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusfmt::SampleRateText(c.i), c.text) << c.i;
}

TEST(StatusFormat, RevLetterCaptionAndPowerDown)
{
    // The letter runs on from B by the revision number, so 5 gives G and 12 gives N, but 3 shares
    // the D of 2. Outside the range, as with 0 and 13, the letter is an underscore and the power
    // down text empty. The 3300.0 passed below is in thousandths of a volt and shows from revision
    // 5 on; 2 and 3 show "rev. D" instead.
    const struct { int rev; const char* caption; const char* powerDown; } cases[] = {
        {3, "QUELD Status (rev. D)", "rev. D"},   {2, "QUELD Status (rev. D)", "rev. D"},
        {5, "QUELD Status (rev. G)", "3.300 Volts"}, {9, "QUELD Status (rev. K)", "3.300 Volts"},
        {12, "QUELD Status (rev. N)", "3.300 Volts"}, {13, "QUELD Status (rev. _)", ""},
        {0, "QUELD Status (rev. _)", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusfmt::CaptionText(c.rev), c.caption) << c.rev;
        EXPECT_EQ(statusfmt::PowerDownText(c.rev, 3300.0), c.powerDown) << c.rev;
    }
}

// Bit 0x20 means recording and 0x40 programmed; the low bits of 0x47 do not change the text. With
// both bits set there is no text at all, which callers must check before they dereference the
// result. An int of -1 has every bit set, so it has to be caught before the bits are tested.
TEST(StatusFormat, StatusByteAndUnknowns)
{
    EXPECT_EQ(*statusfmt::StatusText(0x00), "Not Recording");
    EXPECT_EQ(*statusfmt::StatusText(0x20), "Recording");
    EXPECT_EQ(*statusfmt::StatusText(0x47), "Programmed");
    EXPECT_FALSE(statusfmt::StatusText(0x60).has_value());
    // A status that was not read never reads as "Not Recording".
    EXPECT_EQ(*statusfmt::StatusText(-1), "unknown");
    EXPECT_EQ(statusfmt::MemoryFreeText(-1), "unknown");
    EXPECT_EQ(statusfmt::MemoryFreeText(87.456), "87.46%");
}

TEST(StatusFormat, PressureWindowAndDates)
{
    EXPECT_EQ(*statusfmt::WindowText(1500, 0), "1.50 PSI");
    // The window is in thousandths of a psi: 1000000 is 1000 psi, shown in bar with three
    // decimals. The expected text fixes the factor near 0.068946, so a differently rounded factor
    // would fail here.
    EXPECT_EQ(*statusfmt::WindowText(1000000, 1), "68.946 Bar");
    // Units other than 0 and 1 need not have a text; 2 gives an empty optional rather than a wrong
    // unit.
    EXPECT_FALSE(statusfmt::WindowText(1000, 2).has_value());
    EXPECT_EQ(statusfmt::ShortDateText(DMYToDate(5, 3, 2024)), "Mar. 5, 2024");
    EXPECT_EQ(statusfmt::LongDateText(DMYToDate(15, 9, 2024)), "September 15, 2024");
    // The seconds are cut off, not rounded: 10:30:15 shows as 10:30.
    EXPECT_EQ(statusfmt::ClockHmText(HMSToHundredths(10, 30, 15)), "10:30");
}

// A status document with n columns of the given kinds.
std::unique_ptr<DFileVKT> Doc(std::initializer_list<int> kinds)
{
    auto d = std::make_unique<DFileVKT>();
    // The records get one column for each kind before the loop below asks for Column(i).
    d->Records->Resize(static_cast<int>(kinds.size()), 0);
    d->ColumnCount = static_cast<uint8_t>(kinds.size());
    int i = 0;
    for (int k : kinds) {
        DColVKT* c = d->Column(i);
        c->Kind = k;
        CopyText(c->Name, "COL" + std::to_string(i));
        // The numbers differ by column, so a row that reads the wrong column shows it. Column 2,
        // for example, has the minimum 12, the maximum 22 and a range from 2.
        c->Min.Value = 10.0f + i;
        c->Max.Value = 20.0f + i;
        c->RangeMin = 1.0 * i;
        // A span and not an upper end: the top of the range is RangeMin + RangeSpan, for column 2
        // that is 2 + 100 = 102.00.
        c->RangeSpan = 100.0;
        // Six decimals, so that the text with five has to round: 1000.123456 becomes 1000.12346.
        c->Factor = 1000.123456 + i;
        ++i;
    }
    return d;
}

TEST(StatusFormat, ChannelRowsFollowActiveChannels)
{
    auto d = Doc({0, 1, 2, 17});
    auto rows = statusfmt::ChannelRows(*d, "0123", 0);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(rows[r].state, "Active");
        EXPECT_EQ(*rows[r].label, QString("COL%1").arg(r));
        EXPECT_TRUE(rows[r].enabled);
    }
    EXPECT_FALSE(rows[0].type.has_value());  // row 0's type text stays
    EXPECT_EQ(*rows[3].type, "Sys Temp");
    EXPECT_EQ(*rows[2].rangeMax, "102.00");

    auto d2 = Doc({1, 2});
    // The digits name the active rows, and the document's columns are dealt out to them in order:
    // row 1 gets column 0 and row 3 gets column 1. Row number and column number agree only when no
    // channel before the row is missing.
    rows = statusfmt::ChannelRows(*d2, "13", 0);
    EXPECT_EQ(rows[0].state, "Not Active");
    EXPECT_EQ(*rows[0].label, "N/A");
    EXPECT_EQ(*rows[0].min, "N/A");
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_EQ(*rows[1].label, "COL0");
    EXPECT_FALSE(rows[2].visible);
    EXPECT_EQ(*rows[3].label, "COL1");
}

TEST(StatusFormat, NotApplicableValuesBarAndTurbine)
{
    auto d = Doc({0, 3, 2});
    // A minimum above the maximum, as before any reading, shows as N/A. The pair is 10000 and
    // -10000 for the column of kind 0, and 1000000 and -1000000 for the one of kind 2.
    d->Column(0)->Min.Value = 10000.0f;
    d->Column(0)->Max.Value = -10000.0f;
    d->Column(2)->Min.Value = 1000000.0f;
    d->Column(2)->Max.Value = -1000000.0f;
    auto rows = statusfmt::ChannelRows(*d, "012", 0);
    EXPECT_EQ(*rows[0].min, "N/A");
    EXPECT_EQ(*rows[0].max, "N/A");
    EXPECT_EQ(*rows[2].min, "N/A");
    EXPECT_EQ(*rows[2].max, "N/A");
    // Kind 3: the first column's factor with five decimals.
    EXPECT_EQ(*rows[1].rangeMin, "1000.12346");
    EXPECT_EQ(*rows[1].rangeMax, "(Factor)");

    auto b = Doc({0, 1});
    b->Column(0)->Min.Value = 1000.0f;
    // Unit 1 converts row 0 alone: 1000 psi becomes 68.946 bar, while row 1 keeps its 11.00.
    rows = statusfmt::ChannelRows(*b, "01", 1);
    EXPECT_EQ(*rows[0].min, "68.946");  // bar, three decimals
    EXPECT_EQ(*rows[1].min, "11.00");   // rows 1-3 stay as sent
    // For a unit it does not know, row 0 carries no minimum instead of an unconverted number.
    rows = statusfmt::ChannelRows(*b, "01", 7);
    EXPECT_FALSE(rows[0].min.has_value());
}

TEST(TStatusForm, FillsTheWindow)
{
    // The settings and the run state are shared by the whole test program, so the test sets what
    // its texts depend on.
    settings::Current().AdvancedMode = false;
    settings::Current().PressureUnits = 0;
    TStatusForm form;
    auto d = Doc({0, 1});
    d->StatusByte = 0x20;
    d->SampleRate = 33;
    d->SampleWindow = 2000;
    d->RecordCount = 1234;
    d->MemoryFree = 55.5f;
    d->BatteryVoltage = 3.6f;
    d->ClockDate = DMYToDate(15, 3, 2024);
    d->ClockTime = HMSToHundredths(10, 30, 0);
    // A zero date stands for no date: both the time and the date cell of grid row 1 then read N/A.
    d->EndDate = 0;
    d->StartDate = DMYToDate(14, 3, 2024);
    d->StartTime = HMSToHundredths(8, 0, 0);
    CopyText(d->WellName, "WELL A");
    CopyText(d->SerialNumber, "12345");
    // The form takes over the document and d is empty afterwards; later changes go through
    // StatusFile().
    form.TakeStatusFile(std::move(d));
    // Has to be set before FillStatusTable, whose channel rows depend on it: rows 0 and 1 are
    // active and use columns 0 and 1.
    host::Run().ActiveChannels = "01";
    form.ShowStatus();
    form.FillStatusTable();
    EXPECT_EQ(form.StatusPnl1ValueStatus->text(), "Recording");
    EXPECT_EQ(form.StatusPnl1ValueSN->text(), "12345");
    EXPECT_EQ(form.StatusPnl1ValueReadings->text(), "1234");
    EXPECT_EQ(form.StatusPnl1ValueMemFree->text(), "55.50%");
    EXPECT_EQ(form.StatusPnl1ValueRate->text(), "00:00:00.33");
    EXPECT_EQ(form.StatusPnl1ValueWindow->text(), "2.00 PSI");
    EXPECT_EQ(form.StatusPnl1ValueWellname->text(), "WELL A");
    EXPECT_EQ(form.GridText(0, 1), "10:30");
    EXPECT_EQ(form.GridText(0, 2), "Mar. 15, 2024");
    EXPECT_EQ(form.GridText(1, 1), "N/A");
    EXPECT_EQ(form.GridText(1, 2), "N/A");
    EXPECT_EQ(form.GridText(2, 1), "08:00");
    EXPECT_EQ(form.StatusPnl3ValueChnl[1]->text(), "Active");
    EXPECT_EQ(form.StatusPnl3ValueLabel[1]->text(), "COL1");
    EXPECT_EQ(form.StatusPnl3ValueChnl[2]->text(), "Not Active");
    // The form is never shown, so isVisible() would be false for every child. isHidden() and
    // isVisibleTo() tell what the form itself has hidden.
    EXPECT_TRUE(form.StatusPnl3ValueLabel[2]->isHidden());
    EXPECT_FALSE(form.StatusPnl1ValuePowerDown->isVisibleTo(&form));

    // Both bits set: the status text stays.
    form.StatusFile()->StatusByte = 0x60;
    form.ShowStatus();
    EXPECT_EQ(form.StatusPnl1ValueStatus->text(), "Recording");
    // Puts all eight channels back, since the run state outlives this test.
    host::Run().ActiveChannels = "01234567";
}

TEST(TStatusForm, NoFileChangesNothing)
{
    // The form has taken no document, so both calls must leave the texts it was built with.
    TStatusForm form;
    form.ShowStatus();
    form.FillStatusTable();
    EXPECT_EQ(form.StatusPnl1ValueStatus->text(), "Not Recording");
    EXPECT_EQ(form.StatusPnl1ValueRate->text(), "00:00:05.00");
}

// Update and the status value give their hints short as tool tips and
// long in the window's own status bar.
TEST(TStatusForm, HintsSplitIntoTipAndStatusBar)
{
    TStatusForm form;
    struct Case {
        QWidget* w;
        const char* tip;
        const char* status;
    } cases[] = {
        {form.StatusButtonUpdate, "Update", "Read the status of the QUELD again"},
        {form.StatusPnl1ValueStatus, "Status of QUELD recording", "Status of QUELD recording"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.w->toolTip(), c.tip);
        EXPECT_EQ(c.w->statusTip(), c.status);
        // Stands in for the mouse resting on the widget. Qt hands a status tip event on from
        // widget to parent until it is taken, so sending it to the child also tests the way up to
        // the window's status bar.
        QStatusTipEvent hover(c.w->statusTip());
        QCoreApplication::sendEvent(c.w, &hover);
        EXPECT_EQ(form.StatusStatusBar->currentMessage(), c.status);
    }
}

}  // namespace
