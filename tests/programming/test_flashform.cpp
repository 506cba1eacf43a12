// The flashing window against the simulated gauge: loads from disk (bad
// files refused), Read QUELD with its configuration and RTD bytes, the
// code and coefficient reads through the data module's transfer, the
// programming chain with its progress list, and the closes that must wait.
#include "devicelink/test_mainroad_rig.h"
#include "flash_test_images.h"
#include "support/ModalHand.h"

#include "app/Dialogs.h"
#include "app/Hexframe.h"
#include "app/Wkstmain.h"
#include "platform/IniFile.h"
#include "programming/Flash.h"
#include "programming/FlashChain.h"
#include "programming/Flashedit.h"
#include "programming/Program.h"
#include "programming/ProgressSteps.h"
#include "programming/Progresslist.h"
#include "programming/Upload.h"
#include "tools/gaugesim/DemoGauge.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/WholeGauge.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QDoubleSpinBox>
#include <QEnterEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTimer>

using flash::FlashImage;

namespace {

struct FormRig : roadrig::Rig {
    gaugesim::GaugeFlash* gauge = nullptr;
    TFlashForm* form = nullptr;
    int leasesBefore = 0;

    FormRig()
    {
        gauge = gaugesim::InstallGaugeFlash(sim);
        dev->Model().recording = false;
        dev->Model().needsDownload = false;
        gauge->Ms5Value = 3.0;
        // The gauge here takes bytes as fast as they come: a line without a
        // rate of its own (the paced line has its own tests).
        m->VKTComPort1->Port().SetLineRate(0);
        // The person agrees to what the flash clears besides the code.
        prompts.answerFor[QString::fromLatin1(flash::FlashChain::kClearsCaption)] = host::Answer::Ok;
        leasesBefore = m->LeaseObjects();
        form = OpenFlashForm(nullptr);
    }
    ~FormRig()
    {
        if (FlashForm) {
            FlashForm->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        delete FlashForm;
        delete ProgressListForm;
    }
    QString File(const flashtest::ImageFacts& s, const char* name = "code.hex")
    {
        const QString f = root.filePath(name);
        flashtest::WriteCodeFile(f.toStdString(), s);
        return f;
    }
    void LoadFromDisk(const QString& f)
    {
        form->openDialog = [f] { return f; };
        form->FlashSpeedButtonFileClick();
    }
    // The gauge holds a valid coefficient block of a digital transducer.
    void HoldACoefficientBlock()
    {
        gauge->XdcrBlock.fill(0);
        gauge->XdcrBlock[0] = 0x0D, gauge->XdcrBlock[1] = 0x01, gauge->XdcrBlock[4] = 0x0D, gauge->XdcrBlock[0xFC] = 0xFF;
        gauge->XdcrBlock[0xFF] = uint8_t(256 - ((0x0D + 0x01 + 0x0D + 0xFF) % 256));
    }
    // An image loaded, that block on the gauge and board JB chosen
    // (Digital, factor source QUELD): "Factors" reads the block.
    void ReadyForTheCoefficientRead()
    {
        m->ApdProtocol->SetAsciiEOFTimeout(18);
        LoadFromDisk(File({}));
        HoldACoefficientBlock();
        form->RadioGroupBoard.SetItemIndex(1);
        form->RadioGroupBoardClick(&form->RadioGroupBoard);
        ASSERT_EQ(form->FlashRadioGroupFactors.ItemIndex(), 0);
    }
    int Count(const QString& start) const
    {
        int n = 0;
        for (const QString& c : Commands())
            if (c.startsWith(start))
                ++n;
        return n;
    }
    bool Closed()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FlashForm == nullptr;
    }
};

// The gauge the gaugesim program starts, at a fixed moment.
struct DemoFormRig : FormRig {
    std::vector<uint8_t> running;  // its code flash before anything was sent
    DemoFormRig()
    {
        gaugesim::InstallWholeGauge(sim);
        gaugesim::MakeDemoGauge(sim, QDateTime(QDate(2026, 12, 16), QTime(10, 20, 30)));
        sim.State().HoldClock(true);
        gauge->Ms5Value.reset();  // its own battery
        running = gauge->Code;
    }
};

// Answers the file dialog that comes as a person does: types `typed` as
// the file name and presses `press` (Save or Open); `filters` and `chosen`
// get the dialog's name filters and the one selected.
bool AnswerFileDialog(QWidget* top, const QString& typed, QDialogButtonBox::StandardButton press,
                      QStringList* filters, QString* chosen)
{
    auto* d = qobject_cast<QFileDialog*>(top);
    if (!d)
        return false;
    *filters = d->nameFilters();
    *chosen = d->selectedNameFilter();
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* button = buttons ? buttons->button(press) : nullptr;
    if (!name || !button) {
        ADD_FAILURE() << "the file dialog has no file name field or its button\n" << testsupport::DescribeScreen();
        d->reject();
        return false;
    }
    name->setText(typed);
    if (!button->isEnabled())
        return false;
    button->click();
    return true;
}

}  // namespace

TEST(TFlashForm, LoadsFromDiskAndGatesProgramFlash)
{
    FormRig r;
    EXPECT_FALSE(r.form->ButtonUpdateOS->isEnabled());
    // Bad files: the image stays, the load error shows, no Program Flash.
    const std::vector<uint8_t> before = r.form->Image().Image().Buffer;
    for (const char* bad : {":02000000AABBCC\n:00000001FF\n", ":0100000002FD\n", ":020000021000EC\n:0100000002FD\n:00000001FF\n"}) {
        const QString f = r.root.filePath("bad.hex");
        testsupport::WriteFileBytes(f.toStdString(), bad);
        r.prompts.messages.clear();
        r.LoadFromDisk(f);
        EXPECT_TRUE(r.prompts.Shown("Load Error"));
        EXPECT_TRUE(r.form->Image().Image().Buffer == before);
        EXPECT_FALSE(r.form->ButtonUpdateOS->isEnabled());
    }
    // A 32 KB code image enables Program Flash at once.
    r.LoadFromDisk(r.File({.large = false, .osMajor = 7}));
    EXPECT_TRUE(r.form->Image().CodeLoaded);
    EXPECT_TRUE(r.form->ButtonUpdateOS->isEnabled());
    EXPECT_TRUE(r.form->FlashBitBtnView->isEnabled());
    EXPECT_TRUE(r.form->FlashLabelRevision->text().startsWith("OS Revision: 7.20"));
    EXPECT_EQ(r.form->FlashFileEdit->text(), "code.hex");
    // The recent list: kept in the settings file, reloaded by a new window;
    // an entry loads as code image without changing the file name field.
    ASSERT_EQ(r.form->RecentFiles().size(), 1);
    const QString big = r.File({}, "big.hex");
    r.form->OvcMenuMRU1Click(big);
    EXPECT_TRUE(r.form->Image().LargeImage);
    EXPECT_EQ(r.form->FlashFileEdit->text(), "code.hex");
}

