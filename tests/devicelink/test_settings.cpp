/*
 * Checks how TVKTModule finds, loads, repairs and saves KESTROM.INI, working on real files in
 * temporary folders and mostly comparing them byte for byte. A typical test writes a variant of
 * defaultFile(), loads it, changes settings::Current() or a port record, saves one group of keys,
 * and then reads the file or starts a second module on it. Loaded values land in the process-wide
 * settings::Current(), and messages go to one process-wide prompts object, so Store resets the
 * first and installs the second before it builds its module. Environment variables that steer the
 * folders are put back at the end.
 */
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/SerialPort.h"
#include "support/HostStandIns.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using QuietPrompts = testsupport::RecordingPrompts;

// A group number no key belongs to.
constexpr auto kUnlistedGroup = static_cast<settings::Group>(11);

// Every setting back to its value at program start.
void resetToInitial()
{
    // The settings outlive a module, so without this the values of one test would be seen by the
    // next.
    settings::Current() = settings::Values{};
}

QByteArray readBytes(const QString& path)
{
    // A file that cannot be opened reads as empty, so a missing file shows up as a failed
    // comparison.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& b)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file is closed when f goes out of scope, so the bytes are on disk before the caller lets
    // the module load them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

// The file a first run writes.
QByteArray defaultFile()
{
    // Key order, empty lines and CR LF ends all count, since tests compare the whole text.
    // SavePath is the only line that depends on the user's folders. It is asked for anew on each
    // call, so the result follows the environment of the moment.
    QByteArray s =
        "[QUELD_II]\r\n"
        "Source_Type=XMODEMCRC\r\n"
        "Destination=VN2\r\n"
        "Pressure_Units=0\r\n"
        "Normal_Battery_Cutoff=3600\r\n"
        "Low_Battery_Cutoff=3500\r\n"
        "Normal_Kestrom_Cutoff=3600\r\n"
        "Low_Kestrom_Cutoff=3500\r\n"
        "SavePath=" + (settings::FallbackQueldFolder() + "/").toUtf8() + "\r\n"
        "Graph_Status_Color=65535\r\n"
        "Status_Color=12632256\r\n"
        "Main_Form_Color=255\r\n"
        "Program_Form_Color=255\r\n"
        "Main_Form_Panel_Color=16777215\r\n"
        "Locked_Color=65280\r\n"
        "Table_Color=16776960\r\n"
        "COM_port=0\r\n"
        "Baud_Rate=0\r\n"
        "Default_Baud_Rate=0\r\n"
        "Advanced=0\r\n"
        "JA_Memory_Size=3\r\n"
        "Log_File_State=0\r\n"
        "Log_File_Size=50000\r\n"
        "Trace_File_State=0\r\n"
        "Trace_File_Size=10000\r\n"
        "\r\n"
        "[QUELD_III]\r\n"
        "DLD_File_Association=1\r\n"
        "UD_File_Association=1\r\n"
        "VN2_File_Association=1\r\n"
        "OSX_File_Association=1\r\n"
        "Record_Temperature_Default=0\r\n"
        "Create_End_Header=1\r\n"
        "Treat_As_USB=0\r\n"
        "Allow_SCADA=0\r\n"
        "Allow_USB_Auto-Select=1\r\n"
        "Allow_Auto_Status=0\r\n"
        "Use_As_Fallback=0\r\n"
        "OS_Flash_Filename=\r\n"
        "Maximum_COM_port=40\r\n"
        "Fallback_COM_port=0\r\n"
        "SCADA_port=10\r\n"
        "Normal_Battery_Cutoff_3V=3300\r\n"
        "Low_Battery_Cutoff_3V=3100\r\n"
        "Normal_Kestrom_Cutoff_3V=3600\r\n"
        "Low_Kestrom_Cutoff_3V=3500\r\n"
        "QUELD_Command_Speed_Ticks=54\r\n"
        "Use_Direct_USB=0\r\n"
        "Low_Memory_Cutoff=10\r\n"
        "Clear_Command_Log_with_IN=0\r\n"
        "Check_for_USB_drivers_at_startup=0\r\n"
        "\r\n"
        "[Ports]\r\n";
    // The low byte of a record is the port number: COM1 is 0x01940000 + 1, written in decimal as
    // 26476545. Other tests build on this when they set single bits of a record.
    for (int n = 1; n <= 99; ++n)
        s += "COM" + QByteArray::number(n) + "=" + QByteArray::number(0x01940000 + n) + "\r\n";
    s += "\r\n"
         "[Laird]\r\n"
         "Server_Radio_MAC=663344\r\n"
         "Client1_Radio_MAC=663345\r\n"
         "Client2_Radio_MAC=663346\r\n"
         "Channel=5\r\n"
         "System_ID=1\r\n";
    return s;
}

struct Store {
    QTemporaryDir home;
    // Read as the members are initialized, before the constructor body points the variable
    // elsewhere.
    QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    QuietPrompts prompts;
    std::unique_ptr<TVKTModule> m;
    Store()
    {
        resetToInitial();
        // Must be set before the module looks for its settings folder, or the test would work on
        // the user's own KESTROM.INI.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        host::SetPrompts(&prompts);
        m = std::make_unique<TVKTModule>();
    }
    ~Store()
    {
        m.reset();
        host::SetPrompts(nullptr);
        // qgetenv() gives an empty result for an unset variable, so one that was set but empty is
        // unset here too.
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        // One test takes write permission from this folder. The destructor body runs before home
        // is destroyed, so the temporary folder can still be removed if that test ended early.
        QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
    }
    QString folder() const { return home.filePath("config/QUELD/Kestrom"); }
    QString file() const { return folder() + "/KESTROM.INI"; }
    // A fresh module that loads what is on disk (a second start).
    std::unique_ptr<TVKTModule> restart(bool repair = false)
    {
        // The old module goes first and the settings are reset after it, so whatever is found
        // afterwards came from the file. s.m is empty from here on, and a test must continue with
        // the returned module.
        m.reset();
        resetToInitial();
        auto n = std::make_unique<TVKTModule>();
        EXPECT_TRUE(n->LoadSettings(repair));
        return n;
    }
};

}  // namespace

