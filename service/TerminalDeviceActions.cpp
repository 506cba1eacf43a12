/*
 * Carries out the terminal window's gauge actions: the OR file download with or without a restart,
 * the clear and restart, and the IN/CE/IN and RS/UH0000 sequences. Questions that need no gauge
 * come first; then a Frame holds the device job and the port lease and brackets the work with
 * BeforeDevice and AfterDevice. The clear and the two sequences must also get through
 * GaugeGate::Pass, and a refusal there ends the action before its commands go out. The module's
 * last-download time, steady time and serial link the actions: they decide whether a clear is
 * allowed, and a successful restart or clear resets them.
 */
#include "service/TerminalDeviceActions.h"

#include "app/ChildNames.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/WaitingReadings.h"
#include "platform/Ticks.h"
#include "recording/BusyState.h"
#include "recording/XModemArray.h"
#include "service/ToolWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace service {

// EvaluateDownloadAge subtracts the stamp's steadyMs from this reading, so both have to come from
// the same clock.
qint64 RestartClock::SteadyMs() const { return TVKTModule::MonotonicMs(); }

// Takes a copy, so the dialog, the serial check and the gate in ClearAndRestart all judge the same
// download.
DownloadStamp DownloadStamp::FromModule(const TVKTModule& m)
{
    DownloadStamp s;
    s.wallDays = m.LastDownloadTime;
    s.steadyMs = m.LastDownloadSteadyMs;
    s.serial = QString::fromStdString(m.LastDownloadSerial).trimmed();
    return s;
}

namespace {
QString TimeOfDayText(const QDateTime& t) { return t.time().toString(QStringLiteral("hh:mm:ss")); }

// Counts days from 30 December 1899, with the time of day as the fraction: 0.5 is noon of that
// day, 43,200,000 ms.
QDateTime FromDays(double days)
{
    // The range is checked before the conversion because llround has no defined result for values
    // that do not fit. The null QDateTime returned here prints as an empty time.
    if (!std::isfinite(days) || days < -693593.0 || days > 2958466.0)
        return {};
    const qint64 ms = qint64(std::llround(days * 86400000.0));
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(ms);
}
}  // namespace

// Decides from the steady clock alone whether a clear may go ahead; the wall-clock times are only
// for display. Setting the PC's clock back therefore does not make an old download look fresh.
DownloadAge EvaluateDownloadAge(const DownloadStamp& stamp, const QDateTime& now, qint64 steadyNowMs)
{
    DownloadAge a;
    // A wall time of 0 means there was no download; allowed is left at its default and the current
    // time stays blank.
    if (stamp.wallDays == 0) {
        a.downloadText = QStringLiteral("not downloaded");
        return a;
    }
    a.currentText = QStringLiteral("Current time is ") + TimeOfDayText(now);
    a.downloadText = QStringLiteral("QUELD downloaded at ") + TimeOfDayText(FromDays(stamp.wallDays));
    // A stamp without a steady time is negative and gives age -1. A steady reading earlier than
    // the stamp also gives a negative age, and both are refused; an age of exactly
    // kMaxDownloadAgeMs still passes.
    const qint64 age = stamp.steadyMs < 0 ? -1 : steadyNowMs - stamp.steadyMs;
    a.allowed = stamp.steadyMs >= 0 && age >= 0 && age <= kMaxDownloadAgeMs;
    return a;
}

// ---------------------------------------------------------------- TRestartForm

