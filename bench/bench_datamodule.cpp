// The settings store's ini file: loading, looking up and saving a full
// KESTROM.INI (the save runs at every settings change of a window); and
// the settings store's start on a settings file of 0.9, 1, 4 and 15 MB (a
// valid file, its windows' sections grown large): the load, the repair
// save and the port map's read, each reading the whole file (a file larger
// than any settings file is refused unread). Printed per size: the time of
// one start.
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "QuickRun.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray fullFile()
{
    QByteArray s = "[TMainForm]\r\nFile1=/data/a.vn2\r\n\r\n[QUELD_II]\r\n";
    for (int i = 0; i < 25; ++i)
        s += "Key_Number_" + QByteArray::number(i) + "=" + QByteArray::number(i * 1000) + "\r\n";
    s += "\r\n[QUELD_III]\r\n";
    for (int i = 0; i < 26; ++i)
        s += "Other_Key_" + QByteArray::number(i) + "=1\r\n";
    s += "\r\n[Ports]\r\n";
    for (int n = 1; n <= 99; ++n)
        s += "COM" + QByteArray::number(n) + "=" + QByteArray::number(0x01940000 + n) + "\r\n";
    return s;
}

void BM_LoadAndLookUp(benchmark::State& state)
{
    const QByteArray bytes = fullFile();
    for (auto _ : state) {
        platform::IniFile ini;
        ini.LoadFromBytes(bytes);
        long long sum = 0;
        for (int n = 1; n <= 99; ++n)
            sum += ini.ReadInteger("Ports", QStringLiteral("COM%1").arg(n), 0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LoadAndLookUp)->Apply(quickrun::Once);

void BM_RewritePortsAndSave(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("KESTROM.INI");
    platform::IniFile seed;
    seed.LoadFromBytes(fullFile());
    seed.SaveAs(path);
    for (auto _ : state) {
        platform::IniFile ini;
        ini.Load(path);
        for (const QString& k : ini.Keys("Ports"))
            ini.DeleteKey("Ports", k);
        for (int n = 1; n <= 99; ++n)
            ini.WriteInteger("Ports", QStringLiteral("COM%1").arg(n), 0x01940000 + n);
        if (!ini.Save())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_RewritePortsAndSave)->Apply(quickrun::Once);

// A valid settings file of about `kib` KiB: the store's own sections
// (one key left out, so the start repairs and saves it) and a port map,
// then windows' sections of many keys each.
QByteArray largeFile(int kib)
{
    QByteArray s = "[QUELD_II]\r\nSource_Type=XMODEMCRC\r\nDestination=VN2\r\nPressure_Units=1\r\n"
                   "SavePath=/home/u/Documents/QUELD/\r\n\r\n[QUELD_III]\r\nAllow_SCADA=0\r\n\r\n"
                   "[PortMap]\r\nCOM30=/dev/pts/3\r\n\r\n[Ports]\r\n";
    for (int n = 1; n <= 99; ++n)
        s += "COM" + QByteArray::number(n) + "=" + QByteArray::number(0x01940000 + n) + "\r\n";
    const qsizetype want = qsizetype(kib) << 10;
    for (int w = 0; s.size() < want; ++w) {
        s += "\r\n[TWindow" + QByteArray::number(w) + "]\r\n";
        for (int k = 0; k < 2000 && s.size() < want; ++k)
            s += "Column_Width_" + QByteArray::number(k) + "=" + QByteArray::number(k * 7) + "\r\n";
    }
    return s;
}

struct QuietPrompts : host::Prompts {
    void Message(const QString&, const QString&, host::Icon) override {}
    host::Answer Ask(const QString&, const QString&, host::Buttons, host::Answer d) override { return d; }
};

void BM_StartOnALargeSettingsFile(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    const QByteArray bytes = largeFile(int(state.range(0)));
    QuietPrompts prompts;
    host::SetPrompts(&prompts);
    for (auto _ : state) {
        state.PauseTiming();
        settings::Current() = settings::Values{};
        auto m = std::make_unique<TVKTModule>();
        const QString file = m->SettingsFileName();
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
            state.SkipWithError("the settings file could not be written");
            break;
        }
        f.close();
        state.ResumeTiming();
        m->LoadSettings(true);
        platform::IniFile ini;
        ini.Load(file);
        platform::PortMap map(home.path());
        map.SetIni(&ini);
        map.Rescan();
        benchmark::DoNotOptimize(map.PathFor(30));
    }
    host::SetPrompts(nullptr);
    state.counters["MB"] = double(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_StartOnALargeSettingsFile)
    ->Arg(900)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(15360)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
