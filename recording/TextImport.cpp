#include "recording/TextImport.h"

#include "recording/DFileVKT.h"
#include "recording/DataFileIO.h"
#include "recording/VKTDate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace importparse {

namespace {

// Up to maxDigits decimal digits at p into out (p moves past them); how
// many there were.
size_t ReadDigits(std::string_view text, size_t& p, int& out, size_t maxDigits)
{
    const size_t start = p;
    while (p < text.size() && p - start < maxDigits && std::isdigit((unsigned char)text[p]))
        out = out * 10 + (text[p++] - '0');
    return p - start;
}

}  // namespace

int32_t ParseDateView(std::string_view text)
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

int32_t ParseClockView(std::string_view text)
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

bool ParseNumberView(std::string_view text, char decimalPoint, double& value)
{
    // With another decimal point, a copy with '.' in its place (on the
    // stack for a field's length).
    char small[64];
    std::string large;
    if (decimalPoint != '.' && text.find(decimalPoint) != std::string_view::npos) {
        char* out = small;
        if (text.size() > sizeof small) {
            large.assign(text);
            out = large.data();
        } else {
            std::memcpy(small, text.data(), text.size());
        }
        std::replace(out, out + text.size(), decimalPoint, '.');
        text = std::string_view(out, text.size());
    }
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+')
        ++b;
    if (b == e)
        return false;
    auto r = std::from_chars(b, e, value, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(value);
}

int32_t ParseDate(const std::string& text) { return ParseDateView(text); }
int32_t ParseClock(const std::string& text) { return ParseClockView(text); }
bool ParseNumber(const std::string& text, char decimalPoint, double& value)
{
    return ParseNumberView(text, decimalPoint, value);
}

}  // namespace importparse

using namespace importparse;

