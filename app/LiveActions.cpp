/*
 * Starts the two live views of a gauge, a readings window and a graph, over the gauge's text
 * command link. Either start claims the device job and the port, makes sure the gauge answers and
 * records, and asks it which values it sends and under what labels, units and factors. The answers
 * go into one layout shared by both starts, which is then handed to the packet side and to the
 * window. The commands that switch the stream on come last, so a failure before them leaves
 * nothing to stop. The opened window takes over the port lease and gives it up when it closes.
 */
#include "app/LiveActions.h"

#include "app/Realgraf.h"
#include "app/Realread.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/LiveData.h"
#include "devicelink/DeviceRoadSupport.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/RealTime.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/VktReply.h"
#include "platform/DataPacket.h"
#include "platform/Ticks.h"
#include "recording/BusyState.h"

#include <QLabel>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace liveactions {

namespace {
// The idle prompt, put back in the activity line when a start is done or has been refused with a
// message.
const QString kSelect = QStringLiteral("Select a Function");
void Activity(const QString& t) { host::mainWindow().SetActivityText(t); }

// Reads the gauge's status; an unread status is said as such (it is no
// gauge that does not record).
bool StatusRead(TVKTModule& m, const char* consequence)
{
    if (m.QUELDStatus() >= 0)
        return true;
    host::prompts().Message(QString("The QUELD's status could not be read (%1).  %2")
                                .arg(m.VKTComPort1->StatusProblem(), QString::fromLatin1(consequence)),
                            "QUELD Status", host::Icon::Error);
    return false;
}
// The gauge's reading interval in seconds ("OI"), 0 when it did not say:
// the live windows say by when the first reading is due.
int ReadingInterval(TVKTModule& m) { return std::max(0, m.GetQUELDTime("OI")); }
// Hooks are optional: calling an empty std::function would throw, so an unset one is skipped.
void Call(const std::function<void(bool)>& f, bool on)
{
    if (f)
        f(on);
}
}  // namespace

// One instance, made at the first call and kept for the whole run. A new query does not blank it
// first: labels, units and factors it does not write still hold what an earlier query left.
LiveLayout& SharedLiveLayout()
{
    static LiveLayout layout;
    return layout;
}

// "15." gives 15 and "12.5000" gives 12. Text that is no number gives def and sets *ok to false,
// so a caller that must tell a real 0 from a failure has to pass ok.
int ReplyInt(const QString& reply, int def, bool* ok)
{
    // The gauge writes its kinds and spans as the figures it keeps them in
    // ("15.", "3.", "12.5000"): a number, truncated toward zero.
    double v = 0;
    const bool number = vktreply::ParseFloat(reply.toLatin1(), &v);
    // The smallest int32 stands for "no usable number". The range handed to IntOfFloat begins one
    // above it, so a genuine value cannot be mistaken for the mark.
    const int32_t unknown = std::numeric_limits<int32_t>::min();
    const int32_t i = number ? mainroad::road::IntOfFloat(v, unknown, -std::numeric_limits<int32_t>::max(),
                                                          std::numeric_limits<int32_t>::max())
                             : unknown;
    const bool good = i != unknown;
    if (ok)
        *ok = good;
    return good ? i : def;
}

double ReplyNumber(const QString& reply, double def, bool* ok)
{
    double v = 0;
    const bool good = vktreply::ParseFloat(reply.toLatin1(), &v);
    if (ok)
        *ok = good;
    return good ? v : def;
}

namespace {

// One pass of questions to the gauge, written straight into the layout. The first reply that
// should be a number and is none is remembered in the layout; from then on Int and Number send
// nothing. Module and layout are held by reference and must outlive the object.
class Query {
public:
    Query(TVKTModule& m, LiveLayout& l) : m_(m), l_(l) {}

