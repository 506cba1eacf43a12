// The data window as the owner of the document: names and file types,
// opening every format, saving, the save question, undo and jumps, and the
// protections around them.
#include "app/AppCommandLine.h"
#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/GraphSetup.h"
#include "app/MakeHexData.h"
#include "app/ReadingsView.h"
#include "app/Utility.h"

#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "recording/DFileDAT.h"
#include "recording/DFileVN2.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/HexArray.h"
#include "recording/RawImageOpening.h"
#include "recording/XModemArray.h"
#include "recording/SaveGuard.h"
#include "test_childdocs.h"
#include "ModalSteps.h"
#include "TestSupport.h"

#include <QAction>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <functional>
#include <utility>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace childdocs;

namespace {

TEST(ChildNames, FileTypeRules)
{
    struct Case {
        const char* name;
        int code;
        const char* newName;
        int type;
    } cases[] = {
        {"/d/WELL", 0, "/d/WELL.VN2", 1},         // no extension: VN2
        {"/d/well.vn2", 0, "/d/well.vn2", 1},
        {"/d/well.dat", 0, "/d/well.dat", 2},
        {"/d/well.dld", 0, "/d/well.dld", 3},
        {"/d/well.fr", 0, "/d/well.fr", 10},
        {"/d/well.xyz", 0, "/d/well.xyz", 0},
        {"/d/well.vn2", 4, "/d/well.VKT", 4},      // All Files gives VKT
        {"/d/well.vn2", 9, "/d/well.TXT", 9},
        {"/d/well", 16, "/d/well.CSV", 16},
        {"/d/well.abc", 7, "/d/well.ABC", 7},      // a code without extension
        {"/d.x/well", 8, "/d.x/well.ASC", 8},      // a point in the folder is no extension
    };
    for (const Case& c : cases) {
        int type = -1;
        EXPECT_EQ(childnames::ApplyFileType(c.name, c.code, &type).toStdString(), c.newName) << c.name << c.code;
        EXPECT_EQ(type, c.type) << c.name << c.code;
    }
    EXPECT_EQ(childnames::SafeWellName("A/B:C?"), "A-B-C-");
    EXPECT_EQ(childnames::OrFileName(QDateTime(QDate(2009, 3, 5), QTime(14, 37, 9))), "ORFILE03051409");
    EXPECT_EQ(childnames::QtFilter("KESTROM Data Files (*.VN2)|*.VN2|All Files (*.*)|*.*"),
              "KESTROM Data Files (*.VN2 *.vn2);;All Files (*.*)");
}

TEST(ChildNames, AutomaticFileNameIsNumberedWhenTaken)
{
    QTemporaryDir dir;
    const QString old = settings::Current().SavePath;
    settings::Current().SavePath = dir.path() + "/";
    TVKTChild w;
    auto doc = Doc1();
    CopyText(doc->WellName, "A/B:C?");
    w.InstallDocument(doc.release(), true);
    const QString stem = "A-B-C- " + QDate::currentDate().toString("MMddyy");
    EXPECT_EQ(w.MakeAutoFileName(), QDir(dir.path()).filePath(stem + ".VN2"));
    EXPECT_EQ(w.FileType, 1);
    QFile(QDir(dir.path()).filePath(stem + ".VN2")).open(QIODevice::WriteOnly);
    EXPECT_EQ(w.MakeAutoFileName(), QDir(dir.path()).filePath(stem + "_001.VN2"));
    settings::Current().SavePath = old;
}

class ChildFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = std::make_unique<TVKTChild>();
        w->fileDialogHook = [this](const QString& title, const QString&, const QString& proposed, bool forSave,
                                   int* index) {
            dialogs << title + "|" + proposed;
            if (answers.empty())
                return QString();
            auto [name, filter] = answers.front();
            answers.pop_front();
            if (index && filter > 0)
                *index = filter;
            (void)forSave;
            return name;
        };
    }
    QString Path(const char* name) const { return QDir(dir.path()).filePath(name); }
    QString Write(const char* name)
    {
        auto doc = Doc2();
        const QString p = Path(name);
        const QString ext = childnames::UpperExtension(p);
        if (ext == ".VKT") {
            EXPECT_TRUE(doc->WriteFile(p.toStdString()));
        } else if (ext == ".DAT") {
            DFileDAT dat;
            EXPECT_TRUE(dat.FromVKT(doc.get()));
            EXPECT_TRUE(dat.WriteFile(p.toStdString()));
        } else {
            DFileVN2 vn2;
            EXPECT_TRUE(vn2.FromVKT(doc.get()));
            EXPECT_TRUE(vn2.WriteFile(p.toStdString()));
        }
        return p;
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<TVKTChild> w;
    QStringList dialogs;
    std::deque<std::pair<QString, int>> answers;  // name, filter index
};

TEST_F(ChildFiles, OpensEveryFormatByItsExtension)
{
    struct Case {
        const char* name;
        int type;
    } cases[] = {{"W.VN2", 1}, {"W.DLD", 1}, {"W.DAT", 2}, {"W.VKT", 4}};
    for (const Case& c : cases) {
        const QString p = Write(c.name);
        w->OpenNamedFile(nullptr, p);
        ASSERT_NE(w->DataFile, nullptr) << c.name;
        EXPECT_EQ(w->FileType, c.type) << c.name;
        EXPECT_EQ(w->FileName, p);
        EXPECT_EQ(w->DataFile->UsableRecords(), 5) << c.name;
        EXPECT_TRUE(w->Saved);
        EXPECT_EQ(w->UndoFile, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->Caption(), "QUELD Data - " + QString(c.name));
    }
}

TEST_F(ChildFiles, AFailedOpenKeepsTheDocument)
{
    const QString good = Write("GOOD.VKT");
    w->OpenNamedFile(nullptr, good);
    DFileVKT* before = w->DataFile;
    ASSERT_NE(before, nullptr);
    const QString bad = Path("BAD.VN2");
    ASSERT_TRUE(testsupport::WriteFileBytes(bad.toStdString(), "this is no data file at all"));
    for (const QString& name : {bad, Path("missing.DAT"), Path("picture.BMP"), Path("notes.xyz")}) {
        prompts.messages.clear();
        w->OpenNamedFile(nullptr, name);
        EXPECT_EQ(w->DataFile, before) << name.toStdString();
        EXPECT_EQ(w->FileName, good) << name.toStdString();
        EXPECT_EQ(w->FileType, 4);
        EXPECT_FALSE(prompts.messages.isEmpty()) << name.toStdString();
    }
    // Changes the save question was told to drop for the new file stay
    // unsaved when that file does not come (nor when the open is cancelled).
    for (const QString& name : {bad, Path("missing.DAT"), QString("open"), QString("import")}) {
        w->MarkSavedForTest(false);
        prompts.answers = {host::Answer::No};
        if (name == "open")
            w->FileOpen(nullptr);  // the dialog is cancelled
        else if (name == "import")
            w->ImportText(nullptr);  // the dialog is cancelled
        else
            EXPECT_FALSE(w->OpenNamedFile(nullptr, name));
        EXPECT_TRUE(prompts.answers.empty()) << name.toStdString();
        EXPECT_EQ(w->DataFile, before);
        EXPECT_FALSE(w->Saved) << name.toStdString();
        EXPECT_TRUE(w->Caption().endsWith(" (modified)")) << name.toStdString();
    }
    // A file that does come replaces them.
    prompts.answers = {host::Answer::No};
    EXPECT_TRUE(w->OpenNamedFile(nullptr, good));
    EXPECT_TRUE(w->Saved);
    prompts.answers = {host::Answer::Cancel};
    EXPECT_TRUE(w->QuerySave(nullptr));
}

