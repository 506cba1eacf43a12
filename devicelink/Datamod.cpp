/*
 * Owns the serial port object, the file transfer and the packet reader, and lends the port to
 * actions through counted leases. The first lease opens the port, later ones raise the count, and
 * when the count is back at zero a timer closes the port unless a new lease stops it first. Text
 * commands pass through thin forwarding methods that convert between QString and Latin-1 bytes.
 * Port choice, fallback and baud rates are cached here and mirrored into the entries of the port
 * list. A port list marked stale by the close is rebuilt later, by an idle poll.
 */
#include "devicelink/Datamod.h"

#include "devicelink/FileAssoc.h"
#include "devicelink/HostServices.h"
#include "devicelink/PortChoice.h"
#include "devicelink/UsbIdent.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/RealTime.h"
#include "platform/DataPacket.h"
#include "platform/FileTransfer.h"
#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "recording/HexArray.h"
#include "recording/XModemArray.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>
#include <QTimer>

// Set by the first module constructed and cleared by that same module's destructor; a further
// module leaves it alone.
TVKTModule* VKTModule = nullptr;

RunState& host::Run()
{
    if (VKTModule)
        return VKTModule->Run;
    // Stands in until a module exists. A reference taken before then goes on naming this object,
    // not the module's Run, so fetch it anew after start-up.
    static RunState beforeModule;
    return beforeModule;
}

settings::Values& settings::Current()
{
    if (VKTModule)
        return VKTModule->Settings;
    // Before the data module exists (and in tools without one): the
    // initial settings.
    static Values initial;
    return initial;
}

namespace {

// Generous safety limit of the close wait: the close timer itself ends it.
constexpr quint32 kCloseWaitLimitMs = 4 * TVKTModule::CloseTimerMs;

// Characters outside Latin-1 do not survive this conversion, so text for the gauge must keep to
// that set.
QByteArray latin1(const QString& s)
{
    return s.toLatin1();
}

// The module whose gauge sleeps while a person is kept waiting: the last
// one made.
TVKTModule*& PersonWaitModule()
{
    // Returned by reference, so the constructor and destructor assign through the call.
    static TVKTModule* m = nullptr;
    return m;
}
}  // namespace

// ---- PortLease ----

PortLease::PortLease(TVKTModule& module)
{
    // The result is dropped here: when the port can't be opened the lease simply stays empty, and
    // its release does nothing.
    Acquire(module);
}

PortLease::~PortLease()
{
    Release();
}

// A move hands over the lease and its awake hold without touching the module's counters: there is
// still one lease, with one hold. Emptying the source keeps its destructor from giving the port
// back a second time.
PortLease::PortLease(PortLease&& other) noexcept : m_module(other.m_module), m_holdAwake(other.m_holdAwake)
{
    other.m_module = nullptr;
    other.m_holdAwake = false;
}

PortLease& PortLease::operator=(PortLease&& other) noexcept
{
    // Without this test a self-move would release the port and then copy the emptied fields.
    if (this != &other) {
        Release();
        m_module = other.m_module;
        m_holdAwake = other.m_holdAwake;
        other.m_module = nullptr;
        other.m_holdAwake = false;
    }
    return *this;
}

// A lease counts once however often it is acquired, so one release is enough. The module is
// recorded after the open has succeeded, which keeps a failed lease empty.
bool PortLease::Acquire(TVKTModule& module)
{
    if (m_module)
        return true;
    if (!module.AcquirePort())
        return false;
    m_module = &module;
    module.leaseObjectAdded();
    return true;
}

bool PortLease::Renew(TVKTModule& module)
{
    // The port can be closed under a lease that is still held, for instance by ClosePortNow. The
    // old lease is then given up before a new one is taken, so that the lease count stays right;
    // an awake hold is lost with it.
    if (m_module && module.GetPortOpen())
        return true;
    Release();
    return Acquire(module);
}

void PortLease::HoldAwake()
{
    // The flag limits each lease to one count in m_awakeHolds; while that total is above zero,
    // RestGauge leaves the gauge awake.
    if (m_module && !m_holdAwake) {
        m_holdAwake = true;
        ++m_module->m_awakeHolds;
    }
}

void PortLease::Release()
{
    // This lease's own hold must go first, as RestGauge does nothing while any hold remains.
    // RestGauge in turn must come before ReleaseAwake, because it needs the port open and the
    // module pointer set. Holds of other leases still keep the gauge awake.
    if (m_module && m_holdAwake) {
        m_holdAwake = false;
        --m_module->m_awakeHolds;
    }
    if (m_module)
        m_module->RestGauge();
    ReleaseAwake();
}

void PortLease::ReleaseAwake()
{
    // Gives the port back without putting the gauge to sleep first.
    TVKTModule* m = m_module;
    if (!m)
        return;
    if (m_holdAwake) {
        m_holdAwake = false;
        --m->m_awakeHolds;
    }
    // Cleared before the module is called, so a nested release of this lease finds it empty and
    // cannot lower the counts twice.
    m_module = nullptr;
    m->leaseObjectRemoved();
    m->ReleasePort();
}

