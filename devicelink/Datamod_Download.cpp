// The data module's memory transfers: start, progress, finish, the escape
// after a transfer, the main download's completion with its conversion
// into the data window's document, and the saves.
#include "devicelink/Datamod.h"

#include "devicelink/CommandLine.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/GaugeHexHost.h"
#include "devicelink/Settings.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/FileNames.h"
#include "platform/FileTransfer.h"
#include "platform/SaveFile.h"
#include "platform/SerialPort.h"
#include "platform/Ticks.h"
#include "platform/core/Folders.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/DownloadStatusNote.h"
#include "recording/HexArray.h"
#include "recording/ReRequest.h"
#include "recording/SaveGuard.h"
#include "recording/VKTDate.h"
#include "recording/XModemArray.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sys/stat.h>

namespace {

constexpr int32_t kImageSize = 16 * 1024 * 1024;

// The memory image a downloaded memory file is decoded from. An XMODEM
// download file is its 6-byte head (start below 0x8000, length) and the
// bytes: an image of the file's size past the highest start holds all it
// can place, the 3 end bytes the load appends and room to spare, and
// costs no more than the download (a full-size image is 32 MiB of zeroed
// memory, whatever the download). An Intel HEX download places its banks
// by the image's size: it keeps the full size.
int32_t ConversionImageSize(const QString& raw, bool xmodemRoad)
{
    if (!xmodemRoad)
        return kImageSize;
    const qint64 bytes = QFileInfo(raw).size();
    constexpr qint64 kRoom = 0x8000 + 0x10000;
    if (bytes <= 0 || bytes > kImageSize - kRoom)
        return kImageSize;
    return int32_t(bytes + kRoom);
}

// The gauge's answer to a request it will not carry out.
const QByteArray kRefusal = QByteArrayLiteral("ERROR");

QString RefusalOf(const QString& request)
{
    return QStringLiteral("the QUELD answered ERROR to \"%1\"").arg(request);
}

QString RefusalMessage(const QString& refusal)
{
    return QStringLiteral("The transfer was refused: %1.  Nothing was received.").arg(refusal);
}

QString Hex(uint32_t v, int digits)
{
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

class ConvertDecoderHost : public DecoderHost {
public:
    explicit ConvertDecoderHost(TVKTModule& m) : m_(m) {}
    int RevLevel() const override { return m_.GetRevLevel(); }
private:
    TVKTModule& m_;
};

// The names below are asked for by their own bytes (a folder or a name
// need not be UTF-8).
bool MakeReadOnly(const QString& file) { return platform::MakeNameReadOnly(file); }

void MakeWritable(const QString& file) { platform::MakeNameWritable(file); }

// Today's date-time as days from 30 December 1899.
double NowAsDays()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.msecsTo(now) / 86400000.0;
}

int32_t TodayDayNumber()
{
    const QDate d = QDate::currentDate();
    return DMYToDate(d.day(), d.month(), d.year());
}

// Reads a saved download back: true when it opens and holds the records
// and columns the decode gave.
bool ReadsBack(const QString& file, const DFileVKT& doc, QString* why)
{
    DFileVKT back;
    if (!DFileVN2::ReadInto(back, platform::FileNameBytes(file))) {
        *why = QStringLiteral("it does not open");
        return false;
    }
    if (back.RecordCount != doc.RecordCount || back.ColumnCount != doc.ColumnCount) {
        *why = QStringLiteral("it reads back with %1 of %2 readings").arg(back.RecordCount).arg(doc.RecordCount);
        return false;
    }
    return true;
}

// While it lives, what the data-file writers would show as an error is
// kept as the reason of the save that runs, to be told with its file.
class WriteErrors : public DataFilePrompts {
public:
    WriteErrors() : before_(&dataFilePrompts()) { SetDataFilePrompts(this); }
    ~WriteErrors() override { SetDataFilePrompts(before_); }
    WriteErrors(const WriteErrors&) = delete;
    WriteErrors& operator=(const WriteErrors&) = delete;
    void Message(const std::string& text, const std::string& caption) override
    {
        if (caption != "Error") {
            before_->Message(text, caption);
            return;
        }
        if (!text_.isEmpty())
            text_ += QLatin1Char(' ');
        text_ += QString::fromStdString(text).trimmed();
    }
    bool AskYesNo(const std::string& text, const std::string& caption, bool defaultYes) override
    {
        return before_->AskYesNo(text, caption, defaultYes);
    }
    // What was kept, or `otherwise` when the writer said nothing.
    QString Reason(const QString& otherwise) const { return text_.isEmpty() ? otherwise : text_; }

private:
    DataFilePrompts* before_;
    QString text_;
};

// Writes the document as a read-only .DLD at `file` and reads it back; an
// older file of that name stays until the new one is whole. False and why
// when it was not written or does not read back.
bool WriteReadOnlyCopy(const DFileVKT& doc, const QString& file, QString* why)
{
    MakeWritable(file);
    bool written;
    {
        WriteErrors errors;
        written = DFileVN2::WriteFrom(doc, platform::FileNameBytes(file));
        if (!written)
            *why = errors.Reason(QStringLiteral("it could not be written"));
    }
    if (platform::NameExists(file))
        MakeReadOnly(file);
    return written && ReadsBack(file, doc, why);
}

// The gauge can report a column kind the data files have no name for (a
// turbine's units byte, 255 for -1); such a column is saved as a user
// column so that the download always reopens.
void MakeKindsReadable(DFileVKT& doc)
{
    for (int c = 0; c < doc.ColumnCount; ++c)
        if (DColVKT* col = doc.Column(c); col && !IsKnownColumnKind(col->Kind))
            col->Kind = KindUserCustom;
}

// A download name whose .VN2, .DLD and program-folder .DLD copy are all
// free: an earlier download is never replaced.
QString UniqueDownloadName(const QString& vn2)
{
    const QFileInfo fi(vn2);
    const QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
    auto taken = [](const QString& b) {
        const QString name = QFileInfo(b).fileName();
        const QString copies = host::Run().ProgramDataFolder;
        return platform::NameExists(b + QStringLiteral(".VN2")) || platform::NameExists(b + QStringLiteral(".DLD"))
               || (!copies.isEmpty() && platform::NameExists(copies + name + QStringLiteral(".DLD")));
    };
    if (!taken(base))
        return base + QStringLiteral(".VN2");
    for (int n = 1; n <= 999; ++n) {
        const QString b = base + QStringLiteral("_%1").arg(n, 3, 10, QLatin1Char('0'));
        if (!taken(b))
            return b + QStringLiteral(".VN2");
    }
    return {};
}

// The read-only .DLD copy in the program's folder of the user's of a
// download that the person did not save (the Save As was cancelled, or no
// free name was found): the readings are kept on this machine whatever
// becomes of the window. Never replaces an earlier copy. False (and why)
// when there is no folder or it was not written and read back.
bool KeepUnsavedCopy(const DFileVKT& doc, const QString& proposed, QString* where, QString* why)
{
    const QString copies = host::Run().ProgramDataFolder;
    if (copies.isEmpty()) {
        *why = QStringLiteral("there is no data folder");
        return false;
    }
    const QString base = QFileInfo(proposed).completeBaseName();
    const QString free = UniqueDownloadName(copies + (base.isEmpty() ? QStringLiteral("DOWNLOAD") : base) + QStringLiteral(".VN2"));
    if (free.isEmpty()) {
        *where = copies;
        *why = QStringLiteral("no free file name");
        return false;
    }
    const QFileInfo fi(free);
    *where = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".DLD");
    if (!platform::MakeFolders(copies, platform::FolderAccess::Private)) {
        *why = QStringLiteral("the folder could not be made");
        return false;
    }
    return WriteReadOnlyCopy(doc, *where, why);
}

