/*
 * Lets the user pick one of seven edits, or an interval offset, with a record range and a key
 * value, and swaps the data window's document for an edited copy. Prepare sets the mode, the
 * choice and the record limits and has to run before the dialog is shown, which is the order
 * ShowForItem keeps. ButtonOKClick then rechecks the fields, turns the selection into a code from
 * 1 to 8 and passes it all to copyRange; a copy that comes back goes to the window through
 * ReplaceData. While offset_ is set it overrides the radio buttons, which keep their last choice
 * unseen.
 */
#include "app/Utility.h"

#include "app/Dialogs.h"
#include "devicelink/HostServices.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/Hints.h"
#include "platform/ui/NumberFields.h"
#include "recording/DFileVKT.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

TUtilityForm* UtilityForm = nullptr;

namespace {
// The position in this array is the radio button's id, the tag Prepare takes from an action, and
// one less than the operation code. "Filter less than" stands at 3, so its code is 4. Moving an
// entry changes which edit runs.
const char* const kChoices[7] = {"&Delete All", "Must Go &Up", "Must Go Dow&n", "Filter &less than",
                                 "Filter &greater than", "&Condense", "&Mow the Lawn"};
const char* const kKeyHint = "Key Value|Reference value for performing operation on data records";
const char* const kOffsetHint = "Offset Value|Value in hundredths of a second to add";
// The key value's limits: the filters, Condense and the interval offset
// take -20000 to 20000, Mow the Lawn any number the field holds.
constexpr double kKeyLimit = 20000.0;
constexpr int kMowTheLawn = 6;
// The dialog's width for Offset Intervals, which shows no choice.
constexpr int kOffsetWidth = 230;
}

TUtilityForm::TUtilityForm(QWidget* owner, std::unique_ptr<host::DataWindow> window)
    : TUtilityForm(owner, window.get())
{
    // The delegated constructor has already stored the raw pointer in window_. Moving a unique_ptr
    // leaves the object itself where it is, so that pointer stays valid while ownWindow_ holds the
    // adapter.
    ownWindow_ = std::move(window);
}

TUtilityForm::TUtilityForm(QWidget* owner, host::DataWindow* window) : QDialog(owner), window_(window)
{
    setObjectName("UtilityForm");
    setWindowTitle("Modify Readings");
    setAttribute(Qt::WA_DeleteOnClose);
    ChoiceGroup = new QGroupBox("  Condition  ", this);
    ChoiceButtons = new QButtonGroup(this);
    auto* cl = new QVBoxLayout(ChoiceGroup);
    for (int i = 0; i < 7; ++i) {
        Choices[i] = new QRadioButton(kChoices[i], ChoiceGroup);
        ChoiceButtons->addButton(Choices[i], i);
        cl->addWidget(Choices[i]);
    }
    // Checked before the signal is connected: RadioGroupClick uses KeyLabel and KeyValue, which
    // are still null at this point.
    Choices[0]->setChecked(true);
    widgets::SetHint(ChoiceGroup, "Modify Function|Defines the type of modification to perform on the data");
    connect(ChoiceButtons, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            RadioGroupClick();
    });
    QValidator* digits = widgets::WholeNumberValidator(this);
    FromRecord = new QLineEdit(this);
    FromRecord->setValidator(digits);
    // Eight characters hold at most 99999999, which is inside the range of int, so the int() casts
    // in ButtonOKClick lose nothing.
    FromRecord->setMaxLength(8);
    widgets::SetHint(FromRecord, "Start Record|First record to perform operation on");
    ToRecord = new QLineEdit(this);
    ToRecord->setValidator(digits);
    ToRecord->setMaxLength(8);
    widgets::SetHint(ToRecord, "End Record|Last record to perform operation on");
    KeyValue = widgets::NumberField(this, "FieldKeyValue", 2, QString());
    widgets::SetNumber(KeyValue, 0.0, 2);
    widgets::SetHint(KeyValue, kKeyHint);
    KeyLabel = new QLabel("&Key Value", this);
    KeyLabel->setBuddy(KeyValue);
    FromRecord->installEventFilter(this);
    ToRecord->installEventFilter(this);
    ButtonOK = new QPushButton("&OK", this);
    ButtonCancel = new QPushButton("&Cancel", this);
    // Enter on a button presses it; Enter elsewhere moves on (keyPressEvent).
    ButtonOK->setAutoDefault(true);
    ButtonCancel->setAutoDefault(true);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);

    // The fields and buttons on the left, the choice on the right: a
    // narrowed dialog keeps the fields and loses the choice.
    auto* form = new QFormLayout;
    auto* fromLabel = new QLabel("&From Record", this);
    fromLabel->setBuddy(FromRecord);
    auto* toLabel = new QLabel("&To Record", this);
    toLabel->setBuddy(ToRecord);
    form->addRow(fromLabel, FromRecord);
    form->addRow(toLabel, ToRecord);
    form->addRow(KeyLabel, KeyValue);
    auto* left = new QVBoxLayout;
    left->addLayout(form);
    left->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(ButtonOK);
    row->addWidget(ButtonCancel);
    left->addLayout(row);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addWidget(ChoiceGroup);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(body);
    lay->addWidget(StatusBar);
    setTabOrder(FromRecord, ToRecord);
    setTabOrder(ToRecord, KeyValue);
    setTabOrder(KeyValue, ButtonOK);
    setTabOrder(ButtonOK, ButtonCancel);

    // The default passes straight on to CopyRange. A replacement must be callable: ButtonOKClick
    // calls it without a test, and an empty std::function throws.
    copyRange = [](const DFileVKT& doc, int code, int first, int last, double key) {
        return doc.CopyRange(code, first, last, key);
    };
}

