// File transfers over the device port: XMODEM (checksum or CRC),
// XMODEM-1K and ASCII receive into a named file, ASCII transmit of a file.
//
// Two layers:
//   * XmodemReceiver and the CRC helpers (platform/Xmodem.h): the protocol logic alone, fed
//     with bytes and clock readings, answering with bytes to send and data
//     to store. No I/O, no Qt: easy to test and to fuzz.
//   * FileTransfer: a QObject that drives one transfer over a QIODevice
//     (normally the device link's SerialPort) on the event loop of the
//     thread it lives in, with status and finish handlers that callers may
//     replace and put back.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "platform/SerialPort.h"
#include "platform/Xmodem.h"

#include <cstdint>
#include <functional>
#include <string>

class QIODevice;

namespace platform {

class SerialPort;  // platform/SerialPort.h

// ---------------------------------------------------------------------------
// One transfer at a time over a QIODevice.
class FileTransfer : public QObject {
    Q_OBJECT
public:
    enum Type { Xmodem = 1, XmodemCrc = 2, Xmodem1K = 3, Ascii = 9 };
    enum BlockCheck { bcChecksum = 0, bcCrc = 1 };
    // Status options: first call of a transfer, last call, any other.
    enum StatusOption { StatusNormal = 0, StatusFirst = 1, StatusLast = 2 };
    static constexpr int TickMs = 55;

    using StatusHandler = std::function<void(FileTransfer&, int options)>;
    using FinishHandler = std::function<void(FileTransfer&, int errorCode)>;

    explicit FileTransfer(QObject* parent = nullptr);
    ~FileTransfer() override;

    // The port (not owned). Changing it during a transfer is refused.
    bool SetDevice(QIODevice* dev);
    QIODevice* Device() const { return dev_; }
    // Or the device link's port, whose input queue the transfer then reads
    // (the port's own readers must leave it alone meanwhile).
    bool SetPort(SerialPort* port);
    SerialPort* Port() const { return port_; }

    void SetProtocolType(int type);  // 1, 2, 3 or 9; anything else is ignored
    int GetProtocolType() const { return type_; }
    void SetBlockCheckMethod(BlockCheck m) { blockCheck_ = m; }
    BlockCheck GetBlockCheckMethod() const { return blockCheck_; }

    // Target of a receive, and the file sent by a transmit.
    void SetFileName(const QString& name) { fileName_ = name; }
    QString FileName() const { return fileName_; }
    void SetFileMask(const QString& name) { fileMask_ = name; }
    QString FileMask() const { return fileMask_; }

    // Settings, in ticks of 55 ms where so named.
    void SetHandshakeRetry(int n) { if (n > 0) handshakeRetry_ = n; }
    int HandshakeRetry() const { return handshakeRetry_; }
    void SetHandshakeWait(int ticks) { if (ticks > 0) handshakeWait_ = ticks; }
    int HandshakeWait() const { return handshakeWait_; }
    void SetTurnDelay(int ms) { turnDelay_ = ms; }
    int TurnDelay() const { return turnDelay_; }
    void SetOverhead(int n) { overhead_ = n; }
    int Overhead() const { return overhead_; }
    void SetFinishWait(int ticks) { finishWait_ = ticks; }
    int FinishWait() const { return finishWait_; }
    void SetStatusInterval(int ticks) { if (ticks >= 0) statusInterval_ = ticks; }
    int StatusInterval() const { return statusInterval_; }
    void SetAsciiEOLChar(char c) { asciiEol_ = c; }
    char AsciiEOLChar() const { return asciiEol_; }
    // Silence that ends an ASCII receive.
    void SetAsciiEOFTimeout(int ticks) { if (ticks > 0) asciiEofTimeout_ = ticks; }
    int AsciiEOFTimeout() const { return asciiEofTimeout_; }
    // Byte that ends an ASCII receive at once (not stored); -1 for none.
    void SetAsciiEOFChar(int c) { asciiEofChar_ = c; }
    int AsciiEOFChar() const { return asciiEofChar_; }
    // The text that ends what an ASCII receive brings (an Intel HEX text's
    // end record): a receive that stops (silence, the end byte) before it
    // came is no complete file, and fails with teIncomplete. Empty (the
    // default): whatever came before the silence is the file. Set before
    // StartReceive.
    void SetAsciiEndText(const QByteArray& text) { asciiEndText_ = text; }
    QByteArray AsciiEndText() const { return asciiEndText_; }
    // Pause after each line (EOL char) of an ASCII transmit, in ms.
    void SetAsciiLineDelay(int ms) { asciiLineDelay_ = ms < 0 ? 0 : ms; }
    int AsciiLineDelay() const { return asciiLineDelay_; }
    // Waits inside an XMODEM receive, in ms.
    void SetBlockWait(int ms) { if (ms > 0) blockWaitMs_ = ms; }
    int BlockWait() const { return blockWaitMs_; }
    void SetCharWait(int ms) { if (ms > 0) charWaitMs_ = ms; }
    int CharWait() const { return charWaitMs_; }
    void SetMaxBlockErrors(int n) { if (n > 0) maxBlockErrors_ = n; }
    // An XMODEM receive gives up once nothing has come for this long (ms,
    // counted from the last byte received; 0: only the retries end it).
    void SetSilenceLimit(int ms) { silenceLimitMs_ = ms < 0 ? 0 : ms; }
    int SilenceLimit() const { return silenceLimitMs_; }
    // Drop trailing 0x1A padding of the last XMODEM block (on by default).
    void SetStripPadding(bool on) { stripPadding_ = on; }
    bool StripPadding() const { return stripPadding_; }

