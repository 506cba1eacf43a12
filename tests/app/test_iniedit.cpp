/*
 * Drives the INI text editor window through loading, typing, saving, closing, searching and
 * replacing, and checks its text, title, modified flag and the files it leaves on disk. Each test
 * gets a fresh window and a temporary folder from the fixture. Where a test is not about the
 * dialogs, hooks on the form answer the save question and the file choice; one test leaves the
 * hooks unset and works the real dialogs instead. The hooks must be in place before close() is
 * called, since closing a changed text asks at once.
 */
#include "app/Iniedit.h"
#include "ModalSteps.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QTest>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include <gtest/gtest.h>

namespace {

// Owns the form through a plain pointer: SetUp creates it and TearDown deletes it, also after a
// failed ASSERT.
struct EditorFixture : ::testing::Test {
    QTemporaryDir dir;
    TEditForm* form = nullptr;
    void SetUp() override
    {
        form = new TEditForm;
        // Without this a successful close() would delete the form, and the checks after it and the
        // delete in TearDown would use a dead object.
        form->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    void TearDown() override
    {
        // Replaces a hook the test may have set, such as one that refers to a local variable which
        // no longer exists by now, and lets no question wait for an answer.
        form->saveQuestionHook = [] { return int(QMessageBox::No); };
        delete form;
    }
    QString Path(const char* name) const { return dir.filePath(name); }
};

TEST_F(EditorFixture, LoadEditSaveAndCloseWithoutQuestion)
{
    ASSERT_TRUE(testsupport::WriteFileBytes(Path("VAR800.INI").toStdString(), "[A]\r\nx=1\r\n"));
    ASSERT_TRUE(form->LoadFile(Path("VAR800.INI")));
    EXPECT_EQ(form->windowTitle(), "VAR800.INI");
    EXPECT_FALSE(form->Modified());
    form->Editor()->appendPlainText("y=2");
    EXPECT_TRUE(form->Modified());
    int asked = 0;
    // Cancel would keep the window open, so a question asked by mistake shows up twice: in the
    // count and in the result of close().
    form->saveQuestionHook = [&] { ++asked; return int(QMessageBox::Cancel); };
    // The false result does not mean the save failed: the modified flag is cleared and the file
    // holds the new line.
    EXPECT_FALSE(form->SaveText());
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(form->close());
    EXPECT_EQ(asked, 0);
    EXPECT_NE(testsupport::ReadFileBytes(Path("VAR800.INI").toStdString()).find("y=2"), std::string::npos);
}

TEST_F(EditorFixture, CancelledSaveAsKeepsWindowAndText)
{
    form->Editor()->setPlainText("unsaved");
    // setPlainText leaves the document marked as unmodified, and close() would then have nothing
    // to ask.
    form->Editor()->document()->setModified(true);  // as after typing
    form->saveQuestionHook = [] { return int(QMessageBox::Yes); };
    // An empty name stands for a cancelled file dialog.
    form->fileDialogHook = [](bool) { return QString(); };
    EXPECT_FALSE(form->close());
    EXPECT_EQ(form->Editor()->toPlainText(), "unsaved");
    EXPECT_EQ(form->windowTitle(), "Untitled");
}

// Closing an untitled, changed text as a person does it: the window's own
// question and its Save As dialog. A save that fails keeps the window open
// with its text; a save that works closes it without a second question.
TEST_F(EditorFixture, CloseAsksAndSavesThroughItsOwnDialogs)
{
    form->show();
    form->Editor()->setFocus();
    QTest::keyClicks(form->Editor(), "abc");
    QTest::keyClick(form->Editor(), Qt::Key_Home);
    QTest::keyClick(form->Editor(), Qt::Key_Delete);  // Del without a selection deletes a character
    ASSERT_EQ(form->Editor()->toPlainText(), "bc");
    ASSERT_TRUE(form->Modified());
    // Returns false for any dialog that is not a message box, so it presses Yes only on the save
    // question.
    auto answerYes = [](QWidget* m) {
        auto* box = qobject_cast<QMessageBox*>(m);
        if (!box)
            return false;
        EXPECT_EQ(box->windowTitle(), "Edit INI file");
        EXPECT_EQ(box->text(), "Do you wish to save your changes?");
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box->button(QMessageBox::Yes)->click();
        return true;
    };
    {
        // Three dialogs in order: the save question, the file choice in a folder that does not
        // exist, and the error message about the failed save.
        testsupport::ModalSteps person({answerYes, testsupport::ChooseFile(Path("no/such/folder/A.INI")), [](QWidget* m) {
                                            auto* box = qobject_cast<QMessageBox*>(m);
                                            if (!box)
                                                return false;
                                            EXPECT_EQ(box->windowTitle(), "Error");
                                            box->accept();
                                            return true;
                                        }});
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(person.Done());
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Editor()->toPlainText(), "bc");
    EXPECT_TRUE(form->Modified());
    EXPECT_EQ(form->windowTitle(), "Untitled");
    {
        testsupport::ModalSteps person({answerYes, testsupport::ChooseFile(Path("B.INI"))});
        EXPECT_TRUE(form->close());
        EXPECT_TRUE(person.Done());
    }
    EXPECT_EQ(testsupport::ReadFileBytes(Path("B.INI").toStdString()), "bc");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(EditorFixture, UnreadableFileChangesNothing)
{
    form->Editor()->setPlainText("keep");
    QString err;
    EXPECT_FALSE(form->LoadFile(Path("missing.ini"), &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(form->Editor()->toPlainText(), "keep");
    EXPECT_TRUE(form->CurrentFileName().isEmpty());
}

TEST_F(EditorFixture, CaretPositionText)
{
    form->Editor()->setPlainText("one\ntwo\nthree");
    QTextCursor c = form->Editor()->textCursor();
    c.setPosition(8 + 2);  // line 3, column 3
    form->Editor()->setTextCursor(c);
    EXPECT_EQ(form->CaretText(), "Line: 3: 3");
}

TEST_F(EditorFixture, FindDownUpAndWholeWord)
{
    form->Editor()->setPlainText("cat concat cat Cat");
    TEditForm::FindOptions o;
    ASSERT_TRUE(form->FindText("cat", o));
    EXPECT_EQ(form->Editor()->textCursor().selectionStart(), 0);
    ASSERT_TRUE(form->FindNext());
    // Without wholeWord the search also matches inside "concat", which starts at 4 and has its
    // "cat" at 7.
    EXPECT_EQ(form->Editor()->textCursor().selectionStart(), 7);
    o.wholeWord = true;
    o.matchCase = true;
    ASSERT_TRUE(form->FindText("cat", o));
    // The search goes on behind the match at 7, and the next whole word in the same case stands at
    // 11.
    EXPECT_EQ(form->Editor()->textCursor().selectionStart(), 11);
    EXPECT_FALSE(form->FindText("cat", o));  // "Cat" differs in case
    o.down = false;
    ASSERT_TRUE(form->FindText("cat", o));
    // Upwards from 11 the match at 7 is passed over, as it is only part of a word.
    EXPECT_EQ(form->Editor()->textCursor().selectionStart(), 0);
    EXPECT_FALSE(form->FindText("cat", o));  // selection at the start: nothing before
}

TEST_F(EditorFixture, ReplaceAllEnds)
{
    // Inserted text is not searched again, or "abab" for "ab" would never end. A match formed by a
    // removal is still found: "aabb" loses its inner "ab", the rest is again "ab", and that goes
    // too.
    struct Case { const char* text; const char* what; const char* with; const char* result; };
    const Case cases[] = {
        {"a-a-a", "a", "b", "b-b-b"},
        {"xaby", "ab", "abab", "xababy"},      // replacement holds the search text
        {"aabb", "ab", "", ""},                // replacements form new matches
        {"none", "zz", "q", "none"},
    };
    for (const Case& c : cases) {
        form->Editor()->setPlainText(c.text);
        form->ReplaceAll(c.what, c.with, {});
        EXPECT_EQ(form->Editor()->toPlainText(), QString(c.result)) << c.text;
    }
}

}  // namespace
