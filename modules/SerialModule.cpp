// The serial module (kestrom-serial.so): SerialDevice over QSerialPort. The
// program loads it on its first port open (platform/ModuleLoader.h), so
// only a program that opens a port loads Qt's serial port library.
#include "platform/ModuleLoader.h"
#include "platform/SerialDevice.h"

#include <QSerialPort>

namespace {

using platform::SerialDevice;

SerialDevice::Error errorOf(QSerialPort::SerialPortError e)
{
    switch (e) {
    case QSerialPort::NoError:
        return SerialDevice::Error::None;
    case QSerialPort::DeviceNotFoundError:
        return SerialDevice::Error::DeviceNotFound;
    case QSerialPort::PermissionError:
        return SerialDevice::Error::Permission;
    case QSerialPort::OpenError:
        return SerialDevice::Error::Open;
    case QSerialPort::UnsupportedOperationError:
        return SerialDevice::Error::Unsupported;
    case QSerialPort::ReadError:
        return SerialDevice::Error::Read;
    case QSerialPort::WriteError:
        return SerialDevice::Error::Write;
    case QSerialPort::ResourceError:
        return SerialDevice::Error::Resource;
    // Timeouts, use of a port that is not open and unknown errors have no case of their own and
    // end here as Other.
    default:
        return SerialDevice::Error::Other;
    }
}

// Wraps one QSerialPort, which Io hands out as it is. FileTransfer relies on that: it finds the
// errorOccurred signal by name and looks at the device's parent for a SerialPort.
class QtSerialDevice final : public SerialDevice {
public:
    explicit QtSerialDevice(QObject* parent) : port_(new QSerialPort(parent))
    {
        // The port is its own context object, so the connection ends with it and the captured this
        // is not used afterwards. No code is filtered out: None would reach the handler too.
        QObject::connect(port_, &QSerialPort::errorOccurred, port_, [this](QSerialPort::SerialPortError e) {
            if (onError_)
                onError_(errorOf(e));
        });
    }
    // Deleting the port also takes it off its parent's list of children. onError_ still exists at
    // this point, should closing the port report an error.
    ~QtSerialDevice() override { delete port_; }

    QIODevice* Io() override { return port_; }
    void SetPortName(const QString& name) override { port_->setPortName(name); }
    void SetPlainLine() override
    {
        port_->setBaudRate(9600);
        port_->setDataBits(QSerialPort::Data8);
        port_->setParity(QSerialPort::NoParity);
        port_->setStopBits(QSerialPort::OneStop);
        port_->setFlowControl(QSerialPort::NoFlowControl);
        // Zero means no limit to QSerialPort: received bytes pile up in memory until they are
        // read.
        port_->setReadBufferSize(0);
    }
    bool SetBaudRate(qint32 baud) override { return port_->setBaudRate(baud); }
    bool SetDataTerminalReady(bool on) override { return port_->setDataTerminalReady(on); }
    bool SetRequestToSend(bool on) override { return port_->setRequestToSend(on); }
    bool Clear(Direction direction) override
    {
        // Whatever is neither Input nor Output clears both directions.
        return port_->clear(direction == Direction::Input    ? QSerialPort::Input
                            : direction == Direction::Output ? QSerialPort::Output
                                                             : QSerialPort::AllDirections);
    }
    bool Flush() override { return port_->flush(); }
    Error LastError() const override { return errorOf(port_->error()); }
    void ClearError() override { port_->clearError(); }
    // On Unix this is the file descriptor, or -1 while the port is not open.
    int Handle() const override { return static_cast<int>(port_->handle()); }
    void SetErrorHandler(std::function<void(Error)> handler) override { onError_ = std::move(handler); }

private:
    QSerialPort* port_;
    std::function<void(Error)> onError_;
};

// The parent goes to the inner QSerialPort, while the wrapper belongs to the caller through the
// unique_ptr.
std::unique_ptr<SerialDevice> newDevice(QObject* parent)
{
    return std::make_unique<QtSerialDevice>(parent);
}

constexpr platform::SerialModule kModule{newDevice};
// Both tables have static storage, so the pointer given out below stays valid as long as the
// module is loaded.
constexpr platform::ModuleEntry kEntry{platform::kSerialModuleVersion, &kModule};

}  // namespace

// C linkage keeps the symbol's name unmangled, so that it can be looked up by that name.
extern "C" Q_DECL_EXPORT const platform::ModuleEntry* kestrom_serial_module()
{
    return &kEntry;
}
