// gaugesim: a simulated gauge on a pseudo-terminal, for trying the
// program without a gauge. Prints the path of the port to open (and links
// it to --link PATH when asked), then answers until interrupted.
#include "tools/gaugesim/DemoGauge.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/RadioBase.h"
#include "tools/gaugesim/WholeGauge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
    if (g_signalPipe[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
    }
}
}  // namespace

int main(int argc, char** argv)
{
    // SIGINT and SIGTERM end the program the same clean way at any moment:
    // before the event loop runs they are noted and the program ends when
    // it gets there; in the loop they make it quit.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        g_signalPipe[0] = g_signalPipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gaugesim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated QUELD gauge on a pseudo-terminal."));
    parser.addHelpOption();
    const QCommandLineOption serialOpt(QStringLiteral("serial"), QStringLiteral("Serial number (default 1234)."), QStringLiteral("n"));
    const QCommandLineOption wakeOpt(QStringLiteral("wake"), QStringLiteral("Wake answer character, one of -_}|{ or \"none\"."), QStringLiteral("c"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"), QStringLiteral("The gauge's rate (default 9600)."), QStringLiteral("rate"));
    const QCommandLineOption versionOpt(QStringLiteral("version-reply"), QStringLiteral("Reply to \"VR\"."), QStringLiteral("text"));
    const QCommandLineOption answerOpt(QStringLiteral("answer"), QStringLiteral("A command's reply line, MNEMONIC=TEXT (repeatable)."), QStringLiteral("m=text"));
    const QCommandLineOption awakeOpt(QStringLiteral("awake"), QStringLiteral("Start awake."));
    const QCommandLineOption linkOpt(QStringLiteral("link"), QStringLiteral("Make a symbolic link to the port at this path."), QStringLiteral("path"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"), QStringLiteral("Slow replies: ms between writes."), QStringLiteral("ms"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"), QStringLiteral("Do not print the transcript."));
    const QCommandLineOption bareOpt(QStringLiteral("bare"), QStringLiteral("Only the command protocol: no status page, memory or transfers."));
    const QCommandLineOption radioOpt(QStringLiteral("radio"), QStringLiteral("Put the gauge behind a radio base as unit 1 with this address; the base's port is printed."), QStringLiteral("address"));
    const QCommandLineOption paceOpt(QStringLiteral("pace"), QStringLiteral("Send everything, and take what the host sends, no faster than a line of this rate would carry it."), QStringLiteral("baud"));
    const QCommandLineOption readingsOpt(QStringLiteral("readings"), QStringLiteral("Readings in the gauge's recording (default 40)."), QStringLiteral("n"));
    const QCommandLineOption revDOpt(QStringLiteral("rev-d"), QStringLiteral("A gauge below rev level 3: rev. D, firmware 7.10, \"SS\" status, no download mark."));
    for (const auto* o : {&revDOpt, &serialOpt, &wakeOpt, &baudOpt, &versionOpt, &answerOpt, &awakeOpt, &linkOpt, &delayOpt, &quietOpt, &bareOpt, &radioOpt, &paceOpt, &readingsOpt})
        parser.addOption(*o);
    parser.process(app);

    gaugesim::GaugeSim sim;
    if (parser.isSet(serialOpt))
        sim.SetSerialNumber(parser.value(serialOpt).toLatin1());
    if (parser.isSet(wakeOpt)) {
        const QString w = parser.value(wakeOpt);
        sim.SetWakeAnswer(w == QLatin1String("none") || w.isEmpty() ? 0 : w.at(0).toLatin1());
    }
    if (parser.isSet(baudOpt))
        sim.SetBaud(parser.value(baudOpt).toInt());
    // A paced gauge sends everything (replies, listings, transfers, the
    // live stream) no faster than its line carries it.
    if (parser.isSet(paceOpt)) {
        sim.SetOutputPace(parser.value(paceOpt).toInt());
        sim.SetReceiveBaud(parser.value(paceOpt).toInt());
    }
    if (parser.isSet(delayOpt))
        sim.SetReplyDelay(parser.value(delayOpt).toInt());
    sim.SetAwake(parser.isSet(awakeOpt));
    sim.SetEcho(!parser.isSet(quietOpt));

    gaugesim::GaugeDevice* device = nullptr;
    if (!parser.isSet(bareOpt)) {
        device = gaugesim::InstallWholeGauge(sim);
        if (parser.isSet(revDOpt))
            gaugesim::MakeRevD(sim.State().model);
        // A gauge in service on the computer's clock, its past in its log.
        gaugesim::MakeDemoGauge(sim, QDateTime::currentDateTime());
        // A recording of a set size stands as laid down.
        if (parser.isSet(readingsOpt))
            sim.State().growing = false;
        if (parser.isSet(readingsOpt) && !device->MakeRecording(parser.value(readingsOpt).toInt())) {
            std::fprintf(stderr, "gaugesim: no recording of %s readings\n", parser.value(readingsOpt).toLocal8Bit().constData());
            return 1;
        }
    }
    // One handler per command: modules that claim the same command are a
    // fault of this program.
    if (!sim.Duplicates().isEmpty()) {
        std::fprintf(stderr, "gaugesim: commands with more than one handler: %s\n",
                     sim.Duplicates().join(' ').constData());
        return 2;
    }
    // Fixed replies asked for on the command line replace a module's on
    // purpose.
    if (parser.isSet(versionOpt))
        sim.SetAnswer("VR", parser.value(versionOpt).toLatin1());
    for (const QString& a : parser.values(answerOpt)) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq > 0)
            sim.SetAnswer(a.left(eq).toLatin1(), a.mid(eq + 1).toLatin1());
    }

    QString error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "gaugesim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    QString shown = sim.SlavePath();
    gaugesim::RadioBase radio;
    if (parser.isSet(radioOpt)) {
        if (!radio.Start(&error) || !radio.AttachUnit(1, &sim, parser.value(radioOpt).toInt(nullptr, 0), &error)) {
            std::fprintf(stderr, "gaugesim: radio base: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        shown = radio.SlavePath();
    }
    const QString link = parser.value(linkOpt);
    if (!link.isEmpty()) {
        QFile::remove(link);
        if (!QFile::link(shown, link)) {
            std::fprintf(stderr, "gaugesim: cannot link %s\n", link.toLocal8Bit().constData());
            return 1;
        }
        shown = link;
    }
    std::printf("%s\n", shown.toLocal8Bit().constData());
    std::fflush(stdout);

    // End cleanly on SIGINT/SIGTERM (the link is removed).
    if (g_signalPipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    const int rc = g_stop ? 0 : app.exec();
    if (!link.isEmpty())
        QFile::remove(link);
    return rc;
}
