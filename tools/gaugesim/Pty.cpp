/*
 * Creates a pseudo-terminal pair and moves bytes through its master end without blocking. Open()
 * fills the members only once every step has worked; from then on the read notifier leads to
 * Received, while Write() queues in m_out and flushOut() empties it, helped by the write notifier
 * while anything is left. Close() moves the slave handle to m_reserved, and releaseName() is what
 * finally closes it.
 */
#include "tools/gaugesim/Pty.h"

#include "tools/gaugesim/FreshPty.h"

#include <QSocketNotifier>

// Kernel termios2 (the host may set any rate); kept away from <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace gaugesim {

namespace {
// Reads the present settings first and changes only the bits named here. On failure errno still
// tells the caller why.
bool makeRaw(int fd)
{
    struct termios2 tio;
    std::memset(&tio, 0, sizeof tio);
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // With ICRNL left on, a CR from the simulator would reach the host as LF; with IXON, the bytes
    // 0x11 and 0x13 would be taken as flow control.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    tio.c_oflag &= ~OPOST;
    // ECHO would send the simulator's own output back to the master as if the host had typed it,
    // and ICANON would hold bytes until a line end.
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The old rate bits, output and input, must be cleared before the new ones are or-ed in, or
    // the two would mix.
    tio.c_cflag &= ~(CSIZE | PARENB | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CS8 | CREAD | CLOCAL | B9600 | (B9600 << IBSHIFT);
    tio.c_ispeed = 9600;
    tio.c_ospeed = 9600;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}
}  // namespace

Pty::Pty(QObject* parent) : QObject(parent) {}

Pty::~Pty()
{
    // Close() only moves the slave handle to m_reserved, so releaseName() has to follow it; the
    // other way round the handle would stay open.
    Close();
    releaseName();
}

bool Pty::Open(QString* error)
{
    Close();
    releaseName();
    PassedPtys passed;
    int master = -1;
    char name[256] = {};
    for (int attempt = 0; attempt < kPtyTries; ++attempt) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            if (error)
                *error = QStringLiteral("cannot create a pseudo-terminal: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
            // The message already holds errno, which close() may change.
            if (master >= 0)
                ::close(master);
            return false;
        }
        if (::ptsname_r(master, name, sizeof name) != 0) {
            if (error)
                *error = QStringLiteral("cannot name the pseudo-terminal");
            ::close(master);
            return false;
        }
        if (!PortLockClaims(name))
            break;
        // passed takes the master over. Closing it here would free its number, and the next try
        // could get the same claimed name.
        passed.Keep(master);
        master = -1;
    }
    if (master < 0) {
        if (error)
            *error = QStringLiteral("every new pseudo-terminal's name is claimed by a port lock");
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0 || !makeRaw(slave)) {
        if (error)
            *error = QStringLiteral("cannot set up %1: %2")
                         .arg(QString::fromLocal8Bit(name),
                              QString::fromLocal8Bit(std::strerror(errno)));
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &Pty::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // An idle master is writable nearly all the time, so an enabled notifier would fire without
    // end.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &Pty::onWritable);
    return true;
}

void Pty::Close()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    // The own slave handle stays until this terminal goes: with the master
    // closed the device's name is gone, as an unplugged adapter's is, but
    // its number is not handed to the next terminal made (by any program).
    // A host that opens the name again finds no device, never another
    // program's terminal that got the same number.
    if (m_slave >= 0) {
        releaseName();
        m_reserved = m_slave;
    }
    m_slave = -1;
    m_master = -1;
    // Queued output is dropped without OutputDrained.
    m_out.clear();
}

void Pty::releaseName()
{
    if (m_reserved >= 0)
        ::close(m_reserved);
    m_reserved = -1;
}

// Asks through the own slave handle, which shares its settings with the host's. c_ospeed is a
// plain number, so a rate without a B constant, such as 10400, comes back as it is.
qint32 Pty::HostBaud() const
{
    if (m_slave < 0)
        return 0;
    struct termios2 tio;
    std::memset(&tio, 0, sizeof tio);
    if (::ioctl(m_slave, TCGETS2, &tio) != 0)
        return 0;
    return static_cast<qint32>(tio.c_ospeed);
}

bool Pty::HostIxoff() const
{
    if (m_slave < 0)
        return false;
    struct termios2 tio;
    std::memset(&tio, 0, sizeof tio);
    if (::ioctl(m_slave, TCGETS2, &tio) != 0)
        return false;
    return (tio.c_iflag & IXOFF) != 0;
}

// True means queued, not delivered. OutputDrained may be emitted before this returns.
bool Pty::Write(const QByteArray& bytes)
{
    if (m_master < 0)
        return false;
    m_out.append(bytes);
    flushOut();
    return true;
}

void Pty::flushOut()
{
    while (!m_out.isEmpty() && m_master >= 0) {
        const ssize_t n = ::write(m_master, m_out.constData(), static_cast<size_t>(m_out.size()));
        if (n > 0) {
            m_out.remove(0, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;  // full (EAGAIN) or an error: try again when writable
    }
    // If 5000 bytes wait and the kernel takes 4096, the other 904 stay in m_out and the notifier
    // goes on; onWritable() then continues here.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.isEmpty());
    if (m_out.isEmpty())
        emit OutputDrained();
}

void Pty::onWritable()
{
    flushOut();
}

void Pty::onReadable()
{
    if (m_master < 0)
        return;
    char buf[4096];
    QByteArray got;
    // Reads until nothing is left, so that one Received carries all that had come in.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!got.isEmpty())
        emit Received(got);
}

}  // namespace gaugesim
