// The printed status report as lines of text, and on a PDF page.
#include "app/Status.h"
#include "app/StatusReport.h"
#include "app/Wkstmain.h"
#include "devicelink/test_mainroad_rig.h"
#include "tests/app/PrintTestSupport.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

std::unique_ptr<DFileVKT> Doc(std::initializer_list<int> kinds)
{
    auto d = std::make_unique<DFileVKT>();
    d->Records->Resize(static_cast<int>(kinds.size()), 0);
    d->ColumnCount = static_cast<uint8_t>(kinds.size());
    int i = 0;
    for (int k : kinds) {
        DColVKT* c = d->Column(i);
        c->Kind = k;
        CopyText(c->Name, "COL" + std::to_string(i));
        c->Min.Value = 1.5f + i;
        c->Max.Value = 9.5f + i;
        c->RangeMin = 10.0 * i;
        c->RangeSpan = 500.0;
        ++i;
    }
    d->StatusByte = 0x20;
    d->BatteryVoltage = 3.6f;
    d->BackupBattery = 3.05f;
    d->BackupVoltage = 3.1f;
    d->MemoryFree = 42.0f;
    d->SampleRate = 6000;
    d->SampleWindow = 0;
    d->ClockDate = DMYToDate(15, 3, 2024);
    d->ClockTime = HMSToHundredths(10, 30, 5);
    d->StartDate = DMYToDate(14, 3, 2024);
    d->StartTime = HMSToHundredths(8, 0, 0);
    return d;
}

QStringList Lines(const DFileVKT& d, int rev = 9, double turbineCalFactor = 0)
{
    return statusreport::TextLines(
        statusreport::Layout(d, rev, turbineCalFactor, "10:00:00 on March 15, 2024", "Sep  3 2017"));
}

// The text in column k (0..3) of a line.
QString Cell(const QStringList& lines, int line, int column)
{
    if (line >= lines.size())
        return {};
    const QString l = lines[line];
    const int at = 10 + 23 * column;
    return l.mid(at, column == 3 ? -1 : 23).trimmed();
}

TEST(StatusReport, HeadLines)
{
    auto d = Doc({0, 1});
    const QStringList l = Lines(*d);
    EXPECT_EQ(l[6].trimmed(), "Printed at System Time: 10:00:00 on March 15, 2024, Kestrom date Sep  3 2017");
    EXPECT_EQ(Cell(l, 8, 0), "QUELD Status    :");
    EXPECT_EQ(Cell(l, 8, 1), "QUELD Recording");
    EXPECT_EQ(Cell(l, 8, 3), "3.60 Volts");
    EXPECT_EQ(Cell(l, 9, 0), "Backup Cap.     :");
    EXPECT_EQ(Cell(l, 10, 3), "00:01:00");
    EXPECT_EQ(Cell(l, 13, 1), "42.00%");
    EXPECT_EQ(l[15].trimmed(), QString(86, '-'));
    EXPECT_EQ(Cell(l, 17, 1), "March 15, 2024");
    EXPECT_EQ(Cell(l, 17, 2), "N/A");
    EXPECT_EQ(Cell(l, 18, 1), "10:30:05");
    EXPECT_EQ(Cell(l, 18, 3), "08:00:00");
    EXPECT_EQ(Cell(Lines(*d, 5), 9, 0), "Lithium Battery :");
}

TEST(StatusReport, UnknownValues)
{
    DFileVKT d;  // never read: status byte and voltages -1
    const QStringList l = Lines(d);
    EXPECT_EQ(Cell(l, 8, 1), "unknown");
    EXPECT_EQ(Cell(l, 8, 3), "unknown");
    EXPECT_EQ(Cell(l, 9, 1), "unknown");
    EXPECT_EQ(Cell(l, 9, 3), "unknown");
    EXPECT_EQ(Cell(l, 13, 1), "unknown");
}

TEST(StatusReport, MaxIntervalAndFastRates)
{
    auto d = Doc({0});
    d->SampleWindow = 0;
    d->MaxIntervalCount = 29;
    EXPECT_EQ(Cell(Lines(*d), 12, 3), "00:01:00");
    d->SampleWindow = 1000;
    EXPECT_EQ(Cell(Lines(*d), 12, 3), "00:30:00");
    // Sub-second rates as the status window shows them.
    d->SampleRate = 10;
    d->SampleWindow = 0;
    EXPECT_EQ(Cell(Lines(*d), 10, 3), "00:00:00.10");
}

