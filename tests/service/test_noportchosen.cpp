// A first start: the settings name no COM port yet. Every device action of
// the main window, and of the windows it opens that reach the gauge through
// the data module, says that no COM port is chosen and how to choose one,
// in the program's own message box; nothing reaches the gauge and no lease
// is left. Driven offscreen through the real buttons and menu items.
#include "TestSupport.h"
#include "support/ModalHand.h"
#include "app/Child.h"
#include "app/Wkstmain.h"
#include "devicelink/PortChoice.h"
#include "devicelink/Settings.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/test_mainroad_rig.h"
#include "programming/MainMenuOpeners.h"
#include "service/MainMenuOpeners.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Answers the program's modal windows as a person would: a question with
// Yes (so that the action goes on to the gauge), a message with OK, any
// other dialog with Cancel; what each box said is kept.
class Answerer {
public:
    Answerer()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
        timer_.start(5);
    }
    QStringList boxes;    // "caption|text" of each message box
    QStringList dialogs;  // titles of the other dialogs

private:
    void Turn()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == last_)
            return;
        last_ = w;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->windowTitle() + "|" + box->text();
            QAbstractButton* b = box->button(QMessageBox::Yes);
            if (!b)
                b = box->button(QMessageBox::Ok);
            if (!b)
                b = box->defaultButton();
            if (b)
                b->click();
            else
                box->reject();
        } else if (auto* d = qobject_cast<QDialog*>(w)) {
            dialogs << d->windowTitle();
            d->reject();
        }
    }
    QTimer timer_;
    QPointer<QWidget> last_;
};

}  // namespace

TEST(TMainForm, EveryDeviceActionSaysNoComPortIsChosen)
{
    qputenv("KESTROM_NO_DEVICE_WATCH", "1");
    roadrig::Rig rig;
    devicelink::FixedUsbPortEnumerator usb;  // no gauge USB port to pick
    rig.m->SetUsbEnumerator(&usb);
    host::Run().NoAutoStatus = true;
    host::Run().NoUSBAutoSelect = true;
    ASSERT_TRUE(rig.dev->MakeRecording(20));
    settings::Current().AdvancedMode = true;
    settings::Current().DeveloperMode = true;
    {
        // The window's own message boxes (it installs them), not the rig's.
        auto w = std::make_unique<TMainForm>();
        service::InstallMainMenuOpeners(*w);
        programming::InstallMainMenuOpeners(*w);
        rig.m->SetSelectedPort(0);
        rig.m->SetComNumber(0);
        w->UpdateMenus();
        w->show();
        const QString noPort = devicelink::NoPortChosenText();
        ASSERT_TRUE(noPort.startsWith("No COM port is chosen"));
        ASSERT_TRUE(noPort.contains("COM Port menu"));

        const struct {
            const char* name;
            std::function<void()> act;
        } actions[] = {
            {"Show Status button", [&] { w->ButtonStatus->click(); }},
            {"Download button", [&] { w->ButtonDownload->click(); }},
            {"Tools > Show Status", [&] { w->ToolsStatusItem->trigger(); }},
            {"Tools > Download QUELD", [&] { w->ToolsDownloadItem->trigger(); }},
            {"Tools > Sample Channels", [&] { w->ToolsSampleItem->trigger(); }},
            {"Tools > Real-time Readings", [&] { w->ToolsReadingsItem->trigger(); }},
            {"Tools > Real-time Graphics", [&] { w->ToolsGraphicsItem->trigger(); }},
            {"Tools > Program QUELD", [&] { w->ToolsProgramItem->trigger(); }},
            {"Tools > Stop Recording", [&] { w->ToolsStopItem->trigger(); }},
            {"Advanced > Reading Size", [&] { w->AdvancedSizeItem->trigger(); }},
            {"Advanced > Print Status", [&] { w->AdvancedPrintStatusItem->trigger(); }},
            {"Diagnostics > RTC", [&] { w->DiagRTCItem->trigger(); }},
            {"Diagnostics > A/D", [&] { w->DiagADItem->trigger(); }},
            {"Diagnostics > Commands", [&] { w->DiagCommandsItem->trigger(); }},
            {"Options > Terminal Mode", [&] { w->OptionsTerminalItem->trigger(); }},
        };
        for (const auto& a : actions) {
            SCOPED_TRACE(a.name);
            rig.sim.ClearTranscript();
            Answerer hand;
            a.act();
            // What the action left on screen (a tool window without its
            // gauge) closes; its close gives nothing back that it did not take.
            ASSERT_TRUE(testsupport::WaitFor([&] { return !rig.m->DeviceJob.Busy() && !host::Run().DownloadRunning; }, 20000));
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t != w.get() && t->isVisible() && !qobject_cast<QMessageBox*>(t))
                    t->close();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const QString said = hand.boxes.join("\n");
            EXPECT_EQ(hand.boxes.filter(noPort).size(), 1) << said.toStdString();
            EXPECT_FALSE(said.contains("Not Found")) << said.toStdString();
            EXPECT_TRUE(rig.Commands().isEmpty()) << rig.Commands().join(' ').toStdString();
            EXPECT_FALSE(rig.m->GetPortOpen());
            EXPECT_EQ(rig.m->LeaseObjects(), 0);
            EXPECT_EQ(rig.m->GetOpenCount(), 0);
        }
        // The port chosen, the same button reaches the gauge and says
        // nothing of a port.
        rig.SelectGaugePort();
        rig.sim.ClearTranscript();
        {
            Answerer hand;
            w->ButtonStatus->click();
            EXPECT_TRUE(hand.boxes.filter(noPort).isEmpty()) << hand.boxes.join("\n").toStdString();
        }
        EXPECT_TRUE(rig.Commands().contains("PD")) << rig.Commands().join(' ').toStdString();
        testsupport::CloseWindowsBut({w.get()});
    }
    rig.m->SetUsbEnumerator(nullptr);
    settings::Current().AdvancedMode = false;
    settings::Current().DeveloperMode = false;
}
