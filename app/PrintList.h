// The printed record list: a header block like the text report's and one
// line per record (date, time, record number, first three columns) in a
// fixed-pitch font. Pagination is worked out first (PlanRecordList), then
// drawn on any paint device that can start new pages (a printer's).
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "recording/RecordList.h"

class DFileVKT;
class QPainter;
class QPaintDevice;
namespace platform {
class Printer;
}

// Pages for records first..last (0-based) on pages of linesPerPage lines
// (PlanRecordPages); the reason as text.
bool PlanRecordList(int linesPerPage, int first, int last, int copies, bool collate,
                    std::vector<PrintPage>& pages, QString* error = nullptr);

// The 11 header lines of the document whose file is fileName (RecordListHeader).
std::vector<std::string> PrintHeaderLines(const DFileVKT& doc, const std::string& fileName, bool bar);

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
bool PrintRecordList(platform::Printer& printer, const DFileVKT& doc, const std::string& fileName, bool bar, int first,
                     int last, std::vector<PrintPage>* printed = nullptr, QString* error = nullptr);
