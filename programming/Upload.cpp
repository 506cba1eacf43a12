/*
 * Takes the user's choice of memories and mode, checks it in OKButtonClick() and hands the RTC
 * image to chain_, which does the sending and reports its own result. Dialog and chain have
 * separate lifetimes: a close during an upload is put off until the device job is idle, and the
 * destructor orphans the chain instead of deleting it.
 */
#include "programming/Upload.h"

#include "devicelink/HostServices.h"
#include "platform/ui/Hints.h"
#include "programming/UploadChain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPointer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

TUploadForm* UploadForm = nullptr;

// Only the RTC image is kept, as a plain pointer, so the caller's image has to stay alive as long
// as the dialog can start an upload. The chain gets no Qt parent, since it may have to outlive the
// dialog.
TUploadForm::TUploadForm(QWidget* owner, TVKTModule& module, HexArray* data, HexArray* xram, HexArray* csiop,
                         HexArray* eeprom, HexArray* rtc)
    : QDialog(owner), m_(module), rtc_(rtc), chain_(new flash::UploadChain(module))
{
    (void)data, (void)xram, (void)csiop, (void)eeprom;
    setWindowTitle(QStringLiteral("Upload to QUELD JH"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* areas = new QGroupBox(QStringLiteral(" Memory Areas "), this);
    auto* al = new QVBoxLayout(areas);
    CheckBoxData = new QCheckBox(QStringLiteral("Data Memory"), areas);
    widgets::SetHint(CheckBoxData, QStringLiteral("Upload Data Memory|Check this box to upload information to QUELD Data Memory"));
    CheckBoxXRAM = new QCheckBox(QStringLiteral("XRAM Memory"), areas);
    CheckBoxRTC = new QCheckBox(QStringLiteral("RTC Memory"), areas);
    CheckBoxCSIOP = new QCheckBox(QStringLiteral("CSIOP Memory"), areas);
    CheckBoxEEPROM = new QCheckBox(QStringLiteral("EEPROM Memory"), areas);
    for (QCheckBox* c : {CheckBoxData, CheckBoxXRAM, CheckBoxRTC, CheckBoxCSIOP, CheckBoxEEPROM}) {
        al->addWidget(c);
        connect(c, &QCheckBox::toggled, this, &TUploadForm::CheckBoxClick);
    }
    lay->addWidget(areas);
    auto* type = new QGroupBox(QStringLiteral(" Type of Upload "), this);
    auto* tl = new QVBoxLayout(type);
    RadioUploadOnly = new QRadioButton(QStringLiteral("Upload Only"), type);
    RadioCompare = new QRadioButton(QStringLiteral("Compare with QUELD"), type);
    RadioUploadCompare = new QRadioButton(QStringLiteral("Upload and Compare"), type);
    RadioUploadOnly->setChecked(true);
    for (QRadioButton* r : {RadioUploadOnly, RadioCompare, RadioUploadCompare})
        tl->addWidget(r);
    lay->addWidget(type);
    auto* buttons = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("&OK"), this);
    // Matches the boxes, which all start unchecked; CheckBoxClick() enables OK once at least one
    // is checked.
    OKButton->setEnabled(false);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    lay->addLayout(buttons);
    StatusBar = new QStatusBar(this);
    lay->addWidget(StatusBar);
    connect(OKButton, &QPushButton::clicked, this, &TUploadForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::close);
}

TUploadForm::~TUploadForm()
{
    // Orphan() abandons a running upload, and the chain deletes itself later, when none of its own
    // calls is left on the stack.
    chain_->Orphan();
    if (UploadForm == this)
        UploadForm = nullptr;
}

void TUploadForm::CheckBoxClick()
{
    OKButton->setEnabled(CheckBoxData->isChecked() || CheckBoxXRAM->isChecked() || CheckBoxRTC->isChecked()
                         || CheckBoxCSIOP->isChecked() || CheckBoxEEPROM->isChecked());
}

void TUploadForm::OKButtonClick()
{
    if (chain_->Busy())
        return;  // a second OK during an upload starts nothing
    // RTC together with Data under "Upload Only" shows the message and then still uploads RTC. A
    // compare mode, or Data without RTC, shows it and stops.
    const bool other = CheckBoxData->isChecked() || CheckBoxXRAM->isChecked() || CheckBoxCSIOP->isChecked()
                    || CheckBoxEEPROM->isChecked();
    if (!RadioUploadOnly->isChecked() || !CheckBoxRTC->isChecked() || other) {
        host::prompts().Message(QStringLiteral("Only \"Upload Only\" of the RTC Memory is carried out; "
                                               "the other memories and the compare modes do nothing."),
                                QStringLiteral("Upload to QUELD"));
        if (!RadioUploadOnly->isChecked() || !CheckBoxRTC->isChecked())
            return;
    }
    if (!rtc_) {
        host::prompts().Message(QStringLiteral("There is no RTC memory image to upload."), QStringLiteral("Upload to QUELD"));
        return;
    }
    // No member is used after this call, because Start() waits with events running and the dialog
    // may be gone when it returns.
    chain_->Start(*rtc_);
}

bool TUploadForm::event(QEvent* ev)
{
    // Shows hints in the dialog's own status bar; a forwarded event counts as handled and goes no
    // further.
    if (widgets::ForwardStatusTip(ev, StatusBar))
        return true;
    return QDialog::event(ev);
}

void TUploadForm::closeEvent(QCloseEvent* e)
{
    // While the upload holds the gauge the window stays: the chain is
    // asked to stop after the step on the line (sending nothing more of
    // it), and the window closes once the chain has ended and given the
    // device job back.
    if (chain_->Busy()) {
        e->ignore();
        // Set before the callback is registered and the stop requested, because either may run the
        // callback at once, inside this close event.
        inClose_ = true;
        // Repeated clicks on close register a single callback. The QPointer covers a dialog
        // deleted before the job becomes idle.
        if (!closePending_) {
            closePending_ = true;
            QPointer<TUploadForm> self(this);
            m_.DeviceJob.DeferUntilIdle([self] {
                if (!self)
                    return;
                // Cleared before the new close, so that a further wait can be registered if the
                // chain is busy again by then.
                self->closePending_ = false;
                // Never a close from inside a close event: the second one
                // would be lost.
                if (self->inClose_)
                    QMetaObject::invokeMethod(self.data(), &QWidget::close, Qt::QueuedConnection);
                else
                    self->close();
            });
        }
        // The stop comes after the registration, so that a chain ending at once already finds the
        // delayed close in place.
        chain_->RequestStop();
        inClose_ = false;
        return;
    }
    QDialog::closeEvent(e);
}
