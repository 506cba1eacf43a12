// The coefficient reads and the programming against the simulated gauge:
// the read follows the rev level, programming leaves the simulated
// transducer equal to the image byte for byte (and the code flash's copy
// alone), and every failure sends ESC, names its step, gives the lease and
// the device job back and never says complete.
#include "devicelink/test_mainroad_rig.h"

#include "app/Hexframe.h"

#include "programming/CoefficientLink.h"
#include "programming/Coefficients.h"
#include "programming/Transfer.h"
#include "recording/XModemArray.h"
#include "tools/gaugesim/GaugeCoefficients.h"
#include "tools/gaugesim/GaugeFlash.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <functional>

using coeff::CoefficientLink;
using coeff::Outcome;

namespace {

// The simulated gauge with code flash and transducer coefficients installed, neither recording nor
// holding readings. Each test builds its own rig, so command counts, faults and flash contents
// don't carry over from one case to the next.
struct CoeffRig : roadrig::Rig {
    gaugesim::GaugeFlash* flash = nullptr;
    gaugesim::GaugeCoefficients* gc = nullptr;
    int leasesBefore = 0;
    CoeffRig()
    {
        flash = gaugesim::InstallGaugeFlash(sim);
        gc = gaugesim::InstallGaugeCoefficients(sim);
        dev->Model().recording = false;
        dev->Model().needsDownload = false;
        // The two copies get different patterns so that a read from the wrong one shows: byte 0 is
        // 0xA0 in the transducer and 0x00 in the code flash, byte 1 is 0xA1 against 0x07.
        for (int i = 0; i < 256; ++i) {
            gc->Transducer()[size_t(i)] = static_cast<uint8_t>(0xA0 ^ i);
            flash->Code[size_t(0xDE00 + i)] = static_cast<uint8_t>(i * 7);
        }
        // Taken at the end of the set-up, so that ExpectAtRest measures what a test itself leaves
        // behind and not what the rig holds.
        leasesBefore = m->LeaseObjects();
    }
    // Changing the model's letter alone is not enough. The module's own rev level and the port's
    // good status are cleared with it, so that neither still stands for the gauge as it was
    // before.
    void SetRev(char letter)
    {
        dev->Model().revLetter = letter;
        m->SetRevLevel(0);
        m->VKTComPort1->SetStatusGood(false);
    }
    // Matches by prefix, so a short start takes in a whole family: "WD" counts every data write,
    // "WD0064" the one for offset 0x64.
    int Count(const QString& start) const
    {
        int n = 0;
        for (const QString& c : Commands())
            if (c.startsWith(start))
                ++n;
        return n;
    }
    // Keeps the order in which the commands were sent, so a test can compare the whole list with
    // coeff::ProgramCommands and catch a missing, repeated or misplaced write at once.
    QStringList Writes() const
    {
        QStringList out;
        for (const QString& c : Commands())
            if (c.startsWith("WC") || c.startsWith("WD"))
                out << c;
        return out;
    }
    // Compares with the count from the constructor, not with zero. Call it when the link's work is
    // finished, after failures and refusals as much as after success.
    void ExpectAtRest() const
    {
        EXPECT_EQ(m->LeaseObjects(), leasesBefore);
        EXPECT_FALSE(m->DeviceJob.Busy());
    }
};

// A valid block: the fixed bytes, a pattern and its checksum.
void MakeValidBlock(HexArray& a)
{
    // The pattern wraps at 256: byte 0x64 gets 100 * 3 + 1 = 301, stored as 0x2D. It goes in first
    // because the fixed bytes below replace parts of it.
    for (int i = 0; i < 256; ++i)
        a.WriteByte(i, static_cast<uint8_t>(i * 3 + 1));
    a.WriteByte(0x00, 0x0D);
    a.WriteByte(0x01, 0x01);
    a.WriteByte(0x04, 0x0D);
    a.WriteByte(0xFC, 0xFF);
    a.WriteByte(0xFD, 0x00);
    a.WriteByte(0xFE, 0x00);
    // Must stay last: the checksum depends on the bytes written above, and a later change would
    // leave it out of date.
    coeff::UpdateChecksum(a);
}

}  // namespace

