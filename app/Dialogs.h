// Small modal dialogs of the data views: the low-memory warning, the
// options dialog, the jump-to-record dialog and the header dialog of the
// text import. Also the message-box host that shows the device link's and
// the data window's messages and questions as real message boxes.
#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <QTime>

#include "devicelink/HostServices.h"

#include <functional>

class QCheckBox;
class QFileDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTimeEdit;

// Message boxes for host::prompts(); the main window installs one
// (host::SetPrompts). In batch mode it defers to the default host, so that
// nothing waits for a person.
// Every prompt of host::Prompts is answered here by a window.
class TWidgetPrompts : public host::Prompts {
public:
    void Message(const QString& text, const QString& caption, host::Icon icon) override;
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons buttons,
                     host::Answer defaultAnswer) override;
    // The save dialog: opens in folder (made when missing; the default data
    // folder when it cannot be made), proposes the name, offers the
    // caller's types, asks before replacing a file.
    QString SaveFileName(const QString& caption, const QString& folder, const QString& proposedName,
                         const host::SaveTypes& types = host::SaveTypes::DataFile()) override;
    void LowMemoryWarning(double cutoffPercent, bool* disableAfter) override;
    void LowBatteryWarning(double limitVolts, bool* disableAfter) override;

    // Tests: run instead of exec() (a modal box would wait for a person).
    // DialogHook gets the message boxes and warnings and returns their
    // result; FileDialogHook gets the prepared file dialog and returns the
    // chosen name ("" for Cancel).
    static std::function<int(QDialog&)> DialogHook;
    static std::function<QString(QFileDialog&)> FileDialogHook;
};

// A folder that exists for a file dialog: the folder of proposed when it
// exists, else the default data folder (made when first needed).
QString ExistingDialogFolder(const QString& proposed);

// ---------------------------------------------------------------------------
// Low-memory warning (its check box is host::Run().LowMemoryWarningOff).

class TMemoryForm : public QDialog {
    Q_OBJECT
public:
    TMemoryForm(QWidget* owner, double threshold);
    ~TMemoryForm() override;

    QLabel* LabelMemory = nullptr;
    QLabel* LabelWarning = nullptr;
    QLabel* LabelNote = nullptr;
    QLabel* LabelPhone = nullptr;
    QLabel* LabelEmail = nullptr;
    QCheckBox* CheckBoxMemory = nullptr;
    QPushButton* ButtonClose = nullptr;
    QStatusBar* StatusBar = nullptr;

    void CheckBoxMemoryClick();
    void ButtonCloseClick();
    void LabelEmailClick();

    static QString MemoryText(double threshold);

protected:
    bool event(QEvent* ev) override;
};
extern TMemoryForm* MemoryForm;

// ---------------------------------------------------------------------------
// Options dialog (kept for its place in the Advanced menu; it changes nothing).
class TOptionForm : public QDialog {
    Q_OBJECT
public:
    explicit TOptionForm(QWidget* owner);
    ~TOptionForm() override;
    QCheckBox* CheckBoxStatusAfterProgram = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonDefault = nullptr;
    void ButtonOKClick() {}
    void ButtonDefaultClick() {}
};
extern TOptionForm* OptionForm;
// The main window's Advanced > Options: the dialog shown modally, its result
// ignored (it changes nothing).
void ShowOptionForm(QWidget* owner);

// ---------------------------------------------------------------------------
// Jump to record number. The caller sets Tag (the largest acceptable
// number), shows it modally and reads Value() on OK.
class TPictureMessage : public QDialog {
    Q_OBJECT
public:
    explicit TPictureMessage(QWidget* owner);

    long long Tag = 0;

    QLabel* PictureLabel = nullptr;
    QLineEdit* PictureField = nullptr;
    QPushButton* PictureButtonOK = nullptr;
    QPushButton* PictureButtonCancel = nullptr;

    // The range check of leaving the field: below 1 gives "Record number
    // entered is too low." and 1, above Tag "... too high." and Tag.
    void PictureFieldExit();
    long long Value() const;
    void SetValue(long long v);

protected:
    void keyPressEvent(QKeyEvent* ev) override;
    bool eventFilter(QObject* o, QEvent* ev) override;

private:
    // The check runs once per text: Enter checks, and the message box it
    // shows takes the focus from the field (a second check would say the
    // same again).
    bool checking_ = false;
    bool checked_ = false;
    QString checkedText_;
};

// Shared range check of record-number fields: returns the number to keep
// in the field and shows the message when it had to change it.
long long CheckRecordNumber(long long value, long long limit);

// ---------------------------------------------------------------------------
// Header fields of the text import.
class TASCIIForm : public QDialog {
    Q_OBJECT
public:
    explicit TASCIIForm(QWidget* owner);
    ~TASCIIForm() override;

    QLineEdit* ASCIIValueCompany = nullptr;   // at most 39 characters
    QLineEdit* ASCIIValueLocation = nullptr;  // at most 39 characters
    QLineEdit* ASCIIValueWellname = nullptr;  // at most 24 characters
    QDateEdit* ASCIIValueStartDate = nullptr;
    QTimeEdit* ASCIIValueStartTime = nullptr;
    QPushButton* ASCIIButtonOK = nullptr;
    QPushButton* ASCIIButtonCancel = nullptr;
    QStatusBar* StatusBar = nullptr;

    // Seconds of the day in the time field.
    int StartSeconds() const;
    void SetStartSeconds(int seconds);

protected:
    void keyPressEvent(QKeyEvent* ev) override;
    bool event(QEvent* ev) override;
};
extern TASCIIForm* ASCIIForm;
