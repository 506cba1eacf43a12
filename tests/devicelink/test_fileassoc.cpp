#include "devicelink/FileAssoc.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using devicelink::FileAssociations;

namespace {

struct Fixture {
    QTemporaryDir home;
    FileAssociations fa{home.path()};
    QStringList calls;
    Fixture()
    {
        fa.SetExePath(QStringLiteral("/opt/kestrom dir/bin/kestrom"));
        fa.SetRunner([this](const QString& program, const QStringList& args) {
            calls << program + u' ' + args.join(u' ');
            return true;
        });
    }
    QStringList allFiles() const
    {
        QStringList out;
        for (const auto& t : FileAssociations::Types())
            out << fa.FilesOf(t.extension);
        return out;
    }
};


// The children of this process that have ended and were not reaped.
int EndedChildren()
{
    int n = 0;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile c(QStringLiteral("/proc/self/task/%1/children").arg(tid));
        if (!c.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : c.readAll().split(' ')) {
            if (pid.trimmed().isEmpty())
                continue;
            QFile st(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (!st.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = st.readAll();
            const qsizetype close = text.lastIndexOf(')');
            if (close > 0 && close + 2 < text.size() && text[close + 2] == 'Z')
                ++n;
        }
    }
    return n;
}

}  // namespace

TEST(FileAssoc, FirstCheckWritesEveryTypeWithItsVerbs)
{
    Fixture f;
    f.fa.CheckAll(true, true, true, true);
    const QStringList files = f.allFiles();
    ASSERT_EQ(files.size(), 5 + 5 + 2);  // a MIME file and Open for each, Graph for two
    for (const QString& p : files)
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();

    const QString mime = f.home.filePath("mime/packages/kestrom-vn2file.xml");
    const QByteArray xml = testsupport::ReadBytes(mime);
    EXPECT_TRUE(xml.contains("type=\"application/x-queld-vn2\"")) << xml.constData();
    EXPECT_TRUE(xml.contains("<glob pattern=\"*.vn2\" case-sensitive=\"false\"/>"));
    EXPECT_TRUE(xml.contains("<comment>VKT QUELD Data File</comment>"));

    const QByteArray graph = testsupport::ReadBytes(f.home.filePath("applications/kestrom-vn2file-graph.desktop"));
    EXPECT_TRUE(graph.contains("\nExec=\"/opt/kestrom dir/bin/kestrom\" /GS %f\n")) << graph.constData();
    EXPECT_TRUE(graph.contains("\nMimeType=application/x-queld-vn2;\n"));
    const QByteArray open = testsupport::ReadBytes(f.home.filePath("applications/kestrom-udfile-open.desktop"));
    EXPECT_TRUE(open.contains("\nExec=\"/opt/kestrom dir/bin/kestrom\" %f\n")) << open.constData();
    // No Graph verb for dump and OS files.
    EXPECT_FALSE(QFileInfo::exists(f.home.filePath("applications/kestrom-udfile-graph.desktop")));
    EXPECT_FALSE(QFileInfo::exists(f.home.filePath("applications/kestrom-osafile-graph.desktop")));

    // The caches were updated once, with plain argument lists.
    EXPECT_EQ(f.calls, (QStringList{"update-mime-database " + f.home.filePath("mime"),
                                    "update-desktop-database " + f.home.filePath("applications")}));
}

TEST(FileAssoc, IntactFilesAreLeftAloneAndDamageIsRepaired)
{
    Fixture f;
    f.fa.CheckAll(true, true, true, true);
    for (const auto& t : FileAssociations::Types())
        EXPECT_TRUE(f.fa.FileAssociation(t.extension, false)) << t.extension.toStdString();
    f.calls.clear();
    f.fa.CheckAll(true, true, true, true);
    EXPECT_TRUE(f.calls.isEmpty()) << "nothing changed, nothing rerun";

    // Damage: a deleted file, an edited file, a program that moved.
    const QString open = f.home.filePath("applications/kestrom-dldfile-open.desktop");
    const QString mime = f.home.filePath("mime/packages/kestrom-osafile.xml");
    QFile::remove(open);
    EXPECT_TRUE(testsupport::WriteBytes(mime, "garbage"));
    EXPECT_FALSE(f.fa.FileAssociation(".dld", false));
    EXPECT_FALSE(f.fa.FileAssociation(".osa", false));
    f.fa.CheckAll(true, true, true, true);
    EXPECT_TRUE(f.fa.FileAssociation(".dld", false));
    EXPECT_TRUE(f.fa.FileAssociation(".osa", false));
    EXPECT_EQ(f.calls.size(), 2);

    f.fa.SetExePath("/usr/local/bin/kestrom");
    EXPECT_FALSE(f.fa.FileAssociation(".vn2", false));
    f.fa.CheckAll(true, true, true, true);
    EXPECT_TRUE(testsupport::ReadBytes(f.home.filePath("applications/kestrom-vn2file-open.desktop"))
                    .contains("Exec=\"/usr/local/bin/kestrom\" %f"));
}

TEST(FileAssoc, UnwantedTypesAreRemovedOnlyWhenCompleteAndOurs)
{
    Fixture f;
    f.fa.CheckAll(true, true, true, true);

    // OS files unwanted: both .osa and .osh go.
    f.fa.CheckAll(true, true, true, false);
    for (const char* ext : {".osa", ".osh"})
        for (const QString& p : f.fa.FilesOf(ext))
            EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
    EXPECT_TRUE(f.fa.FileAssociation(".vn2", false));

    // Another program's entry under our name (not our mark) with the type
    // unwanted: left alone, and a direct removal does not delete it either.
    const QString foreign = f.home.filePath("applications/kestrom-dldfile-open.desktop");
    EXPECT_TRUE(testsupport::WriteBytes(foreign, "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n"));
    f.fa.CheckAll(true, false, true, false);
    EXPECT_EQ(testsupport::ReadBytes(foreign),
              QByteArray("[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\n"));
    EXPECT_TRUE(QFileInfo::exists(f.home.filePath("mime/packages/kestrom-dldfile.xml")));
    EXPECT_FALSE(f.fa.RemoveFileAssociation(".dld"));
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_FALSE(QFileInfo::exists(f.home.filePath("mime/packages/kestrom-dldfile.xml")));

    // Files of other programs in the same folders are never touched.
    const QString neighbour = f.home.filePath("applications/other.desktop");
    EXPECT_TRUE(testsupport::WriteBytes(neighbour, "x"));
    f.fa.CheckAll(false, false, false, false);
    EXPECT_TRUE(QFileInfo::exists(neighbour));
    for (const char* ext : {".vn2", ".ud"})
        for (const QString& p : f.fa.FilesOf(ext))
            EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
}

// A file of a type that cannot be written stops that type there, says
// nothing to the user, and the other types are still written; the next
// check finds the type failing and tries again.
TEST(FileAssoc, AFailedTypeStopsThereAndTheOthersAreWritten)
{
    Fixture f;
    const QString blocked = f.home.filePath("applications/kestrom-dldfile-open.desktop");
    ASSERT_TRUE(QDir().mkpath(blocked));
    f.fa.CheckAll(true, true, true, true);
    EXPECT_FALSE(f.fa.FileAssociation(".dld", false));
    EXPECT_FALSE(f.fa.LastError().isEmpty());
    // Its MIME file came first and stands; its Graph entry after the
    // failed one was not written.
    EXPECT_TRUE(QFileInfo::exists(f.home.filePath("mime/packages/kestrom-dldfile.xml")));
    EXPECT_FALSE(QFileInfo::exists(f.home.filePath("applications/kestrom-dldfile-graph.desktop")));
    for (const char* ext : {".vn2", ".ud", ".osa", ".osh"})
        EXPECT_TRUE(f.fa.FileAssociation(ext, false)) << ext;
    // Once the way is free the next check completes the type.
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    f.fa.CheckAll(true, true, true, true);
    EXPECT_TRUE(f.fa.FileAssociation(".dld", false));
}

TEST(FileAssoc, SymlinksAreNeverFollowedOrReplaced)
{
    Fixture f;
    const QString target = f.home.filePath("victim.txt");
    EXPECT_TRUE(testsupport::WriteBytes(target, "keep"));
    const QString link = f.home.filePath("applications/kestrom-udfile-open.desktop");
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_TRUE(QFile::link(target, link));
    f.fa.CheckAll(false, false, true, false);
    EXPECT_EQ(testsupport::ReadBytes(target), QByteArray("keep"));
    EXPECT_FALSE(f.fa.FileAssociation(".ud", false));
    EXPECT_FALSE(f.fa.RemoveFileAssociation(".ud"));
    EXPECT_EQ(testsupport::ReadBytes(target), QByteArray("keep"));
}

TEST(FileAssoc, ExecLineQuotesTheProgramSafely)
{
    const struct {
        const char* exe;
        const char* line;
    } cases[] = {
        {"/opt/k/kestrom", "\"/opt/k/kestrom\" %f"},
        {"/opt/a b/kestrom", "\"/opt/a b/kestrom\" %f"},
        {"/opt/$HOME/k", "\"/opt/\\\\$HOME/k\" %f"},
        {"/opt/`x`/k", "\"/opt/\\\\`x\\\\`/k\" %f"},
        {"/opt/q\"/k", "\"/opt/q\\\\\"/k\" %f"},
        {"/opt/100%/k", "\"/opt/100%%/k\" %f"},
        {"/opt/b\\s/k", "\"/opt/b\\\\\\\\s/k\" %f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileAssociations::ExecLine(c.exe, {"%f"}), QString::fromLatin1(c.line)) << c.exe;
    // A path with a line break cannot be carried: nothing is written.
    QTemporaryDir home;
    FileAssociations fa(home.path());
    fa.SetRunner([](const QString&, const QStringList&) { return true; });
    fa.SetExePath("/opt/a\nExec=evil");
    EXPECT_FALSE(fa.FileAssociation(".vn2", true));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("applications/kestrom-vn2file-open.desktop")));
}

TEST(FileAssoc, RealMimeDatabaseAcceptsThePackage)
{
    if (!testsupport::HaveProgram("update-mime-database"))
        GTEST_SKIP() << "update-mime-database is not installed";
    QTemporaryDir home;
    FileAssociations fa(home.path());
    fa.SetExePath("/opt/kestrom/kestrom");
    fa.CheckAll(true, true, true, true);
    // The helper (started in the background) compiles our packages into
    // the database's per-type files.
    const QString vn2 = home.filePath("mime/application/x-queld-vn2.xml");
    const QString globs = home.filePath("mime/globs2");
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return testsupport::ReadBytes(vn2).contains("VKT QUELD Data File") &&
               testsupport::ReadBytes(globs).contains("application/x-queld-ud:*.ud");
    })) << "database not built: " << testsupport::ReadBytes(globs).constData();
    fa.CheckAll(false, false, false, false);
    EXPECT_TRUE(testsupport::WaitFor([&] { return !QFileInfo::exists(vn2); }));
    // No helper is still writing when the folder goes.
    EXPECT_TRUE(testsupport::WaitFor([&] { return !testsupport::ProcessWorksIn(home.path()); }));
}

