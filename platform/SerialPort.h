// The serial port of the device link: a thin layer over QSerialPort, which
// the serial module holds (platform/SerialDevice.h): the module is loaded on
// the first open, and an open fails, saying why, when it cannot be had.
//
// - Lives on the user-interface thread; every event (data received, port
//   opened, closed, lost) is delivered there.
// - Opens exclusively: an advisory lock on the open device keeps a second
//   user (this program or another instance) out, and the port is probed
//   first so that an open failure can be told to the user in words they can
//   act on (permission denied: join the dialout group; busy: another program
//   holds the port; missing: the device is not there).
// - Received bytes are moved from QSerialPort into an input queue of our
//   own; taps see every chunk as it arrives (the live-data collector and
//   the trace use them), whoever reads the queue.
// - Setting DTR or RTS fails on a pseudo-terminal; that is ignored.
// - Rates QSerialPort refuses are set through the kernel's arbitrary-rate
//   interface (termios2) on the open handle.
// - A write has been sent when it has crossed the line, not when Qt's queue
//   is empty: the kernel and a USB adapter hold seconds of data at 9600
//   baud. LineDrainMs() says how long the line still needs, from the bytes
//   still queued (Qt's queue and the kernel's, TIOCOUTQ) and from the line
//   time of what was written (10 bits a byte at the line rate, reckoned
//   from when the line was idle); waits for an answer start from there.
// - When the device goes away QSerialPort reports read errors in a tight
//   loop: on the first read, write or resource error the port is closed by
//   a queued call and Lost() is emitted once.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QIODevice;

namespace platform {

class SerialDevice;  // platform/SerialDevice.h

// Why an open failed (or what a test open found).
enum class PortStatus {
    Free,         // opened without error
    Busy,         // held by another program (or by this one)
    Denied,       // no permission to open the device
    Missing,      // no such device
    Unsupported,  // the device is not a serial port
    Failed,       // any other reason (see the error text)
};

// What an open of a device that failed with err tells of the port.
PortStatus PortStatusOfErrno(int err);

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Name shown to the user in messages ("COM5"); the path is the device.
    void SetDisplayName(const QString& name) { m_displayName = name; }
    QString DisplayName() const { return m_displayName; }

    // Opens path exclusively at the current rate, 8 data bits, no parity,
    // one stop bit, no flow control, DTR and RTS as set. False on failure:
    // LastOpenStatus() and LastErrorText() say why. Emits Opened().
    bool Open(const QString& path);
    // Closes the port (no-op when closed). Emits Closed() when it was open.
    void Close();
    bool IsOpen() const;
    // Whether a loss of the open port was seen and is being reported (the
    // port closes and emits Lost() shortly).
    bool LossPending() const { return m_lostPending; }
    QString Path() const { return m_path; }

    PortStatus LastOpenStatus() const { return m_lastStatus; }
    // A full sentence for the user, empty after a successful open.
    QString LastErrorText() const { return m_lastError; }

    // The rate; taken at once when open, kept for the next open otherwise.
    // False when the rate cannot be set on the open device.
    bool SetBaud(qint32 baud);
    qint32 Baud() const { return m_baud; }
    // The rate the device reports now (open port only; 0 when unknown).
    qint32 DeviceBaud() const;

    // Modem lines; failure (a pseudo-terminal has none) is harmless.
    void SetDtr(bool on);
    void SetRts(bool on);
    bool Dtr() const { return m_dtr; }
    bool Rts() const { return m_rts; }
    // Software flow control on the receive side (we send XOFF/XON).
    void SetReceiveFlowControl(bool on);
    bool ReceiveFlowControl() const { return m_rxFlow; }

    // Output. False (nothing sent) when the port is closed or the write
    // failed.
    bool Write(const QByteArray& bytes);
    bool PutChar(char c) { return Write(QByteArray(1, c)); }

    // The line: milliseconds until everything written so far has crossed
    // it (0: drained), and about how many bytes that still is.
    int LineDrainMs() const;
    qint64 LineQueuedBytes() const;
    // The rate bytes cross the line at for that reckoning: the port's rate
    // by default (-1); 0 for a line without a rate of its own (only the
    // queues count), e.g. a pseudo-terminal whose peer takes everything at
    // once.
    void SetLineRate(qint32 rate) { m_lineRate = rate < 0 ? -1 : rate; }
    qint32 LineRate() const { return m_lineRate < 0 ? m_baud : m_lineRate; }

