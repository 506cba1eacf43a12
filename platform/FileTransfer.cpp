#include "platform/FileTransfer.h"

#include "platform/SaveFile.h"
#include "platform/SerialPort.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Partial name number n (0: none) of a receive into target.
QString PartialName(const QString& target, int n)
{
    const QFileInfo fi(target);
    const QString folder = target.left(target.size() - fi.fileName().size());
    const QString suffix = fi.suffix();
    const QString base = suffix.isEmpty() ? fi.fileName() : fi.completeBaseName();
    QString name = folder + base + QStringLiteral("-PARTIAL");
    if (n > 0)
        name += QStringLiteral("_%1").arg(n, 3, 10, QLatin1Char('0'));
    if (!suffix.isEmpty())
        name += QLatin1Char('.') + suffix;
    return name;
}

}  // namespace

namespace platform {

// ---------------------------------------------------------------------------
FileTransfer::FileTransfer(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FileTransfer::OnTimer);
}

FileTransfer::~FileTransfer()
{
    timer_.stop();
    Disconnect();
    if (file_.isOpen()) {
        // A receive still running: what came of it is kept, when asked for.
        file_.close();
        if (receiving_ && !partName_.isEmpty())
            KeepOrRemovePart();
    }
}

QString FileTransfer::PartialNameFor(const QString& target) { return PartialName(target, 0); }

QString FileTransfer::KeepAsPartial(const QString& from, const QString& target)
{
    const QByteArray source = QFile::encodeName(from);
    for (int n = 0; n <= 999; ++n) {
        const QString name = PartialName(target, n);
        const QByteArray to = QFile::encodeName(name);
        // A link is made only where no file is: an earlier partial (the
        // only copy of a recording, maybe) is never replaced.
        if (::link(source.constData(), to.constData()) == 0) {
            ::unlink(source.constData());
            return name;
        }
        if (errno == EEXIST)
            continue;
        // A file system without links: a name seen free is taken.
        if (QFileInfo::exists(name) || QFileInfo(name).isSymLink())
            continue;
        if (::rename(source.constData(), to.constData()) == 0)
            return name;
        return {};
    }
    return {};
}

void FileTransfer::KeepOrRemovePart()
{
    const QFileInfo part(partName_);
    const qint64 size = part.exists() ? part.size() : 0;
    if (!keepPartial_ || size <= 0) {
        QFile::remove(partName_);
        return;
    }
    const QString kept = KeepAsPartial(partName_, fileName_);
    // No free name: the bytes stay under the part's own name, which the
    // next receive keeps before it starts.
    keptPartial_ = kept.isEmpty() ? partName_ : kept;
    keptPartialBytes_ = size;
}