    QString Send(const QString& command)
    {
        // A refusal ("ERROR") is an answer; a failed send with nothing
        // back is none.
        const bool ok = m_.SendQUELD(command);
        const QString reply = m_.GetVKTinS();
        // Speaks for the last command only, so unreadable() has to be called before anything else
        // is sent.
        answered_ = ok || !reply.isEmpty();
        return reply;
    }
    // A label: "OT"n only when n is in the text list.
    QString Label(int n, const QString& def)
    {
        QString reply = "ERROR";
        // The text list is searched for a single character, so n must lie between 0 and 9.
        if (textList_.contains(QChar('0' + n)))
            reply = Send("OT" + QString::number(n));
        else
            m_.SetVKTinS("ERROR");
        return reply == "ERROR" || reply.isEmpty() ? def : reply;
    }
    // A kind, span or factor: a reply that is no number ends the query
    // (Unread() is then set); nothing is guessed in its place.
    int Int(const QString& command)
    {
        // Once a reply was unreadable, later calls return 0 without sending. That lets Run ask for
        // several figures in a row and check once, but the zeros must not be used before that
        // check.
        if (Unread())
            return 0;
        const QString r = Send(command);
        bool ok = false;
        const int v = ReplyInt(r, 0, &ok);
        if (!ok)
            unreadable(command, r);
        return v;
    }
    float Number(const QString& command)
    {
        // Same stop as in Int: after an unreadable OC1P, for example, the OC0P that follows is not
        // sent.
        if (Unread())
            return 0.0f;
        const QString r = Send(command);
        bool ok = false;
        const double v = ReplyNumber(r, 0.0, &ok);
        if (!ok)
            unreadable(command, r);
        return static_cast<float>(v);
    }
    // The stored command name doubles as the flag, so unreadable() needs a command that is not
    // empty.
    bool Unread() const { return !l_.Unreadable.first.isEmpty(); }
    void unreadable(const QString& command, const QString& reply)
    {
        l_.Unreadable = {command, reply};
        // Keeps silence apart from a reply that is no number; UnreadableReplyText words its
        // message by this.
        l_.Unanswered = !answered_;
    }
    // The turbine multiplier divided by the calibration factor, never by 0.
    void DivideByFactor()
    {
        // The comparison also turns away NaN, and isfinite turns away infinity. A multiplier of 60
        // with a factor of 120 becomes 0.5; with a factor of 0 it stays 60 and the problem is
        // noted for ReportProblems, without ending the query.
        if (l_.TurbineCalFactor > 0 && std::isfinite(l_.TurbineCalFactor)) {
            l_.TurbineMultiplier = l_.TurbineMultiplier / l_.TurbineCalFactor;
        } else {
            l_.Problems << QString("OC0P \"%1\" (no calibration factor; the flow is shown per pulse)")
                               .arg(l_.TurbineCalFactor);
        }
    }
    // Shows displayed value slot with label and unit (unit "" keeps it).
    void Show(int slot, const QString& label, const QString* unit)
    {
        // Two numberings meet here. The slot is a value's fixed position and indexes the flags; d_
        // counts the values shown so far and indexes labels and units. With only channels 0 and 2
        // active, channel 2 sets flag 2 but its label goes to place 1.
        ++d_;
        ++l_.LiveValueCount;
        l_.LiveSlotFlags[static_cast<std::size_t>(slot)] = 1;
        if (d_ >= 0 && d_ < 13) {
            l_.LiveLabels[static_cast<std::size_t>(d_)] = label;
            if (unit)
                l_.LiveUnits[static_cast<std::size_t>(d_)] = *unit;
        }
    }
    int Run(bool twoGauges);

private:
    bool Active(int n) const { return l_.ActiveChannels.contains(QChar('0' + n)); }
    // For a kind without a unit of its own, *keep is set and the caller passes a null unit to
    // Show, which leaves the place's unit as it was. Kind 3 takes its unit from the gauge's text 8
    // only on channel 1 and only if that text is listed; otherwise it is "RATE".
    QString KindUnit(int kind, bool turbineOnOne, bool* keep)
    {
        *keep = false;
        switch (kind) {
        case 0: return "PSIG";
        case 1:
        case 9: return "DEG F";
        case 2: return "IN H2O";
        case 4: return "MVOLTS";
        case 3:
            if (!turbineOnOne)
                return "RATE";
            return textList_.contains('8') ? Send("OT8") : QString("RATE");
        default: *keep = true; return {};
        }
    }
    void Scale(int channel)
    {
        // A span of 15 gives the factor 1000, a span of 20 or more gives 1. Channels 1 to 3 use
        // places 0 to 2, and an unreadable span leaves the old factor standing.
        const int span = Int(QString("OC%1S").arg(channel));
        if (!Unread())
            l_.ScaleFactors[channel - 1] = span < 20 ? 1000.0f : 1.0f;
    }