TEST(TFlashForm, LargeImageWaitsForBoardAndTransducer)
{
    FormRig q;
    q.LoadFromDisk(q.File({}));
    EXPECT_FALSE(q.form->ButtonUpdateOS->isEnabled());
    q.form->RadioGroupBoard.SetItemIndex(3);  // "JE"
    q.form->RadioGroupBoardClick(&q.form->RadioGroupBoard);
    EXPECT_EQ(q.form->RadioGroupXDCR.ItemIndex(), 2);  // "Bimodal"
    EXPECT_TRUE(q.form->RadioGroupPlug.Enabled());
    EXPECT_TRUE(q.form->ButtonUpdateOS->isEnabled());
    // A non-code file loads its bytes but disables Program Flash.
    q.form->FlashRadioGroupCode.SetItemIndex(1);
    q.form->RadioButtonCodeFactors->setChecked(true);
    q.form->openDialog = [] { return QString(); };
    const QString data = q.File({.firstByte = 0x00}, "data.hex");
    q.form->LoadCodeImage(data);
    EXPECT_FALSE(q.form->ButtonUpdateOS->isEnabled());
}

// A file that loads but cannot be programmed leaves Program Flash off and
// the status line says why; a programmable one clears the word.
TEST(TFlashForm, StatusLineSaysWhyProgramFlashIsOff)
{
    FormRig q;
    auto status = [&] { return q.form->FlashStatusBar->currentMessage(); };
    q.LoadFromDisk(q.File({}));
    EXPECT_FALSE(q.form->ButtonUpdateOS->isEnabled());
    EXPECT_TRUE(status().contains("choose the board")) << status().toStdString();
    q.form->RadioGroupBoard.SetItemIndex(3);
    q.form->RadioGroupBoardClick(&q.form->RadioGroupBoard);
    EXPECT_TRUE(q.form->ButtonUpdateOS->isEnabled());
    EXPECT_FALSE(status().startsWith("Program Flash is off")) << status().toStdString();
    struct Case {
        flashtest::ImageFacts image;
        const char* why;
    };
    const Case cases[] = {
        {{.large = false, .osMajor = 7, .goodChecksum = false}, "Checksum"},
        {{.large = false, .osMajor = 5}, "OS revision (5)"},
        {{.firstByte = 0x00}, "first byte"},
    };
    for (const Case& c : cases) {
        q.form->LoadCodeImage(q.File(c.image, "refused.hex"));
        EXPECT_FALSE(q.form->ButtonUpdateOS->isEnabled()) << c.why;
        EXPECT_FALSE(q.form->FlashButtonProgram->isEnabled()) << c.why;
        EXPECT_TRUE(status().startsWith("Program Flash is off")) << status().toStdString();
        EXPECT_TRUE(status().contains(c.why)) << status().toStdString();
    }
}

TEST(TFlashForm, FactorEntriesAreChecked)
{
    FormRig r;
    r.LoadFromDisk(r.File({}));
    r.form->FlashRadioGroupFactors.SetItemIndex(2);
    r.form->FlashRadioGroupFactorsClick();
    r.form->FlashTabControl->setCurrentIndex(5);  // Vnom
    r.form->FlashEdits[1]->setText("300.9");
    r.form->FlashEditExit(1);
    EXPECT_EQ(r.form->Image().Image().ReadUInt16(0xE6), 300u);
    r.form->FlashEdits[1]->setText("70000");
    r.form->FlashEditExit(1);
    EXPECT_TRUE(r.prompts.Shown("outside"));
    EXPECT_EQ(r.form->Image().Image().ReadUInt16(0xE6), 300u);
    EXPECT_EQ(r.form->FlashEdits[1]->text(), "300");
}

TEST(TFlashForm, ReadQUELDTakesTheOptions)
{
    {
        FormRig r;
        r.gauge->Code[0xDDFF] = 0xB4;
        r.gauge->Code[0xDDFD] = 0x9B;
        r.form->ButtonReadQUELDClick();
        EXPECT_TRUE(r.form->EnableSCADAItem->isChecked());
        EXPECT_TRUE(r.form->EnableVMItem->isChecked());
        EXPECT_EQ(r.form->RadioGroupPlug.ItemIndex(), 1);
        EXPECT_TRUE(r.form->EnableRTDItem->isChecked());
        EXPECT_TRUE(r.form->EnableRTDHighItem->isChecked());
        EXPECT_EQ(r.form->RadioGroupRTD.ItemIndex(), 1);
        EXPECT_EQ(r.form->ValueXDCRSN->text(), "XD0042");
        EXPECT_TRUE(r.form->ValueQUELD->text().startsWith("JC 1234"));
        EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
        EXPECT_FALSE(r.m->DeviceJob.Busy());
    }
    // 0x91: the channel fields differ.
    {
        FormRig r;
        r.gauge->Code[0xDDFD] = 0x91;
        r.form->ButtonReadQUELDClick();
        EXPECT_TRUE(r.prompts.Shown("RTD Channel Mismatch"));
        EXPECT_FALSE(r.form->EnableRTDHighItem->isChecked());
    }
    // Unreadable bytes leave the options, tell the user, no Program Flash.
    for (int broken = 0; broken < 2; ++broken) {
        FormRig r;
        r.LoadFromDisk(r.File({.large = false, .osMajor = 7}));
        r.form->ButtonUpdateOS->setEnabled(false);
        r.form->EnableSCADAItem->setChecked(false);
        if (broken == 0)
            r.gauge->UfReply = QByteArray("ERROR");
        else
            r.gauge->ConfigReplyBroken = true;
        r.form->ButtonReadQUELDClick();
        EXPECT_TRUE(r.prompts.Shown("could not be read")) << broken;
        EXPECT_FALSE(r.form->ButtonUpdateOS->isEnabled());
        EXPECT_FALSE(r.form->EnableSCADAItem->isChecked() && broken == 1);
    }
}

