/*
 * Runs one serial line: opens it, sets its rate and modem lines, moves bytes both ways and reckons
 * when sent bytes have left the wire. Open probes the path on a descriptor of its own, then opens
 * the module's device, locks it and applies the rate, DTR, RTS and flow control kept in members,
 * so these may be set beforehand. Received bytes pass through the trace into m_in and on to the
 * taps; Read and GetChar take them from m_in. A lost device is noted in onError but closed later,
 * from a queued call.
 */
#include "platform/SerialPort.h"

#include "platform/FileNames.h"
#include "platform/ModuleLoader.h"
#include "platform/SaveFile.h"
#include "platform/SerialDevice.h"
#include "platform/Ticks.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QMetaObject>

// The kernel's termios2 interface (arbitrary rates). It must not meet
// <termios.h> in the same unit, so only the ioctl numbers and structures
// come from the kernel headers here.
#include <algorithm>
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace platform {

namespace {

// The position in this table is the index that BaudFromIndex and IndexFromBaud exchange, so
// reordering it changes what an index means. SetBaud is not bound to these rates.
constexpr qint32 kBaudTable[kBaudTableSize] = {300, 1200, 2400, 4800, 9600,
                                               19200, 28800, 38400, 57600, 115200};

// A driver may store the rate its divisor really gives (an FTDI adapter
// makes 28811 of 28800); within 3% a UART link works.
bool closeEnough(qint32 actual, qint32 wanted)
{
    // Widened to 64 bits so that neither the difference nor the products can overflow. For 28811
    // against 28800 the test is 11 * 100 = 1100 <= 86400, which passes.
    const qint64 diff = static_cast<qint64>(actual) - wanted;
    return (diff < 0 ? -diff : diff) * 100 <= static_cast<qint64>(wanted) * 3;
}

// Sets a rate as a plain number instead of one of the fixed codes, then reads the settings back,
// because a driver may accept the call and store something else. Success means the stored output
// rate is within closeEnough of the wanted one.
bool setTermios2Rate(int fd, qint32 baud)
{
    struct termios2 tio;
    std::memset(&tio, 0, sizeof tio);
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    // The input rate has a selector of its own, the CBAUD field shifted up by IBSHIFT. It needs
    // BOTHER as well for c_ispeed to count.
    tio.c_cflag &= ~(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return false;
    std::memset(&tio, 0, sizeof tio);
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    return closeEnough(static_cast<qint32>(tio.c_ospeed), baud);
}

// The output rate the driver has stored, or 0 when the settings cannot be read; applyBaud takes
// that 0 as unknown, not as a mismatch.
qint32 termios2Rate(int fd)
{
    struct termios2 tio;
    std::memset(&tio, 0, sizeof tio);
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return static_cast<qint32>(tio.c_ospeed);
}

// With IXOFF the terminal driver itself sends XOFF when its input buffer fills and XON once there
// is room again. The other settings are read first and written back unchanged.
bool setTermios2RxFlow(int fd, bool on)
{
    struct termios2 tio;
    std::memset(&tio, 0, sizeof tio);
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    if (on)
        tio.c_iflag |= IXOFF;
    else
        tio.c_iflag &= ~IXOFF;
    // The receive side only: our output is never held by the gauge's XOFF.
    tio.c_iflag &= ~IXON;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

// One line of a dump: upper-case hex, then the same bytes as text with a dot for whatever is not
// printable ASCII. The bytes 0x41 0x0D give "41 0D  |A.|".
QString hexAndText(const QByteArray& bytes)
{
    QString hex;
    QString text;
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        hex += QStringLiteral("%1 ").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        text += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('.');
    }
    return hex + QStringLiteral(" |") + text + QStringLiteral("|");
}

bool writeLines(const QString& fileName, bool append, const QString& text, QString* error)
{
    const QByteArray bytes = text.toUtf8();
    // A fresh file replaces the old one only once it is whole on disk.
    if (!append)
        return SaveFileSafely(fileName, bytes, error);
    // A log grows in place: only a plain file is written to.
    if (!IsPlainFileOrNew(fileName, error))
        return false;
    QFile file(fileName);
    // The flush belongs to the test: QFile buffers writes, so a full disk may show only here, and
    // an error met when the destructor closes the file would go unreported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, NewFilePermissions) || file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = QStringLiteral("%1 could not be written: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

}  // namespace

// ENODEV and ENXIO count as missing like ENOENT, since a device node can exist with no device
// behind it. ENOTTY is the answer of a file that takes no terminal calls.
PortStatus PortStatusOfErrno(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return PortStatus::Denied;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortStatus::Missing;
    case EBUSY:
    case EWOULDBLOCK:
        return PortStatus::Busy;
    case ENOTTY:
        return PortStatus::Unsupported;
    default:
        return PortStatus::Failed;
    }
}

// An index outside the table gives 0, a rate that SetBaud refuses.
qint32 BaudFromIndex(int index)
{
    return (index >= 0 && index < kBaudTableSize) ? kBaudTable[index] : 0;
}

// Matches exactly, without the 3% tolerance: 28800 gives 6, while 28811 gives -1.
int IndexFromBaud(qint32 baud)
{
    for (int i = 0; i < kBaudTableSize; ++i)
        if (kBaudTable[i] == baud)
            return i;
    return -1;
}

SerialPort::SerialPort(QObject* parent)
    : QObject(parent)
{
}

SerialPort::~SerialPort()
{
    // No events from a dying object.
    blockSignals(true);
    if (portOpen())
        m_port->Io()->close();
}

// m_port stays null until an Open gets as far as loading the module, and it outlives Close, so
// both the pointer and the stream's state have to be tested.
bool SerialPort::portOpen() const
{
    return m_port && m_port->Io()->isOpen();
}

int SerialPort::handle() const
{
    return m_port ? m_port->Handle() : -1;
}

bool SerialPort::IsOpen() const
{
    return portOpen();
}

// Null until the first Open that loads the module; after that the same stream object serves each
// later open and close.
QIODevice* SerialPort::Device() const
{
    return m_port ? m_port->Io() : nullptr;
}

bool SerialPort::FlushQueued()
{
    return portOpen() && m_port->Flush();
}

// Tries the path and lets go of it again: open, lock, ask for terminal settings, close. O_NOCTTY
// keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps the open from
// waiting for a carrier. The answer holds only for that moment, so Open still handles a refusal
// later on.
PortStatus SerialPort::Probe(const QString& path, QString* detail)
{
    const QByteArray native = EncodeFileName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved before anything else runs, because later calls may overwrite errno.
        const int err = errno;
        if (detail)
            *detail = QString::fromLocal8Bit(std::strerror(err));
        return PortStatusOfErrno(err);
    }
    PortStatus status = PortStatus::Free;
    // The lock belongs to this one opening of the file, so a port held by another SerialPort of
    // the same process is reported busy too. It is advisory: only programs that also call flock
    // are noticed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        status = PortStatus::Busy;
        if (detail)
            *detail = QStringLiteral("locked by another user");
    } else {
        struct termios2 tio;
        if (::ioctl(fd, TCGETS2, &tio) != 0) {
            status = PortStatus::Unsupported;
            if (detail)
                *detail = QStringLiteral("not a serial device");
        }
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return status;
}

// Names the port as "Port 1 (/dev/ttyS0)" when both names are given, else by the one there is. The
// detail is used for Failed only; the other states have fixed texts, and Free gives an empty
// string.
QString SerialPort::DescribeOpenError(PortStatus status, const QString& displayName,
                                      const QString& path, const QString& detail)
{
    const QString name = displayName.isEmpty() ? path
                         : path.isEmpty()      ? displayName
                                               : QStringLiteral("%1 (%2)").arg(displayName, path);
    switch (status) {
    case PortStatus::Free:
        return {};
    case PortStatus::Denied:
        return QStringLiteral(
                   "Cannot open %1: permission denied.\n"
                   "Your user account may not use serial ports. Add it to the \"dialout\" group "
                   "(sudo usermod -aG dialout $USER), then log out and log in again.")
            .arg(name);
    case PortStatus::Busy:
        return QStringLiteral(
                   "Cannot open %1: the port is in use by another program.\n"
                   "Close the other program (or the other copy of Kestrom) and try again.")
            .arg(name);
    case PortStatus::Missing:
        if (path.isEmpty())
            return QStringLiteral("Cannot open %1: no device is assigned to this port number.")
                .arg(name);
        return QStringLiteral(
                   "Cannot open %1: the device does not exist.\n"
                   "Check that the cable or USB adapter is plugged in, or choose another port.")
            .arg(name);
    case PortStatus::Unsupported:
        return QStringLiteral("Cannot open %1: the device is not a serial port.").arg(name);
    case PortStatus::Failed:
        break;
    }
    return QStringLiteral("Cannot open %1: %2.")
        .arg(name, detail.isEmpty() ? QStringLiteral("unknown error") : detail);
}

// Opening the path that is already open succeeds without a signal; another path closes the old
// port first. A failure returns false with m_lastStatus and m_lastError set, and m_path already
// holds the new path by then. Opened is emitted last, when lock, rate and lines are in place.
bool SerialPort::Open(const QString& path)
{
    m_lastStatus = PortStatus::Free;
    m_lastError.clear();
    if (portOpen()) {
        if (path == m_path)
            return true;
        Close();
    }
    m_path = path;
    if (path.isEmpty()) {
        m_lastStatus = PortStatus::Missing;
        m_lastError = DescribeOpenError(m_lastStatus, m_displayName, path);
        return false;
    }
    // The test open tells a busy port from a forbidden one; QSerialPort
    // calls both a permission error.
    QString detail;
    const PortStatus probe = Probe(path, &detail);
    if (probe != PortStatus::Free) {
        m_lastStatus = probe;
        m_lastError = DescribeOpenError(probe, m_displayName, path, detail);
        return false;
    }
    // The port itself is the serial module's, loaded on the first open.
    if (!m_port) {
        QString why;
        const SerialModule* module = LoadSerialModule(&why);
        if (!module) {
            m_lastStatus = PortStatus::Failed;
            m_lastError = DescribeOpenError(m_lastStatus, m_displayName, path,
                                            QStringLiteral("the program's serial port support could not be loaded: ") + why);
            return false;
        }
        // Created once and kept across closes, so the signal connection and the error handler are
        // set up a single time and data is not delivered twice after a reopen.
        m_port = module->newDevice(this);
        connect(m_port->Io(), &QIODevice::readyRead, this, &SerialPort::onReadyRead);
        m_port->SetErrorHandler([this](SerialDevice::Error e) { onError(static_cast<int>(e)); });
    }

    // QSerialPort opens the name it is given as Qt encodes it, which names
    // another file when the path's bytes are not UTF-8. Such a path is
    // opened by its bytes as a handle that only names the file; the port
    // opens the device by the name the handle leads to (a link's target,
    // /dev/pts/3), or, when that name is not UTF-8 either, through the
    // handle's entry in /proc. The handle goes once the port is open.
    const QByteArray native = EncodeFileName(path);
    int pathFd = -1;
    if (QFile::encodeName(path) != native) {
        // O_PATH yields a handle to the name without opening the device behind it, so the port's
        // own open below is not disturbed by it.
        pathFd = ::open(native.constData(), O_PATH | O_CLOEXEC);
        if (pathFd < 0) {
            const int err = errno;
            m_lastStatus = PortStatusOfErrno(err);
            m_lastError = DescribeOpenError(m_lastStatus, m_displayName, path, QString::fromLocal8Bit(std::strerror(err)));
            return false;
        }
        const QString handleName = QStringLiteral("/proc/self/fd/%1").arg(pathFd);
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(handleName).constData(), target, sizeof target);
        // readlink adds no terminating zero and cuts a long target silently. A result that fills
        // the buffer is therefore treated as cut and dropped, which leads to the /proc name below.
        const QByteArray device = n > 0 && size_t(n) < sizeof target ? QByteArray(target, n) : QByteArray();
        const QString deviceName = DecodeFileName(device);
        // The target's name is usable only if it is an absolute path and survives decoding and
        // encoding unchanged; otherwise Qt would open some other name.
        m_port->SetPortName(device.startsWith('/') && QFile::encodeName(deviceName) == device ? deviceName : handleName);
    } else {
        m_port->SetPortName(path);
    }
    m_port->SetPlainLine();
    const bool opened = m_port->Io()->open(QIODevice::ReadWrite);
    if (pathFd >= 0)
        ::close(pathFd);
    if (!opened) {
        // The error and its text are taken before ClearError resets the port's error state.
        const SerialDevice::Error e = m_port->LastError();
        const QString why = m_port->Io()->errorString();
        m_port->ClearError();
        switch (e) {
        case SerialDevice::Error::DeviceNotFound:
            m_lastStatus = PortStatus::Missing;
            break;
        case SerialDevice::Error::Permission:
        case SerialDevice::Error::Open:
            // The probe could open it, so what refused is the lock of
            // another program.
            m_lastStatus = PortStatus::Busy;
            break;
        case SerialDevice::Error::Unsupported:
            m_lastStatus = PortStatus::Unsupported;
            break;
        default:
            m_lastStatus = PortStatus::Failed;
            break;
        }
        m_lastError = DescribeOpenError(m_lastStatus, m_displayName, path, why);
        return false;
    }
    const int fd = handle();
    // Probe gave its lock back, so another program may have taken the port in between. This lock
    // goes with the port's own descriptor and lasts until that is closed.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_port->Io()->close();
        m_lastStatus = PortStatus::Busy;
        m_lastError = DescribeOpenError(m_lastStatus, m_displayName, path);
        return false;
    }
    m_lostPending = false;
    m_in.clear();
    // Has to follow the open, since applyBaud reports success without doing anything on a closed
    // port. When the rate fails, the stream is closed directly and not through Close, so no Closed
    // signal appears for a port that never sent Opened.
    if (!applyBaud(m_baud)) {
        const QString why = QStringLiteral("the rate %1 baud is not supported").arg(m_baud);
        m_port->Io()->close();
        m_lastStatus = PortStatus::Failed;
        m_lastError = DescribeOpenError(m_lastStatus, m_displayName, path, why);
        return false;
    }
    SetDtr(m_dtr);
    SetRts(m_rts);
    applyRxFlow();
    if (m_logOn)
        AddLogEntry(QStringLiteral("Port opened: %1 at %2").arg(path).arg(m_baud));
    emit Opened();
    return true;
}

