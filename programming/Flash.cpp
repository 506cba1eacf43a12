/*
 * Runs the flash programming window, which keeps one code image in memory, fills it from Intel HEX
 * files or from the gauge, and hands it to a flash chain. A code load sets up the option groups
 * and factor tabs, and the groups are gathered by Options() for the image's bytes and the chain's
 * setup. Gauge reads are asynchronous: StartImageRead claims the device job and the port, and
 * CodeFileReceived gives them back, loads the file and queues the waiting step. ReadCoefficients
 * instead waits for its read by pumping events. Busy flags make closeEvent refuse to close during
 * a transfer.
 */
#include "programming/Flash.h"

#include "platform/ui/StandardKeys.h"
#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/TransferTotals.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileNames.h"
#include "platform/FileTransfer.h"
#include "platform/IniFile.h"
#include "platform/Ticks.h"
#include "platform/ui/FocusKeys.h"
#include "platform/ui/Hints.h"
#include "programming/FlashChain.h"
#include "programming/FlashIdent.h"
#include "programming/Flashedit.h"
#include "programming/ProgramDefaults.h"
#include "programming/ProgressSteps.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The one open window, or null. OpenFlashForm sets it and the destructor clears it, so the pointer
// does not outlive a window that deletes itself on close.
TFlashForm* FlashForm = nullptr;

using flash::FlashImage;

// ---- TRadioGroup

int TRadioGroup::ItemIndex() const
{
    // Qt gives -1 when no button is checked, the same value used here for a group that does not
    // exist, so callers test for a choice with >= 0.
    return Group ? Group->checkedId() : -1;
}

// Selects by index from code. A negative index clears the group and one past the end picks the
// last item: index 3 in a group of three checks item 2. OnClick runs only when the selection
// really changed, which is what stops handlers that set each other's groups from recursing without
// end.
void TRadioGroup::SetItemIndex(int index)
{
    if (!Group)
        return;
    const int before = ItemIndex();
    if (index < 0) {
        // An exclusive group refuses to uncheck its checked button, so exclusiveness is lifted
        // while the buttons are cleared and put back afterwards.
        Group->setExclusive(false);
        for (QAbstractButton* b : Group->buttons())
            b->setChecked(false);
        Group->setExclusive(true);
    } else {
        const int n = Count();
        if (n == 0)
            return;
        if (QAbstractButton* b = Group->button(std::min(index, n - 1)))
            b->setChecked(true);
    }
    if (ItemIndex() != before && OnClick) {
        // The handler may set this group again; it gets its own copy.
        std::function<void()> click = OnClick;
        click();
    }
}

void TRadioGroup::SetEnabled(bool on)
{
    if (Box)
        Box->setEnabled(on);
}

bool TRadioGroup::Enabled() const
{
    return Box && Box->isEnabled();
}

void TRadioGroup::SetItemText(int index, const QString& text)
{
    // An index without a button, or a group not built yet, is ignored.
    if (QAbstractButton* b = Group ? Group->button(index) : nullptr)
        b->setText(text);
}

int TRadioGroup::Count() const
{
    return Group ? static_cast<int>(Group->buttons().size()) : 0;
}

namespace {

// What the window loads: code images written as Intel HEX, by whatever
// suffix (.HEX, and the gauge's own .OSA and .OSH code images).
const QString kCodeFileFilter = QStringLiteral(
    "Code Images (*.HEX *.hex *.OSA *.osa *.OSH *.osh);;Intel Hex Files (*.HEX *.hex);;"
    "QUELD Code Images (*.OSA *.osa *.OSH *.osh);;All Files (*)");

// Builds a captioned box of radio buttons. The returned struct holds plain pointers and may be
// copied freely; Qt's parent chain from the given widget owns the box, the button group and the
// buttons.
TRadioGroup MakeGroup(QWidget* parent, const QString& caption, const QStringList& items)
{
    TRadioGroup g;
    g.Box = new QGroupBox(caption, parent);
    g.Group = new QButtonGroup(g.Box);
    auto* lay = new QVBoxLayout(g.Box);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], g.Box);
        // The id is the item's position, which makes checkedId() serve directly as ItemIndex().
        g.Group->addButton(b, i);
        lay->addWidget(b);
    }
    return g;
}

// Places a download's file through the module; without a module the bare name is used.
// CodeFileReceived later tells the kinds of read apart by this base name.
QString WorkingName(const QString& name)
{
    return VKTModule ? VKTModule->WorkingFile(name) : name;
}

}  // namespace

// ---- construction

TFlashForm::TFlashForm(QWidget* owner) : QDialog(owner), image_(std::make_unique<FlashImage>())
{
    setWindowTitle(QStringLiteral("Flash Programming"));
    // Closing destroys the window, so its state does not last between openings. What is kept goes
    // through the settings in the destructor or through the recent files list.
    setAttribute(Qt::WA_DeleteOnClose);
    Factors = flash::InitFactorRows();
    // The widgets must exist before the lines below, which write to the file field, the status
    // panels and the File menu.
    build();
    if (!settings::Current().OSFlashFilename.empty()) {
        fileName_ = platform::FileNameOfBytes(settings::Current().OSFlashFilename);
        FlashFileEdit->setText(QFileInfo(fileName_).fileName());
    }
    // Kept as a replaceable function; an empty result counts as a cancelled dialog in
    // FlashSpeedButtonFileClick.
    openDialog = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Flash Programing File"), fileName_, kCodeFileFilter);
    };
    ShowOptionStatus();
    loadRecent();
}

TFlashForm::~TFlashForm()
{
    if (ProgressListForm) {
        delete ProgressListForm;  // it refers to this window and its steps
        ProgressListForm = nullptr;
    }
    // The memory view was given a pointer to the image inside image_, so it has to let go before
    // the members are destroyed.
    if (FlashEditForm)
        FlashEditForm->DetachAndClose();
    settings::Current().OSFlashFilename = platform::FileNameBytes(fileName_);
    if (FlashForm == this)
        FlashForm = nullptr;
}

