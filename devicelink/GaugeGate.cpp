/*
 * Decides, from a fresh reading of the gauge, whether a change may be sent, and keeps the port's
 * gate open while the resulting pass lives. Read collects the status, count and serial number;
 * Pass then tests them in a fixed order: unreadable, different from what was seen, different from
 * what was saved, readings nobody agreed to lose, a recording under way. When the person agrees to
 * a question, Pass runs once more from the start with the answer noted and asking turned off, so
 * that second run ends in an open pass or a problem text.
 */
#include "devicelink/GaugeGate.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Vktcomport.h"

#include <cmath>
#include <limits>

namespace {

const QString kNothingSent = QStringLiteral("  Nothing was sent to it.");

QString CountText(qint64 n) { return n >= 0 ? QString::number(n) : QStringLiteral("an unknown number of"); }

QString GaugeName(const WaitingReadings& w)
{
    return w.serial.isEmpty() ? QStringLiteral("The QUELD") : QStringLiteral("The QUELD S/N %1").arg(w.serial);
}

// What differs between what the person saw (or the road read) and the
// gauge now; empty when nothing that matters to this change does.
QString Differs(const GateRequest& r, const WaitingReadings& now)
{
    // Without an earlier reading there is nothing to compare; the checks on saved readings and on
    // a recording in Pass still apply.
    if (!r.seen)
        return QString();
    const WaitingReadings& seen = *r.seen;
    // The serial number comes first, since comparing the state of two different gauges would mean
    // nothing.
    if (now.serial != seen.serial)
        return QStringLiteral("Another QUELD is attached (S/N %1, not %2).")
            .arg(now.serial, seen.serial.isEmpty() ? QStringLiteral("?") : seen.serial);
    if (now.recording && !seen.recording)
        return QStringLiteral("The QUELD has started recording.");
    if (!now.recording && seen.recording)
        return QStringLiteral("The QUELD has stopped recording.");
    if (now.programmed != seen.programmed)
        return now.programmed ? QStringLiteral("The QUELD has been given a start.")
                              : QStringLiteral("The QUELD's pending start has changed.");
    // The count and the waiting readings matter only to an erase; a stop or a write goes on
    // although more readings have come in since.
    if (r.change != GateChange::Erase)
        return QString();
    // A negative earlier count was unknown and cannot be compared. With 120 seen and 125 now, the
    // erase is refused.
    if (seen.count >= 0 && now.count != seen.count)
        return QStringLiteral("The QUELD now holds %1 readings, not the %2 it held before.  %3")
            .arg(CountText(now.count)).arg(seen.count).arg(WaitingReadingsText(now));
    if (now.waiting && !seen.waiting)
        return QStringLiteral("The QUELD's readings changed since.  %1").arg(WaitingReadingsText(now));
    return QString();
}

}  // namespace

// The source gives up its module and its open flag, so its destructor does not close the gate that
// the new pass now holds.
GatePass::GatePass(GatePass&& o) noexcept
    : m_(o.m_), open_(o.open_), declined_(o.declined_), now_(std::move(o.now_)), problem_(std::move(o.problem_))
{
    o.m_ = nullptr;
    o.open_ = false;
}

GatePass& GatePass::operator=(GatePass&& o) noexcept
{
    if (this != &o) {
        // The pass held until now is closed while its module pointer is still there; the self test
        // above keeps an assignment to itself from ending the pass.
        Close();
        m_ = o.m_;
        open_ = o.open_;
        declined_ = o.declined_;
        now_ = std::move(o.now_);
        problem_ = std::move(o.problem_);
        o.m_ = nullptr;
        o.open_ = false;
    }
    return *this;
}

GatePass::~GatePass() { Close(); }

void GatePass::Close()
{
    if (open_ && m_ && m_->VKTComPort1)
        m_->VKTComPort1->CloseGate();
    // Clearing both fields makes a second call do nothing, so Close followed by the destructor
    // closes the gate once.
    open_ = false;
    m_ = nullptr;
}

void GatePass::open(TVKTModule& m)
{
    m_ = &m;
    open_ = true;
    // The callback gets copies of the serial number and the module pointer, not the pass itself,
    // which may be moved while the gate is open. now_ must be filled before this, and the module
    // must outlive the pass.
    const QString serial = now_.serial;
    TVKTModule* module = &m;
    m.VKTComPort1->OpenGate([module, serial] {
        module->Readings.Erased(serial);
    });
}

WaitingReadings GaugeGate::Read(TVKTModule& m)
{
    WaitingReadings w = ReadWaitingReadings(m);
    if (!w.known)
        return w;
    // The count may still be unknown after the status read. NaN as the fallback keeps a failed
    // reply from passing for zero readings, and the range test comes before the cast because
    // converting NaN or a value too large for qint64 is undefined.
    if (w.count < 0) {
        const float n = m.GetQUELDFloat(QStringLiteral("NR"), std::numeric_limits<float>::quiet_NaN());
        if (!(std::isfinite(n) && n >= 0 && n < 9.0e15f)) {
            w.known = false;
            w.problem = QStringLiteral("NR did not give the number of readings");
            return w;
        }
        w.count = qint64(n);
    }
    // With the verification off no command reads the serial number again
    // by itself: asked for here.
    if (m.VKTComPort1->GetVKTVerifyDisabled()) {
        // An error reply counts as no serial number, which the next test turns into an unknown
        // reading.
        const QString sn = m.SendQUELDOK(QStringLiteral("SN")).trimmed();
        w.serial = sn.contains(QStringLiteral("ERROR")) ? QString() : sn;
    }
    if (w.serial.isEmpty()) {
        w.known = false;
        w.problem = QStringLiteral("SN did not give the serial number");
    }
    // Comes last, when the count and the serial number it is handed are settled.
    NoteLastSaved(w, m.Readings);
    return w;
}

