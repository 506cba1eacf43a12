// The simulated gauge's side of the terminal's device actions: the
// initialisation guard, the command-log clear, the clock set, the reset and
// the memory probes, with the state a test checks afterwards.
//
// - "IN" initialises the set-up (recording and programme off) and answers
//   ERROR while the gauge holds readings that were not downloaded, until a
//   memory transfer finished or a probe ("UH0:8000-0:8000", "UH0000-0000")
//   was read; "IN" also answers ERROR while a fault says so.
// - "CE" clears the command log.
// - "SD" takes exactly mm/dd/yy, "ST" exactly hh:mm:ss (anything else:
//   ERROR); both are kept as received.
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

class TerminalDevice : public QObject {
    Q_OBJECT
public:
    TerminalDevice(GaugeSim& sim, GaugeDevice* dev);

    // ---- state
    bool Downloaded() const { return downloaded_; }
    bool Probed() const { return probed_; }
    bool GuardHolds() const;
    int Initialised() const { return initialised_; }
    int InRefused() const { return inRefused_; }
    int LogClears() const { return logClears_; }
    int Resets() const { return resets_; }
    QByteArray DateSet() const { return dateSet_; }   // last accepted "SD" argument
    QByteArray TimeSet() const { return timeSet_; }   // last accepted "ST" argument
    // The accepted commands of this file, in order ("IN", "CE", "SD", ...).
    const QList<QByteArray>& Sequence() const { return sequence_; }

    // ---- behaviour
    // Another gauge on the port: a new serial number, readings not yet
    // downloaded (when it holds any).
    void ChangeGauge(const QByteArray& serial);
    // Readings arrived that were not downloaded (the guard holds again).
    void SetNotDownloaded();

    static bool ValidDate(const QByteArray& text);  // mm/dd/yy
    static bool ValidTime(const QByteArray& text);  // hh:mm:ss

private:
    void Install();

    GaugeSim& sim_;
    GaugeDevice* dev_;
    bool downloaded_ = false;
    bool probed_ = false;
    int initialised_ = 0;
    int inRefused_ = 0;
    int logClears_ = 0;
    int resets_ = 0;
    QByteArray dateSet_, timeSet_;
    QList<QByteArray> sequence_;
};

// Installs the commands (after the other extensions: its "IN", "CE", "SD",
// "ST" and "RS" take their place). Owned by the simulator.
TerminalDevice* InstallTerminalDevice(GaugeSim& sim);

}  // namespace gaugesim
