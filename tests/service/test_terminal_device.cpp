// The "Manual" terminal window against the simulated gauge over a
// pseudo-terminal: typing, capture, the device actions with the terminal
// inactive, and the UD and external-flash dumps.
#include "devicelink/test_mainroad_rig.h"

#include "devicelink/Settings.h"
#include "platform/SerialPort.h"
#include "service/TerminalForm.h"
#include "service/TerminalLogic.h"
#include "service/TerminalView.h"
#include "support/ProgressShows.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/TerminalDevice.h"
#include "tools/gaugesim/XFFlash.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <sys/stat.h>

using gaugesim::FaultKind;

namespace {

QByteArray readFile(const QString& f)
{
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& f, const QByteArray& b)
{
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b);
}

struct TermRig {
    roadrig::Rig r;
    gaugesim::XFFlashDevice* xf;
    int leasesBefore;
    QPointer<TTerminalForm> w;

    explicit TermRig(int linkType = vktRS232)
    {
        xf = gaugesim::AttachXFFlash(r.sim);
        r.m->VKTComPort1->PortData(roadrig::kGaugePort)->SetCOMType(linkType);
        settings::Current().UseDirectUSB = false;
        leasesBefore = r.m->LeaseObjects();
        w = service::OpenTerminalForm(nullptr);
        EXPECT_TRUE(w);
        w->XFOutputFolder = r.docs;
    }
    ~TermRig()
    {
        if (w)
            w->close();
        EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, 60000));
        EXPECT_EQ(r.m->LeaseObjects(), leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
        EXPECT_EQ(TerminalForm, nullptr);
    }
    TerminalScreen& screen() { return w->Terminal()->Screen(); }
    bool waitTransfer() { return testsupport::WaitFor([&] { return !w->TransferRunning(); }, 180000); }
    void find()
    {
        w->PopupItemFindClick();
        ASSERT_TRUE(r.sim.Awake());
    }
    // A gauge with the terminal's dumps and 30 readings recorded.
    bool withRecording()
    {
        gaugesim::InstallTerminalDevice(r.sim);
        return r.dev->MakeRecording(30);
    }
    // Runs one of the window's transfers into file (in the documents
    // folder) to its end.
    bool runTransfer(void (TTerminalForm::*start)(), const QString& file)
    {
        r.prompts.saveAs = r.docs + file;
        (w->*start)();
        return waitTransfer();
    }
    // The command lines the gauge took from line `from` of its list on.
    QStringList commandsFrom(int from)
    {
        QStringList sent;
        for (int i = from; i < int(r.sim.CommandLines().size()); ++i)
            sent << QString::fromLatin1(r.sim.CommandLines()[i]).trimmed();
        return sent;
    }
};

}  // namespace

