// A data file named on the command line together with exports: the bare
// name opens the file (as "/OF:" does), the exports run on it, and the
// program stays open for the person who opened it. What failed on the way
// (the file, an export) is said and gives the run exit status 1; exports
// with no file open fail a batch run.
#include "app/AppCommandLine.h"
#include "app/Child.h"
#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "platform/FileNames.h"
#include "recording/DFileDAT.h"
#include "recording/DFileVN2.h"
#include "test_childdocs.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct OpenAndExport : ::testing::Test {
    testsupport::TemporaryDir dir;
    childdocs::ScriptedPrompts prompts;
    std::unique_ptr<TVKTChild> child;
    QString well;
    void SetUp() override
    {
        child = std::make_unique<TVKTChild>();
        well = dir.filePath("WELL1.VN2");
        auto doc = childdocs::Doc1();
        DFileVN2 vn2;
        ASSERT_TRUE(vn2.FromVKT(doc.get()));
        ASSERT_TRUE(vn2.WriteFile(well.toStdString()));
        host::Run().OutputName.clear();
        host::Run().OutputFolder.clear();
    }
    void TearDown() override
    {
        child.reset();
        host::Run().OutputName.clear();
        host::Run().OutputFolder.clear();
        host::SetBatchMode(false);
    }
    cmdline::Result Run(AppCommandLineActions& actions, const QStringList& params)
    {
        return cmdline::Run(QStringList{"/usr/bin/kestrom"} + params, actions);
    }
};

}  // namespace

TEST_F(OpenAndExport, AppCommandLineActionsBareFileWithExports)
{
    struct Case {
        const char* what;
        QStringList params;
        bool batch;       // the program ends by itself
        int status;       // the run's exit status
        const char* made;  // the export written (in dir), or nothing
        const char* says;  // part of a message, or nothing
    };
    const QString missing = dir.filePath("GONE.VN2");
    const Case cases[] = {
        {"the file and a text report", {"WELL1.VN2", "/OT", "/ON:out.TXT", "/OD:" + dir.path()}, false, 0, "out.TXT",
         nullptr},
        {"switches before the file", {"/OA", "/ON:out.ASC", "/OD:" + dir.path(), "WELL1.VN2"}, false, 0, "out.ASC",
         nullptr},
        {"a file that is not there", {missing, "/OT", "/ON:out.TXT", "/OD:" + dir.path()}, false, 1, nullptr,
         "no data file is open"},
        {"an export that cannot be written", {"WELL1.VN2", "/OT", "/ON:" + dir.filePath("none/x/out.TXT")}, false, 1,
         nullptr, "Error"},
        {"exports without a file", {"/OT", "/ON:out.TXT", "/OD:" + dir.path()}, true, 1, nullptr,
         "/OT: no data file is open"},
    };
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : QDir(dir.path()).entryList({"out.*"}, QDir::Files))
            QFile::remove(dir.filePath(f));
        prompts.messages.clear();
        child.reset();  // the program's one data window
        child = std::make_unique<TVKTChild>();
        ASSERT_EQ(VKTChild, child.get());
        host::Run().OutputName.clear();
        host::Run().OutputFolder.clear();
        AppCommandLineActions actions;
        const cmdline::Result r = Run(actions, c.params);
        EXPECT_EQ(host::BatchMode(), c.batch);
        EXPECT_EQ(actions.ExitStatus(r), c.status) << prompts.messages.join("\n").toStdString();
        if (c.made) {
            const QString made = dir.filePath(c.made);
            EXPECT_TRUE(QFileInfo(made).size() > 0) << made.toStdString();
            EXPECT_EQ(QFileInfo(child->FileName).absoluteFilePath(), dir.filePath("WELL1.VN2"));  // the file stays open
            ASSERT_NE(child->DataFile, nullptr);
        } else {
            EXPECT_TRUE(QDir(dir.path()).entryList({"out.*"}, QDir::Files).isEmpty());
        }
        if (c.says) {
            EXPECT_TRUE(prompts.messages.join("\n").contains(c.says)) << prompts.messages.join("\n").toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("none")));
    }
    QDir::setCurrent(cwd);
}

