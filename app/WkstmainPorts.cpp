// The main window's serial ports: the port menu, choosing a port, a gauge
// plugged in or pulled.

#include "app/Wkstmain.h"
#include "app/WkstmainParts.h"

#include "app/Child.h"
#include "app/Dialogs.h"
#include "app/Frmtools.h"
#include "app/Iniedit.h"
#include "devicelink/CommandLine.h"
#include "devicelink/Datamod.h"
#include "devicelink/PortAccess.h"  // the device watcher, the port log switches
#include "devicelink/PortChoice.h"
#include "devicelink/Settings.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/ui/Fullcomm.h"
#include "devicelink/ui/PortDevice.h"
#include "platform/IniFile.h"  // the window's own section
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"
#include "recording/XModemArray.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDate>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

// Builds the port menu, carries out the choice of a port and reacts to a gauge being plugged in or
// pulled. BuildPortMenu refreshes the port list, brings the port object in line with the selection
// and records whether a gauge is present. ComClick changes the port under a device job and marks
// the list stale, so the next opening of the menu builds it again; PortDeviceItemClick first gives
// a device a number and then takes the same path. Both ask PortInUseSaid beforehand.
// OnDeviceChange compares the presence of a gauge before and after a rebuild.
bool TMainForm::BuildPortMenu() { return !shuttingDown && BuildPortMenu(false); }

// autoSelect allows the refresh to move the selection to a gauge it finds; OnDeviceChange passes
// it on arrival, the other callers here do not. The result is the refresh's usbFlag, which is also
// kept in DevicePresent.
bool TMainForm::BuildPortMenu(bool autoSelect)
{
    // Cleared first, so a build that returns early leaves a menu that stands for no port.
    portMenuSelected_ = 0;
    ComPortMenu->clear();
    // Clearing the menu deleted this action along with the others, so the pointer must not be
    // kept.
    PortDeviceItem = nullptr;
    for (QAction* a : comGroup->actions())
        comGroup->removeAction(a);
    for (QAction* a : radioGroup->actions())
        radioGroup->removeAction(a);
    if (!VKTModule)
        return false;
    TVKTComPort& port = *VKTModule->VKTComPort1;
    // Noted before the refresh, which may change the selection itself; the comparison afterwards
    // shows whether it did.
    const int selectedBefore = VKTModule->GetSelectedPort();
    const portmenu::Result r = devicelink::RefreshPortList(*VKTModule, autoSelect, host::Run().RadioUnitSelect);
    const bool autoSelectMoved = r.selectedPort != selectedBefore;
    for (const portmenu::Item& it : r.items) {
        if (it.separator) {
            ComPortMenu->addSeparator();
            continue;
        }
        QAction* a = ComPortMenu->addAction(it.caption);
        a->setCheckable(true);
        a->setChecked(it.checked);
        a->setEnabled(it.enabled);
        a->setData(it.tag);
        (it.group == 5 ? radioGroup : comGroup)->addAction(a);
        // The handler outlives the list of items, so it takes its own copy of the tag.
        const int tag = it.tag;
        connect(a, &QAction::triggered, this, [this, tag] { ComClick(tag); });
        if (it.checked && it.tag > 0) {
            // The checked port talks at its own default rate.
            if (const VKTCOMPortData* d = port.PortData(it.tag)) {
                const int rate = VKTBaudRate(d->DefaultBaudIndex());
                // A rate of 0 or less is ignored. Closing the port matters for the code below,
                // which hands the default rate only to a closed port: if the default was 9600 and
                // this port's is 115200, the port is closed, the default becomes 115200, and
                // SetBaud then applies it.
                if (rate > 0 && rate != VKTModule->GetDefaultBaud()) {
                    VKTModule->ClosePortNow();
                    VKTModule->SetDefaultBaud(rate);
                }
            }
        }
    }
    // This must come before the separator and the device item are added, because the menu would no
    // longer be empty after them.
    if (ComPortMenu->isEmpty())
        ComPortMenu->addAction("(no serial ports)")->setEnabled(false);
    // Any other serial device (a pseudo-terminal, a socat bridge, rfcomm,
    // a device the watcher does not list) is chosen from here.
    ComPortMenu->addSeparator();
    PortDeviceItem = ComPortMenu->addAction("Choose &Device...");
    PortDeviceItem->setStatusTip("Give any serial device a COM number and select it");
    connect(PortDeviceItem, &QAction::triggered, this, &TMainForm::PortDeviceItemClick);
    // Read again, since the refresh may have moved it. Values of 0 or less are no COM number and
    // are not passed to SetComNumber.
    const int selected = VKTModule->GetSelectedPort();
    if (selected > 0)
        VKTModule->SetComNumber(selected);
    port.SetSelected(selected);
    const int defaultBaud = VKTModule->GetDefaultBaud();
    if (defaultBaud > 0 && port.GetBaud() != defaultBaud && !port.GetOpen())
        port.SetBaud(defaultBaud);
    host::Run().RadioUnitSelect = r.radioUnitSelect;
    VKTModule->EnableAdvancedMenus();
    host::Run().PortListStale = false;
    DevicePresent = r.usbFlag;
    // A menu built with a gauge picked by the USB auto-select (or with
    // direct USB, where several gauge items may stay checked) could come
    // out otherwise when built again; it never stands for a port.
    if (!settings::Current().UseDirectUSB && r.selectedPort == selected && !autoSelectMoved)
        portMenuSelected_ = selected;
    return r.usbFlag;
}