TEST(TTerminalForm, TypingSendsCrThenLfAndShowsTheEchoAndTheCaptureIsExact)
{
    TermRig t;
    EXPECT_EQ(t.w->windowTitle(), QStringLiteral("Manual"));
    EXPECT_TRUE(t.w->Attached());
    EXPECT_TRUE(t.w->TerminalActive());
    t.find();
    t.r.sim.ClearTranscript();
    t.r.prompts.saveAs = t.r.docs + "SESSION.CAP";
    t.w->TerminalButtonCaptureClick();
    ASSERT_TRUE(t.w->Terminal()->Capturing());
    EXPECT_EQ(t.w->CaptureButton->text(), QStringLiteral("Disable Capture &Log"));
    EXPECT_EQ(t.r.prompts.proposals.last(), QStringLiteral("QUELDII.CAP"));

    QTest::keyClicks(t.w->Terminal(), QStringLiteral("SN"));
    QTest::keyClick(t.w->Terminal(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::WaitFor([&] { return t.screen().Text().contains("OK"); }));
    // The gauge slept while the capture's file was chosen: the first key
    // typed wakes it (wake bytes alone), then the line goes out as typed.
    QByteArray received = t.r.sim.ReceivedBytes();
    const qsizetype woken = received.lastIndexOf(gaugesim::kWakeByte);
    EXPECT_GE(woken, 0);
    EXPECT_TRUE(received.left(woken + 1).contains("PD\n")) << received.toStdString();
    EXPECT_EQ(received.mid(woken + 1), QByteArray("SN\r\n"));
    EXPECT_EQ(t.screen().Text(), QStringLiteral("SN\n1234\nOK"));

    // A DEL from the gauge is shown as a backspace.
    t.r.sim.Write(QByteArray("AB\x7f" "C\r\n", 6));
    ASSERT_TRUE(testsupport::WaitFor([&] { return t.screen().Text().endsWith("AC"); }))
        << t.screen().Text().toStdString();
    t.w->TerminalButtonCaptureClick();
    EXPECT_FALSE(t.w->Terminal()->Capturing());
    EXPECT_EQ(t.w->CaptureButton->text(), QStringLiteral("Enable Capture &Log"));
    // Everything the gauge sent since the search that woke it.
    EXPECT_TRUE(t.r.sim.SentBytes().endsWith(readFile(t.r.docs + "SESSION.CAP")));
    EXPECT_EQ(readFile(t.r.docs + "SESSION.CAP"), QByteArray("SN\r\n1234\r\nOK\r\nAB\x7f" "C\r\n", 20));

    // Scrollback from either menu follows the pop-up item's mark.
    EXPECT_FALSE(t.w->Terminal()->Scrollback());
    t.w->OptionsScrollbackItem->trigger();
    EXPECT_TRUE(t.w->PopupScrollbackItem->isChecked());
    EXPECT_TRUE(t.w->Terminal()->Scrollback());
    t.w->PopupScrollbackItem->trigger();
    EXPECT_FALSE(t.w->PopupScrollbackItem->isChecked());
    EXPECT_FALSE(t.w->Terminal()->Scrollback());
}

// A sleeping gauge answers nothing: a line typed brings no echo, and the
// window says in its status bar that the gauge sleeps and how to wake it.
// The terminal shows only what the port brought (nothing), and nothing
// was sent to wake the gauge; once found, it answers and the note goes.
TEST(TTerminalForm, ASleepingGaugeIsToldInTheStatusBarAndTheTerminalStaysPlain)
{
    TermRig t;
    ASSERT_FALSE(t.r.sim.Awake());
    QStatusBar* bar = t.w->StatusBar();
    EXPECT_NE(bar->currentMessage(), TTerminalForm::AsleepNote()) << "told before anything was sent";
    t.r.sim.ClearTranscript();
    QTest::keyClicks(t.w->Terminal(), QStringLiteral("SN"));
    QTest::keyClick(t.w->Terminal(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::WaitFor([&] { return bar->currentMessage() == TTerminalForm::AsleepNote(); }))
        << "status bar: " << bar->currentMessage().toStdString();
    EXPECT_TRUE(bar->currentMessage().contains(QStringLiteral("asleep")));
    EXPECT_TRUE(bar->currentMessage().contains(QStringLiteral("Options > Find QUELD")));
    EXPECT_EQ(t.screen().Text(), QString()) << "the terminal shows what the port brought, nothing else";
    EXPECT_FALSE(t.r.sim.Awake()) << "the gauge was woken unasked";
    EXPECT_EQ(t.r.sim.CountReceived(gaugesim::kWakeByte), 0);
    EXPECT_TRUE(t.r.sim.SentBytes().isEmpty());

    // Options > Find QUELD wakes it; the note goes, and a line is answered.
    t.w->OptionsFindItem->trigger();
    ASSERT_TRUE(t.r.sim.Awake());
    EXPECT_NE(bar->currentMessage(), TTerminalForm::AsleepNote());
    EXPECT_EQ(t.screen().Text(), QString()) << "the search's replies reached the search";
    t.r.sim.ClearTranscript();
    QTest::keyClicks(t.w->Terminal(), QStringLiteral("SN"));
    QTest::keyClick(t.w->Terminal(), Qt::Key_Return);
    ASSERT_TRUE(testsupport::WaitFor([&] { return t.screen().Text().contains("OK"); }));
    EXPECT_EQ(t.screen().Text(), QStringLiteral("SN\n1234\nOK"));
    EXPECT_EQ(t.r.sim.ReceivedBytes(), QByteArray("SN\r\n"));
}

// The buttons' hints: the short part is the tool tip, the long part (the
// whole text where there is no bar) the status text.
TEST(TTerminalForm, ButtonHintsAreShortTipsAndLongStatusTexts)
{
    TermRig t;
    const struct { QPushButton* button; const char* caption; const char* tip; const char* status; } cases[] = {
        {t.w->PrintButton, "&Print Status && ES", "Print job packet info", "Print job packet info"},
        {t.w->CaptureButton, "Enable Capture &Log", "Toggle Capture", ""},
        {t.w->CloseButton, "&Close", "Close Manual Window", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.button->text(), QString::fromLatin1(c.caption));
        EXPECT_EQ(c.button->toolTip(), QString::fromLatin1(c.tip));
        EXPECT_EQ(c.button->statusTip(), QString::fromLatin1(c.status));
    }
}

TEST(TTerminalForm, PrintStatusAndESRunWithTheTerminalInactive)
{
    TermRig t;
    t.find();
    t.w->TerminalButtonPrintClick();
    EXPECT_EQ(t.r.main.reports, 1);
    EXPECT_TRUE(t.r.main.reportLines.contains("EXTENDED STATUS")) << t.r.main.reportLines.join('|').toStdString();
    EXPECT_TRUE(t.r.Commands().contains("ES"));
    EXPECT_TRUE(t.w->PrintButton->isEnabled());
    EXPECT_TRUE(t.w->TerminalActive());
    EXPECT_FALSE(t.w->Terminal()->Screen().Text().contains("EXTENDED")) << "the terminal took the reply";
    EXPECT_FALSE(t.w->Terminal()->Screen().Text().contains("OK"));
}

// An extended status that stops before its end is printed as far as it
// came, and the report is told that it is incomplete.
TEST(TTerminalForm, PrintStatusKeepsAnExtendedStatusThatStoppedEarly)
{
    TermRig t;
    t.r.dev->Model().extendedStatus = {"EXTENDED STATUS", "BOARD OK", "SENSOR OK", "CLOCK OK", "LAST"};
    t.r.sim.AddFault("ES", gaugesim::FaultKind::EndsEarly);
    t.find();
    t.w->TerminalButtonPrintClick();
    EXPECT_EQ(t.r.main.reports, 1);
    EXPECT_TRUE(t.r.main.reportLines.contains("EXTENDED STATUS")) << t.r.main.reportLines.join('|').toStdString();
    EXPECT_FALSE(t.r.main.reportLines.contains("LAST")) << t.r.main.reportLines.join('|').toStdString();
    EXPECT_EQ(t.r.main.reportIncomplete, "the QUELD's reply to ES stopped before its end");
    EXPECT_TRUE(t.w->PrintButton->isEnabled());
}

TEST(TTerminalForm, EveryBaudItemSwitchesGaugeAndPortOnRs232)
{
    TermRig t;
    t.find();
    const auto& items = terminal::BaudItems();
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        t.w->PopupItemBaudClick(i);
        EXPECT_EQ(t.w->CheckedBaudItem(), i);
        EXPECT_TRUE(t.w->BaudItems[i]->isChecked());
        EXPECT_EQ(t.r.sim.Baud(), items[size_t(i)].rate) << items[size_t(i)].caption;
        EXPECT_EQ(t.r.m->VKTComPort1->GetBaud(), items[size_t(i)].rate);
        EXPECT_TRUE(t.r.sim.RateMatches());
        EXPECT_GE(t.r.sim.CountCommands(QByteArray("SB") + items[size_t(i)].digit), 1);
    }
    // The OK of each change reached the command, not the screen.
    EXPECT_FALSE(t.screen().Text().contains("OK"));
    // A change the gauge refuses still leaves its item checked.
    t.r.sim.AddFault("SB", FaultKind::Error, 2);
    t.w->PopupItemBaudClick(4);
    EXPECT_EQ(t.w->CheckedBaudItem(), 4);
    EXPECT_NE(t.r.sim.Baud(), 38400);
    t.r.sim.ClearFaults();
    // The terminal still talks at the new rate.
    t.w->PopupItemBaudClick(2);
    ASSERT_EQ(t.r.sim.Baud(), 19200);
    t.r.sim.ClearTranscript();
    for (char c : QByteArray("SN\r"))
        t.w->FormKeyPress(c);
    EXPECT_TRUE(testsupport::WaitFor([&] { return t.screen().Text().contains("1234"); }));
}

TEST(TTerminalForm, BaudItemsDoNothingOffRs232)
{
    for (int type : {int(vktUSBQUELD), int(vktUSBRS232), int(vktRADIOBASE), int(vktUSBDIRECT)}) {
        TermRig t(type);
        t.find();
        const int before = t.r.sim.CountCommands("SB5");
        t.w->PopupItemBaudClick(2);
        EXPECT_EQ(t.w->CheckedBaudItem(), terminal::kInitialBaudItem) << type;
        EXPECT_TRUE(t.w->BaudItems[terminal::kInitialBaudItem]->isChecked()) << type;
        EXPECT_FALSE(t.w->BaudItems[2]->isChecked()) << type;
        EXPECT_EQ(t.r.sim.CountCommands("SB5"), before) << type;
        EXPECT_EQ(t.r.sim.Baud(), 9600);
    }
}

TEST(TTerminalForm, UDDownloadAt19200KeepsTheStoredRate)
{
    TermRig t;
    QList<qint32> rates;
    QObject::connect(&t.r.sim, &gaugesim::GaugeSim::RateChanged, [&](qint32 b) { rates << b; });
    const int stored = t.r.m->GetBaud();
    const QString target = t.r.docs + "DUMP.UD";
    t.r.prompts.saveAs = target;
    t.w->FileUDItemClick();
    EXPECT_TRUE(t.w->TransferRunning());
    EXPECT_FALSE(t.w->FileUDItem->isEnabled());
    EXPECT_FALSE(t.w->TerminalActive());
    ASSERT_TRUE(t.waitTransfer());
    EXPECT_EQ(t.r.prompts.proposals.last(), QStringLiteral("QUELD.UD"));
    EXPECT_TRUE(t.w->FileUDItem->isEnabled());
    EXPECT_TRUE(t.w->TerminalActive());
    EXPECT_EQ(t.r.m->GetBaud(), stored);
    EXPECT_TRUE(rates.contains(19200)) << "the dump ran at 19200";
    EXPECT_EQ(t.r.sim.Baud(), 9600) << "and the gauge is back at 9600";
    const QStringList cmds = t.r.Commands();
    ASSERT_TRUE(cmds.contains("LE"));
    EXPECT_LT(cmds.indexOf("LE"), cmds.indexOf("UD"));
    EXPECT_EQ(t.xf->LECount(), 1);
    const QByteArray got = readFile(target);
    EXPECT_TRUE(got.startsWith("UD\n")) << got.left(40).toStdString();
    EXPECT_TRUE(terminal::CheckCapture(got).Ok()) << terminal::CheckCapture(got).Problem().toStdString();
    EXPECT_TRUE(t.w->LastTransferResult().startsWith("UD file saved as")) << t.w->LastTransferResult().toStdString();
    // Received in the settings folder, nothing left there.
    EXPECT_FALSE(QFile::exists(t.r.m->WorkingFile("TERMINAL.UD")));
    EXPECT_FALSE(QFile::exists(t.r.m->WorkingFile("TERMINAL.UD.part")));
}

// Every run of the UD download sends its whole road and waits for each
// answer, not only the first: after an earlier dump in the same session
// the unlock, "LE", the unlock, "ZN" and "UD" each reach the gauge, each
// command only once the gauge has answered the one before.
TEST(TTerminalForm, ASecondUDDownloadSendsAndWaitsForEveryCommand)
{
  for (int link : {vktRS232, vktUSBQUELD}) {
    TermRig t(link);
    ASSERT_TRUE(t.withRecording());
    ASSERT_TRUE(t.runTransfer(&TTerminalForm::FileOnlyItemClick, "OR.TXT"));
    ASSERT_TRUE(QFile::exists(t.r.docs + "OR.TXT"));
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(QStringLiteral("link %1, run %2").arg(link).arg(run).toStdString());
        const QString target = t.r.docs + QStringLiteral("DUMP%1.UD").arg(run);
        t.r.prompts.saveAs = target;
        t.r.sim.ClearTranscript();
        const int before = int(t.r.sim.CommandLines().size());
        t.w->FileUDItemClick();
        ASSERT_TRUE(t.waitTransfer());
        EXPECT_TRUE(t.w->LastTransferResult().startsWith("UD file saved as")) << t.w->LastTransferResult().toStdString();
        EXPECT_EQ(t.xf->LECount(), run);
        // The commands this run sent, from the road's first unlock on.
        const QStringList sent = t.commandsFrom(before);
        const int le = int(sent.indexOf("LE"));
        ASSERT_GE(le, 1) << sent.join(" | ").toStdString();
        EXPECT_TRUE(sent[le - 1].startsWith("PW")) << sent.join(" | ").toStdString();
        const int zn = int(sent.indexOf("ZN", le));
        ASSERT_GT(zn, le) << sent.join(" | ").toStdString();
        EXPECT_TRUE(sent[zn - 1].startsWith("PW")) << sent.join(" | ").toStdString();
        EXPECT_GT(sent.indexOf("UD", zn), zn) << sent.join(" | ").toStdString();
        // By the wire: after each of LE and ZN the gauge answers before the
        // host sends its next line.
        const auto& wire = t.r.sim.Transcript();
        for (const char* cmd : {"LE\n", "ZN\n"}) {
            size_t i = 0;
            while (i < wire.size() && !(wire[i].fromHost && wire[i].bytes.contains(cmd)))
                ++i;
            ASSERT_LT(i, wire.size()) << cmd;
            size_t next = i + 1;
            while (next < wire.size() && !wire[next].fromHost)
                ++next;
            QByteArray answer;
            for (size_t k = i + 1; k < next; ++k)
                answer += wire[k].bytes;
            EXPECT_TRUE(answer.contains("OK\r\n")) << cmd << " was not answered before the next line\n" << t.r.sim.TranscriptText().toStdString();
        }
        EXPECT_TRUE(readFile(target).startsWith("UD\n"));
    }
  }
}

