/*
 * Builds the coefficient window and keeps its views in step with two images, coeff_ to work on and
 * xdcr_ for the bytes of the transducer. File loads and the byte tools change coeff_ and then pass
 * through coeffChanged(), which decodes it in the field list and redraws both hex tables. The
 * device handlers lock the controls, let link_ do the transfer, unlock them and refresh the views,
 * leaving the result text in lastMessage_. Events still arrive while link_ works, so Running()
 * guards file loading, the device handlers and closing.
 */
#include "programming/Transfer.h"
#include "platform/FileNames.h"

#include "platform/ui/StandardKeys.h"
#include "app/Hexframe.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "programming/CoefficientLink.h"
#include "programming/Coefficients.h"
#include "recording/XModemArray.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

// Holds the window that OpenTransferForm() made, or null when there is none; the destructor clears
// it, so that the next call builds a new one.
TTransferForm* TransferForm = nullptr;

namespace {

const QString kCaption = QStringLiteral("Transducer Coefficients");

// Loads of the window's images make their cleaned copies in the settings
// folder and report through the program's prompts.
class WindowHexHost : public HexArrayHost {
public:
    // The module is kept by reference and has to outlive this host, which the window creates and
    // owns.
    explicit WindowHexHost(TVKTModule& m) : m_(m) {}
    std::string SettingsFolder() const override { return platform::FileNameBytes(m_.GetSettingsFolder()); }
    void ShowMessage(const std::string& text) override { host::prompts().Message(QString::fromStdString(text), QString()); }

private:
    TVKTModule& m_;
};

}  // namespace

// The order matters: the images and link_ exist before build() hands them to tables and callbacks,
// and the first decode needs the model and the radio buttons that build() makes. The images, the
// host and link_ are owned by the window's members, while the widgets belong to their Qt parents.
TTransferForm::TTransferForm(QWidget* owner, TVKTModule& module)
    : QWidget(owner, Qt::Window),
      m_(module),
      coeff_(std::make_unique<XModemArray>(coeff::kBlockSize)),
      xdcr_(std::make_unique<XModemArray>(coeff::kBlockSize)),
      hexHost_(std::make_unique<WindowHexHost>(module)),
      link_(std::make_unique<coeff::CoefficientLink>(module))
{
    setWindowTitle(QStringLiteral("Transducer Coefficients"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Both images get the same setup, so that a position means the same byte in either when they
    // are compared or copied. Host is a plain pointer; hexHost_ keeps the object.
    for (XModemArray* a : {coeff_.get(), xdcr_.get()}) {
        a->SetRecordLength(16);
        a->SetAddressMask(0xFFFF);
        a->ResetWindow();
        a->Host = hexHost_.get();
    }
    // setStatus() writes to a label that build() creates, so OnStatus must not be called before
    // build() has run.
    link_->OnStatus = [this](const QString& t) { setStatus(t); };
    build();
    // build() checks the RAM button before its toggled signal is connected, so the first decode
    // has to be asked for here.
    DecodeCoefficients();
    // Setting the dialogs after build() is early enough: the handlers look the function up at the
    // click, and an unset one counts as a cancelled dialog.
    openDialog = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Load Coefficient File"), QString(),
                                            QStringLiteral("Hex Files (*.HEX);;Text Files (*.TXT *.ASC);;All Files (*)"));
    };
    saveDialog = [this](const QString& caption) { return QFileDialog::getSaveFileName(this, caption); };
}

TTransferForm::~TTransferForm()
{
    // Only the window the global points to clears it; another instance going away must not make
    // OpenTransferForm() forget the open one.
    if (TransferForm == this)
        TransferForm = nullptr;
}