// Creates the widgets first and wires them last. Presets made on the way therefore run no
// handlers, which would otherwise reach widgets that are still to be created.
void TFlashForm::build()
{
    resize(794, 468);
    auto* top = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("&File"));
    fileMenu_ = file;
    file->addAction(QStringLiteral("&Load Program/Factors"));
    file->addAction(QStringLiteral("Load &Factors Only"));
    file->addSeparator();
    file->addAction(QStringLiteral("E&xit"));
    QMenu* adv = menu->addMenu(QStringLiteral("&Advanced"));
    auto check = [&](const QString& t) {
        QAction* a = adv->addAction(t);
        a->setCheckable(true);
        return a;
    };
    FastFlashItem = check(QStringLiteral("&Enable Fast Flash"));
    DisableVoltItem = check(QStringLiteral("&Disable Voltage Defaults"));
    adv->addSeparator();
    EnableVMItem = check(QStringLiteral("Set &VM Mode ON after IN"));
    EnableSCADAItem = check(QStringLiteral("Enable &SCADA"));
    EnableRTDItem = check(QStringLiteral("Enable &RTD"));
    EnableRTDHighItem = check(QStringLiteral("Use RTD High Range (200F base)"));
    top->setMenuBar(menu);
    auto* popup = new QMenu(this);
    PopupItemEEPROM = popup->addAction(QStringLiteral("Program to EEPROM"));
    PopupItemFlash = popup->addAction(QStringLiteral("Program to Flash"));
    PopupItemEEPROM->setCheckable(true);
    PopupItemFlash->setCheckable(true);
    PopupItemEEPROM->setChecked(true);
    // The two popup items act as a pair. Each handler sets both checks itself, because clicking an
    // item that is already checked would toggle it off and leave neither marked.
    connect(PopupItemEEPROM, &QAction::triggered, this, [this] {
        PopupItemEEPROM->setChecked(true), PopupItemFlash->setChecked(false), ProgramToEEPROM = true;
    });
    connect(PopupItemFlash, &QAction::triggered, this, [this] {
        PopupItemFlash->setChecked(true), PopupItemEEPROM->setChecked(false), ProgramToEEPROM = false;
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& p) { popup->popup(mapToGlobal(p)); });

    auto* body = new QHBoxLayout;
    top->addLayout(body, 1);
    // Quick panel.
    auto* quick = new QVBoxLayout;
    ButtonReadQUELD = new QPushButton(QStringLiteral("Read QUELD"), this);
    ButtonReadLoadOS = new QPushButton(QStringLiteral("Read QUELD/Load OS"), this);
    ButtonUpdateXDCR = new QPushButton(QStringLiteral("Read OS/QUELD/XDCR"), this);
    ButtonUpdateOS = new QPushButton(QStringLiteral("Program Flash"), this);
    ButtonUpdateOS->setEnabled(false);
    for (QPushButton* b : {ButtonReadQUELD, ButtonReadLoadOS, ButtonUpdateXDCR, ButtonUpdateOS})
        quick->addWidget(b);
    // Adds a caption with a value label under it and stores the new label in the member passed by
    // reference.
    auto value = [&](const QString& caption, QLabel*& v) {
        quick->addWidget(new QLabel(caption, this));
        v = new QLabel(QStringLiteral("unknown"), this);
        quick->addWidget(v);
    };
    value(QStringLiteral("QUELD"), ValueQUELD);
    value(QStringLiteral("XDCR"), ValueXDType);
    ValueXDCRSN = new QLabel(QStringLiteral("unknown"), this);
    quick->addWidget(ValueXDCRSN);
    value(QStringLiteral("Firmware"), ValueFirmware);
    ValueXDType->clear();
    quick->addStretch(1);
    body->addLayout(quick);

    // Main panel.
    auto* main = new QGridLayout;
    body->addLayout(main, 1);
    auto* fileBox = new QGroupBox(QStringLiteral(" File &Name to Program "), this);
    auto* fl = new QGridLayout(fileBox);
    FlashFileEdit = new QLineEdit(QStringLiteral("QUELDIII.HEX"), fileBox);
    FlashFileEdit->setReadOnly(true);
    FlashSpeedButtonFile = new QPushButton(QStringLiteral("..."), fileBox);
    FlashLabelRevision = new QLabel(QStringLiteral("OS Revision: unknown"), fileBox);
    RadioButtonCodeFactors = new QRadioButton(QStringLiteral("Load Both Code and Factors"), fileBox);
    RadioButtonFactorsOnly = new QRadioButton(QStringLiteral("Load Factors Only"), fileBox);
    RadioButtonCodeFactors->setChecked(true);
    // Factors need code to go into, so this choice opens only after a code load or once the QUELD
    // is the code source; see FlashRadioGroupCodeClick.
    RadioButtonFactorsOnly->setEnabled(false);
    FlashButtonLoad = new QPushButton(QStringLiteral("&Load Code and Factors"), fileBox);
    fl->addWidget(FlashFileEdit, 0, 0);
    fl->addWidget(FlashSpeedButtonFile, 0, 1);
    fl->addWidget(FlashLabelRevision, 1, 0, 1, 2);
    fl->addWidget(RadioButtonCodeFactors, 2, 0);
    fl->addWidget(RadioButtonFactorsOnly, 3, 0);
    fl->addWidget(FlashButtonLoad, 4, 0, 1, 2);
    main->addWidget(fileBox, 0, 0, 2, 1);
    // The item order is a contract with the handlers: in both source groups 0 is the QUELD and 1
    // the disk file, and for the factors 2 means typed in by the user.
    FlashRadioGroupCode = MakeGroup(this, QStringLiteral(" Source for Program Code "), {QStringLiteral("QUELD"), QStringLiteral("Disk File")});
    FlashRadioGroupCode.SetItemIndex(1);
    FlashRadioGroupFactors = MakeGroup(this, QStringLiteral(" Source for Factors "),
                                       {QStringLiteral("QUELD"), QStringLiteral("Disk File"), QStringLiteral("User Entered")});
    FlashRadioGroupFactors.SetItemIndex(1);
    const char* const codeHints[] = {"QUELD as Source|Download code from QUELD for modification",
                                     "Hex File as Source|Download code from Intel Hex File for modification"};
    const char* const factorHints[] = {"QUELD as Source|Download factors from QUELD for modification",
                                       "Hex File as Source|Download factors from Intel Hex File for modification",
                                       "Modify factors manually|Click here to use the Tab Box in the upper right to modify factors"};
    for (int i = 0; i < 2; ++i)
        widgets::SetHint(FlashRadioGroupCode.Group->button(i), QString::fromLatin1(codeHints[i]));
    for (int i = 0; i < 3; ++i)
        widgets::SetHint(FlashRadioGroupFactors.Group->button(i), QString::fromLatin1(factorHints[i]));
    main->addWidget(FlashRadioGroupCode.Box, 0, 1);
    main->addWidget(FlashRadioGroupFactors.Box, 1, 1);
    // Factor tabs.
    auto* tabBox = new QWidget(this);
    auto* tl = new QGridLayout(tabBox);
    FlashTabControl = new QTabBar(tabBox);
    for (const char* c : flash::kFactorTabCaptions)
        FlashTabControl->addTab(QString::fromLatin1(c));
    // Every tab in sight with its whole caption: no scroll arrows.
    FlashTabControl->setUsesScrollButtons(false);
    FlashTabControl->setElideMode(Qt::ElideNone);
    tl->addWidget(FlashTabControl, 0, 0, 1, 2);
    for (int r = 0; r < 4; ++r) {
        FlashLabels[r] = new QLabel(tabBox);
        FlashEdits[r] = new QLineEdit(QStringLiteral("0"), tabBox);
        FlashEdits[r]->setEnabled(false);
        tl->addWidget(FlashLabels[r], r + 1, 0);
        tl->addWidget(FlashEdits[r], r + 1, 1);
        // editingFinished comes on Enter and on loss of focus, so one entry may be reported twice;
        // FlashEditExit ignores a text that has not changed.
        connect(FlashEdits[r], &QLineEdit::editingFinished, this, [this, r] { FlashEditExit(r); });
    }
    // Disabling the parent makes isEnabled() false for the edits as well, so FlashEditExit stores
    // nothing until a load or a factor step opens the tabs.
    tabBox->setEnabled(false);
    widgets::SetHint(FlashTabControl, QStringLiteral("Edit Factors|Edit QUELD-specific calibration factors and serial numbers"));
    main->addWidget(tabBox, 0, 2, 2, 1);
    // Option groups.
    RadioGroupBoard = MakeGroup(this, QStringLiteral(" Board Type "), {"JA", "JB", "JC", "JE"});
    RadioGroupXDCR = MakeGroup(this, QStringLiteral(" XDCR Type "), {"Analog", "Digital", "Bimodal"});
    RadioGroupPlug = MakeGroup(this, QStringLiteral(" XDCR Speed "), {"Normal", "No-Plug"});
    RadioGroupRS232 = MakeGroup(this, QStringLiteral("RS232 Type "), {"Normal", "Laird"});
    RadioGroupRTD = MakeGroup(this, QStringLiteral(" JC Board RTD Range "), {"0-100F (jumpers on)", "0-400F (jumpers off)"});
    RadioGroupPlug.SetEnabled(false);
    RadioGroupRS232.SetItemIndex(0);
    RadioGroupRS232.SetEnabled(false);
    RadioGroupRTD.SetEnabled(false);
    auto* opts = new QHBoxLayout;
    for (TRadioGroup* g : {&RadioGroupBoard, &RadioGroupXDCR, &RadioGroupPlug, &RadioGroupRS232, &RadioGroupRTD})
        opts->addWidget(g->Box);
    main->addLayout(opts, 2, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    FlashButtonVerify = new QPushButton(QStringLiteral("&Update Checksum"), this);
    FlashBitBtnView = new QPushButton(QStringLiteral("&View Memory"), this);
    FlashBitBtnView->setEnabled(false);
    FlashButtonProgram = new QPushButton(QStringLiteral("Program Flash"), this);
    FlashButtonProgram->setVisible(false);
    FlashButtonProgram->setEnabled(false);
    FlashButtonClose = new QPushButton(QStringLiteral("E&xit"), this);
    for (QPushButton* b : {FlashButtonVerify, FlashBitBtnView, FlashButtonProgram, FlashButtonClose})
        buttons->addWidget(b);
    // Below the panels, where it stays in view when they must scroll.
    top->addLayout(buttons);
    auto* bar2 = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        FlashStatusPanels[i] = new QLabel(this);
        bar2->addWidget(FlashStatusPanels[i]);
    }
    top->addLayout(bar2);
    FlashStatusBar = new QStatusBar(this);
    top->addWidget(FlashStatusBar);

    // Wiring.
    connect(FlashSpeedButtonFile, &QPushButton::clicked, this, &TFlashForm::FlashSpeedButtonFileClick);
    connect(FlashButtonLoad, &QPushButton::clicked, this, [this] { FlashButtonLoadClick(); });
    // One signal is enough for both buttons: they share a parent and exclude each other, so a
    // change of one is a change of the other.
    connect(RadioButtonCodeFactors, &QRadioButton::toggled, this, &TFlashForm::RadioButtonFactorsOnlyClick);
    // idClicked reports only clicks by the user. It does not fire for setChecked, so a change is
    // not handled twice through OnClick.
    connect(FlashRadioGroupCode.Group, &QButtonGroup::idClicked, this, [this](int) { FlashRadioGroupCodeClick(); });
    connect(FlashRadioGroupFactors.Group, &QButtonGroup::idClicked, this, [this](int) { FlashRadioGroupFactorsClick(); });
    // shownTab_ still names the tab being left when this signal arrives. Pending entries are thus
    // stored under the old tab first; with the order reversed, ShowFactorTab would overwrite the
    // edits before they were read.
    connect(FlashTabControl, &QTabBar::currentChanged, this, [this](int tab) {
        for (int r = 0; r < 4; ++r)
            FlashEditExit(r);
        ShowFactorTab(tab);
    });
    connect(FlashButtonVerify, &QPushButton::clicked, this, &TFlashForm::FlashButtonVerifyClick);
    connect(FlashBitBtnView, &QPushButton::clicked, this, &TFlashForm::FlashBitBtnViewClick);
    connect(FlashButtonProgram, &QPushButton::clicked, this, &TFlashForm::FlashButtonProgramClick);
    connect(ButtonUpdateOS, &QPushButton::clicked, this, &TFlashForm::FlashButtonProgramClick);
    connect(FlashButtonClose, &QPushButton::clicked, this, &QDialog::close);
    widgets::GiveStandardKey(this, FlashButtonClose, QKeySequence::Close);
    widgets::GiveHelpKey(this);
    connect(ButtonReadQUELD, &QPushButton::clicked, this, &TFlashForm::ButtonReadQUELDClick);
    connect(ButtonReadLoadOS, &QPushButton::clicked, this, &TFlashForm::ButtonReadLoadOSClick);
    connect(ButtonUpdateXDCR, &QPushButton::clicked, this, &TFlashForm::ButtonUpdateXDCRClick);
    connect(RadioGroupBoard.Group, &QButtonGroup::idClicked, this, [this](int) { RadioGroupBoardClick(&RadioGroupBoard); });
    connect(RadioGroupXDCR.Group, &QButtonGroup::idClicked, this, [this](int) { RadioGroupBoardClick(&RadioGroupXDCR); });
    connect(RadioGroupRS232.Group, &QButtonGroup::idClicked, this, [this](int) { RadioGroupBoardClick(&RadioGroupRS232); });
    // An index set from code (Read QUELD, the coupling itself) runs the
    // same handlers.
    FlashRadioGroupCode.OnClick = [this] { FlashRadioGroupCodeClick(); };
    FlashRadioGroupFactors.OnClick = [this] { FlashRadioGroupFactorsClick(); };
    RadioGroupBoard.OnClick = [this] { RadioGroupBoardClick(&RadioGroupBoard); };
    RadioGroupXDCR.OnClick = [this] { RadioGroupBoardClick(&RadioGroupXDCR); };
    RadioGroupRS232.OnClick = [this] { RadioGroupBoardClick(&RadioGroupRS232); };
    // triggered, unlike toggled, is silent when the check is set from code. SetOptions therefore
    // has to set the range group's enabling itself, and its caller refreshes the status panels.
    connect(EnableRTDItem, &QAction::triggered, this, [this] {
        RadioGroupRTD.SetEnabled(EnableRTDItem->isChecked());
        ShowOptionStatus();
    });
    connect(EnableRTDHighItem, &QAction::triggered, this, &TFlashForm::EnableRTDHighItemClick);
    connect(EnableVMItem, &QAction::triggered, this, &TFlashForm::ShowOptionStatus);
    connect(EnableSCADAItem, &QAction::triggered, this, &TFlashForm::ShowOptionStatus);
}

