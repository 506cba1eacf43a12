// Text import: our own reports and delta-time files read back to the same
// readings, the layout rules, and bad input.
#include "app/DeltaTime.h"
#include "recording/TextImport.h"
#include "app/TextReport.h"

#include "test_childdocs.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

// Scans, fills in the answers, builds and finishes. A start date or time found in the text
// replaces the caller's answer, while a well name given by the caller wins over the scanned one.
// The result can be null after a failed expectation, so callers assert on it before use.
std::unique_ptr<DFileVKT> Import(const std::string& text, ImportAnswers answers,
                                 std::vector<ImportProblem>* problems = nullptr, ImportScan* scanOut = nullptr)
{
    ImportScan scan;
    std::string error;
    EXPECT_TRUE(ScanImportText(text, scan, &error)) << error;
    // Zero stands for nothing found, so the caller's own start survives a text that has no header.
    if (scan.startDate != 0)
        answers.startDate = scan.startDate;
    // The scan counts the start in hundredths of a second and the answers in whole seconds:
    // 3600000 becomes 36000, and odd hundredths are dropped.
    if (scan.startTime != 0)
        answers.startSeconds = scan.startTime / 100;
    if (answers.wellName.empty())
        answers.wellName = scan.wellName;
    // Takes the problems when the caller passes no list. Nothing here checks them, so a test that
    // cares passes its own.
    std::vector<ImportProblem> local;
    auto doc = BuildImportedDocument(scan, answers, '.', {}, problems ? problems : &local, &error);
    EXPECT_TRUE(doc) << error;
    // Tests that call BuildImportedDocument directly skip this step and see the document as the
    // build leaves it.
    if (doc)
        FinishImportedDocument(*doc);
    if (scanOut)
        *scanOut = scan;
    return doc;
}

std::string ReportOf(const DFileVKT& doc)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    ExportOptions o;
    o.fileName = "R.TXT";
    EXPECT_TRUE(WriteTextReport(buf, doc, o));
    return buf.data().toStdString();
}

std::string DeltaOf(const DFileVKT& doc)
{
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteDeltaTimeRows(buf, doc, {}));
    return buf.data().toStdString();
}

// Compares the first columns of both documents: b must have exactly the given number, a may have
// more. With times false the Times stay unchecked, as for Doc2, whose report has records that
// share a second. A failed ASSERT leaves only this helper, and the calling test runs on.
void ExpectSameReadings(const DFileVKT& a, const DFileVKT& b, int columns, bool times)
{
    // Comes first because the loop indexes both documents by a's count.
    ASSERT_EQ(a.UsableRecords(), b.UsableRecords());
    ASSERT_EQ(b.ColumnCount, columns);
    for (int i = 0; i < a.UsableRecords(); ++i) {
        const size_t u = size_t(i);
        EXPECT_EQ(a.Records->Dates[u], b.Records->Dates[u]) << i;
        EXPECT_EQ(a.Records->TimesOfDay[u], b.Records->TimesOfDay[u]) << i;
        if (times) {
            EXPECT_EQ(a.Records->Times[u], b.Records->Times[u]) << i;
        }
        EXPECT_EQ(b.Records->RecordNumbers[u], i + 1);
        // Half of a hundredth leaves room for rounding to two decimals: 1000.254 read back as
        // 1000.25 is off by 0.004.
        for (int k = 0; k < columns; ++k)
            EXPECT_NEAR(a.Column(k)->Values[u], b.Column(k)->Values[u], 0.005) << i << "/" << k;
    }
}

TEST(TextImport, ReadsOurOwnReportBack)
{
    auto src = Doc1();
    ImportScan scan;
    // The answers are empty, so the start and the well name checked below can come from the report
    // text only.
    auto doc = Import(ReportOf(*src), {}, nullptr, &scan);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(scan.dateColumn);
    EXPECT_FALSE(scan.timeInHours);
    ExpectSameReadings(*src, *doc, 1, true);
    EXPECT_EQ(TextOf(doc->WellName), "WELL1");
    EXPECT_EQ(TextOf(doc->SerialNumber), "12345");
    EXPECT_EQ(doc->StartDate, src->StartDate);
    EXPECT_EQ(doc->StartTime, src->StartTime);
    EXPECT_EQ(TextOf(doc->Column(0)->Name), "PRESSURE");
    EXPECT_EQ(TextOf(doc->Column(0)->Units), "PSIA");

    // Several columns: the first two come back; records sharing a second
    // keep their second.
    auto src2 = Doc2();
    auto doc2 = Import(ReportOf(*src2), {});
    ASSERT_TRUE(doc2);
    ExpectSameReadings(*src2, *doc2, 2, false);
    EXPECT_EQ(doc2->SampleWindow, 1500);
}