namespace {

bool HasDigit(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool HasLetter(std::string_view s)
{
    return std::any_of(s.begin(), s.end(),
                       [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

bool IsBlank(std::string_view s)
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

// The lines of a text from a byte on, each as it lies in the text: a line
// ends at LF, and a CR before it is no part of it; the end of the text
// ends the last line.
class TextLines {
public:
    TextLines(std::string_view text, size_t from, int number) : text_(text), at_(from), number_(number) {}
    // Where the next line begins.
    size_t Pos() const { return at_; }
    // The next line and its number (from 1); false after the last.
    bool Next(std::string_view& line, int& number)
    {
        if (at_ > text_.size())
            return false;
        const void* lf = std::memchr(text_.data() + at_, '\n', text_.size() - at_);
        const size_t end = lf ? size_t(static_cast<const char*>(lf) - text_.data()) : text_.size();
        line = text_.substr(at_, end - at_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        number = number_++;
        at_ = end + 1;
        return true;
    }

private:
    std::string_view text_;
    size_t at_;
    int number_;
};

// The first tokens of a line (runs of characters that are not white
// space), at most Max of them.
template <size_t Max>
struct LineTokens {
    std::string_view t[Max];
    size_t size = 0;
    explicit LineTokens(std::string_view line)
    {
        size_t p = 0;
        while (size < Max) {
            while (p < line.size() && std::isspace((unsigned char)line[p]))
                ++p;
            if (p >= line.size())
                break;
            size_t e = p;
            while (e < line.size() && !std::isspace((unsigned char)line[e]))
                ++e;
            t[size++] = line.substr(p, e - p);
            p = e;
        }
    }
    std::string_view operator[](size_t i) const { return i < size ? t[i] : std::string_view(); }
};

constexpr size_t MaxToken = 19;

// A time token is a clock time when it holds ':'; otherwise it counts hours.
bool IsClock(std::string_view t) { return t.find(':') != std::string_view::npos; }

// A well name is a text of its own: blanks inside it belong to it ("TEST
// WELL 7"). It runs to the next field of the line (the report puts the
// sample window beside it) or to the line's end, without the blanks that
// pad it, at most maxChars characters; a control character or one past
// 'z' ends it, as it ends any collected text.
std::string CollectName(const std::string& line, size_t pos, size_t maxChars)
{
    size_t end = line.find("Sample Window :", pos);
    if (end == std::string::npos)
        end = line.size();
    std::string out;
    for (size_t p = pos; p < end; ++p) {
        const unsigned char c = (unsigned char)line[p];
        if ((c < '!' && c != ' ') || c > 'z')
            break;
        out.push_back(char(c));
    }
    while (!out.empty() && out.front() == ' ')
        out.erase(out.begin());
    if (out.size() > maxChars)
        out.resize(maxChars);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void ReadHeaderLine(const std::string& line, ImportScan& scan)
{
    size_t at = line.find("Well Name   : ");
    if (at != std::string::npos)
        scan.wellName = CollectName(line, at + 14, 24);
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

bool ReadImportText(const std::string& fileName, std::string& text, std::string& why, std::string* changed)
{
    const int fd = vktio::OpenPlainFile(fileName, why);
    if (fd < 0)
        return false;
    struct stat atOpen {};
    if (fstat(fd, &atOpen) != 0) {
        why = std::strerror(errno);
        close(fd);
        return false;
    }
    // Once, to the size the file has when opened, into room nothing else
    // holds: the text is not copied again on its way to the scan.
    const size_t size = size_t(atOpen.st_size);
    std::string bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        close(fd);
        why = "there is not enough memory for its " + std::to_string(size) + " bytes";
        return false;
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        got += size_t(n);
    }
    struct stat now {};
    char more = 0;
    const bool same = got == size && fstat(fd, &now) == 0 && now.st_size == atOpen.st_size &&
                      now.st_mtim.tv_sec == atOpen.st_mtim.tv_sec && now.st_mtim.tv_nsec == atOpen.st_mtim.tv_nsec &&
                      ::read(fd, &more, 1) == 0;
    close(fd);
    bytes.resize(got);
    if (changed) {
        changed->clear();
        if (!same)
            *changed = "it changed while it was read: " + std::to_string(got) + " of the " + std::to_string(size) +
                       " bytes it had when opened were read";
    }
    text = std::move(bytes);
    return true;
}

bool ScanImportText(std::string content, ImportScan& scan, std::string* error)
{
    scan = ImportScan{};
    scan.text = std::move(content);
    const std::string_view text = scan.text;
    TextLines lines(text, 0, 1);
    std::string_view line;
    int number = 0;
    bool found = false;
    for (;;) {
        const size_t at = lines.Pos();
        if (!lines.Next(line, number))
            break;
        if (HasDigit(line) && !HasLetter(line)) {
            scan.dataStart = at;
            scan.dataStartLine = number;
            found = true;
            break;
        }
        if (HasDigit(line))
            ReadHeaderLine(std::string(line), scan);
    }
    std::string_view firstData;
    if (found) {
        TextLines data(text, scan.dataStart, scan.dataStartLine);
        while (data.Next(line, number))
            if (!IsBlank(line) && scan.dataLineCount++ == 0)
                firstData = line;
    }
    if (scan.dataLineCount == 0) {
        if (error)
            *error = "The file holds no data line (a line of numbers without letters); nothing was imported.";
        return false;
    }
    const LineTokens<5> t(firstData);
    auto tok = [&](int i) { return t[size_t(i)]; };
    auto dotted = [&](int i) {
        return tok(i).find('.') != std::string_view::npos || tok(i).find(',') != std::string_view::npos;
    };
    scan.dateColumn = tok(0).find('/') != std::string_view::npos;
    const std::string_view timeTok = scan.dateColumn ? tok(1) : tok(0);
    scan.timeInHours = !IsClock(timeTok);
    if (scan.dateColumn) {
        scan.valueToken1 = dotted(2) ? 2 : 3;
    } else {
        scan.valueToken1 = dotted(1) ? 1 : 2;
    }
    scan.valueToken2 = dotted(scan.valueToken1 + 1) ? scan.valueToken1 + 1 : -1;
    scan.columns = scan.valueToken2 >= 0 ? 2 : 1;
    if (scan.dateColumn)
        scan.startDate = ParseDateView(tok(0));
    if (!scan.timeInHours) {
        const int32_t c = ParseClockView(timeTok);
        // The start keeps whole seconds, as the header gives it.
        scan.startTime = c < 0 ? 0 : c / 100 * 100;
    }
    return true;
}

std::unique_ptr<DFileVKT> BuildImportedDocument(const ImportScan& scan, const ImportAnswers& answers,
                                                char decimalPoint, const ImportProgress& progress,
                                                std::vector<ImportProblem>* problems, std::string* error)
{
    const size_t total = scan.dataLineCount;
    if (total > size_t(INT32_MAX)) {
        if (error)
            *error = "The file holds more lines than a data file can hold; nothing was imported.";
        return nullptr;
    }
    // The readings go straight into the document's record block, sized for
    // every data line and cut to the lines read: the text is the only copy
    // of the file there is.
    auto doc = std::make_unique<DFileVKT>();
    doc->ColumnCount = uint8_t(scan.columns);
    doc->ChannelCount = uint8_t(scan.columns);
    if (total > 0 && !doc->Records->Resize(scan.columns, int(total))) {
        if (error)
            *error = "Not enough memory for the imported readings.";
        return nullptr;
    }
    DRecordVKT& rec = *doc->Records;
    int32_t* dates = total > 0 ? rec.Dates.data() : nullptr;
    int32_t* timesOfDay = total > 0 ? rec.TimesOfDay.data() : nullptr;
    double* values1 = total > 0 ? doc->Column(0)->Values.data() : nullptr;
    double* values2 = total > 0 && scan.columns > 1 ? doc->Column(1)->Values.data() : nullptr;

    const int64_t startSeconds = answers.startSeconds;
    const int32_t startDate = answers.startDate;
    // Record times count from the start; a record before the start moves
    // the base back to it so that no time is negative.
    int64_t base = int64_t(startDate) * HundredthsPerDay + startSeconds * 100;
    int32_t endDate = startDate;
    int64_t previousSeconds = 0;
    size_t n = 0;  // readings stored
    TextLines lines(scan.text, scan.dataStart, scan.dataStartLine);
    std::string_view line;
    int number = 0;
    size_t i = 0;  // data lines so far
    auto problem = [&](std::string why) {
        if (problems)
            problems->push_back({number, std::move(why)});
    };
    const int need = std::max({scan.valueToken1, scan.valueToken2, scan.dateColumn ? 1 : 0}) + 1;
    for (; i < total && lines.Next(line, number);) {
        if (IsBlank(line))
            continue;
        if (progress && i % 100 == 0)
            progress((long long)i, (long long)total);
        ++i;
        const LineTokens<5> t(line);
        if (int(t.size) < need) {
            problem("too few fields");
            continue;
        }
        bool tooLong = false;
        for (size_t k = 0; k < t.size; ++k)
            tooLong |= t[k].size() > MaxToken;
        if (tooLong) {
            problem("a field longer than 19 characters");
            continue;
        }
        double v1 = 0, v2 = 0;
        if (!ParseNumberView(t[size_t(scan.valueToken1)], decimalPoint, v1) ||
            (scan.valueToken2 >= 0 && !ParseNumberView(t[size_t(scan.valueToken2)], decimalPoint, v2))) {
            problem("a value is not a number");
            continue;
        }
        const std::string_view timeTok = scan.dateColumn ? t[1] : t[0];
        int64_t hod = 0;  // hundredths of the day
        int32_t date = 0;
        if (scan.dateColumn) {
            date = ParseDateView(t[0]);
            if (date == 0) {
                problem("the date is not a date");
                continue;
            }
        }
        if (scan.timeInHours) {
            double hours = 0;
            if (!ParseNumberView(timeTok, decimalPoint, hours) || hours < 0 || hours > 1.0e6) {
                problem("the hours are not a number of hours");
                continue;
            }
            hod = int64_t(hours * 3600.0 + 0.5 + double(startSeconds)) * 100;
            if (!scan.dateColumn)
                date = startDate;
        } else {
            const int32_t c = ParseClockView(timeTok);
            if (c < 0) {
                problem("the time is not a time of day");
                continue;
            }
            hod = c / 100 * 100;  // records keep whole seconds
            if (!scan.dateColumn) {
                if (c / 100 < previousSeconds)
                    ++endDate;
                previousSeconds = c / 100;
                date = endDate;
            }
        }
        // Whole days out of the time (never a loop, however many hours).
        date = int32_t(date + hod / HundredthsPerDay);
        const int64_t ofDay = hod % HundredthsPerDay;  // whole seconds, in hundredths
        dates[n] = date;
        timesOfDay[n] = int32_t(ofDay / 100);
        values1[n] = v1;
        if (values2)
            values2[n] = v2;
        base = std::min(base, int64_t(date) * HundredthsPerDay + ofDay);
        ++n;
    }
    if (progress)
        progress((long long)total, (long long)total);
    if (n == 0) {
        if (error)
            *error = "No line of the file could be read as a reading; nothing was imported.";
        return nullptr;
    }
    rec.Truncate(int(n));
    doc->RecordCount = int(n);
    doc->SampleWindow = scan.sampleWindow;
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

    // The times, once the base is known: a record's time of day holds its
    // whole seconds, which is all of it.
    int32_t* numbers = rec.RecordNumbers.data();
    uint32_t* times = rec.Times.data();
    for (size_t r = 0; r < n; ++r) {
        numbers[r] = int32_t(r + 1);
        const int64_t t = int64_t(dates[r]) * HundredthsPerDay + int64_t(timesOfDay[r]) * 100 - base;
        times[r] = uint32_t(std::min<int64_t>(t, 0xFFFFFFFFLL));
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
