// Small helpers shared by the tests.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Folder of checked-in test data: tests/<sub>.
std::string SourcePath(const std::string& sub);

// The source checkout and the build folder the tests were built from
// (the programs the tests start are there).
std::string SourceDir();
std::string BinaryDir();
QString SourceFile(const char* sub);
QString BinaryFile(const char* sub);

// Runs the event loop until pred() is true or the limit passes (the
// limit is generous on purpose: it is a safety net, not a timing).
// Returns pred()'s last value.
bool WaitFor(const std::function<bool()>& pred, int limitMs = 20000);

// Reads and writes whole files as bytes.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// The same for Qt's names; the write makes the folders on the way.
QByteArray ReadBytes(const QString& path);
bool WriteBytes(const QString& path, const QByteArray& bytes);

// A real full disk for one test case: runs this test program again under
// unshare(1), in a private mount namespace, with only childFilter selected
// and KESTROM_TINY_TMPFS naming a new temporary folder, over which the
// child mounts a small tmpfs (exiting 77 where it may not). skip tells why
// it could not run here; otherwise exitStatus is the child's.
struct TinyTmpfsRun {
    std::string skip;
    int exitStatus = -1;
};
TinyTmpfsRun RunUnderTinyTmpfs(const std::string& childFilter);

// True when a program of that name is on PATH.
bool HaveProgram(const char* name);
// The environment of a program started as a person's own in a new home
// folder: the folders below home a desktop session has (config, data,
// cache, run, Documents; run the user's alone) made, HOME and the XDG
// folders naming them, and the offscreen display.
QProcessEnvironment NewHomeEnvironment(const QString& home);
// Whether a process is running with an argument inside folder (a helper
// program started on a folder of the test's, such as the desktop's cache
// tools).
bool ProcessWorksIn(const QString& folder);
// Waits (the events flowing) until no process works in folder any more:
// the desktop's helpers the program started in the background write there
// on, and would make it again after a test took it away.
void WaitForHelpersIn(const QString& folder);
// Takes away folder and all below it, by the names' bytes: QDir cannot
// remove a name that is not valid UTF-8 (what a test of Latin-1 names
// leaves). True when nothing of it is left.
bool RemoveTreeByBytes(const QString& folder);
// A temporary folder that is taken away whatever names were made in it,
// once the helpers working in it have ended.
class TemporaryDir : public QTemporaryDir {
public:
    using QTemporaryDir::QTemporaryDir;
    ~TemporaryDir();
};
// Sets an environment variable of this process for its lifetime and puts
// back what was there (or its absence) when it goes, however the test ends.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};
// The permission bits of path itself (a link not followed), or -1 when it
// is not there.
unsigned ModeOf(const QString& path);
// Everything below root (hidden names too) that others may write; *seen
// counts what was looked at.
QStringList WritableByOthers(const QString& root, int* seen);

// Why a clock that runs in real time does not show the computer's time it
// was set to, to the second, at some moment from setFrom to setTo: read
// as `read` at some moment from readFrom to readTo (to the second too).
// It may lag the computer by the setting's span and the two roundings,
// and never lead it. Empty when it shows that time. The bounds come from
// the moments around the steps, so a slow machine cannot fail it.
std::string ClockWasSetBetween(const QDateTime& read, const QDateTime& readFrom, const QDateTime& readTo,
                               const QDateTime& setFrom, const QDateTime& setTo);
// The same for a clock read now by readClock().
std::string ClockWasSetBetween(const std::function<QDateTime()>& readClock, const QDateTime& setFrom,
                               const QDateTime& setTo);

// An Intel HEX record (no line end) with its checksum computed; count
// is the byte count the record claims (-1: the data's own).
std::string IntelHexRecord(int type, int address, const std::vector<int>& data, int count = -1);

// The files of a folder that are opened from now on (inotify), to tell
// that a piece of work opened none of them, or how often.
class OpensIn {
public:
    explicit OpensIn(const QString& folder);
    ~OpensIn();
    OpensIn(const OpensIn&) = delete;
    OpensIn& operator=(const OpensIn&) = delete;
    // The names opened since the last call, one for each open.
    QStringList Names();
    int Count() { return int(Names().size()); }

private:
    int fd_;
};

// A test that must run where the program's modules cannot be found: the
// test program runs test `test` of itself again from a copy away from the
// build (no modules beside it), and the test passes there. In that copy
// InACopyWithoutModules() is true.
bool InACopyWithoutModules();
void RunInACopyWithoutModules(const char* test);

}  // namespace testsupport
