// A simulated radio base unit in front of one or two simulated gauges.
//
// The host opens the base's pseudo-terminal (SlavePath()) as its serial
// port. Behind the base, each remote unit is a GaugeSim whose port the base
// opens itself, as the radio link would.
//
// - Data mode: bytes pass through to the unit the base points at, and that
//   unit's bytes come back; the other unit is not heard. With both
//   broadcast settings on, every unit gets the bytes (the wake bytes of a
//   sleep round reach all gauges) and every unit is heard.
// - "AT+++" and CR switches to command mode (answer 0xCC "COM"); there the
//   0xCC frames are answered: 0xCC "ATO" CR back to data mode (0xCC "DAT"),
//   10 point at an address, 17 control value, FF reset (no answer, back to
//   data mode), 15 and 08 the two broadcast settings, 11 own address,
//   22 status byte, A4 version byte, C0 an EEPROM block, C1 an EEPROM
//   write (CC C1 address count data; answer CC address count), 0A a
//   parameter register.
// - With control value 6 set, the data-mode probe 81 00 00 06 a2 a1 a0 06
//   is answered 82 a2 a1 a0 by the unit of that address (not passed on).
// - Fault switches make the next answers of an exchange silent, one byte
//   short or wrong in their first byte.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace gaugesim {

class GaugeSim;
class Pty;

class RadioBase : public QObject {
    Q_OBJECT
public:
    // Exchanges that faults apply to: the frame's code byte (0x10, 0x17,
    // 0x15, 0x08, 0x11, 0x22, 0xA4, 0xC0, 0xC1, 0x0A) or one of these.
    static constexpr int kEnter = 0x100;  // "AT+++" CR
    static constexpr int kLeave = 0x41;   // 0xCC "ATO" CR
    static constexpr int kProbe = 0x81;   // the data-mode probe
    enum class Fault { Silent, Short, WrongFirst };

    explicit RadioBase(QObject* parent = nullptr);
    ~RadioBase() override;

    bool Start(QString* error = nullptr);
    QString SlavePath() const;

    // Puts gauge behind the base as remote unit 1 or 2 with its 24-bit
    // address (the gauge must be started).
    bool AttachUnit(int unit, GaugeSim* gauge, int address, QString* error = nullptr);
    int UnitAddress(int unit) const;

    // ---- the base radio itself
    void SetOwnAddress(int address) { m_ownAddress = address & 0xFFFFFF; }
    int OwnAddress() const { return m_ownAddress; }
    void SetStatusByte(uint8_t b) { m_status = b; }
    void SetVersionByte(uint8_t b) { m_version = b; }
    void SetEeprom(int position, uint8_t b) { m_eeprom[size_t(position & 0xFF)] = b; }
    uint8_t Eeprom(int position) const { return m_eeprom[size_t(position & 0xFF)]; }
    void SetRegister(int reg, uint8_t b) { m_registers[size_t(reg & 0x7F)] = b; }
    uint8_t Register(int reg) const { return m_registers[size_t(reg & 0x7F)]; }

    // ---- state
    bool CommandMode() const { return m_commandMode; }
    int Destination() const { return m_destination; }
    bool BroadcastFirst() const { return m_broadcast1; }
    bool BroadcastSecond() const { return m_broadcast2; }
    int ControlValue() const { return m_control; }
    int ResetCount() const { return m_resets; }

    // The next count answers of the exchange get the fault; arg limits it
    // to one block start (C0) or register (0A) when not -1.
    void AddFault(int exchange, Fault kind, int count = 1, int arg = -1);
    void ClearFaults() { m_faults.clear(); }

    // ---- record
    // Command-mode frames received (0xCC frames and "AT+++" CR), in order.
    const QList<QByteArray>& Frames() const { return m_frames; }
    int CountFrames(int code) const;
    int ProbeCount() const { return m_probes; }
    // Bytes passed on to a unit so far.
    QByteArray ForwardedTo(int unit) const;

signals:
    void FrameReceived(const QByteArray& frame);

private:
    struct Unit {
        GaugeSim* gauge = nullptr;
        int address = 0;
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        QByteArray forwarded;
    };
    struct FaultEntry {
        int exchange;
        Fault kind;
        int count;
        int arg;
    };

    void onHostBytes(const QByteArray& bytes);
    void process();
    bool commandFrame();  // false: more bytes needed
    void answer(int exchange, int arg, QByteArray bytes);
    void forward(const QByteArray& bytes);
    void onUnitReadable(int index);
    bool hears(int index) const;
    Unit* unitAt(int address);

    std::unique_ptr<Pty> m_pty;
    std::array<Unit, 2> m_units;
    QByteArray m_in;
    bool m_commandMode = false;
    // What the units send while the base talks to its host in command mode;
    // it goes out once the base is back in data mode.
    QByteArray m_heldFromUnits;
    void leaveCommandMode();
    int m_destination = 0;
    bool m_broadcast1 = false;
    bool m_broadcast2 = false;
    int m_control = 0;
    int m_resets = 0;
    int m_probes = 0;
    int m_ownAddress = 0x0A1F30;
    uint8_t m_status = 0x5A;
    uint8_t m_version = 0x21;
    std::array<uint8_t, 256> m_eeprom{};
    std::array<uint8_t, 128> m_registers{};
    std::vector<FaultEntry> m_faults;
    QList<QByteArray> m_frames;
};

}  // namespace gaugesim
