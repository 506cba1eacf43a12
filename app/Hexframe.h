// The view and editor of a memory image: 16 bytes a row, the row's address
// on the left, the bytes as editable two-digit hex cells and the row's
// characters on the right. Embedded by the dump, recovery, clock and
// status views.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>

#include <functional>

class HexArray;
class QMenu;
class QAction;
class QLabel;
class TVKTHexFrame;

// The table's cells, made on request from the image.
class HexFrameModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit HexFrameModel(TVKTHexFrame* frame);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Reset();

private:
    TVKTHexFrame* frame;
};

class HexFrameTable : public QTableView {
    Q_OBJECT
public:
    explicit HexFrameTable(TVKTHexFrame* frame);
    bool Editing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void keyPressEvent(QKeyEvent* ev) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class TVKTHexFrame;
    void MoveOn();
    TVKTHexFrame* frame;
};

class TVKTHexFrame : public QWidget {
    Q_OBJECT
public:
    // Rows the table can show at most: 8192 rows of 16 bytes (128 KB)
    // unless the embedding window sets another limit.
    static constexpr int kDefaultRowLimit = 8192;

    explicit TVKTHexFrame(QWidget* owner = nullptr);

    // The image shown; the frame does not own it.
    HexArray* Image = nullptr;
    bool Banks32K = false;
    int RowLimit = kDefaultRowLimit;

    QLabel* PanelCaption = nullptr;
    HexFrameTable* HFTable = nullptr;
    QMenu* HFPopupMenu = nullptr;
    QAction* PopupItemDataDump = nullptr;
    QAction* PopupItemCSIOPDump = nullptr;
    QAction* PopupItemXRAMDump = nullptr;
    QAction* PopupItemEEPROMDump = nullptr;
    QAction* PopupItemRTCDump = nullptr;
    QAction* PopupItemInsert = nullptr;
    QAction* PopupItemDelete = nullptr;
    QAction* PopupItemCopy = nullptr;
    QAction* PopupItemFill = nullptr;
    bool PopupEnabled = true;

    // Points the frame at an image (or none) and redraws.
    void SetImage(HexArray* image);
    void SetCellTypes() {}
    // Redraws the whole table after the image changed.
    void Refresh();
    // Image position of the active cell (the address column counts as
    // byte 0 of its row, the text column as byte 15); -1 without a cell.
    int32_t ActiveAddress() const;
    // Scrolls so the row of the image's cursor is the top row and makes
    // the cursor's byte the active cell.
    void ShowEnd();
    // Active cell in the frame's own numbering: rows from 1 (row 0 is the
    // heading), columns 0 (address) to 17 (text).
    int ActiveRow() const;
    int ActiveColumn() const;
    void SetActiveCell(int row, int column);

    void PopupItemInsertClick();
    void PopupItemCopyClick();
    void HFTableDoneEdit(int row, int column);

    // Tests answer the Insert Bytes dialog through this hook instead of a
    // modal run: it gets the dialog and returns its result.
    std::function<int(class TInsertForm&)> insertDialogHook;

    // The background of a byte cell, given its image position (none: the
    // table's own).
    std::function<QVariant(int32_t position)> CellBackground;

    // Validates an Insert Bytes request against the image.
    static bool InsertRequestValid(const HexArray& image, int64_t start, int64_t end, int64_t count,
                                   QString* why);

signals:
    void ImageEdited(int32_t position);

private:
    friend class HexFrameModel;
    HexFrameModel* model = nullptr;
};
