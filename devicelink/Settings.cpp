#include "devicelink/Settings.h"

#include <QDir>
#include <QStandardPaths>

namespace settings {

QString FallbackQueldFolder()
{
    // The user's documents folder (XDG), as the README says; the home
    // folder only when no documents folder is known.
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return (docs.isEmpty() ? QDir::homePath() : docs) + QStringLiteral("/QUELD");
}

}  // namespace settings
