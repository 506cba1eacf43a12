// gaugesim: a simulated gauge on a pseudo-terminal, for trying the
// program without a gauge. Prints the path of the port to open (and links
// it to --link PATH when asked), then answers until interrupted.
#include "tools/gaugesim/GaugeSim.h"
#if __has_include("tools/gaugesim/GaugeDevice.h")
#include "tools/gaugesim/GaugeDevice.h"
#define GAUGESIM_HAVE_DEVICE 1
#endif
#if __has_include("tools/gaugesim/ServiceTools.h")
#include "tools/gaugesim/ServiceTools.h"
#define GAUGESIM_HAVE_SERVICE 1
#endif
#if __has_include("tools/gaugesim/RadioBase.h")
#include "tools/gaugesim/RadioBase.h"
#define GAUGESIM_HAVE_RADIO 1
#endif

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv)
{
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
    for (const auto* o : {&serialOpt, &wakeOpt, &baudOpt, &versionOpt, &answerOpt, &awakeOpt, &linkOpt, &delayOpt, &quietOpt, &bareOpt, &radioOpt})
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
    if (parser.isSet(versionOpt))
        sim.SetAnswer("VR", parser.value(versionOpt).toLatin1());
    for (const QString& a : parser.values(answerOpt)) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq > 0)
            sim.SetAnswer(a.left(eq).toLatin1(), a.mid(eq + 1).toLatin1());
    }
    if (parser.isSet(delayOpt))
        sim.SetReplyDelay(parser.value(delayOpt).toInt());
    sim.SetAwake(parser.isSet(awakeOpt));
    sim.SetEcho(!parser.isSet(quietOpt));

#ifdef GAUGESIM_HAVE_DEVICE
    gaugesim::GaugeDevice* device = nullptr;
    if (!parser.isSet(bareOpt))
        device = gaugesim::InstallGaugeDevice(sim);
#endif
#ifdef GAUGESIM_HAVE_SERVICE
    if (!parser.isSet(bareOpt)) {
        gaugesim::ServiceTools* tools = gaugesim::InstallServiceTools(sim);
#ifdef GAUGESIM_HAVE_DEVICE
        tools->LinkDevice(device);
#endif
    }
#endif

    QString error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "gaugesim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    QString shown = sim.SlavePath();
#ifdef GAUGESIM_HAVE_RADIO
    gaugesim::RadioBase radio;
    if (parser.isSet(radioOpt)) {
        if (!radio.Start(&error) || !radio.AttachUnit(1, &sim, parser.value(radioOpt).toInt(nullptr, 0), &error)) {
            std::fprintf(stderr, "gaugesim: radio base: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        shown = radio.SlavePath();
    }
#endif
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
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    const int rc = app.exec();
    if (!link.isEmpty())
        QFile::remove(link);
    return rc;
}