TEST(Settings, FirstRunWritesACompleteDefaultFile)
{
    Store s;
    // With no file there, loading returns false and the file is written only by the save that
    // follows. LoadSettings() takes a flag that lets it repair an incomplete file.
    EXPECT_FALSE(s.m->LoadSettings(true));
    EXPECT_EQ(s.m->GetSettingsFolder(), s.folder());
    EXPECT_TRUE(QFileInfo(s.folder()).isDir());
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupAll)) << s.m->LastSettingsError().toStdString();
    const QByteArray written = readBytes(s.file());
    EXPECT_EQ(written, defaultFile()) << written.constData();
    // The Developer key is not part of a first file, although the loader honours it when someone
    // adds it.
    EXPECT_FALSE(written.contains("Developer"));
    // The second start finds it complete and leaves it alone.
    auto again = s.restart(true);
    EXPECT_FALSE(again->SettingsIncomplete);
    EXPECT_EQ(readBytes(s.file()), defaultFile());
    EXPECT_EQ(again->VKTComPort1->GetPortList().Count(), 99);
}

TEST(Settings, GarbageFileIsKeptAsideOnceAndANewFileWritten)
{
    Store s;
    QDir().mkpath(s.folder());
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // The literal is split after \x7f because E is a hex digit and would be drawn into the escape.
    const QByteArray garbage("\x7f" "ELF\x02\x01\r\x00\x00binary\rjunk\r", 20);
    writeBytes(s.file(), garbage);
    // A file with nothing usable counts as no file, so the result is false as on a first run,
    // unlike a good file with one bad line.
    EXPECT_FALSE(s.m->LoadSettings(true));
    ASSERT_EQ(s.prompts.messages.size(), 1) << s.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(s.prompts.messages.front().contains(s.file() + ".bad"));
    EXPECT_EQ(readBytes(s.file() + ".bad"), garbage);
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupAll)) << s.m->LastSettingsError().toStdString();
    // The new file is the complete default file, in CR LF, without the
    // garbage; nothing more is said.
    EXPECT_EQ(readBytes(s.file()), defaultFile());
    EXPECT_EQ(s.prompts.messages.size(), 1);
    auto again = s.restart(true);
    EXPECT_EQ(readBytes(s.file()), defaultFile());
    EXPECT_EQ(readBytes(s.file() + ".bad"), garbage);
}

TEST(Settings, UnchangedGoldenFileRoundTripsByteForByte)
{
    Store s;
    // Another writer's file: LF ends, comments, the windows' own sections,
    // keys in other cases, values that differ from the defaults.
    QByteArray golden = defaultFile();
    // This comes first because the replacements below look for plain LF ends and would find
    // nothing in CR LF text.
    golden.replace("\r\n", "\n");
    golden.replace("Pressure_Units=0", "pressure_units=1");
    golden.replace("Low_Memory_Cutoff=10", "Low_Memory_Cutoff=12.5");
    // The record must agree with COM_port=5 set on the next line: 0x03770605 has bit 25 set, the
    // mark of the selected port. Without it a save would have to change the record and the round
    // trip would fail.
    golden.replace("COM5=26476549", "COM5=" + QByteArray::number(0x03770605));
    // The leading line end ties this to the key COM_port itself. Without it Fallback_COM_port=0
    // would be changed as well.
    golden.replace("\nCOM_port=0", "\nCOM_port=5");
    golden.replace("Baud_Rate=0\nDefault_Baud_Rate=0", "Baud_Rate=38400\nDefault_Baud_Rate=38400");
    golden.replace("[QUELD_III]\n", "[QUELD_III]\n; kept as it is\n");
    golden = "[TMainForm]\nFile1=/data/a.vn2\n\n" + golden + "\n[TFlashForm]\nItem=1\n";
    writeBytes(s.file(), golden);

    ASSERT_TRUE(s.m->LoadSettings(true));
    EXPECT_FALSE(s.m->SettingsIncomplete);
    EXPECT_EQ(settings::Current().PressureUnits, 1);
    EXPECT_DOUBLE_EQ(settings::Current().LowMemoryCutoff, 12.5);
    EXPECT_EQ(s.m->GetSelectedPort(), 5);
    EXPECT_EQ(s.m->GetBaud(), 38400) << "from the port's own record";
    // The file is complete, so a load that may repair still leaves it untouched, LF ends and
    // foreign sections included.
    EXPECT_EQ(readBytes(s.file()), golden);
    // With no setting changed, saving any of these groups must give back the same bytes, in
    // particular the comment, the lower-case key and the sections that belong to the windows.
    for (settings::Group group : {settings::GroupAll, settings::GroupPortWindow, settings::GroupOptions,
                                  settings::GroupSavePath, settings::GroupPortMenu, settings::GroupRecordTemperature})
        ASSERT_TRUE(s.m->SaveSettings(group)) << group;
    EXPECT_EQ(readBytes(s.file()), golden);
}

TEST(Settings, AMissingSectionIsRepaired)
{
    const struct {
        const char* section;
        const char* next;
    } cases[] = {{"[QUELD_II]", "[QUELD_III]"},
                 {"[QUELD_III]", "[Ports]"},
                 {"[Laird]", nullptr}};
    // Ports is missing from the table because its repair has more to check and has a test of its
    // own.
    for (const auto& c : cases) {
        Store s;
        QByteArray file = defaultFile();
        const qsizetype from = file.indexOf(c.section);
        // The last section has no successor, so it is cut to the end of the file.
        const qsizetype to = c.next ? file.indexOf(c.next) : file.size();
        file.remove(from, to - from);
        writeBytes(s.file(), file);
        // Without repair the file stays as it is.
        ASSERT_TRUE(s.m->LoadSettings(false));
        EXPECT_TRUE(s.m->SettingsIncomplete) << c.section;
        EXPECT_EQ(readBytes(s.file()), file);
        ASSERT_TRUE(s.m->LoadSettings(true));
        EXPECT_FALSE(s.m->SettingsIncomplete);
        const QByteArray repaired = readBytes(s.file());
        EXPECT_TRUE(repaired.contains(c.section)) << c.section;
        // Only the length is compared with the default file, so the place where the section is put
        // back is left open.
        EXPECT_EQ(repaired.size(), defaultFile().size()) << c.section;
    }
}