// Read QUELD sets the option groups as clicks would: on a JC gauge with a
// bimodal transducer and configuration byte 0xB4 the speed group is
// enabled at "No-Plug" and the factor source becomes "QUELD", so the
// programmed configuration byte is 0xB7 and "Read OS/QUELD/XDCR" reads the
// coefficient block.
TEST(TFlashForm, ReadQUELDRunsTheCouplingIntoTheProgrammedByte)
{
    FormRig r;
    r.m->ApdProtocol->SetAsciiEOFTimeout(18);
    r.gauge->Code[0xDDFF] = 0xB4;
    r.HoldACoefficientBlock();
    r.LoadFromDisk(r.File({}));
    ASSERT_EQ(r.form->FlashRadioGroupFactors.ItemIndex(), 1);  // "Disk File"
    r.form->ButtonUpdateXDCRClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ReadRunning() && !r.form->CoeffBusy; }, 120000));
    EXPECT_EQ(r.form->RadioGroupBoard.ItemIndex(), 2);  // "JC"
    EXPECT_EQ(r.form->RadioGroupXDCR.ItemIndex(), 2);   // "Bimodal"
    EXPECT_TRUE(r.form->RadioGroupPlug.Enabled());
    EXPECT_EQ(r.form->RadioGroupPlug.ItemIndex(), 1);          // "No-Plug"
    EXPECT_EQ(r.form->FlashRadioGroupFactors.ItemIndex(), 0);  // "QUELD"
    EXPECT_EQ(flash::ConfigByte(r.form->Options()), 0xB7);
    EXPECT_EQ(r.Count("UHFF:00:8100-81FF/5D00"), 1);
    EXPECT_TRUE(r.form->Image().CoefficientsValid());
    ASSERT_TRUE(r.form->ButtonUpdateOS->isEnabled());
    r.form->ButtonUpdateOS->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ChainRunning(); }, 400000));
    ASSERT_NE(r.form->Chain(), nullptr);
    EXPECT_EQ(r.form->Chain()->Outcome(), flash::FlashChain::Result::Succeeded)
        << r.form->Chain()->FailedStep().toStdString() << '\n' << r.prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(r.gauge->Code[0xDDFF], 0xB7);
    // The coefficient block went in with the code.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(r.gauge->Code[size_t(0xDE00 + i)], r.gauge->XdcrBlock[size_t(i)]) << i;
}

// Reading the code from the gauge goes through the data module's transfer
// and its completion; the lease and the device job come back.
TEST(TFlashForm, ReadsTheCodeFromTheGauge)
{
    FormRig r;
    r.m->ApdProtocol->SetAsciiEOFTimeout(18);
    XModemArray im(0x10000);
    flashtest::FillImage(im, {});
    std::copy(im.Buffer.begin(), im.Buffer.begin() + 0x10000, r.gauge->Code.begin());
    r.form->FlashRadioGroupCode.SetItemIndex(0);
    r.form->RadioButtonCodeFactors->setChecked(true);
    ASSERT_TRUE(r.form->FlashButtonLoadClick());
    EXPECT_TRUE(r.m->DeviceJob.Busy());
    // The window does not close under the running read.
    EXPECT_FALSE(r.form->close());
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ReadRunning(); }, 120000));
    EXPECT_TRUE(r.form->Image().CodeLoaded);
    for (int32_t p = 0; p <= 0xDFFF; ++p)
        // The voltage defaults went into the factor area; the RTD and
        // configuration bytes (and so the checksum) were stored from the
        // window's options.
        if ((p < 0x80 || p > 0x1A8) && p != 0xDDFD && p != 0xDDFF && (p < 0xDFFC || p > 0xDFFE)) {
            ASSERT_EQ(r.form->Image().Image().Buffer[size_t(p)], r.gauge->Code[size_t(p)]) << p;
        }
    EXPECT_FALSE(r.prompts.Shown("Checksum Error"));
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == r.leasesBefore; }, 20000));
    EXPECT_FALSE(r.m->DeviceJob.Busy());
    EXPECT_TRUE(r.form->close());
    EXPECT_TRUE(r.Closed());
}

// Read QUELD/Load OS with the QUELD as the code's source: the file name
// box shows the code read from the gauge, which Program Flash then
// flashes, no longer the disk file loaded before; a load from the disk
// shows that file again.
TEST(TFlashForm, TheFileNameBoxShowsTheCodeThatWillBeFlashed)
{
    FormRig r;
    r.m->ApdProtocol->SetAsciiEOFTimeout(18);
    const QString disk = r.File({.seed = 11}, "disk.hex");
    r.LoadFromDisk(disk);
    ASSERT_TRUE(r.form->Image().CodeLoaded);
    ASSERT_EQ(r.form->FlashFileEdit->text(), "disk.hex");
    XModemArray im(0x10000);
    flashtest::FillImage(im, {});
    std::copy(im.Buffer.begin(), im.Buffer.begin() + 0x10000, r.gauge->Code.begin());
    r.form->FlashRadioGroupCode.Group->button(0)->click();  // "QUELD"
    r.form->RadioButtonCodeFactors->click();
    r.form->ButtonReadLoadOS->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ReadRunning() && r.form->ValueFirmware->text() != "unknown"; }, 120000))
        << r.prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(r.form->FlashFileEdit->text().toStdString(), "QL3CODE.HEX");
    EXPECT_EQ(r.form->Image().Image().Buffer[0x100], r.gauge->Code[0x100]);
    // Back to the disk file: the box names it again.
    r.form->FlashRadioGroupCode.Group->button(1)->click();  // "Disk File"
    r.form->RadioButtonCodeFactors->click();
    ASSERT_FALSE(r.form->FlashButtonLoadClick());
    EXPECT_EQ(r.form->FlashFileEdit->text().toStdString(), "disk.hex");
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == r.leasesBefore; }, 20000));
}

