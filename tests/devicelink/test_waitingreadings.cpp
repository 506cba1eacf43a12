// Whether a gauge's readings wait, against the simulated gauge through the
// real serial path: a gauge below rev level 3 (no download mark) as the
// simulator models it, and the one decision every erasing road asks.
#include "test_mainroad_rig.h"

#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/WaitingReadings.h"
#include "tools/gaugesim/GaugeState.h"

using roadrig::Rig;

namespace {

struct Held {
    Rig& r;
    PortLease lease{*r.m};
    explicit Held(Rig& rig) : r(rig)
    {
        EXPECT_TRUE(lease.Held());
        EXPECT_TRUE(mainroad::FindQUELD(*r.m));
        r.sim.ClearTranscript();
    }
};

}  // namespace

// The rev D gauge: its status is "SS" alone, it has no "UI2x" registers,
// and "IN" erases its readings at once; a rev K gauge with the same
// readings refuses "IN" by its download mark.
TEST(WaitingReadings, RevDGaugeKeepsNoMark)
{
    for (const bool revD : {true, false}) {
        SCOPED_TRACE(revD ? "rev D" : "rev K");
        Rig r;
        if (revD)
            gaugesim::MakeRevD(r.dev->Model());
        r.dev->Model().recording = false;
        r.dev->Model().programmed = false;
        r.dev->Model().needsDownload = true;  // a rev D gauge has nowhere to keep it
        ASSERT_TRUE(r.dev->MakeRecording(3000));
        const std::string memory = r.dev->Memory();
        Held h(r);
        r.m->SetStatusGood(false);
        EXPECT_EQ(r.m->QUELDStatus() & 0x60, 0);
        const QStringList status = r.Commands();
        EXPECT_EQ(status.contains("SS"), revD) << status.join(' ').toStdString();
        EXPECT_EQ(status.contains("UI25"), !revD) << status.join(' ').toStdString();
        EXPECT_EQ(r.m->SendQUELD(QStringLiteral("UI25")), !revD);
        // Under the gate's pass, agreed to: what the gauge itself does.
        GateRequest agreed{"test", GateChange::Erase};
        agreed.seen = GaugeGate::Read(*r.m);
        agreed.agreedErase = true;
        agreed.mayAsk = false;
        const GatePass pass = GaugeGate::Pass(*r.m, agreed);
        ASSERT_TRUE(pass) << pass.Problem().toStdString();
        EXPECT_EQ(r.m->SendQUELD(QStringLiteral("IN")), revD);
        EXPECT_EQ(r.dev->ReadingCount(), revD ? 0 : 3000);
        if (!revD) {
            EXPECT_EQ(r.dev->Memory(), memory);
        }
    }
}

