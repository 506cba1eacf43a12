/*
 * Simulates the recording side of a gauge: it lays down a memory image of readings, reports on it
 * by status page and single commands, streams live values and sends the memory over XMODEM or as
 * hex text. MakeRecording is the source of the image, the decoded values and the counts that the
 * other methods read. Transfers and live lines leave through Emit, which can hold them back to a
 * line rate; short replies go straight to the simulator. The model is the one in the shared state,
 * so changes made by other modules show here at once. Timers drive transfers, pacing and
 * streaming.
 */
#include "tools/gaugesim/GaugeDevice.h"

#include "tools/imagebuilder/MemoryImageBuilder.h"
#include "recording/XModemArray.h"
#include "tools/gaugesim/GaugeCore.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace gaugesim {

namespace {

// Two decimal digits in one byte: 26 becomes 0x26. Hundreds are dropped, so 126 gives 0x26 as
// well.
uint8_t ToBcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Writes the low n bytes, lowest first: 0x1234 with n = 2 gives 34 12. The string must already be
// long enough, as nothing is appended.
void PutLE(std::string& p, int at, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[static_cast<std::size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutBE(std::string& p, int at, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    for (int i = 0; i < 4; ++i)
        p[static_cast<std::size_t>(at + i)] = static_cast<char>((w >> (24 - 8 * i)) & 0xFF);
}

// Seven BCD bytes from seconds up to the year, the fourth being a constant 0: 15 June 2026
// 08:30:05 is stored as 05 30 08 00 15 06 26.
void PutStamp(std::string& p, int at, const GaugeClock& c)
{
    const int v[7] = {c.second, c.minute, c.hour, 0, c.day, c.month, c.year % 100};
    for (int i = 0; i < 7; ++i)
        p[static_cast<std::size_t>(at + i)] = static_cast<char>(ToBcd(v[i]));
}

QByteArray Two(int v) { return QByteArray::number(v).rightJustified(2, '0'); }
QByteArray DateText(const GaugeClock& c) { return Two(c.month) + "/" + Two(c.day) + "/" + QByteArray::number(c.year); }
QByteArray TimeText(const GaugeClock& c) { return Two(c.hour) + ":" + Two(c.minute) + ":" + Two(c.second); }

// Started on first use and shared from then on, so all the millisecond times given to a transfer
// count from the same origin.
QElapsedTimer& Clock()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return clock;
}
qint64 NowMs() { return Clock().elapsed(); }

// The clock the paced line and its timer share.
qint64 SteadyNs()
{
    // The timer descriptor runs on this clock too, so a due time computed here can be armed as an
    // absolute time without conversion.
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// What the gauge's transducers read t seconds into a recording: the
// pressure (psi) builds up towards the well's and the temperature (deg F)
// warms up, each with a little wander.
std::pair<double, double> Curve(double t)
{
    // At t = 0 this gives 1000 psi and 75 deg F; the limits are 2500 psi and 195 deg F, give or
    // take the sine terms. After 600 s the pressure is near 1948 psi.
    const double psi = 1000.0 + 1500.0 * (1.0 - std::exp(-t / 600.0)) + 2.0 * std::sin(t / 37.0);
    const double degF = 75.0 + 120.0 * (1.0 - std::exp(-t / 900.0)) + 0.3 * std::sin(t / 53.0);
    return {psi, degF};
}

}  // namespace

std::pair<double, double> GaugeDevice::CurveAt(double t)
{
    return Curve(t);
}

// The calibration must be set before the first recording is made, because the channel 1 values are
// decoded with its zero and span. The callbacks given to the state let the core count and grow the
// readings without knowing this class.
GaugeDevice::GaugeDevice(GaugeSim& sim, QObject* parent) : QObject(parent), sim_(sim), model_(sim.State().model)
{
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &GaugeDevice::PumpTransfer);
    liveTimer_ = new QTimer(this);
    // A coarse timer may fire early; the gauge sends one reading an
    // interval, never two in the same second.
    liveTimer_->setTimerType(Qt::PreciseTimer);
    connect(liveTimer_, &QTimer::timeout, this, &GaugeDevice::LiveTick);
    paceTimerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (paceTimerFd_ >= 0) {
        paceNotifier_ = new QSocketNotifier(paceTimerFd_, QSocketNotifier::Read, this);
        connect(paceNotifier_, &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            // The read clears the expiration count; without it the descriptor would stay readable
            // and the notifier would fire again and again.
            [[maybe_unused]] const ssize_t n = ::read(paceTimerFd_, &expirations, sizeof expirations);
            DeliverPaced();
        });
    }
    // Channel 0: 0 to 10000 psi; channel 1: temperature.
    model_.cal[0] = {0.0f, 1000000.0f, 0.0f, 10000.0f, 0.0f, 1.0f};
    // Ordered minimum, maximum, zero, span, kind, factor. Zero -40 plus span 440 gives the maximum
    // of 400; channel 0's maximum is in hundredths of psi, so 10000 psi is 1000000.
    model_.cal[1] = {-40.0f, 400.0f, -40.0f, 440.0f, 1.0f, 1.0f};
    GaugeState& st = sim_.State();
    st.readings = [this] { return readings_; };
    st.grow = [this](int n) { MakeRecording(n); };
    Install();
    MakeRecording(40);
}

// The state's callbacks capture this object and must be emptied before it goes. The notifier is
// deleted ahead of closing its descriptor, so it never watches a number that has been closed or
// given out again.
GaugeDevice::~GaugeDevice()
{
    sim_.State().readings = nullptr;
    sim_.State().grow = nullptr;
    if (filterId_)
        sim_.RemoveInputFilter(filterId_);
    delete paceNotifier_;
    if (paceTimerFd_ >= 0)
        ::close(paceTimerFd_);
}

int GaugeDevice::RevLevel() const
{
    const char c = model_.revLetter;
    if (c == 0 || c == 'H')
        return 6;
    if (c >= 'I' && c <= 'N')
        return 7 + (c - 'I');
    return 6;
}

