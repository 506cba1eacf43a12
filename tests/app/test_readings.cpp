// The readings table: cell texts in each display mode, headings and units,
// the reverse-date colour, and the header bars and caption.
#include "app/Child.h"
#include "app/ReadingsModel.h"

#include "devicelink/Settings.h"
#include "test_childdocs.h"
#include "ModalSteps.h"

#include <QAction>
#include <QColorDialog>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTableView>
#include <QWindow>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

struct Settings {
    Settings(bool bar, bool advanced)
    {
        settings::Current().PressureUnits = bar ? 1 : 0;
        settings::Current().AdvancedMode = advanced;
    }
    ~Settings()
    {
        settings::Current().PressureUnits = 0;
        settings::Current().AdvancedMode = false;
    }
};

// A one-column document whose values step by the given amounts.
std::unique_ptr<DFileVKT> Steps(const std::vector<double>& values)
{
    const int32_t d = DMYToDate(3, 5, 2009);
    std::vector<Rec> recs;
    for (size_t i = 0; i < values.size(); ++i)
        recs.push_back({int(i + 1), uint32_t(i * 500), d, int32_t(36000 + i * 5), {values[i]}});
    return Make("W", "1", 0, 500, 1, {{"PRESSURE", "PSIA", 0, 0, 0}}, recs);
}

void SetMode(TVKTChild& w, bool absolute, bool relative, bool hex)
{
    // The items' handler inverts their check marks.
    if (w.ChildAbsoluteItem->isChecked() != absolute)
        w.ChildAbsoluteItemClick(w.ChildAbsoluteItem);
    if (w.ChildRelativeItem->isChecked() != relative)
        w.ChildAbsoluteItemClick(w.ChildRelativeItem);
    if (w.ChildHexItem->isChecked() != hex)
        w.ChildAbsoluteItemClick(w.ChildHexItem);
}

