// The upload of a memory image into the gauge: the RTC image's first 128
// bytes go as RTC.HEX after "DH88:-/1000" into the XRAM of a 32 KB ("JH")
// board; then, once the gauge has found its staged code equal to the code
// it runs ("CM24" before the copy), it copies ("DP24"), compares ("CM24")
// and starts ("XC806E", "XXR") it. Every reply is checked: a step that did
// not answer OK stops the chain and is named; nothing is started that was
// not verified. Other boards are refused before anything is sent. Driven
// by the transfer's finish event like the programming chain; it holds the
// device job and one lease from its start to its end and gives the
// transfer's handlers back at every end.
#pragma once

#include "devicelink/Datamod.h"
#include "recording/BusyState.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>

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
    // The dialog goes away during the transfer: the transfer is cancelled,
    // the handlers, the lease and the device job are given back now.
    void Abandon();
    // The owner goes away: Abandon, and the chain frees itself once none
    // of its waits is on the stack any more.
    void Orphan();
    bool Running() const { return running_; }
    Result Outcome() const { return outcome_; }
    QString Message() const { return message_; }

private:
    Result refuse(const QString& text);
    void onFinish(platform::FileTransfer& t, int code);
    void end(Result r, const QString& message);
    bool send(const QString& cmd, int ticks);
    void stepFailed(const QString& step, const QString& notSent);
    QString answerText() const;

    TVKTModule& m_;
    BusyScope job_;
    PortLease lease_;
    bool running_ = false;
    bool abandoned_ = false;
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