// Replaces the whole recording with count readings that start at the model's start time; growing a
// recording means building it again at the larger count. A count of 0 leaves an empty memory
// without a start record. False means the builder turned down a record.
bool GaugeDevice::MakeRecording(int count)
{
    MemoryImageBuilder b;
    StartRecordFields f;
    f.Year = model_.start.year;
    f.Month = model_.start.month;
    f.Day = model_.start.day;
    f.Hour = model_.start.hour;
    f.Minute = model_.start.minute;
    f.Second = model_.start.second;
    // Channel 0 is always recorded, channel 1 when its mask bit is set, and no others.
    f.Channels = static_cast<uint8_t>(0x01 | (model_.channelMask & 0x02));
    f.Window = 0.0f;
    f.IntervalHundredths = model_.intervalSeconds * 100;
    f.FirstValue = 1000.0;
    values_.clear();
    if (count > 0 && !b.StartRecord(f))
        return false;
    // A recording this gauge makes itself follows its transducers; one a
    // test laid down keeps its fixed pattern.
    const bool live = sim_.State().growing;
    for (int i = 0; i < count; ++i) {
        ReadingFields r;
        if (live) {
            // Reading i is taken at i intervals from the start, so rebuilding with a larger count
            // repeats the earlier readings. The pressure is rounded to hundredths and the
            // temperature goes in as an A/D count.
            const auto v = Curve(double(i) * std::max(1, model_.intervalSeconds));
            r.Channel0 = std::round(v.first * 100.0) / 100.0;
            r.Raw[1] = Channel1Count(v.second);
        } else {
            // A pattern a test can predict: reading 41 is 1000 + 1 x 0.25 + 1 x 0.5 = 1000.75,
            // with a raw count of 2000 + 7 = 2007.
            r.Channel0 = 1000.0 + (i % 40) * 0.25 + (i / 40) * 0.5;
            r.Raw[1] = 2000 + (i % 17);
        }
        if (!b.Reading(r))
            return false;
    }
    b.Erased();
    // The values come from what the builder expects a reader to decode, not from the inputs above,
    // so the listing, the measured range and the replayed stream agree with a download.
    for (const ExpectedReading& e : b.Expected())
        values_.emplace_back(e.Channel0Hundredths / 100.0, Channel1Value(e.Raw[1]));
    const std::vector<uint8_t>& d = b.Data();
    // The image starts at address 6, behind six zero bytes. lastAddr_ is inclusive, so memory in
    // use is lastAddr_ + 1 bytes.
    memory_.assign(6, '\0');
    memory_.append(reinterpret_cast<const char*>(d.data()), d.size());
    lastAddr_ = static_cast<uint32_t>(memory_.size() - 1);
    readings_ = count;
    // Start and interval are copied because the model's may be reprogrammed while these readings
    // are still held; the last reading's time must go on following the recording.
    recStart_ = model_.start;
    recInterval_ = std::max(1, model_.intervalSeconds);
    if (const auto last = LastReadingClock())
        model_.end = *last;
    return true;
}

// An empty gauge has no recorded start, so the programmed one is shown.
GaugeClock GaugeDevice::StartClock() const
{
    return readings_ > 0 ? recStart_ : model_.start;
}

std::optional<GaugeClock> GaugeDevice::LastReadingClock() const
{
    if (readings_ <= 0)
        return std::nullopt;
    // The first reading falls on the start itself, hence the minus one: 40 readings at 10 s end
    // 390 s after the start.
    return ClockOf(SecondsOf(recStart_) + static_cast<long long>(readings_ - 1) * recInterval_);
}

// Channel 0 is given in hundredths of psi (1000.25 psi is 100025), channel 1 in its own unit.
// Other channels and an empty recording give 0 and 0.
std::pair<float, float> GaugeDevice::MeasuredRange(int channel) const
{
    if ((channel != 0 && channel != 1) || values_.empty())
        return {0.0f, 0.0f};
    double lo = 0, hi = 0;
    bool first = true;
    for (const auto& v : values_) {
        const double x = channel == 0 ? std::round(v.first * 100.0) : v.second;
        if (first || x < lo)
            lo = x;
        if (first || x > hi)
            hi = x;
        first = false;
    }
    return {static_cast<float>(lo), static_cast<float>(hi)};
}