// Whether two read-back downloads hold the same readings: the same
// records, times and values of every column.
bool SameReadings(const DFileVKT& a, const DFileVKT& b)
{
    if (a.RecordCount != b.RecordCount || a.ColumnCount != b.ColumnCount || a.UsableRecords() != b.UsableRecords())
        return false;
    const int n = a.UsableRecords();
    for (int i = 0; i < n; ++i)
        if (a.Records->Times[i] != b.Records->Times[i])
            return false;
    for (int c = 0; c < a.ColumnCount; ++c) {
        const DColVKT* x = a.Column(c);
        const DColVKT* y = b.Column(c);
        if (!x || !y || x->Kind != y->Kind)
            return false;
        for (int i = 0; i < n; ++i)
            if (x->Values[i] != y->Values[i] && !(std::isnan(x->Values[i]) && std::isnan(y->Values[i])))
                return false;
    }
    return true;
}

}  // namespace

host::DataWindow::SavedLater TVKTModule::CountLaterSave(const QString& copy)
{
    host::DataWindow& dw = host::dataWindow();
    const DFileVKT* doc = dw.DataFile();
    if (!doc || copy.isEmpty())
        return {};
    QString serial = GetVKTSerialNumber().trimmed();
    if (serial.isEmpty())
        serial = QString::fromLatin1(doc->SerialNumber, qstrnlen(doc->SerialNumber, sizeof doc->SerialNumber)).trimmed();
    const qint64 count = doc->RecordCount;
    QPointer<TVKTModule> self(this);
    // The copy was written from the readings as the gauge sent them: a
    // later save of the window that reads back the same readings, in the
    // .VN2 and in its .DLD, saved this download.
    return [self, serial, count, copy](const QString& vn2, const QString& dld) {
        DFileVKT sent, saved, savedCopy;
        if (!self || !DFileVN2::ReadInto(sent, platform::FileNameBytes(copy)) || !DFileVN2::ReadInto(saved, platform::FileNameBytes(vn2))
            || !DFileVN2::ReadInto(savedCopy, platform::FileNameBytes(dld)))
            return;
        if (sent.RecordCount != count || !SameReadings(sent, saved) || !SameReadings(sent, savedCopy))
            return;
        self->Readings.Saved(serial, count, vn2);
    };
}

void TVKTModule::KeepUnsavedDownload(const QString& proposed, bool tell)
{
    host::DataWindow& dw = host::dataWindow();
    DFileVKT* doc = dw.DataFile();
    if (!doc)
        return;
    QString where, why;
    const bool kept = KeepUnsavedCopy(*doc, proposed, &where, &why);
    // Whatever becomes of the copy, a later save of the window writes the
    // download's .DLD too; with the copy, that save counts as the
    // download's when it holds the same readings.
    dw.KeepAsDownload(kept ? CountLaterSave(where) : host::DataWindow::SavedLater());
    if (kept) {
        LastUnsavedCopy = where;
        if (tell)
            host::prompts().Message(QStringLiteral("The downloaded data were not saved.  The readings are in the data window, "
                                                   "not saved (File > Save saves them), and a read-only copy is kept in %1.")
                                        .arg(QDir::toNativeSeparators(where)),
                                    QStringLiteral("Download"), host::Icon::Information);
        return;
    }
    LastUnsavedCopy.clear();
    host::prompts().Message(QStringLiteral("The downloaded data were not saved, and their read-only copy could not be kept%1 (%2).  "
                                           "They are only in the data window now.")
                                .arg(where.isEmpty() ? QString() : QStringLiteral(" in ") + QDir::toNativeSeparators(where), why),
                            QStringLiteral("Download Error"), host::Icon::Error);
}

void TVKTModule::SetDownloadFailed(const QString& why)
{
    DownloadFailed = true;
    LastDownloadVerified = false;
    if (!why.isEmpty() || LastDownloadError.isEmpty())
        LastDownloadError = why;
}

QString TVKTModule::WorkingFile(const QString& name)
{
    QString folder = GetSettingsFolder();
    if (folder.isEmpty())
        return name;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + name;
}

