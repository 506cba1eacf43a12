/*
 * Reads ini text into per-revision variable lists and renders a listed variable's bytes from a
 * memory image as table text. ReadVarIni picks the file with MapFileFor, loads it into an IniFile
 * and hands that to ReadVarMap, which joins addresses, descriptions and types by key name.
 * ValueText and HexText then take such a list, an index and the image, and choose width and byte
 * order by the type name. The revision name selects the class section, so it has to be known
 * before a map is read. Failures while reading a map travel as text in Map::Problems.
 */
#include "service/VarMap.h"

#include <filesystem>

#include "recording/HexArray.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace varmap {

namespace {

// The CR matters because Load opens files in binary mode, so a line from a CR LF file still ends
// in one. All-blank input ends with a == b and gives an empty string.
std::string trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n'))
        --b;
    return s.substr(a, b - a);
}

// Positions below 0 or above INT32_MAX read as 0xFF instead of being narrowed to some other
// address. The mask keeps the result in 0..255, which the digit lookup and the shifts below depend
// on.
int byteAt(const HexArray& image, int64_t p)
{
    if (p < 0 || p > INT32_MAX)
        return 0xFF;
    return image.ReadByte(int32_t(p)) & 0xFF;
}

std::string hexBytes(const HexArray& image, int64_t p, int64_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int64_t i = 0; i < count; ++i) {
        const int b = byteAt(image, p + i);
        if (i)
            s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Walks from the highest address down so that the byte at p ends up lowest: 34 12 gives 0x12, then
// 0x1234. n may be at most 8, or the first bytes are shifted out.
uint64_t littleEndian(const HexArray& image, int64_t p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | uint64_t(byteAt(image, p + i));
    return v;
}

// The byte at p ends up highest: 3F 80 00 00 gives 0x3F800000, the bits of 1.0f.
uint64_t bigEndian(const HexArray& image, int64_t p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | uint64_t(byteAt(image, p + i));
    return v;
}

}  // namespace

// ---- the ini reader ----

const std::string* IniFile::Section::Find(const std::string& key) const
{
    // The pointer returned leads into the section's own storage and is good only until the next
    // Parse or Load.
    for (const auto& kv : keys)
        if (kv.first == key)
            return &kv.second;
    return nullptr;
}

