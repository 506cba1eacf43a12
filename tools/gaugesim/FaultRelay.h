// A pseudo-terminal line with faults: bytes between an outside file
// descriptor (a serial device, a socat pty, the simulated gauge) and a fresh
// pseudo-terminal whose slave a program opens as its serial port. A thread
// copies both ways and, once each, flips, drops or adds bytes at given
// offsets of either direction. Used by tests and benchmarks to put a bad
// line between two peers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gaugesim {

class FaultRelay {
public:
    struct Fault {
        enum Kind { Flip, Drop, Extra } kind = Flip;
        long long at = 0;  // offset in that direction's byte stream
        int len = 1;       // bytes dropped or added
    };

    FaultRelay() = default;
    ~FaultRelay();
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    // Takes ownership of upstreamFd (set to raw mode here when it is a
    // terminal). toSlave faults strike bytes going to the slave side,
    // toUpstream bytes coming from it. False when no pty could be made.
    bool Start(int upstreamFd, std::vector<Fault> toSlave, std::vector<Fault> toUpstream = {});
    // Path of the slave side (for QSerialPort or open()).
    std::string SlavePath() const { return slavePath_; }
    void Stop();

    long long BytesToSlave() const { return counts_[0].load(); }
    long long BytesToUpstream() const { return counts_[1].load(); }
    int FaultsDone() const { return faultsDone_.load(); }

    // Opens a path (a tty or a pty link) read-write, non-controlling, raw.
    static int OpenRaw(const std::string& path);
    // Makes a pty pair with a raw slave; returns the master, fills the
    // slave path and keeps the slave open in slaveFd (so the master never
    // sees a hang-up while no one else has the slave open).
    static int MakePty(std::string& slavePath, int& slaveFd);

private:
    void Loop();
    std::string Apply(int dir, const char* p, long n);

    int up_ = -1;
    int master_ = -1;
    int slaveKeep_ = -1;
    std::string slavePath_;
    std::vector<Fault> faults_[2];
    std::vector<bool> done_[2];
    std::atomic<long long> counts_[2] = {0, 0};
    std::atomic<int> faultsDone_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace gaugesim
