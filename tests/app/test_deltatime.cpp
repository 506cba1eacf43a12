// The delta-time file and its CSV twin, byte for byte.
#include "app/DeltaTime.h"

#include "test_childdocs.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

// Runs the row writer into memory and returns the exact bytes, so tests can compare them with
// literals or with an exported file. A failed write is reported, but what was written is still
// returned.
std::string Rows(const DFileVKT& doc, bool bar)
{
    QBuffer buf;
    // Opened without the Text flag, so no line ends are translated and the \r\n in the result
    // comes from the writer itself.
    buf.open(QIODevice::WriteOnly);
    ExportOptions opt;
    opt.bar = bar;
    EXPECT_TRUE(WriteDeltaTimeRows(buf, doc, opt));
    return buf.data().toStdString();
}

TEST(DeltaTime, GoldenFiles)
{
    struct Case {
        const char* what;
        std::unique_ptr<DFileVKT> doc;
        bool bar;
        const char* expected;
    } cases[] = {
        {"one column, psi; 90 s after the start is 0.025 h", Doc1(), false,
         "         0.000000          1000.50 \r\n"
         "         0.002778          1001.25 \r\n"
         "         0.025000           999.00 \r\n"},
        {"three columns, bar: only the first value converted", Doc2(), true,
         "         0.000000            68.95           75.50         500.00\r\n"
         "         0.000069            68.98           75.25          -1.50\r\n"
         "         0.000139            69.02           75.00           0.00\r\n"
         "         0.000208            69.05           74.75       12345.67\r\n"
         "         0.000278            69.08           74.50           0.00\r\n"},
    };
    // By reference, because each case owns its document through a unique_ptr and cannot be copied.
    for (auto& c : cases)
        EXPECT_EQ(Rows(*c.doc, c.bar), c.expected) << c.what;
}

TEST(DeltaTime, LineLengthGrowsByFifteenPerColumn)
{
    auto one = Doc1();
    auto three = Doc2();
    std::string a;
    AppendDeltaTimeRow(a, *one, 0, {});
    std::string b;
    AppendDeltaTimeRow(b, *three, 0, {});
    EXPECT_EQ(a.size(), 35u + 2u);
    // 35 characters hold the time, the first value and a space; two more columns add 30 and the
    // line end 2, giving 67.
    EXPECT_EQ(b.size(), 35u + 2u * 15u + 2u);
}

TEST(DeltaTime, TimesAreUnsignedHundredths)
{
    auto doc = Doc1();
    // 4294967295 / 360000 hundredths per hour gives 11930.464708; read as signed it would be -1
    // and print a tiny negative time.
    doc->Records->Times[2] = 0xFFFFFFFFu;  // read as unsigned, never negative
    std::string s;
    AppendDeltaTimeRow(s, *doc, 2, {});
    EXPECT_EQ(s, "     11930.464708           999.00 \r\n");
}

TEST(DeltaTime, CsvIsTheSameFileAsTheDeltaTimeFile)
{
    QTemporaryDir dir;
    auto doc = Doc2();
    const QString asc = dir.filePath("D.ASC"), csv = dir.filePath("D.CSV");
    ExportOptions opt;
    opt.bar = true;
    ASSERT_TRUE(ExportToFile(ExportDeltaTime, asc, *doc, opt));
    ASSERT_TRUE(ExportToFile(ExportCSV, csv, *doc, opt));
    const std::string a = testsupport::ReadFileBytes(asc.toStdString());
    // Two empty files would also compare equal, so content is required first.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, testsupport::ReadFileBytes(csv.toStdString()));
    EXPECT_EQ(a, Rows(*doc, true));
}

}  // namespace
