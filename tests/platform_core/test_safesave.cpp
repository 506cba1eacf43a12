// The safe save, in a temporary folder and on a real full disk.
#include "platform/core/SafeSave.h"
#include "SaveSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void Write(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(path, bytes)) << path;
}

// The bytes whole, or in pieces of at most 1000 bytes.
bool Save(const std::string& name, const std::string& bytes, std::string* error, bool inPieces,
          bool keepBackup = true) {
    if (!inPieces) return WriteFileSafely(name, bytes, error, keepBackup);
    return WriteFileSafely(
        name,
        [&bytes](const SavePieces& put) {
            for (size_t at = 0; at < bytes.size(); at += 1000)
                if (!put(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at))) return false;
            return true;
        },
        error, keepBackup);
}

TEST(SafeSave, BackupNames) {
    struct { const char* name; const char* backup; } cases[] = {
        {"WELL7.VN2", "WELL7.BAK"},
        {"/data/WELL7.DAT", "/data/WELL7.BAK"},
        {"/data/WELL7", "/data/WELL7.BAK"},
        {"/data.old/WELL7", "/data.old/WELL7.BAK"},
        {"a.b.vkt", "a.b.BAK"},
    };
    for (const auto& c : cases) EXPECT_EQ(BackupName(c.name), c.backup) << c.name;
}

TEST(SafeSave, NewFilesGetOrdinaryPermissionsAndReplacedFilesKeepTheirs) {
    TempDir dir;
    const mode_t mask = umask(022);
    ASSERT_TRUE(WriteFileSafely(dir.File("n.vkt"), "x"));
    struct stat st {};
    ASSERT_EQ(stat(dir.File("n.vkt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(chmod(dir.File("n.vkt").c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileSafely(dir.File("n.vkt"), "y"));
    ASSERT_EQ(stat(dir.File("n.vkt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Under umask 000 a new file and its backup are still not others' to write.
    umask(0);
    ASSERT_TRUE(WriteFileSafely(dir.File("o.vkt"), "x"));
    ASSERT_TRUE(WriteFileSafely(dir.File("o.vkt"), "y"));
    for (const char* name : {"o.vkt", "o.BAK"}) {
        ASSERT_EQ(stat(dir.File(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0664u) << name;
    }
    umask(mask);
}

// A write that fails anywhere (the disk full at once or half way, the
// flush failing), whole or in pieces, with or without a backup kept: the
// file and its older .BAK are byte for byte as they were, and no temporary
// file is left.
TEST(SafeSave, AFailedWriteLeavesTheFileAndItsBackupAsTheyWere) {
    struct Fault {
        const char* what;
        long room;
        bool failSync;
        const char* reason;
    } faults[] = {
        {"disk full at once", 0, false, "No space left on device"},
        {"disk full half way", 2500, false, "No space left on device"},
        {"flush fails", 1L << 30, true, "Input/output error"},
    };
    const std::string current(6000, 'c'), older(9000, 'o'), fresh(7000, 'n');
    for (const Fault& f : faults)
        for (const bool inPieces : {false, true})
            for (const bool keepBackup : {true, false}) {
                SCOPED_TRACE(std::string(f.what) + (inPieces ? ", in pieces" : ", whole") +
                             (keepBackup ? ", keeping a backup" : ", no backup"));
                TempDir dir;
                const std::string name = dir.File("W.VN2"), bak = dir.File("W.BAK");
                Write(name, current);
                Write(bak, older);
                std::string error;
                {
                    FailingOutput failing(f.room, f.failSync);
                    EXPECT_FALSE(Save(name, fresh, &error, inPieces, keepBackup));
                }
                EXPECT_NE(error.find(f.reason), std::string::npos) << error;
                EXPECT_NE(error.find("not changed"), std::string::npos) << error;
                EXPECT_TRUE(ReadFileBytes(name) == current);
                EXPECT_TRUE(ReadFileBytes(bak) == older);
                EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"W.BAK", "W.VN2"}));
                // Once the disk has room again the save goes through.
                ASSERT_TRUE(Save(name, fresh, &error, inPieces, keepBackup)) << error;
                EXPECT_TRUE(ReadFileBytes(name) == fresh);
                EXPECT_TRUE(ReadFileBytes(bak) == (keepBackup ? current : older));
            }
}

// A successful save replaces an older .BAK by the old file, but never
// writes into it or into anything it leads to: a second name of it, a
// symlink's target and a read-only backup's bytes stay where they were.
TEST(SafeSave, TheOlderBackupIsOnlyEverReplacedWhole) {
    enum class Older { Longer, Shorter, SecondName, Symlink, ReadOnly };
    struct Case {
        const char* what;
        Older older;
    } cases[] = {
        {"longer than the new file", Older::Longer},
        {"shorter than the new file", Older::Shorter},
        {"with a second name", Older::SecondName},
        {"a symlink to another file", Older::Symlink},
        {"read-only", Older::ReadOnly},
    };
    const std::string fresh(5000, 'n');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir.File("WELL7.VKT"), bak = dir.File("WELL7.BAK");
        const std::string other = dir.File("elsewhere.dat");
        Write(name, "current contents");
        ASSERT_EQ(chmod(name.c_str(), 0640), 0);
        const std::string otherBytes = "another file's bytes";
        switch (c.older) {
        case Older::Longer: Write(bak, std::string(9000, 'o')); break;
        case Older::Shorter: Write(bak, "short"); break;
        case Older::SecondName:
            Write(bak, otherBytes);
            ASSERT_EQ(link(bak.c_str(), other.c_str()), 0);
            break;
        case Older::Symlink:
            Write(other, otherBytes);
            ASSERT_EQ(symlink("elsewhere.dat", bak.c_str()), 0);
            break;
        case Older::ReadOnly:
            Write(bak, "kept read-only");
            ASSERT_EQ(chmod(bak.c_str(), 0444), 0);
            break;
        }
        std::string error;
        ASSERT_TRUE(WriteFileSafely(name, fresh, &error)) << error;
        EXPECT_EQ(ReadFileBytes(name), fresh);
        EXPECT_EQ(ReadFileBytes(bak), "current contents");
        struct stat now {}, backup {};
        ASSERT_EQ(stat(name.c_str(), &now), 0);
        ASSERT_EQ(lstat(bak.c_str(), &backup), 0);
        EXPECT_EQ(now.st_mode & 07777, 0640u);
        EXPECT_EQ(now.st_nlink, 1u);
        EXPECT_TRUE(S_ISREG(backup.st_mode));
        if (c.older == Older::SecondName || c.older == Older::Symlink) {
            EXPECT_EQ(ReadFileBytes(other), otherBytes);
            EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"WELL7.BAK", "WELL7.VKT", "elsewhere.dat"}));
        } else {
            EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"WELL7.BAK", "WELL7.VKT"}));
        }
    }
}

