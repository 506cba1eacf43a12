// The variable maps: the ini reader's file order, integers, the revision
// detection from XRAM, the choice of map file, the three lists and the
// variables table's texts for every type.
#include "recording/HexArray.h"
#include "service/VarMap.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how ini text becomes lists of named addresses, and how those addresses turn into value
// and hex texts over a memory image. Two tests share this map text: one parses it in memory, the
// other writes it to a temporary folder so that the lookup by version numbers can find it. The
// remaining tests build their own images, variables or small map files. The entries are picked as
// edge cases: a key whose class has no section, an address that masks to zero, a malformed number
// and names out of alphabetical order.
const char* const kMap =
    "[Classes]\r\n"
    "Rev1021=ClassA\r\n"
    "Rev1109=ClassB\r\n"
    "\r\n"
    "[ClassA]\r\n"
    "Zeta=0x1000\r\n"
    "Removed=0x8000\r\n"
    "Beta=0x8001\r\n"
    "First space=100\r\n"
    "Bad=0xZZ\r\n"
    "Arr=$2000\r\n"
    "Next=0x2006\r\n"
    "[Class0]\r\n"
    "Only=0x10\r\n"
    "[Definitions]\r\n"
    "Zeta=The last letter\r\n"
    "[Types]\r\n"
    "Zeta=word\r\n"
    "Arr=array\r\n"
    "[CSIOPaddr]\r\n"
    "PortA=0\r\n"
    "PortB=0x12\r\n"
    "[RTCaddr]\r\n"
    "Seconds=1\r\n";

// Reduces a list to its names in list order, so that one comparison checks content, order and
// count together.
std::vector<std::string> Names(const varmap::VarList& l)
{
    std::vector<std::string> v;
    for (const auto& x : l)
        v.push_back(x.Name);
    return v;
}

}  // namespace

TEST(VarMap, ParseInt)
{
    EXPECT_EQ(varmap::ParseInt("100"), 100);
    // Surrounding blanks are dropped before the number is read; 0x1F is 16 + 15 = 31.
    EXPECT_EQ(varmap::ParseInt(" 0x1F "), 31);
    EXPECT_EQ(varmap::ParseInt("$7fff"), 0x7FFF);
    EXPECT_EQ(varmap::ParseInt("-5"), -5);
    EXPECT_FALSE(varmap::ParseInt("0xZZ"));
    // Trailing characters make the whole text fail; the leading 12 is not returned as a partial
    // result.
    EXPECT_FALSE(varmap::ParseInt("12a"));
    EXPECT_FALSE(varmap::ParseInt(""));
    // A number too large for the result is refused, not wrapped or clamped.
    EXPECT_FALSE(varmap::ParseInt("99999999999999999999999"));
}

TEST(VarMap, ListsKeepFileOrderAndSkipBadEntries)
{
    varmap::IniFile ini;
    ini.Parse(kMap);
    // The revisions are the keys of [Classes] in file order, whether or not the class they name
    // has a section: Rev1109 points to ClassB, which has none.
    EXPECT_EQ(varmap::RevisionsOf(ini), (std::vector<std::string>{"Rev1021", "Rev1109"}));
    const varmap::Map m = varmap::ReadVarMap(ini, "VAR1000.INI", 6, "Rev1021", false);
    // The order is that of the section, neither by name nor by address: First space (100) stands
    // after Zeta (0x1000). Removed and Bad drop out without disturbing their neighbours.
    EXPECT_EQ(Names(m.MainVars), (std::vector<std::string>{"Zeta", "Beta", "First space", "Arr", "Next"}));
    EXPECT_EQ(varmap::VarAddress(m.MainVars, "Beta"), 1);  // 0x8001
    // -1 stands for "not in the list", so it can't be confused with an address such as Beta's 1.
    EXPECT_EQ(varmap::VarAddress(m.MainVars, "Removed"), -1);  // 0x8000 -> 0: removed
    EXPECT_EQ(varmap::VarAddress(m.MainVars, "First space"), 100);  // looked up as written
    EXPECT_EQ(varmap::VarAddress(m.MainVars, "First_space"), -1);
    EXPECT_EQ(varmap::VarAddress(m.MainVars, "Bad"), -1);
    // Only the unreadable number is reported. Removed is left out silently, because an address of
    // 0x8000 is a valid way to take a variable out.
    ASSERT_EQ(m.Problems.size(), 1u);
    EXPECT_NE(m.Problems[0].find("Bad"), std::string::npos);
    EXPECT_EQ(m.MainVars[0].Vals.Description, "The last letter");
    EXPECT_EQ(m.MainVars[0].Vals.TypeName, "word");
    // Beta has no entry in [Definitions] or [Types], so both texts fall back to defaults.
    EXPECT_EQ(m.MainVars[1].Vals.Description, "No description");
    EXPECT_EQ(m.MainVars[1].Vals.TypeName, "unused");
    // The address text keeps the spelling of the file, while the numeric address has the top bit
    // taken off.
    EXPECT_EQ(m.MainVars[1].Vals.AddressText, "0x8001");
    // CSIOP and RTC variables at 0 stay.
    EXPECT_EQ(Names(m.CSIOPVars), (std::vector<std::string>{"PortA", "PortB"}));
    EXPECT_EQ(Names(m.RTCVars), (std::vector<std::string>{"Seconds"}));
    // A revision without a class key reads Class0.
    EXPECT_EQ(Names(varmap::ReadVarMap(ini, "x", 6, "Rev0815", false).MainVars), (std::vector<std::string>{"Only"}));
}