// The device list changed and the port could not be opened again for the
// search (the adapter was gone for a moment): the port is closed under the
// window's lease. Once the device is back, the window's next dump opens the
// port again and sends its whole road; before, "LE" went nowhere and every
// later job of the window failed until it was closed. While the port cannot
// be opened the dump says so, not that the gauge did not answer.
TEST(TTerminalForm, AWindowWhosePortWasClosedUnderItsLeaseOpensItAgain)
{
    for (int link : {vktRS232, vktUSBQUELD}) {
        SCOPED_TRACE(link);
        TermRig t(link);
        ASSERT_TRUE(t.withRecording());
        ASSERT_TRUE(t.runTransfer(&TTerminalForm::FileUDItemClick, "DUMP1.UD"));
        ASSERT_TRUE(t.w->LastTransferResult().startsWith("UD file saved as")) << t.w->LastTransferResult().toStdString();

        t.r.map.SetOverride(roadrig::kGaugePort, t.r.root.filePath("gone"));
        host::Run().PortChanged = true;
        t.w->PopupItemFindClick();
        ASSERT_FALSE(t.r.m->GetPortOpen());
        ASSERT_TRUE(t.w->HoldsLease());

        const QString target = t.r.docs + "DUMP2.UD";
        writeFile(target, "OLD DUMP");
        t.r.sim.ClearTranscript();
        t.r.prompts.messages.clear();
        ASSERT_TRUE(t.runTransfer(&TTerminalForm::FileUDItemClick, "DUMP2.UD"));
        EXPECT_TRUE(t.w->LastTransferResult().contains("the port is not open (Cannot open COM5"))
            << t.w->LastTransferResult().toStdString();
        EXPECT_FALSE(t.w->LastTransferResult().contains("answer"));
        // One box: the port's own, saying why it did not open.
        ASSERT_EQ(t.r.prompts.messages.size(), 1) << t.r.prompts.messages.join('\n').toStdString();
        EXPECT_TRUE(t.r.prompts.Shown("Cannot open COM5"));
        EXPECT_EQ(readFile(target), QByteArray("OLD DUMP"));
        EXPECT_TRUE(t.r.sim.Transcript().empty());

        t.r.map.SetOverride(roadrig::kGaugePort, t.r.sim.SlavePath());
        const int before = int(t.r.sim.CommandLines().size());
        ASSERT_TRUE(t.runTransfer(&TTerminalForm::FileUDItemClick, "DUMP2.UD"));
        EXPECT_TRUE(t.w->LastTransferResult().startsWith("UD file saved as")) << t.w->LastTransferResult().toStdString();
        EXPECT_EQ(t.xf->LECount(), 2);
        const QStringList sent = t.commandsFrom(before);
        EXPECT_TRUE(sent.join(' ').startsWith("SN PW1234 LE SN PW1234 SN PW1234 ZN")) << sent.join(' ').toStdString();
        EXPECT_TRUE(readFile(target).startsWith("UD\n"));
        EXPECT_EQ(t.r.m->GetOpenCount(), 1);  // the window's lease, and no other
    }
}

