// Every road that wakes the gauge, against the simulated gauge through the
// real serial path: whenever the road waits for a person (a message, a
// question, a file dialog, a window it opens) the gauge is asleep, its
// last command "PD"; and at the road's end, whatever the answers, the
// gauge sleeps again.
#include "app/LiveActions.h"
#include "app/ProgramActions.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/test_mainroad_rig.h"
#include "programming/ProgramSequence.h"
#include "programming/program_rig.h"
#include "service/Adtest.h"
#include "service/GaugeTools.h"
#include "service/TerminalDeviceActions.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/ServiceTools.h"
#include "tools/gaugesim/TerminalDevice.h"

#include <QPointer>

namespace {

// One moment a person was kept waiting: what it was and the gauge then.
struct Wait {
    QString what;
    bool asleep;      // the simulated gauge sleeps
    bool afterPD;     // nothing came after the last "PD" (or nothing was sent)
};

// Answers the questions in turn (the default once none is left) and notes
// the gauge at every wait.
class Person : public roadrig::Prompts {
public:
    explicit Person(gaugesim::GaugeSim& sim) : sim_(sim) {}
    // Notes the gauge before handing over to the base class, so the record shows its state at the
    // moment the wait begins.
    void Message(const QString& text, const QString& caption, host::Icon icon) override
    {
        note(caption + u'|' + text);
        roadrig::Prompts::Message(text, caption, icon);
    }
    // The base class is asked even when a queued answer will replace its result, so it sees every
    // question. Queued answers are used up in order, one for each call.
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        note(caption + u'|' + text);
        const host::Answer a = roadrig::Prompts::Ask(text, caption, b, def);
        return answers.isEmpty() ? a : answers.takeFirst();
    }
    // A file dialog counts as a wait but takes nothing from the queued answers; the name comes
    // from the base class.
    QString SaveFileName(const QString& caption, const QString& folder, const QString& proposed,
                         const host::SaveTypes& types) override
    {
        note(caption);
        return roadrig::Prompts::SaveFileName(caption, folder, proposed, types);
    }
    void note(const QString& what)
    {
        // Sleep is judged in two ways, by the simulator's own state and by the last command it
        // received. An empty transcript passes the second check, because a road may have to ask
        // something before it has sent anything.
        const QList<QByteArray>& lines = sim_.CommandLines();
        waits.push_back({what, !sim_.Awake(), lines.isEmpty() || lines.last() == "PD"});
    }
    QList<host::Answer> answers;
    std::vector<Wait> waits;

private:
    gaugesim::GaugeSim& sim_;
};

// The programme run's questions and messages as the window asks them:
// through the prompt host.
struct PromptUi : programrig::Ui {
    // Goes to whatever prompts are installed, which is the Person while a Table exists, so the
    // questions of a programme run land in the same list of waits as those of the other roads.
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        return host::prompts().Ask(text, caption, b, def);
    }
    void Message(const QString& text, const QString& caption) override { host::prompts().Message(text, caption); }
};

// One complete bench for one road: the programme rig with its simulated gauge, extended by the
// terminal device and the service tools, and with a Person installed as the program's prompts.
struct Table : programrig::Rig {
    // Holds a reference to the simulated gauge, which belongs to the base class and is therefore
    // built earlier and destroyed later.
    Person person{sim};
    gaugesim::ServiceTools* tools = nullptr;
    Table()
    {
        gaugesim::InstallTerminalDevice(sim);
        tools = gaugesim::InstallServiceTools(sim);
        tools->LinkDevice(dev);
        host::SetPrompts(&person);
        m->ApdProtocol->SetAsciiEOFTimeout(18);
    }
    // The installed prompts are global, so they go back to the rig's own before the Person is
    // destroyed; otherwise the program would keep a pointer to a dead object.
    ~Table() { host::SetPrompts(&prompts); }
    // Leaves the gauge with the given number of readings, neither recording nor programmed; marked
    // says that they still have to be downloaded. It clears both flags, so a row that wants one of
    // them set must do that after this call.
    void Stopped(int readings, bool marked)
    {
        dev->Model().recording = false;
        dev->Model().programmed = false;
        dev->Model().needsDownload = marked;
        EXPECT_TRUE(dev->MakeRecording(readings));
    }
    // Replaces what would hold up a test: pauses return at once, and the programme window is only
    // noted as a wait and answered with the given result. The window hook captures this Table, so
    // the hooks must not outlive it.
    recordingactions::RecordingHooks Hooks(int modal = recordingactions::kModalCancel)
    {
        recordingactions::RecordingHooks h;
        h.pause = [](int) {};
        h.programmeWindow = [this, modal](QWidget*) {
            person.note("the programme window");
            recordingactions::ProgrammeWindowResult r;
            r.modalResult = modal;
            return r;
        };
        return h;
    }
};

using Road = std::function<void(Table&)>;

