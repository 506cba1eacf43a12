// The manual flow window: one orifice flow rate from typed values.
#pragma once

#include <QDialog>

#include "recording/GasFlow.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

class TFlowFormManual : public QDialog {
    Q_OBJECT
public:
    explicit TFlowFormManual(QWidget* owner = nullptr);
    ~TFlowFormManual() override;

    void FormActivate();
    // Leaving the pipe field: false when the orifice had to be lowered.
    bool FlowValuePipeExit();
    // "Calculate &Flow": false when nothing was calculated.
    bool FlowButtonRecalcClick();
    void FlowButtonCloseClick();

    FlowInput Flow;
    float LastRate = 0.0f;

    QLineEdit* FlowValueStatic = nullptr;
    QLabel* FlowLabelStatic = nullptr;
    QLineEdit* FlowValueDiff = nullptr;
    QLineEdit* FlowValueTemperature = nullptr;
    QLineEdit* FlowValueGravity = nullptr;
    QLineEdit* FlowValueOrifice = nullptr;
    QLineEdit* FlowValuePipe = nullptr;
    QGroupBox* FlowRadioGroupTap = nullptr;
    QRadioButton* FlowTapFlange = nullptr;
    QRadioButton* FlowTapPipe = nullptr;
    QLabel* FlowValueRate = nullptr;
    QPushButton* FlowButtonRecalc = nullptr;
    QPushButton* FlowButtonClose = nullptr;
    QStatusBar* StatusBar = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;
};

// Empty until first use; the destructor empties it.
extern TFlowFormManual* FlowFormManual;
