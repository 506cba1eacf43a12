#include "platform/IniFile.h"

#include "platform/FileNames.h"
#include "platform/SaveFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A settings file holds a few kilobytes (its largest sections have 99
// keys); one past this is no settings file and is not read at all.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

QString TooLarge(const QString& fileName, qint64 size)
{
    return QStringLiteral("\"%1\" is too large to be a settings file (%2 bytes; a settings file has a few "
                          "kilobytes, and none more than %3): it was not read.")
        .arg(fileName)
        .arg(size)
        .arg(kMaxFileBytes);
}

// Whether a byte may stand in a line of a settings file: printable or a
// tab. (The DOS end-of-file mark that may close an old file is no part of
// its lines: see LoadFromBytes.)
bool LineByte(unsigned char u) { return (u >= 0x20 && u != 0x7F) || u == '\t'; }

// The bytes QByteArray::trimmed trims (and, in ASCII, QString::trimmed).
bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A name case-folded as QString::toCaseFolded folds it; plain ASCII (every
// name the program writes) without the general conversion.
QString foldedName(const QString& name)
{
    QString out(name.size(), Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(name.constData());
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = in[i];
        if (c >= 0x80)
            return name.toCaseFolded();
        to[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    return out;
}

// What tells one state of a file from another without reading it: the
// file it is (device, inode), its size and its change times; "none" when
// there is no file of that name.
struct FileState {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileState& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileState StateOf(const QString& fileName)
{
    FileState f;
    struct stat st {};
    if (::stat(FileNameBytes(fileName).c_str(), &st) != 0)
        return f;
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime = st.st_mtim;
    f.ctime = st.st_ctim;
    return f;
}

}  // namespace

// The one settings file whose loads share a read (ShareLoadsUntilIdle).
struct IniFile::Shared {
    QString fileName;
    bool held = false;  // a load or save has left its document here
    FileState state;    // the file as it was then
    IniFile doc;
    LoadResult result = LoadResult::Ok;
    QString error;
};

IniFile::Shared& IniFile::shared()
{
    static Shared s;
    return s;
}

void IniFile::ShareLoadsUntilIdle(const QString& fileName)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || fileName.isEmpty())
        return;
    Shared& s = shared();
    if (s.fileName == fileName)
        return;  // shared already, until the same idle moment
    const bool ending = !s.fileName.isEmpty();
    s = Shared{};
    s.fileName = fileName;
    if (!ending)
        QTimer::singleShot(0, app, [] { shared() = Shared{}; });
}

void IniFile::keepShared(LoadResult result, const QString& error) const
{
    Shared& s = shared();
    if (s.fileName.isEmpty() || s.fileName != m_fileName)
        return;
    s.doc.m_lines = m_lines;
    s.doc.m_endOfFileMark = m_endOfFileMark;
    s.doc.m_skipped = m_skipped;
    s.doc.m_skippedFrom = m_skippedFrom;
    s.result = result;
    s.error = error;
    s.state = StateOf(m_fileName);
    s.held = true;
}

bool IniFile::sameName(const Line& line, const QString& name, const QString& folded)
{
    // Case folding keeps the length, so most names differ at once; each
    // line's folded name is made once, when the line is parsed.
    return line.name.size() == name.size() && line.folded == folded;
}

IniFile::IniFile(const QString& fileName)
{
    Load(fileName);
}

void IniFile::Clear()
{
    if (!m_lines.empty())
        m_modified = true;
    m_lines.clear();
    m_endOfFileMark = false;
}

IniFile::LoadResult IniFile::Load(const QString& fileName, QString* error)
{
    m_fileName = fileName;
    m_modified = false;
    // (A file replaced or changed since, by anyone, is read again.)
    if (const Shared& s = shared(); s.held && s.fileName == fileName && StateOf(fileName) == s.state) {
        m_lines = s.doc.m_lines;
        m_endOfFileMark = s.doc.m_endOfFileMark;
        m_skipped = s.doc.m_skipped;
        m_skippedFrom = s.doc.m_skippedFrom;
        if (error && !s.error.isEmpty())
            *error = s.error;
        return s.result;
    }
    QString why;
    const LoadResult result = loadFile(fileName, &why);
    keepShared(result, why);
    if (error && !why.isEmpty())
        *error = why;
    return result;
}

IniFile::LoadResult IniFile::loadFile(const QString& fileName, QString* error)
{
    m_lines.clear();
    m_endOfFileMark = false;
    m_skipped.clear();
    m_skippedFrom.clear();
    // Opened without waiting and checked on what was opened: a named pipe
    // or a device under the name would otherwise hold the start for good.
    const std::string name = FileNameBytes(fileName);
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat link {};
        if (err == ENOENT && lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            if (error)
                *error = QStringLiteral("\"%1\" is a link that leads nowhere, not a settings file.").arg(fileName);
            return LoadResult::Error;
        }
        if (err == ENOENT)
            return LoadResult::Missing;
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(fileName, QString::fromLocal8Bit(std::strerror(err)));
        return LoadResult::Error;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        const QString what = S_ISDIR(st.st_mode)    ? QStringLiteral("a folder")
                             : S_ISFIFO(st.st_mode) ? QStringLiteral("a named pipe")
                             : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? QStringLiteral("a device")
                                                                            : QString();
        ::close(fd);
        if (error)
            *error = what.isEmpty() ? QStringLiteral("Cannot read \"%1\": %2").arg(fileName, QString::fromLocal8Bit(std::strerror(err)))
                                    : QStringLiteral("\"%1\" is %2, not a settings file.").arg(fileName, what);
        return LoadResult::Error;
    }
    if (st.st_size > kMaxFileBytes) {
        ::close(fd);
        if (error)
            *error = TooLarge(fileName, qint64(st.st_size));
        return LoadResult::Error;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(fileName, f.errorString());
        return LoadResult::Error;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(fileName, f.errorString());
        return LoadResult::Error;
    }
    if (bytes.size() > kMaxFileBytes) {
        if (error)
            *error = TooLarge(fileName, bytes.size());
        return LoadResult::Error;
    }
    return fromFileBytes(bytes, error);
}

