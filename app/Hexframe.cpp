/*
 * Shows a HexArray as rows of sixteen editable bytes, with an address column before them and a
 * text column after. The model holds no bytes of its own: it reads and writes the frame's Image
 * directly, so after a change made elsewhere Refresh must reset it. Edits pass from the delegate's
 * line editor to setData, which alters the image, marks the byte as stored and then signals it.
 * Qt's rows count from 0, but the image's row functions and the frame's own methods count from 1,
 * so each crossing adds or subtracts one.
 */
#include "app/Hexframe.h"

#include "app/Insert.h"
#include "platform/ui/Hints.h"
#include "recording/HexArray.h"

#include <algorithm>

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// ---------------------------------------------------------------- model

HexFrameModel::HexFrameModel(TVKTHexFrame* f) : QAbstractTableModel(f), frame(f) {}

int HexFrameModel::rowCount(const QModelIndex& parent) const
{
    // Without an image, or with an empty one, the table has no rows.
    if (parent.isValid() || !frame->Image || frame->Image->Size <= 0)
        return 0;
    // Rounded up so that a partial last row is shown: 33 bytes give 48 / 16 = 3 rows. The sum is
    // 64-bit so that adding 15 cannot overflow near the largest size.
    const int64_t rows = (int64_t(frame->Image->Size) + 15) / 16;
    return int(std::min<int64_t>(rows, frame->RowLimit));
}

// Column 0 is the address, 1 to 16 are the bytes and 17 is the text; the column tests throughout
// rely on these numbers.
int HexFrameModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 18; }

QVariant HexFrameModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !frame->Image)
        return {};
    const int row = index.row() + 1;
    const int col = index.column();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (col == 0)
            return QString::fromStdString(frame->Image->RowAddressText(row, frame->Banks32K));
        if (col == 17)
            return QString::fromStdString(frame->Image->RowAsciiText(row));
        const int32_t b = frame->Image->RowCellByte(row, col);
        // A negative value means the cell has no byte, as after the end of a partial last row, so
        // it stays blank and does not show 00.
        if (b < 0)
            return QString();
        // Padded to two digits, so 10 is shown as 0A.
        return QString("%1").arg(b, 2, 16, QChar('0')).toUpper();
    }
    if (role == Qt::TextAlignmentRole && col >= 1 && col <= 16)
        return int(Qt::AlignCenter);
    if (role == Qt::BackgroundRole && col >= 1 && col <= 16 && frame->CellBackground) {
        // The position is checked against Size because a partial row has cells beyond the image,
        // and CellBackground must not be asked about those.
        const int32_t pos = frame->Image->RowCellAddress(row, col);
        if (pos >= 0 && pos < frame->Image->Size)
            return frame->CellBackground(pos);
    }
    return {};
}

bool HexFrameModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !frame->Image || index.column() < 1 || index.column() > 16)
        return false;
    const QString text = value.toString().trimmed();
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    // The length test also keeps out longer forms that toUInt accepts in base 16, such as 0x41.
    // Returning false leaves the image untouched.
    if (!ok || text.isEmpty() || text.size() > 2 || v > 0xFF)
        return false;
    uint8_t* cell = frame->Image->RowCellPtr(index.row() + 1, index.column());
    if (!cell)
        return false;
    *cell = uint8_t(v);
    // The position is tested against the length of Written itself, not against Size.
    const int32_t pos = frame->Image->RowCellAddress(index.row() + 1, index.column());
    // The byte counts as stored from now on; a byte that already carries a
    // role tag of the readings decoder keeps it.
    if (pos >= 0 && pos < int32_t(frame->Image->Written.size()) && frame->Image->Written[size_t(pos)] == 0)
        frame->Image->Written[size_t(pos)] = 1;
    // The whole row is announced, not just the cell, because the text column shows the same byte.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), 17));
    frame->HFTableDoneEdit(index.row() + 1, index.column());
    // Sent last, so a listener already finds the new byte and its mark in the image.
    emit frame->ImageEdited(pos);
    return true;
}

