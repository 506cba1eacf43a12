/*
 * Gives tests their paths, file bytes, a private home, waits that keep Qt's events flowing, and
 * checks on modes, clocks and file opens. Two helpers run the test program again as a child: an
 * environment variable marks the child, a gtest filter picks its test, and the parent judges it by
 * how it exits. Clean-up of a temporary folder joins three other helpers: it waits until no
 * process names a path inside, then removes the tree. Much of this needs Linux, through /proc,
 * inotify and unshare.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ftw.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::string SourceDir() { return KESTROM_SOURCE_DIR; }
std::string BinaryDir() { return KESTROM_BINARY_DIR; }

// The macros must be string literals, since they are joined with "/" at compile time.
QString SourceFile(const char* sub) { return QStringLiteral(KESTROM_SOURCE_DIR "/") + QString::fromUtf8(sub); }
QString BinaryFile(const char* sub) { return QStringLiteral(KESTROM_BINARY_DIR "/") + QString::fromUtf8(sub); }

std::string SourcePath(const std::string& sub)
{
    return SourceDir() + "/tests/" + sub;
}

TinyTmpfsRun RunUnderTinyTmpfs(const std::string& childFilter)
{
    TinyTmpfsRun run;
    // A trial run first: where unshare is missing or not permitted, the caller gets a reason to
    // skip instead of a failed child.
    if (std::system("unshare -m --propagation private true >/dev/null 2>&1") != 0) {
        run.skip = "unshare(1) not available";
        return run;
    }
    QTemporaryDir dir;
    // The child's own temporary files (its test home above all, which a
    // child that may not mount leaves when it ends at once) go in a folder
    // this process takes away.
    QTemporaryDir childTmp;
    // Resolved before the fork: once the child has become unshare, /proc/self/exe would name that
    // program instead of this one.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=" + childFilter;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KESTROM_TINY_TMPFS", dir.path().toLocal8Bit().constData(), 1);
        setenv("TMPDIR", childTmp.path().toLocal8Bit().constData(), 1);
        execlp("unshare", "unshare", "-m", "--propagation", "private", self.c_str(), filter.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when execlp fails. _exit runs no destructors, so the child does not remove
        // the folders the parent still owns. 77 is the code the parent reads as a skip.
        _exit(77);
    }
    int status = 0;
    // A failed fork or a child killed by a signal returns the result with neither a skip reason
    // nor an exit status filled in.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return run;
    if (WEXITSTATUS(status) == 77)
        run.skip = "no tmpfs mount allowed here";
    else
        run.exitStatus = WEXITSTATUS(status);
    return run;
}

bool WaitFor(const std::function<bool()>& pred, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!pred()) {
        // The condition is asked once more after the limit, so one that came true during the last
        // turn still counts. With a limit of 0 it is asked twice and no events run.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

std::string ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // The flush brings out write errors that buffering would otherwise hide until after the
    // return.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes)
{
    // Does not create the folder, unlike WriteBytes: a missing one gives false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool HaveProgram(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

std::string IntelHexRecord(int type, int address, const std::vector<int>& data, int count)
{
    // A count passed in is written as it stands, even if it does not match the data, and the
    // checksum is made to fit it.
    if (count < 0)
        count = int(data.size());
    // The sum takes in the count, both address bytes, the type and the data. Type 0 at address
    // 0x0100 with 0x12 and 0x34 adds up to 0x49, so the checksum is 0xB7 and the record is
    // ":020100001234B7".
    int sum = count + (address >> 8) + (address & 0xFF) + type;
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", unsigned(count), unsigned(address), unsigned(type));
    std::string s = buf;
    for (int b : data) {
        std::snprintf(buf, sizeof buf, "%02X", unsigned(b));
        s += buf;
        sum += b;
    }
    // The outer mask matters when the low byte of the sum is 0: 0x100 then becomes 00 instead of
    // three digits.
    std::snprintf(buf, sizeof buf, "%02X", unsigned((0x100 - (sum & 0xFF)) & 0xFF));
    return s + buf;
}

void WaitForHelpersIn(const QString& folder)
{
    // The outcome is not passed on: after a minute the caller goes ahead even if a process is
    // still there.
    WaitFor([&] { return !ProcessWorksIn(folder); }, 60000);
}

bool RemoveTreeByBytes(const QString& folder)
{
    const QByteArray root = QFile::encodeName(folder);
    struct stat st {};
    // A folder that is not there counts as removed; any other error does not.
    if (::lstat(root.constData(), &st) != 0)
        return errno == ENOENT;
    ::nftw(
        root.constData(),
        [](const char* path, const struct stat*, int, FTW*) {
            ::remove(path);
            // Zero keeps the walk going past an entry that could not be removed; the lstat at the
            // end decides the result.
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
    // FTW_DEPTH visits the contents before their folder, as remove() takes only empty folders.
    // FTW_PHYS does not follow symbolic links, so a link goes and its target stays.
    return ::lstat(root.constData(), &st) != 0;
}

TemporaryDir::~TemporaryDir()
{
    if (!isValid() || !autoRemove())
        return;
    // Waiting comes first: a helper still at work could put new files into the tree while it is
    // being removed.
    WaitForHelpersIn(path());
    RemoveTreeByBytes(path());
}

ScopedVariable::ScopedVariable(const char* name, const QByteArray& value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedVariable::~ScopedVariable()
{
    // qgetenv gives an empty value both for an unset and for an empty variable; the flag tells
    // them apart, so an unset one is unset again.
    if (had_)
        qputenv(name_, old_);
    else
        qunsetenv(name_);
}

QProcessEnvironment NewHomeEnvironment(const QString& home)
{
    QDir dir(home);
    for (const char* sub : {"config", "data", "cache", "run", "Documents"})
        dir.mkpath(QString::fromLatin1(sub));
    // A runtime directory has to be accessible to its owner alone, and Qt checks this.
    QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Changes go into a copy meant for a child process; this process keeps its own environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("XDG_DOCUMENTS_DIR", dir.filePath("Documents"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

bool ProcessWorksIn(const QString& folder)
{
    // The closing slash keeps "/tmp/a" from matching "/tmp/ab/x". An argument that is just the
    // folder itself does not match either.
    const QByteArray prefix = QDir::cleanPath(folder).toLocal8Bit() + '/';
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid[0].isDigit())
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process may have ended since the listing; it is passed over.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The arguments are separated by null bytes. Only one that starts with the folder counts,
        // so "--out=/tmp/a/x" is not found. This process's own arguments are looked at too.
        for (const QByteArray& arg : f.readAll().split('\0'))
            if (arg.startsWith(prefix))
                return true;
    }
    return false;
}

unsigned ModeOf(const QString& path)
{
    struct stat st {};
    // lstat reads a symbolic link itself, not its target. A failure gives all bits set, which no
    // real mode can equal.
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : unsigned(-1);
}

QStringList WritableByOthers(const QString& root, int* seen)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Added to, not reset, so the caller sets it to zero first; it shows whether an empty
        // result came from looking at anything.
        if (seen)
            ++*seen;
        if (ModeOf(path) & 0002)
            out << path;
    }
    return out;
}

std::string ClockWasSetBetween(const QDateTime& read, const QDateTime& readFrom, const QDateTime& readTo,
                               const QDateTime& setFrom, const QDateTime& setTo)
{
    // A clock given the time of setFrom but started only at setTo runs behind by this span, so the
    // lower bound allows for it. Set from 12:00:00 to 12:00:03 and read from 12:00:10 to 12:00:11,
    // it may show 12:00:05 to 12:00:12. An empty string means it fits.
    const qint64 span = setFrom.msecsTo(setTo);
    const QDateTime earliest = readFrom.addMSecs(-span - 2000);
    const QDateTime latest = readTo.addMSecs(1000);
    if (read >= earliest && read <= latest)
        return {};
    const auto at = [](const QDateTime& t) { return t.toString(Qt::ISODateWithMs).toStdString(); };
    return "the clock read " + at(read) + ", not from " + at(earliest) + " to " + at(latest) +
           " (set from " + at(setFrom) + " to " + at(setTo) + ", read from " + at(readFrom) + " to " +
           at(readTo) + ")";
}

std::string ClockWasSetBetween(const std::function<QDateTime()>& readClock, const QDateTime& setFrom,
                               const QDateTime& setTo)
{
    // Taken before the clock is read, and the other bound after it, so a slow read widens the
    // range instead of failing the check.
    const QDateTime readFrom = QDateTime::currentDateTime();
    const QDateTime read = readClock();
    return ClockWasSetBetween(read, readFrom, QDateTime::currentDateTime(), setFrom, setTo);
}

// Non-blocking, so that Names() returns when no events are waiting; close-on-exec, so that
// programs started by the test do not inherit the descriptor.
OpensIn::OpensIn(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    // Covers the folder and its direct entries, not what lies in subfolders.
    if (fd_ >= 0)
        inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
}

OpensIn::~OpensIn()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QStringList OpensIn::Names()
{
    QStringList out;
    alignas(inotify_event) char buf[4096];
    ssize_t got = 0;
    // Reading uses events up, so each call gives the opens since the one before. An empty queue
    // makes read() return -1 and ends the loop, as does a descriptor that never opened.
    while (fd_ >= 0 && (got = ::read(fd_, buf, sizeof buf)) > 0)
        for (char* p = buf; p < buf + got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            out << (e->len ? QString::fromUtf8(e->name) : QStringLiteral("(the folder)"));
            // Events vary in size: the name's length, padding included, follows the fixed part and
            // leads to the next event.
            p += sizeof(inotify_event) + e->len;
        }
    return out;
}

bool InACopyWithoutModules() { return qEnvironmentVariableIsSet("KESTROM_TEST_COPY_WITHOUT_MODULES"); }

void RunInACopyWithoutModules(const char* test)
{
    TemporaryDir bin;
    const QString copy = bin.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // The copy is alone in its new folder, so nothing that lay beside the program is found next to
    // it.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/proc/self/exe"), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTROM_TEST_COPY_WITHOUT_MODULES"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(copy, {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    // A failed ASSERT leaves only this function; the calling test runs on unless it checks for
    // that.
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(p.waitForFinished(240000));
    const QString out = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough: a filter that matches no test also exits with 0, but then
    // reports 0 tests passed.
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

}  // namespace testsupport
