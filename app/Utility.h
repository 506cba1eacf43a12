// The record-range dialog "Modify Readings": a choice of edit, the first
// and last record and a key value; OK builds the edited copy of the data
// window's document (DFileVKT::CopyRange) and hands it to the window.
#pragma once

#include <QDialog>

#include <functional>

class DFileVKT;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TVKTChild;

class TUtilityForm : public QDialog {
    Q_OBJECT
public:
    TUtilityForm(QWidget* owner, TVKTChild* child);
    ~TUtilityForm() override;

    // Prepares the dialog for the sender: an action whose tag (data) is
    // below 7 selects that choice; no action gives the Offset Intervals
    // layout. Then From Record 1, To Record the record count (also both
    // fields' limit).
    void Prepare(QObject* sender);
    // Prepare, then shown modally; the modal result.
    int ShowForItem(QObject* sender);

    // The operation code of the selection: 1 to 7, or 8 for Offset Intervals.
    int OperationCode() const;
    // OK: builds the copy and installs it. True when the dialog closes.
    bool ButtonOKClick();
    // Leaving a record field: the range check (sets the field to the limit).
    void FromRecordExit();
    void ToRecordExit();

    QGroupBox* ChoiceGroup = nullptr;
    QRadioButton* Choices[7] = {};
    QButtonGroup* ChoiceButtons = nullptr;
    QLineEdit* FromRecord = nullptr;
    QLineEdit* ToRecord = nullptr;
    QLineEdit* KeyValue = nullptr;
    QLabel* KeyLabel = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    long long Limit = 0;

    // The copy maker (tests watch what is passed to it); by default
    // DFileVKT::CopyRange.
    std::function<DFileVKT*(const DFileVKT& doc, int code, int first, int last, double key)> copyRange;

protected:
    bool eventFilter(QObject* o, QEvent* ev) override;

private:
    TVKTChild* child_;
    bool offset_ = false;
};

extern TUtilityForm* UtilityForm;
