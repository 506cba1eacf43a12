#include "devicelink/DownloadAction.h"
#include "platform/FileNames.h"
#include "devicelink/DeviceRoadSupport.h"
#include "devicelink/FieldAnomalyPage.h"

#include "devicelink/Datamod.h"
#include "devicelink/Settings.h"
#include "devicelink/TransferTotals.h"
#include "devicelink/VKTCOMPortData.h"
#include "devicelink/Vktcomport.h"
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"
#include "recording/DFileVN2.h"
#include "recording/XModemArray.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

namespace mainroad {


using road::CountOfFloat;
using road::SplitLines;

// ---------------------------------------------------------------------------
bool PageHasAnomalies(const QStringList& pageLines)
{
    fapage::Page page{};
    fapage::LoadPage(pageLines, page);
    return fapage::HasAnomalies(page);
}

int ChooseProtocolType(TVKTModule& m)
{
    const int rev = m.GetRevLevel();
    if (settings::Current().TransferOption == 1 || settings::Current().DownloadMode == 1 || settings::Current().DownloadMode == 2 || m.IsSCADAPort(m.GetSelectedPort()) || rev < 3)
        return 9;
    if (settings::Current().TransferOption == 0)
        return 1;
    const int major = m.GetMajorVersion();
    const int minor = m.GetMinorVersion();
    if (major > 8 || ((major == 7 || major == 8) && minor > 28))
        return 3;
    return 1;
}

namespace {

// The byte position of a "bb:oooo" address text; -1 when it is none.
int64_t AddressOfText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return -1;
    bool ok1 = false, ok2 = false;
    const uint bank = parts[0].toUInt(&ok1, 16);
    const uint offset = parts[1].toUInt(&ok2, 16);
    if (!ok1 || !ok2 || bank > 0xFF || offset > 0xFFFF)
        return -1;
    return int64_t(bank) * 65536 + offset;
}


}  // namespace

bool StartQUELDDownload(TVKTModule& m)
{
    const QString end = m.GetRecordedEndAddress();
    m.DownloadEndAddress = AddressOfText(end);
    // No end address: the gauge was lost or its memory figures were
    // refused; nothing is fetched from a gauge that cannot say what it holds.
    if (end.isEmpty()) {
        m.SetDownloadFailed(QStringLiteral("the QUELD's memory figures were not read"));
        return false;
    }
    const int type = ChooseProtocolType(m);
    m.SetProtocolType(type);
    const int rev = m.GetRevLevel();
    const bool xmodemRoad = (settings::Current().TransferOption == 0 || settings::Current().TransferOption == 3) && !m.IsSCADAPort(m.GetSelectedPort()) && rev >= 3;
    // The page tells the memory size of this gauge; the port's own figure
    // is asked of the gauge only when there is no page.
    uint32_t memSize;
    m.DownloadMemoryProblem.clear();
    if (m.StatusImageValid) {
        memSize = StatusPageMemorySize(*m.StatusImage);
    } else {
        memSize = static_cast<uint32_t>(m.GetMemorySize());
        m.DownloadMemoryProblem = m.VKTComPort1->MemorySizeProblem();
    }
    const bool small = memSize == 0x80000;
    const int major = m.GetMajorVersion();
    const int minor = m.GetMinorVersion();
    QString file, request;
    if (settings::Current().DownloadMode == 2) {
        file = m.WorkingFile(QStringLiteral("QUELDII.UD"));
        request = QStringLiteral("UD\n");
    } else if (settings::Current().DownloadMode == 1) {
        file = m.WorkingFile(QStringLiteral("QUELDII.UA"));
        request = QStringLiteral("UA\n");
    } else if (xmodemRoad) {
        file = m.WorkingFile(QStringLiteral("QUELDII.FX"));
        if (small)
            request = QStringLiteral("FX\n");
        else if (major > 8 || ((major == 7 || major == 8) && minor > 28))
            request = QStringLiteral("UXBB:00:0006-") + end + QStringLiteral("\n");
        else
            request = QStringLiteral("UXBB:00:0000-") + end + QStringLiteral("\n");
    } else {
        file = m.WorkingFile(QStringLiteral("QUELDII.FR"));
        request = small ? QStringLiteral("FR\n") : QStringLiteral("UHBB:00:0000-") + end + QStringLiteral("\n");
    }
    // What the status read says is in use tells the size of the transfer,
    // so its progress tells the share done and the time left.
    qint64 expected = 0;
    if (settings::Current().DownloadMode == 0 && m.DownloadEndAddress >= 0) {
        const uint32_t last = uint32_t(m.DownloadEndAddress);
        if (xmodemRoad)
            expected = transfer::XmodemDownloadLength(request.startsWith(QLatin1String("UXBB:00:0006-")) ? 6 : 0, last);
        else
            // The gauge's echo of the request, the text, its "OK".
            expected = request.size() + transfer::HexDownloadLength(0, last) + 4;
    }
    m.DownloadCompletion = [&m](bool success, PortLease lease) { m.DownloadDone(success, std::move(lease)); };
    // The Intel HEX text of the memory is whole only with its end record:
    // a gauge that goes quiet before it (a pulled cable, a flat battery)
    // brought part of it.
    const bool hexText = settings::Current().DownloadMode == 0 && !xmodemRoad;
    const bool started = m.StartDownload(request, file, expected, hexText ? QByteArray(":00000001FF") : QByteArray());
    if (!started) {
        m.DownloadCompletion = nullptr;
        m.SetDownloadFailed(m.WhyNotStarted());
    }
    return started;
}

