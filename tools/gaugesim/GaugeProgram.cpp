#include "tools/gaugesim/GaugeProgram.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gaugesim {

namespace {

bool ParseNumber(const QByteArray& text, double& v)
{
    bool ok = false;
    v = QLocale::c().toDouble(QLatin1String(text.trimmed()), &ok);
    return ok && std::isfinite(v);
}

bool ParseInt(const QByteArray& text, int& v)
{
    bool ok = false;
    v = text.trimmed().toInt(&ok);
    return ok;
}

GaugeClock ToClock(const QDateTime& t)
{
    GaugeClock c;
    c.year = t.date().year();
    c.month = t.date().month();
    c.day = t.date().day();
    c.hour = t.time().hour();
    c.minute = t.time().minute();
    c.second = t.time().second();
    return c;
}

// "mm/dd/yy" and "hh:mm:ss" exactly.
bool ParseDate(const QByteArray& a, QDate& d)
{
    if (a.size() != 8 || a[2] != '/' || a[5] != '/')
        return false;
    int m, dd, y;
    if (!ParseInt(a.mid(0, 2), m) || !ParseInt(a.mid(3, 2), dd) || !ParseInt(a.mid(6, 2), y))
        return false;
    d = QDate(2000 + y, m, dd);
    return d.isValid();
}

bool ParseTime(const QByteArray& a, QTime& t, bool seconds)
{
    if (a.size() != (seconds ? 8 : 5) || a[2] != ':' || (seconds && a[5] != ':'))
        return false;
    int h, m, s = 0;
    if (!ParseInt(a.mid(0, 2), h) || !ParseInt(a.mid(3, 2), m) || (seconds && !ParseInt(a.mid(6, 2), s)))
        return false;
    t = QTime(h, m, s);
    return t.isValid();
}

}  // namespace

GaugeProgram::GaugeProgram(GaugeSim& sim, GaugeDevice& dev, QObject* parent)
    : QObject(parent), sim_(sim), dev_(dev)
{
    const GaugeClock& c = dev_.Model().clock;
    clockBase_ = QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second));
    clockRun_.start();
    // Every status page and query sees the running clock and the live
    // stream of the active channels.
    connect(&sim_, &GaugeSim::CommandReceived, this, [this](const QByteArray& line) {
        dev_.Model().clock = ToClock(Clock());
        if (line.startsWith("RM"))
            hexLive_ = line.mid(2).trimmed().toUpper() == "FF";
        if (line == "RN")
            RefreshLive();
    });
    Install();
}

QDateTime GaugeProgram::Clock() const { return clockBase_.addMSecs(clockRun_.elapsed()); }

void GaugeProgram::SetClock(const QDateTime& t)
{
    clockBase_ = t;
    clockRun_.restart();
    dev_.Model().clock = ToClock(t);
}

QByteArray GaugeProgram::Text(char n) const
{
    const GaugeModel& m = dev_.Model();
    if (n == '3')
        return m.wellName;
    for (const auto& e : m.texts)
        if (e.first == n)
            return e.second;
    return {};
}

void GaugeProgram::SetText(char n, const QByteArray& text)
{
    GaugeModel& m = dev_.Model();
    if (n == '3') {
        m.wellName = text;
        return;
    }
    RemoveText(n);
    m.texts.append({n, text});
}

void GaugeProgram::RemoveText(char n)
{
    GaugeModel& m = dev_.Model();
    if (n == '3') {
        m.wellName.clear();
        return;
    }
    for (qsizetype i = m.texts.size() - 1; i >= 0; --i)
        if (m.texts[i].first == n)
            m.texts.removeAt(i);
}

QList<QByteArray> GaugeProgram::HexLines(int serial, int count) const
{
    static const int wordsOf[8] = {1, 1, 1, 1, 1, 2, 4, 2};
    const uint8_t mask = static_cast<uint8_t>(dev_.Model().channelMask | 1);
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        std::vector<float> words;
        for (int c = 0; c < 8; ++c) {
            if (!(mask & (1 << c)))
                continue;
            for (int k = 0; k < wordsOf[c]; ++k) {
                if (c == 0)
                    words.push_back(static_cast<float>(100000.0 + 25.0 * i));  // hundredths of psi
                else if (c <= 4)
                    words.push_back(static_cast<float>(10 * c + 0.5 * i));
                else {
                    const int32_t n = 1000 * c + i;
                    float f;
                    std::memcpy(&f, &n, 4);
                    words.push_back(f);
                }
            }
        }
        out << GaugeDevice::HexPacket(serial, ToClock(Clock()), i, words);
    }
    return out;
}

