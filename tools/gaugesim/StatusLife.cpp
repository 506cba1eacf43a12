/*
 * Gives tests a view of the gauge's recording state by passing each call on to the simulator;
 * Channel points into the shared state, so writes through it take effect there.
 */
#include "tools/gaugesim/StatusLife.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeState.h"

namespace gaugesim {

StatusLife::StatusLife(GaugeSim& sim, GaugeDevice& dev) : QObject(&sim), Channel(sim.State().channel), sim_(sim)
{
    if (dev.Model().recording)
        dev.Model().programmed = false;
}

void StatusLife::AdvanceClock(int seconds) { sim_.AdvanceClock(seconds); }

long long StatusLife::NowSeconds() const { return sim_.State().NowSeconds(); }

void StatusLife::Tick() { sim_.State().Tick(); }

int StatusLife::StatusByte() const { return sim_.State().StatusByte(); }

StatusLife* InstallStatusLife(GaugeSim& sim)
{
    // The constructor needs a device by reference, so one is installed when none is found.
    GaugeDevice* dev = sim.findChild<GaugeDevice*>();
    if (!dev)
        dev = InstallGaugeDevice(sim);
    return new StatusLife(sim, *dev);
}

}  // namespace gaugesim
