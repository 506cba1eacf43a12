/*
 * Passes bytes both ways between an upstream descriptor and a new pseudo-terminal, spoiling them
 * at chosen offsets. Start() prepares the descriptors and faults before its thread exists; Loop()
 * then sends each chunk through Apply() and WriteAll(). Index 0 is the way to the slave, index 1
 * the way upstream. Stop() joins the thread before it closes the descriptors, because the loop
 * still uses them.
 */
#include "tools/gaugesim/FaultRelay.h"

#include "tools/gaugesim/FreshPty.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <climits>

namespace gaugesim {

namespace {
// Raw mode keeps the terminal layer from echoing or translating bytes, which would shift the fault
// offsets.
void MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
}

// A write may take only part of the data, so it repeats from where it got to. When the descriptor
// is full it waits up to 50 ms for room and tries again.
bool WriteAll(int fd, const std::string& s)
{
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t w = ::write(fd, s.data() + off, s.size() - off);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 50);
                continue;
            }
            return false;
        }
        off += static_cast<std::size_t>(w);
    }
    return true;
}
}  // namespace

FaultRelay::~FaultRelay() { Stop(); }

int FaultRelay::OpenRaw(const std::string& path)
{
    // O_NOCTTY keeps the opened port from becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd))
        MakeRaw(fd);
    return fd;
}

// The slave is handed back open, and the relay keeps it so: otherwise the master would report a
// hang-up whenever the last client closed its end.
int FaultRelay::MakePty(std::string& slavePath, int& slaveFd)
{
    int m = -1, s = -1;
    char name[PATH_MAX] = {0};
    PassedPtys passed;
    for (int attempt = 0;; ++attempt) {
        if (attempt == kPtyTries || ::openpty(&m, &s, name, nullptr, nullptr) != 0)
            return -1;
        if (!PortLockClaims(name))
            break;
        ::close(s);
        // Keeping the rejected master holds its name in use, so the next openpty() cannot return
        // it again.
        passed.Keep(m);
    }
    MakeRaw(s);
    ::fcntl(m, F_SETFD, FD_CLOEXEC);
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
    slavePath = name;
    slaveFd = s;
    return m;
}

// Takes ownership of upstreamFd, also when it returns false: the next Stop() or the destructor
// closes it. Offsets count from zero again on each start.
bool FaultRelay::Start(int upstreamFd, std::vector<Fault> toSlave, std::vector<Fault> toUpstream)
{
    Stop();
    up_ = upstreamFd;
    if (up_ >= 0 && isatty(up_))
        MakeRaw(up_);
    master_ = MakePty(slavePath_, slaveKeep_);
    if (master_ < 0 || up_ < 0)
        return false;
    faults_[0] = std::move(toSlave);
    faults_[1] = std::move(toUpstream);
    done_[0].assign(faults_[0].size(), false);
    done_[1].assign(faults_[1].size(), false);
    counts_[0] = counts_[1] = 0;
    faultsDone_ = 0;
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void FaultRelay::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&up_, &master_, &slaveKeep_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

// Offsets count input bytes since Start(), so a fault lands on the same byte however the stream is
// cut into chunks. Each fault fires once.
std::string FaultRelay::Apply(int dir, const char* p, long n)
{
    std::string out;
    const long long base = counts_[dir].load();
    for (long i = 0; i < n; ++i) {
        const long long off = base + i;
        char c = p[i];
        bool keep = true;
        for (std::size_t f = 0; f < faults_[dir].size(); ++f) {
            const Fault& ft = faults_[dir][f];
            if (done_[dir][f])
                continue;
            // Drop with at 10 and len 3 removes bytes 10, 11 and 12 and is done at 12, even if
            // they come in separate chunks.
            if (ft.kind == Fault::Drop && off >= ft.at && off < ft.at + ft.len) {
                keep = false;
                if (off == ft.at + ft.len - 1) {
                    done_[dir][f] = true;
                    ++faultsDone_;
                }
            } else if (off == ft.at && ft.kind == Fault::Flip) {
                // The byte changes but stays in place: 0x41 becomes 0x1B.
                c = static_cast<char>(c ^ 0x5A);
                done_[dir][f] = true;
                ++faultsDone_;
            } else if (off == ft.at && ft.kind == Fault::Extra) {
                // Goes in ahead of the byte at this offset, and the added bytes do not move later
                // offsets.
                out.append(static_cast<std::size_t>(ft.len), '\x7E');
                done_[dir][f] = true;
                ++faultsDone_;
            }
        }
        if (keep)
            out.push_back(c);
    }
    counts_[dir] += n;
    return out;
}

void FaultRelay::Loop()
{
    char buf[8192];
    while (!stop_) {
        pollfd fds[2] = {{up_, POLLIN, 0}, {master_, POLLIN, 0}};
        // The 20 ms limit lets the loop notice stop_ on a quiet line.
        int r = ::poll(fds, 2, 20);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (r == 0)
            continue;
        bool idle = true;
        if (fds[0].revents & POLLIN) {
            long n = ::read(up_, buf, sizeof buf);
            if (n > 0) {
                idle = false;
                WriteAll(master_, Apply(0, buf, n));
            }
        }
        if (fds[1].revents & POLLIN) {
            long n = ::read(master_, buf, sizeof buf);
            if (n > 0) {
                idle = false;
                WriteAll(up_, Apply(1, buf, n));
            }
        }
        if (idle)
            ::usleep(2000);  // a hang-up on one side: do not spin
    }
}

}  // namespace gaugesim
