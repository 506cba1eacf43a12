// A field engineer's day against the whole simulated gauge, through the
// main window's actions with the questions answered as a person would:
// status, download and reopen, a delayed programme, the start reached,
// live readings, a stop without download, a second programme that erases,
// and the download of the second recording. Then the same day on a gauge
// whose line carries its bytes at 9600 baud.
#include "program_rig.h"

#include "app/ProgramActions.h"
#include "devicelink/LiveData.h"
#include "devicelink/RealTime.h"
#include "platform/DataPacket.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "support/GaugeReadings.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/WholeGauge.h"

#include <QElapsedTimer>
#include <QFile>

#include <set>

using namespace recordingactions;

namespace {

// Answers the questions in turn; the default once none is left.
struct Answers : roadrig::Prompts {
    QList<host::Answer> queue;
    QStringList asked;
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        roadrig::Prompts::Ask(text, caption, b, def);
        asked << text;
        return queue.isEmpty() ? def : queue.takeFirst();
    }
};

struct DayRig : programrig::Rig {
    Answers answers;
    RecordingHooks hooks;
    programming::ProgramOutcome lastProgramme;
    explicit DayRig(int pace)
    {
        gaugesim::InstallWholeGauge(sim);
        EXPECT_TRUE(sim.Duplicates().isEmpty()) << sim.Duplicates().join(' ').toStdString();
        sim.SetOutputPace(pace);
        host::SetPrompts(&answers);
        hooks.pause = [](int) {};
        hooks.download = [this] { EXPECT_TRUE(Download()); };
        hooks.programmeWindow = [this](QWidget*) {
            programming::ModuleProgramLink link(*m);
            lastProgramme = programming::RunProgram(link, ui);
            ProgrammeWindowResult r;
            r.modalResult = lastProgramme.result == programming::ProgramResult::Programmed ? kModalYes : kModalNo;
            return r;
        };
        // Back from the well: stopped, its readings not yet downloaded.
        auto& md = dev->Model();
        md.recording = false;
        md.programmed = false;
        md.needsDownload = true;
        dev->MakeRecording(40);
    }
    ~DayRig() { host::SetPrompts(nullptr); }
    std::unique_ptr<DFileVKT> Status()
    {
        PortLease lease(*m);
        std::unique_ptr<DFileVKT> doc;
        m->SetStatusGood(false);
        if (!mainroad::FindQUELD(*m) || !mainroad::QueryQUELDStatus(*m, doc, true))
            return nullptr;
        return doc;
    }
    std::unique_ptr<DFileVKT> Reopen(const QString& path)
    {
        DFileVN2 vn2;
        auto doc = std::make_unique<DFileVKT>();
        if (!vn2.ReadFile(path.toStdString()) || !doc->FromVN2(&vn2))
            return nullptr;
        return doc;
    }
};

constexpr int kIntervalSeconds = 1;

