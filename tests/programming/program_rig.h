// The simulated gauge with its recording programme behind a data module,
// and a programme window stand-in that hands the runner a set-up and
// records what the run shows.
#pragma once

#include "devicelink/test_mainroad_rig.h"
#include "programming/ProgramSequence.h"
#include "tools/gaugesim/GaugeProgram.h"

#include <functional>

namespace programrig {

struct Ui : programming::ProgramUi {
    programming::ProgramSetup setup;
    std::function<void(programming::ProgramSetup&)> onSetup;  // runs at every read
    QStringList progress, messages;
    std::optional<host::Answer> answer;  // empty: the default
    QList<host::Answer> defaults;
    programming::ProgramSetup Setup() override
    {
        if (onSetup)
            onSetup(setup);
        return setup;
    }
    void SetProgressText(const QString& t) override { progress << t; }
    host::Answer Ask(const QString& text, const QString& caption, host::Buttons, host::Answer def) override
    {
        messages << caption + u'|' + text;
        defaults << def;
        return answer ? *answer : def;
    }
    void Message(const QString& text, const QString& caption) override { messages << caption + u'|' + text; }
};

// A gauge that is neither recording nor holding readings, with fixed
// current date and time fields.
struct Rig : roadrig::Rig {
    gaugesim::GaugeProgram* prog = nullptr;
    Ui ui;
    Rig()
    {
        prog = gaugesim::InstallGaugeProgram(sim);
        EXPECT_NE(prog, nullptr);
        auto& model = dev->Model();
        model.recording = false;
        model.programmed = false;
        model.needsDownload = false;
        dev->MakeRecording(0);
        ui.setup = programming::SetupFromSettings();
        ui.setup.useSystemTime = false;
        ui.setup.currentDate = QDate(2026, 12, 20);
        ui.setup.currentTime = QTime(9, 15, 30);
    }
    // Sets the firmware and rev level the gauge reports.
    void SetGauge(int major, char revLetter)
    {
        dev->Model().major = major;
        dev->Model().revLetter = revLetter;
        m->VKTComPort1->SetStatusGood(false);
    }
    programming::ProgramOutcome Program()
    {
        PortLease lease(*m);
        EXPECT_TRUE(lease.Held()) << m->VKTComPort1->LastOpenError().toStdString();
        EXPECT_TRUE(mainroad::FindQUELD(*m));
        sim.ClearTranscript();
        programming::ModuleProgramLink link(*m);
        return programming::RunProgram(link, ui);
    }
    // The programme's commands, without the wake, unlock, version and
    // status traffic (the reading count among it) and the sleep at the
    // road's end (the sleep tables check that one).
    QStringList ProgramCommands() const
    {
        QStringList out;
        for (const QString& c : Commands())
            if (c != "VR" && !c.startsWith("UI2") && c != "ME" && c != "QS" && c != "SS" && c != "NR")
                out << c;
        if (!out.isEmpty() && out.last() == "PD" && !sim.Awake())
            out.removeLast();
        return out;
    }
};

}  // namespace programrig