TEST(CoefficientLink, ReadFollowsTheRevLevel)
{
    struct Case {
        char letter;
        const char* command;
    };
    const Case cases[] = {{'H', "UHFF:6000-60FF/A000"}, {'I', "UHFF:8100-81FF/7F00"},
                          {'L', "UHFF:8100-81FF/7F00"}, {'M', "UHFF:0100-01FF/FF00"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.letter);
        CoeffRig r;
        r.SetRev(k.letter);
        HexArray image(256);
        CoefficientLink link(*r.m);
        QStringList statuses;
        // The callback holds the list by reference, so the list has to outlive the read; it is
        // inspected once the read is over.
        link.OnStatus = [&](const QString& t) { statuses << t; };
        const coeff::Result res = link.ReadTransducer(image);
        ASSERT_TRUE(res.ok()) << res.message.toStdString();
        EXPECT_EQ(r.Count(k.command), 1);
        EXPECT_EQ(r.Count("RD"), 1);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(image.ReadByte(i), r.gc->Transducer()[size_t(i)]) << i;
        EXPECT_TRUE(statuses.contains("Uploading coefficients from RAM"));
        r.ExpectAtRest();
    }
}

// A coefficient reply that lost a record: on the SCADA link with SCADA use
// allowed the missing bytes are read again with the same upload narrowed
// to them; elsewhere nothing is asked again and the short block is refused.
TEST(CoefficientLink, ReplyWithAHoleIsReadAgainOnlyOnTheScadaLink)
{
    for (const roadrig::ScadaCase& k : roadrig::kScadaCases) {
        SCOPED_TRACE(k.name);
        CoeffRig r;
        r.SetRev('H');
        roadrig::PutGaugeOnLink(*r.m, k);
        // The first reply loses its record of block bytes 0x30 to 0x3F.
        bool dropped = false;
        // The reply's addresses are those of the block, so the record to lose is found by its
        // length 0x10 and address 0x0030. The flag is set from inside the simulator and shows
        // below that the loss really took place.
        roadrig::LoseFirstLine(r.sim, ":10003000", dropped);
        HexArray image(256);
        // A filler that is neither zero nor the data expected at byte 0, so that an untouched
        // image can be told from a cleared or partly filled one.
        image.Fill(0x3C);
        CoefficientLink link(*r.m);
        const coeff::Result res = link.ReadTransducer(image);
        ASSERT_TRUE(dropped);
        // The hole at block bytes 0x30 to 0x3F lies at 0x6030 to 0x603F for rev H. The number
        // after the slash stays A000: 0x6030 + 0xA000 is 0x0030 in 16 bits, so the new bytes land
        // in the hole.
        EXPECT_EQ(r.Count("UHFF:6030-603F/A000"), k.asksAgain ? 1 : 0) << r.Commands().join(' ').toStdString();
        // The shorter prefix counts the first upload too: two in all when the hole is asked for
        // again, one when it is not.
        EXPECT_EQ(r.Count("UHFF:"), k.asksAgain ? 2 : 1);
        if (k.asksAgain) {
            ASSERT_TRUE(res.ok()) << res.message.toStdString();
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(image.ReadByte(i), r.gc->Transducer()[size_t(i)]) << i;
        } else {
            EXPECT_EQ(res.outcome, Outcome::Failed);
            // One lost record of 16 bytes leaves 256 - 16 = 240. The short block is refused as a
            // whole, so even the 240 good bytes must not reach the image.
            EXPECT_TRUE(res.message.contains("240 of the 256 bytes")) << res.message.toStdString();
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(image.ReadByte(i), 0x3C) << i;
        }
        // The settings are shared with whatever runs next, so the SCADA permission is taken back
        // here, and the port returns to plain RS-232 before the final check.
        settings::Current().AllowSCADA = 0;
        r.m->VKTComPort1->PortData(roadrig::kGaugePort)->SetCOMType(vktRS232);
        r.ExpectAtRest();
    }
}