// ---- Construction ----

TVKTModule::TVKTModule(QObject* owner) : QObject(owner)
{
    VKTComPort1 = new TVKTComPort(this);
    // Whatever waits for a person, the gauge this module woke sleeps.
    PersonWaitModule() = this;
    // The hook captures no module but looks it up when called, so after the module's destruction
    // it finds null and does nothing.
    host::SetPersonWaitHook([] {
        if (TVKTModule* m = PersonWaitModule())
            m->RestGauge();
    });
    // These two signals keep PortOpenFlag in step with the port; OpenPort and ClosePortNow wait on
    // that flag.
    connect(VKTComPort1, &TVKTComPort::PortOpened, this, &TVKTModule::VKTComPortPortOpen);
    connect(VKTComPort1, &TVKTComPort::PortClosed, this, &TVKTModule::VKTComPortPortClose);
    VKTComPort1->SetVKTmaxCOMport(40);

    VKTTimer = new QTimer(this);
    VKTTimer->setSingleShot(true);
    VKTTimer->setTimerType(Qt::PreciseTimer);  // never earlier than 2500 ms
    VKTTimer->setInterval(CloseTimerMs);
    connect(VKTTimer, &QTimer::timeout, this, &TVKTModule::VKTTimerTimer);

    ApdProtocol = new platform::FileTransfer(this);
    ApdProtocol->SetProtocolType(platform::FileTransfer::Xmodem);
    ApdProtocol->SetFileMask(QStringLiteral("*.*"));
    ApdProtocol->SetBlockCheckMethod(platform::FileTransfer::bcChecksum);
    ApdProtocol->SetHandshakeRetry(20);
    ApdProtocol->SetHandshakeWait(18);
    ApdProtocol->SetFinishWait(0);
    ApdProtocol->SetTurnDelay(1000);
    ApdProtocol->SetOverhead(5);
    ApdProtocol->SetStatusInterval(10);
    ApdProtocol->SetAsciiEOLChar('\n');
    ApdProtocol->SetAsciiEOFTimeout(48);

    ApdDataPacket = new platform::DataPacket(this);
    // Packets, framed by a line feed and a carriage return, stay off until SetPacketEnabled
    // installs their handler.
    ApdDataPacket->SetEnabled(false);
    ApdDataPacket->SetStartString("\n");
    ApdDataPacket->SetEndString("\r");
    ApdDataPacket->SetPort(&VKTComPort1->Port());

    RadioEEPROMImage = new HexArray(256);
    StatusImage = new XModemArray(768);
    RealTimeParser = new RealTime();

    if (QCoreApplication::instance()) {
        // Entry 0 is the program itself, so a size above 1 means that real parameters were given.
        CommandLinePending = QCoreApplication::arguments().size() > 1;
        const QString exe = QCoreApplication::applicationFilePath();
        if (!exe.isEmpty()) {
            Run.ExePath = exe;
            Run.ProgramFolder = QFileInfo(exe).absolutePath() + u'/';
        }
    }
    if (const QString data = GetFolderPath(FolderLocalData); !data.isEmpty())
        Run.ProgramDataFolder = data + QStringLiteral("/QUELD/Kestrom/");
    if (!VKTModule)
        VKTModule = this;
}

TVKTModule::~TVKTModule()
{
    // Set first, because releasing TransferLease below calls RestGauge, which must not send a
    // sleep command while the module is going down.
    m_ending = true;
    if (PersonWaitModule() == this)
        PersonWaitModule() = nullptr;
    delete m_idleFilter;
    m_idleFilter = nullptr;
    VKTTimer->stop();
    DownloadCompletion = nullptr;
    // Assigning an empty lease releases the held one now, while the port object and the timer
    // still exist.
    TransferLease = PortLease();
    delete RadioEEPROMImage;
    RadioEEPROMImage = nullptr;
    delete StatusImage;
    StatusImage = nullptr;
    delete RealTimeParser;
    RealTimeParser = nullptr;
    if (VKTModule == this)
        VKTModule = nullptr;
}

// ---- Idle handlers ----

bool TVKTModule::FirstIdle()
{
    // Returns true while the first idle phase must go on, that is, while the command line runs or
    // a batch download is under way. The poll calls it again until it returns false.
    if (host::BatchMode() && !BatchDownload)
        host::mainWindow().CloseMainWindow();
    return CommandLineRunning || BatchDownload;
}

void TVKTModule::IdleRefresh()
{
    if (!host::Run().PortListStale)
        return;
    // Cleared before the rebuild, so a mark set while the menu is being built leads to another
    // rebuild instead of being lost.
    host::Run().PortListStale = false;
    host::mainWindow().BuildPortMenu();
}

