/*
 * Builds the hex file recovery window: four hex tables over the images of one RecoveryDocument,
 * menus to load, save and rebuild them, and a row of labels about the active byte. The document
 * does the work on the bytes; each command calls it and then has redraw refresh the tables
 * concerned and the labels. The manual codes and the labels depend on the active cell of the
 * logical table. While Synchronize is checked, scrolling one table moves the other three to the
 * same row. File names and the jump address come from dialogs, which hooks can replace.
 */
#include "service/RecoverForm.h"

#include "app/Dialogs.h"
#include "app/Hexframe.h"
#include "devicelink/HostServices.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

using service::RecoveryDocument;
using service::RecoveryImage;

namespace {
// The order is shared with kLabelStart, values_ and the texts in
// HFLogicalHFTableActiveCellChanged, so a change must be made in all of them. The names are also
// the object names and the keys that ValueLabel looks up.
const char* const kLabelNames[9] = {"Address", "Original", "Corrupt", "Logical", "Target",
                                    "Binary",  "Copied",   "Type",    "Description"};
// Shown until the active cell of the logical table first lands on a byte.
const char* const kLabelStart[9] = {"0x000000", "0x00", "0x00", "0x00", "0x00",
                                    "01010101", "0x00", "0x00", "Edited Data"};
const QString kOpenFilter = QStringLiteral("UA, UD, and Hex Files (*.UA *.UD *.HEX *.ua *.ud *.hex);;"
                                           "Text Files (*.TXT *.ASC *.txt *.asc);;VN2 Files (*.VN2 *.vn2);;All Files (*)");
const QString kSaveFilter = QStringLiteral("UA Files (*.UA *.ua);;Intel Hex Files (*.HEX *.hex);;VN2 Files (*.VN2 *.vn2);;"
                                           "All Files (*)");
// No colour becomes an invalid QVariant, Qt's usual sign that a cell has no value of its own for
// the background.
QVariant Colour(const std::optional<QColor>& c) { return c ? QVariant(*c) : QVariant(); }
}  // namespace

