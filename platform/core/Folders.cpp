/*
 * Makes single folders or whole paths with mkdir(2) and turns a failure into a sentence a user can
 * read. MakeFolders recurses up to an ancestor that exists, then makes the missing levels on the
 * way back through MakeFolder, which hands its errno to FolderFailure. The reason travels back
 * through the optional why pointer. SafeUmask and SafeUmaskScope stand apart from this and adjust
 * the process-wide umask for a limited time.
 */
#include "platform/core/Folders.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

mode_t ModeOf(FolderAccess access)
{
    // mkdir(2) takes the umask away by itself.
    return access == FolderAccess::Private ? S_IRWXU : mode_t(0775);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string ParentOf(const std::string& path)
{
    std::string p = path;
    // Trailing slashes go first, so that "/a/b/" gives "/a" and not "/a/b"; the size check keeps
    // "/" itself.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// Why an existing name is no folder, or empty when it is one.
std::string NotAFolder(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::string() : Quoted(path) + " exists but is not a folder";
    // stat follows links and lstat does not, so a link that only lstat finds has a target that
    // cannot be reached.
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return Quoted(path) + " is a link that leads nowhere";
    return {};
}

bool Fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

}  // namespace

std::string FolderFailure(const std::string& path, int err)
{
    switch (err) {
    case EROFS:
        return "the disk is read-only";
    case EACCES:
    case EPERM:
        return "there is no permission to make a folder in " + Quoted(ParentOf(path));
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EEXIST:
    case ENOTDIR:
    case ENOENT:
        // Something on the way: a file, or a link that leads nowhere.
        for (std::string p = path; !p.empty() && p != "/" && p != "."; p = ParentOf(p)) {
            if (const std::string what = NotAFolder(p); !what.empty())
                return what;
            struct stat st {};
            // NotAFolder found nothing wrong with p, so an existing p is a folder and the climb
            // can end here.
            if (stat(p.c_str(), &st) == 0)
                break;
        }
        if (err == ENOENT)
            return "the folder " + Quoted(ParentOf(path)) + " does not exist";
        break;
    default:
        break;
    }
    return std::strerror(err);
}

bool MakeFolder(const std::string& path, FolderAccess access, std::string* why)
{
    if (path.empty())
        return Fail(why, "no folder was named");
    if (mkdir(path.c_str(), ModeOf(access)) == 0)
        return true;
    // Saved at once, because the stat below may overwrite errno.
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    return Fail(why, FolderFailure(path, err));
}

bool MakeFolders(const std::string& path, FolderAccess access, std::string* why)
{
    if (path.empty())
        return Fail(why, "no folder was named");
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        return Fail(why, Quoted(path) + " exists but is not a folder");
    }
    const std::string parent = ParentOf(path);
    // With only "a" present, "a/b/c" recurses to "a", then makes "a/b" and last "a/b/c".
    if (parent != path && parent != "/" && parent != "." && !MakeFolders(parent, access, why))
        return false;
    return MakeFolder(path, access, why);
}

// A mask of 0 becomes 0002, while 0022 already holds the bit and stays as it is.
mode_t SafeUmask(mode_t mask) { return mask | S_IWOTH; }

// Reading the umask means setting one for a moment: a strict one, so that
// whatever another thread makes meanwhile is made no less safely.
SafeUmaskScope::SafeUmaskScope() : old_(umask(S_IRWXG | S_IRWXO))
{
    umask(SafeUmask(old_));
}

SafeUmaskScope::~SafeUmaskScope() { umask(old_); }

}  // namespace platform
