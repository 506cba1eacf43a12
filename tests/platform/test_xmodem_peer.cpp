// XMODEM against a real peer over pseudo-terminals: lrzsz's sx sending to
// our receiver (through QSerialPort), and the simulated gauge's sender
// checked by lrzsz's rx; both also through a relay that flips, drops and
// adds bytes.
#include "platform/FileTransfer.h"
#include "tools/gaugesim/FaultRelay.h"
#include "tools/gaugesim/FreshPty.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/gaugesim/Pty.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <random>

using gaugesim::FaultRelay;
using platform::FileTransfer;
using testsupport::ReadFileBytes;
using testsupport::WaitFor;
using testsupport::WriteFileBytes;

namespace {

std::string Pattern(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() & 0xFF);
    if (!s.empty() && static_cast<unsigned char>(s.back()) == 0x1A)
        s.back() = 0x42;  // trailing 0x1A is padding by the protocol's rules
    return s;
}

bool HavePeers()
{
    return testsupport::HaveProgram("socat") && testsupport::HaveProgram("sx")
        && testsupport::HaveProgram("rx");
}

// socat making a pty link at `link` with `command` on its other side; the
// command starts once the link has been opened. A terminal whose name a
// port lock of another program still claims is passed over, as the
// simulated gauge passes it over: the socat holding it is kept until one
// with a free name runs, then ended.
std::unique_ptr<QProcess> StartSocat(const QString& link, const QString& command)
{
    std::vector<std::unique_ptr<QProcess>> passed;
    for (int attempt = 0; attempt < gaugesim::kPtyTries; ++attempt) {
        const QString made = QStringLiteral("%1.try%2").arg(link).arg(attempt);
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,wait-slave,link=%1").arg(made),
                                           QStringLiteral("SYSTEM:%1").arg(command)});
        if (!p->waitForStarted(10000))
            return nullptr;
        if (!WaitFor([&] { return QFileInfo::exists(made); }, 20000))
            return nullptr;
        if (gaugesim::PortLockClaims(QFileInfo(made).symLinkTarget().toStdString())) {
            passed.push_back(std::move(p));
            continue;
        }
        if (!QFile::rename(made, link))
            return nullptr;
        for (auto& old : passed) {
            old->kill();
            old->waitForFinished(5000);
        }
        return p;
    }
    return nullptr;
}

QString UniqueLink(const QTemporaryDir& dir, const char* stem)
{
    static int n = 0;
    return dir.filePath(QStringLiteral("%1_%2_%3").arg(stem).arg(::getpid()).arg(++n));
}

struct ReceiveResult {
    int code = 1;
    std::string bytes;
    int sxExit = -1;
};

// sx (with its options) sends `payload`; our receiver of `type` takes it,
// directly or through a relay with the given faults.
ReceiveResult ReceiveFromSx(const std::string& payload, int type, const QString& sxOpts,
                            std::vector<FaultRelay::Fault> faults = {}, bool useRelay = false)
{
    ReceiveResult r;
    QTemporaryDir dir;
    const QString in = dir.filePath("in.bin");
    const QString out = dir.filePath("out.bin");
    WriteFileBytes(in.toStdString(), payload);
    const QString link = UniqueLink(dir, "sxtty");
    auto socat = StartSocat(link, QStringLiteral("exec sx -q %1 %2").arg(sxOpts, in));
    if (!socat)
        return r;
    FaultRelay relay;
    QString portPath = link;
    if (useRelay) {
        if (!relay.Start(FaultRelay::OpenRaw(link.toStdString()), faults))
            return r;
        portPath = QString::fromStdString(relay.SlavePath());
    }
    QSerialPort port;
    port.setPortName(portPath);
    if (!port.open(QIODevice::ReadWrite))
        return r;
    // sx starts once the port is open; its banner says it reads the line.
    QByteArray banner;
    WaitFor([&] {
        banner += socat->readAllStandardError();
        return banner.contains("receive command now");
    }, 30000);
    FileTransfer ft;
    ft.SetDevice(&port);
    ft.SetProtocolType(type);
    ft.SetFileName(out);
    bool finished = false;
    ft.SetOnProtocolFinish([&](FileTransfer&, int code) {
        r.code = code;
        finished = true;
    });
    if (!ft.StartReceive())
        return r;
    WaitFor([&] { return finished; }, 120000);
    r.bytes = ReadFileBytes(out.toStdString());
    // sx's own verdict: it exits 0 only when every block was acknowledged.
    if (socat->waitForFinished(20000))
        r.sxExit = socat->exitCode();
    port.close();
    return r;
}

}  // namespace

TEST(XmodemPeer, SxToOurReceiverIsByteIdentical)
{
    if (!HavePeers())
        GTEST_SKIP() << "socat or lrzsz missing";
    struct Mode { int type; const char* opts; const char* name; };
    const Mode modes[] = {
        {FileTransfer::Xmodem, "", "128 checksum"},
        {FileTransfer::XmodemCrc, "", "128 CRC"},
        {FileTransfer::Xmodem1K, "-k", "1K"},
    };
    const std::size_t sizes[] = {1, 127, 128, 1100, 1920, 1921};
    for (const Mode& m : modes)
        for (std::size_t n : sizes) {
            SCOPED_TRACE(testing::Message() << m.name << " size " << n);
            const std::string payload = Pattern(n, static_cast<unsigned>(n * 3 + m.type));
            ReceiveResult r = ReceiveFromSx(payload, m.type, QString::fromLatin1(m.opts));
            EXPECT_EQ(r.code, platform::teOk);
            EXPECT_EQ(r.bytes.size(), payload.size());
            EXPECT_TRUE(r.bytes == payload);
            EXPECT_EQ(r.sxExit, 0);
        }
}

