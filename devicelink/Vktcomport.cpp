/*
 * Drives the gauge over one serial port: it opens the port, wakes and unlocks the gauge, sends
 * commands and turns the answers into status, version and measured values. A command normally goes
 * from SendQUELD through the unlock to SendRawQUELD and OutCmd, which writes FVKToutS and runs the
 * event loop until the reply has come. Meanwhile VKTTriggerAvail gathers bytes in FVKTbufS as
 * FWaitState directs, and the finished reply lands in FVKTinS. These buffers and flags are shared
 * by all exchanges, so a result must be taken before the next command is sent.
 */
#include "devicelink/Vktcomport.h"

#include "devicelink/VktReply.h"

#include "recording/PressureUnits.h"
#include "devicelink/HostServices.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"

#include <QDate>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr int kCommandTickMs = 56;   // a command's time-out tick
constexpr int kWakeTickMs = 10;      // a wake answer's time-out tick
constexpr int kIdleTimerMs = 2000;   // the command timer outside a command
constexpr int kPowerDownWaitMs = 2000;
constexpr char kEsc = 0x1B;
const QByteArray kOK = "OK\r\n";
const QByteArray kERROR = "ERROR\r\n";
const QByteArray kPowerDown = "ENTERING POWER DOWN...\r\n";
// The order matters: OutCmd takes index 0 as success and SendRawQUELD takes index 1 as "ERROR".
// replyEnd walks six entries by number, so its loop must follow a change of this table.
const QByteArray kTerminators[] = {"OK\r\n",       "ERROR\r\n",   "MARGINAL\r\n",
                                   "NOMINAL\r\n",  "MARGINAL \r\n", "NOMINAL \r\n"};

// Index of the first occurrence of line in buf at or after from that
// starts a line (at from itself or right after an LF); -1 when none.
qsizetype findLine(const QByteArray& buf, const QByteArray& line, qsizetype from)
{
    qsizetype p = buf.indexOf(line, from);
    while (p >= 0) {
        // This keeps a payload line such as "BROOK" from passing for an "OK" line. A match at from
        // counts because callers start there right after the echo's line feed.
        if (p == from || buf.at(p - 1) == '\n')
            return p;
        p = buf.indexOf(line, p + 1);
    }
    return -1;
}

// The reply's end: the first terminator line after the echo. Returns the
// terminator's index in kTerminators (-1 when the reply is not complete)
// and its position.
int replyEnd(const QByteArray& buf, const QByteArray& echo, qsizetype* where = nullptr)
{
    // Without the command's echo nothing counts as its reply, so a terminator left over from an
    // earlier exchange cannot end this one. In that case where is not written.
    const qsizetype e = buf.indexOf(echo);
    if (e < 0)
        return -1;
    const qsizetype from = e + echo.size();
    int best = -1;
    qsizetype bestPos = -1;
    // The earliest terminator wins, whatever its place in the table, so later lines in the same
    // read do not change the result.
    for (int i = 0; i < 6; ++i) {
        const qsizetype p = findLine(buf, kTerminators[i], from);
        // "MARGINAL \r\n" and "MARGINAL\r\n" cannot both start at p.
        if (p >= 0 && (bestPos < 0 || p < bestPos)) {
            best = i;
            bestPos = p;
        }
    }
    if (where)
        *where = bestPos;
    return best;
}

bool hasAnyTerminator(const QByteArray& buf)
{
    // Looks for neither the echo nor a line start. It merely ends the first wait in OutCmd;
    // WaitForEnd then applies the strict test of replyEnd.
    for (const QByteArray& t : kTerminators)
        if (buf.contains(t))
            return true;
    return false;
}

}  // namespace

// ------------------------------------------------------------ component

TVKTComPort::TVKTComPort(QObject* parent)
    : QObject(parent), m_port(new platform::SerialPort(this)), FCOMTimer(new QTimer(this))
{
    FCOMTimer->setInterval(kIdleTimerMs);
    FCOMTimer->setTimerType(Qt::PreciseTimer);
    connect(FCOMTimer, &QTimer::timeout, this, &TVKTComPort::VKTCOMTimerTimer);
    connect(m_port, &platform::SerialPort::DataReceived, this, &TVKTComPort::VKTTriggerAvail);
    connect(m_port, &platform::SerialPort::Opened, this, [this] {
        FPortOpenFlag = true;
        emit PortOpened();
    });
    // What was known of the gauge holds for an open line only, so a later open has to read the
    // status again.
    connect(m_port, &platform::SerialPort::Closed, this, [this] {
        FPortOpenFlag = false;
        FStatusGood = false;
        FIsRecording = false;
        FIsProgrammed = false;
        FMemorySize = 0;
        emit PortClosed();
    });
    connect(m_port, &platform::SerialPort::Lost, this, &TVKTComPort::onPortLost);
    m_port->SetBaud(38400);
    m_port->SetDtr(false);
    m_port->SetRts(false);
    m_port->SetTraceSize(1000000);
}

TVKTComPort::~TVKTComPort()
{
    SetSCADANumber(0);
    FCOMTimer->stop();
    // With its signals blocked, closing the port runs none of the handlers above and sends no
    // PortClosed from an object that is being destroyed.
    m_port->blockSignals(true);
    m_port->Close();
}

// ---- the port

platform::PortMap& TVKTComPort::PortMap() const
{
    return m_portMap ? *m_portMap : platform::PortMap::Global();
}

void TVKTComPort::SetPortMap(platform::PortMap* map)
{
    m_portMap = map;
}

QString TVKTComPort::PortPath(int n) const
{
    return n > 0 ? PortMap().PathFor(n) : QString();
}

