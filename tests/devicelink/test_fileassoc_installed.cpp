// The associations of an installed program and of one run from its build
// folder, per-user entries of a program that is gone, and the default
// application of each type.
#include "devicelink/FileAssoc.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using devicelink::FileAssociations;

namespace {

// An executable file standing for a program.
QString makeProgram(const QString& path)
{
    EXPECT_TRUE(testsupport::WriteBytes(path, "#!/bin/sh\n"));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// An installed prefix (bin, and share with the menu entry and the file
// types), a user's data and config homes, and the association check of a
// program at a path given per call.
struct Desktop {
    QTemporaryDir root;
    QString prefix = root.filePath("usr");
    QString share = prefix + "/share";
    QString dataHome = root.filePath("home/.local/share");
    QString configHome = root.filePath("home/.config");
    QString installedExe = makeProgram(prefix + "/bin/kestrom");
    QStringList helperCalls;

    Desktop()
    {
        EXPECT_TRUE(testsupport::WriteBytes(share + "/applications/kestrom.desktop", "[Desktop Entry]\n"));
        EXPECT_TRUE(testsupport::WriteBytes(share + "/mime/packages/kestrom.xml", "<mime-info/>\n"));
    }
    FileAssociations Check(const QString& exe)
    {
        FileAssociations fa(dataHome);
        fa.SetConfigHome(configHome);
        fa.SetDataDirs({share});
        fa.SetExePath(exe);
        fa.SetRunner([this](const QString& program, const QStringList&) {
            helperCalls << program;
            return true;
        });
        return fa;
    }
    void CheckAll(const QString& exe, bool vn2 = true, bool dld = true, bool ud = true, bool osx = true)
    {
        Check(exe).CheckAll(vn2, dld, ud, osx);
    }
    QStringList PerUserFiles() const
    {
        QStringList out;
        for (const QString& dir : {dataHome + "/applications", dataHome + "/mime/packages"})
            for (const QString& f : QDir(dir).entryList(QDir::Files))
                out << f;
        return out;
    }
    // The program the type's Open entry starts.
    QString ExecOf(const QString& extension)
    {
        for (const QByteArray& line : testsupport::ReadBytes(Check(installedExe).FilesOf(extension).at(1)).split('\n'))
            if (line.startsWith("Exec="))
                return FileAssociations::ProgramOfExec(QString::fromUtf8(line.mid(5)));
        return {};
    }
    QString DefaultOf(const QString& extension) { return Check(installedExe).DefaultsOf(extension).join(u';'); }
    QByteArray Mimeapps() const { return testsupport::ReadBytes(configHome + "/mimeapps.list"); }
};

const char* const kExtensions[] = {".vn2", ".dld", ".ud", ".osa", ".osh"};

}  // namespace

TEST(FileAssocInstalled, TheInstalledProgramIsFoundBesideItsShareFolder)
{
    Desktop d;
    const QString build = makeProgram(d.root.filePath("src/build/release/kestrom"));
    ASSERT_TRUE(QFile::link(d.share, d.root.filePath("share-link")));
    const QString noLauncher = makeProgram(d.root.filePath("opt/bin/kestrom"));
    EXPECT_TRUE(testsupport::WriteBytes(d.root.filePath("opt/share/mime/packages/kestrom.xml"), "x"));
    const struct {
        const char* what;
        QString exe;
        QStringList dataDirs;
        QString expected;
    } cases[] = {
        {"installed, its share folder read", d.installedExe, {"/nonexistent", d.share}, d.share},
        {"the share folder named through a link", d.installedExe, {d.root.filePath("share-link")}, d.root.filePath("share-link")},
        {"installed where the desktop does not look", d.installedExe, {"/usr/share"}, {}},
        {"a build folder", build, {d.share, d.root.filePath("src/build/share")}, {}},
        {"a share folder without the menu entry", noLauncher, {d.root.filePath("opt/share")}, {}},
        {"no program", {}, {d.share}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileAssociations::InstalledDataDir(c.exe, c.dataDirs), c.expected) << c.what;
}

TEST(FileAssocInstalled, TheProgramOfAnExecLineIsReadBack)
{
    for (const char* exe : {"/opt/k/kestrom", "/opt/a b/kestrom", "/opt/$HOME/k", "/opt/`x`/k", "/opt/q\"/k",
                            "/opt/100%/k", "/opt/b\\s/k"})
        EXPECT_EQ(FileAssociations::ProgramOfExec(FileAssociations::ExecLine(exe, {"/GS", "%f"})), QString(exe)) << exe;
    EXPECT_EQ(FileAssociations::ProgramOfExec("kestrom %f"), "kestrom");
    EXPECT_EQ(FileAssociations::ProgramOfExec("\"/opt/unclosed %f"), "");
    EXPECT_EQ(FileAssociations::ProgramOfExec(""), "");
}

// Run installed, the program writes no per-user files; those of an
// earlier run whose program is gone are taken away, those of another
// program that is still there (a build folder's) are left to it.
TEST(FileAssocInstalled, AnInstalledProgramWritesNoPerUserCopies)
{
    Desktop d;
    d.CheckAll(d.installedExe);
    EXPECT_TRUE(d.PerUserFiles().isEmpty()) << d.PerUserFiles().join(' ').toStdString();
    EXPECT_TRUE(d.helperCalls.isEmpty()) << "no file changed";

    // An older build that is gone left its entries.
    const QString old = makeProgram(d.root.filePath("old/build/release/kestrom"));
    d.CheckAll(old);
    ASSERT_EQ(d.PerUserFiles().size(), 12);
    ASSERT_TRUE(QFile::remove(old));
    d.helperCalls.clear();
    d.CheckAll(d.installedExe);
    EXPECT_TRUE(d.PerUserFiles().isEmpty()) << d.PerUserFiles().join(' ').toStdString();
    EXPECT_EQ(d.helperCalls, (QStringList{"update-mime-database", "update-desktop-database"}));

    // A build that is still there keeps its own; once it is gone the
    // next installed start takes them away.
    const QString dev = makeProgram(d.root.filePath("dev/build/release/kestrom"));
    d.CheckAll(dev);
    d.CheckAll(d.installedExe);
    EXPECT_EQ(d.PerUserFiles().size(), 12);
    EXPECT_EQ(d.ExecOf(".vn2"), dev);
    ASSERT_TRUE(QFile::remove(dev));
    d.CheckAll(d.installedExe);
    EXPECT_TRUE(d.PerUserFiles().isEmpty()) << d.PerUserFiles().join(' ').toStdString();

    // Its own per-user copies (an older installed version's) go as well.
    d.Check(d.installedExe).FileAssociation(".ud", true);
    ASSERT_FALSE(d.PerUserFiles().isEmpty());
    d.CheckAll(d.installedExe);
    EXPECT_TRUE(d.PerUserFiles().isEmpty());
}

// Run from a build folder, entries of ours that name a program that is gone
// are written anew for this program when the type is wanted and taken away
// when it is not; another program's entries and those of one that is
// still there are left alone.
TEST(FileAssocInstalled, EntriesOfAGoneProgramAreReplacedOrRemoved)
{
    for (bool oldStillThere : {false, true}) {
        SCOPED_TRACE(oldStillThere ? "the old program is still there" : "the old program is gone");
        Desktop d;
        const QString old = makeProgram(d.root.filePath("old/kestrom"));
        const QString now = makeProgram(d.root.filePath("new/build/release/kestrom"));
        d.CheckAll(old);
        const QString foreign = d.dataHome + "/applications/other.desktop";
        EXPECT_TRUE(testsupport::WriteBytes(foreign, "[Desktop Entry]\nType=Application\nName=Other\nExec=/gone/other %f\n"));
        if (!oldStillThere) {
            ASSERT_TRUE(QFile::remove(old));
        }

        d.CheckAll(now, /*vn2*/ true, /*dld*/ false, /*ud*/ true, /*osx*/ false);
        FileAssociations fa = d.Check(now);
        EXPECT_TRUE(fa.FileAssociation(".vn2", false));
        EXPECT_TRUE(fa.FileAssociation(".ud", false));
        EXPECT_EQ(d.ExecOf(".vn2"), now);
        for (const char* ext : {".dld", ".osa", ".osh"})
            for (const QString& f : fa.FilesOf(ext))
                EXPECT_EQ(QFileInfo::exists(f), oldStillThere) << f.toStdString();
        EXPECT_TRUE(QFileInfo::exists(foreign));
    }
}

// Both the Open and the Graph entry claim a data file type; the Open entry
// is made the default in mimeapps.list, unless the user chose another, and
// nothing else in the file changes.
TEST(FileAssocInstalled, OpenIsTheDefaultUnlessTheUserChoseAnother)
{
    Desktop d;
    const QString build = makeProgram(d.root.filePath("build/release/kestrom"));
    const QByteArray mine = "# mine\n[Added Associations]\napplication/x-queld-dld=other.desktop;\n\n"
                            "[Default Applications]\ntext/plain=editor.desktop;\n"
                            "application/x-queld-vn2=other.desktop;\n";
    EXPECT_TRUE(testsupport::WriteBytes(d.configHome + "/mimeapps.list", mine));
    d.CheckAll(build);
    EXPECT_EQ(d.DefaultOf(".vn2"), "other.desktop") << "the user's choice stays";
    EXPECT_EQ(d.DefaultOf(".dld"), "kestrom-dldfile-open.desktop");
    EXPECT_EQ(d.DefaultOf(".ud"), "kestrom-udfile-open.desktop");
    EXPECT_EQ(d.Mimeapps(), QByteArray("# mine\n[Added Associations]\napplication/x-queld-dld=other.desktop;\n\n"
                                       "[Default Applications]\ntext/plain=editor.desktop;\n"
                                       "application/x-queld-vn2=other.desktop;\n"
                                       "application/x-queld-dld=kestrom-dldfile-open.desktop;\n"
                                       "application/x-queld-ud=kestrom-udfile-open.desktop;\n"
                                       "application/x-queld-osa=kestrom-osafile-open.desktop;\n"
                                       "application/x-queld-osh=kestrom-oshfile-open.desktop;\n"));
    // Both entries claim the type; only one is the default.
    FileAssociations fa = d.Check(build);
    for (const QString& entry : fa.FilesOf(".dld").mid(1))
        EXPECT_TRUE(testsupport::ReadBytes(entry).contains("\nMimeType=application/x-queld-dld;\n")) << entry.toStdString();

    // A type given up takes its default with it; the user's stay.
    d.CheckAll(build, true, false, true, true);
    EXPECT_EQ(d.DefaultOf(".dld"), "");
    EXPECT_EQ(d.DefaultOf(".vn2"), "other.desktop");
    EXPECT_TRUE(d.Mimeapps().contains("text/plain=editor.desktop;\n"));

    // Installed later (the build gone): the defaults naming the build's
    // entries, which went with it, name the installed entry.
    ASSERT_TRUE(QFile::remove(build));
    d.CheckAll(d.installedExe);
    for (const char* ext : {".dld", ".ud", ".osa", ".osh"})
        EXPECT_EQ(d.DefaultOf(ext), "kestrom.desktop") << ext;
    EXPECT_EQ(d.DefaultOf(".vn2"), "other.desktop");
}

TEST(FileAssocInstalled, AFreshUserGetsTheOpenEntryAsDefaultAndALinkedListIsLeftAlone)
{
    for (bool installed : {false, true}) {
        Desktop d;
        const QString exe = installed ? d.installedExe : makeProgram(d.root.filePath("b/kestrom"));
        d.CheckAll(exe);
        for (const char* ext : kExtensions) {
            const QString id = installed ? QStringLiteral("kestrom.desktop") : QFileInfo(d.Check(exe).FilesOf(ext).at(1)).fileName();
            EXPECT_EQ(d.DefaultOf(ext), id) << ext;
        }
    }
    Desktop d;
    EXPECT_TRUE(testsupport::WriteBytes(d.root.filePath("dotfiles/mimeapps.list"), "[Default Applications]\n"));
    QDir().mkpath(d.configHome);
    ASSERT_TRUE(QFile::link(d.root.filePath("dotfiles/mimeapps.list"), d.configHome + "/mimeapps.list"));
    d.CheckAll(d.installedExe);
    EXPECT_EQ(testsupport::ReadBytes(d.root.filePath("dotfiles/mimeapps.list")), QByteArray("[Default Applications]\n"));
    EXPECT_TRUE(QFileInfo(d.configHome + "/mimeapps.list").isSymLink());
}

// The installed file types and entries say what the association code says.
TEST(FileAssocInstalled, TheInstalledDefinitionsMatchTheProgramsTypes)
{
    const QByteArray xml = testsupport::ReadBytes(testsupport::SourceFile("dist/kestrom-mime.xml"));
    const QByteArray launcher = testsupport::ReadBytes(testsupport::SourceFile("dist/kestrom.desktop"));
    const QByteArray graph = testsupport::ReadBytes(testsupport::SourceFile("dist/kestrom_graph.desktop"));
    ASSERT_FALSE(xml.isEmpty());
    QByteArray all, graphs;
    for (const auto& t : FileAssociations::Types()) {
        const QByteArray type = "  <mime-type type=\"" + t.mimeType.toUtf8() + "\">\n    <comment>" +
                                t.description.toUtf8() + "</comment>\n    <glob pattern=\"*" + t.extension.toUtf8() +
                                "\" case-sensitive=\"false\"/>\n  </mime-type>\n";
        EXPECT_TRUE(xml.contains(type)) << type.constData();
        all += t.mimeType.toUtf8() + ';';
        if (t.graph)
            graphs += t.mimeType.toUtf8() + ';';
    }
    EXPECT_EQ(xml.count("<mime-type "), qsizetype(FileAssociations::Types().size()));
    EXPECT_TRUE(launcher.contains("\nMimeType=" + all + "\n")) << launcher.constData();
    EXPECT_TRUE(launcher.contains("\nExec=kestrom %f\n"));
    EXPECT_FALSE(launcher.contains("NoDisplay"));
    EXPECT_TRUE(graph.contains("\nMimeType=" + graphs + "\n")) << graph.constData();
    EXPECT_TRUE(graph.contains("\nExec=kestrom /GS %f\n"));
    EXPECT_TRUE(graph.contains("\nNoDisplay=true\n"));
}
