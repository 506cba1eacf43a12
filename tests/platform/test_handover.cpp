// The hand-over socket between two starts: the message is read whole or
// refused, only file names travel, only this user's processes are heard,
// and the socket is the owner's alone whatever the umask.
#include "platform/FileNames.h"
#include "platform/HandOver.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::HandOver;
using platform::HandOverAnswer;

const QByteArray kHead("KESTROM-HANDOVER 2\n");

QByteArray Message(std::initializer_list<QByteArray> entries)
{
    QByteArray m = kHead;
    for (const QByteArray& e : entries)
        m += e + '\0';
    return m + '\0';
}

// The address of the socket at path.
sockaddr_un AddressOf(const QByteArray& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.constData(), std::min(sizeof a.sun_path - 1, size_t(path.size())));
    return a;
}

// A socket connected to path, or -1.
int ConnectTo(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = AddressOf(path);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

struct HandOverFolder : ::testing::Test {
    QTemporaryDir dir;
    QString folder;
    QString well;
    void SetUp() override
    {
        folder = dir.filePath("run");
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        well = dir.filePath("WELL.VN2");
        ASSERT_TRUE(testsupport::WriteBytes(well, "data"));
    }
    // Listens and takes every message, keeping each in *got.
    static bool TakeEveryMessage(platform::HandOverServer& server, QList<HandOver>* got)
    {
        if (!server.Listen())
            return false;
        server.Serve([got](const HandOver& h) {
            *got << h;
            return HandOverAnswer{HandOverAnswer::Taken, QString()};
        });
        return true;
    }
    // Hands over from a thread of its own while this one serves.
    HandOverAnswer HandOverFromAnotherThread(const HandOver& h)
    {
        HandOverAnswer answer;
        std::atomic<bool> done{false};
        std::thread client([&] {
            answer = platform::HandOverTo("Kestrom32", h, 60000, folder);
            done = true;
        });
        testsupport::WaitFor([&] { return done.load(); }, 120000);
        client.join();
        return answer;
    }
    // Sends raw bytes and returns what came back before the end.
    QByteArray SendRaw(const QString& path, const QByteArray& bytes)
    {
        QByteArray reply;
        std::atomic<bool> done{false};
        std::thread client([&] {
            const int fd = ConnectTo(QFile::encodeName(path));
            if (fd >= 0) {
                qsizetype sent = 0;
                while (sent < bytes.size()) {
                    const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
                char buf[512];
                ssize_t n;
                while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                    reply.append(buf, qsizetype(n));
            }
            ::close(fd);
            done = true;
        });
        testsupport::WaitFor([&] { return done.load(); }, 120000);
        client.join();
        return reply;
    }
};

TEST_F(HandOverFolder, MessagesAreReadWholeOrRefused)
{
    const QByteArray name = platform::EncodeFileName(well);
    const QByteArray latin = QFile::encodeName(dir.path()) + "/WELL\xE9.VN2";
    ASSERT_TRUE(testsupport::WriteFileBytes(latin.toStdString(), "data"));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool complete;
        bool ok;
        const char* says;  // part of the reason, when refused
    };
    const QByteArray good = Message({"F" + name, "G", "TTOKEN-1"});
    QByteArray many = kHead;
    for (int i = 0; i <= platform::kHandOverMaxNames; ++i)
        many += "F" + name + '\0';
    many += '\0';
    const Case cases[] = {
        {"a file, the graph and a token", good, true, true, nullptr},
        {"a name in Latin-1 bytes", Message({"F" + latin}), true, true, nullptr},
        {"a dump", Message({"U" + name}), true, true, nullptr},
        {"half the head", kHead.left(7), false, true, nullptr},
        {"no end yet", good.chopped(1), false, true, nullptr},
        {"another head", "GET / HTTP/1.0\r\n\r\n", true, false, "not a hand-over"},
        {"a switch", Message({"/RS"}), true, false, "no file name"},
        {"a switch as a name", Message({"F/RS"}), true, false, "no plain file"},
        {"a relative name", Message({"FWELL.VN2"}), true, false, "not an absolute"},
        {"a folder", Message({"F" + QFile::encodeName(dir.path())}), true, false, "no plain file"},
        {"a graph with a value", Message({"F" + name, "G/RS"}), true, false, "no file name"},
        {"a token with a blank", Message({"F" + name, "Ta b"}), true, false, "not printable"},
        {"no names", Message({"G"}), true, false, "names no file"},
        {"the window to the front", Message({"R", "TTOKEN-2"}), true, true, nullptr},
        {"the window with a value", Message({"R/RS"}), true, false, "no file name"},
        {"too many names", many, true, false, "more than"},
        {"bytes after the end", good + "F" + name, true, false, "after the end"},
        {"too long", kHead + QByteArray(platform::kHandOverMaxBytes, 'x'), true, false, "longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandOver h;
        bool complete = false;
        QString why;
        EXPECT_EQ(platform::DecodeHandOver(c.bytes, &h, &complete, &why), c.ok) << why.toStdString();
        EXPECT_EQ(complete, c.complete);
        if (c.says) {
            EXPECT_TRUE(why.contains(c.says)) << why.toStdString();
        }
    }
    HandOver h;
    bool complete = false;
    ASSERT_TRUE(platform::DecodeHandOver(good, &h, &complete, nullptr));
    EXPECT_EQ(h.files, QStringList{well});
    EXPECT_TRUE(h.graph);
    EXPECT_EQ(h.activationToken, "TOKEN-1");
    // What is sent reads back as it was, the Latin-1 name's bytes kept.
    HandOver back;
    h.files << platform::DecodeFileName(latin);
    ASSERT_TRUE(platform::DecodeHandOver(platform::EncodeHandOver(h), &back, &complete, nullptr));
    EXPECT_EQ(back.files, h.files);
    EXPECT_EQ(platform::EncodeFileName(back.files[1]), latin);
    ::unlink(latin.constData());
}

TEST_F(HandOverFolder, TheRunningProgramTakesTheFilesOfThisUser)
{
    // Whatever the umask, the socket is the owner's alone.
    const mode_t old = ::umask(0);
    platform::HandOverServer server("Kestrom32", folder);
    QString why;
    const bool listening = server.Listen(&why);
    ::umask(old);
    ASSERT_TRUE(listening) << why.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(server.Path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QList<HandOver> got;
    HandOverAnswer next{HandOverAnswer::Taken, QString()};
    server.Serve([&](const HandOver& h) {
        got << h;
        return next;
    });
    HandOver h;
    h.files << well;
    h.graph = true;
    HandOverAnswer a = HandOverFromAnotherThread(h);
    EXPECT_EQ(a.kind, HandOverAnswer::Taken) << a.text.toStdString();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].files, QStringList{well});
    EXPECT_TRUE(got[0].graph);

    // The running program's own answer reaches the second start.
    next = {HandOverAnswer::Later, QStringLiteral("Please wait: Download is still running.")};
    a = HandOverFromAnotherThread(h);
    EXPECT_EQ(a.kind, HandOverAnswer::Later);
    EXPECT_EQ(a.text, next.text);

    // A connection that says nothing does not keep the next one waiting;
    // what is no hand-over is refused, and the handler never sees it.
    const int silent = ConnectTo(QFile::encodeName(server.Path()));
    ASSERT_GE(silent, 0);
    got.clear();
    const QByteArray refused = SendRaw(server.Path(), Message({"/RS", "/CR"}));
    EXPECT_TRUE(refused.startsWith("REFUSED ")) << refused.toStdString();
    const QByteArray tooLong = SendRaw(server.Path(), kHead + QByteArray(platform::kHandOverMaxBytes + 10, 'F'));
    EXPECT_TRUE(tooLong.startsWith("REFUSED ")) << tooLong.toStdString();
    EXPECT_TRUE(got.isEmpty());
    next = {HandOverAnswer::Taken, QString()};
    EXPECT_EQ(HandOverFromAnotherThread(h).kind, HandOverAnswer::Taken);
    EXPECT_EQ(got.size(), 1);
    ::close(silent);
}

// A second start that gave up waiting (the running program was stopped,
// or busy before it served) has told its user that nothing was opened:
// the running program, once free, never acts on that message, whether the
// sender left before it was read or after it was told "READY".
TEST_F(HandOverFolder, AMessageWhoseSenderGaveUpIsNeverActedOn)
{
    platform::HandOverServer server("Kestrom32", folder);
    QList<HandOver> got;
    ASSERT_TRUE(TakeEveryMessage(server, &got));
    const QString gaveUp = dir.filePath("GAVE UP.VN2");
    ASSERT_TRUE(testsupport::WriteBytes(gaveUp, "data"));
    HandOver early;
    early.files << gaveUp;
    // This thread runs no events meanwhile: the program cannot answer.
    HandOverAnswer a;
    std::thread client([&] { a = platform::HandOverTo("Kestrom32", early, 200, folder); });
    client.join();
    EXPECT_EQ(a.kind, HandOverAnswer::NoAnswer);
    EXPECT_TRUE(a.text.contains("did not take the files within 1 s")) << a.text.toStdString();

    // One that hears "READY" and leaves without confirming.
    const QByteArray path = QFile::encodeName(server.Path());
    QByteArray heard;
    std::atomic<bool> done{false};
    std::thread late([&] {
        const int fd = ConnectTo(path);
        if (fd >= 0) {
            const QByteArray m = platform::EncodeHandOver(early);
            (void)!::send(fd, m.constData(), size_t(m.size()), MSG_NOSIGNAL);
            char c;
            while (!heard.endsWith('\n') && ::recv(fd, &c, 1, 0) == 1)
                heard += c;
        }
        ::close(fd);
        done = true;
    });
    testsupport::WaitFor([&] { return done.load(); }, 120000);
    late.join();
    EXPECT_EQ(heard, "READY\n");

    // The next start, which waits, is served; the two before it never are.
    HandOver next;
    next.files << well;
    EXPECT_EQ(HandOverFromAnotherThread(next).kind, HandOverAnswer::Taken);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].files, QStringList{well});
}

