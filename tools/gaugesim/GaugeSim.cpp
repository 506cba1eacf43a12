/*
 * Plays the gauge's end of a serial conversation over a pseudo-terminal. Bytes from the host enter
 * at onReceived, which hands them to deliver at once or in timed pieces; deliver runs the input
 * filters, parse gathers a line and dispatch finds its handler. Replies pass through Write and its
 * output filters into the queue m_out, which pump and the output timer empty in order. Effects
 * that must follow a reply, such as a rate change or going to sleep, are queued behind it with
 * AfterOutput. Both directions compare the two rates and garble the bytes while they differ.
 */
#include "tools/gaugesim/GaugeSim.h"

#include <QPointer>

#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/Pty.h"

#include <QTimer>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace gaugesim {

const char* const kPowerDownNotice = "ENTERING POWER DOWN...\r\n";
const char* const kWakeChars = "-_}|{";

namespace {
// Baud change digits: the index in the rate table 300 ... 115200; only
// these digits are accepted.
qint32 rateForDigit(char d)
{
    switch (d) {
    case '2': return 2400;
    case '4': return 9600;
    case '5': return 19200;
    case '6': return 28800;
    case '7': return 38400;
    case '8': return 57600;
    case '9': return 115200;
    default: return 0;
    }
}

// Due times for both paced directions are taken from this monotonic clock, so a change of the
// system's wall time can neither release bytes early nor hold them back. Values from m_clock count
// from another origin and must not be mixed with these.
qint64 steadyNs()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

QString printable(const QByteArray& bytes)
{
    QString s;
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r')
            s += QStringLiteral("\\r");
        else if (c == '\n')
            s += QStringLiteral("\\n");
        else if (c >= 0x20 && c < 0x7F)
            s += QChar(c);
        else
            s += QStringLiteral("<%1>").arg(c, 2, 16, QLatin1Char('0'));
    }
    return s;
}
}  // namespace

QByteArray TerminatorText(Terminator t)
{
    switch (t) {
    case Terminator::OK: return "OK\r\n";
    case Terminator::Error: return "ERROR\r\n";
    case Terminator::Marginal: return "MARGINAL\r\n";
    case Terminator::Nominal: return "NOMINAL\r\n";
    case Terminator::MarginalBlank: return "MARGINAL \r\n";
    case Terminator::NominalBlank: return "NOMINAL \r\n";
    }
    return "OK\r\n";
}

QByteArray GaugeSim::DefaultVersionReply()
{
    return "QUELDJC rev. H OSV10.00.05 03/14/19";
}

// The command table is filled before the constructor returns, so a module installed later finds
// the built-in commands already taken and only the fallbacks open to it.
GaugeSim::GaugeSim(QObject* parent)
    : QObject(parent), m_pty(new Pty(this)), m_outTimer(new QTimer(this)), m_state(std::make_unique<GaugeState>())
{
    m_clock.start();
    m_outTimer->setSingleShot(true);
    m_outTimer->setTimerType(Qt::PreciseTimer);
    // Sends the one unit the timer was waiting for, then lets pump decide whether the next must
    // wait too. The queue can have been emptied meanwhile, hence the test. The unit is moved out
    // before its callback runs, because that callback may itself write and change the queue.
    connect(m_outTimer, &QTimer::timeout, this, [this] {
        m_outBusy = false;
        if (m_out.empty())
            return;
        OutUnit unit = std::move(m_out.front());
        m_out.pop_front();
        if (!unit.bytes.isEmpty()) {
            const QByteArray wire = RateMatches() ? unit.bytes : garble(unit.bytes);
            record(false, wire);
            m_pty->Write(wire);
        }
        if (unit.after)
            unit.after();
        pump();
    });
    m_inTimer = new QTimer(this);
    m_inTimer->setSingleShot(true);
    m_inTimer->setTimerType(Qt::PreciseTimer);
    connect(m_inTimer, &QTimer::timeout, this, &GaugeSim::deliverDue);
    connect(m_pty, &Pty::Received, this, &GaugeSim::onReceived);
    installBuiltins();
}

