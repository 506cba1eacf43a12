#include "devicelink/DeviceOps.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/DownloadAction.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/StatusQuery.h"
#include "devicelink/Settings.h"
#include "devicelink/Vktcomport.h"
#include "platform/SaveFile.h"
#include "platform/Ticks.h"
#include "recording/DFileVKT.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace deviceops {

bool WriteListing(const QString& file, const QStringList& lines, QString* error)
{
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += l.toLatin1() + "\r\n";
    if (!platform::SaveFileSafely(file, bytes, error))
        return false;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || in.readAll() != bytes) {
        if (error)
            *error = QStringLiteral("the file does not read back as written");
        return false;
    }
    return true;
}

}  // namespace deviceops

namespace {
QStringList ReplyLines(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("[\r\n]+"));
    return text.split(re, Qt::SkipEmptyParts);
}

QString PresenceQuery(int rev)
{
    return rev <= 6 ? QStringLiteral("UE64FF") : rev <= 10 ? QStringLiteral("UE80FF") : QStringLiteral("UE00FF");
}
QString PageRead(int rev)
{
    return rev <= 6 ? QStringLiteral("UHFF:00:6400-64FF")
         : rev <= 10 ? QStringLiteral("UHFF:00:8000-80FF") : QStringLiteral("UHFF:00:0000-00FF");
}

// The listing ends with its terminator, or after this long without a byte
// (a gauge that stopped sending); a gauge that keeps sending is given time
// for every reading it reports at the slowest line.
constexpr int kListingSilenceMs = 5000;
constexpr int kListingMsPerReading = 200;

// Sends "OR" and waits for the whole listing.
bool FetchListing(TVKTModule& m, double readings)
{
    TVKTComPort& port = *m.VKTComPort1;
    const int tickMs = 56;
    const double budgetMs = 30000.0 + readings * kListingMsPerReading;
    const int ticks = int(std::min(budgetMs, 6.0 * 3600 * 1000) / tickMs);
    const int savedSilence = port.ReplySilenceMs();
    port.SetReplySilenceMs(kListingSilenceMs);
    const bool ok = m.SendQUELD(QStringLiteral("OR"), std::max(ticks, settings::Current().CommandSpeedTicks));
    port.SetReplySilenceMs(savedSilence);
    return ok;
}

QString NotCleared() { return QStringLiteral("The QUELD was not cleared."); }