// A file name is bytes: one that is not valid UTF-8 (a name from an old
// Latin-1 system) opens from the command line as any other, bare or after
// "/OF:", and the exports run on it.
TEST_F(OpenAndExport, AppCommandLineActionsNameInAnyBytes)
{
    const std::string folder = platform::FileNameBytes(dir.path());
    struct Case {
        const char* what;
        std::string name;  // in the folder, as bytes
        bool withSwitch;
    } cases[] = {
        {"Latin-1 letters", "WELL\xE9\xE8.VN2", false},
        {"a stray byte after /OF:", "W\xFF\x80" "ELL.DLD", true},
        {"a cut-off UTF-8 sequence", "WELL\xC3.VN2", false},
        {"valid UTF-8", "WELL\xC3\xA9.VN2", true},
    };
    const std::string src = testsupport::ReadFileBytes(platform::FileNameBytes(well));
    ASSERT_FALSE(src.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder + "/" + c.name;
        ASSERT_TRUE(testsupport::WriteFileBytes(file, src));
        const std::string report = folder + "/out.TXT";
        std::remove(report.c_str());
        prompts.messages.clear();
        child.reset();
        child = std::make_unique<TVKTChild>();
        const std::string param = (c.withSwitch ? "/OF:" : "") + file;
        const std::string od = "/OD:" + folder;
        const char* argv[] = {"/usr/bin/kestrom", param.c_str(), "/OT", "/ON:out.TXT", od.c_str()};
        const QStringList args = platform::ArgumentsFromArgv(5, argv);
        AppCommandLineActions actions;
        const cmdline::Result r = cmdline::Run(args, actions);
        EXPECT_EQ(actions.ExitStatus(r), 0) << prompts.messages.join("\n").toStdString();
        ASSERT_NE(child->DataFile, nullptr) << prompts.messages.join("\n").toStdString();
        EXPECT_EQ(platform::FileNameBytes(child->FileName), file);
        EXPECT_FALSE(testsupport::ReadFileBytes(report).empty());
        std::remove(file.c_str());
    }
}

// The names /ON: and /OD: give are bytes too: two Latin-1 report names
// write two files, each under its own bytes, and a Latin-1 folder is made
// under its bytes (none turns into U+FFFD, which would make them one).
TEST_F(OpenAndExport, AppCommandLineActionsOutputNamesInAnyBytes)
{
    const std::string folder = platform::FileNameBytes(dir.path());
    struct Case {
        const char* what;
        std::string sub;  // the /OD: folder below dir, "" for dir itself
        std::string name;
    } cases[] = {
        {"a Latin-1 report name", "", "r\xe9p"},
        {"another Latin-1 name", "", "r\xe8p"},
        {"a stray byte", "", "r\xffp"},
        {"a Latin-1 folder made", "/f\xe9", "out"},
        {"the same name in another Latin-1 folder", "/f\xe8", "out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.messages.clear();
        child.reset();
        child = std::make_unique<TVKTChild>();
        host::Run().OutputName.clear();
        host::Run().OutputFolder.clear();
        const std::string of = "/OF:" + platform::FileNameBytes(well);
        const std::string on = "/ON:" + c.name, od = "/OD:" + folder + c.sub;
        const char* argv[] = {"/usr/bin/kestrom", of.c_str(), "/OT", on.c_str(), od.c_str()};
        AppCommandLineActions actions;
        const cmdline::Result r = cmdline::Run(platform::ArgumentsFromArgv(5, argv), actions);
        EXPECT_EQ(actions.ExitStatus(r), 0) << prompts.messages.join("\n").toStdString();
        const std::string made = folder + c.sub + "/" + c.name + ".TXT";
        EXPECT_NE(testsupport::ReadFileBytes(made).find("WELL1"), std::string::npos) << made;
    }
    // Every name kept its own file; nothing was written under U+FFFD.
    for (const Case& c : cases) {
        struct stat st {};
        EXPECT_EQ(::stat((folder + c.sub + "/" + c.name + ".TXT").c_str(), &st), 0) << c.what;
    }
    DIR* d = ::opendir(folder.c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d))
        EXPECT_EQ(std::string(e->d_name).find("\xEF\xBF\xBD"), std::string::npos) << e->d_name;
    ::closedir(d);
}

