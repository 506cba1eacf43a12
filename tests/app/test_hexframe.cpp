/*
 * Drives the hex view of a byte image: cells are read through the table's model, edited by key
 * clicks and compared with the HexArray behind them. SetActiveCell and ActiveRow count rows from
 * 1, the model from 0. Column 0 is the address, columns 1 to 16 the bytes and column 17 the text,
 * so byte p sits in row p / 16 + 1, column p % 16 + 1. The image belongs to the test, not to the
 * frame. Insert and copy ask through a dialog, which insertDialogHook can answer in place of a
 * user.
 */
#include "app/Hexframe.h"
#include "app/Insert.h"
#include "app/Qsdataform.h"
#include "recording/HexArray.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ModalSteps.h"

namespace {

// The button gives the focus somewhere to go when it leaves the table. Byte i holds the value i,
// so a byte that has moved is known by its value. The widgets are children of the window, which
// deletes them.
struct HexFrameFixture : ::testing::Test {
    QWidget window;
    TVKTHexFrame* frame = nullptr;
    QPushButton* next = nullptr;
    HexArray image{256};
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        frame = new TVKTHexFrame(&window);
        next = new QPushButton("next", &window);
        layout->addWidget(frame);
        layout->addWidget(next);
        for (int i = 0; i < image.Size; ++i)
            image.WriteByte(i, uint8_t(i));
        frame->SetImage(&image);
        window.show();
        // Has to come before setFocus takes effect: a widget holds the keyboard focus only while
        // its window is active, and later checks ask for hasFocus.
        QApplication::setActiveWindow(&window);
        frame->HFTable->setFocus();
    }
    QString Cell(int row, int col) const
    {
        return frame->HFTable->model()->index(row - 1, col).data().toString();
    }
};

TEST_F(HexFrameFixture, RowsComeFromTheImageSize)
{
    EXPECT_EQ(frame->HFTable->model()->rowCount(), 16);
    // 33 bytes need a third row for byte 32 alone, so column 1 of that row is in the image and
    // column 2 already past it.
    HexArray odd(33);
    frame->SetImage(&odd);
    EXPECT_EQ(frame->HFTable->model()->rowCount(), 3);
    EXPECT_EQ(Cell(3, 2), QString());  // past the image: empty, not editable
    EXPECT_FALSE(frame->HFTable->model()->flags(frame->HFTable->model()->index(2, 2)) & Qt::ItemIsEditable);
    // Also takes the local image away from the fixture's frame, which outlives it.
    frame->SetImage(nullptr);
    EXPECT_EQ(frame->HFTable->model()->rowCount(), 0);
}

TEST_F(HexFrameFixture, CellsShowBytesAndHeadings)
{
    EXPECT_EQ(Cell(2, 1), "10");
    EXPECT_EQ(Cell(2, 16), "1F");
    auto* m = frame->HFTable->model();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), " Addr");
    EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "00");
    EXPECT_EQ(m->headerData(16, Qt::Horizontal, Qt::DisplayRole).toString(), "0F");
    EXPECT_EQ(m->headerData(17, Qt::Horizontal, Qt::DisplayRole).toString(), "01234567 89ABCDEF");
}

TEST(HexFrameBanks, AddressOfRow2049InBanksOf32K)
{
    HexArray big(1 << 20);
    TVKTHexFrame frame;
    // 65536 rows of 16 bytes cover the whole megabyte.
    frame.RowLimit = 1 << 16;
    frame.Banks32K = true;
    frame.SetImage(&big);
    // Model row 2048 begins at 2048 x 16 = 32768, the first byte of the second 32K, shown as
    // address 8000 in bank 1.
    EXPECT_EQ(frame.HFTable->model()->index(2048, 0).data().toString(), "1:8000");
}

TEST_F(HexFrameFixture, ActiveAddressByColumn)
{
    struct Case { int col; int32_t address; };
    // Row 3 starts at byte 32. The address column stands for the row's first byte, the text column
    // for its last, 32 + 15 = 47, and column 5 for 32 + 4 = 36.
    for (const Case& c : {Case{0, 32}, Case{17, 47}, Case{5, 36}}) {
        frame->SetActiveCell(3, c.col);
        EXPECT_EQ(frame->ActiveAddress(), c.address) << "column " << c.col;
    }
}

