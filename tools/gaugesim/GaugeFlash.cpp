/*
 * Plays the memory and firmware update side of a simulated gauge, holding its memory spaces as
 * byte vectors and answering the commands that work on them. The constructor fills the spaces,
 * builds running code and registers the handlers on the simulator. A page begins with DH, which
 * turns on an input filter that decodes records into the page buffer or the staging EEPROM until
 * the end record. DP then moves the bytes on, and an execute command loads the code space and
 * checks the result. The handlers and the filter share the intake fields, and the selected layout
 * decides which layout-bound commands are accepted.
 */
#include "tools/gaugesim/GaugeFlash.h"
#include "recording/HexDigits.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeCore.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/imagebuilder/CodeImageBuilder.h"

#include <QList>

#include <algorithm>
#include <cstdio>

namespace gaugesim {

namespace {

int Hex(char c)
{
    return HexDigitValue(c);
}

// Eight digits at most, so the value fits 32 bits; "7F" gives 7 * 16 + 15 = 127. On failure out
// keeps its old value.
bool HexNumber(const QByteArray& t, uint32_t& out)
{
    if (t.isEmpty() || t.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : t) {
        const int d = Hex(c);
        if (d < 0)
            return false;
        v = v * 16 + uint32_t(d);
    }
    out = v;
    return true;
}

// "SS:FFFF-LLLL/OOOO" after the mnemonic's two letters: space, first,
// last and offset (the offset is 0 when there is none). A bank ("00:")
// before the range is allowed.
struct Range {
    QByteArray space;
    uint32_t first = 0, last = 0, offset = 0;
    // Tells "/0" from no slash at all, which FL needs because it takes its fill byte from there.
    bool hasOffset = false;
};

// Expects the command line without its two mnemonic letters. "FF:00:8100-81FF/0" gives space "FF",
// drops the bank and yields 0x8100 to 0x81FF with offset 0. After a false return r may be partly
// filled, so callers must not use it.
bool ParseSpaceRange(const QByteArray& args, Range& r)
{
    QByteArray a = args.trimmed();
    const qsizetype colon = a.indexOf(':');
    if (colon < 0)
        return false;
    r.space = a.left(colon);
    a = a.mid(colon + 1);
    const qsizetype slash = a.indexOf('/');
    QByteArray range = slash >= 0 ? a.left(slash) : a;
    if (slash >= 0) {
        if (!HexNumber(a.mid(slash + 1), r.offset))
            return false;
        r.hasOffset = true;
    }
    const qsizetype bank = range.lastIndexOf(':');
    if (bank >= 0)
        range = range.mid(bank + 1);
    const qsizetype dash = range.indexOf('-');
    // A lone address is a range of one byte; the comma expression copies first to last and yields
    // true.
    if (dash < 0)
        return HexNumber(range, r.first) && (r.last = r.first, true);
    return HexNumber(range.left(dash), r.first) && HexNumber(range.mid(dash + 1), r.last) && r.first <= r.last
        && r.last <= 0xFFFF;
}

// Both ends are included. Even 65,536 bytes of 0xFF add up to 16,711,680, so the sum cannot
// overflow.
uint32_t SumRange(const std::vector<uint8_t>& m, uint32_t a, uint32_t b)
{
    uint32_t s = 0;
    for (uint32_t p = a; p <= b; ++p)
        s += m[p];
    return s;
}

// Valid code of a layout: the first byte 0x02 and the checksum (bytes
// 0x0000-0x007F and 0x01A9 up to the checksum, 24 bits, little-endian at
// 0xDFFC or 0x7EFC) holding.
bool ValidCode(const std::vector<uint8_t>& m, bool large)
{
    const uint32_t cs = large ? 0xDFFC : 0x7EFC;
    // The sum stops at cs - 1 so that the checksum does not count itself. In the large layout it
    // covers 0xDDFD and 0xDDFF, so changing either byte in Code by hand makes the stored checksum
    // stale until the image is rebuilt.
    const uint32_t sum = (SumRange(m, 0, 0x7F) + SumRange(m, 0x1A9, cs - 1)) & 0xFFFFFF;
    const uint32_t stored = m[cs] | uint32_t(m[cs + 1]) << 8 | uint32_t(m[cs + 2]) << 16;
    return m[0] == 0x02 && sum == stored;
}

}  // namespace

GaugeFlash::GaugeFlash(GaugeSim& sim, GaugeDevice* device, QObject* parent)
    : QObject(parent), sim_(sim), dev_(device)
{
    Code.assign(0x10000, 0xFF);
    Code44.assign(0x10000, 0xFF);
    Eeprom.assign(0x10000, 0xFF);
    Xram.assign(0x10000, 0x00);
    Flash32.assign(0x10000, 0xFF);
    XdcrBlock.fill(0xFF);
    // A JC board with a bimodal transducer on the no-plug speed, VM after
    // IN and SCADA on; RTD enabled, low range.
    Code[0xDDFF] = 0xB7;
    // Both bytes must be in Code before InstallRunningCode, which reads them from there and then
    // replaces the whole vector.
    Code[0xDDFD] = 0x80;
    InstallRunningCode();
    Install();
}

// Can be called again after a change to the model, the serials, XdcrBlock or the two configuration
// bytes; the handlers read the spaces as they are when a command arrives.
void GaugeFlash::InstallRunningCode()
{
    const GaugeModel fallback;
    const GaugeModel& m = dev_ ? dev_->Model() : fallback;
    CodeImageFacts facts;
    facts.major = m.major;
    facts.minor = m.minor;
    facts.date = m.firmwareDate.toStdString();
    facts.revLetter = m.revLetter ? m.revLetter : 'H';
    facts.serial = sim_.SerialNumber().toStdString();
    facts.xdcrSerial = XdcrSerial.toStdString();
    facts.config = Code[0xDDFF];
    facts.rtd = Code[0xDDFD];
    // A block of nothing but 0xFF counts as not set, and the coefficients in facts then stay at
    // their default.
    const bool erased = std::all_of(XdcrBlock.begin(), XdcrBlock.end(), [](uint8_t b) { return b == 0xFF; });
    if (!erased)
        facts.coefficients = XdcrBlock;
    facts.large = true;
    Code = CodeImageBuilder::Build(facts);
    // The second image is built from the same facts, so both layouts describe the same gauge and
    // SetLayout can switch without rebuilding.
    facts.large = false;
    SetRunningCode32(CodeImageBuilder::Build(facts));
}

// Owned by the simulator, which drops its filters with it.
GaugeFlash::~GaugeFlash() = default;

int GaugeFlash::RevLevel() const
{
    return dev_ ? dev_->Model().RevLevel() : 9;
}

// Changes which commands are taken and what the version reply says; the memory spaces stay as they
// are. With a recording side the model's board is enough, without one VR is replaced by a handler
// that builds its own model.
void GaugeFlash::SetLayout(CodeLayout layout)
{
    layout_ = layout;
    const QByteArray board = layout_ == CodeLayout::Code32 ? "JH" : "JC";
    if (dev_) {
        // The version reply is the recording side's; it names the board.
        dev_->Model().board = board;
        return;
    }
    sim_.ReplaceCommand("VR", [this, board](GaugeSim& sim, const Command&) {
        GaugeModel m;
        m.board = board;
        m.major = layout_ == CodeLayout::Code32 ? 7 : 11;
        sim.Reply(VersionReply(m));
    });
}

void GaugeFlash::SetRunningCode32(const std::vector<uint8_t>& image)
{
    // A longer image is cut at 32 KB; a shorter one leaves the bytes behind it unchanged in both
    // spaces.
    const size_t n = std::min<size_t>(image.size(), 0x8000);
    std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n), Code44.begin());
    std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n), Flash32.begin() + 0x8000);
}