IniFile::LoadResult IniFile::fromFileBytes(const QByteArray& bytes, QString* error)
{
    LoadFromBytes(bytes);
    m_modified = false;
    if (!m_skipped.empty())
        m_skippedFrom = bytes;
    if (const QString why = damage(); !why.isEmpty()) {
        m_lines.clear();
        m_skipped.clear();
        m_skippedFrom.clear();
        if (error)
            *error = QStringLiteral("\"%1\" is not a settings file: %2").arg(m_fileName, why);
        return LoadResult::Damaged;
    }
    return LoadResult::Ok;
}

QString IniFile::SkippedText() const
{
    QStringList lines;
    for (const SkippedLine& l : m_skipped)
        lines << QStringLiteral("line %1 (%2)").arg(l.line).arg(l.why);
    return lines.join(QStringLiteral(", "));
}

QString IniFile::KeepSkippedAside(bool* kept) const
{
    *kept = true;
    if (m_skipped.empty())
        return {};
    const QString text = QStringLiteral("\"%1\" holds lines that are no settings: %2.  Those lines were left out and "
                                        "every other setting is used")
                             .arg(m_fileName, SkippedText());
    const QString bad = m_fileName + QStringLiteral(".bad");
    QString error;
    if (!SaveFileSafely(bad, m_skippedFrom, &error)) {
        *kept = false;
        return text + QStringLiteral("; the file was left as it is, as its copy could not be kept (%1).").arg(error);
    }
    return text + QStringLiteral("; the file as it was is kept as %1.").arg(bad);
}

QString IniFile::damage() const
{
    bool content = false;
    for (const Line& l : m_lines) {
        if (l.kind == Kind::Section)
            return QString();
        if (l.kind == Kind::Key)
            content = true;
        else if (!content) {
            QByteArray body = l.raw.trimmed();
            if (body.startsWith("\xEF\xBB\xBF"))
                body = body.mid(3).trimmed();
            content = !body.isEmpty() && !body.startsWith(';') && !body.startsWith('#');
        }
    }
    return content ? QStringLiteral("it has no [section]") : QString();
}

QString IniFile::DamageOf(const QByteArray& bytes)
{
    IniFile parsed;
    parsed.LoadFromBytes(bytes);
    return parsed.damage();
}

bool IniFile::SetAside(const QString& fileName, QString* keptAs)
{
    const QString bad = fileName + QStringLiteral(".bad");
    // What a shared load read of it is gone with it (also when the move
    // fails: the file is then read again).
    if (Shared& s = shared(); s.fileName == fileName || s.fileName == bad)
        s.held = false;
    // rename(2) replaces an older one of that name at once.
    if (::rename(FileNameBytes(fileName).c_str(), FileNameBytes(bad).c_str()) != 0)
        return false;
    if (keptAs)
        *keptAs = bad;
    return true;
}

