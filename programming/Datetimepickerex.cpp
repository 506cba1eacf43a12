#include "programming/Datetimepickerex.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

TDateTimePickerEx::TDateTimePickerEx(QWidget* parent) : QDateEdit(parent)
{
    // The gauge's form of a date, whatever the locale.
    setDisplayFormat("MM/dd/yy");
    setCalendarPopup(true);
    setDate(QDate::currentDate());
    // A date is chosen from the calendar by a click or by Return (Enter);
    // either closes the popup, and the edit moves on once it has closed.
    connect(calendarWidget(), &QCalendarWidget::clicked, this, [this](const QDate&) { CalendarChose(); });
    connect(calendarWidget(), &QCalendarWidget::activated, this, [this](const QDate&) { CalendarChose(); });
}

void TDateTimePickerEx::CalendarChose()
{
    // One close-up per choice, however many of the calendar's signals
    // told of it.
    if (closeUpPending_)
        return;
    closeUpPending_ = true;
    QTimer::singleShot(0, this, [this] {
        closeUpPending_ = false;
        DoCloseUp();
    });
}

bool TDateTimePickerEx::IsNumericPressed(const std::array<uint8_t, 256>& s)
{
    for (int k = 0x30; k <= 0x39; ++k)
        if (s[static_cast<std::size_t>(k)] & 0x80)
            return true;
    for (int k = 0x60; k <= 0x69; ++k)
        if (s[static_cast<std::size_t>(k)] & 0x80)
            return true;
    return false;
}

void TDateTimePickerEx::NextSection()
{
    const int i = currentSectionIndex();
    if (i + 1 < sectionCount())
        setCurrentSectionIndex(i + 1);
    else
        setCurrentSectionIndex(0);
    setSelectedSection(currentSection());
}

void TDateTimePickerEx::DoCloseUp()
{
    if (OnCloseUp)
        OnCloseUp();
    NextSection();
}

void TDateTimePickerEx::keyPressEvent(QKeyEvent* ev)
{
    const bool digit = ev->key() >= Qt::Key_0 && ev->key() <= Qt::Key_9;
    if (!digit || (calendarWidget() && calendarWidget()->isVisible())) {
        typedSection_ = -1;
        QDateEdit::keyPressEvent(ev);
        return;
    }
    const int section = currentSectionIndex();
    if (section != typedSection_) {
        // A section's first digit replaces what it shows.
        typedSection_ = section;
        typedDigits_ = 0;
        setSelectedSection(currentSection());
    }
    const QString before = text();
    QDateEdit::keyPressEvent(ev);
    if (currentSectionIndex() != section) {
        typedSection_ = -1;  // the edit moved on by itself
        return;
    }
    if (text() == before)
        return;  // refused: the section waits for another digit
    // Two digits complete a section of "MM/dd/yy".
    if (++typedDigits_ >= 2) {
        typedSection_ = -1;
        NextSection();
    }
}

void TDateTimePickerEx::focusInEvent(QFocusEvent* ev)
{
    typedSection_ = -1;
    QDateEdit::focusInEvent(ev);
}

void TDateTimePickerEx::mousePressEvent(QMouseEvent* ev)
{
    typedSection_ = -1;
    QDateEdit::mousePressEvent(ev);
}