TEST(VarMap, MapFileByNumbers)
{
    struct Case { int major, minor; const char* file; int level; };
    // The pairs 5/76 and 5/77 sit on either side of a change of file. For 9/1 there is no map
    // file, yet a level of 6 is still delivered.
    const Case cases[] = {{1, 0, "VAR300.INI", 5},  {3, 5, "VAR300.INI", 5},   {4, 1, "VAR400.INI", 6},
                          {5, 76, "VAR500.INI", 6}, {5, 77, "VAR577.INI", 6},  {8, 15, "VAR800.INI", 6},
                          {10, 21, "VAR1000.INI", 6}, {11, 9, "VAR1100.INI", 11}, {9, 1, "", 6}};
    for (const Case& c : cases) {
        // Reset for each case, so that a level left over from the previous one can't satisfy the
        // check.
        int level = 0;
        EXPECT_EQ(varmap::MapFileFor(c.major, c.minor, &level), c.file) << c.major << "/" << c.minor;
        EXPECT_EQ(level, c.level);
    }
    QTemporaryDir dir;
    testsupport::WriteFileBytes(dir.filePath("VAR1100.INI").toStdString(), kMap);
    const varmap::Map m = varmap::ReadVarIni(dir.path().toStdString(), 11, 9, "Rev1109", false);
    EXPECT_EQ(m.RevLevel, 11);
    // The fallback to Class0 applies to a revision without a key in [Classes]. Here the key exists
    // and names ClassB, so the list stays empty although the file has a [Class0].
    EXPECT_TRUE(m.MainVars.empty());  // ClassB has no section
    // 10/21 asks for VAR1000.INI, which this folder lacks: the result is an empty map with a
    // problem noted.
    const varmap::Map missing = varmap::ReadVarIni(dir.path().toStdString(), 10, 21, "Rev1021", false);
    EXPECT_TRUE(missing.MainVars.empty());
    EXPECT_FALSE(missing.Problems.empty());
}

TEST(VarMap, RevisionNames)
{
    int ma = 0, mi = 0;
    EXPECT_TRUE(varmap::ParseRevisionName("Rev1021", ma, mi));
    // The four digits are read as two decimal pairs, so "1021" gives 10 and 21, not 0x10 and 0x21.
    EXPECT_EQ(ma, 10);
    EXPECT_EQ(mi, 21);
    EXPECT_TRUE(varmap::ParseRevisionName("Rev0577", ma, mi));
    EXPECT_EQ(ma, 5);
    EXPECT_EQ(mi, 77);
    EXPECT_FALSE(varmap::ParseRevisionName("RevAB21", ma, mi));
    EXPECT_FALSE(varmap::ParseRevisionName("Rev", ma, mi));
    // A minor number of -1 is written as FF, the same name that detection gives for a minor byte
    // of 0xFF.
    EXPECT_EQ(varmap::RevisionName(11, -1), "Rev11FF");
    EXPECT_EQ(varmap::RevisionName(8, 15), "Rev0815");
}

