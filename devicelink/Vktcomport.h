// TVKTComPort: the one port component through which the program talks to
// a gauge.
//
// A command goes out as ASCII text ended by LF; the gauge echoes it,
// answers with payload lines and ends with a terminator line ("OK",
// "ERROR", "MARGINAL", "NOMINAL", "MARGINAL ", "NOMINAL ", each + CR LF).
// The component collects the received bytes, waits for the terminator
// while the event queue keeps running (every wait is a loop on the
// user-interface thread that checks a millisecond clock on every pass),
// strips echo and terminator from the reply, sends a command once more
// when the gauge answers "ERROR", and after a time-out logs the exchange,
// sends the escape byte and searches for the gauge again.
//
// It also sends single control bytes (wake 0x06, release 0x0E), raw byte
// strings with a counted reply, unlocks the gauge with its serial number
// before each command, keeps the gauge's status, version, board and memory
// size, and the list of COM ports with their link types (ComPortRecords).
//
// Replies are 8-bit texts (QByteArray); positions are counted from 0 in
// the code.
//
// The component shows no message of its own except when the port is lost
// (the device went away: once, through the host's prompts) and when
// emptying the queues fails.
#pragma once

#include <functional>

#include "devicelink/ComPortRecords.h"
#include "devicelink/VktReply.h"  // the reply parsers

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

namespace platform {
class SerialPort;
class PortMap;
enum class PortStatus;
}

// Board revision level from the revision letter: C 1 ... N 12; 0 = not read.
enum vktREVLEVEL : int {
    vktREVUNKNOWN = 0,
    vktREVC = 1, vktREVD, vktREVE, vktREVF, vktREVG, vktREVH,
    vktREVI, vktREVJ, vktREVK, vktREVL, vktREVM, vktREVN,
};

// Pressure units of a query: psi as the gauge sends it, or bar.
enum vktPUNITS : int { vktPSI = 0, vktBAR = 1 };

// What the receive handler is collecting.
enum vktWAITSTATE : int {
    vktWaitIdle = 0,
    vktWaitWake = 1,
    vktWaitPoweredDown = 3,
    vktWaitTimedOut = 4,  // also set by a file transfer: it reads the port
    vktWaitEnded = 5,
    vktWaitCommand = 6,
    vktWaitRawCount = 8,
};

class TVKTComPort : public QObject {
    Q_OBJECT
public:
    explicit TVKTComPort(QObject* parent = nullptr);
    ~TVKTComPort() override;

    // ---- the serial port itself
    // COM number of the port (the port map gives its device path).
    int ComNumber() const { return m_comNumber; }
    void SetComNumber(int n);
    // Device path of a COM number (through the port map).
    QString PortPath(int n) const;
    void SetPortMap(platform::PortMap* map);  // nullptr: the global map
    platform::PortMap& PortMap() const;
    int GetBaud() const;
    // Sets the rate (at once when open). False when the device refuses it.
    bool SetBaud(int baud);
    bool GetOpen() const;
    // Opens or closes the port. Opening forgets the revision level;
    // closing marks the status stale. When opening fails, the reason is in
    // LastOpenError() (the lease shows it; this component does not).
    void SetOpen(bool open);
    QString LastOpenError() const { return m_lastOpenError; }
    platform::PortStatus LastOpenStatus() const;
    // Software flow control of the receive side.
    void SetSWFlowReceive(bool on);
    platform::SerialPort& Port() const { return *m_port; }
    // Whether a lost port is told to the user (default on).
    void SetReportPortLost(bool on) { m_reportLost = on; }
    // Whether the port itself tells the user that it was lost (it was, or
    // is about to be, with its own message), so a job need not say it again.
    bool TellsPortLost() const;
    // A person cancelled the running device step: every wait ends at once
    // (as a time-out, without the escape-and-search that a time-out
    // otherwise runs) and searches give up, until it is switched off again.
    void SetCancelled(bool on) { m_cancelled = on; }
    bool Cancelled() const { return m_cancelled; }
    // The gauge answered neither an exchange nor the search that follows a
    // missing reply (or a search found nothing): it has gone silent. Until
    // the next search (FindQUELD) or the last lease's end nothing more is
    // sent; every exchange fails at once, so a chain of commands stops at
    // its first missing reply instead of waiting out each one in turn.
    bool GaugeSilent() const { return m_gaugeSilent; }
    // The command whose reply did not come when the gauge went silent
    // (without its LF; empty when a search alone found nothing).
    const QByteArray& SilentAfter() const { return m_silentAfter; }
    // The gauge answered (a wake byte, a command) since the port opened or
    // it last took "PD": it is awake and drains its battery until it is
    // put to sleep again.
    bool GaugeAwake() const { return m_awake; }
    // The gauge took "PD" from this program (QUELDSleep, PowerDown): the
    // next command exchange searches for it first, which wakes it, so a
    // road that goes on after a sleep (a question answered) finds it
    // awake. A search of the road's own ends this as well.
    bool SleptByUs() const { return m_sleptByUs; }