QVariant HexFrameModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Vertical)
        return {};
    if (section == 0)
        return QString(" Addr");
    if (section == 17)
        return QString("01234567 89ABCDEF");
    // Byte columns start at 1, so column 1 is headed 00 and column 16 is headed 0F.
    return QString("%1").arg(section - 1, 2, 16, QChar('0')).toUpper();
}

Qt::ItemFlags HexFrameModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell without a byte can be selected but not edited, which keeps the editor from opening
    // past the end of the image.
    if (index.column() >= 1 && index.column() <= 16 && frame->Image &&
        frame->Image->RowCellByte(index.row() + 1, index.column()) >= 0)
        f |= Qt::ItemIsEditable;
    return f;
}

void HexFrameModel::Reset()
{
    // A reset makes the view ask for the row count again, which dataChanged would not do. It also
    // clears the current cell, so ActiveRow gives 0 until one is chosen again.
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------- byte editor

namespace {

// The editor of a byte cell: two hex digits and nothing else; while it
// holds no byte (emptied) it shows black on red and Enter or Tab keeps
// the edit in the cell until a byte is typed (Esc drops it).
class ByteCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() < 1 || index.column() > 16)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        e->setAlignment(Qt::AlignCenter);
        e->setMaxLength(2);
        // The pattern needs at least one digit, so an emptied editor is not acceptable input; the
        // colours below depend on that.
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{1,2}")), e));
        QObject::connect(e, &QLineEdit::textChanged, e, [e] {
            // Starting from the parent's palette each time is what removes the red again once a
            // digit is typed.
            QPalette pal = e->parentWidget() ? e->parentWidget()->palette() : QPalette();
            if (!e->hasAcceptableInput()) {
                pal.setColor(QPalette::Base, QColor(Qt::red));
                pal.setColor(QPalette::Text, QColor(Qt::black));
            }
            e->setPalette(pal);
        });
        return e;
    }
};

}  // namespace

// ---------------------------------------------------------------- table

HexFrameTable::HexFrameTable(TVKTHexFrame* f) : QTableView(f), frame(f)
{
    // With AnyKeyPressed, typing a digit on a byte cell opens the editor straight away.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Lowered before the row height is set, so that a style's larger minimum does not stand above
    // the 13 pixels wanted.
    verticalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setDefaultSectionSize(13);
    // One height for every row: a million rows cost no layout pass.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setItemDelegate(new ByteCellDelegate(this));
}

bool HexFrameTable::focusNextPrevChild(bool next)
{
    // Tab belongs to the table (it moves between cells); other widgets
    // still get Tab from their own focus chain.
    (void)next;
    // After false, QWidget's event handling passes the Tab on to keyPressEvent, where it is
    // treated like Enter.
    return false;
}

void HexFrameTable::MoveOn()
{
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return;
    int row = cur.row();
    int col = cur.column();
    // Column 16 continues at column 1 of the next row, skipping the address and text columns. From
    // column 17 the move is the same, and column 0 simply goes to column 1.
    if (col >= 16) {
        if (row + 1 >= model()->rowCount())
            return;  // no row after the last one: stay
        ++row;
        col = 1;
    } else {
        ++col;
    }
    setCurrentIndex(model()->index(row, col));
}

void HexFrameTable::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab and Enter after an edit move on like an arrow key.
    const bool moveOn = hint == QAbstractItemDelegate::EditNextItem ||
                        hint == QAbstractItemDelegate::SubmitModelCache;
    // The base class gets NoHint so that it neither moves nor opens the next editor itself. Tab
    // arrives as EditNextItem and Enter as SubmitModelCache; Esc and Shift+Tab carry other hints
    // and leave the current cell where it is.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (moveOn)
        MoveOn();
}