void ButtonDownloadClick(TVKTModule& m)
{
    host::MainWindow& mw = host::mainWindow();
    host::DataWindow& dw = host::dataWindow();
    mw.EnableDownloadButton(false);
    // A live graph gives the port back first; until it has, this waits.
    if (m.GetRealTimeGraphActive() && !mw.StopLiveGraph([&m] { ButtonDownloadClick(m); })) {
        mw.EnableDownloadButton(true);
        return;
    }
    if (host::Run().DownloadRunning)
        return;
    // Until a download has saved and read back its readings, it has failed.
    m.LastDownloadError.clear();
    m.SetDownloadFailed(QString());
    PortLease lease(m);
    if (!lease) {
        m.SetDownloadFailed(m.GetSelectedPort() <= 0 ? QStringLiteral("no COM port is chosen")
                                                     : QStringLiteral("the port could not be opened"));
        mw.EnableDownloadButton(true);
        mw.EndOperation();
        return;
    }
    // A download that brings no readings leaves the window as it was.
    auto giveUp = [&](const QString& why) {
        m.SetDownloadFailed(why);
        host::Run().DownloadRunning = false;
        dw.DropDownload();
        dw.HoldForDownload(false);
        mw.EnableDownloadButton(true);
        lease.Release();
        mw.EndOperation();
    };
    host::Run().DownloadRunning = true;
    if (!FindQUELD(m)) {
        giveUp(QStringLiteral("the QUELD was not found"));
        return;
    }
    // The status query replaces the data window's document (in every
    // mode): unsaved changes are offered for saving first, and a Cancel or
    // a failed save keeps the document and ends the download. The gauge
    // sleeps while the question waits; the status query wakes it again.
    if (!dw.Saved()) {
        SleepGauge(m);
        if (!dw.QuerySave()) {
            giveUp(QStringLiteral("the unsaved data in the data window were kept"));
            m.StatusImageValid = false;
            return;
        }
    }
    // From here the window's document is the download's: the status goes
    // into it and the readings follow. Until they are in, the window keeps
    // showing what it holds and refuses to save, edit or replace it.
    dw.HoldForDownload(true);
    std::unique_ptr<DFileVKT> slot;
    const bool ok = QueryQUELDStatus(m, slot, false);
    if (slot)
        dw.ReplaceData(slot.release());
    if (DFileVKT* doc = dw.DataFile())
        mw.ShowStatusDocument(*doc);

    if (settings::Current().AdvancedMode && ok) {
        const int rev = m.GetRevLevel();
        bool anomalies;
        if (m.StatusImageValid) {
            anomalies = m.StatusImage->ReadByte(511) != 0;
        } else {
            const QString q = rev <= 6 ? QStringLiteral("UE64FF") : rev <= 10 ? QStringLiteral("UE80FF") : QStringLiteral("UE00FF");
            m.SendQUELD(q);
            anomalies = m.GetVKTinS() != QLatin1String("00");
        }
        if (anomalies) {
            const QString r = rev <= 6 ? QStringLiteral("UHFF:00:6400-64FF")
                            : rev <= 10 ? QStringLiteral("UHFF:00:8000-80FF") : QStringLiteral("UHFF:00:0000-00FF");
            m.SendQUELD(r);
            const QStringList lines = SplitLines(m.GetVKTinS());
            if (PageHasAnomalies(lines))
                mw.ShowFieldAnomalies(lines);
        }
    }

    int64_t count = 0;
    QString countUnknown;
    if (m.StatusImageValid && dw.DataFile())
        count = dw.DataFile()->RecordCount;
    else if (ok)
        count = CountOfFloat(AskFigure(m, QStringLiteral("NR"), &countUnknown));
    // A data file needs readings. A count the gauge did not give is not "no
    // readings": that would tell a gauge that holds readings as empty.
    if (ok && count == 0 && settings::Current().DownloadMode == 0) {
        SleepGauge(m);
        host::prompts().Message(countUnknown.isEmpty()
                                    ? QStringLiteral("QUELD contains no readings.  Download aborted.")
                                    : QStringLiteral("The number of readings was not read: %1.  Download aborted.").arg(countUnknown),
                                QStringLiteral("Download Error"), host::Icon::Error);
        giveUp(countUnknown.isEmpty() ? QStringLiteral("the QUELD contains no readings") : countUnknown);
        m.StatusImageValid = false;
        return;
    }
    bool started = false;
    if (ok) {
        m.SetDownloadBaud(m.GetBaud());
        mw.SetActivityText(QStringLiteral("Downloading File..."));
        started = StartQUELDDownload(m);
    } else {
        m.SetDownloadFailed(QStringLiteral("the status query failed"));
    }
    if (!ok || !started)
        SleepGauge(m);
    lease.Release();
    if (!ok || !started) {
        host::Run().DownloadRunning = false;
        dw.DropDownload();
        dw.HoldForDownload(false);
        mw.EnableDownloadButton(true);
        mw.EndOperation();
    }
    m.StatusImageValid = false;
}