void TVKTComPort::SetComNumber(int n)
{
    if (n == m_comNumber)
        return;
    // The old port is closed while m_comNumber still names it. Setting the same number again
    // returns above and leaves an open port open.
    if (m_port->IsOpen())
        SetOpen(false);
    m_comNumber = n;
    m_gaugeSilent = false;
    m_awake = m_sleptByUs = false;
    FQUELDFound = false;  // a gauge found on the old port says nothing of this one
    m_port->SetDisplayName(COMPortName(n));
}

int TVKTComPort::GetBaud() const
{
    return m_port->Baud();
}

bool TVKTComPort::SetBaud(int baud)
{
    return m_port->SetBaud(baud);
}

bool TVKTComPort::GetOpen() const
{
    return m_port->IsOpen();
}

platform::PortStatus TVKTComPort::LastOpenStatus() const
{
    return m_port->LastOpenStatus();
}

void TVKTComPort::SetOpen(bool open)
{
    if (open) {
        m_lastOpenError.clear();
        if (m_port->IsOpen())
            return;
        m_port->SetDisplayName(COMPortName(m_comNumber));
        if (m_comNumber <= 0) {
            m_lastOpenError = QStringLiteral("No COM port is selected.");
            return;
        }
        // Level 0 makes the version getters ask again, since a different gauge may be on the line
        // after a new open.
        FRevLevel = 0;
        m_gaugeSilent = false;
        m_awake = m_sleptByUs = false;
        // A failure is told through m_lastOpenError alone; it stays empty when the port opened or
        // was open already.
        if (!m_port->Open(PortPath(m_comNumber)))
            m_lastOpenError = m_port->LastErrorText();
    } else {
        m_port->Close();
        m_awake = m_sleptByUs = false;
        FStatusGood = false;
        FIsRecording = false;
        FIsProgrammed = false;
        FMemorySize = 0;
    }
}

void TVKTComPort::SetSWFlowReceive(bool on)
{
    m_port->SetReceiveFlowControl(on);
}

void TVKTComPort::AddLogEntry(const QString& text)
{
    m_port->AddLogEntry(text);
}

bool TVKTComPort::TellsPortLost() const
{
    return m_reportLost && (m_port->LossPending() || !m_port->IsOpen());
}

void TVKTComPort::onPortLost(const QString& message)
{
    // Whatever was waiting ends now, with failure.
    FVKTCommandInProgress = false;
    FCOMTimer->stop();
    if (m_reportLost)
        host::prompts().Message(message, QStringLiteral("Error"), host::Icon::Error);
    emit PortLost(message);
}

// ---- receive side

void TVKTComPort::VKTTriggerAvail(int count)
{
    switch (FWaitState) {
    case vktWaitWake:
        ReadAllBytes(true);
        break;
    // The buffer goes on filling after the first terminator. WaitForEnd needs this when the real
    // end of the reply is still to come, and the power-down notice arrives here after the "OK" to
    // "PD".
    case vktWaitEnded:
        ReadAllBytes(false);
        if (FVKTbufS.contains(kPowerDown)) {
            ByteFound();
            // Set after ByteFound, which would otherwise put the state back to vktWaitEnded.
            // waitPowerDownNotice waits for this very state.
            FWaitState = vktWaitPoweredDown;
            m_awake = false;
            FlushBuf(true);
        }
        break;
    case vktWaitCommand:
        ReadAllBytes(false);
        if (hasAnyTerminator(FVKTbufS))
            ByteFound();
        break;
    case vktWaitRawCount:
        ReadAllBytes(false);
        if (FVKTbufS.size() >= FRawCount)
            ByteFound();
        break;
    default:
        break;  // the bytes stay in the input queue
    }
    emit TriggerAvail(count);
}

bool TVKTComPort::silenceEnded() const
{
    // A silence limit of 0 turns this test off, and the command's own time-out then ends the wait.
    return m_replySilenceMs > 0 && platform::TicksElapsed(m_lastByteTick, static_cast<quint32>(m_replySilenceMs));
}

void TVKTComPort::ReadAllBytes(bool wakeMapping)
{
    // Arriving bytes start the timer anew, but the waiting loops also count ticks from FSendTick,
    // so a gauge that keeps sending cannot stretch a wait for ever.
    FCOMTimer->stop();
    FCOMTimer->start();
    const QByteArray bytes = m_port->Read();
    if (!bytes.isEmpty())
        m_lastByteTick = platform::GetTickCount();
    for (char c : bytes) {
        FVKTbufS.append(c);
        // The loop does not stop at the wake character, so the bytes read along with it reach the
        // buffer too and SendByte can examine them all.
        if (wakeMapping && FWakeChars.contains(c))
            ByteFound();
    }
}

void TVKTComPort::ByteFound()
{
    // Clearing FVKTCommandInProgress is what releases the loops that ask waitEnded; the state then
    // tells later bytes that the wait is over.
    FCOMTimer->stop();
    FVKTCommandInProgress = false;
    FTimedOut = false;
    FWaitState = vktWaitEnded;
}

void TVKTComPort::VKTCOMTimerTimer()
{
    FWaitState = vktWaitTimedOut;
    FVKTCommandInProgress = false;
    FTimedOut = true;
}

// ---- commands

void TVKTComPort::SetCommandSpeed(int ticks)
{
    // The stored value is brought into range first, then replaced if ticks is in range; other
    // values are ignored. With 56 ms ticks a command's limit runs from 504 ms (9) to 40320 ms
    // (720).
    if (FCommandSpeed < 9)
        FCommandSpeed = 9;
    if (FCommandSpeed > 720)
        FCommandSpeed = 720;
    if (ticks >= 9 && ticks <= 720)
        FCommandSpeed = ticks;
}

