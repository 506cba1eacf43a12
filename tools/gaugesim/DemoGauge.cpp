/*
 * Lays down a gauge's past and its present job from a single moment in time. The key moments are
 * worked out in seconds first; then, if the simulator has a service log, the sessions and the
 * finished job are written to it from oldest to newest. After that the model and state are set for
 * the running job, the recording is made, and the log and code flash are brought into line with
 * it.
 */
#include "tools/gaugesim/DemoGauge.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/ServiceLog.h"

#include <QList>
#include <QPair>

#include <algorithm>
#include <functional>
#include <vector>

namespace gaugesim {

namespace {

// Pads to two digits, 7 giving "07", as the dates and times inside the logged commands need; a
// longer number is not cut.
QByteArray Two(int v) { return QByteArray::number(v).rightJustified(2, '0'); }
QByteArray ShortDate(const GaugeClock& c) { return Two(c.month) + "/" + Two(c.day) + "/" + Two(c.year % 100); }
QByteArray Time(const GaugeClock& c) { return Two(c.hour) + ":" + Two(c.minute) + ":" + Two(c.second); }
QByteArray Minute(const GaugeClock& c) { return Two(c.hour) + ":" + Two(c.minute); }

using Commands = QList<QPair<QByteArray, QByteArray>>;

}  // namespace

void MakeDemoGauge(GaugeSim& sim, const QDateTime& nowIn)
{
    // Looked up before anything is changed, so a simulator without this device is left as it was.
    GaugeDevice* dev = sim.findChild<GaugeDevice*>();
    if (!dev)
        return;
    GaugeState& st = sim.State();
    GaugeModel& m = st.model;
    ServiceLogDevice* log = sim.findChild<ServiceLogDevice*>();

    const long long now = SecondsOf(ClockOf(nowIn));
    // In seconds. At 12:34:56 the job below starts at 11:55:00, and its fortieth reading falls at
    // 12:34:00.
    const long long interval = 60;
    // Forty readings by now, the first on a whole minute.
    const long long start = now / 60 * 60 - 39 * interval;
    // Integer division drops the time of day. The past job hangs on this midnight, the present one
    // on now, and they cannot cross: even at 00:00 the last programming session falls at 23:15,
    // well after yesterday's 15:05 download.
    const long long midnight = now / 86400 * 86400;
    const long long programmed = midnight - 4 * 86400 + 16 * 3600 + 20 * 60;  // four days ago, 16:20
    const long long jobStart = midnight - 3 * 86400 + 9 * 3600;               // three days ago, 09:00
    const long long jobEnd = midnight - 86400 + 15 * 3600;                    // yesterday, 15:00
    const long long retrieved = jobEnd + 5 * 60;

    m.anomalyPage.fill(0);
    m.anomalyTotal = 0;
    st.HoldClock(false);
    st.SetClock(ClockOf(now));

    if (log) {
        log->ResetLog();
        const QByteArray vr = VersionReply(m);
        const QByteArray sn = sim.SerialNumber();
        // A session: the gauge wakes (its supplies), takes the commands
        // three seconds apart and goes to sleep.
        auto session = [&](long long at, double battery, const Commands& commands) {
            // The first command follows two seconds after the wake. The download session at
            // 15:05:00 has five, so they run from 15:05:02 to 15:05:14 and PD comes at 15:05:17.
            log->LogVoltages(ClockOf(at), battery, log->TransducerSupply, m.vcc);
            long long t = at + 2;
            for (const auto& [command, reply] : commands) {
                log->LogCommand(ClockOf(t), command, reply, 1);
                t += 3;
            }
            log->LogCommand(ClockOf(t), "PD", QByteArray(), 1);
        };
        // The battery was a little fuller then.
        auto batteryAt = [&](long long at) { return m.battery + 0.004 * double(now - at) / 86400.0; };
        // SD and ST carry the date and time of the session itself, SR the later start of the job.
        const GaugeClock p = ClockOf(programmed), j = ClockOf(jobStart);
        session(programmed, batteryAt(programmed),
                {{"VR", vr}, {"SN", sn}, {"UH0:8000-0:8000", ":01800000007F"}, {"IN", {}}, {"SD" + ShortDate(p), {}},
                 {"ST" + Time(p), {}}, {"SI00:01:00", {}}, {"AC0", {}}, {"AC1", {}},
                 {"SR" + Minute(j) + " " + ShortDate(j), {}}});

        // The job: in the order the gauge lived it.
        struct Event {
            long long at;
            std::function<void()> write;
        };
        // Events are gathered by kind and sorted afterwards, since hourly, midnight and anomaly
        // entries interleave in time.
        std::vector<Event> events;
        // Both ends count: 54 hours give 55 temperature entries.
        for (long long h = jobStart; h <= jobEnd; h += 3600)
            events.push_back({h, [log, h, jobStart] {
                                  log->LogTemperatures(ClockOf(h), GaugeDevice::CurveAt(double(h - jobStart)).second);
                              }});
        // Begins at the first midnight after the start, which gives two entries for this job. The
        // hour or day is captured by value because the loop changes it; the other references stay
        // valid, as the events run inside this block.
        for (long long d = jobStart / 86400 * 86400 + 86400; d < jobEnd; d += 86400)
            events.push_back({d, [&, d] { log->LogVoltages(ClockOf(d), batteryAt(d), log->TransducerSupply, m.vcc); }});
        const std::pair<long long, uint8_t> anomalies[] = {
            {jobStart + 4 * 3600 + 17 * 60 + 42, 0x13},   // transducer slow to turn on
            {jobStart + 17 * 3600 + 41 * 60 + 5, 0x54},   // clock chip did not answer
            {jobStart + 33 * 3600 + 3 * 60 + 11, 0x13},
            {retrieved - 20, 0x73},                        // a framing error as the line was plugged in
        };
        for (const auto& anomaly : anomalies) {
            const auto at = anomaly.first;
            const auto code = anomaly.second;
            events.push_back({at, [log, at, code] { log->LogEvent(ClockOf(at), code); }});
        }
        // Stable, so at midnight, where both fall due, the temperature entry keeps its place
        // before the voltages.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
        for (const Event& e : events)
            e.write();

        // Stopped and downloaded yesterday; programmed for this job today.
        session(retrieved, batteryAt(retrieved),
                {{"VR", vr}, {"SN", sn}, {"RS", {}}, {"FR", {}}, {"RF", {}}});
        // Six minutes leave ample room for the session, whose PD comes 35 seconds after the wake.
        const long long again = start - 6 * 60;
        const GaugeClock a = ClockOf(again), s = ClockOf(start);
        session(again, m.battery,
                {{"VR", vr}, {"SN", sn}, {"UH0:8000-0:8000", ":01800000007F"}, {"IN", {}}, {"ZC", {}},
                 {"SD" + ShortDate(a), {}}, {"ST" + Time(a), {}}, {"SI00:01:00", {}}, {"AC0", {}}, {"AC1", {}},
                 {"SR" + Minute(s) + " " + ShortDate(s), {}}});
        // Sets the mark one second before the present job, ahead of the CatchUp() call further
        // down.
        log->SetTemperaturesLoggedUntil(start - 1);
    }

    // This job: recording since its start, growing with the clock.
    m.start = m.alarm = ClockOf(start);
    m.intervalSeconds = int(interval);
    m.channelMask = 0x03;
    m.sampleWindowHundredths = 0.0f;
    m.recording = true;
    m.programmed = false;
    m.needsDownload = st.HasDownloadMark();
    // Traces of an earlier recording are cleared before MakeRecording() and Tick() run, and the
    // log catches up only after both.
    st.startSeconds = -1;
    st.downloaded = false;
    st.probed = false;
    st.readingsAtDownload = 0;
    st.growing = true;
    dev->MakeRecording(0);
    st.Tick();
    if (log)
        log->CatchUp();

    // The code flash holds the firmware this gauge reports.
    if (GaugeFlash* flash = sim.findChild<GaugeFlash*>())
        flash->InstallRunningCode();
}

}  // namespace gaugesim