// Read QUELD/Load OS with the QUELD as the code's source and the read
// refused: the refusal is told once, naming the command, and the button
// does nothing after it (no Read QUELD); the image is as it was.
TEST(TFlashForm, ARefusedCodeReadEndsReadQUELDLoadOS)
{
    FormRig r;
    r.form->FlashRadioGroupCode.Group->button(0)->click();  // "QUELD"
    r.form->RadioButtonCodeFactors->click();
    r.sim.AddFault("UHEE", gaugesim::FaultKind::Error, 2);
    r.form->ButtonReadLoadOS->click();
    // The refusal ends the read once the gauge's answer is in.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ReadRunning() && !r.prompts.messages.isEmpty(); }, 20000));
    ASSERT_EQ(r.prompts.messages.size(), 1) << r.prompts.messages.join(u'\n').toStdString();
    EXPECT_TRUE(r.prompts.messages.first().contains("the QUELD answered ERROR to \"UHEE")) << r.prompts.messages.first().toStdString();
    EXPECT_EQ(r.form->ValueFirmware->text().toStdString(), "unknown");
    EXPECT_FALSE(r.form->Image().CodeLoaded);
    EXPECT_EQ(r.Count("UHEE"), 1);
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == r.leasesBefore; }, 20000));
    EXPECT_FALSE(r.m->DeviceJob.Busy());
}

// A code read whose text arrives with a damaged record is told by its
// load, and Read QUELD/Load OS stops there: the gauge is not identified
// on a code that was not read.
TEST(TFlashForm, ACodeReadThatDoesNotLoadEndsReadQUELDLoadOS)
{
    FormRig r;
    r.form->FlashRadioGroupCode.Group->button(0)->click();  // "QUELD"
    r.form->RadioButtonCodeFactors->click();
    // The first data record's last checksum digit changes on the line.
    r.sim.AddOutputFilter([done = false](QByteArray& b) mutable {
        const qsizetype start = done ? -1 : b.indexOf(":10");
        const qsizetype end = start < 0 ? -1 : b.indexOf('\r', start);
        if (end > start + 1) {
            char& digit = b[end - 1];
            digit = digit == '0' ? '1' : '0';
            done = true;
        }
    });
    r.form->ButtonReadLoadOS->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ReadRunning() && !r.prompts.messages.isEmpty(); }, 20000));
    // Whatever ran next would run from the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(r.form->ValueFirmware->text().toStdString(), "unknown");
    EXPECT_FALSE(r.form->Image().CodeLoaded);
    EXPECT_EQ(r.Count("UHEE"), 1);
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == r.leasesBefore; }, 20000));
    EXPECT_FALSE(r.m->DeviceJob.Busy());
}

// The coefficient read of a digital transducer: the window refuses to
// close while it waits; the block lands at 0xDE00.
TEST(TFlashForm, CoefficientReadAndCloseDuringIt)
{
    FormRig r;
    ASSERT_NO_FATAL_FAILURE(r.ReadyForTheCoefficientRead());
    bool refused = false, tried = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!tried && r.form->CoeffBusy) {
            tried = true;
            refused = !r.form->close();
        }
    });
    poll.start(10);
    r.form->FlashButtonFactorsClick();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(r.form->Image().CoefficientsValid());
    EXPECT_EQ(r.form->ViewButtonColour(), "green");
    EXPECT_EQ(r.form->Image().Image().ReadText(0x80, 4), "1234");
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == r.leasesBefore; }, 20000));
    EXPECT_TRUE(r.form->close());
    EXPECT_TRUE(r.Closed());
}

// A coefficient read the gauge refuses ("RD", or the read of the block
// answered ERROR) is told as that refusal, naming the command; nothing of
// the read goes out after it, the gauge sleeps, and the image is as it was
// (the block it already holds is not taken for the gauge's).
TEST(TFlashForm, ARefusedCoefficientReadIsToldAndLeavesTheImage)
{
    struct Case {
        const char* refused;
        const char* told;
        int reads;  // UHFF reads the gauge got
    };
    for (const Case& c : {Case{"RD", "the QUELD answered ERROR to RD", 0}, Case{"UHFF", "the QUELD answered ERROR to \"UHFF:", 1}}) {
        SCOPED_TRACE(c.refused);
        FormRig r;
        ASSERT_NO_FATAL_FAILURE(r.ReadyForTheCoefficientRead());
        const std::vector<uint8_t> before(r.form->Image().Image().Buffer.begin(), r.form->Image().Image().Buffer.end());
        // Twice: a command answered ERROR is sent once more.
        r.sim.AddFault(c.refused, gaugesim::FaultKind::Error, 2);
        r.form->FlashButtonFactorsClick();
        const QString told = r.prompts.messages.join(u'\n');
        EXPECT_TRUE(told.contains(QLatin1String(c.told))) << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("truncated"))) << told.toStdString();
        EXPECT_EQ(r.Count("UHFF"), c.reads);
        const std::vector<uint8_t> after(r.form->Image().Image().Buffer.begin(), r.form->Image().Image().Buffer.end());
        EXPECT_TRUE(after == before);
        EXPECT_FALSE(r.form->Image().CoefficientsValid());
        EXPECT_TRUE(testsupport::WaitFor([&] { return !r.sim.Awake(); }, 20000));
        EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == r.leasesBefore; }, 20000));
        EXPECT_FALSE(r.m->DeviceJob.Busy());
        EXPECT_TRUE(r.form->close());
    }
}

