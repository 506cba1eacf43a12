// The program's one save of a whole file, for the names it meets: a name
// that is not a plain file, a symbolic link, a new file; and the settings
// file on a real full disk (a 16 KiB tmpfs mounted over a temporary folder
// in a private mount namespace: the parent test runs this program again
// under unshare(1) with only the child case selected; where namespaces or
// mounts are not allowed it skips).
#include "platform/IniFile.h"
#include "platform/SaveFile.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Whatever stands under a name that is not a plain file is refused and
// stays as it was; a link to a plain file is written through.
TEST(SaveFileSafely, NamesThatAreNotPlainFiles)
{
    struct Case {
        const char* what;
        std::function<bool(const std::string& name, const std::string& folder)> make;
        bool saved;
    } cases[] = {
        {"a named pipe", [](const std::string& n, const std::string&) { return mkfifo(n.c_str(), 0600) == 0; }, false},
        // A link to a device is told as one to a pipe is; the tests leave the
        // system's own devices alone.
        {"a link to a named pipe", [](const std::string& n, const std::string& f) {
             return mkfifo((f + "/pipe").c_str(), 0600) == 0 && symlink("pipe", n.c_str()) == 0; }, false},
        {"a link to nothing", [](const std::string& n, const std::string&) { return symlink("gone.txt", n.c_str()) == 0; }, false},
        {"a folder", [](const std::string& n, const std::string&) { return mkdir(n.c_str(), 0700) == 0; }, false},
        {"a link to a folder", [](const std::string& n, const std::string& f) {
             return mkdir((f + "/sub").c_str(), 0700) == 0 && symlink("sub", n.c_str()) == 0; }, false},
        {"a link to a plain file in another folder", [](const std::string& n, const std::string& f) {
             return mkdir((f + "/sub").c_str(), 0700) == 0 &&
                    testsupport::WriteFileBytes(f + "/sub/real.txt", "old bytes") &&
                    chmod((f + "/sub/real.txt").c_str(), 0640) == 0 && symlink("sub/real.txt", n.c_str()) == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), name = folder + "/x.txt";
        ASSERT_TRUE(c.make(name, folder));
        struct stat before {};
        ASSERT_EQ(lstat(name.c_str(), &before), 0);
        const QStringList entries = Entries(dir.path());
        QString error;
        EXPECT_EQ(platform::SaveFileSafely(QString::fromStdString(name), "new bytes\r\n", &error), c.saved)
            << error.toStdString();
        struct stat after {};
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);  // still what it was: a link stays a link
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(Entries(dir.path()), entries);  // nothing left beside it
        if (c.saved) {
            const std::string real = folder + "/sub/real.txt";
            EXPECT_EQ(testsupport::ReadFileBytes(real), "new bytes\r\n");
            struct stat target {};
            ASSERT_EQ(stat(real.c_str(), &target), 0);
            EXPECT_EQ(target.st_mode & 07777, 0640u);
            EXPECT_EQ(Entries(dir.filePath("sub")), QStringList{"real.txt"});
        } else {
            EXPECT_EQ(error, QString::fromStdString("\"" + name + "\" exists and is not a plain file."));
        }
    }
}

// A new file takes the umask's permissions but is never writable by
// everyone; a file saved over keeps its own.
TEST(SaveFileSafely, NewFilesAreNeverWritableByEveryone)
{
    QTemporaryDir dir;
    const mode_t mask = umask(0);
    const QString name = dir.filePath("n.txt");
    const bool saved = platform::SaveFileSafely(name, "x");
    umask(mask);
    ASSERT_TRUE(saved);
    struct stat st {};
    ASSERT_EQ(stat(name.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ASSERT_EQ(chmod(name.toLocal8Bit().constData(), 0606), 0);
    ASSERT_TRUE(platform::SaveFileSafely(name, "y"));
    ASSERT_EQ(stat(name.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0606u);
}

TEST(IniFileFullDisk, Child)
{
    const char* folder = std::getenv("KESTROM_TINY_TMPFS");
    if (!folder)
        GTEST_SKIP() << "run by IniFile.AFullDiskKeepsTheOldSettings";
    if (mount("tmpfs", folder, "tmpfs", 0, "size=16k") != 0)
        std::_Exit(77);
    const QString dir = QString::fromLocal8Bit(folder);
    const QString name = QDir(dir).filePath("KESTROM.INI");
    const QByteArray old = "[Ports]\r\nCOM30=1\r\nCOM31=3\r\n[TMainForm]\r\nFile1=/data/WELL1.VN2\r\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(name.toStdString(), old.toStdString()));
    // The rest of the disk is filled.
    {
        const int fd = open(QDir(dir).filePath("filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(512, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }
    platform::IniFile ini(name);
    ini.WriteInteger("Ports", "COM32", 5);
    QString error;
    EXPECT_FALSE(ini.Save(&error));
    EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
    EXPECT_TRUE(error.contains(name)) << error.toStdString();
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(testsupport::ReadFileBytes(name.toStdString()), old.toStdString());
    EXPECT_EQ(Entries(dir), (QStringList{"KESTROM.INI", "filler"}));
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(IniFile, AFullDiskKeepsTheOldSettings)
{
    const testsupport::TinyTmpfsRun run = testsupport::RunUnderTinyTmpfs("IniFileFullDisk.Child");
    if (!run.skip.empty())
        GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.exitStatus, 0) << "the full-disk case failed; run it by hand to see why";
}

}  // namespace