void HexFrameTable::keyPressEvent(QKeyEvent* ev)
{
    const int key = ev->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
        const QModelIndex cur = currentIndex();
        // On a byte cell these keys only open the editor; moving on happens in closeEditor once
        // the edit is done.
        if (cur.isValid() && cur.column() >= 1 && cur.column() <= 16) {
            edit(cur);
        } else {
            // On the address or text column, or with no current cell, the key leaves the table.
            // The current cell goes back to the top left, ready for the next visit.
            if (model() && model()->rowCount() > 0)
                setCurrentIndex(model()->index(0, 0));
            QWidget* next = nextInFocusChain();
            // The focus chain is a ring, so the search ends when it comes back to the table.
            // Widgets that take no focus, are disabled or belong to this frame are passed over.
            while (next && next != this && (next->focusPolicy() == Qt::NoFocus || !next->isEnabled() ||
                                            frame->isAncestorOf(next)))
                next = next->nextInFocusChain();
            if (next && next != this)
                next->setFocus(Qt::TabFocusReason);
        }
        ev->accept();
        return;
    }
    QTableView::keyPressEvent(ev);
}

// ---------------------------------------------------------------- frame

TVKTHexFrame::TVKTHexFrame(QWidget* owner) : QWidget(owner)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PanelCaption = new QLabel(this);
    PanelCaption->setFixedHeight(41);
    PanelCaption->setEnabled(false);
    PanelCaption->hide();
    layout->addWidget(PanelCaption);

    HFTable = new HexFrameTable(this);
    model = new HexFrameModel(this);
    // The model has to be set before the widths, since the header has no columns to size without
    // it.
    HFTable->setModel(model);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(12);
    HFTable->setFont(f);
    HFTable->horizontalHeader()->setFont(f);
    // Columns wide enough for their texts in the font as it is (a larger
    // font or scale widens them), and a table that never gets narrower
    // than its columns: no column of the frame is cut or scrolled away.
    const QFontMetrics fm(f);
    const int pad = fm.horizontalAdvance(QLatin1Char('0')) + 6;
    // The width is the largest of a fixed least value, the sample text with padding, and what the
    // header needs for its caption. It is returned so that the calls below can add up the table's
    // least width.
    auto fit = [&](int c, int least, const QString& sample) {
        int w = std::max(least, fm.horizontalAdvance(sample) + pad);
        w = std::max(w, HFTable->horizontalHeader()->sectionSizeHint(c));
        HFTable->setColumnWidth(c, w);
        return w;
    };
    int total = fit(0, 60, QStringLiteral("00:0000"));
    for (int c = 1; c <= 16; ++c)
        total += fit(c, 25, QStringLiteral("WW"));
    total += fit(17, 150, QString(16, QLatin1Char('W')));
    // The vertical scroll bar and both frame edges take room from the columns, so they are added
    // to the sum.
    HFTable->setMinimumWidth(total + HFTable->verticalScrollBar()->sizeHint().width() + 2 * HFTable->frameWidth() + 2);
    layout->addWidget(HFTable);

    connect(HFTable->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { emit TopRowChanged(TopRow()); });

    HFPopupMenu = new QMenu(this);
    auto* group = new QActionGroup(this);
    // Each entry points at the member that is to receive its action, so one loop can build the
    // five views and fill the members.
    struct Item { QAction** slot; const char* caption; const char* hint; };
    const Item views[] = {
        {&PopupItemDataDump, "&Data", "Raw Data Memory|Displays the actual reading area of QUELD memory"},
        {&PopupItemCSIOPDump, "&CSIOP", "PSD CSIOP|Displays QUELD3 PSD CSIOP registers"},
        {&PopupItemXRAMDump, "&XRAM", "XRAM Variables|Displays the XRAM memory containing the QUELD system variables"},
        {&PopupItemEEPROMDump, "&EEPROM", "EEPROM Memory|Displays the EEPROM, containing either code or command log"},
        {&PopupItemRTCDump, "&RTC", "RTC Registers|Displays the Real Time Clock registers for QUELD3"},
    };
    for (const Item& it : views) {
        QAction* a = HFPopupMenu->addAction(it.caption);
        widgets::SetHint(a, QString::fromLatin1(it.hint));
        a->setCheckable(true);
        // An action group is exclusive by default, so checking one view unchecks the others.
        group->addAction(a);
        *it.slot = a;
    }
    // Only possible after the loop, which is what sets this pointer.
    PopupItemDataDump->setChecked(true);
    HFPopupMenu->addSeparator();
    PopupItemInsert = HFPopupMenu->addAction("&Insert Bytes", this, &TVKTHexFrame::PopupItemInsertClick);
    PopupItemDelete = HFPopupMenu->addAction("De&lete Bytes");
    PopupItemCopy = HFPopupMenu->addAction("Cop&y Bytes", this, &TVKTHexFrame::PopupItemCopyClick);
    PopupItemFill = HFPopupMenu->addAction("&Fill Bytes");

    HFTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(HFTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (PopupEnabled)
            HFPopupMenu->exec(HFTable->viewport()->mapToGlobal(p));
    });
}