void TVKTModule::InstallIdleHandlers()
{
    // A second call would otherwise start a second poll.
    if (m_idleFilter)
        return;
    // A light poll notices when there is idle work (the first idle phase,
    // a stale port list) and queues it behind whatever the event queue
    // holds, so it runs at the next idle moment; an idle program does no
    // more than the poll.
    auto* poll = new QTimer(this);
    m_idleFilter = poll;
    m_firstIdlePhase = true;
    poll->setInterval(IdlePollMs);
    connect(poll, &QTimer::timeout, this, [this] {
        // With a slow event queue several polls can pass before the queued work runs; this flag
        // keeps them from piling up more of it.
        if (m_idleQueued)
            return;
        if (!m_firstIdlePhase && !host::Run().PortListStale)
            return;
        m_idleQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_idleQueued = false;
            if (m_firstIdlePhase) {
                // Port list refreshes wait until the first phase has ended, as this branch returns
                // either way.
                if (!FirstIdle())
                    m_firstIdlePhase = false;
                return;
            }
            IdleRefresh();
        });
    });
    poll->start();
}

bool TVKTModule::IdleHandlersInstalled() const
{
    return m_idleFilter != nullptr;
}

// ---- Port lease ----

void TVKTModule::showLeaseCount()
{
    // The lease count goes to the fourth panel, which is skipped when the status bar has fewer.
    if (host::mainWindow().StatusPanelCount() > 3)
        host::mainWindow().SetStatusPanelText(3, QString::number(VKTComPort1->GetOpenCount()));
}

// Adds one lease, opening the port if it is the first. It opens the current COM number;
// fallbackPort is not tried here but becomes the current number after a failure, ready for the
// caller's next try.
bool TVKTModule::OpenPort(int fallbackPort)
{
    TVKTComPort* c = VKTComPort1;
    // A count left over from a port that has since closed would make the code below skip the
    // opening.
    if (!c->GetOpen())
        c->SetOpenCount(0);
    if (c->GetOpenCount() == 0) {
        const int n = c->ComNumber();
        // For the SCADA connection a port that doesn't exist ends the attempt here, without a
        // message and with the COM number unchanged.
        if ((settings::Current().AllowSCADA && c->GetCurCOMType() == vktSCADA) || n == SCADAPort) {
            if (!c->DoesPortExist(n))
                return false;
        }
        // A port released moments ago may still be open, waiting for its close timer. Stopping the
        // timer lets this lease go on using it without reopening.
        VKTTimer->stop();
        if (!c->GetOpen()) {
            c->SetPortOpenFlag(false);
            c->SetOpen(true);
            if (c->GetOpen()) {
                // The flag is set by the PortOpened signal. If it doesn't come within OpenWaitMs
                // the lease still counts, since the result rests on GetOpen.
                platform::WaitUntil([c] { return c->GetPortOpenFlag(); }, OpenWaitMs);
            } else {
                // The reason is fetched before the port is closed and renumbered.
                const QString why = c->LastOpenError();
                c->SetOpen(false);
                c->SetPortOpenFlag(false);
                c->SetComNumber(fallbackPort);
                if (fallbackPort != 0 && !why.isEmpty())
                    host::prompts().Message(why, QString(), host::Icon::Error);
            }
        }
    }
    // Counted on success alone, so each successful call needs exactly one ReleasePort and a failed
    // one needs none.
    if (c->GetOpen())
        c->SetOpenCount(c->GetOpenCount() + 1);
    showLeaseCount();
    c->ClearVerifyFlags();
    return c->GetOpen();
}

bool TVKTModule::AcquirePort()
{
    TVKTComPort* c = VKTComPort1;
    const int n = c->ComNumber();
    bool opened = false;
    // Two tries with swapped roles. With COM5 current and selected and COM3 as fallback, the first
    // call tries 5 and on failure makes 3 current; the second tries 3 and then marks it as
    // selected. If 3 fails too, n puts 5 back.
    if (UseAsFallback && GetSelectedPort() != GetFallbackPort())
        opened = OpenPort(GetFallbackPort());
    if (!opened) {
        opened = OpenPort(n);
        if (opened && UseAsFallback)
            SetSelectedPort(c->ComNumber());
    }
    // With no port chosen the open has nothing to say of itself: every
    // action that needs the gauge is told here, and how to choose one.
    if (!opened && NoPortChosen())
        host::prompts().Message(devicelink::NoPortChosenText(), QString(), host::Icon::Error);
    // A radio unit is addressed once, until RadioUnitFound is set. An address of 0 means none is
    // configured; otherwise the unit counts as found when SetRadioDestination returns the very
    // address asked for.
    if (opened && (host::Run().RadioUnitSelect == 1 || host::Run().RadioUnitSelect == 2) && !host::Run().RadioUnitFound) {
        const int address = host::Run().RadioUnitSelect == 1 ? settings::Current().Client1RadioMAC : settings::Current().Client2RadioMAC;
        if (address == 0)
            host::Run().RadioUnitFound = false;
        else
            host::Run().RadioUnitFound = SetRadioDestination(address) == address;
    }
    return opened;
}

