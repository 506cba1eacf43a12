// "A/D Tests": the gauge's sixteen analogue rows read once or in a loop,
// with minimum, average and maximum since the window opened; and
// "MAX1231Form", the converter set-up command it opens.
#pragma once

#include "service/ServiceLogic.h"
#include "service/ToolWindow.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <array>

class QAction;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class TMAX1231Form;

class ADTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ADTableModel(std::array<service::ADRow, service::kADRows>& rows, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_rows(rows)
    {
    }
    int rowCount(const QModelIndex& = {}) const override { return service::kADRows; }
    int columnCount(const QModelIndex& = {}) const override { return 10; }
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Redraw();

private:
    std::array<service::ADRow, service::kADRows>& m_rows;
};

class TADForm : public TToolWindow {
    Q_OBJECT
public:
    explicit TADForm(QWidget* owner = nullptr);
    ~TADForm() override;

    void OKButtonClick();
    void LoopButtonClick();
    void CloseButtonClick();
    void AdvancedCEItemClick();
    void AdvancedExtendedItemClick(bool checked);
    TMAX1231Form* AdvancedMAX1231ItemClick();

    std::array<service::ADRow, service::kADRows>& Rows() { return m_rows; }
    int Passes() const { return m_passes; }
    bool Looping() const { return m_looping; }
    QString SerialPanel() const;
    QString PassPanel() const;
    QPushButton* OKButton() const { return m_ok; }
    QPushButton* LoopButton() const { return m_loop; }
    QTableView* Table() const { return m_table; }
    ADTableModel* Model() const { return m_model; }

protected:
    void WindowClosing() override;

private:
    bool pass();  // one measurement pass inside a running job; false: no gauge

    std::array<service::ADRow, service::kADRows> m_rows;
    ADTableModel* m_model;
    QTableView* m_table;
    QPushButton *m_ok, *m_close, *m_loop;
    QLabel *m_hint, *m_serial, *m_count;
    int m_passes = 0;
    bool m_looping = false;
    bool m_zeroSpanRead = false;
};

class TMAX1231Form : public TToolWindow {
    Q_OBJECT
public:
    // owner: the A/D window; its close waits while Apply runs.
    explicit TMAX1231Form(TADForm* owner);
    ~TMAX1231Form() override;

    service::AdcSetup Setup() const;
    void SetSetup(const service::AdcSetup& s);
    QString BuildAdcCommand();
    void ButtonApplyClick();
    void FileSaveItemClick();
    void FileSaveAsItemClick();
    QString PaneText() const;
    QString StatusText() const;
    QString SaveFileName() const { return m_fileName; }
    void SetAppendReadings(bool on);

private:
    bool savePane(const QString& fileName, QString* error);

    QPointer<TADForm> m_owner;
    std::array<QButtonGroup*, 6> m_groups{};  // channel, clock, reference, scan, nscan, averaging
    QCheckBox* m_temperature;
    std::array<QCheckBox*, 8> m_flags{};
    std::array<QSpinBox*, 5> m_timing{};
    QPlainTextEdit* m_pane;
    QPushButton* m_apply;
    QLabel* m_status;
    QAction* m_append;
    QString m_fileName;
};

extern TADForm* ADForm;
extern TMAX1231Form* MAX1231Form;

// Diagnostics > "&A/D": a new A/D window (it takes the port lease).
TADForm* OpenADForm(QWidget* owner);
