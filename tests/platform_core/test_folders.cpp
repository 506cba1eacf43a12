// Folders the program makes and programs it starts: never writable by
// others whatever the umask, and a folder that cannot be made says why.
#include "platform/core/Folders.h"
#include "platform/core/Spawn.h"
#include "SaveSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using platform::FolderAccess;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Sets the umask for one test and gives the old one back.
struct Umask {
    explicit Umask(mode_t m) : old(umask(m)) {}
    ~Umask() { umask(old); }
    mode_t old;
};

TEST(Folders, MadeFoldersAreNeverWritableByOthersWhateverTheUmask) {
    struct Case {
        mode_t mask;
        FolderAccess access;
        mode_t mode;
    } cases[] = {
        {000, FolderAccess::Private, 0700}, {022, FolderAccess::Private, 0700}, {077, FolderAccess::Private, 0700},
        {000, FolderAccess::Shared, 0775},  {022, FolderAccess::Shared, 0755},  {027, FolderAccess::Shared, 0750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.mask) + (c.access == FolderAccess::Private ? " private" : " shared"));
        TempDir dir;
        const Umask mask(c.mask);
        std::string why;
        ASSERT_TRUE(platform::MakeFolders(dir.File("QUELD/Kestrom"), c.access, &why)) << why;
        EXPECT_EQ(ModeOf(dir.File("QUELD")), c.mode);
        EXPECT_EQ(ModeOf(dir.File("QUELD/Kestrom")), c.mode);
        ASSERT_TRUE(platform::MakeFolder(dir.File("one"), c.access, &why)) << why;
        EXPECT_EQ(ModeOf(dir.File("one")), c.mode);
        // A folder that is there is left as it is.
        ASSERT_EQ(chmod(dir.File("one").c_str(), 0751), 0);
        EXPECT_TRUE(platform::MakeFolder(dir.File("one"), c.access, &why));
        EXPECT_TRUE(platform::MakeFolders(dir.File("one"), c.access, &why));
        EXPECT_EQ(ModeOf(dir.File("one")), 0751u);
    }
}

TEST(Folders, AFolderThatCannotBeMadeSaysWhy) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("file"), "x"));
    ASSERT_EQ(symlink("nowhere", dir.File("dangling").c_str()), 0);
    struct Case {
        const char* what;
        std::string path;
        bool chain;
        std::string reason;
    } cases[] = {
        {"a file in the way", dir.File("file"), false, "\"" + dir.File("file") + "\" exists but is not a folder"},
        {"a file on the way", dir.File("file/sub"), true, "\"" + dir.File("file") + "\" exists but is not a folder"},
        {"a link that leads nowhere", dir.File("dangling"), false,
         "\"" + dir.File("dangling") + "\" is a link that leads nowhere"},
        {"a link that leads nowhere, on the way", dir.File("dangling/sub"), true,
         "\"" + dir.File("dangling") + "\" is a link that leads nowhere"},
        {"no parent", dir.File("missing/sub"), false, "the folder \"" + dir.File("missing") + "\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(c.chain ? platform::MakeFolders(c.path, FolderAccess::Private, &why)
                             : platform::MakeFolder(c.path, FolderAccess::Private, &why));
        EXPECT_EQ(why, c.reason);
    }
    // No permission (root may write anywhere, so only as another user).
    if (geteuid() != 0) {
        ASSERT_EQ(mkdir(dir.File("locked").c_str(), 0500), 0);
        std::string why;
        EXPECT_FALSE(platform::MakeFolder(dir.File("locked/sub"), FolderAccess::Private, &why));
        EXPECT_EQ(why, "there is no permission to make a folder in \"" + dir.File("locked") + "\"");
    }
}

// A full and a read-only disk, for real: a tmpfs with room for two names,
// then mounted read-only (see RunUnderTinyTmpfs).
TEST(FoldersOnATinyDisk, Child) {
    const char* folder = std::getenv("KESTROM_TINY_TMPFS");
    if (!folder) GTEST_SKIP() << "run by Folders.AFullOrReadOnlyDiskIsToldAsSuch";
    if (mount("tmpfs", folder, "tmpfs", 0, "size=16k,nr_inodes=3") != 0) std::_Exit(77);
    const std::string base(folder);
    std::string why;
    // The root takes one of the three names.
    EXPECT_TRUE(platform::MakeFolder(base + "/a", FolderAccess::Private, &why)) << why;
    EXPECT_TRUE(platform::MakeFolder(base + "/b", FolderAccess::Private, &why)) << why;
    EXPECT_FALSE(platform::MakeFolder(base + "/c", FolderAccess::Private, &why));
    EXPECT_EQ(why, "the disk is full");
    if (mount("tmpfs", folder, "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k,nr_inodes=3") != 0) std::_Exit(77);
    EXPECT_FALSE(platform::MakeFolders(base + "/a/x/y", FolderAccess::Private, &why));
    EXPECT_EQ(why, "the disk is read-only");
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(Folders, AFullOrReadOnlyDiskIsToldAsSuch) {
    const TinyTmpfsRun run = RunUnderTinyTmpfs("FoldersOnATinyDisk.Child");
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.exitStatus, 0) << "the tiny-disk case failed; run it by hand to see why";
}

// What a started program makes is not others' to write, under umask 000,
// and the program's own umask is as it was after the start.
TEST(Spawn, AStartedProgramMakesNothingOthersMayWrite) {
    TempDir dir;
    const Umask mask(0);
    const pid_t pid = platform::StartQuietly(
        "/bin/sh", {"-c", "touch \"$0/file\" && mkdir \"$0/folder\"", dir.Path()});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ModeOf(dir.File("file")), 0664u);
    EXPECT_EQ(ModeOf(dir.File("folder")), 0775u);
    const mode_t now = umask(0);
    EXPECT_EQ(now, 0u);
}

}  // namespace