TUtilityForm::~TUtilityForm()
{
    if (UtilityForm == this)
        UtilityForm = nullptr;
}

void TUtilityForm::Prepare(QObject* sender)
{
    auto* action = qobject_cast<QAction*>(sender);
    // Set before any radio button changes, because RadioGroupClick, run by the toggle, returns
    // early while offset_ is true. A sender that is null or not a QAction selects the offset
    // layout.
    offset_ = action == nullptr;
    if (action) {
        // An action without data converts to 0 and so selects Delete All; a tag outside 0 to 6
        // leaves the choice as it was.
        const int tag = action->data().toInt();
        if (tag >= 0 && tag < 7)
            Choices[tag]->setChecked(true);
        setWindowTitle("Modify Readings");
        ChoiceGroup->setEnabled(true);
        ChoiceGroup->setVisible(true);
        // Undoes the fixed width of the offset layout, which would otherwise stay when the same
        // form is prepared again for an edit.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        widgets::SetHint(KeyValue, kKeyHint);
        // Called directly because checking a button that is already checked sends no toggle, and
        // the offset layout leaves the key field enabled.
        RadioGroupClick();
    } else {
        setWindowTitle("Offset Intervals");
        ChoiceGroup->setEnabled(false);
        ChoiceGroup->setVisible(false);
        setFixedWidth(kOffsetWidth);
        widgets::SetHint(KeyValue, kOffsetHint);
        KeyLabel->setEnabled(true);
        KeyValue->setEnabled(true);
    }
    const DFileVKT* doc = window_ ? window_->DataFile() : nullptr;
    Limit = doc ? doc->UsableRecords() : 0;
    FromRecord->setText("1");
    ToRecord->setText(QString::number(Limit));
}

void TUtilityForm::RadioGroupClick()
{
    if (offset_)
        return;
    const int choice = ChoiceButtons->checkedId();
    // Ids 0 to 2, Delete All and the two Must Go edits, take no key value; 3 to 6 do.
    const bool used = choice >= 3;
    KeyLabel->setEnabled(used);
    KeyValue->setEnabled(used);
}

bool TUtilityForm::KeyValueUsed() const { return KeyValue->isEnabled(); }

double TUtilityForm::KeyLimit() const
{
    // The limits are the filters' and Condense's; Mow the Lawn and Offset
    // Intervals (hundredths of a second: an hour is 360000) take any number.
    if (offset_ || ChoiceButtons->checkedId() == kMowTheLawn)
        return 1.7e308;
    return kKeyLimit;
}