bool TVKTComPort::FlushBuf(bool clear)
{
    // Running the events delivers bytes and signals still pending, and a Cancel may be among them.
    // Callers that go on to send therefore test m_cancelled afterwards.
    platform::ProcessMessages();
    bool ok = false;
    if (m_port->IsOpen()) {
        ok = m_port->FlushIn() && m_port->FlushOut();
        if (!ok && m_port->IsOpen()) {
            // Emptying the queues failed on an open port: the device is in
            // trouble; close it and say so.
            const QString name = COMPortName(m_comNumber);
            SetOpen(false);
            // This forgets the number, which is why the name for the message was made beforehand.
            SetComNumber(0);
            if (m_reportLost)
                host::prompts().Message(
                    QStringLiteral("The serial port %1 failed and has been closed.").arg(name),
                    QStringLiteral("Error"), host::Icon::Error);
        }
    }
    // FVKToutS goes as well, so a command has to be put there after this call, not before it.
    if (clear) {
        FVKTinS.clear();
        FVKTbufS.clear();
        FVKToutS.clear();
    }
    return ok;
}

void TVKTComPort::PutStringTickVal(const QByteArray& text)
{
    // "PD" written without a wait for its answer (a cancelled step's end,
    // a live stream's start): the gauge goes down, nothing puts it to
    // sleep again.
    if (text == "PD\n")
        m_awake = false;
    m_port->Write(text);
    FSendTick = platform::GetTickCount();
}

bool TVKTComPort::waitEnded() const
{
    // A wait ends by an answer, a time-out, a closed port or a Cancel. The caller has to look at
    // the flags and the buffer to learn which it was.
    return !FVKTCommandInProgress || FTimedOut || !m_port->IsOpen() || m_cancelled;
}

int TVKTComPort::endUnanswered()
{
    // Nobody answers: this exchange got no reply, as the last did.
    FVKTbufS.clear();
    FVKTinS.clear();
    FTimedOut = true;
    return 0;
}

int TVKTComPort::endUnsent()
{
    // The exchange was set up but its bytes never went out: no reply is
    // waited for, and none was read.
    FVKTCommandInProgress = false;
    FWaitState = vktWaitEnded;
    FVKTinS.clear();
    return 0;
}

// The answer to a command comes after the command has crossed the line:
// the wait's time-out (the timer and the tick count) is lengthened by the
// time the line still needs, and set back when the exchange is over.
TVKTComPort::LineWait::LineWait(TVKTComPort& p) : port(p), interval(p.FCOMTimer->interval())
{
    // Asked right after the write, so the time covers the bytes still queued for the line.
    extraMs = p.m_port->LineDrainMs();
    // Starting the timer with a value also changes its interval, so a limit read from interval()
    // after this point includes the extra time.
    if (extraMs > 0)
        p.FCOMTimer->start(interval + extraMs);
}

TVKTComPort::LineWait::~LineWait()
{
    if (extraMs <= 0)
        return;
    // Putting the interval back must not leave a timer running that the end of the exchange had
    // stopped.
    const bool running = port.FCOMTimer->isActive();
    port.FCOMTimer->setInterval(interval);
    if (!running)
        port.FCOMTimer->stop();
}

void TVKTComPort::wakeIfSleptByUs()
{
    if (!m_sleptByUs || m_cancelled || m_gaugeSilent || !m_port->IsOpen())
        return;
    m_sleptByUs = false;
    // The command waiting to be sent is kept over the search and put back, so OutCmd or OutRawStr
    // sends it as it was set up.
    const QByteArray out = FVKToutS;
    FindQUELD();
    FVKToutS = out;
}

void TVKTComPort::wentToSleep()
{
    m_awake = false;
    m_sleptByUs = true;
    // Whatever the gauge kept of its unlock and verification before it
    // slept, the next command unlocks afresh.
    FVKTPasswordSet = false;
    FVKTVerifyDisabled = false;
}

// Sends FVKToutS and gives 1 for a reply ended by "OK", 0 for anything else. "MARGINAL" and
// "NOMINAL" replies are complete but also give 0. FVKTinS holds the raw reply, echo included,
// until StripCmd cleans it.
int TVKTComPort::OutCmd()
{
    if (m_cancelled)
        return 0;  // nothing new goes out once the step was cancelled
    // The search for a sleeping gauge may itself find it silent, so m_gaugeSilent is tested after
    // this call.
    wakeIfSleptByUs();
    if (m_gaugeSilent)
        return endUnanswered();
    FCOMTimer->stop();
    FVKTRealRead = false;
    FVKTCommandInProgress = true;
    FTimedOut = false;
    FWaitState = vktWaitCommand;
    // Each exchange collects its own reply: bytes of an earlier attempt
    // must not complete this one.
    FVKTbufS.clear();
    FSendTick = platform::GetTickCount();
    platform::ProcessMessages();
    if (m_cancelled)
        return endUnsent();  // the Cancel came in the events just run
    FCOMTimer->start();

    m_port->Write(FVKToutS);
    // Made after the write, so the drain time includes this command, and before the limit is read,
    // so the limit is the lengthened one. It lives until the return and so covers WaitForEnd too.
    const LineWait line(*this);
    // The silence clock starts with this command; the time of a byte from an earlier exchange
    // could end the wait at once.
    m_lastByteTick = FSendTick;
    const quint32 limit = static_cast<quint32>(FCOMTimer->interval());
    while (!waitEnded()) {
        platform::PumpEvents(5);
        if (platform::TicksElapsed(FSendTick, limit) || silenceEnded())
            FTimedOut = true;
    }
    // The loop above ends at any terminator in the buffer; this call goes on until the one that
    // follows the command's echo.
    WaitForEnd();
    FVKTRealRead = true;
    AddLogEntry(QString::fromLatin1(FVKTinS));

    const int end = replyEnd(FVKTinS, FVKToutS);
    // A reply means an awake gauge (whatever it said).
    if (end >= 0 || findLine(FVKTinS, kOK, 0) >= 0)
        m_awake = true;
    if (end >= 0)
        return end == 0 ? 1 : 0;  // the terminator that ended the reply
    // No complete reply: an "OK" line without the echo still counts.
    return findLine(FVKTinS, kOK, 0) >= 0 ? 1 : 0;
}

