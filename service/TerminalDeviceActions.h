// The terminal's device actions: the OR listing (with and without the
// clear and restart that may follow it), Clear and Restart behind its
// five-minute dialog, and the two short command sequences IN/CE/IN and
// RS/UH0000.
//
// Every action takes the program-wide device job and one port lease, and
// gives both back on every way out. Nothing that erases or initialises the
// gauge is sent unless its readings were saved (and, for Clear and Restart,
// saved from this very gauge within five minutes by the steady clock) or a
// person answered Yes to a question whose default is No.
//
// The terminal window runs these with its terminal switched inactive
// (Quiet), so the terminal never takes the replies away from a command.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;
class TStatusBarTarget;
class TVKTModule;
struct TerminalActions;

namespace service {

// Wall clock and steady clock of the restart dialog (tests step them).
class RestartClock {
public:
    virtual ~RestartClock() = default;
    virtual QDateTime Now() const { return QDateTime::currentDateTime(); }
    virtual qint64 SteadyMs() const;
};

// What the data module recorded of the last saved download.
struct DownloadStamp {
    double wallDays = 0;     // date-time of the download (0: none)
    qint64 steadyMs = -1;    // steady-clock time of the download (-1: none)
    QString serial;          // serial number of the gauge downloaded
    static DownloadStamp FromModule(const TVKTModule& m);
};

// The age test of the restart dialog.
struct DownloadAge {
    bool allowed = false;    // OK may stay enabled
    QString downloadText;    // "QUELD downloaded at hh:mm:ss" or "not downloaded"
    QString currentText;     // "Current time is hh:mm:ss" (empty without a download)
};
inline constexpr qint64 kMaxDownloadAgeMs = 300 * 1000;
// Allowed only with a recorded download whose steady-clock age is from 0 up
// to five minutes; the wall clock only gives the texts.
DownloadAge EvaluateDownloadAge(const DownloadStamp& stamp, const QDateTime& now, qint64 steadyNowMs);

// "Clear and Restart": refuses unless the last saved download is at most
// five minutes old. OK, once disabled, stays disabled.
class TRestartForm : public QDialog {
    Q_OBJECT
public:
    TRestartForm(QWidget* owner, const DownloadStamp& stamp, const RestartClock* clock = nullptr);

    static constexpr double MaxDownloadAge = 300.0 / 86400.0;  // days

    QLabel* Label = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* DownloadPanel = nullptr;   // panel 0
    QLabel* CurrentPanel = nullptr;    // panel 1
    QTimer* Timer1 = nullptr;

    void ShowDownloadAge();
    void Timer1Timer() { ShowDownloadAge(); }
    // Whether an OK now would still be within the age (checked once more
    // when OK is pressed).
    bool StillAllowed() const;

protected:
    void showEvent(QShowEvent* ev) override;

private:
    DownloadStamp stamp_;
    const RestartClock* clock_;
    bool refused_ = false;
};

class TerminalDeviceActions {
public:
    explicit TerminalDeviceActions(TVKTModule& module, TStatusBarTarget* bar = nullptr);

    // Called around every device action (the terminal goes inactive before
    // and active again after), when set.
    std::function<void()> BeforeDevice;
    std::function<void()> AfterDevice;
    // Tests answer the restart dialog through this hook instead of a modal
    // run: true for OK.
    std::function<bool(TRestartForm&)> RestartDialogHook;
    // The dialog's clock (null: the system clocks).
    const RestartClock* Clock = nullptr;
    // Owner of the restart dialog (empty once it is gone).
    QPointer<QWidget> DialogOwner;
    // The save dialog of the OR file, given the proposed name (without a
    // folder); empty when cancelled. When unset the prompts' save dialog
    // in the documents folder is used.
    std::function<QString(const QString& proposedName)> ChooseFile;

    // The proposed OR file name in folder: "ORFILE" + MMdd + hh + ss,
    // numbered "_001" upwards to a name no file has.
    static QString ProposedORFileName(const QString& folder, const QDateTime& now);
    // "Download OR File and Restart" / "Download OR File only": asks for the
    // file (save dialog through the prompts), then runs the listing. False
    // when cancelled, refused or the listing was not complete.
    bool DownloadORItem(bool restart);
    // The listing into file; with restart the gauge is cleared and restarted
    // only when the listing holds a line for every reading it reports.
    bool DownloadOR(bool restart, const QString& file);
    // "Clear and Restart": the dialog, then a check that the attached gauge
    // is the one downloaded, then the clear. True when the gauge was cleared.
    bool ClearAndRestart();
    // "Perform IN/CE/IN" after a Yes: the search, then, when the gauge
    // holds readings that were not downloaded, a second question naming
    // them (default No); then "IN", "CE", "SD" date, "ST" time, "IN", each
    // only after the one before succeeded. True when all went through.
    bool PerformINCEIN();
    // "Perform RS/UH0000" after a Yes: the search, "RS" and then
    // "UH0000-0000".
    bool PerformRSUH0000();

    // The command lines of IN/CE/IN at the moment now (with their reply
    // time-outs in ticks).
    struct Step {
        QString command;
        int ticks;
    };
    static QList<Step> INCEINSteps(const QDateTime& now, int commandTicks);

    // What the last action said or refused (empty when it went through
    // without a word).
    QString LastMessage;

private:
    struct Frame;
    void tell(const QString& text, const QString& caption);

    TVKTModule& m_;
    TStatusBarTarget* bar_;
};

// The terminal window's device actions as its menu items run them, bound
// to the window (status bar, save dialog, terminal inactive while the gauge
// is spoken to). Tests answer the restart dialog and set its clock here.
TerminalActions DeviceTerminalActions(std::function<bool(TRestartForm&)> restartDialog = {},
                                      const RestartClock* clock = nullptr);

}  // namespace service