bool TVKTModule::NoPortChosen() const
{
    return VKTComPort1->ComNumber() <= 0;
}

void TVKTModule::ReleasePort()
{
    TVKTComPort* c = VKTComPort1;
    // On the SCADA port the count stops at 1 instead of 0, so an ordinary release never starts its
    // close timer.
    if (settings::Current().AllowSCADA && IsSCADAPort(c->ComNumber())) {
        if (c->GetOpenCount() > 1)
            c->SetOpenCount(c->GetOpenCount() - 1);
    } else {
        if (c->GetOpenCount() > 0)
            c->SetOpenCount(c->GetOpenCount() - 1);
        showLeaseCount();
    }
    // Status and password are forgotten at every release, even while other leases remain, so the
    // next user of the port establishes them again.
    c->SetStatusGood(false);
    c->SetVKTPasswordSet(false);
    // The port is not closed here: the timer leaves time for the next action to take it over while
    // it is open.
    if (c->GetOpenCount() <= 0 && c->GetOpen())
        VKTTimer->start();
}

bool TVKTModule::ClosePortNow()
{
    TVKTComPort* c = VKTComPort1;
    // Drops all leases at once, whatever their number; the ReleasePort below then finds a count of
    // zero and starts the close timer.
    c->SetOpenCount(0);
    ReleasePort();
    if (c->GetOpen()) {
        // The close itself still comes from the timer, so this takes about its full interval. A
        // new lease taken meanwhile raises the count and ends the wait with the port open.
        platform::WaitUntil(
            [c] { return !c->GetPortOpenFlag() || !c->GetOpen() || c->GetOpenCount() > 0; },
            kCloseWaitLimitMs);
    }
    return false;
}

void TVKTModule::VKTTimerTimer()
{
    VKTTimer->stop();
    TVKTComPort* c = VKTComPort1;
    // A lease may have been taken since the timer was started; then the port stays open.
    if (c->GetOpenCount() <= 0) {
        c->SetOpenCount(0);
        if (c->GetOpen())
            c->SetOpen(false);
        c->SetPortOpenFlag(false);
        // Makes the idle poll rebuild the port menu.
        host::Run().PortListStale = true;
    }
}

void TVKTModule::VKTComPortPortOpen()
{
    VKTComPort1->SetPortOpenFlag(true);
    emit PortOpened();
}

void TVKTModule::VKTComPortPortClose()
{
    VKTComPort1->SetPortOpenFlag(false);
    emit PortClosed();
}

// ---- Command facade ----

QString TVKTModule::SendQUELDOK(const QString& command)
{
    return QString::fromLatin1(VKTComPort1->SendQUELDOK(latin1(command)));
}

bool TVKTModule::SendQUELD(const QString& command)
{
    return VKTComPort1->SendQUELD(latin1(command));
}

bool TVKTModule::SendQUELD(const QString& command, int ticks)
{
    return VKTComPort1->SendQUELD(latin1(command), ticks);
}

bool TVKTModule::SendRawQUELD(const QString& command, int ticks)
{
    return VKTComPort1->SendRawQUELD(latin1(command), ticks);
}

void TVKTModule::SetVKTinS(const QString& text) { VKTComPort1->SetVKTinS(latin1(text)); }
void TVKTModule::SetVKToutS(const QString& text) { VKTComPort1->SetVKToutS(latin1(text)); }
void TVKTModule::SetVKToutS(const QByteArray& bytes) { VKTComPort1->SetVKToutS(bytes); }
QString TVKTModule::GetVKTinS() const { return QString::fromLatin1(VKTComPort1->GetVKTinS()); }
QString TVKTModule::GetVKToutS() const { return QString::fromLatin1(VKTComPort1->GetVKToutS()); }

QString TVKTModule::GetVKTSerialNumber() const
{
    return QString::fromLatin1(VKTComPort1->GetVKTSerialNumber());
}

float TVKTModule::GetQUELDFloat(const QString& command, float defaultValue)
{
    return VKTComPort1->GetQUELDFloat(latin1(command), defaultValue);
}

float TVKTModule::GetQUELDPressure(const QString& command, float defaultValue, int units)
{
    return VKTComPort1->GetQUELDPressure(latin1(command), defaultValue, units);
}