void GaugeProgram::RefreshLive()
{
    if (hexLive_)
        dev_.SetLiveLines(HexLines(sim_.SerialNumber().toInt(), 16));
    else
        dev_.SetLiveLines({});
}

void GaugeProgram::Install()
{
    GaugeSim& s = sim_;
    auto ok = [](GaugeSim& sim) { sim.Reply({}); };

    s.RegisterCommand("CE", [this, ok](GaugeSim& sim, const Command&) {
        ++logClears_;
        ok(sim);
    });
    s.RegisterCommand("IN", [this, ok](GaugeSim& sim, const Command&) {
        GaugeModel& m = dev_.Model();
        // Readings not yet downloaded: only after the upload probe.
        if (m.needsDownload && dev_.ReadingCount() > 0 && !probed_) {
            sim.ReplyError();
            return;
        }
        ++initialised_;
        m.recording = false;
        m.programmed = false;
        m.channelMask = 0;
        Active = 0;
        Masks = {0, 0, 0, 0};
        StartPending = false;
        ok(sim);
    });
    s.RegisterCommand("UH0:8000-0:8000", [this](GaugeSim& sim, const Command&) {
        probed_ = true;
        sim.Reply(":01800000FF80");
    });
    for (const char* m : {"FC", "FD", "FD3", "DI2F:7F"})
        s.RegisterCommand(m, [ok](GaugeSim& sim, const Command&) { ok(sim); });
    s.RegisterCommand("ZC", [this, ok](GaugeSim& sim, const Command&) {
        // The memory is emptied only when its readings were downloaded or
        // given up (the upload probe).
        GaugeModel& m = dev_.Model();
        if (dev_.ReadingCount() > 0 && m.needsDownload && !probed_) {
            sim.ReplyError();
            return;
        }
        if (dev_.ReadingCount() > 0)
            dev_.MakeRecording(0);
        m.needsDownload = false;
        ok(sim);
    });
    for (const char* m : {"EVN", "EVL", "EVC", "EVX"}) {
        const QByteArray name = m;
        s.RegisterCommand(name, [this, name, ok](GaugeSim& sim, const Command& c) {
            int v;
            if (!ParseInt(c.args, v) || v <= 0) {
                sim.ReplyError();
                return;
            }
            Cutoffs[name] = v;
            ok(sim);
        });
    }
    s.RegisterCommand("RT", [this, ok](GaugeSim& sim, const Command& c) {
        if (c.args.size() != 1 || Text(c.args[0]).isEmpty()) {
            sim.ReplyError();
            return;
        }
        RemoveText(c.args[0]);
        ok(sim);
    });
    s.RegisterCommand("ET", [this, ok](GaugeSim& sim, const Command& c) {
        if (c.args.isEmpty() || c.args[0] < '0' || c.args[0] > '9' || !Text(c.args[0]).isEmpty()) {
            sim.ReplyError();  // a text is removed before it is entered again
            return;
        }
        for (char ch : c.args)
            if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) {
                sim.ReplyError();
                return;
            }
        SetText(c.args[0], c.args.mid(1));
        ok(sim);
    });
    s.RegisterCommand("SI", [this, ok](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args.trimmed();
        QTime t;
        if (!(a.size() == 8 && ParseTime(a, t, true)) && !(a.size() == 11 && ParseTime(a.left(8), t, true))) {
            sim.ReplyError();
            return;
        }
        Interval = a;
        dev_.Model().intervalSeconds = std::max(1, t.hour() * 3600 + t.minute() * 60 + t.second());
        ok(sim);
    });
    s.RegisterCommand("SW", [this, ok](GaugeSim& sim, const Command& c) {
        double v;
        if (!ParseNumber(c.args, v) || v < 0) {
            sim.ReplyError();
            return;
        }
        Window = v;
        dev_.Model().sampleWindowHundredths = static_cast<float>(v * 100.0);
        ok(sim);
    });
    s.RegisterCommand("SD", [this, ok](GaugeSim& sim, const Command& c) {
        QDate d;
        if (!ParseDate(c.args.trimmed(), d)) {
            sim.ReplyError();
            return;
        }
        SetClock(QDateTime(d, Clock().time()));
        ok(sim);
    });
    s.RegisterCommand("ST", [this, ok](GaugeSim& sim, const Command& c) {
        QTime t;
        if (!ParseTime(c.args.trimmed(), t, true)) {
            sim.ReplyError();
            return;
        }
        SetClock(QDateTime(Clock().date(), t));
        ok(sim);
    });
    s.RegisterCommand("AC", [this, ok](GaugeSim& sim, const Command& c) {
        int n;
        if (!ParseInt(c.args, n) || n < 0 || n > 7) {
            sim.ReplyError();
            return;
        }
        Active |= static_cast<uint8_t>(1 << n);
        dev_.Model().channelMask = Active;
        ok(sim);
    });
    s.RegisterCommand("EC", [this, ok](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args;
        if (a.size() < 3 || a[0] < '0' || a[0] > '3') {
            sim.ReplyError();
            return;
        }
        ChannelCal& cal = Cal[static_cast<std::size_t>(a[0] - '0')];
        const char what = a[1];
        double v;
        if (!ParseNumber(a.mid(2), v)) {
            sim.ReplyError();
            return;
        }
        switch (what) {
        case 'I': cal.type = static_cast<int>(v); break;
        case 'Z': cal.zero = v; cal.haveZero = true; break;
        case 'S': cal.span = v; cal.haveSpan = true; break;
        case 'P': cal.factor = v; break;
        default: sim.ReplyError(); return;
        }
        auto& m = dev_.Model().cal[static_cast<std::size_t>(a[0] - '0')];
        const int j = what == 'Z' ? 2 : what == 'S' ? 3 : what == 'I' ? 4 : 5;
        m[static_cast<std::size_t>(j)] = static_cast<float>(v);
        ok(sim);
    });
    s.RegisterCommand("HM", [this, ok](GaugeSim& sim, const Command&) {
        TenXSpan = Cal[0].haveSpan && Cal[0].span == 10;
        ok(sim);
    });
    s.RegisterCommand("MA", [this, ok](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args;
        int src;
        if (a.size() < 3 || a[1] != ':' || a[0] < '1' || a[0] > '3' || !ParseInt(a.mid(2), src) || src < 1 ||
            src > 16) {
            sim.ReplyError();
            return;
        }
        Masks[static_cast<std::size_t>(a[0] - '0')] = src;
        ok(sim);
    });
    s.RegisterCommand("BN", [this, ok](GaugeSim& sim, const Command&) {
        BiAnalog = true;
        ok(sim);
    });
    s.RegisterCommand("SR", [this, ok](GaugeSim& sim, const Command& c) {
        GaugeModel& m = dev_.Model();
        const QByteArray a = c.args;
        if (a.isEmpty()) {
            // Restarting a stopped gauge keeps its readings.
            m.recording = true;
            m.programmed = false;
            StartPending = false;
            ++StartsNow;
            const QDateTime now = Clock();
            m.start = ToClock(now);
            ok(sim);
            return;
        }
        QTime t;
        QDate d;
        if (a.size() != 14 || a[5] != ' ' || !ParseTime(a.left(5), t, false) || !ParseDate(a.mid(6), d)) {
            sim.ReplyError();
            return;
        }
        StartAt = QDateTime(d, t);
        StartPending = true;
        m.programmed = true;
        m.recording = false;
        m.start = ToClock(StartAt);
        m.alarm = m.start;
        ok(sim);
    });
    s.RegisterCommand("RS", [this, ok](GaugeSim& sim, const Command&) {
        GaugeModel& m = dev_.Model();
        m.recording = false;
        m.programmed = false;
        StartPending = false;
        if (dev_.ReadingCount() > 0)
            m.needsDownload = true;
        ++Stops;
        ok(sim);
    });
    // Kind and span as integers, the factor and zero as numbers.
    s.RegisterCommand("OC", [this](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args.trimmed();
        if (a.size() != 2 || a[0] < '0' || a[0] > '3') {
            sim.ReplyError();
            return;
        }
        const auto& m = dev_.Model().cal[static_cast<std::size_t>(a[0] - '0')];
        switch (a[1]) {
        case 'I': sim.Reply(QByteArray::number(static_cast<int>(m[4]))); return;
        case 'S': sim.Reply(QByteArray::number(static_cast<long long>(std::llround(m[3])))); return;
        case 'Z': sim.Reply(QByteArray::number(m[2], 'f', 4)); return;
        case 'P': sim.Reply(QByteArray::number(m[5], 'f', 4)); return;
        default: sim.ReplyError();
        }
    });
}

GaugeProgram* InstallGaugeProgram(GaugeSim& sim)
{
    GaugeDevice* dev = sim.findChild<GaugeDevice*>();
    if (!dev)
        return nullptr;
    return new GaugeProgram(sim, *dev, &sim);
}

}  // namespace gaugesim
