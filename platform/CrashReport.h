// Appends a report to "bugreport.txt" in the settings folder when the
// program crashes (a fatal signal or an exception nobody caught), then
// lets the crash take its course.
#pragma once

#include <QString>

namespace platform {

// Installs the handlers; the folder is opened now, and the file is made in
// it (owner-only) only when there is a report to write. Safe to call again
// with another folder.
bool InstallCrashReport(const QString& folder, const QString& programName);

// Appends one report of an error to the file (used for exceptions that
// reach the top of an event handler); returns false when it cannot.
bool AppendCrashReport(const QString& what);

QString CrashReportPath();

}  // namespace platform
