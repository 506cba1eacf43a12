// The serial port as the serial module (modules/SerialModule.cpp, over
// QSerialPort) gives it to SerialPort: the port's byte stream, a QIODevice,
// and what a serial port has beyond it. Only SerialPort uses it; the rest of
// the program sees SerialPort.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QIODevice;
class QObject;
class QString;

namespace platform {

class SerialDevice {
public:
    // What went wrong, as the port reports it.
    enum class Error { None, DeviceNotFound, Permission, Open, Unsupported, Read, Write, Resource, Other };
    enum class Direction { Input, Output, Both };

    virtual ~SerialDevice() = default;

    // The byte stream (open, close, read, write, its signals); owned by
    // this device.
    virtual QIODevice* Io() = 0;
    virtual void SetPortName(const QString& name) = 0;
    // 9600 baud, 8 data bits, no parity, one stop bit, no flow control, and
    // no limit on what the port holds of received data.
    virtual void SetPlainLine() = 0;
    virtual bool SetBaudRate(qint32 baud) = 0;
    virtual bool SetDataTerminalReady(bool on) = 0;
    virtual bool SetRequestToSend(bool on) = 0;
    // Drops what the port (and the driver) holds in that direction.
    virtual bool Clear(Direction direction) = 0;
    // Hands what is queued to the driver now, without waiting.
    virtual bool Flush() = 0;
    virtual Error LastError() const = 0;
    virtual void ClearError() = 0;
    // The open device's file descriptor; -1 when closed.
    virtual int Handle() const = 0;
    // Called with every error the port reports, as it reports it.
    virtual void SetErrorHandler(std::function<void(Error)> handler) = 0;
};

// The serial module's interface.
struct SerialModule {
    // A closed port whose byte stream has parent as its Qt parent.
    std::unique_ptr<SerialDevice> (*newDevice)(QObject* parent);
};

inline constexpr int kSerialModuleVersion = 1;
inline constexpr char kSerialModuleFile[] = "kestrom-serial.so";
inline constexpr char kSerialModuleEntry[] = "kestrom_serial_module";

// The serial module, loaded on the first call; nullptr with *why when it
// cannot be had.
const SerialModule* LoadSerialModule(QString* why);

}  // namespace platform
