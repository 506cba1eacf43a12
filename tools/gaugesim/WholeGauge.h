// The whole simulated gauge as the gaugesim program runs it: the recording
// side, its life, the service tools, the programme, the service log and
// dump, the external flash, the code flash, the coefficients and the
// terminal's view, every module on the one state and each command with
// one handler.
#pragma once

namespace gaugesim {

class GaugeSim;
class GaugeDevice;

// Installs every module; returns the recording side. Duplicates() of the
// simulator is empty unless two modules claim the same command.
GaugeDevice* InstallWholeGauge(GaugeSim& sim);

}  // namespace gaugesim
