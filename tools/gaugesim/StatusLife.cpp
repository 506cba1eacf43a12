#include "tools/gaugesim/StatusLife.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QDate>
#include <QRegularExpression>

namespace gaugesim {

namespace {
long long SecondsOf(const GaugeClock& c)
{
    const QDate d(c.year, c.month, c.day);
    return QDate(2000, 1, 1).daysTo(d) * 86400LL + c.hour * 3600LL + c.minute * 60LL + c.second;
}

GaugeClock ClockOf(long long s)
{
    const QDate d = QDate(2000, 1, 1).addDays(s / 86400);
    const long long t = s % 86400;
    GaugeClock c;
    c.year = d.year();
    c.month = d.month();
    c.day = d.day();
    c.hour = static_cast<int>(t / 3600);
    c.minute = static_cast<int>(t / 60 % 60);
    c.second = static_cast<int>(t % 60);
    return c;
}
}  // namespace

StatusLife::StatusLife(GaugeSim& sim, GaugeDevice& dev) : QObject(&sim), dev_(dev)
{
    clock_.start();
    baseSeconds_ = SecondsOf(dev.Model().clock);
    // A recording gauge is no longer waiting for its start.
    if (dev.Model().recording)
        dev.Model().programmed = false;
    // Every command sees the status as it is at that moment.
    sim.AddInputFilter([this](QByteArray&) {
        Tick();
        return false;
    });
    sim.RegisterCommand("SR", [this](GaugeSim& s, const Command& c) {
        GaugeModel& m = dev_.Model();
        static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})\\s+(\\d{1,2})/(\\d{1,2})/(\\d{2,4})"));
        const QString args = QString::fromLatin1(c.args).trimmed();
        if (args.isEmpty()) {
            m.recording = true;
            m.programmed = false;
            startSeconds_ = -1;
            m.start = ClockOf(NowSeconds());
            s.Reply({});
            return;
        }
        const QRegularExpressionMatch mt = re.match(args);
        if (!mt.hasMatch()) {
            s.ReplyError();
            return;
        }
        int year = mt.captured(5).toInt();
        if (year < 100)
            year += 2000;
        GaugeClock start{year, mt.captured(3).toInt(), mt.captured(4).toInt(), mt.captured(1).toInt(),
                         mt.captured(2).toInt(), 0};
        m.start = start;
        m.alarm = start;
        startSeconds_ = SecondsOf(start);
        m.programmed = true;
        m.recording = false;
        s.Reply({});
        Tick();
    });
    sim.RegisterCommand("RS", [this](GaugeSim& s, const Command&) {
        GaugeModel& m = dev_.Model();
        if (m.recording)
            m.needsDownload = true;
        m.recording = false;
        m.programmed = false;
        startSeconds_ = -1;
        s.Reply({});
    });
    sim.RegisterCommand("MS", [this](GaugeSim& s, const Command& c) {
        const QByteArray a = c.args.trimmed();
        const GaugeModel& m = dev_.Model();
        double v = 0.0;
        if (a == "0" || a == "1" || a == "2")
            v = Channel[a.toInt()];
        else if (a == "5")
            v = m.revLetter >= 'K' && m.revLetter <= 'N' ? m.battery : m.battery / 1.5;  // a divider below rev. K
        else if (a == "8")
            v = m.vcc;
        else if (a == "4")
            v = m.backupBattery;
        else if (a == "14")
            v = m.backupVoltage;
        s.Reply(QByteArray::number(v, 'f', 3));
    });
}

long long StatusLife::NowSeconds() const { return baseSeconds_ + clock_.elapsed() / 1000 + extraSeconds_; }

void StatusLife::Tick()
{
    GaugeModel& m = dev_.Model();
    if (m.programmed && !m.recording && startSeconds_ >= 0 && NowSeconds() >= startSeconds_) {
        m.recording = true;
        m.programmed = false;
        startSeconds_ = -1;
    }
}

int StatusLife::StatusByte() const
{
    const GaugeModel& m = dev_.Model();
    return (m.recording ? 0x20 : 0) | (m.programmed ? 0x40 : 0);
}

StatusLife* InstallStatusLife(GaugeSim& sim)
{
    GaugeDevice* dev = sim.findChild<GaugeDevice*>();
    if (!dev)
        dev = InstallGaugeDevice(sim);
    return new StatusLife(sim, *dev);
}

}  // namespace gaugesim