void TVKTComPort::WaitForEnd()
{
    const quint32 limit = static_cast<quint32>(FCOMTimer->interval());
    // Bytes are still gathered in the vktWaitEnded state, so the strict test can come true after
    // ByteFound has run.
    while (replyEnd(FVKTbufS, FVKToutS) < 0 && !FTimedOut) {
        if (!m_port->IsOpen() || m_cancelled)
            break;
        FVKTCommandInProgress = true;
        platform::PumpEvents(5);
        if (platform::TicksElapsed(FSendTick, limit) || silenceEnded())
            FTimedOut = true;
    }
    FVKTCommandInProgress = false;
    FVKTinS = FVKTbufS;
    if (FTimedOut) {
        AddLogEntry(QStringLiteral("FVKTinS is (") + QString::fromLatin1(FVKTinS) +
                    QStringLiteral(")  FVKToutS is (") + QString::fromLatin1(FVKToutS) +
                    QStringLiteral(")"));
        const QByteArray command = FVKToutS;
        // An unanswered command leads to an escape character and a new search. The search clears
        // m_silentAfter and sets m_gaugeSilent if nobody answers, so the command is noted
        // afterwards.
        if (!SendESC() && m_gaugeSilent)
            m_silentAfter = vktreply::Trimmed(command);
    }
}

bool TVKTComPort::OutCmdStr(const QByteArray& text)
{
    FVKToutS = text;
    return OutCmd() != 0;
}

// Leaves the bare payload in FVKTinS: "SN\n1234\r\nOK\r\n" becomes "1234". An "ERROR" line is not
// removed, which is why callers compare the result with "ERROR".
void TVKTComPort::StripCmd()
{
    qsizetype from = 0;
    const qsizetype e = FVKToutS.isEmpty() ? -1 : FVKTinS.indexOf(FVKToutS);
    if (e >= 0) {
        FVKTinS.remove(e, FVKToutS.size());
        // With the echo gone the payload starts at e, and findLine accepts that place as the start
        // of a line.
        from = e;
    }
    // The "OK" terminator line, not an "OK" inside a payload line.
    const qsizetype ok = findLine(FVKTinS, kOK, from);
    if (ok >= 0)
        FVKTinS.remove(ok, kOK.size());
    FVKTinS = vktreply::Trimmed(FVKTinS);
}

bool TVKTComPort::ErasesReadings(const QByteArray& cmd)
{
    // Trimmed and in upper case, so " in\n" is held back by the gate just as "IN" is.
    const QByteArray c = cmd.trimmed().toUpper();
    return c == "IN" || c == "CE" || c == "CR";
}

void TVKTComPort::OpenGate(std::function<void()> erased)
{
    // The gate stays open until CloseGate, for any number of commands. The callback is run before
    // each erasing command is sent.
    m_gateOpen = true;
    m_gateErased = std::move(erased);
}

void TVKTComPort::CloseGate()
{
    m_gateOpen = false;
    m_gateErased = nullptr;
}

bool TVKTComPort::SendRawQUELD(const QByteArray& cmd, int ticks)
{
    const bool erases = ErasesReadings(cmd);
    // A refused command sends nothing and leaves both buffers empty, so an earlier reply cannot be
    // taken for its answer.
    if (erases && !m_gateOpen) {
        ++m_refusedErases;
        FVKTinS.clear();
        FVKToutS.clear();
        return false;
    }
    // Once it is on the line the readings may be gone, whatever the reply.
    if (erases && m_gateErased)
        m_gateErased();
    FlushBuf(true);
    FVKToutS = cmd + "\n";
    const int saved = FCOMTimer->interval();
    FCOMTimer->setInterval(ticks * kCommandTickMs);
    bool ok = OutCmd() != 0;
    if (!ok) {
        if (m_port->IsOpen()) {
            m_port->FlushIn();
            m_port->FlushOut();
        }
        // The gauge is asked again only if it answered "ERROR"; a time-out is not repeated. The
        // test needs the echo, so StripCmd has to wait until after it.
        if (replyEnd(FVKTinS, FVKToutS) == 1) {  // "ERROR": once more
            FlushBuf(true);
            FVKToutS = cmd + "\n";
            ok = OutCmd() != 0;
        }
    }
    FCOMTimer->setInterval(saved);
    // An unlock counts for one command unless verification has been turned off.
    if (!FVKTVerifyDisabled)
        FVKTPasswordSet = false;
    StripCmd();
    return ok;
}

bool TVKTComPort::SendRawQUELD(const QByteArray& cmd)
{
    return SendRawQUELD(cmd, FCommandSpeed);
}

bool TVKTComPort::SendQUELD(const QByteArray& cmd, int ticks)
{
    // Unlocking costs an "SN" and a "PW" exchange before the command itself. If it fails, cmd is
    // never sent, and FVKTinS holds what the unlock left there.
    if (!SetQUELDPassword())
        return false;
    return SendRawQUELD(cmd, ticks);
}

bool TVKTComPort::SendQUELD(const QByteArray& cmd)
{
    return SendQUELD(cmd, FCommandSpeed);
}

QByteArray TVKTComPort::SendQUELDOK(const QByteArray& cmd)
{
    // An empty result stands both for failure and for an "OK" without any text.
    return SendQUELD(cmd, FCommandSpeed) ? FVKTinS : QByteArray();
}

