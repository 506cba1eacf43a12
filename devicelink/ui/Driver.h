// "USB Driver Check": shows whether the kernel's FTDI serial driver is
// there and loaded, the attached FTDI USB serial devices and whether this
// user may open them, and how to get access.
#pragma once

#include "devicelink/DriverCheck.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TDriverForm : public QDialog {
    Q_OBJECT
public:
    // The probe defaults to the running system; tests pass their own.
    explicit TDriverForm(QWidget* owner = nullptr, std::unique_ptr<driver::Probe> probe = {});
    ~TDriverForm() override;

    // Runs the check; true when the driver is there and every FTDI device
    // can be opened.
    bool CheckDrivers();
    const driver::Report& LastReport() const { return report; }

    void DriverButtonExecuteClick();
    void DriverCheckBoxClick();
    // Writes the last message to VKTMSG.TXT in the documents folder (the
    // Print Screen copy); returns the file's path, empty on failure.
    QString SaveMessageCopy(bool open);

    QCheckBox* DriverCheckBox = nullptr;
    QPushButton* DriverButtonExecute = nullptr;
    QPushButton* DriverButtonClose = nullptr;
    QLabel* DriverLabelInstallation = nullptr;
    QPlainTextEdit* DriverInformation = nullptr;
    QRadioButton* OptionCheck = nullptr;

    bool SettingsChanged = false;
    bool InstallationComplete = false;
    QString LastMessage;

protected:
    void showEvent(QShowEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;
    void keyReleaseEvent(QKeyEvent* ev) override;

private:
    std::unique_ptr<driver::Probe> probe;
    driver::Report report;
};

extern TDriverForm* DriverForm;
