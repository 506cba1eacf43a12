/*
 * Plays the supply's end of the serial line and answers what the host writes. Bytes from the Pty
 * gather in m_in, are cut into frames or lines for the chosen model, and each complete one may
 * change the simulated state and produce a reply. At most one queued fault is spent on a reply,
 * which then goes through send() to a timer, so nothing is answered unless the Qt event loop runs.
 * The request time stored by countOverlap() is what send() files as pending, so the two must stay
 * in that order.
 */
#include "tools/gaugesim/BenchSupply.h"

#include "tools/gaugesim/Pty.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace gaugesim {

namespace {
constexpr int kFrame = 26;
constexpr uint8_t kStart = 0xAA;
// HeldUp: the reply comes well inside the host's wait.
constexpr int kHeldUpReplyMs = 500;

// Needs at least 25 bytes; the checksum byte itself is left out. The frame that acknowledges
// command 0x21 adds up to 0xAA + 0x00 + 0x21 + 0x80 = 0x14B, so its checksum is 0x4B.
uint8_t sum25(const QByteArray& f)
{
    unsigned s = 0;
    for (int i = 0; i < kFrame - 1; ++i)
        s += uint8_t(f[i]);
    return uint8_t(s & 0xFF);
}

// Lowest byte first: 5000 at width 4 becomes 88 13 00 00. Bits above the width are dropped.
void putLe(QByteArray& f, int pos, uint32_t v, int width)
{
    for (int i = 0; i < width; ++i)
        f[pos + i] = char((v >> (8 * i)) & 0xFF);
}

// Goes from the highest byte down in unsigned arithmetic. The uint8_t cast matters: where char is
// signed, a byte such as 0x88 would otherwise be sign-extended and overwrite the bytes already
// gathered.
int32_t le32(const QByteArray& f, int pos)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(f[pos + i]);
    return int32_t(v);
}
}  // namespace

BenchSupplySim::BenchSupplySim(QObject* parent) : QObject(parent), m_pty(std::make_unique<Pty>())
{
    // These rows stand on their own: switching outputs or changing the load does not alter them,
    // only Set9130Row() does.
    m_rows = {
        {"APP:VOLT?", {1.5f, 2.0f, 0.0f}},
        {"MEAS:VOLT:ALL?", {1.498f, 1.999f, 0.0f}},
        {"APP:PROT?", {31.0f, 31.0f, 6.0f}},
        {"APP:CURR?", {0.5f, 0.25f, 1.0f}},
        {"MEAS:CURR:ALL?", {0.123f, 0.045f, 0.0f}},
    };
    connect(m_pty.get(), &Pty::Received, this, &BenchSupplySim::onReceived);
}

// Defined here because the unique_ptr needs the complete Pty to delete it, and the header only
// declares the class.
BenchSupplySim::~BenchSupplySim() = default;

bool BenchSupplySim::Start(QString* error)
{
    // Zero point of the transcript times, taken before the line opens.
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    return m_pty->Open(error);
}

QString BenchSupplySim::SlavePath() const
{
    return m_pty->SlavePath();
}

void BenchSupplySim::AddFault(Fault f, int count)
{
    for (int i = 0; i < count; ++i)
        m_faults.push_back(f);
}

// Takes the oldest fault off the queue. A fault that means nothing to the current model is still
// used up and leaves the reply as it was.
bool BenchSupplySim::nextFault(Fault* f)
{
    if (m_faults.empty())
        return false;
    *f = m_faults.front();
    m_faults.erase(m_faults.begin());
    return true;
}

void BenchSupplySim::SetInfo(const QByteArray& model, uint8_t fw1, uint8_t fw2, const QByteArray& serial)
{
    m_infoModel = model;
    m_fw1 = fw1;
    m_fw2 = fw2;
    m_infoSerial = serial;
}

// A query that has no row is ignored; no new row is added.
void BenchSupplySim::Set9130Row(const QByteArray& query, float a, float b, float c)
{
    for (Row& r : m_rows)
        if (r.query == query)
            r.v = {a, b, c};
}

int BenchSupplySim::CountCommand(uint8_t command) const
{
    // The size test comes first because 9130 lines share this list and may be too short for f[2].
    return int(std::count_if(m_received.begin(), m_received.end(), [&](const QByteArray& f) {
        return f.size() == kFrame && uint8_t(f[2]) == command;
    }));
}

int BenchSupplySim::CountLine(const QByteArray& line) const
{
    return int(m_received.count(line));
}

// One text line per chunk read or written, not per message: a reply sent under the Split fault
// shows as three lines.
QString BenchSupplySim::TranscriptText() const
{
    QString t;
    for (const Entry& e : m_transcript)
        t += QStringLiteral("%1 %2 %3\n")
                 .arg(e.ms, 6)
                 .arg(e.fromHost ? QStringLiteral(">>") : QStringLiteral("<<"))
                 .arg(QString::fromLatin1(e.bytes.toHex(' ')));
    return t;
}

void BenchSupplySim::onReceived(const QByteArray& bytes)
{
    m_transcript.push_back({QDateTime::currentMSecsSinceEpoch() - m_startMs, true, bytes});
    m_in.append(bytes);
    if (m_model == Model::PS1786B)
        frames1786();
    else
        lines9130();
}

// Handles every complete frame in the buffer and keeps an unfinished one for the next chunk.
void BenchSupplySim::frames1786()
{
    for (;;) {
        const qsizetype s = m_in.indexOf(char(kStart));
        if (s < 0) {
            m_in.clear();
            return;
        }
        m_in.remove(0, s);
        if (m_in.size() < kFrame)
            return;
        const QByteArray f = m_in.left(kFrame);
        if (sum25(f) != uint8_t(f[kFrame - 1]) || f[1] != 0) {
            // Only the start byte goes, because this 0xAA may have been junk or data and the true
            // start may lie among the 25 bytes after it.
            m_in.remove(0, 1);
            continue;
        }
        m_in.remove(0, kFrame);
        answer1786(f);
    }
}

// Text without an LF stays in the buffer until the rest arrives. A CR before the LF is optional.
void BenchSupplySim::lines9130()
{
    for (;;) {
        const qsizetype lf = m_in.indexOf('\n');
        if (lf < 0)
            return;
        QByteArray line = m_in.left(lf);
        m_in.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        answer9130(line);
    }
}

// Data fills bytes 3 to 24: shorter data leaves zeros behind it, and anything past 22 bytes is
// cut.
QByteArray BenchSupplySim::frameFor(uint8_t command, const QByteArray& data) const
{
    QByteArray f(kFrame, '\0');
    f[0] = char(kStart);
    f[1] = 0;
    f[2] = char(command);
    for (int i = 0; i < data.size() && 3 + i < kFrame - 1; ++i)
        f[3 + i] = data[i];
    f[kFrame - 1] = char(sum25(f));
    return f;
}

// Works out the operating point from the settings and the load. With 5000 mV, 10 ohms and a 1000
// mA limit, 500 mA flows and byte 9 is 0x05 (on, mode 1). With a 200 mA limit the current stays at
// 200, the voltage falls to 2000 mV and byte 9 is 0x09 (on, mode 2). With the output off, current,
// voltage and mode are zero.
QByteArray BenchSupplySim::statusFrame() const
{
    QByteArray f(kFrame, '\0');
    int32_t v = 0, i = 0;
    int mode = 0;
    if (m_out[0]) {
        // The maximum caps the output only; bytes 16-19 still report the voltage setting as it was
        // sent.
        v = std::min(m_setMv, m_maxMv);
        // A load of 0 acts as a short circuit: the huge current always exceeds the limit.
        const double amps = m_loadOhms > 0 ? v / m_loadOhms : 1e9;  // mA, since v is mV
        if (amps > m_setMa) {
            i = m_setMa;
            v = int32_t(std::lround(m_setMa * m_loadOhms));
            mode = 2;
        } else {
            i = int32_t(std::lround(amps));
            mode = 1;
        }
    }
    f[0] = char(kStart);
    f[2] = char(PS_STATUS);
    putLe(f, 3, uint32_t(i), 2);
    putLe(f, 5, uint32_t(v), 4);
    f[9] = char((m_out[0] ? 0x01 : 0) | (mode << 2) | (m_pc ? 0x80 : 0));
    putLe(f, 10, uint32_t(m_setMa), 2);
    putLe(f, 12, uint32_t(m_maxMv), 4);
    putLe(f, 16, uint32_t(m_setMv), 4);
    f[20] = char(m_keys ? 1 : 0);
    f[kFrame - 1] = char(sum25(f));
    return f;
}

// The command takes effect before a fault is drawn, so even a reply lost to Silence leaves the new
// setting in force. Commands without a case of their own change nothing but are acknowledged too.
void BenchSupplySim::answer1786(const QByteArray& f)
{
    ++m_requests;
    countOverlap();
    m_received << f;
    const uint8_t cmd = uint8_t(f[2]);
    QByteArray reply;
    switch (cmd) {
    case 0x20: m_pc = f[3] != 0; break;
    case 0x21: m_out[0] = f[3] != 0; break;
    case 0x22: m_maxMv = le32(f, 3); break;
    case 0x23: m_setMv = le32(f, 3); break;
    case 0x24: m_setMa = le32(f, 3); break;
    case 0x37: m_keys = f[3] != 0; break;
    default: break;
    }
    if (cmd == PS_STATUS) {
        reply = statusFrame();
    } else if (cmd == 0x31) {
        // Index 0 here is byte 3 of the frame, so d[5] and d[6] land in bytes 8-9 and d[7] in byte
        // 10.
        QByteArray d(22, '\0');
        for (int k = 0; k < m_infoModel.size() && k < 5; ++k)
            d[k] = m_infoModel[k];
        d[5] = char(m_fw1);
        d[6] = char(m_fw2);
        for (int k = 0; k < m_infoSerial.size() && k < 10; ++k)
            d[7 + k] = m_infoSerial[k];
        reply = frameFor(cmd, d);
    } else {
        reply = frameFor(cmd, QByteArray(1, char(0x80)));
    }
    // Saved before it is overwritten, since LateEarlier needs the command before this one.
    const uint8_t previous = m_lastCommand;
    m_lastCommand = cmd;
    int delay = m_delayMs;
    Delivery how = Delivery::Whole;
    Fault fault;
    if (nextFault(&fault)) {
        // A silent reply never reaches send(), so it does not count as pending or lead to an
        // overlap.
        if (!replyTiming(fault, &delay, &how))
            return;
        switch (fault) {
        case Fault::BadChecksum: reply[kFrame - 1] = char(uint8_t(reply[kFrame - 1]) + 1); break;
        // The checksum of 25 zeros is zero, so this frame passes the sum; only its missing start
        // byte gives it away.
        case Fault::AllZero: reply = QByteArray(kFrame, '\0'); break;
        case Fault::Short: reply = reply.left(20); break;
        // The length is given because the text begins with a zero byte, at which a plain C string
        // would end.
        case Fault::LeadingJunk: reply.prepend(QByteArray("\x00\x55\xAA\x13\x00", 5)); break;
        case Fault::LateEarlier: {
            // The answer to the previous request, arriving late; it looks
            // like a status with other values.
            QByteArray stale(22, '\0');
            // Bytes 3-4 of the frame then read 0x3039, or 12345 mA, and byte 9 gets mode bits 3,
            // which statusFrame() never produces.
            stale[0] = char(0x39);
            stale[1] = char(0x30);
            stale[6] = char(0x0D);
            // With status polls in a row, previous and current command are both 0x26; 0x31 then
            // makes the stale frame differ from the one awaited.
            reply.prepend(frameFor(previous == cmd ? 0x31 : previous, stale));
            break;
        }
        default: break;
        }
    }
    send(reply, delay, how);
}

// Setting commands match exactly, change state and return unanswered. Only queries count as
// requests here, whereas on the 1786B every accepted frame does.
void BenchSupplySim::answer9130(const QByteArray& line)
{
    m_received << line;
    const bool query = line.endsWith('?');
    if (line == "SYST:LOC")
        m_remote = false;
    else if (line == "SYST:REM")
        m_remote = true;
    else if (line.startsWith("APP:OUT ")) {
        const QList<QByteArray> parts = line.mid(8).split(',');
        // Outputs not named keep their state: "APP:OUT 1, 0" leaves the third alone. Anything but
        // "1" means off.
        for (int k = 0; k < 3 && k < parts.size(); ++k)
            m_out[size_t(k)] = parts[k].trimmed() == "1";
    }
    if (!query)
        return;
    ++m_requests;
    countOverlap();
    QByteArray reply;
    if (line == "*IDN?") {
        reply = "SIMULATED,9130,SIM009130,V1.00";
    } else if (line == "APP:OUT?") {
        reply = QByteArray::number(int(m_out[0])) + ", " + QByteArray::number(int(m_out[1])) + ", " +
                QByteArray::number(int(m_out[2]));
    } else {
        bool known = false;
        for (const Row& r : m_rows)
            if (r.query == line) {
                reply = QByteArray::number(r.v[0], 'f', 3) + ", " + QByteArray::number(r.v[1], 'f', 3) + ", " +
                        QByteArray::number(r.v[2], 'f', 3);
                known = true;
            }
        if (!known)
            return;  // the supply ignores what it does not know
    }
    // An unknown query has returned by now, so it does not use up a fault.
    reply += '\n';
    int delay = m_delayMs;
    Delivery how = Delivery::Whole;
    Fault fault;
    if (nextFault(&fault)) {
        if (!replyTiming(fault, &delay, &how))
            return;
        switch (fault) {
        case Fault::BareLF: reply = "\n"; break;
        case Fault::FewerNumbers: {
            // Cuts at the last comma: "1.500, 2.000, 0.000" becomes "1.500, 2.000".
            const qsizetype c = reply.lastIndexOf(',');
            if (c > 0)
                reply = reply.left(c) + '\n';
            break;
        }
        default: break;
        }
    }
    send(reply, delay, how);
}

