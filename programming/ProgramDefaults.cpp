/*
 * Keeps the window's check marks as an array of booleans that runs parallel to a fixed list of
 * item names, and moves them to and from an ini section. Get and Set find the index by name, and
 * the choice and reset methods are built on those two, so a radio group is just several marks
 * written together. LoadForUpdate stands apart: it decides whether an ini file may be written
 * back, and is meant to run before Save output reaches that file.
 */
#include "programming/ProgramDefaults.h"

#include "devicelink/HostServices.h"
#include "platform/IniFile.h"

namespace programming {

bool LoadForUpdate(platform::IniFile& ini, const QString& file)
{
    using platform::IniFile;
    QString error;
    const IniFile::LoadResult loaded = ini.Load(file, &error);
    if (loaded == IniFile::LoadResult::Ok) {
        // Lines left out are kept aside before the file is written again.
        bool kept = false;
        // Message and permission are separate: the user is told when there is text, but the return
        // value follows kept alone.
        if (const QString told = ini.KeepSkippedAside(&kept); !told.isEmpty())
            host::prompts().Message(told, QStringLiteral("Settings"), host::Icon::Warning);
        return kept;
    }
    if (loaded == IniFile::LoadResult::Missing)
        return true;
    QString keptAs;
    // Only a damaged file is moved aside; another failed result skips this block and returns
    // false, leaving the file alone.
    if (loaded == IniFile::LoadResult::Damaged && IniFile::SetAside(file, &keptAs)) {
        host::prompts().Message(QStringLiteral("%1.  It was kept as %2.").arg(error, keptAs),
                                QStringLiteral("Settings"), host::Icon::Warning);
        ini.Clear();
        ini.SetFileName(file);
        return true;
    }
    return false;
}

const std::array<const char*, ProgramDefaults::kCount>& ProgramDefaults::Names()
{
    // The position here is the index into checked, and the text is also the ini key, so renaming
    // an entry loses its stored value. The list must fill kCount entries, or the rest would be
    // null pointers.
    static const std::array<const char*, kCount> names = {
        "CH1DPItem", "CH1EnableItem", "CH1PressureItem", "CH1TemperatureItem", "CH1VoltageItem",
        "CH2DPItem", "CH2EnableItem", "CH2PressureItem", "CH2TemperatureItem", "CH2VoltageItem",
        "SecInterval1Item", "SecInterval2Item", "SecInterval3Item", "TimeStartNowItem", "TimeSystemItem",
        "Window0Item", "Window1Item", "Window2Item", "WindowCustomItem", "AdvancedPrintStatusItem",
        "AdvancedDisplayStatusItem", "AdvancedCH2Item", "CH1UserSpanItem", "CH2UserSpanItem",
        "CH1UserFullItem", "CH2UserFullItem"};
    return names;
}

ProgramDefaults::ProgramDefaults()
{
    for (const char* n : {"CH1PressureItem", "CH2PressureItem", "SecInterval1Item", "TimeStartNowItem",
                          "TimeSystemItem", "Window0Item", "AdvancedDisplayStatusItem"})
        Set(n, true);
}

namespace {
// Ignores case and gives -1 for an unknown name, which Get reads as unchecked and Set ignores.
int IndexOf(const QString& item)
{
    const auto& n = ProgramDefaults::Names();
    for (int i = 0; i < ProgramDefaults::kCount; ++i)
        if (item.compare(QLatin1String(n[static_cast<std::size_t>(i)]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}
}  // namespace

bool ProgramDefaults::Get(const QString& item) const
{
    const int i = IndexOf(item);
    return i >= 0 && checked[static_cast<std::size_t>(i)];
}

void ProgramDefaults::Set(const QString& item, bool on)
{
    const int i = IndexOf(item);
    if (i >= 0)
        checked[static_cast<std::size_t>(i)] = on;
}

void ProgramDefaults::Load(const platform::IniFile& ini)
{
    for (int i = 0; i < kCount; ++i) {
        const QString key = QString(Names()[static_cast<std::size_t>(i)]) + ".Checked";
        // The present value is passed as the fallback, which is how a missing key leaves the mark
        // unchanged.
        checked[static_cast<std::size_t>(i)] = ini.ReadBool(kProgramSection, key, checked[static_cast<std::size_t>(i)]);
    }
}

void ProgramDefaults::Save(platform::IniFile& ini) const
{
    for (int i = 0; i < kCount; ++i)
        ini.WriteBool(kProgramSection, QString(Names()[static_cast<std::size_t>(i)]) + ".Checked",
                      checked[static_cast<std::size_t>(i)]);
}

// The first match wins: with items 2 and 3 both marked the answer is 1, and with none marked it is
// 0.
int ProgramDefaults::IntervalChoice() const
{
    return Get("SecInterval2Item") ? 1 : Get("SecInterval3Item") ? 2 : 0;
}

// A k outside 0 to 2 clears the whole group, which IntervalChoice then reads as 0.
void ProgramDefaults::SetIntervalChoice(int k)
{
    Set("SecInterval1Item", k == 0);
    Set("SecInterval2Item", k == 1);
    Set("SecInterval3Item", k == 2);
}

int ProgramDefaults::WindowChoice() const
{
    return Get("Window1Item") ? 1 : Get("Window2Item") ? 2 : Get("WindowCustomItem") ? 3 : 0;
}

void ProgramDefaults::SetWindowChoice(int k)
{
    Set("Window0Item", k == 0);
    Set("Window1Item", k == 1);
    Set("Window2Item", k == 2);
    Set("WindowCustomItem", k == 3);
}

// Marks are tested in this order, so pressure wins if a file has several set. An unknown channel
// matches no name and gives -1.
int ProgramDefaults::TypeChoice(int ch) const
{
    const QString p = QString("CH%1").arg(ch);
    if (Get(p + "PressureItem")) return 0;
    if (Get(p + "TemperatureItem")) return 1;
    if (Get(p + "DPItem")) return 2;
    if (Get(p + "VoltageItem")) return 4;
    if (Get(p + "UserSpanItem")) return 5;
    if (Get(p + "UserFullItem")) return 6;
    return -1;
}

// Item 3 has no mark: SetTypeChoice(1, 3) clears all six, and TypeChoice(1) then returns -1.
void ProgramDefaults::SetTypeChoice(int ch, int item)
{
    const QString p = QString("CH%1").arg(ch);
    Set(p + "PressureItem", item == 0);
    Set(p + "TemperatureItem", item == 1);
    Set(p + "DPItem", item == 2);
    Set(p + "VoltageItem", item == 4);
    Set(p + "UserSpanItem", item == 5);
    Set(p + "UserFullItem", item == 6);
}

void ProgramDefaults::ResetInternal()
{
    SetIntervalChoice(0);
    SetWindowChoice(0);
}

void ProgramDefaults::ResetExternal()
{
    Set("CH2EnableItem", false);
    Set("CH1EnableItem", false);
    SetTypeChoice(1, 0);
    SetTypeChoice(2, 0);
}

void ProgramDefaults::ResetTime()
{
    Set("TimeSystemItem", true);
    Set("TimeStartNowItem", true);
}

// The three Advanced marks belong to none of these groups and keep their values.
void ProgramDefaults::ResetAll()
{
    ResetInternal();
    ResetExternal();
    ResetTime();
}

}  // namespace programming
