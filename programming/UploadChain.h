// The upload of a memory image into the gauge: the RTC image's first 128
// bytes go as RTC.HEX after "DH88:-/1000" into the XRAM of a 32 KB ("JH")
// board, which then copies ("DP24"), compares ("CM24") and starts
// ("XC806E", "XXR") its staged code.
//
// Before anything that changes the gauge (RS, the clock image in XRAM)
// the status is read and the gauge must find its staged code equal to the
// code it runs ("CM24" before the copy): a gauge that refuses has been
// sent nothing that changes it. A recording gauge is refused; readings
// that wait (on a gauge without a download mark: every reading it holds
// that this program has not saved) and a programmed start that RS would
// cancel are named in a question whose default keeps them; after the
// questions the status is read again right before RS, and a gauge that
// changed meanwhile is refused. Every reply is checked: a step that did not
// answer OK stops the chain and is named; nothing is started that was not
// verified. Other boards are refused before anything is sent.
//
// Driven by the transfer's finish event like the programming chain; it
// holds the device job and one lease from its start to its end and gives
// the transfer's handlers back at every end. A stop asked for while it
// runs (its window closing) lets the step on the line finish, sends
// nothing more of the chain and ends it; the job and the lease are held
// until that end.
#pragma once

#include "devicelink/Datamod.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/WaitingReadings.h"
#include "recording/BusyState.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class HexArray;
namespace platform {
class FileTransfer;
}

namespace flash {

class UploadChain : public QObject {
    Q_OBJECT
public:
    enum class Result { Idle, Refused, Running, Failed, Succeeded };

    explicit UploadChain(TVKTModule& module, QObject* parent = nullptr);
    ~UploadChain() override;

    // Waits in ticks of "DP24", "CM24", "XC806E" and "XXR" for the command
    // time-out setting t: 8 t, 8 t, 6 t, 2 t.
    static std::array<int, 4> Waits(int t);

    // Pause after the download command (ticks of 55 ms).
    int BeforeFileTicks = 36;
    std::function<void(Result)> OnEnded;

    Result Start(HexArray& rtc);
    // Asks a running chain to stop: the step on the line finishes (a
    // transfer is cancelled and the gauge brought out of it), nothing
    // further of the chain is sent, and the chain ends as usual, giving
    // the job and the lease back there. Does nothing when it holds no job.
    void RequestStop();
    // The owner goes away at once: the transfer is cancelled, the handlers,
    // the lease and the device job are given back now.
    void Abandon();
    // The owner goes away: Abandon, and the chain frees itself once none
    // of its waits is on the stack any more.
    void Orphan();
    bool Running() const { return running_; }
    // From the device job's taking to the chain's end (questions included).
    bool Busy() const { return job_.Held(); }
    bool StopRequested() const { return stop_; }
    Result Outcome() const { return outcome_; }
    QString Message() const { return message_; }

private:
    Result refuse(const QString& text);
    // The status and the readings that wait: false (with the refusal) when
    // they are unknown or the gauge is recording.
    bool readStatus(WaitingReadings& w, QString& refusal);
    bool stopped() const { return stop_ || abandoned_ || !job_.Held(); }
    void endStopped(const QString& sent, const QString& notSent);
    void onFinish(platform::FileTransfer& t, int code);
    void end(Result r, const QString& message);
    bool send(const QString& cmd, int ticks);
    void stepFailed(const QString& step, const QString& notSent);
    QString answerText() const;

    TVKTModule& m_;
    BusyScope job_;
    PortLease lease_;
    // The gate's pass from the read right before RS to the chain's end.
    std::optional<GatePass> pass_;
    bool running_ = false;
    bool abandoned_ = false;
    bool stop_ = false;
    bool orphan_ = false;
    int depth_ = 0;  // Start or the finish event on the stack
    struct Frame {
        UploadChain* c;
        explicit Frame(UploadChain* chain) : c(chain) { ++c->depth_; }
        ~Frame()
        {
            if (--c->depth_ == 0 && c->orphan_)
                c->deleteLater();
        }
    };
    Result outcome_ = Result::Idle;
    QString message_;
};

}  // namespace flash
