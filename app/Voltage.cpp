/*
 * Shows the low battery warning, with the cut-off voltage when the caller gives one, and lets the
 * user turn further warnings off. Both constructors go through Build, which makes the widgets and
 * their connections. The check box writes its state to host::Run().LowBatteryWarningOff, where it
 * outlives the window. Closing deletes the form, and its destructor resets the global pointer, so
 * a later test of VoltageForm does not find a dead window.
 */
#include "app/Voltage.h"

#include "devicelink/StatusQuery.h"
#include "platform/ui/Hints.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

TVoltageForm* VoltageForm = nullptr;

namespace {
const char* const kSupportMail = KESTROM_SUPPORT_EMAIL;
}

QString TVoltageForm::VoltageText(float cutoffVolts)
{
    // One decimal, rounded: 3.3f widens to about 3.29999995 and still reads 3.3.
    return QStringLiteral("The voltage in this QUELD is below %1 volts").arg(double(cutoffVolts), 0, 'f', 1);
}

TVoltageForm::TVoltageForm(QWidget* owner, float cutoffVolts) : QDialog(owner)
{
    // Build comes first because it creates the label whose text is replaced next.
    Build();
    LabelVoltage->setText(VoltageText(cutoffVolts));
}

TVoltageForm::TVoltageForm(QWidget* owner) : QDialog(owner) { Build(); }

void TVoltageForm::Build()
{
    setObjectName("VoltageForm");
    setWindowTitle("Low Battery Warning!!!");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* l = new QVBoxLayout(this);
    LabelVoltage = new QLabel("The voltage in this QUELD is low", this);
    QFont f = LabelVoltage->font();
    f.setPixelSize(21);
    LabelVoltage->setFont(f);
    LabelVoltage->setWordWrap(true);
    LabelVoltage->setAlignment(Qt::AlignCenter);
    l->addWidget(LabelVoltage);
    LabelWarning = new QLabel("YOU MUST DOWNLOAD THIS UNIT, REPLACE THE BATTERIES, AND REPROGRAM IT", this);
    QFont w = LabelWarning->font();
    w.setUnderline(true);
    w.setBold(true);
    LabelWarning->setFont(w);
    LabelWarning->setStyleSheet("color: red;");
    LabelWarning->setWordWrap(true);
    LabelWarning->setAlignment(Qt::AlignCenter);
    l->addWidget(LabelWarning);
    auto* help = new QLabel("For assistance contact QUELD Gauges support:", this);
    help->setAlignment(Qt::AlignCenter);
    l->addWidget(help);
    auto* phone = new QLabel("Telephone +1 555 0100", this);
    phone->setAlignment(Qt::AlignCenter);
    l->addWidget(phone);
    LabelEmail = new QLabel(QString::fromLatin1(kSupportMail), this);
    LabelEmail->setCursor(Qt::PointingHandCursor);
    LabelEmail->setAlignment(Qt::AlignCenter);
    LabelEmail->installEventFilter(this);
    l->addWidget(LabelEmail);
    CheckBoxVoltage = new QCheckBox("Disable This Message", this);
    widgets::SetHint(CheckBoxVoltage, "Disable Warning|Check this box to disable warning message for this session only");
    l->addWidget(CheckBoxVoltage);
    ButtonClose = new QPushButton("&Close", this);
    widgets::SetHint(ButtonClose, "Close Warning|Click here to close the warning window");
    l->addWidget(ButtonClose);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    l->addWidget(StatusBar);
    connect(CheckBoxVoltage, &QCheckBox::toggled, this, &TVoltageForm::CheckBoxVoltageClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TVoltageForm::ButtonCloseClick);
    connect(LabelEmail, &QLabel::linkActivated, this, [this] { LabelEmailClick(); });
    // With external links off the label emits linkActivated, which LabelEmailClick answers;
    // switched on, the label would open the address itself and send no signal. The one argument
    // fills both %1 places.
    LabelEmail->setText(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(QString::fromLatin1(kSupportMail)));
    LabelEmail->setOpenExternalLinks(false);
}

bool TVoltageForm::event(QEvent* ev) { return widgets::ForwardStatusTip(ev, StatusBar) || QDialog::event(ev); }

TVoltageForm::~TVoltageForm()
{
    // Another form may have been stored there since; only this form's own entry is cleared.
    if (VoltageForm == this)
        VoltageForm = nullptr;
}

// Unchecking the box sets the flag back to false, so the choice can be reversed while the window
// is open.
void TVoltageForm::CheckBoxVoltageClick() { host::Run().LowBatteryWarningOff = CheckBoxVoltage->isChecked(); }

void TVoltageForm::LabelEmailClick()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kSupportMail)));
}
