// The variable maps VAR300.INI .. VAR1100.INI: per firmware revision, the
// address, type and description of each of the gauge's working variables.
//
// The maps are read with our own ini reader, which keeps sections and keys
// in file order (the revision list, the variable order and the "array"
// spans depend on it) and looks keys up exactly as written. Integers are
// decimal, 0x.. or $.. hexadecimal; a bad entry is skipped and reported.
//
// Reading a map yields the rev level the dump's decoder follows; it is the
// dump window's own and never the attached gauge's.
//
// Standard library only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HexArray;

namespace varmap {

// An ini file in file order.
class IniFile {
public:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
        // The value of the first key of that name, or nullptr.
        const std::string* Find(const std::string& key) const;
    };
    bool Load(const std::string& fileName, std::string& why);
    void Parse(const std::string& text);
    const Section* Find(const std::string& section) const;
    const std::vector<Section>& Sections() const { return m_sections; }

private:
    std::vector<Section> m_sections;
};

// Decimal, "0x"/"0X" or "$" hexadecimal, optional sign; nothing else.
std::optional<int64_t> ParseInt(const std::string& text);

struct DumpVals {
    std::string Description = "No description";
    std::string AddressText = "0";
    std::string TypeName = "unused";
    int32_t Address = 0;
};

struct Var {
    std::string Name;
    DumpVals Vals;
};
using VarList = std::vector<Var>;

// The address of the variable of that name; -1 when the list lacks it.
int32_t VarAddress(const VarList& list, const std::string& name);

struct Revision {
    int Major = 0;
    int Minor = 0;
    std::string Name;  // "Rev1021"
};

// The revision from the XRAM image's BCD bytes (Rev1021 when nothing
// matches).
Revision DetectRevision(const HexArray& xram);
// "Rev" + the two numbers as two-digit BCD in hexadecimal (-1 -> "FF").
std::string RevisionName(int major, int minor);
// Major and minor of a list entry holding "Rev" (Rev1021 -> 10, 21);
// false when its digit parts are not integers.
bool ParseRevisionName(const std::string& entry, int& major, int& minor);

// The map file of a revision and the rev level it sets (6 unless the map
// says 5 or 11); an empty name when no map belongs to the major number.
std::string MapFileFor(int major, int minor, int* revLevel);
// The keys of the file's "Classes" section, in file order.
std::vector<std::string> RevisionsOf(const IniFile& ini);

struct Map {
    std::string File;       // the map file read (empty when none)
    int RevLevel = 6;
    VarList MainVars, CSIOPVars, RTCVars;
    std::vector<std::string> Problems;  // skipped entries, a missing file
};
// Reads the map of a revision from folder (rawImage: the infoVN2
// sections instead of the class section).
Map ReadVarIni(const std::string& folder, int major, int minor, const std::string& revisionName, bool rawImage);
// The same from the first of the folders that holds the map file.
Map ReadVarIni(const std::vector<std::string>& folders, int major, int minor, const std::string& revisionName,
               bool rawImage);
// file in folder ("" for the current folder).
std::string MapPath(const std::string& folder, const std::string& file);
// The path of file in the first of the folders that holds it; "" when
// none does.
std::string FindMapFile(const std::vector<std::string>& folders, const std::string& file);
// As above from an ini already read (fileName for the reports).
Map ReadVarMap(const IniFile& ini, const std::string& fileName, int revLevel, const std::string& revisionName,
               bool rawImage);

// The variables table's texts of variable i of list, read from image.
std::string ValueText(const HexArray& image, const VarList& list, size_t i);
std::string HexText(const HexArray& image, const VarList& list, size_t i);

// A number in general format with the given significant digits, written
// as the class library writes it: "2.5", "15000", "1E20", "1.5E-5",
// "NAN", "INF"; "." as the decimal point in every locale.
std::string General(double v, int digits);

}  // namespace varmap
