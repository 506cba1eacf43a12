/*
 * Keeps a simulated gauge's clock and recording state in step. The present time is a base fixed
 * when the clock is set, plus the real time run since, plus any advance added by hand; calendar
 * values become seconds since 2000 for the arithmetic. Tick applies that time to the model: it
 * begins a pending recording, has the grow hook add readings that are due, then writes the clock
 * back.
 */
#include "tools/gaugesim/GaugeState.h"

#include <QDate>

#include <algorithm>

namespace gaugesim {

long long SecondsOf(const GaugeClock& c)
{
    const QDate d(c.year, c.month, c.day);
    return QDate(2000, 1, 1).daysTo(d) * 86400LL + c.hour * 3600LL + c.minute * 60LL + c.second;
}

GaugeClock ClockOf(long long s)
{
    long long days = s / 86400;
    long long t = s % 86400;
    // Division truncates toward zero, so times before 2000 need a borrow: s = -1 gives day 0 and t
    // = -1, corrected to day -1 and 86399, which is 1999-12-31 23:59:59.
    if (t < 0) {
        t += 86400;
        --days;
    }
    const QDate d = QDate(2000, 1, 1).addDays(days);
    GaugeClock c;
    c.year = d.year();
    c.month = d.month();
    c.day = d.day();
    c.hour = static_cast<int>(t / 3600);
    c.minute = static_cast<int>(t / 60 % 60);
    c.second = static_cast<int>(t % 60);
    return c;
}

QDateTime DateTimeOf(const GaugeClock& c)
{
    return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second));
}

GaugeClock ClockOf(const QDateTime& t)
{
    GaugeClock c;
    c.year = t.date().year();
    c.month = t.date().month();
    c.day = t.date().day();
    c.hour = t.time().hour();
    c.minute = t.time().minute();
    c.second = t.time().second();
    return c;
}

GaugeState::GaugeState()
{
    SetClock(model.clock);
}

long long GaugeState::NowMs()
{
    // A clock set straight in the model (a test's set-up) is the gauge's
    // new setting.
    if (!(model.clock == shown_))
        SetClock(model.clock);
    return baseMs_ + (held_ ? 0 : run_.elapsed()) + extraMs_;
}

void GaugeState::HoldClock(bool hold)
{
    // Read before held_ changes: elapsed time and advance are folded into the base, so neither
    // holding nor releasing makes the clock jump.
    const long long now = NowMs();
    baseMs_ = now;
    extraMs_ = 0;
    run_.start();
    held_ = hold;
}

QDateTime GaugeState::NowDateTime()
{
    const long long ms = NowMs();
    return DateTimeOf(ClockOf(ms / 1000)).addMSecs(ms % 1000);
}

void GaugeState::RunHooks(const QByteArray& mnemonic, const QByteArray& line) const
{
    // Iterates over a copy, so a hook that calls On() cannot invalidate the loop.
    const auto hooks = hooks_;
    for (const auto& [name, hook] : hooks)
        if (name == mnemonic)
            hook(line);
}

void GaugeState::SetClock(const GaugeClock& c)
{
    baseMs_ = SecondsOf(c) * 1000;
    extraMs_ = 0;
    run_.start();
    model.clock = c;
    shown_ = c;
}

void GaugeState::Tick()
{
    const long long now = NowSeconds();
    // While the mark is clear, what the memory holds has been downloaded.
    if (!model.needsDownload || Readings() < readingsAtDownload)
        readingsAtDownload = Readings();
    if (startSeconds >= 0 && model.programmed && !model.recording && now >= startSeconds) {
        model.recording = true;
        model.programmed = false;
        // Stamped with the programmed time, not with now, so a late tick still counts the readings
        // from the true start.
        model.start = ClockOf(startSeconds);
        startSeconds = -1;
        growing = true;
    }
    if (growing && model.recording && grow) {
        const int interval = std::max(1, model.intervalSeconds);
        // With a 60 s interval and 150 s since the start, 150 / 60 + 1 = 3 readings are due, at 0,
        // 60 and 120 s.
        const long long since = now - SecondsOf(model.start);
        // A reading at the start and one at the end of every interval
        // since (reading k is stamped start + k x interval).
        const long long due = since < 0 ? 0 : std::min<long long>(since / interval + 1, 100000);
        if (due > Readings()) {
            grow(static_cast<int>(due));
            // The last reading taken is the one the status shows as last
            // recorded.
            if (Readings() > 0)
                model.end = ClockOf(SecondsOf(model.start) + (Readings() - 1) * static_cast<long long>(interval));
            model.needsDownload = true;
            downloaded = false;
            probed = false;
        }
    }
    model.clock = ClockOf(now);
    // Kept equal to model.clock; otherwise the next NowMs() would take this for a new setting and
    // drop the milliseconds.
    shown_ = model.clock;
}

// The default model gives "QUELDJC rev. K OSV11.00.20 03/14/19"; a minor version of 5 would read
// "05".
QByteArray VersionReply(const GaugeModel& m)
{
    return "QUELD" + m.board + " rev. " + QByteArray(1, m.revLetter) + " OSV" + QByteArray::number(m.major % 100) + ".00."
         + QByteArray::number(m.minor % 100).rightJustified(2, '0') + " " + m.firmwareDate;
}

void MakeRevD(GaugeModel& m)
{
    // Letter D is rev level 2, below the 3 that HasDownloadMark() asks for, so GuardHolds() is
    // false whatever the readings.
    m.revLetter = 'D';
    m.board = "JA";
    m.major = 7;
    m.minor = 10;
    m.hasStatusBlock = false;
    m.needsDownload = false;
}

void GaugeState::SetNotDownloaded()
{
    downloaded = false;
    probed = false;
    model.needsDownload = true;
}

}  // namespace gaugesim
