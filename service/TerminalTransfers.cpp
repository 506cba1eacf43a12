// The terminal window's memory dumps: the UD file, the external flash bank
// by bank (joined and cleaned into one Intel HEX file), the hidden upload
// and the inert "UD Download" window.
#include "service/TerminalForm.h"
#include "platform/FileNames.h"

#include "app/Progress.h"
#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileTransfer.h"
#include "platform/Ticks.h"
#include "recording/DataFileIO.h"
#include "service/TerminalLogic.h"
#include "service/TerminalUDForm.h"
#include "service/TerminalView.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

namespace {

QString shown(const QString& file)
{
    return QDir::toNativeSeparators(file);
}

void removeWorking(const QString& file)
{
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".part"));
}

// Why the search before a transfer found no gauge: the port that did not
// open (and the reason it gave), or a gauge that did not answer on it.
QString SearchFailure(TVKTModule& m)
{
    const QString opened = m.VKTComPort1->LastOpenError().section(QLatin1Char('\n'), 0, 0);
    return m.GetPortOpen()      ? QStringLiteral("the QUELD was not found")
           : opened.isEmpty()   ? QStringLiteral("the port is not open")
                                : QStringLiteral("the port is not open (%1)").arg(opened);
}

// A command of a transfer's road that got no answer, or ERROR.
QString Unanswered(TVKTModule& m, const QString& command)
{
    return mainroad::NotTaken(m, QLatin1Char('"') + command + QLatin1Char('"'));
}

}  // namespace

void TTerminalForm::giveBackFinishHandler()
{
    if (!m_finishInstalled || !VKTModule)
        return;
    m_finishInstalled = false;
    VKTModule->SetProtocolFinish(std::move(m_previousFinish));
    m_previousFinish = nullptr;
}

void TTerminalForm::endChain()
{
    giveBackFinishHandler();
    m_chain.End();  // a close asked for meanwhile happens now
}

// ---------------------------------------------------------------- UD download

void TTerminalForm::FileUDItemClick()
{
    if (!VKTModule || TransferRunning())
        return;
    const QString target = ChooseSaveFile(0, QStringLiteral(".UD"), QStringLiteral("QUELD.UD"));
    if (target.isEmpty())
        return;
    ToolJob job = BeginJob(QStringLiteral("UD Download"));
    if (!job)
        return;
    TVKTModule& m = *VKTModule;
    TProgressForm* progress = EnsureProgressForm(parentWidget());
    progress->SetMessageNoCancel(QStringLiteral("Initializing UD"));
    progress->SetTitleText(QStringLiteral("Initializing UD transfer, please wait..."));
    progress->show();

    FileUDItem->setEnabled(false);
    SetTerminalActive(false);
    m.VKTTimer->stop();
    m_chain = std::move(job);
    m_udTarget = target;
    m_udWork = m.WorkingFile(QStringLiteral("TERMINAL.UD"));
    removeWorking(m_udWork);
    QPointer<TTerminalForm> self(this);
    m.DownloadCompletion = [self](bool success, PortLease lease) {
        lease.Release();
        // The dump ends a transfer, which clears the gauge's download mark;
        // a dump is no saved download of its readings.
        if (VKTModule)
            VKTModule->Readings.NotSaved(VKTModule->GetVKTSerialNumber());
        if (self)
            self->UDFileReceived(success);
    };
    m.SetProtocolType(platform::FileTransfer::Ascii);
    // The road ends where a step fails, saying which and why; in a box
    // unless the failure was told already (the port's open, the search).
    auto stop = [&](const QString& why, bool box) {
        m.DownloadCompletion = nullptr;
        if (ProgressForm)
            ProgressForm->Close();
        m_lastResult = QStringLiteral("The UD download stopped: %1, so nothing was downloaded; %2 was not changed.")
                           .arg(why, shown(target));
        say(m_lastResult, box);
        SetTerminalActive(true);
        FileUDItem->setEnabled(true);
        endChain();
    };
    if (!mainroad::FindQUELD(m)) {
        stop(SearchFailure(m), false);
        return;
    }
    // Each command of the road is answered before the next goes: a step
    // whose answer did not come ends the road here, and says so.
    if (!m.SendQUELD(QStringLiteral("LE"), 6 * settings::Current().CommandSpeedTicks)) {
        stop(Unanswered(m, QStringLiteral("LE")), true);
        return;
    }
    // The transfer start switches an RS-232 gauge to the selected port's
    // rate: 19200 for this dump, the stored rate again afterwards.
    const int stored = m.GetBaud();
    m.SetBaud(19200);
    if (ProgressForm)
        ProgressForm->Close();
    platform::ProcessMessages();
    const bool started = m.StartDownload(QStringLiteral("UD\n"), m_udWork);
    m.SetBaud(stored);
    if (!started) {
        m.DownloadCompletion = nullptr;
        m_lastResult = QStringLiteral("The UD download did not start%1; %2 was not changed.")
                           .arg(m.TransferRefusal.isEmpty() ? QString() : QStringLiteral(" (") + m.TransferRefusal + u')', shown(target));
        say(m_lastResult, false);
        SetTerminalActive(true);
        FileUDItem->setEnabled(true);
        endChain();
    }
}

