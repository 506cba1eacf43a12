/*
 * Turns a data file into fixed-width text and hands it to the caller's sink in pieces of about 1
 * MB. The report is a header block followed by one row per usable record, gathered in a
 * ChunkWriter; the delta-time text has no header and fills a plain buffer of its own. Of the
 * record values only column 0 is converted to bar. Once the sink refuses a piece, both writers
 * stop and return false.
 */
#include "recording/ReportWriters.h"

#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <algorithm>

using namespace reportfmt;

namespace {

// A negative count is written as zero. 12345 hundredths split into 123 seconds and 45, giving
// 00:02:03.45.
void AppendHMSHundredths(std::string& out, long long hundredths)
{
    if (hundredths < 0)
        hundredths = 0;
    AppendHMS(out, hundredths / 100);
    out.push_back('.');
    AppendInt(out, hundredths % 100, 2, true);
}

// The column stores its lower end and a span, so the upper end is their sum: -40 and 190 print as
// -40.00 and 150.00. col must not be null.
void AppendRange(std::string& out, const DColVKT* col, char dp)
{
    AppendFixed(out, col->RangeMin, 7, 2, dp);
    out += "    ";
    AppendFixed(out, col->RangeMin + col->RangeSpan, 7, 2, dp);
}

// Collects output and hands it to the sink in large pieces.
class ChunkWriter {
public:
    // The sink is held by reference and must outlive the writer.
    explicit ChunkWriter(const ExportSink& sink) : sink_(sink) { buf_.reserve(Limit + 512); }
    std::string& buf() { return buf_; }
    bool MaybeFlush() { return buf_.size() >= Limit ? Flush() : ok_; }
    bool Flush()
    {
        // After a refusal ok_ stays false, so the sink is not called again and later text is
        // dropped.
        if (ok_ && !buf_.empty())
            ok_ = sink_(buf_);
        buf_.clear();
        return ok_;
    }

private:
    static constexpr size_t Limit = 1 << 20;
    const ExportSink& sink_;
    std::string buf_;
    bool ok_ = true;
};

// An index past the end gives a zero value; a negative one becomes a huge size_t and does the
// same.
template <class V, class T = typename V::value_type>
T At(const V& v, int i)
{
    return size_t(i) < v.size() ? v[size_t(i)] : T{};
}

}  // namespace

void AppendReportHeader(std::string& out, const DFileVKT& doc, const ExportOptions& opt,
                        const std::string& shownName)
{
    const char dp = opt.decimalPoint;
    const int ch = HeaderChannels(doc);
    // 1
    out += "Well Name   : ";
    AppendLeft(out, TextOf(doc.WellName), 15);
    out += "          Sample Window :  ";
    if (opt.bar) {
        AppendFixed(out, doc.SampleWindow * SampleWindowToBar, 7, 3, dp);
        out += " bar\r\n";
    } else {
        AppendFixed(out, doc.SampleWindow * 0.001, 7, 2, dp);
        out += " PSI\r\n";
    }
    // 2
    out += "Started on  : ";
    AppendDate(out, doc.StartDate);
    out += " at ";
    AppendHMS(out, doc.StartTime / 100);
    out += "   Sample Rate   :    ";
    AppendHMSHundredths(out, doc.SampleRate);
    out += "\r\n";
    // 3
    const long long maxInterval = doc.SampleWindow != 0 ? 30LL * doc.SampleRate : doc.SampleRate;
    out += "Ended on    : ";
    AppendDate(out, doc.EndDate);
    out += " at ";
    AppendHMS(out, doc.EndTime / 100);
    out += "   Max. Interval :    ";
    // With a sample window set this is 30 sample periods: a rate of 100 gives 3000 hundredths,
    // 00:00:30.00.
    AppendHMSHundredths(out, maxInterval);
    out += "\r\n";
    // 4
    out += "Number of Records : ";
    AppendInt(out, doc.RecordCount, 0);
    out += "\r\n";
    // 5
    out += "Serial Number     : " + TextOf(doc.SerialNumber);
    if (doc.ChannelCount > 1)
        out += "                        MIN        MAX";
    out += "\r\n";
    // 6
    if (doc.ChannelCount > 1) {
        out += "                                       Ch 1   ";
        if (ch > 1)
            AppendRange(out, doc.Column(1), dp);
        out += "\r\n";
    }
    // 7
    out += "Filename          : ";
    // The 20-character label, 18 of name and one blank bring Ch 2 to column 39, below Ch 1.
    AppendLeft(out, shownName, 18);
    if (ch > 2) {
        out += " Ch 2   ";
        AppendRange(out, doc.Column(2), dp);
    }
    out += "\r\n";
    // 8
    out += std::string(80, '-') + "\r\n";
    // 9
    out += "   Date          Time     Sample      ";
    AppendLeft(out, ch > 0 ? TextOf(doc.Column(0)->Name) : std::string(), 12);
    for (int k = 1; k < std::min(ch, 3); ++k)
        AppendLeft(out, TextOf(doc.Column(k)->Name), 12);
    out += "\r\n";
    // 10
    out += "                                      ";
    std::string units0 = ch > 0 ? TextOf(doc.Column(0)->Units) : std::string();
    if (opt.bar && units0 == "PSIA")
        units0 = "bar";
    AppendLeft(out, units0, 12);
    for (int k = 1; k < std::min(ch, 3); ++k)
        AppendLeft(out, TextOf(doc.Column(k)->Units), 12);
    out += "\r\n";
    // 11
    out += std::string(80, '-') + "\r\n";
}

