#include "platform/CrashReport.h"
#include "platform/InstanceLock.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilReleased)
{
    QTemporaryDir dir;
    platform::InstanceLock first("Kestrom32", dir.path());
    ASSERT_TRUE(first.Acquire()) << first.Error().toStdString();
    // Another process: flock locks belong to the open file, so a child
    // that opens the file anew sees the lock held.
    const pid_t child = fork();
    if (child == 0) {
        platform::InstanceLock second("Kestrom32", dir.path());
        _exit(!second.Acquire() && second.AlreadyRunning() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    first.Release();
    platform::InstanceLock third("Kestrom32", dir.path());
    EXPECT_TRUE(third.Acquire());
}

TEST(InstanceLock, UnwritableFolderIsAnErrorNotARunningInstance)
{
    platform::InstanceLock lock("Kestrom32", "/nonexistent/folder");
    EXPECT_FALSE(lock.Acquire());
    EXPECT_FALSE(lock.AlreadyRunning());
    EXPECT_FALSE(lock.Error().isEmpty());
}

TEST(CrashReport, AppendsToBugReport)
{
    QTemporaryDir dir;
    ASSERT_TRUE(platform::InstallCrashReport(dir.path(), "kestrom"));
    EXPECT_TRUE(platform::AppendCrashReport("test entry"));
    const std::string text = testsupport::ReadFileBytes(dir.filePath("bugreport.txt").toStdString());
    EXPECT_NE(text.find("test entry"), std::string::npos);
}

}  // namespace
