/*
 * Drives a bench supply over its own serial port, either with binary frames or with text lines,
 * depending on the model set. Each exchange writes a request and then pumps the event loop until
 * onData has gathered the answer, so clicks and timer ticks can re-enter the object in the middle
 * of a call. The shared waits state orders this: refreshes that arrive during a wait are dropped,
 * and settings are parked in m_deferred and run later. Results go into m_display, and
 * DisplayChanged tells the panel to redraw. The port must be open before anything is sent, and
 * after Shutdown() requests are refused.
 */
#include "service/BenchSupplyLink.h"

#include "platform/PortMap.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"

#include <QDir>
#include <QPointer>

namespace service {

const Query9130 kQueries9130[5] = {
    {"APP:VOLT?", RowVSet},
    {"MEAS:VOLT:ALL?", RowVOut},
    {"APP:PROT?", RowVMax},
    {"APP:CURR?", RowISet},
    {"MEAS:CURR:ALL?", RowIOut},
};

// With no state given, m_waits points at the link's own m_ownWaits, so the rest of the code can
// use the pointer without a null test.
BenchSupplyLink::BenchSupplyLink(BusyState* waits, QObject* parent)
    : QObject(parent), m_waits(waits ? waits : &m_ownWaits), m_port(std::make_unique<platform::SerialPort>())
{
    m_poll.setSingleShot(true);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &BenchSupplyLink::pollTick);
    connect(m_port.get(), &platform::SerialPort::DataReceived, this, &BenchSupplyLink::onData);
    // The port's trace and dispatch log are bounded rings; they are written
    // out only on request.
    m_port->SetTraceEnabled(true);
    m_port->SetLogEnabled(true);
    m_port->SetLogSize(2000);
}

BenchSupplyLink::~BenchSupplyLink()
{
    m_poll.stop();
    m_port->Close();
}

// On failure the reason is left in m_openError, which is cleared first so that an earlier failure
// does not linger. A map given by SetPortMap is used ahead of the global one.
bool BenchSupplyLink::Open(int comNumber, qint32 baud)
{
    m_openError.clear();
    platform::PortMap& map = m_map ? *m_map : platform::PortMap::Global();
    const QString path = map.PathFor(comNumber);
    const QString name = QStringLiteral("COM%1").arg(comNumber);
    m_port->SetDisplayName(name);
    if (path.isEmpty()) {
        m_openError = QStringLiteral("%1 is not known on this computer.").arg(name);
        return false;
    }
    m_port->SetBaud(baud);
    if (!m_port->Open(path)) {
        m_openError = m_port->LastErrorText();
        return false;
    }
    return true;
}

void BenchSupplyLink::Close()
{
    m_port->Close();
}

bool BenchSupplyLink::IsOpen() const
{
    return m_port->IsOpen();
}

// The two writes are chained: when the trace cannot be written, the log is not tried and error
// describes the trace.
bool BenchSupplyLink::WriteLogs(const QString& folder, QString* error) const
{
    const QDir dir(folder);
    return m_port->WriteTrace(dir.filePath(QStringLiteral("APRO.TRC")), false, error) &&
           m_port->WriteLog(dir.filePath(QStringLiteral("APRO.LOG")), false, error);
}

// Bytes gathered so far belong to the previous model's protocol, so both receive buffers are
// emptied; half a frame or line must not be read as the start of an answer from the new model.
void BenchSupplyLink::SetModel(SupplyModel model)
{
    m_model = model;
    m_frames.Clear();
    m_text.clear();
}

void BenchSupplyLink::leds(bool tx, bool rx)
{
    m_display.tx = tx;
    m_display.rx = rx;
}

// Runs from the event loop, and so also inside waitReply, whose done() tests look at what is
// stored here.
void BenchSupplyLink::onData()
{
    const QByteArray bytes = m_port->Read();
    if (bytes.isEmpty())
        return;
    leds(false, true);
    if (m_model == SupplyModel::PS1786B) {
        m_frames.Append(bytes);
    } else {
        m_text.append(bytes);
        // Keeps the newest kTextCap bytes: at 4100 bytes the first 4 are dropped. A supply that
        // sends without line ends cannot grow the buffer further.
        if (m_text.size() > kTextCap)
            m_text.remove(0, m_text.size() - kTextCap);
        if (bytes.contains('\n'))
            m_lineReceived = true;
    }
    emit DisplayChanged();
}

