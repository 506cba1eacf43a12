// The command log's dump table under Enter and Tab: an edit ends kept and
// steps to the next byte (row end to the next row's first byte, the last
// row stays), a byte not being edited starts its edit, a key outside the
// bytes goes back to the first byte and passes the focus on; the window's
// Enter moves the focus on only after the focus has left the dump table.
#include "service/LogForm.h"
#include "service/LogModels.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/gaugesim/ServiceLog.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct DumpKeys : ::testing::Test {
    TLogForm w;
    QTemporaryDir dir;
    void SetUp() override
    {
        // A log with records, so that the log table has rows to follow.
        gaugesim::LogRecordBuilder b(0, 0xFF);
        gaugesim::LogStamp at;
        at.minute = 1;
        b.Command(at, "NR", "42").Command(at, "ES", "A");
        const QString file = dir.filePath("log.hex");
        testsupport::WriteFileBytes(file.toStdString(), gaugesim::HexUpload(b.Image(), 0, 0xFFFF));
        ASSERT_TRUE(w.LoadLog(file));
        ASSERT_GT(w.TableModel()->rowCount(), 0);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.DumpTable->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.DumpTable->hasFocus(); }));
    }
    QModelIndex At(int row, int column) const { return w.DumpModel()->index(row, column); }
    QLineEdit* Editor() const { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }
    // Enter (or Tab) on the cell starts the edit, the digits are typed, and
    // the key ends it.
    void EditByte(const QModelIndex& cell, const char* digits, Qt::Key key)
    {
        w.DumpTable->setCurrentIndex(cell);
        QTest::keyClick(w.DumpTable, key);
        QLineEdit* e = Editor();
        ASSERT_NE(e, nullptr) << "no edit started";
        e->selectAll();
        QTest::keyClicks(e, digits);
        QTest::keyClick(e, key);
        // The delegate ends an edit from the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Editor() == nullptr; }));
    }
};

}  // namespace

TEST_F(DumpKeys, LogDumpViewEnterAndTabKeepTheEditAndStepOn)
{
    struct Case {
        int row, column;
        Qt::Key key;
        const char* digits;
        int position;  // the byte written
        int nextRow, nextColumn;
    };
    const int last = LogDumpModel::Rows - 1;
    const Case cases[] = {
        {0, 1, Qt::Key_Return, "AB", 0, 0, 2},
        {0, 5, Qt::Key_Tab, "7f", 4, 0, 6},
        {2, 16, Qt::Key_Return, "01", 2 * 16 + 15, 3, 1},  // row end: the next row's first byte
        {2, 16, Qt::Key_Tab, "02", 2 * 16 + 15, 3, 1},
        {last, 16, Qt::Key_Enter, "FE", last * 16 + 15, last, 16},  // the last row keeps its place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column << " key " << c.key);
        QSignalSpy redraw(w.TableModel(), &QAbstractItemModel::dataChanged);
        EditByte(At(c.row, c.column), c.digits, c.key);
        EXPECT_EQ(w.Log().At(c.position), QString(c.digits).toInt(nullptr, 16));
        EXPECT_EQ(w.DumpTable->currentIndex(), At(c.nextRow, c.nextColumn));
        EXPECT_EQ(Editor(), nullptr) << "the next byte is not edited yet";
        EXPECT_TRUE(w.DumpTable->hasFocus());
        EXPECT_GE(redraw.count(), 1) << "the log table follows the bytes";
    }
}

TEST_F(DumpKeys, LogDumpViewEscapeDropsTheEdit)
{
    const int before = w.Log().At(16);
    w.DumpTable->setCurrentIndex(At(1, 1));
    QTest::keyClick(w.DumpTable, Qt::Key_Return);
    ASSERT_NE(Editor(), nullptr);
    Editor()->selectAll();
    QTest::keyClicks(Editor(), "CC");
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Editor() == nullptr; }));
    EXPECT_EQ(w.Log().At(16), before);
    EXPECT_EQ(w.DumpTable->currentIndex(), At(1, 1));
}

TEST_F(DumpKeys, LogDumpViewLeavingTheTableKeepsARunningEdit)
{
    w.DumpTable->setCurrentIndex(At(2, 3));
    QTest::keyClick(w.DumpTable, Qt::Key_Return);
    ASSERT_NE(Editor(), nullptr);
    Editor()->selectAll();
    QTest::keyClicks(Editor(), "5A");
    w.LogTable->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Editor() == nullptr; }));
    EXPECT_EQ(w.Log().At(2 * 16 + 2), 0x5A);
    EXPECT_TRUE(w.KeyPreview());
}

TEST_F(DumpKeys, LogDumpViewOutsideTheBytesPassesTheFocusOn)
{
    for (int column : {0, 17}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
            SCOPED_TRACE(testing::Message() << "column " << column << " key " << key);
            w.DumpTable->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.DumpTable->hasFocus(); }));
            w.DumpTable->setCurrentIndex(At(7, column));
            QTest::keyClick(w.DumpTable, key);
            EXPECT_EQ(w.DumpTable->currentIndex(), At(0, 1));
            EXPECT_FALSE(w.DumpTable->hasFocus());
            EXPECT_EQ(Editor(), nullptr);
        }
    }
}

TEST_F(DumpKeys, TLogFormEnterMovesTheFocusOnOnlyAfterTheDumpTable)
{
    // At first the window's Enter does nothing of its own.
    TLogForm fresh;
    fresh.show();
    fresh.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fresh));
    fresh.LogTable->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.LogTable->hasFocus(); }));
    EXPECT_FALSE(fresh.KeyPreview());
    QTest::keyClick(fresh.LogTable, Qt::Key_Return);
    EXPECT_TRUE(fresh.LogTable->hasFocus());

    // In and out of the dump table: now it moves the focus on.
    fresh.DumpTable->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.DumpTable->hasFocus(); }));
    EXPECT_FALSE(fresh.KeyPreview());
    fresh.LogTable->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.LogTable->hasFocus(); }));
    EXPECT_TRUE(fresh.KeyPreview());
    QTest::keyClick(fresh.LogTable, Qt::Key_Return);
    EXPECT_FALSE(fresh.LogTable->hasFocus());
}