// A DAT file whose records end before its count opens with the records
// it holds, and the window says, as a warning, that it is short.
TEST_F(ChildFiles, AShortDatFileOpensWithTheRecordsItHolds)
{
    const QString p = Write("SHORT.DAT");
    std::string bytes = testsupport::ReadFileBytes(p.toStdString());
    const size_t n = uint8_t(bytes.at(25 + 151)), c = uint8_t(bytes.at(25 + 152));
    const size_t stream = 227 + 29 * n + 56 * c, record = 6 + 4 * c;
    bytes.resize(stream + 3 * record + 2);
    ASSERT_TRUE(testsupport::WriteFileBytes(p.toStdString(), bytes));
    prompts.messages.clear();
    prompts.icons.clear();
    ASSERT_TRUE(w->OpenNamedFile(nullptr, p));
    ASSERT_NE(w->DataFile, nullptr);
    EXPECT_EQ(w->DataFile->UsableRecords(), 3);
    EXPECT_EQ(w->FileName, p);
    EXPECT_TRUE(w->Saved);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0], "Warning: Warning - the DAT file " + p +
                                       " is short: it announces 5 records but holds only 3 whole records (" +
                                       QString::number(3 * record + 2) + " of the " + QString::number(5 * record) +
                                       " bytes of records).  The records it holds were opened.");
    EXPECT_EQ(prompts.icons, QList<host::Icon>{host::Icon::Warning});
}

// The window starts hidden and captioned "QUELD Data"; shown with a
// document it is centred on the screen; Escape in its table closes it
// (hides it), as File > Close does, and the document stays in memory.
TEST_F(ChildFiles, EscapeHidesTheWindowAndKeepsTheDocument)
{
    EXPECT_EQ(w->Caption(), "QUELD Data");
    EXPECT_FALSE(w->isVisible());
    const QString p = Write("W.VKT");
    ASSERT_TRUE(w->OpenNamedFile(nullptr, p));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QPoint mid = w->screen()->availableGeometry().center();
    EXPECT_LE((w->frameGeometry().center() - mid).manhattanLength(), 4) << "centred on the screen";
    DFileVKT* doc = w->DataFile;
    w->VKTChildTable->setFocus();
    QTest::keyClick(w->VKTChildTable, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->DataFile, doc);
    w->ShowData();
    EXPECT_TRUE(w->isVisible());
    w->ChildCloseItem->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->DataFile, doc);
}

TEST_F(ChildFiles, SaveWritesTheFormatOfTheExtension)
{
    const QString p = Write("W.DAT");
    w->OpenNamedFile(nullptr, p);
    w->DataFile->Column(0)->Values[0] = 4321.0;
    w->MarkSavedForTest(false);
    ASSERT_TRUE(w->SaveFile(w->FileSaveItem));
    EXPECT_TRUE(w->Saved);
    EXPECT_EQ(w->DataFile->Saved, 1);
    TVKTChild other;
    other.OpenNamedFile(nullptr, p);
    ASSERT_NE(other.DataFile, nullptr);
    EXPECT_NEAR(other.DataFile->Column(0)->Values[0], 4321.0, 0.01);
}

// A disk that refuses every write.
class FullDisk : public SaveOutput {
public:
    long Write(int, const char*, std::size_t) override
    {
        errno = ENOSPC;
        return -1;
    }
};

TEST_F(ChildFiles, AFailedSaveKeepsTheDataUnsavedAndTheOldFile)
{
    const QString p = Write("W.VKT");
    const std::string oldBytes = testsupport::ReadFileBytes(p.toStdString());
    w->OpenNamedFile(nullptr, p);
    w->DataFile->Column(0)->Values[0] = 1.0;
    w->MarkSavedForTest(false);
    FullDisk full;
    SetSaveOutput(&full);
    EXPECT_FALSE(w->SaveFile(w->FileSaveItem));
    SetSaveOutput(nullptr);
    EXPECT_FALSE(w->Saved);
    EXPECT_TRUE(w->Caption().endsWith(" (modified)"));
    EXPECT_FALSE(prompts.messages.isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(p.toStdString()), oldBytes);

    // The save question: a failed save stops the caller.
    SetSaveOutput(&full);
    prompts.answers = {host::Answer::Yes};
    EXPECT_FALSE(w->QuerySave(nullptr));
    SetSaveOutput(nullptr);
    EXPECT_FALSE(w->Saved);
}

// Save As through its real dialog onto a disk that refuses the write: the
// document keeps its file, its name and its saved state (an unedited one
// is not "(modified)" afterwards, an edited one stays so).
TEST_F(ChildFiles, AFailedSaveAsLeavesTheDocumentAsItWas)
{
    const QString p = Write("W.VKT");
    const std::string oldBytes = testsupport::ReadFileBytes(p.toStdString());
    const QString target = Path("NEW.VN2");
    w->fileDialogHook = nullptr;
    for (bool edited : {false, true}) {
        const std::string at = edited ? "edited" : "unedited";
        w->MarkSavedForTest(true);
        ASSERT_TRUE(w->OpenNamedFile(nullptr, p)) << at;
        if (edited) {
            w->DataFile->Column(0)->Values[0] = 1.0;
            w->MarkSavedForTest(false);
        }
        const QString caption = w->Caption();
        EXPECT_EQ(caption.endsWith(" (modified)"), edited) << at;
        FullDisk full;
        SetSaveOutput(&full);
        {
            testsupport::ModalSteps person({[&](QWidget* m) {
                auto* d = qobject_cast<QFileDialog*>(m);
                if (!d)
                    return false;
                EXPECT_EQ(d->windowTitle(), "Save QUELD Data as...");
                d->selectFile(target);
                static_cast<QDialog*>(d)->accept();
                return true;
            }});
            w->FileSaveAsItem->trigger();
            EXPECT_TRUE(person.Done()) << at;
        }
        SetSaveOutput(nullptr);
        EXPECT_EQ(w->Saved, !edited) << at;
        EXPECT_EQ(w->Caption(), caption) << at;
        EXPECT_EQ(w->FileName, p) << at;
        EXPECT_FALSE(QFile::exists(target)) << at;
        EXPECT_EQ(testsupport::ReadFileBytes(p.toStdString()), oldBytes) << at;
        EXPECT_TRUE(prompts.messages.join("\n").contains("No space left on device")) << prompts.messages.join("\n").toStdString();
        prompts.messages.clear();
    }
}

TEST_F(ChildFiles, SaveQuestion)
{
    const QString p = Write("W.VKT");
    w->OpenNamedFile(nullptr, p);
    EXPECT_TRUE(w->QuerySave(nullptr));  // nothing to ask
    EXPECT_TRUE(prompts.questions.isEmpty());

    w->MarkSavedForTest(false);
    DFileVKT* doc = w->DataFile;
    // Cancel: an open is stopped and the document stays.
    prompts.answers = {host::Answer::Cancel};
    answers = {{Write("OTHER.VKT"), 1}};
    w->FileOpen(nullptr);
    EXPECT_EQ(w->DataFile, doc);
    EXPECT_EQ(prompts.questions,
              QStringList{"Close: Changes have been made to data in memory -- do you wish to save?"});
    EXPECT_TRUE(dialogs.isEmpty());  // the open dialog never showed
    // No: not asked again until the next change.
    prompts.answers = {host::Answer::No};
    EXPECT_TRUE(w->QuerySave(nullptr));
    EXPECT_TRUE(w->QuerySave(nullptr));
    EXPECT_EQ(prompts.questions.size(), 2);
}