// ---------------------------------------------------------------------------
DocumentHolder::DocumentHolder() = default;
DocumentHolder::~DocumentHolder() = default;

void DocumentHolder::ReplaceData(DFileVKT* doc)
{
    if (held_ && !beforeHold_) {
        beforeHold_ = std::make_unique<Shown>();
        beforeHold_->doc = std::move(doc_);
        beforeHold_->fileName = fileName_;
        beforeHold_->fileType = fileType_;
        beforeHold_->saved = saved_;
    }
    doc_.reset(doc);
    saved_ = doc == nullptr || doc->Saved != 0;
}

void DocumentHolder::HoldForDownload(bool on)
{
    held_ = on;
    if (!on)
        beforeHold_.reset();
}

void DocumentHolder::DropDownload()
{
    if (!held_ || !beforeHold_)
        return;
    doc_ = std::move(beforeHold_->doc);
    fileName_ = beforeHold_->fileName;
    fileType_ = beforeHold_->fileType;
    saved_ = beforeHold_->saved;
    beforeHold_.reset();
}

void DocumentHolder::SetFileType(int type)
{
    fileType_ = type;
    const char* ext = type == 1 ? ".VN2" : type == 3 ? ".DLD" : type == 4 ? ".VKT" : nullptr;
    if (!ext || fileName_.isEmpty())
        return;
    QFileInfo fi(fileName_);
    fileName_ = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1String(ext);
}

bool DocumentHolder::SaveFile()
{
    if (!doc_ || fileName_.isEmpty() || failSaves_)
        return false;
    bool ok = false;
    if (fileType_ == 4) {
        ok = doc_->WriteFile(platform::FileNameBytes(fileName_));
    } else {
        ok = DFileVN2::WriteFrom(*doc_, platform::FileNameBytes(fileName_));
    }
    if (ok) {
        ++saves_;
        doc_->Saved = 1;
        saved_ = true;
    }
    return ok;
}

QString DocumentHolder::MakeAutoFileName()
{
    QString well = doc_ ? QString::fromLatin1(doc_->WellName) : QString();
    static const QString forbidden = QStringLiteral("/:*?\"\\<>|");
    for (QChar& c : well)
        if (forbidden.contains(c))
            c = QLatin1Char('-');
    QString folder = autoFolder_.isEmpty() ? settings::Current().SavePath : autoFolder_;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString name = folder + well + QLatin1Char(' ') + QDate::currentDate().toString(QStringLiteral("MMddyy")) + QStringLiteral(".VN2");
    if (QFileInfo::exists(name))
        name = MakeSafeFileName(name, 1);
    fileName_ = name;
    return name;
}

void DocumentHolder::RecalcData()
{
    if (!doc_)
        return;
    doc_->UpdateMinMax();
    doc_->RebaseTimes();
}

}  // namespace mainroad