bool FileTransfer::CommitHeld(QString* why)
{
    if (held_.isEmpty()) {
        if (why)
            *why = QStringLiteral("nothing was received");
        return false;
    }
    if (::rename(QFile::encodeName(held_).constData(), QFile::encodeName(fileName_).constData()) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    held_.clear();
    return true;
}

QString FileTransfer::KeepHeldAsPartial()
{
    if (held_.isEmpty())
        return {};
    const QFileInfo part(held_);
    const qint64 size = part.exists() ? part.size() : 0;
    const QString kept = KeepAsPartial(held_, fileName_);
    keptPartial_ = kept.isEmpty() ? held_ : kept;
    keptPartialBytes_ = size;
    held_.clear();
    return keptPartial_;
}

bool FileTransfer::LookForRefusal(const char* p, qint64 n)
{
    if (refusalText_.isEmpty() || dataSeen_ || n <= 0)
        return false;
    // Where the data begin: an XMODEM block (or the sender's end or
    // cancel), an Intel HEX record at the start of its line (the echo of
    // a request may hold a ':').
    qint64 end = n;
    for (qint64 i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const char before = i > 0 ? p[i - 1] : preData_.isEmpty() ? '\n' : preData_.back();
        const bool data = type_ == Ascii ? c == ':' && (before == '\n' || before == '\r')
                                         : (c == xmodem::SOH || c == xmodem::STX || c == xmodem::EOT || c == xmodem::CAN);
        if (data) {
            end = i;
            dataSeen_ = true;
            break;
        }
    }
    preData_ += QByteArray(p, static_cast<qsizetype>(end));
    // The last piece is a whole line only once the data have begun.
    QByteArray whole = preData_;
    if (!dataSeen_)
        whole.truncate(whole.lastIndexOf('\n') + 1);
    if (AnswerRefuses(whole, refusalText_))
        return true;
    // Past its first lines, no text is read as a refusal.
    int lines = 0;
    for (const QByteArray& l : whole.split('\n'))
        lines += l.trimmed().isEmpty() ? 0 : 1;
    if (lines >= 2 || preData_.size() > 512)
        dataSeen_ = true;
    return false;
}

bool FileTransfer::AnswerRefuses(const QByteArray& answer, const QByteArray& refusal)
{
    if (refusal.isEmpty())
        return false;
    int looked = 0;
    for (const QByteArray& l : answer.split('\n')) {
        const QByteArray line = l.trimmed();
        if (line.isEmpty())
            continue;
        // Alone, or after the echo of the request on its line.
        if (line == refusal || line.endsWith(' ' + refusal))
            return true;
        if (++looked >= 2)
            break;
    }
    return false;
}

void FileTransfer::FileFailed(const QString& reason)
{
    if (fileError_.isEmpty())
        fileError_ = QDir::toNativeSeparators(file_.fileName().isEmpty() ? fileName_ : file_.fileName())
                     + QStringLiteral(": ") + reason;
}

bool FileTransfer::SetDevice(QIODevice* dev)
{
    if (running_)
        return false;
    // The device link's port moves every received byte into its own queue:
    // when dev is the QSerialPort inside a SerialPort, read through that.
    if (dev)
        if (auto* owner = qobject_cast<SerialPort*>(dev->parent()); owner && owner->Device() == dev)
            return SetPort(owner);
    dev_ = dev;
    port_ = nullptr;
    return true;
}

bool FileTransfer::SetPort(SerialPort* port)
{
    if (running_)
        return false;
    port_ = port;
    dev_ = nullptr;
    return true;
}

bool FileTransfer::LineOpen() const
{
    if (port_)
        return port_->IsOpen();
    return dev_ && dev_->isOpen();
}

QByteArray FileTransfer::ReadIn()
{
    if (port_)
        return port_->Read();
    return dev_ ? dev_->readAll() : QByteArray();
}

bool FileTransfer::WriteRaw(const char* p, qint64 n)
{
    if (port_)
        return port_->Write(QByteArray(p, static_cast<qsizetype>(n)));
    return dev_ && dev_->isOpen() && dev_->write(p, n) == n;
}

qint64 FileTransfer::Queued() const
{
    if (port_)
        return port_->Device() ? port_->Device()->bytesToWrite() : 0;
    return dev_ ? dev_->bytesToWrite() : 0;
}

void FileTransfer::SetProtocolType(int type)
{
    if (type == Xmodem || type == XmodemCrc || type == Xmodem1K || type == Ascii)
        type_ = type;
}

FileTransfer::StatusHandler FileTransfer::SetOnProtocolStatus(StatusHandler h)
{
    StatusHandler old = std::move(onStatus_);
    onStatus_ = std::move(h);
    return old;
}

FileTransfer::FinishHandler FileTransfer::SetOnProtocolFinish(FinishHandler h)
{
    FinishHandler old = std::move(onFinish_);
    onFinish_ = std::move(h);
    return old;
}

QString FileTransfer::ErrorText(int code)
{
    switch (code) {
    case teOk: return QStringLiteral("OK");
    case teCancelled: return QStringLiteral("Transfer cancelled");
    case teRemoteCancel: return QStringLiteral("Transfer cancelled by the gauge");
    case teTimeout: return QStringLiteral("Timed out waiting for data");
    case teTooManyErrors: return QStringLiteral("Too many bad blocks");
    case teSequence: return QStringLiteral("Block received out of sequence");
    case teFileWrite: return QStringLiteral("Cannot write the received file");
    case teFileRead: return QStringLiteral("Cannot read the file to send");
    case tePortLost: return QStringLiteral("The serial port was closed or lost during the transfer");
    case teNoPort: return QStringLiteral("The serial port is not open");
    case teBusy: return QStringLiteral("A transfer is already running");
    case teNoData: return QStringLiteral("Nothing was received");
    case teIncomplete: return QStringLiteral("The data stopped before their end");
    case teRefused: return QStringLiteral("The request was refused");
    default: return QStringLiteral("Transfer error %1").arg(code);
    }
}

bool FileTransfer::Prepare(bool receive)
{
    startError_ = teOk;
    if (running_) {
        startError_ = teBusy;
        return false;
    }
    if (!LineOpen()) {
        startError_ = teNoPort;
        return false;
    }
    bytesDone_ = 0;
    fileLength_ = 0;
    written_ = 0;
    sendPos_ = 0;
    resumeAtMs_ = 0;
    lastError_ = teOk;
    first_ = true;
    finishing_ = false;
    receiving_ = receive;
    clock_.start();
    lastStatusMs_ = 0;
    lastByteMs_ = 0;
    gaveUpAfterMs_ = 0;
    asciiEndSeen_ = false;
    asciiTail_.clear();
    preData_.clear();
    dataSeen_ = false;
    return true;
}

bool FileTransfer::StartReceive()
{
    if (!Prepare(true))
        return false;
    if (fileName_.isEmpty()) {
        startError_ = teFileWrite;
        return false;
    }
    partName_ = fileName_ + QStringLiteral(".part");
    held_.clear();
    keptPartial_.clear();
    keptPartialBytes_ = 0;
    fileError_.clear();
    file_.setFileName(partName_);
    // A part an earlier receive left (the program ended in it) holds what
    // that one brought: kept, when asked for, before this one starts.
    if (QFileInfo(partName_).exists() || QFileInfo(partName_).isSymLink()) {
        if (keepPartial_ && QFileInfo(partName_).isFile() && QFileInfo(partName_).size() > 0) {
            if (KeepAsPartial(partName_, fileName_).isEmpty()) {
                FileFailed(QStringLiteral("an earlier partial receive there could not be kept"));
                startError_ = teFileWrite;
                return false;
            }
        } else {
            QFile::remove(partName_);
        }
    }
    // Unbuffered: a write that fails (a full disk) fails at once, with the
    // system's reason, not at a later flush.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, NewFilePermissions)) {
        FileFailed(file_.errorString());
        startError_ = teFileWrite;
        return false;
    }
    running_ = true;
    Connect();
    if (type_ == Ascii) {
        lastByteMs_ = Now();
        ArmTimer(lastByteMs_ + qint64(asciiEofTimeout_) * TickMs);
    } else {
        XmodemReceiver::Config cfg;
        cfg.crc = type_ == XmodemCrc || type_ == Xmodem1K || (type_ == Xmodem && blockCheck_ == bcCrc);
        cfg.stripPadding = stripPadding_;
        cfg.handshakeRetry = handshakeRetry_;
        cfg.handshakeWaitMs = handshakeWait_ * TickMs;
        cfg.blockWaitMs = blockWaitMs_;
        cfg.charWaitMs = charWaitMs_;
        cfg.eotWaitMs = charWaitMs_;
        cfg.maxBlockErrors = maxBlockErrors_;
        cfg.silenceLimitMs = silenceLimitMs_;
        xm_ = XmodemReceiver(cfg);
        lastByteMs_ = Now();
        xm_.Start(lastByteMs_);
        if (!WriteOut(xm_.TakeOutput()))
            return true;  // finishing with tePortLost
        ArmTimer(xm_.Deadline());
    }
    // Bytes that are already waiting, and the first status call, come from
    // the event loop, so the caller finishes its own start first.
    QTimer::singleShot(0, this, [this] {
        if (running_ && !finishing_) {
            Pump();
            Status(StatusNormal, true);
        }
    });
    return true;
}

