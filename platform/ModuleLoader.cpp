/*
 * Loads the program's plug-in libraries on demand and hands back the interface pointer each one
 * exports. The typed loaders at the end call LoadModule, which holds a mutex, looks in a map of
 * interfaces already obtained and otherwise passes ModuleFolder's answer to LoadModuleFrom. That
 * function checks folder and file through open descriptors before any module code runs, then loads
 * the library, calls its entry function and compares versions. Failures travel back as a null
 * pointer with a sentence in *why; only successes enter the map.
 */
#include "platform/ModuleLoader.h"

#include "platform/PrintDevice.h"
#include "platform/SerialDevice.h"
#include "platform/SvgDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Set when the build is configured: the module folder relative to the
// installed program's folder, and the build tree with its module folder.
#if !defined(KESTROM_MODULE_RELDIR) || !defined(KESTROM_BUILD_DIR) || !defined(KESTROM_BUILD_MODULE_DIR)
#error "the module folders come from the build (CMakeLists.txt)"
#endif

namespace platform {

namespace {

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The real path of a file or folder; empty when it does not resolve.
QString realPath(const QByteArray& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it must go back through
    // free once decodeName has made its own string.
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    const QString result = QFile::decodeName(real);
    std::free(real);
    return result;
}

// Why what st describes may not be loaded from (empty: it may).
QString refusal(const struct stat& st, const QString& name, bool folder)
{
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a %2").arg(name, folder ? QStringLiteral("folder") : QStringLiteral("plain file"));
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (user id %2)").arg(name).arg(st.st_uid);
    // Mode 0755 passes; 0775 has the group write bit and is refused, shown as four octal digits.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 may be changed by other users (its permissions are %2)")
            .arg(name)
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

std::mutex& loadedMutex()
{
    static std::mutex m;
    return m;
}

// Callers must hold loadedMutex() while they use the map, since it has no locking of its own.
std::map<std::string, const void*>& loaded()
{
    static std::map<std::string, const void*> modules;
    return modules;
}

}  // namespace

QString ModuleFolder()
{
    const QString program = realPath("/proc/self/exe");
    if (program.isEmpty())
        return {};
    const QString folder = QFileInfo(program).absolutePath();
    const QString build = realPath(KESTROM_BUILD_DIR);
    // The added slash keeps a sibling out: with the build tree /work/build, a program in
    // /work/build2 does not match. Both sides are resolved paths, so links cannot make equal
    // folders look different.
    if (!build.isEmpty() && (folder == build || folder.startsWith(build + QLatin1Char('/'))))
        return QStringLiteral(KESTROM_BUILD_MODULE_DIR);
    return InstalledModuleFolder(folder);
}

QString InstalledModuleFolder(const QString& programFolder)
{
    return QDir::cleanPath(programFolder + QLatin1Char('/') + QStringLiteral(KESTROM_MODULE_RELDIR));
}

const void* LoadModuleFrom(const QString& folder, const char* file, const char* entry, int version, QString* why)
{
    auto fail = [why](const QString& text) -> const void* {
        if (why)
            *why = text;
        return nullptr;
    };
    if (folder.isEmpty())
        return fail(QStringLiteral("the program's module folder is not known (/proc is not mounted)"));
    const QString path = folder + QLatin1Char('/') + QString::fromUtf8(file);
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        // errno is saved first because building the message may change it.
        const int err = errno;
        return fail(QStringLiteral("the module folder %1 cannot be opened: %2").arg(folder, systemError(err)));
    }
    struct stat st;
    QString refused = ::fstat(dir, &st) == 0 ? refusal(st, QStringLiteral("the module folder %1").arg(folder), true)
                                             : systemError(errno);
    if (!refused.isEmpty()) {
        ::close(dir);
        return fail(refused);
    }
    // Opening relative to the checked descriptor ties the file to that very folder, even if its
    // path were renamed meanwhile. O_NOFOLLOW turns a link into ELOOP, reported separately below.
    const int fd = ::openat(dir, file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int openErr = errno;
    ::close(dir);
    if (fd < 0) {
        if (openErr == ENOENT)
            return fail(QStringLiteral("the module %1 is missing").arg(path));
        if (openErr == ELOOP)
            return fail(QStringLiteral("the module %1 is a link, not a plain file").arg(path));
        return fail(QStringLiteral("the module %1 cannot be opened: %2").arg(path, systemError(openErr)));
    }
    refused = ::fstat(fd, &st) == 0 ? refusal(st, QStringLiteral("the module %1").arg(path), false) : systemError(errno);
    ::close(fd);
    if (!refused.isEmpty())
        return fail(refused);
    // The folder and the file are the user's or root's and nobody else's:
    // the name leads to the file just checked.
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the module's functions at load, so a missing library or symbol fails here
    // and not in the middle of a later call.
    if (!handle) {
        const char* e = ::dlerror();
        return fail(QStringLiteral("the module %1 cannot be loaded: %2").arg(path, QString::fromLocal8Bit(e ? e : "unknown error")));
    }
    auto function = reinterpret_cast<ModuleEntryFunction>(::dlsym(handle, entry));
    if (!function) {
        ::dlclose(handle);
        return fail(QStringLiteral("%1 is not this program's module (it has no entry %2)").arg(path, QString::fromUtf8(entry)));
    }
    // The entry runs before the version is known, so its signature and the place of
    // interfaceVersion in ModuleEntry must stay the same across versions.
    const ModuleEntry* e = function();
    if (!e || e->interfaceVersion != version || !e->interface) {
        // The entry data may lie inside the module, so the number is copied before dlclose can
        // unmap it.
        const int found = e ? e->interfaceVersion : 0;
        ::dlclose(handle);
        return fail(QStringLiteral("the module %1 is of interface version %2; this program needs version %3 (the "
                                   "module does not come from the same installation as the program)")
                        .arg(path)
                        .arg(found)
                        .arg(version));
    }
    // Kept loaded for the rest of the run: its code stays in use.
    return e->interface;
}

const void* LoadModule(const char* file, const char* entry, int version, QString* why)
{
    // Held through the whole load, so two threads cannot load the same module twice. The mutex is
    // not recursive: a module's entry function must not call LoadModule, or it would deadlock.
    std::lock_guard<std::mutex> lock(loadedMutex());
    auto& modules = loaded();
    // Only the file name is the key. A hit skips the entry and version checks, so each file must
    // be requested with the same pair everywhere.
    const auto found = modules.find(file);
    if (found != modules.end())
        return found->second;
    // A module that could not be had is looked for again next time: the
    // installation may have been mended meanwhile.
    const void* interface = LoadModuleFrom(ModuleFolder(), file, entry, version, why);
    if (interface)
        modules.emplace(file, interface);
    return interface;
}

const SerialModule* LoadSerialModule(QString* why)
{
    // The cast from void is unchecked; the version constant alone vouches for the layout, so a
    // changed SerialModule needs a new number. A null result stays null.
    return static_cast<const SerialModule*>(LoadModule(kSerialModuleFile, kSerialModuleEntry, kSerialModuleVersion, why));
}

const SvgModule* LoadSvgModule(QString* why)
{
    return static_cast<const SvgModule*>(LoadModule(kSvgModuleFile, kSvgModuleEntry, kSvgModuleVersion, why));
}

const PrintModule* LoadPrintModule(QString* why)
{
    return static_cast<const PrintModule*>(LoadModule(kPrintModuleFile, kPrintModuleEntry, kPrintModuleVersion, why));
}

}  // namespace platform
