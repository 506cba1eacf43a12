// The text writers hand their text to the sink in pieces: every piece but
// the last is at least 1 MB, the pieces joined are the whole text, and a
// refused piece stops the writer at once.
#include "recording/ReportWriters.h"

#include "DataFileSupport.h"
#include "recording/DFileVKT.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::MakeDoc;

// A document whose report runs to several pieces.
std::unique_ptr<DFileVKT> LongDoc(int records)
{
    const auto n = static_cast<size_t>(records);
    std::vector<uint32_t> times(n);
    std::vector<double> pressure(n), temperature(n);
    for (int i = 0; i < records; ++i) {
        times[size_t(i)] = uint32_t(i) * 1000u;
        pressure[size_t(i)] = 1000.0 + i * 0.25;
        temperature[size_t(i)] = 60.0 + (i % 40);
    }
    std::unique_ptr<DFileVKT> doc(MakeDoc(times, {pressure, temperature}));
    doc->SampleRate = 1000;
    return doc;
}

struct Writer {
    const char* name;
    std::function<bool(const DFileVKT&, const ExportSink&)> write;
    int headerLines;  // lines before the first record
};

const Writer kWriters[] = {
    {"report", [](const DFileVKT& d, const ExportSink& s) { return WriteReportText(d, {}, "WELL.TXT", s); }, 11},
    {"delta time", [](const DFileVKT& d, const ExportSink& s) { return WriteDeltaTimeText(d, {}, s); }, 0},
};

size_t CountLines(const std::string& s)
{
    size_t n = 0;
    for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2))
        ++n;
    return n;
}

TEST(ReportWriters, PiecesAreLargeAndJoinToTheWholeText)
{
    const int records = 40000;  // a few MB of text
    auto doc = LongDoc(records);
    for (const Writer& w : kWriters) {
        std::vector<std::string> pieces;
        ASSERT_TRUE(w.write(*doc, [&](const std::string& text) {
            pieces.push_back(text);
            return true;
        })) << w.name;
        ASSERT_GE(pieces.size(), 2u) << w.name;
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_FALSE(pieces[i].empty()) << w.name << " piece " << i;
            if (i + 1 < pieces.size()) {
                EXPECT_GE(pieces[i].size(), size_t(1) << 20) << w.name << " piece " << i;
            }
            joined += pieces[i];
        }
        EXPECT_EQ(CountLines(joined), size_t(w.headerLines + records)) << w.name;
        EXPECT_EQ(joined.substr(joined.size() - 2), "\r\n") << w.name;

        // The same text when every record line is appended one by one
        // (delta time) or the header first (report).
        if (w.headerLines == 0) {
            std::string rows;
            for (int i = 0; i < records; ++i)
                AppendDeltaTimeRow(rows, *doc, i, {});
            EXPECT_EQ(joined, rows);
        } else {
            std::string header;
            AppendReportHeader(header, *doc, {}, "WELL.TXT");
            EXPECT_EQ(joined.compare(0, header.size(), header), 0);
        }
    }
}

TEST(ReportWriters, ARefusedPieceStopsTheWriter)
{
    auto doc = LongDoc(40000);
    for (const Writer& w : kWriters) {
        int calls = 0;
        EXPECT_FALSE(w.write(*doc, [&](const std::string&) {
            ++calls;
            return false;
        })) << w.name;
        EXPECT_EQ(calls, 1) << w.name;
    }
}

TEST(ReportWriters, EmptyDocumentGivesHeaderOrNothing)
{
    std::unique_ptr<DFileVKT> doc(MakeDoc({}, {{}, {}}));
    for (const Writer& w : kWriters) {
        std::string all;
        int calls = 0;
        EXPECT_TRUE(w.write(*doc, [&](const std::string& text) {
            ++calls;
            all += text;
            return true;
        })) << w.name;
        EXPECT_EQ(CountLines(all), size_t(w.headerLines)) << w.name;
        EXPECT_EQ(calls, w.headerLines ? 1 : 0) << w.name;
    }
}

}  // namespace