TRestartForm::TRestartForm(QWidget* owner, const DownloadStamp& stamp, const RestartClock* clock)
    : QDialog(owner), stamp_(stamp), clock_(clock)
{
    // The fallback clock is static because the dialog keeps only a pointer. A clock passed in by
    // the caller has to outlive the dialog.
    static const RestartClock systemClock;
    if (!clock_)
        clock_ = &systemClock;
    setWindowTitle(QStringLiteral("Clear and Restart"));
    setWindowFlag(Qt::Tool);
    resize(681, 426);
    auto* v = new QVBoxLayout(this);
    Label = new QLabel(QStringLiteral(
        "This function will clear ALL data from the QUELD and will restart it using the currently programmed "
        "parameters.  You can only perform this function if the QUELD has been downloaded and the data saved "
        "within a five-minute time period of activating this function.  Press 'OK' to clear ALL data and "
        "restart, or press 'Cancel' to close this screen without erasing data."));
    Label->setWordWrap(true);
    Label->setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(20);
    Label->setFont(f);
    v->addWidget(Label, 1);
    auto* h = new QHBoxLayout;
    OKButton = new QPushButton(QStringLiteral("&OK"));
    CancelButton = new QPushButton(QStringLiteral("&Cancel"));
    h->addStretch();
    h->addWidget(OKButton);
    h->addWidget(CancelButton);
    h->addStretch();
    v->addLayout(h);
    StatusBar = new QStatusBar;
    DownloadPanel = new QLabel;
    DownloadPanel->setMinimumWidth(340);
    CurrentPanel = new QLabel;
    CurrentPanel->setMinimumWidth(50);
    StatusBar->addWidget(DownloadPanel);
    StatusBar->addWidget(CurrentPanel, 1);
    v->addWidget(StatusBar);
    connect(OKButton, &QPushButton::clicked, this, [this] {
        // The age is checked once more at the moment of the answer.
        ShowDownloadAge();
        if (!refused_)
            accept();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TRestartForm::Timer1Timer);
    OKButton->setDefault(false);
    // Cancel is the default button rather than OK, since OK leads to erasing the gauge.
    CancelButton->setDefault(true);
    // Evaluated before the dialog is shown, so OK is already disabled when the download is missing
    // or too old.
    ShowDownloadAge();
}

void TRestartForm::showEvent(QShowEvent* ev)
{
    // The move below subtracts half the frame's size from the screen's centre to get the top left
    // corner: a 700 x 460 frame centred on (960, 540) goes to (611, 311).
    QDialog::showEvent(ev);
    // In the middle of the screen, whatever window owns it.
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QRect(QPoint(), frameGeometry().size()).center());
    // Time may have passed since the constructor, so the age is checked again, and the timer runs
    // only from here on.
    ShowDownloadAge();
    Timer1->start();
}

// ClearAndRestart asks this after the dialog has ended. It evaluates the age anew as well as
// looking at refused_, so an acceptance that did not come through the OK button is held to the
// same limit.
bool TRestartForm::StillAllowed() const
{
    return !refused_ && EvaluateDownloadAge(stamp_, clock_->Now(), clock_->SteadyMs()).allowed;
}

void TRestartForm::ShowDownloadAge()
{
    const DownloadAge a = EvaluateDownloadAge(stamp_, clock_->Now(), clock_->SteadyMs());
    DownloadPanel->setText(a.downloadText);
    CurrentPanel->setText(a.currentText);
    // A refusal is final for this dialog: refused_ is set here and not reset, so a later
    // evaluation cannot enable OK again.
    if (!a.allowed)
        refused_ = true;
    if (refused_) {
        OKButton->setEnabled(false);
        CancelButton->setFocus();
    }
}

// ---------------------------------------------------------------- actions

namespace {
// A tick setting of zero or less falls back to 54, so the waits computed from it stay positive.
int CommandTicks()
{
    const int t = settings::Current().CommandSpeedTicks;
    return t > 0 ? t : 54;
}
}  // namespace