void TTerminalForm::UDFileReceived(bool success)
{
    QString why;
    if (!success) {
        why = VKTModule && !VKTModule->TransferRefusal.isEmpty() ? VKTModule->TransferRefusal
                                                                 : QStringLiteral("the transfer failed");
    } else {
        const terminal::CaptureCheck check = terminal::CheckCaptureFile(m_udWork);
        if (!check.Ok())
            why = check.Problem();
    }
    if (why.isEmpty()) {
        QByteArray bytes;
        if (!platform::ReadNamedFile(m_udWork, &bytes))
            why = QStringLiteral("the received file could not be read");
        else
            terminal::WriteFileReplacing(m_udTarget, bytes, &why);  // the reason names the file
    }
    // A capture that came but is not whole is kept apart, never under the
    // dump's name.
    QString kept;
    if (!why.isEmpty() && success && platform::NameExists(m_udWork))
        kept = platform::FileTransfer::KeepAsPartial(m_udWork, m_udWork);
    removeWorking(m_udWork);
    if (why.isEmpty()) {
        m_lastResult = QStringLiteral("UD file saved as %1").arg(shown(m_udTarget));
        say(m_lastResult, false);
    } else {
        m_lastResult = QStringLiteral("The UD download failed: %1. %2 was not changed.").arg(why, shown(m_udTarget))
                       + (kept.isEmpty() ? QString() : QStringLiteral(" What came is kept in %1.").arg(shown(kept)));
        // A transfer error has been told by the transfer's end already.
        say(m_lastResult, success);
    }
    SetTerminalActive(true);
    FileUDItem->setEnabled(true);
    endChain();
}

// ---------------------------------------------------------------- XF dump

void TTerminalForm::FileXFItemClick()
{
    if (!VKTModule || TransferRunning())
        return;
    ToolJob job = BeginJob(QStringLiteral("XF Download"));
    if (!job)
        return;
    TVKTModule& m = *VKTModule;
    m_xfBankCount = 0;
    m_xfBank = 0;
    m_xfFailed.clear();
    m_xfReasons.clear();
    m_xfStarted = 0;
    FileXFItem->setEnabled(false);
    SetTerminalActive(false);
    m.VKTTimer->stop();
    m_chain = std::move(job);
    m.SetProtocolType(platform::FileTransfer::Ascii);
    const QString folder = XFOutputFolder.isEmpty() ? m.GetDocumentsFolder() : XFOutputFolder;
    const QString fixed = QDir(folder).filePath(terminal::XFFixedFileName());
    // The road ends where a step fails, saying which and why, before any
    // bank is asked for: a dump of bank 0 alone from a gauge that did not
    // say how many it holds would read as the whole flash.
    auto stop = [&](const QString& why, bool box) {
        m_lastResult = QStringLiteral("The XF download stopped: %1, so nothing was downloaded; %2 was not changed.")
                           .arg(why, shown(fixed));
        say(m_lastResult, box);
        SetTerminalActive(true);
        FileXFItem->setEnabled(true);
        host::mainWindow().EndOperation();
        endChain();
    };
    if (!mainroad::FindQUELD(m)) {
        stop(SearchFailure(m), false);
        return;
    }
    for (const QString& command : {QStringLiteral("MBBB"), QStringLiteral("UE2FFD")})
        if (!m.SendQUELD(command)) {
            stop(Unanswered(m, command), true);
            return;
        }
    const std::optional<int> highest = terminal::XFBankCountFromReply(m.GetVKTinS());
    if (!highest) {
        stop(QStringLiteral("the QUELD's reply to \"UE2FFD\" (\"%1\") gives no bank count")
                 .arg(m.GetVKTinS().trimmed()),
             true);
        return;
    }
    m_xfBankCount = *highest;
    if (!m.SendQUELD(QStringLiteral("EM"))) {
        stop(Unanswered(m, QStringLiteral("EM")), true);
        return;
    }
    if (!startXFBank(0)) {
        for (int b = 0; b <= m_xfBankCount; ++b) {
            m_xfFailed << b;
            m_xfReasons << QStringLiteral("bank %1: %2")
                               .arg(b)
                               .arg(b == 0 ? m.WhyNotStarted() : QStringLiteral("the transfer did not start"));
        }
        finishXF();
    }
}