bool GaugeFlash::CodeValid() const
{
    return layout_ == CodeLayout::Code32 ? ValidCode(Code44, false) : ValidCode(Code, true);
}

// Lifts the silence but restores no memory: the code that stopped the gauge is still in the code
// space, and Executed() stays true.
void GaugeFlash::Restart()
{
    dead_ = false;
    sim_.SetSilent(false);
}

// On false the ERROR has already been sent, so the caller must return without a reply of its own.
bool GaugeFlash::takes(CodeLayout layout, GaugeSim& sim)
{
    if (layout == layout_)
        return true;
    sim.ReplyError();
    return false;
}

// Sixteen bytes go into a record and the last one takes the rest: 0x0000-0x0010 gives records of
// 16 and 1 bytes. The caller must keep last inside mem, as the pointer passed on is not checked
// here.
QByteArray GaugeFlash::UploadText(const std::vector<uint8_t>& mem, uint32_t first, uint32_t last, uint32_t offset) const
{
    QByteArray out;
    for (uint32_t p = first; p <= last; p += 16) {
        const uint32_t n = std::min<uint32_t>(16, last - p + 1);
        // The offset changes the printed address, not the bytes read, and wraps at 16 bits: 0x8000
        // with offset 0x8000 prints as 0x0000.
        const std::string rec = HexRecord(static_cast<uint16_t>((p + offset) & 0xFFFF), mem.data() + p, n);
        out += QByteArray(rec.data(), static_cast<qsizetype>(rec.size())) + "\r\n";
    }
    out += ":00000001FF\r\n";
    return out;
}

