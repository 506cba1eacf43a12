// The simulated gauge's recording life, for tests that follow it: a status
// byte that follows what the host did. "SR" with a start time ("SR14:30
// 12/24/26") programs the gauge (status 0x40) until its clock reaches that
// time, when it starts recording (0x20); "SR" alone starts recording now.
// "RS" stops a recording or a programme (status 0x00); a stopped recording
// leaves its readings to be downloaded (the page's needs-download flag).
// "MS0", "MS1" and "MS2" answer the channels' present values, each its
// own. The commands are the shared ones (GaugeCore) on the one state; this
// is a view of it.
//
// A recording gauge is no longer waiting for its start (installing this
// makes the model consistent: recording, not programmed).
#pragma once

#include <QObject>

namespace gaugesim {

class GaugeSim;
class GaugeDevice;

class StatusLife : public QObject {
    Q_OBJECT
public:
    StatusLife(GaugeSim& sim, GaugeDevice& dev);

    // Present values of channels 0 (hundredths of psi as the gauge sends
    // them), 1 and 2: the state's.
    float* const Channel;
    // Moves the gauge's clock on.
    void AdvanceClock(int seconds);
    // The gauge's clock now (seconds since 2000).
    long long NowSeconds() const;
    // Applies a start time that has come.
    void Tick();
    int StatusByte() const;

private:
    GaugeSim& sim_;
};

// Installs the recording life on the simulator's device (created when the
// simulator has none yet). Returns it; owned by the simulator.
StatusLife* InstallStatusLife(GaugeSim& sim);

}  // namespace gaugesim