// Drops unsent and unread data, m_in included, and resets the line reckoning; the clearing comes
// first because it needs the open device. On a closed port nothing happens and no signal is sent.
// The path, rate, DTR, RTS and flow control settings stay for the next Open.
void SerialPort::Close()
{
    if (!portOpen())
        return;
    m_port->Clear(SerialDevice::Direction::Both);
    m_port->Io()->close();
    m_port->ClearError();
    m_in.clear();
    m_lineOriginNs = m_lineBytes = m_lineFreeNs = 0;
    if (m_logOn)
        AddLogEntry(QStringLiteral("Port closed: %1").arg(m_path));
    emit Closed();
}

// Tries the device's own call first and accepts it when the stored rate is close enough or cannot
// be read. Otherwise it sets the rate through termios2, which reaches rates the first way refused
// or stored wrongly.
bool SerialPort::applyBaud(qint32 baud)
{
    if (!portOpen())
        return true;
    if (m_port->SetBaudRate(baud)) {
        const qint32 actual = DeviceBaud();
        if (actual == 0 || closeEnough(actual, baud))
            return true;
    }
    m_port->ClearError();
    const int fd = handle();
    return fd >= 0 && setTermios2Rate(fd, baud);
}

// On an open port m_baud changes only after the device took the rate. On a closed one any positive
// rate is stored untested, and one the device cannot do makes the next Open fail.
bool SerialPort::SetBaud(qint32 baud)
{
    if (baud <= 0)
        return false;
    if (!portOpen()) {
        m_baud = baud;
        return true;
    }
    if (!applyBaud(baud))
        return false;
    m_baud = baud;
    return true;
}