TEST(TextImport, ReadsOurOwnDeltaTimeFileBack)
{
    auto src = Doc1();
    ImportAnswers a;
    // Delta-time rows carry hours and no date, so the start has to be handed in for the dates and
    // times of day to match.
    a.startDate = src->StartDate;
    a.startSeconds = src->StartTime / 100;
    ImportScan scan;
    auto doc = Import(DeltaOf(*src), a, nullptr, &scan);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(scan.dateColumn);
    EXPECT_TRUE(scan.timeInHours);
    ExpectSameReadings(*src, *doc, 1, true);
    EXPECT_EQ(TextOf(doc->SerialNumber), "ASCII");
}

TEST(TextImport, ClockTimesAndHours)
{
    const int32_t d = DMYToDate(1, 7, 2011);
    // Each expected pair is a date, counted in days, and a second of that day. For 25.5 hours:
    // 25.5 * 3600 = 91800, less one day of 86400 leaves 5400, which is 01:30 on d + 1. From a
    // start at 3600, half an hour gives 3600 + 1800 = 5400.
    struct Case {
        const char* what;
        const char* text;
        int startSeconds;
        std::vector<std::pair<int32_t, int32_t>> dateAndSecond;
    } cases[] = {
        {"clock times crossing midnight move to the next day", "23:59:50 1000.0\n23:59:55 1000.5\n00:00:10 1001.0\n",
         0, {{d, 86390}, {d, 86395}, {d + 1, 10}}},
        {"25.5 hours from a start at 0 are 01:30 of the next day", "0.0 1000.0\n25.5 1001.0\n", 0,
         {{d, 0}, {d + 1, 5400}}},
        {"hours count from the start time", "0.5 1.0\n", 3600, {{d, 5400}}},
    };
    for (const Case& c : cases) {
        ImportAnswers a;
        a.startDate = d;
        a.startSeconds = c.startSeconds;
        ImportScan scan;
        ASSERT_TRUE(ScanImportText(c.text, scan));
        std::vector<ImportProblem> problems;
        // FinishImportedDocument is not called, so the day change and the hour sums must be right
        // as soon as the build returns.
        auto doc = BuildImportedDocument(scan, a, '.', {}, &problems);
        ASSERT_TRUE(doc) << c.what;
        EXPECT_TRUE(problems.empty()) << c.what;
        ASSERT_EQ(doc->UsableRecords(), int(c.dateAndSecond.size())) << c.what;
        for (size_t i = 0; i < c.dateAndSecond.size(); ++i) {
            EXPECT_EQ(doc->Records->Dates[i], c.dateAndSecond[i].first) << c.what << " #" << i;
            EXPECT_EQ(doc->Records->TimesOfDay[i], c.dateAndSecond[i].second) << c.what << " #" << i;
        }
    }
}