    TVKTModule& m_;
    LiveLayout& l_;
    QString textList_;
    int d_ = -1;
    bool answered_ = false;  // the last command was answered
};

int Query::Run(bool twoGauges)
{
    l_.LiveValueCount = 0;
    l_.Problems.clear();
    l_.Unreadable = {};
    l_.Unanswered = false;
    d_ = -1;
    // A reply that is no number ends the query where it stands.
    auto unread = [&] {
        // Ends the window's operation before Run returns, as Run's other exits do themselves.
        if (!Unread())
            return false;
        host::mainWindow().EndOperation();
        return true;
    };
    if (!mainroad::FindQUELD(m_)) {
        host::mainWindow().EndOperation();
        return -1;
    }
    Activity("Getting QUELD Info...");
    const QString oa = Send("OA");
    // A refusal leaves the channel list as it was; any other reply replaces it.
    if (oa != "ERROR")
        l_.ActiveChannels = oa;
    textList_ = Send("IT");
    if (textList_ == "ERROR")
        textList_.clear();

    if (Active(0)) {
        Activity("Getting CH0 Label...");
        const QString label = Label(0, "WHP");
        const QString unit = settings::Current().PressureUnits == 1 ? "bar" : "PSIA";
        // Setting 0 shows PSIA and 1 shows bar. Any other setting passes null, so the unit already
        // in the layout stays.
        Show(0, label, (settings::Current().PressureUnits == 0 || settings::Current().PressureUnits == 1) ? &unit : nullptr);
    } else {
        l_.LiveSlotFlags[0] = 0;
    }
    if (Active(1)) {
        Activity("Getting CH1 Label...");
        const QString label = Label(1, "CHNL 1");
        Activity("Getting CH1 Units...");
        const int kind = Int("OC1I");
        if (unread())
            return kUnreadReply;
        bool keep = false;
        QString unit = KindUnit(kind, true, &keep);
        // Both figures are read before either is stored, so an unreadable one cannot leave a new
        // multiplier beside an old factor. In a query for one gauge, an active channel 4
        // overwrites both further down.
        if (kind == 3) {
            const float multiplier = Number("OC1P");
            const float factor = Number("OC0P");
            if (unread())
                return kUnreadReply;
            l_.TurbineMultiplier = multiplier;
            l_.TurbineCalFactor = factor;
        }
        Scale(1);
        // Scale has sent a command of its own, so the query may have stopped since the last check.
        if (unread())
            return kUnreadReply;
        Show(1, label, keep ? nullptr : &unit);
    } else {
        l_.LiveSlotFlags[1] = 0;
    }
    // Gauge B is not asked; it is given gauge A's labels and units. With channels 0 and 1 active
    // the count goes from 2 to 4 and places 2 and 3 repeat places 0 and 1; with channel 0 alone it
    // goes from 1 to 2. Channels 2 and up are not queried in this case.
    if (twoGauges) {
        // Gauge B's values take the places after gauge A's.
        if (l_.LiveSlotFlags[1]) {
            l_.LiveSlotFlags[2] = l_.LiveSlotFlags[3] = 1;
            l_.LiveLabels[2] = l_.LiveLabels[0];
            l_.LiveUnits[2] = l_.LiveUnits[0];
            l_.LiveLabels[3] = l_.LiveLabels[1];
            l_.LiveUnits[3] = l_.LiveUnits[1];
            l_.LiveValueCount += 2;
        } else {
            l_.LiveSlotFlags[1] = 1;
            l_.LiveLabels[1] = l_.LiveLabels[0];
            l_.LiveUnits[1] = l_.LiveUnits[0];
            l_.LiveValueCount += 1;
        }
        host::mainWindow().EndOperation();
        return m_.GetStatusByte();
    }
    for (int ch : {2, 3}) {
        if (!Active(ch)) {
            l_.LiveSlotFlags[static_cast<std::size_t>(ch)] = 0;
            continue;
        }
        const QString n = QString::number(ch);
        Activity("Getting CH" + n + " Label...");
        // Channel 3 takes text 6 for its label, because text 3 is the well name that the graph's
        // start reads.
        const QString label = Label(ch == 2 ? 2 : 6, ch == 2 ? "CHNL 2" : "CHNL 3");
        Activity("Getting CH" + n + " Units...");
        const int kind = Int("OC" + n + "I");
        Scale(ch);
        // One check covers both figures: if the kind was unreadable, Scale sent nothing.
        if (unread())
            return kUnreadReply;
        bool keep = false;
        const QString unit = KindUnit(kind, false, &keep);
        Show(ch, label, keep ? nullptr : &unit);
    }
    if (Active(4)) {
        Activity("Getting Turbine Info...");
        if (textList_.contains('8'))
            Send("OT8");  // fetched, not used
        const int u = Int("OC0I");
        const float factor = Number("OC0P");
        if (unread())
            return kUnreadReply;
        l_.TurbineMultiplier = 1.0f;
        static const char* const volume[4] = {"Pulse/", "Gals/", "Bbls/", "? per "};
        // The reply packs two codes: bits 3 and 4 choose the volume, bits 0 to 2 the time. For 17,
        // v is 2 and the low bits are 1, which gives "Bbls/Min" and a multiplier of 60 / 42, about
        // 1.43, before the calibration factor is applied.
        const int v = (u >> 3) & 3;
        QString unit = volume[v];
        if (v == 2)
            l_.TurbineMultiplier *= 1.0f / 42.0f;
        // The multiplier turns a rate per second into one per minute, hour or day. An unlisted
        // time code shows "?" and leaves the multiplier unscaled.
        switch (u & 7) {
        case 0: unit += "Sec"; break;
        case 1: unit += "Min"; l_.TurbineMultiplier *= 60.0f; break;
        case 2: unit += "Hr"; l_.TurbineMultiplier *= 3600.0f; break;
        case 4: unit += "Day"; l_.TurbineMultiplier *= 86400.0f; break;
        default: unit += "?"; break;
        }
        // Must be stored first, since DivideByFactor reads it from the layout.
        l_.TurbineCalFactor = factor;
        DivideByFactor();
        Show(4, "TURBINE", &unit);
    } else {
        l_.LiveSlotFlags[4] = 0;
    }
    // The empty unit is passed by address on purpose: it overwrites the place's unit, whereas a
    // null pointer would keep the old one.
    const QString hertz = "HERTZ", none = "", count = "COUNT";
    // From here one channel stands for several values. With every channel active the count is 5 +
    // 2 + 4 + 2 = 13, which just fills the 13 places.
    if (Active(5)) {
        Show(5, "P FREQ", &hertz);
        Show(6, "T FREQ", &hertz);
    } else {
        l_.LiveSlotFlags[5] = l_.LiveSlotFlags[6] = 0;
    }
    if (Active(6)) {
        Show(7, "P PERIOD", &none);
        Show(8, "P COUNTS", &none);
        Show(9, "T PERIOD", &none);
        Show(10, "T COUNTS", &none);
    } else {
        for (int s = 7; s <= 10; ++s)
            l_.LiveSlotFlags[static_cast<std::size_t>(s)] = 0;
    }
    if (Active(7)) {
        Show(11, "PI2C", &count);
        Show(12, "TI2C", &count);
    } else {
        l_.LiveSlotFlags[11] = l_.LiveSlotFlags[12] = 0;
    }
    host::mainWindow().EndOperation();
    // QueryWentThrough takes a result below zero for a gauge that did not answer.
    return m_.GetStatusByte();
}

// Hands the layout to the packet handler.
void Apply(TVKTModule& m, const LiveLayout& l)
{
    // The flags go over by slot, not by display place. The parser may be absent, and then the
    // scale factors are not handed on.
    for (std::size_t s = 0; s < 13; ++s)
        m.LiveChannelFlags[s] = l.LiveSlotFlags[s] != 0;
    if (m.RealTimeParser)
        for (int k = 0; k < 3; ++k)
            m.RealTimeParser->Factors[k] = l.ScaleFactors[k];
}

// Switching the collector sets its pending text aside; the start enables
// it afterwards.
void ClearPending(TVKTModule& m)
{
    if (m.ApdDataPacket && !m.ApdDataPacket->Enabled())
        m.ApdDataPacket->SetEnabled(false);
}

}  // namespace