TEST_F(ChildFiles, SaveWithNowhereToWriteGoesToSaveAs)
{
    // A .DLD opened from disk, saved from the menu or from the save
    // question: Save As is asked, and a .DLD name there is refused.
    const QString dld = Write("W.DLD");
    w->OpenNamedFile(nullptr, dld);
    w->MarkSavedForTest(false);
    answers = {{Path("AGAIN.DLD"), 4}, {Path("NEWNAME"), 2}};
    prompts.answers = {host::Answer::Yes};
    EXPECT_TRUE(w->QuerySave(nullptr));
    EXPECT_EQ(dialogs.size(), 2);
    EXPECT_EQ(w->FileName, Path("NEWNAME.VN2"));
    EXPECT_TRUE(QFile::exists(Path("NEWNAME.VN2")));
    EXPECT_FALSE(QFile::exists(Path("AGAIN.DLD")));
    EXPECT_TRUE(w->Saved);

    // Save As with "All Files": a VKT file.
    answers = {{Path("ALL.xyz"), 5}};
    EXPECT_TRUE(w->SaveAs(w->FileSaveAsItem));
    EXPECT_EQ(w->FileName, Path("ALL.VKT"));
    EXPECT_EQ(w->FileType, 4);
    EXPECT_TRUE(QFile::exists(Path("ALL.VKT")));

    // Cancel in Save As restores the name.
    answers.clear();
    EXPECT_FALSE(w->SaveAs(w->FileSaveAsItem));
    EXPECT_EQ(w->FileName, Path("ALL.VKT"));
}

TEST_F(ChildFiles, SaveAsAsksBeforeReplacing)
{
    const QString p = Write("W.VN2");
    const QString target = Write("TAKEN.VKT");
    const std::string before = testsupport::ReadFileBytes(target.toStdString());
    w->OpenNamedFile(nullptr, p);
    w->DataFile->Column(0)->Values[0] = 77.0;
    // No to the overwrite question: the dialog comes again; Cancel there.
    prompts.answers = {host::Answer::No};
    answers = {{target, 5}};
    EXPECT_FALSE(w->SaveAs(nullptr));
    EXPECT_EQ(testsupport::ReadFileBytes(target.toStdString()), before);
    EXPECT_EQ(w->FileName, p);
    EXPECT_EQ(dialogs.size(), 2);
}

// Save As through its real dialog onto an existing file: one question, the
// save guard's, not the dialog's own as well; Yes replaces the file and
// keeps the old one as the .BAK copy.
TEST_F(ChildFiles, SaveAsOverAnExistingFileAsksOnce)
{
    const QString p = Write("W.VN2");
    const QString target = Write("TAKEN.VN2");
    const std::string before = testsupport::ReadFileBytes(target.toStdString());
    ASSERT_TRUE(w->OpenNamedFile(nullptr, p));
    w->DataFile->Column(0)->Values[0] = 77.0;
    w->MarkSavedForTest(false);
    w->fileDialogHook = nullptr;
    prompts.answers = {host::Answer::Yes};
    QStringList seen;
    {
        // A dialog no step takes (an overwrite question of the file
        // dialog's own) fails the test.
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* d = qobject_cast<QFileDialog*>(m);
            if (!d)
                return false;
            d->selectFile(target);
            // Accepted from the event loop, so that a question it raises
            // is one more modal dialog here.
            QMetaObject::invokeMethod(d, &QDialog::accept, Qt::QueuedConnection);
            return true;
        }}, 400);
        EXPECT_TRUE(w->SaveAs(w->FileSaveAsItem));
        seen = person.Seen();
    }
    EXPECT_EQ(seen, QStringList{"Save QUELD Data as..."});
    EXPECT_EQ(prompts.questions, QStringList{"File exists: File " + target + " already exists.  Overwrite?"});
    EXPECT_EQ(w->FileName, target);
    EXPECT_TRUE(w->Saved);
    EXPECT_EQ(testsupport::ReadFileBytes(Path("TAKEN.BAK").toStdString()), before);
    EXPECT_NE(testsupport::ReadFileBytes(target.toStdString()), before);
}

TEST_F(ChildFiles, EditsUndoAndJumps)
{
    const QString p = Write("W.VKT");
    w->OpenNamedFile(nullptr, p);
    w->show();
    EXPECT_FALSE(w->UndoFile);
    w->SetTopRow(5);
    // Two edits: undo restores the document before the second.
    DFileVKT* first = w->DataFile->CopyRange(1, 2, 2, 0);
    w->ReplaceData(first);
    EXPECT_EQ(w->TopRow(), 2);  // back to the first data row
    EXPECT_FALSE(w->Saved);
    EXPECT_TRUE(w->Caption().endsWith(" (modified)"));
    DFileVKT* second = w->DataFile->CopyRange(1, 1, 1, 0);
    w->ReplaceData(second);
    EXPECT_EQ(w->DataFile->UsableRecords(), 3);
    EXPECT_EQ(w->UndoFile, first);
    w->ChildUndoItemClick();
    EXPECT_EQ(w->DataFile, first);
    EXPECT_EQ(w->UndoFile, nullptr);
    EXPECT_FALSE(w->Saved);

    // Undo after one edit of freshly loaded data restores the saved state.
    prompts.answers = {host::Answer::No};
    w->OpenNamedFile(nullptr, p);
    ASSERT_EQ(w->DataFile->UsableRecords(), 5);
    w->ReplaceData(w->DataFile->CopyRange(1, 1, 1, 0));
    w->ChildUndoItemClick();
    EXPECT_TRUE(w->Saved);
    EXPECT_FALSE(w->Caption().endsWith(" (modified)"));

    // Jumps: record n goes to the first data row; the maximum to the second.
    w->RecalcData();
    for (int n : {1, 3, 5}) {
        w->jumpDialogHook = [n](TPictureMessage& d) {
            EXPECT_EQ(d.Tag, 5);
            d.SetValue(n);
            return true;
        };
        w->ChildGotoItemClick();
        EXPECT_EQ(w->TopRow(), n + 1);
    }
    w->jumpDialogHook = [](TPictureMessage& d) {
        d.SetValue(0);
        return true;
    };
    w->ChildGotoItemClick();
    EXPECT_EQ(w->TopRow(), 2);
    EXPECT_TRUE(prompts.messages.contains("Jump Error: Record number entered is too low."));
    // Cancel in the jump dialog moves nothing.
    w->SetTopRow(4);
    w->jumpDialogHook = [](TPictureMessage& d) {
        d.SetValue(5);
        return false;
    };
    w->ChildGotoItemClick();
    EXPECT_EQ(w->TopRow(), 4);
    // Undo is gone after the undo: a second one changes nothing.
    DFileVKT* now = w->DataFile;
    w->ChildUndoItemClick();
    EXPECT_EQ(w->DataFile, now);
    w->EditJumpMaxItemClick();
    EXPECT_EQ(w->TopRow(), w->DataFile->Column(0)->Max.RecordNumber);
    EXPECT_EQ(w->DataFile->Column(0)->Max.RecordNumber, 5);
}

// A one-column document of n records, 10 s apart.
std::unique_ptr<DFileVKT> Records(int n)
{
    const int32_t d = DMYToDate(3, 5, 2009);
    std::vector<Rec> recs;
    for (int i = 0; i < n; ++i)
        recs.push_back({i + 1, uint32_t(i * 1000), d, 3600 + 10 * i, {1000.0 + i}});
    return Make("WELL", "1", 0, 1000, 1, {{"PRESSURE", "PSIA", 0, 10000, 0}}, recs);
}