// A line whose time lies before the first data line's keeps its own date
// and time of day, after the import's re-basing and after a later edit's.
TEST(TextImport, LinesBeforeTheFirstKeepTheirOwnTime)
{
    const int32_t d = DMYToDate(1, 7, 2011);
    // The second line is the earliest in every case, which the checks of the start rely on. In the
    // hours case 3600 plus 1.0, 0.5 and 2.0 hours gives 7200, 5400 and 10800.
    struct Case {
        const char* what;
        const char* text;
        int startSeconds;
        std::vector<std::pair<int32_t, int32_t>> dateAndSecond;
    } cases[] = {
        {"dates and clock times", "07/01/2011 10:00:00 1000.0\n07/01/2011 09:00:00 1001.0\n07/02/2011 11:00:00 1002.0\n",
         0, {{d, 36000}, {d, 32400}, {d + 1, 39600}}},
        {"hours from the start", "1.0 1000.0\n0.5 1001.0\n2.0 1002.0\n", 3600, {{d, 7200}, {d, 5400}, {d, 10800}}},
        {"the day before", "07/01/2011 00:00:10 1.0\n06/30/2011 23:59:50 2.0\n07/01/2011 00:00:20 3.0\n", 0,
         {{d, 10}, {d - 1, 86390}, {d, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportAnswers a;
        a.startDate = d;
        a.startSeconds = c.startSeconds;
        auto doc = Import(c.text, a);
        ASSERT_TRUE(doc);
        // rows names the case line behind each record of f, so one check serves both the whole
        // document and the shortened one.
        auto expectOwn = [&](const DFileVKT& f, const std::vector<size_t>& rows) {
            ASSERT_EQ(f.UsableRecords(), int(rows.size()));
            for (size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(f.Records->Dates[i], c.dateAndSecond[rows[i]].first) << "#" << i;
                EXPECT_EQ(f.Records->TimesOfDay[i], c.dateAndSecond[rows[i]].second) << "#" << i;
            }
        };
        expectOwn(*doc, {0, 1, 2});
        // The earliest line is the start.
        EXPECT_EQ(doc->StartDate, c.dateAndSecond[1].first);
        // StartTime is in hundredths of a second: 32400 seconds in the first case make 3240000.
        EXPECT_EQ(doc->StartTime, c.dateAndSecond[1].second * 100);
        // Deleting the last record re-bases again; the others keep theirs.
        std::unique_ptr<DFileVKT> edited(doc->CopyRange(1, 3, 3, 0));
        ASSERT_TRUE(edited);
        // The count is set before UpdateMinMax and RebaseTimes, so that both work on the records
        // the copy holds.
        edited->RecordCount = edited->Records->Capacity;
        edited->UpdateMinMax();
        edited->RebaseTimes();
        expectOwn(*edited, {0, 1});
    }
}

TEST(TextImport, LayoutFromTheFirstDataLine)
{
    // value1 and value2 are token positions counted from 0, and -1 means there is no second value.
    // In the first row the tokens are date 0, time 1, record number 2, so the values stand at 3
    // and 4. A decimal point tells a value from a plain count: the 7 after 1000.25 has none and is
    // not taken.
    struct Case {
        const char* text;
        bool date;
        int value1, value2, columns;
    } cases[] = {
        {"05/03/2009 14:00:00 1 1000.25 75.5\n", true, 3, 4, 2},      // record number before the values
        {"05/03/2009 14:00:00 1000.25 75.5\n", true, 2, 3, 2},        // values right after the time
        {"05/03/2009 14:00:00 1000.25\n", true, 2, -1, 1},            // a date and one value
        {"05/03/2009 14:00:00 1000.25 7\n", true, 2, -1, 1},          // no point: no second value
        {"0.000000 1000.50 3.25\n", false, 1, 2, 2},                  // delta-time with two columns
        {"14:00:00 12 1000.50\n", false, 2, -1, 1},                   // clock, record number, value
    };
    for (const Case& c : cases) {
        ImportScan scan;
        ASSERT_TRUE(ScanImportText(c.text, scan)) << c.text;
        EXPECT_EQ(scan.dateColumn, c.date) << c.text;
        EXPECT_EQ(scan.valueToken1, c.value1) << c.text;
        EXPECT_EQ(scan.valueToken2, c.value2) << c.text;
        EXPECT_EQ(scan.columns, c.columns) << c.text;
    }
}

TEST(TextImport, HeaderFields)
{
    // Two fields share the first line, and the sample window is still found behind a name longer
    // than the scan keeps.
    const std::string text =
        "Well Name   : A-WELL-NAME-LONGER-THAN-TWENTYFOUR  Sample Window :  123.45 PSI\n"
        "Serial Number     : 9876543\n"
        "------\n"
        "0.0 1.0\n";
    ImportScan scan;
    ASSERT_TRUE(ScanImportText(text, scan));
    EXPECT_EQ(scan.wellName, "A-WELL-NAME-LONGER-THAN-");  // at most 24
    EXPECT_EQ(scan.serialNumber, "98765");                // at most 5
    // The float nearest to 123.45 lies just below it, so a thousand times that, cut to an integer,
    // is 123449 and not 123450.
    EXPECT_EQ(scan.sampleWindow, 123449);                 // float, scaled, truncated
    // The header lines hold digits too, yet only the last line counts as data.
    ASSERT_EQ(scan.dataLineCount, 1u);

    ImportAnswers a;
    a.company = std::string(60, 'C');
    a.location = "ASCII";
    auto doc = BuildImportedDocument(scan, a, '.', {}, nullptr);
    ASSERT_TRUE(doc);
    EXPECT_EQ(TextOf(doc->Company).size(), 39u);
    // The location given above is the same word the delta-time import gets as its serial number;
    // it must not displace the number read from the header.
    EXPECT_EQ(TextOf(doc->SerialNumber), "98765");
}

// A well name with blanks in it comes back whole from our own report, and
// from a header line however it stands there (a header line is one with
// digits in it).
TEST(TextImport, TheWellNameComesBackWhole)
{
    for (const char* name : {"TEST WELL 7", "W1", "NORTH FIELD WELL 12", "A B"}) {
        auto src = Doc1();
        // Set before the report is written, so the name makes the whole trip through report, scan
        // and document.
        CopyText(src->WellName, name);
        ImportScan scan;
        auto doc = Import(ReportOf(*src), {}, nullptr, &scan);
        ASSERT_TRUE(doc);
        EXPECT_EQ(scan.wellName, name);
        EXPECT_EQ(TextOf(doc->WellName), name);
    }
    // Double blanks inside a name stay, blanks around it go, and a tab or the Sample Window label
    // ends it. The limit of 24 characters cuts the long name right after the L of LONG. A field
    // with nothing before the label gives an empty name.
    struct Case {
        const char *line, *name;
    } cases[] = {
        {"Well Name   : TEST WELL 7", "TEST WELL 7"},
        {"Well Name   : TEST WELL 7   \r", "TEST WELL 7"},
        {"Well Name   : TEST WELL 7            Sample Window :  0.50 PSI", "TEST WELL 7"},
        {"Well Name   :  SPACED  OUT 2 ", "SPACED  OUT 2"},
        {"Well Name   : TWENTY FIVE CHARACTERS LONG NAME 1", "TWENTY FIVE CHARACTERS L"},
        {"Well Name   :                Sample Window :  0.50 PSI", ""},
        {"Well Name   : A\tB 1", "A"},
    };
    for (const Case& c : cases) {
        ImportScan scan;
        // The added data line is needed, since the scan refuses a text without one.
        ASSERT_TRUE(ScanImportText(std::string(c.line) + "\n0.0 1.0\n", scan)) << c.line;
        EXPECT_EQ(scan.wellName, c.name) << c.line;
    }
}

TEST(TextImport, BadInputIsReportedNotGuessed)
{
    // No data line: refused.
    ImportScan scan;
    std::string error;
    EXPECT_FALSE(ScanImportText("Well Name   : X\nno numbers here\n", scan, &error));
    EXPECT_FALSE(error.empty());
    // The same scan object is used again below, so a refused text must not spoil the next scan.
    EXPECT_FALSE(ScanImportText("", scan, &error));

    // A short line does not borrow the previous line's values; an overlong
    // token, a word and absurd hours are reported; the rest is imported.
    const std::string text =
        "0.0 1000.0 5.5\n"
        "0.1 1001.0\n"
        "0.2 1002.0 7.5\n"
        "0.3 12345678901234567890.5 1.0\n"
        "0.4 abc 1.0\n"
        "99999999999 1.0 1.0\n"
        "\n"
        "0.5 1003.0 8.5\n";
    ASSERT_TRUE(ScanImportText(text, scan));
    ImportAnswers a;
    a.startDate = DMYToDate(1, 1, 2012);
    std::vector<ImportProblem> problems;
    auto doc = BuildImportedDocument(scan, a, '.', {}, &problems);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->UsableRecords(), 3);
    EXPECT_DOUBLE_EQ(doc->Column(0)->Values[1], 1002.0);
    EXPECT_DOUBLE_EQ(doc->Column(1)->Values[2], 8.5);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].line, 2);
    EXPECT_EQ(problems[1].line, 4);
    EXPECT_EQ(problems[2].line, 5);
    EXPECT_EQ(problems[3].line, 6);

    // Nothing readable at all: no document.
    ASSERT_TRUE(ScanImportText("0.1\n0.2\n", scan));
    problems.clear();
    // The scan accepted these lines as data and the refusal comes only from the build, so a caller
    // has to check both results.
    EXPECT_FALSE(BuildImportedDocument(scan, a, '.', {}, &problems, &error));
}

