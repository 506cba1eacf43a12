// The command log's hex dump table: Enter and Tab end a running byte edit
// (kept) and step to the next byte, from the last byte of a row to the
// first of the next; on a byte that is not being edited they start the
// edit; outside the byte columns they go back to the first byte and pass
// the focus on.
#pragma once

#include <QTableView>

class LogDumpView : public QTableView {
    Q_OBJECT
public:
    explicit LogDumpView(QWidget* parent = nullptr);
    ~LogDumpView() override;

    // The step after an ended edit: the next byte column, or byte 0 of the
    // next row after byte 15 (the last row keeps its place).
    void MoveToNextByte();

signals:
    // Enter or Tab was handled (the log table follows the edited bytes).
    void EditKeyHandled();
    // The focus came into the table or left it (the window's Enter moves the
    // focus on only while it is outside the table).
    void FocusEntered();
    void FocusLeft();

protected:
    bool event(QEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // Enter or Tab while no byte is being edited.
    void EditKey();
    static bool IsByteColumn(int column) { return column >= 1 && column <= 16; }
    // The table or its byte editor.
    bool Holds(const QWidget* w) const { return w && (w == this || isAncestorOf(w)); }
    QMetaObject::Connection focusWatch_;
};
