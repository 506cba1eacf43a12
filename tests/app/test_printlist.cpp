// The printed record list: pagination (43 records on the first page of 60
// lines, 51 on the next), copies, the lines themselves, and a real print to
// PDF through the data window.
#include "app/Child.h"
#include "app/Iniedit.h"
#include "app/PrintTarget.h"
#include "app/PrintList.h"

#include "devicelink/Settings.h"
#include "test_childdocs.h"
#include "TestSupport.h"
#include "ModalSteps.h"
#include "tests/app/PrintTestSupport.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QPageSize>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

std::vector<std::tuple<int, int, bool>> Plan(int lines, int first, int last, int copies, bool collate)
{
    std::vector<PrintPage> pages;
    EXPECT_TRUE(PlanRecordList(lines, first, last, copies, collate, pages));
    std::vector<std::tuple<int, int, bool>> out;
    for (const PrintPage& p : pages)
        out.emplace_back(p.firstRecord, p.lastRecord, p.header);
    return out;
}

using P = std::tuple<int, int, bool>;

TEST(PrintList, Pagination)
{
    struct Case {
        const char* what;
        int lines, first, last, copies;
        bool collate;
        std::vector<P> pages;
    } cases[] = {
        {"60 lines: 43 on the first page, 51 on the next, no gaps", 60, 0, 199, 1, false,
         {P{0, 42, true}, P{43, 93, false}, P{94, 144, false}, P{145, 195, false}, P{196, 199, false}}},
        {"records 10 to 12", 60, 9, 11, 1, false, {P{9, 11, true}}},
        {"two uncollated copies: each page twice in a row", 60, 0, 60, 2, false,
         {P{0, 42, true}, P{0, 42, true}, P{43, 60, false}, P{43, 60, false}}},
        {"two collated copies: the whole list twice", 60, 0, 60, 2, true,
         {P{0, 42, true}, P{43, 60, false}, P{0, 42, true}, P{43, 60, false}}},
        {"the smallest page that holds a record", 18, 0, 2, 1, false, {P{0, 0, true}, P{1, 2, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Plan(c.lines, c.first, c.last, c.copies, c.collate), c.pages) << c.what;

    std::vector<PrintPage> pages;
    QString why;
    EXPECT_FALSE(PlanRecordList(17, 0, 10, 1, false, pages, &why));  // no room for a record
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(PlanRecordList(60, 5, 4, 1, false, pages, &why));   // nothing to print
    EXPECT_FALSE(PlanRecordList(60, 0, 4, 0, false, pages, &why));
}

TEST(PrintList, Lines)
{
    auto doc = Doc2();
    doc->Records->Resize(5, doc->RecordCount);  // five columns: three printed
    doc->ColumnCount = 5;
    const std::vector<std::string> h = PrintHeaderLines(*doc, "/some/where/deep7.vn2", true);
    ASSERT_EQ(h.size(), 11u);
    EXPECT_EQ(h[0], "Well Name   : DEEP WELL 7              Sample Window :     1.50 PSI");  // psi always
    EXPECT_EQ(h[1], "Started on  : 12/31/2010 at 00:00:00   Sample Rate   :    00:00:00");
    EXPECT_EQ(h[2], "Ended on    : 12/31/2010 at 00:00:01   Max. Interval :    00:00:07");
    EXPECT_EQ(h[3], "Number of Records : 5");
    EXPECT_EQ(h[5], "                                       Ch 1    -40.00     300.00");
    EXPECT_EQ(h[6], "Filename          : DEEP7.VN2          Ch 2      0.00    5000.00");
    EXPECT_EQ(h[9], "                                      bar         DEGF        PSIA        ");
    EXPECT_EQ(PrintRecordLine(*doc, 0, true), " 12/31/2010    00:00:00       10       68.95       75.50      500.00");
    EXPECT_EQ(PrintRecordLine(*doc, 1, false), " 12/31/2010    00:00:00       11     1000.50       75.25       -1.50");

    auto one = Doc1();
    EXPECT_EQ(PrintHeaderLines(*one, "W.VN2", false)[5], "");  // one channel: an empty line
}

// A PDF printer whose page holds exactly `lines` lines of the list.
void MakePdfPrinter(platform::Printer& made, const QString& file, int lines)
{
    QPrinter& printer = printtest::Qt(made);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setResolution(1200);
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    const int h = MeasureRecordList(&printer).lineHeight;
    const double heightMm = (lines * h + h / 2.0) / 1200.0 * 25.4;
    printer.setPageSize(QPageSize(QSizeF(210, heightMm), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

int PdfPages(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(f.readAll());
    return int(text.count(QRegularExpression("/Type\\s*/Page(?![a-zA-Z])")));
}

std::unique_ptr<DFileVKT> Records(int n)
{
    const int32_t d = DMYToDate(1, 2, 2013);
    std::vector<Rec> recs;
    for (int i = 0; i < n; ++i)
        recs.push_back({i + 1, uint32_t(i * 100), d, i, {1000.0 + i}});
    return Make("PDF", "1", 0, 100, 1, {{"PRESSURE", "PSIA", 0, 0, 0}}, recs);
}

TEST(PrintList, PdfOutput)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("list.pdf");
    auto doc = Records(100);
    const auto made = printtest::NewModulePrinter();
    ASSERT_NE(made, nullptr);
    platform::Printer& printer = *made;
    MakePdfPrinter(printer, file, 60);
    ASSERT_EQ(MeasureRecordList(printer.Device()).linesPerPage, 60);
    std::vector<PrintPage> pages;
    QString why;
    ASSERT_TRUE(PrintRecordList(printer, *doc, "PDF.VN2", false, 0, 99, &pages, &why)) << why.toStdString();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].lastRecord - pages[0].firstRecord + 1, 43);
    EXPECT_EQ(pages[1].lastRecord - pages[1].firstRecord + 1, 51);
    EXPECT_EQ(pages[2].lastRecord - pages[2].firstRecord + 1, 6);
    EXPECT_EQ(PdfPages(file), 3);

    // An empty document and a page too small are refused; nothing printed.
    auto empty = Records(0);
    EXPECT_FALSE(PrintRecordList(printer, *empty, "E.VN2", false, 0, 0, nullptr, &why));
    const auto tiny = printtest::NewModulePrinter();
    ASSERT_NE(tiny, nullptr);
    const QString tinyFile = dir.filePath("tiny.pdf");
    MakePdfPrinter(*tiny, tinyFile, 12);
    EXPECT_FALSE(PrintRecordList(*tiny, *doc, "T.VN2", false, 0, 99, nullptr, &why));
    EXPECT_FALSE(QFile::exists(tinyFile));
}

// The record step of a print, answered as a person would: every record,
// or from..to typed into its fields; then OK (or Cancel). *offered takes
// the text of its every-record choice.
testsupport::ModalSteps::Step RecordStep(int from, int to, QString* offered = nullptr, bool cancel = false)
{
    return [=](QWidget* m) {
        auto* first = m->findChild<QSpinBox*>("PrintFromRecord");
        auto* last = m->findChild<QSpinBox*>("PrintToRecord");
        auto* buttons = m->findChild<QDialogButtonBox*>();
        if (!first || !last || !buttons)
            return false;
        if (offered)
            for (QRadioButton* r : m->findChildren<QRadioButton*>())
                if (r->text().startsWith("All"))
                    *offered = r->text();
        if (from > 0) {
            first->setValue(from);
            last->setValue(to);
        }
        buttons->button(cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)->click();
        return true;
    };
}

TEST(PrintList, ThroughTheDataWindow)
{
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    SetPrintersAvailableOverride(1);
    TVKTChild w;
    w.InstallDocument(Records(100).release(), true);
    const QString file = dir.filePath("window.pdf");
    int offered = 0;
    w.printDialogHook = [&](platform::Printer& p, int count) {
        offered = count;
        EXPECT_EQ(p.fromPage(), 1);
        EXPECT_EQ(p.toPage(), 100);
        MakePdfPrinter(p, file, 60);
        p.setFromTo(10, 12);
        p.setCopyCount(2);
        p.setCollateCopies(false);
        return true;
    };
    {
        testsupport::ModalSteps person({RecordStep(0, 0)});
        w.ChildPrintItemClick();
    }
    EXPECT_EQ(offered, 100);
    ASSERT_EQ(w.LastPrintedPages.size(), 2u);  // one page, twice
    EXPECT_EQ(w.LastPrintedPages[0].firstRecord, 9);
    EXPECT_EQ(w.LastPrintedPages[0].lastRecord, 11);
    EXPECT_TRUE(w.LastPrintedPages[1].header);
    EXPECT_EQ(PdfPages(file), 2);
    EXPECT_EQ(w.Printer()->copyCount(), 1);

    // Without printers no print dialog is offered: the whole list goes to
    // a PDF file the user names, and the window says where it went. The
    // next print asks again.
    SetPrintersAvailableOverride(0);
    offered = 0;
    QStringList asked;
    const QString pdf = dir.filePath("nopr.pdf");
    PdfFileNameHook = [&](const QString& suggested) {
        asked << suggested;
        return pdf;
    };
    {
        testsupport::ModalSteps person({RecordStep(0, 0)});
        w.ChildPrintItemClick();
    }
    EXPECT_EQ(offered, 0);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].endsWith(".pdf"));
    EXPECT_GE(PdfPages(pdf), 1);
    EXPECT_FALSE(w.LastPrintedPages.empty());
    EXPECT_EQ(w.LastPrintedPages.front().firstRecord, 0);
    EXPECT_TRUE(w.LastPrintTarget.contains("nopr.pdf"));
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().contains("nopr.pdf"));
    // Cancel at the PDF question: nothing is written.
    PdfFileNameHook = [&](const QString& suggested) {
        asked << suggested;
        return QString();
    };
    QFile::remove(pdf);
    {
        testsupport::ModalSteps person({RecordStep(0, 0)});
        w.ChildPrintItemClick();
    }
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(QFile::exists(pdf));
    PdfFileNameHook = nullptr;
    SetPrintersAvailableOverride(-1);
}