// A command of the UD road that is not answered, or answered ERROR, stops
// the road there and says so: no "UD" goes out, the old file stays and the
// result never says the file was saved.
TEST(TTerminalForm, AnUnansweredStepStopsTheUDDownload)
{
    const struct {
        const char* command;
        FaultKind fault;
        const char* says;
    } rows[] = {{"LE", FaultKind::Error, "answered ERROR to \"LE\""},
                {"LE", FaultKind::Silence, "did not answer \"LE\""},
                {"ZN", FaultKind::Error, "did not start"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.command) + (row.fault == FaultKind::Error ? " ERROR" : " silent"));
        TermRig t;
        // A silent gauge's limit: short, it is not what is judged.
        settings::Current().CommandSpeedTicks = 4;
        const QString target = t.r.docs + "DUMP.UD";
        writeFile(target, "OLD DUMP");
        t.r.prompts.saveAs = target;
        t.r.sim.AddFault(row.command, row.fault, 4);
        t.w->FileUDItemClick();
        ASSERT_TRUE(t.waitTransfer());
        EXPECT_EQ(t.r.sim.CountCommands("UD"), 0) << t.r.Commands().join(" | ").toStdString();
        EXPECT_EQ(readFile(target), QByteArray("OLD DUMP"));
        const QString result = t.w->LastTransferResult();
        EXPECT_FALSE(result.contains("saved")) << result.toStdString();
        EXPECT_TRUE(result.contains(row.says) || t.r.prompts.Shown(row.says))
            << result.toStdString() << "\n" << t.r.prompts.messages.join("\n").toStdString();
        EXPECT_TRUE(result.contains("was not changed")) << result.toStdString();
        EXPECT_TRUE(t.w->FileUDItem->isEnabled());
        EXPECT_TRUE(t.w->TerminalActive());
    }
}

