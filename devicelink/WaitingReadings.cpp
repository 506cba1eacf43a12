/*
 * Decides whether the readings in a gauge still wait to be downloaded, and words the answer for
 * messages. A read of the gauge fills a WaitingReadings value: the status may settle the question,
 * otherwise the "NR" count is compared with the saved counts that SavedReadings keeps by serial
 * number. What is known of the last saved download is then copied into the same value, so the text
 * functions work from it alone and send nothing to the gauge. Serial numbers are trimmed before
 * they serve as keys, so stores and lookups meet on the same entry.
 */
#include "devicelink/WaitingReadings.h"

#include "devicelink/Datamod.h"
#include "devicelink/Vktcomport.h"

#include <QDir>

#include <cmath>
#include <limits>

void SavedReadings::Saved(const QString& serial, qint64 count, const QString& file)
{
    // Without a serial number the download cannot be tied to a gauge, so nothing is stored and no
    // unsaved entry is lifted.
    if (serial.trimmed().isEmpty() || count < 0)
        return;
    saved_[serial.trimmed()] = count;
    // This replaces the gauge's earlier entry, so erasedSince starts at false again.
    last_[serial.trimmed()] = Download{count, file, false};
    unsaved_.remove(serial.trimmed());
}

SavedReadings::Download SavedReadings::LastSaved(const QString& serial) const
{
    return serial.trimmed().isEmpty() ? Download{} : last_.value(serial.trimmed());
}

qint64 SavedReadings::SavedCount(const QString& serial) const
{
    const auto it = saved_.constFind(serial.trimmed());
    return serial.trimmed().isEmpty() || it == saved_.constEnd() ? -1 : it.value();
}

void SavedReadings::NotSaved(const QString& serial)
{
    // Dropping the count makes Covers answer false from here on. The entry in last_ stays, so
    // messages can still name the older saved file.
    saved_.remove(serial.trimmed());
    unsaved_.insert(serial.trimmed());
}

bool SavedReadings::Unsaved(const QString& serial) const
{
    // An entry under the empty serial makes the answer true whatever gauge is asked about.
    return unsaved_.contains(QString()) || unsaved_.contains(serial.trimmed());
}

void SavedReadings::Erased(const QString& serial)
{
    saved_.remove(serial.trimmed());
    unsaved_.remove(serial.trimmed());
    // The saved download's readings are gone from the gauge: whatever it
    // holds now came after it.
    if (const auto it = last_.find(serial.trimmed()); it != last_.end())
        it->erasedSince = true;
    // The agreement was about readings that are now gone, so it must not carry over to new ones.
    if (hasAgreement_ && agreed_.serial == serial.trimmed())
        hasAgreement_ = false;
}

void SavedReadings::LogSaved(const QString& serial)
{
    logsSaved_.insert(serial.trimmed());
}

void SavedReadings::LogCleared(const QString& serial)
{
    logsSaved_.remove(serial.trimmed());
}

bool SavedReadings::LogSavedInThisRun(const QString& serial) const
{
    return !serial.trimmed().isEmpty() && logsSaved_.contains(serial.trimmed());
}

bool SavedReadings::Covers(const QString& serial, qint64 count) const
{
    const auto it = saved_.constFind(serial.trimmed());
    // The counts must be equal, not just close: with 42 saved, a gauge that holds 44 is not
    // covered, and neither is one that holds 40.
    return !serial.trimmed().isEmpty() && count >= 0 && it != saved_.constEnd() && it.value() == count;
}

void SavedReadings::Agree(const WaitingReadings& w)
{
    agreed_ = w;
    // A result that is not known still replaces the earlier one, but cannot count as agreed.
    hasAgreement_ = w.known;
}

namespace {

WaitingReadings ReadGauge(TVKTModule& m)
{
    WaitingReadings w;
    m.SetStatusGood(false);
    const int status = m.QUELDStatus();
    // Leaving here keeps the defaults known = false and waiting = true, so a failed status counts
    // as readings that wait.
    if (status < 0) {
        w.problem = m.VKTComPort1->StatusProblem();
        return w;
    }
    w.recording = (status & 0x20) != 0;
    w.programmed = (status & 0x40) != 0;
    w.hasMark = m.GetRevLevel() >= 3;
    // The mark as this very status read gave it (a later command may
    // forget the status).
    const bool marked = w.hasMark && m.VKTComPort1->GetNeedsDownload();
    w.marked = marked;
    w.serial = m.GetVKTSerialNumber().trimmed();
    // A transfer clears the mark: what this program took without saving
    // and reading it back still waits.
    const bool unsaved = m.Readings.Unsaved(w.serial);
    // A clear mark settles the question without asking for "NR", so count stays -1 here although
    // known is true.
    if (w.hasMark && !marked && !unsaved) {
        w.known = true;
        w.waiting = false;
        return w;
    }
    const float n = m.GetQUELDFloat(QStringLiteral("NR"), std::numeric_limits<float>::quiet_NaN());
    // NaN and infinity fail this test, and the upper bound keeps the later conversion to qint64
    // within its range.
    const bool counted = std::isfinite(n) && n >= 0 && n < 9.0e15f;
    if (w.serial.isEmpty())
        w.serial = m.GetVKTSerialNumber().trimmed();
    w.count = counted ? qint64(n) : -1;
    // Only a set mark gets this far, as the clear one returned above. It decides even when "NR"
    // gave no number; count is then -1.
    if (w.hasMark && !unsaved) {
        w.known = true;
        w.waiting = marked;
        return w;
    }
    if (!counted) {
        w.problem = QStringLiteral("NR did not give the number of readings");
        return w;
    }
    w.known = true;
    // With 42 readings saved, 44 in the gauge wait and 42 do not. After an unsaved transfer even
    // the 42 wait, while an empty gauge has nothing to wait.
    w.waiting = w.count > 0 && (unsaved || !m.Readings.Covers(w.serial, w.count));
    return w;
}

// "44 readings", "1 reading".
QString Readings(qint64 n)
{
    return n == 1 ? QStringLiteral("1 reading") : QStringLiteral("%1 readings").arg(n);
}

// "2 of them were", "none of them were", "all of them were".
QString OfThem(qint64 n, qint64 of)
{
    // Zero is tested before equality, so 0 of 0 reads "none of them were" and not "all of them
    // were".
    if (n == 0)
        return QStringLiteral("none of them were");
    if (n == of)
        return n == 1 ? QStringLiteral("it was") : QStringLiteral("all of them were");
    return n == 1 ? QStringLiteral("1 of them was") : QStringLiteral("%1 of them were").arg(n);
}

}  // namespace