int TUtilityForm::ShowForItem(QObject* sender)
{
    Prepare(sender);
    // With WA_DeleteOnClose set, exec() deletes the form before it returns, so neither this method
    // nor its caller may touch the form afterwards.
    return exec();
}

int TUtilityForm::OperationCode() const
{
    if (offset_ || !ChoiceGroup->isEnabled())
        return 8;
    return ChoiceButtons->checkedId() + 1;
}

void TUtilityForm::FromRecordExit()
{
    const long long v = widgets::WholeNumber(FromRecord);
    const long long kept = CheckRecordNumber(v, Limit);
    if (kept != v)
        FromRecord->setText(QString::number(kept));
}

void TUtilityForm::ToRecordExit()
{
    const long long v = widgets::WholeNumber(ToRecord);
    const long long kept = CheckRecordNumber(v, Limit);
    if (kept != v)
        ToRecord->setText(QString::number(kept));
}

bool TUtilityForm::eventFilter(QObject* o, QEvent* ev)
{
    if (ev->type() == QEvent::FocusOut) {
        if (o == FromRecord)
            FromRecordExit();
        else if (o == ToRecord)
            ToRecordExit();
    }
    return QDialog::eventFilter(o, ev);
}

void TUtilityForm::showEvent(QShowEvent* ev)
{
    QDialog::showEvent(ev);
    // A spontaneous show comes from the window system, as when a minimised window returns; the
    // focus then stays where the user left it.
    if (!ev->spontaneous() && FromRecord->isEnabled())
        FromRecord->setFocus(Qt::OtherFocusReason);
}

void TUtilityForm::keyPressEvent(QKeyEvent* ev)
{
    if (widgets::EnterMovesFocus(this, ev))
        return;
    QDialog::keyPressEvent(ev);
}

bool TUtilityForm::event(QEvent* ev) { return widgets::ForwardStatusTip(ev, StatusBar) || QDialog::event(ev); }

bool TUtilityForm::ButtonOKClick()
{
    DFileVKT* doc = window_ ? window_->DataFile() : nullptr;
    if (!doc) {
        reject();
        return true;
    }
    FromRecordExit();
    ToRecordExit();
    const int code = OperationCode();
    // The key value is checked only where the operation uses it; the
    // others are given what the disabled field holds (0 when no number).
    const QString keyText = KeyValue->text().trimmed();
    bool isNumber = keyText.isEmpty();
    double key = isNumber ? 0.0 : QLocale::c().toDouble(keyText, &isNumber);
    if (!isNumber)
        key = 0.0;
    if (KeyValueUsed()) {
        if (!isNumber) {
            host::prompts().Message("The key value is not a number.", "Error", host::Icon::Error);
            KeyValue->setFocus();
            return false;
        }
        const bool wide = KeyLimit() > kKeyLimit;
        if (key < -KeyLimit() || key > KeyLimit()) {
            host::prompts().Message(QString("The key value must lie between %1 and %2.")
                                        .arg(wide ? "-1.7E+308" : "-20000", wide ? "1.7E+308" : "20000"),
                                    "Error", host::Icon::Error);
            KeyValue->setFocus();
            return false;
        }
    }
    const int first = int(widgets::WholeNumber(FromRecord));
    const int last = int(widgets::WholeNumber(ToRecord));
    if (first > last) {
        // No record lies in such a range: the copy would be the document
        // itself, taken as an edit.
        host::prompts().Message("From Record must not lie after To Record.", "Error", host::Icon::Error);
        FromRecord->setFocus();
        return false;
    }
    DFileVKT* copy = copyRange(*doc, code, first, last, key);
    if (copy) {
        window_->ReplaceData(copy);
        accept();
        return true;
    }
    // No copy came back. Condense, code 6, keeps the dialog open; the other codes close it as
    // accepted without replacing the document.
    if (code == 6)
        return false;  // stays open for another key value
    accept();
    return true;
}
