// The simulated gauge: answers the host's serial protocol over the master
// side of a pseudo-terminal.
//
// It runs on the thread that creates it (a socket notifier on the master),
// so a test can drive it in-process while the host code under test waits
// on the same thread; the gaugesim program runs it on its own.
//
// The gauge
// - sleeps until the wake byte 0x06 arrives; while asleep everything else
//   is ignored. The wake byte (and the release byte 0x0E) is answered with
//   one character of "-_}|{" (configurable: any of them, none, or noise
//   without an answer character);
// - echoes every command line (the bytes up to and including LF), sends
//   its payload lines ended by CR LF and ends with one of the terminators
//   "OK", "ERROR", "MARGINAL", "NOMINAL", "MARGINAL ", "NOMINAL " + CR LF;
// - ESC (0x1B) drops the output not yet sent and the line being received;
// - "SN" answers the serial number; "PW"+serial unlocks exactly one
//   command; "VF"+serial switches verification off (no unlock needed),
//   "VN" on again; "PD" answers OK and then, as a separate write, the
//   notice "ENTERING POWER DOWN...\r\n" and goes to sleep; "SB"+digit
//   answers OK and then switches the gauge's own rate;
// - compares its own rate with the rate the host set on the slave side:
//   while they differ, every byte in either direction is garbled;
// - can take the host's bytes at a line's rate (SetReceiveBaud): they then
//   reach the input filters and the parser only when they would have
//   crossed a line of that rate, 10 bits a byte;
// - keeps a timestamped transcript of both directions.
//
// Extending it (status page, memory transfers, radio front end, ...):
// RegisterCommand() adds a command by mnemonic (longest mnemonic that
// starts the line wins); the handler gets the command and writes its reply
// through Reply()/Write(). Every mnemonic has one handler: a second
// registration is refused (RegisterCommand returns false and the mnemonic
// is listed in Duplicates()); only the bare gauge's fixed answers ("VR",
// "SS", "UI26", ...) give way to a module's handler. ReplaceCommand() and
// SetAnswer() replace a handler on purpose (a test's fault, a fixed reply
// asked for on the command line). All modules share one GaugeState
// (State()). AddInputFilter() sees raw bytes from the host
// before the command parser and may take them (file transfers, a radio
// base's frames); AddOutputFilter() sees bytes on their way to the host.
// An extension living in tools/gaugesim/<Name>.{h,cpp} provides
// `void gaugesim::Install<Name>(GaugeSim&)`, which the gaugesim program
// calls at start.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include "tools/gaugesim/PacedLine.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace gaugesim {

class Pty;
class GaugeState;

enum class Terminator { OK, Error, Marginal, Nominal, MarginalBlank, NominalBlank };
// "OK\r\n", "ERROR\r\n", "MARGINAL\r\n", "NOMINAL\r\n", "MARGINAL \r\n",
// "NOMINAL \r\n".
QByteArray TerminatorText(Terminator t);

constexpr char kWakeByte = 0x06;
constexpr char kReleaseByte = 0x0E;
constexpr char kEscByte = 0x1B;
extern const char* const kPowerDownNotice;  // "ENTERING POWER DOWN...\r\n"
extern const char* const kWakeChars;        // "-_}|{"

struct Command {
    QByteArray line;      // as received, without the LF
    QByteArray mnemonic;  // the registered mnemonic that matched
    QByteArray args;      // the rest of the line after the mnemonic
    bool unlocked = false;  // the command came with a valid unlock (or verification off)
};

// Fault switches, applied to the next `count` commands whose line starts
// with the mnemonic (an empty mnemonic matches every command).
enum class FaultKind {
    Error,       // echo, then "ERROR\r\n" (the command is not run)
    Terminator,  // echo, then the given terminator alone
    Silence,     // nothing at all, not even the echo
    NoEcho,      // the normal reply without the echo
    Garbage,     // echo, then noise and no terminator
    EndsEarly,   // echo, then the first half of the reply the command writes
                 // at once, cut in a line and without its terminator
};

