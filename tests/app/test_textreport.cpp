// The text report: header and record lines byte for byte, the export to a
// file, and write failures.
#include "app/TextReport.h"

#include "test_childdocs.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

// Writes the report into memory so that tests can compare its exact bytes. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void; after a failure the caller still
// gets whatever bytes were written.
std::string Report(const DFileVKT& doc, const std::string& name, bool bar, char dp = '.')
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    ExportOptions opt;
    opt.bar = bar;
    opt.decimalPoint = dp;
    opt.fileName = name;
    EXPECT_TRUE(WriteTextReport(buf, doc, opt));
    return bytes.toStdString();
}

// The folder is dropped from the file name, which is put in capitals and padded to 18 characters,
// so trailing spaces count. With a sample window of zero the maximum interval equals the sample
// rate, even though the last two records lie 80 seconds apart.
const char* const kDoc1Psi =
    "Well Name   : WELL1                    Sample Window :     0.00 PSI\r\n"
    "Started on  : 05/03/2009 at 14:00:00   Sample Rate   :    00:00:10.00\r\n"
    "Ended on    : 05/03/2009 at 14:01:30   Max. Interval :    00:00:10.00\r\n"
    "Number of Records : 3\r\n"
    "Serial Number     : 12345\r\n"
    "Filename          : WELL1.TXT         \r\n"
    "--------------------------------------------------------------------------------\r\n"
    "   Date          Time     Sample      PRESSURE    \r\n"
    "                                      PSIA        \r\n"
    "--------------------------------------------------------------------------------\r\n"
    " 05/03/2009    14:00:00.00        1     1000.50\r\n"
    " 05/03/2009    14:00:10.00        2     1001.25\r\n"
    " 05/03/2009    14:01:30.00        3      999.00\r\n";

// Bar applies to the sample window and the first column: 1.50 psi becomes 0.103 with three
// decimals, and 1000.00 becomes 68.95. PRESS2 stays in PSIA with the same numbers as in the psi
// text. The first four records share second 0, so their hundredths run .25, .50, .75, .00 before
// the second changes.
const char* const kDoc2Bar =
    "Well Name   : DEEP WELL 7              Sample Window :    0.103 bar\r\n"
    "Started on  : 12/31/2010 at 00:00:00   Sample Rate   :    00:00:00.25\r\n"
    "Ended on    : 12/31/2010 at 00:00:01   Max. Interval :    00:00:07.50\r\n"
    "Number of Records : 5\r\n"
    "Serial Number     : A77                        MIN        MAX\r\n"
    "                                       Ch 1    -40.00     300.00\r\n"
    "Filename          : DEEP7.TXT          Ch 2      0.00    5000.00\r\n"
    "--------------------------------------------------------------------------------\r\n"
    "   Date          Time     Sample      PRESSURE    TEMP        PRESS2      \r\n"
    "                                      bar         DEGF        PSIA        \r\n"
    "--------------------------------------------------------------------------------\r\n"
    " 12/31/2010    00:00:00.25       10       68.95       75.50      500.00\r\n"
    " 12/31/2010    00:00:00.50       11       68.98       75.25       -1.50\r\n"
    " 12/31/2010    00:00:00.75       12       69.02       75.00        0.00\r\n"
    " 12/31/2010    00:00:00.00       13       69.05       74.75    12345.67\r\n"
    " 12/31/2010    00:00:01.00       14       69.08       74.50        0.00\r\n";

const char* const kDoc2Psi =
    "Well Name   : DEEP WELL 7              Sample Window :     1.50 PSI\r\n"
    "Started on  : 12/31/2010 at 00:00:00   Sample Rate   :    00:00:00.25\r\n"
    "Ended on    : 12/31/2010 at 00:00:01   Max. Interval :    00:00:07.50\r\n"
    "Number of Records : 5\r\n"
    "Serial Number     : A77                        MIN        MAX\r\n"
    "                                       Ch 1    -40.00     300.00\r\n"
    "Filename          : DEEP7.TXT          Ch 2      0.00    5000.00\r\n"
    "--------------------------------------------------------------------------------\r\n"
    "   Date          Time     Sample      PRESSURE    TEMP        PRESS2      \r\n"
    "                                      PSIA        DEGF        PSIA        \r\n"
    "--------------------------------------------------------------------------------\r\n"
    " 12/31/2010    00:00:00.25       10     1000.00       75.50      500.00\r\n"
    " 12/31/2010    00:00:00.50       11     1000.50       75.25       -1.50\r\n"
    " 12/31/2010    00:00:00.75       12     1001.00       75.00        0.00\r\n"
    " 12/31/2010    00:00:00.00       13     1001.50       74.75    12345.67\r\n"
    " 12/31/2010    00:00:01.00       14     1002.00       74.50        0.00\r\n";

