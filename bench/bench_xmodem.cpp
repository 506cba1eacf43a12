// XMODEM-1K receive speed: our receiver against lrzsz's rx, both taking the
// same 9 MiB file from lrzsz's sx -k over a pseudo-terminal (printed as a
// ratio), and a 256 KiB download from the simulated gauge paced at
// 115200 baud (printed as a fraction of what the line rate allows).
#include "platform/FileTransfer.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"
#include "QuickRun.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <random>
#include <sys/resource.h>

namespace {

// Results the benchmarks leave for main to print after the run: times in seconds, g_gauge and
// g_gaugeCpu as fractions of 1. Zero means that the benchmark did not get as far as measuring.
double g_ours = 0, g_rx = 0, g_gauge = 0, g_oursCpu = 0, g_gaugeCpu = 0;

// Processor time of this process so far (user + system), seconds.
double CpuSeconds()
{
    rusage ru {};
    // Counts all threads of this process but not its children, so socat, sx and rx are left out of
    // the figure.
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec * 1e-6 + double(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec * 1e-6;
}
// The quick run (QuickRun.h): small transfers.
const qint64 kBig = quickrun::Size<qint64>(9 * 1024 * 1024, 256 * 1024);

// Sleeps in the event loop until done() holds: it is looked at again each
// time `sender` emits `signal`, so nothing is polled; false after ms.
template <typename Sender, typename Signal>
bool WaitOn(const Sender* sender, Signal signal, const std::function<bool()>& done, int ms)
{
    // Asked before waiting, because the signal may already have been emitted and would then not
    // come again.
    if (done())
        return true;
    QEventLoop loop;
    // With the loop as context object the connection ends when the loop is destroyed, so the
    // captured references are not used after the return.
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more instead of noting who ended the loop: a condition that came true just at the
    // timeout still counts.
    return done();
}

// Until the transfer has finished (its finish signal ends the wait).
bool WaitForTransfer(const platform::FileTransfer& ft, int ms)
{
    return WaitOn(&ft, &platform::FileTransfer::ProtocolFinish, [&] { return !ft.InProgress(); }, ms);
}

// The fixed seed gives both receivers the same bytes, and random ones, so that neither gains from
// a pattern.
QString MakeFile(const QTemporaryDir& dir, qint64 n)
{
    const QString path = dir.filePath("big.bin");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    std::mt19937 rng(5);
    QByteArray chunk(1 << 16, '\0');
    // Whole 64 KiB chunks, the last one cut to what is left: 100,000 bytes are written as 65,536
    // and then 34,464.
    for (qint64 done = 0; done < n; done += chunk.size()) {
        for (auto& c : chunk)
            c = static_cast<char>(rng() & 0xFF);
        f.write(chunk.constData(), std::min<qint64>(chunk.size(), n - done));
    }
    return path;
}

bool Have(const char* p) { return !QStandardPaths::findExecutable(QString::fromLatin1(p)).isEmpty(); }

// sx -k on a socat pty; returns the link path once it exists.
std::unique_ptr<QProcess> StartSx(const QString& link, const QString& file)
{
    // The caller owns the process and must keep it until the transfer is over, as destroying a
    // running QProcess kills it.
    auto p = std::make_unique<QProcess>();
    // With wait-slave socat holds sx back until someone opens the link, so the sender does not
    // begin before its receiver is there.
    p->start("socat", {QStringLiteral("pty,raw,echo=0,wait-slave,link=%1").arg(link),
                       QStringLiteral("SYSTEM:exec sx -q -k %1").arg(file)});
    // The folder is watched, not the link, since a path that does not exist yet cannot be watched.
    QFileSystemWatcher dir({QFileInfo(link).absolutePath()});
    p->waitForStarted();
    WaitOn(&dir, &QFileSystemWatcher::directoryChanged, [&] { return QFileInfo::exists(link); }, 20000);
    return p;
}

void BM_OurReceiverFromSx(benchmark::State& state)
{
    // Skipping here leaves g_ours at 0, and main then prints no ratio.
    if (!Have("socat") || !Have("sx")) {
        state.SkipWithError("socat or lrzsz missing");
        return;
    }
    QTemporaryDir dir;
    const QString file = MakeFile(dir, kBig);
    for (auto _ : state) {
        const QString link = dir.filePath("ours");
        // A link left from an earlier pass would satisfy the wait in StartSx before the new one
        // exists.
        QFile::remove(link);
        auto sx = StartSx(link, file);
        QSerialPort port;
        port.setPortName(link);
        port.open(QIODevice::ReadWrite);
        platform::FileTransfer ft;
        ft.SetDevice(&port);
        ft.SetProtocolType(platform::FileTransfer::Xmodem1K);
        ft.SetFileName(dir.filePath("out.bin"));
        // Starts as a failure, so a transfer that never reports its finish within the ten minutes
        // is not taken for a good one.
        int code = 1;
        ft.SetOnProtocolFinish([&](platform::FileTransfer&, int c) { code = c; });
        QElapsedTimer t;
        // Making the file, starting socat and opening the port are done by now; only the receive
        // is timed.
        t.start();
        const double cpu0 = CpuSeconds();
        ft.StartReceive();
        WaitForTransfer(ft, 600000);
        g_ours = t.elapsed() / 1000.0;
        g_oursCpu = CpuSeconds() - cpu0;
        state.SetIterationTime(g_ours);
        if (code != 0)
            state.SkipWithError("transfer failed");
        // Lets the sender end by itself before the next pass or the removal of the folder, outside
        // the measured time.
        sx->waitForFinished(20000);
    }
    state.SetBytesProcessed(kBig * state.iterations());
}

void BM_RxFromSx(benchmark::State& state)
{
    if (!Have("socat") || !Have("sx") || !Have("rx")) {
        state.SkipWithError("socat or lrzsz missing");
        return;
    }
    QTemporaryDir dir;
    const QString file = MakeFile(dir, kBig);
    for (auto _ : state) {
        const QString link = dir.filePath("theirs");
        QFile::remove(link);
        auto sx = StartSx(link, file);
        QProcess rx;
        QElapsedTimer t;
        // Unlike ours, this time includes starting socat and rx and waiting for them to exit.
        t.start();
        // rx gets a bare file name and writes to its current folder, hence the cd; exec puts rx in
        // the shell's place.
        rx.start("socat", {QStringLiteral("FILE:%1,raw,echo=0").arg(link),
                           QStringLiteral("SYSTEM:cd %1 && exec rx -q -X -c rxout.bin").arg(dir.path())});
        rx.waitForFinished(600000);
        g_rx = t.elapsed() / 1000.0;
        state.SetIterationTime(g_rx);
        sx->waitForFinished(20000);
    }
    state.SetBytesProcessed(kBig * state.iterations());
}

// 256 KiB from the simulated gauge with its output paced at 115200 baud.
void BM_GaugeDownloadPaced(benchmark::State& state)
{
    const int baud = 115200;
    const qint64 size = quickrun::Size<qint64>(256 * 1024, 16 * 1024);
    for (auto _ : state) {
        gaugesim::GaugeSim sim;
        if (!sim.Start()) {
            state.SkipWithError("no pty");
            return;
        }
        sim.SetAwake(true);
        gaugesim::GaugeDevice* dev = gaugesim::InstallGaugeDevice(sim);
        std::string mem(static_cast<std::size_t>(size), '\0');
        std::mt19937 rng(3);
        for (auto& c : mem)
            c = static_cast<char>(rng() & 0xFF);
        dev->SetMemory(mem);
        // This sets the speed of the download; a pseudo-terminal passes bytes on without regard to
        // a baud rate.
        dev->SetPaceBaud(baud);
        QSerialPort port;
        port.setPortName(sim.SlavePath());
        port.open(QIODevice::ReadWrite);
        // Has no effect on the pace, for the same reason.
        port.setBaudRate(9600);
        QTemporaryDir dir;
        platform::FileTransfer ft;
        ft.SetDevice(&port);
        ft.SetProtocolType(platform::FileTransfer::Xmodem1K);
        ft.SetFileName(dir.filePath("QUELDII.FX"));
        port.write("FX\n");
        // At least three bytes of the answer must be in before the input is emptied, or they would
        // reach the receiver as the start of its data.
        WaitOn(&port, &QIODevice::readyRead, [&] { return port.bytesAvailable() >= 3; }, 10000);
        port.readAll();
        QElapsedTimer t;
        t.start();
        const double cpu0 = CpuSeconds();
        ft.StartReceive();
        WaitForTransfer(ft, 600000);
        const double secs = t.elapsed() / 1000.0;
        // Processor seconds per elapsed second, so 0.05 is 5 % of one core.
        g_gaugeCpu = (CpuSeconds() - cpu0) / secs;
        state.SetIterationTime(secs);
        // For 256 KiB this is 262,150 bytes x 10 bits / 115,200, about 22.76 s; a download taking
        // 25 s then gives 0.91.
        const double limit = (size + 6) * 10.0 / baud;  // start and stop bit per byte
        g_gauge = limit / secs;
        if (ft.ErrorCode() != 0)
            state.SkipWithError("transfer failed");
    }
}

}  // namespace

// One pass each, as a transfer is long; manual time makes the library report what SetIterationTime
// was given, without the setup.
BENCHMARK(BM_OurReceiverFromSx)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RxFromSx)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaugeDownloadPaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, as their waits, processes and serial ports need Qt's
    // event handling.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A ratio needs both runs: it is left out when either was skipped or filtered away on the
    // command line. Below 1 ours is faster: 6 s against 8 s gives 0.75.
    if (g_ours > 0 && g_rx > 0)
        std::printf("XMODEM-1K 9 MiB from sx -k: ours %.2f s (cpu %.2f s), rx %.2f s, ours/rx time ratio %.2f\n",
                    g_ours, g_oursCpu, g_rx, g_ours / g_rx);
    if (g_gauge > 0)
        std::printf("256 KiB XMODEM-1K from the gauge at 115200 baud: %.1f %% of the line rate's limit (never above "
                    "100 %%: the paced line is not faster than the line); receiver and gauge together use %.1f %% "
                    "of a core\n",
                    100.0 * g_gauge, 100.0 * g_gaugeCpu);
    return 0;
}