void TVKTModule::RestoreTransferHandlers()
{
    ApdProtocol->SetOnProtocolFinish(
        [this](platform::FileTransfer& p, int code) { ApdProtocolProtocolFinish(p, code); });
    ApdProtocol->SetOnProtocolStatus(
        [this](platform::FileTransfer& p, int options) { ApdProtocolProtocolStatus(p, options); });
}

bool TVKTModule::SetDownloadBaud(int baud)
{
    if (VKTComPort1->GetCurCOMType() != vktRS232)
        return false;
    if (settings::Current().AllowSCADA && GetSelectedPort() == SCADAPort)
        return false;
    host::mainWindow().SetActivityText(QStringLiteral("Setting Download baud..."));
    char digit = 0;
    switch (baud) {
    case 2400: digit = '2'; break;
    case 9600: digit = '4'; break;
    case 19200: digit = '5'; break;
    case 28800: digit = '6'; break;
    case 38400: digit = '7'; break;
    case 57600: digit = '8'; break;
    case 115200: digit = GetRevLevel() >= 3 ? '9' : '5'; break;
    default: return false;
    }
    return VKTsetQUELDbaud(digit);
}

bool TVKTModule::StartDownload(const QString& request, const QString& fileName, qint64 expectedBytes,
                               const QByteArray& endText)
{
    ApdProtocol->SetFileName(fileName);
    ApdProtocol->SetAsciiEndText(endText);
    TransferRefusal.clear();
    m_transferRequest = request.trimmed();
    // A transfer started here always ends in this module's own finish
    // handler (which calls the completion), whatever a chain installed
    // before: a download after a flash programming still converts.
    RestoreTransferHandlers();
    PortLease lease(*this);
    if (!lease)
        return false;
    if (!mainroad::FindQUELD(*this)) {
        host::mainWindow().EndOperation();
        lease.Release();
        return false;
    }
    SetQUELDPassword();
    const bool ascii = GetProtocolType() == platform::FileTransfer::Ascii;
    // The gauge answers "ZN" before the request goes: without its answer
    // the transfer is not started.
    if (ascii && !SendQUELD(QStringLiteral("ZN"))) {
        const QString reply = GetVKTinS().trimmed();
        host::prompts().Message(QStringLiteral("The transfer was not started: the QUELD %1 \"ZN\".")
                                    .arg(reply.contains(QStringLiteral("ERROR")) ? QStringLiteral("answered ERROR to")
                                                                                  : QStringLiteral("did not answer")),
                                QString(), host::Icon::Error);
        host::mainWindow().EndOperation();
        lease.Release();
        return false;
    }
    FlushBuf(true);
    SetDownloadBaud(GetBaud());
    // The last raw download stays until a complete one takes its place
    // (the receive writes beside it); what a main download's receive that
    // does not finish brings is kept apart, never under the raw name.
    ApdProtocol->SetKeepPartial(host::Run().DownloadRunning);
    // And what arrives whole by the protocol's end takes the raw name only
    // once the conversion has found the memory whole (ConvertDownload).
    ApdProtocol->SetHoldComplete(host::Run().DownloadRunning);
    // A gauge that answers the request with ERROR sends no data.
    ApdProtocol->SetRefusalText(kRefusal);
    SetVKToutS(request);
    VKTTimer->stop();
    ApdProtocol->SetPort(&VKTComPort1->Port());
    // A .FX image says its own length in its head: every byte up to it is
    // data (a recording may end in 0x1A), the loader ignores what follows.
    ApdProtocol->SetStripPadding(QFileInfo(fileName).suffix().compare(QStringLiteral("FX"), Qt::CaseInsensitive) != 0);
    m_transferMeter.Start(expectedBytes);
    bool started = false;
    if (ascii) {
        started = ApdProtocol->StartReceive();
        if (started) {
            PutStringTickVal(request);
            VKTComPort1->SetWaitState(vktWaitTimedOut);
        }
    } else {
        VKTComPort1->SetWaitState(vktWaitTimedOut);
        PutStringTickVal(request);
        // The sender waits for the receiver's first call: what comes with
        // the echo is the gauge's answer, and ERROR is its refusal.
        QByteArray answer;
        WaitForMultiString(request, 8, true, true, QLatin1Char('^'), &answer);
        VKTComPort1->SetWaitState(vktWaitTimedOut);
        if (platform::FileTransfer::AnswerRefuses(answer, kRefusal))
            TransferRefusal = RefusalOf(m_transferRequest);
        else
            started = ApdProtocol->StartReceive();
    }
    if (!started) {
        const QString why = ApdProtocol->FileErrorText();
        VKTComPort1->SetWaitState(vktWaitIdle);
        mainroad::SleepGauge(*this);
        host::prompts().Message(!TransferRefusal.isEmpty()
                                    ? RefusalMessage(TransferRefusal)
                                    : QStringLiteral("Protocol finished: ")
                                          + platform::FileTransfer::ErrorText(ApdProtocol->StartError())
                                          + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')),
                                QString(), host::Icon::Error);
        VKTComPort1->SetWaitState(vktWaitIdle);
        host::mainWindow().EndOperation();
        lease.Release();
        return false;
    }
    TransferLease = std::move(lease);
    return true;
}

QString TVKTModule::RefusalOfRequest() const
{
    return RefusalOf(m_transferRequest);
}

QString TVKTModule::WhyNotStarted() const
{
    return TransferRefusal.isEmpty() ? QStringLiteral("the transfer did not start") : TransferRefusal;
}