// ---- options

flash::FlashOptions TFlashForm::Options() const
{
    // Takes a snapshot of the controls. An index may be -1 for an empty group, and each group's
    // enabled state travels along with its index.
    flash::FlashOptions o;
    o.boardEnabled = RadioGroupBoard.Enabled();
    o.boardIndex = RadioGroupBoard.ItemIndex();
    o.xdcrEnabled = RadioGroupXDCR.Enabled();
    o.xdcrIndex = RadioGroupXDCR.ItemIndex();
    o.speedEnabled = RadioGroupPlug.Enabled();
    o.speedIndex = RadioGroupPlug.ItemIndex();
    o.rs232Enabled = RadioGroupRS232.Enabled();
    o.rs232Index = RadioGroupRS232.ItemIndex();
    o.rtdRangeEnabled = RadioGroupRTD.Enabled();
    o.rtdRangeIndex = RadioGroupRTD.ItemIndex();
    o.vmAfterIn = EnableVMItem->isChecked();
    o.scada = EnableSCADAItem->isChecked();
    o.rtd = EnableRTDItem->isChecked();
    o.rtdHigh = EnableRTDHighItem->isChecked();
    return o;
}

// Puts options back into the controls, but not the board and transducer: ButtonReadQUELDClick sets
// those two earlier, because their coupling changes the VM item and the speed group, which are
// overwritten here.
void TFlashForm::SetOptions(const flash::FlashOptions& o)
{
    EnableVMItem->setChecked(o.vmAfterIn);
    EnableSCADAItem->setChecked(o.scada);
    RadioGroupRS232.SetItemIndex(o.rs232Index);
    RadioGroupPlug.SetItemIndex(o.speedIndex);
    EnableRTDItem->setChecked(o.rtd);
    RadioGroupRTD.SetEnabled(o.rtdRangeEnabled);
    // The range captions depend on this item, and setting its check from code does not run the
    // handler, so it is called by hand when the value changes.
    if (EnableRTDHighItem->isChecked() != o.rtdHigh) {
        EnableRTDHighItem->setChecked(o.rtdHigh);
        EnableRTDHighItemClick();
    }
    RadioGroupRTD.SetItemIndex(o.rtdRangeIndex);
}

