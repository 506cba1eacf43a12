// The printed status report: one page of plain text in Courier 9 points
// that sums up a status document (state, voltages, well, sample rate and
// window, serial number, readings, memory, the gauge's clock with the
// last-recorded and start times, channels 1 and 2 with transducer type and
// range, the turbine meter, channels 0 to 2 with label, minimum and
// maximum, and the document's extra lines).
//
// The page is laid out as cells on numbered lines in four columns; the
// same layout renders as text lines (for a look at it without a printer)
// and on a printer or PDF page.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class DFileVKT;
class QPagedPaintDevice;
namespace platform {
class Printer;
}

namespace statusreport {

// One cell: line number from the top, column 0..3 (A..D) or -1 for a rule.
struct Cell {
    int line = 0;
    int column = 0;
    QString text;
};

// The turbine meter of a calibration factor ("1\" Meter"), "" when none
// matches.
QString MeterSize(double factor);

// The cells of the report. turbineCalFactor: the turbine meter's
// calibration factor the program keeps (the programme window sets it when
// it programs a turbine, the live channel set-up query when it reads it
// from the gauge), printed on the turbine line; printedAt: "hh:mm:ss on
// March 5, 2024" of the moment of printing; buildDate: the program's build
// date text; extendedIncomplete: why the extended status lines (the
// document's extra lines) are incomplete, told on a line after them
// (empty: nothing to tell).
std::vector<Cell> Layout(const DFileVKT& doc, int revLevel, double turbineCalFactor, const QString& printedAt,
                         const QString& buildDate, const QString& extendedIncomplete = QString());

// The cells with every text that runs past the page's right edge wrapped
// onto the lines below it, at a blank where the line has one; the lines
// after it move down. lineChars: the characters a line holds from the
// page's left edge (the columns start as in TextLines).
std::vector<Cell> Wrap(const std::vector<Cell>& cells, int lineChars);
// The characters a line of the printer's upright page holds in the
// report's font.
int LineChars(platform::Printer& printer);

// The report as text lines: column k starts at character 10 + 23 k, a
// rule is 86 '-' from character 10. Line n of the page is element n.
QStringList TextLines(const std::vector<Cell>& cells);

// Where a cell lands: its page (from 0) and its baseline there. Line n
// stands n line heights from the top; lines that do not fit above the
// page's bottom (a long list of extra lines) go on to the next page, which
// they fill from its first line on.
struct Placed {
    int page = 0;
    int y = 0;
    const Cell* cell = nullptr;
};
// lineHeight, descent and pageHeight in the device's pixels.
std::vector<Placed> Place(const std::vector<Cell>& cells, int lineHeight, int descent, int pageHeight);

// Draws the cells on the device (portrait, "Courier" 9 points), on as
// many pages as they need. False when painting could not start.
bool Paint(platform::Printer& printer, const std::vector<Cell>& cells);

// The program's build date as the compiler writes it ("Sep  3 2017").
QString BuildDate();
// "hh:mm:ss on <Month> DD, yyyy" of now.
QString PrintedAtNow();

}  // namespace statusreport
