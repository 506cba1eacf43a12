// The program as a person or a script starts it: single instance, batch
// runs against the simulated gauge, exit statuses.
#include "TestSupport.h"
#include "platform/FileNames.h"
#include "platform/ModuleLoader.h"
#include "platform/SerialDevice.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "test_childdocs.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

QString Binary(const char* name) { return testsupport::BinaryFile(name); }

struct ProgramFixture : ::testing::Test {
    testsupport::TemporaryDir home;
    QProcessEnvironment env;
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(Binary("kestrom")));
        env = testsupport::NewHomeEnvironment(home.path());
    }
    // Runs to the end while this process keeps its own events flowing.
    int Run(QProcess& p, const QString& program, const QStringList& args, QString* err = nullptr)
    {
        p.setProcessEnvironment(env);
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted(30000));
        EXPECT_TRUE(testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 240000));
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Runs the program to its end with the simulated gauge on a link of
    // its own and COM30 pointed at it; -1 when the gauge did not start.
    int RunWithGauge(const QString& program, const QStringList& args, QString* err)
    {
        const QString link = home.filePath("ttyQUELD");
        QProcess sim;
        sim.setProcessEnvironment(env);
        sim.start(Binary("gaugesim"), {"--link", link, "--quiet"});
        if (!sim.waitForStarted(30000) || !testsupport::WaitFor([&] { return QFileInfo::exists(link); }, 60000)) {
            ADD_FAILURE() << "the simulated gauge did not start";
            return -1;
        }
        PointCom30At(link);
        QProcess p;
        const int code = Run(p, program, args, err);
        sim.kill();
        sim.waitForFinished(30000);
        return code;
    }
    void PointCom30At(const QString& path)
    {
        const QString dir = home.filePath("config/QUELD/Kestrom");
        QDir().mkpath(dir);
        ASSERT_TRUE(testsupport::WriteFileBytes((dir + "/KESTROM.INI").toStdString(),
                                                ("[PortMap]\r\nCOM30=" + path + "\r\n").toStdString()));
    }
};

TEST_F(ProgramFixture, SecondInstanceIsRefused)
{
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(Binary("kestrom"), {"/NS", "/NE"});
    ASSERT_TRUE(first.waitForStarted(30000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFileInfo::exists(home.filePath("run/Kestrom32.lock")) &&
                                                  QFileInfo(home.filePath("run/Kestrom32.lock")).size() > 0; }, 60000));
    // A batch run beside it fails at once and says why on standard error.
    QProcess second;
    QString err;
    EXPECT_EQ(Run(second, Binary("kestrom"), {"/NS"}, &err), 1);
    EXPECT_TRUE(err.contains("Kestrom32 Already Running!")) << err.toStdString();
    // A start that would have shown the window is refused too.
    QProcess third;
    EXPECT_EQ(Run(third, Binary("kestrom"), {"/NS", "/NE"}, &err), 0);
    EXPECT_TRUE(err.contains("Kestrom32 Already Running!")) << err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(30000);
}

TEST_F(ProgramFixture, BatchRunEndsByItself)
{
    QProcess p;
    EXPECT_EQ(Run(p, Binary("kestrom"), {"/NS", "/NU"}), 0);
    EXPECT_TRUE(QFileInfo::exists(home.filePath("config/QUELD/Kestrom/KESTROM.INI")));
}

// Switches the program does not know, and exports with no data file, fail
// the run with a message on standard error (no caption, no leading ": ").
TEST_F(ProgramFixture, BatchRunFailsLoudly)
{
    struct Case { QStringList args; const char* says; };
    const Case cases[] = {
        {{"/NS", "/XX"}, "Unknown command line switch /XX"},
        {{"/NS", "/ns"}, "Unknown command line switch /ns"},
        {{"/NS", "/OT"}, "/OT: no data file is open"},
    };
    for (const Case& c : cases) {
        QProcess p;
        QString err;
        EXPECT_EQ(Run(p, Binary("kestrom"), c.args, &err), 1) << c.says;
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        for (const QString& line : err.split('\n'))
            EXPECT_FALSE(line.startsWith(": ")) << line.toStdString();
    }
}