void TFlashForm::ShowOptionStatus()
{
    FlashStatusPanels[0]->setText(EnableVMItem->isChecked() ? QStringLiteral("VM after IN is ON") : QStringLiteral("VM after IN is OFF"));
    FlashStatusPanels[1]->setText(EnableSCADAItem->isChecked() ? QStringLiteral("SCADA is ENABLED") : QStringLiteral("SCADA is DISABLED"));
    FlashStatusPanels[2]->setText(EnableRTDItem->isChecked() ? QStringLiteral("RTD is ENABLED") : QStringLiteral("RTD is DISABLED"));
    FlashStatusPanels[3]->setText(EnableRTDHighItem->isChecked() ? QStringLiteral("RTD range is HIGH") : QStringLiteral("RTD range is LOW"));
}

// Only the captions of the two range items change; the chosen index keeps its jumper meaning under
// either base.
void TFlashForm::EnableRTDHighItemClick()
{
    const bool high = EnableRTDHighItem->isChecked();
    RadioGroupRTD.SetItemText(0, high ? QStringLiteral("200-500F (jumpers on)") : QStringLiteral("0-100F (jumpers on)"));
    RadioGroupRTD.SetItemText(1, high ? QStringLiteral("200-700F (jumpers off)") : QStringLiteral("0-400F (jumpers off)"));
    ShowOptionStatus();
}

// Keeps board, transducer, speed, factor source and VM mode consistent. The sender decides how far
// the change spreads: the board drives the transducer, either of them drives the rest, and the
// RS232 group only leads to the refresh at the end.
void TFlashForm::RadioGroupBoardClick(TRadioGroup* sender)
{
    // The board's index is reused for the transducer: JB (1) gives Digital (1), JC (2) gives
    // Bimodal (2), and JE (3) is clamped to the last item, again Bimodal. If that is a change,
    // OnClick runs this handler for the XDCR group before the call returns.
    if (sender == &RadioGroupBoard)
        RadioGroupXDCR.SetItemIndex(RadioGroupBoard.ItemIndex());
    if (sender == &RadioGroupBoard || sender == &RadioGroupXDCR) {
        // Analog takes its factors from disk with VM mode off. Every other index, including the -1
        // of an empty group, takes the second branch: factors from the QUELD and VM mode on.
        if (RadioGroupXDCR.ItemIndex() == 0) {
            RadioGroupPlug.SetItemIndex(-1);
            FlashRadioGroupFactors.SetItemIndex(1);
            EnableVMItem->setChecked(false);
        } else {
            RadioGroupPlug.SetItemIndex(0);
            FlashRadioGroupFactors.SetItemIndex(0);
            EnableVMItem->setChecked(true);
        }
        // Called directly because SetItemIndex runs the handler only on a change, and the edits
        // must match the source in either case.
        FlashRadioGroupFactorsClick();
    }
    // The speed choice opens only for a board other than JA together with a transducer other than
    // Analog.
    RadioGroupPlug.SetEnabled(RadioGroupBoard.ItemIndex() > 0 && RadioGroupXDCR.ItemIndex() > 0);
    // A cleared speed group falls back to Normal, so Options() does not carry -1 for it after this
    // handler.
    if (RadioGroupPlug.ItemIndex() < 0)
        RadioGroupPlug.SetItemIndex(0);
    enableProgram(RadioGroupBoard.ItemIndex() >= 0 && RadioGroupXDCR.ItemIndex() >= 0);
    UpdateViewButton();
    ShowOptionStatus();
}

// The gate for both program buttons. The argument says whether the caller is content with the
// options; the image can still refuse. Callers may thus pass true without checking the image
// first.
void TFlashForm::enableProgram(bool on)
{
    // Never for an image that the chain would refuse.
    const std::string refusal = image_->ProgramRefusal(FastFlashItem->isChecked() && image_->LargeImage);
    const bool ok = on && refusal.empty();
    ButtonUpdateOS->setEnabled(ok);
    FlashButtonProgram->setEnabled(ok);
    // A loaded file that cannot be programmed says why on the status line.
    static const QString off = QStringLiteral("Program Flash is off: ");
    // The image's refusal takes precedence over the missing choice of board or transducer. With no
    // data in the image the note stays empty, as there is nothing yet to explain.
    if (image_->Image().HasData && !refusal.empty())
        standingNote_ = off + QString::fromStdString(refusal);
    else if (image_->Image().HasData && !ok)
        standingNote_ = off + QStringLiteral("choose the board and the transducer type.");
    else
        standingNote_.clear();
    FlashStatusBar->showMessage(standingNote_);
}

bool TFlashForm::event(QEvent* ev)
{
    // The hint of the control under the mouse; when there is none, the
    // note on why Program Flash is off stands again.
    if (ev->type() == QEvent::StatusTip) {
        // An empty tip is sent when the mouse leaves a control that has a hint.
        const QString tip = static_cast<QStatusTipEvent*>(ev)->tip();
        FlashStatusBar->showMessage(tip.isEmpty() ? standingNote_ : tip);
        return true;
    }
    return QDialog::event(ev);
}

void TFlashForm::keyPressEvent(QKeyEvent* ev)
{
    // Must come before the base class, because QDialog answers Enter by clicking its default
    // button, which could start a load or a programming run from an edit field.
    if (widgets::EnterMovesFocus(this, ev))
        return;
    QDialog::keyPressEvent(ev);
}

// ---- loads

void TFlashForm::tellLoadError(const QString& file)
{
    // LoadError belongs to the latest load, so this has to be called right after the load that
    // failed.
    QString text = QStringLiteral("The file could not be loaded: ") + QString::fromStdString(image_->LoadError);
    // The gauge's own code images load only in their Intel HEX form.
    if (cmdline::IsCodeImage(file))
        text += QStringLiteral("\n\nThis window loads a code image (.OSA, .OSH or .HEX) only when it is written as "
                               "Intel HEX for the 64 KB code flash.  Get the code image in that form and load it.");
    host::prompts().Message(text + QStringLiteral("\n\nThe image is unchanged."), QStringLiteral("Load Error"),
                            host::Icon::Error);
}

// Checks for the file before a load, so that a missing one gets advice on where to choose it
// instead of a parser's error. The second argument, "code" or "factors", is worded into the
// message.
bool TFlashForm::codeFileThere(const QString& file, const QString& what)
{
    const QFileInfo fi(file);
    if (!file.isEmpty() && fi.isFile())
        return true;
    const QString name = file.isEmpty() ? QStringLiteral("(none chosen)") : fi.fileName();
    host::prompts().Message(
        QStringLiteral("The %1 file %2 is not in the folder %3.\n\nChoose the file with the \"...\" button beside "
                       "the file name, or take the %1 from the QUELD (choose \"QUELD\" as their source), then try "
                       "again.  The image is unchanged.")
            .arg(what, name, QDir::toNativeSeparators(fi.absolutePath())),
        QStringLiteral("Load Error"), host::Icon::Error);
    return false;
}

