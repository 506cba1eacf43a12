/*
 * Shows a long table through a small model that holds just the records in sight. The record scroll
 * bar leads: keys, wheel and jumps set its value, its signal moves the window model's top, and the
 * model then tells the view which rows came, went or changed. Rows in the view are therefore
 * positions in the window, and a record is the top plus the row. The table remembers the current
 * cell by record, so that TopChanged can put it back on the right row after a move.
 */
#include "app/ReadingsView.h"

#include "app/ReadingsModel.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// The window of records

ReadingsWindowModel::ReadingsWindowModel(ReadingsModel* source, QObject* parent)
    : QAbstractTableModel(parent), source_(source)
{
    // The readings model changes its shape only by resets; its cells and
    // headings change in place.
    connect(source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // The source already has its new contents here. The top and the row count are brought within
    // them before the reset ends, because the view asks for the row count straight after it.
    connect(source_, &QAbstractItemModel::modelReset, this, [this] {
        top_ = std::clamp(top_, 0, MaxTop());
        shown_ = RowsFor(top_);
        endResetModel();
    });
    // Changed records are cut to those in the window and turned into window rows. With top 100 and
    // 20 rows, a change of records 0 to 110 becomes rows 0 to 10; one of records 0 to 50 ends
    // before the window and is dropped.
    connect(source_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br, const QList<int>& roles) {
                const int first = std::max(tl.row(), top_) - top_;
                const int last = std::min(br.row(), top_ + shown_ - 1) - top_;
                if (first <= last)
                    emit dataChanged(index(first, tl.column()), index(last, br.column()), roles);
            });
    // Only column headings are passed on as they are. Vertical sections count records in the
    // source but window rows here.
    connect(source_, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o, int first, int last) {
        if (o == Qt::Horizontal)
            emit headerDataChanged(o, first, last);
    });
    shown_ = RowsFor(top_);
}

int ReadingsWindowModel::Records() const { return source_->rowCount(); }

// Fewer than the viewport holds near the end: with 1000 records, 20 rows and top 990 it is 10.
// Never negative.
int ReadingsWindowModel::RowsFor(int top) const { return std::max(0, std::min(rows_, Records() - top)); }

int ReadingsWindowModel::MaxTop() const { return std::max(0, Records() - 1); }

void ReadingsWindowModel::SetShape(int rows, int wholeRows)
{
    rows = std::max(1, rows);
    // At least one whole row, even in a viewport lower than a row, so that a page step always
    // moves.
    wholeRows = std::clamp(wholeRows, 1, rows);
    if (rows == rows_ && wholeRows == whole_)
        return;
    const int old = shown_;
    rows_ = rows;
    whole_ = wholeRows;
    top_ = std::clamp(top_, 0, MaxTop());
    Reshape(old);
}

void ReadingsWindowModel::SetTop(int top)
{
    top = std::clamp(top, 0, MaxTop());
    if (top == top_)
        return;
    // Reshape needs the row count from before the move to know what to insert or remove.
    const int old = shown_;
    top_ = top;
    Reshape(old);
}

// Called with the new top_ and rows_ already set. Rows are added or taken away at the end only,
// and the cells are then reported as changed, since each row may now stand for another record.
// Moving the top from 990 to 995 of 1000 records, with 20 rows, goes from 10 rows to 5 and removes
// rows 5 to 9.
void ReadingsWindowModel::Reshape(int oldRows)
{
    const int n = RowsFor(top_);
    if (n > oldRows) {
        beginInsertRows({}, oldRows, n - 1);
        shown_ = n;
        endInsertRows();
    } else if (n < oldRows) {
        beginRemoveRows({}, n, oldRows - 1);
        // shown_ is what rowCount() returns, so it must change between the begin and end calls.
        shown_ = n;
        endRemoveRows();
    }
    const int cols = columnCount();
    if (shown_ > 0 && cols > 0) {
        emit dataChanged(index(0, 0), index(shown_ - 1, cols - 1));
        emit headerDataChanged(Qt::Vertical, 0, shown_ - 1);
    }
}

int ReadingsWindowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int ReadingsWindowModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : source_->columnCount();
}

QVariant ReadingsWindowModel::data(const QModelIndex& index, int role) const
{
    // A row past the window may still be a record in the source, so it is refused here.
    if (!index.isValid() || index.row() >= shown_)
        return {};
    return source_->data(source_->index(top_ + index.row(), index.column()), role);
}

QVariant ReadingsWindowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The row headings shift with the window; the column headings do not.
    return source_->headerData(orientation == Qt::Vertical ? top_ + section : section, orientation, role);
}

