// Opening a 9 MiB raw image (.FR, Intel HEX) in the program, as a user
// does: `kestrom /OF:<image>` as a whole process (offscreen), from its start
// until the program says that the data window has painted the document
// (its line "kestrom shown: document ...", ProgramOpen.h), in turn with cp
// of the same file (which runs first changes from pair to pair). Printed:
// the medians, the median ratio ours / peer (goal: at most 4 x cp), the
// peak memory of the program (goal: at most 160 MiB) and the load average.
// Beside them, from the same rounds: the open's own cost, ours to shown
// less a bare Qt window to painted (kestrom_qtpeer, run in each round), as
// a ratio to cp (goal: at most 4 x cp). Then the open of the image as a
// recent file in the running program (File menu, no new process) to
// shown, against cp (printed, no goal). A program that did not end up
// holding the document (its resident memory below the document's arrays)
// fails the bench. The image's read and decode alone (kestrom_roundtrip
// fr) is printed beside, with no goal; it also checks the document.
//
// KESTROM_BENCH_PROGRAM=<path> names another build of the program (an
// older one): it then runs in the same rounds, after ours, each with a cp
// of its own, so that before and after are measured at the same load.
#include "recording/HexArray.h"
#include "recording/XModemArray.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"

#include "PairTiming.h"
#include "ProgramHome.h"
#include "ProgramOpen.h"
#include "RecentOpen.h"
#include "QuickRun.h"

#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int32_t kImage = quickrun::Size(9 * 1024 * 1024, 512 * 1024);  // the quick run: QuickRun.h

// One start record, then one-byte differences to the end, then erased
// memory: the image bench_decoder decodes.
std::unique_ptr<XModemArray> MakeImage()
{
    MemoryImageBuilder b;
    StartRecordFields f;
    f.Year = 2024;
    f.Month = 3;
    f.Day = 1;
    f.IntervalHundredths = 100;
    f.FirstValue = 2500.0;
    b.StartRecord(f);
    auto x = std::make_unique<XModemArray>(kImage);
    b.CopyTo(*x);
    const size_t head = b.Data().size();
    for (size_t i = head; i + 4 < size_t(kImage); ++i)
        x->Buffer[i] = (i & 1) ? 0x03 : 0x42;
    const uint8_t tail[] = {0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 4; ++i)
        x->Buffer[size_t(kImage - 4 + i)] = tail[i];
    return x;
}

