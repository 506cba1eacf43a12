// The simulated gauge's shared commands: the ones several modules have a
// stake in, answered from the one GaugeState so that every module sees the
// same status, needs-download, probe and clock.
//
// - "IN" initialises the set-up (recording and programme off; the
//   programme's "AC" commands then name the channels anew)
//   and answers ERROR while the gauge holds readings that were neither
//   downloaded nor given up by the upload probe ("UH0:8000-0:8000" or
//   "UH0000-0000", which answer the byte at that address); ERROR also
//   while the state's inFails is set. A gauge without a download mark
//   (below rev level 3) has no such guard: "IN" erases its readings.
// - "ZC" empties the memory under the same guard; "CR" clears the readings
//   with its "ERASING FLASH..." line; "CE" clears the EEPROM (the command
//   log and the staged code).
// - "SR" alone starts recording now (a stopped gauge keeps its readings);
//   "SR" hh:mm mm/dd/yy programs a start, which begins when the clock gets
//   there; "RS" stops (a stopped recording leaves its readings to
//   download: those recorded since the last download get the mark; the
//   ones downloaded already do not).
// - "SD" mm/dd/yy and "ST" hh:mm:ss set the clock (exactly these forms).
// - "MS" n: 0-2 the channels' present values, 4 the backup battery, 5 the
//   battery (through a divider below rev level 9), 8 Vcc, 14 the backup
//   voltage, the other rows up to 16 the service tools' rows; plain "MS"
//   the flash side's value.
// - "OC" n I/S/P/Z: the calibration of channels 0-3 (kind and an integral
//   span as integers), Z/S of rows 4-16 the service tools' rows. Every
//   answer is the field the status page holds for it (CalReply), read back
//   as the same float.
// - "FC", "FD" answer OK; "RD" reloads the coefficient copy.
// Modules attach their side effects with GaugeState::On().
#pragma once

#include <QByteArray>

namespace gaugesim {

class GaugeSim;
struct GaugeModel;

// The text of a float field as the gauge sends it: four decimals, more
// where four would read back as another float.
QByteArray FloatReply(float v);

// The answer to "OC" channel what (I kind, S span, Z zero, P factor) for
// channels 0-3, from the model's calibration (the status page's fields);
// empty for any other field. A whole kind or span is sent as an integer,
// followed by "." when point is set.
QByteArray CalReply(const GaugeModel& m, int channel, char what, bool point);

// Installs the shared commands once (later calls do nothing).
void InstallGaugeCore(GaugeSim& sim);

}  // namespace gaugesim