TEST(Settings, MissingPortsGetNinetyNineAscendingEntries)
{
    Store s;
    QByteArray file = defaultFile();
    file.remove(file.indexOf("[Ports]"), file.indexOf("[Laird]") - file.indexOf("[Ports]"));
    // The leading line end again keeps Fallback_COM_port out of this replacement. The next line
    // gives that key its own value.
    file.replace("\r\nCOM_port=0", "\r\nCOM_port=7");
    file.replace("Fallback_COM_port=0", "Fallback_COM_port=3");
    writeBytes(s.file(), file);
    ASSERT_TRUE(s.m->LoadSettings(true));
    EXPECT_EQ(s.m->GetSelectedPort(), 7);
    EXPECT_EQ(s.m->GetFallbackPort(), 3);
    const QByteArray repaired = readBytes(s.file());
    const qsizetype ports = repaired.indexOf("[Ports]");
    ASSERT_GE(ports, 0);
    // Each search starts at the previous hit, so an entry out of order or missing (-1) fails the
    // comparison. The equals sign keeps COM1 from matching COM10.
    qsizetype at = ports;
    for (int n = 1; n <= 99; ++n) {
        const qsizetype next = repaired.indexOf("\r\nCOM" + QByteArray::number(n) + "=", at);
        ASSERT_GT(next, at) << n;
        at = next;
    }
    // The repair has to carry the chosen port into the new records. Bit 25 marks the selected
    // port, so COM7 is 26476551 + 33554432 = 60030983.
    EXPECT_TRUE(repaired.contains("\r\nCOM7=" + QByteArray::number(0x01940000 + 7 + (1 << 25))));
    // Bit 26 marks the fallback port, so COM3 is 26476547 + 67108864 = 93585411.
    EXPECT_TRUE(repaired.contains("\r\nCOM3=" + QByteArray::number(0x01940000 + 3 + (1 << 26))));
}

TEST(Settings, EveryGroupSavesItsKeysAndTheyComeBack)
{
    // Several cases also change a key of another group, which the save must leave alone.
    // GroupMainFormColor, for instance, sets StatusColor to 1 as well, yet after the restart it is
    // 12632256 again, the value in the file. Some restored checks look at a value derived on load,
    // such as DownloadMode 2 for Destination=UD. Addresses are written in decimal, so 0x123456
    // becomes 1193046.
    const struct {
        settings::Group group;
        const char* line;             // what the save writes
        std::function<void()> change;  // changes the key (and one of another group)
        std::function<bool()> restored;
    } cases[] = {
        {settings::GroupOptions, "Source_Type=XMODEM", [] { settings::Current().SourceType = "XMODEM"; settings::Current().MainFormColor = 1; },
         [] { return settings::Current().SourceType == "XMODEM" && settings::Current().TransferOption == 0; }},
        {settings::GroupOptions, "Destination=UD", [] { settings::Current().DestinationType = "UD"; }, [] { return settings::Current().DownloadMode == 2; }},
        {settings::GroupOptions, "Client2_Radio_MAC=1193046", [] { settings::Current().Client2RadioMAC = 0x123456; },
         [] { return settings::Current().Client2RadioMAC == 0x123456; }},
        {settings::GroupOptions, "DLD_File_Association=0", [] { settings::Current().DLDFileAssociation = false; },
         [] { return !settings::Current().DLDFileAssociation; }},
        {settings::GroupSavePath, "SavePath=/data/saves/", [] { settings::Current().SavePath = "/data/saves/"; settings::Current().PressureUnits = 1; },
         [] { return settings::Current().SavePath == "/data/saves/" && settings::Current().PressureUnits == 0; }},
        {settings::GroupGraphStatusColor, "Graph_Status_Color=7", [] { settings::Current().GraphStatusColor = 7; }, [] { return settings::Current().GraphStatusColor == 7; }},
        {settings::GroupStatusColor, "Status_Color=8", [] { settings::Current().StatusColor = 8; }, [] { return settings::Current().StatusColor == 8; }},
        {settings::GroupMainFormColor, "Main_Form_Color=9", [] { settings::Current().MainFormColor = 9; settings::Current().StatusColor = 1; },
         [] { return settings::Current().MainFormColor == 9 && settings::Current().StatusColor == 12632256; }},
        {settings::GroupMainFormPanelColor, "Main_Form_Panel_Color=10", [] { settings::Current().MainFormPanelColor = 10; },
         [] { return settings::Current().MainFormPanelColor == 10; }},
        {settings::GroupLockedColor, "Locked_Color=11", [] { settings::Current().LockedColor = 11; }, [] { return settings::Current().LockedColor == 11; }},
        {settings::GroupTableColor, "Table_Color=12", [] { settings::Current().TableColor = 12; }, [] { return settings::Current().TableColor == 12; }},
        {settings::GroupPortMenu, "QUELD_Command_Speed_Ticks=90", [] { settings::Current().CommandSpeedTicks = 90; },
         [] { return settings::Current().CommandSpeedTicks == 90; }},
        {settings::GroupPortMenu, "Low_Battery_Cutoff_3V=3000", [] { settings::Current().LowBatteryCutoff3V = 3000; settings::Current().LowBatteryCutoff = 1; },
         [] { return settings::Current().LowBatteryCutoff3V == 3000 && settings::Current().LowBatteryCutoff == 3500; }},
        {settings::GroupPortWindow, "Allow_Auto_Status=1", [] { settings::Current().AllowAutoStatus = 1; }, [] { return settings::Current().AllowAutoStatus == 1; }},
        {settings::GroupPortWindow, "OS_Flash_Filename=/fw/a b.hex", [] { settings::Current().OSFlashFilename = "/fw/a b.hex"; },
         [] { return settings::Current().OSFlashFilename == "/fw/a b.hex"; }},
        {settings::GroupUsbDrivers, "Check_for_USB_drivers_at_startup=1", [] { settings::Current().CheckUSBDrivers = true; },
         [] { return settings::Current().CheckUSBDrivers; }},
        {settings::GroupProgramFormColor, "Program_Form_Color=13", [] { settings::Current().ProgramFormColor = 13; },
         [] { return settings::Current().ProgramFormColor == 13; }},
        {settings::GroupAssociations, "OSX_File_Association=0", [] { settings::Current().OSXFileAssociation = false; settings::Current().SourceType = "XMODEM"; },
         [] { return !settings::Current().OSXFileAssociation && settings::Current().SourceType == "XMODEMCRC"; }},
        {settings::GroupRecordTemperature, "Record_Temperature_Default=1", [] { settings::Current().RecordTemperatureDefault = true; },
         [] { return settings::Current().RecordTemperatureDefault; }},
        {settings::GroupAll, "Low_Memory_Cutoff=7.25", [] { settings::Current().LowMemoryCutoff = 7.25; },
         [] { return settings::Current().LowMemoryCutoff == 7.25; }},
        {settings::GroupAll, "Advanced=1", [] { settings::Current().AdvancedMode = true; }, [] { return settings::Current().AdvancedMode; }},
    };
    for (const auto& c : cases) {
        // A new store for each case, because the changes go into process-wide settings and would
        // otherwise pile up.
        Store s;
        writeBytes(s.file(), defaultFile());
        ASSERT_TRUE(s.m->LoadSettings(true));
        c.change();
        ASSERT_TRUE(s.m->SaveSettings(c.group)) << c.line;
        const QByteArray after = readBytes(s.file());
        // The line ends on both sides demand the whole line. Status_Color=8 would otherwise be
        // satisfied by Graph_Status_Color=8.
        EXPECT_TRUE(after.contains(QByteArray("\r\n") + c.line + "\r\n")) << c.line;
        const QList<QByteArray> was = defaultFile().split('\n');
        const QList<QByteArray> now = after.split('\n');
        // The loop below indexes both lists by the same number, so it may run only when they are
        // equally long.
        ASSERT_EQ(was.size(), now.size()) << c.line;
        // Splitting at LF leaves the CR on each line, and trimmed() takes it off before the
        // comparison with the expected key.
        QList<QByteArray> changed;
        for (qsizetype i = 0; i < was.size(); ++i)
            if (was[i] != now[i])
                changed << now[i].trimmed();
        EXPECT_EQ(changed, QList<QByteArray>{c.line}) << "only the group's key changed";
        // The returned module is held only to keep it alive. The values it loaded are checked in
        // settings::Current().
        auto again = s.restart();
        EXPECT_TRUE(c.restored()) << c.line;
    }
}

