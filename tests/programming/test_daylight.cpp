// The daylight-saving dialog: what it shows of the values, that OK stores
// nothing, and the opener that builds it afresh from the data module.
#include "programming/Daylight.h"
#include "programming/Datetimepickerex.h"
#include "devicelink/Datamod.h"
#include "support/ModalHand.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <cmath>

TEST(TDaylightForm, ShowsTheDefaultValues)
{
    const DaylightSaving values;
    TDaylightForm form(nullptr, values);
    EXPECT_EQ(form.windowTitle(), "Daylight Savings Offset");
    EXPECT_EQ(form.DaylightValueDtTmDate->text(), "03/12/17");
    EXPECT_EQ(form.DaylightTimePicker->text(), "02:00:00");
    EXPECT_EQ(form.OffsetTimePicker->text(), "01:00:00");
    // The date and time of the change as the day number the decoder
    // compares with; the tip reads it as a date and time.
    EXPECT_EQ(form.DaylightValueDateTime->text(), "42806.0833333333");
    EXPECT_EQ(form.DaylightValueDateTime->toolTip(), "03/12/17 02:00:00");
    EXPECT_TRUE(form.OKButton->isDefault());
}

TEST(TDaylightForm, ChangingTheDateShowsItAndOKStoresNothing)
{
    DaylightSaving values;
    const DaylightSaving before = values;
    auto* form = new TDaylightForm(nullptr, values);
    QPointer<TDaylightForm> guard(form);
    form->DaylightDatePicker->setDate(QDate(2018, 1, 1));
    EXPECT_EQ(form->DaylightValueDtTmDate->text(), "01/01/18");
    EXPECT_EQ(form->DaylightValueDateTime->text(), "43101.0833333333");
    EXPECT_EQ(form->DaylightValueDateTime->toolTip(), "01/01/18 02:00:00");
    form->OffsetTimePicker->setTime(QTime(2, 0));
    // The dialog says that it only shows the values.
    EXPECT_TRUE(form->StatusBar->currentMessage().contains("OK does not change them"));
    form->show();
    form->OKButton->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(values.ChangeTime, before.ChangeTime);
    EXPECT_EQ(values.Offset, before.Offset);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());  // frees itself when closed
}

TEST(TDaylightForm, DateTimeValues)
{
    EXPECT_NEAR(TDaylightForm::ToDays(QDate(2017, 3, 12), QTime(2, 0)), 42806.083333333336, 1e-9);
    EXPECT_EQ(TDaylightForm::DateOf(42806.083333333336), QDate(2017, 3, 12));
    EXPECT_EQ(TDaylightForm::TimeOf(42806.083333333336), QTime(2, 0));
    EXPECT_EQ(TDaylightForm::TimeOf(0.041666666666666664), QTime(1, 0));
    // Values that are no dates give the epoch, never undefined behaviour.
    EXPECT_EQ(TDaylightForm::DateOf(std::nan("")), QDate(1899, 12, 30));
    EXPECT_EQ(TDaylightForm::TimeOf(1e300), QTime(0, 0));
}

// The dialog as the Advanced menu opens it: built from the data module's
// values, shown modally; its number follows the date and the time typed
// in, and OK closes it with the values unchanged.
TEST(TDaylightForm, OpenedModallyShowsTheDayNumberOfWhatIsEntered)
{
    auto module = std::make_unique<TVKTModule>();
    VKTModule = module.get();
    module->Daylight.ChangeTime = 43466.5;  // 1 January 2019, 12:00
    const DaylightSaving before = module->Daylight;
    QStringList seen;
    testsupport::ModalHand hand([&](QWidget* top) {
        auto* form = qobject_cast<TDaylightForm*>(top);
        if (!form)
            return false;
        seen << form->DaylightValueDtTmDate->text() << form->DaylightValueDateTime->text();
        form->DaylightTimePicker->setFocus();
        form->DaylightTimePicker->setTime(QTime(6, 0));
        seen << form->DaylightValueDateTime->text();
        form->DaylightDatePicker->setDate(QDate(2019, 1, 2));
        seen << form->DaylightValueDtTmDate->text() << form->DaylightValueDateTime->text();
        form->OKButton->click();
        return true;
    });
    EXPECT_EQ(OpenDaylightForm(nullptr), QDialog::Accepted);
    EXPECT_TRUE(hand.Done());
    EXPECT_EQ(seen, (QStringList{"01/01/19", "43466.5", "43466.25", "01/02/19", "43467.25"}));
    EXPECT_EQ(module->Daylight.ChangeTime, before.ChangeTime);
    EXPECT_EQ(module->Daylight.Offset, before.Offset);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(DaylightForm, nullptr);
    VKTModule = nullptr;
}
