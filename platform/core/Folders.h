// Folders and permissions of what the program makes: nothing it creates,
// and nothing a program it starts creates, is ever writable by others,
// whatever the umask it was started with. Standard C++ and POSIX only.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

enum class FolderAccess {
    // Only the user: 0700 (the settings folder, the working folders).
    Private,
    // What the umask gives, but never writable by others (a folder the user
    // names for output, the desktop's own folders).
    Shared,
};

// Makes the folder `path`, and with MakeFolders every missing folder on
// its way, each with the access given. True when path is a folder at the
// end, also when it already was (an existing folder is left as it is).
// False with the reason in *why (when given), in plain words: the disk is
// read-only, there is no permission to make a folder there, the disk is
// full, a link on the way leads nowhere, or something that is no folder is
// in the way; otherwise the system's own reason.
bool MakeFolder(const std::string& path, FolderAccess access, std::string* why = nullptr);
bool MakeFolders(const std::string& path, FolderAccess access, std::string* why = nullptr);

// The reason, in plain words, why the folder `path` could not be made with
// mkdir(2) failing with err.
std::string FolderFailure(const std::string& path, int err);

// The umask the program's own files and the programs it starts are made
// under: the given one, and never others' write.
mode_t SafeUmask(mode_t mask);

// While it lives, the process's umask is SafeUmask of what it was (for
// starting a program, which inherits it); the old one comes back after.
class SafeUmaskScope {
public:
    SafeUmaskScope();
    ~SafeUmaskScope();
    SafeUmaskScope(const SafeUmaskScope&) = delete;
    SafeUmaskScope& operator=(const SafeUmaskScope&) = delete;

private:
    mode_t old_;
};

}  // namespace platform
