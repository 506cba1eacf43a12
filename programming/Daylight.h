// "DaylightForm": shows the daylight-saving values (the date and time of
// the clock change and the offset). It only shows them: OK closes and
// stores nothing, and the dialog says so.
#pragma once

#include "recording/Daylight.h"

#include <QDate>
#include <QDialog>
#include <QTime>

class QLabel;
class QPushButton;
class QStatusBar;
class QTimeEdit;
class TDateTimePickerEx;

class TDaylightForm : public QDialog {
    Q_OBJECT
public:
    TDaylightForm(QWidget* owner, const DaylightSaving& values);
    ~TDaylightForm() override;

    TDateTimePickerEx* DaylightDatePicker;
    QTimeEdit *DaylightTimePicker, *OffsetTimePicker;
    QLabel *DaylightValueDtTmDate, *DaylightValueDateTime;
    QPushButton *OKButton, *CancelButton;
    QStatusBar* StatusBar;

    void DaylightDatePickerChange();
    void OKButtonClick();

    // A date-time value (days from 30 December 1899) and back.
    static double ToDays(const QDate& d, const QTime& t);
    static QDate DateOf(double days);
    static QTime TimeOf(double days);
};

extern TDaylightForm* DaylightForm;

// Creates the dialog afresh from the data module's values and shows it
// modally.
int OpenDaylightForm(QWidget* owner);