bool FileTransfer::StartTransmit()
{
    if (!Prepare(false))
        return false;
    if (type_ != Ascii) {
        startError_ = teFileRead;
        return false;
    }
    QFile in(fileMask_);
    if (!in.open(QIODevice::ReadOnly)) {
        startError_ = teFileRead;
        return false;
    }
    sendData_ = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        startError_ = teFileRead;
        return false;
    }
    fileLength_ = sendData_.size();
    running_ = true;
    Connect();
    lastByteMs_ = Now();
    QTimer::singleShot(0, this, [this] {
        if (running_ && !finishing_) {
            Status(StatusNormal, true);
            Pump();
        }
    });
    return true;
}

void FileTransfer::CancelProtocol()
{
    if (!running_ || finishing_)
        return;
    if (receiving_ && type_ != Ascii) {
        xm_.Cancel();
        WriteOut(xm_.TakeOutput());
        StoreData(nullptr, 0);
    }
    Finish(teCancelled);
}

void FileTransfer::Connect()
{
    if (port_) {
        connect(port_, &SerialPort::DataReceived, this, &FileTransfer::OnReadyRead, Qt::UniqueConnection);
        connect(port_, &SerialPort::Lost, this, &FileTransfer::OnDeviceGone, Qt::UniqueConnection);
        connect(port_, &SerialPort::Closed, this, &FileTransfer::OnDeviceGone, Qt::UniqueConnection);
        connect(port_, &QObject::destroyed, this, &FileTransfer::OnDeviceGone, Qt::UniqueConnection);
        if (port_->Device())
            connect(port_->Device(), &QIODevice::bytesWritten, this, &FileTransfer::OnBytesWritten, Qt::UniqueConnection);
        return;
    }
    if (!dev_)
        return;
    connect(dev_, &QIODevice::readyRead, this, &FileTransfer::OnReadyRead, Qt::UniqueConnection);
    connect(dev_, &QIODevice::bytesWritten, this, &FileTransfer::OnBytesWritten, Qt::UniqueConnection);
    connect(dev_, &QIODevice::aboutToClose, this, &FileTransfer::OnDeviceGone, Qt::UniqueConnection);
    connect(dev_, &QObject::destroyed, this, &FileTransfer::OnDeviceGone, Qt::UniqueConnection);
    // A serial port handed over as a bare device tells a lost line by its
    // errorOccurred signal (found by name: this layer does not link the
    // serial port library); its error property says which.
    const QMetaObject* mo = dev_->metaObject();
    const int signal = mo->indexOfSignal("errorOccurred(QSerialPort::SerialPortError)");
    if (signal >= 0)
        connect(dev_, mo->method(signal), this,
                staticMetaObject.method(staticMetaObject.indexOfSlot("OnDeviceError()")), Qt::UniqueConnection);
}

