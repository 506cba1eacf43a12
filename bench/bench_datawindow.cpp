// The data window's heavy paths. First the goal figure: the program's own
// open of a 5,000,000-record VN2 file (`kestrom /OF:<file>` as a whole
// process, offscreen, until the program says that the data window has
// painted the document: its line "kestrom shown: document ...",
// ProgramOpen.h) in turn with cp of the file (which runs first changes
// from pair to pair): medians, the median ratio (goal: at most 4 x cp) and
// the program's peak memory (goal: at most 160 MiB), with the load. Beside
// them, from the same rounds: the open's own cost, ours to shown less a
// bare Qt window to painted (kestrom_qtpeer, in each round), as a ratio to
// cp (goal: at most 4 x cp); then the open of the file as a recent file in
// the running program (File menu, no new process) to shown, against cp
// (printed, no goal).
// KESTROM_BENCH_PROGRAM=<path> times another build in place of ours.
//
// Then, in this process: a 5,000,000-record document opened into
// the table and scrolled to its last row; the window shown (offscreen) over
// that document, a page of it repainted and a jump from the first page to
// the last; and 1,000,000 records exported as a text report and as a CSV
// file, beside awk writing the same columns. Prints time ratios against
// awk, the repaint and jump medians, and peak memory.
#include "app/Child.h"
#include "app/ReadingsModel.h"
#include "app/ReadingsView.h"
#include "app/TextReport.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/VKTDate.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "PairTiming.h"
#include "ProgramHome.h"
#include "ProgramOpen.h"
#include "QuickRun.h"
#include "RecentOpen.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

QTemporaryDir* g_dir = nullptr;

// The big document and the exported one; the quick run (QuickRun.h) makes
// small ones and runs each step once.
const int kBig = quickrun::Size(5000000, 20000);
const int kExported = quickrun::Size(1000000, 10000);

std::unique_ptr<DFileVKT> MakeDoc(int n, int columns)
{
    auto doc = std::make_unique<DFileVKT>();
    CopyText(doc->WellName, "BENCH");
    CopyText(doc->SerialNumber, "1");
    doc->SampleRate = 1000;
    doc->ChannelCount = uint8_t(columns);
    doc->ColumnCount = uint8_t(columns);
    doc->RecordCount = n;
    doc->Records->Resize(columns, n);
    const int32_t d0 = DMYToDate(1, 1, 2020);
    DRecordVKT& r = *doc->Records;
    for (int i = 0; i < n; ++i) {
        const int64_t s = int64_t(i) * 10;
        r.RecordNumbers[size_t(i)] = i + 1;
        r.Times[size_t(i)] = uint32_t(s * 100);
        r.Dates[size_t(i)] = int32_t(d0 + s / 86400);
        r.TimesOfDay[size_t(i)] = int32_t(s % 86400);
        for (int k = 0; k < columns; ++k)
            doc->Column(k)->Values[size_t(i)] = 1000.0 + i * 0.01 + k;
    }
    CopyText(doc->Column(0)->Name, "PRESSURE");
    CopyText(doc->Column(0)->Units, "PSIA");
    doc->StartDate = d0;
    doc->EndDate = r.Dates.back();
    doc->EndTime = r.TimesOfDay.back() * 100;
    return doc;
}

QString BigFile()
{
    static QString name;
    if (name.isEmpty()) {
        name = QDir(g_dir->path()).filePath("BIG.VKT");
        auto doc = MakeDoc(kBig, 1);
        doc->WriteFile(name.toStdString());
    }
    return name;
}

long PeakKb(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_maxrss;
}

void BM_Open5MAndJumpToLastRow(benchmark::State& state)
{
    const QString file = BigFile();
    for (auto _ : state) {
        TVKTChild w;
        w.resize(800, 600);
        w.show();
        w.OpenNamedFile(nullptr, file);
        w.SetTopRow(w.DataFile->UsableRecords() + 1);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(w.Model->CellText(w.DataFile->UsableRecords() - 1, 4));
    }
    state.counters["peak_MB"] = double(PeakKb()) / 1024.0;
}

