// The programme window without a gauge: the stored check marks, the
// turbine multiplier, the summary, the set-up it hands the runner; the
// date picker's moves.
#include "programming/Program.h"
#include "programming/Datetimepickerex.h"
#include "platform/IniFile.h"
#include "devicelink/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using programming::ProgramDefaults;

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
    std::array<uint8_t, 256> keys{};
    EXPECT_FALSE(TDateTimePickerEx::IsNumericPressed(keys));
    keys[0x65] = 0x80;
    EXPECT_TRUE(TDateTimePickerEx::IsNumericPressed(keys));
    keys = {};
    keys[0x41] = 0x80;
    EXPECT_FALSE(TDateTimePickerEx::IsNumericPressed(keys));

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