void TVKTModule::ApdProtocolProtocolStatus(platform::FileTransfer& protocol, int options)
{
    host::MainWindow& mw = host::mainWindow();
    if (options == platform::FileTransfer::StatusLast) {
        mw.TransferProgress(2, QString(), QString());
        platform::ProcessMessages();
        return;
    }
    if (options == platform::FileTransfer::StatusFirst) {
        const QString caption = VKTComPort1->GetCurCOMType() == vktRS232
                                    ? QStringLiteral("Transfer Progress at %1 baud").arg(GetBaud())
                                    : QStringLiteral("Transfer Progress");
        mw.TransferProgress(0, caption, QStringLiteral("Synchronizing Transfer"));
    }
    const qint64 n = protocol.BytesTransferred();
    const qint64 quiet = protocol.SilentMs();
    // A step of the progress is new bytes or a further step of silence:
    // between two, only the clock moved, and an estimate of the time left
    // made again tells nothing new (a batch run prints each title).
    const QString step = QString::number(n) + devicelink::SilenceText(quiet);
    if (options == platform::FileTransfer::StatusFirst || step != m_lastTransferStep) {
        const QString title = n > 0 || quiet >= devicelink::kQuietStepMs ? m_transferMeter.Title(n, MonotonicMs(), quiet)
                                                                         : QStringLiteral("Synchronizing Transfer");
        // A title that says nothing new is not shown again.
        if (options == platform::FileTransfer::StatusFirst || title != m_lastTransferTitle)
            mw.TransferProgress(1, QString(), title);
        m_lastTransferTitle = title;
    }
    m_lastTransferStep = step;
    platform::ProcessMessages();
}

void TVKTModule::CancelProtocol()
{
    ApdProtocol->CancelProtocol();
}

QString TVKTModule::PartialDownloadText() const
{
    const QString kept = ApdProtocol->KeptPartial();
    if (kept.isEmpty())
        return {};
    return QStringLiteral("The %1 bytes received are kept in %2 (not a complete download: open it as a raw image, "
                          "or load it in Data File Recovery).")
        .arg(ApdProtocol->KeptPartialBytes())
        .arg(QDir::toNativeSeparators(kept));
}

bool TVKTModule::AbortWithESC(int count, bool tellNotFound)
{
    for (int i = 0; i < count; ++i) {
        PutStringTickVal(QByteArray(1, '\x1b'));
        platform::Pause(4);
    }
    const bool found = tellNotFound ? mainroad::FindQUELD(*this) : FindQUELD();
    PutStringTickVal(QByteArray(1, '\x1b'));
    platform::Pause(4);
    host::mainWindow().EndOperation();
    return found;
}

void TVKTModule::ApdProtocolProtocolFinish(platform::FileTransfer& protocol, int errorCode)
{
    host::MainWindow& mw = host::mainWindow();
    mw.SetActivityText(QStringLiteral("Resetting QUELD baud..."));
    CompletionRoutine completion = std::move(DownloadCompletion);
    DownloadCompletion = nullptr;
    VKTComPort1->SetWaitState(vktWaitIdle);
    SetStatusGood(false);
    ClearVerifyFlags();
    bool answered = false;
    // What the failure is told with; shown once the gauge sleeps, as a
    // message waits for a person.
    QString told;
    host::Icon icon = host::Icon::Error;
    if (errorCode != 0) {
        DownloadFailed = true;
        // One message: a lost port says so itself, and a person's cancel
        // is no error. Where what came is kept is said with it.
        const QString kept = PartialDownloadText();
        const QString why = errorCode == platform::teFileWrite ? protocol.FileErrorText() : QString();
        if (errorCode == platform::teCancelled)
            icon = host::Icon::Information;
        // The partial is told with the gauge's status beside it.
        if (!kept.isEmpty() && host::Run().DownloadRunning && host::dataWindow().DataFile())
            KeepStatusBeside(protocol.KeptPartial(), *host::dataWindow().DataFile());
        if (errorCode == platform::teRefused) {
            TransferRefusal = RefusalOf(m_transferRequest);
            told = RefusalMessage(TransferRefusal);
        } else if (!(errorCode == platform::tePortLost && VKTComPort1->TellsPortLost()))
            told = QStringLiteral("Protocol finished: ") + platform::FileTransfer::ErrorText(errorCode)
                   + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'))
                   + (protocol.GaveUpAfterSilenceMs() > 0
                          ? QStringLiteral(" (no data came from the QUELD for %1 s)").arg(protocol.GaveUpAfterSilenceMs() / 1000)
                          : QString())
                   + (kept.isEmpty() ? QString() : QStringLiteral(".  ") + kept);
        else
            told = kept;
        mw.SetActivityText(QStringLiteral("Download error!!!"));
        // The failure's own message tells its cause: the search says
        // nothing of its own here.
        answered = AbortWithESC(2, false);
        FlushOutBuffer();
    } else {
        DownloadFailed = false;
        answered = AbortWithESC(1);
    }
    // A gauge that went in the transfer is not shown with its old status.
    if (!answered)
        mw.ShowGaugeNotConnected();
    if (answered) {
        if (VKTComPort1->GetCurCOMType() == vktRS232 && !(settings::Current().AllowSCADA && GetSelectedPort() == SCADAPort))
            VKTsetQUELDbaud('4');
        SendQUELD(QStringLiteral("RF"));
        // The gauge sleeps only after its power-down notice: what comes next
        // (the completion may start another exchange at once) waits for it.
        VKTComPort1->PowerDown();
    }
    if (!told.isEmpty()) {
        // After the cause, what the search found, and no more: a gauge
        // that is gone after a told failure is no news of a cable or a
        // battery.
        if (!answered && GetPortOpen() && !VKTComPort1->Cancelled())
            told += QStringLiteral("\n\nQUELD Not Found!!!");
        host::prompts().Message(told, QString(), icon);
    }
    PortLease lease = std::move(TransferLease);
    if (completion)
        completion(errorCode == 0, std::move(lease));
    else
        lease.Release();
    // Whatever the completion did, the data window's document is free now.
    host::dataWindow().HoldForDownload(false);
    mw.TransferProgress(2, QString(), QString());
    mw.EnableDownloadButton(true);
    const bool mainDownload = host::Run().DownloadRunning;
    host::Run().DownloadRunning = false;
    mw.EndOperation();
    if (mainDownload)
        emit DownloadEnded();
}

