// The save guard and the data files' saves through the safe save, in a
// temporary folder (the safe save itself: tests/platform_core).
#include "recording/DFileDAT.h"
#include "recording/DFileVN2.h"
#include "recording/SaveGuard.h"
#include "DataFileSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const TempDir& dir) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SaveGuard, ConfirmAsksOnlyWhereItMust) {
    TempDir dir;
    WriteBytes(dir.File("old.vn2"), "old");
    WriteBytes(dir.File("ro.vn2"), "ro");
    ASSERT_TRUE(MakeReadOnly(dir.File("ro.vn2")));
    struct Case {
        std::string name;
        std::deque<bool> answers;
        bool result;
        const char* caption;  // nullptr: nothing shown
        std::string text;
    } cases[] = {
        {"", {}, false, nullptr, ""},
        {dir.File("new.vn2"), {}, true, nullptr, ""},
        {dir.Path(), {}, true, nullptr, ""},  // not a file: the save itself refuses it
        {dir.File("ro.vn2"), {true}, false, "Read-Only File",
         "File " + dir.File("ro.vn2") + " is a read-only file.  Choose another file name."},
        {dir.File("old.vn2"), {false}, false, "File exists", "File " + dir.File("old.vn2") + " already exists.  Overwrite?"},
        {dir.File("old.vn2"), {true}, true, "File exists", "File " + dir.File("old.vn2") + " already exists.  Overwrite?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturePrompts prompts;
        prompts.answers = c.answers;
        EXPECT_EQ(ConfirmSaveTarget(c.name), c.result);
        if (!c.caption) {
            EXPECT_TRUE(prompts.shown.empty());
        } else {
            ASSERT_EQ(prompts.shown.size(), 1u);
            EXPECT_EQ(prompts.shown[0].caption, c.caption);
            EXPECT_EQ(prompts.shown[0].text, c.text);
            EXPECT_EQ(prompts.shown[0].question, std::string(c.caption) == "File exists");
        }
    }
    // Asking never touches a file.
    EXPECT_EQ(ReadBytes(dir.File("old.vn2")), "old");
    EXPECT_EQ(ReadBytes(dir.File("ro.vn2")), "ro");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"old.vn2", "ro.vn2"}));
}

TEST(SaveGuard, ReplacingKeepsTheOldFileAsBak) {
    TempDir dir;
    CapturePrompts prompts;
    const std::string name = dir.File("WELL7.VN2");
    WriteBytes(name, "first");
    WriteBytes(dir.File("WELL7.BAK"), "older backup");
    std::unique_ptr<DFileVKT> f(MakeDoc({0, 100}, {{1, 2}}, 150000));
    DFileVN2 v;
    ASSERT_TRUE(v.FromVKT(f.get()));
    prompts.answers = {true};
    ASSERT_TRUE(ConfirmSaveTarget(name));
    ASSERT_TRUE(v.WriteFile(name));
    EXPECT_EQ(ReadBytes(dir.File("WELL7.BAK")), "first");
    EXPECT_EQ(ReadBytes(name).substr(0, 5), "QUELD");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"WELL7.BAK", "WELL7.VN2"}));
    // The same stem in another format shares the backup.
    DFileDAT d;
    ASSERT_TRUE(d.FromVKT(f.get()));
    WriteBytes(dir.File("WELL7.DAT"), "dat before");
    ASSERT_TRUE(d.WriteFile(dir.File("WELL7.DAT")));
    EXPECT_EQ(ReadBytes(dir.File("WELL7.BAK")), "dat before");
    // No extension: the backup name gets one.
    WriteBytes(dir.File("WELL8"), "eight");
    ASSERT_TRUE(f->WriteFile(dir.File("WELL8")));
    EXPECT_EQ(ReadBytes(dir.File("WELL8.BAK")), "eight");
    // A new file leaves no backup.
    ASSERT_TRUE(f->WriteFile(dir.File("NEW.VKT")));
    EXPECT_FALSE(FileExists(dir.File("NEW.BAK")));
    EXPECT_TRUE(prompts.shown.size() == 1u);  // only the overwrite question
}

TEST(SaveGuard, ReadOnlyTargetIsNeverWritten) {
    TempDir dir;
    CapturePrompts prompts;
    const std::string name = dir.File("RO.VKT");
    WriteBytes(name, "keep me");
    WriteBytes(dir.File("RO.BAK"), "old backup");
    ASSERT_TRUE(MakeReadOnly(name));
    std::unique_ptr<DFileVKT> f(MakeDoc({0}, {{1}}));
    f->Saved = 0;
    EXPECT_FALSE(f->WriteFile(name));
    EXPECT_EQ(f->Saved, 0);
    EXPECT_EQ(ReadBytes(name), "keep me");
    EXPECT_EQ(ReadBytes(dir.File("RO.BAK")), "old backup");
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_NE(prompts.Last().find("read-only"), std::string::npos);
}

