// Flashing the 56 KB image on a 9600 baud line: the whole programming
// chain against the simulated gauge, which takes the host's bytes (and
// sends its transfers) at 9600 baud over a pseudo-terminal, with the
// chain's own pauses as the gauge needs them (36 ticks before each page,
// 18 before the last check). The goal: at most 1.1 x (bytes sent x 10 /
// 9600 + those pauses); printed as ours / that limit. The bench answers the
// chain's questions as the person who wants the gauge flashed does (OK to
// what the flash clears). The quick run (QuickRun.h) flashes the same image
// on a fast line with short pauses, only to see the chain through.
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/PortMap.h"
#include "platform/Ticks.h"
#include "programming/FlashChain.h"
#include "programming/ProgressSteps.h"
#include "tests/programming/flash_test_images.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeSim.h"

#include "QuickRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

const int kBaud = quickrun::Size(9600, 230400);
constexpr int kGaugePort = 5;
constexpr double kTickSeconds = 0.055;

struct Figures {
    bool ok = false;
    double seconds = 0;
    double bytes = 0;
    double pauses = 0;
    double limit = 0;
};
Figures g_last;

// A person who wants the gauge flashed: every question is answered OK (or
// Yes), and said on standard error with the answer, as every message is.
class Agreeing : public host::Prompts {
public:
    void Message(const QString& text, const QString& caption, host::Icon) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    }
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons buttons, host::Answer) override
    {
        const bool ok = buttons == host::Buttons::Ok || buttons == host::Buttons::OkCancel;
        std::fprintf(stderr, "%s: %s [%s]\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData(),
                     ok ? "OK" : "Yes");
        return ok ? host::Answer::Ok : host::Answer::Yes;
    }
};

Figures FlashOnce()
{
    Figures f;
    QTemporaryDir root;
    gaugesim::GaugeSim sim;
    if (!sim.Start())
        return f;
    gaugesim::GaugeDevice* dev = gaugesim::InstallGaugeDevice(sim);
    gaugesim::GaugeFlash* gauge = gaugesim::InstallGaugeFlash(sim);
    dev->Model().recording = false;
    dev->Model().needsDownload = false;
    gauge->Ms5Value = 3.0;
    sim.SetBaud(kBaud);
    sim.SetReceiveBaud(kBaud);
    dev->SetPaceBaud(kBaud);

    platform::PortMap map{root.path()};
    map.SetOverride(kGaugePort, sim.SlavePath());
    Agreeing prompts;
    host::SetPrompts(&prompts);
    auto m = std::make_unique<TVKTModule>();
    VKTModule = m.get();
    m->VKTComPort1->SetPortMap(&map);
    m->VKTComPort1->SetReportPortLost(false);
    m->VKTComPort1->SetCommandSpeed(54);
    VKTPortList& list = m->VKTComPort1->GetPortList();
    list.Clear();
    for (int n = 1; n <= 9; ++n)
        m->VKTComPort1->AddPortDataFull(list.Add(COMPortName(n)));
    m->SetSelectedPort(kGaugePort);
    m->SetComNumber(kGaugePort);
    m->VKTComPort1->SetBaud(kBaud);
    m->SetSettingsFolder(root.path());
    settings::Current().CommandSpeedTicks = 54;

    flash::FlashImage image;
    const std::string file = root.filePath("code.hex").toStdString();
    flashtest::WriteCodeFile(file, {});
    if (image.LoadCodeFile(file) != flash::FlashImage::Load::Code)
        return f;
    flash::ProgressSteps steps;
    flash::FlashChain chain(*m, steps);
    if (quickrun::On()) {
        chain.Timing.beforePageTicks = 3;
        chain.Timing.beforeCheckTicks = 2;
    }
    flash::FlashChain::Setup setup;
    setup.options.boardIndex = 2;
    setup.options.xdcrIndex = 1;

    QElapsedTimer clock;
    clock.start();
    sim.ClearTranscript();
    if (chain.Start(image, setup) == flash::FlashChain::Result::Running) {
        QEventLoop loop;
        chain.OnEnded = [&](flash::FlashChain::Result) { loop.quit(); };
        if (chain.Running())
            loop.exec();
    }
    f.seconds = clock.nsecsElapsed() / 1e9;
    f.ok = chain.Outcome() == flash::FlashChain::Result::Succeeded && gauge->CodeValid();
    if (!f.ok)
        std::fprintf(stderr, "the flash did not succeed: %s\n%s\n", chain.FailedStep().toLocal8Bit().constData(),
                     steps.Memo().join('\n').toLocal8Bit().constData());
    f.bytes = double(sim.ReceivedBytes().size());
    const flash::ChainTiming& t = chain.Timing;
    f.pauses = (double(chain.LastPage() + 1) * t.beforePageTicks + t.beforeCheckTicks) * kTickSeconds;
    f.limit = 1.1 * (f.bytes * 10.0 / kBaud + f.pauses);
    m.reset();
    VKTModule = nullptr;
    host::SetPrompts(nullptr);
    return f;
}

void BM_Flash56KBAt9600(benchmark::State& state)
{
    for (auto _ : state) {
        g_last = FlashOnce();
        if (!g_last.ok) {
            state.SkipWithError("the flash failed");
            break;
        }
        state.SetIterationTime(g_last.seconds);
    }
    state.counters["bytes_sent"] = g_last.bytes;
    state.counters["limit_s"] = g_last.limit;
    state.counters["ours_over_limit"] = g_last.limit > 0 ? g_last.seconds / g_last.limit : 0;
}
BENCHMARK(BM_Flash56KBAt9600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_last.ok)
        return 1;
    std::printf("Flash of the 56 KB image at %d baud: %.1f s for %.0f bytes sent; limit 1.1 x (%.1f s line + %.2f s "
                "pauses) = %.1f s; ours / limit = %.3f (%s)\n",
                kBaud, g_last.seconds, g_last.bytes, g_last.bytes * 10.0 / kBaud, g_last.pauses, g_last.limit,
                g_last.seconds / g_last.limit, g_last.seconds <= g_last.limit ? "met" : "missed");
    return 0;
}