qint32 SerialPort::DeviceBaud() const
{
    if (!portOpen())
        return 0;
    const int fd = handle();
    return fd >= 0 ? termios2Rate(fd) : 0;
}

// The wanted state is stored first, whether or not the port is open or takes it, so that Open can
// put it on the line.
void SerialPort::SetDtr(bool on)
{
    m_dtr = on;
    if (portOpen() && !m_port->SetDataTerminalReady(on))
        m_port->ClearError();  // a pseudo-terminal has no modem lines
}

void SerialPort::SetRts(bool on)
{
    m_rts = on;
    if (portOpen() && !m_port->SetRequestToSend(on))
        m_port->ClearError();
}

void SerialPort::SetReceiveFlowControl(bool on)
{
    m_rxFlow = on;
    applyRxFlow();
}

// In Open this runs after SetPlainLine, which asks for no flow control and would otherwise undo
// it. On a closed port m_rxFlow simply waits for the next Open.
void SerialPort::applyRxFlow()
{
    if (!portOpen())
        return;
    const int fd = handle();
    if (fd >= 0)
        setTermios2RxFlow(fd, m_rxFlow);
}

// True means the bytes were handed over, not that they are on the wire; LineDrainMs tells how long
// that takes. Once a loss is pending, writes are refused although the port is still formally open.
// The trace comes before the write, so it also holds bytes the device did not take.
bool SerialPort::Write(const QByteArray& bytes)
{
    if (!portOpen() || m_lostPending)
        return false;
    if (bytes.isEmpty())
        return true;
    trace(true, bytes);
    const qint64 n = m_port->Io()->write(bytes);
    if (n != bytes.size())
        return false;
    noteLine(n);
    // Hand the bytes to the driver now: the gauge must see a command or a
    // control byte when it is sent, not when the event loop next runs.
    m_port->Flush();
    return portOpen();
}

