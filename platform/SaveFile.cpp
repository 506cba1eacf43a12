/*
 * Carries file names and reasons between Qt strings and the byte-string routines of the safe save
 * and folder code: names go down through FileNameBytes, and reasons come back through
 * FileNameOfBytes when the caller gave a pointer for them.
 */
#include "platform/SaveFile.h"

#include "platform/FileNames.h"
#include "platform/core/SafeSave.h"

#include <sys/stat.h>

namespace platform {

bool SaveFileSafely(const QString& fileName, const QByteArray& bytes, QString* error)
{
    std::string why;
    const auto whole = [&bytes](const SavePieces& put) { return put(bytes.constData(), std::size_t(bytes.size())); };
    if (WriteFileSafely(FileNameBytes(fileName), whole, &why, false))
        return true;
    if (error)
        *error = FileNameOfBytes(why);
    return false;
}

bool IsPlainFileOrNew(const QString& fileName, QString* error)
{
    const std::string name = FileNameBytes(fileName);
    struct stat named {}, to {};
    // lstat looks at the name itself, so a link that leads nowhere counts as existing here and is
    // then refused, because stat cannot follow it.
    if (lstat(name.c_str(), &named) != 0)
        return true;
    if (stat(name.c_str(), &to) == 0 && S_ISREG(to.st_mode))
        return true;
    if (error)
        *error = QStringLiteral("\"%1\" exists and is not a plain file.").arg(fileName);
    return false;
}

bool MakeFolders(const QString& path, FolderAccess access, QString* why)
{
    std::string reason;
    if (MakeFolders(FileNameBytes(path), access, &reason))
        return true;
    if (why)
        *why = FileNameOfBytes(reason);
    return false;
}

}  // namespace platform
