/*
 * Sends data to an XMODEM receiver and formats memory as Intel HEX text. The sender does no I/O
 * and reads no clock: the caller passes received bytes to Feed, calls Tick so that deadlines are
 * noticed, and collects the bytes to send with TakeOutput. Start comes first; the receiver's
 * opening byte then picks the check method, and each ACK leads to the next block or to the end
 * mark, whose own ACK completes the transfer. Requested faults are worked into a block's first
 * sending. The HEX functions keep no state.
 */
#include "tools/gaugesim/GaugeTransfer.h"

#include <algorithm>
#include <cstdio>

namespace gaugesim {

namespace {
constexpr unsigned char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

// CRC with polynomial 0x1021, high bit first, starting from zero and with no final inversion; the
// text "123456789" gives 0x31C3.
std::uint16_t Crc16(const unsigned char* p, std::size_t n)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}
}  // namespace

XmodemSender::XmodemSender(std::string data, bool oneK, TransferFaults faults)
    : data_(std::move(data)), oneK_(oneK), faults_(faults)
{
}

std::string XmodemSender::TakeOutput()
{
    std::string s;
    // The swap empties out_, so each byte is handed over once.
    s.swap(out_);
    return s;
}

void XmodemSender::Start(std::int64_t now)
{
    state_ = State::WaitStart;
    pos_ = 0;
    blockIndex_ = 0;
    seq_ = 1;
    tries_ = 0;
    deadline_ = now + startWaitMs_;
}

void XmodemSender::Fail()
{
    // Two CANs, because a single one could be line noise; Feed likewise needs two in a row before
    // it gives up.
    out_.append(2, static_cast<char>(CAN));
    state_ = State::Failed;
}

void XmodemSender::SendBlock(bool again, std::int64_t now)
{
    if (!again) {
        ++blockIndex_;
        std::size_t left = data_.size() - pos_;
        // A large block goes out only when it can be filled. In 1K mode with CRC, 1500 bytes
        // become one block of 1024 and four of 128, the last holding 92 data bytes and 36 of
        // padding. A resend keeps the length chosen here.
        blockLen_ = (oneK_ && crc_ && left >= 1024) ? 1024 : 128;
        tries_ = 0;
    } else {
        ++resends_;
    }
    std::string frame;
    frame.push_back(static_cast<char>(blockLen_ == 1024 ? STX : SOH));
    frame.push_back(static_cast<char>(seq_));
    frame.push_back(static_cast<char>(0xFF - seq_));
    std::string body = data_.substr(pos_, blockLen_);
    // The protocol carries no file length, so the receiver gets the 0x1A padding along with the
    // data.
    body.resize(blockLen_, static_cast<char>(0x1A));
    frame += body;
    const auto* b = reinterpret_cast<const unsigned char*>(body.data());
    if (crc_) {
        std::uint16_t c = Crc16(b, body.size());
        frame.push_back(static_cast<char>(c >> 8));
        frame.push_back(static_cast<char>(c & 0xFF));
    } else {
        unsigned sum = 0;
        for (unsigned char ch : body)
            sum += ch;
        frame.push_back(static_cast<char>(sum & 0xFF));
    }
    // Faults come after the check value is computed, so a changed byte no longer matches it. A
    // resend rebuilds the frame from data_ and goes out intact.
    const bool firstTime = !again;
    if (firstTime && blockIndex_ == faults_.stallAtBlock) {
        state_ = State::Stalled;
        return;
    }
    if (firstTime && blockIndex_ == faults_.disconnectAtBlock) {
        out_ += frame.substr(0, frame.size() / 2);
        hangUp_ = true;
        state_ = State::Stalled;
        return;
    }
    if (firstTime && blockIndex_ == faults_.flipAtBlock)
        frame[10] = static_cast<char>(frame[10] ^ 0xFF);
    if (firstTime && blockIndex_ == faults_.dropAtBlock)
        frame.erase(40, 5);
    if (firstTime && blockIndex_ == faults_.extraAtBlock)
        frame.insert(20, "\x7F\x55\xAA", 3);
    out_ += frame;
    ++blocksSent_;
    state_ = State::WaitAck;
    deadline_ = now + answerWaitMs_;
}

void XmodemSender::SendEot(std::int64_t now)
{
    out_.push_back(static_cast<char>(EOT));
    state_ = State::WaitEotAck;
    deadline_ = now + answerWaitMs_;
}

void XmodemSender::Retry(std::int64_t now)
{
    // Timeouts and NAKs draw on the same count, which restarts with each new block and at the end
    // mark. With 10 retries, the eleventh failure cancels the transfer.
    if (++tries_ > retries_) {
        Fail();
        return;
    }
    if (state_ == State::WaitEotAck)
        SendEot(now);
    else
        SendBlock(true, now);
}