// A bare name of every kind the data window opens is opened as "/OF:"
// opens it; a bare name of any other kind is not passed over: the run says
// it was not opened and fails.
TEST_F(OpenAndExport, AppCommandLineActionsBareNameOfEveryKind)
{
    auto doc = childdocs::Doc1();
    ASSERT_TRUE(DFileDAT::WriteFrom(*doc, dir.filePath("WELL1.DAT").toStdString()));
    ASSERT_TRUE(doc->WriteFile(dir.filePath("WELL1.VKT").toStdString()));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("NOTES.TXT").toStdString(), "a text file\r\n"));
    struct Case {
        const char* name;
        bool opens;
    } cases[] = {{"WELL1.DAT", true}, {"WELL1.VKT", true}, {"WELL1.VN2", true}, {"NOTES.TXT", false},
                 {"GONE.TXT", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        child.reset();
        child = std::make_unique<TVKTChild>();
        AppCommandLineActions actions;
        const cmdline::Result r = Run(actions, {dir.filePath(c.name)});
        const QString said = prompts.messages.join("\n");
        if (c.opens) {
            EXPECT_EQ(actions.ExitStatus(r), 0) << said.toStdString();
            EXPECT_FALSE(host::BatchMode());
            ASSERT_NE(child->DataFile, nullptr) << said.toStdString();
            EXPECT_EQ(child->FileName, dir.filePath(c.name));
        } else {
            EXPECT_EQ(actions.ExitStatus(r), 1);
            EXPECT_TRUE(host::BatchMode());
            EXPECT_EQ(child->DataFile, nullptr);
            EXPECT_TRUE(said.contains(dir.filePath(c.name) + " was not opened")) << said.toStdString();
        }
    }
}

// /OT /ON: onto a name that is not a plain file: a symbolic link to a plain
// file is written through (the link stays, the file keeps its permissions);
// a link to what is no plain file (a pipe here, as a device), a link to
// nothing and a named pipe are refused with the reason, and stay what they
// were.
TEST_F(OpenAndExport, AppCommandLineActionsExportOntoNamesThatAreNotPlainFiles)
{
    const std::string folder = dir.path().toStdString();
    const std::string real = folder + "/REAL.TXT", name = folder + "/x.TXT";
    struct Case {
        const char* what;
        std::function<bool()> make;
        int status;
    } cases[] = {
        {"a link to a plain file",
         [&] { return testsupport::WriteFileBytes(real, "old report") && chmod(real.c_str(), 0640) == 0 &&
                      symlink("REAL.TXT", name.c_str()) == 0; },
         0},
        {"a link to a named pipe", [&] { return mkfifo(real.c_str(), 0600) == 0 && symlink("REAL.TXT", name.c_str()) == 0; },
         1},
        {"a link to nothing", [&] { return symlink("NONE.TXT", name.c_str()) == 0; }, 1},
        {"a named pipe", [&] { return mkfifo(name.c_str(), 0600) == 0; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(name.c_str());
        std::remove(real.c_str());
        ASSERT_TRUE(c.make());
        struct stat before {};
        ASSERT_EQ(lstat(name.c_str(), &before), 0);
        prompts.messages.clear();
        child.reset();
        child = std::make_unique<TVKTChild>();
        AppCommandLineActions actions;
        const cmdline::Result r = Run(actions, {"/OF:" + well, "/OT", "/ON:x.TXT", "/OD:" + dir.path()});
        const QString said = prompts.messages.join("\n");
        EXPECT_EQ(actions.ExitStatus(r), c.status) << said.toStdString();
        struct stat after {};
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);  // the link stays a link, the pipe a pipe
        if (c.status == 0) {
            const std::string report = testsupport::ReadFileBytes(real);
            EXPECT_NE(report.find("WELL1"), std::string::npos) << report.substr(0, 200);
            struct stat target {};
            ASSERT_EQ(stat(real.c_str(), &target), 0);
            EXPECT_EQ(target.st_mode & 07777, 0640u);
        } else {
            EXPECT_TRUE(said.contains("exists and is not a plain file")) << said.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("NONE.TXT")));
    }
    std::remove(name.c_str());
}