// True only while the last menu built still describes this port: the menu, the module and the port
// object must all name it, the list must not be stale, the port must be closed and direct USB off.
// Port 0 is refused because portMenuSelected_ uses 0 for "stands for none".
bool TMainForm::PortMenuStandsFor(int port) const
{
    if (!VKTModule || port <= 0 || portMenuSelected_ != port || host::Run().PortListStale)
        return false;
    const TVKTComPort& c = *VKTModule->VKTComPort1;
    return VKTModule->GetSelectedPort() == port && c.ComNumber() == port && !VKTModule->GetPortOpen() &&
           !settings::Current().UseDirectUSB;
}

void TMainForm::ShowPortStatus()
{
    if (!VKTModule)
        return;
    const int selected = VKTModule->GetSelectedPort();
    bool keep = false;
    const QString text =
        portmenu::PortPanelText(selected, VKTModule->VKTComPort1->GetCurCOMType() == 6, host::Run().RadioUnitSelect, &keep);
    // PortPanelText can ask, through keep, for the text already shown to stay.
    if (!keep)
        panels[2]->setText(text);
    // This has to be set before the next line reads it. Flow control on receive is then off only
    // for a USB port that is not a SCADA port, and on for the others.
    settings::Current().TreatAsUSB = VKTModule->IdentifyUSBPort(selected) ? 1 : 0;
    VKTModule->VKTComPort1->SetSWFlowReceive(VKTModule->IsSCADAPort(selected) || !settings::Current().TreatAsUSB);
    // The link type; one not identified is learned from the gauge's answer
    // on this port. It holds while the idle port is closed; a port change or
    // a failed search forgets it.
    TVKTComPort* c = VKTModule->VKTComPort1;
    panels[1]->setText(QStringLiteral(" ") + TVKTComPort::COMTypeName(c->ShownCOMType(selected)));
}

void TMainForm::OptionsPortItemClick()
{
    // While a job runs the old menu is shown as it is. The stale mark remains, so a later opening
    // tries again.
    if (host::Run().PortListStale && !(VKTModule && VKTModule->DeviceJob.Busy()))
        BuildPortMenu(false);
}

// Returns true, after telling the user, when the port must not be changed. VKTModule must exist;
// both callers check that first.
bool TMainForm::PortInUseSaid()
{
    // The port stays while anyone uses it: a job, a lease or a transfer.
    if (!VKTModule->DeviceJob.Busy() && VKTModule->LeaseObjects() == 0 && VKTModule->GetOpenCount() == 0)
        return false;
    host::prompts().Message(VKTModule->DeviceJob.Busy() ? QString::fromStdString(VKTModule->DeviceJob.BusyText())
                                                        : QStringLiteral("The port is in use; close the window that uses it first."),
                            QString(), host::Icon::Information);
    return true;
}

void TMainForm::PortDeviceItemClick()
{
    if (!VKTModule || PortInUseSaid())
        return;
    const int highest = VKTModule->VKTComPort1->GetVKTmaxCOMport();
    TPortDeviceForm form(this, devicelink::SerialDeviceChoices(),
                         [highest](const QString& path) { return devicelink::PortNumbersFor(path, highest); });
    // Only a device with a problem brings the window back for another try; the other outcomes
    // leave the loop.
    while (form.exec() == QDialog::Accepted) {
        const QString path = form.Path();
        const int number = form.Number();
        if (const QString problem = devicelink::SerialDeviceProblem(path); !problem.isEmpty()) {
            host::prompts().Message(problem, form.windowTitle(), host::Icon::Warning);
            continue;
        }
        // A job may have begun while the window was open.
        if (number <= 0 || PortInUseSaid())
            return;
        if (QString why; !devicelink::AssignPortDevice(*VKTModule, number, path, &why)) {
            host::prompts().Message(QStringLiteral("COM%1 was not pointed at %2: the settings could not be saved (%3).")
                                        .arg(QString::number(number), path, why),
                                    form.windowTitle(), host::Icon::Warning);
            return;
        }
        // The port opens the new device from now on.
        if (VKTModule->GetPortOpen())
            VKTModule->ClosePortNow();
        BuildPortMenu(false);
        // ComClick returns at once for a port that is already selected, so in that case the status
        // is refreshed directly. The menu was rebuilt first so that ComClick can find an item for
        // the number.
        if (VKTModule->GetSelectedPort() == number)
            ShowPortStatus();
        else
            ComClick(number);
        return;
    }
}