TEST(TTerminalForm, AFailedUDDownloadKeepsTheOldFile)
{
    struct Row {
        const char* name;
        FaultKind fault;
        const char* says;
    };
    const Row rows[] = {{"ERROR, then silence", FaultKind::Error, "answered ERROR"},
                        {"noise without records", FaultKind::Garbage, "no Intel HEX data records"},
                        {"nothing at all", FaultKind::Silence, "the transfer failed"}};
    for (const Row& row : rows) {
        TermRig t;
        const QString target = t.r.docs + "DUMP.UD";
        writeFile(target, "OLD DUMP");
        t.r.prompts.saveAs = target;
        t.r.sim.AddFault("UD", row.fault);
        t.w->FileUDItemClick();
        ASSERT_TRUE(t.waitTransfer()) << row.name;
        EXPECT_EQ(readFile(target), QByteArray("OLD DUMP")) << row.name;
        EXPECT_TRUE(t.w->LastTransferResult().contains(row.says)) << row.name << ": " << t.w->LastTransferResult().toStdString();
        EXPECT_TRUE(t.w->LastTransferResult().contains("was not changed")) << row.name;
        // Told once: by the dump's result, or by the transfer's end (a
        // refusal names the request).
        EXPECT_TRUE(t.r.prompts.Shown("DUMP.UD") || t.r.prompts.Shown("Protocol finished")
                    || t.r.prompts.Shown("the QUELD answered ERROR to \"UD\""))
            << row.name;
        EXPECT_TRUE(t.w->FileUDItem->isEnabled());
        EXPECT_TRUE(t.w->TerminalActive());
    }
}