TRecoverForm::TRecoverForm(QWidget* owner) : TToolWindow(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Hex File Recovery"));
    resize(724, 699);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    menuBar_ = new QMenuBar(this);
    v->setMenuBar(menuBar_);

    QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
    FileLoadOriginalItem = file->addAction(QStringLiteral("Load &Original"), this, &TRecoverForm::FileLoadOriginalItemClick);
    FileLoadCorruptedItem = file->addAction(QStringLiteral("Load &Corrupted"), this, &TRecoverForm::FileLoadCorruptedItemClick);
    FileLoadLogicalItem = file->addAction(QStringLiteral("Load &Logical"), this, &TRecoverForm::FileLoadLogicalItemClick);
    FileLoadTargetItem = file->addAction(QStringLiteral("Load &Target"), this, &TRecoverForm::FileLoadTargetItemClick);
    FileSaveLogicalItem = file->addAction(QStringLiteral("Sa&ve Logical"), this, &TRecoverForm::FileSaveLogicalItemClick);
    FileSaveTargetItem = file->addAction(QStringLiteral("Save Tar&get"), this, &TRecoverForm::FileSaveTargetItemClick);
    menuBar_->addMenu(QStringLiteral("&Edit"));
    menuBar_->addMenu(QStringLiteral("&Logic"));
    QMenu* tools = menuBar_->addMenu(QStringLiteral("&Tools"));
    // Makes a checkable Tools item that redraws the listed images when toggled. The initial state
    // is set before the signal is connected, because redraw needs the frames, which are created
    // further down.
    auto check = [&](const char* caption, bool on, std::initializer_list<RecoveryImage> redrawn) {
        QAction* a = tools->addAction(QString::fromLatin1(caption));
        a->setCheckable(true);
        a->setChecked(on);
        // Copied into a vector for the handler: an initializer_list does not own its elements, and
        // they would be gone by the time the item is toggled.
        const std::vector<RecoveryImage> list(redrawn);
        connect(a, &QAction::toggled, this, [this, list] {
            for (RecoveryImage w : list)
                redraw({w});
        });
        return a;
    };
    ToolsSourceErrorItem = check("&Show Source Errors", false, {RecoveryImage::Original});
    ToolsOriginalEndItem = check("Show Original End Headers", false, {RecoveryImage::Original});
    ToolsCorruptedEndItem = check("Show Corrupted End Headers", false, {RecoveryImage::Corrupted});
    ToolsCopyValidItem = tools->addAction(QStringLiteral("&Copy Valid Bytes"), this, &TRecoverForm::ToolsCopyValidItemClick);
    ToolsSyncItem = check("S&ynchronize", true,
                          {RecoveryImage::Original, RecoveryImage::Corrupted, RecoveryImage::Logical, RecoveryImage::Target});
    ToolsSynthesizeItem = tools->addAction(QStringLiteral("Syn&thesize Headers"), this, &TRecoverForm::ToolsSynthesizeItemClick);
    ToolsFalseIntervalItem = tools->addAction(QStringLiteral("Enter False Interval"));

    splitter_ = new QSplitter(Qt::Vertical, this);
    v->addWidget(splitter_, 1);
    // The loop index doubles as the RecoveryImage value and as the index into frames_, so the enum
    // order has to be Original, Corrupted, Logical, Target.
    for (int i = 0; i < 4; ++i) {
        auto* f = new TVKTHexFrame(splitter_);
        f->RowLimit = RecoveryDocument::kRows;
        f->Banks32K = false;
        f->SetImage(&doc_.Image(RecoveryImage(i)));
        // Makes the scroll bar count rows. TopRow, SetTopRow and topRowChanged use its value as a
        // row number; with scrolling by pixels they would jump to wrong places.
        f->HFTable->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        splitter_->addWidget(f);
        frames_[size_t(i)] = f;
        connect(f->HFTable->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this, i](int value) { topRowChanged(RecoveryImage(i), value); });
    }
    HFOriginal = frames_[0];
    HFCorrupted = frames_[1];
    HFLogical = frames_[2];
    HFTarget = frames_[3];
    // The check marks are read each time a colour is asked for, so a toggled item needs a redraw
    // and no other update.
    HFOriginal->CellBackground = [this](int32_t p) {
        return Colour(doc_.OriginalColour(p, ToolsSourceErrorItem->isChecked(), ToolsOriginalEndItem->isChecked()));
    };
    HFCorrupted->CellBackground = [this](int32_t p) {
        return Colour(doc_.CorruptedColour(p, ToolsCorruptedEndItem->isChecked()));
    };
    HFLogical->CellBackground = [this](int32_t p) { return Colour(doc_.LogicalColour(p)); };
    // The target has no colouring of its own: each byte gets the colour that the logical image
    // gives for the same position.
    HFTarget->CellBackground = [this](int32_t p) { return Colour(doc_.LogicalColour(p)); };

    // The logical table's pop-up: its dump items hidden, the codes added.
    for (QAction* a : {HFLogical->PopupItemDataDump, HFLogical->PopupItemCSIOPDump, HFLogical->PopupItemXRAMDump,
                       HFLogical->PopupItemEEPROMDump, HFLogical->PopupItemRTCDump})
        if (a)
            a->setVisible(false);
    QMenu* pop = HFLogical->HFPopupMenu;
    pop->addSeparator();
    pop->addAction(QStringLiteral("0x0&1 Copied Data"));
    pop->addAction(QStringLiteral("0x0&2 Interpolated Data"));
    pop->addAction(QStringLiteral("0x0&3 Possible 0x1D Interval"));
    pop->addAction(QStringLiteral("0x0&4 Header Byte"));
    PopupItemManual05 = pop->addAction(QStringLiteral("0x0&5 Manual 0x1D Interval"), this, &TRecoverForm::PopupItemManual05Click);
    PopupItemShortReal06 = pop->addAction(QStringLiteral("0x0&6 Short Real Interval"), this, &TRecoverForm::PopupItemShortReal06Click);
    PopupItemShortManual07 = pop->addAction(QStringLiteral("0x0&7 Short Manual Interval"), this, &TRecoverForm::PopupItemShortManual07Click);
    pop->addAction(QStringLiteral("0x0&8 Manual Data"));
    PopupItemLongNegative09 = pop->addAction(QStringLiteral("0x0&9 Manual Long Negative"), this, &TRecoverForm::PopupItemLongNegative09Click);
    PopupItemLongPositive0A = pop->addAction(QStringLiteral("0x0&A Manual Long Positive"), this, &TRecoverForm::PopupItemLongPositive0AClick);
    PopupItemDay1 = pop->addAction(QStringLiteral("Recalculate Day 1"), this, &TRecoverForm::PopupItemDay1Click);
    PopupItemJump = pop->addAction(QStringLiteral("&Jump to address"), this, &TRecoverForm::PopupItemJumpClick);
    // Tied to the selection model the table has now. Giving the table another model later would
    // bring a new selection model, and the labels would stop following the active cell until this
    // is connected again.
    connect(HFLogical->HFTable->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { HFLogicalHFTableActiveCellChanged(); });

    auto* bottom = new QWidget(this);
    auto* g = new QGridLayout(bottom);
    for (int i = 0; i < 9; ++i) {
        g->addWidget(new QLabel(QString::fromLatin1(kLabelNames[i]), bottom), 0, i);
        values_[size_t(i)] = new QLabel(QString::fromLatin1(kLabelStart[i]), bottom);
        values_[size_t(i)]->setObjectName(QString::fromLatin1(kLabelNames[i]));
        g->addWidget(values_[size_t(i)], 1, i);
    }
    v->addWidget(bottom);
}

