#include "platform/core/SafeSave.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

SaveOutput& DefaultOutput() {
    static SaveOutput output;
    return output;
}
SaveOutput* gOutput = nullptr;
SaveOutput& Output() { return gOutput ? *gOutput : DefaultOutput(); }

std::string Reason(int err) { return std::strerror(err); }

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Folder part ("." when none) and name part of a path.
void SplitPath(const std::string& path, std::string& dir, std::string& base) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        base = path;
    } else {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
}

// A new, empty, uniquely named file in dir; returns its descriptor or -1.
int MakeTempIn(const std::string& dir, const std::string& base, std::string& tempName) {
    std::string pattern = dir + "/." + base + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd >= 0) tempName = buf.data();
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size, int& err) {
    while (size > 0) {
        const size_t chunk = size < (size_t(1) << 20) ? size : (size_t(1) << 20);
        const long n = Output().Write(fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Writes bytes into a new temporary file beside fileName, flushed to disk,
// with the given permission bits. On failure removes it and returns false.
// The file is always a fresh one: nothing that exists is written over
// before the new bytes are all on disk, so a save that fails (a full disk
// above all) leaves every file it found as it was, its older .BAK too.
using Producer = std::function<bool(const SavePieces&)>;

bool WriteTemp(const std::string& dir, const std::string& base, const Producer& produce, mode_t mode,
               std::string& tempName, int& err) {
    const int fd = MakeTempIn(dir, base, tempName);
    if (fd < 0) {
        err = errno;
        return false;
    }
    bool written = true;
    // Writeback of what is written starts at once, a few MiB at a time, so
    // that the disk works while the rest is produced and the flush at the
    // end waits only for the last of it.
    constexpr off_t kStartWriteback = off_t(4) << 20;
    off_t total = 0, started = 0;
    const SavePieces put = [&](const char* data, size_t size) {
        if (written && !WriteAll(fd, data, size, err)) written = false;
        total += off_t(size);
#ifdef SYNC_FILE_RANGE_WRITE
        if (written && total - started >= kStartWriteback) {
            sync_file_range(fd, started, total - started, SYNC_FILE_RANGE_WRITE);
            started = total;
        }
#endif
        return written;
    };
    bool ok = produce(put) && written;
    if (!ok && err == 0) err = EIO;
    if (ok && fchmod(fd, mode) != 0) {
        err = errno;
        ok = false;
    }
    if (ok && Output().Sync(fd) != 0) {
        err = errno;
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (!ok) unlink(tempName.c_str());
    return ok;
}

Producer Whole(const char* data, size_t size) {
    return [data, size](const SavePieces& put) { return put(data, size); };
}

void SyncFolder(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Makes `copy` a second name (or, where the file system has no hard links,
// a copy) of the file `name`.
bool KeepCopy(const std::string& name, const std::string& dir, const std::string& base,
              std::string& copy) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = dir + "/." + base + ".bak" + std::to_string(attempt) + "." +
                              std::to_string(getpid());
        if (link(name.c_str(), pattern.c_str()) == 0) {
            copy = pattern;
            return true;
        }
        if (errno == EEXIST) continue;
        break;
    }
    // No hard links here: copy the bytes instead.
    const int in = open(name.c_str(), O_RDONLY);
    if (in < 0) return false;
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(in);
            return false;
        }
        if (n == 0) break;
        data.append(buf, size_t(n));
    }
    struct stat st {};
    fstat(in, &st);
    close(in);
    int err = 0;
    return WriteTemp(dir, base + ".bak", Whole(data.data(), data.size()), st.st_mode & 07777, copy, err);
}

}  // namespace

long SaveOutput::Write(int fd, const char* data, std::size_t size) {
    return long(::write(fd, data, size));
}
int SaveOutput::Sync(int fd) { return ::fsync(fd); }
void SetSaveOutput(SaveOutput* output) { gOutput = output; }

// ---------------------------------------------------------------------------

bool FileExists(const std::string& fileName) {
    struct stat st {};
    return !fileName.empty() && stat(fileName.c_str(), &st) == 0;
}

bool IsReadOnlyFile(const std::string& fileName) {
    struct stat st {};
    if (fileName.empty() || stat(fileName.c_str(), &st) != 0) return false;
    if ((st.st_mode & S_IWUSR) == 0) return true;
    return access(fileName.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

bool MakeReadOnly(const std::string& fileName) {
    struct stat st {};
    if (stat(fileName.c_str(), &st) != 0) return false;
    return chmod(fileName.c_str(), st.st_mode & 07777 & ~mode_t(0222)) == 0;
}

std::string BackupName(const std::string& fileName) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? fileName.substr(0, dot) : fileName) + ".BAK";
}

bool WriteFileSafely(const std::string& fileName, const std::string& bytes, std::string* error) {
    return WriteFileSafely(fileName, bytes, error, true);
}

bool WriteFileSafely(const std::string& fileName, const std::string& bytes, std::string* error,
                     bool keepBackup) {
    return WriteFileSafely(fileName, Whole(bytes.data(), bytes.size()), error, keepBackup);
}

bool WriteFileSafely(const std::string& fileName, const std::function<bool(const SavePieces& put)>& produce,
                     std::string* error, bool keepBackup) {
    if (fileName.empty()) {
        SetError(error, "No file name was given.");
        return false;
    }
    std::string dir, base;
    SplitPath(fileName, dir, base);
    if (base.empty()) {
        SetError(error, "\"" + fileName + "\" names a folder, not a file.");
        return false;
    }
    const std::string notPlain = "\"" + fileName + "\" exists and is not a plain file.";

    // The messages name the file as it was given; the work is done on
    // `target`, which for a symbolic link is the file it leads to.
    std::string target = fileName;
    struct stat old {};
    const bool exists = stat(fileName.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        SetError(error, notPlain);
        return false;
    }
    struct stat named {};
    if (lstat(fileName.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
        // A link that leads nowhere is no file to save over.
        if (!exists) {
            SetError(error, notPlain);
            return false;
        }
        // A link to a plain file is written through: the file it leads to is
        // replaced in its own folder, keeping its permissions, and the link
        // stays. (A link to the file's own .BAK is the one exception: there
        // the link becomes the file and the .BAK keeps the old contents.)
        struct stat bak {};
        const bool toOwnBackup = keepBackup && stat(BackupName(fileName).c_str(), &bak) == 0 &&
                                 bak.st_dev == old.st_dev && bak.st_ino == old.st_ino;
        if (!toOwnBackup) {
            char* real = realpath(fileName.c_str(), nullptr);
            if (!real) {
                SetError(error, "Could not write " + fileName + ": " + Reason(errno) +
                                    ".  The file on disk was not changed.");
                return false;
            }
            target = real;
            std::free(real);
            SplitPath(target, dir, base);
        }
    }
    if (exists && IsReadOnlyFile(target)) {
        SetError(error, "File " + fileName + " is a read-only file.");
        return false;
    }
    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        // A new file is never writable by everyone, whatever the umask.
        // (Read by setting a strict one for a moment, so that nothing made
        // meanwhile by another thread is made less safely.)
        const mode_t mask = umask(S_IRWXG | S_IRWXO);
        umask(mask);
        mode = 0666 & ~mask & ~mode_t(S_IWOTH);
    }

    // A save over an existing file replaces its older .BAK, but only once
    // the new file is complete.
    const std::string backup = BackupName(target);
    // Where the file is its own .BAK under a second name (a hard link, or a
    // symlink to it), the old contents already sit in the .BAK.
    struct stat backupNow {};
    const bool backupIsFile = exists && stat(backup.c_str(), &backupNow) == 0 &&
                              backupNow.st_dev == old.st_dev && backupNow.st_ino == old.st_ino;
    const bool wantBackup = keepBackup && exists && backup != target && !backupIsFile;
    std::string temp;
    int err = 0;
    if (!WriteTemp(dir, base, produce, mode, temp, err)) {
        SetError(error, "Could not write " + fileName + ": " + Reason(err) +
                            ".  The file on disk was not changed.");
        return false;
    }

    // The new file is complete on disk. Keep the old one under a second
    // name before it is replaced, so that it survives as the .BAK copy.
    std::string kept;
    const bool haveKept = wantBackup && KeepCopy(target, dir, base, kept);

    if (rename(temp.c_str(), target.c_str()) != 0) {
        err = errno;
        unlink(temp.c_str());
        if (haveKept) unlink(kept.c_str());
        SetError(error, "Could not replace " + fileName + ": " + Reason(err) +
                            ".  The file on disk was not changed.");
        return false;
    }
    if (haveKept && rename(kept.c_str(), backup.c_str()) != 0) {
        // The save itself succeeded; only the backup could not be kept.
        unlink(kept.c_str());
    }
    SyncFolder(dir);
    return true;
}