    // Starts a receive into FileName(). The file appears under its name only
    // when the transfer succeeds (an older file of that name stays until
    // then); until then the data received so far are in FileName() + ".part".
    // Any other end removes the part, or, with KeepPartial on, keeps what it
    // holds under PartialNameFor(FileName()) (numbered when that is taken;
    // never over another file): KeptPartial() names it. False when it cannot
    // start (no open port, a transfer already running, the file cannot be
    // made); the finish handler is then not called. The files made are never
    // writable by others, whatever the umask.
    bool StartReceive();
    // Whether a receive that does not finish keeps what it brought.
    void SetKeepPartial(bool on) { keepPartial_ = on; }
    bool KeepPartial() const { return keepPartial_; }
    // With HoldComplete on, a receive whose protocol ends well does not yet
    // take FileName()'s place: its bytes stay in the part (HeldFile()) until
    // the caller has judged them. CommitHeld() then moves them over
    // FileName(); KeepHeldAsPartial() keeps them as a partial instead. Set
    // before StartReceive; a part never judged is kept (or removed) by the
    // next receive's start as any other leftover part is.
    void SetHoldComplete(bool on) { holdComplete_ = on; }
    bool HoldComplete() const { return holdComplete_; }
    QString HeldFile() const { return held_; }
    // False (and why) when the held bytes could not take FileName()'s
    // place; they are then still held.
    bool CommitHeld(QString* why = nullptr);
    // The name the held bytes are kept under (also KeptPartial()); empty
    // when nothing was held.
    QString KeepHeldAsPartial();
    // A line holding only this text, among the first two lines that come
    // before the first data (an XMODEM block, an Intel HEX record), is
    // the other side's refusal of the request: the receive ends with
    // teRefused and keeps nothing. Empty (the default): no such check.
    // Set before StartReceive.
    void SetRefusalText(const QByteArray& text) { refusalText_ = text; }
    QByteArray RefusalText() const { return refusalText_; }
    // Whether the answer to a request (its first two lines) is that
    // refusal: a line of the refusal text alone or after the echo.
    static bool AnswerRefuses(const QByteArray& answer, const QByteArray& refusal);
    // The file the last receive's bytes were kept in when it did not finish
    // (empty when it finished, brought nothing or kept nothing), and how many
    // bytes it holds.
    QString KeptPartial() const { return keptPartial_; }
    qint64 KeptPartialBytes() const { return keptPartialBytes_; }
    // The first name a partial receive into `target` is kept under: its name
    // with "-PARTIAL" before the extension ("QUELDII.FX" ->
    // "QUELDII-PARTIAL.FX"), so it is read as the same kind of file but never
    // taken for the complete one.
    static QString PartialNameFor(const QString& target);
    // Moves `from` to the first free one of those names for `target`
    // (never over another file): a file that arrived whole by the
    // transfer's own end but is found cut short by its reader is kept as
    // a partial too. The name it now has, or empty when it was not moved.
    static QString KeepAsPartial(const QString& from, const QString& target);
    // Why the last transfer failed to write or read its file (the file and
    // the system's reason); empty otherwise.
    QString FileErrorText() const { return fileError_; }
    // Starts sending FileMask() (ASCII only). False as above.
    bool StartTransmit();
    // Cancels a running transfer; it then finishes with teCancelled.
    void CancelProtocol();