TEST(CoefficientLink, ReadFlashTakesTheCodeFlashCopy)
{
    CoeffRig r;
    HexArray image(256);
    CoefficientLink link(*r.m);
    ASSERT_TRUE(link.ReadFlash(image).ok());
    // The code flash is read with UHEE where the transducer is read with UHFF. Here too 0xDE00 +
    // 0x2200 is 0x10000, which brings the block back to address 0.
    EXPECT_EQ(r.Count("UHEE:DE00-DEFF/2200"), 1);
    // The cast wraps as the rig's own fill does: byte 37 is 259, stored as 3.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(image.ReadByte(i), uint8_t(i * 7)) << i;
    r.ExpectAtRest();
}

TEST(CoefficientLink, FailedReadsChangeNothing)
{
    // Each case breaks the read in its own way. The step is a prefix of the command that has to be
    // named: "UHFF:" accepts any range, while "UHFF:8100" also requires the range of rev K.
    const struct Case {
        const char* name;
        std::function<void(CoeffRig&)> prepare;
        const char* step;
    } cases[] = {
        {"ERROR", [](CoeffRig& r) { r.sim.AddFault("UHFF", gaugesim::FaultKind::Error, 2); }, "UHFF:"},
        {"silence", [](CoeffRig& r) { r.sim.AddFault("UHFF", gaugesim::FaultKind::Silence, 2); }, "UHFF:"},
        {"wrong board", [](CoeffRig& r) { r.gc->RevLevelOverride = 11; }, "UHFF:8100"},
        {"RD refused", [](CoeffRig& r) { r.sim.AddFault("RD", gaugesim::FaultKind::Error, 2); }, "RD"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CoeffRig r;
        r.SetRev('K');
        k.prepare(r);
        HexArray image(256);
        image.Fill(0x3C);
        CoefficientLink link(*r.m);
        // Taken after the fault is set and just before the read, so that the check below sees an
        // ESC sent by the failing read itself and not an earlier one.
        const int escBefore = r.sim.CountReceived(0x1B);
        const coeff::Result res = link.ReadTransducer(image);
        EXPECT_EQ(res.outcome, Outcome::Failed);
        EXPECT_TRUE(res.step.startsWith(k.step)) << res.step.toStdString();
        EXPECT_TRUE(res.message.contains(res.step)) << res.message.toStdString();
        EXPECT_GT(r.sim.CountReceived(0x1B), escBefore);
        // Whichever step fails, the caller's image must still hold its filler, so a window showing
        // it never mixes old bytes with new ones.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(image.ReadByte(i), 0x3C) << i;
        r.ExpectAtRest();
    }
}

TEST(CoefficientLink, ProgramWritesTheTransducerByteForByte)
{
    CoeffRig r;
    r.SetRev('K');
    r.prompts.askAnswer = host::Answer::Yes;  // program, then read back
    HexArray image(256), back(256);
    MakeValidBlock(image);
    // The end is exclusive, so this copies the 256 bytes from 0xDE00 to 0xDEFF. They differ from
    // the image (byte 0 is 0x00 against 0x0D), so programming the wrong copy would show.
    const std::vector<uint8_t> codeBefore(r.flash->Code.begin() + 0xDE00, r.flash->Code.begin() + 0xDF00);
    CoefficientLink link(*r.m);
    r.sim.ClearTranscript();
    const coeff::Result res = link.Program(image, true, &back);
    ASSERT_TRUE(res.ok()) << res.message.toStdString();
    EXPECT_TRUE(res.message.contains("Programming Complete"));
    EXPECT_TRUE(res.message.contains("matches")) << res.message.toStdString();
    // Compares the complete sequence in order, the WC commands as well as the data writes, not
    // just the resulting bytes.
    EXPECT_EQ(r.Writes(), coeff::ProgramCommands(image));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(r.gc->Transducer()[size_t(i)], image.ReadByte(i)) << i;
        ASSERT_EQ(back.ReadByte(i), image.ReadByte(i)) << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(r.flash->Code.begin() + 0xDE00, r.flash->Code.begin() + 0xDF00), codeBefore);
    // The block takes effect in one go; a second commit would mean that the sequence ran twice or
    // was split.
    EXPECT_EQ(r.gc->Commits(), 1);
    // The question before the first write defaults to No.
    EXPECT_TRUE(r.prompts.Shown("Program the transducer?"));
    r.ExpectAtRest();
}

