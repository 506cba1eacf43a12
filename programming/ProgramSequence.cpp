/*
 * Programs the gauge over a link, in a fixed order: check the start time, find the gauge, make
 * sure waiting readings may be erased, initialise and check its memory, then send the settings and
 * the start command. RunProgram drives this through two interfaces, one to the gauge and one to
 * the person, and ModuleProgramLink maps the first onto the data module. The set-up is fetched
 * again from the window between stages, so later commands use what it holds then. A required
 * command that fails stops the run, and nothing sent before it is undone.
 */
#include "programming/ProgramSequence.h"

#include "recording/PressureUnits.h"
#include "devicelink/Datamod.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "programming/ProgramTables.h"

#include <cmath>

namespace programming {

const char* const kDataLossQuestion =
    "Press 'OK' to erase them and continue programming or 'Cancel' to exit the programming process and keep them.";
const char* const kHourQuestion =
    "Start Time is within one hour of Current Time...  Do you want to continue programming?";
const char* const kTooEarlyMessage = "Start Time is earlier than Current Time...  Programming Invalid";
const char* const kIntervalMessage = "Programmed Interval must be 2 seconds or more for external transducers";
const char* const kRecordingNowMessage =
    "The QUELD is recording now.  Stop the recording and download its readings before programming: nothing was sent to it.";

// Only revisions 1 to 5 are restricted. There an item below 0 or from 11 up is refused once a
// channel is both active and enabled: item 12 with channel 1 on fails at revision 5 and passes at
// revision 6.
bool IntervalAllowed(const ProgramSetup& s, int rev)
{
    if (rev < 1 || rev > 5)
        return true;
    const bool shortInterval = s.intervalItem < 0 || s.intervalItem >= 11;
    bool external = false;
    for (const ChannelSetup& c : s.channel)
        external = external || (c.active && c.enabled);
    return !(shortInterval && external);
}

namespace {
const char* const kNotProgrammed = "QUELD Not Programmed";
}

ProgramSetup SetupFromSettings()
{
    ProgramSetup s;
    // One reading of the clock serves all four fields, so date and time cannot fall on different
    // sides of midnight. Start equals current here, so IsStartInFuture is false until a later
    // start is chosen.
    const QDateTime now = QDateTime::currentDateTime();
    s.currentDate = s.startDate = now.date();
    s.currentTime = s.startTime = now.time();
    s.advanced = settings::Current().AdvancedMode;
    s.developer = settings::Current().DeveloperMode;
    s.pressureUnits = settings::Current().PressureUnits;
    s.clearLogWithIN = settings::Current().ClearCommandLogWithIN;
    s.normalCutoff = settings::Current().NormalBatteryCutoff;
    s.lowCutoff = settings::Current().LowBatteryCutoff;
    s.normalCutoff3V = settings::Current().NormalBatteryCutoff3V;
    s.lowCutoff3V = settings::Current().LowBatteryCutoff3V;
    // The run multiplies its wait factors by this value, so zero or a negative setting is replaced
    // by 54.
    s.commandTicks = settings::Current().CommandSpeedTicks > 0 ? settings::Current().CommandSpeedTicks : 54;
    return s;
}

// ---- the data module's gauge

bool ModuleProgramLink::Find() { return mainroad::FindQUELD(m_); }
bool ModuleProgramLink::Send(const QString& command, int ticks)
{
    // Zero ticks selects the overload without a wait, leaving the timing to the data module.
    return ticks > 0 ? m_.SendQUELD(command, ticks) : m_.SendQUELD(command);
}
QString ModuleProgramLink::LastReply() { return m_.GetVKTinS(); }
bool ModuleProgramLink::LinkLost()
{
    // A loss that is still pending counts too, even while the port reports itself open.
    const platform::SerialPort& port = m_.VKTComPort1->Port();
    return !port.IsOpen() || port.LossPending();
}
bool ModuleProgramLink::LossTold() { return m_.VKTComPort1->TellsPortLost(); }
void ModuleProgramLink::ClearVerifyFlags() { m_.ClearVerifyFlags(); }
bool ModuleProgramLink::DisableVerify() { return m_.DisableVerify(); }
void ModuleProgramLink::SetStatusGood(bool good) { m_.SetStatusGood(good); }
int ModuleProgramLink::RevLevel() { return m_.GetRevLevel(); }
int ModuleProgramLink::MajorVersion() { return m_.GetMajorVersion(); }
void ModuleProgramLink::Pause(int ticks) { platform::Pause(ticks); }
WaitingReadings ModuleProgramLink::ReadWaiting() { return GaugeGate::Read(m_); }
QString ModuleProgramLink::Pass(const WaitingReadings& seen, bool agreed)
{
    // The previous pass is released before a new one is requested, so two are not held at once. A
    // granted pass stays in pass_ after the return, while the run sends its commands.
    pass_.reset();
    GateRequest r{QStringLiteral("Program QUELD"), GateChange::Erase};
    r.seen = seen;
    r.agreedErase = agreed;
    // The gate may not put its own question here: the run has already asked, and hands the answer
    // over in agreed.
    r.mayAsk = false;
    pass_.emplace(GaugeGate::Pass(m_, r));
    if (*pass_)
        return QString();
    // The text is fetched before the reset destroys the object it comes from. An empty string is
    // how the caller recognises success.
    const QString problem = pass_->Problem();
    pass_.reset();
    return problem;
}
bool ModuleProgramLink::Agreed(const WaitingReadings& w) { return m_.Readings.Agreed(w); }
void ModuleProgramLink::Erased(const QString& serial) { m_.Readings.Erased(serial); }

// ---- start time

namespace {
QDateTime StartOf(const ProgramSetup& s)
{
    // Milliseconds are dropped from the start time. An invalid date becomes 30 December 1899,
    // which lies before a real current date and so fails the future test.
    return QDateTime(s.startDate.isValid() ? s.startDate : QDate(1899, 12, 30),
                     s.startTime.isValid() ? QTime(s.startTime.hour(), s.startTime.minute(), s.startTime.second())
                                           : QTime(0, 0));
}
QDateTime CurrentOf(const ProgramSetup& s)
{
    return QDateTime(s.currentDate.isValid() ? s.currentDate : QDate(1899, 12, 30),
                     s.currentTime.isValid() ? s.currentTime : QTime(0, 0));
}
}  // namespace

bool IsStartInFuture(const ProgramSetup& s)
{
    // The start must be more than five seconds ahead. With the current time at 10:00:00.900, a
    // start at 10:00:06 is 5100 ms away and passes, while 10:00:05 is 4100 ms away and fails.
    return CurrentOf(s).msecsTo(StartOf(s)) > 5000;
}

bool IsStartWithinHour(const ProgramSetup& s, const QDateTime& now)
{
    // Measured from the clock passed in, not from the set-up's current time, and in both
    // directions. A start exactly 3,600,000 ms away no longer counts as within the hour.
    const qint64 ms = now.msecsTo(StartOf(s));
    return std::llabs(ms) < 3600LL * 1000;
}

// ---- channel groups

namespace {
// Looks for one character, so n must be a single digit from 0 to 9.
bool Present(const QString& textList, int n) { return textList.contains(QChar('0' + n)); }

// Appends the commands for channel 1 or 2 in sending order: mask, name, type, zero and span, and
// activation last, once the channel is fully described. A channel that is not both active and
// enabled adds nothing.
void ExternalChannel(QList<Step>& out, const ProgramSetup& s, int ch, const QString& textList, int rev)
{
    const ChannelSetup& c = s.channel[ch - 1];
    if (!c.active || !c.enabled)
        return;
    const QString n = QString::number(ch);
    const TransducerType& type = TypeOfItem(c.typeItem);
    const bool rtd = (rev == 9 || rev == 10 || rev == 11) && type.code == 9;
    // A channel has its own mask when advanced mode names a different source. Channel 1 with
    // source 2 sends MA1:2, while source 0 or 1 leaves it without one. Such a channel also gets no
    // zero and span below.
    const bool ownMask = s.advanced && c.maskSource != 0 && c.maskSource != ch;
    QString mask;
    if (ownMask)
        mask = QString("MA%1:%2").arg(ch).arg(c.maskSource);
    else if (rtd)
        mask = ch == 1 ? "MA1:15" : "MA2:16";
    if (!mask.isEmpty())
        out << Step{"Masking Channel " + n + "...", mask};
    out << Step{"Sending Channel " + n + " Name...", QString()};
    // RT goes out only for a text the gauge listed in its IT reply, and before the ET that sets
    // the new one.
    if (Present(textList, ch))
        out << Step{"Sending Channel " + n + " Name...", "RT" + n};
    out << Step{"Sending Channel " + n + " Name...", "ET" + n + GaugeText(c.name, 12)};
    out << Step{"Sending Channel " + n + " Type...", "EC" + n + "I" + QString::number(type.code)};
    if (!ownMask) {
        const float m = static_cast<float>(c.minimum);
        const float M = static_cast<float>(c.maximum);
        // The gauge receives a zero and a span, not two limits. A range of 10 to 110 sends Z 10
        // and S 100. For type code 15 both are shares of the width: 0 to 100 sends Z 16 and S 48.
        const double zero = type.code == 15 ? (double(M) - double(m)) * 0.16 : double(m);
        const double span = type.code == 15 ? (double(M) - double(m)) * 0.48 : double(M - m);
        out << Step{"Sending Channel " + n + " Minimum...", "EC" + n + "Z" + GeneralFloatText(zero)};
        out << Step{"Sending Channel " + n + " Maximum...", "EC" + n + "S" + GeneralFloatText(span)};
    }
    out << Step{"Activating Channel " + n + "...", "AC" + n};
}
}  // namespace

// Builds the whole list without sending anything: channels 1 and 2, the system channel, the
// turbine, then the count channels. textList is the gauge's IT reply, and an empty one means that
// no RT commands are added.
QList<Step> ChannelSteps(const ProgramSetup& s, const QString& textList, int rev)
{
    QList<Step> out;
    ExternalChannel(out, s, 1, textList, rev);
    ExternalChannel(out, s, 2, textList, rev);
    if (s.systemActive && s.systemEnabled) {
        // Items count from 0 and masks from 1, so item 0 sends MA3:1. Clamping keeps the mask
        // within 1 to 16: item 20 becomes 15 and sends MA3:16.
        const int item = std::clamp(s.sourceItem, 0, 15);
        out << Step{"Masking Channel 3...", "MA3:" + QString::number(item + 1)};
        // Channel 3 uses text 6, because Go stores the well name as text 3.
        if (Present(textList, 6))
            out << Step{"Sending Channel 3 Name...", "RT6"};
        out << Step{"Sending Channel 3 Name...", "ET6SYSVAL"};
        out << Step{"Sending Channel 3 Type...", "EC3I" + QString::number(SystemTypeCode(item))};
        out << Step{"Activating Channel 3...", "AC3"};
    }
    if (s.turbineActive && s.turbineEnabled) {
        if (Present(textList, 8))
            out << Step{"Sending Turbine Values...", "RT8"};
        out << Step{"Sending Turbine Values...", "ET8" + GaugeText(s.meterText, 24)};
        // The unit choice is reduced to one code here; the calibration factor follows as a
        // separate EC0P command.
        const int code = FlowUnitCode(s.unitButtonsEnabled, s.gallons, s.barrels, s.minute, s.hour, s.day);
        out << Step{"Sending Rate Value...", "EC0I" + QString::number(code)};
        out << Step{"Sending Rate Value...", "EC0P" + GeneralFloatText(static_cast<float>(s.calFactor))};
        out << Step{"Activating Turbine Meter...", "AC4"};
    }
    if (s.countEnabled)
        for (int k = 0; k < 3; ++k)
            if (s.countActive[k])
                out << Step{QString("Activating Channel %1...").arg(5 + k), QString("AC%1").arg(5 + k)};
    // Name steps without a command only carry the progress text.
    QList<Step> sendable;
    // Empty commands must not leave this function: Go passes every returned step to Must, which
    // would send them.
    for (const Step& st : out)
        if (!st.command.isEmpty())
            sendable << st;
    return sendable;
}

// ---- the run

namespace {

// Carries one programming run. The current progress text, the latest set-up and the outcome live
// in members, so the helpers can end the run with a full report from whatever stage it has
// reached.
class Run {
public:
    Run(ProgramLink& link, ProgramUi& ui) : link_(link), ui_(ui) {}
    ProgramOutcome Go();

private:
    void Progress(const QString& t)
    {
        // Remembered as well as shown, because Must reports this text as the step that failed.
        step_ = t;
        ui_.SetProgressText(t);
    }
    // A command whose OK the run needs; false (and the failure noted) when
    // it did not come.
    bool Must(const QString& command, int factor = 0)
    {
        // Set before sending, since a command without an OK may still have reached the gauge. A
        // factor is multiplied by T(): 6 at 54 ticks waits 324, and 0 leaves the timing to the
        // link.
        out_.sentAnything = true;
        if (link_.Send(command, factor > 0 ? factor * T() : 0))
            return true;
        out_.failedStep = step_;
        out_.failedCommand = command;
        return false;
    }
    // A memory step whose result a later check decides.
    void Plain(const QString& command, int factor = 0)
    {
        // The reply is ignored on purpose, so a refusal here does not stop the run.
        out_.sentAnything = true;
        link_.Send(command, factor > 0 ? factor * T() : 0);
    }
    int T() const { return setup_.commandTicks > 0 ? setup_.commandTicks : 54; }
    // A lost link ends the run at once with one message (the port's own,
    // when it tells the person itself): nothing is retried without a gauge.
    bool Lost()
    {
        // Callers ask this first after a failed command, because a broken link would otherwise be
        // reported as a refusal by the gauge.
        if (!link_.LinkLost())
            return false;
        ui_.CloseProgress();
        if (!link_.LossTold())
            tell("The link to the QUELD was lost while it was being programmed.  Nothing more was sent; "
                        "the QUELD is not programmed.  Reconnect it and program again.",
                        kNotProgrammed);
        out_.result = ProgramResult::StaysOpen;
        return true;
    }
    ProgramOutcome Fail()
    {
        // Lost has already closed the progress window and told the person, so the message below is
        // for a gauge that is still connected.
        if (Lost())
            return out_;
        ui_.CloseProgress();
        tell(QString("Programming stopped at \"%1\": the QUELD did not accept \"%2\".  "
                            "The QUELD is not programmed; please check it and try again.")
                        .arg(out_.failedStep.isEmpty() ? QString("Programming") : out_.failedStep,
                             out_.failedCommand),
                    kNotProgrammed);
        out_.result = ProgramResult::StaysOpen;
        return out_;
    }
    // The gauge gate: false (told, nothing sent) when the gauge is not as
    // seen.
    bool PassGate(const WaitingReadings& seen, bool agreed)
    {
        // The link compares the gauge with the reading passed in. Problem text comes back only on
        // refusal, and an empty one lets the run go on.
        const QString problem = link_.Pass(seen, agreed);
        if (problem.isEmpty())
            return true;
        ui_.CloseProgress();
        tell(problem + QStringLiteral("  It was not programmed."), kNotProgrammed);
        out_.result = ProgramResult::StaysOpen;
        return false;
    }
    ProgramOutcome Stay()
    {
        // Ends the run with the window open and adds no message here.
        ui_.CloseProgress();
        out_.result = ProgramResult::StaysOpen;
        return out_;
    }
    bool TooEarly()
    {
        // The pause keeps the text on screen for a moment before it is cleared. The outcome's
        // result is not touched, so the caller returns it as it stood.
        Progress("Start Time too early...");
        link_.Pause(18);
        Progress("");
        ui_.CloseProgress();
        tell(kTooEarlyMessage, kNotProgrammed);
        return false;
    }

