/*
 * Runs the dialog that takes a start address, an end address and a byte count, shown in one common
 * number base. The decimal flag decides how FieldValue reads the fields, how SetFieldValue writes
 * them and what the validators let through, so SetDecimal changes all of these together. OK
 * accepts without checking the values; the caller reads them through Start, End and Count and must
 * heed their results.
 */
#include "app/Insert.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/NumberFields.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <limits>

TInsertForm* InsertForm = nullptr;

TInsertForm::TInsertForm(QWidget* owner) : QDialog(owner)
{
    setWindowTitle("Insert Bytes");
    resize(351, 262);
    auto* grid = new QGridLayout(this);
    LabelStart = new QLabel("Start Address", this);
    LabelEnd = new QLabel("End Address", this);
    LabelCount = new QLabel("Number of bytes", this);
    SimpleFieldStart = new QLineEdit(this);
    SimpleFieldEnd = new QLineEdit(this);
    SimpleFieldCount = new QLineEdit(this);
    int row = 0;
    for (auto pair : {std::pair{LabelStart, SimpleFieldStart}, std::pair{LabelEnd, SimpleFieldEnd},
                      std::pair{LabelCount, SimpleFieldCount}}) {
        QLabel* label = pair.first;
        QLineEdit* field = pair.second;
        field->setMaxLength(11);
        widgets::CaretToEndOnEntry(field);
        // A right click in a field opens the form's popup.
        field->setContextMenuPolicy(Qt::NoContextMenu);
        // Also fires when the program sets the text, so the colours follow SetFieldValue and
        // clear() as well as typing.
        connect(field, &QLineEdit::textChanged, this, [this, field] { ShowFieldState(field); });
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("&OK", this);
    auto* cancel = new QPushButton("&Cancel", this);
    // Neither button is a default, so Enter is left for keyPressEvent to move the focus instead of
    // closing the dialog.
    ok->setDefault(false);
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, row, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &TInsertForm::ButtonCloseClick);

    PopupMenu = new QMenu(this);
    auto* group = new QActionGroup(this);
    MenuItemHex = PopupMenu->addAction("Hex Display");
    MenuItemDecimal = PopupMenu->addAction("Decimal Display");
    for (QAction* a : {MenuItemHex, MenuItemDecimal}) {
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { MenuItemClick(a); });
    }
    // setChecked does not emit triggered, so MenuItemClick does not run; the tick simply matches
    // decimal's initial false.
    MenuItemHex->setChecked(true);
    ApplyValidators();
}

TInsertForm::~TInsertForm()
{
    // Another dialog registered in the global pointer keeps its entry.
    if (InsertForm == this)
        InsertForm = nullptr;
}

void TInsertForm::ApplyValidators()
{
    // Only digits of the current base can be typed, so signs and a "0x" prefix are kept out; an
    // empty field is allowed.
    const QRegularExpression re(decimal ? "[0-9]{0,11}" : "[0-9A-Fa-f]{0,11}");
    for (QLineEdit* f : {SimpleFieldStart, SimpleFieldEnd, SimpleFieldCount})
        f->setValidator(new QRegularExpressionValidator(re, f));
}

bool TInsertForm::FieldValue(const QLineEdit* f, int64_t& v) const
{
    bool ok = false;
    // Eleven digits fit 64 bits in either base, so the range check below sees the true number: hex
    // 7FFFFFFF (2147483647) passes and 80000000 does not. On failure v is left unchanged.
    const qlonglong n = f->text().trimmed().toLongLong(&ok, decimal ? 10 : 16);
    // The fields hold long integers: a longer number is no value.
    if (!ok || n < 0 || n > std::numeric_limits<int32_t>::max())
        return false;
    v = n;
    return true;
}

bool TInsertForm::FieldInError(const QLineEdit* f) const
{
    int64_t v = 0;
    // An empty field has no value but is no error, so it is not coloured.
    return !f->text().trimmed().isEmpty() && !FieldValue(f, v);
}

void TInsertForm::ShowFieldState(QLineEdit* f)
{
    // A number the field cannot hold shows in the error colours, black on
    // red, until it is mended.
    QPalette pal = palette();
    if (FieldInError(f)) {
        pal.setColor(QPalette::Base, QColor(Qt::red));
        pal.setColor(QPalette::Text, QColor(Qt::black));
    }
    f->setPalette(pal);
}

void TInsertForm::SetFieldValue(QLineEdit* f, int64_t v)
{
    f->setText(QString::number(qlonglong(v), decimal ? 10 : 16).toUpper());
}

void TInsertForm::SetDecimal(bool on)
{
    if (on == decimal)
        return;
    int64_t values[3];
    bool have[3];
    QLineEdit* fields[3] = {SimpleFieldStart, SimpleFieldEnd, SimpleFieldCount};
    // All fields are read before decimal changes, because FieldValue uses the current base: hex
    // "1F" is read as 31 and written back as "31". Read after the switch, hex "10" would become 10
    // instead of 16.
    for (int i = 0; i < 3; ++i)
        have[i] = FieldValue(fields[i], values[i]);
    decimal = on;
    ApplyValidators();
    for (int i = 0; i < 3; ++i) {
        if (have[i])
            SetFieldValue(fields[i], values[i]);
        else
            fields[i]->clear();
    }
    (on ? MenuItemDecimal : MenuItemHex)->setChecked(true);
}

void TInsertForm::MenuItemClick(QAction* sender)
{
    // Ticks the item for callers that come here directly; the exclusive group unticks the other.
    // Choosing the base already in use changes nothing, as SetDecimal returns early.
    sender->setChecked(true);
    SetDecimal(MenuItemDecimal->isChecked());
}

void TInsertForm::ButtonCloseClick() { reject(); }

void TInsertForm::contextMenuEvent(QContextMenuEvent* ev) { PopupMenu->exec(ev->globalPos()); }

void TInsertForm::keyPressEvent(QKeyEvent* ev)
{
    // Enter moves to the next field, as in the program's other dialogs.
    if (widgets::EnterMovesFocus(this, ev))
        return;
    QDialog::keyPressEvent(ev);
}