// Program Flash from the window: the window hides, the list shows the
// chain and cannot be closed while it runs; Close then closes both.
TEST(TFlashForm, ProgramsWithTheProgressList)
{
    FormRig r;
    r.gauge->SetLayout(gaugesim::CodeLayout::Code32);  // a board of the 32 KB family
    r.LoadFromDisk(r.File({.large = false, .osMajor = 7}));
    ASSERT_TRUE(r.form->ButtonUpdateOS->isEnabled());
    bool listRefusedClose = false, hidden = false, tried = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!tried && ProgressListForm && r.form->ChainRunning()) {
            tried = true;
            hidden = !r.form->isVisible();
            listRefusedClose = !ProgressListForm->close();
        }
    });
    poll.start(10);
    r.form->ButtonUpdateOS->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ChainRunning(); }, 400000));
    poll.stop();
    ASSERT_NE(r.form->Chain(), nullptr);
    EXPECT_EQ(r.form->Chain()->Outcome(), flash::FlashChain::Result::Succeeded) << r.form->Chain()->FailedStep().toStdString();
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(listRefusedClose);
    ASSERT_NE(ProgressListForm, nullptr);
    EXPECT_EQ(ProgressListForm->ProgressListButton->text(), "&Close");
    EXPECT_TRUE(ProgressListForm->ProgressListTerminalButton->isVisible());
    EXPECT_FALSE(ProgressListForm->ProgressListTerminalButton->isEnabled());
    EXPECT_GT(ProgressListForm->ProgressListMemo->toPlainText().size(), 0);
    for (int32_t p = 0; p <= 0x7FFF; ++p)
        ASSERT_EQ(r.gauge->Code44[size_t(p)], r.form->Image().Image().Buffer[size_t(p)]) << p;
    ProgressListForm->ProgressListButton->click();
    EXPECT_TRUE(r.Closed());
    EXPECT_EQ(ProgressListForm, nullptr);
    EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
}

// A Cancel pressed while the chain waits in its preparation: from the
// press on the button reads "&Close" at every change of the list and the
// blink stops; a press on "&Close" while the chain still finishes its wait
// closes the list and the flashing window once it has ended, and nothing
// of the chain goes out after the wait.
TEST(TFlashForm, CancelDuringAPreparationWaitReadsCloseAndClosesAtTheEnd)
{
    FormRig r;
    r.gauge->SetLayout(gaugesim::CodeLayout::Code32);
    r.LoadFromDisk(r.File({.large = false, .osMajor = 7}));
    ASSERT_TRUE(r.form->ButtonUpdateOS->isEnabled());
    // The first preparation command goes unanswered: the chain waits out
    // its time-out.
    r.sim.AddFault("RS", gaugesim::FaultKind::Silence);
    QStringList captions;  // at every change of the list after the press
    bool pressed = false, blinkingAfter = true, closeAfterPress = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (pressed || !ProgressListForm || !r.form->ChainRunning() || r.Count("RS") == 0)
            return;
        pressed = true;
        TProgressListForm* list = ProgressListForm;
        QObject::connect(r.form->Steps(), &flash::ProgressSteps::Changed, list,
                         [&captions, list] { captions << list->ProgressListButton->text(); });
        list->ProgressListButton->click();
        closeAfterPress = list->ProgressListButton->text() == "&Close";
        blinkingAfter = list->ProgressTimer->isActive() || r.form->Steps()->Blinking();
        // Still in the wait: this press closes both once the chain is over.
        list->ProgressListButton->click();
    });
    poll.start(10);
    r.form->ButtonUpdateOS->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return pressed && !r.form->ChainRunning(); }, 120000));
    poll.stop();
    EXPECT_TRUE(closeAfterPress);
    EXPECT_FALSE(blinkingAfter);
    ASSERT_FALSE(captions.isEmpty());
    for (const QString& c : captions)
        EXPECT_EQ(c.toStdString(), "&Close") << captions.join(u' ').toStdString();
    ASSERT_NE(r.form->Chain(), nullptr);
    EXPECT_EQ(r.form->Chain()->Outcome(), flash::FlashChain::Result::Cancelled);
    EXPECT_EQ(r.Count("IN"), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.Closed() && ProgressListForm == nullptr; }, 20000));
    EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
}

TEST(TFlashEditForm, ChecksumLineFollowsTheImage)
{
    FormRig r;
    r.LoadFromDisk(r.File({}));
    r.form->FlashBitBtnViewClick();
    ASSERT_NE(FlashEditForm, nullptr);
    EXPECT_TRUE(FlashEditForm->FlashEditLabelChecksum->text().endsWith("(OK)"));
    r.form->Image().Image().WriteByte(0x0200, uint8_t(r.form->Image().Image().ReadByte(0x0200) ^ 1));
    FlashEditForm->FlashEditButtonChecksumClick();
    EXPECT_FALSE(FlashEditForm->FlashEditLabelChecksum->text().endsWith("(OK)"));
    // Closing the flashing window closes the editor before the image goes.
    EXPECT_TRUE(r.form->close());
    EXPECT_TRUE(r.Closed());
    EXPECT_EQ(FlashEditForm, nullptr);
}

