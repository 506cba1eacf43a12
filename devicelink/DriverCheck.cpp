/*
 * Finds out whether FTDI serial adapters can be used on this Linux system and puts the answer into
 * words. A Probe supplies the facts from the kernel's files, the account databases and the port
 * list. CheckDrivers asks for them through the probe's virtual methods, settles on one verdict
 * with fitting advice and fills a Report. ReportText then formats that Report without looking at
 * the system again. Nothing is kept between checks, so a new one reads the facts afresh.
 */
#include "devicelink/DriverCheck.h"
#include "devicelink/UsbIdent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace driver {

namespace {

// A file that is missing or cannot be opened gives the same empty string as a blank one.
// CheckDrivers relies on this when it falls back from the module version to the kernel release.
QString ReadTrimmed(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // The read has a fixed limit and does not go by the file's size, which /proc reports as 0.
    return QString::fromUtf8(f.read(4096)).trimmed();
}

bool FileListsModule(const QString& path, const QString& module)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The slash in front keeps longer names that merely end in the module's name from matching:
    // "ftdi_sio" becomes "/ftdi_sio.ko".
    const QByteArray needle = ("/" + module + ".ko").toUtf8();
    while (!f.atEnd()) {
        const QByteArray line = f.readLine(4096).trimmed();
        // A bare line end fits modules.builtin, "." fits a compressed module such as
        // "ftdi_sio.ko.xz", and ":" fits modules.dep, where the module's path stands before its
        // dependencies.
        if (line.endsWith(needle) || line.contains(needle + ".") || line.contains(needle + ":"))
            return true;
    }
    return false;
}

}  // namespace

QList<SerialDevice> Probe::Devices() const
{
    QList<SerialDevice> out;
    for (const platform::SerialPortEntry& info : devicelink::SystemSerialPorts()) {
        SerialDevice d;
        d.portName = info.portName;
        d.path = info.systemLocation;
        // A port without USB ids gets 0, which is not FTDI's id, so CheckDrivers passes over it.
        d.vendorId = info.hasVendorId ? info.vendorId : 0;
        d.productId = info.hasProductId ? info.productId : 0;
        d.serialNumber = info.serialNumber;
        d.description = info.description;
        out.append(d);
    }
    return out;
}

bool Probe::CanOpen(const QString& path, QString* why) const
{
    const QByteArray p = QFile::encodeName(path);
    // access() tests the rights of the real user and group without opening the device; errno has
    // to be read before another call can change it.
    if (::access(p.constData(), R_OK | W_OK) == 0)
        return true;
    if (why)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool Probe::InGroup(const QString& group) const
{
    const struct group* g = ::getgrnam(group.toLocal8Bit().constData());
    if (!g)
        return false;
    // The list from getgroups() need not hold the effective group, so the process's own group ids
    // are compared first.
    if (::getegid() == g->gr_gid || ::getgid() == g->gr_gid)
        return true;
    // A size of 0 asks only for the number of groups, which then sizes the buffer.
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> ids(static_cast<size_t>(n));
    if (::getgroups(n, ids.data()) < 0)
        return false;
    for (gid_t id : ids)
        if (id == g->gr_gid)
            return true;
    return false;
}

bool Probe::ListedInGroup(const QString& group) const
{
    const struct group* g = ::getgrnam(group.toLocal8Bit().constData());
    if (!g)
        return false;
    const QByteArray user = UserName().toLocal8Bit();
    for (char** m = g->gr_mem; m && *m; ++m)
        if (user == *m)
            return true;
    // The group's member list usually leaves out users who have it as their primary group, so that
    // is looked up in the password entry.
    const struct passwd* pw = ::getpwnam(user.constData());
    return pw && pw->pw_gid == g->gr_gid;
}

QString Probe::UserName() const
{
    const struct passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

Report CheckDrivers(const Probe& probe)
{
    Report r;
    const QString root = probe.Root();
    r.kernelRelease = ReadTrimmed(root + "/proc/sys/kernel/osrelease");
    const QString modules = root + "/lib/modules/" + r.kernelRelease;
    r.driverLoaded = QFileInfo::exists(root + "/sys/module/ftdi_sio");
    r.driverBuiltIn = FileListsModule(modules + "/modules.builtin", "ftdi_sio");
    const bool moduleFile = FileListsModule(modules + "/modules.dep", "ftdi_sio");
    // A loaded module counts as present even if neither list names it.
    r.driverPresent = r.driverLoaded || r.driverBuiltIn || moduleFile;
    r.driverVersion = ReadTrimmed(root + "/sys/module/ftdi_sio/version");
    if (r.driverVersion.isEmpty())
        r.driverVersion = r.kernelRelease;
    r.inDialout = probe.InGroup("dialout");
    r.listedInDialout = probe.ListedInGroup("dialout");

    // Stays true when no FTDI device is attached, so the driver alone then decides the verdict.
    bool allUsable = true;
    for (const SerialDevice& d : probe.Devices()) {
        if (d.vendorId != kFtdiVendorId)
            continue;
        DeviceLine line;
        line.device = d;
        line.accessible = probe.CanOpen(d.path, &line.problem);
        allUsable = allUsable && line.accessible;
        r.devices.append(line);
    }
    r.complete = r.driverPresent && allUsable;

    if (!r.driverPresent) {
        r.result = "Driver installation is incomplete";
        r.advice = "The kernel has no FTDI serial driver (ftdi_sio). Install the kernel's "
                   "module package for this kernel (on Debian: linux-image-" + r.kernelRelease + ").";
    } else if (!allUsable) {
        r.result = "Driver installation is incomplete";
        // Listed but not in effect means the group database changed after this login began;
        // joining again would not help.
        if (r.listedInDialout && !r.inDialout)
            r.advice = "You were added to the dialout group, but this login does not have it yet: "
                       "log out and in again.";
        else
            r.advice = "You may not open the USB serial devices. Join the dialout group: "
                       "sudo usermod -aG dialout " + probe.UserName() +
                       ", then log out and in again.";
    } else {
        r.result = "Driver installation is complete";
        if (!r.driverLoaded)
            r.advice = "The driver loads by itself when a gauge or USB adapter is plugged in.";
    }
    return r;
}

QString ReportText(const Report& r)
{
    QString t;
    t += "Kernel: " + r.kernelRelease + "\r\n";
    t += QString("FTDI serial driver (ftdi_sio): ") +
         (r.driverLoaded ? "loaded" : r.driverPresent ? "present, not loaded" : "not present") +
         (r.driverBuiltIn ? " (built into the kernel)" : "") + "\r\n";
    if (r.driverPresent)
        t += "Driver version: " + r.driverVersion + "\r\n";
    t += QString("Member of the dialout group: ") + (r.inDialout ? "yes" : "no") + "\r\n";
    if (r.devices.isEmpty())
        t += "No FTDI USB serial device is attached.\r\n";
    for (const DeviceLine& d : r.devices) {
        // The ids are padded to four hex digits, so 0x0403 prints as "0403".
        t += QString("%1  %2:%3  %4  %5\r\n")
                 .arg(d.device.path)
                 .arg(d.device.vendorId, 4, 16, QChar('0'))
                 .arg(d.device.productId, 4, 16, QChar('0'))
                 .arg(d.device.serialNumber.isEmpty() ? QString("-") : d.device.serialNumber)
                 .arg(d.accessible ? QString("can be opened") : "cannot be opened: " + d.problem);
    }
    t += r.result + "\r\n";
    if (!r.advice.isEmpty())
        t += r.advice + "\r\n";
    return t;
}

}  // namespace driver