int TVKTModule::GetQUELDTime(const QString& command) { return VKTComPort1->GetQUELDTime(latin1(command)); }
int TVKTModule::GetQUELDDate(const QString& command) { return VKTComPort1->GetQUELDDate(latin1(command)); }
int TVKTModule::GetStatusByte() { return VKTComPort1->GetStatusByte(); }
int TVKTModule::QUELDStatus() { return VKTComPort1->QUELDStatus(); }
int TVKTModule::GetMemorySize() { return int(VKTComPort1->GetMemorySize()); }
bool TVKTModule::GetIsRecording() { return VKTComPort1->GetIsRecording(); }
bool TVKTModule::GetIsProgrammed() { return VKTComPort1->GetIsProgrammed(); }
void TVKTModule::SetStatusGood(bool good) { VKTComPort1->SetStatusGood(good); }
int TVKTModule::GetRevLevel() { return VKTComPort1->GetRevLevel(); }
void TVKTModule::SetRevLevel(int level) { VKTComPort1->SetRevLevel(level); }
int TVKTModule::GetMajorVersion() { return VKTComPort1->GetMajorVersion(); }
int TVKTModule::GetMinorVersion() { return VKTComPort1->GetMinorVersion(); }
bool TVKTModule::VKTsetQUELDbaud(char digit) { return VKTComPort1->VKTsetQUELDbaud(digit); }
bool TVKTModule::FindQUELD() { return VKTComPort1->FindQUELD(); }
bool TVKTModule::SetQUELDPassword() { return VKTComPort1->SetQUELDPassword(); }
void TVKTModule::SetVKTPasswordSet(bool set) { VKTComPort1->SetVKTPasswordSet(set); }
void TVKTModule::ClearVerifyFlags() { VKTComPort1->ClearVerifyFlags(); }
bool TVKTModule::DisableVerify() { return VKTComPort1->DisableVerify(); }
bool TVKTModule::EnableVerify() { return VKTComPort1->EnableVerify(); }
int TVKTModule::UnsuspendQUELD() { return VKTComPort1->UnsuspendQUELD(); }
bool TVKTModule::QUELDSleep() { return VKTComPort1->QUELDSleep(); }

bool TVKTModule::RestGauge()
{
    // Puts the gauge to sleep if it is awake and nothing is using it. True also means that there
    // was nothing to do; false can come from a failed sleep command alone.
    TVKTComPort& port = *VKTComPort1;
    if (m_ending || m_awakeHolds > 0 || !port.GaugeAwake() || !port.GetOpen() || port.GaugeSilent() || port.Cancelled() ||
        port.GetVKTCommandInProgress())
        return true;
    // A transfer reads the port itself; a live stream ends with its own
    // commands.
    if (ApdProtocol->InProgress() || ApdDataPacket->Enabled() || GetRealTimeGraphActive())
        return true;
    return QUELDSleep();
}
void TVKTModule::PutStringTickVal(const QString& text) { VKTComPort1->PutStringTickVal(latin1(text)); }
void TVKTModule::PutStringTickVal(const QByteArray& bytes) { VKTComPort1->PutStringTickVal(bytes); }

int TVKTModule::WaitForMultiString(const QString& texts, int ticks, bool yield, bool ignoreCase,
                                   QChar separator, QByteArray* read)
{
    // Returns the 1-based place of the text found, or 0 on timeout or a closed port. With "OK|ERR"
    // split at "|", reading "xxERR" gives 2. The bytes taken so far are left in *read, in their
    // original case.
    if (read)
        read->clear();
    TVKTComPort* c = VKTComPort1;
    if (!c->GetOpen())
        return 0;
    QList<QByteArray> wanted;
    for (const QString& t : texts.split(separator)) {
        QByteArray b = latin1(t);
        wanted << (ignoreCase ? b.toLower() : b);
    }
    // The bytes are taken from the port's queue here, so the command
    // collector must leave them there meanwhile.
    const int oldState = c->GetWaitState();
    c->SetWaitState(vktWaitIdle);
    QByteArray got;
    int found = 0;
    const quint32 start = platform::GetTickCount();
    // A negative tick count becomes 0, which still allows one read, because the time is checked
    // after reading.
    const quint32 limit = quint32(qMax(0, ticks)) * quint32(platform::kPauseTickMs);
    for (;;) {
        QByteArray chunk = c->Port().Read();
        if (!chunk.isEmpty()) {
            if (read)
                *read += chunk;
            // Bytes are gathered across reads, so a text that arrives in two pieces is still
            // found. If several texts are present, the one listed first wins, not the one that
            // came first.
            got += ignoreCase ? chunk.toLower() : chunk;
            for (int i = 0; i < wanted.size() && !found; ++i)
                if (!wanted[i].isEmpty() && got.contains(wanted[i]))
                    found = i + 1;
            if (found)
                break;
        }
        if (platform::TicksElapsed(start, limit) || !c->GetOpen())
            break;
        // With yield the program's events go on running, so other code may act on the port
        // meanwhile. Without it the wait blocks on the device, or sleeps briefly when there is
        // none, to avoid spinning.
        if (yield) {
            platform::PumpEvents(10);
        } else if (QIODevice* io = c->Port().Device()) {
            io->waitForReadyRead(10);
        } else {
            QThread::msleep(1);
        }
    }
    // Every way out of the loop leads here, so the collector gets its state back after a timeout
    // too.
    c->SetWaitState(oldState);
    return found;
}