void IniFile::LoadFromBytes(const QByteArray& bytes)
{
    m_lines.clear();
    m_skipped.clear();
    qsizetype pos = 0;
    // The DOS end-of-file mark that may close an old file is kept apart:
    // it ends the file again when it is written, after any key added, and
    // the last line reads without it.
    m_endOfFileMark = !bytes.isEmpty() && bytes.back() == '\x1A';
    const qsizetype n = bytes.size() - (m_endOfFileMark ? 1 : 0);
    const char* b = bytes.constData();
    m_lines.reserve(size_t(bytes.count('\n') + 1));
    int number = 0;
    while (pos < n) {
        qsizetype end = pos;
        // A line with a byte no settings line holds (a control byte) is
        // set aside; every other line is read.
        qsizetype stray = -1;
        while (end < n && b[end] != '\n' && b[end] != '\r') {
            if (stray < 0 && !LineByte(static_cast<unsigned char>(b[end])))
                stray = end;
            ++end;
        }
        ++number;
        if (stray >= 0) {
            m_skipped.push_back({number, QStringLiteral("the control byte 0x%1 at offset %2")
                                             .arg(static_cast<unsigned char>(b[stray]), 2, 16, QLatin1Char('0'))
                                             .arg(stray)});
            pos = end < n && b[end] == '\r' && end + 1 < n && b[end + 1] == '\n' ? end + 2 : end + 1;
            continue;
        }
        Line line;
        line.raw = bytes.mid(pos, end - pos);
        if (end < n) {
            // The line ends are shared, not made for every line.
            static const QByteArray crlf("\r\n"), lf("\n"), cr("\r");
            if (bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') {
                line.eol = crlf;
                end += 2;
            } else {
                line.eol = bytes[end] == '\n' ? lf : cr;
                end += 1;
            }
        }
        parse(line);
        m_lines.push_back(std::move(line));
        pos = end;
    }
    m_modified = true;
}

QByteArray IniFile::ToBytes() const
{
    QByteArray out;
    for (const Line& l : m_lines) {
        out += l.raw;
        out += l.eol;
    }
    if (m_endOfFileMark)
        out += '\x1A';
    return out;
}

// The parse of an ASCII line, on its bytes: the same as the general one
// below (for ASCII, QString's trimming trims what QByteArray's does),
// without the copies of the line.
void IniFile::parseAscii(Line& line)
{
    const QByteArray& raw = line.raw;
    Kind& kind = line.kind;
    QString& name = line.name;
    QString& folded = line.folded;
    QString& value = line.value;
    const char* p = raw.constData();
    qsizetype from = 0, to = raw.size();
    auto trim = [p](qsizetype& b, qsizetype& e) {
        while (b < e && asciiSpace(p[b]))
            ++b;
        while (e > b && asciiSpace(p[e - 1]))
            --e;
    };
    auto text = [p](qsizetype b, qsizetype e) { return QString::fromLatin1(p + b, e - b); };
    trim(from, to);
    if (from == to || p[from] == ';' || p[from] == '#')
        return;
    if (p[from] == '[') {
        qsizetype b = from + 1, e = to;
        for (qsizetype i = b; i < to; ++i)
            if (p[i] == ']') {
                e = i;
                break;
            }
        trim(b, e);
        kind = Kind::Section;
        name = text(b, e);
        folded = foldedName(name);
        return;
    }
    qsizetype eq = -1;
    for (qsizetype i = from; i < to; ++i)
        if (p[i] == '=') {
            eq = i;
            break;
        }
    if (eq <= from)
        return;
    qsizetype kb = from, ke = eq;
    trim(kb, ke);
    if (kb == ke)
        return;
    qsizetype vb = eq + 1, ve = to;
    trim(vb, ve);
    if (ve - vb >= 2 && (p[vb] == '"' || p[vb] == '\'') && p[ve - 1] == p[vb]) {
        ++vb;
        --ve;
    }
    kind = Kind::Key;
    name = text(kb, ke);
    folded = foldedName(name);
    value = text(vb, ve);
}