// Without a printer the list goes to a PDF file, and the records to print
// are chosen first, as with one: records 10 to 12 give the header and
// three lines; Cancel at that step writes nothing and asks for no file.
TEST(PrintList, WithoutAPrinterTheRecordsAreChosenFirst)
{
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    SetPrintersAvailableOverride(0);
    TVKTChild w;
    w.InstallDocument(Records(300).release(), true);
    const QString pdf = dir.filePath("range.pdf");
    int asked = 0;
    PdfFileNameHook = [&](const QString&) {
        ++asked;
        return pdf;
    };
    QString offered;
    {
        testsupport::ModalSteps person({RecordStep(10, 12, &offered)});
        w.ChildPrintItemClick();
        EXPECT_TRUE(person.Done());
    }
    EXPECT_EQ(offered, "All 300 records");
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(w.LastPrintedPages.size(), 1u);
    EXPECT_TRUE(w.LastPrintedPages[0].header);
    EXPECT_EQ(w.LastPrintedPages[0].firstRecord, 9);
    EXPECT_EQ(w.LastPrintedPages[0].lastRecord, 11);
    EXPECT_EQ(PdfPages(pdf), 1);

    // Every record when the step is left as offered.
    {
        testsupport::ModalSteps person({RecordStep(0, 0)});
        w.ChildPrintItemClick();
    }
    ASSERT_FALSE(w.LastPrintedPages.empty());
    EXPECT_EQ(w.LastPrintedPages.front().firstRecord, 0);
    EXPECT_EQ(w.LastPrintedPages.back().lastRecord, 299);

    QFile::remove(pdf);
    w.LastPrintedPages.clear();
    {
        testsupport::ModalSteps person({RecordStep(0, 0, nullptr, true)});
        w.ChildPrintItemClick();
    }
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w.LastPrintedPages.empty());
    EXPECT_FALSE(QFile::exists(pdf));
    PdfFileNameHook = nullptr;
    SetPrintersAvailableOverride(-1);
}

}  // namespace