void TTransferForm::build()
{
    resize(983, 661);
    // Centres the window on the area left free by task bars. With a free area of 1920 x 1040 at
    // the origin, the centre (959, 519) minus the window's own centre (491, 330) puts the corner
    // at (468, 189).
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    auto* top = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("&File"));
    TransferFileLoadItem = file->addAction(QStringLiteral("Load &Coefficient File"));
    TransferFileTransducerItem = file->addAction(QStringLiteral("Load from &Transducer"));
    TransferFileFlashItem = file->addAction(QStringLiteral("Load from F&lash"));
    file->addSeparator();
    TransferFileSaveItem = file->addAction(QStringLiteral("&Save Coefficient File"));
    TransferFileSaveXDItem = file->addAction(QStringLiteral("Save Transducer &File"));
    QMenu* tools = menu->addMenu(QStringLiteral("&Tools"));
    TransferToolsProgramItem = tools->addAction(QStringLiteral("&Program Transducer"));
    TransferToolsCopyItem = tools->addAction(QStringLiteral("&Copy XD coeff to RAM"));
    tools->addSeparator();
    TransferToolsFillItem = tools->addAction(QStringLiteral("&Fill RAM with first value"));
    TransferToolsZeroItem = tools->addAction(QStringLiteral("&Zero RAM values"));
    TransferToolsRandomItem = tools->addAction(QStringLiteral("Randomize RAM values"));
    TransferToolsChecksumItem = tools->addAction(QStringLiteral("Set RAM checksum value"));
    TransferExitItem = menu->addAction(QStringLiteral("E&xit"));
    // Exit closes this window only: the key is the window's Close.
    widgets::GiveStandardKey(this, TransferFileSaveItem, QKeySequence::Save);
    widgets::GiveStandardKey(this, TransferExitItem, QKeySequence::Close);
    widgets::GiveHelpKey(this);
    top->setMenuBar(menu);

    auto* body = new QHBoxLayout;
    top->addLayout(body, 1);
    auto* frames = new QVBoxLayout;
    body->addLayout(frames, 3);
    HFCoeff = new TVKTHexFrame(this);
    HFTransducer = new TVKTHexFrame(this);
    for (TVKTHexFrame* f : {HFCoeff, HFTransducer}) {
        f->PopupEnabled = false;
        f->PanelCaption->show();
        frames->addWidget(f, 1);
    }
    HFCoeff->PanelCaption->setText(QStringLiteral("Coefficients"));
    HFTransducer->PanelCaption->setText(QStringLiteral("Transducer"));
    HFCoeff->SetImage(coeff_.get());
    HFTransducer->SetImage(xdcr_.get());
    // Each table passes its own image first and the other one second. The callbacks look at the
    // live images and keep no colours, so a change in either image calls for a redraw of both
    // tables.
    HFCoeff->CellBackground = [this](int32_t p) { return QVariant(coeff::DifferenceColour(*coeff_, *xdcr_, p)); };
    HFTransducer->CellBackground = [this](int32_t p) { return QVariant(coeff::DifferenceColour(*xdcr_, *coeff_, p)); };
    // An edit of the working image also switches the field list to that image. An edit of the
    // transducer image, handled below, leaves the choice alone and decodes again only if that
    // image is the one listed.
    connect(HFCoeff, &TVKTHexFrame::ImageEdited, this, [this](int32_t) { coeffChanged(); });
    connect(HFTransducer, &TVKTHexFrame::ImageEdited, this, [this](int32_t) {
        HFCoeff->Refresh();
        if (RadioButtonXD->isChecked())
            DecodeCoefficients();
    });
    // Moving in one table redraws the other.
    connect(HFCoeff->HFTable->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { HFTransducer->Refresh(); });
    connect(HFTransducer->HFTable->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { HFCoeff->Refresh(); });

    auto* right = new QVBoxLayout;
    body->addLayout(right, 2);
    model_ = new coeff::CoefficientListModel(this);
    model_->SetImage(coeff_.get());
    ListView1 = new QTableView(this);
    ListView1->setModel(model_);
    ListView1->verticalHeader()->hide();
    ListView1->setColumnWidth(0, 80);
    ListView1->setColumnWidth(1, 90);
    ListView1->setColumnWidth(2, 140);
    // The three columns always in sight beside the hex tables.
    ListView1->setMinimumWidth(80 + 90 + 140 + ListView1->verticalScrollBar()->sizeHint().width() +
                               2 * ListView1->frameWidth() + 2);
    right->addWidget(ListView1, 1);
    // An accepted edit clears the refusal text that an earlier one may have left, and redraws the
    // hex tables because the list edits the same bytes they show.
    connect(model_, &coeff::CoefficientListModel::ImageEdited, this, [this] {
        setStatus(QString());
        redraw();
    });
    connect(model_, &coeff::CoefficientListModel::EditRefused, this, [this](const QString& why) {
        setStatus(why + QStringLiteral("  The value was not changed."));
    });
    RadioButtonRAM = new QRadioButton(QStringLiteral("Decode Memory"), this);
    RadioButtonXD = new QRadioButton(QStringLiteral("Decode Transducer"), this);
    RadioButtonRAM->setChecked(true);
    right->addWidget(RadioButtonRAM);
    right->addWidget(RadioButtonXD);
    // A switch makes both buttons emit toggled, one with false and one with true; acting on true
    // alone decodes once.
    connect(RadioButtonRAM, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            DecodeCoefficients();
    });
    connect(RadioButtonXD, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            DecodeCoefficients();
    });

    auto* buttons = new QHBoxLayout;
    top->addLayout(buttons);
    ButtonReadTransducer = new QPushButton(QStringLiteral("Read Transducer"), this);
    ButtonReadFlash = new QPushButton(QStringLiteral("Read Flash"), this);
    ButtonProgram = new QPushButton(QStringLiteral("Program Transducer"), this);
    ButtonCopy = new QPushButton(QStringLiteral("Copy XDCR to RAM"), this);
    ButtonChecksum = new QPushButton(QStringLiteral("Update Checksum"), this);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonClose = new QPushButton(QStringLiteral("Close"), this);
    // Cancel is enabled only while TransferToolsProgramItemClick() runs.
    ButtonCancel->setEnabled(false);
    for (QPushButton* b : {ButtonReadTransducer, ButtonReadFlash, ButtonProgram, ButtonCopy, ButtonChecksum, ButtonCancel, ButtonClose})
        buttons->addWidget(b);
    StatusBar = new QStatusBar(this);
    status_ = new QLabel(StatusBar);
    StatusBar->addWidget(status_, 1);
    top->addWidget(StatusBar);

    // A menu item and its matching button call the same handler, so the checks inside the handler
    // hold for both ways in.
    connect(TransferFileLoadItem, &QAction::triggered, this, [this] { TransferFileLoadItemClick(); });
    connect(TransferFileTransducerItem, &QAction::triggered, this, [this] { TransferFileTransducerItemClick(); });
    connect(ButtonReadTransducer, &QPushButton::clicked, this, [this] { TransferFileTransducerItemClick(); });
    connect(TransferFileFlashItem, &QAction::triggered, this, [this] { TransferFileFlashItemClick(); });
    connect(ButtonReadFlash, &QPushButton::clicked, this, [this] { TransferFileFlashItemClick(); });
    // Shared by both save items. The item is disabled while its dialog is open, so it cannot be
    // triggered a second time from within, and an empty name skips the save.
    auto save = [this](bool transducer, QAction* item) {
        item->setEnabled(false);
        const QString name = saveDialog ? saveDialog(transducer ? QStringLiteral("Save Transducer File")
                                                                 : QStringLiteral("Save Coefficient File"))
                                        : QString();
        if (!name.isEmpty())
            SaveImage(transducer, name);
        item->setEnabled(true);
    };
    // The helper is captured by value, because the local variable is gone once build() returns.
    connect(TransferFileSaveItem, &QAction::triggered, this, [this, save] { save(false, TransferFileSaveItem); });
    connect(TransferFileSaveXDItem, &QAction::triggered, this, [this, save] { save(true, TransferFileSaveXDItem); });
    connect(TransferToolsProgramItem, &QAction::triggered, this, [this] { TransferToolsProgramItemClick(); });
    connect(ButtonProgram, &QPushButton::clicked, this, [this] { TransferToolsProgramItemClick(); });
    connect(TransferToolsCopyItem, &QAction::triggered, this, [this] { TransferToolsCopyItemClick(); });
    connect(ButtonCopy, &QPushButton::clicked, this, [this] { TransferToolsCopyItemClick(); });
    connect(TransferToolsFillItem, &QAction::triggered, this, [this] { TransferToolsFillItemClick(); });
    connect(TransferToolsZeroItem, &QAction::triggered, this, [this] { TransferToolsZeroItemClick(); });
    connect(TransferToolsRandomItem, &QAction::triggered, this, [this] { TransferToolsRandomItemClick(); });
    connect(TransferToolsChecksumItem, &QAction::triggered, this, [this] { TransferToolsChecksumItemClick(); });
    connect(ButtonChecksum, &QPushButton::clicked, this, [this] { TransferToolsChecksumItemClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    // Exit and Close both go through close(), so that closeEvent() can still refuse them.
    connect(TransferExitItem, &QAction::triggered, this, [this] { close(); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { close(); });
}

QString TTransferForm::StatusText() const
{
    return status_->text();
}

void TTransferForm::setStatus(const QString& t)
{
    status_->setText(t);
}

bool TTransferForm::Running() const
{
    return link_->Running();
}

// Stores the text even when it is empty, but prompts only when there is something to say. The
// error flag changes just the icon.
void TTransferForm::report(const QString& caption, const QString& text, bool error)
{
    lastMessage_ = text;
    if (!text.isEmpty())
        host::prompts().Message(text, caption, error ? host::Icon::Error : host::Icon::Information);
}

void TTransferForm::redraw()
{
    HFCoeff->Refresh();
    HFTransducer->Refresh();
}

// Lists the wanted image and decodes it in either case. setChecked(true) on a button that is
// already checked emits no toggled signal, so relying on the signal alone would leave old values
// in the list after a reload.
void TTransferForm::selectDecode(bool transducer)
{
    QRadioButton* b = transducer ? RadioButtonXD : RadioButtonRAM;
    if (b->isChecked())
        DecodeCoefficients();  // the same image changed: decode it again
    else
        b->setChecked(true);   // decodes through the toggle
}

// Has to follow each change of coeff_ made outside the field list: it brings the list back to the
// working image, even if the transducer image was listed, and renews the colours in both tables.
void TTransferForm::coeffChanged()
{
    selectDecode(false);
    redraw();
}

// Asking one button is enough: the two share a parent and exclude each other, so an unchecked
// RadioButtonXD means the working image. The image is set before Decode(), so that the chosen one
// is decoded.
void TTransferForm::DecodeCoefficients()
{
    model_->SetImage(RadioButtonXD->isChecked() ? xdcr_.get() : coeff_.get());
    model_->Decode();
}

// Locks the controls that would start another operation or change coeff_ while link_ is using it.
// Cancel is left out on purpose, as the handlers set it separately; each call with false needs a
// later call with true.
void TTransferForm::enableDevice(bool on)
{
    for (QAction* a : {TransferFileTransducerItem, TransferFileFlashItem, TransferToolsProgramItem, TransferExitItem,
                       TransferFileLoadItem, TransferToolsCopyItem, TransferToolsFillItem, TransferToolsZeroItem,
                       TransferToolsRandomItem, TransferToolsChecksumItem})
        a->setEnabled(on);
    for (QPushButton* b : {ButtonReadTransducer, ButtonReadFlash, ButtonProgram, ButtonClose, ButtonCopy, ButtonChecksum})
        b->setEnabled(on);
    HFCoeff->setEnabled(on);
    ListView1->setEnabled(on);
}

// Returns true only when the block has reached coeff_. A refusal, a "No" to the question or a
// running operation returns false before coeff_ is touched.
bool TTransferForm::LoadCoefficientFile(const QString& file)
{
    if (Running())
        return false;
    // The file goes into a scratch of the whole 64 KB address space first:
    // a file with bad lines, a missing one, or one whose data lie anywhere
    // but the block's 256 bytes leaves the image as it was.
    const QString caption = QStringLiteral("Load Coefficient File");
    XModemArray scratch(0x10000);
    scratch.SetAddressMask(0xFFFF);
    scratch.ResetWindow();
    scratch.Host = hexHost_.get();
    // Puts the reason in the status bar and in a prompt, and returns false so that each check
    // below can leave with a single return statement.
    auto refuse = [&](const QString& why) {
        setStatus(QStringLiteral("Not loaded: ") + why);
        report(caption, file + QStringLiteral(" was not loaded: ") + why + QStringLiteral(".  The table is unchanged."), true);
        return false;
    };
    // The loader's own error text is preferred; the general sentence stands in when it gave none.
    if (!scratch.LoadHexFile(platform::FileNameBytes(file), true, 0x00))
        return refuse(scratch.LoadError.empty() ? QStringLiteral("the file could not be read")
                                                : QString::fromStdString(scratch.LoadError));
    const QString block = QStringLiteral("the coefficient block is the 256 bytes at 0x00-0xFF");
    // The block is expected at 0 to 255; the result tells where the data really lie, and the
    // checks below go from no data at all to data that could still be used.
    const HexDataPlace place = PlaceOfHexData(scratch, 0, coeff::kBlockSize - 1);
    int32_t at = 0;
    if (place.Parsed <= 0)
        return refuse(QStringLiteral("it holds no data records; ") + block);
    if (!place.Fits()) {
        const QString where = QString::fromStdString(HexAddressSpan(place.Lowest, place.Highest));
        // Nothing lies outside the block and yet it does not fit, which leaves bytes written more
        // than once; which of the values was meant cannot be told.
        if (!place.AnyOutside())
            return refuse(QStringLiteral("its records write some of the block's bytes more than once"));
        // A whole block at another address is still usable: data at 0x0100-0x01FF lead to the
        // question below, while data covering only 0x0100-0x017F are refused here.
        if (!place.OneBlock(coeff::kBlockSize))
            return refuse(QStringLiteral("its data lie at %1; %2").arg(where, block));
        const QString question =
            QStringLiteral("%1 holds one whole block of 256 bytes at %2, not at 0x00-0xFF where this window "
                           "expects the coefficient block.\n\nTake its bytes as the coefficient block?  No leaves "
                           "the table as it is.")
                .arg(file, where);
        // No is the default answer, so bytes from an unexpected address are taken only after a
        // deliberate Yes.
        if (host::prompts().Ask(question, caption, host::Buttons::YesNo, host::Answer::No) != host::Answer::Yes) {
            setStatus(QStringLiteral("Not loaded: its data lie at ") + where);
            return false;
        }
        // The block's start in the scratch becomes the copy's source offset: 0x0100 gives 256. It
        // stays 0 for a file that fits.
        at = int32_t(place.Lowest);
    }
    coeff::CopyBlock(scratch, *coeff_, at);
    coeff_->HasData = true;
    // Clears a "Not loaded" text left by an earlier attempt.
    setStatus(QString());
    coeffChanged();
    return true;
}

void TTransferForm::TransferFileLoadItemClick()
{
    const QString f = openDialog ? openDialog() : QString();
    if (!f.isEmpty())
        LoadCoefficientFile(f);
}

// Writes one image to a hex file and returns whether that worked. Only a failure is reported;
// success is silent.
bool TTransferForm::SaveImage(bool transducer, const QString& file)
{
    XModemArray& a = transducer ? *xdcr_ : *coeff_;
    // The window is put back first, so that a narrower one set earlier does not limit what is
    // saved.
    a.ResetWindow();
    if (!a.SaveHexFile(platform::FileNameBytes(file), false)) {
        report(kCaption, QStringLiteral("Could not write ") + file + QStringLiteral("."), true);
        return false;
    }
    return true;
}

// Reads the transducer into xdcr_ and lists that image, leaving coeff_ alone. The call returns
// when the read has ended, so the controls can be unlocked right after it.
void TTransferForm::TransferFileTransducerItemClick()
{
    if (Running())
        return;
    enableDevice(false);
    ButtonCancel->setEnabled(false);
    const coeff::Result r = link_->ReadTransducer(*xdcr_);
    enableDevice(true);
    redraw();
    // Done whatever the outcome, so the list matches the bytes now in xdcr_ even after a read that
    // failed.
    selectDecode(true);
    lastMessage_ = r.message;
    // A good read shows no prompt. Of the other outcomes only Failed gets the error icon; the rest
    // are shown as information.
    if (!r.ok() && !r.message.isEmpty())
        report(kCaption, r.message, r.outcome == coeff::Outcome::Failed);
}

// The flash is read into the working image, so what was edited there gives way to what the read
// delivers, and the list returns to that image.
void TTransferForm::TransferFileFlashItemClick()
{
    if (Running())
        return;
    enableDevice(false);
    const coeff::Result r = link_->ReadFlash(*coeff_);
    enableDevice(true);
    selectDecode(false);
    redraw();
    lastMessage_ = r.message;
    if (!r.ok() && !r.message.isEmpty())
        report(kCaption, r.message, r.outcome == coeff::Outcome::Failed);
}

// Programs from coeff_ and also hands xdcr_ to the link. Unlike the reads it keeps the listed
// image as chosen, and it reports success as well as failure.
void TTransferForm::TransferToolsProgramItemClick()
{
    if (Running())
        return;
    enableDevice(false);
    // The click on Cancel is handled while Program() below is still on the stack, so the button
    // has to be enabled before that call and disabled after it.
    ButtonCancel->setEnabled(true);
    const coeff::Result r = link_->Program(*coeff_, true, xdcr_.get());
    ButtonCancel->setEnabled(false);
    enableDevice(true);
    redraw();
    // Program() was given xdcr_, so its fields are decoded again if they are the ones listed.
    if (RadioButtonXD->isChecked())
        DecodeCoefficients();
    lastMessage_ = r.message;
    if (!r.message.isEmpty())
        report(kCaption, r.message, !r.ok());
}

// Only passes the request on; the controls are unlocked by the programming handler once Program()
// has returned.
void TTransferForm::CancelClick()
{
    link_->Cancel();
}

void TTransferForm::TransferToolsCopyItemClick()
{
    // The source comes first: the transducer image is copied over the working one, and the device
    // is not involved.
    coeff::CopyBlock(*xdcr_, *coeff_);
    coeffChanged();
}

void TTransferForm::TransferToolsFillItemClick()
{
    coeff::FillWithFirst(*coeff_);
    coeffChanged();
}

void TTransferForm::TransferToolsZeroItemClick()
{
    coeff::Zero(*coeff_);
    coeffChanged();
}

void TTransferForm::TransferToolsRandomItemClick()
{
    coeff::Randomize(*coeff_);
    coeffChanged();
}

void TTransferForm::TransferToolsChecksumItemClick()
{
    // coeffChanged() decodes and redraws but computes no checksum, so this command exists to renew
    // it after other changes.
    coeff::UpdateChecksum(*coeff_);
    coeffChanged();
}

// An ignored close event also keeps WA_DeleteOnClose from deleting the window, which would destroy
// link_ while one of its calls is still running.
void TTransferForm::closeEvent(QCloseEvent* e)
{
    if (Running()) {
        // The operation's waits are on the stack: the window stays until it
        // ends (Cancel stops a programming).
        setStatus(QStringLiteral("Wait for the running operation to end (Cancel stops the programming)."));
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

// Returns null when there is no module, so callers have to check the result. The owner counts only
// when the window is created; later calls bring the existing one to the front and leave its images
// as they are.
TTransferForm* OpenTransferForm(QWidget* owner)
{
    if (!VKTModule)
        return nullptr;
    if (!TransferForm)
        TransferForm = new TTransferForm(owner, *VKTModule);
    TransferForm->show();
    TransferForm->raise();
    TransferForm->activateWindow();
    return TransferForm;
}
