// The terminal's device actions against the simulated gauge, and the
// timing of the restart dialog.
#include "devicelink/test_mainroad_rig.h"
#include "recording/XModemArray.h"
#include "service/TerminalDeviceActions.h"
#include "support/ModalHand.h"
#include "tools/gaugesim/TerminalDevice.h"

#include <QApplication>

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using service::DownloadStamp;
using service::TerminalDeviceActions;
using service::TRestartForm;

namespace {

class FakeClock : public service::RestartClock {
public:
    QDateTime Now() const override { return now; }
    qint64 SteadyMs() const override { return steady; }
    QDateTime now = QDateTime(QDate(2026, 6, 10), QTime(14, 30, 0));
    qint64 steady = 1'000'000'000;
};

double Days(const QDateTime& t)
{
    return double(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).msecsTo(t)) / 86400000.0;
}

struct ActionRig {
    roadrig::Rig r;
    gaugesim::TerminalDevice* term = nullptr;
    FakeClock clock;
    int leasesBefore = 0;
    ActionRig()
    {
        term = gaugesim::InstallTerminalDevice(r.sim);
        leasesBefore = r.m->LeaseObjects();
        VKTModule->LastDownloadTime = 0;
        VKTModule->LastDownloadSerial.clear();
        r.m->LastDownloadSteadyMs = -1;
    }
    ~ActionRig()
    {
        VKTModule->LastDownloadTime = 0;
        VKTModule->LastDownloadSerial.clear();
    }
    // A saved download of the gauge with this serial, ageMs ago.
    void Downloaded(const QString& serial, qint64 ageMs)
    {
        VKTModule->LastDownloadTime = Days(clock.now.addMSecs(-ageMs));
        VKTModule->LastDownloadSerial = serial.toStdString();
        r.m->LastDownloadSteadyMs = clock.steady - ageMs;
        // Its readings saved and read back, as the download road leaves them.
        r.m->Readings.Saved(serial, r.dev->ReadingCount());
    }
    void CheckEnd()
    {
        EXPECT_EQ(r.m->LeaseObjects(), leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
};

}  // namespace

// ---------------------------------------------------------------- dialog

TEST(TRestartForm, AgeTable)
{
    FakeClock clock;
    const QDateTime now = clock.now;
    struct Case {
        const char* what;
        double wall;        // LastDownloadTime
        qint64 steadyAgeMs; // age by the steady clock; < 0: no steady stamp
        bool ok;
        const char* download;
        const char* current;
    };
    const Case cases[] = {
        {"not downloaded", 0, -1, false, "not downloaded", ""},
        {"4:59 ago", Days(now.addSecs(-299)), 299'000, true, "QUELD downloaded at 14:25:01", "Current time is 14:30:00"},
        {"5:00 ago", Days(now.addSecs(-300)), 300'000, true, "QUELD downloaded at 14:25:00", "Current time is 14:30:00"},
        {"5:01 ago", Days(now.addSecs(-301)), 301'000, false, "QUELD downloaded at 14:24:59", "Current time is 14:30:00"},
        {"yesterday at this time", Days(now.addDays(-1)), 86'400'000, false, "QUELD downloaded at 14:30:00",
         "Current time is 14:30:00"},
        // The wall clock was set back an hour after the download: by the
        // wall clock the download lies in the future, by the steady clock
        // it is ten minutes old.
        {"clock stepped back, 10 min", Days(now.addSecs(3600 - 600)), 600'000, false,
         "QUELD downloaded at 15:20:00", "Current time is 14:30:00"},
        // ... and one minute old: the wall clock does not matter.
        {"clock stepped back, 1 min", Days(now.addSecs(3600 - 60)), 60'000, true, "QUELD downloaded at 15:29:00",
         "Current time is 14:30:00"},
        // A download time without its steady stamp is not trusted.
        {"no steady stamp", Days(now.addSecs(-10)), -1, false, "QUELD downloaded at 14:29:50",
         "Current time is 14:30:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadStamp s;
        s.wallDays = c.wall;
        s.steadyMs = c.steadyAgeMs < 0 ? -1 : clock.steady - c.steadyAgeMs;
        s.serial = "1234";
        const service::DownloadAge a = service::EvaluateDownloadAge(s, clock.now, clock.steady);
        EXPECT_EQ(a.allowed, c.ok);
        EXPECT_EQ(a.downloadText, QString::fromLatin1(c.download));
        EXPECT_EQ(a.currentText, QString::fromLatin1(c.current));
        TRestartForm form(nullptr, s, &clock);
        EXPECT_EQ(form.OKButton->isEnabled(), c.ok);
        EXPECT_EQ(form.DownloadPanel->text(), QString::fromLatin1(c.download));
        EXPECT_EQ(form.CurrentPanel->text(), QString::fromLatin1(c.current));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Clear and Restart"));
    }
}

TEST(TRestartForm, OkDisabledForGoodOnceTheFiveMinutesPass)
{
    FakeClock clock;
    DownloadStamp s;
    s.wallDays = Days(clock.now.addSecs(-299));
    s.steadyMs = clock.steady - 299'000;
    TRestartForm form(nullptr, s, &clock);
    EXPECT_TRUE(form.OKButton->isEnabled());
    EXPECT_EQ(form.Timer1->interval(), 1000);
    clock.steady += 2000;  // 5:01
    clock.now = clock.now.addSecs(2);
    form.Timer1Timer();
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_FALSE(form.StillAllowed());
    clock.steady -= 10'000;  // nothing enables it again
    form.Timer1Timer();
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_FALSE(form.StillAllowed());
}

// The dialog as it runs: in the middle of the screen; without a download
// it says so, OK is off and the focus rests on Cancel, so Enter closes it
// without clearing anything.
TEST(TRestartForm, WithoutADownloadEnterCancels)
{
    FakeClock clock;
    // Its owner, the terminal, sits in a corner of the screen.
    QWidget owner;
    owner.setGeometry(QRect(QPoint(0, 0), QSize(200, 150)));
    owner.show();
    TRestartForm form(&owner, DownloadStamp{}, &clock);
    bool seen = false, centred = false, focusOnCancel = false, okOff = false;
    QString shown;
    testsupport::ModalHand hand([&](QWidget* modal) {
        if (modal != &form)
            return false;
        seen = true;
        const QPoint mid = form.screen()->availableGeometry().center();
        centred = (form.frameGeometry().center() - mid).manhattanLength() <= 4;
        focusOnCancel = form.focusWidget() == form.CancelButton;
        okOff = !form.OKButton->isEnabled();
        shown = form.DownloadPanel->text();
        QTest::keyClick(form.focusWidget() ? form.focusWidget() : &form, Qt::Key_Return);
        return true;
    });
    EXPECT_EQ(form.exec(), int(QDialog::Rejected));
    EXPECT_TRUE(hand.Done()) << hand.Failure();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(centred) << "centred on the screen";
    EXPECT_TRUE(focusOnCancel);
    EXPECT_TRUE(okOff);
    EXPECT_EQ(shown, QStringLiteral("not downloaded"));
}

// ---------------------------------------------------------------- command forms

TEST(TerminalDeviceActions, INCEINStepsAndDateForms)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto steps = TerminalDeviceActions::INCEINSteps(QDateTime(QDate(2027, 3, 4), QTime(5, 6, 7)), 54);
    QLocale::setDefault(before);
    ASSERT_EQ(steps.size(), 5);
    const QStringList cmds = {steps[0].command, steps[1].command, steps[2].command, steps[3].command, steps[4].command};
    EXPECT_EQ(cmds, (QStringList{"IN", "CE", "SD03/04/27", "ST05:06:07", "IN"}));
    EXPECT_EQ(steps[0].ticks, 16 * 54);
    EXPECT_EQ(steps[1].ticks, 12 * 54);
    EXPECT_EQ(steps[2].ticks, 0);
    EXPECT_EQ(steps[3].ticks, 0);
    EXPECT_EQ(steps[4].ticks, 16 * 54);
    EXPECT_TRUE(gaugesim::TerminalDevice::ValidDate("12/31/26"));
    EXPECT_FALSE(gaugesim::TerminalDevice::ValidDate("31.12.26"));
    EXPECT_FALSE(gaugesim::TerminalDevice::ValidTime("5:06:07"));
}

TEST(TerminalDeviceActions, OrFileNameIsNumberedAndFree)
{
    QTemporaryDir dir;
    const QDateTime t(QDate(2026, 11, 2), QTime(9, 41, 7));
    const QString first = TerminalDeviceActions::ProposedORFileName(dir.path(), t);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("ORFILE11020907_001.TXT"));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(QFileInfo(TerminalDeviceActions::ProposedORFileName(dir.path(), t)).fileName(),
              QStringLiteral("ORFILE11020907_002.TXT"));
}

// ---------------------------------------------------------------- against the gauge

TEST(TerminalDeviceActions, INCEINAsksFirstAndRunsInOrder)
{
    ActionRig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(50));
    TerminalDeviceActions a(*t.r.m);
    // The default answer is No: nothing goes to the gauge.
    EXPECT_FALSE(a.PerformINCEIN());
    EXPECT_TRUE(t.r.prompts.Shown("Perform IN/CE/IN|"));
    EXPECT_TRUE(t.r.Commands().isEmpty());

    // Yes to both questions, but readings wait for a download: the gauge
    // refuses the first IN (and its resend) and nothing follows.
    t.r.prompts.askAnswer = host::Answer::Yes;
    EXPECT_FALSE(a.PerformINCEIN());
    const QStringList refused = t.r.Commands();
    // (nothing but the sleep at the road's end)
    ASSERT_GE(refused.size(), 3);
    EXPECT_EQ(refused.mid(refused.size() - 3), (QStringList{"IN", "IN", "PD"}));
    EXPECT_EQ(refused.count("IN"), 2);
    EXPECT_FALSE(refused.contains("CE"));
    EXPECT_EQ(t.term->LogClears(), 0);

    // Downloaded: the whole sequence, in order, with the clock forms.
    t.r.dev->Model().needsDownload = false;
    t.r.sim.ClearTranscript();
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_TRUE(a.PerformINCEIN());
    EXPECT_EQ(t.term->Sequence(), (QList<QByteArray>{"IN", "CE", "SD", "ST", "IN"}));
    EXPECT_TRUE(gaugesim::TerminalDevice::ValidDate(t.term->DateSet()));
    EXPECT_TRUE(gaugesim::TerminalDevice::ValidTime(t.term->TimeSet()));
    EXPECT_EQ(t.term->DateSet().left(5), before.date().toString("MM/dd").toLatin1());
    EXPECT_FALSE(t.r.dev->Model().recording);
    t.CheckEnd();

    // A CE answered with an error: the sequence stops after it.
    t.r.sim.AddFault("CE", gaugesim::FaultKind::Error, 2);
    t.r.sim.ClearTranscript();
    EXPECT_FALSE(a.PerformINCEIN());
    const QStringList cmds = t.r.Commands();
    ASSERT_GE(cmds.indexOf("IN"), 0);
    EXPECT_LT(cmds.indexOf("IN"), cmds.indexOf("CE"));
    EXPECT_FALSE(cmds.contains(QString("SD") + before.date().toString("MM/dd/yy")));
    EXPECT_EQ(cmds.filter(QRegularExpression("^S[DT]")).size(), 0);
    t.CheckEnd();
}

TEST(TerminalDeviceActions, RSUH0000AsksFirstAndLiftsTheGuard)
{
    ActionRig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(50));
    TerminalDeviceActions a(*t.r.m);
    EXPECT_FALSE(a.PerformRSUH0000());
    EXPECT_TRUE(t.r.prompts.Shown("Perform RS/UH0000|"));
    EXPECT_TRUE(t.r.prompts.Shown("not downloaded"));
    EXPECT_TRUE(t.r.Commands().isEmpty());
    EXPECT_TRUE(t.term->GuardHolds());

    t.r.prompts.askAnswer = host::Answer::Yes;
    EXPECT_TRUE(a.PerformRSUH0000());
    // The status read again right before the stop, then the two commands
    // and the sleep at the road's end.
    const QStringList cmds = t.r.Commands();
    const qsizetype rs = cmds.indexOf("RS");
    ASSERT_GT(rs, 0) << cmds.join(' ').toStdString();
    EXPECT_TRUE(cmds.mid(0, rs).contains("UI25")) << cmds.join(' ').toStdString();
    EXPECT_EQ(cmds.mid(rs), (QStringList{"RS", "UH0000-0000", "PD"}));
    EXPECT_FALSE(t.term->GuardHolds());
    // The guard is lifted: IN/CE/IN now goes through.
    EXPECT_TRUE(a.PerformINCEIN());
    EXPECT_EQ(t.term->Initialised(), 2);
    t.CheckEnd();
}

TEST(TerminalDeviceActions, OrAndRestartClearsOnlyWithALineForEveryReading)
{
    struct Case { int lines; bool cleared; };
    // 1000 readings: 1000 lines clear; 960 (96 %) do not.
    for (const Case& c : {Case{1000, true}, Case{960, false}}) {
        SCOPED_TRACE(c.lines);
        ActionRig t;
        ASSERT_TRUE(t.r.dev->MakeRecording(1000));
        t.r.dev->SetOrLines(c.lines);
        TerminalDeviceActions a(*t.r.m);
        const QString file = t.r.root.filePath("OR.TXT");
        EXPECT_EQ(a.DownloadOR(true, file), c.cleared);
        EXPECT_EQ(t.r.dev->Clears(), c.cleared ? 1 : 0);
        EXPECT_EQ(t.r.Commands().contains("CR"), c.cleared);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().count("\r\n"), c.lines);
        if (!c.cleared) {
            EXPECT_TRUE(a.LastMessage.contains("The listing holds 960 of 1000 readings"));
        }
        t.CheckEnd();
    }
}

