// The program's file types, registered for the current user the way the
// desktop does it: a shared-MIME-info package file per type in
// <data home>/mime/packages and a desktop entry per verb (Open; Graph for
// data files, which adds "/GS") in <data home>/applications, where the data
// home is $XDG_DATA_HOME or ~/.local/share. The desktop's caches are brought
// up to date with update-mime-database and update-desktop-database, started
// with argument lists (never through a shell) when they are installed.
//
// Only files that carry this program's mark are ever changed or deleted.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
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
    static const std::vector<Type>& Types();
    static const Type* FindType(const QString& extension);

    void SetExePath(const QString& exePath) { m_exePath = exePath; }
    const QString& ExePath() const { return m_exePath; }
    const QString& DataHome() const { return m_dataHome; }
    void SetRunner(Runner r);

    // With write off: true when every file of the type exists with the
    // expected content. With write on: writes every file; true when all
    // were written. Unknown extensions give false.
    bool FileAssociation(const QString& extension, bool write);
    // Deletes the type's files that are this program's (carry its mark);
    // true when none of ours is left.
    bool RemoveFileAssociation(const QString& extension);
    // Brings the files in line with the wishes: a wanted type that fails
    // the check is written; an unwanted type is removed only when it is
    // complete and ours. Runs the cache helpers once when anything changed.
    void CheckAll(bool vn2, bool dld, bool ud, bool osx);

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

    QString m_dataHome;
    QString m_exePath;
    Runner m_runner;
    QStringList m_helperLog;
    QString m_lastError;
    bool m_changed = false;
};

}  // namespace devicelink
