/*
 * Shows a stored clock-change moment and offset in a modal dialog, converting between a single
 * count of days and separate date and time pickers. OpenDaylightForm passes the data module's
 * values to the constructor, which splits them with DateOf and TimeOf; after that, an edit of the
 * date or the change time goes back through ToDays into the two labels. Edits live only in the
 * pickers. The global DaylightForm points at the open dialog until its destructor clears it.
 */
#include "programming/Daylight.h"

#include "devicelink/Datamod.h"
#include "programming/Datetimepickerex.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

TDaylightForm* DaylightForm = nullptr;

namespace {

const QDate kEpoch(1899, 12, 30);

}  // namespace

// Whole days come from the date and the fraction from the time: 1 January 1900 at 06:00 gives 2 +
// 21600000 / 86400000 = 2.25.
double TDaylightForm::ToDays(const QDate& d, const QTime& t)
{
    return double(kEpoch.daysTo(d)) + double(t.msecsSinceStartOfDay()) / 86400000.0;
}

QDate TDaylightForm::DateOf(double days)
{
    // Tested before the cast below, since converting NaN or a huge double to an integer is
    // undefined. Three million days is roughly 8200 years either way.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return kEpoch;
    // Floor rather than truncation, to match the non-negative fraction in TimeOf: -0.25 is 29
    // December 1899 here and 18:00 there.
    return kEpoch.addDays(static_cast<qint64>(std::floor(days)));
}

QTime TDaylightForm::TimeOf(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return QTime(0, 0);
    const double frac = days - std::floor(days);
    // A fraction just under 1 can round up to 86400000 ms, which is no valid time of day; the
    // remainder makes it 0.
    const int ms = static_cast<int>(std::lround(frac * 86400000.0)) % 86400000;
    return QTime::fromMSecsSinceStartOfDay(ms);
}

TDaylightForm::TDaylightForm(QWidget* owner, const DaylightSaving& values) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Daylight Savings Offset"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(397, 416);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    grid->addWidget(new QLabel(QStringLiteral("Offset Date"), this), 0, 0);
    DaylightDatePicker = new TDateTimePickerEx(this);
    grid->addWidget(DaylightDatePicker, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Offset Time"), this), 1, 0);
    DaylightTimePicker = new QTimeEdit(this);
    grid->addWidget(DaylightTimePicker, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Offset Size"), this), 2, 0);
    OffsetTimePicker = new QTimeEdit(this);
    grid->addWidget(OffsetTimePicker, 2, 1);
    for (QTimeEdit* e : {DaylightTimePicker, OffsetTimePicker})
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    grid->addWidget(new QLabel(QStringLiteral("Date of Change"), this), 3, 0);
    DaylightValueDtTmDate = new QLabel(this);
    grid->addWidget(DaylightValueDtTmDate, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Date and Time of Change"), this), 4, 0);
    DaylightValueDateTime = new QLabel(this);
    grid->addWidget(DaylightValueDateTime, 4, 1);
    top->addStretch(1);
    auto* row = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("&OK"), this);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    OKButton->setDefault(true);
    OKButton->setToolTip(QStringLiteral("Closes the dialog; the values are shown only and are not changed"));
    row->addStretch(1);
    row->addWidget(OKButton);
    row->addWidget(CancelButton);
    top->addLayout(row);
    StatusBar = new QStatusBar(this);
    StatusBar->showMessage(QStringLiteral("The values are shown only: OK does not change them."));
    top->addWidget(StatusBar);

    // The pickers are filled before their signals are connected, so these calls do not run the
    // handler; the explicit call at the end fills both labels once.
    DaylightDatePicker->setDate(DateOf(values.ChangeTime));
    DaylightTimePicker->setTime(TimeOf(values.ChangeTime));
    OffsetTimePicker->setTime(TimeOf(values.Offset));
    connect(DaylightDatePicker, &QDateEdit::dateChanged, this, [this] { DaylightDatePickerChange(); });
    connect(DaylightTimePicker, &QTimeEdit::timeChanged, this, [this] { DaylightDatePickerChange(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    DaylightDatePickerChange();
}

TDaylightForm::~TDaylightForm()
{
    // Only the instance the global points at may clear it; another dialog built directly leaves it
    // alone.
    if (DaylightForm == this)
        DaylightForm = nullptr;
}

void TDaylightForm::DaylightDatePickerChange()
{
    const QDate d = DaylightDatePicker->date();
    DaylightValueDtTmDate->setText(d.toString(QStringLiteral("MM/dd/yy")));
    // The date and time of the change as the decoder compares it: days
    // since 30 December 1899 with the time of day as the fraction, a plain
    // decimal number; the tip reads it back as a date and time.
    const QTime t = DaylightTimePicker->time();
    DaylightValueDateTime->setText(QString::number(ToDays(d, t), 'g', 15));
    DaylightValueDateTime->setToolTip(d.toString(QStringLiteral("MM/dd/yy")) + u' ' + t.toString(QStringLiteral("HH:mm:ss")));
}

void TDaylightForm::OKButtonClick()
{
    // Nothing is stored: the program's values stay as they are.
    accept();
}

int OpenDaylightForm(QWidget* owner)
{
    if (!VKTModule)
        return QDialog::Rejected;
    // With WA_DeleteOnClose set, exec() deletes the dialog before it returns and the destructor
    // clears the pointer, so the next call builds a new one from the current values.
    if (!DaylightForm)
        DaylightForm = new TDaylightForm(owner, VKTModule->Daylight);
    return DaylightForm->exec();
}
