/*
 * Answers the commands that several simulator modules share, working on the simulator's single
 * GaugeState. A handler checks its arguments and the download guard first, then changes the state,
 * runs the hooks other modules attached where the command has them, and replies. The recording
 * itself belongs to GaugeDevice, which is looked up when a command needs it, as are the flash and
 * service tools. Those lookups may find nothing, so handlers have an answer for that case too.
 */
#include "tools/gaugesim/GaugeCore.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeFlash.h"
#include "tools/gaugesim/GaugeSim.h"
#include "tools/gaugesim/GaugeState.h"
#include "tools/gaugesim/ServiceTools.h"
#include "tools/gaugesim/TerminalDevice.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace gaugesim {

QByteArray FloatReply(float v)
{
    QByteArray text = QByteArray::number(double(v), 'f', 4);
    if (std::isfinite(v) && text.toFloat() != v)
        text = QByteArray::number(double(v), 'g', 9);
    return text;
}

// The six floats of a channel are held as minimum, maximum, zero, span, kind and factor, which
// gives the indexes below. An empty result is how "OC" learns that the field does not exist.
QByteArray CalReply(const GaugeModel& m, int channel, char what, bool point)
{
    if (channel < 0 || channel > 3)
        return {};
    const auto& cal = m.cal[size_t(channel)];
    const QByteArray dot = point ? "." : "";
    // A span of 10000 becomes "10000", or "10000." with point set, while 0.5 falls through to
    // FloatReply. The 1e15 limit keeps the rounding well inside a long long.
    auto whole = [&](float v) -> QByteArray {
        if (std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 1e15f)
            return QByteArray::number(static_cast<long long>(std::llround(v))) + dot;
        return FloatReply(v);
    };
    switch (what) {
    case 'I': return whole(cal[4]);
    case 'S': return whole(cal[3]);
    case 'Z': return FloatReply(cal[2]);
    case 'P': return FloatReply(cal[5]);
    default: return {};
    }
}

namespace {

// The row number that starts args ("12" of "12Z"), -1 when none; *rest
// gets what follows the digits.
int RowOf(const QByteArray& args, QByteArray* rest = nullptr)
{
    int i = 0, n = 0;
    // Takes two digits at most, so "123" yields row 12 with "3" left over, which the callers turn
    // down.
    while (i < args.size() && i < 2 && args[i] >= '0' && args[i] <= '9')
        n = n * 10 + (args[i++] - '0');
    if (i == 0)
        return -1;
    if (rest)
        *rest = args.mid(i);
    return n;
}

QByteArray Three(double v) { return QByteArray::number(v, 'f', 3); }

// Builds a one-byte Intel HEX data record. Without a device, or past the end of its memory, the
// byte is sent as 0.
QByteArray ProbeRecord(GaugeSim& sim, int address)
{
    uint8_t b = 0;
    if (auto* dev = sim.findChild<GaugeDevice*>())
        if (address < int(dev->Memory().size()))
            b = uint8_t(dev->Memory()[size_t(address)]);
    // Two's complement of the byte sum: address 0x8000 holding 0 sums to 0x81, so the checksum is
    // 7F and the record ":01800000007F". The outer mask turns 0x100 into 0 when the sum's low byte
    // is 0.
    const unsigned sum = (0x100 - ((1 + (address >> 8) + (address & 0xFF) + b) & 0xFF)) & 0xFF;
    return ":01" + QByteArray::number(address, 16).rightJustified(4, '0').toUpper() + "00"
         + QByteArray::number(b, 16).rightJustified(2, '0').toUpper()
         + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper();
}

// The count at the last download returns to 0 with the readings; otherwise "RS" would compare a
// new recording with the old count and might not mark it.
void ClearRecording(GaugeSim& sim)
{
    if (auto* dev = sim.findChild<GaugeDevice*>())
        dev->MakeRecording(0);
    sim.State().growing = false;
    sim.State().readingsAtDownload = 0;
}

}  // namespace