// What our process printed: the readings it decoded and a digest of the
// document (empty when it failed).
std::string DocumentOf(const std::string& program, const std::string& fr)
{
    const std::string cmd = program + " fr '" + fr + "' digest";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    char line[128] = {};
    if (!std::fgets(line, sizeof line, p))
        line[0] = 0;
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return pclose(p) == 0 ? s : std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    int pairs = 9;
    bool keep = false;  // --keep: leave the raw image for a look afterwards
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--keep")
            keep = true;
        else
            pairs = std::max(3, std::atoi(argv[i]));
    }
    char tmpl[] = "/tmp/bench_openraw_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string folder = tmpl;
    const std::string fr = folder + "/QUELDII.FR", copy = folder + "/copy.FR";
    {
        auto x = MakeImage();
        if (!x->SaveHexFile(fr, false)) {
            std::printf("the raw image could not be written\n");
            return 1;
        }
        if (!x->TempFileName.empty())
            std::remove(x->TempFileName.c_str());
    }
    const std::string other = pairtiming::OtherProgram();
    const std::string document = DocumentOf(KESTROM_ROUNDTRIP, fr);
    const long readings = std::atol(document.c_str());
    if (readings <= 0) {
        std::printf("kestrom_roundtrip fr could not open the raw image\n");
        return 1;
    }
    // The program's own home (settings and file associations left by the
    // first, unmeasured run), no device watch, offscreen.
    programhome::Use(folder + "/home");
    setenv("KESTROM_NO_DEVICE_WATCH", "1", 1);
    // What the program holds at least once the document shows: 8 bytes a
    // reading (a failed open holds some 30 MiB in all).
    const double documentMiB = double(readings) * 8.0 / (1024.0 * 1024.0);
    std::vector<double> peaks, cpus, otherPeaks, otherCpus;
    bool held = true, otherHeld = true;
    auto run = [&](const std::string& program, std::vector<double>& peak, std::vector<double>& cpu, bool& hold) {
        const programopen::Shown s = programopen::RunUntilShown({program, "/OF:" + fr}, "document");
        if (!s.cost.ok)
            return -1.0;
        if (s.residentMiB < documentMiB)
            hold = false;
        peak.push_back(s.cost.peakMiB);
        cpu.push_back(s.cost.cpu);
        return s.cost.wall;
    };
    const std::string ours_ = KESTROM_PROGRAM;
    auto cp = [&] { return pairtiming::RunProcess({"cp", fr, copy}); };
    pairtiming::Result before;
    before.loadFrom = pairtiming::LoadNow();
    // The first call is the unmeasured pair that warms the caches: the
    // other build warms up with it, and neither keeps its figures.
    bool warmed = false;
    std::vector<double> unkept;
    bool unkeptHeld = true;
    // The bare Qt window to painted, beside each of ours (the first, of
    // the warming pair, not kept).
    std::vector<double> bare;
    auto qtPeer = [&] {
        const programopen::Shown s = programopen::RunUntilShown({KESTROM_QTPEER}, "main window", true);
        return s.cost.ok ? s.cost.wall : -1.0;
    };
    bool bareOk = true;
    auto ours = [&] {
        const bool warmUp = !warmed;
        warmed = true;
        const double t = run(ours_, warmUp ? unkept : peaks, warmUp ? unkept : cpus, warmUp ? unkeptHeld : held);
        if (t >= 0) {
            const double q = qtPeer();
            if (q <= 0)
                bareOk = false;
            else if (!warmUp)
                bare.push_back(q);
        }
        if (other.empty() || t < 0)
            return t;
        if (warmUp) {
            run(other, unkept, unkept, unkeptHeld);
            return t;
        }
        const double b = run(other, otherPeaks, otherCpus, otherHeld);
        const double c = cp();
        if (b < 0 || c <= 0) {
            before.ok = false;
        } else {
            before.ours.push_back(b);
            before.peer.push_back(c);
            before.ratios.push_back(b / c);
        }
        return t;
    };
    const pairtiming::Result r = pairtiming::RunPairs(pairs, ours, cp);
    before.loadTo = pairtiming::LoadNow();
    const ownopen::Cost own = ownopen::FromRounds(r, bare, bareOk);
    // The open of the image as a recent file in the running program.
    pairtiming::Result recent;
    {
        int qargc = 1;
        char name[] = "bench_openraw";
        char* qargv[] = {name, nullptr};
        QApplication app(qargc, qargv);
        recentopen::RunningProgram program;
        const QString file = QString::fromStdString(fr);
        recent = pairtiming::RunPairs(pairs, [&] { return program.Open(file); }, cp);
    }
    // The read and decode alone, as a process of its own.
    const pairtiming::Result decode = pairtiming::RunPairs(
        pairs, [&] { return pairtiming::RunProcess({KESTROM_ROUNDTRIP, "fr", fr}); }, cp);
    const bool same = DocumentOf(KESTROM_ROUNDTRIP, fr) == document;
    std::printf("Raw image of %g MiB (%.1f MB as Intel HEX), %ld readings, %d pairs, %s; medians:\n",
                kImage / 1048576.0, double(std::filesystem::file_size(fr)) / 1e6, readings, quickrun::Rounds(pairs),
                pairtiming::OrderText());
    pairtiming::Print("kestrom /OF: open until shown vs cp", "cp", r, 4.0);
    if (r.ok)
        std::printf("  the program: cpu %.1f ms, peak %.1f MiB (goal <= 160 MiB: %s)%s  %s\n",
                    pairtiming::Median(cpus) * 1e3, pairtiming::Median(peaks),
                    pairtiming::Median(peaks) <= 160.0 ? "met" : "missed",
                    held ? "" : " -- it did NOT hold the document", r.Load().c_str());
    ownopen::Print(own, r);
    pairtiming::PrintNoGoal("open as recent file, running program", "cp", recent);
    if (!other.empty()) {
        pairtiming::Print("the other build, in the same rounds", "cp", before, 4.0);
        if (before.ok)
            std::printf("  the other build: cpu %.1f ms, peak %.1f MiB (goal <= 160 MiB: %s)%s\n",
                        pairtiming::Median(otherCpus) * 1e3, pairtiming::Median(otherPeaks),
                        pairtiming::Median(otherPeaks) <= 160.0 ? "met" : "missed",
                        otherHeld ? "" : " -- it did NOT hold the document");
    }
    pairtiming::PrintNoGoal("read + decode alone (roundtrip fr)", "cp", decode);
    std::printf("  the document (readings, digest): %s%s\n", document.c_str(),
                same ? "" : " -- DIFFERS between runs");
    std::error_code ec;
    if (keep)
        std::printf("The raw image is %s\n", fr.c_str());
    else
        std::filesystem::remove_all(folder, ec);
    return r.ok && held && same && own.ok && recent.ok && (other.empty() || (before.ok && otherHeld)) ? 0 : 1;
}
