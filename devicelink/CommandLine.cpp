#include "devicelink/CommandLine.h"

#include "devicelink/HostServices.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace cmdline {

const QStringList& Switches()
{
    static const QStringList list{"/RD", "/CP:COM", "/CT:", "/NS", "/NU", "/SN:", "/RS", "/SF:",
                                  "/OM", "/DF:", "/PM:", "/CF:", "/CR", "/SR", "/ID:", "/OD:",
                                  "/ON:", "/OF:", "/UD:", "/GS", "/OA", "/OC", "/OT", "/NE"};
    return list;
}

namespace {

bool TakesArgument(const QString& sw) { return sw.endsWith(':') || sw == "/CP:COM"; }

bool Matches(const QString& parameter, const QString& sw)
{
    return TakesArgument(sw) ? parameter.startsWith(sw) : parameter == sw;
}

// A parameter that is a file: by extension to /OF: (every kind the data
// window opens) or /UD:, or dropped (the run then says it was not opened).
QString FileParameter(const QString& name)
{
    const QString ext = QFileInfo(name).suffix().toUpper();
    if (ext == "VN2" || ext == "DLD" || ext == "DAT" || ext == "VKT" || ext == "FR")
        return "/OF:" + name;
    if (ext == "UD")
        return "/UD:" + name;
    return QString();
}

// What a parameter that is no switch of the table is: nothing to tell (an
// empty one, or a name of a kind the command line opens), a file name of a
// kind it does not open, or an unknown switch (a misspelling, the wrong
// case).
enum class Stray { None, UnopenedFile, UnknownSwitch };
Stray StrayParameter(const QString& p)
{
    static const QRegularExpression looksLikeSwitch(QStringLiteral("^/[A-Za-z]{2}(:.*)?$"));
    if (p.isEmpty() || (!QFileInfo(p).isFile() && !SwitchOf(p).isEmpty()))
        return Stray::None;
    const bool exists = QFileInfo::exists(p);
    // An option in the Unix way ("--bogus", "-x") is no file name either.
    if (!exists && p.startsWith(u'-'))
        return Stray::UnknownSwitch;
    const bool wrongCase = !exists && !SwitchOf(p.toUpper()).isEmpty();
    if (exists || (!wrongCase && !looksLikeSwitch.match(p).hasMatch()))
        return FileParameter(p).isEmpty() ? Stray::UnopenedFile : Stray::None;
    return Stray::UnknownSwitch;
}

QString Argument(const QString& parameter)
{
    // The rest after the first four characters ("/DF:name").
    return parameter.mid(4);
}

}  // namespace

QString SwitchOf(const QString& parameter)
{
    for (const QString& sw : Switches())
        if (Matches(parameter, sw))
            return sw;
    return QString();
}

QStringList CollectFileArguments(const QStringList& arguments)
{
    QStringList out;
    if (arguments.size() <= 1)
        return out;
    out << arguments[0];
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& p = arguments[i];
        if (p.isEmpty())
            continue;
        const bool existingFile = QFileInfo(p).isFile();
        if (!existingFile && !SwitchOf(p).isEmpty()) {
            out << p;
            continue;
        }
        // A switch in the wrong case ("/of:x.vn2") is ignored, not taken
        // for a path.
        if (!existingFile && !SwitchOf(p.toUpper()).isEmpty())
            continue;
        const QString f = FileParameter(p);
        if (!f.isEmpty())
            out << f;
    }
    return out;
}

int MoveSwitchForward(QStringList& list, int position, const QString& sw)
{
    for (int i = position; i < list.size(); ++i) {
        if (Matches(list[i], sw)) {
            list.move(i, position);
            return position + 1;
        }
    }
    return position;
}

void OrderCommandLine(QStringList& list)
{
    if (list.size() <= 1)
        return;
    int position = 1;
    for (const QString& sw : Switches())
        position = MoveSwitchForward(list, position, sw);
}

bool NamesRelativePath(const QStringList& ordered)
{
    static const QStringList paths{"/SF:", "/DF:", "/OD:", "/OF:", "/UD:"};
    bool folderGiven = false;
    bool relativeName = false;
    for (int i = 1; i < ordered.size(); ++i) {
        const QString sw = SwitchOf(ordered[i]);
        const bool absolute = QDir::isAbsolutePath(Argument(ordered[i]));
        if (paths.contains(sw) && !absolute)
            return true;
        if (sw == "/OD:")
            folderGiven = true;
        if (sw == "/ON:" && !absolute)
            relativeName = true;
    }
    return relativeName && !folderGiven;
}

QString DownloadFileName(const QString& base, const QDateTime& now)
{
    return base + " " + now.date().toString("MMddyy") + " " + now.time().toString("HHmm") + ".VN2";
}

