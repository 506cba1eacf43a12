#include "recording/TextImport.h"

#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace importparse {

namespace {

// Up to maxDigits decimal digits at p into out (p moves past them); how
// many there were.
size_t ReadDigits(const std::string& text, size_t& p, int& out, size_t maxDigits)
{
    const size_t start = p;
    while (p < text.size() && p - start < maxDigits && std::isdigit((unsigned char)text[p]))
        out = out * 10 + (text[p++] - '0');
    return p - start;
}

}  // namespace

int32_t ParseDate(const std::string& text)
{
    int m = 0, d = 0, y = 0;
    size_t p = 0;
    auto number = [&](int& out, size_t maxDigits) { return ReadDigits(text, p, out, maxDigits); };
    if (number(m, 2) == 0 || p >= text.size() || text[p++] != '/')
        return 0;
    if (number(d, 2) == 0 || p >= text.size() || text[p++] != '/')
        return 0;
    const size_t yd = number(y, 4);
    if (yd != 2 && yd != 4)
        return 0;
    if (yd == 2)
        y += y >= 90 ? 1900 : 2000;
    const int32_t date = DMYToDate(d, m, y);
    return date == BadDate ? 0 : date;
}

int32_t ParseClock(const std::string& text)
{
    int h = 0, mi = 0, s = 0, hh = 0;
    size_t p = 0;
    auto number = [&](int& out, size_t maxDigits) { return ReadDigits(text, p, out, maxDigits); };
    if (number(h, 2) == 0 || p >= text.size() || text[p++] != ':')
        return -1;
    if (number(mi, 2) != 2 || p >= text.size() || text[p++] != ':')
        return -1;
    if (number(s, 2) != 2)
        return -1;
    if (p < text.size()) {
        if (text[p] != '.' && text[p] != ',')
            return -1;
        ++p;
        const size_t n = number(hh, 2);
        if (n == 0 || p != text.size())
            return -1;
        if (n == 1)
            hh *= 10;
    }
    if (h > 23 || mi > 59 || s > 59)
        return -1;
    return ((h * 60 + mi) * 60 + s) * 100 + hh;
}

bool ParseNumber(const std::string& text, char decimalPoint, double& value)
{
    std::string t = text;
    if (decimalPoint != '.')
        std::replace(t.begin(), t.end(), decimalPoint, '.');
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+')
        ++b;
    if (b == e)
        return false;
    auto r = std::from_chars(b, e, value, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(value);
}

}  // namespace importparse

using namespace importparse;

