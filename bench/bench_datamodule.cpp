// The settings store's ini file: loading, looking up and saving a full
// KESTROM.INI (the save runs at every settings change of a window).
#include "platform/IniFile.h"
#include "QuickRun.h"

#include <QByteArray>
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

}  // namespace

BENCHMARK_MAIN();