namespace {
struct RunningFlag {
    RunningFlag() { host::Run().CommandLineSwitchesRunning = true; }
    ~RunningFlag() { host::Run().CommandLineSwitchesRunning = false; }
};
}  // namespace

bool Running() { return host::Run().CommandLineSwitchesRunning; }

bool IsBatchRun(const QStringList& ordered)
{
    for (int i = 1; i < ordered.size(); ++i) {
        const QString sw = SwitchOf(ordered[i]);
        if (sw == "/OF:" || sw == "/GS" || sw == "/NE")
            return false;
    }
    return true;
}

InfoAsked InfoAskedFor(const QStringList& arguments)
{
    InfoAsked asked = InfoAsked::None;
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--help") || arguments[i] == QLatin1String("-h"))
            return InfoAsked::Usage;
        if (arguments[i] == QLatin1String("--version"))
            asked = InfoAsked::Version;
    }
    return asked;
}

QString UsageText()
{
    struct Line {
        const char* form;
        const char* what;
    };
    // In the order the switches run (Switches()), as the manual page
    // lists them.
    static const Line lines[] = {
        {"/RD", "restore the default settings and save them"},
        {"/CP:COMn", "select COM port n (no number selects none) and save it"},
        {"/CT:type", "the link type: USB, RS232 or SCADA (in any case)"},
        {"/NS", "no automatic Show Status"},
        {"/NU", "no automatic selection of the gauge's USB port"},
        {"/SN:any", "accepted; does nothing"},
        {"/RS", "find the gauge and send it the reset command"},
        {"/SF:file", "query the gauge's status and write its extended status to file"},
        {"/OM", "save the data that Make Data makes (with /UD:)"},
        {"/DF:base", "download the gauge into \"base mmddyy hhmm.VN2\", saved read-only"},
        {"/PM:any", "accepted; does nothing"},
        {"/CF:any", "accepted; does nothing"},
        {"/CR", "clear and restart the gauge, only after a /DF: download of the same run that was saved and read back"},
        {"/SR", "find the gauge and send it the start recording command"},
        {"/ID:text", "a batch identifier; kept, not used"},
        {"/OD:folder", "the folder of the exported files (made when missing)"},
        {"/ON:name", "the file name of the exported files"},
        {"/OF:file", "open the data file in the data window"},
        {"/UD:file", "open the memory dump in the dump window and make data of it"},
        {"/GS", "show the sensor graph of the file opened by /OF:"},
        {"/OA", "export the open data as delta-time ASCII"},
        {"/OC", "export the open data as CSV"},
        {"/OT", "export the open data as a text report"},
        {"/NE", "keep the program open"},
    };
    QString out = QStringLiteral(
        "Usage: kestrom [file] [switch...]\n"
        "       kestrom --help | -h | --version\n"
        "\n"
        "Reads, programs and downloads QUELD downhole gauges; opens, graphs and exports\n"
        "their data files. A bare .VN2, .DLD, .DAT, .VKT or .FR file name opens the\n"
        "file (as /OF:), a .UD name is taken as /UD:.\n"
        "\n"
        "Switches, in upper case, with no space before their argument; they run in\n"
        "this order whatever order they are given in:\n");
    for (const Line& l : lines)
        out += QStringLiteral("  %1 %2\n").arg(QLatin1String(l.form), -11).arg(QLatin1String(l.what));
    out += QStringLiteral(
        "\n"
        "Without /OF:, /GS or /NE (a bare file name counts as /OF:) the run is a batch\n"
        "run: nothing waits for a person, messages go to standard error, the program\n"
        "ends by itself and a failure gives exit status 1. See kestrom(1).\n");
    return out;
}

QString StoppedRunText(const QStringList& unknown)
{
    return QStringLiteral("Unknown command line %1 %2: the command line was not run (kestrom --help lists the switches).")
        .arg(unknown.size() == 1 ? QStringLiteral("switch") : QStringLiteral("switches"), unknown.join(QStringLiteral(", ")));
}

QStringList UnknownSwitches(const QStringList& arguments)
{
    QStringList out;
    for (int i = 1; i < arguments.size(); ++i)
        if (StrayParameter(arguments[i]) == Stray::UnknownSwitch)
            out << arguments[i];
    return out;
}

QStringList CommandLineErrors(const QStringList& arguments, QStringList* unknownOut)
{
    QStringList errors;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& p = arguments[i];
        if (StrayParameter(p) != Stray::UnopenedFile)
            continue;
        errors << (IsCodeImage(p) ? CodeImageText(p)
                                  : QStringLiteral("%1 was not opened: only .VN2, .DLD, .DAT, .VKT, .FR and .UD "
                                                   "files are opened from the command line.")
                                        .arg(p));
    }
    const QStringList unknown = UnknownSwitches(arguments);
    if (!unknown.isEmpty())
        errors << StoppedRunText(unknown);
    if (unknownOut)
        *unknownOut = unknown;
    return errors;
}

