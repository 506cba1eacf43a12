/*
 * Plays a radio base: it relays bytes between the host's pseudo-terminal and the gauges' ports,
 * and in command mode answers the host itself. Host bytes gather in m_in, where process() takes
 * off complete requests and gives the rest to forward(). Unit bytes come in through
 * onUnitReadable() and go to the host at once, or wait in m_heldFromUnits until
 * leaveCommandMode(). Replies to requests go through answer(), the one place where faults change
 * them. A gauge must be running before AttachUnit(), which opens its port.
 */
#include "tools/gaugesim/RadioBase.h"

#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/Pty.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace gaugesim {

namespace {

const QByteArray kEnterText = QByteArrayLiteral("AT+++\r");
// The length is given because the head holds zero bytes; without it the text would end after 0x81.
const QByteArray kProbeHead = QByteArray("\x81\x00\x00\x06", 4);
// Four head bytes, three address bytes and the closing 0x06.
constexpr int kProbeLength = 8;

// High byte first: 0x0A1F30 becomes 0A 1F 30. addressOf() is the reverse.
QByteArray address3(int a)
{
    QByteArray b;
    b.append(char((a >> 16) & 0xFF));
    b.append(char((a >> 8) & 0xFF));
    b.append(char(a & 0xFF));
    return b;
}

// Needs three bytes from at on. The casts keep a byte of 0x80 or more from turning negative and
// spoiling the sum.
int addressOf(const QByteArray& b, int at)
{
    return (uint8_t(b[at]) << 16) | (uint8_t(b[at + 1]) << 8) | uint8_t(b[at + 2]);
}

// Whether bytes could still become the pattern (a strict prefix of it).
bool couldBecome(const QByteArray& bytes, const QByteArray& pattern)
{
    return bytes.size() < pattern.size() && pattern.startsWith(bytes);
}

// Compares only as many bytes as both have, so 81 00 still fits, 81 01 does not, and anything
// longer is judged by its first four bytes.
bool couldBeProbe(const QByteArray& bytes)
{
    const qsizetype n = qMin<qsizetype>(bytes.size(), kProbeHead.size());
    return bytes.left(n) == kProbeHead.left(n);
}

// Length of a command-mode frame by its code byte; 0 when unknown.
int frameLength(uint8_t code)
{
    // Lengths include the 0xCC and the code byte: 0x10 is those two plus three address bytes. 0xC1
    // is not listed since its length depends on its count byte; commandFrame() works it out.
    switch (code) {
    case 0x41: return 5;  // CC "ATO" CR
    case 0x10: return 5;
    case 0x17: return 3;
    case 0xFF: return 2;
    case 0x15: return 3;
    case 0x08: return 3;
    case 0x11: return 2;
    case 0x22: return 2;
    case 0xA4: return 2;
    case 0xC0: return 4;
    case 0x0A: return 3;
    default: return 0;
    }
}

}  // namespace

RadioBase::RadioBase(QObject* parent) : QObject(parent), m_pty(std::make_unique<Pty>())
{
    // Each cell gets a value of its own (0 holds A5, 1 holds A4), so a block read from the wrong
    // place gives different bytes.
    for (int i = 0; i < 256; ++i)
        m_eeprom[size_t(i)] = uint8_t(i ^ 0xA5);
    // What the transceiver's maker wrote: its firmware version (29-35),
    // its part number "RM0240-1000-232-01" (148, 149, 144-147 the first
    // six characters, then 150-158) and its date of birth 7/15/2019 (BCD,
    // month first).
    auto put = [this](int at, const char* text) {
        // The closing zero is not stored; the cell after the text keeps its pattern.
        for (int i = 0; text[i]; ++i)
            m_eeprom[size_t(at + i)] = uint8_t(text[i]);
    };
    put(29, "v6.3.0A");
    put(144, "0240RM1000232" "01");
    m_eeprom[224] = 0x07;
    m_eeprom[225] = 0x15;
    m_eeprom[226] = 0x20;
    m_eeprom[227] = 0x19;
    for (int i = 0; i < 128; ++i)
        m_registers[size_t(i)] = uint8_t(0x80 + i);
    connect(m_pty.get(), &Pty::Received, this, &RadioBase::onHostBytes);
}

