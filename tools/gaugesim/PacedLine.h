// When bytes sent on a line of a given rate have crossed it: 10 bits a
// byte (start, 8 data, stop). A stretch of back-to-back bytes starts when
// the line was idle; every chunk is due when the stretch's bytes so far
// have crossed, reckoned from the stretch's start, so nothing is rounded
// away chunk by chunk (a block of 1029 bytes at 115200 baud takes its
// 89.32 ms, and a run of them adds up exactly). Times in nanoseconds of
// the caller's steady clock.
#pragma once

#include <cstdint>

namespace gaugesim {

class PacedLine {
public:
    explicit PacedLine(int baud = 0) : baud_(baud) {}
    void SetBaud(int baud) { baud_ = baud; }
    int Baud() const { return baud_; }

    // Sends `bytes` at `nowNs`; returns when their last bit has crossed.
    int64_t Send(int64_t nowNs, int64_t bytes)
    {
        if (baud_ <= 0)
            return nowNs;
        if (nowNs >= freeNs_) {
            originNs_ = nowNs;
            bytes_ = 0;
        }
        bytes_ += bytes;
        freeNs_ = originNs_ + (bytes_ * 10 * 1000000000LL + baud_ - 1) / baud_;
        return freeNs_;
    }
    // When the line is free again (0: never used or reset).
    int64_t FreeNs() const { return freeNs_; }
    // Forgets what was sent (a transfer that ended).
    void Reset() { freeNs_ = originNs_ = bytes_ = 0; }

private:
    int baud_ = 0;
    int64_t originNs_ = 0;
    int64_t bytes_ = 0;
    int64_t freeNs_ = 0;
};

}  // namespace gaugesim