// Sends FVKToutS and gathers count bytes without looking for terminators, since raw data may
// contain the same characters. The return value is the number of bytes received: fewer than count
// after a time-out, possibly more when one read brought extra.
int TVKTComPort::OutRawStr(int count)
{
    if (m_cancelled)
        return 0;
    wakeIfSleptByUs();
    if (m_gaugeSilent)
        return endUnanswered();
    FCOMTimer->stop();
    FVKTRealRead = false;
    FVKTCommandInProgress = true;
    FTimedOut = false;
    FSendTick = platform::GetTickCount();
    FRawCount = count;
    FVKTbufS.clear();
    FVKTinS.clear();
    FWaitState = vktWaitRawCount;
    platform::ProcessMessages();
    if (m_cancelled)
        return endUnsent();
    FCOMTimer->start();
    m_port->Write(FVKToutS);
    const LineWait line(*this);
    if (count > 0) {
        const quint32 limit = static_cast<quint32>(FCOMTimer->interval());
        while (!waitEnded() && FVKTbufS.size() < count) {
            platform::PumpEvents(5);
            if (platform::TicksElapsed(FSendTick, limit))
                FTimedOut = true;
        }
    } else {
        // With nothing to wait for, the exchange is closed at once; otherwise it would still count
        // as in progress.
        ByteFound();
    }
    FVKTinS = FVKTbufS;
    FVKTRealRead = true;
    AddLogEntry(QString::fromLatin1(FVKTinS));
    return static_cast<int>(FVKTinS.size());
}

bool TVKTComPort::SendESC()
{
    if (!m_port->IsOpen() || m_cancelled)
        return false;
    m_port->PutChar(kEsc);
    platform::Pause(2);
    // WaitForEnd calls this in the middle of an exchange, and the search reuses the buffers. The
    // failed reply and its command are kept for the callers that examine them. The search uses
    // SendByte and not OutCmd, so it does not come back here.
    const QByteArray in = FVKTinS;
    const QByteArray out = FVKToutS;
    const bool found = FindQUELD();
    FVKTinS = in;
    FVKToutS = out;
    return found;
}

// ---- wake, search, unlock, sleep

int TVKTComPort::SendByte(char b)
{
    if (m_cancelled || m_gaugeSilent)
        return -1;
    FCOMTimer->stop();
    // Emptying the queue runs the events: a Cancel may come in them.
    if (!FlushBuf(false) || m_cancelled)
        return -1;
    FVKTbufS.clear();
    FVKTRealRead = false;
    FVKTCommandInProgress = true;
    const int saved = FCOMTimer->interval();
    // A wake answer is waited for with 10 ms ticks instead of 56, so a command speed of 9 gives 90
    // ms.
    FCOMTimer->setInterval(FCommandSpeed * kWakeTickMs);
    FCOMTimer->stop();
    FTimedOut = false;
    FSendTick = platform::GetTickCount();
    FWaitState = vktWaitWake;
    FCOMTimer->start();
    m_port->PutChar(b);
    const quint32 limit = static_cast<quint32>(FCommandSpeed * kWakeTickMs);
    while (!waitEnded()) {
        platform::PumpEvents(5);
        if (platform::TicksElapsed(FSendTick, limit))
            FTimedOut = true;
    }
    const bool running = FCOMTimer->isActive();
    FCOMTimer->setInterval(saved);
    if (!running)
        FCOMTimer->stop();
    FVKTinS = FVKTbufS;
    AddLogEntry(QString::fromLatin1(FVKTinS));

    // -1 means no bytes at all, 0 bytes without a wake character, and above 0 the position in
    // FWakeChars, counted from 1. Callers take only values above 0 as an awake gauge.
    int result = -1;
    if (!FVKTinS.isEmpty()) {
        result = 0;
        // Searched from the back, so with several wake characters in the answer the one listed
        // last decides.
        for (int i = FWakeChars.size(); i >= 1; --i) {
            if (FVKTinS.contains(FWakeChars.at(i - 1))) {
                result = i;
                break;
            }
        }
    }
    if (result > 0) {
        FVKTRealRead = true;
        m_awake = true;
    }
    if (!FlushBuf(false))
        return -1;
    FVKTinS.clear();
    return result;
}

int TVKTComPort::SuspendQUELD()
{
    return SendByte(0x06);
}

int TVKTComPort::UnsuspendQUELD()
{
    return SendByte(0x0E);
}

int TVKTComPort::TryBaud(int baud)
{
    // The port stays at this rate afterwards, whether the gauge answered or not.
    if (baud != GetBaud())
        SetBaud(baud);
    int answer = -1;
    for (int i = 0; i < 2; ++i) {
        answer = SuspendQUELD();
        if (answer > 0) {
            FQUELDFound = true;
            break;
        }
        if (!m_port->IsOpen() || m_cancelled)
            break;  // nothing more can come back
        // The pause before the next try ends at once on a Cancel.
        platform::WaitUntil([this] { return !m_port->IsOpen() || m_cancelled; },
                            static_cast<quint32>(9 * platform::kPauseTickMs));
    }
    return answer;
}

// Tries at the current baud rate only, up to three rounds of two wake bytes each. m_gaugeSilent
// has to be cleared first, because SendByte sends nothing while it is set.
bool TVKTComPort::FindQUELD()
{
    // A search is asked for: the gauge gets its chance again.
    m_gaugeSilent = false;
    m_sleptByUs = false;
    m_silentAfter.clear();
    FQUELDFound = false;
    for (int i = 0; i < 3 && !FQUELDFound && m_port->IsOpen() && !m_cancelled; ++i)
        TryBaud(GetBaud());
    // An open line on which the gauge answers nothing: the job's next
    // exchanges would only wait out their limits one by one.
    if (!FQUELDFound && m_port->IsOpen() && !m_cancelled)
        m_gaugeSilent = true;
    return FQUELDFound;
}