RadioBase::~RadioBase()
{
    // The notifiers were made without a parent, so they are deleted here, each before the
    // descriptor it watches is closed.
    for (Unit& u : m_units) {
        delete u.notifier;
        if (u.fd >= 0)
            ::close(u.fd);
    }
}

bool RadioBase::Start(QString* error)
{
    return m_pty->Open(error);
}

QString RadioBase::SlavePath() const
{
    return m_pty->SlavePath();
}

bool RadioBase::AttachUnit(int unit, GaugeSim* gauge, int address, QString* error)
{
    if (unit < 1 || unit > 2 || !gauge || !gauge->Running()) {
        if (error)
            *error = QStringLiteral("no such unit or gauge not started");
        return false;
    }
    Unit& u = m_units[size_t(unit - 1)];
    const QByteArray path = gauge->SlavePath().toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(gauge->SlavePath(), qt_error_string(errno));
        return false;
    }
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    u.gauge = gauge;
    // Frames carry three address bytes, hence the mask. A unit with address 0 gets host bytes, and
    // is heard, only while both broadcast settings are on.
    u.address = address & 0xFFFFFF;
    u.fd = fd;
    u.notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    const int index = unit - 1;
    connect(u.notifier, &QSocketNotifier::activated, this, [this, index] { onUnitReadable(index); });
    return true;
}

int RadioBase::UnitAddress(int unit) const
{
    return unit >= 1 && unit <= 2 ? m_units[size_t(unit - 1)].address : 0;
}

// Faults stay in the order they were added, and answer() takes the first that fits. A count of 0
// or less still works once.
void RadioBase::AddFault(int exchange, Fault kind, int count, int arg)
{
    m_faults.push_back({exchange, kind, count, arg});
}

int RadioBase::CountFrames(int code) const
{
    int n = 0;
    for (const QByteArray& f : m_frames) {
        // kEnter lies above any byte value, so it cannot clash with a code. The 0xCC test keeps
        // the "AT+++" text from counting as a frame with code 'T'.
        if (code == kEnter ? f == kEnterText : (f.size() >= 2 && uint8_t(f[0]) == 0xCC && uint8_t(f[1]) == code))
            ++n;
    }
    return n;
}

QByteArray RadioBase::ForwardedTo(int unit) const
{
    return unit >= 1 && unit <= 2 ? m_units[size_t(unit - 1)].forwarded : QByteArray();
}

RadioBase::Unit* RadioBase::unitAt(int address)
{
    for (Unit& u : m_units)
        if (u.fd >= 0 && u.address == address)
            return &u;
    return nullptr;
}

bool RadioBase::hears(int index) const
{
    const Unit& u = m_units[size_t(index)];
    // m_destination starts at 0, so without the zero test a unit with address 0 would count as
    // pointed at.
    return (m_broadcast1 && m_broadcast2) || (u.address != 0 && u.address == m_destination);
}

// At most one fault is applied to an answer, and its count drops by one. A Short fault on 0xC0
// with count 2 and arg 0x10 cuts the next two answers for the block at 0x10 and leaves the block
// at 0x20 whole.
void RadioBase::answer(int exchange, int arg, QByteArray bytes)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->exchange != exchange || (it->arg != -1 && it->arg != arg))
            continue;
        // Copied first, because erase() makes the iterator invalid.
        const Fault kind = it->kind;
        if (--it->count <= 0)
            m_faults.erase(it);
        switch (kind) {
        case Fault::Silent:
            return;
        case Fault::Short:
            bytes.chop(1);
            break;
        case Fault::WrongFirst:
            // Flipping all bits makes sure the byte differs: CC becomes 33.
            if (!bytes.isEmpty())
                bytes[0] = char(uint8_t(bytes[0]) ^ 0xFF);
            break;
        }
        break;
    }
    if (!bytes.isEmpty())
        m_pty->Write(bytes);
}

void RadioBase::onHostBytes(const QByteArray& bytes)
{
    m_in += bytes;
    process();
}

