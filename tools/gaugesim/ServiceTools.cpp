#include "tools/gaugesim/ServiceTools.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"

namespace gaugesim {

namespace {

QByteArray num(float v)
{
    return QByteArray::number(double(v), 'f', 3);
}

// The row number that starts args ("12" of "12Z"); -1 when none or out of
// range. *rest gets what follows the digits.
int rowOf(const QByteArray& args, QByteArray* rest = nullptr)
{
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

}  // namespace

ServiceTools::ServiceTools(GaugeSim& sim) : QObject(&sim), m_sim(sim)
{
    for (int n = 0; n <= 16; ++n) {
        m_ms[size_t(n)] = 1.0f + 0.25f * float(n);       // 1.25, 1.50, ... 5.00
        m_tc[size_t(n)] = 1000.0f + 100.0f * float(n);   // 1100 .. 2600
        m_zero[size_t(n)] = 0.01f * float(n);            // 0.01 .. 0.16
        m_span[size_t(n)] = 1.0f + 0.001f * float(n);    // 1.001 .. 1.016
    }
    m_span[0] = 1.0f;
    // 14 December 2026, 13:05:09, a Monday (day 2), trickle charger off.
    const uint8_t clock[18] = {bcd(9), bcd(5), bcd(13), 2, bcd(14), bcd(12), bcd(26),
                               0, 0, 0, 0, 0, 0, 0, 0, 0x1C, 0x00, 0x00};
    for (int i = 0; i < 18; ++i)
        m_rtc[size_t(i)] = clock[i];

    sim.RegisterCommand("MS", [this](GaugeSim& s, const Command& c) {
        const int n = rowOf(c.args.trimmed());
        if (n < 1) {
            s.ReplyError();
            return;
        }
        ++m_msCount[size_t(n)];
        if (m_device) {
            const GaugeModel& m = m_device->Model();
            if (n == 4 || n == 5 || n == 8 || n == 14) {
                const float v = n == 5 ? m.battery : n == 8 ? m.vcc : n == 4 ? m.backupBattery : m.backupVoltage;
                s.Reply(num(v));
                return;
            }
        }
        s.Reply(num(m_ms[size_t(n)]));
    });
    sim.RegisterCommand("TC", [this](GaugeSim& s, const Command& c) {
        const int n = rowOf(c.args.trimmed());
        if (n < 1) {
            s.ReplyError();
            return;
        }
        s.Reply(QByteArray::number(double(m_tc[size_t(n)]), 'f', 0));
    });
    sim.RegisterCommand("OC", [this](GaugeSim& s, const Command& c) {
        QByteArray rest;
        const int n = rowOf(c.args.trimmed(), &rest);
        const char what = rest.isEmpty() ? '?' : rest[0];
        if (n < 0 || (what != 'Z' && what != 'S')) {
            // Calibration items of the recording channels belong to the
            // device's model.
            if (m_device && n >= 0 && n <= 3 && (what == 'I' || what == 'P')) {
                const auto& cal = m_device->Model().cal[size_t(n)];
                s.Reply(QByteArray::number(double(cal[what == 'I' ? 4 : 5]), 'f', 4));
                return;
            }
            s.ReplyError();
            return;
        }
        s.Reply(num(what == 'Z' ? m_zero[size_t(n)] : m_span[size_t(n)]));
    });
    // The span of channel 0 is the gauge's "alive" probe: no unlock needed.
    sim.RegisterCommand("OC0S", [this](GaugeSim& s, const Command&) {
        s.Reply(QByteArray::number(double(m_span[0]), 'f', 0) + ".");
    }, false);
    sim.RegisterCommand("CE", [this](GaugeSim& s, const Command&) {
        ++m_ce;
        m_logRecords = 0;
        s.Reply({});
    });
    sim.RegisterCommand("LN", [this](GaugeSim& s, const Command&) {
        ++m_ln;
        s.Reply({});
    });
    sim.RegisterCommand("AD", [this](GaugeSim& s, const Command& c) {
        const QByteArray a = c.args.trimmed();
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
    sim.RegisterCommand("CR", [this](GaugeSim& s, const Command&) {
        ++m_cr;
        if (m_device) {
            m_device->MakeRecording(0);
            m_device->Model().recording = false;
        }
        s.Reply("ERASING FLASH...");
    });
    if (!sim.HasCommand("IN"))
        sim.RegisterCommand("IN", [this](GaugeSim& s, const Command&) {
            ++m_in;
            if (m_inFails)
                s.ReplyError();
            else
                s.Reply({});
        });
    sim.RegisterCommand("UC", [this](GaugeSim& s, const Command&) {
        QByteArray rec = ":12000000";
        unsigned sum = 0x12;
        for (uint8_t b : m_rtc) {
            rec += QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
            sum += b;
        }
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
        m_rtc[size_t(reg - 0x80)] = uint8_t(val);
        s.Reply({});
    });
}

ServiceTools* InstallServiceTools(GaugeSim& sim)
{
    return new ServiceTools(sim);
}

}  // namespace gaugesim
