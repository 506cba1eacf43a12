#include "platform/SerialPorts.h"

#include "platform/SerialPort.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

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

// The ttys of the kernel's own console layer: the current terminal "tty",
// "console", the pty multiplexer "ptmx" and the virtual consoles "tty0" to
// "tty63". The kernel registers all of them under devices/virtual, so they
// are never a serial port; told by name they cost no look at their links
// (most of the entries of /sys/class/tty are these).
bool KernelConsoleTty(const std::string& name)
{
    if (name == "tty" || name == "console" || name == "ptmx")
        return true;
    if (name.size() < 4 || name.size() > 5 || name.compare(0, 3, "tty") != 0)
        return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An 8250 UART slot the kernel reserves reports an unknown type; ttyDir
// is the tty's folder in sysfs. Without the attribute (serial drivers that
// do not give it) the tty counts as a UART when it has a device.
bool UartAt(const std::string& ttyDir)
{
    bool ok = false;
    const int type = Attribute(ttyDir + "/type").toInt(&ok);
    if (ok)
        return type != PORT_UNKNOWN;
    return Exists(ttyDir + "/device");
}

// The whole of a small file of /proc (read until its end: such files tell
// no size); empty when it cannot be read.
std::string ProcFile(const char* path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, std::size_t(n));
    }
    ::close(fd);
    return text;
}

// The words of one line.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

template <typename Each>
void ForEachLine(const std::string& text, Each&& each)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        each(text.substr(at, end - at));
        at = end + 1;
    }
}

bool Number(const std::string& text, int base, unsigned long long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, base);
    if (errno != 0 || !end || *end != '\0')
        return false;
    *out = v;
    return true;
}

// Whether the kernel's tty drivers (/proc/tty/drivers: name, node, major,
// minors "64" or "0-1048575", type) own the character device `rdev`. When
// the list cannot be read, any character device counts.
bool TtyDevice(dev_t rdev)
{
    const std::string list = ProcFile("/proc/tty/drivers");
    if (list.empty())
        return true;
    bool tty = false;
    ForEachLine(list, [&](const std::string& line) {
        const std::vector<std::string> w = Words(line);
        if (tty || w.size() < 4)
            return;
        unsigned long long majorNo = 0, first = 0, last = 0;
        const std::string& minors = w[3];
        const std::size_t dash = minors.find('-');
        if (!Number(w[2], 10, &majorNo) || !Number(minors.substr(0, dash), 10, &first))
            return;
        last = first;
        if (dash != std::string::npos && !Number(minors.substr(dash + 1), 10, &last))
            return;
        tty = majorNo == major(rdev) && minor(rdev) >= first && minor(rdev) <= last;
    });
    return tty;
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
        if (KernelConsoleTty(name))
            continue;
        const std::string entry = classDir + '/' + name;
        // Most ttys (the virtual consoles) have no device: that is told
        // first, before their nodes are looked for. A tty the kernel keeps
        // under devices/virtual has no parent device, so no "device" link:
        // its entry's link says so without a look inside.
        const std::string deviceLink = entry + "/device";
        char target[PATH_MAX];
        const ssize_t got = ::readlinkat(::dirfd(dir), name.c_str(), target, sizeof target);
        const bool isVirtual = got > 0 && std::string(target, std::size_t(got)).find("/devices/virtual/") != std::string::npos;
        const bool hasDevice = !isVirtual && Exists(deviceLink);
        if (!hasDevice && !PortWithoutParent(name))
            continue;
        // sysfs writes a '/' of the device's name as '!'.
        std::string nodeName = name;
        std::replace(nodeName.begin(), nodeName.end(), '!', '/');
        const std::string devicePath = dev + '/' + nodeName;
        if (!Exists(devicePath))
            continue;
        // 8250 slots are ttyS<n> (newer kernels put a serial-core "port"
        // device between the tty and the 8250 driver).
        const bool is8250 = name.rfind("ttyS", 0) == 0 || BaseName(ReadLink(deviceLink + "/driver")) == "serial8250";
        if (hasDevice && is8250 && !UartAt(entry))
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

bool UartPresent(const QString& name, const QString& sysRoot)
{
    return UartAt(QFile::encodeName(sysRoot).toStdString() + "/class/tty/" + QFile::encodeName(name).toStdString());
}

PortStatus PortState(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return PortStatusOfErrno(errno);
    // An open for reading and writing is what a use of the port asks for.
    if (::faccessat(AT_FDCWD, native.constData(), R_OK | W_OK, AT_EACCESS) != 0)
        return PortStatusOfErrno(errno);
    if (S_ISDIR(st.st_mode))
        return PortStatus::Failed;
    if (S_ISSOCK(st.st_mode))
        return PortStatus::Missing;
    if (!S_ISCHR(st.st_mode) || !TtyDevice(st.st_rdev))
        return PortStatus::Unsupported;
    return PortStatus::Free;
}

}  // namespace platform