TEST_F(HexFrameFixture, EditThenTabOnLastColumnMovesToNextRow)
{
    frame->SetActiveCell(1, 16);
    QTest::keyClick(frame->HFTable, Qt::Key_Tab);  // starts editing
    auto* editor = frame->HFTable->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "AB");
    // The second Tab stores the byte, then passes over the text column of row 1 and the address
    // column of row 2.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(image.ReadByte(15), 0xAB);
    EXPECT_EQ(frame->ActiveRow(), 2);
    EXPECT_EQ(frame->ActiveColumn(), 1);
}

// Leaving the table while a byte is being edited ends the edit and keeps
// the byte typed (a click on the window's next control).
TEST_F(HexFrameFixture, LeavingTheTableKeepsTheByteBeingEdited)
{
    frame->SetActiveCell(2, 4);
    QTest::keyClick(frame->HFTable, Qt::Key_Return);  // starts editing
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : frame->HFTable->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "5A");
    // No Tab or Enter is sent, so the loss of focus alone has to store the byte.
    next->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(image.ReadByte(16 + 3), 0x5A);
    EXPECT_EQ(Cell(2, 4), "5A");
}

TEST_F(HexFrameFixture, InvalidEntryIsRefused)
{
    const QModelIndex idx = frame->HFTable->model()->index(0, 3);
    // Goes straight to the model, past the editor's own input rules, so the model itself must
    // refuse a letter beyond F, a third digit, empty text and a sign.
    for (const char* bad : {"G1", "123", "", "-1"})
        EXPECT_FALSE(frame->HFTable->model()->setData(idx, QString(bad), Qt::EditRole)) << bad;
    EXPECT_EQ(image.ReadByte(2), 2);
}

// A byte cell takes hex digits only; emptied, it shows the error colours
// and Enter or Tab keeps the edit in the cell until a byte is typed.
TEST_F(HexFrameFixture, AByteCellTakesTwoHexDigits)
{
    // The editor open now (a closed one lingers until deleted).
    auto open = [this]() -> QLineEdit* {
        for (QLineEdit* e : frame->HFTable->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    };
    for (int key : {int(Qt::Key_Tab), int(Qt::Key_Return)}) {
        // The first pass leaves 0x73 in this byte, and the checks before the new entry expect 2.
        image.WriteByte(2, 2);
        frame->SetActiveCell(1, 3);
        QTest::keyClick(frame->HFTable, Qt::Key_Return);  // starts editing
        QLineEdit* editor = open();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, "G");  // no hex digit: refused
        // The refused G leaves the old text selected, so one Backspace empties the field.
        QTest::keyClick(editor, Qt::Key_Backspace);
        EXPECT_EQ(editor->text(), "") << key;
        EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(Qt::red)) << key;
        EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(Qt::black)) << key;
        QTest::keyClick(editor, Qt::Key(key));
        QCoreApplication::processEvents();
        // Still in the cell, editing.
        EXPECT_EQ(open(), editor) << key;
        EXPECT_EQ(frame->ActiveColumn(), 3) << key;
        EXPECT_EQ(image.ReadByte(2), 2) << key;
        QTest::keyClicks(editor, "7g3");
        EXPECT_EQ(editor->text(), "73") << key;
        EXPECT_NE(editor->palette().color(QPalette::Base), QColor(Qt::red)) << key;
        QTest::keyClick(editor, Qt::Key(key));
        QCoreApplication::processEvents();
        EXPECT_EQ(image.ReadByte(2), 0x73) << key;
        EXPECT_EQ(frame->ActiveColumn(), 4) << key;
        EXPECT_EQ(open(), nullptr) << key;
    }
    // Typing on a cell that is not being edited replaces its byte.
    frame->SetActiveCell(1, 5);
    // The first key opens the editor and becomes its first digit; the d typed next joins it
    // instead of replacing it.
    QTest::keyClick(frame->HFTable, Qt::Key_C);
    QLineEdit* editor = open();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "d");
    EXPECT_EQ(editor->text().toUpper(), "CD");
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(image.ReadByte(4), 0xCD);
}

// The text column has no byte to edit, so Enter ends the work in the table: the active cell goes
// back to row 1, column 0, and the focus moves on to the button.
TEST_F(HexFrameFixture, EnterOnTextColumnLeavesTheTable)
{
    frame->SetActiveCell(4, 17);
    QTest::keyClick(frame->HFTable, Qt::Key_Return);
    EXPECT_EQ(frame->ActiveRow(), 1);
    EXPECT_EQ(frame->ActiveColumn(), 0);
    EXPECT_TRUE(next->hasFocus());
}