TEST_F(ChildFiles, UndoTellsWhetherTheFileHoldsTheRestoredData)
{
    w->fileDialogHook = nullptr;
    const QString p = Path("TEN.VN2");
    // Deletes records from..to through the Edit menu's dialog.
    auto erase = [&](int from, int to) {
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* f = qobject_cast<TUtilityForm*>(m);
            if (!f)
                return false;
            f->FromRecord->setText(QString::number(from));
            f->ToRecord->setText(QString::number(to));
            f->ButtonOK->click();
            return true;
        }});
        w->EditItems[0]->trigger();
    };
    struct Case {
        const char* steps;  // e: delete 3 records, s: Save File
        int records;        // after the undo
        bool saved;         // after the undo
        int onDisk;         // records in the file
    } cases[] = {
        {"e", 10, true, 10},    // the file still holds the loaded data
        {"es", 10, false, 7},   // saved after the copy was taken
        {"ese", 7, true, 7},    // the copy is what was saved
        {"eses", 7, false, 4},
    };
    for (const Case& c : cases) {
        {
            DFileVN2 vn2;
            auto doc = Records(10);
            ASSERT_TRUE(vn2.FromVKT(doc.get()));
            ASSERT_TRUE(vn2.WriteFile(p.toStdString()));
        }
        prompts.answers = {host::Answer::No};
        ASSERT_TRUE(w->OpenNamedFile(nullptr, p)) << c.steps;
        for (const char* s = c.steps; *s; ++s) {
            if (*s == 'e')
                erase(2, 4);
            else
                w->FileSaveItem->trigger();
        }
        w->EditMenuClick();
        ASSERT_TRUE(w->ChildUndoItem->isEnabled()) << c.steps;
        w->ChildUndoItem->trigger();
        EXPECT_EQ(w->DataFile->RecordCount, c.records) << c.steps;
        EXPECT_EQ(w->Saved, c.saved) << c.steps;
        EXPECT_EQ(w->Caption().endsWith(" (modified)"), !c.saved) << c.steps;
        // Closing asks exactly when the file differs from the window.
        prompts.questions.clear();
        prompts.answers = {host::Answer::Cancel};
        EXPECT_EQ(w->QuerySave(nullptr), c.saved) << c.steps;
        EXPECT_EQ(prompts.questions.size(), c.saved ? 0 : 1) << c.steps;
        DFileVKT disk;
        ASSERT_TRUE(DFileVN2::ReadInto(disk, p.toStdString()));
        EXPECT_EQ(disk.RecordCount, c.onDisk) << c.steps;
    }
}

TEST_F(ChildFiles, AnEditSetsUpTheGraphItWasShownAs)
{
    struct Case {
        int shownAs;  // the kind set up before the edit (0: never graphed)
        int kind;
        const char* title;
    } cases[] = {{0, kGraphSensor, "QUELD Graph of WELL"},
                 {kGraphSensor, kGraphSensor, "QUELD Graph of WELL"},
                 {kGraphFlow, kGraphFlow, "QUELD Flow Graph of WELL"}};
    for (const Case& c : cases) {
        // A pressure column, a flow column and a production column.
        std::vector<Rec> recs;
        for (int i = 0; i < 10; ++i)
            recs.push_back({i + 1, uint32_t(i * 1000), DMYToDate(3, 5, 2009), 3600 + 10 * i, {1000.0 + i, 5.0 + i, 0.1 * i}});
        auto d = Make("WELL", "1", 0, 1000, 3,
                      {{"PRESSURE", "PSIA", 0, 10000, 0}, {"FLOW", "Mcf/d", 0, 0, KindFlow},
                       {"Cum. Prod.", "MMcf", 0, 0, KindProduction}},
                      recs);
        w->InstallDocument(d.release(), true);
        if (c.shownAs)
            ResetFileGraph(w->DataFile, c.shownAs);
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* f = qobject_cast<TUtilityForm*>(m);
            if (!f)
                return false;
            f->FromRecord->setText("2");
            f->ToRecord->setText("3");
            f->ButtonOK->click();
            return true;
        }});
        w->EditItems[0]->trigger();
        ASSERT_EQ(w->DataFile->RecordCount, 8) << c.shownAs;
        const RepGraph& g = w->DataFile->Graph;
        EXPECT_EQ(g.GraphKind, c.kind) << c.shownAs;
        EXPECT_EQ(g.Title, c.title) << c.shownAs;
        EXPECT_EQ(g.LastRecord, 8) << c.shownAs;
        if (c.kind == kGraphFlow) {
            EXPECT_EQ(TextOf(g.Channel[0].Name), "FLOW");
            EXPECT_EQ(g.Channel[1].Column, 3);
        }
    }
}

// Every document the window is given, imported or installed (an opened
// file, a download), opens at its first record, wherever the document
// before it was scrolled to.
TEST_F(ChildFiles, AnotherDocumentOpensAtItsFirstRecord)
{
    const auto import = [this] {
        std::string text;
        for (int i = 0; i < 250; ++i)
            text += std::to_string(i * 0.1) + " " + std::to_string(1000 + i) + ".0\n";
        const QString name = Path("MANY.TXT");
        testsupport::WriteFileBytes(name.toStdString(), text);
        answers = {{name, 1}};
        testsupport::ModalSteps person({[](QWidget* m) {
            auto* f = qobject_cast<TASCIIForm*>(m);
            if (!f)
                return false;
            f->ASCIIButtonOK->click();
            return true;
        }});
        w->ImportText();
        EXPECT_TRUE(person.Done()) << person.Seen().join(", ").toStdString();
    };
    const auto install = [this] { w->InstallDocument(Records(250).release(), true); };
    for (const auto& [how, give] : {std::pair<const char*, std::function<void()>>{"import", import}, {"install", install}}) {
        SCOPED_TRACE(how);
        w->InstallDocument(Records(300).release(), true);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        auto* t = qobject_cast<ReadingsTable*>(w->VKTChildTable);
        ASSERT_TRUE(t);
        t->RecordBar()->setValue(200);
        ASSERT_EQ(t->TopRecord(), 200);
        give();
        ASSERT_NE(w->DataFile, nullptr);
        EXPECT_EQ(w->DataFile->UsableRecords(), 250);
        EXPECT_EQ(t->TopRecord(), 0);
        EXPECT_EQ(t->RecordBar()->value(), 0);
        EXPECT_EQ(w->TopRow(), 2);
    }
}