TEST_F(ProgramFixture, BatchDownloadWithoutGaugeFails)
{
    PointCom30At(home.filePath("no-such-port"));
    QProcess p;
    QString err;
    const int code = Run(p, Binary("kestrom"), {"/CP:COM30", "/NS", "/DF:" + home.filePath("Documents/WELL")}, &err);
    EXPECT_NE(code, 0) << err.toStdString();
    EXPECT_TRUE(QDir(home.filePath("Documents")).entryList({"*.VN2", "*.DLD"}).isEmpty());
}

TEST_F(ProgramFixture, UnattendedDownloadFromSimulatedGauge)
{
    if (!QFileInfo::exists(Binary("gaugesim")))
        GTEST_SKIP() << "no gaugesim";
    const QString docs = home.filePath("Documents");
    QString err;
    const int code = RunWithGauge(
        Binary("kestrom"), {"/CP:COM30", "/NS", "/DF:" + docs + "/WELL", "/OD:" + docs, "/ON:WELL-REPORT", "/OT", "/OA", "/OC"},
        &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    const QStringList vn2 = QDir(docs).entryList({"WELL *.VN2", "WELL *.DLD"});
    ASSERT_EQ(vn2.size(), 1) << QDir(docs).entryList().join(' ').toStdString() << "\n" << err.toStdString();
    // Batch saves are read-only (checked on the mode bits: root may write anyway).
    EXPECT_FALSE(QFileInfo(QDir(docs).filePath(vn2[0])).permissions() & QFileDevice::WriteOwner);
    const QStringList exports = QDir(docs).entryList({"WELL-REPORT*"});
    EXPECT_GE(exports.size(), 3) << exports.join(' ').toStdString();
}

// With KESTROM_REPORT_SHOWN set the program says on its standard output
// when its window has been painted and, opening a file, when the data
// window has painted the document, one line each; without it, nothing.
// (Whoever times the program ends there.)
TEST_F(ProgramFixture, SaysWhenItsWindowAndItsDocumentHaveBeenPainted)
{
    const QString file = home.filePath("Documents/DEEP WELL.VN2");
    ASSERT_TRUE(DFileVN2::WriteFrom(*childdocs::Doc1(), file.toStdString()));
    const QString window = "kestrom shown: main window";
    const QString document = "kestrom shown: document " + file;
    struct Case {
        const char* what;
        QStringList args;
        bool asked;
        QStringList lines;  // in this order, and no other such line
        bool endsItself;
    } cases[] = {
        {"a batch run", {"/NS", "/NU"}, true, {window}, true},
        {"a batch run, not asked", {"/NS", "/NU"}, false, {}, true},
        {"a file opened", {"/OF:" + file}, true, {window, document}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        QProcessEnvironment e = env;
        e.remove("KESTROM_REPORT_SHOWN");
        if (c.asked)
            e.insert("KESTROM_REPORT_SHOWN", "1");
        e.insert("KESTROM_NO_DEVICE_WATCH", "1");
        p.setProcessEnvironment(e);
        p.start(Binary("kestrom"), c.args);
        ASSERT_TRUE(p.waitForStarted(30000));
        QString out;
        auto said = [&] {
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
            QStringList lines;
            for (const QString& l : out.split('\n'))
                if (l.startsWith("kestrom shown: "))
                    lines << l;
            return lines;
        };
        if (c.endsItself) {
            EXPECT_TRUE(testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 240000));
            EXPECT_EQ(p.exitCode(), 0);
        } else {
            // Both lines came: the document is shown (the program then
            // waits for its user).
            EXPECT_TRUE(testsupport::WaitFor([&] { return said().size() >= c.lines.size(); }, 240000));
        }
        EXPECT_EQ(said(), c.lines) << out.toStdString();
        p.kill();
        p.waitForFinished(30000);
    }
}

// A data file whose name is not valid UTF-8 (Latin-1 letters) opens from
// the program's own command line, and the export named with it is made.
// The program then stays open for the person, and is ended here.
TEST_F(ProgramFixture, NameInAnyBytesOpensFromTheCommandLine)
{
    const std::string docs = home.filePath("Documents").toStdString();
    const std::string file = docs + "/WELL\xE9\xE8.VN2";
    auto doc = childdocs::Doc1();
    ASSERT_TRUE(DFileVN2::WriteFrom(*doc, file));
    const QString report = home.filePath("Documents/out.TXT");
    QProcess p;
    p.setProcessEnvironment(env);
    // The shell makes the name's bytes (QProcess would convert them).
    p.start("/bin/sh", {"-c", "exec \"$0\" /NS \"$(printf \"$1\")\" /OT /ON:out.TXT \"/OD:$2\"", Binary("kestrom"),
                        QString::fromLatin1("%1/WELL\\351\\350.VN2").arg(home.filePath("Documents")),
                        home.filePath("Documents")});
    ASSERT_TRUE(p.waitForStarted(30000));
    EXPECT_TRUE(testsupport::WaitFor([&] { return QFileInfo(report).size() > 0 || p.state() == QProcess::NotRunning; },
                                     240000));
    EXPECT_GT(QFileInfo(report).size(), 0) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
    p.kill();
    p.waitForFinished(30000);
}

// Started from a folder that is not the user's (a source checkout), the
// program works in the documents folder, where the files it names without
// a folder go; a command line that names a file relative to the folder it
// was started in keeps that folder, so the name means the file typed.
TEST_F(ProgramFixture, WorksInTheDocumentsFolderUnlessANameIsRelative)
{
    QTemporaryDir checkout;
    auto doc = childdocs::Doc1();
    ASSERT_TRUE(DFileVN2::WriteFrom(*doc, checkout.filePath("WELL.VN2").toStdString()));
    const QString docs = home.filePath("Documents/QUELD");
    const QString ini = home.filePath("config/QUELD/Kestrom/KESTROM.INI");
    struct Case {
        QStringList args;
        QString folder;
    };
    const Case cases[] = {
        {{"/NS", "/NE"}, docs},
        {{"/NS", checkout.filePath("WELL.VN2")}, docs},
        {{"/NS", "WELL.VN2"}, checkout.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QFile::remove(ini);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(checkout.path());
        p.start(Binary("kestrom"), c.args);
        ASSERT_TRUE(p.waitForStarted(30000));
        // The first start writes its settings once the window has painted:
        // the start-up is over by then.
        EXPECT_TRUE(testsupport::WaitFor([&] { return QFileInfo(ini).size() > 0 || p.state() == QProcess::NotRunning; },
                                         240000));
        const QString cwd = QFileInfo(QString("/proc/%1/cwd").arg(p.processId())).symLinkTarget();
        EXPECT_EQ(p.state(), QProcess::Running) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
        EXPECT_EQ(QDir(cwd).canonicalPath().toStdString(), QDir(c.folder).canonicalPath().toStdString());
        p.kill();
        p.waitForFinished(30000);
    }
}

// The program as installed, its modules in the folder its installation
// gives them beside its own: a copy of the built program there downloads
// from the simulated gauge through the serial module it loads from that
// folder. With the module missing, or open to changes by others, the port
// does not open and the run says why.
TEST_F(ProgramFixture, AnInstalledProgramOpensItsPortThroughItsOwnModuleOrSaysWhyNot)
{
    if (!QFileInfo::exists(Binary("gaugesim")))
        GTEST_SKIP() << "no gaugesim";
    testsupport::TemporaryDir prefix;
    const QString bin = prefix.filePath("bin");
    const QString program = bin + "/kestrom";
    const QString modules = platform::InstalledModuleFolder(bin);
    const QString module = modules + "/" + platform::kSerialModuleFile;
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(modules));
    for (const QString& folder : {bin, modules})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(QFile::copy(Binary("kestrom"), program));
    struct Case {
        const char* what;
        int mode;  // of the module; 0: there is none
        const char* says;
    } cases[] = {
        {"its module", 0644, nullptr},
        {"no module", 0, "the module %1 is missing"},
        {"a module others may change", 0664, "the module %1 may be changed by other users"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(module);
        if (c.mode) {
            ASSERT_TRUE(QFile::copy(testsupport::BinaryFile("modules/") + platform::kSerialModuleFile, module));
            ASSERT_EQ(::chmod(QFile::encodeName(module).constData(), mode_t(c.mode)), 0);
        }
        const QString docs = home.filePath(QStringLiteral("Documents/%1").arg(c.mode));
        ASSERT_TRUE(QDir().mkpath(docs));
        QString err;
        const int code = RunWithGauge(program, {"/CP:COM30", "/NS", "/DF:" + docs + "/WELL"}, &err);
        const QStringList saved = QDir(docs).entryList({"WELL *.VN2", "WELL *.DLD"});
        if (!c.says) {
            EXPECT_EQ(code, 0) << err.toStdString();
            EXPECT_EQ(saved.size(), 1) << err.toStdString();
            continue;
        }
        EXPECT_NE(code, 0);
        EXPECT_TRUE(saved.isEmpty());
        const QString says = QStringLiteral("the program's serial port support could not be loaded: ") +
                             QString::fromLatin1(c.says).arg(module);
        EXPECT_TRUE(err.contains(says)) << err.toStdString() << "\n  wanted: " << says.toStdString();
    }
}

// --help, -h and --version are told on standard output with status 0, and
// nothing else happens: no settings, no lock, no window.
TEST_F(ProgramFixture, HelpAndVersionAreToldAndEndWell)
{
    struct Case {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--help"}, "Usage: kestrom"}, {{"-h"}, "Usage: kestrom"}, {{"/NS", "--version"}, "kestrom "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        QString err;
        EXPECT_EQ(Run(p, Binary("kestrom"), c.args, &err), 0) << err.toStdString();
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(c.says)) << out.toStdString();
        EXPECT_FALSE(out.contains("was not opened")) << out.toStdString();
        if (c.args.contains("--version")) {
            EXPECT_TRUE(QRegularExpression("^kestrom \\d+\\.\\d+\\.\\d+\n$").match(out).hasMatch()) << out.toStdString();
        } else {
            EXPECT_TRUE(out.contains("/CP:COMn") && out.contains("/NE")) << out.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(home.filePath("config/QUELD/Kestrom/KESTROM.INI")));
        EXPECT_FALSE(QFileInfo::exists(home.filePath("run/Kestrom32.lock")));
    }
}

// The program as a person keeps it open, its windows' marks read as they
// come; ended when the test ends.
struct RunningProgram {
    QProcess process;
    QString out;
    bool Start(QProcessEnvironment env)
    {
        env.insert("KESTROM_REPORT_SHOWN", "1");
        env.insert("KESTROM_NO_DEVICE_WATCH", "1");
        process.setProcessEnvironment(env);
        process.start(Binary("kestrom"), {"/NS", "/NE"});
        return process.waitForStarted(30000) && testsupport::WaitFor([&] { return Shown("main window"); }, 240000);
    }
    // Whether the program has shown `what` by now.
    bool Shown(const QString& what)
    {
        out += QString::fromLocal8Bit(process.readAllStandardOutput());
        return out.split('\n').contains("kestrom shown: " + what);
    }
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGCONT);
            process.kill();
            process.waitForFinished(30000);
        }
    }
};