TEST(VarMap, DetectionBoundaries)
{
    // The major byte lies at the given address and the minor byte right after it. Both are packed
    // decimal: 0x08, 0x19 reads as Rev0819. Rev1021 is also the answer when no step accepts the
    // bytes, which is what the rows with a mismatched pair expect.
    struct Case { int32_t at; uint8_t major, minor; const char* name; };
    const Case cases[] = {
        {0x6ACB, 0x08, 0x19, "Rev0819"}, {0x6ACB, 0x08, 0x20, "Rev1021"},  // 8/20 is not read at step 1
        {0x6ACC, 0x08, 0x20, "Rev0820"}, {0x6ACC, 0x08, 0x35, "Rev1021"},
        {0x6ACC, 0x10, 0x21, "Rev1021"}, {0x6ACC, 0x10, 0x22, "Rev1021"},  // 10/22 is a step 4 revision
        {0x6ACC, 0x10, 0x23, "Rev1023"}, {0x6AD1, 0x10, 0x22, "Rev1022"},
        {0x6AD1, 0x10, 0x24, "Rev1024"}, {0x6AD1, 0x10, 0x23, "Rev1021"},
        {0x6ACD, 0x11, 0x08, "Rev1108"}, {0x6ACD, 0x11, 0x09, "Rev1021"},
        {0x6AD1, 0x11, 0x09, "Rev1109"}, {0x6ACD, 0x11, 0xFF, "Rev11FF"},
        {0x0000, 0x00, 0x00, "Rev1021"},
    };
    for (const Case& c : cases) {
        // A new image for each case, since bytes left at an earlier address could be matched
        // first.
        HexArray x(0x10000);
        x.WriteByte(c.at, c.major);
        x.WriteByte(c.at + 1, c.minor);
        // The casts to int make the message print numbers; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(varmap::DetectRevision(x).Name, c.name) << std::hex << c.at << " " << int(c.major) << "/" << int(c.minor);
    }
}

TEST(VarMap, ValueAndHexTextsByType)
{
    HexArray image(0x100);
    // Integers are stored low byte first and floating-point values high byte first. From 0x10, FE
    // 34 12 00 is 0x001234FE = 1193214, while 41 20 00 00 at 0x14 is the float 10. The eight bytes
    // from 0x18 are the double nearest to pi, shown with seven significant digits.
    const uint8_t bytes[] = {0xFE, 0x34, 0x12, 0x00, 0x41, 0x20, 0x00, 0x00, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};
    for (int i = 0; i < 16; ++i)
        image.WriteByte(0x10 + i, bytes[i]);
    auto var = [](const char* type, int32_t a) {
        varmap::Var v;
        v.Name = type;
        v.Vals.TypeName = type;
        v.Vals.Address = a;
        return v;
    };
    struct Case { const char* type; int32_t at; const char* value; const char* hex; };
    const Case cases[] = {
        {"byte", 0x10, "-2", "FE"},
        {"word", 0x11, "4660", "34 12"},
        {"thrint", 0x11, "4660", "34 12 00"},
        {"integer", 0x10, "1193214", "FE 34 12 00"},
        {"float", 0x14, "10", "41 20 00 00"},
        {"double", 0x18, "3.141593", "40 09 21 FB 54 44 2D 18"},
        {"pointer", 0x10, "N/A", "FE 34 12 00"},
        {"unused", 0x10, "N/A", ""},
        {"Byte", 0x10, "N/A", ""},  // type names compare exactly
    };
    for (const Case& c : cases) {
        // One entry is enough here, because the length of these types comes from the type alone;
        // only an array looks at its neighbour.
        const varmap::VarList l{var(c.type, c.at)};
        EXPECT_EQ(varmap::ValueText(image, l, 0), c.value) << c.type;
        EXPECT_EQ(varmap::HexText(image, l, 0), c.hex) << c.type;
    }
    // An array runs up to the next variable; the last one shows nothing.
    const varmap::VarList l{var("array", 0x10), var("byte", 0x16), var("array", 0x14)};
    EXPECT_EQ(varmap::ValueText(image, l, 0), "N/A");
    // Six bytes, from 0x10 up to but not including the next entry's 0x16.
    EXPECT_EQ(varmap::HexText(image, l, 0), "FE 34 12 00 41 20");
    EXPECT_EQ(varmap::HexText(image, l, 2), "");
    // The next entry lies below the array, so there is no positive length and the text is empty.
    const varmap::VarList down{var("array", 0x16), var("byte", 0x10)};
    EXPECT_EQ(varmap::HexText(image, down, 0), "");
    // Beyond the image: 0xFF.
    const varmap::VarList out{var("word", 0xFF)};
    // 0xFF is the last address of the 0x100-byte image and still holds 00; the word's second byte
    // falls outside.
    EXPECT_EQ(varmap::HexText(image, out, 0), "00 FF");
}