// The text is read from its file once, and read where it lies: however
// its lines end, with header and blank lines around them, the import from
// the file gives the readings and the line numbers of the text in memory,
// the lines counted as the file counts them.
TEST(TextImport, FromTheFileAsFromTheTextWhereverItsLinesLie)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("T.TXT").toStdString();
    struct Case {
        const char* what;
        std::string text;
        int records;
        std::vector<int> problemLines;
    } cases[] = {
        {"LF", "Well Name   : W1\n\n0.0 1000.0\n0.5 x\n\n1.0 1001.0\n", 2, {4}},
        {"CR LF", "Well Name   : W1\r\n\r\n0.0 1000.0\r\n0.5 x\r\n\r\n1.0 1001.0\r\n", 2, {4}},
        {"blank lines of spaces and a last line without its end", "\n  \n0.0 1.0\n \t \n0.5 2.0\nabc\n1.0 3.0", 3, {6}},
        {"blank lines at the end", "0.0 1.0\n0.1 2.0\n\n\n\n", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::WriteFileBytes(file, c.text));
        // changed starts with other text, so finding it empty afterwards proves that the call
        // clears it.
        std::string text, why, changed = "stale";
        ASSERT_TRUE(ReadImportText(file, text, why, &changed)) << why;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(changed, "");
        ImportScan fromFile, inMemory;
        // text is given away here and must not be read again in this round; the second scan uses
        // the case's own copy.
        ASSERT_TRUE(ScanImportText(std::move(text), fromFile));
        ASSERT_TRUE(ScanImportText(c.text, inMemory));
        EXPECT_EQ(fromFile.dataLineCount, inMemory.dataLineCount);
        ImportAnswers a;
        a.startDate = DMYToDate(1, 1, 2012);
        std::vector<ImportProblem> p1, p2;
        auto d1 = BuildImportedDocument(fromFile, a, '.', {}, &p1);
        auto d2 = BuildImportedDocument(inMemory, a, '.', {}, &p2);
        ASSERT_TRUE(d1 && d2);
        ASSERT_EQ(d1->UsableRecords(), c.records);
        ASSERT_EQ(d2->UsableRecords(), c.records);
        for (int r = 0; r < c.records; ++r) {
            // Compared exactly, without a tolerance, as both documents come from the same
            // characters.
            EXPECT_EQ(d1->Records->Times[size_t(r)], d2->Records->Times[size_t(r)]);
            EXPECT_EQ(d1->Column(0)->Values[size_t(r)], d2->Column(0)->Values[size_t(r)]);
        }
        std::vector<int> lines;
        for (const ImportProblem& p : p1)
            lines.push_back(p.line);
        EXPECT_EQ(lines, c.problemLines);
        ASSERT_EQ(p2.size(), p1.size());
    }
    // What cannot be read is said, and the text is left as it was.
    std::string text = "kept", why;
    EXPECT_FALSE(ReadImportText(dir.filePath("NONE.TXT").toStdString(), text, why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(ReadImportText(dir.path().toStdString(), text, why));
    EXPECT_EQ(why, "it is a folder, not a plain file");
    EXPECT_EQ(text, "kept");
}

TEST(TextImport, Pieces)
{
    using namespace importparse;
    // The month comes first in the text, while DMYToDate takes the day first: this is 3 May.
    EXPECT_EQ(ParseDate("05/03/2009"), DMYToDate(3, 5, 2009));
    EXPECT_EQ(ParseDate("5/3/95"), DMYToDate(3, 5, 1995));
    // Two-digit years fall into two centuries: 95 means 1995 but 89 means 2089.
    EXPECT_EQ(ParseDate("5/3/89"), DMYToDate(3, 5, 2089));
    EXPECT_EQ(ParseDate("02/30/2009"), 0);
    // Clock times come back in hundredths of a second: 9:05:07 is 32707 seconds, so 3270700.
    EXPECT_EQ(ParseClock("9:05:07"), (9 * 3600 + 5 * 60 + 7) * 100);
    EXPECT_EQ(ParseClock("14:00:00.25"), 14 * 360000 + 25);
    // Failure is -1 here and not 0 as for dates, because 0 is a valid time, midnight.
    EXPECT_EQ(ParseClock("24:00:00"), -1);
    EXPECT_EQ(ParseClock("12.5"), -1);
    double v = 0;
    EXPECT_TRUE(ParseNumber("1000,5", ',', v));
    EXPECT_DOUBLE_EQ(v, 1000.5);
    // A point is accepted even when the comma is the decimal sign.
    EXPECT_TRUE(ParseNumber("-3.25", ',', v));
    // The whole text must be a number; leading digits are not enough.
    EXPECT_FALSE(ParseNumber("3.2x", '.', v));
    EXPECT_FALSE(ParseNumber("", '.', v));
}

}  // namespace
