// The program's first start in a new home, as a whole process the way the
// desktop starts it: its window paints first, and once the run is over
// every file type is associated completely (its MIME package, its desktop
// entries with their contents, the Open entry the types' default, and the
// desktop's caches brought up to date where their tools are installed).
#include "devicelink/FileAssoc.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FirstStartAsAProcess, PaintsThenAssociatesEveryFileTypeCompletely)
{
    const QString program = QFileInfo(testsupport::BinaryFile("kestrom")).canonicalFilePath();
    ASSERT_FALSE(program.isEmpty());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = testsupport::NewHomeEnvironment(home.path());
    env.insert("KESTROM_REPORT_SHOWN", "1");
    env.insert("KESTROM_NO_DEVICE_WATCH", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    // A command line with nothing else to do: the run ends once its window
    // has painted.
    p.start(program, {"/CP:COM30"});
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, 240000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    EXPECT_TRUE(p.readAllStandardOutput().contains("kestrom shown: main window"));
    // The desktop's cache tools run on in the background: let them finish.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ProcessWorksIn(home.path()); }, 60000));

    devicelink::FileAssociations files(home.filePath("data"));
    files.SetExePath(program);
    files.SetConfigHome(home.filePath("config"));
    for (const devicelink::FileAssociations::Type& t : devicelink::FileAssociations::Types()) {
        SCOPED_TRACE(t.extension.toStdString());
        // Every file of the type, with the content it must have.
        EXPECT_TRUE(files.FileAssociation(t.extension, false));
        const QStringList own = files.FilesOf(t.extension);
        ASSERT_GE(own.size(), 2);
        EXPECT_EQ(files.DefaultsOf(t.extension), QStringList{QFileInfo(own.at(1)).fileName()});
    }
    const QString mimeCache = home.filePath("data/mime/mime.cache");
    if (testsupport::HaveProgram("update-mime-database")) {
        EXPECT_TRUE(QFileInfo(mimeCache).isFile());
        const QByteArray globs = testsupport::ReadBytes(home.filePath("data/mime/globs2"));
        for (const devicelink::FileAssociations::Type& t : devicelink::FileAssociations::Types())
            EXPECT_TRUE(globs.contains(t.mimeType.toUtf8() + ":*" + t.extension.toUtf8())) << globs.constData();
    }
    if (testsupport::HaveProgram("update-desktop-database")) {
        const QByteArray cache = testsupport::ReadBytes(home.filePath("data/applications/mimeinfo.cache"));
        for (const devicelink::FileAssociations::Type& t : devicelink::FileAssociations::Types())
            EXPECT_TRUE(cache.contains(t.mimeType.toUtf8() + "=")) << cache.constData();
    }
}

}  // namespace