TRecoverForm::~TRecoverForm() = default;

// The name must match exactly, upper and lower case included; an unknown name gives null.
QLabel* TRecoverForm::ValueLabel(const QString& name) const
{
    for (int i = 0; i < 9; ++i)
        if (name == QLatin1String(kLabelNames[i]))
            return values_[size_t(i)];
    return nullptr;
}

void TRecoverForm::resizeEvent(QResizeEvent* ev)
{
    TToolWindow::resizeEvent(ev);
    // Three frames of a quarter of the room each, the target the rest.
    const int room = splitter_->height();
    // At a window height of 699 this is 622 / 4, cut to 155. If the splitter is 640 high, the
    // target then gets 640 - 465 = 175, so the rounding remainder ends up there. The lower limits
    // of 0 keep a very small window from producing negative sizes.
    const int each = std::max(0, (height() - 77) / 4);
    splitter_->setSizes({each, each, each, std::max(0, room - 3 * each)});
}

// Returns an empty name when the user cancels, which loadItem takes as nothing to do. A hook, when
// set, answers in place of the dialog.
QString TRecoverForm::askOpen(const QString& title)
{
    if (openFileHook)
        return openFileHook(title);
    return QFileDialog::getOpenFileName(this, title, QString(), kOpenFilter);
}

QString TRecoverForm::askSave(const QString& title)
{
    if (saveFileHook)
        return saveFileHook(title);
    // Preselects the Intel Hex entry; the text has to be the same as that entry in kSaveFilter to
    // be found.
    QString chosenFilter = QStringLiteral("Intel Hex Files (*.HEX *.hex)");
    // The dialog's own overwrite question is turned off because saveItem asks it, after first
    // refusing the source files. With both, the user would be asked twice.
    return QFileDialog::getSaveFileName(this, title, QString(), kSaveFilter, &chosenFilter,
                                        QFileDialog::DontConfirmOverwrite);
}

