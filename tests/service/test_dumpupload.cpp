// The dump viewer's Upload: the upload window gets the viewer's images, and
// the clock memory of a loaded .UD dump goes back into the simulated gauge
// (XRAM 0x1000-0x107F); the leases and the device job come back.
#include "devicelink/test_mainroad_rig.h"

#include "programming/MainMenuOpeners.h"
#include "programming/Upload.h"
#include "programming/UploadChain.h"
#include "service/DumpForm.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/UDDump.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace {

const QString kFixtures = QStringLiteral(KESTROM_SOURCE_DIR "/tests/service/fixtures");

}  // namespace

TEST(TDumpForm, UploadSendsTheDumpsClockMemoryToTheGauge)
{
    roadrig::Rig r;
    gaugesim::GaugeFlash* gauge = gaugesim::InstallGaugeFlash(r.sim);
    r.dev->Model().recording = false;
    r.dev->Model().needsDownload = false;
    ProgramFolder = kFixtures + u'/';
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