void TVKTComPort::ClearVerifyFlags()
{
    FVKTPasswordSet = false;
    FVKTVerifyDisabled = false;
    FVKTSerialNumber.clear();
    // SetPassword comes through here, so any SendQUELD makes the cached status stale and the next
    // status getter reads the registers again.
    FStatusGood = false;
}

bool TVKTComPort::sendSerialQuery()
{
    bool ok = OutCmdStr("SN\n");
    if (!ok && m_port->IsOpen()) {
        // The port's queues are emptied directly, because FlushBuf(true) would also clear the "SN"
        // in FVKToutS that OutCmd is about to repeat.
        m_port->FlushIn();
        m_port->FlushOut();
        ok = OutCmd() != 0;
    }
    if (ok) {
        // What came before the echo is no part of the answer: a row of a
        // live stream not yet stopped, a wake answer that came late.
        const qsizetype echo = FVKTinS.indexOf(FVKToutS);
        if (echo > 0)
            FVKTinS.remove(0, echo);
        // Nor is what came after the reply's terminator line: a row of a
        // live stream read together with it.
        qsizetype end = -1;
        const int terminator = replyEnd(FVKTinS, FVKToutS, &end);
        if (terminator >= 0)
            FVKTinS.truncate(end + kTerminators[terminator].size());
        // After both cuts "12.5\r\nSN\n1234\r\nOK\r\n12.6\r\n" is reduced to "1234". A true return
        // means the gauge answered; the number is stored only if CheckSN accepts it.
        StripCmd();
        if (CheckSN(FVKTinS))
            FVKTSerialNumber = FVKTinS;
    }
    return ok;
}

bool TVKTComPort::SetPassword()
{
    if (!FlushBuf(true)) {
        ClearVerifyFlags();
        return false;
    }
    ClearVerifyFlags();
    sendSerialQuery();
    // Clears the buffers of the serial query; the number itself is kept in FVKTSerialNumber.
    if (!FlushBuf(true))
        return false;
    FVKTPasswordSet = OutCmdStr("PW" + FVKTSerialNumber + "\n");
    if (!FVKTPasswordSet)
        FVKTSerialNumber.clear();
    return FVKTPasswordSet;
}

bool TVKTComPort::SetQUELDPassword()
{
    if (SetPassword())
        return true;
    if (!m_port->IsOpen())
        return false;
    // The first failure has cleared the serial number, so the second attempt asks the gauge for it
    // again.
    return SetPassword();
}

bool TVKTComPort::DisableVerify()
{
    ClearVerifyFlags();
    if (!FlushBuf(true))
        return false;
    if (!sendSerialQuery())
        return false;
    if (!FlushBuf(true))
        return false;
    // The setting lasts while commands go through SendRawQUELD; SendQUELD unlocks first and clears
    // this flag on the way.
    FVKTVerifyDisabled = OutCmdStr("VF" + FVKTSerialNumber + "\n");
    if (!FVKTVerifyDisabled)
        FVKTSerialNumber.clear();
    return FVKTVerifyDisabled;
}

bool TVKTComPort::EnableVerify()
{
    ClearVerifyFlags();
    if (!FlushBuf(true))
        return false;
    return OutCmdStr("VN\n");
}

bool TVKTComPort::QUELDSleep()
{
    // The gauge must be awake to take "PD". Unlike PowerDown, this way sends the command without
    // unlocking.
    if (!FindQUELD())
        return false;
    // A gauge that does not acknowledge "PD" is not asleep.
    if (!OutCmdStr("PD\n"))
        return false;
    return waitPowerDownNotice();
}

bool TVKTComPort::PowerDown()
{
    if (!SendQUELD("PD"))
        return false;
    return waitPowerDownNotice();
}

bool TVKTComPort::waitPowerDownNotice()
{
    // "PD" was taken: the gauge goes to sleep with its notice.
    wentToSleep();
    // The notice may have come in the same read as the OK.
    const qsizetype end = FVKTbufS.indexOf(kOK);
    // Looks for the notice after the "OK" line. VKTTriggerAvail would not report bytes that are
    // already in the buffer.
    if (end >= 0 && FVKTbufS.indexOf(kPowerDown, end) >= 0) {
        FWaitState = vktWaitPoweredDown;
        m_awake = false;
        FlushBuf(true);
        return true;
    }
    FCOMTimer->stop();
    const int saved = FCOMTimer->interval();
    FTimedOut = false;
    FCOMTimer->setInterval(kPowerDownWaitMs);
    FCOMTimer->start();
    // The two seconds count from the sending of "PD", not from its "OK". The loop ends when
    // VKTTriggerAvail sees the notice and sets the state.
    while (FWaitState != vktWaitPoweredDown && m_port->IsOpen() &&
           !platform::TicksElapsed(FSendTick, kPowerDownWaitMs))
        platform::PumpEvents(5);
    const bool notice = FWaitState == vktWaitPoweredDown;
    m_awake = false;
    FCOMTimer->setInterval(saved);
    return notice;
}