void TVKTModule::KeepStatusBeside(const QString& partial, const DFileVKT& status)
{
    // The partial's name was free: a note under its name is left from
    // another and would tell another download's status.
    const QString note = platform::FileNameOfBytes(statusnote::NameFor(platform::FileNameBytes(partial)));
    platform::RemoveName(note);
    const std::string text = statusnote::Text(status, GetRevLevel());
    QString why;
    if (!platform::SaveFileSafely(note, QByteArray(text.data(), qsizetype(text.size())), &why))
        host::prompts().Message(QStringLiteral("The status of the download was not kept beside %1: %2")
                                    .arg(QDir::toNativeSeparators(partial), why),
                                QStringLiteral("Download Error"), host::Icon::Warning);
}

qint64 TVKTModule::MonotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TVKTModule::DownloadDone(bool success, PortLease lease)
{
    host::MainWindow& mw = host::mainWindow();
    host::DataWindow& dw = host::dataWindow();
    lease.Release();
    LastDownloadVerified = false;
    // The transfer (even one that failed part way) may have cleared the
    // gauge's download mark: its readings wait until they are saved and
    // read back below.
    const QString transferred = GetVKTSerialNumber().trimmed();
    Readings.NotSaved(transferred);
    if (!success) {
        // No readings came: the window keeps the file it showed (the
        // status window has the gauge's status). The partial's status
        // note was written before the failure was told.
        const QString kept = ApdProtocol->KeptPartial();
        SetDownloadFailed(!TransferRefusal.isEmpty() ? TransferRefusal
                          : kept.isEmpty()           ? QStringLiteral("the transfer failed")
                                         : QStringLiteral("the transfer failed; the %1 bytes received are kept in %2")
                                               .arg(ApdProtocol->KeptPartialBytes())
                                               .arg(QDir::toNativeSeparators(kept)));
        dw.DropDownload();
        dw.HoldForDownload(false);
        mw.UpdateMenus();
        LastDownloadTime = 0;
        LastDownloadSerial.clear();
        LastDownloadSteadyMs = -1;
        return;
    }
    SetStatusGood(false);
    mw.SetActivityText(QStringLiteral("Converting file..."));
    const bool converted = ConvertDownload();
    platform::Pause(4);
    if (converted && dw.Saved() && !LastSaveFailed && settings::Current().DownloadMode == 0) {
        LastDownloadTime = NowAsDays();
        LastDownloadSerial = GetVKTSerialNumber().toStdString();
        LastDownloadSteadyMs = MonotonicMs();
    } else {
        LastDownloadTime = 0;
        LastDownloadSerial.clear();
        LastDownloadSteadyMs = -1;
    }
    // Every reading the gauge reported decoded, saved and read back: on a
    // gauge without a download mark these readings no longer wait.
    if (converted && dw.Saved() && !LastSaveFailed && LastDownloadVerified && dw.DataFile()) {
        QString serial = GetVKTSerialNumber().trimmed();
        if (serial.isEmpty())
            serial = QString::fromLatin1(dw.DataFile()->SerialNumber, qstrnlen(dw.DataFile()->SerialNumber, sizeof dw.DataFile()->SerialNumber)).trimmed();
        Readings.Saved(serial, dw.DataFile()->RecordCount, LastSavedDownloadFile);
    }
    if (!converted || LastSaveFailed) {
        if (!DownloadFailed)
            SetDownloadFailed(LastDownloadError);
        mw.SetActivityText(QStringLiteral("Download error!!!"));
        platform::Pause(4);
        mw.SetActivityText(QStringLiteral("Select a Function"));
        return;
    }
    DownloadFailed = false;
    LastDownloadError.clear();
    mw.SetActivityText(QStringLiteral("Download Done!"));
    platform::Pause(4);
    mw.SetActivityText(QStringLiteral("Select a Function"));
}

bool TVKTModule::KeepReceivedDump()
{
    const QString dump = ApdProtocol->FileName();
    // What the transfer brought, not yet under the dump's name.
    const QString held = ApdProtocol->HeldFile();
    QString why;
    {
        // Read as Data File Recovery and Make Data read it: every line a
        // good record, up to its end record.
        auto img = std::make_unique<XModemArray>(kImageSize);
        if (!img->LoadHexFile(platform::FileNameBytes(held.isEmpty() ? dump : held), true, 0))
            why = QString::fromStdString(img->LoadError.empty() ? std::string("no records") : img->LoadError);
        else if (!img->SourceHadEndRecord())
            why = QStringLiteral("it ends without its end record");
    }
    // Whole: it takes the place of the last dump.
    if (why.isEmpty() && !held.isEmpty() && !ApdProtocol->CommitHeld(&why))
        why = QStringLiteral("it could not be named %1: %2").arg(QDir::toNativeSeparators(dump), why);
    // A command line's dump ends its run, whole or not.
    if (CommandLineRunning) {
        BatchDownload = false;
        CommandLineRunning = false;
    }
    if (why.isEmpty()) {
        LastDumpFile = dump;
        return true;
    }
    // What came is kept, never under the name of a whole dump.
    QString kept = held.isEmpty() ? platform::FileTransfer::KeepAsPartial(dump, dump) : ApdProtocol->KeepHeldAsPartial();
    if (kept.isEmpty())
        kept = dump;
    struct stat st {};
    const qint64 bytes = ::stat(platform::EncodeFileName(kept).constData(), &st) == 0 ? qint64(st.st_size) : 0;
    SetDownloadFailed(QStringLiteral("the memory dump did not arrive whole (%1); the %2 bytes received are kept in %3")
                          .arg(why)
                          .arg(bytes)
                          .arg(QDir::toNativeSeparators(kept)));
    host::prompts().Message(QStringLiteral("The download failed: %1.").arg(LastDownloadError),
                            QStringLiteral("Download Error"), host::Icon::Error);
    return false;
}

