// The small files the program writes, each on a disk that is full (a
// write that fails as a full disk fails, at the one save every writer
// goes through): the old file is kept byte for byte, no temporary file is
// left, the reason is said, and what was to be saved is not lost.
#include "app/Iniedit.h"
#include "devicelink/DeviceOps.h"
#include "devicelink/FileAssoc.h"
#include "devicelink/HostServices.h"
#include "service/GaugeTools.h"
#include "service/TerminalLogic.h"
#include "service/TerminalView.h"
#include "service/UDSplit.h"
#include "DataFileSupport.h"
#include "HostStandIns.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SavingPrompts : public testsupport::RecordingPrompts {
public:
    QString SaveFileName(const QString&, const QString&, const QString&, const host::SaveTypes&) override
    {
        return saveAs;
    }
    QString saveAs;
};

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(FullDisk, EveryWriterKeepsTheOldFile)
{
    struct Case {
        const char* what;
        const char* file;  // the file written, in the folder ("" for the first file of a .vn2 association)
        // Writes the file; false when the writer said it failed, with what
        // it said in *said.
        std::function<bool(const QString& folder, const QString& file, QString* said)> write;
    };
    SavingPrompts prompts;
    host::SetPrompts(&prompts);
    const Case cases[] = {
        {"the OR listing", "ORLIST.TXT",
         [](const QString&, const QString& file, QString* said) {
             return deviceops::WriteListing(file, {"OR 0001 12.5", "OR 0002 12.6"}, said);
         }},
        {"a capture the terminal joins", "ALL.UD",
         [](const QString&, const QString& file, QString* said) {
             return terminal::WriteFileReplacing(file, ":00000001FF\r\n", said);
         }},
        {"a dump split into its memories", "DATA.UD",
         [](const QString& folder, const QString&, QString* said) {
             udsplit::Result r;
             r.blocks.push_back({"DATA.UD", "0000", "0010", {":020000040000FA", ":00000001FF"}});
             r.files["DATA.UD"] = 0;
             std::string why;
             const bool ok = udsplit::WriteFiles(r, folder.toStdString(), why);
             *said = QString::fromStdString(why);
             return ok;
         }},
        {"a file association", "",
         [](const QString& folder, const QString&, QString* said) {
             devicelink::FileAssociations assoc(folder);
             assoc.SetExePath("/usr/bin/kestrom");
             assoc.SetRunner([](const QString&, const QStringList&) { return true; });
             const bool ok = assoc.FileAssociation(".vn2", true);
             *said = assoc.LastError();
             return ok;
         }},
        {"the INI editor", "VAR800.INI",
         [](const QString&, const QString& file, QString* said) {
             TEditForm form;
             form.setAttribute(Qt::WA_DeleteOnClose, false);
             if (!form.LoadFile(file))
                 return true;
             form.Editor()->appendPlainText("y=2");
             form.saveQuestionHook = [] { return int(QMessageBox::No); };
             const bool failed = form.SaveText();
             *said = failed && form.Modified() ? QStringLiteral("No space left on device") : QString();
             return !failed;
         }},
        {"the command test's log", "CMDTEST.TXT",
         [&prompts](const QString&, const QString& file, QString* said) {
             TCmdTestForm form;
             form.Memo()->setPlainText("IN OK");
             form.Memo()->document()->setModified(true);
             prompts.saveAs = file;
             prompts.askAnswer = host::Answer::Yes;
             prompts.messages.clear();
             form.FileNewItemClick();
             prompts.askAnswer.reset();
             *said = prompts.messages.join('\n');
             // The log is kept in the window when it was not saved.
             return form.Memo()->toPlainText().isEmpty();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = *c.file ? dir.filePath(c.file) : devicelink::FileAssociations(dir.path()).FilesOf(".vn2").value(0);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(testsupport::WriteFileBytes(file.toStdString(), "the old bytes\r\n"));
        const QStringList before = Entries(QFileInfo(file).absolutePath());
        QString said;
        bool ok = false;
        {
            testsupport::FailingOutput full(0);
            ok = c.write(dir.path(), file, &said);
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(said.contains("No space left on device")) << said.toStdString();
        EXPECT_EQ(testsupport::ReadFileBytes(file.toStdString()), "the old bytes\r\n");
        EXPECT_EQ(Entries(QFileInfo(file).absolutePath()), before);
        // With room again the same writer saves.
        said.clear();
        EXPECT_TRUE(c.write(dir.path(), file, &said)) << said.toStdString();
        EXPECT_NE(testsupport::ReadFileBytes(file.toStdString()), "the old bytes\r\n");
    }
    host::SetPrompts(nullptr);
}

// The terminal's capture grows in place as the bytes come: a folder and a
// link to one are refused with the reason (as a pipe or a device is; the
// tests open neither, since a pipe waits for a reader for good); a link to
// a plain file is written through.
TEST(FullDisk, TheTerminalCaptureGoesOnlyIntoAPlainFile)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString(), name = folder + "/x.CAP";
    struct Case {
        const char* what;
        std::function<bool()> make;
        bool captures;
    } cases[] = {
        {"a folder", [&] { return mkdir(name.c_str(), 0700) == 0; }, false},
        {"a link to a folder", [&] { return mkdir((folder + "/sub").c_str(), 0700) == 0 && symlink("sub", name.c_str()) == 0; },
         false},
        {"a link to a plain file",
         [&] { return testsupport::WriteFileBytes(folder + "/real.CAP", "old") && symlink("real.CAP", name.c_str()) == 0; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(name.c_str());
        rmdir((folder + "/sub").c_str());
        ASSERT_TRUE(c.make());
        TTerminalView view;
        QString error;
        EXPECT_EQ(view.StartCapture(QString::fromStdString(name), &error), c.captures) << error.toStdString();
        if (c.captures) {
            view.Receive(":00000001FF\r\n");
            view.StopCapture();
            EXPECT_EQ(testsupport::ReadFileBytes(folder + "/real.CAP"), ":00000001FF\r\n");
        } else {
            EXPECT_TRUE(error.contains("exists and is not a plain file")) << error.toStdString();
            EXPECT_FALSE(view.Capturing());
        }
        struct stat st {};
        ASSERT_EQ(lstat(name.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));  // the folder and the links stay what they were
    }
    std::remove(name.c_str());
}

}  // namespace