Qt::ItemFlags ReadingsWindowModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= shown_)
        return Qt::NoItemFlags;
    return source_->flags(source_->index(top_ + index.row(), index.column()));
}

// ---------------------------------------------------------------------------
// The view

namespace {

// The columns wholly selected keep their selection over rows that come
// into the window.
class KeepColumns {
public:
    // Notes the wholly selected columns. It must be made before the window changes: rows that come
    // in are unselected, and a column with such a row no longer counts as wholly selected.
    explicit KeepColumns(QAbstractItemView* view) : view_(view)
    {
        if (QItemSelectionModel* s = view->selectionModel())
            for (const QModelIndex& i : s->selectedColumns())
                columns_.push_back(i.column());
    }
    // Runs at the end of the scope, after the change, and selects the noted columns over the rows
    // there are now. It adds to the selection and clears nothing. Columns the model no longer has
    // are left out.
    ~KeepColumns()
    {
        QItemSelectionModel* s = view_->selectionModel();
        QAbstractItemModel* m = view_->model();
        const int rows = m ? m->rowCount() : 0;
        if (!s || rows == 0 || columns_.empty())
            return;
        QItemSelection sel;
        for (int c : columns_)
            if (c < m->columnCount())
                sel.select(m->index(0, c), m->index(rows - 1, c));
        s->select(sel, QItemSelectionModel::Select);
    }

private:
    QAbstractItemView* view_;
    std::vector<int> columns_;
};

}  // namespace

ReadingsTable::ReadingsTable(QWidget* parent) : QTableView(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The window follows the current record itself (moveCursor); the view
    // never scrolls its few rows.
    setAutoScroll(false);
    // A child of the table's parent, not of the table, so the parent has to place it.
    bar_ = new QScrollBar(Qt::Vertical, parent);
    bar_->setObjectName("RecordBar");
    bar_->setRange(0, 0);
    bar_->setSingleStep(1);
    bar_->hide();
    // The path by which a scroll moves the window. keep is destroyed last, so the columns are
    // selected again after the current cell has been put back.
    connect(bar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (!window_)
            return;
        KeepColumns keep(this);
        window_->SetTop(v);
        TopChanged();
    });
}

void ReadingsTable::SetSource(ReadingsModel* source)
{
    window_ = new ReadingsWindowModel(source, this);
    setModel(window_);
    // Connected after setModel, so the view has dealt with the reset itself before this runs. The
    // remembered cell belonged to the old contents and is forgotten.
    connect(window_, &QAbstractItemModel::modelReset, this, [this] {
        currentRecord_ = -1;
        currentColumn_ = -1;
        UpdateBar();
    });
    // A resize that came before there was a window did nothing, so the shape is set now.
    UpdateShape();
}

int ReadingsTable::TopRecord() const { return window_ ? window_->Top() : 0; }

int ReadingsTable::WholeRows() const { return window_ ? window_->WholeRows() : 0; }

void ReadingsTable::ShowRecordAtTop(int record)
{
    if (!window_)
        return;
    // Goes through the bar so that bar and window stay together. When the value is the same the
    // bar sends no signal and nothing moves.
    bar_->setValue(std::clamp(record, 0, window_->MaxTop()));
}

int ReadingsTable::RecordAt(int y) const
{
    const int row = rowAt(y);
    return row < 0 ? -1 : TopRecord() + row;
}

void ReadingsTable::UpdateShape()
{
    if (!window_)
        return;
    // Guards the divisions below against a zero row height.
    const int h = std::max(1, verticalHeader()->defaultSectionSize());
    const int vp = viewport()->height();
    {
        KeepColumns keep(this);
        // The first count is rounded up and includes a cut row, the second is rounded down. A
        // viewport of 105 with rows of 20 gives 6 rows, 5 of them whole.
        window_->SetShape(std::max(1, (vp + h - 1) / h), std::max(1, vp / h));
    }
    UpdateBar();
    TopChanged();
}

void ReadingsTable::UpdateBar()
{
    if (!window_)
        return;
    const int max = window_->MaxTop();
    {
        // The bar only copies the window's state here; with its signals on, it would move the
        // window again.
        const QSignalBlocker block(bar_);
        bar_->setRange(0, max);
        bar_->setPageStep(window_->WholeRows());
        bar_->setValue(window_->Top());
    }
    bar_->setVisible(max > 0);
}