// Takes requests off the front of m_in until it is empty or ends in an unfinished one, which stays
// for the next onHostBytes(). The mode is looked at again on every turn, since one chunk may hold
// both a mode switch and what follows it.
void RadioBase::process()
{
    while (!m_in.isEmpty()) {
        if (m_commandMode) {
            if (!commandFrame())
                return;
            continue;
        }
        if (m_in.startsWith(kEnterText)) {
            m_in.remove(0, kEnterText.size());
            m_frames << kEnterText;
            emit FrameReceived(kEnterText);
            // A silenced answer means the radio did not take the request.
            bool silenced = false;
            // This look at the faults must come before answer(), which uses them up.
            for (const FaultEntry& f : m_faults)
                if (f.exchange == kEnter && f.kind == Fault::Silent)
                    silenced = true;
            if (!silenced)
                m_commandMode = true;
            answer(kEnter, -1, QByteArray("\xCC" "COM"));
            continue;
        }
        // An 'A' that ends the host's bytes is held back from the units until more bytes show
        // whether it begins the request.
        if (couldBecome(m_in, kEnterText))
            return;  // wait for the rest
        if (m_control == 6 && couldBeProbe(m_in)) {
            if (m_in.size() < kProbeLength)
                return;
            // Eight bytes with another ending are no probe and fall through to be passed on as
            // data.
            if (uint8_t(m_in[7]) == 0x06) {
                const int address = addressOf(m_in, 4);
                m_in.remove(0, kProbeLength);
                ++m_probes;
                // A probe for an address no unit has is counted and dropped without an answer.
                if (unitAt(address))
                    answer(kProbe, -1, QByteArray(1, char(0x82)) + address3(address));
                continue;
            }
        }
        // Pass on everything up to the next byte that may start a request.
        qsizetype cut = 1;
        // The first byte was already found not to begin a request, so the search starts at the
        // second. From "xyAT+" this passes on "xy"; the next turn finds "AT+" and waits.
        while (cut < m_in.size() && m_in[cut] != 'A' && uint8_t(m_in[cut]) != 0x81)
            ++cut;
        forward(m_in.left(cut));
        m_in.remove(0, cut);
    }
}