void FileTransfer::Disconnect()
{
    if (port_) {
        disconnect(port_, nullptr, this, nullptr);
        if (port_->Device())
            disconnect(port_->Device(), nullptr, this, nullptr);
    }
    if (dev_)
        disconnect(dev_, nullptr, this, nullptr);
}

void FileTransfer::OnReadyRead() { Pump(); }

void FileTransfer::OnDeviceError()
{
    QObject* dev = sender();
    if (!dev)
        return;
    const QMetaObject* mo = dev->metaObject();
    const QMetaProperty error = mo->property(mo->indexOfProperty("error"));
    if (!error.isValid() || !error.isEnumType())
        return;
    const char* key = error.enumerator().valueToKey(error.read(dev).toInt());
    const QByteArray name = key ? QByteArray(key) : QByteArray();
    if (name == "ResourceError" || name == "ReadError" || name == "WriteError" || name == "DeviceNotFoundError")
        OnDeviceGone();
}
void FileTransfer::OnBytesWritten(qint64) { if (!receiving_) Pump(); }
void FileTransfer::OnTimer() { Pump(); }

void FileTransfer::OnDeviceGone()
{
    if (!running_ || finishing_)
        return;
    if (receiving_ && type_ != Ascii) {
        // Bytes that came before the loss still count.
        const QByteArray rest = ReadIn();
        if (!rest.isEmpty())
            xm_.Feed(reinterpret_cast<const unsigned char*>(rest.constData()), static_cast<std::size_t>(rest.size()), Now());
        xm_.LineLost();
        StoreData(nullptr, 0);
        bytesDone_ = xm_.BytesReceived();
        Finish(xm_.Result());
        return;
    }
    Finish(tePortLost);
}

