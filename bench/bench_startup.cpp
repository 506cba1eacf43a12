// Start-up of the program as a whole process to its first painted main
// window: `kestrom /CP:COM30` with nothing else to do (it selects the port,
// shows its window offscreen and ends at the first idle moment after the
// window's first paint), in turn with a bare Qt Widgets program that shows
// a main window, paints it once and ends (kestrom_qtpeer, which fails when
// its window did not paint). Each one's time ends where it says its window
// has been painted (its line "kestrom shown: main window", printed with
// KESTROM_REPORT_SHOWN set); both then end by themselves, and must end
// well. Goals: ours at most 1.2 x the peer, and well under 0.2 s. Printed:
// both medians, the median ratio ours / peer, the processor time of each
// (user + system, the whole run) and the load average.
//
// Two cases: the usual start (settings and file associations are there
// from an earlier run) and the very first start in a new home folder
// (settings written, file associations registered).
//
// KESTROM_BENCH_PROGRAM=<path> measures another build of the program in
// place of the one built with the bench (before and after a change).
#include "PairTiming.h"
#include "ProgramHome.h"
#include "ProgramOpen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program measured: the one built with this bench, or the build named
// by KESTROM_BENCH_PROGRAM.
std::string Program() { return pairtiming::ProgramOr(KESTROM_PROGRAM); }

void UseHome(const std::string& home) { programhome::Use(home); }

struct Costs {
    std::vector<double> cpuOurs, cpuPeer;
};

std::function<double()> Timed(std::vector<std::string> args, std::vector<double>& cpu,
                              std::function<void()> before = {})
{
    return [args = std::move(args), &cpu, before = std::move(before)] {
        if (before)
            before();
        const programopen::Shown s = programopen::RunUntilShown(args, "main window", true);
        if (!s.cost.ok)
            return -1.0;
        cpu.push_back(s.cost.cpu);
        return s.cost.wall;
    };
}

void Report(const char* what, const pairtiming::Result& r, const Costs& c, double goalSeconds)
{
    if (!r.ok) {
        std::printf("%-30s  could not be measured (ours or the peer failed or did not say it painted)\n", what);
        return;
    }
    const double ours = r.OursMedian();
    std::printf("%-30s  ours %7.1f ms (cpu %6.1f ms)  qt peer %7.1f ms (cpu %6.1f ms)  ours/peer %5.2f  "
                "(goal <= 1.20: %s; ours < %.0f ms: %s)  %s\n",
                what, ours * 1e3, pairtiming::Median(c.cpuOurs) * 1e3, r.PeerMedian() * 1e3,
                pairtiming::Median(c.cpuPeer) * 1e3, r.RatioMedian(), r.RatioMedian() <= 1.2 ? "met" : "missed",
                goalSeconds * 1e3, ours < goalSeconds ? "met" : "missed", r.Load().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    int pairs = 9;
    if (argc > 1)
        pairs = std::max(5, std::atoi(argv[1]));
    unsetenv("KESTROM_NO_DEVICE_WATCH");
    char pattern[] = "/tmp/kestrom-startup-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    const std::vector<std::string> ours = {Program(), "/CP:COM30"};
    const std::vector<std::string> peer = {KESTROM_QTPEER};

    // The usual start: one unmeasured run leaves the settings behind.
    UseHome(root + "/home");
    if (!programopen::RunUntilShown(ours, "main window", true).cost.ok) {
        std::printf("kestrom /CP:COM30 failed, or did not say that its window was painted\n");
        return 1;
    }
    Costs usual;
    const pairtiming::Result r1 = pairtiming::RunPairs(pairs, Timed(ours, usual.cpuOurs), Timed(peer, usual.cpuPeer));

    // The first start: a new home folder for every run (the peer too).
    int n = 0;
    auto fresh = [&] { UseHome(root + "/first" + std::to_string(n++)); };
    Costs first;
    const pairtiming::Result r2 =
        pairtiming::RunPairs(pairs, Timed(ours, first.cpuOurs, fresh), Timed(peer, first.cpuPeer, fresh));

    std::printf("%d pairs, %s; start to the window painted (as each program says), medians\n", pairs,
                pairtiming::OrderText());
    Report("kestrom /CP:COM30", r1, usual, 0.2);
    Report("kestrom /CP:COM30, first start", r2, first, 0.2);
    fs::remove_all(root);
    return r1.ok && r2.ok ? 0 : 1;
}