// Fills the fixed fields of a 768-byte page, then adds the texts from offset 512. Most of the
// fields can also be asked for by a command of their own, so a change here usually needs the same
// change in Install.
std::string GaugeDevice::StatusPage() const
{
    XModemArray page(768);
    std::string p(768, '\0');
    const QByteArray serial = sim_.SerialNumber().left(4);
    for (int i = 0; i < serial.size(); ++i)
        p[static_cast<std::size_t>(i)] = serial[i];
    p[8] = static_cast<char>(ToBcd(model_.major));
    p[9] = static_cast<char>(ToBcd(model_.minor));
    const int status = (model_.recording ? 0x20 : 0) | (model_.programmed ? 0x40 : 0);
    p[10] = static_cast<char>(status & 0xF8);
    p[11] = static_cast<char>(model_.channelMask);
    p[12] = static_cast<char>(model_.needsDownload ? 0x04 : 0);
    p[13] = static_cast<char>(model_.memKind);
    PutLE(p, 14, model_.totalMemory, 4);
    PutLE(p, 18, static_cast<uint32_t>(readings_), 4);
    const uint32_t remaining = model_.totalMemory - (lastAddr_ + 1);
    // Hundredths of a percent as a float: half the memory free is 5000. "PR" sends the same share
    // as a percentage, 50.00.
    PutBE(p, 22, static_cast<float>(remaining * 10000.0 / model_.totalMemory));
    PutBE(p, 34, model_.backupBattery);
    PutLE(p, 40, model_.ovl, 2);
    PutStamp(p, 46, StartClock());
    PutStamp(p, 53, model_.clock);
    // No last reading: a stamp of zeros (no date).
    const auto last = LastReadingClock();
    if (last)
        PutStamp(p, 60, *last);
    PutStamp(p, 67, model_.alarm);
    PutBE(p, 74, model_.sampleWindowHundredths);
    // The interval is split into BCD seconds, minutes and hours: 3725 s is stored as 05 02 01.
    p[78] = static_cast<char>(ToBcd(model_.intervalSeconds % 60));
    p[79] = static_cast<char>(ToBcd((model_.intervalSeconds / 60) % 60));
    p[80] = static_cast<char>(ToBcd(model_.intervalSeconds / 3600));
    for (int k = 0; k < 4; ++k) {
        // A copy, so putting the measured range in place of the first two fields leaves the
        // model's calibration as it was.
        auto cal = model_.cal[static_cast<std::size_t>(k)];
        if (k < 2) {
            const auto range = MeasuredRange(k);
            cal[0] = range.first;
            cal[1] = range.second;
        }
        for (int j = 0; j < 6; ++j)
            PutBE(p, 81 + 24 * k + 4 * j, cal[static_cast<std::size_t>(j)]);
    }
    p[209] = model_.revLetter;
    p[210] = static_cast<char>(model_.largeVariant);
    // From version 11.20 on the free bytes are a little-endian integer, before that a big-endian
    // float. A reader has to look at the version in bytes 8 and 9 to tell which.
    if (model_.major > 11 || (model_.major == 11 && model_.minor >= 20))
        PutLE(p, 211, remaining, 4);
    else
        PutBE(p, 211, static_cast<float>(remaining));
    // The supply readings as the board's converter gives them (volts =
    // word x factor / 4096; the factors follow the rev level): the battery
    // at 216 and 244 is the one "MS5" answers.
    const bool newBoard = RevLevel() >= 11;
    // With factor 5.0, 2.5 V becomes 2048. The clamp keeps a negative or huge voltage within the
    // two bytes that are written.
    auto word = [](double volts, double factor) {
        return static_cast<uint32_t>(std::clamp<long>(std::lround(volts * 4096.0 / factor), 0, 0xFFFF));
    };
    PutLE(p, 216, word(model_.battery, newBoard ? 3.75 : 5.0), 2);
    PutLE(p, 226, 2800, 2);
    PutLE(p, 244, word(model_.battery, newBoard ? 3.75 : 5.0), 2);
    PutLE(p, 224, word(model_.vcc, 5.0), 2);
    PutLE(p, 236, word(model_.backupVoltage, newBoard ? 7.5 : 5.0), 2);
    p[511] = static_cast<char>(model_.anomalyTotal);
    // Must precede the texts: they are put into the page directly, and copying afterwards would
    // wipe them out.
    std::memcpy(page.Buffer.data(), p.data(), 768);
    int32_t at = 512;
    if (!model_.wellName.isEmpty())
        at = MemoryImageBuilder::PutUpwardText(page, at, '3', model_.wellName.toStdString());
    // The position returned for one text is where the next goes; once it is no longer positive,
    // the remaining texts are left out.
    for (const auto& [token, text] : model_.texts)
        if (at > 0)
            at = MemoryImageBuilder::PutUpwardText(page, at, token, text.toStdString());
    return std::string(reinterpret_cast<const char*>(page.Buffer.data()), 768);
}

// Six header bytes come first, start address and length as three little-endian bytes each: 0x100
// to 0x1FF begins 00 01 00 00 01 00. Addresses past the recording read as FF, like erased memory.
// An end before the start gives the header alone, with length 0.
std::string GaugeDevice::FxPayload(uint32_t first, uint32_t last) const
{
    std::string out;
    const uint32_t len = last >= first ? last - first + 1 : 0;
    for (int i = 0; i < 3; ++i)
        out.push_back(static_cast<char>((first >> (8 * i)) & 0xFF));
    for (int i = 0; i < 3; ++i)
        out.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
    for (uint32_t a = first; len && a <= last; ++a)
        out.push_back(a < memory_.size() ? memory_[a] : static_cast<char>(0xFF));
    return out;
}

// Accepts "8000", "0:8000" or a memory space in front as a third part, each with an optional end
// after a dash. False when a number does not parse as hex, an empty argument included.
bool GaugeDevice::ParseRange(const QByteArray& args, uint32_t& first, uint32_t& last, bool& hasLast) const
{
    const QByteArray a = args.trimmed();
    const qsizetype dash = a.indexOf('-');
    QByteArray left = dash >= 0 ? a.left(dash) : a;
    QByteArray right = dash >= 0 ? a.mid(dash + 1) : QByteArray();
    QList<QByteArray> lp = left.split(':');
    if (lp.size() == 3)
        lp.removeFirst();  // the memory space
    bool ok = true, ok2 = true;
    uint32_t bank = 0;
    if (lp.size() == 2) {
        bank = lp[0].toUInt(&ok, 16);
        first = bank * 65536 + lp[1].toUInt(&ok2, 16);
    } else {
        first = lp.value(0).toUInt(&ok, 16);
    }
    if (!ok || !ok2)
        return false;
    hasLast = !right.isEmpty();
    if (hasLast) {
        QList<QByteArray> rp = right.split(':');
        if (rp.size() == 2)
            last = rp[0].toUInt(&ok, 16) * 65536 + rp[1].toUInt(&ok2, 16);
        else
            last = bank * 65536 + rp.value(0).toUInt(&ok, 16);
        // An end without a bank lies in the start's bank: "1:0000-FFFF" is 0x10000 to 0x1FFFF.
        if (!ok || !ok2)
            return false;
    } else {
        // Without an end the range is the one address; hasLast lets "UX" refuse that form.
        last = first;
    }
    return true;
}