bool TVKTComPort::VKTsetQUELDbaud(char digit)
{
    int rate = 0;
    switch (digit) {
    case '2': rate = 2400; break;
    case '4': rate = 9600; break;
    case '5': rate = 19200; break;
    case '6': rate = 28800; break;
    case '7': rate = 38400; break;
    case '8': rate = 57600; break;
    case '9': rate = 115200; break;
    default: return false;  // nothing is sent for a digit the gauge does not know
    }
    FVKTPasswordSet = false;
    SetQUELDPassword();
    if (SuspendQUELD() <= 0)
        return false;
    FlushBuf(true);
    platform::Pause(2);
    FVKToutS = QByteArray("SB") + digit + "\n";
    // The command and its "OK" still travel at the old rate, so the port changes over only after
    // the reply. For '5' that is "SB5" and then 19200.
    if (OutCmd() != 0)
        SetBaud(rate);
    FVKTPasswordSet = false;
    platform::ProcessMessages();
    platform::Pause(2);
    // An unlock at the new rate shows that both ends understand each other again, so its result is
    // the result of the whole change.
    return SetQUELDPassword();
}

// ---- status and version

void TVKTComPort::SetStatusGood(bool good)
{
    FStatusGood = good;
    if (!good)
        FMemorySize = 0;
}

bool TVKTComPort::ReadStatusRegister(const char* cmd, int* value)
{
    if (!SendQUELD(QByteArray(cmd))) {
        // The order decides the wording: a closed port is named first, since the buffers then tell
        // nothing about the gauge's own answer.
        const char* why = !m_port->IsOpen()                ? "could not be sent: the link was lost"
                          : FVKTinS == "ERROR"             ? "answered ERROR"
                          : FTimedOut || FVKTinS.isEmpty() ? "got no answer"
                                                           : "was not acknowledged";
        FStatusProblem = QStringLiteral("%1 %2").arg(QLatin1String(cmd), QLatin1String(why));
        return false;
    }
    if (!vktreply::ParseHexByte(FVKTinS, value)) {
        FStatusProblem = QStringLiteral("%1 answered \"%2\", which is no status")
                             .arg(QLatin1String(cmd), QString::fromLatin1(FVKTinS.left(16)));
        return false;
    }
    return true;
}

int TVKTComPort::QUELDStatus()
{
    // Until every register has been read the status is unknown: nothing
    // may take it for "idle".
    FStatusGood = false;
    FStatusByte = -1;
    FIsRecording = false;
    FIsProgrammed = false;
    FNeedsDownload = true;
    FStatusProblem.clear();
    const int rev = GetRevLevel();
    int status = 0;
    bool needsDownload = false;
    // Level 0, a version that could not be read, takes this way too.
    if (rev < 3) {
        if (!ReadStatusRegister("SS", &status))
            return -1;
    } else {
        int r26 = 0, r22 = 0, r25 = 0;
        if (!ReadStatusRegister("UI26", &r26) || !ReadStatusRegister("UI22", &r22) ||
            !ReadStatusRegister("UI25", &r25))
            return -1;
        // The upper five bits come from UI26 and the lower three from UI22. 0x65 and 0x0A give
        // 0x60 | 0x02 = 0x62, which is both recording (0x20) and programmed (0x40).
        status = (r26 & 0xF8) | (r22 & 7);
        FChannel = r22;
        needsDownload = (r25 & 4) != 0;
    }
    FStatusByte = status;
    FNeedsDownload = needsDownload;
    FIsRecording = (FStatusByte & 0x20) != 0;
    FIsProgrammed = (FStatusByte & 0x40) != 0;
    FMemorySizeProblem.clear();
    // For an odd major version the size is fixed and "ME" is not sent.
    if (GetMajorVersion() % 2 != 0) {
        FMemorySize = 524288;
    } else {
        // NaN as the default tells a missing or unreadable answer from any number the gauge could
        // give.
        const float kind = GetQUELDFloat("ME", std::numeric_limits<float>::quiet_NaN());
        if (std::isnan(kind))
            FMemorySizeProblem = QStringLiteral("ME %1").arg(FVKTinS == "ERROR"                 ? QStringLiteral("answered ERROR")
                                                              : FTimedOut || FVKTinS.isEmpty() ? QStringLiteral("got no answer")
                                                                                               : QStringLiteral("gave no number"));
        // The range is tested before the cast, because converting a float that does not fit an int
        // is undefined. A value such as NaN becomes 0 and so selects 524288 bytes.
        const int k = std::isfinite(kind) && std::fabs(kind) < 1000.0f ? static_cast<int>(kind) : 0;
        FMemorySize = k == 1 ? 1048576u : k == 3 ? 5242880u : 524288u;
    }
    // Set last, because each query above has cleared it while unlocking.
    FStatusGood = true;
    return FStatusByte;
}

int TVKTComPort::GetStatusByte()
{
    if (!FStatusGood)
        QUELDStatus();
    return FStatusByte;
}

int TVKTComPort::GetChannel()
{
    if (!FStatusGood)
        QUELDStatus();
    return FChannel;
}

quint32 TVKTComPort::GetMemorySize()
{
    if (!FStatusGood)
        QUELDStatus();
    return FMemorySize;
}

bool TVKTComPort::GetIsRecording()
{
    // After a failed read this answers false as well; GetStatusByte gives -1 in that case and so
    // tells an idle gauge from an unknown one.
    if (!FStatusGood)
        QUELDStatus();
    return FIsRecording;
}

bool TVKTComPort::GetIsProgrammed()
{
    if (!FStatusGood)
        QUELDStatus();
    return FIsProgrammed;
}

bool TVKTComPort::GetNeedsDownload()
{
    // If the status cannot be read the answer is true, so readings that may still be in the gauge
    // are not taken for downloaded.
    if (!FStatusGood)
        QUELDStatus();
    return FNeedsDownload;
}