// The data window shown (offscreen) with the 5M-record document in it,
// kept for the repaint and jump figures.
struct ShownWindow {
    TVKTChild w;
    ShownWindow()
    {
        w.resize(1000, 700);
        w.show();
        QCoreApplication::processEvents();
        w.OpenNamedFile(nullptr, BigFile());
        QCoreApplication::processEvents();
    }
    QWidget* Viewport() const { return w.VKTChildTable->viewport(); }
    int Records() const { return w.DataFile ? w.DataFile->UsableRecords() : 0; }
    // The first and the last row the table shows now.
    ReadingsTable* Table() const { return static_cast<ReadingsTable*>(w.VKTChildTable); }
    int FirstShown() const { return Table()->RecordAt(0); }
    int LastShown() const
    {
        // The record in the last row wholly in sight that holds one (the
        // last record may stand on the top row, with empty rows below it).
        for (int row = Table()->WholeRows() - 1; row >= 0; --row)
            if (const int r = Table()->RecordAt(Table()->rowViewportPosition(row)); r >= 0)
                return r;
        return -1;
    }
};
std::unique_ptr<ShownWindow> g_shown;
ShownWindow& Shown()
{
    if (!g_shown)
        g_shown = std::make_unique<ShownWindow>();
    return *g_shown;
}

// The jump: from the first page to the last, painted and settled.
void JumpToEnd(ShownWindow& s)
{
    s.w.SetTopRow(s.Records() + 1);
    QCoreApplication::processEvents();
    s.Viewport()->repaint();
}
void BackToTop(ShownWindow& s)
{
    s.w.SetTopRow(2);
    QCoreApplication::processEvents();
    s.Viewport()->repaint();
}

void BM_PageRepaint5M(benchmark::State& state)
{
    ShownWindow& s = Shown();
    if (s.Records() != kBig || !s.w.isVisible()) {
        state.SkipWithError("the window or its document is missing");
        return;
    }
    s.w.SetTopRow(s.Records() / 2);
    QCoreApplication::processEvents();
    for (auto _ : state)
        s.Viewport()->repaint();
    state.counters["rows_shown"] = s.LastShown() - s.FirstShown() + 1;
}

void BM_JumpToEnd5M(benchmark::State& state)
{
    ShownWindow& s = Shown();
    if (s.Records() != kBig || !s.w.isVisible()) {
        state.SkipWithError("the window or its document is missing");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        BackToTop(s);
        state.ResumeTiming();
        JumpToEnd(s);
    }
    if (s.LastShown() != s.Records() - 1)
        state.SkipWithError("the jump did not reach the last record");
}

std::unique_ptr<DFileVKT>& Doc1M()
{
    static std::unique_ptr<DFileVKT> doc = MakeDoc(kExported, 1);
    return doc;
}

void BM_TextReport1M(benchmark::State& state)
{
    const QString target = QDir(g_dir->path()).filePath("R.TXT");
    for (auto _ : state)
        ExportToFile(ExportTextReport, target, *Doc1M(), {});
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
    state.counters["peak_MB"] = double(PeakKb()) / 1024.0;
}

void BM_CSV1M(benchmark::State& state)
{
    const QString target = QDir(g_dir->path()).filePath("R.CSV");
    for (auto _ : state)
        ExportToFile(ExportCSV, target, *Doc1M(), {});
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
    state.counters["peak_MB"] = double(PeakKb()) / 1024.0;
}

std::string AwkCommand(bool report)
{
    const std::string out = QDir(g_dir->path()).filePath(report ? "AWK.TXT" : "AWK.CSV").toStdString();
    if (report)
        return "awk 'BEGIN{for(i=0;i<" + std::to_string(kExported) + ";i++){s=i*10; printf \" %02d/%02d/%04d    %02d:%02d:%02d.00%9d%12.2f\\r\\n\","
               " 1, 1+int(s/86400)%28, 2020, int(s%86400/3600), int(s%3600/60), s%60, i+1, 1000+i*0.01}}' > " +
               out;
    return "awk 'BEGIN{for(i=0;i<" + std::to_string(kExported) + ";i++) printf \"  %15.6f  %15.2f \\r\\n\", i*1000/360000.0, 1000+i*0.01}' > " +
           out;
}

void BM_AwkReportColumns1M(benchmark::State& state)
{
    const std::string cmd = AwkCommand(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(cmd.c_str()));
    state.counters["peak_MB"] = double(PeakKb(RUSAGE_CHILDREN)) / 1024.0;
}

