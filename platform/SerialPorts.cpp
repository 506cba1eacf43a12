#include "platform/SerialPorts.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string ReadLink(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, std::size_t(n)) : std::string();
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The first line of a small sysfs attribute file, without its line end.
QString Attribute(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return {};
    std::size_t len = std::size_t(n);
    for (std::size_t i = 0; i < len; ++i)
        if (buf[i] == '\n' || buf[i] == '\0') {
            len = i;
            break;
        }
    return QString::fromUtf8(buf, qsizetype(len)).trimmed();
}

bool HexId(const QString& text, quint16* out)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    if (!ok || v > 0xFFFF)
        return false;
    *out = quint16(v);
    return true;
}

// Devices that are ports without a bus device behind them.
bool PortWithoutParent(const std::string& name)
{
    return name.rfind("rfcomm", 0) == 0 || name.rfind("tnt", 0) == 0 || name.rfind("ttyGS", 0) == 0;
}

// An 8250 UART slot the kernel reserves reports an unknown type.
bool IsPresent8250(const std::string& devicePath)
{
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct serial_struct info {};
    const bool present = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return present;
}

// The USB device a tty sits on: the nearest folder up from the tty's
// device that has an idVendor file.
void ReadUsbDevice(const std::string& deviceLink, SerialPortEntry& port)
{
    char* real = ::realpath(deviceLink.c_str(), nullptr);
    if (!real)
        return;
    std::string dir = real;
    std::free(real);
    for (int up = 0; up < 4 && dir.size() > 1; ++up) {
        if (Exists(dir + "/idVendor")) {
            port.hasVendorId = HexId(Attribute(dir + "/idVendor"), &port.vendorId);
            port.hasProductId = HexId(Attribute(dir + "/idProduct"), &port.productId);
            port.serialNumber = Attribute(dir + "/serial");
            port.manufacturer = Attribute(dir + "/manufacturer");
            port.description = Attribute(dir + "/product");
            return;
        }
        dir.erase(dir.rfind('/'));
    }
}

}  // namespace

QList<SerialPortEntry> ScanSerialPorts(const QString& sysRoot, const QString& devRoot)
{
    QList<SerialPortEntry> out;
    const std::string classDir = QFile::encodeName(sysRoot).toStdString() + "/class/tty";
    const std::string dev = QFile::encodeName(devRoot).toStdString();
    DIR* dir = ::opendir(classDir.c_str());
    if (!dir)
        return out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        const std::string entry = classDir + '/' + name;
        // sysfs writes a '/' of the device's name as '!'.
        std::string nodeName = name;
        std::replace(nodeName.begin(), nodeName.end(), '!', '/');
        const std::string devicePath = dev + '/' + nodeName;
        if (!Exists(devicePath))
            continue;
        const std::string deviceLink = entry + "/device";
        const bool hasDevice = Exists(deviceLink);
        if (!hasDevice && !PortWithoutParent(name))
            continue;
        // 8250 slots are ttyS<n> (newer kernels put a serial-core "port"
        // device between the tty and the 8250 driver).
        const bool is8250 = name.rfind("ttyS", 0) == 0 || BaseName(ReadLink(deviceLink + "/driver")) == "serial8250";
        if (hasDevice && is8250 && !IsPresent8250(devicePath))
            continue;
        SerialPortEntry port;
        port.portName = QFile::decodeName(BaseName(nodeName).c_str());
        port.systemLocation = QFile::decodeName(devicePath.c_str());
        if (hasDevice)
            ReadUsbDevice(deviceLink, port);
        out.append(std::move(port));
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.portName < b.portName; });
    return out;
}

}  // namespace platform