bool IsCodeImage(const QString& name)
{
    const QString ext = QFileInfo(name).suffix().toUpper();
    return ext == QLatin1String("OSA") || ext == QLatin1String("OSH");
}

QString CodeImageText(const QString& name)
{
    const bool ja = QFileInfo(name).suffix().toUpper() == QLatin1String("OSA");
    return QStringLiteral("%1 was not opened: it is a code image (the operating system) for the QUELD's %2 board, "
                          "not a data file.  Code images are flashed into the QUELD from the Flash Programming "
                          "window (Advanced > Flash, in advanced mode).")
        .arg(name, ja ? QStringLiteral("JA") : QStringLiteral("JH"));
}

QStringList CodeImagesOnly(const QStringList& arguments)
{
    QStringList out;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& p = arguments[i];
        if (p.isEmpty() || !SwitchOf(p).isEmpty() || !IsCodeImage(p))
            return {};
        out << p;
    }
    return out;
}

bool HandOverOf(const QStringList& arguments, platform::HandOver* out)
{
    platform::HandOver h;
    auto absolute = [](const QString& name) {
        return QDir::isAbsolutePath(name) ? QDir::cleanPath(name) : QDir::cleanPath(platform::CurrentFolderName() + u'/' + name);
    };
    for (const QString& p : CollectFileArguments(arguments).mid(1)) {
        const QString sw = SwitchOf(p);
        if (sw == QLatin1String("/OF:"))
            h.files << absolute(Argument(p));
        else if (sw == QLatin1String("/UD:"))
            h.dumps << absolute(Argument(p));
        else if (sw == QLatin1String("/GS"))
            h.graph = true;
        else if (sw != QLatin1String("/NS") && sw != QLatin1String("/NU") && sw != QLatin1String("/NE"))
            return false;
    }
    // A name the command line would not open (dropped above), a switch in
    // the wrong case or one it does not know: said by a run of its own, not
    // handed over in silence.
    for (int i = 1; i < arguments.size(); ++i)
        if (StrayParameter(arguments[i]) != Stray::None)
            return false;
    if (h.Empty() || h.files.size() + h.dumps.size() > platform::kHandOverMaxNames)
        return false;
    *out = std::move(h);
    return true;
}

