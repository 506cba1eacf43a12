/*
 * Keeps a transducer's 256-byte coefficient block and answers the commands that read and rewrite
 * it. Bytes move between three blocks: the transducer's own, a RAM copy that reads are served
 * from, and a staging copy that takes the writes. "RD" refreshes the RAM copy, while "WC1F", "WD"
 * and "WC3F" must come in that order to change the transducer. The transducer block lies in the
 * flash object when there is one, so both then work on the same bytes.
 */
#include "tools/gaugesim/GaugeCoefficients.h"

#include "recording/HexDigits.h"
#include "tools/gaugesim/GaugeCore.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeTransfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gaugesim {

namespace {

// Strict parse: an empty text, one too long or any character that is not a hex digit fails and
// leaves out untouched. maxDigits must not exceed 8, or the 32-bit value would overflow.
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

// Stores the float's bit pattern high byte first: 1.0f becomes 3F 80 00 00. The caller must leave
// room for four bytes from at.
void PutFloatBE(std::array<uint8_t, 256>& b, int at, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    for (int i = 0; i < 4; ++i)
        b[size_t(at + i)] = uint8_t(w >> (24 - 8 * i));
}

// The block a calibrated transducer holds: its file type, version, serial
// and part numbers, calibration date, ranges, the two fits with their
// scale factors and coefficients, the end mark and the checksum that makes
// the block's bytes add up to 256.
std::array<uint8_t, 256> CalibratedBlock()
{
    std::array<uint8_t, 256> b{};
    const uint8_t head[0x1C] = {0x0D, 0x01, 0x00, 0x02, 0x0D, 0x00, 0x10, 0x2A, 'Q', 'T', '1', '0', 'K', '-', '0',
                                '1', 0x20, 0x26, 0x06, 0x15, 0x00, 0x0A, 0x00, 0x28, 0x01, 0x00, 0x04, 0x04};
    std::copy(std::begin(head), std::end(head), b.begin());
    PutFloatBE(b, 0x1C, 1.0f);
    PutFloatBE(b, 0x20, 0.0689476f);  // psi to bar
    // 25 floats of 4 bytes fill 0x28 to 0x8B, right up to the second fit's head at 0x8C. Signs
    // alternate and every fifth step drops a decade: k=0 gives 0.01, k=1 gives -0.02, k=5 gives
    // -0.006.
    for (int k = 0; k < 25; ++k)
        PutFloatBE(b, 0x28 + 4 * k, float((k % 2 ? -1.0 : 1.0) * (k + 1) * std::pow(10.0, -(k / 5) - 2)));
    const uint8_t second[4] = {0x01, 0x00, 0x04, 0x04};
    std::copy(std::begin(second), std::end(second), b.begin() + 0x8C);
    PutFloatBE(b, 0x90, 1.0f);
    PutFloatBE(b, 0x94, 0.0689476f);
    // 24 floats from 0x9C end at 0xFB, just before the end mark.
    for (int k = 0; k < 24; ++k)
        PutFloatBE(b, 0x9C + 4 * k, float((k % 2 ? 1.0 : -1.0) * (k + 3) * std::pow(10.0, -(k / 5) - 3)));
    b[0xFC] = 0xFF;
    b[0xFD] = 0x00;
    b[0xFE] = 0x00;
    unsigned sum = 0;
    for (int i = 0; i < 0xFF; ++i)
        sum += b[size_t(i)];
    if (sum % 256 == 0) {
        ++b[0x0F];  // a sum of 0 never makes a valid block
        ++sum;
    }
    // Must come last, since it covers the 255 bytes before it: a sum with low byte 0x30 gets 0xD0.
    b[0xFF] = uint8_t(256 - sum % 256);
    return b;
}

bool Erased(const std::array<uint8_t, 256>& b)
{
    return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0xFF; }) ||
           std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0x00; });
}

}  // namespace

// The private block starts as all 0xFF so that it counts as erased and gets the factory block; a
// flash block that already holds data is kept. The RAM and staging copies are filled before the
// commands that use them are registered.
GaugeCoefficients::GaugeCoefficients(GaugeSim& sim, GaugeDevice* device, GaugeFlash* flash, QObject* parent)
    : QObject(parent), sim_(sim), dev_(device)
{
    own_.fill(0xFF);
    xdcr_ = flash ? &flash->XdcrBlock : &own_;
    // The transducer was calibrated at the factory.
    if (Erased(*xdcr_))
        *xdcr_ = CalibratedBlock();
    Ram = *xdcr_;
    Staging = *xdcr_;
    Install();
}

// A positive override wins, then the board's letter counts from C: C is 1, H is 6, N is 12. Other
// letters, or no device, give 9.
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
    // "RD" is a shared command; it reloads the copy here.
    InstallGaugeCore(s);
    s.State().On("RD", [this](const QByteArray&) { Ram = *xdcr_; });
    // "UHFF:AAAA-BBBB/OOOO" without a bank: the RAM copy at the board's
    // address.
    auto read = [this](GaugeSim& sim, const Command& c) {
        // The registered names already contain the first two address digits, so the address is cut
        // from the whole line and not from the arguments.
        const QByteArray a = c.line.mid(5).trimmed();  // after "UHFF:"
        const qsizetype dash = a.indexOf('-'), slash = a.indexOf('/');
        uint32_t first = 0, last = 0, offset = 0;
        const int rev = RevLevel();
        const uint32_t base = rev <= 6 ? 0x6000 : rev <= 10 ? 0x8100 : 0x0100;
        // A missing slash is -1 and so fails the slash < dash test. The range must lie wholly in
        // the 256 bytes from base, which keeps every index into the RAM copy below within bounds.
        if (dash < 0 || slash < dash || !HexNumber(a.left(dash), first, 4)
            || !HexNumber(a.mid(dash + 1, slash - dash - 1), last, 4) || !HexNumber(a.mid(slash + 1), offset, 4)
            || first < base || last > base + 0xFF || first > last) {
            sim.ReplyError();
            return;
        }
        QByteArray out;
        // One record for each 16 bytes, the last one shorter: 6000-6014 gives records of 16 and 5
        // bytes. The offset changes only the printed address, which wraps at 16 bits.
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
        // Starting from the transducer's bytes lets a host write only the ones it changes; opening
        // again drops uncommitted writes.
        Staging = *xdcr_;
        open_ = true;
        sim.Reply({});
    });
    s.RegisterCommand("WD", [this](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args.trimmed();
        const qsizetype colon = a.indexOf(':');
        uint32_t addr = 0, byte = 0;
        // Only the form "0010:3F" passes: colon at index 4, seven characters in all. Four address
        // digits could reach FFFF, so the bound of 0xFF guards the staging index.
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
        // The RAM copy is left alone, so reads show the old bytes until the next "RD".
        open_ = false;
        ++commits_;
        sim.Reply({});
    });
}

// Looks the device and flash up among the simulator's children, so both must be installed before
// this call to be found.
GaugeCoefficients* InstallGaugeCoefficients(GaugeSim& sim)
{
    return new GaugeCoefficients(sim, sim.findChild<GaugeDevice*>(), sim.findChild<GaugeFlash*>(), &sim);
}

}  // namespace gaugesim