// Loads a code file and brings the window into line with it. There are three outcomes: Failed has
// already been told to the user, NotCode switches programming off, and Code alone goes on to
// afterCodeLoaded. Some callers accept NotCode as a load, so compare with the value that is meant.
FlashImage::Load TFlashForm::LoadCodeImage(const QString& file)
{
    if (!codeFileThere(file, QStringLiteral("code")))
        return FlashImage::Load::Failed;
    const FlashImage::Load r = image_->LoadCodeFile(platform::FileNameBytes(file));
    if (r == FlashImage::Load::Failed) {
        tellLoadError(file);
        return r;
    }
    if (r == FlashImage::Load::NotCode) {
        enableProgram(false);
        return r;
    }
    afterCodeLoaded();
    return r;
}

// Adapts the window to freshly loaded code. The image must already be filled, since its version,
// size and checksum decide which controls open.
void TFlashForm::afterCodeLoaded()
{
    XModemArray& im = image_->Image();
    FlashLabelRevision->setText(QStringLiteral("OS Revision: ") + QString::fromStdString(im.OsVersionText()) + u' '
                                + QString::fromStdString(im.PcbRevisionText()));
    RadioButtonFactorsOnly->setEnabled(true);
    // With code in place, the next press of the Load button means factors only, unless the user
    // switches back.
    RadioButtonFactorsOnly->setChecked(true);
    FlashBitBtnView->setEnabled(true);
    FlashTabControl->parentWidget()->setEnabled(true);
    FlashTabControl->setCurrentIndex(0);
    // Needed besides setCurrentIndex, which sends no signal when tab 0 is already current and
    // would leave the previous image's values on show.
    ShowFactorTab(0);
    FlashRadioGroupFactorsClick();
    UpdateViewButton();
    // A small image needs no board or transducer, so it may be programmed at once and those groups
    // are closed. A large one waits until both are chosen.
    if (!image_->LargeImage) {
        enableProgram(true);
        RadioGroupBoard.SetEnabled(false);
        RadioGroupXDCR.SetEnabled(false);
        EnableVMItem->setChecked(false);
        EnableSCADAItem->setChecked(false);
        RadioGroupRS232.SetEnabled(false);
        RadioGroupPlug.SetEnabled(false);
    } else {
        RadioGroupBoard.SetEnabled(true);
        RadioGroupXDCR.SetEnabled(true);
        enableProgram(RadioGroupBoard.ItemIndex() >= 0 && RadioGroupXDCR.ItemIndex() >= 0);
    }
    // Decides the RS232 group for both sizes and overrides the disabling above: major version 10
    // opens it, 9 does not.
    RadioGroupRS232.SetEnabled(image_->OsMajorVersion() > 9);
    if (!DisableVoltItem->isChecked())
        image_->ApplyVoltageDefaults();
}

// Replaces the factors in the loaded image and refreshes what shows them. Returns false after the
// user has been told why; the result feeds loadFailed_ and decides whether a combined button goes
// on.
bool TFlashForm::LoadFactorsFile(const QString& file)
{
    if (!codeFileThere(file, QStringLiteral("factors")))
        return false;
    if (!image_->LoadFactorsFile(platform::FileNameBytes(file))) {
        tellLoadError(file);
        return false;
    }
    FlashTabControl->setCurrentIndex(0);
    ShowFactorTab(0);
    FlashRadioGroupFactorsClick();
    UpdateViewButton();
    if (!DisableVoltItem->isChecked())
        image_->ApplyVoltageDefaults();
    return true;
}

// Remembers the chosen file and loads at once what the current sources allow. A cancelled dialog
// changes nothing.
void TFlashForm::FlashSpeedButtonFileClick()
{
    const QString name = openDialog ? openDialog() : QString();
    if (name.isEmpty())
        return;
    fileName_ = name;
    FlashFileEdit->setText(QFileInfo(name).fileName());
    // With code already loaded, a newly chosen file is read for its factors, and only if they come
    // from disk. The code itself is replaced by the Load button, which uses the name stored above.
    if (image_->CodeLoaded) {
        if (FlashRadioGroupFactors.ItemIndex() == 1)
            LoadFactorsFile(name);
    } else if (FlashRadioGroupCode.ItemIndex() == 1) {
        if (LoadCodeImage(name) != FlashImage::Load::Failed) {
            AddRecentFile(name);
            FlashTabControl->parentWidget()->setEnabled(true);
        }
    }
}

// Returns true only while a gauge read is under way, not as a sign of success. A load from disk is
// finished on return and gives false; loadFailed_ tells whether it worked. loadThen needs both
// answers.
bool TFlashForm::FlashButtonLoadClick()
{
    loadFailed_ = false;
    if (RadioButtonCodeFactors->isChecked()) {
        // The image's current size selects the command and range to read, so a large image in the
        // window leads to a read of 0000-DFFF and a small one to 0000-7FFF.
        if (FlashRadioGroupCode.ItemIndex() == 0) {
            // A read that did not start (refused, no gauge) has been told:
            // what a combined button does after it is not done.
            const bool started = StartImageRead(
                image_->LargeImage ? QStringLiteral("UHEE:0000-DFFF/0000\n") : QStringLiteral("UH44:0000-7FFF/0000\n"),
                WorkingName(QStringLiteral("QL3CODE.HEX")));
            loadFailed_ = !started;
            return started;
        }
        if (LoadCodeImage(fileName_) != FlashImage::Load::Failed) {
            FlashFileEdit->setText(QFileInfo(fileName_).fileName());
            AddRecentFile(fileName_);
            FlashTabControl->parentWidget()->setEnabled(true);
        } else {
            loadFailed_ = true;
        }
        return false;
    }
    return FlashButtonFactorsClick();
}

// Loads factors from the selected source. As with FlashButtonLoadClick, true means that a read is
// still running; the coefficient read is over when this returns and therefore gives false.
bool TFlashForm::FlashButtonFactorsClick()
{
    bool started = false;
    switch (FlashRadioGroupFactors.ItemIndex()) {
    case 0:
        if (!image_->LargeImage) {
            started = StartImageRead(QStringLiteral("UH44:0080-01A8/0000\n"), WorkingName(QStringLiteral("QL3FCTR.HEX")));
            loadFailed_ = !started;
        } else if (RadioGroupXDCR.ItemIndex() < 1) {
            // A large image with Analog or no transducer chosen reads the same 0080-01A8 range as
            // a small image, 297 bytes with both ends counted, but with another command prefix.
            started = StartImageRead(QStringLiteral("UHEE:0080-01A8/0000\n"), WorkingName(QStringLiteral("QL3FCTR.HEX")));
            loadFailed_ = !started;
        } else if (ReadCoefficients() && VKTModule) {
            // The coefficient block does not supply the serial number, so it is written into the
            // image separately. The tab is then shown again because the edits do not follow the
            // image by themselves.
            std::string sn = VKTModule->GetVKTSerialNumber().toLatin1().toStdString();
            flash::WriteFactorText(image_->Image(), 0x80, 10, sn);
            ShowFactorTab(FlashTabControl->currentIndex());
        } else {
            // ReadCoefficients also returns false for a block that arrived but did not check out.
            // That counts as loaded here, so a waiting step still runs; a block that never came
            // stops it.
            loadFailed_ = !coeffLoaded_;
        }
        break;
    case 1:
        loadFailed_ = !LoadFactorsFile(fileName_);
        break;
    default:
        break;
    }
    FlashTabControl->parentWidget()->setEnabled(true);
    return started;
}

void TFlashForm::FlashRadioGroupCodeClick()
{
    // Factors alone make sense when code is in the image or comes from the QUELD. Otherwise the
    // choice falls back to code and factors, since a disabled button must not stay checked.
    if (FlashRadioGroupCode.ItemIndex() == 0 || image_->CodeLoaded) {
        RadioButtonFactorsOnly->setEnabled(true);
    } else {
        RadioButtonFactorsOnly->setEnabled(false);
        RadioButtonCodeFactors->setChecked(true);
    }
}