GaugeSim::~GaugeSim()
{
    // The installed devices are children; they go first, while the filters,
    // queues and port they use still exist (a device in a transfer removes
    // its input filter as it goes).
    QList<QPointer<QObject>> devices;
    for (QObject* c : children())
        if (c != m_pty && c != m_outTimer && c != m_inTimer)
            devices.append(c);
    for (const QPointer<QObject>& d : devices)
        delete d.data();
    m_outTimer->stop();
    m_inTimer->stop();
}

bool GaugeSim::Start(QString* error)
{
    m_clock.restart();
    return m_pty->Open(error);
}

// Drops queued callbacks along with the bytes, unlike AbortOutput: a rate change or sleep still
// waiting in m_out then never happens.
void GaugeSim::Unplug()
{
    m_out.clear();
    m_outTimer->stop();
    m_outBusy = false;
    m_in.clear();
    m_inTimer->stop();
    m_rxLine.Reset();
    m_outLine.Reset();
    m_pty->Close();
}

bool GaugeSim::Running() const
{
    return m_pty->IsOpen();
}

QString GaugeSim::SlavePath() const
{
    return m_pty->SlavePath();
}

void GaugeSim::SetBaud(qint32 baud)
{
    if (baud <= 0 || baud == m_baud)
        return;
    m_baud = baud;
    emit RateChanged(baud);
}

qint32 GaugeSim::HostBaud() const
{
    return m_pty->HostBaud();
}

// A host rate of 0 counts as a match, so nothing is garbled in that case.
bool GaugeSim::RateMatches() const
{
    const qint32 host = HostBaud();
    return host == 0 || host == m_baud;
}

// The wake byte 0x06 becomes 0xDC (0x06 ^ 0x5A = 0x5C, then the high bit) and LF becomes 0xD0. At
// the wrong rate the host can therefore neither wake the gauge nor finish a command line. The
// mapping loses the high bit, 0x86 also giving 0xDC, so garbling twice does not restore the bytes.
QByteArray GaugeSim::garble(const QByteArray& bytes) const
{
    // At the wrong rate every byte turns into something else; the high bit
    // keeps the results away from the wake answers and the command text.
    QByteArray out = bytes;
    for (char& c : out)
        c = static_cast<char>((static_cast<unsigned char>(c) ^ 0x5A) | 0x80);
    return out;
}

// Faults are kept in the order added, and dispatch uses the first one that matches and has a count
// left. Silence twice and then Error once on the same mnemonic gives two unanswered commands
// followed by one ERROR.
void GaugeSim::AddFault(const QByteArray& mnemonic, FaultKind kind, int count, Terminator terminator)
{
    m_faults.push_back({mnemonic, kind, count, terminator});
}

void GaugeSim::AdvanceClock(int seconds)
{
    m_state->AdvanceClock(seconds);
    m_state->Tick();
}

void GaugeSim::SetAnswer(const QByteArray& mnemonic, const QByteArray& payloadLine, bool needsUnlock)
{
    ReplaceCommand(
        mnemonic, [payloadLine](GaugeSim& sim, const Command&) { sim.Reply(payloadLine); },
        needsUnlock);
}

void GaugeSim::SetAnswerLines(const QByteArray& mnemonic, const QList<QByteArray>& lines,
                              Terminator terminator, bool needsUnlock)
{
    ReplaceCommand(
        mnemonic,
        [lines, terminator](GaugeSim& sim, const Command&) { sim.ReplyLines(lines, terminator); },
        needsUnlock);
}

bool GaugeSim::RegisterCommand(const QByteArray& mnemonic, Handler handler, bool needsUnlock)
{
    const auto it = m_commands.find(mnemonic);
    // A fallback entry is overwritten and loses its mark, so a second module asking for the same
    // mnemonic is refused. The handler already in place stays in force after a refusal.
    if (it != m_commands.end() && !it->second.fallback) {
        m_duplicates.append(mnemonic);
        std::fprintf(stderr, "gaugesim: \"%s\" has a handler already\n", mnemonic.constData());
        return false;
    }
    m_commands[mnemonic] = Registered{std::move(handler), needsUnlock, false};
    return true;
}

