// Whether a gauge's readings wait to be downloaded: one answer for every
// road that initialises, erases, restarts or reprograms a gauge.
//
// A gauge of rev level 3 and up keeps a download mark, and its status says
// whether its readings wait. A gauge below keeps none: every reading it
// holds ("NR") waits unless this program downloaded that many readings
// from the same gauge (by serial number), saved them and read the saved
// file back since it started. The data module keeps those facts in its
// SavedReadings value; nothing of them outlives the program.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>

class TVKTModule;

// What the gauge said, read in one go right before a road would change it.
struct WaitingReadings {
    // Status and readings were read. When false nothing may be sent that
    // changes the gauge: its readings count as waiting.
    bool known = false;
    QString problem;          // why not (the status or "NR" that failed)
    bool recording = false;
    bool programmed = false;  // a start is pending
    bool hasMark = true;      // the gauge keeps a download mark
    bool marked = false;      // ... and it was set
    bool waiting = true;      // readings that were not downloaded and saved
    qint64 count = -1;        // the readings it holds ("NR"; -1 not read)
    QString serial;           // as the gauge answered "SN" (may be empty)
    // The last download of this gauge that this program saved and read
    // back since it started (SavedReadings::LastSaved): how many readings
    // it held (-1: none was saved), the file they are in, and whether this
    // program erased the gauge since. lastNotSaved: a later transfer of it
    // was not saved.
    qint64 savedCount = -1;
    QString savedFile;
    bool erasedSinceSaved = false;
    bool lastNotSaved = false;

    // The same gauge with the same readings (what a person agreed to).
    bool SameReadings(const WaitingReadings& o) const { return serial == o.serial && count == o.count; }
};

// The downloads this program saved and read back since it started, by
// gauge, and the readings a person agreed to erase for the action that
// runs now.
class SavedReadings {
public:
    // The last saved download of a gauge: what the gate's questions tell.
    struct Download {
        qint64 count = -1;  // -1: none saved since the program started
        QString file;
        bool erasedSince = false;
    };
    void Saved(const QString& serial, qint64 count, const QString& file = QString());
    Download LastSaved(const QString& serial) const;
    // The gauge's readings were erased or replaced by this program.
    void Erased(const QString& serial);
    bool Covers(const QString& serial, qint64 count) const;
    // The count saved of the gauge (-1: none saved in this run).
    qint64 SavedCount(const QString& serial) const;
    // A transfer of this gauge ended (which clears its download mark) but
    // its readings were not saved and read back: cancelled, failed, not
    // decoded, or a memory dump. They wait, whatever the mark says, until a
    // later download of the gauge is saved and read back or it is erased.
    // An empty serial (the gauge did not give it) counts for every gauge.
    void NotSaved(const QString& serial);
    bool Unsaved(const QString& serial) const;

    // The gauge's command and event log was uploaded and saved to a file
    // in this run (the log window's save); a clear of its EEPROM ends that.
    void LogSaved(const QString& serial);
    void LogCleared(const QString& serial);
    bool LogSavedInThisRun(const QString& serial) const;

    // A person agreed to erase these readings; the action that asked ends
    // the agreement when it ends (AgreementScope).
    void Agree(const WaitingReadings& w);
    void EndAgreement() { hasAgreement_ = false; }
    bool Agreed(const WaitingReadings& w) const
    {
        return hasAgreement_ && w.known && agreed_.SameReadings(w);
    }

private:
    QMap<QString, qint64> saved_;
    QMap<QString, Download> last_;
    QSet<QString> unsaved_;
    QSet<QString> logsSaved_;
    WaitingReadings agreed_;
    bool hasAgreement_ = false;
};

// Ends an agreement when the action that asked ends, on every path.
class AgreementScope {
public:
    explicit AgreementScope(SavedReadings& s) : s_(s) {}
    ~AgreementScope() { s_.EndAgreement(); }
    AgreementScope(const AgreementScope&) = delete;
    AgreementScope& operator=(const AgreementScope&) = delete;

private:
    SavedReadings& s_;
};

// Reads the status and, where it matters, "NR" and the serial number. The
// caller holds the port lease and has found the gauge. Judged against
// m.Readings (the data module's SavedReadings).
WaitingReadings ReadWaitingReadings(TVKTModule& m);
// Puts what `s` knows of the gauge's last saved download into `w` (by its
// serial number).
void NoteLastSaved(WaitingReadings& w, const SavedReadings& s);

// What is true of the readings a gauge holds: how many, how many of them
// were recorded after its last saved download (and the file that download
// is in), or that this cannot be told:
//   "The QUELD S/N 1234 holds 44 readings; 2 of them were recorded after
//    its last saved download (42 readings, in /data/WELL.VN2)."
//   "The QUELD S/N 1234 holds 3000 readings.  It keeps no download mark,
//    so it cannot tell which of them were downloaded, and no download of
//    it was saved since Kestrom started."
QString WaitingReadingsText(const WaitingReadings& w);
// That a change takes them all: "Program QUELD ERASES all 44 readings, and
// they cannot be recovered." (`what` names the change); for a change that
// was refused: "Program QUELD would ERASE all 44 readings."
QString ErasesAllText(const WaitingReadings& w, const QString& what, bool asked = true);

// Right before the first command that changes the gauge: whether what was
// read then (now) is still what the person saw at the question (before),
// or what needed no question. Empty when it is; otherwise what changed,
// as a sentence for the message that stops the road.
QString ChangedSince(const WaitingReadings& before, const WaitingReadings& now);