void TFlashForm::RadioButtonFactorsOnlyClick()
{
    FlashButtonLoad->setText(RadioButtonFactorsOnly->isChecked() ? QStringLiteral("Load Factors Only")
                                                                 : QStringLiteral("Load Code and Factors"));
}

// Opens the edits for user-entered factors only. This also guards the image: FlashEditExit skips
// an edit that is disabled.
void TFlashForm::FlashRadioGroupFactorsClick()
{
    const bool user = FlashRadioGroupFactors.ItemIndex() == 2;
    for (QLineEdit* e : FlashEdits)
        e->setEnabled(user);
}

// ---- reads from the gauge

bool TFlashForm::StartImageRead(const QString& command, const QString& file)
{
    // Starts a download and returns at once; CodeFileReceived gets the end of it. The device job
    // is claimed first and the port second, and a failure at either step or at the start gives
    // back what was taken, so false leaves nothing held.
    if (!VKTModule)
        return false;
    TVKTModule& m = *VKTModule;
    readJob_ = BusyScope::TryEnter(m.DeviceJob, "Flash read");
    if (!readJob_) {
        host::prompts().Message(QString::fromStdString(m.DeviceJob.BusyText()), QStringLiteral("Flash Programming"));
        return false;
    }
    if (!readLease_.Acquire(m)) {
        readJob_.End();
        return false;
    }
    // The module keeps this callback and could call it after the window is gone. The QPointer
    // turns null when the window is destroyed, and the lease handed in is released in either case.
    QPointer<TFlashForm> self(this);
    m.DownloadCompletion = [self](bool ok, PortLease lease) {
        lease.Release();
        if (self)
            self->CodeFileReceived(ok);
    };
    m.SetProtocolType(platform::FileTransfer::Ascii);
    // Raised before the start, so that a completion arriving early cannot have its reset
    // overwritten. While it is set the window refuses to close.
    readRunning_ = true;
    // The image's range is known: the progress tells the total and the time left.
    if (!m.StartDownload(command, file, transfer::UploadReplyLength(command))) {
        // The callback is withdrawn and the waiting step dropped, so a later transfer cannot
        // trigger either of them.
        m.DownloadCompletion = nullptr;
        readRunning_ = false;
        readLease_.Release();
        readJob_.End();
        afterRead_ = nullptr;
        return false;
    }
    return true;
}

// Ends every read begun by StartImageRead. Job and port are released before anything is loaded,
// because a load may show a message and the step that follows needs the gauge again.
void TFlashForm::CodeFileReceived(bool success)
{
    readRunning_ = false;
    TVKTModule& m = *VKTModule;
    // Taken while the port is still held, before another transfer could put its own file name
    // there.
    const QString name = m.GetProtocolFileName();
    readLease_.Release();
    readJob_.End();
    // A coefficient read is recognised by its flag, not by its file name, and leaves afterRead_
    // alone: the step waiting there belongs to loadThen, which runs it after the pumping loop has
    // ended.
    if (coeffRead_) {
        coeffRead_ = false;
        if (success) {
            m.SetStatusGood(false);
            // Only the coefficient range is taken from the file; the rest of the image stays as it
            // was.
            coeffLoaded_ = image_->LoadRangeFile(platform::FileNameBytes(name), flash::kCoeffFirst, flash::kCoeffLast);
            if (!coeffLoaded_)
                tellLoadError(name);
        }
        // Releases the loop in ReadCoefficients. It comes after the load so that the loop finds
        // coeffLoaded_ settled, and it is reached on failure too, or that loop would not end.
        CoeffBusy = false;
        return;
    }
    // Moved out before the success test, so a failed read also drops its waiting step and the next
    // read does not inherit it.
    std::function<void()> next = std::move(afterRead_);
    afterRead_ = nullptr;
    if (!success)
        return;
    m.SetStatusGood(false);
    const QString base = QFileInfo(name).fileName();
    bool loaded = false;
    if (base == QLatin1String("QL3FCTR.HEX")) {
        loaded = LoadFactorsFile(name);
    } else if ((loaded = LoadCodeImage(name) == FlashImage::Load::Code) && base == QLatin1String("QL3CODE.HEX")) {
        // What Program Flash flashes now is the code read from the gauge.
        FlashFileEdit->setText(base);
        if (image_->ChecksumValid()) {
            // The options on screen go into the code just read only when its checksum agrees. On a
            // mismatch the image keeps the gauge's own bytes and the user is warned, but the read
            // still counts as loaded.
            image_->StoreConfigByte(flash::ConfigByte(Options()));
            image_->StoreRTDByte(flash::RTDByte(Options()));
        } else {
            host::prompts().Message(QStringLiteral("Checksum does not match stored value.  Verify it manually before continuing."),
                                    QStringLiteral("Checksum Error"), host::Icon::Error);
        }
    }
    RadioButtonFactorsOnly->setEnabled(true);
    RadioButtonFactorsOnly->setChecked(true);
    // The next step of a combined button runs once the transfer's finish
    // handler has returned, never inside it, and only on what was read: a
    // file that did not load (told by its load) ends the button's steps.
    if (next && loaded)
        QTimer::singleShot(0, this, std::move(next));
}

// Reads the transducer's coefficients into a large image and does not return until the transfer is
// over. True means that the image is usable: a small image needs no block and succeeds at once,
// while a block that fails its check gives false although it was stored.
bool TFlashForm::ReadCoefficients()
{
    coeffLoaded_ = false;
    if (!image_->LargeImage) {
        UpdateViewButton();
        return true;
    }
    // Checked before the gauge is touched: the checksum is stored anew further down, which would
    // make damaged code look valid.
    if (!image_->ChecksumValid()) {
        host::prompts().Message(QStringLiteral("Code checksum is incorrect, operation aborted."), QStringLiteral("Checksum Error"),
                                host::Icon::Error);
        return false;
    }
    if (!VKTModule)
        return false;
    TVKTModule& m = *VKTModule;
    // The window stays (its close is refused) until this read is over.
    struct Hold {
        bool& f;
        ~Hold() { f = false; }
    } hold{coeffReadRunning_ = true};
    {
        // Job and port are held for this block only. StartImageRead claims both itself, so the
        // transfer would be refused as busy if this scope were still open.
        BusyScope job = BusyScope::TryEnter(m.DeviceJob, "Coefficient read");
        if (!job) {
            host::prompts().Message(QString::fromStdString(m.DeviceJob.BusyText()), QStringLiteral("Flash Programming"));
            return false;
        }
        PortLease lease(m);
        if (!lease || !mainroad::FindQUELD(m))
            return false;
        // The gauge copies the transducer's block into its memory: without
        // that copy what the read below brings is not the transducer's.
        if (!m.SendQUELD(QStringLiteral("RD"))) {
            const QString why = mainroad::NotTaken(m, QStringLiteral("RD"));
            mainroad::SleepGauge(m);
            host::prompts().Message(QStringLiteral("The coefficients were not read: %1.  The image is unchanged.").arg(why),
                                    QStringLiteral("Flash Programming"), host::Icon::Error);
            UpdateViewButton();
            return false;
        }
    }
    // The revision selects the source. Both ranges are 256 bytes long, and start plus last field
    // comes to DE00 in either case: 6000 + 7E00 and 8100 + 5D00.
    const QString cmd = m.GetRevLevel() < 7 ? QStringLiteral("UHFF:00:6000-60FF/7E00\n") : QStringLiteral("UHFF:00:8100-81FF/5D00\n");
    CoeffBusy = true;  // cleared by the completion (or a failed start)
    startCoeffRead(cmd, WorkingName(QStringLiteral("QL3COEFF.HEX")));
    // Pumping keeps the transfer and the window alive while this waits. The user can click
    // meanwhile, which is why closing is blocked and the device job guards against a second read.
    while (CoeffBusy)
        platform::PumpEvents(50);
    // A read that was refused, failed or brought no block has been told
    // and changed nothing: the block already in the image is not taken
    // for the gauge's.
    if (!coeffLoaded_) {
        UpdateViewButton();
        return false;
    }
    bool ok = true;
    // The new block changed the image, so the checksum is renewed. A block that does not check out
    // leaves the old checksum in place and makes the result false.
    if (image_->CoefficientsValid())
        image_->StoreChecksum();
    else
        ok = false;
    image_->StoreConfigByte(flash::ConfigByte(Options()));
    image_->StoreRTDByte(flash::RTDByte(Options()));
    UpdateViewButton();
    return ok;
}