void IniFile::parse(Line& line)
{
    line.kind = Kind::Other;
    line.name.clear();
    line.folded.clear();
    line.value.clear();
    bool ascii = true;
    for (const char c : line.raw)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        parseAscii(line);
        return;
    }
    QByteArray body = line.raw;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    // Bytes that are not UTF-8 (a Latin-1 folder name) are kept as they
    // are, as file names keep them.
    const QString text = DecodeFileName(body).trimmed();
    if (text.isEmpty() || text.startsWith(u';') || text.startsWith(u'#'))
        return;
    if (text.startsWith(u'[')) {
        qsizetype close = text.indexOf(u']');
        line.kind = Kind::Section;
        line.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
        line.folded = foldedName(line.name);
        return;
    }
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0)
        return;
    const QString key = text.left(eq).trimmed();
    if (key.isEmpty())
        return;
    QString value = text.mid(eq + 1).trimmed();
    if (value.size() >= 2) {
        const QChar q = value.front();
        if ((q == u'"' || q == u'\'') && value.back() == q)
            value = value.mid(1, value.size() - 2);
    }
    line.kind = Kind::Key;
    line.name = key;
    line.folded = foldedName(key);
    line.value = value;
}

bool IniFile::Save(QString* error) const
{
    if (m_fileName.isEmpty()) {
        if (error)
            *error = QStringLiteral("No settings file name was given.");
        return false;
    }
    // Asked by the names' own bytes (a folder need not be UTF-8).
    const QString folder = QFileInfo(m_fileName).absolutePath();
    const std::string file = FileNameBytes(m_fileName), dir = FileNameBytes(folder);
    struct stat ds {}, fs {};
    if (::stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": the folder \"%2\" does not exist.").arg(m_fileName, folder);
        return false;
    }
    constexpr mode_t anyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
    // A folder or file without any write permission counts as read-only,
    // also for a user whom the system would let write anyway.
    if (::access(dir.c_str(), W_OK) != 0 || !(ds.st_mode & anyWrite)) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": the folder \"%2\" is read-only.").arg(m_fileName, folder);
        return false;
    }
    if (::stat(file.c_str(), &fs) == 0 && (S_ISDIR(fs.st_mode) || ::access(file.c_str(), W_OK) != 0 || !(fs.st_mode & anyWrite))) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": the file is read-only.").arg(m_fileName);
        return false;
    }
    // A full disk or a failed flush keeps the old file whole, port map and all.
    const QByteArray bytes = ToBytes();
    const bool saved = SaveFileSafely(m_fileName, bytes, error);
    if (Shared& s = shared(); s.fileName == m_fileName) {
        // A load shared from now on gives what the file now holds, as a
        // load of it would read it (after a failed save: read it again).
        s.held = false;
        if (saved) {
            IniFile written;
            written.m_fileName = m_fileName;
            QString why;
            const LoadResult result = written.fromFileBytes(bytes, &why);
            written.keepShared(result, why);
        }
    }
    if (!saved)
        return false;
    const_cast<IniFile*>(this)->m_modified = false;
    return true;
}

bool IniFile::SaveAs(const QString& fileName, QString* error)
{
    const QString old = m_fileName;
    m_fileName = fileName;
    if (Save(error))
        return true;
    m_fileName = old;
    return false;
}

int IniFile::findSection(const QString& section) const
{
    const QString want = section.trimmed();
    const QString folded = foldedName(want);
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Kind::Section && sameName(m_lines[i], want, folded))
            return int(i);
    return -1;
}

int IniFile::sectionEnd(int header) const
{
    size_t i = size_t(header) + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
        ++i;
    return int(i);
}

int IniFile::findKey(int header, const QString& storedKey) const
{
    if (header < 0)
        return -1;
    const int end = sectionEnd(header);
    const QString folded = foldedName(storedKey);
    for (int i = header + 1; i < end; ++i)
        if (m_lines[size_t(i)].kind == Kind::Key && sameName(m_lines[size_t(i)], storedKey, folded))
            return i;
    return -1;
}

QString IniFile::KeyName(const QString& key)
{
    QString k = key.trimmed();
    k.replace(u' ', u'_');
    return k;
}

bool IniFile::SectionExists(const QString& section) const
{
    return findSection(section) >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    return findKey(findSection(section), KeyName(key)) >= 0;
}

QStringList IniFile::Sections() const
{
    QStringList out;
    for (const Line& l : m_lines)
        if (l.kind == Kind::Section)
            out << l.name;
    return out;
}

QStringList IniFile::Keys(const QString& section) const
{
    QStringList out;
    const int h = findSection(section);
    if (h < 0)
        return out;
    const int end = sectionEnd(h);
    for (int i = h + 1; i < end; ++i)
        if (m_lines[size_t(i)].kind == Kind::Key)
            out << m_lines[size_t(i)].name;
    return out;
}