// A program without its print module (a copy of this test program, away
// from the build, with no modules beside it) has no printers, and every
// print command fails telling why, as the print tells a printer that does
// not start: no dialog, no file.
TEST(PrintList, WithoutThePrintModuleEveryPrintFailsSayingWhy)
{
    if (printtest::InACopyWithoutModules()) {
        const QString why = printtest::WithoutThePrintModule();
        EXPECT_FALSE(PrintersAvailable());
        QString told;
        EXPECT_EQ(NewPrinter(true, &told), nullptr);
        EXPECT_EQ(told.toStdString(), why.toStdString());
        struct Case {
            const char* what;
            std::function<void()> print;
            QString message;  // caption: text
        };
        TVKTChild w;
        w.InstallDocument(Records(10).release(), true);
        TEditForm editor;
        auto editorAction = [&](const char* text) {
            for (QAction* action : editor.findChildren<QAction*>())
                if (action->text() == QString::fromLatin1(text))
                    return action;
            ADD_FAILURE() << "the editor has no action " << text;
            return new QAction(&editor);
        };
        const Case cases[] = {
            {"the record list", [&] { w.ChildPrintItemClick(); }, "Print: " + why},
            {"the data window's Print Setup", [&] { w.FilePrintSetupItemClick(); }, "Print Setup: " + why},
            {"the editor's Print", [&] { editorAction("&Print")->trigger(); }, "Print: " + why},
            {"the editor's Print button", [&] { editorAction("Print")->trigger(); }, "Print: " + why},
        };
        // With a printer said to be there, the prints go as far as they can.
        SetPrintersAvailableOverride(1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ScriptedPrompts prompts;
            c.print();
            EXPECT_EQ(prompts.messages, QStringList{c.message});
            EXPECT_EQ(prompts.icons, QList<host::Icon>{host::Icon::Error});
        }
        SetPrintersAvailableOverride(-1);
        EXPECT_EQ(w.Printer(), nullptr);
        EXPECT_TRUE(w.LastPrintedPages.empty());
        return;
    }
    printtest::RunInACopyWithoutModules("PrintList.WithoutThePrintModuleEveryPrintFailsSayingWhy");
}
