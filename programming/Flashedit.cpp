/*
 * Shows a borrowed HexArray in a hex frame for editing in place, and checks or saves it through
 * the flash functions. Each edit in the frame runs the checksum click handler, so the label
 * follows the bytes without a press of Verify. The form does not own the image: whoever frees it
 * must first call DetachAndClose, after which the button handlers return without touching it.
 */
#include "programming/Flashedit.h"
#include "platform/FileNames.h"

#include "platform/ui/StandardKeys.h"
#include "app/Hexframe.h"
#include "devicelink/HostServices.h"
#include "programming/FlashImage.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/Hints.h"
#include "recording/HexArray.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

TFlashEditForm* FlashEditForm = nullptr;

TFlashEditForm::TFlashEditForm(QWidget* owner, HexArray* image) : QDialog(owner), image_(image)
{
    setWindowTitle(QStringLiteral("Hex Editor"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(632, 446);
    auto* lay = new QVBoxLayout(this);
    VKTHexFrame = new TVKTHexFrame(this);
    // Bytes are rounded up to whole rows of 16, plus one row: 0x10000 bytes give 4096 + 1 = 4097.
    // A null image gives 1.
    VKTHexFrame->RowLimit = (image ? (image->Size + 15) / 16 : 0) + 1;
    VKTHexFrame->SetImage(image);
    lay->addWidget(VKTHexFrame, 1);
    auto* panel = new QHBoxLayout;
    FlashEditButtonChecksum = new QPushButton(QStringLiteral("&Verify"), this);
    FlashEditLabelChecksum = new QLabel(this);
    FlashEditButtonSave = new QPushButton(QStringLiteral("&Save"), this);
    FlashEditButtonClose = new QPushButton(QStringLiteral("&Close"), this);
    panel->addWidget(FlashEditButtonChecksum);
    panel->addWidget(FlashEditLabelChecksum, 1);
    panel->addWidget(FlashEditButtonSave);
    panel->addWidget(FlashEditButtonClose);
    lay->addLayout(panel);
    FlashEditStatusBar = new QStatusBar(this);
    FlashEditStatusBar->setSizeGripEnabled(false);
    lay->addWidget(FlashEditStatusBar);
    connect(FlashEditButtonChecksum, &QPushButton::clicked, this, &TFlashEditForm::FlashEditButtonChecksumClick);
    connect(FlashEditButtonSave, &QPushButton::clicked, this, &TFlashEditForm::FlashEditButtonSaveClick);
    connect(FlashEditButtonClose, &QPushButton::clicked, this, &QDialog::close);
    widgets::GiveStandardKey(this, FlashEditButtonSave, QKeySequence::Save);
    widgets::GiveStandardKey(this, FlashEditButtonClose, QKeySequence::Close);
    widgets::GiveHelpKey(this);
    // The label follows every edit.
    connect(VKTHexFrame, &TVKTHexFrame::ImageEdited, this, [this](int32_t) { FlashEditButtonChecksumClick(); });
}

TFlashEditForm::~TFlashEditForm()
{
    // The global may already point to a newer editor, so it is cleared only when it still names
    // this one.
    if (FlashEditForm == this)
        FlashEditForm = nullptr;
}

void TFlashEditForm::FlashEditButtonChecksumClick()
{
    if (!image_)
        return;
    FlashEditLabelChecksum->setText(QString::fromStdString(flash::EditorChecksumText(*image_)));
}

void TFlashEditForm::FlashEditButtonSaveClick()
{
    if (!image_)
        return;
    // Save stays off while the prompts are open, so a second click cannot start another save; both
    // outcomes switch it on again.
    FlashEditButtonSave->setEnabled(false);
    // Intel HEX chosen among the offered types; a name typed without an
    // extension gets ".HEX".
    const QString name = host::prompts().SaveFileName(QStringLiteral("Save As"), QString(), QString(),
                                                      host::SaveTypes::HexImage());
    // An empty name means no file was chosen, and nothing is written.
    if (!name.isEmpty() && !flash::SaveCodeHex(*image_, platform::FileNameBytes(name)))
        host::prompts().Message(QStringLiteral("Could not write ") + name, QStringLiteral("Hex Editor"), host::Icon::Error);
    FlashEditButtonSave->setEnabled(true);
}

bool TFlashEditForm::event(QEvent* ev)
{
    if (widgets::ForwardStatusTip(ev, FlashEditStatusBar))
        return true;
    return QDialog::event(ev);
}

void TFlashEditForm::keyPressEvent(QKeyEvent* ev)
{
    // Enter must be caught before QDialog sees it, since QDialog answers Enter by pressing its
    // default button.
    if (widgets::EnterMovesFocus(this, ev))
        return;
    QDialog::keyPressEvent(ev);
}

void TFlashEditForm::DetachAndClose()
{
    // Both pointers are dropped before the close, so an event that still arrives finds no image.
    image_ = nullptr;
    VKTHexFrame->SetImage(nullptr);
    close();
}