TEST(StatusReport, ChannelCounters)
{
    // Bits 0 and 2: channel 1 not active, channel 2 uses column 1.
    auto d = Doc({0, 2});
    d->StatusByte = 0x05;
    QStringList l = Lines(*d);
    EXPECT_EQ(Cell(l, 21, 1), "Not Active");
    EXPECT_EQ(Cell(l, 22, 1), "");
    EXPECT_EQ(Cell(l, 23, 1), "");
    EXPECT_EQ(Cell(l, 21, 3), "Active");
    EXPECT_EQ(Cell(l, 22, 3), "d/p Cell");
    EXPECT_EQ(Cell(l, 24, 3), "510.00");
    // L = 26: the LABEL table.
    EXPECT_EQ(Cell(l, 27, 1), "LABEL");
    EXPECT_EQ(Cell(l, 28, 1), "COL0");
    EXPECT_EQ(Cell(l, 29, 1), "N/A");
    EXPECT_EQ(Cell(l, 29, 2), "N/A");
    EXPECT_EQ(Cell(l, 30, 1), "COL1");

    // Only bit 1: channel 1 uses column 0, also the "Channel 0" row's.
    d->StatusByte = 0x02;
    l = Lines(*d);
    EXPECT_EQ(Cell(l, 21, 1), "Active");
    EXPECT_EQ(Cell(l, 22, 1), "Pressure");
    EXPECT_EQ(Cell(l, 29, 1), "COL0");
    EXPECT_EQ(Cell(l, 28, 1), "COL0");
}