bool WriteWells(const QStringList& names)
{
    for (const QString& n : names)
        if (!DFileVN2::WriteFrom(*childdocs::Doc1(), n.toStdString()))
            return false;
    return true;
}

// While Kestrom runs, a second start with data files (bare, relative, with
// /GS as the Graph entry gives them) hands them to it: the running program
// opens each in its window, and the second start ends with status 0. A
// second start with nothing to hand over is told as before; one whose file
// is not there is told that the files were not taken, with status 1.
TEST_F(ProgramFixture, SecondStartHandsItsFilesToTheRunningProgram)
{
    const QString docs = home.filePath("Documents");
    const QString first = docs + "/DEEP WELL.VN2", second = docs + "/OTHER.VN2";
    ASSERT_TRUE(WriteWells({first, second}));
    RunningProgram running;
    ASSERT_TRUE(running.Start(env)) << running.out.toStdString();
    QString& out = running.out;
    auto shown = [&](const QString& what) { return running.Shown(what); };
    // The socket is the user's alone.
    EXPECT_EQ(QFileInfo(home.filePath("run/Kestrom32.socket")).permissions() & 0x0077, 0)
        << QDir(home.filePath("run")).entryList(QDir::System | QDir::Files).join(' ').toStdString();

    struct Case {
        const char* what;
        QStringList args;
        int status;
        QString opens;      // the document the running program shows, or none
        const char* says;   // on the second start's standard error, or nothing
    } cases[] = {
        {"a double-clicked file", {first}, 0, first, nullptr},
        {"the Graph entry, a relative name", {"/GS", "OTHER.VN2"}, 0, second, nullptr},
        {"nothing to hand over", {"/NS", "/NE"}, 0, QString(), "Kestrom32 Already Running!"},
        {"a file that is not there", {docs + "/GONE.VN2"}, 1, QString(), "did not take the files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        out.clear();
        QProcess p;
        p.setWorkingDirectory(docs);
        QString err;
        EXPECT_EQ(Run(p, Binary("kestrom"), c.args, &err), c.status) << err.toStdString();
        if (c.says) {
            EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        }
        if (!c.opens.isEmpty()) {
            EXPECT_TRUE(testsupport::WaitFor([&] { return shown("document " + c.opens); }, 240000)) << out.toStdString();
        }
        EXPECT_EQ(running.process.state(), QProcess::Running);
    }
}

// Without a runtime folder the socket lives beside the lock in the cache
// folder; one whose socket path is longer than a socket's name may be (a
// deep home folder) still takes a second start's files.
TEST_F(ProgramFixture, ADeepHomeFolderStillTakesASecondStartsFiles)
{
    const QString cache = home.filePath(QString(50, u'c') + "/" + QString(50, u'h'));
    ASSERT_TRUE(QDir().mkpath(cache));
    env.remove("XDG_RUNTIME_DIR");
    env.insert("XDG_CACHE_HOME", cache);
    ASSERT_GT(QFile::encodeName(cache + "/QUELD/Kestrom/Kestrom32.socket").size(), 108);
    const QString docs = home.filePath("Documents");
    const QString well = docs + "/DEEP HOME.VN2";
    ASSERT_TRUE(WriteWells({well}));
    RunningProgram running;
    ASSERT_TRUE(running.Start(env)) << running.out.toStdString();
    const QString firstSaid = QString::fromLocal8Bit(running.process.readAllStandardError());
    EXPECT_FALSE(firstSaid.contains("cannot hand its files over")) << firstSaid.toStdString();
    QProcess second;
    QString err;
    EXPECT_EQ(Run(second, Binary("kestrom"), {well}, &err), 0) << err.toStdString();
    EXPECT_TRUE(testsupport::WaitFor([&] { return running.Shown("document " + well); }, 240000)) << running.out.toStdString();
    EXPECT_EQ(running.process.state(), QProcess::Running);
}

// A second start beside a running program that cannot take its files (it
// is stopped, or busy before it serves) says within a few seconds that
// they were not opened and fails; the running program, once free, does
// not open them after all, and takes the next start's files as before.
TEST_F(ProgramFixture, ASecondStartWhoseFilesWereNotTakenSaysSo)
{
    const QString docs = home.filePath("Documents");
    const QString first = docs + "/NOT TAKEN.VN2", second = docs + "/TAKEN.VN2";
    ASSERT_TRUE(WriteWells({first, second}));
    RunningProgram running;
    ASSERT_TRUE(running.Start(env)) << running.out.toStdString();
    QString& out = running.out;
    auto shown = [&](const QString& what) { return running.Shown(what); };

    ASSERT_EQ(::kill(pid_t(running.process.processId()), SIGSTOP), 0);
    QProcess refused;
    QString err;
    EXPECT_EQ(Run(refused, Binary("kestrom"), {first}, &err), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("The files were not opened: the running program did not take the files within 5 s"))
        << err.toStdString();
    ASSERT_EQ(::kill(pid_t(running.process.processId()), SIGCONT), 0);

    QProcess taken;
    EXPECT_EQ(Run(taken, Binary("kestrom"), {second}, &err), 0) << err.toStdString();
    EXPECT_TRUE(testsupport::WaitFor([&] { return shown("document " + second); }, 240000)) << out.toStdString();
    EXPECT_FALSE(out.contains(first)) << out.toStdString();
    EXPECT_EQ(running.process.state(), QProcess::Running);
}

// A code image named on the command line (.OSA, .OSH: the desktop opens
// them with Kestrom) is not opened; without a desktop to show a window the
// run says on standard error what it is and where it goes, and fails.
TEST_F(ProgramFixture, CodeImageSaysWhereItGoes)
{
    const QString image = home.filePath("Documents/QUELD_JA.OSA");
    ASSERT_TRUE(testsupport::WriteBytes(image, ":00000001FF\r\n"));
    QProcess p;
    QString err;
    EXPECT_EQ(Run(p, Binary("kestrom"), {image}, &err), 1);
    EXPECT_TRUE(err.contains(image + " was not opened: it is a code image")) << err.toStdString();
    EXPECT_TRUE(err.contains("Flash Programming window")) << err.toStdString();
}

// /RD and /CP:COMn exist to save the settings: a batch run whose settings
// cannot be saved (no settings folder can be made) fails and says why.
TEST_F(ProgramFixture, BatchRunWhoseSettingsAreNotSavedFails)
{
    const QString notAFolder = home.filePath("config-file");
    ASSERT_TRUE(testsupport::WriteBytes(notAFolder, "a file where the settings' folder would go"));
    env.insert("XDG_CONFIG_HOME", notAFolder);
    for (const QStringList& args : {QStringList{"/RD", "/NU"}, QStringList{"/CP:COM30", "/NS"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        QString err;
        EXPECT_EQ(Run(p, Binary("kestrom"), args, &err), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("settings", Qt::CaseInsensitive)) << err.toStdString();
    }
}

// A first start that has nothing to report leaves no report file in the
// settings folder.
TEST_F(ProgramFixture, AFirstStartMakesNoEmptyBugReport)
{
    QProcess p;
    QString err;
    EXPECT_EQ(Run(p, Binary("kestrom"), {"/RD", "/NU"}, &err), 0) << err.toStdString();
    const QString dir = home.filePath("config/QUELD/Kestrom");
    EXPECT_TRUE(QFileInfo::exists(dir + "/KESTROM.INI"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/bugreport.txt"));
}

// A port argument that is not COM and a number chooses nothing: the run
// names it and fails, and the port saved before stays.
TEST_F(ProgramFixture, PortArgumentThatIsNoPortIsRefusedAndTheSavedPortKept)
{
    const QString dir = home.filePath("config/QUELD/Kestrom");
    QDir().mkpath(dir);
    const std::string ini = "[QUELD_II]\r\nCOM_port=30\r\n";
    for (const char* arg : {"/CP:COMO7", "/CP:COMX", "/CP:COM7X"}) {
        SCOPED_TRACE(arg);
        ASSERT_TRUE(testsupport::WriteFileBytes((dir + "/KESTROM.INI").toStdString(), ini));
        QProcess p;
        QString err;
        EXPECT_EQ(Run(p, Binary("kestrom"), {arg, "/NS"}, &err), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("\"%1\" is no COM port").arg(QString(arg).mid(4)))) << err.toStdString();
        const std::string after = testsupport::ReadFileBytes((dir + "/KESTROM.INI").toStdString());
        const size_t at = after.find("\nCOM_port=");
        ASSERT_NE(at, std::string::npos) << after;
        EXPECT_EQ(after.compare(at, 13, "\nCOM_port=30\r"), 0) << after;
    }
}

}  // namespace


namespace {

// Every name below `root`, as the file system has its bytes.
std::vector<std::string> NamesBelow(const QString& root)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(platform::FileNameBytes(root), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        names.push_back(it->path().string());
    return names;
}

bool NoReplacedName(const std::vector<std::string>& names)
{
    return std::none_of(names.begin(), names.end(), [](const std::string& n) {
        return n.find("\xEF\xBF\xBD") != std::string::npos || n.find('?') != std::string::npos;
    });
}

}  // namespace

// /DF: with a name whose bytes are not UTF-8 (Latin-1): the download is
// saved under those very bytes, read back and left read-only, and the run
// passes; no file is made under another name.
TEST_F(ProgramFixture, DownloadToALatinOneNameIsSavedReadBackAndReadOnly)
{
    if (!QFileInfo::exists(Binary("gaugesim")))
        GTEST_SKIP() << "no gaugesim";
    const QString docs = home.filePath("Documents");
    QString err;
    // The shell makes the name's bytes (QProcess would convert them).
    const int code = RunWithGauge(
        "/bin/sh", {"-c", "exec \"$0\" /CP:COM30 /NS \"/DF:$(printf \"$1\")\"", Binary("kestrom"), docs + "/Wr\\351p"}, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    const std::vector<std::string> names = NamesBelow(docs);
    std::vector<std::string> saved;
    for (const std::string& n : names)
        if (n.rfind(platform::FileNameBytes(docs) + "/Wr\xE9p", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".DLD")
            saved.push_back(n);
    ASSERT_EQ(saved.size(), 1u) << err.toStdString();
    struct stat st {};
    ASSERT_EQ(stat(saved[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    DFileVKT back;
    EXPECT_TRUE(DFileVN2::ReadInto(back, saved[0]));
    EXPECT_GT(back.RecordCount, 0);
    EXPECT_TRUE(NoReplacedName(names));
}

// A home or settings folder whose name is not UTF-8: the user's own
// KESTROM.INI is read and saved to, and no second tree is made under
// another name.
TEST_F(ProgramFixture, AHomeNotInUtf8ReadsTheUsersSettings)
{
    struct Case {
        const char* variable;
        const char* settingsBelow;  // where KESTROM.INI is, below the folder the variable names
    } cases[] = {
        {"XDG_CONFIG_HOME", "/QUELD/Kestrom"},
        {"HOME", "/.config/QUELD/Kestrom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        testsupport::TemporaryDir root;  // removed by its bytes: it holds a Latin-1 name
        const std::string folder = platform::FileNameBytes(root.path()) + "/h\xE9";
        const std::string ini = folder + c.settingsBelow + "/KESTROM.INI";
        std::filesystem::create_directories(folder + c.settingsBelow);
        ASSERT_TRUE(testsupport::WriteFileBytes(ini, "[QUELD_II]\r\nPressure_Units=1\r\n"));
        QProcessEnvironment e = env;
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"})
            e.remove(v);
        if (std::string(c.variable) != "HOME")
            e.insert("HOME", root.path());
        e.insert("KESTROM_NO_DEVICE_WATCH", "1");
        QProcess p;
        p.setProcessEnvironment(e);
        p.start("/bin/sh", {"-c", QString("%1=\"$(printf \"$1\")\" exec \"$0\" /NS /NU").arg(c.variable), Binary("kestrom"),
                            root.path() + "/h\\351"});
        ASSERT_TRUE(p.waitForStarted(30000));
        ASSERT_TRUE(testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 240000));
        EXPECT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
        // The settings the file held are kept, and the start's repair
        // wrote the rest into it.
        const std::string after = testsupport::ReadFileBytes(ini);
        EXPECT_NE(after.find("Pressure_Units=1\r\n"), std::string::npos) << after;
        EXPECT_NE(after.find("[Ports]\r\n"), std::string::npos) << after;
        EXPECT_TRUE(NoReplacedName(NamesBelow(root.path())));
    }
}