bool TTerminalForm::startXFBank(int bank)
{
    TVKTModule& m = *VKTModule;
    const QString file = m.WorkingFile(terminal::XFBankFileName(bank));
    removeWorking(file);
    // The transfer start puts the data module's own handlers on the
    // protocol; this chain's handler goes on after it, and the one it
    // replaced is given back when the chain ends.
    if (!m.StartDownload(terminal::XFBankRequest(bank), file))
        return false;
    ++m_xfStarted;
    QPointer<TTerminalForm> self(this);
    auto previous = m.SetProtocolFinish([self](platform::FileTransfer& p, int code) {
        if (self)
            self->XFProtocolFinish(p, code);
        else if (VKTModule)
            VKTModule->ApdProtocolProtocolFinish(p, code);
    });
    if (!m_finishInstalled) {
        m_previousFinish = std::move(previous);
        m_finishInstalled = true;
    }
    return true;
}

void TTerminalForm::XFProtocolFinish(platform::FileTransfer&, int errorCode)
{
    TVKTModule& m = *VKTModule;
    m.TransferLease.Release();
    m.VKTComPort1->SetWaitState(vktWaitIdle);
    m.SetVKTPasswordSet(false);
    const QString file = m.WorkingFile(terminal::XFBankFileName(m_xfBank));
    QString why;
    if (errorCode == platform::teRefused) {
        why = m.RefusalOfRequest();
    } else if (errorCode != 0) {
        why = platform::FileTransfer::ErrorText(errorCode);
    } else {
        const terminal::CaptureCheck check = terminal::CheckCaptureFile(file);
        if (!check.Ok())
            why = check.Problem();
    }
    if (!why.isEmpty()) {
        m_xfFailed << m_xfBank;
        m_xfReasons << QStringLiteral("bank %1: %2").arg(m_xfBank).arg(why);
    }
    if (errorCode == 0)
        m.AbortWithESC(1);
    // A failed bank is not repeated: the next one is asked for all the same.
    while (m_xfBank < m_xfBankCount) {
        ++m_xfBank;
        if (startXFBank(m_xfBank))
            return;
        m_xfFailed << m_xfBank;
        m_xfReasons << QStringLiteral("bank %1: %2").arg(m_xfBank).arg(m.WhyNotStarted());
    }
    finishXF();
}

void TTerminalForm::finishXF()
{
    TVKTModule& m = *VKTModule;
    giveBackFinishHandler();
    SetTerminalActive(true);
    FileXFItem->setEnabled(true);
    if (m_xfStarted > 0) {
        // Out of the bank dump, whatever the gauge is still sending.
        m.AbortWithESC(2);
        m.FlushOutBuffer();
    }

    QStringList banks;
    for (int b = 0; b <= m_xfBankCount; ++b)
        if (!m_xfFailed.contains(b))
            banks << m.WorkingFile(terminal::XFBankFileName(b));
    QByteArray joined;
    QString error;
    const QString all = m.WorkingFile(terminal::XFAllFileName());
    const QString folder = XFOutputFolder.isEmpty() ? m.GetDocumentsFolder() : XFOutputFolder;
    const QString fixed = QDir(folder).filePath(terminal::XFFixedFileName());
    const int total = m_xfBankCount + 1;
    if (!terminal::JoinCaptures(banks, &joined, &error) || !terminal::WriteFileReplacing(all, joined, &error)) {
        m_lastResult = QStringLiteral("The XF download failed: %1. %2 was not changed.").arg(error, shown(fixed));
    } else if (!m_xfFailed.isEmpty()) {
        m_lastResult = QStringLiteral("The XF download failed: %1 of %2 banks were not received (%3). %4 was not "
                                      "changed; the banks received are in %5.")
                           .arg(m_xfFailed.size())
                           .arg(total)
                           .arg(m_xfReasons.join(QStringLiteral("; ")), shown(fixed), shown(all));
    } else if (!terminal::WriteFileReplacing(fixed, terminal::CleanCapture(joined), &error)) {
        m_lastResult = QStringLiteral("The XF download failed: %1.").arg(error);
    } else {
        m_lastResult = QStringLiteral("XF dump of %1 bank%2 saved as %3")
                           .arg(total)
                           .arg(total == 1 ? QString() : QStringLiteral("s"), shown(fixed));
    }
    say(m_lastResult, !m_lastResult.startsWith(QLatin1String("XF dump")));
    host::mainWindow().EndOperation();
    endChain();
}