    // ---- commands (Part of the command protocol)
    bool SendQUELD(const QByteArray& cmd);
    bool SendQUELD(const QByteArray& cmd, int ticks);
    bool SendRawQUELD(const QByteArray& cmd);
    bool SendRawQUELD(const QByteArray& cmd, int ticks);
    QByteArray SendQUELDOK(const QByteArray& cmd);
    // The commands that erase a gauge's readings ("IN", "CE", "CR") go out
    // only while a pass of the gauge gate is open (devicelink/GaugeGate.h);
    // without one they are refused here, before anything is written, and
    // counted in RefusedErases(). Each one sent is told to the pass.
    static bool ErasesReadings(const QByteArray& cmd);
    void OpenGate(std::function<void()> erased);
    void CloseGate();
    bool GateOpen() const { return m_gateOpen; }
    int RefusedErases() const { return m_refusedErases; }
    bool OutCmdStr(const QByteArray& text);
    int OutCmd();
    int OutRawStr(int count);
    void PutStringTickVal(const QByteArray& text);
    bool FlushBuf(bool clear);
    void StripCmd();
    bool SendESC();
    void SetCommandSpeed(int ticks);
    int GetCommandSpeed() const { return FCommandSpeed; }
    void SetVKTinS(const QByteArray& s) { FVKTinS = s; }
    void SetVKToutS(const QByteArray& s) { FVKToutS = s; }
    const QByteArray& GetVKTinS() const { return FVKTinS; }
    const QByteArray& GetVKToutS() const { return FVKToutS; }
    const QByteArray& GetVKTbufS() const { return FVKTbufS; }
    void SetVKTRealRead(bool on) { FVKTRealRead = on; }
    bool GetVKTRealRead() const { return FVKTRealRead; }
    void SetVKTPasswordSet(bool on) { FVKTPasswordSet = on; }
    bool GetVKTPasswordSet() const { return FVKTPasswordSet; }
    bool GetVKTVerifyDisabled() const { return FVKTVerifyDisabled; }
    bool GetVKTCommandInProgress() const { return FVKTCommandInProgress; }
    bool GetTimedOut() const { return FTimedOut; }
    quint32 GetSendTick() const { return FSendTick; }
    // While above 0, a reply wait also ends (as a time-out) once this many
    // ms passed without a byte from the gauge; its own limit still counts
    // from the send. For long replies that come at the line's pace.
    void SetReplySilenceMs(int ms) { m_replySilenceMs = ms > 0 ? ms : 0; }
    int ReplySilenceMs() const { return m_replySilenceMs; }
    int GetWaitState() const { return FWaitState; }
    // The file transfer sets vktWaitTimedOut so that received bytes stay
    // in the port's input queue for it.
    void SetWaitState(int state) { FWaitState = state; }
    int GetRawCount() const { return FRawCount; }

    // Trace and dispatch-log settings kept for the settings store, which
    // applies them to the port's trace and log itself.
    void SetVKTLogState(int v) { FVKTLogState = v; }
    void SetVKTLogSize(quint32 v) { FVKTLogSize = v; }
    void SetVKTTraceState(int v) { FVKTTraceState = v; }
    void SetVKTTraceSize(quint32 v) { FVKTTraceSize = v; }
    int GetVKTLogState() const { return FVKTLogState; }
    quint32 GetVKTLogSize() const { return FVKTLogSize; }
    int GetVKTTraceState() const { return FVKTTraceState; }
    quint32 GetVKTTraceSize() const { return FVKTTraceSize; }
    // Adds a user entry to the dispatch log (kept only while it is on).
    void AddLogEntry(const QString& text);

    // Fields kept here for the data module.
    int GetOpenCount() const { return FOpenCount; }
    void SetOpenCount(int n)
    {
        FOpenCount = n;
        if (n <= 0)
            m_gaugeSilent = false;  // the next job starts with a search of its own
    }
    bool GetPortOpenFlag() const { return FPortOpenFlag; }
    void SetPortOpenFlag(bool on) { FPortOpenFlag = on; }

