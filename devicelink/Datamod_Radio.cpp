// The radio transceiver commands: command mode, the 0xCC frames, pointing
// the base at a remote unit, probing, reading the radio and putting the
// gauges behind the radios to sleep.
#include "devicelink/Datamod.h"

#include "devicelink/DeviceSearch.h"
#include "devicelink/Vktcomport.h"
#include "platform/Ticks.h"
#include "recording/HexArray.h"

namespace {

// Builds short binary commands for a radio on the serial port, sends them through one exchange
// routine and decodes the fixed-length answers. The register, address and control commands run
// inside a wrapper that enters command mode, does the exchange and returns to data mode. The
// shared m_radioMode holds the last confirmed mode, so a switch already made sends nothing.
// Probing a remote unit and putting gauges to sleep combine these commands with traffic in data
// mode, so their order matters.
constexpr char kCC = char(0xCC);

QByteArray frame(std::initializer_list<int> bytes)
{
    QByteArray b;
    for (int v : bytes)
        b.append(char(v & 0xFF));
    return b;
}

QByteArray addressBytes(int address)
{
    // High byte first, and bits above the lowest 24 are dropped: 0x123456 becomes 12 34 56.
    return frame({(address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF});
}

// The 24-bit address in answer bytes 2 to 4 (counted from 1).
int answerAddress(const QByteArray& a)
{
    // The casts keep bytes from 0x80 up from being sign-extended where char is signed. CC 12 34 56
    // gives 0x123456. Callers check for four bytes first.
    return (uint8_t(a[1]) << 16) | (uint8_t(a[2]) << 8) | uint8_t(a[3]);
}

// An answer counts only when all its bytes came and it starts with first.
bool accepted(const QByteArray& a, int length, char first)
{
    // The length test comes first so that an empty answer is never indexed; extra bytes are
    // tolerated.
    return a.size() >= length && a[0] == first;
}

const uint8_t kSettingsRegisters[] = {0x3D, 0x41, 0x58, 0x5A, 0x63, 0x72, 0x73, 0x74, 0x75, 0x76};

}  // namespace

bool TVKTModule::radioLink() const
{
    return VKTComPort1->GetIsLairdBase() || VKTComPort1->GetIsLairdRemote();
}

bool TVKTModule::radioBase() const
{
    return VKTComPort1->GetIsLairdBase();
}

QByteArray TVKTModule::RadioCommand(const QByteArray& bytes, int answerLength)
{
    TVKTComPort* c = VKTComPort1;
    // Flushed before sending, so that leftover input is not taken for the answer to this command.
    c->FlushBuf(true);
    c->SetVKToutS(bytes);
    c->OutRawStr(answerLength);
    return c->GetVKTinS();
}

QByteArray TVKTModule::radioExchange(const QByteArray& bytes, int answerLength)
{
    return RadioCommand(bytes, answerLength);
}

// Mode 3 is command mode, 2 is data mode and 0 means unknown. A failed attempt is followed by an
// exit command, and a second attempt is made only if the radio confirms data mode.
bool TVKTModule::EnterRadioCommandMode()
{
    if (!radioLink())
        return false;
    if (m_radioMode == 3)
        return true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        platform::Pause(1);
        const QByteArray a = RadioCommand(QByteArrayLiteral("AT+++\r"), 4);
        if (a.size() >= 4 && a.left(4) == QByteArray("\xCC" "COM")) {
            m_radioMode = 3;
            break;
        }
        m_radioMode = 0;
        if (!ExitRadioCommandMode())
            break;
    }
    return m_radioMode == 3;
}

bool TVKTModule::ExitRadioCommandMode()
{
    if (m_radioMode != 2) {
        // The literal is split because a hex escape takes every hex digit after it: the A of ATO
        // would otherwise become part of the escape.
        const QByteArray a = RadioCommand(QByteArray("\xCC" "ATO\r"), 4);
        m_radioMode = a.size() >= 4 && a.left(4) == QByteArray("\xCC" "DAT") ? 2 : 0;
    }
    return m_radioMode == 2;
}