bool WriteReportText(const DFileVKT& doc, const ExportOptions& opt, const std::string& shownName,
                     const ExportSink& sink, const ExportProgress& progress)
{
    ChunkWriter w(sink);
    AppendReportHeader(w.buf(), doc, opt, shownName);
    const DRecordVKT& rec = *doc.Records;
    const int n = doc.UsableRecords();
    const int cols = rec.ColumnCount;
    const char dp = opt.decimalPoint;
    const long long step = std::max(1, n / 100);
    long long sum = 0;
    int32_t previous = 0;
    for (int i = 0; i < n; ++i) {
        if (progress && i % step == 0)
            progress(i, n);
        const int32_t tod = At(rec.TimesOfDay, i);
        // Times of day hold whole seconds, so the hundredths are rebuilt by adding the sample rate
        // for each further record in the same second. At a rate of 25, four records after a change
        // of second print .00, .25, .50 and .75.
        if (tod == previous)
            sum += doc.SampleRate;
        else
            sum = 0;
        previous = tod;
        std::string& out = w.buf();
        out.push_back(' ');
        AppendDate(out, At(rec.Dates, i));
        out += "    ";
        AppendHMS(out, tod);
        out.push_back('.');
        // The remainder of a negative sum is negative; adding 100 brings it back to 0..99.
        AppendInt(out, ((sum % 100) + 100) % 100, 2, true);
        AppendInt(out, At(rec.RecordNumbers, i), 9);
        for (int k = 0; k < cols; ++k) {
            const DColVKT* c = rec.Columns[size_t(k)].get();
            double v = c ? At(c->Values, i) : 0.0;
            if (k == 0 && opt.bar)
                v *= PsiToBar;
            AppendFixed(out, v, 12, 2, dp);
        }
        out += "\r\n";
        // Leaving the loop still reaches the closing progress call, and the final Flush returns
        // the stored false.
        if (!w.MaybeFlush())
            break;
    }
    if (progress)
        progress(n, n);
    // Sends the remainder, which is the header alone when there are no records.
    return w.Flush();
}

// ---------------------------------------------------------------------------
// Delta time

void AppendDeltaTimeRow(std::string& out, const DFileVKT& doc, int i, const ExportOptions& opt)
{
    const DRecordVKT& rec = *doc.Records;
    const char dp = opt.decimalPoint;
    // Times count hundredths of a second, 360000 to the hour: 180000 prints as 0.500000.
    const uint32_t t = size_t(i) < rec.Times.size() ? rec.Times[size_t(i)] : 0u;
    out += "  ";
    AppendFixed(out, double(t) / 360000.0, 15, 6, dp);
    const int cols = rec.ColumnCount;
    if (cols > 0) {
        const DColVKT* c0 = rec.Columns[0].get();
        double p = c0 && size_t(i) < c0->Values.size() ? c0->Values[size_t(i)] : 0.0;
        if (opt.bar)
            p *= PsiToBar;
        out += "  ";
        AppendFixed(out, p, 15, 2, dp);
        out += " ";
        for (int k = 1; k < cols; ++k) {
            const DColVKT* c = rec.Columns[size_t(k)].get();
            AppendFixed(out, c && size_t(i) < c->Values.size() ? c->Values[size_t(i)] : 0.0, 15, 2, dp);
        }
    }
    out += "\r\n";
}

bool WriteDeltaTimeText(const DFileVKT& doc, const ExportOptions& opt, const ExportSink& sink)
{
    std::string buf;
    const size_t limit = 1 << 20;
    buf.reserve(limit + 512);
    const int n = doc.UsableRecords();
    for (int i = 0; i < n; ++i) {
        AppendDeltaTimeRow(buf, doc, i, opt);
        // The last row forces out whatever is left, so nothing remains after the loop. With no
        // records the sink is never called and the result is true.
        if (buf.size() >= limit || i == n - 1) {
            if (!sink(buf))
                return false;
            buf.clear();
        }
    }
    return true;
}