TEST(StatusReport, MeterSizes)
{
    const struct { double f; const char* size; } cases[] = {
        {22000, "3/8\" Meter"}, {14500, "1/2\" Meter"}, {2950, "3/4\" Meter"}, {2350, "7/8\" Meter"},
        {900, "1\" Meter"},     {55, "2\" Meter"},     {57, "3\" Meter"},     {30, "4\" Meter"},
        {7, "6\" Meter"},       {3, "8\" Meter"},      {56, ""},              {899, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusreport::MeterSize(c.f), c.size) << c.f;
}

// The turbine line prints the calibration factor the program keeps (as
// the live channel set-up query read it), not a factor of the document's.
TEST(StatusReport, TurbineUsesTheKeptCalibrationFactor)
{
    auto d = Doc({0, 3});
    d->StatusByte = 0x03;
    d->Column(0)->Factor = 900.0;
    d->Column(1)->Factor = 14500.0;
    const struct {
        double kept;
        const char* meter;
        const char* factor;
    } cases[] = {
        {2950, "3/4\" Meter", "2950 Cal Factor"},
        {14500, "1/2\" Meter", "14500 Cal Factor"},
        {0, "", "0 Cal Factor"},  // never read
        {std::nan(""), "", "0 Cal Factor"},
    };
    for (const auto& c : cases) {
        const QStringList l = Lines(*d, 9, c.kept);
        EXPECT_EQ(Cell(l, 25, 0), "Turbine Info    :") << c.kept;
        EXPECT_EQ(Cell(l, 25, 2), c.meter) << c.kept;
        EXPECT_EQ(Cell(l, 25, 3), c.factor) << c.kept;
        EXPECT_EQ(l[27].trimmed(), QString(86, '-'));  // L = 27
    }
}

TEST(StatusReport, ExtraLinesAndPdf)
{
    auto d = Doc({0});
    std::vector<std::string> extra = {"EXTENDED STATUS", "BOARD OK"};
    d->ExtraLines = &extra;
    const auto cells = statusreport::Layout(*d, 9, 0, statusreport::PrintedAtNow(), statusreport::BuildDate());
    const QStringList l = statusreport::TextLines(cells);
    // L = 26; extra lines from L + 9.
    EXPECT_EQ(l[35].trimmed(), "EXTENDED STATUS");
    EXPECT_EQ(l[36].trimmed(), "BOARD OK");
    QTemporaryDir dir;
    const auto p = printtest::NewPdfPrinter(dir.filePath("status.pdf"));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(statusreport::Paint(*p, cells));
    EXPECT_GT(QFileInfo(dir.filePath("status.pdf")).size(), 500);
}

// A text that runs past the page's right edge goes on below it, broken at
// a blank where there is one, else at the edge; the lines after it move
// down, and nothing is lost.
TEST(StatusReport, LinesPastThePageEdgeWrap)
{
    using statusreport::Cell;
    struct Case {
        const char* name;
        std::vector<Cell> in;
        int lineChars;
        std::vector<Cell> out;
    };
    const Case cases[] = {
        {"fits", {{35, 0, "BOARD OK"}, {36, 0, "NEXT"}}, 40, {{35, 0, "BOARD OK"}, {36, 0, "NEXT"}}},
        {"at the blanks",
         {{35, 0, "ALPHA BETA GAMMA DELTA"}, {36, 0, "NEXT"}},
         22,
         {{35, 0, "ALPHA BETA"}, {36, 0, "GAMMA DELTA"}, {37, 0, "NEXT"}}},
        {"no blank", {{35, 0, "ABCDEFGHIJKLMNOPQRST"}, {36, -1, ""}}, 18,
         {{35, 0, "ABCDEFGH"}, {36, 0, "IJKLMNOP"}, {37, 0, "QRST"}, {38, -1, ""}}},
        {"two columns of one line",
         {{8, 0, "LABEL"}, {8, 1, "A VALUE THAT RUNS ON"}, {9, 0, "AFTER"}},
         43,
         {{8, 0, "LABEL"}, {8, 1, "A VALUE"}, {9, 1, "THAT RUNS"}, {10, 1, "ON"}, {11, 0, "AFTER"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = statusreport::Wrap(c.in, c.lineChars);
        ASSERT_EQ(out.size(), c.out.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(out[i].line, c.out[i].line);
            EXPECT_EQ(out[i].column, c.out[i].column);
            EXPECT_EQ(out[i].text, c.out[i].text);
        }
    }
    // A whole report on the printer's page: no line runs past its edge.
    auto d = Doc({0});
    std::vector<std::string> extra = {std::string(300, 'X'), "SHORT"};
    d->ExtraLines = &extra;
    const auto p = printtest::NewPdfPrinter();
    ASSERT_NE(p, nullptr);
    const int chars = statusreport::LineChars(*p);
    ASSERT_GT(chars, 40);
    ASSERT_LT(chars, 300) << chars;
    const QStringList l = statusreport::TextLines(statusreport::Wrap(
        statusreport::Layout(*d, 9, 0, "10:00:00 on March 15, 2024", "Sep  3 2017"), chars));
    QString joined;
    for (const QString& line : l) {
        EXPECT_LE(line.size(), chars) << line.toStdString();
        if (line.trimmed().count(u'X') == line.trimmed().size() && !line.trimmed().isEmpty())
            joined += line.trimmed();
    }
    EXPECT_EQ(joined, QString(300, 'X'));
    EXPECT_EQ(l.last().trimmed(), "SHORT");
}

// The pages of a PDF file.
int PdfPages(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString pdf = QString::fromLatin1(f.readAll());
    return static_cast<int>(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"))));
}

// A long extended status goes on over as many pages as it needs: every
// line stands above the bottom of its page, the next page is filled from
// its first line on, and nothing is lost or reordered.
TEST(StatusReport, ExtraLinesPastThePageBottomGoOnToTheNextPage)
{
    for (int count : {2, 150}) {
        auto d = Doc({0});
        std::vector<std::string> extra;
        for (int i = 0; i < count; ++i)
            extra.push_back("ES LINE " + std::to_string(i));
        d->ExtraLines = &extra;
        const auto cells = statusreport::Layout(*d, 9, 0, statusreport::PrintedAtNow(), statusreport::BuildDate());
        QTemporaryDir dir;
        const auto p = printtest::NewPdfPrinter(dir.filePath("status.pdf"));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(statusreport::Paint(*p, cells));
        const int pages = PdfPages(dir.filePath("status.pdf"));
        if (count == 2)
            EXPECT_EQ(pages, 1);
        else
            EXPECT_GE(pages, 2);

        // Where the lines land, at a page of 40 lines of 50 pixels.
        const int h = 50, descent = 12, page = 40 * h + descent;
        const auto placed = statusreport::Place(cells, h, descent, page);
        ASSERT_EQ(placed.size(), cells.size());
        int lastPage = 0, lastY = 0, next = 0;
        for (const auto& at : placed) {
            EXPECT_GE(at.y, at.cell->line == 0 ? 0 : h);
            EXPECT_LE(at.y + descent, page) << at.cell->text.toStdString();
            EXPECT_GE(at.page, lastPage);
            if (at.page == lastPage) {
                EXPECT_GE(at.y, lastY) << at.cell->text.toStdString();
            } else {
                EXPECT_EQ(at.page, lastPage + 1);
                EXPECT_EQ(at.y, h) << "a new page begins at its first line";
            }
            lastPage = at.page;
            lastY = at.y;
            if (at.cell->text.startsWith("ES LINE ")) {
                EXPECT_EQ(at.cell->text, QString("ES LINE %1").arg(next)) << "in order";
                ++next;
            }
        }
        EXPECT_EQ(next, count);
        EXPECT_EQ(lastPage, count == 2 ? 0 : 4) << count;  // L + 9 + 150 lines, 40 to a page
    }
}

}  // namespace

// Without the print module (a copy of this test program away from the
// build) Print Status says why, before it asks for a PDF file; nothing is
// written.
TEST(StatusReport, WithoutThePrintModuleThePrintSaysWhy)
{
    if (!printtest::InACopyWithoutModules()) {
        printtest::RunInACopyWithoutModules("StatusReport.WithoutThePrintModuleThePrintSaysWhy");
        return;
    }
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    auto main = std::make_unique<TMainForm>();
    host::SetPrompts(&rig.prompts);
    QTemporaryDir dir;
    auto d = Doc({0});
    for (const QString& pdf : {dir.filePath("status.pdf"), QString()}) {
        SCOPED_TRACE(pdf.toStdString());
        rig.prompts.messages.clear();
        rig.prompts.icons.clear();
        main->ReportPdfPath = pdf;
        main->PrintStatusReport(*d);
        EXPECT_EQ(rig.prompts.messages, QStringList{"Print Status|" + printtest::WithoutThePrintModule()});
        EXPECT_EQ(rig.prompts.icons.value(0), host::Icon::Error);
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }
    host::SetPrompts(nullptr);
}
