// XMODEM (checksum or CRC) and XMODEM-1K receiving as protocol logic alone:
// XmodemReceiver is fed with bytes and clock readings and answers with bytes
// to send and data to store. No I/O, no Qt: easy to test and to fuzz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// ---------------------------------------------------------------------------
// Protocol bytes and block checks.
namespace xmodem {
constexpr unsigned char SOH = 0x01;
constexpr unsigned char STX = 0x02;
constexpr unsigned char EOT = 0x04;
constexpr unsigned char ACK = 0x06;
constexpr unsigned char NAK = 0x15;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1A;  // padding of the last block
constexpr unsigned char CRCSTART = 'C';

// CRC-16/XMODEM (polynomial 0x1021, initial value 0), as sent big-endian.
std::uint16_t Crc16(const unsigned char* p, std::size_t n, std::uint16_t crc = 0);
// Arithmetic sum of the bytes modulo 256.
unsigned char Checksum8(const unsigned char* p, std::size_t n);
}  // namespace xmodem

// Result codes of a transfer (0 is success).
enum TransferError : int {
    teOk = 0,
    teCancelled = -3001,       // cancelled here (CancelProtocol)
    teRemoteCancel = -3002,    // the other side sent CAN CAN
    teTimeout = -3003,         // no answer within the waits and retries
    teTooManyErrors = -3004,   // too many bad blocks in a row
    teSequence = -3005,        // a block out of order
    teFileWrite = -3006,       // the target file cannot be written
    teFileRead = -3007,        // the file to send cannot be read
    tePortLost = -3008,        // the port closed or failed during the transfer
    teNoPort = -3009,          // no open port to transfer on
    teBusy = -3010,            // a transfer is already running
    teNoData = -3011,          // an ASCII receive that got nothing at all
    teIncomplete = -3012,      // an ASCII receive that stopped before its end text
    teRefused = -3013,         // the other side answered the request with its refusal
};

// ---------------------------------------------------------------------------
// Waits and limits of an XMODEM receive.
struct XmodemConfig {
    bool crc = true;              // ask with 'C' (CRC-16) or NAK (checksum)
    bool stripPadding = true;     // drop trailing 0x1A of the last block
    int handshakeRetry = 20;      // handshake bytes sent before giving up
    int handshakeWaitMs = 990;    // between handshake bytes (18 ticks)
    int blockWaitMs = 5000;       // for the next block after an ACK or NAK
    int charWaitMs = 1000;        // between bytes inside a block
    int purgeQuietMs = 250;       // line quiet before a NAK after a bad block
    int eotWaitMs = 1000;         // for the repeated EOT after our NAK
    int maxBlockErrors = 20;      // bad or missing blocks in a row
    // The sender is given up once nothing at all has come for this long,
    // whatever the retries above still allow (0: no such limit). Counted
    // from the last byte received, so a slow line that still delivers is
    // never cut.
    int silenceLimitMs = 60000;
};

// XMODEM receiver logic. Time is in milliseconds of any monotonic clock.
class XmodemReceiver {
public:
    using Config = XmodemConfig;

    enum class State { Idle, Handshake, WaitHeader, InBlock, Purge, AfterEot, Done, Failed };

    XmodemReceiver() = default;
    explicit XmodemReceiver(const Config& cfg);

    void Start(std::int64_t nowMs);
    void Feed(const unsigned char* p, std::size_t n, std::int64_t nowMs);
    void Feed(const std::string& s, std::int64_t nowMs)
    {
        Feed(reinterpret_cast<const unsigned char*>(s.data()), s.size(), nowMs);
    }
    // Call when the clock reaches Deadline() (calling early does nothing).
    void Tick(std::int64_t nowMs);
    // Cancel from this side: CAN bytes go out, the result is teCancelled.
    void Cancel();
    // The line went dead: complete when only the EOT repeat was awaited,
    // else a failure (tePortLost).
    void LineLost();

    // The next clock reading Tick must see (the protocol's own wait or
    // the silence limit, whichever comes first).
    std::int64_t Deadline() const;
    State GetState() const { return state_; }
    bool Finished() const { return state_ == State::Done || state_ == State::Failed; }
    int Result() const { return result_; }
    // Bytes to put on the line (handshake, ACK, NAK, CAN), taken once.
    std::string TakeOutput();
    // Received data for the file, in order, taken once.
    std::string TakeData();
    // Data accepted so far (including what TakeData has not yet given).
    std::int64_t BytesReceived() const { return bytes_; }
    int BlocksReceived() const { return blocks_; }
    int ErrorCount() const { return totalErrors_; }
    // The clock reading of the last byte fed (the start before any came).
    std::int64_t LastByteMs() const { return lastByteMs_; }
    // Whether the last failure was the silence limit.
    bool GaveUpOnSilence() const { return silenceFailed_; }
    bool CrcMode() const { return cfg_.crc; }

private:
    void Fail(int code, bool sendCancel);
    void Nak(std::int64_t now);
    void BlockDone(std::int64_t now);
    void AcceptPending();
    void Complete();
    void EnterWaitHeader(std::int64_t now);

    Config cfg_;
    State state_ = State::Idle;
    int result_ = teOk;
    std::int64_t deadline_ = 0;
    std::int64_t purgeStart_ = 0;
    int handshakes_ = 0;
    int errors_ = 0;
    int totalErrors_ = 0;
    int blocks_ = 0;
    bool anyBlock_ = false;
    bool lastWasCan_ = false;
    unsigned char expected_ = 1;
    std::size_t need_ = 0;        // bytes of the current block still to come
    std::string block_;           // the current block: number, complement, data, check
    std::size_t dataSize_ = 0;
    std::string pending_;         // last accepted block, held back for padding strip
    std::string out_;
    std::string data_;
    std::int64_t bytes_ = 0;
    std::int64_t lastByteMs_ = 0;
    bool silenceFailed_ = false;
};

}  // namespace platform