TEST(TerminalDeviceActions, OrOnlyNeverClears)
{
    ActionRig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(30));
    TerminalDeviceActions a(*t.r.m);
    // The save dialog cancelled: nothing at all.
    EXPECT_FALSE(a.DownloadORItem(false));
    EXPECT_TRUE(t.r.Commands().isEmpty());
    ASSERT_EQ(t.r.prompts.proposals.size(), 1);
    EXPECT_TRUE(t.r.prompts.proposals[0].startsWith("ORFILE"));
    t.r.prompts.saveAs = t.r.root.filePath("ONLY.TXT");
    EXPECT_TRUE(a.DownloadORItem(false));
    EXPECT_EQ(t.r.dev->Clears(), 0);
    EXPECT_FALSE(t.r.Commands().contains("CR"));
    EXPECT_EQ(t.r.Commands().last(), "PD");
    EXPECT_TRUE(QFile::exists(t.r.root.filePath("ONLY.TXT")));
    t.CheckEnd();
}

TEST(TerminalDeviceActions, ClearAndRestartOnlyForTheGaugeDownloadedWithinFiveMinutes)
{
    ActionRig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(40));
    TerminalDeviceActions a(*t.r.m);
    a.Clock = &t.clock;
    int dialogs = 0;
    bool answer = true;
    qint64 stepWhileOpen = 0;
    a.RestartDialogHook = [&](TRestartForm& form) {
        ++dialogs;
        t.clock.steady += stepWhileOpen;
        form.Timer1Timer();
        return answer && form.OKButton->isEnabled() ? true : answer && stepWhileOpen > 0;
    };

    // Not downloaded: the dialog refuses, nothing is sent.
    EXPECT_FALSE(a.ClearAndRestart());
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(t.r.Commands().contains("CR"));

    // Downloaded a minute ago, but another gauge is attached now.
    t.Downloaded("1234", 60'000);
    t.term->ChangeGauge("5678");
    EXPECT_FALSE(a.ClearAndRestart());
    EXPECT_TRUE(a.LastMessage.contains("S/N 5678"));
    EXPECT_TRUE(a.LastMessage.contains("S/N 1234"));
    EXPECT_FALSE(t.r.Commands().contains("CR"));
    EXPECT_EQ(t.r.dev->Clears(), 0);
    t.CheckEnd();

    // Cancelled: nothing.
    t.term->ChangeGauge("1234");
    answer = false;
    EXPECT_FALSE(a.ClearAndRestart());
    EXPECT_FALSE(t.r.Commands().contains("CR"));

    // OK pressed after the five minutes ran out while the dialog was open.
    answer = true;
    stepWhileOpen = 241'000;  // 1:00 + 4:01
    EXPECT_FALSE(a.ClearAndRestart());
    EXPECT_FALSE(t.r.Commands().contains("CR"));
    t.clock.steady -= stepWhileOpen;
    stepWhileOpen = 0;

    // The same gauge within the time: cleared and restarted.
    t.r.sim.ClearTranscript();
    EXPECT_TRUE(a.ClearAndRestart());
    const QStringList cmds = t.r.Commands();
    const qsizetype rs = cmds.indexOf("RS");
    ASSERT_GE(rs, 0);
    EXPECT_EQ(cmds.mid(rs, 4), (QStringList{"RS", "UH0:8000-0:8000", "CR", "SR"}));
    EXPECT_EQ(t.r.dev->Clears(), 1);
    // A second clear needs a new download.
    EXPECT_EQ(VKTModule->LastDownloadTime, 0);
    EXPECT_FALSE(a.ClearAndRestart());
    EXPECT_EQ(t.r.dev->Clears(), 1);
    t.CheckEnd();
}

