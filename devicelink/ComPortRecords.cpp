/*
 * Turns the port list's texts into numbered records, then finds, tests and marks those records by
 * port number. AddPortDataFull must have given an entry its record before lookups can find it.
 * CheckComPorts refreshes the present and available flags and finishes in SetSelected, which reads
 * the present flag, so selection follows the latest test. Lookups work on the list as it stands,
 * and entries without a record are passed over.
 */
#include "devicelink/ComPortRecords.h"

#include "platform/SerialPort.h"
#include "platform/SerialPorts.h"

bool ComPortRecords::AddPortDataFull(int index)
{
    if (index < 0 || index >= FPortList.Count())
        return false;
    // Text without a usable number still gets a record, numbered 0; PortOffset refuses 0, so no
    // lookup by number reaches it.
    FPortList.SetObject(index, new VKTCOMPortData(CheckComNumber(FPortList.Strings(index))));
    return true;
}

int ComPortRecords::CheckComNumber(const QString& text)
{
    const qsizetype p = text.indexOf(QLatin1String("COM"));
    if (p < 0)
        return 0;
    bool ok = false;
    // At most three characters are read and all must form the number: "COM12" gives 12, "COM1234"
    // gives 123, but "COM3 USB" leaves "3 U" and gives 0.
    const int n = text.mid(p + 3, 3).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

int ComPortRecords::PortOffset(int portNumber) const
{
    if (portNumber <= 0)
        return -1;
    // The list need not hold every port: a number above its count is
    // still looked for.
    const int guess = portNumber - 1;
    // In a list running COM1, COM2 and so on, port 3 sits at index 2 and is found without the
    // scan.
    if (const VKTCOMPortData* d = FPortList.Objects(guess); d && d->PortNumber() == portNumber)
        return guess;
    for (int i = 0; i < FPortList.Count(); ++i) {
        const VKTCOMPortData* d = FPortList.Objects(i);
        if (d && d->PortNumber() == portNumber)
            return i;
    }
    return -1;
}

VKTCOMPortData* ComPortRecords::PortData(int portNumber) const
{
    return FPortList.Objects(PortOffset(portNumber));
}

vktCOMTYPE ComPortRecords::COMType(int portNumber) const
{
    const VKTCOMPortData* d = PortData(portNumber);
    return d ? d->COMType() : vktUNKNOWN;
}

vktCOMTYPE ComPortRecords::ShownType(int recordType, bool answered, const QString& devicePath)
{
    if (recordType != vktUNKNOWN || !answered)
        return static_cast<vktCOMTYPE>(recordType);
    // Only the last path part counts: "/dev/ttyUSB0" is judged as "ttyUSB0", "/dev/ttyS0" gives
    // plain RS232.
    const QString device = devicePath.section(u'/', -1);
    const bool usb = device.startsWith(QLatin1String("ttyUSB")) || device.startsWith(QLatin1String("ttyACM"));
    return usb ? vktUSBRS232 : vktRS232;
}

QString ComPortRecords::COMTypeName(int type)
{
    switch (type) {
    case 1: return QStringLiteral("RS232");
    case 2: return QStringLiteral("USB QUELD");
    case 3: return QStringLiteral("USB->RS232");
    case 4: return QStringLiteral("SCADA");
    case 5: return QStringLiteral("LANTRONIX");
    case 6:
    case 11: return QStringLiteral("RADIO BASE");
    case 7:
    case 8:
    case 12:
    case 13: return QStringLiteral("RADIO CLIENT");
    case 9: return QStringLiteral("LAIRD UNKNOWN");
    case 10: return QStringLiteral("USB DIRECT");
    default: return QStringLiteral("UNKNOWN");
    }
}

namespace {

// A port is there when its device is, free or not. Its state is read
// from the system (platform::PortState): no port is opened to learn it.
bool IsPresent(platform::PortStatus s)
{
    return s == platform::PortStatus::Free || s == platform::PortStatus::Busy || s == platform::PortStatus::Denied;
}

}  // namespace

bool ComPortRecords::ProbePresent(const QString& path)
{
    return !path.isEmpty() && IsPresent(platform::PortState(path));
}

int ComPortRecords::CheckComPorts(int selectedPort, const std::function<QString(int)>& pathOf, const QString& heldPath,
                                  const StateOf& stateOf)
{
    for (int n = 1; n <= FVKTmaxCOMport; ++n) {
        VKTCOMPortData* d = PortData(n);
        // A disabled port keeps the flags of its last test.
        if (!d || !d->Enabled())
            continue;
        if (n == FSCADANumber) {
            d->SetPresent(true);
            d->SetAvailable(true);
            continue;
        }
        const QString path = pathOf(n);
        const platform::PortStatus s =
            path.isEmpty() ? platform::PortStatus::Missing : stateOf ? stateOf(path) : platform::PortState(path);
        d->SetPresent(IsPresent(s));
        // The held device stays present but not available, even if the system calls it free. Paths
        // are compared as text, so both must be spelled alike.
        d->SetAvailable(s == platform::PortStatus::Free && (heldPath.isEmpty() || path != heldPath));
    }
    return SetSelected(selectedPort);
}

int ComPortRecords::SetSelected(int portNumber)
{
    for (int i = 0; i < FPortList.Count(); ++i) {
        VKTCOMPortData* d = FPortList.Objects(i);
        // Choosing an absent port therefore clears the selection in the whole list.
        if (d)
            d->SetSelected(d->PortNumber() == portNumber && d->Present());
    }
    return FPortList.Count();
}

int ComPortRecords::FirstSelected() const
{
    for (int i = 0; i < FPortList.Count(); ++i)
        if (const VKTCOMPortData* d = FPortList.Objects(i); d && d->Selected())
            return d->PortNumber();
    return 0;
}

void ComPortRecords::SetVKTmaxCOMport(int n)
{
    // A number outside 0 to 99 leaves the old limit standing; 0 makes CheckComPorts test no port.
    if (n < 100 && n >= 0)
        FVKTmaxCOMport = n;
}
