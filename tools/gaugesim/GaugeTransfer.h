// The simulated gauge's side of a memory transfer: an XMODEM / XMODEM-1K
// sender and an ASCII (Intel HEX text) sender, each as plain logic fed with
// the bytes the computer sends and with clock readings, plus the faults a
// test can ask for (a flipped byte, lost bytes, extra bytes, a stall, a
// hang-up) at a chosen block.
#pragma once

#include <cstdint>
#include <string>

namespace gaugesim {

// Faults of one transfer. Block numbers count the blocks of the transfer
// from 1; each fault strikes the first sending of that block only (a stall
// and a hang-up are for good).
struct TransferFaults {
    int flipAtBlock = 0;        // one data byte inverted
    int dropAtBlock = 0;        // five bytes of the block lost
    int extraAtBlock = 0;       // three stray bytes inside the block
    int stallAtBlock = 0;       // the gauge stops sending and answering
    int disconnectAtBlock = 0;  // half the block, then the line goes dead
    // The transfer's end (EOT; the end record of a text) comes once this
    // block was taken, as if it were the last: each block sent is good.
    int endAfterBlock = 0;
    // This many lines of a text, from block loseAtBlock on, never go out;
    // the rest, its end record included, does.
    int loseAtBlock = 0;
    int linesLost = 1;
    bool Any() const
    {
        return flipAtBlock || dropAtBlock || extraAtBlock || stallAtBlock || disconnectAtBlock || endAfterBlock
               || loseAtBlock;
    }
};

class XmodemSender {
public:
    // oneK: 1024-byte blocks (with CRC) where the data allow, 128-byte ones
    // for the rest of the file.
    XmodemSender(std::string data, bool oneK, TransferFaults faults = {});

    void SetStartWaitMs(int ms) { startWaitMs_ = ms; }
    void SetAnswerWaitMs(int ms) { answerWaitMs_ = ms; }
    void SetRetries(int n) { retries_ = n; }

    void Start(std::int64_t nowMs);
    void Feed(const unsigned char* p, std::size_t n, std::int64_t nowMs);
    void Feed(const std::string& s, std::int64_t nowMs)
    {
        Feed(reinterpret_cast<const unsigned char*>(s.data()), s.size(), nowMs);
    }
    void Tick(std::int64_t nowMs);
    std::int64_t Deadline() const { return deadline_; }
    std::string TakeOutput();

    bool Finished() const { return state_ == State::Done || state_ == State::Failed; }
    bool Succeeded() const { return state_ == State::Done; }
    bool Stalled() const { return state_ == State::Stalled; }
    bool WantsHangUp() const { return hangUp_; }
    int BlocksSent() const { return blocksSent_; }
    int Resends() const { return resends_; }
    bool CrcMode() const { return crc_; }

private:
    enum class State { Idle, WaitStart, WaitAck, WaitEotAck, Stalled, Done, Failed };
    void SendBlock(bool again, std::int64_t now);
    void SendEot(std::int64_t now);
    void Retry(std::int64_t now);
    void Fail();

    std::string data_;
    bool oneK_;
    TransferFaults faults_;
    bool crc_ = true;
    State state_ = State::Idle;
    std::size_t pos_ = 0;         // start of the block being sent
    std::size_t blockLen_ = 0;
    int blockIndex_ = 0;          // 1-based index of the block being sent
    unsigned char seq_ = 1;
    int tries_ = 0;
    int retries_ = 10;
    int startWaitMs_ = 60000;
    int answerWaitMs_ = 10000;
    int blocksSent_ = 0;
    int resends_ = 0;
    bool lastCan_ = false;
    bool hangUp_ = false;
    std::int64_t deadline_ = 0;
    std::string out_;
};

// One Intel HEX data record line for up to 255 bytes at a 16-bit offset.
std::string HexRecord(std::uint16_t offset, const unsigned char* p, std::size_t n,
                      unsigned char type = 0);
// A memory range as the gauge's Intel HEX upload answers it: 16-byte data
// records (with an extended segment record at every 64 KiB step when the
// range crosses one) and the end record, lines ended by CR LF.
std::string HexUpload(const std::string& memory, std::uint32_t first, std::uint32_t last);

}  // namespace gaugesim
