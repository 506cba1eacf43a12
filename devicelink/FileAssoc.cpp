/*
 * Registers the program's data file types with the desktop, for the current user, by writing
 * shared MIME packages, desktop entries and default lines in mimeapps.list. CheckAll drives it: it
 * compares the files of each type with the content this program would write, then writes or
 * removes them, then settles the defaults, and last has the desktop's caches rebuilt if a
 * definition file changed. The defaults come after the files because they depend on which entries
 * exist on disk. The m_changed flag links the file operations to the rebuild. Marks inside the
 * written files tell them from other programs' files.
 */
#include "devicelink/FileAssoc.h"

#include "platform/FileNames.h"
#include "platform/SaveFile.h"
#include "platform/core/Folders.h"
#include "platform/core/Spawn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <cstdio>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace devicelink {

namespace {

// Written into each desktop entry, and kXmlMark into each MIME package. RemoveFileAssociation
// deletes a file only if it contains one of them, so changing either text would orphan files
// already on users' disks.
const char* const kMark = "X-Kestrom-Association";
const char* const kXmlMark = "<!-- Kestrom file association -->";

QString xmlEscape(const QString& s)
{
    return s.toHtmlEscaped();
}

QByteArray readAll(const QString& path, bool* ok)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return {};
    }
    *ok = true;
    // At most 1 MiB, read into a buffer the size of the file: the files
    // compared are a few hundred bytes each.
    const qint64 size = f.size();
    // A size of 0 may also mean that the size is not known, so a read is tried all the same.
    return size > 0 ? f.read(std::min<qint64>(size, 1 << 20)) : f.read(1 << 20);
}

