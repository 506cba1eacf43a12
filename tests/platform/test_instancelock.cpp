#include "platform/CrashReport.h"
#include "platform/InstanceLock.h"
#include "TestSupport.h"

#include "platform/HandOver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased)
{
    QTemporaryDir dir;
    platform::InstanceLock first("Kestrom32", dir.path());
    ASSERT_TRUE(first.Acquire()) << first.Error().toStdString();
    // Another process: flock locks belong to the open file, so a child
    // that opens the file anew sees the lock held.
    const pid_t child = fork();
    if (child == 0) {
        platform::InstanceLock second("Kestrom32", dir.path());
        _exit(!second.Acquire() && second.AlreadyRunning() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    first.Release();
    platform::InstanceLock third("Kestrom32", dir.path());
    EXPECT_TRUE(third.Acquire());
}

// The lock file holds its holder's process id and a line end, and only
// them, whatever an earlier holder left in it (a longer or a shorter id,
// nothing, no file at all).
TEST(InstanceLock, TheFileHoldsTheHoldersProcessIdOnly)
{
    const std::string own = std::to_string(::getpid()) + "\n";
    const struct {
        const char* what;
        std::optional<std::string> before;
    } cases[] = {
        {"no file yet", std::nullopt},
        {"an empty file", std::string()},
        {"a longer id", std::string(own.size() + 5, '9') + "\n"},
        {"a shorter id", std::string("7\n")},
        {"an id of the same length", std::string(own.size() - 1, '1') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string path = dir.filePath("Kestrom32.lock").toStdString();
        if (c.before) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, c.before->data(), c.before->size()), ssize_t(c.before->size()));
            ::close(fd);
        }
        platform::InstanceLock lock("Kestrom32", dir.path());
        ASSERT_TRUE(lock.Acquire()) << lock.Error().toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(path), own);
        lock.Release();
        EXPECT_EQ(testsupport::ReadFileBytes(path), own);
    }
}

TEST(InstanceLock, UnwritableFolderIsAnErrorNotARunningInstance)
{
    platform::InstanceLock lock("Kestrom32", "/nonexistent/folder");
    EXPECT_FALSE(lock.Acquire());
    EXPECT_FALSE(lock.AlreadyRunning());
    EXPECT_FALSE(lock.Error().isEmpty());
}