void FileTransfer::ArmTimer(qint64 deadlineMs)
{
    qint64 wait = std::max<qint64>(0, deadlineMs - Now());
    timer_.start(static_cast<int>(std::min<qint64>(wait, 24 * 3600 * 1000)));
}

bool FileTransfer::WriteOut(const std::string& bytes)
{
    if (bytes.empty())
        return true;
    if (!WriteRaw(bytes.data(), static_cast<qint64>(bytes.size()))) {
        if (running_ && !finishing_)
            Finish(tePortLost);
        return false;
    }
    return true;
}

bool FileTransfer::StoreData(const char* p, qint64 n)
{
    // With no bytes given, store what the XMODEM logic still holds.
    std::string held;
    if (!p && receiving_ && type_ != Ascii) {
        held = xm_.TakeData();
        p = held.data();
        n = static_cast<qint64>(held.size());
    }
    if (n <= 0)
        return true;
    errno = 0;
    if (!file_.isOpen() || file_.write(p, n) != n) {
        const int why = errno;
        FileFailed(file_.error() == QFileDevice::NoError && why != 0 ? QString::fromLocal8Bit(std::strerror(why))
                                                                      : file_.errorString());
        if (running_ && !finishing_) {
            // The sender is told the transfer ends here (it would go on
            // sending into the commands that follow).
            if (receiving_ && type_ != Ascii && !xm_.Finished()) {
                xm_.Cancel();
                WriteOut(xm_.TakeOutput());
            }
            Finish(teFileWrite);
        }
        return false;
    }
    return true;
}

void FileTransfer::Pump()
{
    // Writing to the port can report bytesWritten at once (the port's
    // flush), which calls Pump again: a nested run would send the same
    // stretch of the file twice.
    if (pumping_ || !running_ || finishing_ || !LineOpen())
        return;
    pumping_ = true;
    struct Done { bool& f; ~Done() { f = false; } } done{pumping_};
    if (type_ == Ascii) {
        if (receiving_)
            PumpAsciiReceive();
        else
            PumpAsciiTransmit();
    } else {
        PumpXmodem();
    }
}

void FileTransfer::PumpXmodem()
{
    const QByteArray in = ReadIn();
    const qint64 now = Now();
    if (!in.isEmpty()) {
        lastByteMs_ = now;
        if (LookForRefusal(in.constData(), in.size())) {
            Finish(teRefused);
            return;
        }
        xm_.Feed(reinterpret_cast<const unsigned char*>(in.constData()), static_cast<std::size_t>(in.size()), now);
    }
    xm_.Tick(now);
    if (!WriteOut(xm_.TakeOutput()))
        return;
    if (!StoreData(nullptr, 0))
        return;
    bytesDone_ = xm_.BytesReceived();
    if (xm_.Finished()) {
        if (xm_.GaveUpOnSilence())
            gaveUpAfterMs_ = silenceLimitMs_;
        Finish(xm_.Result());
        return;
    }
    // While nothing comes, the status is told each second, so that the
    // progress can say for how long.
    const qint64 quiet = now - lastByteMs_;
    const qint64 wake = std::min<qint64>(xm_.Deadline(), lastByteMs_ + (quiet / 1000 + 1) * 1000);
    ArmTimer(wake);
    Status(StatusNormal);
}

