// Number fields of the windows. Decimal numbers are typed, shown and read
// in the "." form whatever the user's locale; whole numbers and hex bytes
// are plain digits.
#pragma once

#include <QString>

class QDoubleSpinBox;
class QLineEdit;
class QObject;
class QValidator;
class QWidget;

namespace widgets {

// A right-aligned line edit of at most 10 characters for a decimal number
// with up to decimals places; hint is its status tip.
QLineEdit* NumberField(QWidget* parent, const char* name, int decimals, const QString& hint);
void SetNumber(QLineEdit* field, double value, int decimals);
// The field's number; 0 when it is empty or no number.
double Number(const QLineEdit* field);

// A spin box with decimals places over the single-precision range.
QDoubleSpinBox* NumberBox(QWidget* parent, int decimals);

// Up to ten digits with an optional minus sign (record numbers).
QValidator* WholeNumberValidator(QObject* parent);
// The field's whole number; 0 when it is empty or no number.
long long WholeNumber(const QLineEdit* field);

// Up to two hex digits.
QValidator* HexByteValidator(QObject* parent);
// The field's byte (one or two hex digits); -1 otherwise.
int HexByte(const QLineEdit* field);

// The caret goes to the end of the field's text whenever the field is
// entered from the keyboard (Tab, Enter, a shortcut) or given the focus
// by the window, instead of the whole text being selected; a click puts
// it where it clicks.
void CaretToEndOnEntry(QLineEdit* field);

}  // namespace widgets