namespace {

// The mouse comes over a control: its status tip is told to the window.
void Hover(QWidget* w)
{
    QEnterEvent in(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(w, &in);
}

}  // namespace

// The hex editor saves through the program's save dialog, driven as a
// person does: Intel HEX is chosen among UA, HEX, VN2 and all files, a
// name typed without an extension gets ".HEX", and the file holds the
// code range of the image. Enter moves to the next control, and the
// hints of the editor show in its own status bar.
TEST(TFlashEditForm, SavesAsHexThroughTheDialogEnterMovesOnHintsShow)
{
    FormRig r;
    TWidgetPrompts widgetPrompts;
    host::SetPrompts(&widgetPrompts);
    r.LoadFromDisk(r.File({}));
    r.form->FlashBitBtnViewClick();
    ASSERT_NE(FlashEditForm, nullptr);
    TFlashEditForm* ed = FlashEditForm;
    ed->show();
    QStringList filters;
    QString chosen;
    const QString typed = r.root.filePath("EDITED");
    testsupport::ModalHand hand(
        [&](QWidget* top) { return AnswerFileDialog(top, typed, QDialogButtonBox::Save, &filters, &chosen); });
    ed->FlashEditButtonSave->click();
    EXPECT_FALSE(hand.GaveUp()) << hand.Failure();
    EXPECT_EQ(filters, host::SaveTypes::HexImage().Filters);
    EXPECT_EQ(chosen, "Intel Hex Files (*.HEX *.hex)");
    EXPECT_TRUE(ed->FlashEditButtonSave->isEnabled());
    ASSERT_TRUE(QFile::exists(typed + ".HEX"));
    XModemArray back(0x10000);
    back.Fill(0xFF);
    ASSERT_TRUE(back.LoadHexFile((typed + ".HEX").toStdString(), false, 0xFF));
    const XModemArray& im = r.form->Image().Image();
    for (int32_t a = 0; a <= 0xDFFF; ++a)
        ASSERT_EQ(back.Buffer[size_t(a)], im.Buffer[size_t(a)]) << a;

    // Enter (the form sees it first) moves on instead of pressing a button.
    const QString label = ed->FlashEditLabelChecksum->text();
    ed->VKTHexFrame->HFTable->setFocus();
    QApplication::processEvents();
    QWidget* before = ed->focusWidget();
    ASSERT_NE(before, nullptr);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(ed, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_NE(ed->focusWidget(), before);

    // A hint of the frame's pop-up menu shows in the editor's status bar.
    ASSERT_NE(ed->VKTHexFrame->PopupItemDataDump, nullptr);
    const QString tip = ed->VKTHexFrame->PopupItemDataDump->statusTip();
    ASSERT_FALSE(tip.isEmpty());
    ed->VKTHexFrame->PopupItemDataDump->showStatusText(ed->VKTHexFrame->HFTable);
    EXPECT_EQ(ed->FlashEditStatusBar->currentMessage(), tip);
    EXPECT_EQ(ed->FlashEditLabelChecksum->text(), label);
    host::SetPrompts(&r.prompts);
}

// Hints are short on the tool tip and long in the window's status bar: the
// flashing window's source groups and factor tabs, the programme window's
// send button and window field, the upload's data memory box. Where no
// hint is shown, the flashing window's note on why Program Flash is off
// stands again. Enter in the flashing window moves to the next control.
TEST(TFlashForm, HintsShowShortAsToolTipLongInTheStatusBarAndEnterMovesOn)
{
    FormRig r;
    r.form->show();
    struct Case {
        QWidget* control;
        const char* tip;
        const char* status;
    } cases[] = {
        {r.form->FlashRadioGroupCode.Group->button(0), "QUELD as Source", "Download code from QUELD for modification"},
        {r.form->FlashRadioGroupCode.Group->button(1), "Hex File as Source",
         "Download code from Intel Hex File for modification"},
        {r.form->FlashRadioGroupFactors.Group->button(0), "QUELD as Source",
         "Download factors from QUELD for modification"},
        {r.form->FlashRadioGroupFactors.Group->button(1), "Hex File as Source",
         "Download factors from Intel Hex File for modification"},
        {r.form->FlashRadioGroupFactors.Group->button(2), "Modify factors manually",
         "Click here to use the Tab Box in the upper right to modify factors"},
        {r.form->FlashTabControl, "Edit Factors", "Edit QUELD-specific calibration factors and serial numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(c.control->toolTip(), c.tip);
        Hover(c.control);
        EXPECT_EQ(r.form->FlashStatusBar->currentMessage(), c.status);
    }
    // Enter moves to the next control; it presses no button.
    int fileDialogs = 0;
    r.form->openDialog = [&] {
        ++fileDialogs;
        return QString();
    };
    r.form->FlashFileEdit->setFocus();
    QApplication::processEvents();
    QWidget* before = r.form->focusWidget();
    ASSERT_NE(before, nullptr);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(r.form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_NE(r.form->focusWidget(), before);
    EXPECT_EQ(fileDialogs, 0);

    // A 56 KB image without a board: the note stands when the mouse leaves.
    r.LoadFromDisk(r.File({}));
    const QString note = r.form->FlashStatusBar->currentMessage();
    ASSERT_TRUE(note.startsWith("Program Flash is off")) << note.toStdString();
    Hover(r.form->FlashTabControl);
    EXPECT_NE(r.form->FlashStatusBar->currentMessage(), note);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(r.form->FlashTabControl, &leave);
    EXPECT_EQ(r.form->FlashStatusBar->currentMessage(), note);

    {
        TProgramForm w(nullptr, 9, 4, QString());
        w.show();
        EXPECT_EQ(w.ButtonOK->toolTip(), "Send Data to QUELD");
        Hover(w.ButtonOK);
        EXPECT_EQ(w.ProgramPanels[0]->text(), "Send programming data to QUELD");
        EXPECT_EQ(w.ProgramValueWindow->toolTip(), "Window to Program");
        Hover(w.ProgramValueWindow);
        EXPECT_EQ(w.ProgramPanels[0]->text(), "Enter a Sampling Window to be programmed into QUELD, in PSI");
        w.close();
    }
    XModemArray rtc(0x80);
    TUploadForm up(nullptr, *r.m, nullptr, nullptr, nullptr, nullptr, &rtc);
    up.setAttribute(Qt::WA_DeleteOnClose, false);
    up.show();
    EXPECT_EQ(up.CheckBoxData->toolTip(), "Upload Data Memory");
    Hover(up.CheckBoxData);
    EXPECT_EQ(up.StatusBar->currentMessage(), "Check this box to upload information to QUELD Data Memory");
}

// The recent list never writes over a settings file that did not load: a
// damaged one is kept as ".bad" first.
TEST(TFlashForm, RecentListKeepsADamagedSettingsFileAsBad)
{
    FormRig r;
    const QString ini = r.m->GetSettingsFolder() + "/KESTROM.INI";
    const std::string damaged = "[II]\r\nSource_Type=VN2\x01\r\n[PortMap]\r\nCOM7=/dev/pts/3\r\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(ini.toStdString(), damaged));
    r.LoadFromDisk(r.File({.large = false, .osMajor = 7}));
    ASSERT_EQ(r.form->RecentFiles().size(), 1);
    EXPECT_EQ(testsupport::ReadFileBytes((ini + ".bad").toStdString()), damaged);
    EXPECT_TRUE(r.prompts.Shown(ini + ".bad"));
    platform::IniFile after(ini);
    EXPECT_TRUE(after.SectionExists("TFlashForm"));
}

// The firmware file is kept by its bytes from one window to the next, also
// where they are not UTF-8 (a Latin-1 folder).
TEST(TFlashForm, TheFirmwareFileNameKeepsItsBytes)
{
    FormRig r;
    const std::string name = r.root.path().toStdString() + "/Gro\xDF\xC9/QUELDIII.HEX";
    delete FlashForm;
    settings::Current().OSFlashFilename = name;
    r.form = OpenFlashForm(nullptr);
    ASSERT_TRUE(r.form);
    EXPECT_EQ(r.form->FlashFileEdit->text(), QStringLiteral("QUELDIII.HEX"));
    settings::Current().OSFlashFilename.clear();
    delete FlashForm;
    EXPECT_EQ(settings::Current().OSFlashFilename, name);
}

// The demo gauge as a newcomer meets it: its operating system is read from
// it through the window's buttons, shows the gauge's one version, and is
// flashed back through the progress list; the code flash then holds what
// it held, byte for byte.
TEST(TFlashForm, DemoGaugeReadsItsOSAndFlashesItBack)
{
    DemoFormRig r;
    r.m->ApdProtocol->SetAsciiEOFTimeout(18);
    // The user stops the recording first; the question about its readings
    // is answered by the person: erase them.
    {
        PortLease lease(*r.m);
        ASSERT_TRUE(lease);
        ASSERT_TRUE(mainroad::FindQUELD(*r.m));
        ASSERT_TRUE(r.m->SendQUELD(QStringLiteral("RS")));
    }
    r.prompts.answerFor[QStringLiteral("Readings Not Downloaded")] = host::Answer::Ok;

    // Code from the QUELD, then "Read OS/QUELD/XDCR".
    QAbstractButton* fromGauge = r.form->FlashRadioGroupCode.Group->button(0);
    ASSERT_NE(fromGauge, nullptr);
    fromGauge->click();
    ASSERT_EQ(r.form->FlashRadioGroupCode.ItemIndex(), 0);
    r.form->ButtonUpdateXDCR->click();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !r.form->ReadRunning() && !r.form->CoeffBusy && r.form->ButtonUpdateOS->isEnabled(); }, 200000))
        << r.form->FlashStatusBar->currentMessage().toStdString();
    EXPECT_FALSE(r.prompts.Shown("Checksum Error"));
    EXPECT_TRUE(r.form->Image().CodeLoaded);
    EXPECT_TRUE(r.form->Image().LargeImage);
    EXPECT_TRUE(r.form->Image().ChecksumValid());
    EXPECT_TRUE(r.form->Image().CoefficientsValid());
    // One version: the gauge's reply and the image it runs.
    EXPECT_TRUE(r.form->ValueFirmware->text().startsWith(QStringLiteral("11.20 "))) << r.form->ValueFirmware->text().toStdString();
    EXPECT_EQ(r.form->FlashLabelRevision->text(), QStringLiteral("OS Revision: 11.20  rev. K PCB"));
    EXPECT_TRUE(r.form->ValueQUELD->text().startsWith(QStringLiteral("JC "))) << r.form->ValueQUELD->text().toStdString();
    for (int32_t p = 0; p <= 0xDFFF; ++p)
        ASSERT_EQ(r.form->Image().Image().Buffer[size_t(p)], r.running[size_t(p)]) << "read back at " << p;

    r.form->ButtonUpdateOS->click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ChainRunning(); }, 400000));
    ASSERT_NE(r.form->Chain(), nullptr);
    EXPECT_EQ(r.form->Chain()->Outcome(), flash::FlashChain::Result::Succeeded) << r.form->Chain()->FailedStep().toStdString();
    EXPECT_TRUE(r.prompts.Shown("Readings Not Downloaded"));
    EXPECT_TRUE(r.gauge->Executed());
    EXPECT_TRUE(r.gauge->CodeValid());
    for (int32_t p = 0; p <= 0xDFFF; ++p)
        ASSERT_EQ(r.gauge->Code[size_t(p)], r.running[size_t(p)]) << "flashed back at " << p;
    ASSERT_NE(ProgressListForm, nullptr);
    ProgressListForm->ProgressListButton->click();
    EXPECT_TRUE(r.Closed());
    EXPECT_EQ(r.m->LeaseObjects(), r.leasesBefore);
}