// Leaves command mode even if the caller had already entered it, so code that needs command mode
// afterwards must enter it again. The result tells only that the exchange ran, not that the radio
// accepted it.
bool TVKTModule::insideCommandMode(const std::function<void()>& exchange)
{
    if (!EnterRadioCommandMode())
        return false;
    exchange();
    ExitRadioCommandMode();
    return true;
}

// Returns the address the radio answers with, or 0 without a valid answer; sleepRadioUnits
// compares it with the address it asked for.
int TVKTModule::SetRadioDestination(int address)
{
    int result = 0;
    insideCommandMode([&] {
        const QByteArray a = radioExchange(frame({0xCC, 0x10}) + addressBytes(address), 4);
        if (accepted(a, 4, kCC))
            result = answerAddress(a);
    });
    return result;
}

int TVKTModule::SetRadioControl(int value)
{
    int result = 0;
    insideCommandMode([&] {
        const QByteArray a = radioExchange(frame({0xCC, 0x17, value}), 2);
        if (accepted(a, 2, kCC))
            result = uint8_t(a[1]);
    });
    return result;
}

int TVKTModule::FindRadioUnit(int address)
{
    int result = -1;
    // SetRadioControl ends by leaving command mode, which is why the probe can follow directly.
    if (EnterRadioCommandMode() && SetRadioControl(6) == 6) {
        // Back in data mode: the probe goes over the air.
        const QByteArray probe =
            frame({0x81, 0x00, 0x00, 0x06}) + addressBytes(address) + frame({0x06});
        const QByteArray a = radioExchange(probe, 4);
        if (a.size() == 4 && uint8_t(a[0]) == 0x82)
            result = answerAddress(a);
    }
    // Runs after a failed probe too, so that control value 6 is not left set in the radio.
    if (EnterRadioCommandMode()) {
        if (SetRadioControl(0) != 0)
            result = -1;
        ExitRadioCommandMode();
    }
    return result;
}

bool TVKTModule::CheckRadioClient(int unit)
{
    const int address = unit == 1 ? settings::Current().Client1RadioMAC : unit == 2 ? settings::Current().Client2RadioMAC : 0;
    if (address == 0)
        return false;
    // Both -1 (no valid answer) and an answered address of 0 count as absent.
    const int r = FindRadioUnit(address);
    return r != -1 && r != 0;
}

bool TVKTModule::ResetRadio()
{
    if (!EnterRadioCommandMode())
        return false;
    RadioCommand(frame({0xCC, 0xFF}), 0);
    ExitRadioCommandMode();
    return true;
}

bool TVKTModule::SetRadioBroadcast(bool on)
{
    bool first = false;
    bool second = false;
    insideCommandMode([&] {
        const QByteArray want = frame({0xCC, on ? 0x01 : 0x00});
        const QByteArray a = radioExchange(frame({0xCC, 0x15, on ? 0x11 : 0x00}), 2);
        // The answer carries 01 for on although the command sent 0x11, so it is compared with want
        // and not with the sent bytes.
        first = a.size() >= 2 && a.left(2) == want;
        const QByteArray b = radioExchange(frame({0xCC, 0x08, on ? 0x01 : 0x00}), 2);
        second = b.size() >= 2 && b.left(2) == want;
    });
    return first && second;
}

int TVKTModule::GetRadioAddress()
{
    int result = 0;
    insideCommandMode([&] {
        const QByteArray a = radioExchange(frame({0xCC, 0x11}), 4);
        if (accepted(a, 4, kCC))
            result = answerAddress(a);
    });
    return result;
}

int TVKTModule::GetRadioStatus()
{
    int result = 0;
    insideCommandMode([&] {
        const QByteArray a = radioExchange(frame({0xCC, 0x22}), 2);
        if (accepted(a, 2, kCC))
            result = uint8_t(a[1]);
    });
    return result;
}

int TVKTModule::GetRadioVersion()
{
    int result = 0;
    insideCommandMode([&] {
        const QByteArray a = radioExchange(frame({0xCC, 0xA4}), 2);
        if (accepted(a, 2, kCC))
            result = uint8_t(a[1]);
    });
    return result;
}