TEST_F(HexFrameFixture, ShowEndMakesCursorByteActive)
{
    // 0x53 is 83 = 5 x 16 + 3, hence the sixth row and the fourth byte column.
    image.SetCursor(0x53);
    frame->ShowEnd();
    EXPECT_EQ(frame->ActiveRow(), 6);
    EXPECT_EQ(frame->ActiveColumn(), 4);
}

TEST_F(HexFrameFixture, InsertBytesMovesTheRange)
{
    // Takes the place of the modal run: the hook fills the fields, read as hex, and returns the
    // dialog's result.
    frame->insertDialogHook = [](TInsertForm& d) {
        d.SimpleFieldStart->setText("4");
        d.SimpleFieldEnd->setText("9");
        d.SimpleFieldCount->setText("2");
        return int(QDialog::Accepted);
    };
    frame->PopupItemInsertClick();
    // Bytes 5 to 9 move up by the count of 2, to 7 to 11. Source and destination overlap at 7 to
    // 9, so copying from the low end upwards would overwrite bytes not yet moved.
    for (int i = 5; i <= 9; ++i)
        EXPECT_EQ(image.ReadByte(i + 2), i) << i;
    EXPECT_EQ(InsertForm, nullptr);
}

TEST_F(HexFrameFixture, InsertBytesRefusesBadRanges)
{
    struct Case { const char* start; const char* end; const char* count; };
    // The image ends at FF. FF + 1 and F0 + 10 both give 100, one past it, and a start of 1000
    // lies outside altogether. The others have an end before the start, a count of 0 and an empty
    // start. A refusal must leave all 256 bytes alone, not stop halfway.
    const Case cases[] = {{"F0", "FF", "1"}, {"10", "8", "1"}, {"10", "20", "0"}, {"", "20", "2"},
                          {"1000", "1001", "1"}, {"80", "F0", "10"}};
    for (const Case& c : cases) {
        for (int i = 0; i < image.Size; ++i)
            image.WriteByte(i, uint8_t(i));
        frame->insertDialogHook = [&](TInsertForm& d) {
            d.SimpleFieldStart->setText(c.start);
            d.SimpleFieldEnd->setText(c.end);
            d.SimpleFieldCount->setText(c.count);
            return int(QDialog::Accepted);
        };
        frame->PopupItemInsertClick();
        for (int i = 0; i < image.Size; ++i)
            ASSERT_EQ(image.ReadByte(i), i) << c.start << " " << c.end << " " << c.count;
    }
}

// The entries are those of the accepted insert, so the Rejected result is all that holds the
// change back. The 16 bytes checked cover both the source and the destination, 4 to B.
TEST_F(HexFrameFixture, CancelLeavesTheImage)
{
    frame->insertDialogHook = [](TInsertForm& d) {
        d.SimpleFieldStart->setText("4");
        d.SimpleFieldEnd->setText("9");
        d.SimpleFieldCount->setText("2");
        return int(QDialog::Rejected);
    };
    frame->PopupItemInsertClick();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(image.ReadByte(i), i);
}

TEST_F(HexFrameFixture, CopyBytesShowsDestinationAndPosition)
{
    // Row 2, column 3 is byte 16 + 2 = 18, hex 12, which is offered as both ends of the range. The
    // count field takes the destination here, as its label tells.
    frame->SetActiveCell(2, 3);
    QString label, start, end;
    frame->insertDialogHook = [&](TInsertForm& d) {
        label = d.LabelCount->text();
        start = d.SimpleFieldStart->text();
        end = d.SimpleFieldEnd->text();
        return int(QDialog::Accepted);
    };
    frame->PopupItemCopyClick();
    EXPECT_EQ(label, "Destination Address");
    EXPECT_EQ(start, "12");
    EXPECT_EQ(end, "12");
}