    // Messages and questions: the gauge sleeps while the person reads (a
    // command after the answer wakes it again).
    void tell(const QString& text, const QString& caption)
    {
        host::PersonWaits();
        ui_.Message(text, caption);
    }
    host::Answer ask(const QString& text, const QString& caption, host::Buttons buttons, host::Answer def)
    {
        host::PersonWaits();
        return ui_.Ask(text, caption, buttons, def);
    }

    ProgramLink& link_;
    ProgramUi& ui_;
    ProgramSetup setup_;
    ProgramOutcome out_;
    QString step_;
};

// Runs the stages from top to bottom and returns at the first one that fails. Up to the gate
// check, an early return leaves the gauge's settings untouched; after it, the gauge may be partly
// programmed.
ProgramOutcome Run::Go()
{
    setup_ = ui_.Setup();
    // The start-time gate: nothing is sent before it passed.
    if (!setup_.startNow) {
        const bool future = IsStartInFuture(setup_);
        if (!future) {
            TooEarly();
            return out_;
        }
        if (IsStartWithinHour(setup_, ui_.Now())) {
            Progress("Start Time discrepancy...");
            link_.Pause(18);
            Progress("");
            ui_.HideProgress();
            // No is the default answer, and anything except Yes ends the run before the gauge is
            // even looked for.
            if (ask(kHourQuestion, "Start Time Discrepancy", host::Buttons::YesNo, host::Answer::No)
                != host::Answer::Yes) {
                ui_.CloseProgress();
                return out_;
            }
        }
    }

    Progress("Finding QUELD...");
    ui_.ShowProgress("Programming QUELD...");
    if (!link_.Find())
        return Stay();

    Progress("Clearing QUELD - Please wait...");
    link_.ClearVerifyFlags();
    // Both numbers are read once, after Find, and choose the command set for the rest of the run.
    const int rev = link_.RevLevel();
    const int major = link_.MajorVersion();
    // Whatever road set the interval: nothing is sent for a set-up the
    // gauge cannot record.
    if (!IntervalAllowed(setup_, rev)) {
        ui_.CloseProgress();
        tell(kIntervalMessage, kNotProgrammed);
        return out_;
    }
    // The gauge as it is right before the first command that changes it:
    // it may have been swapped, or have started, while the window was open.
    const WaitingReadings held = link_.ReadWaiting();
    if (!held.known) {
        ui_.CloseProgress();
        tell(QStringLiteral("The QUELD's status could not be read (%1).  It was not programmed: nothing was sent to it.")
                        .arg(held.problem),
                    kNotProgrammed);
        return out_;
    }
    if (held.recording) {
        ui_.CloseProgress();
        tell(kRecordingNowMessage, kNotProgrammed);
        return out_;
    }
    // Readings that wait and that nobody agreed to erase: the question of
    // a refused "IN", asked before anything is sent (a gauge without a
    // download mark would not refuse).
    bool agreed = false, askedHere = false;
    if (held.waiting) {
        // Agreement may have been given earlier for these same readings; then the person is not
        // asked again.
        agreed = link_.Agreed(held);
        if (!agreed) {
            askedHere = true;
            ui_.HideProgress();
            if (ask(WaitingReadingsText(held) + "  " + ErasesAllText(held, "Continuing") + "  " + kDataLossQuestion, "",
                        host::Buttons::OkCancel,
                        host::Answer::Cancel) != host::Answer::Ok) {
                ui_.CloseProgress();
                out_.result = ProgramResult::Refused;
                return out_;
            }
            ui_.ShowProgress("Programming QUELD...");
            agreed = true;
        }
    }
    // Read again right before the first change: the gauge as it was read
    // above (or as the person saw it at the question).
    if (!PassGate(held, agreed))
        return out_;
    // Sent ahead of IN only when the person has just agreed here and the gauge has a download
    // mark. With an earlier agreement IN is tried first, and a refusal is handled below.
    if (askedHere && held.hasMark)
        Plain("UH0:8000-0:8000");
    if (setup_.clearLogWithIN && rev > 5)
        Plain("CE", 6);
    // IN bypasses Must, as a refusal here may lead to a question rather than an end. The flag
    // therefore has to be set by hand.
    out_.sentAnything = true;
    if (!link_.Send("IN", 6 * T())) {
        if (Lost())
            return out_;
        // Still false only when the first reading showed nothing waiting; a refused question has
        // already returned.
        if (!agreed) {
            // The gauge refused the initialisation for readings it holds:
            // named as it holds them now, and erased only on a new answer.
            const WaitingReadings now = link_.ReadWaiting();
            if (!now.known) {
                ui_.CloseProgress();
                tell(QStringLiteral("The QUELD's status could not be read (%1).  It was not programmed.").arg(now.problem),
                            kNotProgrammed);
                return out_;
            }
            ui_.HideProgress();
            if (ask(WaitingReadingsText(now) + "  " + ErasesAllText(now, "Continuing") + "  " + kDataLossQuestion, "",
                        host::Buttons::OkCancel,
                        host::Answer::Cancel) != host::Answer::Ok) {
                ui_.CloseProgress();
                out_.result = ProgramResult::Refused;
                return out_;
            }
            ui_.ShowProgress("Programming QUELD...");
            // The new answer belongs to the new reading, so the gate is passed again with that one
            // instead of held.
            if (!PassGate(now, true))
                return out_;
        }
        // The same command as above, then one more IN. A second refusal ends the run; there is no
        // further retry.
        Plain("UH0:8000-0:8000");
        if (!link_.Send("IN", 6 * T())) {
            if (Lost())
                return out_;
            ui_.CloseProgress();
            tell("Problem re-initializing QUELD -- Please recheck QUELD and try again...", "IN Error");
            return out_;
        }
    }

    // The initialisation has gone through: a gauge without a download
    // mark has no readings left, and none it had count as saved.
    link_.Erased(held.serial);
    Progress("Checking memory - please wait...");
    link_.Find();
    // Major version 8 and up get these extra memory commands. Version 7 goes straight to the ZC
    // check, and older ones skip both. Replies are ignored, since ZC decides.
    if (major > 7) {
        Plain("RS");
        Plain("UH0:8000-0:8000");
        Plain("FC", 6);
        Plain("FD", 6);
    }
    if (major > 6) {
        // ZC gets the long wait, 40 x 54 = 2160 ticks at the default speed. If it fails, the gauge
        // is initialised once more and checked a second time, with FD3 in between for version 8
        // alone.
        if (!link_.Send("ZC", 40 * T())) {
            if (Lost())
                return out_;
            Progress("Re-initializing - please wait...");
            Plain("DI2F:7F");
            Plain("IN", 6);
            if (major == 8) {
                Progress("Erasing Flash - please wait...");
                Plain("FD3", 40);
            }
            Progress("Re-checking memory...");
            if (!link_.Send("ZC", 40 * T())) {
                if (Lost())
                    return out_;
                ui_.HideProgress();
                tell("QUELD apparently not erased properly.  Please retry...  Press 'OK' to return to "
                            "the main screen.",
                            "");
                ui_.CloseProgress();
                // Refused, and not StaysOpen as in Fail, because this message sends the person
                // back to the main screen.
                out_.result = ProgramResult::Refused;
                return out_;
            }
        }
    }

    link_.ClearVerifyFlags();
    link_.DisableVerify();

    setup_ = ui_.Setup();
    // Revisions 1 and 2 get no cutoff. Revisions 3 to 5 get the ordinary pair, and later ones the
    // 3V pair followed by two fixed values.
    if (rev > 2) {
        Progress("Setting Cutoff...");
        if (rev > 5) {
            if (!Must("EVN" + QString::number(setup_.normalCutoff3V)) ||
                !Must("EVL" + QString::number(setup_.lowCutoff3V)) || !Must("EVC2500") || !Must("EVX2500"))
                return Fail();
        } else {
            if (!Must("EVN" + QString::number(setup_.normalCutoff)) ||
                !Must("EVL" + QString::number(setup_.lowCutoff)))
                return Fail();
        }
    }

    setup_ = ui_.Setup();
    Progress("Sending Wellname...");
    QString textList;
    // A failed IT is not fatal: the list stays empty, and the ET commands go out without an RT
    // before them.
    if (link_.Send("IT", 0))
        textList = link_.LastReply();
    if (textList == "ERROR")
        textList.clear();
    if (textList.contains('3') && !Must("RT3"))
        return Fail();
    if (!Must("ET3" + GaugeText(setup_.wellName, 24)))
        return Fail();
    Progress("Sending CH0 Name...");
    if (textList.contains('0') && !Must("RT0"))
        return Fail();
    if (!Must("ET0" + GaugeText(setup_.ch0Name, 12)))
        return Fail();

    setup_ = ui_.Setup();
    Progress("Sending Interval...");
    if (!Must("SI" + IntervalText(setup_.intervalItem)))
        return Fail();
    float window = static_cast<float>(setup_.window);
    // With pressureUnits 1 the window was entered in bar and is converted to psi before it is
    // sent.
    if (setup_.pressureUnits == 1)
        window = window * static_cast<float>(pressure::kPsiPerBarRounded);
    Progress("Sending Window...");
    if (!Must("SW" + GeneralFloatText(window)))
        return Fail();

    // The clock: with the system time, the computer's time as it is sent.
    setup_ = ui_.Setup();
    Progress("Setting Date...");
    // Without system time the set-up's own date is used; the time below follows the same rule.
    const QDate date = setup_.useSystemTime ? ui_.Now().date() : setup_.currentDate;
    if (!Must("SD" + GaugeDate(date)))
        return Fail();
    Progress("Setting Time...");
    const QTime time = setup_.useSystemTime ? ui_.Now().time() : setup_.currentTime;
    if (!Must("ST" + GaugeTime(time)))
        return Fail();
    Progress("Activating Channel 0...");
    if (!Must("AC0"))
        return Fail();
    // Both developer mode and the option are needed, so a leftover option has no effect on its
    // own.
    if (setup_.developer && setup_.tenXSpan) {
        if (!Must("EC0S10") || !Must("HM"))
            return Fail();
    }

    setup_ = ui_.Setup();
    // textList is still the reply from before the names were sent; it covers the texts for these
    // channels too. The first refused step ends the loop with the earlier ones already in the
    // gauge.
    for (const Step& st : ChannelSteps(setup_, textList, rev)) {
        Progress(st.progress);
        if (!Must(st.command))
            return Fail();
    }
    // Told only after every channel step was accepted, so a failed run does not report a
    // programmed turbine.
    if (setup_.turbineActive && setup_.turbineEnabled)
        ui_.TurbineProgrammed(setup_);
    if (major > 8 && setup_.biAnalog && setup_.biAnalogEnabled && !Must("BN"))
        return Fail();

    setup_ = ui_.Setup();
    // The start command comes last, so recording is not started on a half-sent set-up. Versions
    // above 8 need RM00 accepted before SR.
    if (setup_.startNow) {
        Progress("Start Recording Now...");
        if (major > 8 && !Must("RM00"))
            return Fail();
        if (!Must("SR", 3))
            return Fail();
    } else {
        // Checked again because sending took time: a start that was far enough ahead at the
        // beginning may be too close now. The gauge then keeps the settings but gets no start
        // command.
        if (!IsStartInFuture(setup_)) {
            TooEarly();
            return out_;
        }
        Progress("Sending Start Time...");
        if (!Must(StartCommand(setup_.startDate, setup_.startTime), 3))
            return Fail();
    }

    link_.ClearVerifyFlags();
    link_.SetStatusGood(false);
    ui_.CloseProgress();
    // The one place that reports success, reached only when each required command was accepted.
    out_.result = ProgramResult::Programmed;
    return out_;
}

}  // namespace

ProgramOutcome RunProgram(ProgramLink& link, ProgramUi& ui)
{
    // A fresh Run for each call, so no set-up or outcome carries over. It holds references only:
    // link and ui stay the caller's and must live until the return.
    Run run(link, ui);
    return run.Go();
}

}  // namespace programming