bool TVKTModule::FlushBuf(bool clear) { return VKTComPort1->FlushBuf(clear); }
void TVKTModule::FlushInBuffer() { VKTComPort1->Port().FlushIn(); }
void TVKTModule::FlushOutBuffer() { VKTComPort1->Port().FlushOut(); }
int TVKTModule::GetComNumber() const { return VKTComPort1->ComNumber(); }

bool TVKTModule::SetComNumber(int number)
{
    TVKTComPort* c = VKTComPort1;
    if (number == c->ComNumber())
        return true;
    if (m_leaseObjects > 0)
        return false;  // an action holds the port: it keeps its port
    // An open port is closed, renumbered and opened again. True means that the number was changed,
    // not that the reopening worked; callers who need the port must check GetOpen, as
    // EnableAdvancedMenus does.
    const bool wasOpen = c->GetOpen();
    if (wasOpen) {
        c->SetPortOpenFlag(false);
        c->SetOpen(false);
    }
    c->SetComNumber(number);
    if (wasOpen)
        c->SetOpen(true);
    return true;
}

bool TVKTModule::GetPortOpen() const { return VKTComPort1->GetOpen(); }

void TVKTModule::SetPortOpen(bool open)
{
    // Cleared at once rather than when the PortClosed signal arrives, so nobody waiting on the
    // flag sees a stale value. The lease count is not changed here.
    if (!open)
        VKTComPort1->SetPortOpenFlag(false);
    VKTComPort1->SetOpen(open);
}

void TVKTModule::SetAutoOpen(bool on)
{
    // The port is opened only through the lease; there is no automatic
    // opening on first use to switch.
    (void)on;
}

int TVKTModule::GetOpenCount() const { return VKTComPort1->GetOpenCount(); }
void TVKTModule::SetOpenCount(int count) { VKTComPort1->SetOpenCount(count < 0 ? 0 : count); }
bool TVKTModule::GetPortOpenFlag() const { return VKTComPort1->GetPortOpenFlag(); }
void TVKTModule::SetPortOpenFlag(bool on) { VKTComPort1->SetPortOpenFlag(on); }
bool TVKTModule::GetVKTRealRead() const { return VKTComPort1->GetVKTRealRead(); }
void TVKTModule::SetVKTRealRead(bool on) { VKTComPort1->SetVKTRealRead(on); }
void TVKTModule::SetCommandSpeed(int ticks) { VKTComPort1->SetCommandSpeed(ticks); }
QString TVKTModule::GetProtocolFileName() const { return ApdProtocol->FileName(); }
void TVKTModule::SetProtocolFileName(const QString& name) { ApdProtocol->SetFileName(name); }
int TVKTModule::GetProtocolType() const { return ApdProtocol->GetProtocolType(); }
void TVKTModule::SetProtocolType(int type) { ApdProtocol->SetProtocolType(type); }

void TVKTModule::StartReceive()
{
    ApdProtocol->SetPort(&VKTComPort1->Port());
    ApdProtocol->StartReceive();
}

TVKTModule::ProtocolFinishHandler TVKTModule::SetProtocolFinish(ProtocolFinishHandler handler)
{
    return ApdProtocol->SetOnProtocolFinish(std::move(handler));
}

void TVKTModule::SetPacketEnabled(bool on)
{
    // The handler goes in first, so that the first packet already has a receiver.
    if (on)
        InstallPacketHandler();
    ApdDataPacket->SetEnabled(on);
}

// ---- Port and baud accessors ----

int TVKTModule::GetSelectedPort() const
{
    return m_selectedPort;
}

void TVKTModule::SetSelectedPort(int port)
{
    if (port != m_selectedPort)
        markSelectedPort(port);
}

void TVKTModule::markSelectedPort(int port)
{
    // The cached number and the marks in the list change together: SetBaud finds its entry by the
    // mark, GetBaud by the number.
    m_selectedPort = port;
    VKTPortList& list = VKTComPort1->GetPortList();
    for (int i = 0; i < list.Count(); ++i)
        if (VKTCOMPortData* d = list.Objects(i))
            d->SetSelected(d->PortNumber() == port);
}

int TVKTModule::GetFallbackPort()
{
    // -1 means not looked up yet. A search that finds no fallback returns 0 without caching it, so
    // a list filled later is searched again.
    if (m_fallbackPortCache != -1)
        return m_fallbackPortCache;
    const VKTPortList& list = VKTComPort1->GetPortList();
    for (int i = 0; i < list.Count(); ++i)
        if (const VKTCOMPortData* d = list.Objects(i); d && d->Fallback()) {
            m_fallbackPortCache = d->PortNumber();
            return m_fallbackPortCache;
        }
    return 0;
}