void BM_AwkCSVColumns1M(benchmark::State& state)
{
    const std::string cmd = AwkCommand(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(cmd.c_str()));
    state.counters["peak_MB"] = double(PeakKb(RUSAGE_CHILDREN)) / 1024.0;
}

BENCHMARK(BM_Open5MAndJumpToLastRow)->Unit(benchmark::kMillisecond)->Iterations(quickrun::Rounds(2));
BENCHMARK(BM_PageRepaint5M)->Unit(benchmark::kMillisecond)->Apply(quickrun::MinTime<5>);
BENCHMARK(BM_JumpToEnd5M)->Unit(benchmark::kMillisecond)->Iterations(quickrun::Rounds(5));
BENCHMARK(BM_TextReport1M)->Unit(benchmark::kMillisecond)->Iterations(quickrun::Rounds(3));
BENCHMARK(BM_CSV1M)->Unit(benchmark::kMillisecond)->Iterations(quickrun::Rounds(3));
BENCHMARK(BM_AwkReportColumns1M)->Unit(benchmark::kMillisecond)->Iterations(quickrun::Rounds(3));
BENCHMARK(BM_AwkCSVColumns1M)->Unit(benchmark::kMillisecond)->Iterations(quickrun::Rounds(3));

// Peak resident memory since the last reset, from the kernel's high-water
// mark (reset through clear_refs, so each phase is measured on its own).
void ResetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