// Returns the status byte, -1 when no gauge was found, or kUnreadReply when a figure could not be
// read. After a failure the layout may be partly filled and should not be applied.
int QueryQUELDInfo(TVKTModule& m, bool twoGauges, LiveLayout& layout)
{
    Query q(m, layout);
    return q.Run(twoGauges);
}

// These problems do not stop a start: both callers report them and carry on.
void ReportProblems(const LiveLayout& layout)
{
    if (layout.Problems.isEmpty())
        return;
    host::prompts().Message("These replies of the QUELD could not be used as they stand:\n" +
                                layout.Problems.join('\n'),
                            "Getting QUELD Info", host::Icon::Warning);
}

QString UnreadableReplyText(const LiveLayout& layout, const QString& notDone)
{
    if (layout.Unanswered)
        return QString("The QUELD did not answer %1.  %2").arg(layout.Unreadable.first, notDone);
    return QString("The QUELD's reply to %1 is \"%2\", which is no number.  %3")
        .arg(layout.Unreadable.first, layout.Unreadable.second, notDone);
}

namespace {

// Ends a start whose channel query failed: no answer, or a reply that is
// no number (named with its command); true when the query went through.
bool QueryWentThrough(int result, const LiveLayout& layout, const QString& notDone)
{
    // Tested before the sign, so that an unreadable reply gets its own message whatever value the
    // constant has.
    if (result == kUnreadReply) {
        host::prompts().Message(UnreadableReplyText(layout, notDone), "Getting QUELD Info", host::Icon::Error);
        Activity(kSelect);
        return false;
    }
    if (result < 0) {
        host::prompts().Message("The QUELD did not answer the channel query.  " + notDone, "QUELD Not Found",
                                host::Icon::Warning);
        Activity(kSelect);
        return false;
    }
    return true;
}

// One of the commands that switch a gauge's stream on, sent: true when the
// gauge took it. Otherwise tells which command went unanswered or was
// answered ERROR, and that nothing was started.
bool StreamCommand(TVKTModule& m, const QString& command, const QString& notDone)
{
    if (m.SendQUELD(command))
        return true;
    QString why = mainroad::NotTaken(m, command);
    // The text opens the message as a sentence, hence the capital; this relies on NotTaken
    // returning some text.
    why[0] = why[0].toUpper();
    host::prompts().Message(QString("%1.  %2").arg(why, notDone), "Setting QUELD", host::Icon::Error);
    Activity(kSelect);
    return false;
}

// Ends the stream a start that failed part way may have switched on (a
// reply that did not come may still have been taken), as a window's close
// ends it.
void StopStream(TVKTModule& m, bool radio)
{
    // Radio units are put to sleep; a gauge on the cable gets RF and then PD. The results are not
    // checked, as the start has already failed.
    if (radio) {
        PortLease none;
        m.SleepRadioUnits(true, true, none);
        return;
    }
    m.SendQUELD("RF");
    m.SendQUELD("PD");
}

}  // namespace