// One road with its starting state. What arrange sends to the gauge is not judged, because the
// transcript is cleared between arrange and run.
struct Row {
    const char* road;
    Road arrange;
    Road run;
    int waits;  // how many times the road keeps a person waiting
};

void ProgramClick(Table& t)
{
    recordingactions::ButtonProgramClick(*t.m, t.Hooks());
}

void StopClick(Table& t)
{
    recordingactions::ButtonStopClick(*t.m, t.Hooks());
}

// Starts the programme run directly, without the button and its earlier questions, so the
// questions noted are those of the run itself.
void ProgramRun(Table& t)
{
    PromptUi ui;
    // Takes over the setup prepared in the rig's own Ui, since this object replaces that one for
    // the run.
    ui.setup = t.ui.setup;
    // Declared before the link, so it is destroyed after it. It is also released when the
    // assertion below leaves the function early, which keeps the lease count at the end of the row
    // meaningful.
    PortLease lease(*t.m);
    ASSERT_TRUE(mainroad::FindQUELD(*t.m));
    programming::ModuleProgramLink link(*t.m);
    programming::RunProgram(link, ui);
}

void CommandTest(Table& t)
{
    QPointer<TCmdTestForm> w = OpenCmdTestForm(nullptr);
    ASSERT_TRUE(w);
    w->RunTests();
    // The window keeps its lease until it closes.
    EXPECT_FALSE(t.sim.Awake()) << "awake with the window open after the run";
    w->close();
    // The pointer turns null once the window is really destroyed. Returning earlier could leave
    // its lease counted at the end of the row, or let the window outlive the Table.
    EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 20000));
}

}  // namespace

