// The one way the program writes a whole file: the safe save
// (platform/core/SafeSave.h) for names and bytes of the Qt side.
//
// The bytes go to a temporary file beside the target, are flushed and
// synced to disk, and only then is the old file replaced; a failed write,
// flush or sync leaves the old file as it was, removes the temporary file
// and says why. A name that is not a plain file (a folder, a named pipe, a
// device, a link that leads nowhere or to one of those) is refused with
// "exists and is not a plain file"; a symbolic link to a plain file is
// written through, keeping that file's permissions; a read-only file is
// refused. A new file is never writable by everyone.
#pragma once

#include "platform/core/Folders.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace platform {

// Saves bytes as fileName; no .BAK copy is kept. On failure returns false
// with the reason in *error (when given), naming the file.
bool SaveFileSafely(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);

// What a file that grows in place (a log, a capture) is created with,
// QFile::open(mode, NewFilePermissions): the umask takes its share, and it
// is never writable by others.
inline constexpr QFileDevice::Permissions NewFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
    QFileDevice::ReadOther;

// The name when it may be written to in place (a capture that grows as it
// comes): false, with the reason in *error, for a name that exists and is
// not a plain file, or leads to none.
bool IsPlainFileOrNew(const QString& fileName, QString* error = nullptr);

// Makes the folder and every missing one on its way (platform/core/Folders.h)
// for names of the Qt side; false with the reason in *why (when given).
bool MakeFolders(const QString& path, FolderAccess access, QString* why = nullptr);

}  // namespace platform