qint64 FileTransfer::SilentMs() const
{
    if (!running_ || !receiving_)
        return 0;
    return std::max<qint64>(0, Now() - lastByteMs_);
}

void FileTransfer::LookForAsciiEnd(const char* p, qint64 n)
{
    if (asciiEndText_.isEmpty() || asciiEndSeen_ || n <= 0)
        return;
    const QByteArray seen = asciiTail_ + QByteArray(p, static_cast<qsizetype>(n));
    if (seen.contains(asciiEndText_)) {
        asciiEndSeen_ = true;
        asciiTail_.clear();
        return;
    }
    asciiTail_ = seen.right(asciiEndText_.size() - 1);
}

// How an ASCII receive that stops here ends: a text that has to end with
// its end text and has not is cut short, however long the line was quiet.
int FileTransfer::AsciiStopCode() const
{
    if (bytesDone_ <= 0)
        return teNoData;
    if (!asciiEndText_.isEmpty() && !asciiEndSeen_)
        return teIncomplete;
    return teOk;
}

void FileTransfer::PumpAsciiReceive()
{
    const QByteArray in = ReadIn();
    const qint64 now = Now();
    if (!in.isEmpty()) {
        lastByteMs_ = now;
        if (LookForRefusal(in.constData(), in.size())) {
            Finish(teRefused);
            return;
        }
        qsizetype end = asciiEofChar_ >= 0 ? in.indexOf(static_cast<char>(asciiEofChar_)) : -1;
        const qint64 n = end >= 0 ? end : in.size();
        if (!StoreData(in.constData(), n))
            return;
        bytesDone_ += n;
        LookForAsciiEnd(in.constData(), n);
        if (end >= 0) {
            Finish(AsciiStopCode());
            return;
        }
    }
    const qint64 eofMs = qint64(asciiEofTimeout_) * TickMs;
    if (now - lastByteMs_ >= eofMs) {
        const int code = AsciiStopCode();
        if (code == teIncomplete)
            gaveUpAfterMs_ = eofMs;
        Finish(code);
        return;
    }
    ArmTimer(lastByteMs_ + eofMs);
    if (!in.isEmpty())
        Status(StatusNormal);
}

void FileTransfer::PumpAsciiTransmit()
{
    const qint64 now = Now();
    const qint64 size = sendData_.size();
    const qint64 pendingBefore = Queued();
    while (sendPos_ < size && Queued() < 4096 && now >= resumeAtMs_) {
        qint64 len = std::min<qint64>(1024, size - sendPos_);
        if (asciiLineDelay_ > 0) {
            qsizetype eol = sendData_.indexOf(asciiEol_, sendPos_);
            if (eol >= 0 && eol - sendPos_ + 1 <= len)
                len = eol - sendPos_ + 1;
        }
        if (!WriteRaw(sendData_.constData() + sendPos_, len)) {
            Finish(tePortLost);
            return;
        }
        sendPos_ += len;
        lastByteMs_ = now;
        if (asciiLineDelay_ > 0 && sendData_.at(sendPos_ - 1) == asciiEol_) {
            resumeAtMs_ = now + asciiLineDelay_;
            break;
        }
    }
    const qint64 queued = Queued();
    if (queued < pendingBefore)
        lastByteMs_ = now;
    bytesDone_ = sendPos_ - queued;
    if (sendPos_ >= size && queued == 0) {
        // Sent is when the line has drained: the kernel and the adapter may
        // still hold seconds of it, and the gauge's answer comes after.
        const int drainMs = port_ ? port_->LineDrainMs() : 0;
        if (drainMs > 0) {
            bytesDone_ = std::max<qint64>(0, size - port_->LineQueuedBytes());
            lastByteMs_ = now;
            ArmTimer(now + std::min(drainMs, 200));
            Status(StatusNormal);
            return;
        }
        bytesDone_ = size;
        Finish(teOk);
        return;
    }
    const qint64 stallMs = qint64(handshakeWait_) * TickMs * handshakeRetry_;
    if (now - lastByteMs_ >= stallMs) {
        Finish(teTimeout);
        return;
    }
    // Wake up for the line delay, and now and then to notice a stall (the
    // bytesWritten signal drives the normal case).
    qint64 next = lastByteMs_ + stallMs;
    if (sendPos_ < size && resumeAtMs_ > now)
        next = std::min(next, resumeAtMs_);
    else if (queued > 0 || sendPos_ < size)
        next = std::min(next, now + 200);
    ArmTimer(next);
    Status(StatusNormal);
}

