// The live readings window: the rows the data module's packet handler
// makes of a streaming gauge's text lines, newest at the bottom. It holds
// the port lease and the device-job state of the readings while it is open;
// its close stops the stream ("RF", "PD") and gives both back.
#pragma once

#include "devicelink/Datamod.h"
#include "recording/BusyState.h"

#include <QDateTime>
#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TFormRealReading : public QDialog {
    Q_OBJECT
public:
    explicit TFormRealReading(QWidget* owner = nullptr);
    ~TFormRealReading() override;

    // Takes the stream's lease and job; the close gives them back.
    void Adopt(TVKTModule& m, PortLease lease, BusyScope job);
    // The column headings after "Time", one per displayed value (its unit,
    // or its name where it has none), and above them the values' names, as
    // the data window heads its columns with name and unit.
    void SetHeadings(const QStringList& headings, const QStringList& names = {});
    QStringList Headings() const { return headings_; }
    QStringList Names() const { return names_; }
    // Appends a row, first dropping the oldest rows down to maxRows - 1, and
    // keeps the newest row in view. A row with more values than headings
    // heads the new columns "Channel n".
    void AddRow(const QString& row, int maxRows);
    QStringList Rows() const;
    // How many rows the memo shows whole at its present size, by the line
    // height its font really has (at least one).
    int RowLimit() const;
    // Until the first row comes, the window says that it waits for it and
    // when it is due: one interval (the gauge's, in seconds) after the
    // stream was started at `started`. An interval of 0 or less is
    // unknown: the reading is then due at the gauge's next one.
    void SetWaiting(int intervalSeconds, const QDateTime& started);
    QLabel* RealReadingWaiting = nullptr;  // shown until the first row

    QLabel* RealReadingNames = nullptr;   // the values' names, over their units
    QLabel* RealReadingHeader = nullptr;
    QPlainTextEdit* RealReadingMemo = nullptr;
    QWidget* RealReadingPanel = nullptr;
    QPushButton* RealReadingClose = nullptr;

protected:
    void closeEvent(QCloseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void reject() override;

private:
    // The stop sequence, once.
    void StopStream();
    TVKTModule* m_ = nullptr;
    PortLease lease_;
    BusyScope job_;
    bool stopped_ = false;
    QStringList headings_;
    QStringList names_;
};

// Empty while no readings window exists.
extern TFormRealReading* FormRealReading;

// What a live window shows until the first reading comes (SetWaiting).
QString LiveWaitingText(int intervalSeconds, const QDateTime& started);

// The packet handler's view of the window (through the main window host).
bool RealReadingsOpen();
int RealReadingsRowLimit();
void AddRealReadingRow(const QString& row, int maxRows);
