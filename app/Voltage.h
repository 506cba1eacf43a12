// "Low Battery Warning!!!": the gauge's battery voltage has fallen to or
// below the cut-off. "Disable This Message" switches the warning off for
// the rest of the run (host::Run().LowBatteryWarningOff, cleared when the
// main window is built).
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QStatusBar;

class TVoltageForm : public QDialog {
    Q_OBJECT
public:
    // The label names the cut-off voltage.
    TVoltageForm(QWidget* owner, float cutoffVolts);
    // The label keeps its design text.
    explicit TVoltageForm(QWidget* owner);
    ~TVoltageForm() override;

    static QString VoltageText(float cutoffVolts);

    void CheckBoxVoltageClick();
    void ButtonCloseClick() { close(); }
    void LabelEmailClick();

    QLabel* LabelVoltage = nullptr;
    QLabel* LabelWarning = nullptr;
    QLabel* LabelEmail = nullptr;
    QCheckBox* CheckBoxVoltage = nullptr;
    QPushButton* ButtonClose = nullptr;
    QStatusBar* StatusBar = nullptr;

protected:
    bool event(QEvent* ev) override;

private:
    void Build();
};

extern TVoltageForm* VoltageForm;