// A file that is its own .BAK under a second name: the old contents stay
// in the .BAK, which stays a plain file, and nothing is left over.
TEST(SafeSave, AFileThatIsItsOwnBackupKeepsItsOldContents) {
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symlink to its .BAK" : "hard link to its .BAK");
        TempDir dir;
        const std::string name = dir.File("WELL7.VKT"), bak = dir.File("WELL7.BAK");
        Write(bak, "the old readings");
        ASSERT_EQ(symbolic ? symlink("WELL7.BAK", name.c_str()) : link(bak.c_str(), name.c_str()), 0);
        std::string error;
        ASSERT_TRUE(WriteFileSafely(name, "new readings", &error)) << error;
        EXPECT_EQ(ReadFileBytes(name), "new readings");
        EXPECT_EQ(ReadFileBytes(bak), "the old readings");
        struct stat st {};
        ASSERT_EQ(lstat(bak.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"WELL7.BAK", "WELL7.VKT"}));
    }
}

TEST(SafeSave, NamesThatAreNotFilesAreRefused) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(WriteFileSafely("", "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WriteFileSafely(dir.Path(), "x", &error));
    EXPECT_NE(error.find("not a plain file"), std::string::npos) << error;
    EXPECT_FALSE(WriteFileSafely(dir.Path() + "/", "x", &error));
    EXPECT_FALSE(WriteFileSafely(dir.File("missing/a.vkt"), "x", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// A real full disk (a 64 KiB tmpfs, see RunUnderTinyTmpfs): a file of 30 KB
// and its backup of 8 KB are there; a new version of 40 KB has no room. Its
// save fails, and the file and the backup are byte for byte as they were,
// whole or in pieces. A smaller version then fits and keeps the backup.
TEST(SafeSaveFullDisk, Child) {
    const char* folder = std::getenv("KESTROM_TINY_TMPFS");
    if (!folder) GTEST_SKIP() << "run by SafeSave.AFullDiskLeavesTheFileAndItsBackupAsTheyWere";
    if (mount("tmpfs", folder, "tmpfs", 0, "size=64k") != 0) std::_Exit(77);
    const std::string name = std::string(folder) + "/W.VN2", bak = std::string(folder) + "/W.BAK";
    const std::string current(30000, 'c'), older(8000, 'o'), bigger(40000, 'n'), smaller(12000, 's');
    Write(name, current);
    Write(bak, older);
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "in pieces" : "whole");
        std::string error;
        EXPECT_FALSE(Save(name, bigger, &error, inPieces));
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_NE(error.find("The file on disk was not changed"), std::string::npos) << error;
        EXPECT_TRUE(ReadFileBytes(name) == current);
        EXPECT_TRUE(ReadFileBytes(bak) == older);
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"W.BAK", "W.VN2"}));
    }
    std::string error;
    ASSERT_TRUE(Save(name, smaller, &error, true)) << error;
    EXPECT_TRUE(ReadFileBytes(name) == smaller);
    EXPECT_TRUE(ReadFileBytes(bak) == current);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"W.BAK", "W.VN2"}));
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(SafeSave, AFullDiskLeavesTheFileAndItsBackupAsTheyWere) {
    const TinyTmpfsRun run = RunUnderTinyTmpfs("SafeSaveFullDisk.Child");
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.exitStatus, 0) << "the full-disk case failed; run it by hand to see why";
}

}  // namespace
