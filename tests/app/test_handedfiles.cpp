// Files a second start handed over open in the data window, but never
// while a job holds the document or a window waits for an answer: they are
// taken for later and open when that has ended. What the command line would
// not open is refused. A code image opened from the desktop is told in a
// window where it goes.
#include "app/AppCommandLine.h"
#include "app/Child.h"
#include "app/HandedFiles.h"
#include "app/Wkstmain.h"
#include "recording/DFileVN2.h"
#include "test_childdocs.h"
#include "ModalHand.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Handed : ::testing::Test {
    QTemporaryDir dir;
    childdocs::ScriptedPrompts prompts;
    std::unique_ptr<TVKTChild> child;
    QString well;
    void SetUp() override
    {
        child = std::make_unique<TVKTChild>();
        well = dir.filePath("WELL1.VN2");
        ASSERT_TRUE(DFileVN2::WriteFrom(*childdocs::Doc1(), well.toStdString()));
    }
    platform::HandOver Files(const QStringList& files)
    {
        platform::HandOver h;
        h.files = files;
        return h;
    }
    bool Opened() const { return child->DataFile && child->FileName == well; }
};

TEST_F(Handed, OpenAtOnceWhenNothingRuns)
{
    HandedFiles handed;
    const platform::HandOverAnswer a = handed.Take(Files({well}));
    EXPECT_EQ(a.kind, platform::HandOverAnswer::Taken) << a.text.toStdString();
    EXPECT_FALSE(Opened());  // never inside the server's call
    EXPECT_TRUE(testsupport::WaitFor([&] { return Opened(); }));
}

TEST_F(Handed, WaitForTheJobThatHoldsTheDocument)
{
    HandedFiles handed;
    BusyScope download(child->DocumentBusy, "the download");
    const platform::HandOverAnswer a = handed.Take(Files({well}));
    EXPECT_EQ(a.kind, platform::HandOverAnswer::Later);
    EXPECT_TRUE(a.text.contains("the download")) << a.text.toStdString();
    // The events of a running job flow; the document stays the job's.
    bool spun = false;
    QTimer::singleShot(50, [&] { spun = true; });
    testsupport::WaitFor([&] { return spun; });
    EXPECT_FALSE(child->DataFile);
    download.End();
    EXPECT_TRUE(testsupport::WaitFor([&] { return Opened(); }));
}

TEST_F(Handed, WaitForTheWindowThatWaitsForAnAnswer)
{
    HandedFiles handed;
    QDialog question;
    question.setWindowTitle("Close");
    question.setModal(true);
    question.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &question);
    const platform::HandOverAnswer a = handed.Take(Files({well}));
    EXPECT_EQ(a.kind, platform::HandOverAnswer::Later);
    EXPECT_TRUE(a.text.contains("\"Close\"")) << a.text.toStdString();
    bool spun = false;
    QTimer::singleShot(50, [&] { spun = true; });
    testsupport::WaitFor([&] { return spun; });
    EXPECT_FALSE(child->DataFile);
    question.hide();
    EXPECT_TRUE(testsupport::WaitFor([&] { return Opened(); }));
}

TEST_F(Handed, WhatTheCommandLineWouldNotOpenIsRefused)
{
    const QString notes = dir.filePath("NOTES.TXT");
    ASSERT_TRUE(testsupport::WriteBytes(notes, "text"));
    const QString image = dir.filePath("QUELD.OSA");
    ASSERT_TRUE(testsupport::WriteBytes(image, "code"));
    HandedFiles handed;
    for (const QString& f : {notes, image}) {
        SCOPED_TRACE(f.toStdString());
        const platform::HandOverAnswer a = handed.Take(Files({f}));
        EXPECT_EQ(a.kind, platform::HandOverAnswer::Refused);
        EXPECT_TRUE(a.text.contains(f)) << a.text.toStdString();
    }
    platform::HandOver dumpAsData;
    dumpAsData.dumps << well;
    EXPECT_EQ(handed.Take(dumpAsData).kind, platform::HandOverAnswer::Refused);
}

// A second start with nothing to open brings the running window to the
// front: the main window, or the window that waits for an answer.
TEST_F(Handed, NothingToOpenBringsTheWindowToTheFront)
{
    TMainForm main;
    TMainForm* const oldMain = MainForm;
    MainForm = &main;
    main.show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(testsupport::WaitFor([&] { return QApplication::activeWindow() == &other; }));
    HandedFiles handed;
    platform::HandOver raise;
    raise.raise = true;
    EXPECT_EQ(handed.Take(raise).kind, platform::HandOverAnswer::Taken);
    EXPECT_TRUE(testsupport::WaitFor([&] { return QApplication::activeWindow() == &main; }));
    EXPECT_FALSE(child->DataFile);

    QDialog question(&main);
    question.setModal(true);
    question.show();
    other.activateWindow();
    ASSERT_TRUE(testsupport::WaitFor([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_EQ(handed.Take(raise).kind, platform::HandOverAnswer::Taken);
    EXPECT_TRUE(testsupport::WaitFor([&] { return QApplication::activeWindow() == &question; }));
    question.hide();
    MainForm = oldMain;
}

// The window a desktop start for a code image shows: what the file is and
// where it is flashed; OK ends it.
TEST(CodeImages, TheWindowSaysWhatTheFileIsAndWhereItGoes)
{
    QString shown;
    testsupport::ModalHand hand([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box->objectName() != "CodeImageBox")
            return false;
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    TellCodeImages({"/home/q/QUELD_JA.OSA"});
    EXPECT_TRUE(hand.Done());
    EXPECT_TRUE(shown.contains("/home/q/QUELD_JA.OSA was not opened")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("code image")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("JA board")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Flash Programming window")) << shown.toStdString();
}

}  // namespace
