/*
 * Builds a dialog that pairs a typed or picked device path with a COM number. Each change of the
 * path text asks the callback given by the owner which numbers that path may take, refills the
 * number list and enables OK only if there is at least one. The caller reads the trimmed path and
 * the number back from the boxes.
 */
#include "devicelink/ui/PortDevice.h"

#include "platform/ui/WindowFit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPortDeviceForm::TPortDeviceForm(QWidget* owner, const QStringList& choices,
                                 std::function<QList<int>(const QString&)> numbersFor)
    : QDialog(owner), numbersFor_(std::move(numbersFor))
{
    setWindowTitle(QStringLiteral("Choose Serial Device"));
    auto* layout = new QVBoxLayout(this);
    auto* about = new QLabel(QStringLiteral("Pick the serial device that leads to the QUELD, or type its path "
                                            "(a pseudo-terminal, a socat or network serial bridge, /dev/rfcomm0). "
                                            "It keeps its COM number in the settings and is selected at once."),
                             this);
    about->setWordWrap(true);
    layout->addWidget(about);
    auto* form = new QFormLayout;
    DeviceBox = new QComboBox(this);
    DeviceBox->setObjectName(QStringLiteral("DeviceBox"));
    DeviceBox->setEditable(true);
    DeviceBox->setInsertPolicy(QComboBox::NoInsert);
    DeviceBox->addItems(choices);
    DeviceBox->setMinimumContentsLength(40);
    form->addRow(QStringLiteral("&Device"), DeviceBox);
    NumberBox = new QComboBox(this);
    NumberBox->setObjectName(QStringLiteral("NumberBox"));
    form->addRow(QStringLiteral("COM &number"), NumberBox);
    layout->addLayout(form);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(Buttons);
    // Connected only after the device list is filled and the buttons exist, because the refresh
    // uses both NumberBox and Buttons. The direct call below then makes the first fill.
    connect(DeviceBox, &QComboBox::currentTextChanged, this, [this] { RefreshNumbers(); });
    // activated fires only for a choice by the user, so refilling the list in code never counts as
    // a pick.
    connect(NumberBox, &QComboBox::activated, this, [this] { numberPicked_ = true; });
    RefreshNumbers();
    windowfit::FitOnScreen(this);
}

QString TPortDeviceForm::Path() const { return DeviceBox->currentText().trimmed(); }

int TPortDeviceForm::Number() const { return NumberBox->currentData().toInt(); }

void TPortDeviceForm::RefreshNumbers()
{
    // Read before clear(), which would lose the current number; an empty box gives 0.
    const int before = Number();
    const QList<int> numbers = numbersFor_ ? numbersFor_(Path()) : QList<int>();
    NumberBox->clear();
    for (int n : numbers)
        NumberBox->addItem(QStringLiteral("COM%1").arg(n), n);
    // A number picked by hand stays while the path may still take it;
    // otherwise the first one offered is proposed.
    if (const int at = NumberBox->findData(before); numberPicked_ && at >= 0)
        NumberBox->setCurrentIndex(at);
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(!numbers.isEmpty());
}
