// The gauge gate against the simulated gauge through the real serial path:
// what it reads afresh, what it counts as waiting, what stops it, and that
// the port sends no erasing command without its pass.
#include "test_mainroad_rig.h"

#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "tools/gaugesim/GaugeState.h"

using roadrig::Rig;

namespace {

const QStringList kErasing = {"IN", "CE", "CR"};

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

// A stopped rev K gauge holding `readings`, its mark as given.
void Stopped(Rig& r, int readings, bool marked)
{
    r.dev->Model().recording = false;
    r.dev->Model().programmed = false;
    r.dev->Model().needsDownload = marked;
    ASSERT_TRUE(r.dev->MakeRecording(readings));
}

bool AnyErasing(const QStringList& commands)
{
    for (const QString& c : commands)
        if (kErasing.contains(c))
            return true;
    return false;
}

}  // namespace

// Without a pass the port sends no erasing command at all; with one it
// does, and the erase ends what was known of the gauge's saved readings.
TEST(GaugeGate, ErasingCommandsNeedAPass)
{
    Rig r;
    Stopped(r, 40, false);
    Held h(r);
    r.m->Readings.Saved("1234", 40);
    for (const QString& c : kErasing)
        EXPECT_FALSE(r.m->SendQUELD(c)) << c.toStdString();
    EXPECT_EQ(r.m->VKTComPort1->RefusedErases(), 3);
    EXPECT_FALSE(AnyErasing(r.Commands())) << r.Commands().join(' ').toStdString();
    EXPECT_EQ(r.dev->ReadingCount(), 40);
    {
        GatePass pass = GaugeGate::Pass(*r.m, GateRequest{"test", GateChange::Erase});
        ASSERT_TRUE(pass) << pass.Problem().toStdString();
        EXPECT_EQ(pass.Now().count, 40);
        EXPECT_EQ(pass.Now().serial, "1234");
        EXPECT_TRUE(r.m->Readings.Covers("1234", 40));
        EXPECT_TRUE(r.m->SendQUELD(QStringLiteral("IN")));
        EXPECT_FALSE(r.m->Readings.Covers("1234", 40));
    }
    // Closed with its scope.
    EXPECT_FALSE(r.m->VKTComPort1->GateOpen());
    EXPECT_FALSE(r.m->SendQUELD(QStringLiteral("IN")));
}