void TVKTModule::SetFallbackPort(int port)
{
    if (port == m_fallbackPortCache)
        return;
    m_fallbackPortCache = port;
    VKTPortList& list = VKTComPort1->GetPortList();
    for (int i = 0; i < list.Count(); ++i)
        if (VKTCOMPortData* d = list.Objects(i))
            d->SetFallback(d->PortNumber() == port);
}

// The place of a rate in BaudTable, which is what port entries store; -1 for a rate not in the
// table, which the setters ignore.
int TVKTModule::BaudIndex(int rate) const
{
    for (int i = 0; i < int(BaudTable.size()); ++i)
        if (BaudTable[size_t(i)] == rate)
            return i;
    return -1;
}

int TVKTModule::GetBaud() const
{
    // A rate set through SetBaud comes first, then the selected port's entry. The answer is 0 when
    // no port is selected or its index lies outside 0 to 9.
    if (m_baudCache != -1)
        return m_baudCache;
    const int selected = GetSelectedPort();
    const VKTCOMPortData* d = selected > 0 ? VKTComPort1->PortData(selected) : nullptr;
    if (!d || d->BaudIndex() < 0 || d->BaudIndex() > 9)
        return 0;
    return BaudTable[size_t(d->BaudIndex())];
}

void TVKTModule::SetBaud(int rate)
{
    const int index = BaudIndex(rate);
    if (index < 0 || rate == m_baudCache)
        return;
    m_baudCache = rate;
    VKTPortList& list = VKTComPort1->GetPortList();
    for (int i = 0; i < list.Count(); ++i)
        if (VKTCOMPortData* d = list.Objects(i); d && d->Selected())
            d->SetBaudIndex(index);
}

int TVKTModule::GetDefaultBaud() const
{
    if (m_defaultBaudCache != -1)
        return m_defaultBaudCache;
    const int selected = GetSelectedPort();
    const VKTCOMPortData* d = selected > 0 ? VKTComPort1->PortData(selected) : nullptr;
    if (!d || d->DefaultBaudIndex() < 0 || d->DefaultBaudIndex() > 9)
        return 0;
    return BaudTable[size_t(d->DefaultBaudIndex())];
}

void TVKTModule::SetDefaultBaud(int rate)
{
    const int index = BaudIndex(rate);
    if (index < 0 || rate == m_defaultBaudCache)
        return;
    m_defaultBaudCache = rate;
    VKTPortList& list = VKTComPort1->GetPortList();
    for (int i = 0; i < list.Count(); ++i)
        if (VKTCOMPortData* d = list.Objects(i); d && d->Selected())
            d->SetDefaultBaudIndex(index);
    // Unlike SetBaud, which just records the rate, this also applies it to the port.
    VKTComPort1->SetBaud(rate);
}

bool TVKTModule::IsSCADAPort(int port) const
{
    return VKTComPort1->GetCurCOMType() == vktSCADA && settings::Current().AllowSCADA && port == SCADAPort;
}

// ---- Other facade operations ----

void TVKTModule::EnableAdvancedMenus()
{
    host::mainWindow().EnableAdvancedMenuItems();
    TVKTComPort* c = VKTComPort1;
    const int selected = GetSelectedPort();
    const bool wasOpen = c->GetOpen();
    // SetComNumber returns true even if the reopening failed, so a port that was open and now is
    // not shows the failure.
    if (selected != c->ComNumber() && SetComNumber(selected) && wasOpen && !c->GetOpen()) {
        // The port could not be opened again under its new number.
        const QString why = c->LastOpenError();
        c->SetComNumber(0);
        if (!why.isEmpty())
            host::prompts().Message(why, QString(), host::Icon::Error);
    }
    host::mainWindow().ShowPortStatus();
}

void TVKTModule::ViewDataGraph(int kind)
{
    if (m_realTimeGraphActive) {
        host::prompts().Message(QStringLiteral("Can't view data graph while Real-time Graph is active."),
                                QString());
        return;
    }
    host::dataWindow().ShowGraph(kind);
}

// Bits 0 to 4 count one channel each, 0x20 two, 0x40 four and 0x80 two. So 0x23 gives 1 + 1 + 2 =
// 4, and 0xFF gives 13.
int TVKTModule::ChannelCount(int mask)
{
    int n = 0;
    for (int bit = 0; bit < 5; ++bit)
        if (mask & (1 << bit))
            ++n;
    if (mask & 0x20)
        n += 2;
    if (mask & 0x40)
        n += 4;
    if (mask & 0x80)
        n += 2;
    return n;
}

int TVKTModule::TotalChannelCount()
{
    return ChannelCount(VKTComPort1->GetChannel()) * RadioUnitCount();
}

