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
    bool waiting = true;      // readings that were not downloaded and saved
    qint64 count = -1;        // the readings it holds ("NR"; -1 not read)
    QString serial;           // as the gauge answered "SN" (may be empty)

    // The same gauge with the same readings (what a person agreed to).
    bool SameReadings(const WaitingReadings& o) const { return serial == o.serial && count == o.count; }
};

// The downloads this program saved and read back since it started, by
// gauge, and the readings a person agreed to erase for the action that
// runs now.
class SavedReadings {
public:
    void Saved(const QString& serial, qint64 count);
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

// "The QUELD S/N 1234 holds 3000 readings that have not been downloaded."
// (the count or the serial left out when the gauge did not give them).
QString WaitingReadingsText(const WaitingReadings& w);

// Right before the first command that changes the gauge: whether what was
// read then (now) is still what the person saw at the question (before),
// or what needed no question. Empty when it is; otherwise what changed,
// as a sentence for the message that stops the road.
QString ChangedSince(const WaitingReadings& before, const WaitingReadings& now);