// Titles, menu items and frames are all indexed by the image, in enum order. The menu item stays
// disabled from the file dialog to the end of the load, so the same load cannot be started again
// from it meanwhile.
void TRecoverForm::loadItem(RecoveryImage which)
{
    static const char* const titles[4] = {"Open Original Hex File", "Open Corrupted Hex File", "Open Logical Hex File",
                                          "Open Target Hex File"};
    QAction* items[4] = {FileLoadOriginalItem, FileLoadCorruptedItem, FileLoadLogicalItem, FileLoadTargetItem};
    QAction* item = items[size_t(which)];
    item->setEnabled(false);
    const QString file = askOpen(QString::fromLatin1(titles[size_t(which)]));
    if (!file.isEmpty()) {
        // Starts only once a file is chosen and lasts to the end of this block, so any message
        // below appears while the window still counts as busy.
        BusyScope busy = WindowJob(QStringLiteral("Loading"));
        QString error, notice;
        if (doc_.Load(which, file, &error, &notice)) {
            frames_[size_t(which)]->SetImage(&doc_.Image(which));
            frames_[size_t(which)]->Banks32K = false;
            redraw({which});
            // A load can succeed and still carry a notice. The table is redrawn first, so the new
            // bytes are in place when the warning appears.
            if (!notice.isEmpty())
                host::prompts().Message(notice, QStringLiteral("Load"), host::Icon::Warning);
        } else {
            host::prompts().Message(error + QStringLiteral("  Nothing was loaded."), QStringLiteral("Load"),
                                    host::Icon::Error);
        }
    }
    item->setEnabled(true);
}

// Any image other than Logical is handled as the target when the menu item and title are chosen,
// so callers should pass one of these two.
void TRecoverForm::saveItem(RecoveryImage which)
{
    QAction* item = which == RecoveryImage::Logical ? FileSaveLogicalItem : FileSaveTargetItem;
    item->setEnabled(false);
    const QString title = which == RecoveryImage::Logical ? QStringLiteral("Save Logical as...")
                                                          : QStringLiteral("Save Target as...");
    const QString file = askSave(title);
    if (!file.isEmpty()) {
        // This test comes before the overwrite question, so agreeing to replace a file cannot get
        // a source file written over. After it, a new name is saved at once and an existing file
        // only after a Yes.
        if (doc_.IsSourceFile(file)) {
            host::prompts().Message(QStringLiteral("%1 is the original or corrupted file loaded in this window; "
                                                   "it is never written over.  Nothing was saved.")
                                        .arg(QFileInfo(file).fileName()),
                                    title, host::Icon::Warning);
        } else if (!QFileInfo::exists(file) ||
                   host::prompts().Ask(QStringLiteral("%1 already exists.  Do you want to replace it?")
                                           .arg(QFileInfo(file).fileName()),
                                       title, host::Buttons::YesNo, host::Answer::No) == host::Answer::Yes) {
            QString error;
            if (!doc_.Save(which, file, &error))
                host::prompts().Message(error + QStringLiteral("  The old file, if any, is unchanged."), title,
                                        host::Icon::Error);
        }
    }
    item->setEnabled(true);
}

// Refreshes the given tables while keeping their scroll position and active cell, both of which
// are read before Refresh. Screen updates are off in between, so the intermediate states are not
// painted.
void TRecoverForm::redraw(std::initializer_list<RecoveryImage> which)
{
    for (RecoveryImage w : which) {
        TVKTHexFrame* f = frames_[size_t(w)];
        f->HFTable->setUpdatesEnabled(false);
        const int top = TopRow(w);
        const int row = f->ActiveRow(), col = f->ActiveColumn();
        f->Refresh();
        // Rows count from 1; row 0 or less means there is no active cell to restore.
        if (row > 0)
            f->SetActiveCell(row, col);
        // Put back last, so that any scrolling caused by the refresh or by setting the active cell
        // is undone.
        SetTopRow(w, top);
        f->HFTable->setUpdatesEnabled(true);
        f->HFTable->viewport()->update();
    }
    // Runs even though the active cell has not moved, because the byte under it may have changed.
    HFLogicalHFTableActiveCellChanged();
}

// Converts the scroll bar's count from 0 to rows counted from 1: value 0 is row 1, which holds the
// bytes from address 0. SetTopRow does the reverse.
int TRecoverForm::TopRow(RecoveryImage which) const
{
    return frames_[size_t(which)]->HFTable->verticalScrollBar()->value() + 1;
}

// A row of 0 or less goes to the top, and the scroll bar itself limits a row that is too large.
void TRecoverForm::SetTopRow(RecoveryImage which, int row)
{
    frames_[size_t(which)]->HFTable->verticalScrollBar()->setValue(std::max(0, row - 1));
}

