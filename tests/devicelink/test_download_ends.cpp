// How a download ends when it does not run to its end: a gauge that stops
// or dies in the middle of its text, the gauge put back to sleep before
// anything waits for a person, the search after a told failure, and one
// progress line per step.
#include "test_mainroad_rig.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

using roadrig::Rig;

namespace {

// The simulated gauge as a program of its own, so that it can be stopped
// (SIGSTOP: a gauge gone quiet with its line still there) or killed (the
// line goes with it) in the middle of a transfer.
class GaugeProgram {
public:
    bool Start(const QStringList& args)
    {
        const QString exe = testsupport::BinaryFile("gaugesim");
        if (!QFileInfo::exists(exe))
            return false;
        proc_.start(exe, QStringList{"--quiet"} + args);
        if (!proc_.waitForStarted(20000) || !testsupport::WaitFor([&] { return proc_.canReadLine(); }))
            return false;
        path_ = QString::fromLocal8Bit(proc_.readLine()).trimmed();
        if (path_.isEmpty())
            return false;
        // Held until the test ends: once the program is killed its terminal's
        // name is gone, and its number is not handed to another test's
        // terminal that the port here could open in its place.
        reserved_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return reserved_ >= 0;
    }
    QString Path() const { return path_; }
    void Signal(int sig)
    {
        if (proc_.processId() > 0)
            ::kill(static_cast<pid_t>(proc_.processId()), sig);
    }
    ~GaugeProgram()
    {
        if (proc_.state() != QProcess::NotRunning) {
            Signal(SIGKILL);
            proc_.waitForFinished(20000);
        }
        if (reserved_ >= 0)
            ::close(reserved_);
    }

private:
    QProcess proc_;
    QString path_;
    int reserved_ = -1;
};

QStringList Titles(const Rig& r)
{
    QStringList out;
    for (const QString& p : r.main.progress)
        if (p.startsWith("1||"))
            out << p.mid(3);
    return out;
}

// A data window whose save question runs `onQuerySave` for its answer.
class AskingDataWindow : public mainroad::DocumentHolder {
public:
    bool QuerySave() override { return onQuerySave(); }
    std::function<bool()> onQuerySave;
};

}  // namespace