TEST(XmodemPeer, SxThroughBadLineStillByteIdentical)
{
    if (!HavePeers())
        GTEST_SKIP() << "socat or lrzsz missing";
    using F = FaultRelay::Fault;
    const std::vector<F> faults = {{F::Flip, 300, 1}, {F::Drop, 1700, 7}, {F::Extra, 3000, 3}, {F::Flip, 5200, 1}};
    for (int type : {int(FileTransfer::XmodemCrc), int(FileTransfer::Xmodem1K), int(FileTransfer::Xmodem)}) {
        SCOPED_TRACE(type);
        const std::string payload = Pattern(7000, 99u + static_cast<unsigned>(type));
        ReceiveResult r = ReceiveFromSx(payload, type, type == FileTransfer::Xmodem1K ? "-k" : "", faults, true);
        EXPECT_EQ(r.code, platform::teOk);
        EXPECT_TRUE(r.bytes == payload) << r.bytes.size();
        EXPECT_EQ(r.sxExit, 0);
    }
}

namespace {

// Runs the simulated gauge's sender on fd until it ends; true on success.
bool RunSender(gaugesim::XmodemSender& tx, int fd)
{
    QElapsedTimer clock;
    clock.start();
    tx.Start(clock.elapsed());
    char buf[4096];
    while (!tx.Finished() && clock.elapsed() < 120000) {
        std::string out = tx.TakeOutput();
        std::size_t off = 0;
        while (off < out.size()) {
            ssize_t w = ::write(fd, out.data() + off, out.size() - off);
            if (w <= 0)
                return false;
            off += static_cast<std::size_t>(w);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                tx.Feed(reinterpret_cast<const unsigned char*>(buf), static_cast<std::size_t>(n), clock.elapsed());
        }
        tx.Tick(clock.elapsed());
    }
    return tx.Succeeded();
}

}  // namespace

TEST(XmodemPeer, GaugeSenderCheckedByRx)
{
    if (!HavePeers())
        GTEST_SKIP() << "socat or lrzsz missing";
    using F = FaultRelay::Fault;
    struct Case { bool oneK; bool crc; bool relay; std::size_t size; };
    const Case cases[] = {
        {false, false, false, 1100}, {false, true, false, 1921}, {true, true, false, 1921},
        {true, true, false, 5000},   {false, true, true, 6000},  {true, true, true, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "1k " << c.oneK << " crc " << c.crc << " relay " << c.relay);
        QTemporaryDir dir;
        const QString link = UniqueLink(dir, "rxtty");
        auto socat = StartSocat(link, QStringLiteral("cd %1 && exec rx -q -X %2 out.bin")
                                          .arg(dir.path(), c.crc ? QStringLiteral("-c") : QString()));
        ASSERT_TRUE(socat);
        FaultRelay relay;
        int fd = -1;
        if (c.relay) {
            ASSERT_TRUE(relay.Start(FaultRelay::OpenRaw(link.toStdString()), {},
                                    {{F::Flip, 500, 1}, {F::Drop, 2500, 9}, {F::Extra, 4200, 2}}));
            fd = FaultRelay::OpenRaw(relay.SlavePath());
        } else {
            fd = FaultRelay::OpenRaw(link.toStdString());
        }
        ASSERT_GE(fd, 0);
        QByteArray banner;
        WaitFor([&] {
            banner += socat->readAllStandardError();
            return banner.contains("ready to receive");
        }, 30000);
        const std::string payload = Pattern(c.size, static_cast<unsigned>(c.size));
        gaugesim::XmodemSender tx(payload, c.oneK);
        EXPECT_TRUE(RunSender(tx, fd));
        ASSERT_TRUE(socat->waitForFinished(20000));
        EXPECT_EQ(socat->exitCode(), 0);
        ::close(fd);
        const std::string got = ReadFileBytes(dir.filePath("out.bin").toStdString());
        // rx keeps the padding of the last block: the data, then 0x1A only.
        ASSERT_GE(got.size(), payload.size());
        EXPECT_TRUE(got.compare(0, payload.size(), payload) == 0);
        EXPECT_EQ(got.find_first_not_of('\x1A', payload.size()), std::string::npos);
        EXPECT_LT(got.size() - payload.size(), 1024u);
        if (c.relay) {
            EXPECT_GE(tx.Resends(), 1);
        }
    }
}

// A bare QSerialPort handed to the transfer (not the device link's port):
// when its device goes away during a receive, the port's error ends the
// receive as a lost line at once, not after the waits for blocks that cannot
// come.
TEST(XmodemPeer, ABareSerialPortThatLosesItsDeviceEndsTheReceiveAsLost)
{
    QTemporaryDir dir;
    gaugesim::Pty pty;
    ASSERT_TRUE(pty.Open());
    QByteArray fromReceiver;
    QObject::connect(&pty, &gaugesim::Pty::Received, [&](const QByteArray& b) { fromReceiver += b; });
    QSerialPort port;
    port.setPortName(pty.SlavePath());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    FileTransfer ft;
    ft.SetDevice(&port);
    ft.SetProtocolType(FileTransfer::XmodemCrc);
    ft.SetFileName(dir.filePath("out.bin"));
    std::vector<int> codes;
    ft.SetOnProtocolFinish([&](FileTransfer&, int code) { codes.push_back(code); });
    ASSERT_TRUE(ft.StartReceive());
    // The receiver's first request has reached the sender's side.
    ASSERT_TRUE(WaitFor([&] { return fromReceiver.contains('C'); }, 60000));
    pty.Close();
    ASSERT_TRUE(WaitFor([&] { return !codes.empty(); }, 240000));
    EXPECT_EQ(codes, std::vector<int>{platform::tePortLost});
}