// The device job, the lease and the terminal's inactive time of one action.
struct TerminalDeviceActions::Frame {
    // Declared first and so destroyed last: the device job is still held while the destructor
    // releases the port and runs AfterDevice.
    BusyScope job;
    PortLease lease;
    // Points into the TerminalDeviceActions object, which therefore has to outlive the Frame. It
    // stays null until BeforeDevice has had its turn.
    const std::function<void()>* after = nullptr;
    bool ok = false;
    // held: the device job the action took already (empty: take it here).
    Frame(TerminalDeviceActions& a, const char* name, BusyScope held = {})
    {
        // ClearAndRestart hands over the job it already holds; trying to enter again would meet
        // its own job as busy.
        job = held ? std::move(held) : BusyScope::TryEnter(a.m_.DeviceJob, name);
        if (!job) {
            a.tell(QString::fromStdString(a.m_.DeviceJob.BusyText()), QStringLiteral("Busy"));
            return;
        }
        if (a.BeforeDevice)
            a.BeforeDevice();
        // Set before the port is tried, so a failed lease still leads to AfterDevice and the
        // terminal becomes active again. A busy device job returns earlier, and then neither
        // callback runs.
        after = &a.AfterDevice;
        if (!lease.Acquire(a.m_)) {
            a.tell(QStringLiteral("The port of the QUELD could not be opened."), QStringLiteral("Error"));
            return;
        }
        ok = true;
    }
    ~Frame()
    {
        // The port is given back first, because AfterDevice may reactivate a terminal that uses
        // it.
        lease.Release();
        if (after && *after)
            (*after)();
    }
};

TerminalDeviceActions::TerminalDeviceActions(TVKTModule& module, TStatusBarTarget* bar)
    : m_(module), bar_(bar)
{
}

// Keeps the text in LastMessage as well as showing it. The actions clear LastMessage when they
// start, so afterwards it belongs to the latest one.
void TerminalDeviceActions::tell(const QString& text, const QString& caption)
{
    LastMessage = text;
    host::prompts().Message(text, caption, host::Icon::Warning);
}

QString TerminalDeviceActions::ProposedORFileName(const QString& folder, const QDateTime& now)
{
    QString name = childnames::OrFileName(now) + QStringLiteral(".TXT");
    if (!folder.isEmpty())
        name = QDir(folder).filePath(name);
    // The folder is joined before this call, so the name is made safe as a full path;
    // DownloadORItem then cuts it back to the bare file name for the save dialog.
    return MakeSafeFileName(name, 1);
}

bool TerminalDeviceActions::DownloadORItem(bool restart)
{
    LastMessage.clear();
    // An early look only, to spare the person choosing a file in vain. The job is not taken here;
    // the Frame in DownloadOR takes it and can still find it busy.
    if (m_.DeviceJob.Busy()) {
        tell(QString::fromStdString(m_.DeviceJob.BusyText()), QStringLiteral("Busy"));
        return false;
    }
    const QString folder = m_.GetDocumentsFolder();
    const QString proposed = ProposedORFileName(folder, QDateTime::currentDateTime());
    const QString name = QFileInfo(proposed).fileName();
    const QString file = ChooseFile ? ChooseFile(name)
                                    : host::prompts().SaveFileName(QStringLiteral("Save OR file as..."), folder, name,
                                                                 host::SaveTypes::Text());
    if (file.isEmpty())
        return false;
    const bool ok = DownloadOR(restart, file);
    host::mainWindow().EndOperation();
    platform::ProcessMessages();
    return ok;
}

bool TerminalDeviceActions::DownloadOR(bool restart, const QString& file)
{
    LastMessage.clear();
    Frame f(*this, restart ? "Download OR File and Restart" : "Download OR File");
    if (!f.ok)
        return false;
    const bool complete = restart ? m_.DownloadORFileAndRestart(bar_, file) : m_.DownloadORFile(bar_, file);
    // A message left by the module replaces LastMessage even when the download was complete.
    if (!m_.LastORMessage.isEmpty())
        LastMessage = m_.LastORMessage;
    if (restart && complete) {
        // The readings the listing holds are of the recording just erased:
        // a later Clear and Restart needs a new download.
        m_.Readings.Erased(m_.GetVKTSerialNumber());
        // Time 0 makes the next evaluation say "not downloaded", and steady time -1 is refused by
        // itself, so a clear stays barred until another download sets them.
        m_.LastDownloadTime = 0;
        m_.LastDownloadSerial.clear();
        m_.LastDownloadSteadyMs = -1;
    }
    return complete;
}