// Without a line rate the bytes go out at once. With one they join a queue in the order sent, each
// chunk with the time its last bit would have left the line.
void GaugeDevice::Emit(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (paceBaud_ <= 0) {
        sim_.Write(bytes);
        return;
    }
    // Hold each chunk back until a line of that rate would have carried it
    // and everything before it; the timer fires at that nanosecond.
    paced_.push_back({bytes, line_.Send(SteadyNs(), bytes.size())});
    ArmPaceTimer();
}

// Sets the timer for the head of the queue. It has to be called after every change to the queue,
// or a chunk would wait for an expiry that never comes.
void GaugeDevice::ArmPaceTimer()
{
    if (paceTimerFd_ < 0) {
        // No timer descriptor: whole milliseconds, never early.
        if (!paced_.empty()) {
            const qint64 wait = std::max<qint64>(0, paced_.front().dueNs - SteadyNs());
            // Rounded up to the next millisecond: 1500000 ns waits 2 ms, so the chunk is due by
            // the time the timer fires.
            QTimer::singleShot(static_cast<int>((wait + 999999) / 1000000), Qt::PreciseTimer, this,
                               &GaugeDevice::DeliverPaced);
        }
        return;
    }
    // Left all zero when the queue is empty, which disarms the descriptor. For the same reason the
    // due time below is kept to at least 1 ns.
    itimerspec when {};
    if (!paced_.empty()) {
        const qint64 due = std::max<qint64>(1, paced_.front().dueNs);
        when.it_value.tv_sec = static_cast<time_t>(due / 1000000000LL);
        when.it_value.tv_nsec = static_cast<long>(due % 1000000000LL);
    }
    ::timerfd_settime(paceTimerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void GaugeDevice::DeliverPaced()
{
    const qint64 now = SteadyNs();
    while (!paced_.empty() && paced_.front().dueNs <= now) {
        const QByteArray bytes = std::move(paced_.front().bytes);
        // The chunk is off the queue before the write, so anything the write sets off does not
        // find it there a second time.
        paced_.pop_front();
        sim_.Write(bytes);
    }
    // Sets the timer for the next chunk, or turns it off when none is left.
    ArmPaceTimer();
}

// Starts a transfer and takes over the host's input until EndTransfer removes the filter. The
// steps that follow are driven by incoming bytes and by the timer, both of which end in
// PumpTransfer.
void GaugeDevice::StartXmodem(const std::string& payload, bool oneK)
{
    ++transfersStarted_;
    transfer_ = std::make_unique<XmodemSender>(payload, oneK, faults_);
    // The faults apply to one transfer only; the next one runs without them unless they are set
    // again.
    faults_ = {};
    transfer_->SetStartWaitMs(30000);
    transfer_->Start(NowMs());
    filterId_ = sim_.AddInputFilter([this](QByteArray& bytes) {
        if (!transfer_)
            return false;
        // An ESC or two CAN bytes bring a stuck gauge back to commands.
        if ((transfer_->Stalled() || transfer_->Finished()) && (bytes.contains('\x1b') || bytes.contains("\x18\x18"))) {
            EndTransfer(false);
            return false;
        }
        // The host's answers go to the sender first, and pumping right away sends whatever they
        // call for without waiting for the timer.
        transfer_->Feed(reinterpret_cast<const unsigned char*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()), NowMs());
        PumpTransfer();
        return true;
    });
    PumpTransfer();
}

// One step of the transfer: let time pass, send what is ready, then see whether it hangs up, is
// finished or goes on. The output is taken before those checks, so the last bytes are handed to
// the line before the transfer ends.
void GaugeDevice::PumpTransfer()
{
    if (!transfer_)
        return;
    transfer_->Tick(NowMs());
    const std::string out = transfer_->TakeOutput();
    if (!out.empty())
        Emit(QByteArray(out.data(), static_cast<qsizetype>(out.size())));
    if (transfer_->WantsHangUp()) {
        // The half block goes out, then the line is gone.
        const qint64 lineBusyMs = paceBaud_ > 0 ? std::max<qint64>(0, line_.FreeNs() - SteadyNs()) / 1000000 : 0;
        // Waits until the paced line has carried the half block, plus 20 ms, because ending a
        // failed transfer empties the queue and would swallow it.
        QTimer::singleShot(int(lineBusyMs) + 20, this, [this] {
            sim_.Unplug();
            EndTransfer(false);
        });
        return;
    }
    if (transfer_->Finished()) {
        const bool ok = transfer_->Succeeded();
        EndTransfer(ok);
        return;
    }
    // Wakes at the sender's next deadline, at least 1 ms ahead. A stalled sender gets no timer and
    // stays silent until the host sends something.
    if (!transfer_->Stalled())
        timer_->start(static_cast<int>(std::max<qint64>(1, transfer_->Deadline() - NowMs())));
}

// Ends a transfer either way. After a success the queued bytes stay and still go out at the line's
// pace.
void GaugeDevice::EndTransfer(bool ok)
{
    timer_->stop();
    if (!ok) {
        // What the line had not carried yet is gone with the transfer.
        paced_.clear();
        line_.Reset();
        ArmPaceTimer();
    }
    if (filterId_)
        sim_.RemoveInputFilter(filterId_);
    filterId_ = 0;
    if (ok) {
        // The readings have gone to the host.
        sim_.State().downloaded = true;
        sim_.State().readingsAtDownload = readings_;
        model_.needsDownload = false;
    }
    // Keeps the signal to one per transfer if this is called again. The sender is gone before the
    // signal goes out, so a receiver finds no transfer running.
    if (transfer_) {
        transfer_.reset();
        emit TransferEnded(ok);
    }
}

// Sends hex text in one go, without any handshake; with a line rate set, the queue spreads it out.
// The faults are worked into the text beforehand and used up by this call.
void GaugeDevice::StartAscii(const std::string& text)
{
    ++transfersStarted_;
    TransferFaults f = faults_;
    faults_ = {};
    // Lines count as blocks for the faults.
    QByteArray all(text.data(), static_cast<qsizetype>(text.size()));
    QList<QByteArray> lines = all.split('\n');
    QByteArray out;
    int n = 0;
    for (QByteArray line : lines) {
        if (line.isEmpty())
            continue;
        // Lines are numbered from 1 and empty ones are not counted, so a fault position of 0
        // matches none.
        ++n;
        line += '\n';
        if (n == f.stallAtBlock)
            break;
        // A data record lost, or one past the early end (the end record
        // and the terminator still go).
        const bool dataRecord = line.startsWith(':') && !line.startsWith(":00000001FF");
        if (dataRecord && f.loseAtBlock > 0 && n >= f.loseAtBlock && n < f.loseAtBlock + f.linesLost)
            continue;
        if (dataRecord && f.endAfterBlock > 0 && n > f.endAfterBlock)
            continue;
        if (n == f.disconnectAtBlock) {
            // Half the line goes out, and the port is unplugged 50 ms later. This path returns
            // without marking a download or emitting the signal.
            out += line.left(line.size() / 2);
            Emit(out);
            QTimer::singleShot(50, this, [this] { sim_.Unplug(); });
            return;
        }
        // Index 5 of a record is an address digit. It always changes, to 1 from 0 and to 0 from
        // anything else, so the record no longer matches its checksum.
        if (n == f.flipAtBlock && line.size() > 5)
            line[5] = line[5] == '0' ? '1' : '0';
        // Cuts up to five characters from index 3; the limit spares the newline, so the damaged
        // line does not run into the next.
        if (n == f.dropAtBlock)
            line.remove(3, std::min<qsizetype>(5, line.size() - 4));
        if (n == f.extraAtBlock)
            line.insert(3, "Z#");
        out += line;
        // Sent in pieces of a little over 4096 bytes, so a paced line delivers the text in steps
        // and not all at its end.
        if (out.size() > 4096) {
            Emit(out);
            out.clear();
        }
    }
    Emit(out);
    sim_.State().downloaded = true;
    model_.needsDownload = false;
    emit TransferEnded(true);
}

// One live reading as hex digits: length, a fixed 01, serial number, BCD day, month, year, second,
// minute, hour, a three-byte little-endian count, the words high byte first and a sum byte. Serial
// 1234 takes two bytes, 12 34.
QByteArray GaugeDevice::HexPacket(int serial, const GaugeClock& t, int count, const std::vector<float>& words)
{
    std::vector<uint8_t> b;
    b.push_back(0);  // length, below
    b.push_back(0x01);
    b.push_back(ToBcd(serial / 100));
    b.push_back(ToBcd(serial % 100));
    b.push_back(ToBcd(t.day));
    b.push_back(ToBcd(t.month));
    b.push_back(ToBcd(t.year % 100));
    b.push_back(ToBcd(t.second));
    b.push_back(ToBcd(t.minute));
    b.push_back(ToBcd(t.hour));
    b.push_back(static_cast<uint8_t>(count & 0xFF));
    b.push_back(static_cast<uint8_t>((count >> 8) & 0xFF));
    b.push_back(static_cast<uint8_t>((count >> 16) & 0xFF));
    for (float f : words) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        for (int i = 3; i >= 0; --i)
            b.push_back(static_cast<uint8_t>((w >> (8 * i)) & 0xFF));
    }
    // Counts the hex digits after the length's own two, checksum included: 13 header bytes and one
    // word make 17, so 2 x 18 - 2 = 34, or 22 hex. It is set before the summing because the
    // checksum covers it.
    b[0] = static_cast<uint8_t>(2 * (b.size() + 1) - 2);
    unsigned sum = 0;
    for (uint8_t x : b)
        sum += x;
    b.push_back(static_cast<uint8_t>(sum & 0xFF));
    QByteArray s;
    for (uint8_t x : b)
        s += QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
    return s;
}

