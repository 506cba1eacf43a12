// The readings table's view over a long recording, on the real window shown
// offscreen: it keeps no rows of its own beyond those in sight, and what
// it shows (cells, colours, the row at the top after a jump, the keys, the
// wheel, a selected column) is what the readings model says of those
// records.
#include "app/Child.h"
#include "app/ReadingsModel.h"

#include "devicelink/Settings.h"
#include "recording/DFileVKT.h"
#include "recording/VKTDate.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// n records of two columns; every 7th record's clock goes back a day.
std::unique_ptr<DFileVKT> Long(int n)
{
    auto doc = std::make_unique<DFileVKT>();
    CopyText(doc->WellName, "LONG");
    CopyText(doc->SerialNumber, "7");
    doc->SampleRate = 1000;
    doc->ChannelCount = 2;
    doc->ColumnCount = 2;
    doc->RecordCount = n;
    doc->Records->Resize(2, n);
    const int32_t d0 = DMYToDate(1, 1, 2020);
    DRecordVKT& r = *doc->Records;
    for (int i = 0; i < n; ++i) {
        const int64_t s = int64_t(i) * 10;
        r.RecordNumbers[size_t(i)] = i + 1;
        r.Times[size_t(i)] = uint32_t(s * 100);
        r.Dates[size_t(i)] = int32_t(d0 + s / 86400 - (i % 7 == 6 ? 1 : 0));
        r.TimesOfDay[size_t(i)] = int32_t(s % 86400);
        doc->Column(0)->Values[size_t(i)] = 1000.0 + i * 0.25;
        doc->Column(1)->Values[size_t(i)] = 50.0 - i * 0.5;
    }
    CopyText(doc->Column(0)->Name, "PRESSURE");
    CopyText(doc->Column(0)->Units, "PSIA");
    CopyText(doc->Column(1)->Name, "TEMP");
    CopyText(doc->Column(1)->Units, "DEGF");
    doc->StartDate = d0;
    doc->EndDate = r.Dates.back();
    return doc;
}

struct Shown {
    TVKTChild w;
    explicit Shown(int records)
    {
        w.resize(800, 600);
        w.InstallDocument(Long(records).release(), true);
        w.ShowData();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        QApplication::processEvents();
    }
    QTableView* T() const { return w.VKTChildTable; }
    int RowHeight() const { return T()->verticalHeader()->defaultSectionSize(); }
    // The view's index of the row at y in column c.
    QModelIndex At(int y, int c) const
    {
        return T()->indexAt(QPoint(T()->columnViewportPosition(c) + 5, y));
    }
    // The record (from 0) that the table's row at y shows, by its "Record"
    // column; -1 where no row is.
    int RecordAt(int y) const
    {
        const QModelIndex i = At(y, 0);
        return i.isValid() ? i.data().toInt() - 1 : -1;
    }
    int TopShown() const { return RecordAt(2); }
    // The last row wholly in sight.
    int LastWholeShown() const
    {
        const int h = T()->viewport()->height();
        for (int y = h - 1; y > 0; y -= RowHeight() / 2) {
            const QModelIndex i = At(y, 0);
            if (i.isValid() && T()->visualRect(i).bottom() < h)
                return i.data().toInt() - 1;
        }
        return -1;
    }
    int Records() const { return w.DataFile->UsableRecords(); }
};

// Every cell of every row in sight against the readings model's own text
// and colour of that record.
void ExpectRowsAreTheirRecords(const Shown& s)
{
    const int top = s.TopShown();
    ASSERT_GE(top, 0);
    const int columns = s.w.Model->columnCount();
    int rows = 0;
    for (int y = 2; y < s.T()->viewport()->height(); y += s.RowHeight()) {
        const int record = s.RecordAt(y);
        if (record < 0)
            break;
        EXPECT_EQ(record, top + rows);
        for (int c = 0; c < columns; ++c) {
            const QModelIndex v = s.At(y, c);
            if (!v.isValid())
                continue;  // scrolled out across
            const QModelIndex m = s.w.Model->index(record, c);
            EXPECT_EQ(v.data().toString(), s.w.Model->CellText(record, c)) << "record " << record << " column " << c;
            EXPECT_EQ(v.data(Qt::BackgroundRole), m.data(Qt::BackgroundRole)) << "record " << record;
        }
        ++rows;
    }
    // A full page, or the rows up to the last record.
    EXPECT_TRUE(rows > 10 || top + rows == s.Records()) << rows;
}

struct Advanced {
    Advanced() { settings::Current().AdvancedMode = true; }
    ~Advanced() { settings::Current().AdvancedMode = false; }
};

}  // namespace

