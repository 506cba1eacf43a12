// The programme window without a gauge: the stored check marks, the
// turbine multiplier, the summary, the set-up it hands the runner; the
// date picker's moves.
#include "program_rig.h"

#include "programming/Program.h"
#include "programming/Datetimepickerex.h"
#include "programming/ProgramSequence.h"
#include "platform/IniFile.h"
#include "devicelink/Settings.h"
#include "tools/gaugesim/GaugeState.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

using programming::ProgramDefaults;

namespace {

// Presses the window's send button on the rig's gauge; the commands the
// gauge got.
QStringList SendFromWindow(programrig::Rig& rig, TProgramForm& w)
{
    // A window on the stack: its close must not free it (the lease's end
    // lets events through while the gauge goes to sleep).
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.Module = rig.m.get();
    PortLease lease(*rig.m);
    EXPECT_TRUE(mainroad::FindQUELD(*rig.m));
    rig.sim.ClearTranscript();
    w.ButtonOKClick();
    return rig.ProgramCommands();
}

QByteArray FileBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(ProgramDefaults, TwentySixCheckMarksRoundTrip)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("KESTROM.INI");
    ProgramDefaults d;
    for (int i = 0; i < ProgramDefaults::kCount; ++i)
        d.checked[static_cast<std::size_t>(i)] = (i % 3) == 0;
    platform::IniFile ini;
    ini.Load(file);
    d.Save(ini);
    ASSERT_TRUE(ini.Save());
    platform::IniFile back(file);
    ProgramDefaults e;
    e.Load(back);
    EXPECT_EQ(e.checked, d.checked);
    EXPECT_TRUE(back.ValueExists("TProgramForm", "CH1DPItem.Checked"));
    e.ResetAll();
    EXPECT_EQ(e.IntervalChoice(), 0);
    EXPECT_EQ(e.WindowChoice(), 0);
    EXPECT_FALSE(e.Get("CH1EnableItem"));
    EXPECT_EQ(e.TypeChoice(1), 0);
    EXPECT_TRUE(e.Get("TimeSystemItem"));
}

TEST(TProgramForm, TurbineSummaryAndSetUp)
{
    settings::Current().AdvancedMode = true;
    settings::Current().PressureUnits = 0;
    settings::Current().RecordTemperatureDefault = false;
    QTemporaryDir dir;
    TProgramForm w(nullptr, 9, 4, dir.filePath("KESTROM.INI"));
    w.Module = nullptr;
    EXPECT_EQ(w.ComboBoxMeterSize->currentIndex(), 2);
    EXPECT_EQ(w.LabelMultiplierFactor->text(), "Multiplier factor is set to: 1.2203");
    w.RadioButtonBbls->setChecked(true);
    w.RadioButtonDay->setChecked(true);
    w.MeterSizeChange();
    EXPECT_EQ(w.LabelMultiplierFactor->text(), "Multiplier factor is set to: 0.69734");
    w.ComboBoxMeterSize->setCurrentIndex(11);
    w.MeterSizeChange();
    w.ProgramCH4CheckBox->setChecked(true);
    w.MeterSizeChange();
    EXPECT_FALSE(w.RadioButtonGals->isEnabled());
    EXPECT_EQ(w.TurbineMultiplier, 1.0f);

    w.ProgramCHCheckBox[0]->setChecked(true);
    w.ChannelBoxClick(1);
    w.ProgramCHComboBox[0]->setCurrentIndex(2);
    w.ChannelTypeChange(1);
    EXPECT_EQ(w.ProgramCHValueMax[0]->value(), 150);
    w.ProgramCHValueMax[0]->setValue(5000);
    EXPECT_EQ(w.ProgramCHValueMax[0]->value(), 5000);  // d/p cell on channel 1
    w.ProgramCHComboBox[1]->setCurrentIndex(2);
    w.ChannelTypeChange(2);
    w.ProgramCHValueMax[1]->setValue(5000);
    EXPECT_EQ(w.ProgramCHValueMax[1]->value(), 1000);  // limit of channel 2
    w.BuildProgramSummary();
    EXPECT_EQ(w.ActivePanels[1]->text(), "CH1: DP Cell");
    EXPECT_EQ(w.ActivePanels[2]->text(), "CH2: Inactive");
    EXPECT_EQ(w.ActivePanels[0]->text(), "CH0: 1 sec, 0 PSI");
    EXPECT_EQ(w.ProgramCH3ComboBox->itemText(11), "Temperature");

    const programming::ProgramSetup s = w.Setup();
    EXPECT_TRUE(s.channel[0].active);
    EXPECT_EQ(s.channel[0].typeItem, 2);
    EXPECT_EQ(s.channel[0].maximum, 5000);
    EXPECT_FALSE(s.unitButtonsEnabled);
    EXPECT_EQ(s.meterText, "Pulses per Second");
    EXPECT_EQ(s.channel[0].maskSource, 0);
    settings::Current().AdvancedMode = false;
}