// A gauge that goes quiet (stopped) or dies (killed) in the middle of its
// Intel HEX text, on a rev D gauge (which always sends its memory so) and
// with the Intel HEX source chosen: the receive fails, the last complete
// QUELDII.FR stays byte for byte, what came is kept as the partial and
// named, and nothing says the memory is whole. The same for a gauge that
// stops in the middle of an XMODEM transfer. After the failure has been
// told, the search that follows says only what it found.
TEST(DownloadEnds, AGaugeThatStopsOrDiesMidTransferKeepsTheLastRawFileAndWhatCame)
{
    struct Case {
        const char* name;
        QStringList args;
        int transferOption;
        int signal;
        const char* raw;
        const char* partial;
    };
    const Case cases[] = {
        {"rev D, stopped", {"--rev-d"}, 3, SIGSTOP, "QUELDII.FR", "QUELDII-PARTIAL.FR"},
        {"rev D, killed", {"--rev-d"}, 3, SIGKILL, "QUELDII.FR", "QUELDII-PARTIAL.FR"},
        {"Intel HEX, stopped", {}, 1, SIGSTOP, "QUELDII.FR", "QUELDII-PARTIAL.FR"},
        {"Intel HEX, killed", {}, 1, SIGKILL, "QUELDII.FR", "QUELDII-PARTIAL.FR"},
        {"XMODEM-1K, stopped", {}, 3, SIGSTOP, "QUELDII.FX", "QUELDII-PARTIAL.FX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        GaugeProgram gauge;
        if (!gauge.Start(c.args + QStringList{"--readings", "3000", "--pace", "38400"}))
            GTEST_SKIP() << "the gaugesim program is not built or did not start";
        r.map.SetOverride(roadrig::kGaugePort, gauge.Path());
        settings::Current().TransferOption = c.transferOption;
        r.m->ApdProtocol->SetStatusInterval(0);
        r.m->ApdProtocol->SetSilenceLimit(3000);
        r.prompts.saveAs = r.docs + "first.VN2";
        ASSERT_TRUE(r.Download());
        const QString raw = r.m->WorkingFile(c.raw);
        const QByteArray before = testsupport::ReadBytes(raw);
        ASSERT_TRUE(r.data.Saved()) << r.prompts.messages.join("\n").toStdString();
        ASSERT_GT(before.size(), 4000);

        r.prompts.messages.clear();
        r.main.notFoundReports = 0;
        r.prompts.saveAs = r.docs + "second.VN2";
        bool signalled = false;
        r.main.onProgress = [&](int phase, const QString&) {
            if (phase == 1 && !signalled && r.m->ApdProtocol->BytesTransferred() > 2000) {
                signalled = true;
                gauge.Signal(c.signal);
            }
        };
        ASSERT_TRUE(r.Download());
        ASSERT_TRUE(signalled);
        const QString all = r.prompts.messages.join("\n");
        EXPECT_TRUE(r.m->DownloadFailed);
        // The window keeps the first download.
        EXPECT_TRUE(r.data.FileName().endsWith("first.VN2")) << r.data.FileName().toStdString();
        EXPECT_FALSE(QFileInfo::exists(r.docs + "second.VN2"));
        EXPECT_FALSE(all.contains("downloaded memory is kept in")) << all.toStdString();
        EXPECT_EQ(testsupport::ReadBytes(raw), before) << "the last complete raw download is as it was";
        EXPECT_FALSE(QFileInfo::exists(raw + ".part"));
        const QString partial = r.m->WorkingFile(c.partial);
        const QByteArray came = testsupport::ReadBytes(partial);
        if (came.size() <= 2000) {
            ADD_FAILURE() << "what came was not kept: " << came.size() << " bytes\n" << all.toStdString();
            continue;
        }
        EXPECT_LT(came.size(), before.size());
        EXPECT_EQ(came, before.left(came.size()));
        EXPECT_TRUE(r.prompts.Shown(QDir::toNativeSeparators(partial))) << all.toStdString();
        EXPECT_TRUE(r.m->LastDownloadError.contains(QDir::toNativeSeparators(partial)));
        if (c.signal == SIGSTOP) {
            // The cause, then what the search found: no advice on cables
            // and batteries after it.
            qsizetype told = -1;
            for (qsizetype i = 0; i < r.prompts.messages.size(); ++i)
                if (r.prompts.messages[i].contains("Protocol finished: "))
                    told = i;
            ASSERT_GE(told, 0) << all.toStdString();
            EXPECT_TRUE(r.prompts.messages[told].contains("(no data came from the QUELD for")) << all.toStdString();
            EXPECT_TRUE(r.prompts.messages[told].endsWith("\n\nQUELD Not Found!!!")) << all.toStdString();
            EXPECT_EQ(r.main.notFoundReports, 0) << all.toStdString();
            EXPECT_EQ(r.prompts.messages.filter("QUELD Not Found").size(), 1) << all.toStdString();
        }
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
    }
}

// Every end of a download that woke the gauge puts it back to sleep before
// a question or a message waits for a person: the save question of the
// data window (whether it is then cancelled or answered), a gauge without
// readings, a transfer cancelled from the progress window.
TEST(DownloadEnds, TheGaugeSleepsBeforeAnythingWaitsForAPerson)
{
    enum class End { SaveQuestionCancelled, SaveQuestionAnswered, NoReadings, TransferCancelled };
    struct Case {
        const char* name;
        End end;
        const char* waits;  // the message that waits (empty: the save question)
    };
    const Case cases[] = {
        {"save question, Cancel", End::SaveQuestionCancelled, ""},
        {"save question, answered", End::SaveQuestionAnswered, ""},
        {"no readings", End::NoReadings, "QUELD contains no readings."},
        {"transfer cancelled", End::TransferCancelled, "Protocol finished: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        AskingDataWindow data;
        host::SetDataWindow(&data);
        ASSERT_TRUE(r.dev->MakeRecording(c.end == End::NoReadings ? 0 : c.end == End::TransferCancelled ? 3000 : 200));
        r.prompts.saveAs = r.docs + "well.VN2";
        int asked = 0;
        QList<bool> awakeWhenAsked;
        if (c.end == End::SaveQuestionCancelled || c.end == End::SaveQuestionAnswered) {
            auto* unsaved = new DFileVKT;
            unsaved->Saved = 0;
            data.ReplaceData(unsaved);
            ASSERT_FALSE(data.Saved());
        }
        data.onQuerySave = [&] {
            ++asked;
            awakeWhenAsked << r.sim.Awake();
            return c.end != End::SaveQuestionCancelled;
        };
        r.prompts.onMessage = [&](const QString&, const QString& text) {
            if (*c.waits && text.startsWith(c.waits))
                awakeWhenAsked << r.sim.Awake();
        };
        bool cancelled = false;
        if (c.end == End::TransferCancelled) {
            r.dev->SetPaceBaud(19200);
            r.main.onProgress = [&](int phase, const QString& title) {
                if (phase == 1 && title.startsWith("Bytes Transferred") && !cancelled) {
                    cancelled = true;
                    r.m->CancelProtocol();
                }
            };
        }
        ASSERT_TRUE(r.Download());
        const std::string all = r.prompts.messages.join("\n").toStdString();
        ASSERT_EQ(awakeWhenAsked.size(), 1) << all;
        EXPECT_FALSE(awakeWhenAsked[0]) << "the gauge is asleep when the person is asked";
        EXPECT_EQ(r.Commands().value(r.Commands().size() - 1), "PD") << r.Commands().join(' ').toStdString();
        EXPECT_FALSE(r.sim.Awake());
        if (c.end == End::SaveQuestionAnswered) {
            // Woken again, the download goes on to its end.
            EXPECT_EQ(r.dev->TransfersStarted(), 1);
            EXPECT_TRUE(data.Saved()) << all;
        }
        if (c.end == End::SaveQuestionCancelled) {
            EXPECT_EQ(r.dev->TransfersStarted(), 0);
        }
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.m->GetOpenCount(), 0);
        host::SetDataWindow(&r.data);
    }
}

// A listing that is not complete is told with the gauge asleep, with the
// clear after it and without.
TEST(DownloadEnds, AnIncompleteOrListingIsToldWithTheGaugeAsleep)
{
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        Rig r;
        ASSERT_TRUE(r.dev->MakeRecording(1000));
        r.dev->SetOrLines(950);
        QList<bool> awakeWhenTold;
        r.prompts.onMessage = [&](const QString&, const QString& text) {
            if (text.contains("The listing holds 950 of 1000 readings"))
                awakeWhenTold << r.sim.Awake();
        };
        ASSERT_TRUE(r.m->AcquirePort());
        const QString file = r.root.filePath("ORFILE.TXT");
        EXPECT_FALSE(restart ? r.m->DownloadORFileAndRestart(nullptr, file) : r.m->DownloadORFile(nullptr, file));
        r.m->ReleasePort();
        ASSERT_EQ(awakeWhenTold.size(), 1) << r.prompts.messages.join("\n").toStdString();
        EXPECT_FALSE(awakeWhenTold[0]);
        EXPECT_EQ(r.Commands().value(r.Commands().size() - 1), "PD");
        EXPECT_EQ(r.dev->Clears(), 0);
    }
}