TVKTHexFrame::~TVKTHexFrame()
{
    // The table asks the model (and the model this frame) while it goes:
    // it goes while the frame is still whole.
    Image = nullptr;
    // With Image already null, the model answers any question during the deletion with no rows and
    // empty values. Deleting the table here also takes it off the frame's list of children, so
    // QWidget does not delete it again.
    delete HFTable;
    HFTable = nullptr;
}

void TVKTHexFrame::SetImage(HexArray* image)
{
    // The frame keeps only the pointer and never deletes the image. The caller has to keep it
    // alive until another image, or null, is set.
    Image = image;
    model->Reset();
}

void TVKTHexFrame::Refresh()
{
    model->Reset();
}

void TVKTHexFrame::HFTableDoneEdit(int row, int column)
{
    (void)row;
    (void)column;
    // The text column of the row (and, for status pages, derived cells)
    // change with the byte: redraw everything.
    HFTable->viewport()->update();
}

int TVKTHexFrame::ActiveRow() const
{
    const QModelIndex cur = HFTable->currentIndex();
    // Counted from 1, so 0 is free to mean that no cell is current.
    return cur.isValid() ? cur.row() + 1 : 0;
}

int TVKTHexFrame::ActiveColumn() const
{
    const QModelIndex cur = HFTable->currentIndex();
    return cur.isValid() ? cur.column() : 0;
}

void TVKTHexFrame::SetActiveCell(int row, int column)
{
    // A cell out of range is ignored and the current one stays. The row count is capped by
    // RowLimit, so rows of a large image beyond that limit are refused too.
    if (row < 1 || row > model->rowCount() || column < 0 || column > 17)
        return;
    HFTable->setCurrentIndex(model->index(row - 1, column));
}

int32_t TVKTHexFrame::ActiveAddress() const
{
    const int row = ActiveRow();
    if (row < 1)
        return -1;
    const int col = ActiveColumn();
    // The offset counts from the image's first byte: row 3, column 5 gives 32 + 4 = 36. The
    // address column stands for the row's first byte and the text column for its last, which in a
    // partial last row can lie past the end of the image.
    const int32_t base = int32_t(row - 1) * 16;
    if (col == 0)
        return base;
    if (col == 17)
        return base + 15;
    return base + col - 1;
}

void TVKTHexFrame::ShowEnd()
{
    if (!Image || Image->Size <= 0)
        return;
    HFTable->setUpdatesEnabled(false);
    // A cursor standing just after the last byte, or one out of range, is brought back to a byte
    // that exists.
    const int32_t cursor = std::clamp(Image->Cursor, 0, Image->Size - 1);
    const int row = int(cursor / 16);
    if (row < model->rowCount()) {
        // Cursor 37 falls in row index 2 at column 5 + 1 = 6, as the byte columns start at 1. A
        // row beyond RowLimit has no index, so the view then stays where it is.
        const QModelIndex idx = model->index(row, int(cursor % 16) + 1);
        HFTable->setCurrentIndex(idx);
        HFTable->scrollTo(idx, QAbstractItemView::PositionAtTop);
    }
    // Painting was held back so that selecting and scrolling show as one change; it must be
    // switched on again on every path.
    HFTable->setUpdatesEnabled(true);
}