TEST(TerminalDeviceActions, RefusedWhileAnotherDeviceJobRuns)
{
    ActionRig t;
    BusyScope other(t.r.m->DeviceJob, "Download");
    TerminalDeviceActions a(*t.r.m);
    t.r.prompts.askAnswer = host::Answer::Yes;
    EXPECT_FALSE(a.PerformINCEIN());
    EXPECT_FALSE(a.PerformRSUH0000());
    EXPECT_FALSE(a.ClearAndRestart());
    EXPECT_FALSE(a.DownloadOR(false, t.r.root.filePath("X.TXT")));
    EXPECT_TRUE(t.r.Commands().isEmpty());
    EXPECT_EQ(t.r.m->LeaseObjects(), t.leasesBefore);
}

// End to end: a real download records the gauge and the steady time; Clear
// and Restart then goes through for that gauge, and the finished transfer
// has lifted the gauge's guard against initialising undownloaded readings.
TEST(TerminalDeviceActions, ADownloadAllowsClearAndRestartOfThatGauge)
{
    ActionRig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(120));
    settings::Current().TransferOption = 3;
    t.r.prompts.saveAs = t.r.docs + "saved.VN2";
    ASSERT_TRUE(t.r.Download());
    ASSERT_GE(t.r.m->LastDownloadSteadyMs, 0) << t.r.prompts.messages.join('\n').toStdString();
    EXPECT_EQ(QString::fromStdString(VKTModule->LastDownloadSerial), "1234");
    EXPECT_TRUE(t.term->Downloaded());
    EXPECT_FALSE(t.term->GuardHolds());

    TerminalDeviceActions a(*t.r.m);
    bool okShown = false;
    a.RestartDialogHook = [&](TRestartForm& form) {
        okShown = form.OKButton->isEnabled();
        return okShown;
    };
    t.r.sim.ClearTranscript();
    EXPECT_TRUE(a.ClearAndRestart());
    EXPECT_TRUE(okShown);
    EXPECT_EQ(t.r.dev->Clears(), 1);
    t.CheckEnd();
}