// The dialog as the frame runs it: Tab and Enter put the caret at the end
// of the field entered, a right click in a field opens the Hex/Decimal
// popup, and a number the field cannot hold shows black on red.
TEST_F(HexFrameFixture, InsertBytesFieldsAsTyped)
{
    bool ran = false;
    // No hook is set, so the click runs the real dialog and comes back when that closes; the step
    // does its work from inside.
    testsupport::ModalSteps person({[&](QWidget* m) {
        auto* d = qobject_cast<TInsertForm*>(m);
        if (!d)
            return false;
        ran = true;
        // Keys go to the active window's focus: wait until the dialog is it.
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        QLineEdit* fields[3] = {d->SimpleFieldStart, d->SimpleFieldEnd, d->SimpleFieldCount};
        fields[0]->setText("1F");
        fields[1]->setText("2A0");
        fields[2]->setText("7");
        for (int key : {int(Qt::Key_Tab), int(Qt::Key_Return)}) {
            // Both keys start from the first field. A QLineEdit normally selects its whole text
            // when Tab enters it, so the missing selection and the caret at 3, behind 2A0, have to
            // come from the dialog.
            fields[0]->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            QCoreApplication::processEvents();
            EXPECT_EQ(QApplication::focusWidget(), fields[1]) << key;
            EXPECT_FALSE(fields[1]->hasSelectedText()) << key;
            EXPECT_EQ(fields[1]->cursorPosition(), 3) << key;
        }

        // Right click in the count field: the form's popup, not the
        // field's own edit menu.
        QMenu* shown = nullptr;
        // The menu has to be dealt with while sendEvent is still running, hence a timer: it finds
        // the popup, chooses Decimal and closes it. Triggering an action from code does not close
        // its menu.
        QTimer pick;
        QObject::connect(&pick, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = menu;
                pick.stop();
                d->MenuItemDecimal->trigger();
                menu->close();
            }
        });
        pick.start(5);
        const QPoint at = fields[2]->rect().center();
        QContextMenuEvent right(QContextMenuEvent::Mouse, at, fields[2]->mapToGlobal(at));
        QApplication::sendEvent(fields[2], &right);
        pick.stop();
        EXPECT_TRUE(shown && shown->actions().contains(d->MenuItemDecimal));
        EXPECT_TRUE(d->Decimal());
        EXPECT_EQ(fields[0]->text(), "31");

        // The bound is the largest signed 32-bit number: 2147483647 fits and one more does not.
        // Empty text is no number too large, so it keeps the normal colours.
        struct Case { int field; const char* text; bool error; } cases[] = {
            {0, "2147483647", false}, {0, "2147483648", true}, {1, "99999999999", true}, {1, "", false},
            {2, "5", false},
        };
        for (const Case& c : cases) {
            fields[c.field]->setText(c.text);
            const QPalette pal = fields[c.field]->palette();
            EXPECT_EQ(pal.color(QPalette::Base) == QColor(Qt::red), c.error) << c.text;
            if (c.error) {
                EXPECT_EQ(pal.color(QPalette::Text), QColor(Qt::black)) << c.text;
            }
        }
        d->MenuItemClick(d->MenuItemHex);
        // Eleven F digits are 44 bits, so the same bound is met in hex.
        d->SimpleFieldCount->setText("FFFFFFFFFFF");
        EXPECT_EQ(d->SimpleFieldCount->palette().color(QPalette::Base), QColor(Qt::red));
        // The button is found by its text, including the & of its shortcut. Clicking it closes the
        // dialog, which lets PopupItemInsertClick return.
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == "&Cancel")
                b->click();
        return true;
    }});
    frame->PopupItemInsertClick();
    // Without this check the test would pass even if no dialog had come up.
    EXPECT_TRUE(ran);
    EXPECT_EQ(InsertForm, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(image.ReadByte(i), i);
}

TEST(InsertForm, DecimalDisplayKeepsValues)
{
    TInsertForm d;
    d.SimpleFieldStart->setText("1F");
    d.SimpleFieldCount->setText("A");
    // The switch rewrites the text and keeps the number: hex 1F becomes 31 and A becomes 10. Start
    // then has to read 31 as decimal, not as hex 31, which would be 49.
    d.SetDecimal(true);
    EXPECT_EQ(d.SimpleFieldStart->text(), "31");
    EXPECT_EQ(d.SimpleFieldCount->text(), "10");
    EXPECT_TRUE(d.MenuItemDecimal->isChecked());
    int64_t v = 0;
    ASSERT_TRUE(d.Start(v));
    EXPECT_EQ(v, 31);
    d.MenuItemClick(d.MenuItemHex);
    EXPECT_EQ(d.SimpleFieldStart->text(), "1F");
}

}  // namespace

