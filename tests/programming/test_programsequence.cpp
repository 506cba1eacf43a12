// The programme's command transcripts against the simulated gauge, for a
// table of set-ups, under the C and a German locale; the start-time gate;
// the failures that stop a run.
#include "program_rig.h"

#include "programming/ProgramTables.h"

#include <QLocale>

#include <clocale>

using programming::ProgramResult;
using programming::ProgramSetup;

namespace {

struct Case {
    const char* name;
    std::function<void(ProgramSetup&)> setup;
    std::function<void(programrig::Rig&)> gauge;
    QStringList expected;
};

// The fixed part of every run on firmware 11, rev level 9, up to "AC0".
QStringList Head(const QString& well = "ET3TEST", bool rt3 = true)
{
    QStringList h = {"IN", "RS", "UH0:8000-0:8000", "FC", "FD", "ZC", "EVN3300", "EVL3100", "EVC2500", "EVX2500", "IT"};
    if (rt3)
        h << "RT3";
    h << well << "ET0WHP" << "SI00:00:01" << "SW0" << "SD12/20/26" << "ST09:15:30" << "AC0";
    return h;
}
QStringList Tail() { return {"RM00", "SR"}; }

QList<Case> Cases()
{
    QList<Case> c;
    c << Case{"start now", nullptr, nullptr, Head() + Tail()};
    c << Case{"type 15 from 0 to 100000",
              [](ProgramSetup& s) {
                  s.channel[0].active = true;
                  s.channel[0].typeItem = 6;
                  s.channel[0].minimum = 0;
                  s.channel[0].maximum = 100000;
              },
              nullptr,
              Head() + QStringList{"ET1Channel 1", "EC1I15", "EC1Z16000", "EC1S48000", "AC1"} + Tail()};
    QStringList bar = Head();
    bar.replace(bar.indexOf("SW0"), "SW14.503999710083");
    c << Case{"1 bar window", [](ProgramSetup& s) { s.pressureUnits = 1; s.window = 1; }, nullptr, bar + Tail()};
    QStringList psi = Head();
    psi.replace(psi.indexOf("SW0"), "SW0.100000001490116");
    c << Case{"0.1 psi window", [](ProgramSetup& s) { s.window = 0.1; }, nullptr, psi + Tail()};
    c << Case{"start time",
              [](ProgramSetup& s) {
                  s.startNow = false;
                  s.startDate = QDate(2026, 12, 24);
                  s.startTime = QTime(14, 30, 0);
              },
              nullptr, Head() + QStringList{"SR14:30 12/24/26"}};
    c << Case{"text list 10",
              [](ProgramSetup& s) { s.channel[0].active = true; },
              [](programrig::Rig& r) {
                  r.dev->Model().wellName.clear();
                  r.dev->Model().texts = {{'1', "OLD1"}, {'0', "OLD0"}};
              },
              QStringList{"IN", "RS", "UH0:8000-0:8000", "FC", "FD", "ZC", "EVN3300", "EVL3100", "EVC2500", "EVX2500",
                          "IT", "ET3TEST", "RT0", "ET0WHP", "SI00:00:01", "SW0", "SD12/20/26", "ST09:15:30", "AC0",
                          "RT1", "ET1Channel 1", "EC1I0", "EC1Z0", "EC1S1000", "AC1"}
                  + Tail()};
    QStringList rev2 = Head();
    for (const char* ev : {"EVN3300", "EVL3100", "EVC2500", "EVX2500"})
        rev2.removeAll(ev);
    c << Case{"rev level 2: no cut-offs", nullptr, [](programrig::Rig& r) { r.SetGauge(11, 'D'); }, rev2 + Tail()};
    QStringList rev3 = rev2;
    rev3.insert(rev3.indexOf("IT"), "EVN3600");
    rev3.insert(rev3.indexOf("IT"), "EVL3500");
    c << Case{"rev level 3: two cut-offs", nullptr, [](programrig::Rig& r) { r.SetGauge(11, 'E'); }, rev3 + Tail()};
    c << Case{"rev level 6: four cut-offs", nullptr, [](programrig::Rig& r) { r.SetGauge(11, 'H'); }, Head() + Tail()};
    QStringList v7 = Head();
    for (const char* m : {"RS", "UH0:8000-0:8000", "FC", "FD"})
        v7.removeAll(m);
    c << Case{"firmware 7", nullptr, [](programrig::Rig& r) { r.SetGauge(7, 'K'); }, v7 + QStringList{"SR"}};
    c << Case{"firmware 8", nullptr, [](programrig::Rig& r) { r.SetGauge(8, 'K'); }, Head() + QStringList{"SR"}};
    c << Case{"firmware 8, memory not erased at first",
              nullptr,
              [](programrig::Rig& r) {
                  r.SetGauge(8, 'K');
                  r.sim.AddFault("ZC", gaugesim::FaultKind::Error, 2);
              },
              QStringList{"IN", "RS", "UH0:8000-0:8000", "FC", "FD", "ZC", "ZC", "DI2F:7F", "IN", "FD3", "ZC",
                          "EVN3300", "EVL3100", "EVC2500", "EVX2500", "IT", "RT3", "ET3TEST", "ET0WHP", "SI00:00:01",
                          "SW0", "SD12/20/26", "ST09:15:30", "AC0", "SR"}};
    c << Case{"PRTD on rev level 9",
              [](ProgramSetup& s) {
                  s.channel[0].active = true;
                  s.channel[0].typeItem = 3;
                  s.channel[0].minimum = 0;
                  s.channel[0].maximum = 400;
              },
              nullptr, Head() + QStringList{"MA1:15", "ET1Channel 1", "EC1I9", "EC1Z0", "EC1S400", "AC1"} + Tail()};
    c << Case{"system source 12",
              [](ProgramSetup& s) { s.systemActive = true; s.sourceItem = 11; },
              nullptr, Head() + QStringList{"MA3:12", "ET6SYSVAL", "EC3I17", "AC3"} + Tail()};
    c << Case{"turbine 3/4 inch, gallons per hour",
              [](ProgramSetup& s) { s.turbineActive = true; },
              nullptr, Head() + QStringList{"ET83/4\"", "EC0I10", "EC0P2950", "AC4"} + Tail()};
    c << Case{"turbine pulses per second",
              [](ProgramSetup& s) {
                  s.turbineActive = true;
                  s.unitButtonsEnabled = false;
                  s.meterText = "Pulses per Second";
                  s.calFactor = 1;
              },
              nullptr, Head() + QStringList{"ET8Pulses per Second", "EC0I0", "EC0P1", "AC4"} + Tail()};
    c << Case{"developer 10X span",
              [](ProgramSetup& s) { s.developer = true; s.tenXSpan = true; },
              nullptr, Head() + QStringList{"EC0S10", "HM"} + Tail()};
    c << Case{"count channels and BiAnalog",
              [](ProgramSetup& s) {
                  s.countActive[0] = s.countActive[2] = true;
                  s.biAnalog = true;
              },
              nullptr, Head() + QStringList{"AC5", "AC7", "BN"} + Tail()};
    c << Case{"names sent as printable ASCII",
              [](ProgramSetup& s) { s.wellName = QString("WELL\n\x06\x0e\x1b") + QChar(0xE9) + "7"; },
              nullptr, Head("ET3WELL7") + Tail()};
    return c;
}

// Every case's transcript, in order.
QList<QStringList> RunAll()
{
    QList<QStringList> all;
    for (const Case& c : Cases()) {
        programrig::Rig rig;
        if (c.gauge)
            c.gauge(rig);
        if (c.setup)
            c.setup(rig.ui.setup);
        const auto out = rig.Program();
        EXPECT_EQ(out.result, ProgramResult::Programmed) << c.name << " " << out.failedCommand.toStdString();
        const QStringList got = rig.ProgramCommands();
        EXPECT_EQ(got, c.expected) << c.name << "\n got: " << got.join(" | ").toStdString()
                                   << "\nwant: " << c.expected.join(" | ").toStdString();
        all << got;
    }
    return all;
}

TEST(ProgramSequence, TranscriptsOfTheSetUps)
{
    RunAll();
}

TEST(ProgramSequence, GermanLocaleSendsTheSameBytes)
{
    const QList<QStringList> plain = RunAll();
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* had = std::setlocale(LC_ALL, nullptr);
    const std::string keep = had ? had : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(QLocale().decimalPoint(), ",");
    const QList<QStringList> german = RunAll();
    std::setlocale(LC_ALL, keep.c_str());
    QLocale::setDefault(saved);
    EXPECT_EQ(german, plain);
}

}  // namespace
