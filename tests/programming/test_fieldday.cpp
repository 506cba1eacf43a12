// A field engineer's day against the whole simulated gauge, through the
// program's own windows: the main window's menu items and buttons, the
// programme window filled in and sent, the live readings window and the
// live graph, the data window's open, with every question answered as a
// person would. Status, download and reopen, a delayed programme, the
// start reached, live readings, a stop without download, a second
// programme that erases, and the download of the second recording. Then
// the same day on a gauge whose line carries its bytes at 9600 baud.
#include "program_rig.h"
#include "TestSupport.h"

#include "app/Child.h"
#include "app/ProgramActions.h"
#include "app/Realgraf.h"
#include "app/Realread.h"
#include "app/Status.h"
#include "app/Wkstmain.h"
#include "devicelink/Settings.h"
#include "programming/MainMenuOpeners.h"
#include "programming/Program.h"
#include "programming/Datetimepickerex.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/VKTDate.h"
#include "support/GaugeReadings.h"
#include "support/ModalHand.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/WholeGauge.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

#include <cmath>

using namespace recordingactions;
using testsupport::ModalHand;

namespace {

// The person at the computer: stops when asked to stop, does not download
// at the stop, agrees to the erase and to a start within the hour, and
// otherwise takes what the question offers. Every question is kept.
class Person : public roadrig::Prompts {
public:
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons b, host::Answer def) override
    {
        roadrig::Prompts::Ask(text, caption, b, def);
        asked << caption + u'|' + text;
        if (text == QLatin1String(kStopQuestion))
            return host::Answer::Yes;
        if (text == QLatin1String(kDownloadNowQuestion))
            return host::Answer::No;
        if (text.endsWith(QLatin1String(kProgramDataLossQuestion)))
            return host::Answer::Ok;
        if (text.startsWith("Start Time is within one hour"))
            return host::Answer::Yes;
        return def;
    }
    // Everything shown since the last call, for a failure message.
    std::string Seen()
    {
        const std::string s = messages.mid(seen_).join("\n").toStdString();
        seen_ = static_cast<int>(messages.size());
        return s;
    }
    QStringList asked;

private:
    int seen_ = 0;
};

// The values of live rows ("hh:mm:ss  1074.61  79.10"): the pressure.
double RowPressure(const QString& row)
{
    const QStringList parts = row.split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    const double v = parts.size() >= 2 ? parts[1].toDouble(&ok) : 0.0;
    return ok ? v : std::nan("");
}

// Every value of a live row, in its columns' order.
QList<double> RowValues(const QString& row)
{
    QList<double> out;
    const QStringList parts = row.split(u' ', Qt::SkipEmptyParts);
    for (int i = 1; i < parts.size(); ++i) {
        bool ok = false;
        const double v = parts[i].toDouble(&ok);
        out << (ok ? v : std::nan(""));
    }
    return out;
}

// Which of the recording's readings v is (to the hundredth); -1 none.
int IndexInRecording(double v, const std::vector<double>& recording)
{
    for (std::size_t i = 0; i < recording.size(); ++i)
        if (std::fabs(recording[i] - v) < 0.006)
            return static_cast<int>(i);
    return -1;
}

