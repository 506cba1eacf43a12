/*
 * Completes a simulated gauge with the modules it lacks. Each step looks for a child of the
 * module's type and installs one only when none is found. The order matters: the recording device
 * comes first because the service tools and the dump take it, and the log must exist before the
 * dump that receives it.
 */
#include "tools/gaugesim/WholeGauge.h"

#include "tools/gaugesim/GaugeCoefficients.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeProgram.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/ServiceLog.h"
#include "tools/gaugesim/ServiceTools.h"
#include "tools/gaugesim/StatusLife.h"
#include "tools/gaugesim/TerminalDevice.h"
#include "tools/gaugesim/UDDump.h"
#include "tools/gaugesim/XFFlash.h"

namespace gaugesim {

GaugeDevice* InstallWholeGauge(GaugeSim& sim)
{
    // Modules a test installed already stay as they are.
    GaugeDevice* device = sim.findChild<GaugeDevice*>();
    if (!device)
        device = InstallGaugeDevice(sim);
    if (!sim.findChild<StatusLife*>())
        InstallStatusLife(sim);
    // Only service tools created here are linked to the device.
    if (!sim.findChild<ServiceTools*>())
        InstallServiceTools(sim)->LinkDevice(device);
    if (!sim.findChild<GaugeProgram*>())
        InstallGaugeProgram(sim);
    ServiceLogDevice* log = sim.findChild<ServiceLogDevice*>();
    if (!log)
        log = AttachServiceLog(sim);
    if (!sim.findChild<UDDumpDevice*>())
        AttachUDDump(sim, device, log);
    if (!sim.findChild<XFFlashDevice*>())
        InstallXFFlash(sim);
    GaugeFlash* flash = sim.findChild<GaugeFlash*>();
    // Noted before flash is assigned, since the pointer alone no longer tells afterwards; an
    // existing flash gets no InstallRunningCode call.
    const bool newFlash = !flash;
    if (newFlash)
        flash = InstallGaugeFlash(sim);
    if (!sim.findChild<GaugeCoefficients*>())
        InstallGaugeCoefficients(sim);
    // The firmware was programmed with the transducer's coefficients.
    if (newFlash)
        flash->InstallRunningCode();
    if (!sim.findChild<TerminalDevice*>())
        InstallTerminalDevice(sim);
    return device;
}

}  // namespace gaugesim