std::vector<IniFile::KeyValue> IniFile::KeyValues(const QString& section) const
{
    std::vector<KeyValue> out;
    const int h = findSection(section);
    if (h < 0)
        return out;
    const int end = sectionEnd(h);
    // The first key line of each name (folded, and its length: see sameName).
    QHash<std::pair<QString, qsizetype>, int> first;
    for (int i = h + 1; i < end; ++i) {
        const Line& l = m_lines[size_t(i)];
        if (l.kind == Kind::Key && !first.contains({l.folded, l.name.size()}))
            first.insert({l.folded, l.name.size()}, i);
    }
    for (int i = h + 1; i < end; ++i) {
        const Line& l = m_lines[size_t(i)];
        if (l.kind != Kind::Key)
            continue;
        KeyValue kv;
        kv.key = l.name;
        const QString want = KeyName(l.name);
        const auto it = first.constFind({foldedName(want), want.size()});
        if (it != first.constEnd()) {
            kv.found = true;
            kv.value = m_lines[size_t(*it)].value;
        }
        out.push_back(std::move(kv));
    }
    return out;
}

QString IniFile::ReadString(const QString& section, const QString& key,
                            const QString& defaultValue) const
{
    const int i = findKey(findSection(section), KeyName(key));
    return i < 0 ? defaultValue : m_lines[size_t(i)].value;
}

bool IniFile::ParseInteger(const QString& text, int* out)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool neg = false;
    if (t.front() == u'-' || t.front() == u'+') {
        neg = t.front() == u'-';
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    } else if (t.startsWith(u'$')) {
        base = 16;
        t.remove(0, 1);
    }
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128
                                   : (c.unicode() < 128 && std::isxdigit(c.toLatin1()));
        if (!ok)
            return false;
    }
    bool ok = false;
    if (base == 16) {
        // Up to 32 bits; larger values are no number. 0xFFFFFFFF reads as -1.
        const qulonglong v = t.toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFull)
            return false;
        qint64 s = qint64(quint32(v));
        if (s > INT_MAX)
            s -= 0x100000000LL;
        if (neg)
            s = -s;
        if (s < INT_MIN || s > INT_MAX)
            return false;
        *out = int(s);
        return true;
    }
    const qlonglong v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    const qlonglong s = neg ? -v : v;
    if (s < INT_MIN || s > INT_MAX)
        return false;
    *out = int(s);
    return true;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const int i = findKey(findSection(section), KeyName(key));
    if (i < 0)
        return defaultValue;
    int v = 0;
    return ParseInteger(m_lines[size_t(i)].value, &v) ? v : defaultValue;
}