// Sends one command frame and waits for the frame that answers it. Returns true, and fills reply,
// only when a frame for this address and command came and also passed the validity and match
// tests.
bool BenchSupplyLink::frameExchange(uint8_t command, const std::function<void(PS1786B&)>& data,
                                    PS1786B::Frame* reply)
{
    if (m_shutdown || !m_port->IsOpen())
        return false;
    // Taken before the first ProcessMessages() below, so that a click or tick let through there
    // already finds the link waiting and does not start a second exchange.
    BusyScope wait(*m_waits, "Power Supply");
    m_supply.NewCommand(command);
    if (data)
        data(m_supply);
    // Sealing comes after data() has filled in the frame; a change to the command bytes after this
    // point would not be covered by it.
    m_supply.SealCommand();
    // Whatever is left from an earlier exchange is thrown away before the write. A late answer to
    // the same command would otherwise be taken as the answer to this one.
    m_port->FlushIn();
    m_port->FlushOut();
    m_frames.Clear();
    leds(true, false);
    emit DisplayChanged();
    platform::ProcessMessages();
    m_port->Write(m_supply.CommandBytes());
    PS1786B::Frame got{};
    const bool came = waitReply([&] { return m_frames.Take(m_supply.Address(), command, &got); });
    if (came)
        m_supply.ReplyFrame() = got;
    leds(false, false);
    m_display.outputPanel = QStringLiteral("Output: ") + BytesToHex(m_supply.CommandFrame().data(), PS1786B::kFrameSize);
    m_display.inputPanel = QStringLiteral("Input: ") + BytesToHex(m_supply.ReplyFrame().data(), PS1786B::kFrameSize);
    emit DisplayChanged();
    if (!came || !m_supply.ReplyValid() || !m_supply.ReplyMatches())
        return false;
    if (reply)
        *reply = got;
    return true;
}

// The two waits have separate limits of WaitMs(), 36 * 55 = 1980 ms, so a silent supply can hold
// the caller for nearly 4 s if the line is also slow to drain. A port closed meanwhile ends the
// first wait at once, and done() is then asked one last time.
bool BenchSupplyLink::waitReply(const std::function<bool()>& done)
{
    // The request has been sent when it has crossed the line; the wait for
    // the answer starts there.
    const bool sent = platform::WaitUntil([&] { return !m_port->IsOpen() || m_port->LineDrainMs() <= 0; },
                                          quint32(WaitMs()));
    if (!sent || !m_port->IsOpen())
        return done();
    if (platform::WaitUntil(done, quint32(WaitMs())))
        return true;
    // A host held up past the limit (a loaded machine) has not yet looked
    // at what came in time: what is pending by now still counts, a reply
    // already in the driver's buffer included. (done() may take what it
    // found: it is asked once a pass.)
    for (int pass = 0; pass < kLastLookPasses; ++pass) {
        platform::ProcessMessages();
        if (done())
            return true;
    }
    return false;
}

// Writes one line and returns without waiting for an answer: true means that the port took the
// line, not that the supply obeyed. m_lastCommand is kept for the output panel, which textQuery
// fills in later.
bool BenchSupplyLink::sendText(const QByteArray& text)
{
    if (m_shutdown || !m_port->IsOpen())
        return false;
    leds(true, false);
    emit DisplayChanged();
    platform::ProcessMessages();
    // A line that came late for an earlier query must not be taken as
    // the answer to this one.
    m_port->FlushIn();
    m_text.clear();
    m_lastCommand = text;
    const bool sent = m_port->Write(text + '\n');
    m_lineReceived = false;
    return sent;
}

// Gives back the text before the first line feed. On a timeout it returns false, but reply still
// receives whatever part had come; when nothing could be sent, reply is left as it was.
bool BenchSupplyLink::textQuery(const QByteArray& text, QByteArray* reply)
{
    BusyScope wait(*m_waits, "Power Supply");
    if (!sendText(text))
        return false;
    const bool came = waitReply([&] { return m_lineReceived; });
    leds(false, false);
    m_display.outputPanel = QStringLiteral("Output: ") + QString::fromLatin1(m_lastCommand);
    m_display.inputPanel = QStringLiteral("Input: ") + QString::fromLatin1(m_text);
    emit DisplayChanged();
    if (reply) {
        const qsizetype lf = m_text.indexOf('\n');
        *reply = lf >= 0 ? m_text.left(lf) : m_text;
    }
    return came;
}

