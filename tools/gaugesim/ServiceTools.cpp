/*
 * Adds service commands to a simulated gauge: the constructor fills the tables of row values and
 * registers the handlers, and the accessors let a test read or change what those handlers answer.
 * Some rows live in the shared gauge state and the rest in local tables, so a reference handed out
 * may alias either. The clock registers are an image of the gauge's clock: syncTime refreshes it
 * before a read or write, and takeTime turns written registers back into a clock setting.
 */
#include "tools/gaugesim/ServiceTools.h"

#include "tools/gaugesim/GaugeCore.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace gaugesim {

namespace {

// The row number that starts args ("12" of "12Z"); -1 when none or out of
// range. *rest gets what follows the digits.
int rowOf(const QByteArray& args, QByteArray* rest = nullptr)
{
    // At most three digits are read, so n cannot overflow: "12Z" gives 12 with rest "Z", while
    // "123" exceeds 16 and gives -1. Row 0 is accepted here, so callers that need 1 or more must
    // check.
    int i = 0;
    int n = 0;
    while (i < args.size() && i < 3 && args[i] >= '0' && args[i] <= '9')
        n = n * 10 + (args[i++] - '0');
    if (i == 0 || n > 16)
        return -1;
    if (rest)
        *rest = args.mid(i);
    return n;
}

int hexValue(const QByteArray& t, bool* ok)
{
    return t.toInt(ok, 16);
}

uint8_t bcd(int v)
{
    return uint8_t(((v / 10) << 4) | (v % 10));
}

int unbcd(uint8_t b)
{
    // A nibble above 9 is not a decimal digit: 0x59 gives 59, 0x5A gives -1.
    const int hi = b >> 4, lo = b & 15;
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

}  // namespace

ServiceTools::ServiceTools(GaugeSim& sim) : QObject(&sim), m_sim(sim)
{
    for (int n = 0; n <= 16; ++n) {
        m_ms[size_t(n)] = 1.0f + 0.25f * float(n);       // 1.25, 1.50, ... 5.00
        m_tc[size_t(n)] = 1000.0f + 100.0f * float(n);   // 1100 .. 2600
        m_zero[size_t(n)] = 0.01f * float(n);            // 0.01 .. 0.16
        m_span[size_t(n)] = 1.0f + 0.001f * float(n);    // 1.001 .. 1.016
    }
    // Trickle charger off; the time registers follow the gauge's clock.
    m_rtc[15] = 0x1C;
    InstallGaugeCore(sim);
    GaugeState& st = sim.State();
    // Only counts and sends no reply; a line without a valid row is not counted.
    st.On("MS", [this](const QByteArray& line) {
        const int n = rowOf(line.mid(2).trimmed());
        if (n >= 0)
            ++m_msCount[size_t(n)];
    });
    st.On("CE", [this](const QByteArray&) { m_logRecords = 0; });
    sim.RegisterCommand("TC", [this](GaugeSim& s, const Command& c) {
        const int n = rowOf(c.args.trimmed());
        if (n < 1) {
            s.ReplyError();
            return;
        }
        s.Reply(QByteArray::number(double(m_tc[size_t(n)]), 'f', 0));
    });
    // The span of channel 0 is the gauge's "alive" probe: no unlock needed.
    // It is the span the status page holds.
    sim.RegisterCommand("OC0S", [this](GaugeSim& s, const Command&) {
        s.Reply(CalReply(m_sim.State().model, 0, 'S', true));
    }, false);
    sim.RegisterCommand("LN", [this](GaugeSim& s, const Command&) {
        ++m_ln;
        s.Reply({});
    });
    sim.RegisterCommand("AD", [this](GaugeSim& s, const Command& c) {
        const QByteArray a = c.args.trimmed();
        // Exactly 16 upper-case hex digits pass. "0123456789ABCDEF" is answered with SETUP 0123
        // and FLAGS 45, and the full text is kept in m_ad.
        bool ok = a.size() == 16;
        for (char ch : a)
            ok = ok && ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'));
        if (!ok) {
            s.ReplyError();
            return;
        }
        m_ad << a;
        s.Reply("SETUP " + a.left(4) + " FLAGS " + a.mid(4, 2) + " READ 0x0ABC 0x0ABD 0x0ABE");
    });
    sim.RegisterCommand("UC", [this](GaugeSim& s, const Command&) {
        syncTime();
        QByteArray rec = ":12000000";
        // The sum starts at the length byte, 0x12 for 18 registers, because the address and type
        // bytes are zero and add nothing.
        unsigned sum = 0x12;
        for (uint8_t b : m_rtc) {
            rec += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
            sum += b;
        }
        // Two's complement of the low byte: a sum of 0x12E gives D2. The outer mask turns 0x100
        // into 00 when the low byte is zero, keeping the field at two digits.
        rec += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0').toUpper();
        s.ReplyLines({rec, ":00000001FF"});
    });
    sim.RegisterCommand("CK", [this](GaugeSim& s, const Command& c) {
        const QByteArray a = c.args.trimmed();
        bool ok1 = false, ok2 = false;
        const int reg = a.size() == 5 && a[2] == ':' ? hexValue(a.left(2), &ok1) : -1;
        const int val = ok1 ? hexValue(a.mid(3, 2), &ok2) : -1;
        if (!ok1 || !ok2 || reg < 0x80 || reg > 0x91) {
            s.ReplyError();
            return;
        }
        m_ck << c.line;
        // Must come before the write: takeTime rebuilds the time from all the registers, so the
        // ones not written have to hold the present time. "CK81:59" then changes the minutes
        // alone.
        syncTime();
        m_rtc[size_t(reg - 0x80)] = uint8_t(val);
        if (reg <= 0x86)
            takeTime();
        s.Reply({});
    });
}

float& ServiceTools::Measured(int n)
{
    GaugeState& st = m_sim.State();
    GaugeModel& m = st.model;
    switch (n) {
    case 0: case 1: case 2: return st.channel[n];
    case 4: return m.backupBattery;
    case 5: case 6: return m.battery;
    case 8: return m.vcc;
    case 14: return m.backupVoltage;
    // Mask and modulo keep any n inside the 17 slots: 17 lands on 0, and -1 becomes 31, then 14.
    default: return m_ms[size_t(n & 31) % 17];
    }
}

float& ServiceTools::Zero(int n)
{
    // Rows 0 to 3 alias the model's calibration, so a write through the reference changes the
    // shared state; other rows stay local.
    if (n >= 0 && n <= 3)
        return m_sim.State().model.cal[size_t(n)][2];
    return m_zero[size_t(n & 31) % 17];
}

float& ServiceTools::Span(int n)
{
    if (n >= 0 && n <= 3)
        return m_sim.State().model.cal[size_t(n)][3];
    return m_span[size_t(n & 31) % 17];
}

int ServiceTools::ClearEepromCount() const { return m_sim.State().logClears; }
int ServiceTools::EraseCount() const { return m_sim.State().erases; }
int ServiceTools::InitCount() const { return m_sim.State().inAttempts; }
void ServiceTools::SetInitFails(bool on) { m_sim.State().inFails = on; }

uint8_t ServiceTools::Register(int i) const
{
    syncTime();
    return m_rtc[size_t(i) % 18];
}

void ServiceTools::SetRegister(int i, uint8_t v)
{
    // Same order as in "CK": refresh, write, then take the time. Nothing is added to the list of
    // register writes.
    syncTime();
    m_rtc[size_t(i) % 18] = v;
    if (size_t(i) % 18 < 7)
        takeTime();
}

void ServiceTools::syncTime() const
{
    // While the written registers form no valid time they must survive; refreshing them here would
    // overwrite a half-finished setting.
    if (m_rawTime)
        return;
    const GaugeClock c = m_sim.State().Now();
    const QDate d(c.year, c.month, c.day);
    // Qt numbers Monday 1 to Sunday 7; the register counts from Sunday as 1, so Friday 5 becomes 6
    // and Sunday 7 becomes 1.
    const uint8_t t[7] = {bcd(c.second), bcd(c.minute), bcd(c.hour), uint8_t(d.dayOfWeek() % 7 + 1),
                          bcd(c.day), bcd(c.month), bcd(c.year % 100)};
    for (int i = 0; i < 7; ++i)
        m_rtc[size_t(i)] = t[i];
}

void ServiceTools::takeTime()
{
    const int sec = unbcd(m_rtc[0] & 0x7F), min = unbcd(m_rtc[1]), hour = unbcd(m_rtc[2] & 0x3F);
    const int day = unbcd(m_rtc[4]), month = unbcd(m_rtc[5]), year = unbcd(m_rtc[6]);
    const QDate d(2000 + year, month, day);
    const QTime t(hour, min, sec);
    // The year needs its own test, since -1 would make 1999, a valid year; a -1 in the other
    // fields already makes the date or time invalid. With the day at 31, writing month 02 leaves
    // the registers raw until a valid day follows, and only then is the clock set.
    if (year < 0 || !d.isValid() || !t.isValid()) {
        m_rawTime = true;  // not a time: the registers hold what was written
        return;
    }
    m_rawTime = false;
    m_sim.State().SetClock(ClockOf(QDateTime(d, t)));
}

ServiceTools* InstallServiceTools(GaugeSim& sim)
{
    return new ServiceTools(sim);
}

}  // namespace gaugesim
