// The program as a user starts it on a file: `kestrom /OF:<file>` as a whole
// process, from its start until it has shown the document and waits for
// the user. The program does not end by itself then; the bench watches
// its processor time, counted by the kernel per thread in nanoseconds,
// every millisecond: a millisecond in which it ran a quarter of the time
// or more is work. The end is the last such millisecond, once every thread
// has slept and no work came for `quiet` seconds (an idle program still
// wakes for its timers, for some microseconds each). Its peak and present
// resident memory are read then; then it is killed.
//
// Any build of the program can be timed this way, an older one too: it
// needs nothing of the program but its command line.
#pragma once

#include "PairTiming.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <vector>

namespace programopen {

struct Shown {
    pairtiming::ProcessCost cost;  // wall: start to the last work; cpu: all of its threads
    double residentMiB = -1.0;     // resident memory when it waited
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

// The processor time of all the process's threads (ns) and whether every
// one of them sleeps waiting for an event.
inline bool Activity(pid_t pid, unsigned long long* runNs, bool* asleep)
{
    const std::string tasks = "/proc/" + std::to_string(int(pid)) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d)
        return false;
    unsigned long long sum = 0;
    bool sleeping = true;
    int count = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        ++count;
        const std::string task = tasks + "/" + e->d_name;
        if (FILE* f = std::fopen((task + "/schedstat").c_str(), "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(f, "%llu", &ns) == 1)
                sum += ns;
            std::fclose(f);
        }
        if (FILE* f = std::fopen((task + "/stat").c_str(), "r")) {
            char buf[512] = {};
            const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
            buf[got] = 0;
            const char* close = std::strrchr(buf, ')');
            if (!close || close[1] != ' ' || close[2] != 'S')
                sleeping = false;
            std::fclose(f);
        }
    }
    closedir(d);
    *runNs = sum;
    *asleep = sleeping && count > 0;
    return count > 0;
}

}  // namespace detail

// Runs args until the process waits for its user (see above); cost.ok is
// false when it ended by itself or never settled within `limit` seconds.
inline Shown RunUntilWaiting(const std::vector<std::string>& args, double quiet = 0.3, double limit = 60.0)
{
    Shown s;
    const double t0 = pairtiming::Now();
    const pid_t pid = pairtiming::SpawnProcess(args);
    if (pid < 0)
        return s;
    unsigned long long last = 0;
    double lastWork = t0, lastSample = t0;
    bool settled = false;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            s.cost.wall = pairtiming::Now() - t0;
            return s;  // it ended: nothing waits for a user
        }
        unsigned long long run = 0;
        bool asleep = false;
        const double now = pairtiming::Now();
        if (detail::Activity(pid, &run, &asleep)) {
            const double ran = double(run - std::min(run, last)) * 1e-9;
            if (ran >= 0.25 * (now - lastSample))
                lastWork = now;
            else if (asleep && now - lastWork >= quiet) {
                settled = true;
                break;
            }
            last = run;
            lastSample = now;
        }
        if (now - t0 > limit)
            break;
        const timespec ms{0, 1000000};
        nanosleep(&ms, nullptr);
    }
    const long hwm = detail::StatusKb(pid, "VmHWM");
    const long rss = detail::StatusKb(pid, "VmRSS");
    ::kill(pid, SIGKILL);
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    s.cost.wall = lastWork - t0;
    s.cost.cpu = double(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec * 1e-6 + double(ru.ru_stime.tv_sec) +
                 ru.ru_stime.tv_usec * 1e-6;
    s.cost.peakMiB = hwm / 1024.0;
    s.residentMiB = rss / 1024.0;
    s.cost.ok = settled;
    return s;
}

}  // namespace programopen