// The code read from the gauge (an image of a known range) tells its
// total (the echo of its command, the 56 KB as Intel HEX and the gauge's
// OK): the count of it and the percent, only growing, up to the whole.
TEST(TFlashForm, ReadOfTheCodeTellsItsTotal)
{
    FormRig r;
    r.m->ApdProtocol->SetAsciiEOFTimeout(18);
    r.m->ApdProtocol->SetStatusInterval(0);  // every piece that comes is told
    r.form->FlashRadioGroupCode.SetItemIndex(0);
    r.form->RadioButtonCodeFactors->setChecked(true);
    ASSERT_TRUE(r.form->FlashButtonLoadClick());
    ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ReadRunning(); }, 120000));
    EXPECT_TRUE(r.form->Image().CodeLoaded);
    static const QRegularExpression re(
        QStringLiteral("^1\\|\\|Bytes Transferred:  (\\d+) of 161317 \\((\\d+)%\\)(, \\d+:\\d\\d left)?$"));
    qint64 last = 0, lastPercent = 0;
    int told = 0;
    for (const QString& p : r.main.progress) {
        if (!p.startsWith("1||Bytes"))
            continue;
        const QRegularExpressionMatch m = re.match(p);
        ASSERT_TRUE(m.hasMatch()) << p.toStdString();
        ++told;
        EXPECT_GE(m.captured(1).toLongLong(), last);
        EXPECT_GE(m.captured(2).toLongLong(), lastPercent);
        last = m.captured(1).toLongLong(), lastPercent = m.captured(2).toLongLong();
    }
    EXPECT_GT(told, 0) << r.main.progress.join('\n').toStdString();
    EXPECT_GT(last, 161317 / 2);
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == r.leasesBefore; }, 20000));
}

