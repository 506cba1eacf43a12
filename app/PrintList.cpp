/*
 * Prints a range of records as text lines on pages that are planned before any drawing starts.
 * PrintRecordList clamps the range, takes over copies and collation from the printer, measures the
 * font on the device and has PlanRecordList lay out the pages; a painter then draws them one by
 * one. Measuring has to follow the page orientation and precede the planning, since the lines per
 * page come from the device height.
 */
#include "app/PrintList.h"

#include "app/TextReport.h"
#include "platform/PrintDevice.h"
#include "recording/DFileVKT.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPagedPaintDevice>

#include <algorithm>

using namespace reportfmt;

bool PlanRecordList(int linesPerPage, int first, int last, int copies, bool collate,
                    std::vector<PrintPage>& pages, QString* error)
{
    std::string why;
    const bool ok = PlanRecordPages(linesPerPage, first, last, copies, collate, pages, &why);
    if (!ok && error)
        *error = QString::fromStdString(why);
    return ok;
}

std::vector<std::string> PrintHeaderLines(const DFileVKT& doc, const std::string& fileName, bool bar)
{
    return RecordListHeader(doc, UpperBaseName(fileName), bar);
}

namespace {
QFont ListFont()
{
    QFont f("Courier", 9);
    f.setStyleHint(QFont::TypeWriter);
    // The columns of the list line up only in a fixed-pitch font; the hint steers the substitution
    // where Courier is missing.
    f.setFixedPitch(true);
    return f;
}
}  // namespace

PrintGeometry MeasureRecordList(QPaintDevice* device)
{
    PrintGeometry g;
    QFontMetrics fm(ListFont(), device);
    // At least 1, because the next line divides by it. A device 6600 units high with lines of 100
    // units holds 66 lines.
    g.lineHeight = std::max(1, fm.height());
    g.linesPerPage = device->height() / g.lineHeight;
    g.x = fm.horizontalAdvance("XXXXXXXXXX");
    return g;
}

bool PrintRecordList(platform::Printer& printer, const DFileVKT& doc, const std::string& fileName, bool bar, int first,
                     int last, std::vector<PrintPage>* printed, QString* error)
{
    if (doc.UsableRecords() <= 0) {
        if (error)
            *error = "The document holds no records to print.";
        return false;
    }
    // Both ends are clamped to the records that exist; a range that is empty after that is left to
    // the planner.
    last = std::min(last, doc.UsableRecords() - 1);
    first = std::max(first, 0);
    const int copies = std::max(1, printer.copyCount());
    const bool collate = printer.collateCopies();
    // The planned pages already contain the repeats. With the printer's count left at 3, three
    // copies would come out as nine.
    printer.setCopyCount(1);
    QPagedPaintDevice& device = *printer.Device();
    device.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName("Kestrom Output");
    const PrintGeometry g = MeasureRecordList(&device);
    std::vector<PrintPage> pages;
    if (!PlanRecordList(g.linesPerPage, first, last, copies, collate, pages, error))
        return false;
    QPainter painter;
    if (!painter.begin(&device)) {
        if (error)
            *error = "The printer could not be started.";
        return false;
    }
    painter.setFont(ListFont());
    const QFontMetrics fm(painter.font(), &device);
    const int ascent = fm.ascent();
    const std::vector<std::string> header = PrintHeaderLines(doc, fileName, bar);
    auto draw = [&](int line, const std::string& text) {
        painter.drawText(g.x, g.lineHeight * line + ascent, QString::fromLocal8Bit(text.c_str()));
    };
    bool any = false;
    for (const PrintPage& p : pages) {
        // Starting the painter already opens the first page; asking for a new one there would put
        // out a blank sheet.
        if (any && !device.newPage()) {
            if (error)
                *error = "The printer refused a new page.";
            painter.end();
            return false;
        }
        any = true;
        int line = PrintTopLines;
        if (p.header) {
            for (const std::string& h : header)
                draw(line++, h);
        }
        for (int r = p.firstRecord; r <= p.lastRecord; ++r)
            draw(line++, PrintRecordLine(doc, r, bar));
    }
    painter.end();
    // Filled in after the last page is drawn, so a failed print leaves the caller's list as it
    // was.
    if (printed)
        *printed = pages;
    return true;
}