bool TVKTModule::ReadRadioEEPROM(bool refresh)
{
    (void)refresh;  // the radio is always read afresh
    bool everyBlock = true;
    const bool entered = insideCommandMode([&] {
        // Sixteen blocks of 16 bytes cover offsets 0 to 255; the last starts at 240. Each answer
        // is 19 bytes: three that must echo the command, start and length, then the data.
        for (int block = 0; block < 16; ++block) {
            const int start = block * 16;
            const QByteArray a = radioExchange(frame({0xCC, 0xC0, start, 0x10}), 19);
            if (a.size() >= 19 && a[0] == kCC && uint8_t(a[1]) == start && a[2] == 0x10)
                for (int i = 0; i < 16; ++i)
                    RadioSettingsImage[size_t(start + i)] = uint8_t(a[3 + i]);
            else
                everyBlock = false;
        }
    });
    for (int i = 0; i < 256; ++i)
        RadioEEPROMImage->WriteByte(i, RadioSettingsImage[size_t(i)]);
    // A block that did not come holds what it held: the read did not happen.
    return entered && everyBlock;
}

bool TVKTModule::ReadRadioSettings(bool refresh)
{
    (void)refresh;
    bool everyAnswer = true;
    const bool entered = insideCommandMode([&] {
        for (uint8_t r : kSettingsRegisters) {
            const QByteArray a = radioExchange(frame({0xCC, 0x0A, r}), 2);
            // Registers are stored above the 256 EEPROM bytes: 0x3D goes to index 317. A failed
            // register keeps its old value and the rest are still read.
            if (accepted(a, 2, kCC))
                RadioSettingsImage[size_t(256 + r)] = uint8_t(a[1]);
            else
                everyAnswer = false;
        }
        const QByteArray v = radioExchange(frame({0xCC, 0xA4}), 2);
        if (accepted(v, 2, kCC))
            RadioVersionByte = uint8_t(v[1]);
        else
            everyAnswer = false;
    });
    return entered && everyAnswer;
}

int TVKTModule::RadioUnitCount() const
{
    // Two units need a selection above 0 and both addresses set; anything else counts as one.
    return host::Run().RadioUnitSelect > 0 && settings::Current().Client1RadioMAC != 0 && settings::Current().Client2RadioMAC != 0 ? 2 : 1;
}

int TVKTModule::SleepRadioUnits(bool first, bool second, PortLease& lease)
{
    if (!lease.Acquire(*this))
        return 0;
    return sleepRadioUnits(first, second);
}

int TVKTModule::SleepRadioUnits(bool first, bool second)
{
    if (!AcquirePort())
        return 0;
    return sleepRadioUnits(first, second);
}

// Returns how many gauges were found and sent the sleep commands, 0 to 2. Without a base, second
// has no effect and only a directly reached gauge is handled.
int TVKTModule::sleepRadioUnits(bool first, bool second)
{
    const bool base = radioBase();
    // The main window's search: caption, reopen of a changed port, and the
    // message when no gauge answers.
    auto search = [this] { return DeviceSearch ? DeviceSearch() : mainroad::FindQUELD(*this); };
    auto sleepGauge = [this] {
        SendQUELD(QStringLiteral("RF"));
        SendQUELD(QStringLiteral("PD"));
        platform::Pause(18);
    };
    if (base)
        SetRadioBroadcast(true);
    const int pauses[] = {9, 9, 2};
    for (int p : pauses) {
        PutStringTickVal(QByteArray(1, char(0x06)));
        platform::Pause(p);
    }
    // Clears whatever came back during the three sends before the next radio command reads its
    // answer.
    FlushBuf(true);
    if (base)
        SetRadioBroadcast(false);
    // The base is pointed at other units below: the selected unit must be
    // pointed at again by the next lease.
    if (base && (first || second))
        host::Run().RadioUnitFound = false;
    int count = 0;
    // The order of the tests matters: the unit must answer the probe and the base must confirm its
    // address before the search, or the search could reach another gauge.
    if (base && second && CheckRadioClient(2) &&
        SetRadioDestination(settings::Current().Client2RadioMAC) == settings::Current().Client2RadioMAC && search()) {
        ++count;
        sleepGauge();
    }
    if (!first)
        return count;
    if (base && !(CheckRadioClient(1) && SetRadioDestination(settings::Current().Client1RadioMAC) == settings::Current().Client1RadioMAC))
        return count;
    if (search()) {
        ++count;
        sleepGauge();
    }
    return count;
}