void GaugeSim::ReplaceCommand(const QByteArray& mnemonic, Handler handler, bool needsUnlock)
{
    m_commands[mnemonic] = Registered{std::move(handler), needsUnlock, false};
}

void GaugeSim::setFallback(const QByteArray& mnemonic, const QByteArray& payloadLine)
{
    m_commands[mnemonic] =
        Registered{[payloadLine](GaugeSim& sim, const Command&) { sim.Reply(payloadLine); }, true, true};
}

void GaugeSim::UnregisterCommand(const QByteArray& mnemonic)
{
    m_commands.erase(mnemonic);
}

bool GaugeSim::HasCommand(const QByteArray& mnemonic) const
{
    return m_commands.count(mnemonic) != 0;
}

// Input and output filters draw their ids from one counter and an id is not used again, so a late
// removal cannot hit a newer filter. The maps are ordered by id, which makes filters run in the
// order they were added.
int GaugeSim::AddInputFilter(InputFilter filter)
{
    const int id = m_nextFilter++;
    m_inFilters.emplace(id, std::move(filter));
    return id;
}

void GaugeSim::RemoveInputFilter(int id)
{
    m_inFilters.erase(id);
}

int GaugeSim::AddOutputFilter(OutputFilter filter)
{
    const int id = m_nextFilter++;
    m_outFilters.emplace(id, std::move(filter));
    return id;
}

void GaugeSim::RemoveOutputFilter(int id)
{
    m_outFilters.erase(id);
}

void GaugeSim::installBuiltins()
{
    RegisterCommand("SN", [](GaugeSim& sim, const Command&) { sim.Reply(sim.m_serial); }, false);
    RegisterCommand(
        "PW",
        [](GaugeSim& sim, const Command& cmd) {
            // A gauge without a serial number accepts neither "PW" nor "VF"; without the first
            // test a bare "PW" would equal the empty serial. A wrong "PW" also cancels an unlock
            // gained earlier, whereas a wrong "VF" leaves the verification state alone.
            if (!sim.m_serial.isEmpty() && cmd.args == sim.m_serial) {
                sim.m_unlocked = true;
                sim.Reply({});
            } else {
                sim.m_unlocked = false;
                sim.ReplyError();
            }
        },
        false);
    RegisterCommand(
        "VF",
        [](GaugeSim& sim, const Command& cmd) {
            if (!sim.m_serial.isEmpty() && cmd.args == sim.m_serial) {
                sim.m_verifyOff = true;
                sim.Reply({});
            } else {
                sim.ReplyError();
            }
        },
        false);
    RegisterCommand(
        "VN",
        [](GaugeSim& sim, const Command&) {
            sim.m_verifyOff = false;
            sim.Reply({});
        },
        false);
    RegisterCommand(
        "PD",
        [](GaugeSim& sim, const Command&) {
            // Queued behind the last output in both branches, because parse ignores commands as
            // soon as m_awake is false. An unused unlock does not survive the sleep.
            auto sleep = [&sim] {
                sim.m_awake = false;
                sim.m_unlocked = false;
                ++sim.m_sleepCount;
                emit sim.WentToSleep();
            };
            if (sim.m_pdGapMs < 0) {
                // OK and the notice in one write (they reach the host in
                // one read).
                sim.Write(TerminatorText(Terminator::OK) +
                          (sim.m_pdNotice ? QByteArray(kPowerDownNotice) : QByteArray()));
                sim.AfterOutput(sleep);
                return;
            }
            sim.Reply({});
            // The gap is counted from the moment the OK has left the queue, not from the command.
            // The gauge stays awake during it and still takes commands, then sleeps once the
            // notice has gone. With sim as the timer's context, the callback is dropped if the
            // simulator is destroyed first.
            sim.AfterOutput([&sim, sleep] {
                QTimer::singleShot(sim.m_pdGapMs, &sim, [&sim, sleep] {
                    if (sim.m_pdNotice)
                        sim.Write(kPowerDownNotice);
                    sim.AfterOutput(sleep);
                });
            });
        },
        false);
    RegisterCommand("SB", [](GaugeSim& sim, const Command& cmd) {
        // Exactly one digit is accepted: "SB5" gives 19200, while "SB", "SB3" and "SB55" all yield
        // 0, answer ERROR and leave the rate as it was.
        const qint32 rate = cmd.args.size() == 1 ? rateForDigit(cmd.args.at(0)) : 0;
        if (rate == 0) {
            sim.ReplyError();
            return;
        }
        sim.Reply({});
        // The OK still goes out at the old rate.
        sim.AfterOutput([&sim, rate] { sim.SetBaud(rate); });
    });
    // The bare gauge's fixed answers; the recording side answers them from
    // its state when installed.
    setFallback("VR", DefaultVersionReply());
    setFallback("SS", "20");
    setFallback("UI26", "28");
    setFallback("UI22", "07");
    setFallback("UI25", "04");
    setFallback("UI2E", "6");
    setFallback("ME", "1");
}

