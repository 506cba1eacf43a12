// Small documents shared by the data window's tests.
#pragma once

#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"

#include <memory>
#include <string>
#include <vector>

namespace childdocs {

struct Rec {
    int number;
    uint32_t time;       // hundredths since the start
    int32_t date;        // day number
    int32_t timeOfDay;   // seconds
    std::vector<double> values;
};

struct Col {
    const char* name;
    const char* units;
    double rangeMin;
    double rangeSpan;
    int kind;
};

inline std::unique_ptr<DFileVKT> Make(const char* well, const char* serial, int sampleWindow, int sampleRate,
                                      int channels, const std::vector<Col>& cols, const std::vector<Rec>& recs)
{
    auto doc = std::make_unique<DFileVKT>();
    CopyText(doc->WellName, well);
    CopyText(doc->SerialNumber, serial);
    doc->SampleWindow = sampleWindow;
    doc->SampleRate = sampleRate;
    doc->ChannelCount = uint8_t(channels);
    doc->ColumnCount = uint8_t(cols.size());
    doc->RecordCount = int(recs.size());
    doc->Records->Resize(int(cols.size()), int(recs.size()));
    for (size_t k = 0; k < cols.size(); ++k) {
        DColVKT* c = doc->Column(int(k));
        CopyText(c->Name, cols[k].name);
        CopyText(c->Units, cols[k].units);
        c->RangeMin = cols[k].rangeMin;
        c->RangeSpan = cols[k].rangeSpan;
        c->Kind = cols[k].kind;
    }
    DRecordVKT& r = *doc->Records;
    for (size_t i = 0; i < recs.size(); ++i) {
        r.RecordNumbers[i] = recs[i].number;
        r.Times[i] = recs[i].time;
        r.Dates[i] = recs[i].date;
        r.TimesOfDay[i] = recs[i].timeOfDay;
        for (size_t k = 0; k < cols.size(); ++k)
            doc->Column(int(k))->Values[i] = k < recs[i].values.size() ? recs[i].values[k] : 0.0;
    }
    if (!recs.empty()) {
        doc->StartDate = recs.front().date;
        doc->StartTime = recs.front().timeOfDay * 100;
        doc->EndDate = recs.back().date;
        doc->EndTime = recs.back().timeOfDay * 100;
    }
    return doc;
}

// One column, psi, 10 s rate, the last record 90 s after the start.
inline std::unique_ptr<DFileVKT> Doc1()
{
    const int32_t d = DMYToDate(3, 5, 2009);
    return Make("WELL1", "12345", 0, 1000, 1, {{"PRESSURE", "PSIA", 0, 10000, 0}},
                {{1, 0, d, 50400, {1000.5}}, {2, 1000, d, 50410, {1001.25}}, {3, 9000, d, 50490, {999.0}}});
}

// Three columns, a sample window, a rate of 25 hundredths: four records
// share the first second.
inline std::unique_ptr<DFileVKT> Doc2()
{
    const int32_t d = DMYToDate(31, 12, 2010);
    auto doc = Make("DEEP WELL 7", "A77", 1500, 25, 3,
                    {{"PRESSURE", "PSIA", 0, 10000, 0}, {"TEMP", "DEGF", -40, 340, 1}, {"PRESS2", "PSIA", 0, 5000, 0}},
                    {{10, 0, d, 0, {1000.0, 75.5, 500.0}},
                     {11, 25, d, 0, {1000.5, 75.25, -1.5}},
                     {12, 50, d, 0, {1001.0, 75.0, 0.0}},
                     {13, 75, d, 0, {1001.5, 74.75, 12345.67}},
                     {14, 100, d, 1, {1002.0, 74.5, 0.004}}});
    return doc;
}

}  // namespace childdocs

#include "devicelink/HostServices.h"

#include <QString>
#include <QStringList>
#include <deque>

namespace childdocs {

// Records every message and question and answers from a script (the
// default answer when the script is empty).
class ScriptedPrompts : public host::Prompts {
public:
    ScriptedPrompts() { host::SetPrompts(this); }
    ~ScriptedPrompts() override { host::SetPrompts(nullptr); }
    void Message(const QString& text, const QString& caption, host::Icon icon) override
    {
        messages << caption + ": " + text;
        icons << icon;
    }
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons, host::Answer def) override
    {
        questions << caption + ": " + text;
        if (answers.empty())
            return def;
        const host::Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    QStringList messages;
    QList<host::Icon> icons;  // of the messages, in order
    QStringList questions;
    std::deque<host::Answer> answers;
};

// A raw image (.FR, Intel HEX) of one channel-0 recording: a start
// record of 1 June 2024 at `hour`, one reading each ten seconds, first
// value 100.0, then erased memory. False when it could not be made.
inline bool WriteRawImage(const std::string& file, const std::vector<double>& values, int hour = 0)
{
    MemoryImageBuilder b;
    StartRecordFields f;
    f.Year = 2024;
    f.Month = 6;
    f.Day = 1;
    f.Hour = hour;
    f.IntervalHundredths = 1000;
    f.FirstValue = 100.0;
    if (!b.StartRecord(f))
        return false;
    for (double v : values) {
        ReadingFields r;
        r.Channel0 = v;
        if (!b.Reading(r))
            return false;
    }
    b.Erased();
    XModemArray image(int32_t(b.Data().size()) + 16);
    return b.CopyTo(image) && image.SaveHexFile(file, false);
}

}  // namespace childdocs
