// The program as a user starts it: `kestrom /OF:<file>` (or any other
// command line) as a whole process, from its start until it says that the
// window, or the document in it, has been painted. The program marks that
// moment itself when KESTROM_REPORT_SHOWN is set: one line on its standard
// output, "kestrom shown: main window" or "kestrom shown: document <file>"
// (platform/ui/ShownReport.h); the time ends when that line arrives, not
// at a guess of when the program fell idle (a timer that wakes it after
// the paint does not move the end). A program that waits for its user then
// has its peak and present resident memory read and is killed.
//
// Another build of the program can be timed this way when it prints the
// same line.
#pragma once

#include "PairTiming.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace programopen {

struct Shown {
    pairtiming::ProcessCost cost;  // wall: start to its line; cpu: all of its threads
    double residentMiB = -1.0;     // resident memory when its line came
};

namespace detail {

inline long StatusKb(pid_t pid, const char* key)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    long kb = -1;
    if (FILE* f = std::fopen(path, "r")) {
        char line[256];
        const size_t n = std::strlen(key);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
                kb = std::atol(line + n + 1);
                break;
            }
        std::fclose(f);
    }
    return kb;
}

}  // namespace detail

// The process started with the line-report variable set (in its
// environment only, not this process's) and its standard output to a pipe
// (its errors to /dev/null); the child's id and the pipe's reading end, or
// -1.
inline pid_t SpawnReporting(const std::vector<std::string>& args, int* readEnd)
{
    static char variable[] = "KESTROM_REPORT_SHOWN=1";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KESTROM_REPORT_SHOWN=", 21) != 0)
            envp.push_back(*e);
    envp.push_back(variable);
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    *readEnd = fds[0];
    return pid;
}

// Runs args until the program prints its line "kestrom shown: <what>..."
// (the words after the colon start with `what`): the time is the start to
// that line. A program that ends by itself afterwards (`endsItself`: a
// batch run, the Qt peer) is waited for, its processor time all of its
// run; any other is read (peak and present resident memory) the moment
// its line came, and killed. cost.ok is false when the line did not come
// within `limit` seconds or the process ended without it (or, ending by
// itself, failed).
inline Shown RunUntilShown(const std::vector<std::string>& args, const std::string& what, bool endsItself = false,
                           double limit = 60.0)
{
    Shown s;
    const double t0 = pairtiming::Now();
    int fd = -1;
    const pid_t pid = SpawnReporting(args, &fd);
    if (pid < 0)
        return s;
    const std::string mark = std::string("kestrom shown: ") + what;
    std::string pending;
    bool seen = false, open = true;
    double at = -1.0;
    while (open && !seen && pairtiming::Now() - t0 < limit) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            open = false;
            break;
        }
        const double now = pairtiming::Now();
        pending.append(buf, size_t(n));
        for (size_t eol; !seen && (eol = pending.find('\n')) != std::string::npos;) {
            seen = pending.compare(0, mark.size(), mark) == 0;
            pending.erase(0, eol + 1);
            if (seen)
                at = now;
        }
    }
    if (seen && !endsItself) {
        s.cost.peakMiB = detail::StatusKb(pid, "VmHWM") / 1024.0;
        s.residentMiB = detail::StatusKb(pid, "VmRSS") / 1024.0;
    }
    if (!seen || !endsItself)
        ::kill(pid, SIGKILL);
    // What it still prints goes nowhere, and it is not stopped by a pipe
    // that closed.
    while (open) {
        char buf[4096];
        if (read(fd, buf, sizeof buf) <= 0)
            open = false;
    }
    close(fd);
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    s.cost.wall = seen ? at - t0 : pairtiming::Now() - t0;
    s.cost.cpu = double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec * 1e-6 + double(ru.ru_stime.tv_sec) +
                 ru.ru_stime.tv_usec * 1e-6;
    if (endsItself)
        s.cost.peakMiB = double(ru.ru_maxrss) / 1024.0;
    s.cost.ok = seen && (!endsItself || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    return s;
}

}  // namespace programopen

// The open's own cost: in each round ours to shown less a bare Qt window
// to painted (kestrom_qtpeer, run beside ours in the same round), so what
// is left is the open itself and what the program builds around it; as a
// ratio to cp of the file in that round, the median of the ratios.
namespace ownopen {

struct Cost {
    std::vector<double> own, bare, ratios;
    bool ok = false;
};

// From the rounds of ours against cp and the bare window's time of each.
inline Cost FromRounds(const pairtiming::Result& r, const std::vector<double>& bare, bool bareOk)
{
    Cost c;
    c.ok = r.ok && bareOk && bare.size() == r.ours.size() && !bare.empty();
    if (!c.ok)
        return c;
    for (size_t i = 0; i < bare.size(); ++i) {
        c.own.push_back(r.ours[i] - bare[i]);
        c.bare.push_back(bare[i]);
        c.ratios.push_back((r.ours[i] - bare[i]) / r.peer[i]);
    }
    return c;
}

inline void Print(const Cost& c, const pairtiming::Result& r, double goal = 4.0)
{
    const char* what = "  its own cost, less a bare Qt window";
    if (!c.ok) {
        std::printf("%-34s  could not be measured (ours, cp or the bare Qt window failed)\n", what);
        return;
    }
    const double ratio = pairtiming::Median(c.ratios);
    std::printf("%-34s  ours %8.1f ms  %-16s %8.1f ms  ours/peer %5.2f  (goal <= %.2f: %s)  %s\n", what,
                pairtiming::Median(c.own) * 1e3, "cp", r.PeerMedian() * 1e3, ratio, goal,
                ratio <= goal ? "met" : "missed", r.Load().c_str());
    std::printf("  (the bare Qt window to painted, in the same rounds: %.1f ms)\n", pairtiming::Median(c.bare) * 1e3);
}

}  // namespace ownopen
