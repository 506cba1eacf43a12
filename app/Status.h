// The status window: everything the last status query read from the gauge
// (recording state, serial number, readings, memory, battery, well name,
// sample rate, pressure window, the gauge's clock with the last-recorded
// and start times, and channels 0 to 3), and the six values of the main
// window's status panel. It owns its own status document.
//
// The texts come from the pure formatting helpers in statusfmt, which the
// printed status report shares.
#pragma once

#include <QDialog>
#include <QString>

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

// The channel-kind names, indexed by a column's kind (0 .. 17).
extern const char* const ChannelKindNames[18];
// The text of a value that was not read.
extern const char* const UnknownText;  // "unknown"

namespace statusfmt {

// Kind name, "" outside 0..17.
QString KindName(int kind);
// "Not Recording", "Recording", "Programmed"; nullopt for both bits set
// (the label keeps its text); "unknown" for a status byte that was not
// read (-1).
std::optional<QString> StatusText(int statusByte);
// i > 99: "hh:mm:ss" of i / 100 seconds; 10, 20, 25, 33, 50 their
// fraction ("00:00:00.33"); any other value "unknown".
QString SampleRateText(long long hundredths);
// "hh:mm:ss" of whole seconds (hours may pass 99).
QString HmsText(long long seconds);
// The letter of a rev level ('D' for 2 and 3, 'G' for 4 and 5, 'H' .. 'N'
// for 6 .. 12), '_' for any other level.
QChar RevLetter(int rev);
// "QUELD Status (rev. X)".
QString CaptionText(int rev);
// 2, 3 "rev. D"; 4 .. 12 "%-5.3f Volts" of millivolts * 0.001; else "".
QString PowerDownText(int rev, double millivolts);
// "%.2f%" of the percent, "unknown" for -1 (not read).
QString MemoryFreeText(double percent);
// Pressure in psi with the units setting: 0 "%.2f", 1 bar "%.3f"; nullopt
// for any other setting.
std::optional<QString> PressureText(double psi, int units);
// The pressure window (thousandths of psi) with " PSI" or " Bar".
std::optional<QString> WindowText(int thousandths, int units);
// " nnn. DD, yyyy": "Mar. 5, 2024" (empty for an invalid date).
QString ShortDateText(int date);
// "nnnnnnnnnnn DD, yyyy": "March 5, 2024".
QString LongDateText(int date);
// "hh:mm" of a time in hundredths.
QString ClockHmText(int hundredths);

// What one channel row of the window shows. A text left empty (nullopt)
// keeps the label's text.
struct ChannelRow {
    QString state;                 // "Active" / "Not Active"
    std::optional<QString> type;
    std::optional<QString> label;
    std::optional<QString> min;
    std::optional<QString> max;
    std::optional<QString> rangeMin;
    std::optional<QString> rangeMax;
    bool enabled = true;   // greyed when false (row 0 inactive, rows 1-3 inactive state)
    bool visible = true;   // rows 1-3: the six labels hidden when inactive
};
// The four rows for the document and the active channel digits.
std::vector<ChannelRow> ChannelRows(const DFileVKT& doc, const QString& activeChannels, int pressureUnits);

}  // namespace statusfmt

class TStatusForm : public QDialog {
    Q_OBJECT
public:
    explicit TStatusForm(QWidget* owner = nullptr);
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
    // Power-down row, well name, sample rate, pressure window, the time
    // grid and the channel rows.
    void FillStatusTable();
    // Every value label "unknown" (the status could not be read).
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
    bool eventFilter(QObject* o, QEvent* ev) override;

private:
    std::unique_ptr<DFileVKT> statusFile;
};

extern TStatusForm* StatusForm;