// The fresh read: status, NR and serial; any of them missing is no pass.
TEST(GaugeGate, RefusesWhatItCannotRead)
{
    struct Case {
        const char* name;
        QByteArray mnemonic;
        gaugesim::FaultKind kind;
    };
    const Case cases[] = {
        {"status ERROR", "UI25", gaugesim::FaultKind::Error},
        {"NR ERROR", "NR", gaugesim::FaultKind::Error},
        {"NR silent", "NR", gaugesim::FaultKind::Silence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        Stopped(r, 40, false);
        Held h(r);
        r.sim.AddFault(c.mnemonic, c.kind, 6);
        const GatePass pass = GaugeGate::Pass(*r.m, GateRequest{"test", GateChange::Write});
        EXPECT_FALSE(pass);
        EXPECT_FALSE(pass.Declined());
        EXPECT_TRUE(pass.Problem().contains("Nothing was sent")) << pass.Problem().toStdString();
        EXPECT_FALSE(r.m->VKTComPort1->GateOpen());
    }
}

// What waits: the mark, a gauge without one, and a transfer this program
// did not save and read back (whatever the mark says afterwards).
TEST(GaugeGate, CountsUnsavedTransfersAsWaiting)
{
    struct Case {
        const char* name;
        bool revD, marked;
        std::function<void(Rig&)> prepare;
        bool waiting;
    };
    const Case cases[] = {
        {"rev K, clear mark", false, false, nullptr, false},
        {"rev K, marked", false, true, nullptr, true},
        {"rev K, clear mark, transfer not saved", false, false, [](Rig& r) { r.m->Readings.NotSaved("1234"); }, true},
        {"rev K, transfer not saved, then saved", false, false,
         [](Rig& r) {
             r.m->Readings.NotSaved("1234");
             r.m->Readings.Saved("1234", 40);
         },
         false},
        {"rev K, transfer of another gauge not saved", false, false, [](Rig& r) { r.m->Readings.NotSaved("4321"); }, false},
        {"rev K, transfer of an unknown gauge not saved", false, false, [](Rig& r) { r.m->Readings.NotSaved(""); }, true},
        {"rev D, never saved", true, false, nullptr, true},
        {"rev D, saved", true, false, [](Rig& r) { r.m->Readings.Saved("1234", 40); }, false},
        {"rev D, saved, then a transfer not saved", true, false,
         [](Rig& r) {
             r.m->Readings.Saved("1234", 40);
             r.m->Readings.NotSaved("1234");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.revD)
            gaugesim::MakeRevD(r.dev->Model());
        Stopped(r, 40, c.marked);
        Held h(r);
        if (c.prepare)
            c.prepare(r);
        const WaitingReadings w = GaugeGate::Read(*r.m);
        ASSERT_TRUE(w.known) << w.problem.toStdString();
        EXPECT_EQ(w.waiting, c.waiting);
        EXPECT_EQ(w.count, 40);
        // Readings that wait and nobody agreed to: the default answer
        // keeps them; a batch road is refused without a question.
        for (const bool mayAsk : {true, false}) {
            GateRequest req{"Erase Test", GateChange::Erase};
            req.mayAsk = mayAsk;
            const int questions = int(r.prompts.askDefaults.size());
            const GatePass pass = GaugeGate::Pass(*r.m, req);
            EXPECT_EQ(bool(pass), !c.waiting);
            EXPECT_EQ(int(r.prompts.askDefaults.size()) - questions, c.waiting && mayAsk ? 1 : 0);
            if (c.waiting && mayAsk) {
                EXPECT_EQ(r.prompts.askDefaults.back(), host::Answer::Cancel);
                EXPECT_TRUE(pass.Declined());
            }
        }
        EXPECT_EQ(r.dev->ReadingCount(), 40);
    }
}

// What the person saw at the question, or what was saved, against the
// gauge now: a change in between stops the road.
TEST(GaugeGate, StopsWhenTheGaugeChangedSinceTheQuestion)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> change;
        const char* says;
    };
    const Case cases[] = {
        {"nothing changed", nullptr, nullptr},
        {"readings recorded", [](Rig& r) { ASSERT_TRUE(r.dev->MakeRecording(45)); }, "now holds 45 readings"},
        {"started recording", [](Rig& r) { r.dev->Model().recording = true; }, "started recording"},
        {"given a start", [](Rig& r) { r.dev->Model().programmed = true; }, "given a start"},
        {"another gauge", [](Rig& r) { r.sim.SetSerialNumber("4321"); }, "Another QUELD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        Stopped(r, 40, true);
        Held h(r);
        const WaitingReadings seen = GaugeGate::Read(*r.m);
        ASSERT_TRUE(seen.waiting);
        if (c.change)
            c.change(r);
        GateRequest req{"Erase Test", GateChange::Erase};
        req.seen = seen;
        req.agreedErase = true;
        req.mayAsk = false;
        const GatePass pass = GaugeGate::Pass(*r.m, req);
        EXPECT_EQ(bool(pass), c.says == nullptr) << pass.Problem().toStdString();
        if (c.says) {
            EXPECT_TRUE(pass.Problem().contains(c.says)) << pass.Problem().toStdString();
        }
    }
    // Saved readings: exactly those, of that gauge.
    for (const int held : {40, 41}) {
        Rig r;
        Stopped(r, held, false);
        Held h(r);
        r.m->Readings.Saved("1234", 40);
        GateRequest req{"Clear Test", GateChange::Erase};
        req.asSaved = true;
        req.mayAsk = false;
        const GatePass pass = GaugeGate::Pass(*r.m, req);
        EXPECT_EQ(bool(pass), held == 40) << pass.Problem().toStdString();
    }
}

// A write or a stop under a running recording is asked first, default No;
// on a gauge that does not record it goes without a question.
TEST(GaugeGate, AsksBeforeChangingARecordingGauge)
{
    for (const bool recording : {false, true}) {
        for (const host::Answer answer : {host::Answer::No, host::Answer::Yes}) {
            SCOPED_TRACE(std::string(recording ? "recording, " : "stopped, ") + (answer == host::Answer::Yes ? "Yes" : "No"));
            Rig r;
            Stopped(r, 40, false);
            r.dev->Model().recording = recording;
            Held h(r);
            r.prompts.answerFor["Clock"] = answer;
            GateRequest req{"Clock", GateChange::Write};
            req.what = "Writing the clock";
            const GatePass pass = GaugeGate::Pass(*r.m, req);
            EXPECT_EQ(r.prompts.askDefaults.size(), recording ? 1 : 0);
            if (recording) {
                EXPECT_EQ(r.prompts.askDefaults.front(), host::Answer::No);
                EXPECT_TRUE(r.prompts.Shown("S/N 1234 is recording")) << r.prompts.messages.join('\n').toStdString();
            }
            EXPECT_EQ(bool(pass), !recording || answer == host::Answer::Yes);
            EXPECT_EQ(pass.Declined(), recording && answer == host::Answer::No);
        }
    }
}

// The gate's own question and its refusals say what is true of the
// readings: how many the gauge holds, how many came after its last saved
// download and the file that is in, and that the change takes them all.
TEST(GaugeGate, QuestionAndRefusalsTellWhatWasSavedAndThatAllGo)
{
    const QString facts = "The QUELD S/N 1234 holds 40 readings; 2 of them were recorded after its last saved download "
                          "(38 readings, in " + QDir::toNativeSeparators("/data/WELL.VN2") + ").";
    struct Case {
        const char* name;
        bool mayAsk, asSaved;
        QString question, problem;
    };
    const Case cases[] = {
        {"asked", true, false,
         facts + "  Erase Test ERASES all 40 readings, and they cannot be recovered.  Do you want to erase them?", QString()},
        {"refused without a question", false, false, QString(),
         facts + "  Erase Test would ERASE all 40 readings.  Nothing was sent to it."},
        {"refused: not what was saved", false, true, QString(),
         "The QUELD now holds 40 readings; 38 were saved.  " + facts +
             "  Erase Test would ERASE all 40 readings.  Nothing was sent to it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        Stopped(r, 40, true);
        Held h(r);
        r.m->Readings.Saved("1234", 38, "/data/WELL.VN2");
        GateRequest req{"Erase Test", GateChange::Erase};
        req.mayAsk = c.mayAsk;
        req.asSaved = c.asSaved;
        const GatePass pass = GaugeGate::Pass(*r.m, req);
        EXPECT_FALSE(pass);
        EXPECT_EQ(pass.Problem().toStdString(), c.problem.toStdString());
        EXPECT_EQ(r.prompts.messages, c.question.isEmpty() ? QStringList{} : QStringList{"Erase Test|" + c.question});
        EXPECT_FALSE(AnyErasing(r.Commands())) << r.Commands().join(' ').toStdString();
        EXPECT_EQ(r.dev->ReadingCount(), 40);
    }
}