bool IniFile::ParseFloat(const QString& text, double* out)
{
    QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 64)
        return false;
    // Either separator; never both, never twice.
    if (t.count(u'.') + t.count(u',') > 1)
        return false;
    t.replace(u',', u'.');
    for (QChar c : t) {
        const char ch = c.toLatin1();
        if (c.unicode() >= 128 || !(std::isdigit(ch) || ch == '.' || ch == '-' || ch == '+' ||
                                    ch == 'e' || ch == 'E'))
            return false;
    }
    const QByteArray b = t.toLatin1();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(b.constData(), &end);
    if (end != b.constData() + b.size() || end == b.constData() || errno == ERANGE ||
        !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

QString IniFile::FormatFloat(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    return QString::number(value, 'g', 15);
}

double IniFile::ReadFloat(const QString& section, const QString& key, double defaultValue) const
{
    const int i = findKey(findSection(section), KeyName(key));
    if (i < 0)
        return defaultValue;
    double v = 0;
    return ParseFloat(m_lines[size_t(i)].value, &v) ? v : defaultValue;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QByteArray IniFile::defaultEol() const
{
    // The line end most lines have; CR LF for a new file and on a tie.
    int crlf = 0, lf = 0, cr = 0;
    for (const Line& l : m_lines) {
        const qsizetype n = l.eol.size();
        if (n == 2)
            ++crlf;
        else if (n == 1 && l.eol.front() == '\n')
            ++lf;
        else if (n == 1)
            ++cr;
    }
    if (lf > crlf && lf >= cr)
        return "\n";
    if (cr > crlf && cr > lf)
        return "\r";
    return "\r\n";
}

void IniFile::setLine(Line& line, const QString& storedKey, const QString& value)
{
    // Values are single-line: line breaks inside would make new lines.
    QString v = value;
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    QByteArray raw = EncodeFileName(storedKey + u'=' + v);
    // The same text parses the same: a value written again as it stands
    // keeps its line.
    if (raw == line.raw)
        return;
    line.raw = std::move(raw);
    parse(line);
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString stored = KeyName(key);
    const QString sec = section.trimmed();
    if (stored.isEmpty() || sec.isEmpty())
        return;
    m_modified = true;
    int h = findSection(sec);
    if (h >= 0) {
        const int k = findKey(h, stored);
        if (k >= 0) {
            // In place, keeping the key's spelling as it stands in the file.
            Line& l = m_lines[size_t(k)];
            setLine(l, l.name, value);
            return;
        }
        // After the last entry of the section.
        int after = h;
        const int end = sectionEnd(h);
        for (int i = h + 1; i < end; ++i)
            if (m_lines[size_t(i)].kind == Kind::Key)
                after = i;
        Line nl;
        setLine(nl, stored, value);
        nl.eol = defaultEol();
        if (m_lines[size_t(after)].eol.isEmpty()) {
            m_lines[size_t(after)].eol = nl.eol;
            nl.eol.clear();
        }
        m_lines.insert(m_lines.begin() + after + 1, std::move(nl));
        return;
    }
    const QByteArray eol = defaultEol();
    if (!m_lines.empty()) {
        if (m_lines.back().eol.isEmpty())
            m_lines.back().eol = eol;
        if (!m_lines.back().raw.trimmed().isEmpty()) {
            Line blank;
            blank.eol = eol;
            m_lines.push_back(blank);
        }
    }
    Line hl;
    hl.raw = EncodeFileName(u'[' + sec + u']');
    hl.eol = eol;
    parse(hl);
    m_lines.push_back(std::move(hl));
    Line kl;
    setLine(kl, stored, value);
    kl.eol = eol;
    m_lines.push_back(std::move(kl));
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    WriteString(section, key, FormatFloat(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::EraseSection(const QString& section)
{
    int h;
    while ((h = findSection(section)) >= 0) {
        const int end = sectionEnd(h);
        m_lines.erase(m_lines.begin() + h, m_lines.begin() + end);
        m_modified = true;
    }
}

bool IniFile::keysStandAs(const QString& section, const std::vector<std::pair<QString, QString>>& keys) const
{
    // Conservative: one line end throughout (so new lines would take that
    // one), the keys directly below the header as a write would make them,
    // and no other key in the section.
    const int h = findSection(section);
    if (h < 0 || m_lines.empty())
        return false;
    const QByteArray& eol = m_lines.front().eol;
    if (eol.isEmpty())
        return false;
    for (const Line& l : m_lines)
        if (l.eol != eol)
            return false;
    const int end = sectionEnd(h);
    if (h + 1 + int(keys.size()) > end)
        return false;
    int i = h + 1;
    for (const auto& [key, value] : keys) {
        const QString stored = KeyName(key);
        if (stored.isEmpty())
            return false;
        QString v = value;
        v.replace(u'\r', u' ');
        v.replace(u'\n', u' ');
        const Line& l = m_lines[size_t(i++)];
        if (l.kind != Kind::Key || l.raw != EncodeFileName(stored + u'=' + v))
            return false;
    }
    for (; i < end; ++i)
        if (m_lines[size_t(i)].kind == Kind::Key)
            return false;
    return true;
}

void IniFile::ReplaceKeys(const QString& section, const std::vector<std::pair<QString, QString>>& keys)
{
    if (keysStandAs(section, keys)) {
        if (!keys.empty())
            m_modified = true;
        return;
    }
    for (const QString& key : Keys(section))
        DeleteKey(section, key);
    for (const auto& [key, value] : keys)
        WriteString(section, key, value);
}

void IniFile::DeleteKey(const QString& section, const QString& key)
{
    const int k = findKey(findSection(section), KeyName(key));
    if (k < 0)
        return;
    const bool wasLast = size_t(k) + 1 == m_lines.size();
    const QByteArray eol = m_lines[size_t(k)].eol;
    m_lines.erase(m_lines.begin() + k);
    if (wasLast && k > 0 && eol.isEmpty())
        m_lines[size_t(k) - 1].eol.clear();
    m_modified = true;
}

}  // namespace platform
