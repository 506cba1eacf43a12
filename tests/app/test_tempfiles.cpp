// Test runs clean up after themselves: tests that make names which are not
// valid UTF-8, start the program (and its desktop helpers) or run a child
// under a tiny file system are run again in a private temporary folder,
// which they leave empty.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(TestRuns, LeaveNoTemporaryFiles)
{
    testsupport::TemporaryDir tmp;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
    p.start(self, {"--gtest_filter=OpenAndExport.*InAnyBytes:ProgramFixture.NameInAnyBytesOpensFromTheCommandLine:"
                   "TVKTChildExports.AFullDiskLeavesNoFile"});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 300000));
    const QByteArray out = p.readAll();
    ASSERT_EQ(p.exitCode(), 0) << out.constData();
    ASSERT_TRUE(out.contains("[       OK ] OpenAndExport.AppCommandLineActionsOutputNamesInAnyBytes")) << out.constData();
    ASSERT_FALSE(out.contains("[  FAILED  ]")) << out.constData();
    QStringList left;
    QDirIterator it(tmp.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next().mid(tmp.path().size() + 1);
    EXPECT_EQ(left.join('\n').toStdString(), "");
}

}  // namespace
