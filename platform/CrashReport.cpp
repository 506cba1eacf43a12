#include "platform/CrashReport.h"

#include "platform/FileNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The settings folder, held open; the report file is made in it only when
// there is something to report (open and openat may be called from a
// signal handler).
int g_folderFd = -1;
QString g_path;
char g_header[256];
size_t g_headerLength = 0;
constexpr char kFileName[] = "bugreport.txt";

int OpenReport()
{
    return g_folderFd < 0 ? -1
                          : ::openat(g_folderFd, kFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                     0600);
}

void WriteAll(int fd, const char* s, size_t n)
{
    while (n > 0 && fd >= 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= size_t(w);
    }
}

void OnSignal(int sig)
{
    const int fd = OpenReport();
    if (fd >= 0) {
        WriteAll(fd, g_header, g_headerLength);
        const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGABRT ? "SIGABRT" : sig == SIGBUS ? "SIGBUS"
                         : sig == SIGFPE ? "SIGFPE" : sig == SIGILL ? "SIGILL" : "signal";
        WriteAll(fd, "Fatal signal: ", 14);
        WriteAll(fd, name, std::strlen(name));
        WriteAll(fd, "\n", 1);
        void* frames[64];
        const int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, fd);
        WriteAll(fd, "\n", 1);
        ::close(fd);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void OnTerminate()
{
    QString what = "Uncaught exception";
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            what += QString(": ") + ex.what();
        } catch (...) {
        }
    }
    AppendCrashReport(what);
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

}  // namespace

bool InstallCrashReport(const QString& folder, const QString& programName)
{
    if (folder.isEmpty())
        return false;
    const int fd = ::open(EncodeFileName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (g_folderFd >= 0)
        ::close(g_folderFd);
    g_folderFd = fd;
    g_path = QDir(folder).filePath(QString::fromLatin1(kFileName));
    // Said once at the head of a crash's report: which run it was. The
    // local time is written as Qt::ISODate writes it, through the C
    // library: Qt's first local time searches for the limits of the time
    // zone's rules, some tens of microseconds of every start.
    char started[32] = "";
    const time_t now = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) && std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        started[0] = '\0';
    const QByteArray header = ("---- " + programName + " crash report, process " +
                               QString::number(::getpid()) + " started " + QLatin1String(started) + "\n").toUtf8();
    g_headerLength = std::min(sizeof g_header, size_t(header.size()));
    std::memcpy(g_header, header.constData(), g_headerLength);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, OnSignal);
    std::set_terminate(OnTerminate);
    return true;
}

bool AppendCrashReport(const QString& what)
{
    const int fd = OpenReport();
    if (fd < 0)
        return false;
    const QByteArray text = ("---- " + QDateTime::currentDateTime().toString(Qt::ISODate) + " " + what +
                             "\n").toUtf8();
    WriteAll(fd, text.constData(), size_t(text.size()));
    ::close(fd);
    return true;
}

QString CrashReportPath() { return g_path; }

}  // namespace platform
