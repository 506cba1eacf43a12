#include "platform/InstanceLock.h"

#include "platform/FileNames.h"
#include "platform/core/Folders.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString Errno(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

bool IsPrivateFolder(const QString& folder, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    struct stat st {};
    if (::lstat(EncodeFileName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(QStringLiteral("%1 is no folder").arg(folder));
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return fail(QStringLiteral("%1 is not the user's own folder, closed to others").arg(folder));
    return true;
}

QString InstanceFolder(QString* why)
{
    const QString runtime = EnvironmentFileName("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/') && IsPrivateFolder(runtime))
        return runtime;
    const QString cache = XdgFolderName("XDG_CACHE_HOME", "/.cache");
    if (cache.isEmpty()) {
        if (why)
            *why = QStringLiteral("there is no runtime folder of the user's own, and no home folder");
        return QString();
    }
    const QString folder = QDir::cleanPath(cache + QStringLiteral("/QUELD/Kestrom"));
    std::string made;
    if (!MakeFolders(FileNameBytes(folder), FolderAccess::Private, &made)) {
        if (why)
            *why = QString::fromStdString(made);
        return QString();
    }
    // A folder of the user's own made before with wider access is closed;
    // one that is not the user's own is never used.
    struct stat st {};
    const QByteArray bytes = EncodeFileName(folder);
    if (::lstat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        ::chmod(bytes.constData(), st.st_mode & 0700);
    return IsPrivateFolder(folder, why) ? folder : QString();
}

InstanceLock::InstanceLock(const QString& name, const QString& folder)
{
    QString why;
    m_folder = folder.isEmpty() ? InstanceFolder(&why) : folder;
    if (m_folder.isEmpty())
        m_error = QStringLiteral("Cannot make the lock file: %1").arg(why);
    else
        m_path = QDir(m_folder).filePath(name + ".lock");
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire()
{
    if (m_fd >= 0)
        return true;
    m_alreadyRunning = false;
    if (m_folder.isEmpty())
        return false;
    QString why;
    if (!IsPrivateFolder(m_folder, &why)) {
        m_error = QStringLiteral("Cannot make the lock file %1: %2").arg(m_path, why);
        return false;
    }
    // Never through a link, never a device or a pipe that waits.
    const QByteArray p = EncodeFileName(m_path);
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int err = errno;
        m_error = err == ELOOP ? QStringLiteral("The lock file %1 is a link; remove it and start again").arg(m_path)
                               : QStringLiteral("Cannot create the lock file %1: %2").arg(m_path, Errno(err));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        m_error = QStringLiteral("The lock file %1 is not a plain file of the user's own; remove it and start again").arg(m_path);
        return false;
    }
    if ((st.st_mode & 077) != 0)
        (void)::fchmod(fd, 0600);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            m_alreadyRunning = true;
        else
            m_error = QString("Cannot lock %1: %2").arg(m_path, Errno(errno));
        ::close(fd);
        return false;
    }
    // The holder's process id, for people looking at the file: written
    // over the one before, and the file cut after it only when the one
    // before was longer. (Cutting the file to nothing before each write
    // has the file system write it out to the disk when it is closed, and
    // the next start's cut then waits for that write: milliseconds on a
    // lock file on disk.)
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + "\n";
    const ssize_t w = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    const off_t written = w > 0 ? off_t(w) : 0;
    if (st.st_size > written)
        (void)!::ftruncate(fd, written);
    m_fd = fd;
    return true;
}

void InstanceLock::Release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform
