/*
 * Builds and reads the fixed-size binary frames of one power supply and handles the text lines of
 * another. NewCommand starts a frame, the setters fill it, and SealCommand has to come last
 * because its checksum covers the bytes before it. Received bytes gather in PS1786BReceiver until
 * Take finds the frame that answers a given address and command; DecodeStatus or DecodeInfo then
 * reads its fields at fixed positions.
 */
#include "service/PS1786B.h"

#include <charconv>
#include <cmath>
#include <cstring>

void PS1786B::NewCommand(uint8_t command)
{
    m_command.fill(0);
    m_command[0] = kStart;
    m_command[1] = m_address;
    m_command[2] = command;
}

void PS1786B::SetCommandByte(int position, uint8_t value)
{
    // Other positions are dropped silently, which protects the start byte, address and command set
    // by NewCommand.
    if (position >= 3 && position <= 24)
        m_command[size_t(position)] = value;
}

void PS1786B::SetCommandValue(int position, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    // Low byte first: 12000 is 0x2EE0 and goes out as E0 2E 00 00.
    for (int i = 0; i < 4; ++i)
        SetCommandByte(position + i, uint8_t((u >> (8 * i)) & 0xFF));
}

uint8_t PS1786B::Checksum(const uint8_t* frame)
{
    unsigned sum = 0;
    for (int i = 0; i < kFrameSize - 1; ++i)
        sum += frame[i];
    return uint8_t(sum & 0xFF);
}

uint8_t PS1786B::Checksum(const Frame& frame)
{
    return Checksum(frame.data());
}

uint8_t PS1786B::SealCommand()
{
    m_command[kFrameSize - 1] = Checksum(m_command);
    return m_command[kFrameSize - 1];
}

bool PS1786B::FrameValid(const Frame& frame)
{
    // A frame of zeros has the checksum 0 and would pass the comparison, so it is ruled out
    // separately.
    bool anyByte = false;
    for (uint8_t b : frame)
        anyByte = anyByte || b != 0;
    return anyByte && frame[kFrameSize - 1] == Checksum(frame);
}

bool PS1786B::ReplyMatches() const
{
    return m_reply[1] == m_command[1] && m_reply[2] == m_command[2];
}

QByteArray PS1786B::CommandBytes() const
{
    return QByteArray(reinterpret_cast<const char*>(m_command.data()), kFrameSize);
}

bool PS1786B::SetReply(const QByteArray& bytes)
{
    // A short reply leaves the previous one in place; bytes beyond one frame are ignored. The
    // checksum is not looked at here.
    if (bytes.size() < kFrameSize)
        return false;
    std::memcpy(m_reply.data(), bytes.constData(), kFrameSize);
    return true;
}

namespace {

uint32_t le(const PS1786B::Frame& f, int pos, int width)
{
    uint32_t v = 0;
    // Goes from the highest byte down, so E0 2E at pos gives 0x2EE0 = 12000.
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | f[size_t(pos + i)];
    return v;
}

// Bytes from first up to the first zero, at most count of them.
QString zeroEnded(const PS1786B::Frame& f, int first, int count)
{
    QByteArray t;
    for (int i = first; i < first + count && i < PS1786B::kFrameSize; ++i) {
        if (f[size_t(i)] == 0)
            break;
        t.append(char(f[size_t(i)]));
    }
    return QString::fromLatin1(t);
}

}  // namespace

PS1786BStatus DecodeStatus(const PS1786B::Frame& f)
{
    PS1786BStatus s;
    s.outputCurrentMa = uint16_t(le(f, 3, 2));
    s.outputVoltageMv = int32_t(le(f, 5, 4));
    s.state = f[9];
    s.currentSettingMa = uint16_t(le(f, 10, 2));
    s.maxVoltageMv = int32_t(le(f, 12, 4));
    s.voltageSettingMv = int32_t(le(f, 16, 4));
    s.keys = f[20];
    return s;
}

