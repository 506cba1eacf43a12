#include "platform/PortMap.h"

#include "platform/FileNames.h"
#include "platform/IniFile.h"
#include "platform/SerialPorts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {

namespace {
QString keyFor(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

// The driver knows a UART behind the node (ttyS nodes exist for every
// possible port, most without hardware), as sysfs tells: the node is not
// opened.
bool driverReportsUart(const QString& path)
{
    return UartPresent(QFileInfo(path).fileName());
}

// Something is at the path, links followed, asked by the path's own bytes.
bool deviceThere(const QString& path)
{
    struct stat st {};
    return ::stat(EncodeFileName(path).constData(), &st) == 0;
}

// Whether name is stem followed by one digit or more ("ttyS0"), as the
// pattern "^stem\d+$" reads it (ASCII digits).
bool numbered(const QString& name, QLatin1String stem)
{
    if (name.size() <= stem.size() || !name.startsWith(stem))
        return false;
    for (qsizetype i = stem.size(); i < name.size(); ++i)
        if (name.at(i) < u'0' || name.at(i) > u'9')
            return false;
    return true;
}

// The names in folder that can be serial ports (ttyS*, ttyUSB*, ttyACM*,
// in any case), as QDir lists them with System | Files | NoDotAndDotDot
// sorted by name: anything but a folder or a link to one. Only those
// names are looked at more closely: the folder's entry types say what the
// others are, where QDir would look up every entry of /dev.
QStringList serialNodeNames(const QString& folder)
{
    QStringList names;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return names;
    while (const dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (!name.startsWith(QLatin1String("ttyS"), Qt::CaseInsensitive) &&
            !name.startsWith(QLatin1String("ttyUSB"), Qt::CaseInsensitive) &&
            !name.startsWith(QLatin1String("ttyACM"), Qt::CaseInsensitive))
            continue;
        if (e->d_type == DT_DIR)
            continue;
        if (e->d_type != DT_CHR && e->d_type != DT_REG && e->d_type != DT_BLK && e->d_type != DT_FIFO &&
            e->d_type != DT_SOCK && QFileInfo(folder + QLatin1Char('/') + name).isDir())
            continue;  // a link (or an entry of unknown type) that leads to a folder
        names << name;
    }
    ::closedir(d);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return names;
}
// What tells that a folder's entries may have changed: its inode, size
// and change times (a node made or removed changes them). Empty when the
// folder changed within the last seconds, before `now`: the file system
// keeps its times coarsely, so a change in the same tick as a listing
// could leave them as they were; such a folder is listed again.
bool folderKey(const QString& folder, qint64 now, QByteArray* key)
{
    struct stat st {};
    if (::stat(EncodeFileName(folder).constData(), &st) != 0) {
        *key += "-;";
        return true;
    }
    for (const timespec& t : {st.st_mtim, st.st_ctim})
        if (qint64(t.tv_sec) + 2 > now)
            return false;
    *key += StatKey(st) + ';';
    return true;
}
}  // namespace

PortMap::PortMap(const QString& root) : m_root(root)
{
    if (!m_root.endsWith(QLatin1Char('/')))
        m_root += QLatin1Char('/');
}

namespace {
PortMap& sharedMap()
{
    static PortMap map;
    return map;
}
}  // namespace

PortMap& PortMap::Global()
{
    PortMap& map = sharedMap();
    if (!map.m_scanned)
        map.Rescan();
    return map;
}

PortMap& PortMap::Global(IniFile* ini)
{
    PortMap& map = sharedMap();
    map.SetIni(ini);
    map.Rescan();
    return map;
}

void PortMap::SetIni(IniFile* ini)
{
    m_ini = ini;
}

QString PortMap::devPath(const QString& sub) const
{
    return m_root + QStringLiteral("dev/") + sub;
}

bool PortMap::isUart(const QString& path) const
{
    if (m_uartCheck)
        return m_uartCheck(path);
    if (m_root == QLatin1String("/"))
        return driverReportsUart(path);
    return QFileInfo::exists(path);
}

const PortMap::Listing& PortMap::listing()
{
    // The key is taken before the listing: a change while listing makes
    // the next key differ.
    qint64 now = 0;
    if (m_clock) {
        now = m_clock();
    } else {
        timespec t {};
        ::clock_gettime(CLOCK_REALTIME, &t);
        now = qint64(t.tv_sec);
    }
    QByteArray key;
    const bool stable =
        folderKey(devPath(QString()), now, &key) && folderKey(devPath(QStringLiteral("serial/by-id")), now, &key);
    if (stable && !m_listing.key.isEmpty() && key == m_listing.key)
        return m_listing;
    ++m_listings;
    m_listing = Listing();
    m_listing.key = stable ? key : QByteArray();
    const QDir dev(devPath(QString()));
    m_listing.devNames = serialNodeNames(dev.path());
    const QDir byId(devPath(QStringLiteral("serial/by-id")));
    for (const QString& name : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfo info(byId.filePath(name));
        m_listing.byId << ByIdLink{name, info.exists() ? info.canonicalFilePath() : QString()};
    }
    for (const QString& name : m_listing.devNames)
        if (numbered(name, QLatin1String("ttyUSB")) || numbered(name, QLatin1String("ttyACM")))
            m_listing.canonical[name] = QFileInfo(dev.filePath(name)).canonicalFilePath();
    return m_listing;
}

void PortMap::Rescan()
{
    m_scanned = true;
    m_entries.clear();
    auto readKey = [this](int n) -> QString {
        if (m_ini)
            return m_ini->ReadString(QString::fromLatin1(kSection), keyFor(n)).trimmed();
        auto it = m_memory.find(n);
        return it == m_memory.end() ? QString() : it->second;
    };
    auto remember = [this](int n, const QString& value) {
        if (m_ini)
            m_ini->WriteString(QString::fromLatin1(kSection), keyFor(n), value);
        else
            m_memory[n] = value;
    };

    // 1. What the section says: overrides (a path) and remembered USB
    //    devices (a by-id name).
    std::map<QString, int> numberOfById;
    // Without the section there is nothing to look up key by key.
    const bool section = !m_ini || m_ini->SectionExists(QString::fromLatin1(kSection));
    for (int n = 1; section && n <= kMaxNumber; ++n) {
        const QString value = readKey(n);
        if (value.isEmpty())
            continue;
        Entry e;
        e.number = n;
        if (value.startsWith(QLatin1Char('/'))) {
            e.source = Source::Override;
            e.path = value;
            e.exists = deviceThere(value);
        } else {
            e.source = Source::Usb;
            e.byId = value;
            const QString link = devPath(QStringLiteral("serial/by-id/") + value);
            const QFileInfo info(link);
            e.exists = info.exists();
            e.path = e.exists ? info.canonicalFilePath() : link;
            numberOfById[value] = n;
        }
        m_entries[n] = e;
    }

    // 2. Built-in serial ports: ttyS<k> is COM<k+1>. /dev is listed once,
    // only the names that can be serial ports.
    // The names are picked by their start here (as the patterns ttyS*,
    // ttyUSB* and ttyACM* would, in any case): a pattern list makes the
    // listing match every name of /dev against each pattern.
    // The built-in ports' check is kept with the listing when it is the
    // driver's (a UART does not come or go without its node); a check of
    // its own is asked every time.
    const QDir dev(devPath(QString()));
    const Listing& listed = listing();
    const QStringList& devNames = listed.devNames;
    for (const QString& name : devNames) {
        if (!numbered(name, QLatin1String("ttyS")))
            continue;
        const int n = QStringView(name).mid(4).toInt() + 1;
        const QString path = dev.filePath(name);
        if (n > kMaxNumber || m_entries.count(n))
            continue;
        bool uart = false;
        if (m_uartCheck || m_listing.key.isEmpty()) {
            uart = isUart(path);
        } else {
            auto known = m_listing.uart.find(name);
            uart = known != m_listing.uart.end() ? known->second : (m_listing.uart[name] = isUart(path));
        }
        if (!uart)
            continue;
        m_entries[n] = Entry{n, path, QString(), Source::Serial, true};
    }

    auto lowestFree = [this]() {
        for (int n = kFirstUsbNumber; n <= kMaxNumber; ++n)
            if (!m_entries.count(n))
                return n;
        return 0;
    };

    // 3. USB serial devices by their stable names: known ones keep their
    //    number, new ones get the lowest free number from 5 and are
    //    remembered.
    QStringList covered;
    for (const ByIdLink& link : listed.byId) {
        const QString& name = link.name;
        if (link.target.isEmpty())
            continue;  // a dangling link: the device is gone
        const QString& target = link.target;
        covered << target;
        auto known = numberOfById.find(name);
        if (known != numberOfById.end())
            continue;
        const int n = lowestFree();
        if (n == 0)
            break;
        m_entries[n] = Entry{n, target, name, Source::Usb, true};
        remember(n, name);
    }

    // 4. USB serial devices without a stable name: a number for now.
    QStringList loose;
    for (const QString& name : devNames) {
        if (!numbered(name, QLatin1String("ttyUSB")) && !numbered(name, QLatin1String("ttyACM")))
            continue;
        const auto known = listed.canonical.find(name);
        const QString path = known != listed.canonical.end() ? known->second : QString();
        if (covered.contains(path))
            continue;
        bool mapped = false;
        for (const auto& [n, e] : m_entries)
            if (e.path == path)
                mapped = true;
        if (mapped)
            continue;
        const int n = lowestFree();
        if (n == 0)
            break;
        m_entries[n] = Entry{n, path, QString(), Source::Usb, true};
    }
}

const PortMap::Entry* PortMap::Find(int number) const
{
    auto it = m_entries.find(number);
    return it == m_entries.end() ? nullptr : &it->second;
}

QString PortMap::PathFor(int number) const
{
    const Entry* e = Find(number);
    return e ? e->path : QString();
}

int PortMap::NumberFor(const QString& path) const
{
    const QFileInfo info(path);
    const QString canonical = info.exists() ? info.canonicalFilePath() : path;
    for (const auto& [n, e] : m_entries) {
        if (e.path == path || e.path == canonical)
            return n;
        if (!e.byId.isEmpty() && path.endsWith(QStringLiteral("/by-id/") + e.byId))
            return n;
    }
    return 0;
}

QList<PortMap::Entry> PortMap::Entries() const
{
    QList<Entry> list;
    for (const auto& [n, e] : m_entries)
        list << e;
    return list;
}

QString PortMap::MenuText(int number) const
{
    const QString name = QStringLiteral("COM%1").arg(number);
    const Entry* e = Find(number);
    if (!e || e->path.isEmpty())
        return name;
    return QStringLiteral("%1  (%2)").arg(name, e->path);
}

void PortMap::SetOverride(int number, const QString& pathOrById)
{
    if (number < 1 || number > kMaxNumber)
        return;
    if (m_ini)
        m_ini->WriteString(QString::fromLatin1(kSection), keyFor(number), pathOrById);
    else
        m_memory[number] = pathOrById;
    Rescan();
}

void PortMap::ClearOverride(int number)
{
    if (m_ini)
        m_ini->DeleteKey(QString::fromLatin1(kSection), keyFor(number));
    else
        m_memory.erase(number);
    Rescan();
}

}  // namespace platform
