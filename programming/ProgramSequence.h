// The commands that program a recording into the gauge, built from an
// owned set-up value, and the runner that sends them through the data
// module: clear and initialise, empty the memory, cut-offs, texts,
// interval, window, clock, channels, start. The runner stops at the first
// command the gauge does not answer with OK and names the step; only a run
// that got every OK counts as programmed.
//
// No window here: the programme window supplies the set-up (read again
// before each group, so a change during the run reaches the commands built
// after it) and shows the progress and the questions through ProgramUi.
#pragma once

#include "devicelink/HostServices.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/WaitingReadings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

class TVKTModule;

namespace programming {

struct ChannelSetup {
    bool active = false;
    bool enabled = true;
    int typeItem = 0;        // 0..6, see TransducerTypes()
    QString name = "Channel 1";
    double minimum = 0;
    double maximum = 1000;
    // The pop-up's mask item of the channel (the channel's own item is 1
    // for channel 1 and 2 for channel 2): another source is the channel's
    // own mask, sent instead of the zero and span.
    int maskSource = 0;      // 0: the channel's own item
};

struct ProgramSetup {
    // First tab and time tab.
    bool startNow = true;
    QDate startDate;
    QTime startTime;
    bool useSystemTime = true;
    QDate currentDate;
    QTime currentTime;
    QString wellName = "TEST";
    QString ch0Name = "WHP";
    int intervalItem = 11;   // -1: none selected
    double window = 0;       // in the pressure units
    ChannelSetup channel[2];
    // System channel.
    bool systemActive = false;
    bool systemEnabled = true;
    int sourceItem = 11;     // source = item + 1
    // Turbine.
    bool turbineActive = false;
    bool turbineEnabled = true;
    bool unitButtonsEnabled = true;
    bool gallons = true, barrels = false, minute = false, hour = true, day = false;
    QString meterText = "3/4\"";
    double calFactor = 2950;
    // Count channels 5, 6, 7 and BiAnalog.
    bool countActive[3] = {false, false, false};
    bool countEnabled = true;
    bool biAnalog = false;
    bool biAnalogEnabled = true;
    bool tenXSpan = false;   // pop-up "Channel &0 10X Span" (developer mode)
    // Settings.
    bool advanced = false;
    bool developer = false;
    int pressureUnits = 0;   // 0 psi, 1 bar
    bool clearLogWithIN = false;
    int normalCutoff = 3600, lowCutoff = 3500, normalCutoff3V = 3300, lowCutoff3V = 3100;
    int commandTicks = 54;
};

// The set-up from the program's settings (units, modes, cut-offs, ticks)
// with the window's defaults for the rest.
ProgramSetup SetupFromSettings();

// The gauge as the runner sees it.
class ProgramLink {
public:
    virtual ~ProgramLink() = default;
    virtual bool Find() = 0;
    // True only when the gauge answered OK; ticks 0: the command time-out.
    virtual bool Send(const QString& command, int ticks) = 0;
    // The stripped last reply ("ERROR" when refused).
    virtual QString LastReply() = 0;
    virtual void ClearVerifyFlags() = 0;
    virtual bool DisableVerify() = 0;
    virtual void SetStatusGood(bool good) = 0;
    virtual int RevLevel() = 0;
    virtual int MajorVersion() = 0;
    virtual void Pause(int ticks) = 0;
    // The gauge's status and whether its readings wait, read now.
    virtual WaitingReadings ReadWaiting() = 0;
    // Whether a person already agreed to erase exactly these readings (in
    // the action that opened the window).
    virtual bool Agreed(const WaitingReadings& w) = 0;
    // The gauge's readings are gone: nothing of it counts as saved.
    virtual void Erased(const QString& serial) = 0;
    // The gauge gate right before the first change: the gauge read again
    // must be as seen (and the readings agreed to erase, when agreed).
    // Empty when the changes may go (until the link ends or passes again);
    // otherwise why not, nothing sent.
    virtual QString Pass(const WaitingReadings& seen, bool agreed) = 0;
    // Whether the link to the gauge was lost (the port went away), and
    // whether the port has told the person so itself.
    virtual bool LinkLost() { return false; }
    virtual bool LossTold() { return false; }
};

// The data module's gauge (device search with its own messages).
class ModuleProgramLink : public ProgramLink {
public:
    explicit ModuleProgramLink(TVKTModule& m) : m_(m) {}
    bool Find() override;
    bool Send(const QString& command, int ticks) override;
    QString LastReply() override;
    void ClearVerifyFlags() override;
    bool DisableVerify() override;
    void SetStatusGood(bool good) override;
    int RevLevel() override;
    int MajorVersion() override;
    void Pause(int ticks) override;
    WaitingReadings ReadWaiting() override;
    bool Agreed(const WaitingReadings& w) override;
    void Erased(const QString& serial) override;
    QString Pass(const WaitingReadings& seen, bool agreed) override;
    bool LinkLost() override;
    bool LossTold() override;
private:
    TVKTModule& m_;
    std::optional<GatePass> pass_;
};

// What the runner needs of its window.
class ProgramUi {
public:
    virtual ~ProgramUi() = default;
    // The controls as they are now.
    virtual ProgramSetup Setup() = 0;
    virtual void SetProgressText(const QString& text) { (void)text; }
    virtual void ShowProgress(const QString& caption) { (void)caption; }
    virtual void HideProgress() {}
    virtual void CloseProgress() {}
    // The gauge took the turbine settings of s (its turbine commands went
    // through): the program keeps them from now on.
    virtual void TurbineProgrammed(const ProgramSetup& s) { (void)s; }
    virtual QDateTime Now() { return QDateTime::currentDateTime(); }
    // Questions and messages (the default: the prompt host).
    virtual host::Answer Ask(const QString& text, const QString& caption, host::Buttons buttons,
                             host::Answer def)
    {
        return host::prompts().Ask(text, caption, buttons, def);
    }
    virtual void Message(const QString& text, const QString& caption)
    {
        host::prompts().Message(text, caption, host::Icon::None);
    }
};

enum class ProgramResult {
    Programmed,  // the window closes with Yes
    Refused,     // the window closes with No (readings kept, memory not erased)
    StaysOpen,   // nothing sent, or a failure: the window stays open
};

struct ProgramOutcome {
    ProgramResult result = ProgramResult::StaysOpen;
    QString failedStep;     // the progress text of the step that failed
    QString failedCommand;  // the command without its OK
    bool sentAnything = false;
};

// Texts of the questions and messages.
extern const char* const kDataLossQuestion;
extern const char* const kHourQuestion;
extern const char* const kTooEarlyMessage;
extern const char* const kIntervalMessage;
extern const char* const kRecordingNowMessage;

// Gauges of rev level 1 to 5 take no external transducer (channel 1 or 2
// active) with an interval under 2 s (items 11 to 15, or none selected,
// which sends 1 s). False for such a set-up.
bool IntervalAllowed(const ProgramSetup& s, int rev);

// The start-time tests. In the future: start later than the current date
// and time fields plus 5 s. Within the hour: start and now less than one
// hour apart (full date and time).
bool IsStartInFuture(const ProgramSetup& s);
bool IsStartWithinHour(const ProgramSetup& s, const QDateTime& now);

// The commands of the channel groups (1, 2, system 3, turbine 4, counts
// 5..7), each as (progress text, command); texts present as in the "IT"
// reply. rev: the gauge's rev level.
struct Step {
    QString progress;
    QString command;
};
QList<Step> ChannelSteps(const ProgramSetup& s, const QString& textList, int rev);

// Runs the whole programme. The caller holds the port lease and the
// device-job state.
ProgramOutcome RunProgram(ProgramLink& link, ProgramUi& ui);

}  // namespace programming