bool TFlashForm::startCoeffRead(const QString& command, const QString& file)
{
    coeffRead_ = true;
    if (!StartImageRead(command, file)) {
        coeffRead_ = false;
        CoeffBusy = false;
        return false;
    }
    return true;
}

void TFlashForm::UpdateViewButton()
{
    // Red means that the image's checksum is wrong, orange that only the coefficients are, and
    // green that both are fine. Coefficients are not asked for with Analog (0) or no choice (-1).
    // Call this after anything that alters the image or the transducer type.
    if (!image_->ChecksumValid())
        viewColour_ = QStringLiteral("red");
    else if (RadioGroupXDCR.ItemIndex() <= 0 || image_->CoefficientsValid())
        viewColour_ = QStringLiteral("green");
    else
        viewColour_ = QStringLiteral("orange");
    // The style sheet's named orange is a different shade, so the colour is given by its values
    // while viewColour_ keeps the plain name.
    const QString css = viewColour_ == QLatin1String("orange") ? QStringLiteral("rgb(255,128,0)") : viewColour_;
    FlashBitBtnView->setStyleSheet(QStringLiteral("color: %1").arg(css));
}

// ---- identification

void TFlashForm::ButtonReadQUELDClick()
{
    // The flag also turns away a second click that arrives while the gauge is still being asked.
    if (!VKTModule || identBusy_)
        return;
    flash::GaugeIdentity id;
    {
        // The window stays (its close is refused) while the gauge is asked.
        struct Hold {
            bool& f;
            ~Hold() { f = false; }
        } hold{identBusy_ = true};
        id = flash::ReadGaugeIdentity(*VKTModule);
    }
    if (!id.refusal.isEmpty()) {
        host::prompts().Message(id.refusal, QStringLiteral("Flash Programming"));
        return;
    }
    if (!id.found)
        return;
    ValueFirmware->setText(id.firmware);
    ValueQUELD->setText(id.quelText);
    // Board first, transducer after it: setting the board drags the transducer along. With board
    // JC the coupling picks Bimodal, and a gauge that reports index 1 is then put right to
    // Digital. A board that was not recognised leaves the present choice unless clearBoard is set.
    if (id.clearBoard)
        RadioGroupBoard.SetItemIndex(-1);
    else if (id.boardIndex >= 0)
        RadioGroupBoard.SetItemIndex(id.boardIndex);
    ValueXDType->setText(id.xdType);
    RadioGroupXDCR.SetItemIndex(id.xdIndex);
    RadioGroupRS232.SetEnabled(id.rs232Enabled);
    ValueXDCRSN->setText(id.xdcrSerial);
    // Taken after the groups are set, so it holds the coupled values. The gauge's bytes then
    // overwrite what they cover, and an option whose byte was not read keeps its present value.
    flash::FlashOptions o = Options();
    QStringList problems;
    if (id.config)
        flash::ApplyConfigByte(o, *id.config);
    else
        problems << QStringLiteral("The configuration byte could not be read.");
    bool mismatch = false;
    if (id.rtd)
        mismatch = !flash::ApplyRTDByte(o, *id.rtd);
    else
        problems << QStringLiteral("The RTD byte could not be read.");
    SetOptions(o);
    if (mismatch)
        host::prompts().Message(QStringLiteral("RTD bit indicators show different values for the two channels. ")
                                    + QStringLiteral("The channels will need to be set manually.\n\nPress 'OK' to continue."),
                                QStringLiteral("RTD Channel Mismatch"));
    ShowOptionStatus();
    if (!problems.isEmpty()) {
        // The coupling of the groups set above may have offered Program
        // Flash; not with options that were not read.
        enableProgram(false);
        host::prompts().Message(problems.join(u' ') + QStringLiteral("  The options were left as they were; set them by hand."),
                                QStringLiteral("Read QUELD"), host::Icon::Warning);
        return;
    }
    // Reached only when both bytes were read; a mismatch between the RTD channels does not prevent
    // it. enableProgram still asks the image.
    enableProgram(true);
}

// Runs a load and then the given step, whichever way the load ends: a gauge read runs it from
// CodeFileReceived, a finished load from disk right here, and a failed load not at all.
void TFlashForm::loadThen(std::function<void()> next)
{
    // Stored before the load starts, because the end of the read looks for it there.
    afterRead_ = std::move(next);
    if (FlashButtonLoadClick())
        return;  // the read's end goes on
    // Emptied even when the step will not run, so that a later plain load does not set it off.
    std::function<void()> then = std::move(afterRead_);
    afterRead_ = nullptr;
    // A read that did not start has dropped what was to follow it.
    if (!loadFailed_ && then)
        then();
}

void TFlashForm::ButtonReadLoadOSClick()
{
    loadThen([this] { ButtonReadQUELDClick(); });
}

void TFlashForm::ButtonUpdateXDCRClick()
{
    // The order matters: identifying the gauge may change the transducer, and with it the factor
    // source. A change to Digital selects the QUELD, so the factor step then reads the
    // coefficients of a large image.
    loadThen([this] {
        ButtonReadQUELDClick();
        FlashButtonFactorsClick();
    });
}

// ---- factors

void TFlashForm::ShowFactorTab(int tab)
{
    if (tab < 0 || tab >= 8)
        return;
    // The rows are first filled from the image, then copied to the widgets. Factors thus holds
    // what the edits show, which FlashEditExit uses as its reference for a change.
    flash::ShowFactorTab(Factors, tab, image_->Image());
    for (int r = 0; r < 4; ++r) {
        const flash::FactorStruct& f = Factors[size_t(tab)][size_t(r)];
        FlashEdits[r]->setText(QString::fromLatin1(f.Text.c_str()));
        FlashLabels[r]->setText(QString::fromLatin1(f.Caption.c_str()));
        widgets::SetHint(FlashEdits[r], QString::fromLatin1(f.Hint.c_str()));
    }
    // Set last, so that it names the tab whose values the edits now hold.
    shownTab_ = tab;
}

// Stores one edited factor in the image. Disabled edits and unchanged texts are skipped, so the
// calls made on every tab change write nothing without a real entry.
void TFlashForm::FlashEditExit(int row)
{
    if (row < 0 || row > 3 || !FlashEdits[row]->isEnabled())
        return;
    const flash::FactorStruct& f = Factors[size_t(shownTab_)][size_t(row)];
    const std::string entry = FlashEdits[row]->text().toLatin1().toStdString();
    if (entry == f.Text)
        return;
    // An empty string means that the entry was accepted; otherwise it holds the reason to show.
    const std::string why = flash::StoreFactorEntry(Factors, shownTab_, row, entry, image_->Image());
    if (!why.empty())
        host::prompts().Message(QString::fromStdString(why), QStringLiteral("Factor Entry"), host::Icon::Warning);
    // Reads the row back, so the edit shows what is on record after the store and not simply what
    // was typed.
    FlashEdits[row]->setText(QString::fromLatin1(Factors[size_t(shownTab_)][size_t(row)].Text.c_str()));
}

