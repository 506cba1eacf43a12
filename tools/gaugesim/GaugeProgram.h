// The simulated gauge's recording programme: the commands that set up,
// start and stop a recording, with the state they leave, on top of the
// recording side (GaugeDevice), whose status pages and queries then report
// it.
//
// - "CE", "IN", the upload probe, "ZC", "SD", "ST", "SR", "RS" and "OC"
//   are the shared commands (GaugeCore); this module counts them and
//   keeps the programme's view ("FD3", "DI2F:7F" answer OK).
// - "EVN"/"EVL"/"EVC"/"EVX" + millivolts, "RT"n / "ET"n + text (kept, so
//   "IT" and "OT" reflect them), "SI" interval, "SW" window, "SD" mm/dd/yy
//   and "ST" hh:mm:ss set the gauge's running clock, "AC"0..7 activate a
//   channel, "EC" n I/Z/S/P value, "HM", "MA1:".."MA3:" source, "BN",
//   "SR" (now) or "SR" hh:mm mm/dd/yy (programmed), "RS" (stopped; the
//   readings wait for a download).
// - "OC" n I / S answer integers (kind and span), P and Z numbers.
// - After "RMFF" the live stream is hex packets whose words follow the
//   active channels.
// Every command answers ERROR for malformed arguments.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>

#include <array>

namespace gaugesim {

class GaugeSim;
class GaugeDevice;

struct ChannelCal {
    int type = -1;
    double zero = 0, span = 0, factor = 0;
    bool haveZero = false, haveSpan = false;
};

class GaugeProgram : public QObject {
    Q_OBJECT
public:
    GaugeProgram(GaugeSim& sim, GaugeDevice& dev, QObject* parent = nullptr);

    // ---- state
    bool Probed() const;
    int Initialised() const { return initialised_; }
    int CommandLogClears() const { return logClears_; }
    QMap<QByteArray, int> Cutoffs;      // "EVN" -> 3300, ...
    QByteArray Interval;                 // "SI" text
    double Window = 0;                   // psi
    uint8_t Active = 0;                  // channels activated (bit n: AC n)
    std::array<ChannelCal, 4> Cal;       // EC0..EC3
    std::array<int, 4> Masks{{0, 0, 0, 0}};  // MA1..MA3 sources (index 1..3)
    bool BiAnalog = false;
    bool TenXSpan = false;               // "HM" after "EC0S10"
    bool StartPending = false;           // programmed with a start time
    QDateTime StartAt;
    int StartsNow = 0;
    int Stops = 0;

    // The gauge's running clock (set by "SD" and "ST").
    QDateTime Clock() const;
    void SetClock(const QDateTime& t);
    // A text by number ('3' the well name), empty when none.
    QByteArray Text(char n) const;

    // Hex live packets for the active channels (gauge serial given).
    QList<QByteArray> HexLines(int serial, int count) const;

private:
    void Install();
    void SetText(char n, const QByteArray& text);
    void RemoveText(char n);

    GaugeSim& sim_;
    GaugeDevice& dev_;
    int initialised_ = 0;
    int logClears_ = 0;
};

// Installs the programme commands on a simulator that has its recording
// side installed (InstallGaugeDevice); nullptr when it has none. Owned by
// the simulator.
GaugeProgram* InstallGaugeProgram(GaugeSim& sim);

}  // namespace gaugesim