void RunTheDay(int pace)
{
    DayRig rig(pace);
    gaugesim::GaugeState& st = rig.sim.State();
    const std::vector<double> firstRecording = testsupport::GaugeValues(*rig.dev);

    {
        SCOPED_TRACE("Show Status");
        auto doc = rig.Status();
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->StatusByte & 0x60, 0x00);
        EXPECT_EQ(doc->RecordCount, 40);
    }
    QString firstFile = rig.docs + "first.VN2";
    {
        SCOPED_TRACE("Download and save");
        rig.answers.saveAs = firstFile;
        ASSERT_TRUE(rig.Download());
        ASSERT_NE(rig.data.DataFile(), nullptr);
        testsupport::ExpectSameValues(testsupport::Channel0(*rig.data.DataFile()), firstRecording);
        EXPECT_FALSE(st.model.needsDownload) << "the download was complete";
    }
    {
        SCOPED_TRACE("Reopen the file");
        ASSERT_TRUE(QFile::exists(firstFile));
        auto doc = rig.Reopen(firstFile);
        ASSERT_TRUE(doc);
        testsupport::ExpectSameValues(testsupport::Channel0(*doc), firstRecording);
    }
    const QDateTime start = QDateTime::currentDateTime().addSecs(120);
    {
        SCOPED_TRACE("Program a start two minutes ahead (Use System Time)");
        rig.ui.setup.useSystemTime = true;
        rig.ui.setup.startNow = false;
        rig.ui.setup.startDate = start.date();
        rig.ui.setup.startTime = start.time();
        rig.ui.setup.intervalItem = 11;  // "00:00:01"
        rig.ui.onSetup = [](programming::ProgramSetup& s) {
            s.currentDate = QDate::currentDate();
            s.currentTime = QTime::currentTime();
        };
        rig.answers.queue.clear();
        rig.ui.answer = host::Answer::Yes;  // yes, a start within the hour
        EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::Programmed);
        rig.ui.answer.reset();
        ASSERT_EQ(rig.lastProgramme.result, programming::ProgramResult::Programmed)
            << rig.ui.messages.join("\n").toStdString() << "\n" << rig.answers.asked.join("\n").toStdString();
    }
    {
        SCOPED_TRACE("Show Status says Programmed, the gauge's clock is the computer's");
        auto doc = rig.Status();
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->StatusByte & 0x60, 0x40);
        EXPECT_LE(std::llabs(st.NowDateTime().msecsTo(QDateTime::currentDateTime())), 1000 + 999)
            << "set to the second, read to the second";
        EXPECT_EQ(st.model.start.minute, start.time().minute());
    }
    {
        SCOPED_TRACE("The start is reached");
        rig.sim.AdvanceClock(125);
        auto doc = rig.Status();
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->StatusByte & 0x60, 0x20) << "recording";
        EXPECT_GE(rig.dev->ReadingCount(), 1);
    }
    {
        SCOPED_TRACE("Live readings at the programmed interval, the same in the table and the graph");
        EXPECT_EQ(rig.dev->LiveIntervalMs(), kIntervalSeconds * 1000);
        rig.main.readingsOpen = true;
        rig.m->SetRealTimeGraphActive(true);
        rig.m->RealTimeParser->SetMode(1);
        PortLease lease(*rig.m);
        ASSERT_TRUE(mainroad::FindQUELD(*rig.m));
        ASSERT_TRUE(rig.m->SendQUELD("RM00"));
        rig.m->SetPacketEnabled(true);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(rig.m->SendQUELD("RN"));
        ASSERT_TRUE(testsupport::WaitFor([&] { return rig.main.points.size() >= 3; }, 60000));
        // Three readings take at least two intervals.
        EXPECT_GE(clock.elapsed(), 2 * kIntervalSeconds * 1000 - 50);
        ASSERT_GE(rig.main.rows.size(), 3);
        std::set<double> values;
        for (std::size_t i = 0; i < 3; ++i) {
            const double p = rig.main.points[i].values[0];
            values.insert(p);
            EXPECT_TRUE(rig.main.rows[int(i)].contains(QString::number(p, 'f', 2)))
                << rig.main.rows[int(i)].toStdString() << " vs " << p;
        }
        EXPECT_GE(values.size(), 2u) << "the readings follow the transducers, not a constant";
        ASSERT_TRUE(rig.m->SendQUELD("RF"));
        rig.main.readingsOpen = false;
        rig.m->SetRealTimeGraphActive(false);
        rig.m->SetPacketEnabled(false);
    }
    {
        SCOPED_TRACE("Stop Recording, No to download now");
        rig.answers.queue = {host::Answer::Yes, host::Answer::No};
        EXPECT_EQ(ButtonStopClick(*rig.m, rig.hooks), StopActionResult::StoppedRecording);
        EXPECT_TRUE(st.model.needsDownload);
        EXPECT_FALSE(st.model.recording);
    }
    {
        SCOPED_TRACE("Program again, OK to erase");
        rig.ui.setup.startNow = true;
        rig.answers.queue = {host::Answer::Ok};
        EXPECT_EQ(ButtonProgramClick(*rig.m, rig.hooks), ProgramActionResult::Programmed);
        ASSERT_EQ(rig.lastProgramme.result, programming::ProgramResult::Programmed)
            << rig.ui.messages.join("\n").toStdString() << "\n" << rig.answers.asked.join("\n").toStdString();
        for (const QString& msg : rig.ui.messages)
            EXPECT_FALSE(msg.contains("not erased")) << msg.toStdString();
        EXPECT_EQ(st.model.recording, true);
    }
    std::vector<double> secondRecording;
    {
        SCOPED_TRACE("The second recording grows with the clock");
        rig.sim.AdvanceClock(30 * kIntervalSeconds);
        st.Tick();
        secondRecording = testsupport::GaugeValues(*rig.dev);
        EXPECT_GE(secondRecording.size(), 30u);
        EXPECT_NE(secondRecording, firstRecording);
        rig.answers.queue = {host::Answer::Yes, host::Answer::No};
        EXPECT_EQ(ButtonStopClick(*rig.m, rig.hooks), StopActionResult::StoppedRecording);
    }
    {
        SCOPED_TRACE("Download: the file holds exactly the second recording");
        const QString second = rig.docs + "second.VN2";
        rig.answers.saveAs = second;
        ASSERT_TRUE(rig.Download());
        auto doc = rig.Reopen(second);
        ASSERT_TRUE(doc);
        testsupport::ExpectSameValues(testsupport::Channel0(*doc), secondRecording);
    }
    EXPECT_TRUE(testsupport::WaitFor([&] { return rig.m->LeaseObjects() == 0; }, 30000));
    EXPECT_FALSE(rig.m->DeviceJob.Busy());
}

}  // namespace

TEST(FieldDay, OnTheFastGauge)
{
    RunTheDay(0);
}

TEST(FieldDay, OnAGaugePacedAt9600Baud)
{
    RunTheDay(9600);
}