// An environment variable set, or unset, for one test's time.
class Variable {
public:
    Variable(const char* name, const std::optional<QByteArray>& value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~Variable()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// The lock and the socket live in the user's runtime folder only when it
// is the user's own and closed to others; otherwise in a private folder
// made in the user's cache folder, never in a folder others may write.
TEST(InstanceLock, LivesOnlyInAFolderOfTheUsersOwn)
{
    QTemporaryDir home;
    const QString run = home.filePath("run"), open = home.filePath("open"), link = home.filePath("link");
    ASSERT_TRUE(QDir().mkdir(run) && QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 01777), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(run).constData(), QFile::encodeName(link).constData()), 0);
    const QString privateFolder = home.filePath(".cache/QUELD/Kestrom");
    struct Case {
        const char* what;
        std::optional<QByteArray> runtime;
        QString expected;
    } cases[] = {
        {"the user's runtime folder", QFile::encodeName(run), run},
        {"no runtime folder (cron, su, ssh)", std::nullopt, privateFolder},
        {"a runtime folder every user may write", QFile::encodeName(open), privateFolder},
        {"a runtime folder that is a link", QFile::encodeName(link), privateFolder},
        {"a relative runtime folder", QByteArray("run"), privateFolder},
    };
    const Variable homeVar("HOME", QFile::encodeName(home.path()));
    const Variable cacheVar("XDG_CACHE_HOME", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Variable runtimeVar("XDG_RUNTIME_DIR", c.runtime);
        QString why;
        EXPECT_EQ(platform::InstanceFolder(&why), c.expected) << why.toStdString();
        EXPECT_EQ(ModeOf(c.expected) & 07777, 0700u);
        platform::InstanceLock lock("Kestrom32");
        EXPECT_TRUE(lock.Acquire()) << lock.Error().toStdString();
        EXPECT_EQ(lock.Path(), c.expected + "/Kestrom32.lock");
        platform::HandOverServer server("Kestrom32");
        EXPECT_EQ(server.Path(), c.expected + "/Kestrom32.socket");
    }
    EXPECT_TRUE(QDir(open).isEmpty());
    // A private folder that others were let into is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(privateFolder).constData(), 0755), 0);
    const Variable runtimeVar("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(platform::InstanceFolder(), privateFolder);
    EXPECT_EQ(ModeOf(privateFolder) & 07777, 0700u);
}

// A lock file planted as a link is never followed (the file it leads to is
// left as it was); a lock of another user's, or a folder others may write,
// is refused with its reason, never taken for a running program.
TEST(InstanceLock, APlantedLinkOrAnotherUsersLockIsRefused)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.txt");
    ASSERT_TRUE(testsupport::WriteBytes(victim, "the user's own data"));
    const QString folder = dir.filePath("run");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QByteArray lockName = QFile::encodeName(folder + "/Kestrom32.lock");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), lockName.constData()), 0);
    {
        platform::InstanceLock lock("Kestrom32", folder);
        EXPECT_FALSE(lock.Acquire());
        EXPECT_FALSE(lock.AlreadyRunning());
        EXPECT_TRUE(lock.Error().contains("is a link")) << lock.Error().toStdString();
    }
    EXPECT_EQ(testsupport::ReadBytes(victim), "the user's own data");
    ASSERT_EQ(::unlink(lockName.constData()), 0);

    if (::geteuid() == 0) {
        // Another user's lock file, held by that user's process.
        ASSERT_TRUE(testsupport::WriteBytes(folder + "/Kestrom32.lock", "4242\n"));
        ASSERT_EQ(::chown(lockName.constData(), 65534, 65534), 0);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            ::close(ready[0]);
            // Taken before the user is changed: the folder is closed to it.
            const int fd = ::open(lockName.constData(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                _exit(3);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                _exit(2);
            (void)!::write(ready[1], "L", 1);
            ::pause();
            _exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        platform::InstanceLock lock("Kestrom32", folder);
        EXPECT_FALSE(lock.Acquire());
        EXPECT_FALSE(lock.AlreadyRunning());
        EXPECT_TRUE(lock.Error().contains("not a plain file of the user's own")) << lock.Error().toStdString();
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        EXPECT_EQ(testsupport::ReadBytes(folder + "/Kestrom32.lock"), "4242\n");
        ::unlink(lockName.constData());
    }

    // A folder every user may write holds no lock of ours.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    platform::InstanceLock shared("Kestrom32", folder);
    EXPECT_FALSE(shared.Acquire());
    EXPECT_FALSE(shared.AlreadyRunning());
    EXPECT_TRUE(shared.Error().contains("closed to others")) << shared.Error().toStdString();
    EXPECT_FALSE(QFile::exists(folder + "/Kestrom32.lock"));
}

// The report file is made only when there is something to report, and it
// is the owner's alone whatever the umask.
// A fatal signal's report starts with the run it was: the program, its
// process and its start in local time, as Qt::ISODate writes it.
TEST(CrashReport, AFatalSignalsReportSaysWhichRunItWas)
{
    QTemporaryDir dir;
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const pid_t child = fork();
    if (child == 0) {
        if (!platform::InstallCrashReport(dir.path(), "kestrom"))
            _exit(2);
        std::raise(SIGILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGILL) << status;
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QString text = QString::fromStdString(testsupport::ReadFileBytes(dir.filePath("bugreport.txt").toStdString()));
    const QString head = QStringLiteral("---- kestrom crash report, process %1 started ").arg(child);
    ASSERT_TRUE(text.startsWith(head)) << text.toStdString();
    const QString started = text.mid(head.size()).section(u'\n', 0, 0);
    const QDateTime at = QDateTime::fromString(started, Qt::ISODate);
    ASSERT_TRUE(at.isValid()) << started.toStdString();
    EXPECT_EQ(at.toString(Qt::ISODate), started);
    EXPECT_LE(before, at);
    EXPECT_LE(at, after);
    EXPECT_TRUE(text.section(u'\n', 1, 1).startsWith("Fatal signal: SIGILL")) << text.toStdString();
}

TEST(CrashReport, AppendsToBugReport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(platform::InstallCrashReport(dir.path(), "kestrom"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("bugreport.txt")));
    const mode_t old = ::umask(0);
    EXPECT_TRUE(platform::AppendCrashReport("test entry"));
    ::umask(old);
    const std::string text = testsupport::ReadFileBytes(dir.filePath("bugreport.txt").toStdString());
    EXPECT_NE(text.find("test entry"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("bugreport.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_TRUE(platform::AppendCrashReport("second entry"));
    const std::string both = testsupport::ReadFileBytes(dir.filePath("bugreport.txt").toStdString());
    EXPECT_NE(both.find("test entry"), std::string::npos);
    EXPECT_NE(both.find("second entry"), std::string::npos);
}

}  // namespace