// The /OD: folder made under umask 000, and the export in it, are not
// others' to write; a folder that cannot be made says why.
TEST_F(OpenAndExport, AppCommandLineActionsOutputFolderIsSafeAndItsFailureSaysWhy)
{
    auto mode = [](const QString& path) {
        struct stat st {};
        return lstat(platform::FileNameBytes(path).c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    };
    {
        const QString out = dir.filePath("made");
        const mode_t old = umask(0);
        AppCommandLineActions actions;
        const cmdline::Result r = Run(actions, {well, "/OT", "/ON:out.TXT", "/OD:" + out});
        umask(old);
        EXPECT_EQ(actions.ExitStatus(r), 0) << prompts.messages.join("\n").toStdString();
        EXPECT_EQ(mode(out), 0775u);
        ASSERT_TRUE(QFileInfo(out + "/out.TXT").isFile()) << prompts.messages.join("\n").toStdString();
        EXPECT_EQ(mode(out + "/out.TXT") & 0002, 0u);
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(platform::FileNameBytes(dir.filePath("afile")), "x"));
    ASSERT_EQ(symlink("nowhere", platform::FileNameBytes(dir.filePath("dangling")).c_str()), 0);
    struct Case {
        QString folder;
        QString says;
    } cases[] = {
        {dir.filePath("dangling"), "Cannot create the folder " + dir.filePath("dangling") + ": \"" +
                                       dir.filePath("dangling") + "\" is a link that leads nowhere."},
        {dir.filePath("afile/sub"), "Cannot create the folder " + dir.filePath("afile/sub") + ": \"" +
                                        dir.filePath("afile") + "\" exists but is not a folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        prompts.messages.clear();
        AppCommandLineActions actions;
        const cmdline::Result r = Run(actions, {well, "/OT", "/ON:out.TXT", "/OD:" + c.folder});
        EXPECT_EQ(actions.ExitStatus(r), 1);
        EXPECT_TRUE(prompts.messages.join("\n").contains(c.says)) << prompts.messages.join("\n").toStdString();
    }
}

// An /OD: folder that cannot be made (its parent is missing too: only one
// level is made) is said once, with its reason, and nothing after it is
// tried: no file is opened, no export is written, no folder is left.
TEST_F(OpenAndExport, AppCommandLineActionsOutputFolderNotMadeStopsTheRun)
{
    const QString parent = dir.filePath("a"), out = parent + "/b";
    AppCommandLineActions actions;
    const cmdline::Result r = Run(actions, {well, "/OT", "/OA", "/OC", "/ON:out.TXT", "/OD:" + out});
    EXPECT_EQ(actions.ExitStatus(r), 1);
    EXPECT_EQ(prompts.messages.join("\n").toStdString(),
              ("Error: Cannot create the folder " + out + ": the folder \"" + parent + "\" does not exist.").toStdString());
    EXPECT_FALSE(platform::NameExists(parent));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"WELL1.VN2"});
    EXPECT_TRUE(child->FileName.isEmpty()) << child->FileName.toStdString();
    for (const char* sw : {"/OF:", "/OT", "/OA", "/OC"})
        EXPECT_FALSE(r.executed.contains(sw)) << sw;
}
