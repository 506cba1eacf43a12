// The program's first start in a new home under umask 000, as a person
// starts it: nothing it makes, nor what the desktop's helpers it starts
// make, is writable by others, and its settings and working folders are
// the user's alone.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(FirstStartUnderUmaskZero, NothingMadeIsWritableByOthers)
{
    const QString program = testsupport::BinaryFile("kestrom");
    ASSERT_TRUE(QFileInfo::exists(program));
    QTemporaryDir home;
    QDir(home.path()).mkpath("run");
    QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { ::umask(0); });
    p.start(program, {"/NS", "/NU"});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 240000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    ASSERT_TRUE(QFileInfo::exists(home.filePath(".config/QUELD/Kestrom/KESTROM.INI")));
    // The desktop's helpers run on in the background: let them finish.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ProcessWorksIn(home.path()); }, 60000));

    for (const char* own : {".config/QUELD", ".config/QUELD/Kestrom", "Documents/QUELD"}) {
        if (QFileInfo::exists(home.filePath(own))) {
            EXPECT_EQ(testsupport::ModeOf(home.filePath(own)), 0700u) << own;
        }
    }
    int seen = 0;
    EXPECT_EQ(testsupport::WritableByOthers(home.path(), &seen), QStringList());
    EXPECT_GT(seen, 3);
}

}  // namespace