// A date and time of day of a status file as one moment (to the second).
QDateTime MomentOf(int32_t date, int32_t hundredths)
{
    int d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0, hs = 0;
    if (!DateToDMY(date, d, mo, y))
        return {};
    HundredthsToHMS(hundredths, h, mi, s, hs);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

constexpr int kIntervalSeconds = 1;
constexpr int kLong = 180000;  // a generous deadline for one step
constexpr int kLiveValues = 4;  // rows and points looked at

struct DayRig : programrig::Rig {
    Person person;
    std::unique_ptr<TMainForm> w;
    std::unique_ptr<TVKTChild> data;
    explicit DayRig(int pace)
    {
        qputenv("KESTROM_NO_DEVICE_WATCH", "1");
        gaugesim::InstallWholeGauge(sim);
        EXPECT_TRUE(sim.Duplicates().isEmpty()) << sim.Duplicates().join(' ').toStdString();
        // Both ways: what the gauge sends and what it takes.
        sim.SetOutputPace(pace);
        sim.SetReceiveBaud(pace);
        // Back from the well: stopped, its readings not yet downloaded.
        auto& md = dev->Model();
        md.recording = false;
        md.programmed = false;
        md.needsDownload = true;
        dev->MakeRecording(40);

        host::Run().NoAutoStatus = true;
        host::Run().NoUSBAutoSelect = true;
        w = std::make_unique<TMainForm>();
        MainForm = w.get();
        data = std::make_unique<TVKTChild>();
        host::SetPrompts(&person);
        // The rig's port and folders (the window read its settings file).
        settings::Current().CommandSpeedTicks = 54;
        m->SetCommandSpeed(54);
        m->SetSelectedPort(roadrig::kGaugePort);
        m->SetComNumber(roadrig::kGaugePort);
        m->VKTComPort1->SetBaud(9600);
        m->VKTComPort1->SetReportPortLost(false);
        settings::Current().SavePath = docs;
        settings::Current().TransferOption = 3;
        settings::Current().DownloadMode = 0;
        settings::Current().AdvancedMode = false;
        settings::Current().LowMemoryCutoff = 10.0;
        settings::Current().NormalKestromCutoff3V = 3000;
        settings::Current().NormalKestromCutoff = 3000;
        programming::InstallMainMenuOpeners(*w);
        w->show();
    }
    ~DayRig()
    {
        data.reset();
        if (MainForm == w.get())
            MainForm = nullptr;
        w.reset();
        host::SetPrompts(&prompts);
    }
    // Show Status, through the main window's button or the Tools menu; the
    // status window's document.
    const DFileVKT* Status(bool fromMenu = false)
    {
        if (fromMenu)
            w->ToolsStatusItem->trigger();
        else
            w->ButtonStatus->click();
        return StatusForm ? StatusForm->StatusFile() : nullptr;
    }
    // Download, through the main window's button, saving as `file`.
    bool Download(const QString& file)
    {
        person.saveAs = file;
        w->ButtonDownload->click();
        return testsupport::WaitFor([&] { return !host::Run().DownloadRunning && w->ButtonDownload->isEnabled(); },
                                    kLong);
    }
    // File > Open in the data window's own open dialog: the name typed
    // into its file name field and its Open button pressed, as a person
    // does. (selectFile() leaves a field that has the focus alone, and an
    // accept() without a name is refused: the dialog would stay open.)
    bool Reopen(const QString& file)
    {
        ModalHand hand([&](QWidget* top) {
            auto* d = qobject_cast<QFileDialog*>(top);
            if (!d)
                return false;
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            if (!name || !open) {
                ADD_FAILURE() << "the open dialog has no file name field or Open button\n"
                              << testsupport::DescribeScreen();
                d->reject();
                return false;
            }
            name->setText(file);
            if (!open->isEnabled())
                return false;  // not yet: the next tick tries again
            open->click();
            return true;
        });
        w->FileOpenItem->trigger();
        EXPECT_FALSE(hand.GaveUp());
        return hand.Done() && data->DataFile && data->FileName == file;
    }
};

// What the programme window was set to and showed when sent.
struct Sent {
    bool sent = false;
    QString startShown;   // the start field as shown
    QString summary;      // the start panel
    bool systemTime = false;
};

// Fills in the programme window as the engineer does and sends it: a
// delayed start (Start Now off, start in the Time tab) or Start Now.
std::unique_ptr<ModalHand> FillProgrammeWindow(Sent& out, std::optional<QDateTime> start)
{
    return std::make_unique<ModalHand>([&out, start](QWidget* top) {
        auto* f = qobject_cast<TProgramForm*>(top);
        if (!f)
            return false;
        for (int i = 0; i < f->Tabs->count(); ++i)
            if (f->Tabs->tabText(i).remove(u'&') == "Time")
                f->Tabs->setCurrentIndex(i);
        if (start) {
            if (f->ProgramCheckStartTime->isChecked())
                f->ProgramCheckStartTime->click();
            f->ProgramValueStartDate->setDate(start->date());
            f->ProgramValueStartTime->setTime(start->time());
        } else if (!f->ProgramCheckStartTime->isChecked()) {
            f->ProgramCheckStartTime->click();
        }
        // Channel 1 records too (its readings are compared live).
        if (!f->ProgramCHCheckBox[0]->isChecked())
            f->ProgramCHCheckBox[0]->click();
        out.systemTime = f->ProgramCheckSystem->isChecked();
        out.startShown = f->ProgramValueStartTime->text();
        out.summary = f->TimePanels[1]->text();
        out.sent = true;
        f->ButtonOK->click();  // "Send Data to QUELD"
        return true;
    });
}

void TheDay(int pace)
{
    DayRig rig(pace);
    gaugesim::GaugeState& st = rig.sim.State();
    TMainForm& w = *rig.w;
    Person& person = rig.person;
    const std::vector<double> firstRecording = testsupport::GaugeValues(*rig.dev);

    {
        SCOPED_TRACE("Show Status");
        const DFileVKT* doc = rig.Status();
        ASSERT_TRUE(doc) << person.Seen();
        EXPECT_EQ(w.StatusPanelValue(0).toStdString(), "Not Recording");
        EXPECT_EQ(w.StatusPanelValue(2).toStdString(), "40");
        // One battery: the panel and the status window show the gauge's.
        const std::string battery = QString::number(st.model.battery, 'f', 2).toStdString();
        EXPECT_NEAR(doc->BatteryVoltage, st.model.battery, 0.01);
        EXPECT_NE(w.StatusPanelValue(4).toStdString().find(battery), std::string::npos)
            << w.StatusPanelValue(4).toStdString();
        EXPECT_NE(StatusForm->StatusPnl1ValueBattery->text().toStdString().find(battery), std::string::npos)
            << StatusForm->StatusPnl1ValueBattery->text().toStdString();
    }
    const QString firstFile = rig.docs + "first.VN2";
    {
        SCOPED_TRACE("Download and save");
        ASSERT_TRUE(rig.Download(firstFile)) << person.Seen();
        ASSERT_TRUE(QFile::exists(firstFile)) << person.Seen();
        ASSERT_NE(rig.data->DataFile, nullptr);
        testsupport::ExpectSameValues(testsupport::Channel0(*rig.data->DataFile), firstRecording);
        EXPECT_FALSE(st.model.needsDownload) << "the download was complete";
    }
    {
        SCOPED_TRACE("Reopen the file");
        rig.data->Saved = true;
        ASSERT_TRUE(rig.Reopen(firstFile)) << person.Seen();
        testsupport::ExpectSameValues(testsupport::Channel0(*rig.data->DataFile), firstRecording);
    }
    // Two minutes ahead by the minute the gauge takes, typed with the
    // seconds a person's clock shows (the window keeps the minute).
    const QDateTime asked = QDateTime::currentDateTime().addSecs(180);
    Sent first;
    QDateTime programmedFrom, programmedTo;
    {
        SCOPED_TRACE("Program a start two minutes ahead (Use System Time)");
        auto hand = FillProgrammeWindow(first, asked);
        programmedFrom = QDateTime::currentDateTime();
        w.ToolsProgramItem->trigger();
        programmedTo = QDateTime::currentDateTime();
        ASSERT_TRUE(hand->Done()) << "the programme window did not open or stayed open\n"
                                  << person.Seen() << hand->Failure();
        EXPECT_TRUE(first.systemTime);
        EXPECT_TRUE(person.Shown("Start Time is within one hour")) << person.Seen();
        EXPECT_FALSE(person.Shown(kProgramDataLossQuestion)) << "the readings were downloaded";
        ASSERT_TRUE(st.model.programmed) << person.Seen();
        EXPECT_FALSE(st.model.recording);
        // The window showed the start the gauge got.
        const QDateTime startShown(asked.date(), QTime::fromString(first.startShown, "HH:mm"));
        ASSERT_TRUE(startShown.isValid()) << first.startShown.toStdString();
        EXPECT_EQ(gaugesim::DateTimeOf(st.model.start).toString(Qt::ISODate).toStdString(),
                  startShown.toString(Qt::ISODate).toStdString());
        EXPECT_TRUE(first.summary.endsWith(first.startShown)) << first.summary.toStdString();
    }
    {
        SCOPED_TRACE("Show Status says Programmed, the gauge's clock is the computer's");
        const QDateTime before = QDateTime::currentDateTime();
        const DFileVKT* doc = rig.Status(true);
        const QDateTime after = QDateTime::currentDateTime();
        ASSERT_TRUE(doc) << person.Seen();
        EXPECT_EQ(w.StatusPanelValue(0).toStdString(), "Programmed");
        const QDateTime clock = MomentOf(doc->ClockDate, doc->ClockTime);
        // Set to the second while programmed, read to the second while the
        // status was read.
        EXPECT_EQ(testsupport::ClockWasSetBetween(clock, before, after, programmedFrom, programmedTo), "");
        EXPECT_EQ(testsupport::ClockWasSetBetween([&] { return st.NowDateTime(); }, programmedFrom, programmedTo),
                  "");
    }
    QDateTime startShown;
    {
        SCOPED_TRACE("The start is reached");
        startShown = QDateTime(asked.date(), QTime::fromString(first.startShown, "HH:mm"));
        rig.sim.AdvanceClock(int(st.NowDateTime().secsTo(startShown)) + 5);
        const DFileVKT* doc = rig.Status();
        ASSERT_TRUE(doc) << person.Seen();
        EXPECT_EQ(w.StatusPanelValue(0).toStdString(), "Recording");
        EXPECT_GE(rig.dev->ReadingCount(), 1);
        EXPECT_EQ(gaugesim::DateTimeOf(st.model.start).toString(Qt::ISODate).toStdString(),
                  startShown.toString(Qt::ISODate).toStdString())
            << "the recording's first reading is at the start the window showed";
    }
    QList<double> table, graph;
    QList<QList<double>> tableRows, graphPoints;  // every column
    {
        SCOPED_TRACE("Real-time Readings");
        EXPECT_EQ(rig.dev->LiveIntervalMs(), kIntervalSeconds * 1000);
        bool opened = false;
        ModalHand hand([&](QWidget* top) {
            auto* r = qobject_cast<TFormRealReading*>(top);
            if (!r)
                return false;
            opened = true;
            const QStringList rows = r->Rows();
            if (rows.size() < kLiveValues)
                return false;
            for (const QString& row : rows) {
                table << RowPressure(row);
                tableRows << RowValues(row);
            }
            r->RealReadingClose->click();
            return true;
        }, kLong + 60000);
        // The rows come with the gauge's clock: past the deadline the
        // window is closed as a person would (the hand would close it later).
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] {
            if (auto* r = qobject_cast<TFormRealReading*>(QApplication::activeModalWidget()))
                r->RealReadingClose->click();
        });
        deadline.start(kLong);
        w.ToolsReadingsItem->trigger();
        ASSERT_TRUE(opened) << "the readings window did not open\n" << person.Seen();
        ASSERT_TRUE(hand.Done()) << "too few rows in the readings window\n" << hand.Failure();
        EXPECT_EQ(FormRealReading, nullptr);
        EXPECT_TRUE(testsupport::WaitFor([&] { return rig.m->LeaseObjects() == 0; }, kLong))
            << "the readings window gave its lease back";
    }
    {
        SCOPED_TRACE("Real-time Graphics");
        w.ToolsGraphicsItem->trigger();
        ASSERT_NE(RealGraphForm, nullptr) << person.Seen();
        QPointer<TRealGraphForm> g(RealGraphForm);
        ASSERT_TRUE(testsupport::WaitFor([&] { return g && g->PointList && g->PointList->size() >= kLiveValues; },
                                         kLong))
            << "too few points in the live graph";
        for (const RealGraphList& p : *g->PointList) {
            graph << p.Values[0];
            QList<double> values;
            for (float v : p.Values)
                if (RealGraphList::HasValue(v))
                    values << v;
            graphPoints << values;
        }
        g->GraphCloseItem->trigger();
        EXPECT_TRUE(testsupport::WaitFor([&] { return !rig.m->GetRealTimeGraphActive() && rig.m->LeaseObjects() == 0; },
                                         kLong))
            << "the live graph gave its lease back";
        EXPECT_TRUE(w.ToolsGraphicsItem->isEnabled());
    }
    {
        // Each row and each point is a reading the gauge recorded, and the
        // next one after the one before it: one per programmed interval.
        SCOPED_TRACE("The table and the graph carry the gauge's readings, one per interval");
        st.Tick();
        const std::vector<double> recording = testsupport::GaugeValues(*rig.dev);
        auto check = [&](const QList<double>& shown, const char* what) {
            int last = -1;
            for (double v : shown) {
                const int at = IndexInRecording(v, recording);
                EXPECT_GE(at, 0) << what << " " << v << " is no reading of the gauge's";
                EXPECT_GT(at, last) << what << " " << v << " repeats or goes back: not one per interval";
                last = std::max(last, at);
            }
        };
        check(table, "row");
        check(graph, "point");
        // Every column of a row and of a point is the reading of the same
        // moment: channel 0, then channel 1 as the recording holds it.
        const auto& both = rig.dev->Values();
        auto checkColumns = [&](const QList<QList<double>>& shown, const char* what) {
            for (const QList<double>& values : shown) {
                ASSERT_EQ(values.size(), 2) << what << ": channels 0 and 1 are live";
                const int at = IndexInRecording(values[0], recording);
                ASSERT_GE(at, 0) << what << " " << values[0] << " is no reading of the gauge's";
                EXPECT_NEAR(values[1], both[std::size_t(at)].second, 0.006)
                    << what << " at reading " << at << ": channel 1 is not what the gauge recorded";
            }
        };
        checkColumns(tableRows, "row");
        checkColumns(graphPoints, "point");
        // The status's last reading is the recording's last.
        const DFileVKT* doc = rig.Status();
        ASSERT_TRUE(doc) << person.Seen();
        // (The readings the same status page counted.)
        const int readings = w.StatusPanelValue(2).toInt();
        ASSERT_GE(readings, 1) << w.StatusPanelValue(2).toStdString();
        const QDateTime last =
            gaugesim::DateTimeOf(st.model.start).addSecs(qint64(readings - 1) * kIntervalSeconds);
        EXPECT_EQ(MomentOf(doc->EndDate, doc->EndTime).toString(Qt::ISODate).toStdString(), last.toString(Qt::ISODate).toStdString())
            << "the status's last recorded follows the recording";
    }
    {
        SCOPED_TRACE("Stop Recording, No to download now");
        w.ToolsStopItem->trigger();
        EXPECT_TRUE(person.Shown(kDownloadNowQuestion)) << person.Seen();
        EXPECT_EQ(w.StatusPanelValue(0).toStdString(), "Not Recording");
        EXPECT_TRUE(st.model.needsDownload);
        EXPECT_FALSE(st.model.recording);
    }
    std::vector<double> secondRecording;
    {
        SCOPED_TRACE("Program again, OK to erase");
        person.messages.clear();
        Sent again;
        auto hand = FillProgrammeWindow(again, std::nullopt);
        w.ToolsProgramItem->trigger();
        ASSERT_TRUE(hand->Done()) << "the programme window did not open or stayed open\n"
                                  << person.Seen() << hand->Failure();
        EXPECT_TRUE(person.Shown(kProgramDataLossQuestion)) << person.Seen();
        EXPECT_FALSE(person.Shown("not erased")) << person.Seen();
        ASSERT_TRUE(st.model.recording) << person.Seen();
        EXPECT_EQ(w.StatusPanelValue(0).toStdString(), "Recording");
    }
    {
        SCOPED_TRACE("The second recording grows with the clock");
        rig.sim.AdvanceClock(30 * kIntervalSeconds);
        w.ToolsStopItem->trigger();
        EXPECT_EQ(w.StatusPanelValue(0).toStdString(), "Not Recording");
        ASSERT_FALSE(st.model.recording);
        secondRecording = testsupport::GaugeValues(*rig.dev);
        EXPECT_GE(secondRecording.size(), 30u);
        EXPECT_NE(secondRecording, firstRecording);
    }
    {
        SCOPED_TRACE("Download: the file holds exactly the second recording");
        const QString second = rig.docs + "second.VN2";
        ASSERT_TRUE(rig.Download(second)) << person.Seen();
        ASSERT_TRUE(QFile::exists(second)) << person.Seen();
        ASSERT_NE(rig.data->DataFile, nullptr);
        testsupport::ExpectSameValues(testsupport::Channel0(*rig.data->DataFile), secondRecording);
        // Channel 1 too: what the gauge says it recorded (and streamed
        // live) is what the file holds.
        {
            const DFileVKT& doc = *rig.data->DataFile;
            const auto& both = rig.dev->Values();
            ASSERT_GE(doc.ColumnCount, 2);
            ASSERT_EQ(std::size_t(doc.UsableRecords()), both.size());
            for (std::size_t i = 0; i < both.size(); ++i)
                ASSERT_NEAR(doc.Column(1)->Values[i], both[i].second, 0.006) << "channel 1 of record " << i + 1;
        }
        DFileVN2 vn2;
        DFileVKT back;
        ASSERT_TRUE(vn2.ReadFile(second.toStdString()));
        ASSERT_TRUE(back.FromVN2(&vn2));
        testsupport::ExpectSameValues(testsupport::Channel0(back), secondRecording);
    }
    EXPECT_TRUE(testsupport::WaitFor([&] { return rig.m->LeaseObjects() == 0; }, kLong));
    EXPECT_FALSE(rig.m->DeviceJob.Busy());
}

}  // namespace

TEST(FieldDay, OnTheFastGauge)
{
    TheDay(0);
}

TEST(FieldDay, OnAGaugePacedAt9600Baud)
{
    TheDay(9600);
}