// Entries hold the wire's bytes: input is recorded before it is garbled and output after, so a
// rate mismatch shows as odd bytes on the gauge's side only.
void GaugeSim::record(bool fromHost, const QByteArray& bytes)
{
    m_transcript.push_back({m_clock.elapsed(), fromHost, bytes});
    if (m_printTranscript) {
        std::fprintf(stderr, "%8lld %s %s\n", static_cast<long long>(m_transcript.back().ms),
                     fromHost ? "host>" : "<gauge", printable(bytes).toLocal8Bit().constData());
    }
}

void GaugeSim::ClearTranscript()
{
    m_transcript.clear();
    m_lines.clear();
}

QByteArray GaugeSim::ReceivedBytes() const
{
    QByteArray all;
    for (const Entry& e : m_transcript)
        if (e.fromHost)
            all += e.bytes;
    return all;
}

QByteArray GaugeSim::SentBytes() const
{
    QByteArray all;
    for (const Entry& e : m_transcript)
        if (!e.fromHost)
            all += e.bytes;
    return all;
}

// Compares whole lines with their trailing CRs removed, arguments included: counting "PW" does not
// find "PW1234".
int GaugeSim::CountCommands(const QByteArray& line) const
{
    return static_cast<int>(m_lines.count(line));
}

int GaugeSim::CountReceived(char byte) const
{
    return static_cast<int>(ReceivedBytes().count(byte));
}

qint64 GaugeSim::ElapsedMs() const
{
    return m_clock.elapsed();
}

QString GaugeSim::TranscriptText() const
{
    QString text;
    for (const Entry& e : m_transcript) {
        text += QStringLiteral("%1 %2 %3\n")
                    .arg(e.ms, 8)
                    .arg(e.fromHost ? QStringLiteral("host>") : QStringLiteral("<gauge"))
                    .arg(printable(e.bytes));
    }
    return text;
}

void GaugeSim::SetReceiveBaud(int baud)
{
    // A negative rate is treated as 0, no pacing. Due times of 0 lie in the past of the steady
    // clock, so deliverDue then empties the queue without waiting.
    m_rxLine.SetBaud(baud < 0 ? 0 : baud);
    if (baud <= 0 && !m_in.empty()) {
        // Hand on at once what is still on the line.
        for (InPiece& p : m_in)
            p.dueNs = 0;
        deliverDue();
    }
}

int GaugeSim::ReceivePending() const
{
    qsizetype n = 0;
    for (const InPiece& p : m_in)
        n += p.bytes.size();
    return static_cast<int>(n);
}

