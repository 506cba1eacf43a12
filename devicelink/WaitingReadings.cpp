#include "devicelink/WaitingReadings.h"

#include "devicelink/Datamod.h"
#include "devicelink/Vktcomport.h"

#include <cmath>
#include <limits>

void SavedReadings::Saved(const QString& serial, qint64 count)
{
    if (serial.trimmed().isEmpty() || count < 0)
        return;
    saved_[serial.trimmed()] = count;
    unsaved_.remove(serial.trimmed());
}

qint64 SavedReadings::SavedCount(const QString& serial) const
{
    const auto it = saved_.constFind(serial.trimmed());
    return serial.trimmed().isEmpty() || it == saved_.constEnd() ? -1 : it.value();
}

void SavedReadings::NotSaved(const QString& serial)
{
    saved_.remove(serial.trimmed());
    unsaved_.insert(serial.trimmed());
}

bool SavedReadings::Unsaved(const QString& serial) const
{
    return unsaved_.contains(QString()) || unsaved_.contains(serial.trimmed());
}

void SavedReadings::Erased(const QString& serial)
{
    saved_.remove(serial.trimmed());
    unsaved_.remove(serial.trimmed());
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
    return !serial.trimmed().isEmpty() && count >= 0 && it != saved_.constEnd() && it.value() == count;
}

void SavedReadings::Agree(const WaitingReadings& w)
{
    agreed_ = w;
    hasAgreement_ = w.known;
}

WaitingReadings ReadWaitingReadings(TVKTModule& m)
{
    WaitingReadings w;
    m.SetStatusGood(false);
    const int status = m.QUELDStatus();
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
    w.serial = m.GetVKTSerialNumber().trimmed();
    // A transfer clears the mark: what this program took without saving
    // and reading it back still waits.
    const bool unsaved = m.Readings.Unsaved(w.serial);
    if (w.hasMark && !marked && !unsaved) {
        w.known = true;
        w.waiting = false;
        return w;
    }
    const float n = m.GetQUELDFloat(QStringLiteral("NR"), std::numeric_limits<float>::quiet_NaN());
    const bool counted = std::isfinite(n) && n >= 0 && n < 9.0e15f;
    if (w.serial.isEmpty())
        w.serial = m.GetVKTSerialNumber().trimmed();
    w.count = counted ? qint64(n) : -1;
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
    w.waiting = w.count > 0 && (unsaved || !m.Readings.Covers(w.serial, w.count));
    return w;
}

QString WaitingReadingsText(const WaitingReadings& w)
{
    const QString gauge = w.serial.isEmpty() ? QStringLiteral("The QUELD") : QStringLiteral("The QUELD S/N %1").arg(w.serial);
    const QString what = w.count >= 0 ? QStringLiteral("%1 readings").arg(w.count) : QStringLiteral("readings");
    return QStringLiteral("%1 holds %2 that have not been downloaded.").arg(gauge, what);
}

QString ChangedSince(const WaitingReadings& before, const WaitingReadings& now)
{
    if (!now.known)
        return QStringLiteral("The QUELD's status could not be read again (%1).").arg(now.problem);
    if (now.serial != before.serial)
        return QStringLiteral("Another QUELD is attached (S/N %1).").arg(now.serial.isEmpty() ? QStringLiteral("?") : now.serial);
    if (now.recording && !before.recording)
        return QStringLiteral("The QUELD has started recording.");
    if (now.waiting && (!before.waiting || !now.SameReadings(before)))
        return QStringLiteral("The QUELD now holds readings that have not been downloaded (%1).")
            .arg(now.count >= 0 ? QString::number(now.count) : QStringLiteral("an unknown number"));
    return QString();
}