// The handlers outlive this call, so the local helpers (upload, xdcr, execute) are captured by
// copy, while the memory is reached through this.
void GaugeFlash::Install()
{
    GaugeSim& s = sim_;
    auto ok = [](GaugeSim& sim, const Command&) { sim.Reply({}); };

    // ---- reads
    auto upload = [this](GaugeSim& sim, const Command& c, const std::vector<uint8_t>& mem, uint32_t limit) {
        Range r;
        // The range is parsed from the full line because the registered name already contains the
        // space, which must stay in the text.
        if (!ParseSpaceRange(c.line.mid(2), r) || r.last > limit) {
            sim.ReplyError();
            return;
        }
        QByteArray text = UploadText(mem, r.first, r.last, r.offset);
        // Spoils just the text of a read that starts at the configuration byte; the OK still
        // follows, so the host sees a finished but unreadable reply.
        if (ConfigReplyBroken && r.first == 0xDDFF)
            text = "#*GARBLED*#\r\n";
        sim.Write(text);
        sim.Write(TerminatorText(Terminator::OK));
    };
    s.RegisterCommand("UHEE:", [this, upload](GaugeSim& sim, const Command& c) {
        if (takes(CodeLayout::Code56, sim))
            upload(sim, c, Code, 0xFFFF);
    }, false);
    // The vector is 64 KB, but the limit keeps reads within the 32 KB this layout uses.
    s.RegisterCommand("UH44:", [this, upload](GaugeSim& sim, const Command& c) {
        if (takes(CodeLayout::Code32, sim))
            upload(sim, c, Code44, 0x7FFF);
    }, false);
    auto xdcr = [this](GaugeSim& sim, const Command& c, uint32_t base) {
        Range r;
        // The last test ties the address to the board's age. At rev level 9 a read at 0x6000
        // compares true with false and gets ERROR, while 0x8100 compares false with false and
        // passes; at level 6 it is the other way round.
        if (!ParseSpaceRange(c.line.mid(2), r) || r.first < base || r.last > base + 0xFF
            || (base == 0x6000) != (RevLevel() <= 6)) {
            sim.ReplyError();
            return;
        }
        // The 256 byte block is laid into a scratch space at its gauge address, so that UploadText
        // can index it like the other spaces.
        std::vector<uint8_t> mem(0x10000, 0xFF);
        std::copy(XdcrBlock.begin(), XdcrBlock.end(), mem.begin() + base);
        sim.Write(UploadText(mem, r.first, r.last, r.offset));
        sim.Write(TerminatorText(Terminator::OK));
    };
    s.RegisterCommand("UHFF:00:60", [xdcr](GaugeSim& sim, const Command& c) { xdcr(sim, c, 0x6000); }, false);
    s.RegisterCommand("UHFF:00:81", [xdcr](GaugeSim& sim, const Command& c) { xdcr(sim, c, 0x8100); }, false);
    // The argument is not looked at: the answer is one record with a zero byte at 0x8000.
    s.RegisterCommand("UH0:", [](GaugeSim& sim, const Command&) {
        const unsigned char b = 0x00;
        sim.WriteLine(QByteArray::fromStdString(HexRecord(0x8000, &b, 1)));
        sim.Write(TerminatorText(Terminator::OK));
    });
    s.RegisterCommand("UFDDFD", [this](GaugeSim& sim, const Command&) {
        if (UfReply) {
            if (*UfReply == "ERROR")
                sim.ReplyError();
            else
                sim.Reply(*UfReply);
            return;
        }
        // Padded to two digits, so 0x0A is sent as "0A".
        sim.Reply(QByteArray::number(Code[0xDDFD], 16).rightJustified(2, '0').toUpper());
    });
    // Read when the command arrives, so a changed XdcrSerial shows here at once, while the code
    // image has the one from the last InstallRunningCode.
    s.RegisterCommand("SN0", [this](GaugeSim& sim, const Command&) { sim.Reply(XdcrSerial); });

    // ---- preparation and re-initialisation
    // "IN", "FC", "FD", "CE", "RD" and "MS" are the shared commands; "CE"
    // erases the staging EEPROM too.
    InstallGaugeCore(s);
    s.State().On("CE", [this](const QByteArray&) { std::fill(Eeprom.begin(), Eeprom.end(), uint8_t(0xFF)); });
    for (const char* m : {"XXR", "DI2F:04"})
        s.RegisterCommand(m, ok);
    // Needed for images staged plain, because the later copies invert again: a staged 0x02 becomes
    // 0xFD here and DPDA writes 0x02. Pages through "AA" arrive complemented and would be spoiled
    // by it.
    s.RegisterCommand("EI", [this](GaugeSim& sim, const Command&) {
        for (uint8_t& b : Eeprom)
            b = static_cast<uint8_t>(~b);
        sim.Reply({});
    });
    s.RegisterCommand("LF", [this](GaugeSim& sim, const Command&) {
        // Zero is the erased state of a complemented image: bytes that no page writes are inverted
        // to 0xFF by the later copy.
        std::fill(Eeprom.begin(), Eeprom.end(), uint8_t(0x00));
        sim.Reply({});
    });
    s.RegisterCommand("FL", [this](GaugeSim& sim, const Command& c) {
        // "FLFF:1000-1FFF/FF": the XRAM range filled with the byte.
        if (!takes(CodeLayout::Code56, sim))
            return;
        Range r;
        // Here the number after the slash is the fill byte, not an offset, so it must be given and
        // fit one byte.
        if (!ParseSpaceRange(c.line.mid(2), r) || !r.hasOffset || r.offset > 0xFF) {
            sim.ReplyError();
            return;
        }
        std::fill(Xram.begin() + r.first, Xram.begin() + r.last + 1, static_cast<uint8_t>(r.offset));
        sim.Reply({});
    });

    // ---- page intake
    s.RegisterCommand("DH", [this](GaugeSim&, const Command& c) {
        // "DHSS:-/OOOO"
        const QByteArray a = c.args.trimmed();
        const qsizetype slash = a.indexOf('/');
        uint32_t offset = 0;
        const QByteArray space = a.left(a.indexOf(':'));
        // Text between the colon and the slash is ignored: "88:-/8000" gives space "88" and offset
        // 0x8000.
        if (slash < 0 || !HexNumber(a.mid(slash + 1), offset) || (space != "88" && space != "FF" && space != "AA")) {
            sim_.ReplyError();
            return;
        }
        if (!takes(space == "88" ? CodeLayout::Code32 : CodeLayout::Code56, sim_))
            return;
        // An accepted DH gets no reply yet; EndIntake sends it after the end record.
        StartIntake(space, offset);
    });

    // ---- copies, compares, checksum, execute
    s.RegisterCommand("DP", [this](GaugeSim& sim, const Command& c) {
        Range r;
        if (!ParseSpaceRange(c.line.mid(2), r)) {
            sim.ReplyError();
            return;
        }
        const uint32_t n = r.last - r.first + 1;
        // The copy may end exactly at the top of the space: 0x1000 bytes fit at offset 0xF000 but
        // not at 0xF001.
        if (r.offset + n > 0x10000) {
            sim.ReplyError();
            return;
        }
        // Unknown spaces skip the layout test and reach the ERROR in the last branch, so a refused
        // command gets one ERROR and not two.
        if ((r.space == "82" || r.space == "24" || r.space == "FD" || r.space == "DA")
            && !takes(r.space == "82" || r.space == "24" ? CodeLayout::Code32 : CodeLayout::Code56, sim))
            return;
        if (r.space == "82" || r.space == "FD") {
            std::copy(Xram.begin() + r.first, Xram.begin() + r.last + 1, Eeprom.begin() + r.offset);
        } else if (r.space == "DA") {
            for (uint32_t i = 0; i < n; ++i)
                Code[r.offset + i] = static_cast<uint8_t>(~Eeprom[r.first + i]);
        } else if (r.space == "24") {
            for (uint32_t i = 0; i < n; ++i)
                Flash32[r.offset + i] = static_cast<uint8_t>(~Eeprom[r.first + i]);
        } else {
            sim.ReplyError();
            return;
        }
        sim.Reply({});
    });
    s.RegisterCommand("CM", [this](GaugeSim& sim, const Command& c) {
        Range r;
        if (!ParseSpaceRange(c.line.mid(2), r) || (r.space != "DB" && r.space != "24")) {
            sim.ReplyError();
            return;
        }
        if (!takes(r.space == "24" ? CodeLayout::Code32 : CodeLayout::Code56, sim))
            return;
        const std::vector<uint8_t>& target = r.space == "DB" ? Code : Flash32;
        const uint32_t n = r.last - r.first + 1;
        // The first difference ends the compare with ERROR. The target address wraps at 64 KB, and
        // the staged side is inverted just as DP inverted it when copying.
        for (uint32_t i = 0; i < n; ++i)
            if (target[(r.offset + i) & 0xFFFF] != static_cast<uint8_t>(~Eeprom[r.first + i])) {
                sim.ReplyError();
                return;
            }
        sim.Reply({});
    });
    s.RegisterCommand("BP6", [this](GaugeSim& sim, const Command&) {
        // The staged image is plain at this point (before its inversion).
        // The image size follows the space its pages came through.
        const bool large = intakeSpace_ != "88";
        const uint32_t cs = large ? 0xDFFC : 0x7EFC;
        // The same sum as in ValidCode, without its test of the first byte; a change to the summed
        // ranges has to be made in both places.
        const uint32_t sum = (SumRange(Eeprom, 0, 0x7F) + SumRange(Eeprom, 0x1A9, cs - 1)) & 0xFFFFFF;
        const uint32_t stored = Eeprom[cs] | uint32_t(Eeprom[cs + 1]) << 8 | uint32_t(Eeprom[cs + 2]) << 16;
        sim.Reply(sum == stored ? "CHECKSUM ALREADY STORED" : "CHECKSUM STORED");
    });
    auto execute = [this](GaugeSim& sim, bool large) {
        if (!takes(large ? CodeLayout::Code56 : CodeLayout::Code32, sim))
            return;
        ExecutedImage.assign(0x10000, 0xFF);
        if (large) {
            for (uint32_t p = 0; p <= 0xDFFF; ++p)
                ExecutedImage[p] = static_cast<uint8_t>(~Eeprom[p]);
            // Bytes from 0xE000 up are not part of the image and keep their contents.
            std::copy(ExecutedImage.begin(), ExecutedImage.begin() + 0xE000, Code.begin());
        } else {
            for (uint32_t p = 0; p <= 0x7FFF; ++p)
                ExecutedImage[p] = static_cast<uint8_t>(~Eeprom[p]);
            // This layout runs what DP24 put into the upper half of the staging flash, so that
            // copy has to come before the execute command.
            std::copy(Flash32.begin() + 0x8000, Flash32.end(), Code44.begin());
        }
        // Set before the check, so Executed() is true for a gauge that died on its new code as
        // well.
        executed_ = true;
        if (!CodeValid()) {
            // It jumps into what is not code: nothing answers any more.
            dead_ = true;
            sim.SetSilent(true);
            return;
        }
        // The gauge restarts on its new code: no OK.
        sim.Reply("NEW CODE ACTIVE", Terminator::Nominal);
    };
    s.RegisterCommand("XCE06B", [execute](GaugeSim& sim, const Command&) { execute(sim, true); });
    s.RegisterCommand("XC806E", [execute](GaugeSim& sim, const Command&) { execute(sim, false); });

}

