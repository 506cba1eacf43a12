/*
 * Receives a file over XMODEM as a state machine that does no input or output and reads no clock:
 * the caller passes in received bytes and the time. Start() queues the first handshake byte;
 * Feed() then gathers headers and blocks, BlockDone() checks each block and queues the answer, and
 * Tick() acts once Deadline() has passed. Replies and file data pile up in two buffers that
 * TakeOutput() and TakeData() empty. The newest good block is held back until another follows or
 * the transfer ends, because only the last one may lose its padding.
 */
#include "platform/Xmodem.h"

#include <algorithm>
#include <array>

namespace platform {

// ---------------------------------------------------------------------------
namespace xmodem {

namespace {
// Each entry is the CRC of one byte, worked out bit by bit from the top. For i = 1, seven shifts
// bring 0x0100 to 0x8000, and the eighth shifts the set bit out and leaves 0x1021.
std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ 0x1021)
                             : static_cast<std::uint16_t>(c << 1);
        t[static_cast<std::size_t>(i)] = c;
    }
    return t;
}
const std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();
}  // namespace

// The crc passed in is the running value, so feeding data in pieces, each with the last result,
// equals one call over the whole; n = 0 returns it unchanged.
std::uint16_t Crc16(const unsigned char* p, std::size_t n, std::uint16_t crc)
{
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

unsigned char Checksum8(const unsigned char* p, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += p[i];
    return static_cast<unsigned char>(sum & 0xFF);
}

}  // namespace xmodem

// ---------------------------------------------------------------------------
using namespace xmodem;

XmodemReceiver::XmodemReceiver(const Config& cfg) : cfg_(cfg) {}

void XmodemReceiver::Start(std::int64_t now)
{
    state_ = State::Handshake;
    result_ = teOk;
    // Counts the handshake byte queued below, so Tick() compares the number sent with the limit.
    handshakes_ = 1;
    errors_ = totalErrors_ = blocks_ = 0;
    anyBlock_ = lastWasCan_ = false;
    expected_ = 1;
    need_ = 0;
    block_.clear();
    pending_.clear();
    out_.clear();
    data_.clear();
    bytes_ = 0;
    lastByteMs_ = now;
    silenceFailed_ = false;
    out_.push_back(static_cast<char>(cfg_.crc ? CRCSTART : NAK));
    deadline_ = now + cfg_.handshakeWaitMs;
}

std::string XmodemReceiver::TakeOutput()
{
    std::string s;
    s.swap(out_);
    return s;
}

std::string XmodemReceiver::TakeData()
{
    std::string s;
    s.swap(data_);
    return s;
}

void XmodemReceiver::AcceptPending()
{
    data_ += pending_;
    pending_.clear();
}

// Strips only the held last block, back to its first byte that is not SUB; SUB bytes in earlier
// blocks are already in data_ and stay.
void XmodemReceiver::Complete()
{
    if (cfg_.stripPadding)
        while (!pending_.empty() && static_cast<unsigned char>(pending_.back()) == SUB)
            pending_.pop_back();
    AcceptPending();
    state_ = State::Done;
    result_ = teOk;
}

// The first outcome stands: once finished, a later failure changes nothing. The held block is
// still handed over, with its padding, so the caller gets every block that was acknowledged.
void XmodemReceiver::Fail(int code, bool sendCancel)
{
    if (Finished())
        return;
    AcceptPending();
    if (sendCancel)
        out_.append(8, static_cast<char>(CAN));
    state_ = State::Failed;
    result_ = code;
}

void XmodemReceiver::LineLost()
{
    if (state_ == State::AfterEot)
        Complete();  // the sender took a stray ACK for its EOT and left
    else if (state_ != State::Idle)
        Fail(tePortLost, false);
}

void XmodemReceiver::Cancel()
{
    if (state_ == State::Idle || Finished())
        return;
    Fail(teCancelled, true);
}

void XmodemReceiver::Nak(std::int64_t now)
{
    // Until the first block has come through, a repeated handshake byte
    // both asks for a resend and keeps the block check that was asked for.
    if (blocks_ == 0)
        out_.push_back(static_cast<char>(cfg_.crc ? CRCSTART : NAK));
    else
        out_.push_back(static_cast<char>(NAK));
    EnterWaitHeader(now);
}

void XmodemReceiver::EnterWaitHeader(std::int64_t now)
{
    state_ = State::WaitHeader;
    lastWasCan_ = false;
    deadline_ = now + cfg_.blockWaitMs;
}

// block_ holds the number, its complement, the data and the check. With 128 data bytes and CRC
// that is 132 bytes, the CRC at offsets 130 and 131, high byte first.
void XmodemReceiver::BlockDone(std::int64_t now)
{
    const auto* b = reinterpret_cast<const unsigned char*>(block_.data());
    const unsigned char num = b[0];
    const unsigned char inv = b[1];
    const unsigned char* data = b + 2;
    // Block 1 arrives as 0x01 and 0xFE, which give 0xFF; a damaged number fails here before it is
    // compared with the expected one.
    bool ok = static_cast<unsigned char>(num ^ inv) == 0xFF;
    if (ok) {
        if (cfg_.crc) {
            std::uint16_t crc = Crc16(data, dataSize_);
            std::uint16_t got = static_cast<std::uint16_t>((b[2 + dataSize_] << 8) | b[3 + dataSize_]);
            ok = crc == got;
        } else {
            ok = Checksum8(data, dataSize_) == b[2 + dataSize_];
        }
    }
    if (!ok) {
        ++errors_;
        ++totalErrors_;
        if (errors_ >= cfg_.maxBlockErrors) {
            Fail(teTooManyErrors, true);
            return;
        }
        // The NAK waits until the line is quiet, otherwise leftover bytes of the bad block could
        // be read as headers.
        state_ = State::Purge;
        purgeStart_ = now;
        deadline_ = now + cfg_.purgeQuietMs;
        return;
    }
    if (num == expected_) {
        // The previous block must move to data_ first, since the next line overwrites it.
        AcceptPending();
        pending_.assign(reinterpret_cast<const char*>(data), dataSize_);
        bytes_ += static_cast<std::int64_t>(dataSize_);
        ++expected_;
        ++blocks_;
        // Only a new good block clears the run of errors; a repeated one does not, and
        // totalErrors_ keeps counting.
        errors_ = 0;
        out_.push_back(static_cast<char>(ACK));
        EnterWaitHeader(now);
    } else if (num == static_cast<unsigned char>(expected_ - 1)) {
        // Our ACK was lost and the sender repeats the block.
        out_.push_back(static_cast<char>(ACK));
        EnterWaitHeader(now);
    } else {
        // Any other number means a block was missed, and a NAK could not bring it back, so the
        // transfer ends.
        Fail(teSequence, true);
    }
}