// Each step of the progress gives one line: new bytes, or a further step
// of silence; between two steps the time left is not told again with
// another estimate.
TEST(DownloadEnds, EachProgressStepIsToldOnce)
{
    Rig r;
    ASSERT_TRUE(r.dev->MakeRecording(6000));
    // Paced, so that a block takes its time and the progress is asked for
    // many times within one.
    r.dev->SetPaceBaud(9600);
    r.m->ApdProtocol->SetStatusInterval(0);
    r.prompts.saveAs = r.docs + "well.VN2";
    ASSERT_TRUE(r.Download());
    ASSERT_TRUE(r.data.Saved()) << r.prompts.messages.join("\n").toStdString();
    static const QRegularExpression bytes(QStringLiteral("^Bytes Transferred:  (\\d+)"));
    const QStringList titles = Titles(r);
    QStringList withBytes;
    int estimates = 0;
    for (const QString& t : titles)
        if (bytes.match(t).hasMatch()) {
            withBytes << bytes.match(t).captured(1);
            if (t.endsWith(" left"))
                ++estimates;
        }
    ASSERT_GT(withBytes.size(), 2) << titles.join("\n").toStdString();
    ASSERT_GT(estimates, 0) << titles.join("\n").toStdString();
    int repeated = 0;
    for (qsizetype i = 1; i < withBytes.size(); ++i)
        if (withBytes[i] == withBytes[i - 1])
            ++repeated;
    EXPECT_EQ(repeated, 0) << titles.join("\n").toStdString();
}