// The footer's panels keep their texts whole when the start is a date and
// time ("Start: 12/16/26 04:39") beside the clock, in a long time format too.
TEST(TProgramForm, FooterPanelsShowTheirTextsWhole)
{
    const QLocale saved;
    for (bool advanced : {false, true})
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        settings::Current().AdvancedMode = advanced;
        TProgramForm w(nullptr, 9, 4, QString());
        w.Module = nullptr;
        w.show();
        QApplication::processEvents();
        w.ProgramCheckStartTime->click();
        ASSERT_FALSE(w.ProgramCheckStartTime->isChecked());
        w.ProgramValueStartTime->setTime(QTime(23, 59));
        w.SetProgressText("Checking Memory Erase...");
        w.ClockTick();
        // A panel's new size reaches the window in a few layout rounds.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        ASSERT_TRUE(w.TimePanels[1]->text().startsWith("Start: ")) << w.TimePanels[1]->text().toStdString();
        for (QLabel* panel : {w.ActivePanels[0], w.ActivePanels[1], w.ActivePanels[2], w.TimePanels[0],
                              w.TimePanels[1], w.ProgramPanels[0], w.ProgramPanels[1]}) {
            const int need = panel->fontMetrics().horizontalAdvance(panel->text());
            EXPECT_GE(panel->contentsRect().width(), need)
                << locale.name().toStdString() << ": \"" << panel->text().toStdString() << "\" is cut";
        }
        EXPECT_LE(w.frameGeometry().width(), 1366);
    }
    QLocale::setDefault(saved);
    settings::Current().AdvancedMode = false;
}

TEST(TProgramForm, IntervalRuleOnOldGauges)
{
    settings::Current().AdvancedMode = false;
    TProgramForm w(nullptr, 4, 1, QString());
    w.ProgramIntervalComboBox->setCurrentIndex(11);
    w.ProgramCHCheckBox[0]->setChecked(true);
    w.ChannelBoxClick(1);
    EXPECT_FALSE(w.ProgramCHCheckBox[0]->isChecked());  // below 2 s: no external transducer
}

TEST(TDateTimePickerEx, DigitsAndCalendarMoveToTheNextSection)
{
    {
        // The programme window's start date typed as six digits, without
        // a separator or an arrow key: each section moves on by itself,
        // and the gauge is given the date typed.
        programrig::Rig rig;
        TProgramForm w(nullptr, 9, 4, QString());
        w.show();
        w.ProgramCheckStart->click();  // Start Now off
        ASSERT_FALSE(w.ProgramCheckStartTime->isChecked());
        const QDate day = QDate::currentDate().addDays(1);
        TDateTimePickerEx& date = *w.ProgramValueStartDate;
        ASSERT_TRUE(date.isEnabled());
        date.setFocus();
        date.setCurrentSectionIndex(0);
        QTest::keyClicks(&date, day.toString("MMddyy"));
        EXPECT_EQ(date.date().toString(Qt::ISODate).toStdString(), day.toString(Qt::ISODate).toStdString());
        w.ProgramValueStartTime->setTime(QTime(10, 30));
        const QStringList sent = SendFromWindow(rig, w);
        ASSERT_EQ(w.LastOutcome.result, programming::ProgramResult::Programmed) << sent.join(' ').toStdString();
        EXPECT_TRUE(sent.contains("SR10:30 " + day.toString("MM/dd/yy"))) << sent.join(' ').toStdString();
        EXPECT_EQ(gaugesim::DateTimeOf(rig.sim.State().model.start).toString(Qt::ISODate).toStdString(),
                  QDateTime(day, QTime(10, 30)).toString(Qt::ISODate).toStdString());
    }

    TDateTimePickerEx p;
    p.setDate(QDate(2026, 12, 24));
    p.show();
    p.setFocus();
    p.setCurrentSectionIndex(0);
    QTest::keyClick(&p, Qt::Key_0);
    QTest::keyClick(&p, Qt::Key_3);
    EXPECT_EQ(p.currentSectionIndex(), 1);
    QTest::keyClick(&p, Qt::Key_A);
    EXPECT_EQ(p.currentSectionIndex(), 1);
    int closeUps = 0;
    p.OnCloseUp = [&] { ++closeUps; };
    p.DoCloseUp();
    EXPECT_EQ(closeUps, 1);
    EXPECT_EQ(p.currentSectionIndex(), 2);
}