// ---------------------------------------------------------------- replies

namespace {
struct BarTexts : TStatusBarTarget {
    bool SimplePanel() const override { return true; }
    void SetSimpleText(const QString& text) override { texts << text; }
    void SetPanelText(int, const QString& text) override { texts << text; }
    QStringList texts;
};
}  // namespace

// IN/CE/IN names the readings a download has not saved and asks again,
// with No as the default, before anything that erases is sent.
TEST(TerminalDeviceActions, INCEINNamesReadingsNotDownloaded)
{
    ActionRig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(50));
    t.r.dev->Model().needsDownload = true;
    TerminalDeviceActions a(*t.r.m);
    t.r.prompts.answerFor["Perform IN/CE/IN"] = host::Answer::Yes;
    EXPECT_FALSE(a.PerformINCEIN());
    EXPECT_TRUE(t.r.prompts.Shown("Readings Not Downloaded|The QUELD S/N 1234 holds 50 readings; its download mark says "
                                  "that some or all of them were recorded after its last download"))
        << t.r.prompts.messages.join('\n').toStdString();
    EXPECT_FALSE(t.r.Commands().contains("IN"));
    EXPECT_FALSE(t.r.Commands().contains("CE"));
    t.CheckEnd();

    // Downloaded: the general question only.
    t.r.dev->Model().needsDownload = false;
    t.r.prompts.messages.clear();
    t.r.sim.ClearTranscript();
    EXPECT_TRUE(a.PerformINCEIN());
    EXPECT_FALSE(t.r.prompts.Shown("Readings Not Downloaded"));
    EXPECT_EQ(t.term->Sequence(), (QList<QByteArray>{"IN", "CE", "SD", "ST", "IN"}));
    t.CheckEnd();
}

