#include "devicelink/Settings.h"

#include "platform/FileNames.h"

#include <QDir>
#include <QStandardPaths>

namespace settings {

QString FallbackQueldFolder()
{
    // The user's documents folder (XDG), as the README says; the home
    // folder only when no documents folder is known.
    const QString docs = platform::StandardFolderName(QStandardPaths::DocumentsLocation);
    return (docs.isEmpty() ? platform::HomeFolderName() : docs) + QStringLiteral("/QUELD");
}

}  // namespace settings