TEST(GaugeSleeps, WheneverARoadWaitsForAPersonAndAtItsEnd)
{
    using host::Answer;
    const Road none = [](Table&) {};
    // Each row gives the number of waits to expect. With readings not downloaded, Cancel ends the
    // road after one question; OK leads on to the programme window, which makes two. A row that
    // queues no answer gets the default one.
    const Row rows[] = {
        {"Program: readings not downloaded, Cancel", [](Table& t) { t.Stopped(40, true); },
         ProgramClick, 1},
        {"Program: readings not downloaded, OK, window closed",
         [](Table& t) {
             t.Stopped(40, true);
             t.person.answers = {Answer::Ok};
         },
         ProgramClick, 2},
        {"Program: already programmed, Cancel",
         [](Table& t) {
             t.Stopped(0, false);
             t.dev->Model().programmed = true;
         },
         ProgramClick, 1},
        {"Program: recording",
         [](Table& t) {
             t.Stopped(10, true);
             t.dev->Model().recording = true;
         },
         ProgramClick, 1},
        {"Program: the programme window", none,
         ProgramClick, 1},
        {"Programme run: readings not downloaded, Cancel", [](Table& t) { t.Stopped(40, true); }, ProgramRun, 1},
        {"Stop Recording: Yes, then no download",
         [](Table& t) {
             t.Stopped(20, true);
             t.dev->Model().recording = true;
             // Yes stops the recording, No then declines the download; each answer belongs to one
             // of the two expected waits.
             t.person.answers = {Answer::Yes, Answer::No};
         },
         StopClick, 2},
        {"Stop Recording: No",
         [](Table& t) {
             t.Stopped(20, true);
             t.dev->Model().recording = true;
         },
         StopClick, 1},
        {"Stop Recording: programmed, Yes",
         [](Table& t) {
             t.Stopped(0, false);
             t.dev->Model().programmed = true;
             t.person.answers = {Answer::Yes};
         },
         StopClick, 2},
        {"Stop Recording: not recording", none,
         StopClick, 1},
        {"Command test: \"IN\" refused",
         [](Table& t) {
             t.Stopped(0, false);
             t.person.answers = {Answer::Yes};
             // The same Yes without this fault gives a single wait, as in the plain run below; the
             // refused "IN" adds the second.
             t.sim.AddFault("IN", gaugesim::FaultKind::Error, 2);
         },
         CommandTest, 2},
        {"Command test: declined", [](Table& t) { t.Stopped(0, false); }, CommandTest, 1},
        {"Command test: run",
         [](Table& t) {
             t.Stopped(0, false);
             t.person.answers = {Answer::Yes};
         },
         CommandTest, 1},
        {"Clock: read", none,
         [](Table& t) {
             QPointer<TRTCForm> w = OpenRTCForm(nullptr);
             w->RefreshButtonClick();
             EXPECT_FALSE(t.sim.Awake()) << "awake with the window open after the read";
             // Deleted directly rather than closed, so the window is gone before the row's final
             // checks and no waiting is needed.
             delete w.data();
         },
         0},
        {"A/D test: one pass", none,
         [](Table& t) {
             QPointer<TADForm> w = OpenADForm(nullptr);
             w->OKButtonClick();
             EXPECT_FALSE(t.sim.Awake()) << "awake with the window open after the pass";
             delete w.data();
         },
         0},
        {"Terminal: OR listing only", [](Table& t) { t.Stopped(30, true); },
         [](Table& t) {
             service::TerminalDeviceActions a(*t.m);
             EXPECT_TRUE(a.DownloadOR(false, t.root.filePath("LIST.TXT"))) << a.LastMessage.toStdString();
         },
         0},
        {"Terminal: OR listing and restart, listing short",
         [](Table& t) {
             t.Stopped(30, true);
             // The gauge holds 30 readings but lists only 20 lines. The download with restart must
             // then report failure and tell the person, hence the one wait.
             t.dev->SetOrLines(20);
         },
         [](Table& t) {
             service::TerminalDeviceActions a(*t.m);
             EXPECT_FALSE(a.DownloadOR(true, t.root.filePath("LIST.TXT")));
         },
         1},
        {"Terminal: IN/CE/IN, readings kept",
         [](Table& t) {
             t.Stopped(30, true);
             // The road needs both answers: Yes to the first question, No to the second, after
             // which it returns false.
             t.person.answers = {Answer::Yes, Answer::No};
         },
         [](Table& t) {
             service::TerminalDeviceActions a(*t.m);
             EXPECT_FALSE(a.PerformINCEIN());
         },
         2},
        {"Terminal: RS/UH0000",
         [](Table& t) {
             t.Stopped(0, false);
             t.person.answers = {Answer::Yes};
         },
         [](Table& t) {
             service::TerminalDeviceActions a(*t.m);
             EXPECT_TRUE(a.PerformRSUH0000());
         },
         1},
        {"Live readings: not recording", none,
         [](Table& t) { liveactions::ButtonReadingsClick(*t.m, liveactions::LiveHooks{}); }, 1},
        {"Download: no readings", [](Table& t) { t.Stopped(0, false); }, [](Table& t) { t.Download(); }, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.road);
        // A fresh Table for every row, so no gauge state, queued answer or noted wait carries over
        // to the next road.
        Table t;
        row.arrange(t);
        t.m->VKTComPort1->SetStatusGood(false);
        // Must follow arrange and precede run: the commands collected below, and the check for a
        // last "PD", should cover the road alone.
        t.sim.ClearTranscript();
        row.run(t);
        const QStringList sent = t.Commands();
        std::string waits;
        for (const Wait& w : t.person.waits)
            waits += (w.asleep ? "asleep: " : "AWAKE: ") + w.what.toStdString() + "\n";
        // The count is checked as well, because a road that never reached its question would
        // otherwise pass the loop below with nothing to look at.
        EXPECT_EQ(int(t.person.waits.size()), row.waits) << waits;
        for (const Wait& w : t.person.waits) {
            EXPECT_TRUE(w.asleep && w.afterPD) << "waited with the gauge awake: " << w.what.toStdString() << "\n"
                                               << sent.join(' ').toStdString();
        }
        EXPECT_FALSE(t.sim.Awake()) << "awake at the end: " << sent.join(' ').toStdString();
        // A road that sent nothing has no last command to compare; the check of the sleeping gauge
        // above still covers it.
        if (!sent.isEmpty()) {
            EXPECT_EQ(sent.last(), "PD") << sent.join(' ').toStdString();
        }
        // No job may still be running and no lease may still be held, whichever way the road
        // ended.
        EXPECT_FALSE(t.m->DeviceJob.Busy());
        EXPECT_EQ(t.m->LeaseObjects(), 0);
    }
}

// A question that waits with the gauge asleep and a road that goes on
// after it: the first command after the answer finds the gauge awake
// again (Stop Recording reads the status once more, then stops it).
TEST(GaugeSleeps, ARoadGoesOnAfterTheAnswerWithTheGaugeAwake)
{
    Table t;
    t.Stopped(20, true);
    t.dev->Model().recording = true;
    t.person.answers = {host::Answer::Yes, host::Answer::No};
    t.sim.ClearTranscript();
    EXPECT_EQ(recordingactions::ButtonStopClick(*t.m, t.Hooks()), recordingactions::StopActionResult::StoppedRecording);
    EXPECT_FALSE(t.dev->Model().recording);
    const QStringList sent = t.Commands();
    const qsizetype firstSleep = sent.indexOf("PD");
    // Stops here when no "PD" was sent, since the next comparison would have no valid position to
    // start from.
    ASSERT_GE(firstSleep, 0) << sent.join(' ').toStdString();
    // The first "RS" must come after the first sleep, so nothing was stopped before the person
    // answered. A missing "RS" gives -1 and fails too.
    EXPECT_GT(sent.indexOf("RS"), firstSleep) << sent.join(' ').toStdString();
    // Two sleeps are enough: one for the first question, and one after the stop that covers both
    // the download question and the end of the road.
    EXPECT_EQ(sent.count("PD"), 2) << sent.join(' ').toStdString();
}
