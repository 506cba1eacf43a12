/*
 * Builds the text of a "UD" memory dump and delivers it either through a recording device's dump
 * source or through its own command handler. Both routes count the dump and call Answer, which
 * appends the OK or cuts the text short.
 */
#include "tools/gaugesim/UDDump.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/gaugesim/ServiceLog.h"

namespace gaugesim {

namespace {
// An Intel HEX type 02 record setting the segment to 0000; its checksum FC is 0x100 minus 02 + 02.
const char* const kSegment = ":020000020000FC\r\n";

std::string block(const std::string& mem, uint32_t first, uint32_t last)
{
    return kSegment + HexUpload(mem, first, last);
}
}  // namespace

UDDumpDevice::UDDumpDevice(GaugeSim& sim, GaugeDevice* device, ServiceLogDevice* log, QObject* parent)
    : QObject(parent), device_(device), log_(log)
{
    // With a recording side, its "UD" sends this dump; without one this
    // module answers "UD" itself.
    GaugeDevice* answerer = device_ ? device_ : sim.findChild<GaugeDevice*>();
    if (answerer) {
        answerer->SetDumpSource([this] {
            ++dumps_;
            return Answer();
        });
        return;
    }
    sim.RegisterCommand("UD", [this](GaugeSim& s, const Command&) {
        ++dumps_;
        const std::string t = Answer();
        s.Write(QByteArray(t.data(), static_cast<qsizetype>(t.size())));
    }, false);
}

std::string UDDumpDevice::DumpText() const
{
    std::string out;
    out += block(Xram, 0x1000, 0x1FFF);
    out += block(Xram, 0x6000, 0x7FEF);
    out += block(Rtc, 0x00, 0x7F);
    // The 256 bytes are placed at offset F000 of a larger buffer, so that offsets equal the dumped
    // addresses.
    std::string csiop(0xF100, '\0');
    csiop.replace(0xF000, 0x100, Csiop);
    out += block(csiop, 0xF000, 0xF0EF);
    out += block(log_ ? log_->Log() : Eeprom, 0x0000, 0xFFFF);
    // An empty memory must not reach size() - 1, which would wrap to 0xFFFFFFFF; sixteen zero
    // bytes are sent instead.
    if (device_ && !device_->Memory().empty())
        out += block(device_->Memory(), 0, static_cast<uint32_t>(device_->Memory().size() - 1));
    else
        out += block(std::string(16, '\0'), 0, 15);
    return out;
}

std::string UDDumpDevice::Answer() const
{
    const std::string t = DumpText();
    // A cut at 0 sends nothing; one at or beyond the dump's length has no effect, and the OK
    // follows.
    if (CutAfter >= 0 && uint64_t(CutAfter) < t.size())
        return t.substr(0, size_t(CutAfter));
    const QByteArray ok = TerminatorText(Terminator::OK);
    return t + std::string(ok.constData(), size_t(ok.size()));
}

UDDumpDevice* AttachUDDump(GaugeSim& sim, GaugeDevice* device, ServiceLogDevice* log)
{
    return new UDDumpDevice(sim, device, log, &sim);
}

void InstallUDDump(GaugeSim& sim)
{
    AttachUDDump(sim, nullptr, nullptr);
}

}  // namespace gaugesim
