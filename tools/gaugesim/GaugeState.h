// The simulated gauge's one state: what every module of the gauge reads
// and writes (status, needs-download, the probe and initialisation facts,
// the clock, the battery, the programme's start), owned by the GaugeSim.
//
// The clock runs in real time from the gauge's own setting; "SD"/"ST" set
// it, AdvanceClock() moves it on (tests need not wait). Tick() applies what
// the clock brought: a pending start that has come begins the recording,
// and a recording grows one reading per programmed interval (through the
// grow hook the recording side installs).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPair>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace gaugesim {

struct GaugeClock {
    int year = 2024, month = 3, day = 15, hour = 10, minute = 30, second = 0;
    bool operator==(const GaugeClock&) const = default;
};

struct GaugeModel {
    bool hasStatusBlock = true;   // "QS" known (else answered ERROR)
    int major = 11, minor = 20;   // firmware version
    QByteArray firmwareDate = "03/14/19";  // the firmware's date, as "VR" and the code image carry it
    char revLetter = 'K';         // board revision letter (K: rev level 9)
    QByteArray board = "JC";      // board family in the version reply ("JH": 32 KB code)
    bool recording = true;
    bool programmed = true;
    bool needsDownload = true;
    uint8_t channelMask = 0x03;   // channel digits recorded (bit n: digit n)
    uint8_t memKind = 0;          // byte 13; 3 = large memory
    uint8_t largeVariant = 0;     // byte 210; 4 = 9 MiB
    uint32_t totalMemory = 0x80000;
    float battery = 3.65f;        // the main battery: "MS5", the page's battery word, the A/D row
    float vcc = 3.30f;            // "MS8"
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
    // "OCnI" and a whole "OCnS" answered as the figures they are kept in,
    // with a point ("3.", "15."), as some firmware writes them.
    bool decimalReplies = false;
    QByteArray wellName = "TEST WELL 7";
    QList<QPair<char, QByteArray>> texts;       // other tokens ('0' name of channel 0, ...)
    uint8_t anomalyTotal = 0;                   // page byte 511
    std::array<uint8_t, 256> anomalyPage{};     // the field-anomaly counters
    QList<QByteArray> extendedStatus = {"EXTENDED STATUS", "BOARD OK"};

    // The rev level revLetter stands for (none and H: 6; I..N: 7..12;
    // C..G: 1..5; anything else 9).
    int RevLevel() const
    {
        const char c = revLetter;
        if (c == 0 || c == 'H')
            return 6;
        if (c >= 'I' && c <= 'N')
            return 7 + (c - 'I');
        if (c >= 'C' && c <= 'G')
            return 1 + (c - 'C');
        return 9;
    }
};

// A gauge below rev level 3 as such gauges are in the field: a rev. D
// board ("JA") with firmware 7.10 that answers "QS" with ERROR, keeps its
// status in the single register "SS" and has no download mark (no "UI22",
// "UI25", "UI26"): nothing tells whether its readings were downloaded,
// and "IN" erases them at once. Tests pick it as they pick any other
// model, on the state's model before the host looks at the gauge.
void MakeRevD(GaugeModel& m);

// The reply to "VR": the family word and the board letters, the board's
// revision letter and the firmware (" OSV", the major version, ".00.", the
// two minor digits, a blank, the firmware's date), as the status page and
// the code image carry the same version.
QByteArray VersionReply(const GaugeModel& m);

// Seconds since 2000-01-01 00:00:00 and back.
long long SecondsOf(const GaugeClock& c);
GaugeClock ClockOf(long long seconds);
QDateTime DateTimeOf(const GaugeClock& c);
GaugeClock ClockOf(const QDateTime& t);

class GaugeState {
public:
    GaugeState();

    GaugeModel model;

    // ---- the facts the modules share
    // The upload probe was read or a memory transfer finished since the
    // readings came: "IN" and "ZC" may then go ahead.
    bool probed = false;
    bool downloaded = false;
    // Readings the gauge counts as downloaded: those of the last finished
    // memory transfer, or all it held while its download mark was clear.
    // Only readings recorded beyond them mark the gauge again.
    int readingsAtDownload = 0;
    // "IN" answers ERROR while on (a fault).
    bool inFails = false;
    int initialised = 0;    // "IN" accepted
    int inRefused = 0;      // "IN" refused by the guard
    int logClears = 0;      // "CE"
    int resets = 0;         // "RS"
    int startsNow = 0;      // "SR" alone
    QByteArray dateSet, timeSet;      // last accepted "SD" / "ST" arguments
    QList<QByteArray> sequence;       // accepted IN, CE, SD, ST, RS and probes, in order
    // The programmed start (seconds), -1 none.
    long long startSeconds = -1;
    // A recording that grows with the clock (started by the host on this
    // gauge); off for a recording a test laid down.
    bool growing = false;

    // ---- the clock
    long long NowSeconds() { return NowMs() / 1000; }
    long long NowMs();
    GaugeClock Now() { return ClockOf(NowSeconds()); }
    QDateTime NowDateTime();
    void SetClock(const GaugeClock& c);
    void AdvanceClock(long long seconds) { extraMs_ += seconds * 1000; }
    // Holds the clock where it is (a clock chip with its oscillator
    // stopped; tests that read exact registers) or lets it run again.
    void HoldClock(bool hold);

    // Applies what the clock brought (a pending start, new readings) and
    // keeps model.clock current. Called before every command and by the
    // modules that report time.
    void Tick();
    // Grows the recording to this many readings (the recording side).
    std::function<void(int readings)> grow;
    // Readings the recording holds (the recording side; 0 without one).
    std::function<int()> readings;
    int Readings() const { return readings ? readings() : 0; }
    // Whether the gauge keeps a download mark (rev level 3 and up).
    bool HasDownloadMark() const { return model.RevLevel() >= 3; }
    // The guard of "IN" / "ZC": readings that were neither downloaded nor
    // given up by the upload probe. A gauge without a download mark has
    // nothing to guard by.
    bool GuardHolds() const
    {
        return HasDownloadMark() && Readings() > 0 && model.needsDownload && !downloaded && !probed;
    }
    // New readings to download: the guard holds again.
    void SetNotDownloaded();

    // Side effects other modules attach to a shared command; they run
    // after the command was accepted, with its line.
    using Hook = std::function<void(const QByteArray& line)>;
    void On(const QByteArray& mnemonic, Hook hook) { hooks_.push_back({mnemonic, std::move(hook)}); }
    void RunHooks(const QByteArray& mnemonic, const QByteArray& line) const;

    // The present values of channels 0 (hundredths of psi as the gauge
    // sends them), 1 and 2 ("MS0".."MS2").
    float channel[3] = {123456.0f, 78.25f, 3.5f};
    int erases = 0;      // "CR"
    int inAttempts = 0;  // every "IN"
    bool coreInstalled = false;

    int StatusByte() const { return (model.recording ? 0x20 : 0) | (model.programmed ? 0x40 : 0); }

private:
    long long baseMs_ = 0;  // at the clock's setting
    long long extraMs_ = 0; // advanced by tests
    QElapsedTimer run_;
    bool held_ = false;
    GaugeClock shown_;     // model.clock as last set here
    std::vector<std::pair<QByteArray, Hook>> hooks_;
};

}  // namespace gaugesim
