// The printed record list: a header block like the text report's and one
// line per record (date, time, record number, first three columns) in a
// fixed-pitch font. Pagination is worked out first (PlanRecordList), then
// drawn on any paint device that can start new pages (a QPrinter).
#pragma once

#include <QString>

#include <string>
#include <vector>

class DFileVKT;
class QPainter;
class QPaintDevice;
class QPrinter;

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
bool PlanRecordList(int linesPerPage, int first, int last, int copies, bool collate,
                    std::vector<PrintPage>& pages, QString* error = nullptr);

// The 11 header lines (the sample window always in psi; the sample rate and
// maximum interval without hundredths; the document's own file name).
std::vector<std::string> PrintHeaderLines(const DFileVKT& doc, const std::string& fileName, bool bar);
// One record's line (no hundredths; at most the first three columns).
std::string PrintRecordLine(const DFileVKT& doc, int record, bool bar);

// The list's font and its geometry on a device.
struct PrintGeometry {
    int lineHeight = 0;    // text height of "W"
    int linesPerPage = 0;  // device height / line height
    int x = 0;             // width of ten characters
};
PrintGeometry MeasureRecordList(QPaintDevice* device);

// Prints records first..last (0-based) of doc on printer: job title
// "Kestrom Output", portrait, copies and collation as the printer was set
// (its own copy count is set to 1; the program repeats the pages). Returns
// the pages printed, or false with a reason (nothing is printed then).
bool PrintRecordList(QPrinter& printer, const DFileVKT& doc, const std::string& fileName, bool bar, int first,
                     int last, std::vector<PrintPage>* printed = nullptr, QString* error = nullptr);