// A UD capture that arrives with a damaged record is not the dump: the
// chosen file stays, and what came is kept apart and named.
TEST(TTerminalForm, ADamagedUDCaptureIsKeptApartAndTheOldFileStays)
{
    TermRig t;
    ASSERT_TRUE(t.withRecording());
    const QString target = t.r.docs + "DUMP.UD";
    writeFile(target, "OLD DUMP");
    t.r.prompts.saveAs = target;
    t.r.dev->SetTransferFaults({.flipAtBlock = 5});
    t.w->FileUDItemClick();
    ASSERT_TRUE(t.waitTransfer());
    EXPECT_EQ(readFile(target), QByteArray("OLD DUMP"));
    const QString kept = t.r.m->WorkingFile("TERMINAL-PARTIAL.UD");
    EXPECT_TRUE(readFile(kept).startsWith("UD\n")) << readFile(kept).left(40).toStdString();
    EXPECT_TRUE(t.w->LastTransferResult().contains("What came is kept in " + QDir::toNativeSeparators(kept)))
        << t.w->LastTransferResult().toStdString();
    EXPECT_TRUE(t.r.prompts.Shown("What came is kept in"));
    EXPECT_FALSE(QFile::exists(t.r.m->WorkingFile("TERMINAL.UD")));
    EXPECT_TRUE(t.w->FileUDItem->isEnabled());
}

TEST(TTerminalForm, CancellingTheUDSaveDialogChangesNothing)
{
    TermRig t;
    t.r.prompts.saveAs.clear();
    const int commands = int(t.r.sim.CommandLines().size());
    t.w->FileUDItemClick();
    EXPECT_FALSE(t.w->TransferRunning());
    EXPECT_EQ(int(t.r.sim.CommandLines().size()), commands);
    EXPECT_TRUE(t.w->FileUDItem->isEnabled());
}

TEST(TTerminalForm, XFDumpJoinsAndCleansTheBanks)
{
    TermRig t;
    t.xf->SetHighestBank(2);
    t.w->FileXFItemClick();
    ASSERT_TRUE(t.waitTransfer());
    EXPECT_EQ(t.w->XFBankCount(), 2);
    EXPECT_TRUE(t.w->XFFailedBanks().isEmpty());
    QStringList order;
    for (const QString& c : t.r.Commands())
        if (c == "MBBB" || c == "UE2FFD" || c == "EM" || c.startsWith("UHBB"))
            order << c;
    EXPECT_EQ(order, (QStringList{"MBBB", "UE2FFD", "EM", "UHBB:0:0000-0:FFFF", "UHBB:1:0000-1:FFFF",
                                  "UHBB:2:0000-2:FFFF"}));
    const std::string all = t.xf->BankText(0) + t.xf->BankText(1) + t.xf->BankText(2);
    EXPECT_EQ(readFile(t.r.docs + "XFALLFXD.CAP"), terminal::CleanCapture(QByteArray::fromStdString(all)));
    EXPECT_TRUE(t.w->LastTransferResult().contains("3 banks")) << t.w->LastTransferResult().toStdString();
    // The bank files are working files, not in the current folder.
    EXPECT_TRUE(QFile::exists(t.r.m->WorkingFile("XFFILE2.CAP")));
    EXPECT_FALSE(QFile::exists("XFFILE0.CAP"));
    EXPECT_TRUE(t.w->TerminalActive());
    EXPECT_EQ(t.r.m->TransferLease.Held(), false);
}

