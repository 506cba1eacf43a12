#include "platform/CrashReport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstring>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int g_fd = -1;
QString g_path;
char g_header[256];
size_t g_headerLength = 0;

void WriteAll(const char* s, size_t n)
{
    while (n > 0 && g_fd >= 0) {
        const ssize_t w = ::write(g_fd, s, n);
        if (w <= 0)
            return;
        s += w;
        n -= size_t(w);
    }
}

void OnSignal(int sig)
{
    if (g_fd >= 0) {
        WriteAll(g_header, g_headerLength);
        const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGABRT ? "SIGABRT" : sig == SIGBUS ? "SIGBUS"
                         : sig == SIGFPE ? "SIGFPE" : sig == SIGILL ? "SIGILL" : "signal";
        WriteAll("Fatal signal: ", 14);
        WriteAll(name, std::strlen(name));
        WriteAll("\n", 1);
        void* frames[64];
        const int n = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, n, g_fd);
        WriteAll("\n", 1);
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
    const QString path = QDir(folder).filePath("bugreport.txt");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = fd;
    g_path = path;
    const QByteArray header = ("---- " + programName + " crash report, process " +
                               QString::number(::getpid()) + " started " +
                               QDateTime::currentDateTime().toString(Qt::ISODate) + "\n").toUtf8();
    g_headerLength = std::min(sizeof g_header, size_t(header.size()));
    std::memcpy(g_header, header.constData(), g_headerLength);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, OnSignal);
    std::set_terminate(OnTerminate);
    return true;
}

bool AppendCrashReport(const QString& what)
{
    if (g_fd < 0)
        return false;
    const QByteArray text = ("---- " + QDateTime::currentDateTime().toString(Qt::ISODate) + " " + what +
                             "\n").toUtf8();
    WriteAll(text.constData(), size_t(text.size()));
    return true;
}

QString CrashReportPath() { return g_path; }

}  // namespace platform
