// Opening a 9 MiB raw image (.FR, Intel HEX) as the data window opens one,
// as a whole process (kestrom_roundtrip fr: read, decode, the document made
// ready), in turn with cp of the same file. Pairs, ours first in each; the
// medians, the median ratio ours / peer (goal: at most 4 x cp) and the peak
// memory of our process (goal: at most 160 MiB), with the load average
// beside them. Our process prints the readings it decoded; a run that
// decodes another number than the image holds fails the bench.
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
std::string DocumentOf(const std::string& fr)
{
    const std::string cmd = std::string(KESTROM_ROUNDTRIP) + " fr '" + fr + "'";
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
    const std::string document = DocumentOf(fr);
    const long readings = std::atol(document.c_str());
    if (readings <= 0) {
        std::printf("kestrom_roundtrip fr could not open the raw image\n");
        return 1;
    }
    std::vector<double> peaks, cpus;
    auto ours = [&] {
        const pairtiming::ProcessCost c = pairtiming::RunProcessCost({KESTROM_ROUNDTRIP, "fr", fr});
        if (!c.ok)
            return -1.0;
        peaks.push_back(c.peakMiB);
        cpus.push_back(c.cpu);
        return c.wall;
    };
    auto cp = [&] { return pairtiming::RunProcess({"cp", fr, copy}); };
    const pairtiming::Result r = pairtiming::RunPairs(pairs, ours, cp);
    const bool same = DocumentOf(fr) == document;
    std::printf("Raw image of %d MiB (%.1f MB as Intel HEX), %ld readings, %d pairs, ours first in each; medians:\n",
                kImage >> 20, double(std::filesystem::file_size(fr)) / 1e6, readings, pairs);
    pairtiming::Print("open .FR as a process vs cp", "cp", r, 4.0);
    if (r.ok)
        std::printf("  our process: cpu %.1f ms, peak %.1f MiB (goal <= 160 MiB: %s)\n",
                    pairtiming::Median(cpus) * 1e3, pairtiming::Median(peaks),
                    pairtiming::Median(peaks) <= 160.0 ? "met" : "missed");
    std::printf("  the document (readings, digest): %s%s\n", document.c_str(),
                same ? "" : " -- DIFFERS between runs");
    std::error_code ec;
    if (keep)
        std::printf("The raw image is %s\n", fr.c_str());
    else
        std::filesystem::remove_all(folder, ec);
    return r.ok && same ? 0 : 1;
}