bool TVKTModule::ConvertDownload()
{
    host::MainWindow& mw = host::mainWindow();
    host::DataWindow& dw = host::dataWindow();
    LastSaveFailed = false;
    LastDownloadVerified = false;
    LastSavedDownloadFile.clear();
    // The readings are in (or none will come) when this returns; the data
    // window's document is let go before anything is asked or saved.
    struct EndHold {
        host::DataWindow& dw;
        ~EndHold() { dw.HoldForDownload(false); }
    } endHold{dw};
    LastDumpFile.clear();
    if (settings::Current().DownloadMode == 1 || settings::Current().DownloadMode == 2)
        return KeepReceivedDump();
    DFileVKT* doc = dw.DataFile();
    if (!doc) {
        // What came is kept, unjudged, never under the raw name.
        const QString kept = ApdProtocol->KeepHeldAsPartial();
        SetDownloadFailed(kept.isEmpty() ? QStringLiteral("the data window holds no document")
                                         : QStringLiteral("the data window holds no document; the downloaded memory is kept in %1")
                                               .arg(QDir::toNativeSeparators(kept)));
        return false;
    }
    const bool xmodemRoad = GetRevLevel() >= 3 && (settings::Current().TransferOption == 0 || settings::Current().TransferOption == 3)
                            && !(settings::Current().AllowSCADA && IsSCADAPort(GetSelectedPort()));
    const QString raw = WorkingFile(xmodemRoad ? QStringLiteral("QUELDII.FX") : QStringLiteral("QUELDII.FR"));
    QString rawShown = QDir::toNativeSeparators(raw);
    // What the transfer brought is judged here, once, before it takes the
    // last complete raw download's place.
    const QString held = QFileInfo(ApdProtocol->FileName()).absoluteFilePath() == QFileInfo(raw).absoluteFilePath()
                             ? ApdProtocol->HeldFile()
                             : QString();
    const QString source = held.isEmpty() ? raw : held;
    bool partial = false;
    // What the gauge said it holds; the decode must give every one of them.
    const int32_t expected = doc->RecordCount;
    QString failure;
    {
        auto img = std::make_unique<XModemArray>(ConversionImageSize(source, xmodemRoad));
        ConvertDecoderHost decoder(*this);
        GaugeHexHost hexHost(*this);
        img->Decoder = &decoder;
        img->Host = &hexHost;
        bool loaded;
        if (xmodemRoad) {
            loaded = img->LoadImageFile(platform::FileNameBytes(source));
            // A short image lost its end on the way: nothing of it is trusted.
            if (loaded && !img->LoadError.empty())
                loaded = false;
        } else {
            // Damaged lines are skipped, then asked for again; only what
            // cannot be fetched again fails the download.
            img->SkipBadLines = true;
            loaded = img->LoadHexFile(platform::FileNameBytes(source), true, 0);
            img->SkipBadLines = false;
            if (loaded) {
                // The request named the range it wants (from 0 to the last
                // recorded byte); a SCADA link folds its banks, so there the
                // load's own span is the range.
                const bool scada = VKTComPort1->GetCurCOMType() == vktSCADA || host::Run().CommandLineCOMType == 4;
                const bool wholeRange = !scada && DownloadEndAddress >= 0 && DownloadEndAddress < img->Size;
                const int32_t lo = wholeRange ? 0 : img->LowestWritten;
                const int32_t hi = wholeRange ? std::max(int32_t(DownloadEndAddress), img->HighestWritten) : img->HighestWritten;
                if (lo >= 0 && hi >= lo && !MissingRangeCommands(*img, lo, hi).empty()) {
                    img->LowestWritten = lo;
                    img->HighestWritten = hi;
                    // Only the SCADA link, with SCADA use allowed, asks
                    // again; elsewhere the holes fail the download.
                    if (hexHost.AsksAgain())
                        RequestMissingRangesOf(*this, *img);
                    const std::size_t holes = MissingRangeCommands(*img, lo, hi).size();
                    if (holes > 0)
                        failure = (hexHost.AsksAgain()
                                       ? QStringLiteral("%1 damaged or missing range(s) of the downloaded memory could not be fetched again")
                                       : QStringLiteral("%1 range(s) of the downloaded memory arrived damaged or not at all"))
                                      .arg(holes);
                }
            }
        }
        if (!loaded)
            failure = QStringLiteral("the downloaded memory file could not be read (%1)")
                          .arg(QString::fromStdString(img->LoadError.empty() ? std::string("no data") : img->LoadError));
        // Whole (its length, every range, every line good): it becomes the
        // raw download. Anything less is a partial, told with the status
        // beside it; the last complete raw download stays as it was.
        if (!held.isEmpty()) {
            QString why;
            if (failure.isEmpty() && !ApdProtocol->CommitHeld(&why))
                failure = QStringLiteral("the downloaded memory could not be named %1 (%2)").arg(rawShown, why);
            if (!failure.isEmpty()) {
                const QString kept = ApdProtocol->KeepHeldAsPartial();
                KeepStatusBeside(kept, *doc);
                rawShown = QDir::toNativeSeparators(kept);
                partial = true;
            }
        }
        if (failure.isEmpty()) {
            // One filling run into the document, which is sized for what
            // the QUELD reports.
            if (!xmodemRoad)
                img->FindFirstData();
            const bool decoded = img->DecodeReadings(doc, true);
            if (doc->RecordCount < expected && !DownloadMemoryProblem.isEmpty())
                // The request was sized on a guess: what is missing was
                // never asked for.
                failure = QStringLiteral("the QUELD's memory size could not be read (%1), so the download is "
                                         "incomplete: %2 of the %3 readings the QUELD reports arrived")
                              .arg(DownloadMemoryProblem)
                              .arg(doc->RecordCount)
                              .arg(expected);
            else if (!decoded)
                failure = QStringLiteral("the decode stopped after %1 of the %2 readings the QUELD reports (%3)")
                              .arg(doc->RecordCount)
                              .arg(expected)
                              .arg(QString::fromStdString(img->DecodeError));
            else if (doc->RecordCount < expected)
                failure = QStringLiteral("the decode gave %1 of the %2 readings the QUELD reports")
                              .arg(doc->RecordCount)
                              .arg(expected);
        }
    }
    // The readings are decoded: the window takes them over now.
    dw.HoldForDownload(false);
    if (!failure.isEmpty()) {
        // Nothing is saved as if complete: the window keeps what was
        // decoded, unsaved; the raw download stays where it is.
        LastSaveFailed = true;
        SetDownloadFailed(partial ? QStringLiteral("%1; the downloaded memory is kept in %2").arg(failure, rawShown) : failure);
        dw.SetSaved(false);
        doc->Saved = 0;
        host::prompts().Message(QStringLiteral("The download failed: %1.  Nothing was saved; the downloaded memory is kept in %2.")
                                    .arg(failure, rawShown),
                                QStringLiteral("Download Error"), host::Icon::Error);
        if (CommandLineRunning) {
            BatchDownload = false;
            CommandLineRunning = false;
        }
        return false;
    }
    // The readings are in the window now and in no data file yet.
    dw.SetSaved(false);
    dw.RecalcData();
    if (DColVKT* c0 = doc->Column(0))
        c0->LabelValue = doc->BatteryVoltage;
    MakeKindsReadable(*doc);

    if (CommandLineRunning) {
        // The name the command line gave, as the .DLD it is written as; a
        // name in use gets the next free number (never an existing file).
        QString name = dw.FileName();
        if (!name.isEmpty()) {
            const QFileInfo fi(name);
            name = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".DLD");
        }
        if (!name.isEmpty() && platform::NameExists(name)) {
            const QString safe = MakeSafeFileName(name, 1);
            name = (!safe.isEmpty() && !platform::NameExists(safe)) ? safe : QString();
        }
        bool ok = !name.isEmpty();
        QString why;
        if (ok) {
            dw.SetFileName(name);
            dw.SetFileType(host::FileTypeDLD);
            const QString dld = dw.FileName();
            ok = dw.SaveFile();
            if (ok)
                MakeReadOnly(dld);
            if (ok && !ReadsBack(dld, *doc, &why))
                ok = false;
            // Only a folder that now holds the saved readings becomes the
            // save folder.
            if (ok) {
                settings::Current().SavePath = QFileInfo(dld).absolutePath() + QLatin1Char('/');
                SaveSettings(settings::GroupSavePath);
            }
            name = dld;
        }
        if (ok) {
            dw.SetSaved(true);
            doc->Saved = 1;
            LastDownloadVerified = true;
            LastSavedDownloadFile = name;
        } else {
            LastSaveFailed = true;
            SetDownloadFailed(why.isEmpty() ? QStringLiteral("the data could not be saved") : why);
            dw.SetSaved(false);
            doc->Saved = 0;
            host::prompts().Message(QStringLiteral("The downloaded data could not be saved%1%2.  The downloaded memory is kept in %3.")
                                        .arg(name.isEmpty() ? QString() : QStringLiteral(" to ") + QDir::toNativeSeparators(name),
                                             why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'),
                                             rawShown),
                                    QStringLiteral("Download Error"), host::Icon::Error);
        }
        BatchDownload = false;
        CommandLineRunning = false;
    } else {
        SaveDownloadAs();
    }
    mw.UpdateMenus();
    dw.ShowData();
    return true;
}