// ---- live readings

LiveStart ButtonReadingsClick(TVKTModule& m, const LiveHooks& h)
{
    // The items go off before the first test. Refusals turn them on again through end(); the
    // successful path does so itself after the window has run.
    Call(h.enableReadingsItems, false);
    auto end = [&](LiveStart r) {
        Call(h.enableReadingsItems, true);
        host::mainWindow().EndOperation();
        return r;
    };
    // The graph's start gives up its claim on DeviceJob when it returns, so a running graph shows
    // in this flag and not in the job test below.
    if (m.GetRealTimeGraphActive()) {
        host::prompts().Message("Real-time Readings can't be run while Real-time Graph is active.", "",
                                host::Icon::None);
        return end(LiveStart::GraphRuns);
    }
    BusyScope job = BusyScope::TryEnter(m.DeviceJob, "Real-time Readings");
    if (!job) {
        host::prompts().Message(QString::fromStdString(m.DeviceJob.BusyText()), "", host::Icon::Information);
        return end(LiveStart::Busy);
    }
    PortLease lease(m);
    if (!lease)
        return end(LiveStart::NoPort);
    if (!mainroad::FindQUELD(m))
        return end(LiveStart::NotFound);
    m.SetStatusGood(false);
    // Has to come before GetIsRecording, or an unread status would be reported as a gauge that is
    // not recording.
    if (!StatusRead(m, "Real-time readings were not started."))
        return end(LiveStart::StatusUnknown);
    if (!m.GetIsRecording()) {
        Activity("QUELD Not Recording");
        host::prompts().Message("QUELD not recording.  Real-time readings are only possible if the QUELD is "
                                "programmed and recording.",
                                "QUELD Not Recording", host::Icon::Information);
        Activity(kSelect);
        return end(LiveStart::NotRecording);
    }
    LiveLayout& layout = SharedLiveLayout();
    if (!QueryWentThrough(QueryQUELDInfo(m, false, layout), layout, "Real-time readings were not started."))
        return end(LiveStart::QueryFailed);
    ReportProblems(layout);
    Apply(m, layout);
    const int interval = ReadingInterval(m);
    Activity("Setting QUELD...");
    // Each command of the stream's start is taken before the next goes; the
    // window opens only on a stream that was switched on.
    const QString notDone = "Real-time readings were not started.";
    // A failure here needs no StopStream, because RN, which starts the stream, has not been sent
    // yet.
    if (m.GetMajorVersion() > 8 && !StreamCommand(m, "RM00", notDone))
        return end(LiveStart::StreamNotStarted);
    // If RN fails, PD is not tried here. The stream is stopped in either case, since RN may have
    // taken effect although its reply was lost.
    if (!StreamCommand(m, "RN", notDone) || !StreamCommand(m, "PD", notDone)) {
        StopStream(m, false);
        return end(LiveStart::StreamNotStarted);
    }
    platform::Pause(18);
    ClearPending(m);
    // The window is made once and used again by later starts, so everything that depends on the
    // layout is set anew each time.
    if (!FormRealReading)
        FormRealReading = new TFormRealReading(h.owner);
    TFormRealReading* w = FormRealReading;
    // A heading over every displayed value: its unit, or its name where the
    // gauge gave no unit; none over places this layout does not fill.
    // Over the headings, each value's name (the gauge's label), as the data
    // window heads its columns.
    QStringList headings, names;
    for (int i = 0; i < std::min(layout.LiveValueCount, 5); ++i) {  // a row holds five values at most
        const auto at = static_cast<std::size_t>(i);
        // With channels 0 and 6 active, the headings are channel 0's pressure unit and then "P
        // PERIOD" and its neighbours, whose units are empty.
        headings << (layout.LiveUnits[at].trimmed().isEmpty() ? layout.LiveLabels[at] : layout.LiveUnits[at]);
        names << layout.LiveLabels[at].trimmed();
    }
    w->SetHeadings(headings, names);
    m.SetVKTRealRead(true);
    m.SetPacketEnabled(true);
    Activity(kSelect);
    // The window holds the lease and the job until its close has stopped
    // the stream.
    w->Adopt(m, std::move(lease), std::move(job));
    w->SetWaiting(interval, QDateTime::currentDateTime());
    // exec() returns only when the window has closed, so the menu items stay off for as long as it
    // is open.
    if (h.runReadingsWindow)
        h.runReadingsWindow(*w);
    else
        w->exec();
    Call(h.enableReadingsItems, true);
    return LiveStart::Started;
}