void FileTransfer::Status(int options, bool force)
{
    // Status handlers may pump events (a progress window): they run from
    // the event loop, never inside the port's data signal, so the port
    // keeps delivering while they do.
    const qint64 now = Now();
    if (!force && !first_ && now - lastStatusMs_ < qint64(statusInterval_) * TickMs)
        return;
    lastStatusMs_ = now;
    if (statusPosted_)
        return;
    statusPosted_ = true;
    QTimer::singleShot(0, this, [this, options] {
        statusPosted_ = false;
        if (running_ && !finishing_)
            DeliverStatus(options);
    });
}

void FileTransfer::DeliverStatus(int options)
{
    if (inStatus_)
        return;
    int opt = options;
    if (first_) {
        first_ = false;
        if (options == StatusLast)
            DeliverStatus(StatusFirst);  // the first call comes before the last
        else
            opt = StatusFirst;
    }
    inStatus_ = true;
    if (onStatus_) {
        StatusHandler h = onStatus_;
        h(*this, opt);
    }
    emit ProtocolStatus(opt);
    inStatus_ = false;
}

void FileTransfer::Finish(int code)
{
    if (finishing_)
        return;
    finishing_ = true;
    timer_.stop();
    Disconnect();
    // The last answer (the ACK of the EOT, the CAN bytes) must reach the
    // line even when the caller does not return to the event loop soon.
    QIODevice* out = port_ ? port_->Device() : dev_.data();
    if (out && out->isOpen() && out->bytesToWrite() > 0) {
        if (port_)
            port_->FlushQueued();
        if (out->bytesToWrite() > 0)
            out->waitForBytesWritten(500);
    }
    if (receiving_ && file_.isOpen()) {
        // On disk before it takes the old file's place: a full disk or a
        // failed flush fails the receive and leaves the old file.
        bool ok = file_.flush() && file_.error() == QFileDevice::NoError;
        if (!ok)
            FileFailed(file_.errorString());
        if (ok && ::fsync(file_.handle()) != 0) {
            ok = false;
            FileFailed(QString::fromLocal8Bit(std::strerror(errno)));
        }
        file_.close();
        if (!ok && code == teOk)
            code = teFileWrite;
        if (code == teOk && holdComplete_) {
            // Judged by the caller before it takes the old file's place.
            held_ = partName_;
        } else if (code == teOk && ::rename(QFile::encodeName(partName_).constData(), QFile::encodeName(fileName_).constData()) != 0) {
            FileFailed(QString::fromLocal8Bit(std::strerror(errno)));
            code = teFileWrite;
        }
        // A receive that did not finish is no complete file: what came of
        // it is kept apart (when asked for) or removed. A refusal brought
        // no data, only the answer.
        if (code == teRefused)
            QFile::remove(partName_);
        else if (code != teOk)
            KeepOrRemovePart();
    }
    sendData_.clear();
    lastError_ = code;
    // The finish handler runs from the event loop, after whatever handler
    // noticed the end has returned, so it may start the next transfer.
    PostFinish(code);
}

void FileTransfer::PostFinish(int code)
{
    QTimer::singleShot(inStatus_ ? 10 : 0, this, [this, code] {
        if (inStatus_) {
            // A status handler is pumping events: finish after it returns.
            PostFinish(code);
            return;
        }
        DeliverStatus(StatusLast);
        running_ = false;
        finishing_ = false;
        if (onFinish_) {
            FinishHandler h = onFinish_;
            h(*this, code);
        }
        emit ProtocolFinish(code);
    });
}

}  // namespace platform
