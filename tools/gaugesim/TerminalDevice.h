// The simulated gauge's side of the terminal's device actions, as a test
// checks it afterwards: the initialisation guard, the command-log clear,
// the clock set, the reset and the memory probes. The commands are the
// shared ones (GaugeCore) on the one state; this is a view of it.
//
// - "IN" initialises the set-up (recording and programme off) and answers
//   ERROR while the gauge holds readings that were not downloaded, until a
//   memory transfer finished or a probe ("UH0:8000-0:8000", "UH0000-0000")
//   was read; "IN" also answers ERROR while a fault says so.
// - "CE" clears the command log.
// - "SD" takes exactly mm/dd/yy, "ST" exactly hh:mm:ss (anything else:
//   ERROR); both set the clock and are kept as received.
// - "RS" stops the recording; its readings then wait for a download.
// - The serial number can be changed at any time (another gauge on the
//   same port).
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

namespace gaugesim {

class GaugeSim;
class GaugeDevice;
class GaugeState;

class TerminalDevice : public QObject {
    Q_OBJECT
public:
    TerminalDevice(GaugeSim& sim, GaugeDevice* dev);

    // ---- state
    bool Downloaded() const;
    bool Probed() const;
    bool GuardHolds() const;
    int Initialised() const;
    int InRefused() const;
    int LogClears() const;
    int Resets() const;
    QByteArray DateSet() const;   // last accepted "SD" argument
    QByteArray TimeSet() const;   // last accepted "ST" argument
    // The accepted commands of this kind, in order ("IN", "CE", "SD", ...).
    const QList<QByteArray>& Sequence() const;

    // ---- behaviour
    // Another gauge on the port: a new serial number, readings not yet
    // downloaded (when it holds any).
    void ChangeGauge(const QByteArray& serial);
    // Readings arrived that were not downloaded (the guard holds again).
    void SetNotDownloaded();

    static bool ValidDate(const QByteArray& text);  // mm/dd/yy
    static bool ValidTime(const QByteArray& text);  // hh:mm:ss

private:
    GaugeSim& sim_;
    GaugeState& st_;
};

// Installs the view (and the shared commands, when not yet there). Owned
// by the simulator.
TerminalDevice* InstallTerminalDevice(GaugeSim& sim);

}  // namespace gaugesim
