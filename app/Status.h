// The status window: everything the last status query read from the gauge
// (recording state, serial number, readings, memory, battery, well name,
// sample rate, pressure window, the gauge's clock with the last-recorded
// and start times, and channels 0 to 3), and the six values of the main
// window's status panel. It owns its own status document.
//
// The texts come from the pure formatting helpers in statusfmt
// (app/StatusFormat.h), which the printed status report shares.
#pragma once

#include <QDialog>
#include <QString>

#include "app/StatusFormat.h"

#include <array>
#include <memory>
#include <optional>

class DFileVKT;
class QLabel;
class QMenu;
class QPushButton;
class QStandardItemModel;
class QStatusBar;
class QTableView;
class QFrame;

class TStatusForm;

// What the status window needs of the main window: its panel of six values,
// a fresh status query, the printed report.
class StatusFormHost {
public:
    virtual ~StatusFormHost() = default;
    virtual void SetStatusPanelValue(int row, const QString& text) = 0;
    virtual void ClearStatusPanel() = 0;
    virtual void StatusUpdate(TStatusForm* form) = 0;
    virtual void PrintStatusReport(const DFileVKT& doc) = 0;
};

class TStatusForm : public QDialog {
    Q_OBJECT
public:
    // panelHost: the main window whose panel the window fills (none: the window
    // stands alone).
    explicit TStatusForm(QWidget* owner = nullptr, StatusFormHost* panelHost = nullptr);
    ~TStatusForm() override;

    // Replaces the window's status file by a copy of doc (the caller keeps
    // its own).
    void SetStatusFile(const DFileVKT& doc);
    // Takes the document (nullptr: no status).
    void TakeStatusFile(std::unique_ptr<DFileVKT> doc);
    // The window's own status file (nullptr when none).
    DFileVKT* StatusFile() const { return statusFile.get(); }
    std::unique_ptr<DFileVKT>& StatusFileSlot() { return statusFile; }

    // Panel 1's status, serial number, readings, memory and battery, the
    // caption and the well name, and the main window's six labels.
    void ShowStatus();
    // The six values ShowStatus gives the main window's panel for doc
    // (status, serial number, readings, memory, battery, well name); an
    // empty one leaves its row as it stands.
    static std::array<std::optional<QString>, 6> PanelValues(const DFileVKT& doc);
    // Power-down row, well name, sample rate, pressure window, the time
    // grid and the channel rows.
    void FillStatusTable();
    // Every value label, the channel rows and the caption's rev level
    // "unknown" (the status could not be read).
    void ShowUnknown();

    // The Update action (Show Status without creating the window).
    void StatusButtonUpdateClick();
    void StatusPrintItemClick();
    void StatusPanel1Click() { hide(); }

    // Panel 1.
    QLabel* StatusLabelTitle = nullptr;
    QLabel* StatusPnl1ValueWellname = nullptr;
    QLabel* StatusPnl1ValueRate = nullptr;
    QLabel* StatusPnl1ValueWindow = nullptr;
    QLabel* StatusPnl1ValueStatus = nullptr;
    QLabel* StatusPnl1ValueSN = nullptr;
    QLabel* StatusPnl1ValueReadings = nullptr;
    QLabel* StatusPnl1ValueMemFree = nullptr;
    QLabel* StatusPnl1ValueBattery = nullptr;
    QLabel* StatusPnl1LabelPowerDown = nullptr;
    QLabel* StatusPnl1ValuePowerDown = nullptr;
    // Panel 2: 3 x 3 grid, column 0 the row headers.
    QTableView* ExtStatusGrid2 = nullptr;
    QStandardItemModel* GridModel = nullptr;
    QString GridText(int row, int column) const;
    // Panel 3: channel rows 0 .. 3.
    QFrame* StatusPanel3 = nullptr;
    QLabel* StatusPnl3ValueChnl[4] = {};
    QLabel* StatusPnl3ValueType[4] = {};
    QLabel* StatusPnl3ValueLabel[4] = {};
    QLabel* StatusPnl3ValueMin[4] = {};
    QLabel* StatusPnl3ValueMax[4] = {};
    QLabel* StatusPnl3ValueRngMin[4] = {};
    QLabel* StatusPnl3ValueRngMax[4] = {};
    QLabel* RangeHeading = nullptr;

    QPushButton* StatusButtonUpdate = nullptr;
    QPushButton* StatusButtonClose = nullptr;
    QStatusBar* StatusStatusBar = nullptr;
    QMenu* StatusPopupMenu = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void contextMenuEvent(QContextMenuEvent* ev) override;
    bool event(QEvent* ev) override;
    bool eventFilter(QObject* o, QEvent* ev) override;

private:
    StatusFormHost* host_ = nullptr;
    std::unique_ptr<DFileVKT> statusFile;
};

extern TStatusForm* StatusForm;
