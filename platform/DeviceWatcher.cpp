/*
 * Keeps the last known set of port paths and turns its differences from a fresh listing into
 * signals. A directory change goes through the settle timer, while the poll timer calls Rescan
 * directly; both need a running event loop. The constructor takes the first listing, so ports
 * already present are not announced as arrivals.
 */
#include "platform/DeviceWatcher.h"

#include "platform/SerialPorts.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QTimer>

namespace platform {

namespace {
QStringList SystemPorts()
{
    QStringList out;
    for (const SerialPortEntry& info : ScanSerialPorts())
        out << info.systemLocation;
    return out;
}
}  // namespace

DeviceWatcher::DeviceWatcher(QObject* parent, std::function<QStringList()> lister)
    : QObject(parent), m_lister(lister ? std::move(lister) : SystemPorts)
{
    const QStringList now = m_lister();
    m_ports = QSet<QString>(now.begin(), now.end());
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(250);  // udev renames and links settle first
    connect(m_settle, &QTimer::timeout, this, &DeviceWatcher::Rescan);
}

DeviceWatcher::~DeviceWatcher() = default;

void DeviceWatcher::Start(int pollMs)
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        for (const QString& d : {QString("/dev"), QString("/dev/serial/by-id")})
            if (QDir(d).exists())
                m_watcher->addPath(d);
        // Each change restarts the wait, so changes at 0, 100 and 200 ms lead to one Rescan at 450
        // ms.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle->start(); });
    }
    if (!m_poll) {
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, &DeviceWatcher::Rescan);
    }
    // Zero or less leaves the poll as it was; a positive value restarts it with that interval.
    if (pollMs > 0)
        m_poll->start(pollMs);
}

void DeviceWatcher::Stop()
{
    if (m_poll)
        m_poll->stop();
    delete m_watcher;
    m_watcher = nullptr;
}

void DeviceWatcher::Rescan()
{
    const QStringList list = m_lister();
    const QSet<QString> now(list.begin(), list.end());
    if (now == m_ports)
        return;
    const QSet<QString> old = m_ports;
    // Stored before the signals, so a slot that calls Ports or Rescan meets the new set. The loops
    // run over local copies, which such a call cannot change.
    m_ports = now;
    for (const QString& p : now)
        if (!old.contains(p))
            emit PortArrived(p);
    for (const QString& p : old)
        if (!now.contains(p))
            emit PortRemoved(p);
    emit PortsChanged();
}

QStringList DeviceWatcher::Ports() const
{
    QStringList l(m_ports.begin(), m_ports.end());
    l.sort();
    return l;
}

}  // namespace platform
