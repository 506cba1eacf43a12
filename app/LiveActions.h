// Live readings of a recording gauge: the channel set-up query that lays
// out the displayed values, the start of the live readings window (and its
// stop, run by the window's close), and the start of the live graph of one
// gauge or of two gauges behind a radio base.
//
// Replies of the gauge are read without exceptions: a kind, span or factor
// that is no number ends the query and the start, named with its command,
// and nothing further is sent; the turbine multiplier never divides by
// zero.
#pragma once

#include <QString>
#include <QStringList>
#include <QPair>

#include <array>
#include <cstdint>
#include <functional>

class TVKTModule;
class QWidget;
class TFormRealReading;

namespace liveactions {

// The displayed live values (value slots 0..12 of a live packet) in
// display order, and what the query read besides.
struct LiveLayout {
    QString ActiveChannels = "01234567";
    int LiveValueCount = 0;
    std::array<uint8_t, 13> LiveSlotFlags{};
    std::array<QString, 13> LiveUnits;
    std::array<QString, 13> LiveLabels;
    // The turbine the program keeps: its calibration factor as the query
    // read it or the programme window programmed it, and the flow units
    // and time base the programme window gave it (0 gallons, 1 barrels;
    // 0 minute, 1 hour, 2 day).
    float TurbineCalFactor = 0.0f;
    int FlowUnitsBarrels = 0;
    int FlowTimeBase = 1;
    float TurbineMultiplier = 1.0f;
    float ScaleFactors[3] = {1.0f, 1.0f, 1.0f};  // channels 1..3
    // Replies used otherwise than they stand (a calibration factor of 0),
    // for the message.
    QStringList Problems;
    // The command whose reply was no number, and that reply: the query
    // ended there (empty when it went through).
    QPair<QString, QString> Unreadable;
    bool Unanswered = false;  // that command got no answer at all
};

// What QueryQUELDInfo returns when a kind, span or factor was no number.
inline constexpr int kUnreadReply = -2;

// The tables the live windows share; a query overwrites what it reaches.
LiveLayout& SharedLiveLayout();

// The integer value of a reply: the whole trimmed text (a "%" ends it)
// must be a number with "." as decimal separator ("15", "15.", "12.5000"),
// truncated toward zero and within the range of int; otherwise def and
// *ok false. Never throws.
int ReplyInt(const QString& reply, int def, bool* ok = nullptr);
// A number with "." as decimal separator (cut at "%"); def when none.
double ReplyNumber(const QString& reply, double def, bool* ok = nullptr);

// The live channel set-up query. Returns the gauge's status byte, -1 when
// the gauge is not found, kUnreadReply when a kind, span or factor reply
// was no number (layout.Unreadable names it; the query sent nothing after
// it). The caller holds the lease.
int QueryQUELDInfo(TVKTModule& m, bool twoGauges, LiveLayout& layout);
// Tells the user of the replies not used as they stand (nothing when none).
void ReportProblems(const LiveLayout& layout);
// "The QUELD's reply to OC1S is "N/A", which is no number." and notDone.
QString UnreadableReplyText(const LiveLayout& layout, const QString& notDone);

struct LiveHooks {
    QWidget* owner = nullptr;
    // Tools > Real-time Readings and the tools window's readings button.
    std::function<void(bool)> enableReadingsItems;
    // Tools > Real-time Graphics and the tools window's graphics button.
    std::function<void(bool)> enableGraphicsItems;
    // Runs the readings window modally (default: exec()); tests close it
    // when they have seen what they need.
    std::function<void(TFormRealReading&)> runReadingsWindow;
};

// StreamNotStarted: a command that switches the stream on was not taken
// (not answered, or answered ERROR); a stream it may have started is ended.
enum class LiveStart { Busy, GraphRuns, NoPort, NotFound, NotRecording, QueryFailed, Started, StatusUnknown, StreamNotStarted };

// Tools > Real-time Readings: streams into the modal readings window until
// it closes (its close stops the stream and gives the lease back).
LiveStart ButtonReadingsClick(TVKTModule& m, const LiveHooks& hooks);
// Tools > Real-time Graphics: streams into the live graph window, which
// keeps the lease until it closes.
LiveStart ButtonGraphicsClick(TVKTModule& m, const LiveHooks& hooks);

}  // namespace liveactions