TEST(ReadingsView, KeepsNoRowsBeyondThoseInSight)
{
    Shown s(1000000);
    ASSERT_EQ(s.Records(), 1000000);
    const int inSight = s.T()->viewport()->height() / s.RowHeight() + 2;
    EXPECT_LE(s.T()->verticalHeader()->count(), inSight);
    EXPECT_LE(s.T()->model()->rowCount(), inSight);
    s.w.SetTopRow(s.Records() + 1);
    QApplication::processEvents();
    EXPECT_EQ(s.LastWholeShown(), s.Records() - 1);
    EXPECT_LE(s.T()->verticalHeader()->count(), inSight);
}

TEST(ReadingsView, RowsInSightShowTheirRecords)
{
    Advanced adv;
    Shown s(5000);
    s.w.AdvancedReverseDateItemClick(nullptr);  // the red rows too
    ASSERT_TRUE(s.w.AdvancedReverseDateItem->isChecked());
    for (int top : {0, 1, 6, 2500, 4990, 5000}) {
        s.w.SetTopRow(top + 2);
        QApplication::processEvents();
        SCOPED_TRACE(top);
        ExpectRowsAreTheirRecords(s);
        if (top < 4900)
            EXPECT_EQ(s.TopShown(), top);
        else
            EXPECT_EQ(s.LastWholeShown(), s.Records() - 1);  // the last page ends with the last record
    }
    // A mode change repaints the rows in sight with the new texts.
    s.w.SetTopRow(100);
    s.w.ChildToggleIntervalItemClick(nullptr);
    QApplication::processEvents();
    ExpectRowsAreTheirRecords(s);
    EXPECT_EQ(s.TopShown(), 98);
}

TEST(ReadingsView, KeysAndWheelMoveThroughTheRecords)
{
    Shown s(3000);
    QTableView* t = s.T();
    t->setFocus();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(t->columnViewportPosition(4) + 5, 2));
    ASSERT_EQ(s.TopShown(), 0);
    const int last = s.LastWholeShown();
    ASSERT_GT(last, 10);
    // Down to the last whole row, then one more: the table moves by one.
    for (int i = 0; i < last; ++i)
        QTest::keyClick(t, Qt::Key_Down);
    EXPECT_EQ(s.TopShown(), 0);
    QTest::keyClick(t, Qt::Key_Down);
    EXPECT_EQ(s.TopShown(), 1);
    EXPECT_EQ(s.RecordAt(t->visualRect(t->currentIndex()).center().y()), last + 1);
    QTest::keyClick(t, Qt::Key_Up);
    EXPECT_EQ(s.RecordAt(t->visualRect(t->currentIndex()).center().y()), last);
    QTest::keyClick(t, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(s.LastWholeShown(), 2999);
    EXPECT_EQ(s.RecordAt(t->visualRect(t->currentIndex()).center().y()), 2999);
    QTest::keyClick(t, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(s.TopShown(), 0);
    QTest::keyClick(t, Qt::Key_PageDown);
    EXPECT_GT(s.TopShown(), 0);
    ExpectRowsAreTheirRecords(s);

    // The wheel: three records a notch.
    s.w.SetTopRow(2 + 100);
    QApplication::processEvents();
    const QPoint p(20, 40);
    QWheelEvent down(p, t->viewport()->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(t->viewport(), &down);
    QApplication::processEvents();
    EXPECT_EQ(s.TopShown(), 103);
    ExpectRowsAreTheirRecords(s);
}

TEST(ReadingsView, ASelectedColumnStaysSelectedThroughTheRecords)
{
    Shown s(3000);
    QTableView* t = s.T();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(t->columnViewportPosition(4) + 5, 30));
    ASSERT_TRUE(t->selectionModel()->isColumnSelected(4, {}));
    for (int top : {500, 2990, 0}) {
        s.w.SetTopRow(top + 2);
        QApplication::processEvents();
        EXPECT_TRUE(t->selectionModel()->isColumnSelected(4, {})) << top;
        EXPECT_FALSE(t->selectionModel()->isColumnSelected(5, {})) << top;
        EXPECT_TRUE(s.At(30, 4).isValid() && t->selectionModel()->isSelected(s.At(30, 4))) << top;
    }
    // Taller, so more rows come into sight: they are in the selection too.
    s.w.resize(800, 900);
    QApplication::processEvents();
    EXPECT_TRUE(t->selectionModel()->isColumnSelected(4, {}));
    const QModelIndex low = s.At(t->viewport()->height() - s.RowHeight(), 4);
    EXPECT_TRUE(low.isValid() && t->selectionModel()->isSelected(low));
}