// A date chosen from the drop-down calendar moves the edit one section on,
// whether the person clicked the day or moved to it with the arrow keys
// and pressed Return: the popup is opened from its arrow, as a person does.
TEST(TDateTimePickerEx, ChoosingFromTheCalendarByClickOrReturnMovesOn)
{
    for (const bool byReturn : {false, true}) {
        SCOPED_TRACE(byReturn ? "Return" : "click");
        QWidget top;
        auto* p = new TDateTimePickerEx(&top);
        p->setDate(QDate(2026, 12, 24));
        top.show();
        top.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
        p->setFocus();
        ASSERT_TRUE(testsupport::WaitFor([&] { return p->hasFocus(); }));
        p->setCurrentSectionIndex(0);
        int closeUps = 0;
        p->OnCloseUp = [&] { ++closeUps; };
        QStyleOptionComboBox opt;
        opt.initFrom(p);
        opt.editable = true;
        opt.subControls = QStyle::SC_All;
        const QRect arrow = p->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, p);
        ASSERT_TRUE(arrow.isValid());
        QTest::mouseClick(p, Qt::LeftButton, Qt::NoModifier, arrow.center());
        QCalendarWidget* cal = p->calendarWidget();
        ASSERT_TRUE(testsupport::WaitFor([&] { return cal->isVisible(); }));
        auto* days = cal->findChild<QTableView*>();
        ASSERT_NE(days, nullptr);
        QTest::keyClick(days, Qt::Key_Right);  // the next day
        ASSERT_EQ(cal->selectedDate(), QDate(2026, 12, 25));
        if (byReturn) {
            QTest::keyClick(days, Qt::Key_Return);
        } else {
            const QRect cell = days->visualRect(days->currentIndex());
            QTest::mouseClick(days->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        }
        EXPECT_TRUE(testsupport::WaitFor([&] { return !cal->isVisible() && closeUps > 0; }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(p->date(), QDate(2026, 12, 25));
        EXPECT_EQ(closeUps, 1);
        EXPECT_EQ(p->currentSectionIndex(), 1) << "the edit moved from the month to the day";
    }
}

// What the summary shows is what is sent: the system channel goes out
// whenever its box is checked, in advanced mode or not.
TEST(TProgramForm, SystemChannelSummaryIsWhatTheGaugeGets)
{
    const struct {
        bool advanced, checked;
    } cases[] = {{false, true}, {true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advanced ? "advanced" : "standard");
        programrig::Rig rig;
        settings::Current().AdvancedMode = c.advanced;
        settings::Current().RecordTemperatureDefault = c.checked;
        TProgramForm w(nullptr, 9, 4, QString());
        w.BuildProgramSummary();
        EXPECT_EQ(w.ProgramPanels[1]->text(), c.checked ? "CH3 (System): Temperature" : "CH3 (System): Inactive");
        EXPECT_EQ(w.Setup().systemActive && w.Setup().systemEnabled, c.checked);
        const QStringList sent = SendFromWindow(rig, w);
        EXPECT_EQ(w.LastOutcome.result, programming::ProgramResult::Programmed);
        for (const char* cmd : {"MA3:12", "ET6SYSVAL", "EC3I17", "AC3"})
            EXPECT_EQ(sent.contains(cmd), c.checked) << cmd << ": " << sent.join(' ').toStdString();
        EXPECT_LT(sent.indexOf("AC0"), sent.indexOf("SR"));
        settings::Current().AdvancedMode = false;
        settings::Current().RecordTemperatureDefault = false;
    }
}

// Rev 1 to 5: the menu's "1 Second Interval" and the Defaults reset keep
// the rule as the list does; the gauge never gets a 1 s interval with an
// external transducer.
TEST(TProgramForm, IntervalRuleHoldsForTheMenuItems)
{
    programrig::Rig rig;
    rig.SetGauge(11, 'F');  // rev level 4
    TProgramForm w(nullptr, 4, 4, QString());
    w.ProgramIntervalComboBox->setCurrentIndex(10);
    w.ProgramCHCheckBox[0]->setChecked(true);
    w.ChannelBoxClick(1);
    ASSERT_TRUE(w.ProgramCHCheckBox[0]->isChecked());
    for (const char* item : {"SecInterval1Item", "ResetInternalItem"}) {
        SCOPED_TRACE(item);
        rig.prompts.messages.clear();
        w.ProgramIntervalComboBox->setCurrentIndex(10);
        w.Items[item]->trigger();
        EXPECT_TRUE(rig.prompts.Shown(programming::kIntervalMessage));
        EXPECT_EQ(w.ProgramIntervalComboBox->currentIndex(), 10);
    }
    const QStringList sent = SendFromWindow(rig, w);
    EXPECT_TRUE(sent.contains("SI00:00:02")) << sent.join(' ').toStdString();
    EXPECT_FALSE(sent.contains("SI00:00:01"));
    EXPECT_TRUE(sent.contains("AC1"));
}

// A settings file is never written over with less than it held: the
// programme window keeps one with a damaged line as ".bad" (and says so)
// before its defaults go in beside the lines that were read; a good one
// keeps its other sections.
TEST(TProgramForm, SettingsFileThatDidNotLoadIsKeptAsBad)
{
    testsupport::RecordingPrompts prompts;
    host::SetPrompts(&prompts);
    const QByteArray good = "[II]\r\nSource_Type=VN2\r\n[PortMap]\r\nCOM7=/dev/pts/3\r\n";
    const QByteArray damaged = "[II]\r\nSource_Type=VN2\x01\r\n[PortMap]\r\nCOM7=/dev/pts/3\r\n";
    for (const QByteArray& before : {good, damaged}) {
        const bool isDamaged = before == damaged;
        SCOPED_TRACE(isDamaged ? "damaged" : "good");
        QTemporaryDir dir;
        const QString file = dir.filePath("KESTROM.INI");
        testsupport::WriteFileBytes(file.toStdString(), before.toStdString());
        prompts.messages.clear();
        {
            TProgramForm w(nullptr, 9, 4, file);
            w.close();
        }
        platform::IniFile after(file);
        EXPECT_TRUE(after.SectionExists("TProgramForm"));
        if (isDamaged) {
            EXPECT_EQ(FileBytes(file + ".bad"), before);
            EXPECT_TRUE(prompts.Shown(file + ".bad"));
            EXPECT_EQ(after.ReadString("PortMap", "COM7"), "/dev/pts/3");
        } else {
            EXPECT_FALSE(QFile::exists(file + ".bad"));
            EXPECT_TRUE(after.SectionExists("II"));
            EXPECT_EQ(after.ReadString("PortMap", "COM7"), "/dev/pts/3");
        }
    }
    host::SetPrompts(nullptr);
}

// Typed digits: each completed section moves on; a digit the section
// refuses does not, and the date is the one typed.
TEST(TDateTimePickerEx, TypedDigitsGiveTheTypedDate)
{
    const struct {
        QList<Qt::Key> keys;
        QDate date;
    } cases[] = {
        {{Qt::Key_0, Qt::Key_1, Qt::Key_0, Qt::Key_2, Qt::Key_2, Qt::Key_7}, QDate(2027, 1, 2)},
        {{Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_1, Qt::Key_2, Qt::Key_8}, QDate(2028, 12, 31)},
        {{Qt::Key_0, Qt::Key_3, Qt::Key_0, Qt::Key_5, Qt::Key_2, Qt::Key_6}, QDate(2026, 3, 5)},
        // "13" is no month: the 3 is refused and the month waits for its
        // second digit.
        {{Qt::Key_1, Qt::Key_3, Qt::Key_2, Qt::Key_2, Qt::Key_5, Qt::Key_2, Qt::Key_6}, QDate(2026, 12, 25)},
    };
    for (const auto& c : cases)
      for (bool selected : {false, true}) {
        TDateTimePickerEx p;
        p.setDate(QDate(2026, 12, 24));
        p.show();
        p.setFocus();
        p.setCurrentSectionIndex(0);  // the cursor in the month, or the month selected
        if (selected)
            p.setSelectedSection(p.currentSection());
        for (Qt::Key k : c.keys)
            QTest::keyClick(&p, k);
        EXPECT_EQ(p.date(), c.date) << p.date().toString("MM/dd/yyyy").toStdString() << " for "
                                    << c.date.toString("MM/dd/yyyy").toStdString();
    }
}

// The gauge takes a start as hours and minutes: the start field shows and
// hands on just that, and the recording begins at the minute shown.
TEST(TProgramForm, StartFieldHoldsTheMinuteTheGaugeStartsAt)
{
    programrig::Rig rig;
    TProgramForm w(nullptr, 9, 4, QString());
    w.ProgramCheckStart->click();  // Start Now off
    ASSERT_FALSE(w.ProgramCheckStartTime->isChecked());
    const QDateTime ahead = QDateTime::currentDateTime().addSecs(2 * 3600);
    w.ProgramValueStartDate->setDate(ahead.date());
    w.ProgramValueStartTime->setTime(QTime(ahead.time().hour(), ahead.time().minute(), 56));
    const QString shown = w.ProgramValueStartTime->text();
    EXPECT_EQ(shown.toStdString(), ahead.time().toString("HH:mm").toStdString()) << "the field shows what the gauge gets";
    EXPECT_EQ(w.Setup().startTime.toString("HH:mm:ss").toStdString(),
              QTime(ahead.time().hour(), ahead.time().minute()).toString("HH:mm:ss").toStdString());
    const QStringList sent = SendFromWindow(rig, w);
    ASSERT_EQ(w.LastOutcome.result, programming::ProgramResult::Programmed) << sent.join(' ').toStdString();
    EXPECT_TRUE(sent.contains("SR" + shown + ' ' + ahead.date().toString("MM/dd/yy"))) << sent.join(' ').toStdString();
    gaugesim::GaugeState& st = rig.sim.State();
    const QDateTime start(ahead.date(), QTime::fromString(shown, "HH:mm"));
    rig.sim.AdvanceClock(int(st.NowDateTime().secsTo(start)) - 1);
    st.Tick();
    EXPECT_FALSE(st.model.recording) << "not before the start";
    rig.sim.AdvanceClock(2);
    st.Tick();
    ASSERT_TRUE(st.model.recording);
    EXPECT_EQ(gaugesim::DateTimeOf(st.model.start).toString(Qt::ISODate).toStdString(),
              start.toString(Qt::ISODate).toStdString())
        << "the recording's first stamp is the start shown";
}

// A rev 1 to 5 gauge with the 1 s interval and no external channel: the
// window opens (again and again) without the interval message; a click
// that turns a channel on still meets the rule.
TEST(TProgramForm, OpeningWithoutAnExternalChannelShowsNoIntervalMessage)
{
    testsupport::RecordingPrompts prompts;
    host::SetPrompts(&prompts);
    settings::Current().AdvancedMode = false;
    settings::Current().RecordTemperatureDefault = false;
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        prompts.messages.clear();
        TProgramForm w(nullptr, 4, 1, QString());
        w.show();
        QApplication::processEvents();
        ASSERT_EQ(w.ProgramIntervalComboBox->currentIndex(), 11);
        EXPECT_FALSE(w.ProgramCHCheckBox[0]->isChecked());
        EXPECT_FALSE(prompts.Shown(programming::kIntervalMessage)) << prompts.messages.join('\n').toStdString();
        if (opening == 2) {
            w.ProgramCHCheckBox[0]->click();
            EXPECT_TRUE(prompts.Shown(programming::kIntervalMessage));
            EXPECT_FALSE(w.ProgramCHCheckBox[0]->isChecked());
        }
        w.hide();
    }
    host::SetPrompts(nullptr);
}

// Cancel, Escape and File > Exit while the programme goes out leave the
// window open over the run, which goes on to its end and closes the
// window with its own result.
TEST(TProgramForm, CancelWhileTheProgrammeRunsKeepsTheWindowUntilItsEnd)
{
    programrig::Rig rig;
    TProgramForm w(nullptr, 9, 4, QString());
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.Module = rig.m.get();
    w.show();
    QApplication::processEvents();
    PortLease lease(*rig.m);
    ASSERT_TRUE(mainroad::FindQUELD(*rig.m));
    rig.sim.ClearTranscript();
    bool pressed = false, stayed = false, cancelOff = false, exitOff = false;
    rig.sim.AddInputFilter([&](QByteArray& bytes) {
        if (pressed || !bytes.startsWith("SI"))
            return false;
        pressed = true;
        cancelOff = !w.ProgramButtonCancel->isEnabled();
        exitOff = !w.Items["FileExitItem"]->isEnabled();
        w.ProgramButtonCancel->click();
        QTest::keyClick(&w, Qt::Key_Escape);
        w.Items["FileExitItem"]->trigger();
        w.reject();
        stayed = w.isVisible();
        return false;
    });
    QTest::mouseClick(w.ButtonOK, Qt::LeftButton);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(cancelOff);
    EXPECT_TRUE(exitOff);
    EXPECT_TRUE(stayed) << "the window went while the programme was being sent";
    EXPECT_EQ(w.LastOutcome.result, programming::ProgramResult::Programmed);
    EXPECT_EQ(w.result(), recordingactions::kModalYes);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.ProgramButtonCancel->isEnabled());
    EXPECT_EQ(rig.ProgramCommands().last(), "SR");
}
