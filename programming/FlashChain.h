// The flash programming chain: puts a FlashImage into the gauge.
//
// Start() checks every guard before anything that erases is sent (the
// device job, the image, the lease, the gauge's status, the version parity,
// the battery), writes the page files, sends the preparation commands and
// starts the transfer of page 0. From then on the transfer's finish event
// drives the chain, one event per page: each page is copied only after its
// "DH" got OK, the XRAM window of a 56 KB image is filled with 0xFF before
// every page, and after the last page come the checksum, copy, compare and
// execute steps and the re-initialisation. Nothing is executed that the
// gauge did not find equal to its checksum: FastFlash, which leaves out the
// copies, still has the staged image's checksum checked before "XCE06B".
// An image whose layout (32 KB or 56 KB) is not the board's is refused; on
// a board the version reply does not name a person is asked (default No).
// Last of the questions, the person is told what the flash clears besides
// the code: the gauge's command and event log (whether it was uploaded and
// saved in this run) and a pending programmed start with its time; only OK
// goes on (default Cancel).
// The gauge's status and readings are read again after the last question,
// right before the first command that changes it. Every end (success, a failed step, a transfer
// error, Cancel) gives the transfer's finish and status handlers back to
// the data module, releases the one lease and ends the device job.
//
// The chain writes every command and reply into a ProgressSteps; the
// progress list window shows it. No Widgets here.
#pragma once

#include "devicelink/Datamod.h"
#include "devicelink/GaugeGate.h"
#include "programming/FlashImage.h"
#include "recording/BusyState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform {
class FileTransfer;
}

namespace flash {

class ProgressSteps;

// Pauses of the chain in ticks of 55 ms (the gauge needs them; tests may
// shorten them).
struct ChainTiming {
    int beforePageTicks = 36;   // after the "DH" command, before the page file
    int beforeCheckTicks = 18;  // after the re-initialisation, before "MS"
    int answerWaitTicks = 72;   // for the gauge's OK or ERROR after a page
};

class FlashChain : public QObject {
    Q_OBJECT
public:
    enum class Result { Idle, Refused, Running, Failed, Cancelled, Succeeded };

    struct Setup {
        bool fastFlash = false;
        bool voltageDefaults = true;   // unless "&Disable Voltage Defaults"
        FlashOptions options;          // for the configuration and RTD bytes
    };

    FlashChain(TVKTModule& module, ProgressSteps& steps, QObject* parent = nullptr);
    ~FlashChain() override;

    // Called once the guards have passed, before anything is sent that
    // changes the gauge: the window shows the progress list and hides.
    std::function<void()> OnListNeeded;
    // Called at every end of a chain that got past its guards (after the
    // handlers, the lease and the device job were given back).
    std::function<void(Result)> OnEnded;
    ChainTiming Timing;

    // Runs the guards and the start. Running when page 0 is on its way;
    // Refused (RefusalText says why) or an end result otherwise.
    Result Start(FlashImage& image, const Setup& setup);
    // The progress list's Cancel: sets the abort flag and cancels a
    // running transfer. The chain ends at its next step.
    void Cancel();
    void SetAbort(bool on) { abort_ = on; }
    bool Abort() const { return abort_; }

    bool Running() const { return running_; }
    // Start() is on the stack (its guards wait for the gauge).
    bool Starting() const { return starting_; }
    Result Outcome() const { return outcome_; }
    QString RefusalText() const { return refusal_; }
    // The step the chain ended at, when it failed.
    QString FailedStep() const { return failedStep_; }
    int Page() const { return page_; }
    int LastPage() const { return lastPage_; }
    bool FastFlash() const { return fast_; }

    // Download command of page k (table of the image size, generation and
    // FastFlash); the copy command of page k.
    static QString PageCommand(int k, bool large, bool newGeneration, bool fastFlash);
    static QString CopyCommand(int k, bool large, bool newGeneration);
    // Whether an image of this OS major version may go onto a gauge of
    // that firmware major version.
    static bool ParityAllows(int imageMajor, int gaugeMajor);
    // The code layout of a board (its code from the version reply): 32 for
    // the "JH" family, 56 for the others, 0 when not known.
    static int BoardLayoutKB(int boardType);
    // The refusal for an image of this layout on that board, empty when
    // they fit.
    static QString LayoutRefusal(bool largeImage, int boardType, int revLevel);
    // The question for a board the version reply does not name (default
    // No): the risk of code of the wrong layout.
    static QString UnknownBoardQuestion(bool largeImage);
    // The question before anything is sent (default Cancel): what the
    // flash clears of the gauge, its command and event log and a pending
    // programmed start (its time as the gauge gave it, empty when it gave
    // none).
    static constexpr const char* kClearsCaption = "Flash Programming Clears the QUELD";
    // How a chain that got past its guards ended, for the progress list
    // and the main window.
    static QString EndText(Result r, const QString& failedStep);
    static QString ClearsQuestion(const QString& serial, bool logSaved, bool programmed, const QString& startText);

private:
    Result refuse(const QString& text);
    bool agreeToClears(const WaitingReadings& held);
    bool sendLogged(const QString& cmd, int ticks);
    float queryFloatLogged(const QString& cmd, float dflt);
    void stepSend(const QString& cmd, int ticks);
    void stepFinished(bool failed);
    void stepBack();
    void setPageCaptions(int page);
    bool fillXram();
    bool startPage();
    void onTransferFinish(platform::FileTransfer& t, int code);
    void finalSteps();
    void flushPortLogs();
    // Why the chain stops, told once it has ended: the gauge is stopped
    // and asleep before the person reads it.
    void tellAtEnd(const QString& text, const QString& caption, host::Icon icon);
    void fail(const QString& step, bool escape = true);
    void end(Result r);
    bool newGeneration() const;
    int T() const;

    TVKTModule& m_;
    ProgressSteps& steps_;
    FlashImage* image_ = nullptr;
    BusyScope job_;
    PortLease lease_;
    bool running_ = false;
    bool starting_ = false;
    bool abort_ = false;
    bool cancelled_ = false;
    bool fast_ = false;
    bool large_ = false;
    int page_ = -1;
    int lastPage_ = 0;
    std::vector<qint64> pageBytes_;  // the page files' lengths
    qint64 transferStartMs_ = 0;     // when page 0 began
    QString folder_;
    QString serial_;  // of the gauge being programmed
    // The gate's pass from the last read before the first change to the
    // chain's end.
    std::optional<GatePass> pass_;
    QString refusal_;
    QString failedStep_;
    struct EndMessage {
        QString text, caption;
        host::Icon icon = host::Icon::Error;
    };
    std::optional<EndMessage> endMessage_;
    Result outcome_ = Result::Idle;
};

}  // namespace flash