void GaugeSim::onReceived(const QByteArray& raw)
{
    // The rate is judged as the bytes are sent, not when they have crossed.
    const bool garbled = !RateMatches();
    // Even with pacing off, new bytes join the queue while older pieces are still in it;
    // delivering them directly would let them overtake.
    if (m_rxLine.Baud() <= 0 && m_in.empty()) {
        deliver(raw, garbled);
        return;
    }
    // Pieces of about 10 ms of line each, so a long write reaches the
    // parser as it crosses, not all at its end.
    const qsizetype piece = std::max(1, m_rxLine.Baud() / 1000);
    const qint64 now = steadyNs();
    for (qsizetype at = 0; at < raw.size(); at += piece) {
        InPiece p;
        p.bytes = raw.mid(at, piece);
        p.garbled = garbled;
        p.dueNs = m_rxLine.Send(now, p.bytes.size());
        m_in.push_back(std::move(p));
    }
    deliverDue();
}

void GaugeSim::deliverDue()
{
    while (!m_in.empty()) {
        const qint64 wait = m_in.front().dueNs - steadyNs();
        if (wait > 0) {
            // Rounds up to whole milliseconds: 1 ns left waits 1 ms, and 1000001 ns waits 2 ms.
            // Rounding down would fire the timer before the piece is due and restart it with 0
            // over and over.
            m_inTimer->start(static_cast<int>((wait + 999999) / 1000000));
            return;
        }
        InPiece p = std::move(m_in.front());
        m_in.pop_front();
        deliver(p.bytes, p.garbled);
    }
}

void GaugeSim::deliver(const QByteArray& raw, bool garbled)
{
    record(true, raw);
    // Every transfer and command sees the state as it is at this moment.
    m_state->Tick();
    QByteArray bytes = garbled ? garble(raw) : raw;
    emit BytesFromHost(bytes);
    // Works on a copy because a filter may add or remove filters while it runs. One removed during
    // this pass is skipped by the count test, and one added during it first sees the next
    // delivery. A filter that returns false may still have changed the bytes for those after it.
    std::map<int, InputFilter> filters = m_inFilters;
    for (auto& [id, filter] : filters) {
        if (!m_inFilters.count(id))
            continue;
        if (filter(bytes))
            return;
    }
    parse(bytes);
}

void GaugeSim::wakeByte(char c)
{
    if (m_silent)
        return;
    // An ignored wake byte leaves a sleeping gauge asleep, so the commands after it are lost as
    // well. Release bytes do not use up the count.
    if (c == kWakeByte && m_ignoreWakes > 0) {
        --m_ignoreWakes;
        return;
    }
    // The release byte wakes a sleeping gauge just as the wake byte does. The noise replaces the
    // answer to the wake byte only.
    const bool woke = !m_awake;
    m_awake = true;
    if (woke)
        emit WokeUp();
    if (c == kWakeByte && !m_wakeNoise.isEmpty()) {
        Write(m_wakeNoise);
        return;
    }
    const char answer = c == kWakeByte ? m_wakeAnswer : m_releaseAnswer;
    if (answer)
        Write(QByteArray(1, answer));
}

void GaugeSim::parse(const QByteArray& bytes)
{
    for (char c : bytes) {
        // Wake and release bytes are picked out wherever they occur, even in the middle of a line,
        // and never become part of a command.
        if (c == kWakeByte || c == kReleaseByte) {
            wakeByte(c);
            continue;
        }
        // Tested for each byte, since a command in this same batch can put the gauge to sleep;
        // what follows it is then dropped. ESC is ignored too while asleep.
        if (m_silent || !m_awake)
            continue;
        if (c == kEscByte) {
            AbortOutput();
            m_lineBuf.clear();
            continue;
        }
        if (c == '\n') {
            const QByteArray line = m_lineBuf;
            m_lineBuf.clear();
            dispatch(line);
            continue;
        }
        // An overlong line is cut at 4096 bytes and still runs when its LF arrives; the surplus is
        // discarded.
        if (m_lineBuf.size() < 4096)
            m_lineBuf.append(c);
    }
}

