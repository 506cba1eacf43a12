// Opening a 9 MiB raw image (.FR, Intel HEX) as the data window opens one,
// as a whole process (kestrom_roundtrip fr: read, decode, the document made
// ready), in turn with cp of the same file. Pairs, ours first in each; the
// medians, the median ratio ours / peer (goal: at most 4 x cp) and the peak
// memory of our process (goal: at most 160 MiB), with the load average
// beside them. Our process prints the readings it decoded; a run that
// decodes another number than the image holds fails the bench.
//
// KESTROM_BENCH_PROGRAM=<path> names another build of kestrom_roundtrip (an
// older one): it then runs in the same rounds, after ours, each with a cp of
// its own, so that before and after are measured at the same load. Its
// document must be the same as ours.
#include "recording/HexArray.h"
#include "recording/XModemArray.h"
#include "tools/imagebuilder/MemoryImageBuilder.h"

#include "PairTiming.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kImage = 9 * 1024 * 1024;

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
    std::vector<double> peaks, cpus, otherPeaks, otherCpus;
    auto run = [&](const std::string& program, std::vector<double>& peak, std::vector<double>& cpu) {
        const pairtiming::ProcessCost c = pairtiming::RunProcessCost({program, "fr", fr});
        if (!c.ok)
            return -1.0;
        peak.push_back(c.peakMiB);
        cpu.push_back(c.cpu);
        return c.wall;
    };
    auto cp = [&] { return pairtiming::RunProcess({"cp", fr, copy}); };
    // The other build's rounds, each right after one of ours.
    pairtiming::Result before;
    before.loadFrom = pairtiming::LoadNow();
    // The first call is the unmeasured pair that warms the caches: the
    // other build warms up with it, and neither keeps its figures.
    bool warmed = false;
    std::vector<double> unkept;
    auto ours = [&] {
        const bool warmUp = !warmed;
        warmed = true;
        const double t = run(KESTROM_ROUNDTRIP, warmUp ? unkept : peaks, warmUp ? unkept : cpus);
        if (other.empty() || t < 0)
            return t;
        if (warmUp) {
            run(other, unkept, unkept);
            return t;
        }
        const double b = run(other, otherPeaks, otherCpus);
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
    const bool same = DocumentOf(KESTROM_ROUNDTRIP, fr) == document;
    const bool sameOther = other.empty() || DocumentOf(other, fr) == document;
    std::printf("Raw image of %d MiB (%.1f MB as Intel HEX), %ld readings, %d pairs, ours first in each; medians:\n",
                kImage >> 20, double(std::filesystem::file_size(fr)) / 1e6, readings, pairs);
    pairtiming::Print("open .FR as a process vs cp", "cp", r, 4.0);
    if (r.ok)
        std::printf("  our process: cpu %.1f ms, peak %.1f MiB (goal <= 160 MiB: %s)\n",
                    pairtiming::Median(cpus) * 1e3, pairtiming::Median(peaks),
                    pairtiming::Median(peaks) <= 160.0 ? "met" : "missed");
    if (!other.empty()) {
        pairtiming::Print("the other build, in the same rounds", "cp", before, 4.0);
        if (before.ok)
            std::printf("  its process: cpu %.1f ms, peak %.1f MiB; its document %s ours\n",
                        pairtiming::Median(otherCpus) * 1e3, pairtiming::Median(otherPeaks),
                        sameOther ? "is the same as" : "DIFFERS from");
    }
    std::printf("  the document (readings, digest): %s%s\n", document.c_str(),
                same ? "" : " -- DIFFERS between runs");
    std::error_code ec;
    if (keep)
        std::printf("The raw image is %s\n", fr.c_str());
    else
        std::filesystem::remove_all(folder, ec);
    return r.ok && same && sameOther && (other.empty() || before.ok) ? 0 : 1;
}