void TVKTModule::SaveDownloadAs()
{
    host::MainWindow& mw = host::mainWindow();
    host::DataWindow& dw = host::dataWindow();
    DFileVKT* doc = dw.DataFile();
    if (!doc)
        return;
    QString proposed = dw.MakeAutoFileName();
    if (const QString unique = UniqueDownloadName(proposed); !unique.isEmpty())
        proposed = unique;
    LastUnsavedCopy.clear();
    QString chosen = host::prompts().SaveFileName(QStringLiteral("Save As"), settings::Current().SavePath, QFileInfo(proposed).fileName());
    if (chosen.isEmpty()) {
        // Not saved (the readings still wait on the gauge), but kept.
        dw.SetSaved(false);
        doc->Saved = 0;
        KeepUnsavedDownload(proposed, true);
        return;
    }
    // The read-only copies of an earlier download are never replaced: a
    // name whose .DLD (here or in the program folder) exists is numbered.
    {
        const QFileInfo fi(chosen);
        const QString base = fi.path() + QLatin1Char('/') + fi.completeBaseName();
        const QString copies = host::Run().ProgramDataFolder;
        const bool dldTaken = platform::NameExists(base + QStringLiteral(".DLD"))
                              || (!copies.isEmpty()
                                  && platform::NameExists(copies + fi.completeBaseName() + QStringLiteral(".DLD")));
        if (dldTaken) {
            const QString unique = UniqueDownloadName(base + QStringLiteral(".VN2"));
            if (unique.isEmpty()) {
                LastSaveFailed = true;
                SetDownloadFailed(QStringLiteral("no free file name"));
                dw.SetSaved(false);
                doc->Saved = 0;
                host::prompts().Message(QStringLiteral("No free file name next to %1.  The downloaded data were not saved.")
                                            .arg(QDir::toNativeSeparators(chosen)),
                                        QStringLiteral("Download Error"), host::Icon::Error);
                KeepUnsavedDownload(proposed);
                return;
            }
            chosen = unique;
        }
    }
    dw.SetFileName(chosen);
    dw.SetFileType(host::FileTypeVN2);
    const QString vn2 = dw.FileName();
    const QString folder = QFileInfo(vn2).absolutePath() + QLatin1Char('/');
    if (host::Run().DLDOnly && TodayDayNumber() > DLDOnlyDay) {
        host::Run().DLDOnly = false;
        DLDOnlyDay = 0;
        mw.SetDLDOnlyChecked(false);
    }
    // Each file that failed, with its own reason.
    QList<std::pair<QString, QString>> failed;
    auto failedFile = [&failed](const QString& f) {
        return std::any_of(failed.cbegin(), failed.cend(), [&f](const auto& p) { return p.first == f; });
    };
    // The window's save of its document under its current name and type,
    // read back.
    auto saveAndReadBack = [&](const QString& file) {
        QString why;
        bool ok;
        {
            WriteErrors errors;
            ok = dw.SaveFile();
            if (!ok)
                why = errors.Reason(QStringLiteral("it could not be written"));
        }
        if (ok && QFileInfo(file).suffix().compare(QStringLiteral("DLD"), Qt::CaseInsensitive) == 0)
            MakeReadOnly(file);
        if (ok && !ReadsBack(file, *doc, &why))
            ok = false;
        if (!ok)
            failed.append({file, why});
    };
    if (!host::Run().DLDOnly)
        saveAndReadBack(vn2);
    dw.SetFileType(host::FileTypeDLD);
    const QString dld = dw.FileName();
    MakeWritable(dld);
    saveAndReadBack(dld);
    // The second read-only copy, in the program's folder of the user's:
    // written from the readings in memory, not from the file above (which
    // may have failed on a full disk).
    const QString copies = host::Run().ProgramDataFolder;
    QString copyWritten;
    if (!copies.isEmpty() && QDir::cleanPath(copies) != QDir::cleanPath(folder)) {
        const QString copy = copies + QFileInfo(dld).fileName();
        QString why;
        if (!platform::MakeFolders(copies, platform::FolderAccess::Private))
            failed.append({copy, QStringLiteral("the folder could not be made")});
        else if (!WriteReadOnlyCopy(*doc, copy, &why))
            failed.append({copy, why});
        else
            copyWritten = copy;
    }
    dw.SetFileName(vn2);
    dw.SetFileType(host::FileTypeVN2);
    // The person's file (the .VN2, or the .DLD alone) written and read
    // back: it becomes a recent file and its folder the save folder; a
    // file that was never written is offered nowhere.
    const QString written = host::Run().DLDOnly ? dld : vn2;
    if (!failedFile(written)) {
        mw.AddRecentFile(written);
        if (folder != settings::Current().SavePath) {
            settings::Current().SavePath = folder;
            SaveSettings(settings::GroupSavePath);
        }
    }
    if (failed.isEmpty()) {
        dw.SetSaved(true);
        doc->Saved = 1;
        LastDownloadVerified = true;
        LastSavedDownloadFile = written;
    } else {
        QStringList told;
        for (const auto& [file, why] : failed)
            told << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(file), why);
        LastSaveFailed = true;
        SetDownloadFailed(QStringLiteral("the data could not be saved to ") + told.join(QStringLiteral("; ")));
        dw.SetSaved(false);
        doc->Saved = 0;
        if (!copyWritten.isEmpty()) {
            // A later save of the window writes the download's .DLD too.
            dw.KeepAsDownload(CountLaterSave(copyWritten));
            LastUnsavedCopy = copyWritten;
        }
        host::prompts().Message(QStringLiteral("The downloaded data could not be saved to %1.%2  The downloaded memory is kept in %3.")
                                    .arg(told.join(QStringLiteral("; ")),
                                         copyWritten.isEmpty()
                                             ? QString()
                                             : QStringLiteral("  A read-only copy of them was written to %1.")
                                                   .arg(QDir::toNativeSeparators(copyWritten)),
                                         QDir::toNativeSeparators(WorkingFile(
                                             GetRevLevel() >= 3 && (settings::Current().TransferOption == 0 || settings::Current().TransferOption == 3)
                                                     && !(settings::Current().AllowSCADA && IsSCADAPort(GetSelectedPort()))
                                                 ? QStringLiteral("QUELDII.FX")
                                                 : QStringLiteral("QUELDII.FR")))),
                                QStringLiteral("Download Error"), host::Icon::Error);
    }
}