TEST(Settings, SelectedPortIsSavedOnceAndComesBack)
{
    Store s;
    writeBytes(s.file(), defaultFile());
    ASSERT_TRUE(s.m->LoadSettings(true));
    TVKTComPort& port = *s.m->VKTComPort1;
    // Choosing a port both stores the choice and marks its record. These are separate: the check
    // below shows the mark going while the choice stays.
    s.m->SetSelectedPort(7);
    EXPECT_TRUE(port.PortData(7)->Selected());
    EXPECT_FALSE(port.PortData(5)->Selected());
    // A port test that does not find the port takes the menu's check mark
    // away; the choice itself stands.
    port.PortData(7)->SetPresent(false);
    port.SetSelected(s.m->GetSelectedPort());
    EXPECT_FALSE(port.PortData(7)->Selected());
    EXPECT_EQ(s.m->GetSelectedPort(), 7);
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupPortMenu));
    EXPECT_TRUE(readBytes(s.file()).contains("\r\nCOM_port=7\r\n"));

    // Another choice, saved whole: the next start comes back to it.
    s.m->SetSelectedPort(3);
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupAll));
    const QByteArray saved = readBytes(s.file());
    EXPECT_TRUE(saved.contains("\r\nCOM_port=3\r\n"));
    // restart() destroys s.m, so the remaining checks ask the new module.
    auto again = s.restart();
    EXPECT_EQ(again->GetSelectedPort(), 3);
    for (int n = 1; n <= 99; ++n)
        EXPECT_EQ(again->VKTComPort1->PortData(n)->Selected(), n == 3) << n;
}

TEST(Settings, UnlistedGroupRewritesOnlyThePorts)
{
    Store s;
    writeBytes(s.file(), defaultFile());
    ASSERT_TRUE(s.m->LoadSettings(true));
    // Both settings differ from the file now but belong to groups the number does not name, so
    // neither may reach the file.
    settings::Current().MainFormColor = 1;
    settings::Current().SourceType = "XMODEM";
    s.m->VKTComPort1->PortData(4)->SetCOMType(vktRS232);
    ASSERT_TRUE(s.m->SaveSettings(kUnlistedGroup));
    QByteArray want = defaultFile();
    // The link type sits in the second-lowest byte of the record, so setting it on port 4 turns
    // 26476548 into 26476804 and changes no other line.
    want.replace("COM4=" + QByteArray::number(0x01940004),
                 "COM4=" + QByteArray::number(0x01940104));
    EXPECT_EQ(readBytes(s.file()), want);
}

TEST(Settings, OddValuesReadAsTheLoaderDoes)
{
    // Each case swaps one piece of the default file and says how the loader takes it. A maximum
    // port of 0 or 150 falls back to 40, 0x10 is read as 16, text in a number gives 0, and a comma
    // works as a decimal point. The rewritten flag is false throughout: odd values are tolerated
    // in memory, and loading leaves the file as it stands.
    const struct {
        const char* from;
        const char* to;
        std::function<bool(TVKTModule&)> check;
        bool rewritten;  // the file changed on load
        const char* after;  // a line the rewrite holds
    } cases[] = {
        // Repaired at once: written again as it was.
        {"Destination=VN2", "Destination=UX",
         [](TVKTModule& m) { return settings::Current().DownloadMode == 1 && !m.SettingsIncomplete; }, false,
         "Destination=UX"},
        {"Maximum_COM_port=40", "Maximum_COM_port=0",
         [](TVKTModule& m) { return m.VKTComPort1->GetVKTmaxCOMport() == 40; }, false, nullptr},
        {"Maximum_COM_port=40", "Maximum_COM_port=150",
         [](TVKTModule& m) { return m.VKTComPort1->GetVKTmaxCOMport() == 40; }, false, nullptr},
        {"Table_Color=16776960", "Table_Color=0x10", [](TVKTModule&) { return settings::Current().TableColor == 16; },
         false, nullptr},
        {"Pressure_Units=0", "Pressure_Units=bar", [](TVKTModule&) { return settings::Current().PressureUnits == 0; },
         false, nullptr},
        {"Low_Memory_Cutoff=10", "Low_Memory_Cutoff=12,5",
         [](TVKTModule&) { return settings::Current().LowMemoryCutoff == 12.5; }, false, nullptr},
        {"Advanced=0\r\n", "", [](TVKTModule&) { return !settings::Current().AdvancedMode; }, false, nullptr},
        {"Advanced=0", "Advanced=7", [](TVKTModule&) { return settings::Current().AdvancedMode; }, false, nullptr},
        {"Check_for_USB_drivers_at_startup=0",
         "Check_for_USB_drivers_at_startup=0\r\nDeveloper=1",
         [](TVKTModule&) { return settings::Current().DeveloperMode; }, false, nullptr},
        // A key spelled with its spaces is not the key.
        {"Source_Type=XMODEMCRC", "Source Type=XMODEM",
         [](TVKTModule&) { return settings::Current().SourceType == "XMODEMCRC"; }, false, nullptr},
    };
    for (const auto& c : cases) {
        Store s;
        QByteArray file = defaultFile();
        // If the default text ever changes, replace() would quietly do nothing and the case would
        // test the plain file. This stops that.
        ASSERT_TRUE(file.contains(c.from)) << c.from;
        file.replace(c.from, c.to);
        writeBytes(s.file(), file);
        ASSERT_TRUE(s.m->LoadSettings(true));
        EXPECT_TRUE(c.check(*s.m)) << c.to;
        const QByteArray now = readBytes(s.file());
        EXPECT_EQ(now != file, c.rewritten) << c.to;
        if (c.after) {
            EXPECT_TRUE(now.contains(c.after)) << c.after;
        }
        // A save writes the loaded values back.
        ASSERT_TRUE(s.m->SaveSettings(settings::GroupAll));
        // The value in use is what gets saved, so the out-of-range 0 is replaced by 40 in the file
        // at this point, not when loading.
        if (QByteArray(c.to) == "Maximum_COM_port=0") {
            EXPECT_TRUE(readBytes(s.file()).contains("Maximum_COM_port=40"));
        }
        // The number was read with a comma, but it is always written with a point.
        if (QByteArray(c.to) == "Low_Memory_Cutoff=12,5") {
            EXPECT_TRUE(readBytes(s.file()).contains("Low_Memory_Cutoff=12.5"));
        }
    }
}