bool TerminalDeviceActions::ClearAndRestart()
{
    LastMessage.clear();
    // Taken before the dialog opens and kept until the end, so no other device job can run while
    // the person decides.
    BusyScope job = BusyScope::TryEnter(m_.DeviceJob, "Clear and Restart");
    if (!job) {
        tell(QString::fromStdString(m_.DeviceJob.BusyText()), QStringLiteral("Busy"));
        return false;
    }
    const DownloadStamp stamp = DownloadStamp::FromModule(m_);
    bool accepted = false;
    bool stillAllowed = false;
    {
        // The dialog lives in its own block and is gone before the port is opened. Its verdict is
        // read inside the block, after the answer, because the limit may have run out in the
        // meantime.
        TRestartForm dialog(DialogOwner, stamp, Clock);
        host::PersonWaits();
        accepted = RestartDialogHook ? RestartDialogHook(dialog) : dialog.exec() == QDialog::Accepted;
        stillAllowed = dialog.StillAllowed();
    }
    if (!accepted)
        return false;
    if (!stillAllowed) {
        // OK came after the five minutes (or from a hook that ignored the
        // disabled button): nothing is sent.
        tell(QStringLiteral("The last download is older than five minutes (or there was none).  The QUELD was not cleared."),
             QStringLiteral("Clear and Restart"));
        return false;
    }
    // The same device job goes on: nothing else gets the gauge between the
    // answer and the clear.
    Frame f(*this, "Clear and Restart", std::move(job));
    if (!f.ok)
        return false;
    QString actual;
    // A recent download is not enough: the gauge attached now must be the one it came from. An
    // empty actual means that no serial number was received, which gets its own message.
    if (!CheckGaugeSerial(m_, stamp.serial, &actual)) {
        if (actual.isEmpty())
            tell(QStringLiteral("The QUELD did not answer with its serial number.  It was not cleared."),
                 QStringLiteral("Clear and Restart"));
        else
            tell(QStringLiteral("The QUELD attached (S/N %1) is not the one downloaded last (S/N %2).  It was not cleared.")
                     .arg(actual, stamp.serial.isEmpty() ? QStringLiteral("none") : stamp.serial),
                 QStringLiteral("Clear and Restart"));
        m_.RestGauge();
        return false;
    }
    // Right before the clear: the gauge holds exactly the readings saved
    // and read back from it, no more (nor a recording that grew since).
    GateRequest req{QStringLiteral("Clear and Restart"), GateChange::Erase};
    req.savedSerial = stamp.serial;
    req.asSaved = true;
    req.mayAsk = false;
    // The last check before the clear; on a refusal the stamp stays as it was, so another try is
    // possible while the download is recent enough.
    const GatePass pass = GaugeGate::Pass(m_, req);
    if (!pass) {
        tell(pass.Problem(), QStringLiteral("Clear and Restart"));
        m_.RestGauge();
        return false;
    }
    const bool cleared = m_.ClearAndRestart(bar_);
    // Reset only on success. A second clear then needs a new download, even within the five
    // minutes.
    if (cleared) {
        m_.LastDownloadTime = 0;
        m_.LastDownloadSerial.clear();
        m_.LastDownloadSteadyMs = -1;
    }
    host::mainWindow().EndOperation();
    platform::ProcessMessages();
    return cleared;
}

// Builds the sequence from the time and ticks passed in, without touching the gauge. On 5 March
// 2024 at 14:07:09 with 54 ticks it gives IN with 864 ticks, CE with 648, SD03/05/24, ST14:07:09
// and IN with 864 again. A tick count of 0 means the command is sent without a wait of its own.
QList<TerminalDeviceActions::Step> TerminalDeviceActions::INCEINSteps(const QDateTime& now, int ticks)
{
    return {
        {QStringLiteral("IN"), 16 * ticks},
        {QStringLiteral("CE"), 12 * ticks},
        {QStringLiteral("SD") + now.date().toString(QStringLiteral("MM/dd/yy")), 0},
        {QStringLiteral("ST") + now.time().toString(QStringLiteral("hh:mm:ss")), 0},
        {QStringLiteral("IN"), 16 * ticks},
    };
}