// When the flash ends, the progress list and the main window say how; the
// list shows every step whole, without scroll bars, for both image sizes;
// its Close closes the flashing window with it.
TEST(TFlashForm, EndOfAFlashIsToldAndTheListShowsEveryStep)
{
    struct Case {
        const char* name;
        bool large;
        int failPage;  // -1: none
        const char* word;
    };
    const Case cases[] = {
        {"32 KB, succeeds", false, -1, "Flash programming succeeded: the QUELD runs the new code."},
        {"56 KB, page 3 refused", true, 3, "Flash programming failed at page 3 not accepted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormRig r;
        if (!c.large)
            r.gauge->SetLayout(gaugesim::CodeLayout::Code32);
        r.gauge->Faults.errorOnPage = c.failPage;
        r.LoadFromDisk(r.File({.large = c.large, .osMajor = c.large ? 11 : 7}));
        if (c.large) {
            r.form->RadioGroupBoard.Group->button(2)->click();  // JC
            r.form->RadioGroupXDCR.Group->button(0)->click();   // Analog
        }
        ASSERT_TRUE(r.form->ButtonUpdateOS->isEnabled()) << r.form->FlashStatusBar->currentMessage().toStdString();
        r.form->ButtonUpdateOS->click();
        ASSERT_TRUE(testsupport::WaitFor([&] { return !r.form->ChainRunning(); }, 400000));
        ASSERT_NE(ProgressListForm, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(ProgressListForm->ProgressStatusBar->currentMessage().toStdString(), c.word);
        ASSERT_FALSE(r.main.captions.isEmpty());
        EXPECT_EQ(r.main.captions.last().toStdString(), c.word);
        EXPECT_FALSE(r.form->isVisible());
        // Every caption whole, inside the list, no scroll bar.
        QListView* list = ProgressListForm->ProgressList;
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(list->verticalScrollBar()->isVisible());
        const QRect inside = list->viewport()->rect();
        for (int i = 0; i < flash::ProgressSteps::kItems; ++i) {
            const QModelIndex idx = ProgressListForm->Items->index(i, 0);
            const QString caption = idx.data().toString();
            if (c.large && i == 7) {
                EXPECT_EQ(caption, "  Copying EEPROM 0000-DFFF to Flash 0000-DFFF");
            }
            const QRect item = list->visualRect(idx);
            EXPECT_TRUE(inside.contains(item)) << i << " " << caption.toStdString();
            EXPECT_GE(item.width(), list->fontMetrics().horizontalAdvance(caption) + list->iconSize().width())
                << caption.toStdString();
        }
        ProgressListForm->ProgressListButton->click();
        EXPECT_TRUE(r.Closed());
        EXPECT_EQ(ProgressListForm, nullptr);
    }
}

// Read QUELD/Load OS and Read OS/QUELD/XDCR with a code file that is not
// there: one message, naming the file and its folder and saying what to
// do, and nothing more is read or said (no checksum complaint after it).
TEST(TFlashForm, AMissingCodeFileIsToldOnceWithItsFolder)
{
    FormRig r;
    ASSERT_EQ(r.form->FlashRadioGroupCode.ItemIndex(), 1);  // "Disk File"
    const QFileInfo missing(r.form->FileName());
    ASSERT_FALSE(missing.exists()) << missing.absoluteFilePath().toStdString();
    for (QPushButton* b : {r.form->ButtonReadLoadOS, r.form->ButtonUpdateXDCR}) {
        SCOPED_TRACE(b->text().toStdString());
        r.prompts.messages.clear();
        const qsizetype sent = r.Commands().size();
        b->click();
        ASSERT_EQ(r.prompts.messages.size(), 1) << r.prompts.messages.join("\n").toStdString();
        const QString said = r.prompts.messages.first();
        EXPECT_TRUE(said.contains(missing.fileName())) << said.toStdString();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(missing.absolutePath()))) << said.toStdString();
        EXPECT_TRUE(said.contains("\"...\" button")) << said.toStdString();
        EXPECT_EQ(r.Commands().size(), sent) << r.Commands().join(" ").toStdString();
        EXPECT_FALSE(r.form->Image().CodeLoaded);
    }
}

// The file chooser shows the code images the window loads, the gauge's
// own .osa and .osh among them, and one chosen there loads; one that is
// no Intel HEX is refused, saying what the window takes.
TEST(TFlashForm, TheFileChooserShowsAndLoadsCodeImages)
{
    FormRig r;
    const QString osa = r.File({}, "QUELDJA.osa");
    const QString osh = r.root.filePath("QUELDJH.OSH");
    {
        QFile f(osh);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x01\x02 a binary image, no records \x7f");
    }
    for (const QString& file : {osa, osh}) {
        SCOPED_TRACE(file.toStdString());
        QStringList filters;
        QString filter;
        testsupport::ModalHand hand(
            [&](QWidget* top) { return AnswerFileDialog(top, file, QDialogButtonBox::Open, &filters, &filter); });
        r.prompts.messages.clear();
        r.form->FlashSpeedButtonFile->click();
        EXPECT_FALSE(hand.GaveUp()) << hand.Failure();
        const QString pattern = filter.mid(filter.indexOf('(') + 1).chopped(1);
        for (const char* shown : {"QUELDIII.HEX", "QUELDJA.osa", "QUELDJH.OSH"})
            EXPECT_TRUE(QDir::match(pattern.split(' '), QString::fromLatin1(shown))) << shown << " in " << filter.toStdString();
        if (file == osa) {
            EXPECT_TRUE(r.form->Image().CodeLoaded) << r.prompts.messages.join("\n").toStdString();
            EXPECT_TRUE(r.prompts.messages.isEmpty()) << r.prompts.messages.join("\n").toStdString();
        } else {
            ASSERT_EQ(r.prompts.messages.size(), 1);
            const QString said = r.prompts.messages.first();
            EXPECT_TRUE(said.contains("written as Intel HEX")) << said.toStdString();
            // What the file is, not a cut it never had.
            EXPECT_TRUE(said.contains("not an Intel HEX file")) << said.toStdString();
            EXPECT_FALSE(said.contains("truncated")) << said.toStdString();
        }
    }
}

// The caption a flash leaves in the main window, however long, keeps the
// window as wide as it was; the whole caption is still the activity text.
TEST(TMainForm, AFlashCaptionKeepsTheMainWindowsWidth)
{
    FormRig r;
    TMainForm w;
    w.show();
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    const int width = w.width();
    for (const QString& caption :
         {flash::FlashChain::EndText(flash::FlashChain::Result::Succeeded, {}),
          flash::FlashChain::EndText(flash::FlashChain::Result::Failed,
                                     QStringLiteral("Comparing EEPROM 0000-DFFF to Flash 0000-DFFF"))}) {
        SCOPED_TRACE(caption.toStdString());
        w.SetActivityText(caption);
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        EXPECT_EQ(w.width(), width);
        EXPECT_EQ(w.ActivityText(), caption);
    }
}
