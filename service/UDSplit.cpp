/*
 * Cuts a text of hex records into blocks, names a file for each from its first and last address,
 * and writes the files out. Scan does the cutting and keeps only byte positions; SpanLines reads a
 * block's lines back from the same text, and SplitText uses both to build a Result that holds its
 * own copies. Both forms of WriteFiles end in WriteEach. Problems found are collected and do not
 * stop the scan, so a caller has to look at them before writing.
 */
#include "service/UDSplit.h"

#include "recording/SaveGuard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace udsplit {

// Also the list WriteEach deletes from: a name FileFor can return but that is absent here would
// leave a stale file behind.
const char* const kFileNames[6] = {"DATA.UD", "XRAM.UD", "XRAMB.UD", "RTC.UD", "CSIOP.UD", "EEPROM.UD"};

// Drops whatever stands before the first colon and the blanks and line end after the text: "x:00
// \r\n" gives ":00". A line without a colon gives an empty string.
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

// Addresses are compared as text, so "1fe0" does not match "1FE0". At most one condition can hold;
// when none does, or the name it guards is already in made, the block falls to DATA.UD. A second
// 0000 to 7FE0 block, for example, gets DATA.UD once EEPROM.UD exists.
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
    // The check for an existing file belongs to FF00 to FFE0 alone; the other ranges get the name
    // each time.
    if ((first == "F000" && last == "F0E0") || (first == "7F00" && in(last, {"7FE0", "7FF0"})) ||
        (first == "FF00" && last == "FFF0") || (first == "FF00" && last == "FFE0" && !exists("CSIOP.UD")))
        name = "CSIOP.UD";
    if (first == "0000" && in(last, {"7FE0", "FFE0", "FFF0"}) && !exists("EEPROM.UD"))
        name = "EEPROM.UD";
    return name;
}

