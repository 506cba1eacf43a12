// Insert Bytes dialog: start address, end address and a count, typed in
// hex (the default) or decimal.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;

class TInsertForm : public QDialog {
    Q_OBJECT
public:
    explicit TInsertForm(QWidget* owner = nullptr);
    ~TInsertForm() override;

    QLabel* LabelStart = nullptr;
    QLabel* LabelEnd = nullptr;
    QLabel* LabelCount = nullptr;
    QLineEdit* SimpleFieldStart = nullptr;
    QLineEdit* SimpleFieldEnd = nullptr;
    QLineEdit* SimpleFieldCount = nullptr;
    QAction* MenuItemHex = nullptr;
    QAction* MenuItemDecimal = nullptr;

    // The fields as integers in the current display base; false when a
    // field is empty or does not hold a number.
    bool Start(int64_t& v) const { return FieldValue(SimpleFieldStart, v); }
    bool End(int64_t& v) const { return FieldValue(SimpleFieldEnd, v); }
    bool Count(int64_t& v) const { return FieldValue(SimpleFieldCount, v); }
    void SetStart(int64_t v) { SetFieldValue(SimpleFieldStart, v); }
    void SetEnd(int64_t v) { SetFieldValue(SimpleFieldEnd, v); }
    void SetCount(int64_t v) { SetFieldValue(SimpleFieldCount, v); }

    bool Decimal() const { return decimal; }
    // Switches how the fields are typed and shown; values are kept.
    void SetDecimal(bool on);
    void MenuItemClick(QAction* sender);
    void ButtonCloseClick();

protected:
    void contextMenuEvent(QContextMenuEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;

private:
    bool FieldValue(const QLineEdit* f, int64_t& v) const;
    void ShowFieldState(QLineEdit* f);
    // The field holds text that is no value it can take (shown in the
    // error colours).
    bool FieldInError(const QLineEdit* f) const;
    void SetFieldValue(QLineEdit* f, int64_t v);
    void ApplyValidators();
    QMenu* PopupMenu = nullptr;
    bool decimal = false;
};

extern TInsertForm* InsertForm;
