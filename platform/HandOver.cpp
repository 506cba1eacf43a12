/*
 * Passes a list of files from one process to another over a Unix stream socket, with both ends in
 * one place. HandOverTo encodes the message, sends it and waits for the reply lines.
 * HandOverServer accepts connections on the Qt event loop, and Private::Read gathers bytes, runs
 * DecodeHandOver over them and moves a connection from message to confirmation to Act. Listen has
 * to succeed before Serve can watch the socket. The set of open descriptors in Private is the
 * shared state that tells Read and Finish whether a connection is still live.
 */
#include "platform/HandOver.h"

#include "platform/FileNames.h"
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>

namespace platform {

namespace {

constexpr char kHead[] = "KESTROM-HANDOVER 2\n";
// The NUL that ends the literal is not part of the message, so 19 bytes count, the line feed
// included.
constexpr qsizetype kHeadSize = qsizetype(sizeof(kHead) - 1);
// Counted without the tag. Sixteen names of this length already pass kHandOverMaxBytes, so with
// long names the message size is the limit met first, not the number of names.
constexpr int kMaxNameBytes = 4096;
constexpr int kMaxTokenBytes = 256;
// Connections waiting at once; a client that sends nothing is let go.
constexpr int kMaxConnections = 8;
// Counted from the accept and not started again by arriving bytes, so a client that trickles its
// message gains no time.
constexpr int kConnectionMs = 10000;

// Empty when there is no folder of the user's own for it.
QString SocketPath(const QString& name, const QString& folder)
{
    const QString dir = folder.isEmpty() ? InstanceFolder() : folder;
    return dir.isEmpty() ? QString() : QDir(dir).filePath(name + ".socket");
}

// The address of the socket at a path. A socket's name holds at most 107
// bytes; a longer path (a deep home folder) is reached through a handle on
// its folder, as "/proc/self/fd/<handle>/<name>", the folder checked again
// through that handle as the user's own, closed to others. The handle
// lives as long as the address is used.
struct SocketAddress {
    sockaddr_un addr{};
    int folderFd = -1;
    SocketAddress() = default;
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    ~SocketAddress()
    {
        if (folderFd >= 0)
            ::close(folderFd);
    }
};

// Tries the path as it stands and takes the way through the folder's handle only when it does not
// fit. False means that no usable address was made; a handle opened on the way is then closed here
// or by the destructor of SocketAddress.
bool FillAddress(const QByteArray& path, SocketAddress* a)
{
    std::memset(&a->addr, 0, sizeof a->addr);
    a->addr.sun_family = AF_UNIX;
    if (path.isEmpty())
        return false;
    auto put = [a](const QByteArray& name) {
        // One byte is kept for the ending NUL, which the memset above has already put there: of
        // the 108 bytes, a name of 107 fits and one of 108 does not.
        if (size_t(name.size()) >= sizeof a->addr.sun_path)
            return false;
        std::memcpy(a->addr.sun_path, name.constData(), size_t(name.size()));
        return true;
    };
    if (put(path))
        return true;
    const qsizetype slash = path.lastIndexOf('/');
    // A long path without a folder part, directly below the root or ending in a slash has nothing
    // that could be shortened.
    if (slash <= 0 || slash + 1 >= path.size())
        return false;
    const QByteArray folder = path.left(slash);
    // O_PATH gives a handle that merely names the folder, so no permission to read it is needed.
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The mask finds any right of group or others: mode 0700 passes, while 0750 leaves 050 and is
    // refused.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return false;
    }
    if (a->folderFd >= 0)
        ::close(a->folderFd);
    a->folderFd = fd;
    // The part taken from path starts with its slash: with handle 7, a long folder and "a.socket"
    // become "/proc/self/fd/7/a.socket". The text means something only while that handle is open,
    // and only in this process.
    return put("/proc/self/fd/" + QByteArray::number(fd) + path.mid(slash));
}

// The user id of the process at the other end of a connected socket.
bool PeerIsThisUser(int fd)
{
    // A failed query counts as another user, so the caller drops the connection.
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::geteuid();
}

// Reads the global errno, so it must be called before any clean-up call that may change it.
QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool IsPlainFile(const QByteArray& name)
{
    // stat follows links, so a link to a regular file passes; a missing file, a folder or a pipe
    // does not.
    struct stat st {};
    return ::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Checks no limits itself; HandOverTo compares the size afterwards. The file "/a" with raise set
// gives the 19 bytes of the head, then F/a and a NUL, R and a NUL, and the closing NUL: 26 bytes.
QByteArray EncodeHandOver(const HandOver& h)
{
    QByteArray out(kHead, kHeadSize);
    auto entry = [&out](char tag, const QByteArray& value) {
        out += tag;
        out += value;
        out += '\0';
    };
    for (const QString& f : h.files)
        entry('F', EncodeFileName(f));
    for (const QString& f : h.dumps)
        entry('U', EncodeFileName(f));
    if (h.graph)
        entry('G', QByteArray());
    if (h.raise)
        entry('R', QByteArray());
    if (!h.activationToken.isEmpty())
        entry('T', h.activationToken);
    // Each entry has at least its tag, so an empty one can stand for the end.
    out += '\0';
    return out;
}

// Starts from the first byte at each call and keeps no state between calls, so Read can pass its
// growing buffer again and again. True with *complete false asks for more bytes; true with
// *complete set has filled *out; false is final.
bool DecodeHandOver(const QByteArray& bytes, HandOver* out, bool* complete, QString* why)
{
    *complete = false;
    auto fail = [&](const QString& text) {
        *complete = true;
        if (why)
            *why = text;
        return false;
    };
    if (bytes.size() > kHandOverMaxBytes)
        return fail(QStringLiteral("the message is longer than %1 bytes").arg(kHandOverMaxBytes));
    const QByteArrayView head(kHead, kHeadSize);
    // A short buffer is judged by what is there: "KEST" may still become the head and waits, as
    // does an empty buffer, while "HELLO" is refused without waiting for more.
    if (bytes.size() < kHeadSize)
        return head.startsWith(QByteArrayView(bytes)) ? true : fail(QStringLiteral("the message is not a hand-over"));
    if (!QByteArrayView(bytes).startsWith(head))
        return fail(QStringLiteral("the message is not a hand-over"));
    // Filled apart from *out, which stays untouched unless the whole message passes.
    HandOver h;
    int names = 0;
    qsizetype pos = kHeadSize;
    for (;;) {
        // An entry without its NUL is still on its way. The entries before it are read again,
        // their files checked again, at the next call.
        const qsizetype end = bytes.indexOf('\0', pos);
        if (end < 0)
            return true;  // more to come
        const QByteArray e = bytes.mid(pos, end - pos);
        pos = end + 1;
        if (e.isEmpty())
            break;
        const char tag = e[0];
        const QByteArray value = e.mid(1);
        if (tag == 'F' || tag == 'U') {
            // Data files and dumps share one count: the 64th name passes, the 65th is refused.
            if (++names > kHandOverMaxNames)
                return fail(QStringLiteral("more than %1 names").arg(kHandOverMaxNames));
            if (value.size() > kMaxNameBytes || !value.startsWith('/'))
                return fail(QStringLiteral("a name that is not an absolute file name"));
            if (!IsPlainFile(value))
                return fail(QStringLiteral("%1 is no plain file").arg(DecodeFileName(value)));
            (tag == 'F' ? h.files : h.dumps) << DecodeFileName(value);
        } else if (tag == 'G' && value.isEmpty()) {
            h.graph = true;
        } else if (tag == 'R' && value.isEmpty()) {
            h.raise = true;
        } else if (tag == 'T' && !value.isEmpty() && value.size() <= kMaxTokenBytes) {
            // A space (0x20) is refused too. Bytes from 0x80 up fail whether char is signed or
            // not: they are either below 0x21 or above 0x7e.
            for (char c : value)
                if (c < 0x21 || c > 0x7e)
                    return fail(QStringLiteral("an activation token that is not printable"));
            h.activationToken = value;
        } else {
            return fail(QStringLiteral("an entry that is no file name"));
        }
    }
    // The sender must stay silent after the closing NUL until it has read "READY"; a "GO" sent
    // along with the message lands here and is refused.
    if (pos != bytes.size())
        return fail(QStringLiteral("bytes after the end of the message"));
    // Asking for the graph alone is not enough: without a file or dump, the window must be asked
    // for.
    if (h.Empty() && !h.raise)
        return fail(QStringLiteral("the message names no file"));
    *complete = true;
    *out = std::move(h);
    return true;
}

// ---------------------------------------------------------------------------

// A connection being read: the message, then (after "READY") the
// sender's confirmation.
struct Connection : QObject {
    using QObject::QObject;
    // Holds the message first; emptied when "READY" is sent, and from then on it holds the
    // confirmation.
    QByteArray buffer;
    bool ready = false;  // "READY" sent; the message waits for "GO"
    HandOver message;
};

struct HandOverServer::Private {
    QString path;
    int fd = -1;
    // With device, identifies the socket file that Listen made, so that the destructor can tell it
    // from a later one at the same path.
    ino_t inode = 0;
    dev_t device = 0;
    Handler handler;
    QObject context;  // the notifiers' and timers' owner
    QSocketNotifier* listening = nullptr;
    // Finish takes a descriptor out before closing it; Read and Finish return at once for one that
    // is not in here.
    std::set<int> open;  // connections being read

    void Accept();
    void Read(int cfd, Connection* conn);
    void Act(int cfd, Connection* conn);
    void Finish(int cfd, QObject* conn, const QByteArray& reply);
};

HandOverServer::HandOverServer(const QString& name, const QString& folder) : d(std::make_unique<Private>())
{
    d->path = SocketPath(name, folder);
}

HandOverServer::~HandOverServer()
{
    // The notifiers go before their descriptors are closed.
    const QObjectList owned = d->context.children();
    // The list is a copy, as each deletion takes the child out of the context's own list. Deleting
    // a Connection takes its notifier along and cancels its time-out.
    qDeleteAll(owned);
    d->listening = nullptr;
    for (int cfd : d->open)
        ::close(cfd);
    d->open.clear();
    if (d->fd >= 0) {
        ::close(d->fd);
        // Removed only while it is still the one this run made.
        const QByteArray p = EncodeFileName(d->path);
        struct stat st {};
        if (::lstat(p.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == d->inode && st.st_dev == d->device)
            ::unlink(p.constData());
    }
}

QString HandOverServer::Path() const { return d->path; }

// Does nothing when already listening. A failure leaves fd at -1, so the call can be repeated, and
// the destructor then leaves the path alone.
bool HandOverServer::Listen(QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (d->fd >= 0)
        return true;
    QString why;
    if (d->path.isEmpty()) {
        // Asked again just for the reason: the path is empty only when the constructor got no
        // folder from it.
        InstanceFolder(&why);
        return fail(why);
    }
    if (!IsPrivateFolder(QFileInfo(d->path).path(), &why))
        return fail(why);
    struct stat st {};
    const QByteArray p = EncodeFileName(d->path);
    SocketAddress address;
    if (!FillAddress(p, &address))
        return fail(QStringLiteral("the socket %1 cannot be named: its folder is not the user's own, closed to others")
                        .arg(d->path));
    const sockaddr_un& addr = address.addr;
    if (::lstat(p.constData(), &st) == 0) {
        // Left by a run that ended (the lock is ours): replaced. What is no
        // socket is not ours to remove.
        if (!S_ISSOCK(st.st_mode))
            return fail(QStringLiteral("%1 exists and is no socket").arg(d->path));
        ::unlink(p.constData());
    }
    // Non-blocking because Accept calls accept4 until it fails; on a blocking socket the last call
    // would stop the event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(QStringLiteral("Cannot make a socket: %1").arg(Errno()));
    // The socket is made owner-only whatever the umask.
    const mode_t old = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // Kept because close may overwrite errno before the message is made from it.
    const int bindErrno = errno;
    ::umask(old);
    if (bound != 0) {
        ::close(fd);
        errno = bindErrno;
        return fail(QStringLiteral("Cannot make the socket %1: %2").arg(d->path, Errno()));
    }
    // From listen on, clients can connect and wait in the queue, even before Serve is called. The
    // lstat takes the identity of the new socket file for the destructor.
    if (::chmod(p.constData(), 0600) != 0 || ::listen(fd, 16) != 0 || ::lstat(p.constData(), &st) != 0) {
        // Taken before close and unlink can change errno.
        const QString why = Errno();
        ::close(fd);
        ::unlink(p.constData());
        return fail(QStringLiteral("Cannot listen on %1: %2").arg(d->path, why));
    }
    d->fd = fd;
    d->inode = st.st_ino;
    d->device = st.st_dev;
    return true;
}

void HandOverServer::Serve(Handler handler)
{
    d->handler = std::move(handler);
    // A later call just exchanges the handler; the notifier is made once. Without a successful
    // Listen the handler is stored and nothing is watched.
    if (d->fd < 0 || d->listening)
        return;
    d->listening = new QSocketNotifier(d->fd, QSocketNotifier::Read, &d->context);
    Private* p = d.get();
    QObject::connect(d->listening, &QSocketNotifier::activated, &d->context, [p] { p->Accept(); });
    // Those that connected before now are waiting already.
    QTimer::singleShot(0, &d->context, [p] { p->Accept(); });
}

void HandOverServer::Private::Accept()
{
    for (;;) {
        const int cfd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (cfd < 0)
            return;  // none waiting (or it went away)
        // With eight connections open the ninth is closed without a word, and its sender ends with
        // NoAnswer.
        if (!PeerIsThisUser(cfd) || int(open.size()) >= kMaxConnections) {
            ::close(cfd);
            continue;
        }
        // Entered before the first Read, which ignores descriptors not in the set.
        open.insert(cfd);
        auto* conn = new Connection(&context);
        auto* n = new QSocketNotifier(cfd, QSocketNotifier::Read, conn);
        QObject::connect(n, &QSocketNotifier::activated, conn, [this, cfd, conn] { Read(cfd, conn); });
        // A confirmation that came while this program could not run (it was
        // stopped) is read before the connection is given up.
        QTimer::singleShot(kConnectionMs, conn, [this, cfd, conn] {
            // Read may already have finished the connection; Finish then finds the descriptor gone
            // from the set and returns.
            Read(cfd, conn);
            Finish(cfd, conn, QByteArray());
        });
        // What came with the connection is read now.
        Read(cfd, conn);
    }
}

// Takes all bytes waiting now, then goes by the phase: before "READY" the buffer is tried as a
// message, afterwards as the confirmation. It runs from the notifier, once right after the accept
// and once at the time-out.
void HandOverServer::Private::Read(int cfd, Connection* conn)
{
    if (!open.count(cfd))
        return;
    QByteArray& buffer = conn->buffer;
    bool ended = false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(cfd, chunk, sizeof chunk);
        if (n > 0) {
            buffer.append(chunk, qsizetype(n));
            // One byte too many is enough to stop: DecodeHandOver refuses a buffer of this size.
            if (buffer.size() > kHandOverMaxBytes)
                break;
            continue;
        }
        // EAGAIN merely says that nothing more is here yet. End of file or a real error means the
        // sender is gone, but what came before it is still looked at below.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            ended = true;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // "GO" is looked for before the end of the connection, so a sender that confirmed and then
    // closed is still served. A lone "G" waits for more; three other bytes, such as "NO\n", end
    // it.
    if (conn->ready) {
        // The sender still waits: it says so, and the message is acted on.
        // One that gave up (it closed, or said anything else) is not.
        if (buffer.startsWith("GO\n"))
            Act(cfd, conn);
        else if (ended || buffer.size() >= 3)
            Finish(cfd, conn, QByteArray());
        return;
    }
    bool complete = false;
    QString why;
    if (!DecodeHandOver(buffer, &conn->message, &complete, &why)) {
        Finish(cfd, conn, "REFUSED " + why.toUtf8() + "\n");
        return;
    }
    if (!complete) {
        // Half a message whose sender has closed can never be completed.
        if (ended)
            Finish(cfd, conn, QByteArray());
        return;
    }
    if (ended) {
        Finish(cfd, conn, QByteArray());  // the sender has gone: nothing is done
        return;
    }
    // Set, and the buffer emptied, before the next Read, which would otherwise take the
    // confirmation for part of a message.
    conn->ready = true;
    buffer.clear();
    // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE would by default
    // end the program.
    if (::send(cfd, "READY\n", 6, MSG_NOSIGNAL | MSG_DONTWAIT) != 6)
        Finish(cfd, conn, QByteArray());
}

void HandOverServer::Private::Act(int cfd, Connection* conn)
{
    // A copy, so the handler's argument does not depend on the connection object.
    const HandOver h = conn->message;
    HandOverAnswer a;
    // The handler runs to its end before anything is answered; if it takes longer than the
    // sender's second wait, the sender reports Later by itself.
    if (handler)
        a = handler(h);
    else
        a = {HandOverAnswer::Refused, QStringLiteral("the program takes no files now")};
    QByteArray reply;
    switch (a.kind) {
    case HandOverAnswer::Taken: reply = "TAKEN\n"; break;
    case HandOverAnswer::Later: reply = "LATER " + a.text.toUtf8() + "\n"; break;
    default: reply = "REFUSED " + a.text.toUtf8() + "\n"; break;
    }
    // Keeps the answer to one line, since the sender reads up to the first line feed: "LATER
    // a\nb\n" turns into "LATER a b " and is sent as "LATER a b\n".
    Finish(cfd, conn, reply.replace('\n', ' ').trimmed() + "\n");
}

void HandOverServer::Private::Finish(int cfd, QObject* conn, const QByteArray& reply)
{
    // Whoever comes first ends the connection; a second call for the same descriptor does nothing.
    // An empty reply closes without an answer.
    if (!open.erase(cfd))
        return;
    if (!reply.isEmpty())
        (void)!::send(cfd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    // The notifier goes before its descriptor is closed.
    for (QSocketNotifier* n : conn->findChildren<QSocketNotifier*>())
        n->setEnabled(false);
    // Deleted later because this may be running inside a call from the connection's own notifier
    // or timer.
    conn->deleteLater();
    ::close(cfd);
}

// ---------------------------------------------------------------------------

HandOverAnswer HandOverTo(const QString& name, const HandOver& h, int waitMs, const QString& folder)
{
    // Returned, with its text filled in, by each failure up to the sending of "GO" and for a last
    // line that is not understood.
    HandOverAnswer none{HandOverAnswer::NoAnswer, QString()};
    const QString path = SocketPath(name, folder);
    if (path.isEmpty()) {
        none.text = QStringLiteral("no program of this user listens");
        return none;
    }
    const QByteArray p = EncodeFileName(path);
    SocketAddress address;
    const sockaddr_un& addr = address.addr;
    struct stat st {};
    // The file is looked at by its own path, while connect uses the address, which may lead
    // through the folder's handle.
    if (!FillAddress(p, &address) || ::lstat(p.constData(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
        none.text = QStringLiteral("no program of this user listens");
        return none;
    }
    const QByteArray message = EncodeHandOver(h);
    // The server's own limit, checked before connecting so that an oversized message is never
    // sent.
    if (message.size() > kHandOverMaxBytes) {
        none.text = QStringLiteral("too many names to hand over");
        return none;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        none.text = Errno();
        return none;
    }
    // Closes the socket on each return below. Before "GO" that closing is also what withdraws the
    // message.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        none.text = Errno();
        return none;
    }
    if (!PeerIsThisUser(fd)) {
        none.text = QStringLiteral("the socket is not this user's program");
        return none;
    }
    // One deadline covers both the sending and the wait for "READY"; it is set anew after "GO".
    // With waitMs at 3000 the two waits together can last about 6 seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto wait = [&](short events) {
        for (;;) {
            // Worked out anew on each round, so signals that interrupt poll do not lengthen the
            // wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            pollfd pfd{fd, events, 0};
            const int r = ::poll(&pfd, 1, int(left));
            // Also true when the peer hung up; the send or recv that follows then reports it.
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
    };
    qsizetype sent = 0;
    while (sent < message.size()) {
        if (!wait(POLLOUT)) {
            none.text = QStringLiteral("the running program did not take the message");
            return none;
        }
        // May take just a part of the message; sent moves on by what was taken and the rest
        // follows.
        const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            none.text = Errno();
            return none;
        }
        sent += n;
    }
    // One line of the answer; false when none came in time.
    QByteArray reply;
    auto readLine = [&](QByteArray* line) {
        while (!reply.contains('\n') && reply.size() < 4096) {
            if (!wait(POLLIN))
                return false;
            char chunk[512];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            reply.append(chunk, qsizetype(n));
        }
        // Bytes after the line feed stay in reply for the next call.
        const qsizetype end = reply.indexOf('\n');
        *line = reply.left(end);
        reply.remove(0, end < 0 ? reply.size() : end + 1);
        return true;
    };
    QByteArray line;
    // Also fails when the other side closes early. The text rounds the wait up to whole seconds:
    // 1500 ms is shown as 2.
    if (!readLine(&line)) {
        // Closing without "GO" leaves the message undone.
        none.text = QStringLiteral("the running program did not take the files within %1 s").arg((waitMs + 999) / 1000);
        return none;
    }
    // A message refused at once brings its "REFUSED" line here instead, which is handled below
    // without a "GO".
    if (line == "READY") {
        if (::send(fd, "GO\n", 3, MSG_NOSIGNAL) != 3) {
            none.text = QStringLiteral("the running program did not take the files");
            return none;
        }
        // From here on the running program acts on the message.
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // Silence after "GO" cannot be reported as NoAnswer: the running program may still act on
        // the message.
        if (!readLine(&line))
            return {HandOverAnswer::Later, QStringLiteral("The running program is busy; it opens them once it is free.")};
    }
    if (line == "TAKEN")
        return {HandOverAnswer::Taken, QString()};
    // The 6 is the length of "LATER " with its space, as the 8 below is that of "REFUSED "; the
    // rest is the reason.
    if (line.startsWith("LATER "))
        return {HandOverAnswer::Later, QString::fromUtf8(line.mid(6))};
    if (line.startsWith("REFUSED "))
        return {HandOverAnswer::Refused, QString::fromUtf8(line.mid(8))};
    none.text = QStringLiteral("the running program did not answer");
    return none;
}

}  // namespace platform