// A gauge that is not found, a command not answered or answered ERROR, or
// a reply that gives no bank count ends the dump before any bank is asked
// for: bank 0 alone would read as the whole flash.
TEST(TTerminalForm, XFDumpStopsBeforeAnyBankWhenAStepFails)
{
    struct Row {
        const char* name;
        std::function<void(TermRig&)> fault;
        const char* says;
        bool box;  // told in a box too (a search that failed has told it)
    };
    const Row rows[] = {
        {"no hexadecimal digit", [](TermRig& t) { t.xf->SetBankReply("0Z"); },
         "the QUELD's reply to \"UE2FFD\" (\"0Z\") gives no bank count", true},
        {"a reply of one character", [](TermRig& t) { t.xf->SetBankReply("C"); },
         "the QUELD's reply to \"UE2FFD\" (\"C\") gives no bank count", true},
        {"UE2FFD answered ERROR", [](TermRig& t) { t.r.sim.AddFault("UE2FFD", FaultKind::Error, 100); },
         "the QUELD answered ERROR to \"UE2FFD\"", true},
        {"MBBB not answered", [](TermRig& t) { t.r.sim.AddFault("MBBB", FaultKind::Silence, 100); },
         "the QUELD did not answer \"MBBB\"", true},
        {"EM answered ERROR", [](TermRig& t) { t.r.sim.AddFault("EM", FaultKind::Error, 100); },
         "the QUELD answered ERROR to \"EM\"", true},
        {"the gauge not found", [](TermRig& t) { t.r.sim.SetSilent(true); }, "the QUELD was not found", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TermRig t;
        t.xf->SetHighestBank(2);
        writeFile(t.r.docs + "XFALLFXD.CAP", "OLD");
        row.fault(t);
        t.w->FileXFItemClick();
        ASSERT_TRUE(t.waitTransfer());
        EXPECT_EQ(t.r.sim.CountCommands("UHBB:0:0000-0:FFFF"), 0);
        EXPECT_EQ(t.xf->BankRequests(0), 0);
        EXPECT_EQ(readFile(t.r.docs + "XFALLFXD.CAP"), QByteArray("OLD"));
        const QString result = t.w->LastTransferResult();
        EXPECT_EQ(result.toStdString(), "The XF download stopped: " + std::string(row.says) +
                                            ", so nothing was downloaded; " +
                                            QDir::toNativeSeparators(t.r.docs + "XFALLFXD.CAP").toStdString() +
                                            " was not changed.");
        EXPECT_EQ(t.r.prompts.Shown(result), row.box);
        EXPECT_TRUE(t.w->TerminalActive());
        EXPECT_FALSE(t.r.m->TransferLease.Held());
    }
}

TEST(TTerminalForm, AFaultyBankIsReportedAndTheCleanFileKept)
{
    struct Row {
        const char* name;
        std::function<void(TermRig&)> fault;
        const char* says;
    };
    const Row rows[] = {
        {"ERROR, then silence", [](TermRig& t) { t.r.sim.AddFault("UHBB:1", FaultKind::Error); }, "answered ERROR"},
        {"noise", [](TermRig& t) { t.r.sim.AddFault("UHBB:1", FaultKind::Garbage); }, "no Intel HEX data records"},
        {"a damaged record",
         [](TermRig& t) {
             auto armed = std::make_shared<bool>(false);
             QObject::connect(&t.r.sim, &gaugesim::GaugeSim::CommandReceived,
                              [armed](const QByteArray& l) { *armed = l.startsWith("UHBB:1"); });
             t.r.sim.AddOutputFilter([armed](QByteArray& b) {
                 if (*armed && b.contains(":10010000C540"))
                     b.replace(":10010000C540", ":10010000C541");
             });
         },
         "is no Intel HEX record"},
    };
    for (const Row& row : rows) {
        TermRig t;
        t.xf->SetHighestBank(2);
        writeFile(t.r.docs + "XFALLFXD.CAP", "OLD");
        row.fault(t);
        t.w->FileXFItemClick();
        ASSERT_TRUE(t.waitTransfer()) << row.name;
        EXPECT_EQ(t.w->XFFailedBanks(), QList<int>{1}) << row.name;
        // The failed bank is not repeated and the next one is still fetched.
        EXPECT_EQ(t.r.sim.CountCommands("UHBB:1:0000-1:FFFF"), 1) << row.name;
        EXPECT_EQ(t.xf->BankRequests(2), 1) << row.name;
        EXPECT_EQ(readFile(t.r.docs + "XFALLFXD.CAP"), QByteArray("OLD")) << row.name;
        const QString result = t.w->LastTransferResult();
        EXPECT_TRUE(result.contains("1 of 3 banks")) << row.name << ": " << result.toStdString();
        EXPECT_TRUE(result.contains(QStringLiteral("bank 1: ")) && result.contains(QString::fromLatin1(row.says)))
            << row.name << ": " << result.toStdString();
        EXPECT_TRUE(t.r.prompts.Shown("1 of 3 banks")) << row.name;
    }
}

TEST(TTerminalForm, ClosingDuringATransferWaitsForItsEnd)
{
    for (bool xf : {false, true}) {
        TermRig t;
        t.xf->SetHighestBank(1);
        t.r.prompts.saveAs = t.r.docs + "DUMP.UD";
        QObject::connect(&t.r.sim, &gaugesim::GaugeSim::CommandReceived, t.w.data(), [&](const QByteArray& l) {
            if ((l == "UD" || l.startsWith("UHBB:0")) && t.w)
                t.w->close();
        });
        if (xf)
            t.w->FileXFItemClick();
        else
            t.w->FileUDItemClick();
        EXPECT_TRUE(testsupport::WaitFor([&] { return t.w.isNull(); }, 180000)) << xf;
        EXPECT_FALSE(t.r.m->ApdProtocol->InProgress());
        EXPECT_FALSE(t.r.m->DeviceJob.Busy());
        EXPECT_FALSE(t.r.m->TransferLease.Held());
        if (xf) {
            EXPECT_EQ(t.xf->BankRequests(1), 1);
            EXPECT_TRUE(QFile::exists(t.r.docs + "XFALLFXD.CAP"));
        } else {
            EXPECT_TRUE(terminal::CheckCaptureFile(t.r.docs + "DUMP.UD").Ok());
        }
        // The data module's own finish handler is back: a plain transfer
        // ends in its completion.
        bool completed = false;
        t.r.m->DownloadCompletion = [&](bool, PortLease lease) {
            lease.Release();
            completed = true;
        };
        t.r.m->SetProtocolType(platform::FileTransfer::Ascii);
        ASSERT_TRUE(t.r.m->StartDownload("UD\n", t.r.m->WorkingFile("PLAIN.UD")));
        EXPECT_TRUE(testsupport::WaitFor([&] { return completed; }, 60000));
    }
}

TEST(TTerminalForm, ADeviceJobElsewhereKeepsTheTerminalOffThePort)
{
    TermRig t;
    t.find();
    BusyScope other(t.r.m->DeviceJob, "Show Status");
    t.w->FormKeyPress('S');
    t.w->PopupItemFindClick();  // refused, the user told
    EXPECT_TRUE(t.r.prompts.Shown("Show Status"));
    other.End();
    EXPECT_EQ(t.r.sim.ReceivedBytes().count('S'), t.r.sim.CountCommands("SN") + t.r.sim.CountCommands("SB4"));
}

TEST(TTerminalForm, DeletedDuringATransferGivesEverythingBack)
{
    TermRig t;
    t.r.prompts.saveAs = t.r.docs + "DUMP.UD";
    writeFile(t.r.docs + "DUMP.UD", "OLD DUMP");
    t.w->FileUDItemClick();
    ASSERT_TRUE(t.w->TransferRunning());
    delete t.w.data();
    EXPECT_TRUE(testsupport::WaitFor([&] { return !t.r.m->ApdProtocol->InProgress() && !t.r.m->TransferLease.Held(); },
                                     60000));
    EXPECT_FALSE(t.r.m->DeviceJob.Busy());
    EXPECT_FALSE(t.r.m->DownloadCompletion);
    EXPECT_EQ(readFile(t.r.docs + "DUMP.UD"), QByteArray("OLD DUMP"));
}

TEST(TTerminalForm, HiddenUploadSendsTheFileAfterItsCommand)
{
    TermRig t;
    gaugesim::InstallGaugeFlash(t.r.sim);
    const QString source = t.r.docs + "070502CRNRDTA.HEX";
    writeFile(source, ":0400000001020304F2\r\n:00000001FF\r\n");
    t.w->UploadSource = source;
    t.w->FileUploadItemClick();
    ASSERT_TRUE(t.waitTransfer());
    EXPECT_TRUE(t.r.Commands().contains("DHFF:-/0000"));
    EXPECT_EQ(t.w->LastTransferResult(), QStringLiteral("Upload done"));
    EXPECT_TRUE(t.w->TerminalActive());

    // No file: nothing is sent.
    t.w->UploadSource = t.r.docs + "MISSING.HEX";
    const int before = t.r.sim.CountCommands("DHFF:-/0000");
    t.w->FileUploadItemClick();
    EXPECT_FALSE(t.w->TransferRunning());
    EXPECT_EQ(t.r.sim.CountCommands("DHFF:-/0000"), before);
    EXPECT_TRUE(t.r.prompts.Shown("MISSING.HEX"));

    // A folder or a named pipe under the file's name: nothing is sent, and
    // the message says what it is.
    ASSERT_TRUE(QDir().mkdir(t.r.docs + "FOLDER.HEX"));
    ASSERT_EQ(mkfifo(QFile::encodeName(t.r.docs + "PIPE.HEX").constData(), 0600), 0);
    for (const char* name : {"FOLDER.HEX", "PIPE.HEX"}) {
        SCOPED_TRACE(name);
        t.r.prompts.messages.clear();
        t.w->UploadSource = t.r.docs + name;
        t.w->FileUploadItemClick();
        EXPECT_FALSE(t.w->TransferRunning());
        EXPECT_EQ(t.r.sim.CountCommands("DHFF:-/0000"), before);
        EXPECT_TRUE(t.r.prompts.Shown(name));
        EXPECT_TRUE(t.r.prompts.Shown(QString::fromLatin1(std::string(name) == "PIPE.HEX" ? "named pipe" : "folder")))
            << t.r.prompts.messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(t.w->TerminalActive());
    }
}

TEST(TTerminalForm, NoGaugeStartsNoDumpAndChangesNoFile)
{
    // (Each unanswered command of the way waits out the port's time-outs;
    // the dump of the flash, with three commands before its start, is left
    // out for time.)
    for (bool xf : {false}) {
        TermRig t;
        t.r.sim.SetSilent(true);
        // Every unanswered command waits out its time-out: keep them short.
        t.r.m->SetCommandSpeed(9);
        settings::Current().CommandSpeedTicks = 9;
        const QString target = t.r.docs + (xf ? "XFALLFXD.CAP" : "DUMP.UD");
        writeFile(target, "OLD");
        t.r.prompts.saveAs = target;
        if (xf)
            t.w->FileXFItemClick();
        else
            t.w->FileUDItemClick();
        EXPECT_FALSE(t.w->TransferRunning()) << xf;
        EXPECT_EQ(readFile(target), QByteArray("OLD")) << xf;
        EXPECT_TRUE(t.w->LastTransferResult().contains("not")) << t.w->LastTransferResult().toStdString();
        if (xf) {
            EXPECT_EQ(t.w->XFFailedBanks(), QList<int>{0});
        }
        EXPECT_TRUE(t.w->TerminalActive());
        EXPECT_TRUE(t.r.prompts.Shown("Not Found")) << t.r.prompts.messages.join('|').toStdString();
        t.r.sim.SetSilent(false);
        settings::Current().CommandSpeedTicks = 54;
    }
}

// Closing the terminal shows the port's closing as a title until the port
// is given back, then takes it away.
TEST(TTerminalForm, ClosingShowsThePortsClosing)
{
    TermRig t;
    t.find();
    testsupport::ProgressShows progress(nullptr);
    t.w->CloseButton->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return t.w.isNull(); }, 60000));
    EXPECT_EQ(progress.shows, QStringList{"Closing COM port...|Closing terminal window..."});
    if (ProgressForm) {
        EXPECT_FALSE(ProgressForm->isVisible());
        EXPECT_EQ(ProgressForm->ProgressLabelTitle->palette().color(QPalette::WindowText), QColor(Qt::red));
    }
}
