// The text of the printed record list: a header block like the text
// report's and one line per record (date, time, record number, first three
// columns), and its pagination. The print-out itself is app/PrintList.h.
#pragma once

#include <string>
#include <vector>

class DFileVKT;

// One printed page: records first..last (0-based, inclusive), with the
// header block when it is a list's first page.
struct PrintPage {
    int firstRecord = 0;
    int lastRecord = -1;
    bool header = false;
};

// Lines 0 to 5 stay empty on every page, 3 more at the bottom; the header
// takes 11 lines (and 8 records' room) of the first page.
constexpr int PrintTopLines = 6;
constexpr int PrintReservedLines = 9;
constexpr int PrintHeaderRecords = 8;

// Pages for records first..last (0-based) on pages of linesPerPage lines.
// With collate the whole list is repeated `copies` times, otherwise each
// page is repeated in a row. False with a reason when the page is too small
// for the first page's records, the range is empty or copies is below 1.
bool PlanRecordPages(int linesPerPage, int first, int last, int copies, bool collate,
                     std::vector<PrintPage>& pages, std::string* error = nullptr);

// The 11 header lines (the sample window always in psi; the sample rate and
// maximum interval without hundredths). shownName is the file name line 7
// shows (the name part of the document's file, in upper case).
std::vector<std::string> RecordListHeader(const DFileVKT& doc, const std::string& shownName, bool bar);
// One record's line (no hundredths; at most the first three columns).
std::string PrintRecordLine(const DFileVKT& doc, int record, bool bar);