void XmodemSender::Feed(const unsigned char* p, std::size_t n, std::int64_t now)
{
    for (std::size_t i = 0; i < n && !Finished(); ++i) {
        const unsigned char c = p[i];
        if (state_ == State::Stalled)
            return;
        // lastCan_ outlives the call, so a pair of CANs split across two Feed calls still cancels;
        // any other byte between them clears it.
        if (c == CAN) {
            if (lastCan_) {
                state_ = State::Failed;
                return;
            }
            lastCan_ = true;
            continue;
        }
        lastCan_ = false;
        switch (state_) {
        case State::WaitStart:
            if (c == 'C' || c == NAK) {
                // Must be set before SendBlock, which uses it for both the block length and the
                // trailer.
                crc_ = c == 'C';
                if (data_.empty())
                    SendEot(now);
                else
                    SendBlock(false, now);
            }
            break;
        case State::WaitAck:
            if (c == ACK) {
                // Advances by the padded length, so pos_ can pass the end of the data; the test
                // below therefore uses >=.
                pos_ += blockLen_;
                seq_ = static_cast<unsigned char>(seq_ + 1);
                if (pos_ >= data_.size() || blockIndex_ == faults_.endAfterBlock) {
                    tries_ = 0;
                    SendEot(now);
                } else {
                    SendBlock(false, now);
                }
            } else if (c == NAK || c == 'C') {
                Retry(now);
            }
            break;
        case State::WaitEotAck:
            if (c == ACK)
                state_ = State::Done;
            else if (c == NAK)
                Retry(now);
            break;
        default:
            break;
        }
    }
}

void XmodemSender::Tick(std::int64_t now)
{
    if (Finished() || state_ == State::Stalled || state_ == State::Idle || now < deadline_)
        return;
    // Nothing has been sent yet that could be repeated, so a receiver that never opens ends the
    // transfer at once.
    if (state_ == State::WaitStart) {
        Fail();
        return;
    }
    Retry(now);
}

std::string HexRecord(std::uint16_t offset, const unsigned char* p, std::size_t n, unsigned char type)
{
    char buf[16];
    std::string s = ":";
    unsigned sum = static_cast<unsigned>(n) + (offset >> 8) + (offset & 0xFF) + type;
    std::snprintf(buf, sizeof buf, "%02X%04X%02X", static_cast<unsigned>(n), offset, type);
    s += buf;
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", p[i]);
        s += buf;
        sum += p[i];
    }
    // Makes all bytes of the record sum to zero modulo 256. For ":020000021000" the sum is 0x14
    // and the check byte 0xEC; the outer mask turns 0x100 into 00.
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    s += buf;
    return s;
}

// Both ends of the range are included, and a range with first above last yields just the end
// record.
std::string HexUpload(const std::string& memory, std::uint32_t first, std::uint32_t last)
{
    std::string out;
    if (first <= last) {
        std::uint32_t segBase = 0xFFFFFFFFu;
        for (std::uint32_t a = first; a <= last;) {
            const std::uint32_t base = a & 0xFFFF0000u;
            if (base != segBase) {
                // Readers assume base 0 until told otherwise, so a range starting in the first 64
                // KiB needs no segment record there. Base 0x10000 is sent as segment 0x1000, in
                // units of 16 bytes.
                if (base != 0 || segBase != 0xFFFFFFFFu) {
                    const std::uint16_t seg = static_cast<std::uint16_t>(base >> 4);
                    const unsigned char v[2] = {static_cast<unsigned char>(seg >> 8),
                                                static_cast<unsigned char>(seg & 0xFF)};
                    out += HexRecord(0, v, 2, 2) + "\r\n";
                }
                segBase = base;
            }
            // Records end on 16-byte boundaries, so the first may be short: 0x0A to 0x25 is sent
            // as 6, 16 and 6 bytes.
            std::uint32_t end = std::min<std::uint32_t>(last, (a | 0x0F));
            end = std::min<std::uint32_t>(end, base | 0xFFFFu);
            unsigned char buf[16];
            std::size_t n = 0;
            for (std::uint32_t x = a; x <= end; ++x)
                buf[n++] = x < memory.size() ? static_cast<unsigned char>(memory[x]) : 0xFF;
            out += HexRecord(static_cast<std::uint16_t>(a & 0xFFFF), buf, n) + "\r\n";
            if (end == 0xFFFFFFFFu)
                break;
            a = end + 1;
        }
    }
    out += ":00000001FF\r\n";
    return out;
}

}  // namespace gaugesim
