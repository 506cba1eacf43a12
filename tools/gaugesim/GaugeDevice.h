// The simulated gauge's recording side, installed on a GaugeSim: its
// status (the 768-byte "QS" page as Intel HEX and the single queries of
// older firmware), its memory built from readings and served by XMODEM,
// XMODEM-1K and ASCII (Intel HEX) as the download requests ask, the "OR"
// reading listing, clear and restart, the field-anomaly page, and the live
// stream after "RN" (text lines or hex packets with stray '*', NUL and DEL
// bytes) until "RF", at the programmed interval. Faults can be set for the
// next transfer. Its model is the simulator's one state (GaugeState); the
// shared commands (IN, RS, SR, MS, ...) are GaugeCore's.
#pragma once

#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/gaugesim/PacedLine.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSocketNotifier;
class QTimer;
class XModemArray;

namespace gaugesim {

class GaugeSim;

class GaugeDevice : public QObject {
    Q_OBJECT
public:
    explicit GaugeDevice(GaugeSim& sim, QObject* parent = nullptr);
    ~GaugeDevice() override;

    GaugeModel& Model() { return model_; }
    GaugeSim& Sim() { return sim_; }

    // A recording of `count` readings (channel 0 and, with channel 1 in
    // the mask, channel 1), every intervalSeconds from model().start.
    // Returns false when the builder refused.
    bool MakeRecording(int count);
    // Replaces the memory with raw bytes (no readings; benchmarks).
    void SetMemory(const std::string& bytes)
    {
        memory_ = bytes;
        lastAddr_ = bytes.empty() ? 0 : static_cast<uint32_t>(bytes.size() - 1);
        readings_ = 0;
        values_.clear();
    }
    // Replaces the recording with memory bytes of the caller's making (from
    // address 0), the count the gauge reports and the values the decoder
    // must give.
    void SetRecording(std::string memory, int readings, std::vector<std::pair<double, double>> values)
    {
        memory_ = std::move(memory);
        lastAddr_ = memory_.empty() ? 0 : static_cast<uint32_t>(memory_.size() - 1);
        readings_ = readings;
        values_ = std::move(values);
    }
    // The memory as the next transfer sends it (tests damage it).
    std::string& MutableMemory() { return memory_; }
    // The recorded memory (at its gauge addresses, from 0).
    const std::string& Memory() const { return memory_; }
    // Address of the last recorded byte.
    uint32_t LastRecordedAddress() const { return lastAddr_; }
    int ReadingCount() const { return readings_; }
    // Values the decoder must give: channel 0 and 1 of every reading.
    const std::vector<std::pair<double, double>>& Values() const { return values_; }
    // Channel 1 through the gauge's calibration (its zero and span): the
    // value a 12-bit count stands for, in the channel's units, and the
    // count nearest to a value (clamped to 0 .. 4095).
    double Channel1Value(int64_t count) const;
    int64_t Channel1Count(double value) const;
    // What the live stream sends for channel 1 in place of its value: the
    // program multiplies the word by 1000 for a channel whose span is
    // below 20.
    double Channel1LiveWord(double value) const;

    // The 768-byte status page as "QS" sends it. Its reading count, start,
    // last reading, free memory and the measured minimum and maximum of
    // channels 0 and 1 are the memory's; the rest is the model's.
    std::string StatusPage() const;
    // The recording's first reading (the programmed start while the memory
    // holds none) and its last reading (nothing without readings).
    GaugeClock StartClock() const;
    std::optional<GaugeClock> LastReadingClock() const;
    int RecordedInterval() const { return recInterval_; }
    // The smallest and largest value the recording holds of a channel as
    // the status reports them (channel 0 in hundredths of psi, channel 1
    // in its units); 0 and 0 without readings or for other channels.
    std::pair<float, float> MeasuredRange(int channel) const;

