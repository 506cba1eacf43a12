// Starting a helper program. Standard C++ and POSIX only.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// Starts the program exe (a full path) with the arguments in a session of
// its own, its standard streams on the null device, no signal blocked or
// ignored, and the safe umask (SafeUmask, platform/core/Folders.h): what it
// creates is never writable by others. Its process id, or -1. A spawn does
// not copy the program's memory map as a fork does, so the start costs the
// same however much the program holds.
pid_t StartQuietly(const std::string& exe, const std::vector<std::string>& arguments);

}  // namespace platform