void GaugeFlash::StartIntake(const QByteArray& space, uint32_t offset)
{
    // The window is 0x1000 to 0x1FFF, as the end iterator is exclusive. Pages for "FF" get no such
    // fill and depend on FL.
    if (space == "88")
        std::fill(Xram.begin() + 0x1000, Xram.begin() + 0x2000, uint8_t(0xFF));
    // The page takes the count before the increment, so the first is page 0, as the fault settings
    // expect.
    intakePage_ = pages_++;
    intakeSpace_ = space;
    intakeOffset_ = offset;
    intakeBad_ = false;
    intakeLines_ = 0;
    intakeBuf_.clear();
    intakeOn_ = true;
    // The filter is added once and stays; between pages intakeOn_ makes it let the bytes through.
    // A zero id means it has not been added yet.
    if (!filterId_)
        filterId_ = sim_.AddInputFilter([this](QByteArray& bytes) { return Intake(bytes); });
}

// Returns false to leave the bytes to the command reader and true when nothing is left for it.
// Input may be cut anywhere: an unfinished line waits in intakeBuf_ for the next call.
bool GaugeFlash::Intake(QByteArray& bytes)
{
    if (!intakeOn_)
        return false;
    intakeBuf_ += bytes;
    for (;;) {
        const qsizetype nl = intakeBuf_.indexOf('\n');
        if (nl < 0)
            break;
        QByteArray line = intakeBuf_.left(nl);
        intakeBuf_.remove(0, nl + 1);
        while (line.endsWith('\r'))
            line.chop(1);
        IntakeLine(line);
        // The end record has switched the intake off inside IntakeLine. If "RD" and a line end
        // came in the same chunk, they are handed back in bytes.
        if (!intakeOn_) {
            // Whatever follows the end record is a command again.
            bytes = intakeBuf_;
            intakeBuf_.clear();
            return bytes.isEmpty();
        }
    }
    return true;
}

