// The dump viewer's Upload: the upload window gets the viewer's images, and
// the clock memory of a loaded .UD dump goes back into the simulated gauge
// (XRAM 0x1000-0x107F); the leases and the device job come back.
#include "DumpFixtures.h"
#include "devicelink/test_mainroad_rig.h"
#include "programming/flash_test_images.h"

#include "app/Wkstmain.h"
#include "programming/MainMenuOpeners.h"
#include "service/MainMenuOpeners.h"
#include "service/ServiceOpeners.h"
#include "programming/Upload.h"
#include "programming/UploadChain.h"
#include "service/DumpForm.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/UDDump.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>

namespace {

using dumpfixtures::kFixtures;


}  // namespace

TEST(TDumpForm, UploadSendsTheDumpsClockMemoryToTheGauge)
{
    roadrig::Rig r;
    gaugesim::GaugeFlash* gauge = gaugesim::InstallGaugeFlash(r.sim);
    // A QUELD JH (the upload's boards) whose staged code is the code it runs.
    gauge->SetLayout(gaugesim::CodeLayout::Code32);
    XModemArray code(0x10000);
    flashtest::FillImage(code, {.large = false, .osMajor = 7});
    const std::vector<uint8_t> running(code.Buffer.begin(), code.Buffer.begin() + 0x8000);
    gauge->SetRunningCode32(running);
    for (size_t i = 0; i < running.size(); ++i)
        gauge->Eeprom[i] = static_cast<uint8_t>(~running[i]);
    r.dev->Model().recording = false;
    r.dev->Model().programmed = false;  // at rest: no start that RS would cancel
    r.dev->Model().needsDownload = false;
    host::Run().ProgramFolder = kFixtures + u'/';
    const int leases = r.m->LeaseObjects();

    // The dump of another gauge, with its clock registers.
    gaugesim::GaugeSim other;
    gaugesim::UDDumpDevice* ud = gaugesim::AttachUDDump(other, nullptr, nullptr);
    for (int i = 0; i < 0x80; ++i)
        ud->Rtc[size_t(i)] = char(0x40 + i);
    const QString dump = r.root.filePath("CLOCK.UD");
    testsupport::WriteFileBytes(dump.toStdString(), "UD\r\n" + ud->Answer());

    TDumpForm w;
    ASSERT_TRUE(w.OpenDumpFile(dump));
    ASSERT_EQ(w.Document().Image(DumpDocument::RTC).ReadByte(0x7F), 0xBF);
    w.UploadOpener = [](QWidget* owner, HexArray* a, HexArray* b, HexArray* c, HexArray* d, HexArray* e) {
        programming::OpenUploadWindow(owner, a, b, c, d, e, false);
    };
    w.UploadMemoryItems[2]->trigger();
    w.UploadItem->trigger();
    QPointer<TUploadForm> form(UploadForm);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->parentWidget(), &w);
    form->CheckBoxRTC->setChecked(true);
    form->Chain().BeforeFileTicks = 3;
    form->OKButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !form->Chain().Running(); }, 120000));
    EXPECT_EQ(form->Chain().Outcome(), flash::UploadChain::Result::Succeeded) << form->Chain().Message().toStdString();
    for (int i = 0; i < 0x80; ++i)
        ASSERT_EQ(gauge->Xram[size_t(0x1000 + i)], uint8_t(0x40 + i)) << i;
    // One upload window at a time: the next Upload shows the same one.
    w.UploadItem->trigger();
    EXPECT_EQ(UploadForm, form.data());
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(UploadForm, nullptr);
    EXPECT_TRUE(testsupport::WaitFor([&] { return r.m->LeaseObjects() == leases; }, 30000));
    EXPECT_FALSE(r.m->DeviceJob.Busy());
}

// The main window's dump items through the openers the program installs:
// VN2 Dump opens the chosen file raw in the one VN2 window, UD Dump a new
// viewer each time, and the viewers find the upload window's opener.
TEST(TMainForm, DumpItemsOpenTheViewers)
{
    roadrig::Rig r;
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    auto main = std::make_unique<TMainForm>();
    host::SetPrompts(&r.prompts);
    for (const char* name : {"VAR400.INI", "VAR500.INI", "VAR577.INI", "VAR800.INI", "VAR1000.INI", "VAR1100.INI"})
        ASSERT_TRUE(QFile::copy(kFixtures + "/VAR1000.INI", host::Run().ProgramFolder + QString::fromLatin1(name)));
    service::InstallMainMenuOpeners(*main);
    programming::InstallMainMenuOpeners(*main);
    EXPECT_TRUE(main->AdvancedVN2DumpItem->isEnabled());

    const QString raw = r.root.filePath("IMAGE.VN2");
    testsupport::WriteFileBytes(raw.toStdString(), std::string(300, '\x5A'));
    int asked = 0;
    QString chosen = raw;
    main->OpenFileName = [&](const QString&, const QString& filter, int index) {
        ++asked;
        EXPECT_EQ(filter.split(";;").value(index - 1), "VN2 Files (*.VN2)");
        return chosen;
    };
    main->AdvancedVN2DumpItemClick();
    EXPECT_EQ(asked, 1);
    QPointer<TDumpForm> vn2(service::VN2DumpWindow());
    ASSERT_TRUE(vn2);
    EXPECT_TRUE(vn2->isVisible());
    EXPECT_EQ(vn2->Document().DataImage().Size, 300);
    EXPECT_TRUE(bool(vn2->UploadOpener));
    // Cancelled: nothing changes.
    chosen.clear();
    main->AdvancedVN2DumpItemClick();
    EXPECT_EQ(service::VN2DumpWindow(), vn2.data());
    EXPECT_EQ(vn2->Document().DataImage().Size, 300);

    const int before = main->findChildren<TDumpForm*>().size();
    main->AdvancedUDDumpItemClick();
    main->AdvancedUDDumpItemClick();
    EXPECT_EQ(main->findChildren<TDumpForm*>().size(), before + 2);
    for (TDumpForm* f : main->findChildren<TDumpForm*>())
        delete f;
    EXPECT_TRUE(vn2.isNull());
    EXPECT_EQ(service::VN2DumpWindow(), nullptr);
    main.reset();
}