int TVKTHexFrame::TopRow() const
{
    const int r = HFTable->rowAt(0);
    // rowAt gives -1 when no row lies at the top edge; the answer is then 1 if there are rows at
    // all, and 0 for an empty table.
    return r < 0 ? (model->rowCount() > 0 ? 1 : 0) : r + 1;
}

void TVKTHexFrame::SetTopRow(int row)
{
    if (row < 1 || row > model->rowCount())
        return;
    HFTable->scrollTo(model->index(row - 1, 0), QAbstractItemView::PositionAtTop);
}

bool TVKTHexFrame::InsertRequestValid(const HexArray& image, int64_t start, int64_t end, int64_t count,
                                      QString* why)
{
    // The caller may pass null for why when only the yes or no matters.
    auto fail = [why](const QString& s) {
        if (why)
            *why = s;
        return false;
    };
    // The arguments are 64-bit, so the sum end + count further down cannot wrap for values typed
    // into the dialog. Each test relies on those before it.
    if (start < 0 || end < 0 || count < 0)
        return fail("Addresses and the number of bytes cannot be negative.");
    if (start >= image.Size || end >= image.Size)
        return fail(QString("Addresses must lie below %1.").arg(image.Size, 0, 16).toUpper());
    if (end <= start)
        return fail("The end address must lie above the start address.");
    if (count == 0)
        return fail("The number of bytes must be at least 1.");
    // The byte at end would land at end + count, which must still be a valid index: with size 0x40
    // and end 0x3A, a count of 5 fits and 6 is refused.
    if (end + count >= image.Size)
        return fail("The bytes moved would pass the end of the image.");
    return true;
}

void TVKTHexFrame::PopupItemInsertClick()
{
    if (!Image)
        return;
    TInsertForm* dlg = InsertForm ? InsertForm : new TInsertForm(this);
    InsertForm = dlg;
    // A hook, when set, stands in for the modal dialog and also suppresses the message box below,
    // so the method can run without anyone to answer.
    const int result = insertDialogHook ? insertDialogHook(*dlg) : dlg->exec();
    if (result == QDialog::Accepted) {
        int64_t start = 0, end = 0, count = 0;
        QString why;
        if (!dlg->Start(start) || !dlg->End(end) || !dlg->Count(count)) {
            why = "Enter a start address, an end address and a number of bytes.";
        } else if (InsertRequestValid(*Image, start, end, count, &why)) {
            // The casts lose nothing, as InsertRequestValid has just shown that all three values
            // lie below the image's size.
            Image->OpenGap(int32_t(start), int32_t(end), int32_t(count));
            Refresh();
            why.clear();
        }
        // why is non-empty only when a field could not be read or the request was refused; in both
        // cases the image is unchanged.
        if (!why.isEmpty() && !insertDialogHook)
            QMessageBox::warning(this, "Insert Bytes", why);
    }
    delete dlg;
}

void TVKTHexFrame::PopupItemCopyClick()
{
    if (!Image)
        return;
    TInsertForm* dlg = InsertForm ? InsertForm : new TInsertForm(this);
    InsertForm = dlg;
    // Without a current cell the first byte is used. The clamp turns the address column into the
    // row's first byte and the text column into its last.
    const int row = std::max(1, ActiveRow());
    const int col = std::clamp(ActiveColumn(), 1, 16);
    const int32_t pos = Image->RowCellAddress(row, col);
    dlg->LabelCount->setText("Destination Address");
    dlg->SetStart(pos);
    dlg->SetEnd(pos);
    if (insertDialogHook)
        insertDialogHook(*dlg);
    else
        dlg->exec();
    delete dlg;
}