class GaugeSim : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(GaugeSim& sim, const Command& cmd)>;
    // Gets raw bytes from the host; returns true when it took all of them
    // (they then never reach the command parser). It may change bytes.
    using InputFilter = std::function<bool(QByteArray& bytes)>;
    // Sees (and may change) bytes on their way to the host.
    using OutputFilter = std::function<void(QByteArray& bytes)>;

    struct Entry {
        qint64 ms;        // since Start()
        bool fromHost;    // direction
        QByteArray bytes; // as they were on the wire
    };

    explicit GaugeSim(QObject* parent = nullptr);
    ~GaugeSim() override;

    // Creates the pseudo-terminal. SlavePath() is then the host's port.
    bool Start(QString* error = nullptr);
    // Closes the master side: the host sees its device unplugged.
    void Unplug();
    bool Running() const;
    QString SlavePath() const;
    Pty& pty() { return *m_pty; }

    // ---- gauge state
    // The one state every module of this gauge reads and writes.
    GaugeState& State() { return *m_state; }
    // Moves the gauge's clock on (tests need not wait for a start).
    void AdvanceClock(int seconds);
    bool Awake() const { return m_awake; }
    void SetAwake(bool awake) { m_awake = awake; }
    bool Unlocked() const { return m_unlocked; }
    bool VerifyOff() const { return m_verifyOff; }
    QByteArray SerialNumber() const { return m_serial; }
    void SetSerialNumber(const QByteArray& serial) { m_serial = serial; }
    // The gauge's own rate (default 9600) and the rate the host set.
    qint32 Baud() const { return m_baud; }
    void SetBaud(qint32 baud);
    qint32 HostBaud() const;
    bool RateMatches() const;
    // How many times the gauge went to sleep after "PD".
    int SleepCount() const { return m_sleepCount; }

    // ---- behaviour
    // The answer to the wake and release bytes: one of "-_}|{", or 0 for no
    // answer at all.
    void SetWakeAnswer(char c) { m_wakeAnswer = c; m_wakeNoise.clear(); }
    // Answer the wake byte with these bytes instead (noise: no answer
    // character in it; empty: back to the answer character).
    void SetWakeNoise(const QByteArray& noise) { m_wakeNoise = noise; }
    void SetReleaseAnswer(char c) { m_releaseAnswer = c; }
    // Lets the next n wake bytes go unanswered (a gauge slow to wake).
    void IgnoreWakeBytes(int n) { m_ignoreWakes = n < 0 ? 0 : n; }
    // Whether "PD" is followed by the power-down notice (default on) and
    // how long after the OK it is written (default 20 ms; below 0: in the
    // same write as the OK).
    void SetPowerDownNotice(bool on, int gapMs = 20) { m_pdNotice = on; m_pdGapMs = gapMs; }
    // Whether commands need the unlock (default on).
    void SetRequireUnlock(bool on) { m_requireUnlock = on; }
    // Answers nothing at all (wake byte included) while on.
    void SetSilent(bool on) { m_silent = on; }
    // Replies without the echo while on.
    void SetNoEcho(bool on) { m_noEcho = on; }
    // Receives at a line's rate: bytes from the host are handed on only
    // when they would have crossed a line of this rate (0: at once).
    void SetReceiveBaud(int baud);
    int ReceiveBaud() const { return m_rxLine.Baud(); }
    // Bytes the host sent that have not crossed the line yet.
    int ReceivePending() const;
    // Slow replies: every write waits this long after the previous one
    // (echo, payload lines and terminator are separate writes).
    void SetReplyDelay(int ms) { m_replyDelayMs = ms < 0 ? 0 : ms; }
    // Everything the gauge sends crosses a line of this rate: no byte
    // reaches the host sooner than 10 bits a byte allow (0: as fast as the
    // pseudo-terminal goes).
    void SetOutputPace(int baud) { m_outLine.SetBaud(baud); }
    int OutputPace() const { return m_outLine.Baud(); }
    void AddFault(const QByteArray& mnemonic, FaultKind kind, int count = 1,
                  Terminator terminator = Terminator::Error);
    void ClearFaults() { m_faults.clear(); }

    // A command answered with fixed payload lines and a terminator (the
    // typed queries, "VR", "SS", "UI26", ...). Replaces an earlier one on
    // purpose.
    void SetAnswer(const QByteArray& mnemonic, const QByteArray& payloadLine,
                   bool needsUnlock = true);
    void SetAnswerLines(const QByteArray& mnemonic, const QList<QByteArray>& lines,
                        Terminator terminator = Terminator::OK, bool needsUnlock = true);

    // ---- extension
    // Adds a command; false (and the mnemonic listed in Duplicates()) when
    // it has a handler already.
    bool RegisterCommand(const QByteArray& mnemonic, Handler handler, bool needsUnlock = true);
    // Replaces a command's handler on purpose (tests' faults).
    void ReplaceCommand(const QByteArray& mnemonic, Handler handler, bool needsUnlock = true);
    // The mnemonics that were registered a second time.
    const QList<QByteArray>& Duplicates() const { return m_duplicates; }
    void UnregisterCommand(const QByteArray& mnemonic);
    bool HasCommand(const QByteArray& mnemonic) const;
    int AddInputFilter(InputFilter filter);
    void RemoveInputFilter(int id);
    int AddOutputFilter(OutputFilter filter);
    void RemoveOutputFilter(int id);

    // ---- reply writer
    // Bytes to the host, in order, through the output filters, the rate
    // check and the reply delay.
    void Write(const QByteArray& bytes);
    void WriteLine(const QByteArray& line) { Write(line + "\r\n"); }
    // Optional payload line (none when empty), then the terminator.
    void Reply(const QByteArray& payloadLine, Terminator t = Terminator::OK);
    void ReplyLines(const QList<QByteArray>& lines, Terminator t = Terminator::OK);
    void ReplyError() { Write(TerminatorText(Terminator::Error)); }
    // Runs fn once when everything written so far has gone to the host.
    void AfterOutput(std::function<void()> fn);
    // Drops output not yet sent (what ESC does).
    void AbortOutput();
    bool OutputPending() const;

    // ---- transcript
    const std::vector<Entry>& Transcript() const { return m_transcript; }
    void ClearTranscript();
    QByteArray ReceivedBytes() const;  // everything the host sent
    QByteArray SentBytes() const;      // everything the gauge sent
    // The command lines the gauge received (without LF), in order.
    const QList<QByteArray>& CommandLines() const { return m_lines; }
    int CountCommands(const QByteArray& line) const;
    int CountReceived(char byte) const;
    QString TranscriptText() const;
    qint64 ElapsedMs() const;
    // Prints every transcript entry to standard error as it happens.
    void SetEcho(bool on) { m_printTranscript = on; }

    // The default version reply ("QUELDJC ... rev. H OSV10.00.05 03/14/19").
    static QByteArray DefaultVersionReply();

