// A simulated bench power supply on a pseudo-terminal of its own, beside the
// simulated gauge and radio base. Two models:
//
// - 1786B (single output, binary): syncs on 0xAA and reads 26-byte frames
//   (start, address, command, data, checksum = low 8 bits of the sum of
//   bytes 0-24); a frame with a wrong checksum or another address is
//   ignored. Commands 0x20 PC control, 0x21 output, 0x22 maximum voltage,
//   0x23 voltage, 0x24 current, 0x37 front-panel keys are answered with a
//   frame of the same address and command (byte 3 = 0x80: taken); 0x26 with
//   the status (3-4 output current mA, 5-8 output voltage mV, 9 state: bit 0
//   output, bits 2-3 mode 1 CV / 2 CC, bit 7 PC control; 10-11 current
//   setting, 12-15 maximum voltage, 16-19 voltage setting, 20 bit 0 keys
//   enabled); 0x31 with the model text from byte 3, firmware bytes 8-9 and
//   the serial number from byte 10. CV or CC follows from a settable load.
// - 9130 (three outputs, text): LF-ended lines; queries ending in '?' are
//   answered "a, b, c" LF ("*IDN?" with its identity line); setting
//   commands (SYST:LOC, SYST:REM, APP:OUT a, b, c) are silent.
//
// Fault switches apply to the next replies. Every reply can be delayed; a
// request that arrives while the reply to an earlier one is still to come
// is counted (Overlaps()), which proves that the host never nests polls.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gaugesim {

class Pty;

class BenchSupplySim : public QObject {
    Q_OBJECT
public:
    enum class Model { PS1786B, PS9130 };
    enum class Fault {
        Silence,       // no reply at all
        DelayUnder,    // reply just under the host's wait
        DelayOver,     // reply just after the host's wait
        BadChecksum,   // 1786B: checksum off by one
        AllZero,       // 1786B: 26 zero bytes
        Short,         // 1786B: 20 bytes of the frame only
        LeadingJunk,   // 1786B: junk (with a stray 0xAA) before the frame
        LateEarlier,   // 1786B: a frame answering the previous command first
        Split,         // the reply in three writes with gaps
        HeldUp,        // the reply after 500 ms, then the whole process
                       // stands still past the host's wait (a loaded machine)
        BareLF,        // 9130: a lone LF
        FewerNumbers,  // 9130: only two numbers
    };
    struct Entry {
        qint64 ms;
        bool fromHost;
        QByteArray bytes;
    };

    explicit BenchSupplySim(QObject* parent = nullptr);
    ~BenchSupplySim() override;

    bool Start(QString* error = nullptr);
    QString SlavePath() const;

    void SetModel(Model m) { m_model = m; m_in.clear(); }
    Model CurrentModel() const { return m_model; }
    // Every reply waits this long (ms) before it is written.
    void SetReplyDelay(int ms) { m_delayMs = ms < 0 ? 0 : ms; }
    // The host's wait the two delay faults straddle (default 1980 ms).
    void SetHostWait(int ms) { m_hostWaitMs = ms; }
    void AddFault(Fault f, int count = 1);
    void ClearFaults() { m_faults.clear(); }
    // Whether the host still waits for an answer. While it does, a reply
    // meant to come after the host's wait (DelayOver) is held back: when
    // the machine held both up, its time can pass before the host has
    // looked at its own limit, and it must not land inside that wait.
    void SetHostWaiting(std::function<bool()> waiting) { m_hostWaiting = std::move(waiting); }

    // ---- 1786B state
    void SetLoadOhms(double ohms) { m_loadOhms = ohms; }
    bool PcControl() const { return m_pc; }
    bool OutputOn() const { return m_out[0]; }
    bool KeysEnabled() const { return m_keys; }
    int32_t VoltageSettingMv() const { return m_setMv; }
    int32_t CurrentSettingMa() const { return m_setMa; }
    int32_t MaxVoltageMv() const { return m_maxMv; }
    void SetSettings(int32_t voltageMv, int32_t currentMa, int32_t maxMv)
    {
        m_setMv = voltageMv;
        m_setMa = currentMa;
        m_maxMv = maxMv;
    }
    void SetOutputOn(bool on) { m_out[0] = on; }
    // The reply to 0x31.
    void SetInfo(const QByteArray& model, uint8_t fw1, uint8_t fw2, const QByteArray& serial);

    // ---- 9130 state: rows "APP:VOLT?", "MEAS:VOLT:ALL?", "APP:PROT?",
    // "APP:CURR?", "MEAS:CURR:ALL?" (three channels each).
    void Set9130Row(const QByteArray& query, float a, float b, float c);
    std::array<int, 3> Outputs9130() const { return {m_out[0], m_out[1], m_out[2]}; }
    bool Remote9130() const { return m_remote; }

    // ---- record
    int Overlaps() const { return m_overlaps; }
    // A reply is still to be written.
    bool ReplyPending() const { return m_pending > 0; }
    int Requests() const { return m_requests; }
    // 1786B frames taken (as received) and 9130 lines (without LF).
    const QList<QByteArray>& Received() const { return m_received; }
    int CountCommand(uint8_t command) const;
    int CountLine(const QByteArray& line) const;
    const std::vector<Entry>& Transcript() const { return m_transcript; }
    QString TranscriptText() const;

private:
    struct Row {
        QByteArray query;
        std::array<float, 3> v;
    };
    void onReceived(const QByteArray& bytes);
    void frames1786();
    void lines9130();
    void answer1786(const QByteArray& frame);
    void answer9130(const QByteArray& line);
    QByteArray statusFrame() const;
    QByteArray frameFor(uint8_t command, const QByteArray& data) const;
    void countOverlap();
    bool nextFault(Fault* f);
    enum class Delivery { Whole, Split, AfterHostWait, ThenHoldUp };
    void send(const QByteArray& bytes, int delayMs, Delivery how);
    // When and how a reply comes under the faults of timing both models
    // share; false when it does not come at all.
    bool replyTiming(Fault fault, int* delay, Delivery* how) const;
    void writeAfterHostWait(const QByteArray& bytes, const std::function<void()>& finish);
    void write(const QByteArray& bytes);

    std::unique_ptr<Pty> m_pty;
    Model m_model = Model::PS9130;
    QByteArray m_in;
    int m_delayMs = 0;
    int m_hostWaitMs = 1980;
    std::vector<Fault> m_faults;
    std::function<bool()> m_hostWaiting;
    int m_pending = 0;
    int m_overlaps = 0;
    qint64 m_lastRequestMs = 0;
    std::vector<qint64> m_pendingSince;
    int m_requests = 0;
    uint8_t m_lastCommand = PS_STATUS;
    static constexpr uint8_t PS_STATUS = 0x26;

    bool m_pc = false;
    bool m_keys = true;
    std::array<bool, 3> m_out{{false, false, false}};
    int32_t m_setMv = 5000, m_setMa = 1000, m_maxMv = 30000;
    double m_loadOhms = 10.0;
    QByteArray m_infoModel = "1786B", m_infoSerial = "SIM0001786";
    uint8_t m_fw1 = 0x01, m_fw2 = 0x23;

    std::vector<Row> m_rows;
    bool m_remote = false;

    QList<QByteArray> m_received;
    std::vector<Entry> m_transcript;
    qint64 m_startMs = 0;
};

}  // namespace gaugesim
