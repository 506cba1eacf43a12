// The simulated gauge's recording side, installed on a GaugeSim: its
// status (the 768-byte "QS" page as Intel HEX and the single queries of
// older firmware), its memory built from readings and served by XMODEM,
// XMODEM-1K and ASCII (Intel HEX) as the download requests ask, the "OR"
// reading listing, clear and restart, the field-anomaly page, and the live
// stream after "RN" (text lines or hex packets with stray '*', NUL and DEL
// bytes) until "RF". Faults can be set for the next transfer.
#pragma once

#include "tools/gaugesim/GaugeTransfer.h"
#include "tools/gaugesim/PacedLine.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
class XModemArray;

namespace gaugesim {

class GaugeSim;

struct GaugeClock {
    int year = 2024, month = 3, day = 15, hour = 10, minute = 30, second = 0;
};

struct GaugeModel {
    bool hasStatusBlock = true;   // "QS" known (else answered ERROR)
    int major = 11, minor = 20;   // firmware version
    char revLetter = 'K';         // board revision letter (K: rev level 9)
    bool recording = true;
    bool programmed = true;
    bool needsDownload = true;
    uint8_t channelMask = 0x03;   // channel digits recorded (bit n: digit n)
    uint8_t memKind = 0;          // byte 13; 3 = large memory
    uint8_t largeVariant = 0;     // byte 210; 4 = 9 MiB
    uint32_t totalMemory = 0x80000;
    float battery = 3.65f;        // "MS5"
    float vcc = 3.30f;            // "MS8" and the page's Vcc word
    float backupBattery = 3.05f;  // page 34 and "MS4"
    float backupVoltage = 3.10f;  // page 236 and "MS14"
    uint16_t ovl = 1000;          // page 40 and "OVL" (x 1.831...)
    GaugeClock start{2024, 3, 15, 8, 0, 0};
    GaugeClock clock{2024, 3, 15, 10, 30, 0};
    GaugeClock end{2024, 3, 15, 10, 29, 0};
    GaugeClock alarm{2024, 3, 15, 8, 0, 0};
    float sampleWindowHundredths = 0.0f;  // page 74
    int intervalSeconds = 60;
    std::array<std::array<float, 6>, 4> cal{};  // min, max, zero, span, type, factor per channel
    QByteArray wellName = "TEST WELL 7";
    QList<QPair<char, QByteArray>> texts;       // other tokens ('0' name of channel 0, ...)
    uint8_t anomalyTotal = 0;                   // page byte 511
    std::array<uint8_t, 256> anomalyPage{};     // the field-anomaly counters
    QList<QByteArray> extendedStatus = {"EXTENDED STATUS", "BOARD OK"};
};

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

    // The 768-byte status page as "QS" sends it.
    std::string StatusPage() const;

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

    // Live stream.
    void SetLiveIntervalMs(int ms) { liveMs_ = ms; }
    bool Streaming() const { return streaming_; }
    int LinesStreamed() const { return streamed_; }
    // Lines the stream sends in turn (text lines: without LF and CR); when
    // empty the gauge makes its own from the recording.
    void SetLiveLines(const QList<QByteArray>& lines) { liveLines_ = lines; }

    // What happened.
    int TransfersStarted() const { return transfersStarted_; }
    bool TransferRunning() const { return transfer_ != nullptr; }
    QByteArray LastRequest() const { return lastRequest_; }
    int Clears() const { return clears_; }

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
    GaugeModel model_;
    std::string memory_;
    uint32_t lastAddr_ = 0;
    int readings_ = 0;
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
    int clears_ = 0;

    QTimer* liveTimer_ = nullptr;
    int liveMs_ = 40;
    bool streaming_ = false;
    bool hexStream_ = false;
    int streamed_ = 0;
    QList<QByteArray> liveLines_;
};

// Installs a default device (a small recording) on the simulator; the
// device is owned by the simulator.
GaugeDevice* InstallGaugeDevice(GaugeSim& sim);

}  // namespace gaugesim