TEST(CoefficientLink, FailuresStopSendEscAndNameTheStep)
{
    // Outcome, step and anyWrite together tell a refusal, which leaves the gauge unwritten, from a
    // failure or cancel after WC1F has gone out. WC1F refused still counts as a write, since the
    // command was sent.
    const struct Case {
        const char* name;
        std::function<void(CoeffRig&, CoefficientLink&)> prepare;
        Outcome outcome;
        const char* step;    // empty: no step (refused before writing)
        bool anyWrite;       // WC1F went out
        const char* says = nullptr;  // part of the message
    } cases[] = {
        {"WD ERROR at 0x64", [](CoeffRig& r, CoefficientLink&) { r.sim.AddFault("WD0064", gaugesim::FaultKind::Error, 2); },
         Outcome::Failed, "WD0064:", true},
        {"silence at 0x64", [](CoeffRig& r, CoefficientLink&) { r.sim.AddFault("WD0064", gaugesim::FaultKind::Silence, 2); },
         Outcome::Failed, "WD0064:", true},
        {"WC1F refused", [](CoeffRig& r, CoefficientLink&) { r.sim.AddFault("WC1F", gaugesim::FaultKind::Error, 2); },
         Outcome::Failed, "WC1F", true},
        {"WC3F refused", [](CoeffRig& r, CoefficientLink&) { r.sim.AddFault("WC3F", gaugesim::FaultKind::Error, 2); },
         Outcome::Failed, "WC3F", true},
        {"Cancel", [](CoeffRig& r, CoefficientLink& link) {
             // Cancels from inside the run, at the moment the gauge receives the command for
             // offset 0x40. The handler holds the link by reference, so it may only fire while the
             // link exists.
             QObject::connect(&r.sim, &gaugesim::GaugeSim::CommandReceived, &r.sim, [&link](const QByteArray& line) {
                 if (line.startsWith("WD0040"))
                     link.Cancel();
             });
         },
         Outcome::Cancelled, "WD0040:", true},
        {"answered No", [](CoeffRig& r, CoefficientLink&) { r.prompts.askAnswer = host::Answer::No; }, Outcome::Refused, "", false},
        {"recording gauge", [](CoeffRig& r, CoefficientLink&) { r.dev->Model().recording = true; }, Outcome::Refused, "", false},
        // A status that was not read is no idle gauge: nothing is written,
        // not even after a Yes.
        {"recording, UI26 ERROR", [](CoeffRig& r, CoefficientLink&) {
             r.dev->Model().recording = true;
             r.sim.AddFault("UI26", gaugesim::FaultKind::Error, 2);
         }, Outcome::Refused, "", false, "The QUELD's status could not be read (UI26 answered ERROR)"},
        {"recording, UI26 silence", [](CoeffRig& r, CoefficientLink&) {
             r.dev->Model().recording = true;
             r.sim.AddFault("UI26", gaugesim::FaultKind::Silence, 2);
         }, Outcome::Refused, "", false, "The QUELD's status could not be read (UI26 got no answer)"},
        {"readings, UI25 ERROR", [](CoeffRig& r, CoefficientLink&) {
             r.dev->Model().needsDownload = true;
             r.sim.AddFault("UI25", gaugesim::FaultKind::Error, 2);
         }, Outcome::Refused, "", false, "The QUELD's status could not be read (UI25 answered ERROR)"},
        {"readings, UI25 silence", [](CoeffRig& r, CoefficientLink&) {
             r.dev->Model().needsDownload = true;
             r.sim.AddFault("UI25", gaugesim::FaultKind::Silence, 2);
         }, Outcome::Refused, "", false, "The QUELD's status could not be read (UI25 got no answer)"},
        // The status page is not what this step reads: a recording gauge
        // is still seen.
        {"recording, QS ERROR", [](CoeffRig& r, CoefficientLink&) {
             r.dev->Model().recording = true;
             r.sim.AddFault("QS", gaugesim::FaultKind::Error, 2);
         }, Outcome::Refused, "", false, "The QUELD is recording"},
        {"recording, QS silence", [](CoeffRig& r, CoefficientLink&) {
             r.dev->Model().recording = true;
             r.sim.AddFault("QS", gaugesim::FaultKind::Silence, 2);
         }, Outcome::Refused, "", false, "The QUELD is recording"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CoeffRig r;
        r.SetRev('K');
        // Yes is set before prepare runs, so that the refusals below can't come from a default No;
        // the "answered No" case then replaces it.
        r.prompts.askAnswer = host::Answer::Yes;
        HexArray image(256);
        MakeValidBlock(image);
        std::array<uint8_t, 256> before = r.gc->Transducer();
        CoefficientLink link(*r.m);
        // Needs both rig and link in place, and comes before the transcript is cleared, so the
        // counts below cover the Program call alone.
        k.prepare(r, link);
        r.sim.ClearTranscript();
        const coeff::Result res = link.Program(image, false);
        EXPECT_EQ(res.outcome, k.outcome) << res.message.toStdString();
        EXPECT_FALSE(res.message.contains("Complete"));
        EXPECT_EQ(r.gc->Transducer(), before);  // never committed
        // Refusals before writing have no step, so the checks for the step's name and for ESC
        // apply only where a command failed or was cancelled.
        if (k.step[0]) {
            EXPECT_TRUE(res.step.startsWith(k.step)) << res.step.toStdString();
            EXPECT_TRUE(res.message.contains(res.step));
            EXPECT_GT(r.sim.CountReceived(0x1B), 0);
        }
        // The digits after WD are the block offset in hex, so the message must say 0x64 for
        // WD0064. That no WD0065 follows proves the run stopped there and did not skip the bad
        // byte.
        if (QByteArray(k.step).startsWith("WD0064")) {
            EXPECT_TRUE(res.message.contains("offset 0x64")) << res.message.toStdString();
            EXPECT_EQ(r.Count("WD0065"), 0);
        }
        // The command under way when Cancel comes is the last data write: WD0040 was sent, WD0041
        // must not be.
        if (k.outcome == Outcome::Cancelled) {
            EXPECT_EQ(r.Count("WD0041"), 0);
        }
        // WC3F must not go out after an earlier failure, a cancel or a refusal. Only the case that
        // has WC3F itself refused may show it, and there too the transducer keeps its old bytes.
        if (QByteArray(k.step) != "WC3F") {
            EXPECT_EQ(r.Count("WC3F"), 0);
        }
        EXPECT_EQ(r.Count("WC1F") > 0, k.anyWrite);
        if (k.says) {
            EXPECT_TRUE(res.message.contains(k.says)) << res.message.toStdString();
        }
        r.ExpectAtRest();
    }
}

TEST(CoefficientLink, InvalidBlockIsNamedInTheQuestionAndBatchNeverWrites)
{
    CoeffRig r;
    r.SetRev('K');
    // Zeros also add up to 0, so a test of the byte sum alone would let this block pass.
    HexArray image(256);  // all zero: not a valid block
    CoefficientLink link(*r.m);
    const coeff::Result res = link.Program(image, false);  // the default answer: No
    EXPECT_EQ(res.outcome, Outcome::Refused);
    EXPECT_TRUE(r.prompts.Shown("not a valid coefficient block"));
    EXPECT_EQ(r.Count("WC1F"), 0);
    EXPECT_EQ(r.Count("WD"), 0);
    r.ExpectAtRest();
}

TEST(TTransferForm, ToolsColoursFilesAndTheReadFromTheGauge)
{
    CoeffRig r;
    r.SetRev('K');
    auto* form = new TTransferForm(nullptr, *r.m);
    // Becomes null when the form is destroyed, which lets the end of the test prove that closing
    // deletes the form without touching a dangling pointer.
    QPointer<TTransferForm> guard(form);
    EXPECT_EQ(form->windowTitle(), "Transducer Coefficients");
    EXPECT_EQ(form->ListView1->model()->rowCount(), 74);
    EXPECT_TRUE(form->RadioButtonRAM->isChecked());
    // Decoded while created.
    EXPECT_EQ(form->ListView1->model()->data(form->ListView1->model()->index(13, 2)).toString(), "0");

    // Colours: equal bytes green, different ones red, in both tables.
    form->CoeffImage().WriteByte(5, 0x11);
    // Byte n of the first row is in column n + 1, so byte 5 is at column 6 and byte 0 at column 1.
    // Only the coefficient image was written, yet the transducer table has to turn red as well,
    // since the colour depends on both images.
    const QModelIndex cell = form->HFCoeff->HFTable->model()->index(0, 6);
    const QModelIndex other = form->HFTransducer->HFTable->model()->index(0, 6);
    EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0, 0));
    EXPECT_EQ(other.data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0, 0));
    EXPECT_EQ(form->HFCoeff->HFTable->model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 0xFF, 0));

    form->ButtonChecksum->click();
    EXPECT_EQ(form->CoeffImage().RangeSumAll(0, 255) % 256, 0);

    // Entries out of range are refused and say so; the image keeps its bytes.
    QAbstractItemModel* list = form->ListView1->model();
    EXPECT_FALSE(list->setData(list->index(13, 2), QStringLiteral("inf"), Qt::EditRole));
    EXPECT_TRUE(form->StatusText().contains("not changed")) << form->StatusText().toStdString();
    EXPECT_EQ(form->CoeffImage().ReadByte(0x1C), 0x00);
    EXPECT_TRUE(list->setData(list->index(13, 2), QStringLiteral("1"), Qt::EditRole));
    // Row 13 is stored from offset 0x1C, most significant byte first: 1 as an IEEE 754 number
    // begins with 0x3F. The refused "inf" above must have left 0x00 here.
    EXPECT_EQ(form->CoeffImage().ReadByte(0x1C), 0x3F);
    QAbstractItemModel* cells = form->HFCoeff->HFTable->model();
    // 0x1FF is 511 and doesn't fit a byte. It has to be refused, not cut down to 0xFF, and byte 0
    // shows that.
    EXPECT_FALSE(cells->setData(cells->index(0, 1), QStringLiteral("1FF"), Qt::EditRole));
    EXPECT_EQ(form->CoeffImage().ReadByte(0), 0x00);

    // A file that covers only 16 bytes leaves the rest at 0x00; a file with
    // a bad line leaves the table as it was.
    const QString partial = r.root.filePath("part.HEX");
    const QString bad = r.root.filePath("bad.HEX");
    {
        QFile f(partial);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One record with the bytes 0 to 15 at address 0. Its length and data add up to 0x10 +
        // 0x78 = 0x88, so the checksum is 0x100 - 0x88 = 0x78.
        f.write(":10000000000102030405060708090A0B0C0D0E0F78\r\n:00000001FF\r\n");
    }
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first record is for 0x10 to 0x1F, and the second announces 16 bytes but carries
        // none. A loader that stored records as it went would have changed the table before it met
        // the bad line.
        f.write(":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n:1000200012\r\n:00000001FF\r\n");
    }
    // Without this fill, bytes 16 to 255 could read 0 merely because nothing had touched them.
    form->CoeffImage().Fill(0x99);
    // Takes the place of the file dialog, so that the load runs without a user.
    form->openDialog = [&] { return partial; };
    form->TransferFileLoadItemClick();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(form->CoeffImage().ReadByte(i), i < 16 ? i : 0) << i;
    EXPECT_TRUE(form->RadioButtonRAM->isChecked());
    EXPECT_FALSE(form->LoadCoefficientFile(bad));
    EXPECT_TRUE(r.prompts.Shown("was not loaded"));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(form->CoeffImage().ReadByte(i), i < 16 ? i : 0) << i;

    // Saving writes 16-byte records.
    const QString saved = r.root.filePath("saved.HEX");
    ASSERT_TRUE(form->SaveImage(false, saved));
    const std::string text = testsupport::ReadFileBytes(saved.toStdString());
    // A search from position 0 that must succeed at 0, that is, a test of how the text begins. The
    // image still holds the partial file, so its first record comes out exactly as it was loaded.
    EXPECT_EQ(text.rfind(":10000000000102030405060708090A0B0C0D0E0F78", 0), 0u);

    // The read from the gauge fills the transducer table and decodes it.
    form->ButtonReadTransducer->click();
    EXPECT_TRUE(form->RadioButtonXD->isChecked());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(form->TransducerImage().ReadByte(i), r.gc->Transducer()[size_t(i)]) << i;
    // The first row shows the block's first two bytes as hex: 0xA0 ^ 0 and 0xA0 ^ 1.
    EXPECT_EQ(form->ListView1->model()->data(form->ListView1->model()->index(0, 2)).toString(), "A0 A1");
    r.ExpectAtRest();

    form->ButtonCopy->click();
    EXPECT_TRUE(form->RadioButtonRAM->isChecked());
    // FirstDifference gives -1 when the two blocks are equal.
    EXPECT_EQ(coeff::FirstDifference(form->CoeffImage(), form->TransducerImage()), -1);
    form->close();
    // Closing only schedules the deletion, and no event loop runs here, so the pending delete is
    // delivered by hand before the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST(TTransferForm, ProgramCancelAndCloseWhileItRuns)
{
    CoeffRig r;
    r.SetRev('K');
    r.prompts.askAnswer = host::Answer::Yes;
    TTransferForm* form = OpenTransferForm(nullptr);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(OpenTransferForm(nullptr), form);  // one window
    QPointer<TTransferForm> guard(form);
    MakeValidBlock(form->CoeffImage());
    const std::array<uint8_t, 256> before = r.gc->Transducer();
    bool closeRefused = false, cancelEnabled = false;
    // Runs while ButtonProgram's click is still in progress, when the gauge receives the write for
    // offset 0x20. The order matters: the button's state and the refused close have to be recorded
    // before Cancel ends the run.
    QObject::connect(&r.sim, &gaugesim::GaugeSim::CommandReceived, &r.sim, [&](const QByteArray& line) {
        if (!guard || !line.startsWith("WD0020"))
            return;
        cancelEnabled = guard->ButtonCancel->isEnabled();
        closeRefused = !guard->close() && guard->isVisible();
        guard->ButtonCancel->click();
    });
    form->ButtonProgram->click();
    EXPECT_TRUE(cancelEnabled);
    EXPECT_TRUE(closeRefused);
    ASSERT_FALSE(guard.isNull());
    EXPECT_TRUE(form->LastMessage().contains("cancelled")) << form->LastMessage().toStdString();
    EXPECT_EQ(r.Count("WD0021"), 0);
    EXPECT_EQ(r.Count("WC3F"), 0);
    EXPECT_EQ(r.gc->Transducer(), before);
    // The buttons must be back as they were, or the second run below could not be started from the
    // window.
    EXPECT_FALSE(form->ButtonCancel->isEnabled());
    EXPECT_TRUE(form->ButtonProgram->isEnabled());
    r.ExpectAtRest();

    // Programmed to the end: the transducer table shows what was read back.
    r.sim.ClearTranscript();
    // Without this the handler would cancel the second run at WD0020 as well.
    QObject::disconnect(&r.sim, &gaugesim::GaugeSim::CommandReceived, &r.sim, nullptr);
    form->ButtonProgram->click();
    EXPECT_TRUE(form->LastMessage().contains("Programming Complete")) << form->LastMessage().toStdString();
    // The Yes set at the start also answers the question about reading back, so the transducer
    // table is filled from the gauge and must equal the working copy.
    EXPECT_EQ(coeff::FirstDifference(form->CoeffImage(), form->TransducerImage()), -1);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(r.gc->Transducer()[size_t(i)], form->CoeffImage().ReadByte(i)) << i;
    EXPECT_TRUE(form->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    // The shared pointer is cleared with the window; otherwise the next OpenTransferForm would
    // hand out a deleted form.
    EXPECT_EQ(TransferForm, nullptr);
    r.ExpectAtRest();
}

// A file whose data lie anywhere but the block's 256 bytes at 0x00-0xFF
// never touches the working copy: it is refused, saying where its data lie
// and what the window takes, or, when it is one whole block elsewhere (the
// flash window's own read-back of the code flash's copy lies at 0xDE00),
// the question comes first, and only its Yes takes the block.
TEST(TTransferForm, LoadCoefficientFileRefusesDataOutsideTheBlock)
{
    CoeffRig r;
    TTransferForm* form = OpenTransferForm(nullptr);
    ASSERT_NE(form, nullptr);
    QPointer<TTransferForm> guard(form);
    // Builds data records of up to 16 bytes, the last one shorter if the count is no multiple of
    // 16. Values count up from first and wrap at 256: with first 1, byte 0 is 1 and byte 255 is 0.
    auto records = [](int address, int count, int first) {
        std::string text;
        for (int at = 0; at < count; at += 16) {
            std::vector<int> bytes;
            for (int i = 0; i < 16 && at + i < count; ++i)
                bytes.push_back((first + at + i) & 0xFF);
            text += testsupport::IntelHexRecord(0, address + at, bytes) + "\r\n";
        }
        return text;
    };
    const std::string end = ":00000001FF\r\n";
    struct Case {
        const char* name;
        std::string text;
        const char* where;
        bool whole;  // one whole block elsewhere: asked, not refused
    };
    // The size alone doesn't decide. BANK.HEX holds 256 bytes in a row, but its type 02 record
    // sets segment 0x1000, which moves them to 0x1000 * 16 = 0x10000, and it is refused. WIDE.HEX
    // has 256 bytes too, but in two halves with a gap, so its span runs to 0x107F.
    const Case cases[] = {
        {"QL3COEFF.HEX", records(0xDE00, 256, 1) + end, "0xDE00-0xDEFF", true},
        {"LONG.HEX", records(0x00, 0x120, 1) + end, "0x00-0x11F", false},
        {"SHORT.HEX", records(0x300, 16, 1) + end, "0x300-0x30F", false},
        {"BANK.HEX", ":020000021000EC\r\n" + records(0x00, 256, 1) + end, "0x10000-0x100FF", false},
        {"WIDE.HEX", records(0x00, 128, 1) + records(0x1000, 128, 1) + end, "0x00-0x107F", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = r.root.filePath(c.name);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text.data(), qint64(c.text.size()));
        }
        // A value that the first record of each file would change, so that even a partial load
        // shows.
        form->CoeffImage().Fill(0x99);
        r.prompts.messages.clear();
        // Drops the Yes left by an earlier case. The whole block must stay out on the default
        // answer too.
        r.prompts.askAnswer.reset();  // the question's own default
        form->openDialog = [&] { return file; };
        form->TransferFileLoadItem->trigger();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(form->CoeffImage().ReadByte(i), 0x99) << i;
        // Exactly one prompt per load, either the refusal or the question, but not one after the
        // other.
        ASSERT_EQ(r.prompts.messages.size(), 1) << r.prompts.messages.join("\n").toStdString();
        const QString said = r.prompts.messages.first();
        EXPECT_TRUE(said.contains(c.where)) << said.toStdString();
        EXPECT_TRUE(said.contains("0x00-0xFF")) << said.toStdString();
        EXPECT_EQ(said.contains("was not loaded"), !c.whole) << said.toStdString();
        EXPECT_TRUE(form->StatusText().contains(c.where)) << form->StatusText().toStdString();
        if (!c.whole)
            continue;
        r.prompts.askAnswer = host::Answer::Yes;
        form->TransferFileLoadItem->trigger();
        // After the Yes the block from 0xDE00 lies at 0x00 in the working copy: only its place
        // changes, so byte 0 is 1 and byte 255 is 0, as records made them.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(form->CoeffImage().ReadByte(i), (i + 1) & 0xFF) << i;
        EXPECT_TRUE(form->RadioButtonRAM->isChecked());
    }
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}