TEST(SaveGuard, AWriteThatFailsHalfWayLeavesTheOldFileIntact) {
    struct Case {
        const char* what;
        long room;
        bool failSync;
        const char* reason;
    } cases[] = {
        {"disk full at once", 0, false, "No space left on device"},
        {"disk full half way", 700, false, "No space left on device"},
        {"flush fails", 1L << 30, true, "Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CapturePrompts prompts;
        std::vector<uint32_t> times(200, 0);
        std::unique_ptr<DFileVKT> f(MakeDoc(times, {std::vector<double>(200, 5.0)}));
        const std::string name = dir.File("WELL7.VKT");
        ASSERT_TRUE(f->WriteFile(name));
        const std::string before = ReadBytes(name);
        WriteBytes(dir.File("WELL7.BAK"), "older backup");
        f->Column(0)->Values[0] = 6.0;
        f->Saved = 0;
        {
            FailingOutput failing(c.room, c.failSync);
            EXPECT_FALSE(f->WriteFile(name));
        }
        EXPECT_EQ(f->Saved, 0);
        EXPECT_EQ(ReadBytes(name), before);
        // The older backup is as it was; no temporary file is left.
        EXPECT_EQ(ReadBytes(dir.File("WELL7.BAK")), "older backup");
        EXPECT_EQ(Names(dir), (std::vector<std::string>{"WELL7.BAK", "WELL7.VKT"}));
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].caption, "Error");
        EXPECT_NE(prompts.Last().find(c.reason), std::string::npos) << prompts.Last();
        EXPECT_NE(prompts.Last().find("not changed"), std::string::npos) << prompts.Last();
        // Once the disk has room again the save goes through.
        ASSERT_TRUE(f->WriteFile(name));
        EXPECT_EQ(ReadBytes(dir.File("WELL7.BAK")), before);
    }
}

// The real output, noting the size of every write.
class NotedWrites : public SaveOutput {
public:
    NotedWrites() { SetSaveOutput(this); }
    ~NotedWrites() override { SetSaveOutput(nullptr); }
    long Write(int fd, const char* data, std::size_t size) override {
        sizes.push_back(size);
        return SaveOutput::Write(fd, data, size);
    }
    std::vector<std::size_t> sizes;
};

// A large document goes to the disk in pieces of about a mebibyte, in
// every format: a few writes for the whole file, not one for every 64 KiB.
TEST(SaveGuard, ALargeFileGoesToTheDiskInFewLargeWrites) {
    using Save = bool (*)(DFileVKT&, const std::string&);
    struct Case {
        const char* name;
        int records;
        Save save;
    } cases[] = {
        {"W.VKT", 300000, [](DFileVKT& d, const std::string& n) { return d.WriteFile(n); }},
        {"W.VN2", 300000, [](DFileVKT& d, const std::string& n) { return DFileVN2::WriteFrom(d, n); }},
        {"W.DAT", DATMaxRecords, [](DFileVKT& d, const std::string& n) { return DFileDAT::WriteFrom(d, n); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::unique_ptr<DFileVKT> doc(LongDoc(c.records, 4));
        NotedWrites noted;
        ASSERT_TRUE(c.save(*doc, dir.File(c.name)));
        const std::size_t size = std::size_t(fs::file_size(dir.File(c.name)));
        std::size_t total = 0;
        for (std::size_t n : noted.sizes) total += n;
        EXPECT_EQ(total, size);
        // One write a mebibyte, and a few more where the head or a table
        // ends and an array goes on without a copy.
        EXPECT_LE(noted.sizes.size(), size / (std::size_t(1) << 20) + 8) << size << " bytes";
    }
}

// A real full disk: a 64 KiB tmpfs mounted over a temporary folder inside a
// private mount namespace. The parent test runs this program again under
// unshare(1) with only the child case selected; the child mounts, saves and
// reports through its exit status. Where namespaces or mounts are not
// allowed the parent skips.
TEST(SaveGuardFullDisk, Child) {
    const char* folder = std::getenv("KESTROM_TINY_TMPFS");
    if (!folder) GTEST_SKIP() << "run by SaveGuard.AFullDiskLeavesTheOldFileIntact";
    if (mount("tmpfs", folder, "tmpfs", 0, "size=64k") != 0) std::_Exit(77);
    CapturePrompts prompts;
    const std::string name = std::string(folder) + "/WELL7.VKT";
    // 490 + 8 x 3000 = 24.5 KB with one column of 3000 records... two columns: 36.5 KB each.
    std::vector<uint32_t> times(3000, 0);
    std::unique_ptr<DFileVKT> before(MakeDoc(times, {std::vector<double>(3000, 1.0), std::vector<double>(3000, 1.0)}));
    ASSERT_TRUE(before->WriteFile(name));
    const std::string old = ReadBytes(name);
    const std::string backup = std::string(folder) + "/WELL7.BAK";
    WriteBytes(backup, std::string(4000, 'b'));
    std::unique_ptr<DFileVKT> after(MakeDoc(times, {std::vector<double>(3000, 2.0), std::vector<double>(3000, 2.0)}));
    after->Saved = 0;
    EXPECT_FALSE(after->WriteFile(name));  // old and new together need 73 KB of the 64
    EXPECT_EQ(after->Saved, 0);
    EXPECT_TRUE(ReadBytes(name) == old);
    EXPECT_TRUE(ReadBytes(backup) == std::string(4000, 'b'));
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"WELL7.BAK", "WELL7.VKT"}));
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_NE(prompts.Last().find("No space left on device"), std::string::npos) << prompts.Last();
}

TEST(SaveGuard, AFullDiskLeavesTheOldFileIntact) {
    const testsupport::TinyTmpfsRun run = testsupport::RunUnderTinyTmpfs("SaveGuardFullDisk.Child");
    if (!run.skip.empty())
        GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.exitStatus, 0) << "the full-disk case failed; run it by hand to see why";
}

}  // namespace
