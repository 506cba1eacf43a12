/*
 * Holds an external flash image in memory and answers the commands that read it. The constructor
 * fills the image and registers handlers that share the selected and enabled flags, so an upload
 * succeeds only after select, then enable. BankText turns one bank into the text that the upload
 * handler sends.
 */
#include "tools/gaugesim/XFFlash.h"

#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeTransfer.h"

namespace gaugesim {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void put(std::string& m, int pos, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        m[static_cast<std::size_t>(pos++)] = static_cast<char>(b & 0xFF);
}

}  // namespace

XFFlashDevice::XFFlashDevice(GaugeSim& sim, QObject* parent)
    : QObject(parent), flash_(std::size_t(kBanks) * kBankSize, '\xFF')
{
    int reading = 0;
    for (int b = 0; b < kBanks; ++b)
        for (int n = 0; n < kMarkersPerBank; ++n, ++reading) {
            // Reading numbers run on across banks, so bank 1 starts with reading 4. That marker
            // begins at 0x10100 and holds the counts 100001 and 150000.
            const int p = MarkerPosition(b, n);
            // indicator, stack byte, reading number (low first), date (low to high)
            put(flash_, p, {0xC5, 0x40 + n, reading & 0xFF, (reading >> 8) & 0xFF, 0, 0x30, 0x15, 0x10, 0x0C,
                            0x05, 0x19});
            // two counts, high byte first
            put(flash_, p + 11, {0xF0, 0x00, 0x01, 0x86, 0xA0 + b, 0x00, 0x02, 0x49, 0xF0 + n});
        }

    sim.RegisterCommand("LE", [this](GaugeSim& s, const Command&) {
        ++le_;
        s.Reply({});
    });
    // Selecting the board again drops the enable, so "EM" must follow each "MBBB".
    sim.RegisterCommand("MBBB", [this](GaugeSim& s, const Command&) {
        selected_ = true;
        enabled_ = false;
        s.Reply({});
    });
    sim.RegisterCommand("EM", [this](GaugeSim& s, const Command&) {
        if (!selected_) {
            s.ReplyError();
            return;
        }
        enabled_ = true;
        s.Reply({});
    });
    sim.RegisterCommand("UE2FFD", [this](GaugeSim& s, const Command&) { s.Reply(bankReply_); });
    // The request goes out without the unlock, like every memory upload.
    sim.RegisterCommand("UHBB:", [this](GaugeSim& s, const Command& c) {
        const QByteArray a = c.args.trimmed();
        // b:0000-b:FFFF
        const int bank = a.size() == 13 && a[1] == ':' && a[6] == '-' && a[8] == ':' && a[0] == a[7]
                             ? HexDigit(a[0])
                             : -1;
        // The second character of the reply sets the limit: "02" allows banks 0 to 2. Without an
        // uppercase hex digit there, just bank 0 is served.
        const int highest = HexDigit(bankReply_.size() >= 2 ? bankReply_[1] : '?');
        if (bank < 0 || !enabled_ || bank > (highest < 0 ? 0 : highest)) {
            s.ReplyError();
            return;
        }
        ++requests_[bank];
        const std::string t = BankText(bank);
        s.Write(QByteArray(t.data(), static_cast<qsizetype>(t.size())));
        s.Write(TerminatorText(Terminator::OK));
    }, false);
}

// Uppercase matters because the upload handler reads this text with HexDigit: 10 becomes "0A".
void XFFlashDevice::SetHighestBank(int bank)
{
    bankReply_ = QByteArray::number(bank, 16).rightJustified(2, '0').toUpper();
}

std::string XFFlashDevice::BankText(int bank) const
{
    std::string out;
    // The segment counts 16-byte units, so bank 2 gives 0x2000, which is address 0x20000.
    const unsigned char seg[2] = {static_cast<unsigned char>((bank << 4) & 0xFF), 0};
    out += HexRecord(0, seg, 2, 2) + "\r\n";
    const std::size_t base = std::size_t(bank) * kBankSize;
    for (int off = 0; off < kBankSize; off += 16) {
        const auto* p = reinterpret_cast<const unsigned char*>(flash_.data() + base + std::size_t(off));
        // One byte other than 0xFF sends the whole row; a fully erased bank yields just the
        // segment and end records.
        bool erased = true;
        for (int i = 0; i < 16 && erased; ++i)
            erased = p[i] == 0xFF;
        if (!erased)
            out += HexRecord(static_cast<std::uint16_t>(off), p, 16) + "\r\n";
    }
    out += ":00000001FF\r\n";
    return out;
}

// The simulator becomes the parent, so it deletes the device and findChild can locate it.
XFFlashDevice* AttachXFFlash(GaugeSim& sim)
{
    return new XFFlashDevice(sim, &sim);
}

void InstallXFFlash(GaugeSim& sim)
{
    AttachXFFlash(sim);
}

}  // namespace gaugesim
