// A home folder of its own for the program started by a benchmark: the
// XDG folders made in it and the environment (inherited by every process
// started afterwards) pointed at it, with the offscreen platform.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace programhome {

inline void Use(const std::string& home)
{
    namespace fs = std::filesystem;
    for (const char* sub : {"config", "data", "cache", "run", "Documents"})
        fs::create_directories(home + "/" + sub);
    ::chmod((home + "/run").c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Where the program keeps its settings under that home.
inline std::string SettingsFolder(const std::string& home) { return home + "/config/QUELD/Kestrom"; }

}  // namespace programhome