TEST(TextReport, GoldenFiles)
{
    struct Case {
        const char* what;
        std::unique_ptr<DFileVKT> doc;
        std::string name;
        bool bar;
        const char* expected;
    };
    Case cases[] = {
        {"one column, psi", Doc1(), "/data/wells/well1.txt", false, kDoc1Psi},
        {"three columns, bar, records sharing a second", Doc2(), "DEEP7.TXT", true, kDoc2Bar},
        {"three columns, psi", Doc2(), "sub/deep7.txt", false, kDoc2Psi},
    };
    // Taken by reference because each case owns its document through a unique_ptr and cannot be
    // copied.
    for (Case& c : cases)
        EXPECT_EQ(Report(*c.doc, c.name, c.bar), c.expected) << c.what;
}

TEST(TextReport, HeaderFollowsChannelsAndNeverReadsMissingColumns)
{
    // The recording had three channels but the file holds only two
    // columns: the header describes what exists.
    auto doc = Doc2();
    // Shrinks the storage and then ColumnCount to match, leaving ChannelCount alone. The first two
    // columns must keep their values through the resize, since 1000.00 and 75.50 are looked for
    // below.
    doc->Records->Resize(2, doc->RecordCount);
    doc->ColumnCount = 2;
    const std::string r = Report(*doc, "X.TXT", false);
    // The padded name must be followed directly by the line end: the Ch 2 range that normally
    // shares this line goes away with the third column.
    EXPECT_NE(r.find("Filename          : X.TXT             \r\n"), std::string::npos) << r;
    EXPECT_NE(r.find("   Date          Time     Sample      PRESSURE    TEMP        \r\n"), std::string::npos);
    EXPECT_NE(r.find(" 12/31/2010    00:00:00.25       10     1000.00       75.50\r\n"), std::string::npos);

    // More columns than channels: the header names one column, the records
    // carry them all.
    auto wide = Doc2();
    // The reverse mismatch: ColumnCount still covers all three stored columns, so the records
    // print three values under a header for one.
    wide->ChannelCount = 1;
    const std::string w = Report(*wide, "W.TXT", false);
    // With a single channel the MIN and MAX headings disappear from the serial number line.
    EXPECT_NE(w.find("Serial Number     : A77\r\n"), std::string::npos);
    EXPECT_NE(w.find("   Date          Time     Sample      PRESSURE    \r\n"), std::string::npos);
    EXPECT_NE(w.find("       10     1000.00       75.50      500.00\r\n"), std::string::npos);
}

TEST(TextReport, DetailsOfTheFields)
{
    auto doc = Doc1();
    doc->SampleWindow = 2000;  // a window: the maximum interval is 30 rates
    doc->Records->RecordNumbers[0] = 123456789;
    const std::string r = Report(*doc, "w.txt", false, ',');
    // The window is stored in thousandths of a psi, so 2000 prints as 2,00. The chosen decimal
    // sign applies to the window and the measured values; the hundredths in times keep their
    // point, as the next two checks show.
    EXPECT_NE(r.find("Sample Window :     2,00 PSI\r\n"), std::string::npos) << r;
    // 30 x the 10 s sample rate = 300 s, or five minutes.
    EXPECT_NE(r.find("Max. Interval :    00:05:00.00\r\n"), std::string::npos);
    // A nine-digit record number touches the hundredths.
    EXPECT_NE(r.find(" 05/03/2009    14:00:00.00123456789     1000,50\r\n"), std::string::npos);
}

