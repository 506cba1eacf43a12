// The simulated gauge's recording life: a status byte that follows what
// the host did. "SR" with a start time ("SR14:30 12/24/26") programs the
// gauge (status 0x40) until its clock reaches that time, when it starts
// recording (0x20); "SR" alone starts recording now. "RS" stops a
// recording or a programme (status 0x00); a stopped recording leaves its
// readings to be downloaded (the page's needs-download flag). "MS0",
// "MS1" and "MS2" answer the channels' present values, each its own.
//
// The gauge's clock runs from the model's clock at installation with the
// real time (AdvanceClock moves it on for tests).
#pragma once

#include <QElapsedTimer>
#include <QObject>

namespace gaugesim {

class GaugeSim;
class GaugeDevice;

class StatusLife : public QObject {
public:
    StatusLife(GaugeSim& sim, GaugeDevice& dev);

    // Present values of channels 0 (hundredths of psi as the gauge sends
    // them), 1 and 2.
    double Channel[3] = {123456.0, 78.25, 3.5};
    // Moves the gauge's clock on.
    void AdvanceClock(int seconds) { extraSeconds_ += seconds; }
    // Seconds since midnight of the model's start day of the gauge's clock
    // now (days folded in).
    long long NowSeconds() const;
    // Applies a start time that has come (called before every command).
    void Tick();
    int StatusByte() const;

private:
    GaugeDevice& dev_;
    QElapsedTimer clock_;
    long long baseSeconds_ = 0;
    long long extraSeconds_ = 0;
    long long startSeconds_ = -1;  // programmed start, -1 none
};

// Installs the recording life on the simulator's device (created when the
// simulator has none yet). Returns it; owned by the simulator.
StatusLife* InstallStatusLife(GaugeSim& sim);

}  // namespace gaugesim