bool TerminalDeviceActions::PerformINCEIN()
{
    LastMessage.clear();
    // Asked before the Frame exists, so a refusal leaves both the port and the device job
    // untouched.
    if (!ConfirmDestructive(QStringLiteral("Perform IN/CE/IN stops the QUELD's recording, initialises its set-up "
                                           "and clears its command log; the set-up and the log are lost.  "
                                           "Do you want to continue?"),
                            QStringLiteral("Perform IN/CE/IN")))
        return false;
    Frame f(*this, "Perform IN/CE/IN");
    if (!f.ok)
        return false;
    if (!mainroad::FindQUELD(m_))
        return false;
    // The initialisation erases readings that were not downloaded: they are
    // named, and a person has to agree, whatever the gauge would allow. A
    // gauge without a download mark counts every reading this program has
    // not saved from it.
    const WaitingReadings held = GaugeGate::Read(m_);
    // An unknown state is not taken as "no readings": the action ends here, before the second
    // question and before any command of the sequence.
    if (!held.known) {
        tell(QStringLiteral("The QUELD did not say whether it holds readings that were not downloaded (%1).  "
                            "Nothing was sent.").arg(held.problem),
             QStringLiteral("Perform IN/CE/IN"));
        m_.RestGauge();
        return false;
    }
    // This second question comes up only when readings are waiting. The port and the device job
    // stay held while it is open.
    if (held.waiting) {
        if (!ConfirmDestructive(WaitingReadingsText(held) + QStringLiteral("  ") +
                                    ErasesAllText(held, QStringLiteral("Perform IN/CE/IN")) +
                                    QStringLiteral("  Do you want to erase them?"),
                                QStringLiteral("Readings Not Downloaded"))) {
            m_.RestGauge();
            return false;
        }
    }
    // Read again right before the first command that changes the gauge:
    // what was agreed to is what it holds now.
    GateRequest req{QStringLiteral("Perform IN/CE/IN"), GateChange::Erase};
    // Hands the gate the state the person was shown. agreedErase is true only if readings were
    // waiting and the person agreed, so consent is not claimed for readings nobody was told about.
    req.seen = held;
    req.agreedErase = held.waiting;
    req.mayAsk = false;
    const GatePass pass = GaugeGate::Pass(m_, req);
    if (!pass) {
        tell(pass.Problem(), QStringLiteral("Perform IN/CE/IN"));
        m_.RestGauge();
        return false;
    }
    for (const Step& s : INCEINSteps(QDateTime::currentDateTime(), CommandTicks())) {
        const bool ok = s.ticks > 0 ? m_.SendQUELD(s.command, s.ticks) : m_.SendQUELD(s.command);
        // The first command that fails ends the sequence; those already sent are not undone, and
        // the result is false.
        if (!ok)
            return false;
    }
    return true;
}

// Sends RS and then UH0000-0000 once the person, the search for the gauge and the gate have all
// agreed.
bool TerminalDeviceActions::PerformRSUH0000()
{
    LastMessage.clear();
    if (!ConfirmDestructive(QStringLiteral("Perform RS/UH0000 stops the QUELD's recording and lifts its guard "
                                           "against readings that were not downloaded: a later initialisation "
                                           "or clear can then erase them.  Do you want to continue?"),
                            QStringLiteral("Perform RS/UH0000")))
        return false;
    Frame f(*this, "Perform RS/UH0000");
    if (!f.ok)
        return false;
    if (!mainroad::FindQUELD(m_))
        return false;
    // Read right before the stop: a recording gauge is named, and stopped
    // only when a person agrees to that too.
    GateRequest req{QStringLiteral("Perform RS/UH0000"), GateChange::Stop};
    req.what = QStringLiteral("Perform RS/UH0000");
    const GatePass pass = GaugeGate::Pass(m_, req);
    if (!pass) {
        // A person who declined knows why the action ended, so only other refusals are told.
        if (!pass.Declined())
            tell(pass.Problem(), QStringLiteral("Perform RS/UH0000"));
        m_.RestGauge();
        return false;
    }
    // The guard is lifted only after RS has succeeded; if RS fails, UH0000-0000 is not sent.
    if (!m_.SendQUELD(QStringLiteral("RS")))
        return false;
    return m_.SendQUELD(QStringLiteral("UH0000-0000"));
}

}  // namespace service