TEST(TextReport, ProgressNeverDividesByZero)
{
    // With 0 or 3 records, records / 100 is zero in integer arithmetic, which is the divisor at
    // risk; 250 gives a step of 2.
    for (int records : {0, 3, 250}) {
        auto doc = Doc1();
        doc->Records->Resize(1, records);
        // RecordCount is held apart from the storage, so it has to be set along with each resize.
        doc->RecordCount = records;
        for (int i = 0; i < records; ++i) {
            doc->Records->Dates[size_t(i)] = doc->StartDate;
            // 50400 is 14:00:00 in seconds since midnight. Times below advances by 100 for each of
            // these seconds.
            doc->Records->TimesOfDay[size_t(i)] = 50400 + i;
            doc->Records->RecordNumbers[size_t(i)] = i + 1;
            doc->Records->Times[size_t(i)] = uint32_t(i * 100);
            doc->Column(0)->Values[size_t(i)] = i;
        }
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        // Starting at -1 lets a first report of 0 pass, and makes an empty document fail the check
        // after the export unless progress is called at least once with 0.
        long long last = -1, calls = 0;
        ASSERT_TRUE(WriteTextReport(buf, *doc, {}, [&](long long done, long long total) {
            EXPECT_EQ(total, records);
            EXPECT_GE(done, last);
            last = done;
            ++calls;
        }));
        EXPECT_EQ(last, records) << records;
        // Limits how often progress is called: at most 127 calls for 250 records (250 / 2 + 2), 5
        // for 3 records and 2 for none.
        EXPECT_LE(calls, records / std::max(1, records / 100) + 2) << records;
        // 10 header lines for one channel and one line per record.
        EXPECT_EQ(buf.data().count("\r\n"), 10 + records);
    }
}

// A device that takes the first bytes and then refuses.
class FailingDevice : public QIODevice {
public:
    // Opens itself, so a test can hand it straight to the writer; room is the number of bytes it
    // will accept.
    explicit FailingDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        if (room_ <= 0) {
            setErrorString("No space left on device");
            return -1;
        }
        // A write larger than the remaining room is accepted in part: with 10 bytes left, a
        // 70-byte write returns 10, and the next one returns -1 with the error text. A writer
        // therefore meets a short count before it meets an error.
        const qint64 n = std::min(len, room_);
        room_ -= n;
        return n;
    }

private:
    qint64 room_;
};

TEST(TextReport, AFailedWriteIsReported)
{
    auto doc = Doc2();
    // Ten bytes is less than the first header line, so the report cannot fit.
    FailingDevice dev(10);
    QString why;
    EXPECT_FALSE(WriteTextReport(dev, *doc, {}, {}, &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(TextReport, ExportToFileWritesTheNamedFileAndReportsFailure)
{
    QTemporaryDir dir;
    auto doc = Doc1();
    const QString target = dir.filePath("WELL1.TXT");
    // The target already holds text, so the exact comparison below also proves that an export
    // replaces the file instead of appending to it.
    ASSERT_TRUE(testsupport::WriteFileBytes(target.toStdString(), "old contents"));
    QString why;
    // The options are left at their defaults, with no file name, yet the expected text names
    // WELL1.TXT: the name in the header has to come from the target path.
    ASSERT_TRUE(ExportToFile(ExportTextReport, target, *doc, {}, {}, &why)) << why.toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(target.toStdString()), kDoc1Psi);

    // The folders do not exist, and the export must not create them; the message has to name the
    // file that could not be written.
    const QString missing = dir.filePath("no/such/folder/X.TXT");
    EXPECT_FALSE(ExportToFile(ExportTextReport, missing, *doc, {}, {}, &why));
    EXPECT_TRUE(why.contains("X.TXT")) << why.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(TextReport, NumberFormatting)
{
    // -0.125 is exact in binary, so -0.13 shows that halves round away from zero. 12345678.9 has
    // eight digits before the point, more than seven can hold, so it turns to exponent form with a
    // three-digit exponent and the decimals asked for no longer apply.
    struct Case {
        double v;
        int decimals;
        const char* expected;
    } cases[] = {
        {1000.5, 2, "1000.50"},       {-0.125, 2, "-0.13"},
        {123456.789, 2, "123456.80"},  // seven significant digits first
        {0.0, 2, "0.00"},             {12345678.9, 2, "1.234568E+007"},
        {3.14159, 5, "3.14159"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reportfmt::FixedText(c.v, c.decimals).toStdString(), c.expected) << c.v;
    // DMYToDate takes the day first, so this is 3 May, printed month first. The padded form fills
    // with spaces, unlike the zeros in the report's own dates.
    EXPECT_EQ(reportfmt::DateTextMDY(DMYToDate(3, 5, 2009)).toStdString(), "5/3/2009");
    EXPECT_EQ(reportfmt::DateTextPadded(DMYToDate(3, 5, 2009)).toStdString(), " 5/ 3/2009");
}

}  // namespace
