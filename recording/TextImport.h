// Text import: turns a text report, a delta-time file or any similar text
// with one reading per line back into a data file of one or two columns.
// No windows here: the data window asks for the header fields in between.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DFileVKT;

// What the first pass learns from the file.
struct ImportScan {
    // Header fields (0 / empty when the file did not give them).
    std::string wellName;      // at most 24 characters
    std::string serialNumber;  // at most 5 characters
    int32_t sampleWindow = 0;  // thousandths
    int32_t startDate = 0;     // day number
    int32_t startTime = 0;     // hundredths since midnight
    // Layout of the data lines, decided from the first one.
    bool dateColumn = false;   // the first token is a date
    bool timeInHours = false;  // the time token is hours since the start
    int valueToken1 = -1;      // token index (0-based) of the first value
    int valueToken2 = -1;      // of the second value, -1 when there is none
    int columns = 1;
    // The text itself, held once: the data lines are read from it where
    // they lie. They begin at byte dataStart, on line dataStartLine (from
    // 1); dataLineCount of the lines from there on are not blank.
    std::string text;
    size_t dataStart = 0;
    int dataStartLine = 0;
    size_t dataLineCount = 0;
};

// The fields asked for in the header dialog.
struct ImportAnswers {
    std::string company;   // stored within 39 characters
    std::string location;  // 39
    std::string wellName;  // 24
    int32_t startDate = 0; // day number
    int startSeconds = 0;  // seconds of the day
};

// A data line that could not be read.
struct ImportProblem {
    int line = 0;          // line number in the file, from 1
    std::string reason;
};

using ImportProgress = std::function<void(long long done, long long total)>;

// Reads a text file for the import into `text`, once and whole, to the
// size it has when opened. False with a plain-language reason (ending
// without a full stop) when it cannot be read; a file that changed while
// it was read is read as far as it could be and `changed` says so ("it
// changed while it was read: ...").
bool ReadImportText(const std::string& fileName, std::string& text, std::string& why, std::string* changed = nullptr);

// Classifies the lines, reads the header fields and the layout. The text
// is kept in the scan (scan.text): pass it moved to hold it only once.
// False with a plain-language reason when the file has no data line.
bool ScanImportText(std::string content, ImportScan& scan, std::string* error = nullptr);

// Builds the document from the scan and the answers. Lines that cannot be
// read (a missing or overlong token, a value or time that does not convert)
// are left out and listed in *problems; the document never takes values
// from another line. Returns nullptr with a reason when no line could be
// read. The document's extremes and start are not yet recomputed
// (FinishImportedDocument does that).
std::unique_ptr<DFileVKT> BuildImportedDocument(const ImportScan& scan, const ImportAnswers& answers,
                                                char decimalPoint, const ImportProgress& progress,
                                                std::vector<ImportProblem>* problems,
                                                std::string* error = nullptr);

// Extremes, then the times re-based to the first record.
void FinishImportedDocument(DFileVKT& doc);

// Pieces of the import, exposed for the tests.
namespace importparse {
// "MM/DD/YYYY" (two-digit years from 1990 on): the day number, or 0.
int32_t ParseDate(const std::string& text);
// "H:MM:SS" or "HH:MM:SS", optionally followed by "." and hundredths:
// hundredths since midnight, or -1.
int32_t ParseClock(const std::string& text);
// A decimal number with '.' or the given decimal point; false when the
// whole text is not one.
bool ParseNumber(const std::string& text, char decimalPoint, double& value);
}  // namespace importparse