// A positive tag is a COM number, -2 is direct USB, and -3 and -4 are radio units 1 and 2.
void TMainForm::ComClick(int tag)
{
    if (!VKTModule)
        return;
    QAction* item = nullptr;
    // Items without a tag read as 0, so only checkable ones are considered.
    for (QAction* a : ComPortMenu->actions())
        if (a->data().toInt() == tag && a->isCheckable())
            item = a;
    if (PortInUseSaid()) {
        // The click has already moved the tick; building the menu again puts it back on the port
        // that stays selected.
        BuildPortMenu(false);
        return;
    }
    const bool radio = tag == -3 || tag == -4;
    const bool already = radio ? host::Run().RadioUnitSelect == (tag == -3 ? 1 : 2) : VKTModule->GetSelectedPort() == tag;
    if (already)
        return;
    // Needed when the call comes from PortDeviceItemClick, where no click on the item has set the
    // tick.
    if (item)
        item->setChecked(true);
    // Held until the method returns, so an event handled by ProcessMessages below cannot begin
    // another device job in the middle of the change.
    BusyScope job = BeginDeviceJob("Port change");
    if (!job)
        return;
    // Any other choice, a radio unit included, switches direct USB off.
    settings::Current().UseDirectUSB = tag == -2;
    if (radio) {
        if (VKTModule->GetPortOpen()) {
            VKTModule->SetPortOpen(false);
            platform::Pause(4);
        }
        host::Run().RadioUnitSelect = tag == -3 ? 1 : 2;
    } else {
        VKTModule->SetOpenCount(0);
        devicelink::SelectPort(*VKTModule, tag);
    }
    VKTModule->SaveSettings(settings::GroupPortMenu);
    VKTModule->SaveSettings(settings::GroupOptions);
    host::Run().RadioUnitFound = false;
    platform::ProcessMessages();
    // The next opening of the port menu then rebuilds it; a new radio unit leaves the list of
    // ports as it was.
    if (!radio)
        host::Run().PortListStale = true;
    platform::ProcessMessages();
    VKTModule->EnableAdvancedMenus();
    ShowPortStatus();
}

void TMainForm::OnDeviceChange(bool arrival)
{
    host::Run().PortChanged = true;
    if (!VKTModule)
        return;
    const bool before = DevicePresent;
    // The ports are looked at afresh.
    devicelink::EndPortScanShare(*VKTModule);
    // With the port open or a job running nothing is rebuilt. DevicePresent then keeps its value
    // and the test below ends the method, leaving only PortChanged as a trace of the event.
    if (!VKTModule->GetPortOpen() && !VKTModule->DeviceJob.Busy())
        BuildPortMenu(arrival);
    if (DevicePresent == before)
        return;
    // Set again because the rebuild has just cleared it; PortMenuStandsFor therefore refuses this
    // menu.
    host::Run().PortListStale = true;
    if (settings::Current().UseDirectUSB)
        ShowPortStatus();
    if (arrival) {
        SetActivityText("QUELD Attached");
        platform::Pause(18);
        if (!(settings::Current().AllowSCADA && VKTModule->VKTComPort1->GetCurCOMType() == vktSCADA) && AutoStatusPending &&
            settings::Current().AllowAutoStatus && !host::Run().NoAutoStatus) {
            // Asked after the pause, during which a job may have begun. The status is then
            // requested once that job has ended, provided the window still exists.
            if (VKTModule->DeviceJob.Busy())
                VKTModule->DeviceJob.DeferUntilIdle([p = QPointer<TMainForm>(this)] {
                    if (p)
                        QTimer::singleShot(0, p, &TMainForm::ButtonStatusClick);
                });
            else
                ButtonStatusClick();
        }
    } else {
        SetActivityText("QUELD Removed");
        // The values belonged to the gauge that was pulled. AutoStatusPending lets the next
        // arrival ask for the status by itself.
        ClearStatusPanel();
        AutoStatusPending = true;
    }
}