    // Lines the next "OR" listing sends (-1: one per reading).
    void SetOrLines(int n) { orLines_ = n; }
    // The next listings stop after n lines and send nothing more, no
    // terminator either (-1: never).
    void SetOrStallAfter(int n) { orStallAfter_ = n; }
    // Faults of the next memory transfer (XMODEM or ASCII).
    void SetTransferFaults(const TransferFaults& f) { faults_ = f; }
    // Pace transfers as a line of this rate would (0: as fast as the pty).
    void SetPaceBaud(int baud)
    {
        paceBaud_ = baud;
        line_.SetBaud(baud);
    }

    // Live stream: one reading per programmed interval, unless a test
    // asks for another pace (ms; 0 or less: the programmed interval).
    void SetLiveIntervalMs(int ms) { liveMs_ = ms; }
    int LiveIntervalMs() const;
    // The reading the live stream sends as its n-th (channel 0 in psi and
    // channel 1 in its units, the values the recording holds for that
    // moment), the same for its text lines and its hex packets.
    std::pair<double, double> LiveValue(int n) const;
    bool Streaming() const { return streaming_; }
    int LinesStreamed() const { return streamed_; }
    // Lines the stream sends in turn (text lines: without LF and CR); when
    // empty the gauge makes its own from the recording.
    void SetLiveLines(const QList<QByteArray>& lines) { liveLines_ = lines; }

    // What happened.
    int TransfersStarted() const { return transfersStarted_; }
    bool TransferRunning() const { return transfer_ != nullptr; }
    QByteArray LastRequest() const { return lastRequest_; }
    int Clears() const;
    // The "UD" dump's text in place of the memory alone (the service
    // side's multi-block dump).
    void SetDumpSource(std::function<std::string()> source) { dumpSource_ = std::move(source); }

    // What the transducers read t seconds into a recording this gauge
    // makes: the pressure (psi) and the temperature (deg F).
    static std::pair<double, double> CurveAt(double t);

    // Builds a hex live packet for format 0xFF, channels of the mask.
    static QByteArray HexPacket(int serial, const GaugeClock& t, int count, const std::vector<float>& words);

signals:
    void TransferEnded(bool ok);

private:
    void Install();
    void StartXmodem(const std::string& payload, bool oneK);
    void StartAscii(const std::string& text);
    void EndTransfer(bool ok);
    void PumpTransfer();
    void Emit(const QByteArray& bytes);
    void ArmPaceTimer();
    void DeliverPaced();
    void LiveTick();
    std::string FxPayload(uint32_t first, uint32_t last) const;
    bool ParseRange(const QByteArray& args, uint32_t& first, uint32_t& last, bool& hasLast) const;
    int RevLevel() const;

    GaugeSim& sim_;
    GaugeModel& model_;
    std::string memory_;
    uint32_t lastAddr_ = 0;
    int readings_ = 0;
    GaugeClock recStart_;       // the recording's first reading
    int recInterval_ = 60;      // and its interval, as it was recorded
    std::vector<std::pair<double, double>> values_;
    int orLines_ = -1;
    int orStallAfter_ = -1;
    TransferFaults faults_;
    int paceBaud_ = 0;

    std::unique_ptr<XmodemSender> transfer_;
    int filterId_ = 0;
    QTimer* timer_ = nullptr;
    // The paced line and the chunks it has not carried yet, each with the
    // moment it is due (steady clock, nanoseconds).
    struct PacedChunk {
        QByteArray bytes;
        qint64 dueNs = 0;
    };
    PacedLine line_;
    std::deque<PacedChunk> paced_;
    int paceTimerFd_ = -1;  // fires at the first chunk's due time
    QSocketNotifier* paceNotifier_ = nullptr;
    int transfersStarted_ = 0;
    QByteArray lastRequest_;
    std::function<std::string()> dumpSource_;

    QTimer* liveTimer_ = nullptr;
    int liveMs_ = 0;
    bool streaming_ = false;
    bool hexStream_ = false;
    int streamed_ = 0;
    long long lastLiveSecond_ = -1;  // the gauge's second of the last reading sent
    QList<QByteArray> liveLines_;
};

// Installs a default device (a small recording) on the simulator; the
// device is owned by the simulator.
GaugeDevice* InstallGaugeDevice(GaugeSim& sim);

}  // namespace gaugesim
