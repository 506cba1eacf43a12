// The program's file types, registered for the current user the way the
// desktop does it: a shared-MIME-info package file per type in
// <data home>/mime/packages and a desktop entry per verb (Open; Graph for
// data files, which adds "/GS") in <data home>/applications, where the data
// home is $XDG_DATA_HOME or ~/.local/share. The desktop's caches are brought
// up to date with update-mime-database and update-desktop-database, started
// with argument lists (never through a shell) when they are installed.
//
// An installed program (its menu entry and the file types in a data folder
// the desktop reads, beside the program's bin folder) has its associations
// from there: it writes no per-user copies, and takes away its own earlier
// ones that would stand beside them. Run from anywhere else (its build
// folder) it writes the per-user files. Either way per-user entries of ours
// that name a program that is gone are replaced or taken away, and the
// Open entry becomes the types' default application in the user's
// mimeapps.list unless the user chose another.
//
// Only files that carry this program's mark are ever changed or deleted,
// and of mimeapps.list only the default lines naming this program's
// entries.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace devicelink {

class FileAssociations {
public:
    struct Type {
        QString extension;    // ".vn2"
        QString typeName;     // "VN2File"
        QString description;  // "VKT QUELD Data File"
        QString mimeType;     // "application/x-queld-vn2"
        bool graph;           // has the Graph verb
    };
    // Runs a helper program with its arguments; true when it was started.
    // The default finds the program on PATH, starts it in the background
    // without waiting, and skips it (returning true) when it is not
    // installed.
    using Runner = std::function<bool(const QString& program, const QStringList& arguments)>;

    explicit FileAssociations(const QString& dataHome = DefaultDataHome());

    static QString DefaultDataHome();
    // $XDG_CONFIG_HOME or ~/.config: where mimeapps.list is.
    static QString DefaultConfigHome();
    // $XDG_DATA_DIRS, or /usr/local/share and /usr/share.
    static QStringList DefaultDataDirs();
    // The installed program's menu entry and file types.
    static QString LauncherId() { return QStringLiteral("kestrom.desktop"); }
    static QString GraphLauncherId() { return QStringLiteral("kestrom_graph.desktop"); }
    static QString InstalledMimePackage() { return QStringLiteral("kestrom.xml"); }
    // The data folder of dataDirs that holds the installed menu entry and
    // file types of the program at exePath (the share folder beside its
    // bin folder); empty when it runs from elsewhere.
    static QString InstalledDataDir(const QString& exePath, const QStringList& dataDirs);
    // The program a desktop entry's Exec value starts (as ExecLine writes
    // it, or a bare program name); empty when there is none.
    static QString ProgramOfExec(const QString& execValue);
    static const std::vector<Type>& Types();
    static const Type* FindType(const QString& extension);

    void SetExePath(const QString& exePath) { m_exePath = exePath; }
    const QString& ExePath() const { return m_exePath; }
    const QString& DataHome() const { return m_dataHome; }
    void SetRunner(Runner r);
    void SetConfigHome(const QString& configHome) { m_configHome = configHome; }
    const QString& ConfigHome() const { return m_configHome; }
    void SetDataDirs(const QStringList& dataDirs) { m_dataDirs = dataDirs; }
    // The installed program's data folder, or empty (see InstalledDataDir).
    QString InstalledDataDir() const { return InstalledDataDir(m_exePath, m_dataDirs); }

    // With write off: true when every file of the type exists with the
    // expected content. With write on: writes every file; true when all
    // were written. Unknown extensions give false.
    bool FileAssociation(const QString& extension, bool write);
    // Deletes the type's files that are this program's (carry its mark);
    // true when none of ours is left.
    bool RemoveFileAssociation(const QString& extension);
    // Brings the files in line with the wishes: a wanted type that fails
    // the check is written; an unwanted type is removed when it is
    // complete and ours, or when its entries name a program that is gone.
    // An installed program writes none and removes ours that are not
    // another existing program's. Then the defaults (SetDefaults). Runs
    // the cache helpers once when any file changed.
    void CheckAll(bool vn2, bool dld, bool ud, bool osx);
    // The desktop entry ids mimeapps.list names as the type's default
    // application (empty when none).
    QStringList DefaultsOf(const QString& extension) const;

    // Paths and expected contents of a type's files.
    QStringList FilesOf(const QString& extension) const;
    QByteArray ExpectedContent(const QString& path) const;
    // The helper calls of the last CheckAll (for the record).
    const QStringList& HelperLog() const { return m_helperLog; }
    const QString& LastError() const { return m_lastError; }

    // The desktop entry Exec value for the program and its arguments.
    static QString ExecLine(const QString& exePath, const QStringList& args);

private:
    QString mimePackagePath(const Type& t) const;
    QString desktopPath(const Type& t, bool graph) const;
    QByteArray mimeContent(const Type& t) const;
    QByteArray desktopContent(const Type& t, bool graph) const;
    bool writeFile(const QString& path, const QByteArray& content);
    void runHelpers();
    QString mimeappsPath() const;
    QString openId(const Type& t) const;
    bool desktopIdExists(const QString& id) const;
    // The programs our desktop entries of the type name.
    QStringList programsOf(const Type& t) const;
    bool isProgramGone(const QString& program) const;
    // One of our entries of the type starts a program that is gone.
    bool namesAGoneProgram(const Type& t) const;
    // Makes the Open entry the default of each type in available that has
    // none (or only entries of ours that are gone), and takes away
    // defaults of ours that are gone.
    void setDefaults(const std::vector<std::pair<const Type*, bool>>& available);

    QString m_dataHome;
    QString m_configHome = DefaultConfigHome();
    QStringList m_dataDirs = DefaultDataDirs();
    QString m_exePath;
    Runner m_runner;
    QStringList m_helperLog;
    QString m_lastError;
    bool m_changed = false;
};

}  // namespace devicelink