// The delay faults replace the set reply delay instead of adding to it: with a host wait of 1980
// ms the reply is due after 1580 or 2380 ms.
bool BenchSupplySim::replyTiming(Fault fault, int* delay, Delivery* how) const
{
    switch (fault) {
    case Fault::Silence: return false;
    case Fault::DelayUnder: *delay = m_hostWaitMs - 400; break;
    case Fault::DelayOver:
        *delay = m_hostWaitMs + 400;
        *how = Delivery::AfterHostWait;
        break;
    case Fault::HeldUp:
        *delay = kHeldUpReplyMs;
        *how = Delivery::ThenHoldUp;
        break;
    case Fault::Split: *how = Delivery::Split; break;
    default: break;
    }
    return true;
}

void BenchSupplySim::countOverlap()
{
    // A request while the reply to an earlier one is still to come and the
    // host's wait for that one has not run out: the host nested its polls.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With a wait of 1980 ms the limit is 1930: a pending reply asked for 1500 ms ago counts, one
    // asked for 1950 ms ago does not. A request adds one overlap at most, however many replies are
    // pending.
    for (qint64 t : m_pendingSince)
        if (now - t < m_hostWaitMs - 50) {
            ++m_overlaps;
            break;
        }
    m_lastRequestMs = now;
}

void BenchSupplySim::send(const QByteArray& bytes, int delayMs, Delivery how)
{
    ++m_pending;
    // Copied now, because a later request may change m_lastRequestMs before the timer fires.
    const qint64 since = m_lastRequestMs;
    m_pendingSince.push_back(since);
    QPointer<BenchSupplySim> self(this);
    auto finish = [self, since] {
        if (!self)
            return;
        --self->m_pending;
        auto& v = self->m_pendingSince;
        // Two requests in the same millisecond leave equal entries; one goes per finished reply.
        const auto it = std::find(v.begin(), v.end(), since);
        if (it != v.end())
            v.erase(it);
    };
    if (how == Delivery::AfterHostWait) {
        QTimer::singleShot(delayMs, this, [this, bytes, finish] { writeAfterHostWait(bytes, finish); });
        return;
    }
    if (how == Delivery::ThenHoldUp) {
        // The reply is written and struck off before the sleep, so it no longer counts as pending
        // when the host's next request is handled. The sleep blocks everything else on this
        // thread.
        QTimer::singleShot(delayMs, this, [this, bytes, finish] {
            write(bytes);
            finish();
            // The whole process stands still, as on a loaded machine: the
            // reply waits in the driver's buffer until the host's wait is
            // over.
            QThread::msleep(static_cast<unsigned long>(m_hostWaitMs + 500));
        });
        return;
    }
    if (how != Delivery::Split) {
        QTimer::singleShot(delayMs, this, [this, bytes, finish] {
            write(bytes);
            finish();
        });
        return;
    }
    // A 26-byte frame goes out as 8, 8 and 10 bytes, the last piece taking the remainder. Only
    // that piece ends the pending state.
    const qsizetype third = bytes.size() / 3;
    QTimer::singleShot(delayMs, this, [this, b = bytes.left(third)] { write(b); });
    QTimer::singleShot(delayMs + 40, this, [this, b = bytes.mid(third, third)] { write(b); });
    QTimer::singleShot(delayMs + 80, this, [this, b = bytes.mid(2 * third), finish] {
        write(b);
        finish();
    });
}

// Looks again every 10 ms until the host has stopped waiting; without a callback it writes at
// once. The reply stays pending all the while.
void BenchSupplySim::writeAfterHostWait(const QByteArray& bytes, const std::function<void()>& finish)
{
    if (m_hostWaiting && m_hostWaiting()) {
        QTimer::singleShot(10, this, [this, bytes, finish] { writeAfterHostWait(bytes, finish); });
        return;
    }
    write(bytes);
    finish();
}

void BenchSupplySim::write(const QByteArray& bytes)
{
    m_transcript.push_back({QDateTime::currentMSecsSinceEpoch() - m_startMs, false, bytes});
    m_pty->Write(bytes);
}

}  // namespace gaugesim