int TVKTComPort::UpdateRevLevel()
{
    FRevLevel = 0;
    FVKTBoardType = 0;
    FMajorVersion = 0;
    FMinorVersion = 0;
    FVKTOSVerDate.clear();
    // The transducer kind comes with the version: a failed read leaves
    // nothing of the gauge read before.
    FIsDigitalXDCR = false;
    FIsBisexualXDCR = false;
    if (!SendQUELD("VR"))
        return FRevLevel;  // nothing to read in a failed reply
    // Parsed before "UI2E" goes out, since that exchange overwrites FVKTinS.
    const vktreply::Version v = vktreply::ParseVersion(FVKTinS);
    FRevLevel = v.revLevel;
    FVKTBoardType = v.boardType;
    FMajorVersion = v.major;
    FMinorVersion = v.minor;
    FVKTOSVerDate = v.osVerDate;
    // The transducer kind is asked for from major version 10 on; below that both flags stay false.
    if (FMajorVersion > 9) {
        if (SendQUELD("UI2E") && FVKTinS != "ERROR") {
            const int d = CheckNib(FVKTinS.isEmpty() ? '0' : FVKTinS.at(0));
            FIsDigitalXDCR = (d & 4) != 0;
            FIsBisexualXDCR = (d & 2) != 0;
        }
    }
    return FRevLevel;
}

int TVKTComPort::GetRevLevel()
{
    // 0 means not read yet, so after a failed read the next version getter asks the gauge again.
    if (FRevLevel == 0)
        UpdateRevLevel();
    return FRevLevel;
}

int TVKTComPort::GetMajorVersion()
{
    if (FRevLevel == 0)
        UpdateRevLevel();
    return FMajorVersion;
}

int TVKTComPort::GetMinorVersion()
{
    if (FRevLevel == 0)
        UpdateRevLevel();
    return FMinorVersion;
}

bool TVKTComPort::GetIsDigitalXDCR()
{
    if (FRevLevel == 0)
        UpdateRevLevel();
    return FIsDigitalXDCR;
}

bool TVKTComPort::GetIsBisexualXDCR()
{
    if (FRevLevel == 0)
        UpdateRevLevel();
    return FIsBisexualXDCR;
}

QString TVKTComPort::GetVKTOSVerDate()
{
    // A version whose text came out empty is read again, even if the level is known.
    if (FRevLevel == 0 || FVKTOSVerDate.isEmpty())
        UpdateRevLevel();
    return FVKTOSVerDate;
}

int TVKTComPort::GetVKTBoardType()
{
    if (FRevLevel == 0 || FVKTBoardType == 0)
        UpdateRevLevel();
    return FVKTBoardType;
}

// ---- typed queries

float TVKTComPort::GetQUELDFloat(const QByteArray& cmd, float defaultValue)
{
    if (!SendQUELD(cmd))
        return defaultValue;
    // An "OK" without text and an "ERROR" both give the default, as does text that ParseFloat
    // refuses.
    if (FVKTinS.isEmpty() || FVKTinS == "ERROR")
        return defaultValue;
    double v = 0;
    if (!vktreply::ParseFloat(FVKTinS, &v))
        return defaultValue;
    return static_cast<float>(v);
}

float TVKTComPort::GetQUELDPressure(const QByteArray& cmd, float defaultValue, int units)
{
    const float v = GetQUELDFloat(cmd, defaultValue);
    // The default is converted along with a real reading, so it has to be given in psi. Units
    // other than vktBAR leave the value as it is.
    return units == vktBAR ? static_cast<float>(v * pressure::kBarPerPsi) : v;
}

qint32 TVKTComPort::GetQUELDTime(const QByteArray& cmd)
{
    // A failed command gives 0, which is also midnight, while text that is no time gives -1 from
    // ParseTime.
    if (!SendQUELD(cmd) || FVKTinS.isEmpty() || FVKTinS == "ERROR")
        return 0;
    return vktreply::ParseTime(FVKTinS);
}

qint32 TVKTComPort::GetQUELDDate(const QByteArray& cmd)
{
    // Here 0 is also the day number of 1 January 1600, and an unreadable date gives -1.
    if (!SendQUELD(cmd) || FVKTinS.isEmpty() || FVKTinS == "ERROR")
        return 0;
    return vktreply::ParseDate(FVKTinS);
}

// ---- COM port records (ComPortRecords) as seen from the port in use

vktCOMTYPE TVKTComPort::GetCurCOMType() const
{
    return COMType(m_comNumber);
}

vktCOMTYPE TVKTComPort::ShownCOMType(int portNumber) const
{
    // A gauge's answer says something about the port in use and no other; the test above 0 keeps
    // "no port" from matching itself.
    const bool answered = GetQUELDFound() && m_comNumber == portNumber && portNumber > 0;
    return ComPortRecords::ShownType(COMType(portNumber), answered, PortPath(portNumber));
}

int TVKTComPort::CheckComPorts(int selectedPort, const ComPortRecords::StateOf& stateOf)
{
    return FRecords.CheckComPorts(selectedPort, [this](int n) { return PortPath(n); },
                                  GetOpen() ? PortPath(m_comNumber) : QString(), stateOf);
}

bool TVKTComPort::DoesPortExist(int portNumber)
{
    // The port in use and the SCADA port are known to exist, so they are answered without being
    // probed.
    if (portNumber == GetSCADANumber() && portNumber != 0)
        return true;
    if (portNumber == m_comNumber && FPortOpenFlag)
        return true;
    return ComPortRecords::ProbePresent(PortPath(portNumber));
}

void TVKTComPort::SetSCADANumber(int portNumber)
{
    if (portNumber == GetSCADANumber())
        return;
    // SCADA takes over the port in use, so it is closed here before the records give it away.
    // Number 0 releases the SCADA port and closes nothing.
    if (portNumber == m_comNumber && portNumber != 0) {
        FOpenCount = 0;
        SetOpen(false);
    }
    FRecords.SetSCADANumber(portNumber);
}
