// The fixed tables and text forms of a recording programme: the external
// transducer types with their limits and defaults, the signal source names
// by the gauge's rev level and board, the turbine meter sizes and flow
// multiplier, the sample intervals, and the number, date and time texts the
// gauge reads. Every text here uses '.', '/' and ':' whatever the locale.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>

namespace programming {

// ---- external transducer types (channel 1 and 2) ----
constexpr int kTypeCount = 7;
struct TransducerType {
    const char* text;     // list text
    int code;             // what "EC1I"/"EC2I" carry
    const char* summary;  // summary after "CH1: "
    double lower;         // lower limit of both fields
    double upper;         // upper limit (channel 1)
    double upperCh2;      // upper limit on channel 2
    double defMin, defMax;
};
const std::array<TransducerType, kTypeCount>& TransducerTypes();
// The row of a list item (clamped to 0..6).
const TransducerType& TypeOfItem(int item);
// The upper limit of the fields of a type item on channel 1 or 2.
double UpperLimit(int item, int channel);

// ---- signal sources 1..16 ----
// The system source list's names (index 0 = source 1) for the rev level
// and board type the window was built with.
QStringList SourceNames(int revLevel, int boardType);
// The captions of the mask items: the built-in ones, except where the rev
// level renames a source (then the list's name).
QStringList MaskItemNames(int revLevel, int boardType);
// The system channel's type for a source item: 17 for source 12, else 4.
inline int SystemTypeCode(int sourceItem) { return sourceItem == 11 ? 17 : 4; }

// ---- turbine ----
struct MeterSize {
    const char* text;
    int factor;
};
constexpr int kMeterCount = 12;
const std::array<MeterSize, kMeterCount>& MeterSizes();
constexpr int kPulsesPerSecondItem = 11;
inline const char* kPulsesPerSecond = "Pulses per Second";
// Flow time base: 0 minute, 1 hour, 2 day.
// The flow multiplier for a calibration factor: 1/g with g = f / seconds
// of the time base (x 42 for barrels); the factor itself for pulses per
// second. A factor of 0 (or below) gives 0, never a division by zero.
double FlowMultiplier(double factor, bool barrels, int timeBase, bool pulsesPerSecond);
// The flow unit code "EC0I" carries: 8 gallons, 16 barrels, 1 minute,
// 2 hour, 4 day, counting only buttons enabled and checked.
int FlowUnitCode(bool unitsEnabled, bool gallons, bool barrels, bool minute, bool hour, bool day);

// ---- intervals ----
constexpr int kIntervalCount = 16;
const QStringList& IntervalItems();  // "60 secs" .. "1/5 sec"
// The "SI" text of a list item; "00:00:01" for no selection.
QString IntervalText(int item);

// ---- texts for the gauge ----
// Shortest decimal text of up to 15 significant digits, no trailing zeros,
// no decimal point for a whole number, always '.'.
QString GeneralFloatText(double v);
// "mm/dd/yy", "hh:mm:ss", "hh:mm" with fixed separators.
QString GaugeDate(const QDate& d);
QString GaugeTime(const QTime& t);
QString GaugeHourMinute(const QTime& t);
// The start command with a start time: "SR" + "hh:mm " + "mm/dd/yy".
QString StartCommand(const QDate& d, const QTime& t);
// A text the gauge stores (well and channel names): printable ASCII only
// (0x20..0x7E; anything else dropped), at most maxLength characters.
QString GaugeText(const QString& text, int maxLength);

}  // namespace programming
