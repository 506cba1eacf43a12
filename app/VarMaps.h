// Where the variable maps (VAR400.INI ... VAR1100.INI) are found: every
// item that uses them looks them up here, and every message about a
// missing one names the same folder.
#pragma once

#include <QString>
#include <QStringList>

namespace varmaps {

// The six maps, in the order they are checked.
const QStringList& MapNames();
// The folders a map is looked for in, in this order: the settings folder
// (the user's to write, also for an installed program), then the
// program's own folder.
QStringList Folders();
// The map's file in the first folder that holds it; empty when none does.
QString Find(const QString& name);
// The maps of names that no folder holds.
QStringList Missing(const QStringList& names);
// The folder a user is told to put the maps in: the settings folder (the
// program's folder when there is none).
QString FolderToTell();
// What to tell when maps are missing: one map by its name, several as
// "VARx00.INI files", and where they go.
QString MissingText(const QStringList& missing);

}  // namespace varmaps