long HighWaterKb(const char* statusFile = "/proc/self/status")
{
    long kb = -1;
    if (FILE* f = std::fopen(statusFile, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb;
}

// awk's own peak: it reads its high-water mark itself before it ends.
long AwkPeakKb(bool report)
{
    std::string cmd = AwkCommand(report);
    const std::string peakFile = QDir(g_dir->path()).filePath("awkpeak").toStdString();
    const size_t close = cmd.find("}' >");
    cmd.insert(close, "; while ((getline l < \"/proc/self/status\") > 0) if (l ~ /VmHWM/) print l > \"" +
                          peakFile + "\"");
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return HighWaterKb(peakFile.c_str());
}

// The median of `runs` timings of f, each after `before` (not timed).
double MedianSeconds(const std::function<void()>& f, int runs, const std::function<void()>& before = {})
{
    std::vector<double> t;
    runs = quickrun::Rounds(runs);
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double BestSeconds(const std::function<void()>& f, int runs = 3)
{
    double best = 1e99;
    runs = quickrun::Rounds(runs);
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// The program's own open of the 5M-record VN2 file against cp of it.
// False when it could not be measured.
bool ProgramOpenFigure(int pairs)
{
    const std::string root = QDir(g_dir->path()).filePath("program").toStdString();
    const std::string vn2 = root + "/BIG.VN2", copy = root + "/copy.VN2";
    std::filesystem::create_directories(root);
    {
        auto doc = MakeDoc(kBig, 1);
        if (!DFileVN2::WriteFrom(*doc, vn2)) {
            std::printf("the VN2 file could not be written\n");
            return false;
        }
    }
    programhome::Use(root + "/home");
    setenv("KESTROM_NO_DEVICE_WATCH", "1", 1);
    const std::string program = pairtiming::ProgramOr(KESTROM_PROGRAM);
    std::vector<double> peaks, cpus, bare;
    bool held = true, bareOk = true;
    bool warm = true;
    auto ours = [&] {
        const programopen::Shown s = programopen::RunUntilShown({program, "/OF:" + vn2}, "document");
        if (!s.cost.ok)
            return -1.0;
        // The bare Qt window to painted, in the same round.
        const programopen::Shown q = programopen::RunUntilShown({KESTROM_QTPEER}, "main window", true);
        if (!q.cost.ok)
            bareOk = false;
        if (!std::exchange(warm, false)) {
            peaks.push_back(s.cost.peakMiB);
            cpus.push_back(s.cost.cpu);
            bare.push_back(q.cost.wall);
        }
        // 8 bytes a record at least (a failed open holds some 30 MiB).
        if (s.residentMiB < kBig * 8.0 / (1024.0 * 1024.0))
            held = false;
        return s.cost.wall;
    };
    auto cp = [&] { return pairtiming::RunProcess({"cp", vn2, copy}); };
    const pairtiming::Result r = pairtiming::RunPairs(pairs, ours, cp);
    const ownopen::Cost own = ownopen::FromRounds(r, bare, bareOk);
    // The same file as a recent file in the running program.
    pairtiming::Result recent;
    {
        recentopen::RunningProgram running;
        const QString file = QString::fromStdString(vn2);
        recent = pairtiming::RunPairs(pairs, [&] { return running.Open(file); }, cp);
    }
    std::printf("VN2 file of %d records (%.1f MB), %d pairs, %s; medians:\n", kBig,
                double(std::filesystem::file_size(vn2)) / 1e6, quickrun::Rounds(pairs), pairtiming::OrderText());
    pairtiming::Print("kestrom /OF: open until shown vs cp", "cp", r, 4.0);
    if (r.ok)
        std::printf("  the program: cpu %.1f ms, peak %.1f MiB (goal <= 160 MiB: %s)%s  %s\n",
                    pairtiming::Median(cpus) * 1e3, pairtiming::Median(peaks),
                    pairtiming::Median(peaks) <= 160.0 ? "met" : "missed",
                    held ? "" : " -- it did NOT hold the document", r.Load().c_str());
    ownopen::Print(own, r);
    pairtiming::PrintNoGoal("open as recent file, running program", "cp", recent);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return r.ok && held && own.ok && recent.ok;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    const bool programOk = ProgramOpenFigure(7);
    std::printf("\n");
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Ratios against awk writing the same columns.
    const QString txt = QDir(dir.path()).filePath("S.TXT"), csv = QDir(dir.path()).filePath("S.CSV");
    Doc1M();
    ResetPeak();
    const long base = HighWaterKb();
    const double report = BestSeconds([&] { ExportToFile(ExportTextReport, txt, *Doc1M(), {}); });
    const long reportPeak = HighWaterKb() - base;
    ResetPeak();
    const double comma = BestSeconds([&] { ExportToFile(ExportCSV, csv, *Doc1M(), {}); });
    const long csvPeak = HighWaterKb() - base;
    ResetPeak();
    {
        TVKTChild w;
        w.resize(800, 600);
        w.OpenNamedFile(nullptr, BigFile());
        w.SetTopRow(w.DataFile->UsableRecords() + 1);
        QCoreApplication::processEvents();
    }
    const long openPeak = HighWaterKb() - base;
    // The shown window's figures.
    ShownWindow& shown = Shown();
    shown.w.SetTopRow(shown.Records() / 2);
    QCoreApplication::processEvents();
    const double repaint = MedianSeconds([&] { shown.Viewport()->repaint(); }, 21);
    const int rowsShown = shown.LastShown() - shown.FirstShown() + 1;
    const double jump = MedianSeconds([&] { JumpToEnd(shown); }, 7, [&] { BackToTop(shown); });
    const bool atEnd = shown.LastShown() == shown.Records() - 1;
    g_shown.reset();
    const std::string ar = AwkCommand(true), ac = AwkCommand(false);
    // A peer that failed times nothing: say so rather than compare with it.
    bool awkFailed = false;
    const auto awk = [&](const std::string& command) {
        if (std::system(command.c_str()) != 0)
            awkFailed = true;
    };
    const double awkReport = BestSeconds([&] { awk(ar); });
    const double awkCsv = BestSeconds([&] { awk(ac); });
    if (awkFailed)
        std::printf("\nawk failed: its times below are no comparison\n");
    std::printf("\ntext report 1M: %.3f s, awk %.3f s, ratio %.2f\n", report, awkReport, report / awkReport);
    std::printf("CSV file 1M:    %.3f s, awk %.3f s, ratio %.2f\n", comma, awkCsv, comma / awkCsv);
    std::printf("peak memory above the 1M-record document: report %.1f MB, CSV %.1f MB; "
                "awk report %.1f MB, awk CSV %.1f MB\n",
                reportPeak / 1024.0, csvPeak / 1024.0, AwkPeakKb(true) / 1024.0, AwkPeakKb(false) / 1024.0);
    std::printf("opening the 5M-record document and jumping to its last row: peak %.1f MB above that\n",
                openPeak / 1024.0);
    std::printf("shown window over 5M records: page repaint (%d rows) %.2f ms, jump from the first page to the "
                "last %.3f s%s (medians)\n",
                rowsShown, repaint * 1e3, jump, atEnd ? "" : " -- the jump did NOT reach the last record");
    benchmark::Shutdown();
    return programOk ? 0 : 1;
}