// Position counts from 1, and both digits must lie within the text. In "A1F", position 1 gives 161
// (A1) and position 2 gives 31 (1F). Lower-case digits are not accepted and give -1, like any
// other character.
int TVKTModule::HexPairToByte(const QString& text, int position)
{
    if (position < 1 || text.size() < position + 1)
        return -1;
    static const QString digits = QStringLiteral("0123456789ABCDEF");
    const int hi = int(digits.indexOf(text[position - 1]));
    const int lo = int(digits.indexOf(text[position]));
    if (hi < 0 || lo < 0)
        return -1;
    return hi * 16 + lo;
}

// ---- File associations ----

devicelink::FileAssociations& TVKTModule::Associations()
{
    if (!m_assoc)
        m_assoc = std::make_unique<devicelink::FileAssociations>();
    // Passed on at each use, so a changed Run.ExePath, or an object replaced by
    // SetAssociationsDataHome, gets the right path.
    m_assoc->SetExePath(Run.ExePath);
    return *m_assoc;
}

void TVKTModule::SetAssociationsDataHome(const QString& dataHome)
{
    m_assoc = std::make_unique<devicelink::FileAssociations>(dataHome);
}

void TVKTModule::CheckFileAssociations()
{
    Associations().CheckAll(settings::Current().VN2FileAssociation, settings::Current().DLDFileAssociation, settings::Current().UDFileAssociation,
                            settings::Current().OSXFileAssociation);
}

bool TVKTModule::FileAssociation(const QString& extension, bool write)
{
    return Associations().FileAssociation(extension, write);
}

bool TVKTModule::RemoveFileAssociation(const QString& extension)
{
    return Associations().RemoveFileAssociation(extension);
}

// ---- USB identification ----

void TVKTModule::SetUsbEnumerator(devicelink::UsbPortEnumerator* e)
{
    // The enumerator is not owned and must outlive its use here. Results held from the previous
    // one are dropped.
    m_usbEnum = e;
    m_usbShareHeld = false;
    m_usbShared.clear();
}

void TVKTModule::ShareUsbScan(bool on)
{
    // Switching the sharing, on or off, discards the held scan, so calling this again with true
    // forces a fresh one.
    m_usbShare = on;
    m_usbShareHeld = false;
    m_usbShared.clear();
}

const std::vector<devicelink::UsbPortInfo>& TVKTModule::sharedUsbPorts()
{
    // Scans at the first request and then repeats that answer; ports plugged in later don't show
    // until the held scan is dropped.
    if (!m_usbShareHeld) {
        m_usbShared = UsbEnumerator().Ports();
        m_usbShareHeld = true;
    }
    return m_usbShared;
}

devicelink::UsbPortEnumerator& TVKTModule::UsbEnumerator()
{
    // An enumerator that was set takes precedence; the system's own is made at first need and
    // kept.
    if (m_usbEnum)
        return *m_usbEnum;
    if (!m_systemUsbEnum) {
        TVKTComPort* c = VKTComPort1;
        m_systemUsbEnum = std::make_unique<devicelink::SystemUsbPortEnumerator>(
            [c](const QString& path) {
                // Turns a device path into its COM name by the port map; a path without a number
                // gives an empty name.
                const int n = c->PortMap().NumberFor(path);
                return n > 0 ? COMPortName(n) : QString();
            });
    }
    return *m_systemUsbEnum;
}

bool TVKTModule::IdentifyUSBPort(int port)
{
    TVKTComPort* c = VKTComPort1;
    // The SCADA connection in use is not looked up among the USB devices.
    if (settings::Current().AllowSCADA && c->GetCurCOMType() == vktSCADA && c->ComNumber() == port)
        return false;
    const devicelink::UsbIdentification r = devicelink::IdentifyUsbPort(
        port, m_usbScanDepth > 0 ? m_usbScan : m_usbShare ? sharedUsbPorts() : UsbEnumerator().Ports(), UsbIdent);
    // The name is kept even when the port was not identified, provided that some candidate was
    // seen.
    if (r.anyCandidate)
        USBDeviceName = r.deviceName;
    if (r.found) {
        // Fills in a link type that is still unknown; one already known is not overwritten.
        if (VKTCOMPortData* d = c->PortData(port); d && d->PortNumber() == port &&
                                                   d->COMType() == vktUNKNOWN)
            d->SetCOMType(r.linkType);
    }
    return r.found;
}

TVKTModule::UsbScanScope::UsbScanScope(TVKTModule* m) : m_(m)
{
    if (!m_)
        return;
    // Scopes may nest: the outermost takes the scan, and each IdentifyUSBPort call inside reuses
    // it instead of listing the ports again. A null module makes the scope do nothing.
    if (m_->m_usbScanDepth++ == 0)
        m_->m_usbScan = m_->m_usbShare ? m_->sharedUsbPorts() : m_->UsbEnumerator().Ports();
}

TVKTModule::UsbScanScope::~UsbScanScope()
{
    // The scan is dropped when the outermost scope ends, so later calls see the ports as they are
    // then.
    if (m_ && --m_->m_usbScanDepth == 0)
        m_->m_usbScan.clear();
}