void GaugeFlash::IntakeLine(const QByteArray& line)
{
    if (line.isEmpty() || line[0] != ':')
        return;
    ++intakeLines_;
    // The line vanishes without marking the page bad, so the page can still end with OK and the
    // target keeps its earlier bytes.
    if (intakePage_ == Faults.loseLineOnPage && intakeLines_ == 3)
        return;
    // ":LLAAAATT<data>CC"
    const QByteArray h = line.mid(1);
    // Ten digits are the five bytes a record has without data: length, two address bytes, type and
    // checksum. A bad record marks the page but does not end it; the ERROR waits for the end
    // record.
    if (h.size() < 10 || h.size() % 2) {
        intakeBad_ = true;
        return;
    }
    QByteArray bin;
    for (qsizetype i = 0; i < h.size(); i += 2) {
        const int hi = Hex(h[i]), lo = Hex(h[i + 1]);
        if (hi < 0 || lo < 0) {
            intakeBad_ = true;
            return;
        }
        bin += char(hi * 16 + lo);
    }
    unsigned sum = 0;
    for (char c : bin)
        sum += static_cast<unsigned char>(c);
    const int n = static_cast<unsigned char>(bin[0]);
    // All bytes including the checksum must add up to 0 modulo 256: the end record has 0x01 + 0xFF
    // = 0x100. A damaged end record therefore leaves the intake running.
    if ((sum & 0xFF) != 0 || bin.size() != n + 5) {
        intakeBad_ = true;
        return;
    }
    const uint32_t addr = uint32_t(static_cast<unsigned char>(bin[1])) << 8 | static_cast<unsigned char>(bin[2]);
    const int type = static_cast<unsigned char>(bin[3]);
    if (type == 1) {
        EndIntake();
        return;
    }
    if (type != 0)
        return;
    // Bytes are stored as records arrive, so a page that is answered ERROR may already have
    // changed memory.
    for (int i = 0; i < n; ++i) {
        // The offset wraps at 64 KB: address 0x9000 with offset 0x8000 lands at 0x1000.
        const uint32_t p = (addr + intakeOffset_ + uint32_t(i)) & 0xFFFF;
        const uint8_t b = static_cast<unsigned char>(bin[4 + i]);
        if (intakeSpace_ == "AA")
            Eeprom[p] = b;  // FastFlash pages come complemented
        else
            Xram[p] = b;
    }
}

void GaugeFlash::EndIntake()
{
    intakeOn_ = false;
    const int page = intakePage_;
    // Silence is tested first and wins when both faults name the same page. The default -1 matches
    // no page, as they count from 0.
    if (page == Faults.silentOnPage)
        return;
    if (intakeBad_ || page == Faults.errorOnPage) {
        sim_.Write(TerminatorText(Terminator::Error));
        return;
    }
    ++accepted_;
    sim_.Write(TerminatorText(Terminator::OK));
}

// The recording side is looked up once, here. One installed later is not noticed, and the flash
// side then goes on with its built-in defaults.
GaugeFlash* InstallGaugeFlash(GaugeSim& sim)
{
    return new GaugeFlash(sim, sim.findChild<GaugeDevice*>(), &sim);
}

}  // namespace gaugesim