int GaugeDevice::Clears() const { return sim_.State().erases; }

// A positive liveMs_ replaces the model's interval, so a stream can run faster than once a second;
// otherwise the interval counts as at least 1 s.
int GaugeDevice::LiveIntervalMs() const
{
    return liveMs_ > 0 ? liveMs_ : std::max(1, model_.intervalSeconds) * 1000;
}

double GaugeDevice::Channel1Value(int64_t count) const
{
    // The gauge's conversion of its A/D counts, as its downloads are
    // decoded: an offset count of 655 and 1966.08 counts to the span, or
    // (spans below 20) 4.096 counts per unit of span; older boards 800 and
    // 2400.
    const double zero = model_.cal[1][2];
    const double span = model_.cal[1][3];
    const double r = double(count);
    // With zero -40 and span 440, a count of 655 is -40 and a count of 2000 is (2000 - 655) /
    // 1966.08 x 440 - 40, about 261. The result passes through a float and so has only that
    // precision.
    double v;
    if (RevLevel() < 6)
        v = (r - 800.0) / 2400.0 * span;
    else if (span >= 20.0)
        v = (r - 655.0) / double(1966.08f) * span;
    else
        v = r / double(4.096f) * span;
    return double(float(v + zero));
}

// The inverse of Channel1Value, rounded to a whole count: 261 with zero -40 and span 440 comes
// back as 2000. The two must be changed together. A span of 0 gives 0, as there is nothing to
// divide by.
int64_t GaugeDevice::Channel1Count(double value) const
{
    const double zero = model_.cal[1][2];
    const double span = model_.cal[1][3];
    if (span == 0.0)
        return 0;
    double r;
    if (RevLevel() < 6)
        r = (value - zero) / span * 2400.0 + 800.0;
    else if (span >= 20.0)
        r = (value - zero) / span * double(1966.08f) + 655.0;
    else
        r = (value - zero) / span * double(4.096f);
    if (!std::isfinite(r))
        return 0;
    // The inner clamp brings the number into a small range before it is rounded to an integer; the
    // outer one sets the limits of a 12-bit count, 0 to 4095.
    return std::clamp<int64_t>(std::llround(std::clamp(r, -1.0, 4096.0)), 0, 4095);
}

