#include "app/ProgramIcon.h"

#include <QApplication>
#include <QString>

// The resource lives in a static library: it is brought in by name.
static void InitIconResource()
{
    Q_INIT_RESOURCE(kestrom_icons);
}

namespace app {

QIcon ProgramIcon()
{
    InitIconResource();
    QIcon icon;
    for (int size : kProgramIconSizes)
        icon.addFile(QStringLiteral(":/icons/kestrom-%1.png").arg(size), QSize(size, size));
    return icon;
}

void InstallProgramIcon()
{
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrom"));
}

void SetProgramNames() { QApplication::setApplicationName(QStringLiteral("Kestrom32")); }

}  // namespace app
