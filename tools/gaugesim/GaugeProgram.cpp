/*
 * Handles the commands that program a simulated gauge before a run: texts, sampling interval and
 * window, channels, calibration, masks and cutoffs. Each handler checks its argument, answers
 * ERROR on a bad one, and otherwise stores the value and replies. Several values are also written
 * to the recording side's model, so both sides describe the same gauge. For the shared commands it
 * adds hooks to the simulator's state that keep counters and the pending start up to date.
 * HexLines builds sample packets from the channels the model has enabled.
 */
#include "tools/gaugesim/GaugeProgram.h"

#include "tools/gaugesim/GaugeCore.h"
#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gaugesim {

namespace {

// Uses the C locale, so the decimal sign is a point whatever the host's settings are; infinities
// and NaN are refused.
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

bool ParseTime(const QByteArray& a, QTime& t, bool seconds)
{
    // The length is tested first, which makes the reads of a[2] and a[5] valid. QTime then rejects
    // values such as 24:00.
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
    InstallGaugeCore(sim);
    // The programme's view of the shared commands.
    GaugeState& st = sim.State();
    st.On("CE", [this](const QByteArray&) { ++logClears_; });
    // Clears channels, masks and the pending start; calibration, texts, interval and window are
    // left as they were.
    st.On("IN", [this](const QByteArray&) {
        ++initialised_;
        Active = 0;
        Masks = {0, 0, 0, 0};
        StartPending = false;
    });
    st.On("SR", [this](const QByteArray& line) {
        // A bare "SR" starts at once. A longer line sets a start time, which is taken from the
        // model and not from the line, so the model must hold it before this hook runs.
        if (line.size() == 2) {
            StartPending = false;
            ++StartsNow;
            return;
        }
        StartAt = DateTimeOf(dev_.Model().start);
        StartPending = true;
    });
    st.On("RS", [this](const QByteArray&) {
        StartPending = false;
        ++Stops;
    });
    Install();
}

bool GaugeProgram::Probed() const { return sim_.State().probed; }

QDateTime GaugeProgram::Clock() const { return sim_.State().NowDateTime(); }

void GaugeProgram::SetClock(const QDateTime& t)
{
    sim_.State().SetClock(ClockOf(t));
}

// '3' is the well name, kept in its own model field. An empty result means no such text or an
// empty one; callers cannot tell them apart.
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
    // Removing first keeps a single entry for n, which Text relies on as it returns the first
    // match.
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
    // Runs from the end so that a removal does not shift entries still to be visited.
    for (qsizetype i = m.texts.size() - 1; i >= 0; --i)
        if (m.texts[i].first == n)
            m.texts.removeAt(i);
}

// Builds count packets with values that depend on the packet number, so a reader can check each
// one.
QList<QByteArray> GaugeProgram::HexLines(int serial, int count) const
{
    // Data words for channels 0 to 7. Mask 0x22 becomes 0x23 with channel 0, which is always sent,
    // and gives 1 + 1 + 2 = 4 words.
    static const int wordsOf[8] = {1, 1, 1, 1, 1, 2, 4, 2};
    const uint8_t mask = static_cast<uint8_t>(dev_.Model().channelMask | 1);
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        std::vector<float> words;
        for (int c = 0; c < 8; ++c) {
            if (!(mask & (1 << c)))
                continue;
            for (int k = 0; k < wordsOf[c]; ++k) {
                // Packet 0 has 100000 hundredths, that is 1000 psi, and each later one 0.25 psi
                // more. Channel 2 in packet 3 gives 20 + 1.5 = 21.5.
                if (c == 0)
                    words.push_back(static_cast<float>(100000.0 + 25.0 * i));  // hundredths of psi
                else if (c <= 4)
                    words.push_back(static_cast<float>(10 * c + 0.5 * i));
                else {
                    // Channels 5 to 7 carry integers in float slots. The bits are copied, not
                    // converted: channel 6 in packet 2 has the bit pattern of 6002 in all four
                    // words.
                    const int32_t n = 1000 * c + i;
                    float f;
                    std::memcpy(&f, &n, 4);
                    words.push_back(f);
                }
            }
        }
        out << GaugeDevice::HexPacket(serial, ClockOf(Clock()), i, words);
    }
    return out;
}

void GaugeProgram::Install()
{
    GaugeSim& s = sim_;
    auto ok = [](GaugeSim& sim) { sim.Reply({}); };

    for (const char* m : {"FD3", "DI2F:7F"})
        s.RegisterCommand(m, [ok](GaugeSim& sim, const Command&) { ok(sim); });
    for (const char* m : {"EVN", "EVL", "EVC", "EVX"}) {
        // A copy for the handler to keep; it is also the key in Cutoffs.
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
        // An empty text counts as absent, so removing it is answered ERROR.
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
        // The whole argument is checked for printable ASCII before anything is stored, so a
        // refused text changes nothing.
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
        // In the form with 11 characters the last three are not checked; they stay in Interval but
        // do not count in the seconds.
        if (!(a.size() == 8 && ParseTime(a, t, true)) && !(a.size() == 11 && ParseTime(a.left(8), t, true))) {
            sim.ReplyError();
            return;
        }
        Interval = a;
        // "00:01:30" gives 90; "00:00:00" is raised to 1, so the model's interval is never zero.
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
    s.RegisterCommand("AC", [this, ok](GaugeSim& sim, const Command& c) {
        int n;
        if (!ParseInt(c.args, n) || n < 0 || n > 7) {
            sim.ReplyError();
            return;
        }
        // Channels add up over several commands until IN clears them: 1 and then 3 give 0x0A. The
        // model's own mask is replaced by this set.
        Active |= static_cast<uint8_t>(1 << n);
        dev_.Model().channelMask = Active;
        ok(sim);
    });
    // The argument is channel, kind and value: "0S10" sets the span of channel 0 to 10.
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
        // Returns before the model is written, so an unknown kind changes neither copy.
        default: sim.ReplyError(); return;
        }
        auto& m = dev_.Model().cal[static_cast<std::size_t>(a[0] - '0')];
        // Position of the value in the model's calibration row; it must match the kinds accepted
        // by the switch above.
        const int j = what == 'Z' ? 2 : what == 'S' ? 3 : what == 'I' ? 4 : 5;
        m[static_cast<std::size_t>(j)] = static_cast<float>(v);
        ok(sim);
    });
    s.RegisterCommand("HM", [this, ok](GaugeSim& sim, const Command&) {
        // Judged when HM arrives, so the span of channel 0 has to be entered before it.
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
        // "2:13" puts 13 into Masks[2]. Entry 0 cannot be set from here.
        Masks[static_cast<std::size_t>(a[0] - '0')] = src;
        ok(sim);
    });
    s.RegisterCommand("BN", [this, ok](GaugeSim& sim, const Command&) {
        BiAnalog = true;
        ok(sim);
    });
}

GaugeProgram* InstallGaugeProgram(GaugeSim& sim)
{
    GaugeDevice* dev = sim.findChild<GaugeDevice*>();
    // The programme holds a reference to the recording side and cannot exist without it, so
    // callers must expect null. Otherwise the simulator owns the new object.
    if (!dev)
        return nullptr;
    return new GaugeProgram(sim, *dev, &sim);
}

}  // namespace gaugesim
