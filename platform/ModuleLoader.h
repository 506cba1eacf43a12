// The program's own loadable modules: the code that needs a Qt library the
// start-up does not (the serial port, the SVG drawing, the printing) lives in a module
// loaded on its first use, so the program starts without those libraries.
//
// - A module is looked for in one folder only: the program's own module
//   folder, found from where the running program really is (/proc/self/exe)
//   and the path from the program's folder to the module folder fixed when
//   the build was configured; a program run from its build tree uses the
//   build's module folder. Never the current folder, never a folder an
//   environment variable names.
// - The folder and the file must be owned by root or by the user running
//   the program and be writable by nobody else; the file must be a plain
//   file (not a link). Anything else is refused.
// - A module's entry function returns the interface version it was built
//   for and its interface; a module without the entry, or of another
//   version, is refused.
// - A refusal is a sentence for the user (what is wrong with which file);
//   the feature that needed the module fails with it.
#pragma once

#include <QString>

namespace platform {

// What a module's entry function (extern "C", no arguments) returns.
struct ModuleEntry {
    int interfaceVersion;
    const void* interface;
};
using ModuleEntryFunction = const ModuleEntry* (*)();

// The folder the program's modules are loaded from.
QString ModuleFolder();
// The module folder of a program installed in programFolder.
QString InstalledModuleFolder(const QString& programFolder);

// The interface of module `file` (a file name, no folder) of ModuleFolder(),
// from its entry function `entry`, checked to be of interface version
// `version`. Loaded once; later calls give the same interface. nullptr,
// with *why saying what is wrong, when the module cannot be had.
const void* LoadModule(const char* file, const char* entry, int version, QString* why);

// The same checks and load from the given folder, not remembered (the
// checks' own tests use it; the program loads only through LoadModule).
const void* LoadModuleFrom(const QString& folder, const char* file, const char* entry, int version, QString* why);

}  // namespace platform
