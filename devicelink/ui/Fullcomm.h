// "Advanced COM Port Selection": the COM port records in a table (with the
// device each number leads to), and
// beside them the link options, command time-out, 3 V battery warning
// levels, download source and destination, pressure units, file
// associations and radio addresses. Works on a copy; OK applies and saves.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QVector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTableView;
class TFullCommForm;

class FullCommModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FullCommModel(TFullCommForm* form);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Reset();
    // The values changed, the rows did not: the active cell stays.
    void Refresh();

private:
    TFullCommForm* form;
};

class QStatusBar;

class TFullCommForm : public QDialog {
    Q_OBJECT
public:
    explicit TFullCommForm(QWidget* owner = nullptr);
    ~TFullCommForm() override;

    static const QStringList& TypeItems();
    static const QStringList& BaudItems();

    // The working copy: one packed record per port-list entry.
    QVector<quint32> Working;
    int RowLimit = 41;  // heading row included

    // Table cell values (row from 1, as the table counts with its heading).
    QVariant CellData(int row, int column) const;
    void CheckBoxClick(int row, int column);
    void ComboChange(int row, int column, int itemIndex);
    void MaskEditMaxChange(const QString& text);
    void ButtonDefaultClick();
    void RadioGroupDestinationClick();
    void ButtonOKClick();

    QTableView* OvcTableFullCOM = nullptr;
    QLineEdit* MaskEditMax = nullptr;
    QSpinBox* UpDownTimeout = nullptr;
    QCheckBox* CheckBoxAutoSelect = nullptr;
    QCheckBox* CheckBoxAutoStatus = nullptr;
    QCheckBox* CheckBoxSCADA = nullptr;
    QCheckBox* CheckBoxUseAsFallback = nullptr;
    QSpinBox* UpDownQL3Nominal = nullptr;
    QSpinBox* UpDownQL3Low = nullptr;
    QCheckBox* CheckBoxVN2 = nullptr;
    QCheckBox* CheckBoxUD = nullptr;
    QCheckBox* CheckBoxDLD = nullptr;
    QCheckBox* CheckBoxOSX = nullptr;
    QGroupBox* RadioGroupSource = nullptr;
    QRadioButton* Source[3] = {};
    QRadioButton* Destination[3] = {};
    QRadioButton* Pressure[2] = {};
    QLineEdit* OvcPFServerMAC = nullptr;
    QLineEdit* OvcPFClient1MAC = nullptr;
    QLineEdit* OvcPFClient2MAC = nullptr;
    QLineEdit* OvcPFLairdChannel = nullptr;
    QLineEdit* OvcPFLairdID = nullptr;

    int SourceIndex() const;
    int DestinationIndex() const;
    // "KK KK KK" texts of the radio fields.
    static QString MacText(int value, int bytes);
    static int MacValue(const QString& text);

    // Shows the long part of the hints.
    QStatusBar* StatusBar = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    bool event(QEvent* ev) override;

private:
    bool shownOnce = false;
    FullCommModel* model = nullptr;
};

extern TFullCommForm* FullCommForm;