Result Run(const QStringList& arguments, Actions& actions)
{
    Result r;
    QStringList list = CollectFileArguments(arguments);
    if (list.isEmpty())
        return r;
    OrderCommandLine(list);
    // Known before anything runs, so that no message of the run waits for
    // a person when nobody is there.
    host::SetBatchMode(IsBatchRun(list));
    const RunningFlag running;

    // A switch the program does not know (a misspelling, the wrong case)
    // stops the run before any switch runs: what it was meant to say might
    // change what the others do (a misspelt /NS, /NU or /CP:), and a script
    // must not take a run for done that did only a part of its work. A
    // file name of a kind the program does not open is not passed over in
    // silence: it fails the run, and the rest goes on.
    const QStringList errors = CommandLineErrors(arguments, &r.unknown);
    for (const QString& e : errors)
        host::prompts().Message(e, QString());
    r.failed = !errors.isEmpty();
    if (!r.unknown.isEmpty())
        return r;

    bool keepOpen = false;
    bool stopped = false;
    bool fileOpened = false;
    bool downloadRan = false;
    bool downloadVerified = false;
    bool dumpReceived = false;
    for (int i = 1; i < list.size(); ++i) {
        const QString& p = list[i];
        const QString sw = SwitchOf(p);
        if (sw.isEmpty())
            continue;
        r.executed << sw;
        const QString arg = Argument(p);
        if (sw == "/RD") {
            actions.RestoreDefaults();
        } else if (sw == "/CP:COM") {
            // "COM" alone chooses no port; after it only a number may stand,
            // the digits 0 to 9. (Looked at one by one: a pattern would be
            // compiled on the way to the window.)
            const QString digits = p.mid(7);
            const bool number =
                std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
            if (!digits.isEmpty() && !number) {
                r.failed = true;
                host::prompts().Message(QStringLiteral("%1: \"%2\" is no COM port; a port is named COM and its number "
                                                       "(COM1).  No port was chosen, and the rest of the command line "
                                                       "was not run.")
                                            .arg(p, p.mid(4)),
                                        QString());
                stopped = true;
                break;
            }
            bool ok = false;
            const int n = digits.toInt(&ok);
            const int highest = actions.HighestPort();
            if (!digits.isEmpty() && (!ok || n < 0 || n > highest)) {
                // There is no such port: nothing is chosen, nothing saved,
                // and the switches meant for that port do not go to another.
                r.failed = true;
                host::prompts().Message(QStringLiteral("%1: there is no COM%2; the COM ports are COM1 to COM%3.  No port "
                                                       "was chosen, and the rest of the command line was not run.")
                                            .arg(p, ok ? QString::number(n) : digits, QString::number(highest)),
                                        QString());
                stopped = true;
                break;
            } else {
                actions.SelectPort(ok ? n : 0);
            }
        } else if (sw == "/CT:") {
            const QString t = arg.toUpper();
            if (t == "USB")
                host::Run().CommandLineCOMType = 2;
            else if (t == "RS232")
                host::Run().CommandLineCOMType = 1;
            else if (t == "SCADA")
                host::Run().CommandLineCOMType = 4;
        } else if (sw == "/NS") {
            host::Run().NoAutoStatus = true;
        } else if (sw == "/NU") {
            host::Run().NoUSBAutoSelect = true;
        } else if (sw == "/OM") {
            host::Run().SaveMadeData = true;
        } else if (sw == "/RS") {
            actions.ResetGauge();
        } else if (sw == "/SF:") {
            actions.WriteExtendedStatus(arg);
        } else if (sw == "/DF:") {
            r.batchDownload = true;
            actions.BatchDownload(DownloadFileName(arg, actions.Now()));
            // The switches after it work on the downloaded data: they wait
            // for the download's end.
            downloadRan = true;
            const bool ended = actions.WaitForDownload();
            downloadVerified = ended && !actions.LastDownloadFailed();
            // A dump holds the gauge's memory, not its readings saved and
            // read back: it is kept, and clears nothing.
            dumpReceived = !actions.LastDumpFile().isEmpty();
            if (dumpReceived) {
                downloadVerified = false;
                host::prompts().Message(QStringLiteral("The memory dump was received whole: it is in %1.")
                                            .arg(QDir::toNativeSeparators(actions.LastDumpFile())),
                                        QString());
            } else if (!downloadVerified) {
                r.failed = true;
                const QString why = actions.LastDownloadError();
                host::prompts().Message(why.isEmpty() ? QStringLiteral("The download failed; no data were saved.")
                                                      : QStringLiteral("The download failed (%1); no data were saved.").arg(why),
                                        QString());
            }
        } else if (sw == "/CR") {
            // Clearing loses the readings for good: only after a download of
            // this run whose readings were saved and read back, or when a
            // person agrees (never in a batch run).
            bool clear = downloadVerified;
            if (!clear && !downloadRan && !host::BatchMode()) {
                clear = host::prompts().Ask(QStringLiteral("The readings of the QUELD were not downloaded and saved by this run.  "
                                                           "Clear and restart the QUELD anyway?"),
                                            QStringLiteral("Clear QUELD"), host::Buttons::YesNo, host::Answer::No)
                        == host::Answer::Yes;
            }
            if (clear) {
                actions.ClearAndRestart();
            } else {
                r.failed = true;
                host::prompts().Message(dumpReceived ? QStringLiteral("The QUELD was not cleared: a memory dump is no saved download of its readings.")
                                        : downloadRan ? QStringLiteral("The QUELD was not cleared: its download failed.")
                                                    : QStringLiteral("The QUELD was not cleared: its readings were not downloaded and saved by this run."),
                                        QString());
            }
        } else if (sw == "/SR") {
            actions.StartRecording();
        } else if (sw == "/ID:") {
            host::Run().BatchID = arg;
        } else if (sw == "/OD:") {
            if (!platform::IsFolderName(arg) && !actions.MakeFolder(arg)) {
                // What follows would write into that folder, or open what
                // it would be written from: the one message said why, and
                // nothing more is tried. The program stays open when the
                // command line asked for that.
                r.failed = true;
                keepOpen = !IsBatchRun(list);
                break;
            }
            host::Run().OutputFolder = arg;
        } else if (sw == "/ON:") {
            host::Run().OutputName = arg;
        } else if (sw == "/OF:") {
            actions.OpenFile(arg);
            fileOpened = true;
            keepOpen = true;
        } else if (sw == "/UD:") {
            actions.OpenDump(arg);
        } else if (sw == "/GS") {
            if (fileOpened)
                actions.ShowSensorGraph();
            keepOpen = true;
        } else if (sw == "/OA" || sw == "/OC" || sw == "/OT") {
            const int kind = sw == "/OA" ? 8 : sw == "/OC" ? 16 : 9;
            if (!actions.Export(kind))
                r.failed = true;
        } else if (sw == "/NE") {
            keepOpen = true;
        }
    }
    // A run that none of /OF:, /GS and /NE keeps open is a batch run (one
    // stopped stays what it was planned to be).
    if (!stopped)
        host::SetBatchMode(!keepOpen);
    return r;
}

}  // namespace cmdline
