// Timing of our work against a peer program doing the same work, on a
// machine that other jobs share: the two run in turn, and which of them
// runs first changes from pair to pair (ours, peer; peer, ours; ...), so
// neither always finds the caches the other left. Each pair gives one
// ratio ours / peer, and the median of the ratios is the figure. A pair shares the machine's load of its moment, so
// the median says more than two separate averages.
//
// Processes are started with posix_spawn, which does not copy the
// starting process's memory, so a bench holding large documents does not
// slow the peer down.
#pragma once

#include "QuickRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pairtiming {

// The other build of a program named by KESTROM_BENCH_PROGRAM (an older
// one, to compare before and after with the same bench); "" when none is.
inline std::string OtherProgram() {
    const char* other = std::getenv("KESTROM_BENCH_PROGRAM");
    return other && *other ? std::string(other) : std::string();
}

// The program measured: the other build when one is named, else builtIn.
inline std::string ProgramOr(const std::string& builtIn) {
    const std::string other = OtherProgram();
    return other.empty() ? builtIn : other;
}

// The bytes of a file (empty when it cannot be read).
inline std::string FileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Starts argv (argv[0] looked up on PATH) with stdout and stderr to
// /dev/null and does not wait; the child's id, or -1.
inline pid_t SpawnProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Runs argv (argv[0] looked up on PATH) with stdout and stderr to
// /dev/null; seconds of wall time, or -1 when it could not run or failed.
inline double RunProcess(const std::vector<std::string>& args) {
    const double t0 = Now();
    const pid_t pid = SpawnProcess(args);
    if (pid < 0) return -1.0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const double t = Now() - t0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1.0;
}

// What a finished child cost: wall time from the start the caller gives,
// and the processor time it used (user + system, its own children too).
struct ProcessCost {
    double wall = -1.0;
    double cpu = -1.0;
    double peakMiB = -1.0;  // its peak resident memory
    bool ok = false;  // ended by itself with status 0
};

// Waits for the child (blocking) and returns its cost.
inline ProcessCost ReapProcess(pid_t pid, double startedAt) {
    ProcessCost c;
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    c.wall = Now() - startedAt;
    c.cpu = double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec * 1e-6 + double(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec * 1e-6;
    c.peakMiB = double(ru.ru_maxrss) / 1024.0;
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return c;
}

// Runs argv to its end: wall and processor time.
inline ProcessCost RunProcessCost(const std::vector<std::string>& args) {
    const double t0 = Now();
    const pid_t pid = SpawnProcess(args);
    if (pid < 0) return {};
    return ReapProcess(pid, t0);
}

// The machine's one-minute load average now (-1 when it cannot be read).
inline double LoadNow() {
    double l[3] = {-1, -1, -1};
    return getloadavg(l, 3) >= 1 ? l[0] : -1.0;
}

// "load 3.10-4.20": the one-minute load averages at a run's start and end,
// printed beside every figure so a figure is read with its load.
inline std::string LoadText(double from, double to) {
    char b[64];
    std::snprintf(b, sizeof b, "load %.2f-%.2f", std::min(from, to), std::max(from, to));
    return b;
}

// Said in the benches' headings.
inline const char* OrderText() { return "ours first in every other pair"; }

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

struct Result {
    std::vector<double> ours, peer, ratios;
    bool ok = true;
    double loadFrom = -1, loadTo = -1;  // one-minute load averages at the start and the end
    std::string Load() const { return LoadText(loadFrom, loadTo); }
    double OursMedian() const { return Median(ours); }
    double PeerMedian() const { return Median(peer); }
    double RatioMedian() const { return Median(ratios); }
};

// `pairs` pairs, ours first in the even ones (the first, the third, ...)
// and the peer first in the others; a first unmeasured pair warms the
// caches. Each function returns seconds, or a negative value on failure.
// The quick run (QuickRun.h) times one pair.
inline Result RunPairs(int pairs, const std::function<double()>& ours, const std::function<double()>& peer) {
    Result r;
    r.loadFrom = LoadNow();
    auto done = [&r](bool ok) {
        r.ok = ok;
        r.loadTo = LoadNow();
        return r;
    };
    pairs = quickrun::Rounds(pairs);
    if (ours() < 0 || peer() < 0) return done(false);
    for (int i = 0; i < pairs; ++i) {
        double a = 0, b = 0;
        if (i % 2 == 0) {
            a = ours();
            b = peer();
        } else {
            b = peer();
            a = ours();
        }
        if (a < 0 || b <= 0) return done(false);
        r.ours.push_back(a);
        r.peer.push_back(b);
        r.ratios.push_back(a / b);
    }
    return done(true);
}

// One line: what, both medians in ms, the median ratio and the goal.
inline void Print(const char* what, const char* peerName, const Result& r, double goal) {
    if (!r.ok) {
        std::printf("%-34s  could not be measured (ours or %s failed)\n", what, peerName);
        return;
    }
    const double ratio = r.RatioMedian();
    std::printf("%-34s  ours %8.1f ms  %-16s %8.1f ms  ours/peer %5.2f  (goal <= %.2f: %s)  %s\n", what,
                r.OursMedian() * 1e3, peerName, r.PeerMedian() * 1e3, ratio, goal, ratio <= goal ? "met" : "missed",
                r.Load().c_str());
}

// The same for a figure printed with no goal.
inline void PrintNoGoal(const char* what, const char* peerName, const Result& r) {
    if (!r.ok) {
        std::printf("%-34s  could not be measured (ours or %s failed)\n", what, peerName);
        return;
    }
    std::printf("%-34s  ours %8.1f ms  %-16s %8.1f ms  ours/peer %5.2f  (printed, no goal)  %s\n", what,
                r.OursMedian() * 1e3, peerName, r.PeerMedian() * 1e3, r.RatioMedian(), r.Load().c_str());
}

}  // namespace pairtiming