signals:
    void BytesFromHost(const QByteArray& bytes);
    void CommandReceived(const QByteArray& line);
    void RateChanged(qint32 baud);
    void WentToSleep();
    // A wake byte woke the sleeping gauge (before its answer goes out).
    void WokeUp();

private:
    struct Registered {
        Handler handler;
        bool needsUnlock = true;
        bool fallback = false;  // the bare gauge's fixed answer: a module's handler replaces it
    };
    struct Fault {
        QByteArray mnemonic;
        FaultKind kind;
        int count;
        Terminator terminator;
    };
    struct OutUnit {
        QByteArray bytes;
        std::function<void()> after;  // runs when the unit has gone out
        qint64 dueNs = -1;            // on a paced line: when it has crossed
    };

    void installBuiltins();
    void setFallback(const QByteArray& mnemonic, const QByteArray& payloadLine);
    void onReceived(const QByteArray& bytes);
    void deliver(const QByteArray& raw, bool garbled);
    void deliverDue();
    void parse(const QByteArray& bytes);
    void dispatch(const QByteArray& line);
    void wakeByte(char c);
    void pump();
    void splitForLine(qint64 nowNs);
    void record(bool fromHost, const QByteArray& bytes);
    QByteArray garble(const QByteArray& bytes) const;

    Pty* m_pty = nullptr;
    QTimer* m_outTimer = nullptr;
    QElapsedTimer m_clock;

    bool m_awake = false;
    bool m_unlocked = false;
    bool m_verifyOff = false;
    QByteArray m_serial = "1234";
    qint32 m_baud = 9600;
    int m_sleepCount = 0;

    char m_wakeAnswer = '-';
    char m_releaseAnswer = '-';
    QByteArray m_wakeNoise;
    int m_ignoreWakes = 0;
    bool m_pdNotice = true;
    int m_pdGapMs = 20;
    bool m_requireUnlock = true;
    bool m_silent = false;
    bool m_noEcho = false;
    // A reply held back while its command runs (FaultKind::EndsEarly).
    bool m_holdOutput = false;
    QByteArray m_held;
    int m_replyDelayMs = 0;
    std::vector<Fault> m_faults;

    std::unique_ptr<GaugeState> m_state;
    std::map<QByteArray, Registered> m_commands;
    QList<QByteArray> m_duplicates;
    std::map<int, InputFilter> m_inFilters;
    std::map<int, OutputFilter> m_outFilters;
    int m_nextFilter = 1;

    // The receive line: pieces from the host with the moment (steady
    // clock, nanoseconds) their last byte has crossed.
    struct InPiece {
        QByteArray bytes;
        bool garbled = false;
        qint64 dueNs = 0;
    };
    PacedLine m_rxLine;
    std::deque<InPiece> m_in;
    QTimer* m_inTimer = nullptr;

    QByteArray m_lineBuf;
    std::deque<OutUnit> m_out;
    bool m_outBusy = false;
    PacedLine m_outLine;

    std::vector<Entry> m_transcript;
    QList<QByteArray> m_lines;
    bool m_printTranscript = false;
};

}  // namespace gaugesim
