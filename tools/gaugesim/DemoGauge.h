// The gauge the gaugesim program starts with: a gauge in service, on the
// computer's clock. Its past is in its command log: it was programmed four
// days ago, recorded a job of two days and a half (temperatures every
// hour, its supplies every midnight and at every wake, a few field
// anomalies), was stopped and downloaded yesterday, and was programmed
// again for the job it is recording now, one reading a minute, started 39
// minutes ago and growing with the clock. Its status page, memory, command
// log, field-anomaly page and code flash all come from that one story and
// the one state; the log goes on with what it lives through.
#pragma once

#include <QDateTime>

namespace gaugesim {

class GaugeSim;

// Lays the story down on a whole gauge (InstallWholeGauge) whose clock is
// set to `now`. Does nothing without a recording side.
void MakeDemoGauge(GaugeSim& sim, const QDateTime& now);

}  // namespace gaugesim
