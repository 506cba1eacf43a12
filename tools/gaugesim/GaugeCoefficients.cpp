#include "tools/gaugesim/GaugeCoefficients.h"

#include "recording/HexDigits.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeTransfer.h"

#include <algorithm>

namespace gaugesim {

namespace {

bool HexNumber(const QByteArray& t, uint32_t& out, int maxDigits)
{
    if (t.isEmpty() || t.size() > maxDigits)
        return false;
    uint32_t v = 0;
    for (char c : t) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return false;
        v = v * 16 + uint32_t(d);
    }
    out = v;
    return true;
}

}  // namespace

GaugeCoefficients::GaugeCoefficients(GaugeSim& sim, GaugeDevice* device, GaugeFlash* flash, QObject* parent)
    : QObject(parent), sim_(sim), dev_(device)
{
    own_.fill(0xFF);
    xdcr_ = flash ? &flash->XdcrBlock : &own_;
    Ram = *xdcr_;
    Staging = *xdcr_;
    Install();
}

int GaugeCoefficients::RevLevel() const
{
    if (RevLevelOverride > 0)
        return RevLevelOverride;
    if (!dev_)
        return 9;
    const char c = dev_->Model().revLetter;
    if (c >= 'C' && c <= 'N')
        return 1 + (c - 'C');
    return 9;
}

void GaugeCoefficients::Install()
{
    GaugeSim& s = sim_;
    s.RegisterCommand("RD", [this](GaugeSim& sim, const Command&) {
        Ram = *xdcr_;
        sim.Reply({});
    });
    // "UHFF:AAAA-BBBB/OOOO" without a bank: the RAM copy at the board's
    // address.
    auto read = [this](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.line.mid(5).trimmed();  // after "UHFF:"
        const qsizetype dash = a.indexOf('-'), slash = a.indexOf('/');
        uint32_t first = 0, last = 0, offset = 0;
        const int rev = RevLevel();
        const uint32_t base = rev <= 6 ? 0x6000 : rev <= 10 ? 0x8100 : 0x0100;
        if (dash < 0 || slash < dash || !HexNumber(a.left(dash), first, 4)
            || !HexNumber(a.mid(dash + 1, slash - dash - 1), last, 4) || !HexNumber(a.mid(slash + 1), offset, 4)
            || first < base || last > base + 0xFF || first > last) {
            sim.ReplyError();
            return;
        }
        QByteArray out;
        for (uint32_t p = first; p <= last; p += 16) {
            const uint32_t n = std::min<uint32_t>(16, last - p + 1);
            const std::string rec = HexRecord(static_cast<uint16_t>((p + offset) & 0xFFFF), Ram.data() + (p - base), n);
            out += QByteArray::fromStdString(rec) + "\r\n";
        }
        out += ":00000001FF\r\n";
        sim.Write(out);
        sim.Write(TerminatorText(Terminator::OK));
    };
    for (const char* m : {"UHFF:60", "UHFF:81", "UHFF:01"})
        s.RegisterCommand(m, read, false);
    s.RegisterCommand("WC1F", [this](GaugeSim& sim, const Command&) {
        Staging = *xdcr_;
        open_ = true;
        sim.Reply({});
    });
    s.RegisterCommand("WD", [this](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args.trimmed();
        const qsizetype colon = a.indexOf(':');
        uint32_t addr = 0, byte = 0;
        if (!open_ || colon != 4 || !HexNumber(a.left(4), addr, 4) || a.size() != 7 || !HexNumber(a.mid(5), byte, 2)
            || addr > 0xFF) {
            sim.ReplyError();
            return;
        }
        Staging[addr] = static_cast<uint8_t>(byte);
        ++writes_;
        sim.Reply({});
    });
    s.RegisterCommand("WC3F", [this](GaugeSim& sim, const Command&) {
        if (!open_) {
            sim.ReplyError();
            return;
        }
        *xdcr_ = Staging;
        open_ = false;
        ++commits_;
        sim.Reply({});
    });
}

GaugeCoefficients* InstallGaugeCoefficients(GaugeSim& sim)
{
    return new GaugeCoefficients(sim, sim.findChild<GaugeDevice*>(), sim.findChild<GaugeFlash*>(), &sim);
}

}  // namespace gaugesim