TEST_F(ChildFiles, JumpToRecordPutsItAtTheTopEvenTheLast)
{
    w->InstallDocument(Records(300).release(), true);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    auto* t = qobject_cast<ReadingsTable*>(w->VKTChildTable);
    ASSERT_TRUE(t);
    QScrollBar* bar = t->RecordBar();
    auto jump = [&](int n) {
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* d = qobject_cast<TPictureMessage*>(m);
            if (!d)
                return false;
            EXPECT_EQ(d->Tag, 300);
            d->PictureField->setText(QString::number(n));
            // Back into the field from the keyboard: the caret at the end,
            // nothing selected (typing adds digits).
            d->PictureButtonOK->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(d->PictureButtonOK, Qt::Key_Backtab, Qt::ShiftModifier);
            QCoreApplication::processEvents();
            EXPECT_TRUE(d->PictureField->hasFocus());
            EXPECT_FALSE(d->PictureField->hasSelectedText());
            EXPECT_EQ(d->PictureField->cursorPosition(), d->PictureField->text().size());
            d->PictureButtonOK->click();
            return true;
        }});
        w->ChildGotoItem->trigger();
        QCoreApplication::processEvents();
    };
    ASSERT_LT(t->WholeRows(), 100);  // far fewer rows in sight than records
    for (int n : {1, 150, 278, 290, 299, 300, 1}) {
        jump(n);
        EXPECT_EQ(w->TopRow(), n + 1) << n;
        EXPECT_EQ(t->TopRecord(), n - 1) << n;  // record n in the first data row
    }
    jump(300);
    // The last record stays at the top when the window grows, and the
    // scroll bar's end is the same place.
    w->resize(w->width(), w->height() + 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(t->TopRecord(), 299);
    bar->setValue(0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(t->TopRecord(), 299);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(t->TopRecord(), 298);

    // Typed and ended with Enter: a number out of range is said and set to
    // the nearest record, which the jump then shows.
    struct Typed {
        const char* text;
        int record;
        const char* message;
    } typed[] = {{"0", 1, "Jump Error: Record number entered is too low."},
                 {"301", 300, "Jump Error: Record number entered is too high."},
                 {"42", 42, nullptr}};
    for (const Typed& c : typed) {
        prompts.messages.clear();
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* d = qobject_cast<TPictureMessage*>(m);
            if (!d)
                return false;
            d->PictureField->setFocus();
            d->PictureField->clear();
            QTest::keyClicks(d->PictureField, c.text);
            QTest::keyClick(d->PictureField, Qt::Key_Return);
            return true;
        }});
        w->ChildGotoItem->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(t->TopRecord(), c.record - 1) << c.text;
        EXPECT_EQ(prompts.messages, c.message ? QStringList{c.message} : QStringList{}) << c.text;
    }
}

// Asked by the raw image's load once the file is open: writes more to
// the file then, as a download still writing it does.
class AppendsOnceOpen : public HexArrayHost {
public:
    AppendsOnceOpen(std::string file, std::string more) : file_(std::move(file)), more_(std::move(more))
    {
        SetDefaultHexArrayHost(this);
    }
    ~AppendsOnceOpen() override { SetDefaultHexArrayHost(nullptr); }
    bool AllowSCADA() const override
    {
        if (!appended_.exchange(true))
            std::ofstream(file_, std::ios::binary | std::ios::app) << more_;
        return false;
    }
    bool Appended() const { return appended_; }

private:
    std::string file_, more_;
    mutable std::atomic<bool> appended_{false};
};

// A raw image still being written when it opens is read as it was when
// opened, and the window says that it changed.
TEST_F(ChildFiles, ARawImageWrittenWhileItOpensIsReadAsItWasAndSaysSo)
{
    const QString fr = Path("QUELDII.FR");
    ASSERT_TRUE(WriteRawImage(fr.toStdString(), {100.0, 100.5, 100.25, 101.0}, 12));
    const size_t size = testsupport::ReadFileBytes(fr.toStdString()).size();
    prompts.messages.clear();
    {
        AppendsOnceOpen download(fr.toStdString(), ":1000000001020304050607080910111213141516C8\r\nmore to come\r\n");
        ASSERT_TRUE(w->OpenNamedFile(nullptr, fr));
        EXPECT_TRUE(download.Appended());
    }
    ASSERT_NE(w->DataFile, nullptr);
    EXPECT_EQ(w->DataFile->UsableRecords(), 4);
    EXPECT_NEAR(w->DataFile->Column(0)->Values[3], 101.0, 1e-4);
    EXPECT_EQ(prompts.messages, QStringList{"Warning: " + fr + ": it changed while it was read: the " +
                                            QString::number(size) +
                                            " bytes it had when opened were read, not what was written to it since."});
}

TEST_F(ChildFiles, OpensARawImageThroughTheDecoder)
{
    const QString fr = Path("QUELDII.FR");
    ASSERT_TRUE(WriteRawImage(fr.toStdString(), {100.0, 100.5, 100.25, 101.0}, 12));

    w->OpenNamedFile(nullptr, fr);
    ASSERT_NE(w->DataFile, nullptr);
    EXPECT_EQ(w->FileType, 10);
    EXPECT_TRUE(w->Saved);
    ASSERT_EQ(w->DataFile->UsableRecords(), 4);
    EXPECT_NEAR(w->DataFile->Column(0)->Values[2], 100.25, 1e-4);
    EXPECT_EQ(w->DataFile->Records->Times[3], 3000u);
    EXPECT_EQ(w->DataFile->StartDate, DMYToDate(1, 6, 2024));
    EXPECT_EQ(w->DataFile->Column(0)->Max.RecordNumber, 4);  // extremes computed

    // Save cannot write an .FR name: Save As is asked (cancelled here).
    w->MarkSavedForTest(false);
    const int before = dialogs.size();
    EXPECT_FALSE(w->SaveFile(w->FileSaveItem));
    EXPECT_EQ(dialogs.size(), before + 1);
    EXPECT_EQ(testsupport::ReadFileBytes(fr.toStdString()).substr(0, 1), ":");

    // A raw image with a damaged line opens from its good lines and says
    // how many were skipped.
    {
        std::string text = testsupport::ReadFileBytes(fr.toStdString());
        const size_t firstEnd = text.find('\n');
        ASSERT_NE(firstEnd, std::string::npos);
        text.insert(firstEnd + 1, ":10000000DAMAGED\r\n");
        const QString damaged = Path("DAMAGED.FR");
        testsupport::WriteFileBytes(damaged.toStdString(), text);
        prompts.messages.clear();
        w->MarkSavedForTest(true);
        w->OpenNamedFile(nullptr, damaged);
        ASSERT_NE(w->DataFile, nullptr);
        EXPECT_EQ(w->FileName, damaged);
        EXPECT_EQ(w->DataFile->UsableRecords(), 4);
        EXPECT_TRUE(prompts.messages.join('\n').contains("1 damaged line(s)")) << prompts.messages.join('\n').toStdString();
        w->OpenNamedFile(nullptr, fr);
        ASSERT_EQ(w->FileName, fr);
    }

    // A raw image that is no Intel HEX keeps the document.
    DFileVKT* doc = w->DataFile;
    const QString bad = Path("BAD.FR");
    testsupport::WriteFileBytes(bad.toStdString(), "garbage\r\n");
    prompts.answers = {host::Answer::No};
    w->OpenNamedFile(nullptr, bad);
    EXPECT_EQ(w->DataFile, doc);
    EXPECT_EQ(w->FileName, fr);
}