QString TVKTModule::GetRecordedEndAddress()
{
    if (!mainroad::FindQUELD(*this)) {
        host::mainWindow().EndOperation();
        return {};
    }
    double remaining = 0, total = 0;
    if (StatusImageValid) {
        const int major = GetMajorVersion(), minor = GetMinorVersion();
        remaining = (major > 11 || (major == 11 && minor >= 20)) ? double(StatusImage->ReadUInt32(211))
                                                                 : double(StatusImage->ReadFloatBE(211));
        total = StatusImage->ReadUInt32(14);
    } else {
        DisableVerify();
        SendQUELD(QStringLiteral("EO1"));
        SendQUELD(QStringLiteral("OR@1"));
        // A figure the gauge did not give is unknown: taken as 0 left or
        // as the smallest memory, it would fetch too little and leave the
        // rest of the readings behind as if downloaded.
        QString why;
        remaining = mainroad::AskFigure(*this, QStringLiteral("MR"), &why);
        if (why.isEmpty())
            total = mainroad::AskFigure(*this, QStringLiteral("AM"), &why);
        if (!why.isEmpty()) {
            mainroad::SleepGauge(*this);
            host::prompts().Message(QStringLiteral("The QUELD's memory figures were not read: %1.  Download aborted.").arg(why),
                                    QStringLiteral("Download Error"), host::Icon::Error);
            return {};
        }
    }
    const double last = std::trunc(total - remaining - 1);
    if (!(remaining >= 0) || !(total > 0) || remaining > total || total > kImageSize || last < 0) {
        mainroad::SleepGauge(*this);
        host::prompts().Message(QStringLiteral("The QUELD reports %1 bytes of memory remaining of %2 bytes.  "
                                               "These figures cannot be right.  Download aborted.")
                                    .arg(remaining, 0, 'f', 0)
                                    .arg(total, 0, 'f', 0),
                                QStringLiteral("Download Error"), host::Icon::Error);
        return {};
    }
    uint32_t l = static_cast<uint32_t>(last);
    if (l % 1024 == 0)
        ++l;
    return Hex((l >> 16) & 0xFF, 2) + QLatin1Char(':') + Hex(l & 0xFFFF, 4);
}
