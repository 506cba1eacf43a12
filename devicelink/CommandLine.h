// The command line: collected once at start-up, put into the fixed order
// of its switches and executed before the message loop.
//
// On Linux every absolute path begins with "/", so a switch matches only
// as itself ("/SR", "/GS") or with its colon and argument ("/DF:..."), and
// a parameter that names an existing file is a file, never a switch.
#pragma once

#include "platform/HandOver.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// The values the switches set are in host::Run() (devicelink/RunState.h).

namespace cmdline {

// The 24 switches in their execution order.
const QStringList& Switches();

// The switch a parameter is, or an empty text when it is none.
QString SwitchOf(const QString& parameter);

// Entry 0 is the program's path; switches are kept; file names become
// "/OF:" (.VN2, .DLD, .DAT, .VKT, .FR: what the data window opens) or
// "/UD:" (.UD) plus the name; anything else is dropped here, and Run says
// it was not opened and fails.
QStringList CollectFileArguments(const QStringList& arguments);

// Moves the first parameter of each switch forward, in table order;
// others keep their relative order behind them.
void OrderCommandLine(QStringList& list);
int MoveSwitchForward(QStringList& list, int position, const QString& sw);

// True when a switch of the ordered list names a file or folder relative
// to the folder the program was started in (/SF:, /DF:, /OD:, /OF:, /UD:,
// and /ON: without /OD:): the program then keeps that folder as its
// current one, so that the names mean what was typed.
bool NamesRelativePath(const QStringList& ordered);

// "<base> mmddyy hhmm.VN2" (24-hour time).
QString DownloadFileName(const QString& base, const QDateTime& now);

// What the switches do, beyond setting the values above. The program
// implements it over its windows and the data module; tests record calls.
class Actions {
public:
    virtual ~Actions() = default;
    virtual void RestoreDefaults() {}                     // /RD (and save all)
    virtual void SelectPort(int portNumber) { (void)portNumber; }  // /CP:COM
    // The highest COM number /CP:COM takes (the port component's).
    virtual int HighestPort() const { return 40; }
    virtual void ResetGauge() {}                          // /RS
    virtual void WriteExtendedStatus(const QString& file) { (void)file; }  // /SF:
    virtual void BatchDownload(const QString& fileName) { (void)fileName; }  // /DF:
    // Waits (pumping events) until the download that BatchDownload started
    // has ended; true when its data were saved.
    virtual bool WaitForDownload() { return true; }
    virtual bool LastDownloadFailed() const { return false; }
    // Why the last download failed, in a few words ("the QUELD was not
    // found"); empty when not known.
    virtual QString LastDownloadError() const { return QString(); }
    // The memory dump the download received whole (the destination was a
    // dump); empty when it brought none.
    virtual QString LastDumpFile() const { return QString(); }
    virtual void ClearAndRestart() {}                     // /CR
    virtual void StartRecording() {}                      // /SR
    virtual bool MakeFolder(const QString& folder) { (void)folder; return true; }  // /OD:
    virtual void OpenFile(const QString& file) { (void)file; }  // /OF:
    virtual void OpenDump(const QString& file) { (void)file; }  // /UD:
    virtual void ShowSensorGraph() {}                     // /GS after /OF:
    // Export kinds: 8 delta-time ASCII, 16 CSV, 9 text report.
    virtual bool Export(int kind) { (void)kind; return true; }
    virtual QDateTime Now() const { return QDateTime::currentDateTime(); }
};

struct Result {
    bool batchDownload = false;  // /DF: ran (the download is still going or failed)
    bool failed = false;         // an export, a folder, the download or a switch failed
    QStringList unknown;         // parameters that looked like switches but are none
    QStringList executed;        // the switches run, in order (for logs and tests)
};

// True while Run executes the switches (the program must not close then).
bool Running();

// True when the ordered list holds none of /OF:, /GS and /NE: the run is
// a batch run, in which nothing may wait for a person.
bool IsBatchRun(const QStringList& ordered);

// What a start asks to be told instead of a run: "--help" and "-h" the
// usage, "--version" the version (whatever else the command line holds).
enum class InfoAsked { None, Usage, Version };
InfoAsked InfoAskedFor(const QStringList& arguments);
// The usage: how the program is started and its switches in their order,
// one line each, as the manual page has them.
QString UsageText();

// True when a name is one of the gauge's code images (.OSA, .OSH), which
// the flashing window takes and the command line opens none of.
// The switches of arguments (the program's name first) that the command
// line does not know; any of them stops the run before it starts.
QStringList UnknownSwitches(const QStringList& arguments);
// What a run stopped by them says.
QString StoppedRunText(const QStringList& unknown);
// What is wrong with arguments before anything runs, one text each: the
// names of files the command line does not open, and the unknown switches
// (given in *unknown too), which stop the run.
QStringList CommandLineErrors(const QStringList& arguments, QStringList* unknown = nullptr);

bool IsCodeImage(const QString& name);
// Why the command line does not open a code image, and where it goes.
QString CodeImageText(const QString& name);
// The names when the command line holds nothing but bare names of code
// images (as the desktop starts the program for one); otherwise none.
QStringList CodeImagesOnly(const QStringList& arguments);

// What a start hands to a program already running: true when the command
// line names data files or memory dumps and holds nothing else but /GS
// and the start's own /NS, /NU and /NE (a switch that acts on the gauge,
// or an export, makes the start no hand-over). Names are made absolute
// against the current folder, their bytes kept.
bool HandOverOf(const QStringList& arguments, platform::HandOver* out);

// Collects, orders and runs the parameters. Nothing runs (and the result
// says so by an empty executed list) when there are none.
Result Run(const QStringList& arguments, Actions& actions);

}  // namespace cmdline