// More than one module calls this from its own set-up, so the flag in the shared state, not one in
// a module, keeps the commands from being registered twice.
void InstallGaugeCore(GaugeSim& sim)
{
    GaugeState& st = sim.State();
    if (st.coreInstalled)
        return;
    st.coreInstalled = true;

    sim.RegisterCommand("IN", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        // Attempts are counted before any check, refusals by the guard apart, and initialised only
        // on success, so a test can tell the three outcomes from one another.
        ++st.inAttempts;
        if (st.inFails) {
            s.ReplyError();
            return;
        }
        if (st.GuardHolds()) {
            ++st.inRefused;
            s.ReplyError();
            return;
        }
        ++st.initialised;
        st.sequence << "IN";
        // Without a download mark nothing holds the readings back: the
        // initialisation erases them.
        if (!st.HasDownloadMark() && st.Readings() > 0)
            ClearRecording(s);
        // A start time of -1 means none is programmed; it is cleared together with the programmed
        // flag.
        st.model.recording = false;
        st.model.programmed = false;
        st.startSeconds = -1;
        st.growing = false;
        st.RunHooks("IN", c.line);
        s.Reply({});
    });
    sim.RegisterCommand("ZC", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        if (st.GuardHolds()) {
            s.ReplyError();
            return;
        }
        // Unlike "IN", this leaves the recording and programmed flags as they are.
        if (st.Readings() > 0)
            ClearRecording(s);
        st.growing = false;
        st.model.needsDownload = false;
        st.RunHooks("ZC", c.line);
        s.Reply({});
    });
    // Erases without asking the guard, so readings not yet downloaded go too.
    sim.RegisterCommand("CR", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        ++st.erases;
        ClearRecording(s);
        st.model.recording = false;
        st.RunHooks("CR", c.line);
        s.Reply("ERASING FLASH...");
    });
    sim.RegisterCommand("CE", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        ++st.logClears;
        st.sequence << "CE";
        st.RunHooks("CE", c.line);
        s.Reply({});
    });
    // Setting probed is what tells the guard that the host gives up its readings. The whole
    // request line goes into the sequence, so the two forms of probe stay distinguishable.
    auto probe = [](GaugeSim& s, const Command& c, int address) {
        GaugeState& st = s.State();
        st.probed = true;
        st.sequence << c.line;
        s.Reply(ProbeRecord(s, address));
    };
    sim.RegisterCommand("UH0:8000-0:8000", [probe](GaugeSim& s, const Command& c) { probe(s, c, 0x8000); });
    sim.RegisterCommand("UH0000-0000", [probe](GaugeSim& s, const Command& c) { probe(s, c, 0); });

    sim.RegisterCommand("SR", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        GaugeModel& m = st.model;
        static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})\\s+(\\d{1,2})/(\\d{1,2})/(\\d{2,4})$"));
        const QString args = QString::fromLatin1(c.args).trimmed();
        if (args.isEmpty()) {
            // Restarting a stopped gauge keeps its readings; an empty one
            // records from now on.
            m.recording = true;
            m.programmed = false;
            st.startSeconds = -1;
            ++st.startsNow;
            m.start = st.Now();
            // Only an empty gauge grows new readings. One that still holds some is shown as
            // recording, but its data stays as it was.
            st.growing = st.Readings() == 0;
            st.RunHooks("SR", c.line);
            s.Reply({});
            st.Tick();
            return;
        }
        const QRegularExpressionMatch mt = re.match(args);
        int year = mt.hasMatch() ? mt.captured(5).toInt() : 0;
        // Two-digit years fall in 2000 to 2099: "08:30 06/15/26" is 15 June 2026. A text that did
        // not match gives month and day 0, an invalid date, and is refused below along with the
        // likes of 02/30.
        if (year < 100)
            year += 2000;
        const QDate d(year, mt.captured(3).toInt(), mt.captured(4).toInt());
        const QTime t(mt.captured(1).toInt(), mt.captured(2).toInt());
        if (!mt.hasMatch() || !d.isValid() || !t.isValid()) {
            s.ReplyError();
            return;
        }
        const GaugeClock start = ClockOf(QDateTime(d, t));
        // The start is stored in the model at once, so an empty gauge already reports it as its
        // start and alarm time before recording begins.
        m.start = start;
        m.alarm = start;
        st.startSeconds = SecondsOf(start);
        m.programmed = true;
        m.recording = false;
        st.growing = false;
        st.RunHooks("SR", c.line);
        s.Reply({});
        st.Tick();
    });
    sim.RegisterCommand("RS", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        GaugeModel& m = st.model;
        ++st.resets;
        st.sequence << "RS";
        // Stopping marks the readings recorded since the last download,
        // never the ones that were downloaded already.
        if (m.recording && st.Readings() > st.readingsAtDownload)
            st.SetNotDownloaded();
        // Cleared only after the mark above is decided, because a gauge that was not recording
        // gets no mark. With 40 readings at the last download, stopping at 40 sets nothing and
        // stopping at 45 sets the mark.
        m.recording = false;
        m.programmed = false;
        st.startSeconds = -1;
        st.growing = false;
        st.RunHooks("RS", c.line);
        s.Reply({});
    });
    sim.RegisterCommand("SD", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        const QByteArray a = c.args.trimmed();
        if (!TerminalDevice::ValidDate(a)) {
            s.ReplyError();
            return;
        }
        // The fixed positions rely on the form check above: "06/15/26" gives month 06, day 15 and
        // year 2026. Only the date fields of the running clock are replaced, so the time of day
        // carries on.
        const QDate d(2000 + a.mid(6, 2).toInt(), a.mid(0, 2).toInt(), a.mid(3, 2).toInt());
        GaugeClock now = st.Now();
        now.year = d.year();
        now.month = d.month();
        now.day = d.day();
        st.SetClock(now);
        st.dateSet = a;
        st.sequence << "SD";
        s.Reply({});
    });
    sim.RegisterCommand("ST", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        const QByteArray a = c.args.trimmed();
        if (!TerminalDevice::ValidTime(a)) {
            s.ReplyError();
            return;
        }
        // The counterpart of "SD": the date is kept and the three time fields are replaced.
        GaugeClock now = st.Now();
        now.hour = a.mid(0, 2).toInt();
        now.minute = a.mid(3, 2).toInt();
        now.second = a.mid(6, 2).toInt();
        st.SetClock(now);
        st.timeSet = a;
        st.sequence << "ST";
        s.Reply({});
    });

    sim.RegisterCommand("MS", [](GaugeSim& s, const Command& c) {
        GaugeState& st = s.State();
        const GaugeModel& m = st.model;
        const QByteArray a = c.args.trimmed();
        GaugeFlash* flash = s.findChild<GaugeFlash*>();
        if (a.isEmpty()) {
            if (!flash) {
                s.ReplyError();
                return;
            }
            s.Reply(QByteArray::number(flash->MsValue, 'f', 2));
            return;
        }
        QByteArray rest;
        const int n = RowOf(a, &rest);
        // Digits must be the whole argument and the row at most 16.
        if (n < 0 || n > 16 || !rest.isEmpty()) {
            s.ReplyError();
            return;
        }
        // The hooks run before the values are read, so one that changes the state shows up in this
        // very answer.
        st.RunHooks("MS", c.line);
        // Stays 0 for a row that no branch answers when there are no service tools. The battery
        // row is divided by 1.5 below rev level 9, so 9 V is reported as 6.000 there.
        double v = 0.0;
        if (n <= 2)
            v = st.channel[n];
        else if (n == 5)
            v = flash && flash->Ms5Value ? *flash->Ms5Value
                                         : m.RevLevel() < 9 ? m.battery / 1.5 : m.battery;
        else if (n == 6)
            v = m.battery;  // the A/D test's "Vbattery" row, in volts
        else if (n == 4)
            v = m.backupBattery;
        else if (n == 8)
            v = m.vcc;
        else if (n == 14)
            v = m.backupVoltage;
        else if (auto* tools = s.findChild<ServiceTools*>())
            v = tools->Measured(n);
        s.Reply(Three(v));
    });
    sim.RegisterCommand("OC", [](GaugeSim& s, const Command& c) {
        const GaugeModel& m = s.State().model;
        QByteArray rest;
        const int n = RowOf(c.args.trimmed(), &rest);
        // Anything but exactly one letter after the row becomes '?', which no branch below
        // accepts.
        const char what = rest.size() == 1 ? rest[0] : '?';
        if (n >= 0 && n <= 3) {
            const QByteArray reply = CalReply(m, n, what, m.decimalReplies);
            if (reply.isEmpty())
                s.ReplyError();
            else
                s.Reply(reply);
            return;
        }
        auto* tools = s.findChild<ServiceTools*>();
        // A missing row number is -1 and passes the upper limit, but RowOf then leaves rest empty,
        // so what is '?' and the request still ends in an error.
        if (n > 16 || !tools || (what != 'Z' && what != 'S')) {
            s.ReplyError();
            return;
        }
        s.Reply(Three(what == 'Z' ? tools->Zero(n) : tools->Span(n)));
    });
    for (const char* name : {"FC", "FD"})
        sim.RegisterCommand(name, [](GaugeSim& s, const Command&) { s.Reply({}); });
    sim.RegisterCommand("RD", [](GaugeSim& s, const Command& c) {
        // The core holds no coefficients; the reload is done by whatever hook is attached, before
        // the reply goes out.
        s.State().RunHooks("RD", c.line);
        s.Reply({});
    });
}

}  // namespace gaugesim