namespace {

// The cleaned lines of a text in turn (CleanHexLine of each line; lines
// that come out empty are passed over), with where each raw line lies.
class LineWalk {
public:
    explicit LineWalk(std::string_view text) : m_text(text) {}
    // The next cleaned line; false at the end of the text.
    bool Next(std::string_view& line, size_t& begin, size_t& end)
    {
        const char* const p = m_text.data();
        const size_t n = m_text.size();
        while (m_at < n) {
            // A line ends at LF, CR LF or a lone CR.
            const void* nl = std::memchr(p + m_at, '\n', n - m_at);
            size_t j = nl ? size_t(static_cast<const char*>(nl) - p) : n;
            if (const void* cr = std::memchr(p + m_at, '\r', j - m_at))
                j = size_t(static_cast<const char*>(cr) - p);
            // The positions cover the raw line, including anything before the colon, but not its
            // line end.
            begin = m_at;
            end = j;
            std::string_view raw(p + m_at, j - m_at);
            // Steps over CR LF as one line end: in "A\r\nB" j is 1 and the next line starts at 3.
            // At the end of the text this passes n, which ends the loop.
            m_at = j + (j + 1 < n && p[j] == '\r' && p[j + 1] == '\n' ? 2 : 1);
            const size_t colon = raw.find(':');
            if (colon == std::string_view::npos)
                continue;
            raw.remove_prefix(colon);
            while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t'))
                raw.remove_suffix(1);
            if (raw.empty())
                continue;
            line = raw;
            return true;
        }
        return false;
    }

private:
    // Only a view: the text must outlive the walk and the lines it hands out.
    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

const Span* Layout::FileSpan(const std::string& file) const
{
    const auto it = files.find(file);
    return it == files.end() || it->second >= blocks.size() ? nullptr : &blocks[it->second];
}

Layout Scan(std::string_view text)
{
    // Line numbers count the cleaned lines, from 1.
    Layout r;
    LineWalk walk(text);
    std::string_view line;
    size_t begin = 0, end = 0, k = 0;
    enum class At { Between, AfterSegment, InBlock } at = At::Between;
    // Reset by each segment record, so only text after the last block is reported; text before or
    // between blocks is passed over.
    size_t unused = 0;  // first line of text not in a block since the last one (0: none)
    size_t segmentLine = 0;
    Span span;
    std::string_view firstLine, previous;
    size_t firstLineNo = 0;
    // The address is characters 3 to 6, after the colon and two count digits: ":201FE000" gives
    // "1FE0". Seven characters are the least that hold it.
    auto field = [](std::string_view l, std::string& out) {
        if (l.size() < 7)
            return false;
        out.assign(l.substr(3, 4));
        return true;
    };
    while (walk.Next(line, begin, end)) {
        ++k;
        switch (at) {
        case At::Between:
            if (line == kSegmentRecord) {
                at = At::AfterSegment;
                segmentLine = k;
                span = Span{};
                span.begin = begin;
                previous = line;
                unused = 0;
            } else if (unused == 0) {
                unused = k;
            }
            break;
        case At::AfterSegment:
            firstLine = line;
            firstLineNo = k;
            at = At::InBlock;
            // The line after the segment record may itself be the end record, so it has to go
            // through the same test.
            [[fallthrough]];
        case At::InBlock:
            if (line != kEndRecord) {
                previous = line;
                break;
            }
            at = At::Between;
            // The last address comes from the line before the end record. A block that fails here
            // is dropped and the scan goes on with the next.
            if (!field(firstLine, span.first) || !field(previous, span.last)) {
                r.problems.push_back("line " + std::to_string(firstLineNo) + ": a line too short for its address");
                break;
            }
            span.end = end;
            span.file = FileFor(span.first, span.last, r.files);
            // The index is taken before the push, so it is that of the block about to be added.
            // When a name comes again the map moves to the later block; the earlier one stays in
            // blocks without a file.
            r.files[span.file] = r.blocks.size();
            r.blocks.push_back(std::move(span));
            break;
        }
    }
    if (at == At::Between && unused != 0)
        r.problems.push_back("line " + std::to_string(unused) + ": text after the last end record");
    else if (at == At::AfterSegment)
        r.problems.push_back("line " + std::to_string(segmentLine) + ": a segment record on the last line");
    else if (at == At::InBlock)
        r.problems.push_back("line " + std::to_string(segmentLine) + ": a block without its end record");
    return r;
}

// Needs the same text that Scan saw. The lines include the segment and end records, as the span
// runs from one through the other; a span beginning past the text gives none.
std::vector<std::string> SpanLines(std::string_view text, const Span& span)
{
    std::vector<std::string> lines;
    if (span.begin > text.size() || span.end < span.begin)
        return lines;
    LineWalk walk(text.substr(span.begin, std::min(span.end, text.size()) - span.begin));
    std::string_view line;
    size_t b = 0, e = 0;
    while (walk.Next(line, b, e))
        lines.emplace_back(line);
    return lines;
}

Result SplitText(const std::string& text)
{
    Layout l = Scan(text);
    Result r;
    r.problems = std::move(l.problems);
    r.files = std::move(l.files);
    // One block is pushed for each span, in order, so the indices moved over in files still fit.
    for (Span& s : l.blocks)
        r.blocks.push_back(Block{std::move(s.file), std::move(s.first), std::move(s.last), SpanLines(text, s)});
    return r;
}

Result Split(std::vector<std::string> lines)
{
    std::string text;
    for (std::string& l : lines) {
        text += l;
        text += '\n';
        // Frees each line once it is copied, so a large input is not held twice; clear() could
        // keep the memory.
        std::string().swap(l);
    }
    return SplitText(text);
}

namespace {

// Saves each file's lines (CR LF) in folder through the safe save, then
// takes away those of the six there are none for.
bool WriteEach(const std::map<std::string, size_t>& files,
               const std::function<std::vector<std::string>(size_t)>& linesOf, const std::string& folder,
               std::string& why)
{
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const auto& [name, index] : files) {
        std::string text;
        for (const std::string& l : linesOf(index))
            text.append(l).append("\r\n");
        // A failure leaves the files written so far in place and none of the old ones deleted.
        if (!WriteFileSafely(base + name, text, &why, false))
            return false;
    }
    // Only once every new file is written are the old ones this split has
    // none for taken away.
    for (const char* f : kFileNames)
        if (files.find(f) == files.end())
            std::remove((base + f).c_str());
    return true;
}

}  // namespace

bool WriteFiles(const Result& result, const std::string& folder, std::string& why)
{
    return WriteEach(
        result.files, [&](size_t i) { return i < result.blocks.size() ? result.blocks[i].lines : std::vector<std::string>(); },
        folder, why);
}

// Builds the lines of one file at a time, so the blocks are never all copied at once.
bool WriteFiles(const Layout& layout, std::string_view text, const std::string& folder, std::string& why)
{
    return WriteEach(
        layout.files,
        [&](size_t i) { return i < layout.blocks.size() ? SpanLines(text, layout.blocks[i]) : std::vector<std::string>(); },
        folder, why);
}

}  // namespace udsplit
