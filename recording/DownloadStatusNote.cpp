/*
 * Writes a status document as lines of text and fills a new document from such text. Text and
 * Prepare are two halves of one format: a key written by the first must be spelled the same in the
 * second, and column keys come from one helper for both. Prepare collects the lines into a map, so
 * their order after the first does not matter, and a missing or unreadable field leaves the
 * document's own value in place.
 */
#include "recording/DownloadStatusNote.h"

#include "recording/DFileVKT.h"

#include <charconv>
#include <map>
#include <sstream>

namespace statusnote {

namespace {

// Prepare compares this line exactly, so a change to it makes notes already on disk unreadable.
constexpr const char* kFirstLine = "Kestrom: status read of a download that did not finish";

std::string Number(double v)
{
    char buf[64];
    // Gives the shortest digits that read back as the same double, which 64 characters hold with
    // room to spare.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A text field on one line.
std::string OneLine(std::string s)
{
    // A line break inside a text would end its field early, and the rest would be read as a line
    // of its own.
    for (char& c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// Sets out only when the whole value is a number: "12x" and an empty value both fail and leave out
// as it was. Prepare relies on this when it ignores the result.
template <typename T>
bool Parse(const std::map<std::string, std::string>& fields, const std::string& key, T& out)
{
    const auto it = fields.find(key);
    if (it == fields.end())
        return false;
    T v{};
    const char* b = it->second.data();
    const char* e = b + it->second.size();
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e)
        return false;
    out = v;
    return true;
}

template <std::size_t N>
void ParseText(const std::map<std::string, std::string>& fields, const std::string& key, char (&out)[N])
{
    if (const auto it = fields.find(key); it != fields.end())
        CopyText(out, it->second);
}

// Channels are numbered from 0, as in "Channel0.Kind".
std::string ColumnKey(int c, const char* field) { return "Channel" + std::to_string(c) + "." + field; }

}  // namespace

std::string NameFor(const std::string& rawFile) { return rawFile + ".STATUS"; }

std::string Text(const DFileVKT& status, int revLevel)
{
    std::ostringstream out;
    out << kFirstLine << "\n";
    out << "SerialNumber=" << OneLine(TextOf(status.SerialNumber)) << "\n";
    out << "WellName=" << OneLine(TextOf(status.WellName)) << "\n";
    out << "Company=" << OneLine(TextOf(status.Company)) << "\n";
    out << "Location=" << OneLine(TextOf(status.Location)) << "\n";
    if (revLevel >= 0)
        out << "RevLevel=" << revLevel << "\n";
    out << "StartDate=" << status.StartDate << "\n";
    out << "StartTime=" << status.StartTime << "\n";
    out << "SampleRate=" << status.SampleRate << "\n";
    out << "SampleWindow=" << status.SampleWindow << "\n";
    out << "BatteryVoltage=" << Number(status.BatteryVoltage) << "\n";
    // The cast gets the count written in digits; a uint8_t streamed directly comes out as a
    // character.
    out << "Channels=" << int(status.ColumnCount) << "\n";
    for (int c = 0; c < status.ColumnCount; ++c) {
        const DColVKT* col = status.Column(c);
        if (!col)
            continue;
        out << ColumnKey(c, "Kind") << "=" << col->Kind << "\n";
        out << ColumnKey(c, "Name") << "=" << OneLine(TextOf(col->Name)) << "\n";
        out << ColumnKey(c, "Units") << "=" << OneLine(TextOf(col->Units)) << "\n";
        out << ColumnKey(c, "RangeMin") << "=" << Number(col->RangeMin) << "\n";
        out << ColumnKey(c, "RangeSpan") << "=" << Number(col->RangeSpan) << "\n";
        out << ColumnKey(c, "Factor") << "=" << Number(col->Factor) << "\n";
        out << ColumnKey(c, "LabelValue") << "=" << Number(col->LabelValue) << "\n";
    }
    return out.str();
}

bool Prepare(const std::string& text, DFileVKT& doc, Note* note)
{
    std::istringstream in(text);
    std::string line;
    // The second comparison accepts a note whose lines end in CR LF.
    if (!std::getline(in, line) || (line != kFirstLine && line != std::string(kFirstLine) + "\r"))
        return false;
    std::map<std::string, std::string> fields;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the first "=", so a value may contain more of them. Lines without one are
        // skipped, and of two lines with the same key the later wins.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    int channels = 0;
    // A missing, unreadable or out-of-range count is taken as no channels; the head's fields are
    // still read.
    if (!Parse(fields, "Channels", channels) || channels < 0 || channels > MaxColumns)
        channels = 0;
    // The columns must be sized before the loop below fills them, and the counts are set only once
    // that has worked.
    if (!doc.Records->Resize(channels, 0))
        return false;
    doc.ChannelCount = uint8_t(channels);
    doc.ColumnCount = uint8_t(channels);
    ParseText(fields, "SerialNumber", doc.SerialNumber);
    ParseText(fields, "WellName", doc.WellName);
    ParseText(fields, "Company", doc.Company);
    ParseText(fields, "Location", doc.Location);
    Parse(fields, "StartDate", doc.StartDate);
    Parse(fields, "StartTime", doc.StartTime);
    Parse(fields, "SampleRate", doc.SampleRate);
    Parse(fields, "SampleWindow", doc.SampleWindow);
    Parse(fields, "BatteryVoltage", doc.BatteryVoltage);
    for (int c = 0; c < channels; ++c) {
        DColVKT* col = doc.Column(c);
        if (!col)
            continue;
        Parse(fields, ColumnKey(c, "Kind"), col->Kind);
        ParseText(fields, ColumnKey(c, "Name"), col->Name);
        ParseText(fields, ColumnKey(c, "Units"), col->Units);
        Parse(fields, ColumnKey(c, "RangeMin"), col->RangeMin);
        Parse(fields, ColumnKey(c, "RangeSpan"), col->RangeSpan);
        Parse(fields, ColumnKey(c, "Factor"), col->Factor);
        // For the first column this value does not last: the download voltage replaces it after
        // the loop.
        Parse(fields, ColumnKey(c, "LabelValue"), col->LabelValue);
    }
    // As a saved download: the first column carries the download voltage.
    if (DColVKT* first = doc.Column(0))
        first->LabelValue = doc.BatteryVoltage;
    if (note) {
        *note = Note();
        int rev = -1;
        // A missing or negative level leaves the note at -1, not known.
        if (Parse(fields, "RevLevel", rev) && rev >= 0)
            note->RevLevel = rev;
    }
    return true;
}

}  // namespace statusnote
