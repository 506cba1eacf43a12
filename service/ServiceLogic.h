// The logic of the gauge service windows, without widgets: the A/D rows
// and their statistics, the converter set-up command, the command test's
// log lines, the clock registers and their write commands, and the radio
// settings image decoders.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace service {

// ---- A/D tests

constexpr int kADRows = 16;

struct ADRow {
    QString name;
    bool enabled = true;
    float latest = 0, raw = 0, minimum = 0, maximum = 0, average = 0, zero = 0, span = 0;
    float count = 0;  // samples taken
    float sum = 0;
    bool failed = false;  // the last query of the row got no number
};

// The sixteen rows with their names, all enabled.
std::array<ADRow, kADRows> MakeADRows();
// A measured value: becomes Latest and joins the statistics.
void AddADSample(ADRow& row, float value);
// "1 measurement", "2 measurements", ...
QString ADPassText(int passes);

// ---- MAX1231 converter set-up

struct AdcSetup {
    int channel = 0;     // 0-15
    int scan = 0;        // 0-3
    int clock = 2;       // 0-3
    int reference = 0;   // 0-3
    int nscan = 0;       // 0-3
    int average = 4;     // 0-3 average 4..32, 4 no averaging
    bool temperature = false;
    bool resetMain = false, resetMainFifoOnly = false;
    bool resetEnd = false, resetLoop = false, resetEndFifoOnly = false;
    bool noSetup = false, fifoRead = false, loopAll = false;
    std::array<int, 5> timing{{0, 0, 0, 0, 0}};  // 1st *CNVST, *CNVST, pulses, loop count, loop delay
};
uint16_t AdcSetupWord(const AdcSetup& s);
uint8_t AdcFlagByte(const AdcSetup& s);
// "AD", the word as 4 hex digits, the flags as 2, the five timing bytes.
QString BuildAdcCommand(const AdcSetup& s);

// ---- command test

// Date in the user's short format, a blank, the time as h:mm:ss.zzz AP.
QString CmdTestStamp(const QDateTime& when);
// LF shown as the two characters \n, CR as \r.
QString EscapeLineEnds(const QString& text);
QString CmdTestHeadLine(const QString& stamp, const QString& sequence);
QString CmdTestCommandLine(const QString& stamp, const QString& command);
QString CmdTestReplyLine(const QString& stamp, const QString& reply, bool passed);
QString CmdTestEndLine(const QString& stamp, const QString& sequence, bool passed);
QString CmdTestRunEndLine(const QString& stamp, bool passed);

// ---- clock registers

constexpr int kRtcRegisters = 18;
struct RtcRegister {
    const char* field;
    const char* label;
};
extern const RtcRegister kRtcRegisterTable[kRtcRegisters];
// "CK81:59": the register (image byte + 0x80) and the value, upper-case hex.
QString MakeRtcWriteCommand(int reg, int value);
// The write commands for the fields first..last whose value differs from
// the image byte read last.
QStringList RtcChangedWrites(const std::array<uint8_t, kRtcRegisters>& image,
                             const std::array<uint8_t, kRtcRegisters>& fields, int first, int last);
// Seconds, minutes, hours, day of week (1 Sunday .. 7 Saturday), date,
// month, year - 2000; BCD except the day of week.
std::array<uint8_t, 7> RtcSystemTime(const QDateTime& now);

// ---- radio settings image (0-255 EEPROM, 256 + r the RAM parameters)

QString RadioHexText(const uint8_t* image, int first, int last);  // "01 02 03 "
QString RadioHexPair(uint8_t b);                                   // "0A"
QString RadioFirmwareText(const uint8_t* image);                   // positions 29-35
QString RadioPartNumberText(const uint8_t* image);                 // XXXXXX-XXXX-XXX-XX
QString RadioBirthText(const uint8_t* image);                      // 7/15/2012
QString RadioModeText(const uint8_t* image);                       // Server / Client
QString RadioBaudText(const uint8_t* image);                       // position 66
QString RadioTemperatureText(int8_t temperature);                  // "67.00 Farenheit"

}  // namespace service