// What a download that did not finish kept opens as far as it goes: a
// download image holding fewer bytes than its head announces, and an Intel
// HEX text cut before its end record. Each gives the readings of the bytes
// it has and says it is short.
TEST_F(ChildFiles, AShortRawDownloadOpensAsFarAsItGoesAndSaysSo)
{
    std::vector<double> values;
    for (int i = 0; i < 40; ++i)
        values.push_back(100.0 + 0.25 * ((i * 37) % 23) - 0.5 * (i % 3));
    MemoryImageBuilder b;
    StartRecordFields f;
    f.Year = 2024;
    f.Month = 6;
    f.Day = 1;
    f.IntervalHundredths = 1000;
    f.FirstValue = 100.0;
    ASSERT_TRUE(b.StartRecord(f));
    const size_t head = b.Data().size();
    for (double v : values) {
        ReadingFields r;
        r.Channel0 = v;
        ASSERT_TRUE(b.Reading(r));
    }
    const size_t half = head + (b.Data().size() - head) / 2;
    b.Erased();
    const std::vector<uint8_t>& all = b.Data();
    std::string fx = {0, 0, 0, char(all.size() & 0xFF), char((all.size() >> 8) & 0xFF), char((all.size() >> 16) & 0xFF)};
    fx.append(reinterpret_cast<const char*>(all.data()), half);
    ASSERT_TRUE(testsupport::WriteFileBytes(Path("QUELDII-PARTIAL.FX").toStdString(), fx));

    const QString whole = Path("WHOLE.FR");
    ASSERT_TRUE(childdocs::WriteRawImage(whole.toStdString(), values));
    std::string text = testsupport::ReadFileBytes(whole.toStdString());
    const size_t end = text.find(":00000001FF");
    ASSERT_NE(end, std::string::npos);
    text.erase(end);
    // Cut in the middle of a line, as a line that went dead leaves it.
    text.erase(text.size() / 2);
    ASSERT_TRUE(testsupport::WriteFileBytes(Path("QUELDII-PARTIAL.FR").toStdString(), text));

    struct Case { const char* name; const char* says; };
    for (const Case& c : {Case{"QUELDII-PARTIAL.FX", "bytes its head announces"}, Case{"QUELDII-PARTIAL.FR", "cut short"}}) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        w->MarkSavedForTest(true);
        ASSERT_TRUE(w->OpenNamedFile(nullptr, Path(c.name))) << prompts.messages.join('\n').toStdString();
        ASSERT_NE(w->DataFile, nullptr);
        EXPECT_EQ(w->FileName, Path(c.name));
        const int n = w->DataFile->UsableRecords();
        EXPECT_GT(n, 0);
        EXPECT_LT(n, int(values.size()));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(w->DataFile->Column(0)->Values[size_t(i)], values[size_t(i)], 1e-4) << i;
        const QString told = prompts.messages.join('\n');
        EXPECT_TRUE(told.contains("is short") && told.contains(c.says)) << told.toStdString();
    }
}

// A raw image the command line opens is read on a thread of its own while
// the program starts. The window takes that document when it opens the
// same file, once; an opening of another file is dropped and the file
// asked for is read as it is.
TEST_F(ChildFiles, ARawImageOpenedAheadIsTakenByTheOpenOfThatFile)
{
    auto writeImage = [](const QString& name, const std::vector<double>& values) {
        ASSERT_TRUE(WriteRawImage(name.toStdString(), values));
    };
    const QString fr = Path("AHEAD.FR"), other = Path("OTHER.FR");
    writeImage(fr, {100.0, 100.5, 100.25});
    writeImage(other, {200.0, 201.0});

    // Only a raw image after /OF: is opened ahead, by its whole name.
    EXPECT_EQ(StartOpeningRawImage({"kestrom", "/OF:" + Write("WELL.VN2")}), nullptr);
    EXPECT_EQ(StartOpeningRawImage({"kestrom", "/NE"}), nullptr);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    std::unique_ptr<RawImageOpening> ahead = StartOpeningRawImage({"kestrom", "/OF:ahead.fr", "/OF:OTHER.FR"});
    QDir::setCurrent(cwd);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->FileName(), TVKTChild::OpeningName(Path("ahead.fr")));
    ahead = StartOpeningRawImage({"kestrom", "/OF:" + fr});
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->FileName(), TVKTChild::OpeningName(fr));

    // Taken for the open of its file: the very document opened ahead.
    ahead->Wait();
    const DFileVKT* early = ahead->Document();
    ASSERT_NE(early, nullptr);
    w->SetEarlyOpening(std::move(ahead));
    ASSERT_TRUE(w->OpenNamedFile(nullptr, fr));
    EXPECT_EQ(w->DataFile, early);
    EXPECT_EQ(w->DataFile->UsableRecords(), 3);
    EXPECT_NEAR(w->DataFile->Column(0)->Values[2], 100.25, 1e-4);
    EXPECT_EQ(w->FileType, 10);
    EXPECT_EQ(w->FileName, fr);
    EXPECT_TRUE(w->Saved);
    // Taken once: the next open reads the file again.
    ASSERT_TRUE(w->OpenNamedFile(nullptr, fr));
    EXPECT_NE(w->DataFile, early);
    EXPECT_EQ(w->DataFile->UsableRecords(), 3);

    // A file written after it was opened ahead (a download of the same
    // run that wrote it anew) is read as it is now.
    ahead = StartOpeningRawImage({"kestrom", "/OF:" + fr});
    ahead->Wait();
    writeImage(fr, {1.0});
    w->SetEarlyOpening(std::move(ahead));
    ASSERT_TRUE(w->OpenNamedFile(nullptr, fr));
    EXPECT_EQ(w->DataFile->UsableRecords(), 1);

    // Opened ahead for another file: not taken, and gone afterwards.
    writeImage(fr, {100.0, 100.5, 100.25});
    w->SetEarlyOpening(std::make_unique<RawImageOpening>(TVKTChild::OpeningName(fr)));
    ASSERT_TRUE(w->OpenNamedFile(nullptr, other));
    EXPECT_EQ(w->DataFile->UsableRecords(), 2);
    writeImage(fr, {5.0, 6.0, 7.0, 8.0});
    ASSERT_TRUE(w->OpenNamedFile(nullptr, fr));
    EXPECT_EQ(w->DataFile->UsableRecords(), 4);

    // A failed opening ahead says what a failed open says.
    const QString bad = Path("BAD.FR");
    testsupport::WriteFileBytes(bad.toStdString(), "garbage\r\n");
    ahead = std::make_unique<RawImageOpening>(TVKTChild::OpeningName(bad));
    ahead->Wait();
    w->SetEarlyOpening(std::move(ahead));
    DFileVKT* doc = w->DataFile;
    prompts.messages.clear();
    EXPECT_FALSE(w->OpenNamedFile(nullptr, bad));
    EXPECT_EQ(w->DataFile, doc);
    EXPECT_EQ(w->FileName, fr);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("Cannot read the raw image " + bad + ": it is not Intel HEX: line 1: "))
        << prompts.messages[0].toStdString();
}

TEST_F(ChildFiles, TheDownloadRoadReachesTheWindow)
{
    host::DataWindow& dw = host::dataWindow();
    auto doc = Doc1();
    DFileVKT* raw = doc.get();
    dw.ReplaceData(doc.release());
    EXPECT_EQ(dw.DataFile(), raw);
    EXPECT_EQ(w->DataFile, raw);
    dw.SetFileName(Path("DL"));
    dw.SetFileType(host::FileTypeDLD);
    EXPECT_EQ(w->FileName, Path("DL.DLD"));
    dw.SetSaved(false);
    EXPECT_FALSE(dw.Saved());
    // The download road saves a .DLD in the VN2 format.
    EXPECT_TRUE(w->SaveFile(nullptr));
    EXPECT_TRUE(QFile::exists(Path("DL.DLD")));
    DFileVN2 back;
    EXPECT_TRUE(back.ReadFile(Path("DL.DLD").toStdString()));
    dw.ReplaceData(nullptr);
    EXPECT_EQ(w->DataFile, nullptr);
}