// ---- live graph

namespace {

// The live graph's device side: the lease it keeps until it closes.
class LeaseHost : public QObject, public LiveGraphHost {
public:
    // As a QObject child of the window it is deleted with it, which also ends the lease;
    // ReleasePort lets the window give the port back sooner.
    LeaseHost(QObject* parent, PortLease lease) : QObject(parent), lease_(std::move(lease)) {}
    void ReleasePort() override { lease_.Release(); }
private:
    PortLease lease_;
};

// Gives 0 when the gauge's reply is no number.
int SerialOf(TVKTModule& m)
{
    m.SendQUELD("SN");
    return ReplyInt(m.GetVKTinS(), 0);
}

void PointAt(TVKTModule& m, int unit)
{
    // Any unit other than 1 means client 2. The unit counts as found only if the module reports
    // back the very address it was given.
    const int address = unit == 1 ? settings::Current().Client1RadioMAC : settings::Current().Client2RadioMAC;
    host::Run().RadioUnitSelect = unit;
    host::Run().RadioUnitFound = m.SetRadioDestination(address) == address;
}

}  // namespace

LiveStart ButtonGraphicsClick(TVKTModule& m, const LiveHooks& h)
{
    // Leaves without end(), which would touch the packet switch and the operation of the graph
    // that is already running.
    if (m.GetRealTimeGraphActive())
        return LiveStart::GraphRuns;
    BusyScope job = BusyScope::TryEnter(m.DeviceJob, "Real-time Graph");
    if (!job) {
        host::prompts().Message(QString::fromStdString(m.DeviceJob.BusyText()), "", host::Icon::Information);
        return LiveStart::Busy;
    }
    LiveStart result = LiveStart::NotFound;
    PortLease lease(m);
    // Makes end() turn the items on only if this start had turned them off.
    bool itemsOff = false;
    auto end = [&](LiveStart r) {
        if (itemsOff)
            Call(h.enableGraphicsItems, true);
        // Serves success and failure alike: packets stay on only if the graph was marked active,
        // so that mark has to be set before end() is called.
        m.SetPacketEnabled(m.GetRealTimeGraphActive());
        lease.Release();  // a started graph holds its own
        host::mainWindow().EndOperation();
        return r;
    };
    if (!lease)
        return end(LiveStart::NoPort);
    if (!mainroad::FindQUELD(m))
        return end(LiveStart::NotFound);
    m.SetStatusGood(false);
    if (!StatusRead(m, "Real-time graphing was not started."))
        return end(LiveStart::StatusUnknown);
    if (!m.GetIsRecording())
        return end(LiveStart::NotRecording);

    bool client1 = false, client2 = false;
    // Without radio both flags stay false and the start runs for a single gauge.
    if (host::Run().RadioUnitSelect >= 1) {
        client1 = m.CheckRadioClient(1);
        client2 = m.CheckRadioClient(2);
    }
    // Client 1 is preferred, so with two clients the selected unit is 1; the two-gauge step
    // further down depends on that.
    if (client1)
        PointAt(m, 1);
    else if (client2)
        PointAt(m, 2);
    const bool two = client1 && client2;

    Call(h.enableGraphicsItems, false);
    itemsOff = true;
    // Gauge and status are checked again because PointAt may have turned the link to another unit
    // since the first check.
    if (!mainroad::FindQUELD(m))
        return end(LiveStart::NotFound);
    m.SetStatusGood(false);
    if (!StatusRead(m, "Real-time graphing was not started."))
        return end(LiveStart::StatusUnknown);
    if (!m.GetIsRecording()) {
        Activity("QUELD Not Recording");
        host::prompts().Message("QUELD not recording.  Real-time graphing is only possible if the QUELD is "
                                "programmed and recording.",
                                "QUELD Not Recording", host::Icon::Information);
        Activity(kSelect);
        return end(LiveStart::NotRecording);
    }
    LiveLayout& layout = SharedLiveLayout();
    if (!QueryWentThrough(QueryQUELDInfo(m, two, layout), layout, "Real-time graphing was not started."))
        return end(LiveStart::QueryFailed);
    ReportProblems(layout);
    Apply(m, layout);

    Activity("Getting Wellname...");
    QString well = "ERROR";
    // The text list is asked for again, since the channel query keeps its own copy to itself.
    m.SendQUELD("IT");
    if (m.GetVKTinS().contains('3')) {
        m.SendQUELD("OT3");
        well = m.GetVKTinS();
    } else {
        m.SetVKTinS("ERROR");
    }
    if (well == "ERROR" || well.isEmpty())
        well = "No Wellname";
    const int interval = ReadingInterval(m);

    Activity("Setting QUELD...");
    // Each command that switches a stream on is taken before the next goes;
    // the graph opens only on streams that were switched on.
    const QString notDone = "Real-time graphing was not started.";
    const bool radio = host::Run().RadioUnitSelect > 0;
    // The parser's format has to match what the gauge sends: versions below 9 get no RM command
    // and format 0, later ones get RMFF and format 0xFF.
    if (m.GetMajorVersion() < 9) {
        m.RealTimeParser->SetFormat(0);
    } else {
        if (!StreamCommand(m, "RMFF", notDone))
            return end(LiveStart::StreamNotStarted);
        m.RealTimeParser->SetFormat(0xFF);
    }
    m.LiveUnitSerials[0] = static_cast<uint32_t>(SerialOf(m));
    m.RealTimeParser->SetChannels(m.VKTComPort1->GetChannel());
    auto notStarted = [&] {
        StopStream(m, radio);
        return end(LiveStart::StreamNotStarted);
    };
    // The second client's stream is switched on first, then the link turns back to client 1 for
    // the rest of the start.
    if (host::Run().RadioUnitSelect == 1 && client2) {
        PointAt(m, 2);
        m.ClearVerifyFlags();
        if (!mainroad::FindQUELD(m)) {
            // The selection is shared run state, so it goes back to client 1 before leaving.
            PointAt(m, 1);
            m.ClearVerifyFlags();
            return end(LiveStart::NotFound);
        }
        m.LiveUnitSerials[1] = static_cast<uint32_t>(SerialOf(m));
        // The outcome is kept rather than acted on at once, so that the link points at client 1
        // again before notStarted() stops the streams.
        const bool taken = StreamCommand(m, "RMFF", notDone) && StreamCommand(m, "RN", notDone);
        PointAt(m, 1);
        m.ClearVerifyFlags();
        if (!taken)
            return notStarted();
    }
    if (!mainroad::FindQUELD(m)) {
        // With two gauges, client 2 is already streaming at this point and must be stopped; with
        // one, RN has not been sent yet.
        if (two)
            StopStream(m, radio);
        return end(LiveStart::NotFound);
    }
    if (!StreamCommand(m, "RN", notDone))
        return notStarted();
    // PD is sent for a single gauge only, as raw text with its own line end and without a check of
    // the outcome.
    if (!two)
        m.PutStringTickVal(QByteArray("PD\n"));
    platform::Pause(4);
    ClearPending(m);
    Activity(kSelect);

    if (!RealGraphForm)
        RealGraphForm = new TRealGraphForm(h.owner, nullptr);
    TRealGraphForm* w = RealGraphForm;
    LiveChannelTable table;
    table.Count = std::min(layout.LiveValueCount, 13);
    // Present goes by slot while Labels and Units go by display place, though one index copies all
    // three. With channels 0 and 5 active, Present is set at 0, 5 and 6, but the labels sit at 0,
    // 1 and 2.
    for (std::size_t s = 0; s < 13; ++s) {
        table.Present[s] = layout.LiveSlotFlags[s] != 0;
        table.Labels[s] = layout.LiveLabels[s];
        table.Units[s] = layout.LiveUnits[s];
    }
    w->LiveChannels = table;
    w->WellName = well;
    // The window keeps the lease until it closes.
    w->SetLiveHost(new LeaseHost(w, std::move(lease)));
    w->GraphStatusBar->setVisible(true);
    w->FormResize();
    w->StartRealTimeGraph();
    // The window may be left from an earlier graph; the new list replaces and frees that graph's
    // points.
    w->PointList = std::make_unique<std::vector<RealGraphList>>();
    // Must precede end(), which switches packets on or off by this flag.
    m.SetRealTimeGraphActive(true);
    w->StartTime = QDateTime::currentDateTime();
    w->ShowWaiting(interval, w->StartTime);
    result = LiveStart::Started;
    return end(result);
}

}  // namespace liveactions
