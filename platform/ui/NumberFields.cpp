/*
 * Builds fields whose validators limit what can be typed, and reads their text back with
 * conversions that turn unusable text into a fixed fallback. Decimal fields are checked, filled
 * and read in the C locale, so the three steps agree on the decimal point. Separately, an event
 * filter undoes the selection Qt makes when a field is entered without the mouse.
 */
#include "platform/ui/NumberFields.h"

#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace widgets {

namespace {

class CaretToEnd : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* ev) override
    {
        auto* f = qobject_cast<QLineEdit*>(o);
        if (f && ev->type() == QEvent::FocusIn &&
            static_cast<QFocusEvent*>(ev)->reason() != Qt::MouseFocusReason) {
            // After the field's own entry, which selects the whole text.
            QPointer<QLineEdit> field(f);
            QMetaObject::invokeMethod(
                f,
                [field] {
                    // The call is queued, so the focus may have moved on before it runs.
                    if (field && field->hasFocus()) {
                        field->deselect();
                        field->end(false);
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

}  // namespace

void CaretToEndOnEntry(QLineEdit* field)
{
    field->installEventFilter(new CaretToEnd(field));
}

QLineEdit* NumberField(QWidget* parent, const char* name, int decimals, const QString& hint)
{
    auto* f = new QLineEdit(parent);
    f->setObjectName(QLatin1String(name));
    f->setMaxLength(10);
    auto* v = new QDoubleValidator(f);
    v->setLocale(QLocale::c());
    v->setNotation(QDoubleValidator::StandardNotation);
    v->setDecimals(decimals);
    f->setValidator(v);
    f->setAlignment(Qt::AlignRight);
    f->setStatusTip(hint);
    return f;
}

void SetNumber(QLineEdit* field, double value, int decimals)
{
    // The 'f' format writes no exponent, which the validator's standard notation would refuse.
    field->setText(QLocale::c().toString(value, 'f', decimals));
}

double Number(const QLineEdit* field)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(field->text().trimmed(), &ok);
    return ok ? v : 0.0;
}

QDoubleSpinBox* NumberBox(QWidget* parent, int decimals)
{
    auto* s = new QDoubleSpinBox(parent);
    s->setDecimals(decimals);
    s->setLocale(QLocale::c());
    // A spin box starts with the range 0 to 99.99 and would clamp other values to it.
    s->setRange(-3.4e38, 3.4e38);
    return s;
}

QValidator* WholeNumberValidator(QObject* parent)
{
    // An empty field and a lone "-" pass while typing; WholeNumber reads both as 0.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,10}")), parent);
}

long long WholeNumber(const QLineEdit* field)
{
    bool ok = false;
    const long long v = field->text().toLongLong(&ok);
    return ok ? v : 0;
}

QValidator* HexByteValidator(QObject* parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), parent);
}

int HexByte(const QLineEdit* field)
{
    const QString t = field->text().trimmed();
    // With the digits HexByteValidator admits, two at most keep the result within 0 to 255, so -1
    // is free to mean no byte: "7F" gives 127.
    if (t.isEmpty() || t.size() > 2)
        return -1;
    bool ok = false;
    const int v = t.toInt(&ok, 16);
    return ok ? v : -1;
}

}  // namespace widgets