void GaugeSim::dispatch(const QByteArray& raw)
{
    QByteArray line = raw;
    while (line.endsWith('\r'))
        line.chop(1);
    m_lines.append(line);
    emit CommandReceived(line);
    // The echo returns the CRs as received, though matching and m_lines use the line without them.
    const QByteArray echo = raw + '\n';
    bool endsEarly = false;

    // Faults are settled before the unlock is looked at, so a command that ends here leaves a
    // preceding "PW" valid for the next one.
    for (Fault& f : m_faults) {
        if (f.count <= 0 || !line.startsWith(f.mnemonic))
            continue;
        --f.count;
        switch (f.kind) {
        case FaultKind::Silence:
            return;
        case FaultKind::Error:
            Write(echo);
            Write(TerminatorText(Terminator::Error));
            return;
        case FaultKind::Terminator:
            Write(echo);
            Write(TerminatorText(f.terminator));
            return;
        case FaultKind::Garbage:
            Write(echo);
            Write(QByteArray("\x15#\x7f%~\x01", 6));
            return;
        case FaultKind::NoEcho:
            goto run;  // the reply below, without its echo
        case FaultKind::EndsEarly:
            endsEarly = true;
            break;
        }
        break;
    }
    if (!m_noEcho)
        Write(echo);
run:
    const Registered* found = nullptr;
    QByteArray mnemonic;
    for (const auto& [name, reg] : m_commands) {
        // The longest matching mnemonic wins, so a handler for "UI26" keeps its command even
        // beside one registered as plain "UI". Matches of equal length cannot occur, as both would
        // be the same start of the line. An empty mnemonic is never matched.
        if (line.startsWith(name) && name.size() >= mnemonic.size() && !name.isEmpty()) {
            found = &reg;
            mnemonic = name;
        }
    }
    if (!found) {
        ReplyError();
        return;
    }
    const bool unlocked = m_unlocked || m_verifyOff || !m_requireUnlock;
    if (found->needsUnlock && !unlocked) {
        ReplyError();
        return;
    }
    Command cmd;
    cmd.line = line;
    cmd.mnemonic = mnemonic;
    cmd.args = line.mid(mnemonic.size());
    cmd.unlocked = unlocked;
    // Commands that need no unlock leave it standing: after "PW1234", an "SN" does not use it up
    // but a following "SB5" does. The handler still sees the earlier state in cmd.unlocked.
    if (found->needsUnlock)
        m_unlocked = false;  // the unlock holds for one command
    Handler handler = found->handler;  // the handler may re-register itself
    if (!endsEarly) {
        handler(*this, cmd);
        return;
    }
    // Only what the handler writes before it returns is held; writes from later callbacks go out
    // as usual.
    m_holdOutput = true;
    m_held.clear();
    handler(*this, cmd);
    m_holdOutput = false;
    QByteArray held = std::exchange(m_held, {});
    // The reply stops halfway: its terminator line never comes.
    const qsizetype lastLine = held.lastIndexOf("\r\n", held.size() - 3);
    if (held.endsWith("\r\n"))
        held.truncate(lastLine >= 0 ? lastLine + 2 : 0);
    Write(held.left(held.size() / 2));
}

void GaugeSim::Write(const QByteArray& bytes)
{
    if (m_holdOutput) {
        m_held += bytes;
        return;
    }
    QByteArray out = bytes;
    // Filters see each write whole, before it is cut for a paced line, and can swallow it by
    // emptying it. The copy lets a filter remove itself or others while the pass goes on.
    std::map<int, OutputFilter> filters = m_outFilters;
    for (auto& [id, filter] : filters)
        if (m_outFilters.count(id))
            filter(out);
    if (out.isEmpty())
        return;
    m_out.push_back({out, {}});
    pump();
}

void GaugeSim::Reply(const QByteArray& payloadLine, Terminator t)
{
    if (!payloadLine.isEmpty())
        WriteLine(payloadLine);
    Write(TerminatorText(t));
}