    // Input queue.
    int InBuffUsed() const { return static_cast<int>(m_in.size()); }
    // Takes up to max bytes (all with max < 0) from the input queue.
    QByteArray Read(int max = -1);
    // Takes one byte; -1 when the queue is empty.
    int GetChar();
    const QByteArray& Peek() const { return m_in; }
    // Empties the input queue (and what the driver holds).
    bool FlushIn();
    // Drops output not yet written.
    bool FlushOut();

    // Taps: called with every received chunk, in arrival order, before
    // DataReceived(). Returns an id for RemoveTap.
    using Tap = std::function<void(const QByteArray&)>;
    int AddTap(Tap tap);
    void RemoveTap(int id);

    // Trace: the last TraceSize bytes that went in and out, with time and
    // direction. Dispatch log: user entries (and port events) while on.
    void SetTraceEnabled(bool on) { m_traceOn = on; }
    bool TraceEnabled() const { return m_traceOn; }
    void SetTraceSize(int bytes);
    void ClearTrace();
    QString TraceText() const;
    // What the trace holds of one direction, oldest first.
    QByteArray TracedBytes(bool out) const;
    bool WriteTrace(const QString& fileName, bool append, QString* error = nullptr) const;

    void SetLogEnabled(bool on) { m_logOn = on; }
    bool LogEnabled() const { return m_logOn; }
    void SetLogSize(int entries) { m_logSize = entries > 0 ? entries : 0; }
    void AddLogEntry(const QString& text);
    QStringList LogEntries() const;
    void ClearLog() { m_log.clear(); }
    bool WriteLog(const QString& fileName, bool append, QString* error = nullptr) const;

    // Test open of a device without keeping it: exclusive, nothing set.
    static PortStatus Probe(const QString& path, QString* detail = nullptr);
    // The user's sentence for an open failure.
    static QString DescribeOpenError(PortStatus status, const QString& displayName,
                                     const QString& path, const QString& detail = QString());

    // The port's byte stream (the file transfer's progress and the waits
    // for input use it); nullptr until the first open got as far as the
    // device.
    QIODevice* Device() const;
    // Hands what Qt still queues to the driver now (open port only).
    bool FlushQueued();

signals:
    void Opened();
    void Closed();
    // Bytes are waiting in the input queue (count: how many now).
    void DataReceived(int count);
    // The device went away; the port is already closed. Emitted once per
    // open with a sentence for the user.
    void Lost(const QString& message);

private:
    void onReadyRead();
    void onError(int error);
    bool applyBaud(qint32 baud);
    void applyRxFlow();
    void trace(bool out, const QByteArray& bytes);
    void noteLine(qint64 bytes);
    qint64 kernelQueued() const;
    bool portOpen() const;
    int handle() const;

    std::unique_ptr<SerialDevice> m_port;
    QString m_path;
    QString m_displayName;
    qint32 m_baud = 9600;
    bool m_dtr = false;
    bool m_rts = false;
    bool m_rxFlow = false;
    int m_lockFd = -1;
    bool m_lostPending = false;
    PortStatus m_lastStatus = PortStatus::Free;
    QString m_lastError;
    QByteArray m_in;
    // The line reckoning: a stretch of back-to-back bytes from its start
    // (steady clock, ns) and when its last byte is through.
    qint32 m_lineRate = -1;
    qint64 m_lineOriginNs = 0;
    qint64 m_lineBytes = 0;
    qint64 m_lineFreeNs = 0;
    std::map<int, Tap> m_taps;
    int m_nextTap = 1;

    struct TraceItem {
        quint32 tick;
        bool out;
        QByteArray bytes;
    };
    bool m_traceOn = false;
    int m_traceSize = 10000;
    int m_traceBytes = 0;
    std::deque<TraceItem> m_trace;
    bool m_logOn = false;
    int m_logSize = 50000;
    std::deque<QString> m_log;
};

// Baud rates by index 0 to 9, as the device link counts them.
constexpr int kBaudTableSize = 10;
qint32 BaudFromIndex(int index);  // 0 for an index out of range
int IndexFromBaud(qint32 baud);   // -1 when the rate is not in the table

}  // namespace platform