// ---- checksum, view, program

void TFlashForm::FlashButtonVerifyClick()
{
    image_->StoreChecksum();
    UpdateViewButton();
}

void TFlashForm::FlashBitBtnViewClick()
{
    // The view works on this window's own image through a pointer, not on a copy. An existing view
    // is reused, and its checksum handler runs at each opening.
    if (!FlashEditForm) {
        FlashEditForm = new TFlashEditForm(this, &image_->Image());
    }
    FlashEditForm->show();
    FlashEditForm->FlashEditButtonChecksumClick();
}

void TFlashForm::FlashButtonProgramClick()
{
    if (!VKTModule)
        return;
    if (ChainRunning())
        return;
    // The list refers to steps_, which is replaced just below, so it has to go first.
    if (ProgressListForm) {
        delete ProgressListForm;  // a list of an earlier run
        ProgressListForm = nullptr;
    }
    steps_ = std::make_unique<flash::ProgressSteps>();
    chain_ = std::make_unique<flash::FlashChain>(*VKTModule, *steps_);
    // Both callbacks are set before Start, since a chain may ask for the list or even end before
    // Start returns.
    chain_->OnListNeeded = [this] {
        // The list takes this window's parent, not this window, which is hidden right after. It is
        // therefore no child of this window, and the destructor deletes it explicitly.
        ProgressListForm = new TProgressListForm(parentWidget(), *steps_, *this);
        ProgressListForm->show();
        hide();
        ButtonUpdateOS->setEnabled(false);
        FlashButtonProgram->setEnabled(false);
    };
    chain_->OnEnded = [this](flash::FlashChain::Result) {
        enableProgram(true);
        if (ProgressListForm)
            ProgressListForm->ChainEnded();
    };
    flash::FlashChain::Setup setup;
    setup.fastFlash = FastFlashItem->isChecked();
    setup.voltageDefaults = !DisableVoltItem->isChecked();
    setup.options = Options();
    chain_->Start(*image_, setup);
    // A chain that ended inside its start (its preparation cancelled) has
    // stopped starting only now.
    if (ProgressListForm && !ChainRunning())
        ProgressListForm->ChainEnded();
}

bool TFlashForm::ChainRunning() const
{
    // Starting covers the preparation inside Start, when the chain is not running yet but a second
    // press or a close must already be refused.
    return chain_ && (chain_->Running() || chain_->Starting());
}

void TFlashForm::CancelChain()
{
    if (chain_)
        chain_->Cancel();
}

void TFlashForm::CloseFlashWindow()
{
    // Goes through closeEvent, so a running transfer refuses this request as it would the user's.
    close();
}

void TFlashForm::closeEvent(QCloseEvent* e)
{
    // Each flag covers a different wait: a download, the coefficient loop, its preparation, the
    // identification and the chain. Their code returns into this window, which an accepted close
    // would delete.
    if (readRunning_ || CoeffBusy || coeffReadRunning_ || identBusy_ || ChainRunning()) {
        host::prompts().Message(QStringLiteral("Please wait: a transfer with the QUELD is still running."),
                                QStringLiteral("Flash Programming"), host::Icon::Warning);
        e->ignore();
        return;
    }
    if (FlashEditForm)
        FlashEditForm->DetachAndClose();
    // With a job still busy the handlers belong to someone else's transfer, so they are left
    // alone.
    if (VKTModule && !VKTModule->DeviceJob.Busy())
        VKTModule->RestoreTransferHandlers();
    QDialog::closeEvent(e);
}

// ---- recent files

namespace {
constexpr int kRecentMax = 6;
QString IniName()
{
    // Without a module there is no settings folder. The empty name makes loadRecent and saveRecent
    // skip the file, and the list then lasts only as long as the window.
    return VKTModule ? VKTModule->GetSettingsFolder() + QStringLiteral("/KESTROM.INI") : QString();
}
}  // namespace

void TFlashForm::loadRecent()
{
    recent_.clear();
    const QString name = IniName();
    if (!name.isEmpty()) {
        platform::IniFile ini;
        if (ini.Load(name) == platform::IniFile::LoadResult::Ok) {
            // A missing count reads as 6, and a stored one is held between 0 and 6: 20 becomes 6
            // and -3 becomes 0. Blank entries are passed over, so gaps close up.
            const int n = std::clamp(ini.ReadInteger(QStringLiteral("TFlashForm"), QStringLiteral("MaxItems"), kRecentMax), 0, kRecentMax);
            for (int i = 0; i < n; ++i) {
                const QString f = ini.ReadString(QStringLiteral("TFlashForm"), QStringLiteral("Item%1").arg(i));
                if (!f.isEmpty())
                    recent_ << f;
            }
        }
    }
    showRecent();
}

void TFlashForm::saveRecent()
{
    const QString name = IniName();
    if (name.isEmpty())
        return;
    platform::IniFile ini;
    // The existing content is loaded first because the file is written back whole and may hold
    // other sections.
    if (!programming::LoadForUpdate(ini, name))
        return;  // never overwrite a file that could not be read
    ini.SetFileName(name);
    // Clears the old section, so that a shorter list does not leave its former last items behind.
    ini.EraseSection(QStringLiteral("TFlashForm"));
    ini.WriteInteger(QStringLiteral("TFlashForm"), QStringLiteral("MaxItems"), kRecentMax);
    for (int i = 0; i < recent_.size(); ++i)
        ini.WriteString(QStringLiteral("TFlashForm"), QStringLiteral("Item%1").arg(i), recent_[i]);
    if (QString why; !ini.Save(&why))
        host::prompts().Message(QStringLiteral("The list of recent files was not saved. ") + why,
                                QStringLiteral("Settings"), host::Icon::Warning);
}

void TFlashForm::showRecent()
{
    // Rebuilds the menu entries from the list. Actions are taken out at once but deleted later,
    // which stays valid if one of them is still delivering a signal.
    for (QAction* a : recentActions_)
        fileMenu_->removeAction(a), a->deleteLater();
    recentActions_.clear();
    for (const QString& f : recent_) {
        QAction* a = fileMenu_->addAction(QFileInfo(f).fileName());
        a->setToolTip(f);
        // The path is captured by value, as recent_ may change while the action lives.
        connect(a, &QAction::triggered, this, [this, f] { OvcMenuMRU1Click(f); });
        recentActions_ << a;
    }
}

void TFlashForm::AddRecentFile(const QString& file)
{
    if (file.isEmpty())
        return;
    // Removing before prepending keeps a name from appearing twice and moves it to the front: A,
    // B, C with C added becomes C, A, B. A seventh name drops off the end.
    recent_.removeAll(file);
    recent_.prepend(file);
    while (recent_.size() > kRecentMax)
        recent_.removeLast();
    showRecent();
    saveRecent();
}

void TFlashForm::OvcMenuMRU1Click(const QString& file)
{
    // The file name field and the open dialog's name stay as they are.
    LoadCodeImage(file);
}

TFlashForm* OpenFlashForm(QWidget* owner)
{
    // There is one window at a time, and the owner counts only when it is created. An existing
    // window is brought to the front, also when a programming run has hidden it.
    if (!FlashForm)
        FlashForm = new TFlashForm(owner);
    FlashForm->show();
    FlashForm->raise();
    return FlashForm;
}