TEST(Settings, DirectUsbChangesWhichKeysAreWritten)
{
    Store s;
    writeBytes(s.file(), defaultFile());
    TVKTComPort& c = *s.m->VKTComPort1;
    VKTPortList& list = c.GetPortList();
    // Builds a short port list by hand and marks port 4 as direct USB before anything is loaded.
    list.Clear();
    for (int n = 1; n <= 9; ++n)
        c.AddPortDataFull(list.Add(COMPortName(n)));
    c.PortData(4)->SetCOMType(vktUSBDIRECT);
    c.SetComNumber(4);
    // The loader reads the ports from the file, so mark the link there.
    QByteArray file = defaultFile();
    // Link type 0x0A goes into the second-lowest byte, so the record becomes 0x01940A04, or
    // 26479108.
    file.replace("COM4=" + QByteArray::number(0x01940004), "COM4=" + QByteArray::number(0x01940A04));
    file.replace("Log_File_State=0", "Log_File_State=1");
    file.replace("Trace_File_State=0", "Trace_File_State=1");
    writeBytes(s.file(), file);
    // This load changes the file by itself: the text read below already has Use_Direct_USB=1, with
    // no call to SaveSettings() in between.
    ASSERT_TRUE(s.m->LoadSettings(true));
    EXPECT_TRUE(settings::Current().UseDirectUSB);
    const QByteArray saved = readBytes(s.file());
    EXPECT_TRUE(saved.contains("Use_Direct_USB=1"));
    EXPECT_TRUE(saved.contains("Enable_USB_Error_Report=0"));
    // The log and trace states of the file reach the serial port only
    // without direct USB (this load read them: direct USB was still off).
    EXPECT_FALSE(c.Port().LogEnabled());
    EXPECT_FALSE(c.Port().TraceEnabled());
    // Group 0 with direct USB leaves the log keys and the JA memory size
    // as they were.
    EXPECT_TRUE(saved.contains("Log_File_Size=50000"));
    // Both values now differ from the file, so if the save wrote either key the checks below would
    // see 777 or 8.
    c.SetVKTLogSize(777);
    settings::Current().JAMemorySize = 8;
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupAll));
    EXPECT_FALSE(readBytes(s.file()).contains("Log_File_Size=777"));
    EXPECT_TRUE(readBytes(s.file()).contains("\r\nJA_Memory_Size=3\r\n"));
    // Group 1 writes the USB error report too, group 10 does not.
    settings::Current().EnableUSBErrorReport = true;
    // The error report is now on in memory. This group must leave the 0 in the file, and the next
    // save, of the port window's group, writes the 1.
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupPortMenu));
    EXPECT_TRUE(readBytes(s.file()).contains("\r\nEnable_USB_Error_Report=0\r\n"));
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupPortWindow));
    EXPECT_TRUE(readBytes(s.file()).contains("\r\nEnable_USB_Error_Report=1\r\n"));
}

TEST(Settings, RestoreDefaultsKeepsWhatItShould)
{
    Store s;
    // Each setting gets a value other than the one RestoreDefaults() would give it, so a kept
    // value and a reset one can be told apart. The first checks cover what is kept, such as the
    // flash file name and the radio address, and the later ones what is reset.
    settings::Current().AllowAutoStatus = 1;
    settings::Current().OSFlashFilename = "/fw/x.hex";
    settings::Current().JAMemorySize = 9;
    settings::Current().UseDirectUSB = true;
    settings::Current().Client1RadioMAC = 42;
    settings::Current().DeveloperMode = true;
    settings::Current().PressureUnits = 1;
    settings::Current().AllowSCADA = 1;
    settings::Current().CheckUSBDrivers = false;
    s.m->RestoreDefaults();
    EXPECT_EQ(settings::Current().AllowAutoStatus, 1);
    EXPECT_EQ(settings::Current().OSFlashFilename, "/fw/x.hex");
    EXPECT_EQ(settings::Current().JAMemorySize, 9);
    EXPECT_TRUE(settings::Current().UseDirectUSB);
    EXPECT_EQ(settings::Current().Client1RadioMAC, 42);
    EXPECT_TRUE(settings::Current().DeveloperMode);
    EXPECT_EQ(settings::Current().PressureUnits, 0);
    EXPECT_EQ(settings::Current().AllowSCADA, 0);
    EXPECT_TRUE(settings::Current().CheckUSBDrivers);
    EXPECT_TRUE(settings::Current().ClearCommandLogWithIN);
    EXPECT_EQ(s.m->GetSelectedPort(), 0);
    // These defaults are not those of a first-run file, which has fallback port 0, default baud 0
    // and a log size of 50000. Changing one set does not change the other.
    EXPECT_EQ(s.m->GetFallbackPort(), 1);
    EXPECT_EQ(s.m->GetDefaultBaud(), 9600);
    EXPECT_EQ(s.m->GetBaud(), 115200);
    EXPECT_EQ(s.m->VKTComPort1->GetVKTLogSize(), 1600000u);
    const VKTPortList& list = s.m->VKTComPort1->GetPortList();
    // Objects() counts from 0, so index 0 is COM1, the fallback port. The count is asserted first
    // because the next lines index the list.
    ASSERT_EQ(list.Count(), 99);
    EXPECT_TRUE(list.Objects(0)->Fallback()) << "the records agree with the fallback port";
    EXPECT_FALSE(list.Objects(1)->Fallback());
}