void GaugeSim::ReplyLines(const QList<QByteArray>& lines, Terminator t)
{
    for (const QByteArray& l : lines)
        WriteLine(l);
    Write(TerminatorText(t));
}

// With nothing waiting, fn runs inside this call, before it returns, so callers must not count on
// it being deferred.
void GaugeSim::AfterOutput(std::function<void()> fn)
{
    m_out.push_back({QByteArray(), std::move(fn)});
    pump();
}

void GaugeSim::AbortOutput()
{
    // Pending callbacks (a rate switch, the sleep) still run; only bytes go.
    for (OutUnit& u : m_out)
        u.bytes.clear();
    m_pty->DropOutput();
    // What was dropped never crosses the line: the next reply goes out at
    // once.
    m_outLine.Reset();
}

// Units that hold only a callback do not count as pending output.
bool GaugeSim::OutputPending() const
{
    for (const OutUnit& u : m_out)
        if (!u.bytes.isEmpty())
            return true;
    return m_pty->PendingOutput() > 0;
}

// Needs a front unit with bytes in it, since pieces.back() relies on at least one piece. At 9600,
// 25 bytes become pieces of 9, 9 and 7. They are pushed to the front in reverse, which keeps their
// order and puts them ahead of later writes.
void GaugeSim::splitForLine(qint64 nowNs)
{
    OutUnit unit = std::move(m_out.front());
    m_out.pop_front();
    const qsizetype piece = std::max(1, m_outLine.Baud() / 1000);
    std::vector<OutUnit> pieces;
    pieces.reserve(static_cast<std::size_t>((unit.bytes.size() + piece - 1) / piece));
    for (qsizetype at = 0; at < unit.bytes.size(); at += piece) {
        OutUnit p;
        p.bytes = unit.bytes.mid(at, piece);
        p.dueNs = m_outLine.Send(nowNs, p.bytes.size());
        pieces.push_back(std::move(p));
    }
    // What was to run after the write runs after its last piece.
    pieces.back().after = std::move(unit.after);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        m_out.push_front(std::move(*it));
}

void GaugeSim::pump()
{
    // m_outBusy is set while the timer runs or a callback is being called from the loop below. A
    // Write made then only queues, and the running loop or the timer sends it in its turn.
    if (m_outBusy)
        return;
    while (!m_out.empty()) {
        if (m_replyDelayMs > 0 && !m_out.front().bytes.isEmpty()) {
            m_outBusy = true;
            m_outTimer->start(m_replyDelayMs);
            return;
        }
        if (m_outLine.Baud() > 0 && !m_out.front().bytes.isEmpty()) {
            // The bytes reach the host as the line carries them: a long
            // write goes out in pieces of about 10 ms of line each, back to
            // back, each when its last byte has crossed (a line never holds
            // a whole listing back and hands it over at its end).
            const qint64 now = steadyNs();
            // A negative due time marks a unit not yet cut; pieces carry a real one and so are not
            // cut again when pump comes back to them.
            if (m_out.front().dueNs < 0)
                splitForLine(now);
            OutUnit& front = m_out.front();
            if (front.dueNs > now) {
                m_outBusy = true;
                m_outTimer->start(static_cast<int>((front.dueNs - now + 999999) / 1000000));
                return;
            }
        }
        OutUnit unit = std::move(m_out.front());
        m_out.pop_front();
        if (!unit.bytes.isEmpty()) {
            // The rate is compared when the bytes leave, not when they were written, so a rate
            // change made while output waits affects what is still queued.
            const QByteArray wire = RateMatches() ? unit.bytes : garble(unit.bytes);
            record(false, wire);
            m_pty->Write(wire);
        }
        if (unit.after) {
            // A callback may write again; it then joins the queue behind
            // what is already waiting.
            m_outBusy = true;
            unit.after();
            m_outBusy = false;
        }
    }
}

}  // namespace gaugesim