void ReadingsTable::TopChanged()
{
    if (!window_ || !selectionModel())
        return;
    // The current cell stays with its record while that is in the window.
    const int row = currentRecord_ - window_->Top();
    // A current record outside the window gives an invalid index, so the view shows no current
    // cell. currentRecord_ is not changed by this. If record 105 is current and the top goes to
    // 104, the cell moves to row 1.
    const QModelIndex want = currentRecord_ >= 0 && row >= 0 && row < window_->rowCount()
                                 ? window_->index(row, std::max(0, currentColumn_))
                                 : QModelIndex();
    if (want != currentIndex()) {
        // The flag tells currentChanged and scrollTo that this is no move by the user. Without it
        // the remembered record would be overwritten.
        moving_ = true;
        selectionModel()->setCurrentIndex(want, QItemSelectionModel::NoUpdate);
        moving_ = false;
    }
}

// Needs a window. A cut last row does not count as visible: with top 100 and 20 whole rows, record
// 119 moves nothing and record 120 makes the top 101.
void ReadingsTable::Reveal(int record)
{
    const int top = window_->Top();
    const int whole = window_->WholeRows();
    if (record < top)
        ShowRecordAtTop(record);
    else if (record >= top + whole)
        ShowRecordAtTop(record - whole + 1);
}

void ReadingsTable::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (moving_ || !window_ || !index.isValid() || index.model() != window_)
        return;
    // Worked out before the window moves, since the same row then means another record.
    const int record = window_->Top() + index.row();
    const int whole = window_->WholeRows();
    switch (hint) {
    case PositionAtTop: ShowRecordAtTop(record); break;
    case PositionAtBottom: ShowRecordAtTop(record - whole + 1); break;
    case PositionAtCenter: ShowRecordAtTop(record - whole / 2); break;
    case EnsureVisible: Reveal(record); break;
    }
    // Across, the view scrolls as any table does; its rows stay put.
    const int row = record - window_->Top();
    if (row >= 0 && row < window_->rowCount())
        QTableView::scrollTo(window_->index(row, index.column()), EnsureVisible);
    // The base class may have scrolled down to show a cut last row; this puts the rows back.
    verticalScrollBar()->setValue(0);
}

void ReadingsTable::resizeEvent(QResizeEvent* ev)
{
    QTableView::resizeEvent(ev);
    UpdateShape();
}

void ReadingsTable::wheelEvent(QWheelEvent* ev)
{
    const QPoint d = ev->angleDelta();
    // A mainly vertical turn goes to the record bar and a sideways one to the table. The event is
    // accepted even when the bar is at its end, so the parent does not scroll instead.
    if (std::abs(d.y()) >= std::abs(d.x()) && d.y() != 0) {
        QCoreApplication::sendEvent(bar_, ev);
        ev->accept();
        return;
    }
    QTableView::wheelEvent(ev);
}

QModelIndex ReadingsTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (!window_)
        return QTableView::moveCursor(action, modifiers);
    const int records = window_->Source()->rowCount();
    if (records <= 0 || window_->columnCount() <= 0)
        return {};
    const QModelIndex cur = currentIndex();
    // Starts from the remembered record even when it is out of sight, so the next key continues
    // from there.
    int record = currentRecord_ >= 0 ? currentRecord_ : window_->Top();
    const int column = cur.isValid() ? cur.column() : std::max(0, currentColumn_);
    const int whole = window_->WholeRows();
    const bool ctrl = modifiers & Qt::ControlModifier;
    switch (action) {
    case MoveUp: record -= 1; break;
    case MoveDown: record += 1; break;
    case MovePageUp: record -= whole; break;
    case MovePageDown: record += whole; break;
    // Home and End alone move within the row, which the base class does; with Ctrl they go to the
    // first or last record.
    case MoveHome:
        if (!ctrl)
            return QTableView::moveCursor(action, modifiers);
        record = 0;
        break;
    case MoveEnd:
        if (!ctrl)
            return QTableView::moveCursor(action, modifiers);
        record = records - 1;
        break;
    default: return QTableView::moveCursor(action, modifiers);
    }
    record = std::clamp(record, 0, records - 1);
    // The window moves first, because the row returned is counted from the new top. Page Down from
    // record 995 of 1000, with 20 whole rows, is held at 999; the top becomes 980 and the row 19.
    Reveal(record);
    return window_->index(record - window_->Top(), column);
}

void ReadingsTable::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Stores the cell as a record, which stays right when the window moves. An invalid index
    // leaves the last one remembered.
    if (!moving_ && current.isValid() && window_) {
        currentRecord_ = window_->Top() + current.row();
        currentColumn_ = current.column();
    }
}
