// The split of a UD dump (the gauge's "UD" answer saved as text) into one
// Intel HEX text per memory: each block runs from the segment record
// ":020000020000FC" to the end record ":00000001FF" and is recognised by
// the address fields of its first and last data records.
//
// The split works in memory and is a bounds-checked walk: text after the
// last end record, a block without its end record, a line too short for
// its address field and a segment record on the last line are reported,
// and an unterminated block is not kept. Each memory's block is saved as
// its own file in a folder of the caller's (the viewer's: the settings
// folder).
//
// Standard library only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace udsplit {

constexpr const char* kSegmentRecord = ":020000020000FC";
constexpr const char* kEndRecord = ":00000001FF";
// The per-memory file names.
extern const char* const kFileNames[6];  // DATA.UD XRAM.UD XRAMB.UD RTC.UD CSIOP.UD EEPROM.UD

struct Block {
    std::string file;   // the memory's file name
    std::string first;  // address field of the first data record ("1000")
    std::string last;   // address field of the last data record ("1FF0")
    std::vector<std::string> lines;  // segment record .. end record
};

struct Result {
    std::vector<Block> blocks;  // every complete block, in file order
    // The block each file holds (a later DATA.UD or CSIOP.UD block
    // replaces an earlier one): an index into blocks.
    std::map<std::string, size_t> files;
    // The lines of a file's block; nullptr when the split made no such file.
    const std::vector<std::string>* FileLines(const std::string& file) const;
    std::vector<std::string> problems;
    // True when the whole file was split without a problem.
    bool Complete() const { return problems.empty(); }
};

// A block as it lies in a text: from the start of its segment record's
// line to the end of its end record's line (lines between that are no
// records lie inside too; a loader passes over them as the split does).
struct Span {
    std::string file;
    std::string first;
    std::string last;
    size_t begin = 0;
    size_t end = 0;
};

// The split of a text without copying its lines: one walk over the text.
struct Layout {
    std::vector<Span> blocks;
    std::map<std::string, size_t> files;  // as Result::files
    std::vector<std::string> problems;    // as Result::problems
    // The span of a file's block; nullptr when the split made no such file.
    const Span* FileSpan(const std::string& file) const;
};
Layout Scan(std::string_view text);
// The cleaned lines of a span of text (as Block::lines).
std::vector<std::string> SpanLines(std::string_view text, const Span& span);

// The part of the line from its first ':' on; empty when it has none.
std::string CleanHexLine(const std::string& line);
// Which file a block of this range goes to, given the files already made.
std::string FileFor(const std::string& first, const std::string& last, const std::map<std::string, size_t>& made);
// The lines are taken (moved into the blocks, nothing copied).
Result Split(std::vector<std::string> lines);
// Splits a text (any line ends).
Result SplitText(const std::string& text);
// Writes the result's files into folder (CR LF lines), then deletes those
// of the six it has none for. False with the reason when a file could not
// be written; the files not yet written are then as they were.
bool WriteFiles(const Result& result, const std::string& folder, std::string& why);
// The same for the split of a text (Scan), its lines cleaned as SpanLines.
bool WriteFiles(const Layout& layout, std::string_view text, const std::string& folder, std::string& why);

}  // namespace udsplit