// Each early return leaves the pass closed, with either a problem text or the declined flag set.
GatePass GaugeGate::Pass(TVKTModule& m, const GateRequest& r)
{
    GatePass pass;
    pass.now_ = Read(m);
    const WaitingReadings& now = pass.now_;
    if (!now.known) {
        pass.problem_ = QStringLiteral("The QUELD's status could not be read again (%1).").arg(now.problem) + kNothingSent;
        return pass;
    }
    const QString differs = Differs(r, now);
    if (!differs.isEmpty()) {
        pass.problem_ = differs + kNothingSent;
        return pass;
    }
    const QString what = r.what.isEmpty() ? r.road : r.what;
    if (r.change == GateChange::Erase) {
        if (!r.savedSerial.trimmed().isEmpty() && r.savedSerial.trimmed() != now.serial) {
            pass.problem_ = QStringLiteral("The QUELD attached (S/N %1) is not the one whose readings were saved (S/N %2).")
                                .arg(now.serial, r.savedSerial.trimmed()) + kNothingSent;
            return pass;
        }
        qint64 savedCount = r.savedCount;
        QString savedFile;
        // Here this run's own record replaces the count in the request. Readings marked unsaved
        // give -1 even if a count is on record, and that refuses the erase.
        if (r.asSaved) {
            savedFile = m.Readings.LastSaved(now.serial).file;
            savedCount = m.Readings.Unsaved(now.serial) ? -1 : m.Readings.SavedCount(now.serial);
            if (savedCount < 0) {
                pass.problem_ = QStringLiteral("No download of the QUELD S/N %1 was saved and read back.").arg(now.serial) +
                                kNothingSent;
                return pass;
            }
        }
        // Either direction refuses: with 120 saved, both 125 and 80 on the gauge show that it no
        // longer holds what was saved. A count of -1 skips the test.
        if (savedCount >= 0 && now.count != savedCount) {
            // What was saved, as the gate's other answers tell it.
            WaitingReadings told = now;
            told.savedCount = savedCount;
            told.savedFile = savedFile;
            told.erasedSinceSaved = false;
            pass.problem_ = QStringLiteral("The QUELD now holds %1 readings; %2 were saved.  ").arg(now.count).arg(savedCount) +
                            WaitingReadingsText(told) + QStringLiteral("  ") + ErasesAllText(now, what, false) + kNothingSent;
            return pass;
        }
        const bool saved = savedCount >= 0;  // exactly what was saved
        // An agreement holds only for the readings it was given for: agreedErase without a seen
        // reading, or with other readings, counts for nothing here.
        const bool agreed = (r.agreedErase && r.seen && now.SameReadings(*r.seen)) || m.Readings.Agreed(now);
        if (now.waiting && !saved && !agreed) {
            if (!r.mayAsk) {
                pass.problem_ = WaitingReadingsText(now) + QStringLiteral("  ") + ErasesAllText(now, what, false) + kNothingSent;
                return pass;
            }
            // Cancel is the default, so a prompt host that merely returns the default answer
            // declines the erase.
            if (host::prompts().Ask(WaitingReadingsText(now) + QStringLiteral("  ") + ErasesAllText(now, what) +
                                        QStringLiteral("  Do you want to erase them?"),
                                    r.road, host::Buttons::OkCancel, host::Answer::Cancel) != host::Answer::Ok) {
                pass.declined_ = true;
                return pass;
            }
            // The answer took its time: what it agreed to must still be so.
            GateRequest again = r;
            // The reading the question described becomes the one to compare with, so a reading
            // added while the question stood open is refused by Differs.
            again.seen = now;
            again.agreedErase = true;
            again.mayAsk = false;
            return Pass(m, again);
        }
    }
    // An erasing road stops a recording knowingly (its readings were judged
    // above); a stop or a write under a recording is said first.
    if (r.change != GateChange::Erase && now.recording && !(r.agreedRecording && r.seen && r.seen->recording)) {
        if (!r.mayAsk) {
            pass.problem_ = QStringLiteral("%1 is recording.").arg(GaugeName(now)) + kNothingSent;
            return pass;
        }
        const QString effect = r.change == GateChange::Write
                                   ? QStringLiteral("%1 changes what it records from now on.").arg(what)
                                   : QStringLiteral("%1 stops the recording.").arg(what);
        if (host::prompts().Ask(QStringLiteral("%1 is recording.  %2  Do you want to go on?").arg(GaugeName(now), effect),
                                r.road, host::Buttons::YesNo, host::Answer::No) != host::Answer::Yes) {
            pass.declined_ = true;
            return pass;
        }
        // If the recording ended while the question was open, the second run reports that it has
        // stopped and opens nothing.
        GateRequest again = r;
        again.seen = now;
        again.agreedRecording = true;
        again.mayAsk = false;
        return Pass(m, again);
    }
    pass.open(m);
    return pass;
}
