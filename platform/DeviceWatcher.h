// Tells when serial ports arrive or go away: watches /dev (and the stable
// /dev/serial/by-id names) and compares the list of serial ports each time
// something changes there, with a slow poll as a safety net.
#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>

class QFileSystemWatcher;
class QTimer;

namespace platform {

class DeviceWatcher : public QObject {
    Q_OBJECT
public:
    // lister: the current serial device paths (default: ScanSerialPorts).
    explicit DeviceWatcher(QObject* parent = nullptr, std::function<QStringList()> lister = {});
    ~DeviceWatcher() override;

    void Start(int pollMs = 2000);
    void Stop();
    // Compares now; emits the signals when the list changed.
    void Rescan();
    QStringList Ports() const;

signals:
    void PortArrived(const QString& path);
    void PortRemoved(const QString& path);
    void PortsChanged();

private:
    std::function<QStringList()> m_lister;
    QSet<QString> m_ports;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_poll = nullptr;
    QTimer* m_settle = nullptr;
};

}  // namespace platform
