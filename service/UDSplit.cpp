#include "service/UDSplit.h"

#include <cstdio>
#include <fstream>

namespace udsplit {

const char* const kFileNames[6] = {"DATA.UD", "XRAM.UD", "XRAMB.UD", "RTC.UD", "CSIOP.UD", "EEPROM.UD"};

std::string CleanHexLine(const std::string& line)
{
    const size_t p = line.find(':');
    if (p == std::string::npos)
        return {};
    std::string s = line.substr(p);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

namespace {

bool in(const std::string& s, std::initializer_list<const char*> list)
{
    for (const char* x : list)
        if (s == x)
            return true;
    return false;
}

}  // namespace

const std::vector<std::string>* Result::FileLines(const std::string& file) const
{
    const auto it = files.find(file);
    return it == files.end() || it->second >= blocks.size() ? nullptr : &blocks[it->second].lines;
}

std::string FileFor(const std::string& first, const std::string& last, const std::map<std::string, size_t>& made)
{
    auto exists = [&](const char* f) { return made.count(f) != 0; };
    std::string name = "DATA.UD";
    if (first == "1000" && in(last, {"1FE0", "1FF0"}) && !exists("XRAM.UD"))
        name = "XRAM.UD";
    if (first == "6000" && in(last, {"6FE0", "6FF0", "7FE0", "81E0"}) && !exists("XRAMB.UD"))
        name = "XRAMB.UD";
    if (first == "0000" && in(last, {"0060", "0070"}) && !exists("RTC.UD"))
        name = "RTC.UD";
    if ((first == "F000" && last == "F0E0") || (first == "7F00" && in(last, {"7FE0", "7FF0"})) ||
        (first == "FF00" && last == "FFF0") || (first == "FF00" && last == "FFE0" && !exists("CSIOP.UD")))
        name = "CSIOP.UD";
    if (first == "0000" && in(last, {"7FE0", "FFE0", "FFF0"}) && !exists("EEPROM.UD"))
        name = "EEPROM.UD";
    return name;
}

Result Split(std::vector<std::string> lines)
{
    Result r;
    // Cleaned in place; empty lines dropped.
    size_t kept = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const size_t colon = lines[k].find(':');
        if (colon == std::string::npos)
            continue;
        std::string c = CleanHexLine(lines[k]);
        if (!c.empty())
            lines[kept++] = std::move(c);
    }
    lines.resize(kept);
    const size_t n = lines.size();
    size_t i = 0;
    auto addressField = [&](size_t k, std::string& out) {
        if (lines[k].size() < 7)
            return false;
        out = lines[k].substr(3, 4);
        return true;
    };
    while (i < n) {
        // Up to and including the next segment record.
        size_t s = i;
        while (s < n && lines[s] != kSegmentRecord)
            ++s;
        if (s >= n) {
            r.problems.push_back("line " + std::to_string(i + 1) + ": text after the last end record");
            break;
        }
        if (s + 1 >= n) {
            r.problems.push_back("line " + std::to_string(s + 1) + ": a segment record on the last line");
            break;
        }
        size_t e = s + 1;
        while (e < n && lines[e] != kEndRecord)
            ++e;
        if (e >= n) {
            r.problems.push_back("line " + std::to_string(s + 1) + ": a block without its end record");
            break;
        }
        Block b;
        if (!addressField(s + 1, b.first) || !addressField(e - 1, b.last)) {
            r.problems.push_back("line " + std::to_string(s + 2) + ": a line too short for its address");
            i = e + 1;
            continue;
        }
        b.lines.assign(std::make_move_iterator(lines.begin() + std::ptrdiff_t(s)),
                       std::make_move_iterator(lines.begin() + std::ptrdiff_t(e) + 1));
        b.file = FileFor(b.first, b.last, r.files);
        r.files[b.file] = r.blocks.size();
        r.blocks.push_back(std::move(b));
        i = e + 1;
    }
    return r;
}

Result SplitText(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t k = 0; k <= text.size(); ++k) {
        if (k == text.size() || text[k] == '\n' || text[k] == '\r') {
            if (k > start)
                lines.push_back(text.substr(start, k - start));
            start = k + 1;
        }
    }
    return Split(std::move(lines));
}

bool WriteFiles(const Result& result, const std::string& folder, std::string& why)
{
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const char* f : kFileNames)
        std::remove((base + f).c_str());
    for (const auto& [name, index] : result.files) {
        const std::vector<std::string>& lines = result.blocks[index].lines;
        const std::string path = base + name;
        const std::string part = path + ".part";
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            for (const std::string& l : lines)
                out << l << "\r\n";
            out.flush();
            if (!out) {
                std::remove(part.c_str());
                why = path + " could not be written";
                return false;
            }
        }
        if (std::rename(part.c_str(), path.c_str()) != 0) {
            std::remove(part.c_str());
            why = path + " could not be written";
            return false;
        }
    }
    return true;
}

}  // namespace udsplit