    // ---- search, wake, unlock, sleep
    int SendByte(char b);
    int SuspendQUELD();
    int UnsuspendQUELD();
    int TryBaud(int baud);
    bool FindQUELD();
    bool GetQUELDFound() const { return FQUELDFound; }
    bool SetQUELDPassword();
    static bool CheckSN(const QByteArray& text) { return vktreply::CheckSN(text); }
    bool DisableVerify();
    bool EnableVerify();
    void ClearVerifyFlags();
    // True when the gauge acknowledged "PD" and announced the power-down.
    bool QUELDSleep();
    // "PD" to a gauge that is awake, then the wait for its power-down
    // notice: the gauge goes to sleep only after the notice, so whatever
    // is sent before it may be cut off in the middle. True when the notice
    // came.
    bool PowerDown();
    bool VKTsetQUELDbaud(char digit);
    const QByteArray& GetVKTSerialNumber() const { return FVKTSerialNumber; }
    const QByteArray& GetWakeChars() const { return FWakeChars; }

    // ---- status, version, typed queries
    // Reads the status registers. -1 when any of them was not read
    // (ERROR, no answer, a reply that is no hex number, a lost link): the
    // status is then unknown, the recording and programmed flags are
    // false, the needs-download flag is true and StatusProblem() names the
    // register and what came back. Nothing is counted as read then.
    int QUELDStatus();
    // The status byte (read when it is not known); -1 when unknown.
    int GetStatusByte();
    // Why the last status read failed ("UI26 answered ERROR"); empty when
    // it was read.
    const QString& StatusProblem() const { return FStatusProblem; }
    int GetChannel();
    // The memory size in bytes (the status read when it is not known). A
    // memory-kind query ("ME") that was not answered leaves the 512 KB of
    // the smallest memory and MemorySizeProblem() says why.
    quint32 GetMemorySize();
    const QString& MemorySizeProblem() const { return FMemorySizeProblem; }
    bool GetIsRecording();
    bool GetIsProgrammed();
    bool GetNeedsDownload();
    bool GetStatusGood() const { return FStatusGood; }
    int UpdateRevLevel();
    int GetRevLevel();
    int GetMajorVersion();
    int GetMinorVersion();
    bool GetIsDigitalXDCR();
    bool GetIsBisexualXDCR();
    QString GetVKTOSVerDate();
    int GetVKTBoardType();
    void SetRevLevel(int v) { FRevLevel = v; }
    void SetMajorVersion(int v) { FMajorVersion = v; }
    void SetMinorVersion(int v) { FMinorVersion = v; }
    void SetMemorySize(quint32 v) { FMemorySize = v; }
    void SetStatusByte(int v) { FStatusByte = v; }
    void SetIsRecording(bool v) { FIsRecording = v; }
    void SetIsProgrammed(bool v) { FIsProgrammed = v; }
    void SetNeedsDownload(bool v) { FNeedsDownload = v; }
    void SetStatusGood(bool good);
    void SetVKTBoardType(int v) { FVKTBoardType = v; }
    void SetVKTOSVerDate(const QString& s) { FVKTOSVerDate = s; }
    float GetQUELDFloat(const QByteArray& cmd, float defaultValue);
    float GetQUELDPressure(const QByteArray& cmd, float defaultValue, int units);
    // Seconds since midnight; 0 when the query failed, -1 for a reply
    // that is no time.
    qint32 GetQUELDTime(const QByteArray& cmd);
    // Day number from 1 January 1600; 0 when the query failed, -1 for a
    // reply that is no date.
    qint32 GetQUELDDate(const QByteArray& cmd);
    static int CheckNib(char c) { return vktreply::CheckNib(c); }

