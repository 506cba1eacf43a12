#include "programming/UploadChain.h"

#include "platform/FileNames.h"

#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileTransfer.h"
#include "platform/Ticks.h"
#include "programming/FlashChain.h"
#include "programming/Progresslist.h"
#include "recording/HexArray.h"


namespace flash {

namespace {

int CommandTicks()
{
    return settings::Current().CommandSpeedTicks > 0 ? settings::Current().CommandSpeedTicks : 54;
}

const QString kCaption = QStringLiteral("Upload to QUELD");

}  // namespace


UploadChain::UploadChain(TVKTModule& module, QObject* parent) : QObject(parent), m_(module) {}

UploadChain::~UploadChain()
{
    Abandon();
}

std::array<int, 4> UploadChain::Waits(int t)
{
    return {8 * t, 8 * t, 6 * t, 2 * t};
}

UploadChain::Result UploadChain::refuse(const QString& text)
{
    message_ = text;
    outcome_ = Result::Refused;
    if (!text.isEmpty())
        host::prompts().Message(text, kCaption, host::Icon::Warning);
    pass_.reset();
    lease_.Release();
    job_.End();
    return Result::Refused;
}

bool UploadChain::send(const QString& cmd, int ticks)
{
    // Only a reply that ended with OK counts.
    return m_.VKTComPort1->SendQUELD(cmd.toLatin1(), ticks) && !m_.GetVKTinS().contains(QStringLiteral("ERROR"));
}

bool UploadChain::readStatus(WaitingReadings& w, QString& refusal)
{
    w = GaugeGate::Read(m_);
    if (!w.known) {
        refusal = QStringLiteral("The QUELD's status could not be read (%1).  Nothing was uploaded: "
                                 "nothing was sent to the QUELD.")
                      .arg(w.problem);
        return false;
    }
    if (w.recording) {
        refusal = QStringLiteral("The QUELD is recording.  Stop the recording and download its readings first.");
        return false;
    }
    return true;
}

UploadChain::Result UploadChain::Start(HexArray& rtc)
{
    if (running_ || depth_ > 0 || orphan_ || job_.Held())
        return Result::Refused;  // a second OK during a transfer starts nothing
    Frame frame(this);
    abandoned_ = false;
    stop_ = false;
    message_.clear();
    job_ = BusyScope::TryEnter(m_.DeviceJob, "Upload");
    if (!job_) {
        message_ = QString::fromStdString(m_.DeviceJob.BusyText());
        host::prompts().Message(message_, kCaption, host::Icon::Warning);
        outcome_ = Result::Refused;
        return outcome_;
    }
    if (!rtc.HasData || rtc.Size < 128)
        return refuse(QStringLiteral("The RTC memory holds no loaded data: nothing is uploaded."));
    const QString file = m_.WorkingFile(QStringLiteral("RTC.HEX"));
    rtc.SetWindowEnd(127);
    rtc.SetWindowStart(0);
    if (!rtc.SaveHexFile(platform::FileNameBytes(file), false))
        return refuse(QStringLiteral("Could not write ") + file);
    if (!lease_.Acquire(m_))
        return refuse(QStringLiteral("The port could not be opened."));
    if (!mainroad::FindQUELD(m_) || stopped())
        return refuse(QString());
    // The copy, compare and start commands are those of the 32 KB ("JH")
    // boards; the 56 KB boards' memory commands are others.
    const int board = m_.VKTComPort1->GetVKTBoardType();
    if (stopped())
        return refuse(QString());
    if (FlashChain::BoardLayoutKB(board) != 32)
        return refuse(FlashChain::BoardLayoutKB(board) == 56
                          ? QStringLiteral("This upload is for the QUELD JH (32 KB code) boards; the attached QUELD is a "
                                           "56 KB board, whose memory commands are different.  Nothing was sent.")
                          : QStringLiteral("The QUELD's board could not be identified, and this upload is only for the "
                                           "QUELD JH (32 KB code) boards.  Nothing was sent."));
    // The gauge's readings and its programme come first: RS stops a
    // recording and cancels a programmed start.
    WaitingReadings held;
    QString why;
    const bool read = readStatus(held, why);
    if (stopped())
        return refuse(QString());
    if (!read)
        return refuse(why);
    // The copy puts the staged code over the code the gauge runs and the
    // start runs it: before anything changes the gauge, its staged code
    // must be what it runs now (a flash's re-initialisation erases the
    // staging, and a compare after the copy only compares the copy with
    // itself). The compare reads nothing of the clock image, so a gauge
    // that fails it is left as it was.
    const std::array<int, 4> w = Waits(CommandTicks());
    const QString staged = QStringLiteral("CM24:0000-7FFF/8000");
    const bool same = send(staged, w[1]);
    if (stopped())
        return refuse(QString());
    if (!same)
        return refuse(QStringLiteral("The QUELD's staged code is not the code it runs (%1 answered %2): copying and "
                                     "starting it could leave the QUELD without valid code.  Nothing was uploaded: "
                                     "nothing that changes the QUELD was sent.")
                          .arg(staged, answerText()));
    if (held.waiting) {
        const host::Answer a = host::prompts().Ask(WaitingReadingsText(held) + QStringLiteral("  Upload anyway?"),
                                                   QStringLiteral("Readings Not Downloaded"), host::Buttons::YesNo,
                                                   host::Answer::No);
        if (a != host::Answer::Yes || stopped())
            return refuse(QString());
    }
    if (held.programmed) {
        const host::Answer a = host::prompts().Ask(
            QStringLiteral("The QUELD is programmed: its recording has not started yet.  The upload stops it "
                           "(RS), and the QUELD will then not start until it is programmed again.  Upload anyway?"),
            QStringLiteral("QUELD Programmed"), host::Buttons::YesNo, host::Answer::No);
        if (a != host::Answer::Yes || stopped())
            return refuse(QString());
    }
    // Time has passed (the compare, the questions): the gauge may have
    // started its recording or taken readings meanwhile. Read again right
    // before RS; what changed stops the upload.
    GateRequest req{kCaption, GateChange::Erase};
    req.seen = held;
    req.agreedErase = held.waiting;
    req.mayAsk = false;
    pass_.emplace(GaugeGate::Pass(m_, req));
    if (stopped()) {
        pass_.reset();
        return refuse(QString());
    }
    if (!*pass_) {
        const QString problem = pass_->Problem();
        pass_.reset();
        return refuse(problem + QStringLiteral("  Nothing was uploaded."));
    }
    const bool rs = m_.VKTComPort1->SendQUELD("RS") && !m_.GetVKTinS().contains(QStringLiteral("ERROR"));
    if (stopped())
        return refuse(QString());
    if (!rs)
        return refuse(QStringLiteral("The upload failed at RS: the QUELD answered %1.  Nothing was sent.").arg(answerText()));
    running_ = true;
    lease_.HoldAwake();  // its steps go on between events
    outcome_ = Result::Running;
    m_.SetProtocolType(platform::FileTransfer::Ascii);
    m_.ApdProtocol->SetOnProtocolFinish([this](platform::FileTransfer& t, int code) { onFinish(t, code); });
    m_.ApdProtocol->SetFileMask(file);
    m_.FlushBuf(true);
    m_.SetQUELDPassword();
    if (!running_)
        return outcome_;  // abandoned meanwhile
    if (stopped()) {
        endStopped(QStringLiteral("RS"), QStringLiteral("  DH88:-/1000, RTC.HEX, DP24, CM24, XC806E and XXR were not sent."));
        return outcome_;
    }
    m_.SetVKTinS(QString());
    const QString cmd = QStringLiteral("DH88:-/1000\n");
    m_.VKTComPort1->SetWaitState(vktWaitTimedOut);
    m_.SetVKToutS(cmd);
    m_.PutStringTickVal(cmd);
    platform::Pause(BeforeFileTicks);
    if (!running_)
        return outcome_;  // abandoned during the pause
    if (stopped()) {
        // The gauge waits for the file: it is brought out of the intake.
        m_.AbortWithESC(2);
        m_.FlushOutBuffer();
        endStopped(QStringLiteral("DH88:-/1000"), QStringLiteral("  RTC.HEX, DP24, CM24, XC806E and XXR were not sent."));
        return outcome_;
    }
    m_.ApdProtocol->SetPort(&m_.VKTComPort1->Port());
    if (!m_.ApdProtocol->StartTransmit()) {
        m_.AbortWithESC(2);
        m_.FlushOutBuffer();
        end(Result::Failed, QStringLiteral("Protocol finished: ")
                                + platform::FileTransfer::ErrorText(m_.ApdProtocol->StartError()));
        return outcome_;
    }
    return Result::Running;
}

void UploadChain::onFinish(platform::FileTransfer& t, int code)
{
    (void)t;
    if (!running_)
        return;
    Frame frame(this);
    m_.SetVKTPasswordSet(false);
    if (stop_) {
        // The transfer was cancelled by the stop: no answer is awaited.
        m_.AbortWithESC(2);
        m_.FlushOutBuffer();
        return endStopped(QStringLiteral("the transfer of RTC.HEX had begun"),
                          QStringLiteral("  DP24, CM24, XC806E and XXR were not sent."));
    }
    const int answer = m_.WaitForMultiString(QStringLiteral("OK\r\n^ERROR\r\n"), 72, true, true, QLatin1Char('^'));
    if (!running_)
        return;  // abandoned meanwhile
    if (code != 0) {
        m_.AbortWithESC(2);
        m_.FlushOutBuffer();
        return end(Result::Failed, QStringLiteral("Protocol finished: ") + platform::FileTransfer::ErrorText(code));
    }
    if (answer != 1) {
        m_.AbortWithESC(2);
        m_.FlushOutBuffer();
        return end(Result::Failed, answer == 2 ? QStringLiteral("The QUELD refused RTC.HEX (ERROR).  Nothing was copied.")
                                               : QStringLiteral("The QUELD did not answer after RTC.HEX.  Nothing was copied."));
    }
    m_.AbortWithESC(1);
    if (!running_)
        return;
    if (stopped())
        return endStopped(QStringLiteral("RTC.HEX went into the QUELD's XRAM"),
                          QStringLiteral("  DP24, CM24, XC806E and XXR were not sent."));
    // The staged code was found equal to the running code before the
    // upload began (Start); each step is checked, and a stop asked for
    // during one sends nothing after it.
    const std::array<int, 4> w = Waits(CommandTicks());
    if (!send(QStringLiteral("DP24:0000-7FFF/8000"), w[0]))
        return stepFailed(QStringLiteral("the copy (DP24)"), QStringLiteral("  CM24 and XC806E were not sent."));
    if (stopped())
        return endStopped(QStringLiteral("the copy (DP24)"), QStringLiteral("  CM24, XC806E and XXR were not sent."));
    if (!send(QStringLiteral("CM24:0000-7FFF/8000"), w[1]))
        return stepFailed(QStringLiteral("the compare (CM24)"), QStringLiteral("  XC806E was not sent."));
    if (stopped())
        return endStopped(QStringLiteral("the compare (CM24)"), QStringLiteral("  XC806E and XXR were not sent."));
    // The start answers "... ACTIVE" and no OK: the gauge restarts.
    const bool normal = m_.VKTComPort1->SendQUELD("XC806E", w[2]);
    if (!running_)
        return;
    const QString started = m_.GetVKTinS();
    if (normal || !started.contains(QStringLiteral("ACTIVE")) || started.contains(QStringLiteral("ERROR")))
        return stepFailed(QStringLiteral("the start (XC806E)"), QString());
    if (stopped())
        return endStopped(QStringLiteral("the start (XC806E), which the QUELD answered ") + started.trimmed(),
                          QStringLiteral("  XXR was not sent."));
    if (!send(QStringLiteral("XXR"), w[3]))
        return stepFailed(QStringLiteral("XXR after the start"), QString());
    end(Result::Succeeded, QStringLiteral("Upload Done (") + started + u')');
}

void UploadChain::endStopped(const QString& sent, const QString& notSent)
{
    if (!running_)
        return;
    end(Result::Failed, QStringLiteral("The upload was stopped (its window was closed) after %1.").arg(sent) + notSent);
}

void UploadChain::RequestStop()
{
    if (!job_.Held() || abandoned_)
        return;
    stop_ = true;
    // A transfer on the line is cancelled; its finish event ends the chain.
    if (running_ && m_.ApdProtocol->InProgress())
        m_.ApdProtocol->CancelProtocol();
}

QString UploadChain::answerText() const
{
    const QString r = m_.GetVKTinS().trimmed();
    return r.isEmpty() ? QStringLiteral("nothing") : r;
}

void UploadChain::stepFailed(const QString& step, const QString& notSent)
{
    if (!running_)
        return;
    end(Result::Failed, QStringLiteral("The upload failed at %1: the QUELD answered %2.").arg(step, answerText()) + notSent);
}

void UploadChain::end(Result r, const QString& message)
{
    running_ = false;
    outcome_ = r;
    message_ = message;
    m_.RestoreTransferHandlers();
    m_.VKTComPort1->SetWaitState(vktWaitIdle);
    pass_.reset();
    lease_.Release();
    job_.End();
    host::mainWindow().EndOperation();
    // A flashing's step list still on the screen no longer shows a run.
    if (ProgressListForm)
        ProgressListForm->ShowRoadEnded();
    if (!message.isEmpty())
        host::prompts().Message(message, kCaption,
                                r == Result::Succeeded ? host::Icon::Information : host::Icon::Error);
    if (OnEnded)
        OnEnded(r);
}

void UploadChain::Orphan()
{
    Abandon();
    orphan_ = true;
    if (depth_ == 0)
        deleteLater();
}

void UploadChain::Abandon()
{
    abandoned_ = true;
    if (!running_)
        return;
    running_ = false;
    outcome_ = Result::Failed;
    message_ = QStringLiteral("Upload abandoned");
    // The module's own handler takes the cancelled transfer's end (ESC,
    // the gauge back at rest).
    m_.RestoreTransferHandlers();
    if (m_.ApdProtocol->InProgress())
        m_.ApdProtocol->CancelProtocol();
    pass_.reset();
    lease_.Release();
    job_.End();
}

}  // namespace flash
