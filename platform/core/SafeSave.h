// The safe whole-file save every writer of the program uses, and the small
// file checks around it. Standard C++ and POSIX only: the data-file layer
// (recording/) and the Qt side (platform/SaveFile.h) both build on it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// fileName with its extension replaced by ".BAK" (added when it has none).
std::string BackupName(const std::string& fileName);

// True when the file exists and may not be written (no owner write
// permission, or no write access for this user).
bool IsReadOnlyFile(const std::string& fileName);
bool FileExists(const std::string& fileName);
// Clears every write permission of the file; false on failure.
bool MakeReadOnly(const std::string& fileName);

// Saves bytes under fileName so that a failure never harms the old file:
// the bytes go to a temporary file in the same folder, which is flushed to
// disk; only then is an existing file kept as its .BAK copy and the new file
// renamed into its place, and an older .BAK replaced. Nothing that exists
// is written over before the new file is complete, so on failure (returns
// false with a plain-language reason in *error, when given) the old file
// and its .BAK are as they were and no temporary file is left behind. A
// read-only target is refused. A name that
// exists and is not a plain file, or is a symbolic link that leads nowhere,
// is refused ("exists and is not a plain file"); a symbolic link to a plain
// file is written through (the file it leads to is replaced, keeping its
// permissions; the link stays). A new file gets the permissions the umask
// gives, but is never writable by everyone.
bool WriteFileSafely(const std::string& fileName, const std::string& bytes,
                     std::string* error = nullptr);
// The same without keeping the old file as .BAK (exports, which the user
// writes again at will).
bool WriteFileSafely(const std::string& fileName, const std::string& bytes, std::string* error,
                     bool keepBackup);

// The same for a file written in pieces: produce hands the bytes, in
// order, to the function it is given, which is false once a piece could not
// be written (produce should then stop and return false). Nothing of the
// file is held in memory at once.
using SavePieces = std::function<bool(const char* data, std::size_t size)>;
bool WriteFileSafely(const std::string& fileName, const std::function<bool(const SavePieces& put)>& produce,
                     std::string* error, bool keepBackup = true);

// The low-level output of WriteFileSafely. Tests replace it to simulate a
// disk that fills up or fails half way. Write returns the count written or
// -1 with errno set, as write(2) does; Sync returns 0 or -1 as fsync(2).
class SaveOutput {
public:
    virtual ~SaveOutput() = default;
    virtual long Write(int fd, const char* data, std::size_t size);
    virtual int Sync(int fd);
};
// nullptr restores the real output. The caller keeps ownership.
void SetSaveOutput(SaveOutput* output);