// Expects m_in not to be empty. True means that at least one byte was taken off, so the loop in
// process() always moves on; false leaves m_in untouched.
bool RadioBase::commandFrame()
{
    if (m_in[0] == 'A') {
        if (couldBecome(m_in, kEnterText))
            return false;
        if (m_in.startsWith(kEnterText)) {
            m_in.remove(0, kEnterText.size());
            m_frames << kEnterText;
            answer(kEnter, -1, QByteArray("\xCC" "COM"));
            return true;
        }
        // Only the 'A' goes; what follows is looked at afresh.
        m_in.remove(0, 1);
        return true;
    }
    if (uint8_t(m_in[0]) != 0xCC) {
        m_in.remove(0, 1);  // noise in command mode
        return true;
    }
    if (m_in.size() < 2)
        return false;
    const uint8_t code = uint8_t(m_in[1]);
    int length = frameLength(code);
    if (code == 0xC1) {  // EEPROM write: CC C1 address count data...
        if (m_in.size() < 4)
            return false;
        // A write of 3 bytes is 7 long. The count is the fourth byte, so nothing can be decided
        // before that has come.
        length = 4 + uint8_t(m_in[3]);
    }
    if (length == 0) {
        // Arguments of an unknown code are not skipped here; they fall out one by one as noise on
        // later turns.
        m_in.remove(0, 2);
        return true;
    }
    if (m_in.size() < length)
        return false;
    const QByteArray f = m_in.left(length);
    m_in.remove(0, length);
    m_frames << f;
    emit FrameReceived(f);
    const auto cc = [](std::initializer_list<int> rest) {
        QByteArray b(1, char(0xCC));
        for (int v : rest)
            b.append(char(v & 0xFF));
        return b;
    };
    switch (code) {
    case 0x41:
        if (f.mid(1) == QByteArray("ATO\r")) {
            answer(kLeave, -1, QByteArray("\xCC" "DAT"));
            // Comes after the answer, so that the host sees "DAT" before the unit bytes that were
            // held. A silenced answer does not stop the switch, unlike on entering.
            leaveCommandMode();
        }
        break;
    case 0x10:
        m_destination = addressOf(f, 2);
        answer(code, -1, QByteArray(1, char(0xCC)) + address3(m_destination));
        break;
    case 0x17:
        m_control = uint8_t(f[2]);
        answer(code, -1, cc({m_control}));
        break;
    // The destination, the EEPROM and the registers survive a reset.
    case 0xFF:
        ++m_resets;
        m_broadcast1 = m_broadcast2 = false;
        m_control = 0;
        leaveCommandMode();
        break;
    case 0x15:
        m_broadcast1 = f[2] != 0;
        answer(code, -1, cc({m_broadcast1 ? 1 : 0}));
        break;
    case 0x08:
        m_broadcast2 = f[2] != 0;
        answer(code, -1, cc({m_broadcast2 ? 1 : 0}));
        break;
    case 0x11:
        answer(code, -1, QByteArray(1, char(0xCC)) + address3(m_ownAddress));
        break;
    case 0x22:
        answer(code, -1, cc({m_status}));
        break;
    case 0xA4:
        answer(code, -1, cc({m_version}));
        break;
    case 0xC0: {
        const int start = uint8_t(f[2]);
        const int n = uint8_t(f[3]);
        // The answer repeats start and count before the data. Positions wrap after 255: start FE
        // with count 4 reads FE, FF, 00 and 01.
        QByteArray b = cc({start, n});
        for (int i = 0; i < n; ++i)
            b.append(char(m_eeprom[size_t((start + i) & 0xFF)]));
        answer(code, start, b);
        break;
    }
    case 0xC1: {
        const int start = uint8_t(f[2]);
        const int n = uint8_t(f[3]);
        for (int i = 0; i < n; ++i)
            m_eeprom[size_t((start + i) & 0xFF)] = uint8_t(f[4 + i]);
        // The cells are written by now, so a fault spoils only the answer.
        answer(code, start, cc({start, n}));
        break;
    }
    case 0x0A: {
        const int r = uint8_t(f[2]);
        // The register number is cut to seven bits but the fault sees it as sent: 0x85 reads
        // register 5 and does not match a fault set for 5.
        answer(code, r, cc({m_registers[size_t(r & 0x7F)]}));
        break;
    }
    default:
        break;
    }
    return true;
}

void RadioBase::forward(const QByteArray& bytes)
{
    const bool all = m_broadcast1 && m_broadcast2;
    for (Unit& u : m_units) {
        if (u.fd < 0 || (!all && (u.address == 0 || u.address != m_destination)))
            continue;
        // Recorded before the write, so ForwardedTo() also shows bytes the port did not take.
        u.forwarded += bytes;
        qsizetype done = 0;
        int spins = 0;
        // The limit covers the whole call: after 1000 writes without progress the rest is dropped,
        // so a unit that does not read cannot hang the base.
        while (done < bytes.size() && spins < 1000) {
            const ssize_t w = ::write(u.fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (w > 0)
                done += w;
            else if (w < 0 && errno != EAGAIN && errno != EINTR)
                break;
            else
                ++spins;
        }
    }
}

void RadioBase::onUnitReadable(int index)
{
    Unit& u = m_units[size_t(index)];
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(u.fd, buf, sizeof buf);
        if (n <= 0)
            break;
        // Bytes from a unit that is not heard are still read and thrown away. Left in the port,
        // they would keep the notifier firing and turn up once the base points at that unit.
        if (!hears(index))
            continue;
        // Held bytes keep gauge data from mixing with the 0xCC answers. Whether a unit is heard is
        // decided now, not when they go out.
        if (m_commandMode)
            m_heldFromUnits.append(buf, n);
        else
            m_pty->Write(QByteArray(buf, int(n)));
    }
}

void RadioBase::leaveCommandMode()
{
    m_commandMode = false;
    if (!m_heldFromUnits.isEmpty()) {
        m_pty->Write(m_heldFromUnits);
        m_heldFromUnits.clear();
    }
}

}  // namespace gaugesim