// Floats and doubles read as the class library writes them in general
// format: an exponent without "+" and leading zeros, a missing value as
// NAN (the bytes 0xFF of a variable beyond the image).
TEST(VarMap, FloatValuesInTheClassLibrarysGeneralForm)
{
    HexArray image(0x40);
    // Writes consecutive bytes; `at` is a copy that moves on with each one.
    auto put = [&](int32_t at, std::initializer_list<int> bytes) {
        for (int b : bytes)
            image.WriteByte(at++, uint8_t(b));
    };
    put(0x00, {0x60, 0xAD, 0x78, 0xEC});                          // 1E20 (float)
    put(0x04, {0x37, 0x27, 0xC5, 0xAC});                          // 1E-5 (float)
    put(0x08, {0x41, 0x13, 0x12, 0xD0, 0x00, 0x00, 0x00, 0x00});  // 312500 (double)
    put(0x10, {0xC4, 0x1A, 0x00, 0x00});                          // -616
    auto var = [](const char* type, int32_t a) {
        varmap::Var v;
        v.Name = type;
        v.Vals.TypeName = type;
        v.Vals.Address = a;
        return v;
    };
    struct Case { const char* type; int32_t at; const char* value; };
    const Case cases[] = {
        {"float", 0x00, "1E20"},
        {"float", 0x04, "1E-5"},
        {"double", 0x08, "312500"},
        {"float", 0x10, "-616"},
        {"float", 0x40, "NAN"},  // beyond the image: FF FF FF FF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const varmap::VarList l{var(c.type, c.at)};
        EXPECT_EQ(varmap::ValueText(image, l, 0), c.value);
    }
    // With seven digits, 312500000 needs nine places and turns to exponent form, while 1234567
    // just fits. On the small side 0.0001 stays plain, and 1E-5 above is already an exponent.
    EXPECT_EQ(varmap::General(3.125e8, 7), "3.125E8");
    EXPECT_EQ(varmap::General(1234567.0, 7), "1234567");
    EXPECT_EQ(varmap::General(0.0001, 7), "0.0001");
}

TEST(VarMap, MapsAreFoundInTheFirstFolderThatHoldsThem)
{
    // The program's folder first, then the settings folder.
    QTemporaryDir program, settings;
    const std::vector<std::string> folders{program.path().toStdString(), settings.path().toStdString()};
    varmap::Map none = varmap::ReadVarIni(folders, 10, 21, "Rev1021", false);
    EXPECT_TRUE(none.File.empty());
    // Fatal, because the next lines index the first problem, which must name both folders
    // searched.
    ASSERT_FALSE(none.Problems.empty());
    EXPECT_NE(none.Problems[0].find(folders[0]), std::string::npos) << none.Problems[0];
    EXPECT_NE(none.Problems[0].find(folders[1]), std::string::npos) << none.Problems[0];
    // Without a [Classes] section the revision has no key, so Class0 is read. The lines end in a
    // bare newline here, unlike the shared text above.
    testsupport::WriteFileBytes(settings.filePath("VAR1000.INI").toStdString(), "[Class0]\nstack=0x10\n");
    varmap::Map fromSettings = varmap::ReadVarIni(folders, 10, 21, "Rev1021", false);
    EXPECT_EQ(fromSettings.File, varmap::MapPath(folders[1], "VAR1000.INI"));
    EXPECT_EQ(varmap::VarAddress(fromSettings.MainVars, "stack"), 0x10);
    // The same file name with another address: 0x20 proves that the earlier folder wins even
    // though the later one still holds its copy.
    testsupport::WriteFileBytes(program.filePath("VAR1000.INI").toStdString(), "[Class0]\nstack=0x20\n");
    varmap::Map fromProgram = varmap::ReadVarIni(folders, 10, 21, "Rev1021", false);
    EXPECT_EQ(varmap::VarAddress(fromProgram.MainVars, "stack"), 0x20);
    // A file that no folder holds gives an empty path.
    EXPECT_EQ(varmap::FindMapFile(folders, "VAR800.INI"), "");
}