// The OR listing into file. With restart the gauge is then cleared and
// restarted, only when the listing is complete and saved; true when the
// listing is complete and saved (and, with restart, the gauge cleared and
// restarted).
bool ORListing(TVKTModule& m, TStatusBarTarget* bar, const QString& file, bool restart)
{
    TVKTModule::SetStatusBarText(bar, QStringLiteral("OR File Download proceeding, please wait..."));
    m.VKTTimer->stop();
    m.LastORMessage.clear();
    mainroad::LinkWatch watch(m);
    if (!m.FindQUELD()) {
        // Said as every road says it: a listing that never began is no
        // listing (a lost port or a cancel has been told already).
        m.LastORMessage = QStringLiteral("QUELD Not Found!!!");
        TVKTModule::SetStatusBarText(bar, m.LastORMessage);
        if (!watch.Gone())
            host::mainWindow().ReportGaugeNotFound(m.GetComNumber());
        return false;
    }
    m.SetVKTPasswordSet(false);
    m.DisableVerify();
    const double n = m.GetQUELDFloat(QStringLiteral("NR"), std::numeric_limits<float>::quiet_NaN());
    const bool counted = std::isfinite(n) && n >= 0;
    bool listed = true;
    if (counted && n > 0)
        listed = FetchListing(m, n);
    const QString listedSerial = m.GetVKTSerialNumber().trimmed();
    m.SetVKTPasswordSet(false);
    const QStringList lines = counted && n > 0 ? ReplyLines(m.GetVKTinS()) : QStringList();
    QString error;
    bool written = false;
    if (counted)
        written = deviceops::WriteListing(file, lines, &error);
    // Only a listing with a line for every reading the gauge reports may
    // let the gauge be cleared.
    qsizetype readingLines = 0;
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && t.front().isDigit())
            ++readingLines;
    }
    const bool complete = counted && listed && readingLines >= n;
    if (!counted)
        m.LastORMessage = QStringLiteral("The QUELD did not report its number of readings; no listing was saved.");
    else if (!written)
        m.LastORMessage = QStringLiteral("The listing could not be saved to %1 (%2).")
                              .arg(QDir::toNativeSeparators(file), error);
    else if (!complete)
        m.LastORMessage = QStringLiteral("The listing holds %1 of %2 readings; it is kept in %3.")
                              .arg(readingLines)
                              .arg(n, 0, 'f', 0)
                              .arg(QDir::toNativeSeparators(file));
    bool ok = complete && written;
    if (restart) {
        TVKTModule::SetStatusBarText(bar, QString());
        // Clearing loses the readings for good: only with a count from the
        // gauge, a complete listing and a file that reads back. A count of
        // none read just now puts no readings at risk: the gauge is
        // restarted as asked (the gate reads it again first).
        if (ok) {
            // Right before the clear: the gauge must still be the one
            // listed, holding exactly the readings the listing saved.
            GateRequest req{QStringLiteral("Download OR File and Restart"), GateChange::Erase};
            req.savedSerial = listedSerial;
            req.savedCount = qint64(n);
            req.mayAsk = false;
            const GatePass pass = GaugeGate::Pass(m, req);
            if (pass) {
                ok = m.ClearAndRestart(bar);
            } else {
                m.LastORMessage = QStringLiteral("The listing of %1 readings is kept in %2.  ")
                                      .arg(readingLines)
                                      .arg(QDir::toNativeSeparators(file)) +
                                  pass.Problem();
                m.RestGauge();
                host::prompts().Message(m.LastORMessage + QStringLiteral("  ") + NotCleared(),
                                        QStringLiteral("Error"), host::Icon::Warning);
                ok = false;
            }
        } else {
            // Asleep before the message waits for a person.
            m.RestGauge();
            host::prompts().Message(m.LastORMessage + QStringLiteral("  ") + NotCleared(),
                                    QStringLiteral("Error"), host::Icon::Warning);
            ok = false;
        }
    } else {
        m.RestGauge();
        if (!m.LastORMessage.isEmpty())
            host::prompts().Message(m.LastORMessage, QStringLiteral("Error"), host::Icon::Warning);
        TVKTModule::SetStatusBarText(bar, m.LastORMessage);
    }
    platform::ProcessMessages();
    return ok;
}
}  // namespace

bool TVKTModule::DownloadORFile(TStatusBarTarget* bar, const QString& fileName)
{
    return ORListing(*this, bar, fileName, false);
}

bool TVKTModule::DownloadORFileAndRestart(TStatusBarTarget* bar, const QString& fileName)
{
    return ORListing(*this, bar, fileName, true);
}