namespace {
// A steady clock, so that setting the system time does not stretch or shorten the line reckoning.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Reckons when the line falls idle, at 10 bits a byte (start, eight data, stop). At 9600 baud 96
// bytes take 100 ms; 96 more written 50 ms later move the end to 200 ms after the origin. The time
// is worked out from the whole burst each time, so the rounding up does not add up over many small
// writes.
void SerialPort::noteLine(qint64 bytes)
{
    const qint32 rate = LineRate();
    if (rate <= 0 || bytes <= 0)
        return;
    const qint64 now = steadyNs();
    if (now >= m_lineFreeNs) {
        m_lineOriginNs = now;
        m_lineBytes = 0;
    }
    m_lineBytes += bytes;
    m_lineFreeNs = m_lineOriginNs + (m_lineBytes * 10 * 1000000000LL + rate - 1) / rate;
}

// Counts both what the stream has not passed on yet and what the kernel's output queue holds
// (TIOCOUTQ). Bytes already inside an adapter may be in neither; LineDrainMs allows for them by
// the clock.
qint64 SerialPort::kernelQueued() const
{
    qint64 queued = m_port ? m_port->Io()->bytesToWrite() : 0;
    const int fd = portOpen() ? handle() : -1;
    int inKernel = 0;
    if (fd >= 0 && ::ioctl(fd, TIOCOUTQ, &inKernel) == 0 && inKernel > 0)
        queued += inKernel;
    return queued;
}

// Takes the longer of the clock's reckoning and the time the queued bytes need, and rounds up so
// that a remainder never reads as 0. One byte at 9600 baud is 1041667 ns and gives 2 ms.
int SerialPort::LineDrainMs() const
{
    if (!portOpen())
        return 0;
    const qint32 rate = LineRate();
    const qint64 queued = kernelQueued();
    if (rate <= 0)
        return queued > 0 ? 10 : 0;  // no rate: look again soon
    const qint64 now = steadyNs();
    const qint64 reckoned = std::max<qint64>(0, m_lineFreeNs - now);
    const qint64 fromQueue = (queued * 10 * 1000000000LL + rate - 1) / rate;
    const qint64 ns = std::max(reckoned, fromQueue);
    return static_cast<int>((ns + 999999) / 1000000);
}

// Turns the drain time back into bytes: 10 bits a byte and 1000 ms a second make the divisor
// 10000. Both steps round up, so the result can be a little high: 2 ms at 9600 baud gives 2, even
// for a single byte.
qint64 SerialPort::LineQueuedBytes() const
{
    const qint32 rate = LineRate();
    if (rate <= 0)
        return kernelQueued();
    return (qint64(LineDrainMs()) * rate + 9999) / 10000;
}

// A negative max, or one that covers all that is waiting, takes everything; swapping hands the
// buffer over without a copy and leaves m_in empty.
QByteArray SerialPort::Read(int max)
{
    if (max < 0 || max >= m_in.size()) {
        QByteArray all;
        all.swap(m_in);
        return all;
    }
    QByteArray part = m_in.left(max);
    m_in.remove(0, max);
    return part;
}

// The cast keeps a received 0xFF (255) apart from the -1 that means no data.
int SerialPort::GetChar()
{
    if (m_in.isEmpty())
        return -1;
    const int c = static_cast<unsigned char>(m_in.at(0));
    m_in.remove(0, 1);
    return c;
}

// Received data can wait in three places: m_in, the stream's buffer and the driver. m_in is
// emptied even when the port is closed and the result is false. Dropped bytes reach neither the
// trace nor the taps.
bool SerialPort::FlushIn()
{
    m_in.clear();
    if (!portOpen())
        return false;
    // Whatever the driver holds already is old data too.
    m_port->Io()->readAll();
    m_port->Clear(SerialDevice::Direction::Input);
    m_port->ClearError();
    return portOpen();
}

// Resetting the reckoning matters here: otherwise LineDrainMs would go on counting time for bytes
// that are never sent.
bool SerialPort::FlushOut()
{
    if (!portOpen())
        return false;
    m_port->Clear(SerialDevice::Direction::Output);
    m_port->ClearError();
    // What was still queued is gone; what is on the wire is nearly through.
    m_lineOriginNs = m_lineBytes = m_lineFreeNs = 0;
    return true;
}

// Ids only count up, so an old id cannot remove a later tap. The map is ordered by id, so taps run
// in the order they were added.
int SerialPort::AddTap(Tap tap)
{
    const int id = m_nextTap++;
    m_taps.emplace(id, std::move(tap));
    return id;
}

void SerialPort::RemoveTap(int id)
{
    m_taps.erase(id);
}

// The chunk is in m_in before the taps run, so a tap may already call Read. DataReceived carries
// the number of bytes waiting at that point, not the chunk's size, and it can be 0 when a tap has
// taken them.
void SerialPort::onReadyRead()
{
    if (m_lostPending)
        return;
    const QByteArray chunk = m_port->Io()->readAll();
    if (chunk.isEmpty())
        return;
    trace(false, chunk);
    m_in.append(chunk);
    // A tap may remove itself (or others) while it runs.
    std::map<int, Tap> taps = m_taps;
    // The loop runs over the copy but asks m_taps before each call, so a tap removed by an earlier
    // one is skipped. A tap added meanwhile gets its first bytes with the next chunk.
    for (auto& [id, tap] : taps) {
        if (m_taps.count(id))
            tap(chunk);
    }
    emit DataReceived(static_cast<int>(m_in.size()));
}

// Only read, write and resource errors mean the device is gone; the rest are cleared and the port
// stays open.
void SerialPort::onError(int error)
{
    const auto e = static_cast<SerialDevice::Error>(error);
    if (e == SerialDevice::Error::None)
        return;  // clearing the error reports this too
    switch (e) {
    case SerialDevice::Error::Read:
    case SerialDevice::Error::Write:
    case SerialDevice::Error::Resource:
        break;
    default:
        // Modem-line and other harmless failures: forget them.
        m_port->ClearError();
        return;
    }
    if (!portOpen() || m_lostPending)
        return;
    // From here until the queued call has closed the port, Write and onReadyRead turn away and
    // further errors are ignored, so one loss leads to one Lost signal.
    m_lostPending = true;
    const QString why = m_port->Io()->errorString();
    // Closing from inside QSerialPort's own notification is unsafe; the
    // queued call runs once the notification has returned.
    QMetaObject::invokeMethod(
        this,
        [this, why] {
            // Someone may have closed the port before this call ran; then there is nothing left to
            // report, and Lost is not sent.
            if (!portOpen()) {
                m_lostPending = false;
                return;
            }
            const QString name = m_displayName.isEmpty()
                                     ? m_path
                                     : QStringLiteral("%1 (%2)").arg(m_displayName, m_path);
            if (m_logOn)
                AddLogEntry(QStringLiteral("Port lost: %1: %2").arg(m_path, why));
            // The flag stays up during Close so that errors raised by closing are not taken for a
            // new loss. It is down before Lost goes out, so a slot may call Open right away.
            // Closed is therefore emitted before Lost.
            Close();
            m_lostPending = false;
            // The system's own words ("Unknown error", "Invalid argument")
            // tell the person nothing: they go to the log only.
            emit Lost(QStringLiteral("The connection on %1 was lost: the device went away (it was unplugged or "
                                     "switched off, or its cable or USB adapter came loose).\n"
                                     "The port has been closed. Check the cable and the adapter, reconnect the "
                                     "device and try again.")
                          .arg(name));
        },
        Qt::QueuedConnection);
}

// Zero or a negative size stops recording; older entries are dropped, but the newest remains
// readable.
void SerialPort::SetTraceSize(int bytes)
{
    m_traceSize = bytes > 0 ? bytes : 0;
    // The newest entry stays even when it alone is larger than the limit.
    while (m_trace.size() > 1 && m_traceBytes > m_traceSize) {
        m_traceBytes -= static_cast<int>(m_trace.front().bytes.size());
        m_trace.pop_front();
    }
}

void SerialPort::ClearTrace()
{
    m_trace.clear();
    m_traceBytes = 0;
}

// Drops the oldest entries until the bytes fit. With a limit of 100, entries of 60 and 50 bytes
// make 110, so the first goes; a single entry of 300 bytes stays alone.
void SerialPort::trace(bool out, const QByteArray& bytes)
{
    if (!m_traceOn || m_traceSize == 0)
        return;
    m_trace.push_back({GetTickCount(), out, bytes});
    m_traceBytes += static_cast<int>(bytes.size());
    while (m_trace.size() > 1 && m_traceBytes > m_traceSize) {
        m_traceBytes -= static_cast<int>(m_trace.front().bytes.size());
        m_trace.pop_front();
    }
}

QString SerialPort::TraceText() const
{
    QString text;
    for (const TraceItem& item : m_trace) {
        text += QStringLiteral("%1 %2 %3\n")
                    .arg(item.tick, 10)
                    .arg(item.out ? QStringLiteral("Tx") : QStringLiteral("Rx"))
                    .arg(hexAndText(item.bytes));
    }
    return text;
}

// Joins the chunks of one direction in the order they were traced; where each began and its tick
// are lost, and entries the size limit dropped are absent.
QByteArray SerialPort::TracedBytes(bool out) const
{
    QByteArray bytes;
    for (const TraceItem& item : m_trace)
        if (item.out == out)
            bytes += item.bytes;
    return bytes;
}

bool SerialPort::WriteTrace(const QString& fileName, bool append, QString* error) const
{
    return writeLines(fileName, append, TraceText(), error);
}

// The limit here is a number of entries, not of bytes as in the trace. Both pad the same tick
// count to ten columns, so log and trace can be matched by time.
void SerialPort::AddLogEntry(const QString& text)
{
    if (!m_logOn || m_logSize == 0)
        return;
    m_log.push_back(QStringLiteral("%1 %2").arg(GetTickCount(), 10).arg(text));
    while (static_cast<int>(m_log.size()) > m_logSize)
        m_log.pop_front();
}

QStringList SerialPort::LogEntries() const
{
    return QStringList(m_log.begin(), m_log.end());
}

// Writing does not empty the log, so appending twice to the same file puts the entries still held
// there twice.
bool SerialPort::WriteLog(const QString& fileName, bool append, QString* error) const
{
    QString text;
    for (const QString& line : m_log)
        text += line + QLatin1Char('\n');
    return writeLines(fileName, append, text, error);
}

}  // namespace platform