TEST(Readings, ValueCellsInEachMode)
{
    Settings s(false, true);
    TVKTChild w;
    w.InstallDocument(Steps({1000.0, 1000.5, 1000.0, 30000.0, -100.0}).release(), true);
    struct Case {
        bool a, r, h;
        std::vector<const char*> cells;
    } cases[] = {
        {true, false, false, {"1000.00", "1000.50", "1000.00", "30000.00", "-100.00"}},
        {false, true, false, {"  1000.00", "  0.50", "  -0.50", "  29000.00", "  -30100.00"}},
        {true, true, false, {"1000.00  1000.00", "1000.50  0.50", "1000.00  -0.50", "30000.00  29000.00",
                             "-100.00  -30100.00"}},
        // 1000.00 from 0 is 100000 hundredths: three bytes; 0.5 one byte
        // (0x32, 0x72 when negative); 29000 or more only the blank.
        {false, false, true, {"  86 8D 20", "  32", "  72", " ", " "}},
        {false, false, false, {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SetMode(w, c.a, c.r, c.h);
        for (size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ(w.Model->CellText(int(i), 4).toStdString(), c.cells[i])
                << c.a << c.r << c.h << " record " << i;
    }
}

TEST(Readings, OutsideAdvancedModeValuesAreAbsolute)
{
    Settings s(false, true);
    TVKTChild w;
    w.InstallDocument(Steps({1000.0, 1000.5}).release(), true);
    SetMode(w, false, true, true);
    EXPECT_EQ(w.Model->CellText(1, 4), "  0.50  32");
    settings::Current().AdvancedMode = false;
    w.UpdateView();
    EXPECT_EQ(w.Model->CellText(1, 4), "1000.50");
}

TEST(Readings, FixedColumnsHeadingsAndUnits)
{
    Settings s(true, false);
    TVKTChild w;
    w.InstallDocument(Doc2().release(), true);
    ReadingsModel& m = *w.Model;
    EXPECT_EQ(m.columnCount(), 7);
    EXPECT_EQ(m.rowCount(), 5);
    const char* headings[] = {"Record", "Reading", "Date", "Time", "PRESSURE", "TEMP", "PRESS2"};
    const char* units[] = {"", "", "", "", "PSIA", "DEGF", "bar"};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(m.HeadingText(c).toStdString(), headings[c]);
        EXPECT_EQ(m.UnitsText(c).toStdString(), units[c]);
    }
    // Record position, record number, date (blank-padded), time.
    EXPECT_EQ(m.CellText(1, 0), "2");
    EXPECT_EQ(m.CellText(1, 1), "11");
    EXPECT_EQ(m.CellText(1, 2), "12/31/2010");
    EXPECT_EQ(m.CellText(4, 3), "00:00:01");
    // Bar converts the first column only; the second PSIA column stays.
    EXPECT_EQ(m.CellText(0, 4), "68.95");
    EXPECT_EQ(m.CellText(0, 6), "500.00");
    // Interval mode shows the record times.
    w.ChildToggleIntervalItemClick();
    EXPECT_EQ(m.HeadingText(1), "Interval");
    EXPECT_EQ(m.CellText(3, 1), "75");
    EXPECT_EQ(m.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "PRESSURE\nPSIA");

    auto d = Steps({1.0});
    d->Records->Dates[0] = DMYToDate(3, 5, 2009);
    w.InstallDocument(d.release(), true);
    EXPECT_EQ(m.CellText(0, 2), " 5/ 3/2009");
}

TEST(Readings, ReverseDatesArePaintedRed)
{
    Settings s(false, true);
    TVKTChild w;
    auto doc = Steps({1, 2, 3, 4, 5});
    // Record 2 goes back one second, record 3 one day, record 4 is fine.
    doc->Records->TimesOfDay[2] = doc->Records->TimesOfDay[1] - 1;
    doc->Records->Dates[3] = doc->Records->Dates[2] - 1;
    w.InstallDocument(doc.release(), true);
    auto red = [&](int row, int col) {
        return w.Model->data(w.Model->index(row, col), Qt::BackgroundRole) == QVariant(QColor(Qt::red));
    };
    EXPECT_FALSE(red(2, 1));  // highlight off
    w.AdvancedReverseDateItemClick();
    const bool expected[] = {false, false, true, true, false};
    for (int r = 0; r < 5; ++r) {
        EXPECT_FALSE(red(r, 0)) << r;  // never the record column
        for (int c = 1; c < 5; ++c)
            EXPECT_EQ(red(r, c), expected[r]) << r << "," << c;
    }
}

TEST(Readings, HeaderBars)
{
    Settings s(false, false);
    TVKTChild w;
    struct Case {
        int columns;
        bool ch1, ch2;
    } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
    for (const Case& c : cases) {
        auto doc = Doc2();
        doc->Records->Resize(c.columns, doc->RecordCount);
        doc->ColumnCount = uint8_t(c.columns);
        w.InstallDocument(doc.release(), true);
        EXPECT_EQ(w.BarVisible(0), c.ch1) << c.columns;
        EXPECT_EQ(w.BarVisible(1), c.ch2) << c.columns;
    }
    EXPECT_EQ(w.BarText(0, 0), "CH1:   TEMP");
    EXPECT_EQ(w.BarText(0, 1), "Type:   Temperature");
    EXPECT_EQ(w.BarText(0, 2), "Range:   -40.00  to  300.00");
    EXPECT_EQ(w.BarText(2, 0), "Wellname:    DEEP WELL 7");
    EXPECT_EQ(w.BarText(2, 1), "Serial Number:   A77");
    EXPECT_EQ(w.BarText(2, 2), "Records:   5");
    EXPECT_EQ(w.BarText(3, 0), "Started on:   Fri, 12/31/2010 00:00:00");
    EXPECT_EQ(w.BarText(4, 1), "Sample Rate:   00:00:00.25");

    // A turbine column shows the factor of column 0.
    auto t = Doc2();
    t->Column(1)->Kind = KindTurbineFlow;
    t->Column(0)->Factor = 1.234567;
    t->BatteryVoltage = 0.0f;
    t->SampleRate = 100;
    w.InstallDocument(t.release(), true);
    EXPECT_EQ(w.BarText(0, 2), "Factor:   1.23457");
    EXPECT_EQ(w.BarText(4, 1), "Sample Rate:   00:00:01");
    EXPECT_EQ(w.BarText(3, 1), "Sample Window:   1.50 PSIA");
    // No download voltage: a click changes nothing.
    w.StatusBarMiddleChildClick();
    EXPECT_TRUE(w.ShowDownloadVoltage);
    w.DataFile->BatteryVoltage = 3.6f;
    w.StatusBarMiddleChildClick();
    EXPECT_FALSE(w.ShowDownloadVoltage);
    EXPECT_EQ(w.BarText(3, 1), "Sample Window:   1.50 PSIA");
    w.StatusBarMiddleChildClick();
    EXPECT_EQ(w.BarText(3, 1), "Download Voltage:   3.600 volts");
}

TEST(Readings, BarUnitsInTheBars)
{
    Settings s(true, false);
    TVKTChild w;
    auto doc = Doc2();
    doc->BatteryVoltage = 0.0f;
    w.InstallDocument(doc.release(), true);
    EXPECT_EQ(w.BarText(3, 1), "Sample Window:   0.103 Bar");
}

// The window is one column width per table column plus 29 pixels wide.
// In advanced mode a double click on a value column's heading (beyond
// the first) marks it d/p Cell, one on another heading picks the heading
// colour (Cancel changes nothing); outside advanced mode a double click
// does nothing, and the popup's display items are hidden.
TEST(Readings, WidthAndTheAdvancedModeMouseActions)
{
    for (bool advanced : {false, true}) {
        Settings s(false, advanced);
        TVKTChild w;
        w.InstallDocument(Doc2().release(), true);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_EQ(w.width(), 100 * 7 + 29) << advanced;
        w.ChildPopupMenuPopup();
        for (QAction* a : {w.ChildToggleIntervalItem, w.ChildAbsoluteItem, w.ChildRelativeItem, w.ChildHexItem})
            EXPECT_EQ(a->isVisible(), advanced) << a->text().toStdString();
        QHeaderView* h = w.VKTChildTable->horizontalHeader();
        auto dblClick = [&](int c) {
            const QPoint at(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2);
            QTest::mouseDClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QCoreApplication::processEvents();
        };
        dblClick(5);
        EXPECT_EQ(w.DataFile->Column(1)->Kind, advanced ? KindDPCell : 1) << advanced;
        const int32_t locked = settings::Current().LockedColor;
        if (advanced) {
            // The first value column asks for the heading colour: cancel it.
            testsupport::ModalSteps person({[&](QWidget* m) {
                auto* d = qobject_cast<QColorDialog*>(m);
                if (!d)
                    return false;
                d->reject();
                return true;
            }});
            dblClick(4);
            EXPECT_TRUE(person.Done());
        } else {
            dblClick(4);
        }
        EXPECT_EQ(w.DataFile->Column(0)->Kind, 0) << "the first value column is never marked";
        EXPECT_EQ(settings::Current().LockedColor, locked);

        // A click on the middle bar (on its text) switches between the
        // download voltage and the sample window.
        w.DataFile->BatteryVoltage = 3.6f;
        w.UpdateView();
        auto* middle = w.findChild<QWidget*>("StatusBarMiddleChild");
        ASSERT_TRUE(middle);
        QWidget* text = middle->childAt(middle->width() * 3 / 4, middle->height() / 2);
        ASSERT_TRUE(text);
        EXPECT_TRUE(w.BarText(3, 1).startsWith("Download Voltage:")) << advanced;
        QTest::mouseClick(text, Qt::LeftButton);
        EXPECT_TRUE(w.BarText(3, 1).startsWith("Sample Window:")) << advanced;
        QTest::mouseClick(text, Qt::LeftButton);
        EXPECT_TRUE(w.BarText(3, 1).startsWith("Download Voltage:")) << advanced;
    }
}

// Fifteen columns would make the window 1929 pixels wide: it stays at
// 1900.
TEST(Readings, TheWindowIsAtMost1900PixelsWide)
{
    Settings s(false, false);
    TVKTChild w;
    std::vector<Col> cols(15, Col{"P", "PSIA", 0, 0, 0});
    std::vector<Rec> recs;
    for (int i = 0; i < 500; ++i)
        recs.push_back({i + 1, uint32_t(i * 100), DMYToDate(3, 5, 2009), i, std::vector<double>(15, 1.0 * i)});
    w.InstallDocument(Make("W", "1", 0, 100, 15, cols, recs).release(), true);
    EXPECT_EQ(w.width(), 1900);
    // Shown, with its layouts through their pending requests (what a
    // shown window's size still comes from): judged by the window's state,
    // not by how soon the platform exposes it.
    w.show();
    ASSERT_TRUE(w.isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(&w);
    EXPECT_EQ(w.width(), 1900);
    ASSERT_TRUE(w.windowHandle());
    EXPECT_EQ(w.windowHandle()->width(), 1900);
}

}  // namespace