bool TVKTModule::ClearAndRestart(TStatusBarTarget* bar)
{
    SetStatusBarText(bar, QStringLiteral("Clearing/restarting QUELD, please wait..."));
    VKTTimer->stop();
    if (!FindQUELD()) {
        SetStatusBarText(bar, NotCleared());
        return false;
    }
    // The caller went through the gauge gate right before: without its
    // pass nothing is sent (the clear would be refused after the stop).
    if (!VKTComPort1->GateOpen()) {
        LastORMessage = QStringLiteral("The QUELD's readings were not checked right before the clear.  ") + NotCleared();
        SetStatusBarText(bar, LastORMessage);
        host::prompts().Message(LastORMessage, QStringLiteral("Clear and Restart"), host::Icon::Warning);
        return false;
    }
    SetVKTPasswordSet(false);
    DisableVerify();
    const int ticks = settings::Current().CommandSpeedTicks;
    // Every step needs the one before: no restart over memory that was not
    // cleared.
    QString failed;
    if (!SendQUELD(QStringLiteral("RS")))
        failed = QStringLiteral("The QUELD did not stop recording (RS).  ") + NotCleared();
    else if (!SendQUELD(QStringLiteral("UH0:8000-0:8000")))
        failed = QStringLiteral("The QUELD did not accept UH0:8000-0:8000.  ") + NotCleared();
    else if (!SendQUELD(QStringLiteral("CR"), 6 * ticks))
        failed = QStringLiteral("The QUELD did not confirm the clear (CR).  ") + NotCleared();
    else if (!SendQUELD(QStringLiteral("SR"), 3 * ticks))
        failed = QStringLiteral("The QUELD was cleared but did not restart recording (SR).");
    SetVKTPasswordSet(false);
    QUELDSleep();
    SetVKTPasswordSet(false);
    LastORMessage = failed;
    if (!failed.isEmpty()) {
        SetStatusBarText(bar, failed);
        host::prompts().Message(failed, QStringLiteral("Clear and Restart"), host::Icon::Warning);
        platform::ProcessMessages();
        return false;
    }
    SetStatusBarText(bar, QStringLiteral("QUELD cleared and restarted"));
    platform::ProcessMessages();
    return true;
}

bool TVKTModule::PrintStatusReport()
{
    host::MainWindow& mw = host::mainWindow();
    std::unique_ptr<DFileVKT> slot;
    const bool ok = mainroad::QueryQUELDStatus(*this, slot, true);
    ReportStatusFile = std::shared_ptr<DFileVKT>(slot.release());
    if (!ok || !ReportStatusFile) {
        mw.EndOperation();
        return false;
    }
    std::vector<std::string> extra;
    ReportStatusFile->ExtraLines = &extra;
    const bool found = mainroad::FindQUELD(*this);
    const QString incomplete = found ? mainroad::ReadExtendedStatus(*this, extra)
                                     : QStringLiteral("the QUELD was not found again to ask for it");
    mw.PrintStatusReport(*ReportStatusFile, incomplete);
    ReportStatusFile->ExtraLines = nullptr;
    if (found && settings::Current().AdvancedMode)
        ReadFieldAnomalyLog();
    mw.EndOperation();
    return QUELDSleep();
}

void TVKTModule::ReadFieldAnomalyLog()
{
    const int rev = GetRevLevel();
    // No answer, or none recorded: nothing to read.
    if (!SendQUELD(PresenceQuery(rev)) || GetVKTinS() == QLatin1String("ERROR") ||
        GetVKTinS() == QLatin1String("00"))
        return;
    if (!SendQUELD(PageRead(rev)))
        return;
    const QStringList lines = ReplyLines(GetVKTinS());
    if (mainroad::PageHasAnomalies(lines))
        host::mainWindow().ShowFieldAnomalies(lines);
}

QString TVKTModule::FlowUnitName(int u)
{
    static const char* volume[] = {"Pls/", "Gals/", "Bbls/", "?/"};
    const char* time;
    switch (u & 7) {
    case 0: time = "Sec"; break;
    case 1: time = "Min"; break;
    case 2: time = "Hr"; break;
    case 4: time = "Day"; break;
    default: time = "?"; break;
    }
    return QString::fromLatin1(volume[(u >> 3) & 3]) + QString::fromLatin1(time);
}

double TVKTModule::FlowUnitFactor(int u)
{
    double t;
    switch (u & 7) {
    case 1: t = 60; break;
    case 2: t = 3600; break;
    case 4: t = 86400; break;
    default: t = 1; break;
    }
    if (((u >> 3) & 3) == 2)
        t /= 42.0;
    return t * 0.01;
}