PS1786BInfo DecodeInfo(const PS1786B::Frame& reply)
{
    PS1786B::Frame f = reply;
    f[20] = 0;  // ends every text
    PS1786BInfo info;
    info.model = zeroEnded(f, 3, 5);
    // Two raw bytes shown as hex, not text; each pair of digits is followed by a space, the last
    // one too.
    info.firmware = BytesToHex(f.data() + 8, 2);
    info.serial = zeroEnded(f, 10, 10);
    return info;
}

QString BytesToHex(const uint8_t* bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    QString t;
    t.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        t += QLatin1Char(digits[bytes[i] >> 4]);
        t += QLatin1Char(digits[bytes[i] & 0x0F]);
        t += QLatin1Char(' ');
    }
    return t;
}

QString BytesToHex(const QByteArray& bytes)
{
    return BytesToHex(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
}

bool MilliUnits(double entry, int32_t* out)
{
    // On refusal *out is left untouched.
    if (!std::isfinite(entry) || entry < 0.0 || entry > 32.0)
        return false;
    const float single = static_cast<float>(entry);
    // Rounding the product to single precision comes before the cut: 1.4 as a float is slightly
    // below 1.4, and its product 1399.99998 rounds to 1400. Cutting the double directly would give
    // 1399.
    const float scaled = static_cast<float>(double(single) * 1000.0);
    *out = static_cast<int32_t>(std::trunc(scaled));
    return true;
}

void PS1786BReceiver::Append(const QByteArray& bytes)
{
    m_buf.append(bytes);
    // When the buffer is over its limit, the oldest bytes go.
    if (m_buf.size() > kCap)
        m_buf.remove(0, m_buf.size() - kCap);
}

bool PS1786BReceiver::Take(uint8_t address, uint8_t command, PS1786B::Frame* reply)
{
    // Each pass returns or shortens the buffer, so the loop ends. An incomplete frame stays for
    // the next call, and a bad one loses only its start byte, since a real frame may begin inside
    // it.
    for (;;) {
        const qsizetype start = m_buf.indexOf(char(PS1786B::kStart));
        if (start < 0) {
            m_buf.clear();
            return false;
        }
        if (start > 0)
            m_buf.remove(0, start);
        if (m_buf.size() < PS1786B::kFrameSize)
            return false;
        PS1786B::Frame f;
        std::memcpy(f.data(), m_buf.constData(), PS1786B::kFrameSize);
        if (!PS1786B::FrameValid(f)) {
            m_buf.remove(0, 1);  // not a frame here: look for the next start byte
            continue;
        }
        m_buf.remove(0, PS1786B::kFrameSize);
        if (f[1] == address && f[2] == command) {
            *reply = f;
            return true;
        }
        // A valid frame for another address or command is used up and only counted.
        ++m_stray;
    }
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

int Parse9130Numbers(const QByteArray& line, float out[3])
{
    const char* p = line.constData();
    const char* end = p + line.size();
    int count = 0;
    while (count < 3) {
        while (p < end && isBlank(*p))
            ++p;
        // from_chars accepts no leading plus sign, so it is skipped by hand.
        if (p < end && *p == '+')
            ++p;
        double v = 0;
        const auto r = std::from_chars(p, end, v, std::chars_format::general);
        // The limit keeps the value within the range of a float for the cast below.
        if (r.ec != std::errc() || !std::isfinite(v) || std::fabs(v) > 3.0e38)
            break;
        out[count++] = static_cast<float>(v);
        p = r.ptr;
        if (count == 3)
            break;
        while (p < end && isBlank(*p))
            ++p;
        // Without a comma the reading stops: "1.0, 2.0 3.0" returns 2 and leaves out[2] unwritten.
        if (p >= end || *p != ',')
            break;
        ++p;
    }
    return count;
}

QByteArray Output9130Command(int first, int second, int third)
{
    // Any nonzero argument counts as on: 1, 0, 5 gives "APP:OUT 1, 0, 1".
    return "APP:OUT " + QByteArray::number(first ? 1 : 0) + ", " + QByteArray::number(second ? 1 : 0) +
           ", " + QByteArray::number(third ? 1 : 0);
}
