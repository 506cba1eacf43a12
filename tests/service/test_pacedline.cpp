// Every long upload from the gauge on a line paced at 9600 baud both ways,
// as every real line is: the command log through its window, the terminal
// window's UD dump, external-flash capture and OR listing, and the main
// download by each protocol. Each result file holds exactly what the
// simulated gauge holds, and each window ends idle with the port given
// back. The data are a few kilobytes, so each transfer takes seconds of
// line; the waits are for events, with a generous deadline.
#include "devicelink/test_mainroad_rig.h"

#include "devicelink/Settings.h"
#include "service/LogForm.h"
#include "service/LogModels.h"
#include "service/TerminalForm.h"
#include "service/TerminalLogic.h"
#include "support/GaugeReadings.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/gaugesim/ServiceLog.h"
#include "tools/gaugesim/XFFlash.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>

using gaugesim::LogRecordBuilder;

namespace {

constexpr int kBaud = 9600;
// A safety net for a loaded machine, not a timing: each transfer here
// takes a few seconds of line.
constexpr int kDeadlineMs = 300000;

QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray Bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

struct PacedRig : roadrig::Rig {
    gaugesim::ServiceLogDevice* svc = gaugesim::AttachServiceLog(sim);
    gaugesim::XFFlashDevice* xf = gaugesim::AttachXFFlash(sim);
    int leasesBefore = 0;
    PacedRig()
    {
        EXPECT_TRUE(sim.Duplicates().isEmpty()) << sim.Duplicates().join(' ').toStdString();
        sim.SetOutputPace(kBaud);
        sim.SetReceiveBaud(kBaud);
        leasesBefore = m->LeaseObjects();
    }
    std::string Told() const { return prompts.messages.join('\n').toStdString(); }
    // No transfer or device job left, the gauge asleep; the port given
    // back (a window that keeps the port while open gives it back when it
    // closes).
    void ExpectAtRest(bool windowKeepsThePort = false, bool gaugeSleeps = true)
    {
        EXPECT_FALSE(m->TransferLease.Held());
        EXPECT_FALSE(m->DeviceJob.Busy());
        EXPECT_FALSE(m->DownloadCompletion);
        EXPECT_FALSE(prompts.Shown("Not Found")) << Told();
        if (gaugeSleeps) {
            EXPECT_EQ(Commands().value(Commands().size() - 1), "PD") << Commands().join(' ').toStdString();
            EXPECT_TRUE(testsupport::WaitFor([&] { return !sim.Awake(); }, kDeadlineMs)) << "the gauge is left asleep";
        }
        if (windowKeepsThePort)
            return;
        EXPECT_EQ(m->LeaseObjects(), leasesBefore);
        EXPECT_TRUE(testsupport::WaitFor([&] { return m->GetOpenCount() == 0; }, kDeadlineMs)) << "the port is closed";
    }
};

QAction* ActionNamed(QWidget& w, const QString& text)
{
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

}  // namespace

// Advanced > Command Log > Upload: the log arrives whole, the table shows
// its records, and Exit closes the window at once.
TEST(PacedLine, CommandLogUploadsThroughItsWindow)
{
    PacedRig r;
    // 2 KiB of log (5.6 KB of Intel HEX, about 6 s of line).
    constexpr uint32_t kLogBytes = 2048;
    LogRecordBuilder b(0, 0xFF);
    gaugesim::LogStamp at;
    for (int i = 0; b.Cursor() < kLogBytes - 64; ++i) {
        at.minute = i % 60;
        at.hour = 10 + i / 60;
        b.Command(at, "NR" + std::to_string(i), std::to_string(1000 + i));
    }
    r.svc->SetLog(b.Image());
    r.svc->SetUploadSize(kLogBytes);
    r.prompts.askAnswer = host::Answer::No;  // the unsaved log is not kept at Exit

    QPointer<TLogForm> w = new TLogForm;
    w->show();
    w->UploadItem->trigger();
    ASSERT_TRUE(w->Uploading());
    ASSERT_TRUE(testsupport::WaitFor([&] { return !w->Uploading(); }, kDeadlineMs)) << "the upload did not end";
    EXPECT_EQ(r.svc->Uploads(), 1);
    EXPECT_EQ(r.sim.CountCommands("EU"), 1);
    EXPECT_FALSE(r.prompts.Shown("failed")) << r.Told();

    // The received file holds the log's Intel HEX as the gauge sent it.
    const std::string hex = gaugesim::HexUpload(r.svc->Log(), 0, kLogBytes - 1);
    const QByteArray got = ReadAll(w->UploadFileName());
    EXPECT_TRUE(got.contains(Bytes(hex))) << got.size() << " bytes of " << hex.size();
    EXPECT_TRUE(got.endsWith("OK\r\n"));
    // The window's image is the gauge's log.
    const HexArray& img = w->Log().Image();
    int differ = 0;
    for (uint32_t i = 0; i < kLogBytes; ++i)
        differ += img.ReadByte(int32_t(i)) != uint8_t(r.svc->Log()[i]);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(w->TableModel()->rowCount(), int(b.Positions().size()));

    // Idle: its own status, Upload enabled, the port given back.
    EXPECT_EQ(w->StatusBar->currentMessage(), QStringLiteral("%1 records uploaded").arg(b.Positions().size()));
    EXPECT_TRUE(w->UploadItem->isEnabled());
    EXPECT_FALSE(w->Busy());
    r.ExpectAtRest();
    QAction* exit = ActionNamed(*w, QStringLiteral("E&xit"));
    ASSERT_TRUE(exit);
    exit->trigger();
    EXPECT_TRUE(w.isNull() || !w->isVisible()) << "Exit is not deferred";
    EXPECT_FALSE(w && w->ClosePending());
    delete w.data();
}

namespace {

// The terminal window on the paced gauge.
struct TermRig : PacedRig {
    QPointer<TTerminalForm> w;
    TermRig()
    {
        m->VKTComPort1->PortData(roadrig::kGaugePort)->SetCOMType(vktRS232);
        settings::Current().UseDirectUSB = false;
        settings::Current().AdvancedMode = true;  // the OR items
        w = service::OpenTerminalForm(nullptr);
        EXPECT_TRUE(w);
        w->XFOutputFolder = docs;
    }
    ~TermRig()
    {
        if (w)
            w->close();
        EXPECT_TRUE(testsupport::WaitFor([&] { return w.isNull(); }, kDeadlineMs)) << "the window did not close";
        EXPECT_EQ(m->LeaseObjects(), leasesBefore);
        EXPECT_TRUE(testsupport::WaitFor([&] { return m->GetOpenCount() == 0; }, kDeadlineMs)) << "the port is closed";
        settings::Current().AdvancedMode = false;
    }
    bool WaitTransfer()
    {
        return testsupport::WaitFor([&] { return !w->TransferRunning(); }, kDeadlineMs);
    }
    void ExpectIdle(bool gaugeSleeps = true)
    {
        EXPECT_FALSE(w->TransferRunning());
        EXPECT_TRUE(w->TerminalActive());
        EXPECT_FALSE(w->ClosePending());
        ExpectAtRest(true, gaugeSleeps);
    }
};

}  // namespace

// File > UD Download: the dump file is the gauge's answer, byte for byte.
TEST(PacedLine, UDDumpThroughTheTerminalWindow)
{
    TermRig t;
    ASSERT_TRUE(t.dev->MakeRecording(1000));
    ASSERT_GT(t.dev->Memory().size(), 1500u);
    const QString target = t.docs + "DUMP.UD";
    t.prompts.saveAs = target;
    t.w->FileUDItem->trigger();
    ASSERT_TRUE(t.w->TransferRunning());
    ASSERT_TRUE(t.WaitTransfer()) << "the UD dump did not end";
    EXPECT_TRUE(t.w->LastTransferResult().startsWith("UD file saved as")) << t.w->LastTransferResult().toStdString();
    const std::string hex = ":020000020000FC\r\n" + gaugesim::HexUpload(t.dev->Memory(), 0, t.dev->LastRecordedAddress()) + "OK\r\n";
    EXPECT_EQ(ReadAll(target), "UD\n" + Bytes(hex));
    EXPECT_TRUE(t.w->FileUDItem->isEnabled());
    t.ExpectIdle();
}

// File > XF Download: every bank, joined and cleaned, is the flash's.
TEST(PacedLine, XFCaptureThroughTheTerminalWindow)
{
    TermRig t;
    t.xf->SetHighestBank(1);
    // 2 KiB of data in each bank (about 6 s of line a bank).
    for (int bank = 0; bank <= 1; ++bank)
        for (int i = 0; i < 2048; ++i)
            t.xf->Flash()[size_t(bank * gaugesim::XFFlashDevice::kBankSize + 0x4000 + i)] = char((i * 7 + bank) & 0x7F);
    // The item is hidden (a service feature): its handler is what it runs.
    t.w->FileXFItemClick();
    ASSERT_TRUE(t.w->TransferRunning());
    ASSERT_TRUE(t.WaitTransfer()) << "the XF capture did not end";
    EXPECT_TRUE(t.w->XFFailedBanks().isEmpty()) << t.w->LastTransferResult().toStdString();
    EXPECT_TRUE(t.w->LastTransferResult().contains("2 banks")) << t.w->LastTransferResult().toStdString();
    const std::string all = t.xf->BankText(0) + t.xf->BankText(1);
    EXPECT_EQ(ReadAll(t.docs + "XFALLFXD.CAP"), terminal::CleanCapture(Bytes(all)));
    // The capture leaves the gauge awake for the terminal.
    t.ExpectIdle(false);
}

// File > Download OR File only: a line for every reading, as the gauge
// listed them.
TEST(PacedLine, ORListingThroughTheTerminalWindow)
{
    TermRig t;
    ASSERT_TRUE(t.dev->MakeRecording(200));
    t.prompts.saveAs = t.docs + "OR.TXT";
    ASSERT_TRUE(t.w->FileOnlyItem->isEnabled());
    t.w->FileOnlyItem->trigger();
    ASSERT_TRUE(testsupport::WaitFor([&] { return t.w->FileOnlyItem->isEnabled(); }, kDeadlineMs));
    QByteArray expected;
    for (int i = 0; i < 200; ++i) {
        const auto& v = t.dev->Values()[size_t(i)];
        expected += QByteArray::number(i + 1) + " " + QByteArray::number(v.first, 'f', 2) + " "
                    + QByteArray::number(v.second, 'f', 0) + "\r\n";
    }
    EXPECT_EQ(ReadAll(t.docs + "OR.TXT"), expected);
    EXPECT_FALSE(t.prompts.Shown("The listing holds")) << t.Told();
    EXPECT_EQ(t.dev->Clears(), 0);
    t.ExpectIdle();
}

// The main download by each protocol: the raw file is the gauge's memory,
// the document its readings; the gauge ends at rest and the port is
// given back.
TEST(PacedLine, DownloadByEachProtocol)
{
    struct Case {
        const char* name;
        int transferOption;
        int protocol;
        int major, minor;
    };
    const Case cases[] = {
        {"XMODEM", 0, platform::FileTransfer::Xmodem, 8, 28},
        {"XMODEM-1K", 3, platform::FileTransfer::Xmodem1K, 11, 20},
        {"ASCII Intel HEX", 1, platform::FileTransfer::Ascii, 11, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacedRig r;
        r.dev->Model().major = c.major;
        r.dev->Model().minor = c.minor;
        // About 2 KB of memory (6 KB of Intel HEX).
        ASSERT_TRUE(r.dev->MakeRecording(1000));
        ASSERT_GT(r.dev->Memory().size(), 1500u);
        settings::Current().TransferOption = c.transferOption;
        r.prompts.saveAs = r.docs + "well.VN2";
        mainroad::ButtonDownloadClick(*r.m);
        ASSERT_TRUE(testsupport::WaitFor([&] { return !host::Run().DownloadRunning; }, kDeadlineMs))
            << "the download did not end";
        EXPECT_EQ(r.m->GetProtocolType(), c.protocol);
        EXPECT_FALSE(r.m->DownloadFailed) << r.m->LastDownloadError.toStdString() << "\n" << r.Told();
        EXPECT_FALSE(r.prompts.Shown("Protocol finished")) << r.Told();

        const std::string& mem = r.dev->Memory();
        const uint32_t last = r.dev->LastRecordedAddress();
        if (c.protocol == platform::FileTransfer::Ascii) {
            // The request's echo, the memory's Intel HEX, the gauge's OK.
            const QByteArray raw = ReadAll(r.m->WorkingFile("QUELDII.FR"));
            const QByteArray body = Bytes(gaugesim::HexUpload(mem, 0, last)) + "OK\r\n";
            ASSERT_TRUE(raw.endsWith(body)) << raw.left(80).toStdString();
            EXPECT_TRUE(raw.startsWith(r.dev->LastRequest())) << raw.left(40).toStdString();
            EXPECT_EQ(raw.left(raw.size() - body.size()).count('\n'), 1) << "only the echo before the data";
        } else {
            // The 6-byte head (start, length), the memory, the last block's
            // padding.
            const QByteArray raw = ReadAll(r.m->WorkingFile("QUELDII.FX"));
            QByteArray payload(6, '\0');
            const uint32_t len = last + 1;
            for (int i = 0; i < 3; ++i)
                payload[3 + i] = char((len >> (8 * i)) & 0xFF);
            payload += QByteArray(mem.data(), qsizetype(len));
            ASSERT_TRUE(raw.startsWith(payload)) << raw.size() << " bytes for " << payload.size();
            const QByteArray pad = raw.mid(payload.size());
            EXPECT_LT(pad.size(), 1024);
            EXPECT_EQ(pad.count('\x1A'), pad.size());
        }
        ASSERT_NE(r.data.DataFile(), nullptr) << r.Told();
        EXPECT_EQ(r.data.DataFile()->RecordCount, 1000);
        testsupport::ExpectSameValues(testsupport::Channel0(*r.data.DataFile()), testsupport::GaugeValues(*r.dev));
        EXPECT_TRUE(r.data.Saved());
        EXPECT_TRUE(QFileInfo::exists(r.docs + "well.VN2"));
        // Idle: the Download button back, the last caption the idle one.
        EXPECT_TRUE(r.main.downloadEnabled);
        EXPECT_EQ(r.main.captions.value(r.main.captions.size() - 1), "Select a Function");
        r.ExpectAtRest();
    }
}