// A download whose Save As was cancelled, saved later with File > Save:
// its read-only .DLD lands beside the .VN2, as for a download saved at
// once (an earlier .DLD of the name is never replaced); a file that is no
// download gets none.
TEST_F(ChildFiles, ALaterSaveOfADownloadWritesItsDld)
{
    struct Case { const char* name; bool download; bool dldTaken; const char* dld; };
    const Case cases[] = {
        {"late", true, false, "late.DLD"},
        {"taken", true, true, "taken_001.DLD"},
        {"plain", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dldTaken) {
            ASSERT_TRUE(testsupport::WriteFileBytes((Path(c.name) + ".DLD").toStdString(), "old"));
        }
        // Each one a new window's, untitled.
        SetUp();
        host::DataWindow& dw = host::dataWindow();
        dw.ReplaceData(Doc1().release());
        dw.SetSaved(false);
        if (c.download)
            dw.KeepAsDownload({});
        answers = {{Path(c.name) + ".VN2", 1}};
        ASSERT_TRUE(w->SaveFile(w.get())) << prompts.messages.join('\n').toStdString();
        EXPECT_TRUE(QFile::exists(Path(c.name) + ".VN2"));
        QStringList dlds = QDir(dir.path()).entryList({QString(c.name) + "*.DLD"}, QDir::Files);
        if (c.dldTaken)
            dlds.removeAll(QString(c.name) + ".DLD");
        if (!c.dld) {
            EXPECT_TRUE(dlds.isEmpty()) << dlds.join(' ').toStdString();
            continue;
        }
        ASSERT_EQ(dlds, QStringList{c.dld});
        const QString dld = Path(c.dld);
        EXPECT_FALSE(QFile::permissions(dld) & QFileDevice::WriteOwner);
        DFileVKT back;
        ASSERT_TRUE(DFileVN2::ReadInto(back, dld.toStdString()));
        EXPECT_EQ(back.RecordCount, w->DataFile->RecordCount);
        if (c.dldTaken) {
            EXPECT_EQ(testsupport::ReadFileBytes((Path(c.name) + ".DLD").toStdString()), "old");
        }
        // Once written, a further save writes no second copy.
        ASSERT_TRUE(w->SaveFile(nullptr));
        EXPECT_EQ(QDir(dir.path()).entryList({QString(c.name) + "*.DLD"}, QDir::Files).size(), c.dldTaken ? 2 : 1);
    }
}

// The text file's save dialog, as a person sees it: each kind of file
// with its patterns shown once.
TEST_F(ChildFiles, TheTextFileDialogShowsEachPatternListOnce)
{
    w->OpenNamedFile(nullptr, Write("W.VKT"));
    w->fileDialogHook = nullptr;
    QStringList shown;
    {
        testsupport::ModalSteps person({[&](QWidget* m) {
            auto* d = qobject_cast<QFileDialog*>(m);
            if (!d)
                return false;
            shown = d->nameFilters();
            static_cast<QDialog*>(d)->reject();
            return true;
        }});
        w->FileExportTextItem->trigger();
        EXPECT_TRUE(person.Done());
    }
    EXPECT_EQ(shown.join(" | ").toStdString(), "Text files (*.TXT *.txt) | All files (*.*)");
}

// A download whose battery voltage the gauge did not give: its files keep
// what they store (below 0, also as column 0's label value), and what shows
// it says it is unknown: the data window, the file opened again, its text
// report and CSV (which tell no voltage) and that report imported.
TEST_F(ChildFiles, AVoltageTheGaugeDidNotGiveIsShownAsUnknown)
{
    auto doc = Doc2();
    doc->BatteryVoltage = -1.0f;
    doc->Column(0)->LabelValue = -1.0;  // as a download copies it
    const QString vn2 = Path("NOVOLT.VN2");
    {
        DFileVN2 file;
        ASSERT_TRUE(file.FromVKT(doc.get()));
        ASSERT_TRUE(file.WriteFile(vn2.toStdString()));
    }
    DFileVKT stored;
    ASSERT_TRUE(DFileVN2::ReadInto(stored, vn2.toStdString()));
    EXPECT_EQ(stored.BatteryVoltage, -1.0f);
    EXPECT_EQ(stored.Column(0)->LabelValue, -1.0);

    w->ShowDownloadVoltage = true;
    w->InstallDocument(doc.release(), true);
    EXPECT_EQ(w->BarText(3, 1), "Download Voltage:   unknown");
    ASSERT_TRUE(w->OpenNamedFile(nullptr, vn2));
    EXPECT_EQ(w->BarText(3, 1), "Download Voltage:   unknown");

    answers = {{Path("novolt"), 1}, {Path("novolt"), 1}};
    ASSERT_TRUE(w->ExportFile(nullptr, 9));
    ASSERT_TRUE(w->ExportFile(nullptr, 16));
    for (const char* made : {"novolt.TXT", "novolt.CSV"}) {
        const std::string text = testsupport::ReadFileBytes(Path(made).toStdString());
        EXPECT_FALSE(text.empty()) << made;
        EXPECT_EQ(text.find("-1.0"), std::string::npos) << made;
    }

    const auto hook = w->fileDialogHook;
    w->fileDialogHook = nullptr;
    const QString report = Path("novolt.TXT");
    testsupport::ModalSteps person({testsupport::ChooseFile(report),
                                    [](QWidget* m) {
                                        auto* f = qobject_cast<TASCIIForm*>(m);
                                        if (!f)
                                            return false;
                                        f->ASCIIButtonOK->click();
                                        return true;
                                    }});
    const DFileVKT* opened = w->DataFile;
    w->ImportText();
    EXPECT_TRUE(person.Done()) << person.Seen().join(", ").toStdString();
    w->fileDialogHook = hook;
    ASSERT_NE(w->DataFile, opened);
    EXPECT_EQ(w->BarText(3, 1), "Download Voltage:   unknown");
}