// The kinds are the numbers 1 to 7 passed by the setters below. If SetVoltage(5000) and then
// SetVoltage(6000) arrive during one wait, only the 6000 is sent, since the second replaces the
// first under kind 3 and no second callback is registered.
bool BenchSupplyLink::deferIfWaiting(int kind, std::function<void()> again)
{
    if (!m_waits->Busy())
        return false;
    const bool queued = m_deferred.count(kind) > 0;
    m_deferred[kind] = std::move(again);
    if (queued)
        return true;
    QPointer<BenchSupplyLink> self(this);
    m_waits->DeferUntilIdle([self, kind] {
        // Run from the event loop, not inside the wait that just ended, so
        // whoever waits further down sees its own events between settings.
        QTimer::singleShot(0, self, [self, kind] {
            if (!self)
                return;
            auto it = self->m_deferred.find(kind);
            if (it == self->m_deferred.end())
                return;
            std::function<void()> fn = std::move(it->second);
            // Taken out of the map before it is called: fn re-enters the setter, which asks
            // deferIfWaiting again and may have to queue itself under the same kind.
            self->m_deferred.erase(it);
            if (!self->m_shutdown && fn)
                fn();
        });
    });
    return true;
}

// Reads the supply's present state into m_display. m_refreshes counts the refreshes begun, whether
// or not they succeed; those turned away by a wait are counted in m_skipped.
bool BenchSupplyLink::RefreshStatus()
{
    if (m_shutdown)
        return false;
    if (m_waits->Busy()) {
        ++m_skipped;
        return false;
    }
    ++m_refreshes;
    if (m_model == SupplyModel::PS1786B) {
        PS1786B::Frame reply{};
        if (!frameExchange(PS1786B::CmdStatus, {}, &reply))
            return false;
        const PS1786BStatus s = DecodeStatus(reply);
        auto& v = m_display.values;
        // The frame carries milliamperes and millivolts and the display holds amperes and volts:
        // 1500 becomes 1.5. This model fills channel 0 alone.
        v[RowIOut][0] = float(s.outputCurrentMa * 0.001);
        v[RowVOut][0] = float(s.outputVoltageMv * 0.001);
        const int mode = s.Mode();
        m_display.cv = mode == 1;
        m_display.cc = mode == 2;
        m_display.unreg = mode == 3;
        m_display.outputs[0] = s.OutputOn() ? 1 : 0;
        m_display.pcControl = s.PcControl() ? 1 : 0;
        m_display.local = s.KeysEnabled() ? 1 : 0;
        v[RowISet][0] = float(s.currentSettingMa * 0.001);
        v[RowVMax][0] = float(s.maxVoltageMv * 0.001);
        v[RowVSet][0] = float(s.voltageSettingMv * 0.001);
        emit DisplayChanged();
        return true;
    }
    // A query that fails does not stop the others, so the rows that can be read stay current. The
    // result is true only if all five answers came with three numbers each.
    bool all = true;
    for (const Query9130& q : kQueries9130) {
        QByteArray line;
        if (!textQuery(q.text, &line)) {
            all = false;
            continue;
        }
        float numbers[3] = {0, 0, 0};
        const int n = Parse9130Numbers(line, numbers);
        // Only the channels that came are shown; the others keep theirs.
        for (int c = 0; c < n; ++c)
            m_display.values[size_t(q.row)][size_t(c)] = numbers[c];
        all = all && n == 3;
    }
    emit DisplayChanged();
    return all;
}

bool BenchSupplyLink::settingFrame(uint8_t command, const std::function<void(PS1786B&)>& data)
{
    return frameExchange(command, data, nullptr);
}

bool BenchSupplyLink::SetPcControl(int position)
{
    if (deferIfWaiting(1, [this, position] { SetPcControl(position); }))
        return false;
    if (m_model == SupplyModel::PS1786B)
        return settingFrame(PS1786B::CmdPcControl, [position](PS1786B& f) { f.SetCommandByte(3, position ? 1 : 0); });
    return sendText(position ? "SYST:REM" : "SYST:LOC");
}