// The span is cut to a whole number before the test, so 19.9 counts as 19 and its values go out
// divided by 1000, while a span of 440 sends them unchanged.
double GaugeDevice::Channel1LiveWord(double value) const
{
    return std::trunc(model_.cal[1][3]) < 20.0 ? value / 1000.0 : value;
}

std::pair<double, double> GaugeDevice::LiveValue(int n) const
{
    // A recording a test laid down is streamed over again, reading by
    // reading; otherwise the transducers' present values, as the
    // recording takes them at the same moment.
    GaugeState& st = sim_.State();
    // Starts over after the last reading, so a stream may run longer than the recording.
    if (!st.growing && !values_.empty())
        return values_[static_cast<std::size_t>(n) % values_.size()];
    const double since = double(st.NowSeconds() - SecondsOf(model_.start));
    const auto v = Curve(std::max(0.0, since));
    // Going to a count and back gives the temperature the same A/D steps that a recorded reading
    // has.
    return {std::round(v.first * 100.0) / 100.0, Channel1Value(Channel1Count(v.second))};
}

// Sends one live line and sets the timer for the next. The source is a list of fixed lines if
// there is one, else a hex packet or plain text, as "RM" chose.
void GaugeDevice::LiveTick()
{
    if (!streaming_)
        return;
    GaugeState& st = sim_.State();
    st.Tick();
    // The transducers' values are taken a second at a time: a tick that
    // comes in the second of the last reading sent waits for the next.
    const bool fromCurve = liveLines_.isEmpty() && (st.growing || values_.empty());
    if (fromCurve && streamed_ > 0 && st.NowSeconds() == lastLiveSecond_) {
        // Sleeps for what is left of the second: at 250 ms past it, 750 ms.
        liveTimer_->start(int(1000 - st.NowMs() % 1000));
        return;
    }
    lastLiveSecond_ = st.NowSeconds();
    QByteArray line;
    if (!liveLines_.isEmpty()) {
        line = liveLines_.at(streamed_ % liveLines_.size());
    } else if (hexStream_) {
        // Words for the active channels (channel 0 always).
        static const int wordsOf[8] = {1, 1, 1, 1, 1, 2, 4, 2};
        const auto v = LiveValue(streamed_);
        // Channel 0 is always sent, whatever the mask says. A mask of 0x03 gives a packet of two
        // words.
        const uint8_t mask = static_cast<uint8_t>(model_.channelMask | 1);
        std::vector<float> words;
        for (int c = 0; c < 8; ++c) {
            if (!(mask & (1 << c)))
                continue;
            for (int k = 0; k < wordsOf[c]; ++k) {
                if (c == 0) {
                    words.push_back(static_cast<float>(v.first * 100.0));  // hundredths of psi
                } else if (c == 1) {
                    words.push_back(static_cast<float>(Channel1LiveWord(v.second)));
                } else if (c <= 4) {
                    // Channels 3 and 4 repeat the value of channel 2.
                    words.push_back(static_cast<float>(sim_.State().channel[c <= 2 ? c : 2]));
                } else {
                    // The integer's bits travel inside a float and HexPacket copies them out
                    // unchanged: channel 5 at reading 7 gives 5007, sent as 0000138F.
                    const int32_t n = 1000 * c + streamed_;
                    float f;
                    std::memcpy(&f, &n, 4);
                    words.push_back(f);
                }
            }
        }
        const int serial = sim_.SerialNumber().toInt();
        line = HexPacket(serial, sim_.State().Now(), streamed_, words);
    } else {
        // Channel 0 always, channel 1 only while it records.
        const auto v = LiveValue(streamed_);
        line = " " + QByteArray::number(std::llround(v.first * 100.0));
        if (model_.channelMask & 0x02)
            line += " " + QByteArray::number(v.second, 'f', 2);
    }
    // Stray bytes the real gauge puts into its stream.
    QByteArray noisy;
    // The places are fixed so that a test sees the same noise every time: '*' before index 3 in
    // each line, a zero byte before index 7 in odd readings, 7F before index 9 in every third. "
    // 100025" thus goes out as " 10*0025", and a reader must strip these bytes.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (i == 3)
            noisy += '*';
        if (i == 7 && (streamed_ % 2))
            noisy += '\0';
        if (i == 9 && (streamed_ % 3) == 0)
            noisy += '\x7f';
        noisy += line[i];
    }
    ++streamed_;
    Emit("\n" + noisy + "\r");
    liveTimer_->start(LiveIntervalMs());
}

