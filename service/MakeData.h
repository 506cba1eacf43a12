// Make Data: a data file from a memory dump, as a download would make it.
// The head and one column per active channel come from the dump's memory
// variables (found by name through the document's variable map), the
// readings from the data image through the readings decoder, at the
// document's own rev level.
#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

class DFileVKT;
class DumpDocument;
class HexArray;

namespace makedata {

// Hundredths of a second of the BCD interval at position at: +1
// hundredths, +2 seconds, +3 minutes, +4 hours. -1 when a digit is no BCD.
int64_t IntervalHundredths(const HexArray& image, int64_t at);

// The new document with its head and columns (no readings yet); nullptr,
// with the reason, when the document's rev level has no variables road.
std::unique_ptr<DFileVKT> MakeDataFile(DumpDocument& dump, std::string& why);
// MakeDataFile, then the readings decoded into it.
std::unique_ptr<DFileVKT> MakeData(DumpDocument& dump, std::string& why);

}  // namespace makedata

namespace service {

// Where the variable maps are looked for (varmaps::Folders): the settings
// folder, which the user can write also for an installed program, then the
// program's folder.
std::vector<std::string> VarMapFolders();
// Where a dump's split saves each memory's block: the settings folder
// (empty when there is none).
std::string DumpSplitFolder();

// The command line's /UD: road, without a window: loads the dump, makes
// the data into the data window, gives it its automatic name (the window
// is named only then) and, with /OM, saves it. False (and the reason told)
// when any step failed; the data window's save question cancelled or its
// save failing stop it too.
bool MakeDataFromDump(const QString& dumpFile, bool save);
// Make Data of a loaded dump into the data window: with fromButton the
// Save As of a fresh download follows, otherwise the automatic name and,
// with save, the save.
bool MakeDataFromDocument(DumpDocument& dump, bool fromButton, bool save);

}  // namespace service