void XmodemReceiver::Feed(const unsigned char* p, std::size_t n, std::int64_t now)
{
    // Any byte, even noise, restarts the silence limit.
    if (n > 0 && state_ != State::Idle && !Finished())
        lastByteMs_ = now;
    std::size_t i = 0;
    while (i < n && !Finished()) {
        switch (state_) {
        case State::Idle:
        case State::Done:
        case State::Failed:
            return;
        case State::Handshake:
        case State::WaitHeader:
        case State::AfterEot: {
            unsigned char c = p[i++];
            if (c == SOH || c == STX) {
                // The size is set per header, so a sender may mix 128 and 1024 byte blocks.
                dataSize_ = c == SOH ? 128 : 1024;
                need_ = 2 + dataSize_ + (cfg_.crc ? 2 : 1);
                block_.clear();
                block_.reserve(need_);
                state_ = State::InBlock;
                anyBlock_ = true;
                lastWasCan_ = false;
                deadline_ = now + cfg_.charWaitMs;
            } else if (c == EOT) {
                lastWasCan_ = false;
                if (state_ == State::AfterEot) {
                    out_.push_back(static_cast<char>(ACK));
                    Complete();
                } else {
                    // A single EOT may be a damaged byte: ask once more.
                    out_.push_back(static_cast<char>(NAK));
                    state_ = State::AfterEot;
                    deadline_ = now + cfg_.eotWaitMs;
                }
            } else if (c == CAN) {
                // Cancelling takes two CAN in a row, as a single one may be line noise.
                if (lastWasCan_) {
                    Fail(teRemoteCancel, false);
                    return;
                }
                lastWasCan_ = true;
            } else {
                lastWasCan_ = false;  // noise between blocks
            }
            break;
        }
        case State::InBlock: {
            // Blocks may arrive in any split. With 132 bytes needed, chunks of 100 and 50 give 100
            // and 32; the other 18 go to the state that BlockDone() leaves.
            std::size_t take = std::min(need_, n - i);
            block_.append(reinterpret_cast<const char*>(p + i), take);
            i += take;
            need_ -= take;
            deadline_ = now + cfg_.charWaitMs;
            if (need_ == 0)
                BlockDone(now);
            break;
        }
        case State::Purge:
            i = n;  // everything until the line is quiet is dropped
            // Each chunk extends the purge, but never past blockWaitMs from its start, so steady
            // noise cannot hold off the NAK forever.
            deadline_ = std::min<std::int64_t>(now + cfg_.purgeQuietMs, purgeStart_ + cfg_.blockWaitMs);
            break;
        }
    }
}

// The earlier of the state's own deadline and the silence limit, so a caller sleeping until then
// misses neither.
std::int64_t XmodemReceiver::Deadline() const
{
    if (cfg_.silenceLimitMs > 0 && state_ != State::Idle && !Finished())
        return std::min(deadline_, lastByteMs_ + cfg_.silenceLimitMs);
    return deadline_;
}

void XmodemReceiver::Tick(std::int64_t now)
{
    if (Finished() || state_ == State::Idle)
        return;
    if (cfg_.silenceLimitMs > 0 && now - lastByteMs_ >= cfg_.silenceLimitMs) {
        // The sender has said nothing for the whole limit: no retry is
        // heard, so none is sent. A sender that only missed the EOT
        // repeat had finished.
        if (state_ == State::AfterEot) {
            Complete();
            return;
        }
        Fail(teTimeout, true);
        silenceFailed_ = true;
        return;
    }
    if (now < deadline_)
        return;
    switch (state_) {
    case State::Handshake:
        // With handshakeRetry at 10, ten handshake bytes go out in all, and the transfer fails
        // when the wait after the tenth runs out.
        if (handshakes_ >= cfg_.handshakeRetry) {
            Fail(teTimeout, true);
            return;
        }
        ++handshakes_;
        out_.push_back(static_cast<char>(cfg_.crc ? CRCSTART : NAK));
        deadline_ = now + cfg_.handshakeWaitMs;
        break;
    case State::WaitHeader:
    case State::InBlock:
        ++errors_;
        ++totalErrors_;
        if (errors_ >= cfg_.maxBlockErrors) {
            // Must run before state_ changes: silence between blocks is reported as a timeout, a
            // block that broke off as too many errors.
            Fail(state_ == State::WaitHeader ? teTimeout : teTooManyErrors, true);
            return;
        }
        Nak(now);
        break;
    case State::Purge:
        // BlockDone() already counted this error, so it is not counted again.
        Nak(now);
        break;
    case State::AfterEot:
        // The sender did not repeat its EOT: the file was complete.
        Complete();
        break;
    default:
        break;
    }
}

}  // namespace platform