// The decision: a gauge without a mark waits with every reading it holds
// unless this program saved exactly those (same serial, same count); a
// gauge with a mark waits as its mark says. Nothing read is no answer.
// What waits is told as it is: how many readings, how many of them came
// after the last saved download and where that is, or that it cannot be
// told.
TEST(WaitingReadings, DecidedByMarkOrBySavedDownload)
{
    struct Case {
        const char* name;
        bool revD;
        int readings;
        bool marked;
        std::function<void(Rig&)> prepare;
        bool known, waiting;
        qint64 count;
        // What the questions say of the readings that wait.
        const char* text = nullptr;
    };
    const char* const kNoMarkNoneSaved =
        "The QUELD S/N 1234 holds 3000 readings.  It keeps no download mark, so it cannot tell which of them were "
        "downloaded, and no download of it was saved since Kestrom started.";
    const char* const kByCount = "  It keeps no download mark: only their count tells which of them were downloaded.";
    const std::string kMoreSince = std::string("The QUELD S/N 1234 holds 3000 readings; 10 of them were recorded after its "
                                               "last saved download (2990 readings).") + kByCount;
    const std::string kErasedSince = std::string("The QUELD S/N 1234 holds 3000 readings; all of them were recorded after "
                                                 "its last saved download (3000 readings).") + kByCount;
    const Case cases[] = {
        {"rev D, never downloaded", true, 3000, false, nullptr, true, true, 3000, kNoMarkNoneSaved},
        {"rev D, empty", true, 0, false, nullptr, true, false, 0},
        {"rev D, saved from this gauge", true, 3000, false, [](Rig& r) { r.m->Readings.Saved("1234", 3000); }, true, false, 3000},
        {"rev D, saved from another gauge", true, 3000, false, [](Rig& r) { r.m->Readings.Saved("4321", 3000); }, true, true, 3000,
         kNoMarkNoneSaved},
        {"rev D, more readings since", true, 3000, false, [](Rig& r) { r.m->Readings.Saved("1234", 2990); }, true, true, 3000,
         kMoreSince.c_str()},
        {"rev D, erased since the save", true, 3000, false,
         [](Rig& r) {
             r.m->Readings.Saved("1234", 3000);
             r.m->Readings.Erased("1234");
         },
         true, true, 3000, kErasedSince.c_str()},
        {"rev D, NR ERROR", true, 3000, false, [](Rig& r) { r.sim.AddFault("NR", gaugesim::FaultKind::Error, 2); }, false, true, -1},
        {"rev D, SS silent", true, 3000, false, [](Rig& r) { r.sim.AddFault("SS", gaugesim::FaultKind::Silence, 2); }, false, true, -1},
        {"rev K, marked", false, 3000, true, nullptr, true, true, 3000,
         "The QUELD S/N 1234 holds 3000 readings; its download mark says that some or all of them were recorded after "
         "its last download, and no download of it was saved since Kestrom started."},
        {"rev K, marked, saved", false, 3000, true, [](Rig& r) { r.m->Readings.Saved("1234", 3000); }, true, true, 3000,
         "The QUELD S/N 1234 holds 3000 readings; none of them were recorded after its last saved download (3000 "
         "readings).  Its download mark says that some were recorded after its last download."},
        {"rev K, marked, 2 more since the saved download", false, 3000, true,
         [](Rig& r) { r.m->Readings.Saved("1234", 2998, "/data/WELL.VN2"); }, true, true, 3000,
         "The QUELD S/N 1234 holds 3000 readings; 2 of them were recorded after its last saved download (2998 "
         "readings, in /data/WELL.VN2)."},
        {"rev K, a later download not saved", false, 3000, false,
         [](Rig& r) {
             r.m->Readings.Saved("1234", 3000, "/data/WELL.VN2");
             r.m->Readings.NotSaved("1234");
         },
         true, true, 3000,
         "The QUELD S/N 1234 holds 3000 readings; none of them were recorded after its last saved download (3000 "
         "readings, in /data/WELL.VN2).  Its last download was not saved."},
        {"rev K, never saved, a download not saved", false, 3000, false, [](Rig& r) { r.m->Readings.NotSaved("1234"); },
         true, true, 3000,
         "The QUELD S/N 1234 holds 3000 readings; its last download was not saved, and no download of it was saved "
         "since Kestrom started."},
        {"rev K, not marked", false, 3000, false, nullptr, true, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.revD)
            gaugesim::MakeRevD(r.dev->Model());
        r.dev->Model().recording = false;
        r.dev->Model().programmed = false;
        r.dev->Model().needsDownload = c.marked;
        ASSERT_TRUE(r.dev->MakeRecording(c.readings));
        Held h(r);
        if (c.prepare)
            c.prepare(r);
        const WaitingReadings w = ReadWaitingReadings(*r.m);
        EXPECT_EQ(w.known, c.known) << w.problem.toStdString();
        EXPECT_EQ(w.waiting, c.waiting);
        EXPECT_EQ(w.count, c.count);
        if (c.known) {
            EXPECT_EQ(w.hasMark, !c.revD);
        }
        if (c.known) {
            EXPECT_EQ(w.serial, "1234");
        } else {
            EXPECT_FALSE(w.problem.isEmpty());
        }
        if (c.known && c.waiting) {
            ASSERT_NE(c.text, nullptr);
            EXPECT_EQ(WaitingReadingsText(w).toStdString(), c.text);
            EXPECT_EQ(ErasesAllText(w, "Program QUELD").toStdString(),
                      "Program QUELD ERASES all 3000 readings, and they cannot be recovered.");
        }
        // Reading changes nothing on the gauge.
        EXPECT_EQ(r.dev->ReadingCount(), c.readings);
        EXPECT_EQ(r.sim.State().initialised + r.sim.State().resets + r.sim.State().logClears, 0);
    }
}

// A real download of the rev D gauge, saved and read back, is what makes
// its readings stop waiting; a new reading makes them wait again, and a
// download whose save was cancelled leaves them waiting.
TEST(WaitingReadings, SavedDownloadOfTheSameGauge)
{
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "saved" : "save cancelled");
        Rig r;
        gaugesim::MakeRevD(r.dev->Model());
        r.dev->Model().recording = false;
        r.dev->Model().programmed = false;
        ASSERT_TRUE(r.dev->MakeRecording(300));
        r.m->ApdProtocol->SetAsciiEOFTimeout(18);
        r.prompts.saveAs = saved ? r.docs + "old.VN2" : QString();
        ASSERT_TRUE(r.Download());
        ASSERT_NE(r.data.DataFile(), nullptr) << r.prompts.messages.join("\n").toStdString();
        EXPECT_EQ(r.data.DataFile()->RecordCount, 300);
        {
            Held h(r);
            const WaitingReadings w = ReadWaitingReadings(*r.m);
            EXPECT_TRUE(w.known);
            EXPECT_EQ(w.waiting, !saved);
            EXPECT_EQ(w.count, 300);
        }
        ASSERT_TRUE(r.dev->MakeRecording(301));
        Held h(r);
        const WaitingReadings w = ReadWaitingReadings(*r.m);
        EXPECT_TRUE(w.waiting);
        EXPECT_EQ(w.count, 301);
    }
}
