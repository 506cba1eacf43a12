// Any bytes as an ini file: loading never fails or crashes, an unchanged
// file is given back byte for byte (but for the lines the load left out,
// after which the document holds none that would be left out again), and
// writes keep the file readable.
#include "platform/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    platform::IniFile ini;
    ini.LoadFromBytes(bytes);
    if (ini.SkippedLines().empty()) {
        if (ini.ToBytes() != bytes)
            std::abort();
    } else {
        platform::IniFile clean;
        clean.LoadFromBytes(ini.ToBytes());
        if (!clean.SkippedLines().empty() || clean.ToBytes() != ini.ToBytes())
            std::abort();
    }
    const QStringList sections = ini.Sections();
    for (const QString& s : sections) {
        for (const QString& k : ini.Keys(s)) {
            ini.ReadString(s, k);
            ini.ReadInteger(s, k, 0);
            ini.ReadFloat(s, k, 0);
        }
    }
    // A written key reads back as written.
    // (A section named by blanks alone cannot be written to.)
    const QString section = sections.isEmpty() || sections.front().trimmed().isEmpty()
                                ? QStringLiteral("S")
                                : sections.front();
    ini.WriteString(section, QStringLiteral("Fuzz Key"), QStringLiteral("v=1"));
    ini.WriteFloat(section, QStringLiteral("Fuzz Float"), 12.5);
    platform::IniFile again;
    again.LoadFromBytes(ini.ToBytes());
    if (again.ReadString(section, QStringLiteral("Fuzz Key")) != QStringLiteral("v=1"))
        std::abort();
    if (again.ReadFloat(section, QStringLiteral("Fuzz Float"), 0) != 12.5)
        std::abort();
    ini.EraseSection(section);
    if (ini.SectionExists(section))
        std::abort();
    return 0;
}
