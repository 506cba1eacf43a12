// The 1786B bench supply's 26-byte binary frame, the 9130's text replies,
// and the receive buffer that picks the supply's replies out of the bytes
// that arrive. No windows here: the panel and the tests call these.
//
// Frame: 0 start byte 0xAA, 1 address, 2 command, 3-24 data (unused bytes
// 0), 25 the low 8 bits of the sum of bytes 0-24. Numbers little-endian,
// millivolts and milliamperes.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

class PS1786B {
public:
    static constexpr int kFrameSize = 26;
    static constexpr uint8_t kStart = 0xAA;
    using Frame = std::array<uint8_t, kFrameSize>;

    // Commands the panel sends.
    enum : uint8_t {
        CmdPcControl = 0x20,
        CmdOutput = 0x21,
        CmdMaxVoltage = 0x22,
        CmdVoltage = 0x23,
        CmdCurrent = 0x24,
        CmdStatus = 0x26,
        CmdInfo = 0x31,
        CmdFrontKeys = 0x37,
    };

    PS1786B() = default;

    uint8_t Address() const { return m_address; }

    // Starts a command frame: start byte, address, command, zeros.
    void NewCommand(uint8_t command);
    // Data bytes 3-24 of the command frame (others are ignored).
    void SetCommandByte(int position, uint8_t value);
    // A signed 32-bit value, little-endian, from position on.
    void SetCommandValue(int position, int32_t value);
    // Low 8 bits of the sum of bytes 0-24.
    static uint8_t Checksum(const Frame& frame);
    static uint8_t Checksum(const uint8_t* frame);
    // Stores the checksum in byte 25 and returns it.
    uint8_t SealCommand();
    // At least one byte is not 0 and byte 25 is the checksum of bytes 0-24.
    bool ReplyValid() const { return FrameValid(m_reply); }
    static bool FrameValid(const Frame& frame);
    // The reply belongs to the command frame: same address and command.
    bool ReplyMatches() const;

    const Frame& CommandFrame() const { return m_command; }
    Frame& ReplyFrame() { return m_reply; }
    const Frame& ReplyFrame() const { return m_reply; }
    QByteArray CommandBytes() const;
    // Copies the first 26 bytes into the reply frame; false (frame
    // unchanged) when fewer arrived.
    bool SetReply(const QByteArray& bytes);

private:
    uint8_t m_address = 0;
    Frame m_command{};
    Frame m_reply{};
};

// The status reply (answer to 0x26), as the panel shows it.
struct PS1786BStatus {
    uint16_t outputCurrentMa = 0;   // bytes 3-4
    int32_t outputVoltageMv = 0;    // bytes 5-8
    uint8_t state = 0;              // byte 9
    uint16_t currentSettingMa = 0;  // bytes 10-11
    int32_t maxVoltageMv = 0;       // bytes 12-15
    int32_t voltageSettingMv = 0;   // bytes 16-19
    uint8_t keys = 0;               // byte 20
    bool OutputOn() const { return state & 0x01; }
    // 1 constant voltage, 2 constant current, 3 unregulated, 0 none.
    int Mode() const { return (state >> 2) & 0x03; }
    bool PcControl() const { return state & 0x80; }
    bool KeysEnabled() const { return keys & 0x01; }
};
PS1786BStatus DecodeStatus(const PS1786B::Frame& reply);

// The information reply (answer to 0x31).
struct PS1786BInfo {
    QString model;     // bytes 3-7 up to the first zero
    QString firmware;  // bytes 8 and 9 as "01 23 "
    QString serial;    // bytes 10-19 up to the first zero
};
PS1786BInfo DecodeInfo(const PS1786B::Frame& reply);

// Each byte as two upper-case hex digits followed by a blank.
QString BytesToHex(const uint8_t* bytes, int count);
QString BytesToHex(const QByteArray& bytes);

// The entry field's volts or amperes as millivolts or milliamperes: the
// single-precision value times 1000, rounded to single precision and
// truncated toward zero (12.34 gives 12340, 0.29 gives 290). Values that
// are not numbers or outside 0..32 give false.
bool MilliUnits(double entry, int32_t* out);

// Picks 1786B replies out of the received bytes: syncs on 0xAA, takes a
// frame only when it is valid and answers the given address and command;
// valid frames of other commands (a late reply to an earlier request) are
// dropped whole, junk is dropped up to the next 0xAA. The buffer has a cap;
// beyond it the oldest bytes go.
class PS1786BReceiver {
public:
    static constexpr int kCap = 4096;
    void Clear() { m_buf.clear(); }
    void Append(const QByteArray& bytes);
    int Size() const { return int(m_buf.size()); }
    const QByteArray& Buffer() const { return m_buf; }
    // True when a matching frame was found (copied into reply and taken).
    bool Take(uint8_t address, uint8_t command, PS1786B::Frame* reply);
    // Frames dropped because they answered another command.
    int StrayFrames() const { return m_stray; }

private:
    QByteArray m_buf;
    int m_stray = 0;
};

// ---- the 9130's text replies

// Reads up to three numbers in the form "a, b, c" (any blanks around the
// commas, "." as decimal point in every locale). Returns how many were
// read; values past the count are left alone.
int Parse9130Numbers(const QByteArray& line, float out[3]);
// "APP:OUT 1, 0, 1"
QByteArray Output9130Command(int first, int second, int third);