// The QS data view: its table's four headings and the hex view of the
// status block, 16 rows (256 bytes) at most and no popup menu.
TEST(TQSForm, TableAndSixteenRowHexView)
{
    TQSForm form;
    ASSERT_EQ(form.QSOvcTable->columnCount(), 4);
    QStringList heads;
    for (int c = 0; c < 4; ++c)
        heads << form.QSOvcTable->horizontalHeaderItem(c)->text();
    EXPECT_EQ(heads, (QStringList{"  Offset", "  Bytes", "  Value", "  Description"}));
    EXPECT_EQ(form.windowTitle(), "QSForm");
    // 768 bytes would fill 48 rows, so the 16 rows expected come from the form's limit and not
    // from the image.
    HexArray status(768);
    form.QSHexFrame->SetImage(&status);
    EXPECT_EQ(form.QSHexFrame->HFTable->model()->rowCount(), 16);
    EXPECT_FALSE(form.QSHexFrame->PopupEnabled);
    TDecodeForm decode;
    EXPECT_EQ(decode.windowTitle(), "Advanced Decode Options");
}

// A 16 MB image in full: every row reachable, only the rows in sight asked
// for, the background hook painted, the top row told, and an edit keeping
// the role tag a decoder gave the byte.
TEST(TVKTHexFrame, WholeSixteenMegabyteImage)
{
    // 16777216 bytes make 1048576 rows; byte FFFFFF is in column 16 of the last one.
    HexArray big(0x1000000);
    big.WriteByte(0xFFFFFF, 0xAB);
    TVKTHexFrame frame;
    frame.RowLimit = TVKTHexFrame::NoRowLimit;
    frame.resize(600, 400);
    int asked = 0;
    frame.CellBackground = [&](int32_t position) -> QVariant {
        ++asked;
        return position == 0xFFFFFF ? QVariant(QBrush(Qt::red)) : QVariant();
    };
    frame.SetImage(&big);
    auto* m = frame.HFTable->model();
    ASSERT_EQ(m->rowCount(), 1048576);
    EXPECT_EQ(m->index(1048575, 16).data().toString(), "AB");
    EXPECT_EQ(m->index(1048575, 16).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_FALSE(m->index(0, 1).data(Qt::BackgroundRole).isValid());

    std::vector<int> tops;
    QObject::connect(&frame, &TVKTHexFrame::TopRowChanged, [&](int row) { tops.push_back(row); });
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // Starts the count anew, so that the queries made above and the first painting are left out.
    asked = 0;
    frame.SetTopRow(1048000);
    QApplication::processEvents();
    frame.HFTable->viewport()->repaint();
    EXPECT_EQ(frame.TopRow(), 1048000);
    ASSERT_FALSE(tops.empty());
    EXPECT_EQ(tops.back(), 1048000);
    // Painting asks for the visible cells, not for a million rows.
    EXPECT_GT(asked, 0);
    // 18 columns x 200 rows are 3600 calls: ample for a frame 400 pixels high, yet tiny beside
    // 1048576 rows.
    EXPECT_LT(asked, 18 * 200);
    // Leaves the view without rows before asked and tops, which the callbacks refer to, are
    // destroyed ahead of the frame.
    frame.SetImage(nullptr);
}

TEST(TVKTHexFrame, EditKeepsTheRoleTag)
{
    HexArray image(64);
    image.EntryIndex.assign(64, 0);  // a tagged image
    // In a tagged image Written holds a byte's tag, here 17 for byte 3. The edit below has to
    // change the byte and leave this number standing.
    image.Written[3] = 17;
    TVKTHexFrame frame;
    frame.SetImage(&image);
    std::vector<int32_t> edited;
    QObject::connect(&frame, &TVKTHexFrame::ImageEdited, [&](int32_t p) { edited.push_back(p); });
    auto* m = frame.HFTable->model();
    ASSERT_TRUE(m->setData(m->index(0, 4), "5A", Qt::EditRole));
    EXPECT_EQ(image.ReadByte(3), 0x5A);
    EXPECT_EQ(image.Written[3], 17);
    EXPECT_EQ(edited, std::vector<int32_t>{3});
    // An untagged image marks an edited byte as stored.
    HexArray plain(64);
    // The model fetched earlier stays in use: SetImage changes what it shows, not the model
    // object.
    frame.SetImage(&plain);
    ASSERT_TRUE(m->setData(m->index(1, 1), "01", Qt::EditRole));
    EXPECT_EQ(plain.Written[16], 1);
    // Bad text changes nothing.
    EXPECT_FALSE(m->setData(m->index(1, 2), "1G", Qt::EditRole));
    EXPECT_FALSE(m->setData(m->index(1, 2), "100", Qt::EditRole));
    EXPECT_EQ(plain.ReadByte(17), 0);
    // plain is declared after the frame and so destroyed before it; the frame must let go of it
    // first.
    frame.SetImage(nullptr);
}
