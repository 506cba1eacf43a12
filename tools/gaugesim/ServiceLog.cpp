/*
 * Keeps a gauge's service log as a byte image and sends it in answer to "EU". LogRecordBuilder
 * packs records into a ring: six stamp bytes, whose flags tell the kind of record, then the
 * content. ServiceLogDevice opens a pending entry when a command arrives, collects the reply
 * through an output filter, and lets Flush() write it at the next command or wake-up. CatchUp()
 * adds the temperatures of the hours a recording has passed since. "EU" sends log_, a copy of the
 * builder's image, so a new record shows only once that copy is renewed.
 */
#include "tools/gaugesim/ServiceLog.h"

#include "tools/gaugesim/GaugeCore.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/GaugeTransfer.h"

#include <algorithm>
#include <cmath>

namespace gaugesim {

// Any start is accepted, as it is wrapped to the ring's size.
LogRecordBuilder::LogRecordBuilder(uint32_t start, uint8_t fill)
    : image_(Size, static_cast<char>(fill)), cursor_(start % Size)
{
}

// Every stamp byte has its top bit set, and flags use the bits the date and time leave free.
// 2024-03-15 14:05:09 with input and output set gives 98 83 8F EE 85 89. Seven bits hold the years
// 2000 to 2127.
std::vector<uint8_t> LogRecordBuilder::Stamp(const LogStamp& s, const LogFlags& f)
{
    std::vector<uint8_t> b(6);
    b[0] = uint8_t(0x80 | ((s.year - 2000) & 0x7F));
    b[1] = uint8_t(0x80 | (s.month & 0x0F) | (f.singleByte ? 0x40 : 0) | (f.sncmd ? 0x20 : 0) | (f.pwcmd ? 0x10 : 0));
    b[2] = uint8_t(0x80 | (s.day & 0x1F) | (f.prdn ? 0x40 : 0) | (f.wkup ? 0x20 : 0));
    b[3] = uint8_t(0x80 | (s.hour & 0x1F) | (f.input ? 0x40 : 0) | (f.output ? 0x20 : 0));
    b[4] = uint8_t(0x80 | (s.minute & 0x3F) | (f.usb ? 0x40 : 0));
    b[5] = uint8_t(0x80 | (s.second & 0x3F) | (f.empty ? 0x40 : 0));
    return b;
}

// Turns a share of full scale into 12 bits, sent as two six-bit halves, low half first, each
// raised by 32 into the printable range. 0.5 gives 2048, so the characters are 32 and 64. A full
// 1.0 would be 4096 and is held at 4095.
void LogRecordBuilder::VoltageChars(double fraction, uint8_t out[2])
{
    const int n = std::clamp(static_cast<int>(std::lround(fraction * 4096.0)), 0, 4095);
    out[0] = uint8_t((n & 63) + 32);
    out[1] = uint8_t((n >> 6) + 32);
}

void LogRecordBuilder::put(uint8_t b)
{
    image_[cursor_] = static_cast<char>(b);
    // After the last cell writing goes on at the first, over the oldest bytes.
    cursor_ = (cursor_ + 1) % Size;
}

void LogRecordBuilder::begin()
{
    // Notes where a record starts, so it must run before the first stamp byte is put.
    positions_.push_back(cursor_);
}

LogRecordBuilder& LogRecordBuilder::Raw(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        put(b);
    return *this;
}

LogRecordBuilder& LogRecordBuilder::Event(const LogStamp& s, uint8_t code, const std::vector<uint8_t>& args)
{
    LogFlags f;
    // This set of flags is what marks an event; the other records made here use different ones.
    f.input = f.output = f.empty = true;
    begin();
    Raw(Stamp(s, f));
    put(code);
    return Raw(args);
}

LogRecordBuilder& LogRecordBuilder::Temperature(const LogStamp& s, bool transducer, int16_t raw)
{
    const uint16_t u = static_cast<uint16_t>(raw);
    // Low byte first, negative values in two's complement: -40 is stored as D8 FF.
    return Event(s, transducer ? 135 : 134, {uint8_t(u & 0xFF), uint8_t(u >> 8)});
}

LogRecordBuilder& LogRecordBuilder::QSData(const LogStamp& s, uint8_t inputByte, const std::vector<uint8_t>& output)
{
    LogFlags f;
    f.input = f.empty = true;
    begin();
    Raw(Stamp(s, f));
    put(inputByte);
    return Raw(output);
}

LogRecordBuilder& LogRecordBuilder::Voltage(const LogStamp& s, const uint8_t chars[6])
{
    LogFlags f;
    f.prdn = f.wkup = true;
    begin();
    Raw(Stamp(s, f));
    for (int i = 0; i < 6; ++i)
        put(chars[i]);
    return *this;
}

LogRecordBuilder& LogRecordBuilder::Command(const LogStamp& s, const std::string& input, const std::string& output,
                                            int terminator, bool usb)
{
    LogFlags f;
    f.input = !input.empty();
    // A reply of nothing but a terminator still counts as output.
    f.output = !output.empty() || terminator != 0;
    f.usb = usb;
    begin();
    Raw(Stamp(s, f));
    // A clear top bit keeps the input apart from stamp bytes and from the start of the output.
    for (char c : input)
        put(uint8_t(c) & 0x7F);
    std::string out = output;
    if (terminator)
        out += char(terminator);
    // No length is stored, so the top bit of the first output byte shows where the input ends.
    // "VR" answered by "3" with terminator 1 becomes 56 52 B3 01; with no output text the
    // terminator itself carries the bit.
    for (size_t i = 0; i < out.size(); ++i)
        put(i == 0 ? uint8_t(uint8_t(out[i]) | 0x80) : uint8_t(uint8_t(out[i]) & 0x7F));
    return *this;
}

LogRecordBuilder& LogRecordBuilder::Output(const LogStamp& s, const std::string& output, int terminator)
{
    return Command(s, std::string(), output, terminator);
}

LogRecordBuilder& LogRecordBuilder::SingleByte(const LogStamp& s, uint8_t input, uint8_t output)
{
    LogFlags f;
    f.singleByte = true;
    begin();
    Raw(Stamp(s, f));
    put(input);
    put(output);
    return *this;
}

LogRecordBuilder& LogRecordBuilder::RevMarker(const LogStamp& s, char letter)
{
    return Command(s, "VR", std::string("QUELDJC rev. ") + letter + " PCB", 1);
}

ServiceLogDevice::ServiceLogDevice(GaugeSim& sim, QObject* parent) : QObject(parent), sim_(sim)
{
    // The gauge logs its version when it starts: its own, when it has a
    // recording side.
    const GaugeDevice* dev = sim.findChild<GaugeDevice*>();
    builder_.Command(Stamp(), "VR", (dev ? VersionReply(sim.State().model) : GaugeSim::DefaultVersionReply()).toStdString(), 1);
    log_ = builder_.Image();
    logged_ = 1;
    // Hours before this moment are never filled in by CatchUp().
    tempsUntil_ = sim.State().NowSeconds();
    // The order matters: the previous command is written first, then the temperatures that came
    // due, and only then is the new command opened with its arrival time.
    connect(&sim, &GaugeSim::CommandReceived, this, [this](const QByteArray& line) {
        Flush();
        CatchUp();
        pending_ = true;
        pendingInput_ = line;
        pendingOutput_.clear();
        pendingStamp_ = Stamp();
    });
    // Woken, the gauge measures its supplies.
    connect(&sim, &GaugeSim::WokeUp, this, [this] {
        if (!recording_)
            return;
        Flush();
        CatchUp();
        LogVoltages(sim_.State().Now());
    });
    // Only listens and leaves the bytes as they are. The limit is tested before adding, so the
    // last piece may go past 256.
    outputFilter_ = sim.AddOutputFilter([this](QByteArray& bytes) {
        if (pending_ && pendingOutput_.size() < 256)
            pendingOutput_ += bytes;
    });
    // "CE" clears the EEPROM the log lives in.
    InstallGaugeCore(sim);
    // A command still waiting is dropped too, or its old text would end up in the cleared log.
    sim.State().On("CE", [this](const QByteArray&) {
        builder_ = LogRecordBuilder();
        log_ = builder_.Image();
        pending_ = false;
    });
    sim.RegisterCommand("EU", [this](GaugeSim& s, const Command&) {
        ++uploads_;
        const std::string h = HexUpload(log_, 0, uploadSize_ - 1);
        s.Write(QByteArray(h.data(), static_cast<qsizetype>(h.size())));
        s.Write(TerminatorText(Terminator::OK));
    }, false);
    // One handler serves both settings through a pointer to the member. Without an argument it
    // replies with two hex digits, otherwise it stores one or two: "A" is kept as 10 and read back
    // as "0A", while "1FF" is an error.
    auto reg = [&sim](const QByteArray& name, uint8_t ServiceLogDevice::*field, ServiceLogDevice* self) {
        // self and field are captured by value because the handler runs long after reg is gone.
        sim.RegisterCommand(name, [self, field](GaugeSim& s, const Command& c) {
            const QByteArray a = c.args.trimmed();
            if (a.isEmpty()) {
                s.Reply(QByteArray::number(self->*field, 16).rightJustified(2, '0').toUpper());
                return;
            }
            bool ok = false;
            const int v = a.toInt(&ok, 16);
            if (!ok || a.size() > 2 || v < 0 || v > 255) {
                s.ReplyError();
                return;
            }
            self->*field = static_cast<uint8_t>(v);
            s.Reply(QByteArray());
        });
    };
    reg("FT", &ServiceLogDevice::ft_, this);
    reg("FV", &ServiceLogDevice::fv_, this);
}

ServiceLogDevice::~ServiceLogDevice()
{
    // The filter captures this, so it must not outlive the object.
    if (outputFilter_)
        sim_.RemoveOutputFilter(outputFilter_);
}

LogStamp ServiceLogDevice::Stamp() const
{
    return StampOf(sim_.State().Now());
}

LogStamp ServiceLogDevice::StampOf(const GaugeClock& c)
{
    LogStamp s;
    s.year = c.year;
    s.month = c.month;
    s.day = c.day;
    s.hour = c.hour;
    s.minute = c.minute;
    s.second = c.second;
    return s;
}

void ServiceLogDevice::Flush()
{
    if (!pending_)
        return;
    // Cleared before recording_ is tested, so a command that came while recording was off is
    // dropped and not logged later.
    pending_ = false;
    if (!recording_)
        return;
    // The reply without its echo, its terminator apart.
    QByteArray out = pendingOutput_;
    // For "VR", the bytes "VR\r\n3.0\r\nOK\r\n" lose the echoed first line, then the OK, which
    // becomes terminator 1, then the line end, and "3.0" is logged. A first line that does not
    // begin with the command is kept as part of the reply.
    const qsizetype nl = out.indexOf('\n');
    if (nl >= 0 && out.left(nl).startsWith(pendingInput_))
        out.remove(0, nl + 1);
    int terminator = 0;
    if (out.endsWith("OK\r\n")) {
        terminator = 1;
        out.chop(4);
    } else if (out.endsWith("ERROR\r\n")) {
        terminator = 2;
        out.chop(7);
    }
    while (out.endsWith('\n') || out.endsWith('\r'))
        out.chop(1);
    builder_.Command(pendingStamp_, pendingInput_.left(64).toStdString(), out.left(64).toStdString(), terminator);
    log_ = builder_.Image();
    ++logged_;
}

void ServiceLogDevice::Publish()
{
    log_ = builder_.Image();
}

// Also turns recording on again. tempsUntil_ stays, so temperatures of hours already logged are
// not written a second time.
void ServiceLogDevice::ResetLog()
{
    builder_ = LogRecordBuilder();
    pending_ = false;
    recording_ = true;
    logged_ = 0;
    Publish();
}

// Works even while recording_ is off; that switch stops only the records made by Flush(),
// CatchUp() and the wake-up.
void ServiceLogDevice::LogCommand(const GaugeClock& at, const QByteArray& input, const QByteArray& output, int terminator)
{
    builder_.Command(StampOf(at), input.left(64).toStdString(), output.left(64).toStdString(), terminator);
    ++logged_;
    Publish();
}

void ServiceLogDevice::LogEvent(const GaugeClock& at, uint8_t code, const std::vector<uint8_t>& args)
{
    builder_.Event(StampOf(at), code, args);
    Publish();
    // The anomaly page counts every event by its code; the total counts
    // the anomalies, not the temperature readings.
    GaugeModel& m = sim_.State().model;
    // Counts stop at 255 and do not roll over to 0.
    if (m.anomalyPage[code] < 255)
        ++m.anomalyPage[code];
    // 0x86 and 0x87 are the temperature codes 134 and 135, and slot 0xFF holds the total itself.
    // Starting from zero, two events of code 0x10 and one 0x86 leave a total of 2.
    if (code != 0x86 && code != 0x87 && code != 0xFF && m.anomalyTotal < 255) {
        ++m.anomalyTotal;
        m.anomalyPage[0xFF] = m.anomalyTotal;
    }
}

void ServiceLogDevice::LogVoltages(const GaugeClock& at, double battery, double transducer, double vcc)
{
    // The scaling of the board: rev level 11 and up 3.75 for all three;
    // below, the transducer supply 10, Vcc 5, the battery 5 (levels 9 and
    // 10) or 7.5.
    const int rev = sim_.State().model.RevLevel();
    // The record holds only shares of full scale, so a reader needs the same scales to get volts
    // back. A 3.6 V battery at level 11 is 0.96, or 3932, giving the characters 60 and 93; at
    // level 8 it is 0.48, or 1966, giving 78 and 62.
    const double sb = rev >= 11 ? 3.75 : rev >= 9 ? 5.0 : 7.5;
    const double sx = rev >= 11 ? 3.75 : 10.0;
    const double sc = rev >= 11 ? 3.75 : 5.0;
    uint8_t chars[6];
    LogRecordBuilder::VoltageChars(battery / sb, chars);
    LogRecordBuilder::VoltageChars(transducer / sx, chars + 2);
    LogRecordBuilder::VoltageChars(vcc / sc, chars + 4);
    builder_.Voltage(StampOf(at), chars);
    Publish();
}

void ServiceLogDevice::LogVoltages(const GaugeClock& at)
{
    const GaugeModel& m = sim_.State().model;
    LogVoltages(at, m.battery, TransducerSupply, m.vcc);
}

void ServiceLogDevice::LogTemperatures(const GaugeClock& at, double degF)
{
    const double c = (degF - 32.0) / 1.8;
    const auto raw = [](double v) {
        return static_cast<uint16_t>(static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
    };
    // The board value counts eighths of a degree Celsius, the transducer value hundredths. 77 °F
    // is 25 °C, so 200 and 2500 are logged, as C8 00 and C4 09.
    const uint16_t board = raw(c * 8.0), xdcr = raw(c * 100.0);
    LogEvent(at, 134, {uint8_t(board & 0xFF), uint8_t(board >> 8)});
    LogEvent(at, 135, {uint8_t(xdcr & 0xFF), uint8_t(xdcr >> 8)});
}

void ServiceLogDevice::CatchUp()
{
    if (!recording_)
        return;
    const GaugeDevice* dev = sim_.findChild<GaugeDevice*>();
    if (!dev || dev->ReadingCount() <= 0 || dev->Values().empty())
        return;
    const auto last = dev->LastReadingClock();
    if (!last)
        return;
    const long long start = SecondsOf(dev->StartClock());
    // Only hours that have come (a recording laid down may reach ahead).
    const long long end = std::min(SecondsOf(*last), sim_.State().NowSeconds());
    const long long interval = dev->RecordedInterval();
    // Every whole hour the recording passed, once (two weeks at most in
    // one go).
    long long h = std::max(start, tempsUntil_ + 1);
    // Rounds up to a whole hour. If 7200 was logged last, h starts at 7201 and becomes 10800; a
    // recording that starts exactly at 7200 keeps that hour.
    h = (h + 3599) / 3600 * 3600;
    for (int n = 0; h <= end && n < 24 * 14; h += 3600, ++n) {
        // With a reading every 900 seconds, an hour mark 5400 seconds after the start takes value
        // 6. The cap keeps the index within the stored values.
        const size_t i = std::min<size_t>(size_t((h - start) / interval), dev->Values().size() - 1);
        LogTemperatures(ClockOf(h), dev->Values()[i].second);
        // Moved on with every hour, so when the limit of 336 stops the loop, the next call goes on
        // from there.
        tempsUntil_ = h;
    }
}

ServiceLogDevice* AttachServiceLog(GaugeSim& sim)
{
    // The simulator is also the parent, so it deletes the log device when it goes.
    return new ServiceLogDevice(sim, &sim);
}

void InstallServiceLog(GaugeSim& sim)
{
    AttachServiceLog(sim);
}

}  // namespace gaugesim
