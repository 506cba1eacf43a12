// The date picker of the programme windows: a date edit with a drop-down
// calendar that moves to the next section by itself when a typed digit
// completes the section, and after a date was chosen from the calendar.
// The first digit typed into a section replaces it; a digit the section
// refuses counts for nothing and does not move on.
#pragma once

#include <QDateEdit>

#include <array>
#include <cstdint>
#include <functional>

class TDateTimePickerEx : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateTimePickerEx(QWidget* parent = nullptr);

    // True when the down bit (bit 7) is set for one of the digit keys of
    // the main keyboard (0x30..0x39) or of the keypad (0x60..0x69).
    static bool IsNumericPressed(const std::array<uint8_t, 256>& keyState);

    // Runs when the calendar closes after a choice (before the move).
    std::function<void()> OnCloseUp;
    // Moves the edit to the next section (the right-arrow step).
    void NextSection();
    // The calendar's close-up.
    void DoCloseUp();

protected:
    void keyPressEvent(QKeyEvent* ev) override;
    void focusInEvent(QFocusEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;

private:
    // A date was chosen from the calendar (a click or Return).
    void CalendarChose();
    bool closeUpPending_ = false;
    // Digits accepted in the section being typed (-1: none typed yet).
    int typedSection_ = -1;
    int typedDigits_ = 0;
};
