// The master side of a pseudo-terminal, for the simulated gauge.
//
// The slave side is what the host program opens as its serial port. The
// simulator keeps a slave handle of its own open as well, so the master
// does not see a hang-up while the host has the port closed, and so it can
// read the line settings the host made (the baud rate in particular).
//
// Output that the host does not take at once is queued and written when
// the master can take it; nothing blocks.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace gaugesim {

class Pty : public QObject {
    Q_OBJECT
public:
    explicit Pty(QObject* parent = nullptr);
    ~Pty() override;

    // Creates the pseudo-terminal; the slave starts raw at 9600 baud.
    bool Open(QString* error = nullptr);
    // Closes the master: to the host this looks like a device that was
    // unplugged (its name is gone). The terminal's number stays taken until
    // this object goes or opens a new terminal.
    void Close();
    bool IsOpen() const { return m_master >= 0; }

    QString SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }

    // The output rate set on the slave side (by the host), 0 when unknown.
    qint32 HostBaud() const;
    // Whether the host switched software flow control on.
    bool HostIxoff() const;

    // Queues bytes for the host. False when closed.
    bool Write(const QByteArray& bytes);
    // Bytes queued but not yet taken by the kernel.
    int PendingOutput() const { return static_cast<int>(m_out.size()); }
    // Drops queued output.
    void DropOutput() { m_out.clear(); }

signals:
    // Bytes from the host.
    void Received(const QByteArray& bytes);
    // All queued output has been handed to the kernel.
    void OutputDrained();

private:
    void onReadable();
    void onWritable();
    void flushOut();

    void releaseName();

    int m_master = -1;
    int m_slave = -1;
    int m_reserved = -1;  // the slave handle that keeps a closed terminal's number
    QString m_slavePath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_out;
};

}  // namespace gaugesim