// The 1786B frame carries one switch, so second and third count only for the 9130.
bool BenchSupplyLink::SetOutputs(int first, int second, int third)
{
    if (deferIfWaiting(2, [this, first, second, third] { SetOutputs(first, second, third); }))
        return false;
    bool ok = false;
    if (m_model == SupplyModel::PS1786B) {
        ok = settingFrame(PS1786B::CmdOutput, [first](PS1786B& f) { f.SetCommandByte(3, first ? 1 : 0); });
    } else {
        ok = sendText(Output9130Command(first, second, third));
        QByteArray answer;
        // textQuery stands to the left of &&, so the outputs are asked for even when the command
        // could not be sent. The refresh that follows does not change the result.
        ok = textQuery("APP:OUT?", &answer) && ok;
    }
    RefreshStatus();
    return ok;
}

// The model is tested after the deferral, so a parked request is judged by the model set when it
// finally runs. SetCurrent and SetMaximum follow the same pattern: send, refresh the display, and
// report the setting's own success.
bool BenchSupplyLink::SetVoltage(int32_t millivolts)
{
    if (deferIfWaiting(3, [this, millivolts] { SetVoltage(millivolts); }))
        return false;
    if (m_model != SupplyModel::PS1786B)
        return false;
    const bool ok = settingFrame(PS1786B::CmdVoltage, [millivolts](PS1786B& f) { f.SetCommandValue(3, millivolts); });
    RefreshStatus();
    return ok;
}

bool BenchSupplyLink::SetCurrent(int32_t milliamperes)
{
    if (deferIfWaiting(4, [this, milliamperes] { SetCurrent(milliamperes); }))
        return false;
    if (m_model != SupplyModel::PS1786B)
        return false;
    const bool ok = settingFrame(PS1786B::CmdCurrent, [milliamperes](PS1786B& f) { f.SetCommandValue(3, milliamperes); });
    RefreshStatus();
    return ok;
}

bool BenchSupplyLink::SetMaximum(int32_t millivolts)
{
    if (deferIfWaiting(5, [this, millivolts] { SetMaximum(millivolts); }))
        return false;
    if (m_model != SupplyModel::PS1786B)
        return false;
    const bool ok = settingFrame(PS1786B::CmdMaxVoltage, [millivolts](PS1786B& f) { f.SetCommandValue(3, millivolts); });
    RefreshStatus();
    return ok;
}

// No refresh follows here, so m_display.local changes with the next status reply.
bool BenchSupplyLink::SetLocal(int position)
{
    if (deferIfWaiting(6, [this, position] { SetLocal(position); }))
        return false;
    if (m_model != SupplyModel::PS1786B)
        return false;
    return settingFrame(PS1786B::CmdFrontKeys, [position](PS1786B& f) { f.SetCommandByte(3, position ? 1 : 0); });
}

bool BenchSupplyLink::ReadInfo()
{
    if (deferIfWaiting(7, [this] { ReadInfo(); }))
        return false;
    if (m_model == SupplyModel::PS1786B) {
        PS1786B::Frame reply{};
        if (!frameExchange(PS1786B::CmdInfo, {}, &reply))
            return false;
        const PS1786BInfo info = DecodeInfo(reply);
        m_display.serial = info.serial;
        m_display.model = info.model;
        m_display.firmware = info.firmware;
        emit DisplayChanged();
        return true;
    }
    // Without a reply buffer the identification is seen just in the input panel; the serial, model
    // and firmware fields are not filled for the 9130.
    return textQuery("*IDN?", nullptr);
}

void BenchSupplyLink::SetContinuous(bool on)
{
    m_continuous = on && !m_shutdown;
    if (m_continuous) {
        // Switching on again while the timer runs must not restart it, or repeated calls would
        // keep pushing the next refresh back.
        if (!m_poll.isActive())
            m_poll.start();
    } else {
        m_poll.stop();
    }
}

// RefreshStatus lets events through, so the poll may have been switched off or shut down before it
// returns; the flags are therefore tested after it.
void BenchSupplyLink::pollTick()
{
    RefreshStatus();
    if (m_continuous && !m_shutdown)
        m_poll.start();
}

// Final, as nothing sets m_shutdown back. It does not close the port or cut short a wait in
// progress; parked settings are dropped when their turn comes.
void BenchSupplyLink::Shutdown()
{
    m_shutdown = true;
    m_continuous = false;
    m_poll.stop();
}

}  // namespace service
