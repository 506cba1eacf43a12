// The record-range dialog "Modify Readings": a choice of edit, the first
// and last record and a key value; OK builds the edited copy of the data
// window's document (DFileVKT::CopyRange) and hands it to the window.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <type_traits>

#include "devicelink/HostServices.h"

class DFileVKT;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace utilityform_detail {
// A data window given by its class: its DataFile member is the document,
// its ReplaceData the edit's replace (the window keeps the old document
// for undo).
template <class Window>
class WindowOf : public host::DataWindow {
public:
    explicit WindowOf(Window* w) : w_(w) {}
    DFileVKT* DataFile() override { return w_ ? w_->DataFile : nullptr; }
    void ReplaceData(DFileVKT* doc) override
    {
        if (w_)
            w_->ReplaceData(doc);
        else
            delete_doc(doc);
    }

private:
    Window* w_;
};
}  // namespace utilityform_detail

class TUtilityForm : public QDialog {
    Q_OBJECT
public:
    // window: the data window whose document is edited (DataFile()) and
    // which takes the edited copy (ReplaceData()); not owned.
    TUtilityForm(QWidget* owner, host::DataWindow* window);
    template <class Window>
        requires(!std::is_base_of_v<host::DataWindow, Window>)
    TUtilityForm(QWidget* owner, Window* window)
        : TUtilityForm(owner, std::unique_ptr<host::DataWindow>(new utilityform_detail::WindowOf<Window>(window)))
    {
    }
    ~TUtilityForm() override;

    // Prepares the dialog for the sender: an action whose tag (data) is
    // below 7 selects that choice; no action gives the Offset Intervals
    // layout. Then From Record 1, To Record the record count (also both
    // fields' limit).
    void Prepare(QObject* sender);
    // Prepare, then shown modally; the modal result.
    int ShowForItem(QObject* sender);

    // A change of the choice: the key value's label and field are enabled
    // for the filters, Condense and Mow the Lawn, disabled for the others.
    void RadioGroupClick();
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
    QStatusBar* StatusBar = nullptr;  // the hints
    long long Limit = 0;

    // The copy maker (tests watch what is passed to it); by default
    // DFileVKT::CopyRange.
    std::function<DFileVKT*(const DFileVKT& doc, int code, int first, int last, double key)> copyRange;

protected:
    bool eventFilter(QObject* o, QEvent* ev) override;
    bool event(QEvent* ev) override;
    void showEvent(QShowEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;

private:
    TUtilityForm(QWidget* owner, std::unique_ptr<host::DataWindow> window);
    bool KeyValueUsed() const;
    double KeyLimit() const;  // the key value's bound either side of 0

    std::unique_ptr<host::DataWindow> ownWindow_;  // the adapter of a window class
    host::DataWindow* window_ = nullptr;
    bool offset_ = false;
};

extern TUtilityForm* UtilityForm;