// ---------------------------------------------------------------- upload (hidden)

void TTerminalForm::FileUploadItemClick()
{
    if (!VKTModule || TransferRunning())
        return;
    ToolJob job = BeginJob(QStringLiteral("Upload"));
    if (!job)
        return;
    TVKTModule& m = *VKTModule;
    SetTerminalActive(false);
    m.VKTTimer->stop();
    const QString source = QFileInfo(UploadSource).absoluteFilePath();
    if (!TakeLease() || !mainroad::FindQUELD(m)) {
        SetTerminalActive(true);
        return;
    }
    // Only a plain file is sent: a named pipe would hold the transfer for
    // good, a folder has nothing to send.
    if (!QFileInfo::exists(source)) {
        say(QStringLiteral("%1 was not found; nothing was sent.").arg(shown(source)), true);
        SetTerminalActive(true);
        return;
    }
    if (const std::string problem = vktio::PlainFileProblem(platform::FileNameBytes(source));
        !problem.empty()) {
        say(QStringLiteral("%1 cannot be sent: %2; nothing was sent.").arg(shown(source), QString::fromStdString(problem)),
            true);
        SetTerminalActive(true);
        return;
    }
    m.SetProtocolType(platform::FileTransfer::Ascii);
    QPointer<TTerminalForm> self(this);
    m_previousFinish = m.SetProtocolFinish([self](platform::FileTransfer& p, int code) {
        if (self)
            self->UploadProtocolFinish(p, code);
        else if (VKTModule)
            VKTModule->RestoreTransferHandlers();
    });
    m_finishInstalled = true;
    m_chain = std::move(job);
    m.FlushBuf(true);
    m.ApdProtocol->SetFileMask(source);
    m.SetQUELDPassword();
    m.SetVKTinS(QString());
    m.SetVKToutS(QStringLiteral("DHFF:-/0000\n"));
    m.PutStringTickVal(QStringLiteral("DHFF:-/0000\n"));
    platform::Pause(36);
    m.ApdProtocol->SetPort(&m.VKTComPort1->Port());
    m.VKTComPort1->SetWaitState(vktWaitTimedOut);
    if (!m.ApdProtocol->StartTransmit()) {
        m.VKTComPort1->SetWaitState(vktWaitIdle);
        say(QStringLiteral("The upload did not start: %1")
                .arg(platform::FileTransfer::ErrorText(m.ApdProtocol->StartError())),
            true);
        SetTerminalActive(true);
        endChain();
    }
}

void TTerminalForm::UploadProtocolFinish(platform::FileTransfer&, int errorCode)
{
    TVKTModule& m = *VKTModule;
    giveBackFinishHandler();
    m.VKTComPort1->SetWaitState(vktWaitIdle);
    m.SetVKTPasswordSet(false);
    const int answer = m.WaitForMultiString(QStringLiteral("OK\r\n^ERROR\r\n"), 72, true, true, QLatin1Char('^'));
    m_lastResult = errorCode != 0 ? QStringLiteral("The upload failed: %1").arg(platform::FileTransfer::ErrorText(errorCode))
                   : answer == 1  ? QStringLiteral("Upload done")
                                  : QStringLiteral("The upload failed: the gauge did not accept it");
    say(m_lastResult, false);
    host::mainWindow().EndOperation();
    SetTerminalActive(true);
    endChain();
}

// ---------------------------------------------------------------- "UD Test" (hidden)

void TTerminalForm::FileTestItemClick()
{
    if (!UDForm)
        UDForm = new TUDForm(this);
    if (host::BatchMode())
        UDForm->show();
    else
        UDForm->exec();
}
