// The simulated gauge's service side: its command and event log (the
// circular 64 KB EEPROM log sent as Intel HEX on "EU") and the two test
// registers of the field-anomaly test ("FT"/"FV" read, "FTxx"/"FVxx"
// write). LogRecordBuilder writes log records as the gauge does, for the
// simulator and for tests.
#pragma once

#include <QByteArray>
#include <QObject>

#include "tools/gaugesim/GaugeState.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace gaugesim {

class GaugeSim;

struct LogStamp {
    int year = 2024, month = 3, day = 15, hour = 10, minute = 30, second = 0;
};

// Stamp flag bits (byte index in the stamp and bit).
struct LogFlags {
    bool singleByte = false, sncmd = false, pwcmd = false;
    bool prdn = false, wkup = false;
    bool input = false, output = false;
    bool usb = false, empty = false;
};

// Writes records into a 65,536-byte circular image from a start position;
// every position wraps.
class LogRecordBuilder {
public:
    explicit LogRecordBuilder(uint32_t start = 0, uint8_t fill = 0x00);

    static constexpr uint32_t Size = 65536;

    // The six stamp bytes.
    static std::vector<uint8_t> Stamp(const LogStamp& s, const LogFlags& f);
    // The two voltage characters of a value 0..1 (12 bits, low digit first).
    static void VoltageChars(double fraction, uint8_t out[2]);

    // An event record: the code and its argument bytes.
    LogRecordBuilder& Event(const LogStamp& s, uint8_t code, const std::vector<uint8_t>& args = {});
    // Temperature events (134 hourly, 135 transducer): raw signed value.
    LogRecordBuilder& Temperature(const LogStamp& s, bool transducer, int16_t raw);
    // A QS data record: the input byte and count bytes of output (the count
    // byte included).
    LogRecordBuilder& QSData(const LogStamp& s, uint8_t inputByte, const std::vector<uint8_t>& output);
    // A voltage record from six raw characters.
    LogRecordBuilder& Voltage(const LogStamp& s, const uint8_t chars[6]);
    // A command: input text (bytes without bit 7) and, when output is not
    // empty, the reply (its first byte gets bit 7). terminator 1 (OK), 2
    // (ERROR) or 0 (none) is appended to the reply.
    LogRecordBuilder& Command(const LogStamp& s, const std::string& input, const std::string& output,
                              int terminator = 1, bool usb = false);
    // A reply without an input part.
    LogRecordBuilder& Output(const LogStamp& s, const std::string& output, int terminator = 1);
    LogRecordBuilder& SingleByte(const LogStamp& s, uint8_t input, uint8_t output);
    // Raw bytes at the cursor.
    LogRecordBuilder& Raw(const std::vector<uint8_t>& bytes);
    // A " rev. X" marker, inside a "VR" reply.
    LogRecordBuilder& RevMarker(const LogStamp& s, char letter);

    uint32_t Cursor() const { return cursor_; }
    void SetCursor(uint32_t p) { cursor_ = p % Size; }
    // Positions of the records written, in order.
    const std::vector<uint32_t>& Positions() const { return positions_; }
    const std::string& Image() const { return image_; }

private:
    void put(uint8_t b);
    void begin();

    std::string image_;
    uint32_t cursor_ = 0;
    std::vector<uint32_t> positions_;
};

// The gauge's log is made of what it lives through: every command it
// received, with its reply and a stamp from the gauge's clock (taken when
// the command came), after the version record it writes when it starts;
// the supplies it measures when it wakes (a voltage record); the
// temperatures of every whole hour its recording passes (the board's and
// the transducer's, events 134 and 135); and the events it raises. Every
// event is also counted on the field-anomaly page (the byte of its code,
// and the total at 0xFF and on the status page for the anomalies proper,
// the temperature readings not among them). A log a test sets (SetLog)
// stands as set.
class ServiceLogDevice : public QObject {
    Q_OBJECT
public:
    explicit ServiceLogDevice(GaugeSim& sim, QObject* parent = nullptr);
    ~ServiceLogDevice() override;

    // The log image "EU" sends (65,536 bytes).
    void SetLog(const std::string& image)
    {
        log_ = image;
        log_.resize(LogRecordBuilder::Size, '\0');
        recording_ = false;
    }
    // Commands logged so far (their records).
    int LoggedCommands() const { return logged_; }

    // ---- what the gauge writes itself (also for a history laid down)
    // Starts an empty log (as "CE" leaves it) that goes on logging.
    void ResetLog();
    // A command and its reply (terminator 1 OK, 2 ERROR, 0 none).
    void LogCommand(const GaugeClock& at, const QByteArray& input, const QByteArray& output, int terminator = 1);
    // An event; counted on the field-anomaly page.
    void LogEvent(const GaugeClock& at, uint8_t code, const std::vector<uint8_t>& args = {});
    // The supplies as the gauge measures them: the battery, the transducer
    // supply and Vcc, in the scaling of the board's rev level.
    void LogVoltages(const GaugeClock& at, double battery, double transducer, double vcc);
    void LogVoltages(const GaugeClock& at);
    // The temperatures of a whole hour of a recording (deg F of the
    // transducer; the board reads the same).
    void LogTemperatures(const GaugeClock& at, double degF);
    // Logs the hours of the recording passed since the last one logged.
    void CatchUp();
    // The last hour whose temperatures are logged (seconds since 2000).
    void SetTemperaturesLoggedUntil(long long seconds) { tempsUntil_ = seconds; }
    // The transducer supply the voltage records carry (volts).
    double TransducerSupply = 4.10;
    const std::string& Log() const { return log_; }
    uint8_t TestTime() const { return ft_; }
    uint8_t TestValue() const { return fv_; }
    void SetTestRegisters(uint8_t t, uint8_t v) { ft_ = t; fv_ = v; }
    int Uploads() const { return uploads_; }
    // "EU" sends the log's first `bytes` bytes (from 16 up; all 65,536
    // unless set): an upload of a few seconds on a slow line.
    void SetUploadSize(uint32_t bytes) { uploadSize_ = std::clamp<uint32_t>(bytes, 16, LogRecordBuilder::Size); }
    uint32_t UploadSize() const { return uploadSize_; }

private:
    void Flush();
    LogStamp Stamp() const;
    static LogStamp StampOf(const GaugeClock& c);
    void Publish();

    GaugeSim& sim_;
    LogRecordBuilder builder_;
    bool recording_ = true;
    bool pending_ = false;
    QByteArray pendingInput_, pendingOutput_;
    LogStamp pendingStamp_;
    long long tempsUntil_ = 0;
    int outputFilter_ = 0;
    int logged_ = 0;
    std::string log_;
    uint8_t ft_ = 0, fv_ = 0;
    int uploads_ = 0;
    uint32_t uploadSize_ = LogRecordBuilder::Size;
};

// Installs "EU", "FT" and "FV" (owned by the simulator).
void InstallServiceLog(GaugeSim& sim);
ServiceLogDevice* AttachServiceLog(GaugeSim& sim);

}  // namespace gaugesim