// A start with nothing to open asks only for the window.
TEST_F(HandOverFolder, AStartWithNothingToOpenAsksForTheWindow)
{
    platform::HandOverServer server("Kestrom32", folder);
    QList<HandOver> got;
    ASSERT_TRUE(TakeEveryMessage(server, &got));
    HandOver h;
    h.raise = true;
    h.activationToken = "TOKEN-3";
    EXPECT_EQ(HandOverFromAnotherThread(h).kind, HandOverAnswer::Taken);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].raise);
    EXPECT_TRUE(got[0].Empty());
    EXPECT_EQ(got[0].activationToken, "TOKEN-3");
}

TEST_F(HandOverFolder, AnotherUserIsNotHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    platform::HandOverServer server("Kestrom32", folder);
    ASSERT_TRUE(server.Listen());
    int calls = 0;
    server.Serve([&](const HandOver&) {
        ++calls;
        return HandOverAnswer{HandOverAnswer::Taken, QString()};
    });
    // Opened to all here, so that only the peer's user can keep it out.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(server.Path()).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(well).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QByteArray message = Message({"F" + platform::EncodeFileName(well)});
    const QByteArray path = QFile::encodeName(server.Path());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(2);
        const int fd = ConnectTo(path);
        if (fd < 0)
            _exit(3);
        (void)!::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
        char buf[64];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        (void)!::write(pipeFds[1], n > 0 ? "A" : "N", 1);
        _exit(0);
    }
    ::close(pipeFds[1]);
    int status = -1;
    // The server answers (or closes) from this thread's event loop.
    testsupport::WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 120000);
    char said = 0;
    ASSERT_EQ(::read(pipeFds[0], &said, 1), 1);
    ::close(pipeFds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(said, 'N');  // closed without a word
    EXPECT_EQ(calls, 0);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

// A folder whose socket path is longer than a socket's name may be (a deep
// home folder) still takes the hand-over, and the socket is made in it.
TEST_F(HandOverFolder, AFolderTooDeepForASocketNameStillTakesTheFiles)
{
    folder = dir.filePath(QString(60, u'd') + "/" + QString(60, u'e'));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_GE(QFile::encodeName(folder + "/Kestrom32.socket").size(), qsizetype(sizeof(sockaddr_un{}.sun_path)));
    platform::HandOverServer server("Kestrom32", folder);
    QList<HandOver> got;
    ASSERT_TRUE(TakeEveryMessage(server, &got));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder + "/Kestrom32.socket").constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    HandOver h;
    h.files << well;
    const HandOverAnswer a = HandOverFromAnotherThread(h);
    EXPECT_EQ(a.kind, HandOverAnswer::Taken) << a.text.toStdString();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].files, QStringList{well});
    // Closed to others, the folder is not used, however it is reached.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    EXPECT_EQ(platform::HandOverTo("Kestrom32", h, 1000, folder).kind, HandOverAnswer::NoAnswer);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
}