WaitingReadings ReadWaitingReadings(TVKTModule& m)
{
    WaitingReadings w = ReadGauge(m);
    // This also runs after a failed read. The serial is then empty, so LastSaved gives its default
    // and savedCount is -1.
    NoteLastSaved(w, m.Readings);
    return w;
}

void NoteLastSaved(WaitingReadings& w, const SavedReadings& s)
{
    const SavedReadings::Download d = s.LastSaved(w.serial);
    w.savedCount = d.count;
    w.savedFile = d.file;
    w.erasedSinceSaved = d.erasedSince;
    w.lastNotSaved = s.Unsaved(w.serial);
}

QString WaitingReadingsText(const WaitingReadings& w)
{
    const QString gauge = w.serial.isEmpty() ? QStringLiteral("The QUELD") : QStringLiteral("The QUELD S/N %1").arg(w.serial);
    const QString held = w.count >= 0 ? QStringLiteral("%1 holds %2").arg(gauge, Readings(w.count))
                                      : QStringLiteral("%1 holds readings (it did not say how many)").arg(gauge);
    const QString noMark = QStringLiteral("It keeps no download mark, so it cannot tell which of them were downloaded");
    if (w.savedCount < 0) {
        // Nothing this program saved of it says which readings are new.
        const QString noneSaved = QStringLiteral("no download of it was saved since Kestrom started");
        if (!w.hasMark)
            return QStringLiteral("%1.  %2, and %3.").arg(held, noMark, noneSaved);
        if (w.marked)
            return QStringLiteral("%1; its download mark says that some or all of them were recorded after its last "
                                  "download, and %2.").arg(held, noneSaved);
        if (w.lastNotSaved)
            return QStringLiteral("%1; its last download was not saved, and %2.").arg(held, noneSaved);
        return QStringLiteral("%1; %2.").arg(held, noneSaved);
    }
    const QString last = QStringLiteral("its last saved download (%1%2)")
                             .arg(Readings(w.savedCount),
                                  w.savedFile.isEmpty() ? QString() : QStringLiteral(", in %1").arg(QDir::toNativeSeparators(w.savedFile)));
    QString text;
    // -1 stands for not worked out. It keeps the sentence about the mark below from being added
    // when the gauge gave no count.
    qint64 newer = -1;
    if (w.count < 0) {
        text = QStringLiteral("%1; how many of them were recorded after %2 is not known.").arg(held, last);
    } else {
        // Fewer readings than were saved: the gauge was erased or restarted
        // since, and everything it holds is newer.
        newer = w.erasedSinceSaved || w.count < w.savedCount ? w.count : w.count - w.savedCount;
        text = QStringLiteral("%1; %2 recorded after %3.").arg(held, OfThem(newer, w.count), last);
    }
    if (!w.hasMark)
        text += QStringLiteral("  It keeps no download mark: only their count tells which of them were downloaded.");
    else if (w.marked && newer == 0)
        text += QStringLiteral("  Its download mark says that some were recorded after its last download.");
    if (w.lastNotSaved)
        text += QStringLiteral("  Its last download was not saved.");
    return text;
}

QString ErasesAllText(const WaitingReadings& w, const QString& what, bool asked)
{
    const QString all = w.count == 1 ? QStringLiteral("its one reading")
                        : w.count >= 0 ? QStringLiteral("all %1").arg(Readings(w.count))
                                       : QStringLiteral("all of its readings");
    return asked ? QStringLiteral("%1 ERASES %2, and they cannot be recovered.").arg(what, all)
                 : QStringLiteral("%1 would ERASE %2.").arg(what, all);
}

QString ChangedSince(const WaitingReadings& before, const WaitingReadings& now)
{
    if (!now.known)
        return QStringLiteral("The QUELD's status could not be read again (%1).").arg(now.problem);
    if (now.serial != before.serial)
        return QStringLiteral("Another QUELD is attached (S/N %1).").arg(now.serial.isEmpty() ? QStringLiteral("?") : now.serial);
    // Only a start of recording is reported; a recording that ended since does not stop the
    // action.
    if (now.recording && !before.recording)
        return QStringLiteral("The QUELD has started recording.");
    // Readings that do not wait need no consent, so a changed count matters only while they wait.
    // If 44 were waiting at the question, 44 now passes and 45 is reported.
    if (now.waiting && (!before.waiting || !now.SameReadings(before)))
        return QStringLiteral("The QUELD's readings changed since.  %1").arg(WaitingReadingsText(now));
    return QString();
}
