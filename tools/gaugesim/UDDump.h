// The simulated gauge's "UD" memory dump: its memories one after another,
// each an Intel HEX block with its segment record and end record: XRAM
// 1000-1FF0, XRAM (second range) 6000-7FE0, clock 0000-0070, CSIOP
// F000-F0E0, EEPROM 0000-FFF0 (the command log), then the data memory.
// Installed after the recording side, it answers "UD" in its place.
#pragma once

#include <QObject>

#include <cstdint>
#include <string>

namespace gaugesim {

class GaugeDevice;
class GaugeSim;
class ServiceLogDevice;

class UDDumpDevice : public QObject {
    Q_OBJECT
public:
    UDDumpDevice(GaugeSim& sim, GaugeDevice* device, ServiceLogDevice* log, QObject* parent = nullptr);

    // The memories sent (the data memory and the EEPROM come from the
    // recording side and the log when those are installed).
    std::string Xram = std::string(0x8000, '\0');
    std::string Rtc = std::string(0x80, '\0');
    std::string Csiop = std::string(0x100, '\0');
    std::string Eeprom = std::string(0x10000, '\xFF');

    // The whole answer (without the echo and the final OK).
    std::string DumpText() const;
    // A fault: the gauge stops after so many bytes of its answer and sends
    // no OK (a flat battery mid-dump); -1 sends it all.
    int64_t CutAfter = -1;
    // What the gauge sends for "UD", the OK included, the fault applied.
    std::string Answer() const;
    int Dumps() const { return dumps_; }

private:
    GaugeDevice* device_;
    ServiceLogDevice* log_;
    int dumps_ = 0;
};

// Installs "UD" with its own images (no recording side, no log).
void InstallUDDump(GaugeSim& sim);
UDDumpDevice* AttachUDDump(GaugeSim& sim, GaugeDevice* device, ServiceLogDevice* log);

}  // namespace gaugesim