// Clear and Restart stops at the first step the gauge did not confirm: no
// SR over memory that was not cleared, no success text, the download kept.
TEST(TerminalDeviceActions, ClearAndRestartStopsAtTheFirstFailedStep)
{
    struct Case {
        const char* failing;
        QStringList sent;  // from RS on
        bool cleared;
    };
    const Case cases[] = {
        {"RS", {"RS", "RS"}, false},
        {"UH", {"RS", "UH0:8000-0:8000", "UH0:8000-0:8000"}, false},
        {"CR", {"RS", "UH0:8000-0:8000", "CR", "CR"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        ActionRig t;
        ASSERT_TRUE(t.r.dev->MakeRecording(40));
        t.Downloaded("1234", 30'000);
        const double stamp = VKTModule->LastDownloadTime;
        BarTexts bar;
        TerminalDeviceActions a(*t.r.m, &bar);
        a.Clock = &t.clock;
        a.RestartDialogHook = [](TRestartForm& f) { return f.OKButton->isEnabled(); };
        t.r.sim.AddFault(c.failing, gaugesim::FaultKind::Error, 2);
        t.r.sim.ClearTranscript();
        EXPECT_FALSE(a.ClearAndRestart());
        const QStringList cmds = t.r.Commands();
        const qsizetype rs = cmds.indexOf("RS");
        ASSERT_GE(rs, 0) << cmds.join(' ').toStdString();
        QStringList from = cmds.mid(rs);
        from.removeAll("PD");
        EXPECT_EQ(from, c.sent) << cmds.join(' ').toStdString();
        EXPECT_FALSE(cmds.contains("SR"));
        EXPECT_EQ(t.r.dev->Clears(), 0);
        EXPECT_FALSE(bar.texts.contains("QUELD cleared and restarted"));
        ASSERT_FALSE(bar.texts.isEmpty());
        EXPECT_TRUE(bar.texts.last().contains("not cleared")) << bar.texts.last().toStdString();
        EXPECT_TRUE(t.r.prompts.Shown("not cleared"));
        EXPECT_EQ(VKTModule->LastDownloadTime, stamp);
        t.CheckEnd();
    }
}

// The OR-and-restart road: a complete listing, then a CR answered ERROR.
TEST(TerminalDeviceActions, OrAndRestartKeepsTheRecordWhenTheClearFails)
{
    ActionRig t;
    ASSERT_TRUE(t.r.dev->MakeRecording(30));
    t.Downloaded("1234", 30'000);
    const double stamp = VKTModule->LastDownloadTime;
    BarTexts bar;
    TerminalDeviceActions a(*t.r.m, &bar);
    t.r.sim.AddFault("CR", gaugesim::FaultKind::Error, 2);
    EXPECT_FALSE(a.DownloadOR(true, t.r.root.filePath("OR.TXT")));
    EXPECT_FALSE(t.r.Commands().contains("SR"));
    EXPECT_EQ(t.r.dev->Clears(), 0);
    EXPECT_FALSE(bar.texts.contains("QUELD cleared and restarted"));
    EXPECT_TRUE(a.LastMessage.contains("not cleared")) << a.LastMessage.toStdString();
    EXPECT_EQ(VKTModule->LastDownloadTime, stamp);
    t.CheckEnd();
}

// The listing is read to its end however long the gauge takes; a gauge
// that stops sending ends it after a silence, and a cut listing is never
// saved without a word.
TEST(TerminalDeviceActions, OrListingIsReadToItsEndAndACutOneIsTold)
{
    {
        // 200 lines, one every 25 ms: well past the command time-out.
        ActionRig t;
        ASSERT_TRUE(t.r.dev->MakeRecording(200));
        TerminalDeviceActions a(*t.r.m);
        t.r.sim.SetReplyDelay(25);
        const QString file = t.r.root.filePath("SLOW.TXT");
        EXPECT_TRUE(a.DownloadOR(false, file)) << t.r.prompts.messages.join('\n').toStdString();
        t.r.sim.SetReplyDelay(0);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().count("\r\n"), 200);
        EXPECT_FALSE(t.r.prompts.Shown("The listing holds"));
        t.CheckEnd();
    }
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        // The gauge stops after 60 of 200 lines.
        ActionRig t;
        ASSERT_TRUE(t.r.dev->MakeRecording(200));
        t.r.dev->SetOrStallAfter(60);
        TerminalDeviceActions a(*t.r.m);
        const QString file = t.r.root.filePath("CUT.TXT");
        EXPECT_FALSE(a.DownloadOR(restart, file));
        EXPECT_TRUE(t.r.prompts.Shown("The listing holds 60 of 200 readings"))
            << t.r.prompts.messages.join('\n').toStdString();
        EXPECT_EQ(t.r.dev->Clears(), 0);
        EXPECT_FALSE(t.r.Commands().contains("CR"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().count("\r\n"), 60);
        t.CheckEnd();
    }
}

// A rev D gauge keeps no download mark: IN/CE/IN counts its readings,
// names them (default No, nothing sent) and erases them only after Yes.
// Readings this program saved from it (same serial, same count) need no
// question; a reading more, taken while the question was open, stops the
// sequence before anything is sent.
TEST(TerminalDeviceActions, INCEINOnAGaugeWithoutDownloadMark)
{
    struct Case {
        const char* name;
        bool yes;
        std::function<void(ActionRig&)> prepare;
        bool asked, done;
        int readingsAfter;
    };
    const Case cases[] = {
        {"default", false, nullptr, true, false, 3000},
        {"Yes", true, nullptr, true, true, 0},
        {"saved from this gauge", false, [](ActionRig& t) { t.r.m->Readings.Saved("1234", 3000); }, false, true, 0},
        {"a reading more while asked", true,
         [](ActionRig& t) {
             t.r.prompts.onQuestion = [&t](const QString& caption, const QString&) {
                 if (caption == "Readings Not Downloaded") {
                     EXPECT_TRUE(t.r.dev->MakeRecording(3001));
                 }
             };
         },
         true, false, 3001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionRig t;
        gaugesim::MakeRevD(t.r.dev->Model());
        ASSERT_TRUE(t.r.dev->MakeRecording(3000));
        TerminalDeviceActions a(*t.r.m);
        t.r.prompts.answerFor["Perform IN/CE/IN"] = host::Answer::Yes;
        if (c.yes)
            t.r.prompts.answerFor["Readings Not Downloaded"] = host::Answer::Yes;
        if (c.prepare)
            c.prepare(t);
        EXPECT_EQ(a.PerformINCEIN(), c.done);
        EXPECT_EQ(t.r.prompts.Shown("Readings Not Downloaded|The QUELD S/N 1234 holds 3000 readings.  It keeps no download mark"),
                  c.asked)
            << t.r.prompts.messages.join('\n').toStdString();
        EXPECT_EQ(t.r.prompts.askDefaults.value(1, host::Answer::Yes), c.asked ? host::Answer::No : host::Answer::Yes);
        EXPECT_EQ(t.r.dev->ReadingCount(), c.readingsAfter);
        EXPECT_EQ(t.r.Commands().contains("IN"), c.done);
        EXPECT_EQ(t.r.Commands().contains("CE"), c.done);
        t.CheckEnd();
    }
}