// Setting the other scroll bars makes them signal in turn and call this again. syncing_ makes
// those nested calls return at once, so the table that was moved stays in charge.
void TRecoverForm::topRowChanged(RecoveryImage which, int value)
{
    if (syncing_ || !ToolsSyncItem || !ToolsSyncItem->isChecked())
        return;
    syncing_ = true;
    for (int i = 0; i < 4; ++i)
        if (RecoveryImage(i) != which)
            frames_[size_t(i)]->HFTable->verticalScrollBar()->setValue(value);
    syncing_ = false;
}

void TRecoverForm::ToolsCopyValidItemClick()
{
    doc_.CopyValidBytes();
    redraw({RecoveryImage::Logical, RecoveryImage::Target});
}

void TRecoverForm::ToolsSynthesizeItemClick()
{
    doc_.SynthesizeHeaders();
    redraw({RecoveryImage::Logical, RecoveryImage::Target});
}

// Row 0 and column 0 are not data, and each row holds 16 bytes. Row 3, column 5 gives 2 * 16 + 4 =
// 36, address 0x24. A cell outside columns 1 to 16, or no cell, gives -1, which the callers must
// test for.
int32_t TRecoverForm::activeByte() const
{
    const int row = HFLogical->ActiveRow();
    const int col = HFLogical->ActiveColumn();
    if (row < 1 || col < 1 || col > 16)
        return -1;
    return (row - 1) * 16 + (col - 1);
}

// Shared by the manual items of the pop-up, which differ only in the document method they pass.
// The method gets the active byte's position; when it returns false nothing is redrawn.
void TRecoverForm::manual(bool (RecoveryDocument::*item)(int32_t))
{
    const int32_t p = activeByte();
    if (p < 0)
        return;
    if ((doc_.*item)(p))
        redraw({RecoveryImage::Logical, RecoveryImage::Target});
}

void TRecoverForm::PopupItemManual05Click() { manual(&RecoveryDocument::Manual05); }
void TRecoverForm::PopupItemShortReal06Click() { manual(&RecoveryDocument::ShortReal06); }
void TRecoverForm::PopupItemShortManual07Click() { manual(&RecoveryDocument::ShortManual07); }
void TRecoverForm::PopupItemLongNegative09Click() { manual(&RecoveryDocument::LongNegative09); }
void TRecoverForm::PopupItemLongPositive0AClick() { manual(&RecoveryDocument::LongPositive0A); }

// Works without an active byte, unlike the manual items, and redraws just the target table.
void TRecoverForm::PopupItemDay1Click()
{
    doc_.RecalculateDay1();
    redraw({RecoveryImage::Target});
}

void TRecoverForm::PopupItemJumpClick()
{
    TPictureMessage dialog(this);
    dialog.Tag = RecoveryDocument::kWindowEnd;
    // A hook receives the prepared dialog and can fill it in without showing it; its result then
    // counts as accepted or cancelled.
    const bool ok = jumpDialogHook ? jumpDialogHook(dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok)
        return;
    // Moves the logical table only; the others follow through topRowChanged when Synchronize is
    // checked.
    SetTopRow(RecoveryImage::Logical, RecoveryDocument::JumpTopRow(dialog.Value()));
}

// Leaves the labels on the last byte when the active cell is not a data cell. Otherwise the
// document supplies all nine texts for the position, put here in the order of kLabelNames.
void TRecoverForm::HFLogicalHFTableActiveCellChanged()
{
    const int32_t p = activeByte();
    if (p < 0)
        return;
    const service::RecoveryLabels l = doc_.Labels(p);
    const QString texts[9] = {l.address, l.original, l.corrupt, l.logical, l.target,
                              l.binary,  l.copied,   l.type,    l.description};
    for (int i = 0; i < 9; ++i)
        values_[size_t(i)]->setText(texts[i]);
}

namespace service {
// Opens a new window with its own document on each call, so several recoveries can be open side by
// side. The window deletes itself when closed, and the returned pointer must not be used after
// that.
TRecoverForm* OpenRecoverForm(QWidget* owner)
{
    auto* w = new TRecoverForm(owner);
    w->show();
    return w;
}
}  // namespace service
