// The daylight-saving values that the readings decoder compares the first
// reading's time with: the date and time of the clock change and the size
// of the offset, both as date-time values (days from 30 December 1899, the
// time of day as the fraction). The data module owns the program's one
// value (TVKTModule::Daylight).
#pragma once

struct DaylightSaving {
    double ChangeTime = 42806.083333333336;  // 12 March 2017, 02:00
    double Offset = 0.041666666666666664;    // one hour
};
