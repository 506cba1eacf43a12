// The simulated gauge's service commands: the sixteen analogue rows ("MSn"
// measured value, "TCn" raw converter count, "OCnZ"/"OCnS" software zero
// and span, n = 1 to 16, each row with its own values; "OC0S" answers "1."
// without the unlock), "CE" clear EEPROM (the command log is emptied), "LN"
// new log, "AD" the converter set-up (its reply line names the set-up and
// a few readings), "CR" clear readings with its "ERASING FLASH..." line,
// "IN" initialise, "UC" the clock chip's 18 registers as one Intel HEX
// record at address 0, and "CKrr:vv" register writes (rr 80 to 91).
//
// With a GaugeDevice linked, "MS" rows 4, 5, 8 and 14 come from its model
// and "CR" also clears its recording, so the status queries keep working.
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

    // Rows 1..16 (0 is OC0's channel).
    float& Measured(int n) { return m_ms[size_t(n & 31) % 17]; }
    float& Raw(int n) { return m_tc[size_t(n & 31) % 17]; }
    float& Zero(int n) { return m_zero[size_t(n & 31) % 17]; }
    float& Span(int n) { return m_span[size_t(n & 31) % 17]; }
    // How often each row was measured ("MSn").
    int MeasureCount(int n) const { return m_msCount[size_t(n & 31) % 17]; }

    int ClearEepromCount() const { return m_ce; }
    int NewLogCount() const { return m_ln; }
    int EraseCount() const { return m_cr; }
    int InitCount() const { return m_in; }
    // "IN" answers ERROR while on.
    void SetInitFails(bool on) { m_inFails = on; }
    // Log records the gauge holds ("CE" empties them).
    int LogRecords() const { return m_logRecords; }
    void SetLogRecords(int n) { m_logRecords = n; }

    // The converter set-up commands received (without "AD").
    const QList<QByteArray>& AdCommands() const { return m_ad; }

    // The clock registers (image bytes 0-17).
    uint8_t Register(int i) const { return m_rtc[size_t(i) % 18]; }
    void SetRegister(int i, uint8_t v) { m_rtc[size_t(i) % 18] = v; }
    // The register writes received ("CK81:59"), in order.
    const QList<QByteArray>& ClockWrites() const { return m_ck; }

private:
    GaugeSim& m_sim;
    GaugeDevice* m_device = nullptr;
    std::array<float, 17> m_ms{}, m_tc{}, m_zero{}, m_span{};
    std::array<int, 17> m_msCount{};
    int m_ce = 0, m_ln = 0, m_cr = 0, m_in = 0;
    bool m_inFails = false;
    int m_logRecords = 120;
    QList<QByteArray> m_ad;
    std::array<uint8_t, 18> m_rtc{};
    QList<QByteArray> m_ck;
};

// Installs the service commands on the simulator (owned by it).
ServiceTools* InstallServiceTools(GaugeSim& sim);

}  // namespace gaugesim