// The helpers run in the background; one that has ended is reaped while
// the program goes on, so none lingers as an ended process.
TEST(FileAssoc, AnEndedHelperIsReaped)
{
    if (!testsupport::HaveProgram("update-mime-database"))
        GTEST_SKIP() << "update-mime-database is not installed";
    QTemporaryDir home;
    FileAssociations fa(home.path());
    fa.SetExePath("/opt/kestrom/kestrom");
    fa.CheckAll(true, true, true, true);
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return QFileInfo::exists(home.filePath("mime/application/x-queld-vn2.xml")) && !testsupport::ProcessWorksIn(home.path());
    }));
    EXPECT_TRUE(testsupport::WaitFor([] { return EndedChildren() == 0; })) << EndedChildren() << " ended helpers";
}

// Under umask 000 nothing the check makes, nor what the desktop's helpers
// it starts make, is writable by others; the folders it makes are the
// user's alone.
TEST(FileAssoc, UnderUmaskZeroNothingMadeIsWritableByOthers)
{
    if (!testsupport::HaveProgram("update-mime-database"))
        GTEST_SKIP() << "update-mime-database is not installed";
    QTemporaryDir home;
    FileAssociations fa(home.path());
    fa.SetExePath("/opt/kestrom/kestrom");
    const mode_t old = umask(0);
    fa.CheckAll(true, true, true, true);
    umask(old);
    ASSERT_TRUE(testsupport::WaitFor([&] {
        return QFileInfo::exists(home.filePath("mime/application/x-queld-vn2.xml")) && !testsupport::ProcessWorksIn(home.path());
    }));
    for (const char* ours : {"mime", "mime/packages", "applications"})
        EXPECT_EQ(testsupport::ModeOf(home.filePath(ours)), 0700u) << ours;
    int seen = 0;
    EXPECT_EQ(testsupport::WritableByOthers(home.path(), &seen), QStringList());
    EXPECT_GT(seen, 10);
}
