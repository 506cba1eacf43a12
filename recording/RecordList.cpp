/*
 * Lays out the printed record list as plain data: page ranges first, then the header block and the
 * record lines as strings. PlanRecordPages works on record indexes alone and reads no document,
 * while the two text functions read the document and build their lines with the reportfmt helpers.
 * The header and the record lines share the limit of three columns and the bar switch, so a change
 * to either has to be made in both.
 */
#include "recording/RecordList.h"

#include "recording/DFileVKT.h"
#include "recording/ReportFormat.h"

#include <algorithm>

using namespace reportfmt;

bool PlanRecordPages(int linesPerPage, int first, int last, int copies, bool collate,
                     std::vector<PrintPage>& pages, std::string* error)
{
    pages.clear();
    // L is the number of record lines on a page without the header. The smallest page accepted has
    // 18 lines: L is 9, which leaves one record beside the header.
    const int L = linesPerPage - PrintReservedLines;
    if (L - PrintHeaderRecords < 1) {
        if (error)
            *error = "The page is too small for the record list: choose a larger paper size.";
        return false;
    }
    if (first < 0 || last < first) {
        if (error)
            *error = "There are no records to print.";
        return false;
    }
    if (copies < 1) {
        if (error)
            *error = "The number of copies must be at least 1.";
        return false;
    }
    // With two copies of pages A and B, collating gives A B A B through the outer loop; otherwise
    // the inner loop gives A A B B.
    const int outer = collate ? copies : 1;
    const int inner = collate ? 1 : copies;
    for (int o = 0; o < outer; ++o) {
        int page = 1;
        int end = 0;
        do {
            // Later pages start 8 records earlier than full pages would, since the first one gave
            // that room to the header. With 66 lines and first 0, L is 57: page 1 holds 0 to 48,
            // page 2 holds 49 to 105.
            int start = (page - 1) * L + first - (page > 1 ? PrintHeaderRecords : 0);
            end = std::min(start + L - 1 - (page == 1 ? PrintHeaderRecords : 0), last);
            for (int k = 0; k < inner; ++k)
                pages.push_back({start, end, page == 1});
            ++page;
        } while (end < last);
    }
    return true;
}

namespace {

// The upper limit is stored as a span above the minimum: 10 with a span of 90 prints 10.00 and
// 100.00.
void AppendRange(std::string& out, const DColVKT* col)
{
    AppendFixed(out, col->RangeMin, 7, 2);
    out += "    ";
    AppendFixed(out, col->RangeMin + col->RangeSpan, 7, 2);
}

}  // namespace

std::vector<std::string> RecordListHeader(const DFileVKT& doc, const std::string& shownName, bool bar)
{
    std::vector<std::string> l(11);
    const int ch = HeaderChannels(doc);
    l[0] = "Well Name   : ";
    AppendLeft(l[0], TextOf(doc.WellName), 15);
    l[0] += "          Sample Window :  ";
    AppendFixed(l[0], doc.SampleWindow * 0.001, 7, 2);
    l[0] += " PSI";
    l[1] = "Started on  : ";
    AppendDate(l[1], doc.StartDate);
    l[1] += " at ";
    AppendHMS(l[1], doc.StartTime / 100);
    l[1] += "   Sample Rate   :    ";
    AppendHMS(l[1], doc.SampleRate / 100);
    // With a sample window set, the longest interval shown is 30 times the sample rate; without
    // one it is the rate itself.
    const long long maxInterval = doc.SampleWindow != 0 ? 30LL * doc.SampleRate : doc.SampleRate;
    l[2] = "Ended on    : ";
    AppendDate(l[2], doc.EndDate);
    l[2] += " at ";
    AppendHMS(l[2], doc.EndTime / 100);
    l[2] += "   Max. Interval :    ";
    AppendHMS(l[2], maxInterval / 100);
    l[3] = "Number of Records : ";
    AppendInt(l[3], doc.RecordCount, 0);
    l[4] = "Serial Number     : " + TextOf(doc.SerialNumber);
    if (doc.ChannelCount > 1) {
        l[4] += "                        MIN        MAX";
        l[5] = "                                       Ch 1   ";
        if (ch > 1)
            AppendRange(l[5], doc.Column(1));
    }
    l[6] = "Filename          : ";
    AppendLeft(l[6], shownName, 18);
    if (ch > 2) {
        l[6] += " Ch 2   ";
        AppendRange(l[6], doc.Column(2));
    }
    l[7] = std::string(80, '-');
    l[8] = "   Date          Time     Sample      ";
    AppendLeft(l[8], ch > 0 ? TextOf(doc.Column(0)->Name) : std::string(), 12);
    for (int k = 1; k < std::min(ch, 3); ++k)
        AppendLeft(l[8], TextOf(doc.Column(k)->Name), 12);
    l[9] = "                                      ";
    std::string units0 = ch > 0 ? TextOf(doc.Column(0)->Units) : std::string();
    // Only the label changes here; PrintRecordLine converts the values.
    if (bar && units0 == "PSIA")
        units0 = "bar";
    AppendLeft(l[9], units0, 12);
    for (int k = 1; k < std::min(ch, 3); ++k)
        AppendLeft(l[9], TextOf(doc.Column(k)->Units), 12);
    l[10] = std::string(80, '-');
    return l;
}

std::string PrintRecordLine(const DFileVKT& doc, int i, bool bar)
{
    const DRecordVKT& rec = *doc.Records;
    // Missing entries print as zero, so a short array does not stop the line.
    auto at = [i](const auto& v) { return size_t(i) < v.size() ? v[size_t(i)] : 0; };
    std::string out = " ";
    AppendDate(out, at(rec.Dates));
    out += "    ";
    AppendHMS(out, at(rec.TimesOfDay));
    AppendInt(out, at(rec.RecordNumbers), 9);
    for (int k = 0; k < std::min(3, int(rec.ColumnCount)); ++k) {
        const DColVKT* c = rec.Columns[size_t(k)].get();
        double v = c && size_t(i) < c->Values.size() ? c->Values[size_t(i)] : 0.0;
        if (k == 0 && bar)
            v *= PsiToBar;
        AppendFixed(out, v, 12, 2);
    }
    return out;
}
