#include "programming/UploadChain.h"

#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileTransfer.h"
#include "platform/Ticks.h"
#include "programming/FlashChain.h"
#include "recording/HexArray.h"


namespace flash {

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
        host::prompts().Message(text, QStringLiteral("Upload to QUELD"), host::Icon::Warning);
    lease_.Release();
    job_.End();
    return Result::Refused;
}

bool UploadChain::send(const QString& cmd, int ticks)
{
    // Only a reply that ended with OK counts.
    return m_.VKTComPort1->SendQUELD(cmd.toLatin1(), ticks) && !m_.GetVKTinS().contains(QStringLiteral("ERROR"));
}

UploadChain::Result UploadChain::Start(HexArray& rtc)
{
    if (running_ || depth_ > 0 || orphan_)
        return Result::Refused;  // a second OK during a transfer starts nothing
    Frame frame(this);
    abandoned_ = false;
    message_.clear();
    job_ = BusyScope::TryEnter(m_.DeviceJob, "Upload");
    if (!job_) {
        message_ = QString::fromStdString(m_.DeviceJob.BusyText());
        host::prompts().Message(message_, QStringLiteral("Upload to QUELD"), host::Icon::Warning);
        outcome_ = Result::Refused;
        return outcome_;
    }
    if (!rtc.HasData || rtc.Size < 128)
        return refuse(QStringLiteral("The RTC memory holds no loaded data: nothing is uploaded."));
    const QString file = m_.WorkingFile(QStringLiteral("RTC.HEX"));
    rtc.SetWindowEnd(127);
    rtc.SetWindowStart(0);
    if (!rtc.SaveHexFile(file.toStdString(), false))
        return refuse(QStringLiteral("Could not write ") + file);
    if (!lease_.Acquire(m_))
        return refuse(QStringLiteral("The port could not be opened."));
    if (!mainroad::FindQUELD(m_) || abandoned_)
        return refuse(QString());
    // The copy, compare and start commands are those of the 32 KB ("JH")
    // boards; the 56 KB boards' memory commands are others.
    const int board = m_.VKTComPort1->GetVKTBoardType();
    if (abandoned_)
        return refuse(QString());
    if (FlashChain::BoardLayoutKB(board) != 32)
        return refuse(FlashChain::BoardLayoutKB(board) == 56
                          ? QStringLiteral("This upload is for the QUELD JH (32 KB code) boards; the attached QUELD is a "
                                           "56 KB board, whose memory commands are different.  Nothing was sent.")
                          : QStringLiteral("The QUELD's board could not be identified, and this upload is only for the "
                                           "QUELD JH (32 KB code) boards.  Nothing was sent."));
    // The gauge's readings come first: RS stops a recording.
    m_.SetStatusGood(false);
    const int status = m_.QUELDStatus();
    const bool recording = status >= 0 && (status & 0x20) != 0;
    const bool needs = status < 0 || m_.VKTComPort1->GetNeedsDownload();
    if (abandoned_)
        return refuse(QString());
    if (status < 0)
        return refuse(QStringLiteral("The QUELD's status could not be read (%1).  Nothing was uploaded: "
                                     "nothing was sent to the QUELD.")
                          .arg(m_.VKTComPort1->StatusProblem()));
    if (recording)
        return refuse(QStringLiteral("The QUELD is recording.  Stop the recording and download its readings first."));
    if (needs) {
        const host::Answer a = host::prompts().Ask(
            QStringLiteral("The QUELD holds readings that have not been downloaded.  Upload anyway?"),
            QStringLiteral("Readings Not Downloaded"), host::Buttons::YesNo, host::Answer::No);
        if (a != host::Answer::Yes || abandoned_)
            return refuse(QString());
    }
    const bool stopped = m_.VKTComPort1->SendQUELD("RS") && !m_.GetVKTinS().contains(QStringLiteral("ERROR"));
    if (abandoned_)
        return refuse(QString());
    if (!stopped)
        return refuse(QStringLiteral("The upload failed at RS: the QUELD answered %1.  Nothing was sent.").arg(answerText()));
    running_ = true;
    outcome_ = Result::Running;
    m_.SetProtocolType(platform::FileTransfer::Ascii);
    m_.ApdProtocol->SetOnProtocolFinish([this](platform::FileTransfer& t, int code) { onFinish(t, code); });
    m_.ApdProtocol->SetFileMask(file);
    m_.FlushBuf(true);
    m_.SetQUELDPassword();
    if (!running_)
        return outcome_;  // abandoned meanwhile
    m_.SetVKTinS(QString());
    const QString cmd = QStringLiteral("DH88:-/1000\n");
    m_.VKTComPort1->SetWaitState(vktWaitTimedOut);
    m_.SetVKToutS(cmd);
    m_.PutStringTickVal(cmd);
    platform::Pause(BeforeFileTicks);
    if (!running_)
        return outcome_;  // abandoned during the pause
    m_.ApdProtocol->SetPort(&m_.VKTComPort1->Port());
    if (!m_.ApdProtocol->StartTransmit()) {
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
    const int tt = settings::Current().CommandSpeedTicks > 0 ? settings::Current().CommandSpeedTicks : 54;
    const std::array<int, 4> w = Waits(tt);
    // The copy puts the staged code over the code the gauge runs and the
    // start runs it: before either, the staged code must be what the gauge
    // runs now (a flash's re-initialisation erases the staging, and a
    // compare after the copy only compares the copy with itself).
    const QString staged = QStringLiteral("CM24:0000-7FFF/8000");
    const bool same = send(staged, w[1]);
    if (!running_)
        return;
    if (!same)
        return end(Result::Failed,
                   QStringLiteral("The clock image was sent to the QUELD but not applied: its staged code is not the "
                                  "code it runs (%1 before the copy answered %2), so copying and starting it could "
                                  "leave the QUELD without valid code.  DP24, CM24 and XC806E were not sent.")
                       .arg(staged, answerText()));
    if (!send(QStringLiteral("DP24:0000-7FFF/8000"), w[0]))
        return stepFailed(QStringLiteral("the copy (DP24)"), QStringLiteral("  CM24 and XC806E were not sent."));
    if (!send(QStringLiteral("CM24:0000-7FFF/8000"), w[1]))
        return stepFailed(QStringLiteral("the compare (CM24)"), QStringLiteral("  XC806E was not sent."));
    // The start answers "... ACTIVE" and no OK: the gauge restarts.
    const bool normal = m_.VKTComPort1->SendQUELD("XC806E", w[2]);
    if (!running_)
        return;
    const QString started = m_.GetVKTinS();
    if (normal || !started.contains(QStringLiteral("ACTIVE")) || started.contains(QStringLiteral("ERROR")))
        return stepFailed(QStringLiteral("the start (XC806E)"), QString());
    if (!send(QStringLiteral("XXR"), w[3]))
        return stepFailed(QStringLiteral("XXR after the start"), QString());
    end(Result::Succeeded, QStringLiteral("Upload Done (") + started + u')');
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
    lease_.Release();
    job_.End();
    host::mainWindow().EndOperation();
    if (!message.isEmpty())
        host::prompts().Message(message, QStringLiteral("Upload to QUELD"),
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
    lease_.Release();
    job_.End();
}

}  // namespace flash
