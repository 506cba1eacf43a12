#include "devicelink/PortChoice.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/Settings.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/VKTCOMPortData.h"
#include "platform/IniFile.h"
#include "platform/PortMap.h"
#include "platform/Ticks.h"

namespace portmenu {

Result Build(const Input& in)
{
    Result r;
    r.selectedPort = in.selectedPort;
    r.radioUnitSelect = in.radioUnitSelect;
    bool radioBase = false;
    for (const PortEntry& p : in.ports) {
        if (!p.present)
            continue;
        Item it;
        it.tag = p.number;
        it.group = 4;
        it.checked = p.number == r.selectedPort;
        it.enabled = it.checked || p.free;
        if (p.linkType == 6 && it.checked)
            radioBase = true;
        QString device;
        const bool scada = in.allowSCADA && ((p.number == r.selectedPort && in.currentLinkType == 4) ||
                                             (in.isSCADAPort && in.isSCADAPort(p.number)));
        if (scada) {
            it.caption = p.name + QStringLiteral(" - REMOTE");
        } else if (in.identifyUSB && in.identifyUSB(p.number, &device)) {
            it.gaugeUSB = true;
            it.caption = p.name + QStringLiteral(" - USB ") + device;
            if (in.autoSelect && !in.noUSBSelect && in.allowUSBAutoSelect) {
                r.selectedPort = p.number;
                it.checked = true;
            }
            if (it.checked && it.enabled)
                r.usbFlag = true;
        } else {
            it.caption = p.name;
        }
        r.items.push_back(it);
    }
    if (!in.useDirectUSB) {
        for (Item& it : r.items) {
            it.checked = it.tag == r.selectedPort;
            if (it.checked)
                it.enabled = true;
        }
    }
    // Only one gauge USB item can stay checked: the flag follows the item
    // that is checked at the end.
    if (r.usbFlag) {
        bool any = false;
        for (const Item& it : r.items)
            if (it.checked && it.gaugeUSB && it.enabled)
                any = true;
        r.usbFlag = any;
    }
    if (radioBase) {
        if (r.radioUnitSelect == 0)
            r.radioUnitSelect = in.client1Address ? 1 : in.client2Address ? 2 : 0;
        if (r.radioUnitSelect != 0) {
            Item sep;
            sep.separator = true;
            sep.caption = QStringLiteral("-");
            sep.group = 0;
            r.items.push_back(sep);
        }
        const bool present[2] = {in.client1Address != 0, in.client2Address != 0};
        for (int unit = 1; unit <= 2; ++unit) {
            if (!present[unit - 1])
                continue;
            Item u;
            u.caption = QStringLiteral("Radio Unit %1").arg(unit);
            u.tag = -2 - unit;  // -3 and -4
            u.group = 5;
            u.checked = r.radioUnitSelect == unit;
            r.items.push_back(u);
        }
    } else {
        r.radioUnitSelect = 0;
    }
    return r;
}

QString PortPanelText(int selectedPort, bool radioBase, int radioUnitSelect, bool* keep)
{
    *keep = selectedPort >= 100;
    if (*keep)
        return {};
    if (selectedPort <= 0)
        return QStringLiteral(" (no port)");  // there is no COM0
    QString t = QStringLiteral(" COM%1").arg(selectedPort);
    if (radioBase && radioUnitSelect > 0)
        t += QStringLiteral(" - %1").arg(radioUnitSelect);
    return t;
}

QString LinkPanelText(int linkType, bool answered, const QString& devicePath)
{
    if (linkType != vktUNKNOWN || !answered)
        return QStringLiteral(" ") + ComPortRecords::COMTypeName(linkType);
    const QString device = devicePath.section(u'/', -1);
    const bool usb = device.startsWith(QLatin1String("ttyUSB")) || device.startsWith(QLatin1String("ttyACM"));
    return QStringLiteral(" ") + ComPortRecords::COMTypeName(usb ? vktUSBRS232 : vktRS232);
}

}  // namespace portmenu

namespace devicelink {

void RescanPortMap(TVKTModule* m)
{
    static platform::IniFile ini;
    if (!m) {
        platform::PortMap::Global().Rescan();
        return;
    }
    const QString file = m->SettingsFileName();
    ini.Load(file);
    platform::PortMap::Global(&ini);
    if (ini.Modified()) {
        if (QString why; !ini.Save(&why))
            host::prompts().Message(QStringLiteral("The port map was not saved. ") + why, QStringLiteral("Settings"),
                                    host::Icon::Warning);
    }
}

QString NoPortChosenText()
{
    return QStringLiteral("No COM port is chosen (choose one with /CP:COM<n> or from the COM Port menu).");
}

QString PortMenuName(int n)
{
    const QString name = platform::PortMap::Global().MenuText(n);
    return name.isEmpty() ? COMPortName(n) : name;
}

void SelectPort(TVKTModule& m, int port)
{
    m.SetSelectedPort(port);
    if (m.GetPortOpen()) {
        m.SetPortOpen(false);
        platform::Pause(4);
    }
    m.SetComNumber(port);
}

portmenu::Result RefreshPortList(TVKTModule& m, bool autoSelect, int radioUnitSelect)
{
    TVKTComPort& port = *m.VKTComPort1;
    // The USB devices are named by the port map: it is brought up to date
    // first, so a device just plugged in (or remembered under its own
    // number) is listed under the number the menu shows for it.
    RescanPortMap(&m);
    const TVKTModule::UsbScanScope usbScan(&m);
    port.CheckComPorts(m.GetSelectedPort());
    VKTPortList& list = port.GetPortList();

    portmenu::Input in;
    in.selectedPort = m.GetSelectedPort();
    in.allowSCADA = settings::Current().AllowSCADA != 0;
    in.currentLinkType = port.GetCurCOMType();
    in.isSCADAPort = [&m](int n) { return m.IsSCADAPort(n); };
    in.identifyUSB = [&m](int n, QString* name) {
        m.USBDeviceName.clear();
        const bool usb = m.IdentifyUSBPort(n);
        *name = m.USBDeviceName;
        return usb;
    };
    in.autoSelect = autoSelect && m.LeaseObjects() == 0;
    in.noUSBSelect = host::Run().NoUSBAutoSelect;
    in.allowUSBAutoSelect = settings::Current().AllowUSBAutoSelect != 0;
    in.useDirectUSB = settings::Current().UseDirectUSB;
    in.radioUnitSelect = radioUnitSelect;
    in.client1Address = settings::Current().Client1RadioMAC;
    in.client2Address = settings::Current().Client2RadioMAC;
    for (int i = 0; i < list.Count(); ++i) {
        const VKTCOMPortData* d = list.Objects(i);
        if (!d)
            continue;
        portmenu::PortEntry e;
        e.number = d->PortNumber();
        e.name = PortMenuName(d->PortNumber());
        e.present = d->Present();
        e.free = d->Available();
        e.linkType = d->COMType();
        in.ports.push_back(e);
    }
    portmenu::Result r = portmenu::Build(in);
    if (r.selectedPort != m.GetSelectedPort()) {
        m.SetSelectedPort(r.selectedPort);
        port.CheckComPorts(r.selectedPort);
    }
    for (const portmenu::Item& it : r.items)
        if (VKTCOMPortData* d = port.PortData(it.tag); d && it.tag > 0)
            d->SetIsUSB(it.gaugeUSB);
    return r;
}

}  // namespace devicelink