TEST_F(HandOverFolder, OnlyTheUsersOwnClosedFolder)
{
    // A socket left by a run that ended is replaced; what is no socket is
    // kept and nothing listens.
    {
        platform::HandOverServer first("Kestrom32", folder);
        ASSERT_TRUE(first.Listen());
    }
    const QByteArray stale = QFile::encodeName(folder + "/Kestrom32.socket");
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un a = AddressOf(stale);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        ::close(fd);  // left behind, as by a run that was killed
    }
    {
        platform::HandOverServer again("Kestrom32", folder);
        QString why;
        EXPECT_TRUE(again.Listen(&why)) << why.toStdString();
    }
    struct stat st {};
    EXPECT_NE(::lstat(stale.constData(), &st), 0);  // removed when the run ended
    ASSERT_TRUE(testsupport::WriteBytes(folder + "/Kestrom32.socket", "mine"));
    {
        platform::HandOverServer server("Kestrom32", folder);
        QString why;
        EXPECT_FALSE(server.Listen(&why));
        EXPECT_TRUE(why.contains("no socket")) << why.toStdString();
    }
    EXPECT_EQ(testsupport::ReadBytes(folder + "/Kestrom32.socket"), "mine");
    QFile::remove(folder + "/Kestrom32.socket");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    platform::HandOverServer open("Kestrom32", folder);
    QString why;
    EXPECT_FALSE(open.Listen(&why));
    EXPECT_TRUE(why.contains("closed to others")) << why.toStdString();
    // With nobody listening the second start hears no answer.
    HandOver h;
    h.files << well;
    EXPECT_EQ(platform::HandOverTo("Kestrom32", h, 1000, folder).kind, HandOverAnswer::NoAnswer);
}

}  // namespace
