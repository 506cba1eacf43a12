// Three gauge service windows: "Command Tests" (the CR/OC0S acceptance
// test and its log), "RTC" (the clock chip's 18 registers) and
// "Laird Transceiver" (the radio transceiver's settings).
#pragma once

#include "service/ServiceLogic.h"
#include "service/ToolWindow.h"

#include <array>
#include <memory>

class QButtonGroup;
class QEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QStatusBar;
class QTableView;
class TVKTHexFrame;
class XModemArray;

namespace widgets {
class ElidedLabel;
}

class TCmdTestForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TCmdTestForm(QWidget* owner = nullptr);
    ~TCmdTestForm() override;

    void ButtonRunClick() { RunTests(); }
    // False when it did not run to its end (no gauge, refused, IN failed).
    bool RunTests();
    bool TestCrOc0s();
    bool TestStep(const QString& command, const QString& expected, int ticks, bool unlock);
    void FileNewItemClick();
    void TestListViewMouseDown();
    QString LogText() const;
    QString ProgressText() const;
    QString CaretText() const;
    // Panel 0: the hint of the control under the mouse.
    QString HintText() const;
    QStandardItemModel* List() const { return m_list; }
    QTableView* ListView() const { return m_listView; }
    QPlainTextEdit* Memo() const { return m_memo; }

protected:
    void WindowClosing() override;
    bool event(QEvent* ev) override;
    // A press anywhere on the list (a row, its check box, the empty room
    // below the rows) toggles the first item.
    bool eventFilter(QObject* watched, QEvent* ev) override;

private:
    void log(const QString& line);
    bool save();

    QStandardItemModel* m_list;
    QTableView* m_listView;
    QPlainTextEdit* m_memo;
    QPushButton* m_run;
    // The hint and progress panels show what fits of their texts (the
    // whole one as their tip): the window never widens for a long one.
    widgets::ElidedLabel *m_hint, *m_progress;
    QLabel* m_caret;
    QString m_fileName;
    bool m_passed = true;
    bool m_sequencePassed = true;
};

class TRTCForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TRTCForm(QWidget* owner = nullptr);
    ~TRTCForm() override;

    void RefreshButtonClick();
    void TimeUpdateButtonClick() { update(0, 6); }
    void AlarmUpdateButtonClick() { update(7, 14); }
    void ControlUpdateButtonClick() { update(15, 17); }
    void TimeClearPopupItemClick();
    void TimeSystemPopupItemClick(const QDateTime& now);
    // The fields as bytes (a field that is not hex reads as its image byte).
    std::array<uint8_t, service::kRtcRegisters> Fields() const;
    void SetField(int i, uint8_t v);
    QLineEdit* Field(int i) const { return m_fields[size_t(i)]; }
    XModemArray& Image() { return *m_image; }
    QPushButton* RefreshButton() const { return m_refresh; }
    QPushButton* TimeButton() const { return m_time; }
    QPushButton* AlarmButton() const { return m_alarm; }
    QPushButton* ControlButton() const { return m_control; }
    QStatusBar* StatusBar() const { return m_bar; }

protected:
    // The fields' long hints go to the status bar.
    bool event(QEvent* ev) override;

private:
    void update(int first, int last);
    std::array<uint8_t, service::kRtcRegisters> imageBytes() const;

    std::unique_ptr<XModemArray> m_image;
    TVKTHexFrame* m_hex;
    std::array<QLineEdit*, service::kRtcRegisters> m_fields{};
    QPushButton *m_refresh, *m_time, *m_alarm, *m_control;
    QStatusBar* m_bar = nullptr;
};

class TLairdForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TLairdForm(QWidget* owner = nullptr);
    ~TLairdForm() override;

    void ButtonReadClick();
    void Button4Click();  // Execute
    void ButtonUpdateClick();
    void SelectCommand(int index);
    // The shown text of a field by its form name ("LabelLairdMACData", ...).
    QString FieldText(const QString& name) const;
    QString ResultText() const;

private:
    void setField(const QString& name, const QString& text);
    // The fields from what was read: the EEPROM's, the registers' (and the
    // version byte's); the fields of a read that failed show "not read".
    void fill(bool eeprom, bool registers);
    void fillFromEeprom(const uint8_t* img);

    std::map<QString, QWidget*> m_fields;
    QButtonGroup* m_commands;
    QLineEdit* m_result;
};

extern TCmdTestForm* CmdTestForm;
extern TRTCForm* RTCForm;
extern TLairdForm* LairdForm;

// Diagnostics > "&Commands", Diagnostics > "&RTC", Advanced > "&Laird
// Transceiver". The command test and the radio window are shown only when
// the port lease could be taken (nullptr otherwise, nothing left behind).
TCmdTestForm* OpenCmdTestForm(QWidget* owner);
TRTCForm* OpenRTCForm(QWidget* owner);
TLairdForm* OpenLairdForm(QWidget* owner);
