/*
 * Writes a new code image into the gauge page by page and then has the gauge check it, copy it to
 * flash and execute it. Start() makes every check and asks every question first, then sends the
 * preparation and the first page, and returns while that page is still under way. From there
 * onTransferFinish() drives the work: it reads the gauge's answer, has the page copied and starts
 * the next one, until finalSteps() takes over after the last. The shared abort_ flag is tested
 * between commands, so a failed command or a Cancel stops what follows. Once the chain runs, each
 * way out goes through end(), which gives back the handlers, the pass, the lease and the job
 * before anyone is told.
 */
#include "programming/FlashChain.h"
#include "platform/FileNames.h"

#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "devicelink/VktReply.h"
#include "devicelink/WaitingReadings.h"
#include "platform/FileTransfer.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "programming/ProgressSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace flash {

namespace {

// Keeps the low 16 bits, so a difference that went below zero wraps round: 0x1000 - 0x3000 comes
// out as "E000".
QString Hex4(uint32_t v)
{
    return QStringLiteral("%1").arg(v & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// Replaces one character and leaves the text's length alone; a position outside the text, such as
// the -1 of a failed search, returns it unchanged.
QString WithPageDigit(QString text, int k, qsizetype at)
{
    if (at >= 0 && at < text.size())
        text[at] = QLatin1Char(PageDigit(k));
    return text;
}

const char* const kBatteryText =
    "Battery voltage is too low for OS re-flashing.  Please check/change batteries before continuing.  "
    "Press 'OK' to ignore the error and continue re-flashing the OS, 'Cancel' to quit.";
const char* const kVersionText =
    "This version of the OS is not compatible with what is currently in the QUELD.  "
    "Please re-check and re-load the correct operating system version.";

}  // namespace

FlashChain::FlashChain(TVKTModule& module, ProgressSteps& steps, QObject* parent)
    : QObject(parent), m_(module), steps_(steps)
{
}

FlashChain::~FlashChain()
{
    // The owner never frees a running chain (its window refuses to close);
    // should it happen anyway, nothing of it stays installed.
    if (running_) {
        // The status and finish handlers capture this object, so they have to go before it does.
        m_.RestoreTransferHandlers();
        lease_.Release();
        job_.End();
    }
}

// The unit of the command waits in ticks; callers multiply it for slow commands. A setting of zero
// or less falls back to 54, so t * 16 is then 864 ticks.
int FlashChain::T() const
{
    return settings::Current().CommandSpeedTicks > 0 ? settings::Current().CommandSpeedTicks : 54;
}

// Rev. level 7 and up stages the pages of a 56 KB image in XRAM at F000-FFFF, lower levels at
// 1000-1FFF. The fill, page and copy commands must all use the same window, so they all take it
// from here.
bool FlashChain::newGeneration() const
{
    return m_.GetRevLevel() >= 7;
}

// The number after the slash is an offset that brings each page to the same window: the page's own
// address k * 0x1000 plus the offset gives the window's start, modulo 64 KB. Page 3 of a 32 KB
// image gets 1000 - 3000 = E000, and 3000 + E000 wraps to 1000. Page 13 for the F000 window gets
// 2000.
QString FlashChain::PageCommand(int k, bool large, bool newGeneration, bool fastFlash)
{
    // The image size is tested first, so fastFlash changes nothing for a 32 KB image.
    if (!large)
        return QStringLiteral("DH88:-/") + Hex4(0x1000u - uint32_t(k) * 0x1000u) + u'\n';
    if (fastFlash)
        return QStringLiteral("DHAA:-/0000\n");
    const uint32_t window = newGeneration ? 0xF000u : 0x1000u;
    return QStringLiteral("DHFF:-/") + Hex4(window - uint32_t(k) * 0x1000u) + u'\n';
}

// The source is the fixed staging window; only the first digit after the slash, the target
// address, changes with the page. With '5' as the digit the newer form reads DPFD:F000-FFFF/5000.
QString FlashChain::CopyCommand(int k, bool large, bool newGeneration)
{
    QString c = !large ? QStringLiteral("DP82:1000-1FFF/0000")
              : newGeneration ? QStringLiteral("DPFD:F000-FFFF/0000")
                              : QStringLiteral("DPFD:1000-1FFF/0000");
    return WithPageDigit(c, k, c.indexOf(u'/') + 1);
}

// Allows equal parity, or an odd image on an even gauge. Image 5 goes on gauge 4 or 5, while image
// 4 on gauge 5 is refused (0 against 1).
bool FlashChain::ParityAllows(int imageMajor, int gaugeMajor)
{
    const int a = imageMajor % 2;
    const int b = gaugeMajor % 2;
    return a == b || a == b + 1;
}

// Gives 0 for a type outside 1 to 6. Callers take 0 as "board not known", not as a size.
int FlashChain::BoardLayoutKB(int boardType)
{
    if (boardType == 1)
        return 32;  // "JH"
    if (boardType >= 2 && boardType <= 6)
        return 56;  // "JA", "JB", "JC", "JE", "M"
    return 0;
}

// An empty result means that the image fits. Start() asks about an unidentified board itself and
// calls this only for a known one.
QString FlashChain::LayoutRefusal(bool largeImage, int boardType, int revLevel)
{
    const int board = BoardLayoutKB(boardType);
    const QString image = largeImage ? QStringLiteral("a 56 KB image") : QStringLiteral("a 32 KB image");
    if (board == 0)
        return QStringLiteral("The QUELD's board could not be identified, so it cannot be told whether %1 fits it.  "
                              "Nothing was sent.")
            .arg(image);
    // Fits when both sides agree: a 56 KB board with a large image, or a 32 KB board with a small
    // one.
    if ((board == 56) == largeImage)
        return QString();
    // Indexed by board type. The index is 1 to 6 here, since other types gave 0 KB and returned
    // above; a new type in BoardLayoutKB() needs its name added here as well.
    static const char* const names[] = {"", "JH", "JA", "JB", "JC", "JE", "M"};
    return QStringLiteral("The code file is %1, but the QUELD (%2 board, rev. level %3) takes %4 KB code.  "
                          "Load the code file for this board.  Nothing was sent.")
        .arg(image, QString::fromLatin1(names[boardType]))
        .arg(revLevel)
        .arg(board);
}

// Start() puts this question only when the layout came out as 0; any answer but Yes ends the
// attempt.
QString FlashChain::UnknownBoardQuestion(bool largeImage)
{
    return QStringLiteral("The QUELD's board could not be identified: its version reply names no board, so it cannot be "
                          "told whether %1 fits it.  Code of the wrong layout goes to memory the board does not have "
                          "and may leave the QUELD without working code.  Program only a QUELD whose board you know "
                          "takes this image.  Press 'Yes' to program it anyway, 'No' to quit.")
        .arg(largeImage ? QStringLiteral("a 56 KB image") : QStringLiteral("a 32 KB image"));
}

// Ends an attempt with the result Refused. An empty text shows no message: the user has then
// already been told, or has declined a question.
FlashChain::Result FlashChain::refuse(const QString& text)
{
    refusal_ = text;
    outcome_ = Result::Refused;
    if (!text.isEmpty())
        host::prompts().Message(text, QStringLiteral("Flash Programming"), host::Icon::Error);
    // Given back in the reverse of the order in which they were taken: the pass, then the port,
    // then the device job.
    pass_.reset();
    lease_.Release();
    job_.End();
    return Result::Refused;
}

// The step text may carry " (cancelled)", which the sentence already says, so it is cut out: "page
// 3 (cancelled)" ends as "it was cancelled at page 3."
QString FlashChain::EndText(Result r, const QString& failedStep)
{
    switch (r) {
    case Result::Succeeded:
        return QStringLiteral("Flash programming succeeded: the QUELD runs the new code.");
    case Result::Cancelled:
        return QStringLiteral("Flash programming did not finish: it was cancelled at %1.")
            .arg(QString(failedStep).remove(QStringLiteral(" (cancelled)")));
    default:
        return QStringLiteral("Flash programming failed at %1.").arg(failedStep);
    }
}

// Builds one question out of what applies: the log clause depends on whether the log was saved in
// this run, and the start clause appears only for a programmed gauge. An empty serial gives "the
// QUELD", an empty start time the wording that it could not be read.
QString FlashChain::ClearsQuestion(const QString& serial, bool logSaved, bool programmed, const QString& startText)
{
    const QString gauge = serial.isEmpty() ? QStringLiteral("the QUELD") : QStringLiteral("the QUELD S/N %1").arg(serial);
    QString text = QStringLiteral("Programming %1 clears its EEPROM, and with it the QUELD's command and event log").arg(gauge);
    text += logSaved ? QStringLiteral(" (it was uploaded and saved in this run).")
                     : QStringLiteral(", which was not uploaded and saved in this run: it cannot be read afterwards.");
    if (programmed) {
        text += startText.isEmpty()
                    ? QStringLiteral("  It also ends the QUELD's programmed start (its time could not be read)")
                    : QStringLiteral("  It also ends the QUELD's programmed start at %1").arg(startText);
        text += QStringLiteral(": the QUELD will not start recording until it is programmed again.");
    }
    text += QStringLiteral("  Press 'OK' to program it, 'Cancel' to quit.");
    return text;
}

// Asks once for both losses, the log and a programmed start. The start is read from the gauge only
// when one is programmed; anything but OK counts as no.
bool FlashChain::agreeToClears(const WaitingReadings& held)
{
    QString startText;
    if (held.programmed) {
        // The start as the gauge keeps it; nothing is said of a time it
        // did not give.
        const bool time = m_.SendQUELD(QStringLiteral("TS"));
        // The reply is copied before the next command goes out, because GetVKTinS() gives the
        // latest input and DS would replace it.
        const QByteArray t = m_.GetVKTinS().trimmed().toLatin1();
        const bool date = time && m_.SendQUELD(QStringLiteral("DS"));
        const QByteArray d = m_.GetVKTinS().trimmed().toLatin1();
        // Both commands must succeed and both replies must parse; otherwise the time stays empty
        // and the question says that it could not be read. If TS failed, DS was not sent and d
        // holds no date.
        if (time && date && vktreply::ParseTime(t) >= 0 && vktreply::ParseDate(d) >= 0)
            startText = QString::fromLatin1(t + ' ' + d);
    }
    const QString text = ClearsQuestion(held.serial, m_.Readings.LogSavedInThisRun(held.serial), held.programmed, startText);
    return host::prompts().Ask(text, QString::fromLatin1(kClearsCaption), host::Buttons::OkCancel, host::Answer::Cancel)
           == host::Answer::Ok;
}

// Returns Running once page 0 is on its way, with the rest following from the transfer's finish
// handler. Refused means that a check or an answer stopped it; a failure after the chain began
// returns the outcome that end() has set. The order matters: the checks go from the device job to
// the port, the gauge, its board, its readings, the image and the battery, and only then come the
// erasing commands.
FlashChain::Result FlashChain::Start(FlashImage& image, const Setup& setup)
{
    endMessage_.reset();
    if (running_ || starting_)
        return refuse(QString());
    // Clears starting_ on every return. The flag covers the time of the checks and questions, when
    // running_ is not yet set.
    struct Starting {
        bool& f;
        ~Starting() { f = false; }
    } starting{starting_ = true};
    refusal_.clear();
    failedStep_.clear();
    outcome_ = Result::Idle;
    host::mainWindow().BuildPortMenu();
    fast_ = setup.fastFlash;

    // ---- guards: nothing that changes the gauge is sent before they pass
    job_ = BusyScope::TryEnter(m_.DeviceJob, "Flash Programming");
    if (!job_) {
        refusal_ = QString::fromStdString(m_.DeviceJob.BusyText());
        host::prompts().Message(refusal_, QStringLiteral("Flash Programming"), host::Icon::Warning);
        outcome_ = Result::Refused;
        return Result::Refused;
    }
    const std::string why = image.ProgramRefusal(fast_);
    if (!why.empty())
        return refuse(QString::fromStdString(why));
    image_ = &image;
    large_ = image.SizeTest();
    if (!lease_.Acquire(m_))
        return refuse(QStringLiteral("The port could not be opened."));
    if (!mainroad::FindQUELD(m_))
        return refuse(QString());  // the search has told the user
    // The image must be of the board's layout: the pages of the other one
    // go to spaces that this board does not have. A board that its version
    // reply does not name (a damaged or unusual reply, often the gauge
    // that most needs new code) is programmed only when a person agrees.
    const int board = m_.VKTComPort1->GetVKTBoardType();
    if (BoardLayoutKB(board) == 0) {
        const host::Answer a = host::prompts().Ask(UnknownBoardQuestion(large_), QStringLiteral("Flash Programming"),
                                                   host::Buttons::YesNo, host::Answer::No);
        if (a != host::Answer::Yes)
            return refuse(QString());
    } else {
        const QString misfit = LayoutRefusal(large_, board, m_.GetRevLevel());
        if (!misfit.isEmpty())
            return refuse(misfit);
    }
    // This snapshot is used three times: for the checks and the question just below, for the
    // question about the log and the programmed start, and as the state that the final gate
    // compares against.
    const WaitingReadings held = GaugeGate::Read(m_);
    if (!held.known)
        return refuse(QStringLiteral("The QUELD's status could not be read (%1), so it is not programmed.").arg(held.problem));
    if (held.recording)
        return refuse(QStringLiteral("The QUELD is recording.  Stop the recording and download its readings first: "
                                     "programming erases them."));
    if (held.waiting) {
        const host::Answer a = host::prompts().Ask(
            WaitingReadingsText(held) + QStringLiteral("  ") + ErasesAllText(held, QStringLiteral("Programming")) +
                QStringLiteral("  Download first, or press 'OK' to erase them and continue, 'Cancel' to quit."),
            QStringLiteral("Readings Not Downloaded"), host::Buttons::OkCancel, host::Answer::Cancel);
        if (a != host::Answer::Ok)
            return refuse(QString());
    }
    // Done before the checksum test, so a large image is judged with the defaults already in it.
    if (setup.voltageDefaults)
        image.ApplyVoltageDefaults();
    if (!ParityAllows(image.OsMajorVersion(), m_.GetMajorVersion())) {
        host::prompts().Message(QString::fromLatin1(kVersionText), QStringLiteral("Version Error"), host::Icon::Error);
        return refuse(QString());
    }
    if (large_) {
        if (!image.ChecksumValid()) {
            host::prompts().Message(QStringLiteral("Checksum does not match stored value.  Verify it manually before continuing."),
                                    QStringLiteral("Checksum Error"), host::Icon::Error);
            return refuse(QString());
        }
        // Stored after the checksum test and before WritePageFiles(), so that the page files carry
        // the chosen options. Nothing here takes these bytes out of the caller's image again if a
        // later question is declined.
        image.StoreConfigByte(ConfigByte(setup.options));
        image.StoreRTDByte(RTDByte(setup.options));
    }
    // The reading is scaled by 1.5 before the limit of 4.0, so a raw value below about 2.67 raises
    // the question. The default of 0.0 falls under the limit too, so a reading that could not be
    // had also leads to the question.
    const float battery = m_.GetQUELDFloat(QStringLiteral("MS5"), 0.0f) * 1.5f;
    if (battery < 4.0f) {
        const host::Answer a = host::prompts().Ask(QString::fromLatin1(kBatteryText), QStringLiteral("Battery Voltage Error"),
                                                   host::Buttons::OkCancel, host::Answer::Cancel);
        if (a != host::Answer::Ok)
            return refuse(QString());
    }

    // The flash clears the gauge's EEPROM, where it keeps its command and
    // event log, and its re-initialisation ends a start not yet reached:
    // the person agrees to both, once, before anything is sent.
    if (!agreeToClears(held))
        return refuse(QString());

    // The questions may have been open for long: the gauge is read again
    // right before the first command that changes it. A start that came
    // meanwhile, other readings or another gauge stop the chain here.
    {
        // seen holds what the user was told and agreedErase is set only if waiting readings were
        // agreed to above. With mayAsk off, a difference ends in a refusal instead of another
        // question.
        GateRequest req{QStringLiteral("Flash Programming"), GateChange::Erase};
        req.seen = held;
        req.agreedErase = held.waiting;
        req.mayAsk = false;
        pass_.emplace(GaugeGate::Pass(m_, req));
        if (!*pass_) {
            // The text is taken out before reset(), which destroys the object it comes from.
            const QString problem = pass_->Problem();
            pass_.reset();
            return refuse(problem + QStringLiteral("  It was not programmed."));
        }
        // Later calls to Readings use this serial to mark the gauge's readings and log as gone.
        serial_ = pass_->Now().serial;
    }

    // ---- the chain runs
    running_ = true;
    lease_.HoldAwake();  // its steps go on between events
    // abort_ stops the sequence, whatever the cause; cancelled_ only records that a person asked
    // for it, so that end() gets Cancelled and not Failed.
    abort_ = false;
    cancelled_ = false;
    outcome_ = Result::Running;
    // The page on its way, of all pages, and the whole image's bytes.
    m_.ApdProtocol->SetOnProtocolStatus([this](platform::FileTransfer& t, int) {
        // Adds up the sizes of the pages before the current one and of all pages. With 14 pages of
        // 10,000 bytes and page_ at 3, before is 30,000 and total 140,000.
        qint64 before = 0, total = 0;
        for (size_t k = 0; k < pageBytes_.size(); ++k) {
            total += pageBytes_[k];
            if (int(k) < page_)
                before += pageBytes_[k];
        }
        steps_.PageTransferStatus(page_, lastPage_ + 1, t.BytesTransferred(), t.FileLength(), before, total,
                                  TVKTModule::MonotonicMs() - transferStartMs_);
    });
    if (OnListNeeded)
        OnListNeeded();
    const bool newGen = newGeneration();
    // Captions 3 and 4 are set here only for the F000 window; otherwise the list keeps its own
    // until setPageCaptions() rewrites them from page 1 on.
    if (large_) {
        if (newGen) {
            steps_.SetCaption(3, QStringLiteral("  Downloading Code 0000-0FFF to XRAM at F000-FFFF"));
            steps_.SetCaption(4, QStringLiteral("  Copying XRAM F000-FFFF to EEPROM at 0000-0FFF"));
        }
        steps_.SetCaption(6, QStringLiteral("  Inverting EEPROM 0000-DFFF"));
        steps_.SetCaption(7, QStringLiteral("  Copying EEPROM 0000-DFFF to Flash 0000-DFFF"));
        steps_.SetCaption(8, QStringLiteral("  Comparing EEPROM 0000-DFFF to Flash 0000-DFFF"));
    }
    steps_.SetCurrentStep(0);
    steps_.SetItemImage(0, ProgressSteps::NotDone);
    steps_.SetBlinking(true);

    folder_ = m_.GetSettingsFolder();
    // The page file's name is appended directly to this folder, so a slash must end it. An empty
    // folder stays empty.
    if (!folder_.isEmpty() && !folder_.endsWith(u'/'))
        folder_ += u'/';
    std::string error;
    const std::vector<std::string> pageFiles = image.WritePageFiles(platform::FileNameBytes(folder_), fast_, &error);
    // An empty list means that writing failed. The message is stored before fail(), because fail()
    // runs end(), which shows it. No escape is sent, as no command of the chain has gone out yet.
    if (pageFiles.empty()) {
        tellAtEnd(QString::fromStdString(error), QStringLiteral("Flash Programming"), host::Icon::Error);
        fail(QStringLiteral("writing the page files"), false);
        return outcome_;
    }
    // Kept in page order, since the status handler above uses the page number as the index.
    pageBytes_.clear();
    for (const std::string& f : pageFiles)
        pageBytes_.push_back(QFileInfo(QString::fromStdString(f)).size());

    // Preparation. A Cancel during these waits stops the next command.
    const int t = T();
    // These commands do not stop the chain by their result; IN, FC, FD and the search for the
    // gauge do, and are therefore written out separately.
    auto prep = [&](const QString& c, int ticks) {
        if (!abort_)
            sendLogged(c, ticks);
    };
    prep(QStringLiteral("RS"), t);
    prep(QStringLiteral("UH0:8000-0:8000"), t);
    if (!abort_ && !sendLogged(QStringLiteral("IN"), t * 16))
        abort_ = true;
    if (!abort_ && !mainroad::FindQUELD(m_))
        abort_ = true;
    prep(QStringLiteral("RS"), t);
    prep(QStringLiteral("UH0:8000-0:8000"), t);
    if (!abort_ && !sendLogged(QStringLiteral("FC"), t * 16))
        abort_ = true;
    if (!abort_ && !sendLogged(QStringLiteral("FD"), t * 32))
        abort_ = true;
    // Runs after an abort too, as does the Erased() call that follows: a stopped preparation may
    // already have sent IN, and the gauge's readings can then no longer be counted on.
    stepFinished(abort_);
    // Past the initialisation nothing of this gauge counts as saved.
    m_.Readings.Erased(serial_);
    if (abort_) {
        fail(cancelled_ ? QStringLiteral("preparation (cancelled)") : QStringLiteral("preparation"));
        return outcome_;
    }

    m_.SetProtocolType(platform::FileTransfer::Ascii);
    m_.ApdProtocol->SetOnProtocolFinish([this](platform::FileTransfer& tr, int code) { onTransferFinish(tr, code); });
    if (fast_) {
        stepSend(QStringLiteral("LF"), t);
    } else {
        // Noted before CE is sent, so the log counts as gone even if the reply to CE is lost.
        if (!abort_)
            m_.Readings.LogCleared(serial_);
        stepSend(QStringLiteral("CE"), t * 12);
        // Has no list item of its own, and its reply does not decide whether the chain goes on.
        if (!abort_)
            sendLogged(QStringLiteral("EI"), t * 12);
    }
    stepSend(large_ ? QStringLiteral("FD1") : QStringLiteral("FD"), t * 16);
    // A failed step does not move the list on, so the current caption still names the step that
    // failed.
    if (abort_) {
        fail(steps_.Caption(steps_.Current()).trimmed());
        return outcome_;
    }

    m_.FlushBuf(true);
    page_ = 0;
    // Pages are 4 KB and counted from 0: 14 pages make 56 KB, 8 pages make 32 KB.
    lastPage_ = large_ ? 13 : 7;
    transferStartMs_ = TVKTModule::MonotonicMs();
    if (!fillXram()) {
        fail(QStringLiteral("filling XRAM before page 0"));
        return outcome_;
    }
    // On false startPage() has already called fail(), so outcome_ holds the result.
    if (!startPage())
        return outcome_;
    return Result::Running;
}

// Also true when there is nothing to fill. Runs before every page, because the copy takes the
// whole 4 KB window: without it, places that a page file does not write would still hold bytes of
// the page before.
bool FlashChain::fillXram()
{
    // Only the 56 KB pages go through an XRAM window that is filled first;
    // space AA (FastFlash) has none, and the 32 KB pages (space 88) none.
    if (!large_ || fast_)
        return true;
    const QString c = newGeneration() ? QStringLiteral("FLFF:F000-FFFF/FF") : QStringLiteral("FLFF:1000-1FFF/FF");
    // Needs both a successful send and a reply without ERROR; sendLogged() alone does not look for
    // that word.
    return sendLogged(c, T()) && !m_.GetVKTinS().contains(QStringLiteral("ERROR"));
}

// Unlocks the gauge, sends the page command and starts the file transfer, whose end calls
// onTransferFinish(). On false the chain has already been ended through fail(), so callers only
// return.
bool FlashChain::startPage()
{
    const QString pageName = QString::fromStdString(PageFileName(page_));
    if (!m_.SetQUELDPassword()) {
        fail(QStringLiteral("unlocking the QUELD before page %1").arg(page_));
        return false;
    }
    m_.ApdProtocol->SetFileMask(folder_ + pageName);
    // Emptied before the command goes out, so that text left from an earlier command is not taken
    // for the answer to this page.
    m_.SetVKTinS(QString());
    const QString cmd = PageCommand(page_, large_, newGeneration(), fast_);
    steps_.AddMemo(QStringLiteral("OUT>>") + cmd.trimmed());
    m_.VKTComPort1->SetWaitState(vktWaitTimedOut);  // the gauge's answer stays for the wait after the page
    m_.SetVKToutS(cmd);
    m_.PutStringTickVal(cmd);
    platform::Pause(Timing.beforePageTicks);
    // A Cancel may come during the pause, when no transfer is running that could report it, so the
    // flag is tested before one starts.
    if (abort_) {
        fail(QStringLiteral("page %1 (cancelled)").arg(page_));
        return false;
    }
    m_.ApdProtocol->SetPort(&m_.VKTComPort1->Port());
    if (!m_.ApdProtocol->StartTransmit()) {
        tellAtEnd(QStringLiteral("Protocol finished: ") + platform::FileTransfer::ErrorText(m_.ApdProtocol->StartError()),
                  QString(), host::Icon::Error);
        fail(QStringLiteral("starting the transfer of page %1").arg(page_));
        return false;
    }
    return true;
}

// Logs the command and its reply and returns only whether SendQUELD() succeeded. Callers for which
// the word ERROR matters search the reply themselves.
bool FlashChain::sendLogged(const QString& cmd, int ticks)
{
    steps_.AddMemo(QStringLiteral("OUT>>") + cmd);
    const bool ok = m_.SendQUELD(cmd, ticks);
    const QString reply = m_.GetVKTinS();
    if (ok)
        steps_.AddMemo(QStringLiteral("IN<<") + reply + QStringLiteral(" OK"));
    else if (reply.isEmpty())
        steps_.AddMemo(QStringLiteral("QUELD not found or command error"));
    else
        steps_.AddMemo(QStringLiteral("IN<<") + reply);
    return ok;
}

// Judges by the value: anything but 0 is logged as OK. With a default of 0 a failed query is
// logged without OK, but so is a true reading of 0.
float FlashChain::queryFloatLogged(const QString& cmd, float dflt)
{
    steps_.AddMemo(QStringLiteral("OUT>>") + cmd);
    const float v = m_.GetQUELDFloat(cmd, dflt);
    const QString reply = m_.GetVKTinS();
    if (v != 0.0f)
        steps_.AddMemo(QStringLiteral("IN<<") + reply + QStringLiteral(" OK"));
    else if (reply.isEmpty())
        steps_.AddMemo(QStringLiteral("QUELD not found or command error"));
    else
        steps_.AddMemo(QStringLiteral("IN<<") + reply);
    return v;
}

// Sends one command that has its own list item and closes that item. After an abort it does
// nothing, so several calls can follow one another with a single test of abort_ at the end.
void FlashChain::stepSend(const QString& cmd, int ticks)
{
    if (abort_)
        return;
    if (!sendLogged(cmd, ticks) || m_.GetVKTinS().contains(QStringLiteral("ERROR")))
        abort_ = true;
    stepFinished(abort_);
}

// On success the next item becomes current; on failure the current one stays and is marked, which
// is how fail() and the captions find the right step.
void FlashChain::stepFinished(bool failed)
{
    if (failed) {
        steps_.SetBlinking(false);
        steps_.SetItemImage(steps_.Current(), ProgressSteps::Failed);
        return;
    }
    steps_.SetItemImage(steps_.Current(), ProgressSteps::Done);
    steps_.SetCurrentStep(steps_.Current() + 1);
    if (steps_.Current() > 0)
        steps_.SetItemImage(steps_.Current() - 1, ProgressSteps::Done);
}

// Moves one item back, resetting the one it leaves to not done. Used in pairs to return from the
// item after the copy to the download item.
void FlashChain::stepBack()
{
    steps_.SetCurrentStep(steps_.Current() - 1);
    steps_.SetItemImage(steps_.Current() + 1, ProgressSteps::NotDone);
    steps_.SetItemImage(steps_.Current(), ProgressSteps::Done);
}

void FlashChain::setPageCaptions(int k)
{
    const bool ng = newGeneration();
    QString a = ng ? QStringLiteral("  Downloading Code 0000-0FFF to XRAM at F000-FFFF")
                   : QStringLiteral("  Downloading Code 0000-0FFF to XRAM at 1000-1FFF");
    QString b = ng ? QStringLiteral("  Copying XRAM F000-FFFF to EEPROM at 0000-0FFF")
                   : QStringLiteral("  Copying XRAM 1000-1FFF to EEPROM at 0000-0FFF");
    const qsizetype pa = a.indexOf(QStringLiteral("0000-0FFF"));
    // The page digit stands at the start of each address, and the second address begins 5
    // characters after the first. With '3' as the digit, 0000-0FFF becomes 3000-3FFF while the
    // XRAM range keeps its text.
    a = WithPageDigit(WithPageDigit(a, k, pa), k, pa + 5);
    const qsizetype pb = b.indexOf(QStringLiteral("0000-0FFF"));
    b = WithPageDigit(WithPageDigit(b, k, pb), k, pb + 5);
    steps_.SetCaption(3, a);
    steps_.SetCaption(4, b);
}

// The log and the trace are cleared only after a successful write, so entries that could not be
// written stay for the next try.
void FlashChain::flushPortLogs()
{
    if (settings::Current().UseDirectUSB)
        return;
    platform::SerialPort& port = m_.VKTComPort1->Port();
    // What the port's trace and dispatch log hold so far goes to their
    // files at every page; both stay on.
    if (port.LogEnabled() && port.WriteLog(m_.WorkingFile(QStringLiteral("APROVKT.LOG")), true))
        port.ClearLog();
    if (port.TraceEnabled() && port.WriteTrace(m_.WorkingFile(QStringLiteral("APROVKT.TRC")), true))
        port.ClearTrace();
}

// Sets the flags and stops the transfer but does not end the chain itself: the sequence does that
// through fail() where it next finds abort_ set, so that the clean-up stays in one place.
void FlashChain::Cancel()
{
    if (!running_)
        return;
    abort_ = true;
    cancelled_ = true;
    m_.CancelProtocol();
}

// Runs at the end of each page's transfer. The transfer must have ended without error and the
// gauge must have answered OK before the page is copied out of its staging window.
void FlashChain::onTransferFinish(platform::FileTransfer& transfer, int code)
{
    (void)transfer;
    // A finish reported after the chain has ended is ignored.
    if (!running_)
        return;
    m_.SetVKTPasswordSet(false);
    // The patterns are split at '^': 1 is OK, 2 is ERROR, and anything else counts as no answer.
    // The wait comes before the test of the transfer's own code, so it also takes place after a
    // failed transfer.
    const int answer = m_.WaitForMultiString(QStringLiteral("OK\r\n^ERROR\r\n"), Timing.answerWaitTicks, true, true,
                                             QLatin1Char('^'));
    flushPortLogs();
    if (code != 0 || abort_) {
        // A person's cancel is told as information, not as an error.
        tellAtEnd(QStringLiteral("Protocol finished: ") + platform::FileTransfer::ErrorText(code), QString(),
                  cancelled_ || code == platform::teCancelled ? host::Icon::Information : host::Icon::Error);
        steps_.AddMemo(QStringLiteral("Transfer of page %1 ended: ").arg(page_) + platform::FileTransfer::ErrorText(code));
        fail(cancelled_ ? QStringLiteral("page %1 (cancelled)").arg(page_) : QStringLiteral("transfer of page %1").arg(page_));
        return;
    }
    if (answer != 1) {
        steps_.AddMemo(answer == 2 ? QStringLiteral("IN<<ERROR") : QStringLiteral("QUELD not found or command error"));
        tellAtEnd(QStringLiteral("The QUELD did not accept page %1 (%2).  Programming stopped before the page was copied.")
                      .arg(page_)
                      .arg(answer == 2 ? QStringLiteral("ERROR") : QStringLiteral("no answer")),
                  QStringLiteral("Flash Programming"), host::Icon::Error);
        fail(QStringLiteral("page %1 not accepted").arg(page_));
        return;
    }
    steps_.AddMemo(QStringLiteral("IN<<OK"));
    m_.AbortWithESC(1);
    steps_.SetItemImage(steps_.Current(), ProgressSteps::Done);
    steps_.SetCurrentStep(steps_.Current() + 1);
    steps_.SetItemImage(steps_.Current() - 1, ProgressSteps::Done);

    const bool ng = newGeneration();
    const int t = T();
    // The last page is not copied here; finalSteps() does that before it checks the image.
    if (page_ < lastPage_) {
        if (fast_)
            stepSend(QStringLiteral("SN"), t);
        else
            stepSend(CopyCommand(page_, large_, ng), t * 2);
        if (abort_) {
            fail(QStringLiteral("copying page %1").arg(page_));
            return;
        }
        if (!fillXram()) {
            fail(QStringLiteral("filling XRAM before page %1").arg(page_ + 1));
            return;
        }
        m_.FlushBuf(true);
        // Raised only after the copy, which needs the old number. The status handler, the captions
        // and startPage() all use the new one.
        ++page_;
        // The download is item 3 and the copy item 4, so the list now stands at 5; two steps back
        // make 3 current again for the next page.
        stepBack();
        stepBack();
        setPageCaptions(page_);
        // The result is not needed: on failure startPage() has ended the chain itself.
        startPage();
        return;
    }
    finalSteps();
}

// Copies the last page, checks the image in EEPROM, inverts it, copies it to flash, compares the
// two, starts the new code and initialises the gauge again. Each stage returns through fail()
// before the next, so new code is not executed after a failed checksum, copy or compare.
void FlashChain::finalSteps()
{
    const bool ng = newGeneration();
    const int t = T();
    // Copy of the last page.
    if (fast_)
        stepSend(QStringLiteral("SN"), t);
    else
        stepSend(CopyCommand(page_, large_, ng), t * 2);
    if (abort_)
        return fail(QStringLiteral("copying page %1").arg(page_));
    // Checksum of the staged image. FastFlash pages arrive complemented:
    // they are inverted back for the check and inverted again after it, so
    // that the execute never runs an image whose checksum did not hold.
    if (fast_) {
        if (!sendLogged(QStringLiteral("EI"), t * 12) || m_.GetVKTinS().contains(QStringLiteral("ERROR")))
            abort_ = true;
    }
    if (!abort_) {
        // The verdict is the text of the reply, not the result of the send.
        sendLogged(QStringLiteral("BP6"), t * 12);
        abort_ = !m_.GetVKTinS().contains(QStringLiteral("CHECKSUM ALREADY STORED"));
    }
    stepFinished(abort_);
    if (abort_)
        return fail(QStringLiteral("verifying the EEPROM checksum"));
    stepSend(QStringLiteral("EI"), t * 12);
    if (abort_)
        return fail(QStringLiteral("inverting the EEPROM"));
    bool x = false;
    if (large_) {
        // 0000-DFFF is the whole 56 KB. In FastFlash SN stands in for both commands with the short
        // wait, and the list still moves on twice.
        stepSend(fast_ ? QStringLiteral("SN") : QStringLiteral("DPDA:0000-DFFF/0000"), fast_ ? t : t * 64);
        stepSend(fast_ ? QStringLiteral("SN") : QStringLiteral("CMDB:0000-DFFF/0000"), fast_ ? t : t * 64);
        if (abort_)
            return fail(QStringLiteral("copying and comparing the flash"));
        // Here a normal OK counts as failure: the step passes only if sendLogged() returns false
        // and the reply contains ACTIVE. A reply that has ACTIVE but is also taken as OK sets x
        // and stops the chain.
        x = sendLogged(QStringLiteral("XCE06B"), t * 6);
    } else {
        stepSend(QStringLiteral("DP24:0000-7FFF/8000"), t * 36);
        stepSend(QStringLiteral("CM24:0000-7FFF/8000"), t * 36);
        if (abort_)
            return fail(QStringLiteral("copying and comparing the flash"));
        x = sendLogged(QStringLiteral("XC806E"), t * 6);
    }
    abort_ = abort_ || x || !m_.GetVKTinS().contains(QStringLiteral("ACTIVE"));
    stepFinished(abort_);
    if (abort_)
        return fail(QStringLiteral("executing the new code"));

    // Re-initialisation.
    auto plain = [&](const QString& c, int ticks) {
        // Like stepSend() but without closing a list item, as the whole re-initialisation belongs
        // to the last one. After a failure the remaining commands are skipped.
        if (abort_)
            return;
        if (!sendLogged(c, ticks) || m_.GetVKTinS().contains(QStringLiteral("ERROR")))
            abort_ = true;
    };
    auto find = [&] {
        if (!abort_ && !mainroad::FindQUELD(m_))
            abort_ = true;
    };
    plain(QStringLiteral("RS"), t);
    plain(QStringLiteral("UH0:8000-0:8000"), t);
    plain(QStringLiteral("DI2F:04"), t);
    plain(QStringLiteral("IN"), t * 16);
    find();
    plain(QStringLiteral("RS"), t);
    plain(QStringLiteral("UH0:8000-0:8000"), t);
    plain(QStringLiteral("FC"), t * 16);
    plain(QStringLiteral("FD"), t * 32);
    // CE clears the log once more, so it is noted before the command as in Start().
    if (!abort_)
        m_.Readings.LogCleared(serial_);
    plain(QStringLiteral("CE"), t * 12);
    plain(QStringLiteral("IN"), t * 16);
    find();
    plain(QStringLiteral("RS"), t);
    plain(QStringLiteral("UH0:8000-0:8000"), t);
    plain(QStringLiteral("FC"), t * 16);
    plain(QStringLiteral("FD"), t * 32);
    plain(QStringLiteral("XXR"), t * 2);
    platform::Pause(Timing.beforeCheckTicks);
    if (!abort_) {
        const float v = queryFloatLogged(QStringLiteral("MS"), 0.0f);
        // The reading must lie between 10 and 20 inclusive. The default of 0 fails, and written as
        // a negated range the test rejects a NaN as well.
        if (!(v >= 10.0f && v <= 20.0f) || m_.GetVKTinS().contains(QStringLiteral("ERROR")))
            abort_ = true;
    }
    if (abort_) {
        // Puts the list on its last item so that fail() marks that one.
        if (steps_.Current() < ProgressSteps::kItems - 1)
            steps_.SetCurrentStep(ProgressSteps::kItems - 1);
        return fail(QStringLiteral("verifying the new boot code"), false);
    }
    steps_.SetBlinking(false);
    stepFinished(false);
    steps_.SetItemImage(ProgressSteps::kItems - 1, ProgressSteps::Done);
    end(Result::Succeeded);
}

// Stores one message for end() to show; a later call replaces it. Showing it at once would keep
// the port and the device job taken while the box is open.
void FlashChain::tellAtEnd(const QString& text, const QString& caption, host::Icon icon)
{
    endMessage_ = EndMessage{text, caption, icon};
}

// The common way out of a running chain. The step's name is stored first because end() builds its
// text from it. escape is false where the gauge is not to be sent an abort.
void FlashChain::fail(const QString& step, bool escape)
{
    failedStep_ = step;
    abort_ = true;
    stepFinished(true);
    steps_.AddMemo(QStringLiteral("Programming stopped: ") + step);
    if (escape && m_.GetPortOpen()) {
        m_.AbortWithESC(2);
        m_.FlushOutBuffer();
    }
    end(cancelled_ ? Result::Cancelled : Result::Failed);
}

// Takes the chain down for every result. Handlers go first, then running_ is cleared and the pass,
// the port and the job are given back, so whoever is told at the end finds the gauge free.
void FlashChain::end(Result r)
{
    if (m_.ApdProtocol->InProgress())
        m_.ApdProtocol->CancelProtocol();
    m_.RestoreTransferHandlers();
    m_.VKTComPort1->SetWaitState(vktWaitIdle);
    page_ = lastPage_ + 1;
    steps_.SetBlinking(false);
    // The list and the main window say how it ended.
    const QString word = EndText(r, failedStep_);
    steps_.SetStatusText(word);
    steps_.AddMemo(word);
    steps_.ShowFinished();
    running_ = false;
    outcome_ = r;
    pass_.reset();
    lease_.Release();
    job_.End();
    host::mainWindow().EndOperation();
    host::mainWindow().SetActivityText(word);
    if (endMessage_) {
        // Moved out and cleared before it is shown, because the chain is already free by then and
        // a new Start() would reset the stored message.
        const EndMessage told = std::move(*endMessage_);
        endMessage_.reset();
        host::prompts().Message(told.text, told.caption, told.icon);
    }
    // Called last; nothing of the chain is touched after it.
    if (OnEnded)
        OnEnded(r);
}

}  // namespace flash