// The shared commands come first, then the ones that need this object's recording, stream or
// transfers. Most handlers capture this object, so it has to live as long as commands may arrive.
void GaugeDevice::Install()
{
    GaugeSim& s = sim_;
    InstallGaugeCore(s);
    s.RegisterCommand("QS", [this](GaugeSim& sim, const Command&) {
        if (!model_.hasStatusBlock) {
            sim.ReplyError();
            return;
        }
        const std::string page = StatusPage();
        const std::string hex = HexUpload(page, 0, 767);
        sim.Write(QByteArray(hex.data(), static_cast<qsizetype>(hex.size())));
        sim.Write(TerminatorText(Terminator::OK));
    });
    s.RegisterCommand("VR", [this](GaugeSim& sim, const Command&) {
        sim.Reply(VersionReply(model_));
    });
    s.RegisterCommand("SS", [this](GaugeSim& sim, const Command&) {
        const int status = (model_.recording ? 0x20 : 0) | (model_.programmed ? 0x40 : 0);
        sim.Reply(QByteArray::number(status, 16).rightJustified(2, '0').toUpper());
    });
    // The status registers the port reads on gauges without the page;
    // gauges below rev level 3 have none of them (only "SS").
    s.RegisterCommand("UI26", [this](GaugeSim& sim, const Command&) {
        // This asks the model's rev level, not this class's own RevLevel(), which never goes below
        // 6.
        if (model_.RevLevel() < 3)
            return sim.ReplyError();
        const int status = (model_.recording ? 0x20 : 0) | (model_.programmed ? 0x40 : 0);
        sim.Reply(QByteArray::number(status, 16).rightJustified(2, '0').toUpper());
    });
    s.RegisterCommand("UI22", [this](GaugeSim& sim, const Command&) {
        if (model_.RevLevel() < 3)
            return sim.ReplyError();
        sim.Reply(QByteArray::number(model_.channelMask, 16).rightJustified(2, '0').toUpper());
    });
    s.RegisterCommand("UI25", [this](GaugeSim& sim, const Command&) {
        if (model_.RevLevel() < 3)
            return sim.ReplyError();
        sim.Reply(model_.needsDownload ? "04" : "00");
    });
    s.RegisterCommand("ME", [this](GaugeSim& sim, const Command&) {
        sim.Reply(model_.memKind == 3 ? "3" : model_.totalMemory == 1048576 ? "1" : "0");
    });
    s.RegisterCommand("PR", [this](GaugeSim& sim, const Command&) {
        const uint32_t remaining = model_.totalMemory - (lastAddr_ + 1);
        sim.Reply(QByteArray::number(remaining * 100.0 / model_.totalMemory, 'f', 2));
    });
    s.RegisterCommand("OVL", [this](GaugeSim& sim, const Command&) {
        // Scales the stored count and rounds it to the nearest whole number: 100 is sent as 183.
        sim.Reply(QByteArray::number(static_cast<long long>(std::floor(model_.ovl * 1.8310547992587156 + 0.5))));
    });
    s.RegisterCommand("DT", [this](GaugeSim& sim, const Command&) { sim.Reply(DateText(model_.clock)); });
    s.RegisterCommand("TM", [this](GaugeSim& sim, const Command&) { sim.Reply(TimeText(model_.clock)); });
    s.RegisterCommand("DS", [this](GaugeSim& sim, const Command&) { sim.Reply(DateText(StartClock())); });
    s.RegisterCommand("TS", [this](GaugeSim& sim, const Command&) { sim.Reply(TimeText(StartClock())); });
    // Without readings there is no last reading: a date of zeros.
    s.RegisterCommand("LD", [this](GaugeSim& sim, const Command&) {
        const auto last = LastReadingClock();
        sim.Reply(last ? DateText(*last) : QByteArray("00/00/0000"));
    });
    s.RegisterCommand("LT", [this](GaugeSim& sim, const Command&) {
        const auto last = LastReadingClock();
        sim.Reply(last ? TimeText(*last) : QByteArray("00:00:00"));
    });
    s.RegisterCommand("AL", [this](GaugeSim& sim, const Command&) {
        sim.Reply(TimeText(model_.alarm) + ".00 " + DateText(model_.alarm));
    });
    s.RegisterCommand("NR", [this](GaugeSim& sim, const Command&) { sim.Reply(QByteArray::number(readings_)); });
    s.RegisterCommand("OW", [this](GaugeSim& sim, const Command&) {
        sim.Reply(QByteArray::number(model_.sampleWindowHundredths / 100.0, 'f', 3));
    });
    s.RegisterCommand("OI", [this](GaugeSim& sim, const Command&) {
        GaugeClock t;
        t.hour = model_.intervalSeconds / 3600;
        t.minute = (model_.intervalSeconds / 60) % 60;
        t.second = model_.intervalSeconds % 60;
        sim.Reply(TimeText(t));
    });
    s.RegisterCommand("OA", [this](GaugeSim& sim, const Command&) {
        QByteArray d;
        // Lists the active channels as digits: a mask of 0x03 answers "01".
        for (int n = 0; n < 8; ++n)
            if (model_.channelMask & (1 << n))
                d += char('0' + n);
        sim.Reply(d);
    });
    s.RegisterCommand("IT", [this](GaugeSim& sim, const Command&) {
        QByteArray t;
        if (!model_.wellName.isEmpty())
            t += '3';
        for (const auto& e : model_.texts)
            t += e.first;
        sim.Reply(t);
    });
    s.RegisterCommand("OT", [this](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args.trimmed();
        // Token 3 stands for the well name, which is kept apart from the other texts; an empty
        // name counts as absent here as it does in "IT".
        if (a == "3" && !model_.wellName.isEmpty()) {
            sim.Reply(model_.wellName);
            return;
        }
        for (const auto& e : model_.texts)
            if (a.size() == 1 && a[0] == e.first) {
                sim.Reply(e.second);
                return;
            }
        sim.ReplyError();
    });
    // The measured minimum and maximum of channels 0 and 1 follow the
    // recording, as the status page's do.
    auto calOf = [this](const QByteArray& a, int j) -> float {
        // No argument means channel 0. A character outside 0 to 3 answers 0 and not an error.
        const int k = a.isEmpty() ? 0 : a[0] - '0';
        if (k < 0 || k > 3)
            return 0.0f;
        if (k < 2)
            return j == 0 ? MeasuredRange(k).first : MeasuredRange(k).second;
        return model_.cal[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
    };
    s.RegisterCommand("MN", [calOf](GaugeSim& sim, const Command& c) { sim.Reply(FloatReply(calOf(c.args.trimmed(), 0))); });
    s.RegisterCommand("MX", [calOf](GaugeSim& sim, const Command& c) { sim.Reply(FloatReply(calOf(c.args.trimmed(), 1))); });
    s.RegisterCommand("EO", [](GaugeSim& sim, const Command&) { sim.Reply({}); });
    s.RegisterCommand("OR@", [](GaugeSim& sim, const Command&) { sim.Reply({}); });
    s.RegisterCommand("MR", [this](GaugeSim& sim, const Command&) {
        sim.Reply(QByteArray::number(model_.totalMemory - (lastAddr_ + 1)));
    });
    s.RegisterCommand("AM", [this](GaugeSim& sim, const Command&) { sim.Reply(QByteArray::number(model_.totalMemory)); });
    s.RegisterCommand("ES", [this](GaugeSim& sim, const Command&) { sim.ReplyLines(model_.extendedStatus); });
    s.RegisterCommand("UE", [this](GaugeSim& sim, const Command&) {
        sim.Reply(QByteArray::number(model_.anomalyTotal, 16).rightJustified(2, '0').toUpper());
    });
    s.RegisterCommand("OR", [this](GaugeSim& sim, const Command&) {
        const int n = orLines_ >= 0 ? orLines_ : readings_;
        // One write a line: the reply delay paces the listing line by line.
        for (int i = 0; i < n; ++i) {
            // Breaks off without the terminator, so the host is left waiting in the middle of the
            // listing.
            if (i == orStallAfter_)
                return;
            // A listing made longer than the recording is filled up with zeros.
            const auto v = i < static_cast<int>(values_.size()) ? values_[static_cast<std::size_t>(i)]
                                                                : std::pair<double, double>(0, 0);
            sim.Write(QByteArray::number(i + 1) + " " + QByteArray::number(v.first, 'f', 2) + " "
                      + QByteArray::number(v.second, 'f', 0) + "\r\n");
        }
        sim.Write(TerminatorText(Terminator::OK));
    });
    s.RegisterCommand("ZN", [](GaugeSim& sim, const Command&) { sim.Reply({}); });
    s.RegisterCommand("RM", [this](GaugeSim& sim, const Command& c) {
        hexStream_ = c.args.trimmed().toUpper() == "FF";
        sim.Reply({});
    });
    s.RegisterCommand("RN", [this](GaugeSim& sim, const Command&) {
        // The reply goes out before the timer starts, so the first live line cannot overtake it.
        sim.Reply({});
        streaming_ = true;
        liveTimer_->start(LiveIntervalMs());
    });
    s.RegisterCommand("RF", [this](GaugeSim& sim, const Command&) {
        streaming_ = false;
        liveTimer_->stop();
        sim.Reply({});
    });
    // Memory transfers. The gauge echoes the request line first.
    auto oneK = [this] {
        // 1K blocks come with version 7.29 and up, 8.29 and up, and anything from 9.0: 7.28 and
        // 8.10 still use the short ones.
        return model_.major > 8 || ((model_.major == 7 || model_.major == 8) && model_.minor > 28);
    };
    s.RegisterCommand("UX", [this, oneK](GaugeSim& sim, const Command& c) {
        lastRequest_ = c.line;
        uint32_t first = 0, last = 0;
        bool hasLast = false;
        // The first three characters of the arguments are skipped before the range is read, and
        // both ends must be given.
        if (!ParseRange(c.args.mid(3), first, last, hasLast) || !hasLast) {
            sim.ReplyError();
            return;
        }
        StartXmodem(FxPayload(first, last), oneK());
    }, false);
    s.RegisterCommand("FX", [this, oneK](GaugeSim&, const Command& c) {
        lastRequest_ = c.line;
        StartXmodem(FxPayload(0, lastAddr_), oneK());
    }, false);
    auto hexOf = [this](uint32_t first, uint32_t last) {
        const std::string h = HexUpload(memory_, first, last);
        return h;
    };
    s.RegisterCommand("FR", [this, hexOf](GaugeSim&, const Command& c) {
        lastRequest_ = c.line;
        StartAscii(hexOf(0, lastAddr_) + "OK\r\n");
    }, false);
    s.RegisterCommand("UA", [this, hexOf](GaugeSim&, const Command& c) {
        lastRequest_ = c.line;
        StartAscii(hexOf(0, lastAddr_) + "OK\r\n");
    }, false);
    s.RegisterCommand("UD", [this, hexOf](GaugeSim&, const Command& c) {
        lastRequest_ = c.line;
        if (dumpSource_) {
            // The service side's dump, as it stands (its own terminator).
            const std::string t = dumpSource_();
            // Sent through Emit only: it does not count as a transfer, uses up no faults and
            // leaves the download mark alone.
            Emit(QByteArray(t.data(), static_cast<qsizetype>(t.size())));
            return;
        }
        StartAscii(":020000020000FC\r\n" + hexOf(0, lastAddr_) + "OK\r\n");
    }, false);
    s.RegisterCommand("UH", [this, hexOf](GaugeSim& sim, const Command& c) {
        uint32_t first = 0, last = 0;
        bool hasLast = false;
        if (!ParseRange(c.args, first, last, hasLast)) {
            sim.ReplyError();
            return;
        }
        const QByteArray args = c.args.trimmed();
        if (args.startsWith("FF:")) {
            // The field-anomaly page.
            std::string page(reinterpret_cast<const char*>(model_.anomalyPage.data()), 256);
            // The page is laid at its own address in a buffer of zeros because HexUpload takes its
            // addresses from the position in the buffer. The end is held to the page's last byte.
            // This read is no memory transfer, so it touches neither lastRequest_ nor the download
            // mark.
            std::string mem(first + 256, '\0');
            mem.replace(first, 256, page);
            const std::string h = HexUpload(mem, first, std::min(last, first + 255));
            sim.Write(QByteArray(h.data(), static_cast<qsizetype>(h.size())));
            sim.Write(TerminatorText(Terminator::OK));
            return;
        }
        lastRequest_ = c.line;
        // Goes the way of a full download, so even a short range marks the readings as downloaded.
        StartAscii(hexOf(first, last) + "OK\r\n");
    }, false);
}

// The simulator is the parent and owns the device. Modules that look it up with findChild while
// they are being installed must come after this.
GaugeDevice* InstallGaugeDevice(GaugeSim& sim)
{
    return new GaugeDevice(sim, &sim);
}

}  // namespace gaugesim