namespace {

bool HasDigit(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool HasLetter(const std::string& s)
{
    return std::any_of(s.begin(), s.end(),
                       [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool IsBlank(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// The characters after pos while they lie between '!' and 'z'.
std::string Collect(const std::string& line, size_t pos, size_t maxChars)
{
    std::string out;
    while (pos < line.size() && out.size() < maxChars) {
        const unsigned char c = (unsigned char)line[pos];
        if (c < '!' || c > 'z')
            break;
        out.push_back(char(c));
        ++pos;
    }
    return out;
}

std::vector<std::string> SplitLines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == content.size())
            break;
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::vector<std::string> Tokens(const std::string& line, size_t maxTokens)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (out.size() < maxTokens) {
        while (p < line.size() && std::isspace((unsigned char)line[p]))
            ++p;
        if (p >= line.size())
            break;
        size_t e = p;
        while (e < line.size() && !std::isspace((unsigned char)line[e]))
            ++e;
        out.push_back(line.substr(p, e - p));
        p = e;
    }
    return out;
}

constexpr size_t MaxToken = 19;

// A time token is a clock time when it holds ':'; otherwise it counts hours.
bool IsClock(const std::string& t) { return t.find(':') != std::string::npos; }

void ReadHeaderLine(const std::string& line, ImportScan& scan)
{
    size_t at = line.find("Well Name   : ");
    if (at != std::string::npos)
        scan.wellName = Collect(line, at + 14, 24);
    at = line.find("Sample Window : ");
    if (at != std::string::npos) {
        // One floating-point number, point as decimal separator, held as a
        // 32-bit float and scaled in double precision.
        std::string rest = line.substr(at + 16);
        size_t p = 0;
        while (p < rest.size() && std::isspace((unsigned char)rest[p]))
            ++p;
        const char* b = rest.data() + p;
        const char* e = rest.data() + rest.size();
        bool neg = false;
        if (b != e && (*b == '+' || *b == '-')) {
            neg = *b == '-';
            ++b;
        }
        float f = 0.0f;
        auto r = std::from_chars(b, e, f, std::chars_format::general);
        if (r.ec == std::errc() && std::isfinite(f)) {
            const double v = double(neg ? -f : f) * 1000.0;
            scan.sampleWindow = std::fabs(v) < 2.0e9 ? int32_t(std::trunc(v)) : 0;
        }
    }
    at = line.find("Serial Number     : ");
    if (at != std::string::npos)
        scan.serialNumber = Collect(line, at + 20, 5);
    at = line.find("Started on  : ");
    if (at != std::string::npos) {
        scan.startDate = ParseDate(Collect(line, at + 14, 10));
        const size_t t = line.find("at ", at + 14);
        scan.startTime = 0;
        if (t != std::string::npos) {
            const int32_t c = ParseClock(Collect(line, t + 3, 8));
            scan.startTime = c < 0 ? 0 : c;
        }
    }
}

}  // namespace

bool ScanImportText(const std::string& content, ImportScan& scan, std::string* error)
{
    scan = ImportScan{};
    const std::vector<std::string> lines = SplitLines(content);
    size_t first = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (HasDigit(l) && !HasLetter(l)) {
            first = i;
            break;
        }
        if (HasDigit(l))
            ReadHeaderLine(l, scan);
    }
    for (size_t i = first; i < lines.size(); ++i) {
        if (IsBlank(lines[i]))
            continue;
        scan.dataLines.push_back(lines[i]);
        scan.lineNumbers.push_back(int(i + 1));
    }
    if (scan.dataLines.empty()) {
        if (error)
            *error = "The file holds no data line (a line of numbers without letters); nothing was imported.";
        return false;
    }
    const std::vector<std::string> t = Tokens(scan.dataLines[0], 5);
    auto tok = [&](int i) { return i < int(t.size()) ? t[size_t(i)] : std::string(); };
    auto dotted = [&](int i) { return tok(i).find('.') != std::string::npos || tok(i).find(',') != std::string::npos; };
    scan.dateColumn = tok(0).find('/') != std::string::npos;
    const std::string timeTok = scan.dateColumn ? tok(1) : tok(0);
    scan.timeInHours = !IsClock(timeTok);
    if (scan.dateColumn) {
        scan.valueToken1 = dotted(2) ? 2 : 3;
    } else {
        scan.valueToken1 = dotted(1) ? 1 : 2;
    }
    scan.valueToken2 = dotted(scan.valueToken1 + 1) ? scan.valueToken1 + 1 : -1;
    scan.columns = scan.valueToken2 >= 0 ? 2 : 1;
    if (scan.dateColumn)
        scan.startDate = ParseDate(tok(0));
    if (!scan.timeInHours) {
        const int32_t c = ParseClock(timeTok);
        // The start keeps whole seconds, as the header gives it.
        scan.startTime = c < 0 ? 0 : c / 100 * 100;
    }
    return true;
}

std::unique_ptr<DFileVKT> BuildImportedDocument(const ImportScan& scan, const ImportAnswers& answers,
                                                char decimalPoint, const ImportProgress& progress,
                                                std::vector<ImportProblem>* problems, std::string* error)
{
    struct Row {
        int32_t date;
        int64_t hundredthsOfDay;  // may exceed one day before normalising
        double v1, v2;
    };
    std::vector<Row> rows;
    rows.reserve(scan.dataLines.size());
    const int64_t startSeconds = answers.startSeconds;
    const int32_t startDate = answers.startDate;
    int32_t endDate = startDate;
    int64_t previousSeconds = 0;
    const size_t total = scan.dataLines.size();
    auto problem = [&](size_t i, std::string why) {
        if (problems)
            problems->push_back({scan.lineNumbers.empty() ? int(i + 1) : scan.lineNumbers[i], std::move(why)});
    };
    for (size_t i = 0; i < total; ++i) {
        if (progress && i % 100 == 0)
            progress((long long)i, (long long)total);
        const std::vector<std::string> t = Tokens(scan.dataLines[i], 64);
        const int need = std::max({scan.valueToken1, scan.valueToken2, scan.dateColumn ? 1 : 0}) + 1;
        if (int(t.size()) < need) {
            problem(i, "too few fields");
            continue;
        }
        bool tooLong = false;
        for (int k = 0; k < std::min<int>(int(t.size()), 5); ++k)
            tooLong |= t[size_t(k)].size() > MaxToken;
        if (tooLong) {
            problem(i, "a field longer than 19 characters");
            continue;
        }
        Row r{};
        if (!ParseNumber(t[size_t(scan.valueToken1)], decimalPoint, r.v1) ||
            (scan.valueToken2 >= 0 && !ParseNumber(t[size_t(scan.valueToken2)], decimalPoint, r.v2))) {
            problem(i, "a value is not a number");
            continue;
        }
        const std::string& timeTok = scan.dateColumn ? t[1] : t[0];
        int64_t hod = 0;  // hundredths of the day
        if (scan.dateColumn) {
            r.date = ParseDate(t[0]);
            if (r.date == 0) {
                problem(i, "the date is not a date");
                continue;
            }
        }
        if (scan.timeInHours) {
            double hours = 0;
            if (!ParseNumber(timeTok, decimalPoint, hours) || hours < 0 || hours > 1.0e6) {
                problem(i, "the hours are not a number of hours");
                continue;
            }
            hod = int64_t(hours * 3600.0 + 0.5 + double(startSeconds)) * 100;
            if (!scan.dateColumn)
                r.date = startDate;
        } else {
            const int32_t c = ParseClock(timeTok);
            if (c < 0) {
                problem(i, "the time is not a time of day");
                continue;
            }
            hod = c / 100 * 100;  // records keep whole seconds
            if (!scan.dateColumn) {
                if (c / 100 < previousSeconds)
                    ++endDate;
                previousSeconds = c / 100;
                r.date = endDate;
            }
        }
        // Whole days out of the time (never a loop, however many hours).
        r.date = int32_t(r.date + hod / HundredthsPerDay);
        r.hundredthsOfDay = hod % HundredthsPerDay;
        rows.push_back(r);
    }
    if (progress)
        progress((long long)total, (long long)total);
    if (rows.empty()) {
        if (error)
            *error = "No line of the file could be read as a reading; nothing was imported.";
        return nullptr;
    }

    auto doc = std::make_unique<DFileVKT>();
    const int n = int(rows.size());
    doc->ColumnCount = uint8_t(scan.columns);
    doc->ChannelCount = uint8_t(scan.columns);
    doc->RecordCount = n;
    doc->SampleWindow = scan.sampleWindow;
    if (!doc->Records->Resize(scan.columns, n)) {
        if (error)
            *error = "Not enough memory for the imported readings.";
        return nullptr;
    }
    CopyText(doc->Company, answers.company);
    CopyText(doc->Location, answers.location);
    CopyText(doc->WellName, answers.wellName);
    CopyText(doc->SerialNumber, scan.serialNumber.empty() ? std::string("ASCII") : scan.serialNumber);
    doc->StartDate = startDate;
    doc->StartTime = int32_t(startSeconds * 100);
    doc->EndDate = doc->StartDate;
    doc->EndTime = doc->StartTime;
    DColVKT* c0 = doc->Column(0);
    CopyText(c0->Name, "PRESSURE");
    CopyText(c0->Units, "PSIA");
    DColVKT* c1 = doc->Column(1);

    // Record times count from the start; a record before the start moves
    // the base back to it so that no time is negative.
    int64_t base = int64_t(startDate) * HundredthsPerDay + startSeconds * 100;
    for (const Row& r : rows)
        base = std::min(base, int64_t(r.date) * HundredthsPerDay + r.hundredthsOfDay);
    DRecordVKT& rec = *doc->Records;
    for (int i = 0; i < n; ++i) {
        const Row& r = rows[size_t(i)];
        rec.RecordNumbers[size_t(i)] = i + 1;
        rec.Dates[size_t(i)] = r.date;
        rec.TimesOfDay[size_t(i)] = int32_t(r.hundredthsOfDay / 100);
        const int64_t t = int64_t(r.date) * HundredthsPerDay + r.hundredthsOfDay - base;
        rec.Times[size_t(i)] = uint32_t(std::min<int64_t>(t, 0xFFFFFFFFLL));
        c0->Values[size_t(i)] = r.v1;
        if (c1)
            c1->Values[size_t(i)] = r.v2;
    }
    if (base < int64_t(startDate) * HundredthsPerDay + startSeconds * 100) {
        doc->StartDate = int32_t(base / HundredthsPerDay);
        doc->StartTime = int32_t(base % HundredthsPerDay / 100 * 100);
    }
    doc->Saved = 0;
    return doc;
}

void FinishImportedDocument(DFileVKT& doc)
{
    doc.UpdateMinMax();
    doc.RebaseTimes();
}