    bool InProgress() const { return running_; }
    bool Receiving() const { return running_ && receiving_; }
    qint64 BytesTransferred() const { return bytesDone_; }
    // How long a running receive has had no byte from the other side (ms;
    // counted from the start until the first byte). 0 when no receive runs.
    qint64 SilentMs() const;
    // The silence limit (ms) on which the last receive gave up; 0 when it
    // did not end on it.
    qint64 GaveUpAfterSilenceMs() const { return gaveUpAfterMs_; }
    // Length of the file being sent; 0 for a receive (XMODEM tells no size).
    qint64 FileLength() const { return fileLength_; }
    int ErrorCode() const { return lastError_; }
    int StartError() const { return startError_; }
    static QString ErrorText(int code);

    // Handlers (replaceable; the previous one is returned so it can be put back).
    StatusHandler SetOnProtocolStatus(StatusHandler h);
    StatusHandler OnProtocolStatus() const { return onStatus_; }
    FinishHandler SetOnProtocolFinish(FinishHandler h);
    FinishHandler OnProtocolFinish() const { return onFinish_; }

signals:
    void ProtocolStatus(int options);
    void ProtocolFinish(int errorCode);

private slots:
    void OnReadyRead();
    void OnBytesWritten(qint64);
    void OnTimer();
    void OnDeviceGone();
    // A bare device's errorOccurred (a serial port's): a lost line ends
    // the transfer.
    void OnDeviceError();

private:
    bool Prepare(bool receive);
    void Connect();
    void Disconnect();
    void Pump();            // runs the active protocol on what is waiting
    void PumpXmodem();
    void PumpAsciiReceive();
    void LookForAsciiEnd(const char* p, qint64 n);
    int AsciiStopCode() const;
    void PumpAsciiTransmit();
    void ArmTimer(qint64 deadlineMs);
    void Status(int options, bool force = false);
    void DeliverStatus(int options);
    void PostFinish(int code);
    void Finish(int code);
    qint64 Now() const { return clock_.elapsed(); }
    bool WriteOut(const std::string& bytes);
    bool LineOpen() const;
    QByteArray ReadIn();
    bool WriteRaw(const char* p, qint64 n);
    qint64 Queued() const;
    bool StoreData(const char* p, qint64 n);
    void FileFailed(const QString& reason);
    void KeepOrRemovePart();
    bool LookForRefusal(const char* p, qint64 n);

    QPointer<QIODevice> dev_;
    QPointer<SerialPort> port_;
    int type_ = Xmodem;
    BlockCheck blockCheck_ = bcChecksum;
    QString fileName_;
    QString fileMask_ = QStringLiteral("*.*");
    int handshakeRetry_ = 20;
    int handshakeWait_ = 18;
    int turnDelay_ = 1000;
    int overhead_ = 5;
    int finishWait_ = 0;
    int statusInterval_ = 10;
    char asciiEol_ = '\n';
    int asciiEofTimeout_ = 48;
    int asciiEofChar_ = 0x1A;
    int asciiLineDelay_ = 0;
    QByteArray asciiEndText_;
    bool asciiEndSeen_ = false;
    // The last bytes received, as long as the end text less one: an end
    // text split over two reads is still seen.
    QByteArray asciiTail_;
    int blockWaitMs_ = 5000;
    int charWaitMs_ = 1000;
    int maxBlockErrors_ = 20;
    int silenceLimitMs_ = 60000;
    bool stripPadding_ = true;

    StatusHandler onStatus_;
    FinishHandler onFinish_;

    bool running_ = false;
    bool receiving_ = false;
    bool finishing_ = false;
    bool inStatus_ = false;
    bool pumping_ = false;
    bool statusPosted_ = false;
    int lastError_ = teOk;
    int startError_ = teOk;
    qint64 bytesDone_ = 0;
    qint64 fileLength_ = 0;
    qint64 lastStatusMs_ = 0;
    qint64 lastByteMs_ = 0;
    qint64 gaveUpAfterMs_ = 0;

    QElapsedTimer clock_;
    QTimer timer_;
    QFile file_;
    QString partName_;
    bool keepPartial_ = false;
    bool holdComplete_ = false;
    QString held_;
    QByteArray refusalText_;
    // What came before the first data (bounded), while none has come.
    QByteArray preData_;
    bool dataSeen_ = false;
    QString keptPartial_;
    qint64 keptPartialBytes_ = 0;
    QString fileError_;
    XmodemReceiver xm_;
    // ASCII transmit
    QByteArray sendData_;
    qint64 sendPos_ = 0;
    qint64 written_ = 0;
    qint64 resumeAtMs_ = 0;
    bool first_ = true;
};

}  // namespace platform
