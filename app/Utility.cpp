#include "app/Utility.h"

#include "app/Dialogs.h"
#include "devicelink/HostServices.h"
#include "platform/ui/NumberFields.h"
#include "recording/DFileVKT.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TUtilityForm* UtilityForm = nullptr;

namespace {
const char* const kChoices[7] = {"&Delete All", "Must Go &Up", "Must Go Dow&n", "Filter &less than",
                                 "Filter &greater than", "&Condense", "&Mow the Lawn"};
}

TUtilityForm::TUtilityForm(QWidget* owner, std::unique_ptr<host::DataWindow> window)
    : TUtilityForm(owner, window.get())
{
    ownWindow_ = std::move(window);
}

TUtilityForm::TUtilityForm(QWidget* owner, host::DataWindow* window) : QDialog(owner), window_(window)
{
    setObjectName("UtilityForm");
    setWindowTitle("Modify Readings");
    setAttribute(Qt::WA_DeleteOnClose);
    ChoiceGroup = new QGroupBox(this);
    ChoiceButtons = new QButtonGroup(this);
    auto* cl = new QVBoxLayout(ChoiceGroup);
    for (int i = 0; i < 7; ++i) {
        Choices[i] = new QRadioButton(kChoices[i], ChoiceGroup);
        ChoiceButtons->addButton(Choices[i], i);
        cl->addWidget(Choices[i]);
    }
    Choices[0]->setChecked(true);
    QValidator* digits = widgets::WholeNumberValidator(this);
    FromRecord = new QLineEdit(this);
    FromRecord->setValidator(digits);
    ToRecord = new QLineEdit(this);
    ToRecord->setValidator(digits);
    KeyValue = new QLineEdit("0", this);
    KeyLabel = new QLabel("&Key Value", this);
    KeyLabel->setBuddy(KeyValue);
    FromRecord->installEventFilter(this);
    ToRecord->installEventFilter(this);
    ButtonOK = new QPushButton("&OK", this);
    ButtonCancel = new QPushButton("&Cancel", this);
    ButtonOK->setAutoDefault(false);
    ButtonCancel->setAutoDefault(false);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow("&From Record", FromRecord);
    form->addRow("&To Record", ToRecord);
    form->addRow(KeyLabel, KeyValue);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(ChoiceGroup);
    lay->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addWidget(ButtonOK);
    row->addWidget(ButtonCancel);
    lay->addLayout(row);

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
    offset_ = action == nullptr;
    if (action) {
        const int tag = action->data().toInt();
        if (tag >= 0 && tag < 7)
            Choices[tag]->setChecked(true);
        setWindowTitle("Modify Readings");
        ChoiceGroup->setEnabled(true);
        KeyValue->setToolTip({});
        KeyValue->setStatusTip({});
    } else {
        setWindowTitle("Offset Intervals");
        ChoiceGroup->setEnabled(false);
        KeyValue->setToolTip("Offset Value");
        KeyValue->setStatusTip("Value in hundredths of a second to add");
    }
    const DFileVKT* doc = window_ ? window_->DataFile() : nullptr;
    Limit = doc ? doc->UsableRecords() : 0;
    FromRecord->setText("1");
    ToRecord->setText(QString::number(Limit));
}

int TUtilityForm::ShowForItem(QObject* sender)
{
    Prepare(sender);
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
    QString keyText = KeyValue->text().trimmed();
    keyText.replace(QLocale().decimalPoint(), ".");
    bool ok = false;
    const double key = keyText.isEmpty() ? 0.0 : keyText.toDouble(&ok);
    if (!keyText.isEmpty() && !ok) {
        host::prompts().Message("The key value is not a number.", "Error", host::Icon::Error);
        return false;
    }
    if (code <= 6 && (key < -20000.0 || key > 20000.0)) {
        host::prompts().Message("The key value must lie between -20000 and 20000.", "Error", host::Icon::Error);
        return false;
    }
    const int first = int(widgets::WholeNumber(FromRecord));
    const int last = int(widgets::WholeNumber(ToRecord));
    DFileVKT* copy = copyRange(*doc, code, first, last, key);
    if (copy) {
        window_->ReplaceData(copy);
        accept();
        return true;
    }
    if (code == 6)
        return false;  // stays open for another key value
    accept();
    return true;
}