TEST(Settings, UnwritableFolderGivesAClearErrorAndLosesNothing)
{
    Store s;
    writeBytes(s.file(), defaultFile());
    ASSERT_TRUE(s.m->LoadSettings(true));
    // Without write permission no file can be created, renamed or removed in the folder. Root is
    // not held back by permission bits, so the test needs an ordinary user.
    QFile::setPermissions(s.folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Gives the save something to write, since a save that changes nothing leaves the file alone
    // and might not meet the error.
    settings::Current().MainFormColor = 1;
    EXPECT_FALSE(s.m->SaveSettings(settings::GroupAll));
    EXPECT_TRUE(s.m->LastSettingsError().contains(s.file())) << s.m->LastSettingsError().toStdString();
    EXPECT_FALSE(s.prompts.messages.isEmpty());
    QFile::setPermissions(s.folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    EXPECT_EQ(readBytes(s.file()), defaultFile());
    // A failed save must leave no temporary or half-written file beside the settings.
    EXPECT_EQ(QDir(s.folder()).entryList(QDir::Files), QStringList{"KESTROM.INI"});

    // A read-only file likewise.
    QFile::setPermissions(s.file(), QFileDevice::ReadOwner);
    // The folder is writable again, so swapping in a new file would work. The save must respect
    // the file's own read-only state and fail all the same.
    EXPECT_FALSE(s.m->SaveSettings(settings::GroupMainFormColor));
    QFile::setPermissions(s.file(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readBytes(s.file()), defaultFile());
}

TEST(Settings, FolderThatCannotBeMadeIsReportedNeverTheRoot)
{
    QTemporaryDir home;
    // A plain file stands where the config home should be, so no folder can be made below it.
    // Store is not used because it always supplies a usable config home.
    QFile blocker(home.filePath("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.filePath("notafolder").toUtf8());
    QuietPrompts prompts;
    host::SetPrompts(&prompts);
    {
        TVKTModule m;
        EXPECT_TRUE(m.GetSettingsFolder().isEmpty());
        // The reason names what is in the way.
        EXPECT_TRUE(m.FolderError().contains(
            QStringLiteral("\"%1\" exists but is not a folder").arg(home.filePath("notafolder"))))
            << m.FolderError().toStdString();
        EXPECT_TRUE(m.SettingsFileName().isEmpty());
        EXPECT_FALSE(m.LoadSettings(true));
        EXPECT_FALSE(m.SaveSettings(settings::GroupAll));
        EXPECT_FALSE(m.LastSettingsError().isEmpty());
        // With an empty folder name, folder plus "/KESTROM.INI" would name a file in the root
        // directory. That is why SettingsFileName() must be empty too.
        EXPECT_FALSE(QFileInfo::exists("/KESTROM.INI"));
        EXPECT_FALSE(prompts.messages.isEmpty());
        // The fallback folder of the main window is taken when it exists.
        EXPECT_FALSE(m.SetSettingsFolder(home.filePath("missing")));
        // Once an existing folder is given, the same module saves normally. The earlier failure
        // does not stick.
        EXPECT_TRUE(m.SetSettingsFolder(home.path()));
        EXPECT_TRUE(m.SaveSettings(settings::GroupAll));
        EXPECT_TRUE(QFileInfo::exists(home.filePath("KESTROM.INI")));
    }
    // The module's scope has ended above, so it no longer needs the prompts when they are taken
    // away.
    host::SetPrompts(nullptr);
    if (old.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

TEST(Settings, DeleteTempFilesDeletesOnlyOurs)
{
    Store s;
    const QString f = s.m->GetSettingsFolder();
    ASSERT_FALSE(f.isEmpty());
    QTemporaryDir outside;
    writeBytes(outside.filePath("target.TMP"), "keep");
    // Only the first two names are deleted. The others miss the pattern through another prefix,
    // lower case, nothing between VKT and .TMP, a further ending, or too long a name.
    for (const char* name : {"VKTA1b2C3.TMP", "VKT1F.TMP", "OTHER.TMP", "vkt12.tmp", "VKT.TMP",
                             "VKT1234.TMP.bak", "KESTROM.INI", "VKTTOOLONGNAME.TMP"})
        writeBytes(f + "/" + name, "x");
    QDir(f).mkdir("VKTDIR.TMP");
    // The link points to a file outside the folder, so the last check can show that nothing was
    // deleted or emptied through it.
    ASSERT_TRUE(QFile::link(outside.filePath("target.TMP"), f + "/VKTLINK.TMP"));
    EXPECT_EQ(s.m->DeleteTempFiles(), 2);
    // The System flag also lists links whose target is gone, so the link would still appear if its
    // target had been deleted.
    QStringList left = QDir(f).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    // The sort is by character code, which puts the lower-case name last.
    left.sort();
    EXPECT_EQ(left, (QStringList{"KESTROM.INI", "OTHER.TMP", "VKT.TMP", "VKT1234.TMP.bak",
                                 "VKTDIR.TMP", "VKTLINK.TMP", "VKTTOOLONGNAME.TMP", "vkt12.tmp"}));
    EXPECT_EQ(readBytes(outside.filePath("target.TMP")), QByteArray("keep"));
}

// Folder and file names are kept byte for byte: a folder whose name is
// not UTF-8 (from a Latin-1 system) is the same folder after a restart.
TEST(Settings, NamesInAnyBytesComeBackUnchanged)
{
    Store s;
    writeBytes(s.file(), defaultFile());
    ASSERT_TRUE(s.m->LoadSettings(true));
    // The bytes E9 and FF here are not valid UTF-8. An ordinary decode would turn them into
    // replacement characters, and the folder could not be found again.
    const QByteArray folder = QFile::encodeName(s.home.path()) + "/W\xe9LL \xff/";
    const QByteArray flash = "/fw/OS \xb5.hex";
    // The path is held as decoded text and must encode back to the same bytes, while the flash
    // file name is held as bytes from the start.
    settings::Current().SavePath = platform::DecodeFileName(folder);
    settings::Current().OSFlashFilename = flash.toStdString();  // kept as bytes
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupSavePath));
    ASSERT_TRUE(s.m->SaveSettings(settings::GroupPortWindow));
    const QByteArray saved = readBytes(s.file());
    EXPECT_TRUE(saved.contains("\r\nSavePath=" + folder + "\r\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\r\nOS_Flash_Filename=" + flash + "\r\n"));
    auto again = s.restart();
    EXPECT_EQ(platform::EncodeFileName(settings::Current().SavePath), folder);
    EXPECT_EQ(settings::Current().OSFlashFilename, flash.toStdString());
    // Loaded and saved again, the file stays as it is.
    ASSERT_TRUE(again->SaveSettings(settings::GroupAll));
    EXPECT_EQ(readBytes(s.file()), saved);
}

TEST(Settings, IniKeyName)
{
    // Keys are written with underscores for spaces. The loader asks for that form only, which is
    // why "Source Type=" in a file is not taken for the key.
    EXPECT_EQ(TVKTModule::IniKeyName("Source Type"), "Source_Type");
    EXPECT_EQ(TVKTModule::IniKeyName("COM3"), "COM3");
    EXPECT_EQ(TVKTModule::IniKeyName("Check for USB drivers at startup"),
              "Check_for_USB_drivers_at_startup");
}

TEST(Settings, DocumentsFolderIsMadeUnderTheUsersDocuments)
{
    Store s;
    const QString docs = s.home.filePath("My Documents");
    QDir().mkpath(s.home.filePath("config"));
    // The desktop's own list of user folders, read from the config home. It is written after the
    // module was built and still counts, so the documents folder is looked up when it is asked
    // for.
    writeBytes(s.home.filePath("config/user-dirs.dirs"),
               "XDG_DOCUMENTS_DIR=\"" + docs.toUtf8() + "\"\n");
    QDir().mkpath(docs);
    EXPECT_EQ(s.m->GetFolderPath(TVKTModule::FolderDocuments), docs);
    EXPECT_EQ(s.m->GetDocumentsFolder(), docs + "/QUELD");
    EXPECT_TRUE(QFileInfo(docs + "/QUELD").isDir());
    // Kept once made; replaced only by a folder that exists.
    EXPECT_FALSE(s.m->SetDocumentsFolder(s.home.filePath("none")));
    EXPECT_EQ(s.m->GetDocumentsFolder(), docs + "/QUELD");
    EXPECT_TRUE(s.m->SetDocumentsFolder(s.home.path()));
    EXPECT_EQ(s.m->GetDocumentsFolder(), s.home.path());
}

// Each kind of file in its user's folder, with the user's folders told by
// HOME alone or by the XDG variables: the settings under the config home,
// the data files under the documents, and what the program keeps beside
// itself for the user (the second .DLD copy) under the data home, never
// in the executable's folder.
TEST(Settings, EachKindOfFileHasAFolderOfTheUsers)
{
    // The paths are relative to the temporary home. Without the XDG variables the standard places
    // .config and .local/share are expected.
    struct Case {
        const char* name;
        bool xdg;  // XDG_CONFIG_HOME and XDG_DATA_HOME set
        const char* settings;
        const char* data;
    };
    const Case cases[] = {
        {"HOME only", false, ".config/QUELD/Kestrom", ".local/share/QUELD/Kestrom/"},
        {"XDG folders", true, "cfg/QUELD/Kestrom", "share/QUELD/Kestrom/"},
    };
    const char* vars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    QByteArray old[3];
    // The old values are saved before the first case changes them, and put back after the last.
    for (int i = 0; i < 3; ++i)
        old[i] = qgetenv(vars[i]);
    QuietPrompts prompts;
    host::SetPrompts(&prompts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        if (c.xdg) {
            qputenv("XDG_CONFIG_HOME", home.filePath("cfg").toUtf8());
            qputenv("XDG_DATA_HOME", home.filePath("share").toUtf8());
        } else {
            qunsetenv("XDG_CONFIG_HOME");
            qunsetenv("XDG_DATA_HOME");
        }
        // Built after the variables are set, and destroyed at the end of each pass, so the second
        // case does not see folders found in the first.
        TVKTModule m;
        EXPECT_EQ(m.GetSettingsFolder(), home.filePath(c.settings));
        EXPECT_EQ(m.SettingsFileName(), home.filePath(c.settings) + "/KESTROM.INI");
        EXPECT_EQ(m.GetDocumentsFolder(), home.filePath("Documents/QUELD"));
        EXPECT_EQ(m.Run.ProgramDataFolder, home.filePath(c.data));
        // The executable's folder stays the program's (the variable maps
        // are read there), and is not where the user's files go.
        EXPECT_EQ(m.Run.ProgramFolder, QCoreApplication::applicationDirPath() + "/");
        // Compared as QDir, so two spellings of the same folder would count as equal and fail the
        // check.
        EXPECT_NE(QDir(m.Run.ProgramDataFolder), QDir(m.Run.ProgramFolder));
    }
    host::SetPrompts(nullptr);
    for (int i = 0; i < 3; ++i) {
        if (old[i].isEmpty())
            qunsetenv(vars[i]);
        else
            qputenv(vars[i], old[i]);
    }
}

// A KESTROM.INI that is a named pipe: the start goes on at once with the
// settings it has, says what the name is, and never writes over it.
TEST(Settings, ASettingsFileThatIsANamedPipeIsToldAndTheRunGoesOn)
{
    Store s;
    ASSERT_TRUE(QDir().mkpath(s.folder()));
    // Opening a named pipe for reading normally waits until someone opens it for writing. A loader
    // that simply opened the file would hang here, so it has to look at what the name is first.
    ASSERT_EQ(mkfifo(platform::FileNameBytes(s.file()).c_str(), 0600), 0);
    s.m->LoadSettings(true);
    EXPECT_TRUE(s.prompts.Shown(QStringLiteral("\"%1\" is a named pipe, not a settings file.").arg(s.file())))
        << s.prompts.messages.join(u'\n').toStdString();
    // The load had nothing to read, so the settings keep their values from program start.
    EXPECT_EQ(settings::Current().SourceType, settings::Values{}.SourceType);
    EXPECT_FALSE(s.m->SaveSettings(settings::GroupAll));
    struct stat st {};
    // lstat() looks at the name itself, so a pipe replaced by a file or by a link would be
    // noticed.
    ASSERT_EQ(lstat(platform::FileNameBytes(s.file()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Under umask 000 the settings folder and the documents folder, and the
// folders made on their way, are the user's alone; the settings file is
// not others' to write.
TEST(Settings, FoldersAndTheFileMadeUnderUmaskZeroAreTheUsersAlone)
{
    Store s;
    const QString docs = s.home.filePath("docs");
    QDir().mkpath(s.home.filePath("config"));
    writeBytes(s.home.filePath("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"" + docs.toUtf8() + "/Mine\"\n");
    // The documents folder is made beforehand, so only QUELD below it is the module's work and has
    // its mode checked.
    ASSERT_TRUE(QDir().mkpath(docs + "/Mine"));
    // The umask belongs to the whole process. Results are gathered first and asserted after it is
    // restored, since a failing ASSERT returns at once and would leave it at 0 for later tests.
    const mode_t old = umask(0);
    // Asking for the folder is what makes it, so the call must happen while the umask is 0. A
    // plain mkdir with mode 0777 would then give 0777 rather than 0700.
    const QString settingsFolder = s.m->GetSettingsFolder();
    const QString documentsFolder = s.m->GetDocumentsFolder();
    const bool saved = s.m->SaveSettings(settings::GroupAll);
    umask(old);
    ASSERT_EQ(settingsFolder, s.folder());
    ASSERT_EQ(documentsFolder, docs + "/Mine/QUELD");
    ASSERT_TRUE(saved);
    // The mask keeps the permission bits and drops the file type. A failed lstat() gives a value
    // with every bit set, which fails both checks below.
    auto mode = [](const QString& path) {
        struct stat st {};
        return lstat(platform::FileNameBytes(path).c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    for (const QString& folder : {s.home.filePath("config/QUELD"), s.folder(), documentsFolder})
        EXPECT_EQ(mode(folder), 0700u) << folder.toStdString();
    EXPECT_EQ(mode(s.file()) & 0002, 0u);
}

// A stray byte in a good settings file sets aside its own line only: every
// other setting (the port map among them) is used, the file as it was is
// kept as ".bad", the file is written again without that line (the rest
// byte for byte), and the line is named, once.
TEST(Settings, ABadLineIsSetAsideAndEveryOtherSettingIsUsed)
{
    Store s;
    QDir().mkpath(s.folder());
    // COM30 ends in a lone CR, which must count as a line end and still be there after the file is
    // rewritten.
    const QByteArray good = defaultFile().replace("Pressure_Units=0", "Pressure_Units=1") +
                            "\r\n[PortMap]\r\nCOM30=/dev/null\rCOM31=/dev/pts/9\r\n";
    const int lines = int(good.count('\n')) + 1;  // its CR LF lines and the one a lone CR ends
    const QByteArray damaged = good + "\x01";
    writeBytes(s.file(), damaged);
    // Loading succeeds, unlike with a garbage file, because the rest of the file is usable.
    EXPECT_TRUE(s.m->LoadSettings(true));
    EXPECT_EQ(settings::Current().PressureUnits, 1);
    ASSERT_EQ(s.prompts.messages.size(), 1) << s.prompts.messages.join("\n").toStdString();
    const QString said = s.prompts.messages.front();
    EXPECT_TRUE(said.contains(QStringLiteral("line %1 (the control byte 0x01").arg(lines + 1))) << said.toStdString();
    EXPECT_TRUE(said.contains(s.file() + ".bad")) << said.toStdString();
    EXPECT_EQ(readBytes(s.file() + ".bad"), damaged);
    EXPECT_EQ(readBytes(s.file()), good);
    // Read back through the INI reader itself, to show that both entries around the lone CR are
    // found.
    platform::IniFile ini(s.file());
    EXPECT_EQ(ini.ReadString("PortMap", "COM30"), "/dev/null");
    EXPECT_EQ(ini.ReadString("PortMap", "COM31"), "/dev/pts/9");
    // The next start finds nothing more to say.
    auto again = s.restart(true);
    EXPECT_EQ(s.prompts.messages.size(), 1);
    EXPECT_EQ(settings::Current().PressureUnits, 1);
}

// One settings problem is told once a run, however many loads and saves
// meet it: a named pipe for KESTROM.INI through a start, a port chosen and
// the closing save.
TEST(Settings, OneProblemIsToldOnce)
{
    Store s;
    ASSERT_TRUE(QDir().mkpath(s.folder()));
    ASSERT_EQ(mkfifo(platform::FileNameBytes(s.file()).c_str(), 0600), 0);
    // The load tells the problem and the three saves after it fail without repeating it. The whole
    // message list is compared, so a second message of whatever kind would fail the test.
    s.m->LoadSettings(true);
    EXPECT_FALSE(s.m->SaveSettings(settings::GroupPortMenu));
    EXPECT_FALSE(s.m->SaveSettings(settings::GroupOptions));
    EXPECT_FALSE(s.m->SaveSettings(settings::GroupAll));
    EXPECT_EQ(s.prompts.messages,
              QStringList{QStringLiteral("Settings|\"%1\" is a named pipe, not a settings file.").arg(s.file())});
    // Silence applies to the prompt only. The failing save still leaves its reason for the caller.
    EXPECT_FALSE(s.m->LastSettingsError().isEmpty());
}

// A line that turned bad after the start is kept aside by the next save
// too, also when that save changes nothing else, and said once.
TEST(Settings, ASaveKeepsALineThatTurnedBadAside)
{
    Store s;
    QDir().mkpath(s.folder());
    writeBytes(s.file(), defaultFile());
    EXPECT_TRUE(s.m->LoadSettings(true));
    // Written behind the module's back after a clean load, so only a save that reads the file
    // again can notice the control byte.
    const QByteArray damaged = defaultFile() + "Stray=\x02\r\n";
    writeBytes(s.file(), damaged);
    // No setting has changed, so setting the bad line aside is the only reason to write. The
    // second save finds a good file and neither speaks again nor replaces the .bad copy.
    EXPECT_TRUE(s.m->SaveSettings(settings::GroupSavePath)) << s.m->LastSettingsError().toStdString();
    EXPECT_TRUE(s.m->SaveSettings(settings::GroupSavePath));
    EXPECT_EQ(readBytes(s.file()), defaultFile());
    EXPECT_EQ(readBytes(s.file() + ".bad"), damaged);
    ASSERT_EQ(s.prompts.messages.size(), 1) << s.prompts.messages.join("\n").toStdString();
    EXPECT_TRUE(s.prompts.messages.front().contains(s.file() + ".bad")) << s.prompts.messages.front().toStdString();
}
