// The simulated gauge's service commands: the sixteen analogue rows ("MSn"
// measured value, "TCn" raw converter count, "OCnZ"/"OCnS" software zero
// and span, n = 1 to 16, each row with its own values; "OC0S" answers
// channel 0's span, the one the status page holds, without the unlock),
// "CE" clear EEPROM (the command log is emptied), "LN" new log, "AD" the
// converter set-up (its reply line names the set-up and a few readings),
// "CR" clear readings with its "ERASING FLASH..." line, "IN" initialise,
// "UC" the clock chip's 18 registers as one Intel HEX record at address 0,
// and "CKrr:vv" register writes (rr 80 to 91).
//
// "MS", "OC", "CE", "CR" and "IN" are the shared commands (GaugeCore): rows
// 0-2 of "MS" are the channels' present values, 4, 5, 8 and 14 the
// gauge's batteries and supply, rows 1-3 of "OC" the channels' zero and
// span, all from the one state. The clock registers 0-6 are the gauge's
// clock: "UC" reads it, "CK80".."CK86" set it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <array>
#include <cstdint>

namespace gaugesim {

class GaugeSim;
class GaugeDevice;

class ServiceTools : public QObject {
    Q_OBJECT
public:
    explicit ServiceTools(GaugeSim& sim);

    void LinkDevice(GaugeDevice* device) { m_device = device; }

    // Rows 1..16 (0 is OC0's channel); the rows the gauge's state holds
    // are that state's.
    float& Measured(int n);
    float& Raw(int n) { return m_tc[size_t(n & 31) % 17]; }
    float& Zero(int n);
    float& Span(int n);
    // How often each row was measured ("MSn").
    int MeasureCount(int n) const { return m_msCount[size_t(n & 31) % 17]; }

    int ClearEepromCount() const;
    int NewLogCount() const { return m_ln; }
    int EraseCount() const;
    int InitCount() const;
    // "IN" answers ERROR while on.
    void SetInitFails(bool on);
    // Log records the gauge holds ("CE" empties them).
    int LogRecords() const { return m_logRecords; }
    void SetLogRecords(int n) { m_logRecords = n; }

    // The converter set-up commands received (without "AD").
    const QList<QByteArray>& AdCommands() const { return m_ad; }

    // The clock registers (image bytes 0-17; 0-6 the gauge's clock).
    uint8_t Register(int i) const;
    void SetRegister(int i, uint8_t v);
    // The register writes received ("CK81:59"), in order.
    const QList<QByteArray>& ClockWrites() const { return m_ck; }

private:
    GaugeSim& m_sim;
    GaugeDevice* m_device = nullptr;
    std::array<float, 17> m_ms{}, m_tc{}, m_zero{}, m_span{};
    std::array<int, 17> m_msCount{};
    int m_ln = 0;
    // Registers 0-6 as written while they do not make a valid time (the
    // clock is then not the gauge's running one).
    bool m_rawTime = false;
    int m_logRecords = 120;
    QList<QByteArray> m_ad;
    mutable std::array<uint8_t, 18> m_rtc{};
    void syncTime() const;
    void takeTime();
    QList<QByteArray> m_ck;
};

// Installs the service commands on the simulator (owned by it).
ServiceTools* InstallServiceTools(GaugeSim& sim);

}  // namespace gaugesim
