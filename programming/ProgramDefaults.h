// The recording programme window's stored defaults: the check marks of its
// menu items, kept in the section "TProgramForm" of KESTROM.INI as
// "<item>.Checked", and the resets of its Defaults menu.
#pragma once

#include <QString>

#include <array>

namespace platform {
class IniFile;
}

namespace programming {

inline constexpr const char* kProgramSection = "TProgramForm";

// Loads the settings file that a window is about to update with its own
// section. True when it may be written: it loaded, or it does not exist
// yet, or it was no settings file at all and has been kept aside as
// file + ".bad" (the user is told where). False when it could not be read
// or could not be moved aside: it must then not be written.
bool LoadForUpdate(platform::IniFile& ini, const QString& file);

struct ProgramDefaults {
    static constexpr int kCount = 26;
    // The stored items, in the file's order.
    static const std::array<const char*, kCount>& Names();
    // The built-in checks (before any file was read).
    ProgramDefaults();

    bool Get(const QString& item) const;
    void Set(const QString& item, bool on);

    // Reads the checks present in the file (missing ones keep their value).
    void Load(const platform::IniFile& ini);
    void Save(platform::IniFile& ini) const;

    // The Defaults menu.
    void ResetInternal();   // 1 s interval, 0 PSI window
    void ResetExternal();   // both channels off, both "Pressure XDCR"
    void ResetTime();       // system time and start now
    void ResetAll();

    // Radio groups.
    int IntervalChoice() const;        // 0: 1 s, 1: 2 s, 2: 3 s
    void SetIntervalChoice(int k);
    int WindowChoice() const;          // 0, 1, 2 psi; 3 custom
    void SetWindowChoice(int k);
    // The checked type item of a channel (0 pressure, 1 temperature, 2 d/p,
    // 4 voltage, 5 user .8-3.2V, 6 user 0-5V; PRTD is not stored: -1 when
    // none is checked).
    int TypeChoice(int channel) const;
    void SetTypeChoice(int channel, int item);

    std::array<bool, kCount> checked{};
};

}  // namespace programming