// Replaces what was read before. A key belongs to the section opened last; lines before the first
// header or without '=' are dropped.
void IniFile::Parse(const std::string& text)
{
    m_sections.clear();
    std::istringstream in(text);
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        const std::string l = trim(line);
        if (l.empty() || l[0] == ';' || l[0] == '#')
            continue;
        if (l.front() == '[') {
            // Text after the bracket is ignored, and without one the rest of the line is the name.
            // "[RTCaddr] x" has close = 8, so substr(1, 7) gives "RTCaddr".
            const size_t close = l.find(']');
            const std::string name = trim(l.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            current = nullptr;
            // A repeated header reopens the existing section and adds to its keys; a second
            // section of that name would be out of reach for Find, which stops at the first.
            for (Section& s : m_sections)
                if (s.name == name)
                    current = &s;
            if (!current) {
                // push_back may move the sections and invalidate pointers to them, so current is
                // taken from back() afterwards.
                m_sections.push_back(Section{name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        const size_t eq = l.find('=');
        if (!current || eq == std::string::npos)
            continue;
        // The split is at the first '=', so "A = B=C" gives key "A" and value "B=C". Duplicate
        // keys are all kept in order.
        current->keys.emplace_back(trim(l.substr(0, eq)), trim(l.substr(eq + 1)));
    }
}

bool IniFile::Load(const std::string& fileName, std::string& why)
{
    std::ifstream f(fileName, std::ios::binary);
    if (!f) {
        why = fileName + " cannot be read";
        // Dropping the old sections keeps a failed load from leaving an earlier file's content to
        // be looked up.
        m_sections.clear();
        return false;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    Parse(ss.str());
    return true;
}

const IniFile::Section* IniFile::Find(const std::string& section) const
{
    for (const Section& s : m_sections)
        if (s.name == section)
            return &s;
    return nullptr;
}

std::optional<int64_t> ParseInt(const std::string& raw)
{
    std::string t = trim(raw);
    bool neg = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        neg = t[0] == '-';
        t.erase(0, 1);
    }
    int base = 10;
    // A bare "0x" is too short for this test and stays decimal; from_chars then stops at the x and
    // the text is refused.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.erase(0, 2);
    } else if (t.size() > 1 && t[0] == '$') {
        base = 16;
        t.erase(0, 1);
    }
    // Counted after sign and prefix. Eighteen decimal digits fit int64_t; a hexadecimal value
    // beyond its range, such as sixteen F's, is refused through res.ec.
    if (t.empty() || t.size() > 18)
        return std::nullopt;
    int64_t v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v, base);
    // from_chars stops without an error at the first foreign character, so the end pointer is
    // checked too: "12h" parses as 12 but is refused.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size())
        return std::nullopt;
    return neg ? -v : v;
}

// The first match wins. In lists built by readList, -1 cannot be a real address, as those are
// masked to 0..0x7FFF.
int32_t VarAddress(const VarList& list, const std::string& name)
{
    for (const Var& v : list)
        if (v.Name == name)
            return v.Vals.Address;
    return -1;
}

// ---- revisions ----

std::string RevisionName(int major, int minor)
{
    // Decimal digits become hex digits: 21 gives 2 * 16 + 1 = 0x21, printed "21", so 10 and 21
    // make "Rev1021". Numbers outside 0..99 print "FF".
    auto bcd = [](int n) {
        char buf[4];
        const unsigned b = n < 0 || n > 99 ? 0xFFu : unsigned((n / 10) * 16 + n % 10);
        std::snprintf(buf, sizeof buf, "%02X", b);
        return std::string(buf);
    };
    return "Rev" + bcd(major) + bcd(minor);
}

// The byte pairs overlap: 0x6ACC is the minor of step 0 and the major of step 1. The version range
// tied to each step tells the layouts apart, and the first match ends the search. With 0x6ACB not
// 8, a 10 at 0x6ACC and 21 at 0x6ACD pass step 1 as Rev1021.
Revision DetectRevision(const HexArray& x)
{
    struct Step { int32_t major, minor; };
    const Step steps[] = {{0x6ACB, 0x6ACC}, {0x6ACC, 0x6ACD}, {0x6ACD, 0x6ACE}, {0x6AD1, 0x6AD2}};
    for (int s = 0; s < 4; ++s) {
        const int ma = x.ReadBcd(steps[s].major);
        const int mi = x.ReadBcd(steps[s].minor);
        bool match = false;
        switch (s) {
        case 0: match = ma == 8 && mi >= 1 && mi <= 19; break;
        // 10.22 is left to step 3, as are 10.24 and up, while 10.23 is looked for here.
        case 1: match = (ma == 8 && mi >= 20 && mi <= 34) || (ma == 10 && ((mi >= 1 && mi <= 21) || mi == 23)); break;
        case 2: match = ma == 11 && mi <= 8; break;
        case 3: match = (ma == 10 && (mi == 22 || mi >= 24)) || (ma == 11 && mi >= 9); break;
        }
        if (match)
            return Revision{ma, mi, RevisionName(ma, mi)};
    }
    return Revision{10, 21, RevisionName(10, 21)};
}

// Goes by position: three characters are skipped, the last two are the minor, those between the
// major. "Rev1021" has len 7, so substr(3, 2) is 10 and substr(5, 2) is 21. Characters after the
// tenth are ignored, and both outputs stay untouched on failure.
bool ParseRevisionName(const std::string& entry, int& major, int& minor)
{
    const size_t len = std::min<size_t>(entry.size(), 10);
    if (len < 6)
        return false;
    const auto ma = ParseInt(entry.substr(3, len - 5));
    const auto mi = ParseInt(entry.substr(len - 2, 2));
    if (!ma || !mi || *ma < 0 || *ma > 99 || *mi < 0)
        return false;
    major = int(*ma);
    minor = int(*mi);
    return true;
}

// Only major 5 looks at the minor: 5.76 takes VAR500.INI, 5.77 VAR577.INI. An unknown major still
// stores level 6, and revLevel may be null.
std::string MapFileFor(int major, int minor, int* revLevel)
{
    int level = 6;
    std::string file;
    switch (major) {
    case 1:
    case 3: file = "VAR300.INI"; level = 5; break;
    case 4: file = "VAR400.INI"; break;
    case 5: file = minor >= 77 ? "VAR577.INI" : "VAR500.INI"; break;
    case 8: file = "VAR800.INI"; break;
    case 10: file = "VAR1000.INI"; break;
    case 11: file = "VAR1100.INI"; level = 11; break;
    default: break;
    }
    if (revLevel)
        *revLevel = level;
    return file;
}

std::vector<std::string> RevisionsOf(const IniFile& ini)
{
    std::vector<std::string> out;
    if (const IniFile::Section* s = ini.Find("Classes"))
        for (const auto& kv : s->keys)
            out.push_back(kv.first);
    return out;
}

// ---- reading a map ----

namespace {

// The address section decides which variables exist and in what order; the other two only add
// texts, and where they lack a key the DumpVals defaults remain. Without an address section
// nothing is added and no problem is reported.
void readList(const IniFile& ini, const std::string& file, const std::string& addrSection, const std::string& defSection,
              const std::string& typeSection, bool dropZero, VarList& out, std::vector<std::string>& problems)
{
    const IniFile::Section* addr = ini.Find(addrSection);
    if (!addr)
        return;
    const IniFile::Section* defs = ini.Find(defSection);
    const IniFile::Section* types = ini.Find(typeSection);
    for (const auto& [name, value] : addr->keys) {
        Var v;
        v.Name = name;
        if (defs)
            if (const std::string* d = defs->Find(name))
                v.Vals.Description = *d;
        v.Vals.AddressText = value;
        if (types)
            if (const std::string* t = types->Find(name))
                v.Vals.TypeName = *t;
        const auto a = ParseInt(value);
        if (!a) {
            problems.push_back(file + " [" + addrSection + "] " + name + ": \"" + value + "\" is no address");
            continue;
        }
        // Only the low 15 bits count: 0x8010 becomes 0x10.
        v.Vals.Address = int32_t(uint64_t(*a) & 0x7FFF);
        // Tested after the mask, so 0x8000 is dropped like 0. Only the main variables ask for
        // this; the CSIOP and RTC lists keep address 0.
        if (dropZero && v.Vals.Address == 0)
            continue;
        out.push_back(std::move(v));
    }
}

}  // namespace

Map ReadVarMap(const IniFile& ini, const std::string& fileName, int revLevel, const std::string& revisionName,
               bool rawImage)
{
    Map m;
    m.File = fileName;
    m.RevLevel = revLevel;
    if (rawImage) {
        readList(ini, fileName, "infoVN2addr", "infoVN2definitions", "infoVN2type", true, m.MainVars, m.Problems);
    } else {
        // The value found under "Classes" is itself the name of the address section. A revision
        // not listed there falls back to "Class0".
        std::string cls = "Class0";
        if (const IniFile::Section* classes = ini.Find("Classes"))
            if (const std::string* c = classes->Find(revisionName))
                cls = *c;
        readList(ini, fileName, cls, "Definitions", "Types", true, m.MainVars, m.Problems);
    }
    readList(ini, fileName, "CSIOPaddr", "CSIOPdefinitions", "CSIOPtype", false, m.CSIOPVars, m.Problems);
    readList(ini, fileName, "RTCaddr", "RTCdefinitions", "RTCtype", false, m.RTCVars, m.Problems);
    return m;
}

// The result always ends in file, which the folder-list ReadVarIni relies on to cut the folder off
// again.
std::string MapPath(const std::string& folder, const std::string& file)
{
    return folder.empty() ? file : (folder.back() == '/' ? folder + file : folder + "/" + file);
}

std::string FindMapFile(const std::vector<std::string>& folders, const std::string& file)
{
    for (const std::string& folder : folders) {
        const std::string path = MapPath(folder, file);
        // With an error_code, a folder that cannot be examined counts as a miss instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return {};
}

Map ReadVarIni(const std::vector<std::string>& folders, int major, int minor, const std::string& revisionName,
               bool rawImage)
{
    int level = 6;
    const std::string file = MapFileFor(major, minor, &level);
    if (file.empty())
        return ReadVarIni(std::string(), major, minor, revisionName, rawImage);  // tells there is none
    const std::string path = FindMapFile(folders, file);
    // The folder keeps its slash and MapPath adds no second one: "maps/VAR800.INI" less 10
    // characters is "maps/".
    if (!path.empty())
        return ReadVarIni(path.substr(0, path.size() - file.size()), major, minor, revisionName, rawImage);
    Map none;
    none.RevLevel = level;
    std::string where;
    for (const std::string& f : folders)
        where += (where.empty() ? "" : " nor in ") + f;
    none.Problems.push_back(file + (folders.size() > 1 ? " is neither in " : " is not in ") + where);
    return none;
}

Map ReadVarIni(const std::string& folder, int major, int minor, const std::string& revisionName, bool rawImage)
{
    int level = 6;
    const std::string file = MapFileFor(major, minor, &level);
    Map none;
    // The rev level is set before anything can fail, so the caller has it even without a map.
    none.RevLevel = level;
    if (file.empty()) {
        none.Problems.push_back("no variable map for " + revisionName);
        return none;
    }
    const std::string path = MapPath(folder, file);
    IniFile ini;
    std::string why;
    if (!ini.Load(path, why)) {
        none.Problems.push_back(why);
        return none;
    }
    return ReadVarMap(ini, path, level, revisionName, rawImage);
}

// ---- the variables table ----

std::string General(double v, int digits)
{
    // to_chars would write these as "nan" and "inf", so they are settled first.
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v > 0 ? "INF" : "-INF";
    // Seventeen digits identify any double, and with that bound the text always fits buf.
    digits = std::clamp(digits, 1, 17);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    std::string s(buf, r.ptr);
    // "1e+20" -> "1E20", "1.5e-05" -> "1.5E-5"
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string ex = s.substr(e + 1);
        const bool neg = !ex.empty() && ex[0] == '-';
        if (!ex.empty() && (ex[0] == '+' || ex[0] == '-'))
            ex.erase(0, 1);
        while (ex.size() > 1 && ex[0] == '0')
            ex.erase(0, 1);
        s = s.substr(0, e) + "E" + (neg ? "-" : "") + ex;
    }
    return s;
}

std::string ValueText(const HexArray& image, const VarList& list, size_t i)
{
    if (i >= list.size())
        return {};
    const Var& v = list[i];
    const int64_t a = v.Vals.Address;
    const std::string& t = v.Vals.TypeName;
    // Shown signed, so 0xFF reads -1; word and thrint are unsigned.
    if (t == "byte")
        return std::to_string(int(int8_t(uint8_t(byteAt(image, a)))));
    if (t == "word")
        return std::to_string(littleEndian(image, a, 2));
    if (t == "thrint")
        return std::to_string(littleEndian(image, a, 3));
    if (t == "integer")
        return std::to_string(int32_t(uint32_t(littleEndian(image, a, 4))));
    // Floating values lie high byte first, unlike the integers. memcpy carries the bits over
    // without breaking the aliasing rules: 40 20 00 00 gives 2.5.
    if (t == "float") {
        const uint32_t bits = uint32_t(bigEndian(image, a, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        return General(double(f), 7);
    }
    if (t == "double") {
        const uint64_t bits = bigEndian(image, a, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return General(d, 7);
    }
    // Reached by "pointer" and "array" too, for which HexText still shows bytes.
    return "N/A";
}

std::string HexText(const HexArray& image, const VarList& list, size_t i)
{
    if (i >= list.size())
        return {};
    const Var& v = list[i];
    const int64_t a = v.Vals.Address;
    const std::string& t = v.Vals.TypeName;
    if (t == "byte")
        return hexBytes(image, a, 1);
    if (t == "word")
        return hexBytes(image, a, 2);
    if (t == "thrint")
        return hexBytes(image, a, 3);
    if (t == "float" || t == "integer" || t == "pointer")
        return hexBytes(image, a, 4);
    if (t == "double")
        return hexBytes(image, a, 8);
    // An array has no length of its own and runs to the next listed variable: 0x100 followed by
    // 0x108 shows 8 bytes. The last entry, or one whose successor lies no higher, shows nothing.
    // List order therefore matters, and an entry readList leaves out can lengthen the array before
    // it.
    if (t == "array") {
        if (i + 1 >= list.size())
            return {};
        const int64_t next = list[i + 1].Vals.Address;
        return next > a ? hexBytes(image, a, next - a) : std::string();
    }
    return {};
}

}  // namespace varmap
