/*
 * Converts file names between the system's bytes and QString, and asks the file system by those
 * bytes. DecodeFileName and EncodeFileName are the pair the rest is built on: names from the
 * arguments, the environment and getcwd come in through the first, and the system calls get their
 * paths from the second. The folder functions build on each other, from one environment variable
 * to the home folder to the XDG and standard folders.
 */
#include "platform/FileNames.h"

#include "platform/core/SafeSave.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Gives device:inode:size:mtime:ctime, each time as seconds.nanoseconds. The separators keep 1 and
// 23 apart from 12 and 3. The ctime shows a change even where the size is the same and the mtime
// was set back.
QByteArray StatKey(const struct ::stat& st)
{
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ':' + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) +
           '.' + QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

QByteArray StatKeyOf(const QString& name)
{
    // stat follows links, so the key is that of a link's target. Any failure, such as a folder
    // that may not be searched, gives "-" as well.
    struct ::stat st {};
    if (name.isEmpty() || ::stat(EncodeFileName(name).constData(), &st) != 0)
        return QByteArrayLiteral("-");
    return StatKey(st);
}

namespace {

constexpr char16_t kStrayBase = 0xDC00;  // + the byte (0x80 to 0xFF)

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
int SequenceAt(const unsigned char* p, qsizetype left)
{
    // Reads p[0] unchecked, so left must be at least 1.
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int n;
    char32_t v;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        v = c & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // A longer form than needed is refused by its value: E0 80 AF decodes to 0x2F, which is below
    // 0x800. C3 A9 gives 0xE9 and counts as 2 bytes.
    if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const int n = SequenceAt(p + i, size - i);
        // Only one byte is taken as stray, and the next is tried afresh: the byte E9 becomes
        // U+DCE9, and ED A0 80 becomes three stray units.
        if (n == 0) {
            out.append(QChar(char16_t(kStrayBase + p[i])));
            ++i;
            continue;
        }
        out.append(QString::fromUtf8(reinterpret_cast<const char*>(p + i), n));
        i += n;
    }
    return out;
}

QByteArray EncodeFileName(const QString& name)
{
    bool stray = false;
    // A quick test that may say yes too often: U+1F480 is the pair D83D DC80, whose second half
    // lies in the range. The loop below tells such pairs from stray bytes.
    for (QChar c : name) {
        if (c.unicode() >= kStrayBase + 0x80 && c.unicode() <= kStrayBase + 0xFF) {
            stray = true;
            break;
        }
    }
    if (!stray)
        return name.toUtf8();
    QByteArray out;
    // One code unit needs at most 3 bytes of UTF-8; a surrogate pair needs 4 for its two units.
    out.reserve(name.size() * 3);
    const qsizetype size = name.size();
    qsizetype run = 0;  // start of the text not yet written
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = name.at(i).unicode();
        // A stray byte is a low surrogate with no high one before it.
        const bool lone = u >= kStrayBase + 0x80 && u <= kStrayBase + 0xFF &&
                          !(i > 0 && name.at(i - 1).isHighSurrogate());
        if (!lone)
            continue;
        // The text before the stray byte is converted in one piece, so pairs stay whole. For "a",
        // U+DCE9, "b" this writes "a", then the byte E9, and "b" follows after the loop.
        out += QStringView(name).mid(run, i - run).toUtf8();
        out += char(u - kStrayBase);
        run = i + 1;
    }
    out += QStringView(name).mid(run).toUtf8();
    return out;
}

QStringList ArgumentsFromArgv(int argc, const char* const* argv)
{
    QStringList out;
    // Stops at argc or at a null pointer, whichever comes first; a null argv gives an empty list.
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        out << DecodeFileName(QByteArrayView(argv[i]));
    return out;
}

bool NameExists(const QString& name)
{
    struct stat st {};
    return ::lstat(EncodeFileName(name).constData(), &st) == 0;
}

bool IsFolderName(const QString& name)
{
    struct stat st {};
    return ::stat(EncodeFileName(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}


QString CurrentFolderName()
{
    QByteArray buffer(4096, '\0');
    for (int i = 0; i < 4; ++i) {
        if (::getcwd(buffer.data(), size_t(buffer.size())))
            return DecodeFileName(QByteArrayView(buffer.constData()));
        if (errno != ERANGE)
            return QString();
        // The tries use 4096, 16384, 65536 and 262144 bytes; a path too long for the last gives an
        // empty name.
        buffer.resize(buffer.size() * 4);
    }
    return QString();
}

QString EnvironmentFileName(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? DecodeFileName(QByteArrayView(value)) : QString();
}

QString HomeFolderName()
{
    const QString home = EnvironmentFileName("HOME");
    return home.isEmpty() ? QDir::homePath() : QDir::cleanPath(home);
}

QString XdgFolderName(const char* variable, const char* underHome)
{
    const QString env = EnvironmentFileName(variable);
    // A relative path in the variable is ignored, as it would depend on the current folder.
    if (!env.isEmpty() && QDir::isAbsolutePath(env))
        return QDir::cleanPath(env);
    const QString home = HomeFolderName();
    return home.isEmpty() || home == QLatin1String("/") ? QString() : home + QLatin1String(underHome);
}

QString StandardFolderName(int location)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location));
    const QString home = HomeFolderName(), asQtReadsIt = QDir::homePath();
    if (home == asQtReadsIt || folder.isEmpty())
        return folder;
    if (folder == asQtReadsIt)
        return home;
    // The slash keeps a home of /home/al from matching /home/alice; the home folder itself was
    // dealt with just above.
    if (folder.startsWith(asQtReadsIt + u'/'))
        return home + folder.mid(asQtReadsIt.size());
    return folder;
}

bool MakeNameReadOnly(const QString& name) { return ::MakeReadOnly(FileNameBytes(name)); }

void MakeNameWritable(const QString& name)
{
    const QByteArray bytes = EncodeFileName(name);
    struct stat st {};
    // The mask drops the file type bits and keeps the permissions and special bits: 0444 becomes
    // 0644.
    if (::stat(bytes.constData(), &st) == 0)
        ::chmod(bytes.constData(), (st.st_mode & 07777) | S_IWUSR);
}

bool RemoveName(const QString& name) { return ::unlink(EncodeFileName(name).constData()) == 0; }

// bytes must not be null, while error may be. On failure *bytes keeps its old content, since it is
// set only after the whole file was read.
bool ReadNamedFile(const QString& name, QByteArray* bytes, QString* error)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe. The type is
    // then checked on the open descriptor, so it is that of the very file being read.
    const int fd = ::open(EncodeFileName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // EINVAL stands for an opened name that is not a regular file. errno is taken before
        // close, which may change it.
        const int err = fd < 0 ? errno : EINVAL;
        if (fd >= 0)
            ::close(fd);
        if (error)
            *error = err == EINVAL ? QStringLiteral("it is no plain file") : QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    QByteArray out;
    char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        // A signal interrupted the read before any byte came, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int err = errno;
            ::close(fd);
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(err));
            return false;
        }
        if (got == 0)
            break;
        out.append(block, got);
    }
    ::close(fd);
    *bytes = std::move(out);
    return true;
}

}  // namespace platform