TEST_F(ChildFiles, ExportsAndImportBuildAsideAndReport)
{
    const QString p = Write("W.VKT");
    w->OpenNamedFile(nullptr, p);
    // Export: the name gets the type's extension; the document keeps its own.
    answers = {{Path("report"), 1}};
    ASSERT_TRUE(w->ExportFile(nullptr, 9));
    EXPECT_TRUE(QFile::exists(Path("report.TXT")));
    EXPECT_EQ(w->FileName, p);
    EXPECT_EQ(w->FileType, 4);
    EXPECT_EQ(dialogs.last(), "Save QUELD Data as...|" + Path("W.TXT"));
    // A target that cannot be written is reported.
    answers = {{Path("no/such/dir/X.ASC"), 1}};
    EXPECT_FALSE(w->ExportFile(nullptr, 8));
    EXPECT_FALSE(w->LastExportError.isEmpty());
    EXPECT_TRUE(prompts.messages.last().startsWith("Error: "));
    // The command line's output name and folder: no dialog.
    host::Run().OutputName = "batch.csv";
    host::Run().OutputFolder = dir.path();
    const int shown = dialogs.size();
    EXPECT_TRUE(w->ExportFile(nullptr, 16));
    EXPECT_EQ(dialogs.size(), shown);
    EXPECT_TRUE(QFile::exists(Path("batch.CSV")));
    host::Run().OutputName.clear();
    host::Run().OutputFolder.clear();

    // Import, through the real dialogs: the file is picked in the open
    // dialog, the header dialog is answered and its own button pressed.
    // Cancelled in the header dialog, the document stays.
    const auto hook = w->fileDialogHook;
    w->fileDialogHook = nullptr;
    const QString report = Path("report.TXT");
    auto pick = [report](QWidget* m) {
        auto* d = qobject_cast<QFileDialog*>(m);
        if (!d)
            return false;
        EXPECT_EQ(d->windowTitle(), "Import Text Data...");
        d->selectFile(report);
        static_cast<QDialog*>(d)->accept();
        return true;
    };
    DFileVKT* doc = w->DataFile;
    {
        testsupport::ModalSteps person({pick, [](QWidget* m) {
                                            auto* f = qobject_cast<TASCIIForm*>(m);
                                            if (!f)
                                                return false;
                                            f->ASCIIButtonCancel->click();
                                            return true;
                                        }});
        w->ImportText();
        EXPECT_TRUE(person.Done()) << person.Seen().join(", ").toStdString();
    }
    EXPECT_EQ(w->DataFile, doc);
    // Accepted: an untitled, unsaved document with the file's rows and the
    // header the person gave; Save asks for a name.
    {
        testsupport::ModalSteps person({pick, [](QWidget* m) {
                                            auto* f = qobject_cast<TASCIIForm*>(m);
                                            if (!f)
                                                return false;
                                            EXPECT_FALSE(f->ASCIIValueStartDate->isEnabled());  // the report gave it
                                            EXPECT_EQ(f->ASCIIValueLocation->text(), "ASCII");
                                            EXPECT_EQ(f->ASCIIValueWellname->text(), "DEEP WELL 7");  // whole, blanks and all
                                            f->ASCIIValueCompany->setFocus();
                                            QTest::keyClicks(f->ASCIIValueCompany, "ACME");
                                            f->ASCIIButtonOK->click();
                                            return true;
                                        }});
        w->ImportText();
        EXPECT_TRUE(person.Done()) << person.Seen().join(", ").toStdString();
    }
    EXPECT_EQ(ASCIIForm, nullptr);
    w->fileDialogHook = hook;
    ASSERT_NE(w->DataFile, doc);
    ASSERT_NE(w->DataFile, nullptr);
    EXPECT_EQ(TextOf(w->DataFile->Location), "ASCII");
    const double pressures[5] = {1000.0, 1000.5, 1001.0, 1001.5, 1002.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(w->DataFile->Column(0)->Values[i], pressures[i]) << i;
    EXPECT_EQ(w->DataFile->UsableRecords(), 5);
    EXPECT_EQ(TextOf(w->DataFile->Company), "ACME");
    EXPECT_FALSE(w->Saved);
    EXPECT_TRUE(w->FileName.isEmpty());
    EXPECT_EQ(w->UndoFile, nullptr);
    const int before = dialogs.size();
    answers.clear();
    EXPECT_FALSE(w->SaveFile(w->FileSaveItem));  // Save As, cancelled
    EXPECT_EQ(dialogs.size(), before + 1);
    EXPECT_TRUE(dialogs.last().startsWith("Save QUELD Data as..."));

    // A file without data lines is refused and nothing changes.
    const QString empty = Path("EMPTY.TXT");
    testsupport::WriteFileBytes(empty.toStdString(), "Well Name   : X\r\nno readings\r\n");
    DFileVKT* imported = w->DataFile;
    w->MarkSavedForTest(true);
    answers = {{empty, 1}};
    prompts.messages.clear();
    w->ImportText();
    EXPECT_EQ(w->DataFile, imported);
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("no data line"));

    // A named pipe or a folder under a text or data file's name is said to
    // be one at once (a pipe would wait for a writer for good), imported or
    // opened; the document stays.
    for (const char* name : {"PIPE.TXT", "PIPE.VN2", "PIPE.DAT", "PIPE.FR"})
        ASSERT_EQ(mkfifo(Path(name).toLocal8Bit().constData(), 0600), 0) << name;
    for (const char* name : {"FOLDER.TXT", "FOLDER.VKT"})
        ASSERT_TRUE(QDir().mkdir(Path(name))) << name;
    const struct {
        const char* name;
        bool import;
        const char* says;
    } notFiles[] = {{"PIPE.TXT", true, "named pipe"}, {"FOLDER.TXT", true, "folder"},
                    {"PIPE.VN2", false, "named pipe"}, {"PIPE.DAT", false, "named pipe"},
                    {"PIPE.FR", false, "named pipe"}, {"FOLDER.VKT", false, "folder"}};
    for (const auto& c : notFiles) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        if (c.import) {
            answers = {{Path(c.name), 1}};
            w->ImportText();
            EXPECT_EQ(w->DataFile, imported);
        } else {
            EXPECT_FALSE(w->OpenNamedFile(nullptr, Path(c.name)));
        }
        ASSERT_GE(prompts.messages.size(), 1);
        EXPECT_TRUE(prompts.messages.join("\n").contains(c.says)) << prompts.messages.join("\n").toStdString();
    }
}

TEST_F(ChildFiles, NothingIsReplacedOrClosedWhileAnExportRuns)
{
    // A long export pumps the event queue; while it runs the window
    // refuses to close and keeps its document. A download that arrives
    // meanwhile waits and is installed afterwards; an edit is refused.
    auto doc = Doc1();
    doc->Records->Resize(1, 5000);
    doc->RecordCount = 5000;
    w->InstallDocument(doc.release(), true);
    w->show();
    DFileVKT* current = w->DataFile;
    DFileVKT* downloaded = nullptr;
    bool tried = false;
    QTimer::singleShot(0, w.get(), [&] {
        tried = true;
        EXPECT_TRUE(w->Busy());
        EXPECT_FALSE(w->close());
        w->ReplaceData(Doc2().release());
        w->OpenNamedFile(nullptr, Path("whatever.VKT"));
        EXPECT_EQ(w->DataFile, current);
        auto d = Doc2();
        downloaded = d.get();
        host::dataWindow().ReplaceData(d.release());
        EXPECT_EQ(w->DataFile, current);
    });
    answers = {{Path("LONG.TXT"), 1}};
    ASSERT_TRUE(w->ExportFile(nullptr, 9));
    EXPECT_TRUE(tried);
    EXPECT_FALSE(w->Busy());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->DataFile, downloaded);
    // The export wrote the document it started with.
    EXPECT_NE(testsupport::ReadFileBytes(Path("LONG.TXT").toStdString()).find("Number of Records : 5000\r\n"),
              std::string::npos);
}

// Make Hex Data File asks where to write: a download that arrives while
// its dialog is up waits, and the file holds the document it started with.
TEST_F(ChildFiles, ADownloadWaitsWhileTheHexDataFileIsMade)
{
    w->InstallDocument(Doc1().release(), true);
    DFileVKT* current = w->DataFile;
    auto expected = BuildHexDataImage(*current);
    ASSERT_TRUE(expected);
    const int32_t bytes = expected->Cursor;
    const QString target = Path("TSTDMP.HEX");
    DFileVKT* downloaded = nullptr;
    SaveFileNameHook = [&](const QString&, const QString&) {
        auto d = Doc2();
        downloaded = d.get();
        host::dataWindow().ReplaceData(d.release());
        EXPECT_EQ(w->DataFile, current) << "the document in use was replaced";
        return target;
    };
    w->AdvancedHexDataItem->trigger();
    SaveFileNameHook = nullptr;
    EXPECT_EQ(w->DataFile, downloaded);
    EXPECT_FALSE(w->Busy());
    HexArray back(kHexDataImageSize);
    back.SetAddressMask(0xFFFF);
    ASSERT_TRUE(back.LoadHexFile(target.toStdString(), true, 0)) << back.LoadError;
    expected = BuildHexDataImage(*Doc1());
    for (int32_t i = 0; i < bytes; ++i)
        ASSERT_EQ(back.Buffer[i], expected->Buffer[i]) << i;
}

}  // namespace
