// Processor use of a batch download: `kestrom /CP:COM30 /NS /DF:...` as a
// whole process against the simulated gauge (its own process, memory
// transfers paced at 9600 baud, a user's line), timed and charged by the system
// (getrusage of the child). The program waits for the line nearly all the
// time, so it should use little of a core: goal at most 3 %. The start-up
// alone (`kestrom /CP:COM30`) is measured too, to show what the waiting
// itself costs. KESTROM_BENCH_PROGRAM=<path> measures another build of the
// program in place of the one built with the bench. Every run must save the
// same bytes (the gauge is the same); their size and digest are printed, so
// two builds can be compared.
#include "PairTiming.h"
#include "ProgramHome.h"
#include "QuickRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program measured: the one built with this bench, or the build named
// by KESTROM_BENCH_PROGRAM.
std::string Program() { return pairtiming::ProgramOr(KESTROM_PROGRAM); }

constexpr int kBaud = 9600;
// The quick run (QuickRun.h): a few readings, one run.
const int kReadings = quickrun::Size(5000, 100);
const int kRuns = quickrun::Rounds(5);

// Starts the simulated gauge and reads the port path it prints once the
// link is there (a blocking read: nothing is polled).
pid_t StartGauge(const std::string& link)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        const std::string pace = std::to_string(kBaud), readings = std::to_string(kReadings);
        ::execl(KESTROM_GAUGESIM, KESTROM_GAUGESIM, "--link", link.c_str(), "--quiet", "--pace", pace.c_str(),
                "--readings", readings.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c = 0;
    ssize_t n = 0;
    while ((n = ::read(out[0], &c, 1)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) {
            if (c == '\n')
                break;
            line += c;
        }
    ::close(out[0]);
    if (pid < 0 || line.empty()) {
        if (pid > 0)
            ::kill(pid, SIGTERM);
        return -1;
    }
    return pid;
}

// FNV-1a, 64 bits: enough to tell two saves apart.
unsigned long long Digest(const std::string& bytes)
{
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

}  // namespace

int main()
{
    char pattern[] = "/tmp/kestrom-batch-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    const std::string home = root + "/home";
    programhome::Use(home);
    unsetenv("KESTROM_NO_DEVICE_WATCH");
    const std::string link = root + "/ttyQUELD";
    const pid_t gauge = StartGauge(link);
    if (gauge < 0) {
        std::printf("the simulated gauge did not start\n");
        return 1;
    }
    fs::create_directories(programhome::SettingsFolder(home));
    std::ofstream(programhome::SettingsFolder(home) + "/KESTROM.INI") << "[PortMap]\r\nCOM30=" << link << "\r\n";

    // One unmeasured start leaves the settings and file associations behind.
    pairtiming::RunProcessCost({Program(), "/CP:COM30"});
    std::vector<double> wall, cpu, share, startCpu;
    std::string firstSave;
    bool ok = true;
    const double loadFrom = pairtiming::LoadNow();
    for (int i = 0; i < kRuns && ok; ++i) {
        const std::string docs = home + "/Documents/run" + std::to_string(i);
        fs::create_directories(docs);
        const pairtiming::ProcessCost start = pairtiming::RunProcessCost({Program(), "/CP:COM30"});
        const pairtiming::ProcessCost c =
            pairtiming::RunProcessCost({Program(), "/CP:COM30", "/NS", "/DF:" + docs + "/WELL"});
        bool saved = false;
        std::string bytes;
        for (const auto& e : fs::directory_iterator(docs)) {
            const std::string ext = e.path().extension().string();
            if (!saved && (ext == ".VN2" || ext == ".DLD")) {
                saved = true;
                bytes = pairtiming::FileBytes(e.path().string());
            }
        }
        if (!c.ok || !saved || !start.ok) {
            std::printf("run %d: the batch download failed (status %s, file %s)\n", i, c.ok ? "0" : "not 0",
                        saved ? "saved" : "missing");
            ok = false;
            break;
        }
        if (i == 0) {
            firstSave = bytes;
        } else if (bytes != firstSave) {
            std::printf("run %d: the saved file differs from the first run's (%zu bytes against %zu)\n", i,
                        bytes.size(), firstSave.size());
            ok = false;
            break;
        }
        wall.push_back(c.wall);
        cpu.push_back(c.cpu);
        share.push_back(c.cpu / c.wall);
        startCpu.push_back(start.cpu);
    }
    const double loadTo = pairtiming::LoadNow();
    ::kill(gauge, SIGTERM);
    int status = 0;
    ::waitpid(gauge, &status, 0);
    fs::remove_all(root);
    if (!ok)
        return 1;
    const double s = pairtiming::Median(share);
    std::printf("Batch download of %d readings, paced at %d baud, %d runs, medians:\n", kReadings, kBaud, kRuns);
    std::printf("  wall %.2f s, processor %.3f s (start-up alone %.3f s): %.1f %% of a core "
                "(goal <= 3 %%: %s); after start-up (waiting, decoding, saving) %.1f %%  %s\n",
                pairtiming::Median(wall), pairtiming::Median(cpu), pairtiming::Median(startCpu), 100.0 * s,
                s <= 0.03 ? "met" : "missed",
                100.0 * (pairtiming::Median(cpu) - pairtiming::Median(startCpu)) / pairtiming::Median(wall),
                pairtiming::LoadText(loadFrom, loadTo).c_str());
    std::printf("  saved file: %zu bytes, digest %016llx, the same in every run\n", firstSave.size(),
                Digest(firstSave));
    return 0;
}
