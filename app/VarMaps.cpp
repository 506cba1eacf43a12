/*
 * Looks for the map files in the settings folder and then in the program's folder, asking the disk
 * afresh on each call, so a file added while the program runs is found. Folders gives the search
 * order, Find returns the first hit, and Missing and MissingText turn the misses into names and a
 * message for the user.
 */
#include "app/VarMaps.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "platform/FileNames.h"

#include <QDir>

#include <sys/stat.h>

namespace varmaps {

namespace {

QString ProgramFolder()
{
    const QString p = host::Run().ProgramFolder;
    return p.isEmpty() ? QString() : QDir::cleanPath(QDir(p).absolutePath());
}

QString SettingsFolder()
{
    const QString s = VKTModule ? VKTModule->GetSettingsFolder() : QString();
    return s.isEmpty() ? QString() : QDir::cleanPath(s);
}

// A plain file (links followed), asked by the name's own bytes.
bool IsFile(const QString& path)
{
    struct stat st {};
    return ::stat(platform::EncodeFileName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const QStringList& MapNames()
{
    static const QStringList names{"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"};
    return names;
}

QStringList Folders()
{
    QStringList folders;
    // Both paths come cleaned, so a trailing slash does not hide that the two are one folder; it
    // is then searched once.
    for (const QString& f : {SettingsFolder(), ProgramFolder()})
        if (!f.isEmpty() && !folders.contains(f))
            folders << f;
    return folders;
}

QString Find(const QString& name)
{
    for (const QString& folder : Folders()) {
        const QString path = QDir(folder).filePath(name);
        if (IsFile(path))
            return path;
    }
    return QString();
}

QStringList Missing(const QStringList& names)
{
    QStringList missing;
    for (const QString& n : names)
        if (Find(n).isEmpty())
            missing << n;
    return missing;
}

QString FolderToTell()
{
    const QString settings = SettingsFolder();
    return settings.isEmpty() ? ProgramFolder() : settings;
}

QString MissingText(const QStringList& missing)
{
    const QString folder = QDir::toNativeSeparators(FolderToTell());
    if (missing.size() == 1)
        return QStringLiteral("%1 does not exist.  Make sure this file is in %2.").arg(missing.front(), folder);
    // Any count other than one names all six files, not just the missing ones. takeLast leaves
    // five names for the commas and puts VAR1100.INI after the "and".
    QStringList all = MapNames();
    const QString last = all.takeLast();
    return QStringLiteral("VARx00.INI files do not exist.  Make sure that all of these files (%1 and %2) are in %3.")
        .arg(all.join(QStringLiteral(", ")), last, folder);
}

}  // namespace varmaps