// A helper started in the background as a child of the program, followed
// through a descriptor of the process itself: its number alone may pass to
// another process once it has ended and been reaped. It is reaped as soon
// as it ends (or when waited for), so no ended helper lingers.
class Helper {
public:
    // The system call is made directly, so no C library wrapper is needed. If it fails, m_fd is
    // negative and there is no notifier; the helper is then reaped at the latest try, in the
    // destructor, if it has ended by then.
    explicit Helper(pid_t pid) : m_pid(pid), m_fd(int(::syscall(SYS_pidfd_open, pid, 0)))
    {
        if (m_fd < 0)
            return;
        m_ended = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        // The handler captures this, so a Helper must stay where it was made; the runner holds
        // each one through a unique_ptr.
        QObject::connect(m_ended.get(), &QSocketNotifier::activated, m_ended.get(), [this] { Reap(); });
    }
    // One that has ended is reaped now; one still running is left to run.
    ~Helper()
    {
        // The notifier goes before the descriptor it watches is closed.
        m_ended.reset();
        Reap();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would reap the same process and close the same descriptor a second time.
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    // Waits at most ms for it to end. One that could not be followed has
    // ended.
    void WaitForEnd(int ms)
    {
        if (m_fd < 0 || m_reaped)
            return;
        pollfd p{m_fd, POLLIN, 0};
        int n = 0;
        while ((n = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
        }
        // A result of 0 means the time ran out; the helper is then left running.
        if (n > 0)
            Reap();
    }

private:
    // Collects the ended helper's exit status.
    void Reap()
    {
        if (m_reaped || m_pid <= 0)
            return;
        int status = 0;
        pid_t got = 0;
        // WNOHANG makes this return at once with 0 while the child still runs, so Reap can be
        // called at any time without blocking the program.
        while ((got = ::waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (got == 0)
            return;  // still running
        // An error other than an interruption also lands here: there is no child left to collect,
        // and m_reaped stops further tries on a number that may by now belong to another process.
        m_reaped = true;
        // The descriptor of an ended process stays readable, so an enabled notifier would fire
        // again and again.
        if (m_ended)
            m_ended->setEnabled(false);
    }

    pid_t m_pid;
    int m_fd;
    bool m_reaped = false;
    std::unique_ptr<QSocketNotifier> m_ended;
};

const char* const kDefaultsGroup = "[Default Applications]";

// The key of a "key=value" line (blanks around "=" allowed), or empty.
QByteArray keyOf(const QByteArray& line)
{
    // A line that begins with "=" has no key and gives the same empty result as one without "=".
    const qsizetype eq = line.indexOf('=');
    return eq > 0 ? line.left(eq).trimmed() : QByteArray();
}

// The default application ids mimeapps.list names for the type.
QStringList defaultsIn(const QByteArray& file, const QString& mimeType)
{
    const QByteArray key = mimeType.toUtf8();
    bool inGroup = false;
    for (const QByteArray& raw : file.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Another group's header switches this off again, so the same type under "[Added
            // Associations]" is not taken for a default.
            inGroup = line == kDefaultsGroup;
            continue;
        }
        if (!inGroup || keyOf(line) != key)
            continue;
        QStringList ids;
        // Empty pieces are dropped, so "a.desktop;b.desktop;" gives two ids in spite of the
        // closing semicolon.
        for (const QByteArray& id : line.mid(line.indexOf('=') + 1).split(';'))
            if (!id.trimmed().isEmpty())
                ids << QString::fromUtf8(id.trimmed());
        return ids;
    }
    return {};
}

// mimeapps.list with the type's default line set to ids (taken out when
// ids is empty); every other line as it was.
QByteArray withDefaults(const QByteArray& file, const QString& mimeType, const QStringList& ids)
{
    const QByteArray key = mimeType.toUtf8();
    const QByteArray newLine = ids.isEmpty() ? QByteArray() : key + '=' + ids.join(u';').toUtf8() + ';';
    QList<QByteArray> lines = file.split('\n');
    const bool endedWithBreak = file.isEmpty() || file.endsWith('\n');
    // Splitting "a\n" gives "a" and an empty piece. It is dropped here because the join below adds
    // the final line break itself; otherwise each rewrite would add a blank line.
    if (endedWithBreak && !lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype group = -1;
    qsizetype last = -1;  // the group's last line that is not blank
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            // The next header ends the group, and last still points at the line after which a new
            // one belongs.
            if (group >= 0)
                break;
            if (line == kDefaultsGroup)
                group = last = i;
            continue;
        }
        if (group >= 0 && !line.isEmpty())
            last = i;
        if (group >= 0 && keyOf(line) == key) {
            if (newLine.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = newLine;
            return lines.join('\n') + '\n';
        }
    }
    // There was no line to take out, so the caller gets the same bytes back and setDefaults sees
    // no change.
    if (newLine.isEmpty())
        return file;
    if (group >= 0) {
        // Inserting after the last line with text keeps the blank lines that separate this group
        // from the next one below the new line.
        lines.insert(last + 1, newLine);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QByteArray();
        lines << kDefaultsGroup << newLine;
    }
    return lines.join('\n') + '\n';
}

// The value of the desktop entry's Exec key, or empty.
QString execValueOf(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
}

}  // namespace

// An empty runner selects the built-in one, so m_runner can be called from the start.
FileAssociations::FileAssociations(const QString& dataHome) : m_dataHome(dataHome)
{
    SetRunner({});
}

QString FileAssociations::DefaultConfigHome() { return platform::XdgFolderName("XDG_CONFIG_HOME", "/.config"); }

QStringList FileAssociations::DefaultDataDirs()
{
    QStringList dirs;
    // Relative folders are passed over, as the XDG base directory rules ask; if none is left, the
    // standard pair is used.
    for (const QString& d : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            dirs << QDir::cleanPath(d);
    if (dirs.isEmpty())
        dirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    return dirs;
}

QString FileAssociations::InstalledDataDir(const QString& exePath, const QStringList& dataDirs)
{
    if (exePath.isEmpty())
        return {};
    // The share folder beside the program's bin folder, if it is one the
    // desktop reads and holds the menu entry and the file types.
    const QString share = QFileInfo(QFileInfo(exePath).absolutePath() + QStringLiteral("/../share")).canonicalFilePath();
    if (share.isEmpty())
        return {};
    for (const QString& dir : dataDirs) {
        // Both sides are compared with links resolved, but the folder is returned as the list
        // spells it.
        if (QFileInfo(dir).canonicalFilePath() != share)
            continue;
        if (QFileInfo(dir + QStringLiteral("/applications/") + LauncherId()).isFile() &&
            QFileInfo(dir + QStringLiteral("/mime/packages/") + InstalledMimePackage()).isFile())
            return dir;
    }
    return {};
}

// Undoes ExecLine in reverse order and drops the arguments. The value "/opt/a\\$b/k" %f, quotes
// included, first becomes "/opt/a\$b/k" %f, and then the quoted part gives /opt/a$b/k. An unclosed
// quote gives an empty name, which isProgramGone counts as gone.
QString FileAssociations::ProgramOfExec(const QString& execValue)
{
    // The string value's escapes first, then the quoting of the command.
    QString v;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        QChar c = execValue[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c == u'\\' && i + 1 < execValue.size()) {
            const QChar n = execValue[++i];
            c = n == u's' ? QChar(u' ') : n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n == u'r' ? QChar(u'\r') : n;
        }
        v += c;
    }
    v = v.trimmed();
    QString program;
    if (v.startsWith(u'"')) {
        qsizetype i = 1;
        for (; i < v.size() && v[i] != u'"'; ++i) {
            if (v[i] == u'\\' && i + 1 < v.size())
                ++i;
            program += v[i];
        }
        if (i >= v.size())
            return {};  // no closing quote
    } else {
        program = v.section(u' ', 0, 0);
    }
    return program.replace(QLatin1String("%%"), QLatin1String("%"));
}

QString FileAssociations::DefaultDataHome() { return platform::XdgFolderName("XDG_DATA_HOME", "/.local/share"); }

// The last value of each row says whether the type gets a second desktop entry for the graph. The
// list is built once and not changed, so pointers from FindType stay valid.
const std::vector<FileAssociations::Type>& FileAssociations::Types()
{
    static const std::vector<Type> types = {
        {QStringLiteral(".vn2"), QStringLiteral("VN2File"), QStringLiteral("VKT QUELD Data File"),
         QStringLiteral("application/x-queld-vn2"), true},
        {QStringLiteral(".dld"), QStringLiteral("DLDFile"),
         QStringLiteral("VKT QUELD Backup Data File"), QStringLiteral("application/x-queld-dld"),
         true},
        {QStringLiteral(".ud"), QStringLiteral("UDFile"), QStringLiteral("VKT QUELD Debug Dump File"),
         QStringLiteral("application/x-queld-ud"), false},
        {QStringLiteral(".osa"), QStringLiteral("OSAFile"), QStringLiteral("VKT QUELD JA OS File"),
         QStringLiteral("application/x-queld-osa"), false},
        {QStringLiteral(".osh"), QStringLiteral("OSHFile"), QStringLiteral("VKT QUELD JH OS File"),
         QStringLiteral("application/x-queld-osh"), false},
    };
    return types;
}

// The match is exact: the extension needs its dot and lower case, as in ".vn2".
const FileAssociations::Type* FileAssociations::FindType(const QString& extension)
{
    for (const Type& t : Types())
        if (t.extension == extension)
            return &t;
    return nullptr;
}

void FileAssociations::SetRunner(Runner r)
{
    if (r) {
        m_runner = std::move(r);
        return;
    }
    // The desktop's caches are rebuilt in the background: nothing here
    // waits for them, so the program's start does not either. A helper
    // still running from an earlier change is let finish first, so that
    // an older run can never end last and leave a stale cache.
    auto running = std::make_shared<std::map<QString, std::unique_ptr<Helper>>>();
    m_runner = [running](const QString& program, const QStringList& arguments) {
        const QString exe = QStandardPaths::findExecutable(program);
        if (exe.isEmpty())
            return true;  // not installed: the desktop rescans by itself
        // Helpers are kept by program name, so a run waits only for an earlier run of the same
        // program and not for the other cache's helper.
        if (auto it = running->find(program); it != running->end()) {
            it->second->WaitForEnd(30000);
            running->erase(it);
        }
        std::vector<std::string> words;
        for (const QString& a : arguments)
            words.push_back(platform::FileNameBytes(a));
        const pid_t pid = platform::StartQuietly(platform::FileNameBytes(exe), words);
        if (pid < 0)
            return false;
        (*running)[program] = std::make_unique<Helper>(pid);
        return true;
    };
}

// The order matters: quoting comes first, and the string escape then doubles the backslashes that
// quoting added. The path /opt/a$b/50%/k becomes "/opt/a\\$b/50%%/k", quotes included.
QString FileAssociations::ExecLine(const QString& exePath, const QStringList& args)
{
    // The program in double quotes with ", `, $ and \ escaped; a literal
    // percent sign doubled; then the string value's own backslash escape.
    QString quoted;
    for (QChar c : exePath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    QString line = u'"' + quoted + u'"';
    // Arguments are added without quotes so that the desktop still sees %f as the place for the
    // file name; one with a blank in it would fall apart into two.
    for (const QString& a : args)
        line += u' ' + a;
    line.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return line;
}

// The type name is part of the file name, so VN2File gives kestrom-vn2file.xml and no two types
// share a file.
QString FileAssociations::mimePackagePath(const Type& t) const
{
    return m_dataHome + QStringLiteral("/mime/packages/kestrom-") + t.typeName.toLower() +
           QStringLiteral(".xml");
}

// The "kestrom-" prefix and ".desktop" ending are also what setDefaults goes by to recognise this
// program's per-user entries.
QString FileAssociations::desktopPath(const Type& t, bool graph) const
{
    return m_dataHome + QStringLiteral("/applications/kestrom-") + t.typeName.toLower() +
           (graph ? QStringLiteral("-graph") : QStringLiteral("-open")) +
           QStringLiteral(".desktop");
}

// The result must be the same bytes for the same type, because FileAssociation compares the whole
// file with it. A changed text here makes existing files count as not intact, and CheckAll then
// rewrites them for wanted types.
QByteArray FileAssociations::mimeContent(const Type& t) const
{
    QString s;
    s += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    s += QLatin1String(kXmlMark) + u'\n';
    s += QStringLiteral("<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    s += QStringLiteral("  <mime-type type=\"%1\">\n").arg(xmlEscape(t.mimeType));
    s += QStringLiteral("    <comment>%1</comment>\n").arg(xmlEscape(t.description));
    s += QStringLiteral("    <glob pattern=\"*%1\" case-sensitive=\"false\"/>\n").arg(t.extension);
    s += QStringLiteral("  </mime-type>\n");
    s += QStringLiteral("</mime-info>\n");
    return s.toUtf8();
}

QByteArray FileAssociations::desktopContent(const Type& t, bool graph) const
{
    QStringList args;
    if (graph)
        args << QStringLiteral("/GS");
    args << QStringLiteral("%f");
    QString s;
    s += QStringLiteral("[Desktop Entry]\n");
    s += QStringLiteral("Type=Application\n");
    s += graph ? QStringLiteral("Name=Kestrom Graph\n") : QStringLiteral("Name=Kestrom\n");
    s += QStringLiteral("Comment=%1 %2\n")
             .arg(graph ? QStringLiteral("Graph") : QStringLiteral("Open"), t.description);
    // The program's path is part of the content, so after the program has moved, its old entries
    // no longer match.
    s += QStringLiteral("Exec=") + ExecLine(m_exePath, args) + u'\n';
    s += QStringLiteral("MimeType=") + t.mimeType + QStringLiteral(";\n");
    // Keeps the entry out of the menus while it can still open files.
    s += QStringLiteral("NoDisplay=true\n");
    s += QStringLiteral("Terminal=false\n");
    s += QLatin1String(kMark) + u'=' + t.typeName + u'\n';
    return s.toUtf8();
}

QStringList FileAssociations::FilesOf(const QString& extension) const
{
    const Type* t = FindType(extension);
    if (!t)
        return {};
    QStringList out{mimePackagePath(*t), desktopPath(*t, false)};
    if (t->graph)
        out << desktopPath(*t, true);
    return out;
}

// The reverse of FilesOf: it finds the type and kind of file from the path. A path that belongs to
// no type gives empty content.
QByteArray FileAssociations::ExpectedContent(const QString& path) const
{
    for (const Type& t : Types()) {
        if (path == mimePackagePath(t))
            return mimeContent(t);
        if (path == desktopPath(t, false))
            return desktopContent(t, false);
        if (t.graph && path == desktopPath(t, true))
            return desktopContent(t, true);
    }
    return {};
}

bool FileAssociations::writeFile(const QString& path, const QByteArray& content)
{
    const QString dir = QFileInfo(path).absolutePath();
    // The desktop's per-user folders are the user's alone when made here.
    std::string why;
    if (!platform::MakeFolders(platform::FileNameBytes(dir), platform::FolderAccess::Private, &why)) {
        m_lastError = QStringLiteral("Cannot create the folder \"%1\": %2.").arg(dir, platform::FileNameOfBytes(why));
        return false;
    }
    QFileInfo info(path);
    // Tested before saving, so that a link or folder the user put there is not replaced.
    if (info.isSymLink() || info.isDir()) {
        m_lastError = QStringLiteral("\"%1\" is not a plain file; left alone.").arg(path);
        return false;
    }
    if (!platform::SaveFileSafely(path, content, &m_lastError))
        return false;
    // Set after a successful save only; CheckAll starts the helpers on the strength of it.
    m_changed = true;
    return true;
}

// With write set, it writes the type's files without comparing them first and stops at the first
// failure, so earlier ones may already be in place. Without it, nothing is touched, and the answer
// is true only if each file matches byte for byte.
bool FileAssociations::FileAssociation(const QString& extension, bool write)
{
    const Type* t = FindType(extension);
    if (!t)
        return false;
    // A program path that a desktop entry cannot carry is never written.
    if (m_exePath.isEmpty() || m_exePath.contains(u'\n') || m_exePath.contains(u'\r'))
        return false;
    for (const QString& path : FilesOf(extension)) {
        const QByteArray want = ExpectedContent(path);
        if (write) {
            if (!writeFile(path, want))
                return false;
        } else {
            bool ok = false;
            // A link counts as not intact even if the file it leads to has the right content.
            if (QFileInfo(path).isSymLink())
                return false;
            const QByteArray have = readAll(path, &ok);
            if (!ok || have != want)
                return false;
        }
    }
    return true;
}

// Carries on past files it must leave alone and returns false if one remains. Files that are not
// there count as removed, so a second call does no harm.
bool FileAssociations::RemoveFileAssociation(const QString& extension)
{
    const Type* t = FindType(extension);
    if (!t)
        return false;
    bool clean = true;
    for (const QString& path : FilesOf(extension)) {
        QFileInfo info(path);
        // exists() follows links and is false for a dangling one, hence the separate test.
        if (!info.exists() && !info.isSymLink())
            continue;
        if (info.isSymLink() || !info.isFile()) {
            clean = false;
            continue;
        }
        bool ok = false;
        const QByteArray have = readAll(path, &ok);
        const bool ours = ok && (have.contains(kMark) || have.contains(kXmlMark));
        if (!ours) {
            clean = false;
            continue;
        }
        if (QFile::remove(path))
            m_changed = true;
        else
            clean = false;
    }
    return clean;
}

// Starts a helper only if its folder exists. The log records what was asked for, whatever the
// runner returns.
void FileAssociations::runHelpers()
{
    const QString mimeDir = m_dataHome + QStringLiteral("/mime");
    const QString appsDir = m_dataHome + QStringLiteral("/applications");
    if (QFileInfo(mimeDir + QStringLiteral("/packages")).isDir()) {
        m_helperLog << QStringLiteral("update-mime-database ") + mimeDir;
        m_runner(QStringLiteral("update-mime-database"), {mimeDir});
    }
    if (QFileInfo(appsDir).isDir()) {
        m_helperLog << QStringLiteral("update-desktop-database ") + appsDir;
        m_runner(QStringLiteral("update-desktop-database"), {appsDir});
    }
}

QString FileAssociations::mimeappsPath() const
{
    return m_configHome + QStringLiteral("/mimeapps.list");
}

// The graph entry is not offered as a default; opening a file leads to the plain entry, from the
// installed package if there is one.
QString FileAssociations::openId(const Type& t) const
{
    return InstalledDataDir().isEmpty() ? QFileInfo(desktopPath(t, false)).fileName() : LauncherId();
}

// Looks in the user's own folder first, then in the system's, so an installed entry keeps its
// place in the defaults after the per-user files are gone.
bool FileAssociations::desktopIdExists(const QString& id) const
{
    if (QFileInfo(m_dataHome + QStringLiteral("/applications/") + id).isFile())
        return true;
    for (const QString& dir : m_dataDirs)
        if (QFileInfo(dir + QStringLiteral("/applications/") + id).isFile())
            return true;
    return false;
}

QStringList FileAssociations::programsOf(const Type& t) const
{
    QStringList programs;
    for (bool graph : {false, true}) {
        if (graph && !t.graph)
            continue;
        const QString path = desktopPath(t, graph);
        if (QFileInfo(path).isSymLink() || !QFileInfo(path).isFile())
            continue;
        bool ok = false;
        const QByteArray have = readAll(path, &ok);
        // Entries without the mark are not this program's and do not count, even under its file
        // name.
        if (ok && have.contains(kMark))
            programs << ProgramOfExec(execValueOf(have));
    }
    return programs;
}

// A bare name is looked up on the PATH, while an absolute path must lead to an executable file.
bool FileAssociations::isProgramGone(const QString& program) const
{
    // This program is there: it is the one running.
    if (program == m_exePath)
        return false;
    if (program.isEmpty())
        return true;
    if (!QDir::isAbsolutePath(program))
        return QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    return !(info.isFile() && info.isExecutable());
}

// False when the type has no marked entries, since there is then nothing to clean up.
bool FileAssociations::namesAGoneProgram(const Type& t) const
{
    const QStringList programs = programsOf(t);
    return std::any_of(programs.begin(), programs.end(), [this](const QString& prog) { return isProgramGone(prog); });
}

QStringList FileAssociations::DefaultsOf(const QString& extension) const
{
    const Type* t = FindType(extension);
    if (!t)
        return {};
    bool ok = false;
    return defaultsIn(readAll(mimeappsPath(), &ok), t->mimeType);
}

// Drops this program's ids whose entry no longer exists and keeps other programs' ids in their
// order. Its own entry is added only if the list is then empty, so a default the user gave to
// another program stays. If "kestrom-vn2file-open.desktop" was the only id and its file is gone,
// the line gets the current id, or is taken out when the type is not available.
void FileAssociations::setDefaults(const std::vector<std::pair<const Type*, bool>>& available)
{
    const QString path = mimeappsPath();
    if (QFileInfo(path).isSymLink() || (QFileInfo::exists(path) && !QFileInfo(path).isFile()))
        return;  // not ours to replace
    bool ok = false;
    const QByteArray before = readAll(path, &ok);
    if (!ok && QFileInfo::exists(path))
        return;  // unreadable: nothing is known of the user's choices
    // This program's entries, installed or per user.
    auto ours = [](const QString& id) {
        return id == LauncherId() || id == GraphLauncherId() ||
               (id.startsWith(QLatin1String("kestrom-")) && id.endsWith(QLatin1String(".desktop")));
    };
    // Each type's change is made on the result of the one before, so the file is written once at
    // most.
    QByteArray file = before;
    for (const auto& [t, has] : available) {
        const QStringList was = defaultsIn(file, t->mimeType);
        QStringList now;
        for (const QString& id : was)
            if (!ours(id) || desktopIdExists(id))
                now << id;
        if (now.isEmpty() && has)
            now << openId(*t);
        if (now != was)
            file = withDefaults(file, t->mimeType, now);
    }
    if (file == before)
        return;
    // Only a changed list is written; the desktop reads it as it is, so
    // the caches need no rebuild for it.
    const bool changed = m_changed;
    writeFile(path, file);
    m_changed = changed;
}

// A type that fails does not stop the others. The one osx flag governs both .osa and .osh.
void FileAssociations::CheckAll(bool vn2, bool dld, bool ud, bool osx)
{
    m_helperLog.clear();
    m_changed = false;
    const struct {
        const char* ext;
        bool wanted;
    } plan[] = {{".vn2", vn2}, {".dld", dld}, {".ud", ud}, {".osa", osx}, {".osh", osx}};
    const bool installed = !InstalledDataDir().isEmpty();
    std::vector<std::pair<const Type*, bool>> available;
    for (const auto& p : plan) {
        const QString ext = QString::fromLatin1(p.ext);
        // Each extension in the plan is also in Types(), so the pointer is not null.
        const Type* t = FindType(ext);
        if (installed) {
            // The installed definitions hold the type; ours beside them
            // go, unless they are another program's that is still there
            // (a build folder's).
            const QStringList programs = programsOf(*t);
            const bool anotherProgram = std::any_of(programs.begin(), programs.end(), [this](const QString& prog) {
                return prog != m_exePath && !isProgramGone(prog);
            });
            if (!anotherProgram)
                RemoveFileAssociation(ext);
            available.emplace_back(t, p.wanted);
            continue;
        }
        // Checking first means that a start with everything in place writes no definition file and
        // starts no helper.
        bool intact = FileAssociation(ext, false);
        if (p.wanted) {
            if (!intact)
                intact = FileAssociation(ext, true);
        } else if (intact || namesAGoneProgram(*t)) {
            RemoveFileAssociation(ext);
        }
        // A type whose files could not be written is not offered as a default, since its entry may
        // be missing.
        available.emplace_back(t, p.wanted && intact);
    }
    // Has to follow the loop: it looks on disk for the entries that the loop has just written or
    // removed.
    setDefaults(available);
    if (m_changed)
        runHelpers();
}

}  // namespace devicelink
