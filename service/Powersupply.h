// "Power Supply Operation": the bench power supply panel. It drives a bench
// supply on a serial port of its own (COM number and rate kept in the
// settings, section "PowerSupply"); it never touches the gauge's port.
#pragma once

#include "service/BenchSupplyLink.h"
#include "service/ToolWindow.h"

#include <array>

class QAction;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TDigitGroup;
class TLed;
class TSlideSwitch;

namespace platform {
class PortMap;
}

class TPowerSupplyForm : public TToolWindow {
    Q_OBJECT
public:
    // map: where COM numbers are looked up (the program's map when none).
    explicit TPowerSupplyForm(QWidget* owner = nullptr, platform::PortMap* map = nullptr);
    ~TPowerSupplyForm() override;

    service::BenchSupplyLink& Link() { return *m_link; }
    int ComNumber() const { return m_com; }
    qint32 BaudRate() const { return m_baud; }
    bool PortOpen() const;

    // Handlers (the form's names).
    void ButtonStatusClick();
    void ButtonContinuousClick();
    void VrSwLclRmtClick();
    void VrSwOutput1Click();
    void Button3Click();  // Set Voltage
    void Button4Click();  // Set Current
    void Button5Click();  // Set Maximum
    void VrSwLocalClick();
    void Button6Click();  // Read Info
    void RadioGroupPSTypeClick(int index);
    void OptionsColorMenuItemClick(int item);  // 0 Aqua, 1 Blue, 2 Green, 3 Red
    void SetActiveOnly(bool on);
    void SetSlanted(bool on);
    bool WritePortLogs(QString* error = nullptr);

    // Controls, for the tests.
    TDigitGroup* DigitGroup(int row, int channel) const { return m_digits[size_t(row)][size_t(channel)]; }
    TLed* LedCV() const { return m_cv; }
    TLed* LedCC() const { return m_cc; }
    TLed* LedUnreg() const { return m_unreg; }
    TSlideSwitch* SwitchLclRmt() const { return m_lclRmt; }
    TSlideSwitch* SwitchLocal() const { return m_local; }
    TSlideSwitch* SwitchOutput(int i) const { return m_outputs[size_t(i)]; }
    QDoubleSpinBox* EntryField() const { return m_entry; }
    QLabel* LabelSN() const { return m_sn; }
    QLabel* LabelModel() const { return m_model; }
    QLabel* LabelFW() const { return m_fw; }
    QString OutputPanelText() const;
    QString InputPanelText() const;

protected:
    void WindowClosing() override;

private:
    void showDisplay();
    void setting(int which);

    std::unique_ptr<service::BenchSupplyLink> m_link;
    int m_com = service::BenchSupplyLink::kDefaultCom;
    qint32 m_baud = service::BenchSupplyLink::kDefaultBaud;
    std::array<std::array<TDigitGroup*, 3>, service::SupplyRowCount> m_digits{};
    TLed *m_cv, *m_cc, *m_unreg, *m_ot, *m_rx, *m_tx;
    TSlideSwitch *m_lclRmt, *m_local;
    std::array<TSlideSwitch*, 3> m_outputs{};
    QDoubleSpinBox* m_entry;
    QLabel *m_sn, *m_model, *m_fw;
    QLabel *m_outPanel, *m_inPanel;
    QRadioButton *m_type1786, *m_type9130;
    QPushButton *m_setV, *m_setI, *m_setMax;
    bool m_outputsBusy = false;
};

extern TPowerSupplyForm* PowerSupplyForm;

// The Advanced menu's "Po&wer Supply": shows the panel, creating it first
// when there is none.
TPowerSupplyForm* OpenPowerSupplyForm(QWidget* owner);
