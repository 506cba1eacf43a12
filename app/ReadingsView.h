// The readings table's view. A recording may hold millions of records; the
// view keeps nothing per record: its rows have one fixed height and its
// model is a window of the records in sight (the first one at the top, as
// many as the viewport holds), moved over the document by the view's own
// record scroll bar, the wheel and the keys. Cells, headings, colours and
// the column selection are those of the readings model.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

class QScrollBar;
class ReadingsModel;

// The records top .. top + rows - 1 of the readings model, as rows 0 ..
// rows - 1.
class ReadingsWindowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReadingsWindowModel(ReadingsModel* source, QObject* parent = nullptr);

    ReadingsModel* Source() const { return source_; }
    int Top() const { return top_; }
    // The highest top record: the last record itself, so that a jump to it
    // shows it on the top row as a jump to any other record does.
    int MaxTop() const;
    // Rows the viewport shows (the last one may be cut) and of those the
    // whole ones.
    void SetShape(int rows, int wholeRows);
    int WholeRows() const { return whole_; }
    // Moves the window; the top is kept within 0 .. MaxTop().
    void SetTop(int top);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int Records() const;
    int RowsFor(int top) const;
    // Tells the view of a change of the window's row count, then of its
    // cells.
    void Reshape(int oldRows);

    ReadingsModel* source_;
    int top_ = 0;
    int rows_ = 1;
    int whole_ = 1;
    int shown_ = 0;  // rows the view was last told of
};

class ReadingsTable : public QTableView {
    Q_OBJECT
public:
    // The record scroll bar is made beside the table, with the same parent.
    explicit ReadingsTable(QWidget* parent);

    void SetSource(ReadingsModel* source);
    ReadingsWindowModel* Window() const { return window_; }
    QScrollBar* RecordBar() const { return bar_; }

    // The record (from 0) in the top row, and making a record the top one
    // (as far as the last page allows).
    int TopRecord() const;
    void ShowRecordAtTop(int record);
    // The record in the row at viewport position y; -1 where none is.
    int RecordAt(int y) const;
    // The records wholly in sight.
    int WholeRows() const;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    void resizeEvent(QResizeEvent* ev) override;
    void wheelEvent(QWheelEvent* ev) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void UpdateShape();
    void UpdateBar();
    void TopChanged();
    // Makes the record visible, moving the window as little as needed.
    void Reveal(int record);

    ReadingsWindowModel* window_ = nullptr;
    QScrollBar* bar_ = nullptr;
    int currentRecord_ = -1;
    int currentColumn_ = -1;
    bool moving_ = false;
};