    // ---- COM port records (kept in ComPortRecords)
    ComPortRecords& Records() { return FRecords; }
    const ComPortRecords& Records() const { return FRecords; }
    VKTPortList& GetPortList() { return FRecords.GetPortList(); }
    const VKTPortList& GetPortList() const { return FRecords.GetPortList(); }
    bool AddPortDataFull(int index) { return FRecords.AddPortDataFull(index); }
    static int CheckComNumber(const QString& text) { return ComPortRecords::CheckComNumber(text); }
    int PortOffset(int portNumber) const { return FRecords.PortOffset(portNumber); }
    VKTCOMPortData* PortData(int portNumber) const { return FRecords.PortData(portNumber); }
    vktCOMTYPE COMType(int portNumber) const { return FRecords.COMType(portNumber); }
    vktCOMTYPE GetCurCOMType() const;  // the link type of the port in use
    // The link type shown for port n (the status bar, the port table): its
    // record's, or what the gauge's answer on it told (ShownType).
    vktCOMTYPE ShownCOMType(int portNumber) const;
    QString CurCOMTypeName() const { return COMTypeName(GetCurCOMType()); }
    static QString COMTypeName(int type) { return ComPortRecords::COMTypeName(type); }
    bool GetIsLairdBase() const { return ComPortRecords::IsLairdBase(GetCurCOMType()); }
    bool GetIsLairdRemote() const { return ComPortRecords::IsLairdRemote(GetCurCOMType()); }
    // Tests the ports (through the port map), then SetSelected; stateOf
    // as for ComPortRecords::CheckComPorts.
    int CheckComPorts(int selectedPort, const ComPortRecords::StateOf& stateOf = {});
    // The SCADA line and the open port exist without a test.
    bool DoesPortExist(int portNumber);
    int SetSelected(int portNumber) { return FRecords.SetSelected(portNumber); }
    void SetVKTmaxCOMport(int n) { FRecords.SetVKTmaxCOMport(n); }
    int GetVKTmaxCOMport() const { return FRecords.GetVKTmaxCOMport(); }
    // A SCADA line that is the port in use closes it (no lease stays).
    void SetSCADANumber(int portNumber);
    int GetSCADANumber() const { return FRecords.GetSCADANumber(); }

signals:
    void PortOpened();
    void PortClosed();
    // The device went away; the port is closed already.
    void PortLost(const QString& message);
    // Bytes wait in the port's input queue (count: how many).
    void TriggerAvail(int count);

private:
    // Lengthens the running answer wait by the line's drain time (scope).
    struct LineWait {
        explicit LineWait(TVKTComPort& p);
        ~LineWait();
        TVKTComPort& port;
        int interval;
        int extraMs = 0;
    };
    // Sends a status query and reads its reply as a hex byte; false (and
    // FStatusProblem set) when it was not read.
    bool ReadStatusRegister(const char* cmd, int* value);
    void VKTTriggerAvail(int count);
    void VKTCOMTimerTimer();
    void ReadAllBytes(bool wakeMapping);
    void ByteFound();
    void WaitForEnd();
    // Ends an exchange whose bytes were not sent (a Cancel); returns 0.
    int endUnsent();
    // Ends an exchange with a gauge marked silent, unsent and timed out;
    // returns 0.
    int endUnanswered();
    bool SetPassword();
    bool sendSerialQuery();
    void onPortLost(const QString& message);
    bool waitEnded() const;
    bool silenceEnded() const;
    // After an acknowledged "PD": waits (bounded) for the power-down notice.
    bool waitPowerDownNotice();
    // Before a command goes out: a gauge this program put to sleep is
    // searched for (woken) first; the command to send is kept.
    void wakeIfSleptByUs();
    // The gauge took "PD" (its notice came, or its OK was read).
    void wentToSleep();

    platform::SerialPort* m_port = nullptr;
    platform::PortMap* m_portMap = nullptr;
    int m_comNumber = 0;
    QString m_lastOpenError;
    bool m_reportLost = true;
    bool m_cancelled = false;
    bool m_gaugeSilent = false;
    QByteArray m_silentAfter;
    bool m_awake = false;
    bool m_sleptByUs = false;

    quint32 FSendTick = 0;
    quint32 m_lastByteTick = 0;
    int m_replySilenceMs = 0;
    QByteArray FVKTinS;
    QByteArray FVKTbufS;
    QByteArray FVKToutS;
    QByteArray FVKTSerialNumber;
    bool m_gateOpen = false;
    std::function<void()> m_gateErased;
    int m_refusedErases = 0;
    QString FVKTOSVerDate;
    int FRevLevel = 0;
    int FCommandSpeed = 54;
    int FMajorVersion = 0;
    int FMinorVersion = 0;
    int FVKTLogState = 0;
    int FRawCount = 0;
    quint32 FVKTLogSize = 50000;
    int FVKTTraceState = 0;
    quint32 FVKTTraceSize = 10000;
    int FStatusByte = -1;
    QString FStatusProblem;
    int FChannel = 0;
    quint32 FMemorySize = 0;
    QString FMemorySizeProblem;
    bool FNeedsDownload = false;
    bool FIsRecording = false;
    bool FIsProgrammed = false;
    bool FStatusGood = false;
    int FVKTBoardType = 0;
    bool FPortOpenFlag = false;
    bool FQUELDFound = false;
    bool FVKTRealRead = true;
    bool FVKTCommandInProgress = false;
    bool FTimedOut = false;
    bool FVKTPasswordSet = false;
    bool FVKTVerifyDisabled = false;
    bool FIsDigitalXDCR = false;
    bool FIsBisexualXDCR = false;
    QByteArray FWakeChars = "-_}|{";
    int FOpenCount = 0;
    ComPortRecords FRecords;
    QTimer* FCOMTimer = nullptr;
    int FWaitState = vktWaitIdle;
};
